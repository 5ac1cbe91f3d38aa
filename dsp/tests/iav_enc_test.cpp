// The IAV video encode API's checks and its multi-stream command groups.
#include <string>

#include "dsp/cmd_sys.h"
#include "dsp/iav_enc.h"
#include "dsp/vdsp.h"
#include "iav_fixture.h"

using namespace dsptest;

namespace {

class Enc : public Iav {
protected:
    void enc_up()
    {
        up();
        set_dsp_drvmsg_mode(2, 0xffffffffu);
        set_dsp_operation_mode(DSP_MODE_ENCODE);
    }
    // Two started streams in these states.
    static void two_streams(UB s0, UB s1)
    {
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
        recs[0][5] = 0;
        recs[1][5] = 1;
        recs[0][6] = 2;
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
        UB recs[2][4] = {{0, 0, 2, 0}, {0, 1, 0, 0}};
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
        set_dsp_operation_mode(DSP_MODE_DECODE);
        UB recs[2][8] = {};
        recs[1][5] = 1;
        recs[0][6] = 2;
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
        dsp_wr32(req + 108, UW(id));
        ok = set_video_encode_info(req);
        const iav_obj o = rec(UW(id));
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
    EXPECT_EQ(start, want_base);
    EXPECT_EQ(info_start, want_info);
}

}  // namespace
