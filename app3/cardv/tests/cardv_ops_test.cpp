// The recording application's operations: the ids outside the table and the no-ops, the record
// key without a card, the stop, the warning and its blink, and the timers on virtual time: the
// recording timer (indicator GPIO 92, record time, the periodic report, the clock past 2037) and
// the card-ready start-up decision.
#include <algorithm>
#include <cstring>
#include <tuple>

#include <peripheral/peripheral.h>
#include <peripheral/rtc.h>

#include "aaa/exp_index.h"
#include "app3/app_dzoom.h"
#include "app3/app_lib_ext.h"
#include "app3/app_pipe.h"
#include "app3/app_sensor.h"
#include "app3/app_video.h"
#include "app3/card.h"
#include "cardv_fixture.h"
#include "cardv/cardv_canvas.h"
#include "cardv/gps.h"
#include "cardv/gsensor.h"
#include "cardv/rec_event.h"
#include "soc/gpio.h"
#include "testsupport/mw_fakes.h"

using namespace cardvtest;

namespace {

constexpr UW OP_RECORD_KEY = 0x57, OP_WARNING = 0x41, OP_WARNING_HIDE = 0x42;

bool registered(int group, app_timer_cb cb)
{
    for (app_timer_cb c : app_timer_groups[group].callbacks)
        if (c == cb) return true;
    return false;
}

void set_clock(int year)
{
    ASSERT_EQ(rtc_init(), 0);
    rtc_tm tm{};
    tm.year = year, tm.mon = 4, tm.mday = 6, tm.hour = 7, tm.min = 8, tm.sec = 9;
    ASSERT_EQ(rtc_set_tm(&tm), 0);
}

}  // namespace

TEST_F(Cardv, OperationIdsOutsideTheTableAndTheNoOps)
{
    run([&] {
        install();
        use_rec_ops();
        ext_fake::get().calls.clear();
        for (UW id : {0x6eu, 0x100u, 0xffffffffu, 0x09u, 0x10u, 0x3bu, 0x63u, 0x6au})
            EXPECT_EQ(rec_car_video_func(id, 1, 2), 0) << id;
        EXPECT_TRUE(ext_fake::get().calls.empty());
        // An operation not built yet says so and fails.
        EXPECT_EQ(rec_car_video_func(0x15, 0, 0), -1);
        EXPECT_TRUE(logged_has("rec_car_video_func 0x15 not built"));
    });
}

// No card: warning 25 (text, shown, blink timer), -1, and the recorder never asked to record.
TEST_F(Cardv, RecordKeyWithoutACardWarnsAndDoesNotRecord)
{
    run([&] {
        install();
        use_rec_ops();
        rec_car_video.state = REC_STATE_PREVIEW;
        EXPECT_EQ(rec_car_video_func(OP_RECORD_KEY, 0, 0), -1);
        EXPECT_EQ(ext_fake::get().gui_ops(), (std::vector<std::string>{"55,19", "53,0", "0,0"}));
        EXPECT_EQ(rec_car_video.state, REC_STATE_PREVIEW);
        EXPECT_FALSE(rec_car_video_app.gflags & APP_GF_BUSY);
        EXPECT_FALSE(registered(1, rec_car_video_rec_timer));
        EXPECT_TRUE(registered(2, rec_car_video_warning_timer));
        rec_car_video_func(OP_WARNING_HIDE, 0, 0);
    });
}

// The warning shows, blinks five times 500 ms apart and hides; a second warning while one is
// shown replaces the text without a second timer; operation 0x42 hides it at once.
TEST_F(Cardv, WarningBlinksAndHides)
{
    run([&] {
        install();
        use_rec_ops();
        ext_fake &f = ext_fake::get();
        EXPECT_EQ(app_timer_period(2), 500u);
        rec_car_video_func(OP_WARNING, 7, 0);
        rec_car_video_func(OP_WARNING, 9, 0);
        EXPECT_EQ(f.gui_ops(), (std::vector<std::string>{"55,7", "53,0", "0,0", "55,9", "53,0"}));
        int n = 0;
        for (app_timer_cb c : app_timer_groups[2].callbacks) n += c == rec_car_video_warning_timer;
        EXPECT_EQ(n, 1);
        f.calls.clear();
        for (int i = 0; i < 5; i++) rec_car_video_warning_timer(APP_TIMER_TICK);
        EXPECT_EQ(f.gui_ops(), (std::vector<std::string>{"54,0", "0,0", "53,0", "0,0", "54,0", "0,0", "53,0", "0,0",
                                                         "54,0", "0,0"}));
        EXPECT_FALSE(rec_car_video_app.flags & 0x40u);
        EXPECT_FALSE(registered(2, rec_car_video_warning_timer));
        rec_car_video_func(OP_WARNING, 5, 0);
        f.calls.clear();
        rec_car_video_func(OP_WARNING_HIDE, 0, 0);
        EXPECT_EQ(f.gui_ops(), (std::vector<std::string>{"54,0"}));
        EXPECT_FALSE(registered(2, rec_car_video_warning_timer));
    });
}

// The recording timer: GPIO 92 high and low on alternate seconds (never high with byte 0xb1
// set), record_time every second, the on-screen time every 5 s with a countdown of 5, and a clock
// past 2037 read and written back as 2008.
TEST_F(Cardv, RecordingTimerIndicatorTimeAndClock)
{
    run([&] {
        install();
        use_rec_ops();
        ext_fake &f = ext_fake::get();
        ASSERT_NO_FATAL_FAILURE(set_clock(2026));
        rec_car_video.state = REC_STATE_RECORDING;
        std::vector<int> levels;
        for (int i = 0; i < 4; i++) {
            rec_car_video_rec_timer(APP_TIMER_TICK);
            levels.push_back(soc::gpio_pin_level(CARDV_GPIO_REC_LED));
        }
        EXPECT_EQ(levels, (std::vector<int>{1, 0, 1, 0}));
        EXPECT_EQ(rec_car_video.record_time, 4);
        app_pref[0xb1] = 1;
        for (int i = 0; i < 4; i++) {
            rec_car_video_rec_timer(APP_TIMER_TICK);
            EXPECT_FALSE(soc::gpio_pin_level(CARDV_GPIO_REC_LED)) << i;
        }
        app_pref[0xb1] = 0;
        rec_car_video.periodic_countdown = rec_car_video.periodic_reload = 5;
        rec_car_video.record_time = 0;
        f.calls.clear();
        std::vector<std::string> shown;
        for (int i = 0; i < 12; i++) rec_car_video_rec_timer(APP_TIMER_TICK);
        for (const std::string &g : f.gui_ops())
            if (g.rfind("3f,", 0) == 0) shown.push_back(g);
        EXPECT_EQ(shown, (std::vector<std::string>{"3f,5", "3f,a"}));
        EXPECT_EQ(rec_car_video.record_time, 12);
        // Not recording: the time stands still.
        rec_car_video.state = REC_STATE_PREVIEW;
        rec_car_video_rec_timer(APP_TIMER_TICK);
        EXPECT_EQ(rec_car_video.record_time, 12);
        ASSERT_NO_FATAL_FAILURE(set_clock(2040));
        rec_car_video_rec_timer(APP_TIMER_TICK);
        rtc_tm now{};
        ASSERT_EQ(rtc_get_tm(&now), 0);
        EXPECT_EQ(now.year, 2008);
        EXPECT_EQ(now.sec, 10);
        // The factory test file was found: the recording stops by itself at 8 s.
        cardv_factory_test = 1;
        rec_car_video.state = REC_STATE_RECORDING;
        rec_car_video.record_time = 7;
        app_timer_register(1, rec_car_video_rec_timer);
        rec_car_video_rec_timer(APP_TIMER_TICK);
        EXPECT_EQ(rec_car_video.state, REC_STATE_RECORDING);
        rec_car_video_rec_timer(APP_TIMER_TICK);
        EXPECT_EQ(rec_car_video.state, REC_STATE_STOPPED);
        EXPECT_EQ(cardv_factory_test, 2);
        EXPECT_FALSE(registered(1, rec_car_video_rec_timer));
        cardv_factory_test = 0;
    });
}

