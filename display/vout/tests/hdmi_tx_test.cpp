// The HDMI transmitter's register layer against the transmitter model: power-up and the clock
// that does not start, the hot-plug, E-EDID and video-unit sequence on the sink's lines, the
// packet slots as the sink decodes them, the video unit's timing, the audio rate helpers.
#include <gtest/gtest.h>

#include <memory>

#include <peripheral/gpio.h>
#include <peripheral/idc.h>
#include <peripheral/irq.h>
#include <peripheral/peripheral.h>

#include "dsp_fixture.h"
#include "soc/edid_writer.h"
#include "soc/hdmi_tx.h"
#include "soc/idc.h"
#include "vout/hdmi_edid.h"
#include "vout/hdmi_tx.h"
#include "zq4/regs/hdmi.h"

using namespace dsptest;

namespace {

// Each case works in two halves: plug() puts a model sink on the lines, then run() brings up the
// drivers and calls the transmitter inside go(). The expectations follow outside, on results left
// in statics, which the captureless lambdas can reach.
class HdmiTx : public Dsp {
protected:
    // One object answers at both addresses, since in E-DDC the segment pointer written at 0x30
    // selects what a read at 0x50 returns.
    std::shared_ptr<soc::i2c_edid_device> sink;
    void plug(const edidw::bytes &e)
    {
        sink = std::make_shared<soc::i2c_edid_device>(e);
        soc::idc_attach(1, 0x30, false, sink);
        soc::idc_attach(1, 0x50, false, sink);
        soc::hdmi_sink_set_hotplug(true);
        soc::hdmi_sink_set_rxsense(true);
    }
    // A failed ASSERT in here leaves only the lambda: the body is skipped, but the caller's checks
    // still run, on whatever the statics held before.
    void run(std::function<void()> body)
    {
        go([body] {
            irq_table_reset();
            gpio_init();
            ASSERT_EQ(idc_init(), 0);
            ASSERT_EQ(hdmitx_ddc_init(), 0);
            body();
        });
    }
};

TEST_F(HdmiTx, PowerOnAndAClockThatDoesNotStart)
{
    static int ok, bad;
    run([] {
        ok = hdmitx_power_on();
        // The fault comes after the good power-on, so one run gives both results; the clock call
        // between them makes the second power-on start the clock again.
        soc::hdmi_tx_set_clock_fault(true);
        hdmitx_clock(0);
        bad = hdmitx_power_on();
    });
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(bad, -1);
    EXPECT_NE(log_tail(4).find("HDMI clock isn't ON after enable it."), std::string::npos);
}

// Cable status by sequence: a stable line reaches "check EDID" at the fifth sample of the
// first sequence, and then the parse decides HDMI, DVI or DVI without receiver power.
TEST_F(HdmiTx, TheSequenceDecidesTheCableStatus)
{
    struct row {
        const char *name;
        edidw::sink sink;
        bool hotplug, rxsense, damage_header;
        // rc is 0 only for the HDMI row, so result and cable are what tell the failures apart.
        int rc, result, cable;
    };
    edidw::sink dvi = edidw::hdmi_1080p_sink();
    dvi.exts[0].has_vsdb = false;
    const std::vector<row> rows = {
        {"HDMI", edidw::hdmi_1080p_sink(), true, true, false, 0, EDID_OK, HDMI_CABLE_HDMI},
        {"DVI", dvi, true, true, false, -1, EDID_NO_HDMI, HDMI_CABLE_DVI},
        {"bad header, receiver on", edidw::hdmi_1080p_sink(), true, true, true, -1, EDID_BAD_HEADER, HDMI_CABLE_DVI},
        {"bad header, receiver off", edidw::hdmi_1080p_sink(), true, false, true, -1, EDID_BAD_HEADER,
         HDMI_CABLE_DVI_NO_RX},
        {"unplugged", edidw::hdmi_1080p_sink(), false, false, false, -1, EDID_HOTPLUG_FAILED, HDMI_CABLE_UNPLUGGED},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        edidw::bytes e = edidw::build(r.sink);
        // Byte 2 belongs to the fixed EDID header, where it is 0xFF. The checksum is mended
        // afterwards so that the header, not the sum, is what fails.
        if (r.damage_header) e[2] = 0, edidw::fix_sum(e.data());
        plug(e);
        // plug() raises both lines, so the row's levels must be set after it. The unplugged row
        // still has its E-EDID on the bus; only the lines differ.
        soc::hdmi_sink_set_hotplug(r.hotplug);
        soc::hdmi_sink_set_rxsense(r.rxsense);
        static edid_sink s;
        static int rc;
        run([] {
            ASSERT_EQ(hdmitx_power_on(), 0);
            edid_sink_clear(&s);
            rc = hdmitx_hotplug_edid_sequence(&s, 11);
        });
        EXPECT_EQ(rc, r.rc);
        EXPECT_EQ(s.result, r.result);
        EXPECT_EQ(s.cable, r.cable);
        const soc::hdmi_sink_view v = soc::hdmi_sink_view_now();
        if (r.cable == HDMI_CABLE_HDMI) {
            EXPECT_TRUE(v.hdmi_mode);
            EXPECT_TRUE(v.video_unit);
            EXPECT_EQ(v.pixels, 1920u);
        } else if (r.cable == HDMI_CABLE_DVI) {
            EXPECT_FALSE(v.hdmi_mode);
        }
        // The next row attaches a new sink at the same two addresses.
        soc::idc_detach_all();
    }
    EXPECT_NE(log_tail(200).find("Hot plug detection failed"), std::string::npos);
}

// Packets: shadows flushed into their slots with valid checksums, every frame; the send bits by
// type and kind; an unknown type.
TEST_F(HdmiTx, PacketsReachTheirSlotsAndTheSendBits)
{
    static int unknown;
    run([] {
        hdmi_packet_buf avi = {};
        avi.cell[0] = 0x82, avi.cell[1] = 2, avi.cell[2] = 13;
        // Cells 5 to 17 take 3, 6 ... 39 and come back as body[1] to body[13]. Cell 4 lines up
        // with body[0], the checksum's place in an InfoFrame.
        for (int i = 1; i <= 13; i++) avi.cell[4 + i] = UH(i * 3);
        // Must follow the fill: an InfoFrame's bytes sum to 0 modulo 256. Here the header gives
        // 145 and the body 273, 418 in all, so the checksum is 94.
        hdmitx_packet_checksum(&avi, 13);
        ASSERT_EQ(hdmitx_store_packet(0x82, &avi), 0);
        unknown = hdmitx_store_packet(0x85, &avi);
        hdmitx_flush_packets();
        hdmitx_set_packet_send(0x85, HDMI_SEND_EVERY_FRAME);
        hdmitx_set_packet_send(3, HDMI_SEND_ONCE);
        hdmitx_set_packet_send(0x99, HDMI_SEND_EVERY_FRAME);
    });
    EXPECT_EQ(unknown, -1);
    const soc::hdmi_packet p = soc::hdmi_sink_packet(0x82);
    EXPECT_TRUE(p.sent && p.every_frame);
    EXPECT_EQ(p.type, 0x82);
    EXPECT_EQ(p.length, 13);
    EXPECT_TRUE(p.checksum_ok);
    for (int i = 1; i <= 13; i++) EXPECT_EQ(p.body[size_t(i)], i * 3) << i;
    const UW send = soc::hdmi_tx_reg(HDMI_PACKET_SEND);
    // The mask takes both bits of a field, so 1 (once) would fail where 3 (every frame) is due.
    EXPECT_EQ(send & (3u << 12), 3u << 12);
    EXPECT_EQ(send & 3u, 1u);
    EXPECT_EQ(send & (3u << 16), 3u << 16);   // the vendor packet's bits
}

// The video unit by format: 1080i gives 540 lines per field, 1080p 1080; the polarities.
TEST_F(HdmiTx, TheVideoUnitTimingByFormat)
{
    struct row {
        int format;
        // Active size and blanking add up to the full raster: format 11 has 1920+88+44+148 = 2200
        // pixels by 1080+4+5+36 = 1125 lines. Format 3 gives 562 per field, half of 1125 without
        // the half line. In these rows polarity has 4 set where lines counts a field.
        UW lines, pixels, hf, hs, hb, vf, vs, vb, polarity;
    };
    const std::vector<row> rows = {
        {3, 540, 1920, 88, 44, 148, 2, 5, 15, 4},   {11, 1080, 1920, 88, 44, 148, 4, 5, 36, 0},
        {4, 240, 1440, 38, 124, 114, 4, 3, 15, 7},  {15, 288, 1440, 24, 126, 138, 2, 3, 19, 7},
        {1, 480, 720, 16, 62, 60, 9, 6, 30, 3},     {97, 2160, 3840, 176, 88, 296, 8, 10, 72, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.format);
        static int f;
        f = r.format;
        run([] { hdmitx_set_vunit_timing(f); });
        const soc::hdmi_sink_view v = soc::hdmi_sink_view_now();
        EXPECT_EQ(v.lines, r.lines);
        EXPECT_EQ(v.pixels, r.pixels);
        EXPECT_EQ(v.h_front, r.hf);
        EXPECT_EQ(v.h_sync, r.hs);
        EXPECT_EQ(v.h_back, r.hb);
        EXPECT_EQ(v.v_front, r.vf);
        EXPECT_EQ(v.v_sync, r.vs);
        EXPECT_EQ(v.v_back, r.vb);
        EXPECT_EQ(v.polarity, r.polarity);
    }
}

TEST(HdmiAudioRate, RateFromNAndCtsAndTheColumns)
{
    EXPECT_EQ(hdmitx_rate_of_n_cts(7425, 6144, 74250), 48000u);
    // The rate is clock * N / (128 * CTS), with the clock in units of 10 kHz. This CTS works out
    // at about 44607 Hz, so the helper must settle on the nearby standard rate; N = 100 below
    // gives about 781 Hz, near none, hence 0.
    EXPECT_EQ(hdmitx_rate_of_n_cts(7425, 6272, 81562), 44100u);
    EXPECT_EQ(hdmitx_rate_of_n_cts(7425, 4096, 74250), 32000u);
    EXPECT_EQ(hdmitx_rate_of_n_cts(7425, 6144, 0), 0u);
    EXPECT_EQ(hdmitx_rate_of_n_cts(7425, 100, 74250), 0u);
    const int khz[] = {32, 44, 48, 88, 96, 176, 192, 50};
    // Paired with khz by index; 255 is the answer for a rate without a column.
    const int col[] = {0, 1, 2, 3, 4, 5, 6, 255};
    for (int i = 0; i < 8; i++) EXPECT_EQ(hdmitx_rate_column(khz[i]), col[i]);
}

}  // namespace
