// Fixture of the end-to-end movie tests: the DSP model encoding from its input, the recorder
// framework with the AV recorder and one pipe, its flow control driven through the
// state-transition manager as the framework posts it, the mux manager's task, the AV recorder's
// mux glue with the MP4 muxer, the DCF engine and a FAT32 card image on D:. The card is judged
// afterwards by ffprobe, ffmpeg and fsck.fat.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

// The recorder's names first: the IAV headers define some of the same as macros.
#include "recorder/av_fctl.h"
#include "recorder/av_movie.h"
#include "recorder/av_recorder.h"
#include "recorder/rec_movie.h"
#include "avrecorder/av_internal.h"
#include "boot_cmdline.h"
#include "mon_fake.h"
#include "mw/rawmux.h"
#include "peripheral/rtc.h"
#include "av_pipe_fixture.h"
#include "record_fixture.h"
#include "streams_fixture.h"
#include "testsupport/rec_app.h"

namespace moviecard {

using hosttools::sh;

// A card that writes `bytes_per_s`: each write takes its time in virtual time (whole ms, the
// rest carried to the next write). 0: as fast as the host's file.
struct paced_card {
    uint64_t bytes_per_s = 0;
    uint64_t owed_us = 0;
    static void on_write(void *user, uint32_t sectors)
    {
        paced_card &c = *static_cast<paced_card *>(user);
        if (!c.bytes_per_s) return;
        c.owed_us += uint64_t(sectors) * 512 * 1000000 / c.bytes_per_s;
        if (c.owed_us >= 1000) {
            const RELTIM ms = static_cast<RELTIM>(c.owed_us / 1000);
            c.owed_us %= 1000;
            dly_tsk(ms);
        }
    }
};

class MovieCard : public dsptest::Record {
protected:
    testsupport::temp_dir tmp_{"moviecard"};
    std::string img_;
    std::string slots_[2];
    fatkit::file_disk disk_[2];
    UW mp4_id_ = 0;

    void SetUp() override
    {
        dsptest::Record::SetUp();
        for (const char *tool : {"mkfs.fat", "fsck.fat", "mcopy", "mdir", "ffprobe", "ffmpeg", "mediainfo"}) fattest::need_tool(tool);
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        for (int i = 0; i < 2; i++) cardtest::slot(i) = cardtest::image_slot{};
    }
    void TearDown() override
    {
        av_movie_glue_register(nullptr);
        for (int i = 0; i < 2; i++)
            if (cardtest::slot(i).fd >= 0) close(cardtest::slot(i).fd);
        dsptest::Record::TearDown();
        fatkit::kit_reset();
    }
    std::string path(const std::string &n) const { return tmp_.path() + "/" + n; }
    static std::string m(const std::string &img) { return "-i '" + img + "@@1M'"; }

    // A FAT32 card of `mib` MiB with DCIM, as the slot the scenario mounts.
    void card(UW mib = 128)
    {
        img_ = path("card.img");
        cardtest::make_pc_card(img_, mib, "-F 32");
        const auto r = fattest::run("mmd " + m(img_) + " ::/DCIM");
        ASSERT_EQ(r.status, 0) << r.text;
        slots_[0] = img_;
        ASSERT_NO_FATAL_FAILURE(cardtest::open_slots(slots_, 0x0c, 0x0c));
    }

