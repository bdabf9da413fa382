// A store of the setting into the program's own executable. A running Linux executable cannot
// be opened for writing, so the writes go to a copy beside it, which replaces the executable by
// rename when it is closed after a write: synced, with the executable's mode and, where the
// storer may set it, its owner. Until then, and after any failure, the executable is as it was
// and no copy is left behind.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/machine.h"
#include "platform/posix/unique_fd.h"

namespace dkl {

class ProgramCopy {
 public:
  // Copies the executable (a link to it is followed: the file itself is what gets replaced)
  // into a new file, whose descriptor, at its start, goes to `copy_fd`. 5 when the storer may
  // not write the executable itself, as opening it for writing would need; else the DOS error
  // of what failed.
  static DosResult<std::unique_ptr<ProgramCopy>> Make(const std::filesystem::path& executable,
                                                      UniqueFd& copy_fd);
  // Why a store would fail before it copies anything: the executable (a link followed), the DOS
  // error and its cause; error 0 when the storer may write the executable and its folder.
  struct Obstacle {
    std::filesystem::path file;
    uint16_t error = dos_error::kNone;
    std::string cause;
  };
  static Obstacle FindObstacle(const std::filesystem::path& executable);
  ~ProgramCopy();
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;

  // What the writes and truncations of the copy did: a write that failed outright means the
  // copy must never replace anything.
  void NoteWrite(uint32_t done, uint16_t error);
  void NoteTruncate(uint16_t error);
  // Closes the copy: one that was written, and never failed, replaces the executable; any
  // other is dropped. The DOS error of what failed, or 0.
  uint16_t Close(UniqueFd& copy_fd);

 private:
  ProgramCopy(std::filesystem::path original, std::filesystem::path name, mode_t mode)
      : original_(std::move(original)), name_(std::move(name)), mode_(mode) {}
  uint16_t Commit(UniqueFd& copy_fd);

  std::filesystem::path original_;
  std::filesystem::path name_;  // empty while the copy has no name
  mode_t mode_ = 0;
  bool written_ = false;
  uint16_t failure_ = dos_error::kNone;
  bool committed_ = false;
};

}  // namespace dkl
