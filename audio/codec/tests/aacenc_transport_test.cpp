// The AAC encoder library's transport writers: header layouts and their edge cases, and streams of
// silent frames in every transport judged by ffprobe, ffmpeg and faad.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "aac_test_frames.h"
#include "aucodec/aacenc/bitbuf.h"
#include "aucodec/aacenc/transport.h"
#include "testsupport/temp_dir.h"

namespace {

// Reads n bits, most significant first, from any bit position; n may be at most 32, the width of
// the result. Position 30, for example, starts at byte 3 with a shift of 1.
uint32_t bits_at(const uint8_t *b, int32_t pos, int32_t n)
{
    uint32_t v = 0;
    for (int32_t i = 0; i < n; i++, pos++) v = v << 1 | ((b[pos / 8] >> (7 - pos % 8)) & 1);
    return v;
}

using aactest::frame_of;

TEST(AacencTransport, SampleFrequencyIndex)
{
    // A rate between the listed ones maps to an index by thresholds, so 92018 still counts as
    // 96000 while 92017 falls to the next index. Very low rates stay at 11, and 0 gives 15.
    struct c { int32_t rate, index; } t[] = {{96000, 0}, {92018, 0}, {92017, 1}, {50000, 3}, {48000, 3}, {44100, 4},
                                             {8000, 11}, {100, 11}, {0, 15}};
    for (const c &x : t) EXPECT_EQ(aacenc_sf_index(x.rate), x.index) << x.rate;
}

TEST(AacencTransport, AdtsFrameLength)
{
    aacenc_writer w{};
    ASSERT_EQ(aacenc_tt_setup_format(&w, 't', 48000, 2, 128000), 0);
    EXPECT_EQ(aacenc_tt_header_bits(&w), 56);
    // The 13-bit length field counts bytes with the header included: at most 8191 x 8 = 65528
    // bits, less the 56 of the header.
    EXPECT_EQ(aacenc_tt_max_payload(&w), 65528 - 56);
    std::vector<uint8_t> buf(AACENC_TT_BUFFER_SIZE);
    aacenc_frame f{.buf = buf.data(), .size = (int32_t)buf.size()};
    aacenc_tt_begin(&w, &f);
    EXPECT_EQ(f.start_bit, 56);
    ASSERT_EQ(aacenc_tt_end(&w, 2728, 100, &f), 0);
    // (2728 + 56) / 8 = 348 bytes, header included.
    EXPECT_EQ(bits_at(buf.data(), 30, 13), 348u);
    EXPECT_EQ(bits_at(buf.data(), 43, 11), 100u);
    // Beginning a frame leaves room for the header and points past it; ending it moves the start
    // back to the header's first bit.
    EXPECT_EQ(f.start_bit, 0);
    EXPECT_EQ(f.end_bit, 2728 + 56);
    EXPECT_EQ(w.frames, 1);
}

TEST(AacencTransport, LatmLengthBytesAndLead)
{
    aacenc_writer w{};
    ASSERT_EQ(aacenc_tt_setup_format(&w, 'l', 48000, 2, 128000), 0);
    EXPECT_EQ(w.latm_repeat, 23);
    EXPECT_EQ(aacenc_tt_max_payload(&w), 12288);
    std::vector<uint8_t> buf(AACENC_TT_BUFFER_SIZE);
    aacenc_frame f{.buf = buf.data(), .size = (int32_t)buf.size()};
    ASSERT_EQ(aacenc_tt_begin(&w, &f), 0);
    // 16320 bits are 2040 bytes, or 8 x 255, which would need nine length bytes. The cases below
    // show room for seven.
    EXPECT_EQ(aacenc_tt_end(&w, 16320, 0, &f), AACENC_TT_UNSUPPORTED);
    // The length is coded in whole bytes, so a bit count that is not a multiple of 8 is refused.
    EXPECT_EQ(aacenc_tt_end(&w, 8001, 0, &f), AACENC_TT_UNSUPPORTED);
    EXPECT_EQ(w.frames, 0) << "a refused end counts no frame";
    // The payload length is written as a run of 255s and a closing byte below 255: 1000 = 3 x 255
    // + 235. An exact multiple such as 1530 still needs a closing 0. Each length byte not used
    // moves the frame start 8 bits on, so 4 of 7 give a lead of 24.
    struct c { int32_t bytes, lead, n255, last; } t[] = {{1000, 24, 3, 235}, {1530, 0, 6, 0}, {254, 48, 0, 254}};
    for (const c &x : t) {
        ASSERT_EQ(aacenc_tt_begin(&w, &f), 0);
        // This is the payload position, which has to be saved now because ending the frame
        // overwrites start_bit.
        const int32_t trial = f.start_bit;
        ASSERT_EQ(aacenc_tt_end(&w, x.bytes * 8, 0, &f), 0) << x.bytes;
        EXPECT_EQ(f.start_bit, x.lead);
        EXPECT_EQ(bits_at(buf.data(), x.lead, 11), 0x2b7u);
        // The length bytes end right before the payload, so they are addressed backwards from it.
        for (int i = 0; i < x.n255; i++) EXPECT_EQ(bits_at(buf.data(), trial - 8 * (x.n255 + 1 - i), 8), 255u);
        EXPECT_EQ(bits_at(buf.data(), trial - 8, 8), (uint32_t)x.last);
        // The LOAS length leaves out its own 24-bit header and rounds the rest up to whole bytes.
        EXPECT_EQ(bits_at(buf.data(), x.lead + 11, 13), (uint32_t)((trial - x.lead - 24 + x.bytes * 8 + 7) / 8));
    }
}

TEST(AacencTransport, LatmConfigurationRepeats)
{
    aacenc_writer w{};
    aacenc_tt_setup_format(&w, 'l', 48000, 1, 64000);
    std::vector<int> with_config;
    for (int i = 1; i <= 50; i++) {
        const auto f = frame_of(w, AACENC_LAYOUT_MONO);
        if (bits_at(f.data(), 24, 1) == 0) with_config.push_back(i);   // useSameStreamMux 0
    }
    // The configuration comes back every 23 frames, counted from the first.
    EXPECT_EQ(with_config, (std::vector<int>{1, 24, 47}));
    aacenc_latm_config once = w.latm;
    once.repeat_ms = 0;
    aacenc_tt_setup_latm(&w, &once);
    // The first frame after a new set-up is passed over unchecked. The 30 that follow outlast the
    // former interval of 23, so a repeat left running would show.
    frame_of(w, AACENC_LAYOUT_MONO);
    for (int i = 0; i < 30; i++) EXPECT_EQ(bits_at(frame_of(w, AACENC_LAYOUT_MONO).data(), 24, 1), 1u);
}

TEST(AacencTransport, LatmWritesAnUnlistedRateExplicitly)
{
    aacenc_writer w{};
    aacenc_tt_setup_format(&w, 'l', 50000, 2, 64000);
    const auto f = frame_of(w, AACENC_LAYOUT_CPE);
    // LOAS 24, useSame 1, version 1, same framing 1, subframes 6, program 4, layer 3: ASC at 40.
    EXPECT_EQ(bits_at(f.data(), 40, 5), 2u);
    // Index 15 is the escape that puts the rate itself in the next 24 bits, which moves the
    // channel configuration to bit 73.
    EXPECT_EQ(bits_at(f.data(), 45, 4), 15u);
    EXPECT_EQ(bits_at(f.data(), 49, 24), 50000u);
    EXPECT_EQ(bits_at(f.data(), 73, 4), 2u);
    aacenc_latm_config bad = w.latm;
    bad.asc.object_type = 5;   // SBR as the core: not written
    aacenc_tt_setup_latm(&w, &bad);
    std::vector<uint8_t> buf(AACENC_TT_BUFFER_SIZE);
    aacenc_frame fr{.buf = buf.data(), .size = (int32_t)buf.size()};
    // Setting up the configuration reports nothing here; the refusal comes when a frame is begun.
    EXPECT_EQ(aacenc_tt_begin(&w, &fr), AACENC_TT_UNSUPPORTED);
}

TEST(AacencTransport, AdifHeaderOnlyBeforeTheFirstFrame)
{
    aacenc_writer w{};
    ASSERT_EQ(aacenc_tt_setup_format(&w, 'a', 44100, 2, 96000), 0);
    const auto first = frame_of(w, AACENC_LAYOUT_CPE);
    EXPECT_EQ(std::string(first.begin(), first.begin() + 4), "ADIF");
    // After the four letters come three one-bit fields at bits 32 to 34, then the bitstream type,
    // then the 23-bit rate.
    EXPECT_EQ(bits_at(first.data(), 35, 1), 1u) << "variable rate";
    EXPECT_EQ(bits_at(first.data(), 36, 23), 96000u);
    const auto second = frame_of(w, AACENC_LAYOUT_CPE);
    EXPECT_EQ(second[0] >> 5, 1) << "a channel pair element at bit 0";
    aacenc_writer r{};
    aacenc_tt_setup_format(&r, 'r', 44100, 2, 96000);
    // The raw writer is new and the ADIF writer is at its second frame, so equal bytes show that
    // nothing but the header set the first frame apart.
    EXPECT_EQ(second, frame_of(r, AACENC_LAYOUT_CPE)) << "later ADIF frames are bare raw data blocks";
    EXPECT_EQ(aacenc_tt_setup_format(&r, 'x', 44100, 2, 96000), -1);
}

struct stream_case {
    char format;
    int32_t rate, channels;
};

// A file of `n` silent frames in a transport.
std::string write_stream(const testsupport::temp_dir &dir, const stream_case &c, int n)
{
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns a string.
    aacenc_writer w{};
    EXPECT_EQ(aacenc_tt_setup_format(&w, c.format, c.rate, c.channels, 64000), 0);
    // Format and rate make the name, so cases sharing a directory must differ in one of them.
    const std::string path = dir / (std::string("s_") + c.format + std::to_string(c.rate) + ".aac");
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < n; i++) {
        const auto f = frame_of(w, c.channels == 2 ? AACENC_LAYOUT_CPE : AACENC_LAYOUT_MONO);
        out.write(reinterpret_cast<const char *>(f.data()), (std::streamsize)f.size());
    }
    // The stream is closed as the function returns, so the file is complete before a decoder opens
    // it.
    return path;
}

