// pacing.h — holding frames back to a steady rate on a monotonic clock, for every driver.
//
// fps_from(value, refused)  the rate PALUNE_FPS asks for: a number (number.h) of frames a second
//                  from 1 to max_fps, or 0 for unpaced; null or empty gives default_fps. Anything
//                  else gives default_fps and sets `refused`, for the driver to say so.
// fps_setting(name, value)  fps_from(value), and for a refused value one line on stderr naming
//                  the setting, its value and the rule; the driver's way to take the rate.
// pacer            absolute deadlines: the frame k frames after the anchor is due at
//                  anchor + k / rate seconds, in whole nanoseconds, so no rounding accumulates.
//   hold(now)      when to show the next frame: its deadline less the slack if it is further
//                  ahead than that, else `now` (show it at once). Unpaced: always `now`.
//   late(now)      true when the next frame, just drawn, need not be shown: the one after it is
//                  due already (the display is steadily behind the rate: a 30 Hz refresh, a slow
//                  present). The driver then calls passed() and draws on without showing it, so
//                  that the show keeps its time; a driver may still show the programme's last
//                  frame. A stall (more than stall_ns behind) is never late: it is shown.
//   passed()       the next frame was drawn and not shown.
//   shown(now)     the next frame has just been shown at `now`. The first frame anchors the
//                  clock; a frame more than stall_ns behind its deadline re-anchors it there,
//                  so that a stall is followed by the normal rate rather than a burst.
// Times are nanoseconds on any monotonic clock; the pacer never reads a clock itself.
#pragma once

#include <cstdint>

constexpr int32_t default_fps = 60;
constexpr int32_t max_fps = 1000;
// Behind by more than this: a stall (the process stopped, a hidden tab, a window dragged), after
// which the show goes on from where it is. Less is a slow display, made up by drawing frames
// without showing them. A time, not a count of frames, so that it is the same at every rate:
// longer than any refresh and than the slowest present measured (full screen at 3840 x 2160 on
// software GL, 45 to 49 ms a flip), with room for a busy machine.
constexpr int64_t stall_ns = 250'000'000;
constexpr int64_t max_slack_ns = 4'000'000;
int32_t fps_from(const char* value, bool& refused);
int32_t fps_setting(const char* name, const char* value);

struct pacer {
  int32_t rate = default_fps;  // frames a second, 1..max_fps; 0 holds nothing back
  int64_t anchor = 0;          // when the anchor frame was shown, ns
  int64_t count = -1;          // frames shown or passed since the anchor; -1 before the first

  int64_t due(int64_t k) const;  // deadline of the frame k frames after the anchor
  int64_t slack() const;         // how early a frame may go: a quarter frame, at most 4 ms
  int64_t hold(int64_t now) const;
  bool late(int64_t now) const;
  void passed();
  void shown(int64_t now);
};
