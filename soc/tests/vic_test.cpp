#include "board_fixture.h"
#include "soc/gpio.h"
#include "soc/vic.h"
#include "zq4/io.h"
#include "zq4/regs/gpio.h"
#include "zq4/regs/vic.h"

namespace {

using vic_test = board_test;

// The kernel's allow mask, one bit per line in 32-bit words; all ones lets the decode choose
// freely.
const uint32_t all_lines[6] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u};

// The firmware's trigger programming: type -> the write-by-number registers, in order.
struct trigger_case {
    // Used to label a failing case and to pick out type 2, which needs an extra acknowledge.
    int type;
    uint32_t regs[3];
    // Expected read-back of the line's bit in the sense (level), both-edges and event (rising or
    // high) registers.
    bool sense, both, event;
    // Pending after each step of: raise, hold, lower, hold.
    bool pending[4];
};
// Edge types stay pending once latched, even after the input moves back; level types follow the
// input. So type 0 is pending in all four steps, while type 4 drops out as soon as the line is
// lowered.
const trigger_case trigger_cases[] = {
    {0, {VIC_EDGE_NR, VIC_SINGLE_NR, VIC_RISING_NR}, false, false, true, {true, true, true, true}},
    {1, {VIC_EDGE_NR, VIC_SINGLE_NR, VIC_FALLING_NR}, false, false, false, {false, false, true, true}},
    {2, {VIC_EDGE_NR, VIC_BOTH_NR, VIC_FALLING_NR}, false, true, false, {true, true, true, true}},
    {3, {VIC_LEVEL_NR, VIC_SINGLE_NR, VIC_FALLING_NR}, true, false, false, {false, false, true, true}},
    {4, {VIC_LEVEL_NR, VIC_SINGLE_NR, VIC_RISING_NR}, true, false, true, {true, true, false, false}},
};

TEST_F(vic_test, trigger_types_program_and_detect) {
    for (const trigger_case &c : trigger_cases) {
        SCOPED_TRACE(c.type);
        // Every case starts from reset, so no trigger bits or latches carry over from the type
        // before.
        soc::board_reset();
        const unsigned line = 40, bit = 8;   // VIC1 bit 8
        // Level-low lines are pending at a low input: start high so each case starts clean.
        soc::vic_set_line(line, true);
        for (uint32_t r : c.regs) writel(VIC1_BASE + r, bit);
        EXPECT_EQ(readl(VIC1_BASE + VIC_SENSE) >> bit & 1, c.sense);
        EXPECT_EQ(readl(VIC1_BASE + VIC_BOTH_EDGES) >> bit & 1, c.both);
        EXPECT_EQ(readl(VIC1_BASE + VIC_EVENT) >> bit & 1, c.event);
        soc::vic_set_line(line, false);
        // Lowering the line just above is itself an edge for types 1 and 2, and would show up as
        // pending in the first step.
        writel(VIC1_BASE + VIC_EDGE_CLEAR, 1u << bit);   // forget the set-up's own edge
        writel(VIC1_BASE + VIC_ENABLE_NR, bit);
        bool seen[4];
        soc::vic_set_line(line, true);
        seen[0] = readl(VIC1_BASE + VIC_IRQ_STATUS) >> bit & 1;
        seen[1] = readl(VIC1_BASE + VIC_IRQ_STATUS) >> bit & 1;
        // Without this the latched rise would keep the bit set, and the check after lowering would
        // pass even if the fall went unnoticed.
        if (c.type == 2) writel(VIC1_BASE + VIC_EDGE_CLEAR, 1u << bit);   // both edges: ack the rise
        soc::vic_set_line(line, false);
        seen[2] = readl(VIC1_BASE + VIC_IRQ_STATUS) >> bit & 1;
        seen[3] = readl(VIC1_BASE + VIC_IRQ_STATUS) >> bit & 1;
        for (int i = 0; i < 4; i++) EXPECT_EQ(seen[i], c.pending[i]) << "step " << i;
    }
}

