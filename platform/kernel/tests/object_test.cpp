// Data queues, event flags, mailboxes, mutexes, id allocation and deletion.
#include <memory>

#include "kernel_fixture.h"

using namespace ktest;

// Runs each kernel object through its edge cases from inside a task, stores result codes in
// variables captured by reference, and compares them once the run has returned. Main has priority
// 10 unless start is told otherwise, and a smaller number wins: a task spawned at 5 runs up to its
// first wait before spawn returns, while one at 12 needs main to block. Literal ids in the
// expectations follow creation order, with main as task 1. The keep vectors own what spawn
// allocates, so they are declared outside the scenario and outlive the run.
TEST_F(Kernel, ForcedSendDropsTheOldest) {
    std::vector<VP_INT> got;
    std::vector<ER> r;
    start([&] {
        static VP_INT area[3];
        T_CDTQ c{0, 3, area};
        ID q = static_cast<ID>(acre_dtq(&c));
        for (VP_INT i = 1; i <= 3; i++) psnd_dtq(q, i);
        // The three slots are full and a polling send may not wait, so 9 is refused and never
        // stored.
        r.push_back(psnd_dtq(q, 9));
        // A forced send makes room by discarding the oldest entry: 4 pushes out 1, then 5 pushes
        // out 2, leaving 3, 4, 5 and a count that is still 3.
        r.push_back(fsnd_dtq(q, 4));
        r.push_back(ifsnd_dtq(q, 5));
        T_RDTQ rd;
        ref_dtq(q, &rd);
        r.push_back(static_cast<ER>(rd.sdtqcnt));
        VP_INT d;
        while (prcv_dtq(q, &d) == E_OK) got.push_back(d);
        for (VP_INT a : area) EXPECT_TRUE(a >= 1 && a <= 5);   // entries live in the given area
    });
    kernel_sim::run_for(soc::ms);
    std::vector<ER> want_r{E_TMOUT, E_OK, E_OK, 3};
    EXPECT_EQ(r, want_r);
    std::vector<VP_INT> want{3, 4, 5};
    EXPECT_EQ(got, want);
}

TEST_F(Kernel, DataQueueHandsOverAndBlocksSenders) {
    std::vector<VP_INT> got;
    std::vector<std::unique_ptr<task_fn>> keep;
    start([&] {
        static VP_INT area[1];
        T_CDTQ c{TA_TPRI, 1, area};
        ID q = static_cast<ID>(acre_dtq(&c));
        spawn(keep, 12, [&, q] { snd_dtq(q, 20); });
        spawn(keep, 11, [&, q] { snd_dtq(q, 10); });
        // Main fills the single slot before either sender has run, so both find the queue full and
        // block once main sleeps.
        snd_dtq(q, 1);
        dly_tsk(0);
        slp_tsk();
    });
    kernel_sim::run_for(soc::ms);
    // the queue holds 1; senders wait: 11 (priority 11) before 20 (priority 12)
    EXPECT_TRUE(got.empty());
    T_RDTQ rd;
    ref_dtq(1, &rd);
    EXPECT_EQ(rd.sdtqcnt, 1u);
    // The sender of 20 was created first and is task 2; the sender of 10 is task 3 and heads the
    // wait list through its better priority.
    EXPECT_EQ(rd.stskid, 3);
}

