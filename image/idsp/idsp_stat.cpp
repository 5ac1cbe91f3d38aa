// The 3A statistics windows: the AWB, AE and AF grids of slot 0, sent with the system's two
// statistics objects; while a default black level is set the pixel limits follow it, so the
// statistics keep leaving out the same dark and clipped pixels whatever black the DSP carries.
#include <string.h>

#include <zq4/byteorder.h>

#include "dsp/aaa_stat.h"
#include "dsp/idsp_cmds.h"
#include "idsp_internal.h"

using idsp::call;

namespace {

UW g_rgb_obj, g_cfa_obj;

UW lim14(int64_t v) { return UW(v < 0 ? 0 : v > 0x3fff ? 0x3fff : v); }

// The statistics set-up request (AAA_STATISTICS_SETUP as the IAV layer keeps it): the two FIFOs'
// bases and last bytes, the AWB grid with its limits, the AE grid with its limits, the AF grid, the
// two objects.
constexpr unsigned REQ_RGB_BASE = 4, REQ_CFA_BASE = 12, REQ_AWB = 20, REQ_AE = 40, REQ_AF = 56, REQ_RGB_OBJ = 72;

// A dual-channel path (themes 10 and 11): the grids within what the DSP gathers for two channels,
// then one statistics set-up per channel, with the two statistics objects and their buffers.
int send_dual(const idsp_aaa_stat_info &r, UB theme, UW awb_min, UW awb_max, UW ae_min, UW ae_max)
{
    if (r.awb[0] > 32 || r.awb[1] > 32 || r.ae[0] > 12 || r.ae[1] > 8 || r.af[0] > 12 || r.af[1] > 8) {
        log_printf_color(COLOR_RED, "Error: img_dsp_set_aaa_statistics_info dual-channel grids above 32x32 (AWB), 12x8 (AE) and 12x8 (AF)");
        return -1;
    }
    UW rgb[6], cfa[6];
    if (idsp_post.obj_buffer(g_rgb_obj, rgb) != 0 || idsp_post.obj_buffer(g_cfa_obj, cfa) != 0) {
        log_printf_color(COLOR_RED, "Error: img_dsp_set_aaa_statistics_info no statistics buffers for the dual channels");
        return -1;
    }
    alignas(4) UB q[AAA_STAT_REQ_SIZE];
    memcpy(q, iav_aaa_stat_request(), sizeof q);
    wr_le32(q + REQ_RGB_BASE, rgb[1]), wr_le32(q + REQ_RGB_BASE + 4, rgb[2]);
    wr_le32(q + REQ_CFA_BASE, cfa[1]), wr_le32(q + REQ_CFA_BASE + 4, cfa[2]);
    for (int i = 0; i < 8; i++) wr_le16(q + REQ_AWB + 2 * i, r.awb[i]);
    wr_le16(q + REQ_AWB + 16, awb_min), wr_le16(q + REQ_AWB + 18, awb_max);
    for (int i = 0; i < 6; i++) wr_le16(q + REQ_AE + 2 * i, r.ae[i]);
    wr_le16(q + REQ_AE + 12, ae_min), wr_le16(q + REQ_AE + 14, ae_max);
    for (int i = 0; i < 8; i++) wr_le16(q + REQ_AF + 2 * i, r.af[i]);
    wr_le32(q + REQ_RGB_OBJ, g_rgb_obj), wr_le32(q + REQ_RGB_OBJ + 4, g_cfa_obj);
    int rv = 0;
    for (UB ch = 0; ch < 2; ch++) {
        q[AAA_STAT_REQ_GRP] = theme, q[AAA_STAT_REQ_GRP + 1] = ch, q[AAA_STAT_REQ_GRP + 2] = 0;
        if (idsp_post.aaa_stat_dual(q, iav_aaa_stat_on()) != 0) rv = -1;
    }
    return rv;
}

}  // namespace

extern "C" void img_dsp_set_aaa_statistics_buffers(UW rgb_obj, UW cfa_obj)
{
    g_rgb_obj = rgb_obj;
    g_cfa_obj = cfa_obj;
}

