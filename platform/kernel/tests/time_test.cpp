// Kernel time: time-outs end at exactly t + time-out (in SYSTIM), delays, cyclic and alarm
// handlers, and what handlers may call.
#include <memory>

#include "kernel_fixture.h"

using namespace ktest;

namespace {
struct timed {
    ER er = 1;
    uint64_t start = 0, end = 0;
};
}  // namespace

TEST_F(Kernel, TimeoutsEndAtExactlyStartPlusTimeout) {
    timed flg, dtq, sem, slp, dly, mbx, mtx, mpf, mpl;
    start([&] {
        dly_tsk(3);   // start away from 0
        T_CFLG cf{TA_WMUL, 0};
        ID f = static_cast<ID>(acre_flg(&cf));
        static VP_INT qa[4];
        T_CDTQ cq{0, 4, qa};
        ID q = static_cast<ID>(acre_dtq(&cq));
        T_CSEM cs{0, 0, 1};
        ID s = static_cast<ID>(acre_sem(&cs));
        T_CMBX cb{0, 0, nullptr};
        ID b = static_cast<ID>(acre_mbx(&cb));

        FLGPTN p = 0;
        flg.start = systim();
        flg.er = twai_flg(f, 1, TWF_ORW, &p, 30);
        flg.end = systim();

        VP_INT d = 0;
        dtq.start = systim();
        dtq.er = trcv_dtq(q, &d, 17);
        dtq.end = systim();

        sem.start = systim();
        sem.er = twai_sem(s, 1);
        sem.end = systim();

        slp.start = systim();
        slp.er = tslp_tsk(250);
        slp.end = systim();

        dly.start = systim();
        dly.er = dly_tsk(7);
        dly.end = systim();

        T_MSG *m = nullptr;
        mbx.start = systim();
        mbx.er = trcv_mbx(b, &m, 5);
        mbx.end = systim();
    });
    start_tick();
    EXPECT_EQ(kernel_sim::run_until(soc::sec), kernel_sim::run_result::limit);
    EXPECT_EQ(flg.er, E_TMOUT);
    EXPECT_EQ(flg.start, 3u);
    EXPECT_EQ(flg.end, flg.start + 30);
    EXPECT_EQ(dtq.er, E_TMOUT);
    EXPECT_EQ(dtq.end, dtq.start + 17);
    EXPECT_EQ(sem.er, E_TMOUT);
    EXPECT_EQ(sem.end, sem.start + 1);
    EXPECT_EQ(slp.er, E_TMOUT);
    EXPECT_EQ(slp.end, slp.start + 250);
    EXPECT_EQ(dly.er, E_OK);
    EXPECT_EQ(dly.end, dly.start + 7);
    EXPECT_EQ(mbx.er, E_TMOUT);
    EXPECT_EQ(mbx.end, mbx.start + 5);
}

TEST_F(Kernel, PollAndBadTimeouts) {
    std::vector<ER> r;
    start([&] {
        T_CSEM cs{0, 0, 1};
        ID s = static_cast<ID>(acre_sem(&cs));
        r.push_back(pol_sem(s));
        r.push_back(twai_sem(s, -2));
        r.push_back(sig_sem(s));
        r.push_back(sig_sem(s));   // at the maximum
        r.push_back(pol_sem(s));
    });
    kernel_sim::run_for(soc::ms);
    std::vector<ER> want{E_TMOUT, E_PAR, E_OK, E_QOVR, E_OK};
    EXPECT_EQ(r, want);
}

namespace {
std::vector<uint64_t> cyc_times, alm_times;
std::vector<BOOL> handler_ctx;
void cyc_handler(VP_INT) {
    cyc_times.push_back(systim());
    handler_ctx.push_back(sns_ctx());
}
void alm_handler(VP_INT) { alm_times.push_back(systim()); }
}  // namespace

TEST_F(Kernel, CyclicPhaseAndPeriodAndAlarm) {
    cyc_times.clear();
    alm_times.clear();
    handler_ctx.clear();
    uint64_t created = 0, alm_started = 0;
    ID cyc = 0;
    start([&] {
        dly_tsk(10);
        T_CCYC cc{TA_STA, 0, reinterpret_cast<FP>(cyc_handler), 20, 5};
        cyc = static_cast<ID>(acre_cyc(&cc));
        created = systim();
        T_CALM ca{0, 0, reinterpret_cast<FP>(alm_handler)};
        ID alm = static_cast<ID>(acre_alm(&ca));
        dly_tsk(2);
        alm_started = systim();
        sta_alm(alm, 33);
        dly_tsk(60);
        stp_cyc(cyc);
        T_RCYC rc;
        ref_cyc(cyc, &rc);
        EXPECT_EQ(rc.cycstat, TCYC_STP);
    });
    start_tick();
    kernel_sim::run_until(200 * soc::ms);
    EXPECT_EQ(created, 10u);
    std::vector<uint64_t> want{created + 5, created + 25, created + 45};
    EXPECT_EQ(cyc_times, want);
    ASSERT_EQ(alm_times.size(), 1u);
    EXPECT_EQ(alm_times[0], alm_started + 33);
    for (BOOL c : handler_ctx) EXPECT_TRUE(c);
}

