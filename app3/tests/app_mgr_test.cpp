// The application manager and the guarded switch: the chain from the root to the current
// application, exclusive children, sideways switches, a full table, busy applications and the
// pending switch, and bad input.
#include "app_fixture.h"

using namespace apptest;

namespace {

class AppMgr : public App {};

// Messages are left out, so a chain case compares starts and stops alone. The events are read and
// not cleared; a test that wants a fresh trace has to begin with an empty list.
std::vector<std::string> trace()
{
    std::vector<std::string> v;
    for (const app_event &e : events())
        if (e.what != "msg") v.push_back(std::to_string(e.app) + " " + e.what);
    return v;
}

}  // namespace

TEST_F(AppMgr, ChainSwitches)
{
    struct sw {
        const char *what;
        // Application ids follow registration order from 1, as 0 is the root. Path 1, 3, 4 shows
        // the longest chain: 3 is exclusive, so 1 stops before it starts; on leaving 3, its parent
        // 1 starts again, and then 4 starts beside it.
        std::vector<int> path;                 // switches, in order
        std::vector<std::string> trace;        // starts and stops they cause
        int current;
    };
    // App 1 and 2: tier 1; app 3: tier 2 exclusive; app 4: tier 2 non-exclusive.
    const sw cases[] = {
        {"to the current application: nothing", {1, 1}, {"1 start"}, 1},
        {"exclusive child stops its parent, pop resumes it", {1, 3, 1}, {"1 start", "1 stop", "3 start", "3 stop", "1 start"}, 1},
        {"non-exclusive child: pop only stops the child", {1, 4, 1}, {"1 start", "4 start", "4 stop"}, 1},
        {"swap exclusive for non-exclusive restarts the parent", {1, 3, 4}, {"1 start", "1 stop", "3 start", "3 stop", "1 start", "4 start"}, 4},
        {"sideways at tier 1", {1, 2}, {"1 start", "1 stop", "2 start"}, 2},
        {"from a child to the parent's sibling", {1, 4, 2}, {"1 start", "4 start", "4 stop", "1 stop", "2 start"}, 2},
    };
    run([&] {
        for (const sw &c : cases) {
            register_apps({{1, 0}, {1, 0}, {2, APP_GF_EXCLUSIVE}, {2, 0}});
            for (int id : c.path) EXPECT_EQ(app_mgr_switch(id), 0) << c.what;
            EXPECT_EQ(trace(), c.trace) << c.what;
            EXPECT_EQ(app_mgr.current, c.current) << c.what;
            // the chain from the root reaches the current application
            int id = 0, n = 0;
            while (test_app(id).child && n++ < 8) id = test_app(id).child;
            EXPECT_EQ(id, c.current) << c.what;
        }
    });
}

TEST_F(AppMgr, SidewaysRefusedWhileNotReady)
{
    run([&] {
        register_apps({{1, 0}, {1, 0}});
        ASSERT_EQ(app_mgr_switch(1), 0);
        // Without the ready flag, application 1 cannot be stopped to make way for its sibling. The
        // refusal must come before any stop or start, hence the empty event list.
        test_app(1).gflags &= ~APP_GF_READY;
        events().clear();
        EXPECT_EQ(app_mgr_switch(2), -1);
        EXPECT_TRUE(logged_has("Stop running application first!"));
        EXPECT_TRUE(events().empty());
        EXPECT_EQ(app_mgr.current, 1);
    });
}

TEST_F(AppMgr, TableFull)
{
    run([&] {
        // Static, so the addresses given to the manager stay valid after the lambda returns.
        static app_descriptor *table[APP_MGR_CAPACITY];
        static app_descriptor d[APP_MGR_CAPACITY + 1];
        app_mgr_init(table, APP_MGR_CAPACITY);
        // Registration answers the slot index, counting from 0; once the table is full it answers
        // -1 and the count stays at the capacity.
        for (int i = 0; i < APP_MGR_CAPACITY; i++) EXPECT_EQ(app_mgr_register(&d[i]), i);
        EXPECT_EQ(app_mgr_register(&d[APP_MGR_CAPACITY]), -1);
        EXPECT_TRUE(logged_has("Fatal Error! No space for more apps"));
        EXPECT_EQ(app_mgr.count, APP_MGR_CAPACITY);
        // a switch to the identifier the car recorder keeps for it is refused
        EXPECT_EQ(app_util_switch_app(-1), -1);
        EXPECT_TRUE(logged_has("This app is not registered"));
    });
}

