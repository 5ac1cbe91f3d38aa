// What the ISO demuxer tests share: ffprobe's view of a file, the decoder's ring and a player
// over a file as the player binds them, the GOP record of the ffmpeg-made files, card helpers, the
// fixture, and the runs of backward play with what ffmpeg decodes of them.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/byteorder.h"
#include "iso_fixture.h"
#include "mw/isodemux.h"
#include "storage/mwfio.h"

namespace isotest {


inline std::string probe(const std::string &f, const std::string &what, const std::string &sel = "")
{
    return sh("ffprobe -v error " + sel + " -show_entries " + what + " -of csv=p=0 '" + f + "' 2>&1");
}
// What ffprobe reads of a file's streams and format: "video.width", "audio.nb_frames",
// "format.tags.creation_time", ...
struct probed {
    std::map<std::string, std::string> v;
    explicit probed(const std::string &f)
    {
        const std::string out = sh("ffprobe -v error -show_streams -show_format -of flat=s=. '" + f + "' 2>&1");
        std::map<std::string, std::string> raw;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            const size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string val = line.substr(eq + 1);
            if (val.size() >= 2 && val.front() == '"') val = val.substr(1, val.size() - 2);
            raw[line.substr(0, eq)] = val;
        }
        for (const auto &[k, val] : raw) {
            if (k.rfind("format.", 0) == 0) v[k] = val;
            if (k.rfind("streams.stream.", 0) != 0) continue;
            const size_t dot = k.find('.', 15);
            const std::string idx = k.substr(15, dot - 15), type = raw["streams.stream." + idx + ".codec_type"];
            v[type + k.substr(dot)] = val;
        }
    }
    std::string s(const std::string &k) const { return v.count(k) ? v.at(k) : ""; }
    long long n(const std::string &k) const { return v.count(k) ? std::stoll(v.at(k)) : -1; }
};

// The decoder's ring as the player binds it.
struct ring {
    std::vector<UB> bytes;
    fmt_demux_sink s{};
    std::vector<std::vector<UB>> pics;   // as fed, the ring's wrap undone
    std::vector<UW> kinds, frames;
    std::vector<uint64_t> times;
    std::vector<std::vector<UB>> sound;
    std::vector<uint64_t> sound_times;   // the time each sound frame came with
    std::string order;                   // 'v' picture, 'a' sound frame, 'e' end of sequence
    UW sound_slots = 0xffffffffu;
    explicit ring(size_t n = 1 << 16) : bytes(n)
    {
        s = {bytes.data(), bytes.data() + bytes.size(), bytes.data(), room, picture, audio, misc, this};
    }
    static uint32_t room(void *u) { return UW(static_cast<ring *>(u)->bytes.size() - 32); }
    static void picture(void *u, uint8_t *at, uint32_t size, uint32_t frame, uint32_t kind, uint64_t pts)
    {
        ring &r = *static_cast<ring *>(u);
        std::vector<UB> b;
        for (uint32_t i = 0; i < size; i++) {
            if (at == r.s.ring_end) at = r.s.ring_start;
            b.push_back(*at++);
        }
        r.pics.push_back(std::move(b));
        r.kinds.push_back(kind);
        r.frames.push_back(frame);
        r.times.push_back(pts);
        r.order.push_back(kind == AVI_PIC_EOS ? 'e' : 'v');
    }
    std::vector<std::string> texts;
    static int misc(void *u, uint32_t, uint32_t, const uint8_t *data, uint32_t size, uint64_t)
    {
        ring &r = *static_cast<ring *>(u);
        r.texts.emplace_back(reinterpret_cast<const char *>(data), size);
        r.order.push_back('m');
        return 0;
    }
    static int audio(void *u, uint32_t frame, const uint8_t *data, uint32_t size, uint64_t t)
    {
        ring &r = *static_cast<ring *>(u);
        if (r.sound_slots == 0) return 1;
        r.sound_slots--;
        if (frame == 0xffffffffu) return r.order.push_back('E'), 0;
        r.sound.emplace_back(data, data + size);
        r.sound_times.push_back(t);
        r.order.push_back('a');
        return 0;
    }
};

