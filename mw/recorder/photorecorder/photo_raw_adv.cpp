// The messages the photo flow control sends itself to move raw pictures on: the advance of a
// pending raw to raw-to-YUV (0xba001031), the application's picture selection (0xba001035), the
// extra raw-to-raw pass (0xba001037) and the end of such a pass, which sends the message parked for
// it again.
#include <string.h>

#include <core/print.h>
#include <dsp/dsp.h>
#include <dsp/aaa_stat.h>
#include <dsp/iav_status.h>
#include <dsp/iav_still.h>
#include <dsp/idsp_batch.h>
#include <mwsys/msgmgr.h>
#include <mwsys/registry.h>
#include <zq4/dsp_cmd_fields.h>

#include "recorder/cap_prof.h"
#include "recorder/photo_pipe.h"
#include "recorder/photo_recorder.h"
#include "recorder/rec_codes.h"
#include "recorder/rec_de.h"
#include "recorder/still_mem.h"

namespace {

namespace ADV = dsp_wire::still_capture_adv;
namespace R2R = dsp_wire::still_raw2raw;
namespace ROI = dsp_wire::still_aaa_multi_roi;
using dsp_wire::field;

constexpr UW MSG_PHASE_DONE = 0xa2000014u, MSG_PREVIEW_A_READY = 0xa200001bu;
constexpr UW MSG_ADVANCE = 0xba001031u, MSG_SELECTION = 0xba001035u, MSG_RAW_EXTRA = 0xba001037u;
constexpr UW HMSG_PIC_RAW_PROC = HMSG_NEW_MW_STATE_BASE + STM_RAW_PROC;
constexpr UW IMG_CMD_STILL_EXPOSURE = 0xc500105bu;   // (out record): the frame number at byte 20
constexpr UW SIMG_CMD_BLACK_LEVEL_SET = 0xb6001100u;
constexpr UW SIMG_CMD_RAW2RAW_WORDS = 0xb600105au;
// The vignette record of an image mode (0xb6001401 (mode, record); the image pipeline's record
// starts with its enable byte); 0xb6001402 (mode) applies the vignette table of a mode, and with
// HDR_IDSP_TAG + frame that of an HDR frame.
constexpr UW SIMG_CMD_VIGNETTE_GET = 0xb6001401u, SIMG_CMD_VIGNETTE_APPLY = 0xb6001402u;
constexpr UW VIG_RECORD_BYTES = 64, VIG_RECORD_ON = 0;
constexpr UW HDR_IDSP_TAG = 0xfefe0000u;
constexpr UW IDSP_BATCH_BYTES = 0x2000;
constexpr UW HDR_BATCH_BYTES = 0x1000;
constexpr UW REDUCED_W = 1216, REDUCED_H = 900, REDUCED_PITCH = 2432;

constexpr UW CAP_PARAM_HOLD = 1u << 5;   // capture parameter record: the quick view is held
constexpr UW ADV_RAW2YUV = 1u << 1, ADV_YUV2JPEG = 1u << 0, ADV_DISCARD_RAW = 1u << 4, ADV_DISCARD_YUV = 1u << 5;

void put(UB *req, const dsp_field &f, UW v) { dsp_field_put(req, f, v, 4); }

bool raw_flow(const photo_instance &in) { return in.cap_flags & PHOTO_CAP_RAW_FLOW; }

bool two_frame_hdr(const photofctl_cap &c) { return c.progress & PHOTO_PROGRESS_TWO_FRAME_HDR; }

bool job_free(const photofctl_cap &c) { return rec_slot_full(c.dsp_job_slots, c.dsp_job_mask) == 0; }
bool yuv_free(const photofctl_cap &c) { return rec_slot64_full(c.yuv_slots, c.yuv_mask) == 0; }
bool jpeg_free(const photofctl_cap &c)
{
    return (c.run_flags & PHOTO_RUN_JPEG_FREE) || rec_slot_full(c.jpeg_slots, c.jpeg_mask) == 0;
}

void wait_frame(TMO ms = 500) { iav_wait_vcap(1, ms); }

// The capture advance with the given flags (and the raw and output the pre-capture addressing named).
struct advance {
    UB req[48] = {};
    void flags(UW f)
    {
        put(req, field<ADV::fields, "adv_yuv2jpeg">, f & 1);
        put(req, field<ADV::fields, "adv_raw2yuv">, f >> 1 & 1);
        put(req, field<ADV::fields, "discard_raw">, f >> 4 & 1);
        put(req, field<ADV::fields, "discard_yuv">, f >> 5 & 1);
    }
    int issue() const { return photofctl_dsp()->capture_adv(req); }
};

// The raw a request names and the picture it writes (UV half a Y size after the Y).
void name_raw(advance &a, UW raw, const photo_still_params &p)
{
    put(a.req, field<ADV::fields, "raw_buf_addr">, raw);
    put(a.req, field<ADV::fields, "raw_buf_pitch">, p.raw_pitch);
    put(a.req, field<ADV::fields, "raw_buf_width">, p.raw_w);
    put(a.req, field<ADV::fields, "raw_buf_height">, p.raw_h);
}
void name_output(advance &a, UW y, const photo_still_params &p, UW pitch, UW h)
{
    put(a.req, field<ADV::fields, "y_buf_addr">, y);
    put(a.req, field<ADV::fields, "uv_buf_addr">, y + p.y_size / 2);
    put(a.req, field<ADV::fields, "yuv_buf_width">, p.main_w);
    put(a.req, field<ADV::fields, "yuv_buf_pitch">, pitch);
    put(a.req, field<ADV::fields, "yuv_buf_height">, h);
}

// Pre-capture addressing: the input raw k and the output picture of the request (pre-capture kind 1).
void pre_capture(const photo_instance &in, advance &a, UW k)
{
    const photo_still_params &p = in.sp;
    if (p.pre_kind != 1)
        return;
    if (p.pre_option <= 1)
        name_raw(a, p.raw_base + (p.pre_raw_count ? k % p.pre_raw_count : k) * p.raw_size, p);
    if ((p.pre_option == 0 || p.pre_option == 2) && p.y_base) {
        const UW g = p.yuv_stride ? in.cap.raw2yuv_issued % p.yuv_stride : 0;
        name_output(a, p.y_base + g * p.y_size, p, p.main_w, p.main_h);
    }
}

// The common end of an advance path: slots (when asked), the raw count's picture in state 13.
void common_end(photo_instance &in, bool slots)
{
    photofctl_cap &c = in.cap;
    if (slots) {
        rec_slot_take_give(1, c.dsp_job_slots, &c.dsp_job_mask);
        rec_slot64_take_give(1, c.yuv_slots, &c.yuv_mask);
    }
    c.pic_state[c.raw_count % 32] = STM_RAW_PROC;
    mw_msgmgr_post(HMSG_PIC_RAW_PROC, c.raw_count, 0);
    if (c.pending)
        c.pending--;
}

// The raw-to-YUV advance issued and counted, then the common end.
int issue_and_end(photo_instance &in, const advance &a)
{
    if (a.issue() != 0)
        log_printf("[FCL] raw to YUV advance refused");
    in.cap.raw2yuv_issued++;
    common_end(in, true);
    return 0;
}

// Parks msg for a two-frame HDR raw-to-raw pass. True when the handling must stop here (parked, or
// a pass for the parked message still to come).
bool hdr_park(photo_instance &in, UW msg)
{
    photofctl_cap &c = in.cap;
    if (!two_frame_hdr(c))
        return false;
    if (c.parked == 0) {
        c.parked = msg;
        c.r2r_requests++;
        photofctl_queue_self(&in, MSG_RAW_EXTRA);
        return true;
    }
    if (c.resent != 0 || c.r2r_requests == c.r2r_passes + 1)
        return true;
    c.parked = 0;
    return false;
}

// The end of a capture whose every picture was discarded: the pipeline reset and phase done.
void discarded_all(photo_instance &in, const char *reset_text)
{
    wait_frame();
    in.cap.sel_ctl = PHOTO_SEL_NONE;
    photofctl_release_capture(in);
    log_printf("%s", reset_text);
    photofctl_wait_idsp_idle(&in);
    photofctl_msh_close(in);
    photofctl_sensor_window_back();
    VQP_img_algo_cmd(IMG_CMD_VIN_CHANGED, 0, 0);
    wait_frame();
    photofctl_queue_self(&in, MSG_PHASE_DONE);
}

// Modes 2 and 9 once the selection has ended: the selection mask keeps or discards each raw.
int advance_selected_raw(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    const UW bit = 1u << ((c.sel_total - c.pending) & 31);
    log_printf("REC_SNAPSHOT_DISCARD_RAW_EXECUTE %X %X", static_cast<unsigned>(c.sel_mask), static_cast<unsigned>(bit));
    advance a;
    if (!(c.sel_mask & bit)) {
        log_printf("[FCL] : Pic %d is discarded  ~~", static_cast<int>(c.pending));
        a.flags(ADV_DISCARD_RAW);
        a.issue();
        wait_frame();
        if (c.queue_len)
            c.queue_len--;
        if (c.pending > 1)
            photofctl_queue_self(&in, MSG_ADVANCE);
        if (c.queue_len) {
            common_end(in, false);
            return 0;
        }
        discarded_all(in, "Reset IDSP ... @");
        return 0;
    }
    pre_capture(in, a, c.sel_total - c.pending);
    a.flags(ADV_RAW2YUV);
    if (!raw_flow(in)) {
        a.issue();
        c.raw2yuv_issued++;
    }
    common_end(in, true);
    return 0;
}

// The two-frame HDR check and the raw callbacks (run `runs` times, the last result counting) before
// an advance: false when the handling ends here (parked, or the common end without an advance, r
// then the callbacks' result).
bool ready_to_advance(photo_instance &in, int runs, int &r)
{
    const photofctl_cap &c = in.cap;
    if (hdr_park(in, MSG_ADVANCE))
        return false;
    for (int i = 0; i < runs; i++) {
        // Nature capture's second run sees the picture about to be converted.
        const UW keep = in.cap.cur_pic;
        if (in.cap_mode == 110 && i == 1)
            in.cap.cur_pic = c.raw2yuv_issued;
        r = photofctl_run_callbacks(in, POSTPROC_RAW);
        in.cap.cur_pic = keep;
    }
    if (r != 0 || (c.raw_proc_mode == 0 && c.yuv_proc_mode == 0)) {
        common_end(in, true);
        return false;
    }
    return true;
}

// Night portrait (107): phase 0 takes the raw before the last of the selection, phase 1 the first.
int advance_night_portrait(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    const photo_still_params &p = in.sp;
    UW raw = p.raw_base;
    if (c.phase_index == 0) {
        log_printf("0x%x 0x%d sz %d", static_cast<unsigned>(p.raw_base), static_cast<int>(c.sel_total), static_cast<int>(p.raw_size));
        raw = p.raw_base + (c.sel_total - 2u) * p.raw_size;
    }
    advance a;
    a.flags(ADV_RAW2YUV);
    name_raw(a, raw, p);
    name_output(a, p.y_base, p, photofctl_align32(p.main_w), p.main_h);
    return issue_and_end(in, a);
}

// Mode 1: while the quick view is held the advance waits for the preview pictures; with pre-capture
// addressing the nominee among the kept raws is the oldest of the last N exposures.
int advance_pre_capture(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    const photo_still_params &p = in.sp;
    if ((p.cap_param_flags & CAP_PARAM_HOLD) && c.expo_count - c.hold_base != c.hold_count) {
        wait_frame(100);
        photofctl_queue_self(&in, MSG_ADVANCE);
        return 0;
    }
    int r = 0;
    if (!ready_to_advance(in, 1, r))
        return r;
    advance a;
    a.flags(ADV_RAW2YUV);
    UW k = c.raw2yuv_issued;
    if (p.pre_kind == 1 && p.pre_option <= 1) {
        const UW n_frames = p.frame_count;
        const UW nominee = n_frames && c.expo_count >= n_frames ? (c.expo_count - n_frames) % n_frames : 0;
        log_printf("[PreCapture] raw_idx %u, cap_cnt %u, r2y_sent %u, nominee %d", static_cast<unsigned>(nominee),
                   static_cast<unsigned>(c.expo_count), static_cast<unsigned>(c.raw2yuv_issued), static_cast<int>(n_frames));
        k += nominee;
    }
    pre_capture(in, a, k);
    return issue_and_end(in, a);
}

// The request of the next HDR frame: its raw (the image algorithm's current frame for `count` at
// raw base + frame x raw size when `algo`, otherwise frame 0 at the raw base), the frame's
// exposure and buffer from the frame order, IDSP batch group 7 and the HDR flag.
void hdr_frame_request(photo_instance &in, advance &a, bool algo, UW count)
{
    const photo_still_params &p = in.sp;
    UW frame = 0;
    if (algo) {
        const int f = VQP_img_algo_cmd(IMG_CMD_HDR_FRAME, 1, count);
        frame = f > 0 ? static_cast<UW>(f) : 0;
    }
    UW exposure = 0, buffer = 0;
    photofctl_img()->hdr_frame_order(frame, &exposure, &buffer);
    name_raw(a, p.raw_base + frame * p.raw_size, p);
    put(a.req, field<ADV::fields, "batch_idsp_cmd_addr">, wr_idsp_batch_grp(7, 0, 0));
    put(a.req, field<ADV::fields, "batch_idsp_cmd_len">, HDR_BATCH_BYTES);
    put(a.req, field<ADV::fields, "adv_hdr_out">, 1);
}

void issue_hdr(photo_instance &in, const advance &a)
{
    if (a.issue() != 0)
        log_printf("[FCL] HDR frame advance refused");
    rec_slot_take_give(1, in.cap.dsp_job_slots, &in.cap.dsp_job_mask);
}

// HDR modes 4 and 106: the next HDR frame; in phase 0 the image algorithm's current one.
int advance_hdr(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    const photo_still_params &p = in.sp;
    if (!job_free(c) || (c.raw_proc_mode == 0 && c.yuv_proc_mode == 0) || c.pending == 0)
        return 0;
    if (c.hdr_frames != 0 && !yuv_free(c))
        return 0;
    advance a;
    hdr_frame_request(in, a, c.phase_index == 0, c.hdr_frames);
    if (c.hdr_frames != 0) {
        const int r = photofctl_run_callbacks(in, POSTPROC_RAW);
        if (r != 0)
            return r;
        if (p.pre_kind == 1 && p.y_base)
            name_output(a, p.y_base, p, p.main_w, p.main_h);
        put(a.req, field<ADV::fields, "the_last_hdr_iteration">, 1);
    }
    issue_hdr(in, a);
    c.pending = 0;
    return 0;
}

// HDR_DATA_READY: one HDR frame done. Below the frame count the next frame's IDSP settings are
// prepared through the raw callbacks; at it the last iteration goes on to raw-to-YUV.
int hdr_data_ready(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    const photo_still_params &p = in.sp;
    const bool shdr = in.cap_mode == 111;
    rec_slot_take_give(0, c.dsp_job_slots, &c.dsp_job_mask);
    c.hdr_frames++;
    if (!shdr && c.raw_proc_mode == 0 && c.yuv_proc_mode == 0) {
        photofctl_hdr_cfg_dump(in);
        return 0;
    }
    if (c.hdr_frames > p.frame_count || !job_free(c))
        return 0;
    advance a;
    if (c.hdr_frames < p.frame_count) {
        int r = 0;
        if (shdr) {
            const int f = VQP_img_algo_cmd(IMG_CMD_HDR_FRAME, 0, 0);
            c.cur_pic = (f > 0 ? static_cast<UW>(f) : 0) % 32;
            r = photofctl_run_callbacks(in, POSTPROC_RAW);
            if (r != 0) {
                c.pending = 1;
                return 0;
            }
            hdr_frame_request(in, a, true, c.hdr_frames);
        } else {
            r = photofctl_run_callbacks(in, POSTPROC_RAW);
            hdr_frame_request(in, a, c.phase_index == 0, c.hdr_frames);
            if (r != 0) {
                c.pending = 1;
                return 0;
            }
        }
        c.pending = 0;
    } else {
        if (!yuv_free(c)) {
            c.pending = 1;
            return 0;
        }
        UW cfg = 0, raw = 0;
        UH len = 0;
        get_hdr_cap_info(&cfg, &len, &raw);
        int r = 0;
        if (shdr) {
            if (photofctl_still_dump_on())
                photofctl_dump("A:\\SHDR_LAST.RAW", -1, raw, photofctl_align32(2u * p.raw_w), p.raw_h);
            const UW keep_pic = c.cur_pic, keep_raw = c.pic_table[0];
            c.cur_pic = 0;
            c.pic_table[0] = raw;
            r = photofctl_run_callbacks(in, POSTPROC_RAW);
            c.cur_pic = keep_pic;
            c.pic_table[0] = keep_raw;
        } else {
            r = photofctl_run_callbacks(in, POSTPROC_RAW);
        }
        put(a.req, field<ADV::fields, "the_last_hdr_iteration">, 1);
        if (r == 0) {
            pre_capture(in, a, 0);
            c.pending = 0;
            c.raw2yuv_issued++;
        }
    }
    photofctl_hdr_cfg_dump(in);
    issue_hdr(in, a);
    return 0;
}

// S-HDR's last frame after phase 2: the image algorithm's current frame and its place in the
// frame order, that raw through the raw callbacks as the current picture, then the advance.
int shdr_last_frame(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    const photo_still_params &p = in.sp;
    const int f = VQP_img_algo_cmd(IMG_CMD_HDR_FRAME, 0, 0);
    const UW frame = f > 0 ? static_cast<UW>(f) : 0;
    UW exposure = 0, buffer = 0;
    photofctl_img()->hdr_frame_order(frame, &exposure, &buffer);
    log_printf("[S-HDR %d]FIXME !!!!", static_cast<int>(c.phase_index));
    const UW raw = p.raw_base + frame * p.raw_size;
    c.cur_pic = frame % 32;
    c.pic_table[c.cur_pic] = raw;
    const int r = photofctl_run_callbacks(in, POSTPROC_RAW);
    if (r != 0)
        return r;
    if (photofctl_still_dump_on())
        photofctl_dump("A:\\SHDR_LAST.RAW", -1, raw, photofctl_align32(2u * p.raw_w), p.raw_h);
    advance a;
    a.flags(ADV_RAW2YUV);
    name_raw(a, raw, p);
    put(a.req, field<ADV::fields, "batch_idsp_cmd_addr">, wr_idsp_batch_grp(7, 0, 0));
    put(a.req, field<ADV::fields, "batch_idsp_cmd_len">, HDR_BATCH_BYTES);
    if (a.issue() != 0)
        log_printf("[FCL] S-HDR last frame advance refused");
    rec_slot_take_give(1, c.dsp_job_slots, &c.dsp_job_mask);
    return 0;
}

// Multi-frame high ISO (104): while the quick view is held without a preview picture yet the
// advance waits a frame and comes again; otherwise the next raw goes through its own raw-to-YUV.
int advance_mfhiso(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    if ((in.sp.cap_param_flags & CAP_PARAM_HOLD) && c.hold_count == 0) {
        wait_frame(100);
        photofctl_queue_self(&in, MSG_ADVANCE);
        return 0;
    }
    const int r = photofctl_run_callbacks(in, POSTPROC_RAW);
    if (r != 0)
        return r;
    photofctl_mfhiso_raw2yuv(in);
    c.raw2yuv_issued++;
    common_end(in, false);
    rec_slot64_take_give(1, c.yuv_slots, &c.yuv_mask);   // the launcher took the DSP job slot
    return 0;
}

// The motion study (200): the raw callbacks, then the next picture of the pair to YUV (the
// reference, then the target, by the ISP stages finished).
int advance_study(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    const int r = photofctl_run_callbacks(in, POSTPROC_RAW);
    if (r != 0)
        return r;
    photofctl_study_raw2yuv(in, c.isp_count & 0xffu);   // the launcher takes the DSP job slot
    c.raw2yuv_issued++;
    common_end(in, false);
    rec_slot64_take_give(1, c.yuv_slots, &c.yuv_mask);
    return 0;
}

// S-HDR (111): only phase 1 converts, each frame once the motion search has reached the one
// before it, after the two-frame HDR raw-to-raw passes.
int advance_shdr(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    if (c.phase_index == 0) {
        log_printf("Ghost_msg(%d)!!!", static_cast<int>(c.phase_index));
        return 0;
    }
    if (c.phase_index != 1)
        return 0;
    if (!two_frame_hdr(c) || c.r2r_passes == 0) {
        log_printf("R2R not ready for ph_1!!!");
        return 0;
    }
    if (!job_free(c) || !yuv_free(c)) {
        log_printf("HW not ready for GMV in ph_1!!!");
        return 0;
    }
    if (c.raw2yuv_issued != 0 && c.raw2yuv_issued != c.me_frame + 1)
        return 0;
    if (c.raw2yuv_issued == 0 && cap_prof_get_kind() == CAP_KIND_HDR)
        rec_cap_prof_mark(c.raw_count, CAP_A_GMV_START);
    photofctl_shdr_raw2yuv(in);   // the launcher takes the DSP job slot
    if (c.pending)
        c.pending--;
    c.raw2yuv_issued++;
    rec_slot64_take_give(1, c.yuv_slots, &c.yuv_mask);
    return 0;
}

int advance_raw(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    if (in.cap_mode == 4 || in.cap_mode == 106)
        return advance_hdr(in);
    if (in.cap_mode == 111)
        return advance_shdr(in);
    if (!job_free(c) || !jpeg_free(c) || !yuv_free(c) || c.pending == 0)
        return 0;
    switch (in.cap_mode) {
    case 104: return advance_mfhiso(in);
    case 200: return advance_study(in);
    default: break;
    }
    if ((in.cap_mode == 2 || in.cap_mode == 9) && c.sel_ctl == PHOTO_SEL_END)
        return advance_selected_raw(in);
    if (in.cap_mode == 107 && c.sel_ctl == PHOTO_SEL_END)
        return advance_night_portrait(in);
    if (in.cap_mode == 1)
        return advance_pre_capture(in);
    int r = 0;
    if (!ready_to_advance(in, 2, r))
        return r;
    advance a;
    a.flags(ADV_RAW2YUV);
    if (in.cap_mode == 110 && c.raw2yuv_issued == 1)
        put(a.req, field<ADV::fields, "iso_cfg_chg">, 1);   // the nature capture's second picture
    pre_capture(in, a, c.raw2yuv_issued);
    return issue_and_end(in, a);
}

// The YUV selection has ended: the mask keeps the first picture to encode; the others are
// discarded. false when every picture was discarded (the capture has then ended).
bool walk_yuv(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    for (UW i = 0; c.queue_len; i++) {
        log_printf("REC_SNAPSHOT_DISCARD_YUV_EXECUTE %X %X", static_cast<unsigned>(c.sel_mask), static_cast<unsigned>(1u << (i & 31)));
        advance a;
        if (c.sel_mask & (1u << (i & 31))) {
            log_printf("[FCL] : Pic %d advances yuv2jpeg ~~", static_cast<int>(i));
            photofctl_mux_for_jpeg(in);
            a.flags(ADV_YUV2JPEG);
            a.issue();
            c.yuv2jpeg_issued++;
            c.queue_len--;
            return true;
        }
        log_printf("[FCL] : Pic %d is discarded  ~~", static_cast<int>(i));
        a.flags(ADV_DISCARD_YUV);
        a.issue();
        c.queue_len--;
        wait_frame();
    }
    return false;
}

int selection(photo_instance &in, UW msg)
{
    photofctl_cap &c = in.cap;
    log_printf("[FCL] : Rcv RECORDER_NOTIFY_SNAPSHOT_SELECTION  %d", static_cast<int>(c.queue_len));
    if (c.resent == msg)
        c.resent = 0;
    if (c.sel_ctl == PHOTO_SEL_BEGIN && (in.cap_flags & PHOTO_CAP_SEL_RAW)) {
        if (hdr_park(in, msg))
            return 0;
        if (photofctl_run_callbacks(in, POSTPROC_RAW) != 0)
            log_printf("Recorder: Error! photofctl_concurrent_proc_to_raw_proc fail");
        wait_frame();
        if (c.queue_len)
            c.queue_len--;
        if (c.queue_len) {
            photofctl_queue_self(&in, MSG_SELECTION);
        } else {
            c.sel_ctl = PHOTO_SEL_END;
            c.queue_len = c.sel_total;
            photofctl_queue_self(&in, MSG_ADVANCE);
        }
        return 0;
    }
    if (c.sel_ctl == PHOTO_SEL_DONE && (in.cap_flags & PHOTO_CAP_SEL_YUV)) {
        if (photofctl_run_callbacks(in, POSTPROC_YUV) != 0)
            log_printf("Recorder: Error! photofctl_raw_proc_to_yuv_proc fail");
        if (c.queue_len)
            c.queue_len--;
        if (c.queue_len) {
            photofctl_queue_self(&in, MSG_SELECTION);
            return 0;
        }
        c.sel_ctl = PHOTO_SEL_ADVANCE;
        c.queue_len = c.sel_total;
        if (!walk_yuv(in))
            discarded_all(in, "Reset IDSP ... @");
    }
    return 0;
}

// The raw pitch of the passes: compressed raw ((w + 7) / 8 * 54 + 31) / 32 * 4, else 2 * w; then
// rounded up to 32.
UW pass_pitch(const photo_still_params &p)
{
    const UW w = p.raw_w;
    const UW pitch = (p.packing & 4) ? ((w + 7) / 8 * 54 + 31) / 32 * 4 : 2 * w;
    return photofctl_align32(pitch);
}

void issue_r2r(photo_instance &in, UB *req)
{
    photofctl_cap &c = in.cap;
    c.stage_code = PHOTO_STAGE_RAW2RAW;
    c.r2r_passes++;
    if (photofctl_dsp()->raw2raw(req) != 0)
        log_printf("[FCL] raw to raw refused");
    rec_slot_take_give(1, c.dsp_job_slots, &c.dsp_job_mask);
}

// Two-frame HDR, statistics pass: the multi-ROI statistics of the raw the raw-to-raw counter
// names, after the 3A statistics FIFOs when both are given. Counted and slotted as a raw-to-raw
// pass: its end sends the parked message again.
void statistics_pass(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    const photo_still_params &p = in.sp;
    if (p.aaa_cfa_base && p.aaa_rgb_base) {
        set_aaa_statistics_fifo_info(p.aaa_cfa_base, p.aaa_cfa_limit, p.aaa_rgb_base, p.aaa_rgb_limit);
        wait_frame(1000);
    }
    UB req[64] = {};
    put(req, field<ROI::fields_list, "raw_base">, c.pic_table[c.r2r_passes % 32]);
    put(req, field<ROI::fields_list, "raw_pitch">, pass_pitch(p));
    put(req, field<ROI::fields_list, "raw_width">, p.raw_w);
    put(req, field<ROI::fields_list, "raw_height">, p.raw_h);
    put(req, field<ROI::fields_list, "src_compr">, p.packing >> 2 & 1);
    put(req, field<ROI::fields_list, "mode">, p.stat_options & 1);
    put(req, field<ROI::fields_list, "aaa_auto_shift">, p.stat_options >> 1 & 1);
    put(req, field<ROI::fields_list, "fixed_tile_size">, p.stat_options >> 2 & 1);
    put(req, field<ROI::fields_list, "number_of_tiles">, p.stat_tiles);
    put(req, field<ROI::fields_list, "aaa_roi_list_addr">, p.stat_roi_list);
    c.stage_code = PHOTO_STAGE_RAW2RAW;
    c.r2r_passes++;
    if (photofctl_dsp()->multi_roi(req) != 0)
        log_printf("[FCL] multi-ROI statistics refused");
    rec_slot_take_give(1, c.dsp_job_slots, &c.dsp_job_mask);
}

// Two-frame HDR, HDR frame pass: the frame's IDSP settings, then the pass into the second raw.
void hdr_frame_pass(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    const photo_still_params &p = in.sp;
    const UW pitch = pass_pitch(p);
    const UW src = raw_flow(in) ? p.raw_base : c.pic_table[c.r2r_passes % 32];
    const UW src_pitch = raw_flow(in) ? p.raw_pitch : pitch;
    UB exp[32] = {};
    VQP_img_algo_cmd(IMG_CMD_STILL_EXPOSURE, static_cast<UW>(reinterpret_cast<uintptr_t>(exp)), 0);
    const UW n = exp[20];
    const UW begin[4] = {5, 0, 0, 0};
    VQP_sensor_img_cmd(SIMG_DE_FLUSH_BATCH, static_cast<UW>(reinterpret_cast<uintptr_t>(begin)), 0);
    VQP_sensor_img_cmd(SIMG_CMD_VIGNETTE_APPLY, HDR_IDSP_TAG + n, 0);
    H levels[4] = {};
    VQP_sensor_img_cmd(SIMG_CMD_BLACK_LEVEL_GET, n, static_cast<UW>(reinterpret_cast<uintptr_t>(levels)));
    VQP_sensor_img_cmd(SIMG_CMD_BLACK_LEVEL_SET, HDR_IDSP_TAG + n, static_cast<UW>(reinterpret_cast<uintptr_t>(levels)));
    const UW batch = wr_idsp_batch_grp(5, 0, 0);
    const UW commit[6] = {n == 2 ? 2u : n == 3 ? 1u : 3u, batch, IDSP_BATCH_BYTES, 5, 0, 0};
    VQP_sensor_img_cmd(SIMG_DE_PROCESS_BATCH, static_cast<UW>(reinterpret_cast<uintptr_t>(commit)), 0);
    UB req[48] = {};
    const UW compr = p.packing >> 2 & 1;
    put(req, field<R2R::fields, "src_compr">, compr);
    put(req, field<R2R::fields, "dst_compr">, compr);
    put(req, field<R2R::fields, "AAA_enb">, 1);
    put(req, field<R2R::fields, "src_addr">, src);
    put(req, field<R2R::fields, "dst_addr">, p.raw2_base);
    put(req, field<R2R::fields, "src_width">, p.raw_w);
    put(req, field<R2R::fields, "src_pitch">, src_pitch);
    put(req, field<R2R::fields, "src_height">, p.raw_h);
    put(req, field<R2R::fields, "dst_pitch">, src_pitch);
    put(req, field<R2R::fields, "idsp_de_batch_cmd_addr">, batch);
    put(req, field<R2R::fields, "idsp_de_batch_cmd_size">, IDSP_BATCH_BYTES);
    issue_r2r(in, req);
}

// The vignette table of the sensor pattern: mode 3 for bayer codes 1 and 4, 4 for 6, else 2.
UW vignette_mode(UB bayer) { return bayer == 1 || bayer == 4 ? 3u : bayer == 6 ? 4u : 2u; }

// The 12-bit packing pass: picture 0 of the picture table packed into the instance's packed-raw
// buffer (3 bytes per 2 samples), with the vignette correction when the sensor's still table has
// it on; the packed raw's information is then committed.
void packing_pass(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    const photo_still_params &p = in.sp;
    const UW out_pitch = photofctl_align32(3u * (p.raw_w / 2u));
    UB vig[VIG_RECORD_BYTES] = {};
    const bool vignette = VQP_sensor_img_cmd(SIMG_CMD_VIGNETTE_GET, 1, static_cast<UW>(reinterpret_cast<uintptr_t>(vig))) >= 0 &&
                          (vig[VIG_RECORD_ON] & 1);
    if (vignette) {
        log_printf("[12PACKED_RAW]VIG enable");
        VQP_sensor_img_cmd(SIMG_CMD_VIGNETTE_APPLY, vignette_mode(p.bayer), 0);
        wait_frame(1000);
    }
    UB req[48] = {};
    put(req, field<R2R::fields, "src_compr">, p.packing >> 2 & 1);
    put(req, field<R2R::fields, "output_12bit_pack">, 1);
    put(req, field<R2R::fields, "AAA_enb">, two_frame_hdr(c) && c.hdr_sub == 0 ? 1 : 0);
    put(req, field<R2R::fields, "explicit_vignette_enb">, vignette ? 1 : 0);
    put(req, field<R2R::fields, "src_addr">, c.pic_table[0]);
    put(req, field<R2R::fields, "dst_addr">, p.packed_raw);
    put(req, field<R2R::fields, "src_width">, p.raw_w);
    put(req, field<R2R::fields, "src_pitch">, pass_pitch(p));
    put(req, field<R2R::fields, "src_height">, p.raw_h);
    put(req, field<R2R::fields, "dst_width">, p.raw_w);
    put(req, field<R2R::fields, "dst_height">, p.raw_h);
    put(req, field<R2R::fields, "dst_pitch">, out_pitch);
    issue_r2r(in, req);
    in.packed = {p.packed_raw, p.packed_raw + out_pitch * p.raw_h, static_cast<UH>(out_pitch), p.raw_w, p.raw_h,
                 PHOTO_PACKED_COMMITTED};
}

// The extra passes of the raw capture flow: a reduced copy (bit 1) or a full-size pass (bit 0).
void extra_pass(photo_instance &in)
{
    const photofctl_cap &c = in.cap;
    const photo_still_params &p = in.sp;
    if (c.raw_extra == 0) {
        log_printf("[FCL] Why invoke you?");
        return;
    }
    log_printf("[FCL] raw_extra_proc %d", static_cast<int>(c.raw_extra));
    if (!raw_flow(in)) {
        log_printf("[FCL] raw_extra_proc not support in raw capture flow yet !!!!");
        return;
    }
    UB req[48] = {};
    put(req, field<R2R::fields, "src_addr">, p.raw_base);
    put(req, field<R2R::fields, "dst_addr">, p.raw2_base);
    put(req, field<R2R::fields, "src_width">, p.raw_w);
    put(req, field<R2R::fields, "src_pitch">, p.raw_pitch);
    put(req, field<R2R::fields, "src_height">, p.raw_h);
    if (c.raw_extra & 2) {
        const UW begin[4] = {7, 0, 0, 0};
        VQP_sensor_img_cmd(SIMG_DE_FLUSH_BATCH, static_cast<UW>(reinterpret_cast<uintptr_t>(begin)), 0);
        VQP_sensor_img_cmd(SIMG_DE_PROCESS_BATCH, 4096, 0);
        put(req, field<R2R::fields, "dst_width">, REDUCED_W);
        put(req, field<R2R::fields, "dst_height">, REDUCED_H);
        put(req, field<R2R::fields, "dst_pitch">, REDUCED_PITCH);
    } else {
        UW words[2] = {};
        VQP_sensor_img_cmd(SIMG_CMD_RAW2RAW_WORDS, 0, static_cast<UW>(reinterpret_cast<uintptr_t>(words)));
        put(req, field<R2R::fields, "dst_pitch">, p.raw_pitch);
        put(req, field<R2R::fields, "cfa_horz_phase_shift">, words[0]);
        put(req, field<R2R::fields, "cfa_vert_phase_shift">, words[1]);
    }
    issue_r2r(in, req);
}

int raw_extra(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    if (two_frame_hdr(c) && c.hdr_sub == 1) {
        statistics_pass(in);
        return 0;
    }
    if (c.options[1] & 2) {
        packing_pass(in);
        return 0;
    }
    if (two_frame_hdr(c)) {
        hdr_frame_pass(in);
        return 0;
    }
    extra_pass(in);
    return 0;
}

}  // namespace

