// A Windows program for the wine tests: opens the screen as the program does, then
// writes each keystroke it reads, as the program's ReadKey returns it, one line a
// keystroke in hex ("61", "00 48" for an extended key), until it has read as
// many as its argument says; then closes the screen and ends with status 0.
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/graphics.h"

int main(int argc, char* argv[]) {
  const int wanted = argc > 1 ? std::atoi(argv[1]) : 1;
  StartRun();
  std::int16_t driver = VGA;
  std::int16_t mode = VGAHi;
  InitGraph(driver, mode, "");
  SetFillStyle(SolidFill, DarkGray);  // ends the run at once where no screen opened
  Bar(0, 0, 639, 479);
  for (int read = 0; read < wanted; ++read) {
    while (!KeyPressed()) Delay(5);
    const auto first = static_cast<unsigned char>(ReadKey());
    if (first == 0) {
      std::printf("00 %02X\n", static_cast<unsigned char>(ReadKey()));
    } else {
      std::printf("%02X\n", first);
    }
    std::fflush(stdout);
  }
  CloseGraph();
  EndRun(0);
}
