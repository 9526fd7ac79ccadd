// test_windows.cpp — the Windows build under wine on a private Xvfb: pictures, windows,
// screensaver. The programs come from the folder PALUNE_WINDOWS_DIR names (make test-windows sets
// it), run in the wine prefix there.
#include "xserver.h"  // first: it brings gtest in before X11's macros such as None

#include <X11/extensions/Xfixes.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "frame_hash.h"
#include "render/globals.h"
#include "show/timeline.h"

namespace {

std::string windows_dir() {
  const char* d = std::getenv("PALUNE_WINDOWS_DIR");
  return d ? d : "";
}

class wine : public window {
protected:
  void SetUp() override {
    if (windows_dir().empty()) GTEST_SKIP() << "PALUNE_WINDOWS_DIR names no Windows build";
    window::SetUp();
  }
  strings env(const strings& more = {}) const {
    strings e{"DISPLAY=" + display, "WINEPREFIX=" + windows_dir() + "/wine", "WINEDEBUG=-all",
              "PALUNE_FPS"};
    e.insert(e.end(), more.begin(), more.end());
    return e;
  }
  // A Windows program of the build (path relative to it, or absolute) started under wine.
  pid_t start_exe(const std::string& exe, const strings& args, const std::string& out = "",
                  const strings& more = {}) const {
    strings argv{on_path("wine"), exe.starts_with("/") ? exe : windows_dir() + "/" + exe};
    argv.insert(argv.end(), args.begin(), args.end());
    return start(argv, env(more), out, "");
  }
};

// The first viewable window at or below top with this title.
Window titled(Display* x, Window top, const std::string& name) {
  char* got = nullptr;
  XWindowAttributes a;
  const bool match = XFetchName(x, top, &got) && got && name == got &&
                     XGetWindowAttributes(x, top, &a) && a.map_state == IsViewable;
  if (got) XFree(got);
  if (match) return top;
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(x, top, &root, &parent, &children, &n))
    for (unsigned k = 0; k < n && !found; k++) found = titled(x, children[k], name);
  if (children) XFree(children);
  return found;
}

Window wait_for(Display* x, const std::string& name) {
  for (const auto until = steady_clock::now() + patience; steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(50)))
    if (const Window found = titled(x, DefaultRootWindow(x), name)) return found;
  return 0;
}

// Which frame of the lights scene the picture at (left, top), `scale` pixels a picture pixel,
// shows now; -1 for none.
look seen(Display* x, Window win, int left, int top, int scale) {
  const auto at = steady_clock::now();
  XImage* im = XGetImage(x, win, left, top, w * scale, h * scale, AllPlanes, ZPixmap);
  if (!im) return {-1, at};
  std::vector<uint32_t> px(w * h);
  for (int y = 0; y < h; y++)
    for (int c = 0; c < w; c++) px[y * w + c] = XGetPixel(im, c * scale, y * scale) & 0xFFFFFF;
  XDestroyImage(im);
  const auto found = frames_by_hash().find(frame_hash(px.data(), px.size() * 4));
  return {found == frames_by_hash().end() ? -1 : found->second, at};
}

// Two looks three seconds apart: the frames shown per second.
double rate_of(Display* x, Window win, int left, int top, int scale) {
  const look a = seen(x, win, left, top, scale);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const look b = seen(x, win, left, top, scale);
  if (a.frame < 0 || b.frame < 0) return -1;
  return (b.frame - a.frame) / std::chrono::duration<double>(b.at - a.at).count();
}

// What a window manager sends when the user closes the window; bare Xvfb has none.
void close_window(Display* x, Window win) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = win;
  e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, win, False, NoEventMask, &e);
  XFlush(x);
}

// Looks without reaping, so that finish() still gets the exit status.
bool alive(pid_t pid) {
  siginfo_t i{};
  return waitid(P_PID, pid, &i, WEXITED | WNOHANG | WNOWAIT) == 0 && i.si_pid == 0;
}

bool ended(pid_t pid, int& status) {
  status = finish(pid, patience.count());
  return status >= 0;
}

