// null.cpp — the port that shows nothing: the template for a new platform.
//
// A new platform starts as a copy of this file. It opens its display in main(), points v at the
// screen buffer (its own, or the display's memory when that holds 0x00RRGGBB words), and fills
// in each function below with what only it has; show() does the rest. Here the clock is real and
// the display absent, so the programme plays at its rate into nothing and ends with 0.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "render/globals.h"
#include "show/options.h"
#include "show/pacing.h"
#include "show/show.h"

alignas(line_bytes) static uint32_t screen[w * h];  // the screen buffer

// The platform's monotonic clock, which the pacer holds frames to.
static int64_t now_ns() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// Takes every event waiting: a key, a close request, the window gone. Nothing comes here.
static bool show_ended() {
  return false;
}

// Sleeps until `until`; a platform with events looks at them meanwhile, and one whose display
// paces itself (a browser's animation frames) returns at its next refresh after `until`.
static bool wait_until(int64_t until) {
  std::this_thread::sleep_until(
      std::chrono::steady_clock::time_point(std::chrono::nanoseconds(until)));
  return !show_ended();
}

// Locks the display's memory, where the frames are drawn straight into it.
static void begin_frame() {}

// Unlocks it; a frame to be shown is scaled or converted for the display here.
static void end_frame(bool) {}

// Puts the frame on the display; false when it cannot be shown any more.
static bool present(uint32_t) {
  return true;
}

int main(int argc, char** argv) {
  const options o = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (const int status = answered(o); status >= 0) return status;
  const int32_t rate = fps_setting("PALUNE_FPS", std::getenv("PALUNE_FPS"));
  v = screen;
  show({show_ended, wait_until, begin_frame, end_frame, present, now_ns}, rate, false);
  return 0;
}
