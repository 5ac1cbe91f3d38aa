// The sensor-image manager "ZELV_IS2" (see aaa/is2.h): the component's operations, its lock
// words, the stored per-mode IDSP parameter pairs forwarded to the IDSP layer, the sensor queries
// (VIN status, mode switch, geometry, frame timing), the 3A statistics fetch and the routing of
// the vignette and warp cores' commands.
#include <stddef.h>
#include <string.h>

#include <core/print.h>
#include <core/util.h>
#include <itron.h>
#include <zq4/byteorder.h>

#include "aaa/aaa3a.h"
#include "aaa/is2.h"
#include "aaa/sensor.h"
#include "arch/cache.h"
#include "dsp/aaa_stat.h"
#include "dsp/dsp.h"
#include "dsp/iav_imgproc.h"
#include "dsp/idsp_api.h"
#include "dsp/idsp_batch.h"
#include "idsp/idsp.h"
#include "imgalgo/img_algo.h"
#include "storage/ff.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_ucode.h"

namespace {

// Lock words: bits 31-30 name one of four event flags, bits 29-0 the groups a command touches.
constexpr UW IS2_FLAGS = 4;
constexpr UW LOCK_BITS = 0x3fffffffu;
constexpr UW LOCK_PARAM = 0x40040000u;   // the component parameter record
constexpr UW LOCK_WARP = 0x42000000u;    // window conversion and warp queries
constexpr UW LOCK_HDR = 0x02000000u;     // the video-HDR records

enum refuse : UB { R_NONE = 0, R_DEC = 1, R_PIV = 2, R_HISO = 4 };

// One stored pair: the set command (the get is one above), the name its messages use, the record
// size, the modes it refuses, its lock word and the IDSP setter.
struct pair {
    UW set;
    const char *set_name, *get_name;
    UW size;
    UB refused;
    UW lock;
    int (*setter)(img_path_id id, void *rec);
    void *area;   // [IMG_MODE_NUMBER][IS2_CHANNELS] copies
};

// The copies of one kind (constant-initialised, as every table of the manager: the board's cold
// start clears the firmware's memory without running initialisers again).
template <typename T, UW Code>
T g_area[IMG_MODE_NUMBER][IS2_CHANNELS];
template <typename T, int (*F)(img_path_id, T *)>
int call_setter(img_path_id id, void *rec)
{
    return F(id, static_cast<T *>(rec));
}
int set_aa(img_path_id id, void *rec) { return img_dsp_set_anti_aliasing(id, *static_cast<UB *>(rec)); }
int set_retain(img_path_id id, void *rec) { return img_dsp_set_sharpening_signal_retain_level(id, *static_cast<UB *>(rec)); }
int set_coring(img_path_id id, void *rec) { return img_dsp_set_sharpening_coring(id, static_cast<UB *>(rec)); }
// The colour-correction record is the IDSP layer's request: the address of a CC 3D file and a word.
int set_cc(img_path_id id, void *rec) { return img_dsp_set_color_correction(id, static_cast<const idsp_cc_request *>(rec)); }
int set_resampler(img_path_id id, void *rec)
{
    UW index;
    memcpy(&index, rec, sizeof index);
    return img_dsp_set_resampler_strength(id, index);
}
typedef UB coring_table[256];

#define PAIR(code, name, T, refused, group, F)                                                         \
    pair { code, "set_" name, "get_" name, sizeof(T), refused, 0x00000001u << (group), call_setter<T, F>, \
           g_area<T, code> }

constexpr pair g_pairs[] = {
    PAIR(IS2_CMD_BLACK_LEVEL_SET, "static_black_level", idsp_black_level, R_DEC, 0, img_dsp_set_static_black_level),
    PAIR(IS2_CMD_BAD_PIXEL_SET, "auto_bad_pixel_correction", idsp_dbp, R_DEC, 1, img_dsp_set_dynamic_bad_pixel_correction),
    PAIR(IS2_CMD_LEAKAGE_SET, "cfa_leakage_filter", idsp_cfa_leakage, R_DEC, 2, img_dsp_set_cfa_leakage_filter),
    PAIR(IS2_CMD_CFA_NOISE_SET, "cfa_noise_filter", idsp_cfa_noise, R_HISO, 3, img_dsp_set_cfa_noise_filter),
    pair{IS2_CMD_ANTI_ALIASING_SET, "set_anti_aliasing", "get_anti_aliasing", 1, R_HISO, 1u << 4, set_aa, g_area<UB, IS2_CMD_ANTI_ALIASING_SET>},
    PAIR(IS2_CMD_VIGNETTE_SET, "vignette", idsp_vignette, R_DEC | R_PIV, 5, img_dsp_set_vignette_compensation),
    PAIR(IS2_CMD_WB_GAIN_SET, "wb_gain", idsp_wb_gain, R_NONE, 6, img_dsp_set_wb_gain),
    PAIR(IS2_CMD_LOCAL_EXPOSURE_SET, "local_exposure", idsp_local_exposure, R_NONE, 7, img_dsp_set_local_exposure),
    pair{IS2_CMD_COLOR_CORRECTION_SET, "set_color_correction", "get_color_correction", sizeof(idsp_cc_request), R_NONE,
         1u << 23, set_cc, g_area<idsp_cc_request, IS2_CMD_COLOR_CORRECTION_SET>},
    PAIR(IS2_CMD_TONE_CURVE_SET, "tone_curve", idsp_tone_curve, R_NONE, 8, img_dsp_set_tone_curve),
    PAIR(IS2_CMD_RGB2YUV_SET, "rgb_yuv_matrix", idsp_rgb2yuv, R_NONE, 9, img_dsp_set_rgb_to_yuv_matrix),
    PAIR(IS2_CMD_CHROMA_SCALE_SET, "chroma_scale", idsp_chroma_scale, R_NONE, 10, img_dsp_set_chroma_scale),
    PAIR(IS2_CMD_DGAIN_SAT_SET, "dgain_saturation_level", idsp_dgain_sat, R_NONE, 11, img_dsp_set_dgain_saturation_level),
    PAIR(IS2_CMD_GBGR_SET, "gb_gr_mismatch_correct", idsp_gbgr, R_NONE, 12, img_dsp_set_gbgr_mismatch),
    PAIR(IS2_CMD_DEMOSAIC_SET, "demosaic", idsp_demosaic, R_NONE, 13, img_dsp_set_demoasic),
    PAIR(IS2_CMD_SHARP_FIR_SET, "sharpening_fir", idsp_fir, R_NONE, 14, img_dsp_set_sharpening_fir),
    pair{IS2_CMD_CORING_SET, "set_coring", "get_coring", sizeof(coring_table), R_NONE, 1u << 15, set_coring,
         g_area<coring_table, IS2_CMD_CORING_SET>},
    pair{IS2_CMD_RETAIN_LEVEL_SET, "set_signal_retain_level", "get_signal_retain_level", 1, R_NONE, 1u << 16, set_retain,
         g_area<UB, IS2_CMD_RETAIN_LEVEL_SET>},
    PAIR(IS2_CMD_MIN_LEVEL_SET, "min_level", idsp_sharp_level, R_NONE, 17, img_dsp_set_sharpening_level_minimum),
    PAIR(IS2_CMD_OVERALL_LEVEL_SET, "overall_level", idsp_sharp_level, R_NONE, 18, img_dsp_set_sharpening_level_overall),
    PAIR(IS2_CMD_MAX_CHANGE_SET, "max_change", idsp_max_change, R_NONE, 19, img_dsp_set_sharpening_max_change),
    PAIR(IS2_CMD_SPATIAL_FILTER_SET, "spatial_filter", idsp_spatial_filter, R_NONE, 20, img_dsp_set_spatial_filter),
    PAIR(IS2_CMD_DIRECTIONAL_SET, "directional_sharpening", idsp_directional, R_NONE, 21, img_dsp_set_directional_sharpening),
    PAIR(IS2_CMD_CHROMA_MEDIAN_SET, "chroma_median_filter", idsp_chroma_median, R_NONE, 24, img_dsp_set_chroma_median_filter),
    pair{IS2_CMD_RESAMPLER_STRENGTH_SET, "set_resampler_strength", "get_resampler_strength", sizeof(UW), R_NONE, 1u << 22,
         set_resampler, g_area<UW, IS2_CMD_RESAMPLER_STRENGTH_SET>},
};

// Pairs of the 0xb6001100-0xb6001135 range this manager knows but does not serve yet.
struct pending {
    UW set;
    const char *name;
};
constexpr pending g_pending[] = {
    {IS2_CMD(0x102), "fpn_level"},
    {IS2_CMD(0x12e), "idsp_pair_0x12e"},
};

struct core_state {
    bool inited = false;
    ID mutex = 0;
    ID flags[IS2_FLAGS] = {};
    UB param[IS2_PARAM_SIZE] = {};
    is2_core_fn vignette = nullptr, warp = nullptr;
    UW standin_calls[64] = {};
    UW standin_count = 0;
    bool stat_valid = false;
    UB vin_cap[IS2_VIN_CAP_SIZE] = {};
    UW ss_ratio = 1;   // the slow-shutter ratio the exposure module last set
    UW oversampling = 0;
    is2_dsp_mem dsp_mem = {};
    is2_af_tile_cfg af_tiles[IMG_MODE_NUMBER][IS2_CHANNELS] = {};
    // Video HDR: the control block, the vHDR path's mixer of each channel, the tuning's HDR
    // parameters, the HDR table with its strength, and whether the tuning set the HDR frames.
    is2_hdr_ctrl hdr_ctrl = {};
    idsp_hdr_mixer hdr_mixer[IS2_CHANNELS] = {};
    UW hdr_params[IS2_HDR_PARAMS] = {};
    UW hdr_table = 0, hdr_strength = 0;
    bool hdr_frames = false;
};
core_state S;
is2_test_cmd_fn g_test_cmd = nullptr;   // outlives the state's clear
// The statistics records the last fetch gathered (kept apart: the state above is cleared through
// a temporary).
UB g_stat_cfa[AAA_CFA_SIZE], g_stat_rgb[AAA_RGB_SIZE];
// The colour-correction register buffer that the tuning loaders fill in place (its address is
// handed out; the state's clear leaves it where it is).
alignas(32) UB g_cc_reg[IS2_CC_REG_SIZE];

UB *copy_of(const pair &p, UW mode, UW ch) { return static_cast<UB *>(p.area) + (mode * IS2_CHANNELS + ch) * p.size; }

// Takes the groups of a lock word (all its bits at once) and clears them; the bits come back with
// lock_release.
ER is2_wait_flags(UW word)
{
    FLGPTN got = 0;
    const ID f = S.flags[word >> 30];
    const UW bits = word & LOCK_BITS;
    ER er = wai_flg(f, bits, TWF_ANDW, &got);
    if (er == E_OK) er = clr_flg(f, ~bits);
    if (er != E_OK) log_printf("is2_wait_flags wait flag failed ErrorCode: %d %x", int(er), unsigned(word));
    return er;
}
void lock_release(UW word) { set_flg(S.flags[word >> 30], word & LOCK_BITS); }

// Checks a per-mode command's mode and channel: the image mode, the modes the name refuses, and
// a channel the state holds (p1's channel field is a byte; the copies exist for two channels).
bool mode_ok(const char *name, UW mode, UW ch, UB refused)
{
    if (mode >= IMG_MODE_NUMBER) {
        log_printf("IS2 %s(): mode %d >= IMG_MODE_NUMBER %d", name, int(mode), IMG_MODE_NUMBER);
        return false;
    }
    if ((refused & R_DEC) && mode == IMG_MODE_DEC) {
        log_printf("IS2 %s(): NOT support DEC mode", name);
        return false;
    }
    if ((refused & R_PIV) && mode == IMG_MODE_LOW_ISO_PIV) {
        log_printf("IS2 %s(): NOT support PIV mode", name);
        return false;
    }
    if ((refused & R_HISO) && mode == IMG_MODE_HIGH_ISO_STILL) {
        log_printf("IS2 %s(): Not support IMG_MODE_HIGH_ISO_STILL mode", name);
        return false;
    }
    if (ch >= IS2_CHANNELS) {
        log_printf("IS2 %s(): channel %d >= channels %d", name, int(ch), int(IS2_CHANNELS));
        return false;
    }
    return true;
}

int pair_cmd(const pair &p, bool set, UW id, void *rec)
{
    const UW mode = IMG_ID_MODE(id), ch = IMG_ID_CHANNEL(id);
    if (!rec) return -1;
    if (!mode_ok(set ? p.set_name : p.get_name, mode, ch, p.refused)) return -1;
    if (set && p.set == IS2_CMD_BAD_PIXEL_SET) {
        const idsp_dbp *d = static_cast<const idsp_dbp *>(rec);
        if (d->hot_pixel_strength > 10 || d->dark_pixel_strength > 10) {
            log_printf("invalid hot/dark pixel strength %d, %d", int(d->hot_pixel_strength), int(d->dark_pixel_strength));
            return -1;
        }
    }
    if (is2_wait_flags(p.lock) != E_OK) return -1;
    UB *copy = copy_of(p, mode, ch);
    if (set)
        memcpy(copy, rec, p.size);
    else
        memcpy(rec, copy, p.size);
    lock_release(p.lock);
    // The copy is kept even when the pipeline refuses it: a later get returns the last value set.
    return set ? p.setter(id, rec) : 0;
}

// ---- the sensor queries ----

int current_status(sensor_status *st) { return sensor_cfg_get(0, SENSOR_CMD_CFG_GET_STATUS, nullptr, st); }

// The VIN status into `out`; without a record (the photo flow's window give-back asks under the
// mutex with none) only the query's result.
int vin_status(img_vin_status *out)
{
    sensor_status st{};
    sensor_mode_info mi{};
    const INT cur = SENSOR_MODE_CURRENT;
    if (current_status(&st) != 0 || sensor_cfg_get(0, SENSOR_CMD_CFG_GET_MODE_INFO, &cur, &mi) != 0) {
        log_printf("get_vin_status(): Cannot get sensor preview info");
        return -1;
    }
    if (!out) return 0;
    *out = img_vin_status{};
    out->width = mi.window.cap_width;
    out->height = mi.window.cap_height;
    out->rate_scale = mi.rate.time_scale;
    out->rate_units = mi.rate.units;
    out->mode = UW(st.mode);
    out->channel = 0;
    return 0;
}

int select_source(UW mode)
{
    log_printf("Select Video Source: 0x%X", unsigned(mode));
    sensor_mode_switch_script s{};
    s.total_stages = 1;
    s.flags = SENSOR_SWITCH_MODE;
    s.target_mode = INT(mode);
    // The exposure carries over; before the first mode the sensor's unity gain at 1/30 s.
    sensor_status st{};
    sensor_capabilities cap{};
    if (current_status(&st) == 0 && st.mode >= 0) {
        s.shutter_idx = st.shutter_idx[0], s.gain_idx = st.gain_idx[0];
    } else if (sensor_cfg_get(0, SENSOR_CMD_CFG_GET_CAPABILITIES, nullptr, &cap) == 0) {
        s.shutter_idx = cap.shutter_1_30, s.gain_idx = cap.gain_unity;
    }
    const int r = sensor_cfg_set(0, SENSOR_CMD_CFG_SET_MODE_SWITCH_SCRIPT, &s);
    log_printf("sensor_set_cfg  %d", r);
    if (r != 0) return r;
    const UW ev = SENSOR_EVENT_TIMER;
    return sensor_mode_set(0, SENSOR_CMD_MODE_SWITCH, &ev);
}

int frame_timing(UW cmd, is2_frame_timing *out)
{
    if (!out) return -1;
    sensor_mode_info mi{};
    const INT cur = SENSOR_MODE_CURRENT;
    if (sensor_cfg_get(0, SENSOR_CMD_CFG_GET_MODE_INFO, &cur, &mi) != 0) return -1;
    if (!mi.rate.time_scale || !mi.rate.units) {
        log_printf(cmd == IS2_CMD_MODE_TIMING    ? "[W4W] sensor_get_mode_timing: main_frate zero"
                   : cmd == IS2_CMD_FRAME_TIMING ? "[W4W] sensor_get_frame_timing: main_frate zero"
                                                 : "[W4W] sensor_get_s3d_frame_timing: main_frate zero");
        return -1;
    }
    out->time_scale = mi.rate.time_scale;
    out->ticks = mi.rate.units;
    out->fps_x1000 = UW(uint64_t(mi.rate.time_scale) * 1000 / mi.rate.units);
    return 0;
}

// Where channel 1's shutter and gain go: in an HDR mode of the main sensor its second exposure
// (sub-channel 1), otherwise the second sensor channel.
struct exposure_target {
    UW sensor, sub_channel;
};

exposure_target channel1_target()
{
    sensor_mode_info mi{};
    const INT cur = SENSOR_MODE_CURRENT;
    if (sensor_cfg_get(0, SENSOR_CMD_CFG_GET_MODE_INFO, &cur, &mi) == 0 && mi.hdr) return {0, 1};
    return {1, 0};
}

// The gain or shutter index of channel 0's first exposure, as one word.
int exposure_get(UW cmd, UW *out)
{
    if (!out) return -1;
    const UW sub = 0;
    if (cmd == IS2_CMD_GAIN_GET) {
        sensor_gain_rec g{};
        const int r = sensor_gain_get(0, SENSOR_CMD_GAIN_GET, &sub, &g);
        if (r == 0) *out = g.index;
        return r;
    }
    sensor_shutter_rec s{};
    const int r = sensor_eshr_get(0, SENSOR_CMD_ESHR_GET, &sub, &s);
    if (r == 0) *out = s.index;
    return r;
}

int hw_spec(sensor_hw_spec *out)
{
    sensor_hw_spec hw{};
    const int r = sensor_dev_get(0, SENSOR_CMD_DEV_GET_HW_SPEC, nullptr, &hw);
    if (r != 0) return r;
    log_printf("[W4W] Total pixels: %ux%u", unsigned(hw.array_width), unsigned(hw.array_height));
    if (out) *out = hw;
    return 0;
}

int geo_info(is2_geo_req *req)
{
    if (!req || !req->out) return -1;
    sensor_geometry_query q{};
    switch (req->type) {
    case IS2_GEO_CURRENT: q = {0, SENSOR_MODE_CURRENT}; break;
    case IS2_GEO_STILL:
        q = {0, req->mode == 0 ? SENSOR_MODE_CURRENT : req->mode};
        log_printf("IMG_GEO_STILL mode = %d/ %d", int(req->mode), int(q.mode));
        break;
    case IS2_GEO_KIND2: q = {2, req->mode}; break;
    case IS2_GEO_KIND6: q = {6, req->mode}; break;
    case IS2_GEO_KIND7: q = {7, req->mode}; break;
    case IS2_GEO_CURRENT3: q = {3, SENSOR_MODE_CURRENT}; break;
    case IS2_GEO_ANY4: q = {4, SENSOR_MODE_CURRENT}; break;
    default:
        log_printf("Unknown geo_type 0X%x", unsigned(req->type));
        memset(req->out, 0, offsetof(is2_geo_result, zero));
        return -1;
    }
    sensor_geometry g{};
    if (sensor_cfg_get(0, SENSOR_CMD_CFG_GET_GEOMETRY_INFO, &q, &g) != 0) {
        log_printf("get_geo_info(): SENSOR_CMD_CFG_GET_GEOMETRY_INFO failed.");
        return -1;
    }
    // Six words: the callers' result areas end before the zero word.
    const is2_geo_result r{g.start_x, g.start_y, g.width, g.height, g.aspect,
                           UW(g.h_num) << 24 | UW(g.h_den) << 16 | UW(g.v_num) << 8 | g.v_den, 0};
    memcpy(req->out, &r, offsetof(is2_geo_result, zero));
    return 0;
}

// The stereo geometry of this one-channel sensor: the normal view over the current window.
int s3d_geo(is2_s3d_geo *out)
{
    if (!out) return -1;
    sensor_mode_info mi{};
    const INT cur = SENSOR_MODE_CURRENT;
    *out = is2_s3d_geo{};
    if (sensor_cfg_get(0, SENSOR_CMD_CFG_GET_MODE_INFO, &cur, &mi) != 0) return -1;
    out->ch[0][0] = mi.window.cap_x;
    out->ch[0][1] = mi.window.cap_y;
    out->ch[0][2] = mi.window.cap_width;
    out->ch[0][3] = mi.window.cap_height;
    out->ch[0][4] = mi.v_num && mi.v_den >= mi.v_num ? UW(mi.v_den / mi.v_num) : 1;
    return 0;
}

// ---- the 3A statistics ----

int aaa_stat()
{
    // Through the IDSP layer's read, which takes off what the default black level put back into
    // the measured samples: the mode of the entries gathered (0 or more), or -1.
    const int r = img_dsp_get_aaa_stat(g_stat_rgb, g_stat_cfa);
    if (r < 0) return r;
    S.stat_valid = true;
    aaa_set_stat_ptrs(g_stat_cfa, g_stat_rgb);
    return r;
}

// ---- the cores ----

// A command of a core that has not registered is recorded and fails: nothing fills the caller's
// record.
int core(is2_core_fn fn, const char *kind, UW cmd, UW p1, UW p2)
{
    if (fn) return fn(cmd, p1, p2);
    S.standin_calls[S.standin_count % 64] = cmd;
    S.standin_count++;
    log_printf("IS2 %s core 0x%x not built", kind, unsigned(cmd));
    return -1;
}

bool in(UW cmd, UW lo, UW hi) { return cmd >= lo && cmd <= hi; }

// Ids of 0xb6001010-0xb6001141 that name no command: they answer 0 and do nothing.
bool names_nothing(UW cmd)
{
    struct span {
        UW lo, hi;
    };
    static constexpr span holes[] = {
        {IS2_CMD(0x012), IS2_CMD(0x01f)}, {IS2_CMD(0x02c), IS2_CMD(0x02c)}, {IS2_CMD(0x02e), IS2_CMD(0x02f)},
        {IS2_CMD(0x034), IS2_CMD(0x034)}, {IS2_CMD(0x03a), IS2_CMD(0x03f)}, {IS2_CMD(0x04c), IS2_CMD(0x04e)},
        {IS2_CMD(0x051), IS2_CMD(0x051)}, {IS2_CMD(0x053), IS2_CMD(0x054)}, {IS2_CMD(0x095), IS2_CMD(0x0ff)},
        {IS2_CMD(0x136), IS2_CMD(0x13f)},
    };
    for (const span &h : holes)
        if (in(cmd, h.lo, h.hi)) return true;
    return false;
}

// ---- the component operations ----

int is2_init()
{
    if (S.inited) {
        log_printf("ZELV img sensor2 has been inited.");
        return 0;
    }
    const is2_core_fn v = S.vignette, w = S.warp;
    S = core_state{};
    S.vignette = v, S.warp = w;
    const T_CMTX m = {TA_TFIFO, 0};
    const ER_ID mid = acre_mtx(&m);
    if (mid <= 0) {
        log_printf("ZELV_IS2 can't create mutex");
        return -1;
    }
    S.mutex = mid;
    for (ID &f : S.flags) {
        const T_CFLG c = {TA_TFIFO | TA_WMUL, LOCK_BITS};
        const ER_ID id = acre_flg(&c);
        if (id <= 0) {
            log_printf("ZELV_IS2 can't create flag");
            return -1;
        }
        f = id;
    }
    for (const pair &p : g_pairs) memset(p.area, 0, p.size * IMG_MODE_NUMBER * IS2_CHANNELS);
    S.inited = true;
    if (g_test_cmd) test_cmd_register("is2", g_test_cmd);
    return 0;
}

int is2_lock() { return loc_mtx(S.mutex) == E_OK ? 0 : -1; }
int is2_unlock() { return unl_mtx(S.mutex) == E_OK ? 0 : -1; }

int param_copy(UW id, UW ptr, bool set)
{
    if (id != IS2_PARAM) {
        log_printf("ZELV_IMG_SENSOR2 didn't have parameter %d", int(id));
        return -1;
    }
    void *p = reinterpret_cast<void *>(uintptr_t(ptr));
    if (!p || is2_wait_flags(LOCK_PARAM) != E_OK) return -1;
    if (set)
        memcpy(S.param, p, sizeof S.param);
    else
        memcpy(p, S.param, sizeof S.param);
    lock_release(LOCK_PARAM);
    return 0;
}
int is2_set(UW id, UW ptr, UW) { return param_copy(id, ptr, true); }
int is2_get(UW id, UW ptr, UW) { return param_copy(id, ptr, false); }
int is2_status(UW)
{
    log_printf("ZELV_IMG_SENSOR didn't implement status()");
    return -1;
}

template <typename T>
T *arg(UW p)
{
    return reinterpret_cast<T *>(uintptr_t(p));
}

// The VIN capture record: stored by the set, read back by the get (both under the mutex).
int vin_cap(bool set, UB *rec)
{
    if (!rec || is2_lock() != 0) return -1;
    if (set)
        memcpy(S.vin_cap, rec, sizeof S.vin_cap);
    else
        memcpy(rec, S.vin_cap, sizeof S.vin_cap);
    is2_unlock();
    return 0;
}

// A filled colour-correction register buffer: the manager's own (filled in place) or a copy
// into it, then handed to the IDSP layer as the CC reg file (which checks its size word). A
// buffer never filled (size word 0: the IDSP slots hand the manager's buffer back when they are
// set up, before any file was read) has nothing to load yet.
int cc_reg_set(const UB *buf)
{
    if (!buf || is2_lock() != 0) return -1;
    if (buf != g_cc_reg) memcpy(g_cc_reg, buf, sizeof g_cc_reg);
    is2_unlock();
    if (rd_le32(g_cc_reg + IS2_CC_REG_SIZE_OFS) == 0) return 0;
    const void *file = g_cc_reg;
    return img_dsp_load_cc_reg(&file);
}

// The DSP work memory the manager may use. Those that borrow the top of it for a while (the
// recorder's still memory, the CA chart analysis) set it lower and give it back; the manager only
// keeps the limit, under the mutex. The record form {base, size} comes at p1 with p2 0; the
// recorder's form gives base and size as the two words.
int dsp_mem_set(UW p1, UW p2)
{
    is2_dsp_mem m{p1, p2};
    if (p2 == 0) {
        const UW *rec = arg<const UW>(p1);
        if (!rec) return -1;
        m = is2_dsp_mem{rec[0], rec[1]};
    }
    if (is2_lock() != 0) return -1;
    S.dsp_mem = m;
    is2_unlock();
    return 0;
}

// The AF tile set-up of a mode: stored by the set, answered by the get (both under the mutex).
// The get's record comes at p2 with the path id at p1, or alone at p1 for the video mode.
int af_tiles(bool set, UW p1, UW p2)
{
    const UW id = p2 ? p1 : 0, rec = p2 ? p2 : p1;
    const char *name = set ? "set_af_statistics_info" : "get_af_statistics_info";
    const UW mode = IMG_ID_MODE(id), ch = IMG_ID_CHANNEL(id);
    if (!rec || !mode_ok(name, mode, ch, R_NONE) || is2_lock() != 0) return -1;
    is2_af_tile_cfg &c = S.af_tiles[mode][ch];
    if (set) {
        const is2_af_tile_set &in = *arg<const is2_af_tile_set>(rec);
        c = is2_af_tile_cfg{in.col_start,  in.row_start,  in.tile_width,   in.tile_height,
                            in.num_col,    in.num_row,    in.active_width, in.active_height};
    } else {
        *arg<is2_af_tile_cfg>(rec) = c;
    }
    is2_unlock();
    return 0;
}

// An IDSP batch group emptied: the record's first three bytes name it (theme, path, stage).
int batch_flush(const UB *rec)
{
    if (!rec) return -1;
    return flush_idsp_batch(rec[0], rec[1], rec[2]);
}

// A PROCESS_IDSP_BATCH_CMD from the manager's record: with a theme, the command closes that
// group (written into it as its end); with theme 0 it hands the buffer to the DSP.
int batch_process(const is2_batch_proc *r)
{
    if (!r) return -1;
    UB rec[IDSP_PROC_REC_SIZE];
    idsp_proc_rec_fill(rec, r->group_index, r->buf, r->size, 0, IDSP_BATCH_ADDR(r->theme, r->path, 0));
    return process_idsp_batch(rec);
}

// The IDSP configuration dump: p1 the file name, p2 the id (bits 0-15) and a channel (bits 16 and
// up, the multi-channel dump). Ids 0 to 7 are sections, 100 to 102 output ids; the DSP writes the
// section into the manager's dump buffer (zq4/dsp_ucode.h gives its size) and the bytes go to the
// file.
alignas(32) UB g_dump[IS2_DUMP_MAX];

int idsp_dump(const char *name, UW p2)
{
    const UW id = p2 & 0xffffu, ch = p2 >> 16;
    if (ch != 0) {
        log_printf("is2_multi_channel_dump not built");
        return -1;
    }
    const bool section = id <= 7;
    if (!section && (id < 100 || id > 102)) {
        log_printf("is2_dsp_dump_cfg(): Unknown id %d", int(id));
        return -1;
    }
    if (!name) return -1;
    const UW sec_size = DSP_IDSP_DUMP_SIZE;
    if (sec_size > sizeof g_dump) {
        log_printf("ASSERT! Allocated max_dump_size %d < sec_size %d, mem leackage!!", int(sizeof g_dump),
                   int(sec_size));
        return -1;
    }
    memset(g_dump, 0, sec_size);
    cache_flush_d_range(g_dump, sec_size);   // no dirty line may land over what the DSP writes
    UB req[12];
    wr_le32(req, UW(uintptr_t(g_dump)));
    wr_le32(req + 4, sec_size);
    wr_le32(req + 8, id);
    log_printf("idsp dump address is 0x%x, sec_id:%d", unsigned(uintptr_t(g_dump)), int(id));
    if (set_dsp_debug_2(req) < 0) return -1;
    // The command goes to the DSP with the next frame's commands and the DSP writes the section
    // at the frame after: its head's slot-size word, never 0, tells it is there.
    bool written = false;
    for (int n = 0; n < 8 && !written; n++) {
        if (iav_wait_vdsp(1, 500) < 0) break;
        cache_inv_d_range(g_dump, sec_size);
        written = rd_le32(g_dump + 8) != 0;
    }
    if (!written) {
        log_printf("is2_dump: the DSP wrote no section");
        return -1;
    }
    ff_file *f = ff_fopen(name, "w");
    if (!f) {
        log_printf("is2_dump: ff_fopen fail.");
        return -1;
    }
    int r = 0;
    if (ff_fwrite(g_dump, 1, sec_size, f) != sec_size) {
        log_printf("is2_dump: ff_fwrite fail");
        r = -1;
    }
    if (ff_fclose(f) < 0) {
        log_printf("is2_dump: ff_fclose fail");
        r = -1;
    }
    if (r == 0)
        log_printf(section ? "save sec %d dump:%s size = %d" : "save id %d dump:%s size = %d", int(id), name,
                   int(sec_size));
    return r;
}

// ---- video HDR ----

// VIDEO_HDR_PROC_CONTROL from the control block and the sensor's two HDR windows: one raw slice
// per exposure, each the window's size; a start offset left at 0 takes the window's first line
// in the stacked frame.
int hdr_ctrl_apply()
{
    sensor_geometry win[2] = {};
    const sensor_geometry_query q = {8, SENSOR_MODE_CURRENT};
    if (sensor_cfg_get(0, SENSOR_CMD_CFG_GET_GEOMETRY_INFO, &q, win) != 0) {
        log_printf("%s() %d, call sensor_get_cfg(SENSOR_CH_MAIN, SENSOR_CMD_CFG_GET_GEOMETRY_INFO, &geo_query_cmd, "
                   "&geo_query_msg) Fail",
                   "is2_dsp_get_hdr_sensor_ouput_window_info", __LINE__);
        return -1;
    }
    namespace V = dsp_wire::video_hdr_proc_control;
    using dsp_wire::dsp_field_named;
    constexpr unsigned BODY = 4;
    UB req[24] = {};
    static constexpr const dsp_field *offsets[4] = {
        &dsp_field_named(V::fields, "raw_daddr_start_offset[0]"), &dsp_field_named(V::fields, "raw_daddr_start_offset[1]"),
        &dsp_field_named(V::fields, "raw_daddr_start_offset[2]"), &dsp_field_named(V::fields, "raw_daddr_start_offset[3]")};
    static constexpr const dsp_field *slices[4] = {
        &dsp_field_named(V::fields, "raw_daddr_slice_idx[0]"), &dsp_field_named(V::fields, "raw_daddr_slice_idx[1]"),
        &dsp_field_named(V::fields, "raw_daddr_slice_idx[2]"), &dsp_field_named(V::fields, "raw_daddr_slice_idx[3]")};
    for (UW k = 0; k < 4; k++) {
        const UW given = S.hdr_ctrl.raw_daddr_start_offset[k];
        dsp_field_put(req, *offsets[k], given ? given : k < 2 ? win[k].start_y : 0, BODY);
        dsp_field_put(req, *slices[k], k < 2 ? k : 0, BODY);
    }
    dsp_field_put(req, dsp_field_named(V::fields, "raw_slice_width"), win[0].width, BODY);
    dsp_field_put(req, dsp_field_named(V::fields, "raw_slice_height"), win[0].height, BODY);
    dsp_field_put(req, dsp_field_named(V::fields, "raw_slice_number"), 2, BODY);
    return img_dsp_set_video_hdr_ctrl_info(IMG_ID_MAKE(0, 0, 11, 0), req);
}

// The frame record of the HDR video cycle, laid out as idsp_video_hdr_frames: its count says
// how many frames its tables hold. A tuning with more frames answers its count alone (the cycle
// then takes buffers for that many and asks again) instead of writing past the tables.
int hdr_frames_get(idsp_video_hdr_frames *r)
{
    if (!r || !S.hdr_frames) return -1;
    idsp_video_hdr_frames count_only = {};
    img_dsp_get_video_hdr_frames(&count_only);
    if (count_only.count > r->count) {
        r->count = count_only.count;
        return 0;
    }
    return img_dsp_get_video_hdr_frames(r);
}

int hdr_command(UW cmd, UW p1, UW p2)
{
    if (is2_wait_flags(LOCK_HDR) != E_OK) return -1;
    int r = 0;
    switch (cmd) {
    case IS2_CMD_HDR_CTRL_SET:
        if (const auto *c = arg<const is2_hdr_ctrl>(p2)) S.hdr_ctrl = *c;
        lock_release(LOCK_HDR);
        return hdr_ctrl_apply();
    case IS2_CMD_HDR_CTRL_GET:
        if (auto *c = arg<is2_hdr_ctrl>(p2)) *c = S.hdr_ctrl;
        else r = -1;
        break;
    case IS2_CMD_HDR_TABLE:
        S.hdr_table = p1, S.hdr_strength = p2;
        break;
    case IS2_CMD_HDR_FRAMES_SET:
        lock_release(LOCK_HDR);
        r = img_dsp_set_video_hdr_frames(arg<const idsp_video_hdr_frames>(p2 ? p2 : p1));
        if (r == 0) S.hdr_frames = true;
        return r;
    case IS2_CMD_HDR_FRAMES_GET:
        lock_release(LOCK_HDR);
        return hdr_frames_get(arg<idsp_video_hdr_frames>(p1 ? p1 : p2));
    case IS2_CMD_HDR_MIXER_SET:
    case IS2_CMD_HDR_MIXER_GET: {
        const UW ch = IMG_ID_CHANNEL(p1);
        auto *m = arg<idsp_hdr_mixer>(p2);
        if (!m || ch >= IS2_CHANNELS) {
            r = -1;
            break;
        }
        if (cmd == IS2_CMD_HDR_MIXER_GET) {
            *m = S.hdr_mixer[ch];
            break;
        }
        S.hdr_mixer[ch] = *m;
        lock_release(LOCK_HDR);
        // The copy is kept even when the pipeline refuses it, as for the other pairs.
        return img_dsp_set_hdr_mixer(p1, m);
    }
    case IS2_CMD_HDR_PARAMS_SET:
        if (const UW *w = arg<const UW>(p2 ? p2 : p1)) memcpy(S.hdr_params, w, sizeof S.hdr_params);
        else r = -1;
        break;
    case IS2_CMD_HDR_PARAMS_GET:
        if (UW *w = arg<UW>(p1 ? p1 : p2)) memcpy(w, S.hdr_params, 4 * sizeof(UW));
        else r = -1;
        break;
    default:
        log_printf("IS2 command 0x%x not built", unsigned(cmd));
        r = -1;
        break;
    }
    lock_release(LOCK_HDR);
    return r;
}

int is2_command(UW cmd, UW p1, UW p2)
{
    if ((cmd >> 12) != 0xb6001u) {
        log_printf("ZELV_IMG_SENSOR2: command ID wrong");
        return -1;
    }
    if (in(cmd, IS2_CMD_BLACK_LEVEL_SET, IS2_CMD_PAIRS_LAST)) {
        const UW set = cmd & ~1u;
        for (const pair &p : g_pairs)
            if (p.set == set) return pair_cmd(p, cmd == set, p1, arg<void>(p2));
        for (const pending &p : g_pending)
            if (p.set == set) {
                log_printf("IS2 %s: not built", p.name);
                return -1;
            }
        return 0;
    }
    if (in(cmd, IS2_CMD_VIGNETTE_FIRST, IS2_CMD_VIGNETTE_LAST)) {
        return core(S.vignette, "vignette", cmd, p1, p2);
    }
    if (in(cmd, IS2_CMD_WARP2_FIRST, IS2_CMD_WARP2_LAST)) {
        if (cmd == IS2_CMD_WARP_SEQUENCE && (is2_wait_flags(LOCK_WARP) != E_OK)) return -1;
        const int r = core(S.warp, "warp", cmd, p1, p2);
        if (cmd == IS2_CMD_WARP_SEQUENCE) lock_release(LOCK_WARP);
        return r;
    }
    if (cmd == IS2_CMD_HDR_CTRL_SET || cmd == IS2_CMD_HDR_CTRL_GET || in(cmd, IS2_CMD_HDR_TABLE, IS2_CMD_HDR_PARAMS_GET))
        return hdr_command(cmd, p1, p2);
    switch (cmd) {
    case IS2_CMD_VIN_STATUS: return vin_status(arg<img_vin_status>(p2 ? p2 : p1));
    case IS2_CMD_VIN_STATUS_LOCKED: {
        if (is2_lock() != 0) return -1;
        const int r = vin_status(arg<img_vin_status>(p2 ? p2 : p1));
        is2_unlock();
        return r;
    }
    case IS2_CMD_SELECT_SOURCE: {
        if (is2_lock() != 0) return -1;
        const int r = select_source(p1);
        is2_unlock();
        return r;
    }
    case IS2_CMD_AAA_STAT: return aaa_stat();
    // Group-command updates this chip has no stage for: they say so and do nothing.
    case IS2_CMD(0x02b): log_printf("This chip does not support set_cmd_proc_delay()"); return -1;
    case IS2_CMD(0x030): log_printf("This chip does not support is2_cmd_ext_grpcmd_update_fpn_corr()"); return -1;
    case IS2_CMD(0x032): log_printf("This chip does not support is2_cmd_ext_grpcmd_update_pipeline_id()"); return -1;
    case IS2_CMD_GAIN_SET: {
        const sensor_gain_rec g = {p1, 0, 0};
        return sensor_gain_set(0, SENSOR_CMD_GAIN_SET_LEVEL_IDX, &g);
    }
    case IS2_CMD_GAIN_SET_CH1: {
        const exposure_target t = channel1_target();
        const sensor_gain_rec g = {p1, t.sub_channel, 0};
        return sensor_gain_set(t.sensor, SENSOR_CMD_GAIN_SET_LEVEL_IDX, &g);
    }
    case IS2_CMD_SHUTTER_SET: {
        const sensor_shutter_rec s = {p1, SENSOR_SHUTTER_NORMAL, 0, 0};
        return sensor_eshr_set(0, SENSOR_CMD_ESHR_SET_SPEED_IDX, &s);
    }
    case IS2_CMD_SHUTTER_SET_CH1: {
        const exposure_target t = channel1_target();
        const sensor_shutter_rec s = {p1, SENSOR_SHUTTER_NORMAL, t.sub_channel, 0};
        return sensor_eshr_set(t.sensor, SENSOR_CMD_ESHR_SET_SPEED_IDX, &s);
    }
    case IS2_CMD_GAIN_GET:
    case IS2_CMD_SHUTTER_GET: return exposure_get(cmd, arg<UW>(p1));
    case IS2_CMD_TRANSLATED_SHUTTER: {
        auto *out = arg<sensor_translated_shutter>(p2);
        if (!out) return -1;
        return sensor_cfg_get(0, SENSOR_CMD_GET_TRANSLATED_ESHR_SPEED, &p1, out);
    }
    case IS2_CMD_HW_SPEC: return hw_spec(arg<sensor_hw_spec>(p1));
    case IS2_CMD_SS_RATIO_SET:
        S.ss_ratio = p1;
        return 0;
    case IS2_CMD_EXP_STYLE: return 2;
    case IS2_CMD_OVERSAMPLING:
        S.oversampling = p1;
        return 0;
    case IS2_CMD_DUAL_VIGNETTE: {
        UB *out = arg<UB>(p1);
        if (!out) return -1;
        *out = 0;   // one sensor channel
        return 0;
    }
    case IS2_CMD_S3D_GEO: return s3d_geo(arg<is2_s3d_geo>(p2));
    case IS2_CMD_MODE_TIMING:
    case IS2_CMD_FRAME_TIMING:
    case IS2_CMD_S3D_FRAME_TIMING: return frame_timing(cmd, arg<is2_frame_timing>(p2));
    case IS2_CMD_GEO_INFO: return geo_info(arg<is2_geo_req>(p2));
    case IS2_CMD_DSP_MEM_SET: return dsp_mem_set(p1, p2);
    case IS2_CMD_IDSP_DUMP: return idsp_dump(arg<const char>(p1), p2);
    case IS2_CMD_VIN_CAP_SET:
    case IS2_CMD_VIN_CAP_GET: return vin_cap(cmd == IS2_CMD_VIN_CAP_SET, arg<UB>(p1));
    case IS2_CMD_AF_TILE_SET:
    case IS2_CMD_AF_TILE_GET: return af_tiles(cmd == IS2_CMD_AF_TILE_SET, p1, p2);
    case IS2_CMD_BATCH_FLUSH: return batch_flush(arg<const UB>(p2));
    case IS2_CMD_BATCH_PROCESS: return batch_process(arg<const is2_batch_proc>(p2));
    case IS2_CMD_CC_REG_SET: return cc_reg_set(arg<const UB>(p2));
    case IS2_CMD_CC_REG_GET: {
        UW *out = arg<UW>(p2);
        if (!out) return -1;
        *out = UW(uintptr_t(g_cc_reg));
        return 0;
    }
    case IS2_CMD_IDSP_LIST_A:
    case IS2_CMD_IDSP_LIST_B: {
        is2_idsp_list *out = arg<is2_idsp_list>(p2);
        if (!out) return -1;
        *out = is2_idsp_list{0, nullptr};
        return 0;
    }
    default: break;
    }
    if (in(cmd, IS2_CMD_WARP_FIRST, IS2_CMD_CONVERT_WINDOW)) {
        if (is2_wait_flags(LOCK_WARP) != E_OK) return -1;
        const int r = core(S.warp, "warp", cmd, p1, p2);
        lock_release(LOCK_WARP);
        return r;
    }
    if (names_nothing(cmd)) return 0;
    // The other commands of the manager are not served yet: they fail and say so.
    log_printf("IS2 command 0x%x not built", unsigned(cmd));
    return -1;
}

}  // namespace

