// The display middleware with the HDMI driver against a virtual sink on the transmitter model:
// its HDMI check (up to five tries) and the 50/60 Hz switch of an HDMI channel, which follows the
// sink's capability mask.
#include <gtest/gtest.h>

#include <memory>

#include <peripheral/idc.h>
#include <peripheral/irq.h>

#include "d1_fixture.h"
#include "soc/edid_writer.h"
#include "soc/hdmi_tx.h"
#include "soc/idc.h"
#include "vout/hdmi_drv.h"

using namespace d1test;

namespace {

class D1Hdmi : public D1 {
protected:
    std::shared_ptr<soc::i2c_edid_device> edid;
    // A sink on the cable (nothing when the bytes are empty: the hot-plug line stays low).
    void plug(const edidw::bytes &e)
    {
        if (e.empty()) return;
        edid = std::make_shared<soc::i2c_edid_device>(e);
        soc::idc_attach(1, 0x30, false, edid);
        soc::idc_attach(1, 0x50, false, edid);
        soc::hdmi_sink_set_hotplug(true);
        soc::hdmi_sink_set_rxsense(true);
    }
    // The outputs and the middleware with the HDMI driver registered as the start-up does.
    void hdmi_up()
    {
        irq_table_reset();
        ASSERT_NO_FATAL_FAILURE(display_up());
        ASSERT_EQ(idc_init(), 0);
        ASSERT_EQ(vout_register_hdmi(), 0);
    }
    static int count_printed(const std::string &t)
    {
        const std::string tail = dsptest::log_tail(400);
        int n = 0;
        for (size_t at = tail.find(t); at != std::string::npos; at = tail.find(t, at + 1)) n++;
        return n;
    }
};

edidw::sink dvi_sink()
{
    edidw::sink s;   // the base block alone: no HDMI vendor block, so DVI signalling
    return s;
}

edidw::sink with_1080p50()
{
    edidw::sink s = edidw::hdmi_1080p_sink();
    s.exts[0].vics.push_back(31);
    return s;
}

// The check asks the driver until a sink answers with a mask: once for an HDMI sink (result 0),
// once for a DVI sink (result 1: shown, though not HDMI), five times without a sink (result -1).
TEST_F(D1Hdmi, TheHdmiCheckTriesUpToFiveTimesAndAnswersTheMask)
{
    struct row {
        const char *name;
        edidw::bytes edid;
        int result, tries;
        bool mask;
    };
    const std::vector<row> rows = {
        {"hdmi", edidw::build(edidw::hdmi_1080p_sink()), 0, 1, true},
        {"dvi", edidw::build(dvi_sink()), 1, 1, true},
        {"none", {}, -1, 5, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        plug(r.edid);
        static int rv, first_tries, last_tries;
        static W word;
        go_long([this] {
            ASSERT_NO_FATAL_FAILURE(hdmi_up());
            dly_tsk(400);   // past the hot-plug debounce
            word = 0x5a5a;
            rv = VQP_display_cmd(D1_CMD_HDMI_CHECK, addr(&word), 0);
            first_tries = count_printed("HDMI check 1 times");
            last_tries = count_printed("HDMI check " + std::to_string(5) + " times");
        }, 10);
        EXPECT_EQ(rv, r.result);
        EXPECT_EQ(first_tries, 1);
        EXPECT_EQ(last_tries, r.tries == 5 ? 1 : 0);
        EXPECT_EQ(word != 0, r.mask) << word;
        if (r.name == std::string("hdmi")) {
            EXPECT_EQ(UW(word), 1u << 0 | 1u << 1 | 1u << 2 | 1u << 3 | 1u << 5);
        }
    }
}

// 1080p50 to 60 Hz: a sink that lists 1080p50 lets the channel move to 1080p60. A sink that does
// not list the running mode (another one plugged in after the mode was set, read again once the
// driver has shut the link down) gets the capability warning and the channel keeps its mode.
TEST_F(D1Hdmi, TheFrameRateSwitchFollowsTheSinksCapabilities)
{
    struct row {
        const char *name;
        edidw::sink later;   // the sink the switch finds (the mode is set with one that lists 1080p50)
        W result, mode_after;
        const char *message;
    };
    const std::vector<row> rows = {
        {"lists 1080p50", with_1080p50(), 0, 0, "[Display]: Switch chan 1 to mode 0 successfully!"},
        {"lacks 1080p50", edidw::hdmi_1080p_sink(), -1, 9, "[Display WARN]: HDMI does not has capability to display current format"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        plug(edidw::build(with_1080p50()));
        static edidw::bytes later;
        later = edidw::build(r.later);
        static d1_mode_switch_req rec;
        static int set_rc, rv;
        static d1_chan c;
        static bool said;
        static const char *message;
        message = r.message;
        go_long([this] {
            ASSERT_NO_FATAL_FAILURE(hdmi_up());
            dly_tsk(400);
            W word = 0;
            VQP_display_cmd(D1_CMD_HDMI_CHECK, addr(&word), 0);
            set_rc = set_device(1, D1_DEV_HDMI, 9);
            dly_tsk(200);
            if (later != edidw::build(with_1080p50())) {
                edid = std::make_shared<soc::i2c_edid_device>(later);
                soc::idc_attach(1, 0x30, false, edid);
                soc::idc_attach(1, 0x50, false, edid);
                hdmi_dev_stop(1);
            }
            rec = {99, 99, 0, 0};
            rv = VQP_display_cmd(D1_CMD_MODE_SWITCH, D1_SWITCH_TO_60, addr(&rec));
            c = info(1);
            said = printed(message, 100);
        }, 10);
        EXPECT_EQ(set_rc, 0);
        EXPECT_EQ(rv, 0);
        EXPECT_EQ(rec.result1, r.result);
        EXPECT_EQ(c.dev.mode, r.mode_after);
        EXPECT_TRUE(said) << r.message;
        if (r.result == 0) {
            const soc::hdmi_sink_view v = soc::hdmi_sink_view_now();
            EXPECT_TRUE(v.output);
            EXPECT_FALSE(v.av_mute);
            EXPECT_EQ(v.pixels, 1920u);
            EXPECT_EQ(v.lines, 1080u);
            EXPECT_EQ(soc::hdmi_sink_packet(0x82).body[4], 16);   // the AVI InfoFrame's VIC: 1080p60
        }
    }
}

}  // namespace
