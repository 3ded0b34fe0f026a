// The console library and the end of run: keyboard, millisecond delay, and the one
// way every run ends.
#pragma once

#include <cstdint>
#include <string_view>

// Arms the console for a run: clears the keystroke state and the break flag and
// starts watching for Ctrl-Break and the interrupt signal. Called once, first.
void StartRun();

// True when a keystroke is waiting; consumes nothing and never waits.
bool KeyPressed();
// Takes one keystroke and returns its character; an extended key returns 0 and
// leaves its scan code for the next call.
char ReadKey();
// Waits `ms` milliseconds without looking at the keyboard.
void Delay(std::uint16_t ms);

// Ends the run with `status`, after writing `message` (if any) where the user sees it.
[[noreturn]] void EndRun(int status, std::string_view message = {});
