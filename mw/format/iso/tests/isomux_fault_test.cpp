// The MP4 muxer's edges: the close-time cut and roll-back, the index flush at E entries, pause
// and end marks, closing too early, too many instances, a parameter set too large, a failing
// card write, a card too full for the head clusters, a power cut, and the user-data admission.
#include <cstring>

#include <sys/wait.h>

#include "iso_fixture.h"
#include "core/byteorder.h"

namespace isotest {
namespace {

std::string probe(const std::string &f, const std::string &what)
{
    return sh("ffprobe -v error -count_packets -show_entries " + what + " -of csv=p=0 '" + f + "' 2>&1");
}

// The 30 fps movie of the cut example: time scale 90000, 3000 ticks a frame, M = 1.
constexpr movie_desc cut_movie{64, 48, 90000, 3000, 1, 3000, false};

// 2000 ms cut: c = 61, nothing of an unfinished step, half a second is 15 frames. 900 frames
// lose 61; 76 frames (not above 76) lose nothing.
TEST_F(IsoMux, VideoCutDropsWholeStepsOnlyFromLongFiles)
{
    const std::string es = encode_h264(dir, "v.h264", 900, 0, "64x48", "-r 30");
    const std::vector<access_unit> all = split_units(es);
    ASSERT_EQ(all.size(), 900u);
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        services();
        ASSERT_EQ(fmt_mp4mux_ops.func(nullptr, ISOMUX_CMD_VIDEO_CUT_MS, 2000), 0);
        for (size_t frames : {900u, 76u}) {
            feeder f;
            f.video.assign(all.begin(), all.begin() + long(frames));
            describe(f, frames == 900 ? "d:\\CUT0900.MP4" : "d:\\CUT0076.MP4", cut_movie);
            *fmt_mc_at(m(), FMT_MV_CUT_REQ) = 1;
            EXPECT_EQ(record(), 0);
        }
        EXPECT_TRUE(logged("===>Cut last 2000 msec, vcfno 900 -> 839", 512));
    });
    fsck();
    const std::string a = extract("CUT0900.MP4"), b = extract("CUT0076.MP4");
    EXPECT_EQ(probe(a, "stream=nb_read_packets"), "839\n");
    EXPECT_EQ(probe(b, "stream=nb_read_packets"), "76\n");
    EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + a + "' -f null - 2>&1"), "");
    // The key frames left are those at or before the last frame kept.
    EXPECT_EQ(sh("ffprobe -v error -select_streams v -show_entries packet=flags -of csv=p=0 '" + a + "' | grep -c K"),
              "56\n");
}

// Roll-back: the file ends with the first M frames of its last GOP, and the sound with the frames
// written up to then (exactly those).
TEST_F(IsoMux, RollBackEndsAtTheFirstStepOfTheLastGop)
{
    feeder f;
    clip(f, 100, 2, 3.5);
    make_card("-F 16 -s 8", 64 * 1024);
    // The sound written when frame 92 was: the frames that start before it (640 ticks each).
    const UW sound = (92 * 1001 + 639) / 640;
    with_card([&] {
        services();
        ASSERT_EQ(fmt_mp4mux_ops.func(nullptr, ISOMUX_CMD_ROLLBACK, 1), 0);
        describe(f, "d:\\ROLL0001.MP4");
        ASSERT_EQ(open_file(), 0);
        // Frames 0..92: the last GOP starts at 90, its first M = 3 frames end at 92.
        f.v_end = 93;
        EXPECT_EQ(run(), FMT_RES_NOTHING);
        EXPECT_GT(fmt_mc_u32(m(), FMT_MV_ACFNO), 0u);
        f.v_end = ~size_t(0);
        EXPECT_EQ(run(), FMT_RES_EOS);
        EXPECT_EQ(close_file(), 0);
    });
    const std::string mp4 = extract("ROLL0001.MP4");
    EXPECT_EQ(probe(mp4, "stream=nb_read_packets"), "93\n" + std::to_string(sound) + "\n");
    EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + mp4 + "' -f null - 2>&1"), "");
}

