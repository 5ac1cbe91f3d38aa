// The preview, stream and warp commands (see cmd_preview.h), each described once by its fields.
#include "dsp/cmd_preview.h"

#include <arch/cache.h>
#include <core/print.h>

#include "dsp/cmdq.h"
#include "dsp/idsp_batch.h"
#include "dsp/vdsp.h"

namespace {

using R = dsp_road;

const dsp_cmd_layout l_fade = dsp_layout(dsp_wire::vid_fade_in_out_setup::code, 17, R::def_group, 8,
                                         "%s video fin fout setup command", dsp_wire::vid_fade_in_out_setup::fields);
const dsp_cmd_layout l_mctf_stab =
    dsp_idsp_layout(dsp_wire::mctf_mv_stab_setup::code, 18, R::def_group, 12, "%s MCTF mv stabilizer setup command",
                    dsp_wire::mctf_mv_stab_setup::fields);
const dsp_cmd_layout l_slow_shutter =
    dsp_layout(dsp_wire::set_slow_shut_up_sampl_rt::code, 19, R::def_group, 1, "%s Set slow shutter upsampling rate",
               dsp_wire::set_slow_shut_up_sampl_rt::fields);
const dsp_cmd_layout l_repeat = dsp_layout(dsp_wire::set_repeat_frm::code, 20, R::group_only, 12,
                                           "Set sensor repeat frame command", dsp_wire::set_repeat_frm::fields);
const dsp_cmd_layout l_gmv = dsp_idsp_layout(dsp_wire::mctf_gmv_setup::code, 21, R::def_group, 8,
                                             "%s MCTF gmv setup command", dsp_wire::mctf_gmv_setup::fields);
const dsp_cmd_layout l_dis = dsp_idsp_layout(dsp_wire::dis_setup::code, 22, R::def_group, 64, "%s Dis setup command",
                                             dsp_wire::dis_setup::fields);
const dsp_cmd_layout l_zoom = dsp_idsp_layout(dsp_wire::set_zoom_factor::code, 24, R::def_group, 16,
                                              "%s zoom factor command", dsp_wire::set_zoom_factor::fields);
const dsp_cmd_layout l_preview = dsp_layout(dsp_wire::video_preview_setup::code, 25, R::def_group, 20,
                                            "%s video preview command", dsp_wire::video_preview_setup::fields);
const dsp_cmd_layout l_alpha_ch = dsp_idsp_layout(dsp_wire::set_alpha_channel::code, 29, R::def_group, 20,
                                                  "%s dsp_set_alpha_channel", dsp_wire::set_alpha_channel::fields);
const dsp_cmd_layout l_frame_buf = dsp_layout(dsp_wire::modify_frame_buffer::code, 30, R::def_group, 8,
                                              "%s dsp_modify_frame_buffer", dsp_wire::modify_frame_buffer::fields);
const dsp_cmd_layout l_third = dsp_layout(dsp_wire::ena_third_stream_encode::code, 207, R::def_group, 20, "%s enable third stream command",
                                        dsp_wire::ena_third_stream_encode::fields);
const dsp_cmd_layout l_pip = dsp_layout(dsp_wire::video_preview_pip_control::code, 33, R::def_group, 52,
                                        "%s preview pip command", dsp_wire::video_preview_pip_control::fields);
const dsp_cmd_layout l_frm_rate = dsp_layout(dsp_wire::enc_update_frm_rate_change::code, 34, R::group_only, 1,
                                             "dsp_enc_frm_rate_modify", dsp_wire::enc_update_frm_rate_change::fields);
const dsp_cmd_layout l_blend = dsp_layout(dsp_wire::video_alpha_blend::code, 35, R::def_group, 24,
                                          "%s video alpha blend command", dsp_wire::video_alpha_blend::fields);
const dsp_cmd_layout l_dual = dsp_layout(dsp_wire::dual_channel_preview_setup::code, 202, R::def_group, 12,
                                         "%s dual channel preview setup", dsp_wire::dual_channel_preview_setup::fields);
const dsp_cmd_layout l_drop = dsp_layout(dsp_wire::set_enc_drop_framerate::code, 203, R::def_group, 4,
                                         "%s enc drop framerate setup", dsp_wire::set_enc_drop_framerate::fields);
const dsp_cmd_layout l_cmd_dly = dsp_layout(dsp_wire::modify_cmd_dly::code, 97, R::def_group, 4,
                                            "%s dsp modify command delay", dsp_wire::modify_cmd_dly::fields);
const dsp_cmd_layout l_rotate = dsp_layout(dsp_wire::video_encode_rotate::code, 98, R::def_group, 4,
                                           "%s dsp video encode rotate", dsp_wire::video_encode_rotate::fields);
const dsp_cmd_layout l_hdr =
    dsp_layout(dsp_wire::video_hdr_proc_control::code, 208, R::def_group, 20, "%s Video HDR process control command",
               dsp_wire::video_hdr_proc_control::fields);
const dsp_cmd_layout l_thm_warp =
    dsp_layout(dsp_wire::jpeg_decode_thumbnail_warp::code, 147, R::def_group, 32, "%s JPEG decode thumbnail warp",
               dsp_wire::jpeg_decode_thumbnail_warp::fields);

// State the builders keep: the last slow-shutter rate, the VDSP interrupt factor and the flags
// of the last pre-processing set-up (bit 0 pending, then over-resample, wide angle, dual
// channel and CFA HDR).
struct preview_state {
    UW slow_shutter_rate = 1;
    UB vdsp_int_factor = 0;
    UW preproc_flags = 0;
};
preview_state st;

constexpr UW PREPROC_PENDING = 1u << 0, PREPROC_OVERRESAMPLE = 1u << 1, PREPROC_WIDE = 1u << 2, PREPROC_DUAL = 1u << 3,
             PREPROC_CFA_HDR = 1u << 4;

UW req16(const UB *r, unsigned off) { return UW(r[off]) | UW(r[off + 1]) << 8; }

}  // namespace

