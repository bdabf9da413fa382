/*
 * Changes, reads and restores the current directory together with its drive. The full path that
 * FullCurrentDirectory builds has the form ChangeCurrentDirectory takes, so it can serve later as
 * the start directory to return to.
 */
#include "platform/current_directory.h"

#include "platform/dos_names.h"

namespace dkl {

uint16_t ChangeCurrentDirectory(Files& files, const Bytes& path) {
  if (path.size() >= 2 && path[1] == ':') {
    const auto upper = static_cast<uint8_t>(DosUpper(path[0]));
    if (upper < 'A' || upper > 'Z') return dos_error::kInvalidDrive;
    const auto drive = static_cast<uint8_t>(upper - 'A');
    files.SelectDrive(drive);
    // SelectDrive's outcome is read back here: for "D:\X" the current drive must now be 3, else
    // the drive is refused before any directory changes.
    if (files.CurrentDrive() != drive) return dos_error::kInvalidDrive;
    // A bare "D:" switches the drive and leaves its directory alone.
    if (path.size() == 2) return dos_error::kNone;
  }
  return files.ChangeDirectory(path);
}

DosResult<Bytes> FullCurrentDirectory(Files& files) {
  const uint8_t drive = files.CurrentDrive();
  const auto directory = files.CurrentDirectory(drive);
  if (!directory.ok()) return {Bytes(), directory.error};
  Bytes full;
  // Drive 2 with directory "DOS" gives "C:\DOS"; an empty directory gives the root, "C:\".
  full += static_cast<char>('A' + drive);
  full += ":\\";
  full += directory.value;
  return {full, dos_error::kNone};
}

void ReturnToStartDirectory(Runtime& runtime, const Bytes& start_directory) {
  if (const uint16_t error = ChangeCurrentDirectory(runtime.files(), start_directory);
      error != dos_error::kNone) {
    runtime.Raise(error);
  }
}

}  // namespace dkl
