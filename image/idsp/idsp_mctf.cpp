// The video MCTF (motion-compensated temporal filter): the request's four temporal curves built
// from their break points (or taken as given), the 572-byte configuration per channel and the
// channel's filter descriptor posted through the MCTF set-up.
#include <string.h>

#include <zq4/byteorder.h>

#include "idsp_internal.h"

using idsp::call;

namespace {

constexpr unsigned CFG = IDSP_MCTF_CFG_SIZE, CURVE_AT_CONTROL = 512, EXTRA_AT = 516, FLAG_AT = 519;
// The descriptor as MCTF_MV_STAB_SETUP takes it from its byte 4: enable, the configuration's
// address at 4, then theme 10 (the channel theme), the channel and stage 0 at 12.
constexpr unsigned DESC = 16, DESC_ADDR = 4, DESC_ROUTE = 12;

alignas(32) UB g_cfg[2][(CFG + 31) & ~31u];   // whole cache lines per channel
alignas(4) UB g_desc[2][DESC];

// One rise from a to b over [p, q): exact (curve mode 1) or through the 16-bit slope, rounded. A
// zero interval is a step (nothing to rise over).
int rise(int a, int b, int p, int q, int x, bool exact)
{
    if (q <= p) return b;
    const int64_t d = int64_t(b - a) * (x - p);
    if (exact) return int(a + d / (q - p));
    const int64_t slope = 65535 / (q - p);
    return int(a + ((d * slope + 32768) >> 16));
}

void build_curve(const idsp_video_mctf &r, int c, bool exact, UH out[64])
{
    const W a1 = r.alpha[c][0], a2 = r.alpha[c][1];
    if (a1 == -1 && a2 == -1) {
        memcpy(out, r.curve[c], 64 * sizeof(UH));
        return;
    }
    int t[4];
    for (int k = 0; k < 4; k++) t[k] = r.t[c][k] > 64 ? 64 : r.t[c][k];
    const bool two = !(a2 == 0 || t[2] == 0 || t[3] == 0);
    for (int x = 0; x < 64; x++) {
        int v;
        if (x < t[0]) v = a1;
        else if (!two) v = x < t[1] ? rise(a1, 255, t[0], t[1], x, exact) : 255;
        else if (x < t[1]) v = rise(a1, a2, t[0], t[1], x, exact);
        else if (x < t[2]) v = a2;
        else if (x < t[3]) v = rise(a2, 255, t[2], t[3], x, exact);
        else v = 255;
        out[x] = UH(v < 0 ? 0 : v > 0xffff ? 0xffff : v);
    }
}

// The configuration of a request: the four curves, then the control word and, in curve mode 1,
// the three further values and the flag.
void build_cfg(const idsp_video_mctf &r, UB *cfg)
{
    const bool one = r.curve_mode == 1;
    memset(cfg, 0, CFG);
    UH curve[64];
    for (int k = 0; k < 4; k++) {
        if (!one || k == 0) build_curve(r, k, one, curve);
        for (int x = 0; x < 64; x++) wr_le16(cfg + 128 * k + 2 * x, curve[x]);
    }
    if (one) {
        wr_le32(cfg + CURVE_AT_CONTROL, 0x00ffffffu);
        memcpy(cfg + EXTRA_AT, r.extra, 3);
        cfg[FLAG_AT] = 1;
    } else {
        UW w = 0;
        for (int k = 0; k < 4; k++) w |= UW(r.edge[k] & 63u) << (6 * k);
        wr_le32(cfg + CURVE_AT_CONTROL, w);
    }
}

void set_desc(int ch, UB enable)
{
    UB *d = g_desc[ch];
    memset(d, 0, DESC);
    d[0] = enable;
    wr_le32(d + DESC_ADDR, idsp::addr(g_cfg[ch]));
    d[DESC_ROUTE] = 10, d[DESC_ROUTE + 1] = UB(ch), d[DESC_ROUTE + 2] = 0;
}

}  // namespace

namespace idsp {

void mctf_init()
{
    for (int ch = 0; ch < 2; ch++) set_desc(ch, 1);
}

}  // namespace idsp

extern "C" void img_util_mctf_constant(UB *cfg, UH value)
{
    memset(cfg, 0, CFG);
    for (unsigned i = 0; i < 4 * 64; i++) wr_le16(cfg + 2 * i, value);
    wr_le32(cfg + CURVE_AT_CONTROL, 0xffffffffu);
    cfg[EXTRA_AT] = cfg[EXTRA_AT + 1] = cfg[EXTRA_AT + 2] = 255;
    cfg[FLAG_AT] = UB((cfg[FLAG_AT] | 1u) & ~0x12u);
}

extern "C" int img_dsp_set_video_mctf(img_path_id id, idsp_video_mctf *r)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_video_mctf");
    idsp::check(c, "[Error] enable=%d should be within [0:1] in %s ", r->enable, 0, 1);
    for (int k = 0; k < 4; k++)
        if ((r->alpha[k][0] == -1) != (r->alpha[k][1] == -1)) {
            log_printf_color(COLOR_RED, "[Error] alpha_1[%d]=%d, alpha_2[%d]=%d should be -1 in %s ", k, int(r->alpha[k][0]), k,
                             int(r->alpha[k][1]), c.name);
            r->alpha[k][0] = r->alpha[k][1] = -1;
            c.errors++;
        }
    const bool one = r->curve_mode == 1;
    if (!one)
        for (UB e : r->edge)
            if (e >= 64) {
                log_printf_color(COLOR_RED, "Error: img_dsp_set_video_mctf edge[0-4] should < 64");
                return -1;
            }
    if (!idsp::find(c)) return -1;
    UB *cfg = g_cfg[c.ch];
    build_cfg(*r, cfg);
    idsp::clean(cfg, CFG);
    set_desc(c.ch, r->enable != 0);
    return idsp::result(idsp_post.mctf(g_desc[c.ch]), c.errors);
}

extern "C" int img_dsp_set_video_mctf_enable(img_path_id id, UB enable)
{
    const int ch = img_util_get_ch_index(id);
    g_desc[ch][0] = enable != 0;
    return idsp_post.mctf(g_desc[ch]);
}

extern "C" int img_dsp_build_hdr_mctf(UB *cfg, UW level)
{
    if (!cfg) return -1;
    // One curve for every channel: from 0 up to full filtering between the two break points.
    idsp_video_mctf r{};
    r.enable = 1, r.curve_mode = 1;
    const UW t0 = level + 5 > 64 ? 64 : level + 5, t1 = 2 * t0 > 64 ? 64 : 2 * t0;
    for (int k = 0; k < 4; k++) r.t[k][0] = UB(t0), r.t[k][1] = UB(t1);
    r.extra[0] = r.extra[1] = r.extra[2] = 100;
    build_cfg(r, cfg);
    idsp::clean(cfg, CFG);
    return 0;
}

extern "C" const UB *img_dsp_get_video_mctf_cfg(img_path_id id) { return g_cfg[img_util_get_ch_index(id)]; }
