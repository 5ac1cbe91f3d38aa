// The font object: fonts.bin from a file source (records and ranges read at open, a range's
// x-offsets and glyph strip loaded when a character of it is first asked for and dropped by a
// release), a caller's table, or callbacks (the TrueType engine).
#include <string.h>

#include <core/byteorder.h>
#include <storage/ff.h>

#include "res_internal.h"

namespace {

// Serves glyph ranges to the text code from one shared record, G_g2_res.font, which fo() gives
// access to. An open fills that record and sets src last; get, get_direct, measure and release
// then branch on src. For a file source a lookup goes through find() to pick the range and load()
// to bring in its block, and g2_glyph_span turns a character of that range into strip columns.
// Table ranges are used as the caller made them, and with callbacks the lookup is left to the
// registered functions.
g2_res_font_obj &fo() { return G_g2_res.font; }

bool is_file(UW src) { return src == G2_RES_SRC_CARD || src == G2_RES_SRC_ROMFS; }

// Handed to g2_res_open_path as the parser. fo() is written after the last step that can fail, so
// on -1 the records of the file opened before stay in use.
int open_file(const char *path)
{
    ff_file *f = ff_fopen(path, "r");
    if (!f) return -1;
    const UW fsz = g2_res_file_size(f);
    UB h[G2_FONT_FILE_HDR];
    if (!g2_res_read_at(f, 0, h, sizeof h)) return ff_fclose(f), -1;
    const UW nr = rd_le16(h + G2_FONT_HDR_RANGES), nf = rd_le16(h + G2_FONT_HDR_FONTS);
    const UW rec_bytes = nf * G2_FONT_REC, rng_bytes = nr * G2_FONT_RANGE;
    // The tables must lie inside the file. A size of 0, which g2_res_file_size gives on error, is
    // refused here as well.
    if (uint64_t(G2_FONT_FILE_HDR) + rec_bytes + rng_bytes > fsz) return ff_fclose(f), -1;
    void *raw[6] = {};
    // The 4 spare bytes keep the size above zero: g2_res_alloc refuses 0, so a file without ranges
    // would otherwise fail to open.
    UB *rb = static_cast<UB *>(g2_res_alloc(rec_bytes + rng_bytes + 4, &raw[0]));
    g2_font_rec *recs = static_cast<g2_font_rec *>(g2_res_alloc(nf * sizeof(g2_font_rec) + 4, &raw[1]));
    g2_glyph_range *rng = static_cast<g2_glyph_range *>(g2_res_alloc(nr * sizeof(g2_glyph_range) + 4, &raw[2]));
    void **bufs = static_cast<void **>(g2_res_alloc(nr * 4 + 4, &raw[3]));
    UW *offs = static_cast<UW *>(g2_res_alloc(nr * 4 + 4, &raw[4]));
    UW *sizes = static_cast<UW *>(g2_res_alloc(nr * 4 + 4, &raw[5]));
    const bool ok = rb && recs && rng && bufs && offs && sizes && g2_res_read_at(f, G2_FONT_FILE_HDR, rb, rec_bytes + rng_bytes);
    ff_fclose(f);
    if (!ok) {
        for (void *r : raw)
            if (r) g2_res_release_buf(r);
        return -1;
    }
    for (UW i = 0; i < nf; i++) {
        const UB *p = rb + i * G2_FONT_REC;
        recs[i] = {UH(rd_le16(p)), UH(rd_le16(p + 2)), UH(rd_le16(p + 4)), UH(rd_le16(p + 6)), UH(rd_le16(p + 8))};
    }
    for (UW i = 0; i < nr; i++) {
        const UB *p = rb + rec_bytes + i * G2_FONT_RANGE;
        g2_glyph_range &g = rng[i];
        // xoff and strip stay null until load() sets them, and g2_glyph_span refuses a range
        // without xoff.
        g = g2_glyph_range{};
        g.flags = p[0];
        g.loaded = 0;
        g.load_value = p[3];
        g.pitch = UH(rd_le16(p + 4));
        g.first = UH(rd_le16(p + 6));
        g.last = UH(rd_le16(p + 8));
        g.file_offset = rd_le32(p + 12);
        g.file_size = rd_le32(p + 20);
    }
    // link each font's ranges, first to last
    for (UW i = 0; i < nf; i++)
        for (UW k = recs[i].first_range; k < recs[i].last_range && k + 1 < nr; k++) rng[k].next = &rng[k + 1];
    // Just the undecoded file bytes go; fo() keeps pointing at the other five buffers.
    g2_res_release_buf(raw[0]);
    fo().fonts = nf;
    fo().ranges_n = nr;
    fo().recs = recs;
    fo().ranges = rng;
    // The array comes cleared from g2_res_alloc, which marks every range as having no buffer to
    // release.
    fo().raw = bufs;
    fo().offs = offs;
    fo().sizes = sizes;
    fo().file_size = fsz;
    return 0;
}

// Loads range k of the file; false (and the range stays unloaded) when its block is not sound.
bool load(UW k)
{
    g2_glyph_range &g = fo().ranges[k];
    // Without this the unsigned difference below would wrap.
    if (g.last < g.first) return false;
    // One 16-bit offset per character and a closing one: first 0x20 and last 0x7E make 95
    // characters, 96 offsets, 192 bytes.
    const UW xbytes = 2u * (g.last - g.first + 2u), size = g.file_size;
    // Compared by subtraction because offset plus size could wrap; the offset test has to come
    // before it.
    if (size < xbytes || g.file_offset > fo().file_size || size > fo().file_size - g.file_offset) return false;
    ff_file *f = ff_fopen(fo().path, "r");
    if (!f) return false;
    void *raw;
    UB *buf = static_cast<UB *>(g2_res_alloc(size + 4, &raw));
    const bool ok = buf && g2_res_read_at(f, g.file_offset, buf, size);
    ff_fclose(f);
    if (!ok) {
        if (buf) g2_res_release_buf(raw);
        return false;
    }
    UH *x = reinterpret_cast<UH *>(buf);
    const UW n = g.last - g.first + 2u;
    // Converted in place: entry i reads its own two bytes before writing them, so no second buffer
    // is needed.
    for (UW i = 0; i < n; i++) x[i] = UH(rd_le16(buf + 2 * i));
    fo().raw[k] = raw;
    fo().offs[k] = g.file_offset;
    fo().sizes[k] = size;
    g.xoff = x;
    g.strip = buf + xbytes;
    // Whole rows after the offsets: 1000 bytes with 192 of offsets and a pitch of 16 give 808 / 16
    // = 50 rows. A zero pitch gives no rows instead of a division by zero.
    g.strip_rows = g.pitch ? (size - xbytes) / g.pitch : 0;
    // Must not be 0, which find_loaded and release take as unloaded.
    g.loaded = g.load_value ? g.load_value : 1;
    return true;
}

// The range for (font, code) among the object's records, or range 0 when none matches.
g2_glyph_range *find(UW font, UW code)
{
    if (!fo().ranges || !fo().ranges_n) return nullptr;
    for (UW i = 0; i < fo().fonts; i++) {
        const g2_font_rec &r = fo().recs[i];
        if (r.id != font || code < r.lo || code > r.hi) continue;
        // last_range is inclusive, and the ranges must ascend. A code in a gap gets the range
        // after it: with 0x20-0x7E and 0xA0-0xFF, code 0x90 returns the second, and g2_glyph_span
        // then rejects it as below first.
        for (UW k = r.first_range; k <= r.last_range && k < fo().ranges_n; k++)
            if (fo().ranges[k].last >= code) return &fo().ranges[k];
        break;
    }
    return &fo().ranges[0];
}

// The distance from the array start is the index load() needs. After a failed load the range stays
// unloaded, so the next request tries again.
g2_glyph_range *find_loaded(UW font, UW code)
{
    g2_glyph_range *g = find(font, code);
    if (g && is_file(fo().src) && !g->loaded && !load(UW(g - fo().ranges))) return nullptr;
    return g;
}

}  // namespace

