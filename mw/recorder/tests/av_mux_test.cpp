// The AV recorder's mux glue: the routing of the recorder-control notices on a stream's state
// (cut, format change, split time, resume hold, pre-record end), and its fixed answers.
#include "log_text.h"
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

// The image and MJPEG media managers as a test registers them: what the glue asked, in order.
struct image_mgr_log {
    std::vector<std::string> calls;
    int result = 0;   // of the notices
} image_log;
int log_call(const char *what, int r = 0)
{
    image_log.calls.push_back(what);
    return r;
}
int t_init_still(mmgr_stream *, const void *) { return log_call("init_still"); }
int t_init_piv(mmgr_stream *, const void *) { return log_call("init_piv"); }
int t_init_mjpeg_image(mmgr_stream *, const void *, UW) { return log_call("init_mjpeg_image"); }
int t_init_mjpeg_movie(mmgr_stream *, const mmgr_movie_cfg *) { return log_call("init_mjpeg_movie"); }
int t_format_open(mmgr_stream *) { return log_call("format_open"); }
int t_start(mmgr_stream *s)
{
    s->state = MMGR_ST_START_REQ;
    return log_call("start");
}
int t_close(mmgr_stream *) { return log_call("close"); }
int t_result(mmgr_stream *, int, UW) { return log_call("on_result"); }
int t_result_piv_thumb(mmgr_stream *, int, UW) { return log_call("on_result_piv_thumb"); }
int t_result_piv_blend(mmgr_stream *, int, UW) { return log_call("on_result_piv_blend"); }
int t_image_ready(UW, mmgr_stream *) { return log_call("image_data_ready", image_log.result); }
int t_piv_ready(UW, mmgr_stream *) { return log_call("piv_data_ready", image_log.result); }
int t_mjpeg_image(mmgr_stream *, UW) { return log_call("mjpeg_process_image", image_log.result); }
int t_mjpeg_movie(mmgr_stream *, UW) { return log_call("mjpeg_process_movie", image_log.result); }
// No forced stop: that entry stays the stand-in.
constexpr av_image_mgr test_mgr = {
    .init_still = t_init_still,
    .init_piv = t_init_piv,
    .init_mjpeg_image = t_init_mjpeg_image,
    .init_mjpeg_movie = t_init_mjpeg_movie,
    .format_open = t_format_open,
    .start = t_start,
    .close = t_close,
    .on_result_still = t_result,
    .on_result_piv = t_result,
    .on_result_piv_thumb = t_result_piv_thumb,
    .on_result_piv_blend = t_result_piv_blend,
    .on_result_mjpeg_image = t_result,
    .on_result_mjpeg_movie = t_result,
    .image_data_ready = t_image_ready,
    .piv_data_ready = t_piv_ready,
    .mjpeg_process_image = t_mjpeg_image,
    .mjpeg_process_movie = t_mjpeg_movie,
};

bool pool_empty()
{
    for (const av_mux_stream &e : av_mux_pool_of(0)->streams)
        if (e.s.in_use) return false;
    return true;
}