// The start-up decision on the second tick after READY: with USB power, byte 0x8c 1 and no
// recovery it presses record once (here without a card: warning 25); with a recovery pending
// it does not; with byte 0xa8 set it enters motion detection whatever the power. The timer
// unregisters itself after deciding; before READY it only counts.
TEST_F(Cardv, AutoRecordDecision)
{
    struct row {
        int vbus, recovery;
        UB power_on_rec, motion;
        bool records, motion_det;
        UB state = REC_STATE_PREVIEW;
    } rows[] = {
        {1, -1, 1, 0, true, false},  {1, 0, 1, 0, false, false}, {-1, -1, 1, 0, false, false},
        {1, -1, 0, 0, false, false}, {-1, -1, 0, 1, false, true},
        // A recording a preview entry started already: the record key would stop it.
        {1, -1, 1, 0, false, false, REC_STATE_RECORDING},
    };
    const auto times = [this](const std::string &what) {
        const std::string t = log_text();
        size_t n = 0;
        for (size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + 1)) n++;
        return n;
    };
    const std::string auto_rec = "############REC_CAR_VIDEO_AUTO_RECORD###########";
    const std::string motion = "############REC_CAR_VIDEO_ENTER_MOTION_DET###########";
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.vbus << " " << r.recovery << " " << int(r.power_on_rec) << " " << int(r.motion));
        run([&] {
            install();
            use_rec_ops();
            ext_fake &f = ext_fake::get();
            f.vbus = r.vbus;
            f.recovery = r.recovery;
            app_pref[0x8c] = r.power_on_rec;
            app_pref[0xa8] = r.motion;
            rec_car_video.state = r.state;
            rec_car_video_app.gflags &= ~APP_GF_READY;
            rec_car_video_on_message(HMSG_DCF_SLOT_IDLE, 0, 0);
            EXPECT_TRUE(registered(1, app_rec_dsc_video_auto_record_timer));
            app_rec_dsc_video_auto_record_timer(APP_TIMER_TICK);
            app_rec_dsc_video_auto_record_timer(APP_TIMER_TICK);
            EXPECT_TRUE(registered(1, app_rec_dsc_video_auto_record_timer));   // waits for READY
            EXPECT_TRUE(logged_has("cnt is 2 "));
            rec_car_video_app.gflags |= APP_GF_READY;
            f.calls.clear();
            const size_t recs = times(auto_rec), dets = times(motion);
            app_rec_dsc_video_auto_record_timer(APP_TIMER_TICK);
            EXPECT_FALSE(registered(1, app_rec_dsc_video_auto_record_timer));
            EXPECT_EQ(times(auto_rec) - recs, r.records ? 1u : 0u);
            const std::vector<std::string> g = f.gui_ops();
            EXPECT_EQ(std::find(g.begin(), g.end(), "55,19") != g.end(), r.records);
            EXPECT_EQ(times(motion) - dets, r.motion_det ? 1u : 0u);
            EXPECT_TRUE(logged_has("NO ver.cal  EXISTS  in the d:\\test_kelmor.txt!!!"));
            app_pref[0xa8] = 0;
            app_timer_unregister(2, rec_car_video_warning_timer);
        });
    }
}

// The stop: the recording timer goes (its removal drives GPIO 92 high and hides the icon), the
// recorder goes back to preview, state 0xff, the screen's stop operations.
TEST_F(Cardv, StopLeavesTheRecording)
{
    run([&] {
        install();
        use_rec_ops();
        ext_fake &f = ext_fake::get();
        rec_car_video.state = REC_STATE_RECORDING;
        app_timer_register(1, rec_car_video_rec_timer);
        EXPECT_EQ(rec_car_video_func(0x01, 0, 0), 0);
        EXPECT_EQ(rec_car_video.state, REC_STATE_STOPPED);
        EXPECT_FALSE(registered(1, rec_car_video_rec_timer));
        EXPECT_TRUE(soc::gpio_pin_level(CARDV_GPIO_REC_LED));
        EXPECT_EQ(f.gui_ops(), (std::vector<std::string>{"3b,0", "3b,0", "3e,0", "76,0"}));
    });
}

// The editor's I/O speed: every stop frees it (34464 on both channels); while a cut runs beside
// the recording the timer follows the recorder's load figure (below 15: 1000, from 30 on: 5, in
// between and on a refused query: unchanged), and the recorder is not asked while nothing cuts.
TEST_F(Cardv, EditorSpeedFollowsTheRecordersLoadWhileACutRuns)
{
    using recorder_fake = testsupport::mw_fake<MW_ROLE_RECORDER>;
    constexpr UW LOAD = 0xba00111au;
    run([&] {
        install();
        use_rec_ops();
        app_lib_wire();
        recorder_fake &rec = recorder_fake::get();
        rec.install();
        const INT av = app_pipe_handles[APP_PH_AV];
        app_pipe_handles[APP_PH_AV] = 7;
        ext_fake &f = ext_fake::get();
        const auto speeds = [&f] {
            std::vector<std::string> v;
            for (const std::string &c : f.calls)
                if (c.rfind("editor_io_speed", 0) == 0) v.push_back(c);
            f.calls.clear();
            return v;
        };
        rec_car_video.state = REC_STATE_RECORDING;
        rec_editor.busy = REC_EDITOR_REQUESTED;
        rec_car_video_rec_timer(APP_TIMER_TICK);
        EXPECT_EQ(rec.count(LOAD), 0u);
        rec_editor.busy = REC_EDITOR_CUTTING;
        rec_editor.io_speed = 34464;
        struct row {
            int load;
            UH speed;
            bool applied;
        } rows[] = {{10, 1000, true}, {20, 1000, false}, {30, 5, true}, {29, 5, false}, {-1, 5, false}, {14, 1000, true}};
        for (const row &r : rows) {
            SCOPED_TRACE(r.load);
            rec.answer(LOAD, r.load);
            speeds();
            rec_car_video_rec_timer(APP_TIMER_TICK);
            ASSERT_FALSE(rec.calls_of(LOAD).empty());
            EXPECT_EQ(rec.calls_of(LOAD).back().p1, 7u);   // the primary pipe
            EXPECT_EQ(rec_editor.io_speed, r.speed);
            const std::string hex = r.speed == 1000 ? "3e8" : "5";
            EXPECT_EQ(speeds(), r.applied ? (std::vector<std::string>{"editor_io_speed(0," + hex + ")",
                                                                     "editor_io_speed(1," + hex + ")"})
                                          : std::vector<std::string>{});
        }
        speeds();
        EXPECT_EQ(rec_car_video_func(0x01, 0, 0), 0);
        EXPECT_EQ(speeds(), (std::vector<std::string>{"editor_io_speed(0,86a0)", "editor_io_speed(1,86a0)"}));
        EXPECT_EQ(rec_editor.io_speed, 34464);
        rec_editor = rec_editor_rec{};
        app_pipe_handles[APP_PH_AV] = av;
        app_lib_ext_register(nullptr);
    });
}

