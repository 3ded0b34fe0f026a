// SDL2, loaded when the X11 host is tried rather than when the program starts:
// the library and all it brings (sound, other window systems, codecs) cost every
// run their start-up pages, and only a run on an X display uses them. The table
// holds the functions the host calls, each typed as SDL's own header declares it.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>

#include <optional>

namespace platform {

struct SdlLibrary {
  decltype(&SDL_InitSubSystem) InitSubSystem;
  decltype(&SDL_QuitSubSystem) QuitSubSystem;
  decltype(&SDL_CreateWindow) CreateWindow;
  decltype(&SDL_DestroyWindow) DestroyWindow;
  decltype(&SDL_ShowWindow) ShowWindow;
  decltype(&SDL_SetWindowSize) SetWindowSize;
  decltype(&SDL_SetWindowPosition) SetWindowPosition;
  decltype(&SDL_SetWindowMinimumSize) SetWindowMinimumSize;
  decltype(&SDL_GetWindowSize) GetWindowSize;
  decltype(&SDL_GetWindowWMInfo) GetWindowWMInfo;
  decltype(&SDL_PollEvent) PollEvent;
  decltype(&SDL_EventState) EventState;
  decltype(&SDL_GetError) GetError;
};

// Loads libSDL2 (once loaded it stays so for the rest of the process: SDL's
// threads and exit handlers may still run its code) and looks its functions up.
// Nothing when it is not installed, is not a library or lacks one of them; throws
// std::bad_alloc when the loader ran out of memory.
std::optional<SdlLibrary> LoadSdlLibrary();

}  // namespace platform
