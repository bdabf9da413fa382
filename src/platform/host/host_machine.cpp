#include "platform/host/host_machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/cp437.h"
#include "platform/host/child_process.h"
#include "platform/host/host_file.h"
#include "platform/host/program_copy.h"
#include "platform/posix/own_directory.h"
#include "platform/posix/unique_fd.h"
#include "platform/runtime.h"

namespace dkl {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kProgramMax = 79;
constexpr std::size_t kTailMax = 126;
constexpr FileHandle kFirstHandle = 5;  // 0 to 4 are DOS's own standard devices
constexpr const char* kSelfExecutable = "/proc/self/exe";
constexpr uint32_t kDynamicMemoryBytes = 16 * 1024 * 1024;

}  // namespace

struct HostMachine::OpenHostFile {
  UniqueFd fd;
  std::unique_ptr<ProgramCopy> copy;  // set for the program's own file opened for storing
};

HostMachine::HostMachine(std::vector<std::string> arguments, std::unique_ptr<HostConsoleIo> io,
                         HostOptions options)
    : arguments_(std::move(arguments)),
      io_(std::move(io)),
      options_(std::move(options)),
      plain_streams_(options_.plain_streams),
      video_(AdapterKind::kVga, io_->StartupVideoMode()),
      file_system_(options_.working_directory
                       ? DosFileSystem(DosDrives::FromEnvironment(), *options_.working_directory)
                       : DosFileSystem(DosDrives::FromEnvironment())) {
  const std::vector<fs::path> install_folders = CompiledInstallFolders();
  interpreter_search_ = FindBundledInterpreter(OwnDirectory(), install_folders);
  // Where it is, or else where it was looked for first, so the check before a run names it.
  std::optional<fs::path> interpreter = interpreter_search_.found;
  if (!interpreter && !interpreter_search_.looked_in.empty()) {
    interpreter = interpreter_search_.looked_in.front() / kInterpreterName;
  }
  if (interpreter) {
    const std::string host = interpreter->native();
    default_comspec_ = Utf8ToCp437Replacing(host);
    if (!Utf8ToCp437(host)) host_spellings_[default_comspec_] = host;
  }
}

HostMachine::~HostMachine() = default;

void HostMachine::Finish() {
  if (finished_) return;
  finished_ = true;
  plain_streams_.Finish();
  io_->Flush(video_, true);
  io_->Finish(video_);
  std::string text;
  if (!error_note_.empty()) text += error_note_ + "\n";
  for (const std::string& line : error_lines_) text += line + "\n";
  if (!text.empty()) {
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
  }
}

void HostMachine::NoteService() {
  io_->NoteOtherService();
}

// --- Video ---

uint8_t HostMachine::BiosVideoMode() {
  NoteService();
  return video_.mode();
}

uint16_t HostMachine::BiosScreenColumns() {
  NoteService();
  return video_.columns();
}

uint8_t HostMachine::ScreenRows() {
  NoteService();
  return video_.rows();
}

void HostMachine::SetVideoMode(uint8_t mode) {
  NoteService();
  video_.SetMode(mode);
}

void HostMachine::LoadFont8x8() {
  NoteService();
  video_.LoadFont8x8();
}

uint8_t HostMachine::CharacterGeneratorRows() {
  NoteService();
  return video_.CharacterGeneratorRows();
}

void HostMachine::SetCursorType(uint8_t start_line, uint8_t end_line) {
  NoteService();
  video_.SetCursorType(start_line, end_line);
}

void HostMachine::SetCursorPosition(CursorPosition position) {
  NoteService();
  video_.SetCursor(position);
}

CursorPosition HostMachine::GetCursorPosition() {
  NoteService();
  return video_.cursor();
}

void HostMachine::ScrollUp(CellRectangle rectangle, uint8_t lines, uint8_t attribute) {
  NoteService();
  video_.ScrollUp(rectangle, lines, attribute);
}

// The bell belongs to the terminal, which the console owns; the host has no speaker to click.
void HostMachine::Beep() {
  NoteService();
}

uint16_t HostMachine::LoadVideoCell(uint16_t segment, uint32_t offset) {
  NoteService();
  return video_.Load(segment, offset);
}

void HostMachine::StoreVideoCell(uint16_t segment, uint32_t offset, uint16_t cell) {
  NoteService();
  video_.Store(segment, offset, cell);
}

