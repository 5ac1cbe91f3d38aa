// The sensor-image manager ZELV_IS2 on the IDSP layer (its IAV posts recorded): the stored pairs,
// the mode and channel checks, the component parameter, the command-id checks and the routing of
// the vignette and warp commands.
#include <gtest/gtest.h>

#include <vector>

#include "aaa/aaa_store.h"
#include "aaa/aaa3a.h"
#include "dsp/aaa_stat.h"
#include "aaa/is2.h"
#include "idsp_fixture.h"
#include "mwsys/registry.h"

namespace {

using idsptest::Idsp;
using idsptest::printed_by;
using idsptest::sent;

constexpr UW id_of(UW ch, UW mode, UW theme = 0, UW stage = 1) { return IMG_ID_MAKE(stage, ch, theme, mode); }

class Is2 : public Idsp {
protected:
    void go(std::function<void()> body)
    {
        run([body] {
            mw_registry_reset();
            is2_reset();
            ASSERT_EQ(is2_register(), 0);
            sent().clear();
            body();
        });
    }
};

struct pair_case {
    UW set;
    UW size;
    const char *op;   // what the IDSP layer posts
};
const pair_case pairs[] = {
    {IS2_CMD_BLACK_LEVEL_SET, sizeof(idsp_black_level), "black_level"},
    {IS2_CMD_BAD_PIXEL_SET, sizeof(idsp_dbp), "bad_pixel"},
    {IS2_CMD_LEAKAGE_SET, sizeof(idsp_cfa_leakage), "leakage"},
    {IS2_CMD_CFA_NOISE_SET, sizeof(idsp_cfa_noise), "cfa_noise"},
    {IS2_CMD_ANTI_ALIASING_SET, 1, "anti_aliasing"},
    {IS2_CMD_VIGNETTE_SET, sizeof(idsp_vignette), "vignette"},
    {IS2_CMD_WB_GAIN_SET, sizeof(idsp_wb_gain), "rgb_gain"},
    {IS2_CMD_LOCAL_EXPOSURE_SET, sizeof(idsp_local_exposure), "local_exposure"},
    {IS2_CMD_COLOR_CORRECTION_SET, sizeof(idsp_cc_request), nullptr},   // refused: no reg file (below)
    {IS2_CMD_TONE_CURVE_SET, sizeof(idsp_tone_curve), nullptr},
    {IS2_CMD_RGB2YUV_SET, sizeof(idsp_rgb2yuv), "rgb_to_yuv"},
    {IS2_CMD_CHROMA_SCALE_SET, sizeof(idsp_chroma_scale), "chroma_scale"},
    {IS2_CMD_DGAIN_SAT_SET, sizeof(idsp_dgain_sat), "dgain_sat"},
    {IS2_CMD_GBGR_SET, sizeof(idsp_gbgr), nullptr},
    {IS2_CMD_DEMOSAIC_SET, sizeof(idsp_demosaic), "demosaic"},
    {IS2_CMD_SHARP_FIR_SET, sizeof(idsp_fir), nullptr},
    {IS2_CMD_CORING_SET, 256, nullptr},
    {IS2_CMD_RETAIN_LEVEL_SET, 1, nullptr},
    {IS2_CMD_MIN_LEVEL_SET, sizeof(idsp_sharp_level), nullptr},
    {IS2_CMD_OVERALL_LEVEL_SET, sizeof(idsp_sharp_level), nullptr},
    {IS2_CMD_MAX_CHANGE_SET, sizeof(idsp_max_change), nullptr},
    {IS2_CMD_SPATIAL_FILTER_SET, sizeof(idsp_spatial_filter), nullptr},
    {IS2_CMD_DIRECTIONAL_SET, sizeof(idsp_directional), nullptr},
    {IS2_CMD_RESAMPLER_STRENGTH_SET, sizeof(UW), nullptr},
    {IS2_CMD_CHROMA_MEDIAN_SET, sizeof(idsp_chroma_median), "chroma_median"},
};

TEST_F(Is2, EachStoredPairGivesBackItsRecordAndReachesItsSetter)
{
    go([] {
        for (const pair_case &p : pairs) {
            SCOPED_TRACE(testing::Message() << std::hex << p.set);
            for (UW ch : {0u, 1u}) {
                const UW id = id_of(ch, IMG_MODE_VIDEO);
                std::vector<UB> rec(p.size, 0), back(p.size, 0xee);
                for (UW i = 0; i < p.size; i++) rec[i] = UB((i * 7 + ch) & 0x07);
                const std::vector<UB> given = rec;
                sent().clear();
                const int r = VQP_sensor_img_cmd(p.set, id, UW(uintptr_t(rec.data())));
                EXPECT_GE(r, -2);
                ASSERT_EQ(VQP_sensor_img_cmd(p.set + 1, id, UW(uintptr_t(back.data()))), 0);
                EXPECT_EQ(back, given);
                if (!p.op) continue;
                bool posted = false;
                for (const auto &s : sent())
                    if (s.op == p.op) {
                        posted = true;
                        EXPECT_EQ(s.route(), (std::vector<UB>{0, UB(ch), 1}));   // theme, channel, stage
                    }
                EXPECT_TRUE(posted) << p.op;
            }
        }
        // The two channels and the modes keep apart.
        idsp_wb_gain a{4096, 4096, 8192}, b{}, c{};
        VQP_sensor_img_cmd(IS2_CMD_WB_GAIN_SET, id_of(0, IMG_MODE_STILL), UW(uintptr_t(&a)));
        VQP_sensor_img_cmd(IS2_CMD_WB_GAIN_GET, id_of(0, IMG_MODE_STILL), UW(uintptr_t(&b)));
        VQP_sensor_img_cmd(IS2_CMD_WB_GAIN_GET, id_of(1, IMG_MODE_STILL), UW(uintptr_t(&c)));
        EXPECT_EQ(b.b_gain, 8192u);
        EXPECT_EQ(c.b_gain, 0u);
    });
}

TEST_F(Is2, ModesAndChannelsThatHaveNoCopy)
{
    go([] {
        struct c {
            UW cmd, id;
            const char *line;
        };
        const c cases[] = {
            {IS2_CMD_WB_GAIN_SET, id_of(0, IMG_MODE_NUMBER), "IS2 set_wb_gain(): mode 11 >= IMG_MODE_NUMBER 11"},
            {IS2_CMD_WB_GAIN_GET, id_of(0, 15), "IS2 get_wb_gain(): mode 15 >= IMG_MODE_NUMBER 11"},
            {IS2_CMD_VIGNETTE_GET, id_of(0, IMG_MODE_LOW_ISO_PIV), "IS2 get_vignette(): NOT support PIV mode"},
            {IS2_CMD_BLACK_LEVEL_SET, id_of(0, IMG_MODE_DEC), "IS2 set_static_black_level(): NOT support DEC mode"},
            {IS2_CMD_CFA_NOISE_SET, id_of(0, IMG_MODE_HIGH_ISO_STILL),
             "IS2 set_cfa_noise_filter(): Not support IMG_MODE_HIGH_ISO_STILL mode"},
            {IS2_CMD_WB_GAIN_SET, id_of(2, IMG_MODE_VIDEO), "IS2 set_wb_gain(): channel 2 >= channels 2"},
            {IS2_CMD_BAD_PIXEL_SET, id_of(0, IMG_MODE_VIDEO), "invalid hot/dark pixel strength 11, 0"},
        };
        for (const c &k : cases) {
            UB rec[2048] = {};
            rec[1] = 11;   // a hot-pixel strength past 10 (read by the bad-pixel pair only)
            sent().clear();
            int r = 0;
            const auto lines = printed_by([&] { r = VQP_sensor_img_cmd(k.cmd, k.id, UW(uintptr_t(rec))); });
            EXPECT_EQ(r, -1) << k.line;
            EXPECT_EQ(lines, (std::vector<std::string>{k.line}));
            EXPECT_TRUE(sent().empty()) << k.line;
        }
    });
}

TEST_F(Is2, ComponentParameterAndCommandIds)
{
    go([] {
        UB rec[IS2_PARAM_SIZE], back[IS2_PARAM_SIZE] = {};
        for (UW i = 0; i < sizeof rec; i++) rec[i] = UB(i + 1);
        const mw_component_ops &ops = is2_ops;
        EXPECT_EQ(ops.set(IS2_PARAM, UW(uintptr_t(rec)), 0), 0);
        EXPECT_EQ(ops.get(IS2_PARAM, UW(uintptr_t(back)), 0), 0);
        EXPECT_EQ(std::memcmp(rec, back, sizeof rec), 0);
        std::vector<std::string> lines = printed_by([&] { EXPECT_EQ(ops.set(IS2_PARAM + 1, UW(uintptr_t(rec)), 0), -1); });
        EXPECT_EQ(lines, (std::vector<std::string>{"ZELV_IMG_SENSOR2 didn't have parameter " + std::to_string(int(IS2_PARAM + 1))}));
        lines = printed_by([&] { EXPECT_EQ(VQP_sensor_img_cmd(IS2_PARAM, 0, 0), -1); });
        EXPECT_EQ(lines, (std::vector<std::string>{"ZELV_IMG_SENSOR2: command ID wrong"}));
        lines = printed_by([&] { EXPECT_EQ(ops.status(0), -1); });
        EXPECT_EQ(lines, (std::vector<std::string>{"ZELV_IMG_SENSOR didn't implement status()"}));
        lines = printed_by([&] { EXPECT_EQ(ops.init(), 0); });
        EXPECT_EQ(lines, (std::vector<std::string>{"ZELV img sensor2 has been inited."}));
        // Ids inside the ranges that name nothing: 0, nothing said.
        for (UW id : {IS2_CMD(0x012), IS2_CMD(0x02c), IS2_CMD(0x0a0), IS2_CMD(0x13a)}) {
            lines = printed_by([&] { EXPECT_EQ(VQP_sensor_img_cmd(id, 0, 0), 0) << std::hex << id; });
            EXPECT_TRUE(lines.empty());
        }
        // The group-command updates the chip has no stage for: their line, and a failure.
        const std::pair<UW, const char *> unsupported[] = {
            {IS2_CMD(0x02b), "This chip does not support set_cmd_proc_delay()"},
            {IS2_CMD(0x030), "This chip does not support is2_cmd_ext_grpcmd_update_fpn_corr()"},
            {IS2_CMD(0x032), "This chip does not support is2_cmd_ext_grpcmd_update_pipeline_id()"},
        };
        for (const auto &u : unsupported) {
            lines = printed_by([&] { EXPECT_EQ(VQP_sensor_img_cmd(u.first, 0, 0), -1); });
            EXPECT_EQ(lines, (std::vector<std::string>{u.second}));
        }
        // A pair that is known but not served yet fails and says so.
        lines = printed_by([&] { EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD(0x102), id_of(0, 0), UW(uintptr_t(rec))), -1); });
        EXPECT_EQ(lines, (std::vector<std::string>{"IS2 fpn_level: not built"}));
    });
}

