// The whole path on the board: start-up, the input task's frames, the loop-back to the transmit
// capture at every rate, stop, an hour of capture, overruns, refused rates and bounded polls.
#include "audio_fixture.h"
#include "audio/au_api.h"
#include "soc/actions.h"

namespace {

using audiotest::Audio;
using audiotest::consumer;

TEST_F(Audio, StartUpPhasesRunInOrder)
{
    UB flags = 0;
    run_audio(
        [&] {
            audio_enc_init();
            audio_dec_init();
            audio_alsa_driver_init();
            EXPECT_EQ(aini_chksta_all_init_done(1000), 0);
            flags = aini_get_flags();
            EXPECT_EQ(ain_chksta_ready(), 0);
            EXPECT_EQ(aout_chksta_ready(), 0);
            EXPECT_EQ(aini_chk_for_exit(), -1);   // the power-on beep has not ended
        },
        3000);
    // An exact comparison: a flag beyond these five fails the test just as a missing one does.
    EXPECT_EQ(flags, AINI_INFRA | AINI_ENC | AINI_DEC | AINI_BEEP_INIT | AINI_ALSA);
    const std::string out = uart_text();
    // The start-up's side and the init task's side, each in its order.
    const std::vector<std::vector<const char *>> chains = {
        {"Global audio cachable heap is created successfully(",
         "Global audio non-cache heap is allocated successfully...... 4480",
         "Global audio non-cache heap is created successfully (", "audio infra code is ready in DRAM",
         "audio encoder code is ready in DRAM", "audio decoder code is ready in DRAM", "audio alsa is ready"},
        {"Global audio non-cache heap is created successfully (", "aini task begin", ">>>>>>>>>>>>>>>>data is 0x0",
         "got an message : AU_INIT_INFRA", "got an message : AU_INIT_ENC", "got an message : AU_INIT_DEC",
         "got an message : AU_INIT_ALSA"},
    };
    // Each search starts where the previous line was found, so a line that was printed too early
    // is not seen and fails. The two chains are walked separately because the order between the
    // two sides is left free; they share the line about the non-cache heap, which both must
    // follow.
    for (const auto &lines : chains) {
        size_t at = 0;
        for (const char *l : lines) {
            const size_t p = out.find(l, at);
            ASSERT_NE(p, std::string::npos) << "missing or out of order: " << l << "\n" << out;
            at = p;
        }
    }
    EXPECT_EQ(out.find("Allocated memory pool size is not enough"), std::string::npos);
}

TEST_F(Audio, InitCallbacksRunOnceAndAReadinessCheckInsideOneFails)
{
    // Static because the callbacks below capture nothing, so they can reach counters only through
    // static storage. Statics outlive a run, which is why they are set again before use.
    static int infra_calls, dec_calls;
    static int inner;
    infra_calls = dec_calls = 0;
    // 99 is neither of the results the check is seen to give, so the -1 expected at the end proves
    // that the check inside the callback ran and returned.
    inner = 99;
    run_audio(
        [] {
            // Registered after the infrastructure stage: runs at once.
            aini_app_callbacks cb{};
            cb.infra = [](UW, UW) {
                infra_calls++;
                inner = aini_chksta_infra_init_done(1);   // would wait on the held mutex
            };
            cb.dec = [](UW, UW) { dec_calls++; };
            audio_register_app_callback(&cb);
            EXPECT_EQ(infra_calls, 1);
            EXPECT_EQ(dec_calls, 0);
            // The decoder stage has not run yet, so the bounded check gives up with -1; the same
            // check passes once audio_dec_init() is through, and by then the callback has been
            // called once.
            EXPECT_EQ(aini_chksta_dec_init_done(5), -1);
            audio_dec_init();
            EXPECT_EQ(aini_chksta_dec_init_done(100), 0);
            EXPECT_EQ(dec_calls, 1);
            // Sixteen more registrations with 1 as the first argument are accepted on top of those
            // made through cb, while the one with 0 is refused.
            for (int i = 0; i < 16; i++) EXPECT_EQ(aini_register_init_callback(1, [](UW) {}, 0), 0);
            EXPECT_EQ(aini_register_init_callback(0, [](UW) {}, 0), -1);
        },
        3000);
    EXPECT_EQ(inner, -1);
    EXPECT_NE(uart_text().find("called from an audio init callback"), std::string::npos);
}

TEST_F(Audio, ClockRateTablesAndDividers)
{
    run_audio([] {
    dly_tsk(400);
    aucodec_reset();   // no codec: the DAI falls back to its defaults
    // Cleared so that the family and index read in the loop come from dai_set_sample_rate() and
    // not from the start-up's setting.
    audio_clk = audio_clk_cfg{};
    // The expected choice for a rate. A rate and its double can share both values: 96000 gives
    // family 0 and index 0 like 48000, and 64000 gives family 2 and index 2 like 32000. Lower
    // rates keep a family but take an index of their own, as 22050 (4) and 11025 (7) do in the
    // family of 44100.
    struct row {
        UW rate;
        UB family, index;
    } rows[] = {{48000, 0, 0}, {96000, 0, 0}, {44100, 1, 1}, {22050, 1, 4}, {64000, 2, 2}, {32000, 2, 2},
                {8000, 2, 8},  {12000, 0, 6}, {11025, 1, 7}};
    for (const row &r : rows) {
        dai_set_sample_rate(r.rate);
        EXPECT_EQ(audio_clk.family, r.family) << r.rate;
        EXPECT_EQ(audio_clk.rate_index, r.index) << r.rate;
        // No codec installed: the defaults.
        EXPECT_EQ(audio_clk.mclk_index, 10) << r.rate;
        EXPECT_EQ(dai_cfg.os_index, 1) << r.rate;
    }
    // The first three results agree with ratio / (2 * second argument) - 1, taking the ratio from
    // the table in the next test by the first argument: 256 / 128 - 1 = 1, 256 / 64 - 1 = 3 and
    // 2304 / 128 - 1 = 17. The fourth differs from the first in its last argument alone and gives
    // 0.
    EXPECT_EQ(dai_bclk_divider(1, 64, 4), 1u);
    EXPECT_EQ(dai_bclk_divider(1, 32, 4), 3u);
    EXPECT_EQ(dai_bclk_divider(8, 64, 1), 17u);
    EXPECT_EQ(dai_bclk_divider(1, 64, 6), 0u);
    // A source of 7 is not supported: the setting falls back to 0 and a message says so.
    audio_set_pll_src(7);
    EXPECT_EQ(audio_clk.src, 0);
    }, 2000, false);
    EXPECT_NE(uart_text().find("Audio PLL: Unsupported PLL Mode, use 27MHz Crystal"), std::string::npos);
}

// The output's over-sampling ratio, read by the HDMI audio set-up: from the clock setting the DAI
// took from the installed codec, whatever rate is asked for; -1 without a codec or off the table.
TEST_F(Audio, OversamplingFollowsTheCodecsClockSetting)
{
    run_audio([] {
    dly_tsk(400);
    aucodec_reset();
    dai_set_sample_rate(48000);
    EXPECT_EQ(audio_get_oversampling(48000), -1);   // no codec
    // From here a codec is installed, so the next dai_set_sample_rate() takes its clock setting;
    // the ratio must then match what the codec reports for the rate.
    board_audio_codec_setup();
    for (UW rate : {48000u, 44100u, 32000u}) {
        dai_set_sample_rate(rate);
        EXPECT_EQ(audio_get_oversampling(int(rate)), aucodec_mclk_ratio(rate)) << rate;
        EXPECT_EQ(audio_get_oversampling(int(rate)), 256) << rate;
    }
    // The loop below overwrites the DAI's setting directly, so the value is kept and put back
    // afterwards.
    const UB kept = dai_cfg.os_index;
    static constexpr int ratios[9] = {128, 256, 384, 512, 768, 1024, 1152, 1536, 2304};
    // Runs one step past the nine ratios: index 9 is off the table and must give -1. The odd rate
    // of 12345 shows that the answer comes from the index and not from the argument.
    for (UB i = 0; i < 10; i++) {
        dai_cfg.os_index = i;
        EXPECT_EQ(audio_get_oversampling(12345), i < 9 ? ratios[i] : -1) << int(i);
    }
    dai_cfg.os_index = kept;
    aucodec_reset();
    }, 2000, false);
}

// Lets the input run while a consumer takes its frames: the frames read and the first samples.
struct capture_run {
    // lof adds up the value that abu_read() hands back through its pointer. The capture tests
    // expect a total of 1 over a whole run, however many frames were read.
    UW frames = 0, lof = 0;
    // Filled only when drain() is asked to keep samples.
    std::vector<W> left;
};

// Reads frames from the consumer's unit for ms milliseconds of board time. The inner loop empties
// what has piled up, then the task sleeps so that others can run. The deadline is looked at
// between these batches, so a batch that has begun is finished even when the time is up.
void drain(consumer &c, capture_run &r, UW frame, int ms, bool keep = false)
{
    // Room for two words per sample of a 1024-sample frame, the largest that these tests drain; a
    // larger frame would need a larger buffer. Being static, it is shared by the calls, so two
    // tasks must not drain at once.
    static W buf[2 * 1024];
    const UW end = audio_now_ms() + UW(ms);
    while (audio_now_ms() < end) {
        // Waits for a whole frame to be queued, so that a read does not start on a partial one.
        while (abu_samples_readable(c.unit) >= frame) {
            UW lof = 0;
            abu_read(&c.node, buf, 4, frame, 2, &lof, frame);
            r.frames++;
            r.lof += lof;
            // The limit is tested before the frame is added, so the total can pass it: with frames
            // of 1024 the 47th is still taken at 47104 and the vector ends at 48128.
            if (keep && r.left.size() < 48000) r.left.insert(r.left.end(), buf, buf + frame);
        }
        dly_tsk(5);
    }
}

struct rate_case {
    UW rate;
};

// Runs the loop-back once per sample rate; the rate is the parameter.
class LoopBack : public Audio, public ::testing::WithParamInterface<UW> {};

TEST_P(LoopBack, ToneComesOutOfTheInputAndOnTheTransmitCaptureUnchanged)
{
    const UW rate = GetParam();
    const std::string cap = path("cap.wav");
    ASSERT_TRUE(soc::audio_in_tone(1000, -20));
    capture_run r;
    uint64_t f1 = 0, f2 = 0, t1 = 0, t2 = 0;
    double fs = 0;
    UW blk = 0;
    run_audio(
        [&] {
            // The board starts at 48000 Hz, so asking for that rate changes nothing and returns 1;
            // a real change returns 0.
            const int c = aio_change_sfreq(rate);
            EXPECT_EQ(c, rate == 48000 ? 1 : 0);
            dly_tsk(20);
            // The rate the DAI really runs at, which may differ slightly from the one asked for.
            // The expected tone is computed from it: an error of 0.01 % over three seconds of 1000
            // Hz is 0.3 of a cycle, far outside the tolerance of one step.
            fs = soc::dai_sample_rate();
            ASSERT_EQ(soc::audio_capture_start(cap), "");
            consumer in;
            // Attached before the input starts, so that the first frame is counted too.
            in.attach(8, ain_ctx.frame_size, rate);
            audio_bypass_set(1);
            ASSERT_EQ(ain_task_start(), 0);
            // The first second lets the path settle; the rate is measured over the two seconds
            // that follow, when the output is already running.
            drain(in, r, ain_ctx.frame_size, 1000);
            f1 = soc::audio_capture_frames();
            t1 = soc::now();
            drain(in, r, ain_ctx.frame_size, 2000);
            blk = aout_ctx.frame_size;
            f2 = soc::audio_capture_frames();
            t2 = soc::now();
            EXPECT_EQ(ain_task_stop(), 0);
            // Stopping leaves frames in flight, and this drain collects them.
            drain(in, r, ain_ctx.frame_size, 300);
            audio_bypass_set(0);
            dly_tsk(200);
            soc::audio_capture_stop();
        },
        9000);
    // The rate, from the samples: what was captured per virtual second (the capture grows by one
    // DMA buffer at a time).
    const double secs = double(t2 - t1) / 1e9;
    const double measured = double(f2 - f1) / secs;
    // The first term allows for the capture growing by whole buffers: with a blk of 1024 and two
    // seconds it is about 512 Hz, to which 0.05 % of the rate is added, 24 Hz at 48000.
    EXPECT_NEAR(measured, rate, (blk + 1) / secs + rate * 0.0005) << "captured rate";
    EXPECT_NEAR(fs, rate, rate * 0.0001);
    EXPECT_GT(r.frames, 1u);
    EXPECT_EQ(r.lof, 1u);
    // Every captured sample is the microphone's, through the ADC gain, as 16 bits, delayed.
    const audiotest::wav w = audiotest::read_wav16(cap);
    ASSERT_EQ(w.channels, 2u);
    ASSERT_GT(w.s.size(), size_t(rate));
    const double g[2] = {std::pow(10.0, soc::es8388_adc_gain_db(0) / 20), std::pow(10.0, -20.0 / 20)};
    // The 16-bit sample expected at source position k on channel c. 0.1 is -20 dBFS, and channel 0
    // is scaled by its ADC gain as well. The value is rounded to 24 bits and the shift drops the
    // low 8, so it rounds down: a peak on channel 1 is 838861, which gives 3276, while the
    // negative peak gives -3277.
    auto expect16 = [&](uint64_t k, int c) {
        const double amp = 0.1 * (c == 0 ? g[0] : 1.0);
        const double v = amp * std::sin(2 * M_PI * 1000.0 * (double(k) / fs));
        const int32_t s24 = int32_t(std::lround(v * 8388607.0));
        return int16_t(s24 >> 8);
    };
    (void)g;
    // The first sound in the capture.
    size_t first = 0;
    while (first < w.s.size() / 2 && w.s[first * 2] == 0 && w.s[first * 2 + 1] == 0) first++;
    // Keeps the probe below inside the capture: it reads 24 pairs starting 32 after the first
    // sound, so 56 are needed.
    ASSERT_LT(first + 64, w.s.size() / 2);
    const size_t probe = first + 32;
    int64_t lag = -1;
    // Looks for the source position whose 24 sample pairs match the capture within one step on
    // both channels. The loop goes on while lag is negative, so a match at a position below probe
    // is passed over. At 48000 Hz the tone repeats every 48 samples, so lag is a matching phase
    // and not a measure of the path's delay.
    for (uint64_t k = 0; k < uint64_t(rate) * 4 && lag < 0; k++) {
        bool ok = true;
        for (int i = 0; i < 24 && ok; i++)
            ok = std::abs(expect16(k + i, 0) - w.s[(probe + i) * 2]) <= 1 &&
                 std::abs(expect16(k + i, 1) - w.s[(probe + i) * 2 + 1]) <= 1;
        if (ok) lag = int64_t(k) - int64_t(probe);
    }
    ASSERT_GE(lag + int64_t(probe), 0) << "the capture is not the tone";
    size_t bad = 0, checked = 0;
    const size_t last = w.s.size() / 2;
    for (size_t i = probe; i < last; i++) {
        // Silence may end the comparison just in the last half second; a silent pair before that
        // is compared like the others, so a dropout counts as bad. A zero crossing of the tone can
        // end the loop in that last part too.
        if (w.s[i * 2] == 0 && w.s[i * 2 + 1] == 0 && i > last - size_t(rate) / 2) break;   // the end's silence
        for (int c = 0; c < 2; c++) bad += std::abs(expect16(uint64_t(int64_t(i) + lag), c) - w.s[i * 2 + c]) > 1;
        checked++;
    }
    // More than a second must have been compared; otherwise a loop that ended early would pass
    // with no bad samples.
    EXPECT_GT(checked, size_t(rate));
    EXPECT_EQ(bad, 0u) << "samples that differ from the microphone's";
    // sox agrees on the tone (the header carries the DAI's rate).
    const double freq = audiotest::sox_stat(cap, "Rough   frequency", "trim 0.5 0.5 remix 2");
    EXPECT_NEAR(freq, 1000, 30);
    EXPECT_EQ(soc::dai_rx_overruns(), 0u);
}

// The tests are named after their rate, such as 44100.
INSTANTIATE_TEST_SUITE_P(Audio, LoopBack,
                         ::testing::Values(48000u, 44100u, 32000u, 24000u, 22050u, 16000u, 12000u, 11025u, 8000u),
                         [](const auto &info) { return std::to_string(info.param); });

TEST_F(Audio, UnsupportedRateIsRefusedBeforeClosing)
{
    run_audio(
        [] {
            for (UW rate : {7350u, 96000u, 0u}) {
                EXPECT_LT(aio_change_sfreq(rate), 0) << rate;
                // Both sides still being ready after each refusal shows that the rate was checked
                // before either was closed.
                EXPECT_EQ(ain_chksta_ready(), 0) << rate;
                EXPECT_EQ(aout_chksta_ready(), 0) << rate;
            }
            EXPECT_EQ(dai_cfg.sample_rate, 48000u);
            // The refused rates left the setting at 48000, so asking for it again finds nothing to
            // change.
            EXPECT_EQ(aio_change_sfreq(48000), 1);
        },
        3000);
}

TEST_F(Audio, AnHourOfCaptureLosesNoSample)
{
    capture_run r;
    UW frame = 0;
    uint64_t ms = 0;
    run_audio(
        [&] {
            // The lowest rate of the loop-back tests. It gives frames of 256 samples, so an hour
            // is 3600 * 8000 / 256 = 112500 frames.
            ASSERT_EQ(aio_change_sfreq(8000), 0);
            dly_tsk(20);
            frame = ain_ctx.frame_size;
            consumer in;
            in.attach(8, frame, 8000);
            const uint64_t t0 = soc::now();
            ASSERT_EQ(ain_task_start(), 0);
            drain(in, r, frame, 3600 * 1000);
            // soc::now() counts nanoseconds. The time is taken before the stop, so the frames that
            // arrive afterwards are covered by the upper margin below.
            ms = (soc::now() - t0) / 1000000;
            EXPECT_EQ(ain_task_stop(), 0);
            drain(in, r, frame, 500);
        },
        3600 * 1000 + 8000);
    ASSERT_EQ(frame, 256u);
    EXPECT_EQ(ain_ctx.overruns, 0u);
    EXPECT_EQ(soc::dai_rx_overruns(), 0u);
    EXPECT_EQ(r.lof, 1u);
    // Frames equal rate x time (the stop adds the frames in flight).
    const double expect = 8000.0 * double(ms) / 1000.0 / frame;
    // For exactly one hour the range is 112498 to 112508 frames.
    EXPECT_GE(double(r.frames), expect - 2);
    EXPECT_LE(double(r.frames), expect + 8);
    // The strict check: the samples delivered equal those the DAI received, with no margin.
    EXPECT_EQ(uint64_t(r.frames) * frame, soc::dai_rx_frames());
}

TEST_F(Audio, OverrunIsCountedAndFilledWithSilence)
{
    capture_run r;
    UW frame = 0;
    run_audio(
        [&] {
            ASSERT_TRUE(soc::audio_in_tone(440, -10));
            frame = ain_ctx.frame_size;
            consumer in;
            // Half the count the other tests pass, so the unit fills sooner once the reading
            // stops.
            in.attach(4, frame);
            ASSERT_EQ(ain_task_start(), 0);
            drain(in, r, frame, 500, true);
            dly_tsk(1500);   // the consumer stalls: its unit fills, the ring runs over
            drain(in, r, frame, 1000, true);
            EXPECT_EQ(ain_task_stop(), 0);
            drain(in, r, frame, 300);
        },
        6000);
    // How many buffers are lost depends on timing, so it is enough that some were.
    EXPECT_GT(ain_ctx.overruns, 0u);
    // The stream keeps its length: every buffer the DMA filled became a frame, lost ones silent.
    EXPECT_EQ(uint64_t(r.frames) * frame, soc::dai_rx_frames());
    EXPECT_NE(uart_text().find("[AIN] DMA is full"), std::string::npos);
}

TEST_F(Audio, StartStopCountsAndBoundedWaits)
{
    run_audio(
        [] {
            EXPECT_EQ(ain_task_start(), 0);
            EXPECT_EQ(ain_task_start(), 0);   // a second user only counts
            dly_tsk(100);
            // One user is still left, so this stop returns -2 and the input keeps running, as the
            // next check shows; the second stop ends it and returns 0.
            EXPECT_EQ(ain_task_stop(), -2);
            EXPECT_EQ(ain_chksta_proc(), 0);
            EXPECT_EQ(ain_task_stop(), 0);
            dly_tsk(300);
            EXPECT_EQ(ain_chksta_ready(), 0);
            // A stop without a start is refused with -3, and the message carries the count of -1
            // that it led to.
            EXPECT_EQ(ain_task_stop(), -3);
            // The output: a start that times out gives its count back, so a later one works.
            aout_close();
            dly_tsk(20);
            EXPECT_EQ(aout_task_start(), -1);
            aout_setup();
            dly_tsk(20);
            EXPECT_EQ(aout_task_start(), 0);
            dly_tsk(20);
            // The second start returns -1 but is still counted: the first stop below returns -1 as
            // well, and it takes the second to stop the output.
            EXPECT_EQ(aout_task_start(), -1);   // a second user
            EXPECT_EQ(aout_task_stop(), -1);
            EXPECT_EQ(aout_task_stop(), 0);
            dly_tsk(300);
            EXPECT_EQ(aout_chksta_ready(), 0);
            // A completion whose report word never shows it: the handler gives up, counted.
            static dai_dma_desc ring[2];
            // Static storage starts at zero, so neither report word shows a completed buffer.
            static UW rep[2];
            ring[0].report = UW(uintptr_t(&rep[0]));
            ring[1].report = UW(uintptr_t(&rep[1]));
            // The handler works on the global control block, so the real one is set aside while a
            // made-up ring stands in its place and is put back before the task goes on.
            dai_dma_ctl saved = dai_dma[DAI_DMA_RX];
            dai_dma[DAI_DMA_RX] = dai_dma_ctl{1, ring, 2, 48, 0, 1, 0, 0, nullptr, 0};
            dai_rx_dma_handler(nullptr);
            // The buffer is counted as late and not as done.
            EXPECT_EQ(dai_dma[DAI_DMA_RX].late, 1u);
            EXPECT_EQ(dai_dma[DAI_DMA_RX].done_count, 0u);
            dai_dma[DAI_DMA_RX] = saved;
        },
        4000);
    const std::string out = uart_text();
    EXPECT_NE(out.find("ain is stopped without starting! cnt: -1"), std::string::npos);
    EXPECT_NE(out.find("[aout_task] start time out"), std::string::npos);
    EXPECT_NE(out.find("[dai_rx_dma_handler] waiting over time"), std::string::npos);
}

TEST_F(Audio, BoardActionsChooseTheSourceAndCapture)
{
    std::string out;
    EXPECT_EQ(soc::action_run("audio in tone 1000 -20", out), "");
    // A level of +3 must be refused where -20 was taken, and so must a frequency that is not a
    // number and a file that does not exist.
    EXPECT_NE(soc::action_run("audio in tone 1000 +3", out), "");
    EXPECT_NE(soc::action_run("audio in tone abc -3", out), "");
    EXPECT_NE(soc::action_run("audio in " + path("missing.wav"), out), "");
    // A tenth of a second of mono at 16000 Hz: the input takes files that differ from the board's
    // own rate and channel count.
    audiotest::write_wav(path("in.wav"), 16000, 1, std::vector<int16_t>(1600, 1000));
    EXPECT_EQ(soc::action_run("audio in " + path("in.wav"), out), "");
    EXPECT_EQ(soc::action_run("audio in silence", out), "");
    // No capture is running yet, so there is nothing to stop; likewise a second capture is refused
    // while the first one runs.
    EXPECT_NE(soc::action_run("audio capture stop", out), "");
    EXPECT_EQ(soc::action_run("audio capture " + path("c.wav"), out), "");
    EXPECT_NE(soc::action_run("audio capture " + path("d.wav"), out), "");
    EXPECT_EQ(soc::action_run("audio capture stop", out), "");
    int rc = 0;
    // An outside program reads the file, which shows that stopping left a valid header: 16-bit PCM
    // with two channels.
    const std::string probe = audiotest::sh("ffprobe -v error -show_entries stream=codec_name,channels -of csv=p=0 " +
                                            path("c.wav"), &rc);
    EXPECT_EQ(rc, 0) << probe;
    EXPECT_NE(probe.find("pcm_s16le,2"), std::string::npos) << probe;
}

}  // namespace

