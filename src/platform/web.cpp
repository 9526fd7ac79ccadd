// web.cpp — the demo's browser driver: the frame loop on the page's animation frames.
//
// With the page (web.html), the only code that knows the browser. The loop keeps the native
// driver's shape: each animation frame it polls for a key, holds the frame back until its
// deadline (the same pacer), draws the next frame and puts it on the canvas. After the show it
// waits for the page's "Play again" and starts over from frame 0. Built with -sASYNCIFY, so that
// awaiting the browser returns into the loop.
#include <emscripten.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "show/pacing.h"
#include "show/timeline.h"
#include "render/globals.h"

static uint32_t screen[w * h];  // the screen buffer v, 0x00RRGGBB
static uint32_t rgba[w * h];    // the frame as the canvas takes it: bytes R, G, B, 255

// The bodies below are JavaScript, which clang-format would mangle.
// clang-format off

// The time of the next animation frame, in ms of the page's monotonic clock. A hidden tab gets
// none, so the show pauses there.
EM_ASYNC_JS(double, animation_frame, (), {
  return await new Promise(resolve => requestAnimationFrame(resolve));
});

// Whether a key went down since the show started or since the last call.
EM_JS(int, key_pressed, (), {
  const pressed = Module.keyed;
  Module.keyed = false;
  return pressed;
});

EM_JS(void, listen_for_keys, (), {
  Module.keyed = false;
  addEventListener('keydown', () => { Module.keyed = true; });
});

EM_JS(void, put_frame, (const uint32_t* pixels), {
  if (!Module.picture) Module.picture = Module.canvas.getContext('2d').createImageData(400, 300);
  Module.picture.data.set(HEAPU8.subarray(pixels, pixels + 400 * 300 * 4));
  Module.canvas.getContext('2d').putImageData(Module.picture, 0, 0);
});

// The page offers to play the programme again; returns when the viewer takes the offer.
EM_ASYNC_JS(void, offer_again, (), {
  await Module.offerAgain();
});

// The page address's fps=VALUE, the page's PALUNE_FPS, into `out`: its length in bytes, or -1
// when the address has none.
EM_JS(int, fps_asked, (char* out, int size), {
  const value = new URLSearchParams(location.search).get('fps');
  if (value === null) return -1;
  stringToUTF8(value, out, size);
  return lengthBytesUTF8(value);
});

// clang-format on

// The rate the address asks for; a value that breaks the rule is named, and the default plays.
// One too long to be a rate is refused by its start and "...", whatever that start says.
static int32_t chosen_rate() {
  char value[32];
  const int length = fps_asked(value, sizeof value);
  if (length < 0) return default_fps;
  const bool cut = length >= static_cast<int>(sizeof value);
  return fps_setting("fps", cut ? (std::string(value) + "...").c_str() : value);
}

static void show() {
  for (int32_t k = 0; k < w * h; k++) {
    const uint32_t p = screen[k];
    rgba[k] = 0xFF000000u | (p & 0x0000FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
  }
  put_frame(rgba);
}

int main() {
  v = screen;
  const int32_t rate = chosen_rate();
  listen_for_keys();
  for (;;) {
    // Every round starts as the first did, so it shows the same frames.
    startup();
    std::fill(std::begin(screen), std::end(screen), 0u);
    pacer pace;
    pace.rate = rate;
    key_pressed();  // keys pressed while the offer stood are not for this show
    for (uint32_t frame = 0;;) {
      const int64_t now = static_cast<int64_t>(animation_frame() * 1e6);
      if (key_pressed()) break;
      if (pace.hold(now) > now) continue;  // early: wait for a later animation frame
      step_angle();
      if (frame > last_frame) break;
      draw_frame(frame);
      show();
      pace.shown(now);
      frame++;
    }
    offer_again();
  }
}
