// The AAC encoder record: determinism (the same input gives the same bytes, two encoders side by
// side give what each gives alone), refused configurations and work memory (an error that stays,
// no output), the bit-rate change at the frames-per-second boundary, the frame bit budget and the
// fill-bit rounding, and frames that stay inside their buffer and their 6144 bits a channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "aucodec/aacenc.h"
#include "aucodec/aacenc/config.h"
#include "aucodec/aacenc/core.h"

namespace {

constexpr int GUARD = 256;

struct encoder {
    std::vector<uint64_t> work = std::vector<uint64_t>(AACENC_WORK_BYTES / 8);
    std::vector<uint8_t> out = std::vector<uint8_t>(AACENC_OUTPUT_BYTES + GUARD, 0xa5);
    aacenc_config cfg{};
    encoder(int rate, int ch, int bit_rate, char format = 't', int mode = AACENC_MODE_LC)
    {
        cfg.input_rate = rate;
        cfg.input_channels = ch;
        cfg.bit_rate = bit_rate;
        cfg.output_format = format;
        cfg.mode = mode;
        cfg.work = work.data();
        cfg.work_size = AACENC_WORK_BYTES;
        cfg.output = out.data();
    }
    void open()
    {
        aacenc_setup(&cfg);
        aacenc_open(&cfg);
    }
    // One frame; its bytes appended to *stream. The call's result.
    int frame(const int16_t *pcm, std::vector<uint8_t> *stream)
    {
        cfg.input = pcm;
        const int r = aacenc_encode_frame(&cfg);
        if (stream) stream->insert(stream->end(), out.begin(), out.begin() + (cfg.encoded_bits + 7) / 8);
        return r;
    }
    bool guard_intact() const
    {
        for (int i = 0; i < GUARD; i++)
            if (out[AACENC_OUTPUT_BYTES + i] != 0xa5) return false;
        return true;
    }
};

std::vector<int16_t> noise(int frames, int ch, double level, uint32_t seed = 1)
{
    std::vector<int16_t> s((size_t)frames * 1024 * ch);
    for (size_t i = 0; i < s.size(); i++) {
        seed = seed * 1664525u + 1013904223u;
        s[i] = (int16_t)(((int32_t)seed >> 16) * level);
    }
    return s;
}

std::vector<int16_t> tone(int frames, int ch, int rate)
{
    std::vector<int16_t> s((size_t)frames * 1024 * ch);
    for (size_t i = 0; i < s.size() / ch; i++)
        for (int c = 0; c < ch; c++) s[i * ch + c] = (int16_t)(12000 * std::sin(2 * M_PI * (440 + 300 * c) * i / rate));
    return s;
}

std::vector<uint8_t> encode_all(encoder &e, const std::vector<int16_t> &pcm)
{
    std::vector<uint8_t> stream;
    const int ch = e.cfg.input_channels;
    for (size_t f = 0; f < pcm.size() / (1024 * ch); f++) EXPECT_EQ(e.frame(&pcm[f * 1024 * ch], &stream), 0);
    return stream;
}

TEST(AacEncoder, TheSameInputGivesTheSameBytesAndTwoEncodersDoNotDisturbEachOther)
{
    const std::vector<int16_t> a = tone(30, 2, 48000), b = noise(30, 1, 0.3);
    encoder a1(48000, 2, 128000), a2(48000, 2, 128000), b1(16000, 1, 32000, 'r');
    a1.open();
    a2.open();
    b1.open();
    const std::vector<uint8_t> ra = encode_all(a1, a), rb = encode_all(b1, b);
    EXPECT_EQ(encode_all(a2, a), ra);
    // Both at once, frame by frame.
    encoder a3(48000, 2, 128000), b3(16000, 1, 32000, 'r');
    a3.open();
    b3.open();
    std::vector<uint8_t> sa, sb;
    for (int f = 0; f < 30; f++) {
        EXPECT_EQ(a3.frame(&a[(size_t)f * 2048], &sa), 0);
        EXPECT_EQ(b3.frame(&b[(size_t)f * 1024], &sb), 0);
    }
    EXPECT_EQ(sa, ra);
    EXPECT_EQ(sb, rb);
    // And on two threads at the same time.
    encoder a4(48000, 2, 128000), b4(16000, 1, 32000, 'r');
    a4.open();
    b4.open();
    std::vector<uint8_t> ta, tb;
    std::thread t1([&] { ta = encode_all(a4, a); });
    std::thread t2([&] { tb = encode_all(b4, b); });
    t1.join();
    t2.join();
    EXPECT_EQ(ta, ra);
    EXPECT_EQ(tb, rb);
}

struct refused_case {
    int rate, ch, bit_rate, mode, error;
};

TEST(AacEncoder, ARefusedConfigurationKeepsItsErrorAndProducesNothing)
{
    const refused_case cases[] = {
        {44000, 2, 128000, AACENC_MODE_LC, AACENC_ERR_RATE},
        {48000, 3, 128000, AACENC_MODE_LC, AACENC_ERR_CHANNELS},
        {48000, 2, 31999, AACENC_MODE_LC, AACENC_ERR_BITRATE},
        {48000, 2, 320001, AACENC_MODE_LC, AACENC_ERR_BITRATE},
        {8000, 1, 12001, AACENC_MODE_LC, AACENC_ERR_BITRATE},
        {48000, 2, 64000, 2, AACENC_ERR_MODE},
        {24000, 2, 64000, AACENC_MODE_SBR, AACENC_ERR_RATE},
        {48000, 1, 32000, AACENC_MODE_SBR_PS, AACENC_ERR_MODE},
    };
    const std::vector<int16_t> pcm = tone(1, 2, 48000);
    for (const refused_case &c : cases) {
        encoder e(c.rate, c.ch, c.bit_rate, 't', c.mode);
        e.open();
        EXPECT_EQ(e.cfg.error, c.error) << c.rate << " " << c.ch << " " << c.bit_rate << " " << c.mode;
        for (int f = 0; f < 2; f++) {
            EXPECT_EQ(e.frame(pcm.data(), nullptr), c.error);
            EXPECT_EQ(e.cfg.encoded_bits, 0);
            EXPECT_EQ(e.out[0], 0xa5);
        }
    }
}

// With SBR two channels go as one pair: two single channel elements are refused at open.
TEST(AacEncoder, SbrWithTwoSingleChannelElementsIsRefused)
{
    encoder e(48000, 2, 64000, 't', AACENC_MODE_SBR);
    e.cfg.core_option = 2;
    e.open();
    EXPECT_EQ(e.cfg.error, AACENC_ERR_MODE);
    encoder ok(48000, 2, 64000, 't', AACENC_MODE_SBR);
    ok.open();
    EXPECT_EQ(ok.cfg.error, 0);
    EXPECT_EQ(ok.cfg.core_rate, 24000);
    // With parametric stereo the two input channels go on one core channel.
    encoder ps(48000, 2, 64000, 't', AACENC_MODE_SBR_PS);
    ps.open();
    EXPECT_EQ(ps.cfg.error, 0);
    EXPECT_EQ(ps.cfg.core_rate, 24000);
    EXPECT_EQ(ps.cfg.core_channels, 1);
}

// With SBR a frame takes 2048 samples a channel; the same input gives the same bytes.
TEST(AacEncoder, SbrFramesAreDeterministic)
{
    const std::vector<int16_t> pcm = noise(16, 2, 0.3);
    for (int32_t mode : {AACENC_MODE_SBR, AACENC_MODE_SBR_PS}) {   // with and without parametric stereo
        std::vector<uint8_t> a, b;
        for (std::vector<uint8_t> *s : {&a, &b}) {
            encoder e(48000, 2, mode == AACENC_MODE_SBR ? 64000 : 40000, 't', mode);
            e.open();
            ASSERT_EQ(e.cfg.error, 0);
            for (size_t f = 0; f < pcm.size() / 4096; f++) ASSERT_EQ(e.frame(&pcm[f * 4096], s), 0);
        }
        EXPECT_EQ(a, b) << mode;
        EXPECT_FALSE(a.empty());
    }
}

TEST(AacEncoder, QualityAboveTwoIsRefusedAndEveryQualityEncodes)
{
    const std::vector<int16_t> pcm = tone(4, 2, 48000);
    encoder bad(48000, 2, 128000);
    bad.cfg.quality = 3;
    bad.open();
    EXPECT_EQ(bad.cfg.error, AACENC_ERR_MODE);
    for (int q = 0; q <= 2; q++) {
        encoder e(48000, 2, 128000);
        e.cfg.quality = q;
        e.open();
        ASSERT_EQ(e.cfg.error, 0) << q;
        for (int f = 0; f < 4; f++) {
            EXPECT_EQ(e.frame(&pcm[(size_t)f * 2048], nullptr), 0);
            EXPECT_GT(e.cfg.encoded_bits, 56);
        }
    }
}

TEST(AacEncoder, MissingOrTooSmallWorkMemoryIsRefused)
{
    const std::vector<int16_t> pcm = tone(1, 2, 48000);
    for (int size : {0, 1000, AACENC_WORK_BYTES / 4}) {
        encoder e(48000, 2, 128000);
        e.cfg.work_size = size;
        if (size == 0) e.cfg.work = nullptr;
        e.open();
        EXPECT_EQ(e.cfg.error, AACENC_ERR_OPEN) << size;
        EXPECT_EQ(e.frame(pcm.data(), nullptr), AACENC_ERR_OPEN);
        EXPECT_EQ(e.cfg.encoded_bits, 0);
    }
    // A frame without input or output buffer is refused, and the encoder goes on.
    encoder ok(48000, 2, 128000);
    ok.open();
    ok.cfg.encoded_bits = 123;
    ok.cfg.input = nullptr;
    EXPECT_EQ(aacenc_encode_frame(&ok.cfg), AACENC_FRAME_FAILED);
    EXPECT_EQ(ok.cfg.encoded_bits, 0);
    EXPECT_EQ(ok.cfg.error, 0);
    EXPECT_EQ(ok.frame(pcm.data(), nullptr), 0);
    EXPECT_GT(ok.cfg.encoded_bits, 0);
    // A frame call without setup and open is refused too.
    encoder e(48000, 2, 128000);
    std::memset(e.work.data(), 0, AACENC_WORK_BYTES);
    EXPECT_EQ(e.frame(pcm.data(), nullptr), AACENC_ERR_NOT_OPEN);
}

TEST(AacEncoder, ABitRateChangeTakesEffectAtTheNextFramesPerSecondBoundary)
{
    const std::vector<int16_t> pcm = noise(100, 2, 0.5);
    encoder e(48000, 2, 128000);
    e.open();
    ASSERT_EQ(e.cfg.error, 0);
    EXPECT_EQ(e.cfg.bit_rate_check, 1);
    EXPECT_EQ(e.cfg.requested_bit_rate, 128000);
    std::vector<int> bits;
    for (int f = 1; f <= 100; f++) {
        if (f == 10) e.cfg.requested_bit_rate = 64000;
        ASSERT_EQ(e.frame(&pcm[(size_t)(f - 1) * 2048], nullptr), 0);
        EXPECT_EQ(e.cfg.bit_rate, f < 47 ? 128000 : 64000) << f;
        bits.push_back(e.cfg.encoded_bits);
    }
    // The stream follows: the frames after the change average about half.
    double before = 0, after = 0;
    for (int f = 20; f < 45; f++) before += bits[f];
    for (int f = 70; f < 95; f++) after += bits[f];
    EXPECT_NEAR(after / before, 0.5, 0.1);

    // A change to a rate beyond the limits stops the encoder with the check's code.
    encoder bad(48000, 2, 128000);
    bad.open();
    bad.cfg.requested_bit_rate = 400000;
    for (int f = 1; f <= 50; f++) {
        const int r = bad.frame(&pcm[(size_t)(f - 1) * 2048], nullptr);
        EXPECT_EQ(r, f < 47 ? 0 : AACENC_ERR_BITRATE) << f;
    }
    EXPECT_EQ(bad.cfg.error, AACENC_ERR_BITRATE);
}

TEST(AacEncoder, FramesStayInsideTheirBufferAndTheirBitsAtEveryRate)
{
    // Full-scale noise at the highest rate of each channel count: the hardest frames.
    for (int ch : {1, 2}) {
        for (char fmt : {'t', 'l', 'a', 'r'}) {
            encoder e(48000, ch, 160000 * ch, fmt);
            e.open();
            ASSERT_EQ(e.cfg.error, 0);
            const std::vector<int16_t> pcm = noise(40, ch, 1.0, 7);
            for (int f = 0; f < 40; f++) {
                ASSERT_EQ(e.frame(&pcm[(size_t)f * 1024 * ch], nullptr), 0);
                EXPECT_GT(e.cfg.encoded_bits, 0);
                EXPECT_LE(e.cfg.encoded_bits, 6144 * ch + 8 * 64);   // the payload and a header
                EXPECT_TRUE(e.guard_intact());
            }
        }
    }
}

TEST(AacEncoder, TheFrameBudgetCarriesItsRemainderAndFillBitsFitFillElements)
{
    int32_t carry = 48000;
    EXPECT_EQ(aacenc_frame_bits(&carry, 128000, 48000), 8 * 341);
    EXPECT_EQ(aacenc_frame_bits(&carry, 128000, 48000), 8 * 341);
    EXPECT_EQ(aacenc_frame_bits(&carry, 128000, 48000), 8 * 342);
    carry = 48000;
    int64_t total = 0;
    for (int i = 0; i < 375; i++) total += aacenc_frame_bits(&carry, 128000, 48000);
    EXPECT_EQ(total, 8 * 128000);

    const int32_t rounding[][2] = {{0, 0}, {1, 7}, {7, 7}, {8, 15}, {9, 15}, {2167, 2167}, {2168, 2167 + 7},
                                   {2175, 2167 + 15}};
    for (const auto &r : rounding) EXPECT_EQ(aacenc_fill_bits_round(r[0]), r[1]) << r[0];
}

TEST(AacEncoder, SetupFillsTheVersionAndTheCoreConfiguration)
{
    encoder e(44100, 2, 96000);
    e.open();
    EXPECT_STREQ(e.cfg.version.revision, "1793");
    EXPECT_NE(std::strstr(e.cfg.version.path, "audio2/AAC_ENC/ARM_9"), nullptr);
    EXPECT_EQ(e.cfg.core_rate, 44100);
    EXPECT_EQ(e.cfg.core_channels, 2);
    aucodec_version v{};
    aacenc_get_version(&v);
    EXPECT_STREQ(v.revision, "1793");
}

}  // namespace
