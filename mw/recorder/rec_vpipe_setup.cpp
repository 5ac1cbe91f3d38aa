// The preview start's video pipeline set-up: the resource mode with its IDSP clock, and the
// sensor-image manager's commands in the order the pipeline needs them.
#include <string.h>

#include <core/print.h>
#include <dsp/dsp.h>
#include <dsp/sync.h>
#include <dsp/iav_enc.h>
#include <dsp/iav_preview.h>
#include <dsp/iav_status.h>
#include <dsp/iav_still.h>
#include <dsp/vdsp.h>
#include <peripheral/board.h>
#include <mwsys/registry.h>

#include "recorder/rec_enc.h"
#include "recorder/rec_preview_proc.h"
#include "recorder/rec_vpipe.h"
#include "recorder/rec_codes.h"
#include "recorder/recorder.h"

namespace {

// The image library's set-up, registered at start-up; without it the set-up fails (the callers
// say so).
rec_img_setup_fn img_setup = nullptr;

int img_setup_call(const rec_capture_cfg *cfg) { return img_setup ? img_setup(cfg, G_recorder.vin_summary) : -1; }

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

int simg(UW cmd, UW p1, UW p2 = 0) { return VQP_sensor_img_cmd(cmd, p1, p2); }

}  // namespace

void rec_img_setup_register(rec_img_setup_fn fn) { img_setup = fn; }

int rec_img_setup_video_pipeline(const rec_capture_cfg *cfg) { return img_setup_call(cfg); }

void rec_capture_cfg_default(rec_capture_cfg *c)
{
    memset(c, 0, sizeof *c);
    c->preview_src = 0xff;
    c->enable[0] = c->enable[1] = c->enable[2] = 1;
    c->main_w = c->enc_w = 720;
    c->main_h = c->enc_h = 480;
}

