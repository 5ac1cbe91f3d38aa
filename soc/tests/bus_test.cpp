#include "board_fixture.h"
#include "soc/bus.h"
#include "zq4/io.h"
#include "zq4/regs/uart.h"
#include "zq4/regs/vic.h"

namespace {

using bus_test = board_test;

std::string stop_text(void (*access)()) {
    try {
        access();
    } catch (const board_stopped &e) {
        EXPECT_EQ(e.status, 2);
        return e.what();
    }
    ADD_FAILURE() << "the access did not stop the run";
    return "";
}

// Kept out of line so that the caller named in the message is this function.
__attribute__((noinline)) void read_unmapped() { (void)readl(0xf2000000u); }
__attribute__((noinline)) void write_unmapped() { writeb(0xf2000001u, 0x5a); }
__attribute__((noinline)) void read_past_uart() { (void)readl(UART0_BASE + 0x20); }
__attribute__((noinline)) void write_vic_hole() { writel(VIC0_BASE + 0x40, 7); }

TEST_F(bus_test, unmapped_access_stops_naming_address_access_and_caller) {
    std::string r = stop_text(read_unmapped);
    EXPECT_NE(r.find("unmapped register read32 at 0xf2000000 from "), std::string::npos) << r;
    EXPECT_NE(r.find("read_unmapped"), std::string::npos) << r;

    std::string w = stop_text(write_unmapped);
    EXPECT_NE(w.find("unmapped register write8 value 0x5a at 0xf2000001 from "), std::string::npos) << w;
    EXPECT_NE(w.find("write_unmapped"), std::string::npos) << w;

    // Just past the last register of a block is unmapped too.
    std::string u = stop_text(read_past_uart);
    EXPECT_NE(u.find("at 0xf1005020"), std::string::npos) << u;
}

TEST_F(bus_test, hole_inside_a_block_stops_naming_the_device) {
    std::string w = stop_text(write_vic_hole);
    EXPECT_NE(w.find("no such register write32 value 0x7 at 0xf0003040 (vic0+0x40) from "),
              std::string::npos) << w;
    EXPECT_NE(w.find("write_vic_hole"), std::string::npos) << w;
}

TEST_F(bus_test, register_access_advances_the_clock) {
    soc::sim_time t0 = soc::now();
    for (int i = 0; i < 10; i++) (void)readl(VIC0_BASE + VIC_RAW_STATUS);
    EXPECT_EQ(soc::now() - t0, 10 * soc::reg_access_step);
    zq4_delay_ns(1000);
    EXPECT_EQ(soc::now() - t0, 10 * soc::reg_access_step + 1000);
}

// A block that answers every 32-bit read with its own tag and keeps the last value written.
class tagged_block final : public soc::device {
public:
    explicit tagged_block(uint32_t tag) : tag_(tag) {}
    const char *name() const override { return "tagged"; }
    uint32_t read(uint32_t offset, unsigned) override { return tag_ + offset; }
    void write(uint32_t, uint32_t value, unsigned) override { last = value; }
    uint32_t last = 0;

private:
    uint32_t tag_;
};

// Two blocks whose pages share a slot of the bus's table of windows found lately: taking turns,
// each access still reaches its own block, and an address past a window found lately (in the
// same page) is still unmapped.
TEST_F(bus_test, blocks_sharing_a_table_slot_each_answer_for_their_own_addresses) {
    constexpr uint32_t a_base = 0xf2000000u;
    uint32_t b_base = 0;
    for (uint32_t page = (a_base >> 12) + 1; !b_base; page++)
        if (soc::bus_detail::recent_slot(page << 12) == soc::bus_detail::recent_slot(a_base)) b_base = page << 12;
    tagged_block a(0x1000), b(0x2000);
    soc::bus_map(a_base, 0x100, &a);
    soc::bus_map(b_base, 0x100, &b);
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(readl(a_base + 4 * i), 0x1000u + 4 * i);
        EXPECT_EQ(readl(b_base + 4 * i), 0x2000u + 4 * i);
        writel(a_base, 10 + i);
        writel(b_base, 20 + i);
        EXPECT_EQ(a.last, 10 + i);
        EXPECT_EQ(b.last, 20 + i);
    }
    // Window a found lately; 0x100 past its base (same page) belongs to nobody.
    EXPECT_EQ(readl(a_base + 0xfc), 0x10fcu);
    std::string r = stop_text([] { (void)readl(0xf2000100u); });
    EXPECT_NE(r.find("unmapped register read32 at 0xf2000100"), std::string::npos) << r;
    soc::bus_unmap(&a);
    soc::bus_unmap(&b);
}

}  // namespace
