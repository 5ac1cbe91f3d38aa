// Video pipeline set-up rules: rotated input and black bars, PIV blanking, stream windows and the
// IDSP clock estimate.
#include <string.h>

#include <core/print.h>
#include <mwsys/registry.h>

#include "recorder/rec_enc.h"
#include "recorder/rec_vpipe.h"
#include "recorder/recorder.h"

namespace {

UW up16(UW v) { return (v + 15) & ~15u; }

struct special_rot {
    UH main_w, rot_h;
    UW zoom;   // 16.16
};
constexpr UW Z(double v) { return static_cast<UW>(v * 65536.0); }
constexpr special_rot special_rot_table[] = {
    {720, 480, Z(1.5)},    {320, 240, Z(1.3333)}, {432, 240, Z(1.8)},     {480, 272, Z(1.7647)},
    {640, 480, Z(1.3333)}, {848, 480, Z(1.7667)}, {1440, 1088, Z(1.3235)}, {1920, 1088, Z(1.7647)},
};

// The rotated encode width by the display aspect word.
UW rotated_width(UW h)
{
    switch (G_rec_video.display_aspect) {
    case 0x403: return h == 1088 ? 810 : h * 3 / 4;
    case 0x1009: return h == 1088 ? 607 : h * 9 / 16;
    case 0x302: return h == 1088 ? 720 : h * 2 / 3;
    case 0x1509: return h == 1088 ? 462 : h * 9 / 21;
    default: log_printf("rot AR=%x", static_cast<unsigned>(G_rec_video.display_aspect)); return h;
    }
}

}  // namespace

int rec_venc_rotation_chk(rec_rotation *r)
{
    r->result = 0;
    r->enc_w = r->main_w;
    r->enc_h = r->main_h;
    r->movie_w = r->main_w;
    r->movie_h = r->main_h;
    r->zoom = 0x10000;
    r->rot_h = r->main_h;
    if (!(r->flags & (ROT_90 | ROT_MIRROR)))
        return 0;
    if (G_rec_video.special_rot_ar) {
        bool found = false;
        if (r->main_w == 1280) {
            r->rot_h = r->main_h == 720 ? 720 : 960;
            r->zoom = r->main_h == 720 ? Z(1.7778) : Z(1.3333);
            found = true;
        }
        for (const special_rot &s : special_rot_table)
            if (s.main_w == r->main_w) {
                r->rot_h = s.rot_h;
                r->zoom = s.zoom;
                found = true;
            }
        if (!found)
            log_printf("rec_venc_rotation_chk: Unsupported ZQ2 resolution: %d x %d", r->main_w, r->main_h);
    } else {
        const UW w = up16(rotated_width(r->main_h));
        if (r->black_bar) {
            const UW bar = r->main_w > w ? up16((r->main_w - w) / 2) : 0;
            const UW ew = bar * 2 + w;
            if (ew <= 320) {
                log_printf("encode_w of black bar is out of spec, this value should be large than 320    %d",
                           static_cast<int>(ew));
                r->result = -1;
                return -1;
            }
            r->enc_w = static_cast<UH>(ew);
            log_printf("vert_black_bar_MB_width, user set to  %d", static_cast<int>(bar / 16));
        } else {
            r->enc_w = static_cast<UH>(w);
            r->movie_w = static_cast<UH>(w);
            r->movie_h = r->main_h == 1088 ? 1080 : r->main_h;
        }
    }
    UW rec[3] = {r->flags, r->zoom, r->rot_h};
    VQP_sensor_img_cmd(SIMG_ROTATION_RESULT, static_cast<UW>(reinterpret_cast<uintptr_t>(rec)), 0);
    return 0;
}

UW rec_piv_blank_period(const rec_piv_blank_in *in)
{
    const UW vb = in->vb_us;
    UW d;
    if ((in->flags & 1) || ((in->flags & 2) && in->tv_shows_video)) {
        d = vb >= 800 ? 0 : PIV_BLANK_SKIP;
    } else if (in->piv_mode) {
        static constexpr UW lim[] = {800, 1500, 2000, 5000, 10000, 20000};
        static constexpr UW val[] = {PIV_BLANK_SKIP, 0, 0x808, 0x707, 0x606, 0x605, 0x505};
        unsigned i = 0;
        while (i < 6 && vb >= lim[i])
            i++;
        d = val[i];
    } else {
        static constexpr UW lim[] = {800, 1000, 1200, 1500, 2000, 5000, 10000, 20000};
        static constexpr UW val[] = {PIV_BLANK_SKIP, 0, 0x808, 0x707, 0x606, 0x505, 0x404, 0x403, 0x303};
        unsigned i = 0;
        while (i < 8 && vb >= lim[i])
            i++;
        d = val[i];
    }
    if (d == PIV_BLANK_SKIP && in->width > 1920) {
        log_printf("skip mode of PIV only support  width <=1920 ,force to BLANKING = 0");
        d = 0;
    }
    log_printf("VB time %d   us,blank_period_duration=%x", static_cast<int>(vb), static_cast<unsigned>(d));
    return d;
}

