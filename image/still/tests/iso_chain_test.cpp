// The ISO chains: their bin tables, the iso_select guard of each step, the chroma radius lowered
// by a size update, the quick view's link into the full-view block, the high-ISO processing
// window, and the blocks as the DSP model reads them from a STILL_CAPTURE (every bin there, in
// DRAM, of its size and cleaned), including a missing bin and a bin written after its clean.
#include <arch/cache.h>
#include <arch/mmu.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/heap.h"
#include "core_fixture.h"
#include "idsp/hiso.h"
#include "idsp/idsp.h"
#include "imgstill/iso_chain.h"
#include "imgstill/np_iso.h"
#include "imgstill/still_mode.h"
#include "imgstill/still_setup.h"
#include "log_text.h"
#include "soc/cache.h"
#include "soc/dsp_model.h"
#include "zq4/byteorder.h"
#include "zq4/dsp_cc.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_ucode.h"
#include "zq4/dsp_still_proc.h"

namespace {

namespace ds = dsp_still;

UW addr(const void *p) { return UW(uintptr_t(p)); }
UB *at(UW a) { return reinterpret_cast<UB *>(uintptr_t(a)); }

const img_iso_size size_1080{2688, 1512, 1920, 1080, {640, 320}, {480, 240}, 640, 360};

class IsoChain : public coretest::Core {
protected:
    void run(std::function<void()> body)
    {
        start([body] {
            mmu_init();
            soc::cache_reports_clear();
            img_still_mode_reset();
            body();
        });
        run_ms(100);
    }
};

// A STILL_CAPTURE with the block's address, read by the model; the read.
soc::dsp_still_proc_read capture(UW block, UB mode)
{
    alignas(4) static UB cmd[128];
    std::memset(cmd, 0, sizeof cmd);
    namespace SC = dsp_wire::still_capture;
    dsp_wr32(cmd, SC::code);
    dsp_field_put(cmd, dsp_wire::dsp_field_named(SC::fields, "still_process_mode"), mode);
    dsp_field_put(cmd, dsp_wire::dsp_field_named(SC::fields, "still_process_data_dram_addr"), block);
    soc::dsp_model_still_proc_clear();
    soc::dsp_model_read_still_capture(addr(cmd));
    return soc::dsp_model_still_proc_reads().back();
}

struct chain_case {
    const char *name;
    UW chain;
    UW fv, qv;
    UB proc;
    UW fv_bins, qv_bins, block;
    void (*size)(const img_iso_size *), (*qv_size)(const img_iso_size *);
    void (*pre)(), (*qv_pre)();
    int (*exec)(), (*qv_exec)();
    int (*addr)(UW *);
};
const chain_case chains[] = {
    {"low", 0, IMG_MODE_LISO, IMG_MODE_QV_LISO, ds::PROC_LOW, 23, 23, 372, img_low_iso_update_size_info,
     img_low_iso_qv_update_size_info, img_low_iso_pre_execute, img_low_iso_qv_pre_execute, img_low_iso_execute,
     img_low_iso_qv_execute, img_low_iso_get_regs_addr},
    {"mid", 1, IMG_MODE_MISO, IMG_MODE_QV_MISO, ds::PROC_MID, 26, 1, 632, img_mid_iso_update_size_info,
     img_mid_iso_qv_update_size_info, img_mid_iso_pre_execute, img_mid_iso_qv_pre_execute, img_mid_iso_execute,
     img_mid_iso_qv_execute, img_mid_iso_get_regs_addr},
    {"high", 2, IMG_MODE_HISO, IMG_MODE_QV_HISO, ds::PROC_HIGH, 64, 4, 1464, img_high_iso_update_size_info,
     img_high_iso_qv_update_size_info, img_high_iso_pre_execute, img_high_iso_qv_pre_execute, high_iso_execute,
     img_high_iso_qv_execute, img_high_iso_get_regs_addr},
};

// The chain's capture steps, quick view first, as the still-capture set-up runs them.
UW run_chain(const chain_case &c)
{
    img_set_qv_src_size(size_1080.qv_w, size_1080.qv_h);
    EXPECT_EQ(set_fullview_mode_paired(c.fv), 0);
    c.qv_pre();
    c.qv_size(&size_1080);
    EXPECT_EQ(c.qv_exec(), 0);
    if (c.chain == 2) {
        EXPECT_EQ(img_high_iso_qv_execute_post_wb(), 0);
    }
    c.pre();
    c.size(&size_1080);
    EXPECT_EQ(c.exec(), 0);
    if (c.chain == 2) {
        EXPECT_EQ(img_high_iso_execute_post_wb(), 0);
    }
    UW a = 0;
    EXPECT_EQ(c.addr(&a), 0);
    return a;
}

// The pass-through colour tables: register table, 3-D table and tone table.
bool passes_through(const UB *reg, const UB *cube, const UB *tone)
{
    for (UW t = 0; t < 3; t++)
        for (UW k = 0; k < 176; k++)
            if (rd_le32(reg + 768 * t + 4 * k) !=
                (UW(dsp_cc::node_position(int(2 * k))) | UW(dsp_cc::node_position(int(2 * k + 1))) << 12))
                return false;
    for (UW i = 0; i < 256; i++)
        if (rd_le32(tone + 4 * i) != (4 * i | (4 * i) << 10 | (4 * i) << 20)) return false;
    return rd_le32(cube) == 0u && rd_le32(cube + 4 * (15 * 256 + 0 * 16 + 15)) == (1023u | 1023u << 20) &&
           rd_le32(cube + 4 * (8 * 256 + 4 * 16 + 1)) == (546u | 273u << 10 | 68u << 20);
}

// A CC reg file (its register table from byte 9344) and a CC 3D file (its table from byte 128).
const std::vector<UB> &cc_reg_file()
{
    static std::vector<UB> f = [] {
        std::vector<UB> v(IDSP_CC_REG_FILE_SIZE);
        wr_le32(v.data(), 2), wr_le32(v.data() + 4, 5), wr_le32(v.data() + 8, IDSP_CC_REG_FILE_SIZE);
        for (UW i = 0; i < 2304; i++) v[9344 + i] = UB(i * 7 + 1);
        return v;
    }();
    return f;
}
const std::vector<UB> &cc_3d_file()
{
    static std::vector<UB> f = [] {
        std::vector<UB> v(IDSP_CC_3D_FILE_SIZE);
        wr_le32(v.data(), 2), wr_le32(v.data() + 4, 5);
        for (UW i = 0; i < 16384; i++) v[128 + i] = UB(i * 13 + 5);
        return v;
    }();
    return f;
}

}  // namespace

