// The movie recorder control against the DSP model: the stop that completes the GOP, a stop the
// DSP refuses, the counters that never agree, the mux manager that never drains, the audio
// encoder that is not ready at a stop or a pause, the resume without card space, and the
// pre-record budget. A consumer standing in for the mux manager takes the descriptors at its
// drains.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

// The recorder's names first: the IAV headers define some of the same as macros.
#include "recorder/rec_movie.h"
#include "recorder/rec_vpipe.h"
#include "dsp/iav_audio.h"
#include "dsp/iav_enc.h"
#include "dsp/iav_msg.h"
#include "dsp/iavobj.h"
#include "log_text.h"
#include "movie_pipe.h"
#include "mwsys/msgmgr.h"
#include "record_fixture.h"
#include "storage/ff.h"
#include "testsupport/audio_jobs_fake.h"
#include "testsupport/mw_fakes.h"
#include "testsupport/tool_judge.h"
#include "zq4/dsp_cmd_fields.h"

using namespace dsptest;

namespace {

class RecMovie : public Record {
protected:
    rec_movie_pipe p_{};
    static RecMovie *self;
    static int drain_fails;   // drains still to fail (-1: all)

    // The consumer's drain: every descriptor there is taken.
    static int drain()
    {
        if (drain_fails != 0) {
            if (drain_fails > 0)
                drain_fails--;
            return -1;
        }
        if (self && self->p_.video_obj > 0) {
            self->id_ = static_cast<UW>(self->p_.video_obj);
            self->consume();
        }
        return 0;
    }

    // The DSP in ENCODE with its input on, the message queues, the Message Manager with its
    // listener, and a pipe of one H.264 stream (M 3, N 15, 2 Mbit/s, 30 fps), video only.
    void begin_pipe(recording *r, UB av_type = REC_AV_VIDEO_ONLY, UB interval = 0, UW fade_in = 0, UW fade_out = 0, UB mode = 0)
    {
        self = this;
        drain_fails = 0;
        r_ = r;
        streams_ = 1;
        ASSERT_NO_FATAL_FAILURE(encode_ready());
        ASSERT_EQ(mw_msgmgr_init(), 0);
        ASSERT_GE(testsupport::msg_recorder::get().install(), 0);
        rec_movie_set_drain(drain);
        ASSERT_GE(preproc(ENC_W, ENC_H), 0);
        p_ = rectest::movie_pipe(av_type, interval);
        p_.fade_in_frames = fade_in;
        p_.fade_out_frames = fade_out;
        if (mode)
            p_.bitstream_mode = mode;
        if (mode == 7) {
            set_main_jpeg_qmatrix(4, 9);   // the MJPEG stream's quality, as the application loads it
            p_.bs_size = 128 * 16384;      // room for the JPEGs coded while the stop waits for the GOP
        }
        p_.sound.obj = -1;
        p_.sound.channel = REC_AUDIO_CHANNEL;
        rec_audio_cfg_default(&p_.sound.audio);
        p_.sound.audio.codec = REC_AUDIO_PCM;
        p_.sound.audio.sample_rate = 48000;
        p_.sound.audio.channel_mode = 2;
        p_.sound.audio.samples_per_frame = 1024;
        p_.sound.bs_size = 64 * 4096;
        p_.sound.desc_size = 64 * BITS_INFO_SIZE;
        if (av_type != REC_AV_VIDEO_ONLY) {
            testsupport::audio_jobs_fake::get().install();
            ASSERT_EQ(create_audio_encode_channel(), 0);
        }
        ASSERT_EQ(rec_setup_movie_encoder(&p_), 0);
        ASSERT_GT(p_.video_obj, 0);
        id_ = static_cast<UW>(p_.video_obj);
        iavobj_get(id_, &o_);
        r->start = rec_start_movie_recorder(&p_);
    }
    void TearDown() override
    {
        rec_movie_set_drain(nullptr);
        self = nullptr;
        Record::TearDown();
    }
    static bool printed(const std::string &t, int n = 400) { return logtext::printed(t, n); }
    // The image pipeline's set-up as the image library will do it: the DSP's pre-processing again.
    static int img_setup_preproc(const rec_capture_cfg *cfg, const void *) { return preproc(cfg->enc_w, cfg->enc_h) < 0 ? -1 : 0; }
};
RecMovie *RecMovie::self = nullptr;
int RecMovie::drain_fails = 0;

// A stop issued two frames after the start still waits until the stream has a whole GOP: the
// consumer has 15 pictures or more, in order, and the end mark.
TEST_F(RecMovie, AStopTwoFramesAfterTheStartWaitsForTheWholeGop)
{
    recording r;
    int stopped = -2;
    INT obj_after = 1;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin_pipe(&r));
        dly_tsk(67);   // two frames
        stopped = rec_stop_movie_recorder(&p_);
        obj_after = p_.video_obj;
    }));
    EXPECT_EQ(r.start, 0);
    EXPECT_EQ(stopped, 0);
    EXPECT_GE(r.consumed, 15u);
    EXPECT_EQ(r.types.empty() ? 0 : r.types[0], UB(PIC_TYPE_IDR));
    EXPECT_EQ(r.eos, 1u);
    EXPECT_EQ(r.bad_num, 0u);
    EXPECT_EQ(obj_after, 0);   // the objects are gone
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

