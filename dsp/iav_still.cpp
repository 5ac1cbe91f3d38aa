// The IAV still and JPEG API (see iav_still.h).
#include "dsp/iav_still.h"

#include <string.h>

#include <arch/cache.h>

#include "dsp/cmd_dec.h"
#include "dsp/cmd_enc.h"
#include "dsp/cmd_photo.h"
#include "dsp/boot.h"
#include "dsp/cmd_preview.h"
#include "dsp/cmd_still.h"
#include "dsp/cmd_sys.h"
#include "dsp/cmdq.h"
#include "dsp/drvmsg.h"
#include "dsp/dsp.h"
#include "dsp/iav_msg.h"
#include "dsp/iavobj.h"
#include "dsp/mem_budget.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"
#include "dsp/vin_cfg.h"
#include <zq4/dsp_ucode.h>

namespace {

// The record has a cache line to itself: the DSP reads the decode shared word from memory, and
// cleaning that word's line must write back (and read) nothing but this record.
constexpr UW STILL_LINE = 32;
static_assert(sizeof(iav_still_state) <= STILL_LINE, "the still state fits one cache line");
union alignas(STILL_LINE) still_line {
    iav_still_state s;
    UB line[STILL_LINE];
};
still_line st_line;
iav_still_state &st = st_line.s;

// What an operation needs of the DSP's mode.
enum need : UB { ANY, ENC, DEC, ENC_OR_DEF };

bool fail(const char *what)
{
    iav_drvmsg_printf(IAV_ERR, what);
    return false;
}

bool mode_ok(need n, const char *what)
{
    const int m = get_dsp_operation_mode();
    switch (n) {
    case ENC: return m == DSP_MODE_ENCODE || fail(what);
    case DEC: return m == DSP_MODE_DECODE || fail(what);
    case ENC_OR_DEF: return m == DSP_MODE_ENCODE || dsp_def_cfg_get() || fail(what);
    default: return true;
    }
}

// Encode states as a mask of 1 << state.
constexpr UW IDLE_OR_PAUSE = 1u << ENC_IDLE_STATE | 1u << ENC_PAUSE_STATE;
constexpr UW BUSY = 1u << ENC_BUSY_STATE;

bool state_ok(UW mask, const char *what)
{
    const int s = get_dsp_encode_state();
    return (s >= 0 && s < 32 && (mask >> s & 1u)) || fail(what);
}

// Majors as a mask of 1 << major; the version is kept for whoever reads the state.
bool chip_ok(UW majors, const char *name)
{
    dsp_get_arch_version(st.arch_version);
    if (st.arch_version[0] < 32 && (majors >> st.arch_version[0] & 1u)) return true;
    iav_drvmsg_printf(IAV_ERR, "No support %s API for this chip", UW(uintptr_t(name)));
    return false;
}

int logged(int rv, const char *ok)
{
    if (rv >= 0 && ok) iav_drvmsg_printf(IAV_API, ok);
    return rv;
}

// The common operation: one mode check, the builder, the success text.
int run(need n, const char *what, int (*build)(const void *), const void *rec, const char *ok)
{
    if (!mode_ok(n, what)) return -1;
    return logged(build(rec), ok);
}

constexpr UW M2356 = 1u << 2 | 1u << 3 | 1u << 5 | 1u << 6;

bool ring_ok(int len, UW block, UW max, const char *not_multiple, const char *too_big)
{
    if (len <= 0 || UW(len) % block) {
        iav_drvmsg_printf(IAV_ERR, not_multiple, block);
        return false;
    }
    if (max && UW(len) > max) {
        iav_drvmsg_printf(IAV_ERR, too_big, max);
        return false;
    }
    return true;
}

// Requests are command bodies: request byte 0 is command byte 4.
void put(UB *req, const dsp_field &f, UW v) { dsp_field_put(req, f, v, 4); }
UW get(const UB *req, const dsp_field &f) { return dsp_field_get(req, f, 4); }
// The VIN summary into a photo request's VIN fields (or its vskip VIN fields); info null clears them.
void put_vin(UB *req, const dsp_photo_vin_fields &v, bool vskip, const UB *info)
{
    const dsp_field *const f[2][4] = {{&v.w, &v.h, &v.addr, &v.size},
                                      {&v.vskip_w, &v.vskip_h, &v.vskip_addr, &v.vskip_size}};
    const UW val[4] = {info ? UW(info[0] | info[1] << 8) : 0, info ? UW(info[2] | info[3] << 8) : 0,
                       info ? dsp_rd32(info + 4) : 0, info ? UW(info[8]) : 0};
    for (int i = 0; i < 4; i++) put(req, *f[vskip][i], val[i]);
}

// The current VIN summary; false when it cannot be taken (the getter has said why).
bool vin_summary(UB info[VIN_CONFIG_INFO_SIZE], const char *op)
{
    if (get_vin_config_info(info) >= 0) return true;
    iav_drvmsg_printf(IAV_ERR, "%s: no VIN configuration, nothing posted", UW(uintptr_t(op)));
    return false;
}

// A photo request with its VIN fields from the current VIN configuration, then its post. When
// the request's `vskip_field` is 0 the vskip VIN fields are cleared; otherwise they take the same
// values when `fill_vskip`, or stay as the caller gave them.
int post_with_vin(const void *rec, const dsp_photo_vin_fields &vf, const char *op, bool fill_vskip,
                  int (*build)(const void *))
{
    static_assert(IAV_PHOTO_LV_REC_SIZE == IAV_PHOTO_CAP_REC_SIZE, "one copy buffer serves both");
    UB info[VIN_CONFIG_INFO_SIZE];
    if (!vin_summary(info, op)) return -1;
    UB r[IAV_PHOTO_LV_REC_SIZE];
    memcpy(r, rec, sizeof r);
    put_vin(r, vf, false, info);
    if (!get(r, vf.vskip_gate)) put_vin(r, vf, true, nullptr);
    else if (fill_vskip) put_vin(r, vf, true, info);
    return build(r);
}

}  // namespace

