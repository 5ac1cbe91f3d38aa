// The playback thumbnail service: the picture that stands for each file, the windows that show
// it, and the thumbnail pipe's commands.
#include <string.h>

#include <core/print.h>
#include <dmf/dcf_types.h>
#include <mw/avi.h>
#include <mw/exif.h>
#include <mw/format.h>
#include <mw/isodemux.h>
#include <mw/stream.h>
#include <mwsys/registry.h>
#include <player/plyr_thumb.h>

#include "app3/app_dmf.h"
#include "app3/app_format.h"
#include "app3/app_pipe.h"
#include "app3/app_playback.h"
#include "app3/app_rec.h"
#include "app3/app_stream.h"
#include "app3/app_tbs.h"
#include "app3/app_thumb.h"

#define PB "[RiviZoz - Playback] "

namespace {

UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

constexpr UW ROT_90 = 0x1000u, ROT_270 = 0x2000u, ROT_180 = 0x3000u;
constexpr UW COR_KIND_THM = 6u;
constexpr UW WIN_W = 960u, WIN_H = 720u;
constexpr UW RATIO_16_9 = 1777u, RATIO_4_3 = 1333u, RATIO_SQUARE = 1000u;
constexpr UW STREAM_BUF_SIZE = 0x80000u, STREAM_BUF_NUM = 4u;
constexpr UW CONTROL_BITS = 1u << 16;

struct thumb_state {
    UB mode = 0, skip_cor = 0;
    UH last_w = 0, last_h = 0;
    UW marker = 0;
    UW mode_3d = 0;
    char fail[TH_NAME_BYTES] = "";
    char aux[TH_NAME_BYTES] = "";
    char name3[TH_NAME_BYTES] = "";
};
thumb_state ts;

UW pipe() { return static_cast<UW>(app_pipe_get_plyr_pipe(APP_PIPE_PLYR_THUMB)); }
int tcmd(UW code, UW arg) { return VQP_player_cmd(code, pipe(), arg); }

void *pool_block(UW size)
{
    void *p = nullptr;
    if (VQP_player_cmd(PB_CMD_POOL_BLOCK, size, u(&p)) < 0 || !p)
        return nullptr;
    memset(p, 0, size);
    return p;
}

// A name into a 64-byte field: refused (false) when it does not fit.
bool put_name(char (&dst)[TH_NAME_BYTES], const char *src)
{
    if (!src || strlen(src) >= TH_NAME_BYTES)
        return false;
    memcpy(dst, src, strlen(src) + 1);
    return true;
}

struct streams {
    const stream_io_ops *file = nullptr, *async = nullptr;
    bool take()
    {
        if (app_stream_create(APP_STREAM_FILE, u(&file)) != 0 || !file)
            return false;
        if (app_stream_create(APP_STREAM_ASYNC, u(&async)) != 0 || !async)
            return false;
        flush();
        if (async->set) {
            async->set(nullptr, MW_STREAM_BUF_SIZE, STREAM_BUF_SIZE);
            async->set(nullptr, MW_STREAM_BUF_NUM, STREAM_BUF_NUM);
        }
        return true;
    }
    void flush()
    {
        if (async && async->func)
            async->func(MW_STREAM_FLUSH, 0, 0);
    }
    ~streams()
    {
        if (file)
            app_stream_delete(u(&file));
        if (async)
            app_stream_delete(u(&async));
    }
};

struct ctx_guard {
    fmt_media_ctx *m = nullptr;
    ~ctx_guard()
    {
        if (m)
            app_format_close_media_context(m);
    }
};

// A movie's thumbnail flag and size: the embedded thumbnail of an ISO file (its dimensions, or
// the movie's when they are not known) or an AVI file.
bool movie_thumb(const fmt_media_ctx *m, UW demux, UW *w, UW *h)
{
    const bool iso = static_cast<INT>(demux) == app_format_get_demux_id(APP_FMT_DEMUX_ISO);
    const bool flag = iso ? fmt_mc_u32(m, ISODEMUX_MV_THM_POS) && fmt_mc_u32(m, ISODEMUX_MV_THM_LEN)
                          : fmt_mc_u32(m, FMT_MV_AVI_THM_POS) && fmt_mc_u32(m, FMT_MV_AVI_THM_SIZE);
    *w = fmt_mc_u32(m, FMT_MV_WIDTH), *h = fmt_mc_u32(m, FMT_MV_HEIGHT);
    if (iso && fmt_mc_u16(m, ISODEMUX_MV_THM_DIMS) && fmt_mc_u16(m, ISODEMUX_MV_THM_DIMS + 2))
        *w = fmt_mc_u16(m, ISODEMUX_MV_THM_DIMS), *h = fmt_mc_u16(m, ISODEMUX_MV_THM_DIMS + 2);
    return flag;
}

bool segments_open(const char *name)
{
    const int parts = app_dmf_get_segment_num(DCF_RTYPE_VIDEO, u(name));
    for (int i = 1; i < parts; i++) {
        char part[128] = "";
        ctx_guard g;
        if (app_dmf_get_split_file(DCF_RTYPE_VIDEO, static_cast<UW>(i), u(part), u(name), 0) < 0 ||
            strlen(part) >= TH_NAME_BYTES || app_format_open_movie_context(part, &g.m, 0) != 0 || !g.m)
            return false;
    }
    return true;
}

// A fixed picture (logo or fail file): an image that opens; its thumbnail size.
int fixed_picture(const char *fn, const char *name, const char *what_kind, const char *what_valid, th_source *src,
                  UW *demux, UW *media)
{
    if (app_format_get_demux_info(name, demux, media) != 0 || *media != APP_FILE_IMAGE) {
        log_printf_color(COLOR_RED, PB "<%s> %s", fn, what_kind);
        return -1;
    }
    ctx_guard g;
    if (app_format_open_image_context(name, &g.m, 0) != 0 || !g.m) {
        log_printf_color(COLOR_RED, PB "<%s> %s", fn, what_valid);
        return -1;
    }
    const exif_image_info *im = exif_info_of(g.m);
    const exif_pic_rec &p = im->thumb.found ? im->thumb : im->main;
    src->is_image = 1, src->is_movie = 0;
    src->a = p.width, src->b = p.height;
    src->main_w = im->main.width, src->main_h = im->main.height;
    return 0;
}

UW rotation_of(UW orientation)
{
    switch (orientation) {
    case 6: return ROT_90;
    case 8: return ROT_270;
    case 3: return ROT_180;
    default: return 0;
    }
}

int add_file(const char *fn, const char *name, UB kind, UB slot, add_file_setting *set, int mpo)
{
    if (!set || !name) {
        log_printf_color(COLOR_RED, PB "<%s> No file", fn);
        return -1;
    }
    static th_motion_req rq;
    memset(&rq, 0, sizeof rq);
    streams s;
    if (!s.take()) {
        log_printf_color(COLOR_RED, PB "<%s> No file stream", fn);
        return -1;
    }
    char file[TH_NAME_BYTES] = "";
    if (!put_name(file, name)) {
        log_printf_color(COLOR_RED, PB "<%s> File name too long", fn);
        return -1;
    }
    if (app_format_get_media_type(file) == APP_FILE_PLAYLIST) {
        char clip[TH_NAME_BYTES] = "";
        app_plist_get_first_clip(name, clip, sizeof clip);
        clip[TH_NAME_BYTES - 1] = 0;
        memcpy(file, clip, sizeof file);
    }
    UW demux = 0, media = 0;
    const bool known = app_format_get_demux_info(file, &demux, &media) == 0;
    if (known && media == APP_FILE_MOVIE && !ts.skip_cor && !set->skip_cor && set->mode == 0) {
        char cor[128] = "";
        UW d2 = 0, m2 = 0;
        if (app_dmf_get_cor_file(DCF_RTYPE_VIDEO, COR_KIND_THM, u(file), u(cor), sizeof cor, 0) == 0 && cor[0] &&
            strlen(cor) < TH_NAME_BYTES && app_format_get_demux_info(cor, &d2, &m2) == 0) {
            memcpy(file, cor, strlen(cor) + 1);
            demux = d2, media = m2;
        }
    }
    th_source src{};
    bool readable = false;
    UW rotation = 0;
    if (known && media == APP_FILE_MOVIE) {
        ctx_guard g;
        if (app_format_open_movie_context(file, &g.m, 0) == 0 && g.m) {
            UW w = 0, h = 0;
            readable = movie_thumb(g.m, demux, &w, &h) && segments_open(file);
            if (readable) {
                src.is_movie = 1, src.a = w, src.b = h;
                src.ar_x = fmt_mc_u16(g.m, FMT_MV_PAR_X), src.ar_y = fmt_mc_u16(g.m, FMT_MV_PAR_Y);
                if (set->time < 0 || static_cast<UW>(set->time) > fmt_mc_u32(g.m, FMT_MV_DURATION))
                    set->time = 0;
            }
        }
    } else if (known && media == APP_FILE_IMAGE) {
        ctx_guard g;
        if (app_format_open_image_context(file, &g.m, 0) == 0 && g.m) {
            const exif_image_info *im = exif_info_of(g.m);
            readable = im->main.found && im->main.width && im->main.height;
            if (readable) {
                src.is_image = 1;
                src.main_w = im->main.width, src.main_h = im->main.height;
                const bool own_thumb = im->thumb.found && im->thumb.offset != im->main.offset;
                if (set->mode == 0 && own_thumb) {
                    src.a = im->thumb.width, src.b = im->thumb.height;
                } else if (set->mode == 3 && im->scr.found) {
                    src.a = im->scr.width, src.b = im->scr.height;
                } else {
                    set->mode = 1;
                    src.a = im->main.width, src.b = im->main.height;
                }
                rotation = rotation_of(im->orientation);
            }
        }
    } else if (known && media == APP_FILE_SOUND) {
        ctx_guard g;
        readable = app_format_open_sound_context(file, &g.m, 0) == 0 && g.m;
        if (readable) {
            if (fixed_picture(fn, TH_LOGO_FILE, "Logo file should be image file", "Logo file is not valid!!!", &src,
                              &demux, &media) != 0)
                return -1;
            memcpy(file, TH_LOGO_FILE, sizeof TH_LOGO_FILE);
            set->mode = 0, set->time = 0;
        }
    }
    if (!readable) {
        if (!ts.fail[0]) {
            log_printf_color(COLOR_RED, PB "<%s> No thumbnail fail file registered", fn);
            return -1;
        }
        if (fixed_picture(fn, ts.fail, "Thumbnail fail file should be image file",
                          "Thumbnail fail file is not valid!!!", &src, &demux, &media) != 0)
            return -1;
        memcpy(file, ts.fail, sizeof file);
        set->mode = 0, set->time = 0;
        rotation = 0;
    }
    src.mode = static_cast<UB>(set->mode);
    src.stereo = set->stereo == 3;
    rq.kind = kind, rq.slot = slot;
    rq.rotation = static_cast<UH>(rotation);
    memcpy(rq.name, file, sizeof rq.name);
    rq.mode = static_cast<UB>(set->mode);
    rq.time = set->time;
    rq.strio0 = rq.strio1 = u(s.file);
    rq.stream_id = 0;
    rq.demux = demux, rq.media = media;
    app_pback_thumb_windows(&src, set, mpo, &rq);
    rq.src_x &= 0xfffeu, rq.src_w &= 0xfffeu;
    ts.last_w = rq.src_w, ts.last_h = rq.src_h;
    // The pipe answers the slot add at once and keeps its own copy: the request needs no block
    // of the player's pool (one per file would never come back).
    static plyr_thumb_add_req sent;
    app_pback_thumb_slot_req(&rq, mpo, &sent);
    const int r = tcmd(TH_CMD_ADD, u(&sent));
    s.flush();
    return r;
}

// The window of a square layout for an image shown from its embedded thumbnail: the main
// picture's proportions decide how much of the thumbnail (whose frame may be letterboxed) shows.
void square_from_thumb(const th_source *s, th_motion_req *rq)
{
    const UW a = s->a, b = s->b;
    const UW lo = s->main_w < s->main_h ? s->main_w : s->main_h, hi = s->main_w < s->main_h ? s->main_h : s->main_w;
    const UW r = hi ? 10u * lo / hi : 10u;
    const bool tall = b >= a;
    if (r < 6) {
        rq->src_x = tall ? 15 : 35, rq->src_y = tall ? 35 : 15, rq->src_w = rq->src_h = 90;
    } else if (r == 6) {
        rq->src_x = tall ? 7 : 27, rq->src_y = tall ? 27 : 7, rq->src_w = rq->src_h = 106;
    } else if (tall) {
        rq->src_x = 0, rq->src_y = static_cast<UH>((b - a) / 2), rq->src_w = rq->src_h = static_cast<UH>(a);
    } else {
        rq->src_x = static_cast<UH>((a - b) / 2), rq->src_y = 0, rq->src_w = rq->src_h = static_cast<UH>(b);
    }
}

void centred_square(const th_source *s, th_motion_req *rq)
{
    const UW side = s->a < s->b ? s->a : s->b;
    rq->src_x = static_cast<UH>((s->a - side) / 2), rq->src_y = static_cast<UH>((s->b - side) / 2);
    rq->src_w = rq->src_h = static_cast<UH>(side);
}

// The source window of a 3-D view (left 1, right 2) across a width `span` of the picture.
void view_window(float z_or_shift, bool zoom, int view, UW a, UW b, UW half, th_motion_req *rq, bool whole_image)
{
    const float sh = z_or_shift;
    if (zoom) {
        const float z = sh;
        const UW w = static_cast<UW>(half / z), h = static_cast<UW>(b / z);
        rq->src_w = static_cast<UH>(w), rq->src_h = static_cast<UH>(h);
        rq->src_y = static_cast<UH>(b / 2 - h / 2);
        if (whole_image)
            rq->src_x = static_cast<UH>(a / 2 - w / 2);
        else
            rq->src_x = static_cast<UH>(view == 1 ? a / 4 - w / 2 : a - a / 4 - w / 2);
        return;
    }
    if (sh < 0) {
        rq->src_w = static_cast<UH>(half * -sh);
        if (whole_image)
            rq->src_x = static_cast<UH>(view == 1 ? a * (1 + sh) : 0);
        else
            rq->src_x = static_cast<UH>(view == 1 ? half * (1 + sh) : half);
    } else {
        rq->src_w = static_cast<UH>(half * sh);
        if (whole_image)
            rq->src_x = static_cast<UH>(view == 1 ? 0 : a * (1 - sh));
        else
            rq->src_x = static_cast<UH>(view == 1 ? 0 : half * (2 - sh));
    }
}

float zoom_of(const char *fn, const add_file_setting *set)
{
    if (set->zoom == 0) {
        log_printf_color(COLOR_RED, PB "<%s> pb_zoom should not be 0,", fn);
        return 1.0f;
    }
    return set->zoom / 100.0f;
}

void windows_3d(const th_source *s, const add_file_setting *set, int mpo, th_motion_req *rq)
{
    const char *fn = mpo ? "app_pback_thumb_mpo_add_motion_file" : "app_pback_thumb_add_motion_file";
    const UW a = s->a, b = s->b;
    const bool m13 = s->mode == 1 || s->mode == 3;
    const bool zoom = set->shift == 1.0f;
    const int view = set->view;
    if (view == 1 || view == 2) {
        rq->src_y = 0, rq->src_h = static_cast<UH>(b);
        const bool whole = mpo && s->is_image;
        if (!s->stereo) {
            rq->src_x = 0, rq->src_w = static_cast<UH>(a);
        } else if (!m13) {
            if (whole)
                rq->src_x = 0, rq->src_w = static_cast<UH>(a);
            else
                rq->src_x = static_cast<UH>(view == 1 ? 0 : a / 2), rq->src_w = static_cast<UH>(a / 2);
        } else {
            const float v = zoom ? zoom_of(fn, set) : set->shift;
            view_window(v, zoom, view, a, b, whole ? a : a / 2, rq, whole);
        }
        if (b == 0) {
            log_printf_color(COLOR_RED, PB "<%s> media_height should not be 0,", fn);
            rq->ratio = 0;
            return;
        }
        if (!mpo) {
            if (ts.mode_3d == 1) {
                if (s->stereo && m13 && !zoom)
                    rq->ratio = (rq->src_w / 2u) * 1000u / b;
                else if (s->is_image && s->stereo && s->mode == 1)
                    rq->ratio = (a / 4u) * 1000u / b;
                else
                    rq->ratio = (a / 2u) * 1000u / b;
            } else {
                rq->ratio = (s->is_image && s->mode == 1 ? rq->src_w : a) * 1000u / b;
            }
        } else {
            if (ts.mode_3d == 1 && s->stereo && m13 && !zoom)
                rq->ratio = (rq->src_w / 2u) * 1000u / b;
            else if (ts.mode_3d == 1 || (ts.mode_3d == 0 && s->stereo && s->mode != 1))
                rq->ratio = (a / 2u) * 1000u / b;
            else
                rq->ratio = a * 1000u / b;
            if (s->is_image)
                rq->stereo_view = view == 2 ? 1 : 0, rq->stereo_b = 0;
        }
        return;
    }
    // the whole picture
    rq->src_x = rq->src_y = 0, rq->src_w = static_cast<UH>(a), rq->src_h = static_cast<UH>(b);
    if (s->is_movie) {
        if (s->ar_y == 0) {
            log_printf_color(COLOR_RED, PB "<%s> p_movie->ar_y should not be 0,", fn);
            rq->ratio = 0;
        } else {
            rq->ratio = s->ar_x * 1000u / s->ar_y;
        }
        return;
    }
    if (!mpo && s->is_image && !s->stereo && s->mode == 0 && a && b && s->main_w && s->main_h) {
        const UW p = b * 1000u / a, m = s->main_h * 1000u / s->main_w;
        if (p != m) {
            rq->ratio = s->main_w * 1000u / s->main_h;
            if (p > m) {
                const UW y = ((p - m) * b / p + 1) / 2;
                rq->src_y = static_cast<UH>(y), rq->src_h = static_cast<UH>(b - 2 * y);
            } else {
                const UW x = ((m - p) * a / m + 1) / 2;
                rq->src_x = static_cast<UH>(x), rq->src_w = static_cast<UH>(a - 2 * x);
            }
            return;
        }
    }
    rq->ratio = b ? a * 1000u / b : 0;
}

}  // namespace

