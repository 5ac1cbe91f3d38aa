// The GPIO banks as a logic analyser sees them: each level change of an output pin with its
// virtual time, an input driven from the board's side, and the board actions that show both.
#include "board_fixture.h"
#include "soc/actions.h"
#include "soc/clock.h"
#include "soc/gpio.h"
#include "zq4/io.h"
#include "zq4/regs/gpio.h"

namespace {

class gpio_history_test : public board_test {
protected:
    // Pin 40 (bank 1, bit 8) as an output; its level written at `t` ms.
    static void drive40(bool level) {
        writel(GPIO1_BASE + GPIO_MASK, 1u << 8);
        writel(GPIO1_BASE + GPIO_DATA, level ? 1u << 8 : 0);
    }
};

TEST_F(gpio_history_test, OutputChangesAreKeptWithTheirTimeAndInputsAreDriven) {
    writel(GPIO1_BASE + GPIO_DIR, 1u << 8);
    soc::advance_to(100 * soc::ms);
    drive40(true);
    soc::advance_to(130 * soc::ms);
    drive40(true);   // no change: nothing recorded
    drive40(false);
    soc::advance_to(1500 * soc::ms);
    drive40(true);
    const std::vector<soc::gpio_change> h = soc::gpio_history(40);
    ASSERT_EQ(h.size(), 3u);
    const soc::sim_time step = h[0].at - 100 * soc::ms;   // the register accesses' own steps
    EXPECT_LT(step, soc::ms);
    EXPECT_TRUE(h[0].level);
    EXPECT_FALSE(h[1].level);
    EXPECT_TRUE(h[2].level);
    EXPECT_LT(h[1].at - 130 * soc::ms, soc::ms);
    EXPECT_LT(h[2].at - 1500 * soc::ms, soc::ms);
    std::string out;
    ASSERT_EQ(soc::action_run("gpio history 40", out), "");
    EXPECT_EQ(out.rfind("100.", 0), 0u) << out;
    EXPECT_NE(out.find(" ms high\n130."), std::string::npos) << out;
    EXPECT_NE(out.find(" ms low\n1500."), std::string::npos) << out;
    out.clear();
    ASSERT_EQ(soc::action_run("gpio history 92", out), "");
    EXPECT_EQ(out, "gpio 92: no change\n");

    // An input pin follows the board's side and is no output change.
    ASSERT_EQ(soc::action_run("gpio input 54 1", out), "");
    EXPECT_TRUE(soc::gpio_pin_level(54));
    EXPECT_NE(readl(GPIO1_BASE + GPIO_DATA) & (1u << 22), 0u);
    ASSERT_EQ(soc::action_run("gpio input 54 0", out), "");
    EXPECT_FALSE(soc::gpio_pin_level(54));
    EXPECT_TRUE(soc::gpio_history(54).empty());
    for (const char *bad : {"gpio history 128", "gpio input 54 2", "gpio input x 1", "gpio", "gpio history"})
        EXPECT_NE(soc::action_run(bad, out), "") << bad;
    // A chip reset keeps what was seen; a new board starts with none.
    soc::board_reset();
    EXPECT_EQ(soc::gpio_history(40).size(), 3u);
}

}  // namespace
