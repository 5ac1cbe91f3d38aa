// The OSD stamp: its three lines by the preferences and the GPS state, and the recording screen's
// stamp commands writing them into GUI strings 373-375 bound to the stamp canvas's objects, with
// the layout's font height, sizes and positions.
#include "cardv_fixture.h"
#include "app3/app_blend.h"
#include "app3/app_sensor.h"
#include "app3/app_video.h"
#include "cardv/gps.h"
#include "cardv/menus.h"
#include "cardv/stamp.h"

using namespace cardvtest;

namespace {

class Stamp : public Cardv {
protected:
    static void fresh()
    {
        memset(&cardv_gps, 0, sizeof cardv_gps);
        snprintf(cardv_gps.rmc, sizeof cardv_gps.rmc, "GPRMC");
        for (UW at : {PREF_GPS_OFF, PREF_SPEED_UNIT, PREF_SPEED_ALARM, PREF_GPS_TIME, PREF_DATE_STAMP_OFF,
                      PREF_LOGO_STAMP_OFF, PREF_SPEED_STAMP_OFF, PREF_NUMBER_STAMP_OFF, PREF_GPS_STAMP_OFF})
            app_pref[at] = 0;
        memcpy(&app_pref[PREF_SERIAL_TEXT], "ZQ4-00421", 9);
    }
    // A fix at 2236.5000 N 11357.1234 E (the receiver parses it as the icon timer would).
    static void fix(const char *knots)
    {
        const std::string s = std::string("$GPRMC,120000,A,2236.5000,N,11357.1234,E,") + knots + ",84.4,280216,,,A*6A\r\n";
        for (char c : s) cardv_gps_rx_char(static_cast<UB>(c));
        cardv_gps_parse_rmc();
    }
    static std::string gps_line()
    {
        char t[96];
        stamp_gps_text(t, sizeof t);
        return t;
    }
};

TEST_F(Stamp, LinesFollowThePreferencesAndTheFix)
{
    run([&] {
        install();
        fresh();
        EXPECT_NEAR(stamp_degrees("2236.5000"), 22.6083f, 1e-4f);
        EXPECT_NEAR(stamp_degrees("11357.1234"), 113.9521f, 1e-4f);
        // No fix: zeros in the unit, never old coordinates.
        EXPECT_EQ(gps_line(), "000km/h 00000000 000000000");
        app_pref[PREF_SPEED_UNIT] = 1;
        EXPECT_EQ(gps_line(), "000MI/h 00000000 000000000");
        app_pref[PREF_SPEED_UNIT] = 0;
        fix("25.3");
        struct row {
            const char *what;
            UW pref;
            UB value;
            const char *line;
        } const rows[] = {
            {"km/h", 0, 0, "046km/h N22.6083 E113.9521"},
            {"mph", PREF_SPEED_UNIT, 1, "028MI/h N22.6083 E113.9521"},
            {"speed off", PREF_SPEED_STAMP_OFF, 1, "N22.6083 E113.9521"},
            {"position off", PREF_GPS_STAMP_OFF, 1, "046km/h"},
            {"GPS off", PREF_GPS_OFF, 1, " "},
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.what);
            if (r.pref) app_pref[r.pref] = r.value;
            if (r.pref == PREF_SPEED_UNIT) fix("25.3");   // the speed text is kept in the unit
            EXPECT_EQ(gps_line(), r.line);
            if (r.pref) app_pref[r.pref] = 0;
            if (r.pref == PREF_SPEED_UNIT) fix("25.3");
        }
        app_pref[PREF_SPEED_STAMP_OFF] = app_pref[PREF_GPS_STAMP_OFF] = 1;
        EXPECT_EQ(gps_line(), " ");
        app_pref[PREF_SPEED_STAMP_OFF] = app_pref[PREF_GPS_STAMP_OFF] = 0;
        // Overspeed: the speed becomes ten blanks.
        cardv_gps.overspeed = 1;
        EXPECT_EQ(gps_line(), "          N22.6083 E113.9521");
        cardv_gps.overspeed = 0;

        char t[96];
        const cardv_date d{2016, 2, 29};
        const cardv_time tm{8, 5, 9};
        stamp_datetime_text(&d, &tm, t, sizeof t);
        EXPECT_STREQ(t, "2016/02/29 08:05:09");
        app_pref[PREF_DATE_STAMP_OFF] = 1;
        stamp_datetime_text(&d, &tm, t, sizeof t);
        EXPECT_STREQ(t, " ");
        stamp_title_text(t, sizeof t);
        EXPECT_STREQ(t, "ZQ4-00421 Riz Ivada Zav");
        app_pref[PREF_LOGO_STAMP_OFF] = 1;
        stamp_title_text(t, sizeof t);
        EXPECT_STREQ(t, "ZQ4-00421 ");
        app_pref[PREF_NUMBER_STAMP_OFF] = 1;
        stamp_title_text(t, sizeof t);
        EXPECT_STREQ(t, "  ");
    });
}

