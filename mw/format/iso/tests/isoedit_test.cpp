// The ISO edit operations on a FAT card: own recordings (M = 3) and ffmpeg files (many samples
// per chunk, movie box before or after the media). The oracles are ffmpeg's: the frame md5
// lists of the parts put together equal the source's, ffprobe's frame and packet counts, the
// head layout by mediainfo, and fsck.fat on the card. Media bytes are counted at the stream.
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "core/byteorder.h"
#include "iso_fixture.h"
#include "isoedit_int.h"
#include "mw/isodemux.h"
#include "storage/mwfio.h"

using namespace isotest;

namespace {

// The file stream, counting what passes through it.
uint64_t g_read, g_written;
int cnt_read(stream_handle *h, UW n, void *b)
{
    const int r = str_fio_ops.read(h, n, b);
    if (r > 0) g_read += UW(r);
    return r;
}
int cnt_write(stream_handle *h, UW n, const void *b)
{
    const int r = str_fio_ops.write(h, n, b);
    if (r > 0) g_written += UW(r);
    return r;
}
const stream_io_ops &counted()
{
    static stream_io_ops o = [] {
        stream_io_ops x = str_fio_ops;
        x.read = cnt_read, x.write = cnt_write;
        return x;
    }();
    return o;
}

std::string ffmake(const std::string &dir, const std::string &name, const std::string &opts, int frames = 120,
                   const std::string &size = "320x240")
{
    const std::string f = dir + "/" + name;
    int st = 0;
    const std::string o = sh("ffmpeg -v error -y -f lavfi -i testsrc2=s=" + size + ":r=30000/1001 -f lavfi -t 4.2 -i "
                             "sine=f=1000:sample_rate=48000 -frames:v " + std::to_string(frames) +
                             " -c:v libx264 -threads 1 -preset ultrafast -g 30 -keyint_min 30 -sc_threshold 0 "
                             "-x264-params open-gop=0:scenecut=0 -video_track_timescale 30000 -fflags +bitexact "
                             "-map_metadata -1 -c:a aac " + opts + " '" + f + "'", &st);
    EXPECT_EQ(st, 0) << o;
    return f;
}

long probe_count(const std::string &f, const char *stream, const char *what = "nb_read_frames")
{
    const bool packets = std::string(what).find("packets") != std::string::npos;
    const std::string o = sh(std::string("ffprobe -v quiet ") + (packets ? "-count_packets" : "-count_frames") +
                             " -select_streams " + stream + " -show_entries stream=" + what + " -of csv=p=0 '" + f +
                             "' 2>/dev/null");
    return o.empty() ? -1 : std::stol(o);
}

std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<std::string> slice(const std::vector<std::string> &a, size_t from, size_t to)
{
    return std::vector<std::string>(a.begin() + long(from), a.begin() + long(std::min(to, a.size())));
}

// The first input of an undone merge: as it was, or grown to whole clusters (4 KB) for the join
// with its last top-level box covering the bytes added (the file system cannot shorten a file).
bool restored_or_grown(const std::string &now, const std::string &before)
{
    if (now == before) return true;
    if (now.size() < before.size() || now.size() % 4096 || now.size() - before.size() >= 4096) return false;
    size_t last = 0;
    const UB *b = reinterpret_cast<const UB *>(before.data());
    for (size_t at = 0; at + 8 <= before.size(); at += rd_be32(b + at)) last = at;
    std::string want = before + std::string(now.size() - before.size(), '\0');
    const UW grown = UW(rd_be32(b + last) + now.size() - before.size());
    for (int i = 0; i < 4; i++) want[last + i] = char(grown >> (24 - 8 * i));
    return now.substr(0, before.size()) == want.substr(0, before.size());
}

// A file's sound packets in turn, cut from ffmpeg's copy of the stream by ffprobe's sizes
// (empty when they do not add up).
std::vector<std::string> sound_packets(const std::string &f)
{
    const std::string raw = f + ".raw";
    sh("ffmpeg -v error -y -i '" + f + "' -map 0:a -c copy -f data '" + raw + "'");
    const auto b = testsupport::read_host_file(raw);
    const std::string all(b.begin(), b.end());
    std::vector<std::string> pk;
    std::istringstream sizes(sh("ffprobe -v error -select_streams a:0 -show_entries packet=size -of csv=p=0 '" + f + "'"));
    size_t at = 0;
    for (std::string l; std::getline(sizes, l);) {
        if (l.empty() || !std::isdigit(static_cast<unsigned char>(l[0]))) continue;   // side data lines
        const size_t n = std::stoul(l);
        pk.push_back(all.substr(at, n));
        at += n;
    }
    return at == all.size() ? pk : std::vector<std::string>{};
}
// Packets [from, to) put together.
std::string joined(const std::vector<std::string> &pk, size_t from, size_t to)
{
    std::string t;
    for (size_t i = from; i < to && i < pk.size(); i++) t += pk[i];
    return t;
}

constexpr UW TICK = 1001;   // frame duration in the files' 30000 time scale

class IsoEdit : public IsoMux {
protected:
    isoedit_env env{};
    std::map<std::string, std::string> host;   // card name -> host copy made before the edit

    void put(const std::string &h, const std::string &name)
    {
        int st = 0;
        const std::string o = sh("mcopy -o -i '" + img + "' '" + h + "' '::" + name + "'", &st);
        ASSERT_EQ(st, 0) << o;
    }
    void edit_services()
    {
        services();
        ASSERT_EQ(mw_fio_init(), 0);
        env = isoedit_env{};
        env.index_module_id = 0;   // the index store services() registered
        env.stream = &counted();
        g_read = g_written = 0;
        isoe::set_fault_hook(nullptr);
    }
    // OWN3.MP4: 90 frames, M = 3, N = 15, 3 s of AAC, recorded by the muxer.
    void own(feeder &f, const char *name, int frames = 90, double audio_s = 0)
    {
        f.v = f.a = f.t = 0;
        f.audio.clear();
        clip(f, frames, 2, audio_s > 0 ? audio_s : frames / 30.0);
        describe(f, name, movie_desc{320, 240, 30000, 1001, 3});
        ASSERT_EQ(record(), 0);
    }
    // Two own recordings (OWN3.MP4 of 90 frames, OWNB.MP4 of 60, each kept on the host) and a
    // merge-to-new instance table.
    void two_own(feeder &f, std::vector<UB> &table)
    {
        edit_services();
        env.instances = table.data(), env.max_instances = 1;
        own(f, "d:\\OWN3.MP4");
        own(f, "d:\\OWNB.MP4", 60);
        keep("OWN3.MP4"), keep("OWNB.MP4");
    }
    // A segment of src, from the IDR cut at frame a to the one at frame b, added to the open merge
    // to a new file.
    int add_segment(const char *src, UW a, UW b, volatile uint32_t *stop = nullptr)
    {
        const uint32_t cmd[9] = {3, 0, u(src), 0, a * TICK, 0, b * TICK, 0, u(const_cast<uint32_t *>(stop))};
        return iso_merge_new(&env, cmd);
    }
    // What the merges to a new file of the two make, NEW.MP4: frames 30-59 of OWN3.MP4, then 0-44
    // of OWNB.MP4, a movie the tools play on a card fsck.fat passes.
    void expect_new_of_the_two()
    {
        fsck();
        const std::string out = extract("NEW.MP4");
        check_playable(out);
        EXPECT_EQ(frame_md5s(out), cat(slice(frame_md5s(host["OWN3.MP4"]), 30, 60), slice(frame_md5s(host["OWNB.MP4"]), 0, 45)));
    }
    void card_with_foreign()
    {
        make_card("-F 16 -s 8", 64 * 1024);
        put(ffmake(dir, "fftail.mp4", "-ac 2"), "FFTAIL.MP4");
        put(ffmake(dir, "ffhead.mp4", "-ac 2 -movflags +faststart"), "FFHEAD.MP4");
    }
    // A file's bytes through the file API, and a file written whole.
    static std::string card_read(const std::string &name)
    {
        std::string out;
        ff_file *fp = ff_fopen(name.c_str(), "r");
        if (!fp) return out;
        char b[32768];
        for (UW n; (n = ff_fread(b, 1, sizeof b, fp)) > 0;) out.append(b, n);
        ff_fclose(fp);
        return out;
    }
    static void card_write(const std::string &name, const std::string &bytes)
    {
        ff_file *fp = ff_fopen(name.c_str(), "w");
        ASSERT_NE(fp, nullptr);
        ASSERT_EQ(ff_fwrite(bytes.data(), 1, UW(bytes.size()), fp), UW(bytes.size()));
        ff_fclose(fp);
    }
    // The source as it was, kept on the host for the oracles.
    void keep(const char *n)
    {
        host[n] = dir + "/src_" + n;
        const std::string b = card_read(std::string("d:\\") + n);
        FILE *fp = fopen(host[n].c_str(), "wb");
        fwrite(b.data(), 1, b.size(), fp);
        fclose(fp);
    }
    // The card's sources: an own recording beside the ffmpeg files, each kept on the host.
    void sources(feeder &f, const char *const (&names)[3])
    {
        edit_services();
        own(f, "d:\\OWN3.MP4");
        for (const char *n : names) keep(n);
    }
    std::string bytes_of(const std::string &f) { const auto b = testsupport::read_host_file(f); return std::string(b.begin(), b.end()); }
    void check_playable(const std::string &f, const std::string &opts = "")
    {
        EXPECT_EQ(sh("ffmpeg -v error -i '" + f + "' " + opts + " -f null - 2>&1"), "") << f;
        EXPECT_EQ(sh("mediainfo --Inform='General;%IsStreamable%' '" + f + "'"), "Yes\n") << f;
    }
};

}  // namespace

