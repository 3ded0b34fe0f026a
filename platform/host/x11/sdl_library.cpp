// Opens libSDL2 with the loader and fills the host's table of its functions.
#include "platform/host/x11/sdl_library.h"

#include <dlfcn.h>
#include <sys/resource.h>

#include <cstring>
#include <new>

namespace platform {
namespace {

constexpr const char* kLibraryName = "libSDL2-2.0.so.0";

// The loader tells why it failed only in words, and leaves errno alone. Its own
// blocks that could not be had it says it cannot allocate or create (or "out of
// memory" when even the words could not be had). A mapping refused is told the
// same whatever refused it; under a limit on the address space it is the limit,
// elsewhere (a library on a mount that forbids running code) another host may
// still serve.
bool LoaderRanOutOfMemory(const char* error) {
  if (error == nullptr) return true;
  for (const char* words :
       {"out of memory", "cannot allocate", "cannot create", "cannot extend global scope"}) {
    if (std::strstr(error, words) != nullptr) return true;
  }
  if (std::strstr(error, "failed to map segment") == nullptr &&
      std::strstr(error, "cannot map zero-fill pages") == nullptr) {
    return false;
  }
  rlimit address{};
  rlimit data{};
  return (getrlimit(RLIMIT_AS, &address) == 0 && address.rlim_cur != RLIM_INFINITY) ||
         (getrlimit(RLIMIT_DATA, &data) == 0 && data.rlim_cur != RLIM_INFINITY);
}

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

}  // namespace

std::optional<SdlLibrary> LoadSdlLibrary() {
  dlerror();  // forget an earlier failure, so that the words read below are this one's
  // Never closed: see the header.
  void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    if (LoaderRanOutOfMemory(dlerror())) throw std::bad_alloc();
    return std::nullopt;
  }
  SdlLibrary sdl{};
  const bool found = Find(library, "SDL_InitSubSystem", sdl.InitSubSystem) &&
                     Find(library, "SDL_QuitSubSystem", sdl.QuitSubSystem) &&
                     Find(library, "SDL_CreateWindow", sdl.CreateWindow) &&
                     Find(library, "SDL_DestroyWindow", sdl.DestroyWindow) &&
                     Find(library, "SDL_ShowWindow", sdl.ShowWindow) &&
                     Find(library, "SDL_SetWindowSize", sdl.SetWindowSize) &&
                     Find(library, "SDL_SetWindowPosition", sdl.SetWindowPosition) &&
                     Find(library, "SDL_SetWindowMinimumSize", sdl.SetWindowMinimumSize) &&
                     Find(library, "SDL_GetWindowSize", sdl.GetWindowSize) &&
                     Find(library, "SDL_GetWindowWMInfo", sdl.GetWindowWMInfo) &&
                     Find(library, "SDL_PollEvent", sdl.PollEvent) &&
                     Find(library, "SDL_EventState", sdl.EventState) &&
                     Find(library, "SDL_GetError", sdl.GetError);
  if (!found) return std::nullopt;
  return sdl;
}

}  // namespace platform
