// The least an X11 window costs: a plain window showing an image of the size it
// is given from the client's own memory, drawn once, then waiting for events
// until it is ended. The memory benchmark reads its peak memory beside the
// program's, with an image of the same size, on the same display.
//
//   bare-x11 WIDTHxHEIGHT
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  int width = 0, height = 0;
  if (argc != 2 || std::sscanf(argv[1], "%dx%d", &width, &height) != 2 || width <= 0 ||
      height <= 0 || width > 16384 || height > 16384) {
    std::fprintf(stderr, "usage: bare-x11 WIDTHxHEIGHT\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "bare-x11: no display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window window =
      XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, 0, 0);
  XSelectInput(display, window, ExposureMask | StructureNotifyMask);
  XStoreName(display, window, "bare");
  XMapWindow(display, window);
  const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
  auto* data = static_cast<char*>(std::malloc(bytes));
  if (data == nullptr) return 1;
  std::memset(data, 0x20, bytes);  // every page touched, as a drawn picture's are
  XImage* image = XCreateImage(
      display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
      ZPixmap, 0, data, static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
  if (image == nullptr) return 1;
  const GC gc = DefaultGC(display, screen);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == Expose && event.xexpose.count == 0) {
      XPutImage(display, window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width),
                static_cast<unsigned>(height));
    }
  }
}
