// The face kit's stand-in: the kit's calls and their checks, the faces from the script.
#include <string.h>

#include "app3/facekit.h"

namespace {

constexpr UW MEM_MIN = 4096;

struct engine_rec {
    UB kind;   // 1 tracking, 2 smile
    UB live;
    W params[3];
};

struct kit_state {
    UW n;
    facekit_rect rect[FACEKIT_MAX_FACES];
    W word[FACEKIT_MAX_FACES], smile[FACEKIT_MAX_FACES];
    int fail;
    engine_rec engines[4];
    facekit_counts counts;
};
constinit kit_state kit{};

int start(facekit_mem mem, UB kind, W a, W b, W c, facekit_engine *out)
{
    if (!mem || !out) return -2;
    for (engine_rec &e : kit.engines)
        if (!e.live) {
            e = engine_rec{kind, 1, {a, b, c}};
            *out = &e;
            return 0;
        }
    return -3;
}
int end(facekit_engine p, UB kind)
{
    engine_rec *e = static_cast<engine_rec *>(p);
    if (!e || !e->live || e->kind != kind) return -2;
    e->live = 0;
    return 0;
}
bool live(facekit_engine p, UB kind)
{
    const engine_rec *e = static_cast<const engine_rec *>(p);
    return e && e->live && e->kind == kind;
}
bool picture_ok(const facekit_offscreen *img)
{
    return img && img->plane[0] && img->plane[1] && img->width && img->height && img->pitch[0] >= img->width &&
           (img->format == FACEKIT_FMT_NV12 || img->format == FACEKIT_FMT_NV21);
}

}  // namespace

extern "C" facekit_mem facekit_mem_create(void *buf, UW size) { return buf && size >= MEM_MIN ? buf : nullptr; }
extern "C" void facekit_mem_destroy(facekit_mem) {}

extern "C" int facekit_track_init(facekit_mem mem, W a, W b, W faces, facekit_engine *out)
{
    const int r = start(mem, 1, a, b, faces, out);
    if (r == 0) kit.counts.track_inits++;
    return r;
}
extern "C" int facekit_track_end(facekit_engine e)
{
    const int r = end(e, 1);
    if (r == 0) kit.counts.track_ends++;
    return r;
}
extern "C" int facekit_smile_init(facekit_mem mem, W a, W b, W c, facekit_engine *out)
{
    const int r = start(mem, 2, a, b, c, out);
    if (r == 0) kit.counts.smile_inits++;
    return r;
}
extern "C" int facekit_smile_end(facekit_engine e)
{
    const int r = end(e, 2);
    if (r == 0) kit.counts.smile_ends++;
    return r;
}

// The scripted faces that lie inside the picture, at most the engine's face limit.
extern "C" int facekit_track(facekit_engine e, const facekit_offscreen *img, facekit_faces *out)
{
    if (!live(e, 1) || !picture_ok(img) || !out) return -2;
    kit.counts.runs++;
    kit.counts.last = *img;
    memset(out, 0, sizeof *out);
    if (kit.fail) return -1;
    const W limit = static_cast<const engine_rec *>(e)->params[2];
    for (UW i = 0; i < kit.n && static_cast<W>(out->count) < limit; i++) {
        const facekit_rect &r = kit.rect[i];
        if (r.left < 0 || r.top < 0 || r.right >= static_cast<W>(img->width) || r.bottom >= static_cast<W>(img->height) ||
            r.right < r.left || r.bottom < r.top)
            continue;
        out->rect[out->count] = r;
        out->word[out->count] = kit.word[i];
        memcpy(out->extra[out->count], &i, 4);
        out->count++;
    }
    return 0;
}

// A face smiles as the script says for the scripted face of the same rectangle.
extern "C" int facekit_smile(facekit_engine e, const facekit_offscreen *img, const facekit_rect *rect, const W *orientation,
                             UW n, W *verdict)
{
    if (!live(e, 2) || !picture_ok(img) || (n && (!rect || !orientation || !verdict))) return -2;
    if (kit.fail) return -1;
    for (UW i = 0; i < n; i++) {
        verdict[i] = 0;
        for (UW k = 0; k < kit.n; k++)
            if (!memcmp(&kit.rect[k], &rect[i], sizeof rect[i])) verdict[i] = kit.smile[k];
    }
    return 0;
}

extern "C" void facekit_script(const facekit_rect *rect, const W *word, const W *smile, UW n)
{
    kit.n = n < FACEKIT_MAX_FACES ? n : FACEKIT_MAX_FACES;
    for (UW i = 0; i < kit.n; i++) {
        kit.rect[i] = rect[i];
        kit.word[i] = word ? word[i] : 0;
        kit.smile[i] = smile ? smile[i] : 0;
    }
}
extern "C" void facekit_script_fail(int fail) { kit.fail = fail; }
extern "C" void facekit_get_counts(facekit_counts *out) { *out = kit.counts; }
extern "C" void facekit_reset(void) { kit = kit_state{}; }
