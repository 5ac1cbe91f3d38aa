// The unwinder on ARM and Thumb code assembled by the cross toolchain, over stack images built
// here; memory outside the fixture's code and stack fails every read.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include <arch/exc.h>

namespace {

constexpr UW code_base = 0x00100000u;
constexpr UW stack_base = 0x00200000u;

std::vector<uint8_t> code, stack_mem;

bool in(const std::vector<uint8_t> &m, UW base, UW a, UW n)
{
    return a >= base && a - base <= m.size() && m.size() - (a - base) >= n;
}

template <typename T>
int rd(UW a, T *v)
{
    for (auto *m : {&code, &stack_mem}) {
        const UW base = m == &code ? code_base : stack_base;
        if (in(*m, base, a, sizeof(T))) {
            std::memcpy(v, m->data() + (a - base), sizeof(T));
            return 1;
        }
    }
    return 0;
}

int r32(UW a, UW *v) { return rd(a, v); }
int r16(UW a, UH *v) { return rd(a, v); }
int r8(UW a, UB *v) { return rd(a, v); }
int report(void *arg, UW addr)
{
    auto *r = static_cast<unwind_result *>(arg);
    r->addr[r->count++] = addr;
    return r->count < UNWIND_MAX;
}
const unwind_callbacks cbs = {report, r32, r16, r8};

class Unwind : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ifstream f(ZQ4_UNWIND_FIXTURE, std::ios::binary);
        ASSERT_TRUE(f) << ZQ4_UNWIND_FIXTURE;
        code.assign(std::istreambuf_iterator<char>(f), {});
        stack_mem.assign(4096, 0);
    }
    void put(UW off, std::vector<UW> words)
    {
        std::memcpy(stack_mem.data() + off, words.data(), words.size() * 4);
    }
    int run(UW lr, UW sp = stack_base)
    {
        exc_context c{};
        c.r[13] = sp;
        c.r[14] = lr;
        c.r[15] = code_base + 0x94;
        return unwind_start(&c, &cbs, &res);
    }
    std::vector<UW> addrs() const { return {res.addr, res.addr + res.count}; }
    unwind_result res{};
};

TEST_F(Unwind, LeafWithoutSavedLrShowsLrThenFollowsTheCallerToItsReturn)
{
    // caller's frame: 8 bytes of locals, then r4, r5 and its return into outer, which spins.
    put(0, {0x11, 0x22, 0x44, 0x55, code_base + 0x48});
    EXPECT_EQ(run(code_base + 0x8c), UNWIND_BUDGET);
    EXPECT_EQ(addrs(), (std::vector<UW>{code_base + 0x8c, code_base + 0x48}));
}

TEST_F(Unwind, ThirtyThreeFramesGiveThirtyTwoAddressesAndTheRefusal)
{
    std::vector<UW> frames;
    for (int i = 0; i < 40; i++)
        frames.insert(frames.end(), {UW(i), code_base + 0x0c});
    put(0, frames);
    EXPECT_EQ(run(code_base + 0x0c), UNWIND_REFUSED);
    EXPECT_EQ(res.count, 32);
    for (UW a : addrs())
        EXPECT_EQ(a, code_base + 0x0c);
}

TEST_F(Unwind, ThumbFrameReturnsIntoArmAndStopsAtPcZero)
{
    // Thumb frame: 8 bytes of locals, r4, lr into the ARM caller; its frame holds lr 0.
    put(0, {0, 0, 0x44, code_base + 0xc8, 0});
    EXPECT_EQ(run(code_base + 0x108 + 1), UNWIND_PC_ZERO);
    EXPECT_EQ(addrs(), (std::vector<UW>{code_base + 0x109, code_base + 0xc8}));
}

TEST_F(Unwind, UnreadableMemoryGivesItsStatus)
{
    struct row {
        UW lr, sp;
        int status;
    };
    const row rows[] = {
        {0x00400000u, stack_base, UNWIND_ARM_READ},
        {0x00400001u, stack_base, UNWIND_THUMB_READ},
        {code_base + 0x0c, 0x00800000u, UNWIND_STACK_READ},
        {code_base + 0x02, stack_base, UNWIND_BAD_STATE},
    };
    for (const row &r : rows) {
        res = {};
        EXPECT_EQ(run(r.lr, r.sp), r.status) << std::hex << r.lr;
    }
}

// Random words as code and stack: the walk ends with one of its statuses, never a fault.
TEST_F(Unwind, GarbageEndsWithAStatus)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 300; round++) {
        for (auto &b : code)
            b = static_cast<uint8_t>(rng());
        for (auto &b : stack_mem)
            b = static_cast<uint8_t>(rng());
        res = {};
        const UW lr = (code_base + (rng() % code.size())) & ~(round & 1 ? 0u : 3u);
        const int st = run(lr, stack_base + 4 * (rng() % 512));
        EXPECT_TRUE(st == 1 || st == 2 || st == 3 || (st >= 5 && st <= 9) || st == 11 || st == 14) << st;
    }
}

}  // namespace