// A player's demux context over a file: the data and index streams and the ring.
struct player {
    std::vector<UB> movie = std::vector<UB>(FMT_MOVIE_SIZE);
    stream_handle *h[2] = {};
    fmt_ctx c{};
    ring sink;
    const stream_io_ops *io = &str_fio_ops;
    fmt_media_ctx *m() { return reinterpret_cast<fmt_media_ctx *>(movie.data()); }
    int open(const char *name, bool fresh = true)
    {
        if (fresh) {
            std::fill(movie.begin(), movie.end(), 0);
            m()->type = FMT_MEDIA_MOVIE;
            fmt_reset_media_context(m(), name);
        }
        for (int i = 0; i < 2; i++) {
            if (!h[i]) {
                EXPECT_EQ(VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, u(&h[i])), 0);
            }
            fmt_mc_set_u32(m(), i ? FMT_MV_STREAM1 : FMT_MV_STREAM0, u(io));
            fmt_mc_set_u32(m(), (i ? FMT_MV_STREAM1 : FMT_MV_STREAM0) + 4, u(h[i]));
        }
        fmt_mc_set_u32(m(), FMT_MV_AVI_SINK, u(&sink.s));
        c = fmt_ctx{FMT_MEDIA_MOVIE, m(), nullptr};
        return fmt_isodemux_ops.open(&c);
    }
    int process(UW cmd, UW a = 0, UW b = 0) { return fmt_isodemux_ops.process(&c, cmd, a, b); }
    int close() { return c.instance ? fmt_isodemux_ops.close(&c) : 0; }
    ~player()
    {
        close();
        for (stream_handle *x : h)
            if (x) VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, u(x));
    }
    UW w(UW off) { return fmt_mc_u32(m(), off); }
    UW h16(UW off) { return fmt_mc_u16(m(), off); }
    bool ended() { return fmt_mc_u64(m(), FMT_MV_VNEXT) == ~0ull && fmt_mc_u64(m(), FMT_MV_ANEXT) == ~0ull; }
    // Opens and parses: the parse's answer.
    int parse(const char *name)
    {
        EXPECT_EQ(open(name), 0) << name;
        return process(ISODEMUX_PARSE);
    }
};

// The record that describes the ffmpeg-made files: 30000/1001 frames a second, M 1, N 30.
inline isodemux_udta_param ff_record(UW scale = 30000, UW N = 30, UW idr = 1, UW M = 1)
{
    return isodemux_udta_param{0xffff, 0xffff, 1001, scale, uint16_t(M), uint16_t(N), 0, uint16_t(idr), 1024};
}
inline int add_record(const isodemux_udta_param &p) { return fmt_isodemux_ops.func(nullptr, MW_FMT_SET_ISO_UDTA_INFO_PARAM, u(&p)); }

// ffmpeg inputs: a fixed GOP of 30, M = 1, with a 1 kHz tone.
inline std::string ffmake(const std::string &dir, const std::string &name, const std::string &opts, int frames = 120,
                   const std::string &size = "320x240", UW timescale = 30000)
{
    const std::string f = dir + "/" + name;
    int st = 0;
    const std::string o = sh("ffmpeg -v error -y -f lavfi -i testsrc2=s=" + size + ":r=30000/1001 -f lavfi -t 4.2 -i "
                             "sine=f=1000:sample_rate=48000 -frames:v " + std::to_string(frames) +
                             " -c:v libx264 -threads 1 -preset ultrafast -g 30 -keyint_min 30 -sc_threshold 0 "
                             "-x264-params open-gop=0:scenecut=0 -video_track_timescale " + std::to_string(timescale) + " -fflags +bitexact "
                             "-map_metadata -1 " + opts + " '" + f + "'", &st);
    EXPECT_EQ(st, 0) << o;
    return f;
}


// A file's bytes through the file API, and a file written whole (the firmware's view of the card).
inline std::vector<UB> card_bytes(const char *name)
{
    std::vector<UB> b;
    ff_file *f = ff_fopen(name, "r");
    EXPECT_NE(f, nullptr) << name;
    if (!f) return b;
    UB chunk[4096];
    for (UW n; (n = ff_fread(chunk, 1, sizeof chunk, f)) > 0;) b.insert(b.end(), chunk, chunk + n);
    ff_fclose(f);
    return b;
}
inline void card_file(const char *name, const std::vector<UB> &b)
{
    ff_file *f = ff_fopen(name, "w");
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(ff_fwrite(b.data(), 1, UW(b.size()), f), b.size());
    ff_fclose(f);
}
// The offset of the n-th box header of `type` in b (its size word), or npos.
inline size_t box_at(const std::vector<UB> &b, const char *type, int nth = 0)
{
    const std::string s(b.begin(), b.end());
    size_t at = 0;
    for (int k = 0; k <= nth; k++) {
        at = s.find(type, at + 1);
        if (at == std::string::npos) return at;
    }
    return at - 4;
}
inline void set_be32(std::vector<UB> &b, size_t at, UW v)
{
    ASSERT_LE(at + 4, b.size());
    wr_be32(&b[at], v);
}

