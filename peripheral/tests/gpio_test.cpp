// GPIO pins: functions and the pin table, levels, interrupts on both edges, shared pins.
#include "periph_fixture.h"

#include "peripheral/gpio.h"
#include "soc/gpio.h"
#include "soc/vic.h"
#include "zq4/regs/gpio.h"

using namespace periphtest;

namespace {

class Gpio : public Periph {
protected:
    void run_gpio(std::function<void()> body) {
        run([body] {
            irq_board_init();
            gpio_init();
            body();
        });
    }
};

TEST_F(Gpio, ConfigPinSetsFunctionDirectionAndMask) {
    struct { uint32_t pin, func, dir; } table[] = {
        {0, GPIO_FUNC_OUT, 1}, {31, GPIO_FUNC_IN, 0}, {40, GPIO_FUNC_HW, 0},
        {95, GPIO_FUNC_OUT, 1}, {127, GPIO_FUNC_IN, 0}, {100, GPIO_FUNC_HW, 0},
    };
    run_gpio([&table] {
        for (const auto &c : table) {
            gpio_config_pin(c.pin, c.func);
            uint32_t func = 9, level = 9, dir = 9;
            ASSERT_EQ(gpio_get_config(c.pin, &func, &level, &dir), 0);
            EXPECT_EQ(func, c.func) << c.pin;
            if (c.func != GPIO_FUNC_HW) { EXPECT_EQ(dir, c.dir) << c.pin; }
            const uint32_t bank[] = {GPIO0_BASE, GPIO1_BASE, GPIO2_BASE, GPIO3_BASE};
            EXPECT_TRUE(readl(bank[c.pin / 32] + GPIO_MASK) & (1u << (c.pin % 32))) << c.pin;
        }
        EXPECT_EQ(gpio_count(), 128u);
        EXPECT_EQ(gpio_get_config(128, nullptr, nullptr, nullptr), -1);
    });
}

TEST_F(Gpio, OutputsDriveThePinAndInputsReadTheWorld) {
    run_gpio([] {
        gpio_config_pin(7, GPIO_FUNC_OUT);
        gpio_config_pin(8, GPIO_FUNC_OUT);
        gpio_set_pin(7);
        gpio_set_pin(8);
        gpio_clr_pin(8);   // must leave pin 7 high
        EXPECT_TRUE(soc::gpio_pin_level(7));
        EXPECT_FALSE(soc::gpio_pin_level(8));
        gpio_config_pin(70, GPIO_FUNC_IN);
        soc::gpio_set_input(70, true);
        UH v = 0;
        gpio_read_pin(70, &v);
        EXPECT_EQ(v, 1);
        soc::gpio_set_input(70, false);
        EXPECT_EQ(gpio_get_pin(70), 0u);
        soc::gpio_set_input(127, true);
        gpio_config_pin(130, GPIO_FUNC_OUT);   // ignored
        gpio_set_pin(130);
        EXPECT_EQ(gpio_get_pin(130), 0u);
    });
}

int g_edges;
void count_edge(void *) {
    g_edges++;
    irq_ack(91 + 64);
}

// Pin 91 sits behind line 51, which the ADC routine shares: the pin's own line still gets
// every edge and the ADC routine never takes it for its own.
TEST_F(Gpio, BankThreePinInterruptsPassTheSharedAdcLine) {
    run_gpio([] {
        g_edges = 0;
        gpio_config_pin(91, GPIO_FUNC_IN);
        ASSERT_EQ(gpio_irq_install(91, IRQ_TYPE_BOTH, count_edge), 0);
        for (int i = 0; i < 4; i++) {   // the released key holds pin 91 high
            soc::gpio_set_input(91, i % 2 != 0);
            dly_tsk(1);
        }
        EXPECT_EQ(g_edges, 4);
        EXPECT_EQ(irq_line_get(51)->count_lo, 0u);
        EXPECT_TRUE(irq_line_get(51)->shared);
    });
}

int g_adc_runs;
void adc_source_done(void *) {
    g_adc_runs++;
    soc::vic_set_line(51, false);   // the device drops its level once served
}

// The ADC's own source on line 51 reaches the routines shared on it, beside bank 3's cascade,
// and the pins of bank 3 still go to their own lines while it is raised.
TEST_F(Gpio, TheAdcSourceOnLine51RunsItsSharedRoutine) {
    run_gpio([] {
        g_adc_runs = 0;
        g_edges = 0;
        ASSERT_EQ(irq_request(51, IRQ_FLAG_SHARED, adc_source_done, nullptr), 0);
        ASSERT_EQ(irq_enable(51, adc_source_done), 0);
        const UW before = irq_line_get(51)->count_lo;
        soc::vic_set_line(51, true);
        dly_tsk(1);
        EXPECT_EQ(g_adc_runs, 1);
        EXPECT_EQ(irq_line_get(51)->count_lo, before + 1);
        EXPECT_EQ(irq_get_number(), -1);
        gpio_config_pin(91, GPIO_FUNC_IN);
        ASSERT_EQ(gpio_irq_install(91, IRQ_TYPE_BOTH, count_edge), 0);
        soc::gpio_set_input(91, false);
        dly_tsk(1);
        EXPECT_EQ(g_edges, 1);
        EXPECT_EQ(g_adc_runs, 1);
    });
}

}  // namespace
