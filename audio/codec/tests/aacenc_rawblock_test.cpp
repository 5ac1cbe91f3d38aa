// The AAC encoder's fill elements and SBR payload framing; a stream with fill elements judged
// by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "aac_test_frames.h"
#include "aucodec/aacenc/rawblock.h"
#include "aucodec/aacenc/transport.h"
#include "testsupport/temp_dir.h"

namespace {

TEST(AacencFill, ElementsAndLeftOverBits)
{
    // A fill element costs 7 bits plus its bytes, or 15 bits plus its bytes once the 8-bit escape
    // count is used. The largest holds 269 bytes, 15 + 269 x 8 = 2167 bits. So 5000 bits become
    // two of those, and the remaining 666 hold 15 + 81 x 8 = 663, leaving 3.
    struct c { int32_t bits, elements, left; } t[] = {
        {0, 0, 0}, {6, 0, 6}, {7, 1, 0}, {13, 1, 6}, {14, 2, 0}, {15, 1, 0}, {127, 1, 0}, {2167, 1, 0}, {2168, 1, 1},
        {2174, 2, 0}, {2175, 2, 1}, {5000, 3, 3},
    };
    for (const c &x : t) {
        // The buffer starts as 0xee so that a zero read back below must have been written by the
        // fill writer.
        std::vector<uint8_t> mem(1024, 0xee);
        aacenc_bitbuf bb;
        aacenc_bitbuf_init(&bb, mem.data(), (int32_t)mem.size());
        const uint8_t payload[3] = {0xd5, 0x01, 0x7f};
        const int32_t left = aacenc_write_fill(payload, 3, x.bits, &bb);
        EXPECT_EQ(left, x.left) << x.bits;
        EXPECT_EQ(aacenc_bitbuf_written(&bb), x.bits - left) << x.bits;
        aacenc_bitbuf rd;
        aacenc_bitbuf_init_full(&rd, mem.data(), (int32_t)mem.size());
        int elements = 0, first_bytes = -1;
        for (int32_t pos = 0; pos < x.bits - left; elements++) {
            ASSERT_EQ(aacenc_bitbuf_read(&rd, 3), AACENC_ID_FIL);
            int32_t n = (int32_t)aacenc_bitbuf_read(&rd, 4);
            pos += 7;
            if (n == 15) {
                // A count of 15 announces the escape byte, and the total is 15 + escape - 1. With
                // 127 bits the escape is 0, which gives 14 bytes: 15 + 14 x 8 = 127.
                n += (int32_t)aacenc_bitbuf_read(&rd, 8) - 1;
                pos += 8;
            }
            for (int32_t i = 0; i < n; i++) {
                const uint32_t b = aacenc_bitbuf_read(&rd, 8);
                // The payload goes into the first element and is cut when that is too short: 15
                // bits have room for 0xd5 alone. Whatever follows it is zero.
                if (elements == 0 && i < 3) {
                    ASSERT_EQ(b, payload[i]);
                }
                if (elements > 0 || i >= 3) {
                    ASSERT_EQ(b, 0u);
                }
            }
            if (elements == 0) first_bytes = n;
            pos += 8 * n;
        }
        EXPECT_EQ(elements, x.elements) << x.bits;
        if (x.bits == 2167) {
            EXPECT_EQ(first_bytes, AACENC_FILL_MAX_BYTES);
        }
    }
}

TEST(AacencSbrPayload, Crc10)
{
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(aacenc_crc10(check, 0, 72), 0x199u) << "the CRC-10 check value of x^10+x^9+x^5+x^4+x+1";
}

TEST(AacencSbrPayload, FramingWithAndWithoutCrc)
{
    for (int crc : {0, 1}) {
        aacenc_sbr_payload p;
        aacenc_sbr_payload_begin(&p, crc);
        // The lead is a 4-bit extension type, followed by the 10-bit CRC field when one is wanted.
        EXPECT_EQ(aacenc_bitbuf_written(&p.bb), crc ? 14 : 4);
        aacenc_bitbuf_write(&p.bb, 0x5, 3);   // the SBR writer's header and data
        aacenc_bitbuf_write(&p.bb, 0x1234, 16);
        // The closing call works from these two counts, so whoever writes the SBR bits has to set
        // them first.
        p.header_bits = 3;
        p.data_bits = 16;
        const int32_t bytes = aacenc_sbr_payload_end(&p);
        const int32_t lead = crc ? 14 : 4;
        // Without a CRC, 4 + 19 = 23 bits take 1 fill bit and make 3 bytes; with one, 14 + 19 = 33
        // take 7 and make 5.
        EXPECT_EQ((lead + 19 + p.fill_bits) % 8, 0);
        EXPECT_EQ(bytes, (lead + 19 + p.fill_bits) / 8);
        EXPECT_EQ(p.buf[0] >> 4, crc ? 14 : 13);
        if (crc) {
            // The CRC straddles two bytes: its upper 4 bits end byte 0 and its lower 6 bits open
            // byte 1.
            const uint32_t stored = ((p.buf[0] & 15u) << 6) | (p.buf[1] >> 2);
            // The checksum starts after its own field and takes in the fill bits, so it can be
            // computed only once the padding is known.
            EXPECT_EQ(stored, aacenc_crc10(p.buf, 14, 19 + p.fill_bits));
        }
    }
    aacenc_sbr_payload p;
    aacenc_sbr_payload_begin(&p, 0);
    p.header_bits = 0;
    p.data_bits = 256 * 8;   // longer than the buffer
    // A payload that does not fit is reported as 0 bytes.
    EXPECT_EQ(aacenc_sbr_payload_end(&p), 0);
}

TEST(AacencFill, StreamWithFillElementsReadByFfmpeg)
{
    if (!aactest::have("ffprobe") || !aactest::have("ffmpeg")) GTEST_SKIP() << "ffmpeg/ffprobe is not installed";
    testsupport::temp_dir dir{"aacfil_"};
    aacenc_writer w{};
    ASSERT_EQ(aacenc_tt_setup_format(&w, 't', 32000, 1, 64000), 0);
    const std::string path = dir / "fill.aac";
    std::ofstream out(path, std::ios::binary);
    size_t total = 0;
    for (int i = 0; i < 50; i++) {
        std::vector<uint8_t> buf(AACENC_TT_BUFFER_SIZE, 0);
        aacenc_frame f{.buf = buf.data(), .size = (int32_t)buf.size()};
        ASSERT_EQ(aacenc_tt_begin(&w, &f), 0);
        aacenc_bitbuf bb;
        aacenc_bitbuf_init_at(&bb, buf.data(), (int32_t)buf.size(), f.start_bit);
        aacenc_bitbuf_write(&bb, AACENC_ID_SCE, 3);
        aacenc_bitbuf_write(&bb, 0, 4);
        aactest::silent_ics(&bb);
        // The step of 97 is 1 modulo 8, so the sizes run through every remainder, and they grow
        // from 100 to 4853 bits, enough for three elements. A null payload of length 0 gives zero
        // bytes only.
        const int32_t left = aacenc_write_fill(nullptr, 0, 100 + 97 * i, &bb);
        aacenc_bitbuf_write(&bb, AACENC_ID_END, 3);
        // The outer remainder keeps an already aligned block from gaining a whole extra byte.
        aacenc_bitbuf_write(&bb, 0, (8 - aacenc_bitbuf_written(&bb) % 8) % 8);
        EXPECT_LT(left, 7);
        // The buffer counts from its base, the payload start.
        ASSERT_EQ(aacenc_tt_end(&w, aacenc_bitbuf_written(&bb), 0x7ff, &f), 0);
        out.write(reinterpret_cast<const char *>(buf.data()), f.end_bit / 8);
        total += (size_t)f.end_bit / 8;
    }
    out.close();
    std::string o;
    ASSERT_EQ(aactest::capture("ffprobe -v error -count_packets -show_entries stream=nb_read_packets,channels "
                               "-of compact " + path, o), 0);
    EXPECT_NE(o.find("channels=1|nb_read_packets=50"), std::string::npos) << o;
    ASSERT_EQ(aactest::capture("ffmpeg -v error -xerror -i " + path + " -f null - 2>&1", o), 0) << o;
    EXPECT_EQ(o, "");
}

}  // namespace
