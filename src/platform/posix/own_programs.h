// Three questions of "is this ours", each with its own rule. Two decide whether a program's code
// is run in a copy of this process instead of being loaded from its file, and differ on purpose:
// the program holds the tools' code but is not their file, so only a mark the linker wrote into
// both can say that the file holds that code; the interpreter is its own file, so the file's
// identity says it. The third keeps the program from taking itself for an interpreter.
#pragma once

#include <filesystem>
#include <string_view>

namespace dkl {

// The program's question: does the interpreter file COMSPEC names hold the code of the tools'
// build this program was linked with? Rule: its GNU build ID equals `build_id` (the ID the build
// read from the tools' executable). A copy of that executable, a link to it or another path to
// it holds it; another build, a foreign interpreter (even an ELF file with an ID of its own) or
// a script does not. An empty `build_id` matches nothing.
bool HoldsToolsBuild(const std::filesystem::path& file, std::string_view build_id);

// Whether the file is this very program or a copy of it, which is no command interpreter (run
// as one it would show its usage and end with 0 for every command). Rule: the same device and
// inode as the running executable, or the same build ID.
bool IsThisProgram(const std::filesystem::path& file);

// The interpreter's question: is the program a command names its own executable (under any of
// its names: pkzip and nobadge are links to it)? Rule: the same device and inode, links
// followed. A copy of it elsewhere is another file, and is started like any program.
bool IsSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace dkl
