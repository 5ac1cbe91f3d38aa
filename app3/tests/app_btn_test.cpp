// The buttons on virtual time: raw key events go in where the key drivers put them (the button
// task's entry), and the key host messages that reach the application queue are collected with
// the virtual time they arrived at.
#include <gtest/gtest.h>

#include <vector>

#include <core/print.h>
#include <mqueue/mqueue.h>

#include "app_fixture.h"
#include "app3/buttons.h"

namespace {

struct key_msg {
    UW at;    // ms of virtual time (low 32 bits of the system time)
    UW msg, p1, p2;
};

std::vector<key_msg> &seen()
{
    static std::vector<key_msg> v;
    return v;
}

UW now32()
{
    SYSTIM t{};
    get_tim(&t);
    return static_cast<UW>(t.ltime);
}

constexpr UW press(UW key) { return HMSG_KEY_BASE + key; }
constexpr UW release(UW key) { return HMSG_KEY_BASE | HMSG_KEY_RELEASE | key; }

std::vector<UW> ids()
{
    std::vector<UW> v;
    for (const key_msg &m : seen()) v.push_back(m.msg);
    return v;
}

class Buttons : public apptest::App {
protected:
    // body runs after the button task and the manager are up, with a collector of the
    // application queue above them.
    void run_buttons(std::function<void()> body, UW start_ms = 0)
    {
        seen().clear();
        run([this, body, start_ms] {
            if (start_ms) {
                SYSTIM t{};
                t.ltime = start_ms;
                ASSERT_EQ(set_tim(&t), E_OK);
            }
            spawn(20, [] {
                for (;;) {
                    mq_msg *m = nullptr;
                    if (mq_rcv(hcm.msgq, &m) != 0 || !m) continue;
                    seen().push_back({now32(), m->msg_id, m->param[0], m->param[1]});
                    mq_msg_rel(m);
                }
            });
            button_task_create();
            ASSERT_EQ(app_btn_init(), 0);
            dly_tsk(100);
            body();
            dly_tsk(1000);   // every hold check has run
        });
    }
    // The driver's report: key, 0 pressed / 1 released.
    static void report(UW key, UW state) { app_button_report(key, state); }
};

TEST_F(Buttons, ShippedTableAndParameters)
{
    run_buttons([] {
        UW v = 0;
        ASSERT_EQ(app_btn_get(APP_BTN_PARAM_CONFIG, &v), 0);
        const app_btn_config *c = reinterpret_cast<const app_btn_config *>(static_cast<uintptr_t>(v));
        ASSERT_EQ(c, app_btn_shipped_config());
        EXPECT_EQ(c->header->buttons, 74u);
        EXPECT_EQ(c->header->combos, 0u);
        EXPECT_EQ(c->header->combo_hold_ms, 1500u);
        EXPECT_EQ(c->header->repeat_ms, 500u);
        struct row { UW key, type, time1, time2; };
        for (const row r : {row{0, 0xf1, 10, 0}, row{39, 0xf1, 10, 0}, row{40, 0xf5, 50, 300}, row{73, 0xf5, 50, 300}}) {
            const app_btn_entry &e = c->table[r.key];
            EXPECT_EQ(e.type, r.type) << r.key;
            EXPECT_EQ(e.time1, r.time1) << r.key;
            EXPECT_EQ(e.time2, r.time2) << r.key;
            EXPECT_EQ(e.enabled, 1) << r.key;
            EXPECT_EQ(e.long_code, 0xffff) << r.key;
            ASSERT_EQ(app_btn_get(APP_BTN_PARAM_TYPE | r.key, &v), 0);
            EXPECT_EQ(v, r.type);
            ASSERT_EQ(app_btn_get(APP_BTN_PARAM_STATE | r.key, &v), 0);
            EXPECT_EQ(v, 1u);
        }
        ASSERT_EQ(app_btn_set(APP_BTN_PARAM_TIME1 | 5, 40), 0);
        ASSERT_EQ(app_btn_get(APP_BTN_PARAM_TIME1 | 5, &v), 0);
        EXPECT_EQ(v, 40u);
        // Get-only and set-only identifiers, unknown ones and keys beyond the table.
        EXPECT_EQ(app_btn_set(APP_BTN_PARAM_STATE | 1, 0), -1);
        EXPECT_EQ(app_btn_set(APP_BTN_PARAM_CONFIG, 0), -1);
        EXPECT_EQ(app_btn_get(APP_BTN_PARAM_ENABLED_ALL, &v), -1);
        EXPECT_EQ(app_btn_get(0xb9082000u, &v), -1);
        EXPECT_EQ(app_btn_get(APP_BTN_PARAM_TYPE | 74, &v), -1);
        EXPECT_EQ(app_btn_set(APP_BTN_PARAM_TYPE | 74, 0xf1), -1);
    });
    EXPECT_TRUE(logged_has("[Button] Unknown parameter"));
    EXPECT_TRUE(logged_has("[Button] Button task start"));
}

// A plain key (0xf1) whose contacts bounce: a change within 10 ms of the last accepted one is
// ignored, so a bounce gives neither a release nor a second press.
TEST_F(Buttons, PlainKeyBounceIsIgnored)
{
    static UW t0;
    run_buttons([] {
        t0 = now32();
        report(17, 0);
        dly_tsk(4);
        report(17, 1);   // bounce
        dly_tsk(3);
        report(17, 0);
        dly_tsk(93);
        report(17, 1);   // the real release, 100 ms after the press
        dly_tsk(5);
        report(17, 0);   // a bounce of the release
        dly_tsk(2);
        report(17, 1);
    });
    ASSERT_EQ(ids(), (std::vector<UW>{press(17), release(17)}));
    EXPECT_EQ(seen()[0].p1, 17u);
    EXPECT_EQ(seen()[0].p2, 0u);
    EXPECT_EQ(seen()[1].p1, 17u);
    EXPECT_EQ(seen()[1].p2, 8u);
    EXPECT_LE(seen()[0].at - t0, 10u);
    EXPECT_GE(seen()[1].at - t0, 100u);
    EXPECT_LE(seen()[1].at - t0, 110u);
}

// A momentary key (0xf5) reported by its driver on every scan while held: one press, every
// further report only refreshes its time, and the release follows 300 ms after the last report.
TEST_F(Buttons, MomentaryKeyReleasedAfterItsLastReport)
{
    static UW t0, last;
    run_buttons([] {
        t0 = now32();
        for (int i = 0; i < 40; i++) {   // 600 ms of reports
            last = now32();
            report(45, 0);
            dly_tsk(15);
        }
    });
    ASSERT_EQ(ids(), (std::vector<UW>{press(45), release(45)}));
    EXPECT_LE(seen()[0].at - t0, 10u);
    const UW after = seen()[1].at - last;
    EXPECT_GT(after, 300u);
    EXPECT_LE(after, 312u);
}

// Pressing one exclusive key while another is held releases the other first.
TEST_F(Buttons, ExclusiveKeyReleasesTheOther)
{
    run_buttons([] {
        report(40, 0);
        dly_tsk(100);
        report(41, 0);
        dly_tsk(100);
        report(3, 0);   // a plain key held ...
        dly_tsk(100);
        report(42, 0);  // ... is let go by an exclusive press too
        dly_tsk(50);
        report(3, 1);   // its real release later changes nothing
    });
    EXPECT_EQ(ids(), (std::vector<UW>{press(40), release(40), press(41), press(3), release(3), release(41),
                                      press(42), release(42)}));
}

// With the enable flag clear nothing is taken; enabled again the keys work.
TEST_F(Buttons, DisabledManagerPostsNothing)
{
    static size_t while_off;
    run_buttons([] {
        ASSERT_EQ(app_btn_disable(), 0);
        ASSERT_EQ(app_btn_disable(), 0);
        report(2, 0);
        dly_tsk(50);
        report(2, 1);
        report(50, 0);
        dly_tsk(500);
        while_off = seen().size();
        ASSERT_EQ(app_btn_enable(), 0);
        report(2, 0);
        dly_tsk(50);
    });
    EXPECT_EQ(while_off, 0u);
    EXPECT_EQ(ids(), (std::vector<UW>{press(2)}));
}

// app_btn_set(0xb9062000, 0) silences every key at once; one key enabled again speaks alone.
TEST_F(Buttons, EnableAllSilencesEveryKey)
{
    run_buttons([] {
        ASSERT_EQ(app_btn_set(APP_BTN_PARAM_ENABLED_ALL, 0), 0);
        report(0, 0);
        dly_tsk(50);
        report(0, 1);
        report(60, 0);
        dly_tsk(500);
        ASSERT_EQ(app_btn_set(APP_BTN_PARAM_ENABLED | 1, 1), 0);
        report(1, 0);
        report(0, 0);
        dly_tsk(50);
    });
    EXPECT_EQ(ids(), (std::vector<UW>{press(1)}));
}

// Wrong key numbers and events never reach the manager.
TEST_F(Buttons, BadRawEventsAreDropped)
{
    run_buttons([] {
        report(74, 0);
        report(1000, 0);
        report(4, 3);
        report(4, 0x1001);
        dly_tsk(50);
        app_btn_input(-1, 0);
    });
    EXPECT_TRUE(seen().empty());
    EXPECT_TRUE(logged_has("button (0xffffffff) error!"));
}

// The 32-bit millisecond counter wraps while a momentary key is reported: one press, and one
// release 300 ms after the last report.
TEST_F(Buttons, MillisecondWrapDuringAMomentaryHold)
{
    static UW t0, last;
    run_buttons([] {
        t0 = now32();
        for (int i = 0; i < 20; i++) {   // reports from before the wrap to after it
            last = now32();
            report(70, 0);
            dly_tsk(15);
        }
    }, 0xffffffffu - 350u);
    ASSERT_GT(t0, 0xffffffffu - 300u);
    ASSERT_LT(last, 1000u);   // the counter has wrapped under the reports
    ASSERT_EQ(ids(), (std::vector<UW>{press(70), release(70)}));
    EXPECT_GT(seen()[1].at - last, 300u);
    EXPECT_LE(seen()[1].at - last, 312u);
}

// A plain key pressed before the wrap and released after it: one press, one release; a bounce
// just after the wrap is still seen as a bounce.
TEST_F(Buttons, MillisecondWrapDuringAPlainHold)
{
    static UW t0;
    run_buttons([] {
        t0 = now32();
        report(16, 0);
        dly_tsk(300);
        report(16, 1);   // after the wrap
        dly_tsk(4);
        report(16, 0);   // bounce
    }, 0xffffffffu - 350u);
    ASSERT_GT(t0, 0xffffffffu - 300u);
    ASSERT_EQ(ids(), (std::vector<UW>{press(16), release(16)}));
    EXPECT_LT(seen()[1].at, 1000u);
}

}  // namespace