// Checks every file in dir is a picture palune-NNNN.png of frame NNNN of the lock; returns
// how many there are.
size_t pictures_of_the_lock(const std::string& dir) {
  const std::vector<uint64_t> want = recorded_hashes();
  EXPECT_EQ(want.size(), last_frame + 1);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    files++;
    const std::string name = e.path().filename().string();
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

// Every 450th frame as PNG files, twice into one folder, the second time over pictures planted
// wrong: each file decodes to its frame of the lock, and no temporary is left.
TEST_F(wine, CapturePicturesMatchTheLockAndReplaceWhatIsThere) {
  const scratch dir("wine-png");
  for (int round = 0; round < 2; round++) {
    if (round == 1)
      std::filesystem::copy_file(dir.path + "/palune-0000.png", dir.path + "/palune-0450.png",
                                 std::filesystem::copy_options::overwrite_existing);
    const pid_t p = start_exe("palune-capture.exe", {"--png", dir.path, "--every", "450"});
    EXPECT_EQ(finish(p, 300), 0) << "round " << round;
  }
  EXPECT_EQ(pictures_of_the_lock(dir.path), 9u) << "frames 0, 450, ... 3600 and nothing else";
}

// The zip holds the three programs, the licence and README.txt, and nothing else; unpacked
// into a folder of its own, its capture tool draws the lock's frames.
TEST_F(wine, TheZipHoldsWhatItShould) {
  const scratch dir("wine-zip");
  std::string zip;
  for (const auto& e : std::filesystem::directory_iterator(windows_dir()))
    if (e.path().filename().string().ends_with("-windows-x86_64.zip")) zip = e.path();
  ASSERT_NE(zip, "") << "no zip in " << windows_dir();
  const ran u = run({on_path("unzip"), "-q", zip, "-d", dir.path + "/unpacked"});
  ASSERT_EQ(u.status, 0) << u.err;
  strings names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path + "/unpacked"))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (strings{"LICENSE", "README.txt", "palune-capture.exe", "palune.exe", "palune.scr"}));
  constexpr uint32_t frames = 60;
  const pid_t p =
      start_exe(dir.path + "/unpacked/palune-capture.exe",
                {"--raw", "--frames", "0-" + std::to_string(frames - 1)}, dir.path + "/raw");
  ASSERT_EQ(finish(p, patience.count()), 0);
  const std::string raw = slurp(dir.path + "/raw");
  ASSERT_EQ(raw.size(), frames * w * h * 4);
  const std::vector<uint64_t> want = recorded_hashes();
  for (uint32_t f = 0; f < frames; f++)
    EXPECT_EQ(hex(frame_hash(raw.data() + f * w * h * 4, w * h * 4)), hex(want.at(f)))
        << "frame " << f;
}

