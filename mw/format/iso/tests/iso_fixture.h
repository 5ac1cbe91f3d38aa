// The ISO muxer tests' fixture: a FAT card mounted as D:, the index store on a RAM raw
// partition, the muxer registered, a 984-byte movie description, and helpers that record a feed
// into one file and take the file off the card for the tools.
#pragma once

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "card_drive.h"
#include "core/print.h"
#include "iso_feed.h"
#include "mw/format_api.h"
#include "mw/index.h"
#include "mw/iso.h"
#include "mw/stream.h"
#include "mwsys/msgmgr.h"
#include "peripheral/irq.h"
#include "peripheral/peripheral.h"
#include "peripheral/rtc.h"
#include "ram_part.h"
#include "storage/cfs.h"
#include "storage/ff.h"
#include "storage/fsutil.h"

namespace isotest {

inline UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
constexpr UW fcc(const char *s) { return UW(UB(s[0])) << 24 | UW(UB(s[1])) << 16 | UW(UB(s[2])) << 8 | UB(s[3]); }

inline std::vector<UW> &posted()
{
    static std::vector<UW> v;
    return v;
}
inline void on_message(UW id, UW, UW) { posted().push_back(id); }
inline long count_of(UW id) { return std::count(posted().begin(), posted().end(), id); }

// Whether one of the newest log lines (from the print layer's ring) holds the text.
inline bool logged(const char *text, int lines = 64)
{
    std::vector<UW> out(4 + lines);
    const int got = log_get_last_lines(lines, out.data());
    const char *ring = reinterpret_cast<const char *>(static_cast<uintptr_t>(out[0]));
    const UW size = out[3] - out[0];
    for (int i = got - 1; i >= 0; i--) {
        const UW off = out[4 + i] - out[0], end = (i == 0 ? out[1] : out[4 + i - 1]) - out[0];
        std::string s;
        for (UW k = 0, len = (end + size - off) % size; k < len; k++) s.push_back(ring[(off + k) % size]);
        if (s.find(text) != std::string::npos) return true;
    }
    return false;
}

// fsck.fat on a card image cut inside a file-system update: 0 clean, 1 with no more than what
// the FAT kit's own write order leaves (a second FAT behind the first, clusters allocated and not
// yet linked: space, not data) and, when `long_chain` names a file ("/DIR/NAME"), that file's
// chain running past the size its entry got last; -1 anything else (fsck's text added to why).
inline int fsck_after_cut(const std::string &img, std::string &why, const std::string &long_chain = "")
{
    int st = 0;
    const std::string o = sh("fsck.fat -n '" + img + "' 2>&1", &st);
    if (st == 0) return 0;
    std::istringstream in(o);
    for (std::string line; std::getline(in, line);) {
        const bool ok = line.empty() || line.rfind("fsck.fat ", 0) == 0 || line == "FATs differ but appear to be intact." ||
                        line == "  Using first FAT." || line.rfind("Reclaimed ", 0) == 0 ||
                        line == "Leaving filesystem unchanged." || line.find(" files, ") != std::string::npos ||
                        (!long_chain.empty() && (line == long_chain || line.find(", cluster chain length is > ") != std::string::npos ||
                                                 line.rfind("  Truncating file to ", 0) == 0));
        if (!ok) return why += o, -1;
    }
    return 1;
}

struct movie_desc {
    UW width = 320, height = 240, scale = 30000, tick = 1001, M = 3, max_frames = 3000;
    bool audio = true;
};

class IsoMux : public cardtest::CardDrive {
protected:
    std::vector<UB> movie = std::vector<UB>(FMT_MOVIE_SIZE);
    fmt_media_ctx *m() { return reinterpret_cast<fmt_media_ctx *>(movie.data()); }
    stream_handle *h = nullptr;
    fmt_ctx c{FMT_MEDIA_MOVIE, nullptr, nullptr};
    const fmt_module_ops *mux = &fmt_mp4mux_ops;   // the flavour recorded

