// test_xscreensaver.cpp — the hack under Debian's real xscreensaver, run as an ordinary user of
// its own: blanking and unblanking again and again, cycling hacks, its CPU, its log, its home.
#include "xserver.h"  // first: it brings gtest in before X11's macros such as None

#include <pwd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "saver.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr const char* user = "palune-saver";  // xscreensaver refuses to run as root
constexpr int sw = 1280, sh = 720;            // the screen
constexpr int cycles = 30;                    // blank and unblank this often

// The hack's processes: the demo copied for the user, running under its uid.
std::vector<pid_t> hacks(const std::string& exe) {
  std::vector<pid_t> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::error_code ec;
    const pid_t pid = std::atoi(e.path().filename().c_str());
    if (pid > 0 && fs::read_symlink(e.path() / "exe", ec) == exe) found.push_back(pid);
  }
  return found;
}

// Every file and folder under a home.
std::set<std::string> listing(const std::string& home) {
  std::set<std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(home)) all.insert(e.path().string());
  return all;
}

// CPU seconds (user and system) the process has used.
double cpu_seconds(pid_t pid) {
  std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  stat = stat.substr(stat.rfind(')') + 2);  // after the name, which may hold spaces
  const strings f = split(stat, ' ');       // f[0] is field 3, the state
  return (std::stod(f.at(11)) + std::stod(f.at(12))) / sysconf(_SC_CLK_TCK);
}

class Xscreensaver : public testing::Test {
protected:
  std::string display, home, bin = scratch_dir("xscreensaver-bin");
  pid_t xvfb = -1, saver = -1;
  Display* x = nullptr;
  uid_t uid = 0;

  // As the user, with nothing of the test's environment but the display.
  strings as_user(const strings& argv) const {
    return ::as_user(uid, {"DISPLAY=" + display, "HOME=" + home, "PATH=" + bin + ":/usr/bin:/bin"},
                     argv);
  }
  int command(const std::string& what) const {
    return run(as_user({"xscreensaver-command", what}), {}, patience.count()).status;
  }

  void SetUp() override {
    if (getuid() != 0) GTEST_SKIP() << "making a user for xscreensaver needs root";
    ASSERT_NE(on_path("xscreensaver"), "") << "xscreensaver is not installed";
    const passwd* pw = user_made(user);
    ASSERT_NE(pw, nullptr) << "no user " << user;
    uid = pw->pw_uid, home = pw->pw_dir;
    // The home as a new user's, and the README's programs: line, twice so -next has a choice.
    for (const auto& e : fs::directory_iterator(home)) fs::remove_all(e.path());
    std::ofstream(home + "/.xscreensaver")
        << "mode: one\nselected: 0\nlock: False\nfade: False\nunfade: False\nsplash: False\n"
           "timeout: 0:30:00\ncycle: 0:30:00\ndpmsEnabled: False\n"
           "programs: \"PALUNE\" palune --root \\n\\\n \"PALUNE\" palune --root \\n\n";
    ASSERT_EQ(chown((home + "/.xscreensaver").c_str(), uid, pw->pw_gid), 0);
    fs::copy_file(PALUNE_BIN, bin + "/palune");
    xvfb = start_xvfb(std::to_string(sw) + "x" + std::to_string(sh) + "x24", {}, display);
    ASSERT_GT(xvfb, 0) << "Xvfb did not start";
    XSetErrorHandler(ignore_x_errors);
    x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    saver =
        start(as_user({"xscreensaver", "-no-splash", "-verbose"}), {}, bin + "/log", bin + "/log");
    for (const auto until = steady_clock::now() + patience; command("-version");) {
      ASSERT_LT(steady_clock::now(), until) << "xscreensaver did not answer";
      std::this_thread::sleep_for(milliseconds(100));
    }
  }

  void TearDown() override {
    if (saver > 0) kill(saver, SIGTERM), finish(saver, 10);
    for (const pid_t p : hacks(bin + "/palune")) kill(p, SIGKILL);
    if (x) XCloseDisplay(x);
    if (xvfb > 0) kill(xvfb, SIGTERM), finish(xvfb, 10);
    fs::remove_all(bin);
  }

