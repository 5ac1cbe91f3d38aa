// The AV recorder's still capture from the video pipeline against a scripted DSP: a still and a
// burst from preview through FFOCUS, FLOCK, CAPTURE and the picture states to FILE_FLUSH and back,
// with the host messages in order; the breaks at each stage, the selection of a burst, a raw
// picture whose raw-to-YUV check fails, the refusals of the capture set-up, the slow mode, and a
// mechanical shutter that never reports ready.
#include <string.h>

#include <algorithm>

#include <dsp/idsp_batch.h>

#include "recorder/av_still.h"
#include "recorder/av_still_flow.h"
#include "recorder/cap_prof.h"
#include "recorder/photo_pipe.h"
#include "recorder/raw_cap.h"
#include "recorder/rec_movie.h"
#include "recorder/rec_shutter.h"
#include "recorder/rec_still_setup.h"
#include "recorder/rec_vpipe.h"
#include "recorder/still_jpeg.h"
#include "rec_fixture.h"
#include "zq4/dsp_cmd_fields.h"

using namespace rectest;

namespace {

// The DSP's still events as the capture asks for them: the capture start exposes `exposures`
// pictures (capture start, raw ready, and the capture's end after the last); an advance to
// raw-to-YUV answers the YUV picture, one to YUV-to-JPEG the JPEG. Each event carries its picture
// number; the raw picture of a number listed in `bad_raw` has no size.
struct av_dsp {
    static av_dsp &get()
    {
        static av_dsp d;
        return d;
    }
    UW exposures = 1;
    std::vector<UW> bad_raw;
    UW raw_n = 0, yuv_n = 0, jpeg_n = 0;
    std::string kinds;   // s start, r raw-to-YUV, j YUV-to-JPEG, R discarded raw, Y discarded YUV
    bool silent = false; // the capture start answers nothing
    bool no_complete = false;   // the capture's end is never reported
    // Raw-to-raw passes: {input packed, vignette, FPN, source, destination} of each; the pass of
    // a picture number listed in `refuse_r2r` is refused, the others end with ISP_CMDS_DATA_READY.
    std::vector<std::vector<UW>> r2r;
    std::vector<UW> refuse_r2r;
    std::vector<UW> hdr_raws;   // the raw of each HDR frame advanced (answered by HDR_IMAGE_STEP)
    // YUV buffers named by the advances (y address; 0 none), in order: raw-to-YUV 'r', JPEG 'j'.
    std::vector<std::pair<char, UW>> bufs;
    // Motion estimations {target, shift x, shift y, hist x, hist y} and blends {src2, dst, alpha
    // byte}: each answered by ISP_CMDS_DATA_READY.
    std::vector<std::vector<UW>> mes, blends;
    bool hold_me = false;   // a motion estimation is not answered
    std::vector<UW> refuse_me;   // the motion estimations (counted from 0) refused ('M')
    static void send(UW id, UW n) { rec_stm_post(id, n, 1); }
    static int start()
    {
        av_dsp &d = get();
        d.kinds += 's';
        if (d.silent)
            return 0;
        for (UW i = 0; i < d.exposures; i++) {
            send(RAW_IMAGE_CAPTURE_START, i);
            send(RAW_IMAGE_DATA_READY, i);
        }
        if (!d.no_complete)
            send(RAW_IMAGE_CAPTURE_COMPLETE, d.exposures);
        return 0;
    }
    static int adv(const void *r)
    {
        av_dsp &d = get();
        namespace A = dsp_wire::still_capture_adv;
        const UB *q = static_cast<const UB *>(r);
        auto f = [&](const dsp_field &fl) { return dsp_field_get(q, fl, 4); };
        if (f(dsp_wire::field<A::fields, "discard_raw">))
            d.kinds += 'R';
        if (f(dsp_wire::field<A::fields, "discard_yuv">))
            d.kinds += 'Y';
        if (f(dsp_wire::field<A::fields, "adv_hdr_out">)) {
            d.kinds += 'h';
            d.hdr_raws.push_back(f(dsp_wire::field<A::fields, "raw_buf_addr">));
            send(HDR_IMAGE_STEP, UW(d.hdr_raws.size() - 1));
        }
        if (f(dsp_wire::field<A::fields, "the_last_hdr_iteration">))
            d.kinds += 'L';
        const UW buf = f(dsp_wire::field<A::fields, "y_buf_addr">);
        if (buf && f(dsp_wire::field<A::fields, "adv_raw2yuv">))
            d.bufs.push_back({'r', buf});
        if (buf && f(dsp_wire::field<A::fields, "adv_yuv2jpeg">))
            d.bufs.push_back({'j', buf});
        if (f(dsp_wire::field<A::fields, "adv_raw2yuv">)) {
            d.kinds += 'r';
            send(YUV_IMAGE_DATA_READY, d.yuv_n++);
        }
        if (f(dsp_wire::field<A::fields, "adv_yuv2jpeg">)) {
            d.kinds += 'j';
            send(JPEG_IMAGE_DATA_READY, d.jpeg_n++);
        }
        return 0;
    }
    static int raw_info(UW *addr, UW *pitch, UW *width, UW *rows)
    {
        av_dsp &d = get();
        const UW n = d.raw_n++;
        const bool bad = std::find(d.bad_raw.begin(), d.bad_raw.end(), n) != d.bad_raw.end();
        *addr = 0xc6000000u + n * 0x400000u, *pitch = 2560, *width = bad ? 0 : 1280, *rows = bad ? 0 : 960;
        return 0;
    }
    static int raw2raw(const void *r)
    {
        av_dsp &d = get();
        namespace P = dsp_wire::still_raw2raw;
        const UB *q = static_cast<const UB *>(r);
        auto f = [&](const dsp_field &fl) { return dsp_field_get(q, fl, 4); };
        const UW n = UW(d.r2r.size());
        d.r2r.push_back({f(dsp_wire::field<P::fields, "input_12bit_pack">), f(dsp_wire::field<P::fields, "explicit_vignette_enb">),
                         f(dsp_wire::field<P::fields, "explict_fpn_enb">), f(dsp_wire::field<P::fields, "src_addr">),
                         f(dsp_wire::field<P::fields, "dst_addr">)});
        if (std::find(d.refuse_r2r.begin(), d.refuse_r2r.end(), n) != d.refuse_r2r.end())
            return -1;
        d.kinds += 'p';
        send(ISP_CMDS_DATA_READY, 1);
        return 0;
    }
    static int mctf_me(const void *r)
    {
        av_dsp &d = get();
        namespace M = dsp_wire::still_mctf_me;
        const UB *q = static_cast<const UB *>(r);
        auto f = [&](const dsp_field &fl) { return dsp_field_get(q, fl, 4); };
        d.mes.push_back({f(dsp_wire::field<M::fields, "targ_base">), f(dsp_wire::field<M::fields, "mv_hist_shift_x">),
                         f(dsp_wire::field<M::fields, "mv_hist_shift_y">), f(dsp_wire::field<M::fields, "mv_hist_x_base">),
                         f(dsp_wire::field<M::fields, "mv_hist_y_base">)});
        if (std::find(d.refuse_me.begin(), d.refuse_me.end(), UW(d.mes.size() - 1)) != d.refuse_me.end()) {
            d.kinds += 'M';
            return -1;
        }
        d.kinds += 'm';
        if (!d.hold_me)
            send(ISP_CMDS_DATA_READY, 3);
        return 0;
    }
    static int blend(const void *r)
    {
        av_dsp &d = get();
        namespace B = dsp_wire::still_blend;
        const UB *q = static_cast<const UB *>(r);
        auto f = [&](const dsp_field &fl) { return dsp_field_get(q, fl, 4); };
        const UW alpha = f(dsp_wire::field<B::fields, "alpha_l_addr">);
        d.blends.push_back({f(dsp_wire::field<B::fields, "src2_l_addr">), f(dsp_wire::field<B::fields, "dst_l_addr">),
                            alpha ? *reinterpret_cast<const UB *>(uintptr_t(alpha)) : 0u});
        d.kinds += 'b';
        send(ISP_CMDS_DATA_READY, 2);
        return 0;
    }
    static int other(const void *) { return 0; }
    static int none() { return 0; }
    static int stat(UW *, UW *) { return 0; }
};

const photo_dsp_ops av_dsp_ops = {
    .capture_adv = av_dsp::adv,
    .raw2yuv = av_dsp::other,
    .resample_yuv = av_dsp::other,
    .blend = av_dsp::blend,
    .vwarp = av_dsp::other,
    .raw2raw = av_dsp::raw2raw,
    .subtract = av_dsp::other,
    .combine = av_dsp::other,
    .timer_mode = av_dsp::other,
    .release = av_dsp::none,
    .capture_start = av_dsp::start,
    .raw_info = av_dsp::raw_info,
    .encode_state = av_dsp::none,
    .aaa_stat = av_dsp::stat,
    .mctf_me = av_dsp::mctf_me,
};

// The motion search as the multi-frame sets call it: frame j's vector (10 j + pass, -j), the
// projection addresses it was handed, its set-ups and the steadiness it answers.
struct mf_img {
    static mf_img &get()
    {
        static mf_img m;
        return m;
    }
    std::vector<UW> projs;
    std::vector<std::pair<UW, UW>> setups;
    UW calls = 0;
    int steady = 0;
    static int search(UW proj, W *x, W *y, UW frame)
    {
        mf_img &m = get();
        m.projs.push_back(proj);
        *x = W(10 * frame + (m.calls++ & 1)), *y = -W(frame);
        return 0;
    }
    static int check() { return get().steady; }
    static int setup(UW bin_exp, UW frames) { return get().setups.push_back({bin_exp, frames}), 0; }
};
const photo_img_ops mf_img_ops = {.gmv_search = mf_img::search, .gmv_check = mf_img::check, .gmv_setup = mf_img::setup};
alignas(32) UB mf_area[3 * 640 * 480 * 3 / 2 + 4096 + 640 * 480];

// A mechanical shutter that reports a fixed state (3 ready).
struct shutter {
    static UH &state()
    {
        static UH s = MSH_STATE_READY;
        return s;
    }
    // Reads answered ready before the state above is reported (0: none).
    static UW &ready_reads()
    {
        static UW n = 0;
        return n;
    }
    static int status(raw_cap_msh_status *o)
    {
        o->position = 0;
        if (ready_reads()) {
            ready_reads()--;
            o->state = MSH_STATE_READY;
        } else {
            o->state = state();
        }
        return 0;
    }
    static int move(int) { return 0; }
    static int caps(UB *c) { return *c = 0, 0; }
};
const raw_cap_lens_ops shutter_ops = {.capabilities = shutter::caps, .mshutter_status = shutter::status, .mshutter_move = shutter::move};

class AvStill : public Rec {
protected:
    static UB state() { return inst().rec_stm_state; }
    static const av_still_seq &seq() { return *av_still_seq_of(0); }
    // The AV pipe in preview with the real still procedures, a still capture record of `count`
    // pictures of 640 x 480, a capture buffer and the scripted DSP.
    bool is_up = false;
    void ready(UW count, UW cap_flags = 0, UW options = 0, UB packed_raw = 0, UB set_frames = 0)
    {
        if (!is_up) {
            ASSERT_NO_FATAL_FAILURE(up());
            is_up = true;
        }
        recavfctl_set_procs(nullptr);
        testsupport::recorder_fakes_install();
        shutter::ready_reads() = 0;
        av_dsp::get() = av_dsp{};
        av_dsp::get().exposures = count;
        photofctl_dsp_ops_set(&av_dsp_ops);
        shutter::state() = MSH_STATE_READY;
        raw_cap_lens_register(&shutter_ops);
        ASSERT_EQ(idsp_batch_init(), 0);
        rec_still_cap_record r{};
        r.count = count;
        r.main_w = 640, r.main_h = 480, r.thm_w = 160, r.thm_h = 120, r.thm_act_w = 160, r.thm_act_h = 120;
        r.main_quality = 90, r.thm_quality = 80, r.scr_quality = 80;
        ASSERT_EQ(app().cmd_ptr(REC_CMD_STILL_CAPTURE, 1, &r), 0);
        inst().still_bs_size = 1u << 20;
        inst().rec_stm_state = STM_PREVIEW;
        av_still_flow_cfg c{};
        c.cap_flags = cap_flags;
        c.options = options;
        c.packed_raw = packed_raw;
        c.set_frames = set_frames;
        if (cap_flags & AV_CAP_MFHISO) {
            mf_img::get() = mf_img{};
            photofctl_img_ops_set(&mf_img_ops);
            c.mf_buf = UW(reinterpret_cast<uintptr_t>(mf_area));
            c.mf_buf_size = sizeof mf_area;
        }
        ASSERT_EQ(av_still_flow_set(0, &c), 0);
        msgs().clear();
        res().calls.clear();
    }
    void TearDown() override
    {
        photofctl_dsp_ops_set(nullptr);
        photofctl_img_ops_set(nullptr);
        raw_cap_lens_register(nullptr);
        Rec::TearDown();
    }
    // S1, its lock and S2, each run to its end.
    static void shoot(RELTIM settle_ms = 200)
    {
        request(STM_FFOCUS);
        request(STM_FLOCK);
        ASSERT_EQ(rec_stm_post(SMSG_CONFIG, STM_CAPTURE, 1), 0);
        settle(settle_ms);
    }
    // The host messages of a still among those posted: states, picture messages.
    static std::vector<std::pair<UW, UW>> still_msgs()
    {
        std::vector<std::pair<UW, UW>> v;
        for (const mw_call &m : msgs().seen)
            if (m.cmd <= HMSG_NEW_MW_STATE_BASE + 0x2b && m.cmd >= HMSG_NEW_MW_STATE_BASE)
                v.push_back({m.cmd - HMSG_NEW_MW_STATE_BASE, m.p1});
        return v;
    }
    static std::vector<std::pair<UW, UW>> states_and(std::initializer_list<std::pair<UW, UW>> l) { return l; }
    static size_t resource_calls(UW cmd)
    {
        size_t n = 0;
        for (const mw_call &c : res().calls)
            n += c.cmd == cmd && c.p1 == RES_STILL;
        return n;
    }
};

constexpr UW S = 0;   // state messages carry no picture number

TEST_F(AvStill, AStillFromPreviewRunsEveryStateAndReturnsToPreview)
{
    start([&] {
        ready(1);
        shoot();
        EXPECT_EQ(state(), STM_PREVIEW);
        const std::vector<std::pair<UW, UW>> want = {
            {STM_FFOCUS, S}, {STM_FLOCK, S}, {STM_CAPTURE, S}, {0x13, 0}, {STM_CONCURRENT_PROC, S}, {0x14, 0},
            {STM_RAW_PROC, S}, {0x15, 0}, {STM_YUV_PROC, S}, {0x24, 0}, {STM_FILE_FLUSH, S}, {0x16, 0}, {STM_PREVIEW, S},
        };
        EXPECT_EQ(still_msgs(), want);
        EXPECT_EQ(av_dsp::get().kinds, "srj");
        EXPECT_EQ(seq().jpegs, 1u);
        EXPECT_EQ(seq().active, 0);
        EXPECT_EQ(seq().still_obj, 0) << "the still IAV object is given back";
        EXPECT_EQ(resource_calls(RES_CMD_ACQUIRE), 1u);
        EXPECT_EQ(resource_calls(RES_CMD_RELEASE), 1u);
        EXPECT_TRUE(printed("[STM] : ALL pic reached STM_FILE_FLUSH"));
        EXPECT_TRUE(printed("[STM] : STM_FILE_FLUSH => STM_PREVIEW"));
        // The display's video layer is switched off for the quick view and on again.
        auto &disp = testsupport::display_fake::get();
        EXPECT_GE(disp.count(DISP_CMD_VIDEO_LAYER_OFF), 1u);
        ASSERT_GE(disp.count(DISP_CMD_VIDEO_LAYER_ON), 1u);
        size_t last_off = 0, last_on = 0;
        for (size_t i = 0; i < disp.calls.size(); i++) {
            if (disp.calls[i].cmd == DISP_CMD_VIDEO_LAYER_OFF) last_off = i;
            if (disp.calls[i].cmd == DISP_CMD_VIDEO_LAYER_ON) last_on = i;
        }
        EXPECT_GT(last_on, last_off);
    });
    run_ms(5000);
}

// An IDSP reset on the way back gives the video path its capture window again as the warp core
// reads it: a record of the input's size, the height to 32 lines (a plain source number before).
TEST_F(AvStill, AnIdspResetOnTheWayBackSetsTheInputsWindowAsARecord)
{
    start([&] {
        ready(1);
        av_still_flow_cfg c{};
        c.idsp_reset = 1;
        c.vin_src = 0;
        ASSERT_EQ(av_still_flow_set(0, &c), 0);
        auto &sens = testsupport::sensor_img_fake::get();
        rec_vin_info info{};
        info.width = 1280;
        info.height = 720;
        sens.answer(testsupport::SIMG_VIN_INFO, 0, &info, sizeof info);
        std::vector<main_window> &windows = watch_main_windows();
        shoot();
        EXPECT_EQ(state(), STM_PREVIEW);
        EXPECT_TRUE(printed("Reset IDSP...@@"));
        const std::vector<main_window> want = {{true, REC_WARP_PATH_VIDEO, 1280, 736}};
        EXPECT_EQ(windows, want);
        // Without the input's information the window is left as it is, with a line.
        ready(1);
        ASSERT_EQ(av_still_flow_set(0, &c), 0);
        sens.answer(testsupport::SIMG_VIN_INFO, -1);
        std::vector<main_window> &none = watch_main_windows();
        shoot();
        EXPECT_EQ(state(), STM_PREVIEW);
        EXPECT_TRUE(none.empty());
        EXPECT_TRUE(printed("Reset IDSP: no VIN information of source 0, the capture window is kept"));
    });
    run_ms(8000);
}

TEST_F(AvStill, ABurstKeepsThePictureNumbersAndALockedSequenceReturnsToFlock)
{
    start([&] {
        ready(3, 0, AV_CAP_KEEP_LOCK);
        shoot();
        EXPECT_EQ(state(), STM_FLOCK);
        std::vector<UW> raws, jpegs;
        for (const mw_call &m : msgs().seen) {
            if (m.cmd == HMSG_RAW_READY) raws.push_back(m.p1);
            if (m.cmd == HMSG_JPEG_READY) jpegs.push_back(m.p1);
        }
        EXPECT_EQ(raws, (std::vector<UW>{0, 1, 2}));
        EXPECT_EQ(jpegs, (std::vector<UW>{0, 1, 2}));
        EXPECT_EQ(seq().jpegs, 3u);
        EXPECT_EQ(msgs().count(HMSG_NEW_MW_STATE_BASE + STM_FILE_FLUSH), 1u);
        EXPECT_TRUE(printed("[STM] : STM_FILE_FLUSH => STM_FLOCK"));
        EXPECT_EQ(resource_calls(RES_CMD_RELEASE), 1u);
        // Locked, the next S2 starts from FLOCK again.
        msgs().clear();
        ASSERT_EQ(rec_stm_post(SMSG_CONFIG, STM_CAPTURE, 1), 0);
        settle(200);
        EXPECT_EQ(state(), STM_FLOCK);
        EXPECT_EQ(seq().jpegs, 3u);
    });
    run_ms(5000);
}

// HDR sets: every frame of a set but its last merged by the DSP (an HDR frame advance with its
// raw, answered by HDR_IMAGE_STEP), the last iteration sent on to raw-to-YUV and its picture to
// YUV-to-JPEG: one JPEG per set, the merged frames without files of their own, and the sequence
// ends in preview. A set cut short by the sequence's end ends at its last raw. (The multi-frame
// sets are still refused at the set-up, and HDR sets with a selection, the slow mode or packed
// raw are refused with the state unchanged: the test after.)
TEST_F(AvStill, HdrSetsMergeTheirFramesIntoOnePictureEach)
{
    start([&] {
        struct row {
            UW count;
            UB set_frames;
            const char *kinds;
            UW jpegs, merged;
            std::vector<const char *> said;
        } rows[] = {
            {3, 0, "shhLrj", 1, 2,
             {"[STM] : Pic 0 STM_CONCURRENT_PROC => STM_RAW2HDR 0", "[FCL] : Pic 2 advances raw->yuv hdr",
              "[FCL] : Pic 0 normal exposed yuv->jpeg hdr"}},
            {4, 2, "shLrhLrjj", 2, 2, {"[STM] : Pic 0 STM_CONCURRENT_PROC => STM_RAW2HDR 0"}},
            {3, 2, "shLrLrjj", 2, 1, {"[FCL] : Pic 1 normal exposed yuv->jpeg hdr"}},
            {1, 0, "sLrj", 1, 0, {"[STM] : Pic 0 STM_CONCURRENT_PROC => STM_RAW2YUV HDR 0"}},
        };
        for (const row &r : rows) {
            const std::string at = "row " + std::string(r.kinds);
            ready(r.count, AV_CAP_HDR, 0, 0, r.set_frames);
            shoot();
            EXPECT_EQ(state(), STM_PREVIEW) << at;
            EXPECT_EQ(av_dsp::get().kinds, r.kinds) << at;
            EXPECT_EQ(seq().jpegs, r.jpegs) << at;
            EXPECT_EQ(seq().merged, r.merged) << at;
            EXPECT_EQ(seq().dropped, 0u) << at;
            EXPECT_EQ(seq().hdr_steps, r.merged) << at << " each merged frame reported";
            EXPECT_EQ(msgs().count(HMSG_JPEG_READY), r.jpegs) << at;
            EXPECT_EQ(msgs().count(HMSG_RAW_READY), r.count) << at;
            EXPECT_EQ(msgs().count(HMSG_NEW_MW_STATE_BASE + STM_FILE_FLUSH), 1u) << at;
            EXPECT_EQ(resource_calls(RES_CMD_RELEASE), 1u) << at;
            for (const char *line : r.said)
                EXPECT_TRUE(printed(line, 200)) << at << ": " << line;
            // Each merged frame names its own raw.
            for (size_t k = 0; k < av_dsp::get().hdr_raws.size(); k++)
                EXPECT_NE(av_dsp::get().hdr_raws[k], 0u) << at;
        }
    });
    run_ms(20000);
}

// Multi-frame high-ISO sets: each frame to raw-to-YUV into its picture of the application's
// buffer, searched coarse then fine against the set's first, the decision, picture 0 blended with
// the others at 1 / (k + 1) when they are steady, and one JPEG of picture 0 per set.
TEST_F(AvStill, MultiFrameSetsSearchBlendAndEndAsOneJpegEach)
{
    start([&] {
        const UW pic = 640 * 480 * 3 / 2, base = UW(reinterpret_cast<uintptr_t>(mf_area));
        struct row {
            const char *what;
            UW count;
            UB set_frames;
            int steady;
            const char *kinds;
            UW jpegs, merged;
            std::vector<UW> alphas;
            std::vector<const char *> said;
        } rows[] = {
            {"one steady set of three", 3, 0, 0, "srrrmmmmmmbbj", 1, 2, {128, 85},
             {"LowRes GMV[1] (halfpel) = (10, -1)", "FullRes GMV[2] (halfpel) = (21, -2)", "all me done!!!!!!!!!!!!!!!!!!!!!!!",
              "[MFHISO]ae 0, thrd 0, mode 0", "[FCL] : Pic 0 advances yuv->jpeg (multi-frame set of 3)"}},
            {"sets of two: the next set waits for the buffer", 4, 2, 0, "srrmmmmbjrrmmmmbj", 2, 2, {128, 128}, {"[FCL] : Pic 2 advances yuv->jpeg (multi-frame set of 2)"}},
            {"a short last set", 3, 2, 0, "srrmmmmbjrmmj", 2, 1, {128}, {"[FCL] : Pic 2 advances yuv->jpeg (multi-frame set of 1)"}},
            {"unsteady frames: not blended", 3, 0, -1, "srrrmmmmmmj", 1, 2, {},
             {"[MFHISO]eis_dicision = -1", "[MFHISO] set of 3 frames not blended (decision 3)"}},
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.what);
            ready(r.count, AV_CAP_MFHISO, 0, 0, r.set_frames);
            mf_img::get().steady = r.steady;
            shoot();
            const av_dsp &d = av_dsp::get();
            EXPECT_EQ(state(), STM_PREVIEW);
            EXPECT_EQ(d.kinds, r.kinds);
            EXPECT_EQ(seq().jpegs, r.jpegs);
            EXPECT_EQ(seq().mf_sets, r.jpegs);
            EXPECT_EQ(seq().merged, r.merged);
            EXPECT_EQ(seq().dropped, 0u);
            EXPECT_EQ(msgs().count(HMSG_JPEG_READY), r.jpegs);
            EXPECT_EQ(resource_calls(RES_CMD_RELEASE), 1u);
            const UW frames = r.set_frames ? r.set_frames : r.count;
            ASSERT_EQ(mf_img::get().setups.size(), 1u);
            EXPECT_EQ(mf_img::get().setups[0], std::make_pair(AV_MF_BIN_EXP, frames));
            // Frame j of its set into picture j; each JPEG from picture 0.
            std::vector<std::pair<char, UW>> want;
            for (UW n = 0, j = 0; n < r.count; n++, j = (j + 1) % frames)
                want.push_back({'r', base + j * pic});
            for (UW k = 0; k < r.jpegs; k++)
                want.push_back({'j', base});
            std::vector<std::pair<char, UW>> got = d.bufs;
            std::stable_sort(got.begin(), got.end(), [](auto &a, auto &b) { return a.first > b.first; });
            EXPECT_EQ(got, want);
            // Each search: coarse bins four times the fine ones (640 wide over 512 entries: 2 then
            // 8 pixels; 480 high: 1 then 4 rows), the row sums after the column sums.
            const UW proj = base + frames * pic;
            ASSERT_EQ(d.mes.size() % 2, 0u);
            for (size_t i = 0; i < d.mes.size(); i++) {
                const bool coarse = i % 2 == 0;
                EXPECT_EQ(d.mes[i][1], coarse ? 3u : 1u) << i;
                EXPECT_EQ(d.mes[i][2], coarse ? 2u : 0u) << i;
                EXPECT_EQ(d.mes[i][3], proj) << i;
                EXPECT_EQ(d.mes[i][4], proj + 2048) << i;
            }
            EXPECT_EQ(mf_img::get().projs, std::vector<UW>(d.mes.size(), proj));
            std::vector<UW> alphas;
            for (const auto &b : d.blends) {
                EXPECT_EQ(b[1], base) << "picture 0 takes the blend";
                alphas.push_back(b[2]);
            }
            EXPECT_EQ(alphas, r.alphas);
            for (const char *line : r.said)
                EXPECT_TRUE(printed(line, 400)) << line;
        }
    });
    run_ms(30000);
}

