// The board's focus model and sensor defects: the lens with a focus motor that "focus distance CM"
// fits, its motor on virtual time, and the hot and dead pixels the board configuration gives the
// sensor from power-on.
#include <set>
#include <utility>

#include "board_fixture.h"
#include "soc/actions.h"
#include "soc/bus.h"
#include "soc/dsp_model.h"
#include "zq4/regs/focus.h"

namespace {

using FocusModel = board_test;

TEST_F(FocusModel, TheFocusActionFitsTheLensAndItsMotorRunsOnVirtualTime)
{
    std::string out;
    EXPECT_FALSE(soc::dsp_focus_fitted());
    ASSERT_EQ(soc::action_run("focus show", out), "");
    EXPECT_EQ(out, "focus off (fixed-focus lens)\n");
    EXPECT_EQ(soc::dsp_focus_move(10), -1);   // no motor on the fixed lens
    for (const char *bad : {"focus distance 0", "focus distance", "focus distance 12x", "focus near 3"}) {
        EXPECT_EQ(soc::action_run(bad, out), "usage: focus distance CM | focus off | focus show") << bad;
    }
    ASSERT_EQ(soc::action_run("focus distance 40", out), "");
    EXPECT_TRUE(soc::dsp_focus_fitted());
    EXPECT_EQ(soc::dsp_focus_in_focus(), 100);
    EXPECT_EQ(soc::dsp_focus_position(), 0);
    ASSERT_EQ(soc::dsp_focus_move(100), 0);
    soc::advance(50 * soc::ms);
    EXPECT_EQ(soc::dsp_focus_position(), 60);   // 1200 positions a second
    EXPECT_TRUE(soc::dsp_focus_busy());
    soc::advance(50 * soc::ms);
    EXPECT_EQ(soc::dsp_focus_position(), 100);
    EXPECT_FALSE(soc::dsp_focus_busy());
    out.clear();
    ASSERT_EQ(soc::action_run("focus show", out), "");
    EXPECT_EQ(out, "focus subject 40 cm, sharp at 100, motor at 100, blur 0 px\n");
    ASSERT_EQ(soc::action_run("focus distance 5", out), "");
    EXPECT_EQ(soc::dsp_focus_in_focus(), 400);   // nearer than the nearest focus: the near end
    ASSERT_EQ(soc::dsp_focus_move(9999), 0);
    soc::advance(1 * soc::sec);
    EXPECT_EQ(soc::dsp_focus_position(), 400);
    ASSERT_EQ(soc::action_run("focus off", out), "");
    EXPECT_FALSE(soc::dsp_focus_fitted());
}

// The same lens's zoom motor: it moves at the speed it was started with, stops where it stands at
// speed 0, stays within 0 .. the tele end, and brings a subject's in-focus position nearer as it
// zooms in (twice as near at the tele end, never past the near end).
TEST_F(FocusModel, TheZoomMotorRunsOnVirtualTimeAndMovesTheInFocusPosition)
{
    EXPECT_EQ(soc::dsp_zoom_move(100, 500), -1);   // no zoom on the fixed lens
    soc::dsp_focus_set_subject(40);
    EXPECT_EQ(soc::dsp_zoom_position(), 0);
    const struct {
        uint32_t cm;
        int32_t zoom, focus;
    } map[] = {{40, 0, 100}, {40, 500, 150}, {40, 1000, 200}, {40, 2000, 200}, {30, 450, 193}, {16, 600, 400}, {16, 1000, 400}};
    for (const auto &m : map) EXPECT_EQ(soc::dsp_zoom_focus(m.cm, m.zoom), m.focus) << m.cm << " cm at " << m.zoom;
    ASSERT_EQ(soc::dsp_zoom_move(soc::DSP_ZOOM_TELE, 500), 0);
    soc::advance(1 * soc::sec);
    EXPECT_EQ(soc::dsp_zoom_position(), 500);
    EXPECT_TRUE(soc::dsp_zoom_busy());
    EXPECT_EQ(soc::dsp_focus_in_focus(), 150);
    ASSERT_EQ(soc::dsp_zoom_move(0, 0), 0);   // speed 0: it stops there
    soc::advance(1 * soc::sec);
    EXPECT_EQ(soc::dsp_zoom_position(), 500);
    EXPECT_FALSE(soc::dsp_zoom_busy());
    ASSERT_EQ(soc::dsp_zoom_move(5000, 1000), 0);
    soc::advance(2 * soc::sec);
    EXPECT_EQ(soc::dsp_zoom_position(), soc::DSP_ZOOM_TELE);
    EXPECT_EQ(soc::dsp_focus_in_focus(), 200);
    ASSERT_EQ(soc::dsp_zoom_move(-5, 1000), 0);
    soc::advance(2 * soc::sec);
    EXPECT_EQ(soc::dsp_zoom_position(), 0);
    soc::dsp_zoom_move(700, 100000);
    soc::advance(1 * soc::sec);
    soc::dsp_focus_off();   // the lens goes with its zoom
    EXPECT_EQ(soc::dsp_zoom_position(), 0);
}

TEST_F(FocusModel, TheBoardConfigurationGivesTheSensorItsDefectsFromASeed)
{
    auto defects = [] {
        std::set<std::pair<uint32_t, uint32_t>> s;
        for (const soc::dsp_vin_defect &d : soc::dsp_vin_sensor_defects(320, 240)) s.insert({d.x, d.y});
        return s;
    };
    EXPECT_TRUE(defects().empty());
    soc::board_shutdown();
    soc::board_config cfg;
    cfg.sensor_defects = 8, cfg.sensor_defect_seed = 3;
    soc::board_init(cfg);
    const auto first = defects();
    EXPECT_EQ(first.size(), 8u);
    soc::board_shutdown();
    soc::board_init(cfg);
    EXPECT_EQ(defects(), first);   // the same seed, the same pixels
    soc::board_shutdown();
    cfg.sensor_defect_seed = 4;
    soc::board_init(cfg);
    EXPECT_NE(defects(), first);
    // Dark frames show the hot pixels, flat frames the dead ones.
    int hot = 0, dead = 0, bright = 0, dim = 0;
    const std::vector<uint16_t> dark = soc::dsp_vin_sensor_raw(false, 320, 240, 320, 0);
    const std::vector<uint16_t> flat = soc::dsp_vin_sensor_raw(true, 320, 240, 320, 0);
    for (const soc::dsp_vin_defect &d : soc::dsp_vin_sensor_defects(320, 240)) (d.hot ? hot : dead)++;
    for (uint16_t v : dark) bright += v > 1000;
    for (uint16_t v : flat) dim += v < 4000;
    EXPECT_EQ(bright, hot);
    EXPECT_EQ(dim, dead);
    EXPECT_GT(hot, 0);
    EXPECT_GT(dead, 0);
}

}  // namespace