void HostMachine::StoreVideoBlock(uint16_t segment, uint32_t offset,
                                  std::span<const uint16_t> cells) {
  NoteService();
  video_.StoreBlock(segment, offset, cells);
}

uint8_t HostMachine::ReadPort(uint16_t port) {
  NoteService();
  return port == kCgaStatusPort ? video_.ReadStatusPort() : 0xFF;
}

void HostMachine::DisableInterrupts() {
  NoteService();
  video_.set_interrupts_enabled(false);
}

void HostMachine::EnableInterrupts() {
  NoteService();
  video_.set_interrupts_enabled(true);
}

// --- Keyboard ---

bool HostMachine::KeyWaiting() {
  io_->Flush(video_, false);
  if (!waiting_key_) waiting_key_ = io_->PollKey();
  return waiting_key_.has_value();
}

BiosKey HostMachine::ReadKey() {
  NoteService();
  io_->Flush(video_, true);
  if (waiting_key_) {
    const BiosKey key = *waiting_key_;
    waiting_key_.reset();
    return key;
  }
  return io_->WaitKey();
}

// --- The program, its command line and its environment ---

Bytes HostMachine::ProgramPath() {
  NoteService();
  return kSelfExecutable;
}

Bytes HostMachine::CommandTail() {
  NoteService();
  std::string joined;
  for (const std::string& argument : arguments_) {
    if (!joined.empty()) joined += ' ';
    joined += argument;
  }
  return Utf8ToCp437Replacing(joined);
}

std::optional<Bytes> HostMachine::GetEnvironment(const Bytes& name) {
  NoteService();
  const char* value = std::getenv(Cp437ToUtf8(name).c_str());
  if (value == nullptr) {
    if (name == "COMSPEC" && !default_comspec_.empty()) return default_comspec_;
    return std::nullopt;
  }
  Bytes text = Utf8ToCp437Replacing(value);
  if (value[0] == '/' && !Utf8ToCp437(value)) host_spellings_[text] = value;
  return text;
}

std::optional<std::vector<Bytes>> HostMachine::ArgumentWords() {
  NoteService();
  std::vector<Bytes> words;
  for (const std::string& argument : arguments_) {
    if (argument.empty()) continue;
    if (const auto cp437 = Utf8ToCp437(argument)) {
      words.push_back(*cp437);
      continue;
    }
    // No code page 437 form, so the program could not name it: an existing entry is given by
    // its DOS path, anything else with its characters replaced.
    auto dos_path = file_system_.DosPathOfHost(argument);
    words.push_back(dos_path ? *dos_path : Utf8ToCp437Replacing(argument));
  }
  return words;
}

fs::path HostMachine::ProgramFilePath() const {
  return options_.program_file_override ? *options_.program_file_override
                                        : fs::path(kSelfExecutable);
}

DosResult<FileHandle> HostMachine::OpenProgramFile(ProgramFileAccess access) {
  NoteService();
  if (access == ProgramFileAccess::kUpdate) return OpenProgramCopy();
  auto opened = OpenRegularFile(ProgramFilePath(), O_RDONLY);
  if (!opened.ok()) return {0, opened.error};
  auto file = std::make_unique<OpenHostFile>();
  file->fd = std::move(opened.value);
  return AddHandle(std::move(file));
}

namespace {

std::string CopyFailureText(uint16_t error) {
  switch (error) {
    case dos_error::kAccessDenied:
      return "permission denied (storing needs write access to the file and to its folder)";
    case dos_error::kFileNotFound:
    case dos_error::kPathNotFound:
      return "no such file";
    default:
      return "DOS error " + std::to_string(error);
  }
}

}  // namespace

DosResult<FileHandle> HostMachine::OpenProgramCopy() {
  auto file = std::make_unique<OpenHostFile>();
  auto copy = ProgramCopy::Make(ProgramFilePath(), file->fd);
  if (!copy.ok()) {
    std::error_code error;
    const fs::path shown = fs::weakly_canonical(ProgramFilePath(), error);
    error_note_ = "deklutr: the setting cannot be stored in " +
                  (error ? ProgramFilePath() : shown).native() + ": " + CopyFailureText(copy.error);
    return {0, copy.error};
  }
  file->copy = std::move(copy.value);
  return AddHandle(std::move(file));
}