int rec_setup_piv_params(rec_piv_request *r)
{
    if (r->yuv_input)
        return -1;
    UW w = r->width ? r->width : r->main_w, h = r->height ? r->height : r->main_h;
    w = up16(w);
    h = r->thumbnail ? up16(h) : (h + 7) & ~7u;
    r->piv_w = static_cast<UH>(r->rotated ? h : w);
    r->piv_h = static_cast<UH>(r->rotated ? w : h);
    UW d;
    switch (G_rec_video.blanking_mode) {
    case 0: d = PIV_BLANK_SKIP; break;
    case 1: d = G_rec_video.blank_duration; break;
    default: {
        if (r->vb_us < 800) {
            log_printf("vbtime is too short, must run skip mode.please set BLANKING_MODE to skip mode %d us",
                       static_cast<int>(r->vb_us));
            return -1;
        }
        const rec_piv_blank_in in = {r->vb_us, 0, 0, G_recorder.piv_mode, r->piv_w};
        d = rec_piv_blank_period(&in);
        break;
    }
    }
    log_printf("blank_period_duration =%x", static_cast<unsigned>(d));
    r->sn_flags = 0;
    if (d == 0x1ff) {
        d = 0x102;
        r->sn_flags = 0x40;
    } else if (d == 0xbb) {
        d = 0xff;
        r->sn_flags = 4;
    } else if (d == 0x1bb) {
        d = 0x102;
        r->sn_flags = 0x44;
    }
    r->duration = d;
    return 0;
}

UW rec_calc_stream_window(rec_stream_window *s, UH frame_rate_code)
{
    rec_still_window w = {};
    w.mode = 1;
    w.enlarge = s->enlarge;
    w.src_code = 0x4004;
    w.dst_code = s->field ? 0x7c00 : 0x3e00;
    w.alignment = s->rotated_m1 ? 32 : 16;
    w.max_w = s->max_w;
    w.max_h = s->max_h;
    w.width = s->width;
    w.height = s->height;
    w.centre_x = s->centre_x;
    w.centre_y = s->centre_y;
    rec_calc_still_window(&w);
    s->width = w.width;
    s->height = w.height;
    s->x = w.x;
    s->y = w.y;
    s->out_w = w.out_w;
    s->out_h = w.out_h;
    s->factor[0] = w.factor[0];
    s->factor[1] = w.factor[1];
    s->enlarge = w.enlarge;
    s->time_scale = REC_TIME_SCALE;
    s->tick = rec_stream_tick(frame_rate_code);
    log_printf("%d,  %d  ,%d", s->width, s->height, static_cast<int>(s->tick));
    return 0;
}

int rec_set_sec_stream_window(rec_stream_window *s, UH frame_rate_code, UH sys_w, UH sys_h)
{
    if (s->width > sys_w || s->height > sys_h) {
        log_printf("sec stream enc window bigger than system setting");
        return -1;
    }
    rec_calc_stream_window(s, frame_rate_code);
    return 0;
}

namespace {
UW last_rate_num = 30, last_rate_den = 1;
long long ll(uint64_t v) { return static_cast<long long>(v); }
uint64_t max64(uint64_t a, uint64_t b) { return a > b ? a : b; }
}  // namespace

