// The arch tests run on the system core's fixture (board, kernel, print layer); these helpers
// read what reached the console.
#pragma once

#include <string>

#include <cstring>

#include "core/print.h"
#include "core_fixture.h"

namespace archtest {

inline bool has(const std::string &out, const std::string &text) { return out.find(text) != std::string::npos; }

inline size_t count(const std::string &s, const std::string &what)
{
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
        n++;
    return n;
}

}  // namespace archtest
