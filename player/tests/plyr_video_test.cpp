// The video pipe on the player core: create and transitions with their state messages, the
// function commands, the FIFO sizing, the seek target, and the playback state machine run over
// its per-state rules with a demux that feeds what it is asked and the DSP's command area as
// the trace of what reached the decoder.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/byteorder.h"
#include "dispmw/d1.h"
#include "dsp/iav_dec.h"
#include "dsp/iav_msg.h"
#include "dsp/iavobj.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"
#include "dsp_fixture.h"
#include "log_text.h"
#include "mqueue/mqueue.h"
#include "mw/format.h"
#include "mw/iso.h"
#include "mwsys/msgmgr.h"
#include "mwsys/registry.h"
#include "player/plyr_api.h"
#include "player/plyr_core.h"
#include "player/plyr_demux.h"
#include "player/plyr_video.h"

using namespace coretest;
using logtext::printed;

// A waited-for transit that posts its state message.
constexpr UW WAIT = 0x80000000u;

namespace {

// The DSP messages written on this board (the time code of the last).
UW tc;

// What the Message Manager delivered.
std::vector<UW> msgs;
void on_msg(UW id, UW, UW) { msgs.push_back(id); }
mw_msgmgr_listener listener = {1, MSGMGR_GROUP_ANY, MSGMGR_SUB_ANY, on_msg, nullptr};

// A demux that feeds every request whole, over a movie of `end` ticks with playlist entries.
struct fake_movie {
    uint64_t end = 900900;                 // 300 frames at 90000 / 3003
    std::vector<uint64_t> entries = {0, 450450};
    std::vector<std::string> cmds;
    bool cannot_feed = false;
} movie;

int f_init(void *) { return 0; }
int f_none(void) { return -1; }
int f_setget(void *) { return -1; }
int f_info(UW, UW, void *) { return -1; }
int f_func(UW id, UW param, void *)
{
    if ((id & 0xfffff800u) != 0xc0001800u) return 0;
    char b[48];
    if (id == DMGR_SEEK_FWD || id == DMGR_SEEK_BWD) {
        const UW *w = reinterpret_cast<const UW *>(uintptr_t(param));
        std::snprintf(b, sizeof b, "%x@%llu", id & 0xfff, (unsigned long long)((uint64_t(w[0]) << 32) | w[1]));
        rel_mpl(G_player.mpl_id, reinterpret_cast<VP>(uintptr_t(param)));
    } else {
        std::snprintf(b, sizeof b, "%x:%u", id & 0xfff, param);
    }
    if (id != DMGR_SYNC) movie.cmds.push_back(b);
    if (id == DMGR_FEED_FWD || id == DMGR_FEED_BWD || id == DMGR_FILL) G_plyr_vdmx_fed.fed = movie.cannot_feed ? -1 : W(param);
    plyr_flag_set(PLYR_FLG_DEMUX_DONE);
    return 0;
}
UW c_eos(void *) { return 0; }
uint64_t c_begin(void *) { return 0; }
uint64_t c_end(void *) { return movie.end; }
uint64_t c_entry(int n, void *) { return n >= 0 && size_t(n) < movie.entries.size() ? movie.entries[n] : ~uint64_t(0); }
uint64_t c_next(uint64_t t, void *)
{
    for (size_t i = 1; i < movie.entries.size(); i++)
        if (movie.entries[i] > t) return movie.entries[i];
    return movie.end;
}
const plyr_demux_ops fake_ops = {
    .init = f_init, .op1 = f_none, .op2 = f_none, .set = f_setget, .get = f_setget, .func = f_func, .info = f_info,
    .op7 = f_none,
};
const plyr_vdmx_calls fake_calls = {
    .get_eos = c_eos, .begin_time = c_begin, .end_time = c_end, .entry_time = c_entry, .next_entry_time = c_next,
};

int speed_unit(UW, UW, UW, UW speed) { return speed > 256 ? int(speed / 256) : 1; }

// The decoder commands posted since the last call, as "code:detail" words.
std::string dsp_trace()
{
    std::string t;
    for (UW i = 0; i < dsptest::area_num(); i++) {
        const UW code = dsptest::area_word(i), w1 = dsptest::area_word(i, 1);
        char b[32];
        switch (code) {
        case 0x5002: std::snprintf(b, sizeof b, "start "); break;
        case 0x5007: std::snprintf(b, sizeof b, "speed %u/%u ", w1 & 0xffff, w1 >> 24); break;
        case 0x5008: std::snprintf(b, sizeof b, "%s ", (w1 & 0xff) == 0 ? "pause" : (w1 & 0xff) == 1 ? "resume" : "step"); break;
        case 0x5009: std::snprintf(b, sizeof b, "stop %u ", w1 & 0xff); break;
        default: std::snprintf(b, sizeof b, "%x ", code); break;
        }
        t += b;
    }
    dsp_wr32(dsptest::mem().area + DSP_CMD_AREA_NUM_CMDS, 0);
    if (!t.empty()) t.pop_back();
    return t;
}

std::string hexes(const std::vector<UW> &v)
{
    std::string t;
    for (UW x : v) {
        char b[16];
        std::snprintf(b, sizeof b, "%x ", x);
        t += b;
    }
    if (!t.empty()) t.pop_back();
    return t;
}

class PlyrVideo : public Core {
protected:
    // The player core with the video type registered and its pipe (id 0) created, the Message
    // Manager listening, the DSP's command queues up in DECODE mode with a running decoder.
    void go(std::function<void()> body)
    {
        static std::function<void()> b;
        b = std::move(body);
        msgs.clear();
        movie = fake_movie{};
        tc = 0;
        start([] {
            dsptest::queues_up();
            std::memset(&G_player, 0, sizeof G_player);
            G_plyr_video = nullptr;
            G_plyr_vdmx_ops = &fake_ops;
            G_plyr_vdmx_calls = &fake_calls;
            ASSERT_EQ(mq_mem_init(), 0);
            ASSERT_EQ(mw_msgmgr_init(), 0);
            ASSERT_EQ(mw_msgmgr_add_listener(&listener), 0);
            ASSERT_EQ(iav_init(), 0);
            mw_registry_reset();
            int idx = -1;
            ASSERT_EQ(mw_role_register(MW_ROLE_PLAYER, &mw_player_ops, &idx), 0);
            int slot = -1, id = -1;
            ASSERT_EQ(VQP_player_cmd(PLYR_CMD_REGISTER_TYPE, UW(uintptr_t(&plyr_video_pipe_ops)), UW(uintptr_t(&slot))), 0);
            ASSERT_EQ(VQP_player_cmd(PLYR_CMD_CREATE, 0, UW(uintptr_t(&id))), 0);
            ASSERT_EQ(id, 0);
            set_dsp_operation_mode(DSP_MODE_DECODE);
            vdsp_set_decode_state(DEC_RUN_STATE);
            b();
        });
        for (int i = 0; i < 4000 && !body_done(); i++) run_ms(100);
    }