// What the application's image start-up asks: the VIN capture record, the colour-correction
// register buffer filled in place or handed over, and the two IDSP table lists.
TEST_F(Is2, StartUpRecordsTheColourRegisterBufferAndTheTableLists)
{
    go([] {
        UB cap[IS2_VIN_CAP_SIZE], back[IS2_VIN_CAP_SIZE];
        for (UW i = 0; i < sizeof cap; i++) cap[i] = UB(0x30 + i);
        memset(back, 0xee, sizeof back);
        EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD_VIN_CAP_GET, UW(uintptr_t(back)), 0), 0);
        EXPECT_EQ(std::vector<UB>(back, back + sizeof back), std::vector<UB>(sizeof back, 0));   // cleared at init
        EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD_VIN_CAP_SET, UW(uintptr_t(cap)), 0), 0);
        EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD_VIN_CAP_GET, UW(uintptr_t(back)), 0), 0);
        EXPECT_EQ(std::memcmp(cap, back, sizeof cap), 0);

        UW buf = 0;
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_CC_REG_GET, 0, UW(uintptr_t(&buf))), 0);
        ASSERT_NE(buf, 0u);
        UB *reg = reinterpret_cast<UB *>(uintptr_t(buf));
        // Handed back before anything was read into it (the IDSP slots' set-up): nothing to load.
        auto lines = printed_by([&] { EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD_CC_REG_SET, 0, buf), 0); });
        EXPECT_TRUE(lines.empty());
        reg[0] = 0x5a, reg[IS2_CC_REG_SIZE - 1] = 0xa5;   // filled in place: the whole buffer is ours
        wr_le32(reg + IS2_CC_REG_SIZE_OFS, IS2_CC_REG_SIZE);
        EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD_CC_REG_SET, 0, buf), 0);
        // A copy lands in the buffer; the IDSP layer refuses a file of another size word.
        std::vector<UB> other(IS2_CC_REG_SIZE, 0x11);
        lines = printed_by([&] { EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD_CC_REG_SET, 0, UW(uintptr_t(other.data()))), -1); });
        EXPECT_EQ(lines, (std::vector<std::string>{"Error: Color correction reg file format error!"}));
        EXPECT_EQ(reg[0], 0x11);
        EXPECT_EQ(reg[IS2_CC_REG_SIZE - 1], 0x11);
        UW again = 0;
        EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD_CC_REG_GET, 0, UW(uintptr_t(&again))), 0);
        EXPECT_EQ(again, buf);

        for (UW cmd : {IS2_CMD_IDSP_LIST_A, IS2_CMD_IDSP_LIST_B}) {
            is2_idsp_list list{7, &list};
            EXPECT_EQ(VQP_sensor_img_cmd(cmd, 0, UW(uintptr_t(&list))), 0);
            EXPECT_EQ(list.count, 0u);
            EXPECT_EQ(list.table, nullptr);
        }
        // A missing record fails without a word.
        for (UW cmd : {IS2_CMD_VIN_CAP_SET, IS2_CMD_VIN_CAP_GET, IS2_CMD_CC_REG_SET, IS2_CMD_CC_REG_GET, IS2_CMD_IDSP_LIST_A}) {
            const auto lines = printed_by([&] { EXPECT_EQ(VQP_sensor_img_cmd(cmd, 0, 0), -1) << std::hex << cmd; });
            EXPECT_TRUE(lines.empty());
        }
    });
}

