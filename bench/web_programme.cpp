// web_programme.cpp — the browser build's frame code timed: the whole programme, and each
// scene's mean time a frame. Under node, or in a browser through bench/web_chromium.mjs; set
// beside palune-bench's programme, programme_v128 and programme_straight (make bench-web).
#include <chrono>
#include <cstdio>
#include <iterator>

#include "render/globals.h"
#include "show/timeline.h"

constexpr int runs = 5;  // the first also pays for compiling the wasm, so the best of several
constexpr int scenes = std::size(programme);

using clock_ms = std::chrono::duration<double, std::milli>;

alignas(line_bytes) static uint32_t screen[w * h];

int main() {
  v = screen;
  double best = 1e30, scene_best[scenes];
  for (double& t : scene_best) t = 1e30;
  for (int run = 0; run < runs; run++) {
    double scene_ms[scenes] = {};
    int scene_frames[scenes] = {};
    const auto start = std::chrono::steady_clock::now();
    startup();
    for (uint32_t f = 0; f <= last_frame; f++) {
      const auto begin = std::chrono::steady_clock::now();
      draw_frame(f);
      const int s = static_cast<int>(&scene_at(f) - programme);
      scene_ms[s] += clock_ms(std::chrono::steady_clock::now() - begin).count();
      scene_frames[s]++;
    }
    const double took = clock_ms(std::chrono::steady_clock::now() - start).count();
    if (took < best) best = took;
    for (int s = 0; s < scenes; s++)
      if (scene_ms[s] / scene_frames[s] < scene_best[s])
        scene_best[s] = scene_ms[s] / scene_frames[s];
  }
  std::printf("programme: %.0f ms, the best of %d runs\n", best, runs);
  for (int s = 0; s < scenes; s++)
    std::printf("%-9s  %.3f ms a frame\n", programme[s].name, scene_best[s]);
  return 0;
}
