// The calibration-curve effect in the audio input's chain, on the board's microphone tone: the
// microphone measurement (level and THD+N), the normal calibration deriving and applying a curve,
// a stored curve applied, the identity when the unit has no curve set, and the refusals; and the
// fixed-point FFT against a direct transform.
#include "audio_fixture.h"

#include <complex>
#include <map>

#include "audio/au_api.h"
#include "audio/calibre.h"

namespace {

using audiotest::Audio;
using audiotest::consumer;

// The input's frames as the consumer takes them, by channel.
struct taken {
    std::vector<W> ch[2];
};
void drain(consumer &c, taken &t, int ms)
{
    static W buf[2 * 1024];
    const UW end = audio_now_ms() + UW(ms);
    while (audio_now_ms() < end) {
        while (abu_samples_readable(c.unit) >= 1024) {
            UW lof = 0;
            abu_read(&c.node, buf, 4, 1024, 2, &lof, 1024);
            for (int k = 0; k < 2; k++) t.ch[k].insert(t.ch[k].end(), buf + k * 1024, buf + (k + 1) * 1024);
        }
        dly_tsk(5);
    }
}
// RMS in dBFS of samples [from, to) of a Q31 channel.
double rms_db(const std::vector<W> &s, size_t from, size_t to)
{
    double acc = 0;
    for (size_t i = from; i < to; i++) acc += double(s[i]) * s[i];
    return 10 * std::log10(acc / double(to - from) / 4.611686018427388e18);
}

std::vector<UB> nvd_obj;
bool nvd_present;
const audio_nvd_ops test_nvd = {
    .load = [](UW nvd, UW obj, void *buf, UW size) {
        if (!nvd_present || nvd != CALIBRE_NVD || obj != CALIBRE_NVD_OBJECT || nvd_obj.size() != size) return -1;
        memcpy(buf, nvd_obj.data(), size);
        return 0;
    },
    .save = [](UW, UW, const void *buf, UW size) {
        nvd_obj.assign(static_cast<const UB *>(buf), static_cast<const UB *>(buf) + size);
        nvd_present = true;
        return 0;
    },
};

std::map<UW, UW> events;
void count_event(UW ev, UW, UW) { events[ev]++; }

class AudioCalib : public Audio {
protected:
    consumer c;
    taken t;
    void SetUp() override
    {
        Audio::SetUp();
        events.clear();
        nvd_present = false;
        nvd_obj.clear();
    }
    void TearDown() override
    {
        audio_register_nvd(nullptr);
        Audio::TearDown();
    }
    // The input running into the consumer, the callbacks attached.
    void start()
    {
        audio_register_nvd(&test_nvd);
        ASSERT_EQ(audio_event_callback_attach(count_event), 0);
        c.attach(32, 1024);
        ASSERT_EQ(ain_task_start(), 0);
    }
    int setup(calibre_param p) { return audio_effect_calibre_setup(ain_task_inst(), ain_chain(), AIN_SLOT_CALIBRE, &p); }
    // Waits for the measurement's report (taking the frames meanwhile).
    int wait_done(int ms = 3000)
    {
        int st = -1;
        for (int i = 0; i < ms / 20 && (st = check_audio_calibre_status()) == -1; i++) drain(c, t, 20);
        return st;
    }
};

// The microphone calibration of a -20 dBFS tone at 1 kHz: -20 dBFS on the right channel (0 dB of
// ADC gain), the microphone gain's more on the left, a small THD+N, the done event once.
TEST_F(AudioCalib, MicrophoneCalibrationMeasuresTheToneLevelAndThdN)
{
    ASSERT_TRUE(soc::audio_in_tone(1000, -20));
    W dbfs[2] = {}, thd[2] = {};
    int st = 1, bad_bin = 0;
    double gl = 0;
    run_audio([&] {
        start();
        gl = soc::es8388_adc_gain_db(0);
        drain(c, t, 200);
        bad_bin = setup({1, CALIBRE_MODE_MIC, 0, 0, nullptr, nullptr, 1024});
        // Bin 42: centre 42.5 x 48000 / 2048 = 996 Hz.
        ASSERT_EQ(setup({1, CALIBRE_MODE_MIC, 0, 0, nullptr, nullptr, 42}), 0);
        st = wait_done();
        ASSERT_NE(get_audio_calibre_dBFS(), nullptr);
        memcpy(dbfs, get_audio_calibre_dBFS(), sizeof dbfs);
        memcpy(thd, get_audio_calibre_THD_N(), sizeof thd);
        drain(c, t, 500);
        ain_task_stop();
    });
    const std::string u = uart_text();
    EXPECT_EQ(bad_bin, -1);
    EXPECT_NE(u.find("AUCALIB: tone bin 1024 is not a bin (0 to 1023)"), std::string::npos);
    EXPECT_EQ(st, 0);
    EXPECT_NEAR(dbfs[1], -20, 1);
    EXPECT_NEAR(dbfs[0], -20 + gl, 1.5);
    for (int k = 0; k < 2; k++) {
        EXPECT_GE(thd[k], 0) << k;
        EXPECT_LT(thd[k], 33) << "THD+N of a clean tone below 0.1 % (Q15) " << k;
    }
    EXPECT_EQ(events[AUDIO_EV_MIC_CALIB_DONE], 1u);
    EXPECT_NE(u.find("[CALIBRATION] MIC AUDIO CALIBRATION DONE!!"), std::string::npos);
}

// A stored curve of +1 over the tone's bins (right channel) halves the tone there: 6 dB less;
// -1 raises it as far as the headroom allows; the left channel's curve of 0 leaves it. A unit without a curve set applies the
// identity (said once): the tone passes at its level, a frame later.
TEST_F(AudioCalib, StoredCurvesApplyAsPowersOfTwoAndNoCurveIsTheIdentity)
{
    ASSERT_TRUE(soc::audio_in_tone(1000, -20));
    struct step {
        int byte;
        double before, after[2];
    } steps[3] = {{1, 0, {0, 0}}, {-1, 0, {0, 0}}, {0, 0, {0, 0}}};
    size_t said = 0;
    run_audio(
        [&] {
            start();
            for (step &s : steps) {
                nvd_obj.assign(CALIBRE_SET_BYTES, 0);
                nvd_present = s.byte != 0;
                for (UW k = 30; k < 56; k++) nvd_obj[2 * CALIBRE_CURVE_BYTES + 1024 + k] = UB(s.byte);
                const size_t at = t.ch[1].size();
                drain(c, t, 300);
                s.before = rms_db(t.ch[1], at, t.ch[1].size());
                ASSERT_EQ(setup({0, CALIBRE_MODE_NORMAL, 2, 1, nullptr, nullptr, 0}), 0);
                drain(c, t, 200);
                const size_t from = t.ch[1].size();
                drain(c, t, 500);
                for (int k = 0; k < 2; k++) s.after[k] = rms_db(t.ch[k], from, t.ch[k].size());
                s.after[0] -= rms_db(t.ch[0], at, from - 4800);
                ASSERT_EQ(setup({0, CALIBRE_MODE_NORMAL, 2, 0, nullptr, nullptr, 0}), 0);
                drain(c, t, 100);
            }
            ain_task_stop();
        },
        20000);
    const std::string u = uart_text();
    for (size_t at = u.find("the identity curve applies"); at != std::string::npos; at = u.find("the identity curve applies", at + 1)) said++;
    EXPECT_EQ(said, 1u);
    for (const step &s : steps) {
        SCOPED_TRACE(s.byte);
        EXPECT_NEAR(s.before, -23.0, 0.3);
        if (s.byte >= 0) {
            EXPECT_NEAR(s.after[1] - s.before, -6.02 * s.byte, 1.0);
        } else {
            // A boost stops where the bin keeps 2 bits of headroom, and the block scaling leaves
            // a tone little: some of the 6 dB.
            EXPECT_GT(s.after[1] - s.before, 0.5);
            EXPECT_LT(s.after[1] - s.before, 6.02 * -s.byte + 1.0);
        }
        EXPECT_NEAR(s.after[0], 0.0, 0.3) << "the left channel's curve is 0";
    }
}

// The normal calibration: the tone's bins above the reference get a curve byte each (the others 0),
// the curve applies at once and lowers the tone; a limit the tone passes fails it, reported once.
TEST_F(AudioCalib, NormalCalibrationDerivesACurveAppliesItAndAFailureIsReportedOnce)
{
    ASSERT_TRUE(soc::audio_in_tone(1000, -20));
    static B ref[1024], limit[1024], tight[1024];
    for (int k = 0; k < 1024; k++) ref[k] = 12, limit[k] = 31, tight[k] = 31;
    tight[42] = 1;
    int st = 1, st_fail = 1, no_tables = 0, saved = -1;
    std::vector<B> curve;
    double before = 0, after = 0;
    size_t fail_events_later = 0;
    run_audio(
        [&] {
            start();
            no_tables = setup({1, CALIBRE_MODE_NORMAL, 1, 0, nullptr, limit, 0});
            drain(c, t, 300);
            before = rms_db(t.ch[1], t.ch[1].size() - 9600, t.ch[1].size());
            ASSERT_EQ(setup({1, CALIBRE_MODE_NORMAL, 1, 0, ref, limit, 0}), 0);
            st = wait_done();
            const B *cv = get_audio_calibre_curve(1);
            ASSERT_NE(cv, nullptr);
            drain(c, t, 200);
            const size_t from = t.ch[1].size();
            drain(c, t, 400);
            after = rms_db(t.ch[1], from, t.ch[1].size());
            saved = save_audio_calibre_curve();
            curve.assign(nvd_obj.begin() + 2048, nvd_obj.begin() + 4096);
            ASSERT_EQ(setup({1, CALIBRE_MODE_NORMAL, 0, 0, ref, tight, 0}), 0);
            st_fail = wait_done();
            drain(c, t, 1000);
            fail_events_later = events[AUDIO_EV_CALIB_FAILED];
            ain_task_stop();
        },
        20000);
    EXPECT_EQ(no_tables, -1);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(saved, 0);
    ASSERT_EQ(curve.size(), 2048u);
    // The right channel's bins at the tone carry attenuation, bins far from it none.
    EXPECT_GT(curve[1024 + 42], 0);
    EXPECT_EQ(curve[1024 + 500], 0);
    EXPECT_EQ(curve[1024 + 1000], 0);
    EXPECT_LT(after, before - 6.02 * curve[1024 + 42] / 2) << "the derived curve lowers the tone";
    EXPECT_EQ(events[AUDIO_EV_CALIB_DONE], 1u);
    EXPECT_EQ(st_fail, -2);
    EXPECT_EQ(fail_events_later, 1u) << "a failure is reported once, not after every frame";
}

// The effect's transform on frames of our own once the input has stopped (the live configuration
// stays): with the identity curve applied the output is the input's top 16 bits a frame later,
// within a few units of 16 bits, the first frame silent as nearly; a full-scale frame saturates nowhere;
// with the slot neither measuring nor applying, a frame passes untouched.
TEST_F(AudioCalib, TheIdentityCurveGivesTheInputBackAFrameLater)
{
    audio_effect *e = nullptr;
    run_audio([&] {
        start();
        ASSERT_EQ(setup({0, CALIBRE_MODE_NORMAL, 0, 1, nullptr, nullptr, 0}), 0);
        drain(c, t, 200);
        ain_task_stop();
        e = ain_chain()->slots[AIN_SLOT_CALIBRE];
    });
    ASSERT_NE(e, nullptr);
    struct {
        const char *name;
        double amp;   // of full scale
    } rows[] = {{"quiet noise", 0.001}, {"loud noise", 0.5}, {"full scale", 1.0}};
    uint32_t r = 99;
    auto sample = [&](double amp) {
        r = r * 1103515245u + 12345u;
        return W(amp * double(W(r)));
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Two frames of history cleared by the setup are the silence a fresh start sees.
        static W frames[4][2 * 1024], out[4][2 * 1024];
        for (auto &f : frames)
            for (W &v : f) v = sample(row.amp);
        W zero[2 * 1024] = {};
        for (int i = 0; i < 2; i++) {
            memcpy(out[0], zero, sizeof zero);
            e->in_buffer = e->out_buffer = out[0];
            e->in_channels = 2, e->in_samples = 1024;
            e->process(e);   // flushes what the running input left
        }
        double worst = 0, first = 0;
        for (int f = 0; f < 4; f++) {
            memcpy(out[f], frames[f], sizeof out[f]);
            e->in_buffer = e->out_buffer = out[f];
            ASSERT_EQ(e->process(e), 0);
            for (int k = 0; k < 2 * 1024; k++) {
                if (f == 0) {
                    first = std::max(first, std::fabs(double(out[0][k])) / 65536.0);
                    continue;
                }
                const double want = double(frames[f - 1][k] >> 16) * 65536.0;
                worst = std::max(worst, std::fabs(double(out[f][k]) - want) / 65536.0);
            }
        }
        EXPECT_LT(first, 4.0) << "the frame after silence is silent (units of 16 bits)";
        EXPECT_LT(worst, 4.0) << "units of 16 bits";
    }
    // A measurement over: the slot passes frames untouched.
    static W plain[2 * 1024], copy[2 * 1024];
    for (W &v : plain) v = sample(0.3);
    memcpy(copy, plain, sizeof copy);
    UW *cfg = static_cast<UW *>(e->cfg);
    cfg[3] = 0;   // apply
    e->in_buffer = e->out_buffer = plain;
    e->process(e);
    EXPECT_EQ(memcmp(plain, copy, sizeof copy), 0);
}

// The fixed-point FFT against a direct transform (1/n, e^+): within a few units of its Q14
// twiddles; sizes it does not serve are refused.
TEST(AudioFft, FixedCfftMatchesTheDirectTransformAndRefusesOtherSizes)
{
    for (UW n : {4u, 8u, 16u, 32u, 64u, 128u, 512u}) {
        SCOPED_TRACE(n);
        std::vector<W> in(2 * n), out(2 * n);
        uint32_t r = 7;
        for (W &v : in) v = W((r = r * 1103515245u + 12345u) >> 4) - (1 << 27);
        ASSERT_EQ(fixed_cfft(in.data(), out.data(), n), 0);
        double err = 0, sig = 0;
        for (UW k = 0; k < n; k++) {
            std::complex<double> acc = 0;
            for (UW j = 0; j < n; j++) acc += std::complex<double>(in[2 * j], in[2 * j + 1]) * std::polar(1.0, 2 * M_PI * j * k / n);
            acc /= n;
            err = std::max(err, std::abs(acc - std::complex<double>(out[2 * k], out[2 * k + 1])));
            sig = std::max(sig, std::abs(acc));
        }
        EXPECT_LT(err, sig * 1e-3);
    }
    std::vector<W> in(2048), out(2048, 5);
    EXPECT_EQ(fixed_cfft(in.data(), out.data(), 1024), 1);
    EXPECT_EQ(fixed_cfft(in.data(), out.data(), 256), 1);
    EXPECT_EQ(out[0], 5);
}

}  // namespace
