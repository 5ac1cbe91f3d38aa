// Posting of the video path's warp and CA controls: the DSP buffer toggles only for a post one
// VDSP period after the previous one and never takes a write while the DSP may read it; the
// record carries the tables and windows; a disabled warp posts the vertical pass on zeroed tables;
// the CA enable checks correct, post and answer -2.
#include <cstring>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "imgwarp/warp_post.h"
#include "log_text.h"

namespace {

std::vector<geo_warp_control> warps;
std::vector<ca_warp_control> cas;
UW vdsp_n;
int held;

class WarpPost : public coretest::Core {
protected:
    void SetUp() override
    {
        coretest::Core::SetUp();
        warps.clear();
        cas.clear();
        vdsp_n = 100;
        held = 0;
        for (img_warp_video &vc : img_warp_vid) vc = {};
        for (img_warp_still &st : img_warp_stl) st = {};   // the last test's kernel took their tables
        img_warp_half[0] = img_warp_half[1] = nullptr;
        img_warp_post = {
            [](const void *r) {
                warps.push_back(*static_cast<const geo_warp_control *>(r));
                return 0;
            },
            [](const void *r) {
                cas.push_back(*static_cast<const ca_warp_control *>(r));
                return 0;
            },
            [] { return vdsp_n; },
            [] { return held; },
        };
    }
};

// Tables with a value of their own in every entry.
void fill_tables(img_warp_entry &e, UH seed)
{
    for (unsigned i = 0; i < IMG_WARP_TABLE_BYTES / 2; i++) {
        e.hor[i] = UH(seed + i);
        e.ver[i] = UH(seed * 3 + i);
    }
    e.valid = 1;
    e.hor_w = 32;
    e.hor_h = 48;
    e.hor_exp_x = 2;
    e.hor_exp_y = 1;
    e.ver_w = 32;
    e.ver_h = 48;
    e.ver_exp_x = 2;
    e.ver_exp_y = 1;
}

const UH *table_at(UW a) { return reinterpret_cast<const UH *>(static_cast<uintptr_t>(a)); }

}  // namespace

TEST_F(WarpPost, BufferToggle)
{
    start([] {
        img_warp_entry e{};
        struct step {
            UW n;
            int held;
            UB buf;
        };
        const step steps[] = {
            {10, 0, 0},   // the first post
            {10, 0, 0},   // the same period: the same buffer
            {11, 0, 1},   // the next period: the other one
            {11, 0, 1},   // two posts in one period toggle once
            {13, 0, 1},   // two periods later: the DSP is done with it, no toggle
            {14, 0, 0},
            {14, 1, 1},   // a held command type 0 counts one period more
            {16, 0, 0},
            {16, 0, 0},
            {17, 0, 1},
        };
        for (const step &s : steps) EXPECT_EQ(img_warp_pick_buffer(&e, s.n, s.held), s.buf) << s.n << " " << s.held;
    });
    run_ms(100);
}

