// The movie start and stop through the state machine against the DSP model: PREVIEW -> MRECORD
// -> PREVIEW posted as the framework posts it, the encoders set up, started and stopped by the
// movie recorder control, the mux glue a consumer that takes the descriptors, judged by ffprobe.
#include <gtest/gtest.h>

#include <string>

// The recorder's names first: the IAV headers define some of the same as macros.
#include "recorder/av_fctl.h"
#include "recorder/av_movie.h"
#include "recorder/av_recorder.h"
#include "recorder/rec_movie.h"
#include "avrecorder/av_internal.h"
#include "boot_cmdline.h"
#include "host_tools.h"
#include "mon_fake.h"
#include "log_text.h"
#include "mwsys/msgmgr.h"
#include "mwsys/registry.h"
#include "av_pipe_fixture.h"
#include "record_fixture.h"
#include "testsupport/mw_fakes.h"
#include "testsupport/rec_app.h"
#include "testsupport/temp_dir.h"

using namespace dsptest;

namespace {

int scripted_ok(UW, UW) { return 0; }

class RecMovieFlow : public Record {
protected:
    static RecMovieFlow *self;
    UW glue_starts = 0, glue_opens = 0, glue_stops = 0;

    static UW video_obj() { return G_av_recorder.instances ? static_cast<UW>(G_av_recorder.instances[0].video_obj) : 0; }
    // The consumer: every descriptor of the movie's video object.
    void take()
    {
        if (video_obj() == 0)
            return;
        id_ = video_obj();
        iavobj_get(id_, &o_);
        consume();
    }
    static int drain()
    {
        self->take();
        return 0;
    }
    static int glue_start(UW, bool) { return ++self->glue_starts, 0; }
    static int glue_open(UW, UW) { return ++self->glue_opens, 0; }
    static int glue_record(UW) { return 0; }
    static int glue_stop(UW) { return ++self->glue_stops, 0; }

    recavfctl_procs table_{};

    // The DSP in ENCODE with its input, the framework and the AV recorder with one pipe whose
    // first stream is H.264 at ENC_W x ENC_H, M 3, N 15, 2 Mbit/s, 30 fps.
    void up(recording *r, const char *cmdline = "osd=8bit osd=tv_full")
    {
        coretest::hand_over_cmdline(cmdline);
        self = this;
        r_ = r;
        streams_ = 1;
        keep_ = 400;
        ASSERT_NO_FATAL_FAILURE(encode_ready());
        ASSERT_GE(preproc(ENC_W, ENC_H), 0);
        ASSERT_NO_FATAL_FAILURE(rectest::rec_framework_up());
        table_ = recavfctl_procs{};
        table_.idle_to_preview = scripted_ok;   // the preview is the fixture's
        table_.preview_to_mrecord = recavfctl_preview_to_mrecord;
        table_.mrecord_to_preview = recavfctl_mrecord_to_preview;
        recavfctl_set_procs(&table_);
        static const av_movie_glue glue = {.start = glue_start, .open = glue_open, .record = glue_record, .stop = glue_stop};
        av_movie_glue_register(&glue);
        rec_movie_set_drain(drain);
        ASSERT_NO_FATAL_FAILURE(rectest::av_pipe_up(ENC_W, ENC_H, 2000000, 30, 32 * 16384));
        dly_tsk(10);
        testsupport::msg_recorder::get().clear();
    }
    static void to(UB state)
    {
        ASSERT_EQ(rec_stm_post(SMSG_CONFIG, state, 1), 0);
        dly_tsk(5);
    }
    static UB state() { return G_av_recorder.instances[0].rec_stm_state; }
    void TearDown() override
    {
        av_movie_glue_register(nullptr);
        rec_movie_set_drain(nullptr);
        Record::TearDown();
    }
};
RecMovieFlow *RecMovieFlow::self = nullptr;

TEST_F(RecMovieFlow, PreviewToRecordAndBackMakesAWholeStreamWithTheHostMessagesInOrder)
{
    hosttools::require({"ffprobe", "ffmpeg"});
    recording r;
    UB recording_state = 0, after = 0;
    std::vector<UW> states;
    std::vector<UW> order;   // the encoder commands in the order the DSP ran them
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(up(&r));
        soc::dsp_model_trace_clear();
        to(STM_PREVIEW);
        to(STM_MRECORD);
        recording_state = state();
        take_until([&] {
            take();
            return r.consumed >= 90;
        });
        to(STM_PREVIEW);
        dly_tsk(500);
        after = state();
        for (const testsupport::mw_call &m : testsupport::msg_recorder::get().seen)
            if ((m.cmd & 0xffffff00u) == HMSG_NEW_MW_STATE_BASE && m.cmd != HMSG_NEW_MW_STATE_BASE + 0x1a)
                states.push_back(m.cmd);
        for (const soc::dsp_trace_entry &t : soc::dsp_model_trace())
            if (t.code == 0x3001u || t.code == 0x3004u || t.code == 0x3007u)
                if (order.empty() || order.back() != t.code)
                    order.push_back(t.code);
    }));
    EXPECT_EQ(recording_state, STM_MRECORD);
    EXPECT_EQ(after, STM_PREVIEW);
    EXPECT_EQ(states, (std::vector<UW>{HMSG_NEW_MW_STATE_BASE + STM_PREVIEW, HMSG_NEW_MW_STATE_BASE + STM_MRECORD,
                                       HMSG_NEW_MW_STATE_BASE + STM_PREVIEW}));
    EXPECT_EQ(glue_starts, 1u);
    EXPECT_EQ(glue_opens, 1u);
    EXPECT_EQ(glue_stops, 1u);
    // Set-up, encode, stop: in that order, once each.
    EXPECT_EQ(order, (std::vector<UW>{0x3001u, 0x3004u, 0x3007u}));
    EXPECT_GE(r.consumed, 90u);
    EXPECT_EQ(r.eos, 1u);
    EXPECT_EQ(r.bad_num, 0u);
    EXPECT_TRUE(logtext::printed("PriStream: CABAC, 320 x 240, 30/1, progressive", 2000));
    EXPECT_TRUE(logtext::printed("recavfctl_preview_to_mrecord: audio encoder not available, video only", 2000));
    testsupport::temp_dir dir("movieflow");
    const std::string f = write_clip(dir, "m.h264", r.bytes);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(hosttools::sh("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                            "-of csv=p=0 '" + f + "'"),
              std::to_string(r.consumed) + "\n");
    EXPECT_EQ(hosttools::sh("ffmpeg -v error -i '" + f + "' -f null -"), "");
}

