// The TBS pipeline manager behind mw_tbs_cmd (implementations and instances counted, commands
// routed, refusals posted) and the recording-space watch over a card slot and a recorder double.
#include <gtest/gtest.h>

#include "core_fixture.h"

#include <functional>
#include <string>
#include <vector>

#include "log_text.h"
#include "mw/tbs.h"
#include "mwsys/msgmgr.h"
#include "mwsys/registry.h"
#include "mwsys/syscmd.h"
#include "storage/scardmgr.h"

namespace {

UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

struct msg {
    UW id, p1;
    bool operator==(const msg &o) const { return id == o.id && p1 == o.p1; }
};
std::vector<msg> &posted() {
    static std::vector<msg> v;
    return v;
}
void on_message(UW id, UW p1, UW) { posted().push_back({id, p1}); }

// A pipeline implementation that records its calls; `refuse` makes its next create or release fail.
struct pipe_log {
    std::vector<std::string> calls;
    bool refuse_init = false, refuse = false;
};
pipe_log &pl() {
    static pipe_log p;
    return p;
}
int p_init() { return pl().calls.push_back("init"), pl().refuse_init ? -5 : 3; }
int p_create(UW n, UW z) {
    pl().calls.push_back("create " + std::to_string(n) + " " + std::to_string(z));
    return pl().refuse ? -2 : int(100 + n);
}
int p_release(UW h) {
    pl().calls.push_back("release " + std::to_string(h));
    return pl().refuse ? -3 : 0;
}
int p_func(UW cmd, UW p1, UW p2) {
    pl().calls.push_back("func " + std::to_string(p1 & 0xff));
    return int(p2);
}
const tbs_pipe_ops pipe = {p_init, p_create, p_release, nullptr, nullptr, p_func};

class Tbs : public coretest::Core {
protected:
    void go(std::function<void()> body) {
        pl() = pipe_log{};
        start([body] {
            ASSERT_EQ(mw_msgmgr_init(), 0);
            posted().clear();
            static mw_msgmgr_listener l = {1, 0xff, 0xffff, on_message, nullptr};
            ASSERT_EQ(mw_msgmgr_add_listener(&l), 0);
            body();
            dly_tsk(10);   // let the Message Manager deliver
        });
        run_ms(10000);
    }
    static int cmd(UW c, UW p1 = 0, UW p2 = 0) { return mw_tbs_cmd(c, p1, p2); }
    static void serve() {
        int idx = -1;
        ASSERT_EQ(mw_role_register(MW_ROLE_TBS, &zelv_tbs_ops, &idx), 0);
    }
};

TEST_F(Tbs, NothingRegisteredFailsTheCall) {
    go([] {
        EXPECT_EQ(mw_tbs_cmd(TBS_PIPE_REGISTER, u(&pipe), 0), -1);
        EXPECT_TRUE(logtext::printed("No Tbs was registered."));
    });
}

// Five implementations and five instances at most; the sixth of each is refused and counted out.
TEST_F(Tbs, ImplementationsAndInstancesAreBounded) {
    go([] {
        serve();
        for (int i = 0; i < 5; i++) {
            int n = -9;
            EXPECT_EQ(cmd(TBS_PIPE_REGISTER, u(&pipe), u(&n)), 3);
            EXPECT_EQ(n, i);
        }
        int n = -9;
        EXPECT_EQ(cmd(TBS_PIPE_REGISTER, u(&pipe), u(&n)), -1);
        EXPECT_TRUE(logtext::printed("Too many TBS pipeline impl were registered."));
        EXPECT_EQ(n, -9);
        EXPECT_EQ(pl().calls.size(), 5u);   // the sixth table's init is never called
        EXPECT_EQ(cmd(TBS_PIPE_REGISTER, 0, u(&n)), -1);
        EXPECT_TRUE(logtext::printed("TBS pipeline impl pointer is NULL"));

        for (int i = 0; i < 5; i++) {
            int inst = -9;
            EXPECT_EQ(cmd(TBS_PIPE_CREATE, UW(i), u(&inst)), 100 + i);
            EXPECT_EQ(inst, i);
        }
        int inst = -9;
        EXPECT_EQ(cmd(TBS_PIPE_CREATE, 0, u(&inst)), -1);
        EXPECT_TRUE(logtext::printed("Too many TBS pipeline instances"));
        EXPECT_EQ(cmd(TBS_PIPE_CREATE, 5, u(&inst)), -1);
        EXPECT_TRUE(logtext::printed("TBS pipeline impl has not been registered"));
        dly_tsk(10);
        const std::vector<msg> want = {{TBS_ERR_TOO_MANY, 5}, {TBS_ERR_MISSING, 5}, {TBS_ERR_TOO_MANY, 6},
                                       {TBS_ERR_MISSING, 6}};
        EXPECT_EQ(posted(), want);
    });
}

// Commands reach the instance they name; a released instance is gone, twice is refused; a
// refusing implementation keeps its instance and posts 0xc7003017.
TEST_F(Tbs, InstancesRouteCommandsAndRelease) {
    go([] {
        serve();
        int n = -1, a = -1, b = -1;
        ASSERT_EQ(cmd(TBS_PIPE_REGISTER, u(&pipe), u(&n)), 3);
        ASSERT_EQ(cmd(TBS_PIPE_CREATE | 0x00420000u, UW(n), u(&a)), 100);   // bits 16-23 ignored
        ASSERT_EQ(cmd(TBS_PIPE_CREATE, UW(n), u(&b)), 101);
        EXPECT_EQ(cmd(0xc7001201u, 0x1201, 77), 77);   // instance 1 in the low byte
        EXPECT_EQ(pl().calls.back(), "func 1");
        EXPECT_EQ(cmd(0xc7001201u, 7, 0), -1);
        EXPECT_TRUE(logtext::printed("tbs_exec_pipe_fun: instance 7 is not used"));
        EXPECT_EQ(cmd(0xc7001201u, 2, 0), -1);

        pl().refuse = true;
        EXPECT_EQ(cmd(TBS_PIPE_RELEASE, 0), -3);
        pl().refuse = false;
        EXPECT_EQ(cmd(TBS_PIPE_RELEASE, 0), 0);
        EXPECT_EQ(pl().calls.back(), "release 100");
        EXPECT_EQ(cmd(TBS_PIPE_RELEASE, 0), -1);
        EXPECT_TRUE(logtext::printed("TBS pipeline instance 0 is not active, no need to release"));
        EXPECT_EQ(cmd(0xc7001201u, 0, 0), -1);

        pl().refuse = true;   // a refused create leaves its instance free
        int c = 5;
        EXPECT_EQ(cmd(TBS_PIPE_CREATE, UW(n), u(&c)), -2);
        EXPECT_EQ(c, -1);
        pl().refuse = false;
        EXPECT_EQ(cmd(TBS_PIPE_CREATE, UW(n), u(&c)), 100);
        EXPECT_EQ(c, 0);

        EXPECT_EQ(cmd(0xc7001109u), -1);
        EXPECT_TRUE(logtext::printed("tbs_exec_pipe_opr: unknown operation serial no 9"));
        EXPECT_EQ(cmd(0xc7001301u), -1);
        EXPECT_TRUE(logtext::printed("zelv_tbs_func: unknown cmd type 0x300"));
        EXPECT_EQ(zelv_tbs_init(), 0);
        EXPECT_TRUE(logtext::printed("zelv_tbs_init: already initialized"));
        EXPECT_EQ(cmd(0xc7001201u, 1, 5), 5);   // the second init cleared nothing

        pl().refuse_init = true;
        int r = 9;
        EXPECT_EQ(cmd(TBS_PIPE_REGISTER, u(&pipe), u(&r)), -5);
        EXPECT_EQ(r, -1);
        dly_tsk(10);
        const std::vector<msg> want = {{TBS_ERR_INSTANCE, 4}, {TBS_ERR_INSTANCE, 4}, {TBS_ERR_REFUSED, 7},
                                       {TBS_ERR_MISSING, 7},  {TBS_ERR_INSTANCE, 4}, {TBS_ERR_REFUSED, 6},
                                       {TBS_ERR_INIT_TWICE, 1}, {TBS_ERR_REFUSED, 5}};
        EXPECT_EQ(posted(), want);
    });
}

// ---- the recording-space watch ----
struct space_double {
    UW free_kb = 0;
    UW answers[5] = {};   // e6, 112, f6, fa, 122
    UB present = 1;
    UW flags = 1;
    int rearm_asks = 0;
};
space_double &sd() {
    static space_double s;
    return s;
}
int card_status(scardmgr_status *st) {
    st->present = sd().present, st->media_flags = sd().flags;
    return 0;
}
UW free_kb(char) { return sd().free_kb; }
int recorder(UW c, UW, UW) {
    switch (c) {
    case REC_Q_SPACE_A: return int(sd().answers[0]);
    case REC_Q_SPACE_B: return int(sd().answers[1]);
    case REC_Q_SPACE_RESERVE: return int(sd().answers[2]);
    case REC_Q_SPACE_C: return int(sd().answers[3]);
    case REC_Q_SPACE_REARM: return sd().rearm_asks++, int(sd().answers[4]);
    }
    return -1;
}
int zero() { return 0; }
int zero3(UW, UW, UW) { return 0; }
int zero1(UW) { return 0; }
const mw_component_ops recorder_ops = {zero, zero, zero, zero3, zero3, recorder, zero1};

size_t lows() {
    size_t n = 0;
    for (const msg &m : posted()) n += m.id == REC_SPACE_MSG_LOW;
    return n;
}

// Short is below (X + Z) / 1024 + Y KB with X = e6 + 112, Y = f6 + 20480, Z = fa: here
// (1024000 + 1024) / 1024 + 100 + 20480 = 21581. The warning comes once until re-armed.
TEST_F(Tbs, LowSpaceWarnsOnceUntilRearmed) {
    go([] {
        sd() = space_double{};
        sd().answers[0] = 1000000, sd().answers[1] = 24000, sd().answers[2] = 100, sd().answers[3] = 1024;
        static scardmgr_drv drv{};
        drv.status = card_status;
        ASSERT_EQ(scardmgr_register_slot(3, &drv), 0);
        UW slot = 3;
        VQP_system_cmd(0xb0001083u, u(&slot), 0);
        static mw_sys_services svc{};
        svc.free_kb = free_kb;
        mw_sys_register_services(&svc);
        int idx = -1;
        ASSERT_EQ(mw_role_register(MW_ROLE_RECORDER, &recorder_ops, &idx), 0);
        ASSERT_EQ(VQP_system_cmd(0xb0001084u, 0, 0), 3);

        const struct { UW kb; UB present; UW flags; size_t lows; } steps[] = {
            {21581, 1, 1, 0},   // exactly enough
            {21580, 1, 1, 1},   // short: warned
            {100, 1, 1, 1},     // still short: not again
            {0, 1, 1, 1},       // no space figure: nothing
            {100, 0, 1, 1},     // no card
            {100, 1, 2, 1},     // not a memory medium
        };
        for (const auto &s : steps) {
            sd().free_kb = s.kb, sd().present = s.present, sd().flags = s.flags;
            rec_space_check();
            dly_tsk(5);
            EXPECT_EQ(lows(), s.lows) << s.kb;
        }
        EXPECT_EQ(sd().rearm_asks, 2);   // asked each time the space was short
        sd().present = 1, sd().flags = 1, sd().free_kb = 100;
        EXPECT_EQ(rec_space_rearm(), 0);
        rec_space_check();
        dly_tsk(5);
        EXPECT_EQ(lows(), 2u);
        sd().answers[4] = 1;   // the recorder re-arms: every short check warns
        rec_space_check();
        rec_space_check();
        dly_tsk(5);
        EXPECT_EQ(lows(), 3u);   // the first of them was still under the earlier warning
        mw_sys_register_services(nullptr);
    });
}

}  // namespace