namespace {

TEST_F(Audio, OutputPlaysItsLargestFrameUnbroken)
{
    const std::string cap = path("big.wav");
    ASSERT_TRUE(soc::audio_in_tone(1000, -20));
    UW frame = 0;
    run_audio(
        [&] {
            // 4096 bytes are 1024 samples of two 16-bit channels; 8192 at the end would be 2048
            // samples and is refused.
            aout_ctx.base_frame = 4096;
            ASSERT_EQ(audio_aout_latency_finetune_change_frmsize(48000, 16), 0);
            frame = aout_ctx.frame_size;
            // The output is closed and set up again because the existing ring was built for the
            // earlier buffer size.
            aout_close();
            dly_tsk(20);
            aout_setup();   // the ring rebuilt for 1024-sample buffers
            dly_tsk(20);
            ASSERT_EQ(soc::audio_capture_start(cap), "");
            audio_bypass_set(1);
            ASSERT_EQ(ain_task_start(), 0);
            dly_tsk(1500);
            ain_task_stop();
            dly_tsk(300);
            audio_bypass_set(0);
            dly_tsk(300);
            soc::audio_capture_stop();
            aout_ctx.base_frame = 8192;
            EXPECT_EQ(audio_aout_latency_finetune_change_frmsize(48000, 16), -1);   // above the ring's size
        },
        5000);
    EXPECT_EQ(frame, 1024u);
    // The right channel (0 dB of ADC gain) is the -20 dBFS tone throughout: RMS -23 dBFS.
    const double rms = audiotest::sox_stat(cap, "RMS     amplitude", "trim 0.3 0.5 remix 2");
    // A gap lowers the RMS: about 22 ms of silence in the half second measured, roughly one
    // 1024-sample buffer, is enough to use up the 0.2 dB.
    EXPECT_NEAR(20 * std::log10(rms), -23.0, 0.2);
    EXPECT_NEAR(audiotest::sox_stat(cap, "Rough   frequency", "trim 0.3 0.5 remix 2"), 1000, 30);
    EXPECT_EQ(aout_ctx.empty_count, 0u);
}

}  // namespace

