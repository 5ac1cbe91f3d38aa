// The AV recorder's mux glue: the routing of the recorder-control notices on a stream's state
// (cut, format change, split time, resume hold, pre-record end), and its fixed answers.
#include "streams_fixture.h"

namespace streamtest {
namespace {

class AvMux : public Streams {
protected:
    // A movie stream of the glue over fresh rings, not started.
    static mmgr_stream *movie(UW vscale = 90000, UW vtick = 3003, bool audio = true)
    {
        ring v = make_ring(VIDEO_ENCODE_ID, 64, 256 << 10), a = make_ring(AUDIO_ENCODE_ID, 64, 64 << 10);
        mmgr_movie_cfg c = movie_cfg(v.id, audio ? a.id : 0, 0, MMGR_SPLIT_NUMBERED, 0);
        c.video_scale = vscale, c.video_tick = vtick;
        mmgr_stream *s = av_mux_open_movie(&c, 0);
        EXPECT_NE(s, nullptr);
        return s;
    }
    static int msg(mmgr_stream *s, UW id, UW p1, UW p2 = 0) { return av_mux_message(id, p1, s->mark_id, p2); }
};

// A cut or format change waits for the next file boundary; a second one meanwhile is refused.
// A cut of an image stream only changes its output stream's I/O type.
TEST_F(AvMux, CutAndFormatChangeArePendingUntilTheFileBoundary)
{
    std::string img = card({}, 64);
    run_card(img, [] {
        services();
        mmgr_stream *s = movie();
        ASSERT_NE(s, nullptr);
        s->on_event = nullptr;   // the results themselves, without the movie's reaction
        s->state = MMGR_ST_RUNNING;
        EXPECT_EQ(msg(s, MMGR_MSG_FUNC_1, s->stream_no, 7), 0);
        EXPECT_EQ(s->pending_req, MMGR_MSG_FUNC_1);
        EXPECT_EQ(s->req_a, 7u);
        EXPECT_EQ(s->idx.split_budget, 0u);   // the file is cut at its next key frame
        EXPECT_EQ(msg(s, MMGR_MSG_FUNC_1, s->stream_no, 8), MMGR_ERR_TYPE);
        mmgr_request q{mp4_id, 3, 1, 1};
        EXPECT_EQ(msg(s, MMGR_MSG_FUNC_3, s->stream_no, u(&q)), MMGR_ERR_TYPE);
        EXPECT_EQ(q.used, 0u);
        EXPECT_EQ(s->req_a, 7u);
        // Another stream number is not this stream's business.
        EXPECT_EQ(msg(s, MMGR_MSG_FUNC_1, s->stream_no + 1, 8), 0);
        s->pending_req = 0;
        q = mmgr_request{mp4_id, 3, 1, 1};
        s->idx.split_budget = 100;
        EXPECT_EQ(msg(s, MMGR_MSG_FUNC_3, s->stream_no, u(&q)), 0);
        EXPECT_EQ(s->pending_req, MMGR_MSG_FUNC_3);
        EXPECT_EQ(s->req_b, 3u);
        EXPECT_EQ(s->idx.split_budget, 0u);
        EXPECT_EQ(q.used, 0u);

        mmgr_stream *im = av_mux_alloc_image(0);
        ASSERT_NE(im, nullptr);
        im->stream_no = 4;
        EXPECT_EQ(msg(im, MMGR_MSG_FUNC_1, 4, 2), 0);
        EXPECT_EQ(av_mux_entry(im)->image_io_type, 2u);
        EXPECT_EQ(im->pending_req, 0u);
        EXPECT_EQ(av_mux_free_image(im), 0);
        EXPECT_EQ(av_mux_free_movie(s), 0);
    });
}

// Split times in frames in 64-bit arithmetic: 30 minutes at 180 kHz; a split time longer than the
// index budget leaves the budget and logs.
TEST_F(AvMux, SplitTimeLowersTheBudgetOnly)
{
    std::string img = card({}, 64);
    run_card(img, [] {
        services();
        mmgr_stream *s = movie(180000, 6006, false);
        ASSERT_NE(s, nullptr);
        s->state = MMGR_ST_RUNNING;
        EXPECT_EQ(s->movie->time_scale, 180000u);
        EXPECT_EQ(msg(s, MMGR_MSG_FUNC_5, s->stream_no, 30 * 60 * 1000), 0);
        EXPECT_EQ(s->idx.split_budget, 53946u);   // 1800000 x 180000 / 6006 / 1000, not the 32-bit wrap
        EXPECT_EQ(s->split_time_set, 0);
        s->idx.split_ms = 1000;                    // a budget of 29 frames
        EXPECT_EQ(msg(s, 0x40030051u, 60000), 0);
        EXPECT_EQ(s->idx.split_budget, 29u);
        EXPECT_TRUE(logtext::printed("av_mux: split time 60000 ms (1798 frames) beyond the index budget 29", 8));
        EXPECT_EQ(s->split_time_set, 1);
        // Not while the stream is not running, nor for a secondary recording.
        s->split_time_set = 0;
        s->role = MMGR_ROLE_SECONDARY;
        EXPECT_EQ(msg(s, 0x40030051u, 500), 0);
        EXPECT_EQ(s->split_time_set, 0);
        EXPECT_EQ(av_mux_free_movie(s), 0);
    });
}

// While paused with the resume hold set, the encoder's final notice clears the hold and the next
// notice resumes.
TEST_F(AvMux, ResumeHoldKeepsAPausedMovieUntilTheNextNotice)
{
    std::string img = card({}, 64);
    run_card(img, [] {
        services();
        mmgr_stream *s = movie();
        ASSERT_NE(s, nullptr);
        s->state = MMGR_ST_PAUSED;
        s->resume_hold = 1;
        EXPECT_EQ(msg(s, MMGR_VIDEO_DATA_READY, 0xffff), 0);
        EXPECT_EQ(s->state, MMGR_ST_PAUSED);
        EXPECT_EQ(s->resume_hold, 0);
        EXPECT_EQ(msg(s, MMGR_VIDEO_DATA_READY, 1), 0);
        EXPECT_EQ(s->state, MMGR_ST_RUNNING);
        EXPECT_EQ(av_mux_free_movie(s), 0);
    });
}

// A pre-record muxer that meets the end: the stream is stopped (0x12) and the notice answers 0.
int pre_open(fmt_ctx *) { return 0; }
int pre_close(fmt_ctx *) { return 0; }
int pre_set(fmt_ctx *, uint32_t, uint32_t) { return 0; }
int pre_process(fmt_ctx *, uint32_t, uint32_t, uint32_t) { return FMT_RES_EOS; }
int pre_nothing() { return 0; }
const fmt_module_ops ending_precmux = {.init = pre_nothing, .lock = pre_nothing, .unlock = pre_nothing, .set = pre_set,
                                       .get = nullptr, .func = nullptr, .info = nullptr, .open = pre_open,
                                       .close = pre_close, .process = pre_process};

TEST_F(AvMux, PrerecordEndStopsTheStream)
{
    std::string img = card({}, 64);
    run_card(img, [] {
        services();
        UW id = 0;
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&ending_precmux), u(&id)), 0);
        av_mux_settings_of(0)->prerecord = 1;
        av_mux_settings_of(0)->prerecord_fmt = id;
        av_mux_settings_of(0)->prerecord_frames[0] = 90;
        mmgr_stream *s = movie();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->state, MMGR_ST_IDLE);
        EXPECT_EQ(msg(s, MMGR_VIDEO_DATA_READY, 1), 0);
        EXPECT_EQ(s->state, MMGR_ST_STOPPED);
        EXPECT_EQ(s->pre_ctx, nullptr);
        EXPECT_EQ(mmgr_init_thumb_movie(), -1);
        EXPECT_TRUE(logtext::printed("mmgr_init_thumb_movie() not support!!", 4));
        EXPECT_EQ(av_mux_free_movie(s), 0);
    });
}

}  // namespace
}  // namespace streamtest
