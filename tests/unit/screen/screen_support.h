// A fresh program on a fresh virtual machine with the console started as at program start, and
// the means to see which cells a drawing changed.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/virtual/virtual_machine.h"
#include "program/program.h"
#include "screen/colour_table.h"
#include "screen/text_console.h"

namespace dkl::testing {

struct ScreenOn {
  explicit ScreenOn(VirtualOptions options = {}) : vm(options), p(vm) {
    StartConsole(p);
    ChooseColourTable(p);
    SetDisplayMode(p, p.console.DisplayMode);
  }
  VirtualMachine vm;
  Program p;
};

struct ScreenCell {
  int column = 0;  // 1-based screen coordinates
  int row = 0;
  uint8_t character = 0;
  uint8_t attribute = 0;
  friend bool operator==(const ScreenCell&, const ScreenCell&) = default;
};

inline std::vector<ScreenCell> AllCells(const VirtualMachine& vm) {
  std::vector<ScreenCell> cells;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      cells.push_back({column, row, vm.CharAt(column, row), vm.AttributeAt(column, row)});
    }
  }
  return cells;
}

// The cells that differ from the picture taken before, in screen order.
inline std::vector<ScreenCell> ChangedCells(const std::vector<ScreenCell>& before,
                                            const VirtualMachine& vm) {
  std::vector<ScreenCell> changed;
  const std::vector<ScreenCell> after = AllCells(vm);
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (!(after[i] == before[i])) changed.push_back(after[i]);
  }
  return changed;
}

// The current window as {left, top, right, bottom}, screen coordinates.
inline std::array<int, 4> WindowOf(const Program& p) {
  const Window& w = p.console.window;
  return {w.left, w.top, w.right, w.bottom};
}

}  // namespace dkl::testing
