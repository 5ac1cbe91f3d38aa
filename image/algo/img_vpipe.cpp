// The video pipeline set-up: the option decision on the callers' bodies, then the burst in one
// command-together group (one by one in the DSP's timer mode), the pending settings consumed.
#include "imgalgo/img_vpipe.h"

#include <string.h>

#include <zq4/dsp_cmd_fields.h>
#include <zq4/dsp_ucode.h>

#include <aaa/sensor.h>
#include <core/print.h>
#include <dsp/aaa_stat.h>
#include <dsp/cmd_preview.h>
#include <dsp/cmd_sys.h>
#include <dsp/cmdq.h>
#include <dsp/dsp.h>
#include <dsp/idsp_api.h>
#include <dsp/idsp_batch.h>
#include <dsp/idsp_cmds.h>
#include <dsp/iav_enc.h>
#include <dsp/iav_imgproc.h>
#include <dsp/vdsp.h>
#include <dsp/vin_cfg.h>
#include <mwsys/registry.h>

#include "imgalgo/img_cfg.h"

namespace {

namespace P = dsp_wire::video_preprocessing;
namespace S = dsp_wire::system_setup_info;
namespace Q = dsp_wire::ena_second_stream_encode;
namespace R = dsp_wire::video_encode_rotate;
using dsp_wire::dsp_field_named;

constexpr unsigned BODY = 4;   // a body starts at the command's byte 4
constexpr UW CAP_OVERSAMPLING = 40, CAP_SEC2_EXTRA = 16;
// Used both for the length announced in the preprocessing body and for closing the batch, so the
// two agree.
constexpr UW BATCH_LEN = 8192;
constexpr UW SIMG_VHDR_DONE = 0xb6001144u;
constexpr UW PATH_HDR[2] = {0x1000b00u, 0x1010b00u}, PATH_MULTI[2] = {0x1000a00u, 0x1010a00u};

// Each img_pipe_set_* call stores a value and raises its flag. The next img_setup_video_pipeline()
// uses the flagged values and lowers the flags. The sysinfo body in it lasts from one set-up to
// the next.
img_pipe_pending G_pipe;

int tables_none(UW, UW, UW)
{
    log_printf("img_video_tables not built");
    return -1;
}
img_vpipe_tables_fn tables = tables_none;
// May be null; the set-up then reckons with a factor of 65536, which means no zoom.
img_vpipe_zoom_fn zoom_query = nullptr;

#define PF(name) dsp_field_named(P::fields, name)
#define SF(name) dsp_field_named(S::fields, name)
#define QF(name) dsp_field_named(Q::fields, name)

UW rd16(const UB *p) { return UW(p[0]) | UW(p[1]) << 8; }
// Rounds up to a multiple of 32: 1080 becomes 1088, while 1088 stays as it is.
UW up32(UW v) { return (v + 31) & ~31u; }
UW addr_of(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// The burst keeps going past a refused command; the first refusal is logged with its name and
// result so that the set-up's failure is at least visible.
struct burst {
    int first_rc = 0;
    const char *first = nullptr;
    void check(const char *what, int rc)
    {
        // Later refusals are often a result of the first, so they neither overwrite it nor add to
        // the log.
        if (rc < 0 && !first) {
            first = what;
            first_rc = rc;
            log_printf("img_setup_video_pipeline: %s refused (%d)", what, rc);
        }
    }
};

}  // namespace

extern "C" img_pipe_pending *img_pipe_state(void) { return &G_pipe; }
// This is the live body, not a copy: what a caller writes into it goes out with the next
// SYSTEM_SETUP_INFO.
extern "C" UB *img_get_sys_info_rec(void) { return G_pipe.sysinfo; }

namespace {

namespace SI = dsp_wire::system_setup_info;
namespace VP = dsp_wire::video_preview_setup;

constexpr unsigned BODY_BASE = 4;
UB preview_rec[20];
bool preview_pending;

// Changes the stored body only. Nothing reaches the DSP until a preview flush or a pipeline set-up
// sends it.
void si_put(const dsp_field &f, UW v) { dsp_field_put(G_pipe.sysinfo, f, v, BODY_BASE); }
#define SIF(name) dsp_wire::dsp_field_named(SI::fields, name)

}  // namespace

extern "C" void img_set_sys_info_modes(UW word)
{
    // The low byte is the type of A and the next byte that of B, so 0x0201 sets A to 1 and B to 2.
    si_put(SIF("preview_A_type"), word & 0xff);
    si_put(SIF("preview_B_type"), (word >> 8) & 0xff);
}

extern "C" void img_set_sys_info_flags(const img_sys_info_flags *f)
{
    // The position in this list is the bit number in enc_bits, so the order is part of the
    // interface: bit 0 is enc_no_piv, bit 3 enc_no_mjpeg_enc.
    static constexpr const dsp_field *bits[] = {
        &SIF("enc_no_piv"), &SIF("enc_piv_compress"), &SIF("enc_no_h264_enc"), &SIF("enc_no_mjpeg_enc"),
        &SIF("enc_no_2nd_stream"), &SIF("enc_no_hdpreview"), &SIF("dec_no_pb_capture"), &SIF("sys_no_boss"),
        &SIF("enc_hdpreviw_no_enc"), &SIF("enc_squeeze_yuv_buf"), &SIF("enc_2560x1080p30_with_dual_vout"),
    };
    // In the same way the position here is the index into f->sizes. The loop below counts to 8, so
    // the list and the loop must change together.
    static constexpr const dsp_field *sizes[] = {
        &SIF("enc_max_piv_width"), &SIF("enc_max_piv_height"), &SIF("enc_max_thm_piv_width"), &SIF("enc_max_thm_piv_height"),
        &SIF("enc_max_sec_stream_width"), &SIF("enc_max_sec_stream_height"), &SIF("lcd_max_width"), &SIF("lcd_max_height"),
    };
    if (!f) return;
    for (unsigned i = 0; i < sizeof bits / sizeof bits[0]; i++) si_put(*bits[i], (f->enc_bits >> i) & 1);
    for (unsigned i = 0; i < 8; i++) si_put(*sizes[i], f->sizes[i]);
    si_put(SIF("lcd_3d"), f->lcd_3d);
    si_put(SIF("dual_lcd_rotation_support"), f->dual_lcd_rotation_support & 1);
    si_put(SIF("photo_preview_max_vin_width"), f->photo_preview_max_vin_width);
    si_put(SIF("photo_preview_max_vin_height"), f->photo_preview_max_vin_height);
    si_put(SIF("sensor_max_width"), f->sensor_max_width);
    si_put(SIF("sensor_max_height"), f->sensor_max_height);
}

extern "C" void img_set_video_preview_now(const UB *rec20)
{
    if (!rec20) return;
    // The record is copied, so the caller's buffer need not outlive the call.
    memcpy(preview_rec, rec20, sizeof preview_rec);
    preview_pending = true;
    img_flush_pending_preview();
}

extern "C" void img_flush_pending_preview(void)
{
    // A preview is sent only while the DSP is encoding and when both its width and height are
    // non-zero.
    const bool send = preview_pending && get_dsp_operation_mode() == DSP_MODE_ENCODE &&
                      dsp_field_get(preview_rec, dsp_wire::dsp_field_named(VP::fields, "preview_w"), BODY_BASE) &&
                      dsp_field_get(preview_rec, dsp_wire::dsp_field_named(VP::fields, "preview_h"), BODY_BASE);
    // Cleared before the test, so a record that cannot go out now is dropped and not retried
    // later.
    preview_pending = false;
    if (!send) return;
    // The system information goes ahead of the preview set-up. A refusal is logged but does not
    // hold the second command back.
    if (const int r = dsp_system_setup_info(G_pipe.sysinfo); r < 0)
        log_printf("img_flush_pending_preview: SYSTEM_SETUP_INFO refused (%d)", r);
    if (const int r = dsp_video_preview_setup(preview_rec); r < 0)
        log_printf("img_flush_pending_preview: VIDEO_PREVIEW_SETUP refused (%d)", r);
}

// The flag, not the value, tells the set-up that something is pending, so 0 can be requested as
// well.
extern "C" void img_pipe_set_slow_shutter(UW rate) { G_pipe.slow_shutter_rate = rate, G_pipe.slow_shutter = 1; }
extern "C" void img_pipe_set_eis_addr(UW a) { G_pipe.eis_addr = a, G_pipe.eis = 1; }
// Three bits are kept, so an identifier of 9 is stored as 1.
extern "C" void img_pipe_set_pipeline_id(UB id) { G_pipe.pipeline_id_value = UB(id & 7), G_pipe.pipeline_id = 1; }
extern "C" void img_pipe_set_read_dly(UW d) { G_pipe.read_dly_value = d, G_pipe.read_dly = 1; }
extern "C" void img_pipe_set_stat_enable(UB a, UB b, UB c)
{
    G_pipe.stat_bytes[0] = a, G_pipe.stat_bytes[1] = b, G_pipe.stat_bytes[2] = c;
    G_pipe.stat_enable = 1;
}
extern "C" void img_pipe_set_af_stat(const void *rec80, UB byte)
{
    // Reads as many bytes as af_rec holds, so rec80 must be non-null and at least that long.
    memcpy(G_pipe.af_rec, rec80, sizeof G_pipe.af_rec);
    G_pipe.af_byte = byte;
    G_pipe.af_stat = 1;
}

extern "C" void img_vpipe_set_tables(img_vpipe_tables_fn fn) { tables = fn ? fn : tables_none; }
extern "C" void img_vpipe_set_zoom_query(img_vpipe_zoom_fn fn) { zoom_query = fn; }

extern "C" UW img_vpipe_fps(const UB *preproc, const UB *enc)
{
    // The rate code is the low byte of the field. In rate mode 2 its top bit is dropped as well:
    // 0x9e gives 30 there and 158 otherwise.
    const UW code = rd16(preproc + PREPROC_REQ_VIN_FR);
    return enc[IMG_ENC_RATE_MODE] == 2 ? code & 0x7f : code & 0xff;
}

// Settles options that depend on each other by editing the callers' bodies in place; it sends
// nothing. The order matters: over-sampling decides whether dual-channel survives, that decides
// the second stream's limits, and the high-frame-rate step reads whether that stream is still on.
extern "C" void img_vpipe_decide(UB *pp, UB *enc, const UB *rot, UB *si, UB *sec, UB second_preview,
                                 const img_vpipe_limits *lim)
{
    auto pget = [&](const dsp_field &f) { return dsp_field_get(pp, f, BODY); };
    auto pput = [&](const dsp_field &f, UW v) { dsp_field_put(pp, f, v, BODY); };
    auto sget = [&](const dsp_field &f) { return dsp_field_get(si, f, BODY); };
    auto sput = [&](const dsp_field &f, UW v) { dsp_field_put(si, f, v, BODY); };
    auto qget = [&](const dsp_field &f) { return dsp_field_get(sec, f, BODY); };
    auto qput = [&](const dsp_field &f, UW v) { dsp_field_put(sec, f, v, BODY); };

    const UW fps = img_vpipe_fps(pp, enc);
    const UW cap_w = pget(PF("vidcap_w")), cap_h = pget(PF("vidcap_h"));
    const UW main_w = pget(PF("main_w")), main_h = pget(PF("main_h"));
    const bool flag_d = lim->cfg_flag_d != 0;

    // Over-sampling.
    bool over = true;
    // Over-sampling needs the request, the DSP capacity and no HDR pipeline, and then either
    // flag_d or a capture wider than 1920 at up to 40 fps, rate code 3 excepted. A 2304-wide
    // capture at 30 fps qualifies; a 1920-wide one needs flag_d.
    if (pget(PF("cfa_hdr_pipeline")) || lim->en_oversampling == 0 || !lim->cap_oversampling ||
        !((cap_w > 1920 && fps <= 40 && fps != 3) || flag_d))
        over = false;
    // Further conditions that rule it out, flag_d or not. At 40 fps the area counts too: 2560 x
    // 1600 is 4096000 pixels and too large, 2560 x 1440 is 3686400 and passes.
    if (pget(PF("EIS_enable")) || enc[IMG_ENC_N] <= 1 || enc[IMG_ENC_RATE_MODE] == 2 || !pget(PF("Vert_WARP_enable")) ||
        enc[IMG_ENC_M] != 1 || (fps == 40 && cap_w * cap_h > 4000000u))
        over = false;
    pput(PF("overresample_support"), over);
    if (over) {
        pput(PF("photo_preview_only"), 0);
    } else {
        // Dual-channel and wide-angle operation need over-sampling.
        pput(PF("wide_angle"), 0);
        pput(PF("dual_channel"), 0);
    }
    // Read after the clearing above, so dual-channel holds only together with over-sampling.
    const bool dual = pget(PF("dual_channel")) != 0;

    // The second stream's limits.
    if (dual) {
        // The ordinary second stream is marked off although its limits are filled in. That mark
        // also keeps the fitting below from touching the dual-channel sizes.
        sput(SF("enc_no_2nd_stream"), 1);
        sput(SF("enc_max_sec_stream_width"), lim->sec_max_w);
        sput(SF("enc_max_sec_stream_height"), up32(lim->sec_max_h));
        pput(PF("dual_mctf_config"), 1);
    } else {
        // With flag_d set, the values already in the system information are left as they are.
        if (!flag_d) {
            if (second_preview && pget(PF("preview_w_B")) > 720) sput(SF("enc_no_hdpreview"), 0);
            // A limit of zero in either direction turns the second stream off.
            sput(SF("enc_no_2nd_stream"), lim->sec_max_w && lim->sec_max_h ? 0 : 1);
        }
        pput(PF("dual_mctf_config"), 0);
    }
    // The configured maxima the fitting starts from.
    UW mw = lim->sec_max_w, mh = lim->sec_max_h;
    // A stream that is off comes back at 160 x 120 above 120 fps; at 120 fps or below its limits
    // become zero. mw and mh follow, because the fitting below starts from them.
    if (sget(SF("enc_no_2nd_stream")) && !dual) {
        const bool small = fps > 120;
        mw = small ? 160 : 0;
        mh = small ? 120 : 0;
        sput(SF("enc_no_2nd_stream"), small ? 0 : 1);
        sput(SF("enc_max_sec_stream_width"), mw);
        sput(SF("enc_max_sec_stream_height"), mh);
    }

    // The second stream fitted into the main size.
    if (!sget(SF("enc_no_2nd_stream"))) {
        // Without a rotation body the stream counts as not rotated.
        const bool rotated = rot && dsp_field_get(rot, dsp_field_named(R::fields, "rotate_before_vwarp"), BODY);
        // A main picture this narrow leaves the second stream out altogether, so its limits and
        // its sizes are all zeroed.
        if (main_w <= 320) {
            sput(SF("enc_no_2nd_stream"), 1);
            sput(SF("enc_max_sec_stream_width"), 0);
            sput(SF("enc_max_sec_stream_height"), 0);
            qput(QF("output_width"), 0);
            qput(QF("output_height"), 0);
            qput(QF("encode_width"), 0);
            qput(QF("encode_height"), 0);
        } else if (mw > main_w || mh > main_h) {
            // Both are read before either is written, since rotation exchanges them.
            const UW ow = qget(QF("output_width")), oh = qget(QF("output_height"));
            // Width.
            sput(SF("enc_max_sec_stream_width"), mw > main_w ? (rotated ? main_h : main_w) : (rotated ? mh : mw));
            // The encode size is held to the main picture without regard to rotation; only the
            // output size is exchanged.
            if (qget(QF("encode_width")) > main_w) qput(QF("encode_width"), main_w);
            if (ow > main_w) qput(QF("output_width"), rotated ? main_h : main_w);
            else if (rotated) qput(QF("output_width"), oh);
            // Height.
            sput(SF("enc_max_sec_stream_height"), mh > main_h ? (rotated ? main_w : main_h) : (rotated ? mw : mh));
            if (qget(QF("encode_height")) > main_h) qput(QF("encode_height"), main_h);
            if (oh > main_h) qput(QF("output_height"), rotated ? main_w : main_h);
            else if (rotated) qput(QF("output_height"), ow);
        } else if (!rotated) {
            // Limits that already fit are kept, with the height rounded up: 720 x 400 becomes 720
            // x 416.
            sput(SF("enc_max_sec_stream_width"), mw);
            sput(SF("enc_max_sec_stream_height"), up32(mh));
        } else {
            const UW ow = qget(QF("output_width")), oh = qget(QF("output_height"));
            qput(QF("output_width"), oh);
            qput(QF("output_height"), ow);
            sput(SF("enc_max_sec_stream_width"), mh);
            sput(SF("enc_max_sec_stream_height"), up32(mw));
            // With limits of 640 x 480, an output of 640 x 480 becomes 480 x 640. If the height
            // limit were 360, the new width of 480 would exceed it and the output would go back;
            // the exchanged limits stay.
            if (oh > mh) {
                // The exchanged width does not fit: the exchange is undone.
                qput(QF("output_width"), ow);
                qput(QF("output_height"), oh);
            }
        }
    }

    // High frame rate.
    if (pget(PF("Vert_WARP_enable"))) {
        // Vertical warp and the forced long GOP exclude each other. Above 60 fps the encoder
        // body's M is set to 1 instead.
        pput(PF("Force_LGOP_for_HRF"), 0);
        if (fps > 60) enc[IMG_ENC_M] = 1;
    } else {
        // Limited to 848 x 480 at 61 to 120 fps with the second stream still on, so this has to
        // come after the fitting, which can turn that stream off.
        const bool lgop = main_w == 848 && main_h == 480 && fps >= 61 && fps <= 120 && !sget(SF("enc_no_2nd_stream")) &&
                          lim->lgop_allowed != 0;
        pput(PF("Force_LGOP_for_HRF"), lgop);
    }
}

namespace {

bool timer_mode()
{
    const int m = get_vdsp_cmd_protect_mode();
    return m >= VDSP_PROT_TIMER_MODES_FIRST && m <= VDSP_PROT_TIMER_MODES_LAST;
}

// The sensor's blanking from the current mode's information (0 when the sensor has none).
void blanking(UW channel, UW *hb, UW *vb)
{
    const INT cur[3] = {SENSOR_MODE_CURRENT, 0, 0};
    sensor_mode_info mi{};
    *hb = *vb = 0;
    // The outputs are already zero here, so a failed query simply means no blanking.
    if (sensor_cfg_get(channel, SENSOR_CMD_CFG_GET_MODE_INFO, cur, &mi) != 0) return;
    // Blanking is the total line length less the active width, for example 2200 - 1920 = 280. The
    // comparison keeps the unsigned subtraction from wrapping when the total is the smaller one.
    if (mi.line_length_io > mi.src_width) *hb = mi.line_length_io - mi.src_width;
    if (mi.frame_length_lines > mi.src_height) *vb = mi.frame_length_lines - mi.src_height;
}

void video_tables(burst &b, bool multi, bool cfa_hdr)
{
    // With several channels the tables of both paths are sent first and the group of two is closed
    // after them. The single case has no channel group to close.
    if (multi && cfa_hdr) {
        for (UW code : PATH_HDR) b.check("video tables", tables(code, 1, 1));
        b.check("vHDR IDSP group", dsp_finalize_vhdr_idsp_grp(2));
        b.check("vHDR done", VQP_sensor_img_cmd(SIMG_VHDR_DONE, 0, 0));
    } else if (multi) {
        for (UW code : PATH_MULTI) b.check("video tables", tables(code, 1, 0));
        b.check("channel IDSP group", dsp_finalize_channel_idsp_grp(2));
    } else {
        b.check("video tables", tables(0, 0, 0));
    }
}

}  // namespace

extern "C" int img_setup_video_pipeline(const img_vpipe_args *a)
{
    img_pipe_pending &st = G_pipe;
    UB *pp = a->preproc, *enc = a->enc, *si = st.sysinfo;
    auto pget = [&](const dsp_field &f) { return dsp_field_get(pp, f, BODY); };
    auto pput = [&](const dsp_field &f, UW v) { dsp_field_put(pp, f, v, BODY); };
    auto sput = [&](const dsp_field &f, UW v) { dsp_field_put(si, f, v, BODY); };
    burst b;

    // A local copy, so filling in the configuration flag and the DSP capacity leaves the caller's
    // arguments unchanged.
    img_vpipe_limits lim = a->lim;
    lim.cfg_flag_d = UB(img_cfg_get_flag_d() ? 1 : 0);
    lim.cap_oversampling = UB(dsp_capacity_check(CAP_OVERSAMPLING) > 0);
    // Must precede the burst, because the commands below are built from the bodies it edits.
    img_vpipe_decide(pp, enc, a->rot, si, a->second, a->second_preview, &lim);
    const bool flag_d = lim.cfg_flag_d != 0;

    // What the burst changes for its own use comes back afterwards.
    const UW eis = pget(PF("EIS_enable")), dis = pget(PF("DIS_enable")), vwarp = pget(PF("Vert_WARP_enable"));

    UW hb, vb;
    blanking(a->channel, &hb, &vb);
    // The blanking has to be in the body before SYSTEM_SETUP_INFO goes out further down.
    sput(SF("sensor_HB_pixel"), hb);
    sput(SF("sensor_VB_pixel"), vb);
    UB vin[16] = {};
    vin[0] = UB(pget(PF("sensor_id")));
    vin[1] = 1;
    vin[2] = UB(pget(PF("bit_resolution")));
    vin[3] = UB(pget(PF("bayer_pattern")));
    dsp_wr32(vin + 4, pget(PF("sensor_readout_mode")));

    // Decided once and kept, so the begin and the end of the group match even if the protect mode
    // changes in between.
    const bool grouped = !timer_mode();
    if (grouped) b.check("command group", dsp_cmd_tg_begin());

    // The auxiliary streams' encoder set-ups.
    UB aux[2][IMG_ENC_SETUP_SIZE];
    // The copies are taken after the decision and so inherit its changes. They go to streams 1 and
    // 2 with a reduced rate: a main rate code of 30 gives 25, one of 5 gives 1. The high byte of
    // the rate is cleared.
    for (int i = 0; i < 2; i++) {
        memcpy(aux[i], enc, IMG_ENC_SETUP_SIZE);
        aux[i][IMG_ENC_STREAM] = UB(i + 1);
        aux[i][IMG_ENC_M] = 1;
        aux[i][IMG_ENC_N] = 8;
        const UW rate = rd16(enc + IMG_ENC_RATE) > 9 ? 25 : 1;
        aux[i][IMG_ENC_RATE] = UB(rate);
        aux[i][IMG_ENC_RATE + 1] = 0;
    }

    pput(PF("dual_channel_batch_idsp_cmd_len"), BATCH_LEN);
    pput(PF("dual_channel_batch_idsp_cmd_addr"), wr_idsp_batch_grp(1, 0, 0));
    UW extra = 0;
    if (dsp_capacity_check(CAP_SEC2_EXTRA) > 0) {
        // The height left over by the zoom, halved per side, with 65536 as factor 1. A factor of
        // 131072 on 1080 lines gives (1080 - 540) / 2 = 270. Signed 64-bit arithmetic is needed
        // because a factor below 65536 makes the difference negative before the mask.
        const UW zy = zoom_query ? zoom_query() : 65536u, cap_h = pget(PF("vidcap_h"));
        // A factor of zero would divide by zero, so it leaves the extra at 0.
        if (zy) extra = UW((int64_t(cap_h) - int64_t(cap_h) * 65536 / zy) / 2) & 0xffff;
    }
    pput(PF("max_sec2_out_vert_extra"), extra);

    b.check("SYSTEM_SETUP_INFO", dsp_system_setup_info(si));

    // Wide-angle and dual-channel count only with flag_d, while the HDR pipeline is enough alone.
    // The result picks the sensor input command here and the table paths further down.
    const bool multi = (flag_d && (pget(PF("wide_angle")) || pget(PF("dual_channel")))) || pget(PF("cfa_hdr_pipeline"));
    pput(PF("multi_idsp_cfg"), multi);
    pput(PF("multi_idsp_cfg_vin_crop"), multi);
    if (multi) b.check("sensor input set-up", dsp_sensor_input_setup(vin));
    else b.check("sensor input set-up", img_set_vin_sensor_info(vin));
    // A sensor in no mode has no window to send (the VIN registers are still empty).
    if (pget(PF("vidcap_w")) && pget(PF("vidcap_h"))) b.check("VIN capture window", set_iav_vin_config());

    pput(PF("support_cfa_out_win_2129"), 1);
    if (st.af_stat) b.check("AF statistics", img_set_af_statistics(st.af_rec, st.af_byte));
    // Settings that are not pending are written as 0, so values left in the body by an earlier
    // set-up do not return.
    pput(PF("eis_update_addr"), st.eis ? st.eis_addr : 0);
    pput(PF("pipeline_id"), st.pipeline_id ? st.pipeline_id_value : 0);
    pput(PF("cmdReadDly"), st.read_dly ? st.read_dly_value : 0);
    if (pget(PF("lcd_3d"))) pput(PF("small_lcd"), 0);

    // Just the address is stored, so the caller's body must stay in place while others may read it
    // through this.
    st.preproc_addr = addr_of(pp);
    // Through the IAV layer, which keeps the frame-rate code and the capture, encode and preview
    // sizes for the encode messages' readers (the preview clients' picture size among them).
    b.check("VIDEO_PREPROCESSING", set_video_preproc(pp));
    if (a->blend) b.check("alpha blend", dsp_video_alpha_blend(a->blend));
    if (a->dual) b.check("dual-channel preview", dsp_dual_channel_preview_setup(a->dual));
    if (a->de_request == 2) b.check("DE set-up", dsp_de_setup(&st.de_word));

    // A state of 1 skips closing the batch for this set-up only, since the state is put back to 0
    // at the end.
    if (st.state != 1) {
        b.check("IDSP batch", dsp_finalize_mchg_idsp_grp(BATCH_LEN));
    }

    if (a->sensor_fr) {
        // The same delay as cmdReadDly above, so the preprocessing and frame-rate commands agree.
        dsp_wr32(a->sensor_fr + SENSOR_FR_REQ_READ_DLY, st.read_dly ? st.read_dly_value : 0);
        b.check("sensor frame rate", dsp_set_sensor_framerate(a->sensor_fr));
    }
    if (a->enc_given) {
        b.check("encoder set-up", dsp_h264_encoding_setup(enc));
        for (auto &x : aux) b.check("encoder set-up", dsp_h264_encoding_setup(x));
    }
    // a->rot holds two rotation bodies back to back, the second one IMG_ROT_SIZE bytes after the
    // first.
    b.check("rotation", dsp_video_encode_rotate(a->rot));
    b.check("rotation", dsp_video_encode_rotate(a->rot + IMG_ROT_SIZE));
    if (pget(PF("dual_channel"))) b.check("second stream", dsp_ena_second_stream_encode(a->second));

    // The 3A statistics over the capture window, delivered from the first frame.
    const UW cap_w = pget(PF("vidcap_w")), cap_h = pget(PF("vidcap_h"));
    // The statistics set-up is not called for an empty capture window. They can still be enabled
    // below by a pending request, wide-angle or over-sampling.
    const bool stats = cap_w && cap_h && img_aaa_stat_setup(cap_w, cap_h) == 0;
    if (stats || st.stat_enable || pget(PF("wide_angle")) || pget(PF("overresample_support"))) {
        b.check("statistics enable", img_enable_aaa_statistics(1));
    }

    video_tables(b, multi, pget(PF("cfa_hdr_pipeline")) != 0);

    if (grouped) {
        const int rc = dsp_cmd_tg_end();
        b.check("command group", rc);
        // Copied at the next VDSP interrupt: the set-up ends once the DSP has taken it. A DSP not
        // encoding yet has no frames to wait for; it takes the group when it enters the mode.
        if (rc == 1 && get_dsp_operation_mode() == DSP_MODE_ENCODE && iav_wait_vdsp(1, IMG_VPIPE_GROUP_WAIT_MS) < 0)
            log_printf("img_setup_video_pipeline: no VDSP within %d ms", IMG_VPIPE_GROUP_WAIT_MS);
    }

    // Sent after the group has been closed, so it is not part of it. The rate goes out as a single
    // byte.
    if (st.slow_shutter) {
        UB r[4] = {UB(st.slow_shutter_rate), 0, 0, 0};
        b.check("slow shutter", set_slow_shutter_upsampling_rate(r));
        st.slow_shutter = 0;
    }
    st.stillmem = 0;
    // The pending flags are lowered even if a command was refused, so a setting is not repeated by
    // the next set-up; the stored values remain.
    st.eis = st.pipeline_id = st.read_dly = st.stat_enable = st.af_stat = 0;
    st.state = 0;
    // The body outlives this call, so an audio clock given for this set-up is removed once it has
    // been sent.
    sput(SF("audio_clk_freq"), 0);
    pput(PF("EIS_enable"), eis);
    pput(PF("DIS_enable"), dis);
    pput(PF("Vert_WARP_enable"), vwarp);
    st.collage = 0;
    st.feature_addr = 0;
    // Refusals do not change the result; the one sign of them is the message from the burst.
    return 0;
}