namespace {

// The window sequence: the encode window, then the main size, the rotation bits, the HD flag and
// the YUV-input setting.
void window_sequence(const rec_capture_cfg *cfg)
{
    rec_set_main_window(REC_WARP_PATH_VIDEO, cfg->enc_w, cfg->enc_h);
    rec_set_main_window(REC_WARP_PATH_VIDEO, cfg->main_w, cfg->main_h);
    simg(SIMG_ROTATION_BITS, cfg->rotate);
    mw_set_enc_hd_flag(cfg->enc_h > 720 ? 1 : 0);
    const UW yuv = cfg->yuv_input == 1 ? 0xa00 : cfg->yuv_input == 2 ? 0x10a00 : 0;
    simg(SIMG_YUV_INPUT, yuv, 0x19);
}

void image_pipeline(const rec_capture_cfg *cfg)
{
    if (img_setup_call(cfg) < 0)
        log_printf("rec_setup_video_pipeline: image pipeline set-up failed");
}

void algo_restart(const rec_capture_cfg *cfg)
{
    if (!cfg->no_algo_restart)
        VQP_img_algo_cmd(ALGO_RESTART, 0, 0);
}

// The extra encode streams and the two-display preview, from the bodies their owner made.
void extra_streams(const rec_capture_cfg *cfg, bool two_displays)
{
    const rec_vpipe_state &v = G_rec_vpipe;
    struct step {
        bool wanted;
        const void *req;
        int (*send)(const void *);
        const char *what;
    };
    const step steps[] = {
        {cfg->second_stream != 0, v.second_req, set_second_stream_info, "second stream"},
        {cfg->third_stream != 0, v.third_req, set_third_stream_info, "third stream"},
        {two_displays, v.dual_req, set_dual_channel_preview, "dual channel preview"},
    };
    for (const step &st : steps) {
        if (!st.wanted) continue;
        if (!st.req) log_printf("rec_setup_video_pipeline: no %s record", st.what);
        else if (st.send(st.req) < 0) log_printf("rec_setup_video_pipeline: %s refused", st.what);
    }
}

// The IDSP estimate of `cfg` into the resource-mode record, handed to the resource manager.
void set_resource_mode(const rec_capture_cfg *cfg, rec_idsp_load_in *load, rec_res_mode *res, UB oversampling)
{
    load->oversampling = oversampling != 0;
    load->main_w = cfg->main_w;
    load->main_h = cfg->main_h;
    load->second_stream = cfg->second_stream;
    rec_idsp_load est = {};
    rec_estimate_idsp_load(load, &est);
    G_rec_vpipe.last = est;
    res->main_w = cfg->main_w;
    res->main_h = cfg->main_h;
    res->idsp_mhz = static_cast<UH>(est.clock_mhz);
    res->flags2 = static_cast<UB>((res->flags2 & ~1u) | (oversampling ? 1 : 0));
    mw_resource_func(RES_SET_VIDEO_MODE, addr(res), 0);
}

int sequence(rec_capture_cfg *cfg, UW mode_word, rec_idsp_load_in *load, rec_res_mode *res, bool two_displays)
{
    // Oversampling: a chip that passes the 4K check with a capture wider than 1920.
    const UB oversampling = cfg->main_w > 1920 && dsp_capacity_check(DSP_CAPACITY_4K) > 0 ? 3 : 0;
    set_resource_mode(cfg, load, res, oversampling);
    simg(SIMG_OVERSAMPLING, oversampling);
    simg(SIMG_PREVIEW_ENABLES, cfg->enable[0], cfg->enable[1]);
    simg(SIMG_VIN_MODE, mode_word);
    window_sequence(cfg);
    simg(SIMG_BINNING, cfg->second_stream ? 0 : (((mode_word >> 8) & 3) + 1) % 3);
    image_pipeline(cfg);
    extra_streams(cfg, two_displays);
    algo_restart(cfg);
    return 0;
}

// The preview source of a display channel: 0 preview A, 1 preview B, -1 none (or not enabled).
int source_of(const rec_capture_cfg *cfg, UW ch)
{
    const UB src = cfg->display_src[ch] >> 4;
    if (src == 1 && cfg->enable[0]) return 0;
    if (src == 2 && cfg->enable[1]) return 1;
    return -1;
}

// The display's rotation for a rotated input: 90 degrees and mirrored, 90 degrees, none.
UW display_rotation(UB rotate)
{
    if ((rotate & ROT_90) && (rotate & ROT_MIRROR)) return 0x101;
    return rotate & (ROT_90 | ROT_MIRROR) ? 1 : 0;
}

// The preview window of one display channel from its device, set on the display; its size goes
// to the preview pictures. false when the channel shows no preview.
// The picture's aspect code: the system's, or for a rotated encode window its parts swapped.
UH picture_aspect(const rec_capture_cfg *cfg, bool rotated)
{
    const UH a = G_rec_video.display_aspect;
    return rotated ? static_cast<UH>((a & 0xff) << 8 | a >> 8) : a;
}

bool preview_of(UW ch, const rec_display_device &d, const rec_capture_cfg *cfg, bool rotated = false)
{
    const int src = source_of(cfg, ch);
    if (src < 0 || d.width == 0) return false;
    rec_preview_window w = {};
    w.mode = 1;
    w.channel = static_cast<UB>(ch);
    w.aspect = picture_aspect(cfg, rotated);
    rec_fit_preview_window(&w, d);
    const W win[4] = {w.width, w.height, w.x, w.y};   // the display's window record {w, h, x, y}
    const UW form = (w.flag_a ? DISP_WINDOW_FLAGGED : 0) | (ch == 1 ? 1u : 0u);
    VQP_display_cmd(DISP_CMD_SET_WINDOW, form, addr(win));
    if (cfg->rotate & (ROT_90 | ROT_MIRROR)) VQP_display_cmd(DISP_CMD_ROTATION, ch, display_rotation(cfg->rotate));
    G_rec_vpipe.preview[src * 2] = w.width;
    G_rec_vpipe.preview[src * 2 + 1] = w.height;
    return true;
}

// The estimate's inputs that nobody gave, from the current video input: its window, rate and
// blanking (its frame length taken as its height), the main window as the CFA.
void fill_load_from_input(const rec_capture_cfg *cfg, rec_idsp_load_in *l)
{
    rec_vin_info info;
    if (rec_vin_info_read(G_recorder.vin_source, &info) < 0 || !info.rate_units) {
        log_printf("rec_setup_video_pipeline: no video input information for the IDSP estimate");
        return;
    }
    l->cap_w = info.width;
    l->cap_h = info.height;
    l->frame_lines = info.height;
    l->slow_ratio = 1;
    l->rate_num = info.rate_scale;
    l->rate_den = info.rate_units;
    l->cfa_w = cfg->main_w;
    l->cfa_h = cfg->main_h;
    l->sensor_input = G_recorder.vin_src_type[G_recorder.vin_source < 2 ? G_recorder.vin_source : 0] != 1;
    l->idsp_cfg_count = G_rec_video.idsp_cfg_count;
    l->rescale_percent = G_rec_video.rescale_percent ? G_rec_video.rescale_percent : 100;
    l->vb_us = info.vb_time_us;
    l->enc_fps = double(info.rate_scale) / double(info.rate_units);
    l->pv_fps = l->enc_fps;
    l->pv_pixel_ratio = 1.0;
}

}  // namespace

