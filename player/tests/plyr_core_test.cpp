// The player core with a test pipe type: registration, create and release, transits, the
// flow-control manager's ticket order and hold, and the DeMux manager's routing and end.
#include <cstring>
#include <string>
#include <vector>

#include "core/os.h"
#include "dispmw/d1.h"
#include "core_fixture.h"
#include "log_text.h"
#include "mqueue/mqueue.h"
#include "mwsys/registry.h"
#include "player/plyr_api.h"
#include "player/plyr_core.h"

using namespace coretest;
using logtext::printed;

namespace {

// The test pipe type: a pipe state, the operations its manager ran, and what its demux heard.
struct test_pipe {
    int state;
    std::vector<std::string> ran;
    std::vector<UW> demux_ids, demux_params;
};
test_pipe pipes[PLYR_PIPE_SLOTS];
int created;

std::string hex(UW v) {
    char b[16];
    std::snprintf(b, sizeof b, "%x", v);
    return b;
}

int t_create(int pipe_id) { return created < 1 || pipe_id >= 0 ? pipe_id : -1; }
int t_enable(int) { return 0; }
int t_disable(int) { return 0; }
int t_set(UW id, UW value, int h) { pipes[h].ran.push_back("set " + hex(id) + " " + hex(value)); return 7; }
int t_func(UW cmd, UW param, int h) {
    switch (cmd) {
    case PLYR_FUNC_PIPE_STATE: return pipes[h].state;
    case PLYR_FUNC_COLLECT: plyr_flag_set(PLYR_FLG_RESULT_TAKEN); return 0;
    default: pipes[h].ran.push_back("func " + hex(cmd) + " " + hex(param)); return 0;
    }
}
int t_status() { return -1; }
// Transits: 0xc0001100 idles, 0xc0001102 plays, others change nothing. Other
// operations take 10 ms each.
void t_fctl(UW id, UW param, int h) {
    if (id & PLYR_CODE_TRANSIT) {
        if (id == PLYR_TRANSIT_PLAY) pipes[h].state = 1;
        if (id == PLYR_TRANSIT_IDLE) pipes[h].state = 0;
    } else {
        dly_tsk(10);
    }
    pipes[h].ran.push_back(hex(id) + " " + hex(param));
}
void t_demux(UW id, UW param, int h) {
    pipes[h].demux_ids.push_back(id);
    pipes[h].demux_params.push_back(param);
}

const plyr_pipe_ops test_ops = {
    .create = t_create, .enable = t_enable, .disable = t_disable, .set = t_set, .get = nullptr,
    .func = t_func, .status = t_status, .fctl = t_fctl, .demux = t_demux,
};
const plyr_pipe_ops other_ops = test_ops;

class PlyrCore : public Core {
protected:
    void SetUp() override {
        Core::SetUp();
        for (test_pipe &p : pipes) p = test_pipe{};
        created = 0;
    }
    // The player registered as the player component, with the test type in slot 0 and one pipe.
    void go(std::function<void()> body, bool with_pipe = true) {
        static std::function<void()> b;
        static bool pipe;
        b = std::move(body);
        pipe = with_pipe;
        start([] {
            std::memset(&G_player, 0, sizeof G_player);
            ASSERT_EQ(mq_mem_init(), 0);
            mw_registry_reset();
            int idx = -1;
            ASSERT_EQ(mw_role_register(MW_ROLE_PLAYER, &mw_player_ops, &idx), 0);
            if (pipe) {
                int slot = -1, id = -1;
                ASSERT_EQ(VQP_player_cmd(PLYR_CMD_REGISTER_TYPE, UW(uintptr_t(&test_ops)), UW(uintptr_t(&slot))), 0);
                ASSERT_EQ(VQP_player_cmd(PLYR_CMD_CREATE, 0, UW(uintptr_t(&id))), 0);
                ASSERT_EQ(id, 0);
            }
            b();
        });
        for (int i = 0; i < 200 && !body_done(); i++) run_ms(50);
    }
};

bool task_alive(ID t) {
    T_RTSK r{};
    return ref_tsk(t, &r) == E_OK && r.tskstat != TTS_DMT;
}

}  // namespace

