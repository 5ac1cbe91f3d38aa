// The playback library against a recording player and scripted format, DMF and recorder
// entries: the play modes and their commands, the checks of the opens (split clips, wrong media
// types, names that do not fit), the seek walk, the zoom record, the stops, and the two
// captures (the paused-state wait in virtual time, the request's sizes and the letterbox).
#include <algorithm>

#include "app_fixture.h"
#include "core_fixture.h"
#include "pback_fakes.h"

#include "app3/app_format.h"

using namespace apptest;
using pbtest::fake;

namespace {

class AppPlayback : public App {
protected:
    void pb(std::function<void()> body)
    {
        run([body] {
            fake::get().reset();
            pbtest::install_player();
            app_pback_reset();
            body();
        });
    }
};

constexpr const char *CLIP = "D:\\DCIM\\100MEDIA\\CLIP0001.MP4";
constexpr UW PLAY = PB_CMD_WAIT | PB_CMD_HOLD;

}  // namespace

// Each play mode sends its command with bits 16 and 17 and the argument it carries, then the
// collect command; mode 301 always plays at normal speed; an unknown mode sends nothing.
TEST_F(AppPlayback, PlayModesSendTheirCommands)
{
    pb([] {
        fake &f = fake::get();
        f.active[pbtest::VIDEO] = true;
        const struct {
            int mode;
            UW arg, cmd, sent_arg;
        } rows[] = {{301, 512, PB_CMD_PLAY | PLAY, 256},    {310, 512, PB_CMD_PLAY | PLAY, 512},
                    {311, 7, PB_CMD_PLAY_311 | PLAY, 7},     {312, 9, PB_CMD_PLAY_312 | PLAY, 9},
                    {303, 1, PB_CMD_STEP | PLAY, 1}};
        for (const auto &r : rows) {
            f.calls.clear();
            f.results[PB_CMD_COLLECT] = {42};
            EXPECT_EQ(app_pback_video_play(r.mode, r.arg), 42) << r.mode;
            const auto s = f.sent();
            ASSERT_EQ(s.size(), 2u) << r.mode;
            EXPECT_EQ(s[0], r.cmd) << r.mode;
            EXPECT_EQ(f.of(r.cmd)[0].arg, r.sent_arg) << r.mode;
            EXPECT_EQ(s[1], PB_CMD_COLLECT);
        }
        f.calls.clear();
        EXPECT_EQ(app_pback_video_play(305, 3), -1);
        EXPECT_TRUE(f.sent().empty());
        EXPECT_EQ(app_pback_sound_play(305, 3), 0);   // the sound pipe is not active
        f.active[pbtest::SOUND] = true;
        EXPECT_EQ(app_pback_sound_play(305, 3), -1);
        EXPECT_TRUE(f.sent().empty());
        EXPECT_EQ(app_pback_sound_play(310, 3), 0);
        EXPECT_EQ(f.sent(), std::vector<UW>{PB_CMD_SOUND_PLAY_310 | PB_CMD_WAIT});
        // A pipe that is not active: 0 and no command.
        f.active[pbtest::VIDEO] = false;
        f.calls.clear();
        EXPECT_EQ(app_pback_video_play(301, 0), 0);
        EXPECT_EQ(app_pback_video_stop(1), 0);
        EXPECT_TRUE(f.sent().empty());
    });
}

