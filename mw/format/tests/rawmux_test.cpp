// The muxers without a container: the pre-record muxer trims the encoder's queue to its span
// and leaves it starting at an IDR, the dummy muxer writes frames as they come and stops at
// 1850 MB, the custom muxer announces every frame to its sink (the thumbnail of a still first).
#include <gtest/gtest.h>

#include "core_fixture.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "mw/format_api.h"
#include "mw/rawmux.h"
#include "mwsys/msgmgr.h"
#include "vec_stream.h"

// Where the DSP left a raw capture: the test's picture, or the IAV layer's answer.
UW g_raw_addr;
extern "C" UW __real_get_raw_pic_addr(void);
extern "C" UW __wrap_get_raw_pic_addr(void) { return g_raw_addr ? g_raw_addr : __real_get_raw_pic_addr(); }

namespace {

UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// The mux manager's queues: video (0), audio (1), misc (2); peek(n) and release of the front.
struct queues {
    std::deque<fmt_mux_frame> q[3];
    bool marks_repeat = false;   // a peek past an end mark answers the mark again (as the recorder's feed does)
    fmt_mux_feed ops{peek, release, this};
    static int peek(void *user, uint32_t t, uint32_t n, fmt_mux_frame *f) {
        queues &s = *static_cast<queues *>(user);
        if (t <= 2 && n >= s.q[t].size() && s.marks_repeat && !s.q[t].empty() && (s.q[t].back().flags & FMT_FRAME_EOS)) {
            *f = s.q[t].back();
            return 0;
        }
        if (t > 2 || n >= s.q[t].size()) return 1;
        *f = s.q[t][n];
        return 0;
    }
    static int release(void *user, uint32_t t) {
        queues &s = *static_cast<queues *>(user);
        if (t > 2 || s.q[t].empty()) return -1;
        s.q[t].pop_front();
        return 0;
    }
};

std::vector<UB> &bytes() {
    static std::vector<UB> b(1 << 20, 0x5a);
    return b;
}
fmt_mux_frame frame(UW size, UB type, uint64_t t, UB flags = 0) {
    fmt_mux_frame f{};
    f.data = bytes().data(), f.size = size, f.pic_type = type, f.dts = f.pts = t, f.flags = flags;
    return f;
}
fmt_mux_frame mark(UB flags) { return frame(0, 0, 0, flags); }

std::vector<UW> &posted() {
    static std::vector<UW> v;
    return v;
}
void on_message(UW id, UW, UW) { posted().push_back(id); }

class RawMux : public coretest::Core {
protected:
    std::vector<UB> movie = std::vector<UB>(FMT_MOVIE_SIZE), image = std::vector<UB>(FMT_IMAGE_SIZE);
    fmt_media_ctx *m() { return reinterpret_cast<fmt_media_ctx *>(movie.data()); }
    fmt_media_ctx *im() { return reinterpret_cast<fmt_media_ctx *>(image.data()); }
    queues qs;
    void go(std::function<void()> body) {
        start([body] {
            ASSERT_EQ(mw_msgmgr_init(), 0);
            posted().clear();
            static mw_msgmgr_listener l = {1, 0xff, 0xffff, on_message, nullptr};
            ASSERT_EQ(mw_msgmgr_add_listener(&l), 0);
            body();
        });
        run_ms(60000);
    }
    // 30 fps (90 kHz ticks of 3000), GOPs of N = 15 with IDR interval 1, 8 kHz sound of 256 samples.
    void describe() {
        m()->type = FMT_MEDIA_MOVIE;
        fmt_reset_media_context(m(), "d:\\MOV0001.MP4");
        fmt_mc_set_u32(m(), FMT_MV_SCALE, 90000);
        fmt_mc_set_u32(m(), FMT_MV_FRAME_DUR, 3000);
        fmt_mc_set_dbl(m(), FMT_MV_FRAME_DUR_D, 3000.0);
        fmt_mc_set_u16(m(), FMT_MV_GOP_M, 1);
        fmt_mc_set_u16(m(), FMT_MV_GOP_N, 15);
        fmt_mc_set_u32(m(), FMT_MV_IDR, 1);
        fmt_mc_set_u32(m(), FMT_MV_AUDIO_TAG, 1);
        fmt_mc_set_u32(m(), FMT_MV_AUDIO_RATE, 8000);
        fmt_mc_set_u16(m(), FMT_MV_AUDIO_SPF, 256);
        fmt_mc_set_u32(m(), FMT_MV_AVI_SPLIT, 100000);
        fmt_mc_set_u32(m(), FMT_MV_MUX_FEED, u(&qs.ops));
    }
    // n video frames from frame `from` (an IDR every 15) and the sound of the same time.
    void queue_frames(UW from, UW n) {
        for (UW i = from; i < from + n; i++) qs.q[0].push_back(frame(1000, i % 15 == 0 ? 1 : 3, uint64_t(i) * 3000));
        for (UW a = from * 3000 / 2880; a < (from + n) * 3000 / 2880; a++) qs.q[1].push_back(frame(512, 0, uint64_t(a) * 2880));
    }
};

// The queue keeps the span, never less than N x IDR interval frames; close leaves it at an IDR
// with no sound older than that IDR; PAUSE and EOS marks end the calls with -7 and -6.
TEST_F(RawMux, PreRecordKeepsItsSpanAndHandsOverAtAnIdr) {
    go([&] {
        ASSERT_EQ(fmt_precmux_ops.init(), 0);
        describe();
        fmt_ctx c{FMT_MEDIA_MOVIE, m(), nullptr};
        ASSERT_EQ(fmt_precmux_ops.open(&c), 0);
        UW ms = 0;
        ASSERT_EQ(fmt_precmux_ops.get(&c, PRECMUX_PARAM_TIME_MS, &ms), 0);
        EXPECT_EQ(ms, 3000u);
        EXPECT_EQ(fmt_precmux_ops.func(&c, PRECMUX_CMD_FITS, 90), 0);
        EXPECT_EQ(fmt_precmux_ops.func(&c, PRECMUX_CMD_FITS, 91), -1);
        // 100 ms is 3 frames, below the IDR period of 15: 15 stay.
        ASSERT_EQ(fmt_precmux_ops.set(&c, PRECMUX_PARAM_TIME_MS, 100), 0);
        queue_frames(0, 40);
        EXPECT_EQ(fmt_precmux_ops.process(&c, FMT_OP_FORWARD, 0, 0), 25);
        EXPECT_EQ(qs.q[0].size(), 15u);
        EXPECT_EQ(fmt_precmux_ops.process(&c, FMT_OP_FORWARD, 0, 0), FMT_RES_NOTHING);
        // One second: 30 frames.
        ASSERT_EQ(fmt_precmux_ops.set(&c, PRECMUX_PARAM_TIME_MS, 1000), 0);
        queue_frames(40, 37);
        EXPECT_EQ(fmt_precmux_ops.process(&c, FMT_OP_FORWARD, 0, 0), 22);
        EXPECT_EQ(qs.q[0].size(), 30u);
        EXPECT_EQ(qs.q[0].front().dts, 47u * 3000);
        // The sound older than the next video frame went with it.
        EXPECT_GE(qs.q[1].front().dts + 2880, 47u * 3000);
        ASSERT_EQ(fmt_precmux_ops.close(&c), 0);
        ASSERT_FALSE(qs.q[0].empty());
        EXPECT_EQ(qs.q[0].front().pic_type, 1);
        EXPECT_EQ(qs.q[0].front().dts, 60u * 3000);
        EXPECT_GE(qs.q[1].front().dts, 60u * 3000);
        EXPECT_LT(qs.q[1].front().dts, 60u * 3000 + 2880);
        // PAUSE, then EOS, as the newest descriptors.
        ASSERT_EQ(fmt_precmux_ops.open(&c), 0);
        qs.q[0].push_back(mark(FMT_FRAME_PAUSE));
        EXPECT_EQ(fmt_precmux_ops.process(&c, FMT_OP_FORWARD, 0, 0), FMT_RES_PAUSE);
        EXPECT_TRUE(qs.q[0].empty());
        queue_frames(100, 5);
        qs.q[0].push_back(mark(FMT_FRAME_EOS));
        qs.q[1].push_back(mark(FMT_FRAME_EOS));
        EXPECT_EQ(fmt_precmux_ops.process(&c, FMT_OP_FORWARD, 0, 0), FMT_RES_EOS);
        EXPECT_TRUE(qs.q[0].empty() && qs.q[1].empty());
        ASSERT_EQ(fmt_precmux_ops.close(&c), 0);
        // Four instances at most.
        fmt_ctx cs[5];
        for (int i = 0; i < 4; i++) {
            cs[i] = fmt_ctx{FMT_MEDIA_MOVIE, m(), nullptr};
            ASSERT_EQ(fmt_precmux_ops.open(&cs[i]), 0);
        }
        cs[4] = fmt_ctx{FMT_MEDIA_MOVIE, m(), nullptr};
        EXPECT_EQ(fmt_precmux_ops.open(&cs[4]), -1);
        dly_tsk(20);
        EXPECT_EQ(std::count(posted().begin(), posted().end(), MW_FMT_ERR_TOO_MANY), 1);
    });
}

// A feed that answers its end mark again when peeked past it: the queue ends at the mark, the
// call ends with -6 (it counted the queue for ever before).
TEST_F(RawMux, PreRecordQueueEndsAtAnEndMarkTheFeedRepeats) {
    go([&] {
        ASSERT_EQ(fmt_precmux_ops.init(), 0);
        describe();
        fmt_ctx c{FMT_MEDIA_MOVIE, m(), nullptr};
        ASSERT_EQ(fmt_precmux_ops.open(&c), 0);
        qs.marks_repeat = true;
        queue_frames(0, 5);
        qs.q[0].push_back(mark(FMT_FRAME_EOS));
        qs.q[1].push_back(mark(FMT_FRAME_EOS));
        EXPECT_EQ(fmt_precmux_ops.process(&c, FMT_OP_FORWARD, 0, 0), FMT_RES_EOS);
        EXPECT_TRUE(qs.q[0].empty() && qs.q[1].empty());
        ASSERT_EQ(fmt_precmux_ops.close(&c), 0);
    });
}

// The elementary stream goes out frame by frame (a field pair counts once); at 1850 MB the
// next call answers -3. A still's write failure sets the error flag, posts 0xb3003007 and
// answers -1; pictures of kinds 3 and 5 wait for their EOS.
TEST_F(RawMux, DummyWritesAsItComesStopsAt1850MbAndReportsImageWriteFailures) {
    go([&] {
        ASSERT_EQ(fmt_dummymux_ops.init(), 0);
        ASSERT_EQ(str_null_ops.init(), 0);
        describe();
        stream_handle h{};
        ASSERT_EQ(str_null_ops.open(&h, "null", "w"), 0);
        fmt_mc_set_u32(m(), FMT_MV_STREAM0, u(&str_null_ops));
        fmt_mc_set_u32(m(), FMT_MV_STREAM0 + 4, u(&h));
        fmt_mc_set_u16(m(), FMT_MV_FIELDS, 2);
        fmt_ctx c{FMT_MEDIA_MOVIE, m(), nullptr};
        ASSERT_EQ(fmt_dummymux_ops.open(&c), 0);
        for (UW i = 0; i < 4; i++) qs.q[0].push_back(frame(1000, i == 0 ? 1 : 3, i * 1500));
        EXPECT_EQ(fmt_dummymux_ops.process(&c, FMT_OP_FORWARD, 4, 0), 0);
        EXPECT_EQ(str_null_ops.getlen(&h), 4000);
        EXPECT_EQ(fmt_mc_u32(m(), FMT_MV_FRAMES), 2u);
        EXPECT_EQ(fmt_dummymux_ops.process(&c, FMT_OP_FORWARD, 1, 0), FMT_RES_NOTHING);
        // 1 MB frames up to the limit.
        int r = 0, calls = 0;
        for (; calls < 2000 && r == 0; calls++) {
            qs.q[0].push_back(frame(1 << 20, 3, 0));
            r = fmt_dummymux_ops.process(&c, FMT_OP_FORWARD, 1, 0);
        }
        EXPECT_EQ(r, FMT_RES_SIZE_LIMIT);
        EXPECT_EQ(str_null_ops.getlen(&h) >> 20, 1850);
        ASSERT_EQ(fmt_dummymux_ops.close(&c), 0);

        // A still whose write fails.
        im()->type = FMT_MEDIA_IMAGE;
        fmt_reset_media_context(im(), "d:\\RAW0001.BIN");
        static stream_io_ops failing = *vecstream::ops();
        failing.write = [](stream_handle *, UW, const void *) { return -1; };
        stream_handle vh{};
        fmt_mc_set_u32(im(), FMT_IM_STREAM0, u(&failing));
        fmt_mc_set_u32(im(), FMT_IM_STREAM0 + 4, u(&vh));
        fmt_mc_set_u32(im(), FMT_IM_MUX_FEED, u(&qs.ops));
        fmt_ctx ic{FMT_MEDIA_IMAGE, im(), nullptr};
        ASSERT_EQ(fmt_dummymux_ops.open(&ic), 0);
        qs.q[0].clear();
        qs.q[0].push_back(frame(5000, 0, 0));
        posted().clear();
        EXPECT_EQ(fmt_dummymux_ops.process(&ic, 2, 1, 0), -1);
        EXPECT_EQ(im()->error, 1);
        EXPECT_TRUE(qs.q[0].empty());
        dly_tsk(20);
        EXPECT_EQ(std::count(posted().begin(), posted().end(), MW_FMT_ERR_WRITE), 1);
        // Kind 3: nothing written until the EOS mark.
        *fmt_mc_at(im(), FMT_IM_PIC_KIND) = 3;
        qs.q[0].push_back(frame(5000, 0, 0));
        EXPECT_EQ(fmt_dummymux_ops.process(&ic, 2, 1, 0), FMT_RES_NOTHING);
        qs.q[0].clear();
        qs.q[0].push_back(mark(FMT_FRAME_EOS));
        EXPECT_EQ(fmt_dummymux_ops.process(&ic, 2, 1, 0), FMT_RES_EOS);
        // A raw capture with no picture from the DSP is refused, not written as nothing.
        *fmt_mc_at(im(), FMT_IM_PIC_KIND) = 0;
        *fmt_mc_at(im(), FMT_IM_CAP_KIND) = 11;
        EXPECT_EQ(fmt_dummymux_ops.process(&ic, 2, 1, 0), -1);
        ASSERT_EQ(fmt_dummymux_ops.close(&ic), 0);
        // With one, width x height x 2 bytes are written from where the DSP left it.
        std::vector<UB> raw(16 * 4 * 2);
        for (size_t i = 0; i < raw.size(); i++) raw[i] = UB(i * 7 + 1);
        g_raw_addr = u(raw.data());
        fmt_mc_set_u32(im(), FMT_IM_RAW_W, 16);
        fmt_mc_set_u32(im(), FMT_IM_RAW_H, 4);
        vecstream::reset();
        fmt_mc_set_u32(im(), FMT_IM_STREAM0, u(vecstream::ops()));
        fmt_mc_set_u32(im(), FMT_IM_STREAM0 + 4, u(&vh));
        ASSERT_EQ(fmt_dummymux_ops.open(&ic), 0);
        EXPECT_EQ(fmt_dummymux_ops.process(&ic, 2, 1, 0), 0);
        EXPECT_EQ(vecstream::st().bytes, raw);
        ASSERT_EQ(fmt_dummymux_ops.close(&ic), 0);
        g_raw_addr = 0;
    });
}

// What the custom back-end's sink receives: the kind of each frame (words 1-3 are the first
// three words of the frame-information record) and its byte count.
struct sink_log {
    std::vector<std::pair<UW, UW>> frames;   // kind, bytes
};
sink_log &slog() {
    static sink_log s;
    return s;
}

// A still in mode 9 goes out thumbnail first whatever the queue's order; a movie interleaves
// sound and video by time, and an audio EOS lets the video run on to its end (-6).
TEST_F(RawMux, CustomSendsTheThumbnailFirstAndEveryFrameAnnounced) {
    go([&] {
        ASSERT_EQ(fmt_custommux_ops.init(), 0);
        ASSERT_EQ(str_custom_ops.init(), 0);
        static const str_custom_sink sink = {
            .write = [](const str_custom_frame *f) {
                slog().frames.push_back({f->word[1], f->word[4] >> 8});
                return 0;
            },
        };
        str_custom_set_sink(&sink);
        stream_handle h{};
        ASSERT_EQ(str_custom_ops.open(&h, "custom", "w"), 0);
        im()->type = FMT_MEDIA_IMAGE;
        fmt_reset_media_context(im(), "d:\\IMG0001.JPG");
        fmt_mc_set_u32(im(), FMT_IM_STREAM0, u(&str_custom_ops));
        fmt_mc_set_u32(im(), FMT_IM_STREAM0 + 4, u(&h));
        fmt_mc_set_u32(im(), FMT_IM_MUX_FEED, u(&qs.ops));
        fmt_ctx ic{FMT_MEDIA_IMAGE, im(), nullptr};
        ASSERT_EQ(fmt_custommux_ops.open(&ic), 0);
        qs.q[0].push_back(frame(9000, 0, 0));               // the main picture first in the queue
        qs.q[0].push_back(frame(700, FMT_PIC_THUMB, 0));
        slog().frames.clear();
        EXPECT_EQ(fmt_custommux_ops.process(&ic, 9, 1, 0), 0);
        EXPECT_EQ(slog().frames, (std::vector<std::pair<UW, UW>>{{CUSTOMMUX_THUMB, 700}, {CUSTOMMUX_PICTURE, 9000}}));
        EXPECT_TRUE(qs.q[0].empty());
        EXPECT_EQ(fmt_custommux_ops.process(&ic, 7, 1, 0), -1);   // no picture queued
        ASSERT_EQ(fmt_custommux_ops.close(&ic), 0);

        describe();
        fmt_mc_set_u32(m(), FMT_MV_STREAM1, u(&str_custom_ops));
        fmt_mc_set_u32(m(), FMT_MV_STREAM1 + 4, u(&h));
        fmt_ctx c{FMT_MEDIA_MOVIE, m(), nullptr};
        ASSERT_EQ(fmt_custommux_ops.open(&c), 0);
        queue_frames(0, 6);
        qs.q[1].push_back(mark(FMT_FRAME_EOS));
        for (UW i = 6; i < 10; i++) qs.q[0].push_back(frame(1000, 3, i * 3000));
        qs.q[0].push_back(mark(FMT_FRAME_EOS));
        slog().frames.clear();
        int r = 0;
        for (int i = 0; i < 10 && r != FMT_RES_EOS; i++) r = fmt_custommux_ops.process(&c, FMT_OP_FORWARD, 4, 0);
        EXPECT_EQ(r, FMT_RES_EOS);
        const auto n = [&](UW kind) {
            return std::count_if(slog().frames.begin(), slog().frames.end(), [&](auto &f) { return f.first == kind; });
        };
        EXPECT_EQ(n(CUSTOMMUX_VIDEO), 10);
        EXPECT_EQ(n(CUSTOMMUX_AUDIO), 6);
        ASSERT_GE(slog().frames.size(), 2u);
        EXPECT_EQ(slog().frames[0].first, CUSTOMMUX_VIDEO);   // a tie goes to video
        EXPECT_EQ(slog().frames[1].first, CUSTOMMUX_AUDIO);
        ASSERT_EQ(fmt_custommux_ops.close(&c), 0);

        // a sound context: its frames in order, as many as asked, until the end mark
        std::vector<UB> snd(FMT_SOUND_SIZE);
        fmt_media_ctx *sm = reinterpret_cast<fmt_media_ctx *>(snd.data());
        sm->type = FMT_MEDIA_SOUND;
        fmt_reset_media_context(sm, "d:\\SND0001.WAV");
        fmt_mc_set_u32(sm, FMT_SD_STREAM1, u(&str_custom_ops));
        fmt_mc_set_u32(sm, FMT_SD_STREAM1 + 4, u(&h));
        fmt_mc_set_u32(sm, FMT_SD_MUX_FEED, u(&qs.ops));
        fmt_ctx sc{FMT_MEDIA_SOUND, sm, nullptr};
        ASSERT_EQ(fmt_custommux_ops.open(&sc), 0);
        for (UW i = 0; i < 3; i++) qs.q[1].push_back(frame(500 + i, 0, i * 256));
        qs.q[1].push_back(mark(FMT_FRAME_EOS));
        slog().frames.clear();
        EXPECT_EQ(fmt_custommux_ops.process(&sc, FMT_OP_FORWARD, 2, 0), 0);
        EXPECT_EQ(fmt_custommux_ops.process(&sc, FMT_OP_FORWARD, 8, 0), FMT_RES_EOS);
        EXPECT_EQ(slog().frames,
                  (std::vector<std::pair<UW, UW>>{{CUSTOMMUX_AUDIO, 500}, {CUSTOMMUX_AUDIO, 501}, {CUSTOMMUX_AUDIO, 502}}));
        EXPECT_TRUE(qs.q[1].empty());
        EXPECT_EQ(fmt_custommux_ops.process(&sc, FMT_OP_FORWARD, 8, 0), 0);   // nothing waiting
        ASSERT_EQ(fmt_custommux_ops.close(&sc), 0);
    });
}

}  // namespace
