// The commands the recorder framework serves itself instead of passing them to a pipe.
#include <string.h>

#include <core/print.h>
#include <dsp/dsp.h>
#include <dsp/iav_imgproc.h>
#include <dsp/iavobj.h>
#include <dsp/vdsp.h>

#include "rec_internal.h"
#include "recorder/rec_preview_proc.h"

namespace {

template <typename T>
T *ptr(UW p) { return reinterpret_cast<T *>(static_cast<uintptr_t>(p)); }

int movie_helper_none(UB) { return rec_not_built("movie recorder control"); }
int movie_reset_none() { return rec_not_built("movie recorder control"); }
int vin_changed_none() { return rec_not_built("movie recorder control"); }

constexpr rec_framework_hooks hooks_none = {
    .movie_helper = movie_helper_none,
    .movie_reset = movie_reset_none,
    .vin_changed = vin_changed_none,
};
const rec_framework_hooks *hooks = &hooks_none;

constexpr unsigned PREVIEW_PROC_IDS = 20;
constexpr unsigned PREVIEW_PROC_MODES = 2;
constexpr int TIMER_MODE_OP = 6;
constexpr int TIMER_MODE_POLLS = 5000;

struct preview_proc_req {
    UW id, mode;
};
struct movie_helper_req {
    UW kind;
    UB value;
};

int enable_preview_proc(UW param)
{
    const preview_proc_req *r = ptr<const preview_proc_req>(param);
    if (!r)
        return -1;
    if (r->id >= PREVIEW_PROC_IDS) {
        log_printf("MW_REC_ENABLE_PREVIEW_PROC_FUNC: Unknown postproc ID %x", static_cast<unsigned>(r->id));
        return -1;
    }
    if (r->mode >= PREVIEW_PROC_MODES) {
        log_printf("MW_REC_ENABLE_PREVIEW_PROC_FUNC: Unknown mode %x", static_cast<unsigned>(r->mode));
        return -1;
    }
    return zelv_preview_proc_enable(r->id, r->mode);
}

int wait_timer_mode()
{
    for (int left = TIMER_MODE_POLLS; left > 0; left--) {
        if (get_dsp_encode_op_mode() == TIMER_MODE_OP)
            return left;
        dly_tsk(1);
    }
    return -1;
}

int movie_helper(UW cmd, UW pipe, UW param)
{
    const movie_helper_req *r = ptr<const movie_helper_req>(param);
    if (!r)
        return -1;
    if (r->kind == 0)
        return hooks->movie_helper(r->value);
    if (r->kind != 1)
        return 0;
    if (pipe != 0) {
        if (!rec_ctx_used(pipe))
            return -1;
        const RECORDER_CONTEXT &c = G_recorder.contexts[pipe];
        return c.ops->command(cmd, c.handle, param);
    }
    for (unsigned i = 1; i < REC_CONTEXTS; i++)
        if (rec_ctx_used(i))
            G_recorder.contexts[i].ops->command(cmd, G_recorder.contexts[i].handle, param);
    return 0;
}

int vin_info_word(UW index)
{
    rec_vin_info info{};
    if (rec_vin_info_read(G_recorder.vin_source, &info) < 0)
        return -1;
    if (index >= sizeof info / sizeof(UW))
        return -1;
    return static_cast<int>(reinterpret_cast<const UW *>(&info)[index]);
}

}  // namespace

int rec_not_built(const char *what)
{
    log_printf("%s not built", what);
    return -1;
}

void rec_framework_hooks_register(const rec_framework_hooks *h) { hooks = h ? h : &hooks_none; }
const rec_framework_hooks *rec_hooks() { return hooks; }

namespace {

// Slow shutter {enable, ratio}: the DSP's streams keep their frame rate (and so the sound its
// place beside the pictures) by coding each of the sensor's slower pictures ratio times.
int ss_upsample(UW param)
{
    const UW *rec = ptr<const UW>(param);
    if (!rec)
        return -1;
    const UW ratio = rec[0] ? rec[1] : 1;
    if (ratio == 0 || ratio > REC_SS_RATIO_MAX) {
        log_printf("REC: slow shutter upsample ratio %u refused", static_cast<unsigned>(ratio));
        return -1;
    }
    // Kept even when the DSP does not take it now: the next movie start sends it.
    G_recorder.ss_ratio = static_cast<UB>(ratio);
    return rec_ss_upsample_renew(true);
}

}  // namespace

