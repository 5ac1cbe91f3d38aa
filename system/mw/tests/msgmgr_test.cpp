// The Message Manager: filters, delivery order from tasks and handlers, listener limits.
#include <vector>

#include "core_fixture.h"
#include "log_text.h"
#include "mwsys/msgmgr.h"
#include "mwsys/syscmd.h"

using namespace coretest;
using logtext::printed;

namespace {

struct seen { int who; UW id, p1; };
std::vector<seen> &log_of() { static std::vector<seen> v; return v; }
void cb_a(UW id, UW p1, UW) { log_of().push_back({0, id, p1}); }
void cb_b(UW id, UW p1, UW) { log_of().push_back({1, id, p1}); }
int cb_v2(mq_msg *m) { log_of().push_back({2, m->msg_id, m->param[0]}); return 0; }

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

TEST(MsgMgr, FilterCases) {
    struct { UB version, group; UH sub; UW id; bool takes; } cases[] = {
        {1, 0xba, 0x0002, 0xba001234u, true},    // sub-bit 1 << 1
        {1, 0xba, 0x0001, 0xba001234u, false},
        {1, 0xbb, 0xffff, 0xba001234u, false},
        {1, 0xff, 0xffff, 0x12345678u, true},
        {1, 0xff, 0x8000, 0x0000f000u, true},    // sub field 15
        {2, 0xff, 0x0001, 0xe0030102u, true},    // bits 26-24 = 0
        {2, 0xff, 0x0001, 0xe1030102u, false},   // bits 26-24 = 1
        {2, 0x1c, 0x0002, 0xe1000000u, true},    // group bits 31-27 = 0x1c
        {2, 0x1d, 0xffff, 0xe1000000u, false},
        {3, 0xff, 0xffff, 0x1u, false},
    };
    for (auto &c : cases) {
        mw_msgmgr_listener l{c.version, c.group, c.sub, nullptr, nullptr};
        EXPECT_EQ(mw_msgmgr_accepts(&l, c.id) != 0, c.takes) << std::hex << c.id << " v" << int(c.version);
    }
}

namespace {
int isr_post_result = 1;
void post_isr(INHNO line) {
    writel(VIC0_BASE + VIC_EDGE_CLEAR, 1u << line);
    isr_post_result = mw_msgmgr_post(0xba001000u, 99, 0);
}
}  // namespace

TEST_F(Core, MessagesReachListenersInArrivalOrderFromTasksAndHandlers) {
    start([] {
        log_of().clear();
        ASSERT_EQ(mw_msgmgr_init(), 0);
        mw_msgmgr_listener_desc d1{0xba, 0, 0x0002, cb_a};
        mw_msgmgr_listener_desc d2{0xff, 0, 0xffff, cb_b};
        EXPECT_EQ(VQP_system_cmd(0xb0001100u, addr(&d1), 0), 0);
        EXPECT_EQ(mw_msgmgr_register_listener(&d2), 1);
        static mw_msgmgr_listener bad{7, 0xff, 0xffff, cb_a, nullptr};
        static mw_msgmgr_listener v2{2, 0xff, 0x0001, nullptr, cb_v2};
        EXPECT_EQ(mw_msgmgr_add_listener(&bad), 2);
        EXPECT_EQ(mw_msgmgr_add_listener(&v2), 3);
        T_DINH d{0, reinterpret_cast<FP>(post_isr)};
        ASSERT_EQ(def_inh(21, &d), E_OK);
        ena_int(21);
        vic_enable(21);
        EXPECT_EQ(mw_msgmgr_post(0xba001234u, 1, 0), 0);   // task context; the manager (45) waits
        soc::vic_pulse(21);                                 // taken at the next service call
        EXPECT_EQ(VQP_system_cmd(0xb0001155u, 0x00010000u, 0), 0);
        EXPECT_EQ(mq_corrupt_count(), 0u);
        dly_tsk(2);
        EXPECT_EQ(isr_post_result, 0);
        std::vector<std::vector<UW>> want = {
            {0, 0xba001234u, 1}, {1, 0xba001234u, 1},
            {0, 0xba001000u, 99}, {1, 0xba001000u, 99},
            {1, 0x00010000u, 0}, {2, 0x00010000u, 0},
        };
        ASSERT_EQ(log_of().size(), want.size());
        for (size_t i = 0; i < want.size(); i++) {
            EXPECT_EQ(static_cast<UW>(log_of()[i].who), want[i][0]) << i;
            EXPECT_EQ(log_of()[i].id, want[i][1]) << i;
            EXPECT_EQ(log_of()[i].p1, want[i][2]) << i;
        }
        EXPECT_TRUE(printed("msgmgr(): This is illegal version(7)."));
        EXPECT_EQ(G_mq_mem.count, 0);
    }, 50);
    run_ms(20);
}

TEST_F(Core, ListenerLimits) {
    start([] {
        ASSERT_EQ(mw_msgmgr_init(), 0);
        mw_msgmgr_listener_desc d{0xff, 0, 0xffff, cb_a};
        for (int i = 0; i < 8; i++)
            ASSERT_EQ(mw_msgmgr_register_listener(&d), i);
        EXPECT_EQ(mw_msgmgr_register_listener(&d), -1);
        EXPECT_TRUE(printed("mw_msgmgr_register_listener(): MW Message Manager already have too many listeners"));
        static mw_msgmgr_listener extra{1, 0xff, 0xffff, cb_a, nullptr};
        EXPECT_EQ(mw_msgmgr_add_listener(&extra), -1);
        EXPECT_TRUE(printed("Message Manager already have too many listeners"));
        EXPECT_EQ(mw_msgmgr_listener_count(), 8u);
    });
    run_ms(10);
}

namespace {
int exhausted_result;
void post_exhausted(INHNO line) {
    writel(VIC0_BASE + VIC_EDGE_CLEAR, 1u << line);
    exhausted_result = mw_msgmgr_post(1, 2, 3);
}
}  // namespace

TEST_F(Core, PostingFromAHandlerWithThePoolExhaustedFailsAndChangesNothing) {
    start([] {
        ASSERT_EQ(mw_msgmgr_init(), 0);
        mq_msg *b;
        while (G_mq_mem.count < MQ_POOL_BLOCKS)
            ASSERT_EQ(mq_msg_pget_multi(&b, 1), 0);
        std::vector<UB> before(G_mq_mem.used, G_mq_mem.used + MQ_POOL_BLOCKS);
        T_DINH d{0, reinterpret_cast<FP>(post_exhausted)};
        ASSERT_EQ(def_inh(22, &d), E_OK);
        ena_int(22);
        vic_enable(22);
        soc::vic_pulse(22);
        dly_tsk(1);
        EXPECT_EQ(exhausted_result, MQ_ERR_NO_ROOM);
        EXPECT_TRUE(printed("MQUEUE: mq_mem_ipget() fails. G_mq_mem.count=256 block_num=1"));
        EXPECT_EQ(G_mq_mem.count, MQ_POOL_BLOCKS);
        EXPECT_EQ(std::vector<UB>(G_mq_mem.used, G_mq_mem.used + MQ_POOL_BLOCKS), before);
    });
    run_ms(10);
}
