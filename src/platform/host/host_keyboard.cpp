/*
 * A key that KeyWaiting polls is kept until ReadKey takes it, so repeated tests lose nothing and
 * poll again only when none is kept.
 */
#include "platform/host/host_keyboard.h"

namespace dkl {

bool HostKeyboard::KeyWaiting() {
  io_.Flush(adapter_, false);
  if (!waiting_key_) waiting_key_ = io_.PollKey();
  return waiting_key_.has_value();
}

BiosKey HostKeyboard::ReadKey() {
  io_.NoteOtherService();
  io_.Flush(adapter_, true);
  if (waiting_key_) {
    const BiosKey key = *waiting_key_;
    waiting_key_.reset();
    return key;
  }
  return io_.WaitKey();
}

}  // namespace dkl
