// The porting layer: its result convention, and flag waits that clear exactly the bits both
// waited for and received.
#include "usb/usb_os.h"
#include "usb_fixture.h"

namespace usbtest {
namespace {

// Checks the wrappers around kernel flags, semaphores, mutexes and task calls from inside a
// simulated task. One test walks a table of flag waits, looking at the pattern handed back and the
// bits left in the flag; the other provokes kernel errors and expects -1 for each. Objects are
// created in the task body and used by the id the create call returns, which has to be above 0.
class PortingLayer : public periphtest::Periph {};

struct wait_case {
    FLGPTN initial, pattern;
    uint8_t mode;
    // What is left is received without the bits of the pattern: 0x0006 waited for with 0x0003
    // leaves 0x0004.
    FLGPTN received, left;
};

TEST_F(PortingLayer, FlagWaitsClearWhatWasWaitedForAndReceived) {
    const std::vector<wait_case> cases = {
        {0x0001, 0x0001, TWF_ORW, 0x0001, 0x0000},
        {0x0005, 0x0001, TWF_ORW, 0x0005, 0x0004},   // bit 2 came but was not waited for
        {0x0006, 0x0003, TWF_ORW, 0x0006, 0x0004},   // bit 0 waited for but did not come
        {0x000f, 0x0003, TWF_ANDW, 0x000f, 0x000c},
        {0xff00, 0x0f00, TWF_ANDW, 0xff00, 0xf000},
        {0x8001, 0x8000, TWF_ORW, 0x8001, 0x0001},
    };
    start([&] {
        for (const wait_case &c : cases) {
            SCOPED_TRACE(c.pattern);
            const usb_os_cflg cf{TA_TFIFO | TA_WMUL, c.initial};
            const int id = usb_os_acre_flg(&cf);
            ASSERT_GT(id, 0);
            // The first round uses the untimed wait and the second the timed one, on the same
            // flag; both must give the same result.
            for (int timed = 0; timed < 2; timed++) {
                ASSERT_EQ(usb_os_set_flg(id, c.initial), 0);
                FLGPTN got = 0;
                const usb_os_flg_wait w{&got, int16_t(id), c.pattern, c.mode, 10};
                ASSERT_EQ(timed ? usb_os_twai_flg(&w) : usb_os_wai_flg(&w), 0);
                EXPECT_EQ(got, c.received);
                T_RFLG r{};
                ASSERT_EQ(usb_os_ref_flg(id, &r), 0);
                EXPECT_EQ(r.flgptn, c.left);
                // The argument is the mask of bits to keep, so 0 empties the flag for the next
                // round.
                ASSERT_EQ(usb_os_clr_flg(id, 0), 0);
            }
            ASSERT_EQ(usb_os_del_flg(id), 0);
        }
    });
    run_ms(1000);
}

TEST_F(PortingLayer, KernelErrorsBecomeMinusOne) {
    start([&] {
        FLGPTN got = 0;
        const usb_os_flg_wait none{&got, 99, 1, TWF_ORW, 5};
        EXPECT_EQ(usb_os_twai_flg(&none), -1);
        const usb_os_cflg cf{TA_TFIFO, 0};
        const int id = usb_os_acre_flg(&cf);
        ASSERT_GT(id, 0);
        // Nobody sets bit 0, so the timed wait can only run out and the poll finds nothing.
        const usb_os_flg_wait w{&got, int16_t(id), 1, TWF_ORW, 5};
        EXPECT_EQ(usb_os_twai_flg(&w), -1) << "a time-out";
        EXPECT_EQ(usb_os_pol_flg(&w), -1);
        EXPECT_EQ(usb_os_del_flg(id), 0);
        EXPECT_EQ(usb_os_del_flg(id), -1);
        // Starts at 1 with a maximum of 1: one wait takes it to 0, the first signal back to 1, and
        // the second would exceed the maximum.
        const usb_os_csem cs{TA_TFIFO, 1, 1};
        const int sem = usb_os_acre_sem(&cs);
        ASSERT_GT(sem, 0);
        EXPECT_EQ(usb_os_wai_sem(sem), 0);
        EXPECT_EQ(usb_os_sig_sem(sem), 0);
        EXPECT_EQ(usb_os_sig_sem(sem), -1) << "past the maximum count";
        EXPECT_EQ(usb_os_sem_reserved(sem), -1);
        EXPECT_EQ(usb_os_cyc_reserved(1), 0);
        const int mtx = usb_os_acre_mtx();
        ASSERT_GT(mtx, 0);
        EXPECT_EQ(usb_os_loc_mtx(mtx), 0);
        EXPECT_EQ(usb_os_unl_mtx(mtx), 0);
        EXPECT_EQ(usb_os_del_mtx(mtx), 0);
        EXPECT_GT(usb_os_get_tid(), 0);
        EXPECT_EQ(usb_os_dly_tsk(1), 0);
        EXPECT_EQ(usb_os_act_tsk(200), -1);
    });
    run_ms(1000);
}

}  // namespace
}  // namespace usbtest
