#include "platform/host/non_interactive_io.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/host/final_screen.h"
#include "platform/runtime.h"

namespace dkl {

namespace {

constexpr uint8_t kEnter = 13;
constexpr uint8_t kEnterScan = 0x1C;
constexpr std::array<int, 3> kEndSignals = {SIGINT, SIGTERM, SIGHUP};
// Polls in a row with nothing come before each poll waits a little, so a silent input does
// not spin the processor.
constexpr uint32_t kBusyPolls = 64;
constexpr int kIdleWaitMs = 10;

// A signal handler reaches nothing but static storage.
volatile sig_atomic_t end_requested = 0;  // NOLINT: set from signal handlers only

extern "C" void RequestEnd(int) {
  end_requested = 1;
}

}  // namespace

NonInteractiveIo::NonInteractiveIo(NonInteractiveOptions options) : options_(std::move(options)) {
  const char* no_color = std::getenv("NO_COLOR");
  startup_mode_ = (no_color != nullptr && *no_color != '\0') ? 7 : 3;
  if (options_.catch_end_signals) {
    end_requested = 0;
    struct sigaction action {};
    action.sa_handler = RequestEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a waiting poll returns at once
    for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
      ::sigaction(kEndSignals[i], &action, &previous_handlers_[i]);
    }
  }
}

NonInteractiveIo::~NonInteractiveIo() {
  if (!options_.catch_end_signals) return;
  for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
    ::sigaction(kEndSignals[i], &previous_handlers_[i], nullptr);
  }
}

bool NonInteractiveIo::EndRequested() const {
  return options_.catch_end_signals && end_requested != 0;
}

void NonInteractiveIo::Flush(const VideoAdapter&, bool) {}

bool NonInteractiveIo::ReadInput(bool wait) {
  if (input_ended_) return false;
  pollfd ready{options_.input_fd, POLLIN, 0};
  const int timeout_ms = wait ? -1 : (idle_polls_ > kBusyPolls ? kIdleWaitMs : 0);
  int polled = 0;
  do {
    if (EndRequested()) throw ProgramEnd{kCtrlCExitCode};
    polled = ::poll(&ready, 1, timeout_ms);
  } while (polled < 0 && errno == EINTR);
  if (polled == 0) return false;
  if (polled < 0 || (ready.revents & POLLNVAL) != 0) {
    input_ended_ = true;
    return false;
  }
  std::array<uint8_t, 512> buffer{};
  ssize_t count = 0;
  do {
    count = ::read(options_.input_fd, buffer.data(), buffer.size());
  } while (count < 0 && errno == EINTR);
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

std::optional<BiosKey> NonInteractiveIo::PollKey() {
  if (EndRequested()) throw ProgramEnd{kCtrlCExitCode};
  ++idle_polls_;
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
  if (!options_.wait_for_keys) {
    if (auto key = TakeKey()) return *key;
    while (ReadInput(false)) {
      if (auto key = TakeKey()) return *key;
    }
    if (auto key = TakeKey()) return *key;  // a lone 0 just before the end of input
    return BiosKey{kEnter, kEnterScan};
  }
  for (;;) {
    if (auto key = TakeKey()) return *key;
    if (!ReadInput(true) && input_ended_) {
      if (auto key = TakeKey()) return *key;
      return BiosKey{kEnter, kEnterScan};
    }
  }
}

void NonInteractiveIo::NoteOtherService() {
  idle_since_.reset();
  idle_polls_ = 0;
}

void NonInteractiveIo::Finish(const VideoAdapter& video) {
  const std::string text = FinalScreenText(video);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(options_.output_fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nowhere left to show it
    done += static_cast<std::size_t>(written);
  }
}

}  // namespace dkl
