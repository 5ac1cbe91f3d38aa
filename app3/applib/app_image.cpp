// The image library (see app3/app_image.h): the image settings and their appliers, the start-up
// order of the pipeline's parameter tables, the re-initialisation after a video-input change,
// the HDR 3A switch and the encoder tuning by brightness.
#include <string.h>

#include <aaa/lens.h>
#include <core/print.h>
#include <dsp/dsp_mon.h>
#include <mwsys/registry.h>
#include <recorder/rawcap.h>
#include <system/cmdline.h>
#include <system/mw_startup.h>

#include "app3/app_dzoom.h"
#include "app3/app_image.h"
#include "app3/app_img_param.h"
#include "app3/app_lens.h"
#include "app3/app_photo.h"
#include "app3/app_sensor.h"
#include "app3/app_video.h"
#include "app3/applib.h"
#include "app3/standins.h"

namespace {

// Turns stored image settings into commands for the image pipeline. The setters only fill S; an
// applier reads a manager record, changes its own fields and writes the record back, and several
// do so just in capture mode 0. Start-up registers the parameter blocks, loads the colour tables
// and then sends the blocks, once until app_image_reset. It also installs the callback through
// which a video-input change reapplies the settings. Separately, a monitor hook watches the
// brightness and sends an encoder tuning when its level changes.
app_img_settings S;
int last_de, level0, level1, last_hdr;
bool started;

constexpr short ev_table[13] = {-32, -27, -21, -16, -11, -5, 0, 5, 11, 16, 21, 27, 32};

UW addr(const void *p) { return UW(uintptr_t(p)); }
int img(UW cmd, UW p1 = 0, UW p2 = 0) { return VQP_img_algo_cmd(cmd, p1, p2); }
bool in_video_preview() { return app_get_capture_mode() == 0; }
bool lens_zoom() { return app_lens_has_zoom() == 1; }
// A lens whose driver reports a focus motor (its AF runs in the 3A loop as a zoom lens's does).
bool lens_focus()
{
    UB info[LENS_INFO_BYTES] = {};
    return lens_get_info(info) == 0 && (info[LENS_INFO_CAPS] & LENS_CAP_FOCUS) != 0;
}

// A manager record read, changed and written back.
struct rec {
    UB b[APP_IMG_REC_SIZE] = {};
    void put16(UW at, UH v) { memcpy(b + at, &v, 2); }
    void put32(UW at, UW v) { memcpy(b + at, &v, 4); }
    UW get32(UW at) const
    {
        UW v;
        memcpy(&v, b + at, 4);
        return v;
    }
};
int get(UW cmd, rec &r) { return img(cmd, addr(r.b)); }
int set(UW cmd, const rec &r) { return img(cmd, addr(r.b)); }

// Photo capture mode 0 with submode 3 forces this AE field to 0 but leaves S.set12 alone, so the
// stored value comes back at the first apply after the submode is left.
UH set12_value()
{
    return app_photo_get_capture_mode() == 0 && app_photo_get_capture_submode() == 3 ? 0 : S.set12;
}

}  // namespace

// A colour style outranks the stored effect. Styles 1 to 5 map to effects 9 to 13 (style 3 gives
// 11), styles 6 to 8 turn the effect off, and 0 or anything above 8 falls through to S.de.
extern "C" int app_image_effective_de(void)
{
    const UB style = S.color_style;
    if (style >= 1 && style <= 5) return style + 8;
    if (style >= 6 && style <= 8) return 0;
    return S.de;
}

extern "C" int app_image_de_change(int effect)
{
    // The still tables are asked for again when the effect differs from the last one. last_de is
    // updated before anything is sent, so a failed command still counts as the last effect.
    const UW also = effect != last_de ? 1 : 0;
    last_de = effect;
    app_param_effect_cc(UW(effect), 0, also);
    app_param_effect_cc(UW(effect), 1, also);
    return img(IMG_CMD_DE, UW(effect));
}

