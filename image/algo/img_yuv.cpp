// ZELV_YUVIMG: the YUV image manager.
#include "imgalgo/img_yuv.h"

#include <string.h>

#include <core/print.h>

#include "dsp/dsp.h"
#include "dsp/dsp_mon.h"

namespace {

// State shared by the component's operations. Mode 0 is a real table entry, so a zeroed dev_mode
// would name a device; yuv_init therefore sets YUV_DEV_NONE after clearing.
struct yuv_context {
    UH mutex;
    UH flag;
    UH initialised;
    UH enabled;
    UW dev_mode;
    UW dev_param;
    UW monitor;
};
yuv_context G_yuv;
yuv_img_info G_info;   // the format record of the device's mode, built at each start

// Holds the mutex until the enclosing scope ends, on any return path. The mutex id must already
// exist, so yuv_init has to succeed first.
struct lock {
    lock() { loc_mtx(G_yuv.mutex); }
    ~lock() { unl_mtx(G_yuv.mutex); }
};

bool monitor_attached() { return G_yuv.monitor != YUV_MONITOR_NONE; }

void monitor_cmd(UW cmd, UW arg) { mw_monitor_cmd(cmd, G_yuv.monitor, arg); }

// The monitor learns the device's mode and parameter.
void register_events()
{
    // Each message is an id and value pair on this stack, passed by address as a 32-bit word; the
    // pairs last only until this function returns.
    UW mode[2] = {MON_EVT_YUV_MODE, G_yuv.dev_mode};
    UW param[2] = {MON_EVT_YUV_PARAM, G_yuv.dev_param};
    monitor_cmd(MON_SET_PARAM, UW(reinterpret_cast<uintptr_t>(mode)));
    monitor_cmd(MON_SET_PARAM, UW(reinterpret_cast<uintptr_t>(param)));
}

// Codes 1 and 3 select the fractional rates: 1 gives 30000/1001, about 29.97 frames a second.
// Another code is the whole rate itself, so 25 gives 25/1.
void rate_of(UB code, UW *num, UH *den)
{
    switch (code) {
    case 1: *num = 30000; *den = 1001; break;
    case 3: *num = 60000; *den = 1001; break;
    default: *num = code; *den = 1; break;
    }
}

// A failure does not end the sequence: the remaining steps still run and -1 is returned at the
// end. With an unknown mode the VIN and DSP settings stay untouched.
int start_device(UW mode, UW param)
{
    // Sampled before the device is touched, so the revalidation below depends on the DSP mode at
    // entry.
    const int op = get_dsp_operation_mode();
    if (monitor_attached()) monitor_cmd(MON_INVALIDATE, 0);
    int rv = 0;
    if (yuv_init_device(mode, param) != 0) {
        log_printf("ZELV_YUVIMG: yuv_init_device() fail");
        rv = -1;
    }
    {
        // A failed start still records the request, so that a later format query reflects it.
        lock l;
        G_yuv.dev_mode = mode;
        G_yuv.dev_param = param;
    }
    if (img_yuv_fill_info(mode, &G_info) == 0) {
        // For mode 1 this sends 0x0110 to channel 0 and 0x0001 to channel 1, then input type 1 to
        // the DSP.
        vin_set_ch_param(0, G_info.vin_param0);
        vin_set_ch_param(1, G_info.vin_param1);
        dsp_set_input_type(G_info.input_type);
    } else {
        log_printf("ZELV_YUVIMG: mode %u is not in the device's table", unsigned(mode));
        rv = -1;
    }
    if (monitor_attached()) {
        // The new mode and parameter go out before the monitor is revalidated, so it does not
        // resume with the old pair.
        register_events();
        if (op == DSP_MODE_ENCODE) monitor_cmd(MON_REVALIDATE, 0);
    }
    return rv;
}

UW *out_word(UW p) { return reinterpret_cast<UW *>(static_cast<uintptr_t>(p)); }

int yuv_init()
{
    if (G_yuv.initialised) {
        log_printf("ZELV_YUVIMG: Already initialized");
        return 0;
    }
    memset(&G_yuv, 0, sizeof G_yuv);
    G_yuv.enabled = 1;
    G_yuv.dev_mode = YUV_DEV_NONE;
    G_yuv.monitor = YUV_MONITOR_NONE;
    const T_CFLG cf{TA_WMUL, 0};
    const ER_ID f = acre_flg(&cf);
    const T_CMTX cm{TA_TFIFO, 0};
    // If the flag could not be created, its error code is carried into m and no mutex is
    // requested.
    const ER_ID m = f > 0 ? acre_mtx(&cm) : f;
    if (f <= 0 || m <= 0) {
        log_printf("ZELV_YUVIMG can't create mutex");
        return -1;
    }
    G_yuv.flag = UH(f);
    G_yuv.mutex = UH(m);
    G_yuv.initialised = 1;
    return 0;
}

// The mutex is held only for the assignment, so the caller does not own it after the return.
int yuv_lock()
{
    lock l;
    G_yuv.enabled = 1;
    return 0;
}

int yuv_unlock()
{
    lock l;
    G_yuv.enabled = 0;
    return 0;
}

int yuv_set(UW id, UW, UW)
{
    log_printf("ZELV_YUVIMG didn't have parameter %d", int(id));
    return -1;
}

int yuv_status(UW)
{
    log_printf("ZELV_YUVIMG didn't implement status()");
    return -1;
}

int yuv_command(UW cmd, UW p1, UW p2)
{
    switch (cmd) {
    case YUV_IMG_CMD_START_DEVICE: return start_device(p1, p2);
    case YUV_IMG_CMD_ATTACH_MONITOR:
        // Stored first because monitor_cmd addresses whichever monitor is recorded here.
        G_yuv.monitor = p1;
        monitor_cmd(MON_INVALIDATE, 0);
        register_events();
        monitor_cmd(MON_REVALIDATE, 0);
        return 0;
    case YUV_IMG_CMD_MONITOR_CTRL:
        if (p1 == YUV_MONITOR_STOP) {
            if (monitor_attached()) monitor_cmd(MON_INVALIDATE, 0);
            // Only the mode is forgotten; dev_param keeps its last value, and a restart does not
            // bring the mode back.
            G_yuv.dev_mode = YUV_DEV_NONE;
        } else if (p1 == YUV_MONITOR_RESTART && monitor_attached()) {
            monitor_cmd(MON_REVALIDATE, 0);
        }
        return 0;
    case YUV_IMG_CMD_NO_DEVICE: G_yuv.dev_mode = YUV_DEV_NONE; return 0;
    case YUV_IMG_CMD_GET_MODE:
    case YUV_IMG_CMD_GET_PARAM:
        if (!p1) return -1;
        *out_word(p1) = cmd == YUV_IMG_CMD_GET_MODE ? G_yuv.dev_mode : G_yuv.dev_param;
        return 0;
    case YUV_IMG_CMD_GET_FORMAT:
        if (!p1) return -1;
        return img_yuv_fill_info(G_yuv.dev_mode, reinterpret_cast<yuv_img_info *>(static_cast<uintptr_t>(p1)));
    default: break;
    }
    log_printf("ZELV_YUVIMG: unknown command %X", unsigned(cmd));
    return -1;
}

}  // namespace

