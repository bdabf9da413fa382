// The invocation role: what the program was started with. Its own path, its command line, its
// environment, the host's folders of settings, and the memory it may take.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_types.h"

namespace dkl {

// A folder where the host keeps settings, by its own rules (on Linux the XDG base directories),
// as a host path in UTF-8 ending in '/'; the program keeps its own folder in it.
struct ConfigFolder {
  bool per_user = false;  // the user's own; else one of the system's
  std::string host_folder;
  // Why the folder cannot be found, when the host's rules name it but the environment gives no
  // place for it ("HOME is unset", common under cron); host_folder is then as a user knows it
  // ("~/.config/"), for messages only.
  std::string missing = {};
};

class Invocation {
 public:
  virtual ~Invocation() = default;

  virtual Bytes ProgramPath() = 0;  // argument 0, a full path
  virtual Bytes CommandTail() = 0;  // the command line after the program name
  // The command line's words when the host has split it already (its shell did, quotes and
  // all): each argument is one word, blanks and all. Nothing under DOS, where the program splits
  // the command tail itself.
  virtual std::optional<std::vector<Bytes>> ArgumentWords() = 0;
  virtual std::optional<Bytes> GetEnvironment(const Bytes& name) = 0;
  // A variable that names a host folder, in the host's own spelling (UTF-8 on the host), so the
  // folder can be found again whatever characters it holds; nothing when it is unset.
  virtual std::optional<std::string> HostEnvironment(const Bytes& name) = 0;
  // The host's folders of settings in the order they are asked, the user's first; DOS has none.
  virtual std::vector<ConfigFolder> ConfigFolders() { return {}; }
  // The bytes the runtime's dynamic memory area may take: 4,096 under DOS, where the rest of
  // memory is left to the children.
  virtual uint32_t DynamicMemoryBytes() = 0;
};

}  // namespace dkl
