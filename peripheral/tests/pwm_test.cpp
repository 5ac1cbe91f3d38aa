// PWM: register words of channel 0 and of the pairs, level limits, the texts of misuse.
#include "periph_fixture.h"

#include "peripheral/gpio.h"
#include "peripheral/pwm.h"
#include "soc/pwm.h"
#include "zq4/regs/pinpat.h"
#include "zq4/regs/pwm.h"

using namespace periphtest;

namespace {

// Drives the PWM calls inside run() and checks return codes, console text and register words. Each
// test builds a record with cfg(), hands it to pwm_config, then in most cases enables the channel
// or moves its level and reads the words back. The high and low parts are stored as their value
// minus one, 16 bits apart for channel 0 and 10 bits apart for the others. pwm_init has to come
// before any other PWM call, and the tests that look at pin functions run gpio_init first.
class Pwm : public Periph {};

// Fields not named here stay zero. The tests pass high + low equal to total, so a level change can
// be checked as high growing and low shrinking by the same amount.
pwm_cfg cfg(UH high, UH low, UH total, UW count, UH pair) {
    pwm_cfg c{};
    c.high = high;
    c.low = low;
    c.period_total = total;
    c.count = count;
    c.pair = pair;
    return c;
}

TEST_F(Pwm, CallsBeforeInitAndUnknownIdsSayWhy) {
    run([this] {
        pwm_cfg c = cfg(10, 10, 20, 1, 0);
        EXPECT_EQ(pwm_config(0, &c), -1);
        // Before pwm_init the getter answers 0, not -1; after it, an unknown channel gives 0xffff.
        EXPECT_EQ(pwm_get_lvl(0), 0u);
        EXPECT_EQ(pwm_set_lvl(0, 5), -1);
        const std::string text = console_text(*console);
        for (const char *fn : {"pwm_config", "pwm_get_lvl", "pwm_set_lvl"})
            EXPECT_NE(text.find(std::string(fn) + "() called before pwm_init() is done"), std::string::npos) << fn;
        pwm_init();
        EXPECT_EQ(pwm_enable(5), -1);
        EXPECT_EQ(pwm_get_lvl(5), 0xffffu);
        const std::string unknown = console_text(*console);
        EXPECT_NE(unknown.find("Unknow PWM ID"), std::string::npos);
        // First and last match differ only if the text was printed at least twice, so both calls
        // with channel 5 must have reported it.
        EXPECT_NE(unknown.rfind("Unknow PWM ID"), unknown.find("Unknow PWM ID"));
    });
}

TEST_F(Pwm, ChannelZeroWordsWhileStoppedAndRunning) {
    run([] {
        gpio_init();
        pwm_init();
        pwm_cfg c = cfg(30, 70, 100, 4, 0);
        ASSERT_EQ(pwm_config(0, &c), 0);
        EXPECT_EQ(readl(PWM0_BASE + PWM0_PERIOD), (29u << 16) | 69u);
        EXPECT_EQ(readl(PWM0_BASE + PWM0_SHADOW), (29u << 16) | 69u);
        // The divider is 2 * (count - 1): count 4 gives 6. The counts 3, 2 and 1 in the pair test
        // give 4, 2 and 0 the same way.
        EXPECT_EQ(readl(PWM0_BASE + PWM0_DIVIDER), 6u);
        uint32_t func = 0;
        gpio_get_config(16, &func, nullptr, nullptr);
        EXPECT_EQ(func, GPIO_FUNC_HW);
        ASSERT_EQ(pwm_enable(0), 0);
        EXPECT_EQ(readl(PWM0_BASE + PWM0_ENABLE), 1u);
        ASSERT_EQ(pwm_set_lvl(0, 40), 0);
        // Level 40 of a period of 100 leaves 60 low, stored as 39 and 59; the sum of both parts
        // does not change.
        EXPECT_EQ(readl(PWM0_BASE + PWM0_PERIOD), (39u << 16) | 59u);
        EXPECT_EQ(readl(PWM0_BASE + PWM0_SHADOW), (39u << 16) | 59u);
        EXPECT_EQ(pwm_get_lvl(0), 40u);
    });
}

// Level 0 and level = total would wrap one field into the other: refused, the word unchanged.
TEST_F(Pwm, LevelOutsideThePeriodIsRefused) {
    run([] {
        pwm_init();
        pwm_cfg c = cfg(30, 70, 100, 1, 0);
        ASSERT_EQ(pwm_config(2, &c), 0);
        const uint32_t before = readl(PWMX_BASE + PWMX_PERIOD(2));
        for (UW level : {0u, 100u, 150u}) EXPECT_EQ(pwm_set_lvl(2, level), -1) << level;
        EXPECT_EQ(readl(PWMX_BASE + PWMX_PERIOD(2)), before);
        // The highest level the period of 100 accepts: high 99 is stored as 98 and low 1 as 0.
        EXPECT_EQ(pwm_set_lvl(2, 99), 0);
        EXPECT_EQ(readl(PWMX_BASE + PWMX_PERIOD(2)), (98u << 10) | 0u);
        EXPECT_EQ(pwm_get_lvl(2), 99u);
    });
}

TEST_F(Pwm, PairsShareBit31AndTheOtherPin) {
    run([] {
        gpio_init();
        pwm_init();
        pwm_cfg a = cfg(5, 6, 11, 3, 0);
        ASSERT_EQ(pwm_config(1, &a), 0);
        ASSERT_EQ(pwm_enable(1), 0);
        EXPECT_EQ(readl(PWMX_BASE + PWMX_PERIOD(1)), (4u << 10) | 5u);
        EXPECT_EQ(readl(PWMX_BASE + PWMX_CTRL(1)), PWMX_PAIR | 4u | PWMX_ENABLE);
        EXPECT_EQ(readl(PWMX_BASE + PWMX_CTRL(2)), 0u);
        pwm_cfg b = cfg(2, 2, 4, 1, 1);
        ASSERT_EQ(pwm_config(2, &b), 0);
        EXPECT_EQ(readl(PWMX_BASE + PWMX_CTRL(1)), PWMX_PAIR | 4u | PWMX_ENABLE);   // partner kept
        EXPECT_EQ(readl(PWMX_BASE + PWMX_CTRL(2)), PWMX_PAIR);
        uint32_t func = 0;
        gpio_get_config(45, &func, nullptr, nullptr);
        EXPECT_EQ(func, GPIO_FUNC_HW);
        pwm_cfg d = cfg(7, 1, 8, 2, 0);
        ASSERT_EQ(pwm_config(4, &d), 0);
        // Configuring channel 4 sets the pair bit in the word of channel 3; its own word holds
        // just the divider, 2 * (2 - 1) = 2.
        EXPECT_EQ(readl(PWMX_BASE + PWMX_CTRL(3)), PWMX_PAIR);
        EXPECT_EQ(readl(PWMX_BASE + PWMX_CTRL(4)), 2u);   // reconfigured: enable bit cleared
        ASSERT_EQ(pwm_enable(4), 0);
        // Channels 3 and 4 take pins 33 and 34 as outputs, whoever had them.
        gpio_get_config(33, &func, nullptr, nullptr);
        EXPECT_EQ(func, GPIO_FUNC_OUT);
    });
}

}  // namespace
