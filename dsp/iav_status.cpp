// The DSP status getters, the pollers and the dumps (see iav_status.h).
#include "dsp/iav_status.h"

#include <arch/cache.h>
#include <core/byteorder.h>
#include <core/os.h>
#include <core/print.h>

#include "dsp/dsp.h"
#include "dsp/drvmsg.h"
#include "dsp/vdsp.h"
#include "dsp_lock.h"
#include "iav_msg_internal.h"

using namespace iavm;

namespace {

bool in_mode(int mode) { return get_dsp_operation_mode() == mode; }

// Words of a copy read together under the CPU lock.
template <class F>
void locked(F f)
{
    dsp::cpu_guard lock;
    f();
}

UW enc_word(UW off)
{
    UW v = 0;
    locked([&] { v = em(off); });
    return v;
}
UW dec_word(UW off)
{
    UW v = 0;
    locked([&] { v = dm(off); });
    return v;
}

// So the caller reads what the DSP wrote: only for pictures in DRAM.
void invalidate(UW addr, UW size)
{
    if (addr < 0xc0000000u || addr >= 0xd0000000u || size == 0) return;
    cache_inv_d_range(reinterpret_cast<const void *>(uintptr_t(addr)), size);
}

void put(UW *p, UW v)
{
    if (p) *p = v;
}

int yuv_info(UW yo, UW uvo, UW pitcho, UW w, UW h, UW uv_div, UW *y, UW *uv, UW *pitch, UW *width, UW *height)
{
    if (!in_mode(DSP_MODE_ENCODE)) return -1;
    UW ya = 0, uva = 0, p = 0;
    locked([&] {
        ya = em(yo);
        uva = em(uvo);
        p = em(pitcho);
    });
    invalidate(ya, p * h);
    invalidate(uva, p * h / uv_div);
    put(y, ya), put(uv, uva), put(pitch, p), put(width, w), put(height, h);
    return 0;
}

int poll(const char *msg, int want, int (*value)())
{
    for (int i = 0; i < 3000; i++) {
        if (value() == want) return 0;
        dly_tsk(1);
    }
    iav_drvmsg_printf(IAV_ERR, msg, UW(want));
    return -1;
}

}  // namespace

// --- encode mode ------------------------------------------------------------------------------------

extern "C" int get_dsp_preproc_busy(void) { return enc.capture_state; }
extern "C" int get_captured_fld_cnt(void) { return in_mode(DSP_MODE_ENCODE) ? int(enc_word(EM_BITS224) & 3u) : -1; }
extern "C" int is_plview_capturing(void)
{
    if (!in_mode(DSP_MODE_ENCODE)) return 0;
    return enc.enc_op_mode == ENC_OP_RJPEG && get_dsp_capture_state() == 2;
}

extern "C" int get_raw_pic_info(UW *addr, UW *pitch, UW *width, UW *rows)
{
    if (!in_mode(DSP_MODE_ENCODE)) return -1;
    UW a = 0, p = 0, w = 0, r = 0;
    locked([&] {
        a = em(EM_RAW_PIC_ADDR), p = em(EM_RAW_PITCH), w = em(EM_RAW_WIDTH), r = em(EM_RAW_ROW);
    });
    invalidate(a, p * r);
    put(addr, a), put(pitch, p), put(width, w), put(rows, r);
    return 0;
}

extern "C" UW get_raw_pic_addr(void)
{
    UW a = 0;
    return get_raw_pic_info(&a, nullptr, nullptr, nullptr) == 0 ? a : 0;
}

extern "C" int get_thumbnail_pic_info(UW *y, UW *uv, UW *pitch)
{
    return yuv_info(EM_THUMB_Y, EM_THUMB_UV, EM_THUMB_PITCH, 160, 120, 1, y, uv, pitch, nullptr, nullptr);
}

extern "C" void get_thumbnail_addr(UW *y, UW *uv)
{
    locked([&] {
        put(y, em(EM_THUMB_Y));
        put(uv, em(EM_THUMB_UV));
    });
}

