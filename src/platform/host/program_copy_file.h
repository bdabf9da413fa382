// The file a store of the setting writes its new copy of the executable into. It is made
// without a name (O_TMPFILE) where the filesystem can, so a store killed part way leaves nothing
// behind; it gets a name, ".<executable>.XXXXXX" beside the executable, only just before it is
// renamed over the executable. Where no unnamed file can be made it is named from the start,
// and the next store removes what a killed one left under such a name.
#pragma once

#include <filesystem>
#include <string_view>

namespace dkl {

// A new, empty file for the copy in the executable's directory: a descriptor (opened for
// reading and writing, close-on-exec) and its name, empty while it has none; -1 and errno on
// failure.
int CreateProgramCopyFile(const std::filesystem::path& original, std::filesystem::path& name);

// Gives an unnamed copy its name beside the executable; 0 or an errno value.
int NameProgramCopyFile(int fd, const std::filesystem::path& original, std::filesystem::path& name);

// Whether `name` is what a store of the executable named `program_name` calls its copy.
bool IsProgramCopyName(std::string_view name, std::string_view program_name);

// Removes the named copies an earlier, killed store left beside the executable.
void RemoveProgramCopyLeftovers(const std::filesystem::path& original);

}  // namespace dkl
