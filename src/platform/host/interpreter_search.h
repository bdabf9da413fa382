// Where the program finds the bundled command interpreter when COMSPEC is unset: beside its own
// executable (a build), in ../libexec/deklutr/ beside its bin/ (an installed tree), and then in
// the install folders compiled into the program, so a copy of an installed program (in ~/bin)
// still finds the installed interpreter.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dkl {

inline constexpr const char* kInterpreterName = "dos-command";

struct InterpreterSearch {
  std::vector<std::filesystem::path> looked_in;  // the folders, in the order they were tried
  std::optional<std::filesystem::path> found;    // the first executable dos-command in them
};

// `own_directory` may be empty (unknown); `install_folders` are tried after the two beside it,
// each once.
InterpreterSearch FindBundledInterpreter(const std::filesystem::path& own_directory,
                                         std::span<const std::filesystem::path> install_folders);

// The libexec folders of the install prefixes this program was built for (cmake --install and
// the Debian package).
std::vector<std::filesystem::path> CompiledInstallFolders();

// "deklutr: no command interpreter: COMSPEC is unset and dos-command is in none of A, B, C; ..."
std::string NoInterpreterNote(const InterpreterSearch& search);

}  // namespace dkl
