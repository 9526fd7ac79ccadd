// pacing.cpp — the frame rate's deadlines and the PALUNE_FPS setting.
#include "show/pacing.h"

#include <algorithm>
#include <cstdio>

#include "show/number.h"

int32_t fps_from(const char* value, bool& refused) {
  refused = false;
  if (!value || !*value) return default_fps;
  uint64_t rate = 0;
  refused = !read_number(value, max_fps, rate);
  return refused ? default_fps : static_cast<int32_t>(rate);
}

int32_t fps_setting(const char* name, const char* value) {
  bool refused = false;
  const int32_t rate = fps_from(value, refused);
  if (refused)
    std::fprintf(stderr,
                 "palune: %s=\"%s\" is not a whole number of frames a second from 1 to %d, or 0 "
                 "for unpaced; playing at %d\n",
                 name, value, max_fps, rate);
  return rate;
}

constexpr int64_t second_ns = 1'000'000'000;

int64_t pacer::due(int64_t k) const {
  return anchor + k * second_ns / rate;
}

// Where the display's refresh already paces the flips at the rate, a frame that waited until
// its very deadline would now and then miss a refresh it could have made, a visible judder.
int64_t pacer::slack() const {
  return std::min(second_ns / rate / 4, max_slack_ns);
}

int64_t pacer::hold(int64_t now) const {
  if (rate == 0 || count < 0) return now;
  const int64_t at = due(count + 1) - slack();
  return at > now ? at : now;
}

bool pacer::late(int64_t now) const {
  if (rate == 0 || count < 0) return false;
  return now >= due(count + 2) && now - due(count + 1) <= stall_ns;
}

void pacer::passed() {
  count++;
}

void pacer::shown(int64_t now) {
  if (rate == 0) return;
  count++;
  if (count == 0 || now - due(count) > stall_ns) anchor = now, count = 0;
}
