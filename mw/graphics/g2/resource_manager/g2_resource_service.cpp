// The resource service: the three resource objects behind one state record, the caller contexts
// of the G2 instances, the default resource paths, created bitmap ids and the resource commands.
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <storage/ff.h>
#include <storage/scardmgr.h>

#include "g2/g2_draw.h"
#include "res_internal.h"

// Routes bitmap, font and string requests to their objects, which share this one state record. The
// direct calls and g2_resflw_fun_cmd end in the same object functions; opens pass through
// open_kind first, which settles the file path. A get leaves its result in the current context
// slot, where the result getters fetch it, so the same context must be selected for both.
// g2_res_init has to run before g2_res_select_ctx, since clearing the state is what marks the
// slots free. The memory and file helpers here also serve the objects.
g2_res_state G_g2_res;

namespace {

constexpr const char *RES_PATH = "mw/graphics/g2/resource_manager/g2_resource_service";
constexpr int CARD_SLOT = 3, ROMFS_SLOT_NO = 25;
// Indexed by the object number, so the order must match the numbers of the bitmap, font and string
// objects.
constexpr const char *file_name[3] = {"bitmaps.bin", "fonts.bin", "strings.bin"};

// Forgets registered callbacks and opened sources too, so both have to be set up again afterwards.
// keep_extra is a copy, which lets g2_res_reset pass a field of the very record being wiped.
void clear_state(UW keep_extra)
{
    G_g2_res = g2_res_state{};
    // Slot 0 is the default context and takes no owner; -1 marks a free slot.
    for (int i = 1; i < G2_RES_CTX; i++) G_g2_res.ctx[i].owner = -1;
    G_g2_res.bmp.n_extra = keep_extra;
}

// A null path for a file source becomes the default path of that object. The built path lives on
// this stack frame, which suffices for fonts and strings because g2_res_open_path copies it.
int open_kind(int object, UW src, const void *arg)
{
    char path[G2_RES_PATH];
    if (src == G2_RES_SRC_CARD || src == G2_RES_SRC_ROMFS) {
        if (g2_res_make_path(static_cast<const char *>(arg), src, object, path) != 0) return -1;
        arg = path;
    }
    switch (object) {
    case G2_RES_BMP: return g2_bmp_obj_open(src, arg);
    case G2_RES_FONT: return g2_font_obj_open(src, arg);
    default: return g2_str_obj_open(src, arg);
    }
}

const void *table_arg(const void *tables, int object)
{
    // Null is passed on as null, which the font and string opens refuse; the address of a member
    // of a null pointer would get past their check.
    const g2_res_tables *t = static_cast<const g2_res_tables *>(tables);
    if (!t) return nullptr;
    return object == G2_RES_BMP ? static_cast<const void *>(&t->bmp)
           : object == G2_RES_FONT ? static_cast<const void *>(&t->font) : static_cast<const void *>(&t->str);
}

}  // namespace

// Keep *raw, not the returned address: it is what g2_res_release_buf takes. It is null after any
// failure, so cleanup code can test it.
void *g2_res_alloc(UW size, void **raw)
{
    void *a = nullptr;
    *raw = nullptr;
    if (!size || get_mpl_align_buf(&a, raw, size, 32, mpl_get_id(MPL_IDX_CACHED)) != 0 || !a) {
        *raw = nullptr;
        return nullptr;
    }
    // Callers count on the zeros: the font's per-range buffer list starts empty, and string data
    // gets its end mark this way.
    memset(a, 0, size);
    return a;
}

void g2_res_release_buf(void *raw)
{
    if (raw) rel_mpl_align_buf(raw, mpl_get_id(MPL_IDX_CACHED));
}

int g2_res_line_err(int line) { return g2_line_msg(line, RES_PATH); }

int g2_res_call(g2_res_cb cb, UW *rec, int line) { return cb ? cb(rec) : g2_res_line_err(line); }

int g2_res_open_path(char *path_buf, const char *path, int (*parse)(const char *path))
{
    if (!path) return -1;
    // Later loads reopen the file by path_buf, so after a failed parse it must again name the file
    // whose records are in use.
    char keep[G2_RES_PATH];
    memcpy(keep, path_buf, sizeof keep);
    strncpy(path_buf, path, G2_RES_PATH - 1);
    // strncpy leaves no terminator when it cuts a path longer than 63 characters.
    path_buf[G2_RES_PATH - 1] = 0;
    const int r = parse(path_buf);
    if (r != 0) memcpy(path_buf, keep, sizeof keep);
    return r;
}

bool g2_res_read_at(ff_file *f, UW off, void *buf, UW n)
{
    // A short read counts as failure, so true means all n bytes are in buf.
    return ff_fseek(f, off, 0) == 0 && ff_fread(buf, 1, n, f) == n;
}

