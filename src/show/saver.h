// saver.h — the command line Windows hands a screensaver (palune.scr), read without Windows.
//
// saver_args(args)  what is asked, from the arguments after the program's name:
//                  /s               play full screen until the user moves
//                  /p N, /p:N       play into the preview window N (its handle in decimal)
//                  /c, /c:N, none   the settings, of which there are none
//                  Letters in either case, and '-' for '/', as Windows itself takes them.
//                  Anything else, and a preview without a window (missing, 0, not decimal,
//                  over 64 bits), is `refused` with a one-line reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class saver_mode : uint8_t { show, preview, settings, refused };

struct saver_command {
  saver_mode m = saver_mode::settings;
  uint64_t window = 0;  // the preview's parent window handle
  std::string refused;  // why, for saver_mode::refused
};

saver_command saver_args(const std::vector<std::string>& args);