// The colour correction through the manager: the CC reg file handed over with 0xb6001142 is the
// IDSP layer's reg file, and the stored pair 0xb6001114 (the request {3-D file, word}) reaches the
// IDSP setter, which sends COLOR_CORRECTION with the file's table once the path has a tone curve.
TEST_F(Is2, TheColourCorrectionPairAndTheRegFileReachTheIdsp)
{
    go([] {
        static std::vector<UB> cube(IDSP_CC_3D_FILE_SIZE), odd;
        wr_le32(cube.data(), 1), wr_le32(cube.data() + 4, 1);
        for (UW i = 0; i < IDSP_CUBE_SIZE; i++) cube[128 + i] = UB(i * 11 + 3);
        odd = cube;
        wr_le32(odd.data() + 4, 2);   // version 1.2
        const UW id = id_of(0, IMG_MODE_VIDEO, 0, 0);
        idsp_cc_request req{cube.data(), 7}, back{};
        auto set = [&](const idsp_cc_request &r) { return VQP_sensor_img_cmd(IS2_CMD_COLOR_CORRECTION_SET, id, UW(uintptr_t(&r))); };

        // No reg file yet: the IDSP layer refuses, the copy is kept all the same.
        auto lines = printed_by([&] { EXPECT_EQ(set(req), -1); });
        EXPECT_EQ(lines, (std::vector<std::string>{"Error! Please input color correction reg dual file first!"}));
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_COLOR_CORRECTION_GET, id, UW(uintptr_t(&back))), 0);
        EXPECT_EQ(back.cube_file, cube.data());
        EXPECT_EQ(back.word, 7u);

        // The reg file 1.1, filled in place.
        UW buf = 0;
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_CC_REG_GET, 0, UW(uintptr_t(&buf))), 0);
        UB *reg = reinterpret_cast<UB *>(uintptr_t(buf));
        memset(reg, 0, IS2_CC_REG_SIZE);
        wr_le32(reg, 1), wr_le32(reg + 4, 1), wr_le32(reg + IS2_CC_REG_SIZE_OFS, IS2_CC_REG_SIZE);
        for (UW i = 0; i < IDSP_CC_SIZE; i++) reg[9344 + i] = UB(i * 5 + 1);
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_CC_REG_SET, 0, buf), 0);

        // A 3-D file of another version is refused; one that matches is taken, and without a tone
        // curve nothing goes out yet.
        lines = printed_by([&] { EXPECT_EQ(set(idsp_cc_request{odd.data(), 0}), -1); });
        EXPECT_EQ(lines, (std::vector<std::string>{
                             "Error: Color correction reg file/3D file version mismatch! CC_reg ver 1.1 and CC_3D ver 1.2"}));
        sent().clear();
        EXPECT_EQ(set(req), 0);
        EXPECT_TRUE(sent().empty());
        idsp_cmd_set *cmd = nullptr;
        ASSERT_EQ(get_input_param(id, nullptr, &cmd), 0);
        const idsp_chan_cmds &k = cmd->ch[0];
        EXPECT_EQ(memcmp(reinterpret_cast<const void *>(uintptr_t(k.cube_addr)), cube.data() + 128, IDSP_CUBE_SIZE), 0);
        EXPECT_EQ(memcmp(reinterpret_cast<const void *>(uintptr_t(k.cc_addr)), reg + 9344, IDSP_CC_SIZE), 0);

        // The tone curve sends the colour correction, pointing at the channel's three tables.
        static idsp_tone_curve tone;
        for (int i = 0; i < 256; i++) tone.red[i] = tone.green[i] = tone.blue[i] = UH(4 * i + 2);
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_TONE_CURVE_SET, id, UW(uintptr_t(&tone))), 0);
        size_t cc = 0;
        for (const auto &s : sent())
            if (s.op == "color_correction") {
                cc++;
                EXPECT_EQ(s.field(FLD(color_correction, "enable")), 1u);
                EXPECT_EQ(s.field(FLD(color_correction, "matrix_addr")), k.cube_addr);
                EXPECT_EQ(s.field(FLD(color_correction, "in_lookup_table_addr")), k.cc_addr);
                EXPECT_EQ(s.field(FLD(color_correction, "out_lookup_table_addr")), k.tone_addr);
                EXPECT_EQ(s.field(FLD(color_correction, "multi_green")), 0x10000u);
                EXPECT_EQ(s.route(), (std::vector<UB>{0, 0, 0}));
            }
        EXPECT_EQ(cc, 1u);
        // A mode without a copy.
        lines = printed_by([&] { EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD_COLOR_CORRECTION_SET, id_of(0, IMG_MODE_NUMBER), UW(uintptr_t(&req))), -1); });
        EXPECT_EQ(lines, (std::vector<std::string>{"IS2 set_color_correction(): mode 11 >= IMG_MODE_NUMBER 11"}));
    });
}