// Without the image manager every still and picture-in-video variant fails with its message and
// leaves no stream behind (the MJPEG forms are the MJPEG stream's); registered, the glue opens
// each variant through them, routes the stop-still, MJPEG and image notices by the stream's class
// and state, hands non-zero results to the stream's result callback, and an entry left out fails
// as the stand-in does.
TEST_F(AvMux, ImageVariantsGoThroughTheRegisteredManagers)
{
    std::string img = card({}, 64);
    run_card(img, [] {
        services();
        av_image_mgr_register(nullptr);
        const UB cfg[16] = {};
        ring v = make_ring(VIDEO_ENCODE_ID, 64, 256 << 10);
        mmgr_movie_cfg mc = movie_cfg(v.id, 0, 0, MMGR_SPLIT_NUMBERED, 0);
        EXPECT_EQ(av_mux_open_still(cfg, 0), nullptr);
        EXPECT_EQ(av_mux_open_piv(cfg, 0), nullptr);
        EXPECT_EQ(av_mux_open_piv_thumb(cfg, 0), nullptr);
        EXPECT_EQ(av_mux_open_piv_blend(cfg, 0), nullptr);
        EXPECT_TRUE(logtext::printed("mmgr_image_init not built", 8));
        // The MJPEG forms are the MJPEG stream's: an image form without a JPEG ring fails, a movie
        // form opens as stream 4, started.
        EXPECT_EQ(av_mux_open_mjpeg(cfg, 4, 0), nullptr);
        mmgr_stream *mjpeg_movie = av_mux_open_mjpeg_movie(&mc, 0);
        ASSERT_NE(mjpeg_movie, nullptr);
        EXPECT_EQ(mjpeg_movie->stream_no, 4);
        EXPECT_EQ(mjpeg_movie->state, MMGR_ST_START_REQ);
        EXPECT_EQ(mjpeg_movie->close(mjpeg_movie), 0);
        EXPECT_TRUE(pool_empty());

        av_image_mgr_register(&test_mgr);
        static UB still_record[8];
        av_mux_settings_of(0)->still_record = still_record;
        av_mux_settings_of(0)->mjpeg_setting = 7;
        image_log = {};
        mmgr_stream *still = av_mux_open_still(cfg, 0);
        ASSERT_NE(still, nullptr);
        EXPECT_EQ(image_log.calls, (std::vector<std::string>{"init_still", "format_open", "start"}));
        EXPECT_EQ(still->service, MMGR_MSG_STILL);
        EXPECT_EQ(still->state, MMGR_ST_START_REQ);
        EXPECT_EQ(av_mux_entry(still)->owner, still_record);
        mmgr_stream *piv = av_mux_open_piv(cfg, 0);
        ASSERT_NE(piv, nullptr);
        EXPECT_EQ(piv->state, MMGR_ST_START_REQ);
        mmgr_stream *mj = av_mux_open_mjpeg(cfg, 4, 0);
        ASSERT_NE(mj, nullptr);
        EXPECT_EQ(av_mux_entry(mj)->op_mode, AV_MJPEG_OP_MODE_LOW);   // the setting below 8
        mmgr_stream *mjm = av_mux_open_mjpeg_movie(&mc, 0);
        ASSERT_NE(mjm, nullptr);
        EXPECT_EQ(mjm->media_type, FMT_MEDIA_MOVIE);
        EXPECT_EQ(mjm->service, MMGR_MSG_MJPEG);

        // The notices, by class and state; a zero result stays with the glue.
        struct row {
            mmgr_stream *s;
            UW id;
            UB state;
            const char *called;   // null: nothing
        } rows[] = {
            {still, MMGR_IMAGE_DATA_READY, MMGR_ST_START_REQ, "image_data_ready"},
            {piv, MMGR_IMAGE_DATA_READY, MMGR_ST_RUNNING, "piv_data_ready"},
            {piv, MMGR_IMAGE_DATA_READY, MMGR_ST_IDLE, nullptr},
            {mj, MMGR_MJPEG_DATA_READY, MMGR_ST_RUNNING, "mjpeg_process_image"},
            {mjm, MMGR_MJPEG_DATA_READY, MMGR_ST_START_REQ, "mjpeg_process_movie"},
            {mjm, MMGR_IMAGE_DATA_READY, MMGR_ST_RUNNING, nullptr},   // a movie: not an image notice
            {still, MMGR_MJPEG_DATA_READY, MMGR_ST_RUNNING, nullptr},
            {piv, MMGR_MSG_STILL_STOP, MMGR_ST_RUNNING, nullptr},     // only still streams stop
        };
        for (const row &r : rows) {
            image_log = {};
            r.s->state = r.state;
            EXPECT_EQ(msg(r.s, r.id, 3), 0) << std::hex << r.id;
            EXPECT_EQ(image_log.calls, r.called ? std::vector<std::string>{r.called} : std::vector<std::string>{})
                << std::hex << r.id << " " << unsigned(r.state);
        }
        // A result goes to the stream's result callback.
        image_log = {};
        image_log.result = MMGR_END;
        still->state = MMGR_ST_RUNNING;
        EXPECT_EQ(msg(still, MMGR_IMAGE_DATA_READY, 1), MMGR_END);
        EXPECT_EQ(image_log.calls, (std::vector<std::string>{"image_data_ready", "on_result"}));
        // The forced stop was not registered: the stand-in's message and an error result.
        image_log = {};
        EXPECT_EQ(msg(still, MMGR_MSG_STILL_STOP, 0), MMGR_ERR_FORMAT);
        EXPECT_TRUE(logtext::printed("mmgr_stop_still_capture not built", 8));
        still->state = MMGR_ST_ENDED;
        image_log = {};
        EXPECT_EQ(msg(still, MMGR_MSG_STILL_STOP, 0), 0);   // past state 5: nothing
        // Closing: the manager's close, then the stream released.
        image_log = {};
        for (mmgr_stream *s : {still, piv, mj}) EXPECT_EQ(s->close(s), 0);
        EXPECT_EQ(image_log.calls, (std::vector<std::string>{"close", "close", "close"}));
        EXPECT_EQ(mjm->close(mjm), 0);
        EXPECT_TRUE(pool_empty());

        // The two further picture-in-video forms: opened the same way, each with its own completion.
        image_log = {};
        mmgr_stream *thumb = av_mux_open_piv_thumb(cfg, 0);
        mmgr_stream *blend = av_mux_open_piv_blend(cfg, 0);
        ASSERT_NE(thumb, nullptr);
        ASSERT_NE(blend, nullptr);
        EXPECT_EQ(image_log.calls, (std::vector<std::string>{"init_piv", "format_open", "init_piv", "format_open"}));
        for (mmgr_stream *s : {thumb, blend}) {
            EXPECT_EQ(s->service, MMGR_MSG_PIV);
            EXPECT_EQ(s->media_type, FMT_MEDIA_IMAGE);
            EXPECT_EQ(s->state, MMGR_ST_START_REQ);
            EXPECT_EQ(av_mux_entry(s)->owner, still_record);
        }
        EXPECT_NE(thumb, blend);
        for (mmgr_stream *s : {thumb, blend}) s->state = MMGR_ST_RUNNING;
        image_log = {};
        image_log.result = MMGR_END;
        EXPECT_EQ(msg(thumb, MMGR_IMAGE_DATA_READY, 1), MMGR_END);
        EXPECT_EQ(msg(blend, MMGR_IMAGE_DATA_READY, 1), MMGR_END);
        EXPECT_EQ(image_log.calls, (std::vector<std::string>{"piv_data_ready", "on_result_piv_thumb", "piv_data_ready",
                                                             "on_result_piv_blend"}));
        image_log = {};
        for (mmgr_stream *s : {thumb, blend}) EXPECT_EQ(s->close(s), 0);
        EXPECT_EQ(image_log.calls, (std::vector<std::string>{"close", "close"}));
        EXPECT_TRUE(pool_empty());
        av_image_mgr_register(nullptr);
    });
}

