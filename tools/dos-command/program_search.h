// Finding the program a command names: the word case-blind, with or without an extension (.COM,
// then .EXE, on either side), first beside the interpreter itself, then in each absolute PATH
// directory, never in the current directory. The cleaner runs its commands inside the folders it
// cleans, so a file there (a DOS PKZIP.EXE among the archives, or anything planted with them)
// must never run; a program there runs only when the command names it by a path (.\PROG). Only host
// programs count: a file that is no ELF binary or script is passed over. A word with a folder or a
// drive is looked for in that folder only. Batch files are not run.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dkl::tools {

// The entry of `names` (one directory's names, UTF-8) that the word picks, in order: the word
// itself, the word with .COM, with .EXE, the word without its .COM or .EXE; each exact first,
// then case-blind (lowest bytes first). `runnable` says whether an entry is an executable file.
std::optional<std::string> PickProgram(std::string_view word, const std::vector<std::string>& names,
                                       const std::function<bool(const std::string&)>& runnable);

// The directories searched for a word without a folder: the interpreter's own, when known, and
// the absolute entries of PATH.
std::vector<std::filesystem::path> ProgramSearchPath(std::string_view path_variable,
                                                     const std::filesystem::path& own_directory);

// The host file of the program, or nothing ("Bad command or file name"). A folder's names are
// read once for this thread and the processes it forks, and again whenever the folder changed.
std::optional<std::filesystem::path> FindProgram(
    std::string_view word, const std::vector<std::filesystem::path>& search_path);

}  // namespace dkl::tools
