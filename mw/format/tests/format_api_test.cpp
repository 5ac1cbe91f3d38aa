// The format helpers: ring arithmetic (and a pointer outside its ring refused), the private
// maker box byte for byte and read back, presentation times with B frames, SPS/PPS with their
// padding and a buffer too small, extensions, the AAC tables and the MPEG-2 CRC.
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "log_text.h"

#include <algorithm>
#include <vector>

#include "mw/format_api.h"
#include "vec_stream.h"

namespace {

// The helpers log through the print layer, which runs on the board.
class FormatApiT : public coretest::Core {
protected:
    // The body runs as a lambda handed to start(), so a failing ASSERT_ inside it leaves that
    // lambda and not the test itself.
    void go(std::function<void()> body) {
        start(body);
        run_ms(1000);
    }
};

// A movie record is a zero-filled byte buffer seen through fmt_media_ctx, so the returned vector
// must outlive each pointer made from it. The type is set before the reset is called. The check is
// an EXPECT_ because ASSERT_ can't be used in a function that returns a value.
std::vector<uint8_t> movie_record(const char *name) {
    std::vector<uint8_t> m(FMT_MOVIE_SIZE);
    auto *mc = reinterpret_cast<fmt_media_ctx *>(m.data());
    mc->type = FMT_MEDIA_MOVIE;
    EXPECT_EQ(fmt_reset_media_context(mc, name), 0);
    return m;
}

TEST_F(FormatApiT, Rings) {
    go([&] {
        uint8_t ring[16];
        uint8_t *s = ring, *e = ring + 16;
        // The end pointer is exclusive: from 15, one step lands on 0. A step longer than the ring
        // wraps too: 3 + 20 = 23, less 16 is 7. Going back, 2 - 5 = -3 becomes 13.
        EXPECT_EQ(fmt_add_ptr(0, ring + 15, s, e), ring + 15);
        EXPECT_EQ(fmt_add_ptr(1, ring + 15, s, e), ring);
        EXPECT_EQ(fmt_add_ptr(20, ring + 3, s, e), ring + 7);
        EXPECT_EQ(fmt_minus_ptr(5, ring + 2, s, e), ring + 13);
        // outside its ring a pointer is refused, not walked on
        EXPECT_EQ(fmt_add_ptr(1, ring + 16, s, e), nullptr);
        // The address one below the ring is built through an integer, since pointer arithmetic
        // that leaves the front of an array is undefined in C++.
        EXPECT_EQ(fmt_minus_ptr(1, reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(ring) - 1), s, e), nullptr);
        uint8_t out[8];
        EXPECT_EQ(fmt_write_stream_mem(out, 4, e, s, e), nullptr);
        for (int i = 0; i < 16; i++) ring[i] = uint8_t(i);
        // Three bytes come from 13 to 15 and three from 0 to 2; the result is the next read
        // position, 3, ready for a following call.
        EXPECT_EQ(fmt_write_stream_mem(out, 6, ring + 13, s, e), ring + 3);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{13, 14, 15, 0, 1, 2}));
        vecstream::reset();
        stream_handle h{};
        // The stream version makes one write on each side of the wrap, hence sizes 3 and 3. It
        // reports a bad source pointer as -1, where the memory version returns null.
        EXPECT_EQ(fmt_write_stream(vecstream::ops(), &h, 6, ring + 13, s, e), 0);
        EXPECT_EQ(vecstream::st().write_sizes, (std::vector<UW>{3, 3}));
        EXPECT_EQ(fmt_write_stream(vecstream::ops(), &h, 6, ring + 16, s, e), -1);
        // a start code found across the ring's end
        uint8_t r2[8] = {0, 1, 9, 9, 9, 9, 0, 0};
        // The code 0 0 0 1 begins at index 6 and ends at index 1, so a search from 2 has to carry
        // its match over the wrap.
        EXPECT_EQ(fmt_h264_find_start_code(r2 + 2, r2, r2 + 8), r2 + 6);
        uint8_t r3[8] = {};
        // Zeros all the way round never complete a start code, so the search has to give up
        // instead of circling.
        EXPECT_EQ(fmt_h264_find_start_code(r3 + 2, r3, r3 + 8), nullptr);
    });
}

