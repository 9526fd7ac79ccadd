// preview_parent.cpp — a Windows window for the screensaver's preview to draw into, as the
// settings dialog would give: its client WIDTH x HEIGHT, its handle printed in decimal on
// stdout. When it is closed it says, on a line each, what windows of other programs it held
// ("child CLASS WIDTHxHEIGHT"), and ends. usage: preview-parent WIDTH HEIGHT
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>

static BOOL CALLBACK say_child(HWND child, LPARAM) {
  char name[64];
  RECT r;
  if (GetClassNameA(child, name, sizeof name) && GetClientRect(child, &r))
    std::printf("child %s %ldx%ld\n", name, r.right, r.bottom);
  return TRUE;
}

static LRESULT CALLBACK on_message(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CLOSE) EnumChildWindows(wnd, say_child, 0), std::fflush(stdout);
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(wnd, msg, wp, lp);
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  WNDCLASSW c{};
  c.lpfnWndProc = on_message;
  c.hInstance = GetModuleHandleW(nullptr);
  c.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));  // not the bars' black
  c.lpszClassName = L"preview parent";
  RegisterClassW(&c);
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  RECT r{0, 0, std::atoi(argv[1]), std::atoi(argv[2])};
  AdjustWindowRectEx(&r, style, FALSE, 0);
  HWND wnd = CreateWindowExW(0, c.lpszClassName, L"preview parent", style, 0, 0, r.right - r.left,
                             r.bottom - r.top, nullptr, nullptr, c.hInstance, nullptr);
  if (!wnd) return 1;
  ShowWindow(wnd, SW_SHOW);
  std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(wnd)));
  std::fflush(stdout);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  return 0;
}