iav_still_state *iav_still_state_get(void) { return &st; }

int set_raw_capture_info(const void *rec)
{
    if (!mode_ok(ENC, "set raw capture info API at wrong time")) return -1;
    const UW obj = dsp_rd32(static_cast<const UB *>(rec));
    if (set_iavobj_mode(RAW_ENCODE_ID, obj) < 0) return -1;
    st.raw_cap_obj = obj;
    iav_drvmsg_printf(IAV_API, "set raw capture info API");
    return 0;
}

int set_jpeg_encode_info(const void *rec, int flag)
{
    UB r[JPEG_ENC_REQ_SIZE];
    memcpy(r, rec, sizeof r);
    const UW obj = dsp_rd32(r + IAV_JENC_REC_OBJ);
    if (!ring_ok(iavobj_get_bitsbuffer_length(obj), IAV_JENC_FIFO_BLOCK, IAV_JENC_FIFO_MAX,
                 "encode jpeg fifo is not multiple of %d bytes", "encode jpeg fifo size need to small than %d byte") ||
        !ring_ok(iavobj_get_descbuffer_length(obj), IAV_JENC_DESC_BLOCK, 0, "encode jpeg desc fifo is not multiple of %d bytes",
                 nullptr) ||
        !mode_ok(ENC_OR_DEF, "set_jpeg_encode_info API at wrong time"))
        return -1;
    if (set_iavobj_mode(PIC_ENCODE_ID, obj) < 0) return -1;
    if (get(r, dsp_wire::jpeg_encoding_setup::is_mjpeg) && set_iavobj_mode(VIDEO_ENCODE_ID, obj) < 0) return -1;
    st.jpeg_enc_obj = obj;
    const UW base = iavobj_get_bitsbuffer_base(obj), limit = iavobj_get_bitsbuffer_limit(obj);
    put(r, dsp_wire::jpeg_encoding_setup::bits_fifo_base, base);
    put(r, dsp_wire::jpeg_encoding_setup::bits_fifo_limit, limit);
    put(r, dsp_wire::jpeg_encoding_setup::info_fifo_base, iavobj_get_descbuffer_base(obj));
    put(r, dsp_wire::jpeg_encoding_setup::info_fifo_limit, iavobj_get_descbuffer_limit(obj));
    // The DSP starts a picture on a 32-byte boundary.
    const UW wp = iavobj_get_bitsbuffer_wp(obj);
    if (wp == 0 || wp == 0xffffffffu) {
        iav_drvmsg_printf(IAV_ERR, "set_jpeg_encode_info() fail, invalid point of bits buffer, obj_id: %u", obj);
        return -1;
    }
    UW start = (wp + 31) & ~31u;
    if (start > limit || start < wp) start = (base + 31) & ~31u;
    put(r, dsp_wire::jpeg_encoding_setup::bits_fifo_start, start);
    const int dwp = iavobj_get_desc_buffer_wp(obj);
    if (dwp == -1) {
        iav_drvmsg_printf(IAV_ERR, "set_jpeg_encode_info() fail, invalid point of desc buffer, obj_id: %u", obj);
        return -1;
    }
    put(r, dsp_wire::jpeg_encoding_setup::info_fifo_start, UW(dwp));
    const int rv = dsp_jpeg_encoding_setup(r, flag);
    if (rv >= 0) iav_set_still_thumb_size(UH(get(r, dsp_wire::jpeg_encoding_setup::screen_thumbnail_w)), UH(get(r, dsp_wire::jpeg_encoding_setup::screen_thumbnail_h)));
    return logged(rv, "set_jpeg_encode_info API");
}

