#include "platform/dos_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>

#include "platform/cp437.h"

namespace dkl {

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kInvalidFunction = 1;
constexpr uint32_t kLargestSize = 0xFFFFFFFF;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Splits a name for matching: "." and ".." have no extension, anything else splits at its last
// dot.
std::pair<std::string_view, std::string_view> SplitExtension(std::string_view name) {
  if (name == "." || name == "..") return {name, {}};
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

bool SameLetter(char a, char b) {
  return Cp437Upper(static_cast<uint8_t>(a)) == Cp437Upper(static_cast<uint8_t>(b));
}

// One half of a name against one half of a pattern, as DOS matches the blank-padded 8.3 form:
// '*' takes the rest of the half (whatever follows it is ignored), '?' takes any one character or
// none past the end, anything else must equal the name's character.
bool MatchesHalf(std::string_view pattern, std::string_view name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '*') return true;
    if (pattern[i] == '?') continue;
    if (i >= name.size() || !SameLetter(pattern[i], name[i])) return false;
  }
  return name.size() <= pattern.size();
}

std::string HostName(std::string_view cp437) {
  return Cp437ToUtf8(cp437);
}

// A quick refusal before converting a host name: the ASCII head of both must agree case-blind
// (an ASCII byte is itself in UTF-8 and code page 437), and each code page 437 byte takes one to
// three bytes of UTF-8.
bool MayBeTheSameName(std::string_view host_name, std::string_view part) {
  if (host_name.size() < part.size() || host_name.size() > 3 * part.size()) return false;
  for (std::size_t i = 0; i < part.size(); ++i) {
    const auto host = static_cast<uint8_t>(host_name[i]);
    const auto wanted = static_cast<uint8_t>(part[i]);
    if (host >= 0x80 || wanted >= 0x80) return true;
    if (Cp437Upper(host) != Cp437Upper(wanted)) return false;
  }
  return host_name.size() == part.size();
}

struct FoundEntry {
  Bytes name;  // code page 437
  std::string host_name;
};

struct LookupResult {
  std::optional<FoundEntry> entry;
  uint16_t error = dos_error::kNone;  // a failure other than "not there"
};

bool IsNotThere(int error) {
  return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG;
}

// Finds one part in a host directory: the exact name first, else the single listable entry that
// matches case-blind, the first in byte order when several do.
LookupResult LookUpPart(const fs::path& directory, const Bytes& part) {
  if (part.find_first_of("*?") != Bytes::npos) return {};
  const std::string exact = HostName(part);
  struct stat info {};
  if (::lstat((directory / exact).c_str(), &info) == 0) return {FoundEntry{part, exact}, 0};
  if (!IsNotThere(errno)) return {std::nullopt, DosErrorFromErrno(errno)};

  std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(directory.c_str()), ::closedir);
  if (!stream) {
    if (IsNotThere(errno)) return {};
    return {std::nullopt, DosErrorFromErrno(errno)};
  }
  std::optional<FoundEntry> best;
  while (const dirent* entry = ::readdir(stream.get())) {
    const std::string_view host_name = entry->d_name;
    if (host_name == "." || host_name == "..") continue;
    if (!MayBeTheSameName(host_name, part)) continue;
    const auto name = Utf8ToCp437(host_name);
    if (!name || !IsListableName(*name) || !DosNamesEqual(*name, part)) continue;
    if (!best || host_name < best->host_name) best = FoundEntry{*name, std::string(host_name)};
  }
  return {best, 0};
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
  const auto upper = static_cast<uint8_t>(Cp437Upper(static_cast<uint8_t>(letter)));
  if (upper < 'A' || upper > 'Z') return std::nullopt;
  return static_cast<uint8_t>(upper - 'A');
}

}  // namespace

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  const auto [pattern_name, pattern_extension] = SplitExtension(pattern);
  const auto [name_name, name_extension] = SplitExtension(name);
  return MatchesHalf(pattern_name, name_name) && MatchesHalf(pattern_extension, name_extension);
}

