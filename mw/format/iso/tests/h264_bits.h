// A bit writer for crafted H.264 units in the tests (Exp-Golomb codes and fixed-width fields).
#pragma once

#include <cstdint>
#include <vector>

namespace h264test {

struct bits {
    std::vector<uint8_t> b;
    int n = 0;
    void put(uint32_t v, int w) { for (int i = w - 1; i >= 0; i--) bit((v >> i) & 1); }
    void bit(uint32_t x) {
        if (n % 8 == 0) b.push_back(0);
        if (x) b.back() |= uint8_t(0x80 >> (n % 8));
        n++;
    }
    void ue(uint32_t v) {
        const uint64_t x = uint64_t(v) + 1;
        int len = 0;
        while ((x >> len) > 1) len++;
        put(0, len);
        put(uint32_t(x), len + 1);
    }
    void se(int v) { ue(v > 0 ? uint32_t(2 * v - 1) : uint32_t(-2 * v)); }
    // The unit's bytes with its stop bit.
    std::vector<uint8_t> rbsp() { bit(1); return b; }
};

}  // namespace h264test