const dsp_cmd_layout dsp_layout_set_sensor_framerate =
    dsp_layout(dsp_wire::set_sensor_framerate::code, 23, R::def_group, 0, "dsp_set_sensor_framerate", dsp_wire::set_sensor_framerate::fields);
const dsp_cmd_layout dsp_layout_ena_second_stream_encode =
    dsp_layout(dsp_wire::ena_second_stream_encode::code, 28, R::def_group, 20, "%s enable second stream command",
               dsp_wire::ena_second_stream_encode::fields);
const dsp_cmd_layout dsp_layout_set_warp_control =
    dsp_layout(dsp_wire::set_warp_control::code, 32, R::idsp_batch, 76, "dsp set warp control",
               dsp_wire::set_warp_control::fields);
const dsp_cmd_layout dsp_layout_video_preprocessing =
    dsp_layout(dsp_wire::video_preprocessing::code, 91, R::def_group, 108, "%s video preprocessing command", dsp_wire::video_preprocessing::fields);

extern "C" int dsp_vid_fade_in_out_setup(const void *req) { return dsp_cmd_build_send(l_fade, req, l_fade.code); }

extern "C" int dsp_mctf_mv_stab_setup(const void *req)
{
    // The request is the command from byte 4 on.
    const UW cfg =
        dsp_field_get(static_cast<const UB *>(req),
                      dsp_wire::dsp_field_named(dsp_wire::mctf_mv_stab_setup::fields, "mctf_cfg_dram_addr"), 4);
    // The DSP reads the MCTF configuration from DRAM.
    if (cfg) cache_clean_d_range(reinterpret_cast<const void *>(uintptr_t(cfg)), 528);
    return dsp_cmd_build_send(l_mctf_stab, req, l_mctf_stab.code);
}

extern "C" int dsp_set_slow_shutter_rate(const void *req)
{
    const int rv = dsp_cmd_build_send(l_slow_shutter, req, l_slow_shutter.code);
    if (rv >= 0) st.slow_shutter_rate = static_cast<const UB *>(req)[0];
    return rv;
}

extern "C" int dsp_set_repeat_frm(const void *req) { return dsp_cmd_build_send(l_repeat, req, l_repeat.code); }
extern "C" int dsp_mctf_gmv_setup(const void *req) { return dsp_cmd_build_send(l_gmv, req, l_gmv.code); }
extern "C" int dsp_dis_setup(const void *req) { return dsp_cmd_build_send(l_dis, req, l_dis.code); }