bool IsListableName(std::string_view name) {
  if (name.empty()) return false;
  constexpr std::string_view kUnsafe = " <>|\"+=;,[]*?\\/:";
  return std::none_of(name.begin(), name.end(), [&](char c) {
    const auto byte = static_cast<uint8_t>(c);
    return byte < 0x20 || byte == 0x7F || kUnsafe.find(c) != std::string_view::npos;
  });
}

bool DosNamesEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameLetter);
}

bool DosNameLess(std::string_view a, std::string_view b) {
  const auto folded_less = [](char x, char y) {
    return Cp437Upper(static_cast<uint8_t>(x)) < Cp437Upper(static_cast<uint8_t>(y));
  };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), folded_less)) {
    return true;
  }
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), folded_less)) {
    return false;
  }
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<uint8_t>(x) < static_cast<uint8_t>(y);
  });
}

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

DosResult<std::vector<DosDirectoryEntry>> ListDosDirectory(const fs::path& directory) {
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
  std::vector<DosDirectoryEntry> entries;
  while (const dirent* entry = ::readdir(stream.get())) {
    const std::string_view host_name = entry->d_name;
    if (host_name == "." || host_name == "..") continue;
    auto name = Utf8ToCp437(host_name);
    if (!name || !IsListableName(*name)) continue;
    struct stat info {};
    if (::fstatat(directory_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    DosDirectoryEntry listed;
    listed.device = static_cast<uint64_t>(info.st_dev);
    if (S_ISDIR(info.st_mode)) {
      listed.attributes = attribute::kDirectory;
    } else if (S_ISREG(info.st_mode)) {
      listed.attributes = attribute::kArchive;
      listed.size = static_cast<uint32_t>(
          std::min<uint64_t>(static_cast<uint64_t>(info.st_size), kLargestSize));
    } else {
      continue;  // links, devices, pipes and sockets have no DOS counterpart
    }
    if (::faccessat(directory_fd, entry->d_name, W_OK, 0) != 0) {
      listed.attributes |= attribute::kReadOnly;
    }
    if (host_name.front() == '.') listed.attributes |= attribute::kHidden;
    if (const auto bits = ReadDosAttributeXattr(directory / host_name)) {
      listed.attributes = static_cast<uint8_t>((listed.attributes & ~attribute::kArchive) | *bits);
    }
    listed.name = std::move(*name);
    entries.push_back(std::move(listed));
  }
  // Sorted on keys folded once, not at every comparison: directories can be large.
  std::vector<std::pair<Bytes, std::size_t>> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Bytes folded = entries[i].name;
    for (char& c : folded) c = static_cast<char>(Cp437Upper(static_cast<uint8_t>(c)));
    keys.emplace_back(std::move(folded), i);
  }
  const auto unsigned_less = [](std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<uint8_t>(x) < static_cast<uint8_t>(y);
    });
  };
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return unsigned_less(a.first, b.first);
    return unsigned_less(entries[a.second].name, entries[b.second].name);
  });
  std::vector<DosDirectoryEntry> sorted;
  sorted.reserve(entries.size());
  for (const auto& key : keys) sorted.push_back(std::move(entries[key.second]));
  entries = std::move(sorted);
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
    std::vector<Bytes> parts;
    bool expressible = true;
    for (const fs::path& part : here.lexically_relative(*drives_.Root(*best))) {
      if (part == "." || part.empty()) continue;
      const auto name = Utf8ToCp437(part.native());
      if (!name) {
        expressible = false;
        break;
      }
      parts.push_back(*name);
    }
    if (expressible) current_directories_[*best] = std::move(parts);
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
  if (drives_.Root(drive) == nullptr) return {{}, dos_error::kInvalidDrive};
  Bytes text;
  for (const Bytes& part : current_directories_[drive]) {
    if (!text.empty()) text += '\\';
    text += part;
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
  current_directories_[resolved.value.drive] = resolved.value.parts;
  return dos_error::kNone;
}

DosResult<fs::path> DosFileSystem::CurrentHostDirectory() const {
  const fs::path* root = drives_.Root(current_drive_);
  if (root == nullptr) return {{}, dos_error::kInvalidDrive};
  fs::path host = *root;
  for (const Bytes& part : current_directories_[current_drive_]) host /= HostName(part);
  return {host, dos_error::kNone};
}

