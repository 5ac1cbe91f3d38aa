// Debug service: breakpoints planted only into stopped contexts and only inside the memory map,
// attach and resume refusals, and the next-instruction decoder.
#include <arch/mmu.h>

#include "agent/brs.h"
#include "agent/dbg.h"
#include "agent/msg.h"
#include "dev_fixture.h"

using namespace devtest;

namespace {

class Dbg : public Dev {
protected:
    void TearDown() override {
        dbg_reset();
        Dev::TearDown();
    }
};

std::vector<UW> ans(std::vector<UW> req) {
    UW a[64] = {};
    UW n = dbg_serve(req.data(), static_cast<UW>(req.size() * 4), a, sizeof a);
    return std::vector<UW>(a, a + n / 4);
}

UW code_base() { return coretest::test_cached_start + 0x2000; }

}  // namespace

TEST_F(Dbg, BreakpointsWaitForTheirContextAndRunOutAt32) {
    run([this] {
        mem_map_virtual = coretest::test_map();
        dbg_reset();
        UW *code = reinterpret_cast<UW *>(code_base());
        for (int i = 0; i < 40; i++)
            code[i] = 0xe1a00000u + static_cast<UW>(i);   // mov r0, r0 and friends
        ID t = spawn(20, [] {
            for (;;)
                dly_tsk(10);
        });
        std::vector<UW> a = ans({0x2000d, static_cast<UW>(t)});
        ASSERT_EQ(a[0], 0u);
        const UW ctx = a[1];
        // 32 breakpoints for the running context: recorded, none planted.
        std::vector<UW> req = {0x20006, 32};
        for (UW i = 0; i < 32; i++)
            req.insert(req.end(), {code_base() + 4 * i, ctx, 0, 0});
        a = ans(req);
        EXPECT_EQ(a[0], 0u);
        EXPECT_EQ(a[1], 32u);
        EXPECT_EQ(code[0], 0xe1a00000u);
        a = ans({0x20006, 1, code_base() + 4 * 33, ctx, 0, 0});
        EXPECT_EQ(static_cast<int>(a[0]), DBG_EFAIL);   // the 33rd is refused
        EXPECT_EQ(dbg_breakpoint_count(), 32u);

        // Stopping the context plants them; clearing one puts its instruction back.
        a = ans({0x20008, ctx, 0});
        EXPECT_EQ(dbg_context_state(ctx), DBG_CTX_STOPPED);
        EXPECT_EQ(code[3] & DBG_BKPT_ARM_MASK, DBG_BKPT_ARM);
        EXPECT_EQ((code[3] >> 8) & 0xff, 3u);
        a = ans({0x20007, 1, code_base() + 12, ctx, 0, 0});
        EXPECT_EQ(a[1], 1u);
        EXPECT_EQ(code[3], 0xe1a00003u);
        // A breakpoint outside the memory map is refused.
        static UW host_word;
        a = ans({0x20006, 1, static_cast<UW>(reinterpret_cast<uintptr_t>(&host_word)), ctx, 0, 0});
        EXPECT_EQ(static_cast<int>(a[0]), DBG_EFAIL);
        // The same address in the other instruction set.
        a = ans({0x20006, 1, code_base(), ctx, 1, 0});
        EXPECT_EQ(static_cast<int>(a[0]), DBG_EREFUSED);

        a = ans({0x20009});   // reset: everything removed, the task runs again
        EXPECT_EQ(code[0], 0xe1a00000u);
        EXPECT_EQ(dbg_breakpoint_count(), 0u);
        T_RTSK r{};
        ASSERT_EQ(ref_tsk(t, &r), E_OK);
        EXPECT_EQ(r.tskstat & TTS_SUS, 0);
        ter_tsk(t);
    });
}