extern "C" int dsp_set_sensor_framerate(const void *req_in)
{
    const dsp_cmd_layout &l = dsp_layout_set_sensor_framerate;
    const UB *req = static_cast<const UB *>(req_in);
    const UW num = dsp_rd32(req + SENSOR_FR_REQ_NUM), den = dsp_rd32(req + SENSOR_FR_REQ_DEN);
    // 29.97 frames per second run at 30: the rate is rounded up.
    UW rate = den ? num / den + (num % den ? 1 : 0) : 0;
    rate &= 0xffff;
    set_vin_frame_rate(rate, req[SENSOR_FR_REQ_INPUT_FORMAT], st.vdsp_int_factor);
    dsp_cmd c;
    dsp_cmd_build(l, nullptr, l.code, &c);
    dsp_field_put(c.b, dsp_wire::set_sensor_framerate::vin_frame_rate, rate & 0x7f);
    dsp_field_put(c.b, dsp_wire::set_sensor_framerate::vin_frame_rate_ext, rate >> 7);
    using dsp_wire::field;
    namespace F = dsp_wire::set_sensor_framerate;
    dsp_field_put(c.b, field<F::fields, "vin_numerator">, num);
    dsp_field_put(c.b, field<F::fields, "vin_denominator">, den);
    dsp_field_put(c.b, field<F::fields, "vin_pts_delta">, dsp_rd32(req + SENSOR_FR_REQ_PTS_DELTA));
    dsp_field_put(c.b, field<F::fields, "cmdReadDly">, dsp_rd32(req + SENSOR_FR_REQ_READ_DLY));
    int rv;
    if (dsp_def_cfg_get()) {
        rv = dsp_post_def_cmd(&c);
    } else {
        rv = dsp_post_idsp_batch_cmd(IDSP_BATCH_ADDR(0, 0, 0), &c);
        if (rv == 1) vdsp_set_cmd_protect_mode(VDSP_PROT_SENSOR_FR_HELD);
        if (rv == 0) vdsp_set_cmd_protect_mode(VDSP_PROT_SENSOR_FR);
    }
    if (rv >= 0 && dsp_cmd_traced(l)) dsp_cmd_print(l, &c);
    return rv;
}

extern "C" int dsp_set_zoom_factor(const void *req) { return dsp_cmd_build_send(l_zoom, req, l_zoom.code); }
extern "C" int dsp_video_preview_setup(const void *req) { return dsp_cmd_build_send(l_preview, req, l_preview.code); }

extern "C" int dsp_ena_second_stream_encode(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_ena_second_stream_encode, req, dsp_wire::ena_second_stream_encode::code);
}

extern "C" int dsp_set_alpha_channel(const void *req) { return dsp_cmd_build_send(l_alpha_ch, req, l_alpha_ch.code); }
extern "C" int dsp_modify_frame_buffer(const void *req) { return dsp_cmd_build_send(l_frame_buf, req, l_frame_buf.code); }

extern "C" int dsp_set_warp_control(const void *req_in)
{
    const dsp_cmd_layout &l = dsp_layout_set_warp_control;
    const UB *req = static_cast<const UB *>(req_in);
    const UW theme = req[WARP_REQ_BATCH], path = req[WARP_REQ_BATCH + 1], stage = req[WARP_REQ_BATCH + 2];
    if (idsp_batch_addr_check(theme, path, stage) < 0) return -1;
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    return dsp_cmd_send_batch(l, &c, IDSP_BATCH_ADDR(theme, path, stage));
}

extern "C" int dsp_ena_third_stream_encode(const void *req) { return dsp_cmd_build_send(l_third, req, l_third.code); }
extern "C" int dsp_video_preview_pip_control(const void *req) { return dsp_cmd_build_send(l_pip, req, l_pip.code); }

extern "C" int dsp_enc_frm_rate_modify(const void *req)
{
    return dsp_cmd_build_send(l_frm_rate, static_cast<const UB *>(req) + 4, l_frm_rate.code);
}

extern "C" int dsp_video_alpha_blend(const void *req) { return dsp_cmd_build_send(l_blend, req, l_blend.code); }
extern "C" int dsp_dual_channel_preview_setup(const void *req) { return dsp_cmd_build_send(l_dual, req, l_dual.code); }
extern "C" int dsp_set_enc_drop_framerate(const void *req) { return dsp_cmd_build_send_stream(l_drop, req); }

