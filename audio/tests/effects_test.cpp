// The effect chain's effects and the input's level meter and noise gate, on samples, with sox
// as the judge where a tool can judge.
#include "audio_fixture.h"

namespace {

using audiotest::Audio;
using audiotest::sh;

// Builds a zeroed descriptor for an in-place effect: input and output share one buffer, and both
// sides start with the same channel and sample counts. The tests lay out samples by plane, so
// channel c starts at buf[c * n]. A test whose effect must produce a different length overwrites
// out_samples before it runs the effect.
audio_effect effect(int (*fn)(audio_effect *), void *cfg, UW cfg_size, W *buf, UW ch, UW n)
{
    audio_effect e{};
    e.process = fn;
    e.cfg = cfg;
    e.cfg_size = cfg_size;
    e.in_buffer = e.out_buffer = buf;
    e.in_channels = e.out_channels = ch;
    e.in_samples = e.out_samples = n;
    return e;
}

TEST(AudioEffects, VolumeSteps)
{
    // Expected values are Q31 products. Volume 32 gives a gain of 0x40000000, one half, and half
    // of the input 0x40000000 is 0x20000000. Volume 100 lies past the table's last used step and
    // is clamped to 64, so it must match the row for 64.
    struct row {
        UW volume;
        W expect;   // for an input of 0x40000000
    } rows[] = {{64, au_q31_mul(0x40000000, W(0x7fff0000))}, {100, au_q31_mul(0x40000000, W(0x7fff0000))},
                {0, 0}, {32, 0x20000000}, {16, 0x10000000}};
    for (const row &r : rows) {
        // The table entry goes into the upper half of a Q31 gain. The shift is done unsigned so
        // that it cannot overflow a signed value.
        W g = W(UW(audio_volume_table[r.volume > 64 ? 64 : r.volume]) << 16);
        // Two planes of two samples: buf[2] is the first sample of the second channel, so the
        // negative case also proves that the gain reaches that channel.
        W buf[4] = {0x40000000, 0x40000000, -0x40000000, 0};
        audio_effect e = effect(effect_volume, &g, 4, buf, 2, 2);
        effect_volume(&e);
        EXPECT_EQ(buf[0], r.expect) << r.volume;
        EXPECT_EQ(buf[2], au_q31_mul(-0x40000000, g)) << r.volume;
        EXPECT_EQ(buf[3], 0);
    }
    EXPECT_EQ(W(UW(audio_volume_table[64]) << 16), W(0x7fff0000));
}

TEST(AudioEffects, DownmixMonoToStereoAndFineCorrection)
{
    // Plane 0 is 100..400 and plane 1 is 10..40. The downmix averages them into plane 0: (100 +
    // 10) / 2 = 55, (400 + 40) / 2 = 220.
    W buf[8] = {100, 200, 300, 400, 10, 20, 30, 40};
    UW word = 0;
    audio_effect d = effect(effect_downmix, &word, 4, buf, 2, 4);
    effect_downmix(&d);
    EXPECT_EQ(buf[0], 55);
    EXPECT_EQ(buf[3], 220);
    EXPECT_EQ(d.out_channels, 1u);
    // The mono plane comes first; the 9s mark where the second plane must be written.
    W st[8] = {1, 2, 3, 4, 9, 9, 9, 9};
    UW src = 0;
    audio_effect m = effect(effect_mono2stereo, &src, 4, st, 1, 4);
    effect_mono2stereo(&m);
    EXPECT_EQ(m.out_channels, 2u);
    for (int i = 0; i < 4; i++) EXPECT_EQ(st[4 + i], i + 1);

    // 1032 in, 1024 out, spacing 128: the averaged pairs land on outputs 1, 129, 257, ...
    static W ramp[2 * 1032];
    // Each value encodes its origin: the thousands give the input position and the last digit the
    // channel, so a misplaced sample shows up in the comparison.
    for (int c = 0; c < 2; c++)
        for (int i = 0; i < 1032; i++) ramp[c * 1032 + i] = (i + 1) * 1000 + c;
    effect_src_fine_cfg fc{0, 128, 0};
    audio_effect f = effect(effect_src_fine, &fc, sizeof fc, ramp, 2, 1032);
    // Asking for 8 samples fewer than the input makes the effect shorten the block: 1024 / 128 = 8
    // merges of two inputs into one output.
    f.out_samples = 1024;
    effect_src_fine(&f);
    EXPECT_EQ(fc.produced, 1024u);
    int drops = 0;
    for (int w = 0; w < 1024; w++) {
        const W v = ramp[w];
        // r is the input index behind output w. A merge uses up two inputs, so r moves one further
        // ahead: output 1 averages inputs 1 and 2 to 2500, and output 2 is then input 3, value
        // 4000.
        const int r = w + drops;
        if (w % 128 == 1) {
            EXPECT_EQ(v, ((r + 1) * 1000 >> 1) + ((r + 2) * 1000 >> 1)) << w;
            drops++;
        } else {
            EXPECT_EQ(v, (r + 1) * 1000) << w;
        }
    }
    EXPECT_EQ(drops, 8);
    EXPECT_EQ(ramp[1024 + 1023], (1032) * 1000 + 1);   // plane 1 at 1024, ends with the last input
    // 1016 in, 1024 out: inserted averages, in place, nothing of the input lost.
    for (int c = 0; c < 2; c++)
        for (int i = 0; i < 1016; i++) ramp[c * 1016 + i] = (i + 1) * 1000 + c;
    // The ramp was refilled because the first run overwrote it in place, and its planes are now
    // 1016 apart. On output they are again 1024 apart, which is why plane 1 is read from ramp[1024
    // + w].
    audio_effect g = effect(effect_src_fine, &fc, sizeof fc, ramp, 2, 1016);
    g.out_samples = 1024;
    effect_src_fine(&g);
    int inserts = 0;
    for (int w = 0; w < 1024; w++) {
        // An inserted output uses up no input, so r falls one further behind w each time. After 8
        // inserts the last output, 1023, is input 1015, the final one.
        const int r = w - inserts;
        if (w % 128 == 1) {
            EXPECT_EQ(ramp[w], ((r + 1) * 1000 >> 1) + ((r + 2) * 1000 >> 1)) << w;
            inserts++;
        } else {
            EXPECT_EQ(ramp[w], (r + 1) * 1000) << w;
            EXPECT_EQ(ramp[1024 + w] - 1, ramp[w]) << w;
        }
    }
}

TEST(AudioEffects, FadeOutEndsAtItsSampleAndLongFadesKeepTheirLength)
{
    struct row {
        UW ms, rate;
        uint64_t samples;
    } rows[] = {{100, 48000, 4800}, {100000, 48000, 4800000}, {200000, 44100, 8820000}};
    for (const row &r : rows) {
        effect_fade_cfg c{};
        c.gain = W(0x7fffffff);
        c.mode = FADE_OUT;
        c.phase = 3;
        c.rate = r.rate;
        // The product is taken in 64 bits: 100000 ms at 48000 Hz is 4.8e9 before the division,
        // more than 32 bits hold.
        c.steps_left = UW(uint64_t(r.ms) * r.rate / 1000);
        // Signed 64-bit operands keep the unsigned steps_left from turning the negative quotient
        // into a huge positive one. The division truncates: over 4800 steps it gives -447392,
        // which alone would leave a gain of 2047. The check for a final gain of exactly 0
        // therefore needs the effect to settle the remainder itself.
        c.step = W((0 - int64_t(c.gain)) / int64_t(c.steps_left));
        ASSERT_EQ(c.steps_left, r.samples);
        static W buf[2 * 1000];
        uint64_t n = 0;
        // The extra 5000 samples bound the loop, so a fade that never reports its end fails the
        // checks instead of hanging the test.
        while (c.done == 0 && n < r.samples + 5000) {
            for (W &x : buf) x = 0x40000000;
            audio_effect e = effect(effect_fade, &c, sizeof c, buf, 2, 1000);
            effect_fade(&e);
            n += 1000;
        }
        EXPECT_EQ(c.done, 2) << r.ms;
        EXPECT_EQ(c.gain, 0) << r.ms;
        EXPECT_GE(n, r.samples) << r.ms;
        // The end is noticed at block boundaries, so the count may run up to one block of 1000
        // past the fade: 4800 samples are seen as finished at 5000.
        EXPECT_LE(n, r.samples + 1000) << r.ms;
    }
}

// The interpolators against sox's own resampler: the pass band as flat as sox's, the images
// far below.
class AudioSrc : public ::testing::TestWithParam<int> {
protected:
    testsupport::temp_dir tmp{"audio_src_"};
};

// Upsamples a sox tone to 48 kHz block by block, then checks three things: input samples pass
// through unchanged, the level matches sox's own conversion, and the spectral images stay low.
TEST_P(AudioSrc, PassBandFlatImagesAttenuated)
{
    const int L = GetParam();
    const unsigned in_rate = 48000 / L;
    // The tone sits at one eighth of the input rate for both factors: 3000 of 24000 Hz and 1500 of
    // 12000 Hz.
    const unsigned tone = L == 2 ? 3000 : 1500;
    const std::string in = tmp / "in.wav", out = tmp / "out.wav", ref = tmp / "ref.wav";
    int rc = 0;
    sh("sox -D -n -r " + std::to_string(in_rate) + " -c 2 -b 16 " + in + " synth 1 sine " + std::to_string(tone) +
           " vol 0.5",
       &rc);
    ASSERT_EQ(rc, 0) << "sox is needed (tools/setup.sh installs it)";
    const audiotest::wav w = audiotest::read_wav16(in);
    ASSERT_EQ(w.rate, in_rate);
    static W state[2 * 41];
    static W copy[2 * 256];
    effect_src_cfg cfg{};
    cfg.factor = UW(L);
    static const W *coefs;
    // The installed filters are private: take them through the setter's choice.
    {
        // Apart from the centre tap, the taps at multiples of L from the centre are zero, so one
        // output in L depends on a single input sample. The pass-through check below relies on
        // this. Every second tap of h4 equals a tap of h2.
        static W h2[21] = {0, 1805518, 0, -7018662, 0, 18895514, 0, -46400150, 0, 167108685, 268435456,
                           167108685, 0, -46400150, 0, 18895514, 0, -7018662, 0, 1805518, 0};
        static W h4[41] = {0,        797907,    1805518,   1903948,   0,         -3714481,  -7018662,  -6493208,
                           0,        10616395,  18895514,  16712409,  0,         -26059301, -46400150, -41955926,
                           0,        76591631,  167108685, 240330413, 268435456, 240330413, 167108685, 76591631,
                           0,        -41955926, -46400150, -26059301, 0,         16712409,  18895514,  10616395,
                           0,        -6493208,  -7018662,  -3714481,  0,         1903948,   1805518,   797907,
                           0};
        coefs = L == 2 ? h2 : h4;
    }
    cfg.coefs = coefs;
    cfg.taps = L == 2 ? 21 : 41;
    cfg.state = state;
    cfg.in_copy = copy;
    std::vector<int16_t> o;
    // Sized for the output at factor 4, since the effect expands in place. Input planes are 256
    // apart, output planes e.out_samples apart.
    static W buf[2 * 256 * 4];
    const size_t frames = w.s.size() / 2;
    // A last partial block is dropped. At factor 4 that leaves 46 blocks, about 0.98 s, still past
    // the 0.9 s where the level measurement ends.
    for (size_t at = 0; at + 256 <= frames; at += 256) {
        for (int c = 0; c < 2; c++)
            for (int i = 0; i < 256; i++) buf[c * 256 + i] = W(UW(uint16_t(w.s[(at + i) * 2 + c])) << 16);
        // The same cfg, with its state and copy buffers, serves each block, so the filter history
        // carries across block borders.
        audio_effect e = effect(effect_src_interp, &cfg, sizeof cfg, buf, 2, 256);
        effect_src_interp(&e);
        ASSERT_EQ(e.out_samples, 256u * L);
        for (UW i = 0; i < e.out_samples; i++)
            for (int c = 0; c < 2; c++) o.push_back(int16_t(buf[c * e.out_samples + i] >> 16));
    }
    // Every L-th output is an input sample, after the filter's delay.
    const UW delay = (cfg.taps - 1) / 2;
    // o is interleaved, hence the factor 2 for the left channel. The delay is 10 outputs for 21
    // taps and 20 for 41; the first ten input samples are left out.
    for (size_t n = 10; n < 200; n++) EXPECT_NEAR(o[(n * L + delay) * 2], w.s[n * 2], 1) << n;
    audiotest::write_wav(out, 48000, 2, o);
    sh("sox " + in + " -r 48000 " + ref);
    // Measures from 0.1 s for 0.8 s, which keeps the start and end of the signal out of the level.
    const double ours = audiotest::sox_stat(out, "RMS     amplitude", "trim 0.1 0.8");
    const double theirs = audiotest::sox_stat(ref, "RMS     amplitude", "trim 0.1 0.8");
    ASSERT_GT(ours, 0);
    EXPECT_NEAR(20 * std::log10(ours / theirs), 0, 0.3);
    // The images of the tone (around multiples of the input rate) are far down.
    const std::string band = L == 2 ? "sinc 16k-23k" : "sinc 8k-23k";
    // At factor 2 the 3000 Hz tone has an image at 24000 - 3000 = 21000 Hz. At factor 4 the 1500
    // Hz tone has images at 10500, 13500 and 22500 Hz. Each band covers its images and excludes
    // the tone.
    const double img = audiotest::sox_stat(out, "RMS     amplitude", "trim 0.1 0.8 " + band);
    EXPECT_LT(20 * std::log10(img / ours), -25) << "image level";
}

// The test body treats a factor other than 2 as 4, so a new value here needs its own tone, filter
// and band.
INSTANTIATE_TEST_SUITE_P(Audio, AudioSrc, ::testing::Values(2, 4));

TEST(AudioMeter, ReadsSoxTonesWithinOneDb)
{
    testsupport::temp_dir tmp("audio_meter_");
    for (int db : {-1, -6, -20, -40, -70}) {
        const std::string f = tmp / "tone.wav";
        int rc = 0;
        sh("sox -D -n -r 48000 -c 2 -b 16 " + f + " synth 0.1 sine 1000 gain " + std::to_string(db), &rc);
        ASSERT_EQ(rc, 0) << "sox is needed (tools/setup.sh installs it)";
        const audiotest::wav w = audiotest::read_wav16(f);
        static W buf[2 * 1024];
        for (int c = 0; c < 2; c++)
            for (int i = 0; i < 1024; i++) buf[c * 1024 + i] = W(UW(uint16_t(w.s[(1024 + i) * 2 + c])) << 16);
        pwr_meter_cfg m{};
        audio_effect e = effect(effect_pwr_meter, &m, sizeof m, buf, 2, 1024);
        effect_pwr_meter(&e);
        EXPECT_EQ(m.blocks, 4u);
        // The index counts dB below full scale as a positive number, so it is negated to compare
        // with dBFS. The first argument selects peak (0) or power (1).
        const W peak_db = -W(audio_dbfs_index(0, m.left_peak, m.right_peak));
        EXPECT_NEAR(peak_db, db, 1) << "peak of a " << db << " dBFS tone";
        // Mean power of a sine: 3 dB under its peak (the power sum drops the low 8 bits of each
        // sample's power, so it reads down to about -60 dBFS).
        const W pow_db = -W(audio_dbfs_index(1, m.left_power, m.right_power));
        if (db >= -40) {
            EXPECT_NEAR(pow_db, db - 3, 1) << "power of a " << db << " dBFS tone";
        }
    }
    // The ends of the scale: a full-scale peak gives index 0, and silence gives the finite index
    // 89.
    EXPECT_EQ(audio_dbfs_index(0, 0x7fffffffu, 0), 0u);
    EXPECT_EQ(audio_dbfs_index(0, 0, 0), 89u);
    // Entry n is the power ratio 10^(-n/10) in Q31, rounded to nearest: entry 10 is 0.1 * 2^31 =
    // 0x0ccccccd.
    EXPECT_EQ(audio_db_table[1], 0x65ac8c2eu);
    EXPECT_EQ(audio_db_table[10], 0x0ccccccdu);
    EXPECT_EQ(audio_db_table[44], 85493u);
    EXPECT_EQ(audio_db_table[89], 3u);
}

TEST(AudioGate, ClosesAndOpensAtItsThresholds)
{
    noise_gate_cfg g{};
    const noise_gate_params d = {-69, -10, 60, 2, 1, 1, 4, 8, 0, 0};
    g.threshold_db = d.threshold_db;
    g.floor_db = d.floor_db;
    g.close_frames = d.close_frames;
    g.open_frames = d.open_frames;
    g.close_interval = d.close_interval;
    g.open_interval = d.open_interval;
    g.close_step_db = d.close_step_db;
    g.open_step_db = d.open_step_db;
    g.gain[0] = g.gain[1] = W(0x7fffffff);
    static W buf[2 * 256];
    // Runs one frame with a level set by hand in place of a metered one. g persists between calls,
    // so frame counts and gain carry on from frame to frame.
    auto frame = [&](UW level) {
        g.level[0] = g.level[1] = level;
        for (W &x : buf) x = 0x100000;   // quiet samples: the gain changes at once
        audio_effect e = effect(audio_effect_noise_gate, &g, sizeof g, buf, 2, 256);
        audio_effect_noise_gate(&e);
    };
    // Power levels of -75 and -20 dB, one on each side of the -69 dB threshold.
    const UW quiet = audio_db_table[75], loud = audio_db_table[20];
    // 59 quiet frames must change nothing; the 60th, the first in the loop below, starts the
    // closing.
    for (int i = 1; i < 60; i++) {
        frame(quiet);
        ASSERT_EQ(g.gain_db[0], 0) << i;
        ASSERT_EQ(g.active[0], 0u);
    }
    // Steps of 4 dB down: the third would reach -12 but is held at the floor of -10, where the
    // gain then stays.
    const W closing[] = {-4, -8, -10, -10};
    for (W want : closing) {
        frame(quiet);
        EXPECT_EQ(g.gain_db[0], want);
        EXPECT_EQ(g.active[0], 1u);
    }
    EXPECT_EQ(buf[0], au_q31_mul(0x100000, audio_gate_amplitude(-10)));
    frame(loud);
    EXPECT_EQ(g.gain_db[0], -10);   // the first frame above only counts
    frame(loud);
    // Opening goes up 8 dB a frame: -10 to -2, then +6 is limited to 0, and at 0 dB the gate is no
    // longer active.
    EXPECT_EQ(g.gain_db[0], -2);
    frame(loud);
    EXPECT_EQ(g.gain_db[0], 0);
    EXPECT_EQ(g.active[0], 0u);
    EXPECT_EQ(buf[0], au_q31_mul(0x100000, W(0x7fffffff)));
    // Amplitude at -5 dB is 10^(-5/20). The power table at index 2 supplies -4 dB of amplitude,
    // and the constant, about 0.891, the odd -1 dB.
    EXPECT_EQ(audio_gate_amplitude(-5), au_q31_mul(W(audio_db_table[2]), 0x72148343));
    // Each bad set differs from d in one field, and d itself passes, so a rejection comes from
    // that field.
    noise_gate_params bad = d;
    bad.threshold_db = -97;
    EXPECT_FALSE(audio_noise_gate_params_valid(&bad));
    bad = d;
    bad.close_step_db = 9;
    EXPECT_FALSE(audio_noise_gate_params_valid(&bad));
    EXPECT_TRUE(audio_noise_gate_params_valid(&d));
}

}  // namespace

