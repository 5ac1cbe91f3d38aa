// The still and JPEG commands (see cmd_still.h), each described once by its fields.
#include "dsp/cmd_still.h"

#include <core/print.h>

#include "dsp/cmdq.h"
#include "dsp/idsp_batch.h"
#include "dsp/vdsp.h"

namespace {

using R = dsp_road;


constexpr dsp_field from_mem_f[] = {
    fld8("output_select", 4), fld8("input_format", 5), fld8("bayer_pattern", 6), fld8("resolution", 7),
    fld32("input_address", 8), fld32("input_chroma_address", 12), addr32("second_input_address", 16),
    addr32("second_input_chroma_address", 20), fld16("input_pitch", 24), fld16("input_chroma_pitch", 26),
    fld16("input_h", 28), fld16("input_w", 30), fld16("main_w", 32), fld16("main_h", 34), fld16("preview_w_A", 36),
    fld16("preview_h_A", 38), fld16("preview_w_B", 40), fld16("preview_h_B", 42), fld16("screennail_w", 44),
    fld16("screennail_h", 46), fld16("screennail_active_w", 48), fld16("screennail_active_h", 50),
    fld16("thumbnail_w", 52), fld16("thumbnail_h", 54), fld16("thumbnail_active_w", 56),
    fld16("thumbnail_active_h", 58), fld16("cap_cntl", 60), fld8("still_process_mode", 62), fld8("yuv_proc_mode", 63),
    fld32("still_process_data_dram_addr", 64), bits32("disable_quickview_HDMI", 68, 0, 0),
    bits32("disable_quickview_LCD", 68, 1, 1), bits32("no_vin_reset_exiting", 68, 2, 2),
    bits32("hdr_processing", 68, 3, 3), bits32("lcd_3d", 68, 4, 4), bits32("jpeg_3d", 68, 5, 7),
    bits32("dual_lcd", 68, 8, 8), bits32("fast_quickview_en", 68, 9, 9), bits32("mfhiso_save_normal", 68, 10, 10),
    bits32("preview_A_rotate", 68, 11, 11), bits32("preview_B_rotate", 68, 12, 12),
    fld32("number_frames_to_capture", 72), fld8("jpg_enc_cntrl", 76), fld8("num_raw_buffers", 77),
    fld8("num_yuv_buffers", 78), fld8("num_scr_thm_buffers", 79), addr32("main_yuv_buf_base", 80),
    addr32("screen_yuv_buf_base", 84), addr32("thumb_yuv_buf_base", 88), fld16("invalid_rows_top", 92),
    fld16("invalid_cols_left", 94), fld16("vin_valid_w", 96), fld16("vin_valid_h", 98),
};

constexpr dsp_field osd_insert_f[] = {
    fld32("enable", 4), fld32("y_osd_addr_h264", 8), fld32("uv_osd_addr_h264", 12), fld16("osd_width_h264", 16),
    fld16("osd_pitch_h264", 18), fld16("osd_height_h264", 20), fld16("osd_vertical_position_h264", 22),
    fld32("y_osd_addr_mjpeg", 24), fld32("uv_osd_addr_mjpeg", 28), fld16("osd_width_mjpeg", 32),
    fld16("osd_pitch_mjpeg", 34), fld16("osd_height_mjpeg", 36), fld16("osd_vertical_position_mjpeg", 38),
};

constexpr dsp_field osd_blend_f[] = {
    fld8("chan_id", 4), fld8("stream_id", 5), fld8("enable", 6), fld8("still_osd", 7), fld32("osd_addr_y", 8),
    fld32("osd_addr_uv", 12), fld32("alpha_addr_y", 16), fld32("alpha_addr_uv", 20), fld16("osd_width", 24),
    fld16("osd_height", 28), fld16("osd_start_x", 30), fld16("osd_start_y", 32), fld8("blend_area2_enable", 36),
    fld16("blend_area2_width", 38), fld16("blend_area2_pitch", 40), fld16("blend_area2_height", 42),
    fld16("blend_area2_start_x", 44), fld16("blend_area2_start_y", 46), fld32("blend_area2_y_addr", 48),
    fld32("blend_area2_uv_addr", 52), fld32("blend_area2_alpha_addr", 56), fld8("blend_area3_enable", 60),
    fld16("blend_area3_width", 62), fld16("blend_area3_pitch", 64), fld16("blend_area3_height", 66),
    fld16("blend_area3_start_x", 68), fld16("blend_area3_start_y", 70), fld32("blend_area3_y_addr", 72),
    fld32("blend_area3_uv_addr", 76), fld32("blend_area3_alpha_addr", 80),
};

constexpr dsp_field in_rec_f[] = {
    fld16("main_jpg_w", 4), fld16("main_jpg_h", 6), fld16("encode_w", 8), fld16("encode_h", 10),
    fld16("encode_x", 12), fld16("encode_y", 14), fld16("blank_period_duration", 16), fld8("is_use_compaction", 18),
    fld8("is_thumbnail_ena", 19), fld16("thumbnail_active_h", 20), fld16("piv_cfg_len", 22), fld32("piv_cfg_ptr", 24),
    bits32("is_screennail_ena", 28, 0, 0), bits32("is_warp_ena", 28, 1, 1), bits32("is_raw_from_vin", 28, 2, 2),
    bits32("is_piv_dzoom", 28, 3, 3), bits32("is_ca_warp_ena", 28, 4, 4), bits32("en_video_thumbnail", 28, 5, 5),
    bits32("is_piv_skip_stitch", 28, 6, 6), fld16("screen_jpg_w", 32), fld16("screen_jpg_h", 34),
    bits32("thumbnail_tile_size", 36, 0, 15), fld16("thumbnail_w", 40), fld16("thumbnail_h", 42),
};

constexpr dsp_field adv_f[] = {
    bits32("adv_yuv2jpeg", 4, 0, 0), bits32("adv_raw2yuv", 4, 1, 1), bits32("adv_raw_cap", 4, 2, 2),
    bits32("terminate_raw_cap", 4, 3, 3), bits32("discard_raw", 4, 4, 4), bits32("discard_yuv", 4, 5, 5),
    bits32("rawcap_preview", 4, 6, 6), bits32("vsync_skip", 4, 7, 14), bits32("adv_hdr_out", 4, 15, 15),
    bits32("adv_hdr_yuv", 4, 16, 16), bits32("the_last_hdr_iteration", 4, 17, 17), bits32("iso_cfg_chg", 4, 18, 18),
    bits32("post_cap_vskip", 4, 19, 19), bits32("insert_EOS", 4, 20, 20), bits32("adv_raw2yuv_qv", 4, 21, 21),
    bits32("iso_cfg_chg_qv", 4, 22, 22), addr32("y_buf_addr", 20), addr32("uv_buf_addr", 24),
    fld16("yuv_buf_width", 28), fld16("yuv_buf_height", 30), fld16("yuv_buf_pitch", 32), addr32("raw_buf_addr", 8),
    fld16("raw_buf_width", 12), fld16("raw_buf_height", 14), fld16("raw_buf_pitch", 16),
    fld32("batch_idsp_cmd_len", 36), addr32("batch_idsp_cmd_addr", 40), fld32("hdr_cfa_horz_phase_shift", 44),
    fld32("hdr_cfa_vert_phase_shift", 48),
};

constexpr dsp_field collage_f[] = {
    fld8("num_tiles_horz", 4), fld8("num_tiles_vert", 5), fld8("incr_quickview", 6), fld8("do_preview_only", 7),
    fld16("proto_main_w", 8), fld16("proto_main_h", 10), fld16("tile_border_left", 12),
    fld16("tile_border_right", 14), fld16("tile_border_top", 16), fld16("tile_border_bottom", 18),
    fld16("mat_border_left", 20), fld16("mat_border_right", 22), fld16("mat_border_top", 24),
    fld16("mat_border_bottom", 26), fld8("mat_border_y", 28), fld8("mat_border_u", 29), fld8("mat_border_v", 30),
    fld8("tile_border_y", 32), fld8("tile_border_u", 33), fld8("tile_border_v", 34),
};

constexpr dsp_field raw2raw_f[] = {
    bits32("src_compr", 4, 0, 0), bits32("dst_compr", 4, 1, 1), bits32("AAA_enb", 4, 2, 2),
    bits32("HDR_enb", 4, 3, 3), bits32("input_12bit_pack", 4, 4, 4), bits32("output_12bit_pack", 4, 5, 5),
    bits32("explict_fpn_enb", 4, 6, 6), bits32("explicit_vignette_enb", 4, 7, 7), addr32("src_addr", 8),
    addr32("dst_addr", 12), fld16("src_width", 16), fld16("src_pitch", 18), fld16("src_height", 20),
    fld16("dst_pitch", 22), fld32("idsp_de_batch_cmd_addr", 24), fld16("idsp_de_batch_cmd_size", 28),
    fld32("ca_warp_addr", 32), fld32("cfa_horz_phase_shift", 36), fld32("cfa_vert_phase_shift", 40),
    fld16("invalid_cols_left", 44), fld16("dst_width", 46), fld16("dst_height", 48),
};

constexpr dsp_field raw2yuv_f[] = {
    addr32("src_addr", 4), addr32("dst_l_addr", 8), addr32("dst_c_addr", 12), fld16("src_width", 16),
    fld16("src_pitch", 18), fld16("src_height", 20), fld16("dst_width", 22), fld16("dst_pitch", 24),
    fld16("dst_height", 26), addr32("me1_addr", 28), fld16("me1_width", 32), fld16("me1_pitch", 34),
    fld16("me1_height", 36), fld32("idsp_de_batch_cmd_addr", 40), fld16("idsp_de_batch_cmd_size", 44),
};

constexpr dsp_field yuv2yuv_f[] = {
    addr32("src_l_addr", 4), addr32("src_c_addr", 8), addr32("dst_l_addr", 12), addr32("dst_c_addr", 16),
    fld16("src_l_width", 20), fld16("src_l_pitch", 22), fld16("src_l_height", 24), fld16("src_c_width", 26),
    fld16("src_c_pitch", 28), fld16("src_c_height", 30), fld16("dst_l_width", 32), fld16("dst_l_pitch", 34),
    fld16("dst_l_height", 36), fld16("dst_c_width", 38), fld16("dst_c_pitch", 40), fld16("dst_c_height", 42),
    fld32("idsp_de_batch_cmd_addr", 44), fld16("idsp_de_batch_cmd_size", 48), fld16("DE_reflection_on_main", 50),
    fld16("inter_width", 52), fld16("inter_height", 54), fld8("if_rotate", 56), fld8("rotation_input_is422", 57),
};

constexpr dsp_field subtract_f[] = {
    addr32("src_addr1", 8), addr32("src_addr2", 12), addr32("dst_addr", 16), fld32("pitch", 20), fld32("width", 24),
    fld32("height", 28), fld32("positive_offset", 32),
};

constexpr dsp_field blend_f[] = {
    addr32("src1_l_addr", 4), addr32("src1_c_addr", 8), addr32("src2_l_addr", 12), addr32("src2_c_addr", 16),
    addr32("dst_l_addr", 20), addr32("dst_c_addr", 24), addr32("alpha_l_addr", 28), addr32("alpha_c_addr", 32),
    fld16("img_l_width", 36), fld16("img_c_width", 38), fld16("img_l_height", 40), fld16("img_c_height", 42),
    fld16("src1_l_pitch", 44), fld16("src1_c_pitch", 46), fld16("src2_l_pitch", 48), fld16("src2_c_pitch", 50),
    fld16("dst_l_pitch", 52), fld16("dst_c_pitch", 54), fld16("alpha_l_pitch", 56), fld16("alpha_c_pitch", 58),
    fld16("alpha_l_width", 60), fld16("alpha_l_height", 62), fld16("alpha_c_width", 64), fld16("alpha_c_height", 66),
};

constexpr dsp_field set_mem_f[] = {
    fld16("num_raw_buffer", 4), fld16("raw_buf_pitch", 6), fld16("raw_buf_width", 8), fld16("raw_buf_height", 10),
    addr32("raw_buf_base", 12), fld16("num_yuv_buffer", 16), fld16("yuv_buf_pitch", 18), fld16("yuv_buf_width", 20),
    fld16("yuv_buf_height", 22), addr32("yuv_buf_base", 24), fld16("num_me1_buffer", 28), fld16("me1_buf_pitch", 30),
    fld16("me1_buf_width", 32), fld16("me1_buf_height", 34), addr32("me1_buf_base", 36),
};

constexpr dsp_field mctf_me_f[] = {
    bits32("mv_hist_shift_x", 4, 0, 3), bits32("mv_hist_shift_y", 4, 4, 7), bits32("lambda", 4, 8, 9),
    bits32("mvmax_x", 4, 10, 17), bits32("mvmax_y", 4, 18, 25), fld32("initial_mv", 8), addr32("targ_base", 12),
    addr32("targ_me1_base", 16), fld16("pic_width", 20), fld16("pic_pitch", 22), fld16("pic_height", 24),
    fld16("pic_me1_pitch", 26), addr32("ref_base", 28), addr32("ref_me1_base", 32), fld16("active_mb_row_start", 36),
    fld16("active_num_rows", 38), fld16("active_mb_col_start", 40), fld16("active_num_cols", 42),
    addr32("mv_hist_x_base", 44), addr32("mv_hist_y_base", 48), fld16("mv_hist_x_len", 52),
    fld16("mv_hist_y_len", 54),
};

constexpr dsp_field combine_f[] = {
    addr32("src1_l_addr", 4), addr32("src1_c_addr", 8), addr32("src2_l_addr", 12), addr32("src2_c_addr", 16),
    addr32("dst_l_addr", 20), addr32("dst_c_addr", 24), bits32("chroma_is_420", 28, 0, 0), fld16("src_width", 32),
    fld16("src_pitch", 34), fld16("src_height", 36), fld16("dst_width", 38), fld16("dst_pitch", 40),
    fld16("dst_height", 42), fld32("src2_zoom_factor_x", 44), fld32("src2_zoom_factor_y", 48),
    fld32("src2_top_offset", 52), fld32("src2_left_offset", 56), addr32("mctf_cfg_addr", 60),
};

constexpr dsp_field vwarp_f[] = {
    addr32("src_l_addr", 4), addr32("src_c_addr", 8), addr32("dst_l_addr", 12), addr32("dst_c_addr", 16),
    fld16("width", 20), fld16("src_l_pitch", 22), fld16("src_l_height", 24), fld16("src_c_pitch", 26),
    fld16("src_c_height", 28), fld16("dst_l_pitch", 30), fld16("dst_l_height", 32), fld16("dst_c_pitch", 34),
    fld16("dst_c_height", 36), fld32("idsp_batch_cmd_addr", 40), fld16("idsp_batch_cmd_size", 44),
};

constexpr dsp_field roi_list_f[] = {
    addr32("raw_base", 4), fld16("raw_pitch", 8), fld16("raw_width", 10), fld16("raw_height", 12),
    {"src_compr", 14, 2, 0, 0, DSP_F_HEX}, {"mode", 14, 2, 1, 1, DSP_F_HEX},
    {"aaa_auto_shift", 14, 2, 2, 2, DSP_F_HEX}, fld16("number_of_tiles", 16),
    {"fixed_tile_size", 20, 2, 0, 0, DSP_F_HEX}, {"overlaping_tiles", 20, 2, 1, 1, DSP_F_HEX},
    fld32("aaa_roi_list_addr", 24),
};

constexpr dsp_field roi_tiles_f[] = {
    addr32("raw_base", 4), fld16("raw_pitch", 8), fld16("raw_width", 10), fld16("raw_height", 12),
    {"src_compr", 14, 2, 0, 0, DSP_F_HEX}, {"mode", 14, 2, 1, 1, DSP_F_HEX},
    {"aaa_auto_shift", 14, 2, 2, 2, DSP_F_HEX}, fld16("number_of_tiles", 16), fld16("roi_width", 20),
    fld16("roi_height", 22), fld16("awb_rgb_shift", 24), fld16("awb_y_shift", 26), fld16("awb_min_max_shift", 28),
    fld16("ae_y_shift", 30), fld16("ae_linear_shift", 32), fld16("ae_min_max_shift", 34), fld16("af_y_shift", 36),
    fld16("af_cfa_y_shift", 38), fld16("roi_row_start_tile[0]", 40), fld16("roi_row_start_tile[1]", 42),
    fld16("roi_row_start_tile[2]", 44), fld16("roi_row_start_tile[3]", 46), fld16("roi_row_start_tile[4]", 48),
    fld16("roi_row_start_tile[5]", 50), fld16("roi_row_start_tile[6]", 52), fld16("roi_row_start_tile[7]", 54),
    fld16("roi_row_start_tile[8]", 56), fld16("roi_row_start_tile[9]", 58), fld16("roi_row_start_tile[10]", 60),
    fld16("roi_row_start_tile[11]", 62), fld16("roi_row_start_tile[12]", 64), fld16("roi_row_start_tile[13]", 66),
    fld16("roi_row_start_tile[14]", 68), fld16("roi_row_start_tile[15]", 70), fld16("roi_row_start_tile[16]", 72),
    fld16("roi_row_start_tile[17]", 74), fld16("roi_row_start_tile[18]", 76), fld16("roi_row_start_tile[19]", 78),
    fld16("roi_col_start_tile[0]", 88), fld16("roi_col_start_tile[1]", 90), fld16("roi_col_start_tile[2]", 92),
    fld16("roi_col_start_tile[3]", 94), fld16("roi_col_start_tile[4]", 96), fld16("roi_col_start_tile[5]", 98),
    fld16("roi_col_start_tile[6]", 100), fld16("roi_col_start_tile[7]", 102), fld16("roi_col_start_tile[8]", 104),
    fld16("roi_col_start_tile[9]", 106), fld16("roi_col_start_tile[10]", 108), fld16("roi_col_start_tile[11]", 110),
    fld16("roi_col_start_tile[12]", 112), fld16("roi_col_start_tile[13]", 114), fld16("roi_col_start_tile[14]", 116),
    fld16("roi_col_start_tile[15]", 118), fld16("roi_col_start_tile[16]", 120), fld16("roi_col_start_tile[17]", 122),
    fld16("roi_col_start_tile[18]", 124), fld16("roi_col_start_tile[19]", 126),
};

constexpr dsp_field fifo_update_f[] = {fld32("bits_fifo_end", 4)};
constexpr dsp_field fade_f[] = {fld8("cmd", 4)};
constexpr dsp_field with_h264_f[] = {fld32("enable", 4)};
constexpr dsp_field yuv422_f[] = {fld32("num2Capture", 4)};
constexpr dsp_field pic_adj_f[] = {bits32("enable", 4, 0, 7)};

constexpr UW kAddrOff = 40;   // the STILL_RAW2YUV / STILL_VWARP batch fields
constexpr UW kPivCfgLen = 8192;

// The still-batch group's DSP address and size (its commands × 128).
void still_batch(UW *addr, UW *size)
{
    const idsp_batch_grp &g = idsp_batch_area_get()->single_grp;
    *addr = dsp_addr(g.buf);
    *size = UW(g.count) * DSP_CMD_SIZE;
}

void put16(dsp_cmd &c, UW off, UW v)
{
    c.b[off] = UB(v);
    c.b[off + 1] = UB(v >> 8);
}

// The batch fields at off (address) and off + 4 (16-bit size) from the still-batch group.
void fill_batch(dsp_cmd &c, UW off)
{
    UW a, n;
    still_batch(&a, &n);
    dsp_wr32(c.b + off, a);
    put16(c, off + 4, n);
}

// The request may be null: dsp_cmd_build then copies nothing.
int build_batch_send(const dsp_cmd_layout &l, const void *req)
{
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    fill_batch(c, kAddrOff);
    return dsp_cmd_send(l, &c);
}

int send_word(const dsp_cmd_layout &l, UW v)
{
    dsp_cmd c;
    dsp_cmd_build(l, nullptr, l.code, &c);
    dsp_wr32(c.b + 4, v);
    return dsp_cmd_send(l, &c);
}

void collage_print(const dsp_cmd &c)
{
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) log_printf("DSP_LOG: pic_orderP[%d, %d]\t= %d", i, j, int(c.b[36 + 4 * j + i]));
}

