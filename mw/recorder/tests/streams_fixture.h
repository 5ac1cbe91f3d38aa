// Fixture of the recorder's stream tests: a FAT32 card image with the DCF engine on D:, the
// index store on a RAM raw partition, the file stream, the MP4 muxer registered with the format
// manager, the IAV objects, the mux manager's task serving notices and the AV recorder's mux
// glue, with a recording queue in place of the recorder's flow control. The test is the movie
// recorder control: it opens the streams through the glue and writes the encoder's frames into
// the IAV rings as the DSP does (pictures of the DSP model's H.264 encoder, AAC made once by
// ffmpeg, text frames for the GPS track), with the notices the encoder sends.
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dcf_engine_fixture.h"
#include "dsp/dsp.h"
#include "dsp/iavobj.h"
#include "host_tools.h"
#include "iso_feed.h"
#include "iso_fixture.h"
#include "log_text.h"
#include "mqueue/mqueue.h"
#include "mw/format_api.h"
#include "mw/index.h"
#include "mw/iso.h"
#include "mw/stream.h"
#include "mwsys/msgmgr.h"
#include "peripheral/irq.h"
#include "peripheral/peripheral.h"
#include "peripheral/rtc.h"
#include "ram_part.h"
#include "recorder/av_mux.h"
#include "recorder/movie_stream.h"
#include "recorder/recorder.h"
#include "soc/dsp/h264_enc.h"
#include "storage/cfs.h"
#include "testsupport/mw_fakes.h"
#include "zq4/dsp_bits.h"
#include "zq4/dsp_ucode.h"

