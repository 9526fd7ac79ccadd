// timeline.h — the programme: which scene draws each frame, how it fades, and the angle.
//
// slot_at(frame)   the scene of frame 0..3600 and its fade windows.
// fade_at(frame)   the frame's fade level (0..255): every channel ends at most that; or no_fade.
// startup()        the start-up state, made afresh: an at 0 and the logo black, then the grid
//                  set-up and the logo build (whose noise starts afresh too).
// step_angle()     advances an by one degree: 0, 1, ..., 360, 0, ... (361 values a cycle).
// draw_frame(frame) draws frame's scene into v, faded as fd() would after it. Call step_angle()
//                  first.
#pragma once

#include <cstdint>

constexpr uint32_t last_frame = 3600;  // frames 0..3600 are shown
constexpr int32_t no_fade = -1;

enum class scene : uint8_t { lights, plasma, rotozoom, xorplasma, wave };

struct slot {
  scene s;
  uint32_t base;       // fade-in level is frame - base
  uint32_t in_last;    // last frame of the fade-in
  uint32_t out_after;  // the fade-out starts after this frame
  uint32_t end;        // the scene's last frame; fade-out level is end - frame
};

slot slot_at(uint32_t frame);
int32_t fade_at(uint32_t frame);
void startup();
void step_angle();
void draw_frame(uint32_t frame);