rec_vpipe_state G_rec_vpipe;

int rec_setup_video_pipeline_start(rec_capture_cfg *cfg, UW mode_word, rec_idsp_load_in *load, rec_res_mode *res)
{
    return sequence(cfg, mode_word, load, res, false);
}

int rec_change_preview_output(UW ch, const rec_capture_cfg *cfg)
{
    if (ch >= REC_DISPLAYS) return -1;
    rec_display_device d;
    rec_read_display_device(ch, &d);
    if (preview_of(ch, d, cfg)) zelv_preview_proc_set_geometry(G_rec_vpipe.preview);
    return 0;
}

int rec_setup_video_pipeline(UW pipe, rec_capture_cfg *cfg)
{
    (void)pipe;
    rec_vpipe_state &v = G_rec_vpipe;
    // 1. The display devices, and whether each shows the video layer.
    rec_display_device dev[REC_DISPLAYS];
    bool keep[REC_DISPLAYS];
    for (UW ch = 0; ch < REC_DISPLAYS; ch++) {
        rec_read_display_device(ch, &dev[ch]);
        const bool video = VQP_display_cmd(DISP_CMD_VIDEO_LAYER_ON, ch, DISP_VIDEO_QUERY) > 0;
        keep[ch] = video && dev[ch].byte[0] == DISP_MODE_KEEP;
    }
    const bool encoding = get_dsp_encode_op_mode() == VIDEO_MODE;
    // 2. New preview sources while encoding: the DSP waits in timer mode for a frame.
    if (encoding && cfg->preview_src != v.preview_src) {
        const UB timer[16] = {};
        set_video_timer_mode(timer);
        iav_wait_vcap(1, VPIPE_FRAME_WAIT_MS);
    }
    // 3. The preview windows of the active displays, and the preview pictures' sizes.
    memset(v.preview, 0, sizeof v.preview);
    UW shown = 0;
    for (UW ch = 0; ch < REC_DISPLAYS; ch++)
        if (!keep[ch] && preview_of(ch, dev[ch], cfg)) shown++;
    zelv_preview_proc_set_geometry(v.preview);
    // 4. Rotated input.
    rec_rotation r = {};
    r.flags = cfg->rotate;
    r.black_bar = cfg->black_bar;
    r.main_w = cfg->main_w;
    r.main_h = cfg->main_h;
    if (rec_venc_rotation_chk(&r) == 0 && (cfg->rotate & (ROT_90 | ROT_MIRROR))) {
        cfg->enc_w = r.enc_w;
        cfg->enc_h = r.enc_h;
        // A rotated picture without black bars: the previews show it upright.
        if (!cfg->black_bar && !G_rec_video.special_rot_ar) {
            memset(v.preview, 0, sizeof v.preview);
            for (UW ch = 0; ch < REC_DISPLAYS; ch++)
                if (!keep[ch]) preview_of(ch, dev[ch], cfg, true);
            zelv_preview_proc_set_geometry(v.preview);
        }
    }
    if (encoding) {
        // 5. A changed output while encoding.
        if (v.output_changed && v.reinit) {
            const UB timer[16] = {2};
            set_video_timer_mode(timer);
            v.busy = 1;
            iav_wait_vcap(2, VPIPE_FRAME_WAIT_MS);
            set_resource_mode(cfg, &v.load, &v.res, v.res.flags2 & 1 ? 3 : 0);
            rec_align_encode_size(&cfg->enc_w, &cfg->enc_h, (cfg->rotate & ROT_90) != 0, 0);
            window_sequence(cfg);
            iav_wait_vcap(1, VPIPE_FRAME_WAIT_MS);
            image_pipeline(cfg);
            algo_restart(cfg);
            v.busy = 0;
        } else if (v.output_changed) {
            for (UW ch = 0; ch < REC_DISPLAYS; ch++)
                if (!keep[ch]) rec_change_preview_output(ch, cfg);
        }
    } else {
        // 6 and 7. Preview start; the preview term of the estimate: the narrowest active preview
        // width and the tallest height.
        UW pw = 0, ph = 0;
        for (UW i = 0; i < 2; i++) {
            const UW w = v.preview[i * 2], h = v.preview[i * 2 + 1];
            if (!w) continue;
            pw = pw && pw < w ? pw : w;
            ph = ph > h ? ph : h;
        }
        v.load.pv_w = pw;
        v.load.pv_h = ph;
        if (!v.load.rate_num) fill_load_from_input(cfg, &v.load);
        if (!v.mode_word) v.mode_word = G_rec_video.input_mode;
        sequence(cfg, v.mode_word, &v.load, &v.res, shown == REC_DISPLAYS);
    }
    v.output_changed = 0;
    v.preview_src = cfg->preview_src;
    return 0;
}

