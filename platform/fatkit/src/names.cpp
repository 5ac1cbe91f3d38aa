// Names: UTF-8 <-> UTF-16, case folding through the up-case table, wildcard matching, the
// long-name checksum.
#include <string>

#include "fatkit/engine.h"

namespace fatkit {

// 8-bit paths are UTF-8 (what the console and a PC's tools type). A byte that starts no valid
// UTF-8 sequence stands for the Latin-1 character of its value, so no 8-bit path is refused.
std::u16string widen(const char *s) {
    std::u16string r;
    const auto *p = reinterpret_cast<const unsigned char *>(s ? s : "");
    while (*p) {
        const unsigned c = *p;
        unsigned len = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 0;
        uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1f : len == 3 ? c & 0x0f : c & 0x07;
        for (unsigned i = 1; i < len; i++) {
            if ((p[i] & 0xc0) != 0x80) {
                len = 0;
                break;
            }
            cp = cp << 6 | (p[i] & 0x3f);
        }
        // Over-long forms, surrogates and values past U+10FFFF are not UTF-8 either.
        static constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (len == 0 || cp < least[len] || (cp >= 0xd800 && cp < 0xe000) || cp > 0x10ffff) {
            r.push_back(static_cast<char16_t>(c));
            p++;
            continue;
        }
        if (cp >= 0x10000) {
            r.push_back(static_cast<char16_t>(0xd800 + ((cp - 0x10000) >> 10)));
            r.push_back(static_cast<char16_t>(0xdc00 + ((cp - 0x10000) & 0x3ff)));
        } else {
            r.push_back(static_cast<char16_t>(cp));
        }
        p += len;
    }
    return r;
}

std::string narrow(const std::u16string &s) {
    std::string r;
    for (size_t i = 0; i < s.size(); i++) {
        uint32_t cp = s[i];
        if (cp >= 0xd800 && cp < 0xdc00 && i + 1 < s.size() && s[i + 1] >= 0xdc00 && s[i + 1] < 0xe000)
            cp = 0x10000 + ((cp - 0xd800) << 10) + (s[++i] - 0xdc00);
        else if (cp >= 0xd800 && cp < 0xe000)
            cp = '_';   // a lone surrogate has no UTF-8 form
        if (cp < 0x80) {
            r.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            r.push_back(static_cast<char>(0xc0 | cp >> 6));
            r.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else if (cp < 0x10000) {
            r.push_back(static_cast<char>(0xe0 | cp >> 12));
            r.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            r.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else {
            r.push_back(static_cast<char>(0xf0 | cp >> 18));
            r.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
            r.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            r.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        }
    }
    return r;
}

void narrow_into(char *dst, size_t size, const std::u16string &s) {
    if (size == 0) return;
    const std::string n = narrow(s);
    size_t len = n.size() < size - 1 ? n.size() : size - 1;
    // Cut before a character that does not fit whole.
    if (len < n.size())
        while (len > 0 && (static_cast<unsigned char>(n[len]) & 0xc0) == 0x80) len--;
    n.copy(dst, len);
    dst[len] = '\0';
}

namespace {

// The up-case table that exFAT volumes carry (the one published with the format, checksum
// 0xE619D30D), as runs: every stride-th character from first to last maps to itself + delta;
// characters in no run are their own upper case. FAT has no table of its own: names there are
// compared through this one too, so "ω.txt" and "Ω.TXT" are one name on either.
struct upcase_run {
    char16_t first, last;
    uint8_t stride;
    int16_t delta;
};
constexpr upcase_run upcase_runs[] = {
    {0x0061, 0x007a, 1, -32}, {0x00e0, 0x00f6, 1, -32}, {0x00f8, 0x00fe, 1, -32},
    {0x00ff, 0x00ff, 1, 121}, {0x0101, 0x012f, 2, -1}, {0x0133, 0x0137, 2, -1},
    {0x013a, 0x0148, 2, -1}, {0x014b, 0x0177, 2, -1}, {0x017a, 0x017e, 2, -1},
    {0x0180, 0x0180, 1, 195}, {0x0183, 0x0185, 2, -1}, {0x0188, 0x0188, 1, -1},
    {0x018c, 0x018c, 1, -1}, {0x0192, 0x0192, 1, -1}, {0x0195, 0x0195, 1, 97}, {0x0199, 0x0199, 1, -1},
    {0x019a, 0x019a, 1, 163}, {0x019e, 0x019e, 1, 130}, {0x01a1, 0x01a5, 2, -1},
    {0x01a8, 0x01a8, 1, -1}, {0x01ad, 0x01ad, 1, -1}, {0x01b0, 0x01b0, 1, -1}, {0x01b4, 0x01b6, 2, -1},
    {0x01b9, 0x01b9, 1, -1}, {0x01bd, 0x01bd, 1, -1}, {0x01bf, 0x01bf, 1, 56}, {0x01c6, 0x01c6, 1, -2},
    {0x01c9, 0x01c9, 1, -2}, {0x01cc, 0x01cc, 1, -2}, {0x01ce, 0x01dc, 2, -1},
    {0x01dd, 0x01dd, 1, -79}, {0x01df, 0x01ef, 2, -1}, {0x01f3, 0x01f3, 1, -2},
    {0x01f5, 0x01f5, 1, -1}, {0x01f9, 0x021f, 2, -1}, {0x0223, 0x0233, 2, -1},
    {0x023a, 0x023a, 1, 10795}, {0x023c, 0x023c, 1, -1}, {0x023e, 0x023e, 1, 10792},
    {0x0242, 0x0242, 1, -1}, {0x0247, 0x024f, 2, -1}, {0x0253, 0x0253, 1, -210},
    {0x0254, 0x0254, 1, -206}, {0x0256, 0x0257, 1, -205}, {0x0259, 0x0259, 1, -202},
    {0x025b, 0x025b, 1, -203}, {0x0260, 0x0260, 1, -205}, {0x0263, 0x0263, 1, -207},
    {0x0268, 0x0268, 1, -209}, {0x0269, 0x0269, 1, -211}, {0x026b, 0x026b, 1, 10743},
    {0x026f, 0x026f, 1, -211}, {0x0272, 0x0272, 1, -213}, {0x0275, 0x0275, 1, -214},
    {0x027d, 0x027d, 1, 10727}, {0x0280, 0x0280, 1, -218}, {0x0283, 0x0283, 1, -218},
    {0x0288, 0x0288, 1, -218}, {0x0289, 0x0289, 1, -69}, {0x028a, 0x028b, 1, -217},
    {0x028c, 0x028c, 1, -71}, {0x0292, 0x0292, 1, -219}, {0x037b, 0x037d, 1, 130},
    {0x03ac, 0x03ac, 1, -38}, {0x03ad, 0x03af, 1, -37}, {0x03b1, 0x03c1, 1, -32},
    {0x03c2, 0x03c2, 1, -31}, {0x03c3, 0x03cb, 1, -32}, {0x03cc, 0x03cc, 1, -64},
    {0x03cd, 0x03ce, 1, -63}, {0x03d9, 0x03ef, 2, -1}, {0x03f2, 0x03f2, 1, 7}, {0x03f8, 0x03f8, 1, -1},
    {0x03fb, 0x03fb, 1, -1}, {0x0430, 0x044f, 1, -32}, {0x0450, 0x045f, 1, -80},
    {0x0461, 0x0481, 2, -1}, {0x048b, 0x04bf, 2, -1}, {0x04c2, 0x04ce, 2, -1},
    {0x04cf, 0x04cf, 1, -15}, {0x04d1, 0x0513, 2, -1}, {0x0561, 0x0586, 1, -48},
    {0x1d7d, 0x1d7d, 1, 3814}, {0x1e01, 0x1e95, 2, -1}, {0x1ea1, 0x1ef9, 2, -1},
    {0x1f00, 0x1f07, 1, 8}, {0x1f10, 0x1f15, 1, 8}, {0x1f20, 0x1f27, 1, 8}, {0x1f30, 0x1f37, 1, 8},
    {0x1f40, 0x1f45, 1, 8}, {0x1f51, 0x1f57, 2, 8}, {0x1f60, 0x1f67, 1, 8}, {0x1f70, 0x1f71, 1, 74},
    {0x1f72, 0x1f75, 1, 86}, {0x1f76, 0x1f77, 1, 100}, {0x1f78, 0x1f79, 1, 128},
    {0x1f7a, 0x1f7b, 1, 112}, {0x1f7c, 0x1f7d, 1, 126}, {0x1f80, 0x1f87, 1, 8}, {0x1f90, 0x1f97, 1, 8},
    {0x1fa0, 0x1fa7, 1, 8}, {0x1fb0, 0x1fb1, 1, 8}, {0x1fb3, 0x1fb3, 1, 9}, {0x1fcc, 0x1fcc, 1, -9},
    {0x1fd0, 0x1fd1, 1, 8}, {0x1fe0, 0x1fe1, 1, 8}, {0x1fe5, 0x1fe5, 1, 7}, {0x1ffc, 0x1ffc, 1, -9},
    {0x214e, 0x214e, 1, -28}, {0x2170, 0x217f, 1, -16}, {0x2184, 0x2184, 1, -1},
    {0x24d0, 0x24e9, 1, -26}, {0x2c30, 0x2c5e, 1, -48}, {0x2c61, 0x2c61, 1, -1},
    {0x2c68, 0x2c6c, 2, -1}, {0x2c76, 0x2c76, 1, -1}, {0x2c81, 0x2ce3, 2, -1},
    {0x2d00, 0x2d25, 1, -7264}, {0xff41, 0xff5a, 1, -32},
};

}  // namespace

char16_t fold(char16_t c) {
    size_t lo = 0, hi = sizeof upcase_runs / sizeof upcase_runs[0];
    while (lo < hi) {   // the last run that starts at or before c
        size_t mid = (lo + hi) / 2;
        if (upcase_runs[mid].first <= c) lo = mid + 1;
        else hi = mid;
    }
    if (lo == 0) return c;
    const upcase_run &r = upcase_runs[lo - 1];
    if (c > r.last || (c - r.first) % r.stride != 0) return c;
    return static_cast<char16_t>(c + r.delta);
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
