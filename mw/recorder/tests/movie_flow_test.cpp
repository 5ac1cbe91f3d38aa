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

}  // namespace
