/*
 * Builds a VGA adapter in the console's startup mode and forwards service notices.
 */
#include "platform/host/host_video.h"

namespace dkl {

HostVideo::HostVideo(HostConsoleIo& io)
    : io_(io), adapter_(AdapterKind::kVga, io.StartupVideoMode()) {}

void HostVideo::Serve() {
  io_.NoteOtherService();
}

}  // namespace dkl
