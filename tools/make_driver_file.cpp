// Writes the driver file for the 640 x 480, 16-colour mode to the path given.
#include <cstdio>
#include <fstream>

#include "platform/graphics/driver_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-driver-file OUTPUT\n");
    return 2;
  }
  const auto bytes = platform::EncodeDriver(platform::DriverInfo{});
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make-driver-file: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