namespace {

UW also_still() { return app_image_de_or_scene() ? 1 : 0; }

int vin_noop(UW) { return 0; }
int vin_changed_cb(UW arg) { return app_vin_changed(arg); }

const frmon_hook tune_hook = {app_image_enc_tune_tick};

// Keeps the encode mode as the photo parameter mode, except that the pipeline's mode word
// overrules it in two cases: word 1 with encode mode 2 gives 1, and word 0 with encode mode 1
// gives 2. It has to run before registration, which uses the stored mode to pick the photo ADJ
// block.
void photo_param_mode()
{
    const UB enc = app_video_get_enc_mode();
    UB mode = enc;
    if (img(IMG_CMD_MODE_WORD) == 1 && enc == 2) mode = 1;
    else if (img(IMG_CMD_MODE_WORD) == 0 && enc == 1) mode = 2;
    app_param_set_photo_mode(mode);
}

// The block of a registry entry, or null with a missing entry or block.
void *block_of(const char *name, UW type)
{
    app_param_entry *e = nullptr;
    return app_param_get(name, type, &e) == 0 && e ? e->block : nullptr;
}

}  // namespace

// --- settings --------------------------------------------------------------------------------
#define APP_IMG_DEFINE(name)                                   \
    extern "C" int app_image_set_##name(UB v)                  \
    {                                                          \
        S.name = v;                                            \
        return 0;                                              \
    }                                                          \
    extern "C" UB app_image_get_##name(void) { return S.name; }
// The generated setters store the value as given and send nothing; it reaches the pipeline when an
// applier runs. Range handling is therefore left to the appliers, as app_image_apply_ev does for
// its index.
APP_IMG_FIELDS(APP_IMG_DEFINE)
#undef APP_IMG_DEFINE

extern "C" int app_image_set_wb_gains(UW r, UW g, UW b)
{
    S.wb_gain[0] = r, S.wb_gain[1] = g, S.wb_gain[2] = b;
    return 0;
}
extern "C" int app_image_get_wb_gains(UW out[3])
{
    if (!out) return -1;
    memcpy(out, S.wb_gain, sizeof S.wb_gain);
    return 0;
}
extern "C" int app_image_get_settings(app_img_settings *out)
{
    if (!out) return -1;
    *out = S;
    return 0;
}
extern "C" void app_image_reset(void)
{
    S = app_img_settings{};
    last_de = level0 = level1 = last_hdr = 0;
    started = false;
}

// --- parameter senders -----------------------------------------------------------------------
extern "C" int app_image_init_adj_params(const char *name, UW type)
{
    app_param_entry *e = nullptr;
    int r;
    if (type == APP_PARAM_ADJ_VIDEO && name && strcmp(name, "adj_video_by_vin") == 0) r = app_param_get_by_vin(&e);
    else r = app_param_get(name, type, &e);
    switch (type) {
    case APP_PARAM_ADJ_VIDEO: case APP_PARAM_ADJ_STILL: break;
    case APP_PARAM_ADJ_PHOTO: log_printf("app_image_init_adj_params :ADJ_PARAM_PHOTO "); break;
    case APP_PARAM_ADJ_TABLE: log_printf("app_image_init_adj_params :ADJ_TABLE_PARAM "); break;
    default: log_printf("Unknown ADJ param type"); return -1;
    }
    if (r != 0 || !e || !e->block) return -1;
    // For the video, still and photo types e->block is a holder of pointers that registration
    // filled, so the pipeline receives the holder's address and not that of the sensor's block.
    return img(IMG_CMD_ADJ_PARAM, type, addr(e->block));
}

extern "C" int app_image_init_aaa_params(const char *name, UW type)
{
    if (type != APP_PARAM_AAA_DEFAULT && type != APP_PARAM_AAA_SENSOR01) {
        log_printf_color(COLOR_RED, "[RiviZoz - Image] <app_image_init_aaa_params> name = %s with invalid type = %d",
                         name ? name : "(null)", int(type));
        return -1;
    }
    UB *b = static_cast<UB *>(block_of(name, type));
    if (!b) return -1;
    // The byte is cleared in the registered block itself, not in a copy, so it stays 0 for the
    // next user of the block.
    if (!lens_zoom()) b[10] = 0;   // the focus enable of the block
    return img(IMG_CMD_AAA_PARAM, addr(b), type == APP_PARAM_AAA_DEFAULT ? 0 : 1);
}