int rec_setup_piv(rec_piv_request *r, const rec_piv_capture *st)
{
    if (rec_setup_piv_params(r) != 0) return -1;
    if (!st) return 0;
    log_printf("thumbnail_active_h  %d", static_cast<int>(st->thumb_active_h));
    VQP_img_algo_cmd(ALGO_PIV_PREPARE, 0, 0);
    VQP_img_algo_cmd(ALGO_PIV_WINDOW, r->piv_w, r->piv_h);
    VQP_img_algo_cmd(ALGO_PIV_IDSP, PIV_IDSP_WORD, 0);
    simg(SIMG_STILL_MAIN, r->piv_w, r->piv_h);
    // The still path of the PIV (the word its calculation below names) gets the PIV size.
    rec_set_main_window(PIV_IDSP_WORD, r->piv_w, r->piv_h);
    UB mode = st->thumbnail && st->screennail ? PIV_MODE_BOTH : st->screennail ? PIV_MODE_SCREENNAIL : PIV_MODE_THUMB;
    if (r->duration == PIV_BLANK_SKIP) mode |= PIV_MODE_SKIP;
    simg(SIMG_YUV_INPUT, PIV_IDSP_WORD, mode);
    if (st->screennail) simg(SIMG_STILL_SCREENNAIL, st->sn_w, st->sn_h);
    if (st->thumbnail) simg(SIMG_STILL_THUMBNAIL, st->thumb_w, st->thumb_h);
    simg(SIMG_STILL_DONE, r->duration, r->sn_flags);
    if (!st->capture_req || start_still_cap_in_recoding(st->capture_req) < 0) {
        log_printf("rec_setup_piv: the still capture in recording did not start");
        return -1;
    }
    return 0;
}

int rec_enc_resize(UW pipe, rec_capture_cfg *cfg, UH width, UH height, UB field)
{
    cfg->main_w = width;
    cfg->main_h = static_cast<UH>(field ? height * 2 : height);
    G_rec_vpipe.output_changed = 1;
    rec_setup_video_pipeline(pipe, cfg);
    return rec_enc_resize_done(ENC_RESIZE_ROUNDS);
}

int rec_enc_resize_done(UW rounds)
{
    for (UW i = 0; i < rounds; i++) {
        const int mode = get_dsp_encode_op_mode();
        if (mode != TIMER_MODE && mode != RJPEG_MODE) break;
        iav_wait_vcap(1, VPIPE_FRAME_WAIT_MS);
        dly_tsk(1);
        const UW err = get_encode_err_code();
        if (err >= 0x0d && err <= 0x0f) {
            log_printf(" it still get err_code %d in time mode, after issue preproc cmd to wake up uCode", static_cast<int>(err));
            break;
        }
    }
    log_printf("ENC->ENC done");
    return 0;
}

void rec_estimate_idsp_load_sensor(rec_idsp_load_in *in, const rec_vin_info *mode, rec_idsp_load *out)
{
    if (!mode->rate_units || !mode->rate_scale) {
        log_printf("ERROR!!!! sensor mode invalid!!!!");
    } else {
        in->rate_num = mode->rate_scale;
        in->rate_den = mode->rate_units;
    }
    in->cap_w = mode->width;
    in->cap_h = mode->height;
    in->vb_us = mode->vb_time_us;
    rec_estimate_idsp_load(in, out);
}

namespace {

const rec_mshutter_ops *mshutter;

// Waits for the mechanical shutter's ready state and closes it; nothing without a shutter.
void mshutter_close()
{
    if (!mshutter || !mshutter->status || !mshutter->move) return;
    UH position = 0, state = 0;
    for (UW waited = 0;; waited++) {
        if (mshutter->status(&position, &state) < 0) {
            log_printf("rec_sensor_mode_change: no mechanical shutter status");
            return;
        }
        if (state == MSHUTTER_READY) break;
        if (waited == MSHUTTER_WAIT_MS) {
            log_printf("rec_sensor_mode_change: mechanical shutter not ready after %u ms", static_cast<unsigned>(waited));
            return;
        }
        log_printf("M_sh(%d) not ready for set apt wait 1ms more!!", static_cast<int>(state));
        dly_tsk(1);
    }
    mshutter->move(MSHUTTER_CLOSE);
}

}  // namespace

void rec_mshutter_register(const rec_mshutter_ops *ops) { mshutter = ops; }

