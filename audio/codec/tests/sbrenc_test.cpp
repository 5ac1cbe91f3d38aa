// The SBR encoder: its tuning and frequency band tables (the crossover the core takes), the
// header repeated at its period (the fraction of a period at 44.1 kHz dropped) and sent again
// after a new tuning, the payload's first bits, and the envelopes and noise floors read back by
// the camera's own SBR decoder as the encoder coded them, in both directions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "aucodec/aacdec/aacdec_internal.h"
#include "aucodec/aacdec/aacdec_sbr.h"
#include "aucodec/aacenc/sbr_enc.h"
#include "aucodec/aacenc/ps_enc.h"
#include "aucodec/aacenc/sbr_grid.h"

namespace {

sbrenc_state state;
sbrenc_scratch scratch;

TEST(Sbrenc, SbrRunsWhereTheTuningTableHasARow)
{
    int32_t core = 0;
    EXPECT_EQ(sbrenc_possible(64000, 2, 48000, &core), 1);
    EXPECT_EQ(core, 24000);
    EXPECT_EQ(sbrenc_possible(64000, 2, 24000, &core), 0);    // input below 32 kHz
    EXPECT_EQ(sbrenc_possible(12000, 2, 48000, &core), 0);    // under the first stereo row
    EXPECT_EQ(sbrenc_possible(128001, 2, 48000, &core), 0);   // over the last
    EXPECT_EQ(sbrenc_possible(8000, 1, 32000, &core), 1);
    EXPECT_EQ(core, 16000);
    const sbrenc_tuning *t = sbrenc_find_tuning(64000, 2, 24000);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->start_freq, 14);
    EXPECT_EQ(t->stop_freq, 8);
    EXPECT_EQ(t->stereo_mode, 1);
}

TEST(Sbrenc, TheFrequencyTablesFollowTheStandard)
{
    sbrenc_freq_tables t;
    // 48 kHz, start 14: k0 = 11 + 16; stop 8: 21 plus the eight smallest stop steps.
    ASSERT_EQ(sbrenc_make_freq_tables(&t, 48000, 14, 8, 1, 1, 3, 0), 0);
    EXPECT_EQ(t.k0, 27);
    EXPECT_GT(t.k2, t.k0);
    EXPECT_LE(t.k2 - t.k0, 32);
    EXPECT_EQ(t.master[0], t.k0);
    EXPECT_EQ(t.master[t.n_master], t.k2);
    EXPECT_EQ(t.n_master % 2, 0);
    for (int i = 0; i < t.n_master; i++) EXPECT_GT(t.master[i + 1], t.master[i]);
    // The low resolution takes every other border of the high one, the noise bands fewer still.
    EXPECT_EQ(t.n_low, (t.n_high + 1) / 2);
    EXPECT_EQ(t.low[t.n_low], t.high[t.n_high]);
    EXPECT_GE(t.n_noise, 1);
    EXPECT_LE(t.n_noise, 5);
    EXPECT_EQ(t.noise[t.n_noise], t.k2);
    // Another rate, or a range wider than 32 bands at 48 kHz, is refused.
    EXPECT_EQ(sbrenc_make_freq_tables(&t, 24000, 5, 9, 2, 1, 2, 0), 1);
    EXPECT_EQ(sbrenc_make_freq_tables(&t, 48000, 0, 15, 2, 1, 2, 0), 1);
    // Linear bands.
    ASSERT_EQ(sbrenc_make_freq_tables(&t, 44100, 5, 9, 0, 1, 2, 0), 0);
    for (int i = 0; i < t.n_master; i++) EXPECT_LE(t.master[i + 1] - t.master[i], 3);
}

TEST(Sbrenc, TheCrossoverIsTheStartOfTheSbrRange)
{
    ASSERT_EQ(sbrenc_open(&state, 64000, 2, 24000), 0);
    EXPECT_EQ(state.crossover, (48000 * 27 / 64 + 1) / 2);   // 10125 Hz
    EXPECT_EQ(sbrenc_open(&state, 12000, 2, 24000), 1);
}

