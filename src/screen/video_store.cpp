#include "screen/video_store.h"

#include "platform/machine.h"
#include "screen/program.h"

namespace dkl {

namespace {

constexpr uint8_t kRetraceBit = 0x01;

void WaitForRetrace(Machine& machine, bool in_retrace) {
  while (((machine.ReadPort(kCgaStatusPort) & kRetraceBit) != 0) != in_retrace) {
  }
}

}  // namespace

void StoreCells(Program& p, uint8_t column, uint8_t row, std::span<const uint16_t> cells) {
  Machine& machine = p.machine;
  const uint16_t segment =
      machine.BiosVideoMode() == 7 ? kMonochromeVideoSegment : kColourVideoSegment;
  const uint32_t columns = machine.BiosScreenColumns();
  const uint32_t offset = ((static_cast<uint32_t>(row) - 1) * columns + (column - 1)) * 2;
  if (!p.console.SnowFreeWrites) {
    machine.StoreVideoBlock(segment, offset, cells);
    return;
  }
  // A CGA shows snow when its memory is written while it draws: each cell goes in at the start
  // of a retrace, with interrupts held off so the retrace is not missed.
  for (std::size_t i = 0; i < cells.size(); ++i) {
    WaitForRetrace(machine, false);
    machine.DisableInterrupts();
    WaitForRetrace(machine, true);
    machine.StoreVideoCell(segment, offset + 2 * static_cast<uint32_t>(i), cells[i]);
    machine.EnableInterrupts();
  }
}

}  // namespace dkl
