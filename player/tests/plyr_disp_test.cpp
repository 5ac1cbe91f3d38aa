// The player's display listener under real output changes of the display middleware: the
// operation mutex is held for the whole change and a playing pipe hears its start and end.
#include <string>
#include <vector>

#include "d1_fixture.h"
#include "mqueue/mqueue.h"
#include "player/plyr_api.h"
#include "player/plyr_core.h"

using namespace d1test;

namespace {

struct heard_cmd { UW cmd, param; bool mutex_held; };
std::vector<heard_cmd> heard_cmds;

bool op_mutex_held() {
    T_RMTX r{};
    ref_mtx(G_plyr_op.op_mutex_id, &r);
    return r.htskid != 0;
}

int p_create(int id) { return id; }
int p_zero(int) { return 0; }
int p_func(UW cmd, UW param, int) {
    if (cmd == PLYR_FUNC_PIPE_STATE) return 1;   // playing
    heard_cmds.push_back({cmd, param, op_mutex_held()});
    return 0;
}
const plyr_pipe_ops playing = {.create = p_create, .enable = p_zero, .disable = p_zero, .func = p_func};

class PlyrDisp : public D1 {};

}  // namespace

TEST_F(PlyrDisp, AnOutputChangeWhileDecodingHoldsTheOperationMutexAndTellsThePlayingPipe) {
    static int mode_result;
    static bool held_after;
    static UB nesting_after;
    heard_cmds.clear();
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        ASSERT_EQ(set_device(1, D1_DEV_TV, 5), 0);
        ASSERT_EQ(mq_mem_init(), 0);
        int idx = -1, slot = -1, pipe = -1;
        ASSERT_EQ(mw_role_register(MW_ROLE_PLAYER, &mw_player_ops, &idx), 0);
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_REGISTER_TYPE, addr(&playing), addr(&slot)), 0);
        ASSERT_EQ(VQP_player_cmd(PLYR_CMD_CREATE, 0, addr(&pipe)), 0);
        // Not decoding yet: a change passes the player by.
        ASSERT_EQ(set_device(1, D1_DEV_TV, 2), 0);
        ASSERT_TRUE(heard_cmds.empty());
        G_plyr_api.decode_mode = 1;
        mode_result = set_device(1, D1_DEV_TV, 5);
        held_after = op_mutex_held();
        nesting_after = G_plyr_api.nesting;
    }, 30);
    EXPECT_EQ(mode_result, 0);
    ASSERT_GE(heard_cmds.size(), 2u);
    EXPECT_EQ(heard_cmds.front().cmd, PLYR_FUNC_VOUT_BEFORE);
    EXPECT_EQ(heard_cmds.back().cmd, PLYR_FUNC_VOUT_AFTER);
    EXPECT_EQ(heard_cmds.front().param & 0xffff, 1u);   // channel 1
    for (const heard_cmd &h : heard_cmds) EXPECT_TRUE(h.mutex_held) << std::hex << h.cmd;
    EXPECT_FALSE(held_after);
    EXPECT_EQ(nesting_after, 0);
}
