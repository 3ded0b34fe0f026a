// The program run, phase by phase. The pause follows each tick in full; the
// keyboard is looked at once a pass, before the tick.
#include "app/program_run.h"

#include <cstdint>

#include "app/sequencer.h"
#include "app/signal_head.h"
#include "platform/console.h"
#include "platform/graphics.h"

namespace {
constexpr std::uint16_t TickDelay = 800;
}

void OpenGraphics() {
  std::int16_t driver = VGA;
  std::int16_t mode = VGAHi;
  InitGraph(driver, mode, "");
}

void ProgramRun() {
  OpenGraphics();
  DrawSignalHead();
  InitSequencer();
  while (!KeyPressed()) {
    SequencerTick();
    Delay(TickDelay);
  }
  ReadKey();
  CloseGraph();
  EndRun(0);
}
