// saver.cpp — the screensaver's command line: /s, /p N or /p:N, /c.
#include "show/saver.h"

// A window handle in decimal, as Windows writes it; 0 names no window.
static bool handle_of(const std::string& text, uint64_t& out) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = c - '0';
    if (n > (UINT64_MAX - digit) / 10) return false;
    n = n * 10 + digit;
  }
  out = n;
  return n != 0;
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
