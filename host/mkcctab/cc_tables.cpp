/*
 * Builds colour correction data as byte vectors: a 3D table that maps grid colours through a 3x3
 * matrix, and an input curve of node positions. The matrix comes from a saturation factor, and the
 * tables are stored either bare or behind a short version header. rom_files runs the whole chain
 * and returns the named results; nothing is written to disk here and no state is kept between
 * calls.
 */
#include "cc_tables.h"

#include <algorithm>
#include <cmath>

namespace mkcctab {
namespace {

// Low byte first; the caller must leave four bytes of room at the offset.
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

// The input curve's node positions (14-bit input values), 352 of them: finer steps near black.
uint32_t node_position(int n)
{
    // The segments meet at 64, 128, 256, 1024 and 2048; node 289 is 2079 and the last, 351, is
    // 4063. The cap keeps a position within the 12 bits ccreg_table gives it.
    uint32_t v;
    if (n <= 64) v = uint32_t(n);
    else if (n <= 96) v = 64 + 2 * uint32_t(n - 64);
    else if (n <= 128) v = 128 + 4 * uint32_t(n - 96);
    else if (n <= 224) v = 256 + 8 * uint32_t(n - 128);
    else if (n <= 288) v = 1024 + 16 * uint32_t(n - 224);
    else v = 2079 + 32 * uint32_t(n - 289);
    return std::min<uint32_t>(v, 4095);
}

const char *const KINDS[2] = {"video", "still"};

}  // namespace

uint32_t cc3d_word(const double m[3][3], int i, int j, int k)
{
    const double in[3] = {i * 1023.0 / (CC_NODES - 1), j * 1023.0 / (CC_NODES - 1), k * 1023.0 / (CC_NODES - 1)};
    uint32_t w = 0;
    for (int c = 0; c < 3; c++) {
        // Saturation above 1 leaves the range: at 1.15 a full first input gives about 1131 and
        // -46, clamped to 1023 and 0. Unclamped, they would spill into the neighbouring 10-bit
        // fields.
        const double v = m[c][0] * in[0] + m[c][1] * in[1] + m[c][2] * in[2];
        w |= uint32_t(std::clamp(std::lround(v), 0L, 1023L)) << (10 * c);
    }
    return w;
}

std::vector<uint8_t> cc3d_table(const double m[3][3])
{
    // The last index runs fastest: node (1,2,3) is word 291, at byte 1164.
    std::vector<uint8_t> t(CC3D_TABLE_SIZE);
    for (int i = 0; i < CC_NODES; i++)
        for (int j = 0; j < CC_NODES; j++)
            for (int k = 0; k < CC_NODES; k++)
                put32(t, 4 * size_t(i * 256 + j * 16 + k), cc3d_word(m, i, j, k));
    return t;
}

// Each row sums to 1, so greys stay unchanged; s = 1 gives the identity and s = 0 the weighted
// grey in all three outputs.
void saturation_matrix(double s, double m[3][3])
{
    const double y[3] = {0.299, 0.587, 0.114};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) m[r][c] = (1 - s) * y[c] + (r == c ? s : 0.0);
}

double colour_saturation(int colour) { return colour == 0 ? 1.15 : 1.35; }

std::vector<uint8_t> cc3d_file(const double m[3][3])
{
    std::vector<uint8_t> f(CC3D_FILE_SIZE);
    put32(f, 0, CC_VERSION_MAJOR);
    put32(f, 4, CC_VERSION_MINOR);
    const std::vector<uint8_t> t = cc3d_table(m);
    std::copy(t.begin(), t.end(), f.begin() + CC3D_TABLE_OFS);
    return f;
}

std::vector<uint8_t> ccreg_table()
{
    // Three equal copies start 768 bytes apart; each fills 704 bytes and the rest stays zero. Word
    // 40 packs nodes 80 and 81, 96 and 98, as 0x62060.
    std::vector<uint8_t> t(CCREG_TABLE_SIZE);
    for (int third = 0; third < 3; third++)
        for (int n = 0; n < 176; n++)
            put32(t, size_t(third) * 768 + 4 * size_t(n), node_position(2 * n) | node_position(2 * n + 1) << 12);
    return t;
}

std::vector<uint8_t> ccreg_file()
{
    std::vector<uint8_t> f(CCREG_FILE_SIZE);
    put32(f, 0, CC_VERSION_MAJOR);
    put32(f, 4, CC_VERSION_MINOR);
    put32(f, 8, CCREG_FILE_SIZE);
    const std::vector<uint8_t> t = ccreg_table();
    std::copy(t.begin(), t.end(), f.begin() + CCREG_TABLE_OFS);
    return f;
}

std::vector<rom_file> rom_files()
{
    std::vector<rom_file> out;
    for (int colour = 0; colour < 2; colour++) {
        double m[3][3];
        saturation_matrix(colour_saturation(colour), m);
        const std::vector<uint8_t> f = cc3d_file(m);
        // Both kinds and all five indices share one colour's bytes, which makes 20 files.
        for (const char *kind : KINDS)
            for (int i = 0; i < 5; i++)
                out.push_back({"ZQ2_CC_3d_color_" + std::to_string(colour) + "_" + kind + "_" + std::to_string(i) + ".bin", f});
    }
    out.push_back({"ZQ4_CC_reg_1_1.bin", ccreg_file()});
    // Playback: the decoded picture's colours kept as they are (identity table and input curve).
    double id[3][3];
    saturation_matrix(1.0, id);
    out.push_back({"dec_cc_3D", cc3d_table(id)});
    out.push_back({"dec_cc_in", ccreg_table()});
    return out;
}

}  // namespace mkcctab