// Ctrl+C (wine turns SIGINT into the console's event) in the middle of a capture: it ends with
// STATUS_CONTROL_C_EXIT, whose low byte wine passes on, and what it leaves is whole pictures.
TEST_F(wine, CaptureInterruptedLeavesOnlyWholePictures) {
  const scratch dir("wine-interrupted");
  const pid_t p = start_exe("palune-capture.exe", {"--png", dir.path});
  auto pictures = [&] {  // in place, temporaries left out
    return std::count_if(std::filesystem::directory_iterator(dir.path),
                         std::filesystem::directory_iterator(),
                         [](const auto& e) { return e.path().extension() == ".png"; });
  };
  for (const auto until = steady_clock::now() + patience;
       steady_clock::now() < until && alive(p) && pictures() < 100;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(p, SIGINT);
  EXPECT_EQ(finish(p, patience.count()), 0x3A);
  const size_t n = pictures_of_the_lock(dir.path);
  EXPECT_GE(n, 100u);
  EXPECT_LT(n, last_frame + 1) << "the capture was not interrupted";
}

// The capture tool's statuses: 2 for a bad command line, 1 when the folder cannot be had.
TEST_F(wine, CaptureStatuses) {
  const scratch dir("wine-statuses");
  std::fclose(std::fopen((dir.path + "/file").c_str(), "w"));
  struct row {
    strings args;
    int status;
  };
  for (const row& r : {row{{"--png"}, 2}, row{{"--frames", "5-1", "--raw"}, 2},
                       row{{"--raw", "--png", dir.path}, 2}, row{{"--png", dir.path + "/file"}, 1},
                       row{{"--png", dir.path + "/no/such/folder"}, 1}}) {
    const pid_t p = start_exe("palune-capture.exe", r.args, dir.path + "/out");
    EXPECT_EQ(finish(p, patience.count()), r.status) << r.args.back();
  }
}

struct shape {
  const char* name;
  strings args;
  int width, height;     // of the window
  int left, top, scale;  // where the picture is, and how large
  bool full;             // the pointer is hidden over it
  bool by_close;         // ended by the close box rather than a key
  int fps;               // PALUNE_FPS
};
void PrintTo(const shape& p, std::ostream* os) {
  *os << p.name;
}

class Demo : public wine, public testing::WithParamInterface<shape> {};

// The demo's window shows the programme's frames at 60 a second (or PALUNE_FPS), at its scale,
// the pointer hidden in full screen only; a key or the close box ends it with status 0.
TEST_P(Demo, ShowsTheFramesAtItsRateUntilAKeyOrAClose) {
  ASSERT_GT(frames_by_hash().size(), 500u) << "the capture tool's frames";
  const shape& s = GetParam();
  const pid_t p = start_exe("palune.exe", s.args, "", {"PALUNE_FPS=" + std::to_string(s.fps)});
  const Window win = wait_for(x, "PALUNE");
  ASSERT_NE(win, 0u) << "no window";
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(x, win, &a));
  EXPECT_EQ(a.width, s.width);
  EXPECT_EQ(a.height, s.height);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const double rate = rate_of(x, win, s.left, s.top, s.scale);
  EXPECT_NEAR(rate, s.fps, s.fps / 20.0);
  std::printf("%s: %.2f frames a second\n", s.name, rate);
  XWarpPointer(x, 0, win, 0, 0, 0, 0, 20, 20);
  XSync(x, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  XFixesCursorImage* c = XFixesGetCursorImage(x);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::any_of(c->pixels, c->pixels + c->width * c->height,
                        [](unsigned long p) { return (p >> 24) != 0; }),
            !s.full)
      << "the pointer over the picture";
  XFree(c);
  if (s.by_close) {
    close_window(x, win);
  } else {
    const ran k = run({on_path("xdotool"), "key", "--window", std::to_string(win), "space"},
                      {"DISPLAY=" + display});
    ASSERT_EQ(k.status, 0) << k.err;
  }
  int status;
  ASSERT_TRUE(ended(p, status)) << (s.by_close ? "closing" : "a key") << " did not end it";
  EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    wine, Demo,
    testing::Values(shape{"Window", {}, 400, 300, 0, 0, 1, false, false, 60},
                    shape{"ThirtyASecond", {}, 400, 300, 0, 0, 1, false, false, 30},
                    shape{"Scaled", {"--scale", "2"}, 800, 600, 0, 0, 2, false, true, 60},
                    shape{"FullScreen", {"-f"}, 1024, 768, 112, 84, 2, true, false, 60}),
    [](const auto& p) { return std::string(p.param.name); });

struct wake {
  const char* name;
  strings xdotool;  // what the user does
};
void PrintTo(const wake& p, std::ostream* os) {
  *os << p.name;
}

class Saver : public wine, public testing::WithParamInterface<wake> {};

