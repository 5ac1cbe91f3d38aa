// The 3A statistics set-up over real IAV objects: the grids take over the two objects as the
// statistics FIFOs, and enabling sends their bases and last bytes to the DSP.
#include <gtest/gtest.h>

#include <string>

#include "core/byteorder.h"
#include "dsp/aaa_stat.h"
#include "dsp/cmd_preview.h"
#include "dsp/idsp_batch.h"
#include "dsp/idsp_theme.h"
#include "dsp/iav_status.h"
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

// An encode message naming entry `k` of each statistics FIFO (DSP addresses) with `entries`
// entries' worth of size, processed as the VDSP task does.
struct aaa_msg {
    UW k = 0, entries = 4;
    UW op = ENC_OP_VIDEO;
    UW still_cap_mode = 0;
};

class AaaMsg : public AaaIav {
protected:
    UW tc = 0, rgb = 0, cfa = 0;
    UW rgb_base = 0, cfa_base = 0;

    void objects()
    {
        rgb = make(AAA_DATA_ID_1, 4 * AAA_RGB_SIZE, 4);
        cfa = make(AAA_DATA_ID_2, 4 * AAA_CFA_SIZE, 4);
        rgb_base = rec(rgb).bits_base;
        cfa_base = rec(cfa).bits_base;
        // One slice per frame unless a test says otherwise.
        for (UW k = 0; k < 4; k++) slices(k, 1, 1);
    }
    void slices(UW k, UB x, UB y)
    {
        for (UB *h : {ptr(cfa_base + k * AAA_CFA_SIZE), ptr(rgb_base + k * AAA_RGB_SIZE)}) {
            h[AAA_HDR_SLICES_X] = x;
            h[AAA_HDR_SLICES_Y] = y;
        }
    }
    static UB *ptr(UW a) { return reinterpret_cast<UB *>(uintptr_t(a)); }

    void post(const aaa_msg &a)
    {
        UB *m = mem().ring + (tc % DSP_MSG_SLOTS) * DSP_MSG_SLOT_SIZE;
        std::memset(m, 0, DSP_MSG_SLOT_SIZE);
        dsp_wr32(m + DSP_MSG_TIMECODE, ++tc);
        dsp_wr32(m + DSP_MSG_OP_MODE, DSP_OP_ENCODE);
        dsp_wr32(m + EM_ENC_OP_MODE, a.op);
        dsp_wr32(m + EM_BITS224, a.still_cap_mode << 29);
        dsp_wr32(m + EM_AAA_FIFO_NEXT, dsp_addr(cfa_base + a.k * AAA_CFA_SIZE));
        dsp_wr32(m + EM_AAA_FIFO_SIZE, a.entries * AAA_CFA_SIZE);
        dsp_wr32(m + EM_RGB_FIFO_NEXT, dsp_addr(rgb_base + a.k * AAA_RGB_SIZE));
        dsp_wr32(m + EM_RGB_FIFO_SIZE, a.entries * AAA_RGB_SIZE);
        iav_process_dsp_msg();
    }

    // The CFA entry handed out (as an entry number, -1 outside the FIFO) and the result.
    std::pair<int, int> handed(int selector = 0)
    {
        UW r = 0, c = 0;
        const int rv = get_aaa_stat_ptr(&r, &c, selector);
        const bool in = c >= cfa_base && c < cfa_base + 4 * AAA_CFA_SIZE;
        EXPECT_EQ(in ? (c - cfa_base) / AAA_CFA_SIZE : 99, r >= rgb_base ? (r - rgb_base) / AAA_RGB_SIZE : 99);
        return {in ? int((c - cfa_base) / AAA_CFA_SIZE) : -1, rv};
    }
};

