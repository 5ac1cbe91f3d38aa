// The photo library's settings and still-mode selector, its still-pipe wrappers and bit-stream
// sizing as a recording recorder sees them, and the quick-view magnifier's steps.
#include "app_fixture.h"

#include <recorder/rec_codes.h>

#include "app3/app_photo.h"

using namespace apptest;
using testsupport::mw_call;

namespace {

using recorder_fake = testsupport::mw_fake<MW_ROLE_RECORDER>;
using AppPhoto = App;

TEST_F(AppPhoto, PhotoSettingsDriveTheStillModeSelector)
{
    struct row {
        const char *what;
        std::function<void()> set;
        W index, kind;
    };
    const std::vector<row> rows = {
        {"size index", [] { app_photo_set_size_index(3); }, 3, -1},
        {"mode 4: kind 1", [] { app_photo_set_size_index(3), app_photo_set_capture_mode(4); }, 3, 1},
        {"mode 2: kind 0", [] { app_photo_set_size_index(3), app_photo_set_capture_mode(2); }, 3, 0},
        {"mode 0: both 0", [] { app_photo_set_size_index(3), app_photo_set_capture_mode(0); }, 0, 0},
        {"mode 10: both 0", [] { app_photo_set_size_index(3), app_photo_set_capture_mode(10); }, 0, 0},
        {"sub-mode 3: kind 2", [] { app_photo_set_size_index(5), app_photo_set_capture_submode(3); }, 5, 2},
        {"sub-mode 5: index 0", [] { app_photo_set_size_index(5), app_photo_set_capture_submode(5); }, 0, 0},
        {"sub-mode outside mode 0: ignored",
         [] { app_photo_set_size_index(5), app_photo_set_capture_mode(1), app_photo_set_capture_submode(3); }, 5, 0},
    };
    run([&] {
        for (const row &r : rows) {
            SCOPED_TRACE(r.what);
            app_photo_reset();
            r.set();
            EXPECT_EQ(app_photo_get_still_param_a(), r.index);
            EXPECT_EQ(app_photo_get_still_param_b(), r.kind);
        }
        app_photo_reset();
        app_photo_set_raw_capture(3);
        EXPECT_EQ(app_photo_get_raw_capture(), 1);
        app_photo_set_qv_time(800);
        app_photo_settings s{};
        ASSERT_EQ(app_photo_get_settings(&s), 0);
        EXPECT_EQ(s.qv_time, 800u);
        EXPECT_EQ(s.raw_capture, 1);
    });
}

TEST_F(AppPhoto, PhotoWrappersAndTheBitStreamSizing)
{
    static std::vector<mw_call> calls;
    static int sizing, refused;
    static UW sizing_words[8];
    run([] {
        recorder_fake::get().install();
        recorder_fake::get().default_result = 0;
        app_photo_set_brc(1);
        app_photo_set_bpp(4096);
        app_photo_set_flip(5, 1, 3);
        recorder_fake::get().answer(REC_CMD_BS_SIZE, 10 * 1024 * 1024 + 5000);
        recorder_fake::get().answer(REC_CMD_BS_DESC, 70000);
        recorder_fake::get().on(0xba0010aeu, [](UW, UW rec) {
            memcpy(sizing_words, reinterpret_cast<const void *>(uintptr_t(rec)), sizeof sizing_words);
            return 0;
        });
        sizing = app_photo_jpeg_size_setup();
        calls = recorder_fake::get().calls;
        recorder_fake::get().answer(REC_CMD_BS_DESC, -1);
        refused = app_photo_jpeg_size_setup();
    });
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].cmd, 0xba0010d6u);
    EXPECT_EQ(calls[0].p2, 1u);
    EXPECT_EQ(calls[1].cmd, 0xba001083u);
    EXPECT_EQ(calls[1].p2, 4096u);
    // Bits 4-6: (5 ^ 1) & 7; bits 16-23: 1; bit 24: bit 0 of 3; on the recorder as a whole.
    EXPECT_EQ(calls[2], (mw_call{0xba0010ceu, 0, (4u << 4) | (1u << 16) | (1u << 24)}));
    EXPECT_EQ(sizing, 0);
    const UW bs = 10u * 1024 * 1024;
    const UW want[8] = {4, bs, bs, 68 * 1024, 0, 2, 0, bs / 10 * 3};
    for (int i = 0; i < 8; i++) EXPECT_EQ(sizing_words[i], want[i]) << i;
    EXPECT_EQ(refused, -1);
}

TEST_F(AppPhoto, TheMagnifierZoomsAndPansWithinThePicture)
{
    struct step {
        UW op, value;
        int result;
        W x, y, w, h;
        UW factor;
    };
    // A 3000 x 2000 picture: at 1000 (x 3.16) the window is 949 x 632 about the centre.
    const std::vector<step> steps = {
        {1, 1000, 0, 1026, 684, 949, 632, 316},
        {3, 1000, 0, 1026, 618, 949, 632, 316},    // up by 2000 / 30
        {5, 1000, 0, 926, 618, 949, 632, 316},     // left by 3000 / 30
        {2, 400, 0, 650, 434, 1500, 1000, 200},    // x 2 about the window's centre
        {0, 0, 0, 0, 0, 3000, 2000, 100},          // the whole picture
        {4, 100, -1, 0, 0, 3000, 2000, 100},       // nowhere to go
        {2, 10000, 0, 1350, 900, 300, 200, 1000},
        {6, 10000, 0, 1450, 900, 300, 200, 1000},
    };
    static std::vector<app_photo_qv_zoom_rec> seen;
    static std::vector<int> results;
    static int zooms, pans, windows;
    seen.clear(), results.clear(), zooms = pans = 0;
    run([&] {
        recorder_fake::get().install();
        app_photo_reset();
        app_photo_set_qv_hook_zoom([](const app_photo_qv_zoom_rec *) { zooms++; });
        app_photo_set_qv_hook_pan([](const app_photo_qv_zoom_rec *) { pans++; });
        ASSERT_EQ(app_photo_qv_prepare_size(3000, 2000, 960, 240), 0);
        EXPECT_EQ(app_photo_qv_state()->factor, 316u);
        EXPECT_EQ(app_photo_qv_state()->out_w, 600);
        for (const step &s : steps) {
            results.push_back(app_photo_qv_zoom(s.op, s.value));
            seen.push_back(*app_photo_qv_state());
        }
        windows = int(recorder_fake::get().count(0xba001103u));
    });
    ASSERT_EQ(seen.size(), steps.size());
    for (size_t i = 0; i < steps.size(); i++) {
        SCOPED_TRACE(i);
        const step &s = steps[i];
        EXPECT_EQ(results[i], s.result);
        EXPECT_EQ(seen[i].x, s.x);
        EXPECT_EQ(seen[i].y, s.y);
        EXPECT_EQ(seen[i].w, s.w);
        EXPECT_EQ(seen[i].h, s.h);
        EXPECT_EQ(seen[i].factor, s.factor);
    }
    EXPECT_EQ(windows, 7);
    EXPECT_EQ(zooms, 4);
    EXPECT_EQ(pans, 3);
}

}  // namespace
