// The still and JPEG commands: the fields their builders compute (the still-batch group, the
// MJPEG stream id, the photo-in-recording constants, the DSP addresses), null requests, and the
// traces with their own shapes (sizes in two bases, the collage order, the statistics regions).
#include "dsp/cmd_still.h"
#include "dsp/idsp_batch.h"
#include "dsp_fixture.h"

using namespace dsptest;

namespace {

int count_prefix(const std::vector<std::string> &lines, const std::string &p)
{
    int n = 0;
    for (const std::string &l : lines) n += l.rfind(p, 0) == 0;
    return n;
}

bool has_line(const std::vector<std::string> &lines, const std::string &s)
{
    for (const std::string &l : lines)
        if (l == s) return true;
    return false;
}

// The still-batch group at a known buffer with three commands written.
void still_group(UB finalized)
{
    idsp_batch_grp &g = idsp_batch_area_get()->single_grp;
    g.buf = 0xc2100000u;
    g.count = 3;
    g.finalized = finalized;
}

TEST_F(Dsp, StillPassesTakeTheStillBatchGroupWhereTheRequestLeavesItOpen)
{
    static UB got[7][DSP_CMD_SIZE];
    go([] {
        queues_up();
        still_group(0);
        ASSERT_EQ(dsp_still_raw2yuv(nullptr), 0);          // only the batch fields
        UB y[STILL_YUV2YUV_REQ_SIZE] = {};
        put32(y + STILL_YUV2YUV_REQ_BATCH_ADDR, 0xe0000000u);   // top bits only: the group
        put16(y + STILL_YUV2YUV_REQ_BATCH_SIZE, 0x55);
        ASSERT_EQ(dsp_still_yuv2yuv(y), 0);
        put32(y + STILL_YUV2YUV_REQ_BATCH_ADDR, 0xc3000040u);   // the request's own batch
        ASSERT_EQ(dsp_still_yuv2yuv(y), 0);
        UB rr[48] = {};
        put32(rr + 20, 0x1234);                            // a batch of the caller's: kept
        ASSERT_EQ(dsp_still_raw2raw(rr), 0);
        UB rec[40] = {};
        put16(rec + 18, 99);                               // piv_cfg_len: the builder decides
        put32(rec + 20, 0x777);
        ASSERT_EQ(dsp_still_capture_in_rec(rec), 0);
        still_group(1);
        ASSERT_EQ(dsp_still_capture_in_rec(rec), 0);
        ASSERT_EQ(dsp_still_vwarp(nullptr), 0);
        for (UW i = 0; i < 7; i++) std::memcpy(got[i], area_cmd(i), DSP_CMD_SIZE);
    });
    EXPECT_EQ(diff(got[0], {{0, 0x17}, {1, 0x40}, {42, 0x10}, {43, 0x02}, {44, 0x80}, {45, 0x01}}), "");
    EXPECT_EQ(diff(got[1], {{0, 0x1a}, {1, 0x40}, {46, 0x10}, {47, 0x02}, {48, 0x80}, {49, 0x01}}), "");
    EXPECT_EQ(diff(got[2], {{0, 0x1a}, {1, 0x40}, {44, 0x40}, {47, 0x03}, {48, 0x55}}), "");
    EXPECT_EQ(diff(got[3], {{0, 0x19}, {1, 0x40}, {24, 0x34}, {25, 0x12}}), "");
    EXPECT_EQ(diff(got[4], {{0, 0x12}, {1, 0x40}, {19, 1}}), "");
    EXPECT_EQ(diff(got[5], {{0, 0x12}, {1, 0x40}, {19, 1}, {23, 0x20}, {26, 0x10}, {27, 0x02}}), "");
    EXPECT_EQ(diff(got[6], {{0, 0x21}, {1, 0x40}, {42, 0x10}, {43, 0x02}, {44, 0x80}, {45, 0x01}}), "");
}

TEST_F(Dsp, StillCaptureMjpegAndMemoryProcessingFixTheirWords)
{
    static UB got[3][DSP_CMD_SIZE];
    static std::vector<std::string> trace;
    go([] {
        queues_up();
        UB sc[STILL_CAPTURE_REQ_SIZE] = {};
        put16(sc + 12, 1920);                               // main_w
        dsp_cmd_globals_get()->enc_mode_stream0 = 1;         // no_vin_reset_exiting forced on
        dsp_cmd_log_all_set(1);
        ASSERT_EQ(dsp_still_capture(sc), 0);
        trace = tail_lines(80);
        dsp_cmd_log_all_set(0);
        dsp_cmd_globals_get()->enc_mode_stream0 = 0;
        UB mj[MJPEG_ENCODE_REQ_SIZE] = {};
        put32(mj, 0x1111);
        put32(mj + 4, 0x2222);                              // the FIFO positions: forced to 0
        put32(mj + 8, 7);
        put32(mj + MJPEG_ENCODE_REQ_STREAM, 5);             // only the low two bits count
        ASSERT_EQ(dsp_mjpeg_encode(mj), 0);
        UB fm[96] = {};
        put32(fm + 4, 0xc1000000u);                         // input_address: unchanged
        put32(fm + 12, 0xc1100000u);                        // second_input_address: a DSP address
        put32(fm + 76, 0xe1200000u);                        // main_yuv_buf_base
        ASSERT_EQ(dsp_jpeg_encode_rescale_from_memory(fm), 0);
        for (UW i = 0; i < 3; i++) std::memcpy(got[i], area_cmd(i), DSP_CMD_SIZE);
    });
    EXPECT_EQ(diff(got[0], {{0, 0x01}, {1, 0x40}, {16, 0x80}, {17, 0x07}, {64, 0x04}}), "");
    EXPECT_TRUE(has_line(trace, "# still capture command"));
    EXPECT_TRUE(has_line(trace, "DSP_LOG: main_w \t\t= 0x780, 1920"));
    EXPECT_TRUE(has_line(trace, "DSP_LOG: no_vin_reset_exiting \t\t= 0x1"));
    EXPECT_EQ(diff(got[1], {{0, 0x06}, {1, 0x40}, {3, 0x40}, {12, 7}}), "");
    EXPECT_EQ(diff(got[2], {{0, 0x02}, {1, 0x40}, {11, 0xc1}, {18, 0x10}, {19, 0x01}, {82, 0x20}, {83, 0x01}}), "");
}

TEST_F(Dsp, CollageAndStatisticsRegionsTraceInTheirOwnShapes)
{
    static std::vector<std::string> collage, tiles, empty_list, list;
    static UB list_cmd[DSP_CMD_SIZE];
    go([] {
        queues_up();
        dsp_cmd_log_all_set(1);
        UB co[48] = {};
        co[32 + 1] = 5;                                     // pic_orderP[1, 0], command byte 37
        co[32 + 4] = 6;                                     // pic_orderP[0, 1], byte 40
        ASSERT_EQ(dsp_still_collage_setup(co), 0);
        collage = tail_lines(16);
        UB roi[124] = {};
        put16(roi + 36 + 2 * 19, 0x44);                     // roi_row_start_tile[19], command byte 78
        ASSERT_EQ(dsp_still_aaa_multi_roi(roi), 0);
        tiles = tail_lines(80);
        roi[10] = 2;                                        // list mode
        UB *l = dram(48);
        put16(l + 24 + 2 * 11, 0x99);                       // entry 1, af_cfa_y_shift
        put32(roi + 20, addr(l));
        ASSERT_EQ(dsp_still_aaa_multi_roi(roi), 0);
        empty_list = tail_lines(30);
        put16(roi + 12, 2);                                 // number_of_tiles
        ASSERT_EQ(dsp_still_aaa_multi_roi(roi), 0);
        list = tail_lines(60);
        std::memcpy(list_cmd, area_cmd(3), DSP_CMD_SIZE);
        dsp_cmd_log_all_set(0);
    });
    EXPECT_EQ(collage.front(), "DSP_LOG: pic_orderP[0, 0]\t= 0");
    EXPECT_EQ(collage[1], "DSP_LOG: pic_orderP[1, 0]\t= 5");
    EXPECT_EQ(collage[4], "DSP_LOG: pic_orderP[0, 1]\t= 6");
    EXPECT_EQ(count_prefix(tiles, "DSP_LOG: roi_row_start_tile["), 20);
    EXPECT_EQ(count_prefix(tiles, "DSP_LOG: roi_col_start_tile["), 20);
    EXPECT_TRUE(has_line(tiles, "DSP_LOG: roi_row_start_tile[19] \t\t= 0x44"));
    EXPECT_EQ(count_prefix(empty_list, "DSP_LOG: roi_column_start["), 0);
    EXPECT_EQ(empty_list.back().rfind("DSP_LOG: aaa_roi_list_addr", 0), 0u);
    EXPECT_EQ(count_prefix(list, "DSP_LOG: roi_column_start["), 2);
    EXPECT_TRUE(has_line(list, "DSP_LOG: af_cfa_y_shift[1] \t\t= 0x99"));
    EXPECT_EQ(dsp_rd32(list_cmd + 24) >> 29, 0u);          // the list address went as a DSP address
}

}  // namespace