// Operation 0x4e asks the AV pipe for the GPS data track: registered once (the recorder's answer
// is the track id), then switched on at 1000 ms.
TEST_F(Cardv, GpsDataTrackIsAskedOfTheAvPipe)
{
    using recorder_fake = testsupport::mw_fake<MW_ROLE_RECORDER>;
    constexpr UW GPS_REGISTER = 0xba0010c2u, GPS_TRACK = 0xba0010bdu;
    run([&] {
        install();
        use_rec_ops();
        app_lib_wire();
        recorder_fake &rec = recorder_fake::get();
        rec.install();
        const INT av = app_pipe_handles[APP_PH_AV];
        app_pipe_handles[APP_PH_AV] = 7;
        app_video_enc_opts()->gps_track = -1;
        rec.answer(GPS_REGISTER, 3);
        std::vector<UW> track;
        rec.on(GPS_TRACK, [&track](UW, UW p2) {
            const UW *w = reinterpret_cast<const UW *>(static_cast<uintptr_t>(p2));
            track.assign(w, w + 4);
            return 0;
        });
        EXPECT_EQ(rec_car_video_func(0x4e, 0, 0), 0);
        EXPECT_EQ(rec_car_video_func(0x4e, 0, 0), 0);
        EXPECT_EQ(rec.count(GPS_REGISTER), 1u);
        EXPECT_EQ(rec.count(GPS_TRACK), 2u);
        EXPECT_EQ(track, (std::vector<UW>{3, 1, 1000, 1000}));
        app_video_enc_opts()->gps_track = -1;
        app_pipe_handles[APP_PH_AV] = av;
        app_lib_ext_register(nullptr);
    });
}

// Operation 0x2d stops the digital zoom in the image pipeline (no zoom lens is fitted here).
TEST_F(Cardv, ZoomStopReachesTheDigitalZoom)
{
    run([&] {
        install();
        use_rec_ops();
        testsupport::img_algo_fake &img = testsupport::img_algo_fake::get();
        img.install();
        EXPECT_EQ(rec_car_video_func(0x2d, 0, 0), 0);
        EXPECT_EQ(img.count(0xc5001032u), 1u);
    });
}

// The muxer idle (0x31): a switch that waited for the recording's end is carried out once; while
// a recording runs again it keeps waiting.
TEST_F(Cardv, MuxerIdleCarriesOutAWaitingSwitch)
{
    run([&] {
        install();
        rec_ready();
        use_rec_ops();
        app_status.pending_app = cardv_ids.desktop;
        rec_car_video.state = REC_STATE_RECORDING;
        EXPECT_EQ(rec_car_video_func(0x31, 0, 0), 0);
        EXPECT_EQ(app_mgr.current, cardv_ids.rec);
        EXPECT_EQ(app_status.pending_app, cardv_ids.desktop);
        rec_car_video.state = REC_STATE_STOPPED;
        rec_car_video_func(0x31, 0, 0);
        EXPECT_EQ(app_mgr.current, cardv_ids.desktop);
        EXPECT_EQ(app_status.pending_app, -1);
    });
}

// The recording screen's handler: a command past 126 is refused after its line; a warning or a
// label index outside its table draws nothing; the warning text and the recording time reach
// their GUI strings; command 1 clears the icon flags, so that a later blink hides its icon.
TEST_F(Cardv, RecordingScreenCommandsTextsAndRefusals)
{
    run([&] {
        install();
        ext_fake &f = ext_fake::get();
        app_pref[0x88] = 3;
        EXPECT_EQ(rec_car_video_gui(127, 0, 0), -1);
        EXPECT_TRUE(logged_has("Undefined GUI command"));
        EXPECT_EQ(rec_car_video_gui(126, 0, 0), 0);
        f.calls.clear();
        for (auto [cmd, p1] : {std::pair<UW, UW>{85, 26}, {85, 0xffffffffu}, {27, 12}, {50, 4}})
            EXPECT_EQ(rec_car_video_gui(cmd, p1, 0), -1) << cmd << " " << p1;
        EXPECT_TRUE(f.calls.empty());
        EXPECT_EQ(rec_car_video_gui(85, 25, 0), 0);
        EXPECT_EQ(rec_car_video_gui(85, 5, 0), 0);
        EXPECT_EQ(rec_car_video_gui(63, 3725, 0), 0);
        EXPECT_EQ(rec_car_video_gui(27, 11, 0), 0);
        EXPECT_EQ(rec_car_video_gui(50, 3, 0), 0);
        EXPECT_EQ(f.calls, (std::vector<std::string>{"gui_text(c,28b,3,Please insert card)", "gui_show(3000c,1)",
                                                     "gui_text(c,28b,3,Card Protected)", "gui_show(3000c,1)",
                                                     "gui_text(25,16d,3,001:02:05)", "gui_show(30025,1)",
                                                     "gui_text(0,17e,3,960540)", "gui_text(0,17e,3,16M)"}));
        char t[10];
        ASSERT_EQ(rec_car_video_time_text(360000, t, sizeof t), 0);
        EXPECT_STREQ(t, "100:00:00");
        EXPECT_EQ(rec_car_video_time_text(1, t, 9), -1);
        // Group 7: on, blink shows; blink with 0 hides; after command 1 a blink hides.
        f.calls.clear();
        rec_car_video_gui(68, 0, 0);
        rec_car_video_gui(70, 1, 0);
        rec_car_video_gui(70, 0, 0);
        rec_car_video_gui(1, 0, 0);
        rec_car_video_gui(70, 1, 0);
        EXPECT_EQ(f.calls, (std::vector<std::string>{"gui_show(30017,1)", "gui_show(20016,1)", "gui_show(20016,0)",
                                                     "gui_show(ffffffff,0)", "gui_show(20016,0)"}));
        // Command 1 hid every object of both channels, the group's own too.
        for (int ch : {1, 2}) {
            EXPECT_FALSE(f.shown(ch, 0x17)) << ch;
            EXPECT_FALSE(f.shown(ch, 0x16)) << ch;
        }
        // The layers hidden and shown; the layout: channel 1 its own again, channel 2 by p1.
        f.calls.clear();
        for (auto [cmd, p1] : {std::pair<UW, UW>{2, 0}, {3, 0}, {4, 1}, {4, 0}})
            EXPECT_EQ(rec_car_video_gui(cmd, p1, 0), 0) << cmd;
        EXPECT_EQ(f.calls, (std::vector<std::string>{"gui_layer_hide(3,0)", "gui_layer_hide(3,1)", "gui_layer_show(3,0)",
                                                     "gui_layer_show(3,1)", "gui_layout(1,ffffffff)", "gui_layout(2,1)",
                                                     "gui_layout(1,ffffffff)", "gui_layout(2,0)"}));
        // The canvas commands 92 and 93 (the first preview sends 92 with 1) wait for the GUI
        // resources.
        f.calls.clear();
        const UB loaded = cardv_gui_res_loaded;
        cardv_gui_res_loaded = 0;
        EXPECT_EQ(rec_car_video_gui(92, 1, 0), 0);
        EXPECT_EQ(rec_car_video_gui(93, 0, 0), 0);
        EXPECT_TRUE(f.calls.empty()) << ::testing::PrintToString(f.calls);
        cardv_gui_res_loaded = 1;
        EXPECT_EQ(rec_car_video_gui(92, 1, 0), 0);
        EXPECT_EQ(rec_car_video_gui(93, 0, 0), 0);
        EXPECT_EQ(f.calls, (std::vector<std::string>{"gui_layer_hide(3,0)", "gui_layer_show(3,0)"}));
        cardv_gui_res_loaded = loaded;
        EXPECT_FALSE(logged_has("app_gui canvas"));
    });
}

