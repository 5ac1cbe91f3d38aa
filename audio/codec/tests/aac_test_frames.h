// Helpers of the AAC tests: silent raw data blocks (every channel an individual channel stream
// with max_sfb 0), written through the encoder's bit buffer, as raw blocks or whole ADTS frames,
// and the PC tools' view of a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aucodec/aacdec/aacdec.h"
#include "aucodec/aacenc.h"
#include "aucodec/aacenc/adts.h"
#include "aucodec/aacenc/bitbuf.h"
#include "aucodec/aacenc/transport.h"
#include "aucodec/aacenc/transport.h"

namespace aactest {

// One silent individual channel stream: global_gain, ics_info of a long window with max_sfb 0,
// no pulse, TNS or gain control data.
inline void silent_ics(aacenc_bitbuf *bb)
{
    aacenc_bitbuf_write(bb, 100, 8);   // global_gain
    aacenc_bitbuf_write(bb, 0, 1);     // ics_reserved_bit
    aacenc_bitbuf_write(bb, 0, 2);     // window_sequence ONLY_LONG
    aacenc_bitbuf_write(bb, 0, 1);     // window_shape
    aacenc_bitbuf_write(bb, 0, 6);     // max_sfb
    aacenc_bitbuf_write(bb, 0, 1);     // predictor_data_present
    aacenc_bitbuf_write(bb, 0, 3);     // pulse, tns, gain control absent
}

// The elements of a silent raw data block for a layout; each element's region is opened and
// closed in `regions` when given. Returns the bits written (END and byte alignment included,
// counted from `aligned_from`).
inline int32_t silent_raw_block(aacenc_bitbuf *bb, int32_t layout, aacenc_crc_region *regions = nullptr,
                                int32_t aligned_from = 0)
{
    const int32_t start = aacenc_bitbuf_written(bb);
    const int elements = layout == AACENC_LAYOUT_TWO_SCE ? 2 : 1;
    for (int e = 0; e < elements; e++) {
        const bool cpe = layout == AACENC_LAYOUT_CPE;
        const int32_t r = regions ? aacenc_crc_open_region(regions, bb, cpe ? aacenc_crc_region_type::cpe
                                                                            : aacenc_crc_region_type::sce)
                                  : -1;
        aacenc_bitbuf_write(bb, cpe ? 1 : 0, 3);   // id_syn_ele
        aacenc_bitbuf_write(bb, (uint32_t)e, 4);   // element_instance_tag
        if (cpe) {
            aacenc_bitbuf_write(bb, 0, 1);   // common_window
            silent_ics(bb);
            if (regions) aacenc_crc_close_region(regions, bb, r);
            const int32_t r2 = regions ? aacenc_crc_open_region(regions, bb, aacenc_crc_region_type::cpe_second) : -1;
            silent_ics(bb);
            if (regions) aacenc_crc_close_region(regions, bb, r2);
        } else {
            silent_ics(bb);
            if (regions) aacenc_crc_close_region(regions, bb, r);
        }
    }
    aacenc_bitbuf_write(bb, 7, 3);   // END
    const int32_t pad = (8 - (aacenc_bitbuf_written(bb) - aligned_from) % 8) % 8;
    aacenc_bitbuf_write(bb, 0, pad);
    return aacenc_bitbuf_written(bb) - start;
}

// The ADTS frames of a stream, each in a vector of its own exact size (so that a read past a frame
// is an AddressSanitizer error).
inline std::vector<std::vector<uint8_t>> split_adts(const std::vector<uint8_t> &s)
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

inline bool have(const char *tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A command's standard output (its standard error dropped unless the command redirects it) and
// exit status.
inline int capture(const std::string &cmd, std::string &out)
{
    out.clear();
    const bool own = cmd.find("2>") != std::string::npos;
    std::FILE *p = popen((own ? cmd : cmd + " 2>/dev/null").c_str(), "r");
    if (!p) return -1;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    return pclose(p);
}

// One ADTS frame of a silent raw data block, with or without CRC.
inline std::vector<uint8_t> silent_adts_frame(aacenc_adts_header &h, aacenc_crc_state &crc, int32_t layout, int32_t channels,
                                       aacenc_crc_region *regions)
{
    const bool protect = h.protection_absent == 0;
    const int32_t header = AACENC_ADTS_HEADER_BITS + (protect ? AACENC_ADTS_CRC_BITS : 0);
    uint8_t scratch[64];
    aacenc_bitbuf sb;
    aacenc_bitbuf_init(&sb, scratch, sizeof scratch);
    const int32_t raw = silent_raw_block(&sb, layout);
    std::vector<uint8_t> frame(64, 0xaa);
    aacenc_bitbuf bb;
    aacenc_bitbuf_init(&bb, frame.data(), (int32_t)frame.size());
    aacenc_frame_bits bits{.static_bits = header, .dynamic_bits = raw};
    aacenc_crc_reset_regions(regions);
    aacenc_adts_write(&bb, &bits, &h, 1000, channels, 4000, regions);
    if (protect) aacenc_bitbuf_write(&bb, 0, AACENC_ADTS_CRC_BITS);
    silent_raw_block(&bb, layout, protect ? regions : nullptr);
    EXPECT_EQ(aacenc_bitbuf_written(&bb), header + raw);
    frame.resize((size_t)(header + raw) / 8);
    if (protect) aacenc_crc_compute(frame.data(), regions, &crc);
    return frame;
}

// One frame through begin, a silent raw data block as payload, and end: the frame's bytes as the
// library emits them (from the start bit, moved to the front).
inline std::vector<uint8_t> frame_of(aacenc_writer &w, int32_t layout, int *rc = nullptr)
{
    std::vector<uint8_t> buf(AACENC_TT_BUFFER_SIZE, 0);
    aacenc_frame f{.buf = buf.data(), .size = (int32_t)buf.size()};
    EXPECT_EQ(aacenc_tt_begin(&w, &f), 0);
    EXPECT_EQ(f.size, AACENC_TT_BUFFER_SIZE);
    aacenc_bitbuf bb;
    aacenc_bitbuf_init_at(&bb, buf.data(), (int32_t)buf.size(), f.start_bit);
    // The payload's byte alignment counts from its own start (the LATM header ends anywhere).
    const int32_t payload = silent_raw_block(&bb, layout, nullptr, f.start_bit % 8);
    const int r = aacenc_tt_end(&w, payload, 0x7ff, &f);
    if (rc) *rc = r;
    EXPECT_EQ(r, 0);
    EXPECT_EQ(f.start_bit % 8, 0);
    EXPECT_EQ(f.end_bit % 8, 0);
    return {buf.begin() + f.start_bit / 8, buf.begin() + f.end_bit / 8};
}

// Our encoder's stream of interleaved PCM (whole frames of 1024 samples a channel, 2048 with SBR)
// in `format` ('t' ADTS, 'l' LATM, 'a' ADIF, 'r' raw) and `mode` (0 LC, 1 with SBR); empty when the
// encoder refuses the configuration or a frame.
inline std::vector<uint8_t> encode(const std::vector<int16_t> &pcm, int32_t rate, int32_t channels, int32_t bit_rate,
                                   char format, int32_t mode = 0)
{
    std::vector<uint64_t> work(AACENC_WORK_BYTES / 8);
    aacenc_config cfg{};
    cfg.input_rate = rate;
    cfg.input_channels = channels;
    cfg.bit_rate = bit_rate;
    cfg.output_format = format;
    cfg.mode = mode;
    cfg.work = work.data();
    cfg.work_size = AACENC_WORK_BYTES;
    aacenc_setup(&cfg);
    aacenc_open(&cfg);
    if (cfg.error) return {};
    const size_t frame = (size_t)(AACENC_FRAME_SAMPLES * (mode ? 2 : 1) * channels);
    std::vector<uint8_t> stream, buf(AACENC_OUTPUT_BYTES);
    for (size_t at = 0; at + frame <= pcm.size(); at += frame) {
        cfg.input = pcm.data() + at;
        cfg.output = buf.data();
        if (aacenc_encode_frame(&cfg) != 0) return {};
        stream.insert(stream.end(), buf.begin(), buf.begin() + (cfg.encoded_bits + 7) / 8);
    }
    return stream;
}

}  // namespace aactest