// Whether a log line after the newest `marker` line holds the text.
inline bool logged_after(const char *marker, const char *text, int lines = 200)
{
    std::vector<UW> out(4 + lines);
    const int got = log_get_last_lines(lines, out.data());
    const char *ring = reinterpret_cast<const char *>(static_cast<uintptr_t>(out[0]));
    const UW size = out[3] - out[0];
    for (int i = 0; i < got; i++) {   // the newest line first
        const UW off = out[4 + i] - out[0], end = (i == 0 ? out[1] : out[4 + i - 1]) - out[0];
        std::string s;
        for (UW k = 0, len = (end + size - off) % size; k < len; k++) s.push_back(ring[(off + k) % size]);
        if (s.find(marker) != std::string::npos) return false;
        if (s.find(text) != std::string::npos) return true;
    }
    return false;
}

class IsoDemux : public IsoMux {
protected:
    std::vector<std::string> on_card;   // host files copied in by name
    void put(const std::string &host, const std::string &name)
    {
        int st = 0;
        const std::string o = sh("mcopy -o -i '" + img + "' '" + host + "' '::" + name + "'", &st);
        ASSERT_EQ(st, 0) << o;
    }
    static void demux_services()
    {
        services();
        ASSERT_EQ(mw_fio_init(), 0);
        ASSERT_EQ(fmt_isodemux_ops.init(), 0);
    }
    // OWN1.MP4 (M = 1, 60 frames, 2 s of AAC) and OWN3.MP4 (M = 3, 90 frames, 3 s of AAC).
    void own_pair(feeder &f)
    {
        own(f, "d:\\OWN1.MP4", 60, 0, movie_desc{320, 240, 30000, 1001, 1}, 2.0);
        ASSERT_EQ(record(), 0);
        own(f, "d:\\OWN3.MP4", 90, 2, movie_desc{320, 240, 30000, 1001, 3}, 3.0);
        ASSERT_EQ(record(), 0);
    }
    // One own recording of `frames` frames (bframes B frames between anchors) with AAC.
    void own(feeder &f, const std::string &name, int frames, int bframes, const movie_desc &d, double audio_s = 0)
    {
        f.v = f.a = f.t = 0;
        f.audio.clear();
        clip(f, frames, bframes, audio_s);
        describe(f, name, d);
    }
};

// The runs of a backward play: the frames of each run ("a-b" when consecutive, else joined by
// ','), each closed by 'e'; and the sink's pictures of each run.
struct runs {
    std::string text;
    std::vector<std::vector<size_t>> pics;
};
inline runs split_runs(const ring &r)
{
    runs out;
    std::vector<size_t> cur;
    auto flush = [&](bool closed) {
        std::string t;
        bool consecutive = cur.size() > 2;
        for (size_t i = 1; i < cur.size(); i++) consecutive = consecutive && r.frames[cur[i]] == r.frames[cur[i - 1]] + 1;
        if (consecutive) {
            t = std::to_string(r.frames[cur.front()]) + "-" + std::to_string(r.frames[cur.back()]);
        } else {
            for (size_t i = 0; i < cur.size(); i++) t += (i ? "," : "") + std::to_string(r.frames[cur[i]]);
        }
        out.text += t + (closed ? "e" : "");
        out.pics.push_back(cur);
        cur.clear();
    };
    for (size_t i = 0; i < r.kinds.size(); i++) {
        if (r.kinds[i] == AVI_PIC_EOS) flush(true);
        else cur.push_back(i);
    }
    if (!cur.empty()) flush(false);
    return out;
}

