// The display library against a recording display service: the device choice from the jacks,
// the mode choice (the HDMI walk by capability mask), set-up, the system switch's fall-backs, the
// first-frame interrupts and the HDMI plug messages.
#include "app_fixture.h"

#include <peripheral/irq.h>
#include <vout/lcd_panel.h>
#include <zq4/dsp_ucode.h>

#include "app3/app_disp.h"
#include "dispmw/d1.h"

using namespace apptest;
using testsupport::display_fake;
using testsupport::mw_call;

namespace {

// The two mode tables (NTSC, PAL) by display mode index.
constexpr int NTSC[9] = {0, 12, 3, 10, 1, 25, 23, 2, 5};

// The defaults mean nothing plugged in but external outputs allowed: with option at 0 even a
// plugged HDMI jack gives FCHAN no device.
struct jacks {
    UB hdmi = 0, option = 1, second = 0, tv_out = 0;
};

void set_jacks(const jacks &j)
{
    app_set_hdmi_jack(j.hdmi);
    app_set_hdmi_option(j.option);
    app_set_jack3_state(j.second);
    app_set_tv_out_state(j.tv_out);
}

// The sink's capability mask the HDMI check answers (through its first argument), and its result.
void answer_hdmi(int result, UW caps)
{
    // The service call carries addresses as plain words, so the first argument is turned back into
    // a pointer before the mask is stored. The mask is written even when the scripted result is a
    // failure.
    display_fake::get().on(D1_CMD_HDMI_CHECK, [result, caps](UW p1, UW) {
        if (p1) *reinterpret_cast<UW *>(uintptr_t(p1)) = caps;
        return result;
    });
}

// Set-up results per service id (1 FCHAN, 0 DCHAN); the configurations asked for, in order.
std::vector<app_disp_chan_info> setups;
// Starts an empty record, so a test that calls this once per row sees that row's set-ups alone.
// The channel information is copied during the call, which keeps what was sent even if the library
// changes its record later.
void answer_setup(int fchan, int dchan)
{
    setups.clear();
    display_fake::get().on(D1_CMD_SET_DEVICE, [fchan, dchan](UW id, UW rec) {
        setups.push_back(*reinterpret_cast<const app_disp_chan_info *>(uintptr_t(rec)));
        return id == 1 ? fchan : dchan;
    });
}

lcd_panel second_panel()
{
    lcd_panel p{};
    p.width = 320, p.height = 240;
    return p;
}

// Service ids differ from the library's channel numbers: FCHAN is id 1 and channel 1, but DCHAN is
// id 0 and channel 2. The result lists the layers switched off for one service id, in call order.
std::vector<UW> stops_of(UW id)
{
    std::vector<UW> v;
    for (const mw_call &c : display_fake::get().calls_of(D1_CMD_LAYER_OFF))
        if (c.p1 == id) v.push_back(c.p2);
    return v;
}

// The messages waiting in the application queue.
std::vector<std::array<UW, 2>> queued()
{
    std::vector<std::array<UW, 2>> v;
    mq_msg *m = nullptr;
    // Reading also empties the queue, so a second call returns just what was posted in between.
    // The id and first parameter are copied out before the message is released.
    while (mq_prcv(hcm.msgq, &m) == 0 && m) {
        v.push_back({m->msg_id, m->param[0]});
        mq_msg_rel(m);
    }
    return v;
}

// One frame interrupt on a line: its enabled handlers run, as the line's dispatcher runs them.
void frame_irq(UW line)
{
    const irq_line *l = irq_line_get(line);
    ASSERT_NE(l, nullptr);
    for (const irq_slot &s : l->slot)
        if (s.enabled && s.fn) s.fn(s.arg);
}

class AppDisp : public App {
protected:
    // Brings library, display service and jacks back to a known start, so rows sharing one run()
    // do not see each other's state. Scripted answers and jack changes belong after it, since it
    // installs the fake and unplugs the jacks.
    static void up()
    {
        ASSERT_EQ(app_disp_lib_defaults(), 0);
        app_set_vout_system(0);
        display_fake::get().install();
        set_jacks({});
    }
};

TEST_F(AppDisp, TheDeviceComesFromTheJacksAndThePreference)
{
    struct row {
        const char *what;
        jacks j;
        int hdmi_result;
        bool panel;
        // The preference as a number: 0 takes the panel, 1 TV, 2 HDMI. 7 matches no device and
        // gives none, even with everything plugged in.
        UW pref;
        // bits is the first selection's return. It is 0 when a device was newly found; with none
        // found it includes the "same" bit as well, because the channel already had no device
        // after up().
        int device, second_jack, bits;
    };
    const std::vector<row> rows = {
        {"auto: HDMI first", {1, 1, 1, 1}, 0, true, APP_DISP_PREF_AUTO, APP_DISP_HDMI, 0, 0},
        {"auto: the HDMI check fails, the second video jack", {1, 1, 1, 1}, -1, true, APP_DISP_PREF_AUTO, APP_DISP_TV, 1, 0},
        {"auto: the TV-out jack", {0, 1, 0, 1}, 0, false, APP_DISP_PREF_AUTO, APP_DISP_TV, 0, 0},
        {"auto: the second panel", {}, 0, true, APP_DISP_PREF_AUTO, APP_DISP_LCD, 0, 0},
        {"auto: nothing", {}, 0, false, APP_DISP_PREF_AUTO, APP_DISP_NONE, 0, APP_DISP_F_NONE | APP_DISP_F_SAME},
        {"TV, neither jack: the second panel", {}, 0, true, 1, APP_DISP_LCD, 0, 0},
        {"TV, neither jack, no panel", {}, 0, false, 1, APP_DISP_NONE, 0, APP_DISP_F_NONE | APP_DISP_F_SAME},
        {"HDMI without the jack", {0, 1, 1, 1}, 0, true, 2, APP_DISP_NONE, 0, APP_DISP_F_NONE | APP_DISP_F_SAME},
        {"panel only", {1, 1, 1, 1}, 0, true, 0, APP_DISP_LCD, 0, 0},
        {"external outputs switched off", {1, 0, 1, 1}, 0, true, APP_DISP_PREF_AUTO, APP_DISP_NONE, 0,
         APP_DISP_F_NONE | APP_DISP_F_SAME},
        {"another preference", {1, 1, 1, 1}, 0, true, 7, APP_DISP_NONE, 0, APP_DISP_F_NONE | APP_DISP_F_SAME},
    };
    run([&] {
        for (const row &r : rows) {
            SCOPED_TRACE(r.what);
            up();
            // Panel 1 is the second panel, FCHAN's last choice under the automatic preference.
            // Rows without it rely on up() having dropped the one from the row before.
            if (r.panel) {
                const lcd_panel p = second_panel();
                lcd_panel_register(1, &p);
            }
            set_jacks(r.j);
            // The mask is full here, so the HDMI check's result alone decides whether HDMI is
            // usable.
            answer_hdmi(r.hdmi_result, 0xffffffffu);
            EXPECT_EQ(app_disp_select_device(APP_FCHAN, r.pref), r.bits);
            app_disp_chan_info info{};
            ASSERT_EQ(app_disp_get_chan_info(1, &info), 0);
            EXPECT_EQ(info.device, r.device);
            EXPECT_EQ(info.second_jack, r.second_jack);
            // Asked again, the device is unchanged.
            EXPECT_TRUE(app_disp_select_device(APP_FCHAN, r.pref) & APP_DISP_F_SAME);
        }
        // DCHAN takes the built-in panel; disabled, it has none and its running output is stopped.
        up();
        EXPECT_EQ(app_disp_select_device(APP_DCHAN, APP_DISP_PREF_AUTO), 0);
        EXPECT_EQ(app_disp_get_chan_device(2), APP_DISP_LCD);
        // Reports the output as running, so that losing the device has something to stop.
        display_fake::get().answer(D1_CMD_CHECK_VOUT_STATE, 1);
        app_disp_disable(APP_DCHAN);
        EXPECT_EQ(app_disp_select_device(APP_DCHAN, APP_DISP_PREF_AUTO), APP_DISP_D_NONE);
        EXPECT_EQ(stops_of(0), std::vector<UW>{D1_LAYER_OUTPUT});
    });
}

TEST_F(AppDisp, TheModeIsOneTheDeviceShows)
{
    struct row {
        const char *what;
        jacks j;
        UW caps;
        // Both index and mode_index are positions in the NTSC table, not mode ids: index 4 stands
        // for mode id 1.
        int index;   // the mode asked for, by index
        // aspect holds the two numbers of the ratio in its two bytes: 0x403 is 4:3 and 0x1009 is
        // 16:9.
        int mode_index, aspect, hd;
    };
    // A mask bit is numbered by mode id. Asking for index 1 (id 12) with just bit 2 set walks down
    // to index 7, whose id is 2. Index 5 (id 25) is not on the walk, so it is kept although the
    // mask holds bit 5 alone.
    const std::vector<row> rows = {
        {"TV-out jack: always SDI", {0, 1, 0, 1}, 0, 0, 8, 0x403, 0},
        {"TV-out jack asked 720P", {0, 1, 0, 1}, 0, 4, 8, 0x403, 0},
        {"second jack: 1080P becomes 1080I", {0, 1, 1, 0}, 0, 0, 2, 0x1009, 1},
        {"second jack: 720P24 as asked", {0, 1, 1, 0}, 0, 6, 6, 0x1009, 0},
        {"HDMI shows 1080P", {1, 1, 0, 0}, 1u << NTSC[0], 0, 0, 0x1009, 1},
        {"HDMI walks 1080P down to 720P", {1, 1, 0, 0}, 1u << NTSC[4], 0, 4, 0x1009, 1},
        {"HDMI walks 1080P half down to SDP", {1, 1, 0, 0}, 1u << NTSC[7], 1, 7, 0x1009, 0},
        {"HDMI walks down to SDI", {1, 1, 0, 0}, 1u << NTSC[8], 2, 8, 0x403, 0},
        {"a mode off the walk whatever the mask", {1, 1, 0, 0}, 1u << NTSC[8], 5, 5, 0x1009, 0},
    };
    run([&] {
        for (const row &r : rows) {
            SCOPED_TRACE(r.what);
            up();
            set_jacks(r.j);
            answer_hdmi(0, r.caps);
            // The device has to be chosen before the mode, because the same request ends
            // differently on each: index 0 becomes index 8 on the TV-out jack and index 2 on the
            // second jack.
            app_disp_select_device(APP_FCHAN, APP_DISP_PREF_AUTO);
            ASSERT_EQ(app_disp_select_mode(APP_FCHAN, NTSC[r.index]), 0);
            EXPECT_EQ(app_disp_get_mode_id(1), NTSC[r.mode_index]);
            app_disp_chan_info info{};
            app_disp_get_chan_info(1, &info);
            EXPECT_EQ(info.aspect, r.aspect);
            EXPECT_EQ(app_disp_is_hd(APP_FCHAN), r.hd);
        }
        // A sink that shows none of the walk: FCHAN is turned off, its running output stopped.
        up();
        set_jacks({1, 1, 0, 0});
        answer_hdmi(0, 0);
        display_fake::get().answer(D1_CMD_CHECK_VOUT_STATE, 1);
        app_disp_select_device(APP_FCHAN | APP_DCHAN, APP_DISP_PREF_AUTO);
        // One refused channel makes the whole call fail, yet the other channel's mode is still
        // set, as the DCHAN check below shows.
        EXPECT_EQ(app_disp_select_mode(APP_FCHAN | APP_DCHAN, NTSC[0]), -1);
        EXPECT_EQ(app_disp_get_chan_device(1), APP_DISP_NONE);
        EXPECT_EQ(stops_of(1), std::vector<UW>{D1_LAYER_OUTPUT});
        // DCHAN was still given the panel's mode (34 on NTSC, 16:9).
        EXPECT_EQ(app_disp_get_mode_id(2), 34);
    });
    EXPECT_NE(uart_text().find("HDMI capability does not meet requirement, turn off disp_fchan"), std::string::npos);
}

TEST_F(AppDisp, SetUpSendsTheChannelInformationThenTheMixer)
{
    // These are static because the lambdas below capture nothing and could not reach ordinary
    // locals.
    static std::vector<app_disp_chan_info> got;
    static std::vector<mw_call> mixers;
    static UW mixer_words[2];
    static int sum;
    run([] {
        up();
        set_jacks({0, 1, 0, 1});
        app_disp_select_device(APP_FCHAN | APP_DCHAN, APP_DISP_PREF_AUTO);
        // Asks for index 2, but the TV-out jack forces index 8, and that is the mode the set-up
        // must send.
        app_disp_select_mode(APP_FCHAN | APP_DCHAN, NTSC[2]);
        answer_setup(-3, 0);
        display_fake::get().on(D1_CMD_CSC, [](UW id, UW rec) {
            mixer_words[id] = *reinterpret_cast<const UW *>(uintptr_t(rec));
            return 0;
        });
        sum = app_disp_setup(APP_FCHAN | APP_DCHAN);
        got = setups;
        mixers = display_fake::get().calls_of(D1_CMD_CSC);
    });
    // FCHAN's -3 comes back although DCHAN succeeded with 0, so a caller learns of a partial
    // failure.
    EXPECT_EQ(sum, -3);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].device, APP_DISP_TV);
    EXPECT_EQ(got[0].mode_id, NTSC[8]);
    EXPECT_EQ(got[0].aspect, 0x403);
    EXPECT_EQ(got[1].device, APP_DISP_LCD);
    EXPECT_EQ(got[1].mode_id, 34);
    EXPECT_EQ(got[1].aspect, 0x1009);
    // Only DCHAN's set-up succeeded: its mixer word is the defaults' 0x10000 | 1.
    ASSERT_EQ(mixers.size(), 1u);
    EXPECT_EQ(mixers[0].p1, 0u);
    EXPECT_EQ(mixer_words[0], 0x10001u);
    EXPECT_NE(uart_text().find("[Rivizoz - Display] disp_setup_fchan fail rval = -3"), std::string::npos);
}