    static plyr_video_pipe *pipe() { return G_plyr_video; }
    static std::vector<UW> taken_msgs()
    {
        dly_tsk(5);
        std::vector<UW> v;
        v.swap(msgs);
        return v;
    }
};

}  // namespace

TEST_F(PlyrVideo, TheVideoPipeMovesBetweenIdleAndPlayAndPostsItsStates)
{
    go([] {
        int id = -1;
        EXPECT_EQ(VQP_player_cmd(PLYR_CMD_CREATE, 0, UW(uintptr_t(&id))), -1);
        EXPECT_TRUE(printed("mw_plyr_video_init(): max pipe num exercising"));
        EXPECT_TRUE(printed("Player video pipeline controller ready"));
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_PLAY_STATE, 0, 0), PLYR_VS_IDLE);
        EXPECT_EQ(VQP_player_cmd(PLYR_TRANSIT_PLAY, 0, WAIT), 0);
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_PIPE_STATE, 0, 0), 1);
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_PLAY_STATE, 0, 0), PLYR_VS_STOPPED);
        EXPECT_EQ(hexes(taken_msgs()), "c0000001");
        // Play to play changes nothing; a quiet transit posts nothing.
        EXPECT_EQ(VQP_player_cmd(PLYR_TRANSIT_PLAY, 0, WAIT | PLYR_TRANSIT_QUIET), 0);
        EXPECT_EQ(hexes(taken_msgs()), "");
        EXPECT_EQ(VQP_player_cmd(PLYR_TRANSIT_IDLE, 0, WAIT), 0);
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_PLAY_STATE, 0, 0), PLYR_VS_IDLE);
        EXPECT_EQ(hexes(taken_msgs()), "c0000000");
        // An open while idle waits 100 ms and does nothing.
        const uint32_t t0 = now_ms();
        EXPECT_EQ(VQP_player_cmd(PLYR_VIDEO_OPEN | PLYR_CODE_WAIT, 0, 0), 0);
        EXPECT_GE(now_ms() - t0, 100u);
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_PLAY_STATE, 0, 0), PLYR_VS_IDLE);
        // Release frees the pipe id: a second release finds nothing.
        EXPECT_EQ(VQP_player_cmd(PLYR_CMD_RELEASE, 0, 0), 0);
        EXPECT_EQ(G_plyr_video, nullptr);
        EXPECT_EQ(VQP_player_cmd(PLYR_CMD_RELEASE, 0, 0), -1);
        EXPECT_TRUE(printed("mw_plyr_release(): target has already been released before"));
    });
}

TEST_F(PlyrVideo, FunctionCommandsAnswerAtOnceAndRefuseWhatCannotBeDone)
{
    go([] {
        plyr_video_pipe *p = pipe();
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_BITS_UNIT, 0, 0), 0x100000);
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_SPEED_HDLR, 0, 0), -1);
        EXPECT_TRUE(printed("plyr_video_register_get_demux_speed_hdlr(): hdlr == NULL"));
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_SPEED_HDLR, 0, UW(uintptr_t(&speed_unit))), 0);
        EXPECT_EQ(p->speed_hdlr, &speed_unit);
        // Output modes: bits 5 and 4 for output 1, bits 1 and 0 for output 0.
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_OUT_MODES, 0, 0x21), 0);
        EXPECT_EQ(p->out_mode[0], 0);
        EXPECT_EQ(p->out_mode[1], 2);
        // The largest zoom of a window: the smallest of the four bounds; an empty window -1.
        p->video_w = 1920, p->video_h = 1080;
        UW wh[2] = {320, 240};
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_MAX_ZOOM, 0, UW(uintptr_t(wh))), 794);   // 1080 x 100 / 136
        wh[0] = 0;
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_MAX_ZOOM, 0, UW(uintptr_t(wh))), -1);
        // Buffer settings: a limit not above the options' minimum is refused and nothing stored.
        const UW min = 1024 + 1048576 + 786432 + 524288 + 1048576;
        plyr_video_bufcfg cfg = {min, 1, 1, 1, 1, 0, 0};
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_BUFFERS, 0, UW(uintptr_t(&cfg))), -1);
        EXPECT_TRUE(printed("PLYR_VIDEO_FUNC: iav max sz 3408896 is smaller than min sz 3408896 Bytes"));
        EXPECT_EQ(p->buf.limit, 0xffffffffu);
        cfg.limit = min + 1;
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_BUFFERS, 0, UW(uintptr_t(&cfg))), 0);
        EXPECT_EQ(p->buf.limit, min + 1);
        // The pipe set-up's record {-1, 0x01010101, 1, 0}: options a-d on, extra tracks on, no extra
        // reserve (a 16-byte record: nothing past it is read).
        const UW setup[4] = {0xffffffffu, 0x01010101u, 1, 0};
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_BUFFERS, 0, UW(uintptr_t(setup))), 0);
        EXPECT_EQ(p->buf.limit, 0xffffffffu);
        EXPECT_EQ(p->buf.d, 1);
        EXPECT_EQ(p->buf.e, 1);
        EXPECT_EQ(p->buf.extra, 0);
        // Unrouted commands answer -1; the window record is copied out.
        EXPECT_EQ(VQP_player_cmd(0xc0001204u, 0, 0), -1);
        p->win[1].w = 320;
        plyr_video_win w{};
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_WIN_CH0, 0, UW(uintptr_t(&w))), 0);
        EXPECT_EQ(w.w, 320);
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_MEDIA_INFO, 0, UW(uintptr_t(&w))), -1);   // nothing open
    });
}

