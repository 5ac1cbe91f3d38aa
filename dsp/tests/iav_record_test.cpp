// Recordings through the IAV video encode API against the DSP model: pre-processing, encoder
// set-up and start, the frames taken from the descriptors as a consumer takes them, pause and
// resume, the stop; the bytes of the descriptors as a .h264 file, judged by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "dsp/cmd_preview.h"
#include "dsp/cmd_sys.h"
#include "dsp/dsp_state.h"
#include "dsp/iav_enc.h"
#include "dsp/iav_imgproc.h"
#include "dsp/iav_dec.h"
#include "dsp/iav_msg.h"
#include "dsp/iav_preview.h"
#include "dsp/iav_status.h"
#include "dsp/iav_still.h"
#include "dsp/iavobj.h"
#include "host_tools.h"
#include "mqueue/mqueue.h"
#include "soc/dsp_model.h"
#include "record_fixture.h"
#include "testsupport/temp_dir.h"

using namespace dsptest;

namespace {

TEST_F(Record, ThreeHundredFramesThroughTheEncodeApiMakeTheConfiguredStream)
{
    hosttools::require({"ffprobe", "ffmpeg"});
    recording r;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin(&r));
        take_until([&] { return r.consumed >= FRAMES; });
        end();
    }));
    EXPECT_GE(r.start, 0);
    EXPECT_GE(r.stop, 0);
    ASSERT_GE(r.consumed, FRAMES);
    EXPECT_EQ(r.bad_num, 0u);
    EXPECT_EQ(r.eos, 1u);
    // The camera's coded order: the IDR, its two leading P pictures shown before it, then an
    // anchor and the B pictures before it; time stamps at 90 kHz and 30 fps.
    ASSERT_GE(r.types.size(), 5u);
    EXPECT_EQ(r.types[0], PIC_TYPE_IDR);
    EXPECT_EQ(r.types[1], PIC_TYPE_P);
    EXPECT_EQ(r.types[2], PIC_TYPE_P);
    EXPECT_EQ(r.types[3], PIC_TYPE_P);
    EXPECT_EQ(r.types[4], PIC_TYPE_B);
    EXPECT_EQ(r.pts[0] - r.pts[1], 2u * 3000u);
    EXPECT_EQ(r.pts[0] - r.pts[2], 3000u);
    EXPECT_EQ(r.pts[3] - r.pts[0], 3u * 3000u);
    EXPECT_EQ(r.pts[4] - r.pts[0], 3000u);
    testsupport::temp_dir dir("record");
    const std::string f = write_clip(dir, "f.h264", r.bytes);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(hosttools::sh("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=nb_read_frames,width,height,r_frame_rate -of csv=p=0 '" + f + "'"),
              "320,240,30/1,300\n");
    const std::string pattern = hosttools::sh("ffprobe -v error -show_frames -show_entries frame=pict_type -of csv=p=0 '" +
                                              f + "' | tr -d '\\n'");
    std::string want;
    for (int g = 0; g < 19; g++) want += "PPIBBPBBPBBPBBP";   // an IDR (an I to ffprobe) every GOP
    EXPECT_EQ(pattern.substr(0, want.size()), want);
    EXPECT_EQ(hosttools::sh("ffmpeg -v error -i '" + f + "' -f null -"), "");
    // The pictures are of the moving scene: every one of the first 75 decodes differently.
    EXPECT_EQ(hosttools::sh("ffmpeg -v error -i '" + f + "' -frames:v 75 -f framemd5 - | grep -v '^#' | "
                            "awk -F', *' '{print $NF}' | sort -u | wc -l"),
              "75\n");
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

// The average bit rate of the set-up reaches the encoder: ten seconds of the moving scene come
// out within 5 % of the rate, at two rates.
class RecordRate : public Record, public ::testing::WithParamInterface<UW> {};

TEST_P(RecordRate, TheStreamKeepsTheSetUpsAverageBitRate)
{
    const UW rate = GetParam();
    recording r;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin(&r, 1, rate));
        take_until([&] { return r.consumed >= FRAMES; });
        end();
    }));
    ASSERT_GE(r.sizes.size(), size_t(FRAMES));
    uint64_t bits = 0;
    for (size_t i = 0; i < FRAMES; i++) bits += 8ull * r.sizes[i];
    EXPECT_NEAR(double(bits) / (FRAMES / 30.0), rate, 0.05 * rate);
}
INSTANTIATE_TEST_SUITE_P(Rates, RecordRate, ::testing::Values(500000u, 1500000u));

