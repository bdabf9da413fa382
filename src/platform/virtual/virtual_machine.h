// The machine for tests: deterministic and inspectable. Video memory readable as rows of text
// and attributes, scripted keys, an in-memory disk per drive with entries in creation order and
// injectable faults, a fixed clock, recorded child runs and vector exchanges. Each role is its
// own class (virtual_video.h and the others) over one shared VirtualState; this class sets the
// machine up and lets a test inspect it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/video_adapter.h"
#include "platform/virtual/virtual_children.h"
#include "platform/virtual/virtual_clock.h"
#include "platform/virtual/virtual_files.h"
#include "platform/virtual/virtual_invocation.h"
#include "platform/virtual/virtual_keyboard.h"
#include "platform/virtual/virtual_options.h"
#include "platform/virtual/virtual_state.h"
#include "platform/virtual/virtual_streams.h"
#include "platform/virtual/virtual_video.h"

namespace dkl {

class VirtualMachine : public Machine {
 public:
  explicit VirtualMachine(VirtualOptions options = {});
  ~VirtualMachine() override;

  // --- Set-up and inspection of the disk; paths are full paths, e.g. C:\GAMES\X.ZIP ---
  // Entries keep host names, as on the host, and are seen by the program under DOS names. A part
  // of a set-up path is an entry's host name (UTF-8) exactly, or else its DOS name or its host
  // name case-blind; a part that names nothing becomes a new entry of that host name.
  // MakeDirectory and PutFile make missing parent directories; writing over an entry keeps its
  // place in the directory. A path that cannot be made (no such drive, a file in the way)
  // throws std::invalid_argument. RemoveEntry of nothing does nothing.
  void AddDrive(char letter);  // C: exists from the start
  void MakeDirectory(const Bytes& path, uint8_t attributes = attribute::kDirectory);
  void PutFile(const Bytes& path, const Bytes& contents, uint8_t attributes = attribute::kArchive);
  // A file of exactly this host name in the directory, so a case twin of an existing name can
  // be made ("a.zip" beside "A.ZIP").
  void PutHostFile(const Bytes& directory, const std::string& host_name, const Bytes& contents,
                   uint8_t attributes = attribute::kArchive);
  std::optional<Bytes> FileContents(const Bytes& path) const;
  bool Exists(const Bytes& path) const;
  uint8_t AttributesOf(const Bytes& path) const;
  void SetAttributes(const Bytes& path, uint8_t attributes);
  // Makes the file `length` bytes long without storing them: its bytes past those stored read
  // as zeros, as a sparse file's do (archives of gigabytes for the totals). FileContents gives
  // the stored bytes only.
  void SetFileLength(const Bytes& path, uint64_t length);
  // Marks a directory as another filesystem mounted inside its drive.
  void MarkOtherFileSystem(const Bytes& directory);
  // A symbolic link of this host name in an existing directory, leading to a folder or not; it
  // is seen only by LinksIn, as links are on the host.
  void AddSymbolicLink(const Bytes& directory, const std::string& host_name, bool to_folder);
  void RemoveEntry(const Bytes& path);
  // Host names in a directory in creation order, as searches meet them ("." and ".." left out).
  std::vector<Bytes> Entries(const Bytes& directory) const;
  void SetDriveFault(char letter, DiskFault fault);
  // Writes to the drive stop after this many more bytes (a full disk: short writes).
  void SetFreeSpace(char letter, uint64_t bytes);
  // Opening or creating this file fails with the given DOS error (e.g. 5, access denied); 0
  // takes the error away.
  void SetOpenError(const Bytes& path, uint16_t error);
  // The program's own file: OpenProgramFile opens this path (default options.program_path).
  // kUpdate fails with the given error when set (the host's "cannot make the copy").
  void SetProgramUpdateError(uint16_t error);

