// x11.cpp — the screensaver hack's port: frames put into a handed X window as an XImage, through
// MIT-SHM where the server offers it, the way xscreensaver's own hacks draw. No SDL, no GL.
#include "platform/x11.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <xcb/shm.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/globals.h"
#include "show/letterbox.h"
#include "show/options.h"
#include "show/pacing.h"
#include "show/show.h"

alignas(line_bytes) static uint32_t own[w * h];  // the screen buffer

// SIGTERM and SIGINT keep their default action, so that either ends the hack at once whatever it
// is doing, even while Xlib waits on a server that does not answer, and by that signal, as
// xscreensaver expects of its hacks. Nothing is left to clean up: the picture's shared memory
// is a file that goes with the process, and the rest is the kernel's.

// An X error handler may not call back into Xlib: it notes the code, the loop reads it after a
// round trip.
static int x_error;  // the last error's code since it was cleared, else 0
static int note_error(Display*, XErrorEvent* e) {
  x_error = e->error_code;
  return 0;
}

static int64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1'000'000'000 + t.tv_nsec;
}

// The window the options name, and how to name it in a message. Returns 0, or the status to stop
// with once said why.
static int named_window(const options& o, uint32_t& id, std::string& named) {
  const char* env = std::getenv("XSCREENSAVER_WINDOW");
  id = o.m == mode::window_id ? o.id : 0;  // 0: the root window
  named = "the root window";
  if (o.m == mode::root && env && *env) {
    named = std::string("X window '") + env + "'";
    if (!window_id(env, id)) {
      std::fprintf(stderr,
                   "palune: XSCREENSAVER_WINDOW='%s': not an X window id (decimal, or hex after "
                   "0x)\n",
                   env);
      return status_usage;
    }
  } else if (id) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", id);
    named = std::string("X window '") + hex + "'";
  }
  return 0;
}

// How the window's visual spells 0x00RRGGBB: each channel's 256 values as pixel bits.
struct channels {
  uint32_t red[256], green[256], blue[256];
  bool words;  // the image takes 0x00RRGGBB words as they are
};

// A mask of 1 to 8 contiguous bits, as TrueColor has for 15 to 32 bits a pixel.
static bool usable(unsigned long m) {
  return m && std::popcount(m) <= 8 && std::has_single_bit((m >> std::countr_zero(m)) + 1);
}

// Each 8-bit value as the channel of mask m, its low bits dropped, with the bits `also` set.
static void fill(uint32_t (&to)[256], unsigned long m, uint32_t also = 0) {
  for (uint32_t c = 0; c < 256; c++)
    to[c] = c >> (8 - std::popcount(m)) << std::countr_zero(m) | also;
}

// The picture for the window's current size: an image the size of the picture's box, the bars
// painted around it apart.
struct picture {
  box b{};
  XImage* im = nullptr;         // null for an empty box
  XShmSegmentInfo shm{};        // shmaddr null when the image lies in ordinary memory
  size_t mapped = 0;            // the bytes of that memory
  std::vector<uint32_t> stage;  // the scaled 0x00RRGGBB picture, when the image takes no words
};

static void let_go(Display* dpy, picture& p) {
  if (p.im && p.shm.shmaddr) {
    XShmDetach(dpy, &p.shm);
    munmap(p.shm.shmaddr, p.mapped);
    p.im->data = nullptr;  // not the image's to free
  }
  if (p.im) XDestroyImage(p.im);
  p = picture{};
}