// A refused estimation, a break during a set's search, a set without its buffer.
TEST_F(AvStill, MultiFrameSetsWithARefusedPassABreakOrNoBuffer)
{
    start([&] {
        // A refused estimation: its frame counts as searched without a vector, the next follows.
        ready(3, AV_CAP_MFHISO);
        av_dsp::get().refuse_me = {0};
        shoot();
        EXPECT_EQ(state(), STM_PREVIEW);
        EXPECT_EQ(av_dsp::get().kinds, "srrrMmmmmbbj");
        EXPECT_EQ(seq().jpegs, 1u);
        EXPECT_TRUE(printed("[MFHISO] motion estimation of frame 0 refused", 400));

        // A break while the first set is searched: its frames and the raws waiting for the buffer
        // are dropped, nothing is blended or written.
        ready(4, AV_CAP_MFHISO, 0, 0, 2);
        av_dsp::get().hold_me = true;
        shoot();
        ASSERT_EQ(state(), STM_YUV_PROC);
        EXPECT_EQ(seq().queued, 2u) << "the second set's raws wait for the buffer";
        inst().break_req[1] = 1;
        request(STM_PREVIEW, 0, 1);
        ASSERT_EQ(rec_stm_post(ISP_CMDS_DATA_READY, 3, 1), 0);   // the coarse search's end
        settle(200);
        inst().break_req[1] = 0;
        EXPECT_EQ(state(), STM_PREVIEW);
        EXPECT_TRUE(printed("[BRK] : STM_YUV_PROC => STM_PREVIEW"));
        EXPECT_EQ(av_dsp::get().kinds, "srrmRR") << "the waiting raws discarded; no fine search, blend or JPEG";
        EXPECT_EQ(seq().dropped, 4u);
        EXPECT_EQ(seq().jpegs, 0u);
        EXPECT_EQ(resource_calls(RES_CMD_RELEASE), 1u);

        // No buffer, or one too small for the set: refused before anything starts.
        for (UW size : {0u, UW(sizeof mf_area - 1)}) {
            ready(3, AV_CAP_MFHISO);
            av_still_flow_cfg c{};
            c.cap_flags = AV_CAP_MFHISO;
            c.mf_buf = size ? UW(reinterpret_cast<uintptr_t>(mf_area)) : 0;
            c.mf_buf_size = size;
            ASSERT_EQ(av_still_flow_set(0, &c), 0);
            request(STM_FFOCUS);
            request(STM_FLOCK);
            request(STM_CAPTURE, 0, 1);
            settle(50);
            EXPECT_EQ(state(), STM_FLOCK) << size;
            char line[160];
            snprintf(line, sizeof line, "[AV_FCL] multi-frame set of 3 frames needs %u bytes at a 32-byte boundary, 0x%X sz %u given",
                     unsigned(sizeof mf_area), unsigned(c.mf_buf), unsigned(size));
            EXPECT_TRUE(printed(line, 50)) << line;
            EXPECT_EQ(resource_calls(RES_CMD_ACQUIRE), 0u) << size;
        }
        EXPECT_EQ(av_still_mf_buf_size(3, 640, 480), UW(sizeof mf_area));
    });
    run_ms(30000);
}

