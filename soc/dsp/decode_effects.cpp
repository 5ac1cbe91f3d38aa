// The decoder's effects on pictures in memory, in DECODE mode: MULTI_SCENE_BLENDING mixes two
// NV12 pictures into a third through a table of one alpha byte per luma pixel (255 all of the
// first, 0 all of the second; a chroma pair takes the alpha of its top-left pixel), and
// RESCALE_DRAM_TO_DRAM scales an NV12 picture into another (box means). Each command moves its
// done counter (a byte of the decode message, wrapping at 256) once per blended scene or rescale;
// a command the model cannot take moves nothing and is reported as a model error. A fault keeps
// the counters still.
#include <algorithm>
#include <string>
#include <vector>

#include "codec_internal.h"
#include "soc/cache.h"
#include "soc/dsp_model.h"
#include "zq4/dsp_ucode.h"

namespace soc::dspm {
namespace {

namespace BL = dsp_wire::multi_scene_blending;
namespace RS = dsp_wire::rescale_dram_to_dram;
using dsp_wire::dsp_field_named;
constexpr uint32_t BLEND_SCENES = 5;
constexpr uint32_t BL_STRIDE = dsp_field_named(BL::fields, "scene[1].src1").off - dsp_field_named(BL::fields, "scene[0].src1").off;

struct effects {
    uint8_t blends = 0, rescales = 0;
} fx;

// A field of the command, of the scene `at` bytes on from the first.
uint32_t get(uint32_t cmd, const dsp_field &f, uint32_t at = 0) { return dsp_field_get(mem(cmd) + at, f); }

void blend(uint32_t cmd)
{
    const uint32_t n = std::min(get(cmd, dsp_field_named(BL::fields, "total")), BLEND_SCENES);
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t b = i * BL_STRIDE;
        const uint32_t s1 = arm_of(get(cmd, dsp_field_named(BL::fields, "scene[0].src1"), b));
        const uint32_t s2 = arm_of(get(cmd, dsp_field_named(BL::fields, "scene[0].src2"), b));
        const uint32_t t = arm_of(get(cmd, dsp_field_named(BL::fields, "scene[0].target"), b));
        const uint32_t a = arm_of(get(cmd, dsp_field_named(BL::fields, "scene[0].alpha"), b));
        const uint32_t w = get(cmd, dsp_field_named(BL::fields, "scene[0].width"), b) & ~1u;
        const uint32_t h = get(cmd, dsp_field_named(BL::fields, "scene[0].height"), b) & ~1u;
        const uint32_t pitch = get(cmd, dsp_field_named(BL::fields, "scene[0].pitch"), b);
        const uint32_t bytes = pitch * h * 3 / 2;
        if (!w || !h || pitch < w || !dram_span_ok(s1, bytes, "blend source") || !dram_span_ok(s2, bytes, "blend source") ||
            !dram_span_ok(t, bytes, "blend target") || !dram_span_ok(a, w * h, "blend alpha table")) {
            codec_error("blend scene " + std::to_string(i) + " refused");
            continue;
        }
        cache_device_reads(s1, bytes);
        cache_device_reads(s2, bytes);
        cache_device_reads(a, w * h);
        auto mix = [](uint32_t p, uint32_t q, uint32_t al) { return uint8_t((p * al + q * (255 - al) + 127) / 255); };
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++) {
                const uint32_t o = y * pitch + x;
                mem(t)[o] = mix(mem(s1)[o], mem(s2)[o], mem(a)[y * w + x]);
            }
        const uint32_t uv = pitch * h;
        for (uint32_t y = 0; y < h / 2; y++)
            for (uint32_t x = 0; x < w; x++) {
                const uint32_t o = uv + y * pitch + x;
                mem(t)[o] = mix(mem(s1)[o], mem(s2)[o], mem(a)[2 * y * w + (x & ~1u)]);
            }
        cache_device_writes(t, bytes);
        if (!dsp_model_faults().dec_counters_stuck) fx.blends++;
    }
}

void rescale(uint32_t cmd)
{
#define f(name) get(cmd, dsp_field_named(RS::fields, name))
    const uint32_t iy = arm_of(f("input_y_daddr")), iuv = arm_of(f("input_uv_daddr"));
    const uint32_t ox = f("input_offset_x"), oy = f("input_offset_y");
    const uint32_t iw = f("input_pic_width") & ~1u, ih = f("input_pic_height") & ~1u, ip = f("input_pic_dpitch");
    const uint32_t ty = arm_of(f("output_y_daddr")), tuv = arm_of(f("output_uv_daddr"));
    const uint32_t tx = f("output_offset_x"), tyo = f("output_offset_y");
    const uint32_t tw = f("output_pic_width") & ~1u, th = f("output_pic_height") & ~1u, tp = f("output_pic_dpitch");
    if (!iw || !ih || !tw || !th || ip < ox + iw || tp < tx + tw || !picture_size_ok(iw, ih, "rescale input") ||
        !picture_size_ok(tw, th, "rescale output") || !dram_span_ok(iy, ip * (oy + ih), "rescale input") ||
        !dram_span_ok(iuv, ip * (oy + ih) / 2, "rescale input") || !dram_span_ok(ty, tp * (tyo + th), "rescale output") ||
        !dram_span_ok(tuv, tp * (tyo + th) / 2, "rescale output")) {
        codec_error("RESCALE_DRAM_TO_DRAM refused");
        return;
    }
    cache_device_reads(iy, ip * (oy + ih));
    cache_device_reads(iuv, ip * (oy + ih) / 2);
    std::vector<uint8_t> src(size_t(iw) * ih * 3 / 2), out;
    for (uint32_t y = 0; y < ih; y++) std::copy_n(mem(iy) + (oy + y) * ip + ox, iw, &src[size_t(y) * iw]);
    for (uint32_t y = 0; y < ih / 2; y++)
        std::copy_n(mem(iuv) + (oy / 2 + y) * ip + (ox & ~1u), iw, &src[size_t(iw) * ih + size_t(y) * iw]);
    scene_scale(src, iw, ih, tw, th, out);
    if (out.empty()) return;
    for (uint32_t y = 0; y < th; y++) std::copy_n(&out[size_t(y) * tw], tw, mem(ty) + (tyo + y) * tp + tx);
    for (uint32_t y = 0; y < th / 2; y++)
        std::copy_n(&out[size_t(tw) * th + size_t(y) * tw], tw, mem(tuv) + (tyo / 2 + y) * tp + (tx & ~1u));
    cache_device_writes(ty, tp * (tyo + th));
    cache_device_writes(tuv, tp * (tyo + th) / 2);
    if (!dsp_model_faults().dec_counters_stuck) fx.rescales++;
#undef f
}

}  // namespace

void effects_reset() { fx = effects{}; }

bool effects_command(uint32_t code, uint32_t cmd)
{
    if (code == BL::code) blend(cmd);
    else if (code == RS::code) rescale(cmd);
    else return false;
    return true;
}

void effects_fill_msg(uint8_t *m)
{
    m[DM_BLEND_DONE] = fx.blends;
    m[DM_RESCALE_DONE] = fx.rescales;
}

}  // namespace soc::dspm