// A clip's segments must all open: a missing third one fails the open with nothing sent to the
// player and every checking context closed; a complete clip is opened with its request and the
// start mode's play.
TEST_F(AppPlayback, VideoOpenChecksEverySegment)
{
    pb([this] {
        fake &f = fake::get();
        f.files[CLIP] = pbtest::movie(1280, 720, 160, 120, 60000);
        f.files["D:\\DCIM\\100MEDIA\\CLIP0001.002"] = pbtest::movie(1280, 720, 0, 0, 60000);
        f.parts[CLIP] = {"D:\\DCIM\\100MEDIA\\CLIP0001.002", "D:\\DCIM\\100MEDIA\\CLIP0001.003"};
        f.active[pbtest::VIDEO] = true;
        EXPECT_EQ(app_pback_video_open(CLIP, PB_START_PLAY), -1);
        EXPECT_TRUE(logged_has("[RiviZoz - Playback] <app_pback_video_open> Split video file is invalid"));
        EXPECT_TRUE(f.sent().empty());
        EXPECT_EQ(f.ctx_open, 0);
        EXPECT_EQ(f.streams_out, 0);
        // the third segment appears
        f.files["D:\\DCIM\\100MEDIA\\CLIP0001.003"] = pbtest::movie(1280, 720, 0, 0, 60000);
        f.results[PB_CMD_VIDEO_OPEN | PB_CMD_WAIT] = {0};
        EXPECT_EQ(app_pback_video_open(CLIP, PB_START_PLAY), 0);
        const auto open = f.of(PB_CMD_VIDEO_OPEN | PB_CMD_WAIT);
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open[0].pipe, pbtest::VIDEO);
        EXPECT_EQ(open[0].name, CLIP);
        EXPECT_EQ(open[0].words[5], pbtest::DEMUX_ISO);
        EXPECT_EQ(open[0].words[6], static_cast<UW>(APP_FILE_MOVIE));
        EXPECT_EQ(open[0].words[2], open[0].words[3]);   // the stream record twice
        EXPECT_EQ(f.of(PB_CMD_PLAY | PLAY).size(), 1u);
        EXPECT_EQ(f.ctx_open, 0);
        EXPECT_EQ(f.streams_out, 0);
        // Wrong media types and names that do not fit the request's 64 bytes.
        f.calls.clear();
        EXPECT_EQ(app_pback_video_open("D:\\NONE.MP4", 0), -1);
        EXPECT_TRUE(logged_has("<app_pback_video_open> Not video file"));
        f.files["D:\\A.WAV"] = pbtest::sound();
        EXPECT_EQ(app_pback_video_open("D:\\A.WAV", 0), -1);
        EXPECT_EQ(app_pback_photo_open("D:\\A.WAV", 0), -1);
        EXPECT_TRUE(logged_has("<app_pback_photo_open> Not image file"));
        f.files["D:\\BAD.JPG"] = pbtest::image(640, 480);
        f.files["D:\\BAD.JPG"].opens = false;
        EXPECT_EQ(app_pback_photo_open("D:\\BAD.JPG", 0), -1);
        EXPECT_TRUE(logged_has("<app_pback_photo_open> Invalid image file"));
        const std::string longname = "D:\\DCIM\\100MEDIA\\" + std::string(60, 'A') + ".MP4";
        f.files[longname] = pbtest::movie(1280, 720, 0, 0, 1000);
        EXPECT_EQ(app_pback_video_open(longname.c_str(), 0), -1);
        f.files["D:\\S.WAV"] = pbtest::sound();
        f.files["D:\\S.WAV"].opens = false;
        EXPECT_EQ(app_pback_sound_open("D:\\S.WAV", 2), -1);
        EXPECT_TRUE(logged_has("<app_pback_sound_open> Invalid audio file"));
        EXPECT_EQ(f.of(PB_CMD_VIDEO_OPEN | PB_CMD_WAIT).size(), 0u);
        EXPECT_EQ(f.of(PB_CMD_PHOTO_OPEN).size(), 0u);
        EXPECT_EQ(f.ctx_open, 0);
    });
}

// The photo callback is registered and enabled once, at the first photo open.
TEST_F(AppPlayback, PhotoOpenRegistersTheCallbackOnce)
{
    pb([] {
        fake &f = fake::get();
        f.files["D:\\P.JPG"] = pbtest::image(640, 480, 160, 120);
        f.results[PB_CMD_CB_REGISTER] = {3};
        EXPECT_EQ(app_pback_photo_open("D:\\P.JPG", 7), 0);
        EXPECT_EQ(app_pback_photo_open("D:\\P.JPG", 7), 0);
        EXPECT_EQ(f.of(PB_CMD_CB_REGISTER).size(), 1u);
        ASSERT_EQ(f.of(PB_CMD_CB_ENABLE).size(), 1u);
        EXPECT_EQ(f.of(PB_CMD_CB_ENABLE)[0].arg, 3u);
        const auto open = f.of(PB_CMD_PHOTO_OPEN);
        ASSERT_EQ(open.size(), 2u);
        EXPECT_EQ(open[0].words[1], 7u);
        EXPECT_EQ(open[0].name, "D:\\P.JPG");
        // the fly-in open carries its record
        EXPECT_EQ(app_pback_photo_fly_in_open("D:\\P.JPG", 1, 2, 10, 20, 30), 0);
        const auto fly = f.of(PB_CMD_PHOTO_FLY_IN_OPEN);
        ASSERT_EQ(fly.size(), 1u);
        const UB *rec = reinterpret_cast<const UB *>(static_cast<uintptr_t>(fly[0].words[6]));
        EXPECT_EQ(rec[0], 2);
    });
}

