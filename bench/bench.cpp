// bench.cpp — each hot routine and each scene's frame, baseline beside the drawing's own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "render/filters.h"
#include "render/globals.h"
#include "render/grid.h"
#include "render/simd.h"
#include "scenes/scenes.h"
#include "show/timeline.h"
#include "straight.h"

namespace {

alignas(line_bytes) uint32_t screen[w * h];  // on a cache line, as the programme's screens are

// The screen and textures as the programme has them in the middle of a scene.
void prepare(uint32_t frame) {
  v = screen;
  startup();
  for (uint32_t f = 0; f < frame; f++) draw_frame(f);
  an = angle_of(frame);
}

// Scenes run again and again on their own output, as the programme runs them. The blur alone
// would only darken its screen run after run, so it starts each run from the same screen.
template <class F> void frames(benchmark::State& state, uint32_t frame, F draw, bool fresh) {
  prepare(frame);
  const std::vector<uint32_t> start(screen, screen + w * h);
  for (auto _ : state) {
    if (fresh) {
      state.PauseTiming();
      std::copy(start.begin(), start.end(), screen);
      state.ResumeTiming();
    }
    draw();
    benchmark::DoNotOptimize(screen);
    benchmark::ClobberMemory();
  }
  std::copy(start.begin(), start.end(), screen);
}

#define PAIR(name, frame, fresh, fast, slow)                                                       \
  void name(benchmark::State& s) {                                                                 \
    frames(                                                                                        \
        s, frame, [] { fast; }, fresh);                                                            \
  }                                                                                                \
  void name##_straight(benchmark::State& s) {                                                      \
    frames(                                                                                        \
        s, frame, [] { slow; }, fresh);                                                            \
  }                                                                                                \
  BENCHMARK(name);                                                                                 \
  BENCHMARK(name##_straight)

PAIR(fd_128, 300, false, fd(128), straight::fd(128));
PAIR(bl_screen, 3250, true, bl(v, w, h), straight::bl(v, w, h));
PAIR(rg_plasma, 1000, false, rg(), straight::rg());
PAIR(gf_three, 300, false,
     for (const light& l
          : lights_at()) gf(l.cx, l.cy, l.radius, l.cr, l.cg, l.cb);
     grid_clear(), for (const light& l
                        : lights_at()) straight::gf(l.cx, l.cy, l.radius, l.cr, l.cg, l.cb);
     grid_clear());
PAIR(scene_lights, 300, false, lights(), straight::lights());
PAIR(scene_plasma, 1000, false, plasma(), straight::plasma());
PAIR(scene_rotozoom, 1800, false, rotozoom(), straight::rotozoom());
PAIR(scene_xorplasma, 2500, false, xorplasma(), straight::xorplasma());
PAIR(scene_wave, 3250, false, wave(), straight::wave());

// The whole programme: the start-up and all 3601 frames.
void programme(benchmark::State& state) {
  v = screen;
  for (auto _ : state) {
    startup();
    for (uint32_t f = 0; f <= last_frame; f++) draw_frame(f);
    benchmark::DoNotOptimize(screen);
  }
}
// The same on a narrower path: the 128-bit one every machine has (the browser build's), or
// AVX2 where the CPU has more.
void programme_on(benchmark::State& state, simd path) {
  const simd widest = vec;
  if (widest < path) return state.SkipWithError("this CPU has no such path");
  vec = path;
  programme(state);
  vec = widest;
}
void programme_avx2(benchmark::State& state) {
  programme_on(state, simd::avx2);
}
void programme_v128(benchmark::State& state) {
  programme_on(state, simd::v128);
}
void programme_straight(benchmark::State& state) {
  v = screen;
  for (auto _ : state) {
    straight::startup();
    for (uint32_t f = 0; f <= last_frame; f++) straight::draw_frame(f);
    benchmark::DoNotOptimize(screen);
  }
}
BENCHMARK(programme)->Unit(benchmark::kMillisecond);
BENCHMARK(programme_avx2)->Unit(benchmark::kMillisecond);
BENCHMARK(programme_v128)->Unit(benchmark::kMillisecond);
BENCHMARK(programme_straight)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