TEST_F(FormatApiT, MakerBoxLongFormFiveIsGolden) {
    go([&] {
        auto m = movie_record("d:\\clip.mp4");
        auto *mc = reinterpret_cast<fmt_media_ctx *>(m.data());
        // The fields mostly get distinct values, so that a swapped or misplaced one shows up in
        // the golden bytes below. The 16-bit FIELDS, GOP_M, GOP_N and GOP_HIER take one byte each
        // in the box, while the single byte BYTE248 takes four.
        fmt_mc_set_u16(mc, FMT_MV_PAR_X, 1);
        fmt_mc_set_u16(mc, FMT_MV_PAR_Y, 2);
        fmt_mc_set_u16(mc, FMT_MV_FIELDS, 1);
        fmt_mc_set_u16(mc, FMT_MV_GOP_M, 3);
        fmt_mc_set_u16(mc, FMT_MV_GOP_N, 15);
        fmt_mc_set_u16(mc, FMT_MV_GOP_HIER, 0);
        fmt_mc_set_u32(mc, FMT_MV_IDR, 4);
        fmt_mc_set_u32(mc, FMT_MV_FRAME_DUR, 3003);
        fmt_mc_set_u32(mc, FMT_MV_SCALE, 90000);
        fmt_mc_set_u32(mc, FMT_MV_WORD348, 0xfffffffe);
        fmt_mc_set_u32(mc, FMT_MV_BITRATE, 12000000);
        *fmt_mc_at(mc, FMT_MV_BYTE248) = 7;
        fmt_mc_set_u32(mc, FMT_MV_WORD916, 0x01020304);
        fmt_mc_set_u32(mc, FMT_MV_WORD920, 0x05060708);
        *fmt_mc_at(mc, FMT_MV_BYTE799) = 9;
        mc->zelv_byte = 10;
        fmt_mc_set_u32(mc, FMT_MV_WORD924, 0x0b0c0d0e);
        // In the box 1.5 appears as big-endian 0x01800000, which is 1.5 x 2^24. It has an exact
        // binary form, so the comparison after reading back can be exact.
        fmt_mc_set_dbl(mc, FMT_MV_ZELV_D, 1.5);
        vecstream::reset();
        stream_handle h{};
        EXPECT_EQ(fmt_get_zelv_box_size(1, 5), 128u);
        EXPECT_EQ(fmt_get_zelv_box_size(1, 3), 384u);
        EXPECT_EQ(fmt_get_zelv_box_size(0, 1), 40u);
        // A pair of arguments with no known form gives size 0.
        EXPECT_EQ(fmt_get_zelv_box_size(1, 6), 0u);
        ASSERT_EQ(fmt_put_zelv_box(mc, vecstream::ops(), &h, 1, 5), 0);
        std::vector<uint8_t> want = {0, 0, 0, 128, 'Z', 'E', 'L', 'V', 0, 1, 0, 2, 1, 3, 15, 0, 0, 0, 0, 4,
                                     0, 0, 0x0b, 0xbb, 0, 1, 0x5f, 0x90, 0xff, 0xff, 0xff, 0xfe, 0, 0xb7, 0x1b, 0,
                                     0, 0, 0, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x0b, 0x0c, 0x0d, 0x0e,
                                     0, 0, 0, 0, 0x01, 0x80, 0, 0};
        // The listed fields fill 62 bytes; zeros run up to 126, and the two form arguments, 1 and
        // 5, close the box at the 128 its first word announces.
        want.resize(126, 0);
        want.push_back(1);
        want.push_back(5);
        EXPECT_EQ(vecstream::st().bytes, want);
        // read back into a fresh record
        auto back = movie_record("d:\\clip.mp4");
        auto *bc = reinterpret_cast<fmt_media_ctx *>(back.data());
        // With a byte after the box, a reader that ran on to the end of the stream would stop at
        // 129 instead of 128.
        vecstream::st().bytes.push_back(0xee);   // what follows the box
        vecstream::st().pos = 0;
        ASSERT_EQ(fmt_get_zelv_box(bc, vecstream::ops(), &h), 0);
        EXPECT_EQ(vecstream::st().pos, 128u);
        EXPECT_EQ(fmt_mc_u32(bc, FMT_MV_BITRATE), 12000000u);
        EXPECT_EQ(fmt_mc_u32(bc, FMT_MV_WORD924), 0x0b0c0d0eu);
        EXPECT_EQ(fmt_mc_dbl(bc, FMT_MV_ZELV_D), 1.5);
        EXPECT_EQ(bc->zelv_byte, 10);
    });
}

