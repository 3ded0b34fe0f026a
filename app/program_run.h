// The program run: open the screen, draw the head, run the lamps until a key is
// pressed, take that key, close the screen, end with status 0.
#pragma once

void OpenGraphics();
[[noreturn]] void ProgramRun();