TEST_F(AvStill, HdrSetsWithASelectionAndMultiFrameSetsAreRefused)
{
    start([&] {
        struct refusal {
            UW flags;
            UB packed;
            const char *line;
        } refusals[] = {
            {AV_CAP_MFHISO | AV_CAP_HDR, 0, "[AV_FCL] multi-frame sets take no HDR, selection, slow mode or packed raw"},
            {AV_CAP_MFHISO | AV_CAP_SELECTION, 0, "[AV_FCL] multi-frame sets take no HDR, selection, slow mode or packed raw"},
            {AV_CAP_MFHISO, AV_RAW_PACKED12, "[AV_FCL] multi-frame sets take no HDR, selection, slow mode or packed raw"},
            {AV_CAP_HDR | AV_CAP_SELECTION, 0, "[AV_FCL] HDR sets take no selection, slow mode or packed raw"},
            {AV_CAP_HDR | AV_CAP_SLOW, 0, "[AV_FCL] HDR sets take no selection, slow mode or packed raw"},
            {AV_CAP_HDR, AV_RAW_PACKED12, "[AV_FCL] HDR sets take no selection, slow mode or packed raw"},
        };
        for (const refusal &r : refusals) {
            ready(2, r.flags, 0, r.packed);
            request(STM_FFOCUS);
            request(STM_FLOCK);
            request(STM_CAPTURE, 0, 1);
            settle(50);
            EXPECT_EQ(state(), STM_FLOCK) << r.line;
            EXPECT_TRUE(printed(r.line)) << r.line;
            EXPECT_EQ(av_dsp::get().kinds, "") << r.line;
            EXPECT_EQ(resource_calls(RES_CMD_ACQUIRE), 0u) << r.line;
        }
    });
    run_ms(5000);
}

