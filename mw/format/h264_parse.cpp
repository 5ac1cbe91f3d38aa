// H.264 parameter-set and slice-header parsing. The records keep what the demuxers need; the
// syntax is walked element by element as H.264 lays it out. Units come from files: the bit
// reader never reads beyond its buffer (it gives zeros and marks itself overrun), and a unit
// that ends early, or holds more entries than a record has room for, is refused (valid 0).
#include "mw/h264_parse.h"

#include <string.h>

#include "core/print.h"

namespace {

constexpr unsigned pm = 8;

struct bit_reader {
    const uint8_t *start, *cur;
    uint32_t size, bit;   // bit: position in the current byte, 0 = most significant
    bool overrun;
};
bit_reader br;

uint32_t consumed_bits() { return uint32_t(br.cur - br.start) * 8 + br.bit; }

void say(const char *text) { log_printf_module(pm, 1, COLOR_NONE, "%s", text); }

// The syntax checks that keep a unit inside its record.
bool refuse(const char *what)
{
    log_printf_module(pm, 1, COLOR_NONE, "fmt_h264: %s, unit refused", what);
    return false;
}

void read_hrd(fmt_h264_hrd *h, bool *ok)
{
    const uint32_t cnt = fmt_bits_read_ue();
    if (cnt >= FMT_H264_MAX_CPB) {
        *ok = refuse("more HRD entries than the record holds");
        return;
    }
    h->cpb_cnt_minus1 = uint8_t(cnt);
    h->bit_rate_scale = fmt_bits_read(4);
    h->cpb_size_scale = fmt_bits_read(4);
    for (uint32_t i = 0; i <= cnt; i++) {
        h->bit_rate_value_minus1[i] = fmt_bits_read_ue();
        h->cpb_size_value_minus1[i] = fmt_bits_read_ue();
        h->cbr_flag[i] = uint8_t(fmt_bits_read1());
    }
    h->initial_cpb_removal_delay_length_minus1 = uint16_t(fmt_bits_read(5));
    h->cpb_removal_delay_length_minus1 = uint16_t(fmt_bits_read(5));
    h->dpb_output_delay_length_minus1 = uint16_t(fmt_bits_read(5));
    h->time_offset_length = uint16_t(fmt_bits_read(5));
}

void read_vui(fmt_h264_sps *s, bool *ok)
{
    s->aspect_ratio_info_present_flag = uint8_t(fmt_bits_read1());
    if (s->aspect_ratio_info_present_flag) {
        s->aspect_ratio_idc = uint8_t(fmt_bits_read(8));
        if (s->aspect_ratio_idc == 255) {
            s->sar_width = uint16_t(fmt_bits_read(16));
            s->sar_height = uint16_t(fmt_bits_read(16));
        }
    }
    s->overscan_info_present_flag = uint8_t(fmt_bits_read1());
    if (s->overscan_info_present_flag) s->overscan_appropriate_flag = uint8_t(fmt_bits_read1());
    s->video_signal_type_present_flag = uint8_t(fmt_bits_read1());
    if (s->video_signal_type_present_flag) {
        s->video_format = uint8_t(fmt_bits_read(3));
        s->video_full_range_flag = uint8_t(fmt_bits_read1());
        s->colour_description_present_flag = uint8_t(fmt_bits_read1());
        if (s->colour_description_present_flag) {
            s->colour_primaries = uint8_t(fmt_bits_read(8));
            s->transfer_characteristics = uint8_t(fmt_bits_read(8));
            s->matrix_coefficients = uint8_t(fmt_bits_read(8));
        }
    }
    s->chroma_loc_info_present_flag = uint8_t(fmt_bits_read1());
    if (s->chroma_loc_info_present_flag) {
        s->chroma_sample_loc_type_top_field = uint8_t(fmt_bits_read_ue());
        s->chroma_sample_loc_type_bottom_field = uint8_t(fmt_bits_read_ue());
    }
    s->timing_info_present_flag = uint8_t(fmt_bits_read1());
    if (s->timing_info_present_flag) {
        // Two 16-bit halves each: the reader takes at most 32 bits, but keeps the halves exact.
        s->num_units_in_tick = fmt_bits_read(16) << 16;
        s->num_units_in_tick |= fmt_bits_read(16);
        s->time_scale = fmt_bits_read(16) << 16;
        s->time_scale |= fmt_bits_read(16);
        s->fixed_frame_rate_flag = uint8_t(fmt_bits_read1());
    }
    s->nal_hrd_parameters_present_flag = uint8_t(fmt_bits_read1());
    if (s->nal_hrd_parameters_present_flag) read_hrd(&s->nal_hrd, ok);
    if (!*ok) return;
    s->vcl_hrd_parameters_present_flag = uint8_t(fmt_bits_read1());
    if (s->vcl_hrd_parameters_present_flag) read_hrd(&s->vcl_hrd, ok);
    if (!*ok) return;
    if (s->nal_hrd_parameters_present_flag || s->vcl_hrd_parameters_present_flag)
        s->low_delay_hrd_flag = uint8_t(fmt_bits_read1());
    s->pic_struct_present_flag = uint8_t(fmt_bits_read1());
    s->bitstream_restriction_flag = uint8_t(fmt_bits_read1());
    if (s->bitstream_restriction_flag) {
        s->motion_vectors_over_pic_boundaries_flag = uint8_t(fmt_bits_read1());
        s->max_bytes_per_pic_denom = uint8_t(fmt_bits_read_ue());
        s->max_bits_per_mb_denom = uint8_t(fmt_bits_read_ue());
        s->log2_max_mv_length_horizontal = uint16_t(fmt_bits_read_ue());
        s->log2_max_mv_length_vertical = uint16_t(fmt_bits_read_ue());
        s->num_reorder_frames = fmt_bits_read_ue();
        s->max_dec_frame_buffering = fmt_bits_read_ue();
    }
}

bool high_profile(uint32_t p) { return p == 100 || p == 110 || p == 122 || p == 244 || p == 44; }

// A slice header's first bytes, cleaned of emulation-prevention bytes (the header of a slice
// is well inside them).
constexpr uint32_t SLICE_HEAD = 64;

bool first_unit = true;   // leading extra zeros are accepted only on the first unit of a parse

}  // namespace

