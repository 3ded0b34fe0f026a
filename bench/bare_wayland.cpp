// The least a Wayland window costs: a plain xdg_toplevel showing shared-memory
// buffers of the sizes it is given, drawn once, then waiting on the compositor
// until it is ended. The memory benchmark reads its peak memory beside the
// program's, with buffers of the same sizes, in the same compositor.
//
//   bare-wayland WIDTHxHEIGHT...     one buffer for each size; the first is shown
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "xdg-shell-client-protocol.h"

namespace {

// Opens a Wayland window, fills one shared-memory buffer for each size on the command line, shows
// the first and then handles events until the window is closed or the connection fails. The
// listeners run inside the roundtrip and dispatch calls in main and report back through the
// Globals object on main's stack. The order matters to the protocol: bind the globals, give the
// surface its toplevel role, commit it without a buffer, wait for the configure event, and only
// then attach a buffer.
struct Globals {
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* wm_base = nullptr;
  bool configured = false;
};

// Runs once for each global the compositor announces. One that is never announced leaves its
// pointer null, which main tests after the roundtrip.
void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t) {
  auto* g = static_cast<Globals*>(data);
  // As a string_view, == compares the characters and not the addresses.
  const std::string_view which = interface;
  if (which == wl_compositor_interface.name) {
    g->compositor =
        static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  } else if (which == wl_shm_interface.name) {
    g->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (which == xdg_wm_base_interface.name) {
    g->wm_base =
        static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
  }
}
void GlobalRemove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener kRegistry{Global, GlobalRemove};

// A compositor may treat a client that leaves pings unanswered as hung.
void Ping(void*, xdg_wm_base* wm_base, std::uint32_t serial) {
  xdg_wm_base_pong(wm_base, serial);
}
constexpr xdg_wm_base_listener kWmBase{Ping};

// The acknowledgement has to go out before the commit that carries the first buffer.
void SurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
  xdg_surface_ack_configure(surface, serial);
  static_cast<Globals*>(data)->configured = true;
}
constexpr xdg_surface_listener kSurface{SurfaceConfigure};

// The suggested size is ignored, since the buffers keep the sizes from the command line.
void ToplevelConfigure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
// Ends the process from inside dispatch; this is the one way to status 0.
void ToplevelClose(void*, xdg_toplevel*) {
  _exit(0);
}
// Bound at version 1: the later events never come.
constexpr xdg_toplevel_listener kToplevel{ToplevelConfigure, ToplevelClose, nullptr, nullptr};

int Fail(const char* what) {
  std::fprintf(stderr, "bare-wayland: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  struct Size {
    int width, height;
  };
  std::vector<Size> sizes;
  for (int i = 1; i < argc; ++i) {
    Size s{};
    if (std::sscanf(argv[i], "%dx%d", &s.width, &s.height) != 2 || s.width <= 0 || s.height <= 0 ||
        s.width > 16384 || s.height > 16384) {
      std::fprintf(stderr, "usage: bare-wayland WIDTHxHEIGHT...\n");
      return 2;
    }
    sizes.push_back(s);
  }
  if (sizes.empty()) {
    std::fprintf(stderr, "usage: bare-wayland WIDTHxHEIGHT...\n");
    return 2;
  }
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return Fail("no compositor");
  Globals g;
  wl_registry_add_listener(wl_display_get_registry(display), &kRegistry, &g);
  // Waits until the compositor has handled everything sent so far, so Global has seen the whole
  // list.
  wl_display_roundtrip(display);
  if (!g.compositor || !g.shm || !g.wm_base) return Fail("the compositor lacks a global");
  xdg_wm_base_add_listener(g.wm_base, &kWmBase, nullptr);
  wl_surface* surface = wl_compositor_create_surface(g.compositor);
  xdg_surface* shell_surface = xdg_wm_base_get_xdg_surface(g.wm_base, surface);
  xdg_surface_add_listener(shell_surface, &kSurface, &g);
  xdg_toplevel* toplevel = xdg_surface_get_toplevel(shell_surface);
  xdg_toplevel_add_listener(toplevel, &kToplevel, nullptr);
  xdg_toplevel_set_title(toplevel, "bare");
  wl_surface_commit(surface);
  while (!g.configured) {
    if (wl_display_dispatch(display) < 0) return Fail("the compositor went away");
  }
  std::vector<wl_buffer*> buffers;
  for (const Size& s : sizes) {
    const int stride = s.width * 4;
    // At the largest size accepted, 16384 x 16384, the stride is 65536 and the total 1073741824
    // bytes, which still fits the int32 that wl_shm_create_pool takes.
    const std::size_t bytes = static_cast<std::size_t>(stride) * s.height;
    const int fd = memfd_create("bare-wayland", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) return Fail("no shared memory");
    void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) return Fail("no shared memory");
    std::memset(pixels, 0x20, bytes);  // every page touched, as a drawn picture's are
    wl_shm_pool* pool = wl_shm_create_pool(g.shm, fd, static_cast<std::int32_t>(bytes));
    buffers.push_back(
        wl_shm_pool_create_buffer(pool, 0, s.width, s.height, stride, WL_SHM_FORMAT_XRGB8888));
    // The buffer keeps the pool's memory alive and the mapping outlasts its descriptor, so both
    // handles can go while the pages stay in use.
    wl_shm_pool_destroy(pool);
    close(fd);
  }
  // The other buffers are never attached; they are there for the memory they take.
  wl_surface_attach(surface, buffers.front(), 0, 0);
  wl_surface_damage(surface, 0, 0, sizes.front().width, sizes.front().height);
  wl_surface_commit(surface);
  while (wl_display_dispatch(display) >= 0) {
  }
  return Fail("the compositor went away");
}