// A cut or format change waits for the next file boundary; a second one meanwhile is refused; a
// change to the module the stream writes with already is done at once and cuts nothing.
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
        // A change to the module the stream writes with already cuts nothing.
        q = mmgr_request{s->idx.fmt_id, 3, 1, 1};
        s->idx.split_budget = 100;
        EXPECT_EQ(msg(s, MMGR_MSG_FUNC_3, s->stream_no, u(&q)), 0);
        EXPECT_EQ(s->pending_req, 0u);
        EXPECT_EQ(s->idx.split_budget, 100u);
        q = mmgr_request{s->idx.fmt_id + 1, 3, 1, 1};
        EXPECT_EQ(msg(s, MMGR_MSG_FUNC_3, s->stream_no, u(&q)), 0);
        EXPECT_EQ(s->pending_req, MMGR_MSG_FUNC_3);
        EXPECT_EQ(s->req_a, s->idx.fmt_id + 1);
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

// A pre-record muxer that meets the end: the stream is stopped (0x12) and the notice answers 0;
// the stream closed without a clip gives its index share back.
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
        // Closed without ever opening a clip, it gives its share of the index back.
        mmgr_idx_client *idx = &s->idx;
        EXPECT_EQ(mmgr_idx_refresh(idx), 0);
        ASSERT_NE(s->close, nullptr);
        EXPECT_EQ(s->close(s), 0);
        EXPECT_EQ(mmgr_idx_refresh(idx), -1);
    });
}

}  // namespace
}  // namespace streamtest
