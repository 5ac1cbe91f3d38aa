// The video set-up's option decision on the command bodies: over-sampling, the second stream's
// limits and fitting, and the high-frame-rate long GOP.
#include <string.h>

#include <gtest/gtest.h>

#include <zq4/dsp_cmd_fields.h>

#include <dsp/cmd_preview.h>

#include "imgalgo/img_vpipe.h"

namespace {

namespace P = dsp_wire::video_preprocessing;
namespace S = dsp_wire::system_setup_info;
namespace Q = dsp_wire::ena_second_stream_encode;
namespace R = dsp_wire::video_encode_rotate;
using dsp_wire::dsp_field_named;

// Holds the command bodies that img_vpipe_decide() reads and changes in place, together with its
// limits. All of them start zeroed, so a field that a test does not set is 0. A fresh object is
// needed for each decision, because the previous one has left its results in the bodies.
struct bodies {
    UB pp[PREPROC_REQ_SIZE] = {};
    UB enc[IMG_ENC_SETUP_SIZE] = {};
    UB rot[2 * IMG_ROT_SIZE] = {};
    UB si[IMG_SYSINFO_SIZE] = {};
    UB sec[IMG_SEC_STREAM_SIZE] = {};
    img_vpipe_limits lim = {};

    // A 30 fps capture of w x h (main the same), EIS off, vertical warp on, M 1, N 8, with
    // over-sampling allowed and a 640 x 360 second stream.
    bodies(UW w, UW h, UW fps)
    {
        put(P::fields, pp, "vidcap_w", w);
        put(P::fields, pp, "vidcap_h", h);
        put(P::fields, pp, "main_w", w);
        put(P::fields, pp, "main_h", h);
        put(P::fields, pp, "Vert_WARP_enable", 1);
        // The rate is stored as two bytes with the low one first: 121 becomes 0x79 and 0x00.
        pp[PREPROC_REQ_VIN_FR] = UB(fps);
        pp[PREPROC_REQ_VIN_FR + 1] = UB(fps >> 8);
        enc[IMG_ENC_M] = 1;
        enc[IMG_ENC_N] = 8;
        lim.cap_oversampling = 1;
        lim.en_oversampling = 1;
        // The limits and the stream's own sizes below agree, so a test that changes just one side
        // can see which of them the decision follows.
        lim.sec_max_w = 640;
        lim.sec_max_h = 360;
        lim.lgop_allowed = 1;
        put(Q::fields, sec, "output_width", 640);
        put(Q::fields, sec, "output_height", 360);
        put(Q::fields, sec, "encode_width", 640);
        put(Q::fields, sec, "encode_height", 360);
    }
    // Finds the field by name in the given table, so the tests hold no offsets. An unknown name
    // fails the test instead of writing somewhere.
    template <size_t N>
    static void put(const dsp_field (&t)[N], UB *b, const char *name, UW v)
    {
        for (const dsp_field &f : t)
            if (!strcmp(f.name, name)) return dsp_field_put(b, f, v, 4);
        // FAIL() returns from the function and can be used here because put() returns nothing.
        FAIL() << name;
    }
    // The reading counterpart of put(), with the same lookup by name.
    template <size_t N>
    static UW get(const dsp_field (&t)[N], const UB *b, const char *name)
    {
        for (const dsp_field &f : t)
            if (!strcmp(f.name, name)) return dsp_field_get(b, f, 4);
        // ADD_FAILURE() is used since FAIL() cannot be used in a function that returns a value.
        // The 0 returned then has no meaning.
        ADD_FAILURE() << name;
        return 0;
    }
    UW p(const char *n) const { return get(P::fields, pp, n); }
    UW s(const char *n) const { return get(S::fields, si, n); }
    UW q(const char *n) const { return get(Q::fields, sec, n); }
    // The results are read back from the same bodies with p(), s() and q().
    void decide(UB second_preview = 0) { img_vpipe_decide(pp, enc, rot, si, sec, second_preview, &lim); }
};

TEST(VpipeDecide, OverSampling)
{
    struct tc {
        const char *what;
        UW w, h, fps;
        // A plain function pointer: the lambdas in the table capture nothing and convert to it. A
        // null pointer leaves the body as constructed.
        void (*tweak)(bodies &);
        UW expect;
    };
    // Size and rate count together: at 40 fps the 2985984 pixels of 2304 x 1296 are accepted and
    // the 4096000 of 2560 x 1600 are not. The rows from "en_oversampling off" down start from the
    // accepted 2304 x 1296 at 30 fps and change one condition, so a 0 there can be put down to
    // that condition.
    const tc cases[] = {
        {"1080p30 without cfg_flag_d", 1920, 1080, 30, nullptr, 0},
        {"2304x1296p30", 2304, 1296, 30, nullptr, 1},
        {"2560x1600p40: too many pixels at 40", 2560, 1600, 40, nullptr, 0},
        {"2304x1296p40", 2304, 1296, 40, nullptr, 1},
        {"fps 3 needs cfg_flag_d", 2304, 1296, 3, nullptr, 0},
        {"fps 3 with cfg_flag_d", 2304, 1296, 3, [](bodies &b) { b.lim.cfg_flag_d = 1; }, 1},
        {"1080p30 with cfg_flag_d", 1920, 1080, 30, [](bodies &b) { b.lim.cfg_flag_d = 1; }, 1},
        {"en_oversampling off", 2304, 1296, 30, [](bodies &b) { b.lim.en_oversampling = 0; }, 0},
        {"capacity check fails", 2304, 1296, 30, [](bodies &b) { b.lim.cap_oversampling = 0; }, 0},
        {"EIS on", 2304, 1296, 30, [](bodies &b) { bodies::put(P::fields, b.pp, "EIS_enable", 1); }, 0},
        {"vertical warp off", 2304, 1296, 30, [](bodies &b) { bodies::put(P::fields, b.pp, "Vert_WARP_enable", 0); }, 0},
        {"M 2", 2304, 1296, 30, [](bodies &b) { b.enc[IMG_ENC_M] = 2; }, 0},
        {"N 1", 2304, 1296, 30, [](bodies &b) { b.enc[IMG_ENC_N] = 1; }, 0},
        {"rate mode 2", 2304, 1296, 30, [](bodies &b) { b.enc[IMG_ENC_RATE_MODE] = 2; }, 0},
        {"CFA HDR pipeline", 2304, 1296, 30, [](bodies &b) { bodies::put(P::fields, b.pp, "cfa_hdr_pipeline", 1); }, 0},
    };
    for (const tc &c : cases) {
        bodies b(c.w, c.h, c.fps);
        // Both options are switched on first, because the decision clears one of them: with
        // over-sampling 1 they end as 1 and 0, without it as 0 and 1.
        bodies::put(P::fields, b.pp, "wide_angle", 1);
        bodies::put(P::fields, b.pp, "photo_preview_only", 1);
        if (c.tweak) c.tweak(b);
        b.decide();
        EXPECT_EQ(b.p("overresample_support"), c.expect) << c.what;
        // Without over-sampling there is no wide angle; with it no photo-preview-only.
        EXPECT_EQ(b.p("wide_angle"), c.expect) << c.what;
        EXPECT_EQ(b.p("photo_preview_only"), 1 - c.expect) << c.what;
    }
}

TEST(VpipeDecide, SecondStreamLimits)
{
    {
        bodies b(320, 240, 30);
        b.decide();
        EXPECT_EQ(b.s("enc_no_2nd_stream"), 1u) << "a main width of 320 drops the second stream";
        // The values are joined with OR, so one compare with 0 shows that each of them is 0.
        EXPECT_EQ(b.s("enc_max_sec_stream_width") | b.s("enc_max_sec_stream_height"), 0u);
        EXPECT_EQ(b.q("output_width") | b.q("output_height") | b.q("encode_width") | b.q("encode_height"), 0u);
    }
    {
        // One frame per second above the next but one block's 120, and with both maxima at 0. The
        // second stream is then kept, with a small substitute size instead of 0.
        bodies b(1920, 1080, 121);
        b.lim.sec_max_w = b.lim.sec_max_h = 0;
        b.decide();
        EXPECT_EQ(b.s("enc_no_2nd_stream"), 0u) << "fps 121 without a second stream";
        EXPECT_EQ(b.s("enc_max_sec_stream_width"), 160u);
        // 160 x 120, its height then rounded up to 32 like every fitted maximum.
        EXPECT_EQ(b.s("enc_max_sec_stream_height"), 128u);
    }
    {
        bodies b(1920, 1080, 120);
        // Just the width is 0 here; the height keeps its 360. At 120 fps this is enough to drop
        // the stream.
        b.lim.sec_max_w = 0;
        b.decide();
        EXPECT_EQ(b.s("enc_no_2nd_stream"), 1u);
        EXPECT_EQ(b.s("enc_max_sec_stream_width"), 0u);
    }
    {
        // Not rotated and within the main size: the height maximum rounds up to 32.
        bodies b(1920, 1080, 30);
        b.decide();
        EXPECT_EQ(b.s("enc_no_2nd_stream"), 0u);
        EXPECT_EQ(b.s("enc_max_sec_stream_width"), 640u);
        // 360 lies between 11 x 32 = 352 and 12 x 32 = 384 and goes up to 384. The width of 640 is
        // left as it is.
        EXPECT_EQ(b.s("enc_max_sec_stream_height"), 384u);
    }
    {
        // Maxima above the main size are held to it, as are the stream's sizes.
        bodies b(1280, 720, 30);
        // Both the limits and the four stream sizes are set above the main size, so that the
        // clamping of either can be seen.
        b.lim.sec_max_w = 1920;
        b.lim.sec_max_h = 1080;
        bodies::put(Q::fields, b.sec, "output_width", 1920);
        bodies::put(Q::fields, b.sec, "output_height", 1080);
        bodies::put(Q::fields, b.sec, "encode_width", 1920);
        bodies::put(Q::fields, b.sec, "encode_height", 1080);
        b.decide();
        EXPECT_EQ(b.s("enc_max_sec_stream_width"), 1280u);
        // Held to the main height of 720 as it stands, without going up to 736, the next multiple
        // of 32.
        EXPECT_EQ(b.s("enc_max_sec_stream_height"), 720u);
        EXPECT_EQ(b.q("output_width"), 1280u);
        EXPECT_EQ(b.q("encode_height"), 720u);
    }
    {
        // Dual channel: no second stream in the system set-up, the maxima as configured.
        bodies b(2304, 1296, 30);
        // Uses a size at which over-sampling is accepted, since dual channel depends on it.
        bodies::put(P::fields, b.pp, "dual_channel", 1);
        b.lim.sec_max_h = 350;
        b.decide();
        EXPECT_EQ(b.p("dual_channel"), 1u);
        EXPECT_EQ(b.s("enc_no_2nd_stream"), 1u);
        EXPECT_EQ(b.s("enc_max_sec_stream_width"), 640u);
        // 350 goes up to 352, which is 11 x 32.
        EXPECT_EQ(b.s("enc_max_sec_stream_height"), 352u);
        EXPECT_EQ(b.p("dual_mctf_config"), 1u);
    }
    {
        // Dual channel without over-sampling is dropped.
        bodies b(1920, 1080, 30);
        bodies::put(P::fields, b.pp, "dual_channel", 1);
        b.decide();
        // 1920 x 1080 at 30 fps gets no over-sampling while cfg_flag_d is 0, and the cleared field
        // then leaves the second stream in place.
        EXPECT_EQ(b.p("dual_channel"), 0u);
        EXPECT_EQ(b.s("enc_no_2nd_stream"), 0u);
    }
}

TEST(VpipeDecide, RotatedSecondStream)
{
    // Of the two outputs, 640 x 360 has its sides swapped and 640 x 480 stays as it is.
    const struct {
        UW ow, oh, expect_w, expect_h;
    } cases[] = {{640, 360, 360, 640}, {640, 480, 640, 480}};
    for (const auto &c : cases) {
        bodies b(1920, 1080, 30);
        // The rotation is asked for in the first of the two rotate records held in rot.
        bodies::put(R::fields, b.rot, "rotate_before_vwarp", 1);
        bodies::put(Q::fields, b.sec, "output_width", c.ow);
        bodies::put(Q::fields, b.sec, "output_height", c.oh);
        b.decide();
        EXPECT_EQ(b.q("output_width"), c.expect_w) << c.ow << "x" << c.oh;
        EXPECT_EQ(b.q("output_height"), c.expect_h) << c.ow << "x" << c.oh;
        // The maxima change sides in both cases, from 640 x 360 to 360 x 640, whatever happens to
        // the output. The 360 is not rounded up to 384 here.
        EXPECT_EQ(b.s("enc_max_sec_stream_width"), 360u);
        EXPECT_EQ(b.s("enc_max_sec_stream_height"), 640u);
    }
}

TEST(VpipeDecide, HighFrameRateLongGop)
{
    // The rows test both edges of the range: 61 and 120 fps are accepted, 60 and 121 are not. The
    // last three rows stay at 120 and take away one condition each: no vertical warp, a second
    // stream, and the word that allows it.
    const struct {
        UW fps;
        UW vwarp;
        UW sec_w;
        UW lgop_word;
        UW expect;
    } cases[] = {
        {120, 0, 640, 1, 1}, {121, 0, 640, 1, 0}, {60, 0, 640, 1, 0}, {61, 0, 640, 1, 1},
        {120, 1, 640, 1, 0}, {120, 0, 0, 1, 0},   {120, 0, 640, 0, 0},
    };
    for (const auto &c : cases) {
        bodies b(848, 480, c.fps);
        // Replaces the warp setting of the constructor, which is on, and would rule the long GOP
        // out in each row.
        bodies::put(P::fields, b.pp, "Vert_WARP_enable", c.vwarp);
        b.lim.sec_max_w = UH(c.sec_w);
        b.lim.lgop_allowed = c.lgop_word;
        // Starts at 3 so that a forced M of 1 is visible. Of the seven rows, just the one with
        // warp at 120 fps ends with 1.
        b.enc[IMG_ENC_M] = 3;
        b.decide();
        EXPECT_EQ(b.p("Force_LGOP_for_HRF"), c.expect) << c.fps << " fps, warp " << c.vwarp;
        // With vertical warp a high rate encodes with M 1.
        EXPECT_EQ(b.enc[IMG_ENC_M], c.vwarp && c.fps > 60 ? 1 : 3);
    }
}

TEST(VpipeDecide, FrameRateCode)
{
    // The two parts make 0x9e, which fits in the low rate byte and leaves the high one 0.
    bodies b(1920, 1080, 0x1e | 0x80);
    EXPECT_EQ(img_vpipe_fps(b.pp, b.enc), 0x9eu);
    b.enc[IMG_ENC_RATE_MODE] = 2;
    // In rate mode 2 the top bit of the low byte is not part of the rate: 0x9e without 0x80 is
    // 0x1e, which is 30 fps instead of 158.
    EXPECT_EQ(img_vpipe_fps(b.pp, b.enc), 0x1eu);
}

}  // namespace
