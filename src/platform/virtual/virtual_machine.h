// The machine for tests: deterministic and inspectable. Video memory readable as rows of text
// and attributes, scripted keys, an in-memory disk per drive with entries in creation order and
// injectable faults, a fixed clock, recorded child runs and vector exchanges.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/video_adapter.h"

namespace dkl {

// Thrown when the program waits for a key that was never scripted, or polls without end: the
// test fails with this message instead of hanging. RunProgram never catches it.
struct VirtualMachineStuck : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct VirtualOptions {
  AdapterKind adapter = AdapterKind::kVga;
  uint8_t video_mode = 3;
  uint8_t startup_attribute = 0x07;  // stored in every cell of the screen before start
  Bytes program_path = "C:\\UTIL\\DEKLUTR.EXE";
  Bytes command_tail;
  // The words as a host passes them (each one word, blanks and all); none under DOS.
  std::optional<std::vector<Bytes>> argument_words;
  std::map<Bytes, Bytes> environment;  // names in upper case
  char current_drive = 'C';
  Bytes current_directory = "\\";  // of the current drive
  DosDate date{1992, 6, 15};
  DosTime time{13, 45, 30, 55};
  uint32_t poll_limit = 100000;  // KeyWaiting calls in a row without a key before it is stuck
  uint32_t dynamic_memory_bytes = 4096;  // the heap the program may take, as under DOS
  // A drive that stands for the host's whole root, mounted by default and not by name: walks
  // of it are refused, as on the host's C: without DEKLUTR_DRIVE_C.
  std::optional<char> whole_host_drive;
  // False stands for a host whose standard output is not a terminal that shows the screen.
  bool screen_shown = true;
};

// Faults a drive or a file can be given.
enum class DiskFault : uint8_t {
  kNone,
  // Every disk access on the drive fails with 152: change directory, searches, opens, creates,
  // reads, writes. The current directory, drive selection, seeks and closes still work.
  kNotReady,
  kWriteProtected,  // every create, write, truncate or open for writing fails with 150
};

struct ChildRun {
  Bytes program;    // as passed to Execute, cut to the 79 characters DOS takes
  Bytes tail;       // as passed to Execute
  Bytes directory;  // the full current directory while it ran, e.g. C:\GAMES
};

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
  const std::vector<ChildRun>& children() const;
  // Runs in place of every child (so any program starts): may change files as the archiver
  // would. The current drive and directories are the parent's again after it.
  void SetChildHook(std::function<void(VirtualMachine&, const ChildRun&)> hook);
  // Execute fails to start a child whose program does not exist as a file; set to run anything.
  void set_any_program_runs(bool any) { any_program_runs_ = any; }
  // How the child now running ends (for a hook to call): ChildReturnCode gives it after Execute.
  // Every child ends with code 0 unless its hook says otherwise.
  void SetChildEnd(ChildEnd end);

  // --- Standard error: every line written, in order ---
  const std::vector<Bytes>& error_lines() const;

  // --- The ordered record of services with outside effect, e.g. "SetVector 21 00000000",
  // "Execute C:\COMMAND.COM|/C PkZip X.ZIP >nul", "ChangeDirectory \GAMES" (the path as given),
  // "SelectDrive D"; every call is recorded, also one that fails ---
  const std::vector<std::string>& events() const;
  uint32_t GetVectorValue(uint8_t number) const;

  // --- Screen ---
  VideoAdapter& video();
  const VideoAdapter& video() const;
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

