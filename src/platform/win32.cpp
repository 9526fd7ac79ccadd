// win32.cpp — the demo's Windows port, straight on Win32; built with PALUNE_SAVER, palune.scr.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <mmsystem.h>  // timeBeginPeriod, which needs windows.h before it

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/globals.h"
#include "show/letterbox.h"
#include "show/options.h"
#include "show/pacing.h"
#include "show/saver.h"
#include "show/show.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x2  // Windows 10 1803; older headers lack it
#endif

constexpr int32_t move_limit = 8;  // pointer travel in pixels, either way, that ends /s
constexpr wchar_t title[] = L"PALUNE";

alignas(line_bytes) static uint32_t screen[w * h];  // the screen buffer the frames are drawn into

// What the window's messages tell the frame loop.
static struct {
  bool quit;          // the show is over
  bool saver;         // /s: a key, a click or a move ends it
  bool own_input;     // keys end the show; false in a preview, whose input is the dialog's
  bool hide_pointer;  // full screen
  POINT start;        // where the pointer was when /s began, in screen pixels
} st;

static LRESULT CALLBACK on_message(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_KEYDOWN:
  case WM_SYSKEYDOWN:
    if (!st.own_input) break;
    st.quit = true;
    return 0;
  case WM_LBUTTONDOWN:
  case WM_MBUTTONDOWN:
  case WM_RBUTTONDOWN:
    if (st.saver) st.quit = true;
    break;
  case WM_MOUSEMOVE: {
    // Windows sends moves when the window appears, and a mouse may jitter: only travel counts.
    POINT p;
    if (st.saver && GetCursorPos(&p) &&
        (std::abs(p.x - st.start.x) > move_limit || std::abs(p.y - st.start.y) > move_limit))
      st.quit = true;
    break;
  }
  case WM_SETCURSOR:
    if (!st.hide_pointer || LOWORD(lp) != HTCLIENT) break;
    SetCursor(nullptr);
    return TRUE;
  case WM_CLOSE:
  case WM_DESTROY: st.quit = true; return 0;  // the loop ends and cleans up
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}

static void pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) st.quit = true;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

static int64_t now_ns() {
  static const int64_t per_second = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return c.QuadPart / per_second * 1'000'000'000 +
         c.QuadPart % per_second * 1'000'000'000 / per_second;
}

// A timer as fine as the system has: Windows 10 1803 and later give high resolution on request,
// older ones only after timeBeginPeriod(1), which `coarse` records so that it can be undone.
static HANDLE make_timer(bool& coarse) {
  coarse = false;
  if (HANDLE t = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                        TIMER_ALL_ACCESS))
    return t;
  coarse = timeBeginPeriod(1) == TIMERR_NOERROR;
  return CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
}

// The window as the port's functions find it.
static struct {
  HWND wnd, parent;  // parent: the preview's, else null
  RECT area;         // where the picture goes in the client (empty: the whole client)
  HANDLE timer;
  HDC dc;
  std::vector<uint32_t> out;  // the client's pixels, bars included
  int32_t width = -1, height = -1;
  box b;
} win;

