// The AVI muxer on a FAT card, fed H.264 made by libx264 (through the host's ffmpeg, standing in
// for the encoder's frames), a PCM sound track and a GPS text track; the files are judged by
// ffprobe, ffmpeg, mediainfo and fsck.fat.
#include "avi_fixture.h"
#include "stream_fixture.h"
#include "mw/rawmux.h"
#include "peripheral/dma.h"
#include "peripheral/irq.h"
#include "peripheral/peripheral.h"
#include "peripheral/rtc.h"
#include "storage/mwfio.h"

namespace {

using namespace avitest;
using hosttools::sh;
class AviH264 : public AviMux, public ::testing::WithParamInterface<int> {};

// M = 1 (no B frames) and M = 3 (two B frames between reference frames).
TEST_P(AviH264, WithSoundAndGpsPlaysCountsAndSeeks) {
    {
        const int bframes = GetParam();
        feeder f;
        f.video = encode(dir, 90, bframes);
        ASSERT_EQ(f.video.size(), 90u);
        f.audio_frames = 90 * 1001 * 8000 / 30000 / 256;   // the video's length
        f.gps = 3;
        make_card("-F 16 -s 8", 64 * 1024);
        with_card([&] {
            services();
            describe(f, true, true, 3000);
            EXPECT_EQ(record(f), 0);
        });
        fsck();
        const std::string avi = extract();
        if (getenv("AVI_KEEP")) sh("cp '" + avi + "' '" + getenv("AVI_KEEP") + std::to_string(bframes) + ".avi'");
        EXPECT_EQ(probe(avi, "stream=codec_name,nb_read_frames,width,height,r_frame_rate"),
                  "h264,320,240,30000/1001,90\npcm_s16le,0/0,93\nunknown,0/0,N/A\n");
        EXPECT_EQ(sh("ffmpeg -v error -i '" + avi + "' -f null - 2>&1"), "");
        const std::string mi = sh("mediainfo --Inform='Video;%FrameCount% %Width%x%Height% %FrameRate%' '" + avi + "'");
        EXPECT_EQ(mi, "90 320x240 29.970\n") << bframes;
        // Seeking goes through the OpenDML index (there is no idx1).
        EXPECT_EQ(sh("ffmpeg -v error -ss 2 -i '" + avi + "' -f null - 2>&1"), "");
        const std::string after = sh("ffprobe -v error -read_intervals 2%+#1 -select_streams v -show_entries "
                                     "packet=dts_time,flags -of csv=p=0 '" + avi + "'");
        EXPECT_EQ(after.substr(0, after.find('\n')), "2.002000,K_") << after;
    }
}

INSTANTIATE_TEST_SUITE_P(M, AviH264, ::testing::Values(0, 2));

// Through the asynchronous back-end, with the cluster-aligned close (free clusters inserted at
// the front, the stream reopened, the header written at 0): the same file as through the file
// back-end, frame for frame.
TEST_F(AviMux, RecordedThroughTheAsynchronousBackEndAsThroughTheFileOne) {
    feeder f;
    f.video = encode(dir, 90, 2);
    f.audio_frames = 90 * 1001 * 8000 / 30000 / 256;
    f.gps = 3;
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        services();
        streamtest::async_up();
        describe(f, true, true, 3000);
        EXPECT_EQ(record(f), 0);
        ASSERT_EQ(ff_rename("d:\\MOV0001.AVI", "d:\\FILE.AVI"), 0);
        f.v = f.a = f.g = 0;
        describe(f, true, true, 3000);
        EXPECT_EQ(record(f, nullptr, &str_aio_ops), 0);
        dly_tsk(20);
    });
    fsck();
    const std::string avi = extract(), file = dir + "/file.avi";
    int st = 0;
    sh("mcopy -n -i '" + img + "' ::FILE.AVI '" + file + "'", &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(sh("ffprobe -v error -show_entries format=format_name -of csv=p=0 '" + avi + "' 2>&1"), "avi\n");
    EXPECT_EQ(probe(avi, "stream=codec_name,nb_read_frames,width,height,r_frame_rate"),
              "h264,320,240,30000/1001,90\npcm_s16le,0/0,93\nunknown,0/0,N/A\n");
    EXPECT_EQ(sh("ffmpeg -v error -i '" + avi + "' -f null - 2>&1"), "");
    const std::string md5 = "ffmpeg -v error -i '%s' -map 0:v -map 0:a -f framemd5 - 2>&1 | grep -v '^#'";
    char a[512], b[512];
    snprintf(a, sizeof a, md5.c_str(), avi.c_str());
    snprintf(b, sizeof b, md5.c_str(), file.c_str());
    const std::string ma = sh(a);
    EXPECT_GT(std::count(ma.begin(), ma.end(), '\n'), 90);
    EXPECT_EQ(ma, sh(b));
}