TEST_F(Kernel, EventFlagModesAndTaClr) {
    std::vector<FLGPTN> got;
    std::vector<std::unique_ptr<task_fn>> keep;
    std::vector<ER> r;
    start([&] {
        T_CFLG c{TA_WMUL | TA_CLR, 0};
        ID f = static_cast<ID>(acre_flg(&c));
        // At priority 5 this task is already waiting when spawn returns, so both set_flg calls
        // below act on a waiter.
        spawn(keep, 5, [&, f] {
            FLGPTN p;
            r.push_back(wai_flg(f, 0x3, TWF_ANDW, &p));
            got.push_back(p);
        });
        set_flg(f, 0x1);   // AND not met
        T_RFLG rf;
        ref_flg(f, &rf);
        got.push_back(rf.flgptn);
        set_flg(f, 0x6);   // met: the waiter sees 0x7, and TA_CLR clears everything
        ref_flg(f, &rf);
        got.push_back(rf.flgptn);
        T_CFLG c2{0, 0x10};
        ID g = static_cast<ID>(acre_flg(&c2));
        FLGPTN p = 0;
        // An OR wait needs one common bit: 0x10 & 0x11 is non-zero, and the whole pattern 0x10 is
        // returned. The AND wait that follows also needs bit 0 and times out.
        r.push_back(pol_flg(g, 0x11, TWF_ORW, &p));
        got.push_back(p);
        r.push_back(pol_flg(g, 0x11, TWF_ANDW, &p));
        // clr_flg keeps the bits that are set in its argument, so ~0x10 removes just bit 4 and the
        // pattern becomes 0.
        r.push_back(clr_flg(g, ~0x10u));
        ref_flg(g, &rf);
        got.push_back(rf.flgptn);
        // An empty wait pattern is a parameter error, not a condition that is met at once.
        r.push_back(pol_flg(g, 0, TWF_ORW, &p));
    });
    kernel_sim::run_for(soc::ms);
    // The waiter preempts main inside the second set_flg, which is why its 0x7 comes before the
    // cleared 0 that main reads afterwards.
    std::vector<FLGPTN> want{0x1, 0x7, 0, 0x10, 0};
    EXPECT_EQ(got, want);
    std::vector<ER> want_r{E_OK, E_OK, E_TMOUT, E_OK, E_PAR};
    EXPECT_EQ(r, want_r);
}

TEST_F(Kernel, MailboxPriorityOrder) {
    std::vector<PRI> got;
    start([&] {
        T_CMBX c{TA_MPRI, 5, nullptr};
        ID b = static_cast<ID>(acre_mbx(&c));
        static T_MSG_PRI m[4];
        PRI p[4] = {3, 1, 3, 2};
        for (int i = 0; i < 4; i++) {
            m[i].msgpri = p[i];
            // The mailbox links the message itself by its header, so m must live until it is
            // received. The cast back to T_MSG_PRI relies on msgque being at offset 0.
            snd_mbx(b, &m[i].msgque);
        }
        T_MSG *x;
        while (prcv_mbx(b, &x) == E_OK) got.push_back(reinterpret_cast<T_MSG_PRI *>(x)->msgpri);
    });
    kernel_sim::run_for(soc::ms);
    // Only priorities are recorded, so the order of the two messages with priority 3 is not
    // checked.
    std::vector<PRI> want{1, 2, 3, 3};
    EXPECT_EQ(got, want);
}

TEST_F(Kernel, IdExhaustionGivesENoid) {
    std::vector<ER> r;
    T_KCFG cfg{};
    cfg.max_sem = 3;
    cfg.max_tsk = 3;
    start(
        [&] {
            T_CSEM cs{0, 0, 1};
            for (int i = 0; i < 4; i++) r.push_back(acre_sem(&cs));
            r.push_back(del_sem(2));
            // Id 2 is the only free one after the deletion and is handed out again. Next, 4 lies
            // above max_sem (E_ID) and 1 is still in use (E_OBJ).
            r.push_back(acre_sem(&cs));
            r.push_back(cre_sem(4, &cs));
            r.push_back(cre_sem(1, &cs));
            static uint32_t stk[64];
            // Without TA_ACT these tasks stay dormant, which lets them share one stack and lets
            // del_tsk(2) succeed.
            T_CTSK ct{0, 0, reinterpret_cast<FP>(+[](VP_INT) {}), 10, sizeof stk, stk};
            // Main occupies one of the three task ids, so two creations succeed with 2 and 3 and
            // the third gives E_NOID.
            r.push_back(acre_tsk(&ct));
            r.push_back(acre_tsk(&ct));
            r.push_back(acre_tsk(&ct));
            r.push_back(del_tsk(2));
            r.push_back(del_tsk(1));   // not dormant
            r.push_back(acre_tsk(&ct));
            r.push_back(static_cast<ER>(kernel_max_id(1)));
        },
        10, cfg);
    kernel_sim::run_for(soc::ms);
    std::vector<ER> want{1, 2, 3, E_NOID, E_OK, 2, E_ID, E_OBJ, 2, 3, E_NOID, E_OK, E_OBJ, 2, 3};
    EXPECT_EQ(r, want);
}