UW g2_res_file_size(ff_file *f)
{
    if (ff_fseek(f, 0, 2) != 0) return 0;
    const int64_t n = ff_ftell(f);
    ff_fseek(f, 0, 0);
    // A size above 0x7fffffff is reported as 0, which the opens then refuse because their headers
    // do not fit.
    return n < 0 || n > 0x7fffffff ? 0 : UW(n);
}

extern "C" int g2_res_init(const g2_cfg *cfg)
{
    clear_state(cfg ? cfg->w[G2_CFG_RES_EXTRA_BMP] : 0);
    return 0;
}

extern "C" int g2_res_reset(void)
{
    clear_state(G_g2_res.bmp.n_extra);
    return 0;
}

// An owner that has a slot gets it back; otherwise it takes the first free one. owner must not be
// -1, the mark of a free slot. Slots are not handed back one by one here; clear_state frees them
// together.
extern "C" int g2_res_select_ctx(int owner)
{
    for (UW i = 1; i < G2_RES_CTX; i++)
        if (G_g2_res.ctx[i].owner == owner) return G_g2_res.cur = i, 0;
    for (UW i = 1; i < G2_RES_CTX; i++)
        if (G_g2_res.ctx[i].owner == -1) {
            G_g2_res.ctx[i].owner = owner;
            G_g2_res.cur = i;
            return 0;
        }
    return -1;   // all four belong to others: the current slot stays
}

extern "C" int g2_res_default_ctx(void) { return G_g2_res.cur = 0, 0; }
extern "C" int g2_res_set_bmp_group(UW g) { return g2_res_cur().group = g, 0; }
extern "C" int g2_res_get_bmp_group(UW *o) { return o ? (*o = g2_res_cur().group, 0) : -1; }
extern "C" int g2_res_set_font(UW f) { return g2_res_cur().font = f, 0; }
extern "C" int g2_res_get_font(UW *o) { return o ? (*o = g2_res_cur().font, 0) : -1; }
// Loaded glyph ranges are dropped with the change, and later text loads what it needs. The result
// is that of the release, so it can be an error although the language is already set.
extern "C" int g2_res_set_lang(UW l)
{
    g2_res_cur().lang = l;
    return g2_font_obj_release();
}
extern "C" int g2_res_get_lang(UW *o) { return o ? (*o = g2_res_cur().lang, 0) : -1; }
extern "C" int g2_res_get_bmp_result(const g2_bmp **o) { return o ? (*o = g2_res_cur().bmp, 0) : -1; }
extern "C" int g2_res_get_range_result(const g2_glyph_range **o) { return o ? (*o = g2_res_cur().range, 0) : -1; }
extern "C" int g2_res_get_str_result(const UH **o) { return o ? (*o = g2_res_cur().str, 0) : -1; }

extern "C" int g2_res_bmp_open(UW src, const void *arg) { return open_kind(G2_RES_BMP, src, arg); }
extern "C" int g2_res_font_open(UW src, const void *arg) { return open_kind(G2_RES_FONT, src, arg); }
extern "C" int g2_res_str_open(UW src, const void *arg) { return open_kind(G2_RES_STR, src, arg); }
extern "C" int g2_res_bmp_get(UW g, UW id) { return g2_bmp_obj_get(g, id); }
extern "C" int g2_res_bmp_set(UW g, UW id, g2_bmp *r) { return g2_bmp_obj_set(g, id, r); }
extern "C" int g2_res_font_get(UW f, UW c) { return g2_font_obj_get(f, c); }
extern "C" const g2_glyph_range *g2_res_font_get_direct(UW f, UW c, UW x) { return g2_font_obj_get_direct(f, c, x); }
extern "C" int g2_res_font_measure(UW f, const UH *t, UW n) { return g2_font_obj_measure(f, t, n); }
extern "C" int g2_res_str_get(UW l, UW id) { return g2_str_obj_get(l, id); }
extern "C" int g2_res_str_set(UW l, UW id, const UH *t) { return g2_str_obj_set(l, id, t); }
extern "C" int g2_res_bmp_release(void) { return g2_bmp_obj_release(); }
extern "C" int g2_res_font_release(void) { return g2_font_obj_release(); }
extern "C" int g2_res_str_release(void) { return g2_str_obj_release(); }

// out must hold G2_RES_PATH bytes. A given path is copied as it is, without regard to src; the
// default needs a card or ROMFS source.
extern "C" int g2_res_make_path(const char *path, UW src, int object, char *out)
{
    if (object < 0 || object > 2 || !out) return -1;
    if (path) {
        strncpy(out, path, G2_RES_PATH - 1);
        out[G2_RES_PATH - 1] = 0;
        return 0;
    }
    const char *base = src == G2_RES_SRC_CARD ? "d:\\resource\\" : src == G2_RES_SRC_ROMFS ? "z:\\" : nullptr;
    if (!base) return -1;
    strcpy(out, base);
    scardmgr_slot_info si{};
    // A drive letter from the card manager replaces the first character, so letter e gives
    // e:\resource\fonts.bin. If the query fails, the d or z of the base stays.
    if (scardmgr_get_slot_info(src == G2_RES_SRC_CARD ? CARD_SLOT : ROMFS_SLOT_NO, &si) == 0 && si.letter)
        out[0] = si.letter;
    strcat(out, file_name[object]);
    return 0;
}