// Set up for 60 frames per second, the DSP runs 60 frames a second and stamps them so: the clip
// plays at its own speed.
TEST_F(Record, SixtyFramesASecondAreSixtyPicturesEachVirtualSecondStampedAt60)
{
    hosttools::require({"ffprobe"});
    recording r;
    uint64_t frames_a_second = 0;
    keep_ = 120;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin(&r, 1, 1000000, 60));
        take_until([&] { return r.consumed >= 30; });
        const uint64_t before = soc::dsp_model_codec().h264_pictures;
        for (int i = 0; i < 50; i++) {
            dly_tsk(20);
            consume();
        }
        frames_a_second = soc::dsp_model_codec().h264_pictures - before;
        take_until([&] { return r.consumed >= 120; });
        end();
    }));
    EXPECT_NEAR(double(frames_a_second), 60, 1);
    ASSERT_GE(r.pts.size(), 4u);
    EXPECT_EQ(r.pts[0] - r.pts[2], 1500u);   // coded order: the IDR's leading picture shown just before it
    testsupport::temp_dir dir("record60");
    const std::string f = write_clip(dir, "f.h264", r.bytes);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(hosttools::sh("ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 '" +
                            f + "'"),
              "60/1\n");
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

// An illegal video signal while recording (the DSP's error code 13): the driver posts
// ILLEGAL_VIDEO_SIGNAL, sees the DSP drop into timer mode by itself, and ends the recording with
// an EOS of its own.
TEST_F(Record, AnIllegalVideoSignalIsReportedAndTheDspEntersTimerModeByItself)
{
    recording r;
    UW msgs = 0, illegal = 0;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin(&r));
        const ID q = mq_cre(32);
        ASSERT_GT(q, 0);
        ASSERT_EQ(iav_register_illegal_signal_mbx(H(q)), 0);
        take_until([&] { return r.consumed >= 30; });
        soc::dsp_model_faults().illegal_signal = 13;
        take_until([&] { return r.eos != 0; });
        UW id = 0, p1 = 0, p2 = 0;
        while (mq_prcv_msg(q, &id, &p1, &p2) == 0) {
            msgs++;
            illegal += id == ILLEGAL_VIDEO_SIGNAL;
        }
        soc::dsp_model_faults().illegal_signal = 0;
    }));
    EXPECT_EQ(r.eos, 1u);
    EXPECT_GE(illegal, 1u);
    EXPECT_TRUE(log_has("Illegal signal detected by DSP. Enter TIMER_MODE automatically.", 2000));
    EXPECT_TRUE(log_has("ILLEGAL_VIDEO_SIGNAL dsp_msg.err_code =13", 2000));
    EXPECT_EQ(r.bad_num, 0u);
}

// A rate change halfway (ZELQ_REAL_TIME_RATE_MODIFY to a quarter) is followed from the next GOP:
// the second half comes out near the new rate, the first at the set-up's.
TEST_F(Record, ARealTimeRateChangeIsFollowedFromTheNextGop)
{
    recording r;
    int modified = -1;
    keep_ = 360;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin(&r, 1, 1000000));
        take_until([&] { return r.consumed >= 150; });
        const UW req[2] = {0, 250000};   // channel 0, stream 0; the new rate
        modified = set_rate_modify(req);
        take_until([&] { return r.consumed >= 360; });
        end();
    }));
    EXPECT_GE(modified, 0);
    ASSERT_GE(r.sizes.size(), 360u);
    const auto rate = [&](size_t from, size_t to) {
        uint64_t bits = 0;
        for (size_t i = from; i < to; i++) bits += 8ull * r.sizes[i];
        return double(bits) / ((to - from) / 30.0);
    };
    EXPECT_NEAR(rate(0, 150), 1000000, 100000);
    EXPECT_NEAR(rate(210, 360), 250000, 25000);
}