namespace {

TEST_F(Audio, WavOnTheReceiveSideComesOutOnTheCaptureUnchanged)
{
    const std::string in = path("in.wav"), cap = path("cap.wav");
    int rc = 0;
    // -D turns dithering off, so sox adds no noise. The left channel is a sweep and the right a
    // steady 700 Hz, which repeats every 480 samples; the sweep is what exposes a lag that is
    // wrong by such a repeat.
    audiotest::sh("sox -D -n -r 48000 -c 2 -b 16 " + in + " synth 2 sine 300-5000 sine 700 gain -14", &rc);
    ASSERT_EQ(rc, 0) << "sox is needed (tools/setup.sh installs it)";
    ASSERT_EQ(soc::audio_in_wav(in), "");
    double gl = 0;
    run_audio(
        [&] {
            // Channel 0's gain is read on the running board because the expected left samples are
            // scaled by it.
            gl = soc::es8388_adc_gain_db(0);
            ASSERT_EQ(soc::audio_capture_start(cap), "");
            audio_bypass_set(1);
            ASSERT_EQ(ain_task_start(), 0);
            dly_tsk(2500);
            ain_task_stop();
            dly_tsk(300);
            audio_bypass_set(0);
            dly_tsk(300);
            soc::audio_capture_stop();
        },
        5000);
    const audiotest::wav src = audiotest::read_wav16(in), out = audiotest::read_wav16(cap);
    ASSERT_GT(out.s.size(), 48000u * 2);
    // The right channel has 0 dB of ADC gain: the file's own samples, delayed by the path.
    auto expect16 = [](int16_t x, double gain_db) {
        const double v = std::max(-1.0, std::min(1.0, x / 32768.0 * std::pow(10.0, gain_db / 20)));
        return int16_t(int32_t(std::lround(v * 8388607.0)) >> 8);
    };
    size_t first = 0;
    while (first < out.s.size() / 2 && out.s[first * 2 + 1] == 0) first++;
    int64_t lag = -1;
    // Matches 64 right-channel samples, starting 100 pairs after the first sound, against the
    // file. A position that would make lag negative does not end the search.
    for (size_t k = 0; k + 64 < src.s.size() / 2 && lag < 0; k++) {
        bool ok = true;
        for (size_t i = 0; i < 64 && ok; i++)
            ok = std::abs(expect16(src.s[(k + i) * 2 + 1], 0) - out.s[(first + 100 + i) * 2 + 1]) <= 1;
        if (ok) lag = int64_t(k) - int64_t(first + 100);
    }
    ASSERT_GE(lag + int64_t(first), 0) << "the capture is not the file";
    size_t bad = 0, n = 0;
    // Stops at the end of the capture or of the file, whichever comes first, because the capture
    // runs on after the two seconds of the file.
    for (size_t i = first + 100; i < out.s.size() / 2 && int64_t(i) + lag < int64_t(src.s.size() / 2); i++, n++)
        for (int c = 0; c < 2; c++)
            bad += std::abs(expect16(src.s[size_t(int64_t(i) + lag) * 2 + c], c ? 0 : gl) - out.s[i * 2 + c]) > 1;
    EXPECT_GT(n, 48000u);
    EXPECT_EQ(bad, 0u);
}

}  // namespace

