// Encoder parameters, window rules and pipeline geometry: tables of cases with the values the
// rules must give, and the messages they print.
#include <math.h>

#include "rec_fixture.h"
#include "recorder/rec_enc.h"
#include "recorder/rec_preview_proc.h"
#include "recorder/rec_vpipe.h"
#include "recorder/rec_window.h"
#include "imgalgo/img_yuv.h"

using namespace rectest;

namespace {

// Runs the encoder, window and pipeline helpers on tables of inputs and compares results, messages
// and the commands recorded by the fakes. The whole G_rec_video record is saved and put back,
// because the tests overwrite its aspect, blanking, rotation and rate words and would otherwise
// hand them on to the next test. G_rec_vpipe is not saved here, so a test that depends on its
// contents assigns a fresh rec_vpipe_state first.
class RecEnc : public Rec {
protected:
    void SetUp() override
    {
        // The base runs first here and last in TearDown, so the saved copy holds what the base
        // set-up left and is back in place before the base cleans up.
        Rec::SetUp();
        saved = G_rec_video;
    }
    void TearDown() override
    {
        G_rec_video = saved;
        Rec::TearDown();
    }
    rec_video_settings saved{};
};

TEST(RecGop, RoundingQualityAndCpb)
{
    // N is rounded down to a multiple of M, and the IDR distance then to a multiple of the new N.
    // With M 3, N 16 and a distance of 50, N becomes 15, the interval 50 / 15 = 3 and the kept
    // distance 3 x 15 = 45. With M 4 and N 3, N becomes 0; the interval is then 0 and the distance
    // of 9 is kept as it was given.
    struct {
        rec_gop_setting g;
        UB N, quality, cpb_buf_idc, rc_bits;
        UW idr_interval, cpb_user_size;
        UB idr_kept;
    } cases[] = {
        {{0, 3, 16, 50, 7}, 15, 4, 1, 0, 3, 0, 45},            // M 3 is not in the list: 0 x 32 + 4
        {{0, 5, 16, 50, 0}, 15, 4, 1, 0, 3, 0, 45},            // M 5 neither
        {{0, 4, 16, 64, 0}, 16, 3 * 32 + 4, 1, 0, 4, 0, 64},   // M 4 is third
        {{1, 2, 15, 30, 0}, 14, 0, 1, 0, 2, 0, 28},            // gop_mode 1: quality 0
        {{2, 1, 15, 30, 0}, 15, 0, 1, 0x25, 2, 15000000, 30},  // gop_mode 2, M 1: the CPB fields
        {{2, 3, 15, 30, 0}, 15, 4, 1, 0, 2, 0, 30},            // gop_mode 2, M 3: not
        {{0, 4, 3, 9, 0}, 0, 100, 1, 0, 0, 0, 9},              // N below M: nothing divides by 0
    };
    for (auto &c : cases) {
        rec_h264_config cfg{};
        rec_h264_default_config(&cfg);
        rec_set_gop(&c.g, &cfg);
        EXPECT_EQ(cfg.M, c.g.M);
        EXPECT_EQ(cfg.N, c.N) << int(c.g.M) << "/" << int(c.g.N);
        EXPECT_EQ(cfg.quality, c.quality) << int(c.g.M);
        EXPECT_EQ(cfg.idr_interval, c.idr_interval) << int(c.g.M) << "/" << int(c.g.N);
        EXPECT_EQ(cfg.cpb_buf_idc, c.cpb_buf_idc);
        EXPECT_EQ(cfg.rc_bits, c.rc_bits);
        EXPECT_EQ(cfg.cpb_user_size, c.cpb_user_size);
        // Reading the setting back gives the rounded N and IDR distance, not the requested ones,
        // while the extra byte comes back unchanged. A caller that sets and then reads must expect
        // different numbers.
        rec_gop_setting out{};
        rec_get_gop(&out);
        EXPECT_EQ(out.N, c.N);
        EXPECT_EQ(out.idr, c.idr_kept);
        EXPECT_EQ(out.extra, c.g.extra);
    }
}

TEST(RecDefaults, ConfigAndStartRecord)
{
    rec_h264_config c;
    // Filled with a non-zero pattern first, so a checked field that the defaults do not write
    // shows up as 0xee bytes instead of passing by luck as zero.
    memset(&c, 0xee, sizeof c);
    rec_h264_default_config(&c);
    EXPECT_EQ(c.M, 3);
    EXPECT_EQ(c.N, 15);
    EXPECT_EQ(c.average_bitrate, 15000000u);
    EXPECT_EQ(c.vbr_cntl, 0x30323232u);
    EXPECT_EQ(c.idr_interval, 4u);
    EXPECT_EQ(c.field_enc, 1);
    EXPECT_EQ(c.vin_rate, 3);
    EXPECT_EQ(c.frame_rate, 3);
    rec_h264_start s;
    memset(&s, 0, sizeof s);
    // Three flags are set beforehand to see what the defaults do with them: enable and bitstream
    // restriction must be gone afterwards, while full range must be present in the result.
    s.vui_flags = VUI_ENABLE | VUI_FULL_RANGE | VUI_BITSTREAM_RESTRICTION;
    rec_start_record_default(&s);
    EXPECT_EQ(s.start_encode_frame_no, -1);
    EXPECT_EQ(s.res_rate_min, 40);
    EXPECT_EQ(s.vui_flags, VUI_FULL_RANGE | VUI_ASPECT_INFO | VUI_OVERSCAN_INFO | VUI_OVERSCAN_APPROPRIATE |
                               VUI_TIMING_INFO | VUI_NAL_HRD | VUI_VCL_HRD | VUI_PIC_STRUCT |
                               VUI_MV_OVER_PIC_BOUNDARIES);
    EXPECT_EQ(s.frame_crop_right_offset, 1440);
    EXPECT_EQ(s.frame_crop_bottom_offset, 1080);
    EXPECT_EQ(s.video_format, 5);
    EXPECT_EQ(s.I_IDR_sp_rc_handle_mask, 12);
    EXPECT_EQ(s.firstGOPstartB, 1);
    // The second byte is taken as signed, so 0xfe must arrive as -2 in alpha; the first byte of 0
    // turns the loop filter off.
    const UB deblock[3] = {0, 0xfe, 3};
    rec_set_deblock(deblock, &s);
    EXPECT_EQ(s.en_loop_filter, 0);
    EXPECT_EQ(s.alpha, -2);
    EXPECT_EQ(s.beta, 3);
}

TEST_F(RecEnc, BitRateControlModesAndLimits)
{
    start([&] {
        up(false);
        // Stored in the recorder state and not in the setting, yet each row expects to find it in
        // the start record, whatever the mode.
        G_recorder.res_rate_min = 50;
        // In the variable modes the cbp rate is the requested maximum in thousands plus 10 %:
        // 8000000 gives 8800. The last row shows that it follows the request and not the corrected
        // limit, since 5000000 gives 5500 although the summary's maximum is raised to the average
        // of 6000000. Constant rate ignores both limits and uses the average for minimum, maximum
        // and cbp rate. A zero in byte 1 of vbr_cntl makes the cbp rate 0.
        struct {
            UB mode;
            UW avg, max, min, vbr_cntl;
            UB vbr_setting;
            UW cbp, sum_min, sum_max;
            const char *msg;
        } cases[] = {
            {BRC_VBR, 6000000, 8000000, 2000000, 0x30323232, 3, 8800, 2000000, 8000000, "VBR min=2000000  max =8000000 avg=6000000"},
            {BRC_VBR_MON, 6000000, 8000000, 2000000, 0x30323232, 3, 8800, 2000000, 8000000, "VBRMON min=2000000  max =8000000 avg=6000000"},
            {BRC_PCBR, 6000000, 8000000, 2000000, 0x30323232, 3, 8800, 2000000, 8000000, "PCBR min=2000000  max =8000000 avg=6000000"},
            {BRC_CBR, 6000000, 9000000, 1000000, 0x30323232, 1, 6000, 6000000, 6000000, nullptr},
            {BRC_VBR, 6000000, 8000000, 2000000, 0x30320032, 3, 0, 2000000, 8000000, nullptr},   // byte 1 zero
            {BRC_VBR, 6000000, 8000000, 7000000, 0x30323232, 3, 8800, 6000000, 8000000, "min_brate 7000000 > average_bitrate 6000000. be set equal"},
            {BRC_VBR, 6000000, 5000000, 2000000, 0x30323232, 3, 5500, 2000000, 6000000, "max_brate 5000000 < average_bitrate 6000000. be set equal"},
        };
        for (auto &c : cases) {
            rec_h264_config cfg{};
            rec_h264_start st{};
            rec_bitrate_summary sum{};
            rec_bitrate_setting set{c.mode, 0, {}, c.avg, c.max, c.min};
            // The request only carries pointers to the three output records and to the setting, so
            // these locals have to live until the call returns.
            const rec_bitrate_request r = {&sum, &st, &cfg, &set, c.vbr_cntl};
            rec_set_bitrate_control(&r);
            EXPECT_EQ(cfg.vbr_setting, c.vbr_setting) << int(c.mode);
            EXPECT_EQ(cfg.vbr_cbp_rate, c.cbp) << int(c.mode);
            EXPECT_EQ(cfg.average_bitrate, c.avg);
            EXPECT_EQ(cfg.vbr_cntl, c.vbr_cntl);
            EXPECT_EQ(st.res_rate_min, 50);
            EXPECT_EQ(sum.mode, c.mode);
            EXPECT_EQ(sum.minimum, c.sum_min) << int(c.mode);
            EXPECT_EQ(sum.maximum, c.sum_max) << int(c.mode);
            if (c.msg) {
                EXPECT_TRUE(printed(c.msg)) << c.msg;
            }
        }
    });
    run_ms(30000);
}

TEST_F(RecEnc, SarVuiAndCropTables)
{
    start([&] {
        up(false);
        // The wanted display width is the encoded width times the sample aspect, rounded up to an
        // even number: 720 x 32 / 27 = 853.3 gives 854, and 720 x 64 / 45 gives 1024. With idc 255
        // the ratio is written out; idc 2 and 3 are the H.264 table entries 12:11 and 10:11, so
        // the two SAR words stay 0, and 352 x 10 / 11 still gives a width of 320.
        struct {
            UH aspect;
            UW w, h;
            UB idc;
            UH sar_w, sar_h, disp;
        } sar[] = {
            {0x1009, 720, 480, 255, 32, 27, 854}, {0x1009, 720, 576, 255, 64, 45, 1024},
            {0x1009, 1440, 1088, 255, 4, 3, 1920}, {0x1009, 640, 480, 255, 4, 3, 854},
            {0x403, 720, 480, 255, 8, 9, 640},    {0x403, 720, 576, 255, 16, 15, 768},
            {0x403, 352, 240, 3, 0, 0, 320},      {0x403, 352, 288, 2, 0, 0, 384},
            {0x403, 1920, 1088, 1, 0, 0, 77},     {0x1009, 352, 240, 1, 0, 0, 77},
        };
        for (auto &c : sar) {
            G_rec_video.display_aspect = c.aspect;
            // Starting values that a correct result does not contain by chance. The two SAR words
            // must be overwritten even where the answer is 0, whereas the display width must keep
            // its 77 for the square-pixel rows, which shows that the function leaves it alone
            // there.
            UB idc = 0;
            UH sw = 9, sh = 9, dw = 77;
            rec_sar_of_size(&idc, &sw, &sh, c.w, c.h, &dw);
            EXPECT_EQ(idc, c.idc) << c.w << "x" << c.h;
            EXPECT_EQ(sw, c.sar_w);
            EXPECT_EQ(sh, c.sar_h);
            EXPECT_EQ(dw, c.disp);
        }
        G_rec_video.display_aspect = 0x1009;
        // The bottom crop is the surplus of encoded over movie lines, in units of 2 lines for
        // field_enc 1 and 4 lines for field_enc 2, rounded down. 1088 - 1080 = 8 gives 4 or 2, and
        // 816 - 810 = 6 gives 3 or 1. For 272 - 270 = 2 with field_enc 2 the offset is 0, yet the
        // cropping flag stays 1. A surplus in width is shared between both sides: 656 - 640 = 16
        // pixels are 4 units of 2 on each side.
        struct {
            UW ew, eh, mw, mh;
            UB field, sony;
            UB crop;
            UH left, right, bottom;
            UB denom;
            UH dec_buf;
        } vui[] = {
            {1920, 1088, 1920, 1080, 1, 0, 1, 0, 0, 4, 0, 4},
            {1920, 1088, 1920, 1080, 2, 0, 1, 0, 0, 2, 0, 4},
            {640, 368, 640, 360, 1, 0, 1, 0, 0, 4, 2, 4},
            {1088, 816, 1088, 810, 1, 0, 1, 0, 0, 3, 0, 4},
            {1088, 816, 1088, 810, 2, 0, 1, 0, 0, 1, 0, 4},
            {480, 272, 480, 270, 1, 0, 1, 0, 0, 1, 2, 4},
            {480, 272, 480, 270, 2, 0, 1, 0, 0, 0, 2, 4},
            {1280, 720, 1280, 720, 1, 0, 0, 0, 0, 0, 0, 6},
            {848, 480, 848, 480, 1, 1, 0, 0, 0, 0, 0, 6},
            {848, 480, 848, 480, 1, 0, 0, 0, 0, 0, 0, 4},
            {656, 496, 640, 480, 1, 0, 1, 4, 4, 8, 2, 4},
            {662, 496, 640, 480, 2, 1, 1, 2, 3, 4, 2, 3},
        };
        for (auto &c : vui) {
            rec_h264_config cfg{};
            // Both records start from the defaults, then only the fields a row varies are changed.
            // The default start record carries crop offsets of its own, 1440 on the right and 1080
            // at the bottom, so the rows without cropping also prove that these are cleared.
            rec_h264_default_config(&cfg);
            cfg.field_enc = c.field;
            rec_h264_start st{};
            rec_start_record_default(&st);
            st.avc_bits = c.sony;
            rec_movie_info mi{};
            rec_set_vui(&st, c.ew, c.eh, c.mw, c.mh, &cfg, &mi);
            EXPECT_EQ(st.vui_flags & VUI_ENABLE, VUI_ENABLE);
            EXPECT_EQ(st.frame_cropping_flag, c.crop) << c.ew << "x" << c.eh;
            EXPECT_EQ(st.frame_crop_left_offset, c.left) << c.ew << "x" << c.eh;
            EXPECT_EQ(st.frame_crop_right_offset, c.right) << c.ew << "x" << c.eh;
            EXPECT_EQ(st.frame_crop_top_offset, 0);
            EXPECT_EQ(st.frame_crop_bottom_offset, c.bottom) << c.ew << "x" << c.eh << " field " << int(c.field);
            EXPECT_EQ(st.max_bytes_per_pic_denom, c.denom) << c.ew << "x" << c.eh;
            EXPECT_EQ(st.num_reorder_frames, 1);
            EXPECT_EQ(st.max_dec_frame_buffering, c.dec_buf) << c.ew << "x" << c.eh;
        }
        // With the switch off the enable flag is cleared even though it was set before the call,
        // but the aspect fields are still filled: 720 x 480 at the 0x1009 aspect set above gives
        // 32 as SAR width. A null movie record is accepted here.
        G_rec_video.vui_switch = 0;
        rec_h264_start st{};
        st.vui_flags = VUI_ENABLE;
        rec_set_vui_third(&st, 720, 480, nullptr);
        EXPECT_EQ(st.vui_flags & VUI_ENABLE, 0);
        EXPECT_EQ(st.aspect_ratio_idc, 255);
        EXPECT_EQ(st.SAR_width, 32);
    });
    run_ms(30000);
}

TEST_F(RecEnc, MovieInformation)
{
    start([&] {
        up(false);
        G_rec_video.creation[0] = 0x11;
        G_rec_video.creation[2] = 0x33;
        rec_h264_config cfg{};
        rec_h264_default_config(&cfg);
        cfg.iav_obj = 2;
        rec_h264_start st{};
        rec_start_record_default(&st);
        st.SAR_width = 4;
        st.SAR_height = 3;
        // The tick is one frame in units of 1/180000 s: 180000 x 1001 / 30000 = 6006 for code 1,
        // and 7200 for 25 frames a second. The duration is half of the untricked tick, rounded
        // down, so 3003 gives 1501. A trick ratio of 4 multiplies the tick to 24024 and leaves the
        // duration at 3003. A zero in the ratio replaces both parts by 1 and prints the message.
        struct {
            UH code, trick_num, trick_den;
            UW tick, duration;
            UH num, den;
            bool message;
        } cases[] = {
            {1, 1, 1, 6006, 3003, 1, 1, false},  {3, 1, 1, 3003, 1501, 1, 1, false},
            {25, 1, 1, 7200, 3600, 1, 1, false}, {1, 0, 4, 6006, 3003, 1, 1, true},
            {1, 4, 1, 24024, 3003, 4, 1, false},
        };
        for (auto &c : cases) {
            cfg.frame_rate = c.code;
            rec_movie_source src = {};
            src.config = &cfg;
            src.start = &st;
            src.fourcc = REC_FOURCC_H264;
            src.trick_num = c.trick_num;
            src.trick_den = c.trick_den;
            // This tag overrides the two audio values given below it: one channel is reported
            // although the mode is 2, and 24000 Hz although the rate is 48000. The audio duration
            // follows from the halved rate in 90 kHz units: 1024 x 90000 / 24000 = 3840.
            src.audio_tag = REC_AUDIO_AAC_MONO_HALF;
            src.channel_mode = 2;
            src.sample_rate = 48000;
            rec_movie_info mi{};
            msgs().clear();
            rec_fill_movie_info(&src, 0, &mi);
            EXPECT_EQ(mi.time_scale, 180000u);
            EXPECT_EQ(mi.tick, c.tick) << c.code;
            EXPECT_EQ(mi.duration, c.duration) << c.code;
            EXPECT_EQ(mi.trick_num, c.num);
            EXPECT_EQ(mi.trick_den, c.den);
            EXPECT_EQ(mi.M, 3);
            EXPECT_EQ(mi.idr_interval, 4u);
            EXPECT_EQ(mi.SAR_width, 4);
            EXPECT_EQ(mi.video_obj, 2u);
            EXPECT_EQ(mi.creation[2], 0x33u);
            EXPECT_EQ(mi.channels, 1u);
            EXPECT_EQ(mi.sample_rate, 24000u);
            EXPECT_EQ(mi.samples_per_frame, 1024u);
            EXPECT_EQ(mi.audio_duration, 3840u);
            if (c.message) {
                EXPECT_TRUE(printed("trick_rec cannot set to 0, force 1"));
            }
        }
        // ADPCM: ((block - 4 x channels) x 2) / channels + 1 samples per frame; MJPEG ticks.
        rec_movie_source src = {};
        // The start record is left null here, which the MJPEG path has to accept. M and N are 1,
        // and the tick comes from the rate and its divider: 180000 x 2 / 30 = 12000. For ADPCM
        // with two channels, (2048 - 8) x 2 / 2 + 1 = 2041 samples.
        src.config = &cfg;
        src.fourcc = REC_FOURCC_MJPG;
        src.mjpeg_rate = 30;
        src.mjpeg_divider = 2;
        src.trick_num = src.trick_den = 1;
        src.audio_tag = REC_AUDIO_ADPCM;
        src.channel_mode = 2;
        src.sample_rate = 32000;
        src.frame_size = 2048;
        // For MJPEG the two buffer objects change places in the movie record: the second one, 5,
        // becomes the main video object, and the first one, 2, the secondary.
        cfg.iav_obj2 = 5;
        rec_movie_info mi{};
        rec_fill_movie_info(&src, 0, &mi);
        EXPECT_EQ(mi.samples_per_frame, 2041u);
        EXPECT_EQ(mi.tick, 12000u);
        EXPECT_EQ(mi.M, 1);
        EXPECT_EQ(mi.N, 1);
        EXPECT_EQ(mi.video_obj, 5u);
        EXPECT_EQ(mi.video_obj2, 2u);
    });
    run_ms(30000);
}

TEST_F(RecEnc, VbrCalibrationLookUp)
{
    start([&] {
        up(false);
        // The table's own rows answer exactly.
        for (unsigned i = 0; i < rec_vbr_table_rows; i++) {
            const rec_vbr_row &row = rec_vbr_table[i];
            const UW rate = 8000000;
            const rec_vbr_request r = {row.width, row.height, row.frame_rate, row.field, 0, rate, row.M, row.N, row.idr};
            // The row's rate is a code: 0 and 1 stand for 30 frames a second and 3 for 60, other
            // values for themselves. The sum below must stay in step with the calculation under
            // test, including the point where it cuts to an integer, which is before the offset is
            // taken off and not after.
            const double f = row.frame_rate <= 1 ? 30 : row.frame_rate == 3 ? 60 : row.frame_rate;
            const double p = f * row.width * row.height;
            const int want = static_cast<int>(((row.b * (rate / p) + row.a) * row.c * p) * 1e-8) - row.offset;
            // The first row with the highest score wins: a later duplicate of M, N is never asked.
            if (rec_calc_vbr_calibration(&r) != want)
                ADD_FAILURE() << "row " << i;
        }
        const rec_vbr_request hd = {1920, 1088, 1, 1, 0, 12000000, 3, 15, 1};
        EXPECT_EQ(rec_calc_vbr_calibration(&hd), 182);
        EXPECT_TRUE(printed("rec_calc_vbr_calibration: found fitting(nearest) data; GOP(M,N,Idr_interval) 3 15 1, 3 15 1"));
        // The nearest GOP: M 3, N 20 has no row; M 3's row scores 10.
        const rec_vbr_request near = {1920, 1088, 1, 1, 0, 12000000, 3, 20, 2};
        EXPECT_EQ(rec_calc_vbr_calibration(&near), 182);
        // An uncalibrated size: a pseudo-random value below 255.
        for (int i = 0; i < 3; i++) {
            // The wait moves virtual time between the calls. The values themselves are not
            // predictable here, so only the range from 0 to 254 is checked.
            dly_tsk(97);
            const rec_vbr_request none = {1000, 500, 1, 1, 0, 8000000, 3, 15, 1};
            const int v = rec_calc_vbr_calibration(&none);
            EXPECT_GE(v, 0);
            EXPECT_LT(v, 255);
        }
        EXPECT_TRUE(printed("rec_calc_vbr_calibration: Cannot find fitting data; width: 1000, height: 500, frate: 0x1, "
                            "GOP(M,N,Idr_interval) 3 15 1"));
    });
    run_ms(30000);
}

TEST(RecHelpers, PiecewiseLinearSettersAndRates)
{
    // Between two points the value is interpolated, and outside them the end values hold: 0 gives
    // 100 and 99 gives 150. On the falling stretch from 10 to 20 the result is one below the exact
    // line: 15 lies at 75 and gives 74, 16 lies at 70 and gives 69. On the rising stretch 30 gives
    // exactly 100.
    const UH x[] = {10, 20, 40};
    const UB y[] = {100, 50, 150};
    struct {
        UH v;
        UB want;
    } cases[] = {{0, 100}, {10, 100}, {15, 74}, {16, 69}, {20, 50}, {30, 100}, {39, 145}, {40, 150}, {99, 150}};
    for (auto &c : cases)
        EXPECT_EQ(rec_pwl_lookup(x, y, 3, c.v), c.want) << c.v;
    UB ext[40];
    for (unsigned i = 0; i < 40; i++)
        ext[i] = static_cast<UB>(i);
    rec_set_enc_ext(ext);
    EXPECT_EQ(memcmp(rec_get_enc_ext(), ext, 40), 0);
    rec_h264_start s{};
    rec_start_record_default(&s);
    // The two arrays differ in the first byte alone, which acts as the switch. When it is 0 the
    // other five bytes are ignored and the fields are cleared, so the 9 written by the first call
    // must not remain.
    const UB on[6] = {1, 9, 8, 7, 6, 5}, off[6] = {0, 9, 8, 7, 6, 5};
    rec_set_rc_adj(on, &s);
    EXPECT_EQ(s.I_IDR_sp_rc_handle_mask, 9);
    EXPECT_EQ(s.I_class_adj_limit, 5);
    rec_set_rc_adj(off, &s);
    EXPECT_EQ(s.I_IDR_sp_rc_handle_mask, 0);
    EXPECT_EQ(s.I_QP_adj_str, 0);
    EXPECT_NEAR(rec_frame_rate_of_code(1), 29.97, 0.01);
    EXPECT_NEAR(rec_frame_rate_of_code(2), 59.94, 0.01);
    EXPECT_EQ(rec_frame_rate_of_code(25), 25.0);
    // Codes and rates do not map one to one: 30000/1001 becomes 1 and 60000/1001 becomes 3, while
    // other rates use the rounded frame rate as the code, so 120000/1001 is 120. Going the other
    // way, code 2 is also read as 59.94.
    EXPECT_EQ(rec_fps_code(30000, 1001), 1);
    EXPECT_EQ(rec_fps_code(60000, 1001), 3);
    EXPECT_EQ(rec_fps_code(120000, 1001), 120);
    EXPECT_EQ(rec_fps_code(25, 1), 25);
    // The width goes up to a multiple of 32 only if the picture is rotated and the third argument
    // is 1: 1000 gives 1024 there and 1008 otherwise. The height goes up to a multiple of 16 in
    // each case, 562 to 576.
    struct {
        UH w, h;
        bool rot;
        UB m;
        UH ww, wh;
    } al[] = {{1000, 562, true, 1, 1024, 576}, {1000, 562, true, 3, 1008, 576}, {1000, 562, false, 1, 1008, 576}};
    for (auto &c : al) {
        UH w = c.w, h = c.h;
        rec_align_encode_size(&w, &h, c.rot, c.m);
        EXPECT_EQ(w, c.ww);
        EXPECT_EQ(h, c.wh);
    }
}

TEST(RecWindow, StillWindowRule)
{
    // When enlarging, the output is 9/8 of the aligned size: 300 x 170 becomes 320 x 176 and then
    // 360 x 198. With a maximum width of 320 there is no room for 360, so the output equals the
    // window and enlarge comes back as 0. 1280 x 720 is not enlarged either, although 1440 x 810
    // would fit. An offset appears on one axis only: y = 540 - 368 / 2 = 356 for a wider target, x
    // = 400 - 600 / 2 = 100 for a narrower one. Mode 4 leaves 600 x 450 unaligned.
    struct {
        rec_still_window in;
        UH width, height, out_w, out_h, x, y;
        UB enlarge;
    } cases[] = {
        // mode, enlarge, src, dst, align, max w/h, out w/h, w/h, x/y, centre x/y
        {{1, 1, AR_4_3, AR_4_3, 32, 1280, 720, 0, 0, 300, 170, 0, 0, 0, 0, {}}, 320, 176, 360, 198, 0, 0, 1},
        {{1, 1, AR_4_3, AR_4_3, 16, 1920, 1088, 0, 0, 1280, 720, 0, 0, 0, 0, {}}, 1280, 720, 1280, 720, 0, 0, 0},
        {{1, 1, AR_4_3, AR_4_3, 16, 320, 1088, 0, 0, 320, 240, 0, 0, 0, 0, {}}, 320, 240, 320, 240, 0, 0, 0},
        {{1, 0, AR_4_3, AR_4_3, 16, 1280, 720, 0, 0, 300, 170, 0, 0, 0, 0, {}}, 304, 176, 304, 176, 0, 0, 0},
        {{1, 1, AR_4_3, AR_16_9, 16, 1280, 720, 0, 0, 640, 360, 0, 0, 960u << 16, 540u << 16, {}}, 640, 368, 720, 414, 0, 356, 1},
        {{4, 1, AR_16_9, AR_4_3, 16, 1280, 720, 0, 0, 600, 450, 0, 0, 400u << 16, 300u << 16, {}}, 600, 450, 600, 450, 100, 0, 0},
    };
    for (auto &c : cases) {
        // The rule works in place, reading the request and writing the result in the same record,
        // so each row is copied first.
        rec_still_window w = c.in;
        rec_calc_still_window(&w);
        EXPECT_EQ(w.width, c.width);
        EXPECT_EQ(w.height, c.height);
        EXPECT_EQ(w.out_w, c.out_w);
        EXPECT_EQ(w.out_h, c.out_h);
        EXPECT_EQ(w.x, c.x);
        EXPECT_EQ(w.y, c.y);
        EXPECT_EQ(w.enlarge, c.enlarge);
        // The factors are 16.16 fixed point like the centre coordinates, so 0x10000 is a scale of
        // exactly 1.
        EXPECT_EQ(w.factor[0], 0x10000u);
        EXPECT_EQ(w.factor[1], 0x10000u);
    }
}

TEST_F(RecEnc, PreviewAspectWindow)
{
    start([&] {
        up(false);
        // The fit works in square pixels and converts back with the device's pixel ratio. On the
        // 960 x 240 panel with ratio 4/9, a 4:3 picture 240 lines high is 320 square pixels wide,
        // which is 720 device pixels, centred at (960 - 720) / 2 = 120. A device without a size
        // falls back to 720 x 480.
        struct {
            rec_display_device d;
            UB channel, mode;
            UH aspect;
            UB opt0;
            UH w, h, x, y;
            UB flag_a, byte_b;
        } cases[] = {
            {{AR_16_9, 960, 240, 4.0f / 9.0f, {0, 7}, {}}, 1, 1, AR_4_3, 0, 720, 240, 120, 0, 1, 7},
            // The usable area is 1278 x 712: fitting its width overflows (720), its height gives 1268.
            {{AR_16_9, 1920, 1080, 1.0f, {2, 3}, {}}, 0, 1, 0, 0, 1268, 712, 5, 0, 0, 3},
            {{AR_16_9, 1920, 1080, 1.0f, {0, 0}, {}}, 1, 3, AR_4_3, 1, 1440, 1080, 240, 0, 0, 0},
            {{AR_4_3, 640, 480, 1.0f, {0, 0}, {}}, 1, 0, AR_16_9, 0, 640, 360, 0, 60, 9, 9},
            {{0, 0, 0, 1.0f, {1, 1}, {}}, 0, 0, 0, 0, 720, 480, 0, 0, 1, 0},
        };
        for (auto &c : cases) {
            rec_preview_window r = {};
            r.mode = c.mode;
            // The 9s show whether the two bytes are written. In the 640 x 480 row they must still
            // be there after the call, while in the other rows they are replaced.
            r.flag_a = r.byte_b = 9;
            r.channel = c.channel;
            r.aspect = c.aspect;
            r.option[0] = c.opt0;
            rec_fit_preview_window(&r, c.d);
            EXPECT_EQ(r.width, c.w) << c.d.width;
            EXPECT_EQ(r.height, c.h) << c.d.width;
            EXPECT_EQ(r.x, c.x) << c.d.width;
            EXPECT_EQ(r.y, c.y) << c.d.width;
            EXPECT_EQ(r.flag_a, c.flag_a) << c.d.width;
            EXPECT_EQ(r.byte_b, c.byte_b) << c.d.width;
        }
        // A device whose aspect has no height part: the whole usable area.
        rec_preview_window r = {};
        rec_fit_preview_window(&r, {0x1000, 800, 480, 1.0f, {}, {}});
        EXPECT_TRUE(printed("Unknown device AR!! No preview AR adjusting!"));
        EXPECT_EQ(r.width, 800);
        EXPECT_EQ(r.height, 480);
        // Rounding to 4 makes both fits overflow a 2 x 2 device of 1:1: the rule ends with the
        // second fit (the height filled) instead of alternating for ever.
        rec_preview_window t = {};
        t.channel = 1;
        rec_fit_preview_window(&t, {AR_1_1, 2, 2, 1.0f, {}, {}});
        EXPECT_EQ(t.height, 2);
        EXPECT_EQ(t.width, 4);
        // Through the display: the device record of channel 0 (a display of width 0: no device).
        auto &disp = testsupport::display_fake::get();
        // Same panel as in the first table row, so the same 720 and 120 are expected, but with 5
        // as the second device byte to prove that the record came from the display's answer and
        // not from an earlier call.
        testsupport::answer_display_device({AR_16_9, 960, 240, 4.0f / 9.0f, {0, 5}});
        rec_preview_window q = {};
        q.mode = 1;
        q.channel = 1;
        q.aspect = AR_4_3;
        rec_calc_preview_ar_window(&q);
        EXPECT_EQ(q.width, 720);
        EXPECT_EQ(q.x, 120);
        EXPECT_EQ(q.byte_b, 5);
        // One query is enough for a window, and it must ask for the request's own channel, which
        // is 1 here.
        ASSERT_EQ(disp.count(D1_CMD_CHAN_INFO), 1u);
        EXPECT_EQ(disp.calls_of(D1_CMD_CHAN_INFO)[0].p1, 1u);
    });
    run_ms(30000);
}

TEST_F(RecEnc, RotationBlackBarsAndStreamWindow)
{
    start([&] {
        up(false);
        auto &simg = testsupport::sensor_img_fake::get();
        G_rec_video.special_rot_ar = 0;
        // At 90 degrees the width is the movie height times the inverted aspect, rounded up to 16.
        // The movie height for 1088 encoded lines is 1080, so 4:3 gives 1080 x 3 / 4 = 810 and
        // then 816. With black bars the encoded width must come out above 320: 240 lines give 192
        // with bars of 64, exactly 320, and are refused with the width left as it was.
        struct {
            UH aspect, main_w, main_h;
            UB black;
            int result;
            UH enc_w, movie_h;
        } cases[] = {
            {0x403, 1920, 1088, 0, 0, 816, 1080},    // 810, rounded up to 16
            {0x1009, 1920, 1088, 0, 0, 608, 1080},   // 607, rounded up to 16
            {0x302, 1920, 1088, 0, 0, 720, 1080},
            {0x1509, 1920, 1088, 0, 0, 464, 1080},
            {0x403, 1280, 720, 0, 0, 544, 720},
            {0x403, 320, 240, 1, -1, 320, 240},      // 192 + 2 x 64 = 320: refused
            {0x403, 1280, 720, 1, 0, 1280, 720},     // 544 + 2 x 368
        };
        for (auto &c : cases) {
            G_rec_video.display_aspect = c.aspect;
            rec_rotation r = {};
            r.flags = ROT_90;
            r.black_bar = c.black;
            r.main_w = c.main_w;
            r.main_h = c.main_h;
            EXPECT_EQ(rec_venc_rotation_chk(&r), c.result) << c.aspect;
            EXPECT_EQ(r.enc_w, c.enc_w) << std::hex << c.aspect;
            EXPECT_EQ(r.movie_h, c.movie_h) << std::hex << c.aspect;
        }
        EXPECT_TRUE(printed("encode_w of black bar is out of spec, this value should be large than 320    320"));
        EXPECT_TRUE(printed("vert_black_bar_MB_width, user set to  23"));
        // Seven rows ran but only six results were sent, because the refused one must not reach
        // the sensor-image manager. The 23 printed above is the bar width in macroblocks: 368 /
        // 16.
        EXPECT_EQ(simg.count(SIMG_ROTATION_RESULT), 6u);
        G_rec_video.special_rot_ar = 1;
        rec_rotation r = {};
        r.flags = ROT_MIRROR;
        r.main_w = 1280;
        r.main_h = 720;
        rec_venc_rotation_chk(&r);
        EXPECT_EQ(r.rot_h, 720);
        // The zoom is 16.16 fixed point, cut and not rounded: 1.7778 x 65536 = 116509.9 gives
        // 116509. The constant 1.7778 has to stay as written, since 16.0 / 9 would give another
        // integer.
        EXPECT_EQ(r.zoom, static_cast<UW>(1.7778 * 65536));
        r.main_w = 1000;
        rec_venc_rotation_chk(&r);
        EXPECT_TRUE(printed("rec_venc_rotation_chk: Unsupported ZQ2 resolution: 1000 x 720"));
        // Without rotation bits nothing is told.
        const size_t told = simg.count(SIMG_ROTATION_RESULT);
        rec_rotation none = {};
        none.main_w = 1920;
        EXPECT_EQ(rec_venc_rotation_chk(&none), 0);
        EXPECT_EQ(simg.count(SIMG_ROTATION_RESULT), told);

        // With rotated_m1 set the width is aligned to 32, so 300 becomes 320 and the output 320 x
        // 9 / 8 = 360. The same record is then used again with rotated_m1 clear, which aligns to
        // 16 and gives 304. Since the calls change the record, the width has to be set anew before
        // each one.
        rec_stream_window s = {};
        s.max_w = 1280;
        s.max_h = 720;
        s.width = 300;
        s.height = 170;
        s.enlarge = 1;
        s.rotated_m1 = 1;
        rec_calc_stream_window(&s, 1);
        EXPECT_EQ(s.width, 320);
        EXPECT_EQ(s.height, 176);
        EXPECT_EQ(s.out_w, 360);
        EXPECT_EQ(s.tick, 6006u);
        EXPECT_EQ(s.time_scale, 180000u);
        s.width = 300;
        s.rotated_m1 = 0;
        EXPECT_EQ(rec_calc_stream_window(&s, 2), 0u);
        EXPECT_EQ(s.width, 304);
        EXPECT_EQ(s.tick, 3003u);
        // Larger than the system's stream window: refused, nothing applied.
        s.width = 1000;
        // Cleared so that the check after the refusal can tell an untouched tick from the one the
        // call before had left.
        s.tick = 0;
        EXPECT_EQ(rec_set_sec_stream_window(&s, 25, 640, 480), -1);
        EXPECT_TRUE(printed("sec stream enc window bigger than system setting"));
        EXPECT_EQ(s.width, 1000);
        EXPECT_EQ(s.tick, 0u);
        // 600 is aligned to 608 and stays within the 640 allowed, so the window is accepted, and
        // 25 frames a second give a tick of 180000 / 25 = 7200.
        s.width = 600;
        EXPECT_EQ(rec_set_sec_stream_window(&s, 25, 640, 480), 0);
        EXPECT_EQ(s.width, 608);
        EXPECT_EQ(s.tick, 7200u);
    });
    run_ms(30000);
}

TEST_F(RecEnc, PivBlankingAndSetUp)
{
    start([&] {
        up(false);
        // 0xff stands for skip mode and 0 for no blanking at all. The rows come in pairs around
        // the decisions: with flags 1, 800 us still gives 0 and 799 us already skips; 700 us skips
        // at width 1280 but gives 0 at 2560, since skip mode is limited to 1920. The PIV mode also
        // counts, as 3000 us gives 0x707 with mode 1 and 0x505 with mode 0.
        struct {
            UW vb, flags;
            UB tv, piv_mode;
            UH width;
            UW want;
        } cases[] = {
            {3000, 0, 0, 1, 1280, 0x707}, {3000, 0, 0, 0, 1280, 0x505}, {700, 0, 0, 1, 1280, 0xff},
            {700, 0, 0, 1, 2560, 0},      {900, 0, 0, 0, 1280, 0},       {1100, 0, 0, 0, 1280, 0x808},
            {25000, 0, 0, 0, 1280, 0x303}, {25000, 0, 0, 1, 1280, 0x505}, {1600, 0, 0, 1, 1280, 0x808},
            {800, 1, 0, 1, 1280, 0},      {799, 1, 0, 1, 1280, 0xff},    {799, 2, 1, 0, 1280, 0xff},
            {799, 2, 0, 0, 1280, 0xff},   {5000, 2, 0, 0, 1280, 0x404},
        };
        for (auto &c : cases) {
            const rec_piv_blank_in in = {c.vb, c.flags, c.tv, c.piv_mode, c.width};
            EXPECT_EQ(rec_piv_blank_period(&in), c.want) << c.vb << " " << c.flags;
        }
        EXPECT_TRUE(printed("VB time 3000   us,blank_period_duration=707"));
        EXPECT_TRUE(printed("skip mode of PIV only support  width <=1920 ,force to BLANKING = 0"));

        // In this mode a time too short for blanking is an error and does not fall back to skip
        // mode, so 700 us is refused with a message. At 3000 us the value is the one from the
        // table above for PIV mode 1, and without a size of its own the request takes the main
        // size.
        G_rec_video.blanking_mode = 2;
        rec_piv_request r = {};
        r.main_w = 1920;
        r.main_h = 1080;
        r.vb_us = 700;
        EXPECT_EQ(rec_setup_piv_params(&r), -1);
        EXPECT_TRUE(printed("vbtime is too short, must run skip mode.please set BLANKING_MODE to skip mode 700 us"));
        r.vb_us = 3000;
        G_recorder.piv_mode = 1;
        EXPECT_EQ(rec_setup_piv_params(&r), 0);
        EXPECT_EQ(r.piv_w, 1920);
        EXPECT_EQ(r.piv_h, 1080);
        EXPECT_EQ(r.duration, 0x707u);
        // Blanking mode 1 takes the configured duration, and some byte values are turned into
        // flags. A high byte of 1 gives duration 0x102 and flag 0x40, a low byte of 0xbb gives
        // flag 4, and 0x1bb gives both. 0x505 holds neither and passes through unchanged with no
        // flags.
        struct {
            UH dur;
            UW want;
            UB flags;
        } conv[] = {{0x1ff, 0x102, 0x40}, {0xbb, 0xff, 4}, {0x1bb, 0x102, 0x44}, {0x505, 0x505, 0}};
        G_rec_video.blanking_mode = 1;
        for (auto &c : conv) {
            G_rec_video.blank_duration = c.dur;
            rec_piv_request q = {};
            q.width = 1001;
            q.height = 563;
            // For a rotated request the sides are swapped after rounding up: 563 becomes 568 and
            // is the width, 1001 becomes 1008 and is the height. 568 is a multiple of 8 but not of
            // 16.
            q.rotated = 1;
            ASSERT_EQ(rec_setup_piv_params(&q), 0);
            EXPECT_EQ(q.duration, c.want);
            EXPECT_EQ(q.sn_flags, c.flags);
            EXPECT_EQ(q.piv_w, 568);
            EXPECT_EQ(q.piv_h, 1008);
        }
        G_rec_video.blanking_mode = 0;
        rec_piv_request y = {};
        y.yuv_input = 1;
        EXPECT_EQ(rec_setup_piv_params(&y), -1);
        y.yuv_input = 0;
        // With a thumbnail the PIV height goes up to a multiple of 16, so 360 becomes 368. Mode 0
        // gives the skip duration without looking at the blanking time, which is left at 0 here.
        y.thumbnail = 1;
        y.width = 640;
        y.height = 360;
        EXPECT_EQ(rec_setup_piv_params(&y), 0);
        EXPECT_EQ(y.duration, 0xffu);
        EXPECT_EQ(y.piv_h, 368);
    });
    run_ms(30000);
}

TEST_F(RecEnc, IdspLoadEstimate)
{
    start([&] {
        up(false);
        // The input is built so that the load limits lie close together. Counted in lines of 1920
        // pixels, back_main is 1080 x 1.15 = 1242 and main_win 1125 x 1.10 = 1237.5, so back_main
        // decides the total. The input rate is 30000 / 1001, yet the expected loads count a full
        // 30 frames a second.
        rec_idsp_load_in in = {};
        in.cap_w = 1920;
        in.cap_h = 1080;
        in.frame_lines = 1125;
        in.slow_ratio = 1;
        in.rate_num = 30000;
        in.rate_den = 1001;
        in.cfa_w = 1920;
        in.cfa_h = 1080;
        in.sensor_input = 1;
        in.idsp_cfg_count = 1;
        in.rescale_percent = 100;
        in.vb_us = 150;
        in.enc_fps = 30;
        in.pv_w = 960;
        in.pv_h = 540;
        in.pv_fps = 60;
        in.pv_pixel_ratio = 1;
        in.main_w = 1920;
        in.main_h = 1080;
        in.piv_w = 1920;
        in.piv_h = 1080;
        rec_idsp_load o = {};
        rec_estimate_idsp_load(&in, &o);
        const uint64_t b = uint64_t(1920) * 1080 * 30;
        EXPECT_EQ(o.back_main, b * 115 / 100);          // blanking below 200 us
        EXPECT_EQ(o.front, uint64_t(1920) * 1125 * 30 / 2 * 105 / 100);
        EXPECT_EQ(o.vin, uint64_t(1920) * 1125 * 30 / 4);
        EXPECT_EQ(o.back_preview, uint64_t(960) * 540 * 60 * 110 / 100);
        EXPECT_EQ(o.main_win, uint64_t(1920.0 * 1080 * 30 * 1125 / 1080) * 110 / 100);
        EXPECT_EQ(o.total, o.back_main);
        EXPECT_EQ(o.clock_mhz, UW(o.total / 1000000 + 1));
        // 200 us is the first value with the lower margin of 110 %, which brings back_main down to
        // 1188 lines and lets main_win at 1237.5 decide the total. A configuration count above 1
        // adds 10 % to that total, and a second stream lowers the preview margin from 110 to 105
        // %.
        in.vb_us = 200;
        in.idsp_cfg_count = 3;
        in.second_stream = 1;
        rec_estimate_idsp_load(&in, &o);
        EXPECT_EQ(o.back_main, b * 110 / 100);
        EXPECT_EQ(o.back_preview, uint64_t(960) * 540 * 60 * 105 / 100);
        EXPECT_EQ(o.total, o.main_win * 110 / 100);
        EXPECT_TRUE(printed("max_idsp * 1.10 for 2 idsp cfg feature = " + std::to_string(o.total)));
        // With oversampling the load follows the width from the sensor side and not the 1920 of
        // the main window: a CFA width of 3000 is counted as 3328.
        in.oversampling = 1;
        in.cfa_w = 3000;
        rec_estimate_idsp_load(&in, &o);
        EXPECT_EQ(o.back_main, uint64_t(3328) * 1080 * 30 * 110 / 100);
        // Zero frame lines make the sensor mode unusable; this must end in the message and not in
        // a division by zero.
        in.frame_lines = 0;
        rec_estimate_idsp_load(&in, &o);
        EXPECT_TRUE(printed("ERROR!!!! sensor mode invalid!!!!"));
    });
    run_ms(30000);
}

TEST_F(RecEnc, PreviewStartSendsItsCommandsInOrder)
{
    start([&] {
        up(false);
        auto &simg = testsupport::sensor_img_fake::get();
        rec_capture_cfg cfg;
        rec_capture_cfg_default(&cfg);
        EXPECT_EQ(cfg.preview_src, 0xff);
        EXPECT_EQ(cfg.main_w, 720);
        EXPECT_EQ(cfg.enable[2], 1);
        cfg.main_w = cfg.enc_w = 1920;
        // Movie and encode height differ on purpose, 1080 against 1088, so the two capture windows
        // can be told apart in the recorded list and their order be checked.
        cfg.main_h = 1080;
        cfg.enc_h = 1088;
        cfg.rotate = ROT_MIRROR;
        cfg.yuv_input = 2;
        rec_idsp_load_in load = {};
        load.cap_w = 1920;
        load.cap_h = 1080;
        load.frame_lines = 1125;
        load.slow_ratio = 1;
        load.rate_num = 30;
        load.rate_den = 1;
        load.cfa_w = 1920;
        load.cfa_h = 1080;
        load.enc_fps = 30;
        load.vb_us = 500;
        rec_res_mode mode = {};
        // Has to be asked for before the start call, because the list is filled while the commands
        // arrive and is held here by reference.
        std::vector<main_window> &windows = watch_main_windows();
        EXPECT_EQ(rec_setup_video_pipeline_start(&cfg, 0x100, &load, &mode), 0);
        // The encode window, then the main window, each a record of the video path.
        EXPECT_EQ(windows, (std::vector<main_window>{{true, 0, 1920, 1088}, {true, 0, 1920, 1080}}));
        // Only the command numbers are compared at first. Once the order is known to be right, the
        // fixed indices used on simg.calls below refer to the intended commands.
        std::vector<UW> order;
        for (const mw_call &c : simg.calls)
            order.push_back(c.cmd);
        EXPECT_EQ(order, (std::vector<UW>{SIMG_OVERSAMPLING, SIMG_PREVIEW_ENABLES, SIMG_VIN_MODE, SIMG_CAPTURE_WINDOW,
                                          SIMG_CAPTURE_WINDOW, SIMG_ROTATION_BITS, SIMG_YUV_INPUT, SIMG_BINNING}));
        EXPECT_EQ(simg.calls[0].p1, 0u);            // no oversampling at 1920
        EXPECT_EQ(simg.calls[5].p1, ROT_MIRROR);
        EXPECT_EQ(simg.calls[6].p1, 0x10a00u);
        EXPECT_EQ(simg.calls[6].p2, 0x19u);
        EXPECT_EQ(simg.calls[7].p1, 2u);            // ((0x100 >> 8 & 3) + 1) % 3
        EXPECT_EQ(mw_get_enc_hd_flag(), 1);
        EXPECT_EQ(mode.main_w, 1920);
        EXPECT_GT(mode.idsp_mhz, 60);
        EXPECT_EQ(res().count(RES_SET_VIDEO_MODE), 1u);
        // No image pipeline is registered in this test. That failure is only logged: the start
        // above still returned 0, and the later steps such as the resource mode and the algorithm
        // restart were carried out.
        EXPECT_TRUE(printed("rec_setup_video_pipeline: image pipeline set-up failed"));   // none registered
        EXPECT_EQ(testsupport::img_algo_fake::get().count(ALGO_RESTART), 1u);
        // With a second stream the binning index is 0; a pipe that forbids it gets no restart.
        simg.calls.clear();
        cfg.second_stream = 1;
        cfg.no_algo_restart = 1;
        rec_setup_video_pipeline_start(&cfg, 0x100, &load, &mode);
        EXPECT_EQ(simg.calls_of(SIMG_BINNING)[0].p1, 0u);
        // The count is still 1 from the first start, because the calls of this fake were not
        // cleared; the second start added no restart.
        EXPECT_EQ(testsupport::img_algo_fake::get().count(ALGO_RESTART), 1u);
    });
    run_ms(30000);
}

// The whole set-up at preview start: the display devices read, the preview window of the display
// fed by preview A set on it with the rotation (again for the upright rotated picture), the
// preview size handed to the preview processor,
// the rotated encode window, then the resource mode and the sensor-image sequence; a configured
// second stream without its record is logged; a changed output re-applies one display's window.
TEST_F(RecEnc, PipelineSetUpAtPreviewStart)
{
    start([&] {
        up(false);
        auto &simg = testsupport::sensor_img_fake::get();
        auto &disp = testsupport::display_fake::get();
        testsupport::answer_display_device({AR_16_9, 1920, 1080, 1.0f, {0, 3}});
        testsupport::answer_video_layer(false);
        G_rec_video.display_aspect = AR_16_9;
        // Starts from an empty state, as the fixture does not restore this global and the set-up
        // reads the mode word and the load figures from it.
        G_rec_vpipe = rec_vpipe_state{};
        G_rec_vpipe.mode_word = 0x100;
        // The two preview sizes in this record are 0, so the 400 x 712 found later in the preview
        // load can only come from the window that the set-up worked out itself.
        G_rec_vpipe.load = {1920, 1088, 1125, 1, 30, 1, 1920, 1088, 0, 0, 1, 1, 100, 500, 30.0, 0, 0, 30.0, 1.0, 0, 0, 0, 0};
        rec_capture_cfg cfg;
        rec_capture_cfg_default(&cfg);
        cfg.main_w = cfg.enc_w = 1920;
        cfg.main_h = cfg.enc_h = 1088;
        cfg.rotate = ROT_90;
        cfg.display_src[0] = 0x10;   // display 0 shows preview A; display 1 none
        cfg.second_stream = 1;
        // Cleared after the display answers are prepared, so the order checked below starts with
        // the set-up's own first command.
        disp.calls.clear();
        ASSERT_EQ(rec_setup_video_pipeline(1, &cfg), 0);
        EXPECT_EQ(cfg.enc_w, 608);   // 1088 x 9 / 16 rounded up to 16
        std::vector<UW> order;
        for (const mw_call &c : disp.calls) order.push_back(c.cmd);
        // The window set for the system's aspect, then again for the rotated picture.
        EXPECT_EQ(order, (std::vector<UW>{D1_CMD_CHAN_INFO, DISP_CMD_VIDEO_LAYER_ON, D1_CMD_CHAN_INFO,
                                          DISP_CMD_VIDEO_LAYER_ON, DISP_CMD_SET_WINDOW, DISP_CMD_ROTATION,
                                          DISP_CMD_SET_WINDOW, DISP_CMD_ROTATION}));
        const mw_call win = disp.calls_of(DISP_CMD_SET_WINDOW)[0];
        EXPECT_EQ(win.p1, DISP_WINDOW_FLAGGED);   // channel 0, the window's aspect flag set
        EXPECT_EQ(disp.calls_of(DISP_CMD_ROTATION)[0].p2, 1u);
        // Channel 0 of a 1920 x 1080 device (1278 x 712 usable) shows the rotated 9:16 picture upright.
        const UH want[4] = {400, 712, 0, 0};
        EXPECT_EQ(std::vector<UH>(G_rec_vpipe.preview, G_rec_vpipe.preview + 4), std::vector<UH>(want, want + 4));
        order.clear();
        for (const mw_call &c : simg.calls) order.push_back(c.cmd);
        EXPECT_EQ(order, (std::vector<UW>{SIMG_ROTATION_RESULT, SIMG_OVERSAMPLING, SIMG_PREVIEW_ENABLES, SIMG_VIN_MODE,
                                          SIMG_CAPTURE_WINDOW, SIMG_CAPTURE_WINDOW, SIMG_ROTATION_BITS, SIMG_YUV_INPUT,
                                          SIMG_BINNING}));
        EXPECT_EQ(simg.calls_of(SIMG_VIN_MODE)[0].p1, 0x100u);
        EXPECT_EQ(simg.calls_of(SIMG_BINNING)[0].p1, 0u);   // a second stream
        EXPECT_EQ(res().count(RES_SET_VIDEO_MODE), 1u);
        EXPECT_EQ(G_rec_vpipe.res.main_w, 1920);
        // The clock that goes into the resource mode must be the one from the estimate just made,
        // so both places are compared and not a fixed number.
        EXPECT_EQ(G_rec_vpipe.res.idsp_mhz, G_rec_vpipe.last.clock_mhz);
        EXPECT_GT(G_rec_vpipe.res.idsp_mhz, 60);
        EXPECT_EQ(G_rec_vpipe.last.back_preview, uint64_t(400) * 712 * 30 * 105 / 100);   // with a second stream
        EXPECT_TRUE(printed("rec_setup_video_pipeline: no second stream record"));
        EXPECT_EQ(testsupport::img_algo_fake::get().count(ALGO_RESTART), 1u);
        EXPECT_EQ(G_rec_vpipe.preview_src, cfg.preview_src);
        // A changed output: only that display's window again; a channel beyond the two is refused.
        disp.calls.clear();
        simg.calls.clear();
        // The source moves from display 0 to display 1, so a single window command is expected,
        // now with channel 1 in its low bits. The sensor-image manager must hear nothing, since
        // the capture side does not change.
        cfg.display_src[0] = 0;
        cfg.display_src[1] = 0x20;   // now display 1 shows preview B
        EXPECT_EQ(rec_change_preview_output(1, &cfg), 0);
        ASSERT_EQ(disp.count(DISP_CMD_SET_WINDOW), 1u);
        EXPECT_EQ(disp.calls_of(DISP_CMD_SET_WINDOW)[0].p1, DISP_WINDOW_FLAGGED | 1u);
        EXPECT_EQ(G_rec_vpipe.preview[2], 1920);   // channel 1 uses the whole device
        EXPECT_TRUE(simg.calls.empty());
        EXPECT_EQ(rec_change_preview_output(2, &cfg), -1);
        // Nothing given for the estimate: the video input's window and rate, the input-mode word.
        G_rec_vpipe = rec_vpipe_state{};
        G_rec_video.input_mode = 2;
        rec_vin_info info = {};
        info.width = 1920, info.height = 1080, info.rate_scale = 30000, info.rate_units = 1001, info.vb_time_us = 700;
        simg.answer(0xb6001010u, 0, &info, sizeof info);
        simg.calls.clear();
        ASSERT_EQ(rec_setup_video_pipeline(1, &cfg), 0);
        EXPECT_EQ(G_rec_vpipe.load.cap_w, 1920u);
        EXPECT_EQ(G_rec_vpipe.load.rate_num, 30000u);
        EXPECT_EQ(G_rec_vpipe.load.vb_us, 700u);
        EXPECT_EQ(simg.calls_of(SIMG_VIN_MODE)[0].p1, 2u);
        EXPECT_GT(G_rec_vpipe.res.idsp_mhz, 30);
    });
    run_ms(30000);
}

// The PIV start's commands in order (skip mode with a thumbnail), a YUV input refused before any
// command, a capture without its DSP record refused; the encode resize doubles a field height and
// ends with "ENC->ENC done"; the sensor-mode estimate takes the new mode's window and rate (an
// invalid mode keeps the rate); the tuning fields land in bits 8-15 of every IDSP mode record.
TEST_F(RecEnc, PivStartResizeSensorEstimateAndModeFields)
{
    start([&] {
        up(false);
        auto &simg = testsupport::sensor_img_fake::get();
        auto &algo = testsupport::img_algo_fake::get();
        G_rec_video.blanking_mode = 0;   // skip mode
        rec_piv_request r = {};
        r.main_w = 1920;
        r.main_h = 1080;
        r.thumbnail = 1;
        rec_piv_capture st = {};
        st.thumb_w = 160, st.thumb_h = 120, st.thumb_active_h = 90;
        st.thumbnail = 1;
        simg.calls.clear();
        algo.calls.clear();
        std::vector<main_window> &windows = watch_main_windows();
        // The missing capture record is found only at the end, so the call returns -1 although the
        // whole command sequence went out. That is why the order and the parameters can still be
        // checked after a failure.
        EXPECT_EQ(rec_setup_piv(&r, &st), -1);   // no capture record
        // The PIV's still path gets the PIV size as a whole record (two half-words before).
        EXPECT_EQ(windows, (std::vector<main_window>{{true, PIV_IDSP_WORD, 1920, 1088}}));
        EXPECT_TRUE(printed("thumbnail_active_h  90"));
        EXPECT_TRUE(printed("rec_setup_piv: the still capture in recording did not start"));
        std::vector<UW> order;
        for (const mw_call &c : algo.calls) order.push_back(c.cmd);
        EXPECT_EQ(order, (std::vector<UW>{ALGO_PIV_PREPARE, ALGO_PIV_WINDOW, ALGO_PIV_IDSP}));
        EXPECT_EQ(algo.calls[2].p1, PIV_IDSP_WORD);
        order.clear();
        for (const mw_call &c : simg.calls) order.push_back(c.cmd);
        // The thumbnail command comes after the main still and its window, and the done command
        // closes the sequence with the blanking value for skip mode as its parameter.
        EXPECT_EQ(order, (std::vector<UW>{SIMG_STILL_MAIN, SIMG_CAPTURE_WINDOW, SIMG_YUV_INPUT, SIMG_STILL_THUMBNAIL,
                                          SIMG_STILL_DONE}));
        EXPECT_EQ(simg.calls[0].p1, 1920u);
        EXPECT_EQ(simg.calls[0].p2, 1088u);   // a thumbnail: the height to 16
        EXPECT_EQ(simg.calls[2].p1, PIV_IDSP_WORD);
        EXPECT_EQ(simg.calls[2].p2, UW(PIV_MODE_THUMB | PIV_MODE_SKIP));
        EXPECT_EQ(simg.calls[4].p1, PIV_BLANK_SKIP);
        simg.calls.clear();
        // The refusal of a YUV input must come before the first command, so the list cleared just
        // above has to stay empty.
        r.yuv_input = 1;
        EXPECT_EQ(rec_setup_piv(&r, &st), -1);
        EXPECT_TRUE(simg.calls.empty());
        EXPECT_EQ(rec_setup_piv(&r, nullptr), -1);

        // The encode resize.
        G_rec_vpipe = rec_vpipe_state{};
        rec_capture_cfg cfg;
        rec_capture_cfg_default(&cfg);
        // The last argument marks the height as that of a field: 360 is doubled to 720 for the
        // main window, while the width is taken as it is.
        EXPECT_EQ(rec_enc_resize(1, &cfg, 1280, 360, 1), 0);
        EXPECT_EQ(cfg.main_w, 1280);
        EXPECT_EQ(cfg.main_h, 720);
        EXPECT_EQ(G_rec_vpipe.output_changed, 0);   // applied
        EXPECT_TRUE(printed("ENC->ENC done"));

        // The sensor-mode estimate.
        rec_idsp_load_in in = {1920, 1080, 1125, 1, 30, 1, 1920, 1080, 0, 0, 1, 1, 100, 500, 30.0, 720, 480, 30.0, 1.0,
                               1920, 1080, 0, 0};
        rec_vin_info mode = {1280, 720, 60000, 1001, 0, 300, 0, 0};
        rec_idsp_load got = {}, want = {};
        // Copied before the call, because the estimate writes the new mode's values back into its
        // input record. Filling the copy by hand and running the plain estimate on it gives the
        // reference result.
        rec_idsp_load_in same = in;
        rec_estimate_idsp_load_sensor(&in, &mode, &got);
        same.cap_w = 1280, same.cap_h = 720, same.rate_num = 60000, same.rate_den = 1001, same.vb_us = 300;
        rec_estimate_idsp_load(&same, &want);
        EXPECT_EQ(got.total, want.total);
        EXPECT_EQ(got.clock_mhz, want.clock_mhz);
        // A rate of 0 / 0 marks an invalid mode. It leads to the message, and the input keeps the
        // 60000 / 1001 written by the valid mode before it.
        const rec_vin_info bad = {1280, 720, 0, 0, 0, 300, 0, 0};
        rec_estimate_idsp_load_sensor(&in, &bad, &got);
        EXPECT_TRUE(printed("ERROR!!!! sensor mode invalid!!!!"));
        EXPECT_EQ(in.rate_num, 60000u);   // the previous rate kept
        EXPECT_EQ(in.rate_den, 1001u);

        // The tuning fields.
        for (auto &m : G_rec_idsp_mode) m[0] = 0xffff00ffu;
        rec_idsp_mode_fields(0x3, 0xa);
        for (const auto &m : G_rec_idsp_mode) EXPECT_EQ(m[0], 0xffffa3ffu);
    });
    run_ms(30000);
}

// The pipeline state a sensor-mode change starts from, and the new mode the sensor answers:
// 1280 x 720 at rate_scale / 1001 frames a second, no shutter-ratio change.
void sensor_change_world(UW rate_scale)
{
    // The whole state is replaced, not patched, so neither the mode word nor the last estimate of
    // an earlier test reaches the change under test. The load describes the old mode, 1920 x 1080
    // at 30 frames a second, which makes values taken from the new one easy to spot.
    G_rec_vpipe = rec_vpipe_state{};
    G_rec_vpipe.load = {1920, 1080, 1125, 1, 30, 1, 1920, 1080, 0, 0, 1, 1, 100, 500, 30.0, 720, 480, 30.0, 1.0,
                        1920, 1080, 0, 0};
    rec_vin_info info = {};
    info.width = 1280, info.height = 720, info.rate_scale = rate_scale, info.rate_units = 1001, info.vb_time_us = 400;
    testsupport::sensor_img_fake::get().answer(0xb6001010u, 0, &info, sizeof info);
    testsupport::img_algo_fake::get().answer(ALGO_MODE_CHANGE_RATIO, 1);
}

// A sensor-mode change while encoding: the monitor stopped, the image algorithm told, timer mode
// entered only for a ratio other than 1 with the video input's resource held around it, the
// estimate of the new mode (its window and rate) in the resource mode, the algorithm told the
// rate class, the preview sequence in order, a still-during-video encode window to 32, the task's
// priority back to 41, the monitor started again; a mode that cannot be read changes nothing.
TEST_F(RecEnc, SensorModeChangeWhileEncoding)
{
    start([&] {
        up(false);
        auto &simg = testsupport::sensor_img_fake::get();
        auto &algo = testsupport::img_algo_fake::get();
        // 60000 / 1001 is 59.94 frames a second, above the limit of 30 for the rate class, so the
        // algorithm must be told 1 further down.
        sensor_change_world(60000);
        G_rec_vpipe.mode_word = 0x200;
        rec_capture_cfg cfg;
        rec_capture_cfg_default(&cfg);
        cfg.main_w = 1280, cfg.main_h = 720;
        rec_sensor_mode_req req = {0, 1, 5, 1000, 720};
        // The world set-up has already prepared the fakes, and three separate lists are compared
        // below, so all of them are emptied right before the change.
        simg.calls.clear();
        algo.calls.clear();
        res().calls.clear();
        ASSERT_EQ(rec_sensor_mode_change(1, &cfg, &req, 7), 0);
        std::vector<UW> order;
        // The queries for the mode information are left out of the list, so the test fixes the
        // order of the commands but not how often the new mode is read.
        for (const mw_call &c : simg.calls)
            if (c.cmd != 0xb6001010u) order.push_back(c.cmd);
        EXPECT_EQ(order, (std::vector<UW>{SIMG_CMD_VIN_MODE, SIMG_OVERSAMPLING, SIMG_PREVIEW_ENABLES, SIMG_VIN_MODE,
                                          SIMG_CAPTURE_WINDOW, SIMG_CAPTURE_WINDOW, SIMG_ROTATION_BITS,
                                          SIMG_YUV_INPUT}));
        EXPECT_EQ(cfg.enc_w, 1024);   // 1000 to 32
        order.clear();
        for (const mw_call &c : algo.calls) order.push_back(c.cmd);
        EXPECT_EQ(order, (std::vector<UW>{IMG_CMD_NEW_VIN_MODE, ALGO_MODE_CHANGE_PREPARE, ALGO_MODE_CHANGE_RATIO,
                                          IMG_CMD_VIN_CHANGED, ALGO_RESTART}));
        EXPECT_EQ(algo.calls_of(IMG_CMD_VIN_CHANGED)[0].p1, 1u);   // above 30 frames a second
        order.clear();
        for (const mw_call &c : res().calls) order.push_back(c.cmd);
        // The input resource is released before the new video mode is requested, so the two must
        // not be nested.
        EXPECT_EQ(order, (std::vector<UW>{RES_ACQUIRE, RES_RELEASE, RES_SET_VIDEO_MODE}));
        EXPECT_EQ(G_rec_vpipe.load.cap_w, 1280u);
        EXPECT_EQ(G_rec_vpipe.load.rate_num, 60000u);
        EXPECT_EQ(G_rec_vpipe.res.idsp_mhz, G_rec_vpipe.last.clock_mhz);
        T_RTSK rt{};
        // The change runs in the task that calls it, so the priority it leaves behind is read from
        // the test's own task.
        ref_tsk(TSK_SELF, &rt);
        EXPECT_EQ(rt.tskpri, SENSOR_CHANGE_PRI_AFTER);
        EXPECT_TRUE(printed("ENC->ENC done"));
        // The new mode unreadable.
        simg.answer(0xb6001010u, -1);
        simg.calls.clear();
        algo.calls.clear();
        EXPECT_EQ(rec_sensor_mode_change(1, &cfg, &req, 7), -1);
        EXPECT_TRUE(printed("rec_sensor_mode_change: no information of the new mode"));
        EXPECT_EQ(algo.count(IMG_CMD_VIN_CHANGED), 0u);
    });
    run_ms(30000);
}

// The mechanical shutter of a sensor-mode change: waited for 1 ms at a time until it reports its
// ready state, then closed; one that never becomes ready is given up after MSHUTTER_WAIT_MS and
// left as it is, and the change goes on; without a shutter nothing waits.
struct fake_mshutter {
    // busy is the number of status calls answered with not ready, and polls counts the calls made
    // so far. One record is shared by the two callbacks and is reset for each case.
    UW busy = 0, polls = 0;
    std::vector<UW> moves;
};
fake_mshutter g_msh;
// The counter is compared before it is raised, so busy = 3 answers three calls with not ready and
// the fourth with ready. The value ~0 is out of reach within the test and acts as a shutter that
// never gets ready.
int msh_status(UH *position, UH *state)
{
    *position = 0;
    *state = g_msh.polls++ < g_msh.busy ? 1 : MSHUTTER_READY;
    return 0;
}
// Only records the requested state, so the test can see both whether the shutter was closed and
// that it was closed just once.
int msh_move(UW state)
{
    g_msh.moves.push_back(state);
    return 0;
}
const rec_mshutter_ops msh_ops = {.status = msh_status, .move = msh_move};

TEST_F(RecEnc, SensorModeChangeWaitsForTheMechanicalShutter)
{
    start([&] {
        up(false);
        auto &algo = testsupport::img_algo_fake::get();
        sensor_change_world(30000);
        rec_capture_cfg cfg;
        rec_capture_cfg_default(&cfg);
        rec_sensor_mode_req req = {0, 0, 5, 0, 0};
        // There is one poll before each wait of 1 ms and one after the last: busy 3 means 4 polls
        // and 3 ms. A shutter that never gets ready is polled MSHUTTER_WAIT_MS + 1 times and then
        // not moved at all.
        struct {
            UW busy;
            UW polls, waited_ms;
            bool closed;
        } cases[] = {{0, 1, 0, true}, {3, 4, 3, true}, {~0u, MSHUTTER_WAIT_MS + 1, MSHUTTER_WAIT_MS, false}};
        for (const auto &k : cases) {
            SCOPED_TRACE(k.busy);
            g_msh = fake_mshutter{};
            g_msh.busy = k.busy;
            rec_mshutter_register(&msh_ops);
            SYSTIM t0{}, t1{};
            get_tim(&t0);
            ASSERT_EQ(rec_sensor_mode_change(1, &cfg, &req, 7), 0);
            get_tim(&t1);
            EXPECT_EQ(g_msh.polls, k.polls);
            EXPECT_EQ(g_msh.moves, k.closed ? std::vector<UW>{MSHUTTER_CLOSE} : std::vector<UW>{});
            // A lower bound, because the rest of the change may use up virtual time as well; the
            // exact number of waits is already fixed by the poll count.
            EXPECT_GE(t1.ltime - t0.ltime, k.waited_ms);
            EXPECT_EQ(algo.count(IMG_CMD_VIN_CHANGED) > 0, true);
        }
        EXPECT_TRUE(printed("M_sh(1) not ready for set apt wait 1ms more!!"));
        // Without registered callbacks the change must skip the shutter altogether, so the fresh
        // counter has to stay at 0.
        rec_mshutter_register(nullptr);
        g_msh = fake_mshutter{};
        ASSERT_EQ(rec_sensor_mode_change(1, &cfg, &req, 7), 0);
        EXPECT_EQ(g_msh.polls, 0u);
    });
    run_ms(60000);
}

TEST_F(RecEnc, InputSourceSwitch)
{
    start([&] {
        up(false);
        auto &simg = testsupport::sensor_img_fake::get();
        // The type and mode follow from the input number and not from the channel. 0x205 and 0x21f
        // give type 1 and mode 7, while 0x220, directly after the last of these, gives type 2 and
        // mode 2 just like 0x001.
        struct {
            UB channel;
            UH input;
            UB type, mode;
        } cases[] = {{0, 0x205, 1, 7}, {1, 0x21f, 1, 7}, {0, 0x220, 2, 2}, {1, 0x001, 2, 2}};
        for (auto &c : cases) {
            res().calls.clear();
            simg.calls.clear();
            const rec_vin_switch r = {c.channel, 0, c.input};
            EXPECT_EQ(rec_vin_source_switch(&r), 0);
            EXPECT_EQ(G_recorder.vin_src_type[c.channel], c.type) << std::hex << c.input;
            // The mode is stored once for the recorder, whereas the type is kept per channel,
            // hence the index in the line above.
            EXPECT_EQ(G_rec_video.input_mode, c.mode);
            // The input resource is held around the switch.
            ASSERT_EQ(res().calls.size(), 2u);
            EXPECT_EQ(res().calls[0], (mw_call{RES_ACQUIRE, RES_VIN, 0}));
            EXPECT_EQ(res().calls[1], (mw_call{RES_RELEASE, RES_VIN, 0}));
            ASSERT_EQ(simg.calls.size(), 1u);
            EXPECT_EQ(simg.calls[0], (mw_call{SIMG_SET_SENSOR_MODE, c.input, c.channel}));
        }
    });
    run_ms(30000);
}

TEST_F(RecEnc, InputRatesSlowShutterAndAspect)
{
    start([&] {
        up(false);
        auto &simg = testsupport::sensor_img_fake::get();
        auto &algo = testsupport::img_algo_fake::get();
        // The slow-shutter ratio multiplies the input rate before the code is chosen: 30000 / 1001
        // with ratio 2 is 59.94 and gives code 3. A ratio of 0 is reported and handled as 1. Codes
        // 1 and 3 get divider 1, and the higher rates and 25 get 10 unless frame_rate_div sets
        // another one, such as 4. A different aspect of input and encode size only prints a
        // message.
        struct {
            UW w, h, scale, units, ratio;
            UB src_type;
            UH div_setting;
            UH code, div;
            const char *msg;
        } cases[] = {
            {1920, 1080, 30000, 1001, 1, 2, 0, 1, 1, nullptr},
            {1920, 1080, 30000, 1001, 2, 2, 0, 3, 1, nullptr},
            {1920, 1080, 30000, 1001, 0, 2, 0, 1, 1, "slow shutter ratio is error value = 0"},
            {1440, 1080, 120000, 1001, 1, 2, 0, 120, 10, "Aspect Ration: vin_ar != encode_ar"},
            {1920, 1080, 25, 1, 1, 1, 0, 25, 10, nullptr},   // a YUV input
            {1920, 1080, 25, 1, 1, 2, 4, 25, 4, nullptr},    // the configured factor
            {1920, 1080, 100, 1, 1, 2, 0, 100, 10, "high frame rate  100, vdsp_int_factor is not divisible"},
        };
        for (auto &c : cases) {
            rec_vin_info info = {};
            info.width = c.w;
            info.height = c.h;
            info.rate_scale = c.scale;
            info.rate_units = c.units;
            simg.answer(0xb6001010u, 0, &info, sizeof info);
            // Both sources are given the same picture and rate, and vin_src_type alone decides
            // which one is asked. Type 1 reads the YUV manager and must still reach the code
            // expected in its row.
            yuv_img_info yuv = {};
            yuv.size[0][0] = static_cast<UH>(c.w);
            yuv.size[0][1] = static_cast<UH>(c.h);
            yuv.rate_num = c.scale;
            yuv.rate_den = static_cast<UH>(c.units);
            testsupport::yuv_img_fake::get().answer(YUV_IMG_CMD_GET_FORMAT, 0, &yuv, sizeof yuv, 1);
            algo.answer(ALGO_SLOW_SHUTTER_RATIO, 0, &c.ratio, sizeof c.ratio, 1);
            G_recorder.vin_src_type[0] = c.src_type;
            G_rec_video.frame_rate_div = c.div_setting;
            rec_h264_config cfg{};
            // The flag is set before the call and expected again afterwards together with the
            // divider, so the function must replace only the divider bits of this shared word.
            cfg.fr_bits = H264_FORCE_INTLC_TB_I;
            // Each row returns 0, including those that print a message: a bad ratio, a different
            // aspect or an indivisible rate is reported but does not stop the recording set-up.
            EXPECT_EQ(rec_check_vin_rates(&cfg, 0, 1920, 1080, 3, 2), 0);
            EXPECT_EQ(G_rec_video.vin_rate_code[0], c.code) << c.scale << " x " << c.ratio;
            EXPECT_EQ(cfg.fr_bits, H264_FORCE_INTLC_TB_I | c.div) << c.scale;
            if (c.msg) {
                EXPECT_TRUE(printed(c.msg)) << c.msg;
            }
        }
    });
    run_ms(30000);
}

}  // namespace
