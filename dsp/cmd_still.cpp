// The still and JPEG commands (see cmd_still.h), each described once by its fields.
#include "dsp/cmd_still.h"

#include <core/print.h>

#include "dsp/cmdq.h"
#include "dsp/idsp_batch.h"
#include "dsp/vdsp.h"

namespace {

using R = dsp_road;

using dsp_wire::field;
constexpr UW kPivCfgLen = 8192;

// The still-batch group's DSP address and size (its commands × 128).
void still_batch(UW *addr, UW *size)
{
    const idsp_batch_grp &g = idsp_batch_area_get()->single_grp;
    *addr = dsp_addr(g.buf);
    *size = UW(g.count) * DSP_CMD_SIZE;
}

// A command's batch address and size fields, filled from the still-batch group.
void fill_batch(dsp_cmd &c, const dsp_field &addr, const dsp_field &size)
{
    UW a, n;
    still_batch(&a, &n);
    dsp_field_put(c.b, addr, a);
    dsp_field_put(c.b, size, n);
}

// The request may be null: dsp_cmd_build then copies nothing.
int build_batch_send(const dsp_cmd_layout &l, const void *req, const dsp_field &addr, const dsp_field &size)
{
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    fill_batch(c, addr, size);
    return dsp_cmd_send(l, &c);
}

// A command whose only field is the word given.
int send_word(const dsp_cmd_layout &l, UW v)
{
    dsp_cmd c;
    dsp_cmd_build(l, nullptr, l.code, &c);
    dsp_field_put(c.b, l.fields[0], v);
    return dsp_cmd_send(l, &c);
}

void collage_print(const dsp_cmd &c)
{
    const UB *order = c.b + dsp_wire::still_collage_setup::pic_order;
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) log_printf("DSP_LOG: pic_orderP[%d, %d]\t= %d", i, j, int(order[4 * j + i]));
}

const char *const roi_names[12] = {"roi_column_start", "roi_row_start",     "roi_width",        "roi_height",
                                   "awb_rgb_shift",    "awb_y_shift",       "awb_min_max_shift", "ae_y_shift",
                                   "ae_linear_shift",  "ae_min_max_shift",  "af_y_shift",       "af_cfa_y_shift"};

// The region list of a list-mode STILL_AAA_MULTI_ROI, read through its ARM address.
void roi_list_print(const dsp_cmd &c)
{
    namespace F = dsp_wire::still_aaa_multi_roi;
    const UW tiles = dsp_field_get(c.b, field<F::fields_list, "number_of_tiles">);
    const UW list = dsp_field_get(c.b, field<F::fields_list, "aaa_roi_list_addr">) | 0xc0000000u;
    for (UW t = 0; t < tiles; t++) {
        const UB *e = reinterpret_cast<const UB *>(uintptr_t(list + 24 * t));
        for (UW k = 0; k < 12; k++)
            log_printf("DSP_LOG: %s[%u] \t\t= 0x%X", roi_names[k], unsigned(t), unsigned(e[2 * k] | e[2 * k + 1] << 8));
    }
}

}  // namespace

const dsp_cmd_layout dsp_layout_still_capture =
    dsp_layout(dsp_wire::still_capture::code, 101, R::group_only, 92, "# still capture command", dsp_wire::still_capture::fields);
const dsp_cmd_layout dsp_layout_jpeg_encode_rescale_from_memory =
    dsp_layout(dsp_wire::jpeg_encode_rescale_from_memory::code, 102, R::def_group, 96,
               "still processing from memory command", dsp_wire::jpeg_encode_rescale_from_memory::fields);
const dsp_cmd_layout dsp_layout_jpeg_bits_fifo_update =
    dsp_layout(dsp_wire::jpeg_bits_fifo_update::code, 103, R::group_only, 0, "jpeg bits fifo update command",
               dsp_wire::jpeg_bits_fifo_update::fields);
const dsp_cmd_layout dsp_layout_jpeg_raw_yuv_stop =
    dsp_layout0(dsp_wire::jpeg_raw_yuv_stop::code, 105, R::group_only, "jpeg stop command");