const char *const roi_names[12] = {"roi_column_start", "roi_row_start",     "roi_width",        "roi_height",
                                   "awb_rgb_shift",    "awb_y_shift",       "awb_min_max_shift", "ae_y_shift",
                                   "ae_linear_shift",  "ae_min_max_shift",  "af_y_shift",       "af_cfa_y_shift"};

// The region list of a list-mode STILL_AAA_MULTI_ROI, read through its ARM address.
void roi_list_print(const dsp_cmd &c)
{
    const UW tiles = UW(c.b[16]) | UW(c.b[17]) << 8;
    const UW list = dsp_rd32(c.b + 24) | 0xc0000000u;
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
    dsp_layout(0x4002, 102, R::def_group, 96, "still processing from memory command", from_mem_f);
const dsp_cmd_layout dsp_layout_jpeg_bits_fifo_update =
    dsp_layout(0x4003, 103, R::group_only, 0, "jpeg bits fifo update command", fifo_update_f);
const dsp_cmd_layout dsp_layout_jpeg_raw_yuv_stop = dsp_layout0(0x4005, 105, R::group_only, "jpeg stop command");
const dsp_cmd_layout dsp_layout_mjpeg_encode = dsp_layout(dsp_wire::mjpeg_encode::code, 106, R::group_only, 20, "MJPEG capture command", dsp_wire::mjpeg_encode::fields);
const dsp_cmd_layout dsp_layout_vid_fade_in_out = dsp_layout(0x4007, 107, R::group_only, 1, "video fin fout command", fade_f);
const dsp_cmd_layout dsp_layout_mjpeg_encode_with_h264 =
    dsp_layout(0x4008, 108, R::group_only, 4, "MJPEG with h264 capture command", with_h264_f);
const dsp_cmd_layout dsp_layout_osd_insert = dsp_layout(0x4009, 109, R::group_only, 36, "OSD insert command", osd_insert_f);
const dsp_cmd_layout dsp_layout_yuv422_capture =
    dsp_layout(0x4010, 110, R::group_only, 0, "YUV422 capture command", yuv422_f);
const dsp_cmd_layout dsp_layout_still_capture_in_rec =
    dsp_layout(0x4012, 112, R::group_only, 40, "still capture in recoding command", in_rec_f);
const dsp_cmd_layout dsp_layout_osd_blend = dsp_layout(0x4013, 113, R::group_only, 80, "OSD blend command", osd_blend_f);
const dsp_cmd_layout dsp_layout_still_capture_adv = dsp_layout(0x4015, 115, R::group_only, 48, "still capture ADV", adv_f);
const dsp_cmd_layout dsp_layout_still_collage_setup =
    dsp_layout(0x4016, 116, R::def_group, 48, "still collage setup", collage_f);
const dsp_cmd_layout dsp_layout_still_raw2yuv =
    dsp_layout(0x4017, 117, R::group_only, 44, "dsp_still_raw2yuv_setup", raw2yuv_f);
const dsp_cmd_layout dsp_layout_still_raw2raw =
    dsp_layout(0x4019, 119, R::group_only, 48, "dsp_still_raw2raw_setup", raw2raw_f);
const dsp_cmd_layout dsp_layout_still_yuv2yuv =
    dsp_layout(0x401a, 120, R::group_only, 56, "dsp_still_yuv2yuv_setup", yuv2yuv_f);
const dsp_cmd_layout dsp_layout_still_raw_frame_subtraction =
    dsp_layout(0x401b, 121, R::group_only, 32, "still raw frame subtraction", subtract_f);
const dsp_cmd_layout dsp_layout_still_blend = dsp_layout(0x401d, 122, R::group_only, 64, "dsp_still_blend", blend_f);
const dsp_cmd_layout dsp_layout_still_set_mem = dsp_layout(0x401e, 123, R::group_only, 36, "dsp_vcap_set_mem", set_mem_f);
const dsp_cmd_layout dsp_layout_still_mctf_me = dsp_layout(0x401f, 124, R::group_only, 52, "Still MCTF ME", mctf_me_f);
const dsp_cmd_layout dsp_layout_still_combine = dsp_layout(0x4020, 125, R::group_only, 60, "dsp_still_combine", combine_f);
const dsp_cmd_layout dsp_layout_still_vwarp = dsp_layout(0x4021, 126, R::group_only, 44, "dsp_vwarp", vwarp_f);
const dsp_cmd_layout dsp_layout_still_aaa_multi_roi_list =
    dsp_layout(0x4022, 127, R::group_only, 124, "STILL_AAA_MULTI_ROI", roi_list_f);
const dsp_cmd_layout dsp_layout_still_aaa_multi_roi_tiles =
    dsp_layout(0x4022, 127, R::group_only, 124, "STILL_AAA_MULTI_ROI", roi_tiles_f);
const dsp_cmd_layout dsp_layout_still_dec_adv_pic_adj =
    dsp_layout(0x5021, 152, R::group_only, 4, "STILL_DEC_ADV_PIC_ADJ", pic_adj_f);

int dsp_still_capture(const void *req)
{
    const dsp_cmd_layout &l = dsp_layout_still_capture;
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    if (dsp_cmd_globals_get()->enc_mode_stream0) c.b[64] |= 1u << 2;   // no_vin_reset_exiting
    const int rv = dsp_cmd_send(l, &c);
    // One frame 3 ms longer and the next 3 ms shorter, unless the period timer already runs.
    if (req && static_cast<const UB *>(req)[STILL_CAPTURE_REQ_PERIOD_ADJ] && !vdsp_timer_running())
        vdsp_set_period_adjust(3);
    return rv;
}

int dsp_jpeg_encode_rescale_from_memory(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_jpeg_encode_rescale_from_memory, req, 0x4002);
}

