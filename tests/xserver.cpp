// xserver.cpp — the frames the window tests look for, and classic SDL for them to run on.
#include "xserver.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "frame_hash.h"

pid_t start_xvfb(const std::string& screen, const strings& more, std::string& display) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  fcntl(ready[0], F_SETFD, FD_CLOEXEC);
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // no server left behind if the tests die
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO), dup2(null, STDOUT_FILENO);  // its complaints go to the test's log
    strings args = {"Xvfb", "-displayfd", std::to_string(ready[1]), "-nolisten", "tcp", "-screen",
                    "0",    screen};
    args.insert(args.end(), more.begin(), more.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  close(ready[1]);
  // Xvfb writes its display number once it takes clients, and closes the pipe if it fails.
  std::string number;
  const auto until = steady_clock::now() + patience;
  for (char c; steady_clock::now() < until;) {
    pollfd p{ready[0], POLLIN, 0};
    if (poll(&p, 1, 100) == 0) continue;
    if (read(ready[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(ready[0]);
  if (number.empty()) return kill(pid, SIGTERM), finish(pid, 10), -1;
  display = ":" + number;
  return pid;
}

// Frames by the checksum of their pixels: every frame's from the lock, or with fewer bits kept,
// the lights scene's from the capture tool. A checksum that two frames share could not tell them
// apart, so it is left out.
const std::map<uint64_t, int>& frames_by_hash(uint32_t keep) {
  static std::map<uint32_t, std::map<uint64_t, int>> by_keep;
  if (by_keep.contains(keep)) return by_keep[keep];
  std::map<uint64_t, int>& m = by_keep[keep];
  std::vector<uint64_t> sums;
  if (keep == 0xFFFFFF) {
    sums = recorded_hashes();
  } else {
    const scratch tmp("frames");
    const std::string raw = tmp.path + "/raw";
    if (finish(start({CAPTURE_BIN, "--raw", "--frames", "0-" + std::to_string(lights_last)}, {},
                     raw, ""),
               60) != 0)
      return m;
    const std::string f = slurp(raw);
    std::vector<uint32_t> px(400 * 300);  // one frame
    for (size_t at = 0; at + px.size() * 4 <= f.size(); at += px.size() * 4) {
      std::memcpy(px.data(), f.data() + at, px.size() * 4);
      for (uint32_t& p : px) p &= keep;
      sums.push_back(frame_hash(px.data(), px.size() * 4));
    }
  }
  std::map<uint64_t, int> seen;
  for (int n = 0; n < int(sums.size()); n++)
    if (seen[sums[n]]++ == 0)
      m[sums[n]] = n;
    else
      m.erase(sums[n]);
  return m;
}

// A channel's bits of pixel p under mask m, moved to the top of an 8-bit channel.
static uint32_t channel(unsigned long p, unsigned long m) {
  if (!m) return 0;
  const int bits = std::popcount(m);
  return uint32_t((p & m) >> std::countr_zero(m)) << (8 - bits) & 0xFF;
}

std::vector<uint32_t> grab(Display* x, Window w, int width, int height) {
  XImage* im = XGetImage(x, w, 0, 0, width, height, AllPlanes, ZPixmap);
  if (!im) return {};
  std::vector<uint32_t> px(width * height);
  for (int y = 0; y < height; y++)
    for (int c = 0; c < width; c++) {
      const unsigned long p = XGetPixel(im, c, y);
      px[y * width + c] = channel(p, im->red_mask) << 16 | channel(p, im->green_mask) << 8 |
                          channel(p, im->blue_mask);
    }
  XDestroyImage(im);
  return px;
}

look shown_frame(Display* x, Window w) {
  // A look that finds no frame is tried again a few times, so that one grab taken in some passing
  // state does not stand for the window; each try says why it found none.
  look l{-1, {}, {}, ""};
  for (int tries = 0; tries < 5 && l.frame < 0; tries++) {
    const auto before = steady_clock::now();
    const std::vector<uint32_t> px = grab(x, w);
    const auto after = steady_clock::now();
    l.at = before + (after - before) / 2;
    l.spread = (after - before) / 2;
    const auto found = frames_by_hash().find(frame_hash(px.data(), px.size() * 4));
    if (!px.empty() && found != frames_by_hash().end()) {
      l.frame = found->second;
    } else {
      l.why += (px.empty() ? std::string("no picture could be read")
                           : "a picture of no frame: " + nearest_frames(px)) +
               "\n";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return l;
}

std::string nearest_frames(const std::vector<uint32_t>& px) {
  if (px.size() != 400 * 300) return "not 400 x 300";
  // Which frame each row first appears in tells a torn picture (rows of two frames) from a wrong
  // one. The programme streams through once; nothing of it is kept.
  FILE* frames = popen(CAPTURE_BIN " --raw", "r");
  if (!frames) return "(no frames to compare)";
  std::vector<int> first(300, -1);
  std::vector<uint32_t> f(400 * 300);
  for (int n = 0; std::fread(f.data(), 4, f.size(), frames) == f.size(); n++)
    for (int y = 0; y < 300; y++)
      if (first[y] < 0 && std::memcmp(&f[y * 400], &px[y * 400], 400 * 4) == 0) first[y] = n;
  pclose(frames);
  std::string out;
  for (int y = 0, from = 0; y < 300; y++)
    if (y == 299 || first[y + 1] != first[y]) {
      out += "rows " + std::to_string(from) + "-" + std::to_string(y) +
             (first[y] < 0 ? " in no frame" : " first in frame " + std::to_string(first[y])) + "; ";
      from = y + 1;
    }
  return out;
}

// Debian 12's classic SDL 1.2.15, unpacked beside the build, for the same binary to run on.
std::string classic_sdl() {
  const ran r = run({"/bin/sh", CLASSIC_SDL_SCRIPT, CLASSIC_SDL_DIR}, {}, 120);
  if (r.status == 0) return split(r.out, '\n').at(0);
  std::fputs(r.err.c_str(), stderr);
  return "";
}

Window first_below(Display* x, Window top, const std::function<bool(Window)>& match) {
  if (match(top)) return top;
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(x, top, &root, &parent, &children, &n))
    for (unsigned k = 0; k < n && !found; k++) found = first_below(x, children[k], match);
  if (children) XFree(children);
  return found;
}

bool send_close(Display* x, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(x, w, False, NoEventMask, &e);
  XFlush(x);
  return sent;
}

int frame_in_blocks(const std::vector<uint32_t>& px, int width, int height, int left, int top,
                    int k, std::string& why) {
  std::vector<uint32_t> picture(400 * 300);
  bool blocks = true;
  for (int y = 0; y < height; y++)
    for (int c = 0; c < width; c++) {
      const int pc = (c - left) / k, py = (y - top) / k;
      const bool inside = c >= left && y >= top && pc < 400 && py < 300;
      const uint32_t at = px[size_t(y) * width + c];
      if (!inside && at != 0) {
        why = "not black outside at " + std::to_string(c) + ", " + std::to_string(y);
        return -1;
      }
      if (!inside) continue;
      const uint32_t corner = px[size_t(top + k * py) * width + left + k * pc];
      blocks = blocks && at == corner;
      picture[py * 400 + pc] = corner;
    }
  if (std::count(picture.begin(), picture.end(), picture[0]) == long(picture.size())) {
    why = "only frames of one colour were seen";
    return -1;
  }
  const auto found = frames_by_hash().find(frame_hash(picture.data(), picture.size() * 4));
  if (blocks && found != frames_by_hash().end()) return found->second;
  why = blocks ? "the blocks are no frame of the programme" : "not uniform blocks";
  return -1;
}