TEST_F(IsoChain, EachChainsBinTablesAndBlockAsTheModelReadsThem)
{
    run([] {
        const std::vector<std::vector<UH>> sizes = {
            {2304, 16384, 1024, 768, 768, 256, 256, 256, 256, 512, 512, 48, 8712, 18752, 17536, 6144, 6144, 6144, 6144,
             3072, 3072, 3072, 3072},
            {2304, 16384, 1024, 768, 768, 256, 256, 256, 256, 512, 48, 8712, 256, 256, 256, 16384, 18752, 17536, 6144,
             6144, 6144, 6144, 3072, 3072, 3072, 3072}};
        for (const chain_case &c : chains) {
            SCOPED_TRACE(c.name);
            img_still_mode_reset();
            const UW block = run_chain(c);
            ASSERT_EQ(block, addr(img_iso_block(c.chain, 0)));
            UW n = 0;
            const img_iso_bin *t = img_iso_bin_table(c.chain, 0, &n);
            ASSERT_EQ(n, c.fv_bins);
            UW total = 0;
            for (UW i = 0; i < n; i++) {
                EXPECT_NE(t[i].addr, 0u) << i;
                EXPECT_EQ(t[i].allocate, 0) << i;
                EXPECT_EQ(rd_le32(at(block) + ds::bins_offset(ds::chain(c.chain)) + 4 * i), t[i].addr) << i;
                if (c.chain < 2) {
                    EXPECT_EQ(t[i].size, sizes[c.chain][i]) << i;
                }
                total += t[i].size;
            }
            EXPECT_EQ(total, c.chain == 0 ? 105208u : c.chain == 1 ? 121848u : 132056u);
            const img_iso_bin *q = img_iso_bin_table(c.chain, 1, &n);
            EXPECT_EQ(n, c.qv_bins);
            if (c.chain == 0) {
                EXPECT_EQ(q, t) << "the low quick view shares the full view's bins";
            }
            if (c.chain == 2) {
                EXPECT_EQ(std::vector<UH>({q[0].size, q[1].size, q[2].size, q[3].size}), std::vector<UH>({528, 256, 256, 256}));
                EXPECT_EQ(std::string(t[7].name), "z:\\ZQ4_high_iso\\08_cc_reg_l4c_edge.bin");
                EXPECT_EQ(std::string(t[34].name), "z:\\ZQ4_high_iso\\35_alpha_unity.bin");
                EXPECT_EQ(t[34].from_file, 1);
            }
            // The self and quick-view addresses, and what the model made of it.
            const UB *b = at(block);
            const UW tail = ds::tail(ds::chain(c.chain));
            EXPECT_EQ(rd_le32(b + tail + ds::TAIL_SELF), block);
            EXPECT_EQ(rd_le32(b + tail + ds::TAIL_QV), addr(img_iso_block(c.chain, 1)));
            EXPECT_EQ(rd_le16(b + tail + ds::TAIL_QV_W), 640u);
            const soc::dsp_still_proc_read r = capture(block, c.proc);
            EXPECT_TRUE(r.ok) << r.why;
            EXPECT_EQ(r.qv_addr, addr(img_iso_block(c.chain, 1)));
            EXPECT_TRUE(soc::cache_reports().empty()) << soc::cache_reports().front();
        }
        EXPECT_TRUE(soc::dsp_model_errors().empty()) << soc::dsp_model_errors().front();
    });
}

