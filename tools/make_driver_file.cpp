// Writes the driver file for the 640 x 480, 16-colour mode to the path given.
#include <cstdio>
#include <fstream>

#include "platform/graphics/driver_file.h"
#include "tools/command_line.h"

namespace {

constexpr char kUsage[] =
    "usage: make-driver-file OUTPUT\n"
    "Writes the driver file for the 640 x 480, 16-colour mode to OUTPUT.\n";

}  // namespace

int main(int argc, char** argv) {
  const tools::CommandLine line(argc, argv, "make-driver-file", kUsage);
  // Ends the run with the usage unless there is exactly one operand, so the index below is in
  // range.
  line.ExpectOperands(1, 1);
  const std::string& output = line.Operands()[0];
  const auto bytes = platform::EncodeDriver(platform::DriverInfo{});
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so a disk that fills up at the last moment shows in
  // the test below. A file that could not be opened fails the same test.
  out.close();
  if (!out) {
    std::fprintf(stderr, "make-driver-file: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