extern "C" {

// ---- the bit reader ----
void fmt_bits_init(const uint8_t *buf, uint32_t size)
{
    br = bit_reader{buf, buf, buf ? size : 0, 0, false};
}

uint32_t fmt_bits_read1(void)
{
    if (uint32_t(br.cur - br.start) >= br.size) {
        br.overrun = true;
        return 0;
    }
    const uint32_t v = (*br.cur >> (7 - br.bit)) & 1u;
    if (++br.bit == 8) br.bit = 0, br.cur++;
    return v;
}

uint32_t fmt_bits_read(uint32_t n)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < n && i < 32; i++) v = v << 1 | fmt_bits_read1();
    return v;
}

uint32_t fmt_bits_read_ue(void)
{
    uint32_t n = 0;
    while (fmt_bits_read1() == 0) {
        if (br.overrun || ++n > 31) {   // no code of H.264 is this long: the unit is broken
            br.overrun = true;
            return 0;
        }
    }
    return uint32_t((uint64_t(1) << n) - 1 + fmt_bits_read(n));
}

int32_t fmt_bits_read_se(void)
{
    const uint32_t k = fmt_bits_read_ue();
    const int64_t m = (int64_t(k) + 1) / 2;
    return int32_t((k & 1) ? m : -m);
}

// More syntax follows when a one bit lies after the position other than the unit's stop bit.
int fmt_bits_more_rbsp_data(uint32_t size)
{
    if (size > br.size) size = br.size;
    uint32_t last = size;
    while (last > 0 && br.start[last - 1] == 0) last--;
    if (last == 0) return 0;
    const uint8_t b = br.start[last - 1];
    uint32_t stop = 0;   // the stop bit's index from the most significant bit
    for (stop = 7; stop > 0 && !((b >> (7 - stop)) & 1u); stop--) {}
    return consumed_bits() < (last - 1) * 8 + stop ? 1 : 0;
}

int fmt_bits_overrun(void) { return br.overrun ? 1 : 0; }

int fmt_h264_parse_scaling_list(uint32_t size, uint8_t *use_default)
{
    uint32_t last = 8, next = 8;
    for (uint32_t j = 0; j < size; j++) {
        if (next != 0) {
            const int32_t delta = fmt_bits_read_se();
            next = uint32_t((int64_t(last) + delta + 256) % 256 + 256) % 256;
            if (use_default) *use_default = uint8_t(j == 0 && next == 0);
        }
        if (next != 0) last = next;
    }
    return fmt_bits_overrun() ? -1 : 0;
}