// A bin the processor writes after the execute's clean, a block pointing at a null bin and one
// naming another address as its own: the model reports each.
TEST_F(IsoChain, TheModelCatchesDirtyMissingAndForeignBins)
{
    run([] {
        const chain_case &c = chains[1];
        const UW block = run_chain(c);
        UW n = 0;
        const img_iso_bin *t = img_iso_bin_table(c.chain, 0, &n);
        at(t[3].addr)[5] ^= 0xff;
        soc::dsp_model_errors_clear();
        soc::dsp_still_proc_read r = capture(block, c.proc);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.why, "mid-ISO full-view block bin 3 not cleaned");
        EXPECT_EQ(soc::cache_reports().size(), 1u);
        at(t[3].addr)[5] ^= 0xff;   // back as cleaned
        UB *b = at(block);
        const UW keep = rd_le32(b + ds::bins_offset(ds::MID) + 8);
        wr_le32(b + ds::bins_offset(ds::MID) + 8, 0);
        cache_clean_d_range(b, 632);
        r = capture(block, c.proc);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.why, "mid-ISO full-view block bin 2 null");
        wr_le32(b + ds::bins_offset(ds::MID) + 8, keep);
        cache_clean_d_range(b, 632);
        EXPECT_TRUE(capture(block, c.proc).ok);
        // Read as the high chain, the mid block's words do not hold.
        soc::cache_reports_clear();
        EXPECT_FALSE(capture(block, ds::PROC_HIGH).ok);
    });
}

// The full view set to mid ISO, then the quick view initialised: the mid full-view block links it.
TEST_F(IsoChain, TheQuickViewLinksIntoTheMidFullViewBlock)
{
    run([] {
        EXPECT_EQ(set_fullview_mode(IMG_MODE_MISO), 0);
        const UB *fv = img_iso_block(1, 0);
        EXPECT_EQ(rd_le32(fv + ds::tail(ds::MID) + ds::TAIL_QV), 0u);
        EXPECT_EQ(set_quickview_mode(IMG_MODE_QV_MISO), 0);
        EXPECT_EQ(rd_le32(fv + ds::tail(ds::MID) + ds::TAIL_QV), addr(img_iso_block(1, 1)));
        EXPECT_TRUE(soc::cache_device_reads(addr(fv), 632)) << "cleaned after the link";
    });
}

// Every step checks the view's chain; a wrong one prints its message and changes nothing.
TEST_F(IsoChain, AStepOnTheWrongChainPrintsAndChangesNothing)
{
    run([] {
        EXPECT_EQ(set_fullview_mode(IMG_MODE_HISO), 0);
        std::vector<UB> before(img_iso_block(0, 0), img_iso_block(0, 0) + 1464);
        EXPECT_EQ(img_mid_iso_execute(), -1);
        EXPECT_TRUE(logtext::printed("img_mid_iso_execute(): Incorrect iso_select 3, should set_fullview_mode correctly first"));
        img_low_iso_update_size_info(&size_1080);
        EXPECT_TRUE(logtext::printed("img_low_iso_update_size_info(): Incorrect iso_select 3, should set_fullview_mode correctly first"));
        img_low_iso_qv_pre_execute();
        EXPECT_TRUE(logtext::printed("img_low_iso_qv_pre_execute(): Incorrect iso_select 0, should set_quickview_mode correctly first"));
        UW a = 7;
        EXPECT_EQ(img_mid_iso_get_regs_addr(&a), -1);
        EXPECT_EQ(a, 7u);
        EXPECT_EQ(img_high_iso_qv_execute_post_wb(), -1);
        EXPECT_TRUE(logtext::printed("img_high_iso_qv_execute_post_wb(): Incorrect iso_select 0, should set_quickview_mode correctly first"));
        EXPECT_EQ(std::vector<UB>(img_iso_block(0, 0), img_iso_block(0, 0) + 1464), before);
        // The high chain's own steps are taken.
        EXPECT_EQ(high_iso_execute(), 0);
    });
}

