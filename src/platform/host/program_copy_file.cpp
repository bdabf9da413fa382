/*
 * Creates, names and clears away the temporary file that stands beside the original.
 * CreateProgramCopyFile leaves the name empty when it made an unnamed file, which then needs
 * NameProgramCopyFile before it can be renamed. Both ways of naming give the prefix and
 * six-character suffix that IsProgramCopyName matches when RemoveProgramCopyLeftovers scans the
 * directory.
 */
#include "platform/host/program_copy_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace dkl {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSuffixBytes = 6;  // what mkstemp puts in place of XXXXXX
constexpr std::string_view kAlphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

bool IsSuffixCharacter(char c) {
  return kAlphabet.find(c) != std::string_view::npos;
}

std::string CopyNamePrefix(const fs::path& original) {
  return "." + original.filename().native() + ".";
}

std::string RandomSuffix() {
  std::random_device source;
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string suffix;
  for (std::size_t i = 0; i < kSuffixBytes; ++i) suffix += kAlphabet[pick(source)];
  return suffix;
}

}  // namespace

int CreateProgramCopyFile(const fs::path& original, fs::path& name) {
  name.clear();
  // Naming an unnamed file later goes through /proc; without it the file is named now.
  if (::access("/proc/self/fd", X_OK) == 0) {
    const int fd = ::open(original.parent_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // These errors mean that unnamed files are not supported here, so a named one is tried;
    // others, such as EACCES or ENOSPC, are returned as failures.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  }
  std::string name_template = (original.parent_path() / (CopyNamePrefix(original) + "XXXXXX"));
  const int fd = ::mkostemp(name_template.data(), O_CLOEXEC);
  if (fd >= 0) name = name_template;
  return fd;
}

int NameProgramCopyFile(int fd, const fs::path& original, fs::path& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = original.parent_path() / (CopyNamePrefix(original) + RandomSuffix());
    // The /proc entry is a symbolic link, so it must be followed to link the open file itself. An
    // existing name is not replaced: linkat fails with EEXIST and another suffix is tried.
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      name = candidate;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

bool IsProgramCopyName(std::string_view name, std::string_view program_name) {
  // For a program named "abc" head is 5, so ".abc.x1Y2z3" matches with its 11 characters. The size
  // is tested first, which keeps the later indexing in range.
  const std::size_t head = 1 + program_name.size() + 1;
  if (name.size() != head + kSuffixBytes || name.front() != '.' ||
      name.substr(1, program_name.size()) != program_name || name[head - 1] != '.') {
    return false;
  }
  const std::string_view suffix = name.substr(head);
  return std::all_of(suffix.begin(), suffix.end(), IsSuffixCharacter);
}

void RemoveProgramCopyLeftovers(const fs::path& original) {
  std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(original.parent_path().c_str()), ::closedir);
  if (!stream) return;
  const std::string program_name = original.filename().native();
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(stream.get())) {
    // Some filesystems do not report a type, so unknown entries are judged by name alone.
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (IsProgramCopyName(entry->d_name, program_name)) leftovers.emplace_back(entry->d_name);
  }
  // Removal waits until the scan is over, so the directory does not change while it is being read.
  for (const std::string& leftover : leftovers) {
    ::unlinkat(::dirfd(stream.get()), leftover.c_str(), 0);
  }
}

}  // namespace dkl
