// Motion detection against the recording image-algorithm and recorder fakes: the regions and
// their refusal outside the grid, the threshold cap, the skipped first frame, the start of motion
// and the stop after 30 quiet frames, and the variance test itself.
#include "app_fixture.h"

#include <cstring>
#include <vector>

#include "app3/app_image.h"
#include "app3/app_md.h"
#include "recorder/rec_codes.h"

using namespace apptest;
using testsupport::img_algo_fake;
using rec_fake = testsupport::mw_fake<MW_ROLE_RECORDER>;

namespace {

std::vector<std::vector<app_md_event_state>> &events_seen()
{
    static std::vector<std::vector<app_md_event_state>> v;
    return v;
}
int on_event(const app_md_event_state *s)
{
    events_seen().emplace_back(s, s + APP_MD_REGIONS);
    return 0;
}

// The tile luma the fake manager hands out on the next fetch.
UH &frame_level()
{
    static UH v;
    return v;
}
bool &frame_moves()
{
    static bool v;
    return v;
}

class AppMd : public App {
protected:
    static void up()
    {
        rec_fake::get().install();
        rec_fake::get().answer(REC_CMD_PREVIEW_PROC_REGISTER, 3);
        events_seen().clear();
        frame_level() = 1000;
        img_algo_fake::get().on(IMG_CMD_TILE_LUMA, [](UW, UW p2) {
            app_img_tile_rec *r = reinterpret_cast<app_img_tile_rec *>(static_cast<uintptr_t>(p2));
            static unsigned n;
            n++;
            for (int t = 0; t < APP_IMG_TILES; t++)
                r->tile[t] = frame_moves() ? static_cast<UH>((t * 37 + n * 53) % 2000) : frame_level();
            return 0;
        });
        app_md_register_cb(on_event);
        ASSERT_EQ(app_md_init(), 0);
    }
    static void frames(int n)
    {
        for (int i = 0; i < n; i++) app_md_frame(nullptr);
    }
};

}  // namespace

TEST_F(AppMd, RegionsOutsideTheGridAreRefusedAndTheThresholdIsCapped)
{
    run([&] {
        up();
        const struct {
            app_md_roi_cfg cfg;
            int result;
            UH tiles, threshold;
            UW square;
        } cases[] = {
            {{0, 0, 6, 4, 1, 45, 1, 0}, 0, 24, 45, 2025},
            {{6, 4, 6, 4, 1, 300, 1, 0}, 0, 24, 200, 40000},
            {{6, 0, 7, 4, 1, 45, 1, 0}, -1, 24, 200, 40000},   // the previous record stays
            {{0, 5, 2, 4, 1, 45, 1, 0}, -1, 24, 200, 40000},
            {{0, 0, 12, 8, 0, 45, 1, 0}, 0, 0, 0, 0},          // not valid: an empty record
        };
        for (const auto &c : cases) {
            EXPECT_EQ(app_md_set_roi(1, &c.cfg), c.result) << c.cfg.col << "+" << c.cfg.width;
            app_md_roi_work w{};
            ASSERT_EQ(app_md_get_work(1, &w), 0);
            EXPECT_EQ(w.tiles, c.tiles);
            EXPECT_EQ(w.threshold, c.threshold);
            EXPECT_EQ(w.threshold_sq, c.square);
        }
        app_md_roi_cfg cfg{};
        EXPECT_EQ(app_md_set_roi(4, &cfg), -1);
        EXPECT_EQ(app_md_get_roi(4, &cfg), -1);
        EXPECT_EQ(app_md_get_roi(1, &cfg), 0);
        EXPECT_EQ(cfg.valid, 0u);
        // Registered once with the recorder; enable and disable name its handle.
        EXPECT_EQ(app_md_init(), 0);
        EXPECT_EQ(rec_fake::get().count(REC_CMD_PREVIEW_PROC_REGISTER), 1u);
    });
}

