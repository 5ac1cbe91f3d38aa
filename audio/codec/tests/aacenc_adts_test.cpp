// The AAC encoder core's ADTS header and CRC: header fields, the CRC against a bit-by-bit
// reference of ISO/IEC 13818-7, and silent ADTS streams judged by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "aac_test_frames.h"
#include "aucodec/aacenc/adts.h"
#include "aucodec/aacenc/bitbuf.h"
#include "testsupport/temp_dir.h"

namespace {

// A rate takes the first index whose nominal rate it reaches: 45000 is under 48000, so it shares
// index 4 with 44100, and 200000 gets index 0. 7999 falls below the lowest accepted rate, 8000,
// and is refused with 1.
TEST(AacencAdts, SampleRateIndexAndChannelConfiguration)
{
    struct c { int32_t rate, index; } rates[] = {
        {96000, 0}, {48000, 3}, {45000, 4}, {44100, 4}, {32000, 5}, {22050, 7}, {11025, 10}, {8000, 11}, {200000, 0}};
    aacenc_adts_header h;
    aacenc_crc_state crc{};
    for (const c &t : rates) {
        ASSERT_EQ(aacenc_adts_init(&h, t.rate, AACENC_LAYOUT_MONO, 1, 1, 0, AACENC_CRC16_POLY, 0, &crc), 0);
        EXPECT_EQ(h.sampling_frequency_index, t.index) << t.rate;
    }
    EXPECT_EQ(aacenc_adts_init(&h, 7999, AACENC_LAYOUT_MONO, 1, 1, 0, AACENC_CRC16_POLY, 0, &crc), 1);
    // The header still holds values from the calls above, so the flag is cleared first. The next
    // call then proves that a fourth argument of 0 succeeds even with the rate that was just
    // refused, and leaves the flag alone.
    h.adts_on = 0;
    EXPECT_EQ(aacenc_adts_init(&h, 7999, AACENC_LAYOUT_MONO, 0, 1, 0, AACENC_CRC16_POLY, 0, &crc), 0);
    EXPECT_EQ(h.adts_on, 0) << "ADTS off does nothing";
    // Configuration 0 means that the header does not name the channel layout, as two single
    // elements have no number of their own; a pair is 2. The flag is inverted: protection argument
    // 0 gives protection_absent 1, and the non-zero 5 below gives 0.
    aacenc_adts_init(&h, 48000, AACENC_LAYOUT_TWO_SCE, 1, 1, 0, AACENC_CRC16_POLY, 0, &crc);
    EXPECT_EQ(h.channel_configuration, 0);
    EXPECT_EQ(h.protection_absent, 1);
    aacenc_adts_init(&h, 48000, AACENC_LAYOUT_CPE, 1, 1, 5, AACENC_CRC16_POLY, 0, &crc);
    EXPECT_EQ(h.channel_configuration, 2);
    EXPECT_EQ(h.protection_absent, 0);
    // The only set bit of index 1 leaves the register on the last shift, so the polynomial is
    // XORed in once and the entry equals it.
    EXPECT_EQ(crc.table[1], 0x8005);
    EXPECT_EQ(crc.poly, 0x8005);
}

using aactest::silent_adts_frame;

// The CRC of ISO/IEC 13818-7 bit by bit: the 56 header bits, then per element its first bits
// (192 of a single element or the first channel of a pair, 128 of the second), zeros past its end.
uint16_t reference_crc(const std::vector<uint8_t> &f, const aacenc_crc_region *regions)
{
    uint16_t crc = 0xffff;
    // The top bit has to be read before the shift drops it. From 0xffff, a 1 matches the top bit
    // and gives 0xfffe; a 0 differs and gives 0xfffe ^ 0x8005 = 0x7ffb.
    const auto feed = [&crc](unsigned bit) {
        const unsigned top = crc >> 15;
        crc = (uint16_t)(crc << 1);
        if (bit != top) crc ^= 0x8005;
    };
    // The first free region ends the list, so the array needs a free slot after the last one in
    // use. Regions are fed in the order they were opened, and another order would give another
    // CRC.
    for (int r = 0; regions[r].type != aacenc_crc_region_type::free; r++) {
        const int n = regions[r].type == aacenc_crc_region_type::adts_header ? 56
                      : regions[r].type == aacenc_crc_region_type::cpe_second ? 128 : 192;
        for (int i = 0; i < n; i++) {
            const int pos = regions[r].start_bit + i;
            // Bits are taken from the top of each byte down: position 10 is byte 1 shifted right
            // by 5. The comparison with end_bit keeps a short element from feeding the bits of
            // whatever follows it.
            feed(pos < regions[r].end_bit ? (f[pos / 8] >> (7 - pos % 8)) & 1 : 0);
        }
    }
    return crc;
}

TEST(AacencAdts, HeaderFieldsAndCrc)
{
    for (int32_t layout : {AACENC_LAYOUT_MONO, AACENC_LAYOUT_TWO_SCE, AACENC_LAYOUT_CPE}) {
        aacenc_adts_header h;
        aacenc_crc_state crc{};
        aacenc_crc_region regions[AACENC_CRC_REGIONS];
        ASSERT_EQ(aacenc_adts_init(&h, 44100, layout, 1, 1, 1, AACENC_CRC16_POLY, 0, &crc), 0);
        // The call also fills `regions`, which the reference CRC below needs to find the same bits
        // in the finished frame.
        const auto f = silent_adts_frame(h, crc, layout, layout == AACENC_LAYOUT_MONO ? 1 : 2, regions);
        EXPECT_EQ(f[0], 0xff);
        EXPECT_EQ(f[1], 0xf8) << "sync, id 1 (MPEG-2), layer 0, protection_absent 0";
        // The 13 length bits lie across three bytes as 2, 8 and 3, and count the header too. A
        // frame of 300 bytes would hold 0, 37 and 4: 37 * 8 + 4 = 300.
        EXPECT_EQ((f[3] & 3) << 11 | f[4] << 3 | f[5] >> 5, (int)f.size()) << "aac_frame_length";
        EXPECT_EQ(f[2] >> 6, 1) << "profile";
        EXPECT_EQ((f[2] >> 2) & 15, 4) << "44100 Hz";
        // The three bits straddle bytes 2 and 3; a pair (2, binary 010) leaves 0 in the first and
        // 2 in the second.
        EXPECT_EQ((f[2] & 1) << 2 | f[3] >> 6, h.channel_configuration);
        EXPECT_EQ(regions[0].type, aacenc_crc_region_type::adts_header);
        EXPECT_EQ(regions[0].end_bit - regions[0].start_bit, 56);
        // The CRC sits in the two bytes right after the 56 header bits, so the header region ends
        // before it and the CRC never covers itself.
        EXPECT_EQ(f[7] << 8 | f[8], reference_crc(f, regions)) << layout;
    }
}

TEST(AacencAdts, AtMostNineRegions)
{
    aacenc_crc_region regions[AACENC_CRC_REGIONS];
    uint8_t mem[8];
    aacenc_bitbuf bb;
    aacenc_bitbuf_init(&bb, mem, 8);
    // The array is uninitialised until this reset marks its slots free; opening a region depends
    // on that.
    aacenc_crc_reset_regions(regions);
    for (int i = 0; i < 9; i++) EXPECT_EQ(aacenc_crc_open_region(regions, &bb, aacenc_crc_region_type::sce), i);
    // The tenth request is refused although slot 9 is free, which keeps a terminator for loops
    // such as the one in reference_crc.
    EXPECT_EQ(aacenc_crc_open_region(regions, &bb, aacenc_crc_region_type::sce), -1);
    EXPECT_EQ(regions[9].type, aacenc_crc_region_type::free);
}

TEST(AacencAdts, SilentStreamsReadByFfprobeAndFfmpeg)
{
    if (!aactest::have("ffprobe") || !aactest::have("ffmpeg")) GTEST_SKIP() << "ffmpeg/ffprobe is not installed";
    testsupport::temp_dir dir{"aacadts_"};
    struct c { int32_t rate, layout, channels, protection; } cases[] = {
        {48000, AACENC_LAYOUT_CPE, 2, 0}, {8000, AACENC_LAYOUT_MONO, 1, 1}, {22050, AACENC_LAYOUT_CPE, 2, 1}};
    for (const c &t : cases) {
        aacenc_adts_header h;
        aacenc_crc_state crc{};
        aacenc_crc_region regions[AACENC_CRC_REGIONS];
        ASSERT_EQ(aacenc_adts_init(&h, t.rate, t.layout, 1, 1, t.protection, AACENC_CRC16_POLY, 0, &crc), 0);
        const std::string path = dir / "s.aac";
        std::ofstream out(path, std::ios::binary);
        size_t total = 0;
        for (int i = 0; i < 40; i++) {
            const auto f = silent_adts_frame(h, crc, t.layout, t.channels, regions);
            out.write(reinterpret_cast<const char *>(f.data()), (std::streamsize)f.size());
            total += f.size();
        }
        // Closing flushes the stream, so the tools below see all 40 frames.
        out.close();
        std::string o;
        ASSERT_EQ(aactest::capture("ffprobe -v error -count_packets -show_entries "
                                   "stream=codec_name,profile,sample_rate,channels,nb_read_packets -of compact " + path, o), 0);
        EXPECT_NE(o.find("codec_name=aac|profile=LC|sample_rate=" + std::to_string(t.rate) +
                         "|channels=" + std::to_string(t.channels)), std::string::npos) << o;
        // A parser steps from frame to frame by the length field, so a count of exactly 40 also
        // checks that each length leads to the next sync word.
        EXPECT_NE(o.find("nb_read_packets=40"), std::string::npos) << o;
        // Error output is merged into `o`, so a decoder complaint fails the empty-string check
        // even if the exit status is 0.
        ASSERT_EQ(aactest::capture("ffmpeg -v error -xerror -i " + path + " -f null - 2>&1", o), 0);
        EXPECT_EQ(o, "");
    }
}

}  // namespace