// A raw picture whose raw-to-YUV check fails is dropped alone; a selection keeps the pictures it
// names and discards the others.
TEST_F(AvStill, CheckFailuresAndSelectionDropOnlyTheirPictures)
{
    start([&] {
        ready(3);
        av_dsp::get().bad_raw = {1};
        shoot();
        EXPECT_EQ(state(), STM_PREVIEW);
        EXPECT_EQ(seq().jpegs, 2u);
        EXPECT_EQ(seq().dropped, 1u);
        EXPECT_EQ(av_dsp::get().kinds, "srRrjj") << "raw 1 discarded, the others on to their JPEGs";
        EXPECT_TRUE(printed("[FCL] RAW2YUV check NG 0 0"));

        ready(4, AV_CAP_SELECTION);
        shoot();
        EXPECT_EQ(state(), STM_CONCURRENT_PROC) << "the raws wait for the selection";
        EXPECT_EQ(seq().queued, 4u);
        EXPECT_TRUE(printed("Recorder: End of capture due to selection begin"));
        ASSERT_EQ(rec_stm_post(RECORDER_NOTIFY_SNAPSHOT_SELECTION, 0x5, 1), 0);   // pictures 0 and 2
        settle(200);
        EXPECT_EQ(state(), STM_PREVIEW);
        EXPECT_EQ(seq().jpegs, 2u);
        EXPECT_EQ(seq().dropped, 2u);
        EXPECT_EQ(av_dsp::get().kinds, "srRrRjj");
        EXPECT_TRUE(printed("[FCL] : Pic 1 is discarded  ~~"));
        EXPECT_TRUE(printed("[FCL] : Pic 2 advances raw->yuv ~~"));
    });
    run_ms(8000);
}

