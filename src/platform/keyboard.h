// The keyboard role: the BIOS keyboard service (INT 16h).
#pragma once

#include <cstdint>

namespace dkl {

// A keystroke as the BIOS keyboard service returns it: character 0 for keys without one.
struct BiosKey {
  uint8_t character = 0;
  uint8_t scan = 0;
};

// Enter, the key a host gives for its Enter or Return and where no key can come any more.
inline constexpr BiosKey kEnterKey = {13, 0x1C};

// Both services may end the program instead of returning, as a Ctrl-C noticed by DOS does: they
// throw ProgramEnd{kCtrlCExitCode} (exit_codes.h) when the user pressed Ctrl-C or the host asked
// the run to end (SIGINT, SIGTERM, SIGHUP), and KeyWaiting also when input has ended for good and
// the program keeps polling for a key that cannot come. The virtual machine throws
// VirtualMachineStuck from them for a wait or a poll its test did not script.
class Keyboard {
 public:
  virtual ~Keyboard() = default;

  virtual bool KeyWaiting() = 0;  // AH=01h: does not wait
  virtual BiosKey ReadKey() = 0;  // AH=00h: waits for a key
};

}  // namespace dkl