const dsp_cmd_layout dsp_layout_mjpeg_encode = dsp_layout(dsp_wire::mjpeg_encode::code, 106, R::group_only, 20, "MJPEG capture command", dsp_wire::mjpeg_encode::fields);
const dsp_cmd_layout dsp_layout_vid_fade_in_out =
    dsp_layout(dsp_wire::vid_fade_in_out::code, 107, R::group_only, 1, "video fin fout command",
               dsp_wire::vid_fade_in_out::fields);
const dsp_cmd_layout dsp_layout_mjpeg_encode_with_h264 =
    dsp_layout(dsp_wire::mjpeg_encode_with_h264::code, 108, R::group_only, 4, "MJPEG with h264 capture command",
               dsp_wire::mjpeg_encode_with_h264::fields);
const dsp_cmd_layout dsp_layout_osd_insert =
    dsp_layout(dsp_wire::osd_insert::code, 109, R::group_only, 36, "OSD insert command", dsp_wire::osd_insert::fields);
const dsp_cmd_layout dsp_layout_yuv422_capture = dsp_layout(dsp_wire::yuv422_capture::code, 110, R::group_only, 0,
                                                            "YUV422 capture command", dsp_wire::yuv422_capture::fields);
const dsp_cmd_layout dsp_layout_still_capture_in_rec =
    dsp_layout(dsp_wire::still_capture_in_rec::code, 112, R::group_only, 40, "still capture in recoding command",
               dsp_wire::still_capture_in_rec::fields);
const dsp_cmd_layout dsp_layout_osd_blend =
    dsp_layout(dsp_wire::osd_blend::code, 113, R::group_only, 80, "OSD blend command", dsp_wire::osd_blend::fields);
const dsp_cmd_layout dsp_layout_still_capture_adv =
    dsp_layout(dsp_wire::still_capture_adv::code, 115, R::group_only, 48, "still capture ADV",
               dsp_wire::still_capture_adv::fields);
const dsp_cmd_layout dsp_layout_still_collage_setup =
    dsp_layout(dsp_wire::still_collage_setup::code, 116, R::def_group, 48, "still collage setup",
               dsp_wire::still_collage_setup::fields);
const dsp_cmd_layout dsp_layout_still_raw2yuv = dsp_layout(dsp_wire::still_raw2yuv::code, 117, R::group_only, 44,
                                                           "dsp_still_raw2yuv_setup", dsp_wire::still_raw2yuv::fields);
const dsp_cmd_layout dsp_layout_still_raw2raw = dsp_layout(dsp_wire::still_raw2raw::code, 119, R::group_only, 48,
                                                           "dsp_still_raw2raw_setup", dsp_wire::still_raw2raw::fields);
const dsp_cmd_layout dsp_layout_still_yuv2yuv = dsp_layout(dsp_wire::still_yuv2yuv::code, 120, R::group_only, 56,
                                                           "dsp_still_yuv2yuv_setup", dsp_wire::still_yuv2yuv::fields);
const dsp_cmd_layout dsp_layout_still_raw_frame_subtraction =
    dsp_layout(dsp_wire::still_raw_frame_subtraction::code, 121, R::group_only, 32, "still raw frame subtraction",
               dsp_wire::still_raw_frame_subtraction::fields);
const dsp_cmd_layout dsp_layout_still_blend =
    dsp_layout(dsp_wire::still_blend::code, 122, R::group_only, 64, "dsp_still_blend", dsp_wire::still_blend::fields);
const dsp_cmd_layout dsp_layout_still_set_mem = dsp_layout(dsp_wire::still_set_mem::code, 123, R::group_only, 36,
                                                           "dsp_vcap_set_mem", dsp_wire::still_set_mem::fields);
const dsp_cmd_layout dsp_layout_still_mctf_me =
    dsp_layout(dsp_wire::still_mctf_me::code, 124, R::group_only, 52, "Still MCTF ME", dsp_wire::still_mctf_me::fields);
const dsp_cmd_layout dsp_layout_still_combine = dsp_layout(dsp_wire::still_combine::code, 125, R::group_only, 60,
                                                           "dsp_still_combine", dsp_wire::still_combine::fields);
const dsp_cmd_layout dsp_layout_still_vwarp =
    dsp_layout(dsp_wire::still_vwarp::code, 126, R::group_only, 44, "dsp_vwarp", dsp_wire::still_vwarp::fields);