// Mode 7: the MJPEG second stream is set up on the video object and started with the H.264
// stream; both streams' pictures reach the consumer from the one object, numbered in their own
// stream, and the stop waits for the MJPEG stream's pictures, then ends each stream with its end
// mark (the H.264 stream on its GOP). The MJPEG pictures in a row are what ffprobe reads as
// MJPEG at the input's size, every one whole.
TEST_F(RecMovie, TheMjpegSecondStreamModeCodesBothStreamsInTheVideoObjectAndEndsEach)
{
    recording r[2];
    int stopped = -2;
    std::vector<UW> codes;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin_pipe(r, REC_AV_VIDEO_ONLY, 0, 0, 0, 7));
        streams_ = 2;
        for (int i = 0; i < 20; i++) {   // the JPEGs fill the object fast: taken as they come
            dly_tsk(50);
            consume();
        }
        stopped = rec_stop_movie_recorder(&p_);
        codes = traced();
    }));
    EXPECT_EQ(r[0].start, 0);
    EXPECT_EQ(stopped, 0);
    EXPECT_GE(r[0].consumed, 30u);
    EXPECT_EQ(r[0].consumed % 15, 0u);
    EXPECT_EQ(r[0].eos, 1u);
    EXPECT_EQ(r[0].bad_num, 0u);
    EXPECT_GE(r[1].consumed, 25u);
    EXPECT_EQ(r[1].eos, 1u);
    EXPECT_EQ(r[1].bad_num, 0u);
    EXPECT_EQ(std::count(r[1].types.begin(), r[1].types.end(), UB(PIC_TYPE_JPEG)), static_cast<long>(r[1].consumed));
    // The encode start posts H264_ENCODE, then MJPEG_ENCODE; the stop ends the MJPEG stream first.
    const auto at = [&](UW code, size_t from = 0) { return std::find(codes.begin() + long(from), codes.end(), code) - codes.begin(); };
    const size_t h264 = size_t(at(CMD_H264_ENCODE)), mjpeg = size_t(at(dsp_wire::mjpeg_encode::code));
    EXPECT_LT(h264, mjpeg);
    EXPECT_LT(mjpeg, codes.size());
    const auto probe = testsupport::judge_bytes(
        "ffprobe -v error -f mjpeg -count_frames -show_entries stream=codec_name,width,height,nb_read_frames -of csv=p=0", r[1].bytes);
    // Coded at the input's size.
    EXPECT_EQ(probe.second, "mjpeg,640,360," + std::to_string(std::min<UW>(r[1].consumed, FRAMES)) + "\n");
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

