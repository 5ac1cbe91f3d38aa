// The video HDR frames: each frame's local exposure, CFA noise and HDR mixer requests, kept in
// slot 0, and the HDR parameter area the DSP reads them from, one 192-byte block of built command
// images per frame.
#include <string.h>

#include <zq4/byteorder.h>

#include "idsp_internal.h"

namespace {

// Byte offsets of the three command images in a frame's block. Each starts with its 4-byte code,
// so the bodies are built at offset + 4.
constexpr UW CFA_AT = 0, LE_AT = 36, MIXER_AT = 56;

// The requests as given, kept so that they can be read back. block6 and block28 are only stored
// and returned; they do not enter the parameter area here.
struct hdr_frames {
    UW count;   // 0: not set
    idsp_local_exposure le[IDSP_HDR_FRAMES_MAX];
    idsp_cfa_noise cfa[IDSP_HDR_FRAMES_MAX];
    idsp_hdr_mixer mixer[IDSP_HDR_FRAMES_MAX];
    UB block6[IDSP_HDR_FRAMES_MAX][6];
    UB block28[28];
};
hdr_frames g_frames;

alignas(32) UB g_area[IDSP_HDR_FRAMES_MAX][IDSP_HDR_BLOCK];
// One curve buffer per frame, so building a frame's local exposure does not overwrite another's
// curve.
alignas(32) UB g_gain[IDSP_HDR_FRAMES_MAX][512];
bool g_area_ready;

// Writes the command codes once. Later requests rebuild only the bodies behind them, so the codes
// stay in place.
void init_area()
{
    memset(g_area, 0, sizeof g_area);
    for (UB *b : g_area) {
        wr_le32(b + CFA_AT, dsp_wire::cfa_noise_filter::code);
        wr_le32(b + LE_AT, dsp_wire::local_exposure::code);
        wr_le32(b + MIXER_AT, dsp_wire::hdr_mixer::code);
    }
    log_printf("size of hdr_param: %d", int(IDSP_HDR_BLOCK));
    g_area_ready = true;
}

}  // namespace

namespace idsp {

// A count of 0 makes the address getter fail, and the cleared flag makes the next request lay the
// area out again.
void hdr_reset()
{
    g_frames = hdr_frames{};
    g_area_ready = false;
}

}  // namespace idsp

// Builds with slot 0, channel 0 parameters. On a null request or a missing slot it returns
// silently, with both outputs unwritten.
extern "C" void img_util_local_exposure_build(const idsp_local_exposure *r, UB *curve, UB *body)
{
    idsp_input_param *in0;
    if (!r || get_input_param(0, &in0, nullptr) < 0) return;
    idsp::build_local_exposure(in0->ch[0], *r, curve, body);
}

// All checks come before the first store, so a refused request leaves the earlier frames intact.
extern "C" int img_dsp_set_video_hdr_frames(const idsp_video_hdr_frames *r)
{
    if (!r) return -1;
    if (r->count < 2 || r->count > IDSP_HDR_FRAMES_MAX) {
        log_printf_color(COLOR_RED, "Error: HDR number of frames %d out of [2,%d] range", int(r->count), IDSP_HDR_FRAMES_MAX);
        return -1;
    }
    if (!r->le || !r->cfa || !r->mixer || !r->block6 || !r->block28) return -1;
    idsp_input_param *in0;
    if (get_input_param(0, &in0, nullptr) < 0) return -1;
    hdr_frames &f = g_frames;
    f.count = r->count;
    memcpy(f.le, r->le, r->count * sizeof f.le[0]);
    memcpy(f.cfa, r->cfa, r->count * sizeof f.cfa[0]);
    memcpy(f.mixer, r->mixer, r->count * sizeof f.mixer[0]);
    memcpy(f.block6, r->block6, r->count * sizeof f.block6[0]);
    memcpy(f.block28, r->block28, sizeof f.block28);
    // Must run before the bodies are built, because it zeroes the whole area.
    if (!g_area_ready) init_area();
    const idsp_chan_param &p = in0->ch[0];
    // Only the first count blocks are rebuilt; those beyond keep their earlier contents.
    for (UW i = 0; i < f.count; i++) {
        UB *b = g_area[i];
        img_util_cfa_noise_build(&f.cfa[i], p.wb_norm, b + CFA_AT + 4);
        idsp::build_local_exposure(p, f.le[i], g_gain[i], b + LE_AT + 4);
        idsp::build_hdr_mixer(p, f.mixer[i], 0, b + MIXER_AT + 4);
    }
    idsp::clean(g_area, sizeof g_area);
    return 0;
}

// Null arrays are skipped, so a first call can fetch just the count to size them. block28 is a
// single block for all frames and is copied whatever the count.
extern "C" int img_dsp_get_video_hdr_frames(idsp_video_hdr_frames *r)
{
    if (!r) return -1;
    const hdr_frames &f = g_frames;
    r->count = f.count;
    if (r->le) memcpy(r->le, f.le, f.count * sizeof f.le[0]);
    if (r->cfa) memcpy(r->cfa, f.cfa, f.count * sizeof f.cfa[0]);
    if (r->mixer) memcpy(r->mixer, f.mixer, f.count * sizeof f.mixer[0]);
    if (r->block6) memcpy(r->block6, f.block6, f.count * sizeof f.block6[0]);
    if (r->block28) memcpy(r->block28, f.block28, sizeof f.block28);
    return 0;
}

// Returns the area's address as an integer, or -1 until a valid request has been stored.
extern "C" W img_dsp_get_video_hdr_param(void)
{
    if (g_frames.count < 2 || !g_area_ready) {
        log_printf_color(COLOR_RED, "Error: HDR number of frames has not been initialized");
        return -1;
    }
    return W(idsp::addr(g_area));
}