// The font height: a twenty-fourth of the picture height, 8 at least, 72 at most for a photo and
// 36 for video.
TEST_F(Stamp, FontHeightByPictureAndMode)
{
    run([&] {
        struct row {
            UB mode;
            UW height;
            int h;
        } const rows[] = {{0, 120, 8}, {0, 2160, 72}, {1, 2160, 36}, {1, 1080, 36}, {1, 720, 30}, {0, 960, 40}};
        for (const row &r : rows) {
            stamp_setup(3, r.mode);
            EXPECT_EQ(stamp_font_height(r.height), r.h) << int(r.mode) << " " << r.height;
        }
    });
}

// The recording screen's commands: the set-up, the three lines into strings 373-375, each bound
// to the three targets' objects on the stamp canvas; the layout right-aligns the lines at a
// fifteenth of the picture, stacked upwards from the date; show and hide follow the setting.
TEST_F(Stamp, ScreenCommandsWriteBindPlaceAndShowTheLines)
{
    run([&] {
        install();
        fresh();
        ext_fake &f = ext_fake::get();
        f.calls.clear();
        EXPECT_EQ(rec_car_video_gui(0x4b, 3, 1), 0);   // both lines, video
        for (UW t = 0; t < 3; t++) EXPECT_EQ(rec_car_video_gui(0x4d, t, 0), 0);
        const cardv_date d{2016, 2, 29};
        const cardv_time tm{8, 0, 0};
        EXPECT_EQ(rec_car_video_gui(0x4f, UW(uintptr_t(&d)), UW(uintptr_t(&tm))), 0);
        EXPECT_EQ(rec_car_video_gui(0x50, 0, 0), 0);
        EXPECT_EQ(f.texts[STAMP_STR_DATETIME], "2016/02/29 08:00:00");
        EXPECT_EQ(f.texts[STAMP_STR_GPS], "000km/h 00000000 000000000");
        EXPECT_EQ(f.texts[STAMP_STR_TITLE], "ZQ4-00421 Riz Ivada Zav");
        for (UW t = 0; t < 3; t++) {
            EXPECT_TRUE(f.has("gui_string(4000" + std::to_string(1 + t) + ",175)")) << t;   // 373
            EXPECT_TRUE(f.has("gui_string(4000" + std::to_string(7 + t) + ",176)")) << t;   // 374
            EXPECT_TRUE(f.has("gui_show(4000" + std::to_string(1 + t) + ",0)")) << t;        // hidden first
        }
        EXPECT_TRUE(f.has("gui_string(4000d,177)"));   // 375 on target 0's object 13
        // 1920 x 1080: h = 45 -> 36 (video); X = 1920, Y = 1080, margins 128 and 72.
        const stamp_size s{1920, 1080, 1920, 1080};
        f.calls.clear();
        EXPECT_EQ(rec_car_video_gui(0x4e, 0, UW(uintptr_t(&s))), 0);
        const int h = 36;
        const auto w = [&](UW str) { return int(f.texts[str].size()) * h / 2; };
        const auto a = [](int v) { return (v + 31) & ~31; };
        const auto placed = [&](UW obj, int wd, int x, int y) {
            char size[80], pos[80];
            snprintf(size, sizeof size, "gui_cmd(4,%x,1332,%d,0,%d,0)", unsigned(obj), wd, h);
            snprintf(pos, sizeof pos, "gui_cmd(4,%x,1333,%d,0,%d,0)", unsigned(obj), x, y);
            return f.has(size) && f.has(pos);
        };
        EXPECT_TRUE(placed(13, w(STAMP_STR_GPS), 1920 - (128 + a(w(STAMP_STR_GPS))), 1080 - (72 + a(4 * h))));
        EXPECT_TRUE(placed(7, w(STAMP_STR_TITLE), 1920 - (128 + a(w(STAMP_STR_TITLE))), 1080 - (72 + a(3 * h)) + 8));
        // The date line is raised by 16 more at heights 32 to 48.
        EXPECT_TRUE(placed(1, w(STAMP_STR_DATETIME), 1920 - (128 + a(w(STAMP_STR_DATETIME))), 1080 - (72 + a(h)) - 16));
        f.calls.clear();
        EXPECT_EQ(rec_car_video_gui(0x4c, 1, 0), 0);
        EXPECT_TRUE(f.has("gui_show(40002,1)") && f.has("gui_show(40008,1)") && f.has("gui_show(4000e,1)"));
        // Only the date line: its object alone is shown.
        EXPECT_EQ(rec_car_video_gui(0x4b, 1, 1), 0);
        f.calls.clear();
        EXPECT_EQ(rec_car_video_gui(0x4c, 2, 0), 0);
        EXPECT_EQ(f.calls, (std::vector<std::string>{"gui_show(40003,1)"}));
    });
}

