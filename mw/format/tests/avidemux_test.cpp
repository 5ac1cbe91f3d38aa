// The AVI demuxer on files the AVI muxer recorded on a FAT card (and files ffmpeg made): what it
// puts into the decoder's ring is compared with what was recorded and decoded by ffmpeg; trick
// play, time search and thumbnails pick the frames the GOP shape gives; crafted and fuzzed files
// are refused without a crash.
#include <random>

#include "avi_fixture.h"
#include "storage/mwfio.h"

namespace {

using namespace avitest;
using hosttools::sh;

struct fed_pic {
    UW frame, kind;
    uint64_t pts;
    std::vector<UB> bytes;
};

// The decoder's side: a ring whose pictures are taken out at once, and descriptor slots.
struct ring_sink {
    std::vector<UB> ring = std::vector<UB>(1 << 20);
    fmt_demux_sink s{};
    UW room_left = 0xffffffffu;
    UW audio_slots = 0xffffffffu;
    std::vector<fed_pic> pics;
    std::vector<UW> audio;
    std::vector<std::string> misc;

    ring_sink() { s = {ring.data(), ring.data() + ring.size(), ring.data(), room, picture, on_audio, on_misc, this}; }
    static uint32_t room(void *u) {
        ring_sink &r = *static_cast<ring_sink *>(u);
        return std::min<UW>(r.room_left, UW(r.ring.size() - 64));
    }
    static void picture(void *u, uint8_t *at, uint32_t size, uint32_t frame, uint32_t kind, uint64_t pts) {
        ring_sink &r = *static_cast<ring_sink *>(u);
        fed_pic p{frame, kind, pts, {}};
        if (r.room_left != 0xffffffffu) r.room_left = size < r.room_left ? r.room_left - size : 0;
        for (uint32_t i = 0; i < size; i++) {
            if (at == r.s.ring_end) at = r.s.ring_start;
            p.bytes.push_back(*at++);
        }
        r.pics.push_back(std::move(p));
    }
    static int on_audio(void *u, uint32_t frame, const uint8_t *, uint32_t, uint64_t) {
        ring_sink &r = *static_cast<ring_sink *>(u);
        if (r.audio_slots == 0) return 1;
        r.audio_slots--;
        r.audio.push_back(frame);
        return 0;
    }
    static int on_misc(void *u, uint32_t, uint32_t, const uint8_t *d, uint32_t n, uint64_t) {
        static_cast<ring_sink *>(u)->misc.emplace_back(reinterpret_cast<const char *>(d), n);
        return 0;
    }
    // The video pictures fed (end-of-sequence NALs left out), and how many of those there were.
    std::vector<UW> frames() const {
        std::vector<UW> v;
        for (const fed_pic &p : pics)
            if (p.kind != AVI_PIC_EOS) v.push_back(p.frame);
        return v;
    }
    size_t eos() const { return std::count_if(pics.begin(), pics.end(), [](const fed_pic &p) { return p.kind == AVI_PIC_EOS; }); }
    void clear() { pics.clear(), audio.clear(), misc.clear(); }
};

// A player's demux context over a file on the card: data and index streams and the ring.
struct player {
    std::vector<UB> movie = std::vector<UB>(FMT_MOVIE_SIZE);
    stream_handle *h[2] = {};
    fmt_ctx c{};
    ring_sink sink;
    fmt_media_ctx *m() { return reinterpret_cast<fmt_media_ctx *>(movie.data()); }
    int open(const char *name) {
        m()->type = FMT_MEDIA_MOVIE;
        fmt_reset_media_context(m(), name);
        for (int i = 0; i < 2; i++) {
            if (!h[i]) {
                EXPECT_EQ(VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, u(&h[i])), 0);
            }
            fmt_mc_set_u32(m(), i ? FMT_MV_STREAM1 : FMT_MV_STREAM0, u(&str_fio_ops));
            fmt_mc_set_u32(m(), (i ? FMT_MV_STREAM1 : FMT_MV_STREAM0) + 4, u(h[i]));
        }
        fmt_mc_set_u32(m(), FMT_MV_AVI_SINK, u(&sink.s));
        c = fmt_ctx{FMT_MEDIA_MOVIE, m(), nullptr};
        return fmt_avidemux_ops.open(&c);
    }
    int process(UW mode, UW a = 0, UW b = 0) { return fmt_avidemux_ops.process(&c, mode, a, b); }
    void close() {
        if (c.instance) fmt_avidemux_ops.close(&c);
        for (stream_handle *&x : h) VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, u(x)), x = nullptr;
    }
    // Forward playback to the end: the number of process calls.
    int play(UW per_call = 8) {
        int calls = 0;
        while (!(*fmt_mc_at(m(), FMT_MV_AVI_STATE) & AVI_STATE_ENDED) && calls < 1000) {
            if (process(FMT_OP_FORWARD, per_call) < 0) return -1;
            calls++;
        }
        return calls;
    }
};

std::vector<UW> &posted() {
    static std::vector<UW> v;
    return v;
}
void on_message(UW id, UW, UW) { posted().push_back(id); }