    // In the scenario task: the card mounted, the DSP encoding its input, the framework, the file
    // services, the mux manager and an AV recorder pipe whose first stream is H.264 at ENC_W x
    // ENC_H (or w x h), M 3, N 15 (an IDR each GOP), `bit_rate`, at the frame-rate code `rate`,
    // with a bit-stream buffer of `bs_size`, in MP4 files split every `split_ms` (a new file each time).
    void up(const char *cmdline, UW split_ms, UW bit_rate = 1000000, UW rate = 1, UW w = dsptest::ENC_W,
            UW h = dsptest::ENC_H, UW bs_size = 64 * 16384)
    {
        coretest::hand_over_cmdline(cmdline);
        ASSERT_NO_FATAL_FAILURE(cardtest::mount_slots(slots_, disk_));
        ASSERT_EQ(rtc_init(), 0);
        rtc_tm tm{};
        tm.year = 2026, tm.mon = 12, tm.mday = 28, tm.hour = 4, tm.min = 0, tm.sec = 0;
        ASSERT_EQ(rtc_set_tm(&tm), 0);
        streams_ = 1;
        ASSERT_NO_FATAL_FAILURE(encode_ready());
        ASSERT_GE(preproc(w, h), 0);
        ASSERT_NO_FATAL_FAILURE(rectest::rec_framework_up());
        ASSERT_NO_FATAL_FAILURE(streamtest::file_services(&mp4_id_));
        ASSERT_EQ(mw_mmgr_set_mode(1), 0);
        ASSERT_EQ(mmgr_task_create(), 0);
        recavfctl_set_procs(nullptr);   // the flow control's own procedures
        ASSERT_NO_FATAL_FAILURE(rectest::av_pipe_up(w, h, bit_rate, rate, bs_size));
        av_mux_cfg &mc = *av_mux_cfg_of(0);
        mc = av_mux_cfg{};
        mc.formats = 1;
        mc.fmt_id[0] = mp4_id_;
        mc.split_mode = MMGR_SPLIT_NEW;
        mc.split_ms = split_ms;
        dly_tsk(10);
        testsupport::msg_recorder::get().clear();
    }
    static void to(UB state)
    {
        ASSERT_EQ(rec_stm_post(SMSG_CONFIG, state, 1), 0);
        dly_tsk(5);
    }
    static UB state() { return G_av_recorder.instances[0].rec_stm_state; }
    // The pre-record muxer registered as the application does it, with a pre-record time.
    static void prerecord_muxer(UW ms)
    {
        UW pre = 0;
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, streamtest::u(&fmt_precmux_ops), streamtest::u(&pre)), 0);
        av_mux_cfg &mc = *av_mux_cfg_of(0);
        mc.formats |= AV_FORMAT_PRERECORD;
        mc.prerecord_fmt = pre;
        mc.prerecord_ms = ms;
    }
    // Waits (up to `ms` of virtual time) until the pipe is in `want`; the state it is in.
    static UB wait_state(UB want, UW ms = 10000)
    {
        for (UW t = 0; t < ms && state() != want; t += 10) dly_tsk(10);
        return state();
    }
    // The state messages (0xba000000 + state) the Message Manager heard, in order.
    static std::vector<UW> state_messages()
    {
        std::vector<UW> v;
        for (const testsupport::mw_call &c : testsupport::msg_recorder::get().seen)
            if (c.cmd >= HMSG_NEW_MW_STATE_BASE && c.cmd <= HMSG_NEW_MW_STATE_BASE + STM_ILLEGAL_SIGNAL) v.push_back(c.cmd);
        return v;
    }
    void down() { cardtest::unmount_slots(slots_, disk_); }
    // The first card paced at `bytes_per_s` from its next write on.
    void pace(paced_card &c, uint64_t bytes_per_s)
    {
        c.bytes_per_s = bytes_per_s;
        disk_[0].on_write = paced_card::on_write;
        disk_[0].write_user = &c;
    }

    // The scenario with up to `max_ms` of virtual time.
    void run_for(std::function<void()> body, int max_ms) { run_encoding(std::move(body), max_ms); }

    // Names of the card's movie files, in order.
    std::vector<std::string> clips() const
    {
        const std::string out = sh("mdir -b " + m(img_) + " ::/DCIM/100ZELIV 2>/dev/null | sort");
        std::vector<std::string> v;
        for (size_t at = 0; at < out.size();) {
            const size_t nl = out.find('\n', at);
            const std::string line = out.substr(at, nl - at);
            at = nl == std::string::npos ? out.size() : nl + 1;
            if (line.find(".MP4") != std::string::npos) v.push_back(line.substr(line.rfind('/') + 1));
        }
        return v;
    }
    // A clip copied off the card; its path.
    std::string take(const std::string &name) const
    {
        const std::string out = path(name);
        int st = 0;
        sh("mcopy -n -o " + m(img_) + " '::/DCIM/100ZELIV/" + name + "' '" + out + "'", &st);
        EXPECT_EQ(st, 0) << name;
        return out;
    }
};

inline std::string probe(const std::string &f, const std::string &what, const std::string &opts = "")
{
    return sh("ffprobe -v error " + opts + " -show_entries " + what + " -of csv=p=0 '" + f + "' 2>&1");
}

// The presentation times of a clip's video pictures, sorted, and the times one 29.97 Hz frame
// apart from 0 they should be (in the track's time scale).
struct shown_times {
    std::vector<long long> got, want;
};
inline shown_times shown_at(const std::string &f)
{
    shown_times s;
    std::istringstream in(probe(f, "packet=pts", "-select_streams v"));
    for (long long v; in >> v;) s.got.push_back(v);
    std::sort(s.got.begin(), s.got.end());
    const std::string base = probe(f, "stream=time_base", "-select_streams v");   // "1/scale"
    const long long tick = std::stoll(base.substr(base.find('/') + 1)) * 1001 / 30000;
    for (size_t i = 0; i < s.got.size(); i++) s.want.push_back((long long)(i)*tick);
    return s;
}

}  // namespace moviecard
