// wine.h — the Windows build's programs run under wine on a private Xvfb, and what the tests of
// them look at.
//
// wine                  the fixture: the suite's Xvfb (see xserver.h) and the Windows build that
//                       PALUNE_WINDOWS_DIR names, whose wine prefix is DIR/wine; every test is
//                       skipped when the variable is unset.
//   windows_dir()       that folder.
//   run_exe(exe, args, out, env)  starts DIR/exe (or exe, when absolute) under wine on the
//                       suite's display, stdout to the file `out` ("": nowhere), the extra
//                       environment entries `env` after the defaults (PALUNE_FPS unset).
// program               a program started so: end(seconds) waits for its exit status (as
//                       finish() gives it), alive() looks without reaping; one still running
//                       when it goes out of scope is killed.
// titled(x, name)       the first viewable window titled `name`, waited for; 0 if none comes.
// seen(x, win, left, top, scale)  which frame of the programme the picture at (left, top) of
//                       win, `scale` pixels a picture pixel, shows now; -1 for none.
// rate_of(x, win, left, top, scale, give)  frames a second between two looks three seconds
//                       apart, give or take `give`, from how long each look took.
// pictures_of_the_lock(dir)  checks that every file in dir is a picture palune-NNNN.png of
//                       frame NNNN of the lock; returns how many files there are.
#pragma once

#include "xserver.h"  // first: it brings gtest in before X11's macros such as None

#include <string>

struct program {
  pid_t pid;
  explicit program(pid_t p) : pid(p) {}
  program(const program&) = delete;
  ~program();
  int end(double seconds = patience.count());
  bool alive() const;
};

class wine : public window {
protected:
  void SetUp() override;
  static std::string windows_dir();
  program run_exe(const std::string& exe, const strings& args, const std::string& out = "",
                  const strings& env = {}) const;
};

Window titled(Display* x, const std::string& name);
look seen(Display* x, Window win, int left, int top, int scale);
double rate_of(Display* x, Window win, int left, int top, int scale, double& give);
size_t pictures_of_the_lock(const std::string& dir);