TEST_F(PlyrCore, TasksRunWithTheirNamesPrioritiesAndLines) {
    go([] {
        dly_tsk(1);
        EXPECT_STREQ(task_name_get(G_plyr_stmgr.task_id), "Player FLOW CTRL Manager");
        EXPECT_STREQ(task_name_get(G_plyr_dmgr.task_id), "Player DeMux Manager");
        PRI p = 0;
        get_pri(G_plyr_stmgr.task_id, &p);
        EXPECT_EQ(p, PLYR_STMGR_PRI);
        get_pri(G_plyr_dmgr.task_id, &p);
        EXPECT_EQ(p, PLYR_DMGR_PRI);
        EXPECT_TRUE(printed("Player state transition manager ready"));
        EXPECT_TRUE(printed("Player DeMux manager ready"));
        EXPECT_EQ(G_plyr_stmgr.ready, 1u);
        EXPECT_EQ(G_plyr_dmgr.ready, 1u);
        EXPECT_EQ(G_plyr_dmgr_queue_id, ID(G_plyr_dmgr.queue_id));
        // The DeMux manager freed the demux lock.
        T_RFLG r{};
        ref_flg(G_player.flag_id, &r);
        EXPECT_EQ(r.flgptn & PLYR_FLG_DEMUX_LOCK, PLYR_FLG_DEMUX_LOCK);
        // A second init changes nothing.
        EXPECT_EQ(mw_player_init(), 0);
        EXPECT_TRUE(printed("mw_player_init: Already initialized"));
    }, false);
}

TEST_F(PlyrCore, RegistrationTakesSlotsZeroToThreeThenAnswersFour) {
    go([] {
        for (int want = 0; want <= 4; want++) {
            int slot = -1;
            EXPECT_EQ(VQP_player_cmd(PLYR_CMD_REGISTER_TYPE, UW(uintptr_t(&other_ops)), UW(uintptr_t(&slot))), want);
            EXPECT_EQ(slot, want);
        }
        EXPECT_EQ(VQP_player_cmd(PLYR_CMD_REGISTER_TYPE, 0, 0), -1);
        // Create: an unregistered type is refused; all four pipe ids taken refuses the fifth.
        int id = -1;
        EXPECT_EQ(mw_plyr_create(-1, &id), -1);
        EXPECT_TRUE(printed("mw_plyr_create(): pipe type not registered."));
        for (int want = 0; want < 4; want++) EXPECT_EQ(mw_plyr_create(want, &id), want);
        EXPECT_EQ(mw_plyr_create(0, &id), -1);
    }, false);
}

TEST_F(PlyrCore, ReleaseInPlayIsRefusedAndTransitsAnswerWhetherTheTargetWasReached) {
    go([] {
        EXPECT_EQ(VQP_player_cmd(PLYR_TRANSIT_PLAY, 0, UW(-1)), 0);
        EXPECT_EQ(pipes[0].state, 1);
        EXPECT_EQ(VQP_player_cmd(PLYR_CMD_RELEASE, 0, 0), -1);
        EXPECT_TRUE(printed("mw_plyr_release(): target does not IDLE, cannot release."));
        EXPECT_EQ(pipes[0].state, 1);
        // The pipe stays in play where the code's target is idle: -1 after the transition ran.
        EXPECT_EQ(VQP_player_cmd(0xc0001105u, 0, UW(-1)), -1);
        EXPECT_EQ(pipes[0].ran.back(), "c0001105 ffffffff");
        // 0xc0001103 aims at play, where the pipe is.
        EXPECT_EQ(VQP_player_cmd(0xc0001103u, 0, UW(-1)), 0);
        EXPECT_EQ(VQP_player_cmd(PLYR_TRANSIT_IDLE, 0, UW(-1)), 0);
        // A transit that does not wait answers 0 at once.
        EXPECT_EQ(VQP_player_cmd(PLYR_TRANSIT_IDLE, 0, 0x00080000u), 0);
        EXPECT_EQ(VQP_player_cmd(PLYR_CMD_RELEASE, 0, 0), 0);
        EXPECT_EQ(VQP_player_cmd(PLYR_CMD_RELEASE, 3, 0), -1);
        EXPECT_TRUE(printed("mw_plyr_release(): target has already been released before"));
        EXPECT_EQ(VQP_player_cmd(PLYR_TRANSIT_IDLE, 2, UW(-1)), -1);
        EXPECT_TRUE(printed("mw_plyr_transit(): G_player.mw_plyr_pipe target is NULL"));
    });
}