extern "C" int get_hdr_cap_info(UW *cfg_addr, UH *cfg_len, UW *raw_addr)
{
    if (!in_mode(DSP_MODE_ENCODE)) return -1;
    UW cfg = 0, raw = 0, rows = 0, pitch = 0;
    UH len = 0;
    locked([&] {
        cfg = em(EM_HDR_CFG_ADDR), raw = em(EM_HDR_RAW_ADDR), len = rd_le16(enc.msg + EM_HDR_CFG_LEN);
        rows = em(EM_RAW_ROW), pitch = em(EM_RAW_PITCH);
    });
    invalidate(cfg, len);
    if (pitch) invalidate(raw, rows * ((2 * pitch + 31) & ~31u));
    put(cfg_addr, cfg), put(raw_addr, raw);
    if (cfg_len) *cfg_len = len;
    return 0;
}

extern "C" void get_dis_stat(UB out[4])
{
    locked([&] {
        for (int i = 0; i < 4; i++) out[i] = enc.msg[EM_DIS_STAT + i];
    });
}

extern "C" UW get_total_encode_h264_cnt(void) { return in_mode(DSP_MODE_ENCODE) ? enc_word(EM_TOTAL_H264) : 0; }
extern "C" UW get_encode_timecode(void) { return in_mode(DSP_MODE_ENCODE) ? enc_word(DSP_MSG_TIMECODE) : 0; }
extern "C" UW get_total_encode_jpeg_cnt(void)
{
    if (!in_mode(DSP_MODE_ENCODE)) return 0;
    UW v = 0;
    locked([&] { v = em(EM_TOTAL_JPEG) + em(EM_TOTAL_THUMB); });
    return v;
}

extern "C" int get_encode_pic_info(UW *y, UW *uv, UW *pitch, UW *width, UW *height)
{
    return yuv_info(EM_ENC_Y, EM_ENC_UV, EM_ENC_PITCH, enc.sizes.encode_width, enc.sizes.encode_height, 2, y, uv, pitch,
                    width, height);
}
extern "C" int get_preview_a_pic_info(UW *y, UW *uv, UW *pitch, UW *width, UW *height)
{
    return yuv_info(EM_PREV_Y, EM_PREV_UV, EM_PREV_PITCH, enc.sizes.preview_width_A, enc.sizes.preview_height_A, 1, y,
                    uv, pitch, width, height);
}
extern "C" int get_preview_b_pic_info(UW *y, UW *uv, UW *pitch, UW *width, UW *height)
{
    return yuv_info(EM_PREV_Y, EM_PREV_UV, EM_PREV_PITCH, enc.sizes.preview_width_B, enc.sizes.preview_height_B, 1, y,
                    uv, pitch, width, height);
}

extern "C" int get_still_cap_mode(void)
{
    if (!in_mode(DSP_MODE_ENCODE) || enc.enc_op_mode != ENC_OP_RJPEG) return -1;
    return enc.still_cap_mode;
}
extern "C" UW get_encode_pts_val(void) { return in_mode(DSP_MODE_ENCODE) ? enc_word(EM_PTS_VAL) : 0; }
extern "C" UW get_start_encode_pts(void) { return in_mode(DSP_MODE_ENCODE) ? enc.start_pts : 0; }
extern "C" UW get_fade_in_out_gain(void) { return in_mode(DSP_MODE_ENCODE) ? enc_word(EM_FADE_GAIN) : 0; }
extern "C" int get_mctf_ref_info(UW *y, UW *uv, UW *pitch)
{
    if (!in_mode(DSP_MODE_ENCODE)) return -1;
    locked([&] {
        put(y, em(EM_MCTF_Y)), put(uv, em(EM_MCTF_UV)), put(pitch, em(EM_ENC_PITCH));
    });
    return 0;
}
extern "C" UW get_total_encode_mjpeg_sec_cnt(void) { return in_mode(DSP_MODE_ENCODE) ? enc_word(EM_TOTAL_MJPEG_SEC) : 0; }
extern "C" UW get_total_encode_mjpeg_3rd_cnt(void) { return in_mode(DSP_MODE_ENCODE) ? enc_word(EM_TOTAL_MJPEG_3RD) : 0; }
extern "C" UW get_encode_err_code(void) { return enc_word(EM_ERR_CODE); }