extern "C" void app_pback_thumb_windows(const th_source *s, const add_file_setting *set, int mpo, th_motion_req *rq)
{
    const UW a = s->a, b = s->b;
    if (set->layout == 0) {
        windows_3d(s, set, mpo, rq);
        return;
    }
    if (mpo) {
        rq->ratio = RATIO_SQUARE;
        centred_square(s, rq);
        return;
    }
    if (set->layout == 2 || set->layout == 3) {
        rq->ratio = set->layout == 2 ? RATIO_16_9 : RATIO_4_3;
        rq->src_x = rq->src_y = 0, rq->src_w = static_cast<UH>(a), rq->src_h = static_cast<UH>(b);
        th_fit_rec f{a, b, rq->rotation, 0, 0, static_cast<W>(WIN_W), static_cast<W>(WIN_H), rq->ratio};
        app_pback_thumb_fit_window(&f);
        rq->disp_x = static_cast<UH>(f.x), rq->disp_y = static_cast<UH>(f.y);
        rq->disp_w = static_cast<UH>(f.w), rq->disp_h = static_cast<UH>(f.h);
        return;
    }
    rq->ratio = RATIO_SQUARE;
    if (s->is_image && s->mode == 0)
        square_from_thumb(s, rq);
    else
        centred_square(s, rq);
}

