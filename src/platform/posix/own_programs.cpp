/*
 * Compares files by device and inode, or by the build ID read from their ELF notes. A file that
 * cannot be opened or examined, or that has no ID, counts as no match.
 */
#include "platform/posix/own_programs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/posix/elf_build_id.h"
#include "platform/posix/unique_fd.h"

namespace dkl {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRunningExecutable = "/proc/self/exe";

std::optional<std::string> BuildIdOf(const fs::path& file) {
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  return fd.valid() ? ElfBuildId(fd.get()) : std::nullopt;
}

bool HasBuildId(const fs::path& file, std::string_view build_id) {
  if (build_id.empty()) return false;
  const std::optional<std::string> id = BuildIdOf(file);
  return id && *id == build_id;
}

}  // namespace

bool HoldsToolsBuild(const fs::path& file, std::string_view build_id) {
  return HasBuildId(file, build_id);
}

bool IsThisProgram(const fs::path& file) {
  // The cheap identity test goes first, as it opens nothing; a copy has another inode, so only the
  // build ID can match it.
  if (IsSameFile(file, kRunningExecutable)) return true;
  const std::optional<std::string> own = BuildIdOf(kRunningExecutable);
  return own && HasBuildId(file, *own);
}

bool IsSameFile(const fs::path& a, const fs::path& b) {
  struct stat first {};
  struct stat second {};
  // Both calls must succeed before the fields are compared, so a missing path does not even match
  // itself.
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace dkl
