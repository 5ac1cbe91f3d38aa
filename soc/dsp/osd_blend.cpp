// The model's OSD blend (see osd_blend.h and zq4/dsp_osd.h).
#include "osd_blend.h"

#include <algorithm>
#include <cstdio>

#include "soc/bus.h"
#include "soc/cache.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_ucode.h"

namespace soc::dspm {
namespace {

// One rectangle to lay over a picture. A default-made area is off, and that is how the rest of the
// code clears one. The one pitch, in bytes, serves luma, chroma and alpha; the chroma alpha rows
// lie half of it apart.
struct area {
    bool on = false;
    uint32_t x = 0, y = 0, w = 0, h = 0, pitch = 0;
    uint32_t luma = 0, chroma = 0, alpha = 0, chroma_alpha = 0;   // ARM addresses, 0: none
};

// Filled by the commands and read by osd_apply, so an area stays over its stream's pictures until
// another command for that stream or a reset replaces it.
area areas[DSP_OSD_STREAMS][DSP_OSD_AREAS];
area still_areas[DSP_OSD_STILLS][DSP_OSD_AREAS];   // over the still pictures (still_osd)
area inserted;   // OSD_INSERT's, over the main stream

const uint8_t *at(uint32_t arm) { return reinterpret_cast<const uint8_t *>(uintptr_t(arm)); }
// Zero is kept out of the conversion because check, set and blend take a zero address to mean that
// the plane is absent.
uint32_t arm_of(uint32_t a) { return a ? dsp_arm_addr(dsp_addr(a)) : 0; }

// The bytes a plane of `rows` rows, `bytes` wide and `pitch` apart covers.
uint32_t span(uint32_t rows, uint32_t bytes, uint32_t pitch) { return rows ? (rows - 1) * pitch + bytes : 0; }

// "" when every plane of the area lies in DRAM.
std::string check(const area &a)
{
    struct plane {
        const char *name;
        uint32_t addr, len;
    };
    // The chroma is interleaved pairs at half the rows, its alpha one byte a pair. For 100 x 50 at
    // pitch 128: luma 49 * 128 + 100 = 6372 bytes, chroma 24 * 128 + 100 = 3172, chroma alpha 24 *
    // 64 + 50 = 1586.
    const plane planes[] = {
        {"luma", a.luma, span(a.h, a.w, a.pitch)},
        {"chroma", a.chroma, span(a.h / 2, a.w / 2 * 2, a.pitch)},
        {"alpha", a.alpha, span(a.h, a.w, a.pitch)},
        {"chroma alpha", a.chroma_alpha, span(a.h / 2, a.w / 2, a.pitch / 2)},
    };
    for (const plane &p : planes)
        if (p.addr && !in_dram(p.addr, p.len)) {
            char b[96];
            std::snprintf(b, sizeof b, "OSD %s plane at 0x%08x (%u bytes) lies outside DRAM", p.name, unsigned(p.addr),
                          unsigned(p.len));
            return b;
        }
    return "";
}

// The area, or an error and the area off.
void set(area &slot, area a, std::string *why)
{
    // A pitch of 0 means packed rows. This has to come before the test against the width, which
    // would refuse it.
    if (!a.pitch) a.pitch = a.w;
    // An area with no size or with neither picture plane is simply off, without an error; alpha
    // alone draws nothing.
    a.on = a.w && a.h && (a.luma || a.chroma);
    if (a.on && a.pitch < a.w) {
        if (why) *why = "OSD plane pitch below its width";
        a.on = false;
    }
    if (a.on) {
        // blend reads the planes through plain pointers with no check of its own, so `on` must
        // stay set only for areas that passed here.
        const std::string e = check(a);
        if (!e.empty()) {
            if (why) *why = e;
            a.on = false;
        }
    }
    // Stored even when refused, so that the slot's earlier area does not stay on.
    slot = a;
}

// Weighted mean, rounded by the 127: alpha 0 keeps the picture, 255 gives the OSD, and 100 under
// 200 at alpha 128 gives 38427 / 255 = 150. `a` must not exceed 255, or 255 - a wraps.
uint8_t mix(uint8_t pic, uint8_t osd, uint32_t a) { return uint8_t((pic * (255 - a) + osd * a + 127) / 255); }

// `cstep`: the bytes from one chroma sample to the next in planes 1 and 2 (1 planar, 2 interleaved).
void blend(const area &a, uint8_t *const plane[3], const int stride[3], uint32_t w, uint32_t h, uint32_t cstep = 1)
{
    // Besides skipping an area wholly outside, this keeps the unsigned subtractions below from
    // wrapping.
    if (a.x >= w || a.y >= h) return;
    // Clipped at the right and bottom edges: 100 columns from x = 1900 in a picture 1920 wide
    // leave 20.
    const uint32_t cw = std::min(a.w, w - a.x), ch = std::min(a.h, h - a.y);
    // The planes' bytes are the ARM's: what it wrote has to be in DRAM by now.
    if (a.luma) cache_device_reads(a.luma, span(a.h, a.w, a.pitch));
    // These are the spans that check tested: the whole area, even where the picture's edge cuts
    // it.
    if (a.chroma) cache_device_reads(a.chroma, span(a.h / 2, a.w / 2 * 2, a.pitch));
    if (a.alpha) cache_device_reads(a.alpha, span(a.h, a.w, a.pitch));
    if (a.chroma_alpha) cache_device_reads(a.chroma_alpha, span(a.h / 2, a.w / 2, a.pitch / 2));
    if (a.luma)
        for (uint32_t r = 0; r < ch; r++) {
            const uint8_t *src = at(a.luma + r * a.pitch);
            const uint8_t *al = a.alpha ? at(a.alpha + r * a.pitch) : nullptr;
            uint8_t *dst = plane[0] + size_t(a.y + r) * stride[0] + a.x;
            for (uint32_t c = 0; c < cw; c++) dst[c] = mix(dst[c], src[c], al ? al[c] : 255);
        }
    if (!a.chroma) return;
    const uint32_t x0 = a.x / 2, y0 = a.y / 2;
    // Clipped again in chroma samples. As a.x < w and a.y < h, the halved starts never exceed w /
    // 2 and h / 2, even for odd sizes.
    const uint32_t ccw = std::min(a.w / 2, w / 2 - x0), cch = std::min(a.h / 2, h / 2 - y0);
    for (uint32_t r = 0; r < cch; r++) {
        const uint8_t *src = at(a.chroma + r * a.pitch);
        const uint8_t *al = a.chroma_alpha ? at(a.chroma_alpha + r * (a.pitch / 2)) : nullptr;
        // Stands in when there is no chroma alpha: chroma row r takes luma alpha row 2r, which is
        // inside the plane since r is below a.h / 2.
        const uint8_t *la = a.alpha ? at(a.alpha + 2 * r * a.pitch) : nullptr;
        uint8_t *u = plane[1] + size_t(y0 + r) * stride[1] + x0, *v = plane[2] + size_t(y0 + r) * stride[2] + x0;
        for (uint32_t c = 0; c < ccw; c++) {
            // The chroma's own alpha comes first, then the luma alpha of the top left pixel of
            // each 2 x 2 block, then opaque.
            const uint32_t k = al ? al[c] : la ? la[2 * c] : 255;
            u[c * cstep] = mix(u[c * cstep], src[2 * c], k);
            v[c * cstep] = mix(v[c * cstep], src[2 * c + 1], k);
        }
    }
}

// The fields of a command that describe one area (null: the command has no such field).
struct area_fields {
    // Lets read_area serve all the command layouts. A null entry reads as 0, meaning the left or
    // top edge for a position and no plane for an address.
    const dsp_field *w, *pitch, *h, *x, *y, *luma, *chroma, *alpha, *chroma_alpha;
};
namespace OB = dsp_wire::osd_blend;
namespace OI = dsp_wire::osd_insert;
using dsp_wire::field;
constexpr area_fields blend_first = {
    &field<OB::fields, "osd_width">,   &OB::osd_pitch,                   &field<OB::fields, "osd_height">,
    &field<OB::fields, "osd_start_x">, &field<OB::fields, "osd_start_y">, &field<OB::fields, "osd_addr_y">,
    &field<OB::fields, "osd_addr_uv">, &field<OB::fields, "alpha_addr_y">, &field<OB::fields, "alpha_addr_uv">};
// With no chroma alpha field, the chroma of this area is weighted by its luma alpha.
constexpr area_fields blend_area2 = {
    &field<OB::fields, "blend_area2_width">,   &field<OB::fields, "blend_area2_pitch">,
    &field<OB::fields, "blend_area2_height">,  &field<OB::fields, "blend_area2_start_x">,
    &field<OB::fields, "blend_area2_start_y">, &field<OB::fields, "blend_area2_y_addr">,
    &field<OB::fields, "blend_area2_uv_addr">, &field<OB::fields, "blend_area2_alpha_addr">, nullptr};
constexpr area_fields blend_area3 = {
    &field<OB::fields, "blend_area3_width">,   &field<OB::fields, "blend_area3_pitch">,
    &field<OB::fields, "blend_area3_height">,  &field<OB::fields, "blend_area3_start_x">,
    &field<OB::fields, "blend_area3_start_y">, &field<OB::fields, "blend_area3_y_addr">,
    &field<OB::fields, "blend_area3_uv_addr">, &field<OB::fields, "blend_area3_alpha_addr">, nullptr};
// No start column and no alpha: the plane begins at the picture's left edge and covers it
// opaquely.
constexpr area_fields insert_h264 = {
    &field<OI::fields, "osd_width_h264">, &field<OI::fields, "osd_pitch_h264">, &field<OI::fields, "osd_height_h264">,
    nullptr, &field<OI::fields, "osd_vertical_position_h264">, &field<OI::fields, "y_osd_addr_h264">,
    &field<OI::fields, "uv_osd_addr_h264">, nullptr, nullptr};

area read_area(const uint8_t *c, const area_fields &f)
{
    const auto get = [c](const dsp_field *x) { return x ? dsp_field_get(c, *x) : 0; };
    const auto addr = [&](const dsp_field *x) { return arm_of(get(x)); };
    area a;
    a.w = get(f.w);
    a.pitch = get(f.pitch);
    a.h = get(f.h);
    a.x = get(f.x);
    a.y = get(f.y);
    a.luma = addr(f.luma);
    a.chroma = addr(f.chroma);
    a.alpha = addr(f.alpha);
    a.chroma_alpha = addr(f.chroma_alpha);
    return a;
}

// Replaces the whole set of areas of one stream or still picture. `why` is shared by up to three
// set calls, so it ends with the message of the last area refused.
void osd_blend_command(const uint8_t *c, std::string *why)
{
    const uint32_t s = dsp_field_get(c, field<OB::fields, "stream_id">);
    // With still_osd the stream id names a still picture instead (main, thumbnail, screennail).
    const bool still = dsp_field_get(c, field<OB::fields, "still_osd">) != 0;
    // The limit depends on which table the id indexes. A bad id returns before anything is
    // cleared.
    if (s >= (still ? DSP_OSD_STILLS : DSP_OSD_STREAMS)) {
        if (why) *why = std::string(still ? "still OSD_BLEND for picture " : "OSD_BLEND for stream ") + std::to_string(s);
        return;
    }
    area(&to)[DSP_OSD_AREAS] = still ? still_areas[s] : areas[s];
    // Cleared before `enable` is looked at, so a command without it turns the OSD off, and areas 2
    // and 3 go off unless this command enables them again.
    for (area &a : to) a = area{};
    if (!dsp_field_get(c, field<OB::fields, "enable">)) return;
    set(to[0], read_area(c, blend_first), why);
    if (dsp_field_get(c, field<OB::fields, "blend_area2_enable">)) set(to[1], read_area(c, blend_area2), why);
    if (dsp_field_get(c, field<OB::fields, "blend_area3_enable">)) set(to[2], read_area(c, blend_area3), why);
}

// OSD_INSERT's H.264 plane, laid over the main stream after its blended areas.
void osd_insert_command(const uint8_t *c, std::string *why)
{
    set(inserted, dsp_field_get(c, field<OI::fields, "enable">) ? read_area(c, insert_h264) : area{}, why);
}

}  // namespace

void osd_reset()
{
    for (auto &s : areas)
        for (area &a : s) a = area{};
    for (auto &s : still_areas)
        for (area &a : s) a = area{};
    inserted = area{};
}

// True means only that the code was one of the two; a refused plane or stream id still gives true
// and shows in `why`.
bool osd_command(uint32_t code, uint32_t cmd, std::string *why)
{
    if (code != OI::code && code != OB::code) return false;
    if (code == OB::code) osd_blend_command(at(cmd), why);
    else osd_insert_command(at(cmd), why);
    return true;
}

void osd_apply(uint32_t stream, uint8_t *const plane[3], const int stride[3], uint32_t w, uint32_t h)
{
    if (stream >= DSP_OSD_STREAMS) return;
    // Drawn in index order, so where areas overlap the later one is mixed over the result of the
    // earlier.
    for (const area &a : areas[stream])
        if (a.on) blend(a, plane, stride, w, h);
    if (stream == 0 && inserted.on) blend(inserted, plane, stride, w, h);
}

void osd_apply_still(uint32_t pic, uint8_t *nv12, uint32_t w, uint32_t h)
{
    if (pic >= DSP_OSD_STILLS) return;
    // U and V share one plane, V a byte after U: for 640 x 480 they start at 307200 and 307201.
    // Hence the same stride for both and the chroma step of 2 passed below.
    uint8_t *const plane[3] = {nv12, nv12 + size_t(w) * h, nv12 + size_t(w) * h + 1};
    const int stride[3] = {int(w), int(w), int(w)};
    for (const area &a : still_areas[pic])
        if (a.on) blend(a, plane, stride, w, h, 2);
}

}  // namespace soc::dspm