void rec_estimate_idsp_load(const rec_idsp_load_in *in, rec_idsp_load *o)
{
    UW num = in->rate_num, den = in->rate_den;
    if (!in->frame_lines || !num || !den) {
        log_printf("ERROR!!!! sensor mode invalid!!!!");
        num = last_rate_num;
        den = last_rate_den;
    } else {
        last_rate_num = num;
        last_rate_den = den;
    }
    const double fps = static_cast<double>((num + den - 1) / den);
    const UW ratio = in->slow_ratio ? in->slow_ratio : 1;
    const UW lines = in->frame_lines ? in->frame_lines / ratio : in->cap_h;
    o->front = static_cast<uint64_t>(in->cap_w * static_cast<double>(lines) * fps / 2);
    log_printf("Front_end = (capture_width %d ) x ((capture_height+VB)%d) * %4f /2 = %lld", static_cast<int>(in->cap_w),
               static_cast<int>(lines), fps, ll(o->front));
    o->front = o->front * 105 / 100;

    const UW p = in->rescale_percent ? in->rescale_percent : 100;
    UW bw;
    if (in->oversampling) {
        bw = (in->cfa_w + 512) * p / 100;
        if (bw > 3328)
            bw = 3328;
    } else {
        bw = in->cfa_w * p / 100;
        if (bw > 1920)
            bw = 1920;
    }
    o->back_main = static_cast<uint64_t>(static_cast<double>(bw) * in->cfa_h * in->enc_fps);
    o->back_main = o->back_main * (in->vb_us < 200 ? 115 : 110) / 100;
    log_printf(in->oversampling
                   ? "back_end_main = ((Min(IDSP_BACKEND_MAX_OVERSMP_WIDTH=3328,(CFA_width=%d+512) "
                     "/CFA_H_rescale_factor))%d x (%f) x %f)*1.1 = %lld"
                   : "back_end_main = (Min(IDSP_BACKEND_MAX_WIDTH=1920,(CFA_width=%d /CFA_H_rescale_factor))%d x (%f) "
                     "x %f)*1.1 = %lld",
               static_cast<int>(in->cfa_w), static_cast<int>(bw), static_cast<double>(in->cfa_h), in->enc_fps,
               ll(o->back_main));

    const double pv_fps = in->pv_fps > 60 ? 60 : in->pv_fps;
    const double pr = in->pv_pixel_ratio > 0 ? in->pv_pixel_ratio : 1;
    o->back_preview = static_cast<uint64_t>(static_cast<double>(in->pv_w) * in->pv_h * pv_fps * pr);
    o->back_preview = o->back_preview * (in->main_w >= 1920 && !in->second_stream ? 110 : 105) / 100;
    log_printf("back_end_preview = %d x MAX(%d,%d,%d) x %f = %lld", static_cast<int>(in->pv_w),
               static_cast<int>(in->pv_h), 0, 0, pv_fps, ll(o->back_preview));

    const bool narrow = in->cap_w <= 2048;
    o->vin = static_cast<uint64_t>(in->cap_w * static_cast<double>(in->frame_lines) * fps / (narrow ? 4 : 2));
    log_printf(narrow ? "Vin = (vin_capture_width %d ) x (sensor_frame_height %d) * %4f /4 = %lld"
                      : "Vin = (vin_capture_width %d ) x (sensor_frame_height %d) * %4f /2 = %lld",
               static_cast<int>(in->cap_w), static_cast<int>(in->frame_lines), fps, ll(o->vin));
    uint64_t m = max64(o->vin, max64(o->front, max64(o->back_main, o->back_preview)));
    log_printf("max(vin=%lld,max(front_end, back_end_main, back_end_preview)*1.05) = %lld", ll(o->vin), ll(m));

    double mw = static_cast<double>(in->main_w) * in->main_h * fps;
    if (in->cap_h) {
        mw = mw * in->frame_lines / in->cap_h;
        if (in->cap_h > in->main_h && in->main_h)
            mw = mw * in->cap_h / in->main_h;
    }
    o->main_win = static_cast<uint64_t>(mw) * 110 / 100;
    m = max64(o->main_win, m);
    log_printf("max(main_win=%lld,max(vin,max(front_end, back_end_main, back_end_preview)*1.05)= %lld", ll(o->main_win),
               ll(m));
    o->piv = 0;
    if (in->sensor_input) {
        o->piv = static_cast<uint64_t>(static_cast<double>(in->piv_w) * in->piv_h * fps);
        m = max64(o->piv, m);
        log_printf("max(piv_idsp=%d,max(main_win,max(vin,max(front_end, back_end_main, back_end_preview)*1.05))= %lld",
                   static_cast<int>(o->piv), ll(m));
    }
    if (in->idsp_cfg_count > 2) {
        m = m * 110 / 100;
        log_printf("max_idsp * 1.10 for 2 idsp cfg feature = %lld", ll(m));
    }
    o->total = m;
    o->clock_mhz = static_cast<UW>(m / 1000000 + 1);
}

int rec_check_vin_rates(rec_h264_config *c, UB channel, UW enc_w, UW enc_h, UW vdsp_int_factor, UW frmon)
{
    const unsigned ch = channel < 2 ? channel : 0;
    rec_vin_info info;
    if (rec_vin_info_read(ch, &info) < 0)
        return -1;
    UW ratio = 0;
    if (VQP_img_algo_cmd(ALGO_SLOW_SHUTTER_RATIO, static_cast<UW>(reinterpret_cast<uintptr_t>(&ratio)), 0) < 0)
        ratio = 1;
    UH code;
    if (ratio < 1) {
        log_printf("slow shutter ratio is error value = %d", static_cast<int>(ratio));
        code = rec_fps_code(info.rate_scale, info.rate_units);
    } else {
        code = rec_fps_code(info.rate_scale * ratio, info.rate_units);
    }
    G_rec_video.vin_rate_code[ch] = code;
    const bool sensor = G_recorder.vin_src_type[ch] != 1;
    const UW div = G_rec_video.frame_rate_div ? G_rec_video.frame_rate_div : code < 61 && sensor ? 1 : 10;
    c->fr_bits = (c->fr_bits & ~H264_FR_DIV_MASK) | (div & H264_FR_DIV_MASK);
    if (code > 60 && vdsp_int_factor && code % vdsp_int_factor)
        log_printf("high frame rate  %d, vdsp_int_factor is not divisible", static_cast<int>(code));
    if (info.width && info.height && enc_w && enc_h && info.width * enc_h != info.height * enc_w)
        log_printf("Aspect Ration: vin_ar != encode_ar");
    mw_monitor_cmd(MON_FRAME_RATE, frmon, code);
    return 0;
}
