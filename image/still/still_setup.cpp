// The still-capture set-up, the still from memory, the return to video and the paired operations
// (see still_setup.h).
#include "imgstill/still_setup.h"

#include <string.h>

#include <zq4/dsp_cmd_fields.h>

#include <aaa/sensor.h>
#include <arch/hal.h>
#include <core/print.h>
#include <dsp/cmd_preview.h>
#include <dsp/cmd_sys.h>
#include <dsp/cmdq.h>
#include <dsp/dsp.h>
#include <dsp/iav_imgproc.h>
#include <dsp/iav_still.h>
#include <dsp/idsp_batch.h>
#include <dsp/idsp_cmds.h>
#include <dsp/vdsp.h>
#include <dsp/vin_cfg.h>

#include "idsp/idsp.h"
#include "imgalgo/img_vpipe.h"
#include "imgstill/iso_chain.h"
#include "imgstill/still_mode.h"
#include "imgvig/vignette.h"

namespace {

namespace SC = dsp_wire::still_capture;
using dsp_wire::dsp_field_named;

constexpr UW BODY = 4;                // requests are command bodies from byte 4
constexpr UW VIDEO_BATCH_LEN = 8192;  // the video IDSP batch group's length
constexpr UW ZOOM_ONE = 0x10000;
constexpr UH MEM_CHROMA_RADIUS = 32;

// Null until img_still_warp_register is called. Each use checks the table and then the member, so
// a partly filled table is allowed.
const img_still_warp_ops *warp_ops;
UW still_option;

// Fields of the still-capture request are looked up by name in its field table; fget and fput add
// the body offset.
#define F(name) dsp_field_named(SC::fields, name)
UW fget(const UB *req, const dsp_field &f) { return dsp_field_get(req, f, BODY); }
void fput(UB *req, const dsp_field &f, UW v) { dsp_field_put(req, f, v, BODY); }

bool timer_mode()
{
    // Asked afresh on each call, so a change of protection mode between two steps is seen by the
    // later one.
    const int m = get_vdsp_cmd_protect_mode();
    return m >= VDSP_PROT_TIMER_MODES_FIRST && m <= VDSP_PROT_TIMER_MODES_LAST;
}

int no_warp(const char *what)
{
    // The -1 reaches step() or the caller as an ordinary failure, so a set-up without a warp core
    // still runs to its end.
    log_printf("img_still_warp not registered (%s)", what);
    return -1;
}

int warp_calc(UW code, UW flags) { return warp_ops && warp_ops->calc ? warp_ops->calc(code, flags) : no_warp("calc"); }
int warp_update(UW code, UW v)
{
    return warp_ops && warp_ops->warp_update ? warp_ops->warp_update(code, v) : no_warp("warp update");
}
int ca_update(UW code, UW v) { return warp_ops && warp_ops->ca_update ? warp_ops->ca_update(code, v) : no_warp("CA update"); }

// A failed step is logged; the set-up goes on.
void step(const char *what, int r)
{
    // Only negative results count as failures; 0 and positive values pass silently.
    if (r < 0) log_printf("img_still_cap_setup: %s failed (%d)", what, r);
}

// The paired form of a code step: the full view, then in dual view the partner.
int paired(int (*fn)(UW, UW), UW code, UW v)
{
    // The partner runs even if the full view failed, and its own result is dropped.
    const int r = fn(code, v);
    if (img_dual_view()) fn(img_fv_partner(code), v);
    return r;
}
// For steps that take no code: the two views are separate functions, so both are passed in.
int paired(int (*fv)(), int (*qv)())
{
    const int r = fv();
    if (img_dual_view()) qv();
    return r;
}

// Used in two ways: handed to the ISO chains as a callback by chain(), and called directly for
// single views.
int vignette(UW code) { return img_set_vignette_by_mode(code); }

// The still or video mode's static bad-pixel correction as the slot keeps it.
int bad_pixel(UW code)
{
    // The record is read and written back unchanged. If the read fails nothing is written, so the
    // zeroed record is not installed as a correction.
    idsp_static_bpc r{};
    if (img_dsp_get_static_bad_pixel_correction(code, &r) < 0) return -1;
    return img_dsp_set_static_bad_pixel_correction(code, &r);
}

// Steps 4 and 6: the warp core's windows and the chains' size record.
void sizes(img_still_start &s, UW fv, UB reuse_geo, img_iso_size &z)
{
    const UB *q = s.req;
    const UW mw = fget(q, F("main_w")), mh = fget(q, F("main_h"));
    // Width and height pairs in the order preview, preview B, screennail, thumbnail. The warp core
    // gets all four pairs, while the size record below takes just the first two.
    const UW sec[8] = {fget(q, F("preview_w")), fget(q, F("preview_h")), fget(q, F("preview_w_B")), fget(q, F("preview_h_B")),
                       fget(q, F("screennail_w")), fget(q, F("screennail_h")), fget(q, F("thumbnail_w")), fget(q, F("thumbnail_h"))};
    // With reuse_geo set, the windows the warp core already holds stay as they are; the size
    // record is filled in either case.
    if (!reuse_geo) {
        step("main window", warp_ops && warp_ops->set_main_win ? warp_ops->set_main_win(fv, mw, mh) : no_warp("main window"));
        step("quick-view windows", warp_ops && warp_ops->set_qv_win ? warp_ops->set_qv_win(sec) : no_warp("quick-view windows"));
    }
    z = img_iso_size{};
    // The dummy window is asked for with the low ISO code whatever the still mode is. A missing
    // table, a missing member and a negative result all lead to the capture window.
    if (!(warp_ops && warp_ops->dummy_win && warp_ops->dummy_win(IMG_MODE_LISO, &z.in_w, &z.in_h) >= 0)) {
        // No dummy window: the chains take the capture window as their input.
        z.in_w = UH(fget(q, F("vidcap_w")));
        z.in_h = UH(fget(q, F("vidcap_h")));
    }
    // The request's words are narrowed to 16 bits here and below, so sizes must stay under 65536.
    z.out_w = UH(mw);
    z.out_h = UH(mh);
    z.sec_w[0] = UH(sec[0]), z.sec_h[0] = UH(sec[1]);
    z.sec_w[1] = UH(sec[2]), z.sec_h[1] = UH(sec[3]);
    img_get_qv_src_size(&z.qv_w, &z.qv_h);
}

// Steps 8 and 9: the chain, quick view first; the full-view block's address into the request.
void chain(img_still_start &s, UW mode, UW fv, UW qv, UB force_exec, UB stillmem, const img_iso_size &z)
{
    img_still_iso_req r{};
    r.still_iso_mode = UB(mode);
    r.yuv_proc_mode = UB(fget(s.req, F("yuv_proc_mode")));
    r.force_exec = force_exec;
    r.stillmem = stillmem;
    r.option = s.option;
    r.size = z;
    r.vignette = vignette;
    r.fv_code = fv;
    r.qv_code = qv;
    // The capture command is sent from this same request, so the address must be written before
    // send_still_cmds runs.
    fput(s.req, F("still_process_data_dram_addr"), img_still_iso_prepare(&r));
}

void send_still_cmds(img_still_start &s, UW cap, const void *rot, const void *jpeg, UW channel)
{
    auto jpeg_setup = [&] {
        if (jpeg) step("JPEG set-up", set_jpeg_encode_info(jpeg, int(cap)));
    };
    auto rotation = [&] {
        if (rot) step("encode rotation", dsp_video_encode_rotate(rot));
    };
    auto collage = [&] {
        const img_pipe_pending &st = *img_pipe_state();
        // Collage needs both the flag and a feature address. Without the flag nothing is sent;
        // with the flag but address 0 the step is logged and left out, and the rest of the still
        // goes on.
        if (!st.collage) return;
        if (!st.feature_addr) {
            log_printf("[CMD]Invalid feat cfg addr!!!!!!!!!!");
            return;
        }
        step("collage", set_still_collage(reinterpret_cast<const void *>(uintptr_t(st.feature_addr))));
    };
    auto capture = [&] { step("STILL_CAPTURE", start_still_capture(s.req)); };
    // With this option the VIN configuration goes ahead of the capture command and collage comes
    // last. Otherwise capture and collage go first and the VIN configuration follows them.
    if (s.option & IMG_STILL_OPT_VIN_FIRST) {
        step("still VIN configuration", set_iav_still_vin_config());
        capture();
        jpeg_setup();
        rotation();
        collage();
        if (!s.keep_sensor) {
            // Buffer 0 is chosen and the sensor's frame mode set before the VIN configuration is
            // sent a second time, so keep the three in this order. With keep_sensor set, the first
            // configuration stands.
            iav_vin_cfg_use_buf0();
            const UW v = IMG_STILL_SENSOR_SSG_STILL;
            step("sensor frame mode", sensor_dev_set(channel, SENSOR_CMD_DEV_SSG_CONFIG, &v));
            step("still VIN configuration", set_iav_still_vin_config());
        }
    } else {
        capture();
        collage();
        step("still VIN configuration", set_iav_still_vin_config());
        jpeg_setup();
        rotation();
    }
}

}  // namespace