// Fades: the set-up starts the fade-in; the stop starts the fade-out and lets its frames pass
// before it stops the encoder, a video-only movie's too (the stop cut a video-only fade-out off
// before). Without the picture's colour correction the IAV layer refuses each fade, which the
// control reports.
TEST_F(RecMovie, FadesAreSetUpStartedAndTheStopWaitsForTheFadeOut)
{
    recording r;
    int stopped = -2;
    UW stop_ms = 0;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin_pipe(&r, REC_AV_VIDEO_ONLY, 0, 30, 45));
        EXPECT_TRUE(printed("rec_setup_movie_encoder: the fade-in did not start"));
        dly_tsk(500);
        const UW t0 = ms();
        stopped = rec_stop_movie_recorder(&p_);
        stop_ms = ms() - t0;
        EXPECT_TRUE(printed("rec_stop_movie_recorder: the fade-out did not start"));
    }));
    EXPECT_EQ(stopped, 0);
    EXPECT_GE(stop_ms, 45u * 1000 / 30);
    EXPECT_EQ(r.eos, 1u);
}

// A DSP that refuses to stop: the stop returns -1 with the objects kept and the pipe running;
// once the DSP takes the stop the same pipe stops.
TEST_F(RecMovie, ADspThatRefusesToStopFailsTheStopWithTheObjectsKept)
{
    recording r;
    int refused = 0, stopped = -2;
    INT obj_kept = 0;
    UB running = 0;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin_pipe(&r));
        dly_tsk(100);
        soc::dsp_model_faults().refuse_stop = true;
        refused = rec_stop_movie_recorder(&p_);
        obj_kept = p_.video_obj;
        running = p_.running;
        soc::dsp_model_faults().refuse_stop = false;
        stopped = rec_stop_movie_recorder(&p_);
    }));
    EXPECT_EQ(refused, -1);
    EXPECT_GT(obj_kept, 0);
    EXPECT_EQ(running, 1);
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(r.eos, 1u);
    EXPECT_EQ(r.bad_num, 0u);
}

// Waits that never end give up within a bounded virtual time with a line and the DSP-hang
// notice: encoded-picture counters that never agree, a mux manager that never drains.
TEST_F(RecMovie, CountersThatNeverAgreeAndAMuxManagerThatNeverDrainsEndTheStopInBoundedTime)
{
    recording r;
    int counters = 0, drained = 0;
    UW t_counters = 0, t_drain = 0;
    size_t hang = 0, not_idle = 0;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin_pipe(&r));
        dly_tsk(100);
        iav_add_enc_pic_cnt(1);   // one picture the DSP never reports as sent
        UW t0 = ms();
        counters = rec_stop_movie_recorder(&p_);
        t_counters = ms() - t0;
        iav_add_enc_pic_cnt(UW(-1));
        drain_fails = -1;
        t0 = ms();
        drained = rec_stop_movie_recorder(&p_);
        t_drain = ms() - t0;
        dly_tsk(10);
        hang = testsupport::msg_recorder::get().count(HMSG_DSP_HANG);
        not_idle = testsupport::msg_recorder::get().count(HMSG_MMGR_NOT_IDLE);
        drain_fails = 0;
        drain();
    }));
    EXPECT_EQ(counters, -1);
    EXPECT_TRUE(printed("rec_stop_movie_recorder: the encoded-picture counters did not answer, given up"));
    EXPECT_GE(t_counters, REC_COUNTER_WAIT_MS);
    EXPECT_LT(t_counters, REC_COUNTER_WAIT_MS + 2000);
    EXPECT_EQ(drained, -1);
    EXPECT_TRUE(printed("rec_stop_movie_recorder: the mux manager did not answer, given up"));
    EXPECT_LT(t_drain, 10000u);
    EXPECT_EQ(hang, 2u);
    EXPECT_EQ(not_idle, size_t(REC_MMGR_DRAIN_TRIES));
}