extern "C" int app_pback_thumb_fit_window(th_fit_rec *f)
{
    if (!f || !f->width || !f->height)
        return -1;
    const bool turned = f->rotation == ROT_90 || f->rotation == ROT_270;
    const UW d = turned ? f->height * 1000u / f->width : f->width * 1000u / f->height;
    if (d == f->target || !f->target)
        return 0;
    if (d > f->target) {
        W nh = static_cast<W>(static_cast<uint64_t>(f->target) * static_cast<UW>(f->h) / d);
        nh += nh & 1;
        f->y = (f->h - nh) / 2, f->x = 0, f->h = nh;
    } else {
        W nw = static_cast<W>(static_cast<uint64_t>(d) * static_cast<UW>(f->w) / f->target);
        nw += nw & 1;
        f->x = (f->w - nw) / 2, f->y = 0, f->w = nw;
    }
    return 0;
}

// The pipe keeps a slot per file: the item kind is the slot's buffer type and the service slot
// its id; the slot's parameter record carries the picture's rotation, the time word (the file's
// identity, which the draw lists repeat), the picture mode, the streams and demuxer, the source
// kind, the display ratio, the display window (layouts 2 and 3; empty otherwise) as the
// picture's place in the slot buffer and the source window as its crop.
extern "C" void app_pback_thumb_slot_req(const th_motion_req *rq, int mpo, plyr_thumb_add_req *out)
{
    memset(out, 0, sizeof *out);
    out->type = rq->kind;
    out->id = rq->slot;
    memcpy(out->name, rq->name, sizeof out->name);
    out->name[sizeof out->name - 1] = 0;
    plyr_thumb_param &p = out->param;
    p.flags = rq->rotation;
    p.file_id = static_cast<UW>(rq->time);
    const bool movie = rq->media == APP_FILE_MOVIE;
    p.pic_mode = rq->mode;
    p.stream1 = rq->strio0, p.stream2 = rq->strio1;
    p.playlist_id = static_cast<W>(rq->stream_id);
    p.module_id = static_cast<W>(rq->demux);
    p.kind = movie ? TH_SRC_MOVIE : TH_SRC_JPEG;
    p.ratio = static_cast<W>(rq->ratio);
    p.x = rq->disp_x, p.y = rq->disp_y, p.w = rq->disp_w, p.h = rq->disp_h;
    p.multi = mpo ? 1 : 0;
    p.pic_index = rq->stereo_view;
    p.crop_x = rq->src_x, p.crop_y = rq->src_y, p.crop_w = rq->src_w, p.crop_h = rq->src_h;
}

