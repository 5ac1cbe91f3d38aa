// A run is deterministic: the same scenario twice gives a byte-identical trace of task switches
// and interrupts.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "kernel_fixture.h"

using namespace ktest;

class Trace : public Kernel {
protected:
    std::string scenario() {
        char *buf = nullptr;
        std::size_t len = 0;
        std::FILE *f = open_memstream(&buf, &len);
        kernel_sim::reset();
        soc::clock_reset();
        soc::vic_board_reset();
        kernel_sim::set_trace(f);
        std::vector<std::unique_ptr<task_fn>> keep;
        start(
            [&] {
                kernel_set_task_name(1, "main_task");
                T_CSEM cs{TA_TPRI, 0, 10};
                ID s = static_cast<ID>(acre_sem(&cs));
                static VP_INT qa[4];
                T_CDTQ cq{0, 4, qa};
                ID q = static_cast<ID>(acre_dtq(&cq));
                for (int i = 0; i < 4; i++) {
                    ID t = spawn(keep, static_cast<PRI>(6 + i % 2), [s, q, i] {
                        for (int n = 0; n < 20; n++) {
                            twai_sem(s, 3 + i);
                            psnd_dtq(q, i);
                            dly_tsk(static_cast<RELTIM>(1 + (n * 7 + i) % 5));
                        }
                    });
                    kernel_set_task_name(t, ("worker" + std::to_string(i)).c_str());
                }
                VP_INT d;
                for (int n = 0; n < 60; n++) {
                    sig_sem(s);
                    trcv_dtq(q, &d, 2);
                    dly_tsk(1);
                }
            },
            5);
        start_tick();
        kernel_sim::run_until(300 * soc::ms);
        kernel_sim::set_trace(nullptr);
        std::fclose(f);
        std::string s(buf, len);
        std::free(buf);
        return s;
    }
};

TEST_F(Trace, SameScenarioTwiceGivesIdenticalTrace) {
    std::string a = scenario();
    std::string b = scenario();
    EXPECT_EQ(a, b);
    EXPECT_GT(a.size(), 1000u);
    EXPECT_NE(a.find(" irq 12\n"), std::string::npos);
    EXPECT_NE(a.find(" switch 1 main_task\n"), std::string::npos);
    EXPECT_NE(a.find(" switch 2 worker0\n"), std::string::npos);
    EXPECT_NE(a.find(" switch 0 idle\n"), std::string::npos);
    EXPECT_EQ(a.rfind("40 switch 1 main\n", 0), 0u) << a.substr(0, 200);   // after start_tick's two register writes
}
