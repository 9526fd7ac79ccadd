// win32_file.h — the few file and process calls palune-capture makes differently on Windows.
//
// create_new(path)    creates path for writing in binary mode and returns its descriptor; -1 with
//                     errno EEXIST when anything is there already, a link included (Windows has
//                     no O_NOFOLLOW). The file may be deleted while it is open, as
//                     remove_pending() does.
// replace_file(from, to)  renames from to to, replacing to (rename() on Windows will not); 0,
//                     or -1 with errno set.
// binary_stdout()     stdout without the text mode's CR before each LF.
// on_interrupt(f)     calls f when the console is interrupted (Ctrl+C, Ctrl+Break) or closed,
//                     on a thread of its own, then ends the process with STATUS_CONTROL_C_EXIT;
//                     Windows has no SIGTERM.
#pragma once

int create_new(const char* path);
int replace_file(const char* from, const char* to);
void binary_stdout();
void on_interrupt(void (*f)());