// The chroma radius against the scaling ratio: L = min(out x 192 / in) per side, at least 32.
TEST_F(IsoChain, ASizeUpdateLowersTheChromaRadiusToTheScalingRatio)
{
    run([] {
        struct {
            UH radius;
            UH in_w, in_h, out_w, out_h;   // L = 48 for a quarter, 96 for a half
            UH want;
        } rows[] = {
            {128, 2000, 1000, 500, 250, 32}, {64, 2000, 1000, 500, 250, 32}, {32, 2000, 1000, 500, 250, 32},
            {128, 2000, 1000, 1000, 500, 64}, {64, 2000, 1000, 1000, 500, 64}, {32, 2000, 1000, 1000, 500, 32},
            {128, 2000, 1000, 2000, 1000, 128}, {128, 2000, 1000, 2000, 200, 32},
        };
        for (const auto &r : rows) {
            SCOPED_TRACE(std::to_string(r.radius) + " " + std::to_string(r.out_w));
            for (UW mode : {UW(IMG_MODE_LISO), UW(IMG_MODE_MISO)}) {
                idsp_chroma_filter f{};
                f.radius = UB(r.radius);
                ASSERT_EQ(img_dsp_set_chroma_filter(IMG_ID_MAKE(0, 0, 0, mode), &f), 0);
                ASSERT_EQ(set_fullview_mode(mode), 0);
                EXPECT_EQ(img_iso_chroma_radius(0), r.radius);
                const img_iso_size s{r.in_w, r.in_h, r.out_w, r.out_h, {0, 0}, {0, 0}, 0, 0};
                if (mode == IMG_MODE_LISO) img_low_iso_update_size_info(&s);
                else img_mid_iso_update_size_info(&s);
                EXPECT_EQ(img_iso_chroma_radius(0), r.want);
                const ds::chain c = mode == IMG_MODE_LISO ? ds::LOW : ds::MID;
                EXPECT_EQ(img_iso_block(0, 0)[ds::tail(c) + ds::TAIL_RADIUS], r.want);
                EXPECT_EQ(rd_le16(img_iso_block(0, 0) + ds::OFF_OUT_W), r.out_w);
            }
        }
    });
}

// The high-ISO processing window: 0.782 of the input rounded to 16, or the override words.
TEST_F(IsoChain, TheHighIsoWindowFollowsTheInputOrItsOverride)
{
    run([] {
        ASSERT_EQ(set_fullview_mode(IMG_MODE_HISO), 0);
        struct {
            W ow, oh;
            UH in_w, in_h;
            UH w, h, bw, bh;
        } rows[] = {
            {0, 0, 2688, 1512, 2112, 1184, 1056, 608},   // (2688 x 782 + 4000) / 8000 = 263: 2104, to 16 2112
            {0, 0, 320, 240, 256, 192, 128, 96},
            {-1024, 0, 2048, 240, 1024, 192, 512, 96},   // 2048 x 8192 / (1024 x 16)
            {1000, 77, 2688, 1512, 1008, 80, 512, 64},
        };
        for (const auto &r : rows) {
            hiso_params.size_override[0] = r.ow, hiso_params.size_override[1] = r.oh;
            const img_iso_size s{r.in_w, r.in_h, 1920, 1080, {0, 0}, {0, 0}, 0, 0};
            img_high_iso_update_size_info(&s);
            const UB *b = img_iso_block(2, 0);
            SCOPED_TRACE(r.in_w);
            EXPECT_EQ(rd_le16(b + ds::OFF_H_WIN_W), r.w);
            EXPECT_EQ(rd_le16(b + ds::OFF_H_WIN_H), r.h);
            EXPECT_EQ(rd_le16(b + ds::OFF_H_BLK_W), r.bw);
            EXPECT_EQ(rd_le16(b + ds::OFF_H_BLK_H), r.bh);
        }
    });
}