    void SetUp() override
    {
        cardtest::CardDrive::SetUp();
        idxtest::dev_part() = idxtest::part{};
        idxtest::dev_part().bytes.assign(8192 * 512, 0);
        posted().clear();
    }
    void describe(feeder &f, const std::string &name, const movie_desc &d = {})
    {
        std::fill(movie.begin(), movie.end(), 0);
        m()->type = FMT_MEDIA_MOVIE;
        fmt_reset_media_context(m(), name.c_str());
        fmt_mc_set_u32(m(), FMT_MV_WIDTH, d.width), fmt_mc_set_u32(m(), FMT_MV_HEIGHT, d.height);
        fmt_mc_set_u32(m(), FMT_MV_DISP_W, d.width), fmt_mc_set_u32(m(), FMT_MV_DISP_H, d.height);
        fmt_mc_set_u32(m(), FMT_MV_SCALE, d.scale), fmt_mc_set_u32(m(), FMT_MV_FRAME_DUR, d.tick);
        fmt_mc_set_dbl(m(), FMT_MV_FRAME_DUR_D, d.tick);
        fmt_mc_set_u16(m(), FMT_MV_FIELDS, 1);
        fmt_mc_set_u16(m(), FMT_MV_GOP_M, UH(d.M)), fmt_mc_set_u16(m(), FMT_MV_GOP_N, 15);
        fmt_mc_set_u32(m(), FMT_MV_IDR, 1);
        fmt_mc_set_u32(m(), FMT_MV_BITRATE, 2000000);
        fmt_mc_set_u32(m(), FMT_MV_VIDEO_CODEC, fcc("avc1"));
        fmt_mc_set_u32(m(), FMT_MV_MAX_VCFNO, d.max_frames);
        *fmt_mc_at(m(), FMT_MV_GOP_ALIGN) = 1;
        *fmt_mc_at(m(), FMT_MV_ORIENT) = 1;
        if (d.audio) {
            fmt_mc_set_u32(m(), FMT_MV_AUDIO_TAG, 0xff);
            fmt_mc_set_u32(m(), FMT_MV_AUDIO_CH, 2), fmt_mc_set_u32(m(), FMT_MV_AUDIO_RATE, 48000);
            fmt_mc_set_u16(m(), FMT_MV_AUDIO_SPF, 1024);
            fmt_mc_set_u32(m(), FMT_MV_AUDIO_BITS, 16), fmt_mc_set_u32(m(), FMT_MV_AUDIO_BITRATE, 128000);
        }
        fmt_mc_set_u32(m(), FMT_MV_FEED, u(&f.ops));
        f.vticks = UW(uint64_t(d.tick) * 90000 / d.scale);
    }
    // Messages, streams, the index store over the raw partition, the muxer.
    static void services()
    {
        irq_table_reset();
        ASSERT_EQ(rtc_init(), 0);
        rtc_tm tm{};
        tm.year = 2026, tm.mon = 11, tm.mday = 27, tm.hour = 8, tm.min = 30, tm.sec = 15;
        ASSERT_EQ(rtc_set_tm(&tm), 0);
        ASSERT_EQ(mw_msgmgr_init(), 0);
        static mw_msgmgr_listener l = {1, 0xff, 0xffff, on_message, nullptr};
        ASSERT_EQ(mw_msgmgr_add_listener(&l), 0);
        ASSERT_EQ(cfs_init(), 0);
        mw_set_active_slot(3);
        idx_raw_set_device(&idxtest::ram_part);
        UW id = 9;
        ASSERT_EQ(VQP_index_cmd(MW_INDEX_REGISTER, u(idx_raw_ops()), u(&id)), 0);
        ASSERT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, u(&str_fio_ops), u(&id)), 0);
        ASSERT_EQ(fmt_mp4mux_ops.init(), 0);
        ASSERT_EQ(fmt_movmux_ops.init(), 0);
        ASSERT_EQ(fmt_3gpmux_ops.init(), 0);
    }
    int open_file(const stream_io_ops *io = &str_fio_ops)
    {
        EXPECT_EQ(VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, u(&h)), 0);
        EXPECT_EQ(str_fio_ops.open(h, m()->name, "w"), 0);
        fmt_mc_set_u32(m(), FMT_MV_STREAM0, u(io));
        fmt_mc_set_u32(m(), FMT_MV_STREAM0 + 4, u(h));
        c = fmt_ctx{FMT_MEDIA_MOVIE, m(), nullptr};
        return mux->open(&c);
    }
    // process until it answers something other than a frame count.
    int run()
    {
        int r;
        while ((r = mux->process(&c, FMT_OP_FORWARD, 8, 0)) > 0) {}
        return r;
    }
    int close_file()
    {
        const int r = mux->close(&c);
        str_fio_ops.close(h);
        VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, u(h));
        return r;
    }
    // One whole file: open, every frame, close; the close's result.
    int record(std::function<void()> before_close = nullptr)
    {
        EXPECT_EQ(open_file(), 0);
        EXPECT_EQ(run(), FMT_RES_EOS) << coretest::kernel_console();
        if (before_close) before_close();
        return close_file();
    }
    // A 320x240 clip of `frames` frames fed to f, with `audio_s` seconds of AAC; the stream's path.
    std::string clip(feeder &f, int frames, int bframes, double audio_s = 0)
    {
        const std::string es = encode_h264(dir, "v.h264", frames, bframes);
        f.video = split_units(es);
        if (audio_s > 0) f.audio = encode_aac(dir, audio_s);
        return es;
    }
    // Takes every free cluster of the card.
    static void fill_card()
    {
        ff_file *fill = ff_fopen("d:\\FILL.BIN", "w");
        ASSERT_NE(fill, nullptr);
        static UB block[32768];
        while (ff_fwrite(block, 1, sizeof block, fill) == sizeof block) {}
        while (ff_fwrite(block, 1, 512, fill) == 512) {}
        ff_fclose(fill);
    }
    std::string extract(const std::string &name)
    {
        const std::string out = dir + "/" + name;
        int st = 0;
        sh("mcopy -n -i '" + img + "' '::" + name + "' '" + out + "'", &st);
        EXPECT_EQ(st, 0);
        return out;
    }
    void fsck()
    {
        int st = 0;
        const std::string o = sh("fsck.fat -n '" + img + "' 2>&1", &st);
        EXPECT_EQ(st, 0) << o;
    }
};

// The md5 column of ffmpeg's framemd5 of a file's video (display order).
inline std::vector<std::string> frame_md5s(const std::string &f, const std::string &opts = "")
{
    const std::string out = sh("ffmpeg -v error " + opts + " -i '" + f + "' -map 0:v -f framemd5 - 2>&1");
    std::vector<std::string> r;
    for (size_t at = 0; at < out.size();) {
        const size_t nl = out.find('\n', at);
        const std::string line = out.substr(at, nl - at);
        at = nl == std::string::npos ? out.size() : nl + 1;
        if (line.empty() || line[0] == '#') continue;
        r.push_back(line.substr(line.rfind(',') + 1));
    }
    return r;
}

}  // namespace isotest
