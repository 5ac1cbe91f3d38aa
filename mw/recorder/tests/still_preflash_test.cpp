// Pre-flash against the flash and sensor models and a scripted image algorithm: the pulses fired
// and the frames measured per trigger style, a width in microseconds that bypasses the driver's
// table, the strobe delay of an exposure longer than one frame, and the task at priority 22 with
// line 14 masked while it runs.
#include <gtest/gtest.h>

#include <vector>

#include "core_fixture.h"
#include "log_text.h"
#include "mwsys/registry.h"
#include "peripheral/irq.h"
#include "recorder/raw_cap.h"
#include "recorder/raw_cap_shot.h"
#include "recorder/still_preflash.h"
#include "recorder/still_tmr.h"
#include "testsupport/mw_fakes.h"
#include "testsupport/still_models.h"

namespace {

using testsupport::img_algo_fake;
using testsupport::still_models;

struct measured {
    PRI pri;
    bool line14_masked;
};
std::vector<measured> runs;

int aaa_once()
{
    PRI p = 0;
    get_pri(TSK_SELF, &p);
    runs.push_back({p, (irq_vic_enabled(0) & (1u << RAW_CAP_TIMER3_LINE)) == 0});
    return 0;
}

class StillPreflash : public coretest::Core {
protected:
    static void setup(UH count, UB trig_style, preflash_info info)
    {
        mw_registry_reset();
        testsupport::recorder_fakes_install();
        raw_cap_tmr_reset();
        rec_preflash_reset();
        still_models::get().install();
        still_models::get().cfg.control_style = 1;   // GPIO: the pulse is fired and ended by us
        const preflash_predict pred = {.count = count, .value = 9, .sh_idx = 100, .gain_idx = -1, .iris_idx = -1,
                                       .trig_style = trig_style, .extra = 0};
        img_algo_fake::get().answer(IMG_CMD_PREFLASH_PREDICT, 0, &pred, sizeof pred);
        img_algo_fake::get().answer(IMG_CMD_PREFLASH_INFO, 0, &info, sizeof info);
        runs.clear();
        rec_preflash_aaa_register(aaa_once);
        irq_unmask(RAW_CAP_TIMER3_LINE);
    }
};

constexpr preflash_info INFO_US = {.enable = 1, .luma = 1, .delay_us = 100, .strength = 80, .unit = 1, .pad = 0, .charge_us = 0};

TEST_F(StillPreflash, OnePulseFiresOnceAndMeasuresOncePlusTheReferenceFrames)
{
    start([] {
        const struct {
            UB trig_style;
            size_t measures;
        } cases[] = {{0, 1}, {1, 2}, {2, 2}};
        for (const auto &c : cases) {
            for (bool query : {false, true}) {
                setup(1, c.trig_style, INFO_US);
                query ? P_STB_query(0) : P_STB_const(0);
                const auto fires = still_models::get().of("fire");
                ASSERT_EQ(fires.size(), 2u) << int(c.trig_style) << query;   // on, then off
                EXPECT_EQ(fires[0].cmd, 1u);
                EXPECT_EQ(fires[1].cmd, 0u);
                EXPECT_TRUE(fires[0].line14_masked);
                EXPECT_EQ(runs.size(), c.measures) << int(c.trig_style) << query;
                for (const measured &m : runs) {
                    EXPECT_EQ(m.pri, PREFLASH_TASK_PRI);
                    EXPECT_TRUE(m.line14_masked);
                }
                // Priority 41 and line 14 open after it.
                PRI p = 0;
                get_pri(TSK_SELF, &p);
                EXPECT_EQ(p, PREFLASH_TASK_PRI_AFTER);
                EXPECT_NE(irq_vic_enabled(0) & (1u << RAW_CAP_TIMER3_LINE), 0u);
            }
        }
        EXPECT_TRUE(logtext::printed("P_STB_query : Leave", 3));
        // Not enabled, or no pulse: nothing fired or measured.
        preflash_info off = INFO_US;
        off.enable = 0;
        setup(1, 1, off);
        P_STB_const(0);
        EXPECT_TRUE(still_models::get().of("fire").empty());
        EXPECT_TRUE(runs.empty());
        setup(0, 1, INFO_US);
        P_STB_query(0);
        EXPECT_TRUE(still_models::get().of("fire").empty());
        still_models::uninstall();
    });
    run_ms(60000);
}

TEST_F(StillPreflash, WidthInMicrosecondsBypassesTheDriversTable)
{
    start([] {
        setup(1, 0, INFO_US);
        still_models::get().width_table = true;
        P_STB_const(0);
        EXPECT_TRUE(still_models::get().of("width").empty());
        const UW tpu = raw_cap_tmr_ticks_per_us();
        EXPECT_EQ(rec_preflash_tmr(PREFLASH_STRENGTH_IDX)->ticks, (80u + PREFLASH_STRENGTH_MARGIN_US) * tpu);
        ASSERT_EQ(still_models::get().of("strength").size(), 1u);
        EXPECT_EQ(still_models::get().of("strength")[0].v, (std::vector<UW>{1}));
        // A table index asks the driver (the model's table doubles it).
        preflash_info idx = INFO_US;
        idx.unit = 0;
        idx.strength = 7;
        setup(1, 0, idx);
        still_models::get().width_table = true;
        P_STB_const(0);
        ASSERT_FALSE(still_models::get().of("width").empty());
        EXPECT_EQ(rec_preflash_tmr(PREFLASH_STRENGTH_IDX)->ticks, (14u + PREFLASH_STRENGTH_MARGIN_US) * tpu);
        // The query procedure adds the margin only with GPIO control.
        setup(1, 0, INFO_US);
        still_models::get().cfg.control_style = 0;
        P_STB_query(0);
        EXPECT_EQ(rec_preflash_tmr(PREFLASH_STRENGTH_IDX)->ticks, 80u * tpu);
        EXPECT_TRUE(logtext::printed("[P_STB]flash_gpio should be defined (0)", 40));
        still_models::uninstall();
    });
    run_ms(60000);
}

TEST_F(StillPreflash, ExposureLongerThanOneFrameKeepsTheFullFrameDelay)
{
    start([] {
        // 1000 active of 1125 lines at 29630 ns: rows 29630 us, blanking 3703 us, a frame 33333 us.
        const struct {
            UW exposure_us, delay;
            bool warned;
        } cases[] = {
            {40000, 33333, true},    // longer than a frame: the full frame, with the warning
            {37036, 33333, false},   // = delay + blank: no extra time
            {30000, 33333, false},   // extra 7036 < delay
            {100, 14815 + 36936, false},   // extra 36936 beyond the delay: half the rows plus the extra
        };
        for (const auto &c : cases) {
            bool warned = false;
            EXPECT_EQ(rec_preflash_strobe_delay(1000, 1125, 29630, c.exposure_us, &warned), c.delay) << c.exposure_us;
            EXPECT_EQ(warned, c.warned) << c.exposure_us;
        }
        // A short frame whose extra time exceeds the delay: half the rows plus the extra.
        bool warned = false;
        EXPECT_EQ(rec_preflash_strobe_delay(100, 2000, 1000, 0, &warned), 50u + 3900u);
        EXPECT_FALSE(warned);
        EXPECT_TRUE(logtext::printed(
            "[REC_PREFLASH]Warning!! Exposure length is larger than one frame!! Set stb_dly as full frame", 40));
    });
    run_ms(100);
}

}  // namespace