// The creation date and time follow the file API's clock rule: the clock's calendar time, or
// 1980-01-01 00:00:00 (the card's own first day) while the clock has no date the card can hold.
TEST_F(AviMux, CreationDateFollowsTheClock) {
    feeder f;
    make_card("-F 16 -s 8", 64 * 1024);
    std::string stamps[2];
    with_card([&] {
        services();
        for (int run = 0; run < 2; run++) {
            if (run == 1) {
                irq_table_reset();
                ASSERT_EQ(rtc_init(), 0);
                rtc_tm tm{};
                tm.year = 2026, tm.mon = 11, tm.mday = 27, tm.hour = 8, tm.min = 30, tm.sec = 15;
                ASSERT_EQ(rtc_set_tm(&tm), 0);
            }
            describe(f, false, false, 300);
            ASSERT_EQ(record(f), 0);
            ff_file *fp = ff_fopen("d:\\MOV0001.AVI", "r");
            ASSERT_NE(fp, nullptr);
            std::vector<char> b(4096);
            b.resize(ff_fread(b.data(), 1, UW(b.size()), fp));
            ff_fclose(fp);
            const std::string s(b.begin(), b.end());
            const size_t d = s.find("ICRD"), t = s.find("ICRT");
            ASSERT_NE(d, std::string::npos);
            ASSERT_NE(t, std::string::npos);
            stamps[run] = s.substr(d + 8, 10) + " " + s.substr(t + 8, 8);
        }
    });
    EXPECT_EQ(stamps[0], "1980-01-01 00:00:00");
    EXPECT_EQ(stamps[1].substr(0, 16), "2026-12-27 08:30");
}

TEST_F(AviMux, ClosedRightAfterOpenIsAValidFile) {
    feeder f;
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        services();
        describe(f, true, false, 300);
        EXPECT_EQ(record(f), 0);
    });
    fsck();
    const std::string avi = extract();
    EXPECT_EQ(sh("ffprobe -v error -show_entries format=nb_streams -of csv=p=0 '" + avi + "' 2>&1"), "2\n");
}