extern "C" int get_screen_thumbnail_pic_info(UW *y, UW *uv, UW *width, UW *height, UW *count)
{
    if (!in_mode(DSP_MODE_ENCODE)) return -1;
    UW ya = 0, uva = 0, n = 0;
    locked([&] { ya = em(EM_SCREEN_Y), uva = em(EM_SCREEN_UV), n = em(EM_TOTAL_SCREEN); });
    const UW w = enc.screen_width, h = enc.screen_height;
    invalidate(ya, w * h);
    invalidate(uva, w * h);
    put(y, ya), put(uv, uva), put(width, w), put(height, h), put(count, n);
    return 0;
}

extern "C" int get_update_aaa_fifo_state(void)
{
    if (enc.still_cap_mode == 0) {
        iav_drvmsg_printf(IAV_ERR, "get_update_aaa_fifo_state API at wrong time");
        return -1;
    }
    return enc.aaa_updated;
}

extern "C" int clr_update_aaa_fifo_state(void)
{
    if (enc.still_cap_mode == 0) {
        iav_drvmsg_printf(IAV_ERR, "clr_update_aaa_fifo_state API at wrong time");
        return -1;
    }
    locked([] { enc.aaa_updated = 0; });
    return 0;
}

extern "C" const UB *get_aaa_stat_header(int type, int entry)
{
    if ((type != AAA_CFA && type != AAA_RGB) || entry < 0 || entry >= AAA_HDR_COPIES) return nullptr;
    return enc.aaa.hdr[type][entry];
}

extern "C" int get_aaa_stat_ptr(UW *rgb, UW *cfa, int selector)
{
    if (!in_mode(DSP_MODE_ENCODE)) return -1;
    const aaa_rec &a = enc.aaa;
    UW ptr[2] = {}, size[2] = {};
    int mode = 0;
    bool checked = true;
    UW slices[2] = {};
    {
        dsp::cpu_guard lock;
        for (int t = 0; t < 2; t++) {
            ptr[t] = selector ? a.nz[t] : a.ret[t];
            size[t] = selector ? a.nz_size[t] : a.ret_size[t];
            // A frame split into slices must have delivered one entry per slice. Still captures
            // keep no header copies: their entries are not checked here.
            const UB *h = aaa_header_at(t, ptr[t]);
            slices[t] = h ? UW(h[60]) * h[61] : 0;
        }
        mode = a.mode;
        checked = !(enc.enc_op_mode == ENC_OP_RJPEG && (enc.still_cap_mode == 0 || enc.still_cap_mode == 3));
    }
    put(rgb, ptr[AAA_RGB]);
    put(cfa, ptr[AAA_CFA]);
    for (int t = 0; t < 2; t++) {
        if (!dsp_arm_addr_valid(ptr[t])) return -1;
        const UW entries = size[t] / (t == AAA_CFA ? DSP_AAA_CFA_ENTRY : DSP_AAA_RGB_ENTRY);
        if (checked && slices[t] > 1 && slices[t] != entries) return -1;
    }
    return size[AAA_CFA] / DSP_AAA_CFA_ENTRY < 2 ? 0 : mode;
}

namespace {

bool plview(const char *msg)
{
    if (in_mode(DSP_MODE_ENCODE) && enc.enc_op_mode == ENC_OP_RJPEG && get_dsp_capture_state() != 0) return true;
    iav_drvmsg_printf(IAV_ERR, msg);
    return false;
}

}  // namespace

extern "C" UW get_total_encode_c2qv_cnt(void)
{
    return plview("get_total_encode_c2qv_cnt API at wrong time") ? enc_word(EM_TOTAL_MJPEG) : 0;
}
extern "C" UW get_total_plview_raw2yuv_cnt(void)
{
    return plview("get_total_plview_raw2yuv_cnt API at wrong time") ? enc_word(EM_BITS224) >> 21 & 0xffu : 0;
}
extern "C" UW get_total_encode_qv_raw_cnt(void)
{
    return plview("get_total_encode_qv_raw_cnt API at wrong time") ? enc_word(EM_TOTAL_MJPEG_3RD) : 0;
}
extern "C" int get_qv_raw_info(UW *addr, UH *size)
{
    if (!plview("get_qv_raw_info API at wrong time")) return 0;
    locked([&] {
        put(addr, em(EM_PJPG_ADDR));
        if (size) *size = UH(em(EM_PJPG_SIZE));
    });
    return 0;
}

