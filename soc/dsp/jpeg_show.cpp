// The decoded JPEG still as the video outputs show it (jpeg_show.h).
#include "jpeg_show.h"

#include <algorithm>
#include <string>

#include "codec_internal.h"
#include "soc/dsp_still_view.h"
#include "zq4/dsp_cmd_fields.h"

namespace soc::dspm {
namespace {

namespace RP = dsp_wire::rescale_postprocessing;
using dsp_wire::dsp_field_named;

// The fields of each output's view: {output 0, output 1}.
struct view_fields {
    dsp_field x, y, w, h, zx, zy, rot;
};
constexpr view_fields FIELDS[2] = {
    {dsp_field_named(RP::fields, "display_win_offset_x"), dsp_field_named(RP::fields, "display_win_offset_y"),
     dsp_field_named(RP::fields, "display_win_width"), dsp_field_named(RP::fields, "display_win_height"),
     dsp_field_named(RP::fields, "zoom_factor_x"), dsp_field_named(RP::fields, "zoom_factor_y"),
     dsp_field_named(RP::fields, "vout0_rotate")},
    {dsp_field_named(RP::fields, "sec_display_win_offset_x"), dsp_field_named(RP::fields, "sec_display_win_offset_y"),
     dsp_field_named(RP::fields, "sec_display_win_width"), dsp_field_named(RP::fields, "sec_display_win_height"),
     dsp_field_named(RP::fields, "sec_zoom_factor_x"), dsp_field_named(RP::fields, "sec_zoom_factor_y"),
     dsp_field_named(RP::fields, "vout1_rotate")},
};
constexpr dsp_field CENTRE_X = dsp_field_named(RP::fields, "input_center_x");
constexpr dsp_field CENTRE_Y = dsp_field_named(RP::fields, "input_center_y");

// Replaced together by jpeg_show_command, cleared by jpeg_show_reset and read through
// jpeg_show_view.
still_view views[2];

}  // namespace

// Both outputs share the one crop centre; window, zoom and rotation come from the output's own row
// of FIELDS. Any non-zero out means output 1.
still_view still_view_of(const uint8_t *cmd, uint32_t out)
{
    still_view v;
    const view_fields &f = FIELDS[out ? 1 : 0];
    v.cx = dsp_field_get(cmd, CENTRE_X);
    v.cy = dsp_field_get(cmd, CENTRE_Y);
    v.x = dsp_field_get(cmd, f.x);
    v.y = dsp_field_get(cmd, f.y);
    // Rounded down to even because NV12 holds one chroma pair per 2 x 2 block; a width of 1
    // becomes 0 and leaves the view unset.
    v.w = dsp_field_get(cmd, f.w) & ~1u;
    v.h = dsp_field_get(cmd, f.h) & ~1u;
    v.zoom_x = dsp_field_get(cmd, f.zx);
    v.zoom_y = dsp_field_get(cmd, f.zy);
    v.rotation = dsp_field_get(cmd, f.rot);
    // still_view_render divides by both zooms, and its switch would draw a rotation code above 4
    // unturned, so neither gets through as a set view.
    v.set = v.w >= 2 && v.h >= 2 && v.zoom_x && v.zoom_y && v.rotation <= 4;
    return v;
}

// Works backwards: each window pixel looks up its nearest picture pixel, so no holes appear at any
// zoom. On false, out is empty and *w and *h are untouched.
bool still_view_render(const std::vector<uint8_t> &nv12, uint32_t sw, uint32_t sh, const still_view &v,
                       std::vector<uint8_t> &out, uint32_t *w, uint32_t *h)
{
    out.clear();
    if (!v.set || sw < 2 || sh < 2 || nv12.size() < size_t(sw) * sh * 3 / 2) return false;
    if (!picture_size_ok(v.w, v.h, "still window")) return false;
    const bool turn = v.rotation == 1 || v.rotation == 2;
    // The crop along the output's axes, then in the picture's.
    const uint64_t dw = std::max<uint64_t>(1, (uint64_t(v.w) << 16) / v.zoom_x);
    // 64 bits keep the shift from overflowing. A window 540 high at zoom 0x8000 (one half) covers
    // 1080 picture rows; a huge zoom still leaves one.
    const uint64_t dh = std::max<uint64_t>(1, (uint64_t(v.h) << 16) / v.zoom_y);
    // A quarter turn lays the output's height along the picture's width. A crop cut down to the
    // picture is still stretched over the whole window.
    const uint32_t cw = uint32_t(std::min<uint64_t>(turn ? dh : dw, sw));
    const uint32_t ch = uint32_t(std::min<uint64_t>(turn ? dw : dh, sh));
    // Near an edge the crop slides inwards instead of shrinking: with sw 1920 and cw 960, a centre
    // at 100 gives 0 and one at 1900 gives 960.
    const int64_t x0 = std::clamp<int64_t>(int64_t(v.cx) - cw / 2, 0, sw - cw);
    const int64_t y0 = std::clamp<int64_t>(int64_t(v.cy) - ch / 2, 0, sh - ch);
    const uint32_t ow = turn ? ch : cw, oh = turn ? cw : ch;   // the crop as the output sees it
    out.assign(size_t(v.w) * v.h * 3 / 2, 0);
    const uint8_t *uv = nv12.data() + size_t(sw) * sh;
    uint8_t *ouv = out.data() + size_t(v.w) * v.h;
    for (uint32_t oy = 0; oy < v.h; oy++) {
        // Samples at pixel centres, which keeps dv below oh: for 1080 rows into 540, row 0 reads 1
        // and row 539 reads 1079.
        const uint32_t dv = uint32_t((2 * uint64_t(oy) + 1) * oh / (2 * v.h));
        for (uint32_t ox = 0; ox < v.w; ox++) {
            const uint32_t du = uint32_t((2 * uint64_t(ox) + 1) * ow / (2 * v.w));
            uint32_t px = du, py = dv;
            switch (v.rotation) {
            // The output's top left corner (du = dv = 0) shows the crop's bottom left one.
            case 1: px = dv, py = ch - 1 - du; break;
            case 2: px = cw - 1 - dv, py = du; break;
            case 3: px = cw - 1 - du, py = ch - 1 - dv; break;
            case 4: px = cw - 1 - du; break;
            default: break;
            }
            const size_t sx = size_t(x0) + px, sy = size_t(y0) + py;
            out[size_t(oy) * v.w + ox] = nv12[sy * sw + sx];
            if (oy % 2 == 0 && ox % 2 == 0) {
                // The chroma row is as long as a luma row, and clearing the low bit of sx lands on
                // the first byte of a pair, so the two components never swap.
                const uint8_t *s = uv + (sy / 2) * sw + (sx & ~size_t(1));
                uint8_t *d = ouv + size_t(oy / 2) * v.w + ox;
                d[0] = s[0], d[1] = s[1];
            }
        }
    }
    *w = v.w;
    *h = v.h;
    return true;
}

void jpeg_show_reset() { views[0] = views[1] = still_view{}; }

void jpeg_show_command(uint32_t cmd)
{
    // A command without a usable window also replaces the earlier view, leaving that output unset.
    for (uint32_t out = 0; out < 2; out++) views[out] = still_view_of(mem(cmd), out);
}

const still_view &jpeg_show_view(uint32_t out) { return views[out ? 1 : 0]; }

}  // namespace soc::dspm

// Returns "" on success, otherwise the reason; *x and *y are written only on success.
std::string dsp_model_still_view(uint32_t out, std::vector<uint8_t> &nv12, uint32_t *w, uint32_t *h, uint32_t *x,
                                 uint32_t *y)
{
    using namespace soc::dspm;
    if (!dec_in_still()) return "no JPEG still is decoded";
    const still_view &v = jpeg_show_view(out);
    if (!v.set) return "vout " + std::to_string(out) + " has no view of the still";
    uint32_t sw = 0, sh = 0;
    const std::vector<uint8_t> &pic = jpeg_dec_picture(&sw, &sh);
    if (!still_view_render(pic, sw, sh, v, nv12, w, h)) return "the still cannot be shown";
    *x = v.x, *y = v.y;
    return "";
}
