#include "platform/host/terminal_io.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "platform/host/final_screen.h"
#include "platform/host/non_interactive_io.h"
#include "platform/host/run_signals.h"
#include "platform/posix/full_io.h"
#include "platform/runtime.h"

namespace dkl {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds kFlushInterval{16};  // about 60 flushes a second
constexpr milliseconds kIdlePollWait{10};   // a program that only polls waits this long per poll
constexpr uint32_t kBusyPolls = 64;         // polls in a row before they start to wait

}  // namespace

TerminalIo::TerminalIo(bool keys_from_terminal)
    : session_(keys_from_terminal), input_(session_.in_fd()) {
  if (!keys_from_terminal) {
    // The terminal's own signal handling stands; these only read the bytes and never wait.
    piped_keys_ = std::make_unique<NonInteractiveIo>(NonInteractiveOptions{
        .input_fd = STDIN_FILENO, .catch_end_signals = false, .wait_for_keys = false});
  }
  const bool enough_colours = session_.colour() && session_.colours() >= 8 && session_.pairs() > 64;
  startup_mode_ = enough_colours ? 3 : 7;
  if (session_.colours() >= 16 && session_.pairs() > 128) {
    session_.MakePairs(16);
  } else if (enough_colours) {
    session_.MakePairs(8);
  }
}

TerminalIo::~TerminalIo() = default;

TerminalPalette TerminalIo::PaletteFor(const VideoAdapter& video) const {
  if (video.mode() == 7 || startup_mode_ == 7) return TerminalPalette::kMonochrome;
  return session_.colours() >= 16 && session_.pairs() > 128 ? TerminalPalette::kSixteen
                                                            : TerminalPalette::kEight;
}

void TerminalIo::Flush(const VideoAdapter& video, bool force) {
  last_video_ = &video;
  if (TakeTerminalResize()) {
    session_.Resize();
    screen_.RedrawAll();
    force = true;
  }
  const auto now = steady_clock::now();
  if (!force && now - last_flush_ < kFlushInterval) {
    deferred_ = true;
    return;
  }
  screen_.Draw(video, PaletteFor(video));
  last_flush_ = now;
  deferred_ = false;
}

void TerminalIo::CheckSignals() {
  if (RunEndRequested()) throw ProgramEnd{kCtrlCExitCode};
  if (last_video_ == nullptr) return;
  if (TerminalResizePending() ||
      (deferred_ && steady_clock::now() - last_flush_ >= kFlushInterval)) {
    Flush(*last_video_, false);
  }
}

std::optional<BiosKey> TerminalIo::PollKey() {
  CheckSignals();
  if (piped_keys_) return piped_keys_->PollKey();
  // A program that does nothing but poll waits a little each time instead of spinning.
  const bool idle = ++idle_polls_ > kBusyPolls;
  input_.Read(idle ? kIdlePollWait : milliseconds{0});
  std::optional<BiosKey> key = input_.Next();
  if (key) idle_polls_ = 0;
  return key;
}

BiosKey TerminalIo::WaitKey() {
  if (piped_keys_) {
    CheckSignals();
    return piped_keys_->WaitKey();
  }
  for (;;) {
    CheckSignals();
    if (auto key = input_.Next()) return *key;
    // Woken by input or by a signal; a skipped flush is made up within its interval.
    input_.Read(deferred_ ? std::optional<milliseconds>(kFlushInterval) : std::nullopt);
  }
}

void TerminalIo::NoteOtherService() {
  idle_polls_ = 0;
  if (piped_keys_) piped_keys_->NoteOtherService();
}

void TerminalIo::Finish(const VideoAdapter& video) {
  Flush(video, true);
  session_.Restore();
  WriteFull(STDOUT_FILENO, FinalScreenText(video));
}

bool TerminalIo::EndRequested() const {
  return RunEndRequested();
}

std::unique_ptr<HostConsoleIo> MakeConsoleIo(const ConsolePlan& plan) {
  if (plan.screen) {
    try {
      return std::make_unique<TerminalIo>(plan.keys_from_terminal);
    } catch (const std::runtime_error&) {
      // Falls through to lines.
    }
  }
  return std::make_unique<NonInteractiveIo>(NonInteractiveOptions{
      .wait_for_keys = plan.wait_for_keys, .keys_from_terminal = plan.line_keys_from_terminal});
}

}  // namespace dkl
