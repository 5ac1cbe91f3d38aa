// The recording application's message filter and table, its keys and its preview entry, and
// the hooks' default-application chain.
#include "app3/standins.h"
#include "cardv_fixture.h"
#include "soc/gpio.h"
#include <storage/ff.h>

#include <map>

using namespace cardvtest;

// This fixture has no card: the files a scenario puts on the card are answered by name and size
// here, every other path by the file API.
namespace {
std::map<std::string, uint64_t> &card_files()
{
    static std::map<std::string, uint64_t> files;
    return files;
}
}  // namespace
extern "C" int __real_ff_fstat(const char *path, ff_stat *st);
extern "C" int __wrap_ff_fstat(const char *path, ff_stat *st)
{
    const auto it = card_files().find(path);
    if (it == card_files().end()) return __real_ff_fstat(path, st);
    *st = ff_stat{};
    st->size = it->second;
    return 0;
}

namespace {

int widget_answer = 0;
int w_on(UW) { return 0; }
int w_msg(UW, UW, UW) { return widget_answer; }
constexpr widget_ops consuming = {.on = w_on, .off = w_on, .on_message = w_msg};

constexpr UW KEY_PRESS = 0xd8010000u;
constexpr UW KEY_RECORD = 0x0c;

}  // namespace

TEST_F(Cardv, MessageFilter)
{
    run([&] {
        install();
        ext_fake &f = ext_fake::get();
        rec_ready();
        // USB class 2 running: every message is dropped (operation 0x40 only).
        f.usb_class = 2;
        EXPECT_EQ(rec_car_video_on_message(KEY_PRESS + KEY_RECORD, 0, 0), 0);
        EXPECT_EQ(rec_car_video_on_message(0xba00001cu, 0, 0), 0);
        EXPECT_EQ(f.ops(), (std::vector<UW>{0x40, 0x40}));
        f.usb_class = 0;
        f.calls.clear();
        // A message nobody knows: 10 after yielding once.
        EXPECT_EQ(rec_car_video_on_message(0x12345678u, 0, 0), WIDGET_NOT_HANDLED);
        EXPECT_TRUE(f.ops().empty());
        // A widget in front that consumes the message stops it.
        widget_mgr_set_ops(WIDGET_MENU, &consuming);
        widget_mgr_init();
        ASSERT_EQ(widget_mgr_show(WIDGET_MENU), 0);
        widget_answer = 0;
        EXPECT_EQ(rec_car_video_on_message(KEY_PRESS + KEY_RECORD, 0, 0), 0);
        EXPECT_TRUE(f.ops().empty());
        // One that does not: the table handles it.
        widget_answer = WIDGET_NOT_HANDLED;
        EXPECT_EQ(rec_car_video_on_message(0xc100000cu, 0, 0), 0);
        EXPECT_EQ(f.ops(), (std::vector<UW>{0x38}));
        widget_mgr_close(WIDGET_ALL, -1);
        widget_mgr_set_ops(WIDGET_MENU, nullptr);
        widget_mgr_init();
    });
}

