// The lamp sequencer: yellow, green, yellow, red, and again from yellow, one step
// a tick.
#pragma once

#include <cstdint>

// The lamp that the previous tick lit, which the next tick darkens.
extern std::int16_t PreviousLamp;
// The lamp that the next tick lights.
extern std::int16_t CurrentLamp;

void InitSequencer();
void SequencerTick();