// An audio encoder not ready at a stop prints its line and the stop goes on; at a pause the
// pause returns -1.
TEST_F(RecMovie, AnAudioEncoderNotReadyFailsThePauseButNotTheStop)
{
    recording r;
    int paused = 0, stopped = -2;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin_pipe(&r, REC_AV_BOTH));
        testsupport::img_algo_fake::get().install();
        testsupport::answer_3a_busy(false);
        dly_tsk(200);
        testsupport::audio_jobs_fake::get().never_ready = true;
        paused = rec_pause_movie_recorder(&p_, 0);
        // The pause went through on the video side: resume it by a fresh start for the stop.
        testsupport::audio_jobs_fake::get().never_ready = false;
        p_.running = 1;
        UB res[3][4] = {};
        res[0][2] = 1;
        resume_video_encode(res);
        dly_tsk(100);
        testsupport::audio_jobs_fake::get().never_ready = true;
        stopped = rec_stop_movie_recorder(&p_);
    }));
    EXPECT_EQ(r.start, 0);
    EXPECT_EQ(paused, -1);
    EXPECT_TRUE(printed("audio_encode_chksta_rdy fail"));
    EXPECT_EQ(stopped, 0);
    EXPECT_TRUE(printed("rec_stop_movie_recorder: audio_encode_chksta_rdy() failed!"));
    EXPECT_TRUE(printed("stop cmd flow0 stop"));
    EXPECT_EQ(r.eos, 1u);
}

// A resume with less free space than (bit rate >> 13) x 3 + 1000 KB posts 0xba00001a and fails
// (here no drive at all: 0 KB).
TEST_F(RecMovie, AResumeWithoutTheReserveOnTheCardFailsAndPostsStorageFull)
{
    recording r;
    int paused = -2, resumed = 0;
    size_t full = 0;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin_pipe(&r));
        testsupport::img_algo_fake::get().install();
        testsupport::answer_3a_busy(false);
        mw_set_active_slot(-1);
        dly_tsk(200);
        paused = rec_pause_movie_recorder(&p_, 0);
        resumed = rec_resume_movie_recorder(&p_, 0);
        dly_tsk(10);
        full = testsupport::msg_recorder::get().count(HMSG_STORAGE_FULL);
        p_.running = 0;
    }));
    EXPECT_EQ(paused, 0);
    EXPECT_EQ(resumed, -1);
    const UW reserve = (2000000u >> 13) * 3 + 1000;
    EXPECT_TRUE(printed("rec_resume_movie_recorder reserve size " + std::to_string(reserve) + " freespace 0"));
    EXPECT_EQ(full, 1u);
}

// Interval (time-lapse) recording stopped after 3 of N = 15 captures issues the 12 missing
// captures first: the file ends with one whole GOP of 15 pictures.
TEST_F(RecMovie, AnIntervalRecordingStoppedAfterThreeCapturesIssuesTheTwelveMissingFirst)
{
    recording r;
    int stopped = -2;
    UW captures = 0;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        soc::dsp_model_trace_clear();
        ASSERT_NO_FATAL_FAILURE(begin_pipe(&r, REC_AV_VIDEO_ONLY, 1));
        for (int i = 0; i < 3; i++) {
            ASSERT_GE(rec_interval_capture(1), 0);
            p_.interval_captured++;
            dly_tsk(200);
        }
        stopped = rec_stop_movie_recorder(&p_);
        for (const soc::dsp_trace_entry &t : soc::dsp_model_trace())
            captures += t.code == 0x4014u && t.words[0] == 2;
    }));
    EXPECT_EQ(r.start, 0);
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(captures, 15u);
    EXPECT_EQ(r.consumed, 15u);
    EXPECT_EQ(r.eos, 1u);
    EXPECT_EQ(r.bad_num, 0u);
}

