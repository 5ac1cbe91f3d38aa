// Encoder parameters: defaults of the H.264 configuration and encode-start records, the GOP and
// bit-rate rules, fades, encode-size alignment, the sample aspect ratio, VUI and cropping tables
// and the movie information of a stream.
#include <string.h>

#include <core/byteorder.h>
#include <core/print.h>
#include <dsp/iav_audio.h>
#include <mwsys/registry.h>

#include "recorder/rec_enc.h"
#include "recorder/recorder.h"

rec_video_settings G_rec_video = {
    .display_aspect = 0x1009,
    .vui_switch = 1,
    .first_gop_start_b = 1,
    .creation = {},
    .overlay_on = 1,
    .rescale_percent = 100,
    .idsp_cfg_count = 1,
    .blanking_mode = 2,
    .blank_duration = 0,
    .special_rot_ar = 0,
    .dram_mb_128 = 1,
    .frame_rate_div = 0,
    .input_mode = 2,
    .pad = 0,
    .vin_rate_code = {},
};

namespace {

constexpr UW IMG_ALGO_MOVIE_WORD = 0xc5001061;

rec_gop_setting gop_copy;

// Position of M in 1, 2, 4, 8, 16 counting from 1; 0 when M is not in the list.
unsigned gop_m_position(UB m)
{
    static constexpr UB list[] = {1, 2, 4, 8, 16};
    for (unsigned i = 0; i < sizeof list; i++)
        if (list[i] == m)
            return i + 1;
    return 0;
}

struct sar_row {
    UH aspect;
    UH w, h;
    UB idc;
    UH sar_w, sar_h, display_w;
};
constexpr sar_row sar_table[] = {
    {0x1009, 720, 480, 255, 32, 27, 854},  {0x1009, 720, 576, 255, 64, 45, 1024},
    {0x1009, 1440, 1088, 255, 4, 3, 1920}, {0x1009, 640, 480, 255, 4, 3, 854},
    {0x403, 720, 480, 255, 8, 9, 640},     {0x403, 720, 576, 255, 16, 15, 768},
    {0x403, 352, 240, 3, 0, 0, 320},       {0x403, 352, 288, 2, 0, 0, 384},
};

bool is_field(const rec_h264_config *c) { return c && c->field_enc == 2; }

// The VUI switch, the aspect ratio and the buffering figures by encode size (VUI steps 1, 2).
void vui_common(rec_h264_start *s, UW w, UW h, rec_movie_info *mi)
{
    if (G_rec_video.vui_switch & 1)
        s->vui_flags |= VUI_ENABLE;
    else
        s->vui_flags &= static_cast<UH>(~VUI_ENABLE);
    UH dw = mi ? mi->display_width : 0;
    rec_sar_of_size(&s->aspect_ratio_idc, &s->SAR_width, &s->SAR_height, w, h, &dw);
    if (mi)
        mi->display_width = dw;
    const bool sony = s->avc_bits & 1;
    s->num_reorder_frames = 1;
    if (h == 1088 || h == 816) {
        s->max_bytes_per_pic_denom = 0;
        s->max_dec_frame_buffering = 4;
    } else if (h == 720) {
        s->max_bytes_per_pic_denom = 0;
        s->max_dec_frame_buffering = 6;
    } else if (w == 848 && h == 480) {
        s->max_bytes_per_pic_denom = 0;
        s->max_dec_frame_buffering = sony ? 6 : 4;
    } else {
        s->max_bytes_per_pic_denom = 2;
        s->max_dec_frame_buffering = sony ? 3 : 4;
    }
}

UW ch_count(UW mode) { return mode >= 1 && mode <= 6 ? mode : 2; }

}  // namespace

void rec_h264_default_config(rec_h264_config *c)
{
    c->M = 3;
    c->N = 15;
    c->quality = 0;
    c->average_bitrate = 15000000;
    c->vbr_cntl = 0x30323232;
    c->vbr_setting = 1;
    c->allow_I_adv = 0;
    c->cpb_buf_idc = 1;
    c->rc_bits = 0;
    c->target_storage_space = 0;
    c->initial_fade_in_gain = 0;
    c->final_fade_out_gain = 0;
    c->idr_interval = 4;
    c->cpb_user_size = 0;
    c->audio_in_freq = 0;
    c->frame_sync = 0;
    c->field_enc = 1;
    c->vin_rate = 3;
    c->frame_rate = 3;
    c->iav_obj = 0;
}

