// The IAV video decode API: the decode object's ring limits, the playback state machine of trick
// play, the stop that has nothing to do, the capture of a decoded picture into a picture object,
// and the video windows that follow the post-processing.
#include "dsp/cmd_dec.h"
#include "dsp/iav_dec.h"
#include "dsp/idsp_batch.h"
#include "dsp/vdsp.h"
#include "dsp/vout_setup.h"
#include "iav_fixture.h"

using namespace dsptest;

namespace {

class IavDec : public Iav {
protected:
    // The IAV layer up with the DSP in DECODE mode and its decoder in `state`.
    void dec_up(UB state = DEC_RUN_STATE)
    {
        up();
        set_dsp_operation_mode(DSP_MODE_DECODE);
        vdsp_set_decode_state(state);
    }

    // An object that no purpose is set on yet.
    static UW plain(UW bits)
    {
        const int id = iavobj_create(bits, 16 * BITS_INFO_SIZE);
        EXPECT_GT(id, 0);
        return UW(id);
    }
};

TEST_F(IavDec, TheDecodeRingMustBeWholeBlocksAndTheDspInDecodeMode)
{
    static int whole, half, encode_mode;
    static UW purpose, base_sent, num;
    go([this] {
        dec_up();
        UB setup[IAV_DEC_SETUP_REC_SIZE] = {};
        const UW ok = plain(8192 * 100);
        const UW bad = plain(8192 * 100 + 4096);
        put32(setup + IAV_DEC_SETUP_REC_OBJ, bad);
        half = set_video_decode_info(setup);
        put32(setup + IAV_DEC_SETUP_REC_OBJ, ok);
        whole = set_video_decode_info(setup);
        purpose = rec(ok).purpose;
        base_sent = area_word(0, 1);
        num = area_num();
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        encode_mode = set_video_decode_info(setup);
    });
    EXPECT_EQ(half, -1);
    EXPECT_EQ(whole, 0);
    EXPECT_EQ(purpose, UW(VIDEO_DECODE_ID));
    EXPECT_EQ(base_sent >> 29, 0u);   // the ring's base, as a DSP address
    EXPECT_NE(base_sent, 0u);
    EXPECT_EQ(num, 1u);
    EXPECT_EQ(encode_mode, -1);
}

TEST_F(IavDec, TrickPlayMovesBetweenPlayingAndPausedOnly)
{
    struct row {
        UW mode;
        int rv;
        int state;       // playback state after
        const char *err; // the plain log line of a refusal
    };
    static const row rows[] = {
        {IAV_TRICK_STEP, -1, IAV_PLAYBACK_PLAY, "ERR : PLAYBACK_STEP command unsuitable"},
        {IAV_TRICK_RESUME, -1, IAV_PLAYBACK_PLAY, "ERR : PLAYBACK_RESUME command unsuitable"},
        {IAV_TRICK_PAUSE, 0, IAV_PLAYBACK_PAUSE, nullptr},
        {IAV_TRICK_PAUSE, -1, IAV_PLAYBACK_PAUSE, "ERR : PLAYBACK_PAUSE command unsuitable"},
        {IAV_TRICK_STEP, 0, IAV_PLAYBACK_PAUSE, nullptr},
        {IAV_TRICK_RESUME, 0, IAV_PLAYBACK_PLAY, nullptr},
        {7, -1, IAV_PLAYBACK_PLAY, "ERR : set_video_trick_play by wrong mode parameter"},
    };
    static std::vector<std::string> fails;
    fails.clear();   // static for the board task: empty at each run
    static std::vector<UW> tricks;
    tricks.clear();   // static for the board task: empty at each run
    static int wrong_state;
    go([this] {
        dec_up();
        UB dec[32] = {};
        ASSERT_EQ(start_video_decode(dec), 0);
        for (const row &r : rows) {
            const UW before = area_num();
            const int rv = set_video_trick_play(r.mode);
            const std::string n = std::to_string(r.mode) + "/" + std::to_string(r.rv);
            if (rv != r.rv) fails.push_back(n + ": result " + std::to_string(rv));
            if (iav_get_playback_state() != r.state) fails.push_back(n + ": state");
            if (r.err && log_tail(1) != std::string(r.err) + "\n") fails.push_back(n + ": " + log_tail(1));
            if (area_num() != before + (r.rv == 0 ? 1 : 0)) fails.push_back(n + ": posts");
            if (area_num() > before) tricks.push_back(area_word(area_num() - 1, 1) & 0xff);
        }
        vdsp_set_decode_state(DEC_JPEGSTILL_STATE);
        wrong_state = set_video_trick_play(IAV_TRICK_PAUSE);
    });
    EXPECT_TRUE(fails.empty()) << ::testing::PrintToString(fails);
    EXPECT_EQ(tricks, (std::vector<UW>{0, 2, 1}));   // pause, step, resume as the DSP's trick modes
    EXPECT_EQ(wrong_state, -1);
}

TEST_F(IavDec, StopPostsNothingWhenTheDecoderIsAlreadyWhereItWouldGo)
{
    static int idle_rv, last_rv, last_clear_rv, run_rv;
    static UW idle_num, last_num, clear_num, run_num;
    go([this] {
        dec_up(DEC_IDLE_STATE);
        UB keep[1] = {1}, plain[1] = {0};
        idle_rv = stop_video_decode(plain);
        idle_num = area_num();
        vdsp_set_decode_state(DEC_IDLE_STATE_WITH_LAST_PIC);
        last_rv = stop_video_decode(keep);
        last_num = area_num();
        last_clear_rv = stop_video_decode(plain);   // the last picture is to go
        clear_num = area_num();
        vdsp_set_decode_state(DEC_RUN_STATE);
        run_rv = stop_video_decode(keep);
        run_num = area_num();
    });
    EXPECT_EQ(idle_rv, 0);
    EXPECT_EQ(idle_num, 0u);
    EXPECT_EQ(last_rv, 0);
    EXPECT_EQ(last_num, 0u);
    EXPECT_EQ(last_clear_rv, 0);
    EXPECT_EQ(clear_num, 1u);
    EXPECT_EQ(run_rv, 0);
    EXPECT_EQ(run_num, 2u);
}

TEST_F(IavDec, ACaptureOnDecodeSplitsThePictureRingAndNeedsAPausedDecoder)
{
    static int playing_rv, paused_rv;
    static UW base, limit;
    static UB sent[DSP_CMD_SIZE];
    static UW win[6];
    go([this] {
        dec_up();
        idsp_batch_area_get()->jpeg_qmatrix[0] = idsp_qmatrix_slot{0xc0100000u, 1};
        const UW pic = plain(512000);
        base = rec(pic).bits_base;
        limit = rec(pic).bits_limit;
        UB cap[IAV_CAP_VIDEO_REC_SIZE] = {};
        put32(cap + IAV_CAP_VIDEO_REC_OBJ, pic);
        ASSERT_EQ(set_capture_video_pic_info(cap), 0);
        UB dec[32] = {};
        ASSERT_EQ(start_video_decode(dec), 0);
        playing_rv = capture_video_pic_on_decode();
        ASSERT_EQ(set_video_trick_play(IAV_TRICK_PAUSE), 0);
        paused_rv = capture_video_pic_on_decode();
        std::memcpy(sent, area_cmd(area_num() - 1), DSP_CMD_SIZE);
        UB pp[124] = {};
        pp[68] = 1;                       // output 0: flip
        put16(pp + 70, 16);               // offset x
        put16(pp + 74, 640);              // width
        put16(pp + 76, 360);              // height
        ASSERT_EQ(set_video_postproc(pp), 0);
        dsp_vout_get_video_win(0, win);
    });
    EXPECT_EQ(playing_rv, -1);
    EXPECT_EQ(paused_rv, 0);
    EXPECT_EQ(dsp_rd32(sent), 0x5011u);
    EXPECT_EQ(dsp_rd32(sent + 4), dsp_addr(base));
    EXPECT_EQ(dsp_rd32(sent + 8), dsp_addr(limit - IAV_CAP_TAIL));
    EXPECT_EQ(dsp_rd32(sent + 12), dsp_addr(limit - (IAV_CAP_TAIL - 1)));
    EXPECT_EQ(dsp_rd32(sent + 16), dsp_addr(limit - (IAV_CAP_TAIL - 1) + IAV_CAP_THUMB - 1));
    EXPECT_EQ(dsp_rd32(sent + 44), dsp_addr(limit - (IAV_CAP_TAIL - 1) + IAV_CAP_THUMB));
    EXPECT_EQ(dsp_rd32(sent + 48), dsp_addr(limit));
    EXPECT_EQ(dsp_rd32(sent + 32), dsp_addr(0xc0100000u));
    EXPECT_EQ(std::vector<UW>(win, win + 6), (std::vector<UW>{1, 0, 16, 0, 640, 360}));
}

}  // namespace