// Whether each of `frames` payloads carries the header (the bit after the extension type).
std::vector<int> header_flags(int32_t bit_rate, int32_t channels, int32_t core_rate, int frames)
{
    EXPECT_EQ(sbrenc_open(&state, bit_rate, channels, core_rate), 0);
    std::vector<int16_t> pcm(2048 * (size_t)channels);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (int16_t)(8000 * std::sin(0.37 * (double)i));
    std::vector<int> flags;
    aacenc_sbr_payload p;
    for (int f = 0; f < frames; f++) {
        const int32_t bytes = sbrenc_encode(&state, pcm.data(), channels, &p, &scratch);
        EXPECT_GT(bytes, 0);
        EXPECT_EQ(p.buf[0] >> 4, 13);   // EXT_SBR_DATA
        flags.push_back((p.buf[0] >> 3) & 1);
    }
    return flags;
}

TEST(Sbrenc, TheHeaderRepeatsEverySecondInWholeFrames)
{
    const struct {
        int32_t core_rate, period;
    } cases[] = {{24000, 23}, {22050, 21}, {16000, 15}};
    for (const auto &c : cases) {
        const std::vector<int> flags = header_flags(32000, 1, c.core_rate, 3 * c.period + 1);
        for (int f = 0; f < (int)flags.size(); f++) EXPECT_EQ(flags[(size_t)f], f % c.period == 0) << c.core_rate << " " << f;
    }
    // A new tuning (a bit-rate change) starts over with a header in its first frame, with the
    // new crossover.
    const int32_t before = state.crossover;
    EXPECT_EQ(header_flags(64000, 2, 24000, 2), (std::vector<int>{1, 0}));
    EXPECT_EQ(header_flags(32000, 2, 24000, 1), (std::vector<int>{1}));
    EXPECT_NE(state.crossover, before);
}

// A quiet noise bed with loud noise bursts struck at the given samples.
std::vector<int16_t> bursts(int frames, const std::vector<int> &at)
{
    std::mt19937 rng(7);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<int16_t> x((size_t)frames * 2048);
    for (int16_t &v : x) v = (int16_t)(300 * g(rng));
    for (int a : at)
        for (int i = 0; i < 700 && a + i < (int)x.size(); i++)
            x[(size_t)(a + i)] = (int16_t)std::lrint(std::clamp(12000 * g(rng), -32000.0, 32000.0));
    return x;
}

// The frame class of each mono payload (after the extension type, the header and bs_data_extra).
std::vector<int> frame_classes(const std::vector<int16_t> &x)
{
    EXPECT_EQ(sbrenc_open(&state, 32000, 1, 24000), 0);
    std::vector<int> classes;
    aacenc_sbr_payload p;
    for (size_t f = 0; f + 2048 <= x.size(); f += 2048) {
        EXPECT_GT(sbrenc_encode(&state, x.data() + f, 1, &p, &scratch), 0);
        const int bit = 4 + p.header_bits + 1;
        classes.push_back(((p.buf[bit / 8] << 8 | p.buf[bit / 8 + 1]) >> (14 - bit % 8)) & 3);
    }
    return classes;
}

TEST(Sbrenc, StruckBurstsSetOffVariableGrids)
{
    // The frames' grids lag the input by two frames. A lone burst: FIXVAR, then VARFIX from the
    // borders it carried, then FIXFIX again; bursts in two frames running: FIXVAR, VARVAR. (The
    // noise starting from silence is an onset too.)
    const std::vector<int> c = frame_classes(bursts(16, {4 * 2048 + 600, 10 * 2048 + 600, 11 * 2048 + 600}));
    const std::vector<int> want = {SBRENC_FIXFIX, SBRENC_FIXVAR, SBRENC_VARFIX, SBRENC_FIXFIX, SBRENC_FIXFIX,
                                   SBRENC_FIXFIX, SBRENC_FIXVAR, SBRENC_VARFIX, SBRENC_FIXFIX, SBRENC_FIXFIX,
                                   SBRENC_FIXFIX, SBRENC_FIXFIX, SBRENC_FIXVAR, SBRENC_VARVAR, SBRENC_VARFIX,
                                   SBRENC_FIXFIX};
    EXPECT_EQ(c, want);
    // Steady noise keeps FIXFIX once it has started.
    const std::vector<int> steady = frame_classes(bursts(8, {}));
    for (size_t f = 3; f < steady.size(); f++) EXPECT_EQ(steady[f], SBRENC_FIXFIX) << f;
}

