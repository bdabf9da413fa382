#include "platform/dos_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "platform/cp437.h"

namespace dkl {

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kInvalidFunction = 1;
constexpr uint32_t kLargestSize = 0xFFFFFFFF;

std::string HostName(std::string_view cp437) {
  return Cp437ToUtf8(cp437);
}

struct LookupResult {
  std::optional<std::string> host_name;
  uint16_t error = dos_error::kNone;  // a failure other than "not there"
};

bool IsNotThere(int error) {
  return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG;
}

// Finds one part in a host directory: the exact host name first (a symbolic link too, as the
// host would follow it), else by the rules of FindNamePart among the listed entries.
LookupResult LookUpPart(const fs::path& directory, const Bytes& part) {
  if (part.find_first_of("*?") != Bytes::npos) return {};
  const std::string exact = HostName(part);
  struct stat info {};
  if (::lstat((directory / exact).c_str(), &info) == 0) return {exact, 0};
  if (!IsNotThere(errno)) return {std::nullopt, DosErrorFromErrno(errno)};
  const auto listed = ListDosNames(directory);
  if (!listed.ok()) {
    return {std::nullopt,
            listed.error == dos_error::kPathNotFound ? dos_error::kNone : listed.error};
  }
  const auto& names = listed.value;
  if (const auto found = FindNamePart(names.host_names, names.dos_names, part)) {
    return {names.host_names[*found], 0};
  }
  const auto unlisted =
      std::find_if(names.unlisted_names.begin(), names.unlisted_names.end(),
                   [&](const std::string& name) { return DosNamesEqual(name, exact); });
  if (unlisted == names.unlisted_names.end()) return {};
  return {*unlisted, 0};
}

// Whether a directory entry is one a search lists: a regular file or a directory.
bool IsListedKind(int directory_fd, const dirent& entry) {
  if (entry.d_type == DT_REG || entry.d_type == DT_DIR) return true;
  if (entry.d_type != DT_UNKNOWN) return false;
  struct stat info {};
  return ::fstatat(directory_fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode));
}

bool IsHostDirectory(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The hidden, system and archive bits of a user.DOSATTRIB attribute in its text form ("0x22",
// with or without a trailing NUL), or nothing when there is none or it is in another form.
std::optional<uint8_t> ReadDosAttributeXattr(const fs::path& path) {
  std::array<char, 64> value{};
  const ssize_t length = ::lgetxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size());
  if (length < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return std::nullopt;
  const std::string text(value.data() + 2, static_cast<std::size_t>(length) - 2);
  char* end = nullptr;
  const unsigned long bits = std::strtoul(text.c_str(), &end, 16);
  if (end == text.c_str()) return std::nullopt;
  return static_cast<uint8_t>(bits &
                              (attribute::kHidden | attribute::kSystem | attribute::kArchive));
}

// A search's snapshot and how far it has come.
struct HostSearch : SearchCursor {
  std::vector<DosDirectoryEntry> entries;
  std::size_t next = 0;
  std::optional<uint64_t> root_device;  // of the drive's root, when it could be taken
};

void FillRecord(const HostSearch& search, const DosDirectoryEntry& entry, SearchRecord& record) {
  record.name = entry.name;
  record.attributes = entry.attributes;
  record.size = entry.size;
  record.other_file_system = (entry.attributes & attribute::kDirectory) != 0 && entry.name != "." &&
                             entry.name != ".." && search.root_device &&
                             entry.device != *search.root_device;
}

std::optional<uint8_t> DriveOfLetter(char letter) {
  const char upper = DosUpper(letter);
  if (upper < 'A' || upper > 'Z') return std::nullopt;
  return static_cast<uint8_t>(upper - 'A');
}

}  // namespace

uint16_t DosErrorFromErrno(int host_errno) {
  switch (host_errno) {
    case 0:
      return dos_error::kNone;
    case ENOENT:
      return dos_error::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case EBADF:
      return dos_error::kInvalidHandle;
    case ENOMEM:
      return dos_error::kNotEnoughMemory;
    case EINVAL:
      return kInvalidFunction;
    case EROFS:
      return dos_error::kWriteProtected;
    // The mount's device or server has gone away.
    case EIO:
    case ENXIO:
    case ENODEV:
    case ESTALE:
    case ENOTCONN:
      return dos_error::kDriveNotReady;
    // EACCES, EPERM, EISDIR, ETXTBSY, EEXIST, and a directory that cannot take another entry
    // (ENOSPC when creating) are all "access denied" to DOS.
    default:
      return dos_error::kAccessDenied;
  }
}

DosResult<DosDirectoryNames> ListDosNames(const fs::path& directory) {
  const int directory_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd < 0) {
    const int error = errno;
    return {{}, IsNotThere(error) ? dos_error::kPathNotFound : DosErrorFromErrno(error)};
  }
  // fdopendir takes the descriptor over; closedir closes it.
  std::unique_ptr<DIR, int (*)(DIR*)> stream(::fdopendir(directory_fd), ::closedir);
  if (!stream) {
    const int error = errno;
    ::close(directory_fd);
    return {{}, DosErrorFromErrno(error)};
  }
  DosDirectoryNames names;
  while (const dirent* entry = ::readdir(stream.get())) {
    const std::string_view host_name = entry->d_name;
    if (host_name == "." || host_name == "..") continue;
    if (IsListedKind(directory_fd, *entry)) {
      names.host_names.emplace_back(host_name);
    } else {
      names.unlisted_names.emplace_back(host_name);
    }
  }
  std::sort(names.host_names.begin(), names.host_names.end(), HostNameLess);
  names.dos_names = AssignDosNames(names.host_names);
  return {std::move(names), dos_error::kNone};
}