// The image for box b in memory shared with the server, handed over as a file (MIT-SHM 1.2): a
// memfd goes with the last of its mappings and descriptors, the server's included, so nothing of
// it can outlive the hack, however that ends, SIGKILL too (a SysV segment lives on unless marked
// for removal, and between its creation and the mark a SIGKILL left one in 21 of 150 kills
// during resizes). Null when that fails, and shm turned off when the server refuses it (a
// connection that carries no descriptors, such as TCP, or a server older than MIT-SHM 1.2).
static XImage* shared_image(Display* dpy, const XWindowAttributes& a, picture& p, bool& shm) {
  XImage* im =
      XShmCreateImage(dpy, a.visual, a.depth, ZPixmap, nullptr, &p.shm, p.b.width, p.b.height);
  if (!im) return nullptr;
  const size_t size = size_t(im->bytes_per_line) * im->height;
  const int fd = memfd_create("palune", MFD_CLOEXEC);
  void* at = fd >= 0 && ftruncate(fd, off_t(size)) == 0
                 ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                 : MAP_FAILED;
  if (at != MAP_FAILED) {
    xcb_connection_t* c = XGetXCBConnection(dpy);
    const uint32_t seg = xcb_generate_id(c);
    // xcb sends the descriptor and closes it; the mapping keeps the memory.
    if (xcb_generic_error_t* e = xcb_request_check(c, xcb_shm_attach_fd_checked(c, seg, fd, 0))) {
      std::free(e);
      munmap(at, size);
      shm = false;
    } else {
      p.shm.shmseg = seg, p.shm.shmid = -1, p.shm.shmaddr = static_cast<char*>(at);
      p.shm.readOnly = False;
      p.mapped = size;
      im->data = p.shm.shmaddr;
      return im;
    }
  } else if (fd >= 0) {
    close(fd);
  }
  XDestroyImage(im);
  p.shm = {};
  return nullptr;
}

// The image for box b in ordinary memory, for XPutImage; null without the memory.
static XImage* plain_image(Display* dpy, const XWindowAttributes& a, const picture& p) {
  XImage* im =
      XCreateImage(dpy, a.visual, a.depth, ZPixmap, 0, nullptr, p.b.width, p.b.height, 32, 0);
  if (im) im->data = static_cast<char*>(std::calloc(size_t(im->bytes_per_line), im->height));
  if (im && !im->data) XDestroyImage(im), im = nullptr;
  return im;
}

// Fits the picture to a width x height window: a new image for the new box. False without the
// memory for it.
static bool fit(Display* dpy, const XWindowAttributes& a, bool& shm, picture& p, channels& c) {
  let_go(dpy, p);
  // Whole numbers where the window holds the picture at least once, so that every pixel is a
  // square; a smaller window (a settings dialog's preview) gets the picture fitted.
  p.b = whole_box(a.width, a.height);
  if (p.b.width < 1 || p.b.height < 1) return true;  // all bars
  p.im = shm ? shared_image(dpy, a, p, shm) : nullptr;
  if (!p.im && (p.im = plain_image(dpy, a, p)))
    p.im->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  if (!p.im) return false;
  c.words = p.im->bits_per_pixel == 32 && c.red[255] == 0xFF0000 && c.green[255] == 0xFF00 &&
            c.blue[255] == 0xFF;
  if (!c.words) p.stage.resize(size_t(p.b.width) * p.b.height);
  return true;
}

// The frame in v scaled into the image, in the visual's pixels.
static void scale(picture& p, const channels& c) {
  if (!p.im) return;
  const box to = {0, 0, p.b.width, p.b.height};
  if (c.words)
    return scale_into(v, reinterpret_cast<uint32_t*>(p.im->data), p.im->bytes_per_line / 4, to);
  scale_into(v, p.stage.data(), p.b.width, to);
  for (int32_t r = 0; r < p.b.height; r++) {
    const uint32_t* from = p.stage.data() + int64_t{r} * p.b.width;
    char* row = p.im->data + int64_t{r} * p.im->bytes_per_line;
    for (int32_t k = 0; k < p.b.width; k++) {
      const uint32_t px =
          c.red[from[k] >> 16 & 255] | c.green[from[k] >> 8 & 255] | c.blue[from[k] & 255];
      if (p.im->bits_per_pixel == 16)
        reinterpret_cast<uint16_t*>(row)[k] = uint16_t(px);
      else
        reinterpret_cast<uint32_t*>(row)[k] = px;
    }
  }
}

