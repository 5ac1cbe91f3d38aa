// The command queues: the limits of the group, the area, the temporary buffer and the default
// lists, the rings' positions, the road of another task's command while a group is open, the
// mode-switch bookkeeping and its batch numbers, and the message-ring reader.
#include "dsp/cmd_sys.h"
#include "dsp_fixture.h"

using namespace dsptest;

namespace {

// Exercises the command queues by posting tagged commands and reading back the area's words, the
// ring positions and the log. A post ends in the open group, the area or the temporary buffer, and
// its return value tells which, or -1 for a refusal. Copy calls then move the waiting commands
// into the area, and finalizing stamps the batch with a sequence number. The tests play the DSP
// themselves by clearing the area's command count or setting the command state to 0. Each body
// leaves its results in static variables, which are checked once the scenario task has ended.
struct ring_pos {
    UW wr, rd, count;
};
// Reads ring `which` of queue 0; the tests pass 0, the temporary buffer of type 0. A failed read
// is reported but does not stop the test, and the fields start from zero.
ring_pos ring(int which)
{
    ring_pos p{};
    EXPECT_EQ(dsp_cmd_ring_get(0, which, &p.wr, &p.rd, &p.count), 0);
    return p;
}

TEST_F(Dsp, QueueLimitsAcceptTheThirtyFirstCommandAndRefuseTheThirtySecond)
{
    // Each holding place in turn, filled to its limit of 31 and then offered one more.
    struct limit_case {
        const char *what;
        bool held;                 // type 0 held: posts go to the temporary buffer
        bool group;                // posts go into an open group
        int accepted;              // result of posts 1 to 31
        int refused;               // result of post 32
        const char *message;       // printed (or recorded) for post 32
    };
    // The area is the one place whose overflow is not an error: post 32 moves on to the temporary
    // buffer, so that row expects DSP_POST_TMP and no message.
    static const limit_case cases[] = {
        {"group", false, true, DSP_POST_GROUP, -1, "IAV_ERR command together buffer full, cmd(0) 0x1001 is skipped"},
        {"area", false, false, 0, DSP_POST_TMP, nullptr},
        {"temporary buffer", true, false, DSP_POST_TMP, -1,
         "IAV_ERR temp command buffer full, cmd(0) 0x1001 is skipped"},
    };
    // Mismatches are gathered by case and post number, so one run shows every limit that is off.
    // The list is static and outlives the test, hence the clear for a repeated run.
    static std::vector<std::string> fails;
    fails.clear();
    go([] {
        queues_up();
        UB *fresh_area = mem().area;
        for (const limit_case &c : cases) {
            // Each case needs a fresh start. The call must close the group the first case leaves
            // open, empty the temporary buffer of the command the area case spilled, and put type
            // 0 back on hold for the last case, which enables nothing.
            ASSERT_EQ(init_dsp_cmd_msg_param(addr(fresh_area), 256, 2048, addr(mem().ring)), 0);
            // The area's memory is cleared separately, so no command of the previous case is left
            // in it.
            std::memset(fresh_area, 0, DSP_CMD_AREA_SIZE);
            if (!c.held) dsp_cmd_type_enable(0);
            if (c.group) { ASSERT_EQ(dsp_cmd_tg_begin(), 0); }
            for (int i = 0; i < 31; i++) {
                const dsp_cmd k = cmd(0x1001, UW(i));
                if (dsp_post_cmd(0, &k, 0) != c.accepted) fails.push_back(std::string(c.what) + ": post " + std::to_string(i + 1));
            }
            // The tag 31 marks this as the thirty-second command, since the loop used tags 0 to
            // 30.
            const dsp_cmd k = cmd(0x1001, 31);
            if (dsp_post_cmd(0, &k, 0) != c.refused) fails.push_back(std::string(c.what) + ": post 32");
            if (c.message && log_tail(4).find(c.message) == std::string::npos) fails.push_back(std::string(c.what) + ": message");
        }
        // After the area case, the area held 31 and the 32nd went to the temporary buffer.
    });
    EXPECT_TRUE(fails.empty()) << ::testing::PrintToString(fails);
}

TEST_F(Dsp, AFullAreaSendsPostsToTheTemporaryBufferAndRefusesASwitchCommandRatherThanOverflow)
{
    static UW num, tmp_count, tail_nonzero, mcs;
    static int plain, sw;
    go([] {
        queues_up();
        // Fills the area to its limit of 31, with each post going straight in because type 0 is
        // enabled.
        for (UW i = 0; i < 31; i++) {
            const dsp_cmd k = cmd(0x2012, i);
            ASSERT_EQ(dsp_post_cmd(0, &k, 0), 0);
        }
        const dsp_cmd k = cmd(0x2012, 99);
        plain = dsp_post_cmd(0, &k, 0);
        const dsp_cmd reset = cmd(0x1006);
        // The third argument marks a switch command. Unlike the plain post before it, it may not
        // fall back to the temporary buffer: the ring's count stays 1.
        sw = dsp_post_cmd(0, &reset, 1);
        num = area_num();
        tmp_count = ring(0).count;
        mcs = dsp_mode_change_state();
        tail_nonzero = 0;
        // The scan begins just behind the thirty-first command and runs to the end of the area.
        // queues_up zeroed this memory, so a single non-zero byte means that something was written
        // past the limit.
        for (UW b = DSP_CMD_AREA_CMDS + 31 * DSP_CMD_SIZE; b < DSP_CMD_AREA_SIZE; b++) tail_nonzero |= mem().area[b];
    });
    EXPECT_EQ(plain, DSP_POST_TMP);
    EXPECT_EQ(sw, -1);              // never a 32nd command in the area
    EXPECT_EQ(num, 31u);
    EXPECT_EQ(tmp_count, 1u);
    EXPECT_EQ(mcs, 0u);             // no switch is under way
    EXPECT_EQ(tail_nonzero, 0u);
}

TEST_F(Dsp, RingPositionsAreWholeSlotsFromOffsetZeroAndCopiesKeepPostingOrder)
{
    static std::vector<UW> wr_seen, order;
    static ring_pos first;
    go([] {
        queues_up(true);   // held: everything goes to the temporary buffer
        wr_seen.clear();
        order.clear();
        UW tag = 0;
        // Three rounds of 20 commands through a 31-slot ring wrap it twice.
        for (int round = 0; round < 3; round++) {
            for (int i = 0; i < 20; i++) {
                const dsp_cmd k = cmd(0x1001, tag++);
                ASSERT_EQ(dsp_post_cmd(0, &k, 0), DSP_POST_TMP);
                // tag was already raised by the post, so 1 means that exactly one command is in
                // the ring.
                if (tag == 1) first = ring(0);
                wr_seen.push_back(ring(0).wr);
            }
            // Plays the DSP taking the batch. With the 20 commands still counted, the next round
            // would find room for just 11.
            dsp_wr32(mem().area + DSP_CMD_AREA_NUM_CMDS, 0);
            ASSERT_EQ(copy_tmp_to_cmd_area(0), 20);
            // Word 1 is the tag at byte 4, which identifies the command, as all 60 share one code.
            for (UW i = 0; i < 20; i++) order.push_back(area_word(i, 1));
        }
    });
    // wr is the last byte written: the first command took bytes 0-127.
    EXPECT_EQ(first.wr, 127u);
    // rd names the last byte read, and before any read that is the ring's final byte: 31 slots of
    // 128 bytes are 3968, so 3967.
    EXPECT_EQ(first.rd, 3967u);
    for (UW wr : wr_seen) EXPECT_EQ((wr + 1) % 128, 0u) << wr;
    ASSERT_EQ(order.size(), 60u);
    for (UW i = 0; i < 60; i++) EXPECT_EQ(order[i], i);
}

TEST_F(Dsp, AnotherTasksPostWhileAGroupIsOpenTakesTheOrdinaryRoad)
{
    static int mine, other, end;
    static UW num_before_end, first_code;
    go([this] {
        queues_up();
        ASSERT_EQ(dsp_cmd_tg_begin(), 0);
        const dsp_cmd a = cmd(0x3001);
        mine = dsp_post_cmd(0, &a, 0);
        // The group belongs to the task that opened it, so a second task is needed to take the
        // other road. Its post must be done before the next statement reads the area's count.
        spawn(5, [] {
            const dsp_cmd b = cmd(0x7001);
            other = dsp_post_cmd(0, &b, 0);
        });
        // Just the other task's command counts here; the group's own stays out of the area until
        // the group ends.
        num_before_end = area_num();
        end = dsp_cmd_tg_end();   // no VDSP service, no command timer: copied at once
        first_code = area_word(0);
    });
    EXPECT_EQ(mine, DSP_POST_GROUP);
    EXPECT_EQ(other, 0);            // straight into the area
    EXPECT_EQ(num_before_end, 1u);
    EXPECT_EQ(end, 0);
    // The group was appended behind the command already in the area and did not replace it.
    EXPECT_EQ(first_code, 0x7001u);
}

TEST_F(Dsp, AHeldGroupWaitsForTheVdspCopyAndAnEmptyGroupDoesNotBlockTheNext)
{
    static int end_held, copy_task, copy_vdsp, reopen;
    static UW num;
    go([] {
        queues_up(true);
        ASSERT_EQ(dsp_cmd_tg_begin(), 0);
        const dsp_cmd a = cmd(0x4001);
        ASSERT_EQ(dsp_post_cmd(0, &a, 0), DSP_POST_GROUP);
        // With type 0 on hold, ending the group returns 1: it is closed, but its commands still
        // wait.
        end_held = dsp_cmd_tg_end();
        // A second argument of 0 asks as a task and is turned away by the hold; 1 asks as the VDSP
        // and gets the copy in spite of it.
        copy_task = copy_cmd_tg_to_cmd_area(0, 0);
        copy_vdsp = copy_cmd_tg_to_cmd_area(0, 1);
        num = area_num();
        ASSERT_EQ(dsp_cmd_tg_begin(), 0);
        ASSERT_EQ(dsp_cmd_tg_end(), 1);   // closed without commands, still held
        // Copying an empty group has to release it as well, or the following begin would find the
        // group still in use.
        ASSERT_EQ(copy_cmd_tg_to_cmd_area(0, 1), 0);
        reopen = dsp_cmd_tg_begin();
    });
    EXPECT_EQ(end_held, 1);
    EXPECT_EQ(copy_task, 1);
    EXPECT_EQ(copy_vdsp, 0);
    EXPECT_EQ(num, 1u);
    EXPECT_EQ(reopen, 0);
}

TEST_F(Dsp, TheTemporaryCopyNeverOverfillsTheAreaTheGroupCopyFilled)
{
    static UW num, left;
    static int copied;
    go([] {
        queues_up(true);
        for (UW i = 0; i < 20; i++) {
            const dsp_cmd k = cmd(0x1001, i);
            ASSERT_EQ(dsp_post_cmd(0, &k, 0), DSP_POST_TMP);
        }
        ASSERT_EQ(dsp_cmd_tg_begin(), 0);
        for (UW i = 0; i < 20; i++) {
            const dsp_cmd k = cmd(0x1002, i);
            ASSERT_EQ(dsp_post_cmd(0, &k, 0), DSP_POST_GROUP);
        }
        ASSERT_EQ(dsp_cmd_tg_end(), 1);
        // The VDSP interrupt: the group first, then the temporary buffer, type 0 still held.
        ASSERT_EQ(copy_cmd_tg_to_cmd_area(0, 1), 0);
        copied = copy_tmp_to_cmd_area(0);
        num = area_num();
        left = ring(0).count;
    });
    EXPECT_EQ(copied, 11);
    EXPECT_EQ(num, 31u);
    EXPECT_EQ(left, 9u);
}

TEST_F(Dsp, ASwitchRejectsPostsUntilTheAreaIsResetAndTheFirstNewBatchCarriesSeqOne)
{
    static int reset_rv, during, in_group, after;
    static UW seq_switch, seq_held, seq_during, seq_first, num_first, num_switch;
    static std::string rejected;
    go([] {
        queues_up();
        const dsp_cmd a = cmd(0x7001);
        ASSERT_EQ(dsp_post_cmd(0, &a, 0), 0);
        // Uses up sequence number 1, so that the 1 seen at the end can only come from a restart of
        // the numbering.
        ASSERT_EQ(dsp_cmd_area_finalize(0), 0);       // seq 1
        dsp_wr32(mem().area + DSP_CMD_AREA_NUM_CMDS, 0);   // the DSP took it
        dsp_cmd_state_set(0);
        reset_rv = dsp_reset_operation();
        const dsp_cmd b = cmd(0x3004);
        // The post is refused outright, not parked in the temporary buffer: it returns -1 and the
        // log names its code.
        during = dsp_post_cmd(0, &b, 0);
        rejected = log_tail(4);
        ASSERT_EQ(dsp_cmd_tg_begin(), 0);              // a group may still collect
        // The very command just refused is accepted here, because collecting in a group does not
        // touch the area.
        in_group = dsp_post_cmd(0, &b, 0);
        ASSERT_EQ(dsp_cmd_tg_end(), 0);                // joins the switch's batch
        // Two commands: the reset and the one from the group.
        num_switch = area_num();
        ASSERT_EQ(dsp_cmd_area_finalize(0), 0);       // hands the switch over: state 2
        seq_switch = area_seq();
        // A repeated finalize may not advance the number while the batch is untaken, so it stays
        // 2.
        ASSERT_EQ(dsp_cmd_area_finalize(0), 0);       // not taken yet: the switch stays on offer
        seq_held = area_seq();
        dsp_cmd_state_set(0);                          // the DSP took it
        ASSERT_EQ(dsp_cmd_area_finalize(0), 0);       // while the switch completes: seq 0
        seq_during = area_seq();
        dsp_cmd_state_set(0);
        // This copy is what ends the switch. Without it the post below would still be rejected; no
        // group is waiting, so the area is left empty.
        ASSERT_EQ(copy_cmd_tg_to_cmd_area(0, 1), 0);  // area reset (state 3), then the group
        const dsp_cmd c = cmd(0x1002);
        after = dsp_post_cmd(0, &c, 0);
        ASSERT_EQ(dsp_cmd_area_finalize(0), 0);
        seq_first = area_seq();
        // One command, which shows that the two of the switch's batch did not survive the area's
        // reset.
        num_first = area_num();
    });
    EXPECT_EQ(reset_rv, 0);
    EXPECT_EQ(during, -1);
    EXPECT_NE(rejected.find("IAV_MSG Reject dsp command 0x3004 during switch mode"), std::string::npos) << rejected;
    EXPECT_EQ(in_group, DSP_POST_GROUP);
    EXPECT_EQ(seq_switch, 2u);
    EXPECT_EQ(seq_held, 2u);
    EXPECT_EQ(seq_during, 0u);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(seq_first, 1u);
    EXPECT_EQ(num_switch, 2u);
    EXPECT_EQ(num_first, 1u);
}

TEST_F(Dsp, TheSixtyThirdDefaultCommandIsRefusedShowingSixtyTwoAndOtherTasksTakeTheGeneralRoad)
{
    static std::vector<int> rv;
    static int other;
    static UW def_count, ext_count, num;
    static std::string log;
    go([this] {
        queues_up();
        ASSERT_EQ(dsp_def_cmd_list_setup(addr(mem().def), 32), 0);
        rv.clear();
        for (UW i = 0; i < 63; i++) {
            // The last command gets code 0x1002 while the others have 0x1001, so the message can
            // be matched to the refused one.
            const dsp_cmd k = cmd(0x1001 + (i == 62 ? 1 : 0), i);
            rv.push_back(dsp_post_def_cmd(&k));
        }
        // Taken before the second task runs, so that nothing it logs can push the message out of
        // the last two lines.
        log = log_tail(2);
        spawn(5, [] {
            const dsp_cmd k = cmd(0x7002);
            other = dsp_post_def_cmd(&k);
        });
        // The 62 commands split evenly: 31 in the default list and 31 in the extended one. The
        // other task's command is in neither and shows up as the area's single command.
        def_count = dsp_rd32(mem().def + 4);
        ext_count = dsp_ext_def_cmd_count();
        num = area_num();
    });
    for (int i = 0; i < 62; i++) EXPECT_EQ(rv[i], 0) << i;
    EXPECT_EQ(rv[62], -1);
    EXPECT_NE(log.find("IAV_ERR default command number is over MAX 62, cmd 0x1002 is skipped"), std::string::npos) << log;
    EXPECT_EQ(def_count, 31u);
    EXPECT_EQ(ext_count, 31u);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(num, 1u);
}

TEST_F(Dsp, TheExtendedListIsCopiedOverTheAreaAndBothListsDumpOnTheConsole)
{
    static int dump_def, dump_ext;
    static UW num, first;
    static std::string out;
    go([] {
        queues_up();
        ASSERT_EQ(dsp_def_cmd_list_setup(addr(mem().def), 32), 0);
        // Codes 0x1000 to 0x101e fill the default list's 31 places, which leaves 0x101f and 0x1020
        // for the extended list.
        for (UW i = 0; i < 33; i++) {
            const dsp_cmd k = cmd(0x1000 + i);
            ASSERT_EQ(dsp_post_def_cmd(&k), 0);
        }
        // Something must be in the area beforehand to tell overwriting from appending: appending
        // would give a count of 3 with 0x7777 first.
        const dsp_cmd stale = cmd(0x7777);
        ASSERT_EQ(dsp_post_cmd(0, &stale, 0), 0);
        ASSERT_EQ(copy_ext_def_cmds_to_cmd_area(0), 0);
        num = area_num();
        first = area_word(0);
        dump_ext = dsp_ext_def_cmd_list_dump();
        // Read before the default list is dumped, since its lines would displace these.
        out = log_tail(5);
        dump_def = dsp_def_cmd_list_dump();
    });
    EXPECT_EQ(num, 2u);
    EXPECT_EQ(first, 0x101fu);
    EXPECT_EQ(dump_ext, 0);
    EXPECT_EQ(dump_def, 0);
    EXPECT_NE(out.find("---------------------------------------------\n"
                       "Total 2 commands in extended default command queue.\n"
                       " 1. cmd_code = 0x101f\n"
                       " 2. cmd_code = 0x1020\n"), std::string::npos) << out;
}

TEST_F(Dsp, EveryQueueOperationFailsBeforeTheQueuesAreReady)
{
    static int post, def_post, begin, dump;
    go([] {
        // Brings up just the print layer. queues_up is left out on purpose, so no buffer or area
        // exists when the calls are made.
        log_printf("dsp test");
        const dsp_cmd k = cmd(0x1001);
        post = dsp_post_cmd(0, &k, 0);
        def_post = dsp_post_def_cmd(&k);
        begin = dsp_cmd_tg_begin();
        dump = dsp_ext_def_cmd_list_dump();
    });
    EXPECT_EQ(post, -1);
    EXPECT_EQ(def_post, -1);
    EXPECT_EQ(begin, -1);
    EXPECT_EQ(dump, -1);
}

TEST_F(Dsp, TheNewestMessageIsTheLastSlotBeforeTheTimeCodesDrop)
{
    struct ring_case {
        UW tc[8];
        UW slot;
    };
    // In the first row the codes drop from 9 to 2 behind slot 4. In the second they drop only
    // across the ring's end, from 8 back to 1, so the last slot is the newest. In the third the
    // drop follows slot 0.
    static const ring_case cases[] = {
        {{5, 6, 7, 8, 9, 2, 3, 4}, 4},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 7},
        {{9, 1, 2, 3, 4, 5, 6, 7}, 0},
    };
    static std::vector<UW> got;
    static UW after_advance, wrapped;
    go([] {
        queues_up();
        got.clear();
        for (const ring_case &c : cases) {
            for (UW i = 0; i < 8; i++) dsp_wr32(mem().ring + i * 256 + DSP_MSG_TIMECODE, c.tc[i]);
            locate_dsp_msg_latest(0);
            // Turns the read address into a slot number, at 256 bytes a slot.
            got.push_back((dsp_msg_queue_get_rd(0) - addr(mem().ring)) / 256);
        }
        // Relies on the last row having left the reader at slot 0. One step gives offset 256, and
        // seven more make eight, which returns an eight-slot ring to 0.
        dsp_msg_queue_advance(0);   // from slot 0
        after_advance = dsp_msg_queue_get_rd(0) - addr(mem().ring);
        for (int i = 0; i < 7; i++) dsp_msg_queue_advance(0);
        wrapped = dsp_msg_queue_get_rd(0) - addr(mem().ring);
    });
    EXPECT_EQ(got, (std::vector<UW>{4, 7, 0}));
    EXPECT_EQ(after_advance, 256u);
    EXPECT_EQ(wrapped, 0u);
}

}  // namespace