extern "C" int app_image_init_de_params(UW type)
{
    void *b = block_of(type == APP_PARAM_DE_STILL ? "de_default_still" : "de_default_video", type);
    return b ? img(IMG_CMD_DE_PARAM, type, addr(b)) : -1;
}

extern "C" int app_image_init_multi_de_params(UW type)
{
    if (type != APP_PARAM_DE_VIDEO_MULTI && type != APP_PARAM_DE_STILL_MULTI) {
        log_printf("Unknown MULTI DE param type");
        return -1;
    }
    void *b = block_of(type == APP_PARAM_DE_VIDEO_MULTI ? "de_default_video_multi" : "de_default_still_multi", type);
    return b ? img(IMG_CMD_MULTI_DE, type, addr(b)) : -1;
}

extern "C" int app_image_init_scene_data(UW type)
{
    static const char *const names[5] = {"scene_data_s01", "scene_data_s02", "scene_data_s03", "scene_data_s04", "scene_data_s05"};
    if (type < APP_PARAM_SCENE_1 || type > APP_PARAM_SCENE_5) return -1;
    void *b = block_of(names[type - APP_PARAM_SCENE_1], type);
    return b ? img(IMG_CMD_SCENE_DATA, type, addr(b)) : -1;
}

extern "C" int app_image_init_still_idx(void)
{
    void *b = block_of("adj_still_idx", APP_PARAM_ADJ_STILL_IDX);
    return b ? img(IMG_CMD_STILL_IDX, addr(b)) : -1;
}

extern "C" int app_image_init_img_default(void)
{
    void *b = block_of("img_default", APP_PARAM_IMG_DEFAULT);
    return b ? img(IMG_CMD_IMG_DEFAULT, addr(b)) : -1;
}

// --- appliers --------------------------------------------------------------------------------
extern "C" int app_image_apply_adj(void)
{
    if (!in_video_preview()) return -1;
    rec adj, ae;
    get(IMG_CMD_ADJ_GET, adj);
    get(IMG_CMD_AE_GET, ae);
    ae.b[APP_AE_SET15] = S.set15;
    adj.b[0] = S.adj_mode;
    ae.b[APP_AE_SET11] = S.set11;
    ae.put16(APP_AE_SET12, set12_value());
    set(IMG_CMD_AE_SET, ae);
    return set(IMG_CMD_ADJ_SET, adj);
}

extern "C" int app_image_apply_ae_limit(void)
{
    if (!in_video_preview()) return -1;
    rec ae;
    get(IMG_CMD_AE_GET, ae);
    // A stored limit of 0, or a rate that is not positive, switches the limit off. The value byte
    // then keeps what the record held.
    const int limit = S.ae_fr_limit ? app_video_slow_shutter_fps(S.ae_fr_limit) : -1;
    ae.b[APP_AE_FR_ON] = limit > 0 ? 1 : 0;
    if (limit > 0) ae.b[APP_AE_FR_VALUE] = UB(limit);
    return set(IMG_CMD_AE_SET, ae);
}

extern "C" int app_image_apply_ae_photo_limit(void)
{
    if (!in_video_preview()) return -1;
    // Zero leaves the record alone, so a limit set earlier stays in force. A value of 1 does
    // remove it: anything nonzero but 2 gives a limit of -1, which clears the on byte.
    if (S.ae_photo_limit == 0) return 0;
    rec ae;
    get(IMG_CMD_AE_GET, ae);
    const int limit = S.ae_photo_limit == 2 ? app_photo_vout_frames(2) : -1;
    ae.b[APP_AE_PHOTO_ON] = limit > 0 ? 1 : 0;
    if (limit > 0) ae.b[APP_AE_PHOTO_VALUE] = UB(limit);
    return set(IMG_CMD_AE_SET, ae);
}

extern "C" int app_image_apply_ae_set12(void)
{
    if (!in_video_preview()) return -1;
    rec ae;
    get(IMG_CMD_AE_GET, ae);
    ae.put16(APP_AE_SET12, set12_value());
    return set(IMG_CMD_AE_SET, ae);
}

extern "C" int app_image_apply_ae_set15(void)
{
    if (!in_video_preview()) return -1;
    rec ae;
    get(IMG_CMD_AE_GET, ae);
    ae.b[APP_AE_SET15] = S.set15;
    return set(IMG_CMD_AE_SET, ae);
}

