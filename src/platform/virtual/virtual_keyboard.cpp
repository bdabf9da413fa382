/*
 * Feeds the program scripted keys and throws when it waits or polls with none to come. A requested
 * end comes before any key, in KeyWaiting and ReadKey alike.
 */
#include "platform/virtual/virtual_keyboard.h"

#include "platform/runtime.h"

namespace dkl {

bool VirtualKeyboard::KeyWaiting() {
  VirtualState& s = state_;
  if (s.end_requested) throw ProgramEnd{kCtrlCExitCode};
  if (!s.keys.empty()) {
    s.idle_polls = 0;
    return true;
  }
  // With a limit of 3, the fourth empty test in a row throws.
  if (++s.idle_polls > s.options.poll_limit) {
    throw VirtualMachineStuck(
        "program polls the keyboard forever: " + std::to_string(s.idle_polls) +
        " key-waiting tests in a row with nothing else done, and no key "
        "scripted");
  }
  return false;
}

BiosKey VirtualKeyboard::ReadKey() {
  VirtualState& s = state_;
  if (s.end_requested) throw ProgramEnd{kCtrlCExitCode};
  s.Serve();
  // KeyWaiting does not report these keys, so only a program that really waits for a key gets
  // them.
  if (s.keys.empty() && !s.keys_when_waited.empty()) {
    const BiosKey key = s.keys_when_waited.front();
    s.keys_when_waited.pop_front();
    return key;
  }
  if (s.keys.empty()) throw VirtualMachineStuck("program waits for a key that was not scripted");
  const BiosKey key = s.keys.front();
  s.keys.pop_front();
  return key;
}

}  // namespace dkl
