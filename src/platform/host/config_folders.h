// The host's folders of settings by the XDG base directory rules: the user's is $XDG_CONFIG_HOME,
// or ~/.config when that is unset; the system's are those $XDG_CONFIG_DIRS lists, or /etc/xdg.
// A variable set empty counts as unset, and a relative path in any of them is ignored.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/invocation.h"

namespace dkl {

// A variable of the environment, nothing when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The user's folder first (without an absolute one, ~/.config/ with why it is missing), then the
// system's in their order.
std::vector<ConfigFolder> XdgConfigFolders(const EnvironmentLookup& variable);

}  // namespace dkl