// The pointer is kept, so the table must stay alive while registered. Null unregisters it, after
// which the warp steps log and return -1.
extern "C" void img_still_warp_register(const img_still_warp_ops *ops) { warp_ops = ops; }

extern "C" int img_still_warp_block_images(UW code, UB warp_body[76], UB ca_body[24])
{
    // Unlike the other warp steps, a missing operation gives -1 without a log line.
    return warp_ops && warp_ops->block_images ? warp_ops->block_images(code, warp_body, ca_body) : -1;
}

namespace {
int ca_off(UW code) { return warp_ops && warp_ops->ca_off ? warp_ops->ca_off(code) : no_warp("CA off"); }
}  // namespace

// The stages of the ISO chains the IDSP layer's HDR filter ends with; the chromatic-aberration
// stage is the warp core's.
extern "C" void img_still_hdr_filter_register(void)
{
    // Static because the filter is given the table's address; a local table would be gone once
    // this function returns.
    static constexpr idsp_hdr_filter_ops ops = {
        .ca_off = ca_off,
        .hiso_post_wb = img_high_iso_execute_post_wb,
        .hiso_color_tables = img_high_iso_prepare_color_tables,
        .mid_iso_execute = img_mid_iso_execute,
    };
    img_dsp_hdr_filter_register(&ops);
}
extern "C" void img_still_set_option(UW word) { still_option = word; }
extern "C" void img_still_set_collage(UB on, UW feature_addr)
{
    // Held in the shared pipe record until send_still_cmds looks at it; img_still_return_to_video
    // clears both values.
    img_pipe_state()->collage = on;
    img_pipe_state()->feature_addr = feature_addr;
}

