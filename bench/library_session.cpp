// Opening and closing the library around a benchmark, leaving no state behind.
#include "bench/library_session.h"

#include "app/program_run.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/graphics/graphics_state.h"

namespace bench {

LibrarySession::LibrarySession() {
  StartRun();
  OpenGraphics();
}

LibrarySession::~LibrarySession() {
  CloseGraph();
}

bool LibrarySession::Open() const {
  return platform::CurrentGraphicsSettings().open;
}

}  // namespace bench
