// x11.cpp — the one file that talks to X itself, for the screensaver's window.
#include "platform/x11.h"

#include <X11/Xlib.h>

bool window_id(const char* text, uint32_t& id) {
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* c = hex ? text + 2 : text;
  if (!*c) return false;
  uint64_t n = 0;
  for (; *c; c++) {
    const int digit = *c >= '0' && *c <= '9'          ? *c - '0'
                      : hex && *c >= 'a' && *c <= 'f' ? *c - 'a' + 10
                      : hex && *c >= 'A' && *c <= 'F' ? *c - 'A' + 10
                                                      : -1;
    if (digit < 0) return false;
    n = n * (hex ? 16 : 10) + digit;
    if (n > UINT32_MAX) return false;
  }
  if (n == 0) return false;
  id = static_cast<uint32_t>(n);
  return true;
}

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
