// The 3A statistics set-up over real IAV objects: the grids take over the two objects as the
// statistics FIFOs, and enabling sends their bases and last bytes to the DSP.
#include <gtest/gtest.h>

#include "dsp/aaa_stat.h"
#include "dsp/idsp_batch.h"
#include "dsp/idsp_theme.h"
#include "dsp/sync.h"
#include "iav_fixture.h"

using namespace dsptest;

namespace {

class AaaIav : public Iav {};

TEST_F(AaaIav, TheGridsTakeOverTheObjectsAndEnablingSendsTheirFifos)
{
    UW rgb = 0, cfa = 0, purpose_rgb = 0, purpose_cfa = 0;
    int grid = -1, enable = -1;
    iav_obj ro{}, co{};
    UB cmd[DSP_CMD_SIZE] = {};
    go([&] {
        up();
        ASSERT_EQ(idsp_batch_init(), 0);
        ASSERT_EQ(idsp_theme_init(), 0);
        iav_imgproc_init();
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        rgb = UW(iavobj_create(4 * AAA_RGB_SIZE, 4 * BITS_INFO_SIZE));
        cfa = UW(iavobj_create(4 * AAA_CFA_SIZE, 4 * BITS_INFO_SIZE));
        UB awb[32] = {};
        awb[0] = 16;   // 16 x 8 tiles
        awb[2] = 8;
        dsp_wr32(awb + 24, rgb);
        dsp_wr32(awb + 28, cfa);
        grid = set_awb_statistics_info(awb);
        ro = rec(rgb);
        co = rec(cfa);
        purpose_rgb = ro.purpose;
        purpose_cfa = co.purpose;
        set_aaa_statistics_posted_flag(0);
        const UW before = area_num();
        enable = enable_aaa_statistics(1);
        std::memcpy(cmd, area_cmd(before), DSP_CMD_SIZE);
    });
    EXPECT_EQ(grid, 0);
    EXPECT_EQ(purpose_rgb, UW(AAA_DATA_ID_1));
    EXPECT_EQ(purpose_cfa, UW(AAA_DATA_ID_2));
    EXPECT_EQ(enable, 0);
    EXPECT_EQ(dsp_rd32(cmd) & 0xffffff, 0x94001u);
    EXPECT_EQ(cmd[4], 1);                           // on
    EXPECT_EQ(cmd[6] & 3, 0);                       // both FIFOs reset
    EXPECT_EQ(dsp_rd32(cmd + 8), dsp_addr(ro.bits_base));
    EXPECT_EQ(dsp_rd32(cmd + 12), dsp_addr(ro.bits_limit));   // the last byte
    EXPECT_EQ(dsp_rd32(cmd + 16), dsp_addr(co.bits_base));
    EXPECT_EQ(dsp_rd32(cmd + 20), dsp_addr(co.bits_limit));
    EXPECT_EQ(cmd[24], 16);                         // awb_tile_num_col
    EXPECT_EQ(cmd[26], 8);
}

}  // namespace
