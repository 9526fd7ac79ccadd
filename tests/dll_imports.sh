#!/bin/sh
# dll_imports.sh — fails unless each PROGRAM imports only DLLs that every Windows has: the
# programs are handed out alone, without any DLL beside them.
# usage: dll_imports.sh OBJDUMP PROGRAM...
set -eu
objdump=$1
shift
system="KERNEL32.dll USER32.dll GDI32.dll WINMM.dll msvcrt.dll"
status=0
for p in "$@"; do
  for dll in $("$objdump" -p "$p" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
    case " $system " in
      *" $dll "*) ;;
      *) echo "$p needs $dll, which Windows does not have of itself" >&2; status=1 ;;
    esac
  done
done
exit $status
