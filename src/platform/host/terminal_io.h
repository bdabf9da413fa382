// The console of a run on a terminal: the video buffer drawn through ncurses in colour with the
// code page 437 glyphs, and the keys read raw from the terminal and decoded to PC keys. One
// object owns the terminal and gives it back in its own modes on every way out.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "platform/host/host_console_io.h"
#include "platform/host/terminal_input.h"
#include "platform/host/terminal_screen.h"
#include "platform/host/terminal_session.h"
#include "platform/host/terminal_style.h"

namespace dkl {

class TerminalIo : public HostConsoleIo {
 public:
  // Takes over the terminal on standard input and output. Throws std::runtime_error when it
  // cannot (not a terminal, no description for TERM).
  TerminalIo();
  ~TerminalIo() override;
  TerminalIo(const TerminalIo&) = delete;
  TerminalIo& operator=(const TerminalIo&) = delete;

  // 7 when NO_COLOR is set or the terminal has fewer than 8 colours, else 3.
  uint8_t StartupVideoMode() const override { return startup_mode_; }
  // Sends the cells that changed since the last flush; unless forced, at most about 60 times a
  // second (a skipped flush is made up at the next poll or wait).
  void Flush(const VideoAdapter& video, bool force) override;
  // Ctrl-C, SIGINT, SIGTERM, SIGHUP and a lost terminal end the program with 255.
  std::optional<BiosKey> PollKey() override;
  BiosKey WaitKey() override;
  void NoteOtherService() override { idle_polls_ = 0; }
  bool EndRequested() const override;
  // Gives the terminal back and prints the final screen on it as text.
  void Finish(const VideoAdapter& video) override;

 private:
  void CheckSignals();
  TerminalPalette PaletteFor(const VideoAdapter& video) const;

  TerminalSession session_;
  TerminalScreen screen_;
  TerminalInput input_;
  uint8_t startup_mode_ = 3;
  const VideoAdapter* last_video_ = nullptr;  // the machine's buffer, to make up skipped flushes
  bool deferred_ = false;
  std::chrono::steady_clock::time_point last_flush_{};
  uint32_t idle_polls_ = 0;
};

// The interactive console, or the non-interactive one when the terminal cannot be taken over.
std::unique_ptr<HostConsoleIo> MakeInteractiveIo();

}  // namespace dkl