class AviDemux : public AviMux {
protected:
    feeder f;
    // Services up with the demuxer and a listener for the posted messages.
    static void demux_services() {
        services();
        ASSERT_EQ(mw_fio_init(), 0);
        ASSERT_EQ(fmt_avidemux_ops.init(), 0);
        posted().clear();
        static mw_msgmgr_listener l = {1, 0xff, 0xffff, on_message, nullptr};
        ASSERT_EQ(mw_msgmgr_add_listener(&l), 0);
    }
    // Records f's frames as `name` (M = 1, N = 15, every GOP starts with an IDR).
    void record_as(const char *name, bool audio, bool gps, UW codec = fcc("H264"), UB misc = 1) {
        describe(f, audio, gps, 3000);
        if (gps && misc == 2) {
            *fmt_mc_at(m(), FMT_MV_MISC_COUNT) = 2;
            fmt_mc_set_u32(m(), FMT_MV_MISC0 + FMT_MV_MISC_REC, fcc("gps1"));
            fmt_mc_set_u32(m(), FMT_MV_MISC0 + FMT_MV_MISC_REC + 4, 30000);
        }
        fmt_mc_set_u32(m(), FMT_MV_AVI_CODEC, codec);
        memset(m()->name, 0, sizeof m()->name);
        strcpy(m()->name, name);
        f.v = f.a = f.g = 0;
        ASSERT_EQ(record(f), 0);
    }
    void make_movie(int frames, bool audio, bool gps) {
        f.video = encode(dir, frames, 0);
        f.audio_frames = audio ? UW(frames * 1001ull * 8000 / 30000 / 256) : 0;
        f.gps = gps ? 3 : 0;
        make_card("-F 16 -s 8", 64 * 1024);
    }
    // The bytes of a card file.
    static std::vector<UB> file_bytes(const char *name) {
        std::vector<UB> b(mw_get_file_size(name));
        ff_file *fp = ff_fopen(name, "r");
        EXPECT_NE(fp, nullptr);
        if (fp) {
            EXPECT_EQ(ff_fread(b.data(), 1, UW(b.size()), fp), b.size());
            ff_fclose(fp);
        }
        return b;
    }
    static void put_file(const char *name, const std::vector<UB> &b) {
        ff_file *fp = ff_fopen(name, "w");
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(ff_fwrite(b.data(), 1, UW(b.size()), fp), b.size());
        ff_fclose(fp);
    }
};

// A recorded frame as its chunk holds it: padded with zeros to a multiple of 4.
std::vector<UB> padded(std::vector<UB> b)
{
    b.resize((b.size() + 3) & ~size_t(3), 0);
    return b;
}

// The private PTS NAL before an I or IDR picture, taken off to compare with what was recorded.
std::vector<UB> without_pts_nal(const fed_pic &p)
{
    if ((p.kind == AVI_PIC_IDR || p.kind == AVI_PIC_I) && p.bytes.size() >= 22 && p.bytes[4] == 0x7a)
        return {p.bytes.begin() + 22, p.bytes.end()};
    return p.bytes;
}

