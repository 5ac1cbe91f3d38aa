// The DCF file editor on a FAT card with the DCF engine, the ISO demuxer and the ISO edit module:
// clips recorded by the muxer (M = 3, IDR every 15 frames, AAC), edited through the editor entry
// as the application does it. The oracles: ffmpeg's frame md5 lists of what is left against
// slices of the sources', mtools' listing of the card against what the DCF engine answers, and
// byte equality where nothing may change.
#include "dcf_edit_world.h"

#include "../dcf/dcf_fedt_int.h"

#include <strings.h>

#include <map>

#include "dmf/dcf_types.h"
#include "dmf/dmf_dcf.h"
#include "mw/dcf_fedt.h"
#include "mw/dmf.h"
#include "mw/editor_api.h"
#include "mw/editor.h"
#include "mw/editor2.h"
#include "mw/isodemux.h"
#include "mw/isoedit.h"
#include "mwsys/registry.h"
#include "storage/mwfio.h"

using namespace isotest;

// A file the test says is larger than the card could hold.
namespace {
std::string g_big_name;
uint64_t g_big_size;
}  // namespace
extern "C" uint64_t __real_mw_get_file_size(const char *path);
extern "C" uint64_t __wrap_mw_get_file_size(const char *path)
{
    if (!g_big_name.empty() && path && strcasecmp(path, g_big_name.c_str()) == 0) return g_big_size;
    return __real_mw_get_file_size(path);
}

namespace {

constexpr char DIR[] = "D:\\DCIM\\100ZELIV\\";
std::string at(const char *base) { return std::string(DIR) + base; }

// One encode per run: 90 frames (6 GOPs) and 3 s of AAC.
feeder &frames()
{
    static feeder f;
    return f;
}

class DcfEdit : public DcfEditWorld {
protected:
    int ed = -1;   // the DCF editor's id
    std::map<std::string, std::vector<std::string>> md5;   // card name -> framemd5 before any edit

    void SetUp() override
    {
        IsoMux::SetUp();
        g_big_name.clear();
        fmt_set_dcf_parts(nullptr);
        if (frames().video.empty()) {
            feeder &f = frames();
            clip(f, 90, 2, 3.0);
        }
    }
    // Inside with_card: the services, the DCF engine on D: and the editor as the start-up makes it.
    void world() { editor_world(&ed); }
    // A recording of the first `n` frames (and the sound that goes with them) under a DCF name.
    void rec(const char *base, int n = 90, bool audio = true)
    {
        feeder f;
        f.video.assign(frames().video.begin(), frames().video.begin() + n);
        f.audio.assign(frames().audio.begin(), frames().audio.begin() + std::min<size_t>(frames().audio.size(), size_t(n * 1001 * 48 / 1024 / 30 + 1)));
        if (!audio) f.audio.clear();
        movie_desc d{320, 240, 30000, 1001, 3};
        d.audio = audio;
        describe(f, at(base), d);
        ASSERT_EQ(record(), 0);
    }
    // Records the files, then starts the DCF engine over them (as after a boot).
    void clips(std::initializer_list<std::pair<const char *, int>> files)
    {
        for (auto &f : files) rec(f.first, f.second);
        start_dcf();
    }
    std::string host_copy(const std::string &card_name, const std::string &tag)
    {
        const std::string out = dir + "/" + tag;
        ff_file *fp = ff_fopen(card_name.c_str(), "r");
        if (!fp) return "";
        std::string b;
        char buf[32768];
        for (UW n; (n = ff_fread(buf, 1, sizeof buf, fp)) > 0;) b.append(buf, n);
        ff_fclose(fp);
        FILE *h = fopen(out.c_str(), "wb");
        fwrite(b.data(), 1, b.size(), h);
        fclose(h);
        return out;
    }
    std::vector<std::string> l(const char *base) { return frame_md5s(host_copy(at(base), std::string("h_") + base)); }
    std::string bytes(const char *base)
    {
        std::string b;
        ff_file *fp = ff_fopen(at(base).c_str(), "r");
        if (!fp) return b;
        char buf[32768];
        for (UW n; (n = ff_fread(buf, 1, sizeof buf, fp)) > 0;) b.append(buf, n);
        ff_fclose(fp);
        return b;
    }