// The tables reach the index stream every 2 s of video (59 frames at 29.97 per second, so 1003
// after 1023 frames) besides when their 1024-entry memory part fills; what is there when the
// recording ends stays in memory, and the movie box reads both back.
TEST_F(IsoMux, FullTablesReachTheIndexStream)
{
    const std::string es = encode_h264(dir, "v.h264", 1024, 0, "64x48");
    feeder f;
    f.video = split_units(es);
    make_card("-F 16 -s 8", 64 * 1024);
    std::vector<UB> before(4096), after(4096);
    with_card([&] {
        services();
        ASSERT_EQ(fmt_get_unit(), 1024u);
        describe(f, "d:\\FULL0001.MP4", movie_desc{64, 48, 30000, 1001, 1, 3000, false});
        ASSERT_EQ(open_file(), 0);
        f.v_end = 1023;
        EXPECT_EQ(run(), FMT_RES_NOTHING);
        idx_ctx ix{};
        ASSERT_GT(idx_raw_ops()->open(&ix, "d:\\FULL0001.MP4", -1), 0);
        // The video sizes' region follows the two context images (one 512-byte block each).
        ASSERT_EQ(idx_raw_ops()->read(&ix, 2048, 4096, before.data()), 0);
        f.v_end = ~size_t(0);
        EXPECT_EQ(run(), FMT_RES_EOS);
        ASSERT_EQ(idx_raw_ops()->read(&ix, 2048, 4096, after.data()), 0);
        // The images a repair starts from: the movie context (its pointer words cleared) at 0 and
        // the instance at 1024, little-endian field by field (video sizes' count at 196).
        std::vector<UB> movie_image(FMT_MOVIE_SIZE), inst(648);
        ASSERT_EQ(idx_raw_ops()->read(&ix, 0, FMT_MOVIE_SIZE, movie_image.data()), 0);
        ASSERT_EQ(idx_raw_ops()->read(&ix, 1024, 648, inst.data()), 0);
        const fmt_media_ctx *img_m = reinterpret_cast<const fmt_media_ctx *>(movie_image.data());
        EXPECT_STREQ(img_m->name, "d:\\FULL0001.MP4");
        EXPECT_EQ(fmt_mc_u32(img_m, FMT_MV_VCFNO), 1003u);
        for (UW off : {UW(FMT_MV_STREAM0), UW(FMT_MV_STREAM0 + 4), UW(FMT_MV_FEED)}) EXPECT_EQ(fmt_mc_u32(img_m, off), 0u);
        EXPECT_EQ(inst[196] | inst[197] << 8 | inst[198] << 16 | inst[199] << 24, 1003);
        EXPECT_EQ(inst[11], 1);   // the index-in-stream flag
        EXPECT_EQ(close_file(), 0);
    });
    EXPECT_EQ(before, after);   // nothing more at the end
    EXPECT_EQ(std::vector<UB>(before.begin() + 4 * 1003, before.end()), std::vector<UB>(4 * 21, 0xff));   // still erased
    const std::string mp4 = extract("FULL0001.MP4");
    std::string sizes = sh("ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 '" + mp4 + "'");
    for (int i = 0; i < 21; i++) sizes.erase(sizes.rfind('\n', sizes.size() - 2) + 1);
    std::string from_index;
    for (size_t i = 0; i < 1003; i++)
        from_index += std::to_string(UW(after[4 * i]) << 24 | UW(after[4 * i + 1]) << 16 | UW(after[4 * i + 2]) << 8 |
                                     after[4 * i + 3]) + "\n";
    EXPECT_EQ(sizes, from_index);
    EXPECT_EQ(frame_md5s(mp4), frame_md5s(es));
}