TEST_F(WarpPost, VideoWarpRecordAndBuffers)
{
    start([] {
        img_warp_video &v = img_warp_vid[0];
        v.crop = {480u << 16, 270u << 16, 1440u << 16, 810u << 16};
        v.dummy = {384, 212, 1156, 654};
        v.cfa_w = 1156;
        v.cfa_h = 654;
        v.out_w = 1920;
        v.out_h = 1080;
        v.hor_skew = 0x1234;
        fill_tables(v.warp, 7);
        ASSERT_EQ(img_warp_set(0xa00, 0), 0);
        ASSERT_EQ(warps.size(), 1u);
        const geo_warp_control r = warps[0];
        EXPECT_EQ(r.warp_control, 1u);
        EXPECT_EQ(r.zoom_x, 0x20000u);   // 1920 out of 960
        EXPECT_EQ(r.zoom_y, 0x20000u);
        EXPECT_EQ(r.actual_left_top_x, 480u << 16);
        EXPECT_EQ(r.actual_right_bot_y, 810u << 16);
        EXPECT_EQ(r.grid_array_width, 31);
        EXPECT_EQ(r.grid_array_height, 47);
        EXPECT_EQ(r.horz_grid_spacing_exponent, 2);
        EXPECT_EQ(r.vert_warp_enable, 1);
        EXPECT_EQ(r.dummy_window_x_left, 384);
        EXPECT_EQ(r.dummy_window_height, 654);
        EXPECT_EQ(r.cfa_output_width, 1156);
        EXPECT_EQ(r.hor_skew_phase_inc, 0x1234u);
        EXPECT_EQ(memcmp(table_at(r.warp_horizontal_table_address), v.warp.hor, IMG_WARP_TABLE_BYTES), 0);
        EXPECT_EQ(memcmp(table_at(r.warp_vertical_table_address), v.warp.ver, IMG_WARP_TABLE_BYTES), 0);

        // The next period's post goes to the other buffer; the one the DSP reads keeps its tables.
        fill_tables(v.warp, 500);
        vdsp_n = 101;
        ASSERT_EQ(img_warp_set(0xa00, 0), 0);
        const geo_warp_control r2 = warps[1];
        EXPECT_NE(r2.warp_horizontal_table_address, r.warp_horizontal_table_address);
        EXPECT_EQ(table_at(r.warp_horizontal_table_address)[0], 7);
        EXPECT_EQ(table_at(r2.warp_horizontal_table_address)[0], 500);
        geo_warp_control info{};
        ASSERT_EQ(img_warp_get_info(0xa00, &info), 0);
        EXPECT_EQ(memcmp(&info, &r2, sizeof info), 0);

        // An empty crop window counts as no zoom.
        v.crop = {};
        ASSERT_EQ(img_warp_set(0xa00, 0), 0);
        EXPECT_EQ(warps.back().zoom_x, 0x10000u);
        // A still mode is not posted: its update keeps the records for its still block.
        EXPECT_EQ(img_warp_set(0xa03, 0), 0);
        EXPECT_EQ(warps.size(), 3u);
        EXPECT_GE(img_warp_still_block_images(3, nullptr, nullptr), 0);
        // Path 0 re-chooses the chroma filter radius too; the answer is the warp post's.
        v.crop = {480u << 16, 270u << 16, 1440u << 16, 810u << 16};
        EXPECT_EQ(img_warp_set(0, 0), 0);
        EXPECT_EQ(warps.size(), 4u);
    });
    run_ms(100);
}

TEST_F(WarpPost, DisabledWarp)
{
    start([] {
        img_warp_video &v = img_warp_vid[0];
        v.out_w = 1920;
        v.out_h = 1080;
        fill_tables(v.warp, 9);
        ASSERT_EQ(img_warp_set(0xa00, 0), 0);
        // The build fell back to zoom only: horizontal pass off, 31 x 36 vertical pass on zeros.
        v.warp.valid = 0;
        vdsp_n = 101;
        ASSERT_EQ(img_warp_set(0xa00, 0), 0);
        const geo_warp_control r = warps.back();
        EXPECT_EQ(r.warp_control, 0u);
        EXPECT_EQ(r.vert_warp_enable, 1);
        EXPECT_EQ(r.vert_warp_grid_array_width, 30);
        EXPECT_EQ(r.vert_warp_grid_array_height, 35);
        EXPECT_EQ(r.vert_warp_horz_grid_spacing_exponent, 2);
        EXPECT_EQ(r.vert_warp_vert_grid_spacing_exponent, 1);
        for (int b = 0; b < 2; b++)
            for (unsigned i = 0; i < IMG_WARP_TABLE_BYTES / 2; i++) {
                ASSERT_EQ(v.warp.dsp_hor[b][i], 0) << b << " " << i;
                ASSERT_EQ(v.warp.dsp_ver[b][i], 0) << b << " " << i;
            }
        EXPECT_EQ(v.warp.written, 0);
        // The query shows the vertical pass only when the input's enable byte is set.
        geo_warp_control info{};
        ASSERT_EQ(img_warp_get_info(0xa00, &info), 0);
        EXPECT_EQ(info.vert_warp_enable, 0);
        v.warp.input_enable = 1;
        ASSERT_EQ(img_warp_get_info(0xa00, &info), 0);
        EXPECT_EQ(info.vert_warp_enable, 1);
        EXPECT_EQ(info.vert_warp_grid_array_height, 35);
    });
    run_ms(100);
}

