// The IMA ADPCM codec and the libraries' memory helpers, alone (the PC tools judge its files in
// host/aucodec/tests).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "aucodec/adpcm.h"
#include "aucodec/aucodec.h"

namespace {

// Holds one encoder configuration across calls, so the step index left by one block is the start
// of the next. cfg.samples is derived from the block size in bytes and the channel count; tests
// read it back to size their input.
struct enc {
    adpcmenc_config cfg{};
    explicit enc(int block, int ch)
    {
        adpcmenc_copy_version(&cfg);
        cfg.channels = (uint8_t)ch;
        cfg.samples = adpcm_samples_per_block(block, ch);
    }
    // in must hold cfg.samples frames, interleaved when there are two channels. The output gets 16
    // spare bytes of 0xee, and the first one after the reported size must survive. The result is
    // then cut to out_bytes, so its size() is the encoder's own figure.
    std::vector<uint8_t> block(const std::vector<int16_t> &in)
    {
        std::vector<uint8_t> out((size_t)adpcm_block_bytes(cfg.samples, cfg.channels) + 16, 0xee);
        cfg.input = in.data();
        cfg.output = out.data();
        EXPECT_EQ(adpcmenc_encode_block(&cfg), 0);
        EXPECT_EQ(out[cfg.out_bytes], 0xee) << "written past the block";
        out.resize(cfg.out_bytes);
        return out;
    }
};

// Decodes a block with `avail` bytes of it present; the output is two channels of n samples and
// one more guard frame.
std::vector<int16_t> decode(const std::vector<uint8_t> &blk, int ch, int n, uint32_t avail, int *rc = nullptr,
                            uint16_t *consumed = nullptr)
{
    // A fresh configuration for each call: nothing carries over from one decoded block to the
    // next, and each block must decode from its own header.
    adpcmdec_config cfg{};
    adpcmdec_copy_version(&cfg);
    cfg.channels = (uint8_t)ch;
    cfg.samples = n;
    // Two values per sample even for mono input, as the decoder writes stereo. The fill 0x5555
    // also shows later that zeros in the output were written by the decoder and were not there
    // before.
    std::vector<int16_t> out((size_t)2 * n + 2, 0x5555);
    cfg.output = out.data();
    cfg.input = blk.data();
    cfg.available = avail;
    const int r = adpcmdec_decode_block(&cfg);
    if (rc) *rc = r;
    if (consumed) *consumed = cfg.consumed;
    EXPECT_EQ(out[2 * n], 0x5555) << "wrote past n samples";
    out.resize((size_t)2 * n);
    return out;
}

// Interleaved frames; channel c runs c radians ahead, so left and right differ and swapped
// channels would show. amp must fit int16_t, because the rounded value is cast without a clamp.
std::vector<int16_t> sine(int frames, int ch, double amp, double f)
{
    std::vector<int16_t> s((size_t)frames * ch);
    for (int i = 0; i < frames; i++)
        for (int c = 0; c < ch; c++) s[(size_t)i * ch + c] = (int16_t)std::lround(amp * std::sin(f * i + c));
    return s;
}

TEST(Adpcm, BlockGeometry)
{
    // Stereo has 8 header bytes, leaving 2040 bytes or 4080 four-bit codes, 2040 per channel; the
    // header's own sample makes 2041. Mono has 4 header bytes: 2044 * 2 + 1 = 4089.
    EXPECT_EQ(adpcm_samples_per_block(2048, 2), 2041);
    EXPECT_EQ(adpcm_samples_per_block(2048, 1), 4089);
    // Block sizes that hold whole word groups after the headers, so the conversion to samples and
    // back is exact. 1000 is not a power of two but still fits: 992 / 8 = 124 stereo groups, 996 /
    // 4 = 249 mono words.
    for (int b : {256, 512, 1000, 1024, 2048}) {
        EXPECT_EQ(adpcm_block_bytes(adpcm_samples_per_block(b, 2), 2), b);
        EXPECT_EQ(adpcm_block_bytes(adpcm_samples_per_block(b, 1), 1), b);
        enc e1(b, 1), e2(b, 2);
        EXPECT_EQ((int)e1.block(sine(e1.cfg.samples, 1, 8000, 0.05)).size(), b);
        EXPECT_EQ((int)e2.block(sine(e2.cfg.samples, 2, 8000, 0.05)).size(), b);
    }
}

TEST(Adpcm, SilenceEncodesToZeroCodesAndDecodesToSilence)
{
    for (int ch : {1, 2}) {
        enc e(512, ch);
        const auto blk = e.block(std::vector<int16_t>((size_t)e.cfg.samples * ch, 0));
        // Each channel's header takes four bytes: the first sample in little-endian order, the
        // step index and a zero byte. The step index at offset 2 is left out of this comparison.
        for (int c = 0; c < ch; c++) {
            EXPECT_EQ(blk[4 * c], 0);
            EXPECT_EQ(blk[4 * c + 1], 0);
            EXPECT_EQ(blk[4 * c + 3], 0);
        }
        // Silence keeps lowering the step index, never below 0: all codes 0.
        for (size_t i = 4 * ch; i < blk.size(); i++) EXPECT_EQ(blk[i], 0) << i;
        for (int16_t v : decode(blk, ch, e.cfg.samples, (uint32_t)blk.size())) ASSERT_EQ(v, 0);
    }
}

TEST(Adpcm, HeaderAndWordLayout)
{
    // Stereo: header L, header R, then a word of L codes, a word of R codes.
    enc e(256, 2);
    std::vector<int16_t> in((size_t)e.cfg.samples * 2);
    for (size_t i = 0; i < in.size(); i++) in[i] = (int16_t)((i & 1) ? -20000 : 1234);
    in[0] = -2;   // L first sample
    in[1] = 300;  // R first sample
    const auto blk = e.block(in);
    // -2 is 0xfffe, stored low byte first. The right header starts at byte 4, where 300 gives 0x2c
    // and then 0x01.
    EXPECT_EQ(blk[0], 0xfe);
    EXPECT_EQ(blk[1], 0xff);
    EXPECT_EQ(blk[4], 300 & 0xff);
    EXPECT_EQ(blk[5], 300 >> 8);
    // L rises from -2 to 1234: positive codes (sign bit clear); R falls: every code has bit 3.
    EXPECT_EQ(blk[8] & 0x88, 0x00);
    EXPECT_EQ(blk[12] & 0x88, 0x88);
    // The decoder reproduces the header samples and follows the channels apart.
    const auto out = decode(blk, 2, e.cfg.samples, (uint32_t)blk.size());
    EXPECT_EQ(out[0], -2);
    EXPECT_EQ(out[1], 300);
    // The input is constant after the first frame, so by the last frame the predictor has had time
    // to settle; 64 allows for the remaining quantisation ripple.
    EXPECT_NEAR(out[2 * (e.cfg.samples - 1)], 1234, 64);
    EXPECT_NEAR(out[2 * (e.cfg.samples - 1) + 1], -20000, 64);
}

TEST(Adpcm, StepIndexCarriesOverButPredictorRestarts)
{
    enc e(256, 1);
    const auto loud = sine(e.cfg.samples, 1, 30000, 0.3);
    e.block(loud);
    const int idx = e.cfg.step_index[0];
    // The index must be well away from 0, or a carried index could not be told from a reset one in
    // the check below.
    EXPECT_GT(idx, 40);
    std::vector<int16_t> next = loud;
    next[0] = 777;
    const auto blk = e.block(next);
    EXPECT_EQ(blk[2], idx);                   // carried
    EXPECT_EQ(blk[0] | blk[1] << 8, 777);     // restarted from the block's first sample
    EXPECT_EQ(e.cfg.step_index[1], e.cfg.step_index[0]) << "mono: the right state follows the same samples";
}

TEST(Adpcm, RoundTripFollowsTheSignal)
{
    for (int ch : {1, 2}) {
        enc e(1024, ch);
        const auto in = sine(e.cfg.samples, ch, 12000, 0.02);
        const auto out = decode(e.block(in), ch, e.cfg.samples, 1024);
        double err = 0, sig = 0;
        for (int k = 0; k < e.cfg.samples; k++)
            for (int c = 0; c < ch; c++) {
                // The decoded side has a stride of two whatever ch is, while the input has a
                // stride of ch.
                const double d = out[2 * k + c] - in[(size_t)k * ch + c];
                err += d * d;
                sig += (double)in[(size_t)k * ch + c] * in[(size_t)k * ch + c];
                if (ch == 1) {
                    ASSERT_EQ(out[2 * k], out[2 * k + 1]) << "mono is written twice";
                }
            }
        // 25 dB means that the error energy stays below about 1/316 of the signal energy.
        EXPECT_GT(10 * std::log10(sig / err), 25.0) << ch;
    }
}

TEST(Adpcm, LargeJumpsSaturate)
{
    enc e(256, 1);
    std::vector<int16_t> in((size_t)e.cfg.samples);
    // A square wave that changes between the two int16_t extremes every 8 samples. The steps grow
    // large enough to overshoot, so the predictor has to clamp at the limits; a wrap would flip
    // the sign.
    for (size_t i = 0; i < in.size(); i++) in[i] = (i / 8) & 1 ? 32767 : -32768;
    const auto out = decode(e.block(in), 1, e.cfg.samples, 256);
    int16_t lo = 0, hi = 0;
    for (int16_t v : out) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_EQ(lo, -32768);
    EXPECT_EQ(hi, 32767);
}

TEST(Adpcm, TruncatedInputGivesTheWholeWordsThenZeros)
{
    // decoded counts the frames that must match the full decode: 1 for the header sample plus 8
    // for each whole word per channel. Frames from there on must be zero.
    struct c { int ch, avail, decoded; } cases[] = {
        {1, 3, 0},      // no header: all zero
        {1, 4, 1},      // the header sample only
        {1, 7, 1},      // a word not whole
        {1, 11, 9},     // header + one word
        {1, 12, 17},    // header + two words
        {2, 7, 0},
        {2, 8, 1},
        {2, 15, 1},
        {2, 16, 9},     // headers + one word per channel
        {2, 100, 89},   // 92 data bytes: 11 whole groups
    };
    for (const c &t : cases) {
        enc e(256, t.ch);
        const auto full_in = sine(e.cfg.samples, t.ch, 9000, 0.1);
        const auto blk = e.block(full_in);
        const auto full = decode(blk, t.ch, e.cfg.samples, 256);
        int rc;
        uint16_t consumed;
        const auto part = decode(blk, t.ch, e.cfg.samples, (uint32_t)t.avail, &rc, &consumed);
        EXPECT_EQ(rc, 0);
        // The bytes of an incomplete word count as consumed too, although they yield no samples.
        EXPECT_EQ(consumed, t.avail);
        for (int k = 0; k < e.cfg.samples; k++)
            for (int s = 0; s < 2; s++)
                ASSERT_EQ(part[2 * k + s], k < t.decoded ? full[2 * k + s] : 0) << t.ch << " " << t.avail << " " << k;
    }
}

TEST(Adpcm, BadInputIsRefused)
{
    std::vector<uint8_t> blk(256, 0);
    blk[2] = 89;   // step index beyond the table
    int rc;
    uint16_t consumed;
    const auto out = decode(blk, 1, adpcm_samples_per_block(256, 1), 256, &rc, &consumed);
    EXPECT_LT(rc, 0);
    // A refused block is still consumed whole and its output is zeroed, so the caller gets silence
    // for it and can move on to the next block.
    EXPECT_EQ(consumed, 256);
    for (int16_t v : out) ASSERT_EQ(v, 0);

    adpcmenc_config cfg{};
    int16_t in[4] = {};
    uint8_t out8[64];
    cfg.input = in;
    cfg.output = out8;
    cfg.samples = 4;
    // The buffers and sample count are valid here, so the channel count alone must cause the
    // refusal; after that, one channel with no samples must be refused as well.
    cfg.channels = 3;
    EXPECT_LT(adpcmenc_encode_block(&cfg), 0);
    cfg.channels = 1;
    cfg.samples = 0;
    EXPECT_LT(adpcmenc_encode_block(&cfg), 0);
}

TEST(Adpcm, VersionRecords)
{
    aucodec_version v;
    adpcmenc_get_version(&v);
    EXPECT_STREQ(v.revision, "1685");
    // The end of the path alone is compared, so the test does not depend on what comes before it.
    EXPECT_TRUE(std::string(v.path).ends_with("audio2/ADPCM_ENC/ARM_9"));
    adpcmdec_get_version(&v);
    EXPECT_STREQ(v.revision, "1684");
    EXPECT_TRUE(std::string(v.path).ends_with("audio2/ADPCM_DEC/ARM_9"));
}

TEST(CodecMemory, HelpersStopAtTheirCount)
{
    alignas(4) uint8_t buf[40];
    // The four offsets cover each alignment within a word, and the counts cover none, part of a
    // word and several words. A negative count must clear nothing, and the bytes on both sides
    // must keep 0xaa.
    for (int off = 0; off < 4; off++)
        for (int n : {-1, 0, 1, 3, 4, 7, 13}) {
            std::memset(buf, 0xaa, sizeof buf);
            aucodec_clear_bytes(buf + off, n);
            for (int i = 0; i < 40; i++)
                ASSERT_EQ(buf[i], (i >= off && i < off + n) ? 0 : 0xaa) << off << " " << n << " " << i;
        }
    uint32_t w[6] = {1, 2, 3, 4, 5, 6}, d[6] = {};
    // w becomes 9, 9, 9, 4, 5, 6, and copying four words gives d 9, 9, 9, 4, 0, 0. So w[3] and
    // d[4] show that the fill and the copy stop at their counts, and w[3] also that a count of -2
    // clears nothing.
    aucodec_fill_words(w, 3, 9);
    aucodec_copy_words(d, w, 4);
    aucodec_clear_words(w + 1, -2);
    EXPECT_EQ(w[0], 9u);
    EXPECT_EQ(w[3], 4u);
    EXPECT_EQ(d[3], 4u);
    EXPECT_EQ(d[4], 0u);
    aucodec_copy_bytes(d, w, 0);
    EXPECT_EQ(d[0], 9u);
}

}  // namespace