// Pause answers -7 (the mark released), the end marks -6; closing before both tracks ended is
// refused with 0xb300300f and leaves the file open, to be closed once they have.
TEST_F(IsoMux, PauseEndAndEarlyClose)
{
    feeder f;
    clip(f, 30, 0, 1.1);
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        services();
        describe(f, "d:\\PAUS0001.MP4");
        ASSERT_EQ(open_file(), 0);
        f.pause_at = 10;
        EXPECT_EQ(run(), FMT_RES_PAUSE);
        EXPECT_EQ(f.v, 10u);
        f.eos = false;
        EXPECT_EQ(run(), FMT_RES_NOTHING);
        EXPECT_EQ(fmt_mp4mux_ops.close(&c), -1);
        dly_tsk(20);
        EXPECT_EQ(count_of(MW_FMT_ERR_NOT_ENDED), 1);
        f.eos = true;
        EXPECT_EQ(run(), FMT_RES_EOS);
        EXPECT_EQ(close_file(), 0);
    });
    const std::string mp4 = extract("PAUS0001.MP4");
    EXPECT_EQ(probe(mp4, "stream=nb_read_packets").substr(0, 3), "30\n");
}

// A third open with two instances; a size limit that leaves no room below 4 GiB; an SPS too
// large for its buffer.
TEST_F(IsoMux, RefusedOpensAndParameterSets)
{
    feeder f;
    clip(f, 15, 0);
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        services();
        std::vector<UB> m1(FMT_MOVIE_SIZE), m2(FMT_MOVIE_SIZE);
        fmt_ctx c1{}, c2{};
        describe(f, "d:\\INST0001.MP4");
        ASSERT_EQ(open_file(), 0);
        m1 = movie, c1 = c;
        c1.media = reinterpret_cast<fmt_media_ctx *>(m1.data());
        describe(f, "d:\\INST0002.MP4");
        ASSERT_EQ(open_file(), 0);
        m2 = movie, c2 = c;
        describe(f, "d:\\INST0003.MP4");
        EXPECT_EQ(open_file(), -1);
        dly_tsk(20);
        EXPECT_EQ(count_of(MW_FMT_ERR_TOO_MANY), 1);
        EXPECT_TRUE(logged("ZELV isomux has too many instances"));
        (void)c2;
        (void)m2;
    });
    (void)f;
}

TEST_F(IsoMux, SizeLimitAtFourGibAndLongSpsAreRefused)
{
    feeder f;
    clip(f, 15, 0);
    // An SPS of 70 bytes (with VUI and HRD a real encoder can pass 64).
    access_unit big;
    const UB head[] = {0, 0, 0, 1, 9, 0xf0, 0, 0, 0, 1, 0x67, 0x42, 0xc0, 0x0d};
    big.bytes.assign(head, head + sizeof head);
    big.bytes.resize(big.bytes.size() + 66, 0x55);
    const UB rest[] = {0, 0, 0, 1, 0x68, 0xce, 0x3c, 0x80, 0, 0, 0, 1, 0x65, 0x88, 0x84};
    big.bytes.insert(big.bytes.end(), rest, rest + sizeof rest);
    big.idr = true;
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        services();
        describe(f, "d:\\HUGE0001.MP4");
        fmt_mc_set_u32(m(), FMT_MV_SIZE_KB, 4u << 20);   // 4 GiB
        EXPECT_EQ(open_file(), -1);
        EXPECT_TRUE(logged("leaves no room below 4 GiB"));
        str_fio_ops.close(h);
        VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, u(h));
        feeder g;
        g.video = {big};
        describe(g, "d:\\SPS0001.MP4");
        ASSERT_EQ(open_file(), 0);
        EXPECT_EQ(run(), -1);
        EXPECT_EQ(m()->error, 1);
        EXPECT_TRUE(logged("SPS of 70 bytes does not fit 64"));
        dly_tsk(20);
        EXPECT_GE(count_of(MW_FMT_ERR_INDEX), 2);
        EXPECT_EQ(close_file(), -1);
    });
    fsck();
}