// --- decode mode ----------------------------------------------------------------------------------------

extern "C" UW get_decode_latest_pts_nolock(void) { return dm(DM_LATEST_PTS); }
extern "C" int get_decode_latest_pts(void) { return in_mode(DSP_MODE_DECODE) ? int(dec_word(DM_LATEST_PTS)) : -1; }
extern "C" int get_decode_pic_number(void) { return in_mode(DSP_MODE_DECODE) ? int(dec_word(DM_DECODED_PICS)) : -1; }
extern "C" void get_decode_pts_clock(UW *pts, UW *clock)
{
    locked([&] {
        put(pts, dm(DM_LATEST_PTS));
        put(clock, dm(DM_CLOCK));
    });
}
extern "C" int get_decode_yuv422_addr(UW *y, UW *uv)
{
    if (!in_mode(DSP_MODE_DECODE)) return -1;
    locked([&] {
        put(y, dsp_arm_addr(dm(DM_YUV422_Y)));
        put(uv, dsp_arm_addr(dm(DM_YUV422_UV)));
    });
    return 0;
}

extern "C" int get_decode_jpeg_pic_info(UW *y, UW *uv, UW *pitch, UW *width, UW *height)
{
    if (!in_mode(DSP_MODE_DECODE)) return -1;
    UW ya = 0, uva = 0, p = 0, w = 0, h = 0;
    locked([&] {
        ya = dsp_arm_addr(dm(DM_JPEG_Y)), uva = dsp_arm_addr(dm(DM_JPEG_UV));
        p = dm(DM_JPEG_PITCH), w = dm(DM_JPEG_W), h = dm(DM_JPEG_H);
    });
    invalidate(ya, p * h);
    invalidate(uva, p * h);
    put(y, ya), put(uv, uva), put(pitch, p), put(width, w), put(height, h);
    return 0;
}

namespace {

int rescale_info(UW base, UW *pitch, UH *width, UH *height, UW *y, UW *uv)
{
    if (!in_mode(DSP_MODE_DECODE)) return -1;
    UW p = 0, ya = 0, uva = 0;
    UH w = 0, h = 0;
    locked([&] {
        p = dm(base), w = rd_le16(dec.msg + base + 4), h = rd_le16(dec.msg + base + 6);
        ya = dsp_arm_addr(dm(base + 8)), uva = dsp_arm_addr(dm(base + 12));
    });
    if (p == 0xffffffffu) return 0;   // no rescaled picture: the out-values stay as they are
    invalidate(ya, p * h);
    invalidate(uva, p * h);
    put(pitch, p), put(y, ya), put(uv, uva);
    if (width) *width = w;
    if (height) *height = h;
    return 0;
}

}  // namespace

extern "C" int get_jpeg_rescale_info(UW *pitch, UH *width, UH *height, UW *y, UW *uv)
{
    return rescale_info(DM_RESCALE_PITCH, pitch, width, height, y, uv);
}
extern "C" int get_second_rescale_info(UW *pitch, UH *width, UH *height, UW *y, UW *uv)
{
    return rescale_info(DM_RESCALE2_PITCH, pitch, width, height, y, uv);
}
extern "C" int get_jpeg_dec_queue_fullness(UH *cabac, UH *rescale)
{
    if (!in_mode(DSP_MODE_DECODE)) return -1;
    locked([&] {
        if (cabac) *cabac = rd_le16(dec.msg + DM_CABAC_FULLNESS);
        if (rescale) *rescale = rd_le16(dec.msg + DM_RESCALE_FULLNESS);
    });
    return 0;
}
extern "C" int get_jpeg_decode_alpha(UW *alpha)
{
    if (!in_mode(DSP_MODE_DECODE)) return -1;
    locked([&] { put(alpha, dm(DM_JPEG_ALPHA)); });
    return 0;
}
extern "C" UW get_decode_error_count(void) { return in_mode(DSP_MODE_DECODE) ? dec_word(DM_ERROR_COUNT) : 0; }