// Divide at frame 40: the second part begins at the IDR frame 30; the parts' frames in turn are
// the source's, the sound packets add up, and the media never passed through the stream.
TEST_F(IsoEdit, DivideSplitsAtTheIdrBeforeTheMark)
{
    hosttools::require({"ffmpeg", "ffprobe", "mcopy", "mediainfo", "fsck.fat"});
    card_with_foreign();
    feeder f;
    const char *names[] = {"OWN3.MP4", "FFTAIL.MP4", "FFHEAD.MP4"};
    std::map<std::string, uint64_t> moved;
    with_card([&] {
        sources(f, names);
        for (const char *n : names) {
            const std::string in = std::string("d:\\") + n;
            const std::string a = "d:\\A" + std::string(n), b = "d:\\B" + std::string(n);
            // a mark in the first GOP cuts nothing
            EXPECT_EQ(iso_divide(&env, 5 * TICK, in.c_str(), a.c_str(), b.c_str()), -3) << n;
            g_read = g_written = 0;
            ASSERT_EQ(iso_divide(&env, 40 * TICK, in.c_str(), a.c_str(), b.c_str()), 0) << n << coretest::kernel_console();
            moved[n] = g_read + g_written;
            ff_stat st{};
            EXPECT_NE(ff_fstat(in.c_str(), &st), 0) << n;
        }
    });
    fsck();
    for (const char *n : names) {
        SCOPED_TRACE(n);
        const std::string src = host[n];
        const std::string a = extract("A" + std::string(n)), b = extract("B" + std::string(n));
        check_playable(a), check_playable(b);
        EXPECT_EQ(probe_count(a, "v"), 30);
        EXPECT_EQ(probe_count(b, "v"), probe_count(src, "v") - 30);
        EXPECT_EQ(cat(frame_md5s(a), frame_md5s(b)), frame_md5s(src));
        EXPECT_EQ(probe_count(a, "a", "nb_read_packets") + probe_count(b, "a", "nb_read_packets"),
                  probe_count(src, "a", "nb_read_packets"));
        // what passed the stream: the source's movie box, the two heads and less than a cluster
        const size_t media = testsupport::read_host_file(src).size();
        EXPECT_LT(moved[n], 64u * 1024) << "of " << media;
    }
}

// A memory pool squeezed to a fixed room for the whole edit.
struct heap_room {
    ID pool;
    std::vector<VP> taken;
    heap_room(ID id, UW room) : pool(id)
    {
        for (;;) {
            T_RMPL r{};
            if (ref_mpl(pool, &r) != E_OK || UW(r.fmplsz) <= room) break;
            const UW want = std::min<UW>(r.fblksz, UW(r.fmplsz) - room);
            VP p = nullptr;
            if (want < 64 || pget_mpl(pool, want, &p) != E_OK) break;
            taken.push_back(p);
        }
    }
    ~heap_room()
    {
        for (VP p : taken) rel_mpl(pool, p);
    }
};

// A divide and a crop take the same memory for ten minutes as for ten seconds: with the heap
// squeezed to 192 KB (what a 300-frame file needs, with room to spare) and no room in pool 2
// both succeed on a file of 18,000 frames, frame for frame, and leave no temporary index behind.
constexpr UW WORK_BYTES_TEST = isoe::WORK_BYTES;
TEST_F(IsoEdit, DivideAndCropOfALongFileInABoundedHeap)
{
    hosttools::require({"ffmpeg", "ffprobe", "mcopy", "fsck.fat"});
    make_card("-F 16 -s 8", 64 * 1024);
    const std::string shrt = ffmake(dir, "short.mp4", "-ac 1", 300, "64x64");
    const std::string lng = ffmake(dir, "long.mp4", "-ac 1", 18000, "64x64");
    put(shrt, "SHORT.MP4"), put(lng, "LONG1.MP4"), put(lng, "LONG2.MP4");
    with_card([&] {
        edit_services();
        // pool 2 full (the work buffers then come from the heap) and the heap at 192 KB
        heap_room full(MPL_ID_NCACHED, 0), room(MPL_ID_CACHED, 192 * 1024);
        T_RMPL r{};
        if (ref_mpl(MPL_ID_NCACHED, &r) == E_OK) {
            EXPECT_LT(UW(r.fblksz), WORK_BYTES_TEST);
        }
        ASSERT_EQ(iso_divide(&env, 150 * TICK, "d:\\SHORT.MP4", "d:\\SA.MP4", "d:\\SB.MP4"), 0) << coretest::kernel_console();
        ASSERT_EQ(iso_divide(&env, 9000 * TICK, "d:\\LONG1.MP4", "d:\\LA.MP4", "d:\\LB.MP4"), 0) << coretest::kernel_console();
        ASSERT_EQ(iso_crop(&env, 3000 * TICK, 15000 * TICK, "d:\\LONG2.MP4", "d:\\LC.MP4", 0, nullptr, 0), 0)
            << coretest::kernel_console();
        char names[4 * 64] = {};
        UW found = 0;
        idx_raw_ops()->list("d:", 4, names, &found);
        for (UW i = 0; i < found; i++) EXPECT_EQ(std::string(names + 64 * i).find(".EIX"), std::string::npos);
    });
    fsck();
    const std::string a = extract("LA.MP4"), b = extract("LB.MP4"), c = extract("LC.MP4");
    const std::vector<std::string> src = frame_md5s(lng);
    ASSERT_EQ(src.size(), 18000u);
    EXPECT_EQ(cat(frame_md5s(a), frame_md5s(b)), src);
    EXPECT_EQ(frame_md5s(c), slice(src, 3000, 15000));
    // the movie's and the tracks' durations are the parts' own
    auto duration = [&](const std::string &f, const char *what) {
        return std::stod(sh("ffprobe -v error -select_streams v -show_entries " + std::string(what) + "=duration -of csv=p=0 '" + f + "'"));
    };
    EXPECT_NEAR(duration(a, "stream"), 9000 * 1001 / 30000.0, 0.01);
    EXPECT_NEAR(duration(c, "stream"), 12000 * 1001 / 30000.0, 0.01);
    EXPECT_GT(duration(b, "format"), 8999 * 1001 / 30000.0);
    EXPECT_EQ(probe_count(a, "a", "nb_read_packets") + probe_count(b, "a", "nb_read_packets"),
              probe_count(lng, "a", "nb_read_packets"));
}

// Crop in place between the IDR frames 15 and 60, and into new files in the three modes; the
// copies leave their source as it was.
TEST_F(IsoEdit, CropKeepsTheFramesBetweenTheCuts)
{
    hosttools::require({"ffmpeg", "ffprobe", "mcopy", "mediainfo", "fsck.fat"});
    card_with_foreign();
    feeder f;
    const char *names[] = {"OWN3.MP4", "FFTAIL.MP4", "FFHEAD.MP4"};
    struct mode_case {
        UB mode;
        const char *prefix;
        size_t from, to;   // kept frames of a 90-frame own file; ffmpeg files have GOPs of 30
    };
    const mode_case modes[] = {{3, "N", 1, 2}, {1, "S", 0, 2}, {2, "E", 1, 99}};
    std::map<std::string, uint64_t> moved;
    with_card([&] {
        sources(f, names);
        for (const char *n : names) {
            const std::string in = std::string("d:\\") + n;
            for (const mode_case &m : modes) {
                const std::string out = "d:\\" + std::string(m.prefix) + std::string(n);
                EXPECT_EQ(iso_crop(&env, 35 * TICK, 70 * TICK, in.c_str(), out.c_str(), m.mode, nullptr, 0), 0) << n;
            }
            EXPECT_EQ(iso_crop(&env, 35 * TICK, 40 * TICK, in.c_str(), "d:\\X.MP4", 0, nullptr, 0), -3) << n;
            const std::string out = "d:\\C" + std::string(n);
            g_read = g_written = 0;
            ASSERT_EQ(iso_crop(&env, 35 * TICK, 70 * TICK, in.c_str(), out.c_str(), 0, nullptr, 0), 0)
                << n << coretest::kernel_console();
            moved[n] = g_read + g_written;
        }
    });
    fsck();
    for (const char *n : names) {
        SCOPED_TRACE(n);
        const std::string src = host[n];
        const std::vector<std::string> all = frame_md5s(src);
        const bool own_file = std::string(n) == "OWN3.MP4";
        const size_t a = own_file ? 30 : 30, b = own_file ? 60 : 60;   // IDR at or before 35 and 70
        const std::string c = extract("C" + std::string(n));
        check_playable(c);
        EXPECT_EQ(frame_md5s(c), slice(all, a, b));
        EXPECT_LT(moved[n], 64u * 1024);
        const size_t cuts[] = {0, a, b, all.size()};
        for (const mode_case &m : modes) {
            const std::string out = extract(std::string(m.prefix) + std::string(n));
            check_playable(out);
            EXPECT_EQ(frame_md5s(out), slice(all, cuts[m.from], cuts[std::min<size_t>(m.to, 3)])) << int(m.mode);
        }
    }
}