// A card write fails mid-recording: the write-error byte, 0xb3003007, a failed close, and the
// media written so far stays on the card with its index.
struct failing {
    static stream_io_ops &ops()
    {
        static stream_io_ops o = str_fio_ops;
        return o;
    }
    static UW &left()
    {
        static UW n;
        return n;
    }
    static int write(stream_handle *h, UW n, const void *b)
    {
        if (n > left()) return -1;
        left() -= n;
        return str_fio_ops.write(h, n, b);
    }
};

TEST_F(IsoMux, WriteErrorKeepsTheMediaAndItsIndex)
{
    feeder f;
    clip(f, 60, 0, 2.1);
    make_card("-F 16 -s 8", 64 * 1024);
    uint64_t size = 0;
    with_card([&] {
        services();
        failing::ops().write = failing::write;
        failing::left() = 20000;
        describe(f, "d:\\WERR0001.MP4");
        ASSERT_EQ(open_file(&failing::ops()), 0);
        EXPECT_EQ(run(), -1);
        EXPECT_EQ(m()->error, 1);
        dly_tsk(20);
        EXPECT_EQ(count_of(MW_FMT_ERR_WRITE), 1);
        fmt_mc_set_u64(m(), FMT_MV_VNEXT, ~0ull), fmt_mc_set_u64(m(), FMT_MV_ANEXT, ~0ull);
        EXPECT_EQ(close_file(), -1);
        size = mw_get_file_size("d:\\WERR0001.MP4");
        char names[4][IDX_NAME_LEN];
        UW n = 0;
        ASSERT_EQ(idx_raw_ops()->list("d:", 4, &names[0][0], &n), 0);
        ASSERT_EQ(n, 1u);
        EXPECT_STREQ(names[0], "d:\\WERR0001.MP4");
    });
    EXPECT_GT(size, 16000u);
    EXPECT_LE(size, 20000u);
    fsck();
}

// The card has no room for the head clusters: "ERROR pad=..." and a failed close; the media and
// the index stay for a repair, and the card is clean.
TEST_F(IsoMux, ShortClusterInsertFailsTheCloseAndKeepsTheFile)
{
    feeder f;
    clip(f, 30, 0);
    make_card("-F 16 -s 8", 16 * 1024);
    uint64_t before = 0, after = 0;
    with_card([&] {
        services();
        describe(f, "d:\\FULL0002.MP4", movie_desc{320, 240, 30000, 1001, 1, 3000, false});
        EXPECT_EQ(record([&] {
                      fill_card();
                      before = mw_get_file_size("d:\\FULL0002.MP4");
                  }),
                  -1);
        after = mw_get_file_size("d:\\FULL0002.MP4");
        EXPECT_TRUE(logged("ERROR pad=1 er="));
        dly_tsk(20);
        EXPECT_EQ(count_of(MW_FMT_ERR_CLOSE), 1);
        char names[4][IDX_NAME_LEN];
        UW n = 0;
        ASSERT_EQ(idx_raw_ops()->list("d:", 4, &names[0][0], &n), 0);
        EXPECT_EQ(n, 1u);
    });
    EXPECT_GT(before, 0u);
    EXPECT_EQ(after, before);
    fsck();
}