extern "C" int img_dual_set_vignette_by_mode(UW code)
{
    // paired() expects functions of a code and a value, and the vignette step takes a code alone,
    // so the pairing is written out here.
    const int r = img_set_vignette_by_mode(code);
    if (img_dual_view()) img_set_vignette_by_mode(img_fv_partner(code));
    return r;
}
extern "C" int img_dual_warp_core_calc(UW code, UW flags) { return paired(warp_calc, code, flags); }
extern "C" int img_dual_warp_update(UW code, UW value) { return paired(warp_update, code, value); }
extern "C" int img_dual_ca_update(UW code, UW value) { return paired(ca_update, code, value); }
extern "C" int img_dual_low_iso_execute(void) { return paired(img_low_iso_execute, img_low_iso_qv_execute); }
extern "C" int img_dual_low_iso_debug_dump(void) { return paired(img_low_iso_debug_dump, img_low_iso_qv_debug_dump); }
extern "C" int img_dual_mid_iso_execute(void) { return paired(img_mid_iso_execute, img_mid_iso_qv_execute); }
extern "C" int img_dual_mid_iso_debug_dump(void) { return paired(img_mid_iso_debug_dump, img_mid_iso_qv_debug_dump); }
extern "C" int img_dual_high_iso_execute(void) { return paired(high_iso_execute, img_high_iso_qv_execute); }
extern "C" int img_dual_high_iso_execute_post_wb(void)
{
    return paired(img_high_iso_execute_post_wb, img_high_iso_qv_execute_post_wb);
}
extern "C" int img_dual_high_iso_dump_hiso_bins(void)
{
    return paired(img_high_iso_dump_hiso_bins, img_high_iso_qv_dump_hiso_bins);
}

extern "C" void img_still_view_codes(UW mode, UW *fv, UW *qv)
{
    // Modes 1 and 4 are high ISO, 6 is mid ISO, and the rest keep this low ISO default: mode 4
    // gives IMG_MODE_HISO and IMG_MODE_QV_HISO, mode 2 gives IMG_MODE_STILL and IMG_MODE_QV_LISO.
    // Either output pointer may be null.
    UW f = IMG_MODE_STILL, q = IMG_MODE_QV_LISO;
    if (mode == 1 || mode == 4) f = IMG_MODE_HISO, q = IMG_MODE_QV_HISO;
    else if (mode == 6) f = IMG_MODE_MISO, q = IMG_MODE_QV_MISO;
    if (fv) *fv = f;
    if (qv) *qv = q;
}