// A pause through the AV recorder's command ends the stream's frames with a pause mark and no
// end mark; a resume without card space fails with 0xba00001a; the stop that follows ends the
// recording.
TEST_F(RecMovieFlow, APauseCommandLeavesAPauseMarkAndAResumeWithoutSpaceFails)
{
    recording r;
    int paused = -2, resumed = 0;
    UW before = 0, during = 0, eos_paused = 9;
    size_t full = 0;
    UB after = 0;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(up(&r));
        to(STM_PREVIEW);
        to(STM_MRECORD);
        take_until([&] {
            take();
            return r.consumed >= 20;
        });
        testsupport::rec_app &app = testsupport::rec_app::get();
        paused = app.cmd(REC_CMD_MOVIE_PAUSE, 1, 0);
        take();
        before = r.consumed;
        eos_paused = r.eos;
        dly_tsk(300);
        take();
        during = r.consumed - before;
        resumed = app.cmd(REC_CMD_MOVIE_RESUME, 1, 0);
        dly_tsk(10);
        full = testsupport::msg_recorder::get().count(HMSG_STORAGE_FULL);
        to(STM_PREVIEW);
        dly_tsk(500);
        after = state();
    }));
    EXPECT_EQ(paused, 0);
    EXPECT_EQ(r.pauses, 1u);
    EXPECT_EQ(eos_paused, 0u);
    EXPECT_EQ(during, 0u);
    EXPECT_EQ(before % 15, 0u);   // the pause comes at the end of a GOP
    EXPECT_TRUE(logtext::printed("wait for enc_idle state", 2000));
    EXPECT_EQ(resumed, -1);
    EXPECT_EQ(full, 1u);
    EXPECT_EQ(after, STM_PREVIEW);
    EXPECT_EQ(r.bad_num, 0u);
}

// A pipe asked for a thumbnail movie beside its clips hears at each stop that none is made; a
// pipe with another kind does not.
class RecMovieThm : public RecMovieFlow {
protected:
    // The stop's "no support REC_THM_MOVIE" lines of a recording with thumbnail kind `kind`.
    size_t stop_lines(UB kind)
    {
        const auto said = [] {
            size_t n = 0;
            for (const std::string &l : logtext::last(4000))
                n += l == "no support REC_THM_MOVIE";
            return n;
        };
        recording r;
        size_t lines = 9;
        UB after = 0;
        int set = -9;
        EXPECT_NO_FATAL_FAILURE(run([&] {
            ASSERT_NO_FATAL_FAILURE(up(&r));
            const size_t before = said();
            set = testsupport::rec_app::get().cmd(REC_CMD_THM_KIND, 1, kind);
            to(STM_PREVIEW);
            to(STM_MRECORD);
            take_until([&] {
                take();
                return r.consumed >= 20;
            });
            to(STM_PREVIEW);
            take_until([&] {
                take();
                return state() == STM_PREVIEW;
            });
            after = state();
            lines = said() - before;
        }));
        EXPECT_EQ(set, 0);
        EXPECT_EQ(after, STM_PREVIEW);
        return lines;
    }
};

