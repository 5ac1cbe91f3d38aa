// STILL_CAPTURE's processing block taken from a batch: the model reads the block the command names
// and every bin of its chain, follows the link to the quick-view block, and reports a null bin, a
// bin past the end of DRAM and a block that does not name itself. A block's warp control warps
// the still's own picture, not the video's.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dsp_model_fixture.h"
#include "testsupport/temp_dir.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_still_proc.h"
#include "zq4/regs/vin.h"

namespace {

using namespace dsp_model_fixture;
namespace ds = dsp_still;

constexpr uint32_t BLOCK = 0xc5000000u, QV = BLOCK + 0x800, BINS = BLOCK + 0x1000;

class DspStillProc : public DspModel {
protected:
    void SetUp() override
    {
        DspModel::SetUp();
        soc::dsp_vin_set_format({128, 96, 30});
        boot(DSP_OP_ENCODE);
        soc::advance(20 * soc::ms);
    }
    // A mid-ISO full-view block with its bins back to back, linked to a quick-view block.
    void make_mid()
    {
        std::memset(at(BLOCK), 0, 0x1000);
        uint32_t a = BINS;
        const ds::bin_list fv = ds::bins(ds::MID, 0), qv = ds::bins(ds::MID, 1);
        for (uint32_t i = 0; i < fv.count; i++) wr(BLOCK + ds::bins_offset(ds::MID) + 4 * i, a), a += fv.size[i];
        for (uint32_t i = 0; i < qv.count; i++) wr(QV + ds::bins_offset(ds::MID) + 4 * i, a), a += qv.size[i];
        wr(BLOCK + ds::tail(ds::MID) + ds::TAIL_SELF, BLOCK);
        wr(BLOCK + ds::tail(ds::MID) + ds::TAIL_QV, QV);
        wr(QV + ds::tail(ds::MID) + ds::TAIL_SELF, QV);
    }
    void capture(uint32_t block, uint32_t mode)
    {
        namespace SC = dsp_wire::still_capture;
        command(SC::code, {{&dsp_wire::dsp_field_named(SC::fields, "still_process_mode"), mode},
                           {&dsp_wire::dsp_field_named(SC::fields, "still_process_data_dram_addr"), block}});
    }
};

}  // namespace

TEST_F(DspStillProc, TheBlockAndItsBinsAreReadFromTheCommand)
{
    make_mid();
    soc::dsp_model_set_still_debug_addr(0xc5100000u);
    capture(BLOCK, ds::PROC_MID);
    ASSERT_EQ(soc::dsp_model_still_proc_reads().size(), 1u);
    const soc::dsp_still_proc_read r = soc::dsp_model_still_proc_reads()[0];
    EXPECT_TRUE(r.ok) << r.why;
    EXPECT_EQ(r.addr, BLOCK);
    EXPECT_EQ(r.mode, ds::PROC_MID);
    EXPECT_EQ(r.qv_addr, QV);
    EXPECT_EQ(rd(BLOCK + ds::tail(ds::MID) + ds::TAIL_DEBUG), 0xc5100000u) << "the debug output the option asked for";
    EXPECT_TRUE(soc::dsp_model_errors().empty());

    // Without a block the capture is the normal chain: nothing is read.
    soc::dsp_model_still_proc_clear();
    capture(0, 0);
    ASSERT_EQ(soc::dsp_model_still_proc_reads().size(), 1u);
    EXPECT_TRUE(soc::dsp_model_still_proc_reads()[0].ok);

    struct {
        const char *name;
        uint32_t at, value;
        const char *why;
    } bad[] = {
        {"null bin", BLOCK + ds::bins_offset(ds::MID) + 4 * 7, 0, "mid-ISO full-view block bin 7 null"},
        {"past DRAM", QV + ds::bins_offset(ds::MID), 0xcffffff0u, "mid-ISO quick-view block bin 0 outside DRAM"},
        {"foreign self", BLOCK + ds::tail(ds::MID) + ds::TAIL_SELF, BLOCK + 4, "mid-ISO full-view block self address"},
    };
    for (const auto &b : bad) {
        SCOPED_TRACE(b.name);
        make_mid();
        wr(b.at, b.value);
        soc::dsp_model_still_proc_clear();
        soc::dsp_model_errors_clear();
        capture(BLOCK, ds::PROC_MID);
        ASSERT_EQ(soc::dsp_model_still_proc_reads().size(), 1u);
        EXPECT_FALSE(soc::dsp_model_still_proc_reads()[0].ok);
        EXPECT_EQ(soc::dsp_model_still_proc_reads()[0].why, b.why);
        EXPECT_FALSE(soc::dsp_model_errors().empty());
    }
}