// A stop request during the copy into a new file gives -9 and leaves no file; the source stays.
TEST_F(IsoEdit, StopDuringCropToNewLeavesNoFile)
{
    hosttools::require({"ffmpeg", "mcopy", "fsck.fat"});
    make_card("-F 16 -s 8", 64 * 1024);
    feeder f;
    with_card([&] {
        edit_services();
        own(f, "d:\\OWN3.MP4");
        volatile uint32_t stop = 1;
        EXPECT_EQ(iso_crop(&env, 20 * TICK, 80 * TICK, "d:\\OWN3.MP4", "d:\\NEW.MP4", 3, &stop, 0), -9);
        EXPECT_FALSE(isoe::exists("d:\\NEW.MP4"));
        EXPECT_TRUE(logged("ISO_EDIT crop(): trigger force stop"));
        // the size estimate of that crop: its media (as the finished copy holds it) and its index
        UW media_kb = 0, index_kb = 0;
        const uint32_t p[8] = {0, 0, 20 * TICK, 80 * TICK, u("d:\\OWN3.MP4"), 3, u(&media_kb), u(&index_kb)};
        ASSERT_EQ(iso_crop_get_bssize(&env, p), 0);
        ASSERT_EQ(iso_crop(&env, 20 * TICK, 80 * TICK, "d:\\OWN3.MP4", "d:\\NEW.MP4", 3, nullptr, 0), 0);
        const std::string copy = card_read("d:\\NEW.MP4");
        size_t mdat = copy.find("mdat");
        ASSERT_NE(mdat, std::string::npos);
        EXPECT_EQ(media_kb, (rd_be32(reinterpret_cast<const UB *>(copy.data()) + mdat - 4) - 8 + 1024) >> 10);
        EXPECT_EQ(index_kb, 8u);   // 4 x 3 keys + 21 x 45 frames + 8 x audio, + 2 clusters, in whole clusters
    });
    fsck();
}

// A failure at any cluster operation (the card refusing it) puts the source back byte for byte.
TEST_F(IsoEdit, FailedEditsRestoreTheSource)
{
    hosttools::require({"ffmpeg", "mcopy", "fsck.fat"});
    card_with_foreign();
    feeder f;
    static UW fail_at;
    with_card([&] {
        edit_services();
        own(f, "d:\\OWN3.MP4");
        for (const char *n : {"OWN3.MP4", "FFTAIL.MP4"}) {
            const std::string in = std::string("d:\\") + n, orig = card_read(in);
            for (int op = 0; op < 3; op++) {
                for (fail_at = 0; fail_at < 16; fail_at++) {
                    isoe::set_fault_hook([](UW k, isoe::op_kind) { return k == fail_at ? 1 : 0; });
                    const int r = op == 0   ? iso_divide(&env, 40 * TICK, in.c_str(), "d:\\P1.MP4", "d:\\P2.MP4")
                                  : op == 1 ? iso_crop(&env, 35 * TICK, 70 * TICK, in.c_str(), "d:\\P1.MP4", 0, nullptr, 0)
                                            : iso_partial_delete(&env, 35 * TICK, 70 * TICK, in.c_str(), "d:\\P1.MP4");
                    isoe::set_fault_hook(nullptr);
                    if (r == 0) break;   // no operation left to fail
                    EXPECT_EQ(r, -1) << n << " op " << op << " fault " << fail_at;
                    EXPECT_FALSE(isoe::exists("d:\\P1.MP4"));
                    EXPECT_FALSE(isoe::exists("d:\\P2.MP4"));
                    ASSERT_TRUE(card_read(in) == orig) << n << " op " << op << " fault " << fail_at;
                }
                EXPECT_GE(fail_at, 3u) << n << " op " << op;
                EXPECT_LT(fail_at, 16u) << n << " op " << op;
                ff_remove("d:\\P1.MP4"), ff_remove("d:\\P2.MP4");
                card_write(in, orig);
            }
        }
        // a merge puts both inputs back, also the first one's size, rounded up to whole clusters
        // for the join
        const std::string a0 = card_read("d:\\FFHEAD.MP4"), b0 = card_read("d:\\FFTAIL.MP4");
        for (fail_at = 0; fail_at < 16; fail_at++) {
            isoe::set_fault_hook([](UW k, isoe::op_kind) { return k == fail_at ? 1 : 0; });
            const int r = iso_merge(&env, "d:\\FFHEAD.MP4", "d:\\FFTAIL.MP4", "d:\\P1.MP4");
            isoe::set_fault_hook(nullptr);
            if (r == 0) break;
            EXPECT_EQ(r, -1);
            EXPECT_FALSE(isoe::exists("d:\\P1.MP4"));
            ASSERT_TRUE(card_read("d:\\FFTAIL.MP4") == b0) << fail_at;
            ASSERT_TRUE(restored_or_grown(card_read("d:\\FFHEAD.MP4"), a0)) << fail_at;
        }
        EXPECT_GE(fail_at, 4u);
        EXPECT_LT(fail_at, 16u);
    });
    fsck();
}

// Partial delete of [35, 70]: the IDR frames 30 and 60 bound the deleted part; marks in one GOP
// give -3 and leave the file as it was.
TEST_F(IsoEdit, PartialDeleteJoinsHeadAndTail)
{
    hosttools::require({"ffmpeg", "ffprobe", "mcopy", "mediainfo", "fsck.fat"});
    card_with_foreign();
    feeder f;
    const char *names[] = {"OWN3.MP4", "FFTAIL.MP4", "FFHEAD.MP4"};
    std::map<std::string, uint64_t> moved;
    with_card([&] {
        sources(f, names);
        for (const char *n : names) {
            const std::string in = std::string("d:\\") + n, out = "d:\\D" + std::string(n);
            const std::string before = card_read(in);
            EXPECT_EQ(iso_partial_delete(&env, 31 * TICK, 40 * TICK, in.c_str(), out.c_str()), -3) << n;
            EXPECT_TRUE(card_read(in) == before) << n;
            EXPECT_FALSE(isoe::exists(out.c_str()));
            g_read = g_written = 0;
            ASSERT_EQ(iso_partial_delete(&env, 35 * TICK, 70 * TICK, in.c_str(), out.c_str()), 0)
                << n << coretest::kernel_console();
            moved[n] = g_read + g_written;
            EXPECT_FALSE(isoe::exists(in.c_str()));
        }
    });
    fsck();
    for (const char *n : names) {
        SCOPED_TRACE(n);
        const std::vector<std::string> all = frame_md5s(host[n]);
        const std::string out = extract("D" + std::string(n));
        check_playable(out);
        EXPECT_EQ(frame_md5s(out), cat(slice(all, 0, 30), slice(all, 60, all.size())));
        EXPECT_LT(moved[n], 64u * 1024);
    }
}

namespace {
std::string g_data;
size_t g_at;
int g_fail_after = -1;
int data_source(uint8_t **buf)
{
    if (g_fail_after == 0) return -1;
    if (g_fail_after > 0) g_fail_after--;
    if (g_at >= g_data.size()) return 0;
    *buf = reinterpret_cast<uint8_t *>(&g_data[g_at]);
    const size_t n = std::min<size_t>(1000, g_data.size() - g_at);
    g_at += n;
    return int(n);
}
}  // namespace