    // The message manager delivers in its own task.
    static void settle() { dly_tsk(50); }
    int imm(UW cmd, UW p2 = 0) { return mw_editor_cmd(cmd, UW(ed), p2); }
    int add(const char *base)
    {
        static std::string names[8];
        static int next;
        std::string &n = names[next++ % 8];
        n = at(base);
        const UW p[3] = {u(n.c_str()), 0, 0};
        return imm(EDT_DCF_ADD_EDIT_LIST, u(p));
    }
    // A queued command, waited for: the result message it posted.
    UW run(UW cmd, UW p2 = 0)
    {
        settle();
        posted().clear();
        EXPECT_EQ(mw_editor_cmd(cmd | E2_WAIT, UW(ed), p2), 0);
        settle();
        for (UW m : posted())
            if ((m & 0xffffff00u) == 0xbb000000u && m != 0xbb000002u) return m;
        return 0xffffffffu;
    }
    int dcf(UW cmd, std::initializer_list<UW> words)
    {
        static uint32_t p[8];
        int i = 0;
        for (UW v : words) p[i++] = v;
        const uint32_t id[2] = {0, 2};
        return mw_dmf_cmd(cmd, id, p);
    }
    int segments(const char *base)
    {
        const std::string n = at(base);
        return dcf(MW_DMF_GET_SEGMENT_NUM, {2, u(n.c_str())});
    }
    std::string part(const char *base, int i)
    {
        static char b[128];
        const std::string n = at(base);
        return dcf(MW_DMF_GET_SPLIT_FILE, {2, UW(i), u(b), u(n.c_str()), 0}) < 0 ? "" : std::string(b);
    }
    // The card's movie files, as mtools lists them.
    std::vector<std::string> card_files()
    {
        const std::string o = sh("mdir -b -i '" + img + "' ::/DCIM/100ZELIV 2>/dev/null");
        std::vector<std::string> r;
        for (size_t at = 0; at < o.size();) {
            const size_t nl = o.find('\n', at);
            std::string line = o.substr(at, nl - at);
            at = nl == std::string::npos ? o.size() : nl + 1;
            const size_t slash = line.rfind('/');
            if (slash != std::string::npos) line = line.substr(slash + 1);
            if (!line.empty()) r.push_back(line);
        }
        std::sort(r.begin(), r.end());
        return r;
    }
    // What DCF answers for the clips: every part of each, by name.
    std::vector<std::string> dcf_files(std::initializer_list<const char *> mains)
    {
        std::vector<std::string> r;
        for (const char *m : mains) {
            const int n = segments(m);
            for (int i = 0; i < n; i++) {
                const std::string p = part(m, i);
                r.push_back(p.substr(p.rfind('\\') + 1));
            }
        }
        std::sort(r.begin(), r.end());
        return r;
    }
    void marks(UW a_ms, UW b_ms)
    {
        imm(EDT_DCF_SET_MARK_A, a_ms);
        imm(EDT_DCF_SET_MARK_B, b_ms);
    }
};

// The time of frame n of the clip, in ms, a little after the frame starts.
constexpr UW TICK = 1001;   // a frame in the files' 30000 time scale
UW ms(int n) { return UW((uint64_t(n) * 1001 + 500) / 30); }

[[maybe_unused]] std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<std::string> cut(const std::vector<std::string> &a, size_t from, size_t to = ~size_t(0))
{
    return std::vector<std::string>(a.begin() + long(from), a.begin() + long(std::min(to, a.size())));
}

TEST_F(DcfEdit, EditListMarksAndSettings)
{
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        world();
        clips({{"ZELI0001.MP4", 30}});
        // A missing file is listed; the fifth entry is refused with the list-full message.
        posted().clear();
        for (int i = 0; i < 4; i++) EXPECT_EQ(add(i == 3 ? "ZELI0009.MP4" : "ZELI0001.MP4"), 0);
        EXPECT_TRUE(logged("edtmgr_add_edit_list: File D:\\DCIM\\100ZELIV\\ZELI0009.MP4 doesn't exist! Skipping.."));
        EXPECT_EQ(add("ZELI0001.MP4"), -1);
        settle();
        EXPECT_EQ(count_of(0xbb000002u), 1);
        // One entry: nothing to check a merge against.
        EXPECT_EQ(imm(EDT_DCF_CLEAR_EDIT_LIST), 0);
        ASSERT_EQ(add("ZELI0001.MP4"), 0);
        EXPECT_EQ(imm(EDT_DCF_CHECK_MERGING), -5);
        // A queued command that fails still empties the list: the next one finds nothing.
        marks(1000, 1000);
        EXPECT_EQ(run(EDT_DCF_CROP), 0xbb000005u);   // equal marks
        EXPECT_EQ(run(EDT_DCF_CROP), 0xbb000001u);   // empty list
        EXPECT_EQ(imm(EDT_DCF_CHECK_MERGING), -5);
        // A second output name is refused; unknown commands fail.
        const std::string o = at("OUT.MP4");
        EXPECT_EQ(imm(EDT_DCF_ADD_OUT_NAME, u(o.c_str())), 0);
        posted().clear();
        EXPECT_EQ(imm(EDT_DCF_ADD_OUT_NAME, u(o.c_str())), -1);
        settle();
        EXPECT_EQ(count_of(0xbb000002u), 1);
        EXPECT_EQ(imm(0xbb001205u), -1);
        EXPECT_EQ(run(0xbb00110eu), 0xbb000001u);
        // The source list holds two names however often one index is set: one name is no merge.
        imm(EDT_DCF_SET_MERGE_MODE, 1);
        for (int i = 0; i < 3; i++) {
            const UW p[2] = {0, u(o.c_str())};
            EXPECT_EQ(imm(EDT_DCF_SET_SRC, u(p)), 0);
        }
        const UW bad[2] = {2, u(o.c_str())};
        EXPECT_EQ(imm(EDT_DCF_SET_SRC, u(bad)), -1);
        EXPECT_EQ(run(EDT_DCF_MERGE), 0xbb000001u);
        // Recovery and deletion find nothing in the index store for these names.
        EXPECT_EQ(add("ZELI0001.MP4"), 0);
        EXPECT_EQ(run(EDT_DCF_RECOVER_ALL), 0xbb000001u);
        EXPECT_TRUE(logged("edt_dcf_recover_file : Index  D:\\DCIM\\100ZELIV\\ZELI0001.MP4 doesn't exist"));
        EXPECT_EQ(add("ZELI0001.MP4"), 0);
        EXPECT_NE(run(EDT_DCF_DELETE_FILES), 0xbb000000u);
        EXPECT_TRUE(dcfedt::file_exists(at("ZELI0001.MP4").c_str()));
        // Required space of anything but a crop to a new file.
        UW kb = 0;
        const UW q[2] = {EDT_DCF_DIVIDE, u(&kb)};
        EXPECT_EQ(imm(EDT_DCF_REQUIRED_SPACE, u(q)), 0);
        EXPECT_EQ(kb, 16384u);
        // A merge to a new file from a playlist: no playlist service is registered, and it says so.
        EXPECT_EQ(imm(EDT_DCF_CLEAR_EDIT_LIST), 0);
        EXPECT_EQ(add("ZELI0001.pls"), 0);
        kb = 7;
        const UW pls[2] = {EDT_DCF_MERGE2NEW, u(&kb)};
        EXPECT_EQ(imm(EDT_DCF_REQUIRED_SPACE, u(pls)), -1);
        EXPECT_TRUE(logged("No Playlist was registered."));
        EXPECT_EQ(kb, 7u);
    });
}