// The encode window applied again through timer mode: the DSP is back in video mode after the
// image pipeline's set-up; a DSP that never leaves timer mode makes the reconfiguration give up
// within its bound with the DSP-hang notice.
TEST_F(RecMovie, TheTimerModeReconfigurationEndsInVideoModeOrGivesUpOnADspStuckInTimerMode)
{
    recording r;
    int done = -2, stuck = 0, skipped = -2;
    UW op_after = 0, t_stuck = 0;
    size_t hang = 0;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin_pipe(&r));
        dly_tsk(100);
        ASSERT_EQ(rec_stop_movie_recorder(&p_), 0);
        rec_img_setup_register(img_setup_preproc);
        rec_capture_cfg cfg;
        rec_capture_cfg_default(&cfg);
        cfg.enc_w = cfg.main_w = ENC_W;
        cfg.enc_h = cfg.main_h = ENC_H;
        skipped = rec_reconfig_in_timer_mode(0, 0, &cfg);
        done = rec_reconfig_in_timer_mode(0, 1, &cfg);
        op_after = UW(get_dsp_encode_op_mode());
        soc::dsp_model_faults().timer_stuck = true;
        const UW t0 = ms();
        stuck = rec_reconfig_in_timer_mode(0, 1, &cfg);
        t_stuck = ms() - t0;
        dly_tsk(10);
        hang = testsupport::msg_recorder::get().count(HMSG_DSP_HANG);
        rec_img_setup_register(nullptr);
    }));
    EXPECT_EQ(skipped, 0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(op_after, UW(VIDEO_MODE));
    EXPECT_EQ(stuck, -1);
    EXPECT_TRUE(printed("rec_reconfig_in_timer_mode: the DSP leaving timer mode did not answer, given up"));
    EXPECT_LT(t_stuck, REC_TIMER_MODE_WAIT_MS + 2000);
    EXPECT_EQ(hang, 1u);
}

// The pre-record budget: 200,000,000 free bytes and 2 Mbit/s give thousands of 100 ms, held at
// 600; 2,000,000 free bytes and 16 Mbit/s give 9, too short: nothing is sized.
TEST_F(RecMovie, ThePreRecordBudgetGivesSixtySecondsOfALargePoolAndRefusesBelowThree)
{
    rec_prerec_budget big{}, small{};
    int big_r = -2, small_r = 0;
    bool short_line = false;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        big_r = rec_prerec_budget_of(200000000, 2000000, 15, 0, REC_AUDIO_AAC, 1536, false, &big);
        small_r = rec_prerec_budget_of(2000000, 16000000, 15, 0, REC_AUDIO_AAC, 1536, false, &small);
        short_line = printed("IAV Reserved time two short", 8);
    }));
    EXPECT_EQ(big_r, 0);
    EXPECT_EQ(big.T, 600u);
    EXPECT_EQ(big.G, 15u / 3 + 1);
    EXPECT_EQ(big.video_bs, 600u * 250000 / 10 / 16384 * 16384);
    EXPECT_EQ(big.runout, (600u - 6) * 250000 / 10);
    EXPECT_EQ(big.audio_seconds, 60u);
    EXPECT_EQ(big.audio_frames_th, 48u * 59);
    EXPECT_EQ(small_r, -1);
    EXPECT_EQ(small.T, 9u);
    EXPECT_EQ(small.video_bs, 0u);
    EXPECT_TRUE(short_line);
}

}  // namespace