TEST_F(Cardv, TableRowsAndGuards)
{
    run([&] {
        install();
        ext_fake &f = ext_fake::get();
        // Keys before the first preview are ignored.
        app_util_switch_app(cardv_ids.rec);
        f.calls.clear();
        EXPECT_EQ(rec_car_video_on_message(KEY_PRESS + KEY_RECORD, 0, 0), 0);
        EXPECT_TRUE(f.ops().empty());
        struct row {
            UW msg, p1;
            bool busy;
            std::vector<UW> ops;
            const char *line;
        };
        const row rows[] = {
            {0xba00001cu, 0, false, {}, nullptr},   // file limit needs BUSY
            {0xba00001cu, 0, true, {0x33}, "[REC_CAR_VIDEO] REACH FILE_LIMIT"},
            {0xbc000001u, 0, true, {0x3a}, "[REC_CAR_VIDEO] DCF CARD FULL"},
            {0xba00000fu, 0, false, {0x30}, nullptr},
            {0xba000012u, 0, false, {0x2a, 0x2c, 0x31}, nullptr},
            {0xf0010304u, 7, false, {0x13}, nullptr},
            {0xf0010307u, 3, false, {0x1c, 0x4e}, nullptr},
            {0xb2000001u, 0, false, {0x37}, "[REC_CAR_VIDEO]HMSG_STREAM_DISK_TOO_FRAGMENTED"},
            {0xe0000006u, 0, false, {}, "USBMSG_START_ENCODE"},
            {0xbb000004u, 0, false, {}, nullptr},
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.msg);
            f.calls.clear();
            if (r.busy) rec_car_video_app.gflags |= APP_GF_BUSY;
            else rec_car_video_app.gflags &= ~APP_GF_BUSY;
            rec_car_video_on_message(r.msg, r.p1, 0);
            EXPECT_EQ(f.ops(), r.ops);
            if (r.line) {
                EXPECT_TRUE(logged_has(r.line));
            }
        }
        rec_car_video_app.gflags &= ~APP_GF_BUSY;
        EXPECT_EQ(rec_car_video.state, REC_STATE_FLUSH);
        // 0xf0010301 stops a recording, not a preview.
        rec_car_video.state = REC_STATE_PREVIEW;
        f.calls.clear();
        rec_car_video_on_message(0xf0010301u, 0, 0);
        EXPECT_TRUE(f.ops().empty());
        rec_car_video.state = REC_STATE_RECORDING;
        rec_car_video_on_message(0xf0010301u, 0, 0);
        EXPECT_EQ(f.ops(), (std::vector<UW>{0x01}));
        EXPECT_TRUE(logged_has("[app_rec_car_video]Stop record for switch to thumb_motion."));
    });
}

TEST_F(Cardv, RecordKeyStartsStopsAndWaitsForAnEventRecording)
{
    run([&] {
        install();
        ext_fake &f = ext_fake::get();
        rec_ready();
        // In preview, not busy: the record key starts (operation 0x57).
        rec_car_video.state = REC_STATE_PREVIEW;
        rec_car_video_on_message(KEY_PRESS + KEY_RECORD, 0, 0);
        EXPECT_EQ(f.ops(), (std::vector<UW>{0x57}));
        // Recording and busy: it stops (operation 1).
        f.calls.clear();
        rec_car_video.state = REC_STATE_RECORDING;
        rec_car_video_app.gflags |= APP_GF_BUSY;
        rec_car_video_on_message(KEY_PRESS + 0x30, 0, 0);   // the second key source
        EXPECT_EQ(f.ops(), (std::vector<UW>{0x01}));
        // During an event recording the key only says so.
        f.calls.clear();
        rec_car_video.event.recording_on = 1;
        rec_car_video_on_message(KEY_PRESS + KEY_RECORD, 0, 0);
        EXPECT_TRUE(f.ops().empty());
        EXPECT_TRUE(logged_has("rec_car_video_on_message:: The event record is under processing!!"));
        rec_car_video.event.recording_on = 0;
        // The menu key with osd=tv_full and HDMI plugged opens nothing.
        app_status.tv_disp_mode = 1;
        app_status.jack_flags |= APP_JACK_HDMI;
        rec_car_video_on_message(KEY_PRESS + 0x10, 0, 0);
        EXPECT_TRUE(logged_has("MENU button locked."));
        EXPECT_EQ(app_mgr.current, cardv_ids.rec);
        // So it does with a TV set on the composite jack.
        app_status.jack_flags &= ~APP_JACK_HDMI;
        app_status.jack_flags |= APP_JACK_TV_MASK;
        log_text();
        logged.clear();
        rec_car_video_on_message(KEY_PRESS + 0x10, 0, 0);
        EXPECT_TRUE(logged_has("MENU button locked."));
        EXPECT_EQ(app_mgr.current, cardv_ids.rec);
    });
}