// Created ids follow on up to n + n_extra - 1: with n 100 and n_extra 8 the last one is 107. A
// null out still uses up an id.
extern "C" int g2_resflw_create_bmp_id(UW *out)
{
    g2_res_bmp_obj &b = G_g2_res.bmp;
    if (b.next_id >= b.n + b.n_extra) {
        log_printf("g2_resflw_create_bmp_id: too many new bmp are created!");
        return -1;
    }
    if (out) *out = b.next_id;
    b.next_id++;
    return 0;
}

// p2 is the address of a word array whose layout depends on the command.
extern "C" int g2_resflw_fun_cmd(UW cmd, UW, UW p2)
{
    const UW *a = reinterpret_cast<const UW *>(p2);
    const UW code = cmd & ~G2_CMD_IGNORED_BITS;
    // A new bitmap id may be asked for without parameters; the other commands read a[0] at once.
    if (!a && code != G2_RES_NEW_BMP_ID) return -1;
    switch (code) {
    case G2_RES_OPEN: {
        // each kind the flags name, bitmaps first; the first failure is the result
        const UW flags = a[0], src = a[1];
        const void *arg = reinterpret_cast<const void *>(a[2]);
        int result = 0;
        const UW order[3][2] = {{G2_RES_OPEN_BITMAPS, G2_RES_BMP}, {G2_RES_OPEN_FONTS, G2_RES_FONT},
                                {G2_RES_OPEN_STRINGS, G2_RES_STR}};
        for (const auto &o : order) {
            if (!(flags & o[0])) continue;
            const int obj = int(o[1]);
            // For a table source arg is the combined g2_res_tables, and each object gets its own
            // part. Otherwise arg is passed on, and a null path gives each kind its default file.
            const int r = open_kind(obj, src, src == G2_RES_SRC_TABLE ? table_arg(arg, obj) : arg);
            // A failure does not stop the loop; the remaining kinds are still opened.
            if (r != 0 && result == 0) result = r;
        }
        return result;
    }
    case G2_RES_STR_SET: return g2_res_str_set(a[0], a[1], reinterpret_cast<const UH *>(a[2]));
    case G2_RES_STR_GET: {
        const int r = g2_res_str_get(a[0], a[1]);
        // Written after a failed get too; for table and file sources the text is then null.
        if (a[2]) *reinterpret_cast<const UH **>(a[2]) = g2_res_cur().str;
        return r;
    }
    case G2_RES_STR_WIDTH: {
        const int r = g2_res_str_get(a[0], a[1]);
        const UH *s = g2_res_cur().str;
        const int w = s ? g2_res_font_measure(a[2] & 0xffffu, s, g2_wstrlen(s)) : 0;
        if (a[3]) *reinterpret_cast<UW *>(a[3]) = UW(w);
        // The result reports the string lookup alone. A font that cannot be found shows up as
        // width 0 with success.
        return r;
    }
    case G2_RES_NEW_BMP_ID: return g2_resflw_create_bmp_id(a ? reinterpret_cast<UW *>(a[0]) : nullptr);
    case G2_RES_BMP_SET: return g2_res_bmp_set(a[0], a[1], reinterpret_cast<g2_bmp *>(a[2]));
    case G2_RES_BMP_CB:
        G_g2_res.bmp_cb = {reinterpret_cast<g2_res_cb>(a[0]), reinterpret_cast<g2_res_cb>(a[1]),
                           reinterpret_cast<g2_res_cb>(a[2]), reinterpret_cast<g2_res_cb>(a[3])};
        return 0;
    // Register before opening the callback source, since that open calls font_cb.open at once. An
    // entry left null makes g2_res_call print the line message when it is used.
    case G2_RES_FONT_CB:
        G_g2_res.font_cb = {reinterpret_cast<g2_res_cb>(a[0]), reinterpret_cast<g2_res_cb>(a[1]),
                            reinterpret_cast<g2_res_cb>(a[2]), reinterpret_cast<g2_res_cb>(a[3]),
                            reinterpret_cast<g2_res_cb>(a[4])};
        return 0;
    case G2_RES_STR_CB:
        G_g2_res.str_cb = {reinterpret_cast<g2_res_cb>(a[0]), reinterpret_cast<g2_res_cb>(a[1]),
                           reinterpret_cast<g2_res_cb>(a[2]), reinterpret_cast<g2_res_cb>(a[3])};
        return 0;
    default:
        log_printf("g2_resflw_fun_cmd: unknown function serial no 0x%X", unsigned(cmd & 0xff));
        return -1;
    }
}