// Slow shutter: 3A's up-sampling ratio is kept by the recorder and sent to the DSP again before
// a movie's encode starts (a DSP mode switch since the request, a still or a playback, has undone
// it); without a ratio above 1 the start sends nothing.
TEST_F(RecMovie, TheSlowShuttersUpSamplingRatioReachesTheDspAgainAtAMovieStart)
{
    recording r;
    std::vector<std::vector<uint32_t>> rates;   // per start: the ratios sent, in order
    std::vector<bool> before_encode;
    std::vector<int> asked;
    const auto sent = [&] {
        std::vector<uint32_t> v;
        bool encoding = false, before = true;
        for (const soc::dsp_trace_entry &t : soc::dsp_model_trace()) {
            encoding = encoding || t.code == dsp_wire::h264_encode::code;
            if (t.code == dsp_wire::set_slow_shut_up_sampl_rt::code && !t.from_default) {
                v.push_back(t.words[0] & 0xffu);
                before = before && !encoding;
            }
        }
        rates.push_back(v);
        before_encode.push_back(before);
    };
    const auto ask = [&](UW enable, UW ratio) {
        const UW req[2] = {enable, ratio};
        asked.push_back(mw_recorder_dispatch(REC_CMD_SS_UPSAMPLE, 0, static_cast<UW>(reinterpret_cast<uintptr_t>(req))));
    };
    int again = -1;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        G_recorder.ss_ratio = 0;
        ASSERT_NO_FATAL_FAILURE(begin_pipe(&r));
        sent();
        rec_stop_movie_recorder(&p_);
        for (const UW enable : {1u, 0u}) {
            ask(enable, 2);
            dly_tsk(100);   // the request's own command taken
            soc::dsp_model_trace_clear();
            ASSERT_EQ(rec_setup_movie_encoder(&p_), 0);
            again = rec_start_movie_recorder(&p_);
            sent();
            rec_stop_movie_recorder(&p_);
        }
    }));
    G_recorder.ss_ratio = 0;
    EXPECT_EQ(r.start, 0);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(asked, (std::vector<int>{0, 0}));
    EXPECT_EQ(rates, (std::vector<std::vector<uint32_t>>{{}, {2}, {}}));
    EXPECT_EQ(before_encode, (std::vector<bool>{true, true, true}));
}

// A pre-record stopped two frames after its start: its pictures run to the first stream's N
// (the DSP's count of coded pictures), then the video stops and the sound after it, waiting for
// the sound to cover the last picture (this audio double codes no frames, so the bounded wait
// gives up with its line); the audio encoder not ready at the close is the pre-record's message.
// A pause likewise pauses the sound after the pictures.
TEST_F(RecMovie, APreRecordStopAndAPauseEndTheSoundAfterThePictures)
{
    recording r;
    int stopped = -2, paused = -2;
    uint64_t coded = 0;
    std::vector<std::string> calls;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin_pipe(&r, REC_AV_BOTH));
        testsupport::img_algo_fake::get().install();
        testsupport::answer_3a_busy(false);
        dly_tsk(200);
        paused = rec_pause_movie_recorder(&p_, 0);
        p_.running = 1;
        UB res[3][4] = {};
        res[0][2] = 1;
        resume_video_encode(res);
        testsupport::audio_jobs_fake::get().st = testsupport::audio_jobs_fake::state::started;
        testsupport::audio_jobs_fake::get().calls.clear();
        testsupport::audio_jobs_fake::get().never_ready = true;
        stopped = rec_stop_pre_recording(&p_);
        coded = get_total_encode_h264_cnt();
        calls = testsupport::audio_jobs_fake::get().calls;
    }));
    EXPECT_EQ(r.start, 0);
    EXPECT_EQ(paused, 0);
    EXPECT_TRUE(printed("rec_pause_movie_recorder: the sound did not reach the last picture", 2000));
    EXPECT_EQ(stopped, 0);
    EXPECT_GE(coded, 15u);
    EXPECT_TRUE(printed("rec_stop_pre_recording: the sound did not reach the last picture"));
    EXPECT_TRUE(printed("rec_stop_pre_recording: audio_encode_chksta_rdy() failed!"));
    EXPECT_FALSE(printed("rec_stop_movie_recorder"));
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "stop"), 1);
    EXPECT_EQ(calls.back(), "close");
}