TEST_F(AppDisp, TheSystemSwitchFallsBack)
{
    struct row {
        const char *what;
        jacks j;
        UW caps;
        int fchan, dchan;   // set-up results
        bool dchan_device;
        int result;
        // With both channels present the switch sets up DCHAN (0) before FCHAN (1), the reverse of
        // app_disp_setup() above. A channel without a device, or whose mode was refused, is not
        // set up at all.
        std::vector<UW> setup_ids;   // service ids set up, in order
        // When one channel fails and the other works, the failing one is stopped and the switch
        // still returns 0. When both fail, the result is -1 and no stop is expected.
        std::vector<UW> fchan_stops, dchan_stops;
        const char *message;
    };
    const std::vector<row> rows = {
        {"HDMI that shows nothing: DCHAN alone", {1, 1, 0, 0}, 0, 0, 0, true, 0, {0}, {}, {},
         "HDMI capability does not meet requirement"},
        {"no FCHAN device, DCHAN fails", {}, 0, 0, -1, true, -1, {0}, {}, {},
         "Fail to switch display mode on Dchan!"},
        {"both work", {0, 1, 0, 1}, 0, 0, 0, true, 0, {0, 1}, {}, {}, nullptr},
        {"FCHAN fails: turned off", {0, 1, 0, 1}, 0, -1, 0, true, 0, {0, 1}, {D1_LAYER_OUTPUT}, {},
         "Fail to switch display mode on Fchan!Turn off Fchan."},
        {"DCHAN fails: turned off", {0, 1, 0, 1}, 0, 0, -1, true, 0, {0, 1}, {}, {D1_LAYER_OUTPUT},
         "Fail to switch display mode on Dchan!Turn off Dchan."},
        {"both fail", {0, 1, 0, 1}, 0, -1, -1, true, -1, {0, 1}, {}, {}, "Fail to switch display mode on Dchan and Fchan!"},
        {"FCHAN alone fails", {0, 1, 0, 1}, 0, -1, 0, false, -1, {1}, {}, {},
         "Fail to switch display mode on Fchan and Dchan doesn't have device!"},
        {"FCHAN refuses the mode, no DCHAN", {1, 1, 0, 0}, 0, 0, 0, false, -1, {}, {}, {},
         "Fchan doesn't support this mode and Dchan doesn't have device!"},
    };
    static std::vector<std::vector<UW>> ids, fstops, dstops;
    static std::vector<int> results;
    ids.clear(), fstops.clear(), dstops.clear(), results.clear();
    run([&] {
        for (const row &r : rows) {
            up();
            app_disp_select_device(APP_DCHAN, APP_DISP_PREF_AUTO);
            if (!r.dchan_device) {
                app_disp_disable(APP_DCHAN);
                app_disp_select_device(APP_DCHAN, APP_DISP_PREF_AUTO);
                // Installs the fake afresh after the preparation, so that calls made while
                // disabling DCHAN do not count in this row's lists.
                display_fake::get().install();
            }
            set_jacks(r.j);
            answer_hdmi(0, r.caps);
            answer_setup(r.fchan, r.dchan);
            // FCHAN's device was not selected beforehand: the switch picks it from the jacks set
            // above.
            results.push_back(app_disp_switch_system_type(NTSC[2]));
            std::vector<UW> v;
            for (const mw_call &c : display_fake::get().calls_of(D1_CMD_SET_DEVICE)) v.push_back(c.p1);
            ids.push_back(v);
            fstops.push_back(stops_of(1));
            dstops.push_back(stops_of(0));
        }
    });
    // The console text covers the whole run, so row messages are searched for in all of it, while
    // the summary line is counted against the number of failing rows.
    const std::string text = uart_text();
    size_t failures = 0;
    for (size_t i = 0; i < rows.size(); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        // An assertion that ended the run early would leave fewer results than rows; this stops
        // before reading past the end.
        ASSERT_LT(i, results.size());
        EXPECT_EQ(results[i], r.result);
        EXPECT_EQ(ids[i], r.setup_ids);
        EXPECT_EQ(fstops[i], r.fchan_stops);
        EXPECT_EQ(dstops[i], r.dchan_stops);
        if (r.message) {
            EXPECT_NE(text.find(r.message), std::string::npos);
        }
        // The comparison adds 1 for a negative result; the table has four such rows.
        failures += r.result < 0;
    }
    // The summary line comes with every failing switch, and only then.
    constexpr const char *summary = "<app_disp_switch_system_type> Fail to switch system type!";
    size_t said = 0;
    for (size_t at = text.find(summary); at != std::string::npos; at = text.find(summary, at + 1))
        said++;
    EXPECT_EQ(said, failures);
}

