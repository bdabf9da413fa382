#include "screen/video_store.h"

#include "platform/video.h"
#include "screen/screen.h"

namespace dkl {

namespace {

constexpr uint8_t kRetraceBit = 0x01;

void WaitForRetrace(Video& video, bool in_retrace) {
  while (((video.ReadPort(kCgaStatusPort) & kRetraceBit) != 0) != in_retrace) {
  }
}

}  // namespace

void StoreCells(Screen& s, uint8_t column, uint8_t row, std::span<const uint16_t> cells) {
  Video& video = s.machine.video();
  const uint16_t segment =
      video.BiosVideoMode() == 7 ? kMonochromeVideoSegment : kColourVideoSegment;
  const uint32_t columns = video.BiosScreenColumns();
  const uint32_t offset = ((static_cast<uint32_t>(row) - 1) * columns + (column - 1)) * 2;
  if (!s.console.SnowFreeWrites) {
    video.StoreVideoBlock(segment, offset, cells);
    return;
  }
  // A CGA shows snow when its memory is written while it draws: each cell goes in at the start
  // of a retrace, with interrupts held off so the retrace is not missed.
  for (std::size_t i = 0; i < cells.size(); ++i) {
    WaitForRetrace(video, false);
    video.DisableInterrupts();
    WaitForRetrace(video, true);
    video.StoreVideoCell(segment, offset + 2 * static_cast<uint32_t>(i), cells[i]);
    video.EnableInterrupts();
  }
}

}  // namespace dkl
