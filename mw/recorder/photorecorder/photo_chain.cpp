// The capture-mode chain at phase done: which phase follows (the phase restart family, the zoom
// buffers' next window, the second sequence of capture mode 10) or, once every phase is done, the
// wind-up of the capture.
#include <stdint.h>
#include <string.h>

#include <core/byteorder.h>
#include <core/print.h>
#include <dsp/dsp.h>
#include <dsp/iav_status.h>
#include <mwsys/registry.h>
#include <mwsys/resource.h>
#include <mwsys/syscmd.h>

#include "recorder/photo_pipe.h"
#include "recorder/photo_recorder.h"
#include "recorder/rec_codes.h"
#include "recorder/rec_shutter.h"
#include "recorder/still_mem.h"

namespace {

constexpr UW MSG_ALL_DONE = 0xba001039u;
constexpr UW CAP_PARAM_QV_ZOOM = 1u << 3;   // capture parameter record: quick-view zoom / RER second shot
constexpr UW CAP_PARAM_HOLD = 1u << 5;      // capture parameter record: the quick view is held
constexpr UW RES_CFG_KEEP_BLEND = 38;        // 16-bit in the resource configuration: the blend buffer stays

bool descriptor_mode(UW mode) { return mode >= 120 && mode <= 126; }

// The shutter controller again for the next sequence, with a new start time.
void restart_shutter()
{
    rec_sh_request sh{};
    if (zelv_shutter_cntl_get(&sh) != 0)
        return;
    sh.first_expo_ms = rec_now_ms();
    if (zelv_shutter_cntl_set(&sh) != 0)
        log_printf("[PH_FCL] shutter controller not restarted");
}

// The next exposure sequence: the DSP timer mode, then the photo recorder starts it.
void start_sequence(photo_instance &in)
{
    const UW timer[5] = {3, 0, 0, 0, 0};
    if (photofctl_dsp()->timer_mode(timer) != 0)
        log_printf("[PH_FCL] timer mode refused");
    if (mw_photo_cmd(REC_CMD_MEM_ENCODE, in.index, 0) != 0)
        log_printf("[PH_FCL] next sequence not started");
}

void phase_restart(photo_instance &in, UW flags)
{
    photofctl_phase_reset(in, flags);
    in.cap.phase_index++;
    photofctl_next_sequence(in);
}

// Zoom buffers (108): the next phase works on its window of the zoom-window table.
void zoom_buffer_next(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    photo_still_params &p = in.sp;
    photo_zoom_pick pick{};
    const UW next = c.phase_index + 1u;
    if (photofctl_zoom_pick(p.zoom_table, next, p.y_base, p.main_w, p.main_h, &pick) != 0) {
        log_printf("[ZB] no zoom window for ph_%d", static_cast<int>(next));
        photofctl_queue_end(in);
        return;
    }
    const photo_zoom_window &w = p.zoom_table->win[pick.window];
    log_printf("[ZB] ph_%d, yuv 0x%X, sz(%u,%u), cor(%u, %u), fs %d", static_cast<int>(next),
               static_cast<unsigned>(pick.y_addr), static_cast<unsigned>(pick.w), static_cast<unsigned>(pick.h),
               static_cast<unsigned>(w.x), static_cast<unsigned>(w.y), static_cast<int>(p.zoom_table->variable_size));
    p.zoom_y = pick.y_addr;
    p.zoom_w = pick.w;
    p.zoom_h = pick.h;
    phase_restart(in, PHOTO_CAP_RAW_FLOW);
}

// Multi-frame high ISO (104) after phase 1: one more exposure, of a single frame.
void mfhiso_phase1_end(photo_instance &in)
{
    photofctl_phase_reset(in, PHOTO_CAP_RAW_FLOW);
    in.cap.hdr_frames = 1;
    in.cap.phase_index++;
    photofctl_mmgr_init(in);   // the exposure's picture is written
    photofctl_next_sequence(in);
}

// HDR (106) and night portrait (107) after phase 0: the DSP memory given back and taken again for
// the capture area, two frames for the pipeline to settle, and the capture area re-placed after
// what phase 0 keeps in it (106: the raws and three Y pictures below four frames, else the raws
// and one; 107: two Y pictures and the raw).
void phase0_end(photo_instance &in)
{
    photo_still_params &p = in.sp;
    const bool hdr = in.cap_mode == 106;
    rec_release_dsp_memory();
    UW addr = 0;
    if (rec_get_dsp_memory(p.cap_size, &addr) == 0 && addr)
        p.cap_area = addr;
    iav_wait_vcap(2, 500);
    const uint64_t keep = hdr ? uint64_t(p.raw_size) * p.frame_count + uint64_t(p.frame_count < 4 ? 3 : 1) * p.y_size
                              : 2 * uint64_t(p.y_size) + p.raw_size;
    photofctl_place_after(in, keep);
    photofctl_phase_reset(in, hdr ? in.cap_flags : PHOTO_CAP_RAW_FLOW | PHOTO_CAP_SEL_RAW);
    // 106's next phase takes its HDR frames again: they are counted from 0 (phase 0's count
    // kept, every HDR frame of phase 1 would be past the frame count and nothing would follow).
    in.cap.hdr_frames = hdr ? 0 : 1;
    in.cap.phase_index++;
    photofctl_next_sequence(in);
}

// S-HDR (111) after phase 1: the HDR frames' sequence, as a raw selection of every picture, in
// what the first phase's pictures, planes and screen buffer leave of the capture area.
void shdr_phase1_end(photo_instance &in)
{
    photofctl_shrink_cap_area(in);
    photofctl_phase_reset(in, PHOTO_CAP_RAW_FLOW | PHOTO_CAP_SEL_RAW);
    in.cap.remaining = in.pic_count;
    in.cap.phase_index++;
    photofctl_next_sequence(in);
}

// After the last phase the preview comes back on the screen unless the capture holds its quick
// view (mode 104 with a multi-frame decision, 111 with S-HDR decision 2) or the resource
// configuration keeps the blend buffer: the preview-A picture is read and blend buffer slot 0
// cleared.
void preview_back(const photo_instance &in)
{
    const UB sub = in.cap.sub_mode;
    const bool held = (in.sp.cap_param_flags & CAP_PARAM_HOLD) &&
                      ((in.cap_mode == 104 && (sub & 3)) || (in.cap_mode == 111 && (sub >> 2 & 3) == 2));
    if (held)
        return;
    const UB *cfg = static_cast<const UB *>(mw_res_get_cfg(1));
    if (cfg && rd_le16(cfg + RES_CFG_KEEP_BLEND) != 0)
        return;
    UW y = 0, uv = 0, pitch = 0, w = 0, h = 0;
    get_preview_a_pic_info(&y, &uv, &pitch, &w, &h);
    log_printf("[RJPEG]%x %dx%d %d", static_cast<unsigned>(y), static_cast<int>(w), static_cast<int>(h), static_cast<int>(pitch));
    const mw_blend_desc slot0{};
    mw_sys_set_blend_buf(&slot0);
}

// Every phase done: the pipeline idle (within the bound), the sensor window back, the end queued.
void wind_up(photo_instance &in)
{
    if (descriptor_mode(in.cap_mode)) {
        in.sp.de_buffer = 0;   // the application's buffer: nothing of it is kept past the capture
        photofctl_still_de_set_buffer(0);
    }
    log_printf("Reset IDSP ... ~@~");
    photofctl_wait_idsp_idle(&in);
    preview_back(in);
    photofctl_sensor_window_back();
    VQP_img_algo_cmd(IMG_CMD_VIN_CHANGED, 0, 0);
    iav_wait_vcap(1, 500);
    photofctl_queue_end(in);
}

// Capture mode 10 in phase 0: a second sequence when the application kept the first picture.
void rer_second_sequence(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    if (c.phase_index != 0 || c.fourth_count != 2 || !(in.sp.cap_param_flags & CAP_PARAM_QV_ZOOM)) {
        photofctl_queue_end(in);
        return;
    }
    in.sp.cap_param_flags &= ~CAP_PARAM_QV_ZOOM;
    c.fourth_count = 1;
    VQP_img_algo_cmd(IMG_CMD_VIN_CHANGED, 0, 0);
    if (!(c.sel_mask & 1u)) {
        log_printf("[RER] Strange decision!!!");
        photofctl_queue_end(in);
        return;
    }
    phase_restart(in, PHOTO_CAP_RAW_FLOW);
}

}  // namespace

