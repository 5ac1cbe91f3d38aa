// The face-detection front end: the software scaler and the row copier into the working image,
// the face kit's engines, the coordinate conversion, and the frame handlers that send the faces
// (and smiles) with the AE tile luma to the image-algorithm manager.
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <mwsys/registry.h>
#include <recorder/rec_codes.h>
#include <recorder/recorder.h>

#include "app3/app_face.h"
#include "app3/app_image.h"
#include "app3/app_rec.h"
#include "app3/facekit.h"

namespace {

constexpr UH A169 = 0x1009, A43 = 0x0403, A32 = 0x0302;
#define FACE_BASE_ROWS                                                                                            \
    {A169, 960, 180, 320, 180, 0x0102}, {A169, 960, 240, 320, 180, 0x0302}, {A43, 960, 240, 320, 240, 0x0102},    \
        {A43, 720, 240, 320, 240, 0x0105}, {A32, 960, 216, 320, 216, 0x0102}, {A32, 816, 240, 272, 180, 0x0302}
constexpr app_face_combo COMBOS[APP_FACE_COMBOS] = {
    FACE_BASE_ROWS, FACE_BASE_ROWS, FACE_BASE_ROWS,
    {A43, 240, 168, 240, 168, 0x0101}, {A43, 288, 240, 320, 180, 0x0301}, {A169, 320, 180, 320, 180, 0x0101},
    {A169, 320, 240, 320, 240, 0x0101}, {A169, 960, 360, 320, 180, 0x0d02}, {A43, 960, 480, 320, 240, 0x0d02},
    {A32, 960, 428, 320, 214, 0x0d02}, {A32, 800, 240, 360, 240, 0x0111}, {A32, 960, 208, 320, 208, 0x0102},
    {A169, 960, 176, 320, 176, 0x0102}, {A169, 960, 352, 320, 176, 0x0d02},
};
#undef FACE_BASE_ROWS
UW cached;

// Horizontal patterns over 16-bit units: the units kept of each group (11: three become four).
struct hpattern {
    UW group;
    UB keep[10];
    UW kept;
};
constexpr hpattern H_COPY = {1, {0}, 1};
constexpr hpattern H_THIRD = {3, {0}, 1};
constexpr hpattern H_NINE = {9, {0, 2, 4, 6}, 4};
constexpr hpattern H_TWENTY = {20, {1, 3, 5, 7, 9, 12, 14, 16, 18}, 9};
constexpr hpattern H_STRETCH = {3, {0, 1, 2, 2}, 4};

void row(const UH *src, UH *dst, UW units, const hpattern &p)
{
    UW o = 0;
    for (UW g = 0; g + p.group <= units; g += p.group)
        for (UW k = 0; k < p.kept; k++) dst[o++] = src[g + p.keep[k]];
}

}  // namespace

extern "C" const app_face_combo *app_face_combo_at(UW index) { return index < APP_FACE_COMBOS ? &COMBOS[index] : nullptr; }

extern "C" int app_face_find_combo(UW aspect, UW w, UW h)
{
    auto match = [&](UW i) { return COMBOS[i].aspect == aspect && COMBOS[i].src_w == w && COMBOS[i].src_h == h; };
    if (cached < APP_FACE_COMBOS && match(cached))
        return static_cast<int>(cached);
    for (UW i = 0; i < APP_FACE_COMBOS; i++)
        if (match(i)) {
            cached = i;
            return static_cast<int>(i);
        }
    return -1;
}

extern "C" int app_specific_software_scalar(const UB *src, UB *dst, UW src_pitch, const app_face_combo *c, UW rows)
{
    const UW product = (c->mode & 0xffu) * (c->mode >> 8);
    const hpattern *h = nullptr;
    bool three_of_four = false, every_second = false;
    switch (product) {
    case 1: h = &H_COPY; break;
    case 2: h = &H_THIRD; break;
    case 3: h = &H_COPY, three_of_four = true; break;
    case 5: h = &H_NINE; break;
    case 6: h = &H_THIRD, three_of_four = true; break;
    case 11: h = &H_STRETCH; break;
    case 17: h = &H_TWENTY; break;
    case 26: h = &H_THIRD, every_second = true; break;
    default: log_printf("ERR: app_specific_software_scalar : unsupport scale mode"); return -1;
    }
    const UW units = c->src_w / 2u;
    UW out = 0;
    for (UW r = 0; r < rows; r++) {
        if ((three_of_four && r % 4 == 2) || (every_second && r % 2))
            continue;
        const UH *s = reinterpret_cast<const UH *>(src + r * src_pitch);
        UH *d = reinterpret_cast<UH *>(dst + out * APP_FACE_W);
        if (h == &H_COPY)
            memcpy(d, s, c->src_w);
        else
            row(s, d, units, *h);
        out++;
    }
    return 0;
}