int set_mjpeg_encode_simultane_info(const void *rec)
{
    return logged(dsp_jpeg_encoding_setup(rec, 1), "set_mjpeg_encode_simultane_info API");
}

int start_still_capture(const void *rec)
{
    if (!mode_ok(ENC, "start_still_capture API at wrong time") ||
        !state_ok(IDLE_OR_PAUSE, "start_still_capture API at wrong encode state"))
        return -1;
    const UB *r = static_cast<const UB *>(rec);
    st.output_select = r[0];
    const int rv = dsp_still_capture(rec);
    // A progressive JPEG needs its buffer beside the DSP's work buffer.
    const UB *init = dsp_working_init_data();
    const UW pjpeg = dsp_rd32(init + DSP_INIT_PJPEG_BUF_SIZE);
    if (pjpeg) {
        UB fb[8];
        dsp_wr32(fb, dsp_rd32(init + DSP_INIT_DSP_BUF_PTR));
        dsp_wr32(fb + 4, dsp_rd32(init + DSP_INIT_DSP_BUF_SIZE) + pjpeg);
        dsp_modify_frame_buffer(fb);
    }
    iav_preproc_info sizes = {};
    sizes.cap_width = UH(get(r, dsp_wire::still_capture::vidcap_w));
    sizes.cap_height = UH(get(r, dsp_wire::still_capture::vidcap_h));
    sizes.encode_width = UH(get(r, dsp_wire::still_capture::main_w));
    sizes.encode_height = UH(get(r, dsp_wire::still_capture::main_h));
    sizes.preview_width_A = UH(get(r, dsp_wire::still_capture::preview_w));
    sizes.preview_height_A = UH(get(r, dsp_wire::still_capture::preview_h));
    sizes.preview_width_B = UH(get(r, dsp_wire::still_capture::preview_w_B));
    sizes.preview_height_B = UH(get(r, dsp_wire::still_capture::preview_h_B));
    iav_set_preproc_info(&sizes);
    iav_drvmsg_printf(IAV_API, "start_still_capture API");
    return rv;
}