extern "C" {

const mw_component_ops is2_ops = {
    .init = is2_init,
    .lock = is2_lock,
    .unlock = is2_unlock,
    .set = is2_set,
    .get = is2_get,
    .command = is2_command,
    .status = is2_status,
};

int is2_register(void)
{
    int idx = -1;
    return mw_role_register(MW_ROLE_SENSOR_IMG, &is2_ops, &idx);   // (the registry runs init)
}

void is2_set_test_cmd(is2_test_cmd_fn fn) { g_test_cmd = fn; }

is2_dsp_mem is2_dsp_mem_get(void)
{
    if (is2_lock() != 0) return is2_dsp_mem{};
    const is2_dsp_mem m = S.dsp_mem;
    is2_unlock();
    return m;
}

void is2_reset(void)
{
    S = core_state{};
}

void is2_set_cores(is2_core_fn vignette, is2_core_fn warp)
{
    S.vignette = vignette;
    S.warp = warp;
}

void is2_set_warp_core(is2_core_fn warp) { S.warp = warp; }

UW is2_core_standin_calls(UW *out, UW max)
{
    const UW n = S.standin_count < 64 ? S.standin_count : 64;
    const UW k = n < max ? n : max;
    for (UW i = 0; i < k; i++) out[i] = S.standin_calls[(S.standin_count - k + i) % 64];
    return k;
}

const UB *is2_stat_cfa(void) { return S.stat_valid ? g_stat_cfa : nullptr; }
const UB *is2_stat_rgb(void) { return S.stat_valid ? g_stat_rgb : nullptr; }

}  // extern "C"
