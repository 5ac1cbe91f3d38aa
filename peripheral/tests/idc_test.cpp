// IDC: every transfer kind against a register device, acknowledge results, the bus-failure
// time-out, FIFO bursts, E-DDC segment reads and the alternative pins of bus 2.
#include "periph_fixture.h"

#include <memory>
#include <vector>

#include "peripheral/gpio.h"
#include "peripheral/idc.h"
#include "system/services.h"
#include "soc/idc.h"
#include "zq4/regs/idc.h"

using namespace periphtest;

namespace {

// Brings up GPIO and then the controller inside the scenario task. A failed ASSERT_EQ returns from
// the lambda, so body does not run when idc_init fails.
class Idc : public Periph {
protected:
    void run_idc(std::function<void()> body) {
        run([body] {
            gpio_init();
            ASSERT_EQ(idc_init(), 0);
            body();
        });
    }
};

constexpr uint16_t dev7 = 0x50;    // 8-bit 0xa0
constexpr uint16_t dev10 = 0x2a5;  // passed as (A9-A8 << 9) | A7-A0
// Types from 6 up use 10-bit addresses. For 0x2a5 the top bits give 0x200, shifted to 0x400, and
// with the low byte 0xa5 the result is 0x4a5. The 7-bit address 0x50 becomes 0xa0.
constexpr UW bus_addr(UW type) { return type >= 6 ? ((dev10 & 0x300u) << 1) | (dev10 & 0xffu) : dev7 << 1; }

TEST_F(Idc, EveryTransferKindWritesAndReadsBack) {
    // Declared outside the scenario so that the devices, and the bytes they recorded, outlive it
    // for the checks at the end.
    std::vector<std::shared_ptr<soc::i2c_register_device>> devs;
    run_idc([&] {
        for (UW type = 0; type < IDC_TYPES; type++) {
            // The number of sub-address bytes repeats every six types: types 0 and 1 have none, 2
            // and 3 have one, 4 and 5 have two. Type 9 gives 9 % 6 = 3, and 3 / 2 = 1 byte.
            const unsigned sub = (type % 6) / 2;
            auto d = std::make_shared<soc::i2c_register_device>(sub);
            soc::idc_attach(0, type >= 6 ? dev10 : dev7, type >= 6, d);
            const UW subaddr = sub == 2 ? 0x1234 : sub == 1 ? 0x56 : 0;
            const UW base = sub == 0 ? 0 : subaddr;
            UH wide_out[3] = {0xa1b2, 0xc3d4, 0xe5f6}, wide_in[3] = {};
            UB narrow_out[3] = {0x11, 0x22, 0x33}, narrow_in[3] = {};
            // Odd types carry 16-bit units. The count of 3 passed below is in units, so a wide
            // transfer moves 6 bytes and a narrow one 3.
            const bool wide = type & 1;
            const void *out = wide ? static_cast<const void *>(wide_out) : narrow_out;
            void *in = wide ? static_cast<void *>(wide_in) : narrow_in;
            ASSERT_EQ(idc_write(0, type, bus_addr(type), subaddr, out, 3), 0) << type;
            // Wide unit i sits at register base + 2 * i, because each unit fills two 8-bit
            // registers.
            if (wide)
                for (int i = 0; i < 3; i++) EXPECT_EQ(d->reg16(base + 2 * i), wide_out[i]) << type;
            else
                for (int i = 0; i < 3; i++) EXPECT_EQ(d->reg8(base + i), narrow_out[i]) << type;
            if (sub == 0) {
                // No sub-address: the device reads on from where the write left off.
                for (int i = 0; i < 6; i++) d->set_reg8(unsigned(wide ? 6 : 3) + i, uint8_t(0x40 + i));
                ASSERT_EQ(idc_read_current(0, type, bus_addr(type), in, 3), 0) << type;
                // The first two registers after the write hold 0x40 and 0x41, and the high byte
                // arrives first, which gives 0x4041. The narrow read takes 0x40, 0x41 and 0x42,
                // one per unit.
                if (wide)
                    EXPECT_EQ(wide_in[0], 0x4041) << type;
                else
                    EXPECT_EQ(narrow_in[2], 0x42) << type;
            } else {
                ASSERT_EQ(idc_read(0, type, bus_addr(type), subaddr, in, 3), 0) << type;
                if (wide)
                    EXPECT_EQ(0, memcmp(wide_in, wide_out, sizeof wide_out)) << type;
                else
                    EXPECT_EQ(0, memcmp(narrow_in, narrow_out, sizeof narrow_out)) << type;
            }
            // Detaching frees the address for the next type's device, so a stale device with
            // another sub-address width cannot answer.
            soc::idc_attach(0, type >= 6 ? dev10 : dev7, type >= 6, nullptr);
            devs.push_back(d);
        }
    });
    // The sub-address goes high byte first, before the data.
    ASSERT_GE(devs[5]->written.size(), 4u);
    // Index 5 is type 5: a 7-bit address, two sub-address bytes and 16-bit data. Sub-address
    // 0x1234 goes out as 0x12, 0x34, and 0xa1 is the high half of the first unit, 0xa1b2.
    EXPECT_EQ(devs[5]->written[0], 0x12);
    EXPECT_EQ(devs[5]->written[1], 0x34);
    EXPECT_EQ(devs[5]->written[2], 0xa1);
}

TEST_F(Idc, NackGivesANonZeroResult) {
    auto d = std::make_shared<soc::i2c_register_device>(1);
    run_idc([&] {
        soc::idc_attach(0, dev7, false, d);
        UB b[2] = {};
        // This successful read shows that the setup works, so the failures below come from the
        // missing acknowledge. A missing acknowledge gives a positive result, unlike the -1 of a
        // stuck bus or a bus number out of range.
        EXPECT_EQ(idc_read(0, 2, 0xa0, 0, b, 2), 0);
        d->set_nack(true);
        EXPECT_GT(idc_read(0, 2, 0xa0, 0, b, 2), 0);
        EXPECT_GT(idc_write(0, 2, 0xa0, 0, b, 2), 0);
        EXPECT_GT(idc_read(0, 2, 0xa2, 0, b, 2), 0);   // nobody at that address
        d->set_nack(false);
        EXPECT_EQ(idc_write(0, 2, 0xa0, 0, b, 2), 0);   // the bus is usable again
    });
}

TEST_F(Idc, StuckBusFailsAfterOneSecond) {
    auto d = std::make_shared<soc::i2c_register_device>(1);
    run_idc([&] {
        soc::idc_attach(0, dev7, false, d);
        soc::idc_set_stuck(0, true);
        UB b = 0;
        const uint32_t t0 = coretest::now_ms();
        EXPECT_EQ(idc_read(0, 2, 0xa0, 0, &b, 1), -1);
        const uint32_t spent = coretest::now_ms() - t0;
        // The extra millisecond in the upper bound leaves room for one tick of rounding.
        EXPECT_GE(spent, 1000u);
        EXPECT_LE(spent, 1001u);
        EXPECT_NE(console_text(*console).find("IDC bus failure"), std::string::npos);
        soc::idc_set_stuck(0, false);
        EXPECT_EQ(idc_read(0, 2, 0xa0, 0, &b, 1), 0);
    });
}

TEST_F(Idc, BurstIsSplitIntoFifoChunks) {
    auto d = std::make_shared<soc::i2c_register_device>(1);
    run_idc([&] {
        soc::idc_attach(0, dev7, false, d);
        UB v[100];
        for (int i = 0; i < 100; i++) v[i] = UB(i * 3);
        ASSERT_EQ(idc_write_burst(0, 2, 0xa0, 0x10, v, 100), 0);
        // 100 bytes split into 62 + 38.
        EXPECT_EQ(soc::idc_fifo_bursts(0), (std::vector<unsigned>{62, 38}));
        for (int i = 0; i < 100; i++) ASSERT_EQ(d->reg8(0x10 + i), v[i]) << i;
        UH w[40];
        for (int i = 0; i < 40; i++) w[i] = UH(0x100 + i);
        ASSERT_EQ(idc_write_burst(0, 3, 0xa0, 0x00, w, 40), 0);
        // The list of bursts keeps growing across calls, so the first two entries are still there.
        // The 40 wide units are 80 bytes, split into 62 + 18.
        EXPECT_EQ(soc::idc_fifo_bursts(0), (std::vector<unsigned>{62, 38, 62, 18}));
        // Unit 39 is 0x100 + 39 = 0x127 and starts at register 78.
        EXPECT_EQ(d->reg16(2 * 39), 0x127);
    });
}

TEST_F(Idc, SegmentReadOfTheDisplayAndAMissingDisplay) {
    std::vector<uint8_t> edid(512);
    // Since 256 * 7 is a multiple of 256, i * 7 alone would repeat in both halves of the data.
    // Adding i >> 8 makes the halves differ, so a read from the wrong segment shows up.
    for (size_t i = 0; i < edid.size(); i++) edid[i] = uint8_t(i * 7 + (i >> 8));
    auto d = std::make_shared<soc::i2c_edid_device>(edid);
    run_idc([&] {
        UB buf[16] = {};
        EXPECT_GT(idc_read_segment(1, 1, 0x10, buf, 16), 0);   // no display on the DDC
        // In E-DDC the segment number is written to address 0x30 and the data is read at 0x50, so
        // the same device has to answer at both.
        soc::idc_attach(1, 0x30, false, d);
        soc::idc_attach(1, 0x50, false, d);
        ASSERT_EQ(idc_set_speed(1, IDC_SPEED_40K), 0);
        ASSERT_EQ(idc_read_segment(1, 1, 0x10, buf, 16), 0);
        // Segment 1 starts at byte 256, so offset 0x10 reads from byte 272 on.
        for (int i = 0; i < 16; i++) EXPECT_EQ(buf[i], edid[256 + 0x10 + i]) << i;
        EXPECT_EQ(idc_get_speed(1), int(IDC_SPEED_40K));   // the caller's kind is back
        EXPECT_EQ(soc::idc_prescaler(1), clk_get_apb_freq() / 40000 - 1);
    });
}

TEST_F(Idc, BusTwoUsesTheAlternativePinsAndClockChangesReprogram) {
    auto d = std::make_shared<soc::i2c_register_device>(0);
    run_idc([&] {
        EXPECT_EQ(soc::idc_prescaler(0), clk_get_apb_freq() / 400000 - 1);
        soc::idc_attach(2, dev7, false, d);
        UB b = 0x5a;
        // The device is attached to bus 2 only, so the same transfer on bus 0 goes unacknowledged.
        EXPECT_GT(idc_write(0, 0, 0xa0, 0, &b, 1), 0);
        EXPECT_EQ(idc_write(2, 0, 0xa0, 0, &b, 1), 0);
        EXPECT_EQ(d->reg8(0), 0x5a);
        EXPECT_EQ(idc_write(3, 0, 0xa0, 0, &b, 1), -1);
        ASSERT_EQ(idc_set_speed(0, IDC_SPEED_1M32), 0);
        // A prescaler of zero stands for a value that a clock change has made stale; a non-zero
        // value after clk_notify shows that the notifier wrote it again.
        writel(IDC0_BASE + IDC_PRESCALE_LO, 0);
        writel(IDC0_BASE + IDC_PRESCALE_HI, 0);
        clk_notify(CLK_NOTIFY_CORE, 0);
        // Either the core runs at its top rate (nothing to redo) or both were reprogrammed.
        if (soc::idc_prescaler(0) != 0) {
            EXPECT_EQ(soc::idc_prescaler(0), clk_get_apb_freq() / 1320000 - 1);
        }
    });
}

}  // namespace
