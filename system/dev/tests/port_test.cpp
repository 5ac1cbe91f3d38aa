// Port services: error numbers, the owner lock's order, reallocation, the guard pattern.
#include <vector>

#include "dev_fixture.h"

using namespace devtest;

// Direction 1 turns 2 into 34 and direction 2 turns it back; 59 and 159 pair up the same way by
// adding or taking off 100. 133 and 134 stay as they are, since taking off 100 would give 33 and
// 34, the results already used for 1 and 2. Direction 3 changes nothing.
TEST(DevErrno, MapsBothWays) {
    struct {
        int n, dir, want;
    } cases[] = {{2, 1, 34}, {1, 1, 33}, {34, 2, 2}, {33, 2, 1}, {133, 1, 133}, {134, 1, 134}, {101, 1, 1},
                 {132, 1, 32}, {135, 1, 35}, {159, 1, 59}, {160, 1, 160}, {22, 2, 122}, {59, 2, 159},
                 {60, 2, 60}, {102, 3, 102}, {0, 2, 0}};
    for (auto &c : cases)
        EXPECT_EQ(dev_map_errno(c.n, c.dir), c.want) << c.n << " dir " << c.dir;
}

TEST_F(Dev, OwnerLockServesWaitersInArrivalOrder) {
    // Static, so the task bodies can reach it without a capture; it keeps its contents between
    // runs and is cleared first.
    static std::vector<int> order;
    order.clear();
    run(
        [this] {
            static UW lock;
            lock = 0;
            ASSERT_EQ(dev_owner_lock(&lock), 0);
            // Nested locking is not counted: the single unlock further down is enough to let the
            // waiters in.
            ASSERT_EQ(dev_owner_lock(&lock), 0);   // the owner passes at once
            // Two waiters queue in turn (the second has the higher priority: order is arrival, not rank).
            spawn(8, [] {
                dev_owner_lock(&lock);
                order.push_back(1);
                dev_owner_unlock(&lock);
                ext_tsk();
            });
            spawn(6, [] {
                dev_owner_lock(&lock);
                order.push_back(2);
                dev_owner_unlock(&lock);
                ext_tsk();
            });
            spawn(4, [] {
                // The delay lets both waiters queue up before the lock is tried by a task that
                // does not own it.
                dly_tsk(1);
                EXPECT_EQ(dev_owner_unlock(&lock), -1);   // not the owner: nobody is woken
                order.push_back(0);
                ext_tsk();
            });
            dly_tsk(5);
            // With only the 0 recorded, both waiters are shown to be still blocked after the
            // refused unlock.
            EXPECT_TRUE(order.size() == 1 && order[0] == 0);
            EXPECT_EQ(dev_owner_unlock(&lock), 0);
            dly_tsk(5);
            EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
            EXPECT_EQ(lock, 0u);
        },
        false);
}

TEST_F(Dev, ReallocKeepsTheHeadAndGuardMarksTenPoints) {
    run(
        [] {
            auto *p = static_cast<UB *>(dev_mem_alloc(64));
            ASSERT_NE(p, nullptr);
            for (int i = 0; i < 64; i++)
                p[i] = static_cast<UB>(i);
            auto *q = static_cast<UB *>(dev_mem_realloc(p, 16));
            ASSERT_NE(q, nullptr);
            for (int i = 0; i < 16; i++)
                EXPECT_EQ(q[i], i);
            auto *r = static_cast<UB *>(dev_mem_realloc(q, 200));   // growing keeps the 16 it had
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r[15], 15);
            EXPECT_EQ(dev_mem_realloc(r, 0), nullptr);
            EXPECT_EQ(dev_mem_free(nullptr), 0);

            UB buf[100];
            memset(buf, 0, sizeof buf);
            // The buffer is described by start, end and length. With 100 bytes the ten marks lie
            // 10 bytes apart, and each covers four bytes, so buf[4] stays 0. Ten such marks need
            // 40 bytes, which is why 39 is refused.
            dev_guard_buf g{buf, buf + 100, 100};
            ASSERT_EQ(buf_guard_fill(&g), 0);
            for (int i = 0; i < 10; i++)
                EXPECT_EQ(buf[i * 10] == 0xef && buf[i * 10 + 3] == 0xde, true) << i;
            EXPECT_EQ(buf[4], 0);
            dev_guard_buf small{buf, buf + 39, 39};
            EXPECT_EQ(buf_guard_fill(&small), -1);
        },
        false);
}

TEST_F(Dev, ReadinessWaitWakesOnlyItsKindAndObject) {
    static std::vector<int> woke;
    woke.clear();
    run(
        [this] {
            // The variables are never read; their addresses serve as the objects waited on.
            static int pipe_a, pipe_b;
            spawn(5, [] {
                EXPECT_EQ(dev_wait_sleep(1, &pipe_a, TMO_FEVR), 0);
                woke.push_back(1);
                ext_tsk();
            });
            spawn(5, [] {
                EXPECT_EQ(dev_wait_sleep(2, &pipe_a, 20), -1);   // nobody wakes writers
                woke.push_back(2);
                ext_tsk();
            });
            spawn(5, [] {
                EXPECT_EQ(dev_wait_sleep(1, &pipe_b, TMO_FEVR), 0);
                woke.push_back(3);
                ext_tsk();
            });
            // An unknown kind returns the error code itself, not -1.
            EXPECT_EQ(dev_wait_sleep(5, &pipe_a, 1), DEV_EINVAL);
            // The result is the number of tasks woken. The second task waits on the same object
            // with another kind and the third on another object, so just one wakes.
            EXPECT_EQ(dev_wait_wake(1, &pipe_a), 1);
            // Longer than the second task's 20 tick limit, so its timeout is recorded before the
            // third task is woken.
            dly_tsk(30);
            EXPECT_EQ(dev_wait_wake(1, &pipe_b), 1);
            EXPECT_EQ(dev_wait_wake(1, &pipe_b), 0);
            dly_tsk(1);
            EXPECT_EQ(woke, (std::vector<int>{1, 2, 3}));
        },
        false);
}
