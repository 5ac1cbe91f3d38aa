// The players' shared services: event-flag locks and completions, the message pool's bounded
// retries, rotation arithmetic, the aspect fit and the bounded decoder-idle waits.
#include <cstring>

#include "core_fixture.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"
#include "log_text.h"
#include "dispmw/d1.h"
#include "mwsys/registry.h"
#include "player/plyr_api.h"

using namespace coretest;
using logtext::printed;

namespace {

alignas(8) UB pool_area[PLYR_MSG_POOL_SIZE];

class PlyrApi : public Core {
protected:
    // The scenario with the player's event flag and message pool in place, as the player's init
    // leaves them.
    void start_plyr(std::function<void()> body) {
        start([body] {
            std::memset(&G_player, 0, sizeof G_player);
            std::memset(&G_plyr_api, 0, sizeof G_plyr_api);
            T_CFLG cf{};
            cf.flgatr = TA_TFIFO | TA_WMUL;
            const ER_ID f = acre_flg(&cf);
            ASSERT_GT(f, 0);
            T_CMPL cm{};
            cm.mplatr = TA_TFIFO;
            cm.mplsz = sizeof pool_area;
            cm.mpl = pool_area;
            const ER_ID m = acre_mpl(&cm);
            ASSERT_GT(m, 0);
            G_player.flag_id = UH(f);
            G_player.mpl_id = UH(m);
            body();
        });
    }
};

FLGPTN flag_now() {
    T_RFLG r{};
    ref_flg(G_player.flag_id, &r);
    return r.flgptn;
}

}  // namespace

TEST_F(PlyrApi, FlagWaitTakesOnlyItsBitsAndRewaitWaitsForANewSignal) {
    start_plyr([this] {
        plyr_flag_set(PLYR_VIDEO_INIT_LOCKS);
        EXPECT_EQ(plyr_flag_wait(PLYR_FLG_PIPELINE_LOCK | PLYR_FLG_VIDEO_STATE_LOCK), 0);
        EXPECT_EQ(flag_now(), PLYR_FLG_VIDEO_DIR_LOCK | PLYR_FLG_SPARE_LOCK);
        plyr_flag_set(PLYR_FLG_PIPELINE_LOCK);
        plyr_flag_clr(PLYR_FLG_SPARE_LOCK);
        EXPECT_EQ(flag_now(), PLYR_FLG_PIPELINE_LOCK | PLYR_FLG_VIDEO_DIR_LOCK);

        // A completion already set before the request is not taken by rewait: it waits for the
        // signal a helper task gives 20 ms later.
        plyr_flag_set(PLYR_FLG_DEMUX_DONE);
        spawn(5, [] {
            dly_tsk(20);
            plyr_flag_set(PLYR_FLG_DEMUX_DONE);
        });
        const uint32_t t0 = now_ms();
        EXPECT_EQ(plyr_flag_rewait(PLYR_FLG_DEMUX_DONE), 0);
        EXPECT_GE(now_ms() - t0, 20u);
        EXPECT_EQ(flag_now() & PLYR_FLG_DEMUX_DONE, 0u);
    });
    run_ms(100);
}

TEST_F(PlyrApi, FullPoolAnswersTheKernelsFailureAfterAboutOneSecond) {
    start_plyr([this] {
        void *a = nullptr, *b = nullptr;
        ASSERT_EQ(mw_plyr_mpl_hdlr(6000, &a), E_OK);
        ASSERT_NE(a, nullptr);
        const uint32_t t0 = now_ms();
        EXPECT_EQ(mw_plyr_mpl_hdlr(6000, &b), E_TMOUT);
        const uint32_t spent = now_ms() - t0;
        EXPECT_GE(spent, 1000u);
        EXPECT_LT(spent, 1100u);
        EXPECT_TRUE(printed("mw_plyr_mpl_hdlr: Cannot get mpl!!"));

        // A block given back while a taker is retrying is found on its next try.
        spawn(5, [a] {
            dly_tsk(35);
            rel_mpl(G_player.mpl_id, a);
        });
        const uint32_t t1 = now_ms();
        EXPECT_EQ(mw_plyr_mpl_hdlr(6000, &b), E_OK);
        EXPECT_LT(now_ms() - t1, 60u);
        EXPECT_EQ(rel_mpl(G_player.mpl_id, b), E_OK);
    });
    run_ms(3000);
}

