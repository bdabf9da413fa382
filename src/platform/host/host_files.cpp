/*
 * Answers the program's questions about drives, host paths and its own file, and explains refusals
 * in notes on the error stream. The public requests here call Serve() before their work, so the
 * console knows that the program is doing more than polling for keys. A DOS path goes through
 * file_system_.Resolve to become a host path, and an opened program file goes into dos_files_ to
 * get a handle. Storing a setting opens a copy of the executable as a StoredProgramFile, whose
 * writes and truncations are noted on the ProgramCopy, and closing the handle settles what becomes
 * of it.
 */
#include "platform/host/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/archive_names.h"
#include "platform/cp437.h"
#include "platform/dos_names.h"
#include "platform/host/drive_lock.h"
#include "platform/host/host_file.h"
#include "platform/host/program_copy.h"
#include "platform/hostfs/list_file.h"
#include "platform/posix/full_io.h"
#include "platform/posix/unique_fd.h"

namespace dkl {

namespace fs = std::filesystem;

namespace {

// Handles are 16 bits, and FFFFh is no handle.
constexpr std::size_t kHandleLimit = 0xFFFF - HandleTable<int>::kFirstHandle;

// The program's own file opened for storing: its writes go to the copy, and closing it commits
// the copy or drops it.
class StoredProgramFile : public HostFile {
 public:
  // `fd` is the descriptor of the copy, not of the executable, so the inherited reads and seeks
  // work on the copy as well.
  StoredProgramFile(UniqueFd fd, std::unique_ptr<ProgramCopy> copy)
      : HostFile(std::move(fd)), copy_(std::move(copy)) {}
  ~StoredProgramFile() override = default;

  DosResult<uint32_t> Write(std::span<const uint8_t> data) override {
    const auto written = HostFile::Write(data);
    // A write of nothing ends the file at the position: a change, as a truncation is.
    if (data.empty()) {
      copy_->NoteTruncate(written.error);
    } else {
      copy_->NoteWrite(written.value, written.error);
    }
    return written;
  }
  uint16_t Truncate() override {
    const uint16_t error = HostFile::Truncate();
    // The result is noted even when the truncation failed, because the copy's fate at Close
    // depends on it.
    copy_->NoteTruncate(error);
    return error;
  }
  // Stands in for HostFile::Close: the descriptor is passed by reference, so that ending it and
  // settling the copy are one step, and the caller gets the error of both.
  uint16_t Close() override { return copy_->Close(fd()); }