namespace {

// The interface's bypass: the microphone on the transmit side while it is on; off plays what is
// buffered and stops the output; a second on or off only warns.
TEST_F(Audio, TheBypassLoopsTheMicrophoneToTheOutputUntilItIsOff)
{
    const std::string cap = path("bypass.wav");
    ASSERT_TRUE(soc::audio_in_tone(1000, -20));
    int on = -1, again = -1, off = -1, off_again = -1;
    bool drained = false, stopped = false;
    run_audio(
        [&] {
            ASSERT_EQ(soc::audio_capture_start(cap), "");
            on = audio_ain_aout_bypass_enable();
            again = audio_ain_aout_bypass_enable();
            ASSERT_EQ(ain_task_start(), 0);
            dly_tsk(1000);
            off = audio_ain_aout_bypass_disable();
            // Read straight after the call with no delay, so the buffered frames must have been
            // played by the time it returns.
            drained = abu_desc_queued(aout_loopback_in()->unit) == 0;
            dly_tsk(100);
            // The output task gets 100 ms to stop; after that its running check must no longer
            // return 0.
            stopped = aout_chksta_proc() != 0;
            off_again = audio_ain_aout_bypass_disable();
            // The input was started separately, so turning the bypass off leaves it running and
            // this stop still succeeds.
            EXPECT_EQ(ain_task_stop(), 0);
            dly_tsk(100);
            soc::audio_capture_stop();
        },
        5000);
    const std::string u = uart_text();
    EXPECT_EQ(on, 0);
    EXPECT_EQ(again, 0);
    EXPECT_NE(u.find("Warning : audio bypass is already on !!"), std::string::npos);
    EXPECT_EQ(off, 0);
    EXPECT_TRUE(drained);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(off_again, 0);
    EXPECT_NE(u.find("Warning : audio bypass is already off !!"), std::string::npos);
    // The right channel (0 dB of gain) carries the tone for most of the second.
    const audiotest::wav w = audiotest::read_wav16(cap);
    size_t loud = 0;
    // Counts the odd entries, which are the right channel. The tone peaks near 3276, so a sine
    // exceeds 2000 in size about 58 % of the time.
    for (size_t i = 1; i < w.s.size(); i += 2) loud += std::abs(w.s[i]) > 2000;
    // The bound is 9600 samples, while a full second of the tone gives about 27900.
    EXPECT_GT(loud, 48000u * 8 / 10 / 4);   // a sine at -20 dBFS is beyond 2000 more than half the time
    // At most 62400 pairs, or 1.3 seconds.
    EXPECT_LT(w.s.size() / 2, size_t(48000 * 1.3));
}


// The preview job through the interface: the microphone on the transmit side from its start to
// its stop; each request only in its state.
TEST_F(Audio, ThePreviewJobLoopsTheMicrophoneFromItsStartToItsStop)
{
    const std::string cap = path("preview.wav");
    ASSERT_TRUE(soc::audio_in_tone(1000, -20));
    int early = 0, setup = -1, again = 0, start = -1, stop = -1, stop_again = 0, close = -1, close_again = 0;
    bool looped = false, off = false;
    run_audio(
        [&] {
            // Nothing has been set up yet, so the start must be refused.
            early = audio_preview_start();
            audio_job_info info{};
            info.src_sample_freq = info.dst_sample_freq = 48000;
            info.src_ch_mode = info.dst_ch_mode = 2;
            setup = audio_preview_setup_info(&info);
            again = audio_preview_setup_info(&info);
            ASSERT_EQ(soc::audio_capture_start(cap), "");
            // Unlike the bypass test, no separate ain_task_start() is made here: the job's own
            // start has to bring the input up as well.
            start = audio_preview_start();
            looped = ain_bypass.bypass_on != 0;
            dly_tsk(1000);
            stop = audio_preview_stop();
            off = ain_bypass.bypass_on == 0;
            stop_again = audio_preview_stop();
            dly_tsk(200);
            soc::audio_capture_stop();
            close = audio_preview_close();
            close_again = audio_preview_close();
        },
        8000);
    const std::string u = uart_text();
    EXPECT_EQ(early, -1);
    EXPECT_EQ(setup, 0);
    EXPECT_EQ(again, -1);
    EXPECT_NE(u.find("Audio preview job is not idle! 1"), std::string::npos);
    EXPECT_EQ(start, 0);
    EXPECT_TRUE(looped);
    EXPECT_EQ(stop, 0);
    EXPECT_TRUE(off);
    EXPECT_EQ(stop_again, -1);
    // The state in the message is 1, the same as after the set-up, so a stopped job is back where
    // it could be started; after the close it is 0.
    EXPECT_NE(u.find("Audio preview job is not started! 1"), std::string::npos);
    EXPECT_EQ(close, 0);
    EXPECT_EQ(close_again, -1);
    EXPECT_NE(u.find("Audio preview job is not ready! 0"), std::string::npos);
    const audiotest::wav w = audiotest::read_wav16(cap);
    size_t loud = 0;
    for (size_t i = 1; i < w.s.size(); i += 2) loud += std::abs(w.s[i]) > 2000;
    EXPECT_GT(loud, 48000u * 8 / 10 / 4);
}


// The loop-back's latency tuning: what it refuses changes nothing; frames of 128 samples then
// loop the microphone through as before.
TEST_F(Audio, TheLatencyTuningRefusesWhatItCannotHoldAndLoopsInSmallFrames)
{
    const std::string cap = path("fast.wav");
    ASSERT_TRUE(soc::audio_in_tone(1000, -20));
    // One refused request: its arguments, the code it must return and the message it must print.
    struct row {
        UW frame, threshold, prefill;
        int want;
        const char *message;
    };
    // Each row breaks one rule. In turn: a frame size that is not supported, a threshold of 3
    // below the prefill of 4, a threshold one above the limit of 64, and one more than the 32
    // frames there are.
    const row rows[] = {
        {100, 8, 4, -1, "[Error] Not support 100 frame_size"},
        {256, 3, 4, -2, "[Error] abu_bypass_thd must bigger than aout_prefill_num"},
        {256, 65, 4, -3, "[Error] Max support 64 abu_bypass_thd"},
        {128, 33, 4, -5, "[Error] abu_bypass_thd is over allocated abu num"},   // 32 frames of 128 at 48 kHz
    };
    std::vector<int> got;
    UW in_before = 0, out_before = 0, in_after = 0, out_after = 0, threshold = 0, prefill = 0;
    int tuned = -1;
    bool ready = false;
    run_audio(
        [&] {
            in_before = ain_ctx.frame_size;
            out_before = aout_ctx.frame_size;
            for (const row &r : rows) got.push_back(audio_ain_aout_latency_finetune(r.frame, r.threshold, 32, 32, r.prefill));
            EXPECT_EQ(ain_ctx.frame_size, in_before);
            EXPECT_EQ(aout_ctx.frame_size, out_before);
            // Keeps the rules that the rows broke: 128 is supported and the threshold of 8 is
            // above the prefill of 2 and within the 32 frames.
            tuned = audio_ain_aout_latency_finetune(128, 8, 32, 32, 2);
            in_after = ain_ctx.frame_size;
            out_after = aout_ctx.frame_size;
            threshold = ain_bypass.bypass_threshold;
            prefill = aout_ctx.prefill_frames;
            // Both sides must be ready again when the call returns, since the bypass is enabled
            // right after it.
            ready = ain_chksta_ready() == 0 && aout_chksta_ready() == 0;
            ASSERT_EQ(soc::audio_capture_start(cap), "");
            ASSERT_EQ(audio_ain_aout_bypass_enable(), 0);
            ASSERT_EQ(ain_task_start(), 0);
            dly_tsk(1000);
            EXPECT_EQ(audio_ain_aout_bypass_disable(), 0);
            EXPECT_EQ(ain_task_stop(), 0);
            dly_tsk(100);
            soc::audio_capture_stop();
        },
        8000);
    const std::string u = uart_text();
    for (size_t i = 0; i < std::size(rows); i++) {
        EXPECT_EQ(got[i], rows[i].want) << rows[i].message;
        EXPECT_NE(u.find(rows[i].message), std::string::npos) << rows[i].message;
    }
    EXPECT_EQ(tuned, 0);
    EXPECT_NE(u.find("adj_frmsize=128, abu_bypass_thd=8, ain_pri=32, aout_pri=32, aout_prefill_num=2"), std::string::npos);
    EXPECT_EQ(in_after, 128u);
    EXPECT_EQ(out_after, 128u);
    EXPECT_EQ(threshold, 8u);
    EXPECT_EQ(prefill, 2u);
    EXPECT_TRUE(ready);
    const audiotest::wav w = audiotest::read_wav16(cap);
    size_t loud = 0;
    for (size_t i = 1; i < w.s.size(); i += 2) loud += std::abs(w.s[i]) > 2000;
    EXPECT_GT(loud, 48000u * 8 / 10 / 4);
}

}  // namespace

