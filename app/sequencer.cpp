// The lamp sequencer: darken the lamp lit last, light the next, then advance. The
// middle lamp comes between every red and green; which of the two follows it
// depends on the lamp lit before it.
#include "app/sequencer.h"

#include "app/signal_head.h"
#include "platform/graphics.h"

std::int16_t PreviousLamp = 0;
std::int16_t CurrentLamp = 1;

namespace {
bool IsLamp(std::int16_t lamp) {
  return lamp >= 0 && lamp <= 2;
}
}  // namespace

void InitSequencer() {
  PreviousLamp = 0;
  CurrentLamp = 1;
}

void SequencerTick() {
  if (IsLamp(PreviousLamp)) PaintLamp(PreviousLamp, Black);
  if (IsLamp(CurrentLamp)) PaintLamp(CurrentLamp, LitColour(CurrentLamp));

  if (CurrentLamp == 0) {
    PreviousLamp = 0;
    CurrentLamp = 1;
  } else if (CurrentLamp == 2) {
    PreviousLamp = 2;
    CurrentLamp = 1;
  } else if (CurrentLamp == 1 && PreviousLamp == 0) {
    PreviousLamp = 1;
    CurrentLamp = 2;
  } else if (CurrentLamp == 1 && PreviousLamp == 2) {
    PreviousLamp = 1;
    CurrentLamp = 0;
  }
}