TEST_F(PlyrCore, PipeIdsOutsideTheTableAreRefusedBySetGetAndFunc) {
    go([] {
        for (UW pipe : {1u, 4u, 0xffffffffu, 1000000u}) {
            UW rec[3] = {0, pipe, 5};
            EXPECT_EQ(mw_player_ops.set(0xc0002101u, UW(uintptr_t(rec)), 0), -1) << pipe;
            EXPECT_EQ(mw_player_ops.get(0xc0002101u, UW(uintptr_t(rec)), 0), -1) << pipe;
            EXPECT_EQ(VQP_player_cmd(0xc0001209u, pipe, 0), -1) << pipe;
        }
        EXPECT_TRUE(printed("mw_plyr_set(): type is -1"));
        UW rec[3] = {0, 0, 5};
        EXPECT_EQ(mw_player_ops.set(0xc0002101u, UW(uintptr_t(rec)), 0), 7);
        EXPECT_EQ(pipes[0].ran.back(), "set c0002101 5");
        EXPECT_EQ(mw_player_ops.get(0xc0002101u, UW(uintptr_t(rec)), 0), -1);
        EXPECT_TRUE(printed("mw_plyr_set(): target get function is NULL"));
        EXPECT_EQ(VQP_player_cmd(0xc0001209u, 0, 0), 0);
        EXPECT_EQ(pipes[0].ran.back(), "func c0001209 0");
        EXPECT_EQ(mw_player_ops.status(0), -1);
        // Reset of the default image with p1 other than 0 logs and answers 0.
        EXPECT_EQ(VQP_player_cmd(PLYR_CMD_RESET_DEF_IMG, 1, 0), 0);
        EXPECT_TRUE(printed("Not support for defaut image seamless"));
        // With p1 0, pipes out of idle show their background.
        pipes[0].state = 1;
        EXPECT_EQ(VQP_player_cmd(PLYR_CMD_RESET_DEF_IMG, 0, 0), 0);
        EXPECT_EQ(pipes[0].ran.back(), "func c0001447 0");
        // A queued operation for a pipe id without type is logged by the manager and skipped.
        EXPECT_EQ(VQP_player_cmd(0xc0001415u, 9, 0), 0);
        dly_tsk(20);
        EXPECT_TRUE(printed("plyr id 9 pipe_type is -1"));
        // One its caller waits for is refused at once (the manager would never answer it).
        EXPECT_EQ(VQP_player_cmd(0xc0001415u | PLYR_CODE_WAIT, 9, 0), -1);
        EXPECT_EQ(VQP_player_cmd(0xc0001415u | PLYR_CODE_WAIT, 0xffffffffu, 0), -1);
    });
}

namespace {
std::vector<int> returned;
std::vector<size_t> ran_when_returned;
}  // namespace

TEST_F(PlyrCore, WaitingCallersAreServedInTicketOrder) {
    returned.clear();
    ran_when_returned.clear();
    go([this] {
        for (int i = 0; i < 4; i++) {
            const int me = i;
            spawn(9, [me] {
                EXPECT_EQ(VQP_player_cmd(0xc0011415u, 0, UW(me)), 0);
                returned.push_back(me);
                ran_when_returned.push_back(pipes[0].ran.size());
            });
            dly_tsk(1);
        }
        dly_tsk(200);
        ASSERT_EQ(returned.size(), 4u);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(returned[i], i);
            EXPECT_EQ(ran_when_returned[i], size_t(i + 1));   // each returns after its own operation
            EXPECT_EQ(pipes[0].ran[i], "c0011415 " + hex(UW(i)));
        }
    });
}

TEST_F(PlyrCore, AHeldResultBlocksLaterOperationsUntilCollected) {
    go([] {
        EXPECT_EQ(VQP_player_cmd(0xc003141du, 0, 1), 0);
        EXPECT_EQ(VQP_player_cmd(0xc0001416u, 0, 2), 0);
        dly_tsk(100);
        ASSERT_EQ(pipes[0].ran.size(), 1u);
        EXPECT_EQ(pipes[0].ran[0], "c003141d 1");
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_COLLECT, 0, 0), 0);
        dly_tsk(30);
        ASSERT_EQ(pipes[0].ran.size(), 2u);
        EXPECT_EQ(pipes[0].ran[1], "c0001416 2");
    });
}

