// The application timers on virtual time: ticks queued as messages in order with the others,
// a group's cyclic handler only while it has callbacks, the menu key repeat.
#include <algorithm>

#include "app_fixture.h"

using namespace apptest;

namespace {

class AppTimer : public App {};

std::vector<uint32_t> &stamps()
{
    static std::vector<uint32_t> s;
    return s;
}
void stamp_cb(int arg)
{
    if (arg == APP_TIMER_TICK) stamps().push_back(coretest::now_ms());
    else stamps().push_back(0xdead);
}
void other_cb(int) {}
int repeat_calls;
std::vector<uint32_t> repeat_at;
void repeat_action()
{
    repeat_calls++;
    repeat_at.push_back(coretest::now_ms());
}

}  // namespace

TEST_F(AppTimer, GroupsAndHandlers)
{
    run([&] {
        stamps().clear();
        const uint32_t t0 = coretest::now_ms();
        ASSERT_EQ(app_timer_register(1, stamp_cb), 0);
        EXPECT_EQ(app_timer_register(1, stamp_cb), 0);   // once only
        EXPECT_EQ(app_timer_groups[1].count, 1);
        EXPECT_EQ(app_timer_groups[1].started, 1);
        const H cyc = app_timer_groups[1].cyc_id;
        T_RCYC r{};
        EXPECT_EQ(ref_cyc(cyc, &r), E_OK);
        // ticks arrive as messages 0xe8030000 + group, in order with other messages
        app_sys_snd_msg(0x1234, 0, 0);
        dly_tsk(2500);
        std::vector<UW> ids;
        mq_msg *m = nullptr;
        while (mq_prcv(hcm.msgq, &m) == 0 && m) {
            ids.push_back(m->msg_id);
            EXPECT_EQ(app_handle_msg(m->msg_id, m->param[0], m->param[1]), 0);
            mq_msg_rel(m);
        }
        EXPECT_EQ(ids, (std::vector<UW>{0x1234, HMSG_TIMER_BASE | 1, HMSG_TIMER_BASE | 1}));
        EXPECT_EQ(stamps(), (std::vector<uint32_t>{t0 + 2500, t0 + 2500}));   // run when handled
        EXPECT_EQ(app_timer_tick(5), -1);   // no callbacks: nothing
        EXPECT_EQ(app_timer_unregister(1, stamp_cb), 0);
        EXPECT_EQ(stamps().back(), 0xdeadu);   // told once that it was removed
        EXPECT_EQ(app_timer_groups[1].started, 0);
        EXPECT_NE(ref_cyc(cyc, &r), E_OK);      // the handler is gone
        EXPECT_EQ(app_timer_tick(1), -1);
        ASSERT_EQ(app_timer_register(1, other_cb), 0);
        EXPECT_EQ(app_timer_groups[1].started, 1);
        // unregister_all leaves group 0 alone and calls nobody
        ASSERT_EQ(app_timer_register(0, stamp_cb), 0);
        const size_t before = stamps().size();
        app_timer_unregister_all();
        EXPECT_EQ(std::count(std::begin(app_timer_groups[0].callbacks), std::end(app_timer_groups[0].callbacks), stamp_cb), 1);
        EXPECT_EQ(app_timer_groups[1].count, 0);
        EXPECT_EQ(stamps().size(), before);
        // a tick message of a group without callbacks goes nowhere; another id of the family
        // is the current application's
        register_apps({{1, 0}});
        app_mgr_switch(1);
        events().clear();
        app_handle_msg(HMSG_TIMER_BASE | 8, 8, 0);
        EXPECT_EQ(msgs_of(1), (std::vector<UW>{HMSG_TIMER_BASE | 8}));
    });
}

TEST_F(AppTimer, MenuKeyRepeat)
{
    run([&] {
        start_loop();
        repeat_calls = 0;
        repeat_at.clear();
        menu_adjust_state.flags = 0;
        menu_adjust_state.repeat = repeat_action;
        const uint32_t t0 = coretest::now_ms();
        ASSERT_EQ(app_timer_register(4, menu_adjust_repeat_tick), 0);
        dly_tsk(1000 + 5);   // tick 10: only arms
        EXPECT_EQ(repeat_calls, 0);
        EXPECT_EQ(menu_adjust_state.flags & 1u, 1u);
        dly_tsk(1300);       // ticks 14, 18, 22
        EXPECT_EQ(repeat_at, (std::vector<uint32_t>{t0 + 1400, t0 + 1800, t0 + 2200}));
        // the widget handles a key itself: the next expiry only arms again
        menu_adjust_state.flags &= ~1u;
        dly_tsk(400);
        EXPECT_EQ(repeat_calls, 3);
        // removal re-arms the 1 s delay
        ASSERT_EQ(app_timer_unregister(4, menu_adjust_repeat_tick), 0);
        menu_adjust_state.flags = 0;
        const uint32_t t1 = coretest::now_ms();
        ASSERT_EQ(app_timer_register(4, menu_adjust_repeat_tick), 0);
        dly_tsk(1405);
        EXPECT_EQ(repeat_at.back(), t1 + 1400);
        app_post_exit();
        dly_tsk(5);
    });
}