// Pool 1 too small for the high chain: the allocation stops with its message, execute refuses
// with the missing bin named instead of handing the DSP a null address, and a later init, with
// room again, fills in what was missing.
TEST_F(IsoChain, AMissingBinIsRefusedAndALaterInitRetriesIt)
{
    run([] {
        const ID pool = mpl_get_id(MPL_IDX_CACHED);
        T_RMPL r{};
        ASSERT_EQ(ref_mpl(pool, &r), E_OK);
        VP hog = nullptr;
        ASSERT_EQ(pget_mpl(pool, r.fmplsz - 60000, &hog), E_OK);
        ASSERT_EQ(set_fullview_mode(IMG_MODE_HISO), 0);
        bool said = false;
        for (const std::string &l : logtext::last(200))
            said |= l.rfind("Error: high iso bin buffer memory allocation fail. Required 16384, available ", 0) == 0;
        EXPECT_TRUE(said);
        UW n = 0;
        const img_iso_bin *t = img_iso_bin_table(2, 0, &n);
        UW missing = 0;
        for (UW i = 0; i < n; i++) missing += t[i].addr == 0;
        EXPECT_GT(missing, 0u);
        EXPECT_EQ(high_iso_execute(), -1);
        EXPECT_TRUE(logtext::printed("high_iso_execute(): bin 37 missing"));
        // The capture set-up then hands the DSP the normal chain, not a block with null bins.
        img_still_iso_req req{};
        req.still_iso_mode = 1, req.size = size_1080;
        EXPECT_EQ(img_still_iso_prepare(&req), 0u);
        EXPECT_TRUE(logtext::printed("still processing of mode 1 not ready: the normal chain"));
        ASSERT_EQ(rel_mpl(pool, hog), E_OK);
        ASSERT_EQ(set_fullview_mode(IMG_MODE_HISO), 0);
        for (UW i = 0; i < n; i++) EXPECT_NE(t[i].addr, 0u) << i;
        EXPECT_EQ(high_iso_execute(), 0);
        UW a = 0;
        ASSERT_EQ(img_high_iso_get_regs_addr(&a), 0);
        const soc::dsp_still_proc_read got = capture(a, ds::PROC_HIGH);
        EXPECT_TRUE(got.ok) << got.why;
    });
}

// The debug step reaches the full-view block; the configuration address is refused before init.
TEST_F(IsoChain, DebugStepAndTheLibraryMessage)
{
    run([] {
        EXPECT_EQ(set_fullview_mode(IMG_MODE_LISO), 0);
        img_low_iso_set_debug_step(0x1234);
        EXPECT_EQ(rd_le16(img_iso_block(0, 0) + ds::OFF_DEBUG_STEP), 0x1234u);
        EXPECT_TRUE(soc::cache_device_reads(addr(img_iso_block(0, 0)), 372));
    });
}

// The chain part of the capture set-up: quick view before full view, the full-view block's
// address for STILL_CAPTURE, no execute when the DSP processes the YUV picture itself, and the
// normal chain (address 0) when a step failed or the mode has no block.
TEST_F(IsoChain, TheCaptureSetUpRunsTheQuickViewFirstAndHandsTheFullViewBlock)
{
    run([] {
        auto index_of = [](const std::vector<std::string> &lines, const std::string &l) {
            for (size_t i = 0; i < lines.size(); i++)
                if (lines[i] == l) return int(i);
            return -1;
        };
        img_set_qv_src_size(640, 360);
        ASSERT_EQ(set_fullview_mode_paired(IMG_MODE_HISO), 0);
        img_still_iso_req r{};
        r.still_iso_mode = 1;
        r.option = 1u << 10;
        r.size = size_1080;
        const UW a = img_still_iso_prepare(&r);
        EXPECT_EQ(a, addr(img_iso_block(2, 0)));
        const std::vector<std::string> lines = logtext::last(20);
        const int qv = index_of(lines, "##### HISO QV exec before still cap command! #####");
        const int fv = index_of(lines, "##### HISO exec before still cap command! #####");
        EXPECT_GE(qv, 0);
        EXPECT_GT(fv, qv);
        const soc::dsp_still_proc_read rd = capture(a, ds::PROC_HIGH);
        EXPECT_TRUE(rd.ok) << rd.why;
        EXPECT_EQ(rd.qv_addr, addr(img_iso_block(2, 1)));
        EXPECT_EQ(rd_le16(img_iso_block(2, 1) + ds::OFF_IN_W), 640u) << "the quick view's input is the quick-view source";

        // The DSP's own YUV processing: the steps before execute and the address only.
        ASSERT_EQ(set_fullview_mode_paired(IMG_MODE_MISO), 0);
        r.still_iso_mode = 6, r.yuv_proc_mode = 1;
        EXPECT_EQ(img_still_iso_prepare(&r), addr(img_iso_block(1, 0)));
        EXPECT_EQ(index_of(logtext::last(10), "##### MISO exec before still cap command! #####"), -1);
        r.force_exec = 1;
        EXPECT_EQ(img_still_iso_prepare(&r), addr(img_iso_block(1, 0)));
        EXPECT_GE(index_of(logtext::last(10), "##### MISO exec before still cap command! #####"), 0);
        // From memory, with its own lines.
        ASSERT_EQ(set_fullview_mode_paired(IMG_MODE_LISO), 0);
        r = img_still_iso_req{};
        r.still_iso_mode = 2, r.stillmem = 1, r.yuv_proc_mode = 1, r.size = size_1080;
        EXPECT_EQ(img_still_iso_prepare(&r), addr(img_iso_block(0, 0)));
        EXPECT_GE(index_of(logtext::last(10), "##### LISO exec before stillmem command! #####"), 0);
        // High-ISO view codes without a block, and the modes of none.
        for (UB m : {UB(0), UB(3), UB(4), UB(7)}) {
            r.still_iso_mode = m;
            EXPECT_EQ(img_still_iso_prepare(&r), 0u) << int(m);
        }
        // Night portrait.
        ASSERT_EQ(img_np_iso_init(), 0);
        r = img_still_iso_req{};
        r.still_iso_mode = 5, r.size = size_1080;
        EXPECT_EQ(img_still_iso_prepare(&r), addr(img_np_iso_config()));
        EXPECT_GE(index_of(logtext::last(10), "##### Night_Portrait exec before still cap command! #####"), 0);
        EXPECT_TRUE(capture(addr(img_np_iso_config()), ds::PROC_NP).ok);
        // A chain whose steps fail hands the normal chain.
        img_still_mode_reset();
        ASSERT_EQ(set_fullview_mode(IMG_MODE_LISO), 0);
        r = img_still_iso_req{};
        r.still_iso_mode = 1, r.size = size_1080;
        EXPECT_EQ(img_still_iso_prepare(&r), 0u);
        EXPECT_TRUE(logtext::printed("still processing of mode 1 not ready: the normal chain"));
    });
}