// The mode key (0x0f, and its second source 0x33) outside a recording: video to photo mode (the
// warning hidden, the photo pipe asked for, the screen redrawn), then photo to video mode and on
// to playback (operation 0x5b). The shutter in video mode checks the card before photo mode.
TEST_F(Cardv, ModeKeyGoesToPhotoModeThenOnToPlayback)
{
    constexpr UW KEY_MODE = 0x0f, KEY_MODE_B = 0x33, KEY_SHUTTER = 0x0e;
    run([&] {
        install();
        ext_fake &f = ext_fake::get();
        rec_ready();
        rec_car_video.state = REC_STATE_PREVIEW;
        rec_car_video_on_message(KEY_PRESS + KEY_MODE, 0, 0);
        EXPECT_EQ(f.calls, (std::vector<std::string>{"op42(0,0)", "op23(1,0)", "op11(0,0)"}));
        EXPECT_EQ(app_status.photo_mode, 1);
        f.calls.clear();
        rec_car_video_on_message(KEY_PRESS + KEY_MODE_B, 0, 0);
        EXPECT_EQ(f.calls, (std::vector<std::string>{"op23(0,0)", "op5b(0,0)"}));
        EXPECT_EQ(app_status.photo_mode, 0);
        // Busy (a recording's muxer not idle yet): the key does nothing.
        f.calls.clear();
        rec_car_video_app.gflags |= APP_GF_BUSY;
        rec_car_video_on_message(KEY_PRESS + KEY_MODE, 0, 0);
        EXPECT_TRUE(f.calls.empty());
        rec_car_video_app.gflags &= ~APP_GF_BUSY;
        // No card: the card check's status ends the key, and the mode stays.
        f.calls.clear();
        EXPECT_NE(rec_car_video_on_message(KEY_PRESS + KEY_SHUTTER, 0, 0), 0);
        EXPECT_TRUE(f.calls.empty());
        EXPECT_EQ(app_status.photo_mode, 0);
    });
}

TEST_F(Cardv, PreviewEntryAndAutoDelete)
{
    // The loop-recording setting: a stored 0 ("OFF") keeps loop recording off.
    const std::pair<UB, INT> rows[] = {{0, 0}, {0xf0, 0xf0}, {0xf3, 0xf3}, {0xf7, 0xf7}, {0x55, 0xf3}};
    run([&] {
        install();
        ext_fake &f = ext_fake::get();
        for (const auto &r : rows) {
            app_pref[0x89] = r.first;
            car_video_start();
            EXPECT_EQ(rec_car_video.auto_delete, r.second) << int(r.first);
        }
        app_pref[0x89] = 0xf3;
        app_status.auto_record = 1;
        app_hook_set(0, nullptr);
        app_util_switch_app(cardv_ids.rec);
        f.calls.clear();
        EXPECT_EQ(rec_car_video_on_message(HMSG_NEW_MW_STATE_PREVIEW, 0, 0), 0);
        EXPECT_NE(rec_car_video_app.gflags & APP_GF_READY, 0u);
        // first preview, record preparation, auto-record start, free space, GUI
        EXPECT_EQ(f.ops(), (std::vector<UW>{0x63, 0x26, 0x3d, 0x57, 0x67, 0x11}));
        EXPECT_TRUE(logged_has("############show gui##########"));
        EXPECT_EQ(soc::gpio_pin_level(CARDV_GPIO_BACKLIGHT), true);
        // Without the auto-record field nothing starts by itself.
        app_status.auto_record = 0;
        rec_car_video_app.gflags |= APP_GF_BUSY;
        f.calls.clear();
        rec_car_video_on_message(HMSG_NEW_MW_STATE_PREVIEW, 0, 0);
        EXPECT_EQ(f.ops(), (std::vector<UW>{0x63, 0x4c, 0x3d, 0x67, 0x11}));
        EXPECT_EQ(rec_car_video_app.gflags & APP_GF_BUSY, 0u);
    });
}

TEST_F(Cardv, DefaultApplicationChainOrder)
{
    // recovery > firmware update > format > pending application > blocked cards, one per call
    struct row {
        UW update_flags;
        UB format;
        bool pending;
        int blocked;
        const char *target;
    };
    const row rows[] = {
        {0x03, 1, true, 1, "recovery"}, {0x02, 1, true, 1, "fw_update"}, {0x00, 1, true, 1, "overlay1"},
        {0x00, 0, true, 1, "desktop"},  {0x00, 0, false, 1, "rec"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.target);
        run([&] {
            install();
            ext_fake &f = ext_fake::get();
            rec_ready();
            app_status.update_flags = r.update_flags;
            app_status.card_format_request = r.format;
            app_status.pending_app = r.pending ? cardv_ids.desktop : -1;
            f.blocked = r.blocked;
            f.card_active = 3;
            EXPECT_EQ(cardv_start_default_app(), 0);
            const std::string t = r.target;
            const INT want = t == "recovery" ? cardv_ids.recovery : t == "fw_update" ? cardv_ids.fw_update
                             : t == "overlay1" ? cardv_ids.overlay1 : t == "desktop" ? cardv_ids.desktop
                                                                     : cardv_ids.rec;
            EXPECT_EQ(app_mgr.current, want);
            if (t == "desktop") {
                EXPECT_EQ(app_status.pending_app, 0);
            }
        });
        TearDown();
        SetUp();
    }
}