// The uuid box: appended in place or to a copy (the input unchanged), empty data gives 24 bytes,
// and a data source failing half-way leaves a file whose boxes still walk to its end.
TEST_F(IsoEdit, AppendUuidData)
{
    hosttools::require({"ffmpeg", "ffprobe", "mcopy", "fsck.fat"});
    make_card("-F 16 -s 8", 64 * 1024);
    feeder f;
    const UW uuid[4] = {0x01234567, 0x89abcdef, 0x02468ace, 0x13579bdf};
    std::string orig, copy, empty, failed;
    with_card([&] {
        edit_services();
        own(f, "d:\\OWN3.MP4", 30);
        orig = card_read("d:\\OWN3.MP4");
        auto run = [&](const char *in, const char *out, const std::string &data, int fail_after) {
            g_data = data, g_at = 0, g_fail_after = fail_after;
            const uint32_t p[7] = {9, 0, 0, u(in), u(reinterpret_cast<void *>(&data_source)), u(out), u(uuid)};
            return iso_edit_append_uuid_data(&env, p);
        };
        EXPECT_EQ(run("d:\\OWN3.MP4", "d:\\COPY.MP4", std::string(2500, 'x'), -1), 0);
        EXPECT_TRUE(card_read("d:\\OWN3.MP4") == orig);
        copy = card_read("d:\\COPY.MP4");
        EXPECT_EQ(run("d:\\OWN3.MP4", "d:\\OWN3.MP4", "", -1), 0);
        empty = card_read("d:\\OWN3.MP4");
        card_write("d:\\OWN3.MP4", orig);
        EXPECT_EQ(run("d:\\OWN3.MP4", "d:\\OWN3.MP4", std::string(2500, 'y'), 2), -1);
        failed = card_read("d:\\OWN3.MP4");
        EXPECT_EQ(run("d:\\OWN3.MP4", "d:\\BAD.MP4", std::string(2500, 'y'), 1), -1);
        EXPECT_FALSE(isoe::exists("d:\\BAD.MP4"));
    });
    fsck();
    std::string box = std::string("\0\0\x09\xdc", 4) + "uuid";
    for (UW w : uuid) box += std::string{char(w >> 24), char(w >> 16), char(w >> 8), char(w)};
    EXPECT_TRUE(copy == orig + box + std::string(2500, 'x'));
    std::string ebox = box;
    ebox[2] = 0, ebox[3] = 24;
    EXPECT_TRUE(empty == orig + ebox);
    // the failed append: 24 + 2000 bytes written, now a "free" box
    ASSERT_EQ(failed.size(), orig.size() + 24 + 2000);
    EXPECT_EQ(rd_be32(reinterpret_cast<const UB *>(failed.data()) + orig.size()), 2024u);
    EXPECT_EQ(failed.substr(orig.size() + 4, 4), "free");
    const std::string fp = dir + "/failed.mp4";
    { FILE *o = fopen(fp.c_str(), "wb"); fwrite(failed.data(), 1, failed.size(), o); fclose(o); }
    EXPECT_EQ(sh("ffmpeg -v error -i '" + fp + "' -f null - 2>&1"), "");
}

namespace {
std::vector<UB> g_silent;
int silent_double(uint32_t type, uint32_t rate, uint32_t code, const uint8_t **addr, uint32_t *size)
{
    if (type != 0x20 || code > 2 || g_silent.empty()) return -1;
    *addr = g_silent.data(), *size = UW(g_silent.size());
    return 0;
}
}  // namespace

// Merge: own recordings (the first one's sound padded with silence up to its video's end) and
// ffmpeg files with the second's movie box after its media; a 4-channel first clip gets no
// padding, a clip of another coded height is refused.
TEST_F(IsoEdit, MergeJoinsTwoClipsWithoutCopyingMedia)
{
    hosttools::require({"ffmpeg", "ffprobe", "mcopy", "mediainfo", "fsck.fat"});
    g_silent = encode_aac(dir, 0.5, 48000, 2)[5];   // any steady frame stands for the audio layer's
    card_with_foreign();
    put(ffmake(dir, "ffquad1.mp4", "-ac 4", 150), "FFQUAD1.MP4");
    put(ffmake(dir, "ffquad2.mp4", "-ac 4", 60), "FFQUAD2.MP4");
    put(ffmake(dir, "ffshort.mp4", "-ac 2", 60, "320x180"), "FFSHORT.MP4");
    feeder f;
    std::map<std::string, uint64_t> moved;
    struct pair_case {
        const char *a, *b, *out;
    };
    const pair_case pairs[] = {{"OWNA.MP4", "OWNB.MP4", "MOWN.MP4"}, {"FFHEAD.MP4", "FFTAIL.MP4", "MFF.MP4"},
                               {"FFQUAD1.MP4", "FFQUAD2.MP4", "MQUAD.MP4"}};
    with_card([&] {
        edit_services();
        isoedit_set_silent_source(silent_double);
        own(f, "d:\\OWNA.MP4", 90, 2.5);
        own(f, "d:\\OWNB.MP4", 60, 2.0);
        for (const pair_case &p : pairs) keep(p.a), keep(p.b);
        EXPECT_EQ(iso_merge(&env, "d:\\FFSHORT.MP4", "d:\\FFTAIL.MP4", "d:\\X.MP4"), -1);
        for (const pair_case &p : pairs) {
            const std::string a = std::string("d:\\") + p.a, b = std::string("d:\\") + p.b, o = std::string("d:\\") + p.out;
            g_read = g_written = 0;
            ASSERT_EQ(iso_merge(&env, a.c_str(), b.c_str(), o.c_str()), 0) << p.a << coretest::kernel_console();
            moved[p.out] = g_read + g_written;
            EXPECT_FALSE(isoe::exists(a.c_str()));
            EXPECT_FALSE(isoe::exists(b.c_str()));
            if (std::string(p.a) == "FFQUAD1.MP4") {
                EXPECT_TRUE(logged("audio cannot generate channel 4 silent bs."));
            }
        }
        isoedit_set_silent_source(nullptr);
    });
    fsck();
    for (const pair_case &p : pairs) {
        SCOPED_TRACE(p.out);
        const std::string a = host[p.a], b = host[p.b], out = extract(p.out);
        // ffmpeg's own decoder refuses the 4-channel AAC its encoder wrote: that file's video only
        check_playable(out, std::string(p.a) == "FFQUAD1.MP4" ? "-an" : "");
        EXPECT_EQ(frame_md5s(out), cat(frame_md5s(a), frame_md5s(b)));
        // the padding: whole silent frames up to the first clip's video end (none for 4 channels
        // nor when the sound already reaches it)
        const long long va = probe_count(a, "v"), pa = probe_count(a, "a", "nb_read_packets");
        const long long want = std::string(p.a) == "OWNA.MP4" ? (va * 1001 * 48000 / 30000 - pa * 1024) / 1024 : 0;
        if (std::string(p.a) == "OWNA.MP4") {
            EXPECT_GT(want, 10);
        }
        EXPECT_EQ(probe_count(out, "a", "nb_read_packets"), pa + want + probe_count(b, "a", "nb_read_packets"));
        EXPECT_LT(moved[p.out], 64u * 1024 + uint64_t(want) * g_silent.size());
    }
}

// Merge to a new file: two segments of two recordings make one movie; only one such merge is
// open at a time, and a close without one fails.
TEST_F(IsoEdit, MergeToNewFileJoinsSegments)
{
    hosttools::require({"ffmpeg", "ffprobe", "mcopy", "mediainfo", "fsck.fat"});
    make_card("-F 16 -s 8", 64 * 1024);
    feeder f;
    std::vector<UB> table(648);
    with_card([&] {
        two_own(f, table);
        const uint32_t close_cmd[1] = {2};
        EXPECT_EQ(iso_merge_new(&env, close_cmd), -1);
        EXPECT_TRUE(logged("iso_edit_merge2new_close(): Null context!"));
        const uint32_t open_cmd[3] = {1, u("d:\\NEW.MP4"), 0};
        ASSERT_EQ(iso_merge_new(&env, open_cmd), 0);
        EXPECT_EQ(iso_merge_new(&env, open_cmd), -1);
        EXPECT_TRUE(logged("ZELV isoedit has too many instances"));
        EXPECT_EQ(add_segment("d:\\OWN3.MP4", 35, 40), -3);
        ASSERT_EQ(add_segment("d:\\OWN3.MP4", 35, 70), 0) << coretest::kernel_console();
        ASSERT_EQ(add_segment("d:\\OWNB.MP4", 0, 50), 0);
        ASSERT_EQ(iso_merge_new(&env, close_cmd), 0) << coretest::kernel_console();
        EXPECT_TRUE(card_read("d:\\OWN3.MP4") == bytes_of(host["OWN3.MP4"]));
    });
    expect_new_of_the_two();
}

// A segment stopped during its copy adds nothing, though some of its media reached the file: the
// segments after it and the close still make a whole movie (the stopped bytes lie inside the
// "mdat" box, unreferenced).
TEST_F(IsoEdit, MergeToNewFileGoesOnAfterAStoppedSegment)
{
    hosttools::require({"ffmpeg", "ffprobe", "mcopy", "mediainfo", "fsck.fat"});
    make_card("-F 16 -s 8", 64 * 1024);
    feeder f;
    std::vector<UB> table(648);
    with_card([&] {
        two_own(f, table);
        const uint32_t open_cmd[3] = {1, u("d:\\NEW.MP4"), 0}, close_cmd[1] = {2};
        ASSERT_EQ(iso_merge_new(&env, open_cmd), 0);
        volatile uint32_t stop = 1;
        EXPECT_EQ(add_segment("d:\\OWNB.MP4", 0, 50, &stop), -9);
        EXPECT_TRUE(logged("iso_edit_merge2new_muxv(): trigger force stop"));
        ASSERT_EQ(add_segment("d:\\OWN3.MP4", 35, 70), 0) << coretest::kernel_console();
        ASSERT_EQ(add_segment("d:\\OWNB.MP4", 0, 50), 0);
        ASSERT_EQ(iso_merge_new(&env, close_cmd), 0) << coretest::kernel_console();
    });
    expect_new_of_the_two();
}