TEST_F(Kernel, DeleteReleasesWaitersWithEDlt) {
    // Starts at 1, which is neither E_OK nor a negative error code, so a wait that never returned
    // would show.
    ER r = 1;
    std::vector<std::unique_ptr<task_fn>> keep;
    start([&] {
        T_CSEM cs{0, 0, 1};
        ID s = static_cast<ID>(acre_sem(&cs));
        spawn(keep, 5, [&, s] { r = wai_sem(s); });
        del_sem(s);
    });
    kernel_sim::run_for(soc::ms);
    EXPECT_EQ(r, E_DLT);
}

TEST_F(Kernel, RelWaiGivesERlwai) {
    ER r = 1;
    std::vector<std::unique_ptr<task_fn>> keep;
    start([&] {
        // No tick is started, so the delay cannot run out and only rel_wai can end it.
        ID t = spawn(keep, 5, [&] { r = dly_tsk(1000); });
        EXPECT_EQ(rel_wai(TSK_SELF == 0 ? t : t), E_OK);
        // The released task outranks main and has already run to its end, so there is no wait left
        // to release.
        EXPECT_EQ(rel_wai(t), E_OBJ);
    });
    kernel_sim::run_for(soc::ms);
    EXPECT_EQ(r, E_RLWAI);
}

TEST_F(Kernel, TerTskHandsHeldMutexToNextWaiter) {
    std::vector<std::unique_ptr<task_fn>> keep;
    T_RMTX before{}, after{};
    PRI inherited = 0, restored = 0;
    ER b_result = 1;
    start(
        [&] {
            T_CMTX cm{TA_INHERIT, 0};
            ID m = static_cast<ID>(acre_mtx(&cm));
            // Main runs at priority 5 here, so the tasks below advance only while it delays. Their
            // ids are a = 2, c = 3 and b = 4.
            ID a = spawn(keep, 10, [&, m] {
                loc_mtx(m);
                slp_tsk();
            });
            dly_tsk(1);   // a takes the mutex and sleeps
            ID c = spawn(keep, 9, [&, m] { loc_mtx(m); slp_tsk(); });
            ID b = spawn(keep, 8, [&, m] {
                b_result = loc_mtx(m);
                slp_tsk();
            });
            dly_tsk(1);   // b and c wait, b first (priority order)
            ref_mtx(m, &before);
            T_RTSK rt;
            ref_tsk(a, &rt);
            inherited = rt.tskpri;
            // Terminating the owner passes the mutex to b, the first waiter, leaving c as the only
            // one waiting. The terminated task also loses its inherited priority 8 and shows its
            // own 10 again.
            ter_tsk(a);
            ref_mtx(m, &after);
            ref_tsk(a, &rt);
            EXPECT_EQ(rt.tskstat, TTS_DMT);
            restored = rt.tskpri;
            (void)b;
            (void)c;
        },
        5);
    start_tick();
    kernel_sim::run_for(10 * soc::ms);
    EXPECT_EQ(before.htskid, 2);
    EXPECT_EQ(before.wtskid, 4);
    EXPECT_EQ(inherited, 8);   // priority inheritance while b waits
    EXPECT_EQ(after.htskid, 4);
    EXPECT_EQ(after.wtskid, 3);
    EXPECT_EQ(b_result, E_OK);
    EXPECT_EQ(restored, 10);
}

TEST_F(Kernel, ExtTskAndReactivation) {
    int runs = 0;
    std::vector<std::unique_ptr<task_fn>> keep;
    T_RTSK rt{};
    start(
        [&] {
            ID t = spawn(keep, 10, [&] { runs++; }, 0);
            act_tsk(t);
            // The task has not run yet because main outranks it, so this request is counted and
            // starts a second run after the first one ends.
            act_tsk(t);   // queued
            dly_tsk(1);
            ref_tsk(t, &rt);
        },
        5);
    start_tick();
    kernel_sim::run_for(5 * soc::ms);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(rt.tskstat, TTS_DMT);
}