// palune.scr /s covers the screen, the picture whole-number scaled in the middle; a pointer
// jitter of a few pixels leaves it playing; a key, a click or a real move ends it with 0.
TEST_P(Saver, FullScreenUntilTheUserMoves) {
  const std::string dot = on_path("xdotool");
  const strings on{"DISPLAY=" + display};
  ASSERT_EQ(run({dot, "mousemove", "500", "400"}, on).status, 0);
  const pid_t p = start_exe("palune.scr", {"/s"});
  const Window win = wait_for(x, "PALUNE");
  ASSERT_NE(win, 0u) << "no window";
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(x, win, &a));
  EXPECT_EQ(a.width, 1024);
  EXPECT_EQ(a.height, 768);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_GE(seen(x, win, 112, 84, 2).frame, 0) << "no frame of the programme at 2x in the middle";
  ASSERT_EQ(run({dot, "mousemove", "503", "402"}, on).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(alive(p)) << "a jitter of 3 pixels ended it";
  strings act{dot};
  act.insert(act.end(), GetParam().xdotool.begin(), GetParam().xdotool.end());
  const ran r = run(act, on);
  ASSERT_EQ(r.status, 0) << r.err;
  int status;
  ASSERT_TRUE(ended(p, status)) << GetParam().name << " did not end it";
  EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(wine, Saver,
                         testing::Values(wake{"Key", {"key", "space"}},
                                         wake{"Click", {"click", "1"}},
                                         wake{"Move", {"mousemove", "540", "400"}}),
                         [](const auto& p) { return std::string(p.param.name); });

struct handle_form {
  const char* name;
  bool joined;  // "/p:N" rather than "/p N"
};
void PrintTo(const handle_form& p, std::ostream* os) {
  *os << p.name;
}

class Preview : public wine, public testing::WithParamInterface<handle_form> {};

// palune.scr /p plays in a window of its own inside the one it is handed, as large as that one's
// inside, until that window closes, then ends with 0; a handle that names no window is refused
// with 2. Wine does not show what one process draws into another's window, so the preview's
// pixels are not looked at here.
TEST_P(Preview, PlaysInTheHandedWindowUntilItCloses) {
  const scratch dir("wine-preview");
  EXPECT_EQ(finish(start_exe("palune.scr", {"/p", "123456789"}), patience.count()), 2);
  const pid_t parent = start_exe("tests/preview-parent.exe", {"500", "300"}, dir.path + "/hwnd");
  const Window win = wait_for(x, "preview parent");
  ASSERT_NE(win, 0u) << "no window to preview in";
  std::string hwnd;  // its line, "N\r\n" from a Windows program
  for (const auto until = steady_clock::now() + patience;
       hwnd.find('\n') == std::string::npos && steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(50)))
    hwnd = slurp(dir.path + "/hwnd");
  hwnd = hwnd.substr(0, hwnd.find_first_of("\r\n"));
  ASSERT_FALSE(hwnd.empty());
  const pid_t p =
      start_exe("palune.scr", GetParam().joined ? strings{"/p:" + hwnd} : strings{"/P", hwnd});
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_TRUE(alive(p)) << "the preview did not keep playing";
  close_window(x, win);
  int status;
  ASSERT_TRUE(ended(parent, status)) << "the window did not close";
  ASSERT_TRUE(ended(p, status)) << "the preview outlived its window";
  EXPECT_EQ(status, 0);
  const strings said = split(slurp(dir.path + "/hwnd"), '\n');
  ASSERT_EQ(said.size(), 2u) << slurp(dir.path + "/hwnd");
  EXPECT_EQ(said[1], "child PALUNE 500x300\r");
}

INSTANTIATE_TEST_SUITE_P(wine, Preview,
                         testing::Values(handle_form{"Apart", false}, handle_form{"Joined", true}),
                         [](const auto& p) { return std::string(p.param.name); });

// /c, as the settings dialog's button runs it, and no argument at all, as Windows' right-click
// Configure does: a message box that says there is nothing to set, closed with Enter.
TEST_F(wine, SettingsSayThereIsNothingToSet) {
  for (const strings& args : {strings{"/c"}, strings{}}) {
    const pid_t p = start_exe("palune.scr", args);
    const Window box = wait_for(x, "PALUNE");
    ASSERT_NE(box, 0u) << "no message box";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const ran r = run({on_path("xdotool"), "key", "--window", std::to_string(box), "Return"},
                      {"DISPLAY=" + display});
    ASSERT_EQ(r.status, 0) << r.err;
    int status;
    ASSERT_TRUE(ended(p, status)) << "Enter did not close it";
    EXPECT_EQ(status, 0);
  }
}

}  // namespace