TEST_F(PlyrVideo, FifoSizingKeepsSecondsOfStreamAndFailsWhenTheReservesLeaveNothing)
{
    go([] {
        plyr_video_pipe *p = pipe();
        p->pb.state = PLYR_VS_READY;
        // 6 MB free with the default options.
        ASSERT_EQ(plyr_video_fifo_sizes(6291456, p), 0);
        EXPECT_TRUE(printed("player FIFO delay 1500 ms"));
        EXPECT_EQ(p->vfifo_size, 2809856u);
        EXPECT_EQ(p->vfifo_threshold, 2809856u / 10 * 9);
        EXPECT_EQ(p->afifo_size, 97u * 8192);
        EXPECT_EQ(p->adesc_count, 97u);
        // The limit caps the free size; the delay at most 2.5 s.
        p->buf.limit = 6291456;
        ASSERT_EQ(plyr_video_fifo_sizes(60000000, p), 0);
        EXPECT_EQ(p->vfifo_size, 2809856u);
        p->buf.limit = 0xffffffffu;
        ASSERT_EQ(plyr_video_fifo_sizes(60000000, p), 0);
        EXPECT_EQ(p->vfifo_size, (2500u * 1875) / 8192 * 8192);
        // The FIFOs are made in the bits pool's largest free block, at the sizes it gives.
        ASSERT_EQ(plyr_video_alloc_fifo(p), 0);
        EXPECT_EQ(iavobj_get_bitsbuffer_length(UW(p->vfifo_id)), int(p->vfifo_size));
        EXPECT_EQ(iavobj_get_bitsbuffer_length(UW(p->afifo_id)), int(p->afifo_size));
        EXPECT_EQ(plyr_video_free_fifo(p), 0);
        EXPECT_EQ(p->vfifo_id, -1);
        // The reserves (2.5 MB and 1024 bytes) leave too little for a tenth of a second, or
        // nothing at all.
        for (int64_t free : {2700000ll, 1000000ll, 0ll}) {
            EXPECT_EQ(plyr_video_fifo_sizes(free, p), -1) << free;
        }
        EXPECT_TRUE(printed("plyr_video_alloc_fifo(): no room for the FIFOs (77536 bytes usable)"));
        EXPECT_TRUE(printed("plyr_video_alloc_fifo(): no room for the FIFOs (-2622464 bytes usable)"));
    });
}

// The sound's decode set-up made by the open from the movie's track: the codec type by the
// track's format tag, the frame size (an IMA ADPCM block from its samples per block), the rate
// given, the bits and bit rate with their defaults, the channel mode code; an oversized frame is
// logged and the set-up still made.
TEST_F(PlyrVideo, TheSoundsDecodeSetUpFollowsItsTrack)
{
    go([] {
        struct C {
            UW tag, ch, spf, bits, bitrate, rate;
            UB codec, mode;
            UW frame, want_bits, want_bitrate;
            bool too_big;
        };
        const C cases[] = {
            {0xff, 2, 1024, 0, 0, 48000, 0x20, 2, 1024, 16, 128000, false},        // AAC, defaults
            {0xff, 1, 1024, 16, 96000, 32000, 0x20, 1, 1024, 16, 96000, false},    // AAC mono, its bit rate
            {1, 2, 1024, 24, 0, 44100, 0x00, 2, 1024, 24, 128000, false},           // PCM
            {0x11, 2, 1017, 4, 0, 48000, 0x60, 2, 1024, 4, 128000, false},          // 8 + 2 x 1016 / 2
            {0x11, 1, 2041, 4, 0, 48000, 0x60, 1, 1024, 4, 128000, false},          // 4 + 2040 / 2
            {0x11, 2, 8190, 4, 0, 48000, 0x60, 2, 8197, 4, 128000, true},           // beyond the 8192-byte block
            {0xff, 4, 1024, 0, 0, 48000, 0x20, 6, 1024, 16, 128000, false},
            {0xff, 6, 1024, 0, 0, 48000, 0x20, 23, 1024, 16, 128000, false},
            {0xff, 9, 1024, 0, 0, 48000, 0x20, 2, 1024, 16, 128000, false},         // unknown mode
            {0xff, 0, 1024, 0, 0, 48000, 0x20, 2, 1024, 16, 128000, false},
        };
        for (const C &c : cases) {
            SCOPED_TRACE(testing::Message() << "tag " << c.tag << " ch " << c.ch << " spf " << c.spf);
            alignas(8) static UB buf[2048];   // a movie's information reaches past the common head
            std::memset(buf, 0, sizeof buf);
            fmt_media_ctx &m = *reinterpret_cast<fmt_media_ctx *>(buf);
            m.type = FMT_MEDIA_MOVIE;
            fmt_mc_set_u32(&m, FMT_MV_AUDIO_TAG, c.tag);
            fmt_mc_set_u32(&m, FMT_MV_AUDIO_CH, c.ch);
            fmt_mc_set_u16(&m, FMT_MV_AUDIO_SPF, UH(c.spf));
            fmt_mc_set_u32(&m, FMT_MV_AUDIO_BITS, c.bits);
            fmt_mc_set_u32(&m, FMT_MV_AUDIO_BITRATE, c.bitrate);
            UB rec[72];
            std::memset(rec, 0xee, sizeof rec);
            log_printf("-- case --");
            EXPECT_EQ(plyr_video_audio_setup(&m, c.rate, 5, rec), c.frame);
            EXPECT_EQ(rec[0], c.codec);
            EXPECT_EQ(rec[1], 5);
            EXPECT_EQ(rec[2], 1) << "the sound waits for the video's time stamp";
            EXPECT_EQ(rd_le32(rec + 12), c.rate);
            EXPECT_EQ(rd_le16(rec + 21), c.want_bits);
            EXPECT_EQ(rd_le32(rec + 28), c.want_bitrate);
            EXPECT_EQ(rec[36], c.mode);
            EXPECT_EQ(rd_le32(rec + 68), c.frame);
            EXPECT_EQ(rec[64], 0) << "the rest is cleared";
            const std::string line = "plyr_video_open(): !!!AUDIO_FRAME_SIZE " + std::to_string(c.frame) + " is not enough!!!";
            EXPECT_EQ(printed(line, 2), c.too_big);
        }
    });
}

