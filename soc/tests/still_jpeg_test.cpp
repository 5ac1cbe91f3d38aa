// The DSP model's still JPEG encoder: the fixed header layout the EXIF muxer copies by position,
// the firmware's matrices in the DQT segments, and pictures that djpeg and jpeginfo accept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <unistd.h>

#include "../dsp/still_jpeg.h"
#include "testsupport/tool_judge.h"

namespace {

struct frame {
    unsigned w, h;
    std::vector<uint8_t> y, uv;
    frame(unsigned w_, unsigned h_) : w(w_), h(h_), y(size_t(w) * h), uv(size_t(w) * (h / 2))
    {
        for (unsigned r = 0; r < h; r++)
            for (unsigned x = 0; x < w; x++) y[r * w + x] = uint8_t((x * 255) / w ^ (r * 4));
        for (unsigned r = 0; r < h / 2; r++)
            for (unsigned x = 0; x < w; x++) uv[r * w + x] = uint8_t(x % 2 ? 96 + r : 160 - r);
    }
    soc::still_picture pic() const { return {y.data(), uv.data(), w, h, w}; }
};

unsigned marker(const std::vector<uint8_t> &j, unsigned off) { return unsigned(j[off]) << 8 | j[off + 1]; }
unsigned len16(const std::vector<uint8_t> &j, unsigned off) { return unsigned(j[off + 2]) << 8 | j[off + 3]; }

// Runs a judging tool on the picture; the tool's exit status and output.
std::pair<int, std::string> judge(const std::string &cmd, const std::vector<uint8_t> &jpeg)
{
    return testsupport::judge_bytes(cmd, jpeg);
}

uint8_t qm[128];
const uint8_t zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                            41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                            30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

TEST(StillJpeg, HeaderSitsAtTheFixedOffsetsWithTheFirmwareMatrices)
{
    for (int i = 0; i < 128; i++) qm[i] = uint8_t(2 + i % 64 + (i / 64) * 3);
    for (unsigned restart : {0u, 4u}) {
        SCOPED_TRACE(restart);
        const frame f(160, 120);
        std::vector<uint8_t> j;
        ASSERT_TRUE(soc::still_jpeg_encode(f.pic(), qm, restart, j));
        ASSERT_GT(j.size(), 700u);
        EXPECT_EQ(marker(j, 0), 0xffd8u);
        EXPECT_EQ(marker(j, 2), 0xffe0u);
        EXPECT_EQ(len16(j, 2), 16u);
        const std::pair<unsigned, unsigned> segs[] = {
            {soc::kJpegDqt0, 0xffdb}, {soc::kJpegDqt1, 0xffdb}, {soc::kJpegSof, 0xffc0},
            {soc::kJpegDhtLumaDc, 0xffc4}, {soc::kJpegDhtLumaAc, 0xffc4}, {soc::kJpegDhtChromaDc, 0xffc4},
            {soc::kJpegDhtChromaAc, 0xffc4}, {soc::kJpegScan, restart ? 0xffddu : 0xffdau}};
        for (const auto &s : segs) EXPECT_EQ(marker(j, s.first), s.second) << s.first;
        EXPECT_EQ(j[soc::kJpegDhtLumaDc + 4], 0x00);     // class 0, table 0
        EXPECT_EQ(j[soc::kJpegDhtChromaAc + 4], 0x11);   // class 1, table 1
        // The DQT segments carry the firmware's matrices (written in zigzag order).
        for (int t = 0; t < 2; t++) {
            const unsigned at = t ? soc::kJpegDqt1 : soc::kJpegDqt0;
            EXPECT_EQ(len16(j, at), 67u);
            EXPECT_EQ(j[at + 4], t);
            for (int k = 0; k < 64; k++) ASSERT_EQ(j[at + 5 + k], qm[64 * t + zigzag[k]]) << t << " " << k;
        }
        if (restart) {
            EXPECT_EQ(len16(j, soc::kJpegScan), 4u);
            EXPECT_EQ(marker(j, soc::kJpegScan + 6), 0xffdau);
        }
        const auto info = judge("jpeginfo -c", j);
        EXPECT_EQ(info.first, 0) << info.second;
        EXPECT_TRUE(std::regex_search(info.second, std::regex("160 x +120 24bit"))) << info.second;
        EXPECT_TRUE(std::regex_search(info.second, std::regex(" OK *\n"))) << info.second;
        const auto dj = judge("djpeg -outfile /dev/null", j);
        EXPECT_EQ(dj.first, 0) << dj.second;
    }
}

TEST(StillJpeg, APictureTheEncoderCannotTakeGivesNothing)
{
    const frame f(16, 16);
    std::vector<uint8_t> j{1, 2, 3};
    soc::still_picture p = f.pic();
    p.pitch = 8;   // narrower than a row
    EXPECT_FALSE(soc::still_jpeg_encode(p, qm, 0, j));
    EXPECT_TRUE(j.empty());
    p = f.pic();
    p.uv = nullptr;
    EXPECT_FALSE(soc::still_jpeg_encode(p, qm, 0, j));
}

// The model's JPEG decoder: its own pictures come back with their size and pixels; a cut or
// damaged picture, and one with Huffman tables of its own (a DHT whose code counts differ from the
// standard table's), are refused with why.
TEST(StillJpeg, DecodeGivesBackThePictureAndRefusesDamagedOrNonStandardOnes)
{
    for (int i = 0; i < 128; i++) qm[i] = 1;   // near lossless
    const frame f(64, 48);
    std::vector<uint8_t> j;
    ASSERT_TRUE(soc::still_jpeg_encode(f.pic(), qm, 0, j));
    std::vector<uint8_t> out;
    unsigned w = 0, h = 0;
    ASSERT_EQ(soc::still_jpeg_decode(j.data(), j.size(), out, &w, &h), "");
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 48u);
    ASSERT_EQ(out.size(), size_t(64) * 48 * 3 / 2);
    int worst = 0;
    for (size_t i = 0; i < f.y.size(); i++) worst = std::max(worst, std::abs(int(out[i]) - int(f.y[i])));
    EXPECT_LE(worst, 8);

    std::vector<uint8_t> cut(j.begin(), j.begin() + long(j.size() / 2));
    std::vector<uint8_t> own = j;
    own[soc::kJpegDhtLumaAc + 5] ^= 1;   // the count of 1-bit codes in the luma AC table
    const struct {
        const char *what;
        std::vector<uint8_t> bytes;
        const char *why;
    } bad[] = {{"cut in half", cut, "damaged"}, {"no JPEG", std::vector<uint8_t>(200, 0x55), "damaged"},
               {"own tables", own, "Huffman"}};
    for (const auto &b : bad) {
        SCOPED_TRACE(b.what);
        const std::string why = soc::still_jpeg_decode(b.bytes.data(), b.bytes.size(), out, &w, &h);
        EXPECT_NE(why.find(b.why), std::string::npos) << why;
        EXPECT_TRUE(out.empty());
    }
}

}  // namespace