extern "C" int app_pback_thumb_add_motion_file(const char *name, UB kind, UB slot, add_file_setting *set)
{
    return add_file("app_pback_thumb_add_motion_file", name, kind, slot, set, 0);
}
extern "C" int app_pback_thumb_mpo_add_motion_file(const char *name, UB kind, UB slot, add_file_setting *set)
{
    return add_file("app_pback_thumb_mpo_add_motion_file", name, kind, slot, set, 1);
}

extern "C" int app_pback_thumb_remove(UB kind, int handle)
{
    return tcmd(TH_CMD_REMOVE, (static_cast<UW>(kind) << 24) | (static_cast<UW>(handle) & 0xffu));
}

extern "C" int app_pback_thumb_decode(UW count, const UB *handles, const UB *flags, int variant)
{
    UW *rq = static_cast<UW *>(pool_block(12));
    UB *h = count ? static_cast<UB *>(pool_block(count)) : nullptr;
    UB *f = count ? static_cast<UB *>(pool_block(count)) : nullptr;
    if (!rq || (count && (!h || !f)))
        return -1;
    if (count) {
        memcpy(h, handles, count);
        memcpy(f, flags, count);
    }
    rq[0] = count, rq[1] = u(h), rq[2] = u(f);
    return tcmd(variant ? TH_CMD_DECODE | PB_CMD_WAIT : TH_CMD_DECODE, u(rq));
}