int photofctl_advance_raw(photo_instance &in, UW msg)
{
    photofctl_cap &c = in.cap;
    if (c.resent == msg)
        c.resent = 0;
    return advance_raw(in);
}

int photofctl_selection(photo_instance &in, UW msg) { return selection(in, msg); }

int photofctl_shdr_last_frame(photo_instance &in) { return shdr_last_frame(in); }

int photofctl_hdr_data_ready(photo_instance &in) { return hdr_data_ready(in); }

int photofctl_hdr_frame_advance(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    const int r = photofctl_run_callbacks(in, POSTPROC_RAW);
    if (r != 0)
        return r;
    advance a;
    hdr_frame_request(in, a, in.cap_mode == 111 || c.phase_index == 0, c.hdr_frames);
    issue_hdr(in, a);
    return 0;
}

void photofctl_hdr_cfg_dump(const photo_instance &in)
{
    const photofctl_cap &c = in.cap;
    if (!photofctl_still_dump_on())
        return;
    UW cfg = 0, raw = 0;
    UH len = 0;
    if (get_hdr_cap_info(&cfg, &len, &raw) != 0 || !cfg || !len)
        return;
    char form[] = "A:\\HDR_PH__CFG__.BIN";
    form[10] = static_cast<char>('0' + c.phase_index % 10);
    form[15] = static_cast<char>('0' + (c.hdr_frames ? c.hdr_frames - 1u : 0u) % 10);
    if (photofctl_dump(form, -1, cfg, len, 1) == 0)
        log_printf("Dump complete.");
}

int photofctl_raw_extra_proc(photo_instance &in) { return raw_extra(in); }

// The end of a raw-to-raw pass: the message parked for it is sent again, once.
int photofctl_raw2raw_done(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    rec_slot_take_give(0, c.dsp_job_slots, &c.dsp_job_mask);
    const UW parked = c.parked;
    c.resent = parked;
    c.parked = PHOTO_PARKED_DONE;
    c.stage_code = 0;
    switch (parked) {
    case RAW_IMAGE_CAPTURE_COMPLETE:
    case MSG_ADVANCE:
    case MSG_SELECTION:
    case MSG_PREVIEW_A_READY: photofctl_queue_self(&in, parked); break;
    default: log_printf("Where are you from?"); break;
    }
    return 0;
}