// The DSP work memory the manager may use: those that borrow its top (the CA chart analysis with
// the record {base, size}, the recorder's still memory with the two words) lower the limit and
// give it back; a missing record fails and leaves the limit as it was.
TEST_F(Is2, TheDspWorkMemoryLimitTakesBothFormsAndKeepsTheLast)
{
    go([] {
        EXPECT_EQ(is2_dsp_mem_get().base, 0u);
        EXPECT_EQ(is2_dsp_mem_get().size, 0u);
        const UW rec[2] = {0x10000000u, 0x2a00000u};
        EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD_DSP_MEM_SET, UW(uintptr_t(rec)), 0), 0);
        EXPECT_EQ(is2_dsp_mem_get().base, 0x10000000u);
        EXPECT_EQ(is2_dsp_mem_get().size, 0x2a00000u);
        EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD_DSP_MEM_SET, 0x12000000u, 0x4000000u), 0);
        EXPECT_EQ(is2_dsp_mem_get().base, 0x12000000u);
        EXPECT_EQ(is2_dsp_mem_get().size, 0x4000000u);
        const auto lines = printed_by([&] { EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD_DSP_MEM_SET, 0, 0), -1); });
        EXPECT_TRUE(lines.empty());
        EXPECT_EQ(is2_dsp_mem_get().size, 0x4000000u);
    });
}