TEST(AacencTransport, AdtsAndLatmStreamsReadByFfprobe)
{
    if (!aactest::have("ffprobe") || !aactest::have("ffmpeg")) GTEST_SKIP() << "ffmpeg/ffprobe is not installed";
    testsupport::temp_dir dir{"aactt_"};
    const stream_case cases[] = {{'t', 48000, 2}, {'t', 8000, 1}, {'t', 11025, 2}, {'l', 48000, 2}, {'l', 16000, 1},
                                 {'l', 22050, 2}};
    for (const stream_case &c : cases) {
        const std::string path = write_stream(dir, c, 60);
        // The container is named outright, so the tools do not have to guess it from a short
        // stream of silence.
        const std::string fmt = c.format == 'l' ? "-f loas " : "-f aac ";
        std::string o;
        ASSERT_EQ(aactest::capture("ffprobe -v error " + fmt + "-count_packets -show_entries "
                                   "stream=codec_name,profile,sample_rate,channels,nb_read_packets -of compact " + path, o), 0);
        EXPECT_NE(o.find(std::string(c.format == 'l' ? "codec_name=aac_latm" : "codec_name=aac") + "|profile=LC|sample_rate=" + std::to_string(c.rate) +
                         "|channels=" + std::to_string(c.channels)), std::string::npos) << c.format << " " << o;
        EXPECT_NE(o.find("nb_read_packets=60"), std::string::npos) << c.format << " " << o;
        ASSERT_EQ(aactest::capture("ffmpeg -v error -xerror " + fmt + "-i " + path + " -f null - 2>&1", o), 0);
        // At this log level ffmpeg prints errors only, so empty output is required on top of a
        // zero exit status.
        EXPECT_EQ(o, "") << c.format << c.rate;
    }
}

