// xserver.cpp — the frames the window tests look for, and classic SDL for them to run on.
#include "xserver.h"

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

// The lights scene's frames by the checksum of their pixels, from the capture tool. A checksum that
// two frames share could not tell them apart, so it is left out.
const std::map<uint64_t, int>& frames_by_hash(uint32_t keep) {
  static std::map<uint32_t, std::map<uint64_t, int>> by_keep;
  if (by_keep.contains(keep)) return by_keep[keep];
  std::map<uint64_t, int>& m = by_keep[keep];
  const scratch tmp("frames");
  const std::string raw = tmp.path + "/raw";
  if (finish(start({CAPTURE_BIN, "--raw", "--frames", "0-" + std::to_string(lights_last)}, {}, raw,
                   ""),
             60) != 0)
    return m;
  const std::string f = slurp(raw);
  std::vector<uint32_t> px(400 * 300);  // one frame
  std::map<uint64_t, int> seen;
  for (int n = 0; (n + 1) * px.size() * 4 <= f.size(); n++) {
    std::memcpy(px.data(), f.data() + n * px.size() * 4, px.size() * 4);
    for (uint32_t& p : px) p &= keep;
    const uint64_t k = frame_hash(px.data(), px.size() * 4);
    if (seen[k]++ == 0)
      m[k] = n;
    else
      m.erase(k);
  }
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
  const auto at = steady_clock::now();
  const std::vector<uint32_t> px = grab(x, w);
  const auto found = frames_by_hash().find(frame_hash(px.data(), px.size() * 4));
  return {px.empty() || found == frames_by_hash().end() ? -1 : found->second, at};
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