// A partial delete, a merge and a merge to a new file take the same memory for ten minutes as for
// ten seconds: with the heap squeezed to 192 KB and no room in pool 2 each succeeds on files of
// 18,000 frames (the merge pads the first file's 4 s of sound with about 28,000 silent frames,
// the merge to a new file's temporary index grows for its second segment), frame for frame, and
// no temporary index is left behind.
TEST_F(IsoEdit, PartialDeleteAndMergesOfLongFilesInABoundedHeap)
{
    hosttools::require({"ffmpeg", "ffprobe", "mcopy", "fsck.fat"});
    g_silent = encode_aac(dir, 0.5, 48000, 1)[5];
    make_card("-F 16 -s 8", 64 * 1024);
    const std::string lng = ffmake(dir, "long.mp4", "-ac 1", 18000, "64x64");
    for (const char *n : {"LONG1.MP4", "LONG2.MP4", "LONG3.MP4", "LONG4.MP4"}) put(lng, n);
    std::vector<UB> table(648);
    with_card([&] {
        edit_services();
        env.instances = table.data(), env.max_instances = 1;
        isoedit_set_silent_source(silent_double);
        heap_room full(MPL_ID_NCACHED, 0), room(MPL_ID_CACHED, 192 * 1024);
        ASSERT_EQ(iso_partial_delete(&env, 3000 * TICK, 15000 * TICK, "d:\\LONG1.MP4", "d:\\LD.MP4"), 0)
            << coretest::kernel_console();
        ASSERT_EQ(iso_merge(&env, "d:\\LONG2.MP4", "d:\\LONG3.MP4", "d:\\LM.MP4"), 0) << coretest::kernel_console();
        const uint32_t open_cmd[3] = {1, u("d:\\LN.MP4"), 0}, close_cmd[1] = {2};
        ASSERT_EQ(iso_merge_new(&env, open_cmd), 0);
        ASSERT_EQ(add_segment("d:\\LONG4.MP4", 1000, 4000), 0) << coretest::kernel_console();   // IDR frames 990 and 3990
        ASSERT_EQ(add_segment("d:\\LONG4.MP4", 6000, 17990), 0) << coretest::kernel_console();
        ASSERT_EQ(iso_merge_new(&env, close_cmd), 0) << coretest::kernel_console();
        isoedit_set_silent_source(nullptr);
        char names[4 * 64] = {};
        UW found = 0;
        idx_raw_ops()->list("d:", 4, names, &found);
        for (UW i = 0; i < found; i++) EXPECT_EQ(std::string(names + 64 * i).find(".EI"), std::string::npos);
    });
    fsck();
    const std::vector<std::string> src = frame_md5s(lng);
    ASSERT_EQ(src.size(), 18000u);
    const std::string d = extract("LD.MP4"), m = extract("LM.MP4"), n = extract("LN.MP4");
    EXPECT_EQ(frame_md5s(d), cat(slice(src, 0, 3000), slice(src, 15000, 18000)));
    EXPECT_EQ(frame_md5s(m), cat(src, src));
    EXPECT_EQ(frame_md5s(n), cat(slice(src, 990, 3990), slice(src, 6000, 17970)));
    // the merge's sound: the first file's, silence up to its video's end (frames of 1024 samples,
    // though the file's last packet is shorter), the second file's
    const long long pa = probe_count(lng, "a", "nb_read_packets");
    const long long pad = (18000ll * 1001 * 48000 / 30000 - pa * 1024) / 1024;
    EXPECT_GT(pad, 27000);
    EXPECT_NEAR(double(probe_count(m, "a", "nb_read_packets")), double(2 * pa + pad), 1.0);
    EXPECT_EQ(sh("ffmpeg -v error -i '" + m + "' -f null - 2>&1"), "");
}

// An output that names an input, however the path spells it, is refused with nothing changed:
// the edits delete an existing output before they begin.
TEST_F(IsoEdit, EditsRefuseAnOutputNamingAnInput)
{
    hosttools::require({"ffmpeg", "mcopy", "fsck.fat"});
    make_card("-F 16 -s 8", 64 * 1024);
    feeder f;
    std::vector<UB> table(648);
    with_card([&] {
        two_own(f, table);
        ASSERT_EQ(ff_mkdir("d:\\DCIM"), 0);
        const std::string a0 = card_read("d:\\OWN3.MP4"), b0 = card_read("d:\\OWNB.MP4");
        const char *const same[] = {"d:\\OWN3.MP4", "D:/own3.mp4", "d:\\.\\OWN3.MP4.", "d:\\\\DCIM\\..\\Own3.Mp4",
                                    "d:own3.mp4"};
        for (const char *n : same) {
            SCOPED_TRACE(n);
            const char *in = "d:\\OWN3.MP4";
            EXPECT_EQ(iso_divide(&env, 40 * TICK, in, n, "d:\\P2.MP4"), -1);
            EXPECT_EQ(iso_divide(&env, 40 * TICK, in, "d:\\P1.MP4", n), -1);
            EXPECT_EQ(iso_crop(&env, 35 * TICK, 70 * TICK, in, n, 0, nullptr, 0), -1);
            EXPECT_EQ(iso_crop(&env, 35 * TICK, 70 * TICK, in, n, 3, nullptr, 0), -1);
            EXPECT_EQ(iso_partial_delete(&env, 35 * TICK, 70 * TICK, in, n), -1);
            EXPECT_EQ(iso_merge(&env, in, "d:\\OWNB.MP4", n), -1);
            EXPECT_EQ(iso_merge(&env, "d:\\OWNB.MP4", in, n), -1);
            EXPECT_EQ(iso_merge(&env, in, n, "d:\\P1.MP4"), -1);
            EXPECT_TRUE(logged("name one file"));
            ASSERT_TRUE(card_read(in) == a0);
            ASSERT_TRUE(card_read("d:\\OWNB.MP4") == b0);
            EXPECT_FALSE(isoe::exists("d:\\P1.MP4"));
            EXPECT_FALSE(isoe::exists("d:\\P2.MP4"));
        }
        // two outputs of one name, and a segment read from the merge's own output
        EXPECT_EQ(iso_divide(&env, 40 * TICK, "d:\\OWN3.MP4", "d:\\P1.MP4", "D:/p1.mp4"), -1);
        const uint32_t open_cmd[3] = {1, u("d:\\NEW.MP4"), 0}, close_cmd[1] = {2};
        ASSERT_EQ(iso_merge_new(&env, open_cmd), 0);
        const uint32_t add[9] = {3, 0, u("D:/new.mp4"), 0, 0, 0, 50 * TICK, 0, 0};
        EXPECT_EQ(iso_merge_new(&env, add), -1);
        EXPECT_EQ(iso_merge_new(&env, close_cmd), -1);
        EXPECT_TRUE(card_read("d:\\OWN3.MP4") == a0);
        // other names are still edited
        ASSERT_EQ(iso_crop(&env, 35 * TICK, 70 * TICK, "d:\\OWN3.MP4", "d:\\DCIM\\..\\P1.MP4", 3, nullptr, 0), 0);
        EXPECT_TRUE(isoe::exists("d:\\P1.MP4"));
    });
    fsck();
}

// Files of the camera's that the demuxer refuses (a key-frame table out of order, a parameter
// set longer than the player takes, a GOP record that the frames contradict) are refused by
// divide too, with nothing changed: an edit must not consume a file that cannot be played.
TEST_F(IsoEdit, DivideRefusesWhatTheDemuxerRefuses)
{
    hosttools::require({"ffmpeg", "mcopy", "fsck.fat"});
    make_card("-F 16 -s 8", 64 * 1024);
    feeder f;
    with_card([&] {
        edit_services();
        own(f, "d:\\OWN3.MP4");
        const std::string good = card_read("d:\\OWN3.MP4");
        auto at = [](std::string &b, const char *type, size_t off, UW v) {
            const size_t p = b.find(type);
            ASSERT_NE(p, std::string::npos) << type;
            for (int i = 0; i < 4; i++) b[p - 4 + off + i] = char(v >> (24 - 8 * i));
        };
        const std::vector<std::pair<const char *, std::function<void(std::string &)>>> cases = {
            {"stss out of order", [&](std::string &b) { at(b, "stss", 16, 31), at(b, "stss", 20, 1); }},
            {"SPS of 100 bytes", [&](std::string &b) {
                 const size_t p = b.find("avcC") - 4;
                 b[p + 14] = 0, b[p + 15] = 100;
             }},
            {"GOP N of the maker box", [&](std::string &b) { b[b.find("ZELV") + 4 + 6] = 9; }},
        };
        for (const auto &[what, apply] : cases) {
            SCOPED_TRACE(what);
            std::string b = good;
            apply(b);
            card_write("d:\\BAD.MP4", b);
            EXPECT_EQ(iso_divide(&env, 40 * TICK, "d:\\BAD.MP4", "d:\\P1.MP4", "d:\\P2.MP4"), -1);
            EXPECT_TRUE(logged("the demuxer refuses it"));
            EXPECT_TRUE(card_read("d:\\BAD.MP4") == b);
            EXPECT_FALSE(isoe::exists("d:\\P1.MP4"));
            EXPECT_FALSE(isoe::exists("d:\\P2.MP4"));
        }
        EXPECT_EQ(iso_divide(&env, 40 * TICK, "d:\\OWN3.MP4", "d:\\P1.MP4", "d:\\P2.MP4"), 0);
    });
    fsck();
}