// A glyph's columns run from its own offset to the next one: offsets 0, 5, 12 give the second
// character columns 5 up to 12, seven wide. On 0 the outputs are left unwritten.
extern "C" int g2_glyph_span(const g2_glyph_range *r, UW c, UW *x0, UW *x1)
{
    if (!r || !r->xoff || c < r->first || c > r->last) return 0;
    const UW a = r->xoff[c - r->first], b = r->xoff[c - r->first + 1];
    // A pitch byte holds four columns, so a pitch of 16 allows offsets up to 64.
    if (b < a || b > UW(r->pitch) * 4u) return 0;   // columns beyond the strip draw nothing
    *x0 = a;
    *x1 = b;
    return 1;
}

int g2_font_obj_open(UW src, const void *arg)
{
    int r = -1;
    switch (src) {
    case G2_RES_SRC_TABLE: {
        const g2_font_table *t = static_cast<const g2_font_table *>(arg);
        if (!t || !t->recs || !t->ranges) return -1;
        fo().fonts = t->fonts;
        fo().recs = const_cast<g2_font_rec *>(t->recs);
        fo().ranges = t->ranges;
        fo().ranges_n = t->ranges_n;
        r = 0;
        break;
    }
    case G2_RES_SRC_CARD:
    case G2_RES_SRC_ROMFS: {
        r = g2_res_open_path(fo().path, static_cast<const char *>(arg), open_file);
        break;
    }
    case G2_RES_SRC_CALLBACK: {
        UW rec[7] = {};
        r = g2_res_call(G_g2_res.font_cb.open, rec, __LINE__);
        if (r >= 0) {
            fo().ranges_n = rec[1];
            // Any non-negative callback result counts as success and becomes 0.
            r = 0;
        }
        break;
    }
    default: return -1;
    }
    if (r == 0) fo().src = src;
    return r;
}