TEST_F(AppMgr, BusyApplicationGetsTheRequestAndThePendingSwitchCompletes)
{
    run([&] {
        register_apps({{1, 0}, {1, 0}});
        ASSERT_EQ(app_mgr_switch(1), 0);
        test_app(1).gflags |= APP_GF_BUSY;
        events().clear();
        // 1 means blocked and handed on: the busy application gets a message with the target in
        // p1, the target is kept in pending_app, and the current application does not change.
        EXPECT_EQ(app_util_switch_app(2), 1);
        EXPECT_TRUE(logged_has("App switch target app_id = 2 is blocked"));
        EXPECT_TRUE(logged_has("App switch is blocked by busy app_id = 1"));
        ASSERT_EQ(events().size(), 1u);
        EXPECT_EQ(events()[0].app, 1);
        EXPECT_EQ(events()[0].msg, HMSG_APP_BUSY_SWITCH);
        EXPECT_EQ(events()[0].p1, 2u);
        EXPECT_EQ(app_status.pending_app, 2);
        EXPECT_EQ(app_mgr.current, 1);
        // the busy application finishes and takes up the pending switch
        test_app(1).gflags &= ~APP_GF_BUSY;
        // Clearing the busy flag switches nothing by itself; the pending id has to be passed to
        // the switch again.
        EXPECT_EQ(app_util_switch_app(app_status.pending_app), 0);
        EXPECT_EQ(app_mgr.current, 2);
        // a held application blocks too, but nobody is told
        test_app(2).gflags |= APP_GF_HOLD;
        events().clear();
        // The answer is 0 although no switch took place, so 0 alone does not prove a switch;
        // app_mgr.current tells.
        EXPECT_EQ(app_util_switch_app(1), 0);
        EXPECT_EQ(app_mgr.current, 2);
        EXPECT_TRUE(events().empty());
    });
}

TEST_F(AppMgr, BadInputChangesNothing)
{
    run([&] {
        register_apps({{1, 0}});
        ASSERT_EQ(app_mgr_switch(1), 0);
        events().clear();
        // With the root and one application, the valid ids are 0 and 1. The ids tried are the
        // first past the end, one far beyond it and a negative one.
        for (int id : {2, 40, -3}) {
            EXPECT_EQ(app_mgr_switch(id), -1) << id;
            EXPECT_TRUE(logged_has("Fatal Error! Invalid app id: app_id = " + std::to_string(id) + " / app_num = 2")) << id;
            EXPECT_EQ(app_mgr_pop_to(id), -1) << id;
            EXPECT_EQ(app_mgr_swap(id), -1) << id;
        }
        // Starts as a real pointer, so the null afterwards shows that the failed lookup overwrote
        // it.
        app_descriptor *d = &test_app(0);
        EXPECT_EQ(app_mgr_get_app(7, &d), -1);
        EXPECT_EQ(d, nullptr);
        EXPECT_EQ(app_mgr.current, 1);
        EXPECT_TRUE(events().empty());
        // Returning the sum exposes both arguments: a card-ready call with 5 must answer 5, so the
        // other argument is 0.
        auto hook = [](UW a, UW b) -> int { return static_cast<int>(a + b); };
        EXPECT_EQ(app_hook_set(25, hook), -1);
        EXPECT_EQ(app_hook_set(-1, hook), -1);
        EXPECT_EQ(app_hook_card_ready(0), -1);    // empty slot
        EXPECT_EQ(app_hook_set(4, hook), 0);
        EXPECT_EQ(app_hook_card_ready(5), 5);
        EXPECT_EQ(app_timer_register(0, nullptr), -1);
        // The callback is a real one here, so the refusal is down to the group number 8.
        EXPECT_EQ(app_timer_register(8, cardv_led_blink_cb), -1);
        EXPECT_EQ(app_timer_unregister(0, nullptr), -1);
        for (const app_timer_group &g : app_timer_groups) EXPECT_EQ(g.count, 0);
    });
}

TEST_F(AppMgr, StoresAndStrings)
{
    run([&] {
        app_set_vout_system(0);
        EXPECT_EQ(app_get_vout_mode_id(4), 1);
        app_set_vout_system(1);
        EXPECT_EQ(app_get_vout_mode_id(4), 7);
        EXPECT_EQ(app_get_vout_mode_id(9), -1);
        EXPECT_EQ(app_check_hdmi_edid(0), -1);   // no HDMI connected
        // Conversion stops at the first character that is not a digit, leaving 123.
        const uint16_t n[] = {'1', '2', '3', 'a', 0};
        EXPECT_EQ(app_wtoi(n), 123);
        uint16_t s[] = {'a', ',', 'b', 'c', ',', ',', 'd', 0};
        const uint16_t sep[] = {',', 0};
        std::vector<size_t> lens;
        // The first call takes the string, later ones take null and go on from the kept position.
        // The empty field between the two commas is skipped, giving a, bc and d.
        for (uint16_t *t = app_wcstok(s, sep); t; t = app_wcstok(nullptr, sep)) lens.push_back(app_wcslen(t));
        EXPECT_EQ(lens, (std::vector<size_t>{1, 2, 1}));
        uint16_t d[8] = {'x', 0};
        const uint16_t yz[] = {'y', 'z', 0};
        app_wcscat(d, yz);
        EXPECT_EQ(app_wcslen(d), 3u);
        EXPECT_EQ(app_wcsrchr(d, 'z'), d + 2);
        EXPECT_EQ(app_wcsstr(d, yz), d + 1);
        EXPECT_EQ(app_wcschr(d, 'q'), nullptr);
    });
}
