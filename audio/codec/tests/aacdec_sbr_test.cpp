// SBR and parametric stereo in the AAC decoder: HE-AAC and HE-AAC v2 streams made from ffmpeg's
// LC streams with SBR and PS data added (sbr_stream_writer.h), decoded by us and by ffmpeg; the
// frequency tables, chirp factors and the SBR CRC; corrupt SBR data.
#include <gtest/gtest.h>

#include <math.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "aac_test_frames.h"
#include "sbr_stream_writer.h"
#include "aucodec/aacdec/aacdec.h"
#include "aucodec/aacdec/aacdec_internal.h"
#include "testsupport/temp_dir.h"

namespace {

std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string &path, const std::vector<uint8_t> &b)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(b.data()), (std::streamsize)b.size());
}

struct decoded {
    std::vector<int16_t> pcm;
    int32_t channels = 0, rate = 0, frames = 0, errors = 0;
    bool low_power = false;       // the SBR stage ran in low-power mode
    int32_t kx = 0, end = 0;      // the SBR range at the end: first subband, the last one's end
    std::vector<int32_t> modes;   // per frame: the SBR mode it reported
};

decoded decode_adts(const std::vector<uint8_t> &s, bool latm = false)
{
    decoded d;
    auto dec = std::make_unique<aacdec_decoder>();
    aacdec_open(dec.get());
    int32_t pos = 0;
    std::vector<int16_t> pcm((size_t)AACDEC_MAX_FRAME_SAMPLES * AACDEC_MAX_CHANNELS);
    while (pos < (int32_t)s.size()) {
        int32_t off = 0;
        if (!latm && aacdec_adts_find(s.data() + pos, (int32_t)s.size() - pos, &off) != 0) break;
        pos += off;
        aacdec_frame_info info;
        const int32_t r = latm ? aacdec_decode_loas(dec.get(), s.data() + pos, (int32_t)s.size() - pos, pcm.data(), &info)
                               : aacdec_decode_adts(dec.get(), s.data() + pos, (int32_t)s.size() - pos, pcm.data(), &info);
        if (r == AACDEC_ERR_INCOMPLETE || info.bytes == 0) break;
        if (r) d.errors++;
        d.channels = info.channels;
        d.rate = info.sample_rate;
        d.pcm.insert(d.pcm.end(), pcm.begin(), pcm.begin() + info.samples * info.channels);
        d.frames++;
        d.modes.push_back(info.sbr_mode);
        pos += info.bytes;
    }
    const aacdec_sbr &sbr = reinterpret_cast<const aacdec_state *>(dec->mem)->sbr;
    d.low_power = sbr.low_power != 0;
    d.kx = sbr.f.kx;
    d.end = sbr.f.kx + sbr.f.m;
    return d;
}

// Channel c of interleaved PCM.
std::vector<int16_t> channel(const std::vector<int16_t> &pcm, int32_t channels, int32_t c)
{
    std::vector<int16_t> out;
    for (size_t i = (size_t)c; i < pcm.size(); i += (size_t)channels) out.push_back(pcm[i]);
    return out;
}

double snr_db(const std::vector<int16_t> &ref, const std::vector<int16_t> &got, size_t skip = 0)
{
    double sig = 0, err = 0;
    const size_t n = std::min(ref.size(), got.size());
    for (size_t i = skip; i < n; i++) {
        sig += (double)ref[i] * ref[i];
        const double e = (double)ref[i] - got[i];
        err += e * e;
    }
    return err == 0 ? 200.0 : 10.0 * log10(sig / err);
}

const char k_music[] = "aevalsrc=0.25*sin(2*PI*(300+200*sin(2*PI*t))*t)+0.15*sin(2*PI*2500*t)*pow(sin(2*PI*2*t)\\,40)"
                       "+0.1*sin(2*PI*4100*t)|0.2*sin(2*PI*523*t)+0.1*sin(2*PI*3000*t)+0.05*sin(2*PI*6000*t)";

std::vector<uint8_t> lc_stream(const testsupport::temp_dir &dir, int32_t rate, int32_t channels, double seconds)
{
    const std::string aac = dir / "lc.aac";
    std::string o;
    const std::string cmd = std::string("ffmpeg -v error -y -f lavfi -i '") + k_music + ":s=" + std::to_string(rate) +
                            "' -t " + std::to_string(seconds) + " -ac " + std::to_string(channels) + " -c:a aac -b:a " +
                            std::to_string(32 * channels) + "k -f adts " + aac + " 2>&1";
    if (aactest::capture(cmd, o) != 0) return {};
    return read_file(aac);
}

// ffmpeg's decode: interleaved 16-bit PCM, its channel count and rate.
decoded ffmpeg_decode(const testsupport::temp_dir &dir, const std::vector<uint8_t> &s)
{
    decoded d;
    const std::string in = dir / "he.aac", pcm = dir / "ref.raw";
    write_file(in, s);
    std::string o;
    if (aactest::capture("ffmpeg -v error -y -i " + in + " -f s16le -c:a pcm_s16le " + pcm + " 2>&1", o) != 0) return d;
    if (aactest::capture("ffprobe -v error -select_streams a:0 -show_entries stream=channels,sample_rate -of csv=p=0 " + in, o) != 0)
        return d;
    sscanf(o.c_str(), "%d,%d", &d.rate, &d.channels);
    if (d.rate > 0 && d.channels == 0) std::swap(d.rate, d.channels);
    const auto raw = read_file(pcm);
    d.pcm.resize(raw.size() / 2);
    memcpy(d.pcm.data(), raw.data(), d.pcm.size() * 2);
    return d;
}