// Leaves the range in the current context for g2_res_get_range_result. With a table or file source
// a failed lookup stores null there.
int g2_font_obj_get(UW font, UW code)
{
    g2_res_ctx &c = g2_res_cur();
    if (fo().src == G2_RES_SRC_CALLBACK) {
        UW rec[8] = {0, font, code};
        const int r = g2_res_call(G_g2_res.font_cb.get, rec, __LINE__);
        c.range = reinterpret_cast<const g2_glyph_range *>(rec[3]);
        return r;
    }
    if (!fo().src) return -1;
    c.range = find_loaded(font, code);
    return c.range ? 0 : -1;
}

// Returns the range without touching the context, so measuring does not disturb the result of an
// earlier get.
const g2_glyph_range *g2_font_obj_get_direct(UW font, UW code, UW extra)
{
    if (fo().src == G2_RES_SRC_CALLBACK) {
        UW rec[8] = {0, font, code, extra};
        return reinterpret_cast<const g2_glyph_range *>(g2_res_call(G_g2_res.font_cb.get_direct, rec, __LINE__));
    }
    return fo().src ? find_loaded(font, code) : nullptr;
}

int g2_font_obj_measure(UW font, const UH *text, UW n)
{
    if (!text) return 0;
    if (fo().src == G2_RES_SRC_CALLBACK) {
        UW rec[8] = {0, font, reinterpret_cast<UW>(text), n};
        if (g2_res_call(G_g2_res.font_cb.measure, rec, __LINE__) < 0) return 0;
        return int(rec[4]);
    }
    int w = 0;
    for (UW i = 0; i < n && text[i]; i++) {
        UW a, b;
        // A character without a usable span adds no width. With a file source, measuring loads the
        // ranges it meets.
        if (g2_glyph_span(g2_font_obj_get_direct(font, text[i], 0), text[i], &a, &b)) w += int(b - a);
    }
    return w;
}

// The range records outlive this, so a pointer from an earlier get still points at a record, but
// it has no glyphs until another get loads them.
int g2_font_obj_release(void)
{
    if (fo().src == G2_RES_SRC_CALLBACK) {
        UW rec[8] = {};
        return g2_res_call(G_g2_res.font_cb.release, rec, __LINE__);
    }
    if (!is_file(fo().src)) return 0;
    for (UW k = 0; k < fo().ranges_n; k++) {
        g2_glyph_range &g = fo().ranges[k];
        if (!g.loaded || !fo().raw[k]) continue;
        g2_res_release_buf(fo().raw[k]);
        g.file_offset = fo().offs[k];
        g.file_size = fo().sizes[k];
        g.xoff = nullptr;
        g.strip = nullptr;
        g.strip_rows = 0;
        g.loaded = 0;
        fo().raw[k] = nullptr;
        fo().offs[k] = fo().sizes[k] = 0;
    }
    return 0;
}