TEST_F(FormatApiT, PresentationTimesWithBFrames) {
    go([&] {
        auto m = movie_record("d:\\a.mp4");
        auto *mc = reinterpret_cast<fmt_media_ctx *>(m.data());
        fmt_mc_set_u16(mc, FMT_MV_GOP_M, 3);
        fmt_mc_set_dbl(mc, FMT_MV_FRAME_DUR_D, 3003.0);
        fmt_mc_set_u64(mc, FMT_MV_BASE, 1000000);
        // Frames are counted in decode order, and with M = 3 the first one is shown third: 2 x
        // 3003 = 6006. The two B frames take slots 0 and 1, and the next reference frame slot 5,
        // 15015.
        const uint64_t want[] = {6006, 0, 3003, 15015};
        for (uint32_t n = 0; n < 4; n++) {
            fmt_mc_set_u32(mc, FMT_MV_FRAMES, n);
            EXPECT_EQ(fmt_calc_next_dts(mc), 1000000 + want[n]) << n;
            EXPECT_EQ(fmt_mc_u64(mc, FMT_MV_DTS), 1000000 + want[n]);
        }
        fmt_mc_set_u32(mc, FMT_MV_FRAME_DUR, 3003);
        fmt_reset_track_time(mc);
        // The start is minus the two-frame reordering delay, kept in an unsigned field and
        // therefore read back as signed.
        EXPECT_EQ(int64_t(fmt_mc_u64(mc, FMT_MV_START)), -6006);
        // with B frames a changed rate cannot be followed: nothing changes
        fmt_mc_set_u64(mc, FMT_MV_LAST_PTS, 9009);
        // The gap is six frame durations, which with M = 1 would be taken as a new rate.
        fmt_update_frame_rate(mc, 9009 + 6006 * 3, 0);
        EXPECT_EQ(fmt_mc_u32(mc, FMT_MV_FRAME_DUR), 3003u);
        // Two files of three picture groups each (I P B B P B B ..., decode order): each kind of
        // report once a file, not at every frame.
        const auto reports = [] {
            // The count covers the last 200 log lines, so the differences below hold as long as no
            // earlier report drops out of that window.
            const std::vector<std::string> lines = logtext::last(200);
            return size_t(std::count_if(lines.begin(), lines.end(),
                                        [](const std::string &l) { return l.find("No support : ") != std::string::npos; }));
        };
        const size_t before = reports();
        for (int file = 0; file < 2; file++) {
            // Resetting the track time starts a new file and lets the reports appear again. Each
            // file makes 3 x 13 = 39 updates but adds two lines, so the total is 2, then 4.
            fmt_reset_track_time(mc);
            for (uint64_t gop = 0; gop < 3; gop++) {
                const uint64_t at = 1000000 + gop * 15 * 3003;
                fmt_update_frame_rate(mc, at, 1);
                // Times go 3, 1, 2, 6, 4, 5 and so on, in frames: forward by more than one frame,
                // then back, though the real rate never changes.
                for (uint64_t ref = 3; ref < 15; ref += 3) {
                    fmt_update_frame_rate(mc, at + ref * 3003, 3);
                    fmt_update_frame_rate(mc, at + (ref - 2) * 3003, 4);
                    fmt_update_frame_rate(mc, at + (ref - 1) * 3003, 4);
                }
            }
            EXPECT_EQ(reports() - before, size_t(2 * (file + 1)));
        }
        EXPECT_EQ(fmt_mc_u32(mc, FMT_MV_FRAME_DUR), 3003u);
        // without: the new spacing is taken and this frame keeps its time
        fmt_mc_set_u16(mc, FMT_MV_GOP_M, 1);
        fmt_mc_set_u32(mc, FMT_MV_FRAMES, 10);
        fmt_mc_set_u64(mc, FMT_MV_LAST_PTS, 30030);
        fmt_update_frame_rate(mc, 30030 + 1501, 0);
        EXPECT_EQ(fmt_mc_u32(mc, FMT_MV_FRAME_DUR), 1501u);
        // The new time carries neither the earlier base of 1000000 nor a jump from recounting ten
        // frames at 1501: the update moves the base so that frame 10 lands on 31531.
        EXPECT_EQ(fmt_calc_next_dts(mc), 30030u + 1501u);
    });
}