  // --- Keys ---
  void PushKeys(std::string_view characters);  // each byte a key with scan code 0
  void PushKey(BiosKey key);
  void PushExtendedKey(uint8_t scan) { PushKey({0, scan}); }
  std::size_t keys_left() const;
  // Keys the user presses only when the program waits for one: key tests do not see them, so
  // polls between steps leave them for the prompt that waits.
  void PushKeysWhenWaited(std::string_view characters);

  // --- Children ---
  // Every Execute, in order, also those that failed to start.
  const std::vector<ChildRun>& child_runs() const;
  // Runs in place of every child (so any program starts): may change files as the archiver
  // would. The current drive and directories are the parent's again after it.
  void SetChildHook(std::function<void(VirtualMachine&, const ChildRun&)> hook);
  // Execute fails to start a child whose program does not exist as a file; set to run anything.
  void set_any_program_runs(bool any);
  // How the child now running ends (for a hook to call): ChildReturnCode gives it after Execute.
  // Every child ends with code 0 unless its hook says otherwise.
  void SetChildEnd(ChildEnd end);
  // A line of what the child now running did (for a hook to call), as the shipped tools record
  // it: "removed\tREADME.NFO\t10\t20"; TakeRecord gives the lines after the commands.
  void WriteRecordLine(std::string line);
  // From here on a walk's archives have their commands run as jobs (virtual_jobs.h), up to
  // `at_once` under way together; each wait for an end ends the job under way whose archive
  // (full DOS path, D:\GAMES\X.ZIP) stands first in `end_first`, else the oldest. Without it
  // the machine runs one archive at a time, as under DOS.
  void RunJobs(unsigned at_once, std::vector<Bytes> end_first = {});
  // A signal to the program, as the host's SIGINT, SIGTERM or SIGHUP: its next keyboard service
  // ends it with ProgramEnd{kCtrlCExitCode}.
  void RequestEnd();

  // --- Standard error: every line written, in order ---
  const std::vector<Bytes>& error_lines() const;

  // --- The ordered record of services with outside effect, e.g. "SetVector 21 00000000",
  // "Execute C:\COMMAND.COM|/C PkZip X.ZIP >nul", "ChangeDirectory \GAMES" (the path as given),
  // "SelectDrive D"; every call is recorded, also one that fails ---
  const std::vector<std::string>& events() const;
  uint32_t GetVectorValue(uint8_t number) const;

  // --- Screen ---
  VideoAdapter& adapter();
  const VideoAdapter& adapter() const;
  // Characters of a 1-based screen row, all columns, as code page 437 bytes.
  Bytes ScreenRow(int row) const;
  uint8_t CharAt(int column, int row) const;       // 1-based screen coordinates
  uint8_t AttributeAt(int column, int row) const;  // 1-based screen coordinates
  bool beeped() const;
  // Every cell stored into video memory, and those stored the snow-free way: interrupts disabled
  // and the status port's last read showing a retrace, with no other store since that read.
  uint32_t video_stores() const;
  uint32_t snow_safe_stores() const;

  // --- Standard output ---
  // Every line written to standard output, and every progress text shown (empty: taken away).
  const std::vector<std::string>& output_lines() const;
  const std::vector<std::string>& progress() const;

  // --- Clock ---
  void SetDate(DosDate date);
  void SetTime(DosTime time);

  // --- The roles ---
  VirtualVideo& video() override { return video_; }
  VirtualKeyboard& keyboard() override { return keyboard_; }
  VirtualClock& clock() override { return clock_; }
  VirtualChildren& children() override { return children_; }
  VirtualFiles& files() override { return files_; }
  VirtualStreams& streams() override { return streams_; }
  VirtualInvocation& invocation() override { return invocation_; }

  // Open handles, for tests that check every file was closed.
  std::size_t open_files() const;

 private:
  std::unique_ptr<VirtualState> state_;
  VirtualVideo video_;
  VirtualKeyboard keyboard_;
  VirtualClock clock_;
  VirtualChildren children_;
  VirtualFiles files_;
  VirtualStreams streams_;
  VirtualInvocation invocation_;
};

}  // namespace dkl