extern "C" int app_image_apply_ev(void)
{
    rec ae;
    get(IMG_CMD_AE_GET, ae);
    // The table value is doubled and stored as a signed 16-bit number: index 0 gives -64, written
    // as 0xffc0, index 6 gives 0 and index 12 gives 64. An index of 13 or more also gives 0.
    const short v = S.ev_idx < 13 ? ev_table[S.ev_idx] : 0;
    ae.put16(APP_AE_EV, UH(short(2 * v)));
    return set(IMG_CMD_AE_SET, ae);
}

extern "C" int app_image_apply_scene(void)
{
    int r = 0;
    for (UW pipe = 0; pipe < 2; pipe++) {
        UW cur = 0;
        img(IMG_CMD_SCENE_GET, pipe, addr(&cur));
        // The pipe number doubles as post: pipe 0 may load the video tables, pipe 1 records the
        // choice and tries only the still ones. The colour step is skipped when the pipe already
        // runs S.scene, while the scene command is sent in either case.
        if (cur != S.scene) app_param_scene_cc(S.scene, pipe, 1);
        r = img(IMG_CMD_SCENE_SET, pipe, S.scene);
        if (pipe == 0) {
            UW strength = S.scene_strength;
            img(IMG_CMD_SCENE_STRENGTH, 0, addr(&strength));
        }
    }
    return r;
}

namespace {
// A negative range changes the mode and keeps the rest of the record. Otherwise bytes 4 to 23 are
// zeroed before the range goes into both range fields, so nothing of an earlier setting survives
// beside it.
int focus_set(UW mode, int range)
{
    rec f;
    get(IMG_CMD_FOCUS_GET, f);
    f.put32(APP_FOCUS_MODE, mode);
    if (range >= 0) {
        for (UW at = 4; at < 24; at++) f.b[at] = 0;
        f.put16(APP_FOCUS_RANGE_A, UH(range));
        f.put16(APP_FOCUS_RANGE_B, UH(range));
    }
    return set(IMG_CMD_FOCUS_SET, f);
}
}  // namespace

// Settings 0 and 4 share mode 4, and 1 to 3 share mode 7; the range tells them apart, with 0
// keeping the one already in the record. A setting above 4 sends nothing and returns 0.
extern "C" int app_image_apply_focus(void)
{
    switch (S.focus) {
    case 0: return focus_set(4, -1);
    case 1: return focus_set(7, 0);
    case 2: return focus_set(7, 2);
    case 3: return focus_set(7, 3);
    case 4: return focus_set(4, 1);
    default: return 0;
    }
}

extern "C" int app_image_apply_focus_reset(UW arg)
{
    if (arg != 0) return app_image_apply_focus();
    return focus_set(7, 0);
}

// Settings up to 14 are modes for the WB record. Anything higher means manual gains, and auto
// white balance is switched off before they are read or sent. Choosing a mode later does not
// switch it on again; app_image_apply_3a_enable does.
extern "C" int app_image_apply_wb(void)
{
    if (!in_video_preview()) return -1;
    if (S.wb <= 14) {
        rec wb;
        get(IMG_CMD_WB_GET, wb);
        wb.b[APP_WB_MODE] = S.wb;
        return set(IMG_CMD_WB_SET, wb);
    }
    rec en;
    get(IMG_CMD_3A_GET, en);
    en.b[APP_3A_AWB] = 0;
    set(IMG_CMD_3A_SET, en);
    if (S.wb_gain[0] == 0 && S.wb_gain[1] == 0 && S.wb_gain[2] == 0) {
        rec wb;
        get(IMG_CMD_WB_GET, wb);
        // Three zero gains mean none were set, so the manual setting starts from those in the
        // pipeline's record. They are kept in S, where app_image_get_wb_gains sees them too.
        for (UW i = 0; i < 3; i++) S.wb_gain[i] = wb.get32(APP_WB_GAINS + 4 * i);
    }
    UW gains[3] = {S.wb_gain[0], S.wb_gain[1], S.wb_gain[2]};
    return VQP_sensor_img_cmd(SIMG_CMD_WB_GAINS, 1, addr(gains));
}