  // --- Machine ---
  uint8_t BiosVideoMode() override;
  uint16_t BiosScreenColumns() override;
  uint8_t ScreenRows() override;
  void SetVideoMode(uint8_t mode) override;
  void LoadFont8x8() override;
  uint8_t CharacterGeneratorRows() override;
  void SetCursorType(uint8_t start_line, uint8_t end_line) override;
  void SetCursorPosition(CursorPosition position) override;
  CursorPosition GetCursorPosition() override;
  void ScrollUp(CellRectangle rectangle, uint8_t lines, uint8_t attribute) override;
  void Beep() override;
  uint16_t LoadVideoCell(uint16_t segment, uint32_t offset) override;
  void StoreVideoCell(uint16_t segment, uint32_t offset, uint16_t cell) override;
  void StoreVideoBlock(uint16_t segment, uint32_t offset, std::span<const uint16_t> cells) override;
  uint8_t ReadPort(uint16_t port) override;
  void DisableInterrupts() override;
  void EnableInterrupts() override;
  bool KeyWaiting() override;
  BiosKey ReadKey() override;
  Bytes ProgramPath() override;
  Bytes CommandTail() override;
  std::optional<std::vector<Bytes>> ArgumentWords() override;  // options.argument_words
  std::optional<Bytes> GetEnvironment(const Bytes& name) override;
  DosResult<FileHandle> OpenProgramFile(ProgramFileAccess access) override;
  uint32_t DynamicMemoryBytes() override;  // options.dynamic_memory_bytes
  uint8_t CurrentDrive() override;
  void SelectDrive(uint8_t drive) override;
  DosResult<Bytes> CurrentDirectory(uint8_t drive) override;
  uint16_t ChangeDirectory(const Bytes& path) override;
  uint16_t FindFirst(const Bytes& pattern, uint8_t attribute_mask, SearchRecord& record) override;
  uint16_t FindNext(SearchRecord& record) override;
  // True for options.whole_host_drive; recorded as "RefuseDriveWalk C" when it refuses.
  bool RefuseDriveWalk(uint8_t drive) override;
  // Recorded as "ExplainDriveNotEntered Q:"; DOS has nothing to say.
  void ExplainDriveNotEntered(const Bytes& drive_text) override;
  DosResult<Bytes> TrueName(const Bytes& path) override;
  std::optional<Bytes> HostPath(const Bytes& path) override;  // nothing: this is DOS
  DosResult<FileHandle> OpenFile(const Bytes& path, FileAccess access) override;
  DosResult<FileHandle> CreateFile(const Bytes& path, uint8_t attributes) override;
  DosResult<uint32_t> ReadFile(FileHandle handle, std::span<uint8_t> buffer) override;
  DosResult<uint32_t> WriteFile(FileHandle handle, std::span<const uint8_t> data) override;
  DosResult<uint32_t> SeekFile(FileHandle handle, int32_t offset, SeekOrigin origin) override;
  DosResult<uint64_t> FileSize(FileHandle handle) override;
  uint16_t TruncateFile(FileHandle handle) override;
  uint16_t CloseFile(FileHandle handle) override;
  uint16_t Execute(const Bytes& program, const Bytes& tail) override;
  ChildEnd ChildReturnCode() override;
  // 0 for a program Execute would start, else 2.
  uint16_t CheckProgram(const Bytes& program) override;
  uint32_t GetVector(uint8_t number) override;
  void SetVector(uint8_t number, uint32_t address) override;
  DosDate GetDate() override;
  DosTime GetTime() override;
  bool ScreenShown() override;  // options.screen_shown
  void WriteOutputLine(std::string_view line) override;
  void ShowProgress(std::string_view text) override;
  // A drive L: stands for the host folder /mnt/l: C:\GAMES\X.ZIP is /mnt/c/<the entries' host
  // names>, e.g. /mnt/c/Games/x.zip; a missing last part keeps its spelling.
  std::optional<std::string> HostPathOf(const Bytes& path) override;
  void WriteErrorLine(const Bytes& line) override;

  // Open handles, for tests that check every file was closed.
  std::size_t open_files() const;

 private:
  struct State;
  // Whether Execute would start the program (the path cut to 79 characters).
  bool ProgramStarts(const Bytes& program) const;

  std::unique_ptr<State> state_;
  bool any_program_runs_ = false;
};

}  // namespace dkl
