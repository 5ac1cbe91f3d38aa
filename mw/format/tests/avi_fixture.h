// The AVI tests' shared parts: H.264 from libx264 (through the host's ffmpeg, standing in for
// the encoder's frames), the frame feed of a recording with PCM sound and a GPS text track, and
// a fixture with a FAT card, the index store and the AVI muxer.
#pragma once

#include <testsupport/host_file.h>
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

namespace avitest {

using hosttools::sh;

inline UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
constexpr UW fcc(const char *s) { return UW(UB(s[0])) << 24 | UW(UB(s[1])) << 16 | UW(UB(s[2])) << 8 | UB(s[3]); }

struct access_unit {
    std::vector<UB> bytes;
    bool key;
};

using testsupport::read_host_file;

// H.264 access units (split at the access-unit delimiters x264 writes with aud=1).
inline std::vector<access_unit> encode(const std::string &dir, int frames, int bframes)
{
    const std::string f = dir + "/v.h264";
    int st = 0;
    const std::string out = sh("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=30000/1001 -frames:v " +
                                   std::to_string(frames) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -x264-params "
                                   "keyint=15:min-keyint=15:scenecut=0:aud=1:bframes=" + std::to_string(bframes) +
                                   ":b-pyramid=none -f h264 '" + f + "' 2>&1", &st);
    EXPECT_EQ(st, 0) << out;
    const std::vector<UB> b = read_host_file(f);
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

// Motion JPEG pictures from the host's ffmpeg, each a key frame.
inline std::vector<access_unit> encode_mjpeg(const std::string &dir, int frames)
{
    const std::string f = dir + "/v.mjpeg";
    int st = 0;
    const std::string out = sh("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=30000/1001 -frames:v " +
                                   std::to_string(frames) + " -c:v mjpeg -q:v 5 -f mjpeg '" + f + "' 2>&1", &st);
    EXPECT_EQ(st, 0) << out;
    const std::vector<UB> b = read_host_file(f);
    std::vector<access_unit> pics;
    size_t start = 0;
    for (size_t i = 2; i + 2 < b.size(); i++)
        if (b[i - 2] == 0xff && b[i - 1] == 0xd9 && b[i] == 0xff && b[i + 1] == 0xd8) {
            pics.push_back({{b.begin() + start, b.begin() + i}, true});
            start = i;
        }
    if (start < b.size()) pics.push_back({{b.begin() + start, b.end()}, true});
    return pics;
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
    // Records the whole feed through the stream back-end `io`; the result of close. An
    // asynchronous back-end's close is waited for (the file is on the card on return).
    int record(feeder &f, std::function<void()> before_close = nullptr, const stream_io_ops *io = &str_fio_ops) {
        stream_handle *h = nullptr;
        EXPECT_EQ(VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, u(&h)), 0);
        EXPECT_EQ(io->open(h, m()->name, "w"), 0) << coretest::kernel_console();
        fmt_mc_set_u32(m(), FMT_MV_STREAM0, u(io));
        fmt_mc_set_u32(m(), FMT_MV_STREAM0 + 4, u(h));
        fmt_ctx c{FMT_MEDIA_MOVIE, m(), nullptr};
        EXPECT_EQ(fmt_avimux_ops.open(&c), 0);
        int r;
        while ((r = fmt_avimux_ops.process(&c, FMT_OP_FORWARD, 8, 0)) > 0) {}
        EXPECT_EQ(r, FMT_RES_EOS);
        if (before_close) before_close();
        const int closed = fmt_avimux_ops.close(&c);
        io->close(h);
        if (io == &str_aio_ops) {
            EXPECT_EQ(io->func(MW_STREAM_FLUSH, u(m()->name), 0), 0);
        }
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

inline std::string probe(const std::string &f, const std::string &what)
{
    return sh("ffprobe -v error -count_frames -show_entries " + what + " -of csv=p=0 '" + f + "' 2>&1");
}

}  // namespace avitest
