// The sensor-image manager ZELV_IS2 on the IDSP layer (its IAV posts recorded): the stored pairs,
// the mode and channel checks, the component parameter, the command-id checks and the routing of
// the vignette and warp commands.
#include <gtest/gtest.h>

#include <vector>

#include "aaa/aaa_store.h"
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
        reg[0] = 0x5a, reg[IS2_CC_REG_SIZE - 1] = 0xa5;   // filled in place: the whole buffer is ours
        EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD_CC_REG_SET, 0, buf), 0);
        std::vector<UB> other(IS2_CC_REG_SIZE, 0x11);
        EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD_CC_REG_SET, 0, UW(uintptr_t(other.data()))), 0);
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
