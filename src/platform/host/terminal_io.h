// The console of a run on a terminal: the video buffer drawn through ncurses in colour with the
// code page 437 glyphs, and the keys read raw from the terminal and decoded to PC keys, or, when
// standard input is not the terminal, its bytes as the keys, never waited for. One object owns
// the terminal and gives it back in its own modes on every way out.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "platform/host/console_plan.h"
#include "platform/host/host_console_io.h"
#include "platform/host/non_interactive_io.h"
#include "platform/host/terminal_input.h"
#include "platform/host/terminal_screen.h"
#include "platform/host/terminal_session.h"
#include "platform/host/terminal_style.h"

namespace dkl {

class TerminalIo : public HostConsoleIo {
 public:
  // Takes over the terminal on standard output (and standard input, for its keys). Throws
  // std::runtime_error when it cannot (not a terminal, no description for TERM).
  explicit TerminalIo(bool keys_from_terminal = true);
  ~TerminalIo() override;
  TerminalIo(const TerminalIo&) = delete;
  TerminalIo& operator=(const TerminalIo&) = delete;

  // 7 when NO_COLOR is set or the terminal has fewer than 8 colours, else 3.
  uint8_t StartupVideoMode() const override { return startup_mode_; }
  bool ScreenShown() const override { return true; }
  // Sends the cells that changed since the last flush; unless forced, at most about 60 times a
  // second (a skipped flush is made up at the next poll or wait).
  void Flush(const VideoAdapter& video, bool force) override;
  // Ctrl-C, SIGINT, SIGTERM, SIGHUP and a lost terminal end the program with 255.
  std::optional<BiosKey> PollKey() override;
  BiosKey WaitKey() override;
  void NoteOtherService() override;
  bool EndRequested() const override;
  // Gives the terminal back and prints the final screen on it as text.
  void Finish(const VideoAdapter& video) override;

 private:
  void CheckSignals();
  TerminalPalette PaletteFor(const VideoAdapter& video) const;

  TerminalSession session_;
  TerminalScreen screen_;
  TerminalInput input_;
  std::unique_ptr<NonInteractiveIo> piped_keys_;  // the keys when they come from standard input
  uint8_t startup_mode_ = 3;
  const VideoAdapter* last_video_ = nullptr;  // the machine's buffer, to make up skipped flushes
  bool deferred_ = false;
  std::chrono::steady_clock::time_point last_flush_{};
  uint32_t idle_polls_ = 0;
};

// The console the plan asks for; the non-interactive one, writing lines, when the terminal
// cannot be taken over after all.
std::unique_ptr<HostConsoleIo> MakeConsoleIo(const ConsolePlan& plan);

}  // namespace dkl
