// x11.cpp — the one file that talks to X itself, for the screensaver's window.
#include "platform/x11.h"

#include <X11/Xlib.h>

static bool failed;  // an X request made while looking failed
static int note_failure(Display*, XErrorEvent*) {
  failed = true;
  return 0;
}

int x_window(uint32_t id, x_target& target) {
  Display* x = XOpenDisplay(nullptr);
  if (!x) return no_display;
  const Window w = id ? id : DefaultRootWindow(x);
  failed = false;
  const auto before = XSetErrorHandler(note_failure);
  XWindowAttributes a;
  const bool found = XGetWindowAttributes(x, w, &a) && !failed;
  XSetErrorHandler(before);
  XCloseDisplay(x);
  if (!found) return no_window;
  target = {static_cast<uint32_t>(w), a.width, a.height};
  return 0;
}