int start_mjpeg_capture(const void *rec)
{
    if (!mode_ok(ENC, "start_mjpeg_capture API at wrong time") ||
        !state_ok(IDLE_OR_PAUSE, "start_mjpeg_capture API at wrong encode state"))
        return -1;
    return logged(dsp_mjpeg_encode(rec), "start_mjpeg_capture API");
}

int start_mjpeg_with_h264_capture(const void *rec)
{
    if (!mode_ok(ENC, "start_mjpeg_with_h264_capture API at wrong time") ||
        !state_ok(BUSY, "start_mjpeg_with_h264_capture API at wrong encode state"))
        return -1;
    return logged(dsp_mjpeg_encode_with_h264(rec), "start_mjpeg_with_h264_capture API");
}

// No chip of this family takes a JPEG beside H.264: refused after the checks.
int start_jpeg_with_h264_capture(const void *)
{
    if (!mode_ok(ENC, "start_jpeg_with_h264_capture API at wrong time") || !chip_ok(1u << 1, "start_jpeg_with_h264_capture") ||
        !state_ok(BUSY, "start_jpeg_with_h264_capture API at wrong encode state"))
        return -1;
    return -1;
}

int start_still_cap_in_recoding(const void *rec)
{
    if (!mode_ok(ENC, "start_still_cap_in_recoding API at wrong time") || !chip_ok(M2356, "start_still_cap_in_recoding") ||
        !state_ok(BUSY, "start_still_cap_in_recoding API at wrong encode state"))
        return -1;
    const int rv = logged(dsp_still_capture_in_rec(rec), "start_still_cap_in_recoding API");
    // The message processing learns the photo's encode size and that one more is pending; the
    // photo counts as one more picture to encode, as a photo asked for with the encode start.
    const UB *r = static_cast<const UB *>(rec);
    if (rv >= 0 && r) {
        iav_add_piv_capture(UH(r[4] | r[5] << 8), UH(r[6] | r[7] << 8));
        iav_add_enc_pic_cnt(1);
    }
    return rv;
}

int still_cap_adv(const void *rec)
{
    if (!mode_ok(ENC, "still_cap_adv API at wrong time") || !chip_ok(M2356, "still_cap_adv")) return -1;
    return dsp_still_capture_adv(rec);
}

int dsp_still_mctf_me(const void *rec)
{
    if (!mode_ok(ENC, "dsp_still_mctf_me API at wrong time") || !chip_ok(1u << 3, "dsp_still_mctf_me")) return -1;
    return dsp_still_mctf_me_cmd(rec);
}

int set_still_collage(const void *rec) { return run(ENC, "set_still_collage API at wrong mode", dsp_still_collage_setup, rec, nullptr); }
int start_still_raw2raw(const void *rec) { return run(ENC, "start_still_raw2raw API at wrong mode", dsp_still_raw2raw, rec, nullptr); }
int start_still_raw2yuv(const void *rec) { return run(ENC, "start_still_raw2yuv API at wrong mode", dsp_still_raw2yuv, rec, nullptr); }
int start_still_resample_yuv(const void *rec)
{
    return run(ENC, "start_still_resample_yuv API at wrong mode", dsp_still_yuv2yuv, rec, nullptr);
}
int start_dec_adv_pic_adj(const void *rec) { return run(DEC, "start_dec_adv_pic_adj API at wrong mode", dsp_still_dec_adv_pic_adj, rec, nullptr); }
int start_still_raw_frame_subtraction(const void *rec)
{
    return run(ENC, "start_still_raw_frame_subtraction API at wrong mode", dsp_still_raw_frame_subtraction, rec, nullptr);
}
int setup_external_mem(const void *rec) { return run(ENC, "setup_external_mem", dsp_still_set_mem, rec, nullptr); }
int setup_mctf_blend(const void *rec) { return run(ENC, "setup_mctf_blend", dsp_still_blend, rec, nullptr); }
int setup_mctf_combin(const void *rec) { return run(ENC, "setup_mctf_combin", dsp_still_combine, rec, nullptr); }
int setup_mctf_vwarp(const void *rec) { return run(ENC, "setup_mctf_vwarp", dsp_still_vwarp, rec, nullptr); }
int setup_aaa_multi_roi(const void *rec) { return run(ENC, "setup_aaa_multi_roi", dsp_still_aaa_multi_roi, rec, nullptr); }

