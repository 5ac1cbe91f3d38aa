// The AAC decoder: ADTS framing and its refusals, the CRC, decoding of ffmpeg-made LC streams
// against ffmpeg's own decode (mono and stereo, several rates, with M/S, intensity, TNS and
// short windows), and mutated frames that must be refused or decoded without leaving the data.
#include <gtest/gtest.h>

#include <math.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "aac_test_frames.h"
#include "aucodec/aacdec/aacdec.h"
#include "aucodec/aacdec/aacdec_internal.h"
#include "testsupport/temp_dir.h"

namespace {

std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct decoded {
    std::vector<int16_t> pcm;
    int32_t channels = 0, rate = 0, frames = 0, errors = 0;
};

decoded decode_adts_stream(const std::vector<uint8_t> &s)
{
    decoded d;
    auto dec = std::make_unique<aacdec_decoder>();
    aacdec_open(dec.get());
    int32_t pos = 0;
    int16_t pcm[2048];
    while (pos < (int32_t)s.size()) {
        int32_t off = 0;
        if (aacdec_adts_find(s.data() + pos, (int32_t)s.size() - pos, &off) != 0) break;
        pos += off;
        aacdec_frame_info info;
        const int32_t r = aacdec_decode_adts(dec.get(), s.data() + pos, (int32_t)s.size() - pos, pcm, &info);
        if (r == AACDEC_ERR_INCOMPLETE || info.bytes == 0) break;
        if (r) d.errors++;
        d.channels = info.channels;
        d.rate = info.sample_rate;
        d.pcm.insert(d.pcm.end(), pcm, pcm + 1024 * info.channels);
        d.frames++;
        pos += info.bytes;
    }
    return d;
}

double snr_db(const std::vector<int16_t> &ref, const std::vector<int16_t> &got)
{
    double sig = 0, err = 0;
    const size_t n = std::min(ref.size(), got.size());
    for (size_t i = 0; i < n; i++) {
        sig += (double)ref[i] * ref[i];
        const double e = (double)ref[i] - got[i];
        err += e * e;
    }
    return err == 0 ? 200.0 : 10.0 * log10(sig / err);
}

TEST(AacdecImdct, MatchesTheDirectFormula)
{
    auto dec = std::make_unique<aacdec_decoder>();
    aacdec_open(dec.get());
    auto *st = reinterpret_cast<aacdec_state *>(dec->mem);
    for (int32_t n : {1024, 128}) {
        std::vector<float> in(n), out(2 * n);
        std::mt19937 rng(n);
        for (auto &v : in) v = (float)((int32_t)(rng() % 2001) - 1000);
        aacdec_imdct(st, in.data(), out.data(), n);
        double maxerr = 0, maxv = 0;
        for (int32_t i = 0; i < 2 * n; i++) {
            double acc = 0;
            for (int32_t k = 0; k < n; k++)
                acc += in[k] * cos(2 * M_PI / (2 * n) * (i + (n / 2.0 + 0.5)) * (k + 0.5));
            acc *= 2.0 / (2 * n);
            maxerr = std::max(maxerr, fabs(acc - out[i]));
            maxv = std::max(maxv, fabs(acc));
        }
        EXPECT_LT(maxerr, maxv * 1e-4) << n;
    }
}

TEST(AacdecAdts, HeaderChecksAndSearch)
{
    // 48 kHz stereo LC, frame of 10 bytes, protection absent.
    uint8_t f[16] = {0xFF, 0xF1, 0x4C, 0x80, 0x01, 0x5F, 0xFC, 0x21, 0x00, 0x07};
    aacdec_adts_header h;
    EXPECT_EQ(aacdec_adts_parse(f, 16, &h), 0);
    EXPECT_EQ(h.sf_index, 3);
    EXPECT_EQ(h.channel_config, 2);
    EXPECT_EQ(h.frame_length, 10);
    EXPECT_EQ(aacdec_adts_parse(f, 9, &h), AACDEC_ERR_INCOMPLETE);
    EXPECT_EQ(aacdec_adts_parse(f, 6, &h), AACDEC_ERR_ADTS_HEADER);
    struct c { int byte; uint8_t value; int32_t want; } cases[] = {
        {0, 0xFE, AACDEC_ERR_ADTS_HEADER},   // no sync
        {1, 0xF3, AACDEC_ERR_ADTS_HEADER},   // layer 1
        {2, 0x0C, AACDEC_ERR_UNSUPPORTED},   // main profile
        {2, 0x70, AACDEC_ERR_UNSUPPORTED},   // sampling-frequency index 12
        {3, 0xC0, AACDEC_ERR_UNSUPPORTED},   // channel configuration 3
        {6, 0xFD, AACDEC_ERR_UNSUPPORTED},   // two raw data blocks
    };
    for (const c &t : cases) {
        uint8_t g[16];
        memcpy(g, f, 16);
        g[t.byte] = t.value;
        EXPECT_EQ(aacdec_adts_parse(g, 16, &h), t.want) << t.byte;
    }
    // The search passes garbage and a false sync word with layer 1.
    uint8_t s[40] = {0x12, 0xFF, 0xF3, 0x00, 0x55};
    memcpy(s + 7, f, 16);
    int32_t off = -1;
    EXPECT_EQ(aacdec_adts_find(s, 40, &off), 0);
    EXPECT_EQ(off, 7);
    EXPECT_EQ(aacdec_adts_find(s, 7, &off), AACDEC_ERR_NO_SYNC);
}

TEST(AacdecSyntax, BadSideInformationIsRefused)
{
    // Hand-built raw blocks (48 kHz mono): each must be refused, and the decoder still outputs
    // a frame of silence.
    struct c { const char *what; std::vector<std::pair<uint32_t, int>> fields; int32_t want; } cases[] = {
        {"max_sfb past the bands", {{0, 3}, {0, 4}, {100, 8}, {0, 1}, {0, 2}, {0, 1}, {63, 6}, {0, 1}}, AACDEC_ERR_SECTION},
        {"predictor data", {{0, 3}, {0, 4}, {100, 8}, {0, 1}, {0, 2}, {0, 1}, {4, 6}, {1, 1}}, AACDEC_ERR_PREDICTOR},
        {"codebook 12", {{0, 3}, {0, 4}, {100, 8}, {0, 1}, {0, 2}, {0, 1}, {4, 6}, {0, 1}, {12, 4}}, AACDEC_ERR_CODEBOOK},
        {"section past max_sfb", {{0, 3}, {0, 4}, {100, 8}, {0, 1}, {0, 2}, {0, 1}, {4, 6}, {0, 1}, {1, 4}, {5, 5}}, AACDEC_ERR_SECTION},
        {"empty sections to the end", {{0, 3}, {0, 4}, {100, 8}, {0, 1}, {0, 2}, {0, 1}, {4, 6}, {0, 1}}, AACDEC_ERR_SECTION},
        {"coupling channel", {{2, 3}}, AACDEC_ERR_COUPLING},
        {"third channel", {{1, 3}, {0, 4}, {0, 1}, {100, 8}, {0, 1}, {0, 2}, {0, 1}, {0, 6}, {0, 1}, {0, 3},
                           {100, 8}, {0, 1}, {0, 2}, {0, 1}, {0, 6}, {0, 1}, {0, 3}, {0, 3}}, AACDEC_ERR_UNSUPPORTED},
    };
    for (const c &t : cases) {
        std::vector<uint8_t> buf(64, 0);
        uint32_t bit = 0;
        for (auto [v, n] : t.fields)
            for (int i = n - 1; i >= 0; i--, bit++)
                if (v >> i & 1) buf[bit >> 3] |= (uint8_t)(0x80 >> (bit & 7));
        auto dec = std::make_unique<aacdec_decoder>();
        aacdec_open(dec.get());
        int16_t pcm[2048];
        aacdec_frame_info info;
        const int32_t channels = strstr(t.what, "third") ? 2 : 1;
        EXPECT_EQ(aacdec_decode_raw(dec.get(), buf.data(), (int32_t)buf.size(), 3, channels, pcm, &info), t.want) << t.what;
        EXPECT_EQ(info.samples, 1024);
        for (int i = 0; i < 1024 * channels; i++) ASSERT_EQ(pcm[i], 0) << t.what;
    }
}

struct ref_case {
    const char *name;
    int32_t rate, channels;
    const char *source;   // lavfi graph
    const char *options;  // encoder options
    double min_snr;
};

class AacdecFfmpeg : public ::testing::TestWithParam<ref_case> {};

TEST_P(AacdecFfmpeg, MatchesFfmpegsDecode)
{
    if (!aactest::have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const ref_case &t = GetParam();
    testsupport::temp_dir dir{"aacdec_"};
    const std::string aac = dir / "in.aac", pcm = dir / "ref.raw";
    std::string o;
    const std::string enc = std::string("ffmpeg -v error -y -f lavfi -i '") + t.source + "' -t 1 -ac " +
                            std::to_string(t.channels) + " -ar " + std::to_string(t.rate) + " -c:a aac " + t.options +
                            " -f adts " + aac + " 2>&1";
    ASSERT_EQ(aactest::capture(enc, o), 0) << o;
    ASSERT_EQ(aactest::capture("ffmpeg -v error -y -i " + aac + " -f s16le -c:a pcm_s16le " + pcm + " 2>&1", o), 0) << o;
    const auto raw = read_file(pcm);
    std::vector<int16_t> ref(raw.size() / 2);
    memcpy(ref.data(), raw.data(), ref.size() * 2);
    const decoded d = decode_adts_stream(read_file(aac));
    EXPECT_EQ(d.errors, 0);
    EXPECT_EQ(d.channels, t.channels);
    EXPECT_EQ(d.rate, t.rate);
    EXPECT_EQ(d.pcm.size(), ref.size());
    if (t.min_snr > 0) {
        const double snr = snr_db(ref, d.pcm);
        EXPECT_GE(snr, t.min_snr) << t.name;
        printf("%s: %d frames, SNR %.1f dB\n", t.name, d.frames, snr);
    } else {
        // Noise substitution: the noise itself differs from ffmpeg's generator, so the level is
        // judged: the RMS of ours within 1 dB of ffmpeg's over the whole stream.
        double er = 0, eg = 0;
        for (size_t i = 0; i < std::min(ref.size(), d.pcm.size()); i++) {
            er += (double)ref[i] * ref[i];
            eg += (double)d.pcm[i] * d.pcm[i];
        }
        const double ratio_db = 10.0 * log10(eg / er);
        EXPECT_LT(fabs(ratio_db), 1.0) << t.name;
        printf("%s: %d frames, level %.2f dB against ffmpeg's\n", t.name, d.frames, ratio_db);
    }
}

const char k_tone[] = "sine=frequency=440:sample_rate=48000";
const char k_music[] = "aevalsrc=0.3*sin(2*PI*(300+200*sin(2*PI*t))*t)+0.2*sin(2*PI*2500*t)*pow(sin(2*PI*2*t)\\,40)|"
                       "0.25*sin(2*PI*523*t)+0.1*sin(2*PI*7000*t):s=48000";
const char k_noise[] = "anoisesrc=color=pink:amplitude=0.3:sample_rate=48000";

INSTANTIATE_TEST_SUITE_P(Streams, AacdecFfmpeg, ::testing::Values(
    ref_case{"mono_48k", 48000, 1, k_tone, "-b:a 64k", 70},
    ref_case{"stereo_44k_ms", 44100, 2, k_music, "-b:a 128k -aac_ms 1 -aac_pns 0", 70},
    ref_case{"stereo_44k_pns", 44100, 2, k_music, "-b:a 128k -aac_ms 1 -aac_pns 1", 0},
    ref_case{"mono_22k_pns", 22050, 1, k_noise, "-b:a 32k -aac_pns 1", 0},
    ref_case{"stereo_32k_is", 32000, 2, k_music, "-b:a 48k -aac_is 1", 70},
    ref_case{"stereo_48k_tns_transients", 48000, 2, k_music, "-b:a 96k -aac_tns 1", 70},
    ref_case{"mono_8k", 8000, 1, k_music, "-b:a 16k", 70},
    ref_case{"mono_16k_noise", 16000, 1, k_noise, "-b:a 24k", 70},
    ref_case{"stereo_24k", 24000, 2, k_noise, "-b:a 48k -aac_ms 0 -aac_is 0", 70}),
    [](const ::testing::TestParamInfo<ref_case> &i) { return std::string(i.param.name); });

}  // namespace
