// Changing the video input (0xba0010a8) and the VIN record of the sensor's mode (0xba00113d).
#include <string.h>

#include <core/print.h>
#include <dsp/dsp.h>
#include <dsp/vdsp.h>
#include <imgalgo/img_yuv.h>

#include "rec_internal.h"

namespace {

constexpr UW VIN_SRC_YUV = 1;
constexpr UW DISPLAY_CHANNELS = 2;
constexpr UW DISP_VIDEO_LAYER_QUERY = 0x10;
constexpr int TIMER_MODE_OP = 6;

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

constexpr UW align_up(UW v, UW a) { return (v + a - 1) & ~(a - 1); }

// A pipe whose state forbids the change (FFOCUS..MRECORD), or -1; *remembered gets the last
// 0xba0010a7 answer that is not -1.
int busy_pipe_state(INT *remembered)
{
    for (unsigned i = 1; i < REC_CONTEXTS; i++) {
        if (!rec_ctx_used(i))
            continue;
        const RECORDER_CONTEXT &c = G_recorder.contexts[i];
        const int v = c.ops->command(REC_CMD_VIN_QUERY, c.handle, 0);
        if (v != -1)
            *remembered = v;
        const int s = rec_ctx_state(i);
        if (s >= STM_FFOCUS && s <= STM_MRECORD)
            return s;
    }
    return -1;
}

}  // namespace

// A YUV input reports its picture in the YUV image manager's format record: the picture size
// (its three size pairs are the same size, the first is taken) and the rate as numerator (time
// units per second) over denominator (time units per frame). The record says nothing of
// interlace, three-plane mode, blanking or a sensor mode, so those stay 0.
int rec_vin_info_read(unsigned channel, rec_vin_info *out)
{
    memset(out, 0, sizeof *out);
    if (channel < 2 && G_recorder.vin_src_type[channel] == VIN_SRC_YUV) {
        yuv_img_info yuv{};
        const int r = VQP_yuv_img_cmd(YUV_IMG_CMD_GET_FORMAT, addr(&yuv), 0);
        if (r < 0)
            return r;
        out->width = yuv.size[0][0];
        out->height = yuv.size[0][1];
        out->rate_scale = yuv.rate_num;
        out->rate_units = yuv.rate_den;
        return r;
    }
    return VQP_sensor_img_cmd(SIMG_CMD_VIN_INFO, channel, addr(out));
}

int rec_set_main_window(UW path, UW width, UW height)
{
    const UW win[3] = {path, width, height};
    return VQP_sensor_img_cmd(SIMG_CMD_CAPTURE_WINDOW, addr(win), 0);
}

int rec_vin_change(UW param)
{
    G_recorder_t &g = G_recorder;
    rec_vin_request *req = reinterpret_cast<rec_vin_request *>(static_cast<uintptr_t>(param));
    if (!req || req->channel > 1 || req->time_scale == 0)
        return -1;
    // The states are checked before anything is switched, so that a refused change leaves the
    // display and the image algorithm as they were.
    INT remembered = -1;
    const int busy = busy_pipe_state(&remembered);
    if (busy >= 0) {
        log_printf("Cannot change VIN during state(%d)", busy);
        return 0;
    }
    for (UW ch = 0; ch < DISPLAY_CHANNELS; ch++)
        if (VQP_display_cmd(DISP_CMD_VIDEO_LAYER_ON, ch, DISP_VIDEO_LAYER_QUERY) > 0)
            VQP_display_cmd(DISP_CMD_VIDEO_LAYER_OFF, ch, 0);
    VQP_img_algo_cmd(IMG_CMD_INPUT_DESC, 1, 2);
    if (remembered != -1)
        mw_monitor_cmd(MON_CMD_STOP, static_cast<UW>(remembered), 0);

    g.vin_source = req->channel;
    g.vin_value[req->channel] = 0;
    VQP_img_algo_cmd(IMG_CMD_NEW_VIN_MODE, req->mode, 0);
    if (req->mode != 0) {
        VQP_sensor_img_cmd(SIMG_CMD_VIN_MODE, req->channel, req->mode);
        rec_set_main_window(REC_WARP_PATH_VIDEO, req->width, align_up(req->height, 32));
        rec_hooks()->vin_changed();
    }
    rec_vin_info info{};
    if (rec_vin_info_read(req->channel, &info) >= 0) {
        const UW a = (info.flags & REC_VIN_THREE_PLANE) ? 32 : 16;
        if (align_up(info.width, a) != info.width || align_up(info.height, a) != info.height)
            rec_set_main_window(REC_WARP_PATH_VIDEO, align_up(info.width, a), align_up(info.height, a));
        VQP_img_algo_cmd(IMG_CMD_VIN_CHANGED, (info.flags & REC_VIN_INTERLACED) ? 2 : 1, 0);
        VQP_img_algo_cmd(IMG_CMD_SLOW_SHUTTER, 0, 0);
    }
    const UW integer = static_cast<UW>(static_cast<uint64_t>(req->tick) * 90000u / req->time_scale);
    log_printf("integer=%d", static_cast<int>(integer));
    req->period_90k = integer | (req->scan == REC_SCAN_INTERLACED ? 0x80000000u : 0);

    UB saved[sizeof g.vin_summary];
    memcpy(saved, g.vin_summary, sizeof saved);
    for (unsigned i = 1; i < REC_CONTEXTS; i++)
        if (rec_ctx_used(i))
            g.contexts[i].ops->command(REC_CMD_VIN_CHANGE, g.contexts[i].handle, param);
    memcpy(g.vin_summary, saved, sizeof saved);
    return 0;
}

int rec_vin_record_fill(UW param)
{
    rec_vin_record *out = reinterpret_cast<rec_vin_record *>(static_cast<uintptr_t>(param));
    if (!out || get_dsp_operation_mode() != DSP_MODE_ENCODE || get_dsp_encode_op_mode() == TIMER_MODE_OP)
        return -1;
    rec_vin_info info{};
    if (rec_vin_info_read(G_recorder.vin_source, &info) < 0)
        return -1;
    memset(out, 0, sizeof *out);
    memcpy(out->sensor_flags, &info.sensor_flags, sizeof out->sensor_flags);
    out->width = static_cast<UH>(info.width);
    out->height = static_cast<UH>(info.height == 1088 ? 1080 : info.height);
    out->frame_rate = static_cast<UH>(info.mode == 3 ? 60 : 30);
    out->interlaced = (info.flags & REC_VIN_INTERLACED) ? 1 : 0;
    return 0;
}
