// The IAV audio job API against a small double of the audio job manager: channels and their
// limits, the waits and their time-outs, the encode set-up's chunk check and frame notifications,
// the decode set-up's pending volume, and the calls with no manager registered.
#include "dsp/iav_audio.h"
#include "iav_fixture.h"

using namespace dsptest;

namespace {

// The job manager double: jobs numbered from 0x100, states set by the test, calls recorded.
struct double_rec {
    // The create hook returns this and then counts up, so a test's first job is 0x100 (256 in the
    // recorded calls) and its second 0x101.
    UW next_job = 0x100;
    // With these defaults a job is idle at once but never ready or started, so the ready waits run
    // to their time-out unless a test sets the field to 0.
    int idle = 0, ready = 1, started = 1;   // 0: the job is in that state
    UW chunk = 1024;
    // A copy of the record given at the last job set-up. The tests read its extra field and call
    // its frame_cb themselves, in place of the job manager.
    iav_audio_job_info last{};
    std::vector<std::pair<UW, UW>> volumes;
    std::vector<std::string> calls;
};
// The hooks in double_jobs are lambdas without captures and carry no state of their own, so they
// and the tests meet in this one static record.
double_rec &dbl()
{
    static double_rec d;
    return d;
}

// The entries are matched by position, so their order must stay that of iav_audio_jobs. Set-up,
// start, stop and volume leave a record; the others answer from the double's fields or with fixed
// values.
const iav_audio_jobs double_jobs = {
    [](int) -> UW { return dbl().next_job++; },
    [](UW, const iav_audio_job_info *in) { dbl().last = *in; return 0; },
    [](UW job, UW fade, UW flag) { dbl().calls.push_back("start " + std::to_string(job) + " " + std::to_string(fade) + " " + std::to_string(flag)); return 0; },
    [](UW job, UW fade) { dbl().calls.push_back("stop " + std::to_string(job) + " " + std::to_string(fade)); return 0; },
    [](UW) { return 0; },
    [](UW) { return 0; },
    [](UW) { return 7; },
    [](UW) { return dbl().idle; },
    [](UW) { return dbl().ready; },
    [](UW) { return dbl().started; },
    [](UW job) { return job + 0x1000; },
    [](UW, UW, UW, UW) { return dbl().chunk; },
    []() -> UW { return 0xc5000000u; },
    [](UW job, UW vol) { dbl().volumes.emplace_back(job, vol); return 0; },
    [](UW, UW, UW) { return 0; },
    [](UW, int) { return 0; },
    [](UW, int) { return 0; },
    [](UW, UW *out) { *out = 1234; return 0; },
    [](UW) { return 0; },
    [](UW) { return 0; },
    [](UW, UW) { return 0; },
    []() -> UW { return 0; },
};

class IavAudio : public Iav {
protected:
    // The record outlives a test. Without this reset, job numbers would run on from the test
    // before and its calls and volumes would still be listed.
    void SetUp() override
    {
        Iav::SetUp();
        dbl() = double_rec{};
    }
};

TEST_F(IavAudio, WaitsCheckTheChannelAndTimeOutWithTheirMessages)
{
    static std::vector<std::string> got;
    got.clear();   // static for the board task: empty at each run
    // The lambda captures only `this`, so results leave it through statics, which need no capture.
    static UW enc_ms, dec_ms;
    go([this] {
        up();
        // Pairs a result with the newest log line. A call that logs nothing therefore shows the
        // line of an earlier call, which is how the silent calls below are recognised.
        auto note = [](int rv) { got.push_back(std::to_string(rv) + " " + log_tail(1)); };
        // There is one encode channel, so channel 1 is already past the limit.
        note(chk_audio_encode_rdy(1));
        iav_audio_set_jobs(&double_jobs);
        note(chk_audio_encode_idle(0));
        note(chk_audio_decode_idle(0));
        // Decode has channels 0 and 1, so 2 is the first number refused.
        note(chk_audio_decode_started(2));
        ASSERT_EQ(create_audio_encode_channel(), 0);
        ASSERT_EQ(create_audio_decode_channel(), 0);
        note(chk_audio_encode_idle(0));   // the double's jobs are idle at once
        UW t0 = UW(soc::now() / soc::ms);
        note(chk_audio_encode_rdy(0));
        enc_ms = UW(soc::now() / soc::ms) - t0;
        t0 = UW(soc::now() / soc::ms);
        note(chk_audio_decode_rdy(0));
        dec_ms = UW(soc::now() / soc::ms) - t0;
        // The decode job now counts as ready: the query returns 0 and logs nothing, so the
        // time-out line before it is noted again.
        dbl().ready = 0;
        note(query_audio_decode_rdy(0));
        // Any value but 0 means not started. The query is expected to turn this 5 into a plain 1,
        // again without a log line.
        dbl().started = 5;
        note(query_audio_decode_started(0));
    });
    EXPECT_EQ(got, (std::vector<std::string>{
                       "-1 channel_id out of limit\n",
                       "-1 channel_id 0 audio encode job not created\n",
                       "-1 channel_id 0 audio decode job not created\n",
                       "-1 channel_id out of limit\n",
                       "0 audio decode channel_id 0 created\n",
                       "1 chk_audio_encode_rdy() channel_id 0 timeout\n",
                       "1 chk_audio_decode_rdy() channel_id 0 timeout\n",
                       "0 chk_audio_decode_rdy() channel_id 0 timeout\n",
                       "1 chk_audio_decode_rdy() channel_id 0 timeout\n",
                   }));
    // 100 tests 10 ticks apart, 300 tests 20 apart (1 tick = 1 ms).
    EXPECT_NEAR(double(enc_ms), 990.0, 20.0);
    // No delay follows the last test, so the gaps are one fewer than the tests: 99 * 10 = 990 ms
    // for encode and 299 * 20 = 5980 ms for decode.
    EXPECT_NEAR(double(dec_ms), 5980.0, 60.0);
}

TEST_F(IavAudio, EncodeSetUpNeedsWholeChunksAndNotifiesEveryNFrames)
{
    static int odd_rv, ok_rv;
    static UW purpose, sent_id, sent_count, after_count;
    static std::string odd_log;
    go([this] {
        up();
        iav_audio_set_jobs(&double_jobs);
        ASSERT_EQ(create_audio_encode_channel(), 0);
        ASSERT_EQ(create_audio_encode_channel(), 0);   // the same channel again
        UB setup[IAV_AENC_REC_SIZE] = {};
        // 8704 bytes are eight and a half chunks of the double's 1024, so the set-up must refuse
        // this object; the next one holds exactly eight.
        const int odd = iavobj_create(1024 * 8 + 512, 16 * BITS_INFO_SIZE);
        const int whole = iavobj_create(1024 * 8, 16 * BITS_INFO_SIZE);
        put32(setup + 24, UW(odd));
        odd_rv = set_audio_encode_info(setup);
        odd_log = log_tail(1);
        put32(setup + 24, UW(whole));
        // The value is kept with the channel and comes back as the second number of the recorded
        // start call, "start 256 40 0".
        put16(setup + 104, 40);   // fade-in
        ok_rv = set_audio_encode_info(setup);
        purpose = rec(UW(whole)).purpose;
        const ID mbx = mq_cre(8);
        ASSERT_GT(mbx, 0);
        ASSERT_EQ(iavobj_set_frame_thresh(H(mbx), UW(whole), 30), 0);
        // Argument 0 just counts a frame. 29 calls stay one short of the threshold of 30, so the
        // poll below must find the queue empty.
        for (int i = 0; i < 29; i++) dbl().last.frame_cb(0);
        UW p2 = 0;
        ASSERT_NE(mq_prcv_msg(mbx, &sent_id, &sent_count, &p2), 0);   // nothing yet
        dbl().last.frame_cb(0);
        ASSERT_EQ(mq_prcv_msg(mbx, &sent_id, &sent_count, &p2), 0);
        // Argument 1 notifies without waiting for the threshold. The frame of this call is counted
        // too, so the message carries 1 and not 0.
        dbl().last.frame_cb(1);   // forced: the count restarted at 0
        UW id2 = 0;
        ASSERT_EQ(mq_prcv_msg(mbx, &id2, &after_count, &p2), 0);
        ASSERT_EQ(start_audio_encode(0, 0), 0);
    });
    EXPECT_EQ(odd_rv, -1);
    EXPECT_EQ(odd_log, "encode audio fifo is not multiple of 1024 bytes\n");
    EXPECT_EQ(ok_rv, 0);
    EXPECT_EQ(purpose, UW(AUDIO_ENCODE_ID));
    EXPECT_EQ(sent_id, AUDIO_DATA_READY);
    EXPECT_EQ(sent_count, 30u);
    EXPECT_EQ(after_count, 1u);
    // Job 256 is 0x100, the first one handed out, so creating the channel a second time did not
    // replace its job.
    EXPECT_EQ(dbl().calls, (std::vector<std::string>{"start 256 40 0"}));
}

TEST_F(IavAudio, APendingVolumeIsAppliedWhenTheDecodeJobIsSetUp)
{
    static int vol_rv, wrong_rv, third_rv;
    static UW aout, handler, none_handler;
    static std::string none_log;
    go([this] {
        up();
        iav_audio_set_jobs(&double_jobs);
        vol_rv = set_audio_volume(1, 77);   // before channel 1 has a job
        // Channel 2 does not exist. This call reports that with 1, where the creation of a third
        // channel returns -1.
        wrong_rv = set_audio_volume(2, 1);
        ASSERT_EQ(create_audio_decode_channel(), 0);
        ASSERT_EQ(create_audio_decode_channel(), 1);
        third_rv = create_audio_decode_channel();
        const int obj = iavobj_create(8192, 16 * BITS_INFO_SIZE);
        UB rec[IAV_ADEC_REC_SIZE] = {};
        rec[0] = 0x30;
        rec[1] = UB(obj);
        put32(rec + 64, 1);
        ASSERT_EQ(set_audio_decode_info(rec), 0);
        // The set-up passes on the address that the double's buffer hook returns, 0xc5000000.
        aout = dbl().last.extra;
        // The double's handler is the job number plus 0x1000, so channel 1 with job 0x101 gives
        // 0x1101.
        handler = get_audio_dec_task_handler(1);
        // No encode channel was created in this test, so the handler is 0 and the reason goes to
        // the log, which is read before another call can add a line.
        none_handler = get_audio_enc_task_handler(0);
        none_log = log_tail(1);
        ASSERT_EQ(set_audio_decode_info(rec), 0);   // applied once only
    });
    EXPECT_EQ(vol_rv, 0);
    EXPECT_EQ(wrong_rv, 1);
    EXPECT_EQ(third_rv, -1);
    // One entry for two set-ups: the volume held for channel 1 reached job 0x101 at the first and
    // was then no longer pending.
    EXPECT_EQ(dbl().volumes, (std::vector<std::pair<UW, UW>>{{0x101, 77}}));
    EXPECT_EQ(aout, 0xc5000000u);
    EXPECT_EQ(handler, 0x1101u);
    EXPECT_EQ(none_handler, 0u);
    EXPECT_EQ(none_log, "ERR:ENC channel_id 0 not created\n");
    EXPECT_EQ(iav_audio_nop(), 0);
}

TEST_F(IavAudio, WithoutAJobManagerEveryCallFailsWithAMessage)
{
    static int enc, dec;
    static std::string msg;
    go([this] {
        up();
        iav_audio_set_jobs(nullptr);
        enc = create_audio_encode_channel();
        // Read before the decode call, so that the message is surely the encode call's own.
        msg = log_tail(1);
        dec = create_audio_decode_channel();
    });
    EXPECT_EQ(enc, -1);
    EXPECT_EQ(dec, -1);
    EXPECT_EQ(msg, "IAV audio: no audio job manager registered\n");
}

}  // namespace
