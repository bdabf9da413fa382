// The real machine: video memory in the process shown through a HostConsoleIo, keys from it, DOS
// drives on host directories (platform/dos_path), files by handle over host descriptors, children
// as host processes, and the host clock.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "platform/host/host_console_io.h"
#include "platform/host/plain_streams.h"
#include "platform/host/interpreter_search.h"
#include "platform/machine.h"
#include "platform/video_adapter.h"

namespace dkl {

struct HostOptions {
  // Stands in for /proc/self/exe as the program's own file (for tests).
  std::optional<std::filesystem::path> program_file_override;
  // Stands in for the process's working directory when the drives' current directories are set.
  std::optional<std::filesystem::path> working_directory;
  // Where the lines and the progress line of a run without its screen go.
  PlainStreamsOptions plain_streams;
};

class HostMachine : public Machine {
 public:
  // `arguments` are the command-line arguments after the program name, as the host passes them.
  // The drives come from the environment now (DEKLUTR_DRIVE_*).
  HostMachine(std::vector<std::string> arguments, std::unique_ptr<HostConsoleIo> io,
              HostOptions options = {});
  ~HostMachine() override;
  HostMachine(const HostMachine&) = delete;
  HostMachine& operator=(const HostMachine&) = delete;

  // Shows the last screen and lets the console print it, then writes what the machine and the
  // program have to tell on standard error (why a walk was refused, why an archive was not
  // cleaned); once, at the end of the run.
  void Finish();

  VideoAdapter& video() { return video_; }
  const DosFileSystem& file_system() const { return file_system_; }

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
  // "/proc/self/exe".
  Bytes ProgramPath() override;
  // The arguments joined by single blanks, in code page 437.
  Bytes CommandTail() override;
  // Each non-empty argument as one word, in code page 437. One without a code page 437 form
  // that names an existing entry on a drive is given as that entry's DOS path.
  std::optional<std::vector<Bytes>> ArgumentWords() override;
  // The host environment; COMSPEC, when the host has none, is the bundled dos-command
  // (interpreter_search.h), or where it was first looked for when it is nowhere (set but empty
  // stays empty).
  std::optional<Bytes> GetEnvironment(const Bytes& name) override;
  // kReadOnly opens the executable itself. kUpdate works on a copy beside it: reads see the
  // executable's bytes, writes go to the copy, and closing a copy that was written renames it
  // over the executable with the executable's mode; an unwritten copy, and any failure, leaves
  // the executable untouched and no copy behind.
  DosResult<FileHandle> OpenProgramFile(ProgramFileAccess access) override;
  // 16 MiB: the children do not share the program's memory, so a drive's list may grow.
  uint32_t DynamicMemoryBytes() override;
  uint8_t CurrentDrive() override;
  void SelectDrive(uint8_t drive) override;
  DosResult<Bytes> CurrentDirectory(uint8_t drive) override;
  uint16_t ChangeDirectory(const Bytes& path) override;
  uint16_t FindFirst(const Bytes& pattern, uint8_t attribute_mask, SearchRecord& record) override;
  uint16_t FindNext(SearchRecord& record) override;
  // Refuses a drive on "/" that was not mounted by name (C: without DEKLUTR_DRIVE_C), as
  // rm --preserve-root does; Finish then says how to mount the folder to walk.
  bool RefuseDriveWalk(uint8_t drive) override;
  // Notes for standard error how to mount the drive (DEKLUTR_DRIVE_<L>), or that its variable
  // names no folder.
  void ExplainDriveNotEntered(const Bytes& drive_text) override;
  DosResult<Bytes> TrueName(const Bytes& path) override;
  std::optional<Bytes> HostPath(const Bytes& path) override;
  DosResult<FileHandle> OpenFile(const Bytes& path, FileAccess access) override;
  // Creates or truncates, mode 0666 less the umask; the read-only bit clears the write bits.
  DosResult<FileHandle> CreateFile(const Bytes& path, uint8_t attributes) override;
  DosResult<uint32_t> ReadFile(FileHandle handle, std::span<uint8_t> buffer) override;
  DosResult<uint32_t> WriteFile(FileHandle handle, std::span<const uint8_t> data) override;
  DosResult<uint32_t> SeekFile(FileHandle handle, int32_t offset, SeekOrigin origin) override;
  DosResult<uint64_t> FileSize(FileHandle handle) override;
  uint16_t TruncateFile(FileHandle handle) override;
  uint16_t CloseFile(FileHandle handle) override;
  // The program (cut to 79) is a host file when it starts with '/', else a DOS path; the tail
  // (cut to 126) is its one argument, in UTF-8. It runs in the host directory of the current
  // directory with standard input, output and error on /dev/null, and is waited for. 2 when the
  // program cannot be found or run.
  uint16_t Execute(const Bytes& program, const Bytes& tail) override;
  // The child's exit code, or stopped when a signal ended it.
  ChildEnd ChildReturnCode() override;
  // As Execute would find the program; for the bundled interpreter that is nowhere, notes for
  // standard error the folders it was looked for in.
  uint16_t CheckProgram(const Bytes& program) override;
  uint32_t GetVector(uint8_t number) override;
  void SetVector(uint8_t number, uint32_t address) override;
  DosDate GetDate() override;
  DosTime GetTime() override;
  // The console's: false when nothing is drawn while the program runs.
  bool ScreenShown() override;
  void WriteOutputLine(std::string_view line) override;
  void ShowProgress(std::string_view text) override;
  // The host path the DOS path resolves to; a missing last part keeps its spelling.
  std::optional<std::string> HostPathOf(const Bytes& path) override;
  // Held, in UTF-8, until Finish.
  void WriteErrorLine(const Bytes& line) override;

 private:
  struct OpenHostFile;

  // Every service but the key test: the console's stuck-poll watch starts again.
  void NoteService();
  OpenHostFile* FindHandle(FileHandle handle);
  DosResult<FileHandle> AddHandle(std::unique_ptr<OpenHostFile> file);
  DosResult<FileHandle> OpenProgramCopy();
  std::filesystem::path ProgramFilePath() const;
  // The host file Execute runs for a program text, or nothing when there is none.
  std::optional<std::filesystem::path> HostProgram(const Bytes& program) const;

  std::vector<std::string> arguments_;
  std::unique_ptr<HostConsoleIo> io_;
  HostOptions options_;
  PlainStreams plain_streams_;
  VideoAdapter video_;
  DosFileSystem file_system_;
  std::optional<BiosKey> waiting_key_;
  std::map<FileHandle, std::unique_ptr<OpenHostFile>> files_;
  std::array<uint32_t, 256> vectors_{};
  InterpreterSearch interpreter_search_;
  Bytes default_comspec_;
  ChildEnd last_child_;
  // Host paths handed out in code page 437 with characters it lacks replaced: the text given
  // out, and the host path it stands for, so the interpreter it names can still be run.
  std::map<Bytes, std::string> host_spellings_;
  std::string error_note_;                // one line for standard error at the end, or empty
  std::vector<std::string> error_lines_;  // the program's lines for standard error, in UTF-8
  bool finished_ = false;
};

}  // namespace dkl