TEST_F(FormatApiT, ParameterSetsPaddedAndBounded) {
    go([&] {
        std::vector<uint8_t> bits = {0, 0, 0, 1, 0x67, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 1, 0x68, 0xaa, 0xbb, 0xcc};
        uint8_t sps[64], pps[64];
        uint16_t lens[4] = {};
        // The SPS has 10 bytes and the PPS 4, each behind a 4-byte start code. The SPS is
        // zero-padded to 12, a multiple of four, and lens[2] holds the 2 bytes added; the PPS
        // needs none.
        EXPECT_EQ(fmt_h264_extract_sps_pps(bits.data(), bits.size(), sps, pps, 64, lens), 10 + 4 + 8);
        EXPECT_EQ(lens[0], 12);
        EXPECT_EQ(lens[1], 4);
        EXPECT_EQ(lens[2], 2);
        EXPECT_EQ(lens[3], 0);
        EXPECT_EQ(sps[0], 0x67);
        EXPECT_EQ(sps[10], 0);
        EXPECT_EQ(pps[3], 0xcc);
        EXPECT_EQ(fmt_h264_extract_sps_pps(bits.data(), bits.size(), sps, pps, 64, lens), 22);   // stored
        uint16_t again[4] = {};
        // The padded SPS of 12 bytes exceeds the limit of 8, and the lengths stay unset.
        EXPECT_EQ(fmt_h264_extract_sps_pps(bits.data(), bits.size(), sps, pps, 8, again), -1);   // does not fit
        EXPECT_EQ(again[0], 0);
        // a frame-packing SEI: its payload without the emulation-prevention byte, bounded by the buffer
        uint8_t sei[] = {0, 0, 0, 1, 0x06, 45, 9, 0xaa, 0, 0, 3, 1, 0xbb, 0xcc, 0xdd, 0xee, 0x80, 0, 0, 0, 1, 0x65};
        uint8_t *s0 = sei, *e0 = sei + sizeof sei;
        uint8_t payload[16];
        uint32_t plen = 0;
        // The result is the length of the unit without its start code: 3 bytes of type and size
        // plus 10 raw payload bytes. Dropping the 3 after two zeros leaves the 9 that plen
        // reports.
        EXPECT_EQ(fmt_h264_parse_sei(s0, s0, e0, &plen, payload, sizeof payload), 13);
        EXPECT_EQ(plen, 9u);
        EXPECT_EQ(std::vector<uint8_t>(payload, payload + plen),
                  (std::vector<uint8_t>{0xaa, 0, 0, 1, 0xbb, 0xcc, 0xdd, 0xee, 0x80}));
        plen = 0;
        EXPECT_EQ(fmt_h264_parse_sei(s0, s0, e0, &plen, payload, 4), -1);
        EXPECT_EQ(plen, 0u);
        EXPECT_EQ(fmt_h264_parse_sei(sei + 17, s0, e0, &plen, payload, sizeof payload), 0);   // not an SEI
        // Changing the unit type leaves a PPS without an SPS, which yields 0 and not an error.
        bits[4] = 0x65;
        uint16_t none[4] = {};
        EXPECT_EQ(fmt_h264_extract_sps_pps(bits.data(), bits.size(), sps, pps, 64, none), 0);
    });
}

TEST_F(FormatApiT, NamesTablesAndCrc) {
    go([&] {
        EXPECT_EQ(fmt_get_iso_type_by_ext("clip.mov"), 2);
        EXPECT_EQ(fmt_get_iso_type_by_ext("D:\\A.MP4"), 3);
        EXPECT_EQ(fmt_get_iso_type_by_ext("x.3gp"), 4);
        EXPECT_EQ(fmt_get_iso_type_by_ext("clip"), -1);
        // A shortened extension must not match as a prefix of mp4.
        EXPECT_EQ(fmt_get_iso_type_by_ext("clip.mp"), -1);
        EXPECT_STREQ(fmt_get_file_ext("a.b.avi"), "avi");
        EXPECT_EQ(fmt_get_file_ext("noext"), nullptr);
        EXPECT_EQ(fmt_aac_freq_index(48000), 3);
        EXPECT_EQ(fmt_aac_freq_index(8000), 11);
        EXPECT_EQ(fmt_aac_freq_index(7000), 255);
        // Object type 2, frequency index 3 and 2 channels pack as 2 << 11 | 3 << 7 | 2 << 3.
        EXPECT_EQ(fmt_aac_config(48000, 2), 0x1190);   // AAC LC, 48 kHz, stereo
        EXPECT_EQ(fmt_adts_header_word(44100), 0xf950);
        const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
        EXPECT_EQ(fmt_crc32(check, 9), 0x0376e6e7u);   // CRC-32/MPEG-2 check value
        // Starting from 9, a value not expected back, shows that the call really stored the mode.
        int mode = 9;
        EXPECT_EQ(fmt_get_mode_from_flags(0xc000, &mode), 0);
        EXPECT_EQ(mode, 2);
        EXPECT_EQ(fmt_get_mode_from_flags(0x10, &mode), -1);
        const uint32_t d4 = 4, d5 = 5;
        // The two calls differ just in the value behind the last pointer, so the result depends on
        // what it points to.
        EXPECT_EQ(enc_duration_callback(0, 0, 0, 0, 0, &d4), -1);
        EXPECT_EQ(enc_duration_callback(0, 0, 0, 0, 0, &d5), 0);
    });
}

}  // namespace