TEST_F(Is2, TheStoresWhiteBalanceGainsReachTheIdspThroughTheManager)
{
    go([] {
        img_aaa_store_reset();
        img_aaa_set_dgain(1, 8192);   // 2x on channel 1
        const aaa_wb_gain gains{6000, 4096, 7000};
        const UW path = id_of(1, IMG_MODE_VIDEO);
        ASSERT_EQ(img_aaa_set_wb_gain(path, &gains), 0);
        idsp_wb_gain kept{};
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_WB_GAIN_GET, path, UW(uintptr_t(&kept))), 0);
        EXPECT_EQ(kept.r_gain, 12000u);
        EXPECT_EQ(kept.g_gain, 8192u);
        EXPECT_EQ(kept.b_gain, 14000u);
        bool posted = false;
        for (const auto &s : sent()) posted |= s.op == "rgb_gain" && s.route() == std::vector<UB>{0, 1, 1};
        EXPECT_TRUE(posted);
    });
}

// The 3A's statistics fetch goes through the IDSP layer's read: the block the DSP wrote (one AE
// tile of 100 pixels at 1000 each, 512 of them the default black level's, shift 4) reaches the 3A
// with the default black taken off: (100 x 1000 - 100 x 512) >> 4.
int one_tile_read(UB *, UB *cfa)
{
    memset(cfa, 0, AAA_CFA_SIZE);
    wr_le16(cfa + 22, 10), wr_le16(cfa + 24, 10), wr_le16(cfa + 28, 4);   // AE tile size, shift
    wr_le16(cfa + 52, 1), wr_le16(cfa + 54, 1);                          // one AE column, one row
    wr_le16(cfa + AAA_CFA_AE, UH(100 * 1000 >> 4));
    return 0;
}

