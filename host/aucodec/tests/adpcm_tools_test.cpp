// IMA ADPCM WAV files of the aucodec tool judged by the PC tools, mono and stereo, blocks of 256
// to 2048: sox decodes our blocks to exactly our decoder's samples, our decoder decodes ffmpeg's
// own adpcm_ima_wav files to exactly sox's samples, and ffmpeg's adpcm_ima_wav decoder reads both
// to the same length and close to our samples. ffmpeg's decoder is not the reference IMA
// decoder: it computes a code's difference as ((2 * magnitude + 1) * step) >> 3 where the
// reference adds step >> 3, step, step >> 1 and step >> 2, which rounds differently (step 7,
// code 7: 13 against 11), so it cannot agree sample for sample with any reference decoder; it
// agrees exactly on the block headers and on silence.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "aucodec/adpcm.h"
#include "testsupport/temp_dir.h"
#include "wav_file.h"

using namespace aucodec_tool;

namespace {

bool have(const char *tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

int run(const std::string &cmd)
{
    return std::system((cmd + " >/dev/null 2>&1").c_str());
}

std::vector<uint8_t> slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The test material, made here: every kind of signal one after the other, `frames` per channel.
std::vector<int16_t> material(int frames, int ch)
{
    std::vector<int16_t> s((size_t)frames * ch);
    uint32_t lcg = 12345;
    double pink[2] = {0, 0};
    const int part = frames / 6;
    for (int i = 0; i < frames; i++) {
        for (int c = 0; c < ch; c++) {
            double v;
            lcg = lcg * 1664525u + 1013904223u;
            const double white = ((int32_t)lcg >> 8) / 8388608.0;
            switch (i / part) {
            case 0: v = (c ? 300 : 20000) * std::sin(0.031 * i); break;                     // sines
            case 1: v = 16000 * std::sin(1e-6 * i * i); break;                              // swept
            case 2: pink[c] = 0.97 * pink[c] + 0.03 * white; v = 60000 * pink[c]; break;    // low-passed noise
            case 3: v = 12000 * white * (0.5 + 0.5 * std::sin(0.002 * i)); break;          // modulated noise
            case 4: v = ((i / 40) & 1) ? 32767 : -32768; break;                             // full-scale square
            default: v = 0;                                                                  // silence
            }
            s[(size_t)i * ch + c] = (int16_t)std::lround(std::fmax(-32768, std::fmin(32767, v)));
        }
    }
    return s;
}

class AdpcmTools : public ::testing::TestWithParam<std::tuple<int, int>> {
protected:
    testsupport::temp_dir dir{"aucodec_"};
    int ch() const { return std::get<0>(GetParam()); }
    int block() const { return std::get<1>(GetParam()); }
    // A PCM file of whole blocks (so every decoder gives the same length).
    std::string pcm_file()
    {
        const int n = adpcm_samples_per_block(block(), ch());
        const std::string p = dir / "in.wav";
        EXPECT_EQ(wav_write(p, wav_from_pcm16(material(n * 12, ch()), ch(), 16000)), "");
        return p;
    }
    std::vector<uint8_t> ffmpeg_raw(const std::string &in)
    {
        const std::string out = dir / "ff.raw";
        EXPECT_EQ(run("ffmpeg -v error -y -c:a adpcm_ima_wav -i " + in + " -f s16le -c:a pcm_s16le " + out), 0);
        return slurp(out);
    }
    std::vector<uint8_t> sox_raw(const std::string &in)
    {
        const std::string out = dir / "sox.raw";
        EXPECT_EQ(run("sox " + in + " -t raw -e signed-integer -b 16 " + out), 0);
        return slurp(out);
    }
    // ffmpeg's samples against ours: the same length, the block headers' samples exact, the
    // rest within 30 dB of the signal (see above).
    void expect_close_to_ffmpeg(const std::vector<uint8_t> &ff, const std::vector<uint8_t> &ours)
    {
        ASSERT_EQ(ff.size(), ours.size());
        const size_t n = (size_t)adpcm_samples_per_block(block(), ch());
        double sig = 0, err = 0;
        for (size_t i = 0; i + 1 < ours.size(); i += 2) {
            const int a = (int16_t)(ours[i] | ours[i + 1] << 8), b = (int16_t)(ff[i] | ff[i + 1] << 8);
            if ((i / 2 / ch()) % n == 0) {
                ASSERT_EQ(a, b) << "header sample " << i / 2;
            }
            sig += (double)a * a;
            err += (double)(a - b) * (a - b);
        }
        EXPECT_GT(10 * std::log10(sig / (err + 1)), 30.0);
    }
    std::vector<uint8_t> ours_raw(const std::string &in)
    {
        const std::string out = dir / "ours.wav";
        EXPECT_EQ(run(std::string(AUCODEC_PATH) + " adpcm-dec " + in + " " + out), 0);
        wav_file w;
        EXPECT_EQ(wav_read(out, w), "");
        EXPECT_EQ(w.channels, ch());
        return w.data;
    }
};

TEST_P(AdpcmTools, OurBlocksDecodeWithSoxToOurSamples)
{
    if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    if (!have("sox")) GTEST_SKIP() << "sox is not installed";
    const std::string in = pcm_file(), ima = dir / "ima.wav";
    ASSERT_EQ(run(std::string(AUCODEC_PATH) + " adpcm-enc " + in + " " + ima + " --block " + std::to_string(block())), 0);
    const auto ours = ours_raw(ima);
    ASSERT_EQ(ours.size(), slurp(in).size() - 44);
    const auto sr = sox_raw(ima);
    EXPECT_TRUE(sr == ours) << "sox " << sr.size() << " bytes, ours " << ours.size();
    expect_close_to_ffmpeg(ffmpeg_raw(ima), ours);
}

TEST_P(AdpcmTools, FfmpegBlocksDecodeWithOurDecoderToSoxSamples)
{
    if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    if (!have("sox")) GTEST_SKIP() << "sox is not installed";
    const std::string in = pcm_file(), ima = dir / "ffima.wav";
    ASSERT_EQ(run("ffmpeg -v error -y -i " + in + " -c:a adpcm_ima_wav -block_size " + std::to_string(block()) + " " + ima), 0);
    wav_file w;
    ASSERT_EQ(wav_read(ima, w), "");
    ASSERT_EQ(w.format, WAVE_FORMAT_IMA_ADPCM);
    ASSERT_EQ(w.block_align, block());
    const auto ours = ours_raw(ima);
    ASSERT_EQ(ours.size(), slurp(in).size() - 44);
    const auto sr = sox_raw(ima);
    EXPECT_TRUE(sr == ours) << "sox " << sr.size() << " bytes, ours " << ours.size();
    expect_close_to_ffmpeg(ffmpeg_raw(ima), ours);
}

INSTANTIATE_TEST_SUITE_P(ChannelsAndBlocks, AdpcmTools,
                         ::testing::Combine(::testing::Values(1, 2), ::testing::Values(256, 512, 1024, 2048)));

TEST(AdpcmTool, PartialLastBlockKeepsTheTrueLength)
{
    testsupport::temp_dir dir{"aucodec_"};
    const auto pcm = material(5000, 2);
    ASSERT_EQ(wav_write(dir / "in.wav", wav_from_pcm16(pcm, 2, 8000)), "");
    ASSERT_EQ(run(std::string(AUCODEC_PATH) + " adpcm-enc " + (dir / "in.wav") + " " + (dir / "a.wav") + " --block 512"), 0);
    ASSERT_EQ(run(std::string(AUCODEC_PATH) + " adpcm-dec " + (dir / "a.wav") + " " + (dir / "b.wav")), 0);
    wav_file a, b;
    ASSERT_EQ(wav_read(dir / "a.wav", a), "");
    ASSERT_EQ(wav_read(dir / "b.wav", b), "");
    EXPECT_EQ(a.fact_samples, 5000u);
    EXPECT_EQ(a.data.size() % 512, 0u);
    EXPECT_EQ(b.data.size(), pcm.size() * 2);
}

TEST(AdpcmTool, BadArgumentsAndFilesAreRefused)
{
    testsupport::temp_dir dir{"aucodec_"};
    ASSERT_EQ(wav_write(dir / "in.wav", wav_from_pcm16(material(600, 2), 2, 8000)), "");
    std::ofstream(dir / "junk.wav") << "not a wave file";
    const std::string tool = AUCODEC_PATH;
    EXPECT_NE(run(tool + " adpcm-enc " + (dir / "in.wav") + " " + (dir / "o.wav") + " --block 300"), 0);   // not a multiple of 8
    EXPECT_NE(run(tool + " adpcm-dec " + (dir / "in.wav") + " " + (dir / "o.wav")), 0);                 // PCM is not ADPCM
    EXPECT_NE(run(tool + " adpcm-enc " + (dir / "junk.wav") + " " + (dir / "o.wav")), 0);
    EXPECT_NE(run(tool + " frobnicate " + (dir / "in.wav") + " " + (dir / "o.wav")), 0);
}

}  // namespace
