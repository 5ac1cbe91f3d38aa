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
};

decoded decode_adts(const std::vector<uint8_t> &s)
{
    decoded d;
    auto dec = std::make_unique<aacdec_decoder>();
    aacdec_open(dec.get());
    int32_t pos = 0;
    std::vector<int16_t> pcm((size_t)AACDEC_MAX_FRAME_SAMPLES * AACDEC_MAX_CHANNELS);
    while (pos < (int32_t)s.size()) {
        int32_t off = 0;
        if (aacdec_adts_find(s.data() + pos, (int32_t)s.size() - pos, &off) != 0) break;
        pos += off;
        aacdec_frame_info info;
        const int32_t r = aacdec_decode_adts(dec.get(), s.data() + pos, (int32_t)s.size() - pos, pcm.data(), &info);
        if (r == AACDEC_ERR_INCOMPLETE || info.bytes == 0) break;
        if (r) d.errors++;
        d.channels = info.channels;
        d.rate = info.sample_rate;
        d.pcm.insert(d.pcm.end(), pcm.begin(), pcm.begin() + info.samples * info.channels);
        d.frames++;
        pos += info.bytes;
    }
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

struct sbr_case {
    const char *name;
    int32_t core_rate, channels;
    sbrtest::plan plan;
    double min_snr;
};

sbr_case make_case(const char *name, int32_t rate, int32_t channels, void (*tune)(sbrtest::plan &), double min_snr)
{
    sbr_case c{name, rate, channels, {}, min_snr};
    c.plan.core_rate = rate;
    tune(c.plan);
    return c;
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
    for (int32_t c = 0; c < out_channels; c++) {
        const auto r = channel(ref.pcm, ref.channels, c), o = channel(ours.pcm, ours.channels, c);
        const double snr = snr_db(r, o);
        printf("%s channel %d: SNR %.1f dB against ffmpeg over %zu samples\n", t.name, c, snr, r.size());
        EXPECT_GE(snr, t.min_snr) << t.name << " channel " << c;
    }
    if (t.plan.ps) {
        // Parametric stereo made two different channels (ffmpeg's too, or the SNR above would fail).
        const auto l = channel(ours.pcm, 2, 0), r = channel(ours.pcm, 2, 1);
        EXPECT_LT(snr_db(l, r), 20.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, AacdecSbrFfmpeg,
    ::testing::Values(
        make_case("mono_22050_3dB", 22050, 1, [](sbrtest::plan &) {}, 70.0),
        make_case("mono_24000_1dB5_smoothing", 24000, 1,
                  [](sbrtest::plan &p) {
                      p.amp_res = 0, p.smoothing_mode = 0, p.interpol_freq = 0, p.limiter_bands = 3, p.limiter_gains = 3;
                  }, 70.0),
        make_case("mono_16000_linear_bands", 16000, 1,
                  [](sbrtest::plan &p) { p.freq_scale = 0, p.alter_scale = 0, p.limiter_bands = 0, p.stop_freq = 14; }, 70.0),
        make_case("stereo_22050_independent", 22050, 2, [](sbrtest::plan &p) { p.xover = 1, p.freq_scale = 1; }, 70.0),
        make_case("stereo_24000_coupled_crc", 24000, 2,
                  [](sbrtest::plan &p) { p.coupling = true, p.crc = true, p.amp_res = 0, p.noise_bands = 3; }, 70.0),
        make_case("ps_24000_20_bands", 24000, 1, [](sbrtest::plan &p) { p.ps = true; }, 70.0),
        make_case("ps_22050_fine_iid_10_icc", 22050, 1,
                  [](sbrtest::plan &p) { p.ps = true, p.iid_mode = 4, p.icc_mode = 0, p.harmonics = false; }, 70.0)),
    [](const ::testing::TestParamInfo<sbr_case> &i) { return std::string(i.param.name); });

}   // namespace

namespace {

std::vector<std::vector<uint8_t>> split_adts(const std::vector<uint8_t> &s)
{
    std::vector<std::vector<uint8_t>> frames;
    int32_t pos = 0;
    aacdec_adts_header h;
    while (aacdec_adts_parse(s.data() + pos, (int32_t)s.size() - pos, &h) == 0) {
        frames.emplace_back(s.begin() + pos, s.begin() + pos + h.frame_length);
        pos += h.frame_length;
    }
    return frames;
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
        streams.push_back(split_adts(he));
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