namespace {

uint32_t focus_reg(uint32_t off) { return soc::bus_read(FOCUS_BASE + off, 4, nullptr); }

}  // namespace

// The focus motor's registers: nothing there on the fixed-focus board; on a board with the motor
// the identification, the range and speed, a move on virtual time with its busy bit, the clamp to
// the near end, and a halt where the motor stands.
TEST_F(FocusModel, TheFocusMotorRegistersMoveTheLensOfABoardWithTheMotor)
{
    EXPECT_EQ(focus_reg(FOCUS_ID), 0u);
    soc::bus_write(FOCUS_BASE + FOCUS_TARGET, 100, 4, nullptr);
    EXPECT_FALSE(soc::dsp_focus_fitted()) << "a write to the absent motor does nothing";
    soc::board_shutdown();
    soc::board_config cfg;
    cfg.focus_motor = true;
    soc::board_init(cfg);
    EXPECT_EQ(focus_reg(FOCUS_ID), FOCUS_ID_MOTOR);
    EXPECT_EQ(focus_reg(FOCUS_NEAR_END), uint32_t(soc::DSP_FOCUS_NEAR));
    EXPECT_EQ(focus_reg(FOCUS_SPEED), uint32_t(soc::DSP_FOCUS_SPEED));
    EXPECT_EQ(soc::dsp_focus_in_focus(), 40) << "the subject 100 cm away";
    EXPECT_EQ(focus_reg(FOCUS_POSITION), 0u);
    soc::bus_write(FOCUS_BASE + FOCUS_TARGET, 120, 4, nullptr);
    EXPECT_EQ(focus_reg(FOCUS_STATUS), FOCUS_STATUS_BUSY);
    soc::advance(50 * soc::ms);
    EXPECT_EQ(focus_reg(FOCUS_POSITION), 60u);
    soc::advance(50 * soc::ms);
    EXPECT_EQ(focus_reg(FOCUS_POSITION), 120u);
    EXPECT_EQ(focus_reg(FOCUS_STATUS), 0u);
    soc::bus_write(FOCUS_BASE + FOCUS_TARGET, 5000, 4, nullptr);
    EXPECT_EQ(focus_reg(FOCUS_TARGET), uint32_t(soc::DSP_FOCUS_NEAR));
    soc::advance(100 * soc::ms);
    soc::bus_write(FOCUS_BASE + FOCUS_HALT, 1, 4, nullptr);
    EXPECT_EQ(focus_reg(FOCUS_POSITION), 240u);
    EXPECT_EQ(focus_reg(FOCUS_STATUS), 0u);
    soc::advance(100 * soc::ms);
    EXPECT_EQ(focus_reg(FOCUS_POSITION), 240u) << "halted";
    soc::board_reset();
    EXPECT_EQ(focus_reg(FOCUS_ID), FOCUS_ID_MOTOR) << "the lens stays over a reset";
    EXPECT_EQ(focus_reg(FOCUS_POSITION), 240u);
}
