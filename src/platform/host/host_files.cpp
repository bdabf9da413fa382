#include "platform/host/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/cp437.h"
#include "platform/dos_names.h"
#include "platform/host/host_file.h"
#include "platform/host/program_copy.h"
#include "platform/posix/unique_fd.h"

namespace dkl {

namespace fs = std::filesystem;

namespace {

// Handles are 16 bits, and FFFFh is no handle.
constexpr std::size_t kHandleLimit = 0xFFFF - HandleTable<int>::kFirstHandle;

}  // namespace

struct HostFiles::OpenHostFile {
  UniqueFd fd;
  std::unique_ptr<ProgramCopy> copy;  // set for the program's own file opened for storing
};

HostFiles::HostFiles(HostConsoleIo& io, HostStreams& streams, fs::path program_file,
                     const std::optional<fs::path>& working_directory)
    : io_(io),
      streams_(streams),
      program_file_(std::move(program_file)),
      file_system_(working_directory
                       ? DosFileSystem(DosDrives::FromEnvironment(), *working_directory)
                       : DosFileSystem(DosDrives::FromEnvironment())),
      files_(kHandleLimit) {}

HostFiles::~HostFiles() = default;

// --- Drives and directories ---

uint8_t HostFiles::CurrentDrive() {
  io_.NoteOtherService();
  return file_system_.current_drive();
}

void HostFiles::SelectDrive(uint8_t drive) {
  io_.NoteOtherService();
  file_system_.SelectDrive(drive);
}

DosResult<Bytes> HostFiles::CurrentDirectory(uint8_t drive) {
  io_.NoteOtherService();
  return file_system_.CurrentDirectory(drive);
}

uint16_t HostFiles::ChangeDirectory(const Bytes& path) {
  io_.NoteOtherService();
  return file_system_.ChangeDirectory(path);
}

uint16_t HostFiles::FindFirst(const Bytes& pattern, uint8_t attribute_mask, SearchRecord& record) {
  io_.NoteOtherService();
  return file_system_.FindFirst(pattern, attribute_mask, record);
}

uint16_t HostFiles::FindNext(SearchRecord& record) {
  io_.NoteOtherService();
  return DosFileSystem::FindNext(record);
}

bool HostFiles::RefuseDriveWalk(uint8_t drive) {
  io_.NoteOtherService();
  const DosDrives& drives = file_system_.drives();
  const fs::path* root = drives.Root(drive);
  if (root == nullptr || *root != "/" || drives.MountedByName(drive)) return false;
  const std::string drive_text = std::string(1, static_cast<char>('A' + drive)) + ":";
  streams_.NoteError("deklutr: " + drive_text + " is the whole host (/) and is walked only when " +
                     "mounted by name (DEKLUTR_DRIVE_" + drive_text.substr(0, 1) +
                     "=/); mount the folder to walk as a drive instead, for example: " +
                     "DEKLUTR_DRIVE_D=~/archives deklutr /a d:");
  return true;
}

void HostFiles::ExplainDriveNotEntered(const Bytes& drive_text) {
  io_.NoteOtherService();
  const char letter = drive_text.empty() ? ':' : DosUpper(drive_text.front());
  if (letter < 'A' || letter > 'Z') {
    streams_.NoteError(
        "deklutr: /a needs a drive letter; mount the folder to walk as a drive, for example: "
        "DEKLUTR_DRIVE_D=~/archives deklutr /a d:");
    return;
  }
  const std::string variable = std::string("DEKLUTR_DRIVE_") + letter;
  const char* value = std::getenv(variable.c_str());
  std::string lower(1, static_cast<char>(letter - 'A' + 'a'));
  std::string how = "mount the folder to walk as that drive, for example: " + variable +
                    "=~/archives deklutr /a " + lower + ":";
  if (value != nullptr && value[0] != '\0') {
    streams_.NoteError("deklutr: drive " + std::string(1, letter) +
                       ": is not mounted: " + variable + "=" + value + " is not a folder; " + how);
  } else {
    streams_.NoteError("deklutr: drive " + std::string(1, letter) + ": is not mounted (" +
                       variable + " is unset); " + how);
  }
}

DosResult<Bytes> HostFiles::TrueName(const Bytes& path) {
  io_.NoteOtherService();
  return file_system_.TrueName(path);
}

std::optional<Bytes> HostFiles::HostPath(const Bytes& path) {
  io_.NoteOtherService();
  const auto resolved = file_system_.Resolve(path, LastPart::kMayBeMissing);
  if (!resolved.ok()) return std::nullopt;
  return Utf8ToCp437Replacing(resolved.value.host.native());
}

// --- Files by handle ---

HostFiles::OpenHostFile* HostFiles::FindHandle(FileHandle handle) {
  std::unique_ptr<OpenHostFile>* file = files_.Find(handle);
  return file == nullptr ? nullptr : file->get();
}

DosResult<FileHandle> HostFiles::AddHandle(std::unique_ptr<OpenHostFile> file) {
  return files_.Add(std::move(file));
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

DosResult<FileHandle> HostFiles::OpenFile(const Bytes& path, FileAccess access) {
  io_.NoteOtherService();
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

DosResult<FileHandle> HostFiles::CreateFile(const Bytes& path, uint8_t attributes) {
  io_.NoteOtherService();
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

DosResult<uint32_t> HostFiles::ReadFile(FileHandle handle, std::span<uint8_t> buffer) {
  io_.NoteOtherService();
  OpenHostFile* file = FindHandle(handle);
  if (file == nullptr) return {0, dos_error::kInvalidHandle};
  return ReadHostFile(file->fd.get(), buffer);
}

DosResult<uint32_t> HostFiles::WriteFile(FileHandle handle, std::span<const uint8_t> data) {
  io_.NoteOtherService();
  OpenHostFile* file = FindHandle(handle);
  if (file == nullptr) return {0, dos_error::kInvalidHandle};
  const auto written = WriteHostFile(file->fd.get(), data);
  if (file->copy) file->copy->NoteWrite(written.value, written.error);
  return written;
}

DosResult<uint32_t> HostFiles::SeekFile(FileHandle handle, int32_t offset, SeekOrigin origin) {
  io_.NoteOtherService();
  OpenHostFile* file = FindHandle(handle);
  if (file == nullptr) return {0, dos_error::kInvalidHandle};
  return SeekHostFile(file->fd.get(), offset, origin);
}

DosResult<uint64_t> HostFiles::FileSize(FileHandle handle) {
  io_.NoteOtherService();
  OpenHostFile* file = FindHandle(handle);
  if (file == nullptr) return {0, dos_error::kInvalidHandle};
  return HostFileSize(file->fd.get());
}

uint16_t HostFiles::TruncateFile(FileHandle handle) {
  io_.NoteOtherService();
  OpenHostFile* file = FindHandle(handle);
  if (file == nullptr) return dos_error::kInvalidHandle;
  const uint16_t error = TruncateHostFile(file->fd.get());
  if (file->copy) file->copy->NoteTruncate(error);
  return error;
}

uint16_t HostFiles::CloseFile(FileHandle handle) {
  io_.NoteOtherService();
  // Leaving this function, by any path, closes the handle and drops an uncommitted copy.
  std::unique_ptr<OpenHostFile> file;
  if (!files_.Take(handle, file)) return dos_error::kInvalidHandle;
  if (file->copy) return file->copy->Close(file->fd);
  return DosErrorFromErrno(file->fd.Close());
}

DosResult<FileHandle> HostFiles::OpenProgramFile(ProgramFileAccess access) {
  io_.NoteOtherService();
  if (access == ProgramFileAccess::kUpdate) return OpenProgramCopy();
  auto opened = OpenRegularFile(program_file_, O_RDONLY);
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

DosResult<FileHandle> HostFiles::OpenProgramCopy() {
  auto file = std::make_unique<OpenHostFile>();
  auto copy = ProgramCopy::Make(program_file_, file->fd);
  if (!copy.ok()) {
    std::error_code error;
    const fs::path shown = fs::weakly_canonical(program_file_, error);
    streams_.NoteError("deklutr: the setting cannot be stored in " +
                       (error ? program_file_ : shown).native() + ": " +
                       CopyFailureText(copy.error));
    return {0, copy.error};
  }
  file->copy = std::move(copy.value);
  return AddHandle(std::move(file));
}

std::optional<std::string> HostFiles::HostPathOf(const Bytes& path) {
  io_.NoteOtherService();
  const auto resolved = file_system_.Resolve(path, LastPart::kMayBeMissing);
  if (!resolved.ok()) return std::nullopt;
  return resolved.value.host.native();
}

}  // namespace dkl