int fmt_h264_parse_sps(const uint8_t *payload, uint32_t len, fmt_h264_sps *s)
{
    memset(s, 0, sizeof *s);
    s->chroma_format_idc = 1;
    s->matrix_coefficients = 2;
    fmt_bits_init(payload, len);
    s->profile_idc = uint8_t(fmt_bits_read(8));
    if (s->profile_idc != 66 && s->profile_idc != 77 && s->profile_idc != 88 && !high_profile(s->profile_idc)) {
        say("Unsupported Profile");
        return -1;
    }
    s->constraint_set0_flag = uint8_t(fmt_bits_read1());
    s->constraint_set1_flag = uint8_t(fmt_bits_read1());
    s->constraint_set2_flag = uint8_t(fmt_bits_read1());
    s->constraint_set3_flag = uint8_t(fmt_bits_read1());
    (void)fmt_bits_read(4);
    s->level_idc = uint8_t(fmt_bits_read(8));
    s->seq_parameter_set_id = uint8_t(fmt_bits_read_ue());
    bool ok = true;
    if (high_profile(s->profile_idc)) {
        const uint32_t cf = fmt_bits_read_ue();
        if (cf > 3) return refuse("chroma_format_idc out of range"), -1;
        s->chroma_format_idc = uint8_t(cf);
        if (cf == 3) s->separate_colour_plane_flag = uint8_t(fmt_bits_read1());
        s->bit_depth_luma_minus8 = uint8_t(fmt_bits_read_ue());
        s->bit_depth_chroma_minus8 = uint8_t(fmt_bits_read_ue());
        s->qpprime_y_zero_transform_bypass_flag = uint8_t(fmt_bits_read1());
        s->seq_scaling_matrix_present_flag = uint8_t(fmt_bits_read1());
        if (s->seq_scaling_matrix_present_flag) {
            for (uint32_t i = 0; i < (cf != 3 ? 8u : 12u); i++) {
                s->seq_scaling_list_present_flag[i] = uint8_t(fmt_bits_read1());
                if (s->seq_scaling_list_present_flag[i])
                    fmt_h264_parse_scaling_list(i < 6 ? 16 : 64, &s->use_default_scaling_matrix_flag[i]);
            }
        }
    }
    const uint32_t lfn = fmt_bits_read_ue();
    if (lfn > 12) return refuse("log2_max_frame_num_minus4 out of range"), -1;
    s->log2_max_frame_num_minus4 = uint8_t(lfn);
    s->pic_order_cnt_type = uint8_t(fmt_bits_read_ue());
    if (s->pic_order_cnt_type == 0) {
        s->log2_max_pic_order_cnt_lsb_minus4 = uint8_t(fmt_bits_read_ue());
    } else if (s->pic_order_cnt_type == 1) {
        s->delta_pic_order_always_zero_flag = uint8_t(fmt_bits_read1());
        s->offset_for_non_ref_pic = fmt_bits_read_se();
        s->offset_for_top_to_bottom_field = fmt_bits_read_se();
        const uint32_t n = fmt_bits_read_ue();
        if (n > FMT_H264_MAX_REF_CYCLE) return refuse("more offset_for_ref_frame values than the record holds"), -1;
        s->num_ref_frames_in_pic_order_cnt_cycle = uint8_t(n);
        for (uint32_t i = 0; i < n; i++) s->offset_for_ref_frame[i] = uint8_t(fmt_bits_read_se());
    }
    s->num_ref_frames = fmt_bits_read_ue();
    s->gaps_in_frame_num_value_allowed_flag = uint8_t(fmt_bits_read1());
    s->pic_width_in_mbs_minus1 = fmt_bits_read_ue();
    s->pic_height_in_map_units_minus1 = fmt_bits_read_ue();
    s->frame_mbs_only_flag = uint8_t(fmt_bits_read1());
    if (!s->frame_mbs_only_flag) s->mb_adaptive_frame_field_flag = uint8_t(fmt_bits_read1());
    s->direct_8x8_inference_flag = uint8_t(fmt_bits_read1());
    s->frame_cropping_flag = uint8_t(fmt_bits_read1());
    if (s->frame_cropping_flag) {
        s->frame_crop_left_offset = uint16_t(fmt_bits_read_ue());
        s->frame_crop_right_offset = uint16_t(fmt_bits_read_ue());
        s->frame_crop_top_offset = uint16_t(fmt_bits_read_ue());
        s->frame_crop_bottom_offset = uint16_t(fmt_bits_read_ue());
    }
    s->vui_parameters_present_flag = uint8_t(fmt_bits_read1());
    if (s->vui_parameters_present_flag) read_vui(s, &ok);
    if (!ok) return -1;
    if (fmt_bits_overrun()) return refuse("SPS ends inside its syntax"), -1;
    s->valid = 1;
    return 0;
}