void rec_start_record_default(rec_h264_start *s)
{
    s->start_encode_frame_no = -1;
    s->encode_duration = -1;
    s->is_flush = 1;
    s->enable_slow_shutter = 0;
    s->res_rate_min = 40;
    s->alpha = 0;
    s->beta = 0;
    s->en_loop_filter = 1;
    s->max_upsampling_rate = 2;
    s->slow_shutter_upsampling_rate = 1;
    s->avc_bits &= static_cast<UB>(~1u);
    s->num_reorder_frames = 1;
    s->log2_max_mv_length_horizontal = 16;
    s->log2_max_mv_length_vertical = 16;
    s->au_type = 1;
    s->aspect_ratio_idc = 1;
    constexpr UH set = VUI_ASPECT_INFO | VUI_OVERSCAN_INFO | VUI_OVERSCAN_APPROPRIATE | VUI_TIMING_INFO |
                       VUI_NAL_HRD | VUI_VCL_HRD | VUI_PIC_STRUCT | VUI_MV_OVER_PIC_BOUNDARIES;
    constexpr UH clear = VUI_ENABLE | VUI_BITSTREAM_RESTRICTION;
    s->vui_flags = static_cast<UH>((s->vui_flags | set) & ~clear);
    s->video_format = 5;
    s->colour_primaries = 1;
    s->transfer_characteristics = 1;
    s->matrix_coefficients = 1;
    s->frame_cropping_flag = 0;
    s->frame_crop_right_offset = 1440;
    s->frame_crop_bottom_offset = 1080;
    s->I_IDR_sp_rc_handle_mask = 12;
    s->IDR_QP_adj_str = 10;
    s->IDR_class_adj_limit = 3;
    s->I_QP_adj_str = 8;
    s->I_class_adj_limit = 3;
    s->firstGOPstartB = 1;
    s->intra16x16_bias = s->intra4x4_bias = s->inter16x16_bias = s->inter8x8_bias = 0;
    s->direct16x16_bias = s->direct8x8_bias = s->me_lambda_qp_offset = s->aqp_strength = 0;
}

void rec_set_gop(const rec_gop_setting *g, rec_h264_config *c)
{
    if (g->gop_mode == 0 && !G_rec_video.dram_mb_128)
        log_printf(" Encoding Advance_GOP maybe fail in DRAM_SIZE < 1GB ");
    c->quality = g->gop_mode == 1 ? 0 : static_cast<UB>(32 * gop_m_position(g->M) + 4);
    // An M of 0 or an N below M would divide by zero: nothing is rounded by a zero.
    const UB n = g->M ? static_cast<UB>(g->N - g->N % g->M) : g->N;
    const UW idr = n ? g->idr - g->idr % n : g->idr;
    c->M = g->M;
    c->N = n;
    c->idr_interval = n ? idr / n : 0;
    gop_copy = {g->gop_mode, g->M, n, static_cast<UB>(idr), g->extra};
    if (g->gop_mode >= 2 && g->M == 1) {
        c->cpb_buf_idc = 1;
        c->rc_bits = static_cast<UB>(1u << H264_EN_PANIC_RC_SHIFT | 1u << H264_CPB_CMP_IDC_SHIFT |
                                     2u << H264_FAST_RC_IDC_SHIFT);
        c->cpb_user_size = 15000000;
        c->quality = 0;
    } else {
        c->cpb_buf_idc = 1;
        c->rc_bits = 0;
        c->cpb_user_size = 0;
    }
}

void rec_get_gop(rec_gop_setting *out) { *out = gop_copy; }

void rec_set_bitrate_control(const rec_bitrate_request *r)
{
    rec_h264_config *c = r->config;
    rec_bitrate_setting *st = r->setting;
    rec_bitrate_summary *sum = r->summary;
    c->vbr_setting = st->brc_mode;
    c->vbr_cntl = r->vbr_cntl;
    c->average_bitrate = st->average;
    c->target_storage_space = 0;
    r->start->res_rate_min = G_recorder.res_rate_min;
    switch (st->brc_mode) {
    case BRC_VBR:
    case BRC_VBR_MON:
    case BRC_PCBR:
        if (st->brc_mode != BRC_VBR)
            c->vbr_setting = BRC_VBR;
        *sum = {st->brc_mode, {}, st->average, st->minimum, st->maximum};
        c->vbr_cbp_rate = static_cast<UW>((st->maximum / 1000) * 1.1);
        log_printf(st->brc_mode == BRC_VBR       ? "VBR min=%d  max =%d avg=%d"
                   : st->brc_mode == BRC_VBR_MON ? "VBRMON min=%d  max =%d avg=%d"
                                                 : "PCBR min=%d  max =%d avg=%d",
                   static_cast<int>(st->minimum), static_cast<int>(st->maximum), static_cast<int>(st->average));
        break;
    default:
        *sum = {st->brc_mode, {}, st->average, st->average, st->average};
        c->vbr_cbp_rate = st->average / 1000;
        break;
    }
    if (((r->vbr_cntl >> 8) & 0xff) == 0)
        c->vbr_cbp_rate = 0;
    if (sum->maximum < sum->average) {
        log_printf("max_brate %d < average_bitrate %d. be set equal", static_cast<int>(sum->maximum),
                   static_cast<int>(sum->average));
        sum->maximum = sum->average;
    }
    if (sum->minimum > sum->average) {
        log_printf("min_brate %d > average_bitrate %d. be set equal", static_cast<int>(sum->minimum),
                   static_cast<int>(sum->average));
        sum->minimum = sum->average;
    }
}

