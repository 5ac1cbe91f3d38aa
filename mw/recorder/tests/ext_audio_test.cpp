// The audio-paced external data track on the real audio input: its effect in slot 6 of the
// input's chain calls the track once per audio frame, the track writes its data at that pace, and
// once the track stopped the effect is off and the input's frames are not held for it.
#include <string>
#include <vector>

#include "audio_fixture.h"
#include "dsp/dsp.h"
#include "dsp/iavobj.h"
#include "mqueue/mqueue.h"
#include "mwsys/registry.h"
#include "recorder/ext_track.h"
#include "zq4/dsp_bits.h"

namespace {

UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

UW calls, last_word;
void two_bytes(ext_frame_rec *r)
{
    static const UB data[2] = {'G', 'P'};
    calls++;
    last_word = r->frame;
    r->data = const_cast<UB *>(data);
    r->size = sizeof data;
}

class ExtAudio : public audiotest::Audio {};

TEST_F(ExtAudio, SlotSixPacesTheTrackByAudioFrames)
{
    UW frames_running = 0, written = 0, frames_after = 0, calls_after = 0, frame = 0;
    bool enabled_running = false, enabled_after = true;
    run_audio(
        [&] {
            ASSERT_EQ(mq_mem_init(), 0);
            ASSERT_EQ(iav_init(), 0);
            ext_reset();
            ASSERT_EQ(ext_init(), 0);
            ASSERT_EQ(ext_register(), 0);
            ASSERT_GE(aio_change_sfreq(48000), 0);   // 1: the rate it has already
            dly_tsk(20);
            frame = ain_ctx.frame_size;
            audiotest::consumer in;
            in.attach(8, frame);
            ASSERT_EQ(ain_task_start(), 0);
            const int obj = iavobj_create(64 << 10, 512 * BITS_INFO_SIZE);
            ASSERT_GT(obj, 0);
            ASSERT_EQ(iavobj_set_ext_use_mode(UW(obj)), 0);
            ASSERT_EQ(VQP_ext_cmd(MW_EXT_CREATE, EXT_TYPE_AUDIO, 0), 0);
            ASSERT_EQ(VQP_ext_cmd(MW_EXT_SET_IAV, UW(obj), 0), 0);
            const UW rate[3] = {1024, 48, 0};   // an interval of 21 ms
            ASSERT_EQ(VQP_ext_cmd(MW_EXT_SET_RATE, u(rate), 0), 0);
            ASSERT_EQ(VQP_ext_cmd(MW_EXT_SET_EXT_ENC_CALLBACK, u(reinterpret_cast<void *>(two_bytes)), 0), 0);
            ASSERT_EQ(VQP_ext_cmd(MW_EXT_ENTER_ENCODE, 0, 0), 0);
            ASSERT_EQ(VQP_ext_cmd(MW_EXT_START, 0, 0), 0);
            // Drain the consumer so that the input never stops for it.
            auto drain = [&](UW ms) {
                static W buf[2 * 1024];
                const UW end = audio_now_ms() + ms;
                while (audio_now_ms() < end) {
                    UW lof = 0;
                    while (abu_samples_readable(in.unit) >= frame) abu_read(&in.node, buf, 4, frame, 2, &lof, frame);
                    dly_tsk(5);
                }
            };
            const UW f0 = ain_ctx.frames_out;
            drain(1000);
            frames_running = ain_ctx.frames_out - f0;
            enabled_running = chain_slot_enabled(ain_chain(), 6) != 0;
            written = UW(check_avail_desc_info(UW(obj)));
            ASSERT_EQ(VQP_ext_cmd(MW_EXT_END, 0, 0), 0);
            drain(100);
            calls_after = calls;
            const UW f1 = ain_ctx.frames_out;
            drain(1000);
            frames_after = ain_ctx.frames_out - f1;
            enabled_after = chain_slot_enabled(ain_chain(), 6) != 0;
            EXPECT_EQ(calls, calls_after);   // nothing more for the stopped track
            EXPECT_EQ(ain_task_stop(), 0);
            drain(200);
        },
        4000);
    ASSERT_EQ(frame, 1024u);
    EXPECT_TRUE(enabled_running);
    EXPECT_FALSE(enabled_after);
    // About 47 audio frames a second, each one call of the track: two bytes staged and written one a frame.
    EXPECT_NEAR(double(frames_running), 46.9, 2.0);
    EXPECT_NEAR(double(calls_after), double(frames_running), 3.0);
    EXPECT_NEAR(double(written), 2.0 * frames_running, 8.0);
    EXPECT_GT(last_word, 0u);   // the frame word the effect handed over
    // The input keeps its pace once the track is gone.
    EXPECT_NEAR(double(frames_after), 46.9, 2.0);
    EXPECT_EQ(ain_ctx.overruns, 0u);
}

}  // namespace