// Divides of a clip of three segments (each the same 90 frames); the card and what DCF answers
// afterwards must agree, and each file holds the frames it should.
// The DCF layer tells the format manager which files make up a clip: a split recording's
// duration is the sum of its files'.
TEST_F(DcfEdit, MediaInformationOfASplitClipSumsItsFiles)
{
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        world();
        const UW sid = 0;   // the file back-end, the first one the services register
        const stream_io_ops *io = nullptr;
        ASSERT_EQ(VQP_stream_cmd(MW_STREAM_CREATE, sid, u(&io)), 0);
        ASSERT_EQ(io, &str_fio_ops);
        rec("ZELI0001.MP4", 90);
        rec("ZE010001.MP4", 60);
        rec("ZE020001.MP4", 30);
        const std::string main_name = at("ZELI0001.MP4");
        const auto duration = [&] {
            EXPECT_EQ(VQP_format_cmd(MW_FORMAT_FLUSH_CACHE, 0, FMT_MEDIA_MOVIE), 0);
            uint8_t info[144] = {1};
            UW args[4] = {u(&fmt_isodemux_ops), u(main_name.c_str()), u(info), sid};
            EXPECT_EQ(VQP_format_cmd(MW_FORMAT_GET_MEDIA_INFO, u(args), 0), 0);
            uint32_t d;
            memcpy(&d, info + 24, 4);
            return d;
        };
        const uint32_t alone = duration();   // nothing registered yet: the main file alone
        EXPECT_NEAR(alone, ms(90), 40);
        start_dcf();
        ASSERT_EQ(dmf_movie_part_count(main_name.c_str()), 3);
        char name[64];
        ASSERT_EQ(dmf_movie_part_name(main_name.c_str(), 2, name, sizeof name), 0);
        EXPECT_STREQ(name, at("ZE020001.MP4").c_str());
        EXPECT_EQ(dmf_movie_part_name(main_name.c_str(), 2, name, 10), -1);   // does not fit
        EXPECT_NEAR(duration(), ms(90 + 60 + 30), 120);
    });
}

struct divide_case {
    const char *what;
    int mark_frame;   // on the clip's time line
    UW mode;
    std::vector<std::string> files;                  // on the card afterwards
    std::vector<std::pair<const char *, int>> clips;   // main name, segments DCF answers
    std::vector<std::pair<const char *, std::pair<int, int>>> content;   // file, source frames [from, to)
    std::vector<std::pair<const char *, const char *>> untouched;      // file now, source file before
};

class DcfDivide : public DcfEdit, public ::testing::WithParamInterface<divide_case> {};

TEST_P(DcfDivide, KeepsDcfNamesAndFramesConsistent)
{
    const divide_case &k = GetParam();
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        world();
        clips({{"ZELI0001.MP4", 90}, {"ZE010001.MP4", 90}, {"ZE020001.MP4", 90}});
        ASSERT_EQ(segments("ZELI0001.MP4"), 3);
        const std::vector<std::string> src = l("ZELI0001.MP4");
        ASSERT_EQ(src.size(), 90u);
        std::map<std::string, std::string> before;
        for (const char *n : {"ZELI0001.MP4", "ZE010001.MP4", "ZE020001.MP4"}) before[n] = bytes(n);
        ASSERT_EQ(add("ZELI0001.MP4"), 0);
        imm(EDT_DCF_SET_MARK_A, ms(k.mark_frame));
        EXPECT_EQ(run(EDT_DCF_DIVIDE, k.mode), 0xbb000000u) << k.what;
        EXPECT_EQ(card_files(), k.files) << k.what;
        std::vector<const char *> mains;
        for (auto &c : k.clips) {
            EXPECT_EQ(segments(c.first), c.second) << k.what << " " << c.first;
        }
        std::vector<std::string> answered;
        for (auto &c : k.clips) {
            const std::vector<std::string> f = dcf_files({c.first});
            answered.insert(answered.end(), f.begin(), f.end());
        }
        std::sort(answered.begin(), answered.end());
        EXPECT_EQ(answered, k.files) << k.what;
        for (auto &c : k.content) EXPECT_EQ(l(c.first), cut(src, size_t(c.second.first), size_t(c.second.second))) << k.what << " " << c.first;
        for (auto &u : k.untouched) EXPECT_TRUE(bytes(u.first) == before[u.second]) << k.what << " " << u.first;
    });
    fsck();
}

