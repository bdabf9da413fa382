#include "platform/hostfs/known_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <unordered_map>

namespace dkl {

namespace {

struct Known {
  std::filesystem::path canonical;
  dev_t device = 0;
  ino_t inode = 0;
};

// A process looks up a few paths; more than this many means it is not one of those processes,
// and the memory is started again.
constexpr std::size_t kKnownMax = 64;

// Per thread, so no lock is held at a fork: a child forked from this thread inherits its paths.
thread_local std::unordered_map<std::string, Known> known;

bool SameFile(const Known& known, const struct stat& status) {
  return known.device == status.st_dev && known.inode == status.st_ino;
}

// The remembered canonical path still names the file: it was not renamed or replaced since.
bool SameFile(const Known& known, const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && SameFile(known, status);
}

}  // namespace

std::filesystem::path CanonicalPath(const std::filesystem::path& path, std::error_code& error) {
  struct stat now {};
  if (::stat(path.c_str(), &now) != 0) {
    error.assign(errno, std::generic_category());
    return {};
  }
  error.clear();
  const auto found = known.find(path.native());
  // A path that was canonical already is the file just looked at.
  if (found != known.end() && SameFile(found->second, now) &&
      (found->second.canonical == path || SameFile(found->second, found->second.canonical))) {
    return found->second.canonical;
  }
  std::filesystem::path canonical = std::filesystem::canonical(path, error);
  if (error) return {};
  if (known.size() >= kKnownMax) known.clear();
  known[path.native()] = Known{canonical, now.st_dev, now.st_ino};
  return canonical;
}

}  // namespace dkl
