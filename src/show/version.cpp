// version.cpp — the version, copyright and licence lines of --version.
#include "show/version.h"

#ifndef PALUNE_VERSION
#define PALUNE_VERSION "unknown"
#endif

std::string version(const char* program) {
  // The std::string comes first so that each + appends to it, since two bare literals cannot be
  // added. program must not be null.
  return std::string(program) + " " + PALUNE_VERSION +
         "\n"
         "Copyright (C) 2026 the PALUNE authors.\n"
         "License MIT: <https://opensource.org/license/mit>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}