TEST_F(Record, APauseEndsTheStreamWithAMarkerAndTheResumeStartsAgainWithAnIdr)
{
    recording r;
    size_t before = 0;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin(&r));
        take_until([&] { return r.consumed >= 40; });
        UB pause[8] = {};
        put32(pause, 1);
        pause[6] = 1;
        r.pause = pause_video_encode(pause);
        take_until([&] { return r.pauses != 0 && iav_get_stream_state(0) == IAV_STRM_PAUSED; });
        before = r.types.size();
        UB resume[4] = {0, 0, 1, 0};
        r.resume = resume_video_encode(resume);
        take_until([&] { return r.types.size() >= before + 20; });
        end();
    }));
    EXPECT_GE(r.pause, 0);
    EXPECT_GE(r.resume, 0);
    EXPECT_EQ(r.pauses, 1u);
    EXPECT_EQ(r.eos, 1u);
    EXPECT_EQ(r.bad_num, 0u);   // the resumed pictures go on counting
    ASSERT_GT(r.types.size(), before);
    EXPECT_EQ(r.types[before], PIC_TYPE_IDR);
}

// Two streams share the object's rings: each stream's pictures, told apart by the descriptors'
// stream id, make a stream of its own size with its own frame numbers and its own EOS.
TEST_F(Record, TwoStreamsSharingTheObjectEachMakeTheirOwnStream)
{
    hosttools::require({"ffprobe", "ffmpeg"});
    constexpr UW N = 60;
    recording r[2];
    keep_ = N;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin(r, 2));
        take_until([&] { return r[0].consumed >= N && r[1].consumed >= N; });
        end();
    }));
    testsupport::temp_dir dir("record2");
    const char *const want[2] = {"320,240,30/1,60\n", "640,360,30/1,60\n"};
    for (UW s = 0; s < 2; s++) {
        SCOPED_TRACE(s);
        EXPECT_GE(r[s].consumed, N);
        EXPECT_EQ(r[s].bad_num, 0u);   // each stream counts its own pictures from 1
        EXPECT_EQ(r[s].eos, 1u);
        ASSERT_FALSE(r[s].types.empty());
        EXPECT_EQ(r[s].types[0], PIC_TYPE_IDR);
        // The first N coded pictures: four whole GOPs.
        const std::string f = write_clip(dir, "s" + std::to_string(s) + ".h264", r[s].bytes);
        ASSERT_FALSE(f.empty());
        EXPECT_EQ(hosttools::sh("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                "stream=width,height,r_frame_rate,nb_read_frames -of csv=p=0 '" + f + "'"),
                  want[s]);
        EXPECT_EQ(hosttools::sh("ffmpeg -v error -i '" + f + "' -f null -"), "");
    }
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

// An OSD plane of w x h (pitch w) in DRAM: luma, interleaved chroma and alpha, each one value.
struct osd_plane {
    UB *y, *uv, *alpha;
};
osd_plane osd_fill(UW w, UW h, UB y, UB cb, UB cr, UB a)
{
    osd_plane p{dram(w * h), dram(w * h / 2), dram(w * h)};
    std::memset(p.y, y, w * h);
    for (UW i = 0; i < w * h / 2; i += 2) {
        p.uv[i] = cb;
        p.uv[i + 1] = cr;
    }
    std::memset(p.alpha, a, w * h);
    return p;
}
UW addr(const void *p) { return UW(uintptr_t(p)); }

// One decoded 4:2:0 picture of the clip.
struct yuv {
    const UB *p;
    UW w, h;
    UB Y(UW x, UW y) const { return p[y * w + x]; }
    UB U(UW x, UW y) const { return p[w * h + y * (w / 2) + x]; }
    UB V(UW x, UW y) const { return p[w * h + (w / 2) * (h / 2) + y * (w / 2) + x]; }
};
struct box {
    UW x, y, w, h;   // luma pixels
    bool near(UW lx, UW ly, UW margin) const
    {
        return lx + margin >= x && lx < x + w + margin && ly + margin >= y && ly < y + h + margin;
    }
};
// Means over the box, 4 pixels in from its edges (where the coding blurs the boundary).
double mean(const yuv &f, const box &b, int plane)
{
    double sum = 0;
    UW n = 0;
    for (UW y = b.y + 4; y + 4 < b.y + b.h; y++)
        for (UW x = b.x + 4; x + 4 < b.x + b.w; x++, n++)
            sum += plane == 0 ? f.Y(x, y) : plane == 1 ? f.U(x / 2, y / 2) : f.V(x / 2, y / 2);
    return n ? sum / n : 0;
}

// The OSD set up in the middle of a recording: what ffmpeg decodes from the clip shows the
// opaque area, the half-transparent one mixed with the picture and the inserted strip, and
// leaves the rest of the picture as it was before the OSD came on.
TEST_F(Record, TheOsdPlanesAreBlendedIntoTheEncodedPicturesAndNothingElse)
{
    hosttools::require({"ffmpeg"});
    recording r;
    const box opaque{32, 32, 64, 48}, half{160, 32, 64, 48}, strip{0, 208, ENC_W, 16};
    int blend = -2, insert = -2;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin(&r));
        take_until([&] { return r.consumed >= 30; });
        const osd_plane a = osd_fill(opaque.w, opaque.h, 235, 200, 60, 255);
        const osd_plane b = osd_fill(half.w, half.h, 235, 200, 60, 128);
        const osd_plane c = osd_fill(strip.w, strip.h, 16, 60, 200, 255);
        // The requests are the commands from byte 4 on.
        namespace OB = dsp_wire::osd_blend;
        namespace OI = dsp_wire::osd_insert;
        using dsp_wire::field;
        UB rec[80] = {};
        const auto put = [](UB *r, const dsp_field &f, UW v) { dsp_field_put(r, f, v, 4); };
        put(rec, field<OB::fields, "stream_id">, 0);
        put(rec, field<OB::fields, "enable">, 1);
        put(rec, field<OB::fields, "osd_addr_y">, addr(a.y));
        put(rec, field<OB::fields, "osd_addr_uv">, addr(a.uv));
        put(rec, field<OB::fields, "alpha_addr_y">, addr(a.alpha));
        put(rec, field<OB::fields, "osd_width">, opaque.w);
        put(rec, field<OB::fields, "osd_height">, opaque.h);
        put(rec, field<OB::fields, "osd_start_x">, opaque.x);
        put(rec, field<OB::fields, "osd_start_y">, opaque.y);
        put(rec, field<OB::fields, "blend_area2_enable">, 1);
        put(rec, field<OB::fields, "blend_area2_width">, half.w);
        put(rec, field<OB::fields, "blend_area2_pitch">, half.w);
        put(rec, field<OB::fields, "blend_area2_height">, half.h);
        put(rec, field<OB::fields, "blend_area2_start_x">, half.x);
        put(rec, field<OB::fields, "blend_area2_start_y">, half.y);
        put(rec, field<OB::fields, "blend_area2_y_addr">, dsp_addr(addr(b.y)));   // DSP addresses serve as well
        put(rec, field<OB::fields, "blend_area2_uv_addr">, dsp_addr(addr(b.uv)));
        put(rec, field<OB::fields, "blend_area2_alpha_addr">, dsp_addr(addr(b.alpha)));
        blend = set_osd_blend_info(rec);
        UB ins[36] = {};
        put(ins, field<OI::fields, "enable">, 1);
        put(ins, field<OI::fields, "y_osd_addr_h264">, addr(c.y));
        put(ins, field<OI::fields, "uv_osd_addr_h264">, addr(c.uv));
        put(ins, field<OI::fields, "osd_width_h264">, strip.w);
        put(ins, field<OI::fields, "osd_pitch_h264">, strip.w);
        put(ins, field<OI::fields, "osd_height_h264">, strip.h);
        put(ins, field<OI::fields, "osd_vertical_position_h264">, strip.y);
        insert = set_osd_insert_info(ins);
        take_until([&] { return r.consumed >= 90; });
        end();
    }));
    EXPECT_GE(blend, 0);
    EXPECT_GE(insert, 0);
    EXPECT_EQ(r.eos, 1u);
    testsupport::temp_dir dir("osd");
    const std::string f = write_clip(dir, "osd.h264", r.bytes), raw = dir.path() + "/osd.yuv";
    ASSERT_FALSE(f.empty());
    ASSERT_EQ(hosttools::sh("ffmpeg -v error -i '" + f + "' -f rawvideo -pix_fmt yuv420p '" + raw + "'"), "");
    std::vector<UB> pics;
    std::FILE *fp = std::fopen(raw.c_str(), "rb");
    ASSERT_TRUE(fp);
    for (int ch; (ch = std::fgetc(fp)) != EOF;) pics.push_back(UB(ch));
    std::fclose(fp);
    const UW size = ENC_W * ENC_H * 3 / 2, n = UW(pics.size() / size);
    ASSERT_GE(n, 80u);
    const yuv before{pics.data() + 10 * size, ENC_W, ENC_H}, after{pics.data() + (n - 5) * size, ENC_W, ENC_H};
    // Before: the scene's own colours (its chroma stays within 96-160).
    EXPECT_LT(mean(before, opaque, 1), 170.0);
    // After: the opaque area is the OSD's colour, the strip too.
    EXPECT_NEAR(mean(after, opaque, 0), 235.0, 6.0);
    EXPECT_NEAR(mean(after, opaque, 1), 200.0, 4.0);
    EXPECT_NEAR(mean(after, opaque, 2), 60.0, 4.0);
    EXPECT_NEAR(mean(after, strip, 0), 16.0, 6.0);
    EXPECT_NEAR(mean(after, strip, 1), 60.0, 4.0);
    EXPECT_NEAR(mean(after, strip, 2), 200.0, 4.0);
    // The half-transparent area mixes the OSD with the (still) chroma of the scene.
    EXPECT_NEAR(mean(after, half, 1), (200.0 * 128 + mean(before, half, 1) * 127) / 255, 4.0);
    EXPECT_NEAR(mean(after, half, 2), (60.0 * 128 + mean(before, half, 2) * 127) / 255, 4.0);
    // Everywhere else the chroma is what it was before.
    UW far = 0, differ = 0;
    double diff = 0;
    for (UW y = 0; y < ENC_H; y += 2)
        for (UW x = 0; x < ENC_W; x += 2) {
            if (opaque.near(x, y, 8) || half.near(x, y, 8) || strip.near(x, y, 8)) continue;
            const int du = int(after.U(x / 2, y / 2)) - before.U(x / 2, y / 2);
            const int dv = int(after.V(x / 2, y / 2)) - before.V(x / 2, y / 2);
            diff += std::abs(du) + std::abs(dv);
            differ += std::abs(du) > 12 || std::abs(dv) > 12;
            far++;
        }
    ASSERT_GT(far, 10000u);
    EXPECT_LT(diff / (2 * far), 2.0);
    EXPECT_LT(differ, far / 100);
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