// The pictures of each run as an elementary stream (presentation-time NAL units taken off), and
// what ffmpeg decodes of each (one ffmpeg for all); what ffmpeg said besides goes to *said.
inline std::vector<std::vector<std::string>> decode_runs(const ring &r, const std::vector<std::vector<size_t>> &runs,
                                                  const std::string &dir, std::string *said = nullptr)
{
    std::string in, out;
    for (size_t k = 0; k < runs.size(); k++) {
        std::vector<UB> es;
        for (size_t i : runs[k]) {
            const std::vector<UB> &b = r.pics[i];
            const size_t from = b.size() > 22 && b[4] == 0x7a ? 22 : 0;
            es.insert(es.end(), b.begin() + long(from), b.end());
        }
        const std::string f = dir + "/run" + std::to_string(k);
        FILE *o = fopen((f + ".264").c_str(), "wb");
        fwrite(es.data(), 1, es.size(), o);
        fclose(o);
        in += " -f h264 -i '" + f + ".264'";
        out += " -map " + std::to_string(k) + ":v -f framemd5 '" + f + ".md5'";
    }
    const std::string o = sh("ffmpeg -v error -y" + in + out + " 2>&1");
    if (said) *said = o;
    std::vector<std::vector<std::string>> md5s;
    for (size_t k = 0; k < runs.size(); k++) {
        std::vector<std::string> m;
        std::istringstream lines(sh("cat '" + dir + "/run" + std::to_string(k) + ".md5'"));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] != '#') m.push_back(line.substr(line.rfind(',') + 1));
        md5s.push_back(m);
    }
    return md5s;
}

// Backward play at speed S from frame `from`: placed on a picture of the speed's kind (command
// 13), then fed `R` frames a call until the stream ends; the last answer.
inline int play_back(player &p, UW from, UW S, UW R = 5)
{
    fmt_mc_set_u32(p.m(), ISODEMUX_MV_VNO, from);
    EXPECT_EQ(p.process(ISODEMUX_PREV_FB, S), 0);
    int calls = 0, r = 0;
    while (!p.ended() && calls < 500 && (r = p.process(ISODEMUX_BW(S), R)) >= 0) calls++;
    return r;
}

// What the runs must hold whatever the GOP: each starts on an I or IDR picture with its
// presentation-time NAL and parameter sets, goes forward in decode order, decodes alone to as
// many pictures as were fed, and starts before the run fed before it; the last starts at the
// first frame, and the stream has ended without error. What each run decodes to (cleanly, without
// a word from ffmpeg, unless told otherwise).
inline std::vector<std::vector<std::string>> check_runs(player &p, const runs &rs, const std::string &dir, UW last_first = 0,
                                                 bool clean = true)
{
    std::vector<std::vector<std::string>> decoded;
    EXPECT_FALSE(rs.pics.empty());
    UW last_start = ~0u;
    for (const std::vector<size_t> &run : rs.pics) {
        if (run.empty()) {
            ADD_FAILURE() << rs.text;
            continue;
        }
        const UW first = p.sink.frames[run[0]];
        EXPECT_TRUE(p.sink.kinds[run[0]] == 1 || p.sink.kinds[run[0]] == 2) << rs.text;
        EXPECT_EQ(p.sink.pics[run[0]][4], 0x7a) << rs.text;
        EXPECT_LE(first, last_start) << rs.text;
        last_start = first;
        for (size_t i = 1; i < run.size(); i++) EXPECT_GT(p.sink.frames[run[i]], p.sink.frames[run[i - 1]]) << rs.text;
    }
    std::string said;
    decoded = decode_runs(p.sink, rs.pics, dir, &said);
    if (clean) {
        EXPECT_EQ(said, "");
    }
    for (size_t r = 0; r < rs.pics.size(); r++) {
        EXPECT_EQ(decoded[r].size(), rs.pics[r].size()) << rs.text;
    }
    EXPECT_EQ(last_start, last_first) << rs.text;
    EXPECT_EQ(rs.text.back(), 'e') << rs.text;
    EXPECT_TRUE(p.ended());
    EXPECT_EQ(p.m()->error, 0u);
    const size_t fed = p.sink.kinds.size();
    EXPECT_EQ(p.process(ISODEMUX_BW(1), 5), 0);   // ended at the file's start: nothing more
    EXPECT_EQ(p.sink.kinds.size(), fed);
    return decoded;
}

}  // namespace isotest