TEST_F(AppDisp, TheFirstFrameIsToldOnceAfterOneInterrupt)
{
    static std::vector<std::array<UW, 2>> after_lcd, after_second, after_tv, after_release;
    run([] {
        up();
        set_jacks({0, 1, 0, 1});
        app_disp_select_device(APP_FCHAN | APP_DCHAN, APP_DISP_PREF_AUTO);
        ASSERT_EQ(app_disp_lcd_irq_setup(), 0);
        ASSERT_EQ(app_disp_tv_irq_setup(), 0);
        // Throws away anything queued during set-up, so that the lists below hold just what the
        // interrupts posted.
        queued();
        frame_irq(DSP_VOUT0_IRQ_LINE);
        after_lcd = queued();
        frame_irq(DSP_VOUT0_IRQ_LINE);
        after_second = queued();
        frame_irq(DSP_VOUT1_IRQ_LINE);
        after_tv = queued();
        // Released and armed again: one more message.
        app_disp_irq_release(APP_DCHAN);
        // Setting the interrupt up again renews the single report: without it a further frame
        // would stay silent, like the second one above.
        app_disp_lcd_irq_setup();
        frame_irq(DSP_VOUT0_IRQ_LINE);
        after_release = queued();
    });
    using msgs = std::vector<std::array<UW, 2>>;
    EXPECT_EQ(after_lcd, (msgs{{HMSG_FIRST_FRAME_LCD, 2}}));
    EXPECT_EQ(after_second, msgs{});
    EXPECT_EQ(after_tv, (msgs{{HMSG_FIRST_FRAME_TV, 1}}));
    EXPECT_EQ(after_release, (msgs{{HMSG_FIRST_FRAME_LCD, 2}}));
}

