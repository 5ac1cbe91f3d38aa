// The warp core behind the sensor-image manager: its commands unpacked into the operations. A
// record argument is p2, or p1 when p2 is 0 (callers hand it either way).
#include <cstring>

#include <core/print.h>

#include "imgwarp/warp_core.h"
#include "imgwarp/warp_register.h"

namespace {

// When both words are 0 the result is null; each use below either tests for that or hands it to a
// setter that does.
template <typename T>
T *rec(UW p1, UW p2)
{
    return reinterpret_cast<T *>(uintptr_t(p2 ? p2 : p1));
}
// A word of 0 becomes a null pointer, which is what the tests on record fields rely on.
template <typename T>
T *ptr(UW p)
{
    return reinterpret_cast<T *>(uintptr_t(p));
}

// A source record of the manager's form into the core's.
img_warp_src src_of(const img_warp_src_rec &r) { return img_warp_src{r.blend, r.decay, r.grid_w, r.grid_h, r.table1, r.table2}; }

// The set-warp sequence: calculate with warp and CA, post both.
int set_warp(UW path)
{
    // Nothing is posted after a failed calculation.
    if (img_warp_core_calc(path, IMG_WARP_CALC_ALL) < 0) {
        log_printf("Calc warp fail.");
        return -1;
    }
    // The CA post runs even when the warp post failed. The warp's error wins in the result: r = -1
    // with c = -2 returns -1, while a good warp returns whatever the CA post gave.
    const int r = img_warp_set(path, 0);
    const int c = img_ca_set(path, 0);
    return r < 0 ? r : c;
}

// Only `path` is calculated here. Its warp and CA are posted first, then the warps of the two
// fixed paths, for which nothing is calculated in this sequence. Unlike set_warp, the first
// failure ends it, and the posts made before that stay in effect.
int set_warp_dual_vin(UW path)
{
    if (img_warp_core_calc(path, IMG_WARP_CALC_ALL) < 0) {
        log_printf("Calc single VIN warp fail.");
        return -1;
    }
    if (img_warp_set(path, 0) < 0) {
        log_printf("Issue single VIN warp fail.");
        return -1;
    }
    if (img_ca_set(path, 0) < 0) {
        log_printf("Issue single VIN ca fail.");
        return -1;
    }
    if (img_warp_set(0x1000a00, 0) < 0) {
        log_printf("Issue CH0 warp fail.");
        return -1;
    }
    if (img_warp_set(0x1010a00, 0) < 0) {
        log_printf("Issue CH1 warp fail.");
        return -1;
    }
    return 0;
}

// 0xb6001447: {sensor record, zoom x, zoom y, shift x, shift y, vertical extension}.
struct check_rec {
    UW ssr;
    UW zoom_x, zoom_y;
    W shift_x, shift_y;
    UW ext;
};

// 0xb6001449: p1 the zoom record, p2 {sensor record, crop out, dummy out}.
struct eis_rec {
    UW ssr, crop, dummy;
};

// Works on the sensor window the caller supplies, not on the current mode, and stores no zoom or
// shift. The crop is written first because the dummy window is derived from it, so the caller's
// crop record is both a result and an input of the second step.
int eis_win(const img_warp_zf_rec *z, const eis_rec *e)
{
    if (!z || !e || !e->ssr || !e->crop || !e->dummy) return -1;
    const img_warp_ssr_win *s = ptr<const img_warp_ssr_win>(e->ssr);
    img_warp_q16_win *crop = ptr<img_warp_q16_win>(e->crop);
    img_warp_core_calc_ssr_crop_win(s->width, s->height, z->zoom_x, z->zoom_y, z->shift_x, z->shift_y, z->ext, crop);
    UW main_w = 0, main_h = 0;
    // Both out pointers are valid, so this call cannot fail. It gives the stored request, so
    // main_h is 0 while no main window has been set.
    img_warp_core_get_main_win(0, &main_w, &main_h);
    img_warp_core_calc_eis_dummy_win(0, s->width, s->height, crop, main_h, ptr<img_warp_win>(e->dummy));
    return 0;
}

// 0xb6001080: p2 {virtual, sensor, main} window pointers.
struct transfer_rec {
    UW virt, ssr, main_win;
};

}  // namespace