uint32_t HostMachine::DynamicMemoryBytes() {
  NoteService();
  return kDynamicMemoryBytes;
}

// --- Drives and directories ---

uint8_t HostMachine::CurrentDrive() {
  NoteService();
  return file_system_.current_drive();
}

void HostMachine::SelectDrive(uint8_t drive) {
  NoteService();
  file_system_.SelectDrive(drive);
}

DosResult<Bytes> HostMachine::CurrentDirectory(uint8_t drive) {
  NoteService();
  return file_system_.CurrentDirectory(drive);
}

uint16_t HostMachine::ChangeDirectory(const Bytes& path) {
  NoteService();
  return file_system_.ChangeDirectory(path);
}

uint16_t HostMachine::FindFirst(const Bytes& pattern, uint8_t attribute_mask,
                                SearchRecord& record) {
  NoteService();
  return file_system_.FindFirst(pattern, attribute_mask, record);
}

uint16_t HostMachine::FindNext(SearchRecord& record) {
  NoteService();
  return DosFileSystem::FindNext(record);
}

bool HostMachine::RefuseDriveWalk(uint8_t drive) {
  NoteService();
  const DosDrives& drives = file_system_.drives();
  const fs::path* root = drives.Root(drive);
  if (root == nullptr || *root != "/" || drives.MountedByName(drive)) return false;
  const std::string drive_text = std::string(1, static_cast<char>('A' + drive)) + ":";
  error_note_ = "deklutr: " + drive_text + " is the whole host (/) and is walked only when " +
                "mounted by name (DEKLUTR_DRIVE_" + drive_text.substr(0, 1) +
                "=/); mount the folder to walk as a drive instead, for example: " +
                "DEKLUTR_DRIVE_D=~/archives deklutr /a d:";
  return true;
}

void HostMachine::ExplainDriveNotEntered(const Bytes& drive_text) {
  NoteService();
  const char letter = drive_text.empty() ? ':' : DosUpper(drive_text.front());
  if (letter < 'A' || letter > 'Z') {
    error_note_ =
        "deklutr: /a needs a drive letter; mount the folder to walk as a drive, for example: "
        "DEKLUTR_DRIVE_D=~/archives deklutr /a d:";
    return;
  }
  const std::string variable = std::string("DEKLUTR_DRIVE_") + letter;
  const char* value = std::getenv(variable.c_str());
  std::string lower(1, static_cast<char>(letter - 'A' + 'a'));
  std::string how = "mount the folder to walk as that drive, for example: " + variable +
                    "=~/archives deklutr /a " + lower + ":";
  if (value != nullptr && value[0] != '\0') {
    error_note_ = "deklutr: drive " + std::string(1, letter) + ": is not mounted: " + variable +
                  "=" + value + " is not a folder; " + how;
  } else {
    error_note_ = "deklutr: drive " + std::string(1, letter) + ": is not mounted (" + variable +
                  " is unset); " + how;
  }
}

DosResult<Bytes> HostMachine::TrueName(const Bytes& path) {
  NoteService();
  return file_system_.TrueName(path);
}

std::optional<Bytes> HostMachine::HostPath(const Bytes& path) {
  NoteService();
  const auto resolved = file_system_.Resolve(path, LastPart::kMayBeMissing);
  if (!resolved.ok()) return std::nullopt;
  return Utf8ToCp437Replacing(resolved.value.host.native());
}

// --- Files by handle ---

HostMachine::OpenHostFile* HostMachine::FindHandle(FileHandle handle) {
  const auto found = files_.find(handle);
  return found == files_.end() ? nullptr : found->second.get();
}

DosResult<FileHandle> HostMachine::AddHandle(std::unique_ptr<OpenHostFile> file) {
  FileHandle handle = kFirstHandle;
  for (const auto& [used, open] : files_) {
    if (used != handle) break;
    ++handle;
  }
  if (handle == 0xFFFF) return {0, dos_error::kTooManyOpenFiles};
  files_.emplace(handle, std::move(file));
  return {handle, dos_error::kNone};
}