INSTANTIATE_TEST_SUITE_P(
    Clips, DcfDivide,
    ::testing::Values(
        // Mode 1 inside segment 1: the rest of segment 1 and segment 2 keep the names of segments 0
        // and 1; the third name is freed.
        divide_case{"delete left in segment 1", 90 + 50, 1, {"ZE010001.MP4", "ZELI0001.MP4"}, {{"ZELI0001.MP4", 2}},
                    {{"ZELI0001.MP4", {45, 90}}, {"ZE010001.MP4", {0, 90}}}, {{"ZE010001.MP4", "ZE020001.MP4"}}},
        // Before the first IDR of segment 2: the clips are the segments before and from it, by
        // renaming alone.
        divide_case{"between segments", 180 + 3, 0, {"ZE010001.MP4", "ZELI0001.MP4", "ZELI0002.MP4"},
                    {{"ZELI0001.MP4", 2}, {"ZELI0002.MP4", 1}}, {},
                    {{"ZELI0001.MP4", "ZELI0001.MP4"}, {"ZE010001.MP4", "ZE010001.MP4"}, {"ZELI0002.MP4", "ZE020001.MP4"}}},
        // Inside segment 1, both sides stay: two clips of two segments each.
        divide_case{"both sides", 90 + 50, 0, {"ZE010001.MP4", "ZE010002.MP4", "ZELI0001.MP4", "ZELI0002.MP4"},
                    {{"ZELI0001.MP4", 2}, {"ZELI0002.MP4", 2}},
                    {{"ZE010001.MP4", {0, 45}}, {"ZELI0002.MP4", {45, 90}}, {"ZE010002.MP4", {0, 90}}},
                    {{"ZELI0001.MP4", "ZELI0001.MP4"}}},
        // Mode 2 inside segment 2: segment 2 ends before the cut.
        divide_case{"delete right in segment 2", 180 + 40, 2, {"ZE010001.MP4", "ZE020001.MP4", "ZELI0001.MP4"},
                    {{"ZELI0001.MP4", 3}}, {{"ZE020001.MP4", {0, 30}}},
                    {{"ZELI0001.MP4", "ZELI0001.MP4"}, {"ZE010001.MP4", "ZE010001.MP4"}}}),
    [](const ::testing::TestParamInfo<divide_case> &i) {
        std::string n = i.param.what;
        for (char &ch : n) ch = isalnum(UB(ch)) ? ch : '_';
        return n;
    });

TEST_F(DcfEdit, CropKeepsTheSameSectionWithMarksInEitherOrder)
{
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        world();
        clips({{"ZELI0001.MP4", 90}, {"ZELI0002.MP4", 90}, {"ZELI0003.MP4", 90}});
        const std::vector<std::string> src = l("ZELI0001.MP4");
        const std::string before = bytes("ZELI0003.MP4");
        ASSERT_EQ(add("ZELI0001.MP4"), 0);
        marks(ms(20), ms(70));
        EXPECT_EQ(run(EDT_DCF_CROP), 0xbb000000u);
        ASSERT_EQ(add("ZELI0002.MP4"), 0);
        marks(ms(70), ms(20));
        EXPECT_EQ(run(EDT_DCF_CROP), 0xbb000000u);
        EXPECT_EQ(l("ZELI0001.MP4"), cut(src, 15, 60));
        EXPECT_EQ(l("ZELI0002.MP4"), cut(src, 15, 60));
        // Before the first IDR to past the last: nothing would be cut.
        ASSERT_EQ(add("ZELI0003.MP4"), 0);
        marks(ms(5), ms(88));
        EXPECT_EQ(run(EDT_DCF_CROP), 0xbb000005u);
        EXPECT_TRUE(bytes("ZELI0003.MP4") == before);
        EXPECT_EQ(card_files(), (std::vector<std::string>{"ZELI0001.MP4", "ZELI0002.MP4", "ZELI0003.MP4"}));
    });
    fsck();
}