// The lines `text` printed since the last still's S1.
UW since_s1(const std::string &text)
{
    UW n = 0;
    const std::vector<std::string> l = logtext::last(400);
    for (size_t i = l.size(); i-- > 0;) {
        if (l[i].rfind("[AV_FCL] : Rcv SMSG_CONFIG new_state: STM_FFOCUS", 0) == 0)
            break;
        n += l[i] == text;
    }
    return n;
}

// A sensor giving 12-bit packed raw: each raw takes its raw-to-raw pass (packed in and out, in
// place, vignette and FPN correction as asked, each announced) before raw-to-YUV, one pass at a
// time; a pass the DSP refuses drops only its picture; a break while packed raws wait drops them.
TEST_F(AvStill, PackedRawTakesItsRawToRawPassBeforeRawToYuv)
{
    start([&] {
        struct row {
            UW count;
            UB packed;
            std::vector<UW> refuse;
            UW jpegs, dropped;
            const char *kinds;
            bool vig, fpn;
        } rows[] = {
            {1, AV_RAW_PACKED12 | AV_RAW_VIG | AV_RAW_FPN, {}, 1, 0, "sprj", true, true},
            {3, AV_RAW_PACKED12 | AV_RAW_VIG, {}, 3, 0, "sprpjrpjrj", true, false},
            {3, AV_RAW_PACKED12 | AV_RAW_FPN, {1}, 2, 1, "sprRpjrj", false, true},
            {1, AV_RAW_VIG, {}, 1, 0, "srj", false, false},   // not packed: no pass
        };
        for (const row &r : rows) {
            const std::string at = "row " + std::string(r.kinds);
            ready(r.count, 0, 0, r.packed);
            av_dsp::get().refuse_r2r = r.refuse;
            shoot();
            EXPECT_EQ(state(), STM_PREVIEW) << at;
            EXPECT_EQ(av_dsp::get().kinds, r.kinds) << at;
            EXPECT_EQ(seq().jpegs, r.jpegs) << at;
            EXPECT_EQ(seq().dropped, r.dropped) << at;
            const auto &passes = av_dsp::get().r2r;
            EXPECT_EQ(passes.size(), (r.packed & AV_RAW_PACKED12) ? size_t(r.count) : 0u) << at;
            for (size_t k = 0; k < passes.size(); k++) {
                EXPECT_EQ(passes[k][0], 1u) << at;
                EXPECT_EQ(passes[k][1], r.vig ? 1u : 0u) << at;
                EXPECT_EQ(passes[k][2], r.fpn ? 1u : 0u) << at;
                EXPECT_EQ(passes[k][3], 0xc6000000u + UW(k) * 0x400000u) << at << " the raw of picture " << k;
                EXPECT_EQ(passes[k][4], passes[k][3]) << at << " corrected in place";
            }
            EXPECT_EQ(since_s1("[12PACKED_RAW]VIG enable"), r.vig ? r.count : 0u) << at;
            EXPECT_EQ(since_s1("[12PACKED_RAW]FPN enable"), r.fpn ? r.count : 0u) << at;
            EXPECT_EQ(resource_calls(RES_CMD_RELEASE), 1u) << at;
        }
        // Packed raws of a slow-mode burst wait for their advance after their pass; a break then
        // drops them.
        ready(2, AV_CAP_SLOW, 0, AV_RAW_PACKED12);
        shoot();
        EXPECT_EQ(av_dsp::get().kinds, "spp");
        EXPECT_EQ(seq().queued, 2u);
        EXPECT_EQ(state(), STM_CONCURRENT_PROC);
        inst().break_req[1] = 1;
        request(STM_PREVIEW, 0, 1);
        inst().break_req[1] = 0;
        EXPECT_EQ(state(), STM_PREVIEW);
        EXPECT_EQ(seq().dropped, 2u);
        EXPECT_EQ(seq().jpegs, 0u);
    });
    run_ms(20000);
}

// The slow mode moves one waiting raw on per advance.
TEST_F(AvStill, TheSlowModeAdvancesOnePictureAtATime)
{
    start([&] {
        ready(2, AV_CAP_SLOW);
        shoot();
        EXPECT_EQ(seq().queued, 2u);
        EXPECT_EQ(av_dsp::get().kinds, "s");
        ASSERT_EQ(rec_stm_post(RECORDER_NOTIFY_SLOW_MODE_ADVANCE, 0, 1), 0);
        settle(100);
        EXPECT_EQ(av_dsp::get().kinds, "srj");
        EXPECT_EQ(state(), STM_YUV_PROC);
        ASSERT_EQ(rec_stm_post(RECORDER_NOTIFY_SLOW_MODE_ADVANCE, 0, 1), 0);
        settle(100);
        EXPECT_EQ(av_dsp::get().kinds, "srjrj");
        EXPECT_EQ(state(), STM_PREVIEW);
    });
    run_ms(5000);
}