// Sleeps until `at`, handling the window's messages as they come; false once they end the show.
static bool wait_until(int64_t at) {
  for (int64_t now = now_ns(); now < at && !st.quit; now = now_ns()) {
    LARGE_INTEGER due;
    due.QuadPart = -std::max<int64_t>((at - now) / 100, 1);  // relative, in 100 ns units
    if (!SetWaitableTimer(win.timer, &due, 0, nullptr, nullptr, FALSE)) break;
    if (MsgWaitForMultipleObjects(1, &win.timer, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1)
      pump();
  }
  return !st.quit;
}

static bool show_ended() {
  pump();
  return st.quit || (win.parent && !IsWindow(win.parent));
}

static void begin_frame() {}

// A frame to be shown is scaled into the client's pixels, laid out afresh when its size changed:
// by whole numbers into the area (or the whole client), or into a preview's parent letterboxed.
static void end_frame(bool shown) {
  if (!shown) return;
  RECT r;
  GetClientRect(win.parent ? win.parent : win.wnd, &r);
  if (r.right != win.width || r.bottom != win.height) {
    win.width = r.right, win.height = r.bottom;
    if (win.parent) MoveWindow(win.wnd, 0, 0, win.width, win.height, FALSE);
    win.out.assign(static_cast<size_t>(win.width) * win.height, 0u);  // the bars, black
    const bool whole = !IsRectEmpty(&win.area);
    win.b = win.parent ? whole_box(win.width, win.height)
            : whole    ? whole_box(win.area.right - win.area.left, win.area.bottom - win.area.top)
                       : whole_box(win.width, win.height);
    if (whole) win.b.left += win.area.left, win.b.top += win.area.top;
  }
  if (!win.out.empty()) scale_into(screen, win.out.data(), win.width, win.b);
}

// The client's pixels, a top-down 32-bit DIB whose words are the screen buffer's 0x00RRGGBB.
static bool present(uint32_t) {
  if (win.out.empty()) return true;
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof bi.bmiHeader, win.width, -win.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  SetDIBitsToDevice(win.dc, 0, 0, win.width, win.height, 0, 0, 0, win.height, win.out.data(), &bi,
                    DIB_RGB_COLORS);
  GdiFlush();
  return true;
}

// Plays into wnd until the show is over: after the last frame, or for a screensaver (`rounds`)
// when the user ends it, each round from frame 0 again. The picture goes into `area` of the
// window's client (empty: the whole client) by whole numbers, or into a preview's parent
// letterboxed.
static void play(HWND wnd, HWND parent, RECT area, bool rounds, int32_t rate) {
  bool coarse = false;
  win.wnd = wnd, win.parent = parent, win.area = area;
  win.timer = make_timer(coarse);
  win.dc = GetDC(wnd);
  v = screen;
  show({show_ended, wait_until, begin_frame, end_frame, present, now_ns}, rate, rounds);
  ReleaseDC(wnd, win.dc);
  CloseHandle(win.timer);
  if (coarse) timeEndPeriod(1);
}

// Windows must not scale the window up and blur it: its pixels are the screen's.
static void dpi_aware() {
  using set_context = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  // Windows 10 1703 and later; earlier ones get the system-wide awareness.
  const FARPROC f =
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext");
  if (f && reinterpret_cast<set_context>(reinterpret_cast<void (*)()>(f))(
               DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
    return;
  SetProcessDPIAware();
}

// A GUI program has no console: its lines go where the caller sent its output, else to the
// console it was started from, if any.
static void find_console() {
  const bool out = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_UNKNOWN;
  const bool err = GetFileType(GetStdHandle(STD_ERROR_HANDLE)) != FILE_TYPE_UNKNOWN;
  if ((out && err) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!out) std::freopen("CONOUT$", "w", stdout);
  if (!err) std::freopen("CONOUT$", "w", stderr);
}

static HWND make_window(DWORD ex, DWORD style, int32_t x, int32_t y, int32_t width, int32_t height,
                        HWND parent) {
  WNDCLASSW c{};
  c.style = CS_OWNDC;
  c.lpfnWndProc = on_message;
  c.hInstance = GetModuleHandleW(nullptr);
  c.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  c.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  c.lpszClassName = title;
  RegisterClassW(&c);
  HWND wnd = CreateWindowExW(ex, title, title, style, x, y, width, height, parent, nullptr,
                             c.hInstance, nullptr);
  if (!wnd) return nullptr;
  ShowWindow(wnd, SW_SHOW);
  SetForegroundWindow(wnd);
  return wnd;
}

static HWND make_window(DWORD ex, DWORD style, RECT r, HWND parent) {
  return make_window(ex, style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent);
}

// The main monitor, whole or (`work`) without the taskbar.
static RECT primary_monitor(bool work = false) {
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
  return work ? mi.rcWork : mi.rcMonitor;
}

static int fail(const char* what) {
  std::fprintf(stderr, "palune: %s (Windows error %lu)\n", what, GetLastError());
  return status_failed;
}

#ifdef PALUNE_SAVER
// palune.scr: full screen over every monitor, the picture on the main one; a preview; settings.
int main(int argc, char** argv) {
  find_console();
  const saver_command s = saver_args(std::vector<std::string>(argv + 1, argv + argc));
  if (s.m == saver_mode::refused) {
    std::fprintf(stderr, "palune: %s\n", s.refused.c_str());
    return status_usage;
  }
  if (s.m == saver_mode::settings) {
    MessageBoxW(nullptr, L"PALUNE has nothing to set: it plays the same show every time.", title,
                MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  const int32_t rate = fps_setting("PALUNE_FPS", std::getenv("PALUNE_FPS"));
  dpi_aware();
  HWND wnd = nullptr, parent = nullptr;
  RECT area{};
  if (s.m == saver_mode::preview) {
    parent = reinterpret_cast<HWND>(static_cast<uintptr_t>(s.window));
    RECT r;
    if (!IsWindow(parent) || !GetClientRect(parent, &r)) {
      std::fprintf(stderr, "palune: there is no window %llu to preview in\n",
                   static_cast<unsigned long long>(s.window));
      return status_usage;
    }
    wnd = make_window(0, WS_CHILD | WS_VISIBLE, r, parent);
  } else {
    const RECT all{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                   GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                   GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    area = primary_monitor();
    OffsetRect(&area, -all.left, -all.top);
    st.saver = st.own_input = st.hide_pointer = true;
    GetCursorPos(&st.start);
    wnd = make_window(WS_EX_TOPMOST, WS_POPUP, all, nullptr);
  }
  if (!wnd) return fail("cannot open the screensaver's window");
  play(wnd, parent, area, true, rate);
  DestroyWindow(wnd);
  return 0;
}
#else
int main(int argc, char** argv) {
  find_console();
  const options o = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (const int status = answered(o, false); status >= 0) return status;
  if (o.m == mode::window_id || o.m == mode::root) {
    std::fprintf(stderr, "palune: --window-id and --root are X11's; on Windows the screensaver is "
                         "palune.scr\n");
    return status_usage;
  }
  const int32_t rate = fps_setting("PALUNE_FPS", std::getenv("PALUNE_FPS"));
  dpi_aware();
  st.own_input = true;
  HWND wnd = nullptr;
  if (o.m == mode::fullscreen) {
    st.hide_pointer = true;
    wnd = make_window(0, WS_POPUP, primary_monitor(), nullptr);
  } else {
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT r{0, 0, w * o.scale, h * o.scale};
    AdjustWindowRectEx(&r, style, FALSE, 0);  // the outer size for that inner one
    // In the middle of the main monitor's work area, as a window that opens alone should be.
    const RECT m = primary_monitor(true);
    const int32_t width = r.right - r.left, height = r.bottom - r.top;
    wnd = make_window(0, style, std::max(m.left, (m.left + m.right - width) / 2),
                      std::max(m.top, (m.top + m.bottom - height) / 2), width, height, nullptr);
  }
  if (!wnd) return fail("cannot open a window");
  play(wnd, nullptr, RECT{}, false, rate);
  DestroyWindow(wnd);
  return 0;
}
#endif
