// The pickup file list: the linked order over reused slots, the 65th add refused, removal at the
// head, the tail and inside, the walks' ends, names that do not fit, and numbers.
#include <gtest/gtest.h>

#include "log_text.h"
#include "rec_fixture.h"

#include "app3/app_pickup.h"

using namespace rectest;

namespace {

class Pickup : public Rec {};

std::vector<std::string> walk()
{
    std::vector<std::string> v;
    char n[APP_PICKUP_NAME_LEN];
    for (int r = app_pickup_get_first_name(n); r == 0; r = app_pickup_get_next_name(n)) v.push_back(n);
    return v;
}

using names = std::vector<std::string>;

TEST_F(Pickup, LinkedOrderOverReusedSlots)
{
    rec_run([] {
        app_pickup_reset();
        for (const char *n : {"P1", "P2", "P3"}) ASSERT_EQ(app_pickup_add_name(n), 0);
        EXPECT_EQ(app_pickup_find_name("P2"), 1);
        EXPECT_EQ(pickup_ctrl.prev, 0);
        ASSERT_EQ(app_pickup_remove_name("P2"), 0);
        EXPECT_EQ(walk(), (names{"P1", "P3"}));
        ASSERT_EQ(app_pickup_add_name("P4"), 0);   // P2's slot, walked last
        EXPECT_EQ(app_pickup_find_name("P4"), 1);
        EXPECT_EQ(walk(), (names{"P1", "P3", "P4"}));
        ASSERT_EQ(app_pickup_remove_name("P4"), 0);   // the tail
        ASSERT_EQ(app_pickup_add_name("P5"), 0);
        EXPECT_EQ(walk(), (names{"P1", "P3", "P5"}));
        ASSERT_EQ(app_pickup_remove_name("P1"), 0);   // the head
        EXPECT_EQ(walk(), (names{"P3", "P5"}));
        EXPECT_EQ(app_pickup_remove_name("P9"), -1);
        EXPECT_EQ(app_pickup_find_name("p3"), -1);    // case matters
        // the walk's end leaves the buffer as it was
        char n[APP_PICKUP_NAME_LEN] = "";
        app_pickup_get_first_name(n);
        app_pickup_get_next_name(n);
        strcpy(n, "kept");
        EXPECT_EQ(app_pickup_get_next_name(n), -1);
        EXPECT_STREQ(n, "kept");
        // a name twice: the one nearer the head goes
        app_pickup_add_name("P3");
        ASSERT_EQ(app_pickup_remove_name("P3"), 0);
        EXPECT_EQ(walk(), (names{"P5", "P3"}));
        // the last entries removed: an empty list
        app_pickup_remove_name("P5");
        app_pickup_remove_name("P3");
        EXPECT_EQ(app_pickup_get_first_name(n), -3);
        EXPECT_EQ(app_pickup_get_next_name(n), -3);
        EXPECT_EQ(pickup_ctrl.blocks, 0);
        // a name that does not fit is refused
        EXPECT_EQ(app_pickup_add_name(std::string(64, 'x').c_str()), -1);
        EXPECT_EQ(pickup_ctrl.count, 0);
        EXPECT_EQ(app_pickup_add_name(std::string(63, 'x').c_str()), 0);
    });
}

TEST_F(Pickup, SixtyFourEntriesInEightBlocks)
{
    rec_run([] {
        app_pickup_reset();
        for (int i = 0; i < 64; i++) ASSERT_EQ(app_pickup_add_num(static_cast<UH>(100 + i)), 0) << i;
        EXPECT_EQ(pickup_ctrl.blocks, 8);
        const pickup_ctrl_rec before = pickup_ctrl;
        EXPECT_EQ(app_pickup_add_num(999), -1);
        EXPECT_TRUE(logtext::printed("[RiviZoz - Pickup] Pickup file list is full !", 2));
        EXPECT_EQ(memcmp(&before, &pickup_ctrl, sizeof before), 0);
        // a removal in the first block moves the search back there
        ASSERT_EQ(app_pickup_remove_num(103), 0);
        EXPECT_EQ(pickup_ctrl.cur_block, 0);
        ASSERT_EQ(app_pickup_add_num(500), 0);
        EXPECT_EQ(pickup_ctrl.tail, 3);
        std::vector<int> v;
        for (int r = app_pickup_get_first_num(); r >= 0; r = app_pickup_get_next_num()) v.push_back(r);
        ASSERT_EQ(v.size(), 64u);
        EXPECT_EQ(v[2], 102);
        EXPECT_EQ(v[3], 104);
        EXPECT_EQ(v.back(), 500);
        EXPECT_EQ(app_pickup_remove_num(103), -1);
        app_pickup_reset();
        EXPECT_EQ(app_pickup_get_first_num(), -3);
        EXPECT_EQ(app_pickup_get_next_num(), -3);
    });
}

}  // namespace
