// options.cpp — the command line: modes, the window's scale, the screensaver's window.
#include "show/options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "show/number.h"
#include "show/version.h"

// Turns the argument list into one options value and then into either an exit status or leave to
// play. parse_options makes a single pass, reading values through window_id and scale_of; it
// prints nothing, but records the first refusal and the unknown arguments in the result. answered
// must run on that result before playing: it prints the help, the version, the refusal or the
// warnings. An id of 0 is refused here, and id is written only on success.
bool window_id(const char* text, uint32_t& id) {
  uint64_t n = 0;
  if (!read_number(text, UINT32_MAX, n) || n == 0) return false;
  id = static_cast<uint32_t>(n);
  return true;
}

// read_number holds the value to max_scale, so the cast cannot lose bits; only 0 is left to turn
// away here.
static bool scale_of(const std::string& text, int32_t& scale) {
  uint64_t n = 0;
  if (!read_number(text, max_scale, n) || n < 1) return false;
  scale = static_cast<int32_t>(n);
  return true;
}

static const char* name_of(mode m) {
  switch (m) {
  case mode::fullscreen: return "--fullscreen";
  case mode::window_id: return "--window-id";
  case mode::root: return "--root";
  default: return "--scale";
  }
}

options parse_options(const std::vector<std::string>& args) {
  options o;
  bool scaled = false, windowed = false;  // --scale, --window-id was given
  // Keeps the first reason only; parsing goes on after a refusal, so a later --help can still win.
  auto refuse = [&](std::string why) {
    if (o.refused.empty()) o.refused = std::move(why);
  };
  for (size_t k = 0; k < args.size(); k++) {
    std::string a = args[k];
    // --scale=N and --window-id=ID, as GNU programs take a long option's value.
    const size_t eq = a.starts_with("--") ? a.find('=') : std::string::npos;
    // Only the two options that take a value are split at '='. Something like --root=1 stays whole
    // and ends up in unknown.
    const bool joined = eq != std::string::npos &&
                        (a.compare(0, eq, "--scale") == 0 || a.compare(0, eq, "--window-id") == 0);
    const std::string joined_value = joined ? a.substr(eq + 1) : "";
    if (joined) a.resize(eq);
    mode asked = mode::window;
    if (a == "--help" || a == "-h" || a == "--version") {
      // Asking what the program is beats anything else on the line, refusals included.
      if (o.m != mode::help && o.m != mode::version)
        o.m = a == "--version" ? mode::version : mode::help;
      continue;
    } else if (a == "-f" || a == "--fullscreen") {
      asked = mode::fullscreen;
    } else if (a == "--root") {
      asked = mode::root;
    } else if (a == "--scale" || a == "--window-id") {
      // "--scale=" does not come this way: it is joined with an empty value, which read_number
      // refuses below.
      if (!joined && k + 1 == args.size()) {
        refuse(a == "--scale"
                   ? "--scale needs a whole number from 1 to " + std::to_string(max_scale)
                   : "--window-id needs the id of an X window");
        continue;
      }
      // The next argument is taken as the value whatever it looks like, so "--scale --root"
      // refuses '--root' as a number and does not select root mode.
      const std::string& value = joined ? joined_value : args[++k];
      // The value given last would silently stand for the others.
      bool& given = a == "--scale" ? scaled : windowed;
      if (given) refuse(a + " is given twice");
      given = true;
      if (a == "--scale") {
        if (!scale_of(value, o.scale))
          refuse("--scale '" + value + "': not a whole number from 1 to " +
                 std::to_string(max_scale));
        // A scale leaves the mode alone; whether the two fit is decided after the loop, when the
        // final mode is known.
        continue;
      }
      if (!window_id(value.c_str(), o.id))
        refuse("--window-id '" + value + "': not an X window id (decimal, or hex after 0x)");
      asked = mode::window_id;
    } else {
      o.unknown.push_back(a);
      continue;
    }
    // Once help or version is chosen, later mode options must not replace it.
    if (o.m == mode::help || o.m == mode::version) continue;
    // Repeating a mode is harmless, as in "-f --fullscreen"; "-f --root" is refused.
    if (o.m != mode::window && o.m != asked)
      refuse(std::string(name_of(o.m)) + " and " + name_of(asked) + " cannot go together");
    o.m = asked;
  }
  // Checked after the loop so that order does not matter: "--scale 2 -f" and "-f --scale 2" are
  // refused alike.
  if (scaled && o.m != mode::window && o.m != mode::help && o.m != mode::version)
    refuse(std::string(name_of(o.m)) +
           (o.m == mode::fullscreen ? " has no --scale: it fills the display by whole numbers"
                                    : " has no --scale: the window's own size decides"));
  if (o.m == mode::help || o.m == mode::version) o.refused.clear();
  return o;
}

// Writes text to stdout and makes sure it went: a full disk or a closed stdout is an error, not
// something the exit's flush would find too late to say.
static int answer(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  std::fprintf(stderr, "palune: cannot write to standard output: %s\n", std::strerror(errno));
  return status_failed;
}

// A refusal returns before the unknown arguments are named, so those warnings appear only when the
// show will play. The -1 cannot be confused with the exit statuses 0, 1 and 2.
int answered(const options& o, bool x11) {
  if (o.m == mode::help) return answer(usage(x11));
  if (o.m == mode::version) return answer(version("palune"));
  if (!o.refused.empty()) {
    std::fprintf(stderr, "palune: %s\nTry 'palune --help' for more information.\n",
                 o.refused.c_str());
    return status_usage;
  }
  for (const std::string& a : o.unknown)
    std::fprintf(stderr, "palune: ignoring '%s', which is no option; try 'palune --help'\n",
                 a.c_str());
  return -1;
}

// The range 1 to 16 is written out in this text, so it has to change together with max_scale.
std::string usage(bool x11) {
  return std::string(
             "Usage: palune [OPTION]...\n"
             "Play PALUNE, a one-minute animation of light, plasmas and a turning logo, in a\n"
             "window.\n"
             "\n"
             "  -f, --fullscreen     play on the whole display, each pixel a square block\n"
             "      --scale=N        play in a window N times as large each way (1 to 16)\n") +
         (x11 ? "      --window-id=ID   play round after round into the X window ID, as a\n"
                "                         screensaver; SIGTERM or SIGINT ends it\n"
                "      --root           the same into $XSCREENSAVER_WINDOW, else the root window\n"
              : "") +
         "  -h, --help           display this help and exit\n"
         "      --version        output version information and exit\n"
         "\n"
         "Numbers are decimal, or hexadecimal after 0x. A key press or closing the\n"
         "window ends the show; otherwise it ends after its last frame, a minute on.\n"
         "PALUNE_FPS sets the frame rate: 1 to 1000 frames a second (default 60), or 0\n"
         "for as fast as the display takes them.\n"
         "\n"
         "Exit status: 0 when the show ended, by itself, a key or a close; 1 when the\n"
         "display cannot be opened or drawn into; 2 for a bad command line" +
         (x11 ? " or a window\nthat is not there.\n" : ".\n");
}
