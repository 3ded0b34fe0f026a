// The desktop session's message bus, as the window hosts' libraries look for it
// (SDL as its video starts, the frame library for the cursor settings). With no
// bus address in the environment, the bus library would start a bus of its own
// by running dbus-launch: a process that outlives the run and holds up the
// window for seconds. The program starts no process: where the address is not
// set, it names the user's bus if there is one, and otherwise an address that
// fails at once. An address that cannot be set for want of memory is that.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

namespace platform {

// `path` as a value in a bus address: bytes other than the plain ones as %XX.
inline std::string BusAddressValue(std::string_view path) {
  std::string value;
  for (const char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
    if (plain) {
      value += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02x", static_cast<unsigned char>(c));
      value += escaped;
    }
  }
  return value;
}

inline void SetBusAddress(const std::string& address) {
  if (setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1) != 0) throw std::bad_alloc();
}

inline void NameSessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime == '/') {
    const std::string bus = std::string(runtime) + "/bus";
    struct stat status {};
    if (stat(bus.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
      SetBusAddress("unix:path=" + BusAddressValue(bus));
      return;
    }
  }
  // A transport the bus library does not know: its connection fails at once.
  SetBusAddress("disabled:");
}

}  // namespace platform