TEST_F(AppDisp, HdmiPlugMessagesAndFlipCodes)
{
    static std::vector<std::array<UW, 2>> plug;
    static std::vector<std::vector<UW>> flips;
    flips.clear();
    run([] {
        up();
        app_disp_hotplug_cb(1);
        app_disp_hotplug_cb(0);
        plug = queued();
        set_jacks({0, 1, 0, 1});
        app_disp_select_device(APP_FCHAN | APP_DCHAN, APP_DISP_PREF_AUTO);
        display_fake::get().on(D1_CMD_3D_MODE, [](UW id, UW rec) {
            const UW *w = reinterpret_cast<const UW *>(uintptr_t(rec));
            // Records the service id followed by the first two words sent, the rotation code and
            // the flip code, so {1, 3, 5} is FCHAN with rotation 3 and flip 5.
            flips.push_back({id, w[0], w[1]});
            return 0;
        });
        app_disp_set_flip_tv(1, 3);    // rotation code 3, the preset 5
        app_disp_set_flip_lcd(2, 3);   // rotation code 7, flip code 3
        app_disp_set_flip_lcd(5, 1);   // no rotation, flip code 2
    });
    EXPECT_EQ(plug, (std::vector<std::array<UW, 2>>{{HMSG_HDMI_IN, 1}, {HMSG_HDMI_OUT, 0}}));
    EXPECT_EQ(flips, (std::vector<std::vector<UW>>{{1, 3, 5}, {0, 7, 3}, {0, 0, 2}}));
}

}  // namespace