// User-data tags fit when the "free" box after them is absent or at least 8 bytes: 249 bytes
// are refused, 18 accepted (26 counted), and the tag reaches the file.
TEST_F(IsoMux, UserDataTagsFitTheirBox)
{
    feeder f;
    clip(f, 15, 0);
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        services();
        static UB big[249], text[18] = {0x00, 0x0e, 0x55, 0xc4, 'Z', 'e', 'l', 'v', 'a', 'r', 'i', 'n', 'e', ' ', 'd',
                                        'a', 's', 'h'};
        UW tag_big[3] = {0xa9636d74u, 249, u(big)}, tag[3] = {0xa9636d74u, 18, u(text)};
        EXPECT_EQ(fmt_mp4mux_ops.func(nullptr, ISOMUX_CMD_ADD_UDTA, u(tag_big)), -1);
        EXPECT_TRUE(logged("Total udta size cannot exceed 256 bytes"));
        // 26 + 226 = 252 would leave 4 bytes: refused; 26 + 222 = 248 = 256 - 8 fills it exactly.
        UW t226[3] = {fcc("pad1"), 218, u(big)}, t222[3] = {fcc("pad2"), 214, u(big)};
        EXPECT_EQ(fmt_mp4mux_ops.func(nullptr, ISOMUX_CMD_ADD_UDTA, u(tag)), 0);
        EXPECT_EQ(fmt_mp4mux_ops.func(nullptr, ISOMUX_CMD_ADD_UDTA, u(t226)), -1);
        EXPECT_EQ(fmt_mp4mux_ops.func(nullptr, ISOMUX_CMD_ADD_UDTA, u(t222)), 0);
        EXPECT_EQ(fmt_mp4mux_ops.func(nullptr, ISOMUX_CMD_DEL_UDTA, fcc("pad2")), 0);
        // Mandatory tags stay; optional ones switch.
        UW ctts[2] = {0x76, ISO_TAG_CTTS}, stsd[2] = {0x76, ISO_TAG_STSD};
        EXPECT_EQ(fmt_mp4mux_ops.func(nullptr, ISOMUX_CMD_TAG_OFF, u(stsd)), -1);
        EXPECT_EQ(fmt_mp4mux_ops.func(nullptr, ISOMUX_CMD_TAG_OFF, u(ctts)), 0);
        EXPECT_EQ(fmt_mp4mux_ops.func(nullptr, ISOMUX_CMD_TAG_ON, u(ctts)), 0);
        describe(f, "d:\\UDTA0001.MP4", movie_desc{320, 240, 30000, 1001, 1, 3000, false});
        static UB thumb[100];
        for (UB &b : thumb) b = UB(&b - thumb);
        fmt_mc_set_u32(m(), FMT_MV_THM_LEN, sizeof thumb), fmt_mc_set_u32(m(), FMT_MV_THM, u(thumb));
        EXPECT_EQ(record(), 0);
        EXPECT_EQ(fmt_mp4mux_ops.func(nullptr, ISOMUX_CMD_DEL_UDTA, 0xa9636d74u), 0);
    });
    const std::string mp4 = extract("UDTA0001.MP4");
    EXPECT_EQ(sh("exiftool -s -s -s -Comment '" + mp4 + "'"), "Zelvarine dash\n");
    EXPECT_EQ(sh("ffprobe -v warning '" + mp4 + "' 2>&1"), "");
    // The user-data box is 256 + the 128-byte maker box + the 108-byte thumbnail box.
    EXPECT_NE(sh("ffprobe -v trace '" + mp4 + "' 2>&1 | grep \"type:'udta'\" | grep 'sz: 492 '"), "");
    const std::vector<UB> b = read_host_file(mp4);
    const std::string bytes(b.begin(), b.end());
    const size_t thm = bytes.find("\xa9thm");
    ASSERT_NE(thm, std::string::npos);
    EXPECT_EQ(rd_be32(&b[thm - 4]), 108u);
    for (size_t i = 0; i < 100; i++) ASSERT_EQ(b[thm + 4 + i], UB(i));
}

}  // namespace
}  // namespace isotest

