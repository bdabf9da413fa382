// What shows the video buffer and gives the keys on the host. Two kinds: the non-interactive one
// (standard input as keystrokes, nothing drawn while running) and the terminal (the screen drawn,
// keys from the terminal or from standard input).
// HostMachine owns one and its roles call it; both print the final screen as text when the run
// ends.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/keyboard.h"
#include "platform/video_adapter.h"

namespace dkl {

class HostConsoleIo {
 public:
  virtual ~HostConsoleIo() = default;

  // The video mode the host reports at start: 3, or 7 when colours are not to be used.
  virtual uint8_t StartupVideoMode() const = 0;
  // Whether the video buffer is shown to the user while the program runs.
  virtual bool ScreenShown() const = 0;
  // Shows what changed in the video buffer (rate-limited by the implementation).
  virtual void Flush(const VideoAdapter& video, bool force) = 0;
  // A key if one is waiting; never blocks. May end the program (ProgramEnd 255) on Ctrl-C or
  // when it can tell no key will ever come.
  virtual std::optional<BiosKey> PollKey() = 0;
  // Waits for a key (Enter when input has ended and no key can come).
  virtual BiosKey WaitKey() = 0;
  // Tells the keyboard that the program did something other than polling (resets stuck-poll
  // detection).
  virtual void NoteOtherService() = 0;
  // True once Ctrl-C or an ending signal asked the run to end; the keyboard services then end it
  // (ProgramEnd 255).
  virtual bool EndRequested() const = 0;
  // Restores the terminal and prints the final screen as text on standard output.
  virtual void Finish(const VideoAdapter& video) = 0;
};

}  // namespace dkl