// Operation 0 without the card check: a card under 3500 MB logs "CARD LESS THAN 4G" and shows
// warning 9 without recording; a bigger one starts: the recording timer, BUSY and the muxer flag,
// state 1 and the screen's record operations in order (record time 0).
TEST_F(Cardv, RecordStartNeedsAFourGigabyteCard)
{
    run([&] {
        install();
        use_rec_ops();
        ext_fake &f = ext_fake::get();
        const INT size = active_card_status.card_size;
        active_card_status.card_size = 2000;
        rec_car_video.state = REC_STATE_PREVIEW;
        rec_car_video_func(0x00, 0, 0);
        EXPECT_TRUE(logged_has("CARD LESS THAN 4G"));
        EXPECT_EQ(f.gui_ops(), (std::vector<std::string>{"55,9", "53,0", "0,0"}));
        EXPECT_EQ(rec_car_video.state, REC_STATE_PREVIEW);
        EXPECT_FALSE(registered(1, rec_car_video_rec_timer));
        rec_car_video_func(OP_WARNING_HIDE, 0, 0);
        active_card_status.card_size = 3500;
        rec_car_video.record_time = 99;
        f.calls.clear();
        rec_car_video_func(0x00, 0, 0);
        EXPECT_EQ(rec_car_video.state, REC_STATE_RECORDING);
        EXPECT_EQ(rec_car_video.record_time, 0);
        EXPECT_TRUE(rec_car_video_app.gflags & APP_GF_BUSY);
        EXPECT_TRUE(rec_car_video_app.flags & 0x200u);
        EXPECT_TRUE(registered(1, rec_car_video_rec_timer));
        std::vector<std::string> g = f.gui_ops();
        const std::vector<std::string> tail = {"3c,0", "3a,0", "3f,0", "3d,0"};
        ASSERT_GE(g.size(), tail.size());
        EXPECT_EQ(std::vector<std::string>(g.end() - 4, g.end()), tail);
        rec_car_video_func(0x01, 0, 0);
        active_card_status.card_size = size;
    });
}

// A pre-recording the recorder refuses (here no recorder at all): warning 17 and its line, the
// state left as it was.
TEST_F(Cardv, PreRecordRefused)
{
    run([&] {
        install();
        use_rec_ops();
        rec_car_video.state = REC_STATE_PREVIEW;
        EXPECT_EQ(rec_car_video_func(0x02, 0, 0), -1);
        EXPECT_TRUE(logged_has("WARNING_PRE_RECORDING_NOT_PERMIT"));
        EXPECT_EQ(ext_fake::get().gui_ops(), (std::vector<std::string>{"55,11", "53,0", "0,0"}));
        EXPECT_EQ(rec_car_video.state, REC_STATE_PREVIEW);
        EXPECT_FALSE(rec_car_video_app.gflags & APP_GF_BUSY);
        rec_car_video_func(OP_WARNING_HIDE, 0, 0);
    });
}

// The storage and recorder error operations: their warnings and lines; memory run-out stops and
// marks a restart that the muxer's ready report carries out (here a record key without a card:
// warning 25), unless "rec_error_auto_ctl=disable" is on the command line or the automatic
// starts are used up.
TEST_F(Cardv, StorageAndRecorderErrors)
{
    struct row {
        UW op;
        UB state;
        std::vector<std::string> gui;
        const char *line;
    } rows[] = {
        {0x33, REC_STATE_RECORDING, {"55,b", "53,0", "0,0"}, nullptr},
        {0x3a, REC_STATE_RECORDING, {"55,b", "53,0", "0,0"}, nullptr},
        {0x34, REC_STATE_RECORDING, {"55,c", "53,0", "0,0"}, nullptr},
        {0x37, REC_STATE_RECORDING, {"3b,0", "3e,0", "76,0", "55,8", "53,0", "0,0"}, "[REC_CAR_VIDEO] STORAGE_FRGMT_ERR stop record"},
        {0x39, REC_STATE_RECORDING, {}, "REC_CAR_VIDEO_STORAGE_RUNOUT"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.op);
        run([&] {
            install();
            use_rec_ops();
            rec_car_video.state = r.state;
            rec_car_video_func(r.op, 0, 0);
            EXPECT_EQ(ext_fake::get().gui_ops(), r.gui);
            if (r.line) {
                EXPECT_TRUE(logged_has(r.line));
            }
            rec_car_video_func(OP_WARNING_HIDE, 0, 0);
        });
    }
    for (const char *cmdline : {"", "rec_error_auto_ctl=disable"}) {
        const bool restarts = !*cmdline;
        SCOPED_TRACE(cmdline);
        run(
            [&] {
                install();
                use_rec_ops();
                rec_car_video.state = REC_STATE_RECORDING;
                rec_car_video_func(0x35, 0, 0);
                EXPECT_TRUE(logged_has("Runout memory: Stop record, wait Editor and then Record again"));
                EXPECT_EQ(rec_car_video.state, REC_STATE_STOPPED);
                rec_car_video_func(OP_WARNING_HIDE, 0, 0);
                rec_car_video.state = REC_STATE_PREVIEW;
                ext_fake::get().calls.clear();
                rec_car_video_func(0x36, 0, 0);
                const std::vector<std::string> g = ext_fake::get().gui_ops();
                EXPECT_EQ(std::find(g.begin(), g.end(), "55,19") != g.end(), restarts);
                rec_car_video_func(OP_WARNING_HIDE, 0, 0);
            },
            cmdline);
    }
    // A recorder that runs out at once every time: three restarts, then none.
    run([&] {
        install();
        use_rec_ops();
        const auto settle = [] {   // a recording that reaches ten seconds clears the count
            rec_car_video.state = REC_STATE_RECORDING;
            rec_car_video.record_time = 9;
            rec_car_video_rec_timer(APP_TIMER_TICK);
        };
        settle();
        for (int i = 1; i <= 5; i++) {
            SCOPED_TRACE(i);
            rec_car_video.state = REC_STATE_RECORDING;
            rec_car_video.record_time = 1;
            rec_car_video_func(0x35, 0, 0);
            rec_car_video_func(OP_WARNING_HIDE, 0, 0);
            rec_car_video.state = REC_STATE_PREVIEW;
            ext_fake::get().calls.clear();
            rec_car_video_func(0x36, 0, 0);
            const std::vector<std::string> g = ext_fake::get().gui_ops();
            EXPECT_EQ(std::find(g.begin(), g.end(), "55,19") != g.end(), i <= 3);
            rec_car_video_func(OP_WARNING_HIDE, 0, 0);
        }
        EXPECT_TRUE(logged_has("[REC_CAR_VIDEO] Record start failed 4 times: no more automatic starts"));
        settle();
        app_timer_unregister(1, rec_car_video_rec_timer);
    }, "");
    // The muxer's report while the stop still drains (before preview): the restart waits for the
    // preview entry, which carries it out.
    run([&] {
        install();
        use_rec_ops();
        rec_ready();
        rec_car_video.state = REC_STATE_RECORDING;
        rec_car_video.record_time = 30;
        rec_car_video_func(0x35, 0, 0);
        rec_car_video_func(OP_WARNING_HIDE, 0, 0);
        ext_fake::get().calls.clear();
        rec_car_video_func(0x36, 0, 0);
        std::vector<std::string> g = ext_fake::get().gui_ops();
        EXPECT_EQ(std::find(g.begin(), g.end(), "55,19"), g.end());
        EXPECT_NE(rec_car_video_app.flags & 0x4000u, 0u);
        rec_car_video.state = REC_STATE_PREVIEW;
        rec_car_video_on_message(0xba000001u, 0, 0);
        g = ext_fake::get().gui_ops();
        EXPECT_NE(std::find(g.begin(), g.end(), "55,19"), g.end());
        EXPECT_EQ(rec_car_video_app.flags & 0x4000u, 0u);
        rec_car_video_func(OP_WARNING_HIDE, 0, 0);
    }, "");
}

