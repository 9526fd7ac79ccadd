// x11.h — the X window a screensaver hands the demo, found and measured through Xlib.
//
// x_window(id, target) asks the X server named by DISPLAY for window id, or for the root window
//                      when id is 0: its id and size into target. Returns 0 when found,
//                      no_window when the server has no such window, no_display when no server
//                      answers.
#pragma once

#include <cstdint>

struct x_target {
  uint32_t id;            // the X window's id
  int32_t width, height;  // its size in pixels
};

constexpr int no_window = 2, no_display = 1;

int x_window(uint32_t id, x_target& target);
