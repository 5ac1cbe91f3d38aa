// The G2 framework on a fresh board: the message queues and pools up, the display middleware
// replaced by a recording fake (it is not built yet), and a test pipe that records what the
// framework asks of it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "log_text.h"
#include "g2/g2_impl.h"
#include "g2/g2_res.h"
#include "res_internal.h"
#include "mqueue/mqueue.h"
#include "mwsys/registry.h"
#include "mwsys/syscmd.h"
#include "mwsys/syscmd_codes.h"
#include "testsupport/mw_fakes.h"

namespace g2test {

inline UW u(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

struct pipe_call {
    std::string op;
    UW a, b, c;
    ID task;
};

// The test pipe: exec records the command and the words its content held when it ran.
struct test_pipe {
    std::vector<pipe_call> calls;
    std::vector<std::vector<UW>> contents;
    ID flag = 0;
    bool refuse_create = false;
    bool hold_exec = false;     // exec blocks until released
    bool drop_signal = false;   // the handler's signal is lost
    ID hold_sem = 0;
    std::vector<UW> signal_later;   // patterns to set later (a late signal)
};
inline test_pipe &tp() {
    static test_pipe p;
    return p;
}
inline ID self() {
    ID t = 0;
    get_tid(&t);
    return t;
}
inline int tp_init() {
    const T_CFLG cf = {TA_TFIFO | TA_WMUL, 0};
    tp().flag = ID(acre_flg(&cf));
    const T_CSEM cs = {TA_TFIFO, 0, 1};
    tp().hold_sem = ID(acre_sem(&cs));
    tp().calls.push_back({"init", 0, 0, 0, self()});
    return 0;
}
inline int tp_create(int inst, const g2_cfg *cfg) {
    tp().calls.push_back({"create", UW(inst), u(cfg), 0, self()});
    return tp().refuse_create ? -1 : 10 + inst;
}
inline int tp_release(int h) {
    tp().calls.push_back({"release", UW(h), 0, 0, self()});
    return 0;
}
inline void tp_clear(int h, UW pattern) { clr_flg(tp().flag, ~pattern); }
inline int tp_exec(UW cmd, UW p1, UW p2) {
    tp().calls.push_back({"exec", cmd, p1, p2, self()});
    std::vector<UW> w;
    const UW code = cmd & ~G2_CMD_IGNORED_BITS;
    const UW words = code == 0xb5001304u || code == 0xb5001341u || code == 0xb5001332u ? 3 : 0;
    for (UW i = 0; i < words && p2; i++) w.push_back(reinterpret_cast<const UW *>(p2)[i]);
    tp().contents.push_back(w);
    if (tp().hold_exec) wai_sem(tp().hold_sem);
    return 0;
}
inline int tp_wait(int h, UW pattern, UW timeout) {
    tp().calls.push_back({"wait", UW(h), pattern, timeout, self()});
    FLGPTN got;
    if (twai_flg(tp().flag, pattern, TWF_ANDW, &got, TMO(timeout)) != E_OK) return -1;
    clr_flg(tp().flag, ~pattern);
    return 0;
}
inline void tp_signal(int h, UW pattern) {
    tp().calls.push_back({"signal", UW(h), pattern, 0, self()});
    if (!tp().drop_signal) set_flg(tp().flag, pattern);
    else tp().signal_later.push_back(pattern);
}
inline const g2_pipe_desc test_desc = {
    .init = tp_init, .create = tp_create, .release = tp_release, .clear = tp_clear,
    .unused4 = nullptr, .unused5 = nullptr, .exec = tp_exec, .wait = tp_wait, .signal = tp_signal,
};

inline std::vector<pipe_call> calls_of(const std::string &op) {
    std::vector<pipe_call> v;
    for (const pipe_call &c : tp().calls)
        if (c.op == op) v.push_back(c);
    return v;
}

class G2 : public coretest::Core {
protected:
    void go(std::function<void()> body) {
        tp() = test_pipe{};
        static std::function<void()> b;
        b = std::move(body);
        start([] {
            ASSERT_EQ(mq_mem_init(), 0);
            testsupport::display_fake::get().install();
            b();
        });
        for (int i = 0; i < 600 && !coretest::body_done(); i++) run_ms(1000);
    }
    // Registers the implementation as the application does (system command 0xb000112d).
    static void serve() {
        int idx = -1;
        ASSERT_GE(VQP_system_cmd(MW_SYS_REG_GRAPHICS, u(&g2_impl_ops), u(&idx)), 0);
        ASSERT_GE(idx, 0);
    }
    static int cmd(UW c, UW p1 = 0, UW p2 = 0) { return VQP_graphics_cmd(c, p1, p2); }
    // The test pipe registered and `n` instances created on it.
    static void instances(int n) {
        UW pipe = 99;
        ASSERT_EQ(cmd(G2_OPR_REG_PIPE, u(&test_desc), u(&pipe)), 0);
        ASSERT_EQ(pipe, 0u);
        for (int i = 0; i < n; i++) {
            UW id = 99;
            ASSERT_EQ(cmd(G2_OPR_CREATE_INST, 0, u(&id)), 10 + i);
            ASSERT_EQ(id, UW(i));
        }
    }
    // The start-up of instance `inst` run through: the resource sequence by its bitmap-font
    // start, and the instance's own sequence in order.
    static void started(UW inst) {
        static const UW open[3] = {0, G2_RES_SRC_TABLE, 0};
        if (!(G_started_res)) {
            EXPECT_EQ(cmd(G2_RES_OPEN, inst, u(open)), -1);
            G_started_res = true;
        }
        static const UW seq01[] = {0x1301, 0x1302, 0x1341, 0x1304, 0x1306, 0x1303, 0x1309};
        static const UW seq2[] = {0x1302, 0x1341, 0x1307, 0x1309};
        static const UW words[3] = {1, 2, 3};
        const UW *s = inst == 2 ? seq2 : seq01;
        const int n = inst == 2 ? 4 : 7;
        for (int i = 0; i < n; i++) EXPECT_EQ(cmd(G2_CMD_PREFIX | s[i], inst, u(words)), -1);
    }
    static inline bool G_started_res = false;
    void SetUp() override {
        coretest::Core::SetUp();
        G_started_res = false;
    }
};

}  // namespace g2test