namespace {
std::vector<std::pair<VP_INT, uint64_t>> alm_fired;
void alm_record(VP_INT exinf) { alm_fired.emplace_back(exinf, systim()); }
}  // namespace

// Alarms far apart (several turns of the time-event wheel, several in one of its lists) and at
// equal times: each fires at its own tick, equal ticks in the order they were started, and a
// stopped one not at all.
TEST_F(Kernel, AlarmsFireByTimeThenStartOrderAcrossLongDelays) {
    alm_fired.clear();
    uint64_t t0 = 0;
    start([&] {
        dly_tsk(5);
        t0 = systim();
        // exinf: the order they must fire in; delays 256 and 512 apart share a list.
        const std::pair<VP_INT, RELTIM> alarms[] = {
            {7, 1030}, {3, 259}, {1, 3}, {5, 515}, {4, 259}, {2, 3}, {6, 515}, {99, 771}, {8, 1030},
        };
        ID stop_me = 0;
        for (const auto &[order, delay] : alarms) {
            T_CALM ca{0, order, reinterpret_cast<FP>(alm_record)};
            ID a = static_cast<ID>(acre_alm(&ca));
            sta_alm(a, delay);
            if (order == 99) stop_me = a;
        }
        dly_tsk(600);
        stp_alm(stop_me);
        slp_tsk();
    });
    start_tick();
    kernel_sim::run_until(1100 * soc::ms);
    std::vector<std::pair<VP_INT, uint64_t>> want{
        {1, t0 + 3},   {2, t0 + 3},   {3, t0 + 259},  {4, t0 + 259},
        {5, t0 + 515}, {6, t0 + 515}, {7, t0 + 1030}, {8, t0 + 1030},
    };
    EXPECT_EQ(alm_fired, want);
}

TEST_F(Kernel, CyclicWithoutStaStartsOnePeriodAfterStaCyc) {
    cyc_times.clear();
    uint64_t started = 0;
    start([&] {
        T_CCYC cc{0, 0, reinterpret_cast<FP>(cyc_handler), 10, 3};
        ID cyc = static_cast<ID>(acre_cyc(&cc));
        dly_tsk(50);
        EXPECT_TRUE(cyc_times.empty());
        started = systim();
        sta_cyc(cyc);
        slp_tsk();
    });
    start_tick();
    kernel_sim::run_until(81 * soc::ms);
    std::vector<uint64_t> want{started + 10, started + 20, started + 30};
    EXPECT_EQ(cyc_times, want);
}

namespace {
std::vector<ER> hres;
ID hsem = 0;
ID htask = 0;
void ctx_handler(VP_INT) {
    hres.push_back(sig_sem(hsem));
    hres.push_back(wai_sem(hsem));
    hres.push_back(wup_tsk(htask));
    hres.push_back(loc_cpu());
    hres.push_back(isig_sem(hsem));
    hres.push_back(iwup_tsk(htask));
    ID id = -1;
    iget_tid(&id);
    hres.push_back(id);
}
}  // namespace

TEST_F(Kernel, TaskServicesFromHandlersGiveECtx) {
    hres.clear();
    ER woke = 1;
    start([&] {
        T_CSEM cs{0, 0, 5};
        hsem = static_cast<ID>(acre_sem(&cs));
        htask = 1;
        T_CALM ca{0, 0, reinterpret_cast<FP>(ctx_handler)};
        ID alm = static_cast<ID>(acre_alm(&ca));
        sta_alm(alm, 2);
        woke = slp_tsk();
    });
    start_tick();
    kernel_sim::run_until(10 * soc::ms);
    std::vector<ER> want{E_CTX, E_CTX, E_CTX, E_CTX, E_OK, E_OK, 0};
    EXPECT_EQ(hres, want);
    EXPECT_EQ(woke, E_OK);
    EXPECT_FALSE(kernel_sim::stopped());
}

namespace {
int flushed = 0;
void flush_hook() { flushed++; }
void assert_handler(VP_INT) { sig_sem(1); }
}  // namespace

TEST_F(Kernel, ContextAssertionPrintsFlushesLocksAndStops) {
    flushed = 0;
    start([&] {
        T_CSEM cs{0, 0, 5};
        acre_sem(&cs);
        T_CALM ca{0, 0, reinterpret_cast<FP>(assert_handler)};
        ID alm = static_cast<ID>(acre_alm(&ca));
        sta_alm(alm, 2);
        slp_tsk();
    });
    kernel_set_context_assert(TRUE);
    kernel_set_assert_flush_hook(flush_hook);
    start_tick();
    EXPECT_EQ(kernel_sim::run_until(10 * soc::ms), kernel_sim::run_result::stopped);
    EXPECT_TRUE(kernel_sim::stopped());
    EXPECT_NE(kernel_sim::stop_status(), 0);
    EXPECT_EQ(flushed, 1);
    EXPECT_TRUE(sns_loc());
    const std::string &c = console_text();
    EXPECT_EQ(c.rfind("PRKSYS CONTEXT ASSERTION!(sem.cpp:", 0), 0u) << c;
    EXPECT_NE(c.find(")\r\n"), std::string::npos);
    // A stopped run stays stopped.
    EXPECT_EQ(kernel_sim::run_until(20 * soc::ms), kernel_sim::run_result::stopped);
    kernel_set_context_assert(FALSE);
}
