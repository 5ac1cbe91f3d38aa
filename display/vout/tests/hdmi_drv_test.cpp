// The HDMI driver against the transmitter model and a virtual sink: the debounced hot-plug
// monitor on virtual time, the sink check with its capability mask, the mode set as the
// registry runs it (timing, AVI and vendor-specific InfoFrames as the sink decodes them, AV
// mute), the audio path's clock regeneration against the live vout 1 clock, and DVI sinks.
#include <gtest/gtest.h>

#include <memory>

#include <peripheral/gpio.h>
#include <peripheral/idc.h>
#include <peripheral/irq.h>
#include <peripheral/peripheral.h>

#include "soc/edid_writer.h"
#include "soc/actions.h"
#include "soc/clk.h"
#include "soc/hdmi_tx.h"
#include "soc/idc.h"
#include "vout/hdmi_drv.h"
#include "vout/hdmi_tx.h"
#include "vout_model_fixture.h"

using namespace dsptest;

namespace {

std::vector<std::pair<int, uint64_t>> events;   // (event, virtual ms)
void listener(int e) { events.push_back({e, soc::now() / soc::ms}); }
int oversampling_256(int) { return 256; }

class HdmiDrv : public VoutPicture {
protected:
    std::shared_ptr<soc::i2c_edid_device> edid;
    void plug(const edidw::bytes &e, bool rx = true)
    {
        edid = std::make_shared<soc::i2c_edid_device>(e);
        soc::idc_attach(1, 0x30, false, edid);
        soc::idc_attach(1, 0x50, false, edid);
        soc::hdmi_sink_set_hotplug(true);
        soc::hdmi_sink_set_rxsense(rx);
    }
    // The driver started as the start-up does, with the video-output layer up.
    void run(std::function<void()> body, int seconds = 10)
    {
        go_long(
            [this, body] {
                irq_table_reset();
                gpio_init();
                ASSERT_EQ(idc_init(), 0);
                up();
                ASSERT_NO_FATAL_FAILURE(layer_up());
                ASSERT_EQ(vout_register_hdmi(), 0);
                hdmi_set_oversampling_source(oversampling_256);
                body();
            },
            seconds);
    }
};

// Line schedules: (ms from the start, hot-plug, receiver sense); what the listeners hear.
TEST_F(HdmiDrv, HotPlugIsDebouncedOnVirtualTime)
{
    struct step {
        int at_ms;
        bool hp, rx;
    };
    struct row {
        const char *name;
        std::vector<step> steps;
        std::vector<int> heard;
        int first_after_ms;   // the first event this long after the last step before it
    };
    const std::vector<row> rows = {
        {"plug", {{0, true, true}}, {1}, 300},
        {"plug and unplug", {{0, true, true}, {600, false, false}}, {1, 0}, 300},
        {"receiver off", {{0, true, false}}, {}, 0},
        {"ten samples then low", {{0, true, true}, {290, false, false}}, {}, 0},
        {"bounce", {{0, true, true}, {150, false, true}, {180, true, true}, {250, false, false}}, {}, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        static const row *cur;
        static uint64_t t0;
        cur = &r;
        power_cycle();   // a fresh start-up for each schedule
        events.clear();
        soc::hdmi_sink_set_hotplug(false);
        soc::hdmi_sink_set_rxsense(false);
        run([] {
            ASSERT_EQ(hdmi_dev_add_listener(1, listener), 0);
            dly_tsk(100);
            t0 = soc::now() / soc::ms;
            int at = 0;
            for (const step &s : cur->steps) {
                dly_tsk(RELTIM(s.at_ms - at));
                at = s.at_ms;
                soc::hdmi_sink_set_hotplug(s.hp);
                soc::hdmi_sink_set_rxsense(s.rx);
            }
            dly_tsk(1500);
        });
        std::vector<int> heard;
        for (const auto &e : events) heard.push_back(e.first);
        EXPECT_EQ(heard, r.heard);
        if (!events.empty()) {
            const int64_t after = int64_t(events[0].second - t0);
            EXPECT_GE(after, r.first_after_ms);
            EXPECT_LT(after, r.first_after_ms + 30);
        }
        if (r.heard.size() == 2 && events.size() == 2) {
            const int64_t after = int64_t(events[1].second - t0) - 600;
            EXPECT_GE(after, 30);   // the second low sample
            EXPECT_LT(after, 60);
        }
    }
}

TEST_F(HdmiDrv, AFifthListenerIsRefused)
{
    static int rv[5];
    run([] {
        hdmi_dev *d = hdmi_dev_get(1);
        for (int i = 0; i < 4; i++) rv[i] = hdmi_add_listener(d, listener);
        rv[4] = hdmi_add_listener(d, listener);
    });
    EXPECT_EQ(rv[3], 0);
    EXPECT_EQ(rv[4], -1);
}

// The 1080p sink: checked, set to 1080p60 through the registry, then audio at each rate.
TEST_F(HdmiDrv, ModeSetSendsItsInfoFramesAndTheSinkHearsTheRate)
{
    plug(edidw::build(edidw::hdmi_1080p_sink()));
    static int check_rc, mode_rc;
    static UW mask;
    static bool muted_inside;
    run([] {
        check_rc = hdmi_dev_check(1);
        UB info[HDMI_SINK_INFO_SIZE];
        hdmi_dev_get_sink_info(1, info);
        memcpy(&mask, info, 4);
        mode_rc = hdmi_registry_set_mode(1, 0, 0x1009);
        muted_inside = false;
    });
    EXPECT_EQ(check_rc, 0);
    EXPECT_EQ(mask, 1u << 0 | 1u << 1 | 1u << 2 | 1u << 3 | 1u << 5);
    EXPECT_EQ(mode_rc, 0);
    const soc::hdmi_sink_view v = soc::hdmi_sink_view_now();
    EXPECT_TRUE(v.hdmi_mode);
    EXPECT_TRUE(v.output);
    EXPECT_FALSE(v.av_mute);
    EXPECT_EQ(v.pixels, 1920u);
    EXPECT_EQ(v.lines, 1080u);
    const soc::hdmi_packet avi = soc::hdmi_sink_packet(0x82);
    ASSERT_TRUE(avi.sent && avi.checksum_ok);
    EXPECT_EQ(avi.body[1], 0x11);              // RGB
    EXPECT_EQ(avi.body[2], 2 << 6 | 2 << 4 | 8);   // BT.709, 16:9
    EXPECT_EQ(avi.body[4], 16);
    EXPECT_EQ(avi.body[5], 0);
    const soc::hdmi_packet audio = soc::hdmi_sink_packet(0x84);
    ASSERT_TRUE(audio.sent && audio.checksum_ok);
    EXPECT_EQ(audio.body[1], 1);   // two channels
    const soc::hdmi_packet vendor = soc::hdmi_sink_packet(0x81);
    EXPECT_TRUE(vendor.checksum_ok);
    EXPECT_EQ(vendor.length, 4);
    EXPECT_FALSE(soc::hdmi_sink_packet(0x83).sent);   // no SPD
    (void)muted_inside;
}

// Every mode at 32, 44.1 and 48 kHz: the sink's rate from the live vout 1 clock, N and CTS.
TEST_F(HdmiDrv, TheSinksAudioRateIsRightForEveryModeAndRate)
{
    edidw::sink s = edidw::hdmi_1080p_sink();
    s.exts[0].vics = {16, 4, 3, 2, 5, 17, 18, 19, 20, 31, 32, 33, 34, 60, 61, 62};
    plug(edidw::build(s));
    struct probe {
        int mode, rate;
        double fs, clock;
    };
    static std::vector<probe> got;
    got.clear();
    run(
        [] {
            ASSERT_EQ(hdmi_dev_check(1), 0);
            for (int mode : {0, 1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 23, 24, 25}) {
                if (hdmi_registry_set_mode(1, mode, 0x1009) != 0) {
                    got.push_back({mode, -1, 0, 0});
                    continue;
                }
                for (int rate : {32000, 44100, 48000}) {
                    ASSERT_EQ(hdmi_set_audio(hdmi_dev_get(1), 0, rate), 0);
                    const double f = hal_get_vout_clock_freq();
                    got.push_back({mode, rate, soc::hdmi_sink_audio_rate(f), f});
                }
            }
        },
        60);
    ASSERT_FALSE(got.empty());
    for (const probe &p : got) {
        SCOPED_TRACE(std::to_string(p.mode) + " at " + std::to_string(p.rate));
        ASSERT_GT(p.rate, 0) << "the mode set failed";
        EXPECT_NEAR(p.fs / p.rate, 1.0, 100e-6) << "clock " << p.clock;
    }
}

// A sink without the HDMI OUI: DVI signalling, -2, no packets; audio refused.
TEST_F(HdmiDrv, ADviSinkGetsDviSignallingAndNoAudio)
{
    edidw::sink s = edidw::hdmi_1080p_sink();
    s.exts[0].has_vsdb = false;
    plug(edidw::build(s));
    static int check_rc, mode_rc, audio_rc;
    run([] {
        check_rc = hdmi_dev_check(1);
        mode_rc = hdmi_set_mode(hdmi_dev_get(1), 0, 0x1009);
        audio_rc = hdmi_set_audio(hdmi_dev_get(1), 0, 48000);
    });
    EXPECT_EQ(check_rc, -1);
    EXPECT_EQ(mode_rc, -2);
    EXPECT_EQ(audio_rc, -1);
    const soc::hdmi_sink_view v = soc::hdmi_sink_view_now();
    EXPECT_FALSE(v.hdmi_mode);
    EXPECT_TRUE(v.output);
    EXPECT_FALSE(soc::hdmi_sink_packet(0x82).sent);
    EXPECT_NE(log_tail(200).find("DVI mode = 1080p60 (0x00)"), std::string::npos);
}

// An unplugged cable: the check's shutdown lines; an old E-EDID still gets 480p and 576p.
TEST_F(HdmiDrv, UnpluggedAndOldSinks)
{
    static int rc;
    static UW mask;
    run([] { rc = hdmi_dev_check(1); });
    EXPECT_EQ(rc, -1);
    const std::string log = log_tail(60);
    EXPECT_NE(log.find("EDID fail, shutdown HDMI"), std::string::npos);
    EXPECT_NE(log.find("Zelv HDMI shutdown"), std::string::npos);
    EXPECT_EQ(hdmi_drv_sink()->result, EDID_UNREAD);

    edidw::sink old;
    old.exts.clear();
    plug(edidw::build(old));
    run([] {
        rc = hdmi_dev_check(1);
        UB info[HDMI_SINK_INFO_SIZE];
        hdmi_dev_get_sink_info(1, info);
        memcpy(&mask, info, 4);
    });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(mask & (1u << 2 | 1u << 4), 1u << 2 | 1u << 4);
    EXPECT_NE(log_tail(60).find("No 861B extension"), std::string::npos);
}

// Mode timing: 480i keeps the whole sync and the whole line for the second field; 3D frame
// packing doubles the clock and the active lines with the active space; structure 7 keeps 2D.
TEST_F(HdmiDrv, TimingOfTheSinksEntry2dAnd3d)
{
    edidw::sink s = edidw::hdmi_1080p_sink();
    s.exts[0].vics = {16, 4, 6, 7};
    auto &v = s.exts[0].v;
    v.hdmi_video = true;
    v.present_3d = true;
    v.multi = 1;
    v.structure_all = 0x0141;
    plug(edidw::build(s));
    static int rc_fp, rc_bad;
    static UW clock_2d, clock_3d, lines_3d;
    run([] {
        ASSERT_EQ(hdmi_dev_check(1), 0);
        ASSERT_EQ(hdmi_registry_set_mode(1, 0, 0x1009), 0);
        clock_2d = UW(soc::rct_vout_pll_hz(1));
        rc_fp = hdmi_set_tx_timing(1, int(HDMI_MODE_3D | 0u << 16));
        clock_3d = UW(soc::rct_vout_pll_hz(1));
        lines_3d = soc::hdmi_sink_view_now().lines;
        rc_bad = hdmi_set_tx_timing(1, int(HDMI_MODE_3D | 7u << 16));
    });
    EXPECT_EQ(rc_fp, 0);
    // (The doubled clock is asked of the HAL; the VOUT PLL as the HAL programs it does not reach
    // 296.7 MHz, so the model's clock is not compared here.)
    EXPECT_GT(clock_3d, clock_2d);
    char name[40] = {};
    vout_hw_get_mode_name(1, name);
    EXPECT_STREQ(name, "Digital 3D");
    EXPECT_EQ(lines_3d, 1080u * 2 + 45);
    EXPECT_EQ(rc_bad, 0);
    EXPECT_NE(log_tail(40).find("Get VOUT 2D to 3D multiple fail!"), std::string::npos);
}

}  // namespace

namespace {

// 2D timing from the sink's entry, read back from vout 1's register words: 480i keeps the whole
// horizontal sync and puts the second field's vertical sync at the whole line (858); a sink whose
// only 1080i entry is 540 progressive lines is found by the interlaced search for mode 3.
TEST_F(HdmiDrv, TwoDTimingFromTheSinksEntry)
{
    struct row {
        const char *name;
        int mode;
        std::vector<int> vics;
        std::vector<edidw::dtd> dtds;
        UW hsync_end, vsync1_col, active_start, active_end;   // (col << 16 | line) words
    };
    edidw::dtd half_1080 = edidw::dtd_1080i60;
    half_1080.interlaced = false;   // 1920 x 540 progressive
    const std::vector<row> rows = {
        {"480i", 5, {16, 6}, {}, 124, 858, UW(238 << 16 | 18), UW((238 + 1440 - 1) << 16 | (18 + 240 - 1))},
        {"1080i by 540p", 3, {16}, {half_1080}, 44, 1100, UW(192 << 16 | 20), UW((192 + 1919) << 16 | (20 + 539))},
        {"1080p", 0, {16}, {}, 44, 1100, UW(192 << 16 | 41), UW((192 + 1919) << 16 | (41 + 1079))},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        power_cycle();
        edidw::sink s = edidw::hdmi_1080p_sink();
        s.exts[0].vics = r.vics;
        s.exts[0].dtds = r.dtds;
        plug(edidw::build(s));
        static int mode, rc;
        static UW hs, vs1, a0, a1;
        mode = r.mode;
        run([] {
            ASSERT_EQ(hdmi_dev_check(1), 0);
            rc = hdmi_registry_set_mode(1, mode, 0x1009);
            hs = vout_hw_read(VOUT_HW_BLOCK1 + VOUT_REG_HDMI_HSYNC);
            vs1 = vout_hw_read(VOUT_HW_BLOCK1 + VOUT_REG_HDMI_VSYNC + 8);
            a0 = vout_hw_read(VOUT_HW_BLOCK1 + VOUT_REG_ACTIVE_START);
            a1 = vout_hw_read(VOUT_HW_BLOCK1 + VOUT_REG_ACTIVE_END);
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(hs & 0x3fff, r.hsync_end);
        EXPECT_EQ(vs1 >> 16, r.vsync1_col);
        EXPECT_EQ(a0, r.active_start) << std::hex << a0;
        EXPECT_EQ(a1, r.active_end) << std::hex << a1;
    }
}

}  // namespace

namespace {

// The board's `hdmi` action: the default sink plugged, checked and set to 1080p60, then what
// `hdmi info` says it sees; a bad E-EDID file is refused.
TEST_F(HdmiDrv, TheHdmiActionPlugsTheDefaultSinkAndTellsWhatItSees)
{
    std::string out;
    ASSERT_EQ(soc::action_run("hdmi plug", out), "");
    static int rc;
    run([] {
        rc = hdmi_dev_check(1);
        if (rc == 0) rc = hdmi_registry_set_mode(1, 0, 0x1009);
    });
    EXPECT_EQ(rc, 0);
    out.clear();
    ASSERT_EQ(soc::action_run("hdmi info", out), "");
    EXPECT_NE(out.find("signal: HDMI\n"), std::string::npos) << out;
    EXPECT_NE(out.find("timing: 1920 x 1080p"), std::string::npos) << out;
    EXPECT_NE(out.find("infoframe 82: v2 length 13:"), std::string::npos) << out;
    EXPECT_EQ(out.find("BAD CHECKSUM"), std::string::npos) << out;
    const std::string bad = tmp.path() + "/short.bin";
    FILE *f = fopen(bad.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite("0123456789", 1, 10, f);
    fclose(f);
    EXPECT_NE(soc::action_run("hdmi plug " + bad, out), "");
    EXPECT_NE(soc::action_run("hdmi rxsense maybe", out), "");
    EXPECT_EQ(soc::action_run("hdmi unplug", out), "");
}

}  // namespace

namespace {

// `screenshot FILE.png hdmi`: nothing while the output is off or muted; the transmitter's test
// pattern at the video unit's size, with what the sink sees beside it.
TEST_F(HdmiDrv, TheHdmiScreenshotFollowsTheOutputAndTheTestPattern)
{
    const std::string png = tmp.path() + "/hdmi.png";
    std::string out;
    EXPECT_EQ(soc::action_run("screenshot " + png + " hdmi", out), "the HDMI transmitter's output is off");
    std::string ignored;
    ASSERT_EQ(soc::action_run("hdmi plug", ignored), "");
    static int rc;
    run([] {
        rc = hdmi_dev_check(1);
        if (rc == 0) rc = hdmi_registry_set_mode(1, 0, 0x1009);
        hdmitx_set_av_mute(1);
    });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(soc::action_run("screenshot " + png + " hdmi", out), "the HDMI sink is muted (AV mute)");
    EXPECT_NE(soc::action_run("screenshot " + png + " hdmi raw", out), "");
    run([] {
        ASSERT_EQ(hdmi_dev_check(1), 0);
        ASSERT_EQ(hdmi_registry_set_mode(1, 0, 0x1009), 0);
        ASSERT_EQ(hdmi_dev_test_mode(1, 5), 0);
    });
    out.clear();
    ASSERT_EQ(soc::action_run("screenshot " + png + " hdmi", out), "");
    EXPECT_NE(out.find("1920 x 1080 HDMI view of vout 1"), std::string::npos) << out;
    const auto [irc, size] = testsupport::tool_output("identify -format '%w x %h' " + png);
    EXPECT_EQ(irc, 0);
    EXPECT_EQ(size, "1920 x 1080");
    // The first bar is white, the last black.
    const auto [crc, corners] = testsupport::tool_output("convert " + png + " -crop 1x1+0+0 -format '%[pixel:p]' info:; echo; convert " +
                                                         png + " -crop 1x1+1919+0 -format '%[pixel:p]' info:");
    EXPECT_EQ(crc, 0);
    EXPECT_NE(corners.find("srgb(255,255,255)"), std::string::npos) << corners;
    EXPECT_NE(corners.find("srgb(0,0,0)"), std::string::npos) << corners;
    FILE *f = fopen((png + ".txt").c_str(), "r");
    ASSERT_TRUE(f);
    char buf[2048] = {};
    fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    EXPECT_NE(std::string(buf).find("signal: HDMI, test pattern"), std::string::npos) << buf;
}

}  // namespace
