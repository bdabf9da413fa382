// The host's keyboard role: keys from the console, which shows what changed on the screen
// before every poll and every wait.
#pragma once

#include <optional>

#include "platform/host/host_console_io.h"
#include "platform/keyboard.h"
#include "platform/video_adapter.h"

namespace dkl {

class HostKeyboard : public Keyboard {
 public:
  HostKeyboard(HostConsoleIo& io, const VideoAdapter& adapter) : io_(io), adapter_(adapter) {}

  // The only service that leaves the stuck-poll watch running.
  bool KeyWaiting() override;
  BiosKey ReadKey() override;

 private:
  HostConsoleIo& io_;
  const VideoAdapter& adapter_;
  std::optional<BiosKey> waiting_key_;
};

}  // namespace dkl