void rec_set_deblock(const UB setting[3], rec_h264_start *s)
{
    s->en_loop_filter = setting[0];
    s->alpha = static_cast<B>(setting[1]);
    s->beta = static_cast<B>(setting[2]);
}

double rec_frame_rate_of_code(UH code)
{
    if (code <= 1)
        return 30000.0 / 1001.0;
    if (code <= 3)
        return 60000.0 / 1001.0;
    return code;
}

UW rec_whole_fps_of_code(UW code) { return code <= 1 ? 30 : code <= 3 ? 60 : code; }

double rec_frame_rate(const rec_h264_config *c) { return rec_frame_rate_of_code(c->frame_rate); }

UH rec_fps_code(UW num, UW den)
{
    const UW q = den ? num / den : 0;
    switch (q) {
    case 29: return 1;
    case 59: return 3;
    case 119: return 120;
    default: return static_cast<UH>(q);
    }
}

namespace {

UH fade_frames(const rec_fade_setting *f, const rec_h264_config *c, bool fade_in)
{
    double frames = f->time_ms / 1000.0 * rec_frame_rate(c);
    if (fade_in && is_field(c))
        frames *= 2;
    return static_cast<UH>(frames);
}

// The fade times of the audio encode record, as set_audio_encode_fadeout reads them.
constexpr unsigned AUDIO_FADE_IN_AT = 104, AUDIO_FADE_OUT_AT = 106;

void fade_audio(UW time_ms, unsigned at)
{
    wr_le16(reinterpret_cast<UB *>(&G_recorder.audio) + at, time_ms);
    set_audio_encode_fadeout(&G_recorder.audio);
}

}  // namespace

void rec_set_fade_in(const rec_fade_setting *f, rec_h264_config *c, UH *frames)
{
    c->initial_fade_in_gain = f->gain;
    *frames = fade_frames(f, c, true);
    fade_audio(f->time_ms, AUDIO_FADE_IN_AT);
}

void rec_set_fade_out(const rec_fade_setting *f, rec_h264_config *c, UH *frames)
{
    c->final_fade_out_gain = f->gain;
    *frames = fade_frames(f, c, false);
    fade_audio(f->time_ms, AUDIO_FADE_OUT_AT);
}

void rec_align_encode_size(UH *w, UH *h, bool rotate, UB first_M)
{
    const UH wa = rotate && first_M == 1 ? 32 : 16;
    *w = static_cast<UH>((*w + wa - 1) & ~(wa - 1));
    *h = static_cast<UH>((*h + 15) & ~15u);
}

void rec_sar_of_size(UB *idc, UH *sar_w, UH *sar_h, UW width, UW height, UH *display_width)
{
    *idc = 1;
    *sar_w = 0;
    *sar_h = 0;
    for (const sar_row &r : sar_table)
        if (r.aspect == G_rec_video.display_aspect && r.w == width && r.h == height) {
            *idc = r.idc;
            *sar_w = r.idc > 1 ? r.sar_w : 0;
            *sar_h = r.idc > 1 ? r.sar_h : 0;
            *display_width = r.display_w;
            return;
        }
}

void rec_set_vui(rec_h264_start *s, UW enc_w, UW enc_h, UW main_w, UW main_h, const rec_h264_config *c,
                 rec_movie_info *mi)
{
    vui_common(s, enc_w, enc_h, mi);
    const bool field = is_field(c);
    s->frame_crop_left_offset = s->frame_crop_right_offset = s->frame_crop_top_offset = 0;
    switch (enc_h) {
    case 1088:
    case 368:
        s->frame_cropping_flag = 1;
        s->frame_crop_bottom_offset = field ? 2 : 4;
        return;
    case 816:
        s->frame_cropping_flag = 1;
        s->frame_crop_bottom_offset = field ? 1 : 3;
        return;
    case 272:
        s->frame_cropping_flag = 1;
        s->frame_crop_bottom_offset = field ? 0 : 1;
        return;
    default:
        break;
    }
    s->frame_cropping_flag = enc_w != main_w || enc_h != main_h;
    if (!s->frame_cropping_flag) {
        s->frame_crop_bottom_offset = 0;
        return;
    }
    // A main window larger than the encode window would give negative offsets: none then.
    const UW dw = enc_w > main_w ? (enc_w - main_w) / 2 : 0;
    const UW dh = enc_h > main_h ? (enc_h - main_h) / 2 : 0;
    UW left = dw / 2, right = (dw + 1) / 2, bottom = dh;
    if (field) {
        left /= 2;
        right /= 2;
        bottom /= 2;
    }
    s->frame_crop_left_offset = static_cast<UH>(left);
    s->frame_crop_right_offset = static_cast<UH>(right);
    s->frame_crop_bottom_offset = static_cast<UH>(bottom);
}