int setup_photo_preview(const void *rec)
{
    if (!mode_ok(ENC_OR_DEF, "setup_photo_preview() at wrong time")) return -1;
    return post_with_vin(rec, dsp_photo_live_view_vin, "setup_photo_preview", true, dsp_photo_live_view);
}

int start_photo_capture(const void *rec)
{
    const bool raw_jpeg_capture = get_dsp_operation_mode() == DSP_MODE_ENCODE &&
                                  get_dsp_encode_op_mode() == RJPEG_MODE && get_dsp_capture_state() != 0;
    if (!raw_jpeg_capture && !dsp_def_cfg_get()) {
        fail("start_photo_capture() at wrong time");
        return -1;
    }
    return post_with_vin(rec, dsp_photo_capture_from_vin_vin, "start_photo_capture", false,
                         dsp_photo_capture_from_vin);
}

int setup_photo_processing(const void *rec)
{
    return run(ENC_OR_DEF, "setup_photo_processing() at wrong time", dsp_photo_processing_setup, rec, nullptr);
}
int start_photo_capture_from_memory(const void *rec)
{
    return run(ENC_OR_DEF, "start_photo_capture_from_memory() at wrong time", dsp_photo_capture_from_mem, rec, nullptr);
}
int stop_photo_capture(const void *rec) { return run(ENC_OR_DEF, "stop_photo_capture() at wrong time", dsp_photo_capture_stop, rec, nullptr); }

// Works in any operation mode: a picture in memory needs only an encoder at rest.
int start_still_proc_from_memory(const void *rec)
{
    if (!state_ok(IDLE_OR_PAUSE, "start_still_proc_from_memory API at wrong encode state")) return -1;
    st.output_select = static_cast<const UB *>(rec)[0];
    return logged(dsp_jpeg_encode_rescale_from_memory(rec), "start_still_proc_from_memory API");
}

int set_osd_insert_info(const void *rec) { return logged(dsp_osd_insert(rec), "set_osd_insert_info API"); }
int set_osd_blend_info(const void *rec) { return logged(dsp_osd_blend(rec), "set_osd_blend_info setup API"); }

int stop_jpeg_codec(void)
{
    if (!mode_ok(ENC, "stop_jpeg_codec API at wrong time")) return -1;
    return logged(dsp_jpeg_raw_yuv_stop(), "stop_jpeg_codec API");
}

int stop_jpeg_encode(void)
{
    if (!mode_ok(ENC, "stop_jpeg_encode API at wrong time")) return -1;
    const UB req[8] = {};   // stop method 0, channel 0, stream 0
    return logged(dsp_encoding_stop(req), "stop_jpeg_encode API");
}

int set_jpeg_decode_info(const void *rec)
{
    UB r[IAV_JDEC_REC_SIZE];
    memcpy(r, rec, sizeof r);
    const UW obj = dsp_rd32(r + IAV_JDEC_REC_OBJ);
    if (!ring_ok(iavobj_get_bitsbuffer_length(obj), IAV_JDEC_FIFO_BLOCK, IAV_JDEC_FIFO_MAX,
                 "decode jpeg fifo is not multiple of %d bytes", "decode jpeg fifo size need to small than %d byte") ||
        !mode_ok(DEC, "set_jpeg_decode_info API at wrong time"))
        return -1;
    if (set_iavobj_mode(PIC_DECODE_ID, obj) < 0) return -1;
    st.jpeg_dec_obj = obj;
    dsp_wr32(r, iavobj_get_bitsbuffer_base(obj));
    dsp_wr32(r + 4, iavobj_get_bitsbuffer_limit(obj));
    const int rv = dsp_jpeg_decoding_setup(r);
    dly_tsk(60);
    return logged(rv, "set_jpeg_decode_info API");
}