// Every tuning row's frequency tables open (within the encoder's band limit).
TEST(Sbrenc, EveryTuningRowOpens)
{
    for (int32_t core : {16000, 22050, 24000})
        for (int32_t ch = 1; ch <= 2; ch++)
            for (int32_t rate = 8000; rate <= 128000; rate += 250)
                if (sbrenc_find_tuning(rate, ch, core)) {
                    EXPECT_EQ(sbrenc_open(&state, rate, ch, core), 0) << core << " " << ch << " " << rate;
                }
}

// Payloads of combed noise (ripples across the high band, so that its envelopes change more
// across frequency than from frame to frame) whose level drifts slowly, with bursts (every grid
// class, both frequency resolutions; mono, and stereo coupled and apart), read by the camera's
// SBR decoder: every frame reads without an error, and after each frame the decoder's last
// envelope and noise floors are what the encoder holds as the decoder's values. Many frames
// code their first envelope in time direction; the first frame and every frame with a header
// code across frequency.
TEST(Sbrenc, TheDecoderReadsBackTheEnvelopesInBothDirections)
{
    static aacdec_sbr dec_mem;
    static float core[2][1024], out[2][2048];
    // Mono; stereo at 48 kbit/s (left/right or coupled, whichever is cheaper); stereo at 64 kbit/s
    // (left/right only).
    const struct {
        int32_t ch, bit_rate, mode;
    } configs[] = {{1, 32000, SBRENC_STEREO_MONO}, {2, 48000, SBRENC_STEREO_SWITCH}, {2, 64000, SBRENC_STEREO_LR}};
    for (int32_t rate : {32000, 44100, 48000})
        for (const auto &cfg : configs) {
            const int32_t ch = cfg.ch;
            const std::string tag = std::to_string(rate) + " " + std::to_string(cfg.bit_rate);
            ASSERT_EQ(sbrenc_open(&state, cfg.bit_rate, ch, rate / 2), 0) << tag;
            ASSERT_EQ(state.stereo_mode, cfg.mode);
            aacdec_sbr *dec = aacdec_sbr_open(rate / 2, 1024, 0, 0, &dec_mem);
            ASSERT_NE(dec, nullptr);
            const int frames = 60;
            const std::vector<int16_t> mono = bursts(frames * ch, {6 * 2048 + 300, 20 * 2048 + 1500, 21 * 2048 + 900});
            std::vector<int16_t> x((size_t)frames * 2048 * ch);
            const size_t lag = 9 * (size_t)ch;
            for (size_t i = 0; i < x.size(); i++) {
                const double drift = 1.0 + 0.8 * std::sin(2 * M_PI * (double)(i / ch) / (frames * 2048 / 3.0));
                // In the second half the right channel's ripples lie elsewhere.
                const size_t l = ch == 2 && i % 2 == 1 && i >= x.size() / 2 ? 5 * (size_t)ch : lag;
                const double combed = mono[i] + (i >= l ? 0.8 * mono[i - l] : 0.0);
                x[i] = (int16_t)std::clamp(combed * drift, -32000.0, 32000.0);
            }
            aacenc_sbr_payload p;
            int time_coded = 0, coupled = 0;
            for (int f = 0; f < frames; f++) {
                const int32_t bytes = sbrenc_encode(&state, x.data() + (size_t)f * 2048 * ch, ch, &p, &scratch);
                ASSERT_GT(bytes, 0);
                aacdec_bits area;
                aacdec_bits_init(&area, p.buf, bytes);
                const aacdec_sbr_payload pl = {.start_bit = 4, .bits = bytes * 8 - 4, .crc = 0, .pair = (uint8_t)(ch == 2),
                                               .channel = 0};
                int32_t out_ch = ch;
                ASSERT_EQ(aacdec_sbr_frame(dec, &area, &pl, 1, rate / 2, core, &out_ch, out), AACDEC_SBR_OK) << tag << " " << f;
                ASSERT_EQ(dec->error, 0) << tag << " " << f;
                const bool header = p.header_bits > 1;
                coupled += state.coupled;
                for (int c = 0; c < ch; c++) {
                    const int scale = state.coupled && c == 1 ? 2 : 1;   // balance values come doubled
                    const aacdec_sbr_channel &dc = dec->ch[c];
                    const sbrenc_env_coder &ec = state.ch[c].env_coder, &nc = state.ch[c].noise_coder;
                    const sbrenc_freq_tables &t = state.tables;
                    const int last = dc.num_env;
                    for (int k = 0, lo = 0; k < (dc.freq_res[last] ? t.n_high : t.n_low); k++) {
                        const int top = dc.freq_res[last] ? t.high[k + 1] : t.low[k + 1];
                        for (; lo < t.n_high && t.high[lo] < top; lo++)
                            ASSERT_EQ(dc.env_q[last][k], scale * ec.prev[lo]) << tag << " frame " << f << " band " << k;
                    }
                    for (int b = 0; b < t.n_noise; b++) ASSERT_EQ(dc.noise_q[dc.num_noise][b], scale * nc.prev[b]) << tag << " " << f;
                    if (f == 0 || header) {
                        EXPECT_EQ(dc.df_env[0], 0) << tag << " " << f;
                        EXPECT_EQ(dc.df_noise[0], 0) << tag << " " << f;
                    }
                    time_coded += dc.df_env[0];
                }
            }
            EXPECT_GT(time_coded, frames * ch / 4) << tag;
            if (cfg.mode == SBRENC_STEREO_SWITCH) {
                EXPECT_GT(coupled, frames / 3) << tag;
            } else {
                EXPECT_EQ(coupled, 0) << tag;
            }
        }
}

