// The MSMP4 writers: a finished recording's tables (video in chunks of one GOP, the sound of
// each GOP after it) are written as an MSNV-branded file head by the writers, and the file is
// judged by ffprobe, ffmpeg and mediainfo; the sample-to-chunk and key-frame tables are checked
// against hand-computed ones.
#include <memory>
#include <sstream>

#include "core/byteorder.h"

#include "../isomux_int.h"
#include "iso_fixture.h"

namespace isotest {
namespace {

// A stream into memory.
struct mem_file {
    std::vector<UB> b;
    int64_t pos = 0;
};
mem_file &mf(stream_handle *h) { return *reinterpret_cast<mem_file *>(h); }
int mf_write(stream_handle *h, UW n, const void *p)
{
    mem_file &f = mf(h);
    if (size_t(f.pos) + n > f.b.size()) f.b.resize(size_t(f.pos) + n);
    memcpy(f.b.data() + f.pos, p, n);
    f.pos += n;
    return int(n);
}
int mf_seek(stream_handle *h, int64_t off, int origin)
{
    mem_file &f = mf(h);
    f.pos = origin == 0 ? off : origin == 1 ? f.pos + off : int64_t(f.b.size()) + off;
    return 0;
}
int64_t mf_tell(stream_handle *h) { return mf(h).pos; }
int64_t mf_len(stream_handle *h) { return int64_t(mf(h).b.size()); }
const stream_io_ops mem_ops = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, mf_write, mf_seek, nullptr, mf_tell, mf_len};
stream_handle *handle(mem_file &f) { return reinterpret_cast<stream_handle *>(&f); }

// The entries of the first box of a type: its words after version/flags and count.
std::vector<UW> table_of(const std::vector<UB> &b, const char *type, UW *count = nullptr)
{
    const std::string s(b.begin(), b.end());
    const size_t at = s.find(type);
    if (at == std::string::npos) return {};
    const UW size = rd_be32(&b[at - 4]);
    if (count) *count = rd_be32(&b[at + 8]);
    std::vector<UW> w;
    for (size_t i = at + 12; i + 4 <= at - 4 + size; i += 4) w.push_back(rd_be32(&b[i]));
    return w;
}

void put_be(std::vector<UB> &v, UW x) { UB b[4]; wr_be32(b, x); v.insert(v.end(), b, b + 4); }

// A recording as the file editor would hand it over: the instance with its tables in memory,
// the media data as it lies after the head.
struct recording {
    std::unique_ptr<iso::instance> in = std::make_unique<iso::instance>();
    std::vector<std::vector<UB>> tab = std::vector<std::vector<UB>>(iso::TABLES);
    std::vector<UB> media, astsc;
    std::vector<uint64_t> vpos;           // each frame's media offset
    std::vector<UW> vsize;
    std::vector<UB> sound;                // the sound frames kept, in order
    void add(int t, UW v, bool be = true)
    {
        UB e[4];
        be ? wr_be32(e, v) : wr_le32(e, v);
        iso::add_entry(*in, t, e);
    }
};

// Video in GOPs of N frames, each GOP one chunk, then the sound frames that start within it as
// one chunk. Samples are the access units with 4-byte lengths, SPS and PPS kept in the instance.
void build(recording &r, fmt_media_ctx *m, const std::vector<access_unit> &v, const std::vector<std::vector<UB>> &a,
           UW N, UW rate, UW delta)
{
    iso::instance &in = *r.in;
    in.m = m, in.E = 8192, in.ctime = in.mtime = 3881000000u;
    for (int t = 0; t < iso::TABLES; t++) r.tab[t].assign(in.E * iso::entry_size(t), 0), in.tab[t] = r.tab[t].data();
    size_t next_a = 0;
    UW achunks = 0, last_run = 0;
    for (size_t g = 0; g * N < v.size(); g++) {
        r.add(iso::T_VOFF, UW(r.media.size()), false);
        for (size_t i = g * N; i < v.size() && i < (g + 1) * N; i++) {
            const std::vector<UB> &au = v[i].bytes;
            const size_t start = r.media.size();
            for (size_t k = 0; k + 4 < au.size();) {
                size_t j = k + 4;
                while (j + 4 <= au.size() && !(au[j] == 0 && au[j + 1] == 0 && au[j + 2] == 0 && au[j + 3] == 1)) j++;
                if (j + 4 > au.size()) j = au.size();
                const int type = au[k + 4] & 0x1f;
                const UW len = UW(j - k - 4);
                if (type == 7 && !in.sps_len) memcpy(in.sps, &au[k + 4], len), in.sps_len = UH(len);
                else if (type == 8 && !in.pps_len) memcpy(in.pps, &au[k + 4], len), in.pps_len = UH(len);
                else if (type != 7 && type != 8) put_be(r.media, len), r.media.insert(r.media.end(), au.begin() + long(k) + 4, au.begin() + long(j));
                k = j;
            }
            r.vpos.push_back(start), r.vsize.push_back(UW(r.media.size() - start));
            r.add(iso::T_VSZ, r.vsize.back());
            UB c[8];
            wr_be32(c, 1), wr_be32(c + 4, UW((int64_t(v[i].display) - int64_t(i) + 1) * delta));
            iso::add_entry(in, iso::T_CTTS, c);
            if (v[i].idr) r.add(iso::T_KEY, UW(i + 1));
        }
        // The sound frames that start before this GOP's end (30000/1001 frames a second).
        const double end = double(std::min(v.size(), (g + 1) * N)) * 1001 / 30000;
        UW n = 0;
        for (; next_a < a.size() && double(next_a) * 1024 / rate < end; next_a++, n++) {
            if (n == 0) r.add(iso::T_AOFF, UW(r.media.size()), false);
            r.add(iso::T_ASZ, UW(a[next_a].size()));
            r.media.insert(r.media.end(), a[next_a].begin(), a[next_a].end());
            r.sound.insert(r.sound.end(), a[next_a].begin(), a[next_a].end());
        }
        if (n == 0) continue;
        achunks++;
        if (n != last_run) put_be(r.astsc, achunks), put_be(r.astsc, n), put_be(r.astsc, 1), last_run = n;
    }
    in.astsc = r.astsc.data(), in.astsc_n = UW(r.astsc.size() / 12);
}

class Msmp4 : public IsoMux {
protected:
    // The head written through the writers, then the mdat box: the file's bytes.
    std::vector<UB> write_file(recording &r, uint32_t minor, UW *header = nullptr, UW *moov = nullptr)
    {
        mem_file f;
        EXPECT_EQ(fmt_msmp4mux_put_header(m(), &mem_ops, handle(f), minor), 0);
        const UW head = UW(f.b.size()), size = fmt_msmp4mux_moov_size(r.in.get(), m());
        r.in->head_size = head + size + 8;
        EXPECT_EQ(fmt_msmp4mux_put_moov(r.in.get(), m(), &mem_ops, handle(f), size), 0);
        EXPECT_EQ(f.b.size(), size_t(head) + size);   // the size rule is what the writer writes
        put_be(f.b, UW(8 + r.media.size()));
        f.b.insert(f.b.end(), {'m', 'd', 'a', 't'});
        f.b.insert(f.b.end(), r.media.begin(), r.media.end());
        if (header) *header = head;
        if (moov) *moov = size;
        return f.b;
    }
    std::string save(const std::vector<UB> &b, const std::string &name)
    {
        const std::string p = dir + "/" + name;
        FILE *o = fopen(p.c_str(), "wb");
        EXPECT_NE(o, nullptr);
        fwrite(b.data(), 1, b.size(), o);
        fclose(o);
        return p;
    }
};

// Video in GOP chunks with 44.1 kHz mono AAC: the tools read the MSNV brands, the frames at
// the positions the GOP chunks give, the key frames at the IDR frames, the decoded frames of the
// source, the sound bytes fed and the sound's own rate and channels.
TEST_F(Msmp4, GopChunkedFilePlaysWithTheSoundItWasGiven)
{
    feeder fd;
    const std::string es = encode_h264(dir, "v.h264", 100, 2, "320x240", "-profile:v main");
    fd.video = split_units(es);
    ASSERT_EQ(fd.video.size(), 100u);
    const auto aac = encode_aac(dir, 3.5, 44100, 1);
    make_card("-F 16 -s 8", 16 * 1024);
    recording r;
    std::vector<UB> file;
    UW head = 0, moov = 0;
    with_card([&] {
        services();
        describe(fd, "d:\\MSNV0001.MP4");
        fmt_mc_set_u32(m(), FMT_MV_AUDIO_RATE, 44100), fmt_mc_set_u32(m(), FMT_MV_AUDIO_CH, 1);
        fmt_mc_set_u16(m(), FMT_MV_PAR_X, 1), fmt_mc_set_u16(m(), FMT_MV_PAR_Y, 1);
        build(r, m(), fd.video, aac, 15, 44100, 1001);
        file = write_file(r, 0x20000, &head, &moov);
        // A reserved space that leaves room for a "free" box is filled with one; one that
        // leaves 1 to 7 bytes, or is too small, is refused.
        mem_file g;
        EXPECT_EQ(fmt_msmp4mux_put_moov(r.in.get(), m(), &mem_ops, handle(g), moov + 16), 0);
        EXPECT_EQ(std::string(g.b.end() - 16 + 4, g.b.end() - 8), "free");
        EXPECT_EQ(fmt_msmp4mux_put_moov(r.in.get(), m(), &mem_ops, handle(g), moov + 4), -1);
        EXPECT_EQ(fmt_msmp4mux_put_moov(r.in.get(), m(), &mem_ops, handle(g), moov - 1), -1);
    });
    EXPECT_EQ(head, 176u);
    const std::string mp4 = save(file, "msnv.mp4");
    EXPECT_EQ(sh("ffprobe -v warning '" + mp4 + "' 2>&1"), "");
    EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + mp4 + "' -f null - 2>&1"), "");
    EXPECT_EQ(sh("ffprobe -v error -show_entries format_tags=major_brand,minor_version,compatible_brands -of csv=p=0 '" +
                 mp4 + "'"),
              "MSNV,131072,MSNVmp42isom\n");
    // Each frame where its GOP chunk puts it, with its size and key flag.
    std::ostringstream want;
    for (size_t i = 0; i < fd.video.size(); i++)
        want << r.vsize[i] << "," << head + moov + 8 + r.vpos[i] << "," << (fd.video[i].idr ? "K_" : "__") << "\n";
    EXPECT_EQ(sh("ffprobe -v error -select_streams v -show_entries packet=size,pos,flags -of csv=p=0 '" + mp4 + "'"),
              want.str());
    EXPECT_EQ(frame_md5s(mp4), frame_md5s(es));
    // The sound: the frames fed, at their own rate and channel count.
    EXPECT_EQ(sh("ffprobe -v error -select_streams a -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 '" +
                 mp4 + "'"),
              "aac,44100,1\n");
    sh("ffmpeg -v error -y -i '" + mp4 + "' -map 0:a -c copy -f data '" + dir + "/a.raw'");
    EXPECT_EQ(read_host_file(dir + "/a.raw"), r.sound);
    const std::string bytes(file.begin(), file.end());
    const size_t esds = bytes.find("esds");
    ASSERT_NE(esds, std::string::npos);
    EXPECT_EQ(UW(file[esds + 30]) << 8 | file[esds + 31], 0x1208u);   // AAC LC, 44.1 kHz, mono
    // One chunk per GOP: 6 of 15 frames and one of 10; key frames every 15 frames.
    EXPECT_EQ(table_of(file, "stsc"), (std::vector<UW>{1, 15, 1, 7, 10, 1}));
    EXPECT_EQ(table_of(file, "stss"), (std::vector<UW>{1, 16, 31, 46, 61, 76, 91}));
    EXPECT_EQ(sh("mediainfo --Inform='General;%CodecID%|%CodecID_Compatible%' '" + mp4 + "'"), "MSNV|MSNV/mp42/isom\n");
    EXPECT_EQ(sh("mediainfo --Inform='Audio;%Format%|%SamplingRate%|%Channels%' '" + mp4 + "'"), "AAC|44100|1\n");
}