namespace streamtest {

using hosttools::sh;
inline UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
constexpr UB AV_KIND = 2;   // the AV recorder's index in the registry

// The encoder's output, made once per test binary: pictures of the DSP model (90000/3003,
// M = 3, N = 15) and AAC-LC frames of 1024 samples at 48 kHz.
struct media {
    std::vector<soc::dspm::h264_picture> video;
    std::vector<std::vector<UB>> audio;
    std::string raw_h264;   // the pictures as one elementary stream, for ffmpeg
};

inline media &encoded(const std::string &dir, UW frames, double audio_s)
{
    static std::map<UW, media> cache;
    media &m = cache[frames];
    if (m.video.empty()) {
        soc::dspm::h264_settings s;
        s.width = 160, s.height = 96, s.bitrate = 400000, s.M = 3, s.N = 15, s.fps_num = 30000, s.fps_den = 1001;
        soc::dspm::h264_encoder e;
        EXPECT_EQ(e.open(s), "");
        std::vector<uint8_t> p(size_t(s.width) * s.height * 3 / 2, 128);
        for (UW i = 0; i < frames; i++) {
            for (UW r = 0; r < s.height; r++)
                for (UW c = 0; c < s.width; c++)
                    p[size_t(r) * s.width + c] = uint8_t((c + r + 3 * i) / 8 % 2 ? 200 : 40 + i % 50);
            EXPECT_TRUE(e.encode(p.data(), s.width, s.height, int64_t(i) * 3003, m.video));
        }
        EXPECT_TRUE(e.flush(m.video));
        m.audio = isotest::encode_aac(dir, audio_s);
    }
    // The elementary stream in this test's folder (each test has its own).
    m.raw_h264 = dir + "/raw_" + std::to_string(frames) + ".h264";
    FILE *f = fopen(m.raw_h264.c_str(), "wb");
    for (const auto &pic : m.video) fwrite(pic.bytes.data(), 1, pic.bytes.size(), f);
    fclose(f);
    return m;
}

// Writes frames into an IAV ring as the DSP does: the bytes at the ring's next position
// (wrapping), then the descriptor, taken in by the driver. Waits while the ring is full.
struct ring {
    UW id = 0;
    UW frame = 0;
    UW stream = 0;
    // The ring's bytes from the oldest held frame to the write pointer.
    UW used_bits(const iav_obj &o, int held) const
    {
        if (held <= 0) return 0;
        bits_info_t d{};
        for (int k = 1; k <= held; k++) {
            if (iavobj_peek_frame_desc(id, UW(k), &d) == -1) return o.bits_len;
            if (d.pic_size && d.pic_size != BI_SIZE_EOS && d.pic_size != BI_SIZE_PAUSE) break;
            if (k == held) return 0;
        }
        const UW start = d.start_addr | DSP_ARM_ALIAS;
        return o.bits_wp >= start ? o.bits_wp - start + 1 : o.bits_len - (start - o.bits_wp) + 1;
    }
    bool room(UW size) const
    {
        iav_obj o{};
        if (iavobj_get(id, &o) != 0) return false;
        const int held = check_avail_desc_info(id);
        return held >= 0 && UW(held) + 4 < o.total_desc_count && used_bits(o, held) + size + 64 < o.bits_len;
    }
    // 0, or -1 when the ring stayed full for `wait_ms`.
    int put(const UB *data, UW size, UW type, UW pts, UW mark = 0, UW wait_ms = 20000)
    {
        for (UW waited = 0; !room(size); waited++) {
            if (waited >= wait_ms) return -1;
            dly_tsk(1);
        }
        iav_obj o{};
        iavobj_get(id, &o);
        UB *p = reinterpret_cast<UB *>(uintptr_t(iav_ring_next(o.desc_wp, o.desc_base, o.desc_limit)));
        const UW at = mark ? o.bits_base : iav_ring_next(o.bits_wp, o.bits_base, o.bits_limit);
        for (UW i = 0; i < size && !mark; i++) {
            const UW a = o.bits_base + (at - o.bits_base + i) % o.bits_len;
            *reinterpret_cast<UB *>(uintptr_t(a)) = data[i];
        }
        dsp_wr32(p + BI_FRAME_NUM, ++frame);
        dsp_wr32(p + BI_PTS, pts);
        dsp_wr32(p + BI_START_ADDR, dsp_addr(at));
        dsp_wr32(p + BI_TYPE_SIZE, bi_type_size(type, 0, mark ? mark : size));
        dsp_wr32(p + BI_STREAM, stream << BI_STREAM_SHIFT);
        return iavobj_update_buffer_wp(id) == 1 ? 0 : -1;
    }
    int mark(UW size_mark) { return put(nullptr, 0, PIC_TYPE_IDR, 0xffffffffu, size_mark); }
};

inline ring make_ring(UW purpose, UW descs, UW bits)
{
    ring r;
    const int id = iavobj_create(bits, descs * BITS_INFO_SIZE);
    EXPECT_GT(id, 0);
    if (purpose == EXT_USE_ID) EXPECT_EQ(iavobj_set_ext_use_mode(UW(id)), 0);
    else EXPECT_EQ(set_iavobj_mode(purpose, UW(id)), 0);
    r.id = UW(id);
    return r;
}

// What a movie file needs, in the scenario task: the file system's cache, the index store on a
// RAM raw partition, the file stream, the MP4 muxer registered (its id in *mp4_id) and the DCF
// engine on D:.
inline void file_services(UW *mp4_id)
{
    ASSERT_EQ(cfs_init(), 0);
    idxtest::dev_part() = idxtest::part{};
    idxtest::dev_part().bytes.assign(16384 * 512, 0);
    idx_raw_set_device(&idxtest::ram_part);
    UW id = 9;
    ASSERT_EQ(VQP_index_cmd(MW_INDEX_REGISTER, u(idx_raw_ops()), u(&id)), 0);
    ASSERT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, u(&str_fio_ops), u(&id)), 0);
    ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&fmt_mp4mux_ops), u(mp4_id)), 0);
    ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CACHE_INIT, 0, 0), 0);
    // The application's choice: data tracks keep their own sample-entry code ("gps ").
    const UW kind[3] = {0, ISOMUX_PARAM_MISC_KIND, 0};
    ASSERT_EQ(VQP_format_cmd(MW_FORMAT_SET, *mp4_id, u(kind)), 0);
    dcfeng::start_engine();
    ASSERT_EQ(dcfeng::set_config(dcfeng::defaults()), 0);
    mmgr_names_clear();
}

class Streams : public dcfeng::Engine {
protected:
    static testsupport::msg_recorder &msgs() { return testsupport::msg_recorder::get(); }
    static inline UW mp4_id = 0;
    static inline ID fctl_queue = 0;