TEST_F(PlyrApi, CombineRotationFollowsItsTable) {
    const UB want[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
    for (UW a = 0; a < 4; a++)
        for (UW b = 0; b < 4; b++)
            EXPECT_EQ(plyr_combine_rotation(a << PLYR_ROT_SHIFT | 0x5, b << PLYR_ROT_SHIFT | 0xf00000),
                      want[a][b]) << a << "," << b;
}

TEST_F(PlyrApi, FitAspectTable) {
    struct C {
        UH pa, wa, pw, ph, ww, wh;
        UW rot;
        UH ow, oh, x, y;
    } cases[] = {
        // 16:9 picture in a 4:3 window: letterboxed.
        {0x1009, 0x0403, 1920, 1080, 320, 240, 0, 320, 180, 0, 30},
        // 4:3 picture in a 16:9 window: pillarboxed, width rounded up to even.
        {0x0403, 0x1009, 640, 480, 960, 540, 0, 720, 540, 120, 0},
        // Equal ratios fill the window.
        {0x1009, 0x1009, 1920, 1080, 960, 540, 0, 960, 540, 0, 0},
        // Turned by 90 degrees, a 16:9 picture stands in the 16:9 window.
        {0x1009, 0x1009, 1920, 1080, 960, 540, 0x1000, 304, 540, 328, 0},
        // A picture code of 0 takes the window's ratio.
        {0, 0x0403, 100, 100, 320, 240, 0, 320, 240, 0, 0},
        // Other codes come from the sizes: 1:1 picture in a 320 x 240 window.
        {0x0505, 0x0707, 200, 200, 320, 240, 0, 240, 240, 40, 0},
        // Window code 0 takes the picture's ratio.
        {0x0403, 0, 640, 480, 320, 200, 0, 320, 200, 0, 0},
        // Zero picture width: ratio 0, the picture shrinks to nothing but nothing divides by 0.
        {0x0707, 0x0403, 0, 0, 320, 240, 0, 320, 0, 0, 120},
        // Odd results rounded up.
        {0x0203, 0x0101, 301, 0, 301, 301, 0, 302, 0, 0, 150},
    };
    for (const C &c : cases) {
        plyr_aspect_fit r{c.pa, c.wa, c.pw, c.ph, c.ww, c.wh, 0, 0, 0, 0};
        EXPECT_EQ(plyr_fit_aspect(&r, c.rot), 0);
        EXPECT_EQ(r.out_w, c.ow) << std::hex << c.pa << " " << c.wa;
        EXPECT_EQ(r.out_h, c.oh) << std::hex << c.pa << " " << c.wa;
        EXPECT_EQ(r.x, c.x) << std::hex << c.pa << " " << c.wa;
        EXPECT_EQ(r.y, c.y) << std::hex << c.pa << " " << c.wa;
    }
}

TEST_F(PlyrApi, DecodeIdleWaitIsBoundedAndOnlyOnceInDecodeMode) {
    start_plyr([this] {
        // Idle already: no wait, decode mode entered, nesting reset.
        vdsp_set_decode_state(DEC_IDLE_STATE);
        G_plyr_api.nesting = 3;
        uint32_t t0 = now_ms();
        EXPECT_EQ(plyr_wait_dsp_idle_once(), 0);
        EXPECT_EQ(now_ms(), t0);
        EXPECT_EQ(G_plyr_api.decode_mode, 1u);
        EXPECT_EQ(G_plyr_api.nesting, 0);

        // In decode mode a busy decoder is not waited for.
        vdsp_set_decode_state(DEC_RUN_STATE);
        EXPECT_EQ(plyr_wait_dsp_idle_once(), 0);
        EXPECT_EQ(now_ms(), t0);

        // Out of it, the wait gives up after 5000 polls of 1 ms with its line.
        plyr_leave_decode_mode();
        EXPECT_EQ(G_plyr_api.decode_mode, 0u);
        EXPECT_EQ(plyr_wait_dsp_idle_once(), 0);
        EXPECT_GE(now_ms() - t0, 5000u);
        EXPECT_LT(now_ms() - t0, 5200u);
        EXPECT_TRUE(printed("PLYR_API: Cannot wait dsp idle!!"));

        // A decoder that goes idle 30 ms in ends the wait then.
        plyr_leave_decode_mode();
        spawn(5, [] {
            dly_tsk(30);
            vdsp_set_decode_state(DEC_IDLE_STATE);
        });
        t0 = now_ms();
        EXPECT_EQ(plyr_wait_dsp_idle_once(), 0);
        EXPECT_GE(now_ms() - t0, 30u);
        EXPECT_LT(now_ms() - t0, 40u);
    });
    run_ms(8000);
}

namespace {

// A display component that answers channel records as the test sets them, and records the
// video sources set.
d1_chan fake_chan[2];
std::vector<std::pair<UW, UW>> video_src_calls;
int fake_init() { return 0; }
int fake_cmd(UW cmd, UW p1, UW p2) {
    if (p1 > 1) return -1;
    switch (cmd) {
    case D1_CMD_CHAN_INFO: *reinterpret_cast<d1_chan *>(uintptr_t(p2)) = fake_chan[p1]; return 0;
    case D1_CMD_CHECK_VOUT_STATE: return fake_chan[p1].vout_state;
    case D1_CMD_VIDEO_SRC: video_src_calls.push_back({p1, p2}); return 0;
    default: return -1;
    }
}
const mw_component_ops fake_display = {.init = fake_init, .command = fake_cmd};

}  // namespace

TEST_F(PlyrApi, VoutFlipTurnAndSwappedInfoFollowTheChannelsRotation) {
    start_plyr([] {
        mw_registry_reset();
        video_src_calls.clear();   // static for the board task: empty at each run
        int idx = -1;
        ASSERT_EQ(mw_role_register(MW_ROLE_DISPLAY, &fake_display, &idx), 0);
        struct C { W rotation, mode_3d; int flip, turn; } cases[] = {
            {257, 0, 1, 1}, {1, 0, 0, 1}, {1, 3, 0, 2}, {257, 3, 1, 2}, {256, 3, 1, 0}, {512, 0, 2, 0},
            {768, 0, 3, 0}, {0, 0, 0, 0}, {2, 0, 0, 0}, {513, 0, 0, 0},
        };
        for (const C &c : cases) {
            fake_chan[1] = d1_chan{};
            fake_chan[1].rotation = c.rotation;
            fake_chan[1].mode_3d = c.mode_3d;
            int flip = -1, turn = -1;
            EXPECT_EQ(plyr_get_vout_flip(1, &flip, &turn), 0);
            EXPECT_EQ(flip, c.flip) << c.rotation << " " << c.mode_3d;
            EXPECT_EQ(turn, c.turn) << c.rotation << " " << c.mode_3d;
        }
        int flip = -1, turn = -1;
        EXPECT_EQ(plyr_get_vout_flip(5, &flip, &turn), -1);
        EXPECT_EQ(flip, 0);

        // A turned LCD on channel 0: sizes, offsets and the video scene window swapped, aspect
        // bit 2 toggled, pixel aspect inverted; only with swap, only on channel 0.
        d1_chan c{};
        c.rotation = 257;
        c.vout_w = 320, c.vout_h = 240, c.vout_offx = 4, c.vout_offy = 8;
        c.scene[D1_WIN_VIDEO] = d1_win{1, 2, 300, 200};
        c.dev.ar = 0x1009;
        c.pixel_ar = 2.0f;
        fake_chan[0] = fake_chan[1] = c;
        d1_chan got{};
        ASSERT_EQ(plyr_get_vout_info(0, &got, 1), 0);
        EXPECT_EQ(got.vout_w, 240);
        EXPECT_EQ(got.vout_h, 320);
        EXPECT_EQ(got.vout_offx, 8);
        EXPECT_EQ(got.vout_offy, 4);
        EXPECT_EQ(got.scene[D1_WIN_VIDEO].x, 2);
        EXPECT_EQ(got.scene[D1_WIN_VIDEO].w, 200);
        EXPECT_EQ(got.dev.ar, 0x100d);
        EXPECT_FLOAT_EQ(got.pixel_ar, 0.5f);
        ASSERT_EQ(plyr_get_vout_info(0, &got, 0), 0);
        EXPECT_EQ(got.vout_w, 320);
        ASSERT_EQ(plyr_get_vout_info(1, &got, 1), 0);
        EXPECT_EQ(got.vout_w, 320);

        // The video source is set only where the video layer runs.
        fake_chan[0].vout_state = 0;
        fake_chan[1].vout_state = 1;
        plyr_set_vout_video_src(0);
        plyr_set_vout_video_src(1);
        EXPECT_EQ(video_src_calls, (std::vector<std::pair<UW, UW>>{{1, 3}}));
    });
    run_ms(100);
}