TEST_F(WarpPost, CaControl)
{
    start([] {
        img_warp_video &v = img_warp_vid[0];
        fill_tables(v.ca, 3);
        v.ca.red_scale = 0x1010;
        v.ca.blue_scale = 0x0ff0;
        ASSERT_EQ(img_ca_set(0xa00, 0), 0);
        ca_warp_control r = cas.back();
        EXPECT_EQ(r.enable, 1);
        EXPECT_EQ(r.horz_warp_enable, 1);
        EXPECT_EQ(r.horz_pass_grid_array_width, 31);
        EXPECT_EQ(r.red_scale_factor, 0x1010);
        EXPECT_EQ(r.blue_scale_factor, 0x0ff0);
        EXPECT_EQ(table_at(r.warp_horizontal_table_address)[5], 8);
        // Without tables the CA vertical pass comes only with the input's enable byte.
        v.ca.valid = 0;
        ASSERT_EQ(img_ca_set(0xa00, 0), 0);
        EXPECT_EQ(cas.back().enable, 0);
        v.ca.input_enable = 1;
        ASSERT_EQ(img_ca_set(0xa00, 0), 0);
        EXPECT_EQ(cas.back().vert_warp_enable, 1);
        EXPECT_EQ(cas.back().vert_pass_grid_array_width, 30);

        // Out-of-range enables: corrected to 1, posted, -2.
        struct en_case {
            UB enable;
            UH horz, vert;
            int rv;
            const char *line;
        };
        const en_case cases[] = {
            {2, 1, 1, -2, "[Error] enable 2 should be within [0:1] in _img_dsp_set_ca_config"},
            {1, 5, 0, -2, "[Error] horz_warp_enable 5 should be within [0:1] in _img_dsp_set_ca_config"},
            {1, 0, 3, -2, "[Error] vert_warp_enable 3 should be within [0:1] in _img_dsp_set_ca_config"},
            {1, 1, 1, 0, nullptr},
        };
        for (const en_case &k : cases) {
            ca_warp_control c{};
            c.enable = k.enable;
            c.horz_warp_enable = k.horz;
            c.vert_warp_enable = k.vert;
            c.horz_pass_grid_array_width = 9;
            const size_t before = cas.size();
            EXPECT_EQ(img_dsp_set_ca_config(0xa00, &c), k.rv) << int(k.enable);
            ASSERT_EQ(cas.size(), before + 1);
            EXPECT_LE(cas.back().enable, 1);
            EXPECT_LE(cas.back().horz_warp_enable, 1);
            EXPECT_LE(cas.back().vert_warp_enable, 1);
            // No table of the caller's: zeroed tables and a zero grid.
            EXPECT_EQ(cas.back().horz_pass_grid_array_width, 0);
            EXPECT_NE(cas.back().warp_horizontal_table_address, 0u);
            EXPECT_EQ(table_at(cas.back().warp_horizontal_table_address)[5], 0);
            if (k.line) {
                EXPECT_TRUE(logtext::printed(k.line));
            }
        }
    });
    run_ms(100);
}

TEST_F(WarpPost, VwarpFirstLine)
{
    start([] {
        UH row[32] = {};
        EXPECT_EQ(img_dsp_get_vwarp_first_line(0xa00, row), -1);
        EXPECT_TRUE(logtext::printed("Warp is disabled! Cannot get first row of vwarp."));
        fill_tables(img_warp_vid[0].warp, 40);
        ASSERT_EQ(img_warp_set(0xa00, 0), 0);
        ASSERT_EQ(img_dsp_get_vwarp_first_line(0xa00, row), 0);
        for (int i = 0; i < 32; i++) EXPECT_EQ(row[i], UH(120 + i)) << i;
        EXPECT_EQ(img_dsp_get_vwarp_first_line(0xa01, row), -1);
        EXPECT_TRUE(logtext::printed("img_dsp_get_vwarp_first_line() can be only used by EIS in video rotation mode."));
    });
    run_ms(100);
}