// Motion detection on 100 ms ticks: nothing in the 9 s warm-up; then a scene figure more than 20
// from the average starts a recording (the record key: here without a card, warning 25); a
// recording with no change stops 9 s later. Operation 0x66 ends it and turns the setting off.
TEST_F(Cardv, MotionDetectionStartsAndStopsTheRecording)
{
    run([&] {
        install();
        use_rec_ops();
        rec_car_video.key_handlers = rec_car_video_keys;
        rec_car_video.func = cardv_ext->rec_func;
        rec_car_video.gui = cardv_ext->rec_gui;
        ext_fake &f = ext_fake::get();
        testsupport::img_algo_fake &img = testsupport::img_algo_fake::get();
        // The scene figure: the EV index of the video exposure record (p1 0, the record p2).
        const auto figure = [&](UH v) {
            img.on(IMG_CMD_EXPOSURE_GET, [v](UW p1, UW p2) {
                if (p1 != IMG_EXPOSURE_VIDEO || !p2) return -1;
                ae_exp_record rec{};
                rec.ev = v;
                rec.nf = 7;
                memcpy(reinterpret_cast<void *>(uintptr_t(p2)), &rec, sizeof rec);
                return 0;
            });
        };
        app_pref[PREF_MOTION_DET] = 1;
        EXPECT_EQ(rec_car_video_func(0x65, 0, 0), 0);
        EXPECT_TRUE(registered(4, rec_car_video_motion_timer));
        EXPECT_EQ(app_timer_period(4), 100u);
        rec_car_video.state = REC_STATE_PREVIEW;
        const auto warned = [&] {
            const std::vector<std::string> g = f.gui_ops();
            return std::find(g.begin(), g.end(), "55,19") != g.end();
        };
        figure(100);
        for (int i = 0; i < 89; i++) rec_car_video_motion_timer(APP_TIMER_TICK);
        figure(200);
        rec_car_video_motion_timer(APP_TIMER_TICK);
        EXPECT_FALSE(warned());   // the 90th tick still warms up
        figure(100);
        for (int i = 0; i < 10; i++) rec_car_video_motion_timer(APP_TIMER_TICK);
        EXPECT_FALSE(warned());
        figure(121);
        rec_car_video_motion_timer(APP_TIMER_TICK);
        EXPECT_TRUE(warned());
        rec_car_video_func(OP_WARNING_HIDE, 0, 0);
        // Recording without a change: stopped on the 91st tick.
        figure(100);
        rec_car_video.state = REC_STATE_RECORDING;
        for (int i = 0; i < 90; i++) rec_car_video_motion_timer(APP_TIMER_TICK);
        EXPECT_EQ(rec_car_video.state, REC_STATE_RECORDING);
        rec_car_video_motion_timer(APP_TIMER_TICK);
        EXPECT_EQ(rec_car_video.state, REC_STATE_STOPPED);
        EXPECT_EQ(rec_car_video_func(0x66, 0, 0), 0);
        EXPECT_FALSE(registered(4, rec_car_video_motion_timer));
        EXPECT_EQ(app_pref[PREF_MOTION_DET], 0);
    });
}

// The small timers: the free-space refresh six times and gone; the stop delay stops a recording
// on its eleventh tick; a pending start runs in preview only; the loop delay asks for the focus
// display on its second tick.
TEST_F(Cardv, SmallTimers)
{
    run([&] {
        install();
        use_rec_ops();
        ext_fake &f = ext_fake::get();
        app_timer_register(2, rec_car_video_refresh_timer);
        for (int i = 0; i < 6; i++) {
            EXPECT_TRUE(registered(2, rec_car_video_refresh_timer)) << i;
            rec_car_video_refresh_timer(APP_TIMER_TICK);
        }
        EXPECT_FALSE(registered(2, rec_car_video_refresh_timer));
        int remain = 0;
        for (const std::string &g : f.gui_ops()) remain += g == "3d,0";
        EXPECT_EQ(remain, 6);
        rec_car_video.state = REC_STATE_RECORDING;
        app_timer_register(1, rec_car_video_stop_delay_timer);
        for (int i = 0; i < 10; i++) rec_car_video_stop_delay_timer(APP_TIMER_TICK);
        EXPECT_EQ(rec_car_video.state, REC_STATE_RECORDING);
        rec_car_video_stop_delay_timer(APP_TIMER_TICK);
        EXPECT_EQ(rec_car_video.state, REC_STATE_STOPPED);
        EXPECT_FALSE(registered(1, rec_car_video_stop_delay_timer));
        // A pending start in preview: operation 0 (a card under 4 GB here: warning 9).
        rec_car_video.state = REC_STATE_CAPTURE_REC;
        rec_car_video.start_pending = 1;
        f.calls.clear();
        EXPECT_EQ(rec_car_video_start_if_pending(), 0);
        EXPECT_TRUE(f.gui_ops().empty());
        rec_car_video.state = REC_STATE_PREVIEW;
        rec_car_video_start_if_pending();
        EXPECT_EQ(f.gui_ops(), (std::vector<std::string>{"55,9", "53,0", "0,0"}));
        rec_car_video_func(OP_WARNING_HIDE, 0, 0);
        app_timer_register(1, rec_car_video_loop_delay_timer);
        rec_car_video_loop_delay_timer(APP_TIMER_TICK);
        EXPECT_FALSE(registered(3, rec_car_video_focus_timer));
        rec_car_video_loop_delay_timer(APP_TIMER_TICK);
        EXPECT_TRUE(registered(3, rec_car_video_focus_timer));   // operation 0x68 (1)
        EXPECT_FALSE(registered(1, rec_car_video_loop_delay_timer));
        app_timer_unregister(3, rec_car_video_focus_timer);
    });
}

// The table reaches the card-full handling (loop recording off: warning 6, sound, stop), the lock
// check (0x52 registers it), the folder limits (no card: nothing counted, nothing refused) and the
// focus display (0x68 with 1 registers it in group 3 at 250 ms, with 0 removes it).
TEST_F(Cardv, CardFullEventAndFocusOperations)
{
    run([&] {
        install();
        use_rec_ops();
        ext_fake &f = ext_fake::get();
        rec_car_video.func = rec_car_video_func;
        rec_car_video.auto_delete = 0;
        rec_car_video.state = REC_STATE_RECORDING;
        EXPECT_EQ(rec_car_video_func(0x50, 0, 0), 0);
        EXPECT_EQ(rec_car_video.state, REC_STATE_STOPPED);
        const std::vector<std::string> g = f.gui_ops();
        EXPECT_NE(std::find(g.begin(), g.end(), "55,6"), g.end());
        rec_car_video_func(OP_WARNING_HIDE, 0, 0);
        EXPECT_EQ(rec_car_video_func(0x52, 0, 0), 0);
        EXPECT_TRUE(registered(1, rec_car_video_check_lock_percentage));
        app_timer_unregister(1, rec_car_video_check_lock_percentage);
        EXPECT_EQ(rec_car_video_func(0x53, 0, 0), 0);
        EXPECT_EQ(rec_car_video_func(0x54, 0, 0), 0);
        EXPECT_FALSE(logged_has("rec_car_video_func 0x5"));
        EXPECT_EQ(rec_car_video_func(0x68, 1, 0), 0);
        EXPECT_TRUE(registered(3, rec_car_video_focus_timer));
        EXPECT_EQ(app_timer_period(3), 250u);
        EXPECT_EQ(rec_car_video_func(0x68, 0, 0), 0);
        EXPECT_FALSE(registered(3, rec_car_video_focus_timer));
    });
}

