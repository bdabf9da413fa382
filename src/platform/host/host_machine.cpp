#include "platform/host/host_machine.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/cp437.h"
#include "platform/host/program_copy_file.h"
#include "platform/posix/own_directory.h"
#include "platform/posix/unique_fd.h"
#include "platform/runtime.h"

extern char** environ;

namespace dkl {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kProgramMax = 79;
constexpr std::size_t kTailMax = 126;
constexpr FileHandle kFirstHandle = 5;  // 0 to 4 are DOS's own standard devices
constexpr const char* kSelfExecutable = "/proc/self/exe";
constexpr uint32_t kDynamicMemoryBytes = 16 * 1024 * 1024;

// The copy of the executable that a store writes into; removed unless it has replaced the
// original.
class ProgramCopy {
 public:
  ProgramCopy(fs::path original, fs::path copy, mode_t mode)
      : original_(std::move(original)), copy_(std::move(copy)), mode_(mode) {}
  ~ProgramCopy() {
    if (!committed_ && !copy_.empty()) ::unlink(copy_.c_str());
  }
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;

  const fs::path& original() const { return original_; }
  const fs::path& copy() const { return copy_; }  // empty while the copy has no name
  fs::path& copy_name() { return copy_; }
  mode_t mode() const { return mode_; }
  bool written = false;
  uint16_t failure = 0;  // a write that failed outright: the copy must never replace anything
  void MarkCommitted() { committed_ = true; }

 private:
  fs::path original_;
  fs::path copy_;
  mode_t mode_;
  bool committed_ = false;
};

uint16_t LastError() {
  return DosErrorFromErrno(errno);
}

// Opens a regular file without blocking on a pipe or device on the way, then makes it ordinary.
// Directories and anything else that is not a plain file are "access denied", as DOS says.
DosResult<UniqueFd> OpenRegular(const fs::path& path, int flags, mode_t mode = 0) {
  UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode));
  if (!fd.valid()) {
    return {UniqueFd(), errno == EISDIR ? dos_error::kAccessDenied : LastError()};
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return {UniqueFd(), LastError()};
  if (!S_ISREG(info.st_mode)) return {UniqueFd(), dos_error::kAccessDenied};
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    return {UniqueFd(), LastError()};
  }
  return {std::move(fd), dos_error::kNone};
}

int AccessFlags(FileAccess access) {
  switch (access) {
    case FileAccess::kRead:
      return O_RDONLY;
    case FileAccess::kWrite:
      return O_WRONLY;
    case FileAccess::kReadWrite:
      return O_RDWR;
  }
  return O_RDONLY;
}

// Copies the whole of one descriptor into another; 0 or the errno of the failure.
int CopyContents(int from, int to) {
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t count = ::read(from, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return errno;
    if (count == 0) return 0;
    ssize_t done = 0;
    while (done < count) {
      const ssize_t written = ::write(to, buffer.data() + done, static_cast<size_t>(count - done));
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return errno;
      done += written;
    }
  }
}

// Makes a rename in the directory durable; a directory that cannot be synced is no failure.
void SyncDirectory(const fs::path& directory) {
  UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

// Start-up, a spawn attribute set: the signals the run ignores or blocks come back to the child.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    ::posix_spawnattr_init(&attributes_);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal_number : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN,
                                    SIGTTOU, SIGCHLD, SIGWINCH}) {
      sigaddset(&defaults, signal_number);
    }
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
};