namespace {

namespace SW = dsp_wire::set_warp_control;
constexpr uint32_t GW = 320, GH = 240, TILE = 16, COLS = GW / TILE + 1, ROWS = GH / TILE + 1;
constexpr uint32_t HOR = 0xc5200000u, VER = 0xc5210000u, QM = 0xc5220000u, INFO_RING = 0xc5230000u;
constexpr uint32_t BITS = 0xc5300000u, BITS_SIZE = 0x100000u;

// Stills of a grid through the lens: the warp and CA controls of the still's block correct them.
class DspStillWarp : public DspStillProc {
protected:
    void SetUp() override
    {
        DspModel::SetUp();
        soc::dsp_vin_set_format({GW, GH, 30});
        boot(DSP_OP_ENCODE);
        soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE, 4, nullptr);
        soc::advance(20 * soc::ms);
        // Dark lines three pixels wide every 40 pixels across and down a light ground.
        std::vector<char> frame(GW * GH * 3 / 2, char(128));
        for (uint32_t y = 0; y < GH; y++)
            for (uint32_t x = 0; x < GW; x++) frame[y * GW + x] = char((x + 1) % 40 < 3 || (y + 1) % 40 < 3 ? 40 : 200);
        std::ofstream f(dir / "grid.yuv", std::ios::binary);
        for (int i = 0; i < 2; i++) f.write(frame.data(), std::streamsize(frame.size()));
        f.close();
        ASSERT_EQ(soc::dsp_vin_set_file(dir / "grid.yuv"), "");
        soc::dsp_vin_set_lens_distortion(-0.15, 0.02);
    }
    void TearDown() override
    {
        EXPECT_EQ(soc::dsp_vin_set_file(""), "");
        soc::dsp_vin_set_lens_distortion(0, 0);
        soc::dsp_vin_set_lens_ca(1, 1);
        soc::dsp_vin_set_format({});
        DspModel::TearDown();
    }
    // The still's warp control in the block: the whole picture at 1:1 through both passes, whose
    // tables move each output point to where the lens shows it (1/16 pixel, 16-pixel grid).
    void put_warp(bool on)
    {
        for (uint32_t j = 0; j < ROWS; j++)
            for (uint32_t i = 0; i < COLS; i++) {
                double qx, qy;
                soc::dsp_vin_lens_image_point(i * TILE, j * TILE, GW, GH, &qx, &qy);
                const uint32_t k = 2 * (j * COLS + i);
                const int16_t dx = int16_t(std::lround((qx - i * TILE) * 16)), dy = int16_t(std::lround((qy - j * TILE) * 16));
                std::memcpy(at(HOR + k), &dx, 2), std::memcpy(at(VER + k), &dy, 2);
            }
        uint8_t *c = at(BLOCK + ds::warp_offset(ds::MID));
        std::memset(c, 0, 80);
        dsp_wr32(c, SW::code);
#define F(name) &dsp_wire::dsp_field_named(SW::fields, name)
        const std::pair<const dsp_field *, uint32_t> f[] = {
            {F("warp_control"), on}, {F("grid_array_width"), COLS - 1}, {F("grid_array_height"), ROWS - 1},
            {F("warp_horizontal_table_address"), HOR}, {F("vert_warp_enable"), on},
            {F("vert_warp_grid_array_width"), COLS - 1}, {F("vert_warp_grid_array_height"), ROWS - 1},
            {F("warp_vertical_table_address"), VER}, {F("actual_right_bot_x"), GW << 16}, {F("actual_right_bot_y"), GH << 16},
            {F("zoom_x"), 0x10000}, {F("zoom_y"), 0x10000}, {F("dummy_window_width"), GW}, {F("dummy_window_height"), GH},
            {F("cfa_output_width"), GW}, {F("cfa_output_height"), GH}};
#undef F
        for (const auto &[field, v] : f) dsp_field_put(c, *field, v);
    }
    // One still of the block (none: 0) as a JPEG file; its path, or "" when none came.
    std::string still(uint32_t block, const char *name)
    {
        namespace JS = dsp_wire::jpeg_encoding_setup;
        namespace SC = dsp_wire::still_capture;
        std::memset(at(QM), 1, 128);
        std::memset(at(INFO_RING), 0, 32 * 16);
        command(JS::code, {{&JS::bits_fifo_base, dsp_addr(BITS)}, {&JS::bits_fifo_limit, dsp_addr(BITS + BITS_SIZE - 1)},
                           {&JS::info_fifo_base, dsp_addr(INFO_RING)}, {&JS::info_fifo_limit, dsp_addr(INFO_RING + 32 * 16 - 1)},
                           {&JS::quant_matrix_addr, dsp_addr(QM)}});
        command(SC::code, {{&dsp_wire::dsp_field_named(SC::fields, "still_process_mode"), block ? ds::PROC_MID : 0},
                           {&dsp_wire::dsp_field_named(SC::fields, "still_process_data_dram_addr"), block},
                           {&SC::main_w, GW}, {&SC::main_h, GH}});
        soc::advance(100 * soc::ms);
        const uint32_t type_size = rd(INFO_RING + BI_TYPE_SIZE);
        if (bi_pic_type(type_size) != PIC_TYPE_JPEG) return "";
        const std::string path = dir / name;
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char *>(at(dsp_arm_addr(rd(INFO_RING + BI_START_ADDR)))), bi_pic_size(type_size));
        return path;
    }
    // The judge's numbers of a picture (its lines' RMS bend; with "--fringe " the largest red and
    // blue fringes), in pixels; -1 each when it failed.
    static std::vector<double> judge(const std::string &args, size_t n)
    {
        const char *src = std::getenv("ZQ4_SOURCE_DIR");
        const std::string cmd = "/usr/bin/python3 " + std::string(src ? src : ".") + "/soc/tests/still_grid_judge.py " + args;
        FILE *p = popen(cmd.c_str(), "r");
        std::vector<double> v(n, -1);
        bool ok = p != nullptr;
        for (double &d : v) ok = ok && std::fscanf(p, "%lf", &d) == 1;
        if (p && pclose(p) != 0) ok = false;
        return ok ? v : std::vector<double>(n, -1);
    }
    static double bend(const std::string &path) { return judge(path, 1)[0]; }
    // The still's CA control in the block: the horizontal pass's table holds the red image's
    // offset from green, negated (the red scale -256), blue's a multiple of it.
    void put_ca(double rs, double bs)
    {
        namespace CA = dsp_wire::chromatic_aberration_warp_control;
        for (uint32_t j = 0; j < ROWS; j++)
            for (uint32_t i = 0; i < COLS; i++) {
                const int16_t dx = int16_t(std::lround(-(rs - 1) * (i * TILE - (GW - 1) / 2.0) * 16));
                std::memcpy(at(HOR + 2 * (j * COLS + i)), &dx, 2);
            }
        uint8_t *c = at(BLOCK + ds::ca_warp_offset(ds::MID));
        std::memset(c, 0, 28);
        dsp_wr32(c, CA::code);
#define F(name) &dsp_wire::dsp_field_named(CA::fields, name)
        const std::pair<const dsp_field *, uint32_t> f[] = {
            {F("horz_warp_enable"), 1}, {F("horz_pass_grid_array_width"), COLS - 1},
            {F("horz_pass_grid_array_height"), ROWS - 1}, {F("warp_horizontal_table_address"), HOR},
            {F("red_scale_factor"), uint16_t(-256)},
            {F("blue_scale_factor"), uint16_t(std::lround(-256 * (bs - 1) / (rs - 1)))}};
#undef F
        for (const auto &[field, v] : f) dsp_field_put(c, *field, v);
    }
    testsupport::temp_dir dir{"still_warp_"};
};

}  // namespace