// A sound recording (".M4A", AAC only) divided at a mark in milliseconds: the sound frames before
// the frame holding the mark stay in the file (mode 2), or those from it on (mode 1), or both
// sides become two recordings under DCF names (mode 0); every packet is the source's, in order,
// and ffmpeg decodes each part. A mark inside the first frame is refused with the file untouched.
TEST_F(DcfEdit, SoundDivideOfAnM4aRecording)
{
    hosttools::require({"ffmpeg", "ffprobe", "mcopy", "mdir", "fsck.fat"});
    make_card("-F 16 -s 8", 64 * 1024);
    const std::string src = dir + "/snd.m4a";
    sh("ffmpeg -v error -y -f lavfi -t 3 -i sine=f=1000:sample_rate=48000 -c:a aac -fflags +bitexact -f mp4 '" + src + "'");
    for (const char *n : {"ZELI0001.M4A", "ZELI0002.M4A", "ZELI0003.M4A"}) {
        int st = 0;
        const std::string o = sh("mmd -i '" + img + "' ::DCIM ::DCIM/100ZELIV 2>/dev/null; mcopy -o -i '" + img + "' '" + src +
                                     "' ::DCIM/100ZELIV/" + n, &st);
        ASSERT_EQ(st, 0) << o;
    }
    auto packets = [&](const std::string &f) {
        const std::string raw = f + ".raw";
        sh("ffmpeg -v error -y -i '" + f + "' -map 0:a -c copy -f data '" + raw + "'");
        const auto b = testsupport::read_host_file(raw);
        return std::string(b.begin(), b.end());
    };
    const std::string all = packets(src);
    const long frames = std::stol(sh("ffprobe -v quiet -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" + src + "'"));
    std::string one, two, three, four;
    with_card([&] {
        world();
        start_dcf();
        const std::string before = bytes("ZELI0001.M4A");
        ASSERT_EQ(add("ZELI0001.M4A"), 0);
        imm(EDT_DCF_SET_MARK_A, 10);   // inside the first frame (21.3 ms)
        EXPECT_EQ(run(EDT_DCF_DIVIDE, 2), 0xbb000005u);
        EXPECT_TRUE(bytes("ZELI0001.M4A") == before);
        imm(EDT_DCF_CLEAR_EDIT_LIST);
        ASSERT_EQ(add("ZELI0001.M4A"), 0);
        imm(EDT_DCF_SET_MARK_A, 1500);
        EXPECT_EQ(run(EDT_DCF_DIVIDE, 2), 0xbb000000u) << coretest::kernel_console();
        imm(EDT_DCF_CLEAR_EDIT_LIST);
        ASSERT_EQ(add("ZELI0002.M4A"), 0);
        EXPECT_EQ(run(EDT_DCF_DIVIDE, 1), 0xbb000000u);
        imm(EDT_DCF_CLEAR_EDIT_LIST);
        ASSERT_EQ(add("ZELI0003.M4A"), 0);
        EXPECT_EQ(run(EDT_DCF_DIVIDE, 0), 0xbb000000u);
        const std::vector<std::string> files = card_files();
        ASSERT_EQ(files.size(), 4u) << ::testing::PrintToString(files);
        one = host_copy(at("ZELI0001.M4A"), "one.m4a"), two = host_copy(at("ZELI0002.M4A"), "two.m4a");
        three = host_copy(at("ZELI0003.M4A"), "three.m4a"), four = host_copy(at(files[3].c_str()), "four.m4a");
    });
    fsck();
    for (const std::string &f : {one, two, three, four}) EXPECT_EQ(sh("ffmpeg -v error -i '" + f + "' -f null - 2>&1"), "") << f;
    // 1.5 s is inside frame 70 (1024 samples at 48 kHz): frames 0..69 before the cut
    const long a = std::stol(sh("ffprobe -v quiet -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" + one + "'"));
    EXPECT_EQ(a, 70);
    EXPECT_TRUE(packets(one) + packets(two) == all);
    EXPECT_TRUE(packets(three) + packets(four) == all);
    EXPECT_TRUE(packets(three) == packets(one));
    EXPECT_GT(frames, a);
}

TEST_F(DcfEdit, PartialDeleteOfTheStartAndOfTheMiddle)
{
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        world();
        clips({{"ZELI0001.MP4", 90}, {"ZELI0002.MP4", 90}});
        const std::vector<std::string> src = l("ZELI0001.MP4");
        // From before the first IDR: the clip's start up to mark B goes.
        ASSERT_EQ(add("ZELI0001.MP4"), 0);
        marks(ms(5), ms(50));
        EXPECT_EQ(run(EDT_DCF_PARTIAL_DELETE), 0xbb000000u);
        EXPECT_EQ(l("ZELI0001.MP4"), cut(src, 45, 90));
        // The middle, marks reversed: two divides and a merge into one file again.
        ASSERT_EQ(add("ZELI0002.MP4"), 0);
        marks(ms(65), ms(35));
        EXPECT_EQ(run(EDT_DCF_PARTIAL_DELETE), 0xbb000000u);
        EXPECT_EQ(l("ZELI0002.MP4"), cut(src, 0, 30) + cut(src, 60, 90));
        EXPECT_EQ(segments("ZELI0002.MP4"), 1);
        EXPECT_EQ(card_files(), (std::vector<std::string>{"ZELI0001.MP4", "ZELI0002.MP4"}));
        EXPECT_EQ(dcf_files({"ZELI0001.MP4", "ZELI0002.MP4"}), card_files());
    });
    fsck();
}

