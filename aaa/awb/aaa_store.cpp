// The 3A control interface's store: gains, exposures, path ids and frame-rate arithmetic (see
// aaa/aaa_store.h).
#include <string.h>

#include <core/print.h>
#include <itron.h>

#include "aaa/aaa_store.h"
#include "aaa/is2.h"
#include "aaa/lens.h"
#include "mwsys/registry.h"

namespace {

// Array size of all per-channel fields. An index must pass through img_aaa_channel first, which
// keeps it below this value.
constexpr UW CHANNELS = 2;

// Each plain pair of video and still gains holds the last values set, whatever the channel. The
// result fields beside them are per channel for video, and their change flags are raised by the
// setters and dropped only by img_aaa_store_reset.
struct store {
    UH dgain[CHANNELS] = {AAA_GAIN_ONE, AAA_GAIN_ONE};
    UH global_dgain = AAA_GAIN_ONE;
    aaa_wb_gain video_wb{AAA_GAIN_ONE, AAA_GAIN_ONE, AAA_GAIN_ONE};
    aaa_wb_gain still_wb{AAA_GAIN_ONE, AAA_GAIN_ONE, AAA_GAIN_ONE};
    // the video and still results: per channel the white-balance gains with their change flag
    aaa_wb_gain video_result_wb[CHANNELS]{};
    UB video_result_wb_changed[CHANNELS]{};
    aaa_wb_gain still_result_wb{};
    UB still_result_wb_changed = 0;
    ae_exp_record video_exp[CHANNELS]{};
    UB video_exp_changed[CHANNELS]{};
    aaa_path_switches sw{};
};
store g;

// The AF block: the configuration, the result, the pending SAF parameters, the patches and the
// algorithm set's capability word.
struct af_block {
    aaa_af_cfg cfg{};
    UB result[AAA_AF_RESULT_BYTES]{};
    UB saf_param[AAA_AF_SAF_PARAM_BYTES]{};
    bool saf_param_pending = false;
    aaa_af_patches patches{};
    UW cap_word = 0;
    UB face_af[AAA_FACE_AF_RECS][AAA_FACE_AF_BYTES]{};
    UB face[AAA_FACE_BYTES]{};   // zero until the first set
};
af_block af;

// A multi-word record copied whole: short enough to hold the CPU for.
template <typename T>
void copy_locked(T *dst, const T *src)
{
    // loc_cpu is taken only in task context, and the matching unlock ends the lock outright. Do
    // not call this with the CPU already locked, because the caller's own lock would end here.
    const bool task = !sns_ctx();
    if (task) loc_cpu();
    memcpy(dst, src, sizeof(T));
    if (task) unl_cpu();
}

// The modes that name no still and no video path.
int neither(bool get, UW mode)
{
    // PIV logs its own line first and then the general one. Both cases end in -1.
    if (mode == AAA_MODE_PIV) log_printf("PIV mode is not completed yet");
    log_printf(get ? "Get WB gain @ neither video/still mode" : "Set WB gain @ neither video/still mode");
    return -1;
}

// The range includes both ends.
bool still_mode(UW mode) { return mode >= AAA_MODE_STILL_FIRST && mode <= AAA_MODE_STILL_LAST; }

// Applies both digital gains to one colour gain, where AAA_GAIN_ONE stands for 1x. With dgain at
// twice AAA_GAIN_ONE and global at AAA_GAIN_ONE, a gain of 300 gives 600. The 64-bit product keeps
// the multiplications from wrapping, and each division drops its fraction.
UW scaled(UW gain, UW dgain, UW global)
{
    return UW((uint64_t(gain) * dgain / AAA_GAIN_ONE) * global / AAA_GAIN_ONE);
}

// The rate is time_scale divided by tick, so 240000 over 1001 is about 239.76 frames per second.
struct frate_code {
    UW code, time_scale;
    UH tick;
};
// The codes are frames per second; 180 and 240 are the NTSC-family rates just below them.
constexpr frate_code FRATE_CODES[] = {
    {15, 15, 1},   {25, 25, 1},   {30, 30, 1},   {50, 50, 1},         {60, 60, 1},
    {100, 100, 1}, {120, 120, 1}, {200, 200, 1}, {180, 180000, 1001}, {240, 240000, 1001},
};

}  // namespace

