// saver.cpp — a screensaver's window read back and held to the capture tool's frames.
#include "saver.h"

#include <cstring>

#include "frame_hash.h"
#include "show/letterbox.h"

// Frame n as the capture tool draws it.
static std::vector<uint32_t> frame_pixels(int n) {
  const scratch tmp("frame");
  std::vector<uint32_t> px(400 * 300);
  if (finish(
          start({CAPTURE_BIN, "--raw", "--frames", std::to_string(n)}, {}, tmp.path + "/raw", ""),
          60) != 0)
    return {};
  const std::string raw = slurp(tmp.path + "/raw");
  // Anything but exactly one frame of 400x300 four-byte pixels counts as a failure.
  if (raw.size() != px.size() * 4) return {};
  std::memcpy(px.data(), raw.data(), raw.size());
  return px;
}

// Shrinks the window back to a 400x300 picture, looks up its hash to get a candidate frame, then
// draws that frame afresh and compares the whole window.
int exact_frame(Display* x, Window win, int width, int height, uint32_t keep) {
  const std::vector<uint32_t> px = grab(x, win, width, height);
  if (px.size() != size_t(width) * height) return -1;
  // Each picture pixel from the first window pixel it is drawn to.
  const box b = whole_box(width, height);
  // The divisions round up: in a box 600 high, picture row 1 is read at (600 + 299) / 300 = 2 rows
  // below its top.
  std::vector<uint32_t> picture(400 * 300);
  for (int r = 0; r < 300; r++)
    for (int c = 0; c < 400; c++)
      picture[r * 400 + c] = px[size_t(b.top + (r * b.height + 299) / 300) * width + b.left +
                                (c * b.width + 399) / 400];
  const auto& frames = frames_by_hash(keep);
  const auto found = frames.find(frame_hash(picture.data(), picture.size() * 4));
  if (found == frames.end()) return -1;
  std::vector<uint32_t> src = frame_pixels(found->second), want(px.size());
  if (src.empty()) return -1;
  // The capture has all its colour bits, so those the screen cannot hold are dropped before
  // comparing.
  for (uint32_t& p : src) p &= keep;
  letterbox(src.data(), want.data(), width, height, width);
  // The hash covered one window pixel per picture pixel; this also checks the repeated pixels and
  // the bars.
  return want == px ? found->second : -1;
}

int shown_exactly(const demo& d, Display* x, Window win, int width, int height, uint32_t keep) {
  for (const auto until = steady_clock::now() + patience; steady_clock::now() < until;) {
    if (!d.running()) return -1;
    // A miss is not final: the window is read again after 20 ms.
    if (const int n = exact_frame(x, win, width, height, keep); n >= 0) return n;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}