TEST_F(PlyrVideo, ASeekTargetIsWholeFramesOfTheMillisecondsInTheMoviesTimeScale)
{
    go([] {
        plyr_video_pipe *p = pipe();
        struct C {
            UW scale, frame, ms;
            uint64_t end, want;
        };
        const C cases[] = {
            {180000, 6006, 1000, 1u << 30, 174174},    // 180000 ticks rounded down to 29 frames
            {90000, 3003, 2500, 1u << 30, 222222},     // 225000 -> 74 frames
            {600, 20, 1234, 1u << 30, 740},            // 740.4 -> 37 frames (not the start)
            {29970, 1001, 100000, 1u << 30, 2996994},  // 2997000 ticks, 0.1 % kept
            {90000, 3003, 10, 1u << 30, 3003},         // below one frame: one frame
            {90000, 3003, 60000, 900900, 900900},      // beyond the end: the end
            {90000, 3003, 0xffffffffu, 1ull << 40, 386547054894ull},   // 64-bit product
        };
        for (const C &c : cases) {
            p->movie.time_scale = c.scale;
            p->movie.frame_dur = c.frame;
            movie.end = c.end;
            EXPECT_EQ(plyr_video_seek_target(c.ms, p), c.want) << c.scale << " " << c.ms;
        }
    });
}

namespace {

// One rule of the state machine: a state (with its target when pending, and the direction),
// an operation with its value, and what follows.
struct rule {
    const char *name;
    W state, target, dir;
    UW msg, value;
    W next, next_target;
    const char *dsp;       // the decoder commands, in order
    const char *posted;    // Message Manager messages
    W result;
};

constexpr W P = PLYR_VS_PENDING, E = PLYR_VS_ENDED;
const rule rules[] = {
    {"ready pause starts paused", PLYR_VS_READY, 0, 0, PLYR_VIDEO_OP_PAUSE, 0, PLYR_VS_PAUSE, 0,
     "speed 256/0 start pause step", "c0000005", 0},
    {"ready play 256 starts playing", PLYR_VS_READY, 0, 0, PLYR_VIDEO_OP_PLAY, 256, PLYR_VS_PLAY, 0, "speed 256/0 start",
     "c0000005", 0},
    {"ready play 512 scans forward", PLYR_VS_READY, 0, 0, PLYR_VIDEO_OP_PLAY, 512, PLYR_VS_FWD_SCAN, 0,
     "speed 512/0 start", "c0000005", 0},
    {"ready backward scans", PLYR_VS_READY, 0, 0, PLYR_VIDEO_OP_BWD, 256, PLYR_VS_BWD_SCAN, 0, "speed 256/1 start",
     "c0000005", 0},
    {"ready seek stores only", PLYR_VS_READY, 0, 0, PLYR_VIDEO_OP_SEEK, 1000, PLYR_VS_READY, 0, "", "c0000005", 0},
    {"ready jump to a missing entry", PLYR_VS_READY, 0, 0, PLYR_VIDEO_OP_JUMP, 5, PLYR_VS_READY, 0, "", "c0000005", -1},
    {"ready report", PLYR_VS_READY, 0, 0, PLYR_VIDEO_OP_READY, 0, PLYR_VS_READY, 0, "", "c0000005", 0},
    {"play 256 while playing", PLYR_VS_PLAY, 0, 0, PLYR_VIDEO_OP_PLAY, 256, PLYR_VS_PLAY, 0, "", "", 0},
    {"play pause", PLYR_VS_PLAY, 0, 0, PLYR_VIDEO_OP_PAUSE, 0, PLYR_VS_PAUSE, 0, "pause", "", 0},
    {"play fast forward restarts", PLYR_VS_PLAY, 0, 0, PLYR_VIDEO_OP_PLAY, 1024, PLYR_VS_FWD_SCAN, 0,
     "stop 1 speed 1024/0 start", "", 0},
    {"play slow forward pauses and goes on", PLYR_VS_PLAY, 0, 0, PLYR_VIDEO_OP_PLAY, 128, PLYR_VS_FWD_SCAN, 0,
     "pause speed 128/0 resume", "", 0},
    {"play backward restarts", PLYR_VS_PLAY, 0, 0, PLYR_VIDEO_OP_BWD, 512, PLYR_VS_BWD_SCAN, 0,
     "stop 1 speed 512/1 start", "", 0},
    {"play seek restarts", PLYR_VS_PLAY, 0, 0, PLYR_VIDEO_OP_SEEK, 2000, PLYR_VS_PLAY, 0, "stop 1 speed 256/0 start", "",
     0},
    {"play stop", PLYR_VS_PLAY, 0, 0, PLYR_VIDEO_OP_STOP, 0, PLYR_VS_STOPPED, 0, "stop 0", "", 0},
    {"pause step", PLYR_VS_PAUSE, 0, 0, PLYR_VIDEO_OP_STEP, 0, PLYR_VS_PAUSE, 0, "step", "", 0},
    {"pause step backward restarts", PLYR_VS_PAUSE, 0, 0, PLYR_VIDEO_OP_STEP, 1, PLYR_VS_PAUSE, 0,
     "stop 1 speed 256/1 start pause step step", "", 0},
    {"pause play resumes", PLYR_VS_PAUSE, 0, 0, PLYR_VIDEO_OP_PLAY, 256, PLYR_VS_PLAY, 0, "speed 256/0 resume", "", 0},
    {"pause play after backward restarts", PLYR_VS_PAUSE, 0, 1, PLYR_VIDEO_OP_PLAY, 256, PLYR_VS_PLAY, 0,
     "speed 256/0 start", "", 0},
    {"pause backward at the start waits", PLYR_VS_PAUSE, 0, 0, PLYR_VIDEO_OP_BWD, 256, P, PLYR_VS_PAUSE, "", "", 0},
    {"pause seek starts paused there", PLYR_VS_PAUSE, 0, 0, PLYR_VIDEO_OP_SEEK, 3000, PLYR_VS_PAUSE, 0,
     "stop 1 speed 256/0 start pause step", "", 0},
    {"forward scan pause", PLYR_VS_FWD_SCAN, 0, 0, PLYR_VIDEO_OP_PAUSE, 0, PLYR_VS_PAUSE, 0, "pause", "", 0},
    {"forward scan to play pauses and resumes", PLYR_VS_FWD_SCAN, 0, 0, PLYR_VIDEO_OP_PLAY, 256, PLYR_VS_PLAY, 0,
     "pause speed 256/0 resume", "", 0},
    {"forward scan same speed", PLYR_VS_FWD_SCAN, 0, 0, PLYR_VIDEO_OP_PLAY, 0, PLYR_VS_FWD_SCAN, 0, "", "", 0},
    {"forward scan to backward", PLYR_VS_FWD_SCAN, 0, 0, PLYR_VIDEO_OP_BWD, 512, PLYR_VS_BWD_SCAN, 0,
     "stop 1 speed 512/1 start", "", 0},
    {"backward scan to play restarts", PLYR_VS_BWD_SCAN, 0, 1, PLYR_VIDEO_OP_PLAY, 256, PLYR_VS_PLAY, 0,
     "stop 1 speed 256/0 start", "", 0},
    {"backward scan faster restarts", PLYR_VS_BWD_SCAN, 0, 1, PLYR_VIDEO_OP_BWD, 1024, PLYR_VS_BWD_SCAN, 0,
     "stop 1 speed 1024/1 start", "", 0},
    {"pending pause changes only the target", P, PLYR_VS_PLAY, 0, PLYR_VIDEO_OP_PAUSE, 0, P, PLYR_VS_PAUSE, "pause",
     "", 0},
    {"ended forward play does nothing", E, PLYR_VS_PLAY, 0, PLYR_VIDEO_OP_PLAY, 256, E, PLYR_VS_PLAY, "", "", 0},
    {"ended backward scan starts", E, PLYR_VS_PLAY, 0, PLYR_VIDEO_OP_BWD, 512, PLYR_VS_BWD_SCAN, PLYR_VS_PLAY,
     "stop 1 speed 512/1 start", "c0000005", 0},
    {"ended pause is refused", E, PLYR_VS_PLAY, 0, PLYR_VIDEO_OP_PAUSE, 0, E, PLYR_VS_PLAY, "", "", -1},
    {"ended seek shows a paused picture", E, PLYR_VS_PLAY, 0, PLYR_VIDEO_OP_SEEK, 1000, PLYR_VS_PAUSE, PLYR_VS_PLAY,
     "stop 1 speed 256/0 start pause step", "c0000005", 0},
    {"play end point arms pending", PLYR_VS_PLAY, 0, 0, PMSG_VIDEO_EOS, 5, P, PLYR_VS_PLAY, "", "", 0},
    {"pending end reached", P, PLYR_VS_PLAY, 0, PMSG_VIDEO_EOS, 0, E, PLYR_VS_PLAY, "stop 1", "c0000003 c0000006", 0},
    {"a run-time error forces a stop", PLYR_VS_PLAY, 0, 0, DSP_RUN_TIME_ERROR, 0, E, 0, "stop 0",
     "c0000006 c000000f", 0},
    {"a second run-time error waits", E, 0, 0, DSP_RUN_TIME_ERROR, 0, E, 0, "", "", -1},
};

}  // namespace