DosResult<std::vector<DosDirectoryEntry>> ListDosDirectory(const fs::path& directory) {
  auto listed = ListDosNames(directory);
  if (!listed.ok()) return {{}, listed.error};
  const int directory_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd < 0) return {{}, DosErrorFromErrno(errno)};
  std::vector<DosDirectoryEntry> entries;
  entries.reserve(listed.value.host_names.size());
  for (std::size_t i = 0; i < listed.value.host_names.size(); ++i) {
    const std::string& host_name = listed.value.host_names[i];
    struct stat info {};
    // An entry removed since the names were read is not listed; the others keep their names.
    if (::fstatat(directory_fd, host_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    DosDirectoryEntry listed_entry;
    listed_entry.device = static_cast<uint64_t>(info.st_dev);
    if (S_ISDIR(info.st_mode)) {
      listed_entry.attributes = attribute::kDirectory;
    } else if (S_ISREG(info.st_mode)) {
      listed_entry.attributes = attribute::kArchive;
      listed_entry.size = static_cast<uint32_t>(
          std::min<uint64_t>(static_cast<uint64_t>(info.st_size), kLargestSize));
    } else {
      continue;
    }
    if (::faccessat(directory_fd, host_name.c_str(), W_OK, 0) != 0) {
      listed_entry.attributes |= attribute::kReadOnly;
    }
    if (host_name.front() == '.') listed_entry.attributes |= attribute::kHidden;
    if (const auto bits = ReadDosAttributeXattr(directory / host_name)) {
      listed_entry.attributes =
          static_cast<uint8_t>((listed_entry.attributes & ~attribute::kArchive) | *bits);
    }
    listed_entry.name = std::move(listed.value.dos_names[i]);
    listed_entry.host_name = host_name;
    entries.push_back(std::move(listed_entry));
  }
  ::close(directory_fd);
  return {std::move(entries), dos_error::kNone};
}

// --- DosDrives ---

DosDrives DosDrives::FromEnvironment() {
  DosDrives drives;
  for (uint8_t drive = 0; drive < kDriveCount; ++drive) {
    const std::string variable = std::string("DEKLUTR_DRIVE_") + static_cast<char>('A' + drive);
    const char* value = std::getenv(variable.c_str());
    if (value == nullptr || *value == '\0') {
      if (drive == 2) drives.Mount(drive, "/", MountKind::kDefault);
      continue;
    }
    if (IsHostDirectory(value)) drives.Mount(drive, value);
  }
  return drives;
}

void DosDrives::Mount(uint8_t drive, const fs::path& root, MountKind kind) {
  if (drive >= kDriveCount) return;
  named_[drive] = kind == MountKind::kByName;
  std::error_code error;
  fs::path canonical = fs::canonical(root, error);
  roots_[drive] = error ? fs::absolute(root, error).lexically_normal() : std::move(canonical);
}

const fs::path* DosDrives::Root(uint8_t drive) const {
  if (drive >= kDriveCount || !roots_[drive]) return nullptr;
  return &*roots_[drive];
}

bool DosDrives::MountedByName(uint8_t drive) const {
  return Root(drive) != nullptr && named_[drive];
}

// --- DosFileSystem ---

DosFileSystem::DosFileSystem(DosDrives drives)
    : DosFileSystem(std::move(drives), [] {
        std::error_code error;
        fs::path here = fs::current_path(error);
        return error ? fs::path() : here;
      }()) {}

DosFileSystem::DosFileSystem(DosDrives drives, const fs::path& working_directory)
    : drives_(std::move(drives)) {
  std::error_code error;
  fs::path here = fs::weakly_canonical(working_directory, error);
  if (error) here = working_directory.lexically_normal();

  std::optional<uint8_t> best;
  std::size_t best_length = 0;
  for (uint8_t drive = 0; drive < kDriveCount; ++drive) {
    const fs::path* root = drives_.Root(drive);
    if (root == nullptr) continue;
    const auto [root_end, here_end] =
        std::mismatch(root->begin(), root->end(), here.begin(), here.end());
    // A root ends with an empty element when it has a trailing slash ("/").
    const bool inside =
        root_end == root->end() || (std::next(root_end) == root->end() && root_end->empty());
    if (!inside) continue;
    const auto length = static_cast<std::size_t>(std::distance(root->begin(), root->end()));
    if (!best || length > best_length) {
      best = drive;
      best_length = length;
    }
  }
  if (best) {
    current_drive_ = *best;
    std::vector<std::string> parts;
    for (const fs::path& part : here.lexically_relative(*drives_.Root(*best))) {
      if (part == "." || part.empty()) continue;
      parts.push_back(part.native());
    }
    current_directories_[*best] = std::move(parts);
    return;
  }
  current_drive_ = 2;
  if (drives_.Root(2) == nullptr) {
    for (uint8_t drive = 0; drive < kDriveCount; ++drive) {
      if (drives_.Root(drive) != nullptr) {
        current_drive_ = drive;
        break;
      }
    }
  }
}

void DosFileSystem::SelectDrive(uint8_t drive) {
  if (drives_.Root(drive) != nullptr) current_drive_ = drive;
}

DosResult<Bytes> DosFileSystem::CurrentDirectory(uint8_t drive) const {
  const fs::path* root = drives_.Root(drive);
  if (root == nullptr) return {{}, dos_error::kInvalidDrive};
  Bytes text;
  fs::path host = *root;
  for (const std::string& part : current_directories_[drive]) {
    const auto listed = ListDosNames(host);
    if (!listed.ok()) return {{}, listed.error};
    const auto& names = listed.value.host_names;
    const auto found = std::find(names.begin(), names.end(), part);
    // Gone since it was entered: DOS would report the path it remembers; the alias is gone too.
    if (found == names.end()) return {{}, dos_error::kPathNotFound};
    if (!text.empty()) text += '\\';
    const Bytes& dos_name = listed.value.dos_names[static_cast<std::size_t>(found - names.begin())];
    RememberName(host, dos_name, part);
    text += dos_name;
    host /= part;
  }
  return {text, dos_error::kNone};
}

uint16_t DosFileSystem::ChangeDirectory(const Bytes& path) {
  if (path.empty()) return dos_error::kPathNotFound;
  const auto resolved = Resolve(path, LastPart::kMustExist);
  if (!resolved.ok()) {
    return resolved.error == dos_error::kFileNotFound ? dos_error::kPathNotFound : resolved.error;
  }
  if (!IsHostDirectory(resolved.value.host)) return dos_error::kPathNotFound;
  current_directories_[resolved.value.drive] = resolved.value.host_parts;
  return dos_error::kNone;
}

DosResult<fs::path> DosFileSystem::CurrentHostDirectory() const {
  const fs::path* root = drives_.Root(current_drive_);
  if (root == nullptr) return {{}, dos_error::kInvalidDrive};
  fs::path host = *root;
  for (const std::string& part : current_directories_[current_drive_]) host /= part;
  return {host, dos_error::kNone};
}

DosResult<ResolvedDosPath> DosFileSystem::Resolve(const Bytes& path, LastPart last) const {
  // A NUL would cut the host path short and name something else.
  if (path.find('\0') != Bytes::npos) return {{}, dos_error::kPathNotFound};
  const DosPathParts split = SplitDosPath(path);
  ResolvedDosPath resolved;
  resolved.drive = current_drive_;
  if (split.drive) {
    const auto drive = DriveOfLetter(*split.drive);
    if (!drive) return {{}, dos_error::kInvalidDrive};
    resolved.drive = *drive;
  }
  const fs::path* root = drives_.Root(resolved.drive);
  if (root == nullptr) return {{}, dos_error::kInvalidDrive};
  if (!IsHostDirectory(*root)) return {{}, dos_error::kDriveNotReady};
  if (!split.from_root) resolved.host_parts = current_directories_[resolved.drive];

  // The host path of the parts so far, rebuilt after every ".." from the remaining parts.
  auto host_of = [&](const std::vector<std::string>& parts) {
    fs::path host = *root;
    for (const std::string& part : parts) host /= part;
    return host;
  };
  fs::path host = host_of(resolved.host_parts);
  bool last_looked_up = false;
  for (std::size_t i = 0; i < split.parts.size(); ++i) {
    const std::string_view word = split.parts[i];
    const bool is_last = i + 1 == split.parts.size();
    last_looked_up = false;
    if (word == ".") continue;
    if (word == "..") {
      if (!resolved.host_parts.empty()) resolved.host_parts.pop_back();
      host = host_of(resolved.host_parts);
      continue;
    }
    last_looked_up = true;
    const Bytes part(word);
    LookupResult found;
    if (auto remembered = RememberedName(host, part)) {
      found.host_name = std::move(remembered);
    } else {
      found = LookUpPart(host, part);
    }
    if (found.host_name && *found.host_name != HostName(part)) {
      NoteRecentName(host, part, *found.host_name);
    }
    if (found.error != dos_error::kNone) return {{}, found.error};
    if (!found.host_name) {
      if (!is_last) return {{}, dos_error::kPathNotFound};
      if (last == LastPart::kMustExist) return {{}, dos_error::kFileNotFound};
      resolved.host_parts.push_back(HostName(part));
      resolved.host = host / resolved.host_parts.back();
      resolved.missing_name = part;
      return {std::move(resolved), dos_error::kNone};
    }
    host /= *found.host_name;
    resolved.host_parts.push_back(*found.host_name);
    if (!is_last && !IsHostDirectory(host)) return {{}, dos_error::kPathNotFound};
  }
  // A path that ends at a directory reached by text (the current one, ".", "..") must still be
  // there.
  if (!last_looked_up && !IsHostDirectory(host)) return {{}, dos_error::kPathNotFound};
  resolved.host = std::move(host);
  resolved.exists = true;
  return {std::move(resolved), dos_error::kNone};
}

namespace {

// The DOS path of host parts below a drive's root, each part by its directory's DOS name.
DosResult<Bytes> DosPartsText(
    const fs::path& root, uint8_t drive, const std::vector<std::string>& host_parts,
    const std::function<void(const fs::path&, const Bytes&, const std::string&)>& remember) {
  Bytes text(1, static_cast<char>('A' + drive));
  text += ":\\";
  fs::path host = root;
  for (std::size_t i = 0; i < host_parts.size(); ++i) {
    const auto listed = ListDosNames(host);
    if (!listed.ok()) return {{}, listed.error};
    const auto& names = listed.value.host_names;
    const auto found = std::find(names.begin(), names.end(), host_parts[i]);
    // Not listed (a symbolic link): it has no DOS name.
    if (found == names.end()) return {{}, dos_error::kFileNotFound};
    const Bytes& dos_name = listed.value.dos_names[static_cast<std::size_t>(found - names.begin())];
    remember(host, dos_name, host_parts[i]);
    if (i > 0) text += '\\';
    text += dos_name;
    host /= host_parts[i];
  }
  return {text, dos_error::kNone};
}

}  // namespace

DosResult<Bytes> DosFileSystem::TrueName(const Bytes& path) const {
  const auto resolved = Resolve(path, LastPart::kMustExist);
  if (!resolved.ok()) return {{}, resolved.error};
  return DosPartsText(
      *drives_.Root(resolved.value.drive), resolved.value.drive, resolved.value.host_parts,
      [this](const fs::path& directory, const Bytes& dos_name, const std::string& host_name) {
        RememberName(directory, dos_name, host_name);
        if (dos_name != host_name) NoteRecentName(directory, dos_name, host_name);
      });
}

std::optional<Bytes> DosFileSystem::DosPathOfHost(const fs::path& host) const {
  std::error_code error;
  const fs::path absolute = fs::absolute(host, error);
  if (error || !fs::exists(absolute, error)) return std::nullopt;
  const fs::path normal = absolute.lexically_normal();
  std::optional<uint8_t> best;
  std::size_t best_length = 0;
  for (uint8_t drive = 0; drive < kDriveCount; ++drive) {
    const fs::path* root = drives_.Root(drive);
    if (root == nullptr) continue;
    const auto [root_end, here_end] =
        std::mismatch(root->begin(), root->end(), normal.begin(), normal.end());
    const bool inside =
        root_end == root->end() || (std::next(root_end) == root->end() && root_end->empty());
    const auto length = static_cast<std::size_t>(std::distance(root->begin(), root->end()));
    if (inside && (!best || length > best_length)) {
      best = drive;
      best_length = length;
    }
  }
  if (!best) return std::nullopt;
  std::vector<std::string> parts;
  for (const fs::path& part : normal.lexically_relative(*drives_.Root(*best))) {
    if (part == "." || part.empty()) continue;
    if (part == "..") return std::nullopt;
    parts.push_back(part.native());
  }
  const auto text = DosPartsText(
      *drives_.Root(*best), *best, parts,
      [this](const fs::path& directory, const Bytes& dos_name, const std::string& host_name) {
        RememberName(directory, dos_name, host_name);
      });
  if (!text.ok()) return std::nullopt;
  return text.value;
}

uint16_t DosFileSystem::FindFirst(const Bytes& pattern, uint8_t attribute_mask,
                                  SearchRecord& record) const {
  record.cursor.reset();
  std::size_t start = 0;
  if (pattern.size() >= 2 && pattern[1] == ':') start = 2;
  const auto last_separator = pattern.find_last_of("\\/");
  const std::size_t name_start =
      (last_separator == Bytes::npos || last_separator < start) ? start : last_separator + 1;
  const std::string_view name_pattern = std::string_view(pattern).substr(name_start);
  Bytes directory = pattern.substr(0, name_start);
  // "C:\" and "\" name the root; a trailing separator elsewhere is dropped so the last part of
  // the directory resolves like any other.
  if (directory.size() > start + 1 && IsDosSeparator(directory.back())) directory.pop_back();
  if (directory.size() == start) directory += '.';

  const auto resolved = Resolve(directory, LastPart::kMustExist);
  if (!resolved.ok()) {
    return resolved.error == dos_error::kFileNotFound ? dos_error::kPathNotFound : resolved.error;
  }
  if (!IsHostDirectory(resolved.value.host)) return dos_error::kPathNotFound;
  auto listed = ListDosDirectory(resolved.value.host);
  if (!listed.ok()) return listed.error;

  auto search = std::make_shared<HostSearch>();
  struct stat root_info {};
  if (::stat(drives_.Root(resolved.value.drive)->c_str(), &root_info) == 0) {
    search->root_device = static_cast<uint64_t>(root_info.st_dev);
  }
  const auto wanted = [&](const DosDirectoryEntry& entry) {
    return SearchAdmits(attribute_mask, entry.attributes) &&
           MatchesDosPattern(name_pattern, entry.name);
  };
  if (!resolved.value.host_parts.empty()) {
    for (const char* dots : {".", ".."}) {
      DosDirectoryEntry entry{dots, dots, attribute::kDirectory, 0};
      if (wanted(entry)) search->entries.push_back(std::move(entry));
    }
  }
  for (auto& entry : listed.value) {
    if (!wanted(entry)) continue;
    RememberName(resolved.value.host, entry.name, entry.host_name);
    search->entries.push_back(std::move(entry));
  }
  if (search->entries.empty()) return dos_error::kNoMoreFiles;
  FillRecord(*search, search->entries.front(), record);
  search->next = 1;
  record.cursor = std::move(search);
  return dos_error::kNone;
}

uint16_t DosFileSystem::FindNext(SearchRecord& record) {
  auto* search = dynamic_cast<HostSearch*>(record.cursor.get());
  if (search == nullptr || search->next >= search->entries.size()) return dos_error::kNoMoreFiles;
  FillRecord(*search, search->entries[search->next++], record);
  return dos_error::kNone;
}

void DosFileSystem::RememberName(const fs::path& directory, const Bytes& dos_name,
                                 const std::string& host_name) const {
  if (dos_name == host_name) return;  // found by its host name at once
  given_names_[directory.native()][dos_name] = host_name;
}

std::optional<std::string> DosFileSystem::RememberedName(const fs::path& directory,
                                                         const Bytes& part) const {
  const auto in_directory = given_names_.find(directory.native());
  if (in_directory == given_names_.end()) return std::nullopt;
  const auto found = in_directory->second.find(DosUpper(part));
  if (found == in_directory->second.end()) return std::nullopt;
  // An exact host name comes first; and a remembered entry that is gone names nothing.
  struct stat info {};
  if (::lstat((directory / HostName(part)).c_str(), &info) == 0) return HostName(part);
  if (::lstat((directory / found->second).c_str(), &info) != 0) return std::nullopt;
  return found->second;
}

void DosFileSystem::NoteRecentName(const fs::path& directory, const Bytes& part,
                                   const std::string& host_name) const {
  constexpr std::size_t kRecentNames = 8;  // what one command can name, and some
  GivenName given{directory.native(), DosUpper(part), host_name};
  std::erase_if(recent_names_, [&](const GivenName& old) {
    return old.directory == given.directory && old.dos_name == given.dos_name;
  });
  if (recent_names_.size() == kRecentNames) recent_names_.erase(recent_names_.begin());
  recent_names_.push_back(std::move(given));
}

namespace {

// Host names may hold any byte but NUL and '/': hexadecimal keeps them whole in one variable.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    text += kDigits[static_cast<uint8_t>(c) >> 4];
    text += kDigits[static_cast<uint8_t>(c) & 0xF];
  }
  return text;
}

