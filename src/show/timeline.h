// timeline.h — the programme: its scenes as rows of a table, their fades, the angle, the frames.
//
// programme        the scenes in the order they play, each a row: its name, how it draws a frame
//                  (scenes.h) and its first and last frame, the rows following each other from
//                  frame 0 to last_frame without a gap. The fades follow from the rows: a scene
//                  fades in from the black frame before it (the first scene from its own frame
//                  0), at level 1, 2, ... up to 254 (the first scene from 0 up to 255, the same
//                  picture, level 255 changing nothing), and fades out over its last 255 frames,
//                  254 down to 0, so that it ends black and the next starts from black.
// scene_at(frame)  the row of the scene that draws frame 0..last_frame.
// fade_at(frame)   the frame's fade level (0..255): every channel ends at most that; or no_fade.
// startup()        the start-up state, made afresh: an at 0 and the logo black, then the grid
//                  set-up and the logo build (whose noise starts afresh too).
// draw_frame(frame) the programme's next frame: steps the angle an (0, 1, ..., 360, 0, ...: 361
//                  values a cycle), then draws frame's scene into v, faded. Frames come in order
//                  from 0 after startup(), each drawn from what the one before left.
// angle_of(frame)  the angle frame is drawn at: (frame + 1) mod 361.
#pragma once

#include <cstdint>
#include <iterator>

#include "scenes/scenes.h"

struct scene {
  const char* name;
  void (*draw)(uint32_t cap);  // one frame into v, no channel above cap (255: no fade)
  uint32_t first, last;        // its frames, both included
};

inline constexpr scene programme[] = {
    {"lights", lights, 0, 600},         {"plasma", plasma, 601, 1500},
    {"rotozoom", rotozoom, 1501, 2100}, {"xorplasma", xorplasma, 2101, 2900},
    {"wave", wave, 2901, 3600},
};
constexpr uint32_t last_frame = std::end(programme)[-1].last;  // frames 0..last_frame are shown
constexpr int32_t no_fade = -1;

const scene& scene_at(uint32_t frame);
int32_t fade_at(uint32_t frame);
void startup();
void draw_frame(uint32_t frame);
constexpr float angle_of(uint32_t frame) {
  return static_cast<float>((frame + 1) % 361);
}
