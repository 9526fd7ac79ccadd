// version.h — what --version prints, the same for every program of PALUNE.
//
// version(program)  "PROGRAM VERSION", then the copyright and the licence, a line each.
#pragma once

#include <string>

std::string version(const char* program);