 private:
  std::unique_ptr<ProgramCopy> copy_;
};

}  // namespace

// Members are built in the order the class declares them, whatever the order here. drive_files_ is
// made from file_system_, and dos_files_ from both, so file_system_ must stay declared first and
// dos_files_ after drive_files_.
HostFiles::HostFiles(HostConsoleIo& io, HostStreams& streams, fs::path program_file,
                     const std::optional<fs::path>& working_directory)
    : io_(io),
      streams_(streams),
      program_file_(std::move(program_file)),
      file_system_(working_directory
                       ? DosFileSystem(DosDrives::FromEnvironment(), *working_directory)
                       : DosFileSystem(DosDrives::FromEnvironment())),
      dos_files_(drive_files_, file_system_.view(), kHandleLimit) {}

HostFiles::~HostFiles() = default;

// --- Drives and directories ---

bool HostFiles::RefuseDriveWalk(uint8_t drive) {
  Serve();
  const DosDrives& drives = file_system_.drives();
  const fs::path* root = drives.Root(drive);
  // False means that this rule has no objection, which includes a drive that has no root at all. A
  // drive on "/" passes only when it was mounted by name.
  if (root == nullptr || *root != "/" || drives.MountedByName(drive)) return false;
  // Drives count from 0 for A, so drive 2 gives "C:".
  const std::string drive_text = std::string(1, static_cast<char>('A' + drive)) + ":";
  streams_.NoteError("deklutr: " + drive_text + " is the whole host (/) and is walked only when " +
                     "mounted by name (DEKLUTR_DRIVE_" + drive_text.substr(0, 1) +
                     "=/); mount the folder to walk as a drive instead, for example: " +
                     "DEKLUTR_DRIVE_D=~/archives deklutr /a d:");
  return true;
}

void HostFiles::ExplainDriveNotEntered(const Bytes& drive_text) {
  Serve();
  // With no text at all, ':' stands in as a character outside A to Z, so that the next test gives
  // the hint about a missing letter.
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
  // A variable that is set but empty is reported as unset. One with a value is quoted back, so
  // that a mistyped folder can be seen.
  if (value != nullptr && value[0] != '\0') {
    streams_.NoteError("deklutr: drive " + std::string(1, letter) +
                       ": is not mounted: " + variable + "=" + value + " is not a folder; " + how);
  } else {
    streams_.NoteError("deklutr: drive " + std::string(1, letter) + ": is not mounted (" +
                       variable + " is unset); " + how);
  }
}

bool HostFiles::HoldDriveForWalk(uint8_t drive) {
  Serve();
  const fs::path* root = file_system_.drives().Root(drive);
  // Without a root, or a root that can be opened, there is nothing to lock; true lets the walk go
  // on and meet the trouble itself.
  if (root == nullptr) return true;
  // The root the walk resolves beneath, held since its first use: the lock names that folder.
  const UniqueFd root_fd(file_system_.seam().OpenInDrive(drive, {}, O_RDONLY | O_DIRECTORY));
  if (!root_fd.valid()) return true;
  DriveLock lock = LockDrive(root_fd.get());
  const std::string drive_text = std::string(1, static_cast<char>('A' + drive)) + ":";
  // Held and unheld both let the walk go on; only busy leaves the switch and reaches the refusal
  // below.
  switch (lock.outcome) {
    case DriveLock::Outcome::kHeld:
      // The lock lasts as long as its file is open. Left in the local `lock`, it would be given up
      // on return.
      walk_hold_ = std::move(lock.file);
      return true;
    case DriveLock::Outcome::kUnheld:
      if (!lock.note.empty()) {
        streams_.NoteError("deklutr: warning: " + lock.note + "; drive " + drive_text +
                           " is walked without its lock, so another walk of it is not kept out");
      }
      return true;
    case DriveLock::Outcome::kBusy:
      break;
  }
  const std::string holder =
      lock.holder ? " (process " + std::to_string(*lock.holder) + ")" : std::string();
  streams_.NoteError("deklutr: drive " + drive_text + " (" + root->native() +
                     ") is being walked by another run" + holder +
                     "; nothing was done, try again when it has ended");
  return false;
}

std::optional<Bytes> HostFiles::HostPath(const Bytes& path) {
  Serve();
  const auto resolved = file_system_.Resolve(path, LastPart::kMayBeMissing);
  if (!resolved.ok()) return std::nullopt;
  // Characters that code page 437 lacks are replaced, so this text may no longer name the file;
  // HostPathOf gives the host's exact bytes.
  return Utf8ToCp437Replacing(resolved.value.host.native());
}

// --- Files by handle ---

DosResult<FileHandle> HostFiles::OpenProgramFile(ProgramFileAccess access) {
  Serve();
  // Only an update needs the copy; a plain read opens the executable itself and leaves nothing to
  // settle at close.
  if (access == ProgramFileAccess::kUpdate) return OpenProgramCopy();
  auto opened = OpenRegularFile(program_file_, O_RDONLY);
  if (!opened.ok()) return {0, opened.error};
  return dos_files_.AddFile(std::make_unique<HostFile>(std::move(opened.value)));
}

namespace {

// Words the common causes for the note and gives the bare number for others, such as "DOS error
// 4". Access denied mentions the folder because the copy is made beside the executable.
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
  UniqueFd fd;
  // Make fills `fd` with the copy's descriptor, which StoredProgramFile then owns together with
  // the copy.
  auto copy = ProgramCopy::Make(program_file_, fd);
  if (!copy.ok()) {
    std::error_code error;
    // Links are followed so that the note names the file they lead to; if that fails, the path is
    // shown as it was given.
    const fs::path shown = fs::weakly_canonical(program_file_, error);
    streams_.NoteError("deklutr: the setting cannot be stored in " +
                       (error ? program_file_ : shown).native() + ": " +
                       CopyFailureText(copy.error));
    return {0, copy.error};
  }
  return dos_files_.AddFile(
      std::make_unique<StoredProgramFile>(std::move(fd), std::move(copy.value)));
}

HostFolder HostFiles::LookAtHostFolder(const std::string& folder, const Bytes& file) {
  Serve();
  HostFolder look;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return look;
  look.is_folder = true;
  // The error-code forms do not throw: a listing that fails midway ends the search with what was
  // found so far.
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    // is_regular_file follows links, so a link to a file counts and a folder of that name does
    // not.
    if (DosNamesEqual(entry->path().filename().native(), file) && entry->is_regular_file(error)) {
      look.holds_file = true;
    }
  }
  look.dos_path = file_system_.DosPathOfHost(folder);
  return look;
}

