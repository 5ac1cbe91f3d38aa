// The IAV video encode API's checks and its multi-stream command groups.
#include <cstring>
#include <string>
#include <vector>

#include "dsp/cmd_sys.h"
#include "dsp/dsp_mon.h"
#include "dsp/iav_enc.h"
#include "dsp/iav_msg.h"
#include "dsp/vdsp.h"
#include "iav_fixture.h"

using namespace dsptest;

namespace {

class Enc : public Iav {
protected:
    // The API refuses encode commands while the DSP is in another operation mode, so each test
    // starts from here.
    void enc_up()
    {
        up();
        set_dsp_drvmsg_mode(2, 0xffffffffu);
        set_dsp_operation_mode(DSP_MODE_ENCODE);
    }
    // Two started streams in these states.
    static void two_streams(UB s0, UB s1)
    {
        // The states are written directly and no encoder is started. They are kept outside the
        // fixture, so each test puts both streams back to idle before its task ends.
        set_stream_count(2);
        iav_set_stream_state(0, s0);
        iav_set_stream_state(1, s1);
    }
};

TEST_F(Enc, TwoStreamsStopInOneGroupRecordOneFirst)
{
    static int rv;
    static UW num, first, second;
    go([this] {
        enc_up();
        two_streams(IAV_STRM_PAUSED, IAV_STRM_PAUSED);
        UB recs[2][8] = {};
        // Byte 5 of a record names its stream. Byte 6 of the first record is 2 for the two records
        // given.
        recs[0][5] = 0;
        recs[1][5] = 1;
        recs[0][6] = 2;
        // The commands are held back as a group and are not in the command area yet, so the count
        // and words can be read only after the copy below.
        rv = stop_video_encode(recs);
        // The group waits for the VDSP interrupt's copy into the area.
        copy_cmd_tg_to_cmd_area(0, 1);
        num = area_num();
        first = area_word(0);
        second = area_word(1);
        two_streams(IAV_STRM_IDLE, IAV_STRM_IDLE);
    });
    EXPECT_EQ(rv, DSP_POST_GROUP);   // both went into the group
    EXPECT_EQ(num, 2u);
    // The commands come out in reverse: record 1's, for stream 1, is first in the area, and record
    // 0's follows.
    EXPECT_EQ(first, dsp_cmd_word(0x3007, 0, 1));
    EXPECT_EQ(second, dsp_cmd_word(0x3007, 0, 0));
}

TEST_F(Enc, ResumeWithOnlyStreamZeroPausedIsNotAResume)
{
    static int rv;
    static UW num;
    static std::string log;
    go([this] {
        enc_up();
        two_streams(IAV_STRM_PAUSED, IAV_STRM_ENCODING);
        // These records are four bytes long, with the stream in byte 1 and, in the first record,
        // the count of 2 in byte 2.
        UB recs[2][4] = {{0, 0, 2, 0}, {0, 1, 0, 0}};
        // Stream 1 is still encoding, so the whole call is refused; stream 0 is not resumed on its
        // own.
        rv = resume_video_encode(recs);
        log = log_tail(2);
        num = area_num();
        two_streams(IAV_STRM_IDLE, IAV_STRM_IDLE);
    });
    EXPECT_EQ(rv, -1);
    EXPECT_NE(log.find("encode is not paused"), std::string::npos) << log;
    EXPECT_EQ(num, 0u);
}

TEST_F(Enc, ARefusedStopAsPauseLeavesTheStreamStatesAsTheyWere)
{
    static int rv;
    static UB s0, s1;
    static std::string log;
    go([this] {
        enc_up();
        two_streams(IAV_STRM_ENCODING, IAV_STRM_ENCODING);
        // The mode changes only after both streams are marked as encoding, so the operation mode
        // is what the stop is refused for.
        set_dsp_operation_mode(DSP_MODE_DECODE);
        UB recs[2][8] = {};
        recs[1][5] = 1;
        recs[0][6] = 2;
        // A stop as pause would move the streams out of the encoding state. The mode check has to
        // come before that change, or a refused call would leave states that the DSP never
        // reached.
        recs[0][7] = 1;   // stop as pause
        rv = stop_video_encode(recs);
        log = log_tail(2);
        s0 = iav_get_stream_state(0);
        s1 = iav_get_stream_state(1);
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        two_streams(IAV_STRM_IDLE, IAV_STRM_IDLE);
    });
    EXPECT_EQ(rv, -1);
    EXPECT_NE(log.find("stop_video_encode API: DSP is not in encode mode"), std::string::npos) << log;
    EXPECT_EQ(s0, IAV_STRM_ENCODING);
    EXPECT_EQ(s1, IAV_STRM_ENCODING);
}

TEST_F(Enc, TheEncoderSetupNeedsWholeRingsAndNamesTheObjectsRingsForTheFirstStream)
{
    static int odd, ok;
    static std::string log;
    static UW base, limit, start, info_start, want_base, want_limit, want_info;
    go([this] {
        enc_up();
        // 49184 bytes are three blocks of 16384 and 32 bytes over, which the set-up must refuse.
        const int odd_id = iavobj_create(3 * 16384 + 32, 1024);
        ASSERT_GT(odd_id, 0);
        UB req[120] = {};
        req[H264_ENC_REQ_MODE] = 1;
        req[117] = 1;
        dsp_wr32(req + 108, UW(odd_id));
        odd = set_video_encode_info(req);
        log = log_tail(2);
        const int id = iavobj_create(4 * 16384, 2048);
        ASSERT_GT(id, 0);
        // Only the object changes between the two calls, so the different result can come from
        // nothing but its ring size.
        dsp_wr32(req + 108, UW(id));
        ok = set_video_encode_info(req);
        const iav_obj o = rec(UW(id));
        // The object holds CPU addresses while the command carries DSP addresses, so the expected
        // values are converted before they are compared.
        want_base = dsp_addr(o.bits_base);
        want_limit = dsp_addr(o.bits_limit);
        want_info = dsp_addr(o.desc_base);
        // The set-up in the area: its ring fields, as DSP addresses.
        base = area_word(0, 6);
        limit = area_word(0, 7);
        start = area_word(0, 22);
        info_start = area_word(0, 23);
    });
    EXPECT_EQ(odd, -1);
    EXPECT_NE(log.find("encode video fifo is not multiple of 16384 bytes"), std::string::npos) << log;
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(base, want_base);
    EXPECT_EQ(limit, want_limit);
    // The first stream starts writing at the very base of the bits ring, and its descriptors at
    // the base of the descriptor ring.
    EXPECT_EQ(start, want_base);
    EXPECT_EQ(info_start, want_info);
}

// The raw-capture count goes into the system information last posted (its sources count, the
// three byte fields behind it cleared, the rest kept), which is posted again; the still sizes
// stay through a reset of the message state.
TEST_F(Enc, TheRawCaptureCountGoesIntoTheLastSystemInformation)
{
    static int first, again;
    static UB sent[2][64];
    static UH still_w, still_h;
    static UB info[64];
    go([this] {
        enc_up();
        std::memset(info, 0, sizeof info);
        // The fields are given values other than 0, so that a byte wrongly cleared or wrongly kept
        // by the second post shows.
        info[0] = 2;                                   // preview_A_type
        for (int i = 8; i < 12; i++) info[i] = 1;      // num_yuv_src, lcd_3d, iv_360, dual_dec
        dsp_wr32(info + 12, 12288000);                 // audio_clk_freq
        first = set_system_info(info);
        // The system information is posted as a group too; without this copy the last command in
        // the area would not be the one just posted.
        copy_cmd_tg_to_cmd_area(0, 1);
        // The first four bytes are the command code, so the 64 bytes behind it compare directly
        // with info.
        std::memcpy(sent[0], area_cmd(area_num() - 1) + 4, 64);
        // Only the count is passed. Everything else in this second command must come from the
        // information remembered from the first.
        again = rawcap_set_system_info(3);
        copy_cmd_tg_to_cmd_area(0, 1);
        std::memcpy(sent[1], area_cmd(area_num() - 1) + 4, 64);
        iav_set_still_sizes(4000, 3000);
        // The sizes are read back after the reset, so 4000 and 3000 show that it leaves them
        // alone.
        iav_reset_msg_state(0);
        iav_get_still_sizes(&still_w, &still_h);
    });
    EXPECT_GE(first, 0);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(std::vector<UB>(sent[0], sent[0] + 64), std::vector<UB>(info, info + 64));
    UB want[64];
    std::memcpy(want, info, 64);
    // Byte 8 goes from 1 to 3 and bytes 9 to 11 from 1 to 0. Byte 0 and the clock in bytes 12 to
    // 15 keep their values.
    want[8] = 3, want[9] = want[10] = want[11] = 0;
    EXPECT_EQ(std::vector<UB>(sent[1], sent[1] + 64), std::vector<UB>(want, want + 64));
    EXPECT_EQ(still_w, 4000);
    EXPECT_EQ(still_h, 3000);
}

}  // namespace
