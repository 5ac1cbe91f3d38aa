// The chroma noise filter shared by the video and the still pipelines, and the adaptation of the
// video filter's radius to the scaling ratio.
#include "idsp_internal.h"

using idsp::call;

namespace {

enum : UW { PIPE_VIDEO = 0, PIPE_LOW_ISO = 2, PIPE_MID_ISO = 4, PIPE_VIDEO2 = 8 };

// The video path's filter: the mode word it was last set with, the user's record, the radius
// adapted to the scaling ratio (0 until adapted: the largest) and the one the DSP has now.
struct video_chroma {
    img_path_id word;
    idsp_chroma_filter rec;
    bool have;
    UH adapted, applied;
} g_video;

UH adapted_radius() { return g_video.adapted ? g_video.adapted : 128; }

int post(call &c, const idsp_chroma_filter &r, UH radius)
{
    auto &img = c.cmd->ch[c.ch].cnf;
    idsp::put(img, FLD(chroma_noise_filter, "enable"), r.enable);
    idsp::put(img, FLD(chroma_noise_filter, "radius"), radius);
    idsp::put(img, FLD(chroma_noise_filter, "mode"), 0);
    idsp::put(img, FLD(chroma_noise_filter, "thresh_u"), r.noise_level[0]);
    idsp::put(img, FLD(chroma_noise_filter, "thresh_v"), r.noise_level[1]);
    idsp::put(img, FLD(chroma_noise_filter, "shift_center_u"), r.extent_fine[0]);
    idsp::put(img, FLD(chroma_noise_filter, "shift_center_v"), r.extent_fine[1]);
    idsp::put(img, FLD(chroma_noise_filter, "shift_ring1"), r.selectivity_fine);
    idsp::put(img, FLD(chroma_noise_filter, "shift_ring2"), r.selectivity_fine);
    idsp::put(img, FLD(chroma_noise_filter, "target_u"), r.original_blend_str[0]);
    idsp::put(img, FLD(chroma_noise_filter, "target_v"), r.original_blend_str[1]);
    idsp::route(img, c.id);
    return idsp_post.chroma_noise(img.b);
}

int apply_video(call &c, const idsp_chroma_filter &r)
{
    const UH radius = r.radius < adapted_radius() ? r.radius : adapted_radius();
    const int rv = post(c, r, radius);
    if (rv >= 0) g_video.applied = radius;
    return rv;
}

}  // namespace

extern "C" int img_dsp_set_chroma_filter(img_path_id id, idsp_chroma_filter *r)
{
    if (!r) return -1;
    call c;
    idsp::begin(c, id, "img_dsp_set_chroma_filter");
    idsp::check(c, "[Error] enable=%d should be within [0:1] in %s ", r->enable, 0, 1);
    for (int i = 0; i < 2; i++) idsp::check(c, "[Error] noise_level[%d]=%d should be within [0:255] in %s  ", r->noise_level[i], 0, 255, i);
    for (int i = 0; i < 2; i++) {
        idsp::check(c, "[Error] original_blend_str[%d]=%d should be within [0:256] in %s  ", r->original_blend_str[i], 0, 256, i);
        idsp::check(c, "[Error] extent_fine[%d]=%d should be within [0:256] in %s  ", r->extent_fine[i], 0, 256, i);
    }
    idsp::check(c, "[Error] selectivity_fine=%d should be within [0:256] in %s  ", r->selectivity_fine, 0, 256);
    if (r->radius != 32 && r->radius != 64 && r->radius != 128) {
        log_printf_color(COLOR_RED, "[Error] radius=%d should be one of  [32,64,128] in %s \n", int(r->radius), c.name);
        r->radius = r->radius < 64 ? 32 : 128;
        c.errors++;
    }
    const UW pipe = IMG_ID_MODE(id);
    if (pipe != PIPE_VIDEO && pipe != PIPE_LOW_ISO && pipe != PIPE_MID_ISO && pipe != PIPE_VIDEO2) {
        log_printf_color(COLOR_RED, "[Error] pipeline %u has no chroma filter in %s ", unsigned(pipe), c.name);
        return -1;
    }
    if (!idsp::find(c)) return -1;
    c.in->ch[c.ch].chroma = *r;
    int rv = 0;
    if (pipe == PIPE_VIDEO) {
        g_video.word = id, g_video.rec = *r, g_video.have = true;
        rv = apply_video(c, *r);
    } else if (pipe == PIPE_VIDEO2) {
        rv = post(c, *r, r->radius);
    }
    // The still chains read the record from the slot when they build their configuration block.
    return idsp::result(rv, c.errors);
}

extern "C" int img_dsp_get_chroma_filter(img_path_id id, idsp_chroma_filter *out)
{
    if (!out) return -1;
    call c;
    idsp::begin(c, id, "img_dsp_get_chroma_filter");
    if (!idsp::find(c)) return -1;
    *out = c.in->ch[c.ch].chroma;
    return 0;
}

extern "C" int img_dsp_set_chroma_filter_word(img_path_id id)
{
    g_video.word = id;
    if (!g_video.have) return 0;
    call c;
    idsp::begin(c, id, "img_dsp_set_chroma_filter_word");
    if (!idsp::find(c)) return -1;
    return apply_video(c, g_video.rec);
}

extern "C" int img_dsp_adapt_chroma_radius(UW out_w, UW out_h, UW in_w, UW in_h)
{
    if (!out_w || !out_h || !in_w || !in_h) return -1;
    uint64_t m = out_h < in_h ? out_h : in_h;
    UH radius;
    if (uint64_t(out_h) * 65536 / in_h > 0x80000) {
        radius = 32, m /= 2;
    } else {
        const uint64_t lh = uint64_t(out_h) * 192 / in_h, lw = uint64_t(out_w) * 192 / in_w;
        uint64_t l = lh < lw ? lh : lw;
        if (l < 32) l = 32;
        if (l >= 128) radius = 128, m /= 8;
        else if (l >= 64) radius = 64, m /= 4;
        else radius = 32, m /= 2;
    }
    if (m < 32) radius = 32;
    g_video.adapted = radius;
    if (!g_video.have) return 0;
    const UH want = g_video.rec.radius < radius ? g_video.rec.radius : radius;
    if (want == g_video.applied) return 0;
    call c;
    idsp::begin(c, g_video.word, "img_dsp_adapt_chroma_radius");
    if (!idsp::find(c)) return 0;
    apply_video(c, g_video.rec);
    return 0;
}
