// The preference store where a NAND camera keeps it, in the NFTL partition "prf" on the chip:
// saves cut by a power loss at the alterations of the chip in turn, torn pages and half
// erases, with a whole board restart after each.
#include "nftl_fixture.h"

#include "storage/nvd.h"

using namespace nftltest;

namespace {

std::vector<UB> value(UW n, UW tag)
{
    std::vector<UB> v(n);
    for (UW i = 0; i < n; i++) v[i] = UB(i * 13 + tag * 7 + (tag >> 8));
    return v;
}

bool holds(int obj, const std::vector<UB> &want)
{
    UB *got = dram(UW(want.size()) + 512);
    return nvd_load(0, obj, got, UW(want.size())) == 0 && std::memcmp(got, want.data(), want.size()) == 0;
}

// prf and cal on the small-page chip, after the firmware and stg.
void nand_prf()
{
    meta().fw_blocks = 1800;
    meta().dev_prf = meta().dev_cal = PART_DEV_NAND;
    meta().prf_start = 1900, meta().prf_count = 24;
    meta().cal_start = 1930, meta().cal_count = 24;
}

class NvdNand : public Nftl {};

}  // namespace

TEST_F(NvdNand, SaveSurvivesPowerCuts) {
    chip(small_chip);
    nand_prf();
    soc::nand_chip_faults().on_power_cut = [] { kernel_sim::request_stop(0, "power cut"); };
    const auto other = value(300, 1);
    std::vector<UB> cur = value(512, 2), cut_v;
    run_nand([&] {
        ASSERT_EQ(nvd_save(0, 2, other.data(), 300), 0);
        ASSERT_EQ(nvd_save(0, 1, cur.data(), UW(cur.size())), 0);
    });
    ASSERT_TRUE(coretest::body_done());
    UW tried = 0, lost = 0, bad = 0, tag = 3;
    // The preference record's own case, a rewrite of the same size, at every other alteration;
    // a growing and a shrinking object at every fourth.
    struct shape {
        UW size, step;
    };
    for (const shape sh : {shape{512, 2}, shape{1500, 4}, shape{100, 4}}) {
        const UW size = sh.size;
        for (UW k = 1; !HasFailure(); k += sh.step) {
            power_cycle();
            bool done = false;
            const std::vector<UB> next = value(size, tag++);
            run_nand([&] {
                // what the last save left: its old or its new contents, the other object whole
                const bool is_old = holds(1, cur), is_new = !cut_v.empty() && holds(1, cut_v);
                if (!is_old && !is_new && lost++ < 3) ADD_FAILURE() << "size " << size << " cut " << k << ": object lost";
                if (is_new) cur = cut_v;
                if (!holds(2, other) && lost++ < 3) ADD_FAILURE() << "size " << size << " cut " << k << ": other object lost";
                cut_v.clear();
                nftl_bb_info bb{};
                ASSERT_EQ(nftl_api_get_bb_info(NFTL_PRF, &bb), 0);
                bad = bb.late_count + marked_blocks(meta().prf_start, meta().prf_count);
                ASSERT_EQ(bad, 0u) << "size " << size << " cut " << k;
                soc::nand_faults &f = soc::nand_chip_faults();
                f.power_cut_after = soc::nand_chip_stats().ops + k;
                f.tear = k % 2 ? soc::nand_tear::half_erase : soc::nand_tear::torn_page;
                f.seed = k;
                cut_v = next;
                ASSERT_EQ(nvd_save(0, 1, next.data(), size), 0);
                cur = next;
                cut_v.clear();
                done = true;   // the save ran whole before the cut
            });
            if (done) break;
            ASSERT_TRUE(kernel_sim::stopped());
            tried++;
        }
    }
    soc::nand_chip_faults().on_power_cut = nullptr;
    std::printf("nvd power-cut sweep (prf on NAND): %u cuts tried, %u objects lost, %u new bad blocks\n",
                (unsigned)tried, (unsigned)lost, (unsigned)bad);
    EXPECT_GT(tried, 80u);
}