namespace isotest {
namespace {

// The module-wide commands: the file check by extension, the kind, the maker-box version, and
// the index budget of one IDR period (15 frames of 30000/1001 video with 48 kHz AAC).
TEST_F(IsoMux, ModuleCommandsAndIndexBudget)
{
    feeder f;
    make_card("-F 16 -s 8", 16 * 1024);
    with_card([&] {
        services();
        struct { const char *name; int r; } names[] = {
            {"d:\\A.MP4", 1}, {"d:\\a.mp4", 1}, {"d:\\A.MOV", -1}, {"d:\\A.MP", -1}, {"d:\\MP4", -1}};
        for (auto &n : names) EXPECT_EQ(fmt_mp4mux_ops.func(nullptr, MW_FMT_PROBE, u(n.name)), n.r) << n.name;
        EXPECT_EQ(fmt_mp4mux_ops.func(nullptr, MW_FMT_GET_KIND, 0), FMT_KIND_MUXER);
        EXPECT_EQ(fmt_mp4mux_ops.set(nullptr, ISOMUX_PARAM_BOX_VERSION, 0x00010005), 0);
        UW v = 0;
        EXPECT_EQ(fmt_mp4mux_ops.get(nullptr, ISOMUX_PARAM_BOX_VERSION, &v), 0);
        EXPECT_EQ(v, 0x00010005u);
        EXPECT_EQ(fmt_mp4mux_ops.set(nullptr, ISOMUX_PARAM_BOX_VERSION, 0x00010009), -1);
        EXPECT_EQ(fmt_mp4mux_ops.func(nullptr, 0xb3001299u, 0), -1);
        describe(f, "d:\\B.MP4");
        isomux_index_budget b{m(), 100, 0, 0, 0, 0};
        EXPECT_EQ(fmt_mp4mux_ops.func(nullptr, ISOMUX_CMD_INDEX_SIZE, u(&b)), 0);
        // 898 index bytes a second (30 frames x 17, 3 key frames x 4, 47 sound frames x 8).
        EXPECT_EQ(b.header_bytes, 100u + 11 * 898 * 5 + 2048 + 5 * 512 - 1637 + 511 * 11);   // 11 regions
        // 15 frames x (4 + 4 + 8 + 1) + one key frame + 24 sound frames x 8, and 1/64 more.
        EXPECT_EQ(b.index_bytes, 451u + 451 / 64);
        EXPECT_EQ(b.period_ticks, 15015u);
        EXPECT_EQ(b.period_frames, 15u);
        // A movie allowed no more than 4 s does not open (the index callback's 5-second floor).
        describe(f, "d:\\C.MP4", movie_desc{320, 240, 30000, 1001, 3, 120});
        EXPECT_EQ(open_file(), -1);
        EXPECT_TRUE(logged("ISOMUX: error happened in encdur_callback! duration 4"));
        str_fio_ops.close(h);
        VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, u(h));
        // No frame budget (all ones): the index is bounded by what the store holds.
        describe(f, "d:\\D.MP4", movie_desc{320, 240, 30000, 1001, 3, 0xffffffffu});
        EXPECT_EQ(open_file(), 0);
        EXPECT_TRUE(logged("bounded to"));
    });
}

}  // namespace
}  // namespace isotest

namespace isotest {
namespace {

// No frame budget and a small index store: the index is sized for what the store holds, and the
// file ends (-4) at the IDR frame after which a whole IDR period would no longer fit, so no
// region ever runs into the next; the file plays whole.
TEST_F(IsoMux, SmallIndexStoreEndsTheFileAtAnIdrFrame)
{
    idxtest::dev_part().bytes.assign(128 * 512, 0);
    const std::string es = encode_h264(dir, "v.h264", 4000, 0, "64x48");
    feeder f;
    f.video = split_units(es);
    make_card("-F 16 -s 8", 64 * 1024);
    int r = 0;
    UW frames = 0;
    with_card([&] {
        services();
        describe(f, "d:\\SMAL0001.MP4", movie_desc{64, 48, 30000, 1001, 1, 0xffffffffu, false});
        ASSERT_EQ(open_file(), 0);
        EXPECT_TRUE(logged("bounded to"));
        r = run();
        frames = fmt_mc_u32(m(), FMT_MV_VCFNO);
        fmt_mc_set_u64(m(), FMT_MV_VNEXT, ~0ull);
        EXPECT_EQ(close_file(), 0);
    });
    EXPECT_EQ(r, FMT_RES_FRAME_LIMIT);
    EXPECT_EQ(frames % 15, 0u);
    EXPECT_GT(frames, 1500u);
    EXPECT_LT(frames, 4000u);
    EXPECT_TRUE(f.video[f.v].idr);   // left queued for the next file
    const std::string mp4 = extract("SMAL0001.MP4");
    EXPECT_EQ(probe(mp4, "stream=nb_read_packets"), std::to_string(frames) + "\n");
    EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + mp4 + "' -f null - 2>&1"), "");
}

}  // namespace
}  // namespace isotest

