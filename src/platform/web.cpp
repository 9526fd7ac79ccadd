// web.cpp — the demo's browser port: the show on the page's animation frames.
//
// With the page (web.html), the only code that knows the browser; the page decides which keys,
// taps and controls stop the show, the port only asks. A frame is shown at the first animation
// frame at or after its time, and the show loop gives the browser its turn there. After the show
// it waits for the page's "Play again" and starts over from frame 0. Built with -sASYNCIFY, so
// that awaiting the browser returns into the loop.
#include <emscripten.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "render/globals.h"
#include "show/pacing.h"
#include "show/show.h"
#include "show/timeline.h"

alignas(line_bytes) static uint32_t screen[w * h];  // the screen buffer v, 0x00RRGGBB
static uint32_t rgba[w * h];  // the frame as the canvas takes it: bytes R, G, B, 255

// Under reduced motion the page shows this frame, the three lights, until asked to play; and
// again after a show that ran to its end, whose last frame is black.
constexpr uint32_t still_frame = 420;
static bool stopped;  // the viewer stopped this show: its picture stays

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

// The page's monotonic clock, in ms.
EM_JS(double, page_ms, (), { return performance.now(); });

static int64_t now_ns() {
  return static_cast<int64_t>(page_ms() * 1e6);
}

static bool show_ended() {
  return stopped = stopped || stop_asked();
}

// Returns at the first animation frame at or after `until`, the page's chance to show a frame,
// and always after one: the loop gives the browser its turn there.
static bool next_refresh(int64_t until) {
  for (;;) {
    const int64_t at = static_cast<int64_t>(animation_frame() * 1e6);
    if (show_ended()) return false;
    if (at >= until) return true;
  }
}

static void begin_frame() {}
static void end_frame(bool) {}

static bool present(uint32_t) {
  for (int32_t k = 0; k < w * h; k++) {
    const uint32_t p = screen[k];
    rgba[k] = 0xFF000000u | (p & 0x0000FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
  }
  put_frame(rgba);
  return true;
}

static void show_still() {
  std::fill(std::begin(screen), std::end(screen), 0u);
  startup();
  for (uint32_t frame = 0; frame <= still_frame; frame++) draw_frame(frame);
  present(still_frame);
}

int main() {
  v = screen;
  const int32_t rate = chosen_rate();
  if (held_back()) {
    show_still();
    offer_play(0);
  }
  for (;;) {
    std::fill(std::begin(screen), std::end(screen), 0u);  // every show as the first was
    stop_asked();  // what the viewer did while the offer stood is not for this show
    stopped = false;
    show({show_ended, next_refresh, begin_frame, end_frame, present, now_ns}, rate, false);
    if (!stopped) show_still();
    offer_play(1);
  }
}
