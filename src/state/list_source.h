// Where a run takes its list and comment files from, as chosen at start-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text.h"

namespace dkl {

// In the order they are asked: the first that gives a folder is the one used.
enum class ListSourceKind : uint8_t {
  kEnvironment,    // DEKLUTR_LISTS, a host folder
  kStoredSetting,  // ConfigDirectory, stored by /i
  kUserConfig,     // $XDG_CONFIG_HOME/deklutr/ (~/.config/deklutr/), when it holds the list
  kSystemConfig,   // a $XDG_CONFIG_DIRS folder (/etc/xdg/deklutr/), when it holds the list
  kCurrentDirectory,
};

struct ListSource {
  ListSourceKind kind = ListSourceKind::kCurrentDirectory;
  std::string host_folder;  // the host folder of the environment and config sources, UTF-8
  // What the list and comment names are put behind: a DOS folder ending in a backslash, or
  // empty text for the directory current when they are opened.
  Text<> directory;
  std::string refusal;  // why the chosen folder cannot serve; the run ends on it (exit 15)
  std::vector<std::string> looked_in;  // each place asked, in order, with what it gave
};

}  // namespace dkl