TEST_F(vic_test, pending_is_latched_and_enabled_until_edge_clear) {
    // The tick set-up's programming: clear in 0x24, set in 0x2c -> rising edge.
    writel(VIC0_BASE + VIC_SENSE, readl(VIC0_BASE + VIC_SENSE) & ~(7u << 12));
    writel(VIC0_BASE + VIC_EVENT, readl(VIC0_BASE + VIC_EVENT) | (7u << 12));
    // The line is still disabled, so the edge shows in the raw status but not in the IRQ status or
    // the output.
    soc::vic_pulse(12);
    EXPECT_EQ(readl(VIC0_BASE + VIC_RAW_STATUS), 1u << 12);
    EXPECT_EQ(readl(VIC0_BASE + VIC_IRQ_STATUS), 0u);
    EXPECT_FALSE(soc::irq_asserted());
    int before = irq_changes();
    writel(VIC0_BASE + VIC_INT_ENABLE, 1u << 12);
    EXPECT_EQ(readl(VIC0_BASE + VIC_IRQ_STATUS), 1u << 12);
    EXPECT_EQ(readl(VIC0_BASE + VIC_INT_ENABLE), 1u << 12);
    EXPECT_TRUE(soc::irq_asserted());
    // Enabling a line that is already latched must notify the listener at once, with no new edge.
    EXPECT_GT(irq_changes(), before);
    EXPECT_EQ(soc::irq_pending_line(all_lines), 12);
    // Disabled: still latched, not presented.
    writel(VIC0_BASE + VIC_DISABLE_NR, 12);
    EXPECT_EQ(readl(VIC0_BASE + VIC_IRQ_STATUS), 0u);
    EXPECT_EQ(soc::irq_pending_line(all_lines), -1);
    writel(VIC0_BASE + VIC_ENABLE_NR, 12);
    // Only now is the latch dropped: disabling hid it, and enabling again would have presented it
    // once more.
    writel(VIC0_BASE + VIC_EDGE_CLEAR, 1u << 12);
    EXPECT_EQ(readl(VIC0_BASE + VIC_RAW_STATUS), 0u);
    EXPECT_FALSE(soc::irq_asserted());
    // Software raise for tests.
    writel(VIC0_BASE + VIC_SOFT_SET, 1u << 12);
    EXPECT_EQ(soc::irq_pending_line(all_lines), 12);
    writel(VIC0_BASE + VIC_SOFT_CLEAR, 1u << 12);
    EXPECT_EQ(soc::irq_pending_line(all_lines), -1);
}

TEST_F(vic_test, storage_registers_read_back) {
    writel(VIC1_BASE + VIC_WORD70, 0x1234);
    writel(VIC1_BASE + VIC_FIELD(17), 0x1fu << VIC_FIELD_SHIFT(17));
    writel(VIC1_BASE + VIC_VALUE_VALID, 1);
    writel(VIC1_BASE + VIC_VALUE, 0xbeef);
    EXPECT_EQ(readl(VIC1_BASE + VIC_WORD70), 0x1234u);
    // Spells out the address by hand to check the macros: five-bit fields, six to a word, put
    // field 17 in word 2 at bit 5 x 5 = 25.
    EXPECT_EQ(readl(VIC1_BASE + 0x74 + 4 * 2) >> 25 & 0x1f, 0x1fu);
    EXPECT_EQ(readl(VIC1_BASE + VIC_VALUE_VALID), 1u);
    EXPECT_EQ(readl(VIC1_BASE + VIC_VALUE), 0xbeefu);
    // The two controllers keep separate storage, so the write to VIC1 must not appear in VIC0.
    EXPECT_EQ(readl(VIC0_BASE + VIC_WORD70), 0u);
}

// High-level GPIO interrupt on a pin, with its bank's cascade enabled.
void gpio_level_irq(unsigned pin) {
    static const uint32_t base[4] = {GPIO0_BASE, GPIO1_BASE, GPIO2_BASE, GPIO3_BASE};
    uint32_t b = base[pin / 32], m = 1u << (pin % 32);
    writel(b + GPIO_SENSE, readl(b + GPIO_SENSE) | m);
    writel(b + GPIO_EVENT, readl(b + GPIO_EVENT) | m);
    writel(b + GPIO_INT_ENABLE, readl(b + GPIO_INT_ENABLE) | m);
    soc::gpio_set_input(pin, true);
}