// The caller's field_a and field_b survive the clearing, so both must be set before the call. An
// unknown mode returns -1 with everything else zero.
extern "C" int img_yuv_fill_info(UW mode, yuv_img_info *out)
{
    const UW a = out->field_a, b = out->field_b;
    memset(out, 0, sizeof *out);
    out->field_a = a;
    out->field_b = b;
    const yuv_dev_mode *m = yuv_dev_mode_get(mode);
    if (!m) return -1;
    out->input_type = m->input_type;
    out->color_format = m->color_format;
    out->mode = m->mode;
    // Every size pair gets the same dimensions: mode 2 fills each with 1280 by 720.
    for (auto &s : out->size) {
        s[0] = m->width;
        s[1] = m->height;
    }
    out->vin_param0 = m->vin_param0;
    out->vin_param1 = m->vin_param1;
    rate_of(m->rate_code, &out->rate_num, &out->rate_den);
    return 0;
}

extern "C" const mw_component_ops img_yuv_ops = {
    .init = yuv_init, .lock = yuv_lock, .unlock = yuv_unlock, .set = yuv_set, .get = yuv_set,
    .command = yuv_command, .status = yuv_status,
};

extern "C" int img_yuv_register(void)
{
    int idx = -1;
    return mw_role_register(MW_ROLE_YUV_IMG, &img_yuv_ops, &idx) < 0 ? -1 : idx;
}