extern "C" int get_jpeg_thumbnail_buf_info(UW *base, UW *pitch, UW *large_base, UW *large_pitch)
{
    if (!in_mode(DSP_MODE_DECODE)) return -1;
    int r = 0;
    locked([&] {
        const UW b = dm(DM_THUMB_BUF), lb = dm(DM_LTHUMB_BUF);
        // Until the DSP has laid the slot buffers out it names none.
        if (!b && !lb) {
            r = -1;
            return;
        }
        put(base, b ? dsp_arm_addr(b) : 0), put(pitch, dm(DM_THUMB_BUF_PITCH));
        put(large_base, lb ? dsp_arm_addr(lb) : 0), put(large_pitch, dm(DM_LTHUMB_BUF_PITCH));
    });
    return r;
}
extern "C" UW get_thumbnail_status_dbase(void) { return in_mode(DSP_MODE_DECODE) ? dec_word(DM_THUMB_STATUS) : 0; }
extern "C" UW get_thumbnail_blend_done_num(void) { return in_mode(DSP_MODE_DECODE) ? dec.msg[DM_BLEND_DONE] : 0; }
extern "C" UW get_rescale_done_num(void) { return in_mode(DSP_MODE_DECODE) ? dec.msg[DM_RESCALE_DONE] : 0; }
extern "C" UW get_osd_upd_idx(void)
{
    log_printf("No support the feature");
    return 0;
}

extern "C" void show_decode_status(void)
{
    log_printf("Latest Clock Counter : 0x%X", unsigned(dec_word(DM_CLOCK)));
    log_printf("Latest Picture PTS : 0x%X", unsigned(dec_word(DM_LATEST_PTS)));
    log_printf("ERROR_STATUS : 0x%X", unsigned(dec_word(DM_ERROR_STATUS)));
    log_printf("ERROR_COUNT : 0x%X", unsigned(dec_word(DM_ERROR_COUNT)));
    log_printf("TOTAL_DECODED_PIC : %d", int(dec_word(DM_DECODED_PICS)));
}

// --- pollers and the rest -----------------------------------------------------------------------------

extern "C" int polling_dsp_enc_op_mode(int mode)
{
    return poll("polling_dsp_enc_op_mode(%d) time out", mode, [] { return int(enc.enc_op_mode); });
}
extern "C" int polling_dsp_encode_state(int state)
{
    return poll("polling_dsp_encode_state(%d) time out", state, [] { return int(enc.enc_state); });
}
extern "C" int polling_dsp_capture_state(int state)
{
    return poll("polling_dsp_capture_state(%d) time out", state, [] { return int(enc.capture_state); });
}


extern "C" ID get_vcap_flag_id(void) { return ctx.vcap_flag; }
extern "C" void iav_signal_vcap(void)
{
    if (ctx.vcap_flag) iset_flg(ctx.vcap_flag, 1);
}