extern "C" int app_face_scale_main(UW aspect, const app_face_image *src, UB *work, UH *out_w, UH *out_h)
{
    const int i = app_face_find_combo(aspect, src->width, src->height);
    if (i < 0) {
        log_printf("ERR: face smile detection has not supported such scaling combination (ar, w, h) = (%d, %d, %d)",
                   static_cast<int>(aspect), src->width, src->height);
        return -1;
    }
    const app_face_combo &c = COMBOS[i];
    UB *luma = work, *chroma = work + APP_FACE_CHROMA_OFFSET;
    if (c.out_w < APP_FACE_W) {
        memset(luma, APP_FACE_PAD_Y, APP_FACE_W * APP_FACE_H);
        memset(chroma, APP_FACE_PAD_UV, APP_FACE_W * APP_FACE_H / 2u);
    } else if (c.out_h < APP_FACE_H) {
        memset(luma + c.out_h * APP_FACE_W, APP_FACE_PAD_Y, (APP_FACE_H - c.out_h) * APP_FACE_W);
        memset(chroma + c.out_h / 2u * APP_FACE_W, APP_FACE_PAD_UV, (APP_FACE_H - c.out_h) / 2u * APP_FACE_W);
    }
    const UB *sl = reinterpret_cast<const UB *>(static_cast<uintptr_t>(src->luma));
    const UB *sc = reinterpret_cast<const UB *>(static_cast<uintptr_t>(src->chroma));
    // The 4:2:0 chroma plane holds half the rows of the luma plane.
    if (app_specific_software_scalar(sl, luma, src->pitch, &c, c.src_h) < 0 ||
        app_specific_software_scalar(sc, chroma, src->pitch, &c, c.src_h / 2u) < 0)
        return -1;
    *out_w = c.out_w;
    *out_h = c.out_h;
    return 0;
}

extern "C" void app_face_convert(UW l, UW t, UW r, UW b, UW work_w, UW work_h, app_face_rect *out)
{
    out->left = l * 4096u / work_w;
    out->top = t * 4096u / work_h;
    out->right = r * 4096u / work_w;
    out->bottom = b * 4096u / work_h;
    out->width = out->right - out->left + 1;
    out->height = out->bottom - out->top + 1;
}

extern "C" int app_face_scale_second(const app_face_image *src, UB *work, UH *out_w, UH *out_h)
{
    const bool twice = src->format == 3;
    const UW w = src->width * (twice ? 2u : 1u), cw = w < APP_FACE_W ? w : APP_FACE_W;
    const UW rows = src->height < APP_FACE_H ? src->height : APP_FACE_H;
    const UB *planes[2] = {reinterpret_cast<const UB *>(static_cast<uintptr_t>(src->luma)),
                           reinterpret_cast<const UB *>(static_cast<uintptr_t>(src->chroma))};
    const UB pads[2] = {APP_FACE_PAD_Y, APP_FACE_PAD_UV};
    for (UW p = 0; p < 2; p++) {
        UB *dst = work + (p ? APP_FACE_CHROMA_OFFSET : 0);
        const UW n = p ? rows / 2u : rows, all = p ? APP_FACE_H / 2u : APP_FACE_H;
        for (UW r = 0; r < n; r++) {
            const UB *s = planes[p] + r * src->pitch;
            UB *d = dst + r * APP_FACE_W;
            if (twice)
                for (UW x = 0; x < cw; x++) d[x] = s[x / 2];
            else
                memcpy(d, s, cw);
            memset(d + cw, APP_FACE_PAD_Y, APP_FACE_W - cw);
        }
        memset(dst + n * APP_FACE_W, pads[p], (all - n) * APP_FACE_W);
    }
    *out_w = static_cast<UH>(cw);
    *out_h = static_cast<UH>(rows);
    return 0;
}