// An OSD plane outside DRAM is refused by the DSP: a model error, and the picture untouched.
TEST_F(Record, AnOsdPlaneOutsideDramIsAModelError)
{
    recording r;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin(&r));
        take_until([&] { return r.consumed >= 5; });
        namespace OB = dsp_wire::osd_blend;
        using dsp_wire::field;
        UB rec[80] = {};   // the command from byte 4
        dsp_field_put(rec, field<OB::fields, "enable">, 1, 4);
        dsp_field_put(rec, field<OB::fields, "osd_addr_y">, 0xcfffff00u, 4);   // 64 x 16 runs past the end of DRAM
        dsp_field_put(rec, field<OB::fields, "osd_width">, 64, 4);
        dsp_field_put(rec, field<OB::fields, "osd_height">, 16, 4);
        set_osd_blend_info(rec);
        take_until([&] { return r.consumed >= 15; });
        end();
    }));
    ASSERT_EQ(soc::dsp_model_errors().size(), 1u);
    EXPECT_NE(soc::dsp_model_errors()[0].find("OSD luma plane at 0xcfffff00"), std::string::npos);
    EXPECT_EQ(r.eos, 1u);
}

// The RGB_TO_YUV_SETUP commands the model ran: coefficients and offsets as signed values.
std::vector<std::vector<int>> rgb2yuv_run()
{
    std::vector<std::vector<int>> out;
    for (const soc::dsp_trace_entry &t : soc::dsp_model_trace()) {
        if (t.code != 0x9200a) continue;
        auto field = [&](UW byte, unsigned bits) {
            const UW v = t.words[(byte - 4) / 4] >> (byte % 4 * 8) & 0xffffu;
            return int(v << (32 - bits)) >> (32 - bits);
        };
        std::vector<int> m;
        for (UW i = 0; i < 9; i++) m.push_back(field(8 + 2 * i, 13));
        m.push_back(field(26, 11));
        m.push_back(field(28, 9));
        m.push_back(field(30, 9));
        out.push_back(m);
    }
    return out;
}