int rec_sensor_mode_change(UW pipe, rec_capture_cfg *cfg, const rec_sensor_mode_req *req, UW frmon)
{
    (void)pipe;
    rec_vpipe_state &v = G_rec_vpipe;
    const unsigned ch = req->channel < 2 ? req->channel : 0;
    mw_monitor_cmd(MON_CMD_STOP, frmon, 0);
    VQP_img_algo_cmd(IMG_CMD_NEW_VIN_MODE, req->mode, 0);
    rec_vin_info info;
    if (rec_vin_info_read(ch, &info) < 0) {
        log_printf("rec_sensor_mode_change: no information of the new mode");
        mw_monitor_cmd(MON_CMD_START, frmon, 0);
        return -1;
    }
    const UH code = rec_fps_code(info.rate_scale, info.rate_units);
    chg_pri(TSK_SELF, SENSOR_CHANGE_PRI);
    if (req->still_in_video) {
        simg(SIMG_CMD_VIN_MODE, req->still_w, req->still_h);
        cfg->enc_w = static_cast<UH>((req->still_w + 31) & ~31u);
        cfg->enc_h = req->still_h;
    }
    G_recorder.vin_src_type[ch] = 2;
    mw_resource_func(RES_ACQUIRE, RES_VIN, 0);
    VQP_img_algo_cmd(ALGO_MODE_CHANGE_PREPARE, 0, 0);
    // A unit ratio (no shutter change) leaves timer mode untouched.
    if (VQP_img_algo_cmd(ALGO_MODE_CHANGE_RATIO, 0, 0) != 1) {
        const UB timer[16] = {};
        set_video_timer_mode(timer);
    }
    mw_resource_func(RES_RELEASE, RES_VIN, 0);
    rec_estimate_idsp_load_sensor(&v.load, &info, &v.last);
    v.res.main_w = cfg->main_w;
    v.res.main_h = cfg->main_h;
    v.res.idsp_mhz = static_cast<UH>(v.last.clock_mhz);
    v.res.frame_rate = static_cast<UB>(code & 0x7f);
    mw_resource_func(RES_SET_VIDEO_MODE, addr(&v.res), 0);
    mshutter_close();
    const UW fps = info.rate_units ? (info.rate_scale + info.rate_units - 1) / info.rate_units : 0;
    VQP_img_algo_cmd(IMG_CMD_VIN_CHANGED, fps <= 30 ? 2 : 1, 0);
    simg(SIMG_OVERSAMPLING, v.res.flags2 & 1 ? 3 : 0);
    simg(SIMG_PREVIEW_ENABLES, cfg->enable[0], cfg->enable[1]);
    simg(SIMG_VIN_MODE, v.mode_word);
    window_sequence(cfg);
    image_pipeline(cfg);
    algo_restart(cfg);
    zelv_preview_proc_set_geometry(v.preview);
    chg_pri(TSK_SELF, SENSOR_CHANGE_PRI_AFTER);
    rec_enc_resize_done(ENC_RESIZE_ROUNDS);
    // The frame-rate monitor watches the new rate again.
    mw_monitor_cmd(MON_CMD_START, frmon, 0);
    return 0;
}

UW G_rec_idsp_mode[REC_IDSP_MODES][4];

void rec_idsp_mode_fields(UW a, UW b)
{
    for (UW (&m)[4] : G_rec_idsp_mode) m[0] = (m[0] & ~0xff00u) | (a & 0xf) << 8 | (b & 0xf) << 12;
}

int rec_vin_source_switch(const rec_vin_switch *r)
{
    const unsigned ch = r->channel < 2 ? r->channel : 0;
    const bool yuv = r->input >= VIN_YUV_FIRST && r->input <= VIN_YUV_LAST;
    if (yuv) {
        // The board tells whether its external input carries a signal.
        constexpr int NO_HOOK = 0x80;
        UW status = 0;
        if (board_hook_check() != NO_HOOK && board_hook_query(&status) < 0)
            log_printf("rec_vin_source_switch: no status of input 0x%x", static_cast<unsigned>(r->input));
    }
    G_recorder.vin_src_type[ch] = yuv ? 1 : 2;
    mw_resource_func(RES_ACQUIRE, RES_VIN, 0);
    if (get_dsp_encode_op_mode() == RJPEG_MODE) {
        const UB stop[16] = {};
        stop_photo_capture(stop);
        polling_dsp_capture_state(CAP_IDLE_STATE);
    }
    const UB timer[16] = {};
    set_video_timer_mode(timer);
    VQP_sensor_img_cmd(SIMG_SET_SENSOR_MODE, r->input, ch);
    G_rec_video.input_mode = yuv ? 7 : 2;
    mw_resource_func(RES_RELEASE, RES_VIN, 0);
    return 0;
}
