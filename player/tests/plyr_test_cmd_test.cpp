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
#include "testsupport/mw_fakes.h"
#include "idsp/idsp.h"

using namespace coretest;
using logtext::printed;

namespace {

// Runs one shell line through plyr_test_cmd and returns the command's result. shelltest::g_out
// then holds what that line printed and nothing from earlier ones, so the tests compare it whole
// straight after each call.
int plyr(const std::string &line)
{
    return shelltest::run_captured([](zelqsh_env *e, int argc, char **argv) { return plyr_test_cmd(e, argc, argv); }, line);
}

// Tests that need no player call plyr() directly in their body. Those that do pass their steps to
// go(), which runs them on the started core.
class PlyrTestCmd : public Core {
protected:
    // Starts the core with a task body that rebuilds the player's surroundings and then runs the
    // given steps. A failed ASSERT in the setup leaves that body before b() is reached, so the
    // steps never run on a half-made player.
    void go(std::function<void()> body)
    {
        // Static because the lambda given to start() captures nothing and can only reach the steps
        // this way. Each go() replaces the previous steps.
        static std::function<void()> b;
        b = std::move(body);
        start([] {
            dsptest::queues_up();
            // The player state and the video pipe pointer are globals, so both are cleared here,
            // before the message managers come up and the player role is registered, to keep one
            // test's player out of the next.
            std::memset(&G_player, 0, sizeof G_player);
            G_plyr_video = nullptr;
            ASSERT_EQ(mq_mem_init(), 0);
            ASSERT_EQ(mw_msgmgr_init(), 0);
            mw_registry_reset();
            int idx = -1;
            ASSERT_EQ(mw_role_register(MW_ROLE_PLAYER, &mw_player_ops, &idx), 0);
            b();
        });
        // Advances the core in steps of 100 ms until the body has finished, giving up after 400
        // steps, which is 40 seconds of core time.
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
    // rfind with position 0 can only match at the very start, so this is a prefix check: an
    // unknown word must bring up the same usage as no word at all.
    EXPECT_EQ(shelltest::g_out.rfind("Usage: plyr [op] \n", 0), 0u);
    EXPECT_EQ(plyr("plyr thmop"), -1);
    EXPECT_EQ(shelltest::g_out, "Usage: thmop [op] \n\t- add_f    [thm_id]\n\t- preload\t\t\n");
    // Naming a sub-command without its argument counts as wrong use too: the usage of that group
    // is printed and the result is -1.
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
    // The index is stored without a range check. 9 is no known filter, yet the command succeeds;
    // it is the stage callback that refuses it later.
    EXPECT_EQ(plyr("plyr de filter 9"), 0);
    EXPECT_EQ(G_plyr_test.filter, 9);
    EXPECT_EQ(plyr("plyr de tc_param 1 2 3"), 0);
    // Run a second time so that the new values must replace the old ones. 1023 is the largest
    // 10-bit value; an entry cut to 8 bits would read back as 255.
    EXPECT_EQ(plyr("plyr de tc_param 1023 2 3"), 0);
    EXPECT_EQ(G_plyr_test.tone[0][255], 1023) << "a tone curve holds 10-bit values";
    // Each argument fills its own table with one constant, so the last entry of the first table
    // and the first entry of the third are enough to show both the spread and the order.
    EXPECT_EQ(G_plyr_test.tone[2][0], 3);
    // Nine matrix values come first, then three offsets, which may be negative: the ninth word
    // lands in y2y_matrix[8] and the twelfth in y2y_offset[2].
    EXPECT_EQ(plyr("plyr de y2y_param 1 2 3 4 5 6 7 8 9 -1 -2 -3"), 0);
    EXPECT_EQ(G_plyr_test.y2y_matrix[8], 9);
    EXPECT_EQ(G_plyr_test.y2y_offset[2], -3);
    EXPECT_EQ(plyr("plyr de blend_param 1 2 3 200"), 0);
    EXPECT_EQ(G_plyr_test.blend_out, 3);
    // Indexing by sizeof reaches the last element only while alpha has one-byte elements. 200 also
    // shows that they are unsigned.
    EXPECT_EQ(G_plyr_test.alpha[sizeof G_plyr_test.alpha - 1], 200);
    // shp_param works although the "de" usage text checked above does not list it.
    EXPECT_EQ(plyr("plyr de shp_param 7"), 0);
    EXPECT_EQ(G_plyr_test.sharp, 7u);
    EXPECT_EQ(plyr("plyr de run 1 2 0 0"), -1);
}

TEST_F(PlyrTestCmd, TimeSearchOnAnIdleVideoPipeSendsNothing)
{
    go([] {
        int slot = -1, id = -1;
        // The ops table and the result variables travel as addresses in UW words. The type must be
        // registered first, because the slot written back here is what the create call takes.
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_REGISTER_TYPE, UW(uintptr_t(&plyr_video_pipe_ops)), UW(uintptr_t(&slot))), 0);
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_CREATE, UW(slot), UW(uintptr_t(&id))), 0);
        EXPECT_EQ(plyr("plyr vidop ts 5000"), 0);
        EXPECT_EQ(shelltest::g_out, "please set USE_APP_TEST 1\n");
        // The time is logged in hexadecimal: 5000 is 0x1388.
        EXPECT_TRUE(printed("time search to 0x1388"));
        // The pipe was created but never given anything to play, so after the search it must still
        // report idle.
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_PLAY_STATE, UW(id), 0), PLYR_VS_IDLE);
        EXPECT_EQ(plyr("plyr dbg_par 3"), 0);
        EXPECT_EQ(G_plyr_test.dbg_level, 3u);
        EXPECT_TRUE(printed("t_plyr_dbg_par"));
        // Only the video pipe was registered in this test, so preload has no thumbnail pipe to
        // work on and must fail with a message.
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
    // The sizes are chosen around the limits: 20000 bytes exceed the 16384 that are read, so the
    // rest must be dropped, and 1000 fall short of 2304, so the remainder must be cleared.
    std::vector<uint8_t> m3d(20000), lut(1000);
    for (size_t i = 0; i < m3d.size(); i++) m3d[i] = uint8_t(i * 7 + 1);
    for (size_t i = 0; i < lut.size(); i++) lut[i] = uint8_t(i * 3 + 2);
    std::vector<uint8_t> img;
    std::string err;
    ASSERT_TRUE(mkromfs::build_image({{"m3d.bin", m3d}, {"lut.bin", lut}}, img, err)) << err;
    romfstest::set_image(std::move(img));
    // Static so that the body, which captures nothing, can compare against them.
    static std::vector<uint8_t> want_m3d, want_lut;
    want_m3d = m3d, want_lut = lut;
    go([] {
        ASSERT_EQ(romfstest::mount_image(), 0);
        // Filled with a non-zero byte first, so zeros found after the file's 1000 bytes can only
        // come from the command clearing the table.
        std::memset(G_plyr_test.m3d_lut, 0xee, sizeof G_plyr_test.m3d_lut);
        EXPECT_EQ(plyr("plyr de m3d_param z:\\m3d.bin z:\\lut.bin"), 0);
        char line[64];
        std::snprintf(line, sizeof line, "3d matrix 0x%x  in lut 0x%x", unsigned(uintptr_t(G_plyr_test.m3d_matrix)),
                      unsigned(uintptr_t(G_plyr_test.m3d_lut)));
        EXPECT_TRUE(printed(line));
        EXPECT_EQ(std::memcmp(G_plyr_test.m3d_matrix, want_m3d.data(), 16384), 0);
        for (size_t i = 16384; i < sizeof G_plyr_test.m3d_matrix; i++) ASSERT_EQ(G_plyr_test.m3d_matrix[i], 0) << i;
        EXPECT_EQ(std::memcmp(G_plyr_test.m3d_lut, want_lut.data(), want_lut.size()), 0);
        for (size_t i = want_lut.size(); i < sizeof G_plyr_test.m3d_lut; i++) ASSERT_EQ(G_plyr_test.m3d_lut[i], 0) << i;
        EXPECT_EQ(plyr("plyr de m3d_param z:\\none.bin z:\\lut.bin"), -1);
        EXPECT_TRUE(printed("open failed 3d"));
        // The matrix file opens this time, so the message must name the input table instead.
        EXPECT_EQ(plyr("plyr de m3d_param z:\\m3d.bin z:\\none.bin"), -1);
        EXPECT_TRUE(printed("open failed in"));
        EXPECT_EQ(plyr("plyr de m3d_param z:\\m3d.bin"), -1);   // too few words: the usage
        EXPECT_EQ(shelltest::g_out.rfind("Usage: de [op] \n", 0), 0u);
    });
}

