// Running the whole program on a fresh virtual machine, and reading what it left on screen.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "control/run_program.h"
#include "platform/virtual/virtual_machine.h"

namespace dkl::testing {

// The screen row with trailing blanks removed.
inline std::string RowText(const VirtualMachine& vm, int row) {
  std::string text = vm.ScreenRow(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// True when the screen holds the text, read row after row as the console wraps: a runtime
// error line stands where the cursor was and may run on into the next row.
inline bool ScreenContains(const VirtualMachine& vm, const std::string& text) {
  std::string screen;
  for (int row = 1; row <= 25; ++row) screen += vm.ScreenRow(row);
  return screen.find(text) != std::string::npos;
}

// Every row down to the last non-blank one.
inline std::vector<std::string> ScreenLines(const VirtualMachine& vm) {
  std::vector<std::string> lines;
  for (int row = 1; row <= 25; ++row) lines.push_back(RowText(vm, row));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Puts the program's own executable where the machine says it was started from, so start-up
// finds a file without a configuration record.
inline void InstallProgramFile(VirtualMachine& vm) {
  const Bytes path = vm.invocation().ProgramPath();
  const Bytes folder = path.substr(0, path.rfind('\\'));
  if (folder.size() > 2 && !vm.Exists(folder)) vm.MakeDirectory(folder);
  std::string image = "MZ";
  for (int i = 0; image.size() < 3000; ++i) image += static_cast<char>(i * 7 % 251);
  vm.PutFile(path, image);
}

// A fresh machine with the program installed.
inline std::unique_ptr<VirtualMachine> MachineWith(const VirtualOptions& options) {
  auto vm = std::make_unique<VirtualMachine>(options);
  InstallProgramFile(*vm);
  return vm;
}

inline VirtualOptions WithTail(std::string tail, VirtualOptions options = {}) {
  options.command_tail = std::move(tail);
  return options;
}

}  // namespace dkl::testing