class SpawnFileActions {
 public:
  SpawnFileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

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
      video_(AdapterKind::kVga, io_->StartupVideoMode()),
      file_system_(options_.working_directory
                       ? DosFileSystem(DosDrives::FromEnvironment(), *options_.working_directory)
                       : DosFileSystem(DosDrives::FromEnvironment())) {
  const fs::path own_directory = OwnDirectory();
  if (!own_directory.empty()) {
    // Beside the program in a build, in libexec/deklutr/ beside its bin/ once installed.
    fs::path interpreter = own_directory / "dos-command";
    const fs::path installed = own_directory.parent_path() / "libexec" / "deklutr" / "dos-command";
    if (::access(interpreter.c_str(), X_OK) != 0 && ::access(installed.c_str(), X_OK) == 0) {
      interpreter = installed;
    }
    const std::string host = interpreter.native();
    default_comspec_ = Utf8ToCp437Replacing(host);
    if (!Utf8ToCp437(host)) host_spellings_[default_comspec_] = host;
  }
}

HostMachine::~HostMachine() = default;

void HostMachine::Finish() {
  if (finished_) return;
  finished_ = true;
  io_->Flush(video_, true);
  io_->Finish(video_);
  if (!error_note_.empty()) {
    const std::string line = error_note_ + "\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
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

fs::path HostMachine::ProgramFilePath() const {
  return options_.program_file_override ? *options_.program_file_override
                                        : fs::path(kSelfExecutable);
}

DosResult<FileHandle> HostMachine::OpenProgramFile(ProgramFileAccess access) {
  NoteService();
  if (access == ProgramFileAccess::kUpdate) return OpenProgramCopy();
  auto opened = OpenRegular(ProgramFilePath(), O_RDONLY);
  if (!opened.ok()) return {0, opened.error};
  auto file = std::make_unique<OpenHostFile>();
  file->fd = std::move(opened.value);
  return AddHandle(std::move(file));
}

DosResult<FileHandle> HostMachine::OpenProgramCopy() {
  std::error_code error;
  // The executable itself, not the link to it, is what gets replaced.
  const fs::path original = fs::canonical(ProgramFilePath(), error);
  if (error) return {0, DosErrorFromErrno(error.value())};
  // Storing needs write access to the program file itself, as opening it for writing would;
  // the copy and rename would otherwise replace a file its owner made read-only.
  if (::faccessat(AT_FDCWD, original.c_str(), W_OK, AT_EACCESS) != 0) {
    return {0, dos_error::kAccessDenied};
  }
  auto source = OpenRegular(original, O_RDONLY);
  if (!source.ok()) return {0, source.error};
  struct stat info {};
  if (::fstat(source.value.get(), &info) != 0) return {0, LastError()};

  RemoveProgramCopyLeftovers(original);
  fs::path copy_name;
  UniqueFd copy_fd(CreateProgramCopyFile(original, copy_name));
  if (!copy_fd.valid()) return {0, LastError()};
  auto copy = std::make_unique<ProgramCopy>(original, copy_name, info.st_mode & 07777);
  if (const int copy_error = CopyContents(source.value.get(), copy_fd.get()); copy_error != 0) {
    return {0, DosErrorFromErrno(copy_error)};
  }
  if (::lseek(copy_fd.get(), 0, SEEK_SET) != 0) return {0, LastError()};
  auto file = std::make_unique<OpenHostFile>();
  file->fd = std::move(copy_fd);
  file->copy = std::move(copy);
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
  auto opened = OpenRegular(resolved.value.host, AccessFlags(access));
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
  auto opened = OpenRegular(resolved.value.host, O_RDWR | O_CREAT | O_TRUNC, 0666);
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
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t count = ::read(file->fd.get(), buffer.data() + done, buffer.size() - done);
    if (count < 0 && errno == EINTR) continue;
    // A handle opened for writing only is not readable: access denied, not a bad handle.
    if (count < 0) return {0, errno == EBADF ? dos_error::kAccessDenied : LastError()};
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  return {static_cast<uint32_t>(done), dos_error::kNone};
}

DosResult<uint32_t> HostMachine::WriteFile(FileHandle handle, std::span<const uint8_t> data) {
  NoteService();
  OpenHostFile* file = FindHandle(handle);
  if (file == nullptr) return {0, dos_error::kInvalidHandle};
  std::size_t done = 0;
  uint16_t error = dos_error::kNone;
  while (done < data.size()) {
    const ssize_t count = ::write(file->fd.get(), data.data() + done, data.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      // A full disk is a short count, as DOS reports it.
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
      error = errno == EBADF ? dos_error::kAccessDenied : LastError();
      break;
    }
    done += static_cast<std::size_t>(count);
  }
  if (file->copy) {
    if (done > 0) file->copy->written = true;
    if (error != dos_error::kNone) file->copy->failure = error;
  }
  return {static_cast<uint32_t>(done), error};
}

DosResult<uint32_t> HostMachine::SeekFile(FileHandle handle, int32_t offset, SeekOrigin origin) {
  NoteService();
  OpenHostFile* file = FindHandle(handle);
  if (file == nullptr) return {0, dos_error::kInvalidHandle};
  off_t position = 0;
  switch (origin) {
    case SeekOrigin::kStart:
      // From the start the offset is unsigned, as DOS takes CX:DX.
      position =
          ::lseek(file->fd.get(), static_cast<off_t>(static_cast<uint32_t>(offset)), SEEK_SET);
      break;
    case SeekOrigin::kCurrent:
      position = ::lseek(file->fd.get(), offset, SEEK_CUR);
      break;
    case SeekOrigin::kEnd:
      position = ::lseek(file->fd.get(), offset, SEEK_END);
      break;
  }
  if (position < 0) return {0, LastError()};
  return {static_cast<uint32_t>(std::min<off_t>(position, 0xFFFFFFFF)), dos_error::kNone};
}

DosResult<uint64_t> HostMachine::FileSize(FileHandle handle) {
  NoteService();
  OpenHostFile* file = FindHandle(handle);
  if (file == nullptr) return {0, dos_error::kInvalidHandle};
  struct stat info {};
  if (::fstat(file->fd.get(), &info) != 0) return {0, LastError()};
  return {static_cast<uint64_t>(info.st_size), dos_error::kNone};
}

uint16_t HostMachine::TruncateFile(FileHandle handle) {
  NoteService();
  OpenHostFile* file = FindHandle(handle);
  if (file == nullptr) return dos_error::kInvalidHandle;
  const off_t position = ::lseek(file->fd.get(), 0, SEEK_CUR);
  if (position < 0) return LastError();
  if (::ftruncate(file->fd.get(), position) != 0) {
    const uint16_t error =
        errno == EBADF || errno == EINVAL ? dos_error::kAccessDenied : LastError();
    if (file->copy) file->copy->failure = error;
    return error;
  }
  if (file->copy) file->copy->written = true;
  return dos_error::kNone;
}

uint16_t HostMachine::CloseFile(FileHandle handle) {
  NoteService();
  const auto found = files_.find(handle);
  if (found == files_.end()) return dos_error::kInvalidHandle;
  // Leaving this function, by any path, closes the handle and drops an uncommitted copy.
  const std::unique_ptr<OpenHostFile> file = std::move(found->second);
  files_.erase(found);
  ProgramCopy* copy = file->copy.get();
  if (copy == nullptr || !copy->written) return DosErrorFromErrno(file->fd.Close());
  // A copy that a write failed on is dropped whole; the program file stays as it was.
  if (copy->failure != dos_error::kNone) {
    file->fd.Close();
    return copy->failure;
  }

  const int fd = file->fd.get();
  if (::fsync(fd) != 0) return LastError();
  struct stat original {};
  // Keeps the owner and group where the storer may set them; otherwise the storer owns the file.
  if (::stat(copy->original().c_str(), &original) == 0 &&
      ::fchown(fd, original.st_uid, original.st_gid) != 0 && errno != EPERM) {
    return LastError();
  }
  if (::fchmod(fd, copy->mode()) != 0) return LastError();
  if (copy->copy().empty()) {
    if (const int name_error = NameProgramCopyFile(fd, copy->original(), copy->copy_name());
        name_error != 0) {
      return DosErrorFromErrno(name_error);
    }
  }
  if (const int close_error = file->fd.Close(); close_error != 0) {
    return DosErrorFromErrno(close_error);
  }
  if (::rename(copy->copy().c_str(), copy->original().c_str()) != 0) return LastError();
  copy->MarkCommitted();
  SyncDirectory(copy->original().parent_path());
  return dos_error::kNone;
}

// --- Children ---

uint16_t HostMachine::Execute(const Bytes& program, const Bytes& tail) {
  NoteService();
  // Ctrl-C or an ending signal stops the run before it starts another child.
  if (io_->EndRequested()) throw ProgramEnd{kCtrlCExitCode};
  io_->Flush(video_, true);
  // DOS takes 79 characters of a program's path. A host path is not cut: cut, it would name
  // another file, or none, and every archive would silently stay as it was.
  const bool host_path = !program.empty() && program.front() == '/';
  const Bytes program_text = host_path ? program : program.substr(0, kProgramMax);
  fs::path host_program;
  if (host_path) {
    const auto spelled = host_spellings_.find(program_text);
    host_program = spelled != host_spellings_.end() ? fs::path(spelled->second)
                                                    : fs::path(Cp437ToUtf8(program_text));
  } else {
    const auto resolved = file_system_.Resolve(program_text, LastPart::kMustExist);
    if (!resolved.ok()) return dos_error::kFileNotFound;
    host_program = resolved.value.host;
  }
  struct stat info {};
  if (program_text.empty() || ::stat(host_program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      ::access(host_program.c_str(), X_OK) != 0) {
    return dos_error::kFileNotFound;
  }
  const auto directory = file_system_.CurrentHostDirectory();
  if (!directory.ok()) return directory.error;

  SpawnFileActions actions;
  ::posix_spawn_file_actions_addchdir_np(actions.get(), directory.value.c_str());
  ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  const SpawnAttributes attributes;

  std::string argument0 = host_program.native();
  std::string argument1 = Cp437ToUtf8(tail.substr(0, kTailMax));
  std::array<char*, 3> argv = {argument0.data(), argument1.data(), nullptr};
  // The child inherits the environment, with the names this run last resolved handed down.
  const std::string given_prefix = std::string(kGivenNamesVariable) + "=";
  std::string given = given_prefix + file_system_.GivenNamesText();
  std::vector<char*> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (!std::string_view(*variable).starts_with(given_prefix)) environment.push_back(*variable);
  }
  if (given.size() > given_prefix.size()) environment.push_back(given.data());
  environment.push_back(nullptr);
  pid_t child = 0;
  const int spawn_error = ::posix_spawn(&child, argument0.c_str(), actions.get(), attributes.get(),
                                        argv.data(), environment.data());
  if (spawn_error != 0) {
    return spawn_error == ENOMEM || spawn_error == EAGAIN ? dos_error::kNotEnoughMemory
                                                          : dos_error::kFileNotFound;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return dos_error::kNone;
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

}  // namespace dkl