void photofctl_queue_end(photo_instance &in)
{
    if (in.cap.end_queued)
        return;
    in.cap.end_queued = 1;
    photofctl_queue_self(&in, MSG_ALL_DONE);
}

void photofctl_next_sequence(photo_instance &in)
{
    restart_shutter();
    start_sequence(in);
}

void photofctl_shrink_cap_area(photo_instance &in)
{
    photo_still_params &p = in.sp;
    const uint64_t used = uint64_t(in.pic_count) * p.y_size + uint64_t(p.uv_size) * p.frame_count + p.screen_size;
    if (used > p.cap_size) {
        log_printf("[PH_FCL] capture area of %u bytes holds no %llu bytes of pictures", static_cast<unsigned>(p.cap_size),
                   static_cast<unsigned long long>(used));
        p.cap_size = 0;
        return;
    }
    p.cap_size -= static_cast<UW>(used);
}

void photofctl_place_after(photo_instance &in, uint64_t keep)
{
    photo_still_params &p = in.sp;
    if (keep > p.cap_size) {
        log_printf("[PH_FCL] capture area of %u bytes holds no %llu bytes of pictures", static_cast<unsigned>(p.cap_size),
                   static_cast<unsigned long long>(keep));
        p.cap_area += p.cap_size;
        p.cap_size = 0;
        return;
    }
    p.cap_area += static_cast<UW>(keep);
    p.cap_size -= static_cast<UW>(keep);
}