// A break at each picture stage: the pictures past the stage finish, the later ones are dropped,
// the stage's line is printed and the camera is back in preview; a break from CAPTURE returns at
// once.
TEST_F(AvStill, BreaksFinishThePicturesUpToTheirStage)
{
    start([&] {
        struct row {
            UB stage_state;
            const char *line;
            UW jpegs, dropped;
            const char *kinds;
        } rows[] = {
            // Two pictures in the slow mode: the break comes while the first is in the given state.
            {STM_RAW_PROC, "[BRK] : STM_RAW_PROC => STM_PREVIEW", 0, 2, "srRY"},
            {STM_YUV_PROC, "[BRK] : STM_YUV_PROC => STM_PREVIEW", 1, 1, "srjR"},
        };
        for (const row &r : rows) {
            ready(2, AV_CAP_SLOW);
            shoot();
            inst().break_req[1] = 1;
            // Hold the first picture's YUV back by asking for the break before it is served.
            if (r.stage_state == STM_RAW_PROC) {
                // The advance and the break are queued together: the break is taken between the
                // raw-to-YUV advance and the YUV picture.
                ASSERT_EQ(rec_stm_post(RECORDER_NOTIFY_SLOW_MODE_ADVANCE, 0, 1), 0);
                ASSERT_EQ(rec_stm_post(SMSG_CONFIG, STM_PREVIEW, 1), 0);
            } else {
                ASSERT_EQ(rec_stm_post(RECORDER_NOTIFY_SLOW_MODE_ADVANCE, 0, 1), 0);
                settle(50);
                ASSERT_EQ(state(), STM_YUV_PROC);
                ASSERT_EQ(rec_stm_post(SMSG_CONFIG, STM_PREVIEW, 1), 0);
            }
            settle(200);
            inst().break_req[1] = 0;
            EXPECT_EQ(state(), STM_PREVIEW) << r.line;
            EXPECT_TRUE(printed(r.line)) << r.line;
            EXPECT_EQ(seq().jpegs, r.jpegs) << r.line;
            EXPECT_EQ(seq().dropped, r.dropped) << r.line;
            EXPECT_EQ(av_dsp::get().kinds, r.kinds) << r.line;
            EXPECT_EQ(resource_calls(RES_CMD_RELEASE), 1u) << r.line;
        }
        // At CONCURRENT_PROC, with nothing advanced yet: every waiting picture is dropped.
        ready(2, AV_CAP_SLOW);
        shoot();
        ASSERT_EQ(state(), STM_CONCURRENT_PROC);
        inst().break_req[1] = 1;
        request(STM_PREVIEW, 0, 1);
        inst().break_req[1] = 0;
        EXPECT_EQ(state(), STM_PREVIEW);
        EXPECT_TRUE(printed("[BRK] : STM_CONCURRENT_PROC => STM_PREVIEW"));
        EXPECT_EQ(seq().dropped, 2u);
        EXPECT_EQ(seq().jpegs, 0u);
        // From CAPTURE (the DSP has not started the exposure yet).
        ready(1);
        av_dsp::get().silent = true;
        shoot();
        ASSERT_EQ(state(), STM_CAPTURE);
        request(STM_PREVIEW);
        EXPECT_EQ(state(), STM_PREVIEW);
        EXPECT_TRUE(printed("[BRK] : capture_transit_to force_to_preview"));
        EXPECT_EQ(resource_calls(RES_CMD_RELEASE), 1u);
        EXPECT_EQ(seq().still_obj, 0);
    });
    run_ms(20000);
}

// A JPEG session that ends while the sensor capture never reported its end stalls at FILE_FLUSH:
// the sequence is ended, the still resource released, the camera back in preview.
TEST_F(AvStill, ASessionEndWithoutTheCapturesEndStalls)
{
    start([&] {
        ready(1);
        av_dsp::get().no_complete = true;
        shoot();
        ASSERT_EQ(state(), STM_YUV_PROC);
        EXPECT_EQ(seq().jpegs, 1u);
        ASSERT_EQ(rec_stm_post(RJPEG_SESSION_COMPLETE, 0, 1), 0);
        settle(100);
        EXPECT_EQ(state(), STM_PREVIEW);
        EXPECT_TRUE(printed("[STM] STALL at STM_FILE_FLUSH"));
        EXPECT_EQ(resource_calls(RES_CMD_RELEASE), 1u);
        EXPECT_EQ(seq().active, 0);
    });
    run_ms(3000);
}

// A capture with pre-flash runs the pre-flash once, after the pre-flash state is reported and
// before the DSP's capture, with the still debug dump flag; without one none runs.
TEST_F(AvStill, APreflashCaptureRunsThePreflashBeforeTheExposure)
{
    struct seen {
        int calls = 0;
        UW dump = 99;
        bool before_capture = false;
    };
    static seen pf;
    start([&] {
        for (const UH mode : {UH(0), UH(5)}) {
            ready(1);
            pf = seen{};
            av_still_flow_cfg c{};
            c.preflash_mode = mode;
            c.preflash = [](UW dump) {
                pf.calls++;
                pf.dump = dump;
                pf.before_capture = av_dsp::get().kinds.empty();
            };
            ASSERT_EQ(av_still_flow_set(0, &c), 0);
            shoot(8000);
            EXPECT_EQ(state(), STM_PREVIEW) << mode;
            EXPECT_EQ(pf.calls, mode ? 1 : 0) << mode;
            EXPECT_EQ(seq().jpegs, 1u) << mode;
            // The pre-flash state is reported before the capture's.
            const auto v = still_msgs();
            const auto at = [&](UW st) { return std::find(v.begin(), v.end(), std::pair<UW, UW>{st, S}) - v.begin(); };
            if (mode)
                EXPECT_LT(at(STM_PREFLASH), at(STM_CAPTURE));
            else
                EXPECT_EQ(at(STM_PREFLASH), std::ptrdiff_t(v.size()));
        }
        EXPECT_TRUE(pf.before_capture);
        EXPECT_EQ(pf.dump, UW(rec_sh_preflash_debug()));
    });
    run_ms(300000);
}

// Each refusal of the capture set-up leaves FLOCK with its message and holds nothing.
TEST_F(AvStill, RefusalsLeaveTheStateWithTheirMessage)
{
    start([&] {
        struct row {
            const char *line;
            std::function<void()> spoil;
            UW posted;
        } rows[] = {
            {"create1 buffer size is 0, app flow has something wrong", [] { inst().still_bs_size = 0; }, 0},
            {"Invalid vin src(2)", [] {
                 av_still_flow_cfg c{};
                 c.vin_src = 2;
                 av_still_flow_set(0, &c);
             }, 0},
            {"[AV]: snapshot is invalid, please check encode size info", [] {
                 rec_still_cap_record r{};
                 r.count = 1, r.main_quality = 90, r.thm_quality = 80, r.scr_quality = 80;
                 app().cmd_ptr(REC_CMD_STILL_CAPTURE, 1, &r);
             }, HMSG_SNAPSHOT_INVALID},
            {"REC_state: Can't get resource to do still capture", [] { res().answer(RES_CMD_ACQUIRE, -1); }, 0},
        };
        for (const row &r : rows) {
            ready(1);
            request(STM_FFOCUS);
            request(STM_FLOCK);
            r.spoil();
            msgs().clear();
            request(STM_CAPTURE, 0, 1);
            settle(50);
            EXPECT_EQ(state(), STM_FLOCK) << r.line;
            EXPECT_TRUE(printed(r.line)) << r.line;
            EXPECT_EQ(av_dsp::get().kinds, "") << r.line;
            if (r.posted) {
                EXPECT_EQ(msgs().count(r.posted), 1u) << r.line;
            }
            EXPECT_EQ(msgs().count(HMSG_NEW_MW_STATE_BASE + STM_FLOCK), 1u) << r.line;
            EXPECT_EQ(resource_calls(RES_CMD_RELEASE), 0u) << r.line;
            res().answer(RES_CMD_ACQUIRE, 0);
        }
    });
    run_ms(5000);
}