int fmt_h264_parse_pps(const uint8_t *payload, uint32_t len, fmt_h264_pps *p, uint32_t chroma_format_idc)
{
    uint8_t *ids = p->slice_group_id;   // the caller's, kept
    const uint32_t room = p->slice_group_id_room;
    memset(p, 0, sizeof *p);
    p->slice_group_id = ids, p->slice_group_id_room = room;
    fmt_bits_init(payload, len);
    p->pic_parameter_set_id = uint8_t(fmt_bits_read_ue());
    p->seq_parameter_set_id = uint8_t(fmt_bits_read_ue());
    p->entropy_coding_mode_flag = uint8_t(fmt_bits_read1());
    p->bottom_field_pic_order_in_frame_present_flag = uint8_t(fmt_bits_read1());
    p->num_slice_groups_minus1 = fmt_bits_read_ue();
    const uint32_t groups = p->num_slice_groups_minus1;
    if (groups >= FMT_H264_MAX_SLICE_GROUPS) return refuse("more slice groups than the record holds"), -1;
    if (groups > 0) {
        p->slice_group_map_type = fmt_bits_read_ue();
        const uint32_t type = p->slice_group_map_type;
        if (type == 0) {
            for (uint32_t i = 0; i <= groups; i++) p->run_length_minus1[i] = fmt_bits_read_ue();
        } else if (type == 2) {
            for (uint32_t i = 0; i < groups; i++) {
                p->top_left[i] = fmt_bits_read_ue();
                p->bottom_right[i] = fmt_bits_read_ue();
            }
        } else if (type >= 3 && type <= 5) {
            p->slice_group_change_direction_flag = uint8_t(fmt_bits_read1());
            p->slice_group_change_rate_minus1 = fmt_bits_read_ue();
        } else if (type == 6) {
            p->pic_size_in_map_units_minus1 = fmt_bits_read_ue();
            const uint32_t bits = groups + 1 < 3 ? 1 : groups + 1 < 5 ? 2 : 3;
            if (!ids || uint64_t(p->pic_size_in_map_units_minus1) + 1 > room)
                return refuse("slice-group ids without room for them"), -1;
            for (uint32_t i = 0; i <= p->pic_size_in_map_units_minus1 && !fmt_bits_overrun(); i++)
                ids[i] = uint8_t(fmt_bits_read(bits));
        }
    }
    p->num_ref_idx_l0_default_active_minus1 = uint16_t(fmt_bits_read_ue());
    p->num_ref_idx_l1_default_active_minus1 = uint16_t(fmt_bits_read_ue());
    p->weighted_pred_flag = uint8_t(fmt_bits_read1());
    p->weighted_bipred_idc = uint8_t(fmt_bits_read(2));
    p->pic_init_qp_minus26 = fmt_bits_read_se();
    p->pic_init_qs_minus26 = fmt_bits_read_se();
    p->chroma_qp_index_offset = fmt_bits_read_se();
    p->deblocking_filter_control_present_flag = uint8_t(fmt_bits_read1());
    p->constrained_intra_pred_flag = uint8_t(fmt_bits_read1());
    p->redundant_pic_cnt_present_flag = uint8_t(fmt_bits_read1());
    if (!fmt_bits_overrun() && fmt_bits_more_rbsp_data(len)) {
        p->transform_8x8_mode_flag = uint8_t(fmt_bits_read1());
        p->pic_scaling_matrix_present_flag = uint8_t(fmt_bits_read1());
        if (p->pic_scaling_matrix_present_flag) {
            const uint32_t lists = 6 + (chroma_format_idc != 3 ? 2 : 6) * p->transform_8x8_mode_flag;
            for (uint32_t i = 0; i < lists; i++) {
                p->pic_scaling_list_present_flag[i] = uint8_t(fmt_bits_read1());
                if (p->pic_scaling_list_present_flag[i])
                    fmt_h264_parse_scaling_list(i < 6 ? 16 : 64, &p->use_default_scaling_matrix_flag[i]);
            }
        }
        p->second_chroma_qp_index_offset = fmt_bits_read_se();
    } else {
        p->second_chroma_qp_index_offset = p->chroma_qp_index_offset;
    }
    if (fmt_bits_overrun()) return refuse("PPS ends inside its syntax"), -1;
    p->valid = 1;
    return 0;
}