// A firmware file on the card is offered once per boot, whether the card check or the default
// application chain offers it first; declining brings the recording application back for good.
TEST_F(Cardv, FirmwareFileIsOfferedOncePerBoot)
{
    struct row {
        const char *name;
        bool busy_at_check;   // the card check finds the recorder busy: the chain offers it
        uint64_t size;        // of D:\\firmware.bin
        bool offered;
    };
    const row rows[] = {
        {"card check", false, 0x100000, true},
        {"default chain", true, 0x100000, true},
        {"empty file", false, 0, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        run([&] {
            install();
            ext_fake &f = ext_fake::get();
            f.card_active = 3;
            f.recovery = -1;
            card_files() = {{"D:\\firmware.bin", r.size}};
            rec_ready();
            if (r.busy_at_check) rec_car_video_app.gflags |= APP_GF_BUSY;
            app_status.update_flags = r.offered ? 0u : CARDV_UPDATE_FIRMWARE;
            cardv_check_pending_updates();
            EXPECT_EQ(app_status.update_flags, r.offered ? CARDV_UPDATE_FIRMWARE : 0u);
            EXPECT_EQ(app_mgr.current, r.offered && !r.busy_at_check ? cardv_ids.fw_update : cardv_ids.rec);
            if (r.busy_at_check) {
                rec_car_video_app.gflags &= ~APP_GF_BUSY;
                EXPECT_EQ(cardv_back_to_default_app(), 0);
                EXPECT_EQ(app_mgr.current, cardv_ids.fw_update);
            }
            // Declined (or never offered): every later return to the default application, and the
            // next card check, leave the recording application where it is. (The update
            // application is READY once started, as the one asking its question would be.)
            app_descriptor *update = nullptr;
            ASSERT_EQ(app_mgr_get_app(cardv_ids.fw_update, &update), 0);
            update->gflags |= APP_GF_READY;
            rec_ready();
            EXPECT_EQ(app_mgr.current, cardv_ids.rec);
            EXPECT_NE(cardv_back_to_default_app(), 0);
            EXPECT_NE(cardv_start_default_app(), 0);
            cardv_check_pending_updates();
            EXPECT_EQ(app_mgr.current, cardv_ids.rec);
            EXPECT_EQ(app_status.update_flags, r.offered ? CARDV_UPDATE_FIRMWARE : 0u);
        });
        card_files().clear();
        TearDown();
        SetUp();
    }
}

TEST_F(Cardv, DefaultApplicationChainUsbAndNothingLeft)
{
    run([&] {
        install();
        ext_fake &f = ext_fake::get();
        rec_ready();
        EXPECT_NE(cardv_start_default_app(), 0);   // nothing applied
        // The USB step tells the current application and goes on.
        app_status.jack_flags |= APP_JACK_USB;
        f.calls.clear();
        EXPECT_NE(cardv_start_default_app(), 0);
        EXPECT_EQ(f.ops(), (std::vector<UW>{0x29}));
        // not while the wait runs or after it gave up
        cardv_usb_power_only = 1;
        f.calls.clear();
        cardv_start_default_app();
        EXPECT_TRUE(f.ops().empty());
        cardv_usb_power_only = 0;
    });
}

TEST_F(Cardv, PendingUpdatesRecoveryAndMissingFirmwareFile)
{
    run([&] {
        install();
        ext_fake &f = ext_fake::get();
        rec_ready();
        app_status.update_flags = 0x02;
        f.recovery = 0;      // an interrupted movie can be restored
        f.card_active = 3;   // the card D:, which holds no firmware.bin here
        EXPECT_EQ(cardv_check_pending_updates(), 0);
        EXPECT_EQ(app_status.update_flags, 0x01u);
        mq_msg *m = nullptr;
        ASSERT_EQ(mq_prcv(hcm.msgq, &m), 0);
        EXPECT_EQ(m->msg_id, HMSG_MOVIE_RECOVERY);
        mq_msg_rel(m);
        // A card index outside 0, 2, 3 and 6 keeps the previous firmware bit.
        app_status.update_flags = 0x02;
        f.recovery = -1;
        f.card_active = 1;
        cardv_check_pending_updates();
        EXPECT_EQ(app_status.update_flags, 0x02u);
    });
}
