// The AAC decoder: ADTS framing and its refusals, the CRC, decoding of ffmpeg-made LC streams (ADTS
// and LOAS/LATM)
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
#include "aucodec/aac_huffman_codebooks.h"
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

decoded decode_stream(const std::vector<uint8_t> &s, bool latm)
{
    decoded d;
    auto dec = std::make_unique<aacdec_decoder>();
    aacdec_open(dec.get());
    int32_t pos = 0;
    int16_t pcm[AACDEC_MAX_FRAME_SAMPLES * AACDEC_MAX_CHANNELS];
    while (pos < (int32_t)s.size()) {
        int32_t off = 0;
        if (!latm && aacdec_adts_find(s.data() + pos, (int32_t)s.size() - pos, &off) != 0) break;
        pos += off;
        aacdec_frame_info info;
        const int32_t r = latm ? aacdec_decode_loas(dec.get(), s.data() + pos, (int32_t)s.size() - pos, pcm, &info)
                               : aacdec_decode_adts(dec.get(), s.data() + pos, (int32_t)s.size() - pos, pcm, &info);
        if (r == AACDEC_ERR_INCOMPLETE || info.bytes == 0) break;
        if (r) d.errors++;
        d.channels = info.channels;
        d.rate = info.sample_rate;
        d.pcm.insert(d.pcm.end(), pcm, pcm + info.samples * info.channels);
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

const char k_music_src[] = "aevalsrc=0.3*sin(2*PI*(300+200*sin(2*PI*t))*t)+0.2*sin(2*PI*2500*t)*pow(sin(2*PI*2*t)\\,40)|"
                           "0.25*sin(2*PI*523*t)+0.1*sin(2*PI*7000*t):s=48000";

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

// Fields (value, bit count) packed most significant bit first into 64 bytes.
std::vector<uint8_t> pack_bits(const std::vector<std::pair<uint32_t, int>> &fields)
{
    std::vector<uint8_t> buf(64, 0);
    uint32_t bit = 0;
    for (auto [v, n] : fields)
        for (int i = n - 1; i >= 0; i--, bit++)
            if (v >> i & 1) buf[bit >> 3] |= (uint8_t)(0x80 >> (bit & 7));
    return buf;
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
        std::vector<uint8_t> buf = pack_bits(t.fields);
        auto dec = std::make_unique<aacdec_decoder>();
        aacdec_open(dec.get());
        int16_t pcm[AACDEC_MAX_FRAME_SAMPLES * AACDEC_MAX_CHANNELS];
        aacdec_frame_info info;
        const int32_t channels = strstr(t.what, "third") ? 2 : 1;
        EXPECT_EQ(aacdec_decode_raw(dec.get(), buf.data(), (int32_t)buf.size(), 3, channels, pcm, &info), t.want) << t.what;
        EXPECT_EQ(info.samples, 1024);
        for (int i = 0; i < 1024 * channels; i++) ASSERT_EQ(pcm[i], 0) << t.what;
    }
}

std::vector<uint8_t> make_stream(const testsupport::temp_dir &dir, const std::string &args)
{
    const std::string aac = dir / "s.aac";
    std::string o;
    if (aactest::capture("ffmpeg -v error -y " + args + " -c:a aac -f adts " + aac + " 2>&1", o) != 0) return {};
    return read_file(aac);
}

// A protected copy of an unprotected mono frame: protection_absent 0, the CRC word after the
// header, the CRC over the header and the first 192 bits of the single channel element from its
// element_instance_tag (zero bits past its end); the element starts sce_start bits into the block.
std::vector<uint8_t> protect(const std::vector<uint8_t> &f, int32_t sce_start, int32_t sce_bits)
{
    std::vector<uint8_t> p(f.begin(), f.begin() + 7);
    p.push_back(0);
    p.push_back(0);
    p.insert(p.end(), f.begin() + 7, f.end());
    p[1] &= 0xFE;
    const uint32_t len = (uint32_t)p.size();
    p[3] = (uint8_t)((p[3] & 0xFC) | (len >> 11));
    p[4] = (uint8_t)(len >> 3);
    p[5] = (uint8_t)((p[5] & 0x1F) | ((len & 7) << 5));
    std::vector<uint8_t> region(24, 0);
    const int32_t n = std::min(sce_bits, 192);
    for (int32_t k = 0; k < n; k++) {
        const int32_t bit = 9 * 8 + sce_start + k;
        if (p[bit >> 3] >> (7 - (bit & 7)) & 1) region[k >> 3] |= (uint8_t)(0x80 >> (k & 7));
    }
    uint16_t crc = aacdec_crc16(p.data(), 56);
    crc = aacdec_crc16(region.data(), 192, crc);
    p[7] = (uint8_t)(crc >> 8);
    p[8] = (uint8_t)crc;
    return p;
}

TEST(AacdecCrc, FlippedBitGivesCrcErrorAndSilenceAndDecodingGoesOn)
{
    if (!aactest::have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    testsupport::temp_dir dir{"aacdec_"};
    const auto frames = aactest::split_adts(make_stream(dir, "-f lavfi -i sine=frequency=1000:sample_rate=48000 -t 0.5 -ac 1 -b:a 64k"));
    ASSERT_GE(frames.size(), 10u);
    auto dec = std::make_unique<aacdec_decoder>();
    aacdec_open(dec.get());
    int16_t pcm[AACDEC_MAX_FRAME_SAMPLES * AACDEC_MAX_CHANNELS];
    aacdec_frame_info info;
    std::vector<std::vector<uint8_t>> prot;
    for (size_t i = 0; i < frames.size(); i++) {
        // Where the element lies in the unprotected frame's block.
        auto st = reinterpret_cast<aacdec_state *>(dec->mem);
        ASSERT_EQ(aacdec_decode_adts(dec.get(), frames[i].data(), (int32_t)frames[i].size(), pcm, &info), 0);
        ASSERT_EQ(st->crc_count, 1);
        prot.push_back(protect(frames[i], st->crc_start[0] - 56, st->crc_end[0] - st->crc_start[0]));
    }
    aacdec_open(dec.get());
    for (size_t i = 0; i < prot.size(); i++) {
        std::vector<uint8_t> f = prot[i];
        if (i == 6) f[9 + 1] ^= 0x02;   // the lowest bit of global_gain, inside the CRC's bits
        const int32_t r = aacdec_decode_adts(dec.get(), f.data(), (int32_t)f.size(), pcm, &info);
        if (i == 6) {
            EXPECT_EQ(r, AACDEC_ERR_CRC);
            // Only the previous frame's overlap plays out, as after a silent block.
            auto other = std::make_unique<aacdec_decoder>();
            aacdec_open(other.get());
            int16_t want[2048];
            for (size_t k = 0; k < 6; k++) aacdec_decode_adts(other.get(), prot[k].data(), (int32_t)prot[k].size(), want, &info);
            const auto silent = pack_bits({{0, 3}, {0, 4}, {100, 8}, {0, 1}, {0, 2}, {0, 1}, {0, 6}, {0, 1}, {0, 3}, {7, 3}});
            ASSERT_EQ(aacdec_decode_raw(other.get(), silent.data(), 8, 3, 1, want, &info), 0);
            EXPECT_EQ(memcmp(pcm, want, 2048), 0);
        } else {
            EXPECT_EQ(r, 0) << i;
        }
        if (i == 8) {
            // Decoding went on: from the second frame after the bad one the output is the clean
            // stream's again.
            auto clean = std::make_unique<aacdec_decoder>();
            aacdec_open(clean.get());
            int16_t want[2048];
            for (size_t k = 0; k <= 8; k++) aacdec_decode_adts(clean.get(), prot[k].data(), (int32_t)prot[k].size(), want, &info);
            EXPECT_EQ(memcmp(pcm, want, 2048), 0);
            int peak = 0;
            for (int k = 0; k < 1024; k++) peak = std::max(peak, abs(pcm[k]));
            EXPECT_GT(peak, 3000);
        }
    }
}

// Silent frames of our own encoder (its ADTS writer), mono and stereo, decode to silence at the
// announced rate and channel count. (Its protected frames are left out: the encoder's CRC regions
// start at id_syn_ele and end a pair's first region after the first channel stream, where the
// decoder's start at element_instance_tag and cover the whole element.)
TEST(AacdecOwnEncoder, SilentAdtsFramesDecode)
{
    struct c { int32_t rate, layout, channels, protection; } cases[] = {
        {48000, AACENC_LAYOUT_CPE, 2, 0}, {8000, AACENC_LAYOUT_MONO, 1, 0}, {22050, AACENC_LAYOUT_CPE, 2, 0},
        {44100, AACENC_LAYOUT_MONO, 1, 0}};
    for (const c &t : cases) {
        aacenc_adts_header h;
        aacenc_crc_state crc{};
        aacenc_crc_region regions[AACENC_CRC_REGIONS];
        ASSERT_EQ(aacenc_adts_init(&h, t.rate, t.layout, 1, 1, t.protection, AACENC_CRC16_POLY, 0, &crc), 0);
        auto dec = std::make_unique<aacdec_decoder>();
        aacdec_open(dec.get());
        for (int i = 0; i < 3; i++) {
            auto f = aactest::silent_adts_frame(h, crc, t.layout, t.channels, regions);
            int16_t pcm[AACDEC_MAX_FRAME_SAMPLES * AACDEC_MAX_CHANNELS] = {1};
            aacdec_frame_info info;
            const int32_t r = aacdec_decode_adts(dec.get(), f.data(), (int32_t)f.size(), pcm, &info);
            EXPECT_EQ(r, AACDEC_OK) << t.rate << " frame " << i;
            EXPECT_EQ(info.sample_rate, t.rate);
            EXPECT_EQ(info.channels, t.channels);
            EXPECT_EQ(info.bytes, (int32_t)f.size());
            for (int k = 0; k < 1024 * t.channels; k++) ASSERT_EQ(pcm[k], 0);
        }
    }
}

// ADIF from our encoder: the header, then bare raw data blocks one after the other; the decoder
// takes the rate and channels from the program configuration and walks the blocks by their length.
TEST(AacdecOwnEncoder, AdifStreamDecodes)
{
    for (const auto &[rate, layout, channels] : {std::tuple{44100, AACENC_LAYOUT_CPE, 2}, std::tuple{16000, AACENC_LAYOUT_MONO, 1}}) {
        aacenc_writer w{};
        ASSERT_EQ(aacenc_tt_setup_format(&w, 'a', rate, channels, 64000), 0);
        std::vector<uint8_t> s;
        for (int i = 0; i < 4; i++) {
            const auto f = aactest::frame_of(w, layout);
            s.insert(s.end(), f.begin(), f.end());
        }
        int32_t sfi = -1, ch = 0, hdr = 0;
        ASSERT_EQ(aacdec_adif_header(s.data(), (int32_t)s.size(), &sfi, &ch, &hdr), 0);
        EXPECT_EQ(aacdec_sample_rate(sfi), rate);
        EXPECT_EQ(ch, channels);
        auto dec = std::make_unique<aacdec_decoder>();
        aacdec_open(dec.get());
        int blocks = 0;
        for (int32_t pos = hdr; pos < (int32_t)s.size(); blocks++) {
            int16_t pcm[AACDEC_MAX_FRAME_SAMPLES * AACDEC_MAX_CHANNELS];
            aacdec_frame_info info;
            ASSERT_EQ(aacdec_decode_raw(dec.get(), s.data() + pos, (int32_t)s.size() - pos, sfi, ch, pcm, &info), 0);
            EXPECT_EQ(info.channels, channels);
            pos += info.bytes;
        }
        EXPECT_EQ(blocks, 4);
        std::vector<uint8_t> bad = s;
        bad[0] = 'X';
        EXPECT_EQ(aacdec_adif_header(bad.data(), (int32_t)bad.size(), &sfi, &ch, &hdr), AACDEC_ERR_NO_ADIF);
        EXPECT_EQ(aacdec_adif_header(s.data(), 9, &sfi, &ch, &hdr), AACDEC_ERR_UNSUPPORTED);
    }
}

// Mutated frames of a stereo stream with short windows, M/S and TNS, of a mono stream and of a
// LOAS/LATM stream: bits
// flipped, bytes overwritten, frames cut short, header fields changed. Every call returns a known
// code and stays inside its frame (checked under AddressSanitizer), with a fixed count of cases.
TEST(AacdecFuzz, MutatedFramesAreRefusedOrDecodedInBounds)
{
    if (!aactest::have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    testsupport::temp_dir dir{"aacdec_"};
    std::vector<std::vector<uint8_t>> frames = aactest::split_adts(make_stream(dir, std::string("-f lavfi -i '") + k_music_src +
        "' -t 0.5 -ac 2 -ar 48000 -b:a 96k -aac_tns 1 -aac_is 1 -aac_pns 1"));
    const auto mono = aactest::split_adts(make_stream(dir, "-f lavfi -i anoisesrc=sample_rate=16000 -t 0.5 -ac 1 -b:a 24k"));
    frames.insert(frames.end(), mono.begin(), mono.end());
    ASSERT_GE(frames.size(), 20u);
    // LOAS frames, each with its own configuration (so that any one of them decodes on its own).
    std::vector<std::vector<uint8_t>> loas;
    {
        const std::string path = dir / "l.latm";
        std::string o;
        ASSERT_EQ(aactest::capture("ffmpeg -v error -y -f lavfi -i sine=sample_rate=32000 -t 0.5 -ac 2 -c:a aac "
                                   "-smc-interval 1 -f latm " + path + " 2>&1", o), 0) << o;
        const auto s = read_file(path);
        for (size_t pos = 0; pos + 3 <= s.size();) {
            const size_t n = 3 + ((s[pos + 1] & 0x1F) << 8 | s[pos + 2]);
            if (pos + n > s.size()) break;
            loas.emplace_back(s.begin() + pos, s.begin() + pos + n);
            pos += n;
        }
    }
    ASSERT_GE(loas.size(), 10u);
    auto dec = std::make_unique<aacdec_decoder>();
    aacdec_open(dec.get());
    std::mt19937 rng(87);
    int16_t pcm[AACDEC_MAX_FRAME_SAMPLES * AACDEC_MAX_CHANNELS];
    int counts[3] = {0, 0, 0};
    const int runs = getenv("AACDEC_FUZZ_RUNS") ? atoi(getenv("AACDEC_FUZZ_RUNS")) : 4000;
    for (int run = 0; run < runs; run++) {
        const bool latm = rng() % 4 == 0;
        std::vector<uint8_t> f = latm ? loas[rng() % loas.size()] : frames[rng() % frames.size()];
        switch (rng() % 4) {
        case 0: for (int k = 1 + rng() % 8; k > 0; k--) f[7 + rng() % (f.size() - 7)] ^= (uint8_t)(1u << (rng() % 8)); break;
        case 1: for (int k = 1 + rng() % 4; k > 0; k--) f[7 + rng() % (f.size() - 7)] = (uint8_t)rng(); break;
        case 2: f.resize(1 + rng() % f.size()); break;
        case 3: f[2 + rng() % 5] ^= (uint8_t)(1u << (rng() % 8)); break;
        }
        aacdec_frame_info info;
        const int32_t r = latm ? aacdec_decode_loas(dec.get(), f.data(), (int32_t)f.size(), pcm, &info)
                               : aacdec_decode_adts(dec.get(), f.data(), (int32_t)f.size(), pcm, &info);
        switch (r) {
        case AACDEC_OK: counts[0]++; break;
        case AACDEC_ERR_ADTS_HEADER: case AACDEC_ERR_LATM: case AACDEC_ERR_UNSUPPORTED: case AACDEC_ERR_INCOMPLETE: counts[1]++; break;
        case AACDEC_ERR_SECTION: case AACDEC_ERR_CODEBOOK: case AACDEC_ERR_PREDICTOR: case AACDEC_ERR_COUPLING:
        case AACDEC_ERR_GAIN_CONTROL: case AACDEC_ERR_TNS: counts[2]++; break;
        default: FAIL() << "unexpected result " << r;
        }
        // The same bytes as a raw data block with the configuration given beside it.
        aacdec_decode_raw(dec.get(), f.data(), (int32_t)f.size(), 3, 1 + (int32_t)(rng() % 2), pcm, &info);
    }
    EXPECT_GT(counts[0], 0);
    EXPECT_GT(counts[1], 0);
    EXPECT_GT(counts[2], 0);
}

// Hand-built LOAS frames: the served configuration decodes; more programs, layers or sub-frames,
// frameLengthType other than 0, another object type, and a frame reusing a configuration never
// seen are refused.
TEST(AacdecLatm, MuxConfigurationsOutsideTheServedOneAreRefused)
{
    const auto frame = [](uint32_t use_same, uint32_t subframes, uint32_t programs, uint32_t layers, uint32_t aot,
                          uint32_t frame_length_type) {
        std::vector<std::pair<uint32_t, int>> f = {{0x2B7, 11}, {61, 13}, {use_same, 1}};
        if (!use_same)
            f.insert(f.end(), {{0, 1}, {1, 1}, {subframes, 6}, {programs, 4}, {layers, 3}, {aot, 5}, {3, 4}, {1, 4},
                               {0, 3}, {frame_length_type, 3}, {0xFF, 8}, {0, 1}, {0, 1}});
        // A silent single channel element of 48 kHz mono as the payload (4 bytes).
        f.insert(f.end(), {{4, 8}, {0, 3}, {0, 4}, {100, 8}, {0, 1}, {0, 2}, {0, 1}, {0, 6}, {0, 1}, {0, 3}, {7, 3}});
        return pack_bits(f);
    };
    struct c { const char *what; std::vector<uint8_t> f; int32_t want; } cases[] = {
        {"reuse before any configuration", frame(1, 0, 0, 0, 2, 0), AACDEC_ERR_UNSUPPORTED},
        {"served", frame(0, 0, 0, 0, 2, 0), AACDEC_OK},
        {"reuse", frame(1, 0, 0, 0, 2, 0), AACDEC_OK},
        {"two sub-frames", frame(0, 1, 0, 0, 2, 0), AACDEC_ERR_UNSUPPORTED},
        {"reuse after a refused configuration", frame(1, 0, 0, 0, 2, 0), AACDEC_ERR_UNSUPPORTED},
        {"nine programs", frame(0, 0, 8, 0, 2, 0), AACDEC_ERR_UNSUPPORTED},
        {"sixteen programs", frame(0, 0, 15, 0, 2, 0), AACDEC_ERR_UNSUPPORTED},
        {"two layers", frame(0, 0, 0, 1, 2, 0), AACDEC_ERR_UNSUPPORTED},
        {"frameLengthType 1", frame(0, 0, 0, 0, 2, 1), AACDEC_ERR_UNSUPPORTED},
        {"object type 5", frame(0, 0, 0, 0, 5, 0), AACDEC_ERR_UNSUPPORTED},
    };
    auto dec = std::make_unique<aacdec_decoder>();
    aacdec_open(dec.get());
    for (const c &t : cases) {
        int16_t pcm[AACDEC_MAX_FRAME_SAMPLES * AACDEC_MAX_CHANNELS];
        aacdec_frame_info info;
        EXPECT_EQ(aacdec_decode_loas(dec.get(), t.f.data(), (int32_t)t.f.size(), pcm, &info), t.want) << t.what;
        EXPECT_EQ(info.bytes, 64) << t.what;
        if (t.want == AACDEC_OK) {
            EXPECT_EQ(info.channels, 1) << t.what;
        }
    }
    const auto f = frame(0, 0, 0, 0, 2, 0);
    int16_t pcm[AACDEC_MAX_FRAME_SAMPLES * AACDEC_MAX_CHANNELS];
    aacdec_frame_info info;
    EXPECT_EQ(aacdec_decode_loas(dec.get(), f.data(), 40, pcm, &info), AACDEC_ERR_INCOMPLETE);
    EXPECT_EQ(aacdec_decode_loas(dec.get(), f.data() + 1, 40, pcm, &info), AACDEC_ERR_LATM);
}

// Intensity stereo in a channel pair without a common window: applied when both channel streams
// have the same window layout, refused when they do not (the bands would not line up).
TEST(AacdecSyntax, IntensityWithoutCommonWindow)
{
    using fields = std::vector<std::pair<uint32_t, int>>;
    // Left: long window, max_sfb 1, band 0 in book 1 with the values 1, 0, 0, 0 (codeword 10000), scale factor 160.
    const fields left = {{160, 8}, {0, 1}, {0, 2}, {0, 1}, {1, 6}, {0, 1}, {1, 4}, {1, 5}, {0, 1}, {0, 3}, {16, 5}};
    const fields right_long = {{100, 8}, {0, 1}, {0, 2}, {0, 1}, {1, 6}, {0, 1}, {15, 4}, {1, 5}, {0, 1}, {0, 3}};
    fields right_short = {{100, 8}, {0, 1}, {2, 2}, {0, 1}, {1, 4}, {0, 7}};
    for (int g = 0; g < 8; g++) right_short.insert(right_short.end(), {{15, 4}, {1, 3}});
    for (int g = 0; g < 8; g++) right_short.push_back({0, 1});   // intensity position deltas of 0
    right_short.push_back({0, 3});
    for (const auto &[right, want] : {std::pair{right_long, AACDEC_OK}, std::pair{right_short, AACDEC_ERR_SECTION}}) {
        fields f = {{1, 3}, {0, 4}, {0, 1}};
        f.insert(f.end(), left.begin(), left.end());
        f.insert(f.end(), right.begin(), right.end());
        f.push_back({7, 3});
        const auto buf = pack_bits(f);
        auto dec = std::make_unique<aacdec_decoder>();
        aacdec_open(dec.get());
        int16_t pcm[AACDEC_MAX_FRAME_SAMPLES * AACDEC_MAX_CHANNELS];
        aacdec_frame_info info;
        EXPECT_EQ(aacdec_decode_raw(dec.get(), buf.data(), (int32_t)buf.size(), 3, 2, pcm, &info), want);
        EXPECT_EQ(info.channels, 2);
        // Position 0 with codebook 15: the right channel is the left one.
        int peak = 0;
        for (int i = 0; i < 1024; i++) {
            ASSERT_EQ(pcm[2 * i], pcm[2 * i + 1]) << i;
            peak = std::max(peak, abs(pcm[2 * i]));
        }
        EXPECT_EQ(peak > 0, want == AACDEC_OK);
    }
}

struct ref_case {
    const char *name;
    int32_t rate, channels;
    const char *source;   // lavfi graph
    const char *options;  // encoder options
    double min_snr;   // 0: judge the level only (noise substitution)
    bool latm = false;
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
                            (t.latm ? " -f latm " : " -f adts ") + aac + " 2>&1";
    ASSERT_EQ(aactest::capture(enc, o), 0) << o;
    ASSERT_EQ(aactest::capture("ffmpeg -v error -y -i " + aac + " -f s16le -c:a pcm_s16le " + pcm + " 2>&1", o), 0) << o;
    const auto raw = read_file(pcm);
    std::vector<int16_t> ref(raw.size() / 2);
    memcpy(ref.data(), raw.data(), ref.size() * 2);
    const decoded d = decode_stream(read_file(aac), t.latm);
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
const char *const k_music = k_music_src;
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
    ref_case{"stereo_24k", 24000, 2, k_noise, "-b:a 48k -aac_ms 0 -aac_is 0", 70},
    ref_case{"latm_stereo_48k", 48000, 2, k_music, "-b:a 96k -aac_pns 0", 70, true},
    ref_case{"latm_mono_11k", 11025, 1, k_tone, "-b:a 24k", 70, true}),
    [](const ::testing::TestParamInfo<ref_case> &i) { return std::string(i.param.name); });

}  // namespace

namespace {

// The decoder's trees are built from the codeword tables the encoder writes with: every codeword
// of every spectral book decodes, over exactly its length, to its values packed in the book's
// fields (first value lowest, signed values biased), every scale-factor codeword to its index.
TEST(AacdecHuffman, EveryCodewordOfTheSharedTablesDecodesToItsValues)
{
    const uint16_t *codes[12] = {nullptr, aac_hcb_codes1, aac_hcb_codes2, aac_hcb_codes3, aac_hcb_codes4, aac_hcb_codes5,
                                 aac_hcb_codes6, aac_hcb_codes7, aac_hcb_codes8, aac_hcb_codes9, aac_hcb_codes10, aac_hcb_codes11};
    const uint8_t *bits[12] = {nullptr, aac_hcb_bits1, aac_hcb_bits2, aac_hcb_bits3, aac_hcb_bits4, aac_hcb_bits5,
                               aac_hcb_bits6, aac_hcb_bits7, aac_hcb_bits8, aac_hcb_bits9, aac_hcb_bits10, aac_hcb_bits11};
    const int field[12] = {0, 2, 2, 2, 2, 4, 4, 4, 4, 4, 4, 5};
    auto decode = [](const int16_t (*tree)[2], uint32_t code, int len, int32_t *used) {
        uint8_t buf[4] = {};
        for (int k = 0; k < len; k++)
            if ((code >> (len - 1 - k)) & 1u) buf[k / 8] |= (uint8_t)(0x80 >> (k % 8));
        aacdec_bits b;
        aacdec_bits_init(&b, buf, sizeof buf);
        const int32_t r = aacdec_huff_decode(&b, tree);
        *used = b.pos;
        return r;
    };
    int wrong = 0;
    for (int cb = 1; cb <= 11; cb++) {
        const aac_hcb_shape sh = aac_hcb_shapes[cb];
        for (int i = 0; i < sh.size; i++) {
            int32_t want = 0, rest = i, used = 0;
            for (int k = sh.dim - 1; k >= 0; k--, rest /= sh.base) want |= (rest % sh.base) << (k * field[cb]);
            if (decode(aacdec_huff_trees[cb], codes[cb][i], bits[cb][i], &used) != want || used != bits[cb][i]) wrong++;
        }
    }
    for (int i = 0; i < 121; i++) {
        int32_t used = 0;
        if (decode(aacdec_huff_tree_sf, aac_sf_codes[i], aac_sf_bits[i], &used) != i || used != aac_sf_bits[i]) wrong++;
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace

namespace {

// ADIF from our encoder (48 kHz stereo, 32 kHz mono) decodes in both decoders that read ADIF (ffmpeg
// does not): ours sample for sample as faad's, which leaves out the first block's 1024 samples (at
// 24 kHz and below faad takes an LC stream for implicit SBR and doubles its rate).
TEST(AacdecOwnEncoder, AdifStreamMatchesFaadsDecode)
{
    if (!aactest::have("faad")) GTEST_SKIP() << "faad is not installed";
    testsupport::temp_dir dir{"aacdec_"};
    for (const auto &[rate, ch] : {std::pair{48000, 2}, std::pair{32000, 1}}) {
        constexpr int32_t k_frames = 20;
        std::vector<int16_t> pcm((size_t)(k_frames * 1024 * ch));
        for (size_t i = 0; i < pcm.size(); i++) {
            const double t = (double)(i / (size_t)ch) / rate;
            pcm[i] = (int16_t)(6000 * sin(2 * M_PI * (440 + 220 * (double)(i % (size_t)ch)) * t) + 2000 * sin(2 * M_PI * 3000 * t));
        }
        const std::vector<uint8_t> s = aactest::encode(pcm, rate, ch, 64000 * ch, 'a');
        ASSERT_FALSE(s.empty());
        int32_t sfi = -1, channels = 0, pos = 0;
        ASSERT_EQ(aacdec_adif_header(s.data(), (int32_t)s.size(), &sfi, &channels, &pos), 0);
        ASSERT_EQ(channels, ch);
        auto dec = std::make_unique<aacdec_decoder>();
        aacdec_open(dec.get());
        std::vector<int16_t> ours;
        while (pos < (int32_t)s.size()) {
            int16_t out[AACDEC_MAX_FRAME_SAMPLES * AACDEC_MAX_CHANNELS];
            aacdec_frame_info info;
            ASSERT_EQ(aacdec_decode_raw(dec.get(), s.data() + pos, (int32_t)s.size() - pos, sfi, ch, out, &info), 0);
            ours.insert(ours.end(), out, out + info.samples * info.channels);
            pos += info.bytes;
        }
        const std::string in = dir / "o.adif", raw = dir / "faad.raw";
        {
            std::ofstream o(in, std::ios::binary);
            o.write(reinterpret_cast<const char *>(s.data()), (std::streamsize)s.size());
        }
        std::string o;
        ASSERT_EQ(aactest::capture("faad -q -f 2 -o " + raw + " " + in + " 2>&1", o), 0) << o;
        const auto bytes = read_file(raw);
        std::vector<int16_t> ref(bytes.size() / 2);
        memcpy(ref.data(), bytes.data(), ref.size() * 2);
        if (ch == 1 && ref.size() == 2 * (ours.size() - 1024)) {   // faad plays mono on both channels
            std::vector<int16_t> left;
            for (size_t i = 0; i < ref.size(); i += 2) left.push_back(ref[i]);
            ref = left;
        }
        ASSERT_EQ(ref.size() + (size_t)(1024 * ch), ours.size()) << rate;
        const std::vector<int16_t> later(ours.begin() + 1024 * ch, ours.end());
        const double snr = snr_db(ref, later);
        printf("ADIF at %d Hz, %d channel(s): %.1f dB against faad\n", rate, ch, snr);
        EXPECT_GT(snr, 70.0) << rate;
    }
}

}   // namespace