  // The one hack once it runs alone, or 0.
  pid_t the_hack() const {
    for (const auto until = steady_clock::now() + patience; steady_clock::now() < until;) {
      if (const auto h = hacks(bin + "/palune"); h.size() == 1) return h[0];
      std::this_thread::sleep_for(milliseconds(20));
    }
    return 0;
  }
  // Unblanks as a user's move would, and waits until no hack is left. xscreensaver can let a
  // deactivation pass while saying it took it (it compares its clock's whole seconds, read
  // again between the events of one batch), and then still says it is blanked: it is asked
  // again, as the user would move again. False if a hack outlives an unblanked screen.
  bool unblanked() const {
    for (const auto until = steady_clock::now() + patience; steady_clock::now() < until;) {
      if (command("-deactivate") != 0) return false;
      const auto moment = steady_clock::now() + std::chrono::seconds(3);
      while (!hacks(bin + "/palune").empty() && steady_clock::now() < moment)
        std::this_thread::sleep_for(milliseconds(20));
      if (hacks(bin + "/palune").empty()) return true;
      const ran time = run(as_user({"xscreensaver-command", "-time"}), {}, patience.count());
      if (time.out.find("screen blanked since") == std::string::npos) return none_left();
      std::printf("xscreensaver stayed blanked after -deactivate; asked again\n");
    }
    return false;
  }
  bool none_left() const {
    for (const auto until = steady_clock::now() + patience; steady_clock::now() < until;) {
      if (hacks(bin + "/palune").empty()) return true;
      std::this_thread::sleep_for(milliseconds(20));
    }
    return false;
  }
  // What is known of the hacks still there, and what xscreensaver said last: for a failure.
  std::string left() const {
    std::string said;
    for (const pid_t p : hacks(bin + "/palune")) {
      const std::string d = "/proc/" + std::to_string(p);
      std::string stat = slurp(d + "/stat");
      stat = stat.substr(stat.rfind(')') + 2);  // state, parent, group, ...
      const strings f = split(stat, ' ');
      said += "hack " + std::to_string(p) + ": state " + f.at(0) + ", parent " + f.at(1) + " (" +
              slurp("/proc/" + f.at(1) + "/comm").substr(0, 40) + "), waiting in " +
              slurp(d + "/wchan") + "\n";
    }
    const strings log = split(slurp(bin + "/log"), '\n');
    said += "xscreensaver's last words:\n";
    for (size_t k = log.size() > 40 ? log.size() - 40 : 0; k < log.size(); k++)
      said += log[k] + "\n";
    return said;
  }
  // The picture leaves the screen once xscreensaver has taken its window away, which may be a
  // moment after the hack is gone.
  bool gone_from_screen() const {
    for (const auto until = steady_clock::now() + patience; steady_clock::now() < until;) {
      if (exact_frame(x, DefaultRootWindow(x), sw, sh) < 0) return true;
      std::this_thread::sleep_for(milliseconds(20));
    }
    return false;
  }
  // The hack's exact frames on the whole screen, letterboxed, from the root window.
  int shown() const {
    for (const auto until = steady_clock::now() + patience; steady_clock::now() < until;) {
      if (const int n = exact_frame(x, DefaultRootWindow(x), sw, sh); n >= 0) return n;
      std::this_thread::sleep_for(milliseconds(20));
    }
    return -1;
  }
};

// Blanked and unblanked many times, hacks cycled: exact frames while blanked, no hack left once
// unblanked, a few per cent of a core, a log with nothing wrong in it, a home as it was.
TEST_F(Xscreensaver, BlanksAndUnblanksAgainAndAgain) {
  const std::set<std::string> before = listing(home);
  for (int k = 0; k < cycles; k++) {
    ASSERT_EQ(command("-activate"), 0);
    ASSERT_NE(the_hack(), 0) << "cycle " << k;
    ASSERT_GE(shown(), 0) << "cycle " << k;
    ASSERT_TRUE(unblanked()) << "a hack left after cycle " << k << "\n" << left();
    EXPECT_TRUE(gone_from_screen()) << "still shown, cycle " << k;
  }

  // Between the two entries: xscreensaver puts its own hacks after them.
  ASSERT_EQ(command("-activate"), 0);
  for (const char* next : {"-next", "-prev", "-select 2", "-select 1", "-next", "-prev"}) {
    const pid_t was = the_hack();
    ASSERT_NE(was, 0) << next;
    const strings argv = split(std::string(next), ' ');
    ASSERT_EQ(run(as_user(argv.size() > 1 ? strings{"xscreensaver-command", argv[0], argv[1]}
                                          : strings{"xscreensaver-command", argv[0]}),
                  {}, patience.count())
                  .status,
              0);
    for (const auto until = steady_clock::now() + patience;
         kill(was, 0) == 0 && steady_clock::now() < until;)
      std::this_thread::sleep_for(milliseconds(20));
    EXPECT_NE(kill(was, 0), 0) << next << " left the hack before it";
    ASSERT_GE(shown(), 0) << next;
  }

  const pid_t hack = the_hack();
  ASSERT_NE(hack, 0);
  const double used = cpu_seconds(hack);
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const double share = (cpu_seconds(hack) - used) / 10;
  RecordProperty("cpu_share", std::to_string(share));
  std::printf("the hack at %dx%d: %.1f%% of a core\n", sw, sh, 100 * share);
  EXPECT_LE(share, 0.10);
  EXPECT_TRUE(unblanked()) << left();

  EXPECT_EQ(listing(home), before) << "files written in the user's home";
  // How xscreensaver saw each hack end, and anything it found wrong with one.
  int ended = 0;
  for (const std::string& line : split(slurp(bin + "/log"), '\n')) {
    if (line.find("palune") == std::string::npos) continue;
    if (line.find("exited normally with SIGTERM") != std::string::npos) ended++;
    for (const char* wrong : {"abnormally", "terminated", "error", "Error", "did not", "crash"})
      EXPECT_EQ(line.find(wrong), std::string::npos) << line;
  }
  EXPECT_GE(ended, 6) << "the hacks -next and -select ended";
}

}  // namespace
