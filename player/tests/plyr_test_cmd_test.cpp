// "t plyr": its usage texts byte for byte, the settings its effect sub-commands keep, time search
// on an idle video pipe, and the preload without a thumbnail pipe.
#include <cstdio>
#include <cstring>
#include <string>

#include "dsp_fixture.h"
#include "log_text.h"
#include "mqueue/mqueue.h"
#include "mwsys/msgmgr.h"
#include "mwsys/registry.h"
#include "player/plyr_api.h"
#include "player/plyr_core.h"
#include "player/plyr_test_cmd.h"
#include "player/plyr_video.h"
#include "romfs_drive.h"
#include "romfs_image.h"
#include "shell_capture.h"

using namespace coretest;
using logtext::printed;

namespace {

int plyr(const std::string &line)
{
    return shelltest::run_captured([](zelqsh_env *e, int argc, char **argv) { return plyr_test_cmd(e, argc, argv); }, line);
}

class PlyrTestCmd : public Core {
protected:
    void go(std::function<void()> body)
    {
        static std::function<void()> b;
        b = std::move(body);
        start([] {
            dsptest::queues_up();
            std::memset(&G_player, 0, sizeof G_player);
            G_plyr_video = nullptr;
            ASSERT_EQ(mq_mem_init(), 0);
            ASSERT_EQ(mw_msgmgr_init(), 0);
            mw_registry_reset();
            int idx = -1;
            ASSERT_EQ(mw_role_register(MW_ROLE_PLAYER, &mw_player_ops, &idx), 0);
            b();
        });
        for (int i = 0; i < 400 && !body_done(); i++) run_ms(100);
    }
};

}  // namespace

TEST_F(PlyrTestCmd, UsageTextsAreExact)
{
    EXPECT_EQ(plyr("plyr"), -1);
    EXPECT_EQ(shelltest::g_out, "Usage: plyr [op] \n\t info                   \t[ch]\n\t de(digital_effect)     \t- param\n"
                                "\t thm_cap                \t- Not yet\n\t thmop(thumb_operation) \t- param\n"
                                "\t vidop(video_operation) \t- param\n\t dbg_par                \t [level]\n");
    EXPECT_EQ(plyr("plyr bogus"), -1);
    EXPECT_EQ(shelltest::g_out.rfind("Usage: plyr [op] \n", 0), 0u);
    EXPECT_EQ(plyr("plyr thmop"), -1);
    EXPECT_EQ(shelltest::g_out, "Usage: thmop [op] \n\t- add_f    [thm_id]\n\t- preload\t\t\n");
    EXPECT_EQ(plyr("plyr vidop ts"), -1);
    EXPECT_EQ(shelltest::g_out, "Usage: vidop [op] \n\t- ts    [time(ms)]\n\t- step  [dir](0: forward, 1: backward)\n");
    EXPECT_EQ(plyr("plyr de filter"), -1);
    EXPECT_EQ(shelltest::g_out,
              "Usage: de [op] \n\t- filter [filter_index]\n\t          (1.y2y\n\t           2.m3d\n\t           3.tone_curve\n"
              "\t           4.chroma scale\n\t           5.sharp\n\t           )\n\t- m3d_param         [m3d] [lut]\n"
              "\t- tc_param          [out_y] [out_u] [out_v]\n\t- y2y_param         [matrix:9] [offset:3]\n"
              "\t- show_buf          [type] [id] (crop x) (crop y) (crop w) (crop h) \n"
              "\t- blend_param       [blend_In1] [blend_In2] [blend_Out] [alpha] \n"
              "\t- run(easy_sample)  [input id] [output id] [input:is_420] [output:is_420]\n");
    EXPECT_EQ(plyr("plyr info"), 0);
    EXPECT_EQ(shelltest::g_out, "");
    EXPECT_EQ(plyr("plyr thm_cap"), 0);
    EXPECT_EQ(shelltest::g_out, "please set USE_APP_TEST 1\n");
}