// What the ring received, as an elementary stream: ffmpeg decodes it cleanly, `frames` frames.
void expect_decodes(const std::string &dir, const std::vector<fed_pic> &pics, int frames)
{
    std::vector<UB> stream;
    for (const fed_pic &pic : pics) stream.insert(stream.end(), pic.bytes.begin(), pic.bytes.end());
    const std::string es = dir + "/fed.h264";
    FILE *fp = fopen(es.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    fwrite(stream.data(), 1, stream.size(), fp);
    fclose(fp);
    EXPECT_EQ(sh("ffmpeg -v error -i '" + es + "' -f null - 2>&1"), "");
    EXPECT_EQ(sh("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" + es + "'"),
              std::to_string(frames) + "\n");
}

// Normal playback puts every frame into the ring in order, byte for byte as recorded behind
// the PTS NAL, with the sound and the GPS samples; ffmpeg decodes the ring's stream cleanly.
TEST_F(AviDemux, ForwardPlaybackFeedsTheRecordingAndFfmpegDecodesIt) {
    make_movie(90, true, true);
    std::vector<fed_pic> fed;
    with_card([&] {
        demux_services();
        record_as("d:\\MOV0001.AVI", true, true);
        player p;
        ASSERT_EQ(p.open("d:\\MOV0001.AVI"), 0);
        ASSERT_EQ(p.process(FMT_OP_INFO), 0);
        ASSERT_TRUE(p.m()->valid) << coretest::kernel_console();
        EXPECT_EQ(fmt_mc_u32(p.m(), FMT_MV_WIDTH), 320u);
        EXPECT_EQ(fmt_mc_u32(p.m(), FMT_MV_HEIGHT), 240u);
        EXPECT_EQ(fmt_mc_u32(p.m(), FMT_MV_SCALE), 30000u);
        EXPECT_EQ(fmt_mc_u32(p.m(), FMT_MV_FRAME_DUR), 1001u);
        EXPECT_EQ(fmt_mc_u32(p.m(), FMT_MV_AVI_VFRAMES), 90u);
        EXPECT_EQ(fmt_mc_u32(p.m(), FMT_MV_DURATION), 3003u);
        EXPECT_EQ(fmt_mc_u32(p.m(), FMT_MV_AUDIO_FRAMES), 93u);
        EXPECT_EQ(fmt_mc_u16(p.m(), FMT_MV_AUDIO_SPF), 256u);
        EXPECT_EQ(*fmt_mc_at(p.m(), FMT_MV_MISC_COUNT), 1u);
        EXPECT_EQ(fmt_mc_u32(p.m(), FMT_MV_MISC0), fcc("gps0"));
        EXPECT_EQ(std::string(reinterpret_cast<char *>(fmt_mc_at(p.m(), 108))).size(), 10u);
        EXPECT_GT(p.play(), 1);
        const std::vector<UW> fr = p.sink.frames();
        ASSERT_EQ(fr.size(), 90u);
        for (UW i = 0; i < 90; i++) {
            ASSERT_EQ(fr[i], i);
            const fed_pic &pic = p.sink.pics[i];
            EXPECT_EQ(pic.kind, i % 15 == 0 ? UW(AVI_PIC_IDR) : UW(AVI_PIC_P)) << i;
            EXPECT_EQ(without_pts_nal(pic), padded(f.video[i].bytes)) << i;
        }
        EXPECT_EQ(p.sink.eos(), 1u);
        EXPECT_EQ(p.sink.audio.size(), 93u);
        ASSERT_EQ(p.sink.misc.size(), 3u);
        EXPECT_EQ(p.sink.misc[2].substr(0, 13), "$GPRMC,000002");
        fed = p.sink.pics;
        p.close();
    });
    expect_decodes(dir, fed, 90);
}

// A movie with B frames (M = 3): every frame goes in, in decode order and byte for byte, the IDR
// time stamps pass their bounds check, and ffmpeg decodes the fed stream.
TEST_F(AviDemux, BFramesPlayForward) {
    f.video = encode(dir, 60, 2);
    ASSERT_EQ(f.video.size(), 60u);
    make_card("-F 16 -s 8", 64 * 1024);
    std::vector<fed_pic> fed;
    with_card([&] {
        demux_services();
        describe(f, false, false, 3000);
        fmt_mc_set_u16(m(), FMT_MV_GOP_M, 3);
        f.v = 0;
        ASSERT_EQ(record(f), 0);
        player p;
        ASSERT_EQ(p.open("d:\\MOV0001.AVI"), 0);
        EXPECT_GT(p.play(), 0);
        ASSERT_EQ(p.sink.frames().size(), 60u);
        for (UW i = 0; i < 60; i++) EXPECT_EQ(without_pts_nal(p.sink.pics[i]), padded(f.video[i].bytes)) << i;
        fed = p.sink.pics;
        p.close();
    });
    expect_decodes(dir, fed, 60);
}

// The plain (not cluster-aligned) layout: the header area is written at open, the index chunks
// and the maker box follow the media data. ffprobe and ffmpeg read it whole and seek in it, the
// card stays clean, and the demuxer plays it, with sound and without.
TEST_F(AviDemux, PlainLayoutPlaysEverywhere) {
    make_movie(90, true, true);
    with_card([&] {
        demux_services();
        ASSERT_EQ(fmt_avimux_ops.set(nullptr, AVIMUX_PARAM_ALIGNED, 0), 0);
        record_as("d:\\MOV0001.AVI", true, true);
        record_as("d:\\SILENT.AVI", false, false);
        for (const char *name : {"d:\\MOV0001.AVI", "d:\\SILENT.AVI"}) {
            player p;
            ASSERT_EQ(p.open(name), 0);
            ASSERT_EQ(p.process(FMT_OP_INFO), 0);
            EXPECT_TRUE(p.m()->valid) << name;
            EXPECT_TRUE(*fmt_mc_at(p.m(), FMT_MV_AVI_STATE) & AVI_STATE_PRIVATE) << name;
            EXPECT_GT(p.play(), 0);
            EXPECT_EQ(p.sink.frames().size(), 90u) << name;
            EXPECT_EQ(without_pts_nal(p.sink.pics[45]), padded(f.video[45].bytes));
            p.close();
        }
    });
    fsck();
    const std::string avi = extract();
    EXPECT_EQ(probe(avi, "stream=codec_name,nb_read_frames,width,height,r_frame_rate"),
              "h264,320,240,30000/1001,90\npcm_s16le,0/0,93\nunknown,0/0,N/A\n");
    EXPECT_EQ(sh("ffmpeg -v error -i '" + avi + "' -f null - 2>&1"), "");
    EXPECT_EQ(sh("ffmpeg -v error -ss 2 -i '" + avi + "' -f null - 2>&1"), "");
    EXPECT_EQ(sh("mediainfo --Inform='Video;%FrameCount% %Width%x%Height% %FrameRate%' '" + avi + "'"), "90 320x240 29.970\n");
    const std::string after = sh("ffprobe -v error -read_intervals 2%+#1 -select_streams v -show_entries "
                                 "packet=dts_time,flags -of csv=p=0 '" + avi + "'");
    EXPECT_EQ(after.substr(0, after.find('\n')), "2.002000,K_") << after;
}

// A thumbnail movie of type-5 pictures: from a queue that holds one every third descriptor the
// muxer takes only those, each a key frame, and ends the video after its count.
TEST_F(AviDemux, ThumbnailMovieTakesItsPicturesOnly) {
    make_movie(30, false, false);
    static fmt_mux_feed typed;
    typed = f.ops;
    typed.peek = [](void *user, uint32_t track, uint32_t n, fmt_mux_frame *fr) {
        const int r = feeder::peek(user, track, n, fr);
        const feeder &s = *static_cast<feeder *>(user);
        if (r != 0 || track != 0 || (fr->flags & FMT_FRAME_EOS)) return r;
        fr->pic_type = UB((s.v + n) % 3 == 2 ? 5 : (s.v + n) % 3 + 1);
        if (fr->pic_type == 5) {
            // The thumbnails: IDR pictures with their parameter sets (the first access unit).
            fr->data = const_cast<UB *>(s.video[0].bytes.data());
            fr->size = UW(s.video[0].bytes.size());
        }
        return r;
    };
    with_card([&] {
        demux_services();
        describe(f, false, false, 3000);
        fmt_mc_set_u32(m(), FMT_MV_AVI_FEED, u(&typed));
        *fmt_mc_at(m(), FMT_MV_AVI_THM_MODE) = 1;
        fmt_mc_set_u16(m(), FMT_MV_AVI_THM_LEFT, 4);
        ASSERT_EQ(record(f), 0);
        EXPECT_EQ(f.v, 12u);   // four triples taken, the rest left in the queue
        player p;
        ASSERT_EQ(p.open("d:\\MOV0001.AVI"), 0);
        EXPECT_GT(p.play(), 0);
        EXPECT_EQ(p.sink.frames(), (std::vector<UW>{0, 1, 2, 3}));
        for (UW i = 0; i < 4 && i < p.sink.pics.size(); i++) {
            EXPECT_EQ(p.sink.pics[i].kind, UW(AVI_PIC_IDR));
            EXPECT_EQ(without_pts_nal(p.sink.pics[i]), padded(f.video[0].bytes)) << i;
        }
        p.close();
    });
    EXPECT_EQ(sh("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" + extract() + "' 2>&1"),
              "4\n");
}

// Sound and GPS samples recorded after the last video frame's end are left out of the index at
// close: the file's tracks end with the video.
TEST_F(AviDemux, TracksEndWithTheVideo) {
    make_movie(90, true, true);
    f.audio_frames = 120;   // 3.84 s of sound for 3.003 s of video
    f.gps = 6;
    std::string avi;
    with_card([&] {
        demux_services();
        record_as("d:\\MOV0001.AVI", true, true);
        player p;
        ASSERT_EQ(p.open("d:\\MOV0001.AVI"), 0);
        ASSERT_EQ(p.process(FMT_OP_INFO), 0);
        EXPECT_EQ(fmt_mc_u32(p.m(), FMT_MV_AUDIO_FRAMES), 94u);          // those starting before 3.003 s
        EXPECT_EQ(fmt_mc_u32(p.m(), FMT_MV_MISC0 + 8), 4u);             // at 0, 1, 2 and 3 s
        EXPECT_GT(p.play(), 0);
        EXPECT_EQ(p.sink.audio.size(), 94u);
        EXPECT_EQ(p.sink.misc.size(), 4u);
        p.close();
    });
    avi = extract();
    EXPECT_EQ(sh("ffmpeg -v error -i '" + avi + "' -f null - 2>&1"), "");
}

// Trick play over 90 frames in GOPs of 15 (M = 1, N = 15, IDR interval 1): which pictures go
// in, and how many end-of-sequence NALs close them. Backward feeds start from the last GOP.
TEST_F(AviDemux, TrickPlayPicksTheFramesOfItsSpeed) {
    struct row {
        UW mode;
        std::vector<UW> frames;
        size_t eos;
    };
    std::vector<UW> gops_back;
    for (int g = 3; g >= 0; g--)
        for (UW i = 0; i < 15; i++) gops_back.push_back(UW(g) * 15 + i);
    const row rows[] = {
        {AVIDEMUX_FF(4), {0, 15, 30, 45, 60, 75}, 1},            // below N x IDR: frame skipping
        {AVIDEMUX_FF(15), {0, 15, 30, 45, 60, 75}, 6},           // = N x IDR: IDR only, gap 1
        {AVIDEMUX_FF(30), {0, 30, 60}, 3},                       // gap 2
        {AVIDEMUX_FB(1), gops_back, 4},                          // GOPs backwards, each played
        {AVIDEMUX_FB(4), {45, 30, 15, 0}, 4},                    // GOPs with their P pictures skipped
        {AVIDEMUX_FB(15), {45, 30, 15, 0}, 4},                   // = N: I and IDR pictures alone
        {AVIDEMUX_FB(30), {45, 15, 0}, 3},                       // beyond N: IDR only, gap 2, to the start
    };
    make_movie(90, false, false);
    with_card([&] {
        demux_services();
        record_as("d:\\MOV0001.AVI", false, false);
        for (const row &r : rows) {
            player p;
            ASSERT_EQ(p.open("d:\\MOV0001.AVI"), 0);
            const bool back = (r.mode >> 16) == 2;
            if (back) {
                // From the middle of the last-but-one GOP: prepare moves to its IDR at 60.
                ASSERT_EQ(p.process(AVIDEMUX_SEARCH_FW, 67 * 1001), 0);
                ASSERT_EQ(p.process(AVIDEMUX_PREPARE_FB, r.mode & 0xffff), 0);
            }
            for (int calls = 0; calls < 100 && !(*fmt_mc_at(p.m(), FMT_MV_AVI_STATE) & AVI_STATE_ENDED); calls++)
                ASSERT_GE(p.process(r.mode, 4), 0) << std::hex << r.mode;
            EXPECT_EQ(p.sink.frames(), r.frames) << std::hex << r.mode;
            EXPECT_EQ(p.sink.eos(), r.eos) << std::hex << r.mode;
            for (const fed_pic &pic : p.sink.pics)
                if (pic.kind != AVI_PIC_EOS && pic.frame % 15 == 0) {
                    EXPECT_EQ(pic.kind, UW(AVI_PIC_IDR));
                }
            p.close();
        }
    });
}

// A time search lands on the key frame before the time (the decoder needs it), a thumbnail is
// the key frame at or before its time, and audio resumes at the frame of the time.
TEST_F(AviDemux, TimeSearchThumbnailAndAudioResume) {
    make_movie(90, true, false);
    with_card([&] {
        demux_services();
        record_as("d:\\MOV0001.AVI", true, false);
        player p;
        ASSERT_EQ(p.open("d:\\MOV0001.AVI"), 0);
        struct {
            UW ticks, key;
        } const searches[] = {{0, 0}, {60000, 45}, {75075, 75}, {89 * 1001, 75}};
        for (auto s : searches) {
            for (UW mode : {UW(AVIDEMUX_SEARCH_FW), UW(AVIDEMUX_SEARCH_BW)}) {
                p.sink.clear();
                ASSERT_EQ(p.process(mode, s.ticks), 0);
                ASSERT_GT(p.process(FMT_OP_FORWARD, 20), 0);
                ASSERT_FALSE(p.sink.pics.empty());
                EXPECT_EQ(p.sink.frames()[0], s.key) << s.ticks;
                const UW first_audio = s.ticks < 500 ? 0 : UW((s.ticks - 500) * 8000ull / 30000 / 256) + 1;
                if (first_audio < 93) {
                    ASSERT_FALSE(p.sink.audio.empty()) << s.ticks;
                    EXPECT_EQ(p.sink.audio[0], first_audio) << s.ticks;
                } else {
                    EXPECT_TRUE(p.sink.audio.empty());   // the time lies past the sound's end
                }
            }
        }
        for (auto s : searches) {
            p.sink.clear();
            ASSERT_EQ(p.process(AVIDEMUX_THUMB, s.ticks), 1);
            ASSERT_EQ(p.sink.frames(), std::vector<UW>{s.key});
            EXPECT_EQ(without_pts_nal(p.sink.pics[0]), padded(f.video[s.key].bytes));
        }
        p.sink.clear();
        ASSERT_EQ(p.process(AVIDEMUX_RESUME_AUDIO, 30000), 0);
        ASSERT_EQ(p.sink.audio.size(), 50u);
        EXPECT_EQ(p.sink.audio[0], UW(29500 / 960) + 1);
        EXPECT_EQ(p.sink.audio[49], UW(29500 / 960) + 50);
        p.close();
    });
}

// A ring without room for the next picture ends the call without an error; the next call goes
// on with the same picture. A full audio descriptor ring does the same.
TEST_F(AviDemux, FullRingsPauseTheFeedWithoutLosingAFrame) {
    make_movie(30, true, false);
    with_card([&] {
        demux_services();
        record_as("d:\\MOV0001.AVI", true, false);
        player p;
        ASSERT_EQ(p.open("d:\\MOV0001.AVI"), 0);
        p.sink.room_left = 0;
        EXPECT_EQ(p.process(FMT_OP_FORWARD, 5), 0);
        EXPECT_TRUE(p.sink.pics.empty());
        p.sink.room_left = UW(padded(f.video[0].bytes).size() + 27);
        EXPECT_EQ(p.process(FMT_OP_FORWARD, 5), 1);
        p.sink.room_left = 0xffffffffu;
        p.sink.audio_slots = 2;
        const size_t before = p.sink.audio.size();
        EXPECT_GE(p.process(FMT_OP_FORWARD, 30), 0);
        EXPECT_EQ(p.sink.audio.size(), before + 2);
        p.sink.audio_slots = 0xffffffffu;
        EXPECT_GT(p.play(), 0);
        std::vector<UW> want(30);
        for (UW i = 0; i < 30; i++) want[i] = i;
        EXPECT_EQ(p.sink.frames(), want);
        EXPECT_EQ(p.sink.audio.size(), 31u);
        for (UW i = 0; i < p.sink.audio.size(); i++) EXPECT_EQ(p.sink.audio[i], i);
        EXPECT_EQ(std::count(posted().begin(), posted().end(), MW_FMT_ERR_DATA), 0);
        p.close();
    });
}

}  // namespace

