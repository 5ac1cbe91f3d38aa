// Benchmark of the capture path: virtual seconds of 48 kHz stereo capture (DMA, the input
// task, its chain with the level meter, a consumer taking the frames) per wall second, beside
// the same board idle (the kernel's tick and the audio tasks waiting).
#include <chrono>

#include "audio_fixture.h"

namespace {

using audiotest::Audio;

double run_wall(Audio *a, bool capture, uint64_t virt_s, std::function<void(std::function<void()>, uint64_t)> run)
{
    const auto t0 = std::chrono::steady_clock::now();
    run(
        [capture, virt_s] {
            if (!capture) {
                dly_tsk(UW(virt_s * 1000));
                return;
            }
            soc::audio_in_tone(1000, -20);
            effect_pwr_meter_enable(ain_task_inst(), ain_chain(), AIN_SLOT_METER);
            audiotest::consumer in;
            in.attach(8, ain_ctx.frame_size);
            ain_task_start();
            static W buf[2 * 1024];
            const UW end = audio_now_ms() + UW(virt_s * 1000);
            while (audio_now_ms() < end) {
                while (abu_samples_readable(in.unit) >= ain_ctx.frame_size) {
                    UW lof = 0;
                    abu_read(&in.node, buf, 4, ain_ctx.frame_size, 2, &lof, ain_ctx.frame_size);
                }
                dly_tsk(10);
            }
            ain_task_stop();
        },
        virt_s * 1000 + 2000);
    (void)a;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

class AudioBench : public Audio {
public:
    double go(bool capture, uint64_t s) {
        return run_wall(this, capture, s, [this](std::function<void()> b, uint64_t ms) { run_audio(b, ms); });
    }
};

TEST_F(AudioBench, CaptureBesideIdle)
{
    const uint64_t s = 120;
    const double w = go(true, s);
    std::printf("audio capture 48 kHz stereo (DMA, input chain with the meter, a consumer): %.0f virtual seconds per "
                "wall second (%.3f s for %llu s)\n",
                double(s) / w, w, (unsigned long long)s);
    EXPECT_EQ(ain_ctx.overruns, 0u);
}

TEST_F(AudioBench, IdleBoard)
{
    const uint64_t s = 120;
    const double w = go(false, s);
    std::printf("idle board with the audio tasks waiting: %.0f virtual seconds per wall second (%.3f s for %llu s)\n",
                double(s) / w, w, (unsigned long long)s);
}

}  // namespace