namespace {

using audiotest::consumer;

// The capture-clock correction: a frame's DMA length grows (down-sampling) or shrinks
// (up-sampling) and the fine correction gives the consumer full frames all the same.
struct adjust_case {
    const char *name;
    UW shift;
    // The corrections asked for, in samples; their difference is what the DMA moves beyond the
    // frames, so 3 down and 5 up give -2.
    W dwn, up;
    int64_t extra;   // samples the DMA moved beyond the frames delivered
};

class Adjust : public Audio, public ::testing::WithParamInterface<adjust_case> {};

TEST_P(Adjust, DmaLengthFollowsTheRequestsAndFramesStayWhole)
{
    const adjust_case &c = GetParam();
    capture_run r;
    W left = -1;
    UW max_adjust = 0;
    run_audio(
        [&] {
            // Comes before the requests: with a shift of 0 the correction is off, max_adjust is 0
            // and requests are ignored.
            setup_ain_dwnsmp(c.shift);
            max_adjust = ain_ctx.max_adjust;
            set_ain_dwnsmp_cnt(c.dwn);
            set_ain_upsmp_cnt(c.up);
            consumer in;
            in.attach(8, ain_ctx.frame_size);
            ASSERT_EQ(ain_task_start(), 0);
            drain(in, r, ain_ctx.frame_size, 1500);
            // Read while the input still runs: after 1.5 seconds nothing of the request may be
            // left.
            get_ain_dwnsmp_cnt(&left);
            EXPECT_EQ(ain_task_stop(), 0);
            drain(in, r, ain_ctx.frame_size, 300);
        },
        4000);
    EXPECT_EQ(max_adjust, c.shift ? 8u : 0u);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(r.lof, 1u);
    // Signed, because more samples taken up than down make the difference negative. 1024 is the
    // frame size at 48000 Hz.
    EXPECT_EQ(int64_t(soc::dai_rx_frames()) - int64_t(r.frames) * 1024, c.extra);
}

// Down20 asks for more than the max_adjust of 8 and must still be carried out in full;
// OffIgnoresRequests asks for 5 and must move nothing extra.
INSTANTIATE_TEST_SUITE_P(Audio, Adjust,
                         ::testing::Values(adjust_case{"Down8", 3, 8, 0, 8}, adjust_case{"Down20", 7, 20, 0, 20},
                                           adjust_case{"UpAndDownCancel", 7, 3, 5, -2},
                                           adjust_case{"OffIgnoresRequests", 0, 5, 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Audio, ReceiveInterruptHandlesEveryCompletedDescriptor)
{
    run_audio(
        [] {
            static dai_dma_desc ring[4];
            static UW rep[4];
            for (int i = 0; i < 4; i++) ring[i].report = UW(uintptr_t(&rep[i]));
            // Three of the four descriptors are marked complete in bit 27. The fourth stays zero,
            // which is where the handler has to stop.
            rep[0] = rep[1] = rep[2] = (1u << 27);
            dai_dma_ctl saved = dai_dma[DAI_DMA_RX];
            dai_dma[DAI_DMA_RX] = dai_dma_ctl{1, ring, 4, 96, 0, 1, 0, 0, nullptr, 0};
            // The handler runs with the CPU locked, so no task switch or interrupt comes between
            // while it works on the made-up ring.
            loc_cpu();
            dai_rx_dma_handler(nullptr);
            unl_cpu();
            EXPECT_EQ(dai_dma[DAI_DMA_RX].done_count, 3u);
            EXPECT_EQ(dai_dma[DAI_DMA_RX].cur, 3u);
            // The handler clears the report word, so a descriptor is not taken for complete again
            // when the ring comes round.
            EXPECT_EQ(rep[0], 0u);
            dai_dma[DAI_DMA_RX] = saved;
            // Frame sizes follow the rate shift.
            struct row {
                // The frame gets shorter as the rate falls, which keeps it between about 21 ms
                // (1024 at 48000) and 32 ms (256 at 8000). The last row puts the board's own rate
                // back.
                UW rate, frame;
            } rows[] = {{44100, 1024}, {16000, 512}, {8000, 256}, {48000, 1024}};
            for (const row &r : rows) {
                ASSERT_EQ(audio_ain_latency_finetune_change_frmsize(r.rate), 0);
                EXPECT_EQ(ain_ctx.frame_size, r.frame) << r.rate;
            }
        },
        2000);
    const std::string out = uart_text();
    // One call handles the three descriptors: the first without a message, the second as
    // look_ahead 1 and the third as look_ahead 2. A look_ahead 3 would mean that the unfinished
    // one was taken too.
    EXPECT_NE(out.find("look_ahead 1, me->last_descr 1"), std::string::npos) << out;
    EXPECT_NE(out.find("look_ahead 2, me->last_descr 2"), std::string::npos);
    EXPECT_EQ(out.find("look_ahead 3"), std::string::npos);
}

}  // namespace