// The fade of a recording changes the picture through the image layer's colour correction: a
// fade-out takes the matrix to black in its steps, the stop puts the picture's own back. Before
// any colour correction was given there is nothing to fade from, and the fade is refused.
TEST_F(Record, AFadeOutTakesTheColourCorrectionToBlackAndTheStopRestoresIt)
{
    recording r;
    static const int cc[12] = {306, 601, 117, -173, -339, 512, 512, -429, -83, 16, 0, 0};
    int refused = 0, set = -1, fade = -1;
    size_t ran_before = 0;
    std::vector<std::vector<int>> ran_faded;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin(&r));
        take_until([&] { return r.consumed >= 10; });
        const UB fade_rec[5] = {0, 0, 10, 0, 0};   // a fade-out of 10 steps, towards black
        ASSERT_EQ(set_fade_in_out_info(fade_rec), 0);
        refused = video_fade_in_out_ctrl(2);
        UB rec[31] = {};
        for (UW i = 0; i < 12; i++) put16(rec + 4 + 2 * i, UW(cc[i]) & 0xffffu);
        set = set_rgb_to_yuv_params(rec);
        dly_tsk(100);
        ran_before = rgb2yuv_run().size();
        fade = video_fade_in_out_ctrl(2);
        take_until([&] { return r.consumed >= 30; });
        ran_faded = rgb2yuv_run();
        end();
        dly_tsk(100);
    }));
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(set, 0);
    EXPECT_EQ(fade, 0);
    ASSERT_EQ(ran_before, 1u);   // the picture's own, and nothing from the refused fade
    const std::vector<int> own(cc, cc + 12);
    // One matrix per step: gains 1024 - (step - 1) x 1024 / 9, the last 0 (black).
    ASSERT_EQ(ran_faded.size(), 11u);
    EXPECT_EQ(ran_faded[0], own);
    EXPECT_EQ(ran_faded[1], own);   // step 1: full gain
    EXPECT_EQ(ran_faded[2][0], 306 * (1024 - 113) / 1024);
    EXPECT_EQ(ran_faded[2][11], (0 - 128) * (1024 - 113) / 1024 + 128);
    const std::vector<int> black = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128, 128};
    EXPECT_EQ(ran_faded[10], black);
    const std::vector<std::vector<int>> ran = rgb2yuv_run();
    ASSERT_EQ(ran.size(), 12u);
    EXPECT_EQ(ran.back(), own);   // the stop's restore
    EXPECT_EQ(r.eos, 1u);
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

