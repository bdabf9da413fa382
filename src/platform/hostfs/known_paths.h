// Host paths made canonical once. A walk's drive roots and the interpreter's own file are looked
// up by every tool of every archive; the tools run in processes forked from the program, which
// made the same paths canonical at its start, so each would otherwise read every link on the way
// again (a readlink and a stat for each folder of the path, several times a tool).
#pragma once

#include <filesystem>
#include <system_error>

namespace dkl {

// fs::canonical(path), remembered for this thread and the processes it forks. A remembered
// answer is used only while `path` and the answer both still lead to the same file (device and
// inode, links followed): a link turned elsewhere, or a folder on the way renamed, is made
// canonical again.
std::filesystem::path CanonicalPath(const std::filesystem::path& path, std::error_code& error);

}  // namespace dkl
