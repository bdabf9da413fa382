// DOS path resolution, the one rule both machines and the tools follow, over a DirectorySeam: an
// optional drive letter, '\' and '/' both separating parts, relative to the drive's own current
// directory, "." and ".." walked by text and never above the root, and each part naming the
// entry of that exact host name, else by FindNamePart among the listed entries, else an unlisted
// entry of that host name case-blind. The DOS names of a resolved path come back the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directory_seam.h"
#include "platform/dos_types.h"

namespace dkl {

inline constexpr uint8_t kDriveCount = 26;  // A: to Z:

enum class LastPart : uint8_t { kMustExist, kMayBeMissing };

struct ResolvedPath {
  uint8_t drive = 0;
  std::vector<std::string> host_parts;  // from the drive's root, the host names
  bool exists = false;                  // false only for a missing last part under kMayBeMissing
  Bytes missing_name;  // that part as written, the name a create gives the new entry
};

// Names a file system knows without listing a folder again: those it gave the program, kept so
// that a name keeps naming its entry whatever is added beside it. Optional.
class KnownNames {
 public:
  virtual ~KnownNames() = default;
  // The host name a part names in the folder, when it is known and still there; an entry of the
  // part's own host name comes first.
  virtual std::optional<std::string> Known(uint8_t drive, std::span<const std::string> folder,
                                           const Bytes& part) const = 0;
  // Told of every part that named an entry of another host name.
  virtual void NoteResolved(uint8_t drive, std::span<const std::string> folder, const Bytes& part,
                            const std::string& host_name) const = 0;
  // Told of every DOS name the program is given for an entry: by a search, as a current
  // directory or a true name.
  virtual void Remember(uint8_t drive, std::span<const std::string> folder, const Bytes& dos_name,
                        const std::string& host_name) const = 0;
};

// The entry one path part names in a folder (host parts from the drive's root): the entry of
// the exact host name `exact` (a link too, as the host would follow it), else the listed entry
// FindNamePart finds for `part` (code page 437), else an unlisted one whose host name equals
// `exact` case-blind. No name for a wildcard, a missing folder or no match; an error only when
// the seam cannot tell.
struct PartFound {
  std::optional<std::string> host_name;
  uint16_t error = dos_error::kNone;
  EntryKind kind = EntryKind::kNone;  // what the exact host name is, when found by it
};
PartFound FindPart(const DirectorySeam& seam, uint8_t drive, std::span<const std::string> folder,
                   const std::string& exact, const Bytes& part);

// The current directory of a drive, in host names from its root.
using CurrentDirectoryOf = std::function<std::vector<std::string>(uint8_t drive)>;

// The drive a letter names (0 is A:), either case; nothing for another character.
std::optional<uint8_t> DriveOfLetter(char letter);

// Resolves a DOS path in code page 437. Errors: 2 a missing last part under kMustExist, 3 a
// missing or non-folder earlier part (or a NUL in the path), 15 a drive that does not exist,
// 152 one that is not ready, and what the seam reports.
DosResult<ResolvedPath> ResolveDosPath(const DirectorySeam& seam, std::string_view path,
                                       uint8_t current_drive, const CurrentDirectoryOf& current,
                                       LastPart last, const KnownNames* known = nullptr);

// The DOS name of each host part below a drive's root, as its folder names it now; `named` is
// told of each (folder, DOS name, host name). 2 for a part a search does not list (a link).
DosResult<std::vector<Bytes>> DosNamesOfParts(
    const DirectorySeam& seam, uint8_t drive, std::span<const std::string> host_parts,
    const std::function<void(std::span<const std::string>, const Bytes&, const std::string&)>&
        named = {});

// A find-first pattern split into the folder it searches (a path to resolve like any other) and
// the wildcard of its last part: "D:\GAMES\*.ZIP" is "D:\GAMES" and "*.ZIP"; "*.ZIP" and
// "D:*.ZIP" search the current folder ("." and "D:.").
struct SearchPattern {
  Bytes folder;
  Bytes name;
};
SearchPattern SplitSearchPattern(std::string_view pattern);

// A drive's current directory in DOS names ("GAMES\OLD", empty at the root), as DOS reports
// it; 3 when a part of it is gone since it was entered.
DosResult<Bytes> CurrentDirectoryText(
    const DirectorySeam& seam, uint8_t drive, std::span<const std::string> host_parts,
    const std::function<void(std::span<const std::string>, const Bytes&, const std::string&)>&
        named = {});

// "D:\GAMES\DOOMSH~1.ZIP": the drive and the DOS names joined.
Bytes DosPathText(uint8_t drive, std::span<const Bytes> dos_names);

}  // namespace dkl
