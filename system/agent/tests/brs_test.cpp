// Event trace: ring sizing, triggers, filters, full rings; the trace commands' answers; the
// kernel snapshot item.
#include <vector>

#include "agent/brs.h"
#include "dev_fixture.h"

using namespace devtest;

namespace {

class Trace : public Dev {
protected:
    void TearDown() override {
        trace_reset();
        Dev::TearDown();
    }
};

std::vector<UW> &events() {
    static std::vector<UW> e;
    return e;
}
void listener(UW ev) { events().push_back(ev); }

void hook8(UW value) { trace_hook(8, 0, &value); }

std::vector<UW> ring_values() {
    std::vector<UW> v;
    trace_rec r;
    for (UW i = 0; trace_record(i, &r) == 0; i++)
        v.push_back(r.ev[0]);
    return v;
}

UW cmd(std::vector<UW> req, UW *value = nullptr) {
    UW ans[5] = {};
    brs_serve(req.data(), static_cast<UW>(req.size() * 4), ans);
    if (value)
        *value = ans[1];
    return ans[0];
}

}  // namespace

TEST_F(Trace, SizingAndCommandAnswers) {
    run([] {
        UW v = 0;
        EXPECT_EQ(static_cast<int>(cmd({0x1000e})), -13);       // not configured
        EXPECT_EQ(cmd({0x10007, 0, 100, 0, 0}), 0u);            // 100 bytes: 64 usable
        EXPECT_EQ(cmd({0x10005}, &v), 0u);
        EXPECT_EQ(v, 2u);
        EXPECT_EQ(static_cast<int>(cmd({0x10007, 0, 100, 0, 0})), -19);
        EXPECT_EQ(cmd({0x1000e}), 0u);
        EXPECT_EQ(static_cast<int>(cmd({0x1000e})), -12);
        EXPECT_EQ(cmd({0x1000f}), 0u);
        EXPECT_EQ(static_cast<int>(cmd({0x1000f})), -18);
        std::vector<UW> nine = {0x10012, TRACE_TABLE_START, 9};
        nine.resize(3 + 9 * 4, 0);
        EXPECT_EQ(static_cast<int>(cmd(nine)), -3);
        std::vector<UW> eight = {0x10012, TRACE_TABLE_START, 8};
        eight.resize(3 + 8 * 4, 0);
        EXPECT_EQ(cmd(eight), 0u);
        EXPECT_EQ(static_cast<int>(cmd({0x10006})), -3);   // the counter has no rate here
        EXPECT_EQ(static_cast<int>(cmd({0x10002})), -21);  // not suspended
        EXPECT_EQ(cmd({0x10011}), 0u);
        EXPECT_EQ(static_cast<int>(cmd({0x10011})), -20);
        EXPECT_EQ(cmd({0x10002}), 0u);
        EXPECT_EQ(cmd({0x10003}), 0u);
        EXPECT_EQ(trace_control(), 0u);

        // A larger ring with double buffering holds half the records.
        EXPECT_EQ(cmd({0x10007, 0, 1024, 0, 1}), 0u);
        EXPECT_EQ(trace_capacity(), 16u);
    });
}

TEST_F(Trace, FullRingKeepsNewestOrStops) {
    events().clear();
    run([] {
        ASSERT_EQ(trace_configure(0, 100, 0, 0), TRACE_OK);
        ASSERT_EQ(trace_listen(listener), TRACE_OK);
        EXPECT_EQ(trace_listen(listener), TRACE_LISTENERS);
        hook8(99);   // not recording: nothing is kept
        EXPECT_EQ(trace_count(), 0u);
        ASSERT_EQ(trace_start(), TRACE_OK);
        for (UW v = 1; v <= 5; v++)
            hook8(v);
        EXPECT_EQ(ring_values(), (std::vector<UW>{4, 5}));
        ASSERT_EQ(trace_stop(), TRACE_OK);

        ASSERT_EQ(trace_set_stop_when_full(1), TRACE_OK);
        ASSERT_EQ(trace_start(), TRACE_OK);
        for (UW v = 1; v <= 5; v++)
            hook8(v);
        EXPECT_EQ(ring_values(), (std::vector<UW>{1, 2}));
        EXPECT_EQ(trace_control() & TRACE_RECORDING, 0u);
        EXPECT_EQ(events(), (std::vector<UW>{TRACE_EV_START, TRACE_EV_STOP, TRACE_EV_START, TRACE_EV_FULL}));
        EXPECT_EQ(brs_notice_pending(), 4u);   // the service's own listener keeps them for the host
    });
}

TEST_F(Trace, TriggersAndExclusion) {
    events().clear();
    run([] {
        ASSERT_EQ(trace_configure(0, 1024, 0, 0), TRACE_OK);
        ASSERT_EQ(trace_listen(listener), TRACE_OK);
        // Start on the second record of kind 8 with value 7; stop on value 9; never keep value 5.
        trace_filter start{8, 0, {0, 0}, 0xffffffffu, 7, 0, 0, 2};
        trace_filter stop{8, 0, {0, 0}, 0xffffffffu, 9, 0, 0, 1};
        trace_filter skip{0, 0, {0, 0}, 0xffffffffu, 5, 0, 0, 1};
        ASSERT_EQ(trace_load_table(TRACE_TABLE_START, 1, &start), TRACE_OK);
        ASSERT_EQ(trace_load_table(TRACE_TABLE_STOP, 1, &stop), TRACE_OK);
        ASSERT_EQ(trace_load_table(TRACE_TABLE_EXCLUDE, 1, &skip), TRACE_OK);
        for (UW v : {7u, 1u, 7u, 5u, 2u, 9u, 3u})
            hook8(v);
        EXPECT_EQ(ring_values(), (std::vector<UW>{7, 2, 9}));
        EXPECT_EQ(events(), (std::vector<UW>{TRACE_EV_START_TRIGGER, TRACE_EV_STARTED_BY_TRIGGER,
                                             TRACE_EV_STOP_TRIGGER, TRACE_EV_STOPPED_BY_TRIGGER}));
        trace_rec r;
        ASSERT_EQ(trace_record(0, &r), 0);
        EXPECT_EQ(r.ctx_type, 3);   // a task
        // Interrupt nesting gives the context.
        UW line = 12;
        ASSERT_EQ(trace_start(), TRACE_OK);
        trace_hook(3, 0, &line);
        hook8(4);
        trace_hook(4, 0, nullptr);
        ASSERT_EQ(trace_record(1, &r), 0);
        EXPECT_EQ(r.ctx_type, 1);
        EXPECT_EQ(r.ctx, 12u);
    });
}

TEST_F(Trace, KernelSnapshotItem) {
    run([] {
        UW ans[5];
        UW req[3] = {0x20001, 1, 0};
        brs_serve(req, 8, ans);
        EXPECT_EQ(ans[0], 0u);
        req[0] = 0x20004;
        brs_serve(req, 8, ans);
        ASSERT_EQ(ans[0], 0u);
        const UW *dump = reinterpret_cast<const UW *>(ans[1]);
        ASSERT_NE(dump, nullptr);
        EXPECT_GE(dump[0], 1u);   // at least the running task
        EXPECT_EQ(dump[1], 2u);   // its number + 1
        req[0] = 0x20005;
        req[2] = ans[1];
        brs_serve(req, 12, ans);
        UW bad[2] = {0x20000, 5};
        brs_serve(bad, 8, ans);
        EXPECT_EQ(static_cast<int>(ans[0]), -14);
        bad[1] = 2;
        brs_serve(bad, 8, ans);
        EXPECT_EQ(static_cast<int>(ans[0]), -15);
    });
}
