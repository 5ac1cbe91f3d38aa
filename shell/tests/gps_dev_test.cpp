// The GPS receiver device table: slot and callback indexes out of range are refused before any
// slot is read, a full table refuses one more, and a replaced callback is the one in force.
#include <gtest/gtest.h>

#include <string.h>

#include <soc/dram.h>

#include "shell/gps_dev.h"

namespace {

int g_removed = -1;
int remove_op(int slot) { g_removed = slot; return 0; }
int read_op(int slot, void *) { return 100 + slot; }
UW g_cb_a, g_cb_b;
int cb_one(UW a, UW b) { g_cb_a = a; g_cb_b = b; return 0; }
int cb_two(UW a, UW) { g_cb_a = a + 1000; return 0; }

class GpsDev : public ::testing::Test {
protected:
    void SetUp() override {
        soc::dram_power_loss();
        ASSERT_EQ(gps_dev_probe(), 0);   // an empty probe table: nothing found, all cleared
    }
    gps_dev_desc desc(const char *name) {
        gps_dev_desc d{};
        strncpy(d.name, name, sizeof d.name - 1);
        d.read = read_op;
        d.remove = remove_op;
        return d;
    }
};

TEST_F(GpsDev, ProbeFindsNothingAndFourSlotsFill) {
    EXPECT_EQ(gps_dev_list_head(), nullptr);
    for (int i = 0; i < GPS_DEV_SLOTS; i++) {
        gps_dev_desc d = desc("ublox");
        EXPECT_EQ(gps_dev_register(&d), i);
    }
    gps_dev_desc d = desc("extra");
    EXPECT_EQ(gps_dev_register(&d), -1);
    EXPECT_EQ(gps_dev_register(nullptr), -1);
    EXPECT_EQ(gps_dev_read(2, nullptr), 102);
    EXPECT_EQ(gps_dev_open("ublox"), -1);   // no probe function knows a slot
}

TEST_F(GpsDev, SlotIndexesOutsideTheTableAreRefusedFirst) {
    gps_dev_desc d = desc("a");
    ASSERT_EQ(gps_dev_register(&d), 0);
    struct { int slot; int remove, clear, read; } cases[] = {
        {-1, -2, -2, -1}, {4, -2, -2, -1}, {1000000, -2, -2, -1}, {-1000000, -2, -2, -1},
        {1, -1, 0, -1},   // a free slot: no remove or read operation
    };
    for (const auto &c : cases) {
        g_removed = -1;
        EXPECT_EQ(gps_dev_remove(c.slot), c.remove) << c.slot;
        EXPECT_EQ(g_removed, -1) << c.slot;
        EXPECT_EQ(gps_dev_clear_slot(c.slot), c.clear) << c.slot;
        EXPECT_EQ(gps_dev_read(c.slot, nullptr), c.read) << c.slot;
    }
    EXPECT_EQ(gps_dev_remove(0), 0);
    EXPECT_EQ(g_removed, 0);
    EXPECT_EQ(gps_dev_read(0, nullptr), -1);   // the slot is free again
}

TEST_F(GpsDev, CallbacksReplaceClearAndRefuseBadIndexes) {
    EXPECT_EQ(gps_dev_call_cb(0, 1, 2), -4);
    EXPECT_EQ(gps_dev_set_cb(4, cb_one), 0);
    EXPECT_EQ(gps_dev_set_cb(4, cb_two), -8);   // replaced: the new one is in force
    EXPECT_EQ(gps_dev_call_cb(4, 7, 8), 0);
    EXPECT_EQ(g_cb_a, 1007u);
    EXPECT_EQ(gps_dev_clear_cb(4), 0);
    EXPECT_EQ(gps_dev_clear_cb(4), -9);
    for (int bad : {-1, 5, 99}) {
        EXPECT_LT(gps_dev_set_cb(bad, cb_one), 0) << bad;
        EXPECT_LT(gps_dev_clear_cb(bad), 0) << bad;
        EXPECT_EQ(gps_dev_call_cb(bad, 1, 2), -4) << bad;
    }
    EXPECT_EQ(gps_dev_set_cb(0, cb_one), 0);
    EXPECT_EQ(gps_dev_call_cb(0, 5, 6), 0);
    EXPECT_EQ(g_cb_b, 6u);
    ASSERT_EQ(gps_dev_probe(), 0);   // the probe clears the callbacks too
    EXPECT_EQ(gps_dev_call_cb(0, 5, 6), -4);
}

}  // namespace