extern "C" {

// Returns each field to its initialiser, so gains go to 1x and pending or changed flags are
// dropped. A pointer from img_aaa_af_patches stays valid, since the block is overwritten in place.
void img_aaa_store_reset(void)
{
    g = store{};
    af = af_block{};
}

// Turns any channel number into a valid index. A number out of range is logged and becomes channel
// 0, so callers never see a failure.
UW img_aaa_channel(UW ch)
{
    if (ch < CHANNELS) return ch;
    log_printf_color(COLOR_RED, "vin_num is error !");
    return 0;
}

int img_aaa_set_dgain(UW ch, UH gain)
{
    g.dgain[img_aaa_channel(ch)] = gain;
    return 0;
}

int img_aaa_get_dgain(UW ch, UH *gain)
{
    *gain = g.dgain[img_aaa_channel(ch)];
    return 0;
}

int img_aaa_set_global_dgain(UH gain)
{
    g.global_dgain = gain;
    return 0;
}

int img_aaa_get_global_dgain(UH *gain)
{
    *gain = g.global_dgain;
    return 0;
}

// A null pointer puts the switches back to their defaults.
void img_aaa_set_path_switches(const aaa_path_switches *s) { g.sw = s ? *s : aaa_path_switches{}; }

// Packs stage, channel and path mode into bits 24, 16 and 8 upwards. Stage 1 on channel 1 with no
// switches set gives 0x01010a00. The low byte stays 0 so that the caller can OR in the AAA_MODE
// value, as awb_post_still does. A channel above 1 is only warned about and is still packed as
// given.
UW img_aaa_get_path_id(UW ch, UW stage)
{
    if (ch > 1) log_printf_color(COLOR_RED, "[IA] Warning: Unknow channel number %d", int(ch));
    UW mode = 0;
    // second_path wins over the other switches and over the channel number.
    if (g.sw.second_path)
        mode = 0x0b;
    else if (g.sw.multi_ae || g.sw.swa || ch == 1)
        mode = 0x0a;
    return (stage << 24) + (ch << 16) + (mode << 8);
}

// Stores the gains as given, then sends the sensor command a copy multiplied by the digital gains.
// A zero gain is refused before anything is stored.
int img_aaa_set_wb_gain(UW path, const aaa_wb_gain *gains)
{
    if (!gains->r || !gains->g || !gains->b) {
        log_printf("incorrect wb gain!");
        return -1;
    }
    const UW ch = (path >> 16) & 0xffu;
    // A reference, so a digital gain that is too low is corrected in the store itself and stays
    // corrected for later calls.
    UH &dgain = g.dgain[img_aaa_channel(ch)];
    if (dgain < AAA_DGAIN_MIN) {
        log_printf("incorrect dgain!, reset to 1x");
        dgain = AAA_GAIN_ONE;
    }
    if (g.global_dgain < AAA_GAIN_ONE) {
        log_printf("incorrect global_dgain!, reset to 1x");
        g.global_dgain = AAA_GAIN_ONE;
    }
    const UW mode = path & 0xfu;
    if (mode == AAA_MODE_VIDEO) {
        // A path whose mode nibble is 0x0b records its result in slot 1 even when its channel is
        // 0, while the digital gain still comes from the channel's own slot.
        const UW rch = ch == 1 || ((path >> 8) & 0xfu) == 0x0b ? 1 : 0;
        copy_locked(&g.video_wb, gains);
        copy_locked(&g.video_result_wb[rch], gains);
        g.video_result_wb_changed[rch] = 1;
    } else if (still_mode(mode)) {
        copy_locked(&g.still_wb, gains);
        copy_locked(&g.still_result_wb, gains);
        g.still_result_wb_changed = 1;
    } else {
        return neither(false, mode);
    }
    // The command gets the address of this local array as a UW, so the values exist only until
    // this function returns.
    UW out[3] = {scaled(gains->r, dgain, g.global_dgain), scaled(gains->g, dgain, g.global_dgain),
                 scaled(gains->b, dgain, g.global_dgain)};
    return VQP_sensor_img_cmd(IS2_CMD_WB_GAIN_SET, path, UW(uintptr_t(out)));
}

// Gives back the gains before digital gain was applied. For one channel's video gains use
// img_aaa_get_video_wb, as this slot is shared by both channels.
int img_aaa_get_wb_gain(UW mode, aaa_wb_gain *out)
{
    if (mode == AAA_MODE_VIDEO)
        copy_locked(out, &g.video_wb);
    else if (still_mode(mode))
        copy_locked(out, &g.still_wb);
    else
        return neither(true, mode);
    return 0;
}

// Reading does not clear the flag. The changed pointer may be null.
int img_aaa_get_video_wb(UW ch, aaa_wb_gain *out, UB *changed)
{
    ch = img_aaa_channel(ch);
    copy_locked(out, &g.video_result_wb[ch]);
    if (changed) *changed = g.video_result_wb_changed[ch];
    return 0;
}

// The record is stored before its flag is raised, so a raised flag never goes with a record not
// yet written.
int img_aaa_set_video_exposure(UW ch, const ae_exp_record *rec)
{
    ch = img_aaa_channel(ch);
    copy_locked(&g.video_exp[ch], rec);
    g.video_exp_changed[ch] = 1;
    return 0;
}

int img_aaa_get_video_exposure(UW ch, ae_exp_record *out, UB *changed)
{
    ch = img_aaa_channel(ch);
    copy_locked(out, &g.video_exp[ch]);
    if (changed) *changed = g.video_exp_changed[ch];
    return 0;
}

// Gives whole frames per second, rounded down, or 0 for an invalid record. A tick of 1001 is
// divided as 1000, so 30000/1001 reads as 30 and not 29.
UW img_aaa_frate_to_fps(const aaa_frate *f)
{
    if (!f->valid) return 0;
    if (f->tick == 1001) return f->time_scale / 1000;
    UW tick = f->tick;
    if (!tick) {
        log_printf("sensor_get_status: frate_info zero");
        // A zero tick would divide by zero, so it counts as 1.
        tick = 1;
    }
    return f->time_scale / tick;
}

// Rounds up instead: 15 over 2 gives (15 + 1) / 2 = 8, and 30000 over 1001 gives 30.
UW img_aaa_frate_to_fps_up(const aaa_frate *f)
{
    if (!f->valid) return 0;
    UW tick = f->tick;
    if (!tick) {
        log_printf("sensor_get_status: main_frate zero");
        tick = 1;
    }
    return (f->time_scale + tick - 1) / tick;
}

// Code 240 yields time scale 240000, tick 1001 and valid set. An unknown code returns -1 and
// leaves the output alone.
int img_aaa_frate_code_to_rec(UW code, aaa_frate *out)
{
    for (const frate_code &c : FRATE_CODES)
        if (c.code == code) {
            *out = aaa_frate{c.time_scale, c.tick, 1};
            return 0;
        }
    return -1;
}

// Both fields must match a table row exactly, so 30000 over 1000 is not found although it equals
// 30 over 1. The valid field is not looked at.
int img_aaa_frate_rec_to_code(const aaa_frate *f, UW *code)
{
    for (const frate_code &c : FRATE_CODES)
        if (c.time_scale == f->time_scale && c.tick == f->tick) {
            *code = c.code;
            return 0;
        }
    return -1;
}

int img_aaa_get_af_cfg(aaa_af_cfg *out)
{
    if (!out) return -1;
    copy_locked(out, &af.cfg);
    return 0;
}

int img_aaa_set_af_cfg(const aaa_af_cfg *cfg)
{
    if (!cfg) return -1;
    copy_locked(&af.cfg, cfg);
    return 0;
}

// Hands over the configuration and clears its debug field under one lock. A debug request is
// therefore delivered once, and a set from another task cannot slip in between the copy and the
// clear.
int img_aaa_take_af_cfg(aaa_af_cfg *out)
{
    if (!out) return -1;
    const bool task = !sns_ctx();
    if (task) loc_cpu();
    *out = af.cfg;
    af.cfg.debug = 0;
    if (task) unl_cpu();
    return 0;
}

int img_aaa_get_af_result(void *out)
{
    if (!out) return -1;
    // The cast to a pointer to the whole array makes copy_locked copy AAA_AF_RESULT_BYTES bytes,
    // so the caller's buffer must be at least that long.
    copy_locked(static_cast<UB(*)[AAA_AF_RESULT_BYTES]>(out), &af.result);
    return 0;
}

int img_aaa_set_af_result(const void *in)
{
    if (!in) return -1;
    copy_locked(&af.result, static_cast<const UB(*)[AAA_AF_RESULT_BYTES]>(in));
    return 0;
}

// The face-AF records and the face record: the store keeps them whole, as given.
int img_aaa_get_face_af_rec(UW i, void *out)
{
    if (!out || i >= AAA_FACE_AF_RECS) return -1;
    copy_locked(static_cast<UB(*)[AAA_FACE_AF_BYTES]>(out), &af.face_af[i]);
    return 0;
}

int img_aaa_set_face_af_rec(UW i, const void *in)
{
    if (!in || i >= AAA_FACE_AF_RECS) return -1;
    copy_locked(&af.face_af[i], static_cast<const UB(*)[AAA_FACE_AF_BYTES]>(in));
    return 0;
}

int img_aaa_get_face_rec(void *out)
{
    if (!out) return -1;
    copy_locked(static_cast<UB(*)[AAA_FACE_BYTES]>(out), &af.face);
    return 0;
}

int img_aaa_set_face_rec(const void *in)
{
    if (!in) return -1;
    copy_locked(&af.face, static_cast<const UB(*)[AAA_FACE_BYTES]>(in));
    return 0;
}

// A null pointer withdraws a pending parameter set. Otherwise the bytes are replaced and marked
// pending, and a second set before the take overwrites the first.
int img_aaa_set_af_saf_param(const UB *param)
{
    const bool task = !sns_ctx();
    if (task) loc_cpu();
    if (param) memcpy(af.saf_param, param, sizeof af.saf_param);
    af.saf_param_pending = param != nullptr;
    if (task) unl_cpu();
    return 0;
}

// Succeeds once for each pending set. With nothing pending it returns -1 and leaves the output
// unwritten.
int img_aaa_take_af_saf_param(UB out[AAA_AF_SAF_PARAM_BYTES])
{
    if (!out) return -1;
    const bool task = !sns_ctx();
    if (task) loc_cpu();
    const bool had = af.saf_param_pending;
    if (had) memcpy(out, af.saf_param, sizeof af.saf_param);
    af.saf_param_pending = false;
    if (task) unl_cpu();
    return had ? 0 : -1;
}

// Hands out the live block, so reads and writes through this pointer do not go through the CPU
// lock that img_aaa_set_af_patches uses.
aaa_af_patches *img_aaa_af_patches(void) { return &af.patches; }

int img_aaa_set_af_patches(const aaa_af_patches *p)
{
    if (!p) return -1;
    copy_locked(&af.patches, p);
    return 0;
}

// Direction 0 zooms in and 1 zooms out. Speed 0 halts the lens, but the direction must still be
// valid.
int lens_zoom_move(const aaa_zoom_move *m)
{
    if (!m || m->direction > 1) return -1;
    if (m->speed == 0) return lens_zoom_halt();
    return m->direction == 0 ? lens_zoom_in(m->speed, m->steps) : lens_zoom_out(m->speed, m->steps);
}

// For the far and near modes, position is passed on as the distance to move. For the absolute mode
// it is a target, turned into a relative move from the current position: at 100, a target of 130
// moves 30 nearer and 80 moves 20 farther.
int lens_focus_move(const aaa_focus_move *m)
{
    if (!m) return -1;
    if (m->mode == AAA_FOCUS_FAR) return lens_focus_far(m->speed, UW(m->position));
    if (m->mode == AAA_FOCUS_NEAR) return lens_focus_near(m->speed, UW(m->position));
    if (m->mode != AAA_FOCUS_ABS) return -1;
    lens_focus_status st{};
    if (lens_get_focus_status(&st) < 0) return -1;
    // Towards the near point is up the focus scale.
    const W d = m->position - W(st.position);
    if (d == 0) return 0;
    return d > 0 ? lens_focus_near(m->speed, UW(d)) : lens_focus_far(m->speed, UW(-d));
}

void img_aaa_set_af_cap_word(UW word) { af.cap_word = word; }
UW img_aaa_get_af_cap_word(void) { return af.cap_word; }

}  // extern "C"