TEST_F(RecMovieThm, AThumbnailMovieIsNotMadeAndTheStopSaysSo) { EXPECT_EQ(stop_lines(REC_THM_MOVIE), 1u); }
TEST_F(RecMovieThm, APictureInVideoThumbnailSaysNothingAtTheStop) { EXPECT_EQ(stop_lines(REC_THM_IMAGE), 0u); }

// "mwaudio=disable" on the kernel command line records without sound whatever the encoder.
TEST_F(RecMovieFlow, MwaudioDisableForcesAVideoOnlyRecord)
{
    recording r;
    INT audio_obj = 0;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(up(&r, "osd=8bit mwaudio=disable"));
        to(STM_PREVIEW);
        to(STM_MRECORD);
        take_until([&] {
            take();
            return r.consumed >= 15;
        });
        audio_obj = av_movie_pipe(0)->sound.obj;
        to(STM_PREVIEW);
        dly_tsk(300);
    }));
    EXPECT_TRUE(logtext::printed(" --> force video only record", 2000));
    EXPECT_EQ(audio_obj, -1);
    EXPECT_EQ(r.eos, 1u);
}

// The thresholds of a movie start on the global bit-stream object, by layout: the seconds each
// buffer holds, the least of them, and one second of it kept back.
TEST(RecBsThresholds, TheLeastBufferTimeLessOneSecondOfVideo)
{
    struct row {
        const char *what;
        UB mode;
        UW audio_bs;
        UW n, X, th_time, vbs_th, vdesc_th;
        int rv;
    };
    // 2 Mbit/s main stream at 30 fps; a second stream at code 1 (30) with 1 Mbit/s; a third at 15
    // with 500 kbit/s; MJPEG 5 fps of 20,000 bytes; audio 47 frames of 1536 bytes, 10 s of ring.
    const row rows[] = {
        {"one stream, the video ring least", 1, 1536 * 47 * 10, 30, 250000, 8, 7 * 250000, 30 * 32 * 19, 0},
        {"no sound: the audio buffers do not count", 1, 0, 30, 250000, 8, 7 * 250000, 30 * 32 * 19, 0},
        {"two streams", 3, 1536 * 47 * 10, 60, 375000, 5, 4 * 375000, 60 * 32 * 9, 0},
        {"MJPEG second stream", 7, 1536 * 47 * 10, 35, 350000, 5, 4 * 350000, 35 * 32 * 16, 0},
        {"MJPEG third stream", 8, 1536 * 47 * 10, 91, 375000 + 31 * 20000, 2, 1 * (375000 + 31 * 20000), 91 * 32 * 5, 0},
        {"three streams, the third's rate", 10, 1536 * 47 * 10, 75, 437500, 4, 3 * 437500, 75 * 32 * 7, 0},
        {"the audio ring least", 1, 1536 * 47 * 3, 30, 250000, 3, 2 * 250000, 30 * 32 * 19, 0},
        {"a second of audio: nothing kept back", 1, 1536 * 47 * 1, 30, 250000, 1, 0, 0, -1},
    };
    for (const row &c : rows) {
        av_bs_threshold_in t{};
        t.mode = c.mode;
        t.n = 30;
        t.a_f = 47;
        t.a_b = 1536;
        t.bit_rate = 2000000;
        t.sec_rate_code = 1;
        t.sec_divisor = 1;
        t.sec_bit_rate = 1000000;
        t.sec_jpeg_bytes = 20000;
        t.mjpeg_rate_code = 5;
        t.mjpeg_frame_bytes = 20000;
        t.third_rate_code = 15;
        t.third_bit_rate = 500000;
        t.stream_setting = 3;
        t.bs_size = 2000000;        // 8 s of the main stream
        t.desc_size = 30 * 32 * 20; // 20 s of its descriptors
        t.audio_bs = c.audio_bs;
        t.audio_desc = 47 * 32 * 10;
        av_bs_thresholds r{};
        EXPECT_EQ(av_bs_thresholds_of(&t, &r), c.rv) << c.what;
        EXPECT_EQ(r.n, c.n) << c.what;
        EXPECT_EQ(r.X, c.X) << c.what;
        EXPECT_EQ(r.th_time, c.th_time) << c.what;
        EXPECT_EQ(r.vbs_th, c.vbs_th) << c.what;
        EXPECT_EQ(r.vdesc_th, c.vdesc_th) << c.what;
    }
    // A layout with no video rate gives nothing to divide by.
    av_bs_threshold_in z{};
    z.mode = 1;
    av_bs_thresholds r{};
    EXPECT_EQ(av_bs_thresholds_of(&z, &r), -1);
    EXPECT_EQ(r.vbs_th, 0u);
}