// Hostile variants of ffmpeg's files (movie box before and after the media): truncated boxes,
// bad sizes, missing tables, and tables the demuxer refuses though each is well-formed. Divide
// refuses every one with the input byte for byte as it was and no output; the well-formed file
// itself, read with the GOP record its own sync samples give, still divides and plays.
TEST_F(IsoEdit, DivideRefusesHostileForeignFiles)
{
    hosttools::require({"ffmpeg", "ffprobe", "mcopy", "mediainfo", "fsck.fat"});
    card_with_foreign();
    with_card([&] {
        edit_services();
        keep("FFHEAD.MP4"), keep("FFTAIL.MP4");
        auto word = [](std::string &b, const char *type, size_t off, UW v) {
            const size_t p = b.find(type);
            ASSERT_NE(p, std::string::npos) << type;
            for (int i = 0; i < 4; i++) b[p - 4 + off + i] = char(v >> (24 - 8 * i));
        };
        auto rename = [](std::string &b, const char *type, const char *to) {
            const size_t p = b.find(type);
            ASSERT_NE(p, std::string::npos) << type;
            b.replace(p, 4, to);
        };
        struct hostile {
            const char *what;
            bool tables_fine;   // only the demuxer's parse finds the fault
            std::function<void(std::string &)> apply;
        };
        const std::vector<hostile> cases = {
            {"no media data box", true, [&](std::string &b) { rename(b, "mdat", "free"); }},
            {"decoding times without entries", true, [&](std::string &b) { word(b, "stts", 12, 0); }},
            {"sample entry without avcC", true, [&](std::string &b) { rename(b, "avcC", "avcX"); }},
            {"sync samples out of order", true, [&](std::string &b) { word(b, "stss", 16, 61), word(b, "stss", 20, 1); }},
            {"SPS longer than the player takes", true, [&](std::string &b) {
                 const size_t p = b.find("avcC") - 4;
                 b[p + 14] = 0, b[p + 15] = 100;
             }},
            {"movie box beyond the file's end", false, [&](std::string &b) { word(b, "moov", 0, 0x7ffffff0); }},
            {"movie box of 4 bytes", false, [&](std::string &b) { word(b, "moov", 0, 4); }},
            {"sample sizes beyond their box", false, [&](std::string &b) { word(b, "stsz", 16, 0x10000000); }},
            {"sample table box cut short", false, [&](std::string &b) { word(b, "stsz", 0, 12); }},
            {"no chunk offsets", false, [&](std::string &b) { rename(b, "stco", "stcX"); }},
            {"no handler", false, [&](std::string &b) { rename(b, "hdlr", "hdlX"); }},
            {"no movie header", false, [&](std::string &b) { rename(b, "mvhd", "mvhX"); }},
            {"chunk runs from chunk 0", false, [&](std::string &b) { word(b, "stsc", 16, 0); }},
            {"file cut in its media", false, [&](std::string &b) { b.resize(b.size() / 2); }},
            {"file cut in its first box", false, [&](std::string &b) { b.resize(20); }},
        };
        for (const char *src : {"FFHEAD.MP4", "FFTAIL.MP4"}) {
            const std::string good = bytes_of(host[src]);
            for (const hostile &h : cases) {
                SCOPED_TRACE(std::string(src) + ": " + h.what);
                std::string b = good;
                h.apply(b);
                ASSERT_NE(b, good);
                card_write("d:\\BAD.MP4", b);
                EXPECT_EQ(iso_divide(&env, 40 * TICK, "d:\\BAD.MP4", "d:\\P1.MP4", "d:\\P2.MP4"), -1);
                EXPECT_TRUE(logged("ISO_EDIT divide(): get target pos fail"));
                if (h.tables_fine) {
                    EXPECT_TRUE(logged("the demuxer refuses it"));
                }
                EXPECT_TRUE(card_read("d:\\BAD.MP4") == b);
                EXPECT_FALSE(isoe::exists("d:\\P1.MP4"));
                EXPECT_FALSE(isoe::exists("d:\\P2.MP4"));
            }
        }
        ASSERT_EQ(ff_remove("d:\\BAD.MP4"), 0);
        EXPECT_EQ(iso_divide(&env, 40 * TICK, "d:\\FFHEAD.MP4", "d:\\P1.MP4", "d:\\P2.MP4"), 0);
    });
    fsck();
    const std::string a = extract("P1.MP4"), b = extract("P2.MP4"), src = host["FFHEAD.MP4"];
    check_playable(a), check_playable(b);
    EXPECT_EQ(probe_count(a, "v"), 30);
    EXPECT_EQ(probe_count(b, "v"), probe_count(src, "v") - 30);
    EXPECT_EQ(cat(frame_md5s(a), frame_md5s(b)), frame_md5s(src));
}

// A sound-only file (ffmpeg's AAC in MP4) is divided at the sound frame at or before the mark,
// given in the sound's time scale: the two parts' frames in turn are the source's, and each part
// decodes cleanly.
TEST_F(IsoEdit, DivideOfASoundOnlyFile)
{
    hosttools::require({"ffmpeg", "mcopy", "fsck.fat"});
    make_card("-F 16 -s 8", 64 * 1024);
    const std::string src = dir + "/snd.mp4";
    sh("ffmpeg -v error -y -f lavfi -t 3 -i sine=f=1000:sample_rate=48000 -c:a aac -fflags +bitexact '" + src + "'");
    put(src, "SND.MP4");
    with_card([&] {
        edit_services();
        ASSERT_EQ(iso_divide(&env, 72000, "d:\\SND.MP4", "d:\\A.MP4", "d:\\B.MP4"), 0) << coretest::kernel_console();
        EXPECT_FALSE(isoe::exists("d:\\SND.MP4"));
    });
    fsck();
    auto packets_of = [&](const std::string &f) {
        const std::string raw = f + ".raw";
        sh("ffmpeg -v error -y -i '" + f + "' -map 0:a -c copy -f data '" + raw + "'");
        return bytes_of(raw);
    };
    const std::string a = extract("A.MP4"), b = extract("B.MP4");
    for (const std::string &f : {a, b}) EXPECT_EQ(sh("ffmpeg -v error -i '" + f + "' -f null - 2>&1"), "") << f;
    const long na = probe_count(a, "a", "nb_read_packets"), nb = probe_count(b, "a", "nb_read_packets");
    EXPECT_NEAR(double(na), 72000.0 / 1024, 1.5);
    EXPECT_EQ(na + nb, probe_count(src, "a", "nb_read_packets"));
    EXPECT_TRUE(packets_of(a) + packets_of(b) == packets_of(src));
}

// The other edits of sound-only files, marks in the sound's time scale at the frame at or before
// them: a crop (in place, and into a new file with the source kept) keeps the frames from mark a
// to mark b, a partial delete the others, a merge of
// the two halves of a divide gives the source's frames again; each output decodes cleanly and
// its frames are the source's own.
TEST_F(IsoEdit, CropPartialDeleteAndMergeOfSoundOnlyFiles)
{
    hosttools::require({"ffmpeg", "ffprobe", "mcopy", "fsck.fat"});
    make_card("-F 16 -s 8", 64 * 1024);
    const std::string src = dir + "/snd.mp4";
    sh("ffmpeg -v error -y -f lavfi -t 3 -i sine=f=1000:sample_rate=48000 -c:a aac -fflags +bitexact '" + src + "'");
    for (const char *n : {"S1.MP4", "S2.MP4", "S3.MP4"}) put(src, n);
    with_card([&] {
        edit_services();
        ASSERT_EQ(iso_crop(&env, 24000, 96000, "d:\\S1.MP4", "d:\\N.MP4", 3, nullptr, 0), 0) << coretest::kernel_console();
        ASSERT_EQ(iso_crop(&env, 24000, 96000, "d:\\S1.MP4", "d:\\C.MP4", 0, nullptr, 0), 0) << coretest::kernel_console();
        ASSERT_EQ(iso_partial_delete(&env, 24000, 96000, "d:\\S2.MP4", "d:\\D.MP4"), 0) << coretest::kernel_console();
        ASSERT_EQ(iso_divide(&env, 72000, "d:\\S3.MP4", "d:\\A.MP4", "d:\\B.MP4"), 0) << coretest::kernel_console();
        ASSERT_EQ(iso_merge(&env, "d:\\A.MP4", "d:\\B.MP4", "d:\\M.MP4"), 0) << coretest::kernel_console();
    });
    fsck();
    const std::vector<std::string> pk = sound_packets(src);
    ASSERT_FALSE(pk.empty());
    auto frames = [&](size_t from, size_t to) { return joined(pk, from, to); };
    auto packets_of = [&](const std::string &f) { return joined(sound_packets(f), 0, ~size_t(0)); };
    const size_t a = 24000 / 1024, b = 96000 / 1024;   // the frames at or before the marks
    const std::string c = extract("C.MP4"), d = extract("D.MP4"), m = extract("M.MP4"), n = extract("N.MP4");
    for (const std::string &f : {c, d, m, n}) EXPECT_EQ(sh("ffmpeg -v error -i '" + f + "' -f null - 2>&1"), "") << f;
    EXPECT_TRUE(packets_of(c) == frames(a, b));
    EXPECT_TRUE(packets_of(n) == frames(a, b));
    EXPECT_TRUE(packets_of(d) == frames(0, a) + frames(b, pk.size()));
    EXPECT_TRUE(packets_of(m) == frames(0, pk.size()));
    EXPECT_EQ(probe_count(m, "a", "nb_read_packets"), long(pk.size()));
}