TEST_F(PlyrVideo, ThePlaybackStateMachineFollowsItsPerStateRules)
{
    go([] {
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_PLAY, 0, UW(-1)), 0);
        plyr_video_pipe *p = pipe();
        p->speed_hdlr = speed_unit;
        for (const rule &r : rules) {
            SCOPED_TRACE(r.name);
            p->movie = {90000, 3003, 0, 15, 1};
            p->pb.state = r.state;
            p->target = r.target;
            p->pb.dir = r.dir;
            p->pb.speed = r.state == PLYR_VS_FWD_SCAN || r.state == PLYR_VS_BWD_SCAN ? 0 : 256;
            p->pb.pos = 90090;
            p->restart = 0;
            p->audio_on = 0;
            p->result = 0;
            p->vfifo_id = -1;
            // The decoder as the state left it: running, or paused in pause.
            UB dec[32] = {};
            start_video_decode(dec);
            if (r.state == PLYR_VS_PAUSE) set_video_trick_play(IAV_TRICK_PAUSE);
            dsp_trace();
            taken_msgs();
            UW param = r.value;
            if (r.msg == PMSG_VIDEO_EOS) {
                void *blk = nullptr;
                ASSERT_EQ(mw_plyr_mpl_hdlr(8, &blk), E_OK);
                static_cast<UW *>(blk)[0] = r.value ? 600600 : 0;
                static_cast<UW *>(blk)[1] = r.value;
                param = UW(uintptr_t(blk));
            }
            EXPECT_EQ(VQP_player_cmd(r.msg | PLYR_CODE_WAIT, 0, param), 0);
            EXPECT_EQ(p->pb.state, r.next);
            if (r.next_target) {
                EXPECT_EQ(p->target, r.next_target);
            }
            EXPECT_EQ(dsp_trace(), r.dsp);
            EXPECT_EQ(hexes(taken_msgs()), r.posted);
            EXPECT_EQ(p->result, r.result);
        }
        EXPECT_TRUE(printed("PLYR_VIDEO: Already force stop, please wait."));
        EXPECT_TRUE(printed("FWD scan 0x0 to FWD scan 0x0, same speed, do nothing."));
        EXPECT_TRUE(printed("=============> e_pts: 600600  delta: 3003"));
    });
}