// The colour stage's bins pass their input through while the mode has no colour correction in
// use, and carry the mode's own tables once its 3-D table and tone curve were given; the high
// chain's tables of the read-only file system are built in and kept through the executes.
TEST_F(IsoChain, TheColourBinsCarryTheModesColourCorrection)
{
    run([] {
        ASSERT_EQ(img_dsp_init_all(), 0);
        ASSERT_EQ(set_fullview_mode(IMG_MODE_LISO), 0);
        ASSERT_EQ(img_low_iso_execute(), 0);
        UW n = 0;
        const img_iso_bin *low = img_iso_bin_table(0, 0, &n);
        EXPECT_TRUE(passes_through(at(low[0].addr), at(low[1].addr), at(low[2].addr)));

        // The still modes' colour correction (their slot's channel 0).
        const std::vector<UB> &reg = cc_reg_file(), &cube = cc_3d_file();
        static idsp_tone_curve tone;
        for (int i = 0; i < 256; i++) tone.red[i] = UH(1023 - 4 * i), tone.green[i] = UH(i), tone.blue[i] = UH(2 * i);
        const void *rp = reg.data();
        ASSERT_EQ(img_dsp_load_cc_reg(&rp), 0);
        const idsp_cc_request r = {cube.data(), 0};
        img_dsp_set_color_correction(IMG_ID_MAKE(0, 0, 0, IMG_MODE_LISO), &r);
        EXPECT_EQ(img_low_iso_execute(), 0);
        EXPECT_TRUE(passes_through(at(low[0].addr), at(low[1].addr), at(low[2].addr))) << "no tone curve yet";
        img_dsp_set_tone_curve(IMG_ID_MAKE(0, 0, 0, IMG_MODE_LISO), &tone);
        std::vector<UB> packed(1024);
        for (UW i = 0; i < 256; i++) wr_le32(packed.data() + 4 * i, UW(tone.red[i]) | UW(tone.green[i]) << 10 | UW(tone.blue[i]) << 20);
        struct {
            UW chain, mode;
            UW reg, cube, tone;
            int (*exec)();
        } rows[] = {
            {0, IMG_MODE_LISO, 0, 1, 2, img_low_iso_execute},
            {1, IMG_MODE_MISO, 0, 1, 2, img_mid_iso_execute},
            {2, IMG_MODE_HISO, 36, 37, 38, high_iso_execute},
        };
        for (const auto &row : rows) {
            SCOPED_TRACE(row.chain);
            ASSERT_EQ(set_fullview_mode(row.mode), 0);
            ASSERT_EQ(row.exec(), 0);
            const img_iso_bin *t = img_iso_bin_table(row.chain, 0, &n);
            EXPECT_EQ(std::memcmp(at(t[row.reg].addr), reg.data() + 9344, 2304), 0);
            EXPECT_EQ(std::memcmp(at(t[row.cube].addr), cube.data() + 128, 16384), 0);
            EXPECT_EQ(std::memcmp(at(t[row.tone].addr), packed.data(), 1024), 0);
            EXPECT_TRUE(soc::cache_device_reads(t[row.cube].addr, 16384));
        }
        // The high chain's built-in tables: the edge stage's colour passes through, the alpha is
        // the full weight, the coring cores nothing; an execute leaves them as they are.
        const img_iso_bin *high = img_iso_bin_table(2, 0, &n);
        std::vector<UB> tone_id(1024);
        for (UW i = 0; i < 256; i++) wr_le32(tone_id.data() + 4 * i, 4 * i | (4 * i) << 10 | (4 * i) << 20);
        EXPECT_TRUE(passes_through(at(high[7].addr), at(high[8].addr), tone_id.data()));
        for (UW i = 0; i < 256; i++) EXPECT_EQ(rd_le16(at(high[34].addr) + 2 * i), 64u) << i;
        EXPECT_EQ(std::vector<UB>(at(high[31].addr), at(high[31].addr) + 256), std::vector<UB>(256, 0));
        EXPECT_NE(std::vector<UB>(at(high[16].addr), at(high[16].addr) + 256), std::vector<UB>(at(high[17].addr), at(high[17].addr) + 256));
        at(high[31].addr)[9] = 5;
        cache_clean_d_range(at(high[31].addr), 256);
        ASSERT_EQ(high_iso_execute(), 0);
        EXPECT_EQ(at(high[31].addr)[9], 5);
    });
}