// Without sound, with a 6006 tick: a 132-byte head without APRF, one track, the movie header in
// 90 kHz with the duration tripled while the media keeps the file time scale.
TEST_F(Msmp4, SilentSixThousandTickFile)
{
    feeder fd;
    const std::string es = encode_h264(dir, "v.h264", 45, 2, "320x240", "-profile:v main");
    fd.video = split_units(es);
    make_card("-F 16 -s 8", 16 * 1024);
    recording r;
    std::vector<UB> file;
    UW head = 0, moov = 0;
    with_card([&] {
        services();
        movie_desc d;
        d.scale = 180000, d.tick = 6006, d.audio = false;
        describe(fd, "d:\\MSNV0002.MP4", d);
        fmt_mc_set_u32(m(), FMT_MV_FILE_SCALE, 30000);
        build(r, m(), fd.video, {}, 15, 48000, 1001);
        file = write_file(r, 0, &head, &moov);
    });
    EXPECT_EQ(head, 132u);
    const std::string prof(file.begin() + 28, file.begin() + 132);
    EXPECT_EQ(prof.find("APRF"), std::string::npos);
    EXPECT_EQ(rd_be32(&file[28 + 28]), 2u);   // FPRF and VPRF
    // moov 8 + mvhd 108 + the video track's 541 and its variable parts.
    EXPECT_EQ(moov, 657u + r.in->sps_len + r.in->pps_len + 24 + 16 + 12 * 1 + 4 * (45 + 3 + 3) + 8 * 45);
    const std::string mp4 = save(file, "silent.mp4");
    EXPECT_EQ(sh("ffprobe -v warning '" + mp4 + "' 2>&1"), "");
    EXPECT_EQ(frame_md5s(mp4), frame_md5s(es));
    EXPECT_EQ(sh("ffprobe -v error -show_entries stream=codec_type,time_base,duration_ts -of csv=p=0 '" + mp4 + "'"),
              "video,1/30000,45045\n");
    EXPECT_EQ(sh("exiftool -s -s -s -TimeScale -TrackDuration -MediaTimeScale -n '" + mp4 + "'"),
              "90000\n1.5015\n30000\n");
}