// Gives a negative status on failure, which includes any capture mode but 0. It gives 1 when the
// colour style was handed to the raw capture's post-processing and 0 when there was nothing to
// hand over. The first flag lets style 0 be passed on as well.
extern "C" int app_de_config(void)
{
    const int r = app_image_apply_digital_effect();
    if (r < 0) {
        log_printf_color(COLOR_RED, "[RiviZoz - Digital Effect] <app_de_config> Failure, the return value = %d", r);
        return r;
    }
    if (S.color_style || rawcap_postproc.first) {
        rawcap_postproc.color_style = S.color_style;
        return 1;
    }
    return 0;
}

extern "C" int app_image_apply_3a_enable(void)
{
    if (!in_video_preview()) return -1;
    rec en;
    get(IMG_CMD_3A_GET, en);
    // Setting the AWB flag undoes the switch-off made for manual gains, so app_image_apply_wb has
    // to come after this call when S.wb is above 14.
    en.b[APP_3A_AE] = 1, en.b[APP_3A_AWB] = 1, en.b[APP_3A_ADJ] = 1;
    en.b[APP_3A_AF] = lens_zoom() || lens_focus() ? 1 : 0;
    return set(IMG_CMD_3A_SET, en);
}

extern "C" int app_image_apply_flicker(void)
{
    UB r[6] = {};
    if (app_photo_get_capture_mode() == 1) r[0] = 3, r[1] = 32, r[2] = 0, r[3] = 224;
    return img(IMG_CMD_FLICKER, addr(r));
}

extern "C" int app_image_apply_set9(void) { return in_video_preview() ? img(IMG_CMD_SETTING9, S.set9) : -1; }
extern "C" int app_image_apply_set10(void) { return in_video_preview() ? img(IMG_CMD_SETTING10, S.set10) : -1; }

// Each applier reads its record afresh, so the four that write AE fields add to one another
// instead of overwriting. Their statuses are dropped: 0 says only that the capture mode allowed
// the run. The AE limits are not included, which is why app_image_reinit applies the frame-rate
// one afterwards.
extern "C" int app_image_apply_settings(void)
{
    if (!in_video_preview()) return -1;
    app_image_apply_adj();
    app_image_apply_scene();
    app_image_apply_focus();
    app_image_apply_wb();
    app_image_apply_digital_effect();
    app_image_apply_set9();
    app_image_apply_set10();
    app_image_apply_flicker();
    app_image_apply_ev();
    app_image_apply_ae_set15();
    app_image_apply_ae_set12();
    return 0;
}