namespace idsp {

UW stat_cfa_obj() { return g_cfa_obj; }

int send_aaa_statistics(call &c)
{
    idsp_input_param *in0;
    if (get_input_param(0, &in0, nullptr) < 0) return -1;
    if (!in0->aaa_set) return 0;   // no windows yet: nothing to follow the black level
    const idsp_aaa_stat_info &r = in0->aaa;
    UW awb_min = r.awb_pix_min, awb_max = r.awb_pix_max, ae_min = r.ae_pix_min, ae_max = r.ae_pix_max;
    const idsp_chan_param &p = in0->ch[0];
    if (p.def_blc_type != 0) {
        const W *o = p.gain_off;
        const int64_t a = p.def_blc_amount[1];
        const int64_t lo = (o[0] < o[1] ? (o[0] < o[2] ? o[0] : o[2]) : (o[1] < o[2] ? o[1] : o[2])) - a;
        const int64_t hi = (int64_t(o[0]) + 2 * int64_t(o[1]) + o[2]) / 4 - a;
        awb_min = lim14(int64_t(awb_min) + lo), awb_max = lim14(int64_t(awb_max) + hi);
        ae_min = lim14(int64_t(ae_min) + lo), ae_max = lim14(int64_t(ae_max) + hi);
    }
    UB awb[32] = {}, ae[24] = {}, af[24] = {};
    for (int i = 0; i < 8; i++) wr_le16(awb + 2 * i, r.awb[i]);
    wr_le32(awb + 16, awb_min);
    wr_le32(awb + 20, awb_max);
    wr_le32(awb + 24, g_rgb_obj);
    wr_le32(awb + 28, g_cfa_obj);
    for (int i = 0; i < 6; i++) wr_le16(ae + 2 * i, r.ae[i]);
    wr_le16(ae + 12, ae_min);
    wr_le16(ae + 14, ae_max);
    for (int i = 0; i < 8; i++) wr_le16(af + 2 * i, r.af[i]);
    for (UB *q : {ae, af}) {
        wr_le32(q + 16, g_rgb_obj);
        wr_le32(q + 20, g_cfa_obj);
    }
    in0->aaa_sent_awb_max = awb_max, in0->aaa_sent_ae_max = ae_max;
    const UW theme = IMG_ID_THEME(c.id);
    if (theme == 10 || theme == 11) return send_dual(r, UB(theme), awb_min, awb_max, ae_min, ae_max);
    const int a1 = idsp_post.awb_stat(awb), a2 = idsp_post.ae_stat(ae), a3 = idsp_post.af_stat(af);
    return a1 != 0 || a2 != 0 || a3 != 0 ? -1 : 0;
}

}  // namespace idsp

extern "C" int img_dsp_set_aaa_statistics_info(img_path_id id, const idsp_aaa_stat_info *r)
{
    if (!r) return -1;
    call c;
    idsp::begin(c, id, "img_dsp_set_aaa_statistics_info");
    idsp_input_param *in0;
    if (!idsp::find(c) || get_input_param(0, &in0, nullptr) < 0) return -1;
    in0->aaa = *r;
    in0->aaa_set = 1;
    return idsp::send_aaa_statistics(c);
}

namespace {

// One window alone: the black adjustment of the AE and AWB limits (lowered by the green default
// amount less the mean offset), the record kept in slot 0, the request posted.
int one_window(const char *name, int which, const UH *grid, int n, UW *lo, UW *hi)
{
    call c;
    idsp::begin(c, 0, name);
    idsp_input_param *in0;
    if (!idsp::find(c) || get_input_param(0, &in0, nullptr) < 0) return -1;
    const idsp_chan_param &p = in0->ch[0];
    UW mn = lo ? *lo : 0, mx = hi ? *hi : 0;
    if (lo && p.def_blc_type != 0) {
        const int64_t t = int64_t(p.def_blc_amount[1]) - (int64_t(p.gain_off[0]) + 2 * int64_t(p.gain_off[1]) + p.gain_off[2]) / 4;
        mn = lim14(int64_t(mn) - t), mx = lim14(int64_t(mx) - t);
    }
    idsp_aaa_stat_info &r = in0->aaa;
    UB req[32] = {};
    for (int i = 0; i < n; i++) wr_le16(req + 2 * i, grid[i]);
    if (which == 0) {
        memcpy(r.awb, grid, sizeof r.awb);
        r.awb_pix_min = lo ? *lo : 0, r.awb_pix_max = hi ? *hi : 0;
        wr_le32(req + 16, mn), wr_le32(req + 20, mx), wr_le32(req + 24, g_rgb_obj), wr_le32(req + 28, g_cfa_obj);
        in0->aaa_sent_awb_max = mx;
        return idsp_post.awb_stat(req) != 0 ? -1 : 0;
    }
    if (which == 1) {
        memcpy(r.ae, grid, sizeof r.ae);
        r.ae_pix_min = UH(lo ? *lo : 0), r.ae_pix_max = UH(hi ? *hi : 0);
        wr_le16(req + 12, mn), wr_le16(req + 14, mx);
        in0->aaa_sent_ae_max = mx;
    } else {
        memcpy(r.af, grid, sizeof r.af);
    }
    wr_le32(req + 16, g_rgb_obj), wr_le32(req + 20, g_cfa_obj);
    return (which == 1 ? idsp_post.ae_stat(req) : idsp_post.af_stat(req)) != 0 ? -1 : 0;
}

}  // namespace

extern "C" int img_dsp_set_awb_statistics_info(const idsp_awb_window *r)
{
    UW lo = r->pix_min, hi = r->pix_max;
    return one_window("img_dsp_set_awb_statistics_info", 0, r->grid, 8, &lo, &hi);
}

extern "C" int img_dsp_set_ae_statistics_info(const idsp_ae_window *r)
{
    UW lo = r->pix_min, hi = r->pix_max;
    return one_window("img_dsp_set_ae_statistics_info", 1, r->grid, 6, &lo, &hi);
}

extern "C" int img_dsp_set_af_statistics_info(const idsp_af_window *r)
{
    return one_window("img_dsp_set_af_statistics_info", 2, r->grid, 8, nullptr, nullptr);
}
