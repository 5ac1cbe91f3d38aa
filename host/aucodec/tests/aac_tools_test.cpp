// AAC-LC files of the camera's encoder judged by the PC tools: ffprobe and ffmpeg read every
// configuration of the limits table (all rates, mono, two single channels, a channel pair, bit
// rates at the edges and the middle) without an error, with one packet per frame; ffmpeg's
// decoded signal is measured against the input (SNR after aligning the codec delay by
// cross-correlation, the spectrum above the bandwidth, the sample count); faad reads ADTS and
// ADIF; LATM goes through ffmpeg's loas demuxer; raw data blocks decode once wrapped; the bit
// rate over 60 s; transients switch to short blocks and identical channels to M/S (read back by
// a small parse of our own frames).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "aac_file.h"
#include "aac_measure.h"
#include "aucodec/aacenc/sbr_enc.h"
#include "sbr_stream_writer.h"
#include "testsupport/temp_dir.h"
#include "wav_file.h"

using namespace aucodec_tool;
using namespace aac_measure;

namespace {

// ADTS frames of a file: their lengths, or an empty list when a header is broken.
std::vector<uint32_t> adts_lengths(const std::vector<uint8_t> &b)
{
    std::vector<uint32_t> lens;
    for (size_t pos = 0; pos < b.size();) {
        if (pos + 7 > b.size() || b[pos] != 0xff || (b[pos + 1] & 0xf0) != 0xf0) return {};
        const uint32_t len = (b[pos + 3] & 3) << 11 | b[pos + 4] << 3 | b[pos + 5] >> 5;
        if (len < 7) return {};
        lens.push_back(len);
        pos += len;
    }
    return lens;
}

// The first element of each ADTS frame's raw data block: its window sequence, and for a
// channel pair its ms_mask_present.
struct frame_info {
    int element, window_sequence, ms_mask_present;
};
std::vector<frame_info> first_elements(const std::vector<uint8_t> &b)
{
    std::vector<frame_info> out;
    size_t pos = 0;
    for (uint32_t len : adts_lengths(b)) {
        const uint8_t *p = &b[pos + 7];
        size_t bit = 0;
        auto get = [&](int n) {
            uint32_t v = 0;
            for (int i = 0; i < n; i++, bit++) v = v << 1 | ((p[bit / 8] >> (7 - bit % 8)) & 1);
            return (int)v;
        };
        frame_info fi{get(3), 0, -1};
        get(4);   // element_instance_tag
        if (fi.element == 1) {
            get(1);   // common_window
            get(1);   // ics_reserved_bit
            fi.window_sequence = get(2);
            get(1);
            if (fi.window_sequence == 2) get(4 + 7);
            else get(6 + 1);
            fi.ms_mask_present = get(2);
        } else {
            get(8);   // global_gain
            get(1);
            fi.window_sequence = get(2);
        }
        out.push_back(fi);
        pos += len;
    }
    return out;
}

std::string encode_to(const std::string &path, const std::vector<int16_t> &pcm, int ch, int rate,
                      const aac_options &opt, aac_stream *st_out = nullptr)
{
    aac_stream st;
    const std::string err = aac_encode(wav_from_pcm16(pcm, ch, (uint32_t)rate), opt, st);
    if (!err.empty()) return err;
    spit(path, st.bytes);
    if (st_out) *st_out = st;
    return "";
}

// The mid, (L + R) / 2, of interleaved stereo.
std::vector<int16_t> mid_of(const std::vector<int16_t> &v)
{
    std::vector<int16_t> m(v.size() / 2);
    for (size_t i = 0; i < m.size(); i++) m[i] = (int16_t)((v[2 * i] + v[2 * i + 1]) / 2);
    return m;
}

// Mean square of the side, (L - R) / 2, of interleaved stereo from sample `from` on.
double side_power(const std::vector<int16_t> &v, size_t from)
{
    double e = 0;
    size_t n = 0;
    for (size_t i = 2 * from; i + 1 < v.size(); i += 2, n++) e += (v[i] - v[i + 1]) * (v[i] - v[i + 1]) / 4.0;
    return n ? e / n : 0;
}

// Stereo `pcm` encoded with `opt` into `path` and decoded by ffmpeg into *d: "" when both went well.
std::string round_trip(const std::string &path, const std::vector<int16_t> &pcm, int rate, const aac_options &opt,
                       decoded *d)
{
    const std::string err = encode_to(path, pcm, 2, rate, opt);
    if (!err.empty()) return err;
    *d = ffmpeg_decode(path, path + ".raw");
    return d->rc == 0 ? "" : "ffmpeg could not decode " + path;
}

struct matrix_case {
    int rate, ch;
    bool two_sce;
    int bit_rate;
};

std::vector<matrix_case> matrix()
{
    struct limits {
        int rate, lo, hi;
    };
    const limits table[] = {{8000, 8000, 12000},   {11025, 8000, 40000},  {12000, 8000, 40000},
                            {16000, 16000, 80000}, {22050, 16000, 80000}, {24000, 16000, 80000},
                            {32000, 16000, 160000}, {44100, 16000, 160000}, {48000, 16000, 160000}};
    std::vector<matrix_case> v;
    for (const limits &l : table)
        for (int layout = 0; layout < 3; layout++) {
            const int ch = layout == 0 ? 1 : 2;
            for (int br : {l.lo, (l.lo + l.hi) / 2, l.hi}) v.push_back({l.rate, ch, layout == 1, br * ch});
        }
    return v;
}

class AacMatrix : public ::testing::TestWithParam<matrix_case> {
protected:
    testsupport::temp_dir dir{"aacenc_"};
};

TEST_P(AacMatrix, FfmpegReadsEveryFrameWithoutErrorAndTheSignalComesBack)
{
    if (!have("ffmpeg") || !have("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
    const matrix_case m = GetParam();
    const int frames = 24;
    const std::vector<int16_t> pcm = material(signal::low_sweep, frames * 1024, m.ch, m.rate);
    aac_options opt;
    opt.bit_rate = m.bit_rate;
    opt.two_sce = m.two_sce;
    const std::string f = dir / "o.aac";
    aac_stream st;
    ASSERT_EQ(encode_to(f, pcm, m.ch, m.rate, opt, &st), "");

    std::string out;
    ASSERT_EQ(run("ffprobe -v error -count_packets -show_entries stream=codec_name,profile,sample_rate,channels,"
                  "nb_read_packets -of default=nw=1 " + f, &out), 0);
    EXPECT_NE(out.find("codec_name=aac\n"), std::string::npos) << out;
    EXPECT_NE(out.find("profile=LC\n"), std::string::npos) << out;
    EXPECT_NE(out.find("sample_rate=" + std::to_string(m.rate) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("channels=" + std::to_string(m.ch) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("nb_read_packets=" + std::to_string(frames) + "\n"), std::string::npos) << out;

    std::string errors;
    EXPECT_EQ(run("ffmpeg -v error -xerror -i " + f + " -f null -", &errors, true), 0);
    EXPECT_EQ(errors, "");

    // ADTS frame lengths add up to the file, no raw data block over 6144 bits a channel.
    const std::vector<uint32_t> lens = adts_lengths(st.bytes);
    ASSERT_EQ(lens.size(), (size_t)frames);
    size_t total = 0;
    for (uint32_t l : lens) {
        total += l;
        EXPECT_LE((l - 7) * 8, 6144u * m.ch);
    }
    EXPECT_EQ(total, st.bytes.size());

    const decoded d = ffmpeg_decode(f, dir / "o.raw");
    ASSERT_EQ(d.rc, 0);
    EXPECT_EQ(d.pcm.size(), (size_t)frames * 1024 * m.ch);
    // The codec delay is the encoder's 1600 samples; even the lowest bit rate keeps the sweep.
    const int lag = best_lag(pcm, d.pcm, m.ch);
    EXPECT_EQ(lag, 1600);
    const double snr = snr_db(pcm, d.pcm, m.ch, lag);
    EXPECT_GT(snr, m.bit_rate / m.ch >= 64000 ? 20.0 : 6.0);
    RecordProperty("snr_db", std::to_string(snr));
}

std::string case_name(const ::testing::TestParamInfo<matrix_case> &i)
{
    const matrix_case &m = i.param;
    return std::to_string(m.rate) + (m.ch == 1 ? "_mono_" : m.two_sce ? "_two_sce_" : "_cpe_") +
           std::to_string(m.bit_rate);
}

INSTANTIATE_TEST_SUITE_P(RatesLayoutsBitRates, AacMatrix, ::testing::ValuesIn(matrix()), case_name);

class AacTools : public ::testing::Test {
protected:
    testsupport::temp_dir dir{"aacenc_"};
    void SetUp() override
    {
        if (!have("ffmpeg") || !have("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
    }
};

TEST_F(AacTools, StereoAt128kKeepsASineAbove30dBAndNothingAboveTheBandwidth)
{
    const int rate = 48000, frames = 64;
    aac_options opt;   // 128000 bit/s, ADTS
    // The sweep gives the delay; the sine (periodic) is measured at it.
    const std::vector<int16_t> sweep = material(signal::sweep, frames * 1024, 2, rate);
    ASSERT_EQ(encode_to(dir / "sweep.aac", sweep, 2, rate, opt), "");
    const decoded ds = ffmpeg_decode(dir / "sweep.aac", dir / "sweep.raw");
    ASSERT_EQ(ds.rc, 0);
    const int lag = best_lag(sweep, ds.pcm, 2);

    const std::vector<int16_t> sine = material(signal::sine, frames * 1024, 2, rate);
    ASSERT_EQ(encode_to(dir / "sine.aac", sine, 2, rate, opt), "");
    const decoded d = ffmpeg_decode(dir / "sine.aac", dir / "sine.raw");
    ASSERT_EQ(d.rc, 0);
    EXPECT_GE(snr_db(sine, d.pcm, 2, lag), 30.0);

    // White noise: the decoded spectrum above 16 kHz (the bandwidth is 15300 Hz) is empty.
    const std::vector<int16_t> noise = material(signal::noise, frames * 1024, 2, rate);
    ASSERT_EQ(encode_to(dir / "noise.aac", noise, 2, rate, opt), "");
    const decoded dn = ffmpeg_decode(dir / "noise.aac", dir / "noise.raw");
    ASSERT_EQ(dn.rc, 0);
    const int n = 1024;
    double low = 0, high = 0;
    for (int blk = 8; blk < 40; blk++) {
        std::vector<double> x(n);
        for (int i = 0; i < n; i++)
            x[i] = dn.pcm[(size_t)(blk * n + i) * 2] * (0.5 - 0.5 * std::cos(2 * M_PI * i / n));   // Hann
        for (int k = 1; k < n / 2; k++) {
            double re = 0, im = 0;
            for (int i = 0; i < n; i++) {
                re += x[i] * std::cos(2 * M_PI * k * i / n);
                im -= x[i] * std::sin(2 * M_PI * k * i / n);
            }
            const double f = (double)k * rate / n;
            if (f < 15000) low += re * re + im * im;
            else if (f > 16000) high += re * re + im * im;
        }
    }
    EXPECT_LT(10 * std::log10(high / low), -50.0);
}

TEST_F(AacTools, TheBitRateOver60sIsWithin2PercentOfTheTarget)
{
    const int rate = 48000, frames = 60 * rate / 1024;
    for (int br : {64000, 128000}) {
        aac_options opt;
        opt.bit_rate = br;
        aac_stream st;
        ASSERT_EQ(encode_to(dir / "long.aac", material(signal::noise, frames * 1024, 2, rate), 2, rate, opt, &st), "");
        const double secs = (double)st.frame_bytes.size() * 1024 / rate;
        const double kbps = st.bytes.size() * 8 / secs;
        EXPECT_NEAR(kbps / br, 1.0, 0.02) << br;
    }
}

TEST_F(AacTools, TransientsSwitchToShortBlocksAndSteadyTonesStayLong)
{
    const int rate = 48000, frames = 40;
    aac_options opt;
    for (int ch : {1, 2}) {
        aac_stream st;
        ASSERT_EQ(encode_to(dir / "clicks.aac", material(signal::clicks, frames * 1024, ch, rate), ch, rate, opt, &st), "");
        int shorts = 0, starts = 0, stops = 0;
        for (const frame_info &fi : first_elements(st.bytes)) {
            shorts += fi.window_sequence == 2;
            starts += fi.window_sequence == 1;
            stops += fi.window_sequence == 3;
        }
        EXPECT_GE(shorts, 4) << ch;
        EXPECT_GE(starts, 4) << ch;
        EXPECT_GE(stops, 4) << ch;
        std::string errors;
        EXPECT_EQ(run("ffmpeg -v error -xerror -i " + std::string(dir / "clicks.aac") + " -f null -", &errors, true), 0);
        EXPECT_EQ(errors, "");
        const decoded d = ffmpeg_decode(dir / "clicks.aac", dir / "clicks.raw");
        EXPECT_EQ(d.pcm.size(), (size_t)frames * 1024 * ch);

        ASSERT_EQ(encode_to(dir / "sine.aac", material(signal::sine, frames * 1024, ch, rate), ch, rate, opt, &st), "");
        // After the onset from silence, every frame is long.
        const std::vector<frame_info> fis = first_elements(st.bytes);
        for (size_t i = 3; i < fis.size(); i++) EXPECT_EQ(fis[i].window_sequence, 0) << i;
    }
}

// Music-like material under the bandwidth (a sweep over a steady tone, the channels unlike):
// with too few bits the masking thresholds are raised where the ear misses least, so the
// decoded signal keeps its SNR floor at each of these stereo rates.
TEST_F(AacTools, ASweepOverAToneKeepsItsSnrFloorAtLowStereoRates)
{
    const int rate = 48000, frames = 96;
    std::vector<int16_t> pcm = material(signal::low_sweep, frames * 1024, 2, rate, 0.3);
    const std::vector<int16_t> tone = material(signal::sine, frames * 1024, 2, rate, 0.2);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (int16_t)(pcm[i] + (i % 2 ? tone[i] / 2 : tone[i]));
    const struct {
        int bit_rate;
        double floor;
    } cases[] = {{48000, 45}, {64000, 45}, {96000, 45}};
    // Narrowed at these rates, the pair keeps its mid; without the narrowing, both channels.
    for (const auto &c : cases)
        for (bool narrowed : {false, true}) {
            aac_options opt;
            opt.bit_rate = c.bit_rate;
            opt.stereo_prep = narrowed;
            decoded d;
            ASSERT_EQ(round_trip(dir / "m.aac", pcm, rate, opt, &d), "");
            const int lag = best_lag(pcm, d.pcm, 2);
            const double snr = narrowed ? snr_db(mid_of(pcm), mid_of(d.pcm), 1, lag) : snr_db(pcm, d.pcm, 2, lag);
            EXPECT_GE(snr, c.floor) << c.bit_rate << (narrowed ? " mid" : "");
        }
}

// Music-like material at stereo rates from low to high: the thresholds raised to fit each
// frame's bits leave the decoded signal its SNR floor (with the line counts of whole band widths
// in the perceptual entropy, or quiet bands held at their minimum SNR while the loud ones take
// the reduction, 64 kbit/s fell to 4.6 and 13.0 dB), and bits the full reservoir cannot keep buy
// finer steps at the high rates.
TEST_F(AacTools, ASweepOverNoiseKeepsItsSnrFloorFromLowToHighStereoRates)
{
    const int rate = 48000, frames = 96;
    const std::vector<int16_t> pcm = sweep_over_noise(frames * 1024, rate);
    const struct {
        int bit_rate;
        double floor;
    } cases[] = {{32000, 2.5}, {48000, 5.5}, {64000, 15.0}, {96000, 17.0}, {128000, 18.0}, {192000, 19.5}};
    for (const auto &c : cases) {
        aac_options opt;
        opt.bit_rate = c.bit_rate;
        opt.stereo_prep = false;
        decoded d;
        ASSERT_EQ(round_trip(dir / "n.aac", pcm, rate, opt, &d), "");
        EXPECT_GE(snr_db(pcm, d.pcm, 2, best_lag(pcm, d.pcm, 2)), c.floor) << c.bit_rate;
    }
}

// A channel pair at a low bit rate with more in it than its bits carry is narrowed: its side is
// attenuated against its mid. Not at 128 kbit/s, not with the narrowing switched off, and not
// material on one side only.
TEST_F(AacTools, WideMaterialAtLowRatesIsNarrowed)
{
    const int rate = 48000, frames = 96;
    const std::vector<int16_t> wide = material(signal::noise, frames * 1024, 2, rate, 0.3);
    std::vector<int16_t> left_only = wide;
    for (size_t i = 1; i < left_only.size(); i += 2) left_only[i] = 0;
    const struct {
        const std::vector<int16_t> *pcm;
        int bit_rate;
        bool prep;
        double side_db_min, side_db_max;   // decoded side against the input's, after the start
    } cases[] = {{&wide, 64000, true, -20.0, -1.0},  {&wide, 64000, false, -1.0, 1.0},
                 {&wide, 128000, true, -1.0, 1.0}, {&left_only, 64000, true, -1.0, 1.0}};
    for (const auto &c : cases) {
        aac_options opt;
        opt.bit_rate = c.bit_rate;
        opt.stereo_prep = c.prep;
        const std::string f = dir / "w.aac";
        ASSERT_EQ(encode_to(f, *c.pcm, 2, rate, opt), "");
        const decoded d = ffmpeg_decode(f, dir / "w.raw");
        ASSERT_EQ(d.rc, 0);
        const size_t from = 32 * 1024, lag = 1600;
        std::vector<int16_t> aligned(d.pcm.begin() + 2 * lag, d.pcm.end());
        // The side against the mid, decoded against the input's (the bandwidth takes as much
        // of both).
        const auto side_to_mid = [&](const std::vector<int16_t> &v) {
            std::vector<int16_t> m = mid_of(v);
            double em = 0;
            for (size_t i = from; i < m.size(); i++) em += (double)m[i] * m[i];
            return 10 * std::log10(side_power(v, from) * (m.size() - from) / em);
        };
        const double side = side_to_mid(aligned) - side_to_mid(*c.pcm);
        EXPECT_GE(side, c.side_db_min) << c.bit_rate << " " << c.prep;
        EXPECT_LE(side, c.side_db_max) << c.bit_rate << " " << c.prep;
    }
}

// Quality 2 smooths the scalefactors towards their neighbours: on music-like material (a sweep
// over noise, as the benchmark) the decoded signal gains on quality 1 in the same bits.
TEST_F(AacTools, SmoothedScalefactorsGainSnrOnTheRefinedOnes)
{
    const int rate = 48000, frames = 96;
    const std::vector<int16_t> pcm = sweep_over_noise(frames * 1024, rate);
    for (int bit_rate : {64000, 128000}) {
        double snr[3] = {};
        for (int q = 0; q <= 2; q++) {
            aac_options opt;
            opt.bit_rate = bit_rate;
            opt.quality = q;
            const std::string f = dir / ("q" + std::to_string(q) + ".aac");
            ASSERT_EQ(encode_to(f, pcm, 2, rate, opt), "");
            const decoded d = ffmpeg_decode(f, dir / "q.raw");
            ASSERT_EQ(d.rc, 0);
            snr[q] = snr_db(pcm, d.pcm, 2, best_lag(pcm, d.pcm, 2));
        }
        EXPECT_GE(snr[2], snr[1] + 0.25) << bit_rate;
        EXPECT_GE(snr[1], snr[0] - 0.2) << bit_rate;
    }
}

TEST_F(AacTools, TemporalNoiseShapingIsUsedOnStruckTonesAndDecodes)
{
    const int rate = 48000, frames = 48;
    const std::vector<int16_t> pcm = material(signal::tone_bursts, frames * 1024, 1, rate);
    aac_options opt;
    opt.bit_rate = 64000;
    aac_stream with, without;
    ASSERT_EQ(encode_to(dir / "tns.aac", pcm, 1, rate, opt, &with), "");
    opt.tns = false;
    ASSERT_EQ(encode_to(dir / "plain.aac", pcm, 1, rate, opt, &without), "");
    EXPECT_NE(with.bytes, without.bytes);   // some frames carry a filter
    for (const char *f : {"tns.aac", "plain.aac"}) {
        std::string errors;
        EXPECT_EQ(run("ffmpeg -v error -xerror -i " + std::string(dir / f) + " -f null -", &errors, true), 0);
        EXPECT_EQ(errors, "");
        const decoded d = ffmpeg_decode(dir / f, dir / "d.raw");
        ASSERT_EQ(d.rc, 0);
        // A filter the decoder did not undo exactly would leave its frames far off.
        EXPECT_GT(snr_db(pcm, d.pcm, 1, 1600), 20.0) << f;
    }
}

TEST_F(AacTools, IdenticalChannelsAreCodedMidSideUnlikeOnesLeftRight)
{
    const int rate = 48000, frames = 20;
    aac_options opt;
    aac_stream st;
    ASSERT_EQ(encode_to(dir / "same.aac", material(signal::sweep, frames * 1024, 2, rate), 2, rate, opt, &st), "");
    int ms = 0;
    for (const frame_info &fi : first_elements(st.bytes)) ms += fi.ms_mask_present != 0;
    EXPECT_GE(ms, frames - 2);
    ASSERT_EQ(encode_to(dir / "unlike.aac", material(signal::noise_and_tone, frames * 1024, 2, rate), 2, rate, opt, &st),
              "");
    int lr = 0;
    for (const frame_info &fi : first_elements(st.bytes)) lr += fi.ms_mask_present != 2;
    EXPECT_EQ(lr, frames);
}

// Mean power per bin of channel 0 of interleaved PCM between `lo` and `hi` Hz (Hann-windowed
// 1024-point transforms of blocks `from` to `to`).
std::vector<double> band_spectrum(const std::vector<int16_t> &pcm, int ch, int rate, double lo, double hi, int from,
                                  int to)
{
    const int n = 1024;
    std::vector<double> bins;
    for (int k = 1; k < n / 2; k++) {
        const double f = (double)k * rate / n;
        if (f >= lo && f <= hi) bins.push_back(0);
    }
    for (int blk = from; blk < to; blk++) {
        std::vector<double> x(n);
        for (int i = 0; i < n; i++) x[i] = pcm[(size_t)(blk * n + i) * ch] * (0.5 - 0.5 * std::cos(2 * M_PI * i / n));
        for (int k = 1, b = 0; k < n / 2; k++) {
            const double f = (double)k * rate / n;
            if (f < lo || f > hi) continue;
            double re = 0, im = 0;
            for (int i = 0; i < n; i++) {
                re += x[i] * std::cos(2 * M_PI * k * i / n);
                im -= x[i] * std::sin(2 * M_PI * k * i / n);
            }
            bins[(size_t)b++] += (re * re + im * im) / (to - from);
        }
    }
    return bins;
}

// Power of channel 0 between `lo` and `hi` Hz over blocks `from` to `to` (per block).
double band_power(const std::vector<int16_t> &pcm, int ch, int rate, double lo, double hi, int from, int to)
{
    double p = 0;
    for (double v : band_spectrum(pcm, ch, rate, lo, hi, from, to)) p += v;
    return p * (to - from);
}

// Spectral flatness of a power spectrum: geometric over arithmetic mean (1 for white noise,
// near 0 for a few lines).
double flatness(const std::vector<double> &bins)
{
    double lg = 0, sum = 0;
    for (double v : bins) {
        lg += std::log(v + 1e-9);
        sum += v;
    }
    return std::exp(lg / (double)bins.size()) / (sum / (double)bins.size());
}

// HE-AAC (mode 1) at 32 kbit/s a channel.
aac_options he_aac(int ch)
{
    aac_options opt;
    opt.mode = 1;
    opt.bit_rate = 32000 * ch;
    return opt;
}

// HE-AAC (mode 1) at 32, 44.1 and 48 kHz, mono and stereo: ffprobe sees HE-AAC at the input
// rate (ffmpeg calls implicitly signalled mono SBR HE-AACv2, as parametric stereo may follow),
// ffmpeg decodes ADTS and LATM without an error, faad reads ADTS at the input rate, and the band
// above the crossover (up to the top of the SBR range) comes back at the input's level.
TEST_F(AacTools, SbrStreamsDecodeAsHeAacWithTheBandAboveTheCrossover)
{
    const int frames = 24;   // of 2048 samples
    for (int rate : {32000, 44100, 48000})
        for (int ch : {1, 2}) {
            const std::vector<int16_t> pcm = material(signal::noise, frames * 2048, ch, rate, 0.3);
            aac_options opt = he_aac(ch);
            const std::string tag = std::to_string(rate) + " " + std::to_string(ch);
            static sbrenc_state sbr;
            ASSERT_EQ(sbrenc_open(&sbr, opt.bit_rate, ch, rate / 2), 0) << tag;
            const double lo = sbr.crossover + 300.0, hi = (double)sbr.tables.k2 * rate / 128 - 300.0;
            for (char fmt : {'t', 'l'}) {
                opt.format = fmt;
                const std::string f = dir / (fmt == 't' ? "he.aac" : "he.latm");
                ASSERT_EQ(encode_to(f, pcm, ch, rate, opt), "") << tag;
                std::string out;
                ASSERT_EQ(run("ffprobe -v error -show_entries stream=profile,sample_rate -of default=nw=1 " + f, &out), 0);
                EXPECT_NE(out.find("profile=HE-AAC" + std::string(ch == 1 ? "" : "\n")), std::string::npos) << tag << out;
                EXPECT_NE(out.find("sample_rate=" + std::to_string(rate) + "\n"), std::string::npos) << tag << out;
                std::string errors;
                EXPECT_EQ(run("ffmpeg -v error -xerror -i " + f + " -f null -", &errors, true), 0);
                EXPECT_EQ(errors, "") << tag;
            }
            const decoded d = ffmpeg_decode(dir / "he.aac", dir / "he.raw");
            ASSERT_EQ(d.rc, 0);
            const int dch = (int)(d.pcm.size() / (pcm.size() / ch));   // ffmpeg plays mono SBR on two
            const double ratio = band_power(d.pcm, dch, rate, lo, hi, 16, 28) / band_power(pcm, ch, rate, lo, hi, 16, 28);
            EXPECT_NEAR(10 * std::log10(ratio), 0.0, 3.0) << tag;
            if (have("faad")) {
                std::string out;
                EXPECT_EQ(run("faad -q -o " + std::string(dir / "faad.wav") + " " + std::string(dir / "he.aac"), &out, true), 0) << out;
                wav_file w;
                ASSERT_EQ(wav_read(dir / "faad.wav", w), "") << tag << out;
                EXPECT_EQ(w.rate, (uint32_t)rate) << tag;
            }
        }
}

// Channel 0's energy between `lo` and `hi` Hz in Hann-windowed blocks of 256 samples, 128 apart.
std::vector<double> band_track(const std::vector<int16_t> &pcm, int ch, int rate, double lo, double hi)
{
    const int n = 256, hop = 128;
    std::vector<double> track;
    const size_t len = pcm.size() / (size_t)ch;
    for (size_t at = 0; at + n <= len; at += hop) {
        double e = 0;
        for (int k = 1; k < n / 2; k++) {
            const double f = (double)k * rate / n;
            if (f < lo || f > hi) continue;
            double re = 0, im = 0;
            for (int i = 0; i < n; i++) {
                const double x = pcm[(at + (size_t)i) * (size_t)ch] * (0.5 - 0.5 * std::cos(2 * M_PI * i / n));
                re += x * std::cos(2 * M_PI * k * i / n);
                im -= x * std::sin(2 * M_PI * k * i / n);
            }
            e += re * re + im * im;
        }
        track.push_back(e);
    }
    return track;
}

// The first block from `from` on whose energy reaches a tenth of the largest in the next `span`.
int onset(const std::vector<double> &track, int from, int span)
{
    double top = 0;
    for (int i = from; i < from + span && i < (int)track.size(); i++) top = std::max(top, track[(size_t)i]);
    for (int i = from; i < from + span && i < (int)track.size(); i++)
        if (track[(size_t)i] >= top / 10) return i;
    return -1;
}

// Struck noise bursts over a quiet bed (HE-AAC, every SBR rate, mono and stereo, one frame with
// a burst right after another's): the time grids they set off decode in ffmpeg (ADTS and LATM)
// and faad without an error, and the band above the crossover starts with the band below it
// (the core's delay matches the SBR frame's lag) with little of it just before the burst.
TEST_F(AacTools, SbrBurstsDecodeWithTheHighBandStartingWithTheLowBand)
{
    const int frames = 16;
    for (int rate : {32000, 44100, 48000})
        for (int ch : {1, 2}) {
            std::vector<int16_t> pcm = material(signal::noise, frames * 2048, ch, rate, 0.01);
            const std::vector<int16_t> loud = material(signal::noise, frames * 2048, ch, rate, 0.5);
            const std::vector<int> at = {4 * 2048 + 600, 8 * 2048 + 1500, 9 * 2048 + 1800, 12 * 2048 + 100};
            for (int a : at)
                for (int i = 0; i < 1500 * ch; i++) pcm[(size_t)(a * ch + i)] = loud[(size_t)(a * ch + i)];
            aac_options opt = he_aac(ch);
            const std::string tag = std::to_string(rate) + " " + std::to_string(ch);
            static sbrenc_state sbr;
            ASSERT_EQ(sbrenc_open(&sbr, opt.bit_rate, ch, rate / 2), 0) << tag;
            const double xo = sbr.crossover, top = (double)sbr.tables.k2 * rate / 128;
            for (char fmt : {'t', 'l'}) {
                opt.format = fmt;
                const std::string f = dir / (fmt == 't' ? "b.aac" : "b.latm");
                ASSERT_EQ(encode_to(f, pcm, ch, rate, opt), "") << tag;
                std::string errors;
                EXPECT_EQ(run("ffmpeg -v error -xerror -i " + f + " -f null -", &errors, true), 0);
                EXPECT_EQ(errors, "") << tag;
            }
            if (have("faad")) {
                std::string out;
                EXPECT_EQ(run("faad -q -o " + std::string(dir / "faad.wav") + " " + std::string(dir / "b.aac"), &out, true), 0) << out;
                EXPECT_EQ(out.find("rror"), std::string::npos) << tag << out;
            }
            const decoded d = ffmpeg_decode(dir / "b.aac", dir / "b.raw");
            ASSERT_EQ(d.rc, 0);
            const int dch = (int)(d.pcm.size() / (pcm.size() / ch));
            const std::vector<double> low = band_track(d.pcm, dch, rate, 1000, xo - 1000);
            const std::vector<double> high = band_track(d.pcm, dch, rate, xo + 1000, top - 500);
            // The decoder's delay from the first burst's low band; then per burst the onsets of the two
            // bands, and the high band's level just before against its level in the burst.
            const int delay = onset(low, at[0] / 128 - 2, 45) - at[0] / 128;
            for (int a : at) {
                const int from = a / 128 + delay - 6;
                const int lo_on = onset(low, from, 12), hi_on = onset(high, from, 12);
                ASSERT_GE(lo_on, 4) << tag;
                EXPECT_LE(std::abs(hi_on - lo_on), 2) << tag << " burst " << a;
                EXPECT_LT(10 * std::log10(high[(size_t)lo_on - 4] / high[(size_t)lo_on + 2]), -10.0)
                    << tag << " burst " << a;
            }
        }
}

// ffmpeg decodes `f` without an error line and, with `faad` and where it is installed, faad
// reads it without an error.
void expect_tools_read(const std::string &f, const std::string &tag, bool faad)
{
    std::string errors;
    EXPECT_EQ(run("ffmpeg -v error -xerror -i " + f + " -f null -", &errors, true), 0) << tag;
    EXPECT_EQ(errors, "") << tag;
    if (faad && have("faad")) {
        std::string out;
        EXPECT_EQ(run("faad -q -o " + f + ".wav " + f, &out, true), 0) << tag;
        EXPECT_EQ(out.find("rror"), std::string::npos) << tag << out;
    }
}

// A tonal low band (lines every 250 Hz up to the crossover) under a noisy high band (HE-AAC
// mono at every SBR rate): the decoder must not copy the low band's lines into the high band
// as they stand, so the frames carry inverse filtering and a noise floor, and the decoded band
// above the crossover comes back about as flat as the input's; the lines themselves sent as the
// high band (a tonal high band over a tonal low band) stay lines.
TEST_F(AacTools, SbrNoisyHighBandOverTonalLowBandComesBackNoisy)
{
    const int frames = 20;   // of 2048 samples
    for (int rate : {32000, 44100, 48000}) {
        aac_options opt = he_aac(1);
        static sbrenc_state sbr;
        ASSERT_EQ(sbrenc_open(&sbr, opt.bit_rate, 1, rate / 2), 0);
        const double xo = sbr.crossover, top = (double)sbr.tables.k2 * rate / 128;
        // A high-pass filter at the crossover (windowed sinc) for the noise.
        const int taps = 255;
        std::vector<double> h(taps);
        for (int i = 0; i < taps; i++) {
            const double m = i - (taps - 1) / 2.0, wc = 2 * M_PI * (xo + 300) / rate;
            const double lp = m == 0 ? wc / M_PI : std::sin(wc * m) / (M_PI * m);
            h[(size_t)i] = ((m == 0 ? 1.0 : 0.0) - lp) * (0.54 - 0.46 * std::cos(2 * M_PI * i / (taps - 1)));
        }
        const std::vector<int16_t> white = material(signal::noise, frames * 2048 + taps, 1, rate, 0.5);
        std::vector<int16_t> pcm((size_t)frames * 2048);
        std::vector<int16_t> lines((size_t)frames * 2048);
        for (size_t n = 0; n < pcm.size(); n++) {
            double noise = 0, tones = 0;
            for (int i = 0; i < taps; i++) noise += h[(size_t)i] * white[n + (size_t)i];
            for (double f = 250; f < xo - 200; f += 250) tones += 0.03 * std::sin(2 * M_PI * f * (double)n / rate + f);
            double high_tones = 0;
            for (double f = xo + 625; f < top - 300; f += 1000) high_tones += 0.03 * std::sin(2 * M_PI * f * (double)n / rate);
            pcm[n] = (int16_t)std::lrint(32767 * tones + 0.5 * noise);
            lines[n] = (int16_t)std::lrint(32767 * (tones + high_tones));
        }
        const std::string tag = std::to_string(rate);
        for (const auto &[input, noisy] : {std::pair{&pcm, true}, std::pair{&lines, false}}) {
            ASSERT_EQ(encode_to(dir / "t.aac", *input, 1, rate, opt), "") << tag;
            expect_tools_read(dir / "t.aac", tag, false);
            const decoded d = ffmpeg_decode(dir / "t.aac", dir / "t.raw");
            ASSERT_EQ(d.rc, 0);
            const int dch = (int)(d.pcm.size() / input->size());
            const double in_flat = flatness(band_spectrum(*input, 1, rate, xo + 500, top - 500, 16, 36));
            const double out_flat = flatness(band_spectrum(d.pcm, dch, rate, xo + 500, top - 500, 16, 36));
            // (Without inverse filtering and with a fixed noise floor the noisy band came back
            // at 0.06 to 0.18.)
            if (noisy) {
                EXPECT_GT(in_flat, 0.9) << tag;
                EXPECT_GT(out_flat, 0.28) << tag;
            } else {
                EXPECT_LT(out_flat, 0.2) << tag;
            }
        }
    }
}

// A line in the high band that the low band does not have (a tone over noise, struck after
// silence; HE-AAC mono at every SBR rate): the frames ask the decoder to add it, so the decoded
// band above the crossover holds a line near the tone, well above the noise around it.
TEST_F(AacTools, SbrLineMissingFromTheLowBandIsAdded)
{
    const int frames = 24;   // of 2048 samples
    for (int rate : {32000, 44100, 48000}) {
        aac_options opt = he_aac(1);
        static sbrenc_state sbr;
        ASSERT_EQ(sbrenc_open(&sbr, opt.bit_rate, 1, rate / 2), 0);
        const sbrenc_freq_tables &t = sbr.tables;
        // The tone in the middle of an SBR band half way up the range.
        const int b = t.n_high / 2;
        const double f0 = (t.high[b] + t.high[b + 1]) / 2.0 * rate / 128;
        const double band_lo = (double)t.high[b] * rate / 128, band_hi = (double)t.high[b + 1] * rate / 128;
        const std::vector<int16_t> bed = material(signal::noise, frames * 2048, 1, rate, 0.1);
        std::vector<int16_t> pcm((size_t)frames * 2048, 0);
        for (size_t n = 4 * 2048; n < pcm.size(); n++)
            pcm[n] = (int16_t)std::lrint(bed[n] + 8000 * std::sin(2 * M_PI * f0 * (double)n / rate));
        const std::string tag = std::to_string(rate);
        ASSERT_EQ(encode_to(dir / "h.aac", pcm, 1, rate, opt), "") << tag;
        expect_tools_read(dir / "h.aac", tag, true);
        const decoded d = ffmpeg_decode(dir / "h.aac", dir / "h.raw");
        ASSERT_EQ(d.rc, 0);
        const int dch = (int)(d.pcm.size() / pcm.size());
        // The strongest bin in the tone's SBR band against the mean of the high band.
        const std::vector<double> in_band = band_spectrum(d.pcm, dch, rate, band_lo, band_hi, 24, 44);
        const std::vector<double> all = band_spectrum(d.pcm, dch, rate, sbr.crossover + 500.0, t.k2 * rate / 128.0 - 500, 24, 44);
        double mean = 0;
        for (double v : all) mean += v / (double)all.size();
        const double top = *std::max_element(in_band.begin(), in_band.end());
        // (Without the add-harmonic flags the band's envelope alone gave 11 to 14 dB.)
        EXPECT_GT(10 * std::log10(top / mean), 17.0) << tag;
    }
}

// One channel of interleaved PCM.
std::vector<int16_t> channel_of(const std::vector<int16_t> &pcm, int ch, int c)
{
    std::vector<int16_t> v(pcm.size() / (size_t)ch);
    for (size_t i = 0; i < v.size(); i++) v[i] = pcm[i * (size_t)ch + (size_t)c];
    return v;
}

// A source panned to one side (HE-AAC stereo at 48 kbit/s, where the SBR data of the pair may be
// coupled as level and balance; every SBR rate): the decoded band above the crossover keeps the
// input's level difference between the channels (the coarse balance steps allow 3 dB), and a
// source on the left alone leaves the right's high band far below. The frames are coupled.
TEST_F(AacTools, SbrCoupledPairKeepsTheLevelDifferenceBetweenTheChannels)
{
    const int frames = 20;   // of 2048 samples
    for (int rate : {32000, 44100, 48000})
        for (double right : {0.3, 0.0}) {
            aac_options opt = he_aac(2);
            opt.bit_rate = 48000;
            const std::vector<int16_t> mono = material(signal::noise, frames * 2048, 1, rate, 0.4);
            std::vector<int16_t> pcm((size_t)frames * 2048 * 2);
            for (size_t i = 0; i < mono.size(); i++) {
                pcm[2 * i] = mono[i];
                pcm[2 * i + 1] = (int16_t)std::lrint(right * mono[i]);
            }
            static sbrenc_state sbr;
            static sbrenc_scratch scratch;
            ASSERT_EQ(sbrenc_open(&sbr, opt.bit_rate, 2, rate / 2), 0);
            ASSERT_EQ(sbr.stereo_mode, SBRENC_STEREO_SWITCH);
            int coupled = 0;
            aacenc_sbr_payload p;
            for (int f = 0; f < frames; f++) {
                sbrenc_encode(&sbr, pcm.data() + (size_t)f * 4096, 2, &p, &scratch);
                coupled += sbr.coupled;
            }
            const std::string tag = std::to_string(rate) + " " + std::to_string(right);
            EXPECT_GT(coupled, frames / 2) << tag;
            const double lo = sbr.crossover + 500.0, hi = (double)sbr.tables.k2 * rate / 128 - 500.0;
            ASSERT_EQ(encode_to(dir / "c.aac", pcm, 2, rate, opt), "") << tag;
            expect_tools_read(dir / "c.aac", tag, true);
            const decoded d = ffmpeg_decode(dir / "c.aac", dir / "c.raw");
            ASSERT_EQ(d.rc, 0);
            ASSERT_EQ(d.pcm.size(), pcm.size());
            const double l_out = band_power(channel_of(d.pcm, 2, 0), 1, rate, lo, hi, 6, 36);
            const double r_out = band_power(channel_of(d.pcm, 2, 1), 1, rate, lo, hi, 6, 36);
            const double l_in = band_power(channel_of(pcm, 2, 0), 1, rate, lo, hi, 6, 36);
            EXPECT_NEAR(10 * std::log10(l_out / l_in), 0.0, 3.0) << tag;
            if (right > 0) {
                EXPECT_NEAR(10 * std::log10(r_out / l_out), 20 * std::log10(right), 3.0) << tag;
            } else {
                EXPECT_LT(10 * std::log10(r_out / l_out), -20.0) << tag;
            }
        }
}

// HE-AAC v2 (mode 3: SBR with parametric stereo on a mono core) at every SBR rate and
// transport: ffprobe sees HE-AACv2 at the input rate, ffmpeg decodes ADTS and LATM without an
// error and faad reads ADTS; a source panned to one side comes back on that side, at about the
// input's level difference (the intensity steps allow 3 dB), below and above the crossover.
TEST_F(AacTools, ParametricStereoKeepsAPannedSourceOnItsSide)
{
    const int frames = 20;   // of 2048 samples
    for (int rate : {32000, 44100, 48000})
        for (const auto &[gl, gr] : {std::pair{1.0, 0.3}, std::pair{0.25, 1.0}}) {
            aac_options opt;
            opt.mode = 3;
            opt.bit_rate = 40000;
            const std::vector<int16_t> mono = material(signal::noise, frames * 2048, 1, rate, 0.4);
            std::vector<int16_t> pcm((size_t)frames * 2048 * 2);
            for (size_t i = 0; i < mono.size(); i++) {
                pcm[2 * i] = (int16_t)std::lrint(gl * mono[i]);
                pcm[2 * i + 1] = (int16_t)std::lrint(gr * mono[i]);
            }
            const std::string tag = std::to_string(rate) + " " + std::to_string(gl) + "/" + std::to_string(gr);
            static sbrenc_state sbr;
            ASSERT_EQ(sbrenc_open_ps(&sbr, opt.bit_rate, rate / 2), 0) << tag;
            const double xo = sbr.crossover, top = (double)sbr.tables.k2 * rate / 128 - 500.0;
            for (char fmt : {'t', 'l'}) {
                opt.format = fmt;
                const std::string f = dir / (fmt == 't' ? "ps.aac" : "ps.latm");
                ASSERT_EQ(encode_to(f, pcm, 2, rate, opt), "") << tag;
                std::string out;
                ASSERT_EQ(run("ffprobe -v error -show_entries stream=profile,sample_rate,channels -of default=nw=1 " + f, &out), 0);
                EXPECT_NE(out.find("profile=HE-AACv2"), std::string::npos) << tag << out;
                EXPECT_NE(out.find("sample_rate=" + std::to_string(rate) + "\n"), std::string::npos) << tag << out;
                expect_tools_read(f, tag, fmt == 't');
            }
            const decoded d = ffmpeg_decode(dir / "ps.aac", dir / "ps.raw");
            ASSERT_EQ(d.rc, 0);
            ASSERT_EQ(d.pcm.size(), pcm.size()) << tag;   // two channels out
            const double want = 20 * std::log10(gl / gr);
            for (const auto &[lo, hi] : {std::pair{500.0, xo - 500}, std::pair{xo + 500, top}}) {
                const double l = band_power(channel_of(d.pcm, 2, 0), 1, rate, lo, hi, 6, 36);
                const double r = band_power(channel_of(d.pcm, 2, 1), 1, rate, lo, hi, 6, 36);
                EXPECT_NEAR(10 * std::log10(l / r), want, 3.0) << tag << " " << lo;
            }
        }
}

TEST_F(AacTools, FaadReadsAdtsAndAdifWithTheSameConfiguration)
{
    if (!have("faad")) GTEST_SKIP() << "faad is not installed";
    // (At 24000 Hz and below faad takes the core for implicitly signalled SBR and doubles the
    // rate, so the configurations are read back above it.)
    const int frames = 30;
    for (int rate : {32000, 48000}) {
        for (int ch : {1, 2}) {
            for (char fmt : {'t', 'a'}) {
                aac_options opt;
                opt.format = fmt;
                opt.bit_rate = 32000 * ch;
                const std::string f = dir / (fmt == 't' ? "o.aac" : "o.adif.aac");
                ASSERT_EQ(encode_to(f, material(signal::sweep, frames * 1024, ch, rate), ch, rate, opt), "");
                std::string out;
                EXPECT_EQ(run("faad -q -o " + std::string(dir / "faad.wav") + " " + f, &out, true), 0) << out;
                wav_file w;
                ASSERT_EQ(wav_read(dir / "faad.wav", w), "") << fmt << " " << rate << " " << ch << " " << out;
                EXPECT_EQ(w.rate, (uint32_t)rate);
                const std::vector<int16_t> pcm = material(signal::sweep, frames * 1024, ch, rate);
                std::vector<int16_t> got = wav_pcm16(w);
                if (ch == 1 && w.channels == 2) {   // faad plays mono on both channels
                    std::vector<int16_t> left;
                    for (size_t i = 0; i + 1 < got.size(); i += 2) {
                        EXPECT_EQ(got[i], got[i + 1]);
                        left.push_back(got[i]);
                    }
                    got = left;
                } else {
                    EXPECT_EQ(w.channels, ch);
                }
                EXPECT_GT(snr_db(pcm, got, ch, best_lag(pcm, got, ch)), 10.0) << fmt << " " << rate << " " << ch;
            }
        }
    }
}

TEST_F(AacTools, LatmGoesThroughTheLoasDemuxerAndRawBlocksDecodeOnceWrapped)
{
    const int rate = 48000, frames = 60;   // more than one StreamMuxConfig repeat (23 frames)
    const std::vector<int16_t> pcm = material(signal::sweep, frames * 1024, 2, rate);
    aac_options opt;
    opt.format = 'l';
    ASSERT_EQ(encode_to(dir / "o.latm", pcm, 2, rate, opt), "");
    std::string out;
    ASSERT_EQ(run("ffprobe -v error -f loas -count_packets -show_entries stream=codec_name,sample_rate,channels,"
                  "nb_read_packets -of default=nw=1 " + std::string(dir / "o.latm"), &out), 0);
    EXPECT_NE(out.find("codec_name=aac_latm"), std::string::npos) << out;
    EXPECT_NE(out.find("sample_rate=48000"), std::string::npos) << out;
    EXPECT_NE(out.find("channels=2"), std::string::npos) << out;
    EXPECT_NE(out.find("nb_read_packets=" + std::to_string(frames)), std::string::npos) << out;
    const decoded dl = ffmpeg_decode(dir / "o.latm", dir / "latm.raw", "-f loas");
    ASSERT_EQ(dl.rc, 0);
    EXPECT_GT(snr_db(pcm, dl.pcm, 2, best_lag(pcm, dl.pcm, 2)), 10.0);

    // Raw data blocks with their AudioSpecificConfig: wrapped here into ADTS by its fields.
    opt.format = 'r';
    aac_stream st;
    ASSERT_EQ(encode_to(dir / "o.raw_blocks", pcm, 2, rate, opt, &st), "");
    ASSERT_EQ(st.asc.size(), 2u);
    const int object = st.asc[0] >> 3, sfi = (st.asc[0] & 7) << 1 | st.asc[1] >> 7, cc = (st.asc[1] >> 3) & 15;
    EXPECT_EQ(object, 2);
    EXPECT_EQ(sfi, 3);
    EXPECT_EQ(cc, 2);
    std::vector<uint8_t> adts;
    size_t pos = 0;
    for (uint32_t n : st.frame_bytes) {
        const uint32_t len = n + 7;
        const uint8_t h[7] = {0xff, 0xf1, (uint8_t)((object - 1) << 6 | sfi << 2 | cc >> 2),
                              (uint8_t)((cc & 3) << 6 | len >> 11), (uint8_t)(len >> 3), (uint8_t)((len & 7) << 5 | 0x1f),
                              0xfc};
        adts.insert(adts.end(), h, h + 7);
        adts.insert(adts.end(), st.bytes.begin() + pos, st.bytes.begin() + pos + n);
        pos += n;
    }
    spit(dir / "wrapped.aac", adts);
    const decoded dr = ffmpeg_decode(dir / "wrapped.aac", dir / "wrapped.raw");
    ASSERT_EQ(dr.rc, 0);
    EXPECT_EQ(dr.pcm.size(), (size_t)frames * 1024 * 2);
    EXPECT_GT(snr_db(pcm, dr.pcm, 2, best_lag(pcm, dr.pcm, 2)), 10.0);
}

// CRC-16 of ADTS (x^16 + x^15 + x^2 + 1, register from 0xffff), bit by bit.
uint16_t crc16(const uint8_t *p, int from, int bits, uint16_t crc)
{
    for (int i = from; i < from + bits; i++) {
        const int bit = (p[i / 8] >> (7 - i % 8)) & 1;
        const int top = crc >> 15;
        crc = (uint16_t)(crc << 1);
        if (top != bit) crc ^= 0x8005;
    }
    return crc;
}

// The ADTS CRC covers the header and each channel element from its element_instance_tag (the
// element identifier is outside), at most 192 bits and zeros after a shorter element, and the
// second channel stream of a pair, at most 128 bits. Our decoder checks every protected frame of
// mono, pair and two-SCE streams; a flipped bit in a protected region is found; ffmpeg and faad
// read them.
TEST_F(AacTools, CrcProtectedFramesCarryTheirCheckAndDecode)
{
    const int rate = 48000, frames = 20;
    struct kind {
        int ch;
        bool two_sce;
    };
    for (const kind k : {kind{1, false}, kind{2, false}, kind{2, true}}) {
        SCOPED_TRACE(std::to_string(k.ch) + (k.two_sce ? " two SCEs" : ""));
        const std::vector<int16_t> pcm = material(signal::sweep, frames * 1024, k.ch, rate);
        aac_options opt;
        opt.bit_rate = 64000 * k.ch;
        opt.crc = true;
        opt.two_sce = k.two_sce;
        aac_stream st;
        const std::string f = dir / "crc.aac";
        ASSERT_EQ(encode_to(f, pcm, k.ch, rate, opt, &st), "");
        size_t pos = 0;
        int checked = 0;
        for (uint32_t len : adts_lengths(st.bytes)) {
            const uint8_t *p = &st.bytes[pos];
            EXPECT_EQ(p[1] & 1, 0);   // protection_absent 0
            // A mono frame is one single channel element after the 72 header and CRC bits and its
            // 3 identifier bits; past the nearly silent first frame each is longer than 192 bits.
            if (k.ch == 1 && pos > 0) {
                const uint16_t crc = crc16(p, 75, 192, crc16(p, 0, 56, 0xffff));
                EXPECT_EQ(p[7] << 8 | p[8], crc) << "frame at " << pos;
                checked++;
            }
            pos += len;
        }
        if (k.ch == 1) {
            EXPECT_GE(checked, frames - 1);
        }
        std::string errors;
        EXPECT_EQ(run(std::string(AUCODEC_PATH) + " aac-dec " + f + " " + std::string(dir / "ours.wav"), &errors, true), 0);
        EXPECT_EQ(errors, "");
        // A bit of the sixth frame flipped: in a mono frame the lowest of its global_gain (inside
        // the element's region), else the CRC field's: that frame alone fails its check.
        std::vector<uint8_t> bad = st.bytes;
        size_t at = 0;
        const std::vector<uint32_t> lens = adts_lengths(bad);
        for (int i = 0; i < 5; i++) at += lens[i];
        if (k.ch == 1) bad[at + 10] ^= 0x02;
        else bad[at + 8] ^= 0x01;
        spit(dir / "bad.aac", bad);
        EXPECT_EQ(run(std::string(AUCODEC_PATH) + " aac-dec " + std::string(dir / "bad.aac") + " " + std::string(dir / "bad.wav"),
                      &errors, true), 1 << 8);
        EXPECT_EQ(errors, "aucodec: frame 5: error 4103\n");
        EXPECT_EQ(run("ffmpeg -v error -xerror -i " + f + " -f null -", &errors, true), 0);
        EXPECT_EQ(errors, "");
        if (have("faad")) {
            EXPECT_EQ(run("faad -q -o " + std::string(dir / "faad.wav") + " " + f, &errors, true), 0) << errors;
            wav_file w;
            ASSERT_EQ(wav_read(dir / "faad.wav", w), "") << errors;
            EXPECT_EQ(w.rate, (uint32_t)rate);
            EXPECT_GE(wav_pcm16(w).size(), (size_t)(frames - 1) * 1024 * k.ch);   // faad drops the first frame
        }
        const decoded d = ffmpeg_decode(f, dir / "crc.raw");
        ASSERT_EQ(d.rc, 0);
        EXPECT_GT(snr_db(pcm, d.pcm, k.ch, best_lag(pcm, d.pcm, k.ch)), 10.0);
    }
}

// The program decodes every transport to WAV: ADTS and LATM as ffmpeg decodes the same file
// (70 dB apart at least), ADIF and raw data blocks (with their .asc and .len) to the input's
// length, rate and channels, near the input.
TEST_F(AacTools, TheProgramDecodesEveryTransportToWav)
{
    const int rate = 48000, frames = 24, ch = 2;
    const std::vector<int16_t> pcm = material(signal::sweep, frames * 1024, ch, rate);
    const std::string in = dir / "in.wav";
    ASSERT_EQ(wav_write(in, wav_from_pcm16(pcm, ch, rate)), "");
    for (const char *fmt : {"adts", "latm", "adif", "raw"}) {
        SCOPED_TRACE(fmt);
        const std::string f = dir / (std::string("o.") + fmt), w = dir / (std::string("d_") + fmt + ".wav");
        ASSERT_EQ(run(std::string(AUCODEC_PATH) + " aac-enc " + in + " " + f + " --format " + fmt), 0);
        std::string errors;
        ASSERT_EQ(run(std::string(AUCODEC_PATH) + " aac-dec " + f + " " + w, &errors, true), 0) << errors;
        wav_file out;
        ASSERT_EQ(wav_read(w, out), "");
        EXPECT_EQ(out.rate, (uint32_t)rate);
        EXPECT_EQ(out.channels, ch);
        const std::vector<int16_t> ours = wav_pcm16(out);
        EXPECT_EQ(ours.size(), pcm.size());
        if (std::string(fmt) == "adts" || std::string(fmt) == "latm") {
            const decoded d = ffmpeg_decode(f, dir / "ff.raw", std::string(fmt) == "latm" ? "-f loas" : "");
            ASSERT_EQ(d.rc, 0);
            ASSERT_EQ(d.pcm.size(), ours.size());
            EXPECT_GT(snr_db(d.pcm, ours, ch, 0), 70.0);
        } else {
            EXPECT_GT(snr_db(pcm, ours, ch, best_lag(pcm, ours, ch)), 10.0);
        }
    }
    std::string errors;
    EXPECT_NE(run(std::string(AUCODEC_PATH) + " aac-dec " + in + " " + std::string(dir / "x.wav"), &errors, true), 0);
    EXPECT_NE(errors.find("aucodec:"), std::string::npos);
}

// An HE-AAC v2 ADTS stream (ffmpeg's 24 kHz mono LC with SBR and PS data added) decodes to a
// 48 kHz stereo WAV that matches ffmpeg's decode.
TEST_F(AacTools, TheProgramDecodesHeAacV2ToA48kHzStereoWav)
{
    const std::string lc = dir / "lc.aac", he = dir / "he.aac", w = dir / "he.wav";
    // Broadband sound: SBR amplifies what the low band leaves in the high band, and a pure tone leaves
    // only the banks' rounding there, which two decoders need not share.
    ASSERT_EQ(run("ffmpeg -v error -y -f lavfi -i anoisesrc=color=pink:amplitude=0.2:sample_rate=24000 -t 1 -ac 1 "
                  "-c:a aac -f adts " + lc), 0);
    sbrtest::plan p;
    p.core_rate = 24000;
    p.ps = true;
    const std::vector<uint8_t> v2 = sbrtest::add_sbr(slurp(lc), p);
    ASSERT_FALSE(v2.empty());
    {
        std::ofstream out(he, std::ios::binary);
        out.write(reinterpret_cast<const char *>(v2.data()), (std::streamsize)v2.size());
    }
    std::string errors;
    ASSERT_EQ(run(std::string(AUCODEC_PATH) + " aac-dec " + he + " " + w, &errors, true), 0) << errors;
    wav_file out;
    ASSERT_EQ(wav_read(w, out), "");
    EXPECT_EQ(out.rate, 48000u);
    EXPECT_EQ(out.channels, 2);
    const std::vector<int16_t> ours = wav_pcm16(out);
    EXPECT_EQ(ours.size() % 4096, 0u);
    const decoded d = ffmpeg_decode(he, dir / "he.raw");
    ASSERT_EQ(d.rc, 0);
    ASSERT_EQ(d.pcm.size(), ours.size());
    EXPECT_GT(snr_db(d.pcm, ours, 2, 0), 70.0);
}

TEST_F(AacTools, TheProgramEncodesAWavAndRefusesWhatTheEncoderDoesNot)
{
    const std::string in = dir / "in.wav", out = dir / "out.aac";
    ASSERT_EQ(wav_write(in, wav_from_pcm16(material(signal::sweep, 10 * 1024, 1, 32000), 1, 32000)), "");
    EXPECT_EQ(run(std::string(AUCODEC_PATH) + " aac-enc " + in + " " + out + " --bitrate 64000"), 0);
    EXPECT_EQ(adts_lengths(slurp(out)).size(), 10u);
    EXPECT_EQ(run(std::string(AUCODEC_PATH) + " aac-enc " + in + " " + out + ".raw --format raw"), 0);
    EXPECT_EQ(slurp(out + ".raw.len").size(), 40u);
    EXPECT_EQ(slurp(out + ".raw.asc").size(), 2u);
    // 32000 Hz mono takes at most 160000 bit/s.
    EXPECT_NE(run(std::string(AUCODEC_PATH) + " aac-enc " + in + " " + dir / "bad.aac" + " --bitrate 160001"), 0);
    EXPECT_TRUE(slurp(dir / "bad.aac").empty());
    EXPECT_NE(run(std::string(AUCODEC_PATH) + " aac-enc " + in + " " + out + " --format mp3"), 0);
}

// The ROM file system's silent streams are raw data blocks of silence: our decoder and ffmpeg
// (the block wrapped in ADTS) decode each to zeros at its rate and channel count.
TEST_F(AacTools, TheSilentStreamsDecodeToSilence)
{
    const std::vector<rom_file> files = silent_streams();
    ASSERT_EQ(files.size(), 7u);
    for (const rom_file &f : files) {
        SCOPED_TRACE(f.name);
        const int ch = f.name[0] == '2' ? 2 : 1;
        const int sfi = f.name.find("44k") != std::string::npos ? 4 : f.name.find("32k") != std::string::npos ? 5 : 3;
        EXPECT_LE(f.data.size(), 2048u);   // the silent buffer
        aac_stream st;
        st.asc = {(uint8_t)(2 << 3 | sfi >> 1), (uint8_t)((sfi & 1) << 7 | ch << 3)};
        for (int i = 0; i < 3; i++) {
            st.bytes.insert(st.bytes.end(), f.data.begin(), f.data.end());
            st.frame_bytes.push_back((uint32_t)f.data.size());
        }
        wav_file w;
        std::vector<std::string> bad;
        ASSERT_EQ(aac_decode(st, w, &bad), "");
        EXPECT_TRUE(bad.empty());
        EXPECT_EQ(w.channels, ch);
        const std::vector<int16_t> pcm = wav_pcm16(w);
        EXPECT_EQ(pcm.size(), (size_t)3 * 1024 * ch);
        EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](int16_t v) { return v == 0; }));
        std::vector<uint8_t> adts;
        const uint32_t len = (uint32_t)f.data.size() + 7;
        const uint8_t h[7] = {0xff, 0xf1, (uint8_t)(1 << 6 | sfi << 2 | ch >> 2), (uint8_t)((ch & 3) << 6 | len >> 11),
                              (uint8_t)(len >> 3), (uint8_t)((len & 7) << 5 | 0x1f), 0xfc};
        for (int i = 0; i < 3; i++) {
            adts.insert(adts.end(), h, h + 7);
            adts.insert(adts.end(), f.data.begin(), f.data.end());
        }
        spit(dir / "silent.aac", adts);
        const decoded d = ffmpeg_decode(dir / "silent.aac", dir / "silent.raw");
        ASSERT_EQ(d.rc, 0);
        EXPECT_EQ(d.pcm.size(), (size_t)3 * 1024 * ch);
        EXPECT_TRUE(std::all_of(d.pcm.begin(), d.pcm.end(), [](int16_t v) { return v == 0; }));
    }
}

}  // namespace
