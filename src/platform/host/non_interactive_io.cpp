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
}  // namespace

NonInteractiveIo::NonInteractiveIo(NonInteractiveOptions options) : options_(std::move(options)) {
  const char* no_color = std::getenv("NO_COLOR");
  startup_mode_ = (no_color != nullptr && *no_color != '\0') ? 7 : 3;
}

void NonInteractiveIo::Flush(const VideoAdapter&, bool) {}

bool NonInteractiveIo::ReadInput(bool wait) {
  if (input_ended_) return false;
  pollfd ready{options_.input_fd, POLLIN, 0};
  int polled = 0;
  do {
    polled = ::poll(&ready, 1, wait ? -1 : 0);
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
  idle_since_.reset();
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