extern "C" int dsp_video_preprocessing(const void *req_in)
{
    const dsp_cmd_layout &l = dsp_layout_video_preprocessing;
    const UB *req = static_cast<const UB *>(req_in);
    const UW vin_fr = req16(req, PREPROC_REQ_VIN_FR), out_fr = req16(req, PREPROC_REQ_MAIN_OUT_FR);
    const UB factor = req[PREPROC_REQ_VDSP_INT_FACTOR];
    set_vin_frame_rate(vin_fr, req[PREPROC_REQ_INPUT_FORMAT], factor);
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    namespace F = dsp_wire::video_preprocessing;
    const struct {
        const dsp_field &f;
        UW value;
    } set[] = {
        {F::input_format, req[PREPROC_REQ_INPUT_FORMAT]},
        {F::vin_frame_rate, vin_fr & 0x7f},
        {F::preview_format_A, UW(req[PREPROC_REQ_PREVIEW_FMT_A] & 0x0f)},
        {F::preview_format_B, UW(req[PREPROC_REQ_PREVIEW_FMT_B] & 0x07)},
        {F::preview_frame_rate_A, req[PREPROC_REQ_PREVIEW_FR_A]},
        {F::preview_frame_rate_B, req[PREPROC_REQ_PREVIEW_FR_B]},
        {F::preview_A_en, UW(req[PREPROC_REQ_PREVIEW_A_EN] & 0x0f)},
        {F::preview_B_en, req[PREPROC_REQ_PREVIEW_B_EN]},
        {F::vin_frame_rate_ext, vin_fr >> 7},
        {F::vdsp_int_factor, factor},
        {F::de_pipeline, req[PREPROC_REQ_DE_PIPELINE]},
    };
    for (const auto &s : set) dsp_field_put(c.b, s.f, s.value);
    if (vin_fr > 100) {
        dsp_field_put(c.b, F::main_out_frame_rate, out_fr & 0x7f);
        dsp_field_put(c.b, F::main_out_frame_rate_ext, out_fr >> 7);
    } else {
        dsp_field_put(c.b, F::main_out_frame_rate, out_fr);
    }
    st.vdsp_int_factor = factor;
    if (req[PREPROC_REQ_DE_PIPELINE] > 2) {
        log_printf("ERR: set_video_preproc() de_pipeline out of limit");
        return -1;
    }
    auto bit = [&](const dsp_field &f) { return dsp_field_get(c.b, f) != 0; };
    st.preproc_flags = (st.preproc_flags & PREPROC_PENDING) | (bit(F::overresample_support) ? PREPROC_OVERRESAMPLE : 0) |
                       (bit(F::wide_angle) ? PREPROC_WIDE : 0) | (bit(F::dual_channel) ? PREPROC_DUAL : 0) |
                       (bit(F::cfa_hdr_pipeline) ? PREPROC_CFA_HDR : 0);
    const bool def = dsp_def_cfg_get();
    int rv;
    if (def) {
        vdsp_set_encode_entry_mode(0);
        rv = dsp_post_def_cmd(&c);
    } else {
        rv = dsp_post_cmd(0, &c, 0);
    }
    // Only a set-up that went somewhere is pending for the DSP.
    if (rv >= 0) st.preproc_flags |= PREPROC_PENDING;
    if (!def) {
        if (rv == 0) vdsp_set_cmd_protect_mode(VDSP_PROT_PREPROC);
        if (rv == 1) vdsp_set_cmd_protect_mode(VDSP_PROT_PREPROC_HELD);
    }
    if (bit(F::multi_idsp_cfg)) {
        // The next frames' IDSP commands go into the channel or the vHDR groups.
        if (bit(F::cfa_hdr_pipeline))
            vdsp_set_vhdr_idsp_state(1);
        else
            dsp_set_en_chan_idsp(1);
    }
    if (rv >= 0 && dsp_cmd_traced(l)) dsp_cmd_print(l, &c);
    return rv;
}

extern "C" int dsp_modify_cmd_dly(UW delay)
{
    UB body[4];
    dsp_wr32(body, delay);
    return dsp_cmd_build_send(l_cmd_dly, body, l_cmd_dly.code);
}

extern "C" int dsp_video_encode_rotate(const void *req) { return dsp_cmd_build_send_stream(l_rotate, req); }
extern "C" int dsp_video_hdr_proc_control(const void *req) { return dsp_cmd_build_send(l_hdr, req, l_hdr.code); }
extern "C" int dsp_jpeg_decode_thumbnail_warp(const void *req) { return dsp_cmd_build_send(l_thm_warp, req, l_thm_warp.code); }

extern "C" UW dsp_get_slow_shutter_rate(void) { return st.slow_shutter_rate; }
extern "C" UB dsp_get_vdsp_int_factor(void) { return st.vdsp_int_factor; }
extern "C" void dsp_set_preproc_pending(void) { st.preproc_flags |= PREPROC_PENDING; }

extern "C" int dsp_get_preproc_pipeline(void)
{
    switch (st.preproc_flags & (PREPROC_OVERRESAMPLE | PREPROC_WIDE | PREPROC_DUAL)) {
    case 0: return 0;
    case PREPROC_OVERRESAMPLE: return 1;
    case PREPROC_OVERRESAMPLE | PREPROC_WIDE: return 2;
    case PREPROC_OVERRESAMPLE | PREPROC_DUAL: return 3;
    default: return -1;
    }
}

extern "C" int dsp_preproc_cfa_hdr(void) { return st.preproc_flags & PREPROC_CFA_HDR ? 1 : 0; }

extern "C" int dsp_take_preproc_pipeline(void)
{
    if (!(st.preproc_flags & PREPROC_PENDING)) return -1;
    st.preproc_flags &= ~PREPROC_PENDING;
    return st.preproc_flags & PREPROC_CFA_HDR ? 4 : dsp_get_preproc_pipeline();
}