int fmt_h264_parse_slice_header(const uint8_t *payload, uint32_t len, const fmt_h264_sps *sps, fmt_h264_slice *sl,
                                const fmt_h264_nal *nal)
{
    memset(sl, 0, sizeof *sl);
    sl->idr_pic_id = 0xffff;
    if (!sps->valid) return refuse("slice without a valid SPS"), -1;
    uint8_t head[SLICE_HEAD];
    uint32_t n = len < SLICE_HEAD ? len : SLICE_HEAD;
    memcpy(head, payload, n);
    fmt_h264_remove_epb(head, n, &n);
    fmt_bits_init(head, n);
    sl->first_mb_in_slice = fmt_bits_read_ue();
    const uint32_t type = fmt_bits_read_ue();
    sl->slice_type = uint8_t(type > 4 ? type - 5 : type);
    sl->pic_parameter_set_id = uint8_t(fmt_bits_read_ue());
    if (sps->separate_colour_plane_flag) (void)fmt_bits_read(2);
    sl->frame_num = fmt_bits_read(sps->log2_max_frame_num_minus4 + 4u);
    if (!sps->frame_mbs_only_flag) {
        sl->field_pic_flag = uint8_t(fmt_bits_read1());
        if (sl->field_pic_flag) sl->bottom_field_flag = uint16_t(fmt_bits_read1());
    }
    if (nal && nal->nal_unit_type == 5) sl->idr_pic_id = uint16_t(fmt_bits_read_ue());
    if (fmt_bits_overrun() || type > 9) return refuse("slice header ends inside its syntax"), -1;
    sl->valid = 1;
    return 0;
}

int fmt_h264_find_nal(const uint8_t *b, uint32_t size, fmt_h264_nal *nal)
{
    memset(nal, 0, sizeof *nal);
    uint32_t i = 0;
    while (i < size && b[i] == 0) i++;
    if (i >= size || b[i] != 1 || i < 2) return -1;
    nal->start_code_len = i == 2 ? 3 : 4;
    if (i > 3) {
        if (!first_unit) return -1;
        nal->lead_zeros = uint8_t(i - 3 > 255 ? 255 : i - 3);
        if (i - 3 > 255) return -1;
    }
    first_unit = false;
    const uint32_t start = i + 1;   // the unit's header byte
    if (start >= size) return -1;
    uint32_t end = size, next = size;
    for (uint32_t k = start; k + 3 <= size; k++) {
        if (k + 4 <= size && !b[k] && !b[k + 1] && !b[k + 2] && b[k + 3] == 1) {
            end = next = k;
            break;
        }
        if (!b[k] && !b[k + 1] && b[k + 2] == 1) {
            end = next = k;
            break;
        }
    }
    while (end > start && b[end - 1] == 0) end--;
    nal->len = end - start;
    nal->forbidden_zero_bit = uint8_t(b[start] >> 7);
    nal->nal_ref_idc = uint8_t((b[start] >> 5) & 3);
    nal->nal_unit_type = uint8_t(b[start] & 0x1f);
    return int(next);
}

int fmt_h264_remove_epb(uint8_t *buf, uint32_t size, uint32_t *new_size)
{
    // In place: the cleaned bytes never overtake the ones still to be read.
    uint32_t out = 0, zeros = 0;
    for (uint32_t i = 0; i < size; i++) {
        if (zeros >= 2 && buf[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = buf[i] == 0 ? zeros + 1 : 0;
        buf[out++] = buf[i];
    }
    if (new_size) *new_size = out;
    return 1;
}

int fmt_h264_parse_header(uint8_t *buf, uint32_t size, fmt_h264_sps *sps, fmt_h264_pps *pps, fmt_h264_slice *slice)
{
    first_unit = true;
    for (uint32_t at = 0; at < size;) {
        fmt_h264_nal nal;
        const int next = fmt_h264_find_nal(buf + at, size - at, &nal);
        if (next < 0) return -1;
        uint8_t *unit = buf + at + nal.lead_zeros + nal.start_code_len;
        uint8_t *rbsp = unit + 1;
        uint32_t n = nal.len ? nal.len - 1 : 0;
        switch (nal.nal_unit_type) {
        case 7:
            if (!sps) return say("SPS empty"), -1;
            fmt_h264_remove_epb(rbsp, n, &n);
            fmt_h264_parse_sps(rbsp, n, sps);
            break;
        case 8:
            if (!pps || !sps) return say("SPS or PPS empty"), -1;
            fmt_h264_remove_epb(rbsp, n, &n);
            fmt_h264_parse_pps(rbsp, n, pps, sps->chroma_format_idc);
            break;
        case 1:
        case 5:
            if (!slice || !sps) return say("SPS or SLICE_INFO empty"), -1;
            fmt_h264_parse_slice_header(rbsp, n, sps, slice, &nal);
            break;
        default:
            break;
        }
        if (next <= 0) return -1;
        at += uint32_t(next);
    }
    return -1;
}

}  // extern "C"
