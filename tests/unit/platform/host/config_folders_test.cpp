#include "platform/host/config_folders.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/table_cases.h"

namespace dkl {
namespace {

using testing::ExpectCases;
using testing::TestCase;

using Environment = std::map<std::string, std::string>;

// Each folder as "user /path/" or "system /path/", in the order given.
std::vector<std::string> FoldersFor(const Environment& environment) {
  std::vector<std::string> named;
  const auto lookup = [&](const char* name) -> std::optional<std::string> {
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  };
  for (const ConfigFolder& folder : XdgConfigFolders(lookup)) {
    named.push_back((folder.per_user ? "user " : "system ") + folder.host_folder +
                    (folder.missing.empty() ? "" : " (" + folder.missing + ")"));
  }
  return named;
}

TEST(XdgConfigFolders, TheUsersFolderComesFirstThenTheSystemsByTheBaseDirectoryRules) {
  const std::vector<TestCase<Environment, std::vector<std::string>>> cases = {
      // No absolute HOME: the user's folder, as a user knows it, with why it cannot be found.
      {{}, {"user ~/.config/ (HOME is unset)", "system /etc/xdg/"}},
      {{{"HOME", "/home/me"}}, {"user /home/me/.config/", "system /etc/xdg/"}},
      {{{"HOME", "/home/me/"}}, {"user /home/me/.config/", "system /etc/xdg/"}},
      {{{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/me"}}, {"user /cfg/", "system /etc/xdg/"}},
      {{{"XDG_CONFIG_HOME", "/cfg/"}}, {"user /cfg/", "system /etc/xdg/"}},
      // Set but empty, or relative: as if unset.
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/me"}},
       {"user /home/me/.config/", "system /etc/xdg/"}},
      {{{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/me"}},
       {"user /home/me/.config/", "system /etc/xdg/"}},
      {{{"HOME", "home/me"}},
       {"user ~/.config/ (HOME=home/me is no absolute path)", "system /etc/xdg/"}},
      {{{"HOME", ""}}, {"user ~/.config/ (HOME is unset)", "system /etc/xdg/"}},
      {{{"XDG_CONFIG_HOME", "cfg"}}, {"user ~/.config/ (HOME is unset)", "system /etc/xdg/"}},
      {{{"HOME", "/h"}, {"XDG_CONFIG_DIRS", "/a:/b/"}},
       {"user /h/.config/", "system /a/", "system /b/"}},
      {{{"HOME", "/h"}, {"XDG_CONFIG_DIRS", "/a::rel:/b"}},
       {"user /h/.config/", "system /a/", "system /b/"}},
      {{{"HOME", "/h"}, {"XDG_CONFIG_DIRS", ""}}, {"user /h/.config/", "system /etc/xdg/"}},
      {{{"HOME", "/h"}, {"XDG_CONFIG_DIRS", ":"}}, {"user /h/.config/"}},
      {{{"XDG_CONFIG_HOME", "/cfg"}, {"XDG_CONFIG_DIRS", "/etc/xdg"}},
       {"user /cfg/", "system /etc/xdg/"}},
  };
  ExpectCases(cases, FoldersFor);
}

}  // namespace
}  // namespace dkl