// The stage callback of "de run" sends the filter's settings to the sensor-image service for the
// decoding image mode (9), after the stage's IDSP batch group (theme, path, stage, flag): y2y the
// matrix and offsets, m3d the colour correction with the 3-D matrix and the input table, the tone
// curve's three tables, the chroma scale (enabled) and the sharpening value; the blend filter and
// an unknown one send no setting (the unknown one says so and fails).
TEST_F(PlyrTestCmd, TheStageCallbackSendsTheFiltersSettings)
{
    // One filter and what the callback must do with it. A null line means that no filter message
    // is checked.
    struct row {
        UB filter;
        UW cmd;        // the setting sent, 0 none
        size_t size;   // its record
        int result;
        const char *line;
    };
    static const row rows[] = {
        {0, 0, 0, 0, "pb de test: filter set to BLEND"},
        {1, 0xb6001118u, sizeof(idsp_rgb2yuv), 0, nullptr},
        {2, 0xb6001114u, sizeof(idsp_cc_request), 0, "pb de test: filter set to MW_IMG_SET_R2Y_MTX"},
        {3, 0xb6001116u, sizeof(idsp_tone_curve), 0, "pb de test: filter set to MW_IMG_SET_TONE_CURVE"},
        {4, 0xb600111au, sizeof(idsp_chroma_scale), 0, "pb de test: filter set to MW_IMG_SET_CRMA_SCL"},
        {5, 0xb6001065u, sizeof(UW), 0, "pb de test: filter set to MW_IMG_SET_SHRP"},
        {9, 0, 0, -1, "Filter is not support."},
    };
    go([] {
        auto &f = testsupport::sensor_img_fake::get();
        f.install();
        // Clears the settings left by other tests; it has to come before the commands below, which
        // fill in what the rows expect.
        std::memset(&G_plyr_test, 0, sizeof G_plyr_test);
        ASSERT_EQ(plyr("plyr de y2y_param 1 2 3 4 5 6 7 8 9 -1 -2 -3"), 0);
        ASSERT_EQ(plyr("plyr de tc_param 100 200 1000"), 0);
        ASSERT_EQ(plyr("plyr de shp_param 7"), 0);
        // The curve is written directly instead of through a command. The steps of 8 run from 0 to
        // 1016 at index 127.
        for (int i = 0; i < 128; i++) G_plyr_test.chroma_scale[i] = UH(i * 8);
        for (const row &r : rows) {
            SCOPED_TRACE(int(r.filter));
            G_plyr_test.filter = r.filter;
            // Emptied for each row, so that calls[0] and calls[1] belong to this filter alone.
            f.calls.clear();
            // Static because the handler below captures nothing. It copies the record's bytes
            // during the call, so the checks do not depend on the sender's record lasting longer.
            static std::vector<UB> got;
            static size_t size;
            got.clear();
            size = r.size;
            if (r.cmd)
                f.on(r.cmd, [](UW, UW p2) {
                    const UB *b = reinterpret_cast<const UB *>(uintptr_t(p2));
                    got.assign(b, b + size);
                    return 0;
                });
            EXPECT_EQ(t_plyr_de_callback(nullptr), r.result);
            EXPECT_TRUE(printed("CallBack function => stage_id = 0"));
            if (r.line) {
                EXPECT_TRUE(printed(r.line));
            }
            ASSERT_GE(f.calls.size(), 1u);
            EXPECT_EQ(f.calls[0].cmd, 0xb6001081u);
            EXPECT_EQ(f.calls[0].p1, 9u);
            const UB *batch = reinterpret_cast<const UB *>(uintptr_t(f.calls[0].p2));
            ASSERT_NE(batch, nullptr);
            // The third byte of the group (theme, path, stage, flag) is the stage.
            EXPECT_EQ(batch[2], 0) << "stage 0";
            ASSERT_EQ(f.calls.size(), r.cmd ? 2u : 1u);
            if (!r.cmd) continue;
            // Must hold before the copies below, since each takes a whole record out of got. It
            // also fails if the handler was never called, as got is then empty.
            ASSERT_EQ(got.size(), r.size);
            EXPECT_EQ(f.calls[1].cmd, r.cmd);
            EXPECT_EQ(f.calls[1].p1, 9u);
            if (r.filter == 1) {
                idsp_rgb2yuv m;
                std::memcpy(&m, got.data(), sizeof m);
                EXPECT_EQ(m.matrix_values[0], 1);
                EXPECT_EQ(m.matrix_values[8], 9);
                EXPECT_EQ(m.y_offset, -1);
                EXPECT_EQ(m.v_offset, -3);
            } else if (r.filter == 2) {
                idsp_cc_request cc;
                std::memcpy(&cc, got.data(), sizeof cc);
                // The 3-D matrix and the input table are passed by address, not copied into the
                // record, so the test compares pointers.
                EXPECT_EQ(cc.cube_file, G_plyr_test.m3d_matrix);
                EXPECT_EQ(cc.word, UW(uintptr_t(G_plyr_test.m3d_lut)));
            } else if (r.filter == 3) {
                idsp_tone_curve tc;
                std::memcpy(&tc, got.data(), sizeof tc);
                // The three curves hold different constants (100, 200, 1000), so swapped channels
                // would show up at whichever index is read.
                EXPECT_EQ(tc.red[0], 100);
                EXPECT_EQ(tc.green[128], 200);
                EXPECT_EQ(tc.blue[255], 1000);
            } else if (r.filter == 4) {
                idsp_chroma_scale cs;
                std::memcpy(&cs, got.data(), sizeof cs);
                EXPECT_EQ(cs.enable, 1);
                EXPECT_EQ(cs.gain_curve[127], 127 * 8);
            } else if (r.filter == 5) {
                UW v;
                std::memcpy(&v, got.data(), sizeof v);
                EXPECT_EQ(v, 7u);
            }
        }
    });
}