TEST_F(Dbg, RefusalsOfAttachResumeAndUnknownCommands) {
    run([this] {
        dbg_reset();
        ID high = spawn(1, [] { slp_tsk(); });   // priority number not above the worker's
        EXPECT_EQ(static_cast<int>(ans({0x2000d, static_cast<UW>(high)})[0]), DBG_EPRIO);
        ID low = spawn(30, [] { slp_tsk(); });
        std::vector<UW> a = ans({0x2000d, static_cast<UW>(low)});
        ASSERT_EQ(a[0], 0u);
        EXPECT_EQ(static_cast<int>(ans({0x20016, a[1], 0})[0]), DBG_ERUNNING);
        for (UW n : {0u, 3u, 10u, 15u, 19u, 20u, 24u, 99u})
            EXPECT_EQ(static_cast<int>(ans({0x20000 | n})[0]), DBG_EUNSUP) << n;
        EXPECT_EQ(static_cast<int>(ans({0x10003, 0, 0, 0})[0]), DBG_EREFUSED);   // the system context runs
        // Starting a connection resets, tells the console and debug resets, answers versions.
        static int resets;
        resets = 0;
        msg_reset_register(MSG_RESET_CONSOLE, [](void *) { return ++resets; });
        a = ans({0x20010, 0});
        EXPECT_EQ(a.size(), 3u);
        EXPECT_EQ(resets, 1);
        EXPECT_EQ(dbg_context_state(a.size() ? 1 : 0), DBG_CTX_FREE);
        ter_tsk(high);
        ter_tsk(low);
    });
}

TEST_F(Dbg, NextInstruction) {
    run([] {
        mem_map_virtual = coretest::test_map();
        const UW pc = code_base();
        UW *mem = reinterpret_cast<UW *>(pc + 0x100);   // data the loads read
        mem[0] = 0x1235;                                // a 16-bit target
        mem[1] = pc + 0x400;
        struct {
            const char *name;
            UW ins;      // 32-bit instruction, or the 16-bit one (pair: first | second << 16)
            int thumb;
            UW target;
            int to_thumb;
            int conditional;
        } cases[] = {
            {"b +8", 0xea000000u | 2, 0, pc + 16, 0, 0},
            {"bleq -4", 0x0bfffffeu, 0, pc, 0, 1},
            {"bx lr (thumb)", 0xe12fff1eu, 0, 0x2001u & ~1u, 1, 0},
            {"blx imm", 0xfa000001u, 0, pc + 12, 1, 0},
            {"mov pc, r1", 0xe1a0f001u, 0, pc + 0x40, 0, 0},
            {"add pc, pc, #4", 0xe28ff004u, 0, pc + 12, 0, 0},
            {"ldr pc, [r2]", 0xe592f000u, 0, 0x1234, 1, 0},
            {"ldmia r3, {r4, pc}", 0xe8938010u, 0, pc + 0x400, 0, 0},
            {"cmp (no pc)", 0xe1500001u, 0, pc + 4, 0, 0},
            {"t: b +4", 0xe002u, 1, pc + 8, 1, 0},
            {"t: beq -2", 0xd0ffu, 1, pc + 2, 1, 1},
            {"t: bx r1", 0x4708u, 1, pc + 0x40, 0, 0},
            {"t: pop {r0, pc}", 0xbd01u, 1, 0x1234, 1, 0},
            {"t: bl +0x10", 0xf000u | (0xf808u << 16), 1, pc + 0x14, 1, 0},
            {"t: mov r0, r1", 0x1c08u, 1, pc + 2, 1, 0},
        };
        UW f[DBG_FRAME_WORDS] = {};
        f[1] = pc + 0x40;
        f[2] = pc + 0x100;
        f[3] = pc + 0x100;
        f[13] = pc + 0x100 - 4;
        f[14] = 0x2001;
        for (auto &c : cases) {
            if (c.thumb) {
                UH h[2] = {static_cast<UH>(c.ins), static_cast<UH>(c.ins >> 16)};
                memcpy(reinterpret_cast<void *>(pc), h, 4);
            } else {
                *reinterpret_cast<UW *>(pc) = c.ins;
            }
            dbg_next n{};
            ASSERT_EQ(dbg_next_instruction(f, pc, c.thumb, &n), 0) << c.name;
            EXPECT_EQ(n.target, c.target) << c.name;
            EXPECT_EQ(n.thumb, c.to_thumb) << c.name;
            EXPECT_EQ(n.conditional, c.conditional) << c.name;
        }
        // A load from outside the memory map is not followed.
        f[2] = 0x100;
        *reinterpret_cast<UW *>(pc) = 0xe592f000u;
        dbg_next n{};
        EXPECT_EQ(dbg_next_instruction(f, pc, 0, &n), DBG_EFAIL);
    });
}