TEST_F(WarpPost, DumpScript)
{
    start([] {
        img_warp_vid[0].warp.img_w = 1920;
        img_warp_vid[0].warp.img_h = 1080;
        img_warp_dump(1280, 720, 0x18000, 0x10000);
        const std::vector<std::string> want = {
            "# There are three sections: the first contains size parameters, the middle section  ",
            "# contains standard settings, the last section has image dependent warp parameters. ",
            " ",
            "my $image_width  = 1920; ",
            "my $image_height = 1080; ",
            "my $main_luma_output_width = 1280; ",
            "my $main_luma_output_height = 720; ",
            "my $main_chroma_output_width = 640; ",
            "my $main_chroma_output_height = 360; ",
            "# Digital zoom factor, 0x10000 = 1x, must be >= 0x10000 (upsampling only) ",
            "my $zoom_factor_x = 0x18000; ",
            "my $zoom_factor_y = 0x10000; ",
        };
        EXPECT_EQ(logtext::last(12), want);
        img_ca_dump(1280, 720);
        std::vector<std::string> ca = logtext::last(10);
        EXPECT_EQ(ca[1], "# contains standard settings, the last section has image dependent ca parameters. ");
        EXPECT_EQ(ca[3], "my $image_width  = 0; ");
        EXPECT_EQ(ca[9], want[9]);
    });
    run_ms(100);
}

// A caller's warp control: its tables and grid when it names a horizontal table, its windows and
// zoom when it sets zoom_x; otherwise the zeroed tables with the default vertical pass and the
// stored windows.
TEST_F(WarpPost, UserDefinedWarp)
{
    start([] {
        img_warp_video &v = img_warp_vid[0];
        v.crop = {100u << 16, 50u << 16, 1060u << 16, 590u << 16};
        v.out_w = 1920, v.out_h = 1080;
        v.dummy = {96, 48, 968, 546};
        fill_tables(v.warp, 3);
        static UH mine[IMG_WARP_TABLE_BYTES / 2];
        geo_warp_control u{};
        u.warp_control = 1;
        u.warp_horizontal_table_address = UW(uintptr_t(mine));
        u.warp_vertical_table_address = UW(uintptr_t(mine));
        u.grid_array_width = 20, u.grid_array_height = 10, u.horz_grid_spacing_exponent = 3;
        EXPECT_EQ(set_warp_config(0, &u, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(warps.size(), 1u);
        EXPECT_TRUE(logtext::printed("set_warp_config(): user_defined_warp"));
        EXPECT_EQ(warps[0].warp_horizontal_table_address, UW(uintptr_t(mine)));
        EXPECT_EQ(warps[0].grid_array_width, 20);
        EXPECT_EQ(warps[0].horz_grid_spacing_exponent, 3);
        EXPECT_EQ(warps[0].actual_left_top_x, 100u << 16);   // the stored windows
        EXPECT_EQ(warps[0].zoom_x, 0x20000u);
        // The caller's zoom and windows.
        u.zoom_x = u.zoom_y = 0x30000;
        u.actual_left_top_x = 7u << 16;
        u.dummy_window_width = 640;
        u.cfa_output_width = 600;
        EXPECT_EQ(set_warp_config(0, &u, nullptr, nullptr, nullptr), 0);
        EXPECT_TRUE(logtext::printed("set_warp_config(): user_defined_dz"));
        EXPECT_EQ(warps[1].zoom_x, 0x30000u);
        EXPECT_EQ(warps[1].actual_left_top_x, 7u << 16);
        EXPECT_EQ(warps[1].dummy_window_width, 640);
        EXPECT_EQ(warps[1].cfa_output_width, 600);
        // Neither: the built-in zeroed tables and the default vertical pass; the built tables stay.
        EXPECT_EQ(set_warp_config(0, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(warps[2].warp_control, 0u);
        EXPECT_EQ(warps[2].vert_warp_grid_array_width, IMG_WARP_DISABLED_GRID_W);
        EXPECT_EQ(warps[2].vert_warp_grid_array_height, IMG_WARP_DISABLED_GRID_H);
        EXPECT_EQ(table_at(warps[2].warp_vertical_table_address)[0], 0);
        EXPECT_EQ(v.warp.valid, 1);
        // A still mode's caller-made control goes to its still block, not to the DSP.
        EXPECT_EQ(set_warp_config(3, &u, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(warps.size(), 3u);
        UB body[76];
        EXPECT_GE(img_warp_still_block_images(3, body, nullptr), 0);
        geo_warp_control got{};
        memcpy(&got, body, sizeof body);
        EXPECT_EQ(got.zoom_x, 0x30000u);
        EXPECT_EQ(got.actual_left_top_x, 7u << 16);
        EXPECT_EQ(set_warp_config(11, &u, nullptr, nullptr, nullptr), -1);
    });
    run_ms(100);
}
