// The JPEG bit-rate control: the quality chosen for a target from the busyness of the tile
// statistics and the active sensor size the fakes answer.
#include "app_fixture.h"

#include <recorder/still_jpeg.h>

#include "app3/app_jpgbrc.h"

using namespace apptest;
using testsupport::img_algo_fake;
using testsupport::sensor_img_fake;

namespace {

class AppJpgBrc : public App {};

struct brc_case {
    const char *what;
    UH w, h;           // the active size the sensor layer answers
    UH count, value;   // tiles and the value of each
    UW mode, target;
    UB quality;
    const char *line;  // a message the case prints, or null
};

}  // namespace

TEST_F(AppJpgBrc, QualityFromBusynessCurveAndTable)
{
    const std::vector<brc_case> cases = {
        {"no tiles, no active size: average 500 at 448 x 816", 0, 0, 0, 0, 2, 4976, 85, "JPGBRC: The tiles number 0 is zero!!!"},
        {"the same busyness, a smaller target interpolates", 0, 0, 0, 0, 2, 3000, 66,
         "JPGBRC: The active width 0 or height 0 is zero!!!"},
        {"s at or below 481 gives 50", 2688, 1512, 96, 800, 0, 100, 50, nullptr},
        {"s above 4690 gives 100", 2688, 1512, 96, 4000, 1, 100000, 100, nullptr},
        {"mode 7 takes the third curve", 2688, 1512, 96, 1000, 7, 6000, 92, "JPGBRC: Unknown still_proc_mode 7"},
        {"mode 1's curve", 2688, 1512, 96, 1000, 1, 6000, 69, nullptr},
        {"half the tiles, mode 0", 2688, 1512, 48, 3000, 0, 9000, 98, nullptr},
        {"a count over the record's 256 tiles reads 256", 2688, 1512, 900, 1000, 1, 6000, 69, nullptr},
    };
    run([&] {
        sensor_img_fake::get().install();
        for (const brc_case &c : cases) {
            SCOPED_TRACE(c.what);
            const jpgbrc_active_size act = jpgbrc_active(c.w, c.h);
            sensor_img_fake::get().answer(SIMG_CMD_ACTIVE_SIZE, 0, &act, sizeof act, 2);
            static jpgbrc_tile_stat t;
            t = jpgbrc_tile_stat{};
            t.tile_num = c.count;
            for (UW i = 0; i < JPGBRC_MAX_TILES && i < c.count; i++) t.activity[i] = c.value;
            img_algo_fake::get().answer(IMG_CMD_TILE_STAT, 0, &t, sizeof t, 1);
            logged.clear();
            log_text();
            logged.clear();
            UB q = 0;
            UW len = 0;
            const UB *table = nullptr;
            EXPECT_EQ(app_photo_jpgbrc_quality(c.target, c.mode, &q, &len, &table), 0);
            EXPECT_EQ(q, c.quality);
            ASSERT_EQ(len, 12u);
            ASSERT_NE(table, nullptr);
            EXPECT_EQ(table[0], 50);
            EXPECT_EQ(table[6], 85);
            EXPECT_EQ(table[11], 100);
            EXPECT_TRUE(logged_has("JPGBRC: No fv2 curve fitting this sensor!!!"));
            if (c.line) {
                EXPECT_TRUE(logged_has(c.line)) << log_text();
            }
        }
        // The table ends: a relative size at 481 and below is 50, above 4690 is 100, 1024 is 85.
        EXPECT_EQ(app_jpgbrc_quality_of_size(0), 50);
        EXPECT_EQ(app_jpgbrc_quality_of_size(481), 50);
        EXPECT_EQ(app_jpgbrc_quality_of_size(517), 55);   // 60 - ((553 - 517) * 10 + 36) / 72
        EXPECT_EQ(app_jpgbrc_quality_of_size(1024), 85);
        EXPECT_EQ(app_jpgbrc_quality_of_size(4690), 100);
        EXPECT_EQ(app_jpgbrc_quality_of_size(4691), 100);
    });
}