namespace {

struct msg_field {
    const char *line;
    UW off;
};

// The encode copy's words in the order of the message, each with its line.
constexpr msg_field enc_fields[] = {
    {"dsp_operation_mode                       = 0x%x", DSP_MSG_OP_MODE},
    {"timecode                                 = %d", DSP_MSG_TIMECODE},
    {"cmd_echo                                 = 0x%x", DSP_MSG_CMD_ECHO},
    {"num_cmds                                 = %d", DSP_MSG_NUM_CMDS},
    {"aaa_data_fifo_next                       = 0x%x", EM_AAA_FIFO_NEXT},
    {"aaa_data_fifo_size                       = %d", EM_AAA_FIFO_SIZE},
    {"h264_bits_fifo_next                      = 0x%x", EM_H264_BITS_NEXT},
    {"h264_bits_fifo_size                      = %d", EM_H264_BITS_SIZE},
    {"h264_info_fifo_next                      = 0x%x", EM_H264_INFO_NEXT},
    {"h264_info_fifo_size                      = %d", EM_H264_INFO_SIZE},
    {"jpeg_bits_fifo_next                      = 0x%x", EM_JPEG_BITS_NEXT},
    {"jpeg_bits_fifo_size                      = %d", EM_JPEG_BITS_SIZE},
    {"jpeg_info_fifo_next                      = 0x%x", EM_JPEG_INFO_NEXT},
    {"jpeg_info_fifo_size                      = %d", EM_JPEG_INFO_SIZE},
    {"raw_pic_addr                             = 0x%x", EM_RAW_PIC_ADDR},
    {"thumbnail_pic_y_addr                     = 0x%x", EM_THUMB_Y},
    {"thumbnail_pic_uv_addr                    = 0x%x", EM_THUMB_UV},
    {"thumbnail_pic_y_pitch                    = %d", EM_THUMB_PITCH},
    {"encode_y_pic_addr                        = 0x%x", EM_ENC_Y},
    {"encode_uv_pic_addr                       = 0x%x", EM_ENC_UV},
    {"encode_yuv_pitch                         = %d", EM_ENC_PITCH},
    {"preview_y_pic_addr                       = 0x%x", EM_PREV_Y},
    {"preview_uv_pic_addr                      = 0x%x", EM_PREV_UV},
    {"preview_yuv_pitch                        = %d", EM_PREV_PITCH},
    {"total_pic_encoded_h264_mode              = %d", EM_TOTAL_H264},
    {"total_pic_encoded_jpeg_mode              = %d", EM_TOTAL_JPEG},
    {"total_thumbnail_encoded_jpeg_mode        = %d", EM_TOTAL_THUMB},
    {"raw_cap_cnt                              = %d", EM_RAW_CAP_CNT},
    {"yuv_pic_cnt                              = %d", EM_YUV_PIC_CNT},
    {"pts_val                                  = %d", EM_PTS_VAL},
    {"err_code                                 = %d", EM_ERR_CODE},
    {"fade_in_out_gain                         = %d", EM_FADE_GAIN},
    {"raw_pic_pitch                            = %d", EM_RAW_PITCH},
    {"raw_pic_width                            = %d", EM_RAW_WIDTH},
    {"raw_pic_row                              = %d", EM_RAW_ROW},
    {"yuv_aaa_data_fifo_next                   = 0x%x", EM_RGB_FIFO_NEXT},
    {"yuv_aaa_data_fifo_size                   = %d", EM_RGB_FIFO_SIZE},
    {"total_pic_encoded_mjpeg_mode             = %d", EM_TOTAL_MJPEG},
};

constexpr const char *op_names[] = {"STOP_V_ENC", "VIDEO_MODE", "SJPEG_MODE", "MJPEG_MODE", "FST3A_MODE",
                                    "RJPEG_MODE", "TIMER_MODE", "VIDEO_MODE_RAW", "CALIBRATION_MODE", "EDIT_MODE"};
constexpr const char *enc_names[] = {"ENC_IDLE_STATE", "ENC_BUSY_STATE", "ENC_PAUSE_STATE", "ENC_FLUSH_STATE",
                                     "ENC_RJPEG_STOP", "ENC_RJPEG_RESUMABLE", "ENC_UNKNOWN_STATE"};

const char *name_of(const char *const *names, UW count, UW v) { return v < count ? names[v] : names[count - 1]; }

}  // namespace