namespace {

// Writes stay on the drive they were given: a symbolic link on it that leads out of its mount
// is not written through (reading through one is as harmless as anywhere else).
bool InsideItsDrive(const DosFileSystem& file_system, const ResolvedDosPath& resolved) {
  const fs::path* root = file_system.drives().Root(resolved.drive);
  if (root == nullptr) return false;
  // A dangling link leads wherever its text says; creating through it is never needed.
  struct stat entry {};
  struct stat target {};
  if (::lstat(resolved.host.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode) &&
      ::stat(resolved.host.c_str(), &target) != 0) {
    return false;
  }
  std::error_code error;
  const fs::path real_root = fs::weakly_canonical(*root, error);
  if (error) return false;
  const fs::path real = fs::weakly_canonical(resolved.host, error);
  if (error) return false;
  return std::mismatch(real_root.begin(), real_root.end(), real.begin(), real.end()).first ==
         real_root.end();
}

}  // namespace

DosResult<FileHandle> HostMachine::OpenFile(const Bytes& path, FileAccess access) {
  NoteService();
  const auto resolved = file_system_.Resolve(path, LastPart::kMustExist);
  if (!resolved.ok()) return {0, resolved.error};
  if (access != FileAccess::kRead && !InsideItsDrive(file_system_, resolved.value)) {
    return {0, dos_error::kAccessDenied};
  }
  auto opened = OpenRegularFile(resolved.value.host, FileAccessFlags(access));
  if (!opened.ok()) return {0, opened.error};
  auto file = std::make_unique<OpenHostFile>();
  file->fd = std::move(opened.value);
  return AddHandle(std::move(file));
}

