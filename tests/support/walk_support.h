// A drive D: to walk on the virtual machine, and the texts its log ends with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "screen/number_text.h"
#include "support/virtual_run.h"

namespace dkl::testing {

inline constexpr const char* kComspec = "C:\\COMMAND.COM";
inline constexpr const char* kLog = "D:\\DEKLUTR.FLS";

// Drive D: to walk, started from C:\UTIL, the list and comment files in D:'s root (the
// directory current when they are checked). COMSPEC names C:\COMMAND.COM unless the options
// set it.
struct Walk {
  explicit Walk(const char* tail = "/a d:", VirtualOptions options = {}) {
    options = WithTail(tail, options);
    options.current_directory = "\\UTIL";
    options.environment.try_emplace("COMSPEC", kComspec);  // unless the test chose another
    owned = MachineWith(options);
    owned->PutFile(kComspec, "MZ");
    owned->AddDrive('D');
    owned->PutFile("D:\\DEKLUTR.LST", "FILE_ID.DIZ\r\n");
    owned->PutFile("D:\\DEKLUTR.CMT", "Clean.\r\n");
  }
  VirtualMachine& vm() { return *owned; }
  std::string Log() { return vm().FileContents(kLog).value_or("<no log>"); }
  // The archive names the archiver was asked to delete from, in order.
  std::vector<std::string> Cleaned() {
    std::vector<std::string> names;
    for (const ChildRun& run : vm().child_runs()) {
      if (run.tail.find(" -d @") == Bytes::npos) continue;
      const std::string name = run.tail.substr(9, run.tail.find(" -d @") - 9);
      names.push_back(run.directory + "\\" + name);
    }
    return names;
  }
  std::unique_ptr<VirtualMachine> owned;
};

// The report block in the log; grouped numbers are checked on their own elsewhere.
inline std::string Report(int count, int64_t before, int64_t after) {
  auto grouped = [](int64_t value) { return GroupDigits(NumberToText(value)).str(); };
  return "\r\n" + std::to_string(count) + " files processed totaling " + grouped(before) +
         " Bytes.\r\n" + "    After DKL processing     " + grouped(after) + " Bytes.\r\n" +
         "    For a savings of         " + grouped(before - after) + " Bytes.\r\n\r\n";
}

inline const std::string kAbortBlock = "\r\n ***** User aborted process *****\r\n\r\n";

}  // namespace dkl::testing
