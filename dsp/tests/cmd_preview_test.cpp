// The preview, stream and warp commands and the timer and JPEG system set-ups: golden bytes
// written out by hand from the command tables, and the builders' own rules.
#include <string>

#include "dsp/cmd_preview.h"
#include "dsp/cmd_sys.h"
#include "dsp/idsp_batch.h"
#include "dsp/vdsp.h"
#include "dsp_fixture.h"

using namespace dsptest;

namespace {

void up()
{
    queues_up();
    ASSERT_EQ(idsp_batch_init(), 0);
}

TEST_F(Dsp, PreprocessingSplitsTheFrameRatesByTheVinRateAndCarriesTheRequestTail)
{
    static std::string fast, slow;
    static int take1, take2, take3, kind;
    go([] {
        up();
        UB r[PREPROC_REQ_SIZE] = {};
        put16(r + 4, 1920);    // vidcap_w (command byte 8)
        r[67] = 5;             // body's main_out_frame_rate_ext (command byte 71)
        put16(r + 70, 0x8480); // half 74: overresample_support (7), multi_idsp_cfg (10), cfa_hdr_pipeline (15)
        put16(r + PREPROC_REQ_VIN_FR, 120);
        put16(r + PREPROC_REQ_MAIN_OUT_FR, 130);
        r[PREPROC_REQ_INPUT_FORMAT] = 2;
        r[PREPROC_REQ_PREVIEW_FMT_A] = 0xf3;   // low 4 bits only
        r[PREPROC_REQ_PREVIEW_B_EN] = 1;
        r[PREPROC_REQ_DE_PIPELINE] = 2;
        r[PREPROC_REQ_VDSP_INT_FACTOR] = 2;
        ASSERT_EQ(dsp_video_preprocessing(r), 0);
        fast = diff(area_cmd(0), {{0, 0x01}, {1, 0x30}, {4, 2}, {7, 120}, {8, 0x80}, {9, 0x07}, {56, 3}, {63, 0x10},
                                  {69, 2}, {70, 2}, {71, 1}, {74, 0xa0}, {75, 0x84}});
        put16(r + PREPROC_REQ_VIN_FR, 30);
        put16(r + 70, 0);
        ASSERT_EQ(dsp_video_preprocessing(r), 0);
        slow = diff(area_cmd(1), {{0, 0x01}, {1, 0x30}, {4, 2}, {7, 30}, {8, 0x80}, {9, 0x07}, {56, 3}, {63, 0x10},
                                  {69, 2}, {70, 130}, {71, 5}, {74, 0x20}});
        kind = dsp_get_preproc_pipeline();
        take1 = dsp_take_preproc_pipeline();
        take2 = dsp_take_preproc_pipeline();
        take3 = dsp_take_preproc_pipeline();
        vdsp_set_vhdr_idsp_state(0);
    });
    EXPECT_EQ(fast, "");
    EXPECT_EQ(slow, "");
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(take1, 0);
    EXPECT_EQ(take2, -1);
    EXPECT_EQ(take3, -1);
}

TEST_F(Dsp, PreprocessingWithTheHdrPipelineMovesTheVhdrGroupsAndAnOutOfRangeDePipelineIsRefused)
{
    static UB vhdr, chan;
    static int refused, cfa_kind;
    static UW num;
    go([] {
        up();
        dsp_set_en_chan_idsp(0);
        vdsp_set_vhdr_idsp_state(0);
        UB r[PREPROC_REQ_SIZE] = {};
        put16(r + PREPROC_REQ_VIN_FR, 30);
        put16(r + 70, 0x8400);   // multi_idsp_cfg, cfa_hdr_pipeline
        ASSERT_EQ(dsp_video_preprocessing(r), 0);
        vhdr = vdsp_get_vhdr_idsp_state();
        chan = vdsp_get_chan_idsp_state();
        cfa_kind = dsp_take_preproc_pipeline();
        r[PREPROC_REQ_DE_PIPELINE] = 3;
        refused = dsp_video_preprocessing(r);
        num = area_num();
        vdsp_set_vhdr_idsp_state(0);
    });
    EXPECT_EQ(vhdr, 1);
    EXPECT_EQ(chan, 0);
    EXPECT_EQ(cfa_kind, 4);
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(num, 1u);
}

TEST_F(Dsp, TheSensorRateIsRoundedUpAndTheWarpControlNeedsAValidBatchAddress)
{
    static std::string sensor;
    static int warp_bad, warp_ok;
    static UW num;
    go([] {
        up();
        UB r[SENSOR_FR_REQ_SIZE] = {};
        put32(r + SENSOR_FR_REQ_NUM, 30000);
        put32(r + SENSOR_FR_REQ_DEN, 1001);
        put32(r + SENSOR_FR_REQ_PTS_DELTA, 3003);
        put32(r + SENSOR_FR_REQ_READ_DLY, 7);
        ASSERT_EQ(dsp_set_sensor_framerate(r), 0);
        sensor = diff(area_cmd(0), {{0, 0x12}, {1, 0x20}, {4, 30}, {8, 0x30}, {9, 0x75}, {12, 0xe9}, {13, 0x03},
                                    {16, 0xbb}, {17, 0x0b}, {20, 7}});
        UB w[WARP_REQ_SIZE] = {};
        w[WARP_REQ_BATCH] = 10;
        w[WARP_REQ_BATCH + 1] = 2;
        warp_bad = dsp_set_warp_control(w);
        w[WARP_REQ_BATCH] = 0;
        w[WARP_REQ_BATCH + 1] = 0;
        warp_ok = dsp_set_warp_control(w);
        num = area_num();
    });
    EXPECT_EQ(sensor, "");
    EXPECT_EQ(warp_bad, -1);
    EXPECT_EQ(warp_ok, 0);
    EXPECT_EQ(num, 2u);
}

TEST_F(Dsp, StreamCommandsCarryChannelAndStreamAndTheSmallBuildersTheirOneValue)
{
    static std::string drop, rotate, frm, dly, frame_buf;
    go([] {
        up();
        const UB d[6] = {15, 0, 0, 0, 1, 2};
        ASSERT_EQ(dsp_set_enc_drop_framerate(d), 0);
        drop = diff(area_cmd(0), {{0, 0x04}, {1, 0x22}, {3, 0x81}, {4, 15}});
        const UB rt[6] = {0x05, 0x10, 0, 0, 0, 1};
        ASSERT_EQ(dsp_video_encode_rotate(rt), 0);
        rotate = diff(area_cmd(1), {{0, 0x09}, {1, 0x30}, {3, 0x40}, {4, 0x05}, {5, 0x10}});
        const UB f[8] = {9, 9, 9, 9, 0x34, 0x12, 0, 0};
        ASSERT_EQ(dsp_enc_frm_rate_modify(f), 0);
        frm = diff(area_cmd(2), {{0, 0x01}, {1, 0x22}, {4, 0x34}});
        ASSERT_EQ(dsp_modify_cmd_dly(0x01020304), 0);
        dly = diff(area_cmd(3), {{0, 0x08}, {1, 0x30}, {4, 4}, {5, 3}, {6, 2}, {7, 1}});
        UB fb[8] = {};
        put32(fb, 0xc1234560u);
        put32(fb + 4, 4096);
        ASSERT_EQ(dsp_modify_frame_buffer(fb), 0);
        frame_buf = diff(area_cmd(4), {{0, 0x27}, {1, 0x21}, {4, 0x60}, {5, 0x45}, {6, 0x23}, {7, 0x01}, {9, 0x10}});
    });
    EXPECT_EQ(drop, "");
    EXPECT_EQ(rotate, "");
    EXPECT_EQ(frm, "");
    EXPECT_EQ(dly, "");
    EXPECT_EQ(frame_buf, "");
}

TEST_F(Dsp, TheTimerScalerIsLoweredToWhatThePeriodAllows)
{
    static std::string timer, log;
    static UB req0;
    static UW period;
    go([] {
        up();
        UB t[12] = {5, 1, 2, 0x01};
        ASSERT_EQ(dsp_h264_enc_use_timer(t), 0);
        log = log_tail(8);
        req0 = t[0];
        period = dsp_get_timer_period();
        timer = diff(area_cmd(0), {{0, 0x08}, {1, 0x10}, {4, 3}, {5, 1}, {6, 2}, {7, 1}});
    });
    EXPECT_NE(log.find("timer_scaler 5 not supported, changed to 3"), std::string::npos) << log;
    EXPECT_EQ(req0, 3);
    EXPECT_EQ(period, 3u);   // 33 >> 3 = 4 ms, less one
    EXPECT_EQ(timer, "");
}

TEST_F(Dsp, TheTimerIntervalIndexIsCappedAtThree)
{
    static std::string interval;
    go([] {
        up();
        ASSERT_EQ(dsp_set_timer_mode_interval(7), 0);
        interval = diff(area_cmd(0), {{0, 0x10}, {1, 0x10}, {4, 0x00}, {5, 0xc0}});
    });
    EXPECT_EQ(interval, "");   // 12288000 x (33 >> 3) / 1000 = 49152 = 0xc000
}

TEST_F(Dsp, TheJpegSetupNeedsTheFirstQuantMatrixAndKeepsTheFifoWhenAsked)
{
    static int refused, kept;
    static std::string log, keep_bytes;
    static UW q0, ctrl_word;
    go([] {
        up();
        UB r[JPEG_ENC_REQ_SIZE] = {};
        put32(r + 4, 0xc2000000u);   // bits_fifo_base
        r[JPEG_ENC_REQ_STREAM] = 1;
        refused = dsp_jpeg_encoding_setup(r, 0);
        log = log_tail(1);
        static UB m[IDSP_QMATRIX_SIZE];
        const UB *const ms[IDSP_QMATRIX_SLOTS] = {m, nullptr, nullptr};
        dsp_set_batch_cfg_blocks(ms);
        q0 = dsp_addr(idsp_batch_area_get()->jpeg_qmatrix[0].buf);
        r[JPEG_ENC_REQ_FIFO_CTRL] = 0x44;
        kept = dsp_jpeg_encoding_setup(r, 1);
        const UW ctrl = dsp_addr(dsp_get_jpeg_bs_fifo_ctrl());
        keep_bytes = diff(area_cmd(0), {{0, 0x03}, {1, 0x10}, {3, 0x40}, {24, UB(q0)}, {25, UB(q0 >> 8)},
                                        {26, UB(q0 >> 16)}, {27, UB(q0 >> 24)}, {35, 3}, {64, UB(ctrl)},
                                        {65, UB(ctrl >> 8)}, {66, UB(ctrl >> 16)}, {67, UB(ctrl >> 24)}});
        ctrl_word = dsp_rd32(reinterpret_cast<const void *>(uintptr_t(dsp_get_jpeg_bs_fifo_ctrl() + 8)));
    });
    EXPECT_EQ(refused, -1);
    EXPECT_NE(log.find("ERR: jpeg encode quant matrix not set."), std::string::npos) << log;
    EXPECT_EQ(kept, 0);
    EXPECT_EQ(keep_bytes, "");
    EXPECT_EQ(ctrl_word, 0x44u);
}

}  // namespace