TEST_F(Is2, TheStatisticsFetchTakesTheDefaultBlackOffThroughTheIdspRead)
{
    go([] {
        idsp_aaa_stat_info w{};
        w.ae_pix_max = 16300;
        w.awb_pix_max = 16300;
        img_dsp_set_aaa_statistics_info(0, &w);
        idsp_post.aaa_stat = one_tile_read;
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_AAA_STAT, 0, 0), 0);
        ASSERT_NE(is2_stat_cfa(), nullptr);
        EXPECT_EQ(rd_le16(is2_stat_cfa() + AAA_CFA_AE), (100 * 1000 - 100 * 512) >> 4);
        const UB *cfa = nullptr;
        aaa_get_stat_ptrs(&cfa, nullptr);
        EXPECT_EQ(cfa, is2_stat_cfa());
    });
}

std::vector<UW> g_core_calls;

TEST_F(Is2, VignetteAndWarpCommandsReachTheirCores)
{
    go([] {
        // Without its core a vignette or warp command fails and says so (nothing fills the
        // caller's record).
        for (UW cmd : {IS2_CMD(0x400), IS2_CMD(0x40a), IS2_CMD(0x055), IS2_CMD(0x080), IS2_CMD(0x430), IS2_CMD(0x44c)}) {
            const auto lines = printed_by([&] { EXPECT_EQ(VQP_sensor_img_cmd(cmd, 1, 2), -1) << std::hex << cmd; });
            EXPECT_EQ(lines.size(), 1u) << std::hex << cmd;
        }
        UW got[8] = {};
        ASSERT_EQ(is2_core_standin_calls(got, 8), 6u);
        EXPECT_EQ(got[0], IS2_CMD(0x400));
        EXPECT_EQ(got[4], IS2_CMD(0x430));
        // Registered cores take the commands over.
        g_core_calls.clear();
        is2_set_cores([](UW c, UW, UW) { return g_core_calls.push_back(c), 7; },
                      [](UW c, UW, UW) { return g_core_calls.push_back(c | 1u), 8; });
        EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD(0x401), 0, 0), 7);
        EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD(0x442), 0, 0), 8);
        EXPECT_EQ(g_core_calls, (std::vector<UW>{IS2_CMD(0x401), IS2_CMD(0x443)}));
        is2_set_cores(nullptr, nullptr);
    });
}

}  // namespace