// The focus figure is the mean of the tile statistics (500 without tiles, 448 x 816 without an
// active size); the peak and the two lines follow it, and "Find peak position" comes once the
// figure rose and fell more than five times each. Removing the timer clears both texts.
TEST_F(Cardv, FocusDisplayFollowsTheTileStatistics)
{
    run([&] {
        install();
        use_rec_ops();
        ext_fake &f = ext_fake::get();
        app_pref[0x88] = 1;
        testsupport::img_algo_fake &img = testsupport::img_algo_fake::get();
        const auto tiles = [&](std::initializer_list<UH> values) {
            cardv_tile_stats t{};
            t.count = static_cast<UH>(values.size());
            UH i = 0;
            for (UH v : values) t.value[i++] = v;
            img.answer(CARDV_IMG_TILE_STATS, 0, &t, sizeof t, 1);
        };
        tiles({});
        EXPECT_EQ(rec_car_video_focus_value(), 500);
        EXPECT_TRUE(logged_has("JPGBRC: The active width 0 or height 0 is zero!!!"));
        EXPECT_TRUE(logged_has("JPGBRC: The tiles number 0 is zero!!!"));
        tiles({100, 200, 301});
        EXPECT_EQ(rec_car_video_focus_value(), 200);
        f.calls.clear();
        rec_car_video_focus_timer(APP_TIMER_TICK);
        EXPECT_TRUE(logged_has("fv: 200, fv_max: 200"));
        EXPECT_EQ(f.calls, (std::vector<std::string>{"gui_text(115,1aa,1,Max FV:     200)", "gui_show(30115,1)",
                                                     "gui_text(116,1ab,1,Cur FV:     200)", "gui_show(30116,1)"}));
        for (UH v = 210; v < 260; v += 10) {
            tiles({v});
            rec_car_video_focus_timer(APP_TIMER_TICK);
        }
        tiles({100});
        for (int i = 0; i < 5; i++) rec_car_video_focus_timer(APP_TIMER_TICK);
        EXPECT_FALSE(logged_has("Find peak position"));
        EXPECT_EQ(rec_car_video_focus_percent(), 40);   // 100 of 250
        rec_car_video_focus_timer(APP_TIMER_TICK);
        EXPECT_TRUE(logged_has("\n -----------Find peak position\n"));
        f.calls.clear();
        app_timer_register(3, rec_car_video_focus_timer);
        app_timer_unregister(3, rec_car_video_focus_timer);
        EXPECT_EQ(f.calls, (std::vector<std::string>{"gui_text(115,1aa,1,)", "gui_text(116,1ab,1,)"}));
    });
}

// The zoom indicator's timers, and the photo key's delayed step: in photo mode the shutter slot on
// the first tick; on the third the timer goes and the focus display starts, or, in the loop test
// after two presses, the switch to the USB application (operation 0x29).
TEST_F(Cardv, ZoomAndPhotoKeyTimers)
{
    run([&] {
        install();
        use_rec_ops();
        ext_fake &f = ext_fake::get();
        rec_car_video_zoom_timer(APP_TIMER_TICK);
        rec_car_video_zoom_hide_timer(APP_TIMER_TICK);
        EXPECT_EQ(f.gui_ops(), (std::vector<std::string>{"4a,0", "0,0", "49,0", "0,0"}));
        static int shutter;
        shutter = 0;
        static const rec_key_fn keys[REC_KEY_SLOTS] = {nullptr, nullptr, nullptr, [] { return ++shutter; }};
        rec_car_video.key_handlers = keys;
        app_status.photo_mode = 1;
        app_timer_register(1, rec_car_video_photo_key_timer);
        rec_car_video_photo_key_timer(APP_TIMER_TICK);
        EXPECT_EQ(shutter, 1);
        rec_car_video_photo_key_timer(APP_TIMER_TICK);
        EXPECT_TRUE(registered(1, rec_car_video_photo_key_timer));
        rec_car_video_photo_key_timer(APP_TIMER_TICK);
        EXPECT_FALSE(registered(1, rec_car_video_photo_key_timer));
        EXPECT_TRUE(registered(3, rec_car_video_focus_timer));
        EXPECT_FALSE(soc::gpio_pin_level(CARDV_GPIO_INDICATOR));
        app_timer_unregister(3, rec_car_video_focus_timer);
        app_status.photo_mode = 0;
        app_status.loop_test = 1;
        for (int press = 0; press < 2; press++) {
            app_timer_register(1, rec_car_video_photo_key_timer);
            for (int i = 0; i < 3; i++) rec_car_video_photo_key_timer(APP_TIMER_TICK);
        }
        EXPECT_EQ(shutter, 1);
        EXPECT_FALSE(logged_has("rec_car_video_func 0x29 not built"));
        EXPECT_EQ(app_mgr.current, cardv_ids.usb_msc);
        app_status.loop_test = 0;
    });
}

// Photo and video mode (operation 0x23): video mode sets the video pipe up; with no photo pipe
// registered photo mode keeps the video pipe (said once) and the set-up is left as it is; the mode switch (0x5b) registers
// the playback applications and goes on to the thumbnail browser.
TEST_F(Cardv, PhotoModeKeepsTheVideoPipeAndTheModeSwitchGoesToPlayback)
{
    run([&] {
        install();
        use_rec_ops();
        app_pipe_setup_rec before{}, after{};
        rec_car_video_func(0x23, 0, 0);
        app_pipe_get_setup(&before);
        EXPECT_EQ(before.rec_type, APP_PIPE_REC_AV);
        EXPECT_EQ(rec_car_video_func(0x23, 1, 0), 0);
        EXPECT_EQ(rec_car_video_func(0x23, 1, 0), 0);
        const std::string &text = log_text();
        const std::string line = "[REC_CAR_VIDEO] no photo pipe: photo mode keeps the video pipe";
        ASSERT_NE(text.find(line), std::string::npos);
        EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos);
        app_pipe_get_setup(&after);
        EXPECT_EQ(after.rec_type, before.rec_type);
        cardv_register_hooks();
        EXPECT_EQ(rec_car_video_func(0x5b, 0, 0), 0);
        EXPECT_GT(cardv_ids.thumb, 0);
        EXPECT_TRUE(logged_has("Mode switch to " + std::to_string(cardv_ids.thumb) + " "));
        EXPECT_EQ(app_mgr.current, cardv_ids.thumb);
    });
}

// The resolution icon table (0x17 by preference byte 0x7b; unknown ids 0) and its redraw (0x48,
// the icon of preference byte 6), the redraw (its line, the flush), the warning hidden before a
// redraw, the state icons, a picture refused while recording and the way back to preview.
TEST_F(Cardv, ResolutionIconRedrawAndPreview)
{
    run([&] {
        install();
        use_rec_ops();
        ext_fake &f = ext_fake::get();
        const std::pair<UW, int> icons[] = {{0, 0},    {2, 2},    {3, 3},    {0x20, 3},  {4, 4},   {0x35, 5},
                                            {0x24, 6}, {0x1a, 7}, {0x2f, 8}, {0x30, 9},  {0xe, 0xb}, {0x17, 0xc},
                                            {5, 0},    {0x99, 0}};
        for (auto [res, icon] : icons) EXPECT_EQ(rec_car_video_res_icon(res), icon) << res;
        app_pref[0x7b] = 1;
        EXPECT_EQ(rec_car_video_res_icon(0x17), 0xd);
        app_pref[6] = 0x24;
        EXPECT_EQ(rec_car_video_func(0x11, 0, 0), 0);
        EXPECT_TRUE(logged_has("###########v_setting.sensor_video_res="));
        EXPECT_EQ(f.gui_ops(), (std::vector<std::string>{"0,0"}));
        f.calls.clear();
        rec_car_video_func(0x48, 0, 0);
        EXPECT_EQ(f.gui_ops(), (std::vector<std::string>{"1b,6"}));
        rec_car_video_func(OP_WARNING, 7, 0);
        f.calls.clear();
        rec_car_video_func(0x12, 0, 0);
        EXPECT_EQ(f.gui_ops(), (std::vector<std::string>{"54,0", "0,0"}));
        EXPECT_FALSE(registered(2, rec_car_video_warning_timer));
        f.calls.clear();
        rec_car_video_func(0x4c, 0, 0);
        EXPECT_EQ(f.gui_ops(), (std::vector<std::string>{"5,0", "6,0", "0,0"}));
        rec_car_video.state = REC_STATE_RECORDING;
        rec_car_video_func(0x06, 0, 0);
        EXPECT_EQ(rec_car_video.state, REC_STATE_STOPPED);
        f.calls.clear();
        rec_car_video_func(0x08, 0, 0);   // a picture while recording: warning 21
        EXPECT_EQ(f.gui_ops(), (std::vector<std::string>{"55,15", "53,0", "0,0"}));
        rec_car_video_func(OP_WARNING_HIDE, 0, 0);
    });
}

