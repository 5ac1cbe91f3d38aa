// Event recording on FAT32 card images: in lock-file mode a shock while recording leaves the clip
// before the open one and the clip that held the shock read-only (mattrib judges them), counted in
// the locked total; a shock during record start is locked after the next preview; full event and
// emergency folders drop the event with their log lines and warning 11 and write nothing.
#include <string>

#include <prfile2.h>
#include <storage/fatfmt.h>
#include <storage/ff.h>

#include "app3/app_rec.h"
#include "car_card_fixture.h"
#include "cardv/rec_event.h"

namespace {

using cartest::sh;
using cartest::u;

class CarEvent : public cartest::CarCard {
protected:
    // The recording application recording in lock-file mode with the lock key on, its operations
    // its own.
    static void start_app(UB type)
    {
        // The kit stamps files with the camera's clock, as the file system's start-up sets it.
        pf_set_clock_hook([]() -> PF_U32 {
            UW stamp = 0;
            return fat_rtc_stamp(&stamp) < 0 ? 0 : stamp;
        });
        choose_layer("c_dcf=enable");
        start_recording(5, rec_car_video_func);
        app_pref[0x89] = 1;
        app_status.emergency_type = type;
        app_status.pending_app = -1;
        rec_car_video_app.gflags |= APP_GF_READY | APP_GF_BUSY;
        rec_car_video.lock_counter = 0;
        rec_car_video.emergency_start = -1;
        rec_car_video.gui = rec_car_video_gui;
        rec_car_video.key_handlers = rec_car_video_keys;
        rec_event = rec_event_rec{};
        rec_editor = rec_editor_rec{.busy = 0, .from_start = 0, .length = 0, .io_speed = 0,
                                    .requested = REC_EDITOR_DEFAULT_LENGTH_S};
        rec_lock_icon = 0;
        app_rec_event_state.pri_muxer_id = 1;
        app_rec_event_state.sec_muxer_id = 2;
        app_rec_event_state.pri_event = APP_REC_EVENT_NONE;
        app_rec_event_state.sec_event = APP_REC_EVENT_NONE;
        memset(app_rec_state.last_clip_name, 0, sizeof app_rec_state.last_clip_name);
    }
    // The primary muxer opens a clip at the given minute of 2020-01-01 10:mm and writes `bytes`.
    static void open_clip(int minute, unsigned bytes, char *out)
    {
        set_clock(2020, 1, 1, 10, minute, 0);
        static UW naming[4];
        naming[0] = 0x8003;
        naming[1] = u(out);
        naming[2] = naming[3] = 0;
        out[0] = 0;
        ASSERT_EQ(app_rec_muxer_dcf_callback(APP_MUX_EV_CREATE, 0, 1, nullptr, naming), 0);
        ff_file *f = ff_fopen(out, "w");
        ASSERT_NE(f, nullptr);
        static char zero[4096];
        for (unsigned left = bytes; left;) {
            const unsigned n = left < sizeof zero ? left : sizeof zero;
            ASSERT_EQ(ff_fwrite(zero, 1, n, f), n);
            left -= n;
        }
        ff_fclose(f);
    }
    static void close_clip(char *name)
    {
        UW naming[4] = {0x8003, u(name), 0, 0};
        ASSERT_EQ(app_rec_muxer_dcf_callback(APP_MUX_EV_CLOSED, 0, 1, nullptr, naming), 0);
    }
    // mattrib's read-only flag of a clip of NORMAL (the flags stand before the "::" path).
    bool read_only(const std::string &name)
    {
        const std::string o = sh("mattrib -/ -i '" + img + "' ::/NORMAL 2>&1");
        const size_t at = o.find("::/NORMAL/" + name + "\n");
        EXPECT_NE(at, std::string::npos) << o;
        if (at == std::string::npos) return false;
        const size_t line = o.rfind('\n', at);
        const size_t from = line == std::string::npos ? 0 : line + 1;
        return o.substr(from, at - from).find('R') != std::string::npos;
    }
};

std::string base(const char *path)
{
    const std::string s = path;
    return s.substr(s.rfind('\\') + 1);
}

// A shock while the third clip is written: the lock check locks the second (the one before the
// open clip), the recorder's next-file report locks the third once it is closed, the icon goes,
// the locked total is their sizes. A shock during the next record start waits for the preview and
// then locks the clip last closed.
TEST_F(CarEvent, LockFileModeLocksTheShockClipAndTheOneBefore)
{
    card("true");
    static char names[5][64];
    static uint64_t after_check, after_close, after_preview;
    static INT counter_after_close;
    static UW icon_after_close;
    with_big_card([] {
        start_app(EMERGENCY_LOCK_FILE);
        open_clip(0, 1000, names[0]);
        close_clip(names[0]);
        open_clip(1, 2000, names[1]);
        close_clip(names[1]);
        open_clip(2, 3000, names[2]);
        // The shock arrives as the lock key.
        EXPECT_EQ(rec_car_video_on_message(0xd8010000u + REC_EVENT_KEY_LOCK, 0, 0), 0);
        EXPECT_EQ(rec_car_video.lock_counter, 3);
        EXPECT_EQ(rec_lock_icon, 1u);
        rec_car_video_check_lock_percentage(APP_TIMER_TICK);
        after_check = rec_car_video_locked_total();
        close_clip(names[2]);
        open_clip(3, 4000, names[3]);
        rec_car_video_on_message(0xba000017u, 0, 0);
        after_close = rec_car_video_locked_total();
        counter_after_close = rec_car_video.lock_counter;
        icon_after_close = rec_lock_icon;
        // Recording stops; the next record start sets -1, a shock then is remembered.
        close_clip(names[3]);
        rec_car_video.lock_counter = -1;
        rec_car_video_on_message(0xd8010000u + REC_EVENT_KEY_LOCK, 0, 0);
        EXPECT_EQ(rec_car_video.lock_counter, -2);
        rec_car_video.state = REC_STATE_PREVIEW;
        rec_car_video_on_message(HMSG_NEW_MW_STATE_PREVIEW, 0, 0);
        rec_car_video_check_lock_percentage(APP_TIMER_TICK);
        after_preview = rec_car_video_locked_total();
        app_timer_unregister(1, rec_car_video_check_lock_percentage);
        app_timer_unregister(1, rec_car_video_rec_timer);
    });
    EXPECT_EQ(after_check, 2000u);
    EXPECT_EQ(after_close, 5000u);
    EXPECT_EQ(after_preview, 9000u);
    EXPECT_EQ(counter_after_close, 0);
    EXPECT_EQ(icon_after_close, 0u);
    EXPECT_FALSE(read_only(base(names[0])));
    EXPECT_TRUE(read_only(base(names[1])));
    EXPECT_TRUE(read_only(base(names[2])));
    EXPECT_TRUE(read_only(base(names[3])));
    EXPECT_EQ(fsck(), "");
}

// 100 entries in EVENT drop an event with its line and warning 11, and nothing is written; 99 do
// not. In editor mode 3 entries in EMERGENCY drop the cut the same way.
TEST_F(CarEvent, FullEventFoldersDropTheEvent)
{
    card("cd '" + dir + "' && mkdir -p src && for i in $(seq 1 100); do : > src/E$i.MP4; done && mmd -i '" + img +
         "' ::/EVENT ::/EMERGENCY && mcopy -i '" + img + "' src/E*.MP4 ::/EVENT/ && mcopy -i '" + img +
         "' src/E1.MP4 src/E2.MP4 src/E3.MP4 ::/EMERGENCY/");
    static int event_full, emergency_full;
    with_big_card([this] {
        start_app(EMERGENCY_PREC_OVERLAPPED);
        rec_car_video.state = REC_STATE_RECORDING;
        event_full = rec_car_video_event_key(0, 0);
        EXPECT_TRUE(logged_has("Event record action abort due to file limit 100"));
        EXPECT_TRUE(rec_car_video_app.flags & 0x40u);   // the warning shown
        EXPECT_EQ(rec_car_video_event_limits(), -1);
        rec_car_video_func(0x42, 0, 0);
        start_app(EMERGENCY_EDITOR);
        rec_car_video.state = REC_STATE_RECORDING;
        rec_car_video.emergency_start = 0;
        rec_car_video.record_time = 30;
        emergency_full = rec_car_video_event_key(0, 0);
        EXPECT_TRUE(logged_has("Emergency record action abort due to file limit 3"));
        EXPECT_EQ(rec_editor.busy, 0);
        rec_car_video_func(0x42, 0, 0);
    });
    EXPECT_EQ(event_full, -1);
    EXPECT_EQ(emergency_full, -1);
    EXPECT_EQ(sh("mdir -b -i '" + img + "' ::/EVENT | wc -l"), "100\n");
    EXPECT_EQ(sh("mdir -b -i '" + img + "' ::/ | grep -c EMERGENCY_EVENT"), "0\n");
    EXPECT_EQ(fsck(), "");
    // 99 entries: the limit lets the event through.
    TearDown();
    SetUp();
    sh("mdel -i '" + img + "' ::/EVENT/E100.MP4");
    static int below;
    with_big_card([] {
        start_app(EMERGENCY_PREC_OVERLAPPED);
        below = rec_car_video_event_limits();
    });
    EXPECT_EQ(below, 0);
}

}  // namespace
