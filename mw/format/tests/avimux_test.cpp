// The AVI muxer on a FAT card, fed H.264 made by libx264 (through the host's ffmpeg, standing in
// for the encoder's frames), a PCM sound track and a GPS text track; the files are judged by
// ffprobe, ffmpeg, mediainfo and fsck.fat.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "card_drive.h"
#include "mw/avi.h"
#include "mw/format_api.h"
#include "mw/index.h"
#include "mw/stream.h"
#include "mwsys/msgmgr.h"
#include "ram_part.h"
#include "storage/fsutil.h"
#include "storage/cfs.h"
#include "storage/ff.h"

namespace {

using hosttools::sh;

UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
constexpr UW fcc(const char *s) { return UW(UB(s[0])) << 24 | UW(UB(s[1])) << 16 | UW(UB(s[2])) << 8 | UB(s[3]); }

struct access_unit {
    std::vector<UB> bytes;
    bool key;
};

// H.264 access units (split at the access-unit delimiters x264 writes with aud=1).
std::vector<access_unit> encode(const std::string &dir, int frames, int bframes)
{
    const std::string f = dir + "/v.h264";
    int st = 0;
    const std::string out = sh("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=30000/1001 -frames:v " +
                                   std::to_string(frames) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -x264-params "
                                   "keyint=15:min-keyint=15:scenecut=0:aud=1:bframes=" + std::to_string(bframes) +
                                   ":b-pyramid=none -f h264 '" + f + "' 2>&1", &st);
    EXPECT_EQ(st, 0) << out;
    std::vector<UB> b;
    if (FILE *fp = fopen(f.c_str(), "rb")) {
        UB tmp[65536];
        for (size_t n; (n = fread(tmp, 1, sizeof tmp, fp)) > 0;) b.insert(b.end(), tmp, tmp + n);
        fclose(fp);
    }
    std::vector<access_unit> aus;
    for (size_t i = 0; i + 3 < b.size(); i++) {
        if (!(b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1)) continue;   // x264 also writes 3-byte codes
        const int type = b[i + 3] & 0x1f;
        if (type == 9) aus.push_back({{}, false});
        if (type == 5 && !aus.empty()) aus.back().key = true;
    }
    size_t k = 0;
    for (size_t i = 0, start = 0; i + 4 <= b.size(); i++) {
        const bool aud = i + 4 < b.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 0 && b[i + 3] == 1 &&
                         (b[i + 4] & 0x1f) == 9;
        if ((aud && i > start) || i + 4 == b.size()) {
            const size_t end = aud ? i : b.size();
            if (k < aus.size()) aus[k++].bytes.assign(b.begin() + start, b.begin() + end);
            start = i;
        }
    }
    return aus;
}

// The test's feed: the video frames, PCM sound (8 kHz mono, 256 samples a frame) and one GPS
// sentence a second, each track ending with an EOS mark.
struct feeder {
    std::vector<access_unit> video;
    size_t v = 0, a = 0, g = 0, audio_frames = 0, gps = 0;
    std::vector<UB> pcm = std::vector<UB>(512);
    std::string sentence;
    fmt_mux_feed ops{peek, release, this};

    static int peek(void *user, uint32_t track, uint32_t n, fmt_mux_frame *f) {
        feeder &s = *static_cast<feeder *>(user);
        if (track == 0) {
            if (s.v + n >= s.video.size()) {
                f->flags = FMT_FRAME_EOS;
                return 0;
            }
            access_unit &au = s.video[s.v + n];
            f->data = au.bytes.data(), f->size = UW(au.bytes.size()), f->pic_type = au.key ? 1 : 2;
            f->dts = uint64_t(s.v + n) * 3003;
            return 0;
        }
        if (track == 1) {
            if (s.a >= s.audio_frames) return f->flags = FMT_FRAME_EOS, 0;
            for (size_t i = 0; i < 256; i++) {
                const int16_t x = int16_t(((s.a * 256 + i) % 20) * 1000 - 10000);
                s.pcm[2 * i] = UB(x), s.pcm[2 * i + 1] = UB(x >> 8);
            }
            f->data = s.pcm.data(), f->size = 512;
            return 0;
        }
        if (s.g >= s.gps) return f->flags = FMT_FRAME_EOS, 0;
        char line[64];
        snprintf(line, sizeof line, "$GPRMC,%06zu,A,4807.038,N,01131.000,E*6A", s.g);   // odd length
        s.sentence = line;
        f->data = reinterpret_cast<UB *>(s.sentence.data()), f->size = UW(s.sentence.size());
        return 0;
    }
    static int release(void *user, uint32_t track) {
        feeder &s = *static_cast<feeder *>(user);
        (track == 0 ? s.v : track == 1 ? s.a : s.g)++;
        return 0;
    }
};

class AviMux : public cardtest::CardDrive {
protected:
    std::vector<UB> movie = std::vector<UB>(FMT_MOVIE_SIZE);
    fmt_media_ctx *m() { return reinterpret_cast<fmt_media_ctx *>(movie.data()); }