TEST_F(IsoChain, TheHdrFiltersColourTablesAreTheHighIsoModesColourCorrection)
{
    run([] {
        ASSERT_EQ(img_dsp_init_all(), 0);
        ASSERT_EQ(set_fullview_mode(IMG_MODE_HISO), 0);
        auto dram = [](UW size) {
            void *a = nullptr, *raw = nullptr;
            return get_mpl_align_buf_heap(&a, &raw, size, 32, 1) == 0 ? static_cast<UB *>(a) : nullptr;
        };
        idsp_hiso_hdr_ctx ctx = {0, {}, dram(16384), dram(2304), dram(1024)};
        ASSERT_TRUE(ctx.cube && ctx.reg && ctx.tone);
        auto scribble = [&ctx] {
            std::memset(ctx.cube, 0xee, 16384), std::memset(ctx.reg, 0xee, 2304), std::memset(ctx.tone, 0xee, 1024);
        };
        static idsp_tone_curve curve;
        for (int i = 0; i < 256; i++) curve.red[i] = UH(4 * i), curve.green[i] = UH(1023 - 4 * i), curve.blue[i] = UH(i);
        std::vector<UB> packed(1024);
        for (UW i = 0; i < 256; i++)
            wr_le32(packed.data() + 4 * i, UW(curve.red[i]) | UW(curve.green[i]) << 10 | UW(curve.blue[i]) << 20);

        // As the camera registers it: the chromatic-aberration stage is the warp core's (not
        // registered here: it says so and the filter goes on).
        scribble();
        img_still_hdr_filter_register();
        EXPECT_EQ(img_dsp_set_high_iso_hdr_filter(0, &ctx, &curve), 0);
        EXPECT_TRUE(logtext::printed("img_still_warp not registered (CA off)", 200));

        // With a chromatic-aberration stage beside the still stages, the filter runs through.
        static std::vector<UW> ca_modes;
        ca_modes.clear();
        static const idsp_hdr_filter_ops ops = {
            [](UW mode) {
                ca_modes.push_back(mode);
                return 0;
            },
            img_high_iso_execute_post_wb, img_high_iso_prepare_color_tables, img_mid_iso_execute};
        img_dsp_hdr_filter_register(&ops);
        const std::vector<UB> &reg = cc_reg_file(), &cube = cc_3d_file();
        for (bool loaded : {false, true}) {
            SCOPED_TRACE(loaded ? "3-D table loaded" : "no colour correction");
            if (loaded) {
                const void *rp = reg.data();
                ASSERT_EQ(img_dsp_load_cc_reg(&rp), 0);
                const idsp_cc_request r = {cube.data(), 0};
                img_dsp_set_color_correction(IMG_ID_MAKE(0, 0, 0, IMG_MODE_HISO), &r);
            }
            scribble();
            soc::cache_reports_clear();
            EXPECT_EQ(img_dsp_set_high_iso_hdr_filter(0, &ctx, &curve), 0);
            EXPECT_EQ(ctx.busy, 0);
            if (!loaded) {
                // The HDR tone curve alone does not put the colour correction in use.
                EXPECT_TRUE(passes_through(ctx.reg, ctx.cube, ctx.tone));
            } else {
                // The 3-D table and the filter's tone curve: the mode's colour correction.
                EXPECT_EQ(std::memcmp(ctx.reg, reg.data() + 9344, 2304), 0);
                EXPECT_EQ(std::memcmp(ctx.cube, cube.data() + 128, 16384), 0);
                EXPECT_EQ(std::memcmp(ctx.tone, packed.data(), 1024), 0);
            }
            EXPECT_TRUE(soc::cache_device_reads(addr(ctx.cube), 16384) && soc::cache_device_reads(addr(ctx.reg), 2304) &&
                        soc::cache_device_reads(addr(ctx.tone), 1024));
        }
        EXPECT_EQ(ca_modes, (std::vector<UW>{IDSP_HIGH_ISO_MODE, IDSP_HIGH_ISO_MODE}));

        // A context without all three buffers is refused.
        idsp_hiso_hdr_ctx part = ctx;
        part.tone = nullptr;
        EXPECT_EQ(img_high_iso_prepare_color_tables(&part), -1);
        EXPECT_EQ(img_high_iso_prepare_color_tables(nullptr), -1);
        img_dsp_hdr_filter_register(nullptr);
    });
}