// The model's frames (its VDSP interrupts) during `span` ms from just after one of them.
UW frames_in(UW span)
{
    const uint64_t f0 = soc::dsp_model_state().frames;
    for (int i = 0; i < 1000 && soc::dsp_model_state().frames == f0; i++) dly_tsk(1);
    const uint64_t f1 = soc::dsp_model_state().frames;
    dly_tsk(span);
    return UW(soc::dsp_model_state().frames - f1);
}

// After a recording, timer mode runs the DSP's frames at the timer's pace, without pictures:
// 33 ms shifted right by the scaler, then the interval's ticks of the 12.288 MHz clock.
TEST_F(Record, TimerModeRunsTheFramesAtTheTimersPace)
{
    recording r;
    int timer = -2, interval = -2, nowait = -2;
    UW op = 0, at30 = 0, at16 = 0, at4 = 0, waited = ~0u;
    UW after_eos = 0;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin(&r));
        take_until([&] { return r.consumed >= 30; });
        at30 = frames_in(330);   // the input's 30 fps: 33.3 ms
        end();   // the recording ends first, as before any mode change
        const UW pictures = r.consumed;
        UB rec[16] = {};
        rec[0] = 1;   // timer_scaler: 33 >> 1 = 16 ms
        timer = set_video_timer_mode(rec);
        op = UW(get_dsp_encode_op_mode());
        dly_tsk(40);   // the new period from the next frame on
        at16 = frames_in(160);
        interval = set_timer_mode_interval(3);   // 49152 ticks: 4 ms
        dly_tsk(40);
        at4 = frames_in(40);
        consume();
        after_eos = r.consumed - pictures;
        // Already in timer mode, without waiting: answered at once.
        const UW t0 = ms();
        rec[11] = 1;
        rec[12] = 1;
        nowait = set_video_timer_mode(rec);
        waited = ms() - t0;
    }));
    EXPECT_GE(timer, 0);
    EXPECT_EQ(op, UW(TIMER_MODE));
    EXPECT_EQ(r.eos, 1u);
    EXPECT_EQ(r.bad_num, 0u);
    EXPECT_EQ(after_eos, 0u);   // no pictures in timer mode
    EXPECT_EQ(at30, 9u);   // 330 ms at 33.3 ms
    EXPECT_EQ(at16, 10u);
    EXPECT_EQ(interval, 0);
    EXPECT_EQ(at4, 10u);
    EXPECT_GE(nowait, 0);
    EXPECT_EQ(waited, 0u);
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