// A merge into a new file of segments of sound-only files, marks in the sound's time scale at
// the frame at or before them: the output's packets are the segments' in turn, ffmpeg decodes
// it, the sources stay as they were, and a video file is not joined to the sound.
TEST_F(IsoEdit, MergeToNewFileOfSoundOnlyFiles)
{
    hosttools::require({"ffmpeg", "ffprobe", "mcopy", "fsck.fat"});
    make_card("-F 16 -s 8", 64 * 1024);
    const std::string s1 = dir + "/snd1.mp4", s2 = dir + "/snd2.mp4";
    sh("ffmpeg -v error -y -f lavfi -t 3 -i sine=f=1000:sample_rate=48000 -c:a aac -fflags +bitexact '" + s1 + "'");
    sh("ffmpeg -v error -y -f lavfi -t 2 -i sine=f=440:sample_rate=48000 -c:a aac -fflags +bitexact -movflags +faststart '" +
       s2 + "'");
    put(s1, "S1.MP4"), put(s2, "S2.MP4");
    put(ffmake(dir, "vid.mp4", "-ac 2"), "VID.MP4");
    std::vector<UB> table(648);
    with_card([&] {
        edit_services();
        env.instances = table.data(), env.max_instances = 1;
        auto add = [&](const char *src, UW a, UW b) {
            const uint32_t cmd[9] = {3, 0, u(src), 0, a, 0, b, 0, 0};
            return iso_merge_new(&env, cmd);
        };
        const uint32_t open_cmd[3] = {1, u("d:\\NEW.MP4"), 0}, close_cmd[1] = {2};
        ASSERT_EQ(iso_merge_new(&env, open_cmd), 0);
        EXPECT_EQ(add("d:\\S1.MP4", 24000, 24500), -3);
        ASSERT_EQ(add("d:\\S1.MP4", 24000, 96000), 0) << coretest::kernel_console();
        EXPECT_EQ(add("d:\\VID.MP4", 0, 60 * TICK), -1);
        ASSERT_EQ(add("d:\\S2.MP4", 0, 48000), 0) << coretest::kernel_console();
        ASSERT_EQ(iso_merge_new(&env, close_cmd), 0) << coretest::kernel_console();
        EXPECT_TRUE(card_read("d:\\S1.MP4") == bytes_of(s1));
        EXPECT_TRUE(card_read("d:\\S2.MP4") == bytes_of(s2));
    });
    fsck();
    const std::string out = extract("NEW.MP4");
    EXPECT_EQ(sh("ffmpeg -v error -i '" + out + "' -f null - 2>&1"), "");
    const std::vector<std::string> p1 = sound_packets(s1), p2 = sound_packets(s2);
    ASSERT_FALSE(p1.empty());
    ASSERT_FALSE(p2.empty());
    EXPECT_TRUE(joined(sound_packets(out), 0, ~size_t(0)) == joined(p1, 24000 / 1024, 96000 / 1024) + joined(p2, 0, 48000 / 1024));
    EXPECT_EQ(probe_count(out, "a", "nb_read_packets"), long(96000 / 1024 - 24000 / 1024 + 48000 / 1024));
}

namespace {
// The position of a box type's first occurrence in a file's bytes (its size field), or npos.
size_t box_at(const std::string &b, const char *type)
{
    const size_t t = b.find(type);
    return t == std::string::npos || t < 4 ? std::string::npos : t - 4;
}
}  // namespace

// The maker kind: an MP4 of the MSNV layout is edited keeping its file-type box; a MOV whose
// information box names FUJI is refused with the file untouched.
TEST_F(IsoEdit, MakerKindChoosesTheFlavour)
{
    hosttools::require({"ffmpeg", "ffprobe", "mcopy", "mediainfo", "fsck.fat"});
    make_card("-F 16 -s 8", 32 * 1024);
    feeder f;
    const std::string msnv = std::string("\0\0\0\x1c" "ftypMSNV\0\0\0\0MSNVmp42isom", 28);
    std::string fuji;
    with_card([&] {
        edit_services();
        own(f, "d:\\OWN3.MP4");
        mux = &fmt_movmux_ops;
        own(f, "d:\\OWN3.MOV");
        mux = &fmt_mp4mux_ops;
        // MSNV: a 28-byte file-type box, the movie box moved up and the "free" box after it grown
        std::string b = card_read("d:\\OWN3.MP4");
        const UW moov = rd_be32(reinterpret_cast<const UB *>(b.data()) + 32);
        ASSERT_EQ(b.substr(36, 4), "moov");
        ASSERT_EQ(b.substr(32 + moov + 4, 4), "free");
        const UW free_size = rd_be32(reinterpret_cast<const UB *>(b.data()) + 32 + moov) + 4;
        const std::string grown{char(free_size >> 24), char(free_size >> 16), char(free_size >> 8), char(free_size)};
        card_write("d:\\OWN3.MP4", msnv + b.substr(32, moov) + grown + "free" + std::string(4, '\0') + b.substr(40 + moov));
        keep("OWN3.MP4");
        ASSERT_EQ(iso_divide(&env, 40 * TICK, "d:\\OWN3.MP4", "d:\\A.MP4", "d:\\B.MP4"), 0) << coretest::kernel_console();
        EXPECT_TRUE(card_read("d:\\A.MP4").substr(0, 28) == msnv);
        EXPECT_TRUE(card_read("d:\\B.MP4").substr(0, 28) == msnv);
        // FUJI: the maker box turned into an information box naming FUJI
        fuji = card_read("d:\\OWN3.MOV");
        const size_t z = box_at(fuji, "ZELV");
        ASSERT_NE(z, std::string::npos);
        fuji.replace(z + 4, 4, "\xa9inf");
        fuji.replace(z + 8, 8, std::string("\0\x38\0\0FUJI", 8));
        card_write("d:\\OWN3.MOV", fuji);
        EXPECT_EQ(iso_divide(&env, 40 * TICK, "d:\\OWN3.MOV", "d:\\A.MOV", "d:\\B.MOV"), -1);
        EXPECT_TRUE(logged("a FUJI movie is not edited"));
        EXPECT_EQ(iso_crop(&env, 35 * TICK, 70 * TICK, "d:\\OWN3.MOV", "d:\\C.MOV", 0, nullptr, 0), -1);
        EXPECT_TRUE(card_read("d:\\OWN3.MOV") == fuji);
        EXPECT_FALSE(isoe::exists("d:\\A.MOV"));
    });
    fsck();
    const std::string a = extract("A.MP4"), b = extract("B.MP4");
    check_playable(a), check_playable(b);
    EXPECT_EQ(cat(frame_md5s(a), frame_md5s(b)), frame_md5s(host["OWN3.MP4"]));
}

// Two of the camera's clips merge only with the same GOP N, GOP attribute and IDR interval in
// their maker boxes; an extra track of the first clip is padded up to its video's end with its
// last sample repeated.
TEST_F(IsoEdit, MergeChecksTheMakerBoxAndPadsExtraTracks)
{
    hosttools::require({"ffmpeg", "ffprobe", "mcopy", "fsck.fat"});
    make_card("-F 16 -s 8", 32 * 1024);
    feeder f;
    auto with_text = [&](const char *name, int frames, double audio_s) {
        f.v = f.a = f.t = 0;
        f.audio.clear();
        clip(f, frames, 2, audio_s);
        f.text = {"$GPRMC,000000,A,4807.038,N,01131.000,E*6A"};
        describe(f, name);
        *fmt_mc_at(m(), FMT_MV_MISC_COUNT) = 1;
        fmt_mc_set_u32(m(), FMT_MV_MISC0, fcc("gps0"));
        fmt_mc_set_u32(m(), FMT_MV_MISC0 + 4, 30000);   // one sample a second
        ASSERT_EQ(record(), 0);
        f.text.clear();
    };
    with_card([&] {
        edit_services();
        with_text("d:\\OWNA.MP4", 90, 3.0);
        with_text("d:\\OWNB.MP4", 60, 2.0);
        keep("OWNA.MP4"), keep("OWNB.MP4");
        const std::string b0 = card_read("d:\\OWNB.MP4");
        const size_t z = box_at(b0, "ZELV");
        ASSERT_NE(z, std::string::npos);
        struct change {
            size_t at;   // in the maker box: GOP N, GOP attribute, the IDR interval's low byte
            const char *what;
        };
        for (const change &c : {change{8 + 6, "GOP N"}, change{8 + 7, "GOP attribute"}, change{8 + 11, "IDR interval"}}) {
            std::string b = b0;
            b[z + c.at] = char(b[z + c.at] + 1);
            card_write("d:\\OTHER.MP4", b);
            EXPECT_EQ(iso_merge(&env, "d:\\OWNA.MP4", "d:\\OTHER.MP4", "d:\\X.MP4"), -1) << c.what;
            EXPECT_TRUE(logged("isofileedit:")) << c.what;
            EXPECT_TRUE(card_read("d:\\OTHER.MP4") == b) << c.what;
            EXPECT_FALSE(isoe::exists("d:\\X.MP4"));
        }
        ff_remove("d:\\OTHER.MP4");
        ASSERT_EQ(iso_merge(&env, "d:\\OWNA.MP4", "d:\\OWNB.MP4", "d:\\M.MP4"), 0) << coretest::kernel_console();
    });
    fsck();
    const std::string m = extract("M.MP4");
    EXPECT_EQ(frame_md5s(m), cat(frame_md5s(host["OWNA.MP4"]), frame_md5s(host["OWNB.MP4"])));
    // the first clip's text sample, repeated up to its video's end (3.003 s), then the second's
    const std::string packets =
        sh("ffprobe -v error -select_streams s -show_entries packet=pts,size -of csv=p=0 '" + m + "'");
    const std::string one = std::to_string(2 + std::string("$GPRMC,000000,A,4807.038,N,01131.000,E*6A").size());
    EXPECT_EQ(packets, "0," + one + "\n30000," + one + "\n60000," + one + "\n90000," + one + "\n") << packets;
    EXPECT_EQ(sh("ffmpeg -v error -i '" + m + "' -f null - 2>&1"), "");
}

