// The still processing stages the ARM starts one at a time between the captures of a multi-stage
// still: raw-to-raw, dark-frame subtraction, raw-to-YUV, YUV resample, blend, motion estimation,
// combine, warp and the multi-ROI statistics of a raw. Each counts in the ISP stage counter of the
// encode message (bits 0-15 of its word 228), which the driver turns into ISP_CMDS_DATA_READY.
// Two are computed, as the multi-frame stills need them:
// - Motion estimation (STILL_MCTF_ME) delivers the projections of its target picture's luma: at
//   mv_hist_x_base mv_hist_x_len / 4 32-bit column sums, entry i the sum over the active rows of
//   the 2^mv_hist_shift_x columns from pic_width / 2 + (i - n / 2) x 2^mv_hist_shift_x (the
//   profile centred on the picture's centre; columns outside the active columns or the picture
//   add 0); at mv_hist_y_base the row sums likewise over the active columns, 2^mv_hist_shift_y
//   rows a bin. A scene that moves by d pixels moves its profiles by d / 2^shift bins.
// - Blend (STILL_BLEND): each luma and chroma byte (img_l_width x img_l_height, img_c_width
//   bytes x img_c_height) becomes (src1 x (256 - a) + src2 x a + 128) / 256, a the alpha plane's
//   byte at the same place (128 without an alpha plane); the destination may be a source.
// The others do not compute: each fills its output planes with a pattern that names it and what
// it read.
// The pattern: every 32-bit word of an output is 0x5a000000 | stage code low byte << 16 | stage
// number (from 1, low byte) << 8 | the first byte of the stage's first input. An output outside
// DRAM is refused (a model error) and not written; the stage still ends.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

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

namespace ME = dsp_wire::still_mctf_me;
namespace BL = dsp_wire::still_blend;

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

const stage &stage_of(uint32_t code)
{
    for (const stage &s : STAGES)
        if (s.code == code) return s;
    return STAGES[0];
}

// The projections of the target picture (see the head of the file).
void projections(uint32_t cmd)
{
    const stage &s = stage_of(ME::code);
    const auto f = [&](const char *n) { return field(s, cmd, n); };
    const uint32_t targ = arm_of(f("targ_base")), w = f("pic_width"), h = f("pic_height"), pitch = f("pic_pitch");
    if (!targ || !w || !h || pitch < w || !dram_span_ok(targ, pitch * (h - 1) + w, "motion estimation target")) return;
    const uint32_t r0 = std::min(h, 16 * f("active_mb_row_start")), r1 = std::min(h, r0 + 16 * f("active_num_rows"));
    const uint32_t c0 = std::min(w, 16 * f("active_mb_col_start")), c1 = std::min(w, c0 + 16 * f("active_num_cols"));
    std::vector<uint64_t> col(w, 0), row(h, 0);
    for (uint32_t y = r0; y < r1; y++)
        for (uint32_t x = c0; x < c1; x++) {
            const uint8_t v = mem(targ)[size_t(y) * pitch + x];
            col[x] += v;
            row[y] += v;
        }
    const auto put = [](uint32_t base, uint32_t len, uint32_t shift, const std::vector<uint64_t> &sums, const char *what) {
        const uint32_t addr = arm_of(base), n = len / 4;
        if (!addr || !n || !dram_span_ok(addr, n * 4, what)) return;
        const int64_t centre = int64_t(sums.size() / 2), bin = int64_t(1) << shift;
        for (uint32_t i = 0; i < n; i++) {
            uint64_t sum = 0;
            const int64_t from = centre + (int64_t(i) - int64_t(n / 2)) * bin;
            for (int64_t k = std::max<int64_t>(0, from); k < from + bin && k < int64_t(sums.size()); k++) sum += sums[size_t(k)];
            dsp_wr32(mem(addr + 4 * i), uint32_t(std::min<uint64_t>(sum, 0xffffffffu)));
        }
        cache_device_writes(addr, n * 4);
    };
    put(f("mv_hist_x_base"), f("mv_hist_x_len"), f("mv_hist_shift_x"), col, "column projection");
    put(f("mv_hist_y_base"), f("mv_hist_y_len"), f("mv_hist_shift_y"), row, "row projection");
}

// One plane of the blend: rows x width bytes.
void blend_plane(uint32_t cmd, const char *s1, const char *s2, const char *d, const char *a, const char *width,
                 const char *rows, const char *p1, const char *p2, const char *pd, const char *pa)
{
    const stage &s = stage_of(BL::code);
    const auto f = [&](const char *n) { return field(s, cmd, n); };
    const uint32_t w = f(width), h = f(rows);
    const uint32_t src1 = arm_of(f(s1)), src2 = arm_of(f(s2)), dst = arm_of(f(d)), alpha = arm_of(f(a));
    const uint32_t q1 = f(p1), q2 = f(p2), qd = f(pd), qa = f(pa);
    if (!w || !h || !src1 || !src2 || !dst) return;
    const auto span = [&](uint32_t addr, uint32_t pitch, const char *what) {
        return pitch >= w && dram_span_ok(addr, pitch * (h - 1) + w, what);
    };
    if (!span(src1, q1, "blend source 1") || !span(src2, q2, "blend source 2") || !span(dst, qd, "blend output") ||
        (alpha && !span(alpha, qa, "blend alpha")))
        return;
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            const uint32_t k = alpha ? mem(alpha)[size_t(y) * qa + x] : 128u;
            const uint32_t v = (mem(src1)[size_t(y) * q1 + x] * (256 - k) + mem(src2)[size_t(y) * q2 + x] * k + 128) / 256;
            mem(dst)[size_t(y) * qd + x] = uint8_t(v);
        }
    cache_device_writes(dst, qd * (h - 1) + w);
}

void blend(uint32_t cmd)
{
    blend_plane(cmd, "src1_l_addr", "src2_l_addr", "dst_l_addr", "alpha_l_addr", "img_l_width", "img_l_height",
                "src1_l_pitch", "src2_l_pitch", "dst_l_pitch", "alpha_l_pitch");
    blend_plane(cmd, "src1_c_addr", "src2_c_addr", "dst_c_addr", "alpha_c_addr", "img_c_width", "img_c_height",
                "src1_c_pitch", "src2_c_pitch", "dst_c_pitch", "alpha_c_pitch");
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
        if (code == ME::code) {
            projections(cmd);
            return true;
        }
        if (code == BL::code) {
            blend(cmd);
            return true;
        }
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
