#include "platform/dos_resolution.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/dos_names.h"

namespace dkl {

namespace {

std::vector<std::string> WithPart(std::span<const std::string> folder, const std::string& part) {
  std::vector<std::string> path(folder.begin(), folder.end());
  path.push_back(part);
  return path;
}

// The host names of a path's parts as written, when there are at least two to look up and each
// names the entry of its own host name: nothing else a part could name comes before that, so
// when the whole path is there in those names (one look at its last part, through folders only)
// it resolves to them without a look at each part. Nothing when the path needs the long way.
std::optional<std::vector<std::string>> ExactParts(const DirectorySeam& seam, uint8_t drive,
                                                   std::vector<std::string> base,
                                                   std::span<const std::string_view> words) {
  if (words.size() < 2) return std::nullopt;
  for (const std::string_view word : words) {
    if (word == "." || word == ".." || word.find_first_of("*?") != std::string_view::npos) {
      return std::nullopt;
    }
    base.push_back(Cp437ToUtf8(Bytes(word)));
  }
  const auto kind = seam.KindOf(drive, base);
  if (!kind.ok() || kind.value == EntryKind::kNone) return std::nullopt;
  return base;
}

// The DOS name of a host name that is spelled as one (an 8.3 name in capitals): its folder gives
// it that name whatever else it holds (AssignDosNames), so it is known without listing.
std::optional<Bytes> OwnDosName(const std::string& host_name) {
  const auto name = Utf8ToCp437(host_name);
  if (!name || !IsShortName(*name)) return std::nullopt;
  Bytes upper = DosUpper(*name);
  if (Cp437ToUtf8(upper) != host_name) return std::nullopt;
  return upper;
}

// The DOS names of host parts that are all spelled as DOS names, when the path is there through
// listed folders to a listed entry: one look at it instead of a listing of each folder.
std::optional<std::vector<Bytes>> OwnDosNamesOfParts(const DirectorySeam& seam, uint8_t drive,
                                                     std::span<const std::string> host_parts) {
  if (host_parts.empty()) return std::nullopt;
  std::vector<Bytes> dos_names;
  dos_names.reserve(host_parts.size());
  for (const std::string& part : host_parts) {
    auto name = OwnDosName(part);
    if (!name) return std::nullopt;
    dos_names.push_back(std::move(*name));
  }
  const auto kind = seam.KindOfWithoutLinks(drive, host_parts);
  if (!kind.ok() || (kind.value != EntryKind::kFile && kind.value != EntryKind::kDirectory)) {
    return std::nullopt;
  }
  return dos_names;
}

}  // namespace

PartFound FindPart(const DirectorySeam& seam, uint8_t drive, std::span<const std::string> folder,
                   const std::string& exact, const Bytes& part) {
  if (part.find_first_of("*?") != Bytes::npos) return {};
  const auto kind = seam.KindOf(drive, WithPart(folder, exact));
  if (!kind.ok()) return {std::nullopt, kind.error};
  if (kind.value != EntryKind::kNone) return {exact, dos_error::kNone, kind.value};
  const auto listed = seam.ListNames(drive, folder);
  if (!listed.ok()) {
    return {std::nullopt,
            listed.error == dos_error::kPathNotFound ? dos_error::kNone : listed.error};
  }
  const FolderNames& names = listed.value;
  if (const auto found = FindNamePart(names.listed, names.dos_names, part)) {
    return {names.listed[*found], dos_error::kNone};
  }
  const auto unlisted =
      std::find_if(names.unlisted.begin(), names.unlisted.end(),
                   [&](const std::string& name) { return DosNamesEqual(name, exact); });
  if (unlisted == names.unlisted.end()) return {};
  return {*unlisted, dos_error::kNone};
}

std::optional<uint8_t> DriveOfLetter(char letter) {
  const char upper = DosUpper(letter);
  if (upper < 'A' || upper > 'Z') return std::nullopt;
  return static_cast<uint8_t>(upper - 'A');
}

DosResult<ResolvedPath> ResolveDosPath(const DirectorySeam& seam, std::string_view path,
                                       uint8_t current_drive, const CurrentDirectoryOf& current,
                                       LastPart last, const KnownNames* known) {
  // A NUL would cut a host path short and name something else.
  if (path.find('\0') != std::string_view::npos) return {{}, dos_error::kPathNotFound};
  const DosPathParts split = SplitDosPath(path);
  ResolvedPath resolved;
  resolved.drive = current_drive;
  if (split.drive) {
    const auto drive = DriveOfLetter(*split.drive);
    if (!drive) return {{}, dos_error::kInvalidDrive};
    resolved.drive = *drive;
  }
  if (const uint16_t state = seam.DriveState(resolved.drive); state != dos_error::kNone) {
    return {{}, state};
  }
  if (!split.from_root) resolved.host_parts = current(resolved.drive);
  if (auto exact = ExactParts(seam, resolved.drive, resolved.host_parts, split.parts)) {
    resolved.host_parts = std::move(*exact);
    resolved.exists = true;
    return {std::move(resolved), dos_error::kNone};
  }
  std::vector<std::string>& parts = resolved.host_parts;

  bool last_looked_up = false;
  for (std::size_t i = 0; i < split.parts.size(); ++i) {
    const std::string_view word = split.parts[i];
    const bool is_last = i + 1 == split.parts.size();
    last_looked_up = false;
    if (word == ".") continue;
    if (word == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    last_looked_up = true;
    const Bytes part(word);
    PartFound found;
    if (auto remembered =
            known != nullptr ? known->Known(resolved.drive, parts, part) : std::nullopt) {
      found.host_name = std::move(remembered);
    } else {
      found = FindPart(seam, resolved.drive, parts, Cp437ToUtf8(part), part);
    }
    if (known != nullptr && found.host_name && *found.host_name != Cp437ToUtf8(part)) {
      known->NoteResolved(resolved.drive, parts, part, *found.host_name);
    }
    if (found.error != dos_error::kNone) return {{}, found.error};
    if (!found.host_name) {
      if (!is_last) return {{}, dos_error::kPathNotFound};
      if (last == LastPart::kMustExist) return {{}, dos_error::kFileNotFound};
      parts.push_back(Cp437ToUtf8(part));
      resolved.missing_name = part;
      return {std::move(resolved), dos_error::kNone};
    }
    parts.push_back(*found.host_name);
    // A folder by its own name is known to be one already.
    if (!is_last && found.kind != EntryKind::kDirectory &&
        !seam.IsDirectory(resolved.drive, parts)) {
      return {{}, dos_error::kPathNotFound};
    }
  }
  // A path that ends at a folder reached by text (the current one, ".", "..") must still be
  // there.
  if (!last_looked_up && !seam.IsDirectory(resolved.drive, parts)) {
    return {{}, dos_error::kPathNotFound};
  }
  resolved.exists = true;
  return {std::move(resolved), dos_error::kNone};
}

DosResult<std::vector<Bytes>> DosNamesOfParts(
    const DirectorySeam& seam, uint8_t drive, std::span<const std::string> host_parts,
    const std::function<void(std::span<const std::string>, const Bytes&, const std::string&)>&
        named) {
  if (auto own = OwnDosNamesOfParts(seam, drive, host_parts)) {
    if (named) {
      for (std::size_t i = 0; i < host_parts.size(); ++i) {
        named(host_parts.first(i), (*own)[i], host_parts[i]);
      }
    }
    return {std::move(*own), dos_error::kNone};
  }
  std::vector<Bytes> dos_names;
  for (std::size_t i = 0; i < host_parts.size(); ++i) {
    const std::span<const std::string> folder = host_parts.first(i);
    const auto listed = seam.ListNames(drive, folder);
    if (!listed.ok()) return {{}, listed.error};
    const auto& names = listed.value.listed;
    const auto found = std::find(names.begin(), names.end(), host_parts[i]);
    if (found == names.end()) return {{}, dos_error::kFileNotFound};
    const Bytes& dos_name = listed.value.dos_names[static_cast<std::size_t>(found - names.begin())];
    if (named) named(folder, dos_name, host_parts[i]);
    dos_names.push_back(dos_name);
  }
  return {std::move(dos_names), dos_error::kNone};
}

SearchPattern SplitSearchPattern(std::string_view pattern) {
  const std::size_t start = pattern.size() >= 2 && pattern[1] == ':' ? 2 : 0;
  const auto last_separator = pattern.find_last_of("\\/");
  // For "D:\GAMES\*.ZIP" start is 2 and the last separator is at 8, so the name begins at 9 and
  // the folder is "D:\GAMES\" until its end is trimmed below. For "D:\*.*" the folder "D:\" has 3
  // characters, not more than start + 1, and keeps its separator.
  const std::size_t name_start =
      (last_separator == std::string_view::npos || last_separator < start) ? start
                                                                           : last_separator + 1;
  SearchPattern split{Bytes(pattern.substr(0, name_start)), Bytes(pattern.substr(name_start))};
  // "C:\" and "\" name the root; a trailing separator elsewhere is dropped so the last part of
  // the folder resolves like any other.
  if (split.folder.size() > start + 1 && IsDosSeparator(split.folder.back())) {
    split.folder.pop_back();
  }
  if (split.folder.size() == start) split.folder += '.';
  return split;
}

namespace {

Bytes JoinedParts(std::span<const Bytes> dos_names) {
  Bytes text;
  for (const Bytes& name : dos_names) {
    if (!text.empty()) text += '\\';
    text += name;
  }
  return text;
}

}  // namespace

DosResult<Bytes> CurrentDirectoryText(
    const DirectorySeam& seam, uint8_t drive, std::span<const std::string> host_parts,
    const std::function<void(std::span<const std::string>, const Bytes&, const std::string&)>&
        named) {
  const auto names = DosNamesOfParts(seam, drive, host_parts, named);
  // Gone since it was entered: DOS would report the path it remembers; the alias is gone too.
  if (!names.ok()) {
    return {{}, names.error == dos_error::kFileNotFound ? dos_error::kPathNotFound : names.error};
  }
  return {JoinedParts(names.value), dos_error::kNone};
}

Bytes DosPathText(uint8_t drive, std::span<const Bytes> dos_names) {
  // Drive 3 without names gives "D:\", so the root keeps its separator; the drive must be below
  // kDriveCount to give a letter.
  Bytes text(1, static_cast<char>('A' + drive));
  text += ":\\";
  return text + JoinedParts(dos_names);
}

}  // namespace dkl
