// saver.cpp — the screensaver's command line: /s, /p N or /p:N, /c.
#include "show/saver.h"

#include "show/number.h"

// A window handle, as Windows writes it in decimal; 0 names no window.
static bool handle_of(const std::string& text, uint64_t& out) {
  return read_number(text, UINT64_MAX, out) && out != 0;
}

saver_command saver_args(const std::vector<std::string>& args) {
  saver_command s;
  if (args.empty()) return s;
  const std::string& a = args[0];
  const char letter = a.size() >= 2 && (a[0] == '/' || a[0] == '-') ? a[1] | 0x20 : 0;
  const bool joined = a.size() > 2 && a[2] == ':';  // "/p:N", "/c:N"
  if (letter == 's' && a.size() == 2) {
    s.m = saver_mode::show;
  } else if (letter == 'c' && (a.size() == 2 || joined)) {
    s.m = saver_mode::settings;
  } else if (letter == 'p' && (a.size() == 2 || joined)) {
    const std::string n = joined ? a.substr(3) : args.size() > 1 ? args[1] : "";
    if (handle_of(n, s.window))
      s.m = saver_mode::preview;
    else
      s = {saver_mode::refused, 0,
           "/p needs the preview window's handle in decimal, not '" + n + "'"};
  } else {
    s = {saver_mode::refused, 0, "'" + a + "' is none of /s, /p N and /c"};
  }
  return s;
}