int dsp_jpeg_bits_fifo_update(UW bits_fifo_end) { return send_word(dsp_layout_jpeg_bits_fifo_update, dsp_addr(bits_fifo_end)); }
int dsp_jpeg_raw_yuv_stop(void) { return dsp_cmd_build_send(dsp_layout_jpeg_raw_yuv_stop, nullptr, 0x4005); }

int dsp_mjpeg_encode(const void *req)
{
    const dsp_cmd_layout &l = dsp_layout_mjpeg_encode;
    const UW stream = req ? dsp_rd32(static_cast<const UB *>(req) + MJPEG_ENCODE_REQ_STREAM) & 3u : 0;
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code | stream << 30, &c);
    dsp_wr32(c.b + 4, 0);   // the DSP keeps its own FIFO positions
    dsp_wr32(c.b + 8, 0);
    return dsp_cmd_send(l, &c);
}

int dsp_vid_fade_in_out(const void *req) { return dsp_cmd_build_send(dsp_layout_vid_fade_in_out, req, 0x4007); }
int dsp_mjpeg_encode_with_h264(const void *req) { return dsp_cmd_build_send(dsp_layout_mjpeg_encode_with_h264, req, 0x4008); }
int dsp_osd_insert(const void *req) { return dsp_cmd_build_send(dsp_layout_osd_insert, req, 0x4009); }
int dsp_yuv422_capture(UW num2capture) { return send_word(dsp_layout_yuv422_capture, num2capture); }