namespace {
int draw_with(UW code, const void *list)
{
    const pbthumb_draw_list *l = static_cast<const pbthumb_draw_list *>(list);
    // The player copies the page while it queues it, so one page serves every draw.
    static plyr_thumb_page_hdr hdr;
    static plyr_thumb_entry entries[PLYR_THM_PAGE_ENTRIES];
    if (app_pback_thumb_page_of(l, &hdr, entries) < 0)
        return -1;
    ts.marker = l->count ? TH_DRAW_MARKER : 0;
    return tcmd(code, u(&hdr));
}
}  // namespace

extern "C" int app_pback_thumb_draw(const void *list) { return draw_with(TH_CMD_DRAW, list); }
extern "C" int app_pback_thumb_draw_alt(const void *list) { return draw_with(TH_CMD_DRAW_ALT, list); }
extern "C" UW app_pback_thumb_get_draw_marker(void) { return ts.marker; }

extern "C" void app_pback_thumb_get_size(UH *w, UH *h)
{
    if (w)
        *w = ts.last_w;
    if (h)
        *h = ts.last_h;
}
extern "C" UB app_pback_thumb_get_mode(void) { return ts.mode; }
extern "C" void app_pback_thumb_set_mode(UB mode) { ts.mode = mode; }
extern "C" void app_pback_thumb_set_skip_cor_file(UB flag) { ts.skip_cor = flag ? 1 : 0; }
extern "C" void app_pback_thumb_set_3d_mode(UW mode) { ts.mode_3d = mode; }