// A mechanical shutter that never reports ready: the 1 ms polls go on for a bounded time, then
// the capture is given up and the camera is back in preview with the still resource released.
TEST_F(AvStill, AMechanicalShutterThatNeverBecomesReadyEndsTheCapture)
{
    start([&] {
        ready(1, AV_CAP_MSHUTTER);
        request(STM_FFOCUS);
        request(STM_FLOCK);
        shutter::state() = MSH_STATE_IDLE;
        const UW t0 = rec_now_ms();
        ASSERT_EQ(rec_stm_post(SMSG_CONFIG, STM_CAPTURE, 1), 0);
        settle(AV_MSH_WAIT_POLLS * 2 + 500);
        EXPECT_EQ(state(), STM_FLOCK) << "refused before the capture set-up";
        EXPECT_TRUE(printed("M_sh(0) not ready wait 1ms more!!", 4));
        EXPECT_TRUE(printed("[AV_FCL] M_sh(0) not ready after 2000 ms before the capture, capture abandoned"));
        EXPECT_EQ(av_dsp::get().kinds, "");
        EXPECT_LT(rec_now_ms() - t0, AV_MSH_WAIT_POLLS * 2 + 1000);
        // Ready for the exposure, then stuck when it should close after it.
        ready(1, AV_CAP_MSHUTTER);
        request(STM_FFOCUS);
        request(STM_FLOCK);
        shutter::state() = MSH_STATE_IDLE;
        shutter::ready_reads() = 1;
        ASSERT_EQ(rec_stm_post(SMSG_CONFIG, STM_CAPTURE, 1), 0);
        settle(AV_MSH_WAIT_POLLS * 2 + 500);
        EXPECT_EQ(av_dsp::get().kinds, "sr");
        EXPECT_EQ(state(), STM_PREVIEW);
        EXPECT_EQ(resource_calls(RES_CMD_ACQUIRE), resource_calls(RES_CMD_RELEASE));
        EXPECT_EQ(seq().active, 0);
        EXPECT_TRUE(printed("[AV_FCL] M_sh(0) not ready after 2000 ms after the exposure, capture abandoned", 20));
    });
    run_ms(20000);
}

// The sensor modes asked of the recorder's sensor-mode change, in order.
std::vector<UW> &sensor_modes()
{
    static std::vector<UW> v;
    return v;
}
int sensor_mode_seen(UW, UW request)
{
    sensor_modes().push_back(reinterpret_cast<const rec_sensor_mode_req *>(static_cast<uintptr_t>(request))->mode);
    return 0;
}

// A still asked for without the focus lock before it: straight from PREVIEW, and from FFOCUS
// (whose fast frame rate is left first). Each runs the whole picture pipeline and comes back to
// preview, with the shutter lag's start stamped at the request.
TEST_F(AvStill, AStillWithoutTheLockRunsFromPreviewAndFromFastFocus)
{
    start([&] {
        const std::vector<std::pair<UW, UW>> pipeline = {
            {STM_CAPTURE, S}, {0x13, 0}, {STM_CONCURRENT_PROC, S}, {0x14, 0}, {STM_RAW_PROC, S}, {0x15, 0},
            {STM_YUV_PROC, S}, {0x24, 0}, {STM_FILE_FLUSH, S}, {0x16, 0}, {STM_PREVIEW, S},
        };
        struct row {
            UB from;
            std::vector<UW> modes;   // the sensor modes switched to, in order
        } rows[] = {{STM_PREVIEW, {}}, {STM_FFOCUS, {60, 30}}};
        for (const row &r : rows) {
            ready(1);
            av_still_flow_cfg c{};
            c.ffocus_mode = 60, c.preview_mode = 30;
            ASSERT_EQ(av_still_flow_set(0, &c), 0);
            rec_sensor_mode_register(sensor_mode_seen);
            sensor_modes().clear();
            // Each frame-rate switch polls the DSP for its new mode (the test's DSP never reports it).
            if (r.from == STM_FFOCUS) {
                request(STM_FFOCUS);
                settle(4000);
            }
            msgs().clear();
            auto &img = testsupport::img_algo_fake::get();
            img.calls.clear();
            cap_prof_enable(1);
            cap_prof_reset();
            ASSERT_EQ(rec_stm_post(SMSG_CONFIG, STM_CAPTURE, 1), 0);
            settle(4000);
            const UW s2 = cap_prof_get(0, CAP_A_S2);
            cap_prof_enable(0);
            rec_sensor_mode_register(nullptr);
            EXPECT_EQ(state(), STM_PREVIEW) << int(r.from);
            EXPECT_EQ(still_msgs(), pipeline) << int(r.from);
            EXPECT_EQ(av_dsp::get().kinds, "srj") << int(r.from);
            EXPECT_EQ(seq().jpegs, 1u);
            EXPECT_EQ(seq().active, 0);
            EXPECT_EQ(resource_calls(RES_CMD_ACQUIRE), 1u);
            EXPECT_EQ(resource_calls(RES_CMD_RELEASE), 1u);
            EXPECT_EQ(sensor_modes(), r.modes) << int(r.from);
            EXPECT_NE(s2, CAP_PROF_FREE) << "the request is the shutter lag's start";
            // The image algorithm left its video loop and was readied for the still first.
            ASSERT_GE(img.calls.size(), 3u);
            EXPECT_EQ(img.calls[0], (mw_call{IMG_CMD_STOP_VIDEO_LOOP, 0, 0}));
            EXPECT_EQ(img.calls[1], (mw_call{IMG_CMD_STILL_START, 2, 0}));
            EXPECT_EQ(img.calls[2], (mw_call{IMG_CMD_STILL_START_B, 2, 0}));
            EXPECT_FALSE(printed("recavfctl_preview_to_capture not built", 200));
            EXPECT_FALSE(printed("recavfctl_ffocus_to_capture not built", 200));
        }
    });
    run_ms(60000);
}

// A still refused before the lock: nothing is changed when the request itself is wrong (no
// capture buffer, an invalid VIN source or snapshot size); a refusal met on the way (the still
// resource) gives the image algorithm its video loop back. From PREVIEW the state stays; from
// FFOCUS a failed change leaves the camera in preview.
TEST_F(AvStill, AStillRefusedWithoutTheLockLeavesThePreviewAsItWas)
{
    start([&] {
        struct row {
            UB from;
            const char *line;
            std::function<void()> spoil;
            UW posted;
            bool algo_touched;
        } rows[] = {
            {STM_PREVIEW, "create1 buffer size is 0, app flow has something wrong", [] { inst().still_bs_size = 0; }, 0, false},
            {STM_PREVIEW, "Invalid vin src(3)", [] {
                 av_still_flow_cfg c{};
                 c.vin_src = 3;
                 av_still_flow_set(0, &c);
             }, 0, false},
            {STM_PREVIEW, "[AV]: snapshot is invalid, please check encode size info", [] {
                 rec_still_cap_record r{};
                 r.count = 1, r.main_quality = 90, r.thm_quality = 80, r.scr_quality = 80;
                 app().cmd_ptr(REC_CMD_STILL_CAPTURE, 1, &r);
             }, HMSG_SNAPSHOT_INVALID, false},
            {STM_PREVIEW, "REC_state: Can't get resource to do still capture", [] { res().answer(RES_CMD_ACQUIRE, -1); }, 0, true},
            {STM_FFOCUS, "[AV]: snapshot is invalid, please check encode size info", [] {
                 rec_still_cap_record r{};
                 r.count = 1;
                 app().cmd_ptr(REC_CMD_STILL_CAPTURE, 1, &r);
             }, HMSG_SNAPSHOT_INVALID, false},
        };
        for (const row &r : rows) {
            ready(1);
            if (r.from == STM_FFOCUS)
                request(STM_FFOCUS);
            r.spoil();
            msgs().clear();
            auto &img = testsupport::img_algo_fake::get();
            img.calls.clear();
            request(STM_CAPTURE);
            settle(50);
            EXPECT_EQ(state(), STM_PREVIEW) << r.line;
            EXPECT_TRUE(printed(r.line, 100)) << r.line;
            EXPECT_EQ(av_dsp::get().kinds, "") << r.line;
            EXPECT_EQ(msgs().count(r.posted), r.posted ? 1u : 0u) << r.line;
            // The report tells the state the camera is in: preview (a failed change from FFOCUS
            // leaves it there).
            EXPECT_EQ(msgs().count(HMSG_NEW_MW_STATE_BASE + STM_PREVIEW), 1u) << r.line;
            EXPECT_EQ(msgs().count(HMSG_NEW_MW_STATE_BASE + STM_CAPTURE), 0u) << r.line;
            EXPECT_EQ(resource_calls(RES_CMD_RELEASE), 0u) << r.line;
            EXPECT_EQ(seq().active, 0) << r.line;
            if (!r.algo_touched) {
                EXPECT_TRUE(img.calls.empty()) << r.line;
            } else {
                ASSERT_GE(img.calls.size(), 3u) << r.line;
                const size_t n = img.calls.size();
                EXPECT_EQ(img.calls[n - 3], (mw_call{IMG_CMD_STOP_VIDEO_LOOP, 0, 0})) << r.line;
                EXPECT_EQ(img.calls[n - 2], (mw_call{IMG_CMD_STILL_START, IMG_ALGO_VIDEO_MODE, 0})) << r.line;
                EXPECT_EQ(img.calls[n - 1], (mw_call{IMG_CMD_STILL_START_B, IMG_ALGO_VIDEO_MODE, 0})) << r.line;
                EXPECT_TRUE(printed("[AV_FCL] capture refused, the image algorithm back to video", 100)) << r.line;
            }
            res().answer(RES_CMD_ACQUIRE, 0);
        }
    });
    run_ms(10000);
}