// Tells three cases apart: nothing to say, a missing file (true), and a file that exists but is
// refused, with the reason as text.
Files::ListFileLook HostFiles::LookAtListFile(const Bytes& path) {
  Serve();
  const auto resolved = file_system_.Resolve(path, LastPart::kMayBeMissing);
  // A path that does not resolve is the open's to report, in its own words.
  if (!resolved.ok()) return {};
  if (!resolved.value.exists) return {true, std::nullopt};
  // Opened just to learn whether it would be refused; the file itself is not passed on.
  OpenedListFile opened = OpenListFile(file_system_.drives(), resolved.value.host);
  if (opened.refusal.empty()) return {};
  return {false, std::move(opened.refusal)};
}

uint16_t HostFiles::CheckProgramReplaceable() {
  Serve();
  const ProgramCopy::Obstacle obstacle = ProgramCopy::FindObstacle(program_file_);
  if (obstacle.error == dos_error::kNone) return dos_error::kNone;
  streams_.NoteError("deklutr: the setting cannot be stored in " + obstacle.file.native() + ": " +
                     obstacle.cause);
  return obstacle.error;
}

bool HostFiles::OffersArchive(const std::string& host_name) const {
  return IsZipHostName(host_name);
}

std::vector<FolderLink> HostFiles::LinksIn(const Bytes& folder) {
  Serve();
  // The folder must exist here, and any step that fails gives an empty list rather than an error,
  // so a caller cannot tell "no links" from "could not look".
  const auto resolved = file_system_.Resolve(folder, LastPart::kMustExist);
  if (!resolved.ok()) return {};
  const auto names = file_system_.seam().ListNames(resolved.value.drive, resolved.value.host_parts);
  if (!names.ok()) return {};
  // Each name is looked at in the folder opened as the drive's other folders are, beneath its
  // root: what a link leads to is only told, never entered.
  const UniqueFd folder_fd(file_system_.seam().OpenInDrive(
      resolved.value.drive, resolved.value.host_parts, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder_fd.valid()) return {};
  std::vector<FolderLink> links;
  for (const std::string& name : names.value.unlisted) {
    struct stat info {};
    // The first look does not follow the link, so it sees the entry itself. Names that have
    // vanished since the listing, or are not links, are passed over.
    if (::fstatat(folder_fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(info.st_mode)) {
      continue;
    }
    struct stat target {};
    // The second look follows the link. A dangling one fails here and is still listed, as not
    // leading to a folder.
    const bool to_folder =
        ::fstatat(folder_fd.get(), name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
    links.push_back({name, (resolved.value.host / name).native(), to_folder, {}});
  }
  // The last field of each link was left empty above. NameLinks gets the whole list at once, with
  // the DOS names the folder's listing has already given out.
  NameLinks(links, names.value.dos_names);
  return links;
}

// Permission is not tested here: a file of mode 0644 gets the text whoever owns it, so the answer
// means something only after a write has been refused. Mode 0444 gets no text.
std::optional<std::string> HostFiles::WhyNotWritable(const Bytes& path) {
  Serve();
  const std::optional<struct stat> info = file_system_.StatOfFile(path);
  if (!info) return std::nullopt;
  // No write bit at all is read-only for everyone, root included.
  if ((info->st_mode & 0222) == 0) return std::nullopt;
  return "not writable by this user";
}

std::optional<std::string> HostFiles::HostPathOf(const Bytes& path) {
  Serve();
  // The last part may be missing, so a file that is still to be created has a host path too.
  const auto resolved = file_system_.Resolve(path, LastPart::kMayBeMissing);
  if (!resolved.ok()) return std::nullopt;
  return resolved.value.host.native();
}

}  // namespace dkl