namespace {

// A codec-task instance without its task: the test takes the chain messages from its queue.
struct fake_task {
    au_task t{};
    audio_chain c{};
    UW q[16];
    // Must run after any assignment to the object, because t.chain points into the object itself
    // and the queue is created over its own q.
    void make() {
        t.dtq_id = H(audio_cre_dtq(q, 16));
        t.mpl_id = H(audio_cre_mpl(audio_zalloc(1024), 1024));
        t.chain = &c;
        c.in_channels = c.out_channels = 2;
        c.in_samples = c.out_samples = 1024;
    }
    // Stands in for the task loop: polls until the queue returns an error, applies each message to
    // the chain, then returns its memory to the pool. Until this runs, what the setters have sent
    // has no effect on the chain.
    void pump() {
        VP_INT v = 0;
        while (audio_prcv_dtq(t.dtq_id, &v) == 0) {
            chain_msg(&c, reinterpret_cast<au_msg *>(v));
            audio_free(t.mpl_id, reinterpret_cast<void *>(v));
        }
    }
};

TEST_F(Audio, FadeSetterKeepsLongFadesExact)
{
    run_audio(
        [] {
            static fake_task f;
            f = fake_task{};
            f.make();
            ASSERT_EQ(effect_fade_install(&f.t, &f.c, 2, nullptr), 0);
            EXPECT_EQ(effect_fade_set(&f.t, &f.c, 2, 48000, FADE_OUT, 1000), -1);   // not enabled yet
            effect_fade_enable(&f.t, &f.c, 2);
            f.pump();
            // The step is worked out from the current gain, so the gain is set to full scale
            // before the fade out is requested.
            static_cast<effect_fade_cfg *>(f.c.slots[2]->cfg)->gain = W(0x7fffffff);
            // 100 s at 48 kHz: time x rate is 4.8e9, past 32 bits.
            ASSERT_EQ(effect_fade_set(&f.t, &f.c, 2, 48000, FADE_OUT, 100000), 0);
            f.pump();
            const effect_fade_cfg *cfg = static_cast<const effect_fade_cfg *>(f.c.slots[2]->cfg);
            EXPECT_EQ(cfg->steps_left, 4800000u);
            // Truncates to -447 per sample.
            EXPECT_EQ(cfg->step, W(-int64_t(0x7fffffff) / 4800000));
            EXPECT_EQ(cfg->phase, 3);
            // The volume setter: 32 halves the signal through the chain.
            ASSERT_EQ(effect_volume_install(&f.t, &f.c, 4), 0);
            // No separate enable call is made for this slot: after the pump, the volume setting
            // alone must have enabled it.
            effect_volume_set(&f.t, &f.c, 4, 32);
            f.pump();
            EXPECT_EQ(*static_cast<W *>(f.c.slots[4]->cfg), W(16384 << 16));
            EXPECT_TRUE(chain_slot_enabled(&f.c, 4));
        },
        1000, false);
}

}  // namespace