// On the recorder's global bit-stream object the movie start prints its buffer times and arms the
// object's memory run-out at REC_VBS_TH: a card that stops taking frames is heard (0xba00001b)
// once the unsaved bytes pass it, not before.
TEST_F(RecMovieFlow, OnTheGlobalObjectTheRunOutComesAtTheThresholdOfTheStart)
{
    recording r;
    UW th = 0, unsaved_at_report = 0, max_unsaved_before = 0;
    size_t reports = 0;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(up(&r));
        // 4 s of the 2 Mbit/s stream, 10 s of descriptors.
        const UW bs = 4 * 250000 / 16384 * 16384 + 16384, desc = 10 * 1024;
        const int id = iavobj_create(bs, desc);
        ASSERT_GT(id, 0);
        G_recorder.bs_id = id;
        G_recorder.REC_BS_SIZE = bs;
        G_recorder.REC_DESC = desc;
        to(STM_PREVIEW);
        to(STM_MRECORD);
        th = av_movie_pipe(0)->vbs_th;
        take_until([&] {
            take();
            return r.consumed >= 30;
        });
        // The card stops: nothing is taken until the report.
        testsupport::msg_recorder &m = testsupport::msg_recorder::get();
        for (UW t = 0; t < 8000 && m.count(HMSG_UNSAVED_OVER) == 0; t += 10) {
            const int u = check_unsaved_encoded_data_size(static_cast<UW>(id));
            if (m.count(HMSG_UNSAVED_OVER) == 0 && u > static_cast<int>(max_unsaved_before))
                max_unsaved_before = static_cast<UW>(u);
            dly_tsk(10);
        }
        unsaved_at_report = static_cast<UW>(check_unsaved_encoded_data_size(static_cast<UW>(id)));
        reports = m.count(HMSG_UNSAVED_OVER);
        to(STM_PREVIEW);
        dly_tsk(500);
        G_recorder.bs_id = 0;
        iavobj_delete(static_cast<UW>(id));
    }));
    // 1,015,808 bytes hold 4 s at 250,000 bytes a second: 3 s are kept.
    EXPECT_TRUE(logtext::printed("v_time=4,v_dtime=10,a_time=0,a_dtime=0,th_time=4,start_movie_rec.REC_VBS_TH=750000", 2000));
    EXPECT_EQ(th, 750000u);
    EXPECT_EQ(reports, 1u);
    EXPECT_GE(unsaved_at_report, th);
    EXPECT_GT(max_unsaved_before, th / 2);   // the ring filled on the way
    EXPECT_TRUE(logtext::printed(" REC: UNSAVED_OVER_THRESHOLD a2000040", 2000));
}

// Picture in video every 500 ms of a recording: the cyclic handler's tick reaches the state
// transition manager, whose task takes one still per tick through the sensor-image manager while
// the PIV conditions hold ("cannot issue PIV" once they do not); the stop stops the ticks.
TEST_F(RecMovieFlow, ThePivCyclicHandlerTakesAStillEveryPeriodWhileRecording)
{
    const auto lines = [](const std::string &text) {
        size_t n = 0;
        for (const std::string &l : logtext::last(4000))
            n += l == text;
        return n;
    };
    recording r;
    size_t issued = 0, captures = 0, refused = 0, captures_after = 0;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(up(&r));
        G_av_recorder.instances[0].piv_interval_ms = 500;
        G_av_recorder.instances[0].still_bs_size = 0x1000;
        rec_vin_info info{};
        info.vb_time_us = 400;
        testsupport::sensor_img_fake::get().answer(testsupport::SIMG_VIN_INFO, 0, &info, sizeof info);
        to(STM_PREVIEW);
        to(STM_MRECORD);
        take_until([&] {
            take();
            return r.consumed >= 48;   // 1.6 s: three ticks
        });
        // A busy image algorithm: the tick is refused.
        testsupport::img_algo_fake::get().answer(IMG_CMD_PIV_READY, 1);
        dly_tsk(500);
        take();
        issued = testsupport::img_algo_fake::get().count(IMG_CMD_PIV_ISSUE);
        captures = testsupport::sensor_img_fake::get().count(SIMG_PIV_CAPTURE);
        refused = lines("cannot issue PIV");
        to(STM_PREVIEW);
        dly_tsk(1500);
        captures_after = testsupport::sensor_img_fake::get().count(SIMG_PIV_CAPTURE) + lines("cannot issue PIV");
    }));
    EXPECT_EQ(issued, 3u);
    EXPECT_EQ(captures, 3u);
    EXPECT_TRUE(logtext::printed(" issue PIV", 2000));
    EXPECT_EQ(refused, 1u);
    EXPECT_EQ(captures_after, captures + refused);
}