namespace {
int set_file(char (&dst)[TH_NAME_BYTES], const char *name, UW code, const char *fn)
{
    if (!put_name(dst, name)) {
        log_printf_color(COLOR_RED, PB "<%s> File name too long", fn);
        return -1;
    }
    static UW rec[2];
    rec[0] = u(dst), rec[1] = static_cast<UW>(app_format_get_demux_id(APP_FMT_DEMUX_EXIF));
    return tcmd(code, u(rec));
}
}  // namespace

extern "C" int app_pback_thumb_set_fail_file(const char *name)
{
    return set_file(ts.fail, name, TH_CMD_FAIL_FILE, "app_pback_thumb_set_fail_file");
}
extern "C" int app_pback_thumb_get_logo_name(char *buf)
{
    if (!buf)
        return -1;
    memcpy(buf, ts.fail, sizeof ts.fail);
    return 0;
}
extern "C" int app_pback_thumb_set_aux_file(const char *name)
{
    return set_file(ts.aux, name, TH_CMD_AUX_FILE, "app_pback_thumb_set_aux_file");
}
extern "C" int app_pback_thumb_set_name3(const char *name)
{
    if (!put_name(ts.name3, name))
        return -1;
    return 0;
}
extern "C" int app_pback_thumb_get_name3(char *buf)
{
    if (!buf)
        return -1;
    memcpy(buf, ts.name3, sizeof ts.name3);
    return 0;
}