TEST_F(DcfEdit, MergeRewritesOrJoinsTheClips)
{
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        world();
        clips({{"ZELI0001.MP4", 60}, {"ZELI0002.MP4", 90}, {"ZELI0003.MP4", 90}, {"ZELI0004.MP4", 60},
               {"ZELI0005.MP4", 90}, {"ZELI0006.MP4", 45}, {"ZELI0007.MP4", 60}, {"ZE010007.MP4", 45}});
        const std::vector<std::string> l60 = l("ZELI0001.MP4"), l90 = l("ZELI0002.MP4");
        // Within the size limit: the second clip's media joins the first file.
        ASSERT_EQ(add("ZELI0001.MP4"), 0);
        ASSERT_EQ(add("ZELI0002.MP4"), 0);
        EXPECT_EQ(run(EDT_DCF_MERGE), 0xbb000000u);
        EXPECT_EQ(l("ZELI0001.MP4"), l60 + l90);
        EXPECT_EQ(segments("ZELI0001.MP4"), 1);
        // A last segment of 3.7 GB: the DCF management joins the clips, no file is rewritten.
        const std::string a = bytes("ZELI0003.MP4"), b = bytes("ZELI0004.MP4");
        g_big_name = at("ZELI0003.MP4"), g_big_size = (37ull << 30) / 10;   // 3.7 GiB
        ASSERT_EQ(add("ZELI0003.MP4"), 0);
        ASSERT_EQ(add("ZELI0004.MP4"), 0);
        EXPECT_EQ(run(EDT_DCF_MERGE), 0xbb000000u);
        g_big_name.clear();
        EXPECT_EQ(segments("ZELI0003.MP4"), 2);
        EXPECT_EQ(part("ZELI0003.MP4", 1), at("ZE010003.MP4"));
        EXPECT_TRUE(bytes("ZELI0003.MP4") == a);
        EXPECT_TRUE(bytes("ZE010003.MP4") == b);
        // Three entries: the second has no sound (refused), the third is still appended, and
        // the first failure is the answer.
        rec("ZELI0008.MP4", 30, false);
        start_dcf();
        ASSERT_EQ(add("ZELI0005.MP4"), 0);
        ASSERT_EQ(add("ZELI0008.MP4"), 0);
        ASSERT_EQ(add("ZELI0006.MP4"), 0);
        EXPECT_EQ(run(EDT_DCF_MERGE), 0xbb000007u);
        EXPECT_EQ(l("ZELI0005.MP4"), l90 + cut(l90, 0, 45));
        // A second clip of two segments is always joined.
        const std::string c0 = bytes("ZELI0007.MP4"), c1 = bytes("ZE010007.MP4");
        ASSERT_EQ(add("ZELI0001.MP4"), 0);
        ASSERT_EQ(add("ZELI0007.MP4"), 0);
        EXPECT_EQ(run(EDT_DCF_MERGE), 0xbb000000u);
        EXPECT_EQ(segments("ZELI0001.MP4"), 3);
        EXPECT_TRUE(bytes("ZE010001.MP4") == c0);
        EXPECT_TRUE(bytes("ZE020001.MP4") == c1);
        EXPECT_EQ(card_files(), (std::vector<std::string>{"ZE010001.MP4", "ZE010003.MP4", "ZE020001.MP4", "ZELI0001.MP4",
                                                          "ZELI0003.MP4", "ZELI0005.MP4", "ZELI0008.MP4"}));
        EXPECT_EQ(dcf_files({"ZELI0001.MP4", "ZELI0003.MP4", "ZELI0005.MP4", "ZELI0008.MP4"}), card_files());
    });
    fsck();
}

TEST_F(DcfEdit, MergeToANewFileLeavesBothClips)
{
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        world();
        clips({{"ZELI0001.MP4", 60}, {"ZELI0002.MP4", 90}});
        const std::vector<std::string> a = l("ZELI0001.MP4"), b = l("ZELI0002.MP4");
        const std::string ba = bytes("ZELI0001.MP4"), bb = bytes("ZELI0002.MP4");
        ASSERT_EQ(add("ZELI0001.MP4"), 0);
        ASSERT_EQ(add("ZELI0002.MP4"), 0);
        EXPECT_EQ(edt_dcffile_func(EDT_DCF_MERGE2NEW, UW(ed), 0), 1);
        EXPECT_EQ(l("ZELI0003.MP4"), a + b);
        EXPECT_TRUE(bytes("ZELI0001.MP4") == ba);
        EXPECT_TRUE(bytes("ZELI0002.MP4") == bb);
        EXPECT_EQ(card_files(), (std::vector<std::string>{"ZELI0001.MP4", "ZELI0002.MP4", "ZELI0003.MP4"}));
        EXPECT_EQ(segments("ZELI0003.MP4"), 1);
        // Clips that cannot be merged: no output, nothing left behind.
        rec("ZELI0004.MP4", 30, false);
        start_dcf();
        ASSERT_EQ(add("ZELI0001.MP4"), 0);
        ASSERT_EQ(add("ZELI0002.MP4"), 0);
        EXPECT_EQ(imm(EDT_DCF_CHECK_MERGING), 0);
        ASSERT_EQ(add("ZELI0004.MP4"), 0);
        EXPECT_EQ(imm(EDT_DCF_CHECK_MERGING), -6);   // the sound differs
        EXPECT_EQ(imm(EDT_DCF_CLEAR_EDIT_LIST), 0);
        ASSERT_EQ(add("ZELI0001.MP4"), 0);
        ASSERT_EQ(add("ZELI0004.MP4"), 0);
        EXPECT_EQ(edt_dcffile_func(EDT_DCF_MERGE2NEW, UW(ed), 0), -1);
        EXPECT_EQ(card_files(), (std::vector<std::string>{"ZELI0001.MP4", "ZELI0002.MP4", "ZELI0003.MP4", "ZELI0004.MP4"}));
    });
    fsck();
}

