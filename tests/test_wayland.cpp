// test_wayland.cpp — the window demo on a real Wayland compositor: sway's headless backend, run
// by an ordinary user of its own, its output at whole and fractional scales.
#include "xserver.h"  // first: it brings gtest in before X11's macros such as None

#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "frame_hash.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr const char* user = "palune-wayland";  // sway refuses to run as root
constexpr int ow = 1920, oh = 1080;             // the output, in its own pixels

// A P6 picture's pixels as 0xRRGGBB; empty if it is not one.
std::vector<uint32_t> read_ppm(const std::string& path, int& width, int& height) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int top = 0;
  if (!(in >> magic >> width >> height >> top) || magic != "P6" || top != 255) return {};
  in.get();
  std::vector<unsigned char> rgb(size_t(width) * height * 3);
  if (!in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()))) return {};
  std::vector<uint32_t> px(size_t(width) * height);
  for (size_t i = 0; i < px.size(); i++)
    px[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  return px;
}

// The process's exit status once it has ended, waiting at most `seconds`; -1 while it runs on.
int ended_within(pid_t pid, double seconds) {
  const auto until = steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (steady_clock::now() > until) return -1;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct on_sway {
  const char* name;
  double scale;  // the output's
  strings args;
  bool close;  // ended by the compositor's close rather than a key
};
void PrintTo(const on_sway& p, std::ostream* os) {
  *os << p.name;
}

class Wayland : public testing::TestWithParam<on_sway> {
protected:
  std::string bin = scratch_dir("wayland-bin"), run_dir = scratch_dir("wayland-run"), home;
  std::string socket, ipc;  // WAYLAND_DISPLAY, and sway's own socket for swaymsg
  pid_t sway = -1;
  uid_t uid = 0;

  // As the user, with nothing of the test's environment: no X display to fall back on.
  strings as_user(const strings& argv) const {
    strings env = {"HOME=" + home, "PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + run_dir};
    if (!socket.empty()) env.insert(env.end(), {"WAYLAND_DISPLAY=" + socket, "SWAYSOCK=" + ipc});
    return ::as_user(uid, env, argv);
  }
  ran swaymsg(const strings& argv) const {
    strings a = {"swaymsg"};
    a.insert(a.end(), argv.begin(), argv.end());
    return run(as_user(a), {}, patience.count());
  }

  void SetUp() override {
    if (getuid() != 0) GTEST_SKIP() << "making a user for sway needs root";
    ASSERT_NE(on_path("sway"), "") << "sway is not installed";
    ASSERT_NE(on_path("grim"), "") << "grim is not installed";
    ASSERT_NE(on_path("wtype"), "") << "wtype is not installed";
    const passwd* pw = user_made(user);
    ASSERT_NE(pw, nullptr) << "no user " << user;
    uid = pw->pw_uid, home = pw->pw_dir;
    ASSERT_EQ(chown(run_dir.c_str(), uid, pw->pw_gid), 0);
    ASSERT_EQ(chmod(run_dir.c_str(), 0700), 0);  // as a login's XDG_RUNTIME_DIR
    fs::copy_file(PALUNE_BIN, bin + "/palune");
    std::ofstream(bin + "/config")
        << "output HEADLESS-1 resolution " << ow << "x" << oh << " scale " << GetParam().scale
        << "\ndefault_border none\nxwayland disable\n";
    // The headless backend with no input devices still has a seat, which SDL2 needs.
    sway = start(as_user({"env", "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
                          "WLR_RENDERER=pixman", "sway", "-c", bin + "/config"}),
                 {}, bin + "/sway.log", bin + "/sway.log");
    for (const auto until = steady_clock::now() + patience; socket.empty() || ipc.empty();) {
      ASSERT_LT(steady_clock::now(), until) << "sway did not start: " << slurp(bin + "/sway.log");
      std::this_thread::sleep_for(milliseconds(50));
      for (const auto& e : fs::directory_iterator(run_dir)) {
        const std::string f = e.path().filename();
        if (f.starts_with("wayland-") && !f.ends_with(".lock")) socket = f;
        if (f.starts_with("sway-ipc.")) ipc = e.path();
      }
    }
    for (const auto until = steady_clock::now() + patience;
         swaymsg({"-t", "get_outputs"}).status;) {
      ASSERT_LT(steady_clock::now(), until) << "sway did not answer: " << slurp(bin + "/sway.log");
      std::this_thread::sleep_for(milliseconds(50));
    }
  }

  void TearDown() override {
    if (sway > 0) kill(sway, SIGTERM), finish(sway, 10);
    fs::remove_all(bin);
    fs::remove_all(run_dir);
  }

  // The demo's window as sway lays it out: its title and where it lies, in logical pixels; the
  // title is empty until sway has one.
  struct laid {
    std::string title;
    int x, y, w, h;
  };
  laid layout() const {
    // sway's tree as JSON: the one view's name and rect are all the test reads of it.
    const std::string tree = swaymsg({"-t", "get_tree", "-r"}).out;
    laid l{"", 0, 0, 0, 0};
    const size_t view = tree.find("\"pid\":");
    if (view == std::string::npos) return l;
    const auto field = [&](const std::string& key, size_t from) {
      const size_t at = tree.find("\"" + key + "\":", from);
      if (at == std::string::npos) return std::string();
      const size_t value = tree.find_first_not_of(' ', at + key.size() + 3);
      return value == std::string::npos ? std::string() : tree.substr(value);
    };
    // The view's node opens before its pid; its name and rect come first in that node.
    const size_t node = tree.rfind("\"id\":", view);
    const std::string name = field("name", node);
    if (name.starts_with("\"")) l.title = name.substr(1, name.find('"', 1) - 1);
    const std::string rect = field("rect", node);
    std::sscanf(rect.c_str(), " { \"x\": %d, \"y\": %d, \"width\": %d, \"height\": %d", &l.x, &l.y,
                &l.w, &l.h);
    return l;
  }
};

// Titled, crisp, and ended as a Wayland user ends it. The window is tiled to the output and
// follows it by whole numbers in logical pixels; at a whole or half scale the compositor's pixels
// per picture pixel are whole too, and each of the picture's pixels is a uniform block of them.
TEST_P(Wayland, TitledCrispAndEnded) {
  const on_sway& p = GetParam();
  ASSERT_GT(frames_by_hash().size(), 500u) << "the lock's frames";
  strings argv = {"SDL_VIDEODRIVER=wayland", bin + "/palune"};
  argv.insert(argv.end(), p.args.begin(), p.args.end());
  const pid_t demo = start(as_user(argv), {}, "", bin + "/err");
  ASSERT_GT(demo, 0);
  laid l;
  for (const auto until = steady_clock::now() + patience;
       (l = layout()).title != "PALUNE" && steady_clock::now() < until;)
    std::this_thread::sleep_for(milliseconds(50));
  ASSERT_EQ(l.title, "PALUNE") << "no window titled PALUNE; stderr: " << slurp(bin + "/err");
  const int k = std::min(l.w / 400, l.h / 300);
  const double block = k * p.scale;
  ASSERT_EQ(block, std::floor(block)) << "a case whose blocks cannot be whole";
  const int b = int(block), left = int((l.w - 400 * k) / 2 * p.scale),
            top = int((l.h - 300 * k) / 2 * p.scale);
  // A grab may come before the demo has followed the size sway gave it: grabs are taken until
  // one shows a whole frame, each failed one saying why.
  int frame = -1;
  std::string why = "no grab taken";
  const std::string region = std::to_string(l.x) + "," + std::to_string(l.y) + " " +
                             std::to_string(l.w) + "x" + std::to_string(l.h);
  for (const auto until = steady_clock::now() + patience; frame < 0 && steady_clock::now() < until;
       std::this_thread::sleep_for(milliseconds(100))) {
    const std::string shot = run_dir + "/shot.ppm";
    int width = 0, height = 0;
    if (run(as_user({"grim", "-g", region, "-t", "ppm", shot}), {}, patience.count()).status) {
      why = "grim could not read the output";
      continue;
    }
    const std::vector<uint32_t> px = read_ppm(shot, width, height);
    if (px.empty() || width != int(std::lround(l.w * p.scale))) {
      why = "the picture read back is not the window's size in the output's pixels";
      continue;
    }
    frame = frame_in_blocks(px, width, height, left, top, b, why);
  }
  EXPECT_GE(frame, 0) << "no grab showed a frame of the programme in uniform " << b << " x " << b
                      << " blocks: " << why;
  if (p.close) {
    EXPECT_EQ(swaymsg({"kill"}).status, 0);
    EXPECT_EQ(finish(demo, patience.count()), 0) << "the close did not end it";
  } else {
    // wtype is a new keyboard each time, whose keymap the compositor passes on before its key:
    // a key sent at once can come before SDL has the keymap. It waits first, then presses again
    // while the demo runs, as a user would.
    int status = -1;
    for (int tries = 0; tries < 5 && status < 0; tries++) {
      run(as_user({"wtype", "-s", "300", "-k", "space"}), {}, patience.count());
      status = ended_within(demo, 2);
    }
    EXPECT_EQ(status >= 0 ? status : finish(demo, patience.count()), 0) << "no key ended it";
  }
  EXPECT_EQ(slurp(bin + "/err"), "");
}

INSTANTIATE_TEST_SUITE_P(, Wayland,
                         testing::Values(on_sway{"Tiled", 1, {}, false},
                                         on_sway{"TiledAtTwice", 2, {}, true},
                                         on_sway{"TiledAtOneAndAHalf", 1.5, {}, false},
                                         on_sway{"FullScreenAtTwice", 2, {"-f"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
