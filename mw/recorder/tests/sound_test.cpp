// Sound recording control: the sound buffers sized from pool 8 (and refused when fewer than two
// seconds fit), the audio handshake of start, pause, resume and stop against the audio job
// double, and its faults: an encoder that never becomes idle or never ready.
#include "rec_fixture.h"
#include "core/heap.h"
#include "recorder/rec_sound.h"
#include "testsupport/audio_jobs_fake.h"

using namespace rectest;

namespace {

using testsupport::audio_jobs_fake;

class RecSound : public Rec {
protected:
    // PCM stereo at 50 kHz, 1000 samples a frame: 4000 bytes a frame, 50 frames, 200,000 bytes a second.
    static rec_sound_job pcm_job()
    {
        rec_sound_job j{};
        rec_audio_cfg_default(&j.audio);
        j.audio.codec = REC_AUDIO_PCM;
        j.audio.sample_rate = 50000;
        j.audio.bits_per_sample = 8;   // PCM records at 16 bits whatever is set
        j.audio.channel_mode = 2;
        j.audio.samples_per_frame = 1000;
        j.obj = -1;
        j.channel = REC_AUDIO_CHANNEL;
        j.pipe = 1;
        return j;
    }
    // Everything up to the recorder framework, the audio job stand-in and its encode channel.
    void sound_up()
    {
        up(false);
        audio_jobs_fake::get().install();
        ASSERT_EQ(create_audio_encode_channel(), 0);
        audio_jobs_fake::get().calls.clear();
    }
    // Takes pool 8 down to `left` free bytes.
    static void leave_in_pool8(UW left)
    {
        T_RMPL r{};
        ASSERT_EQ(ref_mpl(mpl_get_id(MPL_IDX_BITS_FIFO), &r), E_OK);
        ASSERT_GT(UW(r.fmplsz), left + 64);
        VP p = nullptr;
        ASSERT_EQ(pget_mpl(mpl_get_id(MPL_IDX_BITS_FIFO), UW(r.fmplsz) - left - 64, &p), E_OK);
        ASSERT_LE(rec_pool_free(MPL_IDX_BITS_FIFO), left + 64);
        ASSERT_GE(rec_pool_free(MPL_IDX_BITS_FIFO), left);
    }
    static audio_jobs_fake &jobs() { return audio_jobs_fake::get(); }
};

TEST_F(RecSound, TheBuffersHoldUpToFiveSecondsAndFewerThanTwoAreRefused)
{
    const UW sec = 200000;
    const struct {
        UW free8, frame, fps;
        int result;
        UW seconds, threshold;
    } cases[] = {
        {1048576, 4000, 50, 0, 3, 2 * sec},           // 1 MB: 3 s, run-out at two seconds of audio
        {200000000, 4000, 50, 0, 5, 4 * sec},         // a large pool: at most 5 s
        {262144 + 2 * sec, 4000, 50, 0, 2, sec},      // exactly two seconds
        {262144 + 2 * sec - 1, 4000, 50, -1, 0, 0},   // one second: a threshold of 0 seconds
        {262144 + 100, 4000, 50, -1, 0, 0},           // nothing but the reserve
        {100000, 4000, 50, -1, 0, 0},                 // below the reserve (no wrap-around)
        {1048576, 0, 50, -1, 0, 0},                   // no frame size
    };
    for (const auto &c : cases) {
        rec_sound_sizes z{};
        EXPECT_EQ(rec_sound_sizes_of(c.free8, c.frame, c.fps, &z), c.result) << c.free8;
        if (c.result < 0)
            continue;
        EXPECT_EQ(z.seconds, c.seconds) << c.free8;
        EXPECT_EQ(z.bs_size, c.seconds * sec) << c.free8;
        EXPECT_EQ(z.desc_size, c.seconds * c.fps * 32) << c.free8;
        EXPECT_EQ(z.runout_threshold, c.threshold) << c.free8;
    }
}

// With 1 MB free in pool 8 the set-up makes a three-second object, sets the encoder up at 16
// bits, and arms the frame notice at sample rate >> 10 for sound only; with too little it makes
// nothing, says so and posts the recorder's buffer error.
TEST_F(RecSound, TheSetUpSizesTheObjectFromPoolEightOrCreatesNothing)
{
    start([&] {
        sound_up();
        leave_in_pool8(1048576);
        rec_sound_job j = pcm_job();
        ASSERT_EQ(rec_setup_sound_encoder(0, &j), 0);
        ASSERT_GT(j.obj, 0);
        iav_obj o{};
        ASSERT_EQ(iavobj_get(static_cast<UW>(j.obj), &o), 0);
        EXPECT_EQ(o.bits_len, 3u * 200000);
        EXPECT_EQ(o.desc_len, 3u * 50 * 32);
        EXPECT_EQ(j.runout_threshold, 2u * 200000);
        EXPECT_EQ(j.audio.bits_per_sample, 16u);
        EXPECT_EQ(jobs().calls, (std::vector<std::string>{"setup_info"}));
        EXPECT_EQ(jobs().info.obj, static_cast<UW>(j.obj));
        EXPECT_EQ(jobs().info.b1, 2u);   // the channel mode byte
        ASSERT_EQ(rec_stop_sound_recorder(&j), 0);
        EXPECT_EQ(j.obj, -1);
        EXPECT_EQ(iavobj_get(o.id, &o), -1);

        leave_in_pool8(262144 + 300000);   // one and a half seconds past the reserve
        rec_sound_job k = pcm_job();
        jobs().calls.clear();
        settle();
        msgs().clear();
        EXPECT_EQ(rec_setup_sound_encoder(0, &k), -1);
        EXPECT_EQ(k.obj, -1);
        EXPECT_TRUE(jobs().calls.empty());
        EXPECT_TRUE(printed("not enough freespace " + std::to_string(rec_pool_free(MPL_IDX_BITS_FIFO)) + " 400000 3200"));
        settle();
        EXPECT_EQ(msgs().count(REC_ERR_BS_BUFFER), 1u);
    });
    run_ms(2000);
}

// Start, pause, resume and stop in the handshake's order; a pause in recording mode 2 only prints.
TEST_F(RecSound, StartPauseResumeStopFollowTheHandshakeAndModeTwoPausesOnlyPrint)
{
    start([&] {
        sound_up();
        rec_sound_job j = pcm_job();
        ASSERT_EQ(rec_setup_sound_encoder(1, &j), 0);
        ASSERT_EQ(rec_start_sound_recorder(&j, j.runout_threshold), 0);
        EXPECT_EQ(rec_pause_sound_recorder(&j), 0);
        EXPECT_EQ(rec_resume_sound_recorder(&j), 0);
        j.recording_mode = 2;
        const size_t before = jobs().calls.size();
        EXPECT_EQ(rec_pause_sound_recorder(&j), 0);
        EXPECT_TRUE(printed("is at rec_pause_sound_recorder"));
        EXPECT_EQ(jobs().calls.size(), before);
        EXPECT_EQ(rec_stop_sound_recorder(&j), 0);
        EXPECT_EQ(jobs().calls, (std::vector<std::string>{"setup_info", "start", "stop", "close", "setup_info", "start",
                                                          "stop", "close"}));
        EXPECT_EQ(jobs().st, audio_jobs_fake::state::idle);
    });
    run_ms(5000);
}

// An encoder that never becomes ready: the pause fails with its line, the stop only prints and
// goes on (the object is deleted); one that never becomes idle: the set-up gives up after its
// bounded polls and leaves no object.
TEST_F(RecSound, AnEncoderNeverReadyFailsThePauseNotTheStopAndNeverIdleFailsTheSetUpInBoundedTime)
{
    UW waited = 0;
    start([&] {
        sound_up();
        rec_sound_job j = pcm_job();
        ASSERT_EQ(rec_setup_sound_encoder(1, &j), 0);
        ASSERT_EQ(rec_start_sound_recorder(&j, j.runout_threshold), 0);
        jobs().never_ready = true;
        EXPECT_EQ(rec_pause_sound_recorder(&j), -1);
        EXPECT_TRUE(printed("audio_encode_chksta_rdy fail"));
        EXPECT_EQ(rec_stop_sound_recorder(&j), 0);
        EXPECT_EQ(j.obj, -1);
        jobs().never_ready = false;
        jobs().never_idle = true;
        rec_sound_job k = pcm_job();
        const UW t0 = rec_now_ms();
        EXPECT_EQ(rec_setup_sound_encoder(1, &k), -1);
        waited = rec_now_ms() - t0;
        EXPECT_EQ(k.obj, -1);
        EXPECT_TRUE(printed("chk_audio_encode_idle"));
        EXPECT_TRUE(printed("audio encoder not idle after 5 polls"));
    });
    run_ms(20000);
    EXPECT_GT(waited, 0u);
    EXPECT_LT(waited, 10000u);
}

}  // namespace
