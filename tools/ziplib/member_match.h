// Which members a deletion names. A pattern is one line of a list file or one name on the
// command line, in code page 437, with wildcards, matched case-blind (a to z fold):
//   - without a folder ("FILE_ID.DIZ", "*.NFO") it matches the last part of a member's name in
//     any folder; a folder member ("DOCS/") is matched by its own name;
//   - with a folder ("DOCS\README.TXT", "\FILE_ID.DIZ", "GAMES/*.*") it matches the whole member
//     name part by part from the archive's top, either separator;
//   - ending in a separator ("__MACOSX/", "GAMES\OLD\") it names a folder, and matches every
//     member inside such a folder, the folder members included: a single name in a folder of
//     that name at any depth, a name with a folder from the archive's top;
//   - each part that can be an 8.3 pattern (no leading dot, at most one dot, up to 8 characters
//     before it and 3 after) keeps the DOS rule: it splits at its last dot into name and
//     extension, so "*.TXT" matches "READ.ME.TXT", "READ.*" does not, "*.*" matches every name
//     and "*" only names without an extension; a '*' takes the rest of its half, so "*ID.DIZ"
//     is "*.DIZ" as on DOS;
//   - every other part (".DS_Store", "._*", "A.B.C", "LONGNAME12.TXT") is a long name: '*'
//     matches any run of characters, dots included, '?' exactly one, the rest must be equal.
//   No '*' crosses a folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dkl::tools {

// The patterns of a list file: one a line, CR LF or LF, blanks around a line and blank lines
// ignored, the text ending at a Ctrl-Z as DOS text files do; a UTF-8 byte-order mark at the very
// start is no part of the first line.
std::vector<std::string> ReadListPatterns(std::string_view list_bytes);

// `member_name` in code page 437 (a name stored as UTF-8 is converted first).
bool MatchesMemberName(std::string_view pattern, std::string_view member_name);

// A member name as code page 437, whichever way it is stored.
std::string MemberNameCp437(std::string_view stored_name, bool stored_as_utf8);

}  // namespace dkl::tools
