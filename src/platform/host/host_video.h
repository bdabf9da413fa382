// The host's video role: an in-process display adapter (platform/video_adapter.h) that the
// console shows on the terminal, and a table of vectors that nothing on the host calls.
#pragma once

#include "platform/adapter_video.h"
#include "platform/host/host_console_io.h"
#include "platform/video_adapter.h"

namespace dkl {

class HostVideo : public AdapterVideo {
 public:
  explicit HostVideo(HostConsoleIo& io);

  VideoAdapter& adapter() override { return adapter_; }

 private:
  VectorTable& vectors() override { return vectors_; }
  // Every service tells the console, whose stuck-poll watch then starts again. The bell
  // belongs to the terminal, which the console owns.
  void Serve() override;

  HostConsoleIo& io_;
  VideoAdapter adapter_;
  VectorTable vectors_{};
};

}  // namespace dkl
