// x11.h — the screensaver hack: the demo drawn into an X window it is handed, with Xlib alone.
//
// x11_hack(o)  plays the programme round after round, each from frame 0 and a fresh start-up,
//              paced by PALUNE_FPS, into the window o's --window-id names, or for --root into
//              $XSCREENSAVER_WINDOW, else the root window: scaled by whole numbers into the
//              window (fitted where it is smaller than the picture), bars around, re-fitted when
//              its size changes. Returns the exit status once said why in one line:
//              2 for an id that names no window that can be drawn (none, or input-only), 1 for
//              no X display, a visual other than 15/16/24/32-bit TrueColor, a side over
//              max_side, no memory for the picture. The window destroyed under it ends it quietly
//              with 0. SIGTERM or SIGINT ends it at once, in any state, by that same signal, as
//              xscreensaver's hacks end; it leaves nothing behind.
#pragma once

#include <cstdint>

// X addresses pixels with 16-bit signed coordinates: past this no request reaches the far edge.
constexpr int32_t max_side = 32767;

struct options;
int x11_hack(const options& o);
