// Synthetic DSP microcode for the board's DSP model: the main code, motion-estimation and default
// binary images with the version block, build date, end offsets and check block the loader and
// the model read (zq4/dsp_ucode.h), and the "dsp" partition's content that holds the three.
// Used by mkucode, by zq4sim for a fresh state's NAND chip and by the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mkucode {

using bytes = std::vector<uint8_t>;

struct code_spec {
    uint32_t size;
    uint32_t end_vout, end_encode, end_plview;   // E1, E2, E3
};

struct spec {
    uint32_t version = 0x30105;
    uint32_t date = 2013u << 16 | 5u << 8 | 20u;   // year << 16 | month << 8 | day
    uint32_t main_offset = 0x800;                   // a multiple of 0x800
    // small, so that loading them takes little of the start-up's time
    code_spec main{0x10000, 0x2000, 0xc000, 0x4000};
    code_spec me{0x4000, 0x400, 0x2000, 0x800};
    uint32_t defbin_size = 0x800;
};

struct images {
    bytes main, me, defbin;
};

// The three images; "" or why not (end offsets out of order, a size above the part's maximum).
std::string make_images(const spec &s, images *out);
// The partition's content: the 80-byte header, the main code at s.main_offset (0x800 unless a
// test asks for another), the other two after it.
bytes make_partition(const spec &s, const images &img);
// A "YYYY/MM/DD" date as the version block's date word; false for another text.
bool parse_date(const std::string &text, uint32_t *date);

}  // namespace mkucode