namespace {

// A display whose two channels answer the records the test sets; both run their video layer.
d1_chan chans[2];
int d_init() { return 0; }
int d_cmd(UW cmd, UW ch, UW p2)
{
    if (ch > 1) return -1;
    switch (cmd) {
    case D1_CMD_CHAN_INFO: *reinterpret_cast<d1_chan *>(uintptr_t(p2)) = chans[ch]; return 0;
    case D1_CMD_CHECK_VOUT_STATE: case D1_CMD_VOUT_ACTIVE: return 1;
    default: return 0;
    }
}
const mw_component_ops display = {.init = d_init, .command = d_cmd};

void set_chan(int ch, W type, W ar, UH w, UH h)
{
    d1_chan c{};
    c.dev.type = type;
    c.dev.ar = ar;
    c.dev_w = w, c.dev_h = h;
    c.scene[D1_WIN_VIDEO] = {0, 0, w, h};
    chans[ch] = c;
}

// The DSP's message with the decoder running and showing the picture of time stamp `pts`.
void show_pts(UW pts)
{
    UB *m = dsptest::mem().ring + (tc % DSP_MSG_SLOTS) * DSP_MSG_SLOT_SIZE;
    std::memset(m, 0, DSP_MSG_SLOT_SIZE);
    dsp_wr32(m + DSP_MSG_TIMECODE, ++tc);
    dsp_wr32(m + DSP_MSG_OP_MODE, DSP_OP_DECODE);
    m[DM_STATE] = DEC_RUN_STATE;
    dsp_wr32(m + DM_LATEST_PTS, pts);
    iav_process_dsp_msg();
}

// The post-processing of vout `v` last posted: its window {x, y, w, h}.
std::vector<UW> last_postproc_win(int v)
{
    std::vector<UW> win;
    for (UW i = 0; i < dsptest::area_num(); i++) {
        if (dsptest::area_word(i) != 0x5005) continue;
        const UB *c = dsptest::area_cmd(i) + 4 + 68 + 10 * v;
        win = {UW(c[2] | c[3] << 8), UW(c[4] | c[5] << 8), UW(c[6] | c[7] << 8), UW(c[8] | c[9] << 8)};
    }
    return win;
}

}  // namespace

TEST_F(PlyrVideo, EachChannelsWindowFitsThePictureAndTheStandardDefinitionCorrectionCentresIt)
{
    go([] {
        int idx = -1;
        ASSERT_EQ(mw_role_register(MW_ROLE_DISPLAY, &display, &idx), 0);
        plyr_video_pipe *p = pipe();
        p->ch1_video = 1;
        struct C {
            UW vw, vh, sx, sy;
            W type, ar;
            UH ow, oh;
            std::vector<UW> want;
            bool sd;
        };
        const C cases[] = {
            // A 16:9 movie on the 4:3 TV: letterboxed, height x 3/4 rounded down to 8.
            {1920, 1080, 16, 9, 1, 0x0403, 720, 480, {0, 60, 720, 360}, false},
            {1280, 720, 16, 9, 1, 0x0403, 720, 576, {0, 72, 720, 432}, false},
            // 720 x 480 on a 720 x 576 output: at 1/1.2, centred.
            {720, 480, 4, 3, 1, 0x0403, 720, 576, {60, 48, 600, 480}, true},
            // A 16:9 movie on a 16:9 HDMI output fills it.
            {1920, 1080, 16, 9, 2, 0x1009, 1920, 1080, {0, 0, 1920, 1080}, false},
        };
        bool sd_seen = false;
        for (const C &c : cases) {
            SCOPED_TRACE(c.vw * 10000 + c.oh);
            p->video_w = c.vw, p->video_h = c.vh;
            p->movie.sar_x = c.sx, p->movie.sar_y = c.sy;
            set_chan(1, c.type, c.ar, c.ow, c.oh);
            dsp_trace();
            ASSERT_EQ(plyr_video_calc_window(1, p), 0);
            EXPECT_EQ(std::vector<UW>({p->win[0].x, p->win[0].y, p->win[0].w, p->win[0].h}), c.want);
            // A channel's post-processing carries its window.
            EXPECT_EQ(last_postproc_win(1), c.want);
            sd_seen = sd_seen || c.sd;
            EXPECT_EQ(printed("NTSC to PAL, scaler tweak"), sd_seen);
        }
    });
}

TEST_F(PlyrVideo, ZoomAndPanAreCheckedAgainstTheirLimitsAndAppliedOnlyWhenAsked)
{
    go([] {
        int idx = -1;
        ASSERT_EQ(mw_role_register(MW_ROLE_DISPLAY, &display, &idx), 0);
        set_chan(1, 2, 0x1009, 1920, 1080);
        plyr_video_pipe *p = pipe();
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_PLAY, 0, UW(-1)), 0);
        p->ch1_video = 1;
        p->video_w = 1920, p->video_h = 1080, p->pan_x = 960, p->pan_y = 540, p->zoom = 100;
        p->win[0] = {0, 0, 960, 540};
        struct C {
            W x, y;
            UW zoom;
            int want;
        };
        const C cases[] = {
            {0, 0, 100, 0}, {0, 0, 0, -2}, {0, 0, 6000, -2},
            {-800, 0, 200, 2}, {800, 0, 200, 1}, {0, -400, 200, 0}, {0, -420, 200, 8}, {0, 400, 200, 4},
            {-800, -420, 200, 2 | 8},
        };
        p->pb.state = PLYR_VS_READY;
        UW req[3] = {0, 0, 100};
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_ZOOM_CHECK, 0, UW(uintptr_t(req))), -1);
        EXPECT_TRUE(printed("PLYR_VIDEO: player is not is correct state. 2"));
        p->pb.state = PLYR_VS_PAUSE;
        for (const C &c : cases) {
            UW r[3] = {UW(c.x), UW(c.y), c.zoom};
            EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_ZOOM_CHECK, 0, UW(uintptr_t(r))), c.want) << c.x << " " << c.y << " " << c.zoom;
        }
        EXPECT_TRUE(printed("PLYR_VIDEO: center x is below min cx"));
        EXPECT_EQ(p->pan_x, 960u);   // the check changes nothing
        // 0xc0001420 applies a request: the centre moves by the signed halves, the zoom is stored
        // and the post-processing sent; a zoom of 0 is ignored.
        auto apply = [](UW step, UW zoom) {
            void *blk = nullptr;
            ASSERT_EQ(mw_plyr_mpl_hdlr(8, &blk), E_OK);
            static_cast<UW *>(blk)[0] = step;
            static_cast<UW *>(blk)[1] = zoom;
            ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_ZOOM | PLYR_CODE_WAIT, 0, UW(uintptr_t(blk))), 0);
        };
        dsp_trace();
        apply(0xff9c0032u, 200);   // x - 100, y + 50
        EXPECT_EQ(p->pan_x, 860u);
        EXPECT_EQ(p->pan_y, 590u);
        EXPECT_EQ(p->zoom, 200u);
        EXPECT_EQ(dsp_trace(), "5005");
        apply(0x00010001u, 0);
        EXPECT_TRUE(printed("PLYR_VIDEO: zoom factor 0 ignored"));
        EXPECT_EQ(p->zoom, 200u);
        EXPECT_EQ(dsp_trace(), "");
        // A 3D shift beyond half the width is ignored.
        EXPECT_EQ(VQP_player_cmd(PLYR_VIDEO_3D_SHIFT | PLYR_CODE_WAIT, 0, 961), 0);
        EXPECT_EQ(p->shift_3d, 0);
        EXPECT_EQ(VQP_player_cmd(PLYR_VIDEO_3D_SHIFT | PLYR_CODE_WAIT, 0, UW(-960)), 0);
        EXPECT_EQ(p->shift_3d, -960);
    });
}

