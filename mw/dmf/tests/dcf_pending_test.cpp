// The pending queue of open objects and the pending lists.

#include "dcf_world.h"

using namespace dcftest;

namespace {

// Exercises two separate structures: a fixed queue of eight object indexes, each with a ready
// mark, and a linked list that sums sizes per index. The queue test fills, marks, frees and
// refills one queue, so each check rests on the state left by those before it. The list test adds,
// takes out and finally releases.
class DcfPending : public DcfCore {};

TEST_F(DcfPending, QueueHoldsEightOpenObjects)
{
    run([&] {
        dcf_pending_queue q;
        dcf_pending_queue_init(&q);
        for (int i = 1; i <= 8; i++)
            ASSERT_EQ(add_to_pending_queue(&q, (uint32_t)dcf_make_index(100, i)), 0);
        EXPECT_EQ(pending_queue_is_full(&q), 1);
        const dcf_pending_queue before = q;
        EXPECT_EQ(add_to_pending_queue(&q, (uint32_t)dcf_make_index(100, 9)), -1);
        EXPECT_EQ(memcmp(&q, &before, sizeof q), 0);   // the ninth changes nothing

        const uint32_t a = (uint32_t)dcf_make_index(100, 3);
        EXPECT_EQ(check_object_closed(&q, (uint32_t)dcf_make_index(200, 1)), 1);   // never queued
        EXPECT_EQ(check_object_closed(&q, a), 0);
        EXPECT_EQ(set_ready_to_pending_queue(&q, a, 0), 0);
        EXPECT_EQ(check_object_closed(&q, a), 1);
        EXPECT_EQ(set_ready_to_pending_queue(&q, (uint32_t)dcf_make_index(200, 1), 0), -1);
        EXPECT_EQ(set_ready_to_pending_queue(&q, 0, 0), -1);
        EXPECT_EQ(check_object_closed(nullptr, a), -1);

        EXPECT_EQ(remove_from_pending_queue(&q, a), 0);
        EXPECT_EQ(remove_from_pending_queue(&q, a), -1);
        EXPECT_EQ(pending_queue_is_full(&q), 0);
        // The freed slot is the head: the next object goes there.
        ASSERT_EQ(add_to_pending_queue(&q, (uint32_t)dcf_make_index(100, 20)), 0);
        // Index 3 was the third one added, so it sat in slot 2, and the new object lands in
        // exactly that slot.
        EXPECT_EQ(q.index[2], (uint32_t)dcf_make_index(100, 20));
        // With 1 as the last argument the index is ignored and every slot becomes ready. The same
        // index 0 was refused above with a 0 there.
        EXPECT_EQ(set_ready_to_pending_queue(&q, 0, 1), 0);
        for (uint8_t rd : q.ready) EXPECT_EQ(rd, 1);
    });
}

TEST_F(DcfPending, ListAccumulatesSizes)
{
    run([&] {
        dcf_pending_node *list = nullptr;
        ASSERT_EQ(add_pending_dcf_ele(&list, 10, 100), 0);
        ASSERT_EQ(add_pending_dcf_ele(&list, 11, 5), 0);
        ASSERT_EQ(add_pending_dcf_ele(&list, 10, 23), 0);
        ASSERT_EQ(add_pending_dcf_ele(&list, 12, 1), 0);
        // The two entries for 10 share one node, 100 + 23 = 123. Asking also removes the node, so
        // the second call gets 0.
        EXPECT_EQ(check_pending_dcf_ele(&list, 10), 123u);
        EXPECT_EQ(check_pending_dcf_ele(&list, 10), 0u);
        EXPECT_EQ(check_pending_dcf_ele(&list, 12), 1u);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->index, 11u);
        EXPECT_EQ(list->next, nullptr);
        EXPECT_EQ(release_pending_list(&list), 0);
        EXPECT_EQ(list, nullptr);
    });
}

}  // namespace
