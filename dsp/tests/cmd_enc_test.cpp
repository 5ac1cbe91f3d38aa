// The encode commands: hand-written layouts, the cleared FIFO positions of the encode start, the
// rate ratio of the real-time rate change, the dummy set-up's frame rates and untouched
// addresses, and which of them join the default list during a boot.
#include "dsp/cmd_enc.h"
#include "dsp/cmd_sys.h"
#include "dsp_fixture.h"

using namespace dsptest;

namespace {

TEST_F(Dsp, EncodeCommandsLayOutTheirFieldsAsTheDspReadsThem)
{
    static UB got[7][DSP_CMD_SIZE];
    static int no_setup;
    static std::string alpha_line;
    go([] {
        queues_up();
        UB enc[82] = {};
        put32(enc, 0x11111111u);          // bits_fifo_next: cleared by the builder
        put32(enc + 4, 0x22222222u);      // info_fifo_next: cleared
        put32(enc + 8, 5);                // start_encode_frame_no, command byte 12
        enc[19] = 0xfe;                   // alpha -2, command byte 23
        put16(enc + 42, 0x0103);          // command word 46: vui_enable, overscan_info_present_flag, fixed_frame_rate_flag
        enc[80] = 1;                      // channel
        enc[81] = 2;                      // stream id
        dsp_cmd_log_set_by_code(0x3004, 1);
        ASSERT_EQ(dsp_h264_encode(enc), 0);
        for (const std::string &l : tail_lines(90))
            if (l.find("alpha") != std::string::npos) alpha_line = l;

        UB sys[H264_ENC_REQ_SIZE] = {};
        put32(sys + 4, 10000000);         // average_bitrate of stream 1
        sys[107] = 1;
        ASSERT_EQ(dsp_h264_encoding_setup(sys), 0);
        const UW small[2] = {0x0100, 1000};      // stream 1, channel 0: 256000 / 10 M is 0, sent as 1
        ASSERT_EQ(dsp_real_time_rate_modify(small), 0);
        const UW same[2] = {0x0103, 10000000};   // stream 1, channel 3
        ASSERT_EQ(dsp_real_time_rate_modify(same), 0);
        const UW none[2] = {0x0200, 1000};       // stream 2 was never set up
        no_setup = dsp_real_time_rate_modify(none);

        const UW end = 0xe1234567u;
        ASSERT_EQ(dsp_h264_bits_fifo_update(&end), 0);
        const UB resume[2] = {4, 3};
        ASSERT_EQ(dsp_h264_encode_resume(resume), 0);
        for (UW i = 0; i < 6; i++) std::memcpy(got[i], area_cmd(i == 0 ? 0 : i + 1), DSP_CMD_SIZE);
    });
    EXPECT_EQ(diff(got[0], {{0, 0x04}, {1, 0x30}, {3, 0x81}, {12, 5}, {23, 0xfe}, {46, 0x03}, {47, 0x01}}), "");
    EXPECT_EQ(alpha_line, "DSP_LOG: alpha \t\t= -2");
    EXPECT_EQ(diff(got[1], {{0, 0x0a}, {1, 0xff}, {3, 0x40}, {4, 1}}), "");
    EXPECT_EQ(diff(got[2], {{0, 0x0a}, {1, 0xff}, {3, 0x43}, {5, 1}}), "");
    EXPECT_EQ(no_setup, -1);
    EXPECT_EQ(diff(got[3], {{0, 0x06}, {1, 0x30}, {4, 0x67}, {5, 0x45}, {6, 0x23}, {7, 0x01}}), "");
    EXPECT_EQ(diff(got[4], {{0, 0x11}, {1, 0x30}, {3, 0xc4}}), "");
}

TEST_F(Dsp, TheDummySetupSplitsFrameRatesButKeepsAddressesAndTheBitRateUntouched)
{
    static UB got[2][DSP_CMD_SIZE];
    static UW rate;
    static UB mode0;
    go([] {
        queues_up();
        UB req[H264_ENC_REQ_SIZE] = {};
        put32(req + 4, 8000000);
        put32(req + 20, 0xc1234560u);     // bits_fifo_base: sent as given
        req[100] = 2;
        put16(req + 102, 200);
        put16(req + 104, 2);
        ASSERT_EQ(dsp_dummy_h264_encoding_setup(req), 0);
        put16(req + 104, 3);
        ASSERT_EQ(dsp_dummy_h264_encoding_setup(req), 0);
        rate = dsp_cmd_globals_get()->setup_bitrate[0];
        mode0 = dsp_cmd_globals_get()->enc_mode_stream0;
        for (UW i = 0; i < 2; i++) std::memcpy(got[i], area_cmd(i), DSP_CMD_SIZE);
    });
    const bytes common = {{0, 0x02}, {1, 0x10}, {4, 2}, {8, 0x00}, {9, 0x12}, {10, 0x7a}, {24, 0x60},
                          {25, 0x45}, {26, 0x23}, {27, 0xc1}, {41, 0x48}, {58, 1}};
    bytes r2 = common, r3 = common;
    r2[42] = 0x82;
    r3[42] = 0x03;
    EXPECT_EQ(diff(got[0], r2), "");
    EXPECT_EQ(diff(got[1], r3), "");
    EXPECT_EQ(rate, 0u);
    EXPECT_EQ(mode0, 2);
}

TEST_F(Dsp, DuringABootTheEncodeStartRateChangeAndDummySetupJoinTheDefaultList)
{
    static UW def_count, num;
    static std::string title;
    go([] {
        queues_up();
        ASSERT_EQ(dsp_def_cmd_list_setup(addr(mem().def), 32), 0);
        UB sys[H264_ENC_REQ_SIZE] = {};
        put32(sys + 4, 1000);
        ASSERT_EQ(dsp_h264_encoding_setup(sys), 0);   // into the area: the switch is still off
        dsp_def_cfg_set(1);
        dsp_cmd_log_all_set(1);
        UB enc[82] = {};
        ASSERT_EQ(dsp_h264_encode(enc), 0);
        const UW rate[2] = {0, 500};
        ASSERT_EQ(dsp_real_time_rate_modify(rate), 0);
        title = tail_lines(3).front();
        ASSERT_EQ(dsp_dummy_h264_encoding_setup(sys), 0);
        const UB stop[6] = {};
        ASSERT_EQ(dsp_encoding_stop(stop), 0);
        dsp_def_cfg_set(0);
        def_count = dsp_rd32(mem().def + 4);
        num = area_num();
    });
    EXPECT_EQ(def_count, 3u);
    EXPECT_EQ(num, 2u);
    EXPECT_EQ(title, "[default_cmd]: dsp rate modify command");
}

}  // namespace