// The AF tile set-up: a set takes the grid with its columns and rows last and the get answers them
// before the active size, per mode and channel; the get's record alone at p1 reads the video mode.
TEST_F(Is2, TheAfTileSetUpIsStoredPerModeAndAnsweredWithTheActiveSizeLast)
{
    go([] {
        is2_af_tile_cfg c{};
        // Nothing stored yet: all zero.
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_AF_TILE_GET, 0, UW(uintptr_t(&c))), 0);
        EXPECT_EQ(c.active_width, 0);
        EXPECT_EQ(c.num_col, 0);
        const is2_af_tile_set video{8, 4, 224, 188, 224, 188, 12, 8}, still{0, 0, 400, 300, 398, 296, 12, 8};
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_AF_TILE_SET, 0, UW(uintptr_t(&video))), 0);
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_AF_TILE_SET, id_of(1, 1), UW(uintptr_t(&still))), 0);
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_AF_TILE_GET, 0, UW(uintptr_t(&c))), 0);
        const UH want[8] = {8, 4, 224, 188, 12, 8, 224, 188};
        EXPECT_EQ(std::memcmp(&c, want, sizeof want), 0);
        // The focus display's form: the record alone at p1.
        is2_af_tile_cfg alone{};
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_AF_TILE_GET, UW(uintptr_t(&alone)), 0), 0);
        EXPECT_EQ(std::memcmp(&alone, want, sizeof want), 0);
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_AF_TILE_GET, id_of(1, 1), UW(uintptr_t(&c))), 0);
        const UH want_still[8] = {0, 0, 400, 300, 12, 8, 398, 296};
        EXPECT_EQ(std::memcmp(&c, want_still, sizeof want_still), 0);
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_AF_TILE_GET, id_of(0, 1), UW(uintptr_t(&c))), 0);
        EXPECT_EQ(c.active_width, 0);   // the other channel keeps its own
        // A mode outside the table and a missing record fail; nothing is posted to the DSP.
        const auto lines = printed_by([&] {
            EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD_AF_TILE_SET, id_of(0, IMG_MODE_NUMBER), UW(uintptr_t(&video))), -1);
            EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD_AF_TILE_GET, 0, 0), -1);
        });
        EXPECT_EQ(lines, (std::vector<std::string>{"IS2 set_af_statistics_info(): mode " + std::to_string(IMG_MODE_NUMBER) +
                                                   " >= IMG_MODE_NUMBER " + std::to_string(IMG_MODE_NUMBER)}));
        EXPECT_TRUE(sent().empty());
    });
}