namespace {

// H.264 needs the maker box (an ffmpeg-made H.264 AVI has none; nor has a recording made with
// the private data off): not valid, and feeding it fails with 0xb3003012. Motion JPEG is valid
// without it and plays every picture.
TEST_F(AviDemux, ValidityByCodecAndMakerBox) {
    const std::string ff264 = dir + "/ff264.avi", ffmjpg = dir + "/ffmjpg.avi";
    for (const std::string &cmd :
         {"ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=30 -frames:v 30 -c:v libx264 -preset ultrafast '" +
              ff264 + "' 2>&1",
          "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=30 -frames:v 30 -c:v mjpeg '" + ffmjpg + "' 2>&1"})
        ASSERT_EQ(sh(cmd), "");
    std::vector<access_unit> jpegs = encode_mjpeg(dir, 20);
    ASSERT_EQ(jpegs.size(), 20u);
    f.video = encode(dir, 30, 0);
    make_card("-F 16 -s 8", 64 * 1024);
    sh("mcopy -i '" + img + "' '" + ff264 + "' ::FF264.AVI && mcopy -i '" + img + "' '" + ffmjpg + "' ::FFMJPG.AVI");
    with_card([&] {
        demux_services();
        ASSERT_EQ(fmt_avimux_ops.set(nullptr, AVIMUX_PARAM_PRIVATE, 0), 0);
        record_as("d:\\NOBOX.AVI", false, false);
        ASSERT_EQ(fmt_avimux_ops.set(nullptr, AVIMUX_PARAM_PRIVATE, 1), 0);
        f.video = jpegs;
        record_as("d:\\MJPG.AVI", false, false, fcc("MJPG"));
        struct {
            const char *name;
            bool valid;
            UW frames;
        } const files[] = {{"d:\\NOBOX.AVI", false, 0}, {"d:\\FF264.AVI", false, 0}, {"d:\\MJPG.AVI", true, 20},
                           {"d:\\FFMJPG.AVI", false, 0}};   // indexed by idx1 alone, which is not read
        for (auto x : files) {
            player p;
            ASSERT_EQ(p.open(x.name), 0) << x.name;
            EXPECT_EQ(p.process(FMT_OP_INFO), 0) << x.name;
            EXPECT_EQ(bool(p.m()->valid), x.valid) << x.name;
            posted().clear();
            if (x.valid) {
                EXPECT_GT(p.play(), 0) << x.name;
                EXPECT_EQ(p.sink.frames().size(), x.frames) << x.name;
                EXPECT_EQ(p.sink.eos(), 0u);
            } else {
                EXPECT_EQ(p.process(FMT_OP_FORWARD, 8), -1) << x.name;
                dly_tsk(20);
                EXPECT_EQ(std::count(posted().begin(), posted().end(), MW_FMT_ERR_DATA), 1) << x.name;
            }
            if (std::string(x.name) == "d:\\MJPG.AVI") {
                for (UW i = 0; i < x.frames; i++) EXPECT_EQ(p.sink.pics[i].bytes, padded(jpegs[i].bytes)) << i;
            }
            p.close();
        }
    });
}

// Through the format manager: the media information of a recorded AVI comes from the
// demuxer's parse (size, duration, rate, sound, date).
TEST_F(AviDemux, MediaInformationThroughTheFormatManager) {
    make_movie(90, true, false);
    with_card([&] {
        services();   // the demuxer is started by its registration below
        ASSERT_EQ(mw_fio_init(), 0);
        record_as("d:\\MOV0001.AVI", true, false);
        const UW sid = 0;   // the file back-end, registered first by the services
        const stream_io_ops *ops = nullptr;
        ASSERT_EQ(VQP_stream_cmd(MW_STREAM_CREATE, sid, u(&ops)), 0);
        ASSERT_EQ(ops, &str_fio_ops);
        VQP_stream_cmd(MW_STREAM_DELETE, u(&ops), 0);
        UW fid = 0;
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&fmt_avidemux_ops), u(&fid)), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CACHE_INIT, 0, 0), 0);
        uint8_t info[144] = {1};
        UW args[4] = {u(&fmt_avidemux_ops), u("d:\\MOV0001.AVI"), u(info), sid};
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_GET_MEDIA_INFO, u(args), 0), 0);
        UW w, h, d, tag, rate;
        double fps;
        memcpy(&w, info + 16, 4), memcpy(&h, info + 20, 4), memcpy(&d, info + 24, 4);
        memcpy(&fps, info + 32, 8), memcpy(&tag, info + 60, 4), memcpy(&rate, info + 64, 4);
        EXPECT_EQ(w, 320u);
        EXPECT_EQ(h, 240u);
        EXPECT_EQ(d, 3003u);
        EXPECT_NEAR(fps, 29.97, 0.01);
        EXPECT_EQ(tag, 1u);
        EXPECT_EQ(rate, 8000u);
        EXPECT_EQ(strlen(reinterpret_cast<const char *>(info + 72)), 10u);   // the creation date
    });
}