// The same grid through the lens: a still without a warp control, and one whose control is off,
// keep the bend (several pixels at the sides); the still whose block turns both passes on comes
// out straight within a fraction of a pixel, while the video's picture keeps its bend.
TEST_F(DspStillWarp, TheStillsOwnWarpStraightensItsPicture)
{
    const std::string plain = still(0, "plain.jpg");
    make_mid();
    put_warp(false);
    const std::string off = still(BLOCK, "off.jpg");
    put_warp(true);
    const std::string on = still(BLOCK, "on.jpg");
    ASSERT_NE(plain, "");
    ASSERT_NE(off, "");
    ASSERT_NE(on, "");
    ASSERT_TRUE(soc::dsp_model_still_proc_reads().back().ok) << soc::dsp_model_still_proc_reads().back().why;
    EXPECT_TRUE(soc::dsp_model_still_proc_reads().back().warp);
    const double b_plain = bend(plain), b_off = bend(off), b_on = bend(on);
    // The video's picture after the capture, as the encoder takes it.
    const std::vector<uint8_t> &pic = soc::dsp_vin_picture(~0ull);
    ASSERT_GE(pic.size(), size_t(GW) * GH);
    {
        std::ofstream f(dir / "video.pgm", std::ios::binary);
        f << "P5\n" << GW << " " << GH << "\n255\n";
        f.write(reinterpret_cast<const char *>(pic.data()), GW * GH);
    }
    const double b_video = bend(dir / "video.pgm");
    std::printf("bend: plain %.3f, warp off %.3f, warp on %.3f, video %.3f\n", b_plain, b_off, b_on, b_video);
    EXPECT_GT(b_plain, 1.0);
    EXPECT_GT(b_off, 1.0);
    EXPECT_GE(b_on, 0.0);
    EXPECT_LT(b_on, 0.5);
    EXPECT_GT(b_video, 1.0);
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

// Red magnified and blue shrunk 1.5 %: the vertical lines' red and blue edges stand more
// than a pixel off green in a still without CA; with its block's CA control under half a pixel.
TEST_F(DspStillWarp, TheStillsOwnCaClosesItsColourFringes)
{
    soc::dsp_vin_set_lens_distortion(0, 0);
    soc::dsp_vin_set_lens_ca(1.015, 0.985);
    make_mid();
    put_warp(false);
    const std::string off = still(BLOCK, "ca_off.jpg");
    put_ca(1.015, 0.985);
    const std::string on = still(BLOCK, "ca_on.jpg");
    soc::dsp_vin_set_lens_ca(1, 1);
    ASSERT_NE(off, "");
    ASSERT_NE(on, "");
    ASSERT_TRUE(soc::dsp_model_still_proc_reads().back().ca);
    const std::vector<double> f_off = judge("--fringe " + off, 2), f_on = judge("--fringe " + on, 2);
    std::printf("fringes: red %.3f -> %.3f, blue %.3f -> %.3f\n", f_off[0], f_on[0], f_off[1], f_on[1]);
    for (int c = 0; c < 2; c++) {
        EXPECT_GT(f_off[c], 1.0) << c;
        EXPECT_GE(f_on[c], 0.0) << c;
        EXPECT_LT(f_on[c], 0.5) << c;
    }
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}