// Timer mode asked for in the middle of a recording ends it as a stop does: the pictures the
// encoder still held and the EOS reach the consumer, and the stream is whole.
TEST_F(Record, TimerModeEnteredWhileEncodingEndsTheRecordingWithItsLastPictures)
{
    hosttools::require({"ffprobe", "ffmpeg"});
    recording r;
    int timer = -2;
    UW op = 0, started = 1;
    uint64_t coded = 0;
    soc::dsp_model_codec_clear();   // (the counts outlive a board reset)
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin(&r));
        take_until([&] { return r.consumed >= 40; });
        UB rec[16] = {};
        timer = set_video_timer_mode(rec);
        op = UW(get_dsp_encode_op_mode());
        int frames = 0;
        take_until([&] { return r.eos != 0 || ++frames > 30; });
        dly_tsk(100);
        consume();
        started = iav_get_enc_started();
        coded = soc::dsp_model_codec().h264_pictures;
    }));
    EXPECT_GE(timer, 0);
    EXPECT_EQ(op, UW(TIMER_MODE));
    EXPECT_EQ(r.eos, 1u);
    EXPECT_EQ(r.bad_num, 0u);
    EXPECT_EQ(r.consumed, coded);   // every picture the DSP coded
    EXPECT_EQ(started, 0u);         // the recording is over
    testsupport::temp_dir dir("timer_stop");
    const std::string f = write_clip(dir, "f.h264", r.bytes);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(hosttools::sh("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                            "-of csv=p=0 '" + f + "'"),
              std::to_string(coded) + "\n");
    EXPECT_EQ(hosttools::sh("ffmpeg -v error -i '" + f + "' -f null -"), "");
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

// Timer mode lasts until the pipeline is set up again (VIDEO_PREPROCESSING): then the encoder is
// in video mode, idle, and a new recording starts with an IDR picture. With the stuck fault the
// op mode stays at timer whatever the driver does.
TEST_F(Record, TimerModeLastsUntilThePipelineIsSetUpAgainUnlessTheDspIsStuckInIt)
{
    recording r, again;
    UW in_timer = 0, still_timer = 0, after_setup = 0, first = 0, stuck_after_setup = 0;
    int restart = -2;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        // Timer mode, then the pipeline set up again: the op mode it reads afterwards.
        const auto timer_then_setup = [&](UW *in, UW *still, UW *after) {
            UB rec[16] = {};
            ASSERT_GE(set_video_timer_mode(rec), 0);
            *in = UW(get_dsp_encode_op_mode());
            dly_tsk(200);
            if (still) *still = UW(get_dsp_encode_op_mode());
            ASSERT_GE(preproc(ENC_W, ENC_H), 0);
            for (int i = 0; i < 200 && get_dsp_encode_op_mode() == TIMER_MODE; i++) dly_tsk(1);
            *after = UW(get_dsp_encode_op_mode());
        };
        ASSERT_NO_FATAL_FAILURE(begin(&r));
        take_until([&] { return r.consumed >= 15; });
        end();
        ASSERT_NO_FATAL_FAILURE(timer_then_setup(&in_timer, &still_timer, &after_setup));
        r_ = &again;
        restart = start_h264_encode(id_, ENC_W, ENC_H);
        take_until([&] { return again.consumed >= 15; });
        first = again.types.empty() ? 0 : again.types[0];
        end();
        soc::dsp_model_faults().timer_stuck = true;
        UW in = 0;
        ASSERT_NO_FATAL_FAILURE(timer_then_setup(&in, nullptr, &stuck_after_setup));
    }));
    EXPECT_EQ(in_timer, UW(TIMER_MODE));
    EXPECT_EQ(still_timer, UW(TIMER_MODE));
    EXPECT_EQ(after_setup, UW(VIDEO_MODE));
    EXPECT_GE(restart, 0);
    EXPECT_GE(again.consumed, 15u);
    EXPECT_EQ(first, UW(PIC_TYPE_IDR));
    EXPECT_EQ(again.bad_num, 0u);
    EXPECT_EQ(again.eos, 1u);
    EXPECT_EQ(stuck_after_setup, UW(TIMER_MODE));
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