// The widgets' handlers: their ranges and undefined commands, the quick menu's cursor (slot 4 at
// (596, 100)), the adjusting bar (empty at min, 260 at max, 51 steps of 5 over 0..255), the arrows and
// buttons lit or normal, the lane lines; an index outside a table draws nothing.
TEST_F(Cardv, WidgetGuiHandlers)
{
    run([&] {
        install();
        ext_fake &f = ext_fake::get();
        struct range {
            int (*gui)(UW, UW, UW);
            UW first_undefined;
            std::vector<UW> undefined;
        } ranges[] = {{cardv_quick_menu_gui, 18, {}}, {cardv_adj_menu_gui, 14, {2}},
                      {cardv_lane_calib_gui, 9, {2, 3, 4}}, {cardv_dialog_gui, 15, {8, 9, 10, 11}}};
        for (const range &r : ranges) {
            for (UW c : r.undefined) EXPECT_EQ(r.gui(c, 0, 0), -1) << c;
            EXPECT_EQ(r.gui(r.first_undefined, 0, 0), -1);
            EXPECT_EQ(r.gui(0, 0, 0), 0);
        }
        EXPECT_TRUE(logged_has("Undefined GUI command"));
        EXPECT_EQ(cardv_quick_menu_gui(2, 0, 0), 0);
        f.calls.clear();
        cardv_quick_menu_gui(11, 4, 0);
        cardv_quick_menu_gui(7, 3, 1);
        cardv_quick_menu_gui(7, 3, 0);
        cardv_quick_menu_gui(9, 7, 0);
        cardv_quick_menu_gui(14, 0, 0);
        EXPECT_EQ(f.calls, (std::vector<std::string>{"gui_cmd(1,a1,1333,0,596,0,100)", "gui_cmd(2,a1,1333,596,0,100,0)",
                                                     "gui_bitmap(300aa,132)", "gui_bitmap(300aa,131)",
                                                     "gui_show(300a1,0)", "gui_string(300ab,4a)"}));
        // Both channels hold the last bitmap and string bound.
        for (int ch : {1, 2}) {
            EXPECT_EQ(f.bitmap(ch, 0xaa), 0x131u) << ch;
            EXPECT_EQ(f.string(ch, 0xab), 0x4au) << ch;
            EXPECT_FALSE(f.shown(ch, 0xa1)) << ch;
        }
        f.calls.clear();
        for (auto [cmd, p1] : {std::pair<UW, UW>{6, 4}, {7, 4}, {10, 5}, {11, 5}})
            EXPECT_EQ(cardv_quick_menu_gui(cmd, p1, 0), -1) << cmd;
        EXPECT_EQ(cardv_adj_menu_gui(5, 2, 0), -1);
        EXPECT_EQ(cardv_dialog_gui(7, 2, 1), -1);
        EXPECT_TRUE(f.calls.empty());
        const auto bar_at = [&](INT value) {
            f.calls.clear();
            cardv_adj_bar b{value, 5, 255, 0};
            EXPECT_EQ(cardv_adj_menu_gui(10, static_cast<UW>(reinterpret_cast<uintptr_t>(&b)), 0), 0);
            return f.calls;
        };
        EXPECT_EQ(bar_at(0), (std::vector<std::string>{"gui_cmd(1,ae,1332,0,0,0,5)", "gui_cmd(1,af,1333,0,338,0,112)",
                                                      "gui_cmd(2,ae,1332,0,0,5,0)", "gui_cmd(2,af,1333,338,0,112,0)"}));
        EXPECT_EQ(bar_at(255)[0], "gui_cmd(1,ae,1332,0,260,0,5)");
        EXPECT_EQ(bar_at(5)[0], "gui_cmd(1,ae,1332,0,5,0,5)");
        EXPECT_EQ(bar_at(9)[0], "gui_cmd(1,ae,1332,0,5,0,5)");
        f.calls.clear();
        cardv_adj_menu_gui(3, 0x77, 0);
        cardv_dialog_gui(7, 1, 1);
        cardv_dialog_gui(14, 0x55, 0);
        cardv_lane_calib_gui(7, 0, 0);
        EXPECT_EQ(f.calls, (std::vector<std::string>{"gui_show(300ad,1)", "gui_string(300b4,77)", "gui_show(300b4,1)",
                                                     "gui_bitmap(300a7,139)", "gui_string(300ab,55)",
                                                     "gui_show(300cb,1)"}));
    });
}

namespace {

// The reader's side of the data track: the key digits of a file's first sample, and a later
// sample lowered by their offset (every byte but CR and LF); the leading NUL read as a blank.
std::string track_text(const UB *s, UW n, UB offset)
{
    std::string t(reinterpret_cast<const char *>(s), n);
    if (!t.empty()) t[0] = static_cast<char>(' ' + offset);
    for (char &c : t)
        if (c != '\r' && c != '\n') c = static_cast<char>(static_cast<UB>(c) - offset);
    return t;
}

}  // namespace

// The data track: a file's first sample carries nine key digits, each later one the G-sensor
// reading and the GPS sentence (GL and GN talkers read as GP) raised by the key's offset, which
// the reader's side takes back off; a sentence too long for the 128 bytes is cut, the line ended.
TEST_F(Cardv, DataTrackSamplesCarryTheKeyThenTheEncodedReadings)
{
    const std::string rmc = ",123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
    struct row {
        std::string sentence, want;
    } rows[] = {
        {"$GPRMC" + rmc, " 12\t-40\t1000\t$GPRMC" + rmc + "\n"},
        {"$GNRMC" + rmc, " 12\t-40\t1000\t$GPRMC" + rmc + "\n"},
        {"$GLRMC" + rmc, " 12\t-40\t1000\t$GPRMC" + rmc + "\n"},
        {"", " 12\t-40\t1000\t\n"},   // no receiver: the readings alone
        {"$GPRMC," + std::string(120, 'x'),
         " 12\t-40\t1000\t$GPRMC," + std::string(127 - 13 - 1 - 7, 'x') + "\n"},   // 127 bytes
    };
    run([&] {
        install();
        gsensor_sample.x = 12, gsensor_sample.y = -40, gsensor_sample.z = 1000;
        rec_car_video.track_first = 1;
        UB *s = nullptr;
        UW n = 0;
        ASSERT_EQ(rec_car_video_data_track_sample(&s, &n), 0);
        ASSERT_EQ(n, 11u);
        EXPECT_EQ(s[0], 0);   // the leading blank
        EXPECT_EQ(s[10], '\n');
        UB key[9];
        for (int i = 0; i < 9; i++) {
            ASSERT_GE(s[1 + i], '1');
            ASSERT_LE(s[1 + i], '9');
            key[i] = static_cast<UB>(s[1 + i] - '0');
        }
        const UB offset = rec_car_video_track_offset(key);
        for (const row &r : rows) {
            SCOPED_TRACE(r.sentence);
            snprintf(cardv_gps.rmc, sizeof cardv_gps.rmc, "%s", r.sentence.c_str());
            ASSERT_EQ(rec_car_video_data_track_sample(&s, &n), 0);
            ASSERT_LT(n, 128u);
            const std::string raw(reinterpret_cast<const char *>(s) + 1, n - 1);
            EXPECT_EQ(raw.find(r.want.substr(1, 10)), std::string::npos);   // not carried in the clear
            EXPECT_EQ(track_text(s, n, offset), r.want);
        }
        // The next recording draws a key of its own, and so does a clip created since the last
        // sample (a split's next clip), once.
        rec_car_video.track_first = 1;
        ASSERT_EQ(rec_car_video_data_track_sample(&s, &n), 0);
        EXPECT_EQ(n, 11u);
        ASSERT_EQ(rec_car_video_data_track_sample(&s, &n), 0);
        EXPECT_NE(n, 11u);
        app_status.clips_created++;
        ASSERT_EQ(rec_car_video_data_track_sample(&s, &n), 0);
        EXPECT_EQ(n, 11u);
        ASSERT_EQ(rec_car_video_data_track_sample(&s, &n), 0);
        EXPECT_NE(n, 11u);
        cardv_gps.rmc[0] = 0;
    });
}

