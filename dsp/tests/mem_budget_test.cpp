// The capture-memory calculators and the small DSP helpers: the fixed amounts, the margins that
// differ between a capture size and a buffer number, the raw count that fits, and the override.
#include <gtest/gtest.h>

#include "dsp/mem_budget.h"

namespace {

struct MemBudget : ::testing::Test {
    void TearDown() override { dsp_mem_set_resource_override(0, 0); }
};

TEST_F(MemBudget, AnEmptyRequestCostsTheFixedAmountOfEachKind)
{
    const dsp_mem_req r{};
    EXPECT_EQ(dsp_mem_normal_cap_size(&r), 1563712u);
    EXPECT_EQ(dsp_mem_liso_cap_size(&r), dsp_mem_normal_cap_size(&r));
    EXPECT_EQ(dsp_mem_hiso_cap_size(&r), 5195840u);
    EXPECT_EQ(dsp_mem_kind6_cap_size(&r), 1524800u);
}

TEST_F(MemBudget, TheFourthPictureMarginDiffersBetweenSizeAndBufferNumber)
{
    dsp_mem_req r{};
    r.f[DSP_MEM_P4_W] = 318;   // FW = a32(320) = 320
    r.f[DSP_MEM_P4_H] = 100;   // size: (1100 + 99) / 10 = 119; number: (1100 + 9) / 10 = 110
    const UW size = dsp_mem_liso_cap_size(&r);
    EXPECT_EQ(size, 1563712u + 119u * 320 * 10);
    // With memory for exactly the fixed part and no raw buffers asked for.
    r.f[DSP_MEM_RAW_W] = 64;
    r.f[DSP_MEM_RAW_H] = 10;   // one raw buffer: 10 x 64 x 2 = 1280
    const UW fixed = 1563712u + 110u * 320 * 10;
    EXPECT_EQ(dsp_mem_liso_buf_num(&r, fixed + 3 * 1280 + 100), fixed + 3 * 1280);
    EXPECT_EQ(r.f[DSP_MEM_RAW_NUM], 3);
}

TEST_F(MemBudget, ABufferNumberWhoseFixedPartExceedsTheMemoryWritesZero)
{
    dsp_mem_req r{};
    r.f[DSP_MEM_RAW_W] = 64;
    r.f[DSP_MEM_RAW_H] = 10;
    r.f[DSP_MEM_RAW_NUM] = 9;
    EXPECT_EQ(dsp_mem_liso_buf_num(&r, 1000), 1563712u - 1280u);
    EXPECT_EQ(r.f[DSP_MEM_RAW_NUM], 0);
    // No raw buffer at all: nothing to divide by, the count is 0.
    dsp_mem_req none{};
    none.f[DSP_MEM_RAW_NUM] = 5;
    EXPECT_EQ(dsp_mem_kind6_buf_num(&none, 0x1000000u), 1524800u);
    EXPECT_EQ(none.f[DSP_MEM_RAW_NUM], 0);
}

TEST_F(MemBudget, CompressedRawRowsAndTheResourceOverride)
{
    dsp_mem_req r{};
    r.f[DSP_MEM_RAW_W] = 4000;   // CW = a32(27 x 4000 / 32) = a32(3375) = 3392; RW = 4000
    r.f[DSP_MEM_RAW_H] = 3000;
    r.f[DSP_MEM_RAW_NUM] = 1;
    const UW plain = dsp_mem_liso_cap_size(&r);
    r.f[DSP_MEM_CRAW] = 1;
    EXPECT_EQ(plain - dsp_mem_liso_cap_size(&r), 3000u * 4000 * 2 - 3000u * 3392);
    // The override replaces the fourth-picture term of a capture size always, of a buffer
    // number only when larger.
    r.f[DSP_MEM_P4_W] = 318;
    r.f[DSP_MEM_P4_H] = 100;
    dsp_mem_set_resource_override(1000, 2);
    const UW with = dsp_mem_liso_cap_size(&r);
    dsp_mem_set_resource_override(0, 0);
    EXPECT_EQ(dsp_mem_liso_cap_size(&r) - with, 119u * 320 * 10 - 2000u);
    dsp_mem_set_resource_override(1000, 2);
    const UW num_small = dsp_mem_liso_buf_num(&r, 0x4000000u);
    dsp_mem_set_resource_override(0, 0);
    EXPECT_EQ(dsp_mem_liso_buf_num(&r, 0x4000000u), num_small);
}

TEST_F(MemBudget, TheCombinedCalculatorWithoutWorkingBuffers)
{
    dsp_mem_req r{};
    r.f[DSP_MEM_KIND] = 0x1000;
    EXPECT_EQ(dsp_mem_combined_cap_size(&r), 921600u + 204032u + 4274240u);
    r.f[DSP_MEM_KIND] = 0x1000 | 0x8000;
    r.f[DSP_MEM_P3_W] = 100;
    r.f[DSP_MEM_P3_H] = 100;
    EXPECT_EQ(dsp_mem_combined_cap_size(&r), 0u);
}

// The system command's entries pick the calculator by kind, the combined flag first.
TEST_F(MemBudget, TheCaptureMemoryCommandPicksTheCalculatorByKind)
{
    struct kind_case {
        UW kind;
        UH kind_flags;
        UW size;
    };
    const kind_case cases[] = {{0, 0, 1563712}, {2, 0, 1563712}, {1, 0, 5195840}, {6, 0, 1524800},
                               {4, 0, 46080},   {3, 0, 0},       {9, 0x1000, 921600 + 204032 + 4274240}};
    for (const kind_case &c : cases) {
        SCOPED_TRACE(c.kind);
        dsp_mem_calc_rec rec{};
        rec.req.f[DSP_MEM_KIND] = c.kind_flags;
        rec.result = 12345;
        EXPECT_EQ(dsp_mem_calc(c.kind, &rec), 0);
        EXPECT_EQ(rec.result, c.size);
    }
    // The buffer number: the raw count that fits goes into the request, the bytes into the result.
    dsp_mem_calc_rec rec{};
    rec.req.f[DSP_MEM_RAW_W] = 64;
    rec.req.f[DSP_MEM_RAW_H] = 10;
    rec.mem_size = 1563712 + 3 * 64 * 10 * 2 + 100;
    EXPECT_EQ(dsp_mem_calc_buf_num(2, &rec), 0);
    EXPECT_EQ(rec.req.f[DSP_MEM_RAW_NUM], 3);
    EXPECT_EQ(rec.result, 1563712u + 3 * 64 * 10 * 2);
    rec.result = 1;
    EXPECT_EQ(dsp_mem_calc_buf_num(5, &rec), 0);
    EXPECT_EQ(rec.result, 0u);
    EXPECT_EQ(dsp_mem_calc(0, nullptr), -1);
}

TEST(DspHelpers, DramWindowArchitectureAndDebugSwitches)
{
    struct c {
        UW a;
        int want;
    };
    for (const c &k : {c{0xc0000000u, 0}, c{0xc0000001u, 1}, c{0xcfffffffu, 1}, c{0xd0000000u, 0}, c{0, 0}})
        EXPECT_EQ(addr_is_dram(k.a), k.want) << std::hex << k.a;
    UB v[2] = {};
    dsp_get_arch_version(v);
    EXPECT_EQ(v[0], 3);
    EXPECT_EQ(v[1], 2);
    dsp_syscfg_set(3, 2);
    EXPECT_EQ(dsp_syscfg_get_b3(), 2);
    EXPECT_EQ(dsp_syscfg_get_b0(), 0);
    dsp_syscfg_set(3, 0);
}

}  // namespace
