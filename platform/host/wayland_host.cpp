// The Wayland host: a native Wayland window (placeholder until it is written).
#include "platform/host/host_makers.h"
#include "platform/host/posix_host.h"

namespace platform {

std::unique_ptr<Host> MakeWaylandHost() {
  return std::make_unique<PosixHost>();
}

}  // namespace platform