// A payload too long for the fill element is dropped (length 0; the limit is lowered here to
// make ordinary payloads too long): the decoder conceals that frame, the next frame codes its
// values across frequency (the decoder did not get the dropped ones) and carries the header that
// was due, and the stream reads on without an error.
TEST(Sbrenc, ADroppedPayloadIsFollowedByOneTheDecoderCanRead)
{
    static aacdec_sbr dec_mem;
    static float core[2][1024], out[2][2048];
    for (int32_t ch : {1, 2}) {
        ASSERT_EQ(sbrenc_open(&state, 64000, ch, 24000), 0);
        aacdec_sbr *dec = aacdec_sbr_open(24000, 1024, 0, 0, &dec_mem);
        ASSERT_NE(dec, nullptr);
        const int frames = 30;
        const std::vector<int16_t> x = bursts(frames * ch, {});
        aacenc_sbr_payload p;
        // Frames 0 (the first header) and 12 dropped.
        for (int f = 0; f < frames; f++) {
            state.payload_limit = f == 0 || f == 12 ? 4 : AACENC_SBR_PAYLOAD_BYTES;
            const int32_t bytes = sbrenc_encode(&state, x.data() + (size_t)f * 2048 * ch, ch, &p, &scratch);
            const std::string tag = std::to_string(ch) + " frame " + std::to_string(f);
            if (f == 0 || f == 12) {
                EXPECT_EQ(bytes, 0) << tag;
                EXPECT_EQ(state.ch[0].env_coder.valid, 0);
            } else {
                ASSERT_GT(bytes, 4) << tag;
            }
            aacdec_bits area;
            aacdec_bits_init(&area, p.buf, bytes > 0 ? bytes : 1);
            const aacdec_sbr_payload pl = {.start_bit = 4, .bits = bytes * 8 - 4, .crc = 0, .pair = (uint8_t)(ch == 2),
                                           .channel = 0};
            int32_t out_ch = ch;
            const int32_t r = aacdec_sbr_frame(dec, &area, &pl, bytes > 0 ? 1 : 0, 24000, core, &out_ch, out);
            if (f == 0) {
                EXPECT_EQ(r, AACDEC_SBR_NOT_RUN);   // nothing to start from
                continue;
            }
            if (f == 12) continue;   // concealed
            ASSERT_EQ(r, AACDEC_SBR_OK) << tag;
            ASSERT_EQ(dec->error, 0) << tag;
            if (f == 1 || f == 13) {
                EXPECT_EQ(p.header_bits > 1, f == 1) << tag;   // the header due in frame 0 goes with frame 1
                for (int c = 0; c < ch; c++) {
                    EXPECT_EQ(dec->ch[c].df_env[0], 0) << tag;
                    EXPECT_EQ(dec->ch[c].df_noise[0], 0) << tag;
                }
            }
            for (int c = 0; c < ch; c++)
                for (int b = 0; b < state.tables.n_noise; b++)
                    ASSERT_EQ(dec->ch[c].noise_q[dec->ch[c].num_noise][b], state.ch[c].noise_coder.prev[b]) << tag;
        }
        // The header period starts over from frame 1.
        EXPECT_EQ(state.header_countdown, (frames - 1) % state.header_period);
    }
}

