// The current drive and directory, as the program changes and names them.
#pragma once

#include "platform/dos_types.h"
#include "platform/files.h"
#include "platform/runtime.h"

namespace dkl {

// Makes a directory current; a drive letter in the path also makes that drive current.
// Returns the DOS error (15 for a drive that does not exist).
uint16_t ChangeCurrentDirectory(Files& files, const Bytes& path);

// The current drive and directory as a full path: drive letter, colon, backslash, path.
DosResult<Bytes> FullCurrentDirectory(Files& files);

// Makes the directory the program started in current again, as every orderly end does; a failure
// ends the program with a runtime error.
void ReturnToStartDirectory(Runtime& runtime, const Bytes& start_directory);

}  // namespace dkl