TEST_F(AppMd, MotionStartsAndStopsAfterThirtyQuietFrames)
{
    run([&] {
        up();
        const app_md_roi_cfg cfg = {0, 0, 6, 4, 1, 45, 1, 0};
        ASSERT_EQ(app_md_set_roi(0, &cfg), 0);
        app_md_enable();
        // The first frame after enabling only fills the previous buffer: a change is not seen.
        frame_level() = 100;
        frames(1);
        frame_level() = 1000;
        frames(1);
        EXPECT_TRUE(events_seen().empty());
        app_md_event_state e{};
        // Moving tiles: motion starts (event 1).
        frame_moves() = true;
        frames(2);
        ASSERT_EQ(events_seen().size(), 1u);
        EXPECT_EQ(events_seen()[0][0].state, 1u);
        EXPECT_EQ(events_seen()[0][0].event, 1u);
        // 29 quiet frames keep it; motion again restarts the count; the 30th quiet frame stops it
        // (the first still frame differs from the last moving one: one more change).
        frame_moves() = false;
        frames(1 + 29);
        ASSERT_EQ(app_md_get_event(0, &e), 0);
        EXPECT_EQ(e.state, 1u);
        frame_moves() = true;
        frames(1);
        frame_moves() = false;
        frames(1 + 29);
        EXPECT_EQ(events_seen().size(), 1u);
        frames(1);
        ASSERT_EQ(events_seen().size(), 2u);
        EXPECT_EQ(events_seen()[1][0].state, 0u);
        EXPECT_EQ(events_seen()[1][0].event, 2u);
        // The enable and disable requests carry the recorder's handle.
        std::vector<UW> sent;
        rec_fake::get().on(REC_CMD_ENABLE_PREVIEW_PROC, [&sent](UW, UW p2) {
            const UW *r = reinterpret_cast<const UW *>(static_cast<uintptr_t>(p2));
            sent.insert(sent.end(), r, r + 2);
            return 0;
        });
        app_md_enable();
        app_md_disable();
        EXPECT_EQ(sent, (std::vector<UW>{3, 1, 3, 0}));
        // Without a callback a change is printed and dropped (the enabling skipped one frame); a
        // failed fetch skips the frame.
        app_md_register_cb(nullptr);
        frame_moves() = true;
        frames(2);
        EXPECT_NE(log_text().find("Motion event but no callback registered"), std::string::npos);
        img_algo_fake::get().on(IMG_CMD_TILE_LUMA, [](UW, UW) { return -1; });
        app_md_register_cb(on_event);
        const size_t before = events_seen().size();
        frames(40);
        EXPECT_EQ(events_seen().size(), before);
        app_md_finish();
    });
}

TEST_F(AppMd, TheVarianceOfTheChangesAgainstTheThresholdSquared)
{
    run([&] {
    app_md_roi_work w{};
    w.valid = 1, w.sensitivity = 1, w.period = 1;
    for (int c = 0; c < 4; c++) w.mask[0][c] = 1;
    w.tiles = 4;
    UH prev[96] = {}, cur[96] = {};
    for (int t = 0; t < 96; t++) prev[t] = cur[t] = 500;
    // Changes 0, 0, 0, 400: mean 100, one changed tile, variance (300^2) / 1 = 90000.
    cur[3] = 900;
    const struct {
        UH threshold;
        int motion;
    } cases[] = {{299, 1}, {300, 0}, {200, 1}};
    for (const auto &c : cases) {
        w.threshold = c.threshold;
        w.threshold_sq = UW(c.threshold) * c.threshold;
        EXPECT_EQ(app_md_detect(&w, cur, prev), c.motion) << c.threshold;
    }
    // A region without sensitivity or without tiles never reports motion.
    w.sensitivity = 0;
    EXPECT_EQ(app_md_detect(&w, cur, prev), 0);
    EXPECT_NE(log_text().find("[Debug - MD] roi_data->sensitivity = 0"), std::string::npos);
    });
}