TEST_F(DcfEdit, EditsNeedSixteenMegabytesFree)
{
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        world();
        clips({{"ZELI0001.MP4", 90}, {"ZELI0002.MP4", 90}});
        const std::string a = bytes("ZELI0001.MP4");
        ff_file *fill = ff_fopen("D:\\FILL.BIN", "w");
        ASSERT_NE(fill, nullptr);
        static UB block[32768];
        while (edtmgr_get_free_space_kb() >= 16384 - 32 && ff_fwrite(block, 1, sizeof block, fill) == sizeof block) {}
        ff_fclose(fill);
        ASSERT_LT(edtmgr_get_free_space_kb(), 16384u);
        ASSERT_GT(edtmgr_get_free_space_kb(), 15000u);
        const UW cmds[] = {EDT_DCF_DIVIDE, EDT_DCF_CROP, EDT_DCF_PARTIAL_DELETE, EDT_DCF_MERGE};
        for (UW c : cmds) {
            ASSERT_EQ(add("ZELI0001.MP4"), 0);
            ASSERT_EQ(add("ZELI0002.MP4"), 0);
            marks(ms(20), ms(70));
            EXPECT_EQ(run(c), 0xbb000003u) << std::hex << c;
        }
        EXPECT_TRUE(bytes("ZELI0001.MP4") == a);
        EXPECT_EQ(segments("ZELI0001.MP4"), 1);
    });
}

// A copy asked to stop leaves no destination.
TEST_F(DcfEdit, StoppedCopyLeavesNoFile)
{
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        world();
        ff_file *f = ff_fopen("D:\\BIG.BIN", "w");
        ASSERT_NE(f, nullptr);
        static UB block[65536];
        for (int i = 0; i < 5; i++) ASSERT_EQ(ff_fwrite(block, 1, sizeof block, f), sizeof block);
        ff_fclose(f);
        volatile UW stop = 0;
        EXPECT_EQ(dcfedt::edt_dcf_copy_file("D:\\BIG.BIN", "D:\\COPY.BIN", 0, &stop), 0);
        EXPECT_EQ(mw_get_file_size("D:\\COPY.BIN"), 5u * 65536);
        stop = 1;
        EXPECT_EQ(dcfedt::edt_dcf_copy_file("D:\\BIG.BIN", "D:\\COPY.BIN", 0, &stop), -9);
        EXPECT_FALSE(dcfedt::file_exists("D:\\COPY.BIN"));
    });
    fsck();
}

TEST_F(DcfEdit, CropToANewFileAndItsSpaceEstimate)
{
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        world();
        clips({{"ZELI0001.MP4", 90}, {"ZE010001.MP4", 90}, {"ZELI0002.MP4", 90}});
        const std::vector<std::string> src = l("ZELI0001.MP4");
        const std::string before = bytes("ZELI0001.MP4");
        // Inside one segment.
        ASSERT_EQ(add("ZELI0001.MP4"), 0);
        marks(ms(20), ms(70));
        EXPECT_EQ(run(EDT_DCF_CROP2NEW), 0xbb000000u);
        EXPECT_EQ(l("ZELI0003.MP4"), cut(src, 15, 60));
        // Across the two segments: two pieces merged; the estimate counts each piece's index twice.
        ASSERT_EQ(add("ZELI0001.MP4"), 0);
        marks(ms(20), ms(90 + 50));
        UW kb = 0;
        const UW q[2] = {EDT_DCF_CROP2NEW, u(&kb)};
        EXPECT_EQ(imm(EDT_DCF_REQUIRED_SPACE, u(q)), 0);
        EXPECT_EQ(run(EDT_DCF_CROP2NEW), 0xbb000000u);
        EXPECT_EQ(l("ZELI0004.MP4"), cut(src, 15, 90) + cut(src, 0, 45));
        {
            UW media[2] = {}, index[2] = {};
            const std::string s0 = at("ZELI0001.MP4"), s1 = at("ZE010001.MP4");
            const UW p0[8] = {0x20, 0, 15 * TICK + 1, 90 * TICK, u(s0.c_str()), 2, u(&media[0]), u(&index[0])};
            const UW p1[8] = {0x20, 0, 0, 50 * TICK, u(s1.c_str()), 1, u(&media[1]), u(&index[1])};
            ASSERT_EQ(edtmgr_fmt_func("MP4", ISOEDIT_FUNC_CROP_SIZE, u(p0)), 0);
            ASSERT_EQ(edtmgr_fmt_func("MP4", ISOEDIT_FUNC_CROP_SIZE, u(p1)), 0);
            EXPECT_EQ(kb, media[0] + 2 * index[0] + media[1] + 2 * index[1]);
            EXPECT_GT(index[0], 0u);
        }
        // From before the first IDR of segment 0 into segment 1: all of segment 0, then segment 1
        // up to mark B.
        ASSERT_EQ(add("ZELI0001.MP4"), 0);
        marks(ms(5), ms(90 + 50));
        EXPECT_EQ(run(EDT_DCF_CROP2NEW), 0xbb000000u);
        EXPECT_EQ(l("ZELI0005.MP4"), src + cut(src, 0, 45));
        // Mark B past the end of a one-segment clip is its end; into a given name.
        const std::string out = at("CUT.MP4");
        ASSERT_EQ(add("ZELI0002.MP4"), 0);
        ASSERT_EQ(imm(EDT_DCF_ADD_OUT_NAME, u(out.c_str())), 0);
        marks(ms(35), 60000);
        EXPECT_EQ(run(EDT_DCF_CROP2NEW), 0xbb000000u);
        EXPECT_EQ(l("CUT.MP4"), cut(src, 30, 90));
        // An output the crop cannot write: nothing is made.
        const std::string nowhere = "D:\\NODIR\\CUT.MP4";
        ASSERT_EQ(add("ZELI0002.MP4"), 0);
        ASSERT_EQ(imm(EDT_DCF_ADD_OUT_NAME, u(nowhere.c_str())), 0);
        marks(ms(35), ms(70));
        EXPECT_EQ(run(EDT_DCF_CROP2NEW), 0xbb000001u);
        EXPECT_TRUE(logged("No new file is created! "));
        EXPECT_TRUE(bytes("ZELI0001.MP4") == before);
        EXPECT_EQ(segments("ZELI0001.MP4"), 2);
    });
    fsck();
}