// The PS coder's quantiser at its edges, and the frames the parameter coding gives in the
// cases that matter: neutral parameters switch both off in the header with no codewords; a
// repeated frame needs only four bits after the identifier; a coder whose buffer still holds bits
// writes nothing.
TEST(PsencCoder, ThresholdsHeadersAndRepeatedFrames)
{
    EXPECT_EQ(aacenc_ps_iid_index(10560687), 0);
    EXPECT_EQ(aacenc_ps_iid_index(10560688), 1);
    EXPECT_EQ(aacenc_ps_iid_index(6663274), 0);
    EXPECT_EQ(aacenc_ps_iid_index(6663273), -1);
    EXPECT_EQ(aacenc_ps_iid_index(INT32_MAX), 7);
    EXPECT_EQ(aacenc_ps_iid_index(0), -7);
    EXPECT_EQ(aacenc_ps_icc_index(INT32_MAX), 0);
    EXPECT_EQ(aacenc_ps_icc_index(2080132118), 0);
    EXPECT_EQ(aacenc_ps_icc_index(2080132117), 1);
    EXPECT_EQ(aacenc_ps_icc_index(0), 5);
    EXPECT_EQ(aacenc_ps_icc_index(INT32_MIN), 7);

    static psenc_state ps;
    psenc_init(&ps, 40000);
    ASSERT_EQ(ps.n_bands, 20);
    const auto bits_of = [&](int32_t n) {
        uint32_t v = 0;
        for (int32_t i = 0; i < n; i++) v = v << 1 | aacenc_bitbuf_read(&ps.coder.bits, 1);
        return v;
    };
    // Neutral: identifier 2, header with iid and icc off, no extension, frame class 0, no envelope.
    ASSERT_EQ(psenc_write(&ps, 0), 9);
    EXPECT_EQ(bits_of(9), 0b101000000u);   // 10 1 0 0 0 0 00
    ASSERT_EQ(psenc_write(&ps, 0), 6);   // the same again: no header
    EXPECT_EQ(bits_of(6), 0b100000u);     // 10 0 0 00
    // Panned parameters: a header (iid on in mode 1, icc off), one envelope across frequency.
    for (int f = 0; f <= PSENC_LAG; f++)
        for (int b = 0; b < PSENC_BANDS; b++) ps.iid[f][b] = 59385187;   // 8.5 dB: index 4
    const int32_t n = psenc_write(&ps, 0);
    EXPECT_EQ(bits_of(13), 0b1011001000010u);   // 10 1 1 001 0 0 0 01 0
    ps.coder.bits.fill = 0;
    EXPECT_GT(n, 14);
    EXPECT_EQ(psenc_write(&ps, 0), 6);   // unchanged: no header, no envelope
    // Forced: the header again and frequency direction.
    EXPECT_EQ(psenc_write(&ps, 1), n);
    // A coder whose buffer still holds bits.
    aacenc_ps_coder c = ps.coder;
    EXPECT_EQ(aacenc_ps_write_data(&c, 0), -1);
    EXPECT_EQ(c.bits.fill, n);
}

