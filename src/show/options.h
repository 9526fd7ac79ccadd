// options.h — the demo's command line, read the same way by every desktop driver.
//
// parse_options(args)  reads the arguments after the program's name, in any order:
//                  -f, --fullscreen      the whole display, the picture scaled by whole numbers
//                  --scale N             a window of 400N x 300N, N from 1 to max_scale
//                  --window-id ID        into an existing X window
//                  --root                into $XSCREENSAVER_WINDOW, else the root window
//                  -h, --help, --version say so and stop
//                  A long option's value may also come after '=': --scale=2.
//                  Modes that contradict each other (full screen with a scale, a handed window
//                  with either), and --scale or --window-id given twice, are refused; the
//                  first of --help and --version wins over everything else, refusals included.
//                  An argument it does not know is kept in `unknown`, for the driver to name
//                  and otherwise ignore; a refusal's one line (without "palune: ") is `refused`.
// window_id(text, id)  reads an X window id, a number (number.h) from 1 to 2^32 - 1, into id;
//                  false, id untouched, for anything else.
// answered(o, x11) what every driver does first with its command line: --help and --version
//                  answered on stdout, a refusal said on stderr (why, and where to look), each
//                  argument it ignores named there too; the exit status to stop with, or -1 to
//                  play. Without x11, the help leaves out the X11 screensaver's options.
// usage(x11)       the text --help prints: every option, PALUNE_FPS and the exit statuses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t max_scale = 16;
constexpr int status_failed = 1, status_usage = 2;  // exit statuses besides 0

enum class mode : uint8_t { window, fullscreen, window_id, root, help, version };

struct options {
  mode m = mode::window;
  int32_t scale = 1;                 // window pixels per picture pixel, each way: 1..max_scale
  uint32_t id = 0;                   // the X window of --window-id
  std::string refused;               // why the command line cannot be played; empty if it can
  std::vector<std::string> unknown;  // arguments not known, in order
};

options parse_options(const std::vector<std::string>& args);
int answered(const options& o, bool x11 = true);
bool window_id(const char* text, uint32_t& id);
std::string usage(bool x11 = true);
