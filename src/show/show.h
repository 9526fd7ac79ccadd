// show.h — the one show loop every driver runs, and the little each platform gives it.
//
// A platform (one file under platform/) opens its display, points v at the screen buffer,
// fills a `port` with what only it has and calls show(), which owns everything else: the frame
// counter, the start-up, each frame's drawing, the rounds, and the pacer's hold, catch-up and
// stall. platform/null.cpp is the smallest port there is: the template for a new one.
//
// port          what the loop asks of the platform, in the order it asks each frame:
//   ended()       takes every event waiting; true once one of them has ended the show (a key,
//                 a close, the window gone, a failure the platform has said why of).
//   wait(until)   returns at the platform's first chance to show a frame no earlier than
//                 `until` (ns on now()'s clock), looking at the events meanwhile; false as soon
//                 as one ends the show. A browser returns at an animation frame; others may
//                 return at once when `until` has passed.
//   begin()       frames are about to be drawn into v: lock what must be locked; v may move
//                 here, carrying its picture with it.
//   end(shown)    they are drawn; when `shown`, the last is presented next: scale or convert it
//                 now. Releases what begin() took.
//   present(frame) puts the frame in v, number `frame`, on the display; false when that ends the
//                 show.
//   now()         a monotonic clock, in nanoseconds.
// show(p, rate, rounds)  plays the programme from frame 0 and a fresh start-up, held to `rate`
//                 frames a second (0: as fast as the display takes them): frames a display too
//                 slow for the rate has no time for are drawn and passed over, the last frame is
//                 always shown, and after a stall the show goes on from where it is. With
//                 `rounds` it plays again and again, each round from a fresh start-up and a
//                 black screen, so with the same frames. Returns once the show has ended.
#pragma once

#include <cstdint>

struct port {
  bool (*ended)();
  bool (*wait)(int64_t until);
  void (*begin)();
  void (*end)(bool shown);
  bool (*present)(uint32_t frame);
  int64_t (*now)();
};

void show(const port& p, int32_t rate, bool rounds);