// --- start-up --------------------------------------------------------------------------------
extern "C" int app_image_init(void)
{
    photo_param_mode();
    // Before registration the entries without a holder have null blocks, and their senders would
    // return -1. Colour tables can be loaded after the binding done here, because the blocks
    // receive the fixed addresses of the buffers.
    app_param_register_all_bind(0);
    // Effect and scene selection look up their colour in the index filled here, so this step
    // precedes both.
    app_param_fill_cc_index();
    app_param_load_cc_reg();
    // An effect that names a colour wins over the scene, so the scene call after it usually finds
    // its tables already loaded.
    app_param_effect_cc(UW(app_image_effective_de()), 0, also_still());
    app_param_scene_cc(S.scene, 0, also_still());
    app_image_init_img_default();
    app_image_init_adj_params("adj_photo_default", APP_PARAM_ADJ_PHOTO);
    for (UW t = APP_PARAM_SCENE_1; t <= APP_PARAM_SCENE_5; t++) app_image_init_scene_data(t);
    app_image_init_still_idx();
    app_image_init_adj_params("adj_table_param", APP_PARAM_ADJ_TABLE);
    if (app_param_get_photo_mode() == 1) app_image_init_aaa_params("aaa_default_sensor01", APP_PARAM_AAA_SENSOR01);
    app_image_init_aaa_params("aaa_default", APP_PARAM_AAA_DEFAULT);
    app_image_init_de_params(APP_PARAM_DE_VIDEO);
    app_image_init_de_params(APP_PARAM_DE_STILL);
    app_image_init_multi_de_params(APP_PARAM_DE_VIDEO_MULTI);
    app_image_init_multi_de_params(APP_PARAM_DE_STILL_MULTI);
    app_param_select_vin(S.vin_range);
    app_image_init_adj_params(S.vin_range == 0 ? "adj_video_tv_default" : "adj_video_pc_default", APP_PARAM_ADJ_VIDEO);
    app_image_init_adj_params("adj_still_default", APP_PARAM_ADJ_STILL);
    using cb = int (*)(UW);
    const cb vin_cb = vin_changed_cb, noop = vin_noop;
    img(IMG_CMD_VIN_CB, UW(uintptr_t(vin_cb)), 0);
    img(IMG_CMD_VIN_CB_B, UW(uintptr_t(noop)), 0);
    img(IMG_CMD_VIN_CB_C, UW(uintptr_t(noop)), 0);
    struct {
        UH first, second;
    } caps = {0, 0};
    img(IMG_CMD_CAPS, addr(&caps));
    UB req[16] = {};
    // The request is built from the two figures just read: first plus one at byte 0 and nine times
    // second at byte 4. Figures of 3 and 4 give 4 and 36.
    const UH count = UH(caps.first + 1);
    const UW nine = 9u * caps.second;
    memcpy(req, &count, 2);
    memcpy(req + 4, &nine, 4);
    memset(req + 8, 0xff, 6);
    req[14] = 1, req[15] = 0;
    int r = img(IMG_CMD_CAPS_SET, addr(req));
    if (cmdline_exists("saf_mode", "iqa")) {
        // The pairs are static because the records carry their addresses, which would go stale on
        // return if the pipeline held on to them.
        static UH pair_a[2] = {0, 0}, pair_b[2] = {0x0401, 1};
        struct af_rec {
            UW zero;
            UW pair;
            UH one;
        };
        af_rec a = {0, addr(pair_a), 1}, b = {0, addr(pair_b), 1};
        img(IMG_CMD_STILL_AF, 0, addr(&a));
        r = img(IMG_CMD_STILL_AF, 2, addr(&b));
        log_printf("set Still AF to IQA mode");
    }
    return r;
}

extern "C" int app_img_lib_start(void)
{
    if (started) return 0;
    // Set before the start-up runs, so a failed app_image_init is not repeated: the next call
    // returns 0 until app_image_reset clears the flag.
    started = true;
    return app_image_init();
}

extern "C" int app_image_idsp_init(void)
{
    UB zero_a[16] = {}, zero_b[16] = {};
    VQP_sensor_img_cmd(SIMG_CMD_IDSP_B, addr(zero_a), 0);
    VQP_sensor_img_cmd(SIMG_CMD_IDSP_A, addr(zero_b), 0);
    constexpr UW lists[2] = {SIMG_CMD_IDSP_LIST_A, SIMG_CMD_IDSP_LIST_B};
    for (UW cmd : lists) {
        app_idsp_list list = {0, nullptr};
        if (VQP_sensor_img_cmd(cmd, 0, addr(&list)) >= 0 && list.table) app_param_load_idsp(list.table, list.count);
    }
    app_param_effect_cc(UW(app_image_effective_de()), 1, also_still());
    app_param_scene_cc(S.scene, 1, also_still());
    return 0;
}

// Still mode 1 refreshes the settings whatever arg holds; the other modes do so just for a nonzero
// arg. The ADJ block is sent before the AE limit in both branches. Raw capture is re-initialised
// only for a nonzero arg, which is passed on to it.
extern "C" int app_image_reinit(UW arg)
{
    if (app_get_still_mode() == 1) {
        app_image_apply_settings();
        // The still branch refreshes the photo ADJ block.
        app_image_init_adj_params("adj_photo_default", APP_PARAM_ADJ_PHOTO);
        if (in_video_preview()) app_image_apply_ae_limit();
    } else if (arg) {
        app_image_apply_settings();
        const char *name = nullptr;
        if (app_param_vin_name(&name) == 0) app_image_init_adj_params(name, APP_PARAM_ADJ_VIDEO);
        if (in_video_preview()) app_image_apply_ae_limit();
    }
    if (arg) rawcap_reinit(arg);
    return 0;
}

