// STILL_CAPTURE's processing block taken from a batch: the model reads the block the command names
// and every bin of its chain, follows the link to the quick-view block, and reports a null bin, a
// bin past the end of DRAM and a block that does not name itself.
#include <cstring>

#include "dsp_model_fixture.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_still_proc.h"

namespace {

using namespace dsp_model_fixture;
namespace ds = dsp_still;

constexpr uint32_t BLOCK = 0xc5000000u, QV = BLOCK + 0x800, BINS = BLOCK + 0x1000;

class DspStillProc : public DspModel {
protected:
    void SetUp() override
    {
        DspModel::SetUp();
        soc::dsp_vin_set_format({128, 96, 30});
        boot(DSP_OP_ENCODE);
        soc::advance(20 * soc::ms);
    }
    // A mid-ISO full-view block with its bins back to back, linked to a quick-view block.
    void make_mid()
    {
        std::memset(at(BLOCK), 0, 0x1000);
        uint32_t a = BINS;
        const ds::bin_list fv = ds::bins(ds::MID, 0), qv = ds::bins(ds::MID, 1);
        for (uint32_t i = 0; i < fv.count; i++) wr(BLOCK + ds::bins_offset(ds::MID) + 4 * i, a), a += fv.size[i];
        for (uint32_t i = 0; i < qv.count; i++) wr(QV + ds::bins_offset(ds::MID) + 4 * i, a), a += qv.size[i];
        wr(BLOCK + ds::tail(ds::MID) + ds::TAIL_SELF, BLOCK);
        wr(BLOCK + ds::tail(ds::MID) + ds::TAIL_QV, QV);
        wr(QV + ds::tail(ds::MID) + ds::TAIL_SELF, QV);
    }
    void capture(uint32_t block, uint32_t mode)
    {
        namespace SC = dsp_wire::still_capture;
        command(SC::code, {{&dsp_wire::dsp_field_named(SC::fields, "still_process_mode"), mode},
                           {&dsp_wire::dsp_field_named(SC::fields, "still_process_data_dram_addr"), block}});
    }
};

}  // namespace

TEST_F(DspStillProc, TheBlockAndItsBinsAreReadFromTheCommand)
{
    make_mid();
    soc::dsp_model_set_still_debug_addr(0xc5100000u);
    capture(BLOCK, ds::PROC_MID);
    ASSERT_EQ(soc::dsp_model_still_proc_reads().size(), 1u);
    const soc::dsp_still_proc_read r = soc::dsp_model_still_proc_reads()[0];
    EXPECT_TRUE(r.ok) << r.why;
    EXPECT_EQ(r.addr, BLOCK);
    EXPECT_EQ(r.mode, ds::PROC_MID);
    EXPECT_EQ(r.qv_addr, QV);
    EXPECT_EQ(rd(BLOCK + ds::tail(ds::MID) + ds::TAIL_DEBUG), 0xc5100000u) << "the debug output the option asked for";
    EXPECT_TRUE(soc::dsp_model_errors().empty());

    // Without a block the capture is the normal chain: nothing is read.
    soc::dsp_model_still_proc_clear();
    capture(0, 0);
    ASSERT_EQ(soc::dsp_model_still_proc_reads().size(), 1u);
    EXPECT_TRUE(soc::dsp_model_still_proc_reads()[0].ok);

    struct {
        const char *name;
        uint32_t at, value;
        const char *why;
    } bad[] = {
        {"null bin", BLOCK + ds::bins_offset(ds::MID) + 4 * 7, 0, "mid-ISO full-view block bin 7 null"},
        {"past DRAM", QV + ds::bins_offset(ds::MID), 0xcffffff0u, "mid-ISO quick-view block bin 0 outside DRAM"},
        {"foreign self", BLOCK + ds::tail(ds::MID) + ds::TAIL_SELF, BLOCK + 4, "mid-ISO full-view block self address"},
    };
    for (const auto &b : bad) {
        SCOPED_TRACE(b.name);
        make_mid();
        wr(b.at, b.value);
        soc::dsp_model_still_proc_clear();
        soc::dsp_model_errors_clear();
        capture(BLOCK, ds::PROC_MID);
        ASSERT_EQ(soc::dsp_model_still_proc_reads().size(), 1u);
        EXPECT_FALSE(soc::dsp_model_still_proc_reads()[0].ok);
        EXPECT_EQ(soc::dsp_model_still_proc_reads()[0].why, b.why);
        EXPECT_FALSE(soc::dsp_model_errors().empty());
    }
}
