// Raw capture's decisions for a shot: the mechanical shutter's exposure-delay flow exactly at each
// boundary and the timers each flow sets, the exposure shift at shutter index 2048, short strobes
// dropped, the LED flash time, the optical-black callback's still-mode change and the post-process
// kinds.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core_fixture.h"
#include "log_text.h"
#include "recorder/raw_cap.h"
#include "peripheral/irq.h"
#include "recorder/still_tmr.h"
#include "soc/clock.h"

namespace {

// Checks raw capture's pure arithmetic by value and its timed paths by simulated time. Table rows
// sit on and one microsecond beside the boundaries, so an off-by-one comparison shows. Flash, lens
// and sensor are fakes handed over as tables of function pointers: raw capture calls into them,
// they record the call in namespace-level variables, and the test reads those back. Since that
// state outlives a row, it is cleared or preset before the call under test. The flash, lens and
// sensor tests register nullptr at their end, because each begins by checking what happens with
// nothing registered.
class RawCap : public coretest::Core {};

// Dereferences the timer entry without a check, so the index must be one raw_cap_tmr_get has an
// entry for.
UW us_of(int index) { return raw_cap_tmr_get(index)->us; }

// With known delays the flow changes at exp, exp + ssg and exp + ssg + ro, here 1000, 1200 and
// 1500, and each boundary value already belongs to the later flow. Flow 2 sets the shutter timer
// to what is left until 1200, so 1199 gives 1. Flows 3 and 4 put the excess in the spare interval:
// 1499 - 1200 = 299 and 2000 - 1500 = 500. With unknown delays ssg and ro count as zero, so flow 4
// starts at exp itself and 1700 leaves 700.
TEST_F(RawCap, ExposureDelayFlowAtEachBoundary)
{
    start([] {
        constexpr UW exp = 1000, ssg = 200, ro = 300;
        struct {
            UW msh_dly;
            bool known;
            int flow;
            UW m_shutter, spare, sensor_start, ssg_exec;
        } cases[] = {
            {999, true, 1, 1, ssg, 0, 0},
            {1000, true, 2, 200, ssg, 0, 0},          // msh_dly = exp
            {1199, true, 2, 1, ssg, 0, 0},
            {1200, true, 3, 0, ssg, 0, ro},           // = exp + ssg
            {1499, true, 3, 0, ssg, 299, ro},
            {1500, true, 4, 0, ssg, 0, ro},           // = exp + ssg + ro
            {2000, true, 4, 0, ssg, 500, ro},
            {999, false, 1, 1, 0, 0, 0},              // the sensor cannot tell its delays
            {1000, false, 4, 0, 0, 0, 0},
            {1700, false, 4, 0, 0, 700, 0},
        };
        for (const auto &c : cases) {
            // Without the reset, a zero expected in this row could be hidden by a value the
            // previous row's flow had set.
            raw_cap_tmr_reset();
            const raw_cap_msh_timing t{.msh_dly = c.msh_dly, .min_msh = 50, .exp = exp, .ssg = ssg, .ro = ro, .known = c.known};
            EXPECT_EQ(raw_cap_exp_dly_flow_choose(t), c.flow) << c.msh_dly << " " << c.known;
            EXPECT_EQ(us_of(M_SHUTTER_TIMER_IDX), c.m_shutter) << c.msh_dly << " " << c.known;
            EXPECT_EQ(us_of(SENSOR_SPARE_INTERVAL_IDX), c.spare) << c.msh_dly << " " << c.known;
            EXPECT_EQ(us_of(SENSOR_START_TIMER_IDX), c.sensor_start) << c.msh_dly << " " << c.known;
            EXPECT_EQ(us_of(SENSOR_SSG_EXEC_DELAY_IDX), c.ssg_exec) << c.msh_dly << " " << c.known;
            // The log shows the SSG passed in, 200, even in rows where known is false and the
            // sensor start timer is 0.
            EXPECT_TRUE(logtext::printed("Get_dly Exp 1000 SSG 200 Msh " + std::to_string(c.msh_dly) + " Min_msh 50", 8));
        }
    });
    run_ms(20);
}

void ob_to_7(W *m) { *m = 7; }
// Leaves the mode untouched, so the caller must see the mode it passed in.
void ob_keeps(W *) {}

TEST_F(RawCap, ExposureStrobeLedStillModeAndPostProcessKind)
{
    start([] {
        // Shutter index 2048 switches the shift from 9 to 5.
        EXPECT_EQ(raw_cap_exposure_us(2047, 1u << 20), 2048u);
        // 2^20 >> 5 is 32768, against 2^20 >> 9 = 2048 one index lower.
        EXPECT_EQ(raw_cap_exposure_us(2048, 1u << 20), 32768u);
        // The index is compared as signed: -1 falls below 2048 and takes the shift of 9. Taken as
        // unsigned it would land in the other branch and give 32768.
        EXPECT_EQ(raw_cap_exposure_us(-1, 1u << 20), 2048u);
        // A strobe under 10 us is dropped.
        EXPECT_EQ(raw_cap_strobe_ticks(9, 66), 0u);
        EXPECT_TRUE(logtext::printed("[STB]Disable - flash time(9us)"));
        // Ten microseconds is the first length kept: 10 * 66 ticks per microsecond = 660.
        EXPECT_EQ(raw_cap_strobe_ticks(10, 66), 660u);
        // LED time: e2 / 1024 + the larger of e1 and e2 / 512.
        EXPECT_EQ(raw_cap_led_delay_us(100, 51200), 150u);
        // 51200 / 1024 = 50 and 51200 / 512 = 100. Here e1 = 300 is the larger, giving 350; in the
        // call before, 100 ties with 100 and gives 150.
        EXPECT_EQ(raw_cap_led_delay_us(300, 51200), 350u);
        // Both divisions truncate: 1023 / 1024 = 0 and 1023 / 512 = 1, so the sum is 1.
        EXPECT_EQ(raw_cap_led_delay_us(0, 1023), 1u);
        // The optical-black callback: a change of a set mode is logged and refused.
        EXPECT_EQ(raw_cap_ob_still_mode(5, ob_to_7), 5);
        EXPECT_TRUE(logtext::printed("[OB] Still mode change 5->7"));
        // A mode of -1 counts as not set, so the callback's 7 is taken instead of refused.
        EXPECT_EQ(raw_cap_ob_still_mode(-1, ob_to_7), 7);
        EXPECT_EQ(raw_cap_ob_still_mode(5, ob_keeps), 5);
        // A null callback is allowed and keeps the mode.
        EXPECT_EQ(raw_cap_ob_still_mode(5, nullptr), 5);
        struct {
            W mode;
            // Only modes 2, 3 and 4 have a kind of their own; the rest, the negative one included,
            // give 0.
            UW kind;
        } kinds[] = {{2, 2}, {3, 1}, {4, 6}, {0, 0}, {1, 0}, {8, 0}, {-1, 0}};
        for (const auto &k : kinds)
            EXPECT_EQ(raw_cap_pp_kind(k.mode), k.kind) << k.mode;
    });
    run_ms(20);
}

TEST_F(RawCap, ArgumentsDecodeIntoTheShotContext)
{
    raw_cap_ctx c{};
    // Every flag on, a scene without RAAA, sensor channel 1, an LED flash.
    raw_cap_decode({.flags = 0x30093, .scene = 0x6f, .option = 3, .word5 = 0x0101, .still_mode = 4, .strength = 20,
                    .flash_type = FLASH_TYPE_LED, .flash_ctrl = FLASH_CTRL_SWTMR},
                   &c);
    // 0x30093 has six bits set (0, 1, 4, 7, 16 and 17), one for each of the six fields from here
    // to flag17.
    EXPECT_EQ(c.is_following, 1);
    EXPECT_EQ(c.from_memory, 1);
    EXPECT_EQ(c.msh_used, 1);
    EXPECT_EQ(c.report_exp, 1);
    EXPECT_EQ(c.raaa_allowed, 1);
    EXPECT_EQ(c.flag17, 1);
    EXPECT_EQ(c.no_raaa_scene, 1);
    EXPECT_EQ(c.scene_6e, 0);
    EXPECT_EQ(c.compact, 1);
    EXPECT_EQ(c.held_vin, 1);
    EXPECT_EQ(c.wait_frame, 1);
    EXPECT_EQ(c.sensor_ch, 1);
    EXPECT_EQ(c.still_mode, 4);
    // Flash type 1 makes the shot an LED shot, not a strobe one; with a mechanical shutter the
    // software-timer control becomes the hardware timer.
    EXPECT_EQ(c.led_on, 1);
    EXPECT_EQ(c.strobe_on, 0);
    EXPECT_EQ(c.flash_ctrl, FLASH_CTRL_HWTMR);
    // A compact shot reports the fixed constant, so the 40000 passed in does not show.
    EXPECT_EQ(raw_cap_exp_report(c, 40000), RAW_CAP_COMPACT_EXP_REPORT);
    // Strength 0: no strobe and no LED, whatever the flash.
    raw_cap_decode({.flags = 0x80, .scene = 0x6e, .option = 0, .word5 = 0, .still_mode = -1, .strength = 0,
                    .flash_type = FLASH_TYPE_LED, .flash_ctrl = FLASH_CTRL_SWTMR},
                   &c);
    // The same context is decoded into again, so the LED, compact and scene fields left at 1 by
    // the first decode have to be overwritten, not just added to.
    EXPECT_EQ(c.strobe_on, 0);
    EXPECT_EQ(c.led_on, 0);
    // The mechanical shutter flag is clear this time, so the software timer control stays as it
    // was passed.
    EXPECT_EQ(c.flash_ctrl, FLASH_CTRL_SWTMR);
    EXPECT_EQ(c.scene_6e, 1);
    EXPECT_EQ(c.no_raaa_scene, 0);
    // 40000 us is reported as 40, in milliseconds. The value appears because flag 0x80 turned
    // report_exp on; clearing that field below makes the report 0.
    EXPECT_EQ(raw_cap_exp_report(c, 40000), 40u);
    c.report_exp = 0;
    EXPECT_EQ(raw_cap_exp_report(c, 40000), 0u);
    // A strobe flash with a strength strobes.
    raw_cap_decode({.flags = 0, .scene = 0x78, .option = 0, .word5 = 0, .still_mode = 0, .strength = 1, .flash_type = 0,
                    .flash_ctrl = FLASH_CTRL_GPIO},
                   &c);
    EXPECT_EQ(c.strobe_on, 1);
    EXPECT_EQ(c.led_on, 0);
    EXPECT_EQ(c.flash_ctrl, FLASH_CTRL_GPIO);
    EXPECT_EQ(c.scene_78, 1);
    // Reflection type and the training frames of a sensor that cannot tell.
    EXPECT_EQ(raw_cap_reflection_type(0), 3);
    EXPECT_EQ(raw_cap_reflection_type(1), 1);
    // The fallback is 1 only for mode 1 with the second argument true. raw_cap_sensor_training
    // returns the same values when the sensor refuses the training query.
    EXPECT_EQ(raw_cap_training_fallback(1, true), 1u);
    EXPECT_EQ(raw_cap_training_fallback(3, true), 0u);
    EXPECT_EQ(raw_cap_training_fallback(1, false), 0u);
}

TEST_F(RawCap, TimedShotMasksLine14UntilItsEnd)
{
    start([] {
        raw_cap_tmr_reset();
        // The line must start out unmasked, or the checks below could not tell a line left alone
        // from one that was masked.
        ASSERT_EQ(irq_unmask(RAW_CAP_TIMER3_LINE), 0);
        const UW line = 1u << RAW_CAP_TIMER3_LINE;
        raw_cap_ctx c{};
        // Not timed (no strobe, no LED): the line and timer 3 are left alone.
        raw_cap_shot_timing_begin(&c, false);
        EXPECT_NE(irq_vic_enabled(0) & line, 0u);
        EXPECT_EQ(raw_cap_tmr_get(FLASH_TIMER_IDX)->us, 0u);
        // Ending a shot that was not timed must not touch the line either; line14_masked in the
        // context tells the two cases apart.
        raw_cap_shot_timing_end(&c);
        EXPECT_NE(irq_vic_enabled(0) & line, 0u);
        // Timed: masked for the shot, timer 3 counting down from the top.
        raw_cap_shot_timing_begin(&c, true);
        EXPECT_EQ(irq_vic_enabled(0) & line, 0u);
        EXPECT_EQ(c.line14_masked, 1);
        const UW t0 = raw_cap_tmr_now();
        // Timer 3 starts at 0xffffffff and counts down, so a reading within 1000 us worth of ticks
        // of the top shows it was started just now.
        EXPECT_GT(t0, 0xffffffffu - 1000u * raw_cap_tmr_ticks_per_us());
        dly_tsk(2);
        EXPECT_LT(raw_cap_tmr_now(), t0);
        // The mask has to hold while the task sleeps, not only right after the begin call.
        EXPECT_EQ(irq_vic_enabled(0) & line, 0u);
        raw_cap_shot_timing_end(&c);
        EXPECT_NE(irq_vic_enabled(0) & line, 0u);
        EXPECT_EQ(c.line14_masked, 0);
    });
    run_ms(20);
}

namespace flash {
std::vector<std::pair<char, int>> calls;   // ('f' fire | 'l' LED, on)
// Written by both fakes, so it holds the time of the latest call of either kind.
soc::sim_time fired_at;
int fire(int on)
{
    calls.push_back({'f', on});
    fired_at = soc::now();
    return 0;
}
int led(int on)
{
    calls.push_back({'l', on});
    fired_at = soc::now();
    return 0;
}
constexpr raw_cap_flash_ops ops = {.fire = fire, .set_led = led};
}  // namespace flash

TEST_F(RawCap, StrobeFiresAfterItsPreDelayAndTheLedGoesOff)
{
    start([] {
        raw_cap_tmr_reset();
        raw_cap_tmr_begin();
        const UW tpu = raw_cap_tmr_ticks_per_us();
        // No flash driver: the fire fails with a message.
        EXPECT_EQ(raw_cap_strobe_fire(FLASH_TRIG_PULSE, FLASH_CTRL_SWTMR, 10 * tpu), -1);
        EXPECT_TRUE(logtext::printed("flash_fire not built"));
        raw_cap_flash_register(&flash::ops);
        struct {
            UB style, control;
            UW predelay_us;
            int fires;
            int result;
        } cases[] = {
            {FLASH_TRIG_PULSE, FLASH_CTRL_SWTMR, 100, 1, 0},
            {FLASH_TRIG_PULSE, FLASH_CTRL_SWTMR, 10000, 1, 0},   // sleeps first, still on the tick
            {FLASH_TRIG_TIMED, FLASH_CTRL_SWTMR, 100, 0, 0},     // waits, the sensor strobes
            {FLASH_TRIG_SENSOR, FLASH_CTRL_SWTMR, 100, 0, -1},
            {FLASH_TRIG_PULSE, FLASH_CTRL_GPIO, 100, 0, 0},      // the interrupt fires it
        };
        for (const auto &c : cases) {
            flash::calls.clear();
            const soc::sim_time t0 = soc::now();
            EXPECT_EQ(raw_cap_strobe_fire(c.style, c.control, c.predelay_us * tpu), c.result) << int(c.style);
            EXPECT_EQ(static_cast<int>(flash::calls.size()), c.fires) << int(c.style);
            // Printed for each row, even the one that returns -1 and those that never fire.
            EXPECT_TRUE(logtext::printed("After strobe", 2));
            // fired_at is not cleared between rows, so it means something only when this row
            // fired.
            if (c.fires) {
                EXPECT_GE(flash::fired_at, t0 + c.predelay_us * soc::us);
                // The fire may not come early and must come less than 2 us late. For the 10000 us
                // row this means the sleep has to stop short and the rest be waited out on the
                // timer.
                EXPECT_LT(flash::fired_at, t0 + c.predelay_us * soc::us + 2 * soc::us);
                bool fire_logged = false;
                for (const std::string &l : logtext::last(3))
                    fire_logged = fire_logged || l.rfind("[STB]Fire //", 0) == 0;
                EXPECT_TRUE(fire_logged);
            }
        }
        EXPECT_TRUE(logtext::printed("[raw_cap] Wrong flash controlled method 2 0"));
        // LED: on, then off after the LED time in whole milliseconds.
        flash::calls.clear();
        EXPECT_EQ(raw_cap_led_on(), 0);
        const soc::sim_time t0 = soc::now();
        EXPECT_EQ(raw_cap_led_off_after(2500), 0);
        // Stops the test here on a wrong count, since the next lines index both entries.
        ASSERT_EQ(flash::calls.size(), 2u);
        EXPECT_EQ(flash::calls[0], std::make_pair('l', 1));
        EXPECT_EQ(flash::calls[1], std::make_pair('l', 0));
        EXPECT_LE(soc::now() - t0, 2 * soc::ms);
        // 2500 us becomes 2 ms. A wait begun between two ticks ends a little short of that, so
        // more than 1 ms and at most 2 ms is accepted.
        EXPECT_GT(soc::now() - t0, 1 * soc::ms);
        EXPECT_TRUE(logtext::printed("[STB]LED dly 2500", 3));
        EXPECT_TRUE(logtext::printed("[STB]LED off", 2));
        raw_cap_flash_register(nullptr);
    });
    run_ms(100);
}

namespace lens {
int shutter_busy, iris_busy;   // polls answering "not ready"; -1 never ready
UB caps;
std::vector<std::string> calls;
bool busy(int &n) { return n < 0 || n-- > 0; }
int capabilities(UB *c)
{
    *c = caps;
    return 0;
}
int msh_status(raw_cap_msh_status *o)
{
    // The 1 given while busy is the number that appears in the "M_sh(1) not ready" message; the
    // iris fake's moving = 1 shows up likewise in "Aperture(1) not Stop".
    o->state = busy(shutter_busy) ? 1 : MSH_STATE_READY;
    return 0;
}
int msh_move(int st)
{
    calls.push_back("move " + std::to_string(st));
    return 0;
}
int iris_status(raw_cap_iris_status *o)
{
    o->moving = busy(iris_busy) ? 1 : 0;
    return 0;
}
int iris_set(H i)
{
    calls.push_back("iris " + std::to_string(i));
    return 0;
}
constexpr raw_cap_lens_ops ops = {
    .capabilities = capabilities,
    .mshutter_status = msh_status,
    .mshutter_move = msh_move,
    .iris_status = iris_status,
    .iris_set_index = iris_set,
};
}  // namespace lens

// The order is fixed: wait for the shutter, move it to 2, then, if the lens has an iris, wait for
// that and set its index. A shutter that is never ready therefore leaves no calls at all, while a
// stuck iris leaves "move 2" without an iris call.
TEST_F(RawCap, MechanicalShutterFirstShotWaitsForShutterAndIrisWithinTheBound)
{
    start([] {
        UW iris = 9;
        EXPECT_EQ(raw_cap_msh_first_prepare(5, &iris), -1);
        EXPECT_TRUE(logtext::printed("lens_get_mshutter_status not built"));
        raw_cap_lens_register(&lens::ops);
        struct {
            int shutter_busy, iris_busy;
            UB caps;
            int result;
            UW iris_present;
            std::vector<std::string> calls;
            const char *last;
        } cases[] = {
            {2, 2, LENS_CAP_IRIS_A | 4, 0, 1, {"move 2", "iris 5"}, "First: Aperture(1) not Stop wait 1ms more!!"},
            {0, 0, LENS_CAP_IRIS_B, 0, 1, {"move 2", "iris 5"}, "[MSH]STDBY"},
            {1, -1, 4, 0, 0, {"move 2"}, "[MSH]STDBY"},   // no iris: not waited for
            {-1, 0, LENS_CAP_IRIS_A, -1, 9, {}, "[MSH]Shutter never ready, shot aborted"},
            {0, -1, LENS_CAP_IRIS_A, -1, 1, {"move 2"}, "[MSH]Iris never ready, shot aborted"},
        };
        for (const auto &c : cases) {
            lens::shutter_busy = c.shutter_busy;
            lens::iris_busy = c.iris_busy;
            lens::caps = c.caps;
            lens::calls.clear();
            // 9 is neither of the values written for iris present, so finding it afterwards proves
            // the call gave up before writing the output.
            iris = 9;
            EXPECT_EQ(raw_cap_msh_first_prepare(5, &iris), c.result) << c.shutter_busy << " " << c.iris_busy;
            EXPECT_EQ(iris, c.iris_present) << c.shutter_busy << " " << c.iris_busy;
            EXPECT_EQ(lens::calls, c.calls) << c.shutter_busy << " " << c.iris_busy;
            EXPECT_TRUE(logtext::printed(c.last, 4)) << c.last;
            if (c.shutter_busy > 0) {
                EXPECT_TRUE(logtext::printed("First: M_sh(1) not ready wait 1ms more!!", 64));
            }
        }
        raw_cap_lens_register(nullptr);
    });
    // Much longer than the other tests, because two rows poll a part that never becomes ready
    // until the bound ends the wait.
    run_ms(6000);
}

namespace cfgtmr {
soc::sim_time at;
void hit() { at = soc::now(); }
}  // namespace cfgtmr

// Up to exp + ssg the wait is what remains: 1200 - 999 = 201. From 1200 it is the excess, 1499 -
// 1200 = 299, and from 1500 it is 0, as it is when the delays are unknown. The timer period is the
// wait less 40 but at least 1, so 201 gives 161 while waits of 1 and 0 both give 1.
TEST_F(RawCap, FollowingConfigurationOpensTheShutterAndFlashTimers)
{
    start([] {
        constexpr UW exp = 1000, ssg = 200, ro = 300;
        struct {
            UW msh_dly;
            bool known;
            UW wait, period;
        } cases[] = {
            {999, true, 201, 161}, {1199, true, 1, 1}, {1200, true, 0, 1}, {1499, true, 299, 259},
            {1500, true, 0, 1},    {999, false, 0, 1},
        };
        for (const auto &c : cases) {
            const raw_cap_msh_timing t{.msh_dly = c.msh_dly, .min_msh = 0, .exp = exp, .ssg = ssg, .ro = ro, .known = c.known};
            EXPECT_EQ(raw_cap_vmsh_wait_us(t), c.wait) << c.msh_dly;
            ASSERT_EQ(raw_cap_following_msh_timer(t, cfgtmr::hit), 0);
            EXPECT_TRUE(logtext::printed("[CONFIG] vmsh_wait => " + std::to_string(c.wait) + "us", 2));
            // The timer's period is the wait 40 us early, never wrapped below zero.
            cfgtmr::at = 0;
            // Configuring only opens the timer. Time is taken just before the enable, which is
            // what starts the period.
            const soc::sim_time t0 = soc::now();
            ASSERT_EQ(msh_hwtmr_enable(MSH_HWTMR_SHUTTER), 0);
            dly_tsk(2);
            EXPECT_GE(cfgtmr::at, t0 + c.period * soc::us) << c.msh_dly;
            EXPECT_LT(cfgtmr::at, t0 + c.period * soc::us + 2 * soc::us) << c.msh_dly;
            // Closed in each row because the next one opens the same timer again.
            EXPECT_EQ(msh_hwtmr_close(MSH_HWTMR_SHUTTER), 0);
        }
        EXPECT_EQ(raw_cap_mainflash_wait_us(FLASH_TRIG_TIMED, ssg, exp, 30), 230u);
        EXPECT_EQ(raw_cap_mainflash_wait_us(FLASH_TRIG_SENSOR, ssg, exp, 30), 230u);
        // A pulse flash waits ssg + exp less the last argument, 1200 - 30 = 1170; the other two
        // styles wait ssg plus it, 230.
        EXPECT_EQ(raw_cap_mainflash_wait_us(FLASH_TRIG_PULSE, ssg, exp, 30), 1170u);
        EXPECT_EQ(raw_cap_mainflash_wait_us(FLASH_TRIG_PULSE, ssg, exp, 1200), 0u);
        // One past the sum still gives 0 instead of wrapping round to a huge unsigned wait.
        EXPECT_EQ(raw_cap_mainflash_wait_us(FLASH_TRIG_PULSE, ssg, exp, 1201), 0u);
        ASSERT_EQ(raw_cap_following_flash_timer(FLASH_TRIG_PULSE, ssg, exp, 30, cfgtmr::hit), 0);
        EXPECT_TRUE(logtext::printed("[CONFIG] mainflash_wait => 1170us", 2));
        const soc::sim_time t0 = soc::now();
        ASSERT_EQ(msh_hwtmr_enable(MSH_HWTMR_STROBE), 0);
        dly_tsk(3);
        // The flash timer runs the full 1170 us, without the 40 us taken off for the shutter.
        EXPECT_GE(cfgtmr::at, t0 + 1170 * soc::us);
        EXPECT_LT(cfgtmr::at, t0 + 1172 * soc::us);
        EXPECT_EQ(msh_hwtmr_close(MSH_HWTMR_STROBE), 0);
    });
    run_ms(100);
}

namespace sensor {
struct query {
    UW ch, cmd, in;
};
std::vector<query> asked;
// Compared after a cast to int, so -1 matches none of the delay indexes used here.
int refuse_delay = -1;   // the delay index the sensor cannot tell, -1 none
bool no_training;
int cfg_get(UW ch, UW cmd, UW in, UW *out)
{
    asked.push_back({ch, cmd, in});
    switch (cmd) {
    case SENSOR_CFG_EXPOSURE: *out = 1u << 20; return 0;
    case SENSOR_CFG_DELAY:
        if (static_cast<int>(in) == refuse_delay)
            return -1;
        *out = in == SENSOR_DLY_SSG ? 200 : in == SENSOR_DLY_READOUT ? 300 : 7;
        return 0;
    case SENSOR_CFG_TRAINING:
        if (no_training)
            return -1;
        *out = 2;
        return 0;
    default: return -1;
    }
}
constexpr raw_cap_sensor_ops ops = {.cfg_get = cfg_get};
}  // namespace sensor

TEST_F(RawCap, SensorQueriesAndWhatIsTakenWhenTheSensorCannotTell)
{
    start([] {
        UW us = 0;
        // Nothing registered: the sensor layer answers, and with no driver chosen it cannot tell.
        EXPECT_EQ(raw_cap_sensor_exposure_us(0, 100, &us), -1);
        // Unlike the flash and lens calls, an unregistered sensor fails without a "not built"
        // message.
        EXPECT_FALSE(logtext::printed("not built"));
        raw_cap_sensor_register(&sensor::ops);
        ASSERT_EQ(raw_cap_sensor_exposure_us(1, 2048, &us), 0);
        EXPECT_EQ(us, 32768u);
        EXPECT_EQ(sensor::asked.back().ch, 1u);
        EXPECT_EQ(sensor::asked.back().in, 2048u);
        for (int refuse : {-1, int(SENSOR_DLY_SSG), int(SENSOR_DLY_READOUT)}) {
            sensor::refuse_delay = refuse;
            raw_cap_msh_timing t{};
            raw_cap_sensor_msh_delays(0, &t);
            // Refusing either delay makes both unknown: ssg and ro are zeroed together, so no
            // half-known pair reaches the flow choice.
            EXPECT_EQ(t.known, refuse < 0) << refuse;
            EXPECT_EQ(t.ssg, refuse < 0 ? 200u : 0u) << refuse;
            EXPECT_EQ(t.ro, refuse < 0 ? 300u : 0u) << refuse;
        }
        raw_cap_ctx c{};
        c.msh_used = 1;
        EXPECT_EQ(raw_cap_sensor_training(0, c, 5, 1), 2u);
        EXPECT_EQ(sensor::asked.back().in, 5u);
        c.scene_6e = 1;
        EXPECT_EQ(raw_cap_sensor_training(0, c, 5, 1), 2u);
        // With scene_6e set, the sensor is asked with 0 in place of the 5 passed in.
        EXPECT_EQ(sensor::asked.back().in, 0u);
        sensor::no_training = true;
        EXPECT_EQ(raw_cap_sensor_training(0, c, 5, 1), 1u);
        // The sensor now refuses, so the fallback decides: 1 for mode 1 with the mechanical
        // shutter in use, 0 for mode 3.
        EXPECT_EQ(raw_cap_sensor_training(0, c, 5, 3), 0u);
        raw_cap_sensor_register(nullptr);
    });
    run_ms(20);
}

}  // namespace
