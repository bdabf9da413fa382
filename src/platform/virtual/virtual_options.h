// What a test chooses of a virtual machine before it starts (the adapter, the command line, the
// drive and folder, the clock, the limits), the faults a drive can be given, and the record of a
// child run.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/dos_types.h"
#include "platform/invocation.h"
#include "platform/video_adapter.h"

namespace dkl {

// Thrown when the program waits for a key that was never scripted, or polls without end: the
// test fails with this message instead of hanging. RunProgram never catches it.
struct VirtualMachineStuck : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct VirtualOptions {
  AdapterKind adapter = AdapterKind::kVga;
  uint8_t video_mode = 3;
  uint8_t startup_attribute = 0x07;  // stored in every cell of the screen before start
  Bytes program_path = "C:\\UTIL\\DEKLUTR.EXE";
  Bytes command_tail;
  // The words as a host passes them (each one word, blanks and all); none under DOS.
  std::optional<std::vector<Bytes>> argument_words;
  std::map<Bytes, Bytes> environment;  // names in upper case
  char current_drive = 'C';
  Bytes current_directory = "\\";  // of the current drive
  DosDate date{1992, 6, 15};
  DosTime time{13, 45, 30, 55};
  uint32_t poll_limit = 100000;  // KeyWaiting calls in a row without a key before it is stuck
  uint32_t dynamic_memory_bytes = 4096;  // the heap the program may take, as under DOS
  // A drive that stands for the host's whole root, mounted by default and not by name: walks
  // of it are refused, as on the host's C: without DEKLUTR_DRIVE_C.
  std::optional<char> whole_host_drive;
  // A drive another run is walking: a walk of it is refused, as on the host.
  std::optional<char> drive_walked_elsewhere;
  // False stands for a host whose standard output is not a terminal that shows the screen.
  bool screen_shown = true;
  // Host files that lie outside every drive (a drive L: stands for the host folder /mnt/l), by
  // full host path, e.g. "/home/me/.config/deklutr/DEKLUTR.LST".
  std::vector<std::string> unreached_host_files;
  // The host's folders of settings (invocation.h), as a host's environment would give them; DOS
  // has none.
  std::vector<ConfigFolder> config_folders;
  // The interpreter COMSPEC names and the tools it runs are the ones shipped with the program
  // (they record what they do and can preview); false stands for a foreign interpreter.
  bool own_tools = true;
};

// Faults a drive or a file can be given.
enum class DiskFault : uint8_t {
  kNone,
  // Every disk access on the drive fails with 152: change directory, searches, opens, creates,
  // reads, writes. The current directory, drive selection, seeks and closes still work.
  kNotReady,
  kWriteProtected,  // every create, write, truncate or open for writing fails with 150
};

struct ChildRun {
  Bytes program;         // as passed to Execute, cut to the 79 characters DOS takes
  Bytes tail;            // as passed to Execute
  Bytes directory;       // the full current directory while it ran, e.g. C:\GAMES
  bool preview = false;  // run during a preview: a hook standing for the tools changes nothing
};

}  // namespace dkl