// --- HDR and encoder tuning ------------------------------------------------------------------
extern "C" int app_image_hdr_switch(void)
{
    const int flag = int(app_get_hdr_flag());
    int r = 0;
    if (flag == 1) {
        r = app_image_init_aaa_params("aaa_default_sensor01", APP_PARAM_AAA_SENSOR01);
        img(IMG_CMD_HDR_3A, 1);
    } else {
        img(IMG_CMD_HDR_3A, 0);
    }
    // Any change of the flag, on or off, resets the pipeline side and registers the blocks anew
    // before they are sent, since the senders use the pointers that registration stores.
    if (flag != last_hdr) {
        last_hdr = flag;
        img(IMG_CMD_HDR_RESET, 0);
        app_param_register_all_bind(0);
        app_image_init_adj_params("adj_table_param", APP_PARAM_ADJ_TABLE);
        app_image_init_aaa_params("aaa_default_sensor01", APP_PARAM_AAA_SENSOR01);
        app_image_init_adj_params("adj_video_pc_default", APP_PARAM_ADJ_VIDEO);
        r = app_image_init_aaa_params("aaa_default", APP_PARAM_AAA_DEFAULT);
    }
    return r;
}

extern "C" int app_image_enc_tune_start(void)
{
    return mw_monitor_cmd(MON_ADD_HOOK, get_mw_monitor(6), addr(&tune_hook));
}

extern "C" int app_image_enc_tune_stop(void)
{
    level0 = level1 = 0;
    return mw_monitor_cmd(MON_DEL_HOOK, get_mw_monitor(6), addr(&tune_hook));
}

// Runs as the monitor hook. The brightness, 16 bits at byte 2 of the exposure record, is turned
// into a tuning record and a level, and the record is sent only when the level moves. With level0
// at 0, a level of 2 is sent once, and later ticks that still give 2 send nothing.
extern "C" void app_image_enc_tune_tick(void)
{
    UB expo[32] = {};
    signed char t0[12] = {}, t1[12] = {};
    if (img(IMG_CMD_MODE_WORD) == 3) img(IMG_CMD_EXPOSURE_B, addr(expo));
    else img(IMG_CMD_EXPOSURE, 0, addr(expo));
    UH bright;
    memcpy(&bright, expo + 2, 2);
    int l0 = 0, l1 = level1;
    app_sensor_bright_tuning(bright, 0, t0, &l0);
    const bool second = app_sensor_get_mode_flag() == 1 && app_get_vin_mode() == 2;
    if (second) {
        // Clearing the buffer keeps the first brightness from passing for the second if the
        // command writes nothing.
        memset(expo, 0, sizeof expo);
        img(IMG_CMD_EXPOSURE_B, addr(expo));
        memcpy(&bright, expo + 2, 2);
        app_sensor_bright_tuning(bright, 1, t1, &l1);
    }
    if (l0 != level0) {
        t0[11] = 0;
        VQP_recorder_cmd(REC_CMD_ENC_TUNE, 0, addr(t0));
    }
    if (second && l1 != level1) {
        t1[11] = 1;
        VQP_recorder_cmd(REC_CMD_ENC_TUNE, 0, addr(t1));
    }
    level0 = l0, level1 = l1;
}

extern "C" int app_vin_changed(UW arg)
{
    app_image_reinit(arg);
    app_dzoom_vin_changed();
    return 0;
}

// --- small entries ---------------------------------------------------------------------------
extern "C" int app_image_get_last_de(void) { return last_de; }
extern "C" int app_image_minus_one(void) { return -1; }
extern "C" int app_image_zero(void) { return 0; }
extern "C" int app_image_de_or_scene(void) { return app_image_effective_de() != 0 || S.scene != 0 ? 1 : 0; }
extern "C" int app_image_video_colour_range(void) { return S.vin_range; }
// Flips the stored range only; neither the parameter selection nor the pipeline is told.
// app_img_cmd_1060 tells both, with a range from its caller.
extern "C" int app_img_vin_csc_toggle(void)
{
    S.vin_range = S.vin_range ? 0 : 1;
    return S.vin_range;
}

