// The photo library's capture set-up: one capture with the photo settings (the capture mode's
// records, the quick view with its magnifier, the JPEG size control, the raw-capture callbacks
// and the capture itself), the still during a recording, the photo-mode preview and its
// mode-entry callback.
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <mwsys/registry.h>
#include <recorder/raw_cap.h>
#include <recorder/raw_cap_shot.h>
#include <recorder/rawcap.h>
#include <recorder/rec_codes.h>
#include <system/cmdline.h>

#include "app3/app_disp.h"
#include "app3/app_format.h"
#include "app3/app_image.h"
#include "app3/app_lens.h"
#include "app3/app_photo.h"
#include "app3/app_photo_mem.h"
#include "app3/app_pipe.h"
#include "app3/app_rec.h"
#include "app3/app_sensor.h"
#include "app3/app_stream.h"
#include "app3/app_video.h"
#include "app3/applib.h"
#include "app3/standins.h"

namespace {

constexpr UW MSH_POLICY_AUTO = 0, MSH_POLICY_ALWAYS = 2;
constexpr UB LENS_MSHUTTER = 0x04, LENS_FOCUS = 0x02;
constexpr UW STILL_CONTAINER_RAF = 3;
constexpr UW IMG_CMD_STILL_PROC_MODE = 0xc5001e92u, IMG_CMD_MODE_ENTRY = 0xc5001e71u;
constexpr UW RSET_QV_TV_ONLY = 0xba00200fu;   // 1: the quick view has a TV or HDMI set and no LCD
constexpr UW RAW_HEADER = 688;
constexpr UW RES_ID_STILL_PREVIEW = 45;
constexpr UW SYSTEM_50HZ = 1;
constexpr UW ASPECT_4_3 = 0x403, ASPECT_3_2 = 0x302, ASPECT_16_9 = 0x1009;
constexpr UW PREVIEW_MAX_H = 320;

// Capture flags the modes add.
constexpr UW F_START = 0x1, F_8 = 0x8, F_MSH = RAW_CAP_F_MSH, F_80 = 0x80, F_RAAA = 0x10000, F_20000 = 0x20000,
             F_80000 = 0x80000, F_PIV_21 = 1u << 21;

UW fn_word(const void *fn) { return static_cast<UW>(reinterpret_cast<uintptr_t>(fn)); }
template <typename T> UW addr(T *p) { return UW(uintptr_t(p)); }

// The library's records that the recorder keeps pointers to.
photo_qv_rec qv_rec;
photo_still_proc_rec proc_rec;
app_collage_layout collage = {4, 4, 1, 0, {16, 16, 12, 12, 16, 16, 12, 12}, {0x327b19u, 0x327b19u}, {}};
constexpr UB collage_order[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
struct hdr_record {
    UW flag;
} hdr_rec;
struct mfhiso_record {
    UW a, b;
} mfhiso_rec;
struct natural_record {
    UB flag[2];
    UB pad[2];
    UW rest[3];
} natural_rec;
void *mag_buf[2], *mag_raw[2];
UW internal_raw;   // the DSP slot of the last internal raw buffer (0 none)

struct still_sel {
    int kind, index;
};
still_sel selected()
{
    int kind = static_cast<int>(app_photo_get_still_param_b());
    int index = static_cast<int>(app_photo_get_still_param_a());
    if (kind < 0) kind = 0;
    if (index < 0) index = app_photo_get_size_index();
    return {kind, index};
}

bool is_photo_recorder_pipe()
{
    app_pipe_setup_rec setup{};
    app_pipe_get_setup(&setup);
    return setup.rec_type == APP_PIPE_REC_AV2;
}

// The three raw-capture callbacks of this capture on the current recorder pipe: the photo family
// for recorder type 0x20, the video family otherwise; in each the mechanical-shutter pair when the
// capture flags ask for the shutter, else the rolling-shutter pair.
void register_shot_callbacks(UW cap_flags)
{
    const bool photo = is_photo_recorder_pipe();
    const bool msh = cap_flags & RAW_CAP_F_MSH;
    const raw_cap_shot_fn first = photo ? (msh ? dsc_snap_msh_first : dsc_snap_rsh_first)
                                        : (msh ? raw_cap_msh_first : raw_cap_rsh_first);
    const raw_cap_shot_fn following = photo ? (msh ? dsc_snap_msh_following : dsc_snap_rsh_following)
                                            : (msh ? raw_cap_msh_following : raw_cap_rsh_following);
    int (*const config)(UW, UW) = photo ? dsc_snap_following_config : raw_cap_following_config;
    app_rec_to_pipe(APP_PIPE_REC_CURRENT, REC_CMD_CB_FIRST_SHOT, fn_word(reinterpret_cast<const void *>(first)));
    app_rec_to_pipe(APP_PIPE_REC_CURRENT, REC_CMD_CB_FOLLOWING_SHOT, fn_word(reinterpret_cast<const void *>(following)));
    app_rec_to_pipe(APP_PIPE_REC_CURRENT, REC_CMD_CB_FOLLOWING_CFG, fn_word(reinterpret_cast<const void *>(config)));
}

// The still's sensor mode as the recorder asks for it at a capture (its out word): in capture
// mode 0 the sensor object's still list 1 when it lists the still (the optical-black handler then
// runs on its raw), else the mode entry; the mode entry always on the photo recorder's pipe
// without raw capture. Told to the image-algorithm service too.
int mode_entry(UW out, UW)
{
    const still_sel s = selected();
    const int entry = app_sensor_get_mode_entry(s.kind, s.index);
    int use = entry;
    if (app_photo_get_capture_mode() == 0) {
        const int listed = app_sensor_obj.ops.still_list_1 ? app_sensor_obj.ops.still_list_1(s.kind, s.index) : -1;
        if (listed >= 0) {
            use = listed;
            app_photo_enable_ob_handler(1);
        }
    }
    if (is_photo_recorder_pipe() && !app_photo_get_raw_capture()) use = entry;
    if (use < 0 || !out) return -1;
    *reinterpret_cast<UW *>(static_cast<uintptr_t>(out)) = static_cast<UW>(use);
    VQP_img_algo_cmd(IMG_CMD_MODE_ENTRY, static_cast<UW>(use), 0);
    return 0;
}

// The mechanical shutter of the rows that may use it: always with policy 2; with policy 0 when
// the still mode is not electronic-shutter only and the lens has a shutter.
bool msh_wanted(const still_sel &s)
{
    const UB policy = app_photo_get_mshutter_policy();
    if (policy == MSH_POLICY_ALWAYS) return true;
    if (policy != MSH_POLICY_AUTO) return false;
    const int eshutter_only = app_sensor_obj.ops.still_value ? app_sensor_obj.ops.still_value(s.kind, s.index) : 0;
    UB lens = 0;
    return eshutter_only != 1 && app_lens_info(&lens) >= 0 && (lens & LENS_MSHUTTER);
}
bool lens_has(UB bit)
{
    UB lens = 0;
    return app_lens_info(&lens) >= 0 && (lens & bit);
}

// Whether a display channel the quick view selected shows its output.
bool qv_output_started(UW qv_flags)
{
    return ((qv_flags & PHOTO_QV_FCHAN) && app_disp_check_vout_state(1, 0) > 0) ||
           ((qv_flags & PHOTO_QV_DCHAN) && app_disp_check_vout_state(2, 0) > 0);
}

// The quick-view channel bits: the settings' channels that have a device (all of them when
// `checked` is false), and the display option.
UW qv_channel_flags(bool checked)
{
    const UB ch = app_photo_get_qv_channels();
    UW f = 0;
    if ((ch & 1) && (!checked || app_disp_ch_has_device(1) == 1)) f |= PHOTO_QV_FCHAN;
    if ((ch & 2) && (!checked || app_disp_ch_has_device(2) == 1)) f |= PHOTO_QV_DCHAN;
    if (app_get_vout_option() == 3) f |= PHOTO_QV_OPTION3;
    return f;
}

// The vin-mode byte of the still capture record: 3 for the 3-D input with the MPO still format.
UB vin_mode_byte() { return app_format_get_still_format() == 1 && app_get_vin_mode() == 2 ? 3 : 0; }

// The internal raw buffer of a RAF still: a DSP slot of the header and one raw of the sensor.
void internal_raw_buffer()
{
    sensor_mode_rec m{};
    app_sensor_mode_record(0, &m);
    UW line = (UW(m.out_w) / 2) * 3;
    line = (line + 31) / 32 * 32;
    const UW raw = line * m.out_h;
    app_dsp_mem_slot req{};
    req.unit = APP_DSP_MEM_UNIT_BYTE;
    req.size = RAW_HEADER + raw;
    const int pipe = app_rec_pipe(APP_PIPE_REC_CURRENT);
    const int r = app_dsp_mem_util_get(UW(pipe), &req);
    const bool got = r > 0 && req.addr;
    log_printf("[APP]Get internal mem mpl_en(%d), mpl_id(%d), sz(%u), raw_sz(%u)", got ? 1 : 0, got ? int(req.rec[0]) : -1,
               unsigned(RAW_HEADER + raw), unsigned(raw));
    internal_raw = got ? req.addr : 0;
    proc_rec.raw_buf = internal_raw;
}

// The collage's active sizes: a size of another shape than the screen-nail's 4:3 keeps the part of
// it that is 4:3 (rounded to even margins).
void collage_active(UH w, UH h, UH &aw, UH &ah, UW ratio)
{
    const int iw = w, ih = h;
    if (ratio < 1333) {
        const int a = (2040 * iw + 1360) / 2720;
        aw = w, ah = UH(ih - 2 * ((ih - a) / 2));
    } else {
        const int b = (2720 * ih + 1020) / 2040;
        aw = UH(iw - 2 * ((iw - b) / 2)), ah = h;
    }
}
void collage_aspect(rec_still_cap_record &cap)
{
    if (!cap.thm_w || !cap.thm_h || !cap.scr_h) return;
    const UW ratio = UW(cap.scr_w) * 1000 / cap.scr_h;
    if (ratio == 1333) return;
    collage_active(cap.thm_w, cap.thm_h, cap.thm_act_w, cap.thm_act_h, ratio);
    collage_active(cap.scr_w, cap.scr_h, cap.scr_act_w, cap.scr_act_h, ratio);
}

struct mode_setup {
    W count;
    bool has_code;
    UW code;
};

// The capture mode's row: the count, flags, algorithm, bytes, hold and extra record.
mode_setup setup_mode(rec_still_cap_record &cap, const still_sel &s, bool dump)
{
    const UB mode = app_photo_get_capture_mode(), sub = app_photo_get_capture_submode();
    const UW m = msh_wanted(s) ? F_MSH : 0;
    const UW qv_time = app_photo_get_qv_time();
    UW &flags = proc_rec.cap_flags;
    auto bytes = [](UB a, UB b, UB c) { proc_rec.bytes[0] = a, proc_rec.bytes[1] = b, proc_rec.bytes[2] = c; };
    mode_setup r = {W(cap.count), true, 0};
    switch (mode) {
    case 0:
        switch (sub) {
        case 0: {
            r = {1, true, 1};
            flags |= F_RAAA | m;
            qv_rec.hold = qv_time;
            if (dump) proc_rec.dump_flags = 1;
            app_rec_settings_rec rs{};
            app_rec_get_settings(&rs);
            if (rs.still_container == STILL_CONTAINER_RAF) internal_raw_buffer();
            break;
        }
        case 1:
            r = {1, true, 2};
            flags |= F_RAAA | m;
            proc_rec.single_flag = 1;
            qv_rec.hold = 0;
            break;
        case 2:
            r = {app_photo_get_burst_single() == 1 ? 1 : -1, true, 3};
            flags |= F_RAAA | m | F_20000;
            qv_rec.hold = qv_time;
            break;
        case 3:
            r = {W(cap.count), true, 4};
            flags |= F_RAAA | F_80 | m | (m ? F_20000 : 0);
            qv_rec.hold = qv_time;
            break;
        case 4:
            r = {-1, true, 5};
            flags |= 0xb0000u | m;
            proc_rec.algo = 1;
            bytes(5, 3, 5);
            proc_rec.enable = 1;
            if (qv_output_started(qv_rec.flags)) qv_rec.flags |= PHOTO_QV_OUTPUT;
            break;
        default: r.has_code = false; break;
        }
        break;
    case 1:
        r = {3, true, 0x20};
        flags |= F_RAAA | m | F_8 | F_20000;
        proc_rec.algo = 7;
        qv_rec.hold = qv_time;
        break;
    case 2:
        r = {2, true, 0x30};
        if (lens_has(LENS_MSHUTTER)) {
            flags |= F_START | (app_photo_get_quality_level() != 2 ? F_RAAA : 0) | 0xa0000u | F_MSH;
            proc_rec.algo = 3;
            bytes(1, 0, 2);
        } else {
            log_printf("Noise-reduction capture needs M-shutter!!!");
            flags |= F_RAAA;
            r.count = 1;
        }
        break;
    case 3:
        r = {3, true, 0x40};
        flags |= 0xb0000u | m;
        proc_rec.algo = 111;
        bytes(2, 3, 0);
        hdr_rec.flag = 1;
        qv_rec.extra = &hdr_rec;
        app_photo_enable_result_handler(1);
        qv_rec.flags |= PHOTO_QV_OUTPUT;
        break;
    case 4:
        r = {16, true, 0x50};
        flags |= 0x70001u;
        proc_rec.algo = 5;
        cap.main_w = 640, cap.main_h = 480;
        memcpy(collage.order, collage_order, sizeof collage.order);
        qv_rec.extra = &collage;
        collage_aspect(cap);
        bytes(1, 16, 0);
        break;
    case 5:
        r = {3, true, 0x60};
        flags |= 0xb0001u | m;
        proc_rec.algo = 104;
        bytes(1, 0, 3);
        mfhiso_rec = {800, 231};
        qv_rec.extra = &mfhiso_rec;
        app_photo_enable_result_handler(1);
        qv_rec.flags |= PHOTO_QV_OUTPUT;
        break;
    case 6:
        r = {7, true, 0x70};
        flags |= F_RAAA | F_20000 | F_80000 | m;
        proc_rec.algo = 107;
        bytes(1, 7, 0);
        break;
    case 7:
        r = {2, true, 0x80};
        flags |= 0x30001u | m;
        proc_rec.algo = 110;
        natural_rec = natural_record{};
        natural_rec.flag[0] = natural_rec.flag[1] = 1;
        qv_rec.extra = &natural_rec;
        break;
    case 8:
        r = {1, true, 0x90};
        flags |= F_RAAA | m;
        qv_rec.hold = 0;
        break;
    default: r.has_code = false; break;
    }
    return r;
}

// The magnifier is chosen with the hold value 800: on the LCD alone only for the precise single
// picture; beside a TV on the first jack always.
bool magnifier_chosen()
{
    if (qv_rec.hold != APP_PHOTO_QV_MAGNIFIER) return false;
    const int dchan = app_disp_get_chan_device(2), fchan = app_disp_get_chan_device(1);
    if (dchan == APP_DISP_LCD && fchan == APP_DISP_NONE)
        return app_photo_get_capture_mode() == 0 && app_photo_get_capture_submode() == 0;
    if (dchan != APP_DISP_LCD) {
        app_disp_chan_info f{};
        return app_disp_get_chan_info(1, &f) == 0 && f.device == APP_DISP_TV && !f.second_jack;
    }
    return false;
}

void magnifier_setup()
{
    qv_rec.flags |= PHOTO_QV_MAGNIFIER;
    if (app_photo_qv_prepare() < 0) return;
    const app_photo_qv_zoom_rec *z = app_photo_qv_state();
    qv_rec.win_w = z->out_w, qv_rec.win_h = z->out_h, qv_rec.win4_w = z->out4_w, qv_rec.win4_h = z->out4_h;
    UW size[4] = {};
    app_disp_get_vout_size(app_photo_qv_magnifier_channel(), size);
    const W full_w = W(size[0]), full_h = W(size[1]), out_w = W(size[2]), out_h = W(size[3]);
    qv_rec.area_w = out_w, qv_rec.area_h = out_h;
    qv_rec.area_x = (full_w - out_w) / 2, qv_rec.area_y = (full_h - out_h) / 2;
    const UW first = ((UW(out_w) / 4 + 31) / 32 * 32) * (UW(out_h) / 4) * 2;
    const UW second = full_w == -2 ? 0 : ((((UW(full_w) + 33) / 32 * 32) * (UW(full_h) * 11 / 10) + 1023) / 1024 * 1024) * 4;
    const UW want[2] = {first, second};
    for (int i = 0; i < 2; i++) {
        if (!mag_buf[i] && want[i] && get_mpl_align_buf_heap(&mag_buf[i], &mag_raw[i], want[i], 32, 1) != 0) {
            log_printf("app_photo_exec_capture: no magnifier buffer of %u bytes", unsigned(want[i]));
            mag_buf[i] = mag_raw[i] = nullptr;
        }
        qv_rec.buf[i] = mag_buf[i];
    }
}

// The focus frame-rate step: with a focus lens in a focus mode of the image library, a dark scene
// asks for the fast-focus sensor mode of the still.
void focus_frame_rate(const still_sel &s)
{
    const UH raw_mode = rawcap_mode_get();
    const UB focus = app_image_get_focus();
    UW mode = 0;
    if ((raw_mode < 1 || raw_mode > 6) && lens_has(LENS_FOCUS) && focus >= 1 && focus <= 3) {
        UH info[16] = {};
        VQP_img_algo_cmd(IMG_CMD_EXPOSURE, 0, addr(info));
        const int index = info[0], lum = info[1];
        const int fast = app_sensor_obj.ops.still_mode_a ? app_sensor_obj.ops.still_mode_a(s.kind, s.index) : 0;
        if (index >= 1268 || index == 1140 || lum < 800) {
            log_printf("AF fps change to 120fps (%5d / %5d)", index, lum);
            mode = UW(fast);
        } else if (index >= 1234 && index <= 1267) {
            log_printf("AF fps change to 100fps (%5d / %5d)", index, lum);
            mode = UW(fast);
        } else {
            log_printf("AF fps no change (%5d / %5d)", index, lum);
        }
    }
    proc_rec.af_sensor_mode = mode;
    app_sensor_still_preview_size(s.kind, s.index, &proc_rec.af_preview_w, &proc_rec.af_preview_h);
    proc_rec.af_change = mode ? 1 : 0;
}

// The records of a still to the pipe and the image-algorithm service, then the bit-stream sizing.
int send_still(const rec_still_cap_record &cap)
{
    const int r = app_rec_pipe_cmd_10d5(&cap);
    if (r < 0) return r;
    app_rec_pipe_cmd_10e0(addr(&proc_rec));
    app_img_cmd_106d(proc_rec.cap_flags);
    app_img_cmd_1029(proc_rec.algo);
    return 0;
}

}  // namespace

extern "C" const photo_still_proc_rec *app_photo_last_proc(void) { return &proc_rec; }
extern "C" const photo_qv_rec *app_photo_last_qv(void) { return &qv_rec; }
extern "C" const app_collage_layout *app_photo_collage_layout(void) { return &collage; }

extern "C" int app_photo_exec_capture(void)
{
    // 1. The records afresh; the still capture record starts as the still mode's information.
    const still_sel s = selected();
    const app_still_info *si = app_sensor_get_still_mode_info(s.kind, s.index);
    if (!si) {
        log_printf("app_photo_exec_capture: no still mode %d/%d", s.kind, s.index);
        return -1;
    }
    static_assert(sizeof(app_still_info) == sizeof(rec_still_cap_record), "the still capture record is the still mode's");
    rec_still_cap_record cap{};
    memcpy(&cap, si, sizeof cap);
    proc_rec = photo_still_proc_rec{};
    qv_rec = photo_qv_rec{};
    proc_rec.cap_flags = F_START;
    // 2. The command line's switches; the optical-black and result handlers start off.
    const int eval = cmdline_exists("nk_eval", "1") == 1;
    const bool dump = cmdline_exists("dump_still", "1") == 1;
    app_photo_enable_raw_dump(dump);
    app_photo_disable_proc_handlers();
    // 3. The internal raw buffer of the last RAF still goes back.
    app_rec_settings_rec rs{};
    app_rec_get_settings(&rs);
    if (rs.still_container == STILL_CONTAINER_RAF && internal_raw) {
        app_dsp_mem_util_release(internal_raw);
        internal_raw = 0;
    }
    // 4, 5. The quick view on TV or HDMI alone; its channels.
    const bool tv_only = app_disp_get_chan_device(2) != APP_DISP_LCD && app_disp_ch_has_device(1) == 1;
    app_rec_fw_set(RSET_QV_TV_ONLY, tv_only ? 1 : 0);
    qv_rec.flags = qv_channel_flags(true);
    // 6, 7. The capture mode and the image-algorithm service's still processing.
    const mode_setup m = setup_mode(cap, s, dump);
    cap.count = UW(m.count);
    if (m.has_code) app_img_cmd_1e92(m.code);
    // 8.
    if (cap.count == 0) log_printf_color(COLOR_RED, "The capture number should be set larger than 0!!!!");
    // 9, 10. The magnifier.
    app_photo_set_qv_zoom_active(0);
    if (magnifier_chosen()) {
        app_photo_set_qv_zoom_active(1);
        magnifier_setup();
    } else if (qv_rec.hold == APP_PHOTO_QV_MAGNIFIER) {
        qv_rec.hold = 0;
    }
    // 11, 12. The started output on the photo recorder's pipe; the quick-view record.
    if (is_photo_recorder_pipe()) {
        if (qv_output_started(qv_rec.flags)) qv_rec.flags |= PHOTO_QV_OUTPUT;
        else qv_rec.flags &= ~PHOTO_QV_OUTPUT;
    }
    app_photo_set_qv_cfg(&qv_rec);
    // 13, 14. The JPEG size control (a quality the settings leave at 0 takes the still mode's own).
    app_photo_brc_setup(&cap, eval);
    if (!cap.thm_quality) cap.thm_quality = si->quality[0];
    if (!cap.scr_quality) cap.scr_quality = si->quality[1];
    if (!cap.main_quality) cap.main_quality = si->quality[2];
    // 15. The size overrides and the vin-mode byte.
    app_photo_settings st{};
    app_photo_get_settings(&st);
    if (st.thumb_w && st.thumb_h) cap.thm_w = st.thumb_w, cap.thm_h = st.thumb_h;
    if (st.screen_w && st.screen_h) cap.scr_w = st.screen_w, cap.scr_h = st.screen_h;
    cap.vin_mode = vin_mode_byte();
    // 16, 17. The mode entry; the focus frame rate.
    const int entry = app_sensor_get_mode_entry(s.kind, s.index);
    proc_rec.mode_entry = UW(entry);
    VQP_img_algo_cmd(IMG_CMD_MODE_ENTRY, UW(entry), 0);
    focus_frame_rate(s);
    // 18. The records, the count, the sizing, the callbacks; then the capture.
    const int r = send_still(cap);
    if (r < 0) {
        log_printf("app_photo_exec_capture: still capture record refused (%d)", r);
        return r;
    }
    app_img_cmd_10a2(cap.count);
    app_photo_jpeg_size_setup();
    register_shot_callbacks(proc_rec.cap_flags);
    app_rec_cmd(REC_CMD_STILL_CB_2, 0, fn_word(reinterpret_cast<const void *>(mode_entry)));
    return app_rec_exec_capture(APP_PIPE_FLAG_S2);
}

extern "C" int app_photo_piv_setup(UW with_flag)
{
    if (app_get_vout_system() == SYSTEM_50HZ) return 0;
    const int state = app_pipe_rec_state(APP_PIPE_REC_CURRENT);
    if (state == STM_CAPTURE || state == STM_RAW_PROC || state == STM_YUV_PROC || state == STM_CONCURRENT_PROC) {
        log_printf("app_photo_piv_setup: refused while a capture runs (state %d)", state);
        return -1;
    }
    proc_rec = photo_still_proc_rec{};
    if (with_flag) proc_rec.cap_flags |= F_PIV_21;
    const app_video_mode_info *vm = app_sensor_get_video_mode_info(app_video_get_record_res());
    const bool wide = vm && vm->aspect == ASPECT_16_9;
    rec_still_cap_record cap{};
    cap.count = 1;
    cap.thm_w = 160, cap.thm_h = 120, cap.thm_act_w = 160, cap.thm_act_h = wide ? 90 : 120;
    cap.scr_w = cap.scr_act_w = 960;
    cap.scr_h = cap.scr_act_h = wide ? 540 : 720;
    if (vm) cap.main_w = vm->width, cap.main_h = vm->height;
    qv_rec = photo_qv_rec{};
    qv_rec.hold = app_photo_get_qv_time();
    qv_rec.flags = qv_channel_flags(false);
    app_photo_set_qv_cfg(&qv_rec);
    if (app_photo_get_quality_level() == 3) {
        UW target = UW(cap.main_w) * cap.main_h / 7000;
        const UW limit = app_photo_free_bs() / 10240;
        if (limit < target) target = limit;
        app_photo_brc_target(&cap, target);
        const UB q = app_photo_get_jpeg_quality();
        cap.thm_quality = cap.scr_quality = cap.main_quality = q;
    } else {
        const UB q = app_photo_get_jpeg_quality();
        cap.thm_quality = cap.scr_quality = cap.main_quality = q;
        app_photo_set_brc(0);
    }
    cap.vin_mode = vin_mode_byte();
    const int r = send_still(cap);
    if (r < 0) {
        log_printf("app_photo_piv_setup: still capture record refused (%d)", r);
        return r;
    }
    app_photo_jpeg_size_setup();
    return 0;
}

extern "C" int app_photo_preview_setup(void)
{
    app_rec_cmd(REC_CMD_STILL_CB_2, 0, fn_word(reinterpret_cast<const void *>(mode_entry)));
    const still_sel s = selected();
    const bool hz50 = app_get_vout_system() == SYSTEM_50HZ;
    const UB fr_code = hz50 ? 25 : 1;
    const UW tick = hz50 ? 1000 : 1001, scale = hz50 ? 25000 : 30000;
    app_rec_stream_rec req{};
    UH pw = 0, ph = 0;
    app_sensor_still_preview_size(s.kind, s.index, &pw, &ph);
    if (app_get_capture_mode() == 1) {
        log_printf("not yet");
    } else {
        const UB sec_mode = app_video_sec_cfg.sensor_mode;
        if (sec_mode) {
            req.sensor_mode = sec_mode;
        } else {
            const app_vin_mode_req vq = {RES_ID_STILL_PREVIEW, UH(s.kind), UH(s.index)};
            req.sensor_mode = UW(app_sensor_get_vin_mode(&vq));
        }
        req.width = pw, req.height = ph;
        req.scan = 1;
        req.fr_code = fr_code;
        req.tick = tick, req.time_scale = scale;
        const int aspect = app_sensor_obj.ops.still_aspect ? app_sensor_obj.ops.still_aspect(s.kind, s.index) : -1;
        req.aspect = UH(aspect);
        req.pass2 = 1;
        app_rec_fw_set(REC_SET_CAP_BYTE_B, app_get_hdr_flag() ? 1 : 0);
        app_image_hdr_switch();
        app_set_still_mode(1);
    }
    // The preview window takes the still's shape.
    app_rec_window_rec win{};
    win.kind = 1;
    win.height = ph < PREVIEW_MAX_H ? ph : PREVIEW_MAX_H;
    const app_still_info *si = app_sensor_get_still_mode_info(s.kind, s.index);
    const UW sw = si ? si->main_w : 0, sh = si ? si->main_h : 0;
    const UW r = sw >= 10 ? sh * 10 / (sw / 10) : 0;
    const bool full = win.height == PREVIEW_MAX_H;
    if (r > 70) win.width = full ? 432 : win.height / 3 * 4, win.aspect = ASPECT_4_3;
    else if (r > 60) win.width = full ? 480 : (win.height / 2) * 3, win.aspect = ASPECT_3_2;
    else win.width = full ? 576 : win.height / 9 * 16, win.aspect = ASPECT_16_9;
    win.fr_code = fr_code;
    win.flag = 1;
    win.tick = tick, win.time_scale = scale;
    app_rec_pipe_cmd_105e(&win);
    app_rec_apply_still_size(&req);
    return 0;
}