// Depending on the command, p1 and p2 are plain values, paths, callbacks or record addresses, so
// each case unpacks its own form. A case returns the result of its operation; an unknown command
// is logged and returns -1.
extern "C" int img_warp_core_cmd(UW cmd, UW p1, UW p2)
{
    switch (cmd) {
    case IMG_WARP_CMD_S3D_SEL_SET: return img_warp_core_set_s3d_sel(UB(p1));
    case IMG_WARP_CMD_S3D_SEL_GET: return img_warp_core_get_s3d_sel(ptr<UB>(p1));
    case IMG_WARP_CMD_RSC_CB:
        return img_warp_core_set_rsc_cb(reinterpret_cast<img_warp_rsc_init_fn>(uintptr_t(p1)),
                                        reinterpret_cast<img_warp_rsc_line_fn>(uintptr_t(p2)));
    case IMG_WARP_CMD_RSC_INFO: {
        const UW *r = rec<const UW>(p1, p2);
        // The test must be on r itself, since r + 1 of a null record would pass the setter's own
        // null check. The setter skips the first word it is given, so r[2] and r[3] are what gets
        // stored.
        return r ? img_warp_core_set_rsc_info(r + 1) : -1;
    }
    case IMG_WARP_CMD_QV_WIN: return img_warp_core_set_qv_win(rec<const UW>(p1, p2));
    case IMG_WARP_CMD_REDUCE_VIN: {
        // The mode is only range-checked: the setter ignores it and keeps one flag for all modes.
        const UW mode = p1 & 0xff;
        if (mode >= IMG_MODE_NUMBER) {
            log_printf("img_warp_core_set_reduce_vin_win(): mode %d >= IMG_MODE_NUMBER %d", int(mode), IMG_MODE_NUMBER);
            return -1;
        }
        return img_warp_core_set_reduce_vin_win(mode, p2);
    }
    case IMG_WARP_CMD_TRANSFER: {
        // p1 already carries the mode, so the record can only come from p2 and there is no
        // fallback.
        const transfer_rec *t = ptr<const transfer_rec>(p2);
        if (!t) return -1;
        return img_warp_core_transfer_coord(p1 & 0xff, ptr<img_warp_coord_win>(t->virt), ptr<img_warp_coord_win>(t->ssr),
                                            ptr<img_warp_coord_win>(t->main_win));
    }
    case IMG_WARP_CMD_CA_CONFIG: return img_dsp_set_ca_config(p1, ptr<ca_warp_control>(p2));
    case IMG_WARP_CMD_CA_INFO: return img_ca_get_info(p1, ptr<ca_warp_control>(p2));
    case IMG_WARP_CMD_CA_SRC:
    case IMG_WARP_CMD_SRC: {
        const img_warp_src_rec *r = rec<const img_warp_src_rec>(p1, p2);
        if (!r) return -1;
        // A local copy is enough, because both setters copy the source into the core's state
        // before they return. The path comes from the record.
        const img_warp_src s = src_of(*r);
        return cmd == IMG_WARP_CMD_SRC ? img_warp_core_set_warp_info(r->path, &s) : img_ca_core_set_warp_info(r->path, &s);
    }
    case IMG_WARP_CMD_CA_SRC_2CH:
    case IMG_WARP_CMD_SRC_2CH: {
        // Here p1 is the left record and p2 the right one, so both are required. Only the left
        // record's path is used.
        const img_warp_src_rec *l = ptr<const img_warp_src_rec>(p1), *r = ptr<const img_warp_src_rec>(p2);
        if (!l || !r) return -1;
        const img_warp_src ls = src_of(*l), rs = src_of(*r);
        return cmd == IMG_WARP_CMD_SRC_2CH ? img_warp_core_set_warp_info_2ch(l->path, &ls, &rs)
                                           : img_warp_core_set_ca_info_2ch(l->path, &ls, &rs);
    }
    // A low byte of 0 asks about the video source, any other value about the still source.
    case IMG_WARP_CMD_HAS_CA: return img_warp_core_has_ca_src(p1 & 0xff, ptr<UB>(p2));
    case IMG_WARP_CMD_CALC_STILL_CA: return img_warp_core_calc_still_ca(p1 & 0xff);
    case IMG_WARP_CMD_SET: return set_warp(p1);
    // Only the low byte of p2 reaches the calculation as flags. This command calculates without
    // posting.
    case IMG_WARP_CMD_CALC: return img_warp_core_calc(p1, p2 & 0xff);
    case IMG_WARP_CMD_SET_DUAL_VIN: return set_warp_dual_vin(p1);
    case IMG_WARP_CMD_HAS_WARP: return img_warp_core_has_warp_src(p1 & 0xff, ptr<UB>(p2));
    case IMG_WARP_CMD_CONFIG: {
        // p2 {control record, pass descriptors, luma descriptor, chroma descriptor}; a still
        // mode's control is kept for its still block.
        const UW *r = ptr<const UW>(p2);
        // A p2 of 0 does not fail here: set_warp_config is called with four null pointers.
        return set_warp_config(p1, r ? ptr<const geo_warp_control>(r[0]) : nullptr, r ? ptr<const void>(r[1]) : nullptr,
                               r ? ptr<const void>(r[2]) : nullptr, r ? ptr<const void>(r[3]) : nullptr);
    }
    case IMG_WARP_CMD_INFO: {
        // p2 {control record out, pass descriptors out, luma out, chroma out}; the descriptors
        // only for a still mode (any may be 0).
        const UW *r = ptr<const UW>(p2);
        if (!r) return -1;
        // A low nibble from 1 to IMG_MODE_NUMBER - 1 is a still mode and needs all four words in
        // the record. Any other nibble takes the form below, which reads only r[0].
        if ((p1 & 0xf) != 0 && (p1 & 0xf) < IMG_MODE_NUMBER)
            return img_warp_still_get_info(p1 & 0xf, ptr<geo_warp_control>(r[0]), ptr<img_warp_pass_desc>(r[1]),
                                           ptr<img_warp_pass_desc>(r[2]), ptr<img_warp_pass_desc>(r[3]));
        return img_warp_get_info(p1, ptr<geo_warp_control>(r[0]));
    }
    case IMG_WARP_CMD_FLAG_A: return img_warp_core_set_mode_flag_a(UB(p1));
    // Both commands store the record. The set form may also calculate and post at once, while the
    // update form leaves that to a later calculation.
    case IMG_WARP_CMD_UPDATE_ZF:
    case IMG_WARP_CMD_SET_ZF: {
        const img_warp_zf_rec *z = rec<const img_warp_zf_rec>(p1, p2);
        if (!z) return -1;
        return cmd == IMG_WARP_CMD_SET_ZF ? img_warp_core_set_zf(z) : img_warp_core_update_zf(z);
    }
    case IMG_WARP_CMD_SHIFT_OFS: {
        const UW *r = rec<const UW>(p1, p2);
        // The casts bring back the sign of the offsets: a word of 0xffffffff is a shift of -1.
        return r ? img_warp_core_set_shift_ofs(r[0], W(r[1]), W(r[2])) : -1;
    }
    case IMG_WARP_CMD_KEEP_ASPECT: return img_warp_core_set_cfa_keep_aspect(UB(p1));
    case IMG_WARP_CMD_DUMMY_MARGIN: {
        const UW *r = rec<const UW>(p1, p2);
        return r ? img_warp_core_set_dummy_margin(r[0], r[1], r[2], r[3], r[4]) : -1;
    }
    case IMG_WARP_CMD_MAIN_WIN: {
        const UW *r = rec<const UW>(p1, p2);
        return r ? img_warp_core_set_main_win(r[0], r[1], r[2]) : -1;
    }
    case IMG_WARP_CMD_MAIN_WIN_GET: {
        UW *r = rec<UW>(p1, p2);
        // The record is used both ways: word 0 is the path going in, words 1 and 2 receive the
        // width and height.
        return r ? img_warp_core_get_main_win(r[0], &r[1], &r[2]) : -1;
    }
    case IMG_WARP_CMD_GET_INFO: {
        UW *r = rec<UW>(p1, p2);
        // Word 0 selects the item and words 1 and 2 receive it. An unknown item returns -1 with
        // both of them already set to 0.
        return r ? img_warp_core_get_info(r[0], reinterpret_cast<W *>(&r[1]), reinterpret_cast<W *>(&r[2])) : -1;
    }
    case IMG_WARP_CMD_DZOOM: {
        const UW *r = rec<const UW>(p1, p2);
        return r ? img_warp_core_set_dzoom_factor(r[0], r[1], r[2]) : -1;
    }
    case IMG_WARP_CMD_CHECK_CROP: {
        const check_rec *c = rec<const check_rec>(p1, p2);
        if (!c || !c->ssr) return -1;
        return img_warp_core_check_ssr_crop(ptr<const img_warp_ssr_win>(c->ssr), c->zoom_x, c->zoom_y, c->shift_x,
                                            c->shift_y, c->ext);
    }
    case IMG_WARP_CMD_RECALC: return img_warp_core_recalc_warp();
    case IMG_WARP_CMD_EIS_WIN: return eis_win(ptr<const img_warp_zf_rec>(p1), ptr<const eis_rec>(p2));
    // The command itself fixes the selector, 0 for the video margins and 1 for the still slots,
    // which leaves p1 and p2 free for the two ratios.
    case IMG_WARP_CMD_DUMMY_RATIO_V: return img_warp_core_set_dummy_ratio(0, p1, p2);
    case IMG_WARP_CMD_DUMMY_RATIO_S: return img_warp_core_set_dummy_ratio(1, p1, p2);
    case IMG_WARP_CMD_RAW_SIZE: return img_warp_core_set_raw_size(p1, p2);
    default:
        log_printf("IS2 warp core 0x%x not built", unsigned(cmd));
        return -1;
    }
}

extern "C" void img_warp_register(void)
{
    // The state is reset before the entry point is handed out, so a command cannot run on unset
    // zoom factors or have its settings wiped by the reset. Calling this again drops every stored
    // setting.
    img_warp_core_init();
    is2_set_warp_core(img_warp_core_cmd);
    img_warp_still_register();
}
