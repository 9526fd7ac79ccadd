// saver.h — what a screensaver's window shows, read back and held to the programme's frames.
//
// exact_frame(x, win, width, height, keep)  the lights scene's frame that window win (width x
//                  height) shows letterboxed: every pixel, bars and all, as letterbox() draws it,
//                  with only the bits `keep` of each kept (a 16-bit screen's); -1 for none.
// shown_exactly(d, x, win, width, height, keep)  waits for exact_frame to find one and returns
//                  it; -1 once the demo has ended or patience runs out.
#pragma once

#include "xserver.h"

int exact_frame(Display* x, Window win, int width, int height, uint32_t keep = 0xFFFFFF);
int shown_exactly(const demo& d, Display* x, Window win, int width, int height,
                  uint32_t keep = 0xFFFFFF);