// Every position in an AVI file is 32 bits: a recording ends with -3 at a key frame before the
// file (with the header still to come) could pass 4 GiB. 1 MB frames into a stream that only
// counts.
TEST_F(AviMux, RecordingEndsBeforeFourGigabytes) {
    struct big_feed {
        std::vector<UB> frame = std::vector<UB>(1 << 20, 0x11);
        UW sent = 0;
        fmt_mux_feed ops{peek, release, this};
        static int peek(void *user, uint32_t track, uint32_t n, fmt_mux_frame *f) {
            big_feed &b = *static_cast<big_feed *>(user);
            if (track != 0) return f->flags = FMT_FRAME_EOS, 0;
            f->data = b.frame.data(), f->size = UW(b.frame.size()), f->pic_type = (b.sent + n) % 15 == 0 ? 1 : 2;
            f->dts = uint64_t(b.sent + n) * 3003;
            return 0;
        }
        static int release(void *user, uint32_t) { return static_cast<big_feed *>(user)->sent++, 0; }
    };
    static big_feed bf;
    feeder f;
    make_card("-F 16 -s 8", 16 * 1024);
    with_card([&] {
        services();
        ASSERT_EQ(str_null_ops.init(), 0);
        describe(f, false, false, 10000);
        fmt_mc_set_u32(m(), FMT_MV_AVI_FEED, u(&bf.ops));
        stream_handle h{};
        ASSERT_EQ(str_null_ops.open(&h, "null", "w"), 0);
        fmt_mc_set_u32(m(), FMT_MV_STREAM0, u(&str_null_ops));
        fmt_mc_set_u32(m(), FMT_MV_STREAM0 + 4, u(&h));
        fmt_ctx c{FMT_MEDIA_MOVIE, m(), nullptr};
        ASSERT_EQ(fmt_avimux_ops.open(&c), 0);
        int r = 0;
        for (int calls = 0; calls < 1000 && r >= 0; calls++) r = fmt_avimux_ops.process(&c, FMT_OP_FORWARD, 15, 0);
        EXPECT_EQ(r, FMT_RES_SIZE_LIMIT);
        const int64_t len = str_null_ops.getlen(&h);
        EXPECT_GT(len, 0xe0000000ll);                 // it ran close to the limit
        EXPECT_LT(len + (1 << 20), 0x100000000ll);    // with room for the header
        EXPECT_EQ(bf.sent % 15, 0u);                  // and ended at a key frame
    });
}

// The index-store size of a movie description, asked of the AVI muxer directly and through the
// pre-record muxer whose target is AVI: the same answer, with room for every frame of the
// estimate in each region.
TEST_F(AviMux, IndexSizeForTheDescription) {
    feeder f;
    make_card("-F 16 -s 8", 16 * 1024);
    with_card([&] {
        services();
        ASSERT_EQ(fmt_precmux_ops.init(), 0);
        describe(f, true, true, 3000);
        fmt_ctx c{FMT_MEDIA_MOVIE, m(), nullptr};
        fmt_index_size_req direct{&c, 0, {}}, via{&c, 0, {}};
        ASSERT_EQ(fmt_avimux_ops.func(nullptr, AVIMUX_CMD_INDEX_SIZE, u(&direct)), 0);
        ASSERT_EQ(fmt_precmux_ops.set(nullptr, PRECMUX_PARAM_TARGET, 25), 0);
        ASSERT_EQ(fmt_precmux_ops.func(nullptr, FMT_CMD_INDEX_SIZE, u(&via)), 0);
        EXPECT_EQ(via.bytes, direct.bytes);
        UW sum = 0;
        for (UW r : direct.region) sum += r;
        EXPECT_GE(direct.bytes, sum);
        EXPECT_GE(direct.region[0], 8u * 3000);       // video entries
        EXPECT_GE(direct.region[1], 8u * 3125);       // 100 s of 31.25 sound frames a second
        EXPECT_GE(direct.region[2], 4u * 3000);       // pts entries
        EXPECT_GE(direct.region[4], 8u * 100);        // a GPS sample a second
        EXPECT_EQ(direct.region[5], 0u);
        // An ISO target with no ISO muxer registered is refused.
        ASSERT_EQ(fmt_precmux_ops.set(nullptr, PRECMUX_PARAM_TARGET, 3), 0);
        EXPECT_EQ(fmt_precmux_ops.func(nullptr, FMT_CMD_INDEX_SIZE, u(&via)), -1);
    });
}

}  // namespace

