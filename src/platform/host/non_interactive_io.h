// The console of a run whose standard input or output is not a terminal: nothing is drawn while
// it runs, the bytes of standard input are the keystrokes (or, for a walk whose keyboard is its
// terminal, the keys typed there, one at a time), and the final screen is printed as text on
// standard output when it ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "platform/host/host_console_io.h"
#include "platform/host/line_terminal_keys.h"

namespace dkl {

struct NonInteractiveOptions {
  int input_fd = 0;
  int output_fd = 1;
  // How long a program may go on polling, with nothing else between, once input has ended.
  std::chrono::milliseconds stuck_after{1000};
  // The time that watch goes by (tests give their own).
  std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
  // SIGINT, SIGTERM and SIGHUP end the run with 255 at its next poll, wait or child, as Ctrl-C
  // does on a terminal, so the final screen is still printed.
  bool catch_end_signals = true;
  // Whether WaitKey waits for a key to come: only when standard input is a terminal, where a
  // user can type one. Otherwise it takes a key that is there already, else Enter at once.
  bool wait_for_keys = true;
  // Standard input is the terminal the run is in the foreground of: its keys are read one at a
  // time as they are typed (line_terminal_keys.h), so a lone Esc needs no Enter. Only with
  // catch_end_signals, whose watch gives the terminal back on a fatal signal and a stop.
  bool keys_from_terminal = false;
};

class NonInteractiveIo : public HostConsoleIo {
 public:
  // Reads NO_COLOR now: set and not empty means the monochrome mode 7.
  explicit NonInteractiveIo(NonInteractiveOptions options = {});
  ~NonInteractiveIo() override;
  NonInteractiveIo(const NonInteractiveIo&) = delete;
  NonInteractiveIo& operator=(const NonInteractiveIo&) = delete;

  uint8_t StartupVideoMode() const override { return startup_mode_; }
  bool ScreenShown() const override { return false; }
  void Flush(const VideoAdapter& video, bool force) override;
  // A 0 byte and the byte after it are one extended key (character 0, scan code); any other byte
  // is the character with scan code 0. When input has ended: nothing, and after polling alone
  // for `stuck_after` the program ends as by Ctrl-C.
  std::optional<BiosKey> PollKey() override;
  // Enter (13) when input has ended, or at once when no key is there and keys are not waited for.
  BiosKey WaitKey() override;
  void NoteOtherService() override;
  bool EndRequested() const override;
  void Finish(const VideoAdapter& video) override;

 private:
  // Moves what standard input holds into the queue, waiting for it when asked. False when
  // nothing came.
  bool ReadInput(bool wait);
  std::optional<BiosKey> TakeKey();
  std::optional<BiosKey> PollTerminalKey();

  NonInteractiveOptions options_;
  uint8_t startup_mode_ = 3;
  std::deque<uint8_t> queued_;
  bool input_ended_ = false;
  std::optional<std::chrono::steady_clock::time_point> idle_since_;
  uint32_t idle_polls_ = 0;
  std::unique_ptr<LineTerminalKeys> terminal_keys_;
};

}  // namespace dkl