void photofctl_phase_reset(photo_instance &in, UW flags)
{
    photofctl_cap &c = in.cap;
    in.cap_flags = flags;
    c.pic_state[0] = STM_CAPTURE;
    c.raw_count = c.yuv_count = c.jpeg_count = c.expo_count = 0;
    c.stop_state = PHOTO_STOP_RUNNING;
    c.dsp_job_slots = 1, c.dsp_job_mask = 0;
    c.jpeg_slots = 1, c.jpeg_mask = 0;
    // A phase whose pictures were released instead of encoded (zoom buffers, night portrait)
    // gets no JPEG to give their raw and YUV slots back: each sequence starts with empty rings.
    c.raw_mask = c.yuv_mask = 0;
    c.sel_ctl = 0, c.queue_len = 0, c.sel_total = 0, c.pending = 0;
    c.raw2yuv_issued = c.yuv2jpeg_issued = 0;
    c.progress &= static_cast<UB>(~0x22u);
    c.remaining = 1;
    c.sel_mask = 0xffffffffu;
    memset(photo_pic_record(c), 0, PHOTO_PIC_RECORD);
    if ((in.sp.cap_param_flags & CAP_PARAM_QV_ZOOM) && c.phase_index + 1u == c.phase_count)
        c.raw_proc_mode = c.yuv_proc_mode = 1;
}

UB photofctl_phase_count(UW cap_mode, UW count)
{
    switch (cap_mode) {
    case 101:
    case 108: return static_cast<UB>(count > 0xffu ? 0xffu : count);
    case 104:
    case 107:
    case 109:
    case 110:
    case 111: return 2;
    case 106: return 3;
    default: return 0;
    }
}

int photofctl_phase_chain(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    if (!(c.run_flags & PHOTO_RUN_ACTIVE))
        return 0;
    const UW mode = in.cap_mode;
    if (mode < 101) {
        if (mode == 10)
            rer_second_sequence(in);
        else
            photofctl_queue_end(in);
        return 0;
    }
    if (c.phase_index >= c.phase_count) {
        wind_up(in);
        return 0;
    }
    const UB ph = c.phase_index;
    switch (mode) {
    case 101:
        // Each phase's picture is written, unless the capture ends in a single stage.
        if (!c.single_stage)
            photofctl_mmgr_init(in);
        phase_restart(in, PHOTO_CAP_RAW_FLOW);
        return 0;
    case 106:
        if (ph == 2) {
            photofctl_run_callbacks(in, POSTPROC_YUV);
            in.cap.hdr_frames = 0;   // the last sequence takes its HDR frames again, as phase 1
            phase_restart(in, in.cap_flags);
            return 0;
        }
        if (ph == 0) {
            phase0_end(in);
            return 0;
        }
        break;
    case 107:
        if (ph == 1) {
            phase_restart(in, PHOTO_CAP_RAW_FLOW);
            return 0;
        }
        if (ph == 0) {
            phase0_end(in);
            return 0;
        }
        break;
    case 104:
        if (ph == 1) {
            mfhiso_phase1_end(in);
            return 0;
        }
        break;
    case 111:
        if (ph == 1) {
            shdr_phase1_end(in);
            return 0;
        }
        if (ph == 2 && c.hdr_frames == 0)
            return photofctl_shdr_last_frame(in);
        break;
    case 108: zoom_buffer_next(in); return 0;
    case 109:
        if (ph == 1 && c.custom_decision == 0) {
            phase_restart(in, PHOTO_CAP_RAW_FLOW);
            return 0;
        }
        break;
    case 110:
        if (ph == 1 && c.raw_count > 1) {
            if (c.rer_decision != 6)
                return photofctl_nature_rer(in);
            // A decision the pipeline has no way for: the capture ends.
            log_printf("[Nature_RER] RER_fail!!! TBD");
        }
        break;
    default: break;
    }
    photofctl_queue_end(in);
    return 0;
}
