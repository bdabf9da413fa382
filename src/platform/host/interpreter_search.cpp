/*
 * Builds the ordered list of folders to try, remembers the first usable interpreter among them,
 * and words the note for when there is none. The result carries both the list and the hit, so a
 * failed search can still name where it looked.
 */
#include "platform/host/interpreter_search.h"

#include <unistd.h>

#include <algorithm>

namespace dkl {

namespace fs = std::filesystem;

InterpreterSearch FindBundledInterpreter(const fs::path& own_directory,
                                         std::span<const fs::path> install_folders) {
  InterpreterSearch search;
  auto consider = [&](const fs::path& folder) {
    if (folder.empty()) return;
    const fs::path normal = folder.lexically_normal();
    if (std::find(search.looked_in.begin(), search.looked_in.end(), normal) !=
        search.looked_in.end()) {
      return;
    }
    // Recorded even after a hit, so looked_in covers the later folders too while found keeps the
    // first match.
    search.looked_in.push_back(normal);
    const fs::path candidate = normal / kInterpreterName;
    // X_OK also succeeds on a directory that may be searched, so the regular-file test keeps out a
    // folder of that name.
    if (!search.found && ::access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate)) {
      search.found = candidate;
    }
  };
  if (!own_directory.empty()) {
    consider(own_directory);
    // An own directory of /usr/bin gives /usr/libexec/deklutr here.
    consider(own_directory.parent_path() / "libexec" / "deklutr");
  }
  for (const fs::path& folder : install_folders) consider(folder);
  return search;
}

std::vector<fs::path> CompiledInstallFolders() {
  std::vector<fs::path> folders;
#ifdef DEKLUTR_INSTALL_LIBEXEC
  folders.emplace_back(DEKLUTR_INSTALL_LIBEXEC);
#endif
#ifdef DEKLUTR_PACKAGE_LIBEXEC
  folders.emplace_back(DEKLUTR_PACKAGE_LIBEXEC);
#endif
  return folders;
}

std::string NoInterpreterNote(const InterpreterSearch& search) {
  std::string folders;
  for (std::size_t i = 0; i < search.looked_in.size(); ++i) {
    // Three folders read "A, B or C" and two read "A or B".
    if (i > 0) folders += i + 1 == search.looked_in.size() ? " or " : ", ";
    folders += search.looked_in[i].native();
  }
  if (folders.empty()) folders = "no folder (the program's own folder is unknown)";
  return std::string("deklutr: no command interpreter: COMSPEC is unset and ") + kInterpreterName +
         " is not in " + folders + "; set COMSPEC to its path, for example COMSPEC=" +
         "/usr/local/libexec/deklutr/dos-command";
}

}  // namespace dkl