// The recording's stamp start: set-up, the three targets hidden, the lines written, then the main
// stream's lines placed for the recorded picture's size and shown; a setting of 0 shows nothing.
constexpr UW VIDEO_STAMP = 0x43;   // the video stamp setting's preference byte
std::vector<std::array<UW, 5>> stamp_ops;   // op, p1 and the size record's first three words
int recording_screen(UW op, UW p1, UW p2)
{
    const UW *w = op == 0x4e && p2 ? reinterpret_cast<const UW *>(static_cast<uintptr_t>(p2)) : nullptr;
    stamp_ops.push_back({op, p1, w ? w[0] : 0, w ? w[1] : 0, w ? w[2] : 0});
    return 0;
}

TEST_F(Stamp, TheRecordingStartPlacesAndShowsTheMainStreamsLines)
{
    run([&] {
        install();
        fresh();
        cardv_ext_ops ops = *cardv_ext;
        ops.rec_gui = recording_screen;
        cardv_ext_register(&ops);
        // The sensor's record resolution: 1920 x 1080.
        const auto saved = app_sensor_obj.ops.get_video_mode_info;
        app_sensor_obj.ops.get_video_mode_info = [](int) {
            static const app_video_mode_info full_hd = {1920, 1080, 0, 1001, 30000, 1, 1};
            return &full_hd;
        };
        const app_video_mode_info *m = app_sensor_get_video_mode_info(app_video_get_record_res());
        ASSERT_NE(m, nullptr);
        for (UB setting : {UB(3), UB(0)}) {
            stamp_ops.clear();
            app_pref[VIDEO_STAMP] = setting;
            cardv_stamp_start(1);
            std::vector<std::array<UW, 5>> stamp;
            for (const auto &o : stamp_ops)
                if (o[0] >= 0x4b && o[0] <= 0x50) stamp.push_back(o);
            std::vector<std::array<UW, 5>> want = {{0x4b, setting, 0, 0, 0}, {0x4d, 0, 0, 0, 0}, {0x4d, 1, 0, 0, 0},
                                                   {0x4d, 2, 0, 0, 0}};
            if (setting) {
                want.push_back({0x4f, stamp[4][1], 0, 0, 0});   // the clock's records
                want.push_back({0x50, 0, 0, 0, 0});
                want.push_back({0x4e, 0, m->width, m->height, m->width});
                want.push_back({0x4c, 0, 0, 0, 0});
            }
            EXPECT_EQ(stamp, want) << int(setting);
            // Shown lines are drawn and handed to the encoder: the stamp canvas's flush follows.
            if (setting) {
                EXPECT_EQ(stamp_ops.back(), (std::array<UW, 5>{0, 1, 0, 0, 0}));
            }
        }
        app_pref[VIDEO_STAMP] = 0;
        app_sensor_obj.ops.get_video_mode_info = saved;
    });
}