namespace {

// The power-cut sweep, cut by the card: an edit is run once whole, counting the sectors it makes
// the card write; then, for each count k, it is run again on the card as it was with the power
// going after the k-th sector write (a request cut inside keeps its first sectors). Each card
// left so is booted afresh and the interrupted edit put right: the card is clean, and either
// every input is as it was and no output exists, or every output is as the whole edit made it
// and no input is left.
class IsoEditCut : public IsoEdit {
protected:
    struct edit_case {
        const char *what;
        std::vector<std::string> inputs, outputs;   // names in the root of D:
        std::function<int(isoedit_env &)> run;
        bool grows = false;   // a merge: its first input may come back grown to whole clusters
    };
    std::string base;   // the card with the inputs, before any edit
    std::set<std::string> base_names;

    void write_image(const std::string &bytes)
    {
        FILE *fp = fopen(img.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), fp);
        fclose(fp);
    }
    static std::set<std::string> root_names()
    {
        std::set<std::string> out;
        ff_find fd{};
        for (int k = ff_fsfirst("d:\\*.*", 0x27, &fd); k == 0; k = ff_fsnext(&fd)) out.insert(fd.short_name.s);
        return out;
    }
    std::vector<std::string> files_of(const std::vector<std::string> &names)
    {
        std::vector<std::string> out;
        for (const std::string &n : names) out.push_back(card_read("d:\\" + n));
        return out;
    }
    // A card with own recordings: 90 frames with 2.5 s of sound, then 60 frames with 2 s.
    void own_base(const std::vector<std::string> &names)
    {
        hosttools::require({"ffmpeg", "mcopy", "fsck.fat"});
        make_card("-F 16 -s 8", 32 * 1024);
        feeder f;
        with_card([&] {
            edit_services();
            for (size_t i = 0; i < names.size(); i++)
                own(f, ("d:\\" + names[i]).c_str(), i ? 60 : 90, i ? 2.0 : 2.5);
        });
        base = bytes_of(img);
    }
    // A fresh board on the card as it stands (or on `image`).
    void cold_start(const std::string *image = nullptr)
    {
        power_cycle();
        fatkit::kit_reset();
        disk.fail_after_writes = UINT32_MAX;
        if (image) write_image(*image);
    }
    // The cuts after sector write [from, to) of the n the edit makes, for part `part` of `parts`.
    void sweep(const edit_case &e, int part, int parts = 2)
    {
        SCOPED_TRACE(e.what);
        std::vector<std::string> before, after;
        cold_start(&base);
        uint64_t s0 = 0;
        with_card([&] {
            edit_services();
            before = files_of(e.inputs);
            base_names = root_names();
            s0 = disk.sectors_written;
            ASSERT_EQ(e.run(env), 0) << coretest::kernel_console();
            after = files_of(e.outputs);
        });
        const uint64_t n = disk.sectors_written - s0;
        ASSERT_GE(n, 6u);
        const uint64_t from = n * part / parts, to = n * (part + 1) / parts;
        int undone = 0, finished = 0, leftovers = 0;
        std::string broken;
        for (uint64_t k = from; k < to; k++) {
            SCOPED_TRACE("cut after sector write " + std::to_string(k));
            std::string why;
            cold_start(&base);
            with_card([&] {
                edit_services();
                disk.fail_after_writes = UW(disk.sectors_written + k);
                e.run(env);
            });
            cold_start();
            int r = -9;
            // the last cut of the first part is put right by the next edit itself, which then runs
            const bool again = part == 0 && k + 1 == to;
            with_card([&] {
                edit_services();
                if (again) {
                    if (e.run(env) != 0) why += "the next edit failed; ";
                    for (const std::string &x : e.outputs)
                        if (!isoe::exists(("d:\\" + x).c_str())) why += "no " + x + "; ";
                    for (const std::string &x : e.inputs)
                        if (isoe::exists(("d:\\" + x).c_str())) why += x + " left; ";
                } else {
                    r = iso_edit_recover_interrupted('d');
                    if (r < 0) why += "recovery failed; ";
                    bool inputs = true, outputs = true;
                    for (size_t i = 0; i < e.inputs.size(); i++)
                        inputs &= i == 0 && e.grows ? restored_or_grown(card_read("d:\\" + e.inputs[i]), before[i])
                                                    : card_read("d:\\" + e.inputs[i]) == before[i];
                    for (size_t i = 0; i < e.outputs.size(); i++) outputs &= card_read("d:\\" + e.outputs[i]) == after[i];
                    for (const std::string &x : e.outputs) inputs &= !isoe::exists(("d:\\" + x).c_str());
                    for (const std::string &x : e.inputs) outputs &= !isoe::exists(("d:\\" + x).c_str());
                    if (inputs == outputs) why += "neither the inputs nor the outputs whole; ";
                    undone += inputs, finished += outputs;
                    // nothing of the edit is left beside them
                    std::set<std::string> want = base_names;
                    for (const std::string &x : inputs ? e.outputs : e.inputs) want.erase(x);
                    for (const std::string &x : inputs ? e.inputs : e.outputs) want.insert(x);
                    if (root_names() != want) why += "other files left; ";
                }
                if (isoe::exists("d:\\ISOEDIT.JNL")) why += "the journal left; ";
            });
            const int fs = fsck_after_cut(img, why);
            leftovers += fs > 0;
            if (!why.empty()) {
                ADD_FAILURE() << "cut after sector write " << k << ": " << why << coretest::kernel_console();
                broken += " " + std::to_string(k);
            }
            if (again) finished++;
        }
        std::printf("%s: power cuts after sector writes %llu to %llu of %llu: %d undone, %d finished, broken:%s; "
                    "%d with a second FAT behind or a cluster not yet linked\n",
                    e.what, (unsigned long long)from, (unsigned long long)to - 1, (unsigned long long)n, undone, finished,
                    broken.empty() ? " none" : broken.c_str(),
                    leftovers);
    }
};

}  // namespace

// Each edit of own recordings, cut at every point (in two halves): divide, in-place crop,
// partial delete, merge.
namespace {
const char *const ONE[] = {"OWN3.MP4"}, *const TWO[] = {"OWNA.MP4", "OWNB.MP4"};
}  // namespace

#define CUT_TESTS(name, inputs, ...)                                     \
    TEST_F(IsoEditCut, name##FirstHalf)                                   \
    {                                                                     \
        own_base({std::begin(inputs), std::end(inputs)});                 \
        sweep(__VA_ARGS__, 0);                                            \
    }                                                                     \
    TEST_F(IsoEditCut, name##SecondHalf)                                  \
    {                                                                     \
        own_base({std::begin(inputs), std::end(inputs)});                 \
        sweep(__VA_ARGS__, 1);                                            \
    }

CUT_TESTS(PowerCutDuringDivide, ONE, {"divide", {"OWN3.MP4"}, {"P1.MP4", "P2.MP4"}, [](isoedit_env &env) {
              return iso_divide(&env, 40 * TICK, "d:\\OWN3.MP4", "d:\\P1.MP4", "d:\\P2.MP4");
          }})
CUT_TESTS(PowerCutDuringCrop, ONE, {"crop", {"OWN3.MP4"}, {"P1.MP4"}, [](isoedit_env &env) {
              return iso_crop(&env, 35 * TICK, 70 * TICK, "d:\\OWN3.MP4", "d:\\P1.MP4", 0, nullptr, 0);
          }})
CUT_TESTS(PowerCutDuringPartialDelete, ONE, {"partial delete", {"OWN3.MP4"}, {"P1.MP4"}, [](isoedit_env &env) {
              return iso_partial_delete(&env, 35 * TICK, 70 * TICK, "d:\\OWN3.MP4", "d:\\P1.MP4");
          }})
CUT_TESTS(PowerCutDuringMerge, TWO, {"merge", {"OWNA.MP4", "OWNB.MP4"}, {"P1.MP4"}, [](isoedit_env &env) {
              return iso_merge(&env, "d:\\OWNA.MP4", "d:\\OWNB.MP4", "d:\\P1.MP4");
          }, true})