// The analysis: a silent right channel gives the largest intensity difference in every band,
// identical channels a ratio of 1 and full coherence, and opposite channels a coherence at the
// bottom in the bands measured by the real cross term; ten bands below 21 kbit/s.
TEST(PsencAnalysis, SilentIdenticalAndOppositeChannels)
{
    static sbrenc_qmf_planes l, r, neg, zero;
    std::mt19937 rng(9);
    std::normal_distribution<double> g(0.0, 3000.0);
    for (int s = 0; s < 32; s++)
        for (int k = 0; k < 64; k++) {
            l.re[s][k] = (int16_t)std::lrint(g(rng));
            l.im[s][k] = (int16_t)std::lrint(g(rng));
            neg.re[s][k] = (int16_t)-l.re[s][k];
            neg.im[s][k] = (int16_t)-l.im[s][k];
        }
    static psenc_state ps;
    psenc_init(&ps, 40000);
    psenc_analyse(&ps, l, 3, zero, 3);
    for (int b = 0; b < PSENC_BANDS; b++) EXPECT_EQ(ps.iid[PSENC_LAG][b], INT32_MAX) << b;
    r = l;
    psenc_init(&ps, 40000);   // (the hybrid filters keep the last frame's slots)
    psenc_analyse(&ps, l, 3, r, 3);
    for (int b = 0; b < PSENC_BANDS; b++) {
        EXPECT_EQ(aacenc_ps_iid_index(ps.iid[PSENC_LAG][b]), 0) << b;
        EXPECT_EQ(aacenc_ps_icc_index(ps.icc[PSENC_LAG][b]), 0) << b;
    }
    // The same at another scale (the right's planes at half the left's scale).
    for (int s = 0; s < 32; s++)
        for (int k = 0; k < 64; k++) r.re[s][k] = (int16_t)(l.re[s][k] / 2), r.im[s][k] = (int16_t)(l.im[s][k] / 2);
    psenc_init(&ps, 40000);
    psenc_analyse(&ps, l, 3, r, 2);
    for (int b = 0; b < PSENC_BANDS; b++) EXPECT_EQ(aacenc_ps_iid_index(ps.iid[PSENC_LAG][b]), 0) << b;
    psenc_init(&ps, 40000);
    psenc_analyse(&ps, l, 3, neg, 3);
    for (int b = 0; b < 12; b++) EXPECT_EQ(aacenc_ps_icc_index(ps.icc[PSENC_LAG][b]), 7) << b;
    psenc_init(&ps, 20000);
    EXPECT_EQ(ps.n_bands, 10);
    EXPECT_EQ(ps.coder.mode, 0);
}

// The hybrid filters split the lowest QMF band (0 .. 375 Hz at 48 kHz): a 40 Hz tone on the left
// and a 300 Hz tone on the right lean parameter bands 0 and 1 left and 2 and 3 right (without the
// split the four would be one).
TEST(PsencAnalysis, TheHybridFiltersSplitTheLowestQmfBand)
{
    static sbrenc_qmf_bank bl, br;
    static sbrenc_qmf_planes pl, pr;
    static psenc_state ps;
    for (const auto &[fl, fr] : {std::pair{40.0, 300.0}, std::pair{300.0, 40.0}}) {
        ASSERT_EQ(sbrenc_qmf_init(&bl, 0, 2048), 0);
        ASSERT_EQ(sbrenc_qmf_init(&br, 0, 2048), 0);
        psenc_init(&ps, 40000);
        std::vector<int16_t> l(2048 * 4), r(2048 * 4);
        for (size_t n = 0; n < l.size(); n++) {
            l[n] = (int16_t)std::lrint(8000 * std::sin(2 * M_PI * fl * (double)n / 48000));
            r[n] = (int16_t)std::lrint(8000 * std::sin(2 * M_PI * fr * (double)n / 48000));
        }
        for (int f = 0; f < 4; f++) {
            sbrenc_qmf_analysis(l.data() + f * 2048, 1, &pl, &bl, &scratch.qmf);
            sbrenc_qmf_analysis(r.data() + f * 2048, 1, &pr, &br, &scratch.qmf);
            psenc_analyse(&ps, pl, bl.out_scale, pr, br.out_scale);
        }
        const int side = fl < fr ? 1 : -1;   // bands 0 and 1 follow the lower tone
        for (int b = 0; b < 4; b++)
            EXPECT_GT(side * (b < 2 ? 1 : -1) * aacenc_ps_iid_index(ps.iid[PSENC_LAG][b]), 3) << fl << " " << b;
    }
}