// Picture in video on the pre-record road: the handler starts with the pre-record, whose ticks
// take no still; once PRERECORD -> MRECORD the ticks take one each, and the stop ends them.
TEST_F(RecMovieFlow, ThePivHandlerOfAPreRecordTakesStillsOnceTheRecordingRuns)
{
    recording r;
    size_t during_prerecord = 9, recorded = 0, after = 0;
    UB prerecording = 0, recording_state = 0;
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(up(&r));
        table_.preview_to_precord = recavfctl_preview_to_precord;
        table_.precord_to_mrecord = recavfctl_precord_to_mrecord;
        table_.precord_to_preview = recavfctl_precord_to_preview;
        G_av_recorder.instances[0].piv_interval_ms = 500;
        G_av_recorder.instances[0].still_bs_size = 0x1000;
        rec_vin_info info{};
        info.vb_time_us = 400;
        testsupport::sensor_img_fake::get().answer(testsupport::SIMG_VIN_INFO, 0, &info, sizeof info);
        to(STM_PREVIEW);
        to(STM_PRERECORD);
        prerecording = state();
        take_until([&] {
            take();
            return r.consumed >= 48;   // 1.6 s: three ticks
        });
        during_prerecord = testsupport::sensor_img_fake::get().count(SIMG_PIV_CAPTURE);
        to(STM_MRECORD);
        for (int i = 0; i < 100 && state() != STM_MRECORD; i++) dly_tsk(10);
        recording_state = state();
        const size_t from = r.consumed;
        take_until([&] {
            take();
            return r.consumed >= from + 48;
        });
        recorded = testsupport::sensor_img_fake::get().count(SIMG_PIV_CAPTURE);
        to(STM_PREVIEW);
        dly_tsk(1500);
        take();
        after = testsupport::sensor_img_fake::get().count(SIMG_PIV_CAPTURE);
    }));
    EXPECT_EQ(prerecording, STM_PRERECORD);
    EXPECT_EQ(recording_state, STM_MRECORD);
    EXPECT_EQ(during_prerecord, 0u);
    EXPECT_EQ(recorded, 3u);
    EXPECT_EQ(after, recorded);
}

// The MJPEG capture beside a running recording: refused before the recording with its line; during
// it the DSP gets the MJPEG-with-H.264 command switched on, the object its MJPEG notices every two
// pictures and its run-out threshold.
TEST_F(RecMovieFlow, TheMjpegCaptureBesideTheVideoStartsOnlyWhileRecording)
{
    recording r;
    int before = 0, during = -9, capture = -9;
    UW result = 7, enables = 0;
    iav_sync_param sp{};
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(up(&r));
        to(STM_PREVIEW);
        before = rec_start_mjpeg_in_video(0, 1, 4096);
        to(STM_MRECORD);
        take_until([&] {
            take();
            return r.consumed >= 10;
        });
        rec_movie_pipe *p = av_movie_pipe(0);
        soc::dsp_model_trace_clear();
        during = rec_start_mjpeg_in_video(p->running, UW(p->video_obj), 65536);
        iav_get_sync_param(IAV_SYNC_VENC, &sp);   // the video object's class
        capture = rec_start_mjpeg_capture(65536, &p->cfg[0], &result);
        dly_tsk(100);   // the DSP runs its commands at the next frames
        for (const soc::dsp_trace_entry &t : soc::dsp_model_trace())
            if (t.code == 0x4008u && t.words[0] == 1)
                enables++;
        to(STM_PREVIEW);
        dly_tsk(500);
    }));
    EXPECT_EQ(before, -1);
    EXPECT_TRUE(logtext::printed("Must start video recording first!", 4000));
    EXPECT_EQ(during, 0);
    EXPECT_EQ(capture, 0);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(enables, 2u);
    EXPECT_EQ(sp.frame_thres.frames, REC_MJPEG_FRAME_THRESH);
    EXPECT_EQ(sp.mem_runout.param, 65536u);
    EXPECT_EQ(sp.mem_runout.type, UW(REC_RUNOUT_VIDEO));
}

}  // namespace