TEST_F(PlyrCore, DemuxManagerRoutesMessagesAndEndsOnlyOnItsQuitForATypedPipe) {
    go([] {
        dly_tsk(1);
        const ID q = G_plyr_dmgr.queue_id;
        mq_snd_msg(q, 0xa2000003u, 11, 12);          // a decode event: every typed pipe
        mq_snd_msg(q, PLYR_DMX_ALL_PIPES, 5, 6);     // every typed pipe, parameter 0
        mq_snd_msg(q, 0xc0001805u, 0, 13);           // pipe 0, p2
        mq_snd_msg(q, PLYR_DMX_QUIT, 3, 0);          // no type: logged, the task goes on
        mq_snd_msg(q, PLYR_DMX_QUIT, 70, 0);         // outside the table: the same
        dly_tsk(5);
        EXPECT_TRUE(printed("plyr id 3 pipe_type is -1"));
        EXPECT_TRUE(printed("plyr id 70 pipe_type is -1"));
        EXPECT_TRUE(task_alive(G_plyr_dmgr.task_id));
        EXPECT_EQ(pipes[0].demux_ids, (std::vector<UW>{0xa2000003u, PLYR_DMX_ALL_PIPES, 0xc0001805u}));
        EXPECT_EQ(pipes[0].demux_params, (std::vector<UW>{11, 0, 13}));
        mq_snd_msg(q, PLYR_DMX_QUIT, 0, 0);
        dly_tsk(5);
        EXPECT_FALSE(task_alive(G_plyr_dmgr.task_id));
        EXPECT_EQ(pipes[0].demux_ids.back(), PLYR_DMX_QUIT);
    });
}

namespace {
ID mutex_holder() {
    T_RMTX r{};
    ref_mtx(G_plyr_op.op_mutex_id, &r);
    return r.htskid;
}
}  // namespace

// The display middleware calls the listener around output and layer changes: nested "before"
// events lock the operation mutex once, the last "after" unlocks it, and only pipes out of idle
// hear about it; a vout change for reason 5, or any change outside decode mode, changes nothing.
TEST_F(PlyrCore, DisplayListenerHoldsTheOperationMutexAcrossNestedChanges) {
    go([] {
        ID self = 0;
        get_tid(&self);
        const d1_event vout = {1, 2, {}}, layer = {1, 0, {}}, skip = {0, 5, {}};
        // Outside decode mode: nothing.
        pipes[0].state = 1;
        EXPECT_EQ(plyr_disp_listener.before_vout(&vout), 0);
        EXPECT_EQ(mutex_holder(), 0);
        EXPECT_EQ(G_plyr_api.nesting, 0);
        ASSERT_EQ(plyr_wait_dsp_idle_once(), 0);   // the decoder is idle: decode mode at once
        const size_t before = pipes[0].ran.size();
        EXPECT_EQ(plyr_disp_listener.before_vout(&skip), 0);
        EXPECT_EQ(plyr_disp_listener.after_vout(&skip), 0);
        EXPECT_EQ(mutex_holder(), 0);
        EXPECT_EQ(pipes[0].ran.size(), before);

        EXPECT_EQ(plyr_disp_listener.before_vout(&vout), 0);
        EXPECT_EQ(mutex_holder(), self);
        EXPECT_EQ(plyr_disp_listener.before_layer(&layer), 0);
        EXPECT_EQ(G_plyr_api.nesting, 2);
        EXPECT_EQ(plyr_disp_listener.after_layer(&layer), 0);
        EXPECT_EQ(mutex_holder(), self);
        const uint32_t t0 = now_ms();
        EXPECT_EQ(plyr_disp_listener.after_vout(&vout), 0);
        EXPECT_GE(now_ms() - t0, 250u);
        EXPECT_EQ(mutex_holder(), 0);
        EXPECT_EQ(G_plyr_api.nesting, 0);
        EXPECT_EQ(std::vector<std::string>(pipes[0].ran.begin() + long(before), pipes[0].ran.end()),
                  (std::vector<std::string>{"func c000121e 20001", "func c000121d 1", "func c0001249 1",
                                            "func c0001247 20001"}));
        // An idle pipe is not told; the veto refuses the change.
        pipes[0].state = 0;
        G_plyr_api.veto = 1;
        EXPECT_EQ(plyr_disp_listener.before_vout(&vout), -1);
        EXPECT_EQ(plyr_disp_listener.after_vout(&vout), 0);
        G_plyr_api.veto = 0;
        EXPECT_EQ(pipes[0].ran.size(), before + 4);
        EXPECT_EQ(mutex_holder(), 0);
        // An "after" without its "before" leaves the count and the mutex alone.
        EXPECT_EQ(plyr_disp_listener.after_layer(&layer), 0);
        EXPECT_EQ(G_plyr_api.nesting, 0);
    });
}