extern "C" void app_pback_set_pictures(const char *fail, const char *logo, const char *no_thumb)
{
    (void)logo;   // the logo's name is fixed where the sound files use it
    app_pback_thumb_set_fail_file(fail);
    app_pback_thumb_set_aux_file(no_thumb);
}

extern "C" UW app_pback_thumb_get_frame_addr(UW buffer, UW index)
{
    if (buffer > 1)
        return 0;
    static UW bufs[2][3];
    memset(bufs, 0, sizeof bufs);
    tcmd(TH_CMD_FRAME_BUFS, u(bufs));
    return bufs[buffer][0] + index * bufs[buffer][1] * bufs[buffer][2] * 2u;
}

extern "C" void app_pback_fill_black(UB *buf, UW plane)
{
    if (!buf)
        return;
    memset(buf, 0, plane);
    memset(buf + plane, 128, plane);
}

extern "C" int app_pback_thumb_cmd_1436(UW v)
{
    return tcmd(PB_CMD_ACTIVE, 0) ? tcmd(TH_CMD_1436, v) : 0;
}
extern "C" int app_pback_thumb_cmd_1240(UW v)
{
    static UW value;
    value = v;
    return tcmd(TH_CMD_1240, u(&value));
}
extern "C" int app_pback_thumb_cmd_1217(UW v) { return tcmd(PB_CMD_1217, v == 0 ? 0xffffffffu : 0u); }
extern "C" int app_pback_thumb_cmd_1246(UW v) { return tcmd(TH_CMD_1246, v); }
extern "C" int app_pback_thumb_cmd_1449(void) { return tcmd(TH_CMD_1449, 0); }