extern "C" int img_still_cap_setup(img_still_start *s, UW, UW cap, UB reuse_geo, UB force_exec, const void *rot,
                                   const void *jpeg, UW channel)
{
    if (!s) return -1;
    // The low three bits alone select the mode: 0x0c gives 4, high ISO.
    const UW mode = s->still_iso_mode & 7u;
    const UW yuv = fget(s->req, F("yuv_proc_mode"));
    log_printf("start_info->yuv_proc_mode 0x%x %d", unsigned(yuv), int(force_exec));
    UW fv, qv;
    img_still_view_codes(mode, &fv, &qv);
    // The two top bits of the option word are dropped: 0xc0000005 is copied as 5.
    s->option_copy = still_option & 0x3fffffffu;

    img_iso_size z;
    sizes(*s, fv, reuse_geo, z);
    // The full warp calculation needs a non-zero mode, no forced execution and a non-zero
    // yuv_proc_mode, as with mode 4, force 0 and yuv 1. Every other combination makes just the CA
    // update. The warp update follows in both cases.
    if (force_exec || mode == 0) step("CA update", img_dual_ca_update(fv, 0));
    else if (yuv) step("warp calculation", img_dual_warp_core_calc(fv, IMG_STILL_WARP_CALC_YUV));
    else step("CA update", img_dual_ca_update(fv, 0));
    step("warp update", img_dual_warp_update(fv, 0));
    // The image-algorithm geometry records keep no valid window yet: the geometry words are 0.
    memset(s->geo, 0, sizeof s->geo);
    // A cap of 0 keeps the frame count already in the request.
    fput(s->req, F("number_frames_to_capture"), cap ? cap : fget(s->req, F("number_frames_to_capture")));
    chain(*s, mode, fv, qv, force_exec, 0, z);

    // The commands up to dsp_cmd_tg_end form one group, so a new command of the still belongs
    // between the two calls. The chain was prepared earlier because the request needs its address.
    step("command group", dsp_cmd_tg_begin());
    send_still_cmds(*s, cap, rot, jpeg, channel);
    step("still bad pixels", bad_pixel(fv));
    step("full-view vignette", vignette(fv));
    // Sent whether or not dual view is on, unlike the img_dual_ operations.
    step("quick-view vignette", vignette(qv));
    // The end of the group gives the function its result; earlier failures are logged by step()
    // and do not change it.
    const int r = dsp_cmd_tg_end();
    step("command group", r);
    return r;
}