TEST_F(vic_test, decode_takes_controller_lines_before_gpio_pins) {
    writel(VIC1_BASE + VIC_LEVEL_NR, 8);
    writel(VIC1_BASE + VIC_RISING_NR, 8);
    writel(VIC1_BASE + VIC_ENABLE_NR, 8);
    soc::vic_set_line(40, true);
    gpio_level_irq(11);   // line 75
    EXPECT_EQ(soc::irq_pending_line(all_lines), 40) << "cascade not enabled yet";
    writel(VIC0_BASE + VIC_ENABLE_NR, VIC0_CASCADE_GPIO0);
    // Both lines are now candidates, and 40 wins over 75.
    EXPECT_EQ(soc::irq_pending_line(all_lines), 40);
    EXPECT_EQ(readl(GPIO0_BASE + GPIO_PENDING), 1u << 11);
    uint32_t no40[6] = {~0u, ~(1u << 8), ~0u, ~0u, ~0u, ~0u};
    EXPECT_EQ(soc::irq_pending_line(no40), 75);
    // A cascade line is never taken itself, even when the kernel allows only it.
    uint32_t only_cascade[6] = {1u << 10, 0, 0, 0, 0, 0};
    EXPECT_EQ(soc::irq_pending_line(only_cascade), -1);
    // Masking the pin drops it.
    writel(GPIO0_BASE + GPIO_INT_ENABLE, 0);
    EXPECT_EQ(soc::irq_pending_line(no40), -1);
    // The cascade follows the bank's pending pins, so it falls without a clear in the VIC.
    EXPECT_EQ(readl(VIC0_BASE + VIC_RAW_STATUS) & VIC0_CASCADE_MASK, 0u);
}

TEST_F(vic_test, bank3_pins_come_through_vic1_line19) {
    gpio_level_irq(100);   // bank 3 pin 4
    // The pin is pending in its bank, but the path through VIC1 is still closed.
    EXPECT_EQ(soc::irq_pending_line(all_lines), -1);
    writel(VIC1_BASE + VIC_ENABLE_NR, VIC1_CASCADE_GPIO3);
    EXPECT_EQ(readl(VIC1_BASE + VIC_IRQ_STATUS), 1u << 19);
    EXPECT_EQ(soc::irq_pending_line(all_lines), 100 + 64);
    gpio_level_irq(70);   // bank 2, cascade VIC0 30, lower line wins once enabled
    writel(VIC0_BASE + VIC_ENABLE_NR, VIC0_CASCADE_GPIO2);
    // Both pins are pending now; 70 + 64 = 134 comes before 164.
    EXPECT_EQ(soc::irq_pending_line(all_lines), 70 + 64);
    soc::gpio_set_input(70, false);
    // Bank 3 was never cleared, so its level interrupt reappears once the lower one is gone.
    EXPECT_EQ(soc::irq_pending_line(all_lines), 164);
}

TEST_F(vic_test, gpio_edges_latch_until_cleared_and_outputs_read_back) {
    const uint32_t b = GPIO1_BASE;   // pins 32-63
    EXPECT_EQ(readl(GPIO0_BASE + GPIO_FUNCTION), 0xfffdc1ffu);
    EXPECT_EQ(readl(GPIO3_BASE + GPIO_FUNCTION), 0x3fffffffu);
    // Pin 45 (bit 13): both edges.
    writel(b + GPIO_BOTH_EDGES, 1u << 13);
    writel(b + GPIO_INT_ENABLE, 1u << 13);
    soc::gpio_set_input(45, true);
    EXPECT_EQ(readl(b + GPIO_PENDING), 1u << 13);
    writel(b + GPIO_INT_CLEAR, 1u << 13);
    EXPECT_EQ(readl(b + GPIO_PENDING), 0u);
    // With both edges selected the falling edge must latch as well, after the rise was cleared.
    soc::gpio_set_input(45, false);
    EXPECT_EQ(readl(b + GPIO_PENDING), 1u << 13);
    writel(b + GPIO_INT_CLEAR, 1u << 13);
    // Edges while masked are not kept.
    writel(b + GPIO_INT_ENABLE, 0);
    soc::gpio_set_input(45, true);
    writel(b + GPIO_INT_ENABLE, 1u << 13);
    // Enabling the pin afterwards must not bring back the edge that came while it was masked,
    // though the data register shows the new level.
    EXPECT_EQ(readl(b + GPIO_PENDING), 0u);
    EXPECT_NE(readl(b + GPIO_DATA) & (1u << 13), 0u);
    // Output pin 34 (bit 2): data writes only through the mask, reads back the latch.
    writel(b + GPIO_DIR, 1u << 2);
    writel(b + GPIO_DATA, 1u << 2);
    EXPECT_EQ(readl(b + GPIO_DATA) & (1u << 2), 0u) << "mask bit clear: write ignored";
    writel(b + GPIO_MASK, 1u << 2);
    // Writes all ones, but the mask lets just bit 2 through.
    writel(b + GPIO_DATA, ~0u);
    EXPECT_TRUE(soc::gpio_pin_level(34));
    soc::gpio_set_input(34, false);
    // The pin is an output, so an outside low level does not change what is read.
    EXPECT_NE(readl(b + GPIO_DATA) & (1u << 2), 0u);
}

}  // namespace