int start_jpeg_decode(const void *rec) { return run(DEC, "start_jpeg_decode API at wrong time", dsp_jpeg_decode, rec, "start_jpeg_decode API"); }

int jpeg_decode_freeze(UB state)
{
    if (!chip_ok(1u << 1 | 1u << 3 | 1u << 5 | 1u << 6, "jpeg_decode_freeze")) return -1;
    return logged(dsp_jpeg_freeze(state), "dsp jpeg_decode_freeze API");
}

int jpeg_decode_abort(UB abort)
{
    if (!mode_ok(DEC, "jpeg_decode_abort API at wrong time")) return -1;
    return logged(dsp_jpeg_decode_abort(abort), "dsp jpeg_decode_abort API");
}

int jpeg_decode_rescale_only(const void *)
{
    iav_drvmsg_printf(IAV_ERR, "No support jpeg_decode_rescale_only API for this chip");
    return -1;
}

int start_raw_pic_decode(const void *rec)
{
    return run(DEC, "start_raw_pic_decode API at wrong time", dsp_raw_picture_decode, rec, "start_raw_pic_decode API");
}
int setup_multi_scene_decode(const void *rec)
{
    return run(DEC, "setup_multi_scene_decode API at wrong time", dsp_multi_scene_setup, rec, "setup_multi_scene_decode API");
}
int start_multi_scene_decode(const void *rec)
{
    return run(DEC, "start_multi_scene_decode API at wrong time", dsp_multi_scene_decode, rec, "start_multi_scene_decode API");
}
int setup_multi_scene_display(const void *rec)
{
    return run(DEC, "setup_multi_scene_display API at wrong time", dsp_multi_scene_setup, rec, "setup_multi_scene_display API");
}
int start_multi_scene_decode_adv(const void *rec)
{
    return run(DEC, "start_multi_scene_decode_adv API at wrong time", dsp_multi_scene_decode_adv, rec,
               "start_multi_scene_decode_adv API");
}

int start_multi_scene_decode_adv_2(const void *rec)
{
    if (!mode_ok(DEC, "start_multi_scene_decode_adv API at wrong time")) return -1;
    UB r[IAV_ADV2_REC_SIZE];
    memcpy(r, rec, sizeof r);
    st.dec_adv2_shared = r[IAV_ADV2_REC_SHARED] ? 1 : 0;
    dsp_wr32(r + 120, st.dec_adv2_shared ? UW(uintptr_t(&st.dec_shared_word)) : 0);
    return logged(dsp_multi_scene_decode_adv_2(r), "start_multi_scene_decode_adv API");
}

int iav_get_dec_shared_word_flag(void) { return st.dec_adv2_shared; }

int iav_set_dec_shared_word(UW value)
{
    st.dec_shared_word = value;
    // The DSP reads the word from memory.
    cache_flush_d_range(&st.dec_shared_word, sizeof st.dec_shared_word);
    return 0;
}

int start_rescale_to_memory(const void *rec)
{
    return run(DEC, "start_rescale_to_memory API at wrong time", dsp_rescale_dram_to_dram, rec, "start_rescale_to_memory API");
}
int set_update_360_postproc_info(const void *rec)
{
    return run(DEC, "set_update_360_postproc_info API at wrong time", dsp_360_postp_angle_update, rec,
               "set_update_360_postproc_info API");
}
int start_multi_scene_blending(const void *rec)
{
    return run(DEC, "start_multi_scene_blending API at wrong time", dsp_multi_scene_blending, rec, "start_multi_scene_blending API");
}

int stop_jpeg_decode(UB stop_flag)
{
    if (!mode_ok(DEC, "stop_jpeg_decode API at wrong time")) return -1;
    return logged(dsp_decode_stop(&stop_flag), "stop_jpeg_decode API");
}
