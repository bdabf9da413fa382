// DOS paths on the host, for the program's host machine and the outside tools alike. A drive
// letter names a host directory (dos_drives.h); both '\' and '/' separate parts; every host
// name is seen under a DOS name (dos_names.h), and a part names an entry by its host name, its
// DOS name or its host name case-blind (dos_resolution.h). The program, the command interpreter
// and the tools all go through here, so a DOS path names the same host file in each of them.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/hostfs/dos_errno.h"
#include "platform/hostfs/dos_file_system.h"
#include "platform/dos_names.h"

namespace dkl {

// The host folder a child of the program was started in, handed down with it. A tool resolves
// its relative paths from there rather than from what the host calls its working folder now: a
// folder of a drive that others may write to can be moved out of the drive while the tool runs,
// and a name outside could then lead anywhere. Inside a drive mounted by name every open goes
// beneath the drive's root, so the folder named here is the one in the drive or none.
inline constexpr std::string_view kStartFolderVariable = "DEKLUTR_START_FOLDER";

// Resolves a DOS path named on a tool's command line (UTF-8 as the host passes it; drive letter
// optional, either separator, DOS names or host names) against the drives from the environment
// and the host working directory (kStartFolderVariable's folder when it lies in a drive mounted
// by name). The last part may not exist (then it keeps its spelling).
// Errors: 2, 3, 15 (and 152 when the drive's directory is gone).
DosResult<std::filesystem::path> ResolveToolPath(std::string_view dos_path);

}  // namespace dkl