int dsp_still_capture_in_rec(const void *req)
{
    const dsp_cmd_layout &l = dsp_layout_still_capture_in_rec;
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    c.b[19] = 1;   // is_thumbnail_ena
    const idsp_batch_grp &g = idsp_batch_area_get()->single_grp;
    put16(c, 22, g.finalized ? kPivCfgLen : 0);
    dsp_wr32(c.b + 24, g.finalized ? dsp_addr(g.buf) : 0);
    return dsp_cmd_send(l, &c);
}

int dsp_osd_blend(const void *req) { return dsp_cmd_build_send(dsp_layout_osd_blend, req, 0x4013); }
int dsp_still_capture_adv(const void *req) { return dsp_cmd_build_send(dsp_layout_still_capture_adv, req, 0x4015); }

int dsp_still_collage_setup(const void *req)
{
    const dsp_cmd_layout &l = dsp_layout_still_collage_setup;
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    const int rv = dsp_cmd_send(l, &c);
    if (rv >= 0 && dsp_cmd_traced(l)) collage_print(c);
    return rv;
}

int dsp_still_raw2yuv(const void *req) { return build_batch_send(dsp_layout_still_raw2yuv, req); }

int dsp_still_raw2raw(const void *req)
{
    const dsp_cmd_layout &l = dsp_layout_still_raw2raw;
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    if (dsp_rd32(c.b + 24) == 0) fill_batch(c, 24);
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
    const UW a = dsp_addr(dsp_rd32(r + STILL_YUV2YUV_REQ_BATCH_ADDR));
    if (a == 0) {
        fill_batch(c, 44);
    } else {
        dsp_wr32(c.b + 44, a);
        put16(c, 48, UW(r[STILL_YUV2YUV_REQ_BATCH_SIZE]) | UW(r[STILL_YUV2YUV_REQ_BATCH_SIZE + 1]) << 8);
    }
    return dsp_cmd_send(l, &c);
}