// A DSP that refuses ENCODING_STOP: the stop answers -1 once it has waited its bound, the stream
// goes on encoding as before (no EOS, numbers in order) and a later stop that is taken ends it.
TEST_F(Record, AStopTheDspRefusesFailsAndTheStreamGoesOn)
{
    recording r;
    int refused = 0;
    UW before = 0, after = 0, eos_refused = 9;
    uint64_t not_taken = 0;
    soc::dsp_model_codec_clear();
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin(&r));
        take_until([&] { return r.consumed >= 15; });
        soc::dsp_model_faults().refuse_stop = true;
        UB stop[8] = {};   // a stop without the stopped-flag wait
        refused = stop_video_encode(stop);
        consume();
        eos_refused = r.eos;
        before = r.consumed;
        take_until([&] { return r.consumed >= before + 30; });
        after = r.consumed;
        not_taken = soc::dsp_model_codec().stops_refused;
        soc::dsp_model_faults().refuse_stop = false;
        end();
    }));
    EXPECT_EQ(refused, -1);
    EXPECT_TRUE(log_has("stop_video_encode API: the DSP did not stop", 4000));
    EXPECT_EQ(eos_refused, 0u);
    EXPECT_GE(after, before + 30);
    EXPECT_EQ(not_taken, 1u);
    EXPECT_GE(r.stop, 0);
    EXPECT_EQ(r.eos, 1u);
    EXPECT_EQ(r.bad_num, 0u);
}

// Interval (time-lapse) capture: in interval mode the stream codes one picture per capture the
// driver asks for, whatever the input does, and the stop leaves the mode and ends the stream.
TEST_F(Record, InIntervalCaptureEachCaptureGivesOnePictureAndTheStopEndsTheStream)
{
    recording r;
    int started = -2, caps[3] = {-2, -2, -2};
    UW idle_pictures = 99;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin(&r, 1, 1000000, 30, true));
        started = r.start;
        dly_tsk(500);
        consume();
        idle_pictures = r.consumed;
        for (int &c : caps) {
            c = start_interval_capture(1);
            dly_tsk(100);
        }
        dly_tsk(500);   // the input goes on: still nothing but the captures
        end();
    }));
    EXPECT_EQ(started, 0);
    EXPECT_EQ(idle_pictures, 0u);
    for (int c : caps) EXPECT_GE(c, 0);
    EXPECT_EQ(r.consumed, 3u);   // the encoder's pipeline gives them up at the latest at the stop
    EXPECT_EQ(r.eos, 1u);
    EXPECT_EQ(r.bad_num, 0u);
    EXPECT_GE(r.stop, 0);
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

// A stop lets the stream finish the GOP it is in: a stop two frames after the start still gives
// one whole GOP of 15 pictures, one in the middle of the third GOP gives three.
TEST_F(Record, AStopFinishesTheGopTheStreamIsIn)
{
    recording early, middle;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin(&early));
        dly_tsk(67);
        end();
        r_ = &middle;
        middle.start = start_h264_encode(id_, ENC_W, ENC_H);
        take_until([&] { return middle.consumed >= 33; });
        end();
    }));
    EXPECT_EQ(early.consumed, 15u);
    EXPECT_EQ(early.eos, 1u);
    EXPECT_EQ(middle.consumed, 45u);
    EXPECT_EQ(middle.eos, 1u);
    EXPECT_EQ(early.bad_num + middle.bad_num, 0u);
    EXPECT_EQ(middle.types.empty() ? 0 : middle.types[0], UB(PIC_TYPE_IDR));
}

// The private time-stamp NAL the demuxers put before each key picture: duration d and time
// scale s (90 kHz here), the time t at 90 kHz cut to 31 bits, M 3 and N 15.
TEST_F(Record, APhotoTakenWhileRecordingHandsItsSizeToTheMessageProcessing)
{
    recording r;
    UW before = 9, after = 0;
    UH w = 0, h = 0;
    int rv = -1, owed_before = -1, owed_after = -1;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin(&r));
        take_until([&] { return r.consumed >= 5; });
        before = iav_get_piv_pending(nullptr, nullptr);
        owed_before = get_encode_pic_cnt_diff();
        UB req[40] = {};
        put16(req + 4, 1920);   // encode_w, encode_h (command offsets 8, 10)
        put16(req + 6, 1080);
        rv = start_still_cap_in_recoding(req);
        after = iav_get_piv_pending(&w, &h);
        owed_after = get_encode_pic_cnt_diff();
        end();
    }));
    EXPECT_GE(rv, 0);
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(after, 1u);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    // The photo is one more picture the recording's stop waits to see handed on.
    EXPECT_EQ(owed_after, owed_before + 1);
}

}  // namespace