TEST_F(DcfEdit, MergeToNewThroughTheModule)
{
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        world();
        clips({{"ZELI0001.MP4", 90}});
        const std::vector<std::string> src = l("ZELI0001.MP4");
        const std::string in = at("ZELI0001.MP4"), out = at("NEW.MP4");
        UW stop = 0;
        const UW open[5] = {1, u(out.c_str()), 0, 0, 0};   // the index store the set-up registered
        const UW seg[9] = {3, 0, u(in.c_str()), 0, 30 * TICK, 0, 60 * TICK, 0, u(&stop)};
        const UW seg2[9] = {3, 0, u(in.c_str()), 0, 0, 0, 15 * TICK, 0, u(&stop)};
        const UW close[1] = {2};
        EXPECT_EQ(edtmgr_fmt_process("MP4", ISOEDIT_MERGE_NEW, u(open), 0), 0);
        EXPECT_EQ(edtmgr_fmt_process("MP4", ISOEDIT_MERGE_NEW, u(open), 0), -1);   // one at a time
        EXPECT_EQ(edtmgr_fmt_process("MP4", ISOEDIT_MERGE_NEW, u(seg), 0), 0);
        EXPECT_EQ(edtmgr_fmt_process("MP4", ISOEDIT_MERGE_NEW, u(seg2), 0), 0);
        EXPECT_EQ(edtmgr_fmt_process("MP4", ISOEDIT_MERGE_NEW, u(close), 0), 0);
        EXPECT_EQ(l("NEW.MP4"), cut(src, 30, 60) + cut(src, 0, 15));
        EXPECT_EQ(edtmgr_fmt_process("MP4", ISOEDIT_MERGE_NEW, u(close), 0), -1);
        EXPECT_TRUE(logged("iso_edit_merge2new_close(): Null context!"));
    });
}

// A recording the power cut off is rebuilt by the recover-all command from its index entry; the
// callback hears of it.
struct recovered {
    std::string media, entry;
    int result = 99;
};
std::vector<recovered> g_recovered;
void on_recovered(const char *media, const char *entry, int result)
{
    g_recovered.push_back(recovered{media, entry, result});
}

TEST_F(DcfEdit, RecoverAllRebuildsACutOffRecording)
{
    make_card("-F 16 -s 8", 64 * 1024);
    feeder f;
    f.video = frames().video;
    f.audio = frames().audio;
    with_card([&] {
        services();
        VQP_format_cmd(MW_FORMAT_SET_UNIT, 32, 0);
        ASSERT_EQ(str_fio_ops.set(nullptr, MW_STREAM_SYNC_SIZE, 16384), 0);
        ASSERT_EQ(ff_mkdir("D:\\DCIM"), 0);
        ASSERT_EQ(ff_mkdir("D:\\DCIM\\100ZELIV"), 0);
        describe(f, at("ZELI0001.MP4"), movie_desc{320, 240, 30000, 1001, 3});
        ASSERT_EQ(open_file(), 0);
        EXPECT_EQ(IsoMux::run(), FMT_RES_EOS);
        // The power goes: the file is never closed.
    });
    const std::string cut_off = dir + "/cut_off.mp4";
    sh("mcopy -n -i '" + img + "' ::DCIM/100ZELIV/ZELI0001.MP4 '" + cut_off + "'");
    ASSERT_NE(sh("ffprobe -v error '" + cut_off + "' 2>&1").find("moov atom not found"), std::string::npos);
    power_cycle();
    fatkit::kit_reset();
    g_recovered.clear();
    with_card([&] {
        world();
        rec("REF.MP4");   // the same frames, closed as usual
        start_dcf();
        // An index that is not in the store, listed first: reported failed (so that its caller
        // can release it), and the clip after it is still rebuilt; the run reports the failure.
        ASSERT_EQ(add("ZELI0009.MP4"), 0);
        ASSERT_EQ(add("ZELI0001.MP4"), 0);
        EXPECT_EQ(run(EDT_DCF_RECOVER_ALL, u(reinterpret_cast<void *>(on_recovered))), 0xbb000001u);
        ASSERT_EQ(g_recovered.size(), 2u);
        EXPECT_EQ(g_recovered[0].media, "");
        EXPECT_EQ(g_recovered[0].entry, at("ZELI0009.MP4"));
        EXPECT_EQ(g_recovered[0].result, -1);
        EXPECT_EQ(g_recovered[1].media, at("ZELI0001.MP4"));
        EXPECT_EQ(g_recovered[1].entry, at("ZELI0001.MP4"));
        EXPECT_EQ(g_recovered[1].result, 0);
        const std::vector<std::string> got = l("ZELI0001.MP4");
        ASSERT_GE(got.size(), 15u);
        EXPECT_EQ(got.size() % 15, 0u);
        EXPECT_EQ(got, cut(l("REF.MP4"), 0, got.size()));
    });
    fsck();
}

}  // namespace