    void SetUp() override {
        cardtest::CardDrive::SetUp();
        idxtest::dev_part() = idxtest::part{};
        idxtest::dev_part().bytes.assign(8192 * 512, 0);
    }
    // The movie description of a 320x240 H.264 movie at 30000/1001 fps.
    void describe(feeder &f, bool audio, bool gps, UW split) {
        m()->type = FMT_MEDIA_MOVIE;
        fmt_reset_media_context(m(), "d:\\MOV0001.AVI");
        fmt_mc_set_u32(m(), FMT_MV_WIDTH, 320);
        fmt_mc_set_u32(m(), FMT_MV_HEIGHT, 240);
        fmt_mc_set_u32(m(), FMT_MV_AVI_DISP_W, 320);
        fmt_mc_set_u32(m(), FMT_MV_AVI_DISP_H, 240);
        fmt_mc_set_u32(m(), FMT_MV_SCALE, 30000);
        fmt_mc_set_u32(m(), FMT_MV_FRAME_DUR, 1001);
        fmt_mc_set_u16(m(), FMT_MV_GOP_M, 1);
        fmt_mc_set_u16(m(), FMT_MV_GOP_N, 15);
        fmt_mc_set_u32(m(), FMT_MV_IDR, 1);
        fmt_mc_set_u32(m(), FMT_MV_BITRATE, 2000000);
        fmt_mc_set_u32(m(), FMT_MV_AVI_ASPECT, 4u << 16 | 3);
        fmt_mc_set_u32(m(), FMT_MV_AVI_CODEC, fcc("H264"));
        fmt_mc_set_u32(m(), FMT_MV_AVI_SPLIT, split);
        if (audio) {
            fmt_mc_set_u32(m(), FMT_MV_AUDIO_TAG, 1);
            fmt_mc_set_u32(m(), FMT_MV_AUDIO_CH, 1);
            fmt_mc_set_u32(m(), FMT_MV_AUDIO_RATE, 8000);
            fmt_mc_set_u16(m(), FMT_MV_AUDIO_SPF, 256);
            fmt_mc_set_u32(m(), FMT_MV_AVI_AUDIO_BITS, 16);
        }
        if (gps) {
            *fmt_mc_at(m(), FMT_MV_MISC_COUNT) = 1;
            fmt_mc_set_u32(m(), FMT_MV_MISC0, fcc("gps0"));
            fmt_mc_set_u32(m(), FMT_MV_MISC0 + 4, 30000);   // one sample a second
        }
        fmt_mc_set_u32(m(), FMT_MV_AVI_FEED, u(&f.ops));
    }
    // Services up: messages, streams, the index store over the raw partition, the muxer.
    static void services() {
        ASSERT_EQ(mw_msgmgr_init(), 0);
        ASSERT_EQ(cfs_init(), 0);
        mw_set_active_slot(3);
        idx_raw_set_device(&idxtest::ram_part);
        UW id = 9;
        ASSERT_EQ(VQP_index_cmd(MW_INDEX_REGISTER, u(idx_raw_ops()), u(&id)), 0);
        ASSERT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, u(&str_fio_ops), u(&id)), 0);
        ASSERT_EQ(fmt_avimux_ops.init(), 0);
    }
    // Records the whole feed; the result of close.
    int record(feeder &f, std::function<void()> before_close = nullptr) {
        stream_handle *h = nullptr;
        EXPECT_EQ(VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, u(&h)), 0);
        EXPECT_EQ(str_fio_ops.open(h, m()->name, "w"), 0) << coretest::kernel_console();
        fmt_mc_set_u32(m(), FMT_MV_STREAM0, u(&str_fio_ops));
        fmt_mc_set_u32(m(), FMT_MV_STREAM0 + 4, u(h));
        fmt_ctx c{FMT_MEDIA_MOVIE, m(), nullptr};
        EXPECT_EQ(fmt_avimux_ops.open(&c), 0);
        int r;
        while ((r = fmt_avimux_ops.process(&c, FMT_OP_FORWARD, 8, 0)) > 0) {}
        EXPECT_EQ(r, FMT_RES_EOS);
        if (before_close) before_close();
        const int closed = fmt_avimux_ops.close(&c);
        str_fio_ops.close(h);
        VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, u(h));
        (void)f;
        return closed;
    }
    // A cold start of the board between two runs in one test.
    void reboot() {
        power_cycle();
        fatkit::kit_reset();
        if (cardtest::card_fd() >= 0) close(cardtest::card_fd());
        cardtest::card_fd() = -1;
    }
    std::string extract() {
        const std::string out = dir + "/out.avi";
        int st = 0;
        sh("mcopy -n -i '" + img + "' '::MOV0001.AVI' '" + out + "'", &st);
        EXPECT_EQ(st, 0);
        return out;
    }
    std::string fsck() {
        int st = 0;
        const std::string o = sh("fsck.fat -n '" + img + "' 2>&1", &st);
        EXPECT_EQ(st, 0) << o;
        return o;
    }
};

std::string probe(const std::string &f, const std::string &what)
{
    return sh("ffprobe -v error -count_frames -show_entries " + what + " -of csv=p=0 '" + f + "' 2>&1");
}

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
// partition keep what reached them): fsck.fat repairs the card, and after the restart the index
// store still lists the recording's index, which no new index overwrites.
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
        });
    }
    EXPECT_EQ(tried, 4);
}

}  // namespace