// --- command wrappers ------------------------------------------------------------------------
#define APP_IMG_DEF_P1(c) extern "C" int app_img_cmd_##c(UW p1) { return img(0xc5000000u | 0x##c##u, p1); }
// List entries are bare hex digits, pasted into both the name and the code: an entry 1234 would
// give app_img_cmd_1234 sending 0xc5001234.
#define APP_IMG_DEF_P1P2(c) extern "C" int app_img_cmd_##c(UW p1, UW p2) { return img(0xc5000000u | 0x##c##u, p1, p2); }
#define APP_SIMG_DEF_P1(c) extern "C" int app_simg_cmd_##c(UW p1) { return VQP_sensor_img_cmd(0xb6000000u | 0x##c##u, p1, 0); }
#define APP_SIMG_DEF_P1P2(c) \
    extern "C" int app_simg_cmd_##c(UW p1, UW p2) { return VQP_sensor_img_cmd(0xb6000000u | 0x##c##u, p1, p2); }
// A code that has a hand-written function of the same name below must stay out of these lists, or
// the function would be defined twice.
APP_IMG_P1_CMDS(APP_IMG_DEF_P1)
APP_IMG_P1P2_CMDS(APP_IMG_DEF_P1P2)
APP_SIMG_P1_CMDS(APP_SIMG_DEF_P1)
APP_SIMG_P1P2_CMDS(APP_SIMG_DEF_P1P2)

extern "C" int app_img_cmd_106d(UW p2) { return img(IMG_CMD_PASS_106D, 0, p2); }
extern "C" int app_img_cmd_1ef0(UW p1, UW value) { return img(IMG_CMD_SCENE_STRENGTH, p1, addr(&value)); }

namespace {
// The command fills a zeroed local record of two 16-bit figures and N bytes, 196 bytes in all for
// N = 192 and 8196 on the stack for N = 8192. Null outputs are skipped. The copy is made whatever
// the status, so a command that writes nothing yields zeros.
template <size_t N>
int copy_stats(UW cmd, UW p1, UH *first, UH *second, UB *out)
{
    struct {
        UH a, b;
        UB data[N];
    } r = {};
    const int res = img(cmd, p1, addr(&r));
    if (first) *first = r.a;
    if (second) *second = r.b;
    if (out) memcpy(out, r.data, N);
    return res;
}
}  // namespace

extern "C" int app_img_tile_luma(UW p1, UH *first, UH *second, UB out[192])
{
    return copy_stats<192>(IMG_CMD_TILE_LUMA, p1, first, second, out);
}
extern "C" int app_img_cmd_10b3(UW p1, UH *first, UH *second, UB out[8192])
{
    return copy_stats<8192>(IMG_CMD_TILE_HIST, p1, first, second, out);
}
extern "C" int app_img_cmd_10b5(UB p1, UW p2, UW p3)
{
    struct {
        UB a;
        UW b, c;
    } r = {p1, p2, p3};
    return img(IMG_CMD_PASS_10B5, addr(&r));
}
extern "C" int app_img_cmd_10b6(UB p1, UW p2, UW p3, UW p4, UW p5)
{
    struct {
        UB a;
        UW b, c, d, e;
    } r = {p1, p2, p3, p4, p5};
    return img(IMG_CMD_PASS_10B6, addr(&r));
}
extern "C" int app_img_cmd_1060(UW, UW b)
{
    app_param_select_vin(b);
    return img(IMG_CMD_VIDEO_RANGE, b);
}
// A non-null rec_1e3f decides for the B reading, and rec_1056 is then not touched; a caller who
// wants the other reading passes null first.
extern "C" int app_img_exposure_info(void *rec_1e3f, void *rec_1056)
{
    if (rec_1e3f) return img(IMG_CMD_EXPOSURE_B, addr(rec_1e3f));
    return img(IMG_CMD_EXPOSURE, 0, addr(rec_1056));
}
extern "C" int app_img_cmd_1e93(void) { return img(IMG_CMD_PASS_1E93); }
extern "C" int app_img_rec_cmd_1105(UW p2) { return VQP_recorder_cmd(REC_CMD_PASS_1105, 0, p2); }
extern "C" int app_simg_cmd_104a(UW p2) { return VQP_sensor_img_cmd(SIMG_CMD_PASS_104A, 0, p2); }