const dsp_cmd_layout dsp_layout_still_aaa_multi_roi_list =
    dsp_layout(dsp_wire::still_aaa_multi_roi::code, 127, R::group_only, 124, "STILL_AAA_MULTI_ROI",
               dsp_wire::still_aaa_multi_roi::fields_list);
const dsp_cmd_layout dsp_layout_still_aaa_multi_roi_tiles =
    dsp_layout(dsp_wire::still_aaa_multi_roi::code, 127, R::group_only, 124, "STILL_AAA_MULTI_ROI",
               dsp_wire::still_aaa_multi_roi::fields_tiles);
const dsp_cmd_layout dsp_layout_still_dec_adv_pic_adj =
    dsp_layout(dsp_wire::still_dec_adv_pic_adj::code, 152, R::group_only, 4, "STILL_DEC_ADV_PIC_ADJ",
               dsp_wire::still_dec_adv_pic_adj::fields);

int dsp_still_capture(const void *req)
{
    const dsp_cmd_layout &l = dsp_layout_still_capture;
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    if (dsp_cmd_globals_get()->enc_mode_stream0)
        dsp_field_put(c.b, field<dsp_wire::still_capture::fields, "no_vin_reset_exiting">, 1);
    const int rv = dsp_cmd_send(l, &c);
    // One frame 3 ms longer and the next 3 ms shorter, unless the period timer already runs.
    if (req && static_cast<const UB *>(req)[STILL_CAPTURE_REQ_PERIOD_ADJ] && !vdsp_timer_running())
        vdsp_set_period_adjust(3);
    return rv;
}

int dsp_jpeg_encode_rescale_from_memory(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_jpeg_encode_rescale_from_memory, req,
                              dsp_wire::jpeg_encode_rescale_from_memory::code);
}

int dsp_jpeg_bits_fifo_update(UW bits_fifo_end) { return send_word(dsp_layout_jpeg_bits_fifo_update, dsp_addr(bits_fifo_end)); }
int dsp_jpeg_raw_yuv_stop(void)
{
    return dsp_cmd_build_send(dsp_layout_jpeg_raw_yuv_stop, nullptr, dsp_wire::jpeg_raw_yuv_stop::code);
}

int dsp_mjpeg_encode(const void *req)
{
    const dsp_cmd_layout &l = dsp_layout_mjpeg_encode;
    const UW stream = req ? dsp_rd32(static_cast<const UB *>(req) + MJPEG_ENCODE_REQ_STREAM) & 3u : 0;
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code | stream << 30, &c);
    // The DSP keeps its own FIFO positions.
    dsp_field_put(c.b, field<dsp_wire::mjpeg_encode::fields, "bits_fifo_next">, 0);
    dsp_field_put(c.b, field<dsp_wire::mjpeg_encode::fields, "info_fifo_next">, 0);
    return dsp_cmd_send(l, &c);
}

int dsp_vid_fade_in_out(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_vid_fade_in_out, req, dsp_wire::vid_fade_in_out::code);
}
int dsp_mjpeg_encode_with_h264(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_mjpeg_encode_with_h264, req, dsp_wire::mjpeg_encode_with_h264::code);
}
int dsp_osd_insert(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_osd_insert, req, dsp_wire::osd_insert::code);
}
int dsp_yuv422_capture(UW num2capture) { return send_word(dsp_layout_yuv422_capture, num2capture); }

int dsp_still_capture_in_rec(const void *req)
{
    const dsp_cmd_layout &l = dsp_layout_still_capture_in_rec;
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    namespace F = dsp_wire::still_capture_in_rec;
    dsp_field_put(c.b, field<F::fields, "is_thumbnail_ena">, 1);
    const idsp_batch_grp &g = idsp_batch_area_get()->single_grp;
    dsp_field_put(c.b, field<F::fields, "piv_cfg_len">, g.finalized ? kPivCfgLen : 0);
    dsp_field_put(c.b, field<F::fields, "piv_cfg_ptr">, g.finalized ? dsp_addr(g.buf) : 0);
    return dsp_cmd_send(l, &c);
}

int dsp_osd_blend(const void *req) { return dsp_cmd_build_send(dsp_layout_osd_blend, req, dsp_wire::osd_blend::code); }
int dsp_still_capture_adv(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_still_capture_adv, req, dsp_wire::still_capture_adv::code);
}