TEST_F(AaaMsg, ThreeAIsHandedTheEntryFinishedOneMessageEarlierAndSlicedFramesMustBeWhole)
{
    std::vector<std::pair<int, int>> got;
    bool bad_headers = false;
    UB h1_slices = 0;
    int updated = -1, nonzero = -1;
    go([&] {
        up();
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        objects();
        post({2});
        got.push_back(handed());   // nothing handed out yet: the entry before the DSP's
        post({3});
        got.push_back(handed());   // the previous message's
        iav_reset_msg_state(0);
        post({0, 2});
        got.push_back(handed());   // before the base: the last entry
        // Frames of two and of three slices, the DSP naming two entries per frame.
        slices(0, 2, 1);
        slices(1, 3, 1);
        post({1, 4});
        got.push_back(handed());   // entry 0: two slices, two entries: whole
        post({2, 4});
        got.push_back(handed());   // entry 1: three slices in four entries: refused
        const UB *h = get_aaa_stat_header(AAA_CFA_TYPE, 1);
        h1_slices = h ? h[AAA_HDR_SLICES_X] : 0;
        bad_headers = get_aaa_stat_header(2, 0) == nullptr && get_aaa_stat_header(AAA_RGB_TYPE, 4) == nullptr;
        // A still capture: the newest entries at once; a change sets the updated flag.
        post({3, 4, ENC_OP_RJPEG, 1});
        clr_update_aaa_fifo_state();
        post({2, 4, ENC_OP_RJPEG, 1});
        updated = get_update_aaa_fifo_state();
        got.push_back(handed());
        nonzero = handed(1).first;
    });
    const std::vector<std::pair<int, int>> want = {{1, 0}, {2, 0}, {3, 0}, {0, 0}, {1, -1}, {2, 0}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(h1_slices, 3);
    EXPECT_TRUE(bad_headers);
    EXPECT_EQ(updated, 1);
    EXPECT_EQ(nonzero, 2);
}

TEST_F(AaaMsg, InADualChannelPipelineThreeAIsHandedTheFirstSliceOfTheNewestFrame)
{
    std::pair<int, int> got;
    go([&] {
        up();
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        objects();
        UB r[PREPROC_REQ_SIZE] = {};
        put16(r + PREPROC_REQ_VIN_FR, 30);
        put16(r + 70, 0x0280);   // overresample_support, dual_channel
        ASSERT_EQ(dsp_video_preprocessing(r), 0);
        iav_reset_msg_state(0);   // the next message takes the pipeline kind
        // The DSP names entry 2 (the second channel's slice), two entries delivered.
        for (UB *h : {ptr(cfa_base + 2 * AAA_CFA_SIZE), ptr(rgb_base + 2 * AAA_RGB_SIZE)}) h[AAA_HDR_SLICE_IDX_Y] = 1;
        post({2, 2});
        got = handed();
    });
    EXPECT_EQ(got, std::make_pair(3, 3));
}

// The two debugging dumps print a header's windows, tile counts and slice, each number from its
// own field.
TEST_F(AaaIav, TheHeaderDumpsPrintEachFieldFromItsPlace)
{
    std::string log;
    go([&] {
        up();
        UB h[AAA_HDR_SIZE] = {};
        for (unsigned off = 0; off < 60; off += 2) wr_le16(h + off, 100 + off);   // each 16-bit field its offset + 100
        h[AAA_HDR_SLICES_X] = 2, h[AAA_HDR_SLICES_Y] = 1, h[AAA_HDR_SLICE_IDX_X] = 1, h[AAA_HDR_SLICE_IDX_Y] = 0;
        wr_le16(h + AAA_HDR_SLICE_W, 960), wr_le16(h + AAA_HDR_SLICE_W + 2, 1080);
        wr_le16(h + AAA_HDR_SLICE_X, 960), wr_le16(h + AAA_HDR_SLICE_X + 2, 0);
        aaa_dump_cfa_header(h, 0xc2000000u);
        aaa_dump_rgb_header(h, 0xc2100000u);
        log = log_tail(8);
    });
    for (const char *line : {"[CFA_AWB]col(148) row(150) start(100 102) dim(104 106) act(108 110) shift(112 114 116)",
                             "[CFA_AE]col(152) row(154) start(120 122) dim(124 126) shift(128 130 118)",
                             "[CFA_AF]col(156) row(158) start(132 134) dim(136 138) active(140 142) shift(144 146)",
                             "[CFA_SLICE]addr 0XC2000000 total(2 1) index(1 0) dim(960 1080) start(960 0)",
                             "[RGB]AWB col(148) row(150), AE col(152) row(154),AF col(156) row(158)",
                             "[RGB]addr 0XC2100000 slices_x(2) slices_y(1) slice_idx_x(1) slice_idx_y(0)"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

}  // namespace
