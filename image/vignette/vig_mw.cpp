// The vignette middleware ("IMGMW"): calibration storages into full-view maps, the tables of the
// current window, flip and rotation, the post-process callback and the data lock.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <core/print.h>
#include <dsp/dsp.h>
#include <dsp/iav_status.h>
#include <dsp/vdsp.h>
#include <mwsys/registry.h>

#include "imgvig/vignette.h"
#include "vig_internal.h"

namespace {

// The low four bits are the core's image mode and bits 16 to 23 its video channel, so 0x10a00 is
// the second video channel and 5 the quick-view still slot.
constexpr img_path_id PATH_VIDEO = 0, PATH_VIDEO_R = 0x10a00, PATH_STILL = 1, PATH_QV = 5;
// Indexed by the REC_ values below; the two orders must stay equal.
constexpr img_path_id rec_path[4] = {PATH_VIDEO, PATH_VIDEO_R, PATH_STILL, PATH_QV};
enum { REC_VL, REC_VR, REC_STILL, REC_QV };

// The middleware's whole state. configured is set once a storage set has been loaded, status holds
// the flags of the last configuration, and still_pending marks a still table to be recomputed at
// the next geometry check.
struct mw_state {
    bool inited = false;
    UB configured = 0;
    // The shift fill_unity uses for its neutral tables; a load replaces it with the shift of the
    // loaded maps.
    UB gain_shift = 3;
    vig_geo cal_geo{};
    UB status = 0, still_pending = 0, color_channel = 0, flip = 0;
    ID lock = 0;
    bool held = false;   // the token is out (never set back a token nobody took)
    UW file_counter = 0;
    idsp_vignette rec[4]{};
    vig_fv_map map[3]{};   // normal, side A (load mode 1), side B (load mode 2)
    vig_s3d_geo still_s3d{};
    vig_geo dual_geo[2]{};
    vig_postproc_fn postproc = nullptr;
    vig_cb_fn second = nullptr, third = nullptr;
};
mw_state M;

// Set 0 serves load modes 0 and 1, set 1 serves mode 2. Loading mode 0 therefore replaces the
// gains of mode 1, and the other way round.
alignas(32) UH g_maps[2][VIG_CHANNELS][VIG_MAP_TABLE];
// The output tables, one group for each record in M.rec. The core's slots keep these addresses, so
// recomputing a group changes what the next apply sends.
alignas(32) UH g_out[4][VIG_CHANNELS][VIG_OUT_ENTRIES];
// Scratch for one channel of each storage, used under the data lock and overwritten for the next
// channel.
UH g_unpacked[VIG_STORAGE_MAX][VIG_MAP_TABLE];

template <class T> T *ptr(UW a) { return reinterpret_cast<T *>(uintptr_t(a)); }
UW addr(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

// Core commands and window queries both go through the sensor-image manager, so it must be
// registered before this middleware is used.
int simg(UW cmd, UW p1, UW p2) { return VQP_sensor_img_cmd(cmd, p1, p2); }

void point_record(int which)
{
    idsp_vignette &r = M.rec[which];
    r.tile_gain_addr = addr(g_out[which][0]);
    r.tile_gain_addr_green_even = addr(g_out[which][1]);
    r.tile_gain_addr_green_odd = addr(g_out[which][2]);
    r.tile_gain_addr_blue = addr(g_out[which][3]);
}

void point_map(vig_fv_map &m, int set)
{
    for (int c = 0; c < VIG_CHANNELS; c++) m.table[c] = addr(g_maps[set][c]);
}

// Writes gain 1 into a record's tables and sets the matching shift in the record: 1024 for shift
// 3, 256 for shift 1. The two belong together, since the same number means another gain under
// another shift.
void fill_unity(int which)
{
    const UH u = UH(0x80u << M.gain_shift);
    for (auto &t : g_out[which])
        for (UH &v : t) v = u;
    M.rec[which].gain_shift = M.gain_shift;
}

// A failed query counts as a single video channel.
bool dual_video()
{
    UB dual = 0;
    if (simg(VIG_SIMG_DUAL, addr(&dual), 0) < 0) return false;
    return dual == 1;
}

// The DSP state in which a table may be applied: encoding, not in timer mode, and in the raw-JPEG
// still mode only for still-capture modes 1 and 2.
bool dsp_allows()
{
    if (get_dsp_operation_mode() != 0) return false;
    const int enc = get_dsp_encode_op_mode();
    if (enc == 6) return false;
    if (enc == 5) {
        const int s = get_still_cap_mode();
        return s == 1 || s == 2;
    }
    return true;
}

// Whole-number sampling factor, at least 1; a zero denominator is treated as 1.
UW factor(UW num, UW den)
{
    const UW f = den ? num / den : num;
    return f ? f : 1;
}

// The sensor's 28-byte window answer as the core's five-word geometry.
struct simg_geo_out {
    // sampling packs four bytes from the top: horizontal numerator and denominator, then vertical
    // numerator and denominator.
    UW start_x, start_y, width, height, aspect, sampling, zero;
};
struct simg_geo_req {
    UW kind;
    UW mode;
    UW out;
};
// Builds the sampling word the core decodes. 0x02010201 gives 2 for both axes and becomes 2;
// 0x02010101 gives 2 across and 1 down and becomes 0x10201.
vig_geo to_geo(const simg_geo_out &g)
{
    const UW h = factor((g.sampling >> 24) & 0xffu, (g.sampling >> 16) & 0xffu);
    const UW v = factor((g.sampling >> 8) & 0xffu, g.sampling & 0xffu);
    return vig_geo{g.start_x, g.start_y, g.width, g.height, h == v ? v : (v | h << 8 | 0x10000u)};
}

// Hands both map sets to the registered callback by address, so it can change the gains in place.
// The caller must hold the lock, and the callback must not call anything that takes it, because
// the lock is not recursive. info lives for the duration of the call.
void postproc_locked()
{
    if (!M.postproc) return;
    vig_postproc_info info{};
    info.gain_shift = M.map[0].gain_shift;
    info.grid_w = VIG_MAP_W;
    info.grid_h = VIG_MAP_H;
    info.geo = M.cal_geo;
    for (int s = 0; s < 2; s++)
        for (int c = 0; c < VIG_CHANNELS; c++) info.table[s][c] = addr(g_maps[s][c]);
    M.postproc(&info);
}

// Stores the record in the core's slot for the path; the DSP gets it with VIG_CMD_APPLY.
int update_core(img_path_id path, int which) { return simg(VIG_CMD_UPDATE, path, addr(&M.rec[which])); }

}  // namespace

// ---- the data lock ----

int vig_lock(void)
{
    FLGPTN p = 0;
    // Bit 1 set means free. The flag was created with TA_CLR, so a successful wait clears it and
    // the next caller has to wait, up to the limit of 50.
    const ER r = twai_flg(M.lock, 1, TWF_ORW, &p, 50);
    if (r != E_OK) {
        log_printf("Wait vignette data lock fail, ErrorCode: %d", int(r));
        return -1;
    }
    M.held = true;
    return 0;
}

void vig_unlock(void)
{
    if (!M.held) return;
    // Cleared before the flag is set. Setting the flag may let a waiting task run at once and mark
    // the lock as held; clearing afterwards would wipe that mark and its unlock would do nothing.
    M.held = false;
    const ER r = set_flg(M.lock, 1);
    if (r != E_OK) log_printf("Unlock vignette data fail, ErrorCode: %d", int(r));
}

vig_geo vig_mw_cal_geo(void) { return M.cal_geo; }
int vig_mw_gain_shift(void) { return M.gain_shift; }

extern "C" void vig_unpack_gains(const UB *packed, UH *out)
{
    // Eight 10-bit gains in five little-endian words: one 80-bit little-endian stream a group.
    for (int g = 0; g < VIG_MAP_TABLE / 8; g++) {
        const UB *w = packed + 10 * g;
        for (int k = 0; k < 8; k++) {
            // Gain 3 starts at bit 30, which is byte 3 with shift 6, and uses bits 6 to 15 of the
            // two bytes; gain 4 starts cleanly at byte 5.
            const int bit = 10 * k, byte = bit >> 3, sh = bit & 7;
            const UW v = UW(w[byte]) | UW(w[byte + 1]) << 8;   // bit + 10 never passes byte + 1's end
            out[8 * g + k] = UH((v >> sh) & 0x3ffu);
        }
    }
}

extern "C" void img_vignette_reset(void)
{
    // (The lock belongs to the kernel it was made in, which a test has replaced: it is forgotten.)
    M = mw_state{};
    vig_calib_reset();
}

// Brings up the records, maps and lock with compensation off and neutral tables. A repeated call
// prints a message and keeps the state. img_vignette_cmd calls this on first use.
extern "C" int img_vignette_init(void)
{
    if (M.inited) {
        log_printf_color(COLOR_RED, "Error! IMGMW: vignette init by twice");
        return 0;
    }
    M = mw_state{};
    M.inited = true;
    for (int i = 0; i < 4; i++) {
        idsp_vignette got{};
        // Starting from the manager's record keeps its other fields. Its table addresses are then
        // replaced by point_record, so the order matters.
        if (simg(VIG_SIMG_GET_RECORD, rec_path[i], addr(&got)) == 0) M.rec[i] = got;
        M.rec[i].enable = 0;
        point_record(i);
        fill_unity(i);
        update_core(rec_path[i], i);
    }
    M.configured = 0;
    M.gain_shift = 3;
    simg_geo_out g{};
    simg_geo_req q{2, 0x80000000u, addr(&g)};
    // A missing calibration window is not fatal: cal_geo stays zero until a storage load supplies
    // it.
    if (simg(VIG_SIMG_GEO, 0, addr(&q)) == -1)
        log_printf("Error: vignette calibration info is not existed in sensor driver!");
    else
        M.cal_geo = to_geo(g);
    // Placeholder gains until a load. The map descriptors still have valid at 0, and the core
    // refuses to compute from such a map.
    memset(g_maps, 0xff, sizeof g_maps);
    point_map(M.map[0], 0);
    point_map(M.map[1], 0);
    point_map(M.map[2], 1);
    M.postproc = nullptr;
    M.second = M.third = nullptr;
    // An initial pattern of 1 creates the lock free.
    const T_CFLG c = {TA_TFIFO | TA_WMUL | TA_CLR, 1};
    const ER_ID id = acre_flg(&c);
    if (id <= 0) {
        log_printf_color(COLOR_RED, "IMGMW: cannot create the vignette data lock");
        // Lets the next command try the whole initialisation again.
        M.inited = false;
        return -1;
    }
    M.lock = id;
    return 0;
}

extern "C" UB img_vignette_get_status(void) { return M.status; }
extern "C" void img_vignette_set_still_pending(UB v) { M.still_pending = v; }
// Stored only; the two-channel update and the VIN change read it later.
extern "C" void img_vignette_set_flip(UB flip) { M.flip = flip; }
extern "C" UB img_vignette_get_color_channel(void) { return M.color_channel; }
extern "C" int img_vignette_cfg_color_channel(UB ch)
{
    if (ch > 4) {
        log_printf_color(COLOR_RED, "img_vignette_cfg_color_channel: Incorrect color channel!");
        return -1;
    }
    M.color_channel = ch;
    return 0;
}
extern "C" const idsp_vignette *img_vignette_record(int which) { return (which >= 0 && which < 4) ? &M.rec[which] : nullptr; }
// Gives direct access to the live gains, or null for a bad index. Hold the data lock while using
// the pointer, as the calibration dump does.
extern "C" UH *img_vignette_map_table(int set, int channel)
{
    return (set >= 0 && set < 2 && channel >= 0 && channel < VIG_CHANNELS) ? g_maps[set][channel] : nullptr;
}

// Recomputes the table for the current window, mode 0 for video and 1 for still, and stores it in
// the core. It does not send it to the DSP. It takes the data lock itself, so callers must have
// released it.
extern "C" int img_vignette_update_vignette_map(int mode)
{
    if (mode != 0 && mode != 1) {
        log_printf("Error: Unknown vignette update mode %d", mode);
        return -1;
    }
    simg_geo_out g{};
    simg_geo_req q{UW(mode), 0, addr(&g)};
    const int r = simg(VIG_SIMG_GEO, 0, addr(&q));
    if (r < 0) {
        log_printf("!!!Cannot get vignette geo. r %d", r);
        return -1;
    }
    // Without a stereo geometry (no stereo front end) the picture is the normal view.
    vig_s3d_geo s3d{};
    if (simg(VIG_SIMG_S3D_GEO, UW(mode), addr(&s3d)) < 0) s3d.sel = VIG_S3D_NORMAL;
    if (s3d.sel > VIG_S3D_RIGHT) {
        log_printf("s3d_geo.vin_output_sel is 3d Mode!! ");
        return -1;
    }
    const vig_geo geo = to_geo(g);
    int which = mode == 0 ? REC_VL : REC_STILL;
    if (vig_lock() < 0) return -1;
    int cr;
    switch (s3d.sel) {
    case VIG_S3D_NORMAL:
        log_printf_color(COLOR_RED, "s3d_geo.vin_output_sel == SENSOR_SBRG_S3D_NORMAL_ONLY");
        cr = simg(VIG_CMD_CALC, addr(&M.rec[which]), addr(&geo));
        break;
    case VIG_S3D_LEFT:
        log_printf_color(COLOR_RED, "s3d_geo.vin_output_sel == SENSOR_SBRG_S3D_LEFT_ONLY");
        // VIG_CMD_CALC reads the core's map 0, so the map of the chosen side is put there first.
        // It stays there until another map is set.
        simg(VIG_CMD_SET_FV_MAP, 0, addr(&M.map[2]));
        cr = simg(VIG_CMD_CALC, addr(&M.rec[which]), addr(&geo));
        break;
    default:
        log_printf_color(COLOR_RED, "s3d_geo.vin_output_sel == SENSOR_SBRG_S3D_RIGHT_ONLY");
        simg(VIG_CMD_SET_FV_MAP, 0, addr(&M.map[1]));
        which = REC_VR;
        cr = simg(VIG_CMD_CALC, addr(&M.rec[which]), addr(&geo));
        break;
    }
    vig_unlock();
    // A failed computation is not stored, so the core keeps its earlier record.
    if (cr < 0) return cr;
    return simg(VIG_CMD_UPDATE, mode == 0 ? PATH_VIDEO : PATH_STILL, addr(&M.rec[which]));
}

// Computes both video channels under one lock, so that they come from the same state of the maps:
// channel 0 from core map 0, channel 1 from core map 1. Both maps must have been handed over with
// VIG_CMD_SET_FV_MAP_2CH.
extern "C" int img_vignette_update_vignette_map_2ch(void)
{
    vig_s3d_geo s3d{};
    if (simg(VIG_SIMG_S3D_GEO, 0, addr(&s3d)) < 0) {
        log_printf("[%s] Get 3D geometry failed.", "img_vignette_update_vignette_map_2ch");
        return -1;
    }
    M.dual_geo[0] = s3d.ch[0];
    M.dual_geo[1] = s3d.ch[1];
    if (vig_lock() < 0) return -1;
    vig_calc_req q0{addr(&M.rec[REC_VL]), addr(&M.dual_geo[0]), 0};
    const int r0 = simg(VIG_CMD_CALC_MAP, 0, addr(&q0));
    // With flip set, the second channel uses the window of the first.
    vig_calc_req q1{addr(&M.rec[REC_VR]), addr(&M.dual_geo[M.flip ? 0 : 1]), 1};
    const int r1 = r0 < 0 ? r0 : simg(VIG_CMD_CALC_MAP, 0, addr(&q1));
    vig_unlock();
    if (r0 < 0) return r0;
    if (update_core(PATH_VIDEO, REC_VL) < 0) return -1;
    // The first channel is already stored at this point, even when the second one failed.
    if (r1 < 0) return r1;
    return update_core(PATH_VIDEO_R, REC_VR);
}

namespace {
// Recomputes what the status flags ask for and applies it. With status 0 it just sends the stored
// video record again.
int apply_with(bool two)
{
    int r = 0;
    if (M.status) {
        if (M.status & VIG_STATUS_VIDEO) r = two ? img_vignette_update_vignette_map_2ch() : img_vignette_update_vignette_map(0);
        // The still table is not computed here; img_vignette_check_geo does it when it sees the
        // mark.
        if (M.status & VIG_STATUS_STILL) M.still_pending = 1;
        if (M.status & VIG_STATUS_KEEP_STILL) {
            if (img_vignette_update_vignette_map(1) < 0) r = -1;
            // With the keep-still flag the still path is applied and the function ends, without
            // the video apply below.
            if (dsp_allows()) return simg(VIG_CMD_APPLY, PATH_STILL, 0) < 0 ? -1 : r;
            return r;
        }
    }
    // When the DSP state does not allow a table, the apply is skipped and is not an error.
    if (dsp_allows() && simg(VIG_CMD_APPLY, PATH_VIDEO, 0) < 0) r = -1;
    return r;
}

// The maps are reapplied after a change of the maps or the callback.
int reapply()
{
    if (!dual_video()) return img_vignette_apply();
    int r = 0;
    if (M.status & VIG_STATUS_VIDEO) r = img_vignette_update_vignette_map_2ch();
    if (dsp_allows() && simg(VIG_CMD_APPLY, PATH_VIDEO, 0) < 0) r = -1;
    return r;
}
}  // namespace

extern "C" int img_vignette_apply(void) { return apply_with(false); }
extern "C" int img_vignette_apply_2ch(void) { return apply_with(true); }

// Switches compensation by flags; unchanged flags return at once. The enable bits are set before
// the records are stored, because the core takes a copy. M.status changes last, so the code above
// can compare old and new flags.
extern "C" int img_vignette_set_config(UB f)
{
    if (f == M.status) return 0;
    const bool dual = dual_video();
    const UB was = M.status;
    int r = 0;
    M.rec[REC_VL].enable = M.rec[REC_VR].enable = f & 1u;
    // Without loaded maps, or with video off, the video tables become neutral. They are computed
    // from the maps only when the video flag goes from off to on.
    if (!M.configured || !(f & VIG_STATUS_VIDEO)) {
        fill_unity(REC_VL);
        if (dual) fill_unity(REC_VR);
    } else if (!(was & VIG_STATUS_VIDEO)) {
        r = dual ? img_vignette_update_vignette_map_2ch() : img_vignette_update_vignette_map(0);
    }
    if (update_core(PATH_VIDEO, REC_VL) < 0) r = -1;
    if (dual && update_core(PATH_VIDEO_R, REC_VR) < 0) r = -1;
    if (simg(VIG_CMD_APPLY, PATH_VIDEO, 0) < 0) r = -1;
    M.rec[REC_STILL].enable = (f >> 1) & 1u;
    // The still table is made neutral only if neither still flag needs it; turning still on defers
    // the computation to the next geometry check.
    if ((!M.configured || !(f & VIG_STATUS_STILL)) && !(f & VIG_STATUS_KEEP_STILL))
        fill_unity(REC_STILL);
    else if (!(was & VIG_STATUS_STILL))
        M.still_pending = 1;
    if (update_core(PATH_STILL, REC_STILL) < 0) r = -1;
    M.status = f;
    return r;
}

// Blends the storages of a set into one full-view map: mode 0 the normal view, 1 and 2 the two
// sides. The whole set is checked before the lock is taken, so a rejected set leaves the maps
// unchanged.
extern "C" int img_vignette_load_table(int mode, const vig_storage_set *set)
{
    if (!set || mode < 0 || mode > 2) return -1;
    const UW n = set->count;
    if (n == 0) {
        log_printf("Error! vignette storage num = 0");
        return -1;
    }
    if (n > VIG_STORAGE_MAX) {
        log_printf("Error! vignette storage num %d exceed limit!", int(n));
        return -1;
    }
    const vig_cal_storage *used[VIG_STORAGE_MAX];
    UW ratio[VIG_STORAGE_MAX];
    UW nused = 0, sum = 0;
    UB smallest = 0xff;
    for (UW i = 0; i < n; i++) {
        sum += set->ratio[i];
        // A zero ratio drops the entry before its storage is looked at, so its address may be
        // null.
        if (!set->ratio[i]) continue;
        const vig_cal_storage *s = ptr<const vig_cal_storage>(set->storage[i]);
        if (!s || s->valid != 1) {
            log_printf("Error! vignette_storage_addr[%d] is not valid", int(i));
            return -1;
        }
        if (nused == 0 && (!s->window.width || !s->window.height)) {
            log_printf("Error: Vignette compensation data does not contain sensor window info");
            return -1;
        }
        // Blending works entry by entry, which makes sense only when the storages describe the
        // same window.
        if (nused > 0 && memcmp(&s->window, &used[0]->window, sizeof s->window) != 0) {
            log_printf("Error! vignette_storage[%d] geometry not match vignette_storage[0]", int(i));
            return -1;
        }
        if (s->gain_shift > 3) {
            log_printf("Error! vignette_storage[%d] gain shift %d out of range", int(i), int(s->gain_shift));
            return -1;
        }
        if (s->gain_shift < smallest) smallest = s->gain_shift;
        used[nused] = s;
        ratio[nused++] = set->ratio[i];
    }
    if (nused == 0) {
        log_printf("Error! vignette storage num = 0");
        return -1;
    }
    // Reported, but the load goes on. With a single storage the ratio has no effect, as its gains
    // are copied.
    if (sum != 256) log_printf("Error! Sum of vignette blend ratio %d not equal to 256", int(sum));
    bool equal = true;
    for (UW i = 0; i < nused; i++) equal = equal && used[i]->gain_shift == smallest;

    // Modes 0 and 1 write the same table set; mode 2 has its own.
    const int tset = mode == 2 ? 1 : 0;
    if (vig_lock() < 0) return -1;
    for (int c = 0; c < VIG_CHANNELS; c++) {
        for (UW i = 0; i < nused; i++) vig_unpack_gains(used[i]->packed[c], g_unpacked[i]);
        UH *t = g_maps[tset][c];
        for (int k = 0; k < VIG_MAP_TABLE; k++) {
            int32_t v;
            if (nused == 1) {
                v = g_unpacked[0][k];
            } else if (equal && nused == 2) {
                const int32_t a = g_unpacked[0][k], b = g_unpacked[1][k];
                // Needs just the first ratio: gains 600 and 500 with ratio 64 give 500 + 25 = 525.
                v = b + ((int32_t(ratio[0]) * (a - b)) >> 8);
            } else {
                uint32_t acc = 0;
                // Gains are first brought down to the smallest shift. 300 at shift 1 and 1200 at
                // shift 3 are the same gain: 1200 >> 2 is 300, and ratios of 128 each give 300
                // again.
                for (UW i = 0; i < nused; i++) acc += ratio[i] * (UW(g_unpacked[i][k]) >> (used[i]->gain_shift - smallest));
                v = int32_t(acc >> 8);
            }
            t[k] = UH(v);
        }
    }
    vig_fv_map &m = M.map[mode];
    m.valid = 1;
    m.gain_shift = smallest;
    m.geo = used[0]->window;
    point_map(m, tset);
    M.cal_geo = used[0]->window;
    M.gain_shift = smallest;
    // A reduction of 0 keeps full strength; 0x4000 leaves 0xc000, three quarters of the
    // correction.
    simg(VIG_CMD_SET_STRENGTH, 0x10000u - set->reduction, 0);
    vig_unlock();
    M.configured = 1;

    if (mode == 0) {
        // The callback runs before the window tables are computed, so its changes reach them. The
        // lock is released again before img_vignette_apply, whose update takes it.
        if (vig_lock() == 0) {
            postproc_locked();
            vig_unlock();
        }
        simg(VIG_CMD_SET_FV_MAP, 0, addr(&M.map[0]));
        return img_vignette_apply();
    }
    // Mode 2 completes a stereo pair, so mode 1 must have been loaded before it. Both maps then go
    // to the core together; mode 1 by itself loads its map and stops at the message below.
    if (mode == 2 && used[0]->s3d_enable) {
        if (vig_lock() == 0) {
            postproc_locked();
            vig_unlock();
        }
        simg(VIG_CMD_SET_FV_MAP_2CH, addr(&M.map[1]), addr(&M.map[2]));
        int r = 0;
        if (dual_video() && (M.status & VIG_STATUS_VIDEO)) r = img_vignette_update_vignette_map_2ch();
        if (dsp_allows() && simg(VIG_CMD_APPLY, PATH_VIDEO, 0) < 0) r = -1;
        return r;
    }
    log_printf("Load vignette Table,vig_storage.s3d_enable=%d,select=%d", int(used[0]->s3d_enable), mode);
    return 0;
}

// Sorts the entries into one set per side and loads them as modes 1 and 2. The second load
// activates the pair. The count limit also keeps the local set's arrays within bounds.
extern "C" int img_vignette_load_s3d_table(const vig_multi_desc *d)
{
    if (!d || d->count == 0 || d->count > VIG_STORAGE_MAX) {
        log_printf("Error! vignette storage num %d exceed limit!", d ? int(d->count) : 0);
        return -1;
    }
    static const char *const sides[2] = {"left", "right"};
    for (UB side = 0; side < 2; side++) {
        vig_storage_set set{};
        for (UW i = 0; i < d->count; i++) {
            const vig_cal_storage *s = ptr<const vig_cal_storage>(d->e[i].storage);
            if (!s || s->valid != 1) continue;
            // With selector 0 an entry belongs to the side it names. Otherwise entries with the
            // full ratio of 256 are taken for both sides, whatever side they name.
            const bool take = d->selector == 0 ? d->e[i].side == side : d->e[i].ratio == 256;
            if (!take) continue;
            set.ratio[set.count] = d->e[i].ratio;
            set.storage[set.count++] = d->e[i].storage;
        }
        if (set.count == 0) {
            log_printf_color(COLOR_RED, d->selector == 0 ? "Error: S3D vignette %s table not exist!"
                                                         : "Error: VHDR MODE vignette %s table not exist!",
                             sides[side]);
            return -1;
        }
        const int r = img_vignette_load_table(side + 1, &set);
        if (r < 0) return r;
    }
    return 0;
}

// Setting the same callback again does nothing. A new one is not run here; loading, refreshing and
// rotating run it.
extern "C" int img_vignette_set_postproc(vig_postproc_fn fn)
{
    const bool changed = fn != M.postproc;
    M.postproc = fn;
    return changed ? reapply() : 0;
}

extern "C" void img_vignette_set_postproc_cb(vig_cb_fn second, vig_cb_fn third)
{
    M.second = second;
    M.third = third;
}

// Runs the callback on the maps as they stand, including anything an earlier run wrote, then
// recomputes and applies.
extern "C" int img_vignette_refresh(void)
{
    if (vig_lock() < 0) return -1;
    postproc_locked();
    vig_unlock();
    return reapply();
}

// Brings the still table up to date when it is marked pending or the stereo geometry has changed.
// While a second callback is registered, each call with still compensation on recomputes.
extern "C" int img_vignette_check_geo(void)
{
    if (!(M.status & VIG_STATUS_STILL)) return 0;
    if (M.second) {
        M.second();
        M.still_pending = 1;
    }
    vig_s3d_geo g{};
    // A failed query compares as an all-zero geometry, so a system without stereo does not look
    // changed each time.
    if (simg(VIG_SIMG_S3D_GEO, 1, addr(&g)) < 0) g = vig_s3d_geo{};
    const bool changed = memcmp(&g, &M.still_s3d, sizeof g) != 0;
    if (changed) M.still_s3d = g;
    if (changed || M.still_pending) {
        const int r = img_vignette_update_vignette_map(1);
        M.still_pending = 0;
        return r;
    }
    return 0;
}

// Operation 0 recomputes the video table and stores it, 1 also applies it, and 2 recomputes the
// still table. Operations for a path that is switched off succeed without doing anything.
extern "C" int img_vignette_vin_changed(UW op)
{
    switch (op) {
    case 0:
        if (!(M.status & VIG_STATUS_VIDEO)) return 0;
        return (M.flip || dual_video()) ? img_vignette_update_vignette_map_2ch() : img_vignette_update_vignette_map(0);
    case 1:
        if (!(M.status & VIG_STATUS_VIDEO)) return 0;
        if (img_vignette_update_vignette_map(0) < 0) return -1;
        return simg(VIG_CMD_APPLY, PATH_VIDEO, 0);
    case 2:
        if (!(M.status & VIG_STATUS_STILL)) return 0;
        return img_vignette_update_vignette_map(1);
    default: log_printf("Error: Unknown vignette VIN changed operation"); return -1;
    }
}

// Turns one side's map in place when apply is 1; any other value just runs the callback and
// reapplies. The same turn twice restores the map, so a caller must not repeat it for a picture
// already turned.
extern "C" int img_vignette_rotate(UW mode, UW apply, UW side)
{
    if (vig_lock() < 0) return -1;
    log_printf_color(COLOR_BLUE, side ? "Left_side" : "Right_side");
    const int set = side ? 1 : 0;
    if (apply == 1) {
        switch (mode) {
        case 0: log_printf_color(COLOR_BLUE, "flip_180_angle case0== %d", int(apply)); break;
        case 1: log_printf_color(COLOR_BLUE, "up_down mirror case1== %d", int(apply)); break;
        case 2: log_printf_color(COLOR_BLUE, "left_right mirror case2==%d", int(apply)); break;
        default: log_printf("rotate=%d,Unknown vignette table rotate mode!", int(mode)); break;
        }
        for (int c = 0; c < VIG_CHANNELS; c++) {
            UH *t = g_maps[set][c];
            UH tmp;
            switch (mode) {
            case 0:
                // Entries 0 to 3184 form the 65 x 49 grid. Reversing them is a turn by 180
                // degrees, and 1592, the centre, swaps with itself.
                for (int k = 0; k <= 1592; k++) tmp = t[k], t[k] = t[3184 - k], t[3184 - k] = tmp;
                break;
            case 1:
                // Row r changes places with row 48 - r, and the middle row 24 stays.
                for (int r = 0; r < 24; r++)
                    for (int k = 0; k < VIG_MAP_W; k++)
                        tmp = t[r * VIG_MAP_W + k], t[r * VIG_MAP_W + k] = t[(48 - r) * VIG_MAP_W + k],
                        t[(48 - r) * VIG_MAP_W + k] = tmp;
                break;
            case 2:
                // Column k changes places with column 64 - k, and the middle column 32 stays.
                for (int r = 0; r < VIG_MAP_H; r++)
                    for (int k = 0; k < 32; k++)
                        tmp = t[r * VIG_MAP_W + k], t[r * VIG_MAP_W + k] = t[r * VIG_MAP_W + 64 - k],
                        t[r * VIG_MAP_W + 64 - k] = tmp;
                break;
            default: break;
            }
        }
    }
    postproc_locked();
    vig_unlock();
    // The core holds the addresses of these tables, so the turned gains need no new map command,
    // just a fresh computation.
    return img_vignette_apply();
}

extern "C" void img_vignette_dump_tables(const idsp_vignette *r)
{
    if (!r) return;
    const UW t[VIG_CHANNELS] = {r->tile_gain_addr, r->tile_gain_addr_green_even, r->tile_gain_addr_green_odd,
                                r->tile_gain_addr_blue};
    for (int c = 0; c < VIG_CHANNELS; c++) {
        log_printf("----  %s  ----", vig_channel_name(c));
        const UH *g = ptr<const UH>(t[c]);
        if (!g) continue;
        for (int row = 0; row < VIG_OUT_N; row++) {
            char line[VIG_OUT_N * 8 + 1];
            size_t n = 0;
            for (int k = 0; k < VIG_OUT_N; k++) n += size_t(snprintf(line + n, sizeof line - n, "%4d ", g[row * VIG_OUT_N + k]));
            log_printf("%s", line);
        }
    }
}

// Single entry for the sub-commands, initialising on first use. The argument is a plain value for
// sub-command 1 and an address for most others.
extern "C" int img_vignette_cmd(UW sub, UW a)
{
    if (!M.inited && img_vignette_init() < 0) return -1;
    switch (sub) {
    case 1: return img_vignette_set_config(UB(a));
    case 2: {
        UB *out = ptr<UB>(a);
        if (!out) return -1;
        *out = M.status;
        return 0;
    }
    case 3: return img_vignette_load_table(0, ptr<const vig_storage_set>(a));
    case 4: {
        const vig_postproc_req *q = ptr<const vig_postproc_req>(a);
        if (!q) return -1;
        int r = img_vignette_set_postproc(reinterpret_cast<vig_postproc_fn>(uintptr_t(q->postproc)));
        if (q->second && q->third && M.configured) {
            img_vignette_set_postproc_cb(reinterpret_cast<vig_cb_fn>(uintptr_t(q->second)),
                                         reinterpret_cast<vig_cb_fn>(uintptr_t(q->third)));
        } else {
            log_printf("Error! Vignette postproc function can not be registered without vignette configuration data!");
            r = -1;
        }
        return r;
    }
    case 5: return img_vignette_refresh();
    case 6: return img_vignette_check_geo();
    case 7:
        if (M.third) M.third();
        return 0;
    case 8: return img_vignette_load_s3d_table(ptr<const vig_multi_desc>(a));
    case 9:
        // The dump's own outcome is reported by its messages; the entry answers -1 as the
        // image-algorithm task expects of sub-commands 9, 0xfe and 0xff.
        img_vignette_save_calib(ptr<const vig_calib_rec>(a));
        return -1;
    case 10: {
        const vig_rotate_req *q = ptr<const vig_rotate_req>(a);
        if (!q) return -1;
        return img_vignette_rotate(q->mode, q->apply, q->side);
    }
    case 0xfd: {
        // The VIN change passes {operation, window} or nothing (operation 0).
        const UW *q = ptr<const UW>(a);
        return img_vignette_vin_changed(q ? q[0] : 0);
    }
    // These two let a caller hold the data lock across its own work on the maps. Commands that
    // take the lock fail in between, and 0xff without a held lock does nothing.
    case 0xfe: vig_lock(); return -1;
    case 0xff: vig_unlock(); return -1;
    default: return -1;
    }
}

// The first argument is ignored; the sub-command comes in p1 and its argument in p2.
extern "C" int img_vignette_target(UW, UW p1, UW p2) { return img_vignette_cmd(p1, p2); }