DosResult<ResolvedDosPath> DosFileSystem::Resolve(const Bytes& path, LastPart last) const {
  ResolvedDosPath resolved;
  resolved.drive = current_drive_;
  std::string_view rest = path;
  if (rest.size() >= 2 && rest[1] == ':') {
    const auto drive = DriveOfLetter(rest[0]);
    if (!drive) return {{}, dos_error::kInvalidDrive};
    resolved.drive = *drive;
    rest.remove_prefix(2);
  }
  const fs::path* root = drives_.Root(resolved.drive);
  if (root == nullptr) return {{}, dos_error::kInvalidDrive};
  if (!IsHostDirectory(*root)) return {{}, dos_error::kDriveNotReady};
  // A NUL would cut the host path short and name something else.
  if (rest.find('\0') != std::string_view::npos) return {{}, dos_error::kPathNotFound};

  if (rest.empty() || !IsSeparator(rest.front())) {
    resolved.parts = current_directories_[resolved.drive];
  }
  std::vector<std::string_view> words;
  while (!rest.empty()) {
    const auto end = std::find_if(rest.begin(), rest.end(), IsSeparator);
    const auto length = static_cast<std::size_t>(end - rest.begin());
    if (length > 0) words.push_back(rest.substr(0, length));
    rest.remove_prefix(std::min(rest.size(), length + 1));
  }

  // The host path of the parts so far, rebuilt after every ".." from the remaining parts.
  auto host_of = [&](const std::vector<Bytes>& parts) {
    fs::path host = *root;
    for (const Bytes& part : parts) host /= HostName(part);
    return host;
  };
  fs::path host = host_of(resolved.parts);
  bool last_looked_up = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    const bool is_last = i + 1 == words.size();
    last_looked_up = false;
    if (word == ".") continue;
    if (word == "..") {
      if (!resolved.parts.empty()) resolved.parts.pop_back();
      host = host_of(resolved.parts);
      continue;
    }
    last_looked_up = true;
    const Bytes part(word);
    const LookupResult found = LookUpPart(host, part);
    if (found.error != dos_error::kNone) return {{}, found.error};
    if (!found.entry) {
      if (!is_last) return {{}, dos_error::kPathNotFound};
      if (last == LastPart::kMustExist) return {{}, dos_error::kFileNotFound};
      resolved.parts.push_back(part);
      resolved.host = host / HostName(part);
      return {std::move(resolved), dos_error::kNone};
    }
    host /= found.entry->host_name;
    resolved.parts.push_back(found.entry->name);
    if (!is_last && !IsHostDirectory(host)) return {{}, dos_error::kPathNotFound};
  }
  // A path that ends at a directory reached by text (the current one, ".", "..") must still be
  // there.
  if (!last_looked_up && !IsHostDirectory(host)) return {{}, dos_error::kPathNotFound};
  resolved.host = std::move(host);
  resolved.exists = true;
  return {std::move(resolved), dos_error::kNone};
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
  if (directory.size() > start + 1 && IsSeparator(directory.back())) directory.pop_back();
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
    // Hidden, system and directory entries only when the mask names them.
    constexpr uint8_t kSpecial = attribute::kHidden | attribute::kSystem | attribute::kDirectory;
    return (entry.attributes & kSpecial & ~attribute_mask) == 0 &&
           MatchesDosPattern(name_pattern, entry.name);
  };
  if (!resolved.value.parts.empty()) {
    for (const char* dots : {".", ".."}) {
      DosDirectoryEntry entry{dots, attribute::kDirectory, 0};
      if (wanted(entry)) search->entries.push_back(std::move(entry));
    }
  }
  for (auto& entry : listed.value) {
    if (wanted(entry)) search->entries.push_back(std::move(entry));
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

DosResult<fs::path> ResolveToolPath(std::string_view dos_path) {
  const auto path = Utf8ToCp437(dos_path);
  if (!path) return {{}, dos_error::kFileNotFound};
  const DosFileSystem drives(DosDrives::FromEnvironment());
  auto resolved = drives.Resolve(*path, LastPart::kMayBeMissing);
  if (!resolved.ok()) return {{}, resolved.error};
  return {std::move(resolved.value.host), dos_error::kNone};
}

}  // namespace dkl