extern "C" int img_stillmem_setup(const UW win[4], const void *jpeg, img_still_start *s, UW cap, UB chroma_off,
                                  const void *rot, const void *mem_req)
{
    // Only the window and the start record are required; jpeg, rot and mem_req may be null, and
    // their steps are then left out.
    if (!win || !s) return -1;
    img_pipe_pending &st = *img_pipe_state();
    // Stays set until img_still_return_to_video clears it.
    st.stillmem = 1;
    fput(s->req, F("vidcap_w"), win[0]);
    fput(s->req, F("vidcap_h"), win[1]);
    if (chroma_off) {
        idsp_chroma_filter cf{};
        // The current filter is read first so that the fields not changed here keep their values
        // when it is written back.
        img_dsp_get_chroma_filter(IMG_MODE_VIDEO, &cf);
        cf.enable = 0;
        cf.radius = MEM_CHROMA_RADIUS;
        img_dsp_set_chroma_filter(IMG_MODE_VIDEO, &cf);
    }
    const UW mode = s->still_iso_mode & 7u;
    img_iso_size z;
    // reuse_geo is 1, so no windows are sent. The input size found by sizes() is then replaced
    // with the memory picture's, because the samples do not come from the sensor window.
    sizes(*s, IMG_MODE_STILL, 1, z);
    z.in_w = UH(win[0]);
    z.in_h = UH(win[1]);
    // In mode 0 neither the warp steps nor a chain run, and the processing address in the request
    // stays as the caller left it.
    if (mode != 0) {
        UW fv, qv;
        img_still_view_codes(mode, &fv, &qv);
        auto view = [&](UW code) {
            const bool cal = warp_ops && warp_ops->calibrated && warp_ops->calibrated(code) == 1;
            if (cal && warp_ops->set_zoom) warp_ops->set_zoom(code, ZOOM_ONE, ZOOM_ONE);
            // The condition groups as (cal or not chroma_off). The YUV form is thus used for just
            // one case, an uncalibrated view with chroma_off set; calibrated views always take the
            // memory form.
            step("warp calculation", warp_calc(code, cal || !chroma_off ? IMG_STILL_WARP_CALC_MEM : IMG_STILL_WARP_CALC_YUV));
            step("warp update", warp_update(code, 0));
            step("CA update", ca_update(code, 0));
        };
        // The quick view is optional, chosen by bit 9 of the option word, and comes before the
        // full view.
        if (s->option & (1u << 9)) view(qv);
        view(fv);
        // Execution is forced and the chain is told that the still comes from memory.
        chain(*s, mode, fv, qv, 1, 1, z);
    }
    if (!timer_mode()) {
        step("still bad pixels", bad_pixel(IMG_MODE_STILL));
        step("vignette", vignette(IMG_MODE_STILL));
        // The wait puts a captured frame between the correction updates above and the memory still
        // below. A timeout is logged and the set-up goes on.
        if (iav_wait_vcap(1, 500) < 0) log_printf("img_stillmem_setup: no frame within 500 ms");
    }
    if (mem_req) step("still from memory", start_still_proc_from_memory(mem_req));
    if (rot) step("encode rotation", dsp_video_encode_rotate(rot));
    UB *si = img_get_sys_info_rec();
    // The clock goes into the shared system record. A failed, negative reading is stored as 0,
    // since the unsigned conversion would make it a huge frequency.
    const int hz = hal_get_audio_clock_freq();
    dsp_field_put(si, dsp_field_named(dsp_wire::system_setup_info::fields, "audio_clk_freq"), UW(hz > 0 ? hz : 0), BODY);
    // Timer mode sends the system record just changed; the other modes send the still VIN
    // configuration instead.
    if (timer_mode()) step("system set-up", dsp_system_setup_info(si));
    else step("still VIN configuration", set_iav_still_vin_config());
    if (jpeg) step("JPEG set-up", set_jpeg_encode_info(jpeg, int(cap)));
    // The request's mode is used up: a second set-up with the same record runs as mode 0 unless
    // the caller sets it again.
    s->still_iso_mode = 0;
    return 0;
}

extern "C" void img_still_return_to_video(void)
{
    img_pipe_pending &st = *img_pipe_state();
    // The batch group is finalised for every state but 1 and 2. The state is cleared further down,
    // so this test must come first.
    if (st.state != 1 && st.state != 2) {
        step("IDSP batch", dsp_finalize_mchg_idsp_grp(VIDEO_BATCH_LEN));
    }
    // Video passes the value 1 to both updates, where the still set-up passes 0.
    step("warp update", img_dual_warp_update(IMG_MODE_VIDEO, 1));
    step("CA update", img_dual_ca_update(IMG_MODE_VIDEO, 1));
    step("video bad pixels", bad_pixel(IMG_MODE_VIDEO));
    img_dual_set_vignette_by_mode(IMG_MODE_VIDEO);
    // Ended after the warp, CA, bad-pixel and vignette steps; in timer mode this function does not
    // end a group.
    if (!timer_mode()) step("command group", dsp_cmd_tg_end());
    if (st.slow_shutter) {
        // The rate travels in the first of four bytes. The flag is cleared afterwards, so the rate
        // is sent once for each request.
        UB r[4] = {UB(st.slow_shutter_rate), 0, 0, 0};
        step("slow shutter", set_slow_shutter_upsampling_rate(r));
        st.slow_shutter = 0;
    }
    st.stillmem = 0;
    st.state = 0;
    const int hz = hal_get_audio_clock_freq();
    // The record is updated in place here but not sent, unlike the timer path of
    // img_stillmem_setup.
    dsp_field_put(img_get_sys_info_rec(), dsp_field_named(dsp_wire::system_setup_info::fields, "audio_clk_freq"),
                  UW(hz > 0 ? hz : 0), BODY);
    st.collage = 0;
    st.feature_addr = 0;
}