// HE-AAC v2 payloads read by the camera's SBR decoder with parametric stereo: stereo material
// whose parameter bands lean left and right in turn, the other way round in every frame (large
// differences across frequency and in time, so that the PS data reaches 15 bytes and more and its
// size takes the escape): every frame reads
// without an error, and after each frame the decoder's intensity and coherence indices are the
// encoder's.
TEST(Sbrenc, TheDecoderReadsTheParametricStereoData)
{
    static aacdec_sbr dec_mem;
    static float core[2][1024], out[2][2048];
    for (int32_t rate : {32000, 48000}) {
        ASSERT_EQ(sbrenc_open_ps(&state, 40000, rate / 2), 0);
        EXPECT_EQ(state.channels, 1);
        aacdec_sbr *dec = aacdec_sbr_open(rate / 2, 1024, 0, 1, &dec_mem);
        ASSERT_NE(dec, nullptr);
        aacdec_sbr_set_ps(dec, 1);
        const int frames = 12;
        std::vector<int16_t> x((size_t)frames * 2048 * 2);
        // A line in the middle of each QMF band below 35; the parameter band it lies in leans
        // left or right, in turn across the bands and every two frames.
        const int borders[13] = {3, 4, 5, 6, 7, 8, 9, 11, 14, 18, 23, 35, 64};
        for (size_t n = 0; n < x.size() / 2; n++) {
            double l = 0, r = 0;
            for (int k = 1, j = 8; k < 35; k++) {
                while (k >= borders[j - 7]) j++;
                const int band = k < 3 ? 2 * k + 2 : j;
                const double v = 700 * std::sin(M_PI * (k + 0.5) * (double)n / 64.0 + k);
                const bool left = (band + n / 4096) % 2 != 0;
                (left ? l : r) += v;
                (left ? r : l) += 0.02 * v;
            }
            x[2 * n] = (int16_t)std::clamp(l, -32000.0, 32000.0);
            x[2 * n + 1] = (int16_t)std::clamp(r, -32000.0, 32000.0);
        }
        aacenc_sbr_payload p;
        int escaped = 0;
        for (int f = 0; f < frames; f++) {
            const int32_t bytes = sbrenc_encode(&state, x.data() + (size_t)f * 4096, 2, &p, &scratch);
            ASSERT_GT(bytes, 0);
            escaped += (state.ps_enc.last_bits + 7) / 8 >= 15;
            aacdec_bits area;
            aacdec_bits_init(&area, p.buf, bytes);
            const aacdec_sbr_payload pl = {.start_bit = 4, .bits = bytes * 8 - 4, .crc = 0, .pair = 0, .channel = 0};
            int32_t out_ch = 1;
            ASSERT_EQ(aacdec_sbr_frame(dec, &area, &pl, 1, rate / 2, core, &out_ch, out), AACDEC_SBR_OK) << f;
            ASSERT_EQ(dec->error, 0) << f;
            EXPECT_EQ(out_ch, 2);
            for (int b = 0; b < PSENC_BANDS; b++) {
                ASSERT_EQ(dec->ps.enable_iid ? dec->ps.iid[0][b] : 0, state.ps_enc.coder.prev_iid_idx[b]) << f << " " << b;
                ASSERT_EQ(dec->ps.enable_icc ? dec->ps.icc[0][b] : 0, state.ps_enc.coder.prev_icc_idx[b]) << f << " " << b;
            }
        }
        EXPECT_GE(escaped, frames / 3) << rate;
    }
}

}  // namespace
