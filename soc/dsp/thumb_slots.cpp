// The multi-scene slot buffers of the model's decoder: where the thumbnails decoded ahead of a
// page (MULTI_SCENE_DECODE_ADV_2) wait to be shown (MULTI_SCENE_DISPLAY), blended or rescaled.
//
// MULTI_SCENE_SETUP with a slot layout (its save flags set) lays the buffers out in DRAM at the
// top of the DSP's buffer (the init data's; a page or a still goes to its start): the small
// (type-0) buffers, then the large ones: the type-1 buffers and one more of their size after
// them, the type-2 buffer (the last slot). Each buffer is pitch x height x 2 bytes (room for a
// 4:2:2 picture); its picture lies at its top-left corner as NV12, the chroma plane pitch x height
// bytes after the luma. The pitch is the width rounded up to 32 bytes. A set-up without a layout
// (both save flags 0, what a page of thumbnails sends) leaves the buffers as they are; a new
// layout forgets what the buffers held. The decode message names both bases and pitches once a
// layout is known. A scene that names a slot outside the layout is a model error.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "codec_internal.h"
#include "soc/cache.h"
#include "zq4/dsp_bits.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_ucode.h"

namespace soc::dspm {
namespace {

namespace MSS = dsp_wire::multi_scene_setup;
template <dsp_wire::field_name N>
constexpr const dsp_field &F = dsp_wire::field<MSS::fields, N>;
constexpr uint32_t PITCH_ALIGN = 32;
constexpr uint32_t TYPE_SMALL = 0, TYPE_LARGE = 1, TYPE_LAST = 2;

struct region {
    uint32_t base = 0, pitch = 0, w = 0, h = 0, count = 0;   // ARM base
    uint32_t stride() const { return pitch * h * 2; }
};

struct slot_state {
    bool known = false;
    region small, large;   // large: the type-1 buffers and the type-2 one after them
    uint32_t large_type1 = 0;
    // The size of the picture each buffer got last: type << 16 | id.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> held;
} s;

// The region and index of {type, id}; false when it lies outside the layout.
bool locate(uint32_t type, uint32_t id, const region **r, uint32_t *index)
{
    if (!s.known) return false;
    if (type == TYPE_SMALL && id < s.small.count) {
        *r = &s.small, *index = id;
        return true;
    }
    if (type == TYPE_LARGE && id < s.large_type1) {
        *r = &s.large, *index = id;
        return true;
    }
    if (type == TYPE_LAST && s.large.count > s.large_type1) {
        *r = &s.large, *index = s.large_type1;
        return true;
    }
    return false;
}

}  // namespace

void slots_reset() { s = slot_state{}; }

void slots_setup(uint32_t cmd)
{
    const uint8_t *c = mem(cmd);
    const bool small = dsp_field_get(c, F<"if_save_thumbnail">) != 0;
    const bool large = dsp_field_get(c, F<"if_save_large_thumbnail">) != 0;
    if (!small && !large) return;
    slot_state n;
    if (small) {
        const uint32_t count8 = dsp_field_get(c, F<"total_thumbnail">);
        n.small.count = count8 ? count8 : dsp_field_get(c, F<"extra_total_thumbnail">);
        n.small.w = dsp_field_get(c, F<"saving_thumbnail_width">) & ~1u;
        n.small.h = dsp_field_get(c, F<"saving_thumbnail_height">) & ~1u;
    }
    n.large.w = dsp_field_get(c, F<"saving_large_thumbnail_width">) & ~1u;
    n.large.h = dsp_field_get(c, F<"saving_large_thumbnail_height">) & ~1u;
    if (n.large.w >= 2 && n.large.h >= 2) {
        n.large_type1 = large ? dsp_field_get(c, F<"total_large_thumbnail">) : 0;
        n.large.count = n.large_type1 + 1;
    }
    if ((n.small.count && (n.small.w < 2 || n.small.h < 2 || !picture_size_ok(n.small.w, n.small.h, "slot buffer"))) ||
        (n.large.count && !picture_size_ok(n.large.w, n.large.h, "slot buffer"))) {
        codec_error("MULTI_SCENE_SETUP: slot buffers of no size refused");
        return;
    }
    for (region *r : {&n.small, &n.large}) r->pitch = (r->w + PITCH_ALIGN - 1) & ~(PITCH_ALIGN - 1);
    const uint64_t total = uint64_t(n.small.count) * n.small.stride() + uint64_t(n.large.count) * n.large.stride();
    cache_device_reads(DSP_INIT_DATA_ADDR, DSP_INIT_DATA_SIZE);
    const uint32_t buf = arm_of(mem_rd32(DSP_INIT_DATA_ADDR + DSP_INIT_DSP_BUF_PTR));
    const uint32_t size = mem_rd32(DSP_INIT_DATA_ADDR + DSP_INIT_DSP_BUF_SIZE);
    if (!buf || total + PITCH_ALIGN > size || !dram_span_ok(buf, size, "DSP buffer")) {
        codec_error("MULTI_SCENE_SETUP: slot buffers of " + std::to_string(total) + " bytes do not fit the DSP buffer of " +
                    std::to_string(size));
        return;
    }
    n.small.base = uint32_t(((uint64_t(buf) + size) & ~uint64_t(PITCH_ALIGN - 1)) - total);
    n.large.base = n.small.base + n.small.count * n.small.stride();
    n.known = true;
    const bool same = s.known && s.small.base == n.small.base && s.small.stride() == n.small.stride() &&
                      s.small.count == n.small.count && s.large.base == n.large.base &&
                      s.large.stride() == n.large.stride() && s.large.count == n.large.count;
    if (same) n.held = std::move(s.held);
    s = std::move(n);
}

bool slot_buffer(uint32_t type, uint32_t id, slot_buf *b)
{
    const region *r = nullptr;
    uint32_t i = 0;
    if (!locate(type, id, &r, &i)) return false;
    b->y = r->base + i * r->stride();
    b->uv = b->y + r->pitch * r->h;
    b->pitch = r->pitch, b->w = r->w, b->h = r->h;
    return true;
}

bool slot_store(uint32_t type, uint32_t id, const std::vector<uint8_t> &nv12, uint32_t w, uint32_t h)
{
    slot_buf b;
    if (!slot_buffer(type, id, &b)) {
        codec_error("slot buffer " + std::to_string(type) + "/" + std::to_string(id) + " outside the slot layout");
        return false;
    }
    // A picture larger than the buffer is kept at the largest size of its aspect that fits.
    uint32_t sw = w, sh = h;
    if (sw > b.w || sh > b.h) {
        if (uint64_t(sw) * b.h > uint64_t(sh) * b.w) sh = uint32_t(uint64_t(sh) * b.w / sw), sw = b.w;
        else sw = uint32_t(uint64_t(sw) * b.h / sh), sh = b.h;
        sw = std::max<uint32_t>(2, sw & ~1u), sh = std::max<uint32_t>(2, sh & ~1u);
    }
    std::vector<uint8_t> fitted;
    const std::vector<uint8_t> *pic = &nv12;
    if (sw != w || sh != h) {
        scene_scale(nv12, w, h, sw, sh, fitted);
        if (fitted.empty()) return false;
        pic = &fitted;
    }
    for (uint32_t r = 0; r < sh; r++) std::copy_n(pic->data() + size_t(r) * sw, sw, mem(b.y) + size_t(r) * b.pitch);
    for (uint32_t r = 0; r < sh / 2; r++)
        std::copy_n(pic->data() + size_t(sw) * sh + size_t(r) * sw, sw, mem(b.uv) + size_t(r) * b.pitch);
    cache_device_writes(b.y, b.pitch * b.h * 2);
    s.held[type << 16 | id] = {sw, sh};
    return true;
}

bool slot_load(uint32_t type, uint32_t id, uint32_t in_w, uint32_t in_h, std::vector<uint8_t> &nv12, uint32_t *w,
               uint32_t *h)
{
    slot_buf b;
    if (!slot_buffer(type, id, &b)) {
        codec_error("slot buffer " + std::to_string(type) + "/" + std::to_string(id) + " outside the slot layout");
        return false;
    }
    uint32_t pw = in_w & ~1u, ph = in_h & ~1u;
    if (pw < 2 || ph < 2) {
        const auto it = s.held.find(type << 16 | id);
        if (it == s.held.end()) return false;   // never given a picture
        pw = it->second.first, ph = it->second.second;
    }
    pw = std::min(pw, b.w), ph = std::min(ph, b.h);
    cache_device_reads(b.y, b.pitch * b.h * 2);
    nv12.resize(size_t(pw) * ph * 3 / 2);
    for (uint32_t r = 0; r < ph; r++) std::copy_n(mem(b.y) + size_t(r) * b.pitch, pw, nv12.data() + size_t(r) * pw);
    for (uint32_t r = 0; r < ph / 2; r++)
        std::copy_n(mem(b.uv) + size_t(r) * b.pitch, pw, nv12.data() + size_t(pw) * ph + size_t(r) * pw);
    *w = pw, *h = ph;
    return true;
}

uint32_t slots_low() { return s.known ? s.small.base : 0; }

void slots_fill_msg(uint8_t *m)
{
    if (!s.known) return;
    dsp_wr32(m + DM_THUMB_BUF, s.small.count ? dsp_addr(s.small.base) : 0);
    dsp_wr32(m + DM_THUMB_BUF_PITCH, s.small.count ? s.small.pitch : 0);
    dsp_wr32(m + DM_LTHUMB_BUF, s.large.count ? dsp_addr(s.large.base) : 0);
    dsp_wr32(m + DM_LTHUMB_BUF_PITCH, s.large.count ? s.large.pitch : 0);
}

}  // namespace soc::dspm