// A write that fails inside the movie box fails the writer, names the track and sets the
// movie's write-error byte; the header writer likewise.
TEST_F(Msmp4, WriteErrorsFailTheWriterAndMarkTheMovie)
{
    static size_t room;
    struct failing {
        static int write(stream_handle *h, UW n, const void *p)
        {
            if (mf(h).b.size() + n > room) return -1;
            return mf_write(h, n, p);
        }
    };
    const stream_io_ops bad = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, failing::write, mf_seek, nullptr, mf_tell, mf_len};
    make_card("-F 16 -s 8", 16 * 1024);
    with_card([&] {
        services();
        feeder fd;
        describe(fd, "d:\\W.MP4");
        recording r;
        build(r, m(), {}, {}, 15, 48000, 1001);
        r.in->cnt[iso::T_VSZ] = r.in->cnt[iso::T_CTTS] = 30, r.in->cnt[iso::T_VOFF] = 2, r.in->cnt[iso::T_KEY] = 2;
        const UW size = fmt_msmp4mux_moov_size(r.in.get(), m());
        mem_file g;
        room = 400;   // inside the video track
        EXPECT_EQ(fmt_msmp4mux_put_moov(r.in.get(), m(), &bad, handle(g), size), -1);
        EXPECT_TRUE(logged("fmt_msmp4mux_put_video_trak(): Detect write error."));
        EXPECT_TRUE(logged("fmt_msmp4mux_put_moov(): Detect write error."));
        EXPECT_EQ(m()->error, 1);
        m()->error = 0;
        mem_file hd;
        room = 100;   // inside PROF
        EXPECT_EQ(fmt_msmp4mux_put_header(m(), &bad, handle(hd), 0), -1);
        EXPECT_TRUE(logged("fmt_msmp4mux_put_header(): Detect write error."));
        EXPECT_EQ(m()->error, 1);
    });
}