std::optional<std::string> FromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

}  // namespace

std::string DosFileSystem::GivenNamesText() const {
  std::string text;
  for (const GivenName& given : recent_names_) {
    if (!text.empty()) text += ';';
    text += Hex(given.directory) + ':' + Hex(given.dos_name) + ':' + Hex(given.host_name);
  }
  return text;
}

void DosFileSystem::TakeGivenNames(std::string_view text) {
  while (!text.empty()) {
    const std::string_view entry = text.substr(0, text.find(';'));
    text.remove_prefix(std::min(text.size(), entry.size() + 1));
    const auto first = entry.find(':');
    const auto second = entry.find(':', first == std::string_view::npos ? first : first + 1);
    if (second == std::string_view::npos) continue;
    const auto directory = FromHex(entry.substr(0, first));
    const auto dos_name = FromHex(entry.substr(first + 1, second - first - 1));
    const auto host_name = FromHex(entry.substr(second + 1));
    if (!directory || !dos_name || !host_name || host_name->empty() ||
        host_name->find('/') != std::string::npos || *host_name == "." || *host_name == "..") {
      continue;
    }
    given_names_[*directory][DosUpper(*dos_name)] = *host_name;
  }
}

DosResult<fs::path> ResolveToolPath(std::string_view dos_path) {
  const auto path = Utf8ToCp437(dos_path);
  if (!path) return {{}, dos_error::kFileNotFound};
  DosFileSystem drives(DosDrives::FromEnvironment());
  if (const char* given = std::getenv(std::string(kGivenNamesVariable).c_str())) {
    drives.TakeGivenNames(given);
  }
  auto resolved = drives.Resolve(*path, LastPart::kMayBeMissing);
  if (!resolved.ok()) return {{}, resolved.error};
  return {std::move(resolved.value.host), dos_error::kNone};
}

}  // namespace dkl