extern "C" int show_dsp_encode_msg(void)
{
    if (!in_mode(DSP_MODE_ENCODE)) {
        log_printf("DSP is not in UNKNOWN mode");
        return -1;
    }
    UB m[DSP_ENC_MSG_COPY];
    UH state = 0, cap = 0;
    UW op = 0;
    locked([&] {
        for (UW i = 0; i < DSP_ENC_MSG_COPY; i++) m[i] = enc.msg[i];
        state = enc.enc_state, cap = enc.capture_state, op = enc.enc_op_mode;
    });
    log_printf("DSP encode message: ");
    for (const msg_field &f : enc_fields) log_printf(f.line, unsigned(dsp_rd32(m + f.off)));
    log_printf("encode_op_mode                           = %s", name_of(op_names, 10, op));
    log_printf("enc_state                                = %s", name_of(enc_names, 7, state));
    log_printf("capture_state                            = %s", cap ? "CAP_BUSY_STATE" : "CAP_IDLE_STATE");
    log_printf("hdr_cap_cnt                              = %d", int(dsp_rd32(m + EM_BITS228) >> 16 & 0xffu));
    log_printf("hdr_cfg_addr                             = 0x%x", unsigned(dsp_rd32(m + EM_HDR_CFG_ADDR)));
    log_printf("=============== dis_stat =====================");
    log_printf("enable = %d, rsc_enable = %d, proc = %d", m[EM_DIS_STAT] & 1, m[EM_DIS_STAT] >> 1 & 1, m[EM_DIS_STAT] >> 2 & 1);
    log_printf("x_angular_velocity = %d, y_angular_velocity = %d, max_angular_velocity = %d",
               int(static_cast<signed char>(m[EM_DIS_STAT + 1])), int(static_cast<signed char>(m[EM_DIS_STAT + 2])),
               int(m[EM_DIS_STAT + 3]));
    log_printf("==============================================");
    log_printf("pre_state       = %s", name_of(enc_names, 7, enc.pre_state));
    log_printf("over_thresh_flg = 0x%x", unsigned(ctx.runout_flag[0] | ctx.runout_flag[1] << 1 | ctx.runout_flag[2] << 2));
    log_printf("=============== photo live view ==================");
    log_printf("plview_raw2yuv_cnt = %u", unsigned(dsp_rd32(m + EM_BITS224) >> 21 & 0xffu));
    log_printf("plview_cap_cnt     = %u", unsigned(dsp_rd32(m + EM_BITS228) >> 24));
    log_printf("still_cap_mode     = %u", unsigned(dsp_rd32(m + EM_BITS224) >> 29));
    return 0;
}

extern "C" void show_video_preproc_info(void)
{
    const iav_preproc_info &s = enc.sizes;
    log_printf("DSP video preprocess info: ");
    log_printf("cap_width        = %d", s.cap_width);
    log_printf("cap_height       = %d", s.cap_height);
    log_printf("encode_width     = %d", s.encode_width);
    log_printf("encode_height    = %d", s.encode_height);
    log_printf("preview_width_A  = %d", s.preview_width_A);
    log_printf("preview_height_A = %d", s.preview_height_A);
    log_printf("preview_width_B  = %d", s.preview_width_B);
    log_printf("preview_height_B = %d", s.preview_height_B);
}

extern "C" int show_dsp_decode_msg(void)
{
    if (!in_mode(DSP_MODE_DECODE)) show_dsp_encode_msg();
    static constexpr const char *states[] = {
        "DEC_IDLE_STATE", "DEC_RUN_STATE", "DEC_IDLE_STATE_WITH_LAST_PIC", "DEC_TRANSITION_1_TO_0_STATE",
        "DEC_TRANSITION_1_TO_2_STATE", "DEC_JPEGSTILL_STATE", "DEC_JPEGSTILL_IDLE_STATE", "DEC_TRANSITION_5_TO_0",
        "DEC_TRANSITION_5_TO_6", "DEC_MULTISCENE_STATE", "DEC_TRANSITION_9_TO_0_STATE", "DEC_UNKNOWN_STATE",
    };
    log_printf("DSP decode message: ");
    log_printf("latest_clock_counter                 = 0x%x", unsigned(dec_word(DM_CLOCK)));
    log_printf("latest_pts                           = 0x%x", unsigned(dec_word(DM_LATEST_PTS)));
    log_printf("h264_bits_fifo                       = 0x%x", unsigned(dec_word(DM_H264_BITS_FIFO)));
    log_printf("state:                               = %s", states[dec.state < 12 ? dec.state : 11]);
    log_printf("pre_state:                           = %s", states[dec.pre_state < 12 ? dec.pre_state : 11]);
    log_printf("decoded_pic_number                   = %d", int(dec_word(DM_DECODED_PICS)));
    log_printf("decode_count                         = %d", int(dec.decode_count));
    log_printf("bits_fifo_length                     = %d", int(dec.bits_fifo_length));
    return 0;
}
