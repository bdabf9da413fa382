#include "platform/host/non_interactive_io.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/host/final_screen.h"
#include "platform/host/run_signals.h"
#include "platform/host/terminal_style.h"
#include "platform/posix/full_io.h"
#include "platform/runtime.h"

namespace dkl {

namespace {

// Polls in a row with nothing come before each poll waits a little, so a silent input does
// not spin the processor.
constexpr uint32_t kBusyPolls = 64;
constexpr int kIdleWaitMs = 10;

}  // namespace

NonInteractiveIo::NonInteractiveIo(NonInteractiveOptions options) : options_(std::move(options)) {
  startup_mode_ = NoColourWanted() ? 7 : 3;
  if (!options_.catch_end_signals) return;
  if (options_.keys_from_terminal) {
    WatchRunSignals(SignalWatch::kLineKeys);
    terminal_keys_ = std::make_unique<LineTerminalKeys>(options_.input_fd);
  } else {
    WatchRunSignals(SignalWatch::kPlain);
  }
}

NonInteractiveIo::~NonInteractiveIo() {
  terminal_keys_.reset();
  if (options_.catch_end_signals) UnwatchRunSignals();
}

bool NonInteractiveIo::EndRequested() const {
  return options_.catch_end_signals && RunEndRequested();
}

void NonInteractiveIo::Flush(const VideoAdapter&, bool) {}

bool NonInteractiveIo::ReadInput(bool wait) {
  if (input_ended_) return false;
  pollfd ready{options_.input_fd, POLLIN, 0};
  const int timeout_ms = wait ? -1 : (idle_polls_ > kBusyPolls ? kIdleWaitMs : 0);
  const int polled = RetryOnEintr([&] {
    // The signal that interrupted the poll may have asked the run to end.
    if (EndRequested()) throw ProgramEnd{kCtrlCExitCode};
    return ::poll(&ready, 1, timeout_ms);
  });
  if (polled == 0) return false;
  if (polled < 0 || (ready.revents & POLLNVAL) != 0) {
    input_ended_ = true;
    return false;
  }
  std::array<uint8_t, 512> buffer{};
  const ssize_t count =
      RetryOnEintr([&] { return ::read(options_.input_fd, buffer.data(), buffer.size()); });
  if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  if (count <= 0) {
    input_ended_ = true;
    return false;
  }
  queued_.insert(queued_.end(), buffer.begin(), buffer.begin() + count);
  return true;
}

std::optional<BiosKey> NonInteractiveIo::TakeKey() {
  if (queued_.empty()) return std::nullopt;
  const uint8_t first = queued_.front();
  if (first != 0) {
    queued_.pop_front();
    return BiosKey{first, 0};
  }
  if (queued_.size() < 2) {
    if (!input_ended_) return std::nullopt;  // the scan code is still to come
    queued_.pop_front();
    return BiosKey{0, 0};
  }
  queued_.pop_front();
  const uint8_t scan = queued_.front();
  queued_.pop_front();
  return BiosKey{0, scan};
}

std::optional<BiosKey> NonInteractiveIo::PollTerminalKey() {
  // A terminal never runs out of keys; a program that does nothing but poll it waits a little
  // each time instead of spinning.
  const bool idle = idle_polls_ > kBusyPolls;
  std::optional<BiosKey> key =
      terminal_keys_->Poll(std::chrono::milliseconds(idle ? kIdleWaitMs : 0));
  if (key) idle_polls_ = 0;
  return key;
}

std::optional<BiosKey> NonInteractiveIo::PollKey() {
  if (EndRequested()) throw ProgramEnd{kCtrlCExitCode};
  ++idle_polls_;
  if (terminal_keys_) return PollTerminalKey();
  if (auto key = TakeKey()) return key;
  while (ReadInput(false)) {
    if (auto key = TakeKey()) return key;
  }
  if (auto key = TakeKey()) return key;  // a lone 0 just before the end of input
  if (!input_ended_) return std::nullopt;
  // No key can ever come: a program polling for one with nothing else to do would spin forever.
  const auto now = options_.clock();
  if (!idle_since_) idle_since_ = now;
  if (now - *idle_since_ >= options_.stuck_after) throw ProgramEnd{kCtrlCExitCode};
  return std::nullopt;
}

BiosKey NonInteractiveIo::WaitKey() {
  if (EndRequested()) throw ProgramEnd{kCtrlCExitCode};
  idle_since_.reset();
  idle_polls_ = 0;
  if (terminal_keys_) return terminal_keys_->Wait();
  if (!options_.wait_for_keys) {
    if (auto key = TakeKey()) return *key;
    while (ReadInput(false)) {
      if (auto key = TakeKey()) return *key;
    }
    if (auto key = TakeKey()) return *key;  // a lone 0 just before the end of input
    return kEnterKey;
  }
  for (;;) {
    if (auto key = TakeKey()) return *key;
    if (!ReadInput(true) && input_ended_) {
      if (auto key = TakeKey()) return *key;
      return kEnterKey;
    }
  }
}

void NonInteractiveIo::NoteOtherService() {
  idle_since_.reset();
  idle_polls_ = 0;
}

void NonInteractiveIo::Finish(const VideoAdapter& video) {
  if (terminal_keys_) terminal_keys_->Restore();
  // A reader that went away loses the text; there is nowhere left to show it.
  WriteFull(options_.output_fd, FinalScreenText(video));
}

}  // namespace dkl