namespace {

std::vector<UW> &posted() {
    static std::vector<UW> v;
    return v;
}
void on_message(UW id, UW, UW) { posted().push_back(id); }

// The last second is cut at close: whole steps of M frames plus the unfinished step go under a
// JUNK chunk, with the sound recorded after them; what stays plays cleanly.
TEST_F(AviMux, CutAtCloseDropsTheLastFramesUnderAJunk) {
    feeder f;
    f.video = encode(dir, 90, 2);
    f.audio_frames = 93;
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        services();
        describe(f, true, false, 3000);
        fmt_mc_set_u16(m(), FMT_MV_GOP_M, 3);
        *fmt_mc_at(m(), FMT_MV_AVI_CUT_OK) = 1;
        ASSERT_EQ(fmt_avimux_ops.func(nullptr, AVIMUX_CMD_CUT_MS, 1000), 0);
        EXPECT_EQ(record(f), 0);
    });
    fsck();
    const std::string avi = extract();
    // C = 29 frames of 1 s plus M = 32, down to a multiple of 3: 30; R = 90 mod 3 = 0.
    EXPECT_EQ(probe(avi, "stream=codec_name,nb_read_frames"), "h264,60\npcm_s16le,63\n");
    EXPECT_EQ(sh("ffmpeg -v error -i '" + avi + "' -f null - 2>&1"), "");
    EXPECT_NE(sh("grep -c JUNK '" + avi + "'"), "0\n");
}

// A card too full for the header clusters: close fails with 0xb3003006 and the recorded data
// stays in the file; the card stays clean.
TEST_F(AviMux, FailedInsertionFailsCloseAndKeepsTheData) {
    feeder f;
    f.video = encode(dir, 30, 0);
    make_card("-F 16 -s 8", 16 * 1024);
    uint64_t before = 0;
    with_card([&] {
        services();
        static mw_msgmgr_listener l = {1, 0xff, 0xffff, on_message, nullptr};
        ASSERT_EQ(mw_msgmgr_add_listener(&l), 0);
        describe(f, false, false, 300);
        EXPECT_EQ(record(f, [&] {
                      ff_file *fill = ff_fopen("d:\\FILL.BIN", "w");
                      ASSERT_NE(fill, nullptr);
                      static UB block[32768];
                      while (ff_fwrite(block, 1, sizeof block, fill) == sizeof block) {}
                      while (ff_fwrite(block, 1, 512, fill) == 512) {}
                      ff_fclose(fill);
                      before = mw_get_file_size("d:\\MOV0001.AVI");
                  }),
                  -1);
        dly_tsk(20);
        EXPECT_EQ(std::count(posted().begin(), posted().end(), MW_FMT_ERR_CLOSE), 1);
        EXPECT_EQ(mw_get_file_size("d:\\MOV0001.AVI"), before);
    });
    fsck();
    EXPECT_GT(before, 0u);
}

// A first part beyond the extension size continues in an AVIX part, which still plays whole.
TEST_F(AviMux, AvixExtensionPlays) {
    feeder f;
    f.video = encode(dir, 90, 0);
    f.audio_frames = 93;
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        services();
        ASSERT_EQ(fmt_avimux_ops.set(nullptr, AVIMUX_PARAM_EXT_MB, 0), 0);
        describe(f, true, false, 3000);
        EXPECT_EQ(record(f), 0);
    });
    fsck();
    const std::string avi = extract();
    EXPECT_EQ(sh("grep -c AVIX '" + avi + "'"), "1\n");
    EXPECT_EQ(probe(avi, "stream=codec_name,nb_read_frames"), "h264,90\npcm_s16le,93\n");
    EXPECT_EQ(sh("ffmpeg -v error -i '" + avi + "' -f null - 2>&1"), "");
}

}  // namespace