TEST_F(PlyrVideo, AnOutputChangeSuspendsPlaybackAndResumesItInItsSavedState)
{
    go([] {
        int idx = -1;
        ASSERT_EQ(mw_role_register(MW_ROLE_DISPLAY, &display, &idx), 0);
        set_chan(1, 1, 0x0403, 720, 480);
        set_chan(0, 0, 0x0403, 320, 240);
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_PLAY, 0, UW(-1)), 0);
        plyr_video_pipe *p = pipe();
        p->speed_hdlr = speed_unit;
        p->pb.state = PLYR_VS_READY;
        ASSERT_EQ(plyr_video_alloc_fifo(p), 0);
        struct C {
            W state, target;
            UW speed;
            const char *resumed;   // the decoder commands of the resume
            W after, after_target;
        };
        const C cases[] = {
            {PLYR_VS_PLAY, 0, 256, "5005 5005 speed 256/0 start", PLYR_VS_PLAY, 0},
            {PLYR_VS_PAUSE, 0, 256, "5005 5005 speed 256/0 start pause step", PLYR_VS_PAUSE, 0},
            {PLYR_VS_FWD_SCAN, 0, 1024, "5005 5005 speed 1024/0 start", PLYR_VS_FWD_SCAN, 0},
            {PLYR_VS_ENDED, PLYR_VS_PLAY, 256, "5005 5005 speed 256/0 start pause step", PLYR_VS_PAUSE, 0},
        };
        p->video_w = 1280, p->video_h = 720;
        for (const C &c : cases) {
            SCOPED_TRACE(c.state);
            p->movie = {90000, 3003, 0, 15, 1, 16, 9};
            p->pb.state = c.state;
            p->target = c.target;
            p->pb.speed = c.speed;
            p->pb.dir = 0;
            p->pb.pos = 270270;
            UB dec[32] = {};
            start_video_decode(dec);
            if (c.state == PLYR_VS_PAUSE) set_video_trick_play(IAV_TRICK_PAUSE);
            show_pts(270270);
            p->pb.pos = 0;
            dsp_trace();
            // A mode change of the TV: suspended, the decoder stopped keeping the picture, then cleared.
            EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_VOUT_BEFORE, 0, 1), 0);
            EXPECT_EQ(p->pb.state, PLYR_VS_SUSPENDED);
            EXPECT_EQ(p->vout_pending, 1);
            EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_PLAY_STATE, 0, 0), PLYR_VS_SUSPENDED);
            EXPECT_EQ(dsp_trace(), "stop 1 stop 0");
            EXPECT_EQ(p->saved_pos, 270270u);
            movie.cmds.clear();
            EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_VOUT_AFTER, 0, 1), 0);
            EXPECT_EQ(p->pb.state, c.after);
            // At the same picture: the demux is sought to the saved position.
            EXPECT_NE(std::find(movie.cmds.begin(), movie.cmds.end(), "80a@270270"), movie.cmds.end());
            EXPECT_EQ(p->vout_pending, 0);
            EXPECT_EQ(dsp_trace(), c.resumed);
        }
        // A rotation-only LCD change does not suspend.
        p->pb.state = PLYR_VS_PLAY;
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_VOUT_BEFORE, 0, 0x10000), 0);
        EXPECT_EQ(p->pb.state, PLYR_VS_PLAY);
        EXPECT_EQ(p->vout_pending, 0);
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_VOUT_AFTER, 0, 0x10000), 0);
        EXPECT_TRUE(printed("MW_PLYR_VOUT_PRE_CHANGE_CHANGED: lcd_rotate"));
        EXPECT_EQ(p->pb.state, PLYR_VS_PLAY);
        EXPECT_EQ(dsp_trace(), "5005 5005");
    });
}

TEST_F(PlyrVideo, AnOpenOfAMovieWhoseInformationCannotBeReadEndsStoppedWithItsFifosFreed)
{
    go([] {
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_PLAY, 0, UW(-1)), 0);
        plyr_video_pipe *p = pipe();
        void *name = nullptr, *req = nullptr;
        ASSERT_EQ(mw_plyr_mpl_hdlr(64, &name), E_OK);
        std::strcpy(static_cast<char *>(name), "C:\\DCIM\\NONE0001.MP4");
        ASSERT_EQ(mw_plyr_mpl_hdlr(28, &req), E_OK);
        UW *w = static_cast<UW *>(req);
        std::memset(w, 0, 28);
        w[0] = UW(uintptr_t(name));
        T_RMPL before{};
        ref_mpl(G_player.mpl_id, &before);
        ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OPEN | PLYR_CODE_WAIT, 0, UW(uintptr_t(req))), 0);
        EXPECT_GT(p->vfifo_size, 0u);   // sized and made before the open
        EXPECT_TRUE(printed("plyr_video_open(): Can't Get Media Info"));
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_PLAY_STATE, 0, 0), PLYR_VS_STOPPED);
        EXPECT_EQ(p->vfifo_id, -1);
        EXPECT_EQ(p->afifo_id, -1);
        // Both blocks went back to the pool.
        T_RMPL after{};
        ref_mpl(G_player.mpl_id, &after);
        EXPECT_GT(after.fmplsz, before.fmplsz);
        // Play then fails without a movie: nothing starts.
        EXPECT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_PLAY | PLYR_CODE_WAIT, 0, 256), 0);
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_PLAY_STATE, 0, 0), PLYR_VS_STOPPED);
    });
}

