/*
 * Builds the list of configuration folders from environment variables looked up through the
 * caller's function: one user entry first, then the system ones in their listed order, each path
 * ending in a slash.
 */
#include "platform/host/config_folders.h"

namespace dkl {

namespace {

std::optional<std::string> Absolute(const EnvironmentLookup& variable, const char* name) {
  std::optional<std::string> value = variable(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return value;
}

// The folder must not be empty, since back() needs a character; both callers check that first.
std::string WithSlash(std::string folder) {
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::vector<ConfigFolder> XdgConfigFolders(const EnvironmentLookup& variable) {
  std::vector<ConfigFolder> folders;
  if (const auto home = Absolute(variable, "XDG_CONFIG_HOME")) {
    folders.push_back({true, WithSlash(*home)});
  } else if (const auto user_home = Absolute(variable, "HOME")) {
    folders.push_back({true, WithSlash(*user_home) + ".config/"});
  } else {
    // Neither variable gave an absolute path, so the entry carries the reason; an empty HOME is
    // reported as unset.
    const std::optional<std::string> home = variable("HOME");
    folders.push_back(
        {true, "~/.config/",
         home && !home->empty() ? "HOME=" + *home + " is no absolute path" : "HOME is unset"});
  }
  std::string dirs = variable("XDG_CONFIG_DIRS").value_or("");
  if (dirs.empty()) dirs = "/etc/xdg";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    // Relative and empty pieces are skipped: "/a:b::/c/" yields "/a/" and "/c/".
    if (!dir.empty() && dir.front() == '/') folders.push_back({false, WithSlash(dir)});
    start = end + 1;
  }
  return folders;
}

}  // namespace dkl
