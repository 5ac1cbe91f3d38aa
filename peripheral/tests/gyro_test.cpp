// The default gyro driver: no gyro, and the configuration's bus behind the register accesses.
#include "periph_fixture.h"

#include <cstring>

#include "peripheral/gyro.h"

using namespace periphtest;

namespace {

// Bus register numbers wrap modulo 32, so the 3-byte write at register 5 below lands in g_regs[5]
// to g_regs[7].
UB g_regs[32];
int bus_read(UW reg, UB *buf, UW n) {
    for (UW i = 0; i < n; i++) buf[i] = g_regs[(reg + i) % 32];
    return 0;
}
int bus_write(UW reg, const UB *buf, UW n) {
    for (UW i = 0; i < n; i++) g_regs[(reg + i) % 32] = buf[i];
    return 0;
}

TEST_F(Periph, DefaultGyroDriverHasNoGyroAndForwardsToTheConfiguredBus) {
    run([this] {
        const gyro_ops *ops = gyro_get_ops();
        // Taking the console text here empties it, so the text taken after the two calls holds
        // only what they printed.
        console_text(*console);
        EXPECT_EQ(ops->sleep(), -1);
        EXPECT_EQ(ops->wakeup(), -1);
        const std::string said = console_text(*console);
        EXPECT_NE(said.find("Gyro Sleep didn't support for this gyro"), std::string::npos);
        EXPECT_NE(said.find("Gyro Wakeup didn't support for this gyro"), std::string::npos);
        gyro_info info;
        // The fill pattern makes sure that the values checked below were written by info() and
        // were not already in the structure.
        std::memset(&info, 0x5a, sizeof info);
        ASSERT_EQ(ops->info(&info), 0);
        EXPECT_EQ(info.id, GYRO_ID_NONE);
        EXPECT_EQ(info.x_used, 1);
        EXPECT_EQ(info.y_used, 1);
        EXPECT_EQ(info.zero_level, 0);

        UB buf[16] = {};
        gyro_cfg_clear();
        EXPECT_EQ(ops->reg_read(0, buf, 4), -1);   // no bus
        EXPECT_EQ(gyro_cfg_set(nullptr), -1);
        gyro_cfg cfg{};
        cfg.reg_read = bus_read;
        cfg.reg_write = bus_write;
        ASSERT_EQ(gyro_cfg_set(&cfg), 0);
        const UB w[3] = {1, 2, 3};
        EXPECT_EQ(ops->reg_write(5, w, 3), 0);
        EXPECT_EQ(ops->reg_read(5, buf, 14), 0);
        // The third byte read from register 5 on is register 7, the last one written.
        EXPECT_EQ(buf[2], 3);
        // buf has room for 16 bytes, so the refusal of 15 comes from the driver's own limit and
        // not from the buffer.
        EXPECT_EQ(ops->reg_read(5, buf, 15), -1);  // more than a read may take
        gyro_cfg_clear();
        EXPECT_EQ(ops->reg_write(5, w, 3), -1);

        EXPECT_EQ(gyro_init_params(nullptr, 1), -1);
        EXPECT_EQ(gyro_init_params(nullptr, 0), -1);
        gyro_params p;
        EXPECT_EQ(gyro_get_params(&p), 0);
        EXPECT_EQ(gyro_get_params(nullptr), -1);
    });
}

}  // namespace
