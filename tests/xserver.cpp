// xserver.cpp — the frames the window tests look for, and classic SDL for them to run on.
#include "xserver.h"

#include <cstdio>
#include <cstring>

#include "frame_hash.h"

// The lights scene's frames by the checksum of their pixels, from the capture tool. A checksum that
// two frames share could not tell them apart, so it is left out.
const std::map<uint64_t, int>& frames_by_hash() {
  static const std::map<uint64_t, int> m = [] {
    const scratch tmp("frames");
    std::map<uint64_t, int> m;
    const std::string raw = tmp.path + "/raw";
    if (finish(start({CAPTURE_BIN, "--raw", "--frames", "0-" + std::to_string(lights_last)}, {},
                     raw, ""),
               60) != 0)
      return m;
    const std::string f = slurp(raw);
    std::vector<uint32_t> px(400 * 300);  // one frame
    std::map<uint64_t, int> seen;
    for (int n = 0; (n + 1) * px.size() * 4 <= f.size(); n++) {
      std::memcpy(px.data(), f.data() + n * px.size() * 4, px.size() * 4);
      for (uint32_t& p : px) p &= 0xFFFFFF;
      const uint64_t k = frame_hash(px.data(), px.size() * 4);
      if (seen[k]++ == 0)
        m[k] = n;
      else
        m.erase(k);
    }
    return m;
  }();
  return m;
}

std::vector<uint32_t> grab(Display* x, Window w, int width, int height) {
  XImage* im = XGetImage(x, w, 0, 0, width, height, AllPlanes, ZPixmap);
  if (!im) return {};
  std::vector<uint32_t> px(width * height);
  for (int y = 0; y < height; y++)
    for (int c = 0; c < width; c++) px[y * width + c] = XGetPixel(im, c, y) & 0xFFFFFF;
  XDestroyImage(im);
  return px;
}

look shown_frame(Display* x, Window w) {
  const auto at = steady_clock::now();
  const std::vector<uint32_t> px = grab(x, w);
  const auto found = frames_by_hash().find(frame_hash(px.data(), px.size() * 4));
  return {px.empty() || found == frames_by_hash().end() ? -1 : found->second, at};
}

// Debian 12's classic SDL 1.2.15, unpacked beside the build, for the same binary to run on.
std::string classic_sdl() {
  const ran r = run({"/bin/sh", CLASSIC_SDL_SCRIPT, CLASSIC_SDL_DIR}, {}, 120);
  if (r.status == 0) return split(r.out, '\n').at(0);
  std::fputs(r.err.c_str(), stderr);
  return "";
}
