// The string object: strings.bin from a file source (the language table read at open, a
// language's strings loaded on its first get), a caller's table, or callbacks.
#include <string.h>

#include <core/byteorder.h>
#include <storage/ff.h>

#include "g2/g2_draw.h"
#include "res_internal.h"

g2_str_last_set G_g2_str_last_set;

namespace {

g2_res_str_obj &so() { return G_g2_res.str; }

int open_file(const char *path)
{
    ff_file *f = ff_fopen(path, "r");
    if (!f) return -1;
    const UW fsz = g2_res_file_size(f);
    UB h[G2_STR_FILE_HDR];
    if (!g2_res_read_at(f, 0, h, sizeof h)) return ff_fclose(f), -1;
    const UW version = rd_le16(h + 2), langs = rd_le16(h + 6), strs = rd_le16(h + 8);
    if (G2_STR_FILE_HDR + uint64_t(langs) * 8 > fsz) return ff_fclose(f), -1;
    void *raw, *traw;
    UW *tbl = static_cast<UW *>(g2_res_alloc(langs * 12 + 4, &raw));
    UB *words = static_cast<UB *>(g2_res_alloc(langs * 8 + 4, &traw));
    if (!tbl || !words || !g2_res_read_at(f, G2_STR_FILE_HDR, words, langs * 8)) {
        if (tbl) g2_res_release_buf(raw);
        if (words) g2_res_release_buf(traw);
        return ff_fclose(f), -1;
    }
    ff_fclose(f);
    so().ptrs = reinterpret_cast<const UH ***>(tbl);
    so().sizes = tbl + langs;
    so().offs = tbl + 2 * langs;
    for (UW l = 0; l < langs; l++) {
        so().sizes[l] = rd_le32(words + 4 * l);
        so().offs[l] = rd_le32(words + 4 * (langs + l));
    }
    g2_res_release_buf(traw);
    so().version = version;
    so().langs = langs;
    so().strs = strs;
    so().file_size = fsz;
    return 0;
}

// Loads language l: false when its block does not lie in the file or memory cannot be had.
bool load(UW l)
{
    const UW n = so().strs, size = so().sizes[l], off = so().offs[l];
    if (uint64_t(off) + 4ull * n + size > so().file_size) return false;
    void *praw, *oraw, *draw;
    const UH **ptrs = static_cast<const UH **>(g2_res_alloc(n * 4 + 4, &praw));
    UB *offs = static_cast<UB *>(g2_res_alloc(n * 4 + 4, &oraw));
    // a zero unit after the data (at the first even offset past it, the buffer being cleared)
    // ends every string inside it, whatever the data's length
    UB *data = static_cast<UB *>(g2_res_alloc(size + 3, &draw));
    ff_file *f = (ptrs && offs && data) ? ff_fopen(so().path, "r") : nullptr;
    const bool ok = f && g2_res_read_at(f, off, offs, n * 4) && g2_res_read_at(f, off + n * 4, data, size);
    if (f) ff_fclose(f);
    if (!ok) {
        void *const bufs[] = {praw, oraw, draw};
        for (void *r : bufs)
            if (r) g2_res_release_buf(r);
        return false;
    }
    for (UW i = 0; i < n; i++) {
        const UW o = rd_le32(offs + 4 * i);
        // a lacking string, one outside the data or at an odd offset has no text
        ptrs[i] = (o == G2_STR_MISSING || o >= size || (o & 1)) ? nullptr : reinterpret_cast<const UH *>(data + o);
    }
    g2_res_release_buf(oraw);
    so().ptrs[l] = ptrs;
    return true;
}

const UH **slot(UW lang, UW id)
{
    switch (so().src) {
    case G2_RES_SRC_TABLE:
        if (lang >= so().langs || !so().table->table[lang]) return nullptr;
        return const_cast<const UH **>(&so().table->table[lang][id]);
    case G2_RES_SRC_CARD:
    case G2_RES_SRC_ROMFS:
        if (lang >= so().langs || id >= so().strs) return nullptr;
        if (!so().ptrs[lang] && !load(lang)) return nullptr;
        return &so().ptrs[lang][id];
    default: return nullptr;
    }
}

}  // namespace

int g2_str_obj_open(UW src, const void *arg)
{
    int r = -1;
    switch (src) {
    case G2_RES_SRC_TABLE: {
        const g2_str_table *t = static_cast<const g2_str_table *>(arg);
        if (!t || !t->table) return -1;
        so().table = t;
        so().langs = t->langs;
        r = 0;
        break;
    }
    case G2_RES_SRC_CARD:
    case G2_RES_SRC_ROMFS: {
        r = g2_res_open_path(so().path, static_cast<const char *>(arg), open_file);
        break;
    }
    case G2_RES_SRC_CALLBACK: {
        UW rec[8] = {};
        r = g2_res_call(G_g2_res.str_cb.open, rec, __LINE__);
        if (r >= 0) {
            so().langs = rec[1];
            so().strs = rec[2];
            r = 0;
        }
        break;
    }
    default: return -1;
    }
    if (r == 0) so().src = src;
    return r;
}

int g2_str_obj_get(UW lang, UW id)
{
    g2_res_ctx &c = g2_res_cur();
    if (so().src == G2_RES_SRC_CALLBACK) {
        UW rec[8] = {0, lang, id};
        const int r = g2_res_call(G_g2_res.str_cb.get, rec, __LINE__);
        c.str = reinterpret_cast<const UH *>(rec[3]);
        return r;
    }
    const UH **s = slot(lang, id);
    c.str = s ? *s : nullptr;
    return s ? 0 : -1;
}

int g2_str_obj_set(UW lang, UW id, const UH *text)
{
    if (so().src == G2_RES_SRC_CALLBACK) {
        UW rec[8] = {0, lang, id, reinterpret_cast<UW>(text)};
        return g2_res_call(G_g2_res.str_cb.set, rec, __LINE__);
    }
    const UH **s = slot(lang, id);
    if (!s || !*s || !text) return -1;
    // the text is written over the stored one: a longer text would run past its storage
    if (g2_wstrlen(text) > g2_wstrlen(*s)) return -1;
    UH *dst = const_cast<UH *>(*s);
    const UW n = g2_wstrlen(text);
    memcpy(dst, text, (n + 1) * 2);
    G_g2_str_last_set = {lang, id, *s};
    return 0;
}

int g2_str_obj_release(void)
{
    if (so().src != G2_RES_SRC_CALLBACK) return so().src ? 0 : -1;
    UW rec[8] = {};
    return g2_res_call(G_g2_res.str_cb.release, rec, __LINE__);
}