void rec_set_vui_third(rec_h264_start *s, UW enc_w, UW enc_h, rec_movie_info *mi) { vui_common(s, enc_w, enc_h, mi); }

void rec_fill_movie_info(const rec_movie_source *src, UB stream, rec_movie_info *mi)
{
    const rec_h264_config *c = src->config;
    UW multiplier = src->frame_multiplier ? src->frame_multiplier : 1;
    if (stream == 1 && c && src->other) {
        const UW r0 = rec_whole_fps_of_code(src->other->frame_rate);
        const UW r1 = rec_whole_fps_of_code(c->frame_rate);
        const UW ratio = r1 ? r0 / r1 : 0;
        if (r0 != r1 && ratio && multiplier / ratio)
            multiplier /= ratio;
    }
    memcpy(mi->creation, G_rec_video.creation, sizeof mi->creation);
    mi->stream = stream;
    mi->frame_multiplier = static_cast<UH>(multiplier);

    mi->audio_tag = src->audio_tag;
    mi->audio_duration = 0;
    if (src->audio_tag) {
        const bool half = src->audio_tag == REC_AUDIO_AAC_HALF || src->audio_tag == REC_AUDIO_AAC_MONO_HALF;
        mi->channels = src->audio_tag == REC_AUDIO_AAC_MONO_HALF ? 1 : ch_count(src->channel_mode);
        mi->sample_rate = half ? src->sample_rate / 2 : src->sample_rate;
        if (half)
            mi->samples_per_frame = 1024;
        else if (src->audio_tag == REC_AUDIO_ADPCM)
            mi->samples_per_frame = src->frame_size > 4 * mi->channels
                                        ? ((src->frame_size - 4 * mi->channels) * 2) / mi->channels + 1
                                        : 0;
        else
            mi->samples_per_frame = src->samples_per_frame;
        mi->bits_per_sample = src->bits_per_sample;
        mi->audio_obj = src->audio_obj;
        mi->audio_flag = src->audio_flag;
        mi->audio_duration = mi->sample_rate ? 90000u * mi->samples_per_frame / mi->sample_rate : 0;
    }

    mi->fourcc = src->fourcc;
    if (!src->fourcc || !c)
        return;
    mi->field_enc = c->field_enc;
    mi->quality = c->quality;
    mi->M = c->M;
    mi->N = c->N;
    mi->idr_interval = c->idr_interval;
    mi->time_scale = REC_TIME_SCALE;
    if (src->start) {
        mi->SAR_width = src->start->SAR_width;
        mi->SAR_height = src->start->SAR_height;
    }
    if (src->fourcc == REC_FOURCC_MJPG) {
        UW rate = src->mjpeg_rate;
        if (src->mjpeg_divider)
            rate /= src->mjpeg_divider;
        mi->tick = rate ? REC_TIME_SCALE / rate : 0;
        mi->M = mi->N = 1;
        mi->idr_interval = 1;
    } else {
        mi->tick = rec_stream_tick(c->frame_rate);
    }
    mi->tick *= multiplier;
    mi->duration = static_cast<UW>(static_cast<uint64_t>(mi->tick) * 90000 / mi->time_scale);
    mi->trick_num = src->trick_num;
    mi->trick_den = src->trick_den;
    if (!mi->trick_num || !mi->trick_den) {
        log_printf("trick_rec cannot set to 0, force 1");
        mi->trick_num = mi->trick_den = 1;
    } else {
        mi->tick = mi->tick * mi->trick_num / mi->trick_den;
    }
    if (c->iav_obj2) {
        mi->video_obj = c->iav_obj2;
        mi->video_obj2 = c->separate_obj2 ? 0 : c->iav_obj;
    } else {
        mi->video_obj = c->iav_obj;
        mi->video_obj2 = 0;
    }
    mi->first_gop_start_b = G_rec_video.first_gop_start_b;
    mi->b_start = G_rec_video.first_gop_start_b;
    UW word = 0;
    if (!src->yuv_pipe && VQP_img_algo_cmd(IMG_ALGO_MOVIE_WORD, reinterpret_cast<uintptr_t>(&word), 0) < 0)
        word = 0;
    mi->algo_word = word;
}

UW rec_stream_tick(UH code)
{
    if (code <= 1)
        return 6006;
    if (code <= 3)
        return 3003;
    return REC_TIME_SCALE / code;
}
