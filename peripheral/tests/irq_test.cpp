// Interrupt lines: trigger programming, decode order, request rules, dispatch and statistics.
#include "periph_fixture.h"

#include "soc/gpio.h"
#include "zq4/regs/gpio.h"

using namespace periphtest;

namespace {

// Shared by count_handler and ack_handler, so it gives the number of handler runs, not the number
// of interrupts. A test that checks it must reset it first.
int calls;
void count_handler(void *) { calls++; }
void other_handler(void *) {}
// The argument is the line number itself cast to a pointer, not an address, so it must never be
// dereferenced.
void ack_handler(void *arg) {
    calls++;
    irq_ack(static_cast<UW>(reinterpret_cast<uintptr_t>(arg)));
}

bool bit(uint32_t addr, unsigned b) { return (readl(addr) >> b) & 1u; }

TEST_F(Periph, TriggerTypesProgramControllersAndGpioPins) {
    run([] {
        // The three flags are the bits each type must leave: sense is set for level types, both
        // for either edge, and event for the rising edge or the high level.
        struct { UW type; bool sense, both, event; } table[] = {
            {IRQ_TYPE_RISING, 0, 0, 1}, {IRQ_TYPE_FALLING, 0, 0, 0}, {IRQ_TYPE_BOTH, 0, 1, 0},
            {IRQ_TYPE_LOW, 1, 0, 0},    {IRQ_TYPE_HIGH, 1, 0, 1},
        };
        struct { UW line; uint32_t base, sense, both, event; unsigned b; } targets[] = {
            {5, VIC0_BASE, VIC_SENSE, VIC_BOTH_EDGES, VIC_EVENT, 5},
            {40, VIC1_BASE, VIC_SENSE, VIC_BOTH_EDGES, VIC_EVENT, 8},
            {64 + 37, GPIO1_BASE, GPIO_SENSE, GPIO_BOTH_EDGES, GPIO_EVENT, 5},
        };
        for (const auto &t : targets)
            for (const auto &c : table) {
                // Start from the opposite of what the type wants, so every bit must be written.
                const uint32_t m = 1u << t.b;
                const bool want[3] = {c.sense, c.both, c.event};
                const uint32_t regs[3] = {t.sense, t.both, t.event};
                for (int i = 0; i < 3; i++)
                    writel(t.base + regs[i], want[i] ? readl(t.base + regs[i]) & ~m : readl(t.base + regs[i]) | m);
                ASSERT_EQ(irq_config_type(t.line, c.type), 0);
                EXPECT_EQ(bit(t.base + t.sense, t.b), c.sense) << t.line << " type " << c.type;
                EXPECT_EQ(bit(t.base + t.both, t.b), c.both) << t.line << " type " << c.type;
                EXPECT_EQ(bit(t.base + t.event, t.b), c.event) << t.line << " type " << c.type;
            }
        // A neighbouring pin keeps its programming.
        writel(GPIO1_BASE + GPIO_SENSE, 1u << 6);
        // The write above left pin 37's sense bit at 0 and pin 38's at 1. A rising edge needs
        // sense 0 for pin 37, so the whole register must read back unchanged.
        irq_config_type(64 + 37, IRQ_TYPE_RISING);
        EXPECT_EQ(readl(GPIO1_BASE + GPIO_SENSE), 1u << 6);
        EXPECT_EQ(irq_config_type(64 + 37, 5), -1);
    });
}

TEST_F(Periph, PendingLines40And75DecodeLowestFirst) {
    run([] {
        irq_board_init();
        EXPECT_EQ(irq_get_number(), -1);
        irq_config_type(75, IRQ_TYPE_HIGH);
        irq_unmask(75);
        soc::gpio_set_input(11, true);   // pin 11 = line 75
        EXPECT_EQ(irq_get_number(), 75);
        irq_unmask(40);
        writel(VIC1_BASE + VIC_SOFT_SET, 1u << 8);
        EXPECT_EQ(irq_get_number(), 40);
        writel(VIC1_BASE + VIC_SOFT_CLEAR, 1u << 8);
        EXPECT_EQ(irq_get_number(), 75);
        // The pin is still high, so the -1 that follows comes from the mask alone.
        irq_mask(75);
        EXPECT_EQ(irq_get_number(), -1);
    });
}

TEST_F(Periph, RequestRulesAndLineRange) {
    run([] {
        EXPECT_EQ(irq_request(20, IRQ_FLAG_SHARED, count_handler, nullptr), 0);
        EXPECT_EQ(irq_request(20, IRQ_FLAG_SHARED, other_handler, nullptr), 0);
        // Asking for exclusive use of a line that already has a handler gives -4, whether the line
        // is shared (20) or exclusive (21). Asking to share a line that is held exclusively gives
        // -3.
        EXPECT_EQ(irq_request(20, 0, count_handler, nullptr), -4);
        EXPECT_EQ(irq_request(21, 0, count_handler, nullptr), 0);
        EXPECT_EQ(irq_request(21, IRQ_FLAG_SHARED, other_handler, nullptr), -3);
        EXPECT_EQ(irq_request(21, 0, other_handler, nullptr), -4);
        for (int i = 0; i < 2; i++) EXPECT_EQ(irq_request(20, IRQ_FLAG_SHARED, other_handler, nullptr), 0);
        EXPECT_EQ(irq_request(20, IRQ_FLAG_SHARED, other_handler, nullptr), -2);
        EXPECT_EQ(irq_line_get(20)->handlers, 4);

        EXPECT_EQ(irq_request(192, 0, count_handler, nullptr), -1);
        EXPECT_EQ(irq_enable(192, count_handler), -1);
        EXPECT_EQ(irq_disable(192, count_handler), -1);
        EXPECT_EQ(irq_free(192, count_handler), -1);
        EXPECT_EQ(irq_clear_line(192, count_handler), -1);
        EXPECT_EQ(irq_config_type(192, 0), -1);
        EXPECT_EQ(irq_mask(192), -1);
        EXPECT_EQ(irq_unmask(192), -1);
        EXPECT_EQ(irq_ack(192), -1);
        EXPECT_EQ(irq_enable(22, count_handler), -1);   // nothing attached

        // Each line's statistics take six words, and the last argument of irq_get_stats counts
        // such items, not words.
        UW items[6 * 2];
        EXPECT_EQ(irq_get_stats(0, 1, nullptr, 1), -1);
        EXPECT_EQ(irq_get_stats(0, 1, items, 0), -2);
        // Three lines are asked for with room for two. In the last check the start line is valid,
        // but 191 + 2 runs past the end of the table.
        EXPECT_EQ(irq_get_stats(0, 3, items, 2), -3);
        EXPECT_EQ(irq_get_stats(192, 1, items, 2), -4);
        EXPECT_EQ(irq_get_stats(191, 2, items, 2), -5);
    });
}

TEST_F(Periph, DispatchCallsEnabledHandlersAndCounts) {
    run([] {
        calls = 0;
        irq_board_init();
        irq_config_type(20, IRQ_TYPE_RISING);
        void *line = reinterpret_cast<void *>(uintptr_t(20));
        // The line is edge-triggered, so one handler has to acknowledge it. ack_handler does so
        // and stays enabled for both pulses, while count_handler only counts.
        ASSERT_EQ(irq_request(20, IRQ_FLAG_SHARED | IRQ_FLAG_MASK_RUN, ack_handler, line), 0);
        ASSERT_EQ(irq_request(20, IRQ_FLAG_SHARED | IRQ_FLAG_OPTION, count_handler, nullptr), 0);
        irq_enable(20, ack_handler);
        irq_enable(20, count_handler);
        soc::vic_pulse(20);
        dly_tsk(1);
        // One pulse runs both handlers, which makes 2. With count_handler disabled, the second
        // pulse adds only one, which makes 3.
        EXPECT_EQ(calls, 2);
        irq_disable(20, count_handler);
        soc::vic_pulse(20);
        dly_tsk(1);
        EXPECT_EQ(calls, 3);
        UW it[6];
        ASSERT_EQ(irq_get_stats(20, 1, it, 1), 1);
        EXPECT_EQ(it[0], 20u);
        EXPECT_EQ(it[1], 1u);
        EXPECT_EQ(it[2], 7u);   // mask-while-running, shared, option
        EXPECT_EQ(it[3], 1u);
        // Words 4 and 5 are the high and low halves of a 64-bit interrupt count. It is 2 for two
        // pulses, although handlers ran three times.
        EXPECT_EQ(it[4] * 0x100000000ull + it[5], 2u);
        irq_reset_stats();
        irq_get_stats(20, 1, it, 1);
        EXPECT_EQ(it[5], 0u);
        // Disabling the last enabled handler masks the line: a new edge is not taken.
        irq_disable(20, ack_handler);
        soc::vic_pulse(20);
        dly_tsk(1);
        EXPECT_EQ(calls, 3);
    });
}

TEST_F(Periph, SpuriousInterruptPrintsAndCounts) {
    run([this] {
        irq_board_init();
        irq_config_type(20, IRQ_TYPE_RISING);
        // The handler is attached but never passed to irq_enable, so the dispatcher finds the line
        // in use with nothing to call.
        ASSERT_EQ(irq_request(20, 0, count_handler, nullptr), 0);
        // The line open although its only handler is disabled.
        irq_unmask(20);
        ena_int(20);
        soc::vic_pulse(20);
        dly_tsk(1);
        EXPECT_NE(console_text(*console).find("spurious interrupt on 20 ...!"), std::string::npos);
        UW it[6];
        irq_get_stats(20, 1, it, 1);
        // An interrupt that no handler took still adds to the line's count.
        EXPECT_EQ(it[5], 1u);
    });
}

}  // namespace