// Video HDR through the manager: the vHDR path's mixer is kept per channel and posted as
// HDR_MIXER on its route; the control block is kept, and without a sensor's HDR windows no
// VIDEO_HDR_PROC_CONTROL goes out; the tuning's HDR frames are given back to the video cycle's
// frame record, and a tuning with more frames than the record holds answers its count alone
// (the cycle takes buffers for it and asks again) instead of writing past the record's tables;
// the HDR parameters give back their first four words (alpha, low, high, curve target).
TEST_F(Is2, TheVideoHdrRecordsAreKeptAndReachTheIdsp)
{
    go([] {
        idsp_hdr_mixer m{}, back{};
        m.radius = 5, m.luma_weight_red = 16, m.luma_weight_green = 16, m.luma_weight_blue = 16;
        m.threshold = 8000, m.thresh_delta = 10;
        const UW vhdr = id_of(1, 0, 11, 1);
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_HDR_MIXER_SET, vhdr, UW(uintptr_t(&m))), 0);
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_HDR_MIXER_GET, vhdr, UW(uintptr_t(&back))), 0);
        EXPECT_EQ(back.threshold, 8000u);
        EXPECT_EQ(back.thresh_delta, 10u);
        idsp_hdr_mixer other{};
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_HDR_MIXER_GET, id_of(0, 0, 11, 1), UW(uintptr_t(&other))), 0);
        EXPECT_EQ(other.threshold, 0u);   // channel 0 keeps its own
        ASSERT_EQ(sent().size(), 1u);
        EXPECT_EQ(sent()[0].op, "hdr_mixer");
        EXPECT_EQ(sent()[0].field(dsp_wire::dsp_field_named(dsp_wire::hdr_mixer::fields, "threshold")), 8000u);
        EXPECT_EQ(sent()[0].route(), (std::vector<UB>{11, 1, 1}));
        EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD_HDR_MIXER_SET, id_of(2, 0, 11, 1), UW(uintptr_t(&m))), -1);
        EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD_HDR_MIXER_SET, vhdr, 0), -1);

        sent().clear();
        is2_hdr_ctrl c{1, {0, 1520, 0, 0}}, got{};
        std::vector<std::string> lines = printed_by([&] { EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD_HDR_CTRL_SET, 0, UW(uintptr_t(&c))), -1); });
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find("is2_dsp_get_hdr_sensor_ouput_window_info"), std::string::npos) << lines.back();
        EXPECT_TRUE(sent().empty());
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_HDR_CTRL_GET, 0, UW(uintptr_t(&got))), 0);
        EXPECT_EQ(got.is_turbo_ena, 1u);
        EXPECT_EQ(got.raw_daddr_start_offset[1], 1520u);

        // The HDR frames: nothing given back before the tuning sets them.
        static idsp_local_exposure le[5];
        static idsp_cfa_noise cfa[5];
        static idsp_hdr_mixer mx[5];
        static UB b6[5][6], b28[28];
        for (UW i = 0; i < 5; i++) mx[i].threshold = UH(100 * (i + 1));
        static idsp_local_exposure rle[3];
        static idsp_cfa_noise rcfa[3];
        static idsp_hdr_mixer rmx[3];
        static UB rb6[3][6], rb28[1536];
        idsp_video_hdr_frames rec{3, rle, rcfa, rmx, &rb6[0][0], rb28};
        EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD_HDR_FRAMES_GET, UW(uintptr_t(&rec)), 0), -1);
        struct row {
            UW tuned;
            UW count_after;
            UH mixer0;
        };
        for (const row &r : {row{3, 3, 100}, row{5, 5, 0}}) {
            SCOPED_TRACE(r.tuned);
            for (auto &x : rmx) x = idsp_hdr_mixer{};
            const idsp_video_hdr_frames tuned{r.tuned, le, cfa, mx, &b6[0][0], b28};
            ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_HDR_FRAMES_SET, 0, UW(uintptr_t(&tuned))), 0);
            rec.count = 3;
            ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_HDR_FRAMES_GET, UW(uintptr_t(&rec)), 0), 0);
            EXPECT_EQ(rec.count, r.count_after);
            EXPECT_EQ(rmx[0].threshold, r.mixer0);   // five frames: the record's tables untouched
        }

        UW params[IS2_HDR_PARAMS] = {7, 2, 60, 900, 1, 1, 1, 1, 1, 1}, four[5] = {0, 0, 0, 0, 0xdead};
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_HDR_PARAMS_SET, 0, UW(uintptr_t(params))), 0);
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_HDR_PARAMS_GET, UW(uintptr_t(four)), 0), 0);
        EXPECT_EQ(std::vector<UW>(four, four + 5), (std::vector<UW>{7, 2, 60, 900, 0xdead}));
    });
}