TEST_F(PlyrVideo, SoundPlaysWithMoreThanHalfASecondLeftAndRejoinsAheadAtAnEntryEnd)
{
    go([] {
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_PLAY, 0, UW(-1)), 0);
        plyr_video_pipe *p = pipe();
        struct C {
            uint64_t pos;
            std::vector<uint64_t> entries;
            W audio_on;
            const char *line;
        };
        const C cases[] = {
            {90090, {0, 450450}, 1, "plyr_audio_start() begin..."},
            {900900 - 3003 - 45000, {0}, 0, nullptr},   // 45000 ticks left: silent
            {90090, {0, 100000}, 0,
             "PLYR_VIDEO: too close to next plist, skip start audio...next vpts 93093, plst nxt vpts 100000, last vpts 900900"},
        };
        for (const C &c : cases) {
            SCOPED_TRACE(c.pos);
            movie.entries = c.entries;
            p->movie = {90000, 3003, 17, 15, 1, 16, 9};
            p->pb.state = PLYR_VS_READY;
            p->pb.pos = c.pos;
            p->audio_on = 0;
            EXPECT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_PLAY | PLYR_CODE_WAIT, 0, 256), 0);
            EXPECT_EQ(p->pb.state, PLYR_VS_PLAY);
            EXPECT_EQ(p->audio_on, c.audio_on);
            if (c.line) {
                EXPECT_TRUE(printed(c.line, 400));
            }
        }
        // The decoder passed an entry boundary while playing: the sound rejoins 600 ms ahead.
        movie.entries = {0, 900000};
        p->pb.state = PLYR_VS_PLAY;
        show_pts(180180);
        void *blk = nullptr;
        ASSERT_EQ(mw_plyr_mpl_hdlr(8, &blk), E_OK);
        std::memset(blk, 0, 8);
        EXPECT_EQ(VQP_player_cmd(PMSG_VIDEO_PLIST_EOS | PLYR_CODE_WAIT, 0, UW(uintptr_t(blk))), 0);
        EXPECT_TRUE(printed("PLYR_VIDEO: force pause resume audio start. resume pts 234180, nxt_vpts 900000", 400));
        EXPECT_TRUE(printed("PLYR_VIDEO: audio resume pts 234180, cur vpts 180180", 400));
        // The picture stood still: the resume point is missed and 24 more frames asked for.
        EXPECT_TRUE(printed("PLYR_VIDEO: miss resume vpts 234180 (range is 234180 ~ 237183), cur vpts is 180180. feed video", 400));
        EXPECT_EQ(p->audio_on, 1);
        // In idle an entry end is skipped.
        p->pb.state = PLYR_VS_IDLE;
        EXPECT_EQ(plyr_video_plist_eos(0, 0, p), 0);
        EXPECT_TRUE(printed("PLYR_VIDEO: state is IDLE, skip IAV PLIST EOS."));
    });
}

TEST_F(PlyrVideo, EveryDecoderWaitEndsWithItsLineWhenTheDspNeverAnswers)
{
    go([this] {
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_PLAY, 0, UW(-1)), 0);
        plyr_video_pipe *p = pipe();
        p->movie = {90000, 3003, 0, 15, 1, 16, 9};
        // A decoder that never starts: the start wait gives up after 5000 polls of 1 ms.
        vdsp_set_decode_state(DEC_IDLE_STATE);
        p->pb.state = PLYR_VS_READY;
        p->pb.pos = 90090;
        uint32_t t0 = now_ms();
        EXPECT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_PLAY | PLYR_CODE_WAIT, 0, 256), 0);
        EXPECT_TRUE(printed("PLYR_VIDEO: Cannot wait dsp start!!", 400));
        EXPECT_GE(now_ms() - t0, 5000u);
        EXPECT_EQ(p->pb.state, PLYR_VS_PLAY);   // the operation goes on
        // A picture that keeps moving: the pause wait gives up after 5000 reads 17 ms apart.
        vdsp_set_decode_state(DEC_RUN_STATE);
        UB dec[32] = {};
        start_video_decode(dec);
        static bool moving;
        moving = true;
        const ID mover = spawn(5, [] {
            for (UW pts = 3003; moving; pts += 3003) {
                show_pts(pts);
                dly_tsk(10);
            }
        });
        ASSERT_GT(mover, 0);
        t0 = now_ms();
        EXPECT_EQ(plyr_video_wait_dsp_pause(), 0);
        EXPECT_TRUE(printed("PLYR_VIDEO: Cannot wait dsp pause!!", 400));
        EXPECT_GE(now_ms() - t0, 5000u * 17);
        moving = false;
        dly_tsk(20);
        // A step whose picture never changes: 50 vsyncs, then its line.
        p->pb.state = PLYR_VS_PAUSE;
        set_video_trick_play(IAV_TRICK_PAUSE);
        EXPECT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_STEP | PLYR_CODE_WAIT, 0, 0), 0);
        EXPECT_TRUE(printed("plyr_video_step_check: step operation time out", 400));
        EXPECT_EQ(p->pb.state, PLYR_VS_PAUSE);
    });
}

TEST_F(PlyrVideo, ADemuxThatCannotFeedFailsPlayAndTheScansAndLeavesTheStateAlone)
{
    go([] {
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_PLAY, 0, UW(-1)), 0);
        plyr_video_pipe *p = pipe();
        p->speed_hdlr = speed_unit;
        movie.cannot_feed = true;
        for (UW msg : {PLYR_VIDEO_OP_PLAY, PLYR_VIDEO_OP_BWD}) {
            for (UW speed : {256u, 1024u}) {
                p->movie = {90000, 3003, 0, 15, 1, 16, 9};
                p->pb.state = PLYR_VS_READY;
                p->pb.pos = 90090;
                dsp_trace();
                EXPECT_EQ(VQP_player_cmd(msg | PLYR_CODE_WAIT | PLYR_CODE_HOLD, 0, speed), 0);
                EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_COLLECT, 0, 0), -1) << std::hex << msg << " " << speed;
                EXPECT_EQ(p->pb.state, PLYR_VS_READY);
                EXPECT_EQ(dsp_trace(), "");   // the decoder was not started
            }
        }
    });
}
