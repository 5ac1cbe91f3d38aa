// Reads back what the firmware printed: the bodies of the last lines of the log ring, without
// the time prefix and colour sequences.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "core/print.h"

namespace logtext {

// Line i of a log_get_last_lines record (out[2], out[3]: the ring's start and end), up to its
// '\r': a line may run past the ring's end on to its start.
inline std::string line_of(const UW *out, int i) {
    const char *lo = reinterpret_cast<const char *>(static_cast<uintptr_t>(out[2]));
    const char *hi = reinterpret_cast<const char *>(static_cast<uintptr_t>(out[3]));
    const char *p = reinterpret_cast<const char *>(static_cast<uintptr_t>(out[4 + i]));
    std::string s;
    for (size_t k = 0; k < size_t(hi - lo) && *p != '\r' && *p != '\0'; k++) {
        s += *p;
        if (++p == hi)
            p = lo;
    }
    return s;
}

inline std::string body_of(const std::string &line) {
    std::string s = line.substr(0, line.find('\r'));
    size_t b = s.find("] ");
    if (b != std::string::npos)
        s = s.substr(b + 2);
    size_t r = s.rfind("\x1b[0m");
    if (r != std::string::npos)
        s = s.substr(0, r);
    if (s.size() > 5 && s.compare(0, 2, "\x1b[") == 0)
        s = s.substr(s.find('m') + 1);
    return s;
}

// The last n lines, oldest first.
inline std::vector<std::string> last(int n) {
    std::vector<UW> out(4 + n);
    int got = log_get_last_lines(n, out.data());
    std::vector<std::string> v;
    for (int i = got - 1; i >= 0; i--)
        v.push_back(body_of(line_of(out.data(), i)));
    return v;
}

// Whether one of the last 64 lines is exactly text.
inline bool printed(const std::string &text, int n = 64) {
    for (const std::string &s : last(n))
        if (s == text)
            return true;
    return false;
}

}  // namespace logtext