// Whether `text` was printed since the last line `mark`.
bool printed_since(const std::string &mark, const std::string &text)
{
    bool after = false, seen = false;
    for (const std::string &l : logtext::last(400)) {
        if (l == mark)
            after = true, seen = false;
        else if (after && l == text)
            seen = true;
    }
    return seen;
}

// The image library's still set-up as the shot's still start (0xba001077) reaches it.
struct setups {
    static setups &get()
    {
        static setups s;
        return s;
    }
    std::vector<rec_still_setup_req> seen;
    int answer = 0;
    static int fn(const rec_still_setup_req *r)
    {
        get().seen.push_back(*r);
        return get().answer;
    }
};

// The size control the application gives: asked once per sequence, before the DSP's set-up.
struct size_control {
    static size_control &get()
    {
        static size_control s;
        return s;
    }
    int calls = 0;
    size_t setups_before = 99;
    UW target = 0;
    static int fn(UW target, UW, UB *q, UW *, const UB **)
    {
        get().calls++;
        get().setups_before = setups::get().seen.size();
        get().target = target;
        *q = 66;
        return 0;
    }
};

// With the IAV still API the shot's still start sets up the DSP's still capture of the sequence
// on its still object, once however many shots ask; it does not start the shutter controller's
// first exposure again (that exposure is the one under way). With the size control on, its quality
// is chosen once before that set-up and is the main picture's table. A set-up the image library
// refuses ends the capture, back to preview with the still resource given back.
TEST_F(AvStill, TheShotsStillStartSetsUpTheDspCaptureOncePerSequence)
{
    start([&] {
        for (int refused = 0; refused < 2; refused++) {
            ready(2);
            size_control::get() = size_control{};
            ASSERT_EQ(app().cmd(REC_CMD_JPEG_BRC_CB, 1, addr(reinterpret_cast<const void *>(size_control::fn))), 0);
            ASSERT_EQ(app().cmd(REC_CMD_JPEG_BPP, 1, 5000), 0);
            ASSERT_EQ(app().cmd(REC_CMD_JPEG_BRC, 1, 1), 0);
            av_dsp::get().silent = true;   // the capture under way, no picture yet
            request(STM_CAPTURE);
            settle(20);
            ASSERT_EQ(state(), STM_CAPTURE);
            ASSERT_EQ(seq().active, 1);
            EXPECT_TRUE(printed("[AV_FCL] no first-shot callback registered, the DSP still capture starts alone", 100));
            photofctl_dsp_ops_set(nullptr);   // the IAV still API from here on
            setups::get() = setups{};
            setups::get().answer = refused ? -1 : 0;
            rec_still_setup_register(setups::fn);
            log_printf("-- IAV still API %d --", refused);
            // Raw capture names the shot's post-processing before the still start: the set-up's
            // ISO mode (a kind outside 0, 1, 2 and 6 is refused and changes nothing).
            const UW kind = refused ? PP_KIND_MISO : PP_KIND_HISO;
            auto &sens = testsupport::sensor_img_fake::get();
            const size_t modes_before = sens.count(SIMG_CMD_STILL_PIPE_MODE);
            EXPECT_EQ(app().cmd(REC_CMD_PP_KIND, 1, kind), 0);
            EXPECT_EQ(app().cmd(REC_CMD_PP_KIND, 1, 3), -1);
            ASSERT_EQ(sens.count(SIMG_CMD_STILL_PIPE_MODE), modes_before + 1);
            EXPECT_EQ(sens.calls_of(SIMG_CMD_STILL_PIPE_MODE).back().p1, kind);
            UW req[3] = {2, 0, 7};
            EXPECT_EQ(app().cmd_ptr(REC_CMD_STILL_START, 1, req), refused ? -1 : 0);
            EXPECT_EQ(req[2], 0u) << "no extra frame asked for";
            req[2] = 7;
            EXPECT_EQ(app().cmd_ptr(REC_CMD_STILL_START, 1, req), 0) << "a following shot starts nothing";
            settle(50);
            rec_still_setup_register(nullptr);
            photofctl_dsp_ops_set(&av_dsp_ops);
            ASSERT_EQ(setups::get().seen.size(), 1u);
            EXPECT_EQ(size_control::get().calls, 1);
            EXPECT_EQ(size_control::get().setups_before, 0u);
            EXPECT_EQ(size_control::get().target, 5000u);
            UB want[JPEG_QTABLE_BYTES];
            jpeg_qtable_scale(want, 66);
            EXPECT_EQ(memcmp(reinterpret_cast<const UB *>(uintptr_t(idsp_batch_area_get()->jpeg_qmatrix[0].buf)), want,
                             sizeof want), 0);
            EXPECT_EQ(av_still_settings_of(0)->main_quality, 66);
            const rec_still_setup_req &q = setups::get().seen[0];
            EXPECT_EQ(q.count, 2u);
            EXPECT_EQ(q.main_w, 640);
            EXPECT_EQ(q.main_h, 480);
            EXPECT_EQ(q.thm_w, 160);
            EXPECT_EQ(q.thm_h, 120);
            EXPECT_NE(q.pic_obj, 0u);
            EXPECT_EQ(q.iso_mode, kind);
            EXPECT_FALSE(printed_since("-- IAV still API " + std::to_string(refused) + " --",
                                       "[AV_FCL] no first-shot callback registered, the DSP still capture starts alone"))
                << "the first exposure ran again";
            if (!refused) {
                EXPECT_EQ(UW(seq().still_obj), q.pic_obj);
                EXPECT_EQ(state(), STM_CAPTURE);
                request(STM_PREVIEW);
                settle(50);
            } else {
                EXPECT_TRUE(printed("[AV_FCL] still capture set-up failed (-1), capture ended", 200));
            }
            EXPECT_EQ(state(), STM_PREVIEW);
            EXPECT_EQ(seq().active, 0);
            EXPECT_EQ(resource_calls(RES_CMD_ACQUIRE), resource_calls(RES_CMD_RELEASE));
        }
    });
    run_ms(30000);
}

}  // namespace
