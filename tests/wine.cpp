// wine.cpp — starting the Windows programs under wine, and finding their windows and frames.
#include "wine.h"

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "frame_hash.h"
#include "render/globals.h"
#include "show/timeline.h"

program::~program() {
  // A pid of -1, left behind by end(), means the child has already been waited for and there is
  // nothing to do here.
  if (pid > 0) finish(pid, 0);
}

int program::end(double seconds) {
  // Giving up the pid before waiting makes a second call return -1 and keeps the destructor off a
  // number the system may have reused.
  const pid_t p = std::exchange(pid, -1);
  return p > 0 ? finish(p, seconds) : -1;
}

bool program::alive() const {
  // WNOWAIT leaves the exit status for end() to collect; with WNOHANG, a zero si_pid means the
  // child has not exited yet.
  siginfo_t i{};
  return waitid(P_PID, pid, &i, WEXITED | WNOHANG | WNOWAIT) == 0 && i.si_pid == 0;
}

void wine::SetUp() {
  if (windows_dir().empty()) GTEST_SKIP() << "PALUNE_WINDOWS_DIR names no Windows build";
  window::SetUp();
}

std::string wine::windows_dir() {
  const char* d = std::getenv("PALUNE_WINDOWS_DIR");
  return d ? d : "";
}

program wine::run_exe(const std::string& exe, const strings& args, const std::string& out,
                      const strings& env) const {
  strings argv{on_path("wine"), exe.starts_with("/") ? exe : windows_dir() + "/" + exe};
  argv.insert(argv.end(), args.begin(), args.end());
  strings e{"DISPLAY=" + display, "WINEPREFIX=" + windows_dir() + "/wine", "WINEDEBUG=-all",
            "PALUNE_FPS"};
  e.insert(e.end(), env.begin(), env.end());
  // The result is built directly in the caller's object, so no temporary's destructor ends the new
  // process here.
  return program(start(argv, e, out, ""));
}

Window titled(Display* x, const std::string& name) {
  for (const auto until = steady_clock::now() + patience; steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(50)))
    if (const Window found = first_below(x, DefaultRootWindow(x), [&](Window at) {
          char* got = nullptr;
          XWindowAttributes a;
          // A window can carry its title before it is mapped, and XGetImage in seen() fails on one
          // that is not viewable.
          const bool match = XFetchName(x, at, &got) && got && name == got &&
                             XGetWindowAttributes(x, at, &a) && a.map_state == IsViewable;
          if (got) XFree(got);
          return match;
        }))
      return found;
  return 0;
}

look seen(Display* x, Window win, int left, int top, int scale) {
  const auto before = steady_clock::now();
  XImage* im = XGetImage(x, win, left, top, w * scale, h * scale, AllPlanes, ZPixmap);
  const auto after = steady_clock::now();
  // The picture was taken somewhere between the two clock readings: a grab of 10 ms is dated 5 ms
  // after its start, with a spread of 5 ms.
  look l{-1, before + (after - before) / 2, (after - before) / 2, ""};
  if (!im) return l;
  std::vector<uint32_t> px(w * h);
  // Only the top-left pixel of each block is read: at scale 2, picture pixel (3, 1) comes from (6,
  // 2). The mask clears the top byte, which would otherwise change the checksum.
  for (int y = 0; y < h; y++)
    for (int c = 0; c < w; c++) px[y * w + c] = XGetPixel(im, c * scale, y * scale) & 0xFFFFFF;
  XDestroyImage(im);
  const auto found = frames_by_hash().find(frame_hash(px.data(), px.size() * 4));
  if (found != frames_by_hash().end()) l.frame = found->second;
  return l;
}

double rate_of(Display* x, Window win, int left, int top, int scale, double& give) {
  const look a = seen(x, win, left, top, scale);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const look b = seen(x, win, left, top, scale);
  using seconds = std::chrono::duration<double>;
  const double apart = seconds(b.at - a.at).count();
  if (a.frame < 0 || b.frame < 0) return -1;
  // The two spreads bound the error in the elapsed time: 180 frames in 3 s with spreads totalling
  // 0.03 s give 60 frames a second, give or take 0.6.
  give = (b.frame - a.frame) / apart * seconds(a.spread + b.spread).count() / apart;
  return (b.frame - a.frame) / apart;
}

size_t pictures_of_the_lock(const std::string& dir) {
  const std::vector<uint64_t> want = recorded_hashes();
  EXPECT_EQ(want.size(), last_frame + 1);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    files++;
    const std::string name = e.path().filename().string();
    // The prefix, four characters and the suffix make 7 + 4 + 4 = 15.
    if (!name.starts_with("palune-") || !name.ends_with(".png") || name.size() != 15) {
      ADD_FAILURE() << name << " is no picture's name";
      continue;
    }
    const uint32_t frame = std::stoul(name.substr(7, 4));
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    std::vector<uint32_t> px;
    if (png_image_begin_read_from_file(&img, e.path().c_str())) {
      img.format = PNG_FORMAT_BGRA;  // little-endian 0xAARRGGBB words; alpha comes out 255
      px.resize(PNG_IMAGE_SIZE(img) / 4);
      // A failed read empties px, so the size check below reports it along with files that would
      // not open.
      if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) px.clear();
    }
    if (px.size() != static_cast<size_t>(w * h) || frame >= want.size()) {
      ADD_FAILURE() << name << " is not a whole 400 x 300 picture: " << img.message;
      continue;
    }
    for (uint32_t& p : px) p &= 0xFFFFFF;
    EXPECT_EQ(hex(frame_hash(px.data(), px.size() * 4)), hex(want[frame])) << name;
  }
  return files;
}