namespace {

// Power is cut while recording (the process is killed at a frame; the card image and the raw
// partition keep what reached them): fsck.fat repairs the card, after the restart the index
// store still lists the recording's index, which no new index overwrites, and the demuxer
// reports the clip as incomplete.
TEST_F(AviMux, PowerCutWhileRecordingLeavesARepairableCardAndItsIndex) {
    feeder f;
    f.video = encode(dir, 45, 0);
    int tried = 0;
    for (size_t cut_at : {3u, 17u, 31u, 44u}) {
        reboot();
        unlink(img.c_str());
        make_card("-F 16 -s 8", 16 * 1024);
        const std::string raw = dir + "/raw.bin";
        idxtest::dev_part() = idxtest::part{};
        idxtest::dev_part().bytes.assign(8192 * 512, 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            idxtest::dev_part().fd = open(raw.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
            (void)!ftruncate(idxtest::dev_part().fd, 8192 * 512);
            f.audio_frames = 0;
            f.gps = 0;
            static size_t at;
            at = cut_at;
            static fmt_mux_feed killing;
            killing = f.ops;
            killing.release = [](void *user, uint32_t track) {
                feeder &s = *static_cast<feeder *>(user);
                if (track == 0 && s.v + 1 == at) _exit(9);   // the power goes
                return feeder::release(user, track);
            };
            with_card([&] {
                services();
                describe(f, false, false, 3000);
                fmt_mc_set_u32(m(), FMT_MV_AVI_FEED, u(&killing));
                record(f);
            });
            _exit(1);
        }
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 9) << st;
        tried++;
        int rc = 0;
        const std::string repair = sh("fsck.fat -a '" + img + "' 2>&1", &rc);
        EXPECT_LE(rc, 1) << repair;
        fsck();
        // The restart: the raw partition as it was left.
        std::vector<UB> kept(8192 * 512);
        {
            const int fd = open(raw.c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(pread(fd, kept.data(), kept.size(), 0), ssize_t(kept.size()));
            close(fd);
        }
        idxtest::dev_part() = idxtest::part{};
        idxtest::dev_part().bytes = kept;
        reboot();
        with_card([&] {
            services();
            char names[4][IDX_NAME_LEN];
            UW n = 0;
            ASSERT_EQ(idx_raw_ops()->list("d:", 4, &names[0][0], &n), 0);
            ASSERT_EQ(n, 1u);
            EXPECT_STREQ(names[0], "d:\\MOV0001.AVI");
            idx_ctx fresh{}, old{};
            EXPECT_GT(idx_raw_ops()->open(&fresh, "d:\\MOV0002.AVI", 64 * 1024), 0);
            const int cap = idx_raw_ops()->open(&old, "d:\\MOV0001.AVI", -1);
            EXPECT_GT(cap, 0);
            EXPECT_NE(fresh.priv, old.priv);
            // The clip itself has media chunks and no header: an incomplete clip to the demuxer.
            ASSERT_EQ(mw_fio_init(), 0);
            ASSERT_EQ(fmt_avidemux_ops.init(), 0);
            std::vector<UB> mv(FMT_MOVIE_SIZE);
            fmt_media_ctx *pm = reinterpret_cast<fmt_media_ctx *>(mv.data());
            pm->type = FMT_MEDIA_MOVIE;
            fmt_reset_media_context(pm, "d:\\MOV0001.AVI");
            stream_handle *hs[2] = {};
            for (int i = 0; i < 2; i++) {
                ASSERT_EQ(VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, u(&hs[i])), 0);
                fmt_mc_set_u32(pm, i ? FMT_MV_STREAM1 : FMT_MV_STREAM0, u(&str_fio_ops));
                fmt_mc_set_u32(pm, (i ? FMT_MV_STREAM1 : FMT_MV_STREAM0) + 4, u(hs[i]));
            }
            fmt_ctx dc{FMT_MEDIA_MOVIE, pm, nullptr};
            ASSERT_EQ(fmt_avidemux_ops.open(&dc), 0) << cut_at;
            EXPECT_EQ(fmt_avidemux_ops.process(&dc, FMT_OP_INFO, 0, 0), 0);
            EXPECT_FALSE(pm->valid);
            EXPECT_TRUE(*fmt_mc_at(pm, FMT_MV_AVI_STATE) & AVI_STATE_INCOMPLETE)
                << cut_at << " " << mw_get_file_size("d:\\MOV0001.AVI");
            fmt_avidemux_ops.close(&dc);
        });
    }
    EXPECT_EQ(tried, 4);
}

}  // namespace