// The bars: everything of the width x height window outside the box, black.
static void bars(Display* dpy, Window win, GC gc, const XWindowAttributes& a, const box& b) {
  const int right = b.left + b.width, below = b.top + b.height;
  XRectangle r[] = {{0, 0, uint16_t(a.width), uint16_t(b.top)},
                    {0, short(below), uint16_t(a.width), uint16_t(a.height - below)},
                    {0, short(b.top), uint16_t(b.left), uint16_t(b.height)},
                    {short(right), short(b.top), uint16_t(a.width - right), uint16_t(b.height)}};
  XFillRectangles(dpy, win, gc, r, 4);
}

static void put(Display* dpy, Window win, GC gc, const picture& p) {
  if (!p.im) return;
  if (p.shm.shmaddr)
    XShmPutImage(dpy, win, gc, p.im, 0, 0, p.b.left, p.b.top, p.b.width, p.b.height, False);
  else
    XPutImage(dpy, win, gc, p.im, 0, 0, p.b.left, p.b.top, p.b.width, p.b.height);
}

// Why the window cannot be drawn, for its one line; null when it can be.
static const char* undrawable(const XWindowAttributes& a) {
  static char why[96];
  const int k = a.visual->c_class;
  if (k != TrueColor || (a.depth != 15 && a.depth != 16 && a.depth != 24 && a.depth != 32) ||
      !usable(a.visual->red_mask) || !usable(a.visual->green_mask) ||
      !usable(a.visual->blue_mask)) {
    static const char* const kinds[] = {"StaticGray",  "GrayScale", "StaticColor",
                                        "PseudoColor", "TrueColor", "DirectColor"};
    std::snprintf(why, sizeof why,
                  "its visual is %d-bit %s; the demo draws 15-, 16-, 24- or 32-bit TrueColor",
                  a.depth, k >= 0 && k < 6 ? kinds[k] : "of an unknown class");
    return why;
  }
  if (a.width > max_side || a.height > max_side) {
    std::snprintf(why, sizeof why, "it is %dx%d; the demo draws at most %d pixels a side", a.width,
                  a.height, max_side);
    return why;
  }
  return nullptr;
}

// Bits a pixel of that depth takes in an image, from the server's pixmap formats; 0 if none.
static int bits_per_pixel(Display* dpy, int depth) {
  int n = 0, bits = 0;
  XPixmapFormatValues* f = XListPixmapFormats(dpy, &n);
  for (int k = 0; k < n; k++)
    if (f[k].depth == depth) bits = f[k].bits_per_pixel;
  if (f) XFree(f);
  return bits;
}

// Whether window win can be drawn, its attributes into a; else the status to stop with, once
// said why in one line.
static int refused(Display* dpy, Window win, XWindowAttributes& a, const std::string& named) {
  x_error = 0;
  if (!XGetWindowAttributes(dpy, win, &a) || x_error) {
    std::fprintf(stderr, "palune: there is no %s\n", named.c_str());
    return status_usage;
  }
  if (a.c_class == InputOnly) {
    std::fprintf(stderr, "palune: %s is input-only: nothing can be drawn in it\n", named.c_str());
    return status_usage;
  }
  const char* why = undrawable(a);
  if (!why && bits_per_pixel(dpy, a.depth) % 16) why = "its pixels are not 16 or 32 bits in memory";
  if (!why) return 0;
  std::fprintf(stderr, "palune: cannot draw into %s: %s\n", named.c_str(), why);
  return status_failed;
}

// The hack's window and picture, as the port's functions find them.
static struct {
  Display* dpy;
  Window win;
  XWindowAttributes a;  // its size followed as it changes
  std::string named;    // how messages name it
  GC gc;
  channels c;
  bool shm;  // the server takes the picture's memory as a file
  picture p;
  bool refit;   // the window's size changed: a picture of the new size is due
  bool barred;  // the bars stand painted
  int status;   // the exit status, once the hack cannot go on
} x;

