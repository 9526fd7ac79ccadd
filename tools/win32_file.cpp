// win32_file.cpp — palune-capture's Windows calls: exclusive creation, replacing renames, Ctrl+C.
#include "win32_file.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <io.h>

// The errno of the Windows errors these calls meet, so messages read as on Linux.
static int errno_of(DWORD e) {
  switch (e) {
  case ERROR_FILE_EXISTS:
  case ERROR_ALREADY_EXISTS: return EEXIST;
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND: return ENOENT;
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION: return EACCES;
  case ERROR_WRITE_PROTECT: return EROFS;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL: return ENOSPC;
  case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
  default: return EIO;
  }
}

int create_new(const char* path) {
  HANDLE f = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return errno = errno_of(GetLastError()), -1;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(f), _O_WRONLY | _O_BINARY);
  if (fd < 0) CloseHandle(f);
  return fd;
}

int replace_file(const char* from, const char* to) {
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return 0;
  return errno = errno_of(GetLastError()), -1;
}

void binary_stdout() {
  _setmode(_fileno(stdout), _O_BINARY);
}

static void (*interrupted)();  // what on_interrupt() was given

// Ends the process as Ctrl+C ends a console program, with STATUS_CONTROL_C_EXIT, whatever the
// event: the other threads stop there, mid-picture, their temporaries already gone.
static BOOL WINAPI on_console(DWORD) {
  interrupted();
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

void on_interrupt(void (*f)()) {
  interrupted = f;
  SetConsoleCtrlHandler(on_console, TRUE);
}
