// The colour-correction tables of the default ROMFS: their layouts, the identity the playback
// pair keeps, and the saturation the sensor's 3-D tables add while keeping greys and luma.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>

#include "cc_tables.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace mkcctab;

uint32_t rd32(const std::vector<uint8_t> &b, size_t at)
{
    return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
}

struct rgb {
    int r, g, b;
};
rgb node(const std::vector<uint8_t> &table, int i, int j, int k)
{
    const uint32_t w = rd32(table, 4 * size_t(i * 256 + j * 16 + k));
    return {int(w & 1023), int(w >> 10 & 1023), int(w >> 20 & 1023)};
}
std::vector<uint8_t> table_of(const std::vector<uint8_t> &file)
{
    return {file.begin() + CC3D_TABLE_OFS, file.begin() + CC3D_TABLE_OFS + CC3D_TABLE_SIZE};
}
double luma(double r, double g, double b) { return 0.299 * r + 0.587 * g + 0.114 * b; }

std::map<std::string, std::vector<uint8_t>> by_name()
{
    std::map<std::string, std::vector<uint8_t>> m;
    for (rom_file &f : rom_files()) m[f.name] = f.data;
    return m;
}

}  // namespace

// Every file the camera reads, by the names the sensor layer and the player ask for, with its
// size, version words and size word.
TEST(CcTables, TheRomTakesEveryNamedFileInItsLayout)
{
    const auto files = by_name();
    EXPECT_EQ(files.size(), 23u);
    for (const char *c : {"0", "1"})
        for (const char *kind : {"video", "still"})
            for (int i = 0; i < 5; i++) {
                const std::string name = std::string("ZQ2_CC_3d_color_") + c + "_" + kind + "_" + std::to_string(i) + ".bin";
                ASSERT_EQ(files.count(name), 1u) << name;
                const std::vector<uint8_t> &f = files.at(name);
                ASSERT_EQ(f.size(), 17536u) << name;
                EXPECT_EQ(rd32(f, 0), 1u);
                EXPECT_EQ(rd32(f, 4), 1u);
                for (size_t at : {size_t(8), size_t(124), size_t(16512), size_t(17532)}) EXPECT_EQ(rd32(f, at), 0u) << name << " " << at;
            }
    const std::vector<uint8_t> &reg = files.at("ZQ4_CC_reg_1_1.bin");
    ASSERT_EQ(reg.size(), 18752u);
    EXPECT_EQ(rd32(reg, 0), 1u);
    EXPECT_EQ(rd32(reg, 4), 1u);
    EXPECT_EQ(rd32(reg, 8), 18752u);
    EXPECT_EQ(std::vector<uint8_t>(reg.begin() + 9344, reg.begin() + 9344 + 2304), files.at("dec_cc_in"));
    EXPECT_EQ(files.at("dec_cc_3D").size(), 16384u);
    EXPECT_EQ(files.at("dec_cc_in").size(), 2304u);
}

// The playback table is the identity over the evenly spaced nodes; the input curve's three
// thirds hold the same node positions, rising from 0 to 4063, the last 16 words of each empty.
TEST(CcTables, ThePlaybackPairKeepsTheColours)
{
    const auto files = by_name();
    const std::vector<uint8_t> &t = files.at("dec_cc_3D");
    for (int i = 0; i < 16; i++)
        for (int j = 0; j < 16; j++)
            for (int k = 0; k < 16; k++) {
                const rgb n = node(t, i, j, k);
                ASSERT_EQ(n.r, int(std::lround(i * 1023.0 / 15)));
                ASSERT_EQ(n.g, int(std::lround(j * 1023.0 / 15)));
                ASSERT_EQ(n.b, int(std::lround(k * 1023.0 / 15)));
            }
    const std::vector<uint8_t> &in = files.at("dec_cc_in");
    std::vector<uint32_t> pos;
    for (int n = 0; n < 176; n++) {
        const uint32_t w = rd32(in, 4 * size_t(n));
        pos.push_back(w & 4095);
        pos.push_back(w >> 12 & 4095);
        for (int third = 1; third < 3; third++) EXPECT_EQ(rd32(in, size_t(third) * 768 + 4 * size_t(n)), w);
    }
    EXPECT_EQ(pos.front(), 0u);
    EXPECT_EQ(pos[64], 64u);
    EXPECT_EQ(pos[288], 2048u);
    EXPECT_EQ(pos.back(), 4063u);
    for (size_t n = 1; n < pos.size(); n++) EXPECT_GT(pos[n], pos[n - 1]) << n;
    for (int third = 0; third < 3; third++)
        for (int n = 176; n < 192; n++) EXPECT_EQ(rd32(in, size_t(third) * 768 + 4 * size_t(n)), 0u);
}

// The sensor's tables saturate: greys stay grey, a colour's luma stays (where nothing clips),
// its distance from grey grows by the colour index's factor (1.15 standard, 1.35 vivid), and
// the five tables of a kind and the video and still ones are alike.
TEST(CcTables, TheSensorTablesSaturateAndKeepGreysAndLuma)
{
    const auto files = by_name();
    for (const auto &[colour, s] : {std::pair{0, 1.15}, std::pair{1, 1.35}}) {
        const std::string base = "ZQ2_CC_3d_color_" + std::to_string(colour) + "_";
        const std::vector<uint8_t> t = table_of(files.at(base + "video_0.bin"));
        for (int i = 0; i < 16; i++) {
            const rgb g = node(t, i, i, i);
            const int v = int(std::lround(i * 1023.0 / 15));
            EXPECT_NEAR(g.r, v, 1);
            EXPECT_NEAR(g.g, v, 1);
            EXPECT_NEAR(g.b, v, 1);
        }
        // A muted colour (no channel clips): luma kept, chroma scaled by s.
        for (const auto &[i, j, k] : {std::tuple{9, 6, 5}, std::tuple{5, 8, 6}, std::tuple{6, 6, 10}}) {
            const double r = i * 1023.0 / 15, g = j * 1023.0 / 15, b = k * 1023.0 / 15, y = luma(r, g, b);
            const rgb o = node(t, i, j, k);
            EXPECT_NEAR(luma(o.r, o.g, o.b), y, 1.0);
            EXPECT_NEAR(o.r - luma(o.r, o.g, o.b), s * (r - y), 1.5);
            EXPECT_NEAR(o.b - luma(o.r, o.g, o.b), s * (b - y), 1.5);
        }
        const rgb red = node(t, 15, 0, 0);
        EXPECT_EQ(red.r, 1023);   // clipped, never wrapped
        EXPECT_EQ(red.g, 0);
        for (const char *kind : {"video", "still"})
            for (int i = 0; i < 5; i++)
                EXPECT_EQ(files.at(base + kind + "_" + std::to_string(i) + ".bin"), files.at(base + "video_0.bin"));
    }
    EXPECT_NE(files.at("ZQ2_CC_3d_color_0_video_0.bin"), files.at("ZQ2_CC_3d_color_1_video_0.bin"));
}

// The build's generator writes exactly those files.
TEST(CcTables, TheGeneratorWritesTheRomFiles)
{
    testsupport::temp_dir tmp("mkcctab-");
    const std::string dir = tmp.path() + "/cc";
    ASSERT_EQ(std::system(("'" MKCCTAB_PATH "' '" + dir + "'").c_str()), 0);
    for (const rom_file &f : rom_files()) {
        std::ifstream in(dir + "/" + f.name, std::ios::binary);
        ASSERT_TRUE(in) << f.name;
        EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), f.data) << f.name;
    }
    EXPECT_NE(std::system("'" MKCCTAB_PATH "' 2>/dev/null"), 0);
}
