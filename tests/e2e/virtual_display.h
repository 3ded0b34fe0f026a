// A virtual X display of its own for one test: Xvfb on a display number that it
// picks itself among the free ones, stopped when the test lets go of it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/child_process.h"

namespace e2e {

class VirtualDisplay {
 public:
  // Starts Xvfb with one screen of `width` x `height` at `depth` bits, and any
  // `more` arguments (more screens, visuals); throws when it does not come up
  // within `timeout`.
  VirtualDisplay(int width, int height, int depth = 24, std::vector<std::string> more = {},
                 std::chrono::milliseconds timeout = std::chrono::seconds{20});
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // The value for DISPLAY, e.g. ":3".
  const std::string& Name() const { return name_; }

  // Ends the server with `signal`, as a crash or a shutdown would, and waits for
  // it; what a killed server leaves behind is removed.
  void Kill(int signal);
  // Stops the server where it stands, as a hung one would be, or lets it go on.
  void Freeze(bool frozen);

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string name_;
  std::string number_;
};

}  // namespace e2e