namespace {

constexpr UW TRACK_WORK = 1572864, SMILE_WORK = 204800;
constexpr W TRACK_PARAMS[3] = {2, 16, 5}, SMILE_PARAMS[3] = {12, 1, 1};
constexpr UB FACE_LIMIT = 5;

struct geometry {
    UW format, width, height, pitch;
    bool operator==(const geometry &) const = default;
};

// An engine of the kit with its work buffer, memory manager and the geometry it was made for.
struct kit_engine {
    void *work, *raw;
    facekit_mem mem;
    facekit_engine engine;
    geometry geo;
};

struct frontend_state {
    ID mutex;
    UB *work;
    UB source;
    UW runs;
    kit_engine track, smile;
    facekit_rect *smile_rects;   // 80 bytes
    W *smile_orient;             // 20 bytes
    void *smile_rects_raw, *smile_orient_raw;
    UW tracked_n;   // the last tracking's faces in working-image pixels
    facekit_rect tracked[APP_FACE_MAX];
    app_face_result face, smile_res;
};
constinit frontend_state fe{};

geometry geometry_of(const app_face_image *img) { return {img->format, img->width, img->height, img->pitch}; }

facekit_offscreen offscreen_of(const app_face_image *img, UW w, UW h)
{
    facekit_offscreen o{};
    o.format = img->format == 0 ? FACEKIT_FMT_NV21 : FACEKIT_FMT_NV12;
    o.width = w, o.height = h;
    o.pitch[0] = o.pitch[1] = img->pitch;
    o.plane[0] = reinterpret_cast<UB *>(static_cast<uintptr_t>(img->luma));
    o.plane[1] = reinterpret_cast<UB *>(static_cast<uintptr_t>(img->chroma));
    return o;
}

// The engine for this geometry: made on first use (its buffer taken once), made again when the
// geometry changes.
using init_fn = int (*)(facekit_mem, W, W, W, facekit_engine *);
using end_fn = int (*)(facekit_engine);
bool engine_for(kit_engine &k, const geometry &g, UW bytes, const W (&params)[3], init_fn init, end_fn end)
{
    if (k.engine && k.geo == g) return true;
    if (k.engine) {
        end(k.engine);
        facekit_mem_destroy(k.mem);
        k.engine = nullptr, k.mem = nullptr;
    }
    k.geo = g;
    if (!k.work && get_mpl_align_buf_heap(&k.work, &k.raw, bytes, 32, 1) != 0) {
        k.work = k.raw = nullptr;
        return false;
    }
    k.mem = facekit_mem_create(k.work, bytes);
    if (!k.mem || init(k.mem, params[0], params[1], params[2], &k.engine) != 0) {
        if (k.mem) facekit_mem_destroy(k.mem);
        k.mem = nullptr, k.engine = nullptr;
        return false;
    }
    return true;
}

// An entry of the record from a kit rectangle in working-image pixels.
void entry(app_face_result *rec, UW i, const facekit_rect &r, UW w, UW h, const UB extra[4])
{
    app_face_convert(static_cast<UW>(r.left), static_cast<UW>(r.top), static_cast<UW>(r.right), static_cast<UW>(r.bottom), w,
                     h, &rec->face[i]);
    memcpy(rec->face[i].extra, extra, 4);
}

void head(app_face_result *rec, int ok)
{
    rec->valid = 1;
    rec->limit = FACE_LIMIT;
    rec->status = ok ? 0 : 1;
    rec->frame_no = fe.runs;
}

struct hold {
    hold() { if (fe.mutex > 0) loc_mtx(fe.mutex); }
    ~hold() { if (fe.mutex > 0) unl_mtx(fe.mutex); }
};

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// The input aspect of the video input: its size's ratio nearest to 3:2, 4:3 or 16:9.
UW vin_aspect()
{
    rec_vin_info vin{};
    VQP_sensor_img_cmd(SIMG_CMD_VIN_INFO, 0, addr(&vin));
    if (vin.height == 0) return 0;
    const UW r = vin.width * 1000u / vin.height;
    if (r < 1416) return 0x0403;
    if (r < 1638) return 0x0302;
    return 0x1009;
}

// Steps 1 to 7 of a frame; false when the frame is dropped.
bool run_frame(const app_face_frame *frame, bool smile)
{
    app_face_result &f = fe.face, &s = fe.smile_res;
    memset(f.face, 0, sizeof f.face);
    f.count = 0;
    const bool second = app_rec_get_stream_mode() != 2 && fe.source == 1;
    const app_face_image &src = second ? frame->second : frame->main;
    UH first = 0, other = 0;
    app_img_tile_luma(0, &first, &other, reinterpret_cast<UB *>(f.tile));
    if (!fe.work) return false;
    UH w = 0, h = 0;
    const int r = second ? app_face_scale_second(&src, fe.work, &w, &h) : app_face_scale_main(vin_aspect(), &src, fe.work, &w, &h);
    if (r < 0) return false;
    const app_face_image work = {src.format, w, h, static_cast<UH>(APP_FACE_W), addr(fe.work), addr(fe.work + APP_FACE_CHROMA_OFFSET)};
    if (!(src.width - 1u < 4999u && src.pitch < 5000u && src.pitch != 0)) {
        log_printf_color(COLOR_RED, "Preview image width/height error");
        return false;
    }
    const int tracked = app_face_track(&work, &f);
    if (smile) {
        if (tracked == 0 && f.count > 0) {
            app_face_image view = work;
            view.width = static_cast<UH>(APP_FACE_W), view.height = static_cast<UH>(APP_FACE_H);
            app_face_smile(&view, &f, &s);
        } else {
            memset(s.face, 0, sizeof s.face);
            s.count = 0;
        }
        memcpy(s.tile, f.tile, sizeof s.tile);
    }
    return true;
}

}  // namespace

