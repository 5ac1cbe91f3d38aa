// Recordings through the IAV video encode API against the DSP model: pre-processing, encoder
// set-up and start, the frames taken from the descriptors as a consumer takes them, pause and
// resume, the stop; the bytes of the descriptors as a .h264 file, judged by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dsp/cmd_preview.h"
#include "dsp/cmd_sys.h"
#include "dsp/dsp_state.h"
#include "dsp/iav_enc.h"
#include "dsp/iav_dec.h"
#include "dsp/iav_msg.h"
#include "dsp/iav_status.h"
#include "dsp/iav_still.h"
#include "dsp/iavobj.h"
#include "host_tools.h"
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
    // Coded order: an anchor, then the B pictures before it; time stamps at 90 kHz and 30 fps.
    EXPECT_EQ(r.types[0], PIC_TYPE_IDR);
    EXPECT_EQ(r.types[1], PIC_TYPE_P);
    EXPECT_EQ(r.types[2], PIC_TYPE_B);
    EXPECT_EQ(r.pts[1] - r.pts[0], 3u * 3000u);
    EXPECT_EQ(r.pts[2] - r.pts[0], 3000u);
    testsupport::temp_dir dir("record");
    const std::string f = dir.path() + "/f.h264";
    std::FILE *fp = std::fopen(f.c_str(), "wb");
    ASSERT_TRUE(fp);
    std::fwrite(r.bytes.data(), 1, r.bytes.size(), fp);
    std::fclose(fp);
    EXPECT_EQ(hosttools::sh("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=nb_read_frames,width,height,r_frame_rate -of csv=p=0 '" + f + "'"),
              "320,240,30/1,300\n");
    const std::string pattern = hosttools::sh("ffprobe -v error -show_frames -show_entries frame=pict_type -of csv=p=0 '" +
                                              f + "' | tr -d '\\n'");
    std::string want;
    for (int g = 0; g < 19; g++) want += "IBBPBBPBBPBBPBP";
    EXPECT_EQ(pattern.substr(0, want.size()), want);
    EXPECT_EQ(hosttools::sh("ffmpeg -v error -i '" + f + "' -f null -"), "");
    EXPECT_TRUE(soc::dsp_model_errors().empty());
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
        // The first N coded pictures: four whole closed GOPs.
        const std::string f = dir.path() + "/s" + std::to_string(s) + ".h264";
        std::FILE *fp = std::fopen(f.c_str(), "wb");
        ASSERT_TRUE(fp);
        std::fwrite(r[s].bytes.data(), 1, r[s].bytes.size(), fp);
        std::fclose(fp);
        EXPECT_EQ(hosttools::sh("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                "stream=width,height,r_frame_rate,nb_read_frames -of csv=p=0 '" + f + "'"),
                  want[s]);
        EXPECT_EQ(hosttools::sh("ffmpeg -v error -i '" + f + "' -f null -"), "");
    }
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

// The private time-stamp NAL the demuxers put before each key picture: duration d and time
// scale s (90 kHz here), the time t at 90 kHz cut to 31 bits, M 3 and N 15.
TEST_F(Record, APhotoTakenWhileRecordingHandsItsSizeToTheMessageProcessing)
{
    recording r;
    UW before = 9, after = 0;
    UH w = 0, h = 0;
    int rv = -1;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin(&r));
        take_until([&] { return r.consumed >= 5; });
        before = iav_get_piv_pending(nullptr, nullptr);
        UB req[40] = {};
        put16(req + 4, 1920);   // encode_w, encode_h (command offsets 8, 10)
        put16(req + 6, 1080);
        rv = start_still_cap_in_recoding(req);
        after = iav_get_piv_pending(&w, &h);
        end();
    }));
    EXPECT_GE(rv, 0);
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(after, 1u);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
}

}  // namespace
