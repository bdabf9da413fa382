/*
 * Resolves the link through the error_code overload, so a failed read gives an empty path, not an
 * exception.
 */
#include "platform/posix/own_directory.h"

#include <system_error>

namespace dkl {

std::filesystem::path OwnDirectory() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path();
}

}  // namespace dkl