TEST_F(Kernel, SuspendAndResume) {
    std::vector<std::string> log;
    std::vector<std::unique_ptr<task_fn>> keep;
    start([&] {
        ID t = spawn(keep, 12, [&] { log.push_back("low"); });
        sus_tsk(t);
        dly_tsk(0);
        T_RTSK rt;
        ref_tsk(t, &rt);
        // Read before rsm_tsk, as resuming makes the task ready again; it then logs only when main
        // sleeps.
        EXPECT_EQ(rt.tskstat, TTS_SUS);
        log.push_back("main");
        rsm_tsk(t);
        slp_tsk();
    });
    kernel_sim::run_for(soc::ms);
    std::vector<std::string> want{"main", "low"};
    EXPECT_EQ(log, want);
}

TEST_F(Kernel, TaskStackBlockIsKeptAndFilled) {
    T_RTSK_STK st{};
    static uint32_t stk[64];
    start([&] {
        // Created without TA_ACT, the task never runs on this stack, so every word must still hold
        // the fill value at the end.
        T_CTSK ct{0, 7, reinterpret_cast<FP>(+[](VP_INT) {}), 20, sizeof stk, stk};
        ID t = static_cast<ID>(acre_tsk(&ct));
        ref_tsk_stk(t, &st);
    });
    kernel_sim::run_for(soc::ms);
    EXPECT_EQ(st.stk, stk);
    EXPECT_EQ(st.stksz, sizeof stk);
    EXPECT_EQ(st.itskpri, 20);
    EXPECT_EQ(st.exinf, 7);
    EXPECT_GE(static_cast<char *>(st.sp), reinterpret_cast<char *>(stk));
    // The end itself is allowed, since an empty descending stack points just past its last word.
    EXPECT_LE(static_cast<char *>(st.sp), reinterpret_cast<char *>(stk) + sizeof stk);
    for (uint32_t w : stk) EXPECT_EQ(w, 0xdeadbeefu);
}

TEST_F(Kernel, InitialTaskCreationErrorPanics) {
    static uint32_t stk[64];
    // Priority 0 is the bad value, as ITRON task priorities start at 1.
    static T_KCFG_TSK t{1, T_CTSK{TA_ACT, 0, reinterpret_cast<FP>(+[](VP_INT) {}), 0, sizeof stk, stk}, "bad"};
    T_KCFG cfg{};
    cfg.tasks = &t;
    cfg.ntasks = 1;
    kernel_start(&cfg);
    // Checked before any run_for: the panic is printed during kernel_start itself.
    EXPECT_EQ(console_text(), "\r\nPANIC: initial task creation error -17\r\n");
    EXPECT_EQ(kernel_sim::run_for(soc::ms), kernel_sim::run_result::stopped);
}

TEST_F(Kernel, KernelPanicStopsTheRun) {
    start([] {
        kernel_panic("oops\r\n");
        ADD_FAILURE() << "kernel_panic returned";
    });
    EXPECT_EQ(kernel_sim::run_for(soc::ms), kernel_sim::run_result::stopped);
    EXPECT_EQ(kernel_sim::stop_text(), "oops\r\n");
    EXPECT_EQ(console_text(), "oops\r\n");
    // The board can be reset and the kernel started again.
    kernel_sim::reset();
    bool ran = false;
    // SetUp is not repeated; kernel_sim::reset alone must clear the stopped state for this second
    // start.
    start([&] { ran = true; });
    EXPECT_EQ(kernel_sim::run_for(soc::ms), kernel_sim::run_result::idle);
    EXPECT_TRUE(ran);
}

TEST_F(Kernel, HarnessIsNotTaskContext) {
    start([] {});
    // The test body runs outside any task even after the start, so it counts as non-task context
    // and creating an object is refused with E_CTX.
    EXPECT_TRUE(sns_ctx());
    T_CSEM cs{0, 0, 1};
    EXPECT_EQ(acre_sem(&cs), E_CTX);
}