// The stamp canvas's flush hands a video's shown main-stream lines (row 0) to the encoder as the
// main stream's one blend area, taken anew at each flush (its place, size and buffer change with
// the text and the double buffer); hiding target 0 takes them off the stream; the other targets
// leave the streams' lists alone. A still's targets are its three pictures' lists.
TEST_F(Stamp, TheFlushHandsTheMainStreamsLinesToTheEncoder)
{
    run([&] {
        install();
        fresh();
        memset(app_blend_lists, 0, sizeof app_blend_lists);
        memset(app_blend_areas, 0, sizeof app_blend_areas);
        EXPECT_EQ(stamp_setup(3, 1), 0);   // both lines, video
        for (UW t = 0; t < 3; t++) stamp_hide(t);
        EXPECT_EQ(stamp_shown_targets(), 0u);
        stamp_flush();
        EXPECT_EQ(app_blend_lists[0].count, 0);   // nothing shown, nothing blended
        stamp_show(1);
        stamp_flush();
        EXPECT_EQ(app_blend_lists[0].count, 0);
        stamp_show(0);
        EXPECT_EQ(stamp_shown_targets(), 3u);
        for (int second = 0; second < 3; second++) {
            stamp_flush();
            EXPECT_EQ(app_blend_lists[0].count, 1) << second;   // one area, refreshed, not added
            EXPECT_EQ(app_blend_lists[0].id, 1);
            EXPECT_EQ(app_blend_lists[0].area[0], &app_blend_areas[0][0]);
            EXPECT_EQ(app_blend_areas[0][0].buffer, 0u);   // row 0
            EXPECT_EQ(app_blend_areas[0][0].enable, 1);
        }
        EXPECT_EQ(app_blend_lists[1].count, 0);
        stamp_hide(0);
        EXPECT_EQ(app_blend_lists[0].count, 0);
        // A still capture's lines: each shown target's row is its picture's one area, handed to
        // the photo pipe as list 2 + t (blending modes 3..5); a hidden target's picture gets an
        // empty list, and hiding takes the lines off again.
        EXPECT_EQ(stamp_setup(3, 0), 0);
        for (UW s = 0; s < 3; s++) stamp_hide(s);
        stamp_show(0);
        stamp_show(2);
        for (int flush = 0; flush < 2; flush++) {
            stamp_flush();
            for (UW s : {0u, 2u}) {
                EXPECT_EQ(app_blend_lists[s].count, 1) << s;
                EXPECT_EQ(app_blend_lists[s].id, 3 + s) << s;
                EXPECT_EQ(app_blend_areas[s][0].buffer, s) << s;   // row s
            }
            EXPECT_EQ(app_blend_lists[1].count, 0);
        }
        stamp_hide(1);
        EXPECT_EQ(app_blend_lists[1].id, 4);   // sent empty for the thumbnail
        stamp_hide(0);
        EXPECT_EQ(app_blend_lists[0].count, 0);
        EXPECT_EQ(app_blend_lists[0].id, 3);
        stamp_hide(2);
        EXPECT_EQ(app_blend_lists[2].count, 0);
    });
}

}  // namespace
