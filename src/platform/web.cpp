// web.cpp — the demo's browser driver: the frame loop on the page's animation frames.
//
// With the page (web.html), the only code that knows the browser; the page decides which keys,
// taps and controls stop the show, this loop only asks. Each animation frame it asks whether to
// stop, holds the frame back until its deadline (the same pacer), draws the next frame, draws on
// past the frames a slow display has no time to show, and puts the latest on the canvas. After
// the show it waits for the page's "Play again" and starts over from frame 0. Built with
// -sASYNCIFY, so that awaiting the browser returns into the loop.
#include <emscripten.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "render/globals.h"
#include "show/pacing.h"
#include "show/timeline.h"

static uint32_t screen[w * h];  // the screen buffer v, 0x00RRGGBB
static uint32_t rgba[w * h];    // the frame as the canvas takes it: bytes R, G, B, 255

// Under reduced motion the page shows this frame, the three lights, until asked to play.
constexpr uint32_t still_frame = 420;

// The bodies below are JavaScript, which clang-format would mangle.
// clang-format off

// The time of the next animation frame the viewer can see, in ms of the page's monotonic clock.
// A hidden tab waits here until it is shown again, whatever animation frames the browser still
// gives it; the pacer then takes the gap for a stall and goes on from there.
EM_ASYNC_JS(double, animation_frame, (), {
  for (;;) {
    if (document.hidden) {
      await new Promise(resolve => document.addEventListener('visibilitychange', function seen() {
        if (document.hidden) return;
        document.removeEventListener('visibilitychange', seen);
        resolve();
      }));
    }
    const t = await new Promise(resolve => requestAnimationFrame(resolve));
    if (!document.hidden) return t;
  }
});

// Whether the viewer asked to stop (a key, a tap, Stop) since the last call.
EM_JS(int, stop_asked, (), {
  const asked = Module.stopAsked;
  Module.stopAsked = false;
  return asked;
});

EM_JS(void, put_frame, (const uint32_t* pixels), {
  if (!Module.picture) Module.picture = Module.canvas.getContext('2d').createImageData(400, 300);
  Module.picture.data.set(HEAPU8.subarray(pixels, pixels + 400 * 300 * 4));
  Module.canvas.getContext('2d').putImageData(Module.picture, 0, 0);
});

// Whether the page holds the show until the viewer asks for it (prefers-reduced-motion).
EM_JS(int, held_back, (), {
  return Module.heldBack();
});

// The page's Play (held back) or Play again (after a show); returns when the viewer takes it.
EM_ASYNC_JS(void, offer_play, (int ended), {
  await Module.offerPlay(ended);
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

// Every round starts as the first did, so it shows the same frames.
static void start_over() {
  startup();
  std::fill(std::begin(screen), std::end(screen), 0u);
}

int main() {
  v = screen;
  const int32_t rate = chosen_rate();
  if (held_back()) {
    start_over();
    for (uint32_t frame = 0; frame <= still_frame; frame++) step_angle(), draw_frame(frame);
    show();
    offer_play(0);
  }
  for (;;) {
    start_over();
    pacer pace;
    pace.rate = rate;
    stop_asked();  // what the viewer did while the offer stood is not for this show
    for (uint32_t frame = 0;;) {
      const int64_t now = static_cast<int64_t>(animation_frame() * 1e6);
      if (stop_asked()) break;
      if (pace.hold(now) > now) continue;  // early: wait for a later animation frame
      step_angle();
      if (frame > last_frame) break;
      draw_frame(frame);
      // A display slower than the rate: the frames it has no time for are drawn, not shown.
      while (pace.late(now) && frame < last_frame) {
        pace.passed();
        step_angle();
        draw_frame(++frame);
      }
      show();
      pace.shown(now);
      frame++;
    }
    offer_play(1);
  }
}