// The seek walks the index until a stamp reaches the target (ms x 90), the index's end mark or
// a failed query, and goes to the index it stopped at.
TEST_F(AppPlayback, SeekStopsAtTheTargetOrTheIndexEnd)
{
    pb([] {
        fake &f = fake::get();
        f.stamps = {0, 90000, 180000, 270000, ~0ull};
        const struct {
            UW ms;
            int passed;
        } rows[] = {{0, 0}, {1000, 1}, {1500, 2}, {3000, 3}, {9000, 4}};
        for (const auto &r : rows) {
            f.calls.clear();
            EXPECT_EQ(app_pback_video_seek_index(r.ms, 5), r.passed) << r.ms;
            const auto go = f.of(PB_CMD_GOTO_INDEX);
            ASSERT_EQ(go.size(), 1u);
            EXPECT_EQ(go[0].words[0], static_cast<UW>(r.passed));
            EXPECT_EQ(go[0].words[1], 5u);
        }
        // Without an end mark the walk ends at the first failed query.
        f.stamps = {0, 90000};
        f.calls.clear();
        EXPECT_EQ(app_pback_video_seek_index(100000, 0), 2);
        EXPECT_EQ(f.of(PB_CMD_INDEX_TIME).size(), 3u);
    });
}

// Zoom: the check's refusal ends the call; the record packs the centre rounded to 4.
TEST_F(AppPlayback, ZoomPacksTheCentre)
{
    pb([] {
        fake &f = fake::get();
        f.active[pbtest::VIDEO] = true;
        EXPECT_EQ(app_pback_video_zoom(101, 50, 150), 0);
        const auto z = f.of(PB_CMD_VIDEO_ZOOM);
        ASSERT_EQ(z.size(), 1u);
        EXPECT_EQ(z[0].words[0], (104u << 16) | 52u);
        EXPECT_EQ(z[0].words[1], 150u);
        EXPECT_EQ(f.of(PB_CMD_STOP_OP).size(), 1u);
        f.results[PB_CMD_ZOOM_CHECK] = {5};
        f.calls.clear();
        EXPECT_EQ(app_pback_video_zoom(100, 100, 110), 5);
        EXPECT_TRUE(f.of(PB_CMD_VIDEO_ZOOM).empty());
        app_pback_set_zoom_allowed(0);
        EXPECT_EQ(app_pback_video_zoom(100, 100, 110), -1);
        EXPECT_EQ(app_pback_clamp_value(2, 0), 4u);
        EXPECT_EQ(app_pback_clamp_value(5000, 0), 1024u);
        EXPECT_EQ(app_pback_clamp_value(5000, 1), 5000u);
        EXPECT_EQ(app_pback_clamp_value(20000, 1), 16384u);
    });
}

// Stop all: each active pipe's stop in order; keep leaves the photo and thumbnail pipes.
TEST_F(AppPlayback, StopAllInOrder)
{
    pb([] {
        fake &f = fake::get();
        for (UW p : {pbtest::VIDEO, pbtest::PHOTO, pbtest::SOUND, pbtest::THUMB}) f.active[p] = true;
        app_pback_stop_all(0);
        EXPECT_EQ(f.sent(), (std::vector<UW>{PB_CMD_VIDEO_STOP | PLAY, PB_CMD_COLLECT, PB_CMD_PHOTO_STOP | PB_CMD_WAIT,
                                             PB_CMD_SOUND_STOP | PB_CMD_WAIT, PB_CMD_THUMB_STOP | PB_CMD_WAIT}));
        f.calls.clear();
        app_pback_stop_all(1);
        EXPECT_EQ(f.sent(), (std::vector<UW>{PB_CMD_VIDEO_STOP | PLAY, PB_CMD_COLLECT, PB_CMD_SOUND_STOP | PB_CMD_WAIT}));
    });
}

