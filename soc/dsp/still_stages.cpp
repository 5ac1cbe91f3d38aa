// The still processing stages the ARM starts one at a time between the captures of a multi-stage
// still: raw-to-raw, dark-frame subtraction, raw-to-YUV, YUV resample, blend, motion estimation,
// combine, warp and the multi-ROI statistics of a raw. The model does not compute them: each stage fills its output planes with a pattern
// that names it and what it read, and counts in the ISP stage counter of the encode message (bits
// 0-15 of its word 228), which the driver turns into ISP_CMDS_DATA_READY.
// The pattern: every 32-bit word of an output is 0x5a000000 | stage code low byte << 16 | stage
// number (from 1, low byte) << 8 | the first byte of the stage's first input. An output outside
// DRAM is refused (a model error) and not written; the stage still ends.
#include <iterator>
#include <string>

#include "codec_internal.h"
#include "soc/cache.h"
#include "soc/dsp_model.h"
#include "zq4/dsp_bits.h"
#include "zq4/dsp_cmd_fields.h"

namespace soc::dspm {
namespace {

using dsp_wire::dsp_field_named;

// One output plane: its address field, and its size as pitch x height (a height of 0 takes the
// fallback height; a halved plane is the 4:2:0 chroma of its luma), or a byte length.
struct plane {
    const char *addr, *pitch, *height, *height_or, *length;
    bool half;
};
struct stage {
    uint32_t code;
    const char *name;
    const dsp_field *fields;
    size_t nfields;
    const char *input;
    plane out[3];
};

#define FIELDS(ns) dsp_wire::ns::fields, std::size(dsp_wire::ns::fields)
const stage STAGES[] = {
    {dsp_wire::still_raw2raw::code, "raw-to-raw output", FIELDS(still_raw2raw), "src_addr",
     {{"dst_addr", "dst_pitch", "dst_height", "src_height", nullptr, false}}},
    {dsp_wire::still_raw_frame_subtraction::code, "dark-frame subtraction output", FIELDS(still_raw_frame_subtraction),
     "src_addr1", {{"dst_addr", "pitch", "height", nullptr, nullptr, false}}},
    {dsp_wire::still_raw2yuv::code, "raw-to-YUV output", FIELDS(still_raw2yuv), "src_addr",
     {{"dst_l_addr", "dst_pitch", "dst_height", nullptr, nullptr, false},
      {"dst_c_addr", "dst_pitch", "dst_height", nullptr, nullptr, true},
      {"me1_addr", "me1_pitch", "me1_height", nullptr, nullptr, false}}},
    {dsp_wire::still_yuv2yuv::code, "YUV resample output", FIELDS(still_yuv2yuv), "src_l_addr",
     {{"dst_l_addr", "dst_l_pitch", "dst_l_height", nullptr, nullptr, false},
      {"dst_c_addr", "dst_c_pitch", "dst_c_height", nullptr, nullptr, false}}},
    {dsp_wire::still_blend::code, "blend output", FIELDS(still_blend), "src1_l_addr",
     {{"dst_l_addr", "dst_l_pitch", "img_l_height", nullptr, nullptr, false},
      {"dst_c_addr", "dst_c_pitch", "img_c_height", nullptr, nullptr, false}}},
    {dsp_wire::still_mctf_me::code, "motion histogram", FIELDS(still_mctf_me), "targ_base",
     {{"mv_hist_x_base", nullptr, nullptr, nullptr, "mv_hist_x_len", false},
      {"mv_hist_y_base", nullptr, nullptr, nullptr, "mv_hist_y_len", false}}},
    {dsp_wire::still_combine::code, "combine output", FIELDS(still_combine), "src1_l_addr",
     {{"dst_l_addr", "dst_pitch", "dst_height", nullptr, nullptr, false},
      {"dst_c_addr", "dst_pitch", "dst_height", nullptr, nullptr, true}}},
    {dsp_wire::still_vwarp::code, "warp output", FIELDS(still_vwarp), "src_l_addr",
     {{"dst_l_addr", "dst_l_pitch", "dst_l_height", nullptr, nullptr, false},
      {"dst_c_addr", "dst_c_pitch", "dst_c_height", nullptr, nullptr, false}}},
    // The multi-ROI statistics of a raw end as a stage; their results go to the 3A statistics,
    // which the model does not compute.
    {dsp_wire::still_aaa_multi_roi::code, "multi-ROI statistics", dsp_wire::still_aaa_multi_roi::fields_list,
     std::size(dsp_wire::still_aaa_multi_roi::fields_list), "raw_base", {}},
};
#undef FIELDS

uint32_t g_stages;   // stages finished since the model's reset

uint32_t field(const stage &s, uint32_t cmd, const char *name)
{
    if (!name) return 0;
    for (size_t i = 0; i < s.nfields; i++)
        if (std::string(s.fields[i].name) == name) return dsp_field_get(mem(cmd), s.fields[i]);
    return 0;
}

void fill(const stage &s, const plane &p, uint32_t cmd, uint32_t word)
{
    const uint32_t addr = arm_of(field(s, cmd, p.addr));
    if (!addr) return;
    uint64_t n = p.length ? field(s, cmd, p.length) : 0;
    if (!p.length) {
        uint32_t h = field(s, cmd, p.height);
        if (!h) h = field(s, cmd, p.height_or);
        n = uint64_t(field(s, cmd, p.pitch)) * (p.half ? h / 2 : h);
    }
    if (!n || n > 0xffffffffu || !dram_span_ok(addr, uint32_t(n), s.name)) return;
    uint8_t *o = mem(addr);
    for (uint64_t i = 0; i < n; i++) o[i] = uint8_t(word >> (8 * (i & 3)));
    cache_device_writes(addr, uint32_t(n));
}

}  // namespace

void still_stages_reset() { g_stages = 0; }

bool still_stage_command(uint32_t code, uint32_t cmd)
{
    for (const stage &s : STAGES) {
        if (s.code != code) continue;
        const uint32_t in = arm_of(field(s, cmd, s.input));
        const uint32_t first = in && dram_span_ok(in, 1, "still stage input") ? mem(in)[0] : 0;
        g_stages++;
        const uint32_t word = 0x5a000000u | (code & 0xffu) << 16 | (g_stages & 0xffu) << 8 | first;
        for (const plane &p : s.out)
            if (p.addr) fill(s, p, cmd, word);
        return true;
    }
    return false;
}

void still_stages_fill_msg(uint8_t *m)
{
    const uint32_t w = dsp_rd32(m + EM_BITS228);
    dsp_wr32(m + EM_BITS228, (w & 0xffff0000u) | (g_stages & 0xffffu));
}

}  // namespace soc::dspm