extern "C" int app_face_frontend_setup(ID mutex, UB *work, UB source)
{
    fe.mutex = mutex;
    fe.work = work;
    fe.source = source;
    return 0;
}

extern "C" int app_face_track(const app_face_image *img, app_face_result *face)
{
    const geometry g = geometry_of(img);
    facekit_faces out{};
    const bool ready = engine_for(fe.track, g, TRACK_WORK, TRACK_PARAMS, facekit_track_init, facekit_track_end);
    const facekit_offscreen o = offscreen_of(img, img->width, img->height);
    int r = -1;
    if (ready) {
        fe.runs++;
        r = facekit_track(fe.track.engine, &o, &out) == 0 ? 0 : -1;
    }
    head(face, r == 0);
    face->count = r == 0 ? static_cast<UH>(out.count < APP_FACE_MAX ? out.count : APP_FACE_MAX) : 0;
    for (UW i = 0; i < APP_FACE_MAX; i++) face->word[i] = i < face->count ? static_cast<UW>(out.word[i]) : 0;
    for (UW i = 0; i < face->count; i++) entry(face, i, out.rect[i], img->width, img->height, out.extra[i]);
    fe.tracked_n = face->count;
    memcpy(fe.tracked, out.rect, sizeof fe.tracked);
    return r;
}

extern "C" int app_face_smile(const app_face_image *img, const app_face_result *face, app_face_result *smile)
{
    memset(smile->face, 0, sizeof smile->face);
    memset(smile->word, 0, sizeof smile->word);
    smile->count = 0;
    if (!fe.smile_rects) {
        void *rects = nullptr, *orient = nullptr, *rects_raw = nullptr, *orient_raw = nullptr;
        if (get_mpl_align_buf_heap(&rects, &rects_raw, 5 * sizeof(facekit_rect), 32, 1) != 0 ||
            get_mpl_align_buf_heap(&orient, &orient_raw, 5 * sizeof(W), 32, 1) != 0) {
            if (rects_raw) rel_mpl_align_buf_heap(rects_raw, 1);
            head(smile, 0);
            return -1;
        }
        fe.smile_rects = static_cast<facekit_rect *>(rects), fe.smile_rects_raw = rects_raw;
        fe.smile_orient = static_cast<W *>(orient), fe.smile_orient_raw = orient_raw;
    }
    const bool ready = engine_for(fe.smile, geometry_of(img), SMILE_WORK, SMILE_PARAMS, facekit_smile_init, facekit_smile_end);
    // The tracked faces as the tracking gave them (working-image pixels), at most five.
    UW n = face->count < FACE_LIMIT ? face->count : FACE_LIMIT;
    if (n > fe.tracked_n) n = fe.tracked_n;
    for (UW i = 0; i < n; i++) {
        fe.smile_rects[i] = fe.tracked[i];
        fe.smile_orient[i] = 1;
    }
    W verdict[FACE_LIMIT] = {};
    const facekit_offscreen o = offscreen_of(img, img->width, img->height);
    const int r = ready && facekit_smile(fe.smile.engine, &o, fe.smile_rects, fe.smile_orient, n, verdict) == 0 ? 0 : -1;
    head(smile, r == 0);
    if (r == 0)
        for (UW i = 0; i < n; i++)
            if (verdict[i]) {
                smile->word[smile->count] = static_cast<UW>(verdict[i]);
                smile->face[smile->count] = face->face[i];
                smile->count++;
            }
    return r;
}

extern "C" int app_face_frame_handler(const app_face_frame *frame)
{
    hold h;
    if (run_frame(frame, false)) VQP_img_algo_cmd(APP_FACE_CMD_FACE, addr(&fe.face), 0);
    return 0;
}

extern "C" int app_facesmile_frame_handler(const app_face_frame *frame)
{
    hold h;
    if (run_frame(frame, true)) VQP_img_algo_cmd(APP_FACE_CMD_SMILE, addr(&fe.face), addr(&fe.smile_res));
    return 0;
}

extern "C" void app_face_frontend_reset(void)
{
    const struct {
        kit_engine *k;
        end_fn end;
    } engines[] = {{&fe.track, facekit_track_end}, {&fe.smile, facekit_smile_end}};
    for (const auto &e : engines) {
        if (e.k->engine) e.end(e.k->engine);
        if (e.k->mem) facekit_mem_destroy(e.k->mem);
        if (e.k->raw) rel_mpl_align_buf_heap(e.k->raw, 1);
    }
    if (fe.smile_rects_raw) rel_mpl_align_buf_heap(fe.smile_rects_raw, 1);
    if (fe.smile_orient_raw) rel_mpl_align_buf_heap(fe.smile_orient_raw, 1);
    fe = frontend_state{};
    cached = 0;
}
