// Names: Latin-1 <-> UTF-16, case folding, wildcard matching, the long-name checksum.
#include <string>

#include "fatkit/engine.h"

namespace fatkit {

std::u16string widen(const char *s) {
    std::u16string r;
    for (; s && *s; s++) r.push_back(static_cast<unsigned char>(*s));
    return r;
}

std::string narrow(const std::u16string &s) {
    std::string r;
    for (char16_t c : s) r.push_back(c > 0xff ? '_' : static_cast<char>(c));
    return r;
}

char16_t fold(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
    if (c >= 0xe0 && c <= 0xfe && c != 0xf7) return static_cast<char16_t>(c - 32);
    return c;
}

bool name_equal(const std::u16string &a, const std::u16string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// '*' any run, '?' one character; iterative with one back-track point, so no pattern can make
// it take more than O(n * m).
bool pattern_match(const std::u16string &p, const std::u16string &s) {
    if (p == u"*.*") return true;
    size_t pi = 0, si = 0, star = std::u16string::npos, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == u'?' || fold(p[pi]) == fold(s[si]))) {
            pi++;
            si++;
        } else if (pi < p.size() && p[pi] == u'*') {
            star = pi++;
            mark = si;
        } else if (star != std::u16string::npos) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == u'*') pi++;
    return pi == p.size();
}

uint8_t lfn_checksum(const uint8_t n[11]) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; i++) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + n[i]);
    return sum;
}

}  // namespace fatkit
