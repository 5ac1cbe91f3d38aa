// The decode commands: hand-written layouts of the small ones, the one-byte bodies, the
// quantisation matrices of the re-encodes (and their refusal), the scene tables' traces and the
// bits-update counter.
#include "dsp/cmd_dec.h"
#include "dsp/idsp_batch.h"
#include "dsp_fixture.h"

using namespace dsptest;

namespace {

// Compares whole lines, so an expected string needs the trace's exact spelling, its space and two
// tabs before the equals sign, and its hex case; part of a line does not match.
bool has_line(const std::vector<std::string> &lines, const std::string &s)
{
    for (const std::string &l : lines)
        if (l == s) return true;
    return false;
}

TEST_F(Dsp, DecodeCommandsLayOutTheirFieldsAsTheDspReadsThem)
{
    // Static because the function given to go() captures nothing, yet the checks after it must see
    // the bytes.
    static UB got[6][DSP_CMD_SIZE];
    go([] {
        queues_up();
        UB req[124];
        // Each byte holds 0x10 plus its own offset, so a byte that lands in the wrong place shows
        // where it came from: offset 8 holds 0x18.
        for (UW i = 0; i < sizeof req; i++) req[i] = UB(0x10 + i);
        put32(req, 0xc3000010);                   // bits_fifo_start: an ARM address
        put32(req + 4, 0xe3000020);
        ASSERT_EQ(dsp_h264_decode(req), 0);       // 32 bytes copied
        UB stop[2] = {1, 3};                      // byte 1 is not the decoder
        ASSERT_EQ(dsp_decode_stop(stop), 0);
        // Starting one byte further on makes the 3, which the stop must ignore, the decoder of
        // this command.
        ASSERT_EQ(dsp_h264_trickplay(stop + 1), 0);
        ASSERT_EQ(dsp_jpeg_decode_abort(7), 0);
        ASSERT_EQ(dsp_360_postp_angle_update(req + 8), 0);   // 4 bytes copied
        // req still has to hold 0xc3000010 and 0xe3000020 here, so this also relies on
        // dsp_h264_decode leaving its input as it was. Byte 7 comes out as 0xc3, against 0x03 in
        // the decode command.
        ASSERT_EQ(dsp_h264_playback_speed(req), 0);          // 8 bytes copied, addresses untouched
        for (UW i = 0; i < 6; i++) std::memcpy(got[i], area_cmd(i), DSP_CMD_SIZE);
    });
    bytes h264 = {{0, 0x02}, {1, 0x50}, {4, 0x10}, {7, 0x03}, {8, 0x20}, {11, 0x03}};
    // Request offset i lands at command byte 4 + i, after the four-byte code: offset 31 ends up at
    // byte 35 as 0x2f.
    for (unsigned i = 8; i < 32; i++) h264[4 + i] = UB(0x10 + i);
    EXPECT_EQ(diff(got[0], h264), "");
    EXPECT_EQ(diff(got[1], {{0, 0x09}, {1, 0x50}, {4, 1}}), "");
    EXPECT_EQ(diff(got[2], {{0, 0x08}, {1, 0x50}, {4, 3}}), "");
    EXPECT_EQ(diff(got[3], {{0, 0x23}, {1, 0x50}, {4, 7}}), "");
    EXPECT_EQ(diff(got[4], {{0, 0x19}, {1, 0x50}, {4, 0x18}, {5, 0x19}, {6, 0x1a}, {7, 0x1b}}), "");
    EXPECT_EQ(diff(got[5], {{0, 0x07}, {1, 0x50}, {4, 0x10}, {7, 0xc3}, {8, 0x20}, {11, 0xe3}}), "");
}

TEST_F(Dsp, JpegReEncodesTakeTheirMatricesFromTheSlotsAndNeedTheMainOne)
{
    static int none_rv, still_rv, video_rv, mjpeg_rv;
    static UW num_none;
    static std::string none_log;
    static UB still[DSP_CMD_SIZE], video[DSP_CMD_SIZE], mjpeg[DSP_CMD_SIZE];
    go([] {
        queues_up();
        idsp_qmatrix_slot *q = idsp_batch_area_get()->jpeg_qmatrix;
        // Every slot gets an address but none is valid yet, so the refusal below must come from
        // the flag and not from a zero address. The steps of 0x100 tell the slots apart in the
        // bytes sent.
        for (UW i = 0; i < IDSP_QMATRIX_SLOTS; i++) q[i] = idsp_qmatrix_slot{0xc0100000u + 0x100 * i, 0};
        UB req[88] = {};
        none_rv = dsp_capture_video_picture(req);
        none_log = log_tail(1);
        num_none = area_num();
        q[0].valid = 1;
        still_rv = dsp_capture_still_picture(req);   // no thumbnail matrix: 0 at byte 68
        q[1].valid = q[2].valid = 1;
        video_rv = dsp_capture_video_picture(req);
        mjpeg_rv = dsp_capture_video_picture_to_mjpeg(req);
        // The refused call took no place in the area, so the still picture is command 0.
        std::memcpy(still, area_cmd(0), DSP_CMD_SIZE);
        std::memcpy(video, area_cmd(1), DSP_CMD_SIZE);
        std::memcpy(mjpeg, area_cmd(2), DSP_CMD_SIZE);
    });
    EXPECT_EQ(none_rv, -1);
    EXPECT_EQ(num_none, 0u);
    EXPECT_EQ(none_log, "ERR: jpeg encode quant matrix not set.\n");
    EXPECT_EQ(still_rv, 0);
    EXPECT_EQ(diff(still, {{0, 0x12}, {1, 0x50}, {34, 0x10}}), "");
    EXPECT_EQ(video_rv, 0);
    // The addresses are little-endian with the 0xc0 on top cleared: slot 1's 0xc0100100 goes out
    // as 0x00100100 at bytes 64 to 67, which puts 0x01 at 65 and 0x10 at 66. Slot 2 follows at 68.
    EXPECT_EQ(diff(video, {{0, 0x11}, {1, 0x50}, {34, 0x10}, {65, 0x01}, {66, 0x10}, {69, 0x02}, {70, 0x10}}), "");
    EXPECT_EQ(mjpeg_rv, 0);
    EXPECT_EQ(diff(mjpeg, {{0, 0x24}, {1, 0x50}, {26, 0x10}}), "");
}

TEST_F(Dsp, SceneCommandsTraceEverySceneAndTheBitsUpdateCountsOnlyWhatWasPosted)
{
    static std::vector<std::string> blend, decode;
    static UW counted_ok, counted_refused;
    static int refused;
    go([] {
        queues_up(true);   // type 0 held: everything goes to the temporary buffer
        UB req[124] = {};
        req[0] = 2;                               // total 2: all five scenes are traced anyway
        // Scenes are 24 bytes each after a 4-byte head, so scene 4 starts at 100 and its pitch at
        // 120, in the last four bytes of the request.
        put16(req + 4 + 4 * 24 + 20, 0x780);      // scene 4 pitch, command byte 124
        dsp_cmd_log_all_set(1);
        ASSERT_EQ(dsp_multi_scene_blending(req), DSP_POST_TMP);
        blend = tail_lines(40);
        UB ms[116] = {};
        put32(ms + 4 + 16, 0xc0001000);           // scene 0 source_base, not an address field
        ASSERT_EQ(dsp_multi_scene_decode(ms), DSP_POST_TMP);
        decode = tail_lines(70);
        dsp_cmd_log_all_set(0);
        // The count is checked as a difference, so the test does not rely on the counter starting
        // from zero.
        const UW before = dsp_cmd_globals_get()->dec_bits_update_cnt;
        UB up[16] = {};
        ASSERT_EQ(dsp_h264_decode_bits_fifo_update(up), DSP_POST_TMP);
        counted_ok = dsp_cmd_globals_get()->dec_bits_update_cnt - before;
        // The two scene commands and the bits update already hold three places, so the loop starts
        // at 3 and fills the rest up to DSP_CMDQ_MAX. The update after it then finds no room.
        for (int i = 3; i < DSP_CMDQ_MAX; i++) {
            const dsp_cmd k = cmd(0x1001, UW(i));
            ASSERT_EQ(dsp_post_cmd(0, &k, 0), DSP_POST_TMP);
        }
        refused = dsp_h264_decode_bits_fifo_update(up);
        counted_refused = dsp_cmd_globals_get()->dec_bits_update_cnt - before;
    });
    EXPECT_TRUE(has_line(blend, "Multi scene blending command"));
    EXPECT_TRUE(has_line(blend, "DSP_LOG: total \t\t= 0x2"));
    EXPECT_TRUE(has_line(blend, "DSP_LOG: scene[4].pitch \t\t= 0x780"));
    EXPECT_TRUE(has_line(decode, "DSP_LOG: scenc[0].source_base \t\t= 0xC0001000"));
    EXPECT_TRUE(has_line(decode, "DSP_LOG: scene[3].height \t\t= 0x0"));
    EXPECT_EQ(counted_ok, 1u);
    EXPECT_LT(refused, 0);
    EXPECT_EQ(counted_refused, 1u);
}

}  // namespace