DosResult<FileHandle> HostMachine::CreateFile(const Bytes& path, uint8_t attributes) {
  NoteService();
  const auto resolved = file_system_.Resolve(path, LastPart::kMayBeMissing);
  if (!resolved.ok()) return {0, resolved.error};
  // A new name must be one that commands can carry.
  if (!resolved.value.exists && !IsCreatableName(resolved.value.missing_name)) {
    return {0, dos_error::kPathNotFound};
  }
  if (!InsideItsDrive(file_system_, resolved.value)) return {0, dos_error::kAccessDenied};
  auto opened = OpenRegularFile(resolved.value.host, O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (!opened.ok()) return {0, opened.error};
  if ((attributes & attribute::kReadOnly) != 0) {
    struct stat info {};
    if (::fstat(opened.value.get(), &info) == 0) {
      ::fchmod(opened.value.get(), info.st_mode & 07777 & ~static_cast<mode_t>(0222));
    }
  }
  auto file = std::make_unique<OpenHostFile>();
  file->fd = std::move(opened.value);
  return AddHandle(std::move(file));
}

DosResult<uint32_t> HostMachine::ReadFile(FileHandle handle, std::span<uint8_t> buffer) {
  NoteService();
  OpenHostFile* file = FindHandle(handle);
  if (file == nullptr) return {0, dos_error::kInvalidHandle};
  return ReadHostFile(file->fd.get(), buffer);
}

DosResult<uint32_t> HostMachine::WriteFile(FileHandle handle, std::span<const uint8_t> data) {
  NoteService();
  OpenHostFile* file = FindHandle(handle);
  if (file == nullptr) return {0, dos_error::kInvalidHandle};
  const auto written = WriteHostFile(file->fd.get(), data);
  if (file->copy) file->copy->NoteWrite(written.value, written.error);
  return written;
}

DosResult<uint32_t> HostMachine::SeekFile(FileHandle handle, int32_t offset, SeekOrigin origin) {
  NoteService();
  OpenHostFile* file = FindHandle(handle);
  if (file == nullptr) return {0, dos_error::kInvalidHandle};
  return SeekHostFile(file->fd.get(), offset, origin);
}

DosResult<uint64_t> HostMachine::FileSize(FileHandle handle) {
  NoteService();
  OpenHostFile* file = FindHandle(handle);
  if (file == nullptr) return {0, dos_error::kInvalidHandle};
  return HostFileSize(file->fd.get());
}

uint16_t HostMachine::TruncateFile(FileHandle handle) {
  NoteService();
  OpenHostFile* file = FindHandle(handle);
  if (file == nullptr) return dos_error::kInvalidHandle;
  const uint16_t error = TruncateHostFile(file->fd.get());
  if (file->copy) file->copy->NoteTruncate(error);
  return error;
}

uint16_t HostMachine::CloseFile(FileHandle handle) {
  NoteService();
  const auto found = files_.find(handle);
  if (found == files_.end()) return dos_error::kInvalidHandle;
  // Leaving this function, by any path, closes the handle and drops an uncommitted copy.
  const std::unique_ptr<OpenHostFile> file = std::move(found->second);
  files_.erase(found);
  if (file->copy) return file->copy->Close(file->fd);
  return DosErrorFromErrno(file->fd.Close());
}

// --- Children ---

uint16_t HostMachine::Execute(const Bytes& program, const Bytes& tail) {
  NoteService();
  // Ctrl-C or an ending signal stops the run before it starts another child.
  if (io_->EndRequested()) throw ProgramEnd{kCtrlCExitCode};
  io_->Flush(video_, true);
  last_child_ = ChildEnd{};
  const std::optional<fs::path> host_program = HostProgram(program);
  if (!host_program) return dos_error::kFileNotFound;
  const auto directory = file_system_.CurrentHostDirectory();
  if (!directory.ok()) return directory.error;

  // The child inherits the environment, with the names this run last resolved handed down.
  const ChildOutcome outcome =
      RunChild({*host_program,
                Cp437ToUtf8(tail.substr(0, kTailMax)),
                directory.value,
                {std::string(kGivenNamesVariable) + "=" + file_system_.GivenNamesText()}});
  last_child_ = outcome.end;
  return outcome.start_error;
}

std::optional<fs::path> HostMachine::HostProgram(const Bytes& program) const {
  // DOS takes 79 characters of a program's path. A host path is not cut: cut, it would name
  // another file, or none, and every archive would silently stay as it was.
  const bool host_path = !program.empty() && program.front() == '/';
  const Bytes program_text = host_path ? program : program.substr(0, kProgramMax);
  if (program_text.empty()) return std::nullopt;
  fs::path host_program;
  if (host_path) {
    const auto spelled = host_spellings_.find(program_text);
    host_program = spelled != host_spellings_.end() ? fs::path(spelled->second)
                                                    : fs::path(Cp437ToUtf8(program_text));
  } else {
    const auto resolved = file_system_.Resolve(program_text, LastPart::kMustExist);
    if (!resolved.ok()) return std::nullopt;
    host_program = resolved.value.host;
  }
  struct stat info {};
  if (::stat(host_program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      ::access(host_program.c_str(), X_OK) != 0) {
    return std::nullopt;
  }
  return host_program;
}

ChildEnd HostMachine::ChildReturnCode() {
  NoteService();
  return last_child_;
}

uint16_t HostMachine::CheckProgram(const Bytes& program) {
  NoteService();
  if (HostProgram(program)) return dos_error::kNone;
  if (program == default_comspec_ && !interpreter_search_.found &&
      std::getenv("COMSPEC") == nullptr) {
    error_note_ = NoInterpreterNote(interpreter_search_);
  }
  return dos_error::kFileNotFound;
}

// --- Vectors and clock ---

uint32_t HostMachine::GetVector(uint8_t number) {
  NoteService();
  return vectors_[number];
}

void HostMachine::SetVector(uint8_t number, uint32_t address) {
  NoteService();
  vectors_[number] = address;
}

DosDate HostMachine::GetDate() {
  NoteService();
  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  return {static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
          static_cast<uint8_t>(local.tm_mday)};
}

void HostMachine::WriteErrorLine(const Bytes& line) {
  NoteService();
  error_lines_.push_back(Cp437ToUtf8(line));
}

DosTime HostMachine::GetTime() {
  NoteService();
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  ::localtime_r(&now.tv_sec, &local);
  return {static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
          static_cast<uint8_t>(std::min(local.tm_sec, 59)),
          static_cast<uint8_t>(now.tv_nsec / 10'000'000)};
}

// --- Standard output ---

bool HostMachine::ScreenShown() {
  NoteService();
  return io_->ScreenShown();
}

void HostMachine::WriteOutputLine(std::string_view line) {
  NoteService();
  plain_streams_.WriteLine(line);
}

void HostMachine::ShowProgress(std::string_view text) {
  NoteService();
  plain_streams_.ShowProgress(text);
}

std::optional<std::string> HostMachine::HostPathOf(const Bytes& path) {
  NoteService();
  const auto resolved = file_system_.Resolve(path, LastPart::kMayBeMissing);
  if (!resolved.ok()) return std::nullopt;
  return resolved.value.host.native();
}

}  // namespace dkl