int dsp_still_raw_frame_subtraction(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_still_raw_frame_subtraction, req, 0x401b);
}
int dsp_still_blend(const void *req) { return dsp_cmd_build_send(dsp_layout_still_blend, req, 0x401d); }
int dsp_still_set_mem(const void *req) { return dsp_cmd_build_send(dsp_layout_still_set_mem, req, 0x401e); }
int dsp_still_mctf_me_cmd(const void *req) { return dsp_cmd_build_send(dsp_layout_still_mctf_me, req, 0x401f); }
int dsp_still_combine(const void *req) { return dsp_cmd_build_send(dsp_layout_still_combine, req, 0x4020); }
int dsp_still_vwarp(const void *req) { return build_batch_send(dsp_layout_still_vwarp, req); }

int dsp_still_aaa_multi_roi(const void *req)
{
    // Both layouts copy the 124 bytes after the code word; only the list mode has an address.
    dsp_cmd c;
    dsp_cmd_build(dsp_layout_still_aaa_multi_roi_tiles, req, 0x4022, &c);
    const bool list = (c.b[14] & 2) != 0;
    if (list) dsp_wr32(c.b + 24, dsp_addr(dsp_rd32(c.b + 24)));
    const dsp_cmd_layout &l = list ? dsp_layout_still_aaa_multi_roi_list : dsp_layout_still_aaa_multi_roi_tiles;
    const int rv = dsp_cmd_send(l, &c);
    if (rv >= 0 && list && dsp_cmd_traced(l)) roi_list_print(c);
    return rv;
}

int dsp_still_dec_adv_pic_adj(const void *req) { return dsp_cmd_build_send(dsp_layout_still_dec_adv_pic_adj, req, 0x5021); }