int rec_ss_upsample_renew(bool always)
{
    const UW ratio = G_recorder.ss_ratio > 1 ? G_recorder.ss_ratio : 1;
    if (!always && ratio == 1)
        return 0;
    const UB req[4] = {static_cast<UB>(ratio), 0, 0, 0};
    return set_slow_shutter_upsampling_rate(req) < 0 ? -1 : 0;
}

int rec_own_cmd(UW c, UW pipe, UW param, int *r)
{
    G_recorder_t &g = G_recorder;
    switch (c) {
    case REC_CMD_SS_UPSAMPLE:
        if (pipe != 0)
            return 0;   // a pipe's picture-in-video stage
        *r = ss_upsample(param);
        return 1;
    case REC_CMD_DISPLAY_DEFAULT:
        *r = rec_display_cfg_install();
        return 1;
    case REC_CMD_PREVIEW_PROC_REGISTER: *r = zelv_preview_proc_register(param); return 1;
    case REC_CMD_ENABLE_PREVIEW_PROC: *r = enable_preview_proc(param); return 1;
    case REC_CMD_VIN_CHANGE: *r = rec_vin_change(param); return 1;
    case REC_CMD_WORD_0: g.words[0] = param; *r = 0; return 1;
    case REC_CMD_WORD_2: g.words[2] = param; *r = 0; return 1;
    case REC_CMD_TIMER_MODE:
        *r = get_dsp_encode_op_mode() == -1 ? -1 : set_video_timer_mode(ptr<const void>(param));
        return 1;
    case REC_CMD_WAIT_TIMER_MODE: *r = wait_timer_mode(); return 1;
    case REC_CMD_VIN_SUMMARY:
        if (param)
            memcpy(g.vin_summary, ptr<const void>(param), sizeof g.vin_summary);
        *r = param ? 0 : -1;
        return 1;
    case REC_CMD_MOVIE_HELPER: *r = movie_helper(c, pipe, param); return 1;
    case REC_CMD_POINTER_WORD:
        if (param)
            g.pointer_word = param;
        *r = 0;
        return 1;
    case REC_CMD_BS_CREATE: *r = rec_bs_create(param); return 1;
    case REC_CMD_BS_DELETE:
        if (g.bs_id > 0)
            iavobj_delete(static_cast<UW>(g.bs_id));
        g.bs_id = 0;
        *r = 0;
        return 1;
    case REC_CMD_STILL_CB_1: g.still_cb[0] = reinterpret_cast<rec_still_cb>(param); *r = 0; return 1;
    case REC_CMD_STILL_CB_2:
    case REC_CMD_STILL_CB_3:
        if (param)
            g.still_cb[c == REC_CMD_STILL_CB_2 ? 1 : 2] = reinterpret_cast<rec_still_cb>(param);
        *r = 0;
        return 1;
    case REC_CMD_MMGR_START: *r = rec_mmgr_start_now() == 0 ? 0 : -1; return 1;
    case REC_CMD_BS_SIZE: *r = g.bs_id == 0 ? -1 : static_cast<int>(g.REC_BS_SIZE); return 1;
    case REC_CMD_BS_DESC: *r = g.bs_id == 0 ? -1 : static_cast<int>(g.REC_DESC); return 1;
    case REC_CMD_CFG_BYTE: g.cfg_bytes[REC_CFG_BYTES - 1] = static_cast<UB>(param); *r = 0; return 1;
    case REC_CMD_IAV_QUERY: *r = static_cast<int>(iav_buf_free_size()); return 1;
    case REC_CMD_VIN_RECORD: *r = rec_vin_record_fill(param); return 1;
    case REC_CMD_MOVIE_RESET: *r = hooks->movie_reset(); return 1;
    case REC_CMD_FLAG_SET: g.flag_e1e = 1; *r = 0; return 1;
    case REC_CMD_FLAG_CLEAR: g.flag_e1e = 0; *r = 0; return 1;
    case REC_CMD_VIN_VALUE: *r = static_cast<int>(g.vin_value[g.vin_source & 1]); return 1;
    case REC_CMD_VIN_INFO_WORD: *r = vin_info_word(param); return 1;
    default: return 0;
    }
}