// faad's decode: interleaved 16-bit PCM (two channels for SBR and PS streams; faad leaves out the
// first frame); empty when faad failed.
std::vector<int16_t> faad_decode(const testsupport::temp_dir &dir, const std::vector<uint8_t> &s)
{
    const std::string in = dir / "he.aac", raw = dir / "faad.raw";
    write_file(in, s);
    std::string o;
    if (aactest::capture("faad -q -f 2 -o " + raw + " " + in + " 2>&1", o) != 0) {
        ADD_FAILURE() << o;
        return {};
    }
    const auto bytes = read_file(raw);
    std::vector<int16_t> pcm(bytes.size() / 2);
    memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

// Our decode against the reference in the frequency domain (512-point Hann frames, half
// overlapping): the SNR of the spectra below `split` (a fraction of the output band; the core band
// under the SBR range), and the energy of ours over the reference's, in dB, in each of `bands`
// equal bands from `split` to `top`.
struct band_match {
    double low_snr = 0;
    std::vector<double> high_db;
};

band_match compare_bands(const std::vector<int16_t> &ref, const std::vector<int16_t> &got, double split, double top,
                         int32_t bands)
{
    constexpr int32_t n = 512;
    float w[256][2];
    aacdec_fft_twiddles(w);
    band_match m;
    double sig = 0, err = 0;
    std::vector<double> e_ref((size_t)bands), e_got((size_t)bands);
    const int32_t lo = (int32_t)(split * n / 2), hi = (int32_t)(top * n / 2);
    for (size_t at = 0; at + n <= std::min(ref.size(), got.size()); at += n / 2) {
        float r[n][2], g[n][2];
        for (int32_t i = 0; i < n; i++) {
            const float hann = 0.5f - 0.5f * cosf(2.0f * (float)M_PI * (float)i / n);
            r[i][0] = hann * ref[at + (size_t)i], g[i][0] = hann * got[at + (size_t)i];
            r[i][1] = g[i][1] = 0.0f;
        }
        aacdec_fft(w, r, n);
        aacdec_fft(w, g, n);
        for (int32_t k = 1; k < hi; k++) {
            const double er = (double)r[k][0] * r[k][0] + (double)r[k][1] * r[k][1];
            const double eg = (double)g[k][0] * g[k][0] + (double)g[k][1] * g[k][1];
            if (k < lo) {
                sig += er;
                err += pow((double)r[k][0] - g[k][0], 2) + pow((double)r[k][1] - g[k][1], 2);
            } else {
                const size_t b = (size_t)((k - lo) * bands / (hi - lo));
                e_ref[b] += er;
                e_got[b] += eg;
            }
        }
    }
    m.low_snr = err == 0 ? 200.0 : 10.0 * log10(sig / err);
    for (int32_t b = 0; b < bands; b++) m.high_db.push_back(10.0 * log10((e_got[(size_t)b] + 1.0) / (e_ref[(size_t)b] + 1.0)));
    return m;
}

// The first SBR subband of a plan's header (kx of the frequency tables) and the last one's end.
void sbr_range(const sbrtest::plan &p, int32_t *kx, int32_t *end)
{
    aacdec_sbr_header h{};
    h.amp_res = (uint8_t)p.amp_res, h.start_freq = (uint8_t)p.start_freq, h.stop_freq = (uint8_t)p.stop_freq;
    h.xover_band = (uint8_t)p.xover, h.freq_scale = (uint8_t)p.freq_scale, h.alter_scale = (uint8_t)p.alter_scale;
    h.noise_bands = (uint8_t)p.noise_bands, h.limiter_bands = (uint8_t)p.limiter_bands;
    h.limiter_gains = (uint8_t)p.limiter_gains, h.interpol_freq = (uint8_t)p.interpol_freq;
    h.smoothing_mode = (uint8_t)p.smoothing_mode;
    aacdec_sbr_freq f;
    ASSERT_EQ(aacdec_sbr_tables(&f, &h, 2 * p.core_rate), 0);
    *kx = f.kx;
    *end = f.kx + f.m;
}

// What a decode must meet against the reference: the waveform SNR, the spectral SNR below the SBR
// range, and the SBR range's energy in 6 bands within +-band_db.
struct sbr_tolerance {
    double min_snr, min_low_snr, band_db;
};

// A single channel (with or without parametric stereo) runs the complex QMF domain, as the
// references do: the same waveform (measured 78-89 dB), the same energies. A channel pair runs the
// low-power mode: below the SBR range the same waveform (the real banks give the core back), but the
// high band's real subbands alias and the gains follow energies measured on real samples, which
// fluctuate with a subband's phase: the SBR range carries the same spectral envelope, not the same
// waveform (the whole signal measures 36-39 dB on the test streams, 17-18 dB on our encoder's,
// whose high band is louder; checked only against a broken high band), within a few dB per band
// where tones lie (measured -0.6 to +1.6 dB on the test streams, -4.0 to +2.5 dB on our encoder's
// with its tones in the high band; TheHighBandComesOutAtTheComplexModesLevel below holds the level
// itself to 0.3 dB).
constexpr sbr_tolerance k_complex{70.0, 80.0, 0.1}, k_low_power{10.0, 80.0, 5.0};
// faad's PS and SBR arithmetic differ from ffmpeg's and ours: its complex mode measures 46-55 dB
// against ours (59-72 dB below the SBR range).
constexpr sbr_tolerance k_ps_faad{40.0, 50.0, 1.0};

struct sbr_case {
    const char *name;
    int32_t core_rate, channels;
    sbrtest::plan plan;
    sbr_tolerance tol;
};

sbr_case make_case(const char *name, int32_t rate, int32_t channels, void (*tune)(sbrtest::plan &))
{
    sbr_case c{name, rate, channels, {}, channels == 2 ? k_low_power : k_complex};
    c.plan.core_rate = rate;
    tune(c.plan);
    return c;
}

// Checks one channel of our decode against the reference's with the tolerance.
void expect_match(const char *name, const char *ref_name, int32_t c, const std::vector<int16_t> &ref,
                  const std::vector<int16_t> &ours, int32_t kx, int32_t end, const sbr_tolerance &tol)
{
    const double snr = snr_db(ref, ours);
    const band_match m = compare_bands(ref, ours, 0.9 * kx / 64.0, end / 64.0, 6);
    printf("%s channel %d: SNR %.1f dB against %s over %zu samples; below the SBR range %.1f dB; SBR range energy in "
           "6 bands", name, c, snr, ref_name, ref.size(), m.low_snr);
    for (const double d : m.high_db) printf(" %+.2f", d);
    printf(" dB\n");
    EXPECT_GE(snr, tol.min_snr) << name << " channel " << c;
    EXPECT_GE(m.low_snr, tol.min_low_snr) << name << " channel " << c;
    for (const double d : m.high_db) EXPECT_LE(fabs(d), tol.band_db) << name << " channel " << c;
}

class AacdecSbrFfmpeg : public ::testing::TestWithParam<sbr_case> {};

TEST_P(AacdecSbrFfmpeg, MatchesFfmpegsDecode)
{
    if (!aactest::have("ffmpeg") || !aactest::have("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    const sbr_case &t = GetParam();
    testsupport::temp_dir dir{"aacdec_sbr_"};
    const auto lc = lc_stream(dir, t.core_rate, t.channels, 1.0);
    ASSERT_FALSE(lc.empty());
    const auto he = sbrtest::add_sbr(lc, t.plan);
    ASSERT_FALSE(he.empty());
    const decoded ref = ffmpeg_decode(dir, he);
    ASSERT_FALSE(ref.pcm.empty());
    const decoded ours = decode_adts(he);
    EXPECT_EQ(ours.errors, 0);
    EXPECT_EQ(ours.rate, 2 * t.core_rate);
    EXPECT_EQ(ref.rate, 2 * t.core_rate);
    const int32_t out_channels = t.plan.ps ? 2 : t.channels;
    EXPECT_EQ(ours.channels, out_channels);
    EXPECT_EQ(ours.pcm.size() / (size_t)ours.channels, ref.pcm.size() / (size_t)ref.channels);
    EXPECT_EQ(ours.low_power, t.channels == 2);
    int32_t kx = 0, end = 0;
    sbr_range(t.plan, &kx, &end);
    for (int32_t c = 0; c < out_channels; c++)
        expect_match(t.name, "ffmpeg", c, channel(ref.pcm, ref.channels, c), channel(ours.pcm, ours.channels, c), kx, end,
                     t.tol);
    if (t.plan.ps) {
        // Parametric stereo made two different channels (ffmpeg's too, or the SNR above would fail).
        const auto l = channel(ours.pcm, 2, 0), r = channel(ours.pcm, 2, 1);
        EXPECT_LT(snr_db(l, r), 20.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, AacdecSbrFfmpeg,
    ::testing::Values(
        make_case("mono_22050_3dB", 22050, 1, [](sbrtest::plan &) {}),
        make_case("mono_24000_1dB5_smoothing", 24000, 1,
                  [](sbrtest::plan &p) {
                      p.amp_res = 0, p.smoothing_mode = 0, p.interpol_freq = 0, p.limiter_bands = 3, p.limiter_gains = 3;
                  }),
        make_case("mono_16000_linear_bands", 16000, 1,
                  [](sbrtest::plan &p) { p.freq_scale = 0, p.alter_scale = 0, p.limiter_bands = 0, p.stop_freq = 14; }),
        make_case("stereo_22050_independent", 22050, 2, [](sbrtest::plan &p) { p.xover = 1, p.freq_scale = 1; }),
        make_case("stereo_24000_coupled_crc", 24000, 2,
                  [](sbrtest::plan &p) { p.coupling = true, p.crc = true, p.amp_res = 0, p.noise_bands = 3; }),
        make_case("ps_24000_20_bands", 24000, 1, [](sbrtest::plan &p) { p.ps = true; }),
        make_case("mono_24000_header_late", 24000, 1, [](sbrtest::plan &p) { p.first_header = 5; }),
        make_case("ps_22050_fine_iid_10_icc", 22050, 1,
                  [](sbrtest::plan &p) { p.ps = true, p.iid_mode = 4, p.icc_mode = 0, p.harmonics = false; })),
    [](const ::testing::TestParamInfo<sbr_case> &i) { return std::string(i.param.name); });

}   // namespace

namespace {

// A header that builds no valid tables: that frame and the ones after it until the next header are
// the core signal alone (exactly what a decode that never sees a header gives, once the slots that
// the previous frame reaches into have passed the synthesis bank) and say so in their SBR mode;
// the next header brings the high band back. Mono and parametric stereo.
TEST(AacdecSbrFailure, ABadHeaderGivesTheCoreSignalUntilTheNextHeader)
{
    if (!aactest::have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    testsupport::temp_dir dir{"aacdec_sbr_"};
    const auto lc = lc_stream(dir, 24000, 1, 1.0);
    ASSERT_FALSE(lc.empty());
    constexpr int32_t k_bad = 9, k_next_header = 12, n = AACDEC_MAX_FRAME_SAMPLES;
    for (const bool ps : {false, true}) {
        sbrtest::plan p;
        p.core_rate = 24000;
        p.ps = ps;
        p.header_every = 4;
        sbrtest::plan bad = p, none = p;
        bad.bad_header_frame = k_bad;
        none.first_header = 1 << 20;
        const decoded clean = decode_adts(sbrtest::add_sbr(lc, p)), got = decode_adts(sbrtest::add_sbr(lc, bad));
        const decoded core = decode_adts(sbrtest::add_sbr(lc, none));
        ASSERT_GE(got.frames, 20);
        ASSERT_EQ(got.frames, clean.frames);
        ASSERT_EQ(got.frames, core.frames);
        EXPECT_EQ(got.errors, 0);
        EXPECT_EQ(got.rate, 48000);
        EXPECT_EQ(got.channels, ps ? 2 : 1);
        EXPECT_EQ(core.channels, 1);
        const int32_t mode = ps ? AACDEC_SBR_MODE_PS : AACDEC_SBR_MODE_SBR;
        for (int32_t f = 0; f < got.frames; f++) {
            EXPECT_EQ(got.modes[(size_t)f], f >= k_bad && f < k_next_header ? AACDEC_SBR_MODE_NONE : mode) << f;
            EXPECT_EQ(clean.modes[(size_t)f], mode) << f;
            EXPECT_EQ(core.modes[(size_t)f], AACDEC_SBR_MODE_NONE) << f;
        }
        const auto alone = channel(core.pcm, 1, 0);
        for (int32_t c = 0; c < got.channels; c++) {
            const auto g = channel(got.pcm, got.channels, c), r = channel(clean.pcm, clean.channels, c);
            // The high band of frame f: the output less the core alone, over the frame's second half.
            const auto high = [&](const std::vector<int16_t> &x, int32_t f) {
                double e = 0;
                for (size_t i = (size_t)(f * n + n / 2); i < (size_t)((f + 1) * n); i++) {
                    const double d = (double)x[i] - alone[i];
                    e += d * d;
                }
                return e;
            };
            EXPECT_TRUE(std::equal(g.begin(), g.begin() + k_bad * n, r.begin())) << "channel " << c;
            for (int32_t f = k_bad; f < k_next_header; f++) {
                EXPECT_GT(high(r, f), 1e6) << "frame " << f;
                EXPECT_EQ(high(g, f), 0.0) << "frame " << f << " channel " << c;
            }
            double e_got = 0, e_clean = 0;
            for (int32_t f = k_next_header + 1; f < got.frames; f++) e_got += high(g, f), e_clean += high(r, f);
            printf("%s channel %d: high band after the next header %.2f of the clean stream's\n", ps ? "ps" : "mono", c,
                   e_got / e_clean);
            EXPECT_GT(e_got, 0.5 * e_clean);
            EXPECT_LT(e_got, 2.0 * e_clean);
        }
    }
}

}   // namespace

namespace {

// faad as the second reference (looser than ffmpeg in the complex mode): it leaves out the first frame's 2048 samples and otherwise runs
// the same SBR and PS delays, so ours from the second frame on meets its output from the start.
TEST(AacdecSbrFaad, AgreesWithFaad)
{
    if (!aactest::have("ffmpeg") || !aactest::have("faad")) GTEST_SKIP() << "ffmpeg or faad is not installed";
    testsupport::temp_dir dir{"aacdec_sbr_"};
    for (int i = 0; i < 2; i++) {
        sbrtest::plan p;
        p.core_rate = i ? 22050 : 24000;
        p.ps = i == 0;
        p.coupling = i == 1;
        const auto he = sbrtest::add_sbr(lc_stream(dir, p.core_rate, i ? 2 : 1, 1.0), p);
        ASSERT_FALSE(he.empty());
        const std::vector<int16_t> ref = faad_decode(dir, he);
        const decoded ours = decode_adts(he);
        ASSERT_EQ(ours.channels, 2);
        ASSERT_GT(ref.size(), 8192u);
        EXPECT_EQ(ours.low_power, i == 1);
        // Against faad in low-power mode 36-39 dB, 73-89 dB below the SBR range and +0.1 to +4.0 dB
        // per band; parametric stereo as k_ps_faad.
        const sbr_tolerance tol = i ? sbr_tolerance{30.0, 60.0, 5.0} : k_ps_faad;
        for (int32_t c = 0; c < 2; c++) {
            auto got = channel(ours.pcm, 2, c);
            got.erase(got.begin(), got.begin() + 2048);
            expect_match(i ? "stereo coupled" : "parametric stereo", "faad", c, channel(ref, 2, c), got, ours.kx, ours.end, tol);
        }
    }
}

// A fixed-count campaign over HE-AAC and HE-AAC v2 frames whose SBR and PS data (at the end of each
// frame) are mutated, each frame in a buffer of its exact size, decoded in sequence so that the
// concealment and the carried state are exercised: no crash or out-of-bounds access (under
// AddressSanitizer), only the known result codes, and the same output for the same input.
TEST(AacdecSbrFuzz, MutatedSbrDataIsConcealedDeterministically)
{
    if (!aactest::have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    testsupport::temp_dir dir{"aacdec_sbr_"};
    std::vector<std::vector<std::vector<uint8_t>>> streams;
    for (int i = 0; i < 3; i++) {
        sbrtest::plan p;
        p.core_rate = i == 1 ? 22050 : 24000;
        p.ps = i == 0;
        p.coupling = i == 1;
        p.crc = i == 2;
        p.header_every = 3;
        const auto he = sbrtest::add_sbr(lc_stream(dir, p.core_rate, i == 1 ? 2 : 1, 0.4), p);
        ASSERT_FALSE(he.empty());
        streams.push_back(aactest::split_adts(he));
        ASSERT_GE(streams.back().size(), 8u);
    }
    const int runs = getenv("AACDEC_FUZZ_RUNS") ? atoi(getenv("AACDEC_FUZZ_RUNS")) : 600;
    const auto campaign = [&](uint64_t *hash, int *codes) {
        std::mt19937 rng(85);
        std::vector<std::unique_ptr<aacdec_decoder>> decs;
        for (int i = 0; i < 3; i++) {
            decs.push_back(std::make_unique<aacdec_decoder>());
            aacdec_open(decs.back().get());
        }
        std::vector<int16_t> pcm((size_t)AACDEC_MAX_FRAME_SAMPLES * AACDEC_MAX_CHANNELS);
        bool seen[3] = {false, false, false};
        *hash = 1469598103934665603ull;
        for (int run = 0; run < runs; run++) {
            const size_t s = rng() % streams.size();
            std::vector<uint8_t> f = streams[s][rng() % streams[s].size()];
            const size_t tail = f.size() / 2;   // the SBR payload sits at the end of the block
            switch (rng() % 4) {
            case 0: for (int k = 1 + rng() % 6; k > 0; k--) f[tail + rng() % (f.size() - tail)] ^= (uint8_t)(1u << (rng() % 8)); break;
            case 1: for (int k = 1 + rng() % 3; k > 0; k--) f[tail + rng() % (f.size() - tail)] = (uint8_t)rng(); break;
            case 2: for (size_t k = tail + rng() % (f.size() - tail); k < f.size(); k++) f[k] = (uint8_t)rng(); break;
            default: break;   // a clean frame between the mutated ones
            }
            aacdec_frame_info info;
            const int32_t r = aacdec_decode_adts(decs[s].get(), f.data(), (int32_t)f.size(), pcm.data(), &info);
            ASSERT_TRUE(r == AACDEC_OK || r == AACDEC_ERR_SECTION || r == AACDEC_ERR_CODEBOOK || r == AACDEC_ERR_TNS ||
                        r == AACDEC_ERR_UNSUPPORTED || r == AACDEC_ERR_INCOMPLETE || r == AACDEC_ERR_PREDICTOR ||
                        r == AACDEC_ERR_COUPLING || r == AACDEC_ERR_GAIN_CONTROL || r == AACDEC_ERR_ADTS_HEADER)
                << "unexpected result " << r;
            codes[r == AACDEC_OK ? 0 : 1]++;
            // Core-rate frames only until a stream's SBR data was first seen.
            if (info.samples == 2048) seen[s] = true;
            ASSERT_TRUE(info.samples == 2048 || (!seen[s] && info.samples <= 1024)) << info.samples;
            for (int32_t i = 0; i < info.samples * info.channels; i++) *hash = (*hash ^ (uint16_t)pcm[(size_t)i]) * 1099511628211ull;
        }
    };
    uint64_t h1 = 0, h2 = 0;
    int codes1[2] = {0, 0}, codes2[2] = {0, 0};
    campaign(&h1, codes1);
    campaign(&h2, codes2);
    EXPECT_EQ(h1, h2);
    EXPECT_GT(codes1[0], runs / 2);   // most mutations hit SBR data, which is concealed, not refused
}

}   // namespace

namespace {

aacdec_sbr_header header_of(int32_t start, int32_t stop, int32_t xover = 0)
{
    aacdec_sbr_header h{};
    h.amp_res = 1;
    h.start_freq = (uint8_t)start;
    h.stop_freq = (uint8_t)stop;
    h.xover_band = (uint8_t)xover;
    h.freq_scale = 2, h.alter_scale = 1, h.noise_bands = 2;
    h.limiter_bands = 2, h.limiter_gains = 2, h.interpol_freq = 1, h.smoothing_mode = 1;
    return h;
}

TEST(AacdecSbrTables, BandLimitsOfTheHeader)
{
    aacdec_sbr_freq f;
    aacdec_sbr_header h = header_of(5, 14);
    ASSERT_EQ(aacdec_sbr_tables(&f, &h, 44100), 0);
    EXPECT_EQ(f.k0, 14);
    EXPECT_EQ(f.k2, 28);
    EXPECT_EQ(f.kx, 14);
    EXPECT_EQ(f.f_high[f.n_high], 28);
    for (int32_t i = 0; i < f.n_master; i++) EXPECT_LT(f.f_master[i], f.f_master[i + 1]);
    EXPECT_EQ(f.f_low[0], f.f_high[0]);
    EXPECT_EQ(f.f_low[f.n_low], f.f_high[f.n_high]);
    EXPECT_EQ(f.f_noise[f.n_q], f.f_high[f.n_high]);
    int32_t patched = 0;
    for (int32_t p = 0; p < f.num_patches; p++) patched += f.patch_num[p];
    EXPECT_LE(patched, f.m);   // a last patch of fewer than 3 subbands is dropped
    EXPECT_GE(patched, f.m - 2);
    // k2 - k0 = 36 (start 18, stop 3 k0): beyond the 35 bands allowed at 44.1 kHz, within 48 at 32 kHz.
    h = header_of(9, 15);
    ASSERT_EQ(h.start_freq, 9);
    EXPECT_EQ(aacdec_sbr_tables(&f, &h, 44100), -1);
    h = header_of(6, 15);
    ASSERT_EQ(aacdec_sbr_tables(&f, &h, 32000), 0);
    EXPECT_EQ(f.k2 - f.k0, 36);
    // No limiter bands: one band over the SBR range; no noise bands: one noise band.
    h = header_of(5, 9);
    h.limiter_bands = 0;
    h.noise_bands = 0;
    ASSERT_EQ(aacdec_sbr_tables(&f, &h, 48000), 0);
    EXPECT_EQ(f.n_lim, 1);
    EXPECT_EQ(f.f_lim[0], f.kx);
    EXPECT_EQ(f.f_lim[1], f.kx + f.m);
    EXPECT_EQ(f.n_q, 1);
    // A crossover band beyond the master table, and a rate without start offsets, are refused.
    h = header_of(5, 0);
    h.freq_scale = 3;
    ASSERT_EQ(aacdec_sbr_tables(&f, &h, 48000), 0);
    ASSERT_LE(f.n_master, 7);
    h.xover_band = f.n_master;
    EXPECT_EQ(aacdec_sbr_tables(&f, &h, 48000), -1);
    h = header_of(5, 9);
    EXPECT_EQ(aacdec_sbr_tables(&f, &h, 11025), -1);
}

TEST(AacdecSbrChirp, TargetsAndDecay)
{
    // Mode 0 after mode 1 aims at 0.6, not 0.
    EXPECT_FLOAT_EQ(aacdec_sbr_chirp(0, 1, 0.0f), 0.90625f * 0.6f);
    EXPECT_FLOAT_EQ(aacdec_sbr_chirp(1, 0, 0.0f), 0.90625f * 0.6f);
    EXPECT_FLOAT_EQ(aacdec_sbr_chirp(1, 1, 0.0f), 0.90625f * 0.75f);
    EXPECT_FLOAT_EQ(aacdec_sbr_chirp(3, 3, 0.98f), 0.98f);
    // Falling towards a lower target takes 3/4 of it; a factor that decays below 1/64 is 0.
    EXPECT_FLOAT_EQ(aacdec_sbr_chirp(2, 2, 0.98f), 0.75f * 0.9f + 0.25f * 0.98f);
    EXPECT_EQ(aacdec_sbr_chirp(0, 0, 0.05f), 0.0f);
    EXPECT_GT(aacdec_sbr_chirp(0, 0, 0.07f), 0.0f);
}

// The CRC-10 against polynomial division of the message times x^10 by x^10+x^9+x^5+x^4+x+1.
TEST(AacdecSbrCrc, MatchesPolynomialDivision)
{
    std::mt19937 rng(10);
    for (int run = 0; run < 50; run++) {
        const int32_t bits = 1 + (int32_t)(rng() % 50);
        uint64_t m = 0;
        uint8_t bytes[8] = {};
        for (int32_t i = 0; i < bits; i++) {
            const uint32_t bit = rng() & 1u;
            m = m << 1 | bit;
            if (bit) bytes[i >> 3] |= (uint8_t)(0x80u >> (i & 7));
        }
        uint64_t r = m << 10;
        for (int32_t b = bits + 9; b >= 10; b--)
            if (r >> b & 1u) r ^= (uint64_t)0x633 << (b - 10);
        aacdec_bits rd;
        aacdec_bits_init(&rd, bytes, 8);
        EXPECT_EQ(aacdec_sbr_crc10(&rd, bits), (uint32_t)(r & 0x3FF)) << bits;
        EXPECT_EQ(rd.pos, 0);
    }
    // A payload longer than the data runs over the bits there are.
    const uint8_t five[5] = {0xA5, 0x5A, 0x0F, 0xF0, 0x81};
    aacdec_bits a, b;
    aacdec_bits_init(&a, five, 5);
    aacdec_bits_init(&b, five, 5);
    EXPECT_EQ(aacdec_sbr_crc10(&a, 40), aacdec_sbr_crc10(&b, 400));
}

// The frequency tables of the test payloads' header (1.5 dB, start 5, stop 9, defaults) at 44.1 kHz.
aacdec_sbr_freq payload_tables()
{
    aacdec_sbr_freq f;
    aacdec_sbr_header h = header_of(5, 9);
    h.amp_res = 0;
    aacdec_sbr_tables(&f, &h, 44100);
    return f;
}

// The header flag and, when set, that header.
void put_header(sbrtest::bit_writer &w, bool header)
{
    w.put(header, 1);
    if (header) w.put(0, 1), w.put(5, 4), w.put(9, 4), w.put(0, 3), w.put(0, 2), w.put(0, 1), w.put(0, 1);
}

// A single-channel SBR payload: header (1.5 dB, start 5, stop 9) when asked, one FIXFIX envelope
// whose first value is `first` (7 bits) and whose other deltas are 0, noise floors of 10.
std::vector<uint8_t> sce_payload(bool header, int32_t envelopes_code, int32_t first, int32_t *bits, int32_t lead = 0,
                                 const sbrtest::bit_writer *extension = nullptr, int32_t second = 0)
{
    const aacdec_sbr_freq f = payload_tables();
    sbrtest::bit_writer w;
    put_header(w, header);
    w.put(0, 1);                        // bs_data_extra
    w.put(0, 2);                        // FIXFIX
    w.put((uint32_t)envelopes_code, 2);
    w.put(1, 1);                        // high resolution
    const int32_t n_env = 1 << envelopes_code;
    for (int32_t e = 0; e < n_env; e++) w.put(0, 1);
    w.put(0, n_env > 1 ? 2 : 1);        // noise deltas in frequency
    for (int32_t i = 0; i < f.n_q; i++) w.put(0, 2);
    for (int32_t e = 0; e < n_env && e < 5; e++) {
        w.put((uint32_t)first, n_env == 1 ? 7 : 6);
        for (int32_t j = 1; j < f.n_high; j++) {
            const int32_t d = j == 1 ? second : 0;   // the second band's delta, then none
            if (n_env == 1) sbrtest::put_code(w, aac_sbr_env_f15_codes, aac_sbr_env_f15_bits, aac_sbr_lav_env15, d);
            else sbrtest::put_code(w, aac_sbr_env_f30_codes, aac_sbr_env_f30_bits, aac_sbr_lav_env30, d);
        }
    }
    for (int32_t q = 0; q < (n_env > 1 ? 2 : 1); q++) {
        w.put(10, 5);
        for (int32_t j = 1; j < f.n_q; j++) sbrtest::put_code(w, aac_sbr_env_f30_codes, aac_sbr_env_f30_bits, aac_sbr_lav_env30, 0);
    }
    w.put(0, 1);                        // no sinusoids
    w.put(extension != nullptr, 1);
    if (extension) w.append(*extension);
    while ((lead + w.bits) % 8) w.put(0, 1);   // fill to the payload's byte end (after `lead` bits)
    *bits = w.bits;
    return w.bytes;
}

struct sbr_rig {
    std::unique_ptr<aacdec_sbr> s = std::make_unique<aacdec_sbr>();
    float core[1][1024] = {};
    float out[2][2048];
    sbr_rig() { aacdec_sbr_init(s.get()); }
    int32_t frame(const std::vector<uint8_t> &bytes, int32_t bits, bool crc = false)
    {
        aacdec_bits area;
        aacdec_bits_init(&area, bytes.data(), (int32_t)bytes.size());
        aacdec_sbr_payload p{0, bits, (uint8_t)crc, 0, 0};
        int32_t channels = 1;
        return aacdec_sbr_frame(s.get(), &area, &p, 1, 22050, core, &channels, out);
    }
};

TEST(AacdecSbrSyntax, RefusedDataIsConcealedAndARepeatedHeaderKeepsTheTables)
{
    sbr_rig rig;
    int32_t bits;
    auto good = sce_payload(true, 0, 40, &bits);
    const int32_t good_bits = bits;
    rig.frame(good, bits);
    ASSERT_EQ(rig.s->header_status, AACDEC_SBR_HEADER_VALID);
    EXPECT_EQ(rig.s->ch[0].lost, 0);
    EXPECT_EQ(rig.s->ch[0].env_q[1][0], 40);
    // The same header again: no rebuild (a rebuild would mark the channel reset and restart the
    // noise sequence).
    const uint16_t noise_index = rig.s->ch[0].index_noise;
    rig.frame(good, bits);
    EXPECT_EQ(rig.s->ch[0].reset, 0);
    EXPECT_NE(rig.s->ch[0].index_noise, noise_index);
    EXPECT_EQ(rig.s->ch[0].lost, 0);
    // FIXFIX with bs_num_env 3 (8 envelopes) is refused; so is a 1.5 dB envelope value of 71.
    auto eight = sce_payload(false, 3, 20, &bits);
    rig.frame(eight, bits);
    EXPECT_EQ(rig.s->ch[0].lost, 1);
    auto high = sce_payload(false, 0, 71, &bits);
    rig.frame(high, bits);
    EXPECT_EQ(rig.s->ch[0].lost, 2);
    // Concealment keeps the last good values, lowered, over one envelope.
    EXPECT_EQ(rig.s->ch[0].num_env, 1);
    EXPECT_EQ(rig.s->ch[0].env_q[1][0], 40);
    auto fine = sce_payload(false, 0, 70, &bits);
    rig.frame(fine, bits);
    EXPECT_EQ(rig.s->ch[0].lost, 0);
    EXPECT_EQ(rig.s->ch[0].env_q[1][0], 70);
    // With a CRC in front: the right one is read, one flipped data bit makes the frame concealed.
    sbrtest::bit_writer data;
    int32_t data_bits;
    const auto body = sce_payload(true, 0, 40, &data_bits, 10);
    for (int32_t i = 0; i < data_bits; i++) data.put((body[(size_t)i >> 3] >> (7 - (i & 7))) & 1u, 1);
    aacdec_bits rd;
    aacdec_bits_init(&rd, data.bytes.data(), (int32_t)data.bytes.size());
    sbrtest::bit_writer with_crc;
    with_crc.put(aacdec_sbr_crc10(&rd, data.bits), 10);
    with_crc.append(data);
    rig.frame(with_crc.bytes, with_crc.bits, true);
    EXPECT_EQ(rig.s->ch[0].lost, 0);
    with_crc.bytes[3] ^= 0x10;
    rig.frame(with_crc.bytes, with_crc.bits, true);
    EXPECT_EQ(rig.s->ch[0].lost, 1);
    rig.frame(good, good_bits);
    // A header that builds no valid tables leaves SBR without tables until a good one comes.
    sbrtest::bit_writer w;
    w.put(1, 1), w.put(0, 1), w.put(15, 4), w.put(0, 4), w.put(0, 3), w.put(0, 2), w.put(0, 1), w.put(0, 1);
    while (w.bits % 8) w.put(0, 1);
    rig.frame(w.bytes, w.bits);
    EXPECT_EQ(rig.s->header_status, AACDEC_SBR_HEADER_NONE);
    rig.frame(good, good_bits);
    EXPECT_EQ(rig.s->header_status, AACDEC_SBR_HEADER_VALID);
}

}   // namespace

namespace {

// What the SBR stage returns: SBR runs, possibly concealed, while a header is in force; the core
// signal alone (and the parameters dropped until the next header) without one.
TEST(AacdecSbrSyntax, TheStageRunsWhileAHeaderIsInForce)
{
    sbr_rig rig;
    int32_t bits, good_bits, data_bits, eight_bits;
    const auto good = sce_payload(true, 0, 40, &good_bits);
    const auto data = sce_payload(false, 0, 40, &data_bits);
    const auto eight = sce_payload(true, 3, 20, &eight_bits);   // header, then 8 envelopes: refused
    // No header yet.
    EXPECT_EQ(rig.frame(data, data_bits), AACDEC_SBR_NOT_RUN);
    // A header whose data is refused: nothing to conceal from.
    EXPECT_EQ(rig.frame(eight, eight_bits), AACDEC_SBR_NOT_RUN);
    EXPECT_EQ(rig.s->header_status, AACDEC_SBR_HEADER_NONE);
    EXPECT_EQ(rig.frame(data, data_bits), AACDEC_SBR_NOT_RUN);
    EXPECT_EQ(rig.frame(good, good_bits), AACDEC_SBR_OK);
    EXPECT_FALSE(rig.s->error);
    EXPECT_EQ(rig.frame(data, data_bits), AACDEC_SBR_OK);
    EXPECT_FALSE(rig.s->error);
    // Under a header in force, refused data and a CRC failure are concealed.
    EXPECT_EQ(rig.frame(eight, eight_bits), AACDEC_SBR_OK);
    EXPECT_TRUE(rig.s->error);
    EXPECT_EQ(rig.s->ch[0].lost, 1);
    sbrtest::bit_writer with_crc;
    with_crc.put(0, 10);   // not the CRC of the data
    sbrtest::bit_writer body;
    const auto bytes = sce_payload(false, 0, 40, &bits, 10);
    for (int32_t i = 0; i < bits; i++) body.put((bytes[(size_t)i >> 3] >> (7 - (i & 7))) & 1u, 1);
    aacdec_bits rd;
    aacdec_bits_init(&rd, body.bytes.data(), (int32_t)body.bytes.size());
    ASSERT_NE(aacdec_sbr_crc10(&rd, body.bits), 0u);
    with_crc.append(body);
    EXPECT_EQ(rig.frame(with_crc.bytes, with_crc.bits, true), AACDEC_SBR_OK);
    EXPECT_TRUE(rig.s->error);
    EXPECT_EQ(rig.s->ch[0].lost, 2);
    EXPECT_EQ(rig.frame(data, data_bits), AACDEC_SBR_OK);
    EXPECT_FALSE(rig.s->error);
    EXPECT_EQ(rig.s->ch[0].lost, 0);
    // A header that fails: the core alone, and the data after it waits for the next header.
    sbrtest::bit_writer w;
    w.put(1, 1), w.put(0, 1), w.put(15, 4), w.put(0, 4), w.put(0, 3), w.put(0, 2), w.put(0, 1), w.put(0, 1);
    while (w.bits % 8) w.put(0, 1);
    EXPECT_EQ(rig.frame(w.bytes, w.bits), AACDEC_SBR_NOT_RUN);
    EXPECT_EQ(rig.s->ch[0].env_q[1][0], 0);   // the parameters went with the header
    EXPECT_EQ(rig.frame(data, data_bits), AACDEC_SBR_NOT_RUN);
    EXPECT_EQ(rig.frame(good, good_bits), AACDEC_SBR_OK);
    EXPECT_FALSE(rig.s->error);
    // A header cut short.
    sbrtest::bit_writer cut;
    cut.put(1, 1), cut.put(0, 1), cut.put(5, 4);
    while (cut.bits % 8) cut.put(0, 1);
    EXPECT_EQ(rig.frame(cut.bytes, cut.bits), AACDEC_SBR_NOT_RUN);
    EXPECT_EQ(rig.s->header_status, AACDEC_SBR_HEADER_NONE);
}

}   // namespace

namespace {

// The SBR decoder's opening: the configurations it serves, and parametric stereo switched off,
// which passes the PS data over and leaves the single channel alone: just what the same stream
// without PS data gives (from the third frame on, once the stereo output of the first frame has
// left the synthesis bank).
TEST(AacdecSbrOpen, ServedConfigurationsAndParametricStereoOff)
{
    auto s = std::make_unique<aacdec_sbr>();
    EXPECT_EQ(aacdec_sbr_open(24000, 1024, 0, 1, s.get()), s.get());
    EXPECT_TRUE(s->ps_enabled);
    EXPECT_EQ(s->rate, 48000);
    EXPECT_EQ(s->header_status, AACDEC_SBR_HEADER_NONE);
    EXPECT_EQ(aacdec_sbr_open(24000, 1024, 0, 0, s.get()), s.get());
    EXPECT_FALSE(s->ps_enabled);
    EXPECT_EQ(aacdec_sbr_open(24000, 960, 0, 1, s.get()), nullptr);
    EXPECT_EQ(aacdec_sbr_open(24000, 1024, 1, 1, s.get()), nullptr);
    EXPECT_EQ(aacdec_sbr_open(64000, 1024, 0, 1, s.get()), nullptr);
    EXPECT_EQ(aacdec_sbr_open(0, 1024, 0, 1, s.get()), nullptr);
    EXPECT_EQ(aacdec_sbr_open(24000, 1024, 0, 1, nullptr), nullptr);

    if (!aactest::have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    testsupport::temp_dir dir{"aacdec_sbr_"};
    const auto lc = lc_stream(dir, 24000, 1, 0.5);
    ASSERT_FALSE(lc.empty());
    sbrtest::plan p;
    p.core_rate = 24000;
    p.ps = true;
    sbrtest::plan q = p;
    q.ps = false;
    const auto with_ps = aactest::split_adts(sbrtest::add_sbr(lc, p));
    const auto without = aactest::split_adts(sbrtest::add_sbr(lc, q));
    ASSERT_EQ(with_ps.size(), without.size());
    ASSERT_GE(with_ps.size(), 8u);
    auto a = std::make_unique<aacdec_decoder>(), b = std::make_unique<aacdec_decoder>();
    aacdec_open(a.get());
    aacdec_open(b.get());
    std::vector<int16_t> pa((size_t)AACDEC_MAX_FRAME_SAMPLES * AACDEC_MAX_CHANNELS), pb(pa.size());
    for (size_t f = 0; f < with_ps.size(); f++) {
        aacdec_frame_info ia, ib;
        ASSERT_EQ(aacdec_decode_adts(a.get(), with_ps[f].data(), (int32_t)with_ps[f].size(), pa.data(), &ia), 0);
        ASSERT_EQ(aacdec_decode_adts(b.get(), without[f].data(), (int32_t)without[f].size(), pb.data(), &ib), 0);
        if (f == 0) {
            EXPECT_EQ(ia.channels, 2);
            EXPECT_EQ(ia.sbr_mode, AACDEC_SBR_MODE_PS);
            aacdec_sbr_set_ps(&reinterpret_cast<aacdec_state *>(a->mem)->sbr, 0);
            continue;
        }
        EXPECT_EQ(ia.channels, 1);
        EXPECT_EQ(ia.sbr_mode, AACDEC_SBR_MODE_SBR);
        EXPECT_EQ(ib.sbr_mode, AACDEC_SBR_MODE_SBR);
        if (f >= 2) {
            EXPECT_TRUE(std::equal(pa.begin(), pa.begin() + ia.samples, pb.begin())) << "frame " << f;
        }
    }
}

}   // namespace

namespace {

// The decorrelator's decayed peak energies start at full scale: at the start of a stream a quiet
// band's decorrelated part is held back (as after a loud transient) until the peak has decayed to
// the band's own energy, within a few frames; it then stays steady.
TEST(AacdecPs, TheDecayedPeakEnergiesStartAtFullScale)
{
    auto ps = std::make_unique<aacdec_ps>();
    aacdec_ps_init(ps.get());
    ps->header_seen = 1, ps->enable_iid = 1, ps->enable_icc = 1, ps->nr_iid = 20, ps->nr_icc = 20;
    ps->num_env = 1, ps->border[0] = -1, ps->border[1] = 31;
    for (int32_t b = 0; b < 34; b++) ps->iid[0][b] = 0, ps->icc[0][b] = 5;   // no coherence: all side
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-10.0f, 10.0f);
    auto l = std::make_unique<float[][64][2]>(32), r = std::make_unique<float[][64][2]>(32);
    const float look[6][3][2] = {};
    constexpr int32_t k_quiet = 5, k_loud = 40;
    std::vector<double> side;   // per frame: the quiet band's side energy over the second half
    for (int32_t frame = 0; frame < 8; frame++) {
        for (int32_t n = 0; n < 32; n++) {
            memset(l[n], 0, sizeof l[n]);
            l[n][k_quiet][0] = u(rng), l[n][k_quiet][1] = u(rng);
            l[n][k_loud][0] = 10000.0f * cosf(0.3f * (float)(32 * frame + n)), l[n][k_loud][1] = 0.0f;
        }
        aacdec_ps_apply(ps.get(), true, l.get(), r.get(), look, 64);
        double e = 0;
        for (int32_t n = 16; n < 32; n++)
            for (int32_t j = 0; j < 2; j++) e += pow(l[n][k_quiet][j] - r[n][k_quiet][j], 2);
        side.push_back(e);
    }
    EXPECT_LT(side[0], 0.01 * side[7]);
    EXPECT_GT(side[5], 0.5 * side[7]);
    EXPECT_LT(side[5], 2.0 * side[7]);
}

}   // namespace

namespace {

// Parametric stereo in 34 bands (coarse and fine IID) with IPD/OPD extension data decodes as the
// baseline decoder does: the 34-band values mapped onto the 20 bands, the extension passed over;
// just what a 20-band stream carrying the mapped values gives.
TEST(AacdecPs, ThirtyFourBandsDecodeAsTheirTwentyBandMapping)
{
    if (!aactest::have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    testsupport::temp_dir dir{"aacdec_sbr_"};
    const auto lc = lc_stream(dir, 24000, 1, 0.5);
    ASSERT_FALSE(lc.empty());
    for (const int32_t fine : {0, 3}) {
        sbrtest::plan p34;
        p34.core_rate = 24000;
        p34.ps = true;
        p34.iid_mode = 2 + fine, p34.icc_mode = 2, p34.ps_ext = true;
        sbrtest::plan p20 = p34;
        p20.iid_mode = 1 + fine, p20.icc_mode = 1, p20.ps_ext = false, p20.mapped_34 = true;
        const decoded a = decode_adts(sbrtest::add_sbr(lc, p34)), b = decode_adts(sbrtest::add_sbr(lc, p20));
        ASSERT_GE(a.frames, 8);
        EXPECT_EQ(a.errors, 0);
        EXPECT_EQ(a.channels, 2);
        EXPECT_EQ(a.pcm, b.pcm) << (fine ? "fine" : "coarse") << " IID";
        for (const int32_t m : a.modes) EXPECT_EQ(m, AACDEC_SBR_MODE_PS);
        // Stereo indeed: the two channels differ.
        EXPECT_LT(snr_db(channel(a.pcm, 2, 0), channel(a.pcm, 2, 1)), 20.0);
    }
}

}   // namespace

namespace {

// Parametric stereo once in a single channel's extension is read; a second time refuses the data.
TEST(AacdecSbrSyntax, ASecondParametricStereoExtensionIsRefused)
{
    // ps_data() with a header enabling neither IID nor ICC, frame class 0, no envelopes: 9 bits
    // with the id.
    const auto extension = [](int32_t count) {
        sbrtest::bit_writer e;
        const int32_t bytes = (9 * count + 7) / 8;
        e.put((uint32_t)bytes, 4);
        for (int32_t i = 0; i < count; i++) e.put(2, 2), e.put(1, 1), e.put(0, 3), e.put(0, 1), e.put(0, 2);
        while (e.bits < 4 + 8 * bytes) e.put(0, 1);
        return e;
    };
    for (const int32_t count : {1, 2}) {
        sbr_rig rig;
        const auto ext = extension(count);
        int32_t bits;
        const auto payload = sce_payload(true, 0, 40, &bits, 0, &ext);
        EXPECT_EQ(rig.frame(payload, bits), count == 1 ? AACDEC_SBR_OK : AACDEC_SBR_NOT_RUN) << count;
        EXPECT_EQ(rig.s->ps_seen, count == 1) << count;
    }
}

}   // namespace

namespace {

// An envelope value decoded below 0 is taken as 0 (the data is read, not concealed); one above the
// resolution's range conceals the channel.
TEST(AacdecSbrSyntax, EnvelopeValuesBelowZeroAreHeldAtZero)
{
    sbr_rig rig;
    int32_t bits;
    const auto below = sce_payload(true, 0, 2, &bits, 0, nullptr, -5);
    EXPECT_EQ(rig.frame(below, bits), AACDEC_SBR_OK);
    EXPECT_FALSE(rig.s->error);
    EXPECT_EQ(rig.s->ch[0].env_q[1][0], 2);
    EXPECT_EQ(rig.s->ch[0].env_q[1][1], 0);
    EXPECT_EQ(rig.s->ch[0].env_q[1][2], 0);
    const auto above = sce_payload(false, 0, 68, &bits, 0, nullptr, 3);
    EXPECT_EQ(rig.frame(above, bits), AACDEC_SBR_OK);
    EXPECT_TRUE(rig.s->error);
    EXPECT_EQ(rig.s->ch[0].lost, 1);
}

}   // namespace

namespace {

// White noise below 0.8 of the band (a 101-tap Hann-windowed sinc).
class lowpassed_noise {
public:
    explicit lowpassed_noise(float sigma) : white_(0.0f, sigma)
    {
        for (int32_t i = 0; i < k_taps; i++) {
            const double t = i - (k_taps - 1) / 2.0, cut = 0.8;
            taps_[i] = (float)((t == 0 ? cut : sin(M_PI * cut * t) / (M_PI * t)) *
                               (0.5 - 0.5 * cos(2 * M_PI * (i + 1) / (k_taps + 1))));
        }
    }
    float operator()()
    {
        memmove(hist_ + 1, hist_, sizeof(float) * (k_taps - 1));
        hist_[0] = white_(rng_);
        float y = 0.0f;
        for (int32_t i = 0; i < k_taps; i++) y += taps_[i] * hist_[i];
        return y;
    }

private:
    static constexpr int32_t k_taps = 101;
    std::mt19937 rng_{3};
    std::normal_distribution<float> white_;
    float taps_[k_taps], hist_[k_taps] = {};
};

// The low-power mode's real QMF banks (a channel pair) give the core signal back as the complex
// banks of a single channel do: frames without SBR data through both, compared sample by sample.
// The signal is noise below 0.85 of the core band (as an AAC core is): the real banks' aliasing at
// the top of the core band cancels only against a high band.
TEST(AacdecSbrLowPower, TheRealBanksGiveTheCoreBackAsTheComplexOnes)
{
    auto pair = std::make_unique<aacdec_sbr>(), single = std::make_unique<aacdec_sbr>();
    aacdec_sbr_init(pair.get());
    aacdec_sbr_init(single.get());
    lowpassed_noise noise(3000.0f);
    auto core = std::make_unique<float[][1024]>(2);
    auto out_pair = std::make_unique<float[][2048]>(2), out_single = std::make_unique<float[][2048]>(2);
    aacdec_bits area;
    aacdec_bits_init(&area, nullptr, 0);
    double sig = 0, err = 0;
    for (int32_t frame = 0; frame < 6; frame++) {
        for (int32_t i = 0; i < 1024; i++) {
            const int32_t t = 1024 * frame + i;
            core[0][i] = 8000.0f * sinf(0.0123f * (float)t) + noise();
            core[1][i] = 0.5f * core[0][i];
        }
        int32_t two = 2, one = 1;
        EXPECT_EQ(aacdec_sbr_frame(pair.get(), &area, nullptr, 0, 24000, core.get(), &two, out_pair.get()), AACDEC_SBR_NOT_RUN);
        EXPECT_TRUE(pair->low_power);
        EXPECT_EQ(aacdec_sbr_frame(single.get(), &area, nullptr, 0, 24000, core.get(), &one, out_single.get()), AACDEC_SBR_NOT_RUN);
        EXPECT_FALSE(single->low_power);
        if (frame == 0) continue;
        for (int32_t i = 0; i < 2048; i++) {
            sig += (double)out_single[0][i] * out_single[0][i];
            err += pow((double)out_single[0][i] - out_pair[0][i], 2);
            EXPECT_NEAR(out_pair[1][i], 0.5f * out_pair[0][i], 0.05f);
        }
    }
    const double snr = 10.0 * log10(sig / err);
    printf("real against complex banks: %.1f dB\n", snr);
    EXPECT_GT(snr, 60.0);
}

}   // namespace

namespace {

// One channel of a channel pair's SBR payload: a FIXVAR grid of rel + 1 envelopes ending `trail`
// slots into the next frame, its inner borders back[0], back[1], ... slots before the border after
// them, each envelope's frequency resolution, every envelope value `level` (1.5 dB steps), noise
// floors of 10, the inverse-filtering mode of every noise band, and a sinusoid in the first band
// when asked.
struct pair_channel {
    int32_t trail = 0, rel = 1, back[3] = {6, 2, 2}, res[4] = {1, 1, 1, 1}, level = 40, invf = 0;
    bool sinusoid = false;
};

// A channel pair's payload without coupling (header as sce_payload's when asked).
std::vector<uint8_t> cpe_payload(bool header, const pair_channel (&ch)[2], int32_t *bits)
{
    const aacdec_sbr_freq f = payload_tables();
    sbrtest::bit_writer w;
    put_header(w, header);
    w.put(0, 1);   // bs_data_extra
    w.put(0, 1);   // no coupling
    for (const pair_channel &c : ch) {
        w.put(AACDEC_SBR_FIXVAR, 2);
        w.put((uint32_t)c.trail, 2), w.put((uint32_t)c.rel, 2);
        for (int32_t i = 0; i < c.rel; i++) w.put((uint32_t)(c.back[i] - 2) / 2, 2);
        w.put(0, c.rel == 1 ? 2 : 3);   // bs_pointer: no transient
        for (int32_t e = c.rel; e >= 0; e--) w.put((uint32_t)c.res[e], 1);
    }
    for (const pair_channel &c : ch) w.put(0, c.rel + 1), w.put(0, 2);   // deltas in frequency
    for (const pair_channel &c : ch)
        for (int32_t i = 0; i < f.n_q; i++) w.put((uint32_t)c.invf, 2);
    for (const pair_channel &c : ch)
        for (int32_t e = 0; e <= c.rel; e++) {
            w.put((uint32_t)c.level, 7);
            for (int32_t j = 1; j < (c.res[e] ? f.n_high : f.n_low); j++)
                sbrtest::put_code(w, aac_sbr_env_f15_codes, aac_sbr_env_f15_bits, aac_sbr_lav_env15, 0);
        }
    for (int32_t i = 0; i < 2; i++)
        for (int32_t q = 0; q < 2; q++) {
            w.put(10, 5);
            for (int32_t j = 1; j < f.n_q; j++) sbrtest::put_code(w, aac_sbr_env_f30_codes, aac_sbr_env_f30_bits, aac_sbr_lav_env30, 0);
        }
    for (const pair_channel &c : ch) {
        w.put(c.sinusoid, 1);
        if (c.sinusoid)
            for (int32_t i = 0; i < f.n_high; i++) w.put(i == 0, 1);
    }
    w.put(0, 1);   // no extension
    while (w.bits % 8) w.put(0, 1);
    *bits = w.bits;
    return w.bytes;
}

// The SBR stage of a two-channel element (22.05 kHz core): a channel pair's payload, or two single
// channels' payloads one after the other.
struct pair_rig {
    std::unique_ptr<aacdec_sbr> s = std::make_unique<aacdec_sbr>();
    std::unique_ptr<float[][1024]> core = std::make_unique<float[][1024]>(2);
    std::unique_ptr<float[][2048]> out = std::make_unique<float[][2048]>(2);
    int32_t channels = 0;
    pair_rig()
    {
        aacdec_sbr_init(s.get());
        memset(core.get(), 0, sizeof(float) * 2048);
    }
    int32_t frame(const std::vector<uint8_t> &bytes, int32_t bits)
    {
        aacdec_bits area;
        aacdec_bits_init(&area, bytes.data(), (int32_t)bytes.size());
        aacdec_sbr_payload p{0, bits, 0, 1, 0};
        channels = 2;
        return aacdec_sbr_frame(s.get(), &area, &p, 1, 22050, core.get(), &channels, out.get());
    }
    int32_t pair(bool header, const pair_channel (&ch)[2])
    {
        int32_t bits;
        const auto bytes = cpe_payload(header, ch, &bits);
        return frame(bytes, bits);
    }
    int32_t singles(const std::vector<uint8_t> &a, int32_t a_bits, const std::vector<uint8_t> &b, int32_t b_bits)
    {
        std::vector<uint8_t> both = a;
        both.insert(both.end(), b.begin(), b.end());
        aacdec_bits area;
        aacdec_bits_init(&area, both.data(), (int32_t)both.size());
        const aacdec_sbr_payload p[2] = {{0, a_bits, 0, 0, 0}, {8 * (int32_t)a.size(), b_bits, 0, 0, 1}};
        channels = 2;
        return aacdec_sbr_frame(s.get(), &area, p, 2, 22050, core.get(), &channels, out.get());
    }
};

// Inside a channel pair without coupling, a channel whose envelope values lie above the range is
// concealed alone: the other channel's data is taken. Coupled channels share it (the syntax test
// above covers the single channel).
TEST(AacdecSbrSyntax, AnUncoupledPairConcealsOnlyItsBadChannel)
{
    pair_rig rig;
    pair_channel ch[2];
    ch[0].level = 30, ch[1].level = 50;
    ASSERT_EQ(rig.pair(true, ch), AACDEC_SBR_OK);
    EXPECT_EQ(rig.channels, 2);
    EXPECT_FALSE(rig.s->error);
    ch[0].level = 32, ch[1].level = 71;   // 71 is above the 1.5 dB range
    EXPECT_EQ(rig.pair(false, ch), AACDEC_SBR_OK);
    EXPECT_TRUE(rig.s->error);
    EXPECT_EQ(rig.s->ch[0].lost, 0);
    EXPECT_EQ(rig.s->ch[0].env_q[1][0], 32);
    EXPECT_EQ(rig.s->ch[1].lost, 1);
    EXPECT_EQ(rig.s->ch[1].num_env, 1);        // the concealment frame's one envelope
    EXPECT_EQ(rig.s->ch[1].env_q[1][0], 50);   // from the last good values
    ch[0].level = 71, ch[1].level = 52;
    rig.pair(false, ch);
    EXPECT_EQ(rig.s->ch[0].lost, 1);
    EXPECT_EQ(rig.s->ch[0].env_q[1][0], 32);
    EXPECT_EQ(rig.s->ch[1].lost, 0);
    EXPECT_EQ(rig.s->ch[1].env_q[1][0], 52);
    ch[0].level = 34;
    rig.pair(false, ch);
    EXPECT_FALSE(rig.s->error);
    EXPECT_EQ(rig.s->ch[0].lost, 0);
    EXPECT_EQ(rig.s->ch[1].lost, 0);
}

// A channel pair's data under a header that came with single channels is refused and the header
// status becomes 1 (read, not valid for the data): the frame is concealed, so is the next one, and
// the next header rebuilds the tables although it is the same header.
TEST(AacdecSbrSyntax, PairDataUnderASingleChannelHeaderIsRefused)
{
    pair_rig rig;
    int32_t a_bits, b_bits, bits;
    const auto a = sce_payload(true, 0, 40, &a_bits), b = sce_payload(false, 0, 40, &b_bits);
    ASSERT_EQ(rig.singles(a, a_bits, b, b_bits), AACDEC_SBR_OK);
    EXPECT_EQ(rig.s->header_status, AACDEC_SBR_HEADER_VALID);
    EXPECT_EQ(rig.s->element_mode, 1);
    EXPECT_FALSE(rig.s->error);
    const uint16_t noise_index = rig.s->ch[0].index_noise;   // one frame from the tables' start
    pair_channel ch[2];
    const auto data = cpe_payload(false, ch, &bits);
    EXPECT_EQ(rig.frame(data, bits), AACDEC_SBR_OK);
    EXPECT_EQ(rig.s->header_status, AACDEC_SBR_HEADER_READ);
    EXPECT_TRUE(rig.s->error);
    EXPECT_EQ(rig.s->ch[0].lost, 1);
    EXPECT_EQ(rig.s->ch[1].lost, 1);
    EXPECT_EQ(rig.frame(data, bits), AACDEC_SBR_OK);
    EXPECT_TRUE(rig.s->error);
    EXPECT_EQ(rig.s->ch[0].lost, 2);
    EXPECT_NE(rig.s->ch[0].index_noise, noise_index);
    // The same header with the pair: rebuilt (the channels start again: the noise sequence too),
    // then the data is read.
    EXPECT_EQ(rig.pair(true, ch), AACDEC_SBR_OK);
    EXPECT_EQ(rig.s->ch[0].index_noise, noise_index);
    EXPECT_EQ(rig.s->header_status, AACDEC_SBR_HEADER_VALID);
    EXPECT_EQ(rig.s->element_mode, 2);
    EXPECT_FALSE(rig.s->error);
    EXPECT_EQ(rig.s->ch[0].lost, 0);
    EXPECT_EQ(rig.s->ch[0].env_q[1][0], 40);
    EXPECT_EQ(rig.frame(data, bits), AACDEC_SBR_OK);
    EXPECT_FALSE(rig.s->error);
}

// Parametric stereo off makes a channel pair come out as one channel: the two channels' parameters
// merged into one set. Borders of both grids, one fewer than 2 slots after the border kept before it
// (10 after 9) or before the last (16 before 17) dropped; the finer resolution of the envelopes an
// envelope overlaps; the mean of the energies; the stronger inverse filtering; the sinusoids of both.
TEST(AacdecSbrMonoPair, TheChannelsParametersAreMergedIntoOneSet)
{
    pair_rig rig;
    aacdec_sbr_set_ps(rig.s.get(), 0);
    pair_channel ch[2];
    ch[0].trail = 0, ch[0].back[0] = 6, ch[0].res[0] = 0, ch[0].res[1] = 0, ch[0].level = 40, ch[0].invf = 1;
    ch[1].trail = 1, ch[1].back[0] = 8, ch[1].res[0] = 1, ch[1].res[1] = 0, ch[1].level = 50, ch[1].invf = 2;
    ch[1].sinusoid = true;
    ASSERT_EQ(rig.pair(true, ch), AACDEC_SBR_OK);
    EXPECT_EQ(rig.channels, 1);
    const aacdec_sbr_channel &a = rig.s->ch[0], &b = rig.s->ch[1], &m = rig.s->ch[2];
    ASSERT_EQ(a.num_env, 2);
    EXPECT_EQ(a.t_env[1], 10);
    EXPECT_EQ(b.t_env[1], 9);
    EXPECT_EQ(b.t_env[2], 17);
    ASSERT_EQ(m.num_env, 2);
    EXPECT_EQ(m.t_env[0], 0);
    EXPECT_EQ(m.t_env[1], 9);
    EXPECT_EQ(m.t_env[2], 17);
    EXPECT_EQ(m.freq_res[1], 1);
    EXPECT_EQ(m.freq_res[2], 0);
    EXPECT_EQ(m.num_noise, 2);
    EXPECT_EQ(m.t_q[1], 9);
    const float mean = 0.5f * (exp2f(40 * 0.5f + 6.0f) + exp2f(50 * 0.5f + 6.0f));
    for (int32_t i = 0; i < rig.s->f.n_high; i++) EXPECT_FLOAT_EQ(m.env[1][i], mean) << i;
    for (int32_t i = 0; i < rig.s->f.n_low; i++) EXPECT_FLOAT_EQ(m.env[2][i], mean) << i;
    for (int32_t i = 0; i < rig.s->f.n_q; i++) EXPECT_EQ(m.invf[i], 2);
    EXPECT_EQ(m.add_harmonic_flag, 1);
    EXPECT_EQ(m.add_harmonic[0], 1);
    EXPECT_EQ(m.e_a[1], -1);
    // Four envelopes each, borders {0, 10, 12, 14, 16} and {0, 7, 11, 15, 19}: {0, 7, 10, 12, 14, 16,
    // 19} once the borders too close are dropped, more than 5 envelopes: the border ending the
    // first of the shortest (12) goes.
    ch[0] = ch[1] = pair_channel{};
    ch[0].rel = ch[1].rel = 3;
    ch[0].back[0] = 2;
    ch[1].trail = 3, ch[1].back[0] = ch[1].back[1] = ch[1].back[2] = 4;
    ASSERT_EQ(rig.pair(false, ch), AACDEC_SBR_OK);
    EXPECT_FALSE(rig.s->error);
    ASSERT_EQ(b.num_env, 4);
    EXPECT_EQ(b.t_env[1], 7);
    const uint8_t want[6] = {0, 7, 10, 14, 16, 19};
    ASSERT_EQ(m.num_env, 5);
    for (int32_t j = 0; j <= 5; j++) EXPECT_EQ(m.t_env[j], want[j]) << j;
    EXPECT_EQ(m.t_q[1], 14);   // the first channel's noise split (its last inner border, 14)
}

}   // namespace

namespace {

// Decodes an HE-AAC ADTS stream with parametric stereo off from the first frame.
decoded decode_adts_ps_off(const std::vector<uint8_t> &s, int32_t core_rate)
{
    decoded d;
    auto dec = std::make_unique<aacdec_decoder>();
    aacdec_open(dec.get());
    aacdec_sbr *sbr = &reinterpret_cast<aacdec_state *>(dec->mem)->sbr;
    if (aacdec_sbr_open(core_rate, AACDEC_FRAME_SAMPLES, 0, 0, sbr) != sbr) return d;
    sbr->active = 1;
    std::vector<int16_t> pcm((size_t)AACDEC_MAX_FRAME_SAMPLES * AACDEC_MAX_CHANNELS);
    for (const auto &f : aactest::split_adts(s)) {
        aacdec_frame_info info;
        if (aacdec_decode_adts(dec.get(), f.data(), (int32_t)f.size(), pcm.data(), &info)) d.errors++;
        d.channels = info.channels;
        d.rate = info.sample_rate;
        d.pcm.insert(d.pcm.end(), pcm.begin(), pcm.begin() + info.samples * info.channels);
        d.frames++;
        d.modes.push_back(info.sbr_mode);
    }
    return d;
}

// Parametric stereo off with a channel pair: one channel out, SBR run once on the average of the two
// cores with the merged parameters. A pair whose channels are alike (ffmpeg's stereo stream of a mono
// source, the same SBR data in both channels) comes out as the mean of the stereo decode's channels;
// two different channels come out as their mean below the SBR range.
TEST(AacdecSbrMonoPair, APairComesOutAsOneChannel)
{
    if (!aactest::have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    testsupport::temp_dir dir{"aacdec_sbr_"};
    const std::string aac = dir / "twin.aac";
    std::string o;
    ASSERT_EQ(aactest::capture("ffmpeg -v error -y -f lavfi -i 'aevalsrc=0.25*sin(2*PI*(300+200*sin(2*PI*t))*t)+0.1*sin(2*PI*4100*t)"
                               ":s=22050' -t 1 -ac 2 -c:a aac -b:a 64k -f adts " + aac + " 2>&1", o), 0) << o;
    for (const bool twin : {true, false}) {
        sbrtest::plan p;
        p.core_rate = 22050;
        p.twin_channels = twin;
        const auto he = sbrtest::add_sbr(twin ? read_file(aac) : lc_stream(dir, 22050, 2, 1.0), p);
        ASSERT_FALSE(he.empty());
        const decoded stereo = decode_adts(he), mono = decode_adts_ps_off(he, 22050);
        ASSERT_EQ(stereo.channels, 2);
        ASSERT_GE(mono.frames, 20);
        EXPECT_EQ(mono.errors, 0);
        EXPECT_EQ(mono.channels, 1);
        EXPECT_EQ(mono.rate, 44100);
        for (const int32_t m : mono.modes) EXPECT_EQ(m, AACDEC_SBR_MODE_SBR);
        ASSERT_EQ(mono.pcm.size() * 2, stereo.pcm.size());
        const auto l = channel(stereo.pcm, 2, 0), r = channel(stereo.pcm, 2, 1);
        std::vector<int16_t> mean(l.size());
        for (size_t i = 0; i < l.size(); i++) mean[i] = (int16_t)((l[i] + r[i]) / 2);
        if (twin) {
            // ffmpeg codes the two channels of a mono source almost alike (a few samples 1 apart).
            const double lr = snr_db(l, r), snr = snr_db(mean, mono.pcm);
            printf("twin channels: left against right %.1f dB, the pair as one channel against their mean %.1f dB\n", lr, snr);
            EXPECT_GT(lr, 60.0);
            EXPECT_GT(snr, 60.0);
            continue;
        }
        int32_t kx = 0, end = 0;
        sbr_range(p, &kx, &end);
        const band_match m = compare_bands(mean, mono.pcm, 0.9 * kx / 64.0, end / 64.0, 6);
        printf("a pair as one channel against the mean of its channels: %.1f dB below the SBR range, SBR range", m.low_snr);
        for (const double d : m.high_db) printf(" %+.2f", d);
        printf(" dB\n");
        // The merged envelopes keep the mean of the channels' energies, where the average of two
        // different high bands has less (half for unrelated ones): measured +1.5 to +4.8 dB.
        EXPECT_GE(m.low_snr, 70.0);
        for (const double d : m.high_db) {
            EXPECT_GT(d, -1.0);
            EXPECT_LT(d, 6.0);
        }
    }
}

}   // namespace

namespace {

// Our encoder's HE-AAC (48 kHz in, SBR over a 24 kHz core; mode 1: a single channel and a pair)
// and HE-AAC v2 (mode 3: a pair coded as a mono core with parametric stereo) in ADTS and LATM,
// against ffmpeg's decode with the tolerances of the test streams above (the pair in low-power
// mode, the mono core with or without parametric stereo in the complex mode); HE-AAC v2 in ADTS
// against faad's decode too, with the tolerance AgreesWithFaad gives parametric stereo (faad does
// not read LATM).
TEST(AacdecSbrOwnEncoder, HeAacStreamsMatchFfmpegsDecode)
{
    if (!aactest::have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    testsupport::temp_dir dir{"aacdec_sbr_"};
    constexpr int32_t k_rate = 48000, k_frames = 24;
    const struct {
        const char *name;
        int32_t channels, mode, bit_rate;   // channels in and out
        bool low_power;
    } cases[] = {{"mono", 1, 1, 32000, false}, {"stereo", 2, 1, 64000, true}, {"parametric stereo", 2, 3, 40000, false}};
    for (const auto &t : cases)
        for (const char fmt : {'t', 'l'}) {
            const int32_t ch = t.channels;
            std::mt19937 rng(11);
            std::normal_distribution<float> noise(0.0f, 600.0f);
            std::vector<int16_t> pcm((size_t)(k_frames * 2048 * ch));
            for (size_t i = 0; i < pcm.size(); i++) {
                const double s = (double)(i / (size_t)ch) / k_rate, c = (double)(i % (size_t)ch);
                pcm[i] = (int16_t)(4000 * sin(2 * M_PI * (440 + 110 * c) * s) + 2500 * sin(2 * M_PI * 3100 * s) +
                                   1200 * sin(2 * M_PI * (7300 + 500 * c) * s) + noise(rng));
            }
            const std::vector<uint8_t> stream = aactest::encode(pcm, k_rate, ch, t.bit_rate, fmt, t.mode);
            ASSERT_FALSE(stream.empty()) << t.name;
            const std::string name = std::string(t.name) + (fmt == 't' ? " ADTS" : " LATM");
            const decoded ref = ffmpeg_decode(dir, stream), ours = decode_adts(stream, fmt == 'l');
            ASSERT_FALSE(ref.pcm.empty()) << name;
            EXPECT_EQ(ours.errors, 0) << name;
            EXPECT_EQ(ours.rate, k_rate) << name;
            EXPECT_EQ(ours.channels, ch) << name;
            EXPECT_EQ(ours.low_power, t.low_power) << name;
            EXPECT_EQ(ours.pcm.size() / (size_t)ch, ref.pcm.size() / (size_t)ref.channels) << name;
            // ffmpeg plays a single channel with SBR on two (parametric stereo might follow).
            for (int32_t c = 0; c < ch; c++)
                expect_match(name.c_str(), "ffmpeg", c, channel(ref.pcm, ref.channels, c), channel(ours.pcm, ch, c),
                             ours.kx, ours.end, t.low_power ? k_low_power : k_complex);
            if (t.mode == 3) {
                // Parametric stereo made two different channels.
                EXPECT_LT(snr_db(channel(ours.pcm, 2, 0), channel(ours.pcm, 2, 1)), 20.0) << name;
                if (fmt == 't' && aactest::have("faad")) {
                    const std::vector<int16_t> faad = faad_decode(dir, stream);
                    ASSERT_GT(faad.size(), 8192u) << name;
                    for (int32_t c = 0; c < 2; c++) {
                        auto got = channel(ours.pcm, 2, c);
                        got.erase(got.begin(), got.begin() + 2048);   // faad leaves out the first frame
                        expect_match(name.c_str(), "faad", c, channel(faad, 2, c), got, ours.kx, ours.end, k_ps_faad);
                    }
                }
            }
        }
}

}   // namespace

namespace {

// A payload with one FIXFIX envelope of high resolution per channel (a single channel, or a pair
// without coupling whose channels carry the same): every envelope value `level` (1.5 dB steps),
// every noise floor `noise`, sinusoids in every third band when asked.
std::vector<uint8_t> flat_payload(bool pair, bool header, int32_t level, int32_t noise, bool sinusoids, int32_t *bits)
{
    const aacdec_sbr_freq f = payload_tables();
    sbrtest::bit_writer w;
    put_header(w, header);
    w.put(0, 1);                 // bs_data_extra
    if (pair) w.put(0, 1);       // no coupling
    const int32_t channels = pair ? 2 : 1;
    for (int32_t c = 0; c < channels; c++) w.put(AACDEC_SBR_FIXFIX, 2), w.put(0, 2), w.put(1, 1);
    for (int32_t c = 0; c < channels; c++) w.put(0, 1), w.put(0, 1);
    for (int32_t c = 0; c < channels; c++)
        for (int32_t i = 0; i < f.n_q; i++) w.put(0, 2);
    for (int32_t c = 0; c < channels; c++) {
        w.put((uint32_t)level, 7);
        for (int32_t j = 1; j < f.n_high; j++) sbrtest::put_code(w, aac_sbr_env_f15_codes, aac_sbr_env_f15_bits, aac_sbr_lav_env15, 0);
    }
    for (int32_t c = 0; c < channels; c++) {
        w.put((uint32_t)noise, 5);
        for (int32_t j = 1; j < f.n_q; j++) sbrtest::put_code(w, aac_sbr_env_f30_codes, aac_sbr_env_f30_bits, aac_sbr_lav_env30, 0);
    }
    for (int32_t c = 0; c < channels; c++) {
        w.put(sinusoids, 1);
        if (sinusoids)
            for (int32_t i = 0; i < f.n_high; i++) w.put(i % 3 == 1, 1);
    }
    w.put(0, 1);
    while (w.bits % 8) w.put(0, 1);
    *bits = w.bits;
    return w.bytes;
}

// The low-power mode's levels: a pair whose channels carry the same core and SBR data comes out at
// the level of the single channel's complex mode, whichever part makes the high band: the generated
// band (noise floors of 30), the noise (noise floors of 0, the real noise added at 1/sqrt(2)) or the
// sinusoids; from a noise-like core within 0.3 dB (measured 0.0 to +0.2 dB). From a tonal core
// the real subbands' energies, measured over an envelope, depend on each tone's phase, and the gains
// they give are a little high on average (measured +0.2 to +0.9 dB).
TEST(AacdecSbrLowPower, TheHighBandComesOutAtTheComplexModesLevel)
{
    struct part {
        const char *name;
        int32_t noise;
        bool sinusoids;
    };
    const part parts[] = {{"generated", 30, false}, {"noise", 0, false}, {"sinusoids", 30, true}};
    for (const part &p : parts)
        for (const bool tonal : {false, true}) {
            pair_rig lp;
            sbr_rig hq;
            lowpassed_noise noise(1000.0f);
            std::vector<int16_t> a, b;
            for (int32_t frame = 0; frame < 24; frame++) {
                for (int32_t i = 0; i < 1024; i++) {
                    const float t = (float)(1024 * frame + i);
                    const float x = tonal ? 3000.0f * sinf(0.61f * t) + 2000.0f * sinf(0.83f * t) : noise();
                    lp.core[0][i] = lp.core[1][i] = hq.core[0][i] = x;
                }
                int32_t lp_bits, hq_bits;
                const auto lp_bytes = flat_payload(true, frame % 8 == 0, 40, p.noise, p.sinusoids, &lp_bits);
                const auto hq_bytes = flat_payload(false, frame % 8 == 0, 40, p.noise, p.sinusoids, &hq_bits);
                ASSERT_EQ(lp.frame(lp_bytes, lp_bits), AACDEC_SBR_OK);
                ASSERT_EQ(hq.frame(hq_bytes, hq_bits), AACDEC_SBR_OK);
                ASSERT_TRUE(lp.s->low_power);
                ASSERT_FALSE(hq.s->low_power);
                for (int32_t i = 0; i < 2048; i++) {
                    ASSERT_LT(fabsf(hq.out[0][i]), 4.0f * 32767.0f);
                    ASSERT_LT(fabsf(lp.out[0][i]), 4.0f * 32767.0f);
                    a.push_back((int16_t)lrintf(hq.out[0][i] / 4.0f));
                    b.push_back((int16_t)lrintf(lp.out[0][i] / 4.0f));
                }
            }
            const aacdec_sbr_freq &f = hq.s->f;
            const band_match m = compare_bands(a, b, f.kx / 64.0, (f.kx + f.m) / 64.0, 1);
            printf("%s high band, %s core: low power against complex %+.2f dB\n", p.name, tonal ? "tonal" : "noise",
                   m.high_db[0]);
            EXPECT_NEAR(m.high_db[0], 0.0, tonal ? 1.5 : 0.3) << p.name << (tonal ? " tonal" : " noise");
        }
}

}   // namespace
