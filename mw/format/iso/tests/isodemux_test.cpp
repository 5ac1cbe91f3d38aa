// The ISO demuxer's parse on files the MP4 muxer recorded on a FAT card and on files ffmpeg made:
// what it finds is what ffprobe reads; foreign files need a GOP record and are refused with the
// checks' messages; the context cache keeps results and never takes a context from an open file;
// malformed and fuzzed files end not valid (or with the error flag), never with a crash; the index
// windows, forward play, time search and the text track.
#include <random>
#include <set>
#include <sstream>

#include "core/byteorder.h"
#include "h264_bits.h"
#include "isodemux_fixture.h"

namespace isotest {
namespace {

// Own recordings (maker box) and ffmpeg files (with the GOP record): the parse gives what
// ffprobe reads: frame counts, size, sound, duration, and the date and time of the movie header.
TEST_F(IsoDemux, ParseResultsEqualFfprobe)
{
    hosttools::require({"ffmpeg", "ffprobe", "mcopy"});
    struct file {
        std::string name, host;
        bool video, audio;
        UW M;
    };
    std::vector<file> files = {
        {"FFHEAD.MP4", ffmake(dir, "ffhead.mp4", "-c:a aac -ac 2 -b:a 128k -movflags +faststart"), true, true, 1},
        {"FFTAIL.MP4", ffmake(dir, "fftail.mp4", "-c:a aac -ac 2 -b:a 128k"), true, true, 1},
        {"FFPCM.MOV", ffmake(dir, "ffpcm.mov", "-f mov -c:a pcm_s16le -ac 2"), true, true, 1},
        {"FFPCMBE.MOV", ffmake(dir, "ffpcmbe.mov", "-f mov -c:a pcm_s16be -ac 1"), true, true, 1},
        {"FF3GP.3GP", ffmake(dir, "ff.3gp", "-f 3gp -c:a aac -ac 1 -b:a 64k"), true, true, 1},
        {"FFWIDE.MP4", ffmake(dir, "ffwide.mp4", "-an", 60, "1280x720"), true, false, 1},
        {"FFSOUND.MP4", ffmake(dir, "ffsound.mp4", "-vn -c:a aac -ac 2"), false, true, 1},
    };
    make_card("-F 16 -s 8", 64 * 1024);
    for (const file &x : files) put(x.host, x.name);
    feeder f;
    with_card([&] {
        demux_services();
        ASSERT_EQ(add_record(ff_record()), 0);
        own_pair(f);
        files.push_back({"OWN1.MP4", "", true, true, 1});
        files.push_back({"OWN3.MP4", "", true, true, 3});
        for (file &x : files) {
            player p;
            const std::string path = "d:\\" + x.name;
            ASSERT_EQ(p.parse(path.c_str()), 0) << x.name << coretest::kernel_console();
            EXPECT_EQ(p.m()->valid, 1) << x.name;
            EXPECT_EQ(p.m()->parsed, 1) << x.name;
            EXPECT_EQ(p.m()->error, 0) << x.name;
            if (x.host.empty()) x.host = extract(x.name);
            const std::string &h = x.host;
            SCOPED_TRACE(x.name);
            const probed q(h);
            EXPECT_EQ(fmt_mc_u64(p.m(), FMT_MC_FILE_SIZE), testsupport::read_host_file(h).size());
            if (x.video) {
                EXPECT_EQ(p.w(ISODEMUX_MV_VFRAMES), q.n("video.nb_frames"));
                EXPECT_EQ(p.w(FMT_MV_WIDTH), q.n("video.width"));
                EXPECT_EQ(p.w(FMT_MV_HEIGHT), q.n("video.height"));
                EXPECT_EQ(p.w(ISODEMUX_MV_TIMESCALE), 30000u);
                EXPECT_EQ(p.w(FMT_MV_DURATION), UW(q.n("video.duration_ts") * 1000 / 30000));
                EXPECT_EQ(p.h16(FMT_MV_GOP_M), x.M);
                EXPECT_EQ(p.w(FMT_MV_AVI_CODEC), fcc("avc1"));
                EXPECT_EQ(p.h16(FMT_MV_FIELDS), 1u);
                // The last key frame is the last one ffprobe flags.
                const std::string keys = probe(h, "packet=flags", "-select_streams v");
                UW n = 0, last = 0;
                for (size_t at = 0; at < keys.size(); at = keys.find('\n', at) + 1) {
                    n++;
                    if (keys[at] == 'K') last = n;
                    if (keys.find('\n', at) == std::string::npos) break;
                }
                EXPECT_EQ(p.w(ISODEMUX_MV_LAST_IDR), last);
                // The PPS's entropy coding (x264 ultrafast and the muxer's feed: CAVLC).
                EXPECT_EQ(p.h16(ISODEMUX_MV_ENTROPY), 0u);
                if (x.name == "FFWIDE.MP4") {
                    EXPECT_EQ(p.h16(FMT_MV_PAR_X), 16u);
                    EXPECT_EQ(p.h16(FMT_MV_PAR_Y), 9u);
                }
            } else {
                EXPECT_EQ(p.w(ISODEMUX_MV_VFRAMES), 0u);
            }
            if (x.audio) {
                // The edit list's trim of the sound's start: the samples ffprobe puts before time 0
                // (its first packet's negative time in the sound's sample-rate time scale).
                const std::string pts = probe(h, "packet=pts", "-select_streams a -read_intervals %+#1");
                const long first = std::stol(pts.substr(0, pts.find('\n')));
                EXPECT_EQ(p.w(ISODEMUX_MV_A_TRIM), UW(first < 0 ? -first : 0)) << pts;
                if (x.name == "FFTAIL.MP4") {
                    EXPECT_EQ(p.w(ISODEMUX_MV_A_TRIM), 1024u);
                }
                EXPECT_EQ(p.w(FMT_MV_AUDIO_RATE), q.n("audio.sample_rate"));
                EXPECT_EQ(p.w(FMT_MV_AUDIO_CH), q.n("audio.channels"));
                if (q.s("audio.codec_name") == "aac") {
                    EXPECT_EQ(p.w(FMT_MV_AUDIO_TAG), 0xffu);
                    EXPECT_EQ(p.w(FMT_MV_AUDIO_FRAMES), q.n("audio.nb_frames"));
                    EXPECT_EQ(p.h16(FMT_MV_AUDIO_SPF), 1024u);
                } else {
                    EXPECT_EQ(p.w(FMT_MV_AUDIO_TAG), 1u) << q.s("audio.codec_name");
                    EXPECT_EQ(p.w(FMT_MV_AVI_AUDIO_BITS), 16u);
                    EXPECT_GT(p.w(FMT_MV_AUDIO_FRAMES), 0u);
                    EXPECT_GT(p.h16(FMT_MV_AUDIO_SPF), 0u);
                }
            } else {
                EXPECT_EQ(p.w(FMT_MV_AUDIO_TAG), 0u);
                EXPECT_EQ(p.w(FMT_MV_AUDIO_RATE), 48000u);
            }
            // The modification time of the movie header: the clock's time for own files, 0 (1970
            // on the calendar the clock keeps) for ffmpeg's bit-exact ones.
            const std::string date(reinterpret_cast<const char *>(fmt_mc_at(p.m(), ISODEMUX_MV_DATE)), 11);
            const std::string time(reinterpret_cast<const char *>(fmt_mc_at(p.m(), ISODEMUX_MV_TIME)), 9);
            const std::string when = q.s("format.tags.creation_time");
            if (x.name.rfind("OWN", 0) == 0) {
                ASSERT_GE(when.size(), 19u) << when;
                EXPECT_EQ(date, when.substr(0, 10) + " ");
                EXPECT_EQ(time, when.substr(11, 8) + " ");
            } else {
                EXPECT_EQ(date + time, "1970-01-01 00:00:00 ");
            }
            EXPECT_EQ(*fmt_mc_at(p.m(), ISODEMUX_MV_DATE_LEN), 12);
            EXPECT_EQ(fmt_mc_u32(p.m(), ISODEMUX_MV_ISO_TYPE), UW(x.name.find(".MOV") != std::string::npos ? 2
                                                                : x.name.find(".3GP") != std::string::npos ? 4 : 3));
            EXPECT_EQ(p.process(ISODEMUX_SPLIT), 0);
            EXPECT_EQ(p.close(), 0);
        }
    });
}

// Files without the maker box: no record, a record of another time scale, and B frames (x264's
// decode order I P B) are refused with their messages; every later command answers -1 with
// both streams ended. An own M = 3 file whose "ctts" is gone is refused too.
TEST_F(IsoDemux, ForeignFilesAreRefusedWithTheirMessages)
{
    hosttools::require({"ffmpeg", "mcopy"});
    const std::string plain = ffmake(dir, "plain.mp4", "-c:a aac");
    const std::string bfr = ffmake(dir, "bframes.mp4", "-an -bf 2 -x264-params b-adapt=0:b-pyramid=none:open-gop=0:scenecut=0");
    make_card("-F 16 -s 8", 64 * 1024);
    put(plain, "PLAIN.MP4");
    put(bfr, "BFRAMES.MP4");
    feeder f;
    with_card([&] {
        demux_services();
        auto refused = [&](const char *file, const char *message) {
            player p;
            EXPECT_EQ(p.parse(file), -1) << file;
            EXPECT_EQ(p.m()->valid, 0) << file;
            EXPECT_TRUE(logged(message, 200)) << file << ": " << message << coretest::kernel_console();
            EXPECT_TRUE(logged((std::string("ISO demuxer: ") + file + " is not valid").c_str(), 200));
            EXPECT_TRUE(p.ended());
            EXPECT_EQ(p.process(ISODEMUX_START), -1);
            EXPECT_EQ(p.process(ISODEMUX_SPLIT), -1);
            EXPECT_TRUE(p.ended());
        };
        refused("d:\\PLAIN.MP4", "Detect M = 0");
        ASSERT_EQ(add_record(ff_record(90000)), 0);
        refused("d:\\PLAIN.MP4", "Detect M = 0");
        ASSERT_EQ(add_record(ff_record(30000, 30, 1, 3)), 0);
        refused("d:\\BFRAMES.MP4", "Detect non match gop structure (M = 3). p: 1, i: 1, b: 1");
        EXPECT_TRUE(logged("real gop does not match assigned gop", 200));
        // An own M = 3 recording plays; without its "ctts" it does not.
        own(f, "d:\\OWN3.MP4", 45, 2, movie_desc{320, 240, 30000, 1001, 3});
        ASSERT_EQ(record(), 0);
        {
            player p;
            EXPECT_EQ(p.parse("d:\\OWN3.MP4"), 0);
        }
        std::vector<UB> b = card_bytes("d:\\OWN3.MP4");
        const size_t ctts = box_at(b, "ctts");
        ASSERT_NE(ctts, std::string::npos);
        set_be32(b, ctts + 4, fcc("free"));
        card_file("d:\\NOCTTS.MP4", b);
        refused("d:\\NOCTTS.MP4", "ISODEMUX: M>1 && No ctts chunk appears!!!");
    });
}


// Counts the reads of the file stream, to tell a parse from a cached result.
int &reads()
{
    static int n = 0;
    return n;
}
int counting_read(stream_handle *h, UW n, void *b)
{
    reads()++;
    return str_fio_ops.read(h, n, b);
}
const stream_io_ops *counting_ops()
{
    static stream_io_ops o;
    o = str_fio_ops;
    o.read = counting_read;
    return &o;
}

// The module's settings and commands; the cache keeps a parse while the file keeps its size,
// parses again when the size changed, and never takes the context of a file still open.
TEST_F(IsoDemux, ModuleAndContextCache)
{
    make_card("-F 16 -s 8", 64 * 1024);
    feeder f;
    with_card([&] {
        demux_services();
        posted().clear();
        EXPECT_EQ(fmt_isodemux_ops.init(), -1);
        EXPECT_TRUE(logged("ZELV isodemux fmt was inited before"));
        dly_tsk(20);   // the Message Manager delivers
        EXPECT_EQ(count_of(MW_FMT_ERR_INIT), 1);
        struct {
            const char *name;
            int answer;
        } const probes[] = {{"d:\\a.mp4", 1}, {"A.MoV", 1}, {"x.3GP", 1}, {"d:\\REC.M4A", 1}, {"x.avi", -1}, {"noext", -1}, {"x.mp4.", -1}};
        for (auto p : probes) EXPECT_EQ(fmt_isodemux_ops.func(nullptr, MW_FMT_PROBE, u(p.name)), p.answer) << p.name;
        EXPECT_EQ(fmt_isodemux_ops.func(nullptr, MW_FMT_GET_KIND, 0), FMT_KIND_DEMUXER);
        EXPECT_EQ(fmt_isodemux_ops.get(nullptr, ISODEMUX_PARAM_INSTANCES, nullptr), 64);
        EXPECT_EQ(fmt_isodemux_ops.set(nullptr, ISODEMUX_PARAM_INSTANCES, 64), 0);
        EXPECT_TRUE(logged("FMT: private ctx max == vp == 64. Ignore."));
        EXPECT_EQ(fmt_isodemux_ops.set(nullptr, ISODEMUX_PARAM_THM_FRAME, 3), 0);
        EXPECT_TRUE(logged("isodemux cannot support thm time search frametype 0x3"));
        UW v = 0;
        EXPECT_EQ(fmt_isodemux_ops.get(nullptr, ISODEMUX_PARAM_THM_FRAME, &v), 0);
        EXPECT_EQ(v, 2u);
        EXPECT_EQ(fmt_isodemux_ops.set(nullptr, 0xb3002099u, 1), -1);
        dly_tsk(20);
        EXPECT_EQ(count_of(MW_FMT_ERR_UNSUPPORTED), 1);
        // What the demuxer reads goes into a movie's description: a sound entry (smaller) is refused.
        std::vector<UB> snd(FMT_MOVIE_SIZE);
        fmt_media_ctx *sm = reinterpret_cast<fmt_media_ctx *>(snd.data());
        sm->type = FMT_MEDIA_SOUND;
        strcpy(sm->name, "d:\\REC.M4A");
        fmt_ctx sc{FMT_MEDIA_SOUND, sm, nullptr};
        EXPECT_EQ(fmt_isodemux_ops.open(&sc), -1);
        EXPECT_EQ(fmt_isodemux_ops.process(&sc, FMT_OP_INFO, 0, 0), -1);
        EXPECT_TRUE(logged("ISODEMUX: not a movie context"));
        for (int i = 0; i < 20; i++) EXPECT_EQ(add_record(ff_record(30000 + i)), 0);
        EXPECT_EQ(add_record(ff_record()), -1);
        EXPECT_TRUE(logged("fmt_isodemux_set(): MW_FMT_SET_ISO_UDTA_INFO_PARAM failed!!!"));

        for (const char *name : {"d:\\A.MP4", "d:\\B.MP4", "d:\\C.MP4"}) {
            own(f, name, 30, 0, movie_desc{320, 240, 30000, 1001, 1, 3000, false});
            ASSERT_EQ(record(), 0);
        }
        ASSERT_EQ(fmt_isodemux_ops.set(nullptr, ISODEMUX_PARAM_INSTANCES, 2), 0);
        player a, b, c, d;
        a.io = b.io = c.io = d.io = counting_ops();
        // A reopened file of the same size keeps its parse.
        ASSERT_EQ(a.open("d:\\A.MP4"), 0);
        reads() = 0;
        EXPECT_EQ(a.process(ISODEMUX_SPLIT), 0);
        EXPECT_GT(reads(), 0);
        EXPECT_EQ(a.m()->valid, 1);
        EXPECT_EQ(a.close(), 0);
        ASSERT_EQ(a.open("d:\\A.MP4", false), 0);
        reads() = 0;
        EXPECT_EQ(a.process(ISODEMUX_SPLIT), 0);
        EXPECT_EQ(reads(), 0);
        EXPECT_EQ(a.w(ISODEMUX_MV_VFRAMES), 30u);
        EXPECT_EQ(a.close(), 0);
        // A changed size parses again.
        std::vector<UB> bytes = card_bytes("d:\\A.MP4");
        const UB free_box[16] = {0, 0, 0, 16, 'f', 'r', 'e', 'e'};
        bytes.insert(bytes.end(), free_box, free_box + 16);
        card_file("d:\\A.MP4", bytes);
        ASSERT_EQ(a.open("d:\\A.MP4", false), 0);
        reads() = 0;
        EXPECT_EQ(a.process(ISODEMUX_SPLIT), 0);
        EXPECT_GT(reads(), 0);
        EXPECT_EQ(fmt_mc_u64(a.m(), FMT_MC_FILE_SIZE), bytes.size());
        // Two slots: A stays open; B takes the other slot and closes; C takes B's slot, not A's.
        ASSERT_EQ(b.open("d:\\B.MP4"), 0);
        EXPECT_EQ(b.process(ISODEMUX_SPLIT), 0);
        EXPECT_EQ(b.close(), 0);
        ASSERT_EQ(c.open("d:\\C.MP4"), 0);
        EXPECT_EQ(c.process(ISODEMUX_SPLIT), 0);
        EXPECT_EQ(c.m()->valid, 1);
        reads() = 0;
        EXPECT_EQ(a.process(ISODEMUX_SPLIT), 0);
        EXPECT_EQ(reads(), 0);
        EXPECT_EQ(a.m()->valid, 1);
        // With both slots held, a third file has no context; the table is not swapped under them.
        posted().clear();
        EXPECT_EQ(d.open("d:\\B.MP4"), -1);
        EXPECT_TRUE(logged("ZELV isodemux cannot find local context"));
        dly_tsk(20);
        EXPECT_EQ(count_of(MW_FMT_ERR_INSTANCE), 1);
        EXPECT_EQ(fmt_isodemux_ops.set(nullptr, ISODEMUX_PARAM_INSTANCES, 8), -1);
        EXPECT_EQ(a.close(), 0);
        EXPECT_EQ(c.close(), 0);
        EXPECT_EQ(fmt_isodemux_ops.set(nullptr, ISODEMUX_PARAM_INSTANCES, 8), 0);
        EXPECT_EQ(d.open("d:\\B.MP4"), 0);
        EXPECT_EQ(d.process(ISODEMUX_SPLIT), 0);
        EXPECT_EQ(d.m()->valid, 1);
        EXPECT_EQ(fmt_isodemux_ops.close(&a.c), -1);   // closed before
        EXPECT_TRUE(logged("fmt_isodemux_close(): p_movie = 0, might has been closed before."));
    });
}


// Crafted H.264 of one field per sample: an SPS with frame_mbs_only_flag 0 and slices with
// field_pic_flag 1 (only their headers matter to the demuxer).
std::vector<access_unit> field_units(int samples, int gop)
{
    using h264test::bits;
    bits sps;
    sps.put(77, 8), sps.put(0, 8), sps.put(30, 8), sps.ue(0);
    sps.ue(0), sps.ue(0), sps.ue(4);   // log2_max_frame_num_minus4, poc type 0, lsb
    sps.ue(1), sps.bit(0), sps.ue(19), sps.ue(7), sps.bit(0), sps.bit(0), sps.bit(1), sps.bit(0), sps.bit(0);
    bits pps;
    pps.ue(0), pps.ue(0), pps.bit(0), pps.bit(0), pps.ue(0), pps.ue(0), pps.ue(0), pps.bit(0), pps.put(0, 2);
    pps.se(0), pps.se(0), pps.se(0), pps.bit(1), pps.bit(0), pps.bit(0);
    auto unit = [](std::vector<UB> &to, UB header, const std::vector<UB> &rbsp) {
        to.insert(to.end(), {0, 0, 0, 1, header});
        to.insert(to.end(), rbsp.begin(), rbsp.end());
    };
    std::vector<access_unit> v;
    for (int i = 0; i < samples; i++) {
        access_unit au;
        au.idr = i % gop == 0;
        au.display = UW(i);
        if (au.idr) {
            unit(au.bytes, 0x67, bits(sps).rbsp());
            unit(au.bytes, 0x68, bits(pps).rbsp());
        }
        bits sl;
        sl.ue(0), sl.ue(au.idr ? 7 : 5), sl.ue(0), sl.put(UW(i / 2) & 0xf, 4), sl.bit(1), sl.bit(i & 1);
        if (au.idr) sl.ue(UW(i / gop) & 1);
        for (int k = 0; k < 40; k++) sl.put(0x5a, 8);
        unit(au.bytes, au.idr ? 0x65 : 0x41, sl.rbsp());
        v.push_back(std::move(au));
    }
    return v;
}

// The GOP checks on ffmpeg files described by records (each file its own time scale, so each
// meets its own record), the alignment of own files, and how interlaced samples are read.
TEST_F(IsoDemux, GopAndInterlaceChecks)
{
    hosttools::require({"ffmpeg", "mcopy"});
    struct gop_case {
        const char *name;
        UW timescale, N, idr;
        int frames;
        const char *message;   // nullptr: valid
    } const cases[] = {
        {"G30.MP4", 30000, 30, 1, 120, nullptr},
        {"G15X2.MP4", 60000, 15, 2, 120, nullptr},
        {"G15.MP4", 90000, 15, 1, 120, "ISODEMUX: Detected real idr gap 30 does not match user assigned idr gap 15"},
        // Its key-frame table is made to end at frame 61 (below): a last GOP of 60 frames.
        {"GLAST.MP4", 120000, 30, 1, 120, "The last GOP's frame number exceeds N * idr_interval, invalid"},
    };
    std::vector<std::string> hosts;
    for (const gop_case &g : cases) hosts.push_back(ffmake(dir, g.name, "-an", g.frames, "320x240", g.timescale));
    {
        std::vector<UB> b = testsupport::read_host_file(hosts.back());
        const size_t stss = box_at(b, "stss");
        ASSERT_NE(stss, std::string::npos);
        ASSERT_EQ(rd_be32(&b[stss + 12]), 4u);
        set_be32(b, stss + 16 + 12, 61);
        FILE *out = fopen(hosts.back().c_str(), "wb");
        fwrite(b.data(), 1, b.size(), out);
        fclose(out);
    }
    // One IDR frame for 301 frames, with B frames.
    const std::string single = dir + "/single.h264";
    int st = 0;
    const std::string o = sh("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=30000/1001 -frames:v 301 -c:v libx264 "
                             "-threads 1 -preset ultrafast -x264-params keyint=400:scenecut=0:aud=1:bframes=2:b-adapt=0:b-pyramid=none "
                             "-f h264 '" + single + "'", &st);
    ASSERT_EQ(st, 0) << o;
    const std::string mbaff = encode_h264(dir, "mbaff.h264", 30, 0, "320x240", "-flags +ildct+ilme -top 1");
    make_card("-F 16 -s 8", 64 * 1024);
    for (size_t i = 0; i < hosts.size(); i++) put(hosts[i], cases[i].name);
    feeder f;
    with_card([&] {
        demux_services();
        for (const gop_case &g : cases) {
            ASSERT_EQ(add_record(isodemux_udta_param{0xffff, 0xffff, 1001 * g.timescale / 30000, g.timescale, 1, uint16_t(g.N), 0,
                                                     uint16_t(g.idr), 1024}), 0);
            player p;
            const std::string path = std::string("d:\\") + g.name;
            EXPECT_EQ(p.parse(path.c_str()), g.message ? -1 : 0) << g.name;
            EXPECT_EQ(p.m()->valid, g.message ? 0 : 1) << g.name;
            if (g.message) {
                EXPECT_TRUE(logged(g.message, 100)) << g.name;
                continue;
            }
            EXPECT_EQ(p.w(FMT_MV_SCALE), 180000u);
            EXPECT_EQ(p.w(FMT_MV_FRAME_DUR), 6006u);
            EXPECT_EQ(p.h16(FMT_MV_GOP_N), g.N);
            EXPECT_EQ(p.w(FMT_MV_IDR), g.idr);
            EXPECT_EQ(*fmt_mc_at(p.m(), ISODEMUX_MV_GOP_MISALIGNED), 0);
            EXPECT_EQ(p.h16(FMT_MV_PAR_X), 4u);   // 320x240 with aspect_ratio_idc 1
            EXPECT_EQ(p.h16(FMT_MV_PAR_Y), 3u);
        }
        // A single IDR frame: 301 frames do not divide by M = 3.
        f.v = f.a = 0;
        f.audio.clear();
        f.video = split_units(single);
        ASSERT_EQ(f.video.size(), 301u);
        describe(f, "d:\\SINGLE.MP4", movie_desc{320, 240, 30000, 1001, 3, 3000, false});
        fmt_mc_set_u16(m(), FMT_MV_GOP_N, 0);   // no fixed GOP
        ASSERT_EQ(record(), 0);
        {
            player p;
            EXPECT_EQ(p.parse("d:\\SINGLE.MP4"), 0);
            EXPECT_EQ(p.w(ISODEMUX_MV_LAST_IDR), 1u);
            EXPECT_EQ(*fmt_mc_at(p.m(), ISODEMUX_MV_GOP_MISALIGNED), 1);
        }
        // x264's interlaced coding is MBAFF: one frame slice per sample, read as frames.
        f.v = 0;
        f.video = split_units(mbaff);
        describe(f, "d:\\MBAFF.MP4", movie_desc{320, 240, 30000, 1001, 1, 3000, false});
        fmt_mc_set_u16(m(), FMT_MV_FIELDS, 2);
        ASSERT_EQ(record(), 0);
        {
            player p;
            EXPECT_EQ(p.parse("d:\\MBAFF.MP4"), 0);
            EXPECT_EQ(p.h16(FMT_MV_FIELDS), 2u);
            EXPECT_EQ(*fmt_mc_at(p.m(), ISODEMUX_MV_ITLC), 0);
            EXPECT_EQ(p.w(ISODEMUX_MV_VFRAMES), 30u);
        }
        // One field per sample: frames, M and N halve and the frame duration doubles.
        f.v = 0;
        f.video = field_units(60, 30);
        describe(f, "d:\\FIELDS.MP4", movie_desc{320, 240, 30000, 1001, 2, 3000, false});
        fmt_mc_set_u16(m(), FMT_MV_FIELDS, 2);
        fmt_mc_set_u16(m(), FMT_MV_GOP_N, 30);
        ASSERT_EQ(record(), 0);
        {
            player p;
            EXPECT_EQ(p.parse("d:\\FIELDS.MP4"), 0) << coretest::kernel_console();
            EXPECT_TRUE(logged("Detect a fields in a sample, itlc mode = A_FLD_P_SPL, p: 0, i: 1, b: 0, sp 0, si 0"));
            EXPECT_EQ(*fmt_mc_at(p.m(), ISODEMUX_MV_ITLC), 1);
            EXPECT_EQ(p.w(ISODEMUX_MV_VFRAMES), 30u);
            EXPECT_EQ(p.h16(FMT_MV_GOP_M), 1u);
            EXPECT_EQ(p.h16(FMT_MV_GOP_N), 15u);
            EXPECT_EQ(p.w(FMT_MV_FRAME_DUR), 2002u);
            // Backward play steps in frames, each fed as its two fields (the IDR picture's second
            // field with the type of its first): frame 25 is in the GOP of samples 30 to 59.
            ASSERT_GE(play_back(p, 25, 1), 0) << coretest::kernel_console();
            EXPECT_EQ(split_runs(p.sink).text, "30-59e0-31e0,1e");
            ASSERT_GE(p.sink.kinds.size(), 3u);
            EXPECT_EQ(p.sink.kinds[0], 1u);
            EXPECT_EQ(p.sink.kinds[1], 1u);
            EXPECT_EQ(p.sink.kinds[2], 3u);
            EXPECT_TRUE(p.ended());
            EXPECT_EQ(p.m()->error, 0u);
        }
    });
}


// A file in host memory behind the stream operations, for files made broken on purpose.
struct mem_file {
    std::vector<UB> b;
    size_t pos = 0;
};
mem_file &mem()
{
    static mem_file f;
    return f;
}
int m_zero() { return 0; }
int m_open(stream_handle *, const char *, const char *) { return mem().pos = 0, 0; }
int m_close(stream_handle *) { return 0; }
int m_info(stream_handle *) { return 0; }
int m_read(stream_handle *, UW n, void *out)
{
    mem_file &f = mem();
    const size_t k = f.pos >= f.b.size() ? 0 : std::min<size_t>(n, f.b.size() - f.pos);
    if (k) memcpy(out, f.b.data() + f.pos, k);
    f.pos += k;
    return int(k);
}
int m_seek(stream_handle *, int64_t o, int origin)
{
    mem_file &f = mem();
    const int64_t p = (origin == 1 ? int64_t(f.pos) : origin == 2 ? int64_t(f.b.size()) : 0) + o;
    if (p < 0) return -1;
    f.pos = size_t(p);
    return 0;
}
int m_eos(stream_handle *) { return mem().pos >= mem().b.size(); }
int64_t m_tell(stream_handle *) { return int64_t(mem().pos); }
int64_t m_len(stream_handle *) { return int64_t(mem().b.size()); }
const stream_io_ops mem_ops = {m_zero, m_zero, m_zero, nullptr, nullptr, nullptr, m_info, m_open,
                               m_close, m_read, nullptr, m_seek, m_eos, m_tell, m_len};

// An own recording with a thumbnail in its user data, and an ffmpeg file, as bytes.
class IsoDemuxBroken : public IsoDemux {
protected:
    std::vector<UB> own_bytes, ff_bytes;
    std::vector<UB> thumb = std::vector<UB>(300);
    void make(std::function<void()> body)
    {
        hosttools::require({"ffmpeg", "mcopy"});
        const std::string ff = ffmake(dir, "ff.mp4", "-c:a aac -movflags +faststart", 120);
        make_card("-F 16 -s 8", 64 * 1024);
        put(ff, "FF.MP4");
        feeder f;
        with_card([&] {
            demux_services();
            ASSERT_EQ(add_record(ff_record()), 0);
            for (size_t i = 0; i < thumb.size(); i++) thumb[i] = UB(i * 7);
            memcpy(thumb.data(), "THMHEAD0", 8);
            wr_be32(&thumb[8], UW(thumb.size()));
            own(f, "d:\\OWN.MP4", 45, 0, movie_desc{320, 240, 30000, 1001, 1}, 1.5);
            fmt_mc_set_u32(m(), FMT_MV_THM_LEN, UW(thumb.size()));
            fmt_mc_set_u32(m(), FMT_MV_THM, u(thumb.data()));
            ASSERT_EQ(record(), 0);
            own_bytes = card_bytes("d:\\OWN.MP4");
            ff_bytes = card_bytes("d:\\FF.MP4");
            body();
        });
    }
    // Parses bytes through the memory stream.
    static int parse_bytes(player &p, const std::vector<UB> &b)
    {
        mem().b = b;
        p.io = &mem_ops;
        EXPECT_EQ(p.open("d:\\MEM.MP4"), 0);
        return p.process(ISODEMUX_PARSE);
    }
};

struct mutation {
    const char *what;
    bool ff;   // on the ffmpeg file (else on the own recording)
    std::function<void(std::vector<UB> &)> apply;
    const char *message;
};

// Broken sizes, counts beyond their box, a parameter set too long for the context, a user-data
// child under 8 bytes, a key-frame table out of order: each ends not valid (or with the error
// flag) and a line that says why. The thumbnail is fed whole when it fits the ring, refused when
// its length does not fit its box or the ring.
TEST_F(IsoDemuxBroken, MalformedFilesEndNotValid)
{
    make([&] {
        auto at = [](std::vector<UB> &b, const char *type, UW off, UW v) {
            const size_t p = box_at(b, type);
            ASSERT_NE(p, std::string::npos) << type;
            set_be32(b, p + off, v);
        };
        const std::vector<mutation> table = {
            {"cut in the movie box", false, [](std::vector<UB> &b) { b.resize(box_at(b, "moov") + 200); }, "does not fit its parent"},
            {"cut media", false, [](std::vector<UB> &b) { b.resize(b.size() * 2 / 3); }, "ISODEMUX: Detect stco_v err"},
            {"moov size 0", false, [&](std::vector<UB> &b) { at(b, "moov", 0, 0); }, "is not supported"},
            {"moov size 1", false, [&](std::vector<UB> &b) { at(b, "moov", 0, 1); }, "is not supported"},
            {"moov size huge", false, [&](std::vector<UB> &b) { at(b, "moov", 0, 0xfffffff0u); }, "does not fit its parent"},
            {"trak beyond moov", true, [&](std::vector<UB> &b) { at(b, "trak", 0, 0x7fffffffu); }, "does not fit its parent"},
            {"stsz count", false, [&](std::vector<UB> &b) { at(b, "stsz", 16, 0xffffffu); }, "entries in"},
            {"stco count", true, [&](std::vector<UB> &b) { at(b, "stco", 12, 0x40000000u); }, "entries in"},
            {"stss count", true, [&](std::vector<UB> &b) { at(b, "stss", 12, 0x20000000u); }, "Detect stss_v of"},
            {"stss order", true, [&](std::vector<UB> &b) { at(b, "stss", 16, 31), at(b, "stss", 20, 1); }, "out of order"},
            {"SPS over 64 bytes", false, [](std::vector<UB> &b) {
                 const size_t p = box_at(b, "avcC");
                 b[p + 14] = 0, b[p + 15] = 100;
             }, "SPS of 100 bytes does not fit 64"},
            {"udta child under 8 bytes", false, [&](std::vector<UB> &b) { at(b, "ZELV", 0, 4); }, "is not supported"},
            {"stbl child size 0", true, [&](std::vector<UB> &b) { at(b, "stsd", 0, 0); }, "Detect size == 0 || size 0x0"},
            {"stbl child too big", true, [&](std::vector<UB> &b) { at(b, "stsc", 0, 0x100000u); }, "Detect size == 0 || size 0x100000"},
            {"mdhd time scale 0", true, [&](std::vector<UB> &b) { at(b, "mdhd", 20, 0); }, "ISODEMUX: video time scale 0, invalid"},
            {"stsz with one size for all", false, [&](std::vector<UB> &b) { at(b, "stsz", 12, 1000); }, "entries in"},
        };
        for (const mutation &x : table) {
            std::vector<UB> b = x.ff ? ff_bytes : own_bytes;
            x.apply(b);
            player p;
            log_printf_module(8, 1, COLOR_NONE, "== case %s", x.what);
            EXPECT_EQ(parse_bytes(p, b), -1) << x.what;
            EXPECT_TRUE(p.m()->valid == 0 || p.m()->error == 1) << x.what;
            EXPECT_TRUE(logged_after("== case", x.message)) << x.what << ": " << x.message << coretest::kernel_console();
            EXPECT_TRUE(p.ended()) << x.what;
            EXPECT_EQ(p.process(ISODEMUX_THUMB, ~0u, ~0u), -1) << x.what;
        }
        // The thumbnail: whole into the ring, aligned to 32 bytes behind it.
        {
            player p;
            ASSERT_EQ(parse_bytes(p, own_bytes), 0);
            EXPECT_EQ(p.w(ISODEMUX_MV_THM_LEN), thumb.size());
            EXPECT_EQ(p.w(ISODEMUX_MV_THM_SIZE), thumb.size());
            EXPECT_EQ(memcmp(fmt_mc_at(p.m(), ISODEMUX_MV_THM_HDR), "THMHEAD0", 8), 0);
            p.sink.s.wp = p.sink.bytes.data() + 5;
            EXPECT_EQ(p.process(ISODEMUX_THUMB, ~0u, ~0u), 0);
            ASSERT_EQ(p.sink.pics.size(), 1u);
            EXPECT_EQ(p.sink.pics[0], thumb);
            EXPECT_EQ(p.sink.pics[0].data() != nullptr, true);
            EXPECT_EQ(UW(p.sink.s.wp - p.sink.bytes.data()) % 32, 0u);
            EXPECT_EQ(UW(p.sink.s.wp - p.sink.bytes.data()), 32 + ((thumb.size() + 31) / 32) * 32);
        }
        // A ring too small for it, and a length beyond its box: refused, the ring untouched.
        for (int k = 0; k < 2; k++) {
            player p;
            std::vector<UB> b = own_bytes;
            if (k == 1) set_be32(b, box_at(b, "\xa9thm") + 16, 0x7fffffffu);
            ASSERT_EQ(parse_bytes(p, b), 0);
            if (k == 0) {
                p.sink.bytes.assign(256, 0);
                p.sink.s.ring_start = p.sink.s.wp = p.sink.bytes.data();
                p.sink.s.ring_end = p.sink.bytes.data() + 256;
            }
            UB *wp = p.sink.s.wp;
            EXPECT_EQ(p.process(ISODEMUX_THUMB, ~0u, ~0u), -1);
            EXPECT_TRUE(logged("fmt_isodemux_feed_thumb(): thumbnail of"));
            EXPECT_EQ(p.sink.s.wp, wp);
            EXPECT_TRUE(p.sink.pics.empty());
        }
    });
}

// Containers nested far deeper than the layout's file > moov > trak > mdia > minf (200,000
// levels of "trak", or of "mdia" inside a track, 1.6 MB of headers): the walk steps over what it
// does not expect and ends, as it must on a task stack of a few KB.
TEST_F(IsoDemuxBroken, DeeplyNestedBoxesEndTheWalk)
{
    make([&] {
        for (const char *type : {"trak", "mdia"}) {
            SCOPED_TRACE(type);
            std::vector<UB> b = own_bytes;
            const size_t moov = box_at(b, "moov"), parent = std::string(type) == "trak" ? moov : box_at(b, "trak");
            constexpr UW LEVELS = 200000;
            std::vector<UB> nest(8 * LEVELS);
            for (UW i = 0; i < LEVELS; i++) {
                wr_be32(&nest[8 * i], 8 * (LEVELS - i));
                memcpy(&nest[8 * i + 4], type, 4);
            }
            b.insert(b.begin() + long(parent + 8), nest.begin(), nest.end());
            set_be32(b, moov, rd_be32(&b[moov]) + UW(nest.size()));
            if (parent != moov) set_be32(b, parent, rd_be32(&b[parent]) + UW(nest.size()));
            player p;
            const int r = parse_bytes(p, b);
            EXPECT_TRUE(r == 0 || r == -1) << r;
            EXPECT_TRUE(p.ended() || p.m()->valid);
        }
    });
}

// A picture larger than the decoder's ring (a 12,000-byte sample, inside the file, against an
// 8 KB ring) can never be fed: forward, fast forward and backward play answer -1 with the
// error set instead of waiting for room for ever.
TEST_F(IsoDemuxBroken, PictureLargerThanTheRingIsAnError)
{
    make([&] {
        std::vector<UB> b = own_bytes;
        const size_t stsz = box_at(b, "stsz");
        ASSERT_GT(b.size(), 60000u);
        for (UW frame : {0u, 30u}) set_be32(b, stsz + 20 + 4 * frame, 12000);
        for (int how = 0; how < 3; how++) {
            SCOPED_TRACE(how);
            player p;
            ASSERT_EQ(parse_bytes(p, b), 0);
            p.sink.s.ring_end = p.sink.s.ring_start + 8192;
            p.sink.s.room = [](void *) -> uint32_t { return 8192 - 32; };
            int r = 0, calls = 0;
            if (how == 2) {
                r = play_back(p, 44, 1);
            } else {
                while (!p.ended() && calls < 200 && (r = p.process(how ? ISODEMUX_FW(30) : ISODEMUX_START, how ? 3 : 7)) >= 0)
                    calls++;
            }
            EXPECT_EQ(r, -1) << calls;
            EXPECT_EQ(p.m()->error, 1);
            EXPECT_TRUE(logged("does not fit the decoder ring of 8192"));
        }
    });
}

// Seeded mutations of both files' movie boxes (bytes, and box sizes set to the values that break
// walkers): the parse always ends, valid or not, and never reads outside the file (AddressSanitizer
// watches the host build).
TEST_F(IsoDemuxBroken, SeededFuzzOfTheBoxesRunsClean)
{
    make([&] {
        std::mt19937 rng(52);
        const char *types[] = {"moov", "trak", "mdia", "minf", "stbl", "stsd", "avc1", "avcC", "stsz", "stco", "stss",
                               "stts", "ctts", "stsc", "udta", "ZELV", "mdhd", "hdlr", "tkhd", "mvhd", "mp4a", "esds"};
        const UW sizes[] = {0, 1, 7, 8, 9, 16, 0x7fffffffu, 0xffffffffu};
        int valid = 0, runs = 0;
        for (const std::vector<UB> *seed : {&own_bytes, &ff_bytes}) {
            const size_t moov = box_at(*seed, "moov");
            ASSERT_NE(moov, std::string::npos);
            const size_t end = std::min(seed->size(), moov + rd_be32(&(*seed)[moov]));
            for (int i = 0; i < 300; i++) {
                std::vector<UB> b = *seed;
                const int n = 1 + int(rng() % 6);
                for (int k = 0; k < n; k++) {
                    if (rng() % 3 == 0) {
                        const size_t p = box_at(b, types[rng() % (sizeof types / sizeof *types)]);
                        if (p == std::string::npos) continue;
                        const UW v = rng() % 2 ? sizes[rng() % 8] : rd_be32(&b[p]) + UW(int(rng() % 64) - 32);
                        set_be32(b, p + (rng() % 4 ? 0 : 4 + 4 * (rng() % 6)), v);
                    } else {
                        b[moov + rng() % (end - moov)] = UB(rng());
                    }
                }
                if (rng() % 8 == 0) b.resize(rng() % b.size());
                player p;
                const int r = parse_bytes(p, b);
                ASSERT_TRUE(r == 0 || r == -1);
                if (r == 0 && p.m()->valid) {
                    valid++;
                    p.process(ISODEMUX_THUMB, ~0u, ~0u);
                }
                runs++;
            }
        }
        EXPECT_EQ(runs, 600);
        EXPECT_GT(valid, 0);   // the mutations also leave files that still play
        EXPECT_LT(valid, runs);
    });
}


struct packet {
    long long pts, size, pos;
    bool key;
};
std::vector<packet> packets(const std::string &f, const char *stream)
{
    std::vector<packet> v;
    std::istringstream in(sh(std::string("ffprobe -v error -select_streams ") + stream +
                             " -show_entries packet=pts,size,pos,flags -of csv=p=0 '" + f + "'"));
    for (std::string line; std::getline(in, line);) {
        packet p{};
        char flags[8] = {};
        if (sscanf(line.c_str(), "%lld,%lld,%lld,%7s", &p.pts, &p.size, &p.pos, flags) == 4) {
            p.key = flags[0] == 'K';
            v.push_back(p);
        }
    }
    return v;
}

// The windows of the index block, laid out as the demuxer lays them out.
struct windows {
    const UB *a_size, *a_pos, *v_size, *v_pos, *stss, *v_pts;
    UW P, wa;
    windows(player &p, UW wa_, bool co64, UW stss_count)
    {
        const UB *b = reinterpret_cast<const UB *>(static_cast<uintptr_t>(p.w(ISODEMUX_MV_IDX_BLOCK)));
        P = co64 ? 8 : 4, wa = wa_;
        a_size = b, a_pos = a_size + 4 * wa, v_size = a_pos + P * wa, v_pos = v_size + 4 * 16384;
        stss = v_pos + P * 16384, v_pts = stss + 4 * (((stss_count >> 10) + 1) << 10);
    }
    static uint64_t be64(const UB *p) { return uint64_t(rd_be32(p)) << 32 | rd_be32(p + 4); }
};

// The first window of each file holds what ffprobe lists for its packets: sizes and positions in
// decode order, presentation times in the tick rate, the key frames as IDR pictures (M = 1: every
// other picture a P picture), and the sound's sizes and positions.
TEST_F(IsoDemux, IndexWindowsHoldTheSampleTables)
{
    hosttools::require({"ffmpeg", "ffprobe", "mcopy"});
    const std::string tail = ffmake(dir, "fftail.mp4", "-c:a aac -ac 2", 150);
    const std::string pcm = ffmake(dir, "ffpcm.mov", "-f mov -c:a pcm_s16le -ac 2", 150);
    make_card("-F 16 -s 8", 64 * 1024);
    put(tail, "FFTAIL.MP4");
    put(pcm, "FFPCM.MOV");
    feeder f;
    with_card([&] {
        demux_services();
        ASSERT_EQ(add_record(ff_record()), 0);
        own_pair(f);
        struct file {
            const char *name;
            std::string host;
            UW M;
        } files[] = {{"FFTAIL.MP4", tail, 1}, {"FFPCM.MOV", pcm, 1}, {"OWN1.MP4", "", 1}, {"OWN3.MP4", "", 3}};
        for (file &x : files) {
            SCOPED_TRACE(x.name);
            player p;
            ASSERT_EQ(p.parse((std::string("d:\\") + x.name).c_str()), 0);
            EXPECT_EQ(p.w(ISODEMUX_MV_IDX_BLOCK), 0u);
            ASSERT_EQ(p.process(2), 0) << coretest::kernel_console();
            ASSERT_NE(p.w(ISODEMUX_MV_IDX_BLOCK), 0u);
            if (x.host.empty()) x.host = extract(x.name);
            const std::vector<packet> v = packets(x.host, "v"), a = packets(x.host, "a");
            ASSERT_EQ(v.size(), p.w(ISODEMUX_MV_VFRAMES));
            // Wa as the demuxer sizes it, from the movie's frame durations.
            const UW adur = UW(fmt_mc_dbl(p.m(), ISODEMUX_MV_ADUR_D));
            const uint64_t q24 = uint64_t(p.w(FMT_MV_FRAME_DUR)) << 24;
            const UW wa = adur ? ((UW(((q24 * 16384 / adur) >> 24) * 2 + 512) >> 10) + 1) << 10 : 0;
            UW stss_count = 0;
            for (const packet &k : v) stss_count += k.key;
            const windows w(p, wa, false, stss_count);
            const UW rate = p.w(FMT_MV_SCALE), scale = p.w(ISODEMUX_MV_TIMESCALE);
            for (size_t i = 0; i < v.size(); i++) {
                const UW e = rd_be32(w.v_size + 4 * i);
                ASSERT_EQ(e & 0x3ffffffu, v[i].size) << i;
                ASSERT_EQ(rd_be32(w.v_pos + 4 * i), v[i].pos) << i;
                const int64_t dt = int64_t(windows::be64(w.v_pts + 8 * i)) - int64_t(windows::be64(w.v_pts));
                ASSERT_EQ(dt, (v[i].pts - v[0].pts) * rate / scale) << i;
                if (x.M == 1 || v[i].key) {
                    ASSERT_EQ(e >> 29, v[i].key ? 1u : 3u) << i;
                }
            }
            EXPECT_EQ(rd_be32(w.stss), 1u);
            if (std::string(x.name).find("PCM") == std::string::npos) {
                ASSERT_GE(wa, a.size());
                for (size_t i = 0; i < a.size(); i++) {
                    ASSERT_EQ(rd_be32(w.a_size + 4 * i), a[i].size) << i;
                    ASSERT_EQ(rd_be32(w.a_pos + 4 * i), a[i].pos) << i;
                }
            } else {
                // PCM: one demuxed frame a chunk, at the chunk's offset, of a_fixed_size bytes.
                EXPECT_EQ(rd_be32(w.a_pos), a[0].pos);
                EXPECT_GT(rd_be32(w.a_size), 0u);
            }
            EXPECT_EQ(p.close(), 0);
            EXPECT_EQ(p.w(ISODEMUX_MV_IDX_BLOCK), 0u);
        }
        // A window made for frame 100 starts at the key frame before it (frame 91, 0-based 90).
        {
            player p;
            ASSERT_EQ(p.parse("d:\\FFTAIL.MP4"), 0);
            EXPECT_EQ(p.close(), 0);
            ASSERT_EQ(p.open("d:\\FFTAIL.MP4", false), 0);
            fmt_mc_set_u32(p.m(), ISODEMUX_MV_VNO, 100);
            ASSERT_EQ(p.process(2), 0);
            const std::vector<packet> v = packets(tail, "v");
            const UB *vs = reinterpret_cast<const UB *>(static_cast<uintptr_t>(p.w(ISODEMUX_MV_IDX_BLOCK)));
            // Past the audio window (its length as above).
            const UW adur = UW(fmt_mc_dbl(p.m(), ISODEMUX_MV_ADUR_D));
            const UW wa = ((UW((((uint64_t(6006) << 24) * 16384 / adur) >> 24) * 2 + 512) >> 10) + 1) << 10;
            vs += 8 * wa;
            EXPECT_EQ(rd_be32(vs) & 0x3ffffffu, v[90].size);
            EXPECT_EQ(rd_be32(vs) >> 29, 1u);
            EXPECT_EQ(rd_be32(vs + 4 * 29) & 0x3ffffffu, v[119].size);
            EXPECT_EQ(rd_be32(vs + 4 * 16384), v[90].pos);
            EXPECT_EQ(p.w(ISODEMUX_MV_VNO), 100u);
        }
        // A size of 0 and two samples at one position in a window end the stream with the error flag.
        for (int k = 0; k < 2; k++) {
            std::vector<UB> b = card_bytes("d:\\FFTAIL.MP4");
            const size_t at = box_at(b, k ? "stco" : "stsz", box_at(b, k ? "stco" : "stsz") < box_at(b, "soun") ? 0 : 1);
            ASSERT_NE(at, std::string::npos);
            if (k == 0) set_be32(b, at + 20 + 4 * 5, 0);
            else set_be32(b, at + 16 + 4 * 10, rd_be32(&b[at + 16 + 4 * 9]));
            card_file("d:\\BROKEN.MP4", b);
            player p;
            ASSERT_EQ(p.parse("d:\\BROKEN.MP4"), 0);
            log_printf_module(8, 1, COLOR_NONE, "== case window %d", k);
            EXPECT_EQ(p.process(2), -1);
            EXPECT_TRUE(logged_after("== case", k ? "ISODEMUX detect offset error when load index" : "ISODEMUX detect size error when load index"));
            EXPECT_TRUE(logged_after("== case", "Detected file invalid while loading index, set dmux eos"));
            EXPECT_EQ(p.m()->error, 1);
            EXPECT_TRUE(p.ended());
        }
        // An unsorted key-frame table marks the file invalid when the block is made.
        std::vector<UB> b = card_bytes("d:\\FFTAIL.MP4");
        const size_t stss = box_at(b, "stss");
        ASSERT_GE(rd_be32(&b[stss + 12]), 4u);
        set_be32(b, stss + 16 + 8, 200);
        card_file("d:\\UNSORTED.MP4", b);
        player p;
        ASSERT_EQ(p.parse("d:\\UNSORTED.MP4"), 0);
        EXPECT_EQ(p.process(2), -1);
        EXPECT_TRUE(logged("does not follow"));
        EXPECT_EQ(p.m()->error, 1);
        EXPECT_TRUE(p.ended());
        EXPECT_EQ(p.process(2), -1);
    });
}


// The sound is fed as the file's own tables give it, the frames put together being the file's
// sound byte for byte: a file with only a sound track (ffmpeg's AAC in MP4: no picture to wait
// for), and ffmpeg's PCM MOV whose chunks of 2048 and 1024 samples alternate (no video bytes
// among the sound).
TEST_F(IsoDemux, SoundIsFedAsTheTablesGiveIt)
{
    hosttools::require({"ffmpeg", "mcopy"});
    struct sound_case {
        const char *name;
        std::string file;
        const char *raw_format;
        std::set<size_t> sizes;   // some frame sizes that must appear
    } const cases[] = {
        {"SND.MP4", "snd.mp4", "data", {}},
        {"PCM.MOV", ffmake(dir, "pcm.mov", "-c:a pcm_s16le", 120), "s16le", {2048 * 2, 1024 * 2}},   // mono, 16 bits
    };
    sh("ffmpeg -v error -y -f lavfi -t 3 -i sine=f=1000:sample_rate=48000 -c:a aac -fflags +bitexact '" + dir +
       "/snd.mp4'");
    make_card("-F 16 -s 8", 64 * 1024);
    std::vector<std::vector<UB>> want;
    for (const sound_case &k : cases) {
        const std::string file = k.file.find('/') == std::string::npos ? dir + "/" + k.file : k.file;
        const std::string raw = file + ".raw";
        sh("ffmpeg -v error -y -i '" + file + "' -map 0:a -c copy -f " + k.raw_format + " '" + raw + "'");
        want.push_back(testsupport::read_host_file(raw));
        ASSERT_GT(want.back().size(), 10000u) << k.name;
        put(file, k.name);
    }
    with_card([&] {
        demux_services();
        ASSERT_EQ(add_record(ff_record()), 0);
        for (size_t i = 0; i < std::size(cases); i++) {
            SCOPED_TRACE(cases[i].name);
            player p;
            ASSERT_EQ(p.parse(("d:\\" + std::string(cases[i].name)).c_str()), 0);
            int calls = 0, r = 0;
            while (!p.ended() && calls < 2000 && (r = p.process(ISODEMUX_START, 7)) >= 0) calls++;
            ASSERT_GE(r, 0) << coretest::kernel_console();
            EXPECT_TRUE(p.ended());
            std::vector<UB> got;
            std::set<size_t> sizes;
            for (const auto &fr : p.sink.sound) got.insert(got.end(), fr.begin(), fr.end()), sizes.insert(fr.size());
            for (size_t n : cases[i].sizes) EXPECT_EQ(sizes.count(n), 1u) << n;
            EXPECT_TRUE(got == want[i]) << got.size() << " of " << want[i].size();
        }
    });
}

// Normal play of own and ffmpeg files: the pictures fed (less their presentation-time NAL units)
// decode to the frames ffmpeg decodes from the file, the sound frames are the file's, and the
// order of pictures and sound frames is the order of their positions in the file (a tie: sound).
TEST_F(IsoDemux, ForwardPlayFeedsTheFileInItsOwnOrder)
{
    hosttools::require({"ffmpeg", "ffprobe", "mcopy"});
    const std::string tail = ffmake(dir, "fftail.mp4", "-c:a aac -ac 2", 120);
    const std::string head = ffmake(dir, "ffhead.mp4", "-c:a aac -ac 2 -movflags +faststart", 90);
    make_card("-F 16 -s 8", 64 * 1024);
    put(tail, "FFTAIL.MP4");
    put(head, "FFHEAD.MP4");
    feeder f;
    with_card([&] {
        demux_services();
        ASSERT_EQ(add_record(ff_record()), 0);
        own_pair(f);
        for (std::string name : {"FFTAIL.MP4", "FFHEAD.MP4", "OWN1.MP4"}) {
            SCOPED_TRACE(name);
            player p;
            ASSERT_EQ(p.parse(("d:\\" + name).c_str()), 0);
            // A full ring: nothing is fed, nothing is lost; the next call goes on from there.
            p.sink.s.room = [](void *) -> uint32_t { return 100; };
            EXPECT_EQ(p.process(ISODEMUX_START, 7), 0);
            EXPECT_FALSE(p.ended());
            p.sink.s.room = ring::room;
            int calls = 0, r = 0;
            while (!p.ended() && calls < 2000 && (r = p.process(ISODEMUX_START, 7)) >= 0) calls++;
            ASSERT_GE(r, 0) << coretest::kernel_console();
            ASSERT_TRUE(p.ended());
            const std::string host = name.rfind("FF", 0) == 0 ? (name == "FFTAIL.MP4" ? tail : head) : extract(name);
            // The pictures as an elementary stream.
            std::vector<UB> es;
            size_t pictures = 0, eos = 0;
            for (size_t i = 0; i < p.sink.pics.size(); i++) {
                std::vector<UB> &b = p.sink.pics[i];
                if (p.sink.kinds[i] == AVI_PIC_EOS) {
                    eos++;
                    EXPECT_EQ(b, (std::vector<UB>{0, 0, 0, 1, 0x0a}));
                    continue;
                }
                pictures++;
                size_t from = 0;
                if (b.size() > 22 && b[4] == 0x7a) from = 22;   // the presentation-time NAL
                es.insert(es.end(), b.begin() + long(from), b.end());
            }
            EXPECT_EQ(pictures, p.w(ISODEMUX_MV_VFRAMES));
            EXPECT_EQ(eos, 1u);
            const std::string fed = dir + "/fed.264";
            FILE *o = fopen(fed.c_str(), "wb");
            fwrite(es.data(), 1, es.size(), o);
            fclose(o);
            const std::vector<std::string> md5 = frame_md5s(host);
            EXPECT_EQ(md5.size(), pictures);
            EXPECT_EQ(frame_md5s(fed, "-f h264"), md5);
            EXPECT_GT(p.sink.sound.size(), 50u);
            // The sound frames are the file's, byte for byte.
            const std::string raw = dir + "/a.raw";
            sh("ffmpeg -v error -y -i '" + host + "' -map 0:a -c copy -f data '" + raw + "'");
            std::vector<UB> all;
            for (const auto &fr : p.sink.sound) all.insert(all.end(), fr.begin(), fr.end());
            EXPECT_EQ(all, testsupport::read_host_file(raw));
            // The order of positions.
            std::vector<std::pair<long long, char>> by_pos;
            for (const packet &k : packets(host, "v")) by_pos.push_back({k.pos * 2 + 1, 'v'});
            for (const packet &k : packets(host, "a")) by_pos.push_back({k.pos * 2, 'a'});
            std::sort(by_pos.begin(), by_pos.end());
            std::string want;
            for (const auto &[pos, kind] : by_pos) want.push_back(kind);
            std::string got;
            for (char ch : p.sink.order)
                if (ch == 'v' || ch == 'a') got.push_back(ch);
            EXPECT_EQ(got, want);
            EXPECT_EQ(p.process(ISODEMUX_START, 7), 0);   // both ended: nothing happens
        }
    });
}


// Fast forward of an M = 1 file (GOP 30): below one IDR period only the key pictures pass the
// skip test, and one end-of-sequence closes the run; at one IDR period and above every G-th IDR
// picture is fed, each closed by an end-of-sequence; each decodes on its own.
TEST_F(IsoDemux, FastForwardFeedsThePicturesOfItsSpeed)
{
    hosttools::require({"ffmpeg", "mcopy"});
    const std::string ff = ffmake(dir, "ff.mp4", "-c:a aac", 150);   // key frames 1, 31, 61, 91, 121
    make_card("-F 16 -s 8", 64 * 1024);
    put(ff, "FF.MP4");
    with_card([&] {
        demux_services();
        ASSERT_EQ(add_record(ff_record()), 0);
        struct speed_case {
            UW speed;
            std::string order;
        } const cases[] = {{4, "vvvvve"}, {30, "veveveveve"}, {60, "veveve"}, {90, "veve"}};
        for (const speed_case &k : cases) {
            SCOPED_TRACE(k.speed);
            player p;
            ASSERT_EQ(p.parse("d:\\FF.MP4"), 0);
            int calls = 0, r = 0;
            while (fmt_mc_u64(p.m(), FMT_MV_VNEXT) != ~0ull && calls < 100 && (r = p.process(ISODEMUX_FW(k.speed), 3)) >= 0) calls++;
            ASSERT_GE(r, 0) << coretest::kernel_console();
            EXPECT_EQ(p.sink.order, k.order);
            for (size_t i = 0; i < p.sink.kinds.size(); i++) {
                if (p.sink.kinds[i] != AVI_PIC_EOS) {
                    EXPECT_EQ(p.sink.kinds[i], 1u) << i;
                }
            }
            EXPECT_TRUE(p.sink.sound.empty());
            // Each picture with its headers decodes alone.
            const std::string one = dir + "/one.264";
            FILE *o = fopen(one.c_str(), "wb");
            fwrite(p.sink.pics[0].data() + 22, 1, p.sink.pics[0].size() - 22, o);
            fclose(o);
            EXPECT_EQ(frame_md5s(one, "-f h264").size(), 1u);
        }
    });
}


// ffmpeg's PCM MOV has chunks of 2048 and 1024 samples. Each sound frame (a chunk) comes with the
// time of its first sample, counted over the chunks before it, in forward play, after a time
// search and on a resume: the sound keeps its place beside the pictures to the file's end. The
// chunk starts are judged by ffprobe's packet times and the bytes by ffmpeg's copy of the track.
TEST_F(IsoDemux, PcmChunksOfSeveralSizesKeepTheirTimes)
{
    hosttools::require({"ffmpeg", "ffprobe", "mcopy"});
    const std::string pcm = ffmake(dir, "pcmt.mov", "-c:a pcm_s16le", 120);   // mono, 16 bits, 48 kHz
    const std::string raw = pcm + ".raw";
    sh("ffmpeg -v error -y -i '" + pcm + "' -map 0:a -c copy -f s16le '" + raw + "'");
    const std::vector<UB> track = testsupport::read_host_file(raw);
    const std::vector<packet> v = packets(pcm, "v"), a = packets(pcm, "a");
    std::set<long long> packet_starts;
    for (const packet &k : a) packet_starts.insert(k.pts);
    make_card("-F 16 -s 8", 64 * 1024);
    put(pcm, "PCMT.MOV");
    with_card([&] {
        demux_services();
        ASSERT_EQ(add_record(ff_record()), 0);
        // Forward play: the whole track, each chunk at its first sample's time.
        std::vector<std::vector<UB>> chunks;
        std::vector<uint64_t> start, times;   // samples before each chunk, and its time
        uint64_t first = 0;
        {
            player p;
            ASSERT_EQ(p.parse("d:\\PCMT.MOV"), 0);
            ASSERT_EQ(p.w(FMT_MV_SCALE), 180000u);
            ASSERT_EQ(p.w(FMT_MV_FRAME_DUR), 6006u);
            first = fmt_mc_u64(p.m(), ISODEMUX_MV_FIRST_APTS);
            // The last chunk's first sample, which places the sound's end: ffprobe's last packet.
            EXPECT_EQ(p.w(ISODEMUX_MV_A_LAST), UW(a.back().pts));
            int calls = 0, r = 0;
            while (!p.ended() && calls < 2000 && (r = p.process(ISODEMUX_START, 7)) >= 0) calls++;
            ASSERT_GE(r, 0) << coretest::kernel_console();
            chunks = p.sink.sound, times = p.sink.sound_times;
        }
        ASSERT_EQ(times.size(), chunks.size());
        std::vector<UB> got;
        std::set<size_t> sizes;
        uint64_t s = 0;
        for (size_t i = 0; i < chunks.size(); i++) {
            start.push_back(s);
            EXPECT_EQ(packet_starts.count((long long)s), 1u) << i;
            // (The first frame of a file opened afresh comes at the track's first time.)
            if (i) {
                EXPECT_EQ(times[i], first + s * 15 / 4 + 3003) << i << " of " << chunks.size();
            }
            s += chunks[i].size() / 2;
            sizes.insert(chunks[i].size());
            got.insert(got.end(), chunks[i].begin(), chunks[i].end());
        }
        ASSERT_TRUE(got == track) << got.size() << " of " << track.size();
        ASSERT_GE(sizes.size(), 2u);   // chunks of several sizes, or the case shows nothing
        // The chunk that follows the one holding time t (ticks of the movie), as a seek and a
        // resume take it: the sound resumes one frame on.
        auto after = [&](uint64_t t) {
            const uint64_t smp = t > first ? (t - first) * 4 / 15 : 0;
            size_t j = 0;
            while (j + 1 < start.size() && start[j + 1] <= smp) j++;
            return std::min(j + 1, start.size() - 1);
        };
        auto p_of = [&](size_t k) { return uint64_t(v[k].pts - v[0].pts) * 6 + 6006; };
        // A time search: the sound frame and its time follow the picture found, and play goes
        // on from that chunk with the times of forward play.
        for (UW k : {30u, 75u, 119u}) {
            SCOPED_TRACE(k);
            player p;
            ASSERT_EQ(p.parse("d:\\PCMT.MOV"), 0);
            const uint64_t T = p_of(k);
            ASSERT_EQ(p.process(ISODEMUX_SEARCH_FW, UW(T), UW(T >> 32)), 0) << coretest::kernel_console();
            ASSERT_EQ(p.w(ISODEMUX_MV_VNO), k);
            const size_t j = after(T);
            EXPECT_EQ(p.w(ISODEMUX_MV_ANO), j);
            EXPECT_EQ(fmt_mc_u64(p.m(), FMT_MV_ANEXT), times[j]);
            for (int calls = 0; p.sink.sound.size() < 3 && !p.ended() && calls < 50; calls++)
                ASSERT_GE(p.process(ISODEMUX_START, 7), 0);
            ASSERT_FALSE(p.sink.sound.empty());
            for (size_t i = 0; i < p.sink.sound.size() && j + i < chunks.size(); i++) {
                EXPECT_TRUE(p.sink.sound[i] == chunks[j + i]) << i;
                EXPECT_EQ(p.sink.sound_times[i], times[j + i]) << i;
            }
        }
        // A resume at the time of picture 60: at least 50 chunks from the one after it, each with
        // its own time.
        player p;
        ASSERT_EQ(p.parse("d:\\PCMT.MOV"), 0);
        const uint64_t T = p_of(60);
        ASSERT_EQ(p.process(ISODEMUX_RESUME_AUDIO, UW(T), 0), 0) << coretest::kernel_console();
        const size_t j = after(T);
        ASSERT_GE(p.sink.sound.size(), 50u);
        for (size_t i = 0; i < p.sink.sound.size(); i++) {
            ASSERT_TRUE(p.sink.sound[i] == chunks[j + i]) << i;
            ASSERT_EQ(p.sink.sound_times[i], times[j + i]) << i;
        }
        // A sample-to-chunk table whose first run does not start at the first chunk ends the
        // play with the error flag and its message.
        std::vector<UB> b = card_bytes("d:\\PCMT.MOV");
        const size_t stsc = box_at(b, "stsc", box_at(b, "stsc") < box_at(b, "soun") ? 1 : 0);
        ASSERT_NE(stsc, std::string::npos);
        set_be32(b, stsc + 16, 3);
        card_file("d:\\BADRUN.MOV", b);
        player q;
        ASSERT_EQ(q.parse("d:\\BADRUN.MOV"), 0);
        int calls = 0;
        while (!q.ended() && calls < 2000 && q.process(ISODEMUX_START, 7) >= 0) calls++;
        EXPECT_EQ(q.m()->error, 1);
        EXPECT_TRUE(logged("PCM sample-to-chunk table"));
    });
}

// QuickTime IMA ADPCM ("ima4", stereo): fed by chunk, each chunk whole blocks of 34 bytes a
// channel; the chunks put together are ffmpeg's copy of the track, each at its first sample's
// time; a time search lands on the chunk after the one holding the picture's time; the sound's
// end is where its last chunk starts. A chunk of part of a block is refused.
TEST_F(IsoDemux, QuickTimeImaAdpcmIsFedByWholeChunks)
{
    hosttools::require({"ffmpeg", "ffprobe", "mcopy"});
    const std::string mov = ffmake(dir, "ima.mov", "-ac 2 -c:a adpcm_ima_qt -f mov", 120);
    const std::string raw = mov + ".raw";
    sh("ffmpeg -v error -y -i '" + mov + "' -map 0:a -c copy -f data '" + raw + "'");
    const std::vector<UB> track = testsupport::read_host_file(raw);
    const std::vector<packet> v = packets(mov, "v"), a = packets(mov, "a");
    ASSERT_FALSE(a.empty());
    make_card("-F 16 -s 8", 64 * 1024);
    put(mov, "IMA.MOV");
    with_card([&] {
        demux_services();
        ASSERT_EQ(add_record(ff_record()), 0);
        std::vector<std::vector<UB>> chunks;
        std::vector<uint64_t> start, times;
        uint64_t first = 0;
        {
            player p;
            ASSERT_EQ(p.parse("d:\\IMA.MOV"), 0) << coretest::kernel_console();
            EXPECT_EQ(p.w(FMT_MV_AUDIO_TAG), 0x11u);
            EXPECT_EQ(*fmt_mc_at(p.m(), ISODEMUX_MV_A_QT), 1u);
            EXPECT_EQ(p.w(FMT_MV_AUDIO_CH), 2u);
            EXPECT_EQ(p.w(FMT_MV_AUDIO_RATE), 48000u);
            // ffprobe's packets are the blocks: the last one starts 64 samples before the end.
            EXPECT_EQ(p.w(ISODEMUX_MV_A_LAST) % 64, 0u);
            EXPECT_LE(p.w(ISODEMUX_MV_A_LAST), UW(a.back().pts));
            first = fmt_mc_u64(p.m(), ISODEMUX_MV_FIRST_APTS);
            int calls = 0, r = 0;
            while (!p.ended() && calls < 2000 && (r = p.process(ISODEMUX_START, 7)) >= 0) calls++;
            ASSERT_GE(r, 0) << coretest::kernel_console();
            chunks = p.sink.sound, times = p.sink.sound_times;
        }
        ASSERT_EQ(times.size(), chunks.size());
        ASSERT_GT(chunks.size(), 2u);
        std::vector<UB> got;
        uint64_t s = 0;
        for (size_t i = 0; i < chunks.size(); i++) {
            ASSERT_EQ(chunks[i].size() % 68, 0u) << i;
            start.push_back(s);
            if (i) {
                EXPECT_EQ(times[i], first + s * 15 / 4 + 3003) << i;
            }
            s += chunks[i].size() / 68 * 64;
            got.insert(got.end(), chunks[i].begin(), chunks[i].end());
        }
        EXPECT_TRUE(got == track) << got.size() << " of " << track.size();
        EXPECT_EQ(s, uint64_t(a.back().pts) + 64);
        // The last chunk's first sample.
        {
            player p;
            ASSERT_EQ(p.parse("d:\\IMA.MOV"), 0);
            EXPECT_EQ(p.w(ISODEMUX_MV_A_LAST), UW(start.back()));
        }
        // A time search at picture 75.
        {
            player p;
            ASSERT_EQ(p.parse("d:\\IMA.MOV"), 0);
            const uint64_t T = uint64_t(v[75].pts - v[0].pts) * 6 + 6006;
            ASSERT_EQ(p.process(ISODEMUX_SEARCH_FW, UW(T), UW(T >> 32)), 0) << coretest::kernel_console();
            const uint64_t smp = T > first ? (T - first) * 4 / 15 : 0;
            size_t j = 0;
            while (j + 1 < start.size() && start[j + 1] <= smp) j++;
            j = std::min(j + 1, start.size() - 1);
            EXPECT_EQ(p.w(ISODEMUX_MV_ANO), j);
            EXPECT_EQ(fmt_mc_u64(p.m(), FMT_MV_ANEXT), times[j]);
            for (int calls = 0; p.sink.sound.size() < 3 && !p.ended() && calls < 50; calls++)
                ASSERT_GE(p.process(ISODEMUX_START, 7), 0);
            ASSERT_FALSE(p.sink.sound.empty());
            for (size_t i = 0; i < p.sink.sound.size() && j + i < chunks.size(); i++) {
                EXPECT_TRUE(p.sink.sound[i] == chunks[j + i]) << i;
                EXPECT_EQ(p.sink.sound_times[i], times[j + i]) << i;
            }
        }
        // A table sample of one sound sample, in chunks of 100 (not whole blocks).
        std::vector<UB> b = card_bytes("d:\\IMA.MOV");
        const size_t soun = box_at(b, "soun");
        const size_t stts = box_at(b, "stts", box_at(b, "stts") < soun ? 1 : 0);
        const size_t stsc = box_at(b, "stsc", box_at(b, "stsc") < soun ? 1 : 0);
        ASSERT_NE(stts, std::string::npos);
        ASSERT_NE(stsc, std::string::npos);
        set_be32(b, stts + 20, 1);
        set_be32(b, stsc + 20, 100);
        card_file("d:\\BADIMA.MOV", b);
        player q;
        q.parse("d:\\BADIMA.MOV");
        EXPECT_EQ(q.m()->valid, 0u);
        EXPECT_TRUE(logged("ISODEMUX: QuickTime IMA ADPCM chunk of 100 samples, invalid"));
    });
}

// Time search picks the frame whose presentation time lies within one frame of the target (the
// times of the windows: decode slot + 1, in 180 kHz ticks), the sound frame follows it; a
// resume feeds at least 50 sound frames from the one at its time.
TEST_F(IsoDemux, TimeSearchAndAudioResume)
{
    hosttools::require({"ffmpeg", "ffprobe", "mcopy"});
    const std::string ff = ffmake(dir, "ff.mp4", "-c:a aac", 150);
    const std::vector<packet> v = packets(ff, "v"), a = packets(ff, "a");
    const std::vector<UB> bytes = testsupport::read_host_file(ff);
    make_card("-F 16 -s 8", 64 * 1024);
    put(ff, "FF.MP4");
    with_card([&] {
        demux_services();
        ASSERT_EQ(add_record(ff_record()), 0);
        auto p_of = [&](size_t k) { return uint64_t(v[k].pts - v[0].pts) * 6 + 6006; };
        struct target {
            uint64_t T;
            UW vno;
            UW cmd;
        } const targets[] = {
            {0, 0, ISODEMUX_SEARCH_FW},          {p_of(0) + 3000, 0, ISODEMUX_SEARCH_FW},
            {p_of(29) + 3000, 29, ISODEMUX_SEARCH_FW}, {p_of(30), 30, ISODEMUX_SEARCH_BW},
            {p_of(31) + 6005, 31, ISODEMUX_SEARCH_FW}, {p_of(100) + 1, 100, ISODEMUX_SEARCH_BW},
            {p_of(149) + 60060, 149, ISODEMUX_SEARCH_FW}, {1ull << 62, 149, ISODEMUX_SEARCH_FW},
        };
        for (const target &t : targets) {
            SCOPED_TRACE(t.T);
            player p;
            ASSERT_EQ(p.parse("d:\\FF.MP4"), 0);
            ASSERT_EQ(p.process(t.cmd, UW(t.T), UW(t.T >> 32)), 0) << coretest::kernel_console();
            EXPECT_EQ(p.w(ISODEMUX_MV_VNO), t.vno);
            const UW ano = UW(double(p_of(t.vno)) / 3840.0 + 1.0);
            EXPECT_EQ(p.w(ISODEMUX_MV_ANO), std::min<UW>(ano, UW(a.size() - 1)));
            EXPECT_EQ(fmt_mc_u64(p.m(), FMT_MV_VNEXT), 0u);
        }
        // The resume: from the sound frame at the time of frame 60, at least 50 frames.
        player p;
        ASSERT_EQ(p.parse("d:\\FF.MP4"), 0);
        const uint64_t T = p_of(60);
        ASSERT_EQ(p.process(ISODEMUX_RESUME_AUDIO, UW(T), 0), 0) << coretest::kernel_console();
        const UW first = UW(double(T) / 3840.0 + 1.0);
        ASSERT_GE(p.sink.sound.size(), 50u);
        for (size_t i = 0; i < p.sink.sound.size(); i++) {
            const packet &k = a[first + i];
            ASSERT_EQ(p.sink.sound[i], std::vector<UB>(bytes.begin() + k.pos, bytes.begin() + k.pos + k.size)) << i;
        }
        EXPECT_TRUE(logged("ISODEMUX resume_a(): Add ano from 0 to"));
        // Near the end: feeding stops at the last sound frame.
        p.sink.sound.clear();
        const uint64_t late = uint64_t(a.size() - 10) * 3840;
        ASSERT_EQ(p.process(ISODEMUX_RESUME_AUDIO, UW(late), 0), 0);
        EXPECT_EQ(p.sink.sound.size(), 9u);   // from frame count - 9 (the time of count - 10, plus one) to the last
        EXPECT_EQ(fmt_mc_u64(p.m(), FMT_MV_ANEXT), ~0ull);
        // A time far beyond the file (2^62 ticks: 1.2e15 sound frames, beyond any integer frame
        // number): the last sound frame, computed in range.
        p.sink.sound.clear();
        ASSERT_EQ(p.process(ISODEMUX_RESUME_AUDIO, 0, 1u << 30), 0);
        EXPECT_EQ(p.sink.sound.size(), 1u);
        EXPECT_EQ(p.w(ISODEMUX_MV_ANO), UW(a.size()));
        // The end of stream: an end-of-sequence NAL and the sound's end mark.
        {
            player q;
            ASSERT_EQ(q.parse("d:\\FF.MP4"), 0);
            ASSERT_EQ(q.process(2), 0);
            EXPECT_EQ(q.process(ISODEMUX_EOS), 0);
            EXPECT_EQ(q.sink.order, "eE");
            EXPECT_TRUE(q.ended());
        }
        // A sound descriptor ring that never frees an entry: the wait is bounded (virtual time).
        player q;
        ASSERT_EQ(q.parse("d:\\FF.MP4"), 0);
        ASSERT_EQ(q.process(2), 0);
        q.sink.sound_slots = 0;
        SYSTIM t0, t1;
        get_tim(&t0);
        EXPECT_EQ(q.process(ISODEMUX_EOS), -1);
        get_tim(&t1);
        EXPECT_TRUE(logged("ISODEMUX feed_audio_eos(): cannot feed audio"));
        EXPECT_TRUE(logged("ISODEMUX fmt_isodemux_process(): cannot feed audio eos"));
        EXPECT_GE(t1.ltime - t0.ltime, 200u);   // ms
        EXPECT_TRUE(q.ended());
    });
}


// An extra text track plays with the video and sound, in file order, without its length words;
// in backward play its samples go with the IDR pictures.
TEST_F(IsoDemux, PlayFeedsTheTextTrack)
{
    feeder f;
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        demux_services();
        own(f, "d:\\TEXT.MP4", 90, 0, movie_desc{320, 240, 30000, 1001, 1}, 3.1);
        f.text.clear();
        for (int i = 0; i < 3; i++) f.text.push_back("$GPRMC,00000" + std::to_string(i) + ",A,4807.038,N,01131.000,E*6A");
        *fmt_mc_at(m(), FMT_MV_MISC_COUNT) = 1;
        fmt_mc_set_u32(m(), FMT_MV_MISC0, fcc("gps0"));
        fmt_mc_set_u32(m(), FMT_MV_MISC0 + 4, 30000);   // one sample a second
        ASSERT_EQ(record(), 0);
        player p;
        ASSERT_EQ(p.parse("d:\\TEXT.MP4"), 0);
        EXPECT_EQ(*fmt_mc_at(p.m(), FMT_MV_MISC_COUNT), 1);
        EXPECT_EQ(p.w(FMT_MV_MISC0), fcc("text"));
        int calls = 0;
        while (!p.ended() && calls++ < 500) ASSERT_GE(p.process(ISODEMUX_START, 7), 0) << coretest::kernel_console();
        EXPECT_EQ(p.sink.texts, f.text);
        const std::string host = extract("TEXT.MP4");
        std::vector<std::pair<long long, char>> by_pos;
        for (const packet &k : packets(host, "v")) by_pos.push_back({k.pos, 'v'});
        for (const packet &k : packets(host, "a")) by_pos.push_back({k.pos, 'a'});
        for (const packet &k : packets(host, "s")) by_pos.push_back({k.pos, 'm'});
        std::sort(by_pos.begin(), by_pos.end());
        std::string want, got;
        for (const auto &[pos, kind] : by_pos) want.push_back(kind);
        for (char ch : p.sink.order)
            if (ch != 'e') got.push_back(ch);
        EXPECT_EQ(got, want);
        // Backward play from a search to frame 85 (IDR pictures 0, 15, ..., 75): with each IDR
        // picture, the samples from the track's current one down to the picture's time.
        const uint64_t t85 = p.sink.times[85];
        player q;
        ASSERT_EQ(q.parse("d:\\TEXT.MP4"), 0);
        ASSERT_EQ(q.process(ISODEMUX_SEARCH_BW, UW(t85), UW(t85 >> 32)), 0);
        EXPECT_EQ(q.w(ISODEMUX_MV_VNO), 85u);
        ASSERT_GE(play_back(q, 85, 1), 0) << coretest::kernel_console();
        EXPECT_EQ(q.sink.texts, (std::vector<std::string>{f.text[2], f.text[1]}));
    });
}

}  // namespace
}  // namespace isotest