    // Everything the streams need, in the scenario task.
    static void services()
    {
        irq_table_reset();
        ASSERT_EQ(rtc_init(), 0);
        rtc_tm tm{};
        tm.year = 2026, tm.mon = 11, tm.mday = 27, tm.hour = 8, tm.min = 30, tm.sec = 15;
        ASSERT_EQ(rtc_set_tm(&tm), 0);
        ASSERT_EQ(mq_mem_init(), 0);
        ASSERT_EQ(mw_msgmgr_init(), 0);
        ASSERT_GE(msgs().install(), 0);
        ASSERT_NO_FATAL_FAILURE(file_services(&mp4_id));
        ASSERT_EQ(iav_init(), 0);
        G_recorder.impl_ops[AV_KIND] = &av_recorder_impl_ops;
        G_recorder.stm_wait_timeout = 1000;
        fctl_queue = mq_cre(256);
        ASSERT_GT(fctl_queue, 0);
        G_recorder.stm_queue = fctl_queue;
        fctl_seen().clear();
        av_mux_reset();
        ASSERT_EQ(mw_mmgr_set_mode(1), 0);
        ASSERT_EQ(mmgr_task_create(), 0);
        ASSERT_EQ(av_mux_init(), 0);
        dly_tsk(5);
        msgs().clear();
    }
    // The flow-control messages sent so far (ids), in order.
    static std::vector<UW> &fctl_seen()
    {
        static std::vector<UW> v;
        return v;
    }
    static std::vector<UW> fctl_messages()
    {
        std::vector<UW> &seen = fctl_seen();
        UW id, p1, p2;
        while (mq_prcv_msg(fctl_queue, &id, &p1, &p2) == 0) seen.push_back(id);
        return seen;
    }
    static size_t fctl_count(UW id)
    {
        const std::vector<UW> v = fctl_messages();
        return size_t(std::count(v.begin(), v.end(), id));
    }

    // A movie configuration of the test's streams (90000/3003 video, 48 kHz AAC, optional GPS).
    static mmgr_movie_cfg movie_cfg(UW video_iav, UW audio_iav, UW gps_iav, UW split_mode, UW split_ms, UW size_mb = 0)
    {
        mmgr_movie_cfg c{};
        c.fmt_id = mp4_id;
        memcpy(c.tag, "MP4", 4);
        c.stream_type = 0;   // the file stream
        c.video_bitrate = 400000;
        c.size_mb = size_mb;
        c.split_mode = split_mode;
        c.split_ms = split_ms;
        if (audio_iav) {
            c.audio_type = 1;
            c.audio_rate_factor = 2;
            c.audio_rate = 48000;
            c.audio_spf = 1024;
            c.audio_channels = 1;
            c.audio_iav = audio_iav;
        }
        c.video_enable = 1;
        c.width = 160, c.height = 96;
        c.video_scale = 90000, c.video_tick = 3003;
        c.duration_scale = 90000;
        c.video_iav = video_iav;
        c.gop_m = 3, c.gop_n = 15, c.gop_idr = 1;
        if (gps_iav) c.track[0] = mmgr_data_track_cfg{1, 1, gps_iav, 0, 10, 1};
        c.stream_id = 1;
        c.rec_cb = nullptr;   // the glue's: the instance's naming callback or the mux manager's own
        c.mux_period_ms = 100;
        c.monitor_id[0] = c.monitor_id[1] = -1;
        return c;
    }

    static void notice(UW id, UW p1 = 1, UW p2 = 0) { EXPECT_EQ(mq_snd_msg(G_mmgr.queue_id, id, p1, p2), 0); }

    // Names of the card's DCIM movie files, in order.
    std::vector<std::string> clips(const std::string &img)
    {
        const std::string out = sh("mdir -b " + m(img) + " ::/DCIM/100ZELIV 2>/dev/null | sort");
        std::vector<std::string> v;
        for (size_t at = 0; at < out.size();) {
            const size_t nl = out.find('\n', at);
            std::string line = out.substr(at, nl - at);
            at = nl == std::string::npos ? out.size() : nl + 1;
            if (line.find(".MP4") != std::string::npos) v.push_back(line.substr(line.rfind('/') + 1));
        }
        return v;
    }
    std::string take(const std::string &img, const std::string &name)
    {
        const std::string out = path(name);
        int st = 0;
        sh("mcopy -n -o " + m(img) + " '::/DCIM/100ZELIV/" + name + "' '" + out + "'", &st);
        EXPECT_EQ(st, 0) << name;
        return out;
    }
};

using isotest::frame_md5s;   // the md5 column of ffmpeg's framemd5 of a file's video

}  // namespace streamtest