// A capture while the video plays gives up after 100 tries 10 ms apart (about 1 s of virtual
// time); paused, a 1280-wide 16:9 movie gives 1280 x 720 with the 160 x 120 thumbnail 15 down,
// and the capture waits for the recorder, but only for a few seconds.
TEST_F(AppPlayback, PlaybackCaptureWaitsForThePauseAndTheRecorder)
{
    pb([this] {
        fake &f = fake::get();
        const uint32_t t0 = coretest::now_ms();
        EXPECT_EQ(app_pback_video_pbcapture(0), -1);
        const uint32_t waited = coretest::now_ms() - t0;
        EXPECT_GE(waited, 990u);
        EXPECT_LE(waited, 1100u);
        EXPECT_TRUE(logged_has("<app_pback_video_pbcapture> Player is not in video paused state"));
        EXPECT_EQ(f.exec_captures, 0);
        f.paused = true;
        strcpy(f.playing, CLIP);
        f.files[CLIP] = pbtest::movie(1280, 720, 160, 120, 1000);
        const UW w = 1280, h = 720, fields = 2;
        const UH aspect = 0x1009;
        memcpy(f.info + 16, &w, 4);
        memcpy(f.info + 20, &h, 4);
        memcpy(f.info + 52, &fields, 2);
        memcpy(f.info + 132, &aspect, 2);
        f.rec_busy_polls = 3;
        EXPECT_EQ(app_pback_video_pbcapture(0), 0);
        ASSERT_EQ(f.gave.size(), 1u);
        EXPECT_EQ(f.gave[0], (std::pair<UW, UW>{0, PB_CAPTYPE_PBCAPTURE}));
        EXPECT_EQ(f.given.main_w, 1280);
        EXPECT_EQ(f.given.main_h, 720);
        EXPECT_EQ(f.given.thumb_w, 160);
        EXPECT_EQ(f.given.thumb_h, 120);
        EXPECT_EQ(f.given.thumb_y, 15);
        EXPECT_EQ(f.given.field_mode, 1u);
        EXPECT_EQ(f.given.source_flag, 0);
        EXPECT_EQ(f.given.scrn_w, 960);
        EXPECT_EQ(f.given.scrn_fill[0], 16);
        EXPECT_EQ(f.rec_polls, 4);
        // kind 4099: 416 x 240 for 16:9
        EXPECT_EQ(app_pback_video_pbcapture(PB_CAPKIND_4099), 0);
        EXPECT_EQ(f.given.thumb_w, 416);
        EXPECT_EQ(f.given.thumb_y, 0);
        EXPECT_EQ(f.given.source_flag, 1);
        // A recorder that never goes idle: -1 after the bound (500 polls of 10 ms).
        f.rec_polls = 0, f.rec_busy_polls = 1 << 30;
        const uint32_t t1 = coretest::now_ms();
        EXPECT_EQ(app_pback_video_pbcapture(0), -1);
        EXPECT_LE(coretest::now_ms() - t1, 5200u);
        EXPECT_TRUE(logged_has("The capture did not finish"));
    });
}

// The snapshot letterboxes its thumbnail against the picture's ratio and finishes on the pipe.
TEST_F(AppPlayback, SnapshotLetterbox)
{
    pb([] {
        fake &f = fake::get();
        const struct {
            UW w, h, tw, th;
            UH x, y;
        } rows[] = {{1920, 1080, 160, 120, 0, 15}, {640, 480, 160, 120, 0, 0}, {1080, 1920, 160, 120, 46, 0},
                    {1280, 720, 160, 90, 0, 0}};
        for (const auto &r : rows) {
            UH x = 9, y = 9;
            app_pback_letterbox(r.w, r.h, r.tw, r.th, &x, &y);
            EXPECT_EQ(x, r.x) << r.w << "x" << r.h;
            EXPECT_EQ(y, r.y) << r.w << "x" << r.h;
        }
        f.snap.main_w = 1920, f.snap.main_h = 1080;
        f.results[PB_CMD_SNAP_FINISH] = {0};
        EXPECT_EQ(app_pback_video_snapshot(0, 0, 0, 0, 0, 0), 0);
        EXPECT_EQ(f.given.thumb_y, 15);
        EXPECT_EQ(f.given.main_w, 0);   // 0 stays 0
        EXPECT_EQ(f.gave.back(), (std::pair<UW, UW>{PB_CAPKIND_SNAPSHOT, PB_CAPTYPE_SNAPSHOT}));
        EXPECT_EQ(f.of(PB_CMD_SNAP_FINISH).size(), 1u);
        // a pipe that cannot prepare: -1 and nothing else
        f.calls.clear();
        f.results[PB_CMD_SNAP_PREPARE] = {-1};
        EXPECT_EQ(app_pback_video_snapshot(0, 0, 0, 0, 0, 0), -1);
        EXPECT_TRUE(f.of(PB_CMD_SNAP_REQUEST).empty());
    });
}