// The sample-to-chunk and key-frame tables by GOP, from the counts alone: with and without the
// first GOP shortened by M - 1 frames, with a short last GOP and with a single IDR frame.
TEST_F(Msmp4, GopTablesByHand)
{
    make_card("-F 16 -s 8", 16 * 1024);
    with_card([&] {
        services();
        feeder fd;
        struct { UW frames, N, M, I, offset, chunks, keys; std::vector<UW> stsc, stss; } cases[] = {
            {25, 10, 1, 1, 0, 3, 3, {1, 10, 1, 3, 5, 1}, {1, 11, 21}},
            {100, 15, 3, 1, 1, 7, 7, {1, 13, 1, 2, 15, 1, 7, 12, 1}, {1, 14, 29, 44, 59, 74, 89}},
            {30, 15, 3, 2, 0, 2, 1, {1, 15, 1}, {1}},
            {8, 15, 3, 1, 0, 1, 1, {1, 8, 1}, {1}},
            {20, 15, 3, 0, 0, 2, 5, {1, 15, 1, 2, 5, 1}, {1}},   // only the first frame is an IDR
        };
        for (auto &k : cases) {
            describe(fd, "d:\\T.MP4");
            fmt_mc_set_u16(m(), FMT_MV_GOP_N, UH(k.N)), fmt_mc_set_u16(m(), FMT_MV_GOP_M, UH(k.M));
            fmt_mc_set_u32(m(), FMT_MV_IDR, k.I), fmt_mc_set_u32(m(), FMT_MV_GOP_OFFSET, k.offset);
            recording r;
            build(r, m(), {}, {}, 15, 48000, 1001);
            r.in->cnt[iso::T_VSZ] = r.in->cnt[iso::T_CTTS] = k.frames;
            r.in->cnt[iso::T_VOFF] = k.chunks, r.in->cnt[iso::T_KEY] = k.keys;
            mem_file g;
            const UW size = fmt_msmp4mux_moov_size(r.in.get(), m());
            ASSERT_EQ(fmt_msmp4mux_put_moov(r.in.get(), m(), &mem_ops, handle(g), size), 0) << k.frames;
            EXPECT_EQ(g.b.size(), size);
            EXPECT_EQ(table_of(g.b, "stsc"), k.stsc) << k.frames;
            EXPECT_EQ(table_of(g.b, "stss"), k.stss) << k.frames;
            // Chunk offsets that do not match the GOP chunks are refused.
            r.in->cnt[iso::T_VOFF] = k.chunks + 1;
            EXPECT_EQ(fmt_msmp4mux_put_moov(r.in.get(), m(), &mem_ops, handle(g), size), -1);
        }
    });
}

}  // namespace
}  // namespace isotest