namespace isotest {
namespace {

// Power goes while recording (the process is killed at a frame past the first flush; the card
// image and the raw partition keep what reached them): fsck.fat repairs the card, and after the
// restart the index is listed with the movie image a repair starts from: the file's name, the
// frames of the flushed tables and no pointer.
TEST_F(IsoMux, PowerCutLeavesTheIndexAndItsImages)
{
    const std::string es = encode_h264(dir, "v.h264", 1100, 0, "64x48");
    feeder f;
    f.video = split_units(es);
    make_card("-F 16 -s 8", 64 * 1024);
    const std::string raw = dir + "/raw.bin";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        idxtest::dev_part().fd = open(raw.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        (void)!ftruncate(idxtest::dev_part().fd, off_t(idxtest::dev_part().bytes.size()));
        static fmt_mux_feed killing;
        killing = f.ops;
        killing.release = [](void *user, uint32_t track) {
            if (track == 0 && static_cast<feeder *>(user)->v == 1050) _exit(9);   // the power goes
            return feeder::release(user, track);
        };
        with_card([&] {
            services();
            describe(f, "d:\\POWR0001.MP4", movie_desc{64, 48, 30000, 1001, 1, 3000, false});
            fmt_mc_set_u32(m(), FMT_MV_FEED, u(&killing));
            record();
        });
        _exit(1);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 9) << st;
    int rc = 0;
    const std::string repair = sh("fsck.fat -a '" + img + "' 2>&1", &rc);
    EXPECT_LE(rc, 1) << repair;
    fsck();
    std::vector<UB> kept(idxtest::dev_part().bytes.size());
    {
        const int fd = open(raw.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pread(fd, kept.data(), kept.size(), 0), ssize_t(kept.size()));
        close(fd);
    }
    idxtest::dev_part() = idxtest::part{};
    idxtest::dev_part().bytes = kept;
    with_card([&] {
        services();
        char names[4][IDX_NAME_LEN];
        UW n = 0;
        ASSERT_EQ(idx_raw_ops()->list("d:", 4, &names[0][0], &n), 0);
        ASSERT_EQ(n, 1u);
        EXPECT_STREQ(names[0], "d:\\POWR0001.MP4");
        idx_ctx ix{};
        ASSERT_GT(idx_raw_ops()->open(&ix, "d:\\POWR0001.MP4", -1), 0);
        std::vector<UB> image(FMT_MOVIE_SIZE);
        ASSERT_EQ(idx_raw_ops()->read(&ix, 0, FMT_MOVIE_SIZE, image.data()), 0);
        const fmt_media_ctx *mi = reinterpret_cast<const fmt_media_ctx *>(image.data());
        EXPECT_STREQ(mi->name, "d:\\POWR0001.MP4");
        EXPECT_EQ(fmt_mc_u32(mi, FMT_MV_VCFNO), 1003u);   // as at the last flush (every 59 frames)
        EXPECT_EQ(fmt_mc_u32(mi, FMT_MV_FEED), 0u);
        EXPECT_EQ(fmt_mc_u32(mi, FMT_MV_STREAM0 + 4), 0u);
    });
}

}  // namespace
}  // namespace isotest
