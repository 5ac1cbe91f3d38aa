// The event queue: events run in (time, posting) order whatever order they were posted in, a
// cancelled event never runs, and events posted or cancelled from inside an event take their
// place in the same order. A seeded mix of posts and cancels is checked against a reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "soc/clock.h"

namespace {

struct expected {
    soc::sim_time t;
    uint64_t order;   // posting order
    int tag;
};

TEST(clock_queue, runs_in_time_then_posting_order_across_cancels) {
    soc::clock_reset();
    std::mt19937 rng(29);
    std::vector<expected> want;
    std::vector<std::pair<soc::event_id, size_t>> posted;   // id, index into want
    std::vector<int> ran;
    std::vector<bool> cancelled;
    uint64_t order = 0;
    auto post = [&](soc::sim_time t, int tag) {
        const size_t at = want.size();
        want.push_back({t, order++, tag});
        cancelled.push_back(false);
        posted.emplace_back(soc::post_at(t, [&ran, tag] { ran.push_back(tag); }), at);
    };
    // Few distinct times, so that many events share one; far ones, cancelled again and again, as a
    // watchdog's re-armed expiry leaves behind.
    for (int i = 0; i < 2000; i++) {
        // The second half cancels more than it posts: most entries in the queue are then stale.
        const int r = int(rng() % 10), posts = i < 1000 ? 9 : 4;
        if (r < posts * 2 / 3) {
            post(soc::sim_time(rng() % 50) * soc::us, i);
        } else if (r < posts) {
            post(soc::sec + soc::sim_time(rng() % 4) * soc::us, i);
        } else if (!posted.empty()) {
            const size_t k = rng() % posted.size();
            soc::cancel(posted[k].first);
            cancelled[posted[k].second] = true;
        }
    }
    // One event posts two more at its own time and cancels a pending one: the new ones run after
    // everything already due then.
    want.push_back({20 * soc::us, order++, 100000});
    cancelled.push_back(false);
    const soc::event_id victim = soc::post_at(30 * soc::us, [&ran] { ran.push_back(-1); });
    want.push_back({30 * soc::us, order++, -1});
    cancelled.push_back(true);
    soc::post_at(20 * soc::us, [&] {
        ran.push_back(100000);
        soc::post_at(soc::now(), [&ran] { ran.push_back(100001); });
        soc::post_at(soc::now(), [&ran] { ran.push_back(100002); });
        soc::cancel(victim);
    });
    want.push_back({20 * soc::us, order++, 100001});
    want.push_back({20 * soc::us, order++, 100002});
    cancelled.push_back(false);
    cancelled.push_back(false);

    soc::advance_to(2 * soc::sec);
    std::vector<expected> live;
    for (size_t i = 0; i < want.size(); i++)
        if (!cancelled[i]) live.push_back(want[i]);
    std::stable_sort(live.begin(), live.end(), [](const expected &a, const expected &b) { return a.t < b.t; });
    std::vector<int> tags;
    for (const expected &e : live) tags.push_back(e.tag);
    EXPECT_EQ(ran, tags);
    EXPECT_FALSE(soc::next_event(nullptr));
    EXPECT_EQ(soc::now(), 2 * soc::sec);
    soc::clock_reset();
}

}  // namespace