TEST_F(Dbg, WatchPointHitWritesATraceRecordAndGoesOn) {
    run([] {
        mem_map_virtual = coretest::test_map();
        dbg_reset();
        UW *code = reinterpret_cast<UW *>(code_base());
        code[0] = 0xe1a00000u;
        UW *var = reinterpret_cast<UW *>(code_base() + 0x200);
        *var = 0xabcd1234u;
        std::vector<UW> a = ans({0x2000b, 1, code_base(), 0, code_base() + 0x200, 16, 0, 0});
        ASSERT_EQ(a[1], 1u);
        EXPECT_EQ(code[0], DBG_WATCH_ARM);
        ASSERT_EQ(trace_configure(0, 1024, 0, 0), TRACE_OK);
        ASSERT_EQ(trace_start(), TRACE_OK);
        EXPECT_EQ(dbg_undef_hit(code_base(), code[0], 0), 1);
        trace_rec r;
        ASSERT_EQ(trace_record(0, &r), 0);
        EXPECT_EQ(r.kind, 10);
        EXPECT_EQ(r.ev[1], 0x1234u);   // 16 bits of the watched word
        EXPECT_EQ(dbg_undef_hit(code_base(), 0xe1a00000u, 0), -1);
        a = ans({0x2000c, 1, code_base(), 0, 0, 0, 0, 0});
        EXPECT_EQ(code[0], 0xe1a00000u);
        trace_reset();
    });
}

TEST_F(Dbg, ExceptionStopsAnAttachedTaskUntilTheHostResumesIt) {
    static int progress;
    progress = 0;
    run([this] {
        ASSERT_EQ(msg_service_init(), 0);
        spawn(1, [] { dbg_worker_task(0); });
        spawn(5, [] { dbg_service_task(0); });
        dly_tsk(1);
        ID t = spawn(20, [] {
            dly_tsk(10);   // attached by then
            progress = 1;
            dbg_exception(1);   // as the exception hook reports it
            progress = 2;
            slp_tsk();
        });
        auto call = [](std::vector<UW> req) {
            UW a[8] = {};
            int n = msg_call(MSG_DEST(MSG_GROUP_LOCAL, DBG_PORT), req.data(), static_cast<UW>(req.size() * 4), a, sizeof a);
            return std::vector<UW>(a, a + (n > 0 ? n / 4 : 0));
        };
        std::vector<UW> a = call({0x2000d, static_cast<UW>(t)});
        ASSERT_EQ(a.size(), 2u);
        const UW ctx = a[1];
        dly_tsk(50);   // the task runs into its exception
        EXPECT_EQ(progress, 1);
        EXPECT_EQ(dbg_context_state(ctx), DBG_CTX_STOPPED);
        a = call({0x20011});   // the host's next event: a stop of that context
        ASSERT_EQ(a.size(), 3u);
        EXPECT_EQ(a[1], 3u);
        EXPECT_EQ(a[2], ctx);
        a = call({0x20016, ctx, 0});
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a[0], 0u);
        dly_tsk(5);
        EXPECT_EQ(progress, 2);
        ter_tsk(t);
    });
}

// A breakpoint count whose 16-byte entries wrap the 32-bit length is a short request, not a walk
// past the end of the one entry that came.
TEST_F(Dbg, BreakpointCountPastTheRequestIsShort) {
    run([this] {
        mem_map_virtual = coretest::test_map();
        dbg_reset();
        for (UW op : {0x20006u, 0x20007u}) {
            std::vector<UW> a = ans({op, 0x10000000u, code_base(), 0, 0, 0});
            EXPECT_EQ(static_cast<int>(a[0]), DBG_ESHORT);
            a = ans({op, 2, code_base(), 0, 0, 0});
            EXPECT_EQ(static_cast<int>(a[0]), DBG_ESHORT);
        }
        EXPECT_EQ(dbg_breakpoint_count(), 0u);
    });
}