// The cache keeps a file's parse: the same unchanged file opened again is not parsed again, a
// file that grew is; with 65 files opened in turn the 65th takes the first entry again.
TEST_F(AviDemux, CacheReusesParsesAndEntriesRoundRobin) {
    make_movie(15, false, false);
    with_card([&] {
        demux_services();
        record_as("d:\\MOV0001.AVI", false, false);
        player p;
        ASSERT_EQ(p.open("d:\\MOV0001.AVI"), 0);
        ASSERT_EQ(p.process(FMT_OP_INFO), 0);
        void *first = p.c.instance;
        fmt_ctx keep = p.c;
        fmt_avidemux_ops.close(&p.c);
        fmt_mc_set_u32(p.m(), FMT_MV_WIDTH, 0);   // what a parse would set again
        p.c = keep;
        ASSERT_EQ(fmt_avidemux_ops.open(&p.c), 0);
        EXPECT_EQ(p.c.instance, first);
        ASSERT_EQ(p.process(FMT_OP_INFO), 0);
        EXPECT_EQ(fmt_mc_u32(p.m(), FMT_MV_WIDTH), 0u);
        fmt_avidemux_ops.close(&p.c);
        ff_file *fp = ff_fopen("d:\\MOV0001.AVI", "a");
        ASSERT_NE(fp, nullptr);
        static const char tail[8] = {'J', 'U', 'N', 'K', 0, 0, 0, 0};
        ff_fwrite(tail, 1, 8, fp);
        ff_fclose(fp);
        ASSERT_EQ(fmt_avidemux_ops.open(&p.c), 0);
        EXPECT_EQ(p.c.instance, first);
        ASSERT_EQ(p.process(FMT_OP_INFO), 0);
        EXPECT_EQ(fmt_mc_u32(p.m(), FMT_MV_WIDTH), 320u);
        EXPECT_TRUE(p.m()->valid);
        fmt_avidemux_ops.close(&p.c);
        // 63 more files (opens of missing files take their entries all the same), then a 65th
        // context: it takes the first entry again.
        std::vector<std::vector<UB>> others(63, std::vector<UB>(FMT_MOVIE_SIZE));
        for (int i = 0; i < 63; i++) {
            fmt_media_ctx *o = reinterpret_cast<fmt_media_ctx *>(others[i].data());
            char name[32];
            snprintf(name, sizeof name, "d:\\MOV%04d.AVI", i + 2);
            o->type = FMT_MEDIA_MOVIE;
            fmt_reset_media_context(o, name);
            memcpy(fmt_mc_at(o, FMT_MV_STREAM0), fmt_mc_at(p.m(), FMT_MV_STREAM0), 16);
            fmt_ctx oc{FMT_MEDIA_MOVIE, o, nullptr};
            ASSERT_EQ(fmt_avidemux_ops.open(&oc), -1);
        }
        player last;
        ASSERT_EQ(last.open("d:\\MOV0001.AVI"), 0);
        EXPECT_EQ(last.c.instance, first);
        last.close();
        p.close();
    });
}

}  // namespace