namespace {
// The warp core's records for the block: the warp on for the low and high full-view codes
// (a 10 x 8 horizontal table, and CA in the low block), none for the others.
alignas(32) UH g_table[64 * 48];
int fake_block_images(UW code, UB warp[76], UB ca[24])
{
    if (code != IMG_MODE_LISO && code != IMG_MODE_HISO) return -1;
    memset(warp, 0, 76), memset(ca, 0, 24);
    wr_le32(warp, 1);
    wr_le32(warp + 4, addr(g_table));
    warp[44] = 9, warp[45] = UB(7 + code);   // 10 x (8 + code) points
    wr_le16(ca, 1);                          // horz_warp_enable
    ca[4] = 9, ca[5] = 7;
    wr_le32(ca + 16, addr(g_table));
    cache_clean_d_range(g_table, sizeof g_table);
    return 1;
}
const img_still_warp_ops block_ops = {.block_images = fake_block_images};

// The offset of the command image `code` in a block (its code word), or -1.
int image_at(const UB *b, UW size, UW code)
{
    for (UW o = 0; o + 4 <= size; o += 4)
        if (rd_le32(b + o) == code) return int(o);
    return -1;
}
}  // namespace

// The pre-execute writes the warp core's warp and CA controls of the view's code into the block
// (after the warp update ran) and the execute turns the block's warp bit on; a code without an
// update keeps the zeroed control and the bit off.
TEST_F(IsoChain, ThePreExecuteTakesTheWarpCoresControls)
{
    run([] {
        img_still_warp_register(&block_ops);
        for (const chain_case &c : chains) {
            SCOPED_TRACE(c.name);
            img_still_mode_reset();
            const UW block = run_chain(c);
            const UB *b = at(block);
            const int w = image_at(b, c.block, dsp_wire::set_warp_control::code);
            ASSERT_GE(w, 0);
            const bool on = c.fv == IMG_MODE_LISO || c.fv == IMG_MODE_HISO;
            EXPECT_EQ(UW(w), ds::warp_offset(ds::chain(c.chain)));
            EXPECT_EQ(rd_le32(b + w + 4), on ? 1u : 0u);
            const int ca = image_at(b, c.block, dsp_wire::chromatic_aberration_warp_control::code);
            if (c.chain == 2) {
                EXPECT_EQ(ca, -1) << "the high chain has no CA control";
            } else {
                EXPECT_EQ(UW(ca), ds::ca_warp_offset(ds::chain(c.chain)));
                EXPECT_EQ(rd_le16(b + ca + 4), on ? 1u : 0u);
            }
            EXPECT_EQ((rd_le32(b + ds::enable_offset(ds::chain(c.chain))) >> 1) & 1, on ? 1u : 0u);
            // The model reads the controls and their tables.
            const soc::dsp_still_proc_read r = capture(block, c.proc);
            EXPECT_TRUE(r.ok) << r.why;
            EXPECT_EQ(r.warp, on);
            EXPECT_EQ(r.ca, on && c.chain == 0);
            if (on) {
                EXPECT_EQ(r.warp_hor, addr(g_table));
                EXPECT_EQ(r.warp_cols, 10u);
                EXPECT_EQ(r.warp_rows, 8u + c.fv);
            }
        }
        // A table written after its clean is caught.
        img_still_mode_reset();
        const UW block = run_chain(chains[0]);
        g_table[3] = 7;
        const soc::dsp_still_proc_read r = capture(block, chains[0].proc);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.why.find("horizontal table not cleaned"), std::string::npos) << r.why;
        img_still_warp_register(nullptr);
    });
}