// The video settings the menus announce: the quality (0x14) picks the rate entry of the next
// recordings and redraws, an unknown one is refused; the time lapse (0x1c) takes the given code
// or the stored one, and the 1296p30 and high-frame-rate resolutions record without it; the
// digital zoom mode (0x20) and the stored one again (0x4b) give the mode's table.
TEST_F(Cardv, QualityTimeLapseAndDigitalZoomSettings)
{
    run([&] {
        install();
        use_rec_ops();
        ext_fake &f = ext_fake::get();
        f.calls.clear();
        EXPECT_EQ(rec_car_video_func(0x14, 2, 0), 0);
        EXPECT_EQ(app_video_get_bitrate_sel(), 2);
        EXPECT_EQ(f.gui_ops(), (std::vector<std::string>{"0,0"}));
        EXPECT_EQ(rec_car_video_func(0x14, 3, 0), -1);
        EXPECT_EQ(app_video_get_bitrate_sel(), 2);
        EXPECT_TRUE(logged_has("[REC_CAR_VIDEO] quality 3 unknown"));
        struct row {
            UB res, stored;
            UW code, given;
            UB lapse, stored_after;
            bool refused;
        } const rows[] = {
            {6, 0, 4, 1, 4, 0, false},        // the message's code
            {6, 8, 4, 0, 8, 8, false},        // the stored code (operation 0x21's way)
            {6, 8, 0, 1, 0, 8, false},        // switched off
            {2, 4, 4, 1, 0, 0, true},         // 1296p30
            {0x2e, 1, 0, 0, 0, 0, true},      // high frame rate
            {0x2d, 1, 0, 0, 1, 1, false},
            {2, 0, 0, 1, 0, 0, false},        // nothing to refuse
        };
        const char *line = "HFR mode and 1296P30 doesn't support time_lapse.";
        for (const row &r : rows) {
            const size_t from = log_text().size();
            app_pref[6] = r.res;
            app_pref[0xa] = r.stored;
            app_video_set_time_lapse(0xff);
            EXPECT_EQ(rec_car_video_func(0x1c, r.code, r.given), 0) << int(r.res);
            EXPECT_EQ(app_video_get_time_lapse(), r.lapse) << int(r.res) << " " << r.code;
            EXPECT_EQ(app_pref[0xa], r.stored_after) << int(r.res);
            EXPECT_EQ(log_text().find(line, from) != std::string::npos, r.refused) << int(r.res);
        }
        testsupport::img_algo_fake &img = testsupport::img_algo_fake::get();
        img.install();
        app_dzoom_reset_state();
        app_sensor_obj.flags |= APP_SENSOR_FLAG_DZOOM;
        EXPECT_EQ(rec_car_video_func(0x20, 2, 0), 0);
        EXPECT_EQ(app_dzoom_get_mode(), 2u);
        ASSERT_EQ(img.count(DZOOM_CMD_TABLE), 1u);
        EXPECT_EQ(img.calls_of(DZOOM_CMD_TABLE)[0].p1, static_cast<UW>(reinterpret_cast<uintptr_t>(app_dzoom_table_of(2))));
        // Mode 0 has no table: the zoom goes back to its first step with the next switch.
        app_pref[0xc] = 0;
        EXPECT_EQ(rec_car_video_func(0x4b, 0, 0), 0);
        EXPECT_EQ(app_dzoom_get_mode(), 0u);
        EXPECT_EQ(img.count(DZOOM_CMD_TABLE), 1u);
        EXPECT_EQ(img.count(DZOOM_CMD_PRESTEP), 1u);
        // The photo settings the menu applied: the screen drawn again.
        for (UW o : {0x1du, 0x1eu, 0x1fu}) {
            f.calls.clear();
            EXPECT_EQ(rec_car_video_func(o, 1, 0), 0) << o;
            EXPECT_EQ(f.gui_ops(), (std::vector<std::string>{"0,0"})) << o;
        }
        EXPECT_FALSE(logged_has("not built"));
    });
}

// A picture through the photo recorder (0x0e) is refused without a photo pipe, the state kept;
// operation 0x6c stops the recording, hides the warning and draws the recording screen again.
TEST_F(Cardv, PhotoRecorderCaptureWithoutItsPipeAndTheStopWithTheScreenRestarted)
{
    run([&] {
        install();
        use_rec_ops();
        rec_car_video.state = REC_STATE_PREVIEW;
        EXPECT_EQ(rec_car_video_func(0x0e, 0, 0), -1);
        EXPECT_TRUE(logged_has("[REC_CAR_VIDEO] no photo pipe: capture refused"));
        EXPECT_EQ(rec_car_video.state, REC_STATE_PREVIEW);
        rec_car_video_func(OP_WARNING, 7, 0);
        rec_car_video.state = REC_STATE_RECORDING;
        app_timer_register(1, rec_car_video_rec_timer);
        ext_fake::get().calls.clear();
        EXPECT_EQ(rec_car_video_func(0x6c, 0, 0), 0);
        EXPECT_EQ(rec_car_video.state, REC_STATE_STOPPED);
        EXPECT_FALSE(registered(1, rec_car_video_rec_timer));
        EXPECT_FALSE(rec_car_video_app.flags & 0x40u);
        const std::vector<std::string> ops = ext_fake::get().gui_ops();
        ASSERT_GE(ops.size(), 3u);
        EXPECT_NE(std::find(ops.begin(), ops.end(), "54,0"), ops.end());   // the warning hidden
        EXPECT_EQ(std::vector<std::string>(ops.end() - 2, ops.end()), (std::vector<std::string>{"3e,0", "3c,1"}));
    });
}

// The dual-encode or wide-angle choice (0x5e): its line, the AV pipe's preview set up again and
// the resolution icon of the chosen mode; refused while recording.
TEST_F(Cardv, TheEncodeModeSwitchSetsThePreviewUpAgainAndRedrawsTheIcon)
{
    run([&] {
        install();
        use_rec_ops();
        ext_fake &f = ext_fake::get();
        rec_car_video_func(0x23, 0, 0);
        app_pref[6] = 0x17;
        rec_car_video.state = REC_STATE_PREVIEW;
        for (auto [wide, line, icon] : {std::tuple<UB, const char *, const char *>{1, "Wide Angle!!!!!!!!!!!!!", "1b,d"},
                                        {0, "Dual Encode!!!!!!!!!!!!!", "1b,c"}}) {
            app_pref[0x7b] = wide;
            f.calls.clear();
            const size_t from = log_text().size();
            EXPECT_GE(rec_car_video_func(0x5e, 0, 0), 0) << line;
            EXPECT_NE(log_text().find(line, from), std::string::npos);
            EXPECT_EQ(f.gui_ops(), (std::vector<std::string>{icon}));
            app_pipe_setup_rec cur{};
            app_pipe_get_setup(&cur);
            EXPECT_EQ(cur.rec_type, APP_PIPE_REC_AV);
        }
        rec_car_video.state = REC_STATE_RECORDING;
        f.calls.clear();
        EXPECT_EQ(rec_car_video_func(0x5e, 0, 0), -1);
        EXPECT_TRUE(logged_has("[REC_CAR_VIDEO] encode mode: not switched while recording"));
        EXPECT_TRUE(f.gui_ops().empty());
    });
}