namespace {

size_t find(const std::vector<UB> &b, const char *code, size_t from = 0)
{
    for (size_t i = from; i + 4 <= b.size(); i++)
        if (memcmp(&b[i], code, 4) == 0) return i;
    ADD_FAILURE() << code << " not found";
    return 0;
}
void put32(std::vector<UB> &b, size_t at, UW v)
{
    for (int i = 0; i < 4; i++) b[at + i] = UB(v >> (8 * i));
}

// Runs every feed on an open file for a bounded number of calls; whatever the file holds, the
// demuxer answers and puts only what the file has into the ring.
void exercise(player &p, uint64_t fsize)
{
    const UW modes[] = {FMT_OP_FORWARD, AVIDEMUX_FF(4), AVIDEMUX_FF(30), AVIDEMUX_FB(1), AVIDEMUX_FB(15), AVIDEMUX_FB(45)};
    for (UW mode : modes) {
        p.process(AVIDEMUX_SEARCH_FW, 20 * 1001);
        p.process(AVIDEMUX_PREPARE_FB, mode & 0xffff);
        for (int i = 0; i < 8; i++) p.process(mode, 8);
    }
    p.process(AVIDEMUX_THUMB, 1001 * 7);
    p.process(AVIDEMUX_RESUME_AUDIO, 10000);
    for (const fed_pic &pic : p.sink.pics) EXPECT_LE(pic.bytes.size(), fsize + 64);
}

// Files whose fields break the layout are refused: at the parse (not valid) or at the index
// load (the feed fails with 0xb3003012); nothing crashes and nothing beyond the file is read.
TEST_F(AviDemux, CraftedFilesAreRefused) {
    make_movie(30, true, true);
    with_card([&] {
        demux_services();
        record_as("d:\\GOOD.AVI", true, true, fcc("H264"), 2);
        const std::vector<UB> good = file_bytes("d:\\GOOD.AVI");
        const size_t movi = find(good, "movi"), ix0 = find(good, "ix00", movi);
        struct row {
            const char *what;
            std::function<void(std::vector<UB> &)> patch;
        };
        const row rows[] = {
            {"ICRD longer than its string", [&](std::vector<UB> &b) { put32(b, find(b, "ICRD") + 4, 40); }},
            {"ICRT longer than its string", [&](std::vector<UB> &b) {
                 // Moves the INFO list's end too, so only the string's bound refuses it.
                 const size_t t = find(b, "ICRT");
                 put32(b, t + 4, 16);
                 memcpy(&b[t + 8], "01:02:03:04:05:06", 16);
             }},
            {"a third misc stream", [&](std::vector<UB> &b) { memcpy(&b[find(b, "auds")], "dats", 4); }},
            {"key-frame count beyond its chunk", [&](std::vector<UB> &b) {
                 const size_t k = find(b, "kfrm") + 4;
                 b[k] = 0x7f, b[k + 1] = b[k + 2] = b[k + 3] = 0xff;
             }},
            {"key-frame count above the frames", [&](std::vector<UB> &b) { b[find(b, "kfrm") + 7] = 31; }},
            {"key frame beyond the video", [&](std::vector<UB> &b) { b[find(b, "kfrm") + 8 + 4 * 1 + 3] = 200; }},
            {"super index beyond the file", [&](std::vector<UB> &b) { put32(b, find(b, "indx") + 32, UW(b.size())); }},
            {"index entries beyond their chunk", [&](std::vector<UB> &b) { put32(b, ix0 + 12, 0x20000000); }},
            {"index entry beyond the file", [&](std::vector<UB> &b) { put32(b, ix0 + 32 + 8 * 3, 0x7ffffff0); }},
            {"index entries going backwards", [&](std::vector<UB> &b) { put32(b, ix0 + 32 + 8 * 3, 4); }},
            {"index entry of size 0", [&](std::vector<UB> &b) { put32(b, ix0 + 32 + 8 * 2 + 4, 0); }},
            {"hdrl longer than the file", [&](std::vector<UB> &b) { put32(b, find(b, "hdrl") - 4, 0x7ffffff0); }},
            {"strh too short", [&](std::vector<UB> &b) { put32(b, find(b, "strh") + 4, 8); }},
            {"index base beyond the file", [&](std::vector<UB> &b) { put32(b, ix0 + 20, 0xfffffff0); }},
            {"unknown chunk at the head of movi", [&](std::vector<UB> &b) { memcpy(&b[ix0], "zzzz", 4); }},
            {"cut short", [&](std::vector<UB> &b) { b.resize(b.size() / 2); }},
        };
        int n = 0;
        for (const row &r : rows) {
            std::vector<UB> b = good;
            r.patch(b);
            char name[32];
            snprintf(name, sizeof name, "d:\\BAD%04d.AVI", n++);
            put_file(name, b);
            player p;
            ASSERT_EQ(p.open(name), 0) << r.what;
            EXPECT_EQ(p.process(FMT_OP_INFO), 0) << r.what;
            if (p.m()->valid) {
                posted().clear();
                int res = 0;
                for (int i = 0; i < 20 && res >= 0 && !(*fmt_mc_at(p.m(), FMT_MV_AVI_STATE) & AVI_STATE_ENDED); i++)
                    res = p.process(FMT_OP_FORWARD, 8);
                EXPECT_EQ(res, -1) << r.what;
                dly_tsk(20);
                EXPECT_GE(std::count(posted().begin(), posted().end(), MW_FMT_ERR_DATA), 1) << r.what;
            }
            exercise(p, b.size());
            p.close();
        }
        // The unpatched file is valid and plays whole; so does the same file with its index
        // bases at the "movi" code (the other form of the base: the index chunks' length is added).
        std::vector<UB> movi_based = good;
        for (size_t at = find(good, "ix00", movi); at && at < movi + 400 && good[at + 3] >= '0' && good[at + 3] <= '3';) {
            put32(movi_based, at + 20, UW(movi)), put32(movi_based, at + 24, 0);
            const size_t next = at + 8 + (good[at + 4] | good[at + 5] << 8 | good[at + 6] << 16 | size_t(good[at + 7]) << 24);
            at = memcmp(&good[next], "ix0", 3) == 0 ? next : 0;
        }
        ASSERT_NE(movi_based, good);
        put_file("d:\\MOVIBASE.AVI", movi_based);
        std::vector<std::vector<fed_pic>> plays;
        for (const char *name : {"d:\\GOOD.AVI", "d:\\MOVIBASE.AVI"}) {
            player p;
            ASSERT_EQ(p.open(name), 0);
            EXPECT_GT(p.play(), 0) << name;
            EXPECT_EQ(p.sink.frames().size(), 30u) << name;
            plays.push_back(p.sink.pics);
            p.close();
        }
        ASSERT_EQ(plays[0].size(), plays[1].size());
        for (size_t i = 0; i < plays[0].size(); i++) EXPECT_EQ(plays[0][i].bytes, plays[1][i].bytes) << i;
    });
}

// A misc stream whose time scale is 0 has no times for its samples: the movie plays whole
// without them. A file of RIFF lists nested far deeper than the hdrl list a valid file needs
// is refused at the parse, with a stack of a few levels.
TEST_F(AviDemux, MiscStreamWithoutScaleAndNestedListsAreAnswered) {
    make_movie(30, true, true);
    with_card([&] {
        demux_services();
        record_as("d:\\GOOD.AVI", true, true);
        std::vector<UB> b = file_bytes("d:\\GOOD.AVI");
        put32(b, find(b, "dats") + 20, 0);
        put_file("d:\\NOSCALE.AVI", b);
        player p;
        ASSERT_EQ(p.open("d:\\NOSCALE.AVI"), 0);
        EXPECT_EQ(p.process(FMT_OP_INFO), 0);
        ASSERT_TRUE(p.m()->valid);
        EXPECT_GT(p.play(), 0);
        EXPECT_EQ(p.sink.frames().size(), 30u);
        EXPECT_TRUE(p.sink.misc.empty());
        exercise(p, b.size());
        p.close();
        // RIFF "AVI " around 100,000 LIST "hdrl" chunks, each holding the next
        constexpr UW depth = 100000;
        std::vector<UB> n(12 + 12 * depth);
        memcpy(&n[0], "RIFF", 4), put32(n, 4, UW(n.size() - 8)), memcpy(&n[8], "AVI ", 4);
        for (UW i = 0; i < depth; i++) {
            const size_t at = 12 + 12 * size_t(i);
            memcpy(&n[at], "LIST", 4), put32(n, at + 4, UW(n.size() - at - 8)), memcpy(&n[at + 8], "hdrl", 4);
        }
        put_file("d:\\NESTED.AVI", n);
        player q;
        ASSERT_EQ(q.open("d:\\NESTED.AVI"), 0);
        EXPECT_GE(q.process(FMT_OP_INFO), -1);
        EXPECT_FALSE(q.m()->valid);
        q.close();
    });
}

// A seeded, count-bounded fuzz run over corrupted copies of a recording (bytes and words of the
// header area, and cut lengths): every file is answered and every feed runs without a fault
// (AddressSanitizer and UBSan watch the host-asan build). Eight seeds of 500 copies each; seed 6
// once found a division by a misc stream's time scale of 0.
TEST_F(AviDemux, FuzzedFilesNeverCrash) {
    make_movie(30, true, true);
    with_card([&] {
        demux_services();
        record_as("d:\\GOOD.AVI", true, true);
        const std::vector<UB> good = file_bytes("d:\\GOOD.AVI");
        const size_t head = find(good, "00dc", find(good, "movi")) + 8;   // headers, tables and index chunks
        const UW words[] = {0, 1, 4, 8, 0x7fffffff, 0xffffffff, 0x80000000u, UW(good.size()), UW(good.size() - 8)};
        int valid = 0, tried = 0;
        for (const unsigned seed : {6u, 40u, 1u, 2u, 3u, 4u, 5u, 7u}) {
            std::mt19937 rng(seed);
            for (int it = 0; it < 500; it++, tried++) {
                std::vector<UB> b = good;
                const int kind = int(rng() % 4);
                if (kind == 0) {
                    for (int k = 1 + int(rng() % 16); k > 0; k--) b[rng() % head] = UB(rng());
                } else if (kind == 1) {
                    for (int k = 1 + int(rng() % 3); k > 0; k--)
                        put32(b, (rng() % (head - 4)) & ~size_t(3), words[rng() % 9]);
                } else if (kind == 2) {
                    b.resize(rng() % b.size());
                } else {
                    for (int k = 1 + int(rng() % 8); k > 0; k--) b[rng() % b.size()] ^= UB(1u << (rng() % 8));
                }
                char name[32];
                snprintf(name, sizeof name, "d:\\FZ%04d.AVI", it);
                put_file(name, b);
                player p;
                ASSERT_EQ(p.open(name), 0);
                ASSERT_GE(p.process(FMT_OP_INFO), -1) << "seed " << seed << " copy " << it;
                valid += p.m()->valid;
                if (p.m()->valid) exercise(p, b.size());
                p.close();
                ASSERT_EQ(ff_remove(name), 0);
            }
        }
        EXPECT_EQ(tried, 4000);
        EXPECT_GT(valid, 0);   // some copies keep a valid header and play
        RecordProperty("valid_copies", valid);
    });
}

// A recording cut by power has its media chunks and no header: the demuxer reports an
// incomplete clip (not valid, marked so) rather than failing to open it.
TEST_F(AviDemux, HeaderlessRecordingIsAnIncompleteClip) {
    make_movie(30, false, false);
    with_card([&] {
        demux_services();
        describe(f, false, false, 3000);
        stream_handle *h = nullptr;
        ASSERT_EQ(VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, u(&h)), 0);
        ASSERT_EQ(str_fio_ops.open(h, m()->name, "w"), 0);
        fmt_mc_set_u32(m(), FMT_MV_STREAM0, u(&str_fio_ops));
        fmt_mc_set_u32(m(), FMT_MV_STREAM0 + 4, u(h));
        fmt_ctx c{FMT_MEDIA_MOVIE, m(), nullptr};
        ASSERT_EQ(fmt_avimux_ops.open(&c), 0);
        ASSERT_EQ(fmt_avimux_ops.process(&c, FMT_OP_FORWARD, 20, 0), 20);
        str_fio_ops.close(h);   // the power goes before close
        player p;
        ASSERT_EQ(p.open("d:\\MOV0001.AVI"), 0);
        EXPECT_EQ(p.process(FMT_OP_INFO), 0);
        EXPECT_FALSE(p.m()->valid);
        EXPECT_TRUE(*fmt_mc_at(p.m(), FMT_MV_AVI_STATE) & AVI_STATE_INCOMPLETE);
        EXPECT_EQ(p.process(FMT_OP_FORWARD, 8), -1);
        p.close();
    });
}

}  // namespace