// Takes the window's events: it went (the show is over, status 0), it was exposed (the bars
// are painted again), it changed size (the picture is fitted anew, or the hack says why not).
static bool show_ended() {
  bool gone = false;
  for (XEvent e; XPending(x.dpy);) {
    XNextEvent(x.dpy, &e);
    if (e.type == DestroyNotify && e.xdestroywindow.window == x.win) gone = true;
    if (e.type == Expose) x.barred = false;
    if (e.type == ConfigureNotify && e.xconfigure.window == x.win &&
        (e.xconfigure.width != x.a.width || e.xconfigure.height != x.a.height)) {
      x.a.width = e.xconfigure.width, x.a.height = e.xconfigure.height;
      x.refit = true;
    }
  }
  if (gone) return true;
  if (!x.refit) return false;
  if (const char* why = undrawable(x.a)) {
    std::fprintf(stderr, "palune: cannot draw into %s: %s\n", x.named.c_str(), why);
    x.status = status_failed;
    return true;
  }
  if (!fit(x.dpy, x.a, x.shm, x.p, x.c)) {
    std::fprintf(stderr, "palune: no memory for a %dx%d picture in %s\n", x.p.b.width, x.p.b.height,
                 x.named.c_str());
    x.status = status_failed;
    return true;
  }
  x.refit = x.barred = false;
  return false;
}

static void begin_frame() {}

static void end_frame(bool shown) {
  if (shown) scale(x.p, x.c);
}

static bool hold_until(int64_t until) {
  const timespec t = {time_t(until / 1'000'000'000), long(until % 1'000'000'000)};
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
  return true;
}

// The picture put, the bars too when they need it; the window gone ends the show quietly, any
// other error with its one line.
static bool present(uint32_t) {
  x_error = 0;
  put(x.dpy, x.win, x.gc, x.p);
  if (!x.barred) bars(x.dpy, x.win, x.gc, x.a, x.p.b);
  XSync(x.dpy, False);
  x.barred = true;
  if (x_error == BadWindow || x_error == BadDrawable) return false;
  if (!x_error) return true;
  char text[128];
  XGetErrorText(x.dpy, x_error, text, sizeof text);
  std::fprintf(stderr, "palune: %s: %s\n", x.named.c_str(), text);
  x.status = status_failed;
  return false;
}

// The frames, round after round, until the window goes (0), or it cannot be drawn any more (the
// status, once said why). A signal ends it on the way.
static int play(int32_t rate) {
  const Visual* vis = x.a.visual;
  // A 32-bit visual's spare bits are alpha: all set, or a compositor would show the picture
  // through.
  const uint32_t opaque =
      x.a.depth == 32 ? ~uint32_t(vis->red_mask | vis->green_mask | vis->blue_mask) : 0;
  fill(x.c.red, vis->red_mask, opaque), fill(x.c.green, vis->green_mask);
  fill(x.c.blue, vis->blue_mask);
  int major = 0, minor = 0;
  Bool pixmaps;
  x.shm = XShmQueryVersion(x.dpy, &major, &minor, &pixmaps) && (major > 1 || minor >= 2);
  XSelectInput(x.dpy, x.win, StructureNotifyMask | ExposureMask);
  x.gc = XCreateGC(x.dpy, x.win, 0, nullptr);
  XSetForeground(x.dpy, x.gc, opaque);  // black, in any TrueColor visual
  x.refit = true;
  v = own;
  show({show_ended, hold_until, begin_frame, end_frame, present, now_ns}, rate, true);
  let_go(x.dpy, x.p);
  XFreeGC(x.dpy, x.gc);
  return x.status;
}

int x11_hack(const options& o) {
  const int32_t rate = fps_setting("PALUNE_FPS", std::getenv("PALUNE_FPS"));
  uint32_t id;
  if (const int status = named_window(o, id, x.named)) return status;
  signal(SIGTERM, SIG_DFL), signal(SIGINT, SIG_DFL);  // whatever the parent left them as
  x.dpy = XOpenDisplay(nullptr);
  if (!x.dpy) {
    std::fprintf(stderr, "palune: cannot open the X display\n");
    return status_failed;
  }
  XSetErrorHandler(note_error);
  x.win = id ? id : DefaultRootWindow(x.dpy);
  int status = refused(x.dpy, x.win, x.a, x.named);
  if (!status) status = play(rate);
  XCloseDisplay(x.dpy);
  return status;
}