TEST_F(PlyrTestCmd, EffectSettingsAreKept)
{
    EXPECT_EQ(plyr("plyr de filter 9"), 0);
    EXPECT_EQ(G_plyr_test.filter, 9);
    EXPECT_EQ(plyr("plyr de tc_param 1 2 3"), 0);
    EXPECT_EQ(G_plyr_test.tone[0][255], 1);
    EXPECT_EQ(G_plyr_test.tone[2][0], 3);
    EXPECT_EQ(plyr("plyr de y2y_param 1 2 3 4 5 6 7 8 9 -1 -2 -3"), 0);
    EXPECT_EQ(G_plyr_test.y2y_matrix[8], 9);
    EXPECT_EQ(G_plyr_test.y2y_offset[2], -3);
    EXPECT_EQ(plyr("plyr de blend_param 1 2 3 200"), 0);
    EXPECT_EQ(G_plyr_test.blend_out, 3);
    EXPECT_EQ(G_plyr_test.alpha[sizeof G_plyr_test.alpha - 1], 200);
    EXPECT_EQ(plyr("plyr de shp_param 7"), 0);
    EXPECT_EQ(G_plyr_test.sharp, 7u);
    EXPECT_EQ(plyr("plyr de run 1 2 0 0"), -1);
}

TEST_F(PlyrTestCmd, TimeSearchOnAnIdleVideoPipeSendsNothing)
{
    go([] {
        int slot = -1, id = -1;
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_REGISTER_TYPE, UW(uintptr_t(&plyr_video_pipe_ops)), UW(uintptr_t(&slot))), 0);
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_CREATE, UW(slot), UW(uintptr_t(&id))), 0);
        EXPECT_EQ(plyr("plyr vidop ts 5000"), 0);
        EXPECT_EQ(shelltest::g_out, "please set USE_APP_TEST 1\n");
        EXPECT_TRUE(printed("time search to 0x1388"));
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_PLAY_STATE, UW(id), 0), PLYR_VS_IDLE);
        EXPECT_EQ(plyr("plyr dbg_par 3"), 0);
        EXPECT_EQ(G_plyr_test.dbg_level, 3u);
        EXPECT_TRUE(printed("t_plyr_dbg_par"));
        EXPECT_EQ(plyr("plyr thmop preload"), -1);
        EXPECT_TRUE(printed("t plyr thmop preload: no thumbnail pipe"));
        VQP_player_cmd(PLYR_CMD_RELEASE, UW(id), 0);
    });
}

// "de m3d_param": the matrix's first 16384 bytes and the input table's 2304 (a shorter file
// leaves the rest of the table cleared) into the test state's tables, their addresses logged;
// a file that does not open says which one and fails.
TEST_F(PlyrTestCmd, M3dTablesAreReadFromTheirFiles)
{
    std::vector<uint8_t> m3d(20000), lut(1000);
    for (size_t i = 0; i < m3d.size(); i++) m3d[i] = uint8_t(i * 7 + 1);
    for (size_t i = 0; i < lut.size(); i++) lut[i] = uint8_t(i * 3 + 2);
    std::vector<uint8_t> img;
    std::string err;
    ASSERT_TRUE(mkromfs::build_image({{"m3d.bin", m3d}, {"lut.bin", lut}}, img, err)) << err;
    romfstest::set_image(std::move(img));
    static std::vector<uint8_t> want_m3d, want_lut;
    want_m3d = m3d, want_lut = lut;
    go([] {
        ASSERT_EQ(romfstest::mount_image(), 0);
        std::memset(G_plyr_test.m3d_lut, 0xee, sizeof G_plyr_test.m3d_lut);
        EXPECT_EQ(plyr("plyr de m3d_param z:\\m3d.bin z:\\lut.bin"), 0);
        char line[64];
        std::snprintf(line, sizeof line, "3d matrix 0x%x  in lut 0x%x", unsigned(uintptr_t(G_plyr_test.m3d_matrix)),
                      unsigned(uintptr_t(G_plyr_test.m3d_lut)));
        EXPECT_TRUE(printed(line));
        EXPECT_EQ(std::memcmp(G_plyr_test.m3d_matrix, want_m3d.data(), sizeof G_plyr_test.m3d_matrix), 0);
        EXPECT_EQ(std::memcmp(G_plyr_test.m3d_lut, want_lut.data(), want_lut.size()), 0);
        for (size_t i = want_lut.size(); i < sizeof G_plyr_test.m3d_lut; i++) ASSERT_EQ(G_plyr_test.m3d_lut[i], 0) << i;
        EXPECT_EQ(plyr("plyr de m3d_param z:\\none.bin z:\\lut.bin"), -1);
        EXPECT_TRUE(printed("open failed 3d"));
        EXPECT_EQ(plyr("plyr de m3d_param z:\\m3d.bin z:\\none.bin"), -1);
        EXPECT_TRUE(printed("open failed in"));
        EXPECT_EQ(plyr("plyr de m3d_param z:\\m3d.bin"), -1);   // too few words: the usage
        EXPECT_EQ(shelltest::g_out.rfind("Usage: de [op] \n", 0), 0u);
    });
}