TEST(AacencTransport, AdtsAndAdifStreamsReadByFaad)
{
    if (!aactest::have("faad")) GTEST_SKIP() << "faad is not installed";
    testsupport::temp_dir dir{"aactt_"};
    const stream_case cases[] = {{'t', 44100, 2}, {'t', 32000, 1}, {'t', 12000, 2}, {'a', 44100, 2}, {'a', 48000, 1}, {'a', 22050, 2}};
    for (const stream_case &c : cases) {
        const std::string path = write_stream(dir, c, 30);
        std::string o;
        ASSERT_EQ(aactest::capture("faad -i " + path + " 2>&1", o), 0) << o;
        EXPECT_NE(o.find(c.format == 'a' ? "ADIF" : "ADTS"), std::string::npos) << o;
        ASSERT_EQ(aactest::capture("faad -o " + (dir / "o.wav") + " " + path + " 2>&1", o), 0) << o;
        std::string ch, rate;
        // Without soxi the decode itself is still checked, but not the channel count or the rate.
        if (aactest::have("soxi")) {
            aactest::capture("soxi -c " + (dir / "o.wav"), ch);
            aactest::capture("soxi -r " + (dir / "o.wav"), rate);
            // faad plays a mono core as two channels (it keeps room for parametric stereo).
            EXPECT_TRUE(std::stoi(ch) == c.channels || (c.channels == 1 && std::stoi(ch) == 2)) << ch;
            // faad takes a core of 24 kHz or less for one with implicit SBR and doubles its rate.
            const int r = std::stoi(rate);
            EXPECT_TRUE(r == c.rate || (c.rate <= 24000 && r == 2 * c.rate)) << r;
        }
        // Leaving off the first letter matches both Error and error.
        EXPECT_EQ(o.find("rror"), std::string::npos) << o;
    }
}

}  // namespace