int dsp_still_collage_setup(const void *req)
{
    const dsp_cmd_layout &l = dsp_layout_still_collage_setup;
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    const int rv = dsp_cmd_send(l, &c);
    if (rv >= 0 && dsp_cmd_traced(l)) collage_print(c);
    return rv;
}

int dsp_still_raw2yuv(const void *req)
{
    namespace F = dsp_wire::still_raw2yuv;
    return build_batch_send(dsp_layout_still_raw2yuv, req, field<F::fields, "idsp_de_batch_cmd_addr">,
                            field<F::fields, "idsp_de_batch_cmd_size">);
}

int dsp_still_raw2raw(const void *req)
{
    const dsp_cmd_layout &l = dsp_layout_still_raw2raw;
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    namespace F = dsp_wire::still_raw2raw;
    const dsp_field &addr = field<F::fields, "idsp_de_batch_cmd_addr">;
    if (dsp_field_get(c.b, addr) == 0) fill_batch(c, addr, field<F::fields, "idsp_de_batch_cmd_size">);
    return dsp_cmd_send(l, &c);
}

int dsp_still_yuv2yuv(const void *req)
{
    const dsp_cmd_layout &l = dsp_layout_still_yuv2yuv;
    if (!req) {
        log_printf("dsp_still_yuv2yuv: no request");
        return -1;
    }
    const UB *r = static_cast<const UB *>(req);
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    namespace F = dsp_wire::still_yuv2yuv;
    const dsp_field &addr = field<F::fields, "idsp_de_batch_cmd_addr">,
                    &size = field<F::fields, "idsp_de_batch_cmd_size">;
    const UW a = dsp_addr(dsp_rd32(r + STILL_YUV2YUV_REQ_BATCH_ADDR));
    if (a == 0) {
        fill_batch(c, addr, size);
    } else {
        dsp_field_put(c.b, addr, a);
        dsp_field_put(c.b, size, UW(r[STILL_YUV2YUV_REQ_BATCH_SIZE]) | UW(r[STILL_YUV2YUV_REQ_BATCH_SIZE + 1]) << 8);
    }
    return dsp_cmd_send(l, &c);
}

int dsp_still_raw_frame_subtraction(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_still_raw_frame_subtraction, req, dsp_wire::still_raw_frame_subtraction::code);
}
int dsp_still_blend(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_still_blend, req, dsp_wire::still_blend::code);
}
int dsp_still_set_mem(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_still_set_mem, req, dsp_wire::still_set_mem::code);
}
int dsp_still_mctf_me_cmd(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_still_mctf_me, req, dsp_wire::still_mctf_me::code);
}
int dsp_still_combine(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_still_combine, req, dsp_wire::still_combine::code);
}
int dsp_still_vwarp(const void *req)
{
    namespace F = dsp_wire::still_vwarp;
    return build_batch_send(dsp_layout_still_vwarp, req, field<F::fields, "idsp_batch_cmd_addr">,
                            field<F::fields, "idsp_batch_cmd_size">);
}

int dsp_still_aaa_multi_roi(const void *req)
{
    // Both layouts copy the 124 bytes after the code word; only the list mode has an address.
    dsp_cmd c;
    dsp_cmd_build(dsp_layout_still_aaa_multi_roi_tiles, req, dsp_wire::still_aaa_multi_roi::code, &c);
    namespace F = dsp_wire::still_aaa_multi_roi;
    const bool list = dsp_field_get(c.b, field<F::fields_tiles, "mode">) != 0;
    const dsp_field &list_addr = field<F::fields_list, "aaa_roi_list_addr">;
    if (list) dsp_field_put(c.b, list_addr, dsp_addr(dsp_field_get(c.b, list_addr)));
    const dsp_cmd_layout &l = list ? dsp_layout_still_aaa_multi_roi_list : dsp_layout_still_aaa_multi_roi_tiles;
    const int rv = dsp_cmd_send(l, &c);
    if (rv >= 0 && list && dsp_cmd_traced(l)) roi_list_print(c);
    return rv;
}

int dsp_still_dec_adv_pic_adj(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_still_dec_adv_pic_adj, req, dsp_wire::still_dec_adv_pic_adj::code);
}