extern "C" int app_pback_thumb_set_param_123a(UB b, UW w0, UW w1, UW w2)
{
    static UW rec[4];
    rec[0] = b, rec[1] = w0, rec[2] = w1, rec[3] = w2;
    VQP_player_cmd(TH_CMD_PARAM_123A, static_cast<UW>(app_pipe_get_plyr_pipe(APP_PIPE_PLYR_PHOTO)), u(rec));
    return tcmd(TH_CMD_PARAM_123A, u(rec));
}

extern "C" int app_pback_thumb_cmd_1445(UW a, UW b, UW c, UW d, UW e, UW f, UW g, UW h, UW i, UW j, UW k, UW l)
{
    // two halves of 16 bytes: five 16-bit values, then a control word with bits 16-17 = 1
    struct half {
        UH v[5];
        UH pad;
        UW control;
    };
    static_assert(sizeof(half) == 16);
    static UW off[2], on[2], ba[2];
    off[0] = 0, off[1] = 1;
    tcmd(TH_CMD_1244, u(off));
    ba[0] = b, ba[1] = a;
    on[0] = 1, on[1] = u(ba);
    tcmd(TH_CMD_1244, u(on));
    half *blk = static_cast<half *>(pool_block(2 * sizeof(half)));
    int r = -1;
    if (blk) {
        const UW first[5] = {c, d, e, f, g}, second[5] = {h, i, j, k, l};
        for (int n = 0; n < 5; n++) blk[0].v[n] = static_cast<UH>(first[n]), blk[1].v[n] = static_cast<UH>(second[n]);
        blk[0].control = blk[1].control = CONTROL_BITS;
        r = tcmd(TH_CMD_1445, u(blk));
    }
    off[0] = 0, off[1] = 0;
    tcmd(TH_CMD_1244, u(off));
    return r;
}

extern "C" int app_pback_thumb_decode_status(UB *status, UB *status7)
{
    if (status) memset(status, 0, PBTHUMB_STATUS_BYTES);
    if (status7) memset(status7, 0, 7);
    // Sending TH_CMD_DECODE_STATUS would run a picture effect on the player and take its answer
    // for a status.
    log_printf_color(COLOR_RED, "[RiviZoz - ThumbAPI] thumbnail decode status not built: the player's 0x%x is a picture effect",
                     TH_CMD_DECODE_STATUS);
    return -1;
}

extern "C" int app_pback_thumb_capture(const UH win[6], const UW cap[6])
{
    if (!win || !cap)
        return -1;
    static pb_capture_request rq;
    memset(&rq, 0, sizeof rq);
    static char name[] = "E:\\1.JPG";
    rq.name = u(name);
    for (int n = 0; n < 4; n++) rq.win[n] = win[n];
    rq.main_w = win[4], rq.main_h = win[5];
    rq.movie_a = cap[0], rq.movie_b = cap[1];
    rq.scrn_w = static_cast<UH>(cap[2]), rq.scrn_h = static_cast<UH>(cap[3]);
    rq.scrn_fill[0] = 16, rq.scrn_fill[1] = rq.scrn_fill[2] = 128;
    rq.pic_handle = cap[4];
    rq.field_mode = cap[5];
    int r = app_pback_give_capture(PB_CAPKIND_SNAPSHOT, PB_CAPTYPE_SNAPSHOT, &rq);
    if (r < 0)
        return r;
    r = app_rec_exec_capture(APP_PIPE_FLAG_WAIT);
    for (int n = 0; n < 500 && app_pipe_rec_state(APP_PIPE_REC_PBCAP) != 0; n++) dly_tsk(10);
    return r;
}

extern "C" void app_pback_thumb_reset(void) { ts = thumb_state{}; }
