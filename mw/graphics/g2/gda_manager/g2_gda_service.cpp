// The graphics display areas: per owner at most two pools of buffer memory, each cut into
// blocks of up to three areas; the areas' geometry, buffers and row tables; the OSD area's
// hand-over to the display middleware; the rectangle copies between buffers.
#include <string.h>

#include <arch/cache.h>
#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>
#include <dispmw/d1.h>
#include <mwsys/syscmd.h>
#include <mwsys/syscmd_codes.h>
#include <peripheral/dma.h>

#include "g2/g2_draw.h"
#include "g2/g2_gda.h"

// The last request that did not fit: a flag, the handle, the bytes wanted and the bytes there
// were. shortage() writes it, and a later success leaves it as it is.
g2_gda_short G_g2_gda_short;

namespace {

constexpr const char *GDA_PATH = "mw/graphics/g2/gda_manager/g2_gda_service";
constexpr int SLOTS = 5;   // slot 0: no context
constexpr int POOLS = 2;
constexpr int BLOCKS = 16;
constexpr int AREAS = 3;
constexpr UW ALIGN = 32;
constexpr UW RESIZE_OWNER = 3;

// One run of bytes inside a pool, from start up to but not including end. The block's areas share
// it; each area keeps its own place in buf.
struct block {
    UW size;
    UB *start;
    UB *end;
    g2_gda_area area[AREAS];
};

// raw is what the allocator needs back, base the aligned start the blocks are laid out from. size
// stays the ceiling for later resizes, because they cut the same memory anew and do not allocate a
// larger pool.
struct pool {
    UW size;
    void *raw;
    UB *base;
    UW blocks;
    block blk[BLOCKS];
};

// An owner of -1 marks the slot as free, so a value-initialised context is one that can be handed
// out.
struct gda_ctx {
    int owner = -1;
    UB kind = 0;
    UW pools = 0;
    pool pl[POOLS]{};
};

gda_ctx G_ctx[SLOTS];
int G_cur = 0;
UW G_min_engine = 4096, G_udf_rows = 9, G_switching = 1;
UW G_cpu_copies, G_engine_copies;

// The macro's value is -1, so it can stand in a return statement. __LINE__ expands where it is
// used, so the log names the failing check.
#define GDA_ERR() g2_line_msg(__LINE__, GDA_PATH)

gda_ctx *cur() { return G_cur > 0 ? &G_ctx[G_cur] : nullptr; }

// Rounds v up to a multiple of m: 720 with m = 32 gives 736, and 736 stays 736.
UW round_up(UW v, UW m) { return (v + m - 1) / m * m; }

// The bytes a pixel takes in a buffer: never fewer than its bits per pixel need.
UW size_bytes(UW fmt)
{
    // For fmt 12 the two figures are 4 and 16 / 8 = 2, so 4 counts; for fmt 14 they are 1 and 24 /
    // 8 = 3, so 3 counts.
    const UW a = g2_gda_fmt_bytes(fmt), b = g2_gda_fmt_bpp(fmt) / 8;
    return a > b ? a : b;
}

// Takes a handle apart: pool in bits 16-23, block in bits 8-15, area in the low byte. 0x010203 is
// pool 1, block 2, area 3. A low byte of 0xff means no area and makes the result false.
bool split(UW h, UW &p, UW &b, UW &a)
{
    p = (h >> 16) & 0xffu;
    b = (h >> 8) & 0xffu;
    a = h & 0xffu;
    return a != 0xffu;
}

block *block_of(gda_ctx *c, UW h)
{
    UW p, b, a;
    if (!c || !split(h, p, b, a) || p >= c->pools || b >= c->pl[p].blocks || a >= AREAS) return nullptr;
    return &c->pl[p].blk[b];
}

g2_gda_area *area_in(gda_ctx *c, UW h)
{
    block *b = block_of(c, h);
    if (!b) return nullptr;
    g2_gda_area *a = &b->area[h & 0xffu];
    return a->used ? a : nullptr;
}

// The pool is counted after its memory is there, so a failed allocation leaves the context with
// the pools it had. The number given back becomes the pool part of the handles.
int new_pool(gda_ctx *c, UW size, UB kind, UW *pool_no)
{
    if (c->pools >= POOLS) return GDA_ERR();
    pool &p = c->pl[c->pools];
    void *al = nullptr, *raw = nullptr;
    if (!size || get_mpl_align_buf(&al, &raw, size, ALIGN, mpl_get_id(MPL_IDX_OSD)) != 0 || !al) return GDA_ERR();
    p = pool{};
    p.size = size;
    p.raw = raw;
    p.base = static_cast<UB *>(al);
    memset(p.base, 0, size);
    if (!c->pools) c->kind = kind;
    *pool_no = c->pools++;
    return 0;
}

// Lays the pool's blocks out one after another; false when they do not fit.
bool layout(pool &p, const UW *sizes)
{
    // A first pass tests the sizes before any block is touched, so a false result leaves the old
    // layout intact. Comparing with the space left avoids a sum that could wrap: in a pool of 100,
    // sizes 60 and 50 fail at the second, since 50 > 40.
    UW at = 0;
    for (UW i = 0; i < p.blocks; i++) {
        if (sizes[i] > p.size - at) return false;
        at += sizes[i];
    }
    at = 0;
    for (UW i = 0; i < p.blocks; i++) {
        block &b = p.blk[i];
        b.size = sizes[i];
        b.start = p.base + at;
        b.end = b.start + b.size;
        at += sizes[i];
    }
    return true;
}

void shortage(UW h, UW want, UW have)
{
    G_g2_gda_short = {1, h, want, have};
    GDA_ERR();
}

int area_op(g2_gda_area *a, UW code, void *out);

void init_area(g2_gda_area &a, UW kind, UW fmt, UW fill, UW dbuf, UW output)
{
    // This wipes the row_buf entries too. A caller that re-initialises an area in use must save
    // them first and put them back, as g2_gda_resize_osd does, or the row tables are lost.
    a = g2_gda_area{};
    a.used = 1;
    a.kind = kind;
    a.fmt = UB(fmt);
    a.bpp = UB(g2_gda_fmt_bpp(fmt));
    a.fill = fill;
    a.dbuf = dbuf ? 1 : 0;
    a.bufs = a.dbuf ? 2 : 1;
    a.output = output;
    a.op = area_op;
}

// A negative which means the current buffer; an area with a single buffer uses buffer 0 for both 0
// and 1. An area whose geometry is not set has no row table and gets -1.
int fill_rows(g2_gda_area *a, int which)
{
    const UW w = which < 0 ? a->cur : UW(which);
    if (w > 1 || !a->row[a->dbuf ? w : 0]) return -1;
    UB **rows = a->row[a->dbuf ? w : 0];
    const UB lo = UB(a->fill), hi = UB(a->fill >> 8);
    for (UW y = 0; y < a->rows; y++) {
        memset(rows[y], lo, a->row_bytes);
        // A 16-bit fill goes down as low byte, then high byte: 0x8010 gives 10 80 10 80. With
        // other depths, or two equal bytes, the memset has done the work.
        if (a->bpp == 16 && hi != lo)
            for (UW x = 1; x < a->row_bytes; x += 2) rows[y][x] = hi;
    }
    return 0;
}

// cur is the index of the buffer being drawn. The codes hand out a buffer or its row table through
// out, which may be null, and reset or flip cur. With a single buffer, current and other are both
// buffer 0.
int select_buf(g2_gda_area *a, UW code, void *out)
{
    const UW other = a->dbuf ? 1 - a->cur : 0;
    const UW curr = a->dbuf ? a->cur : 0;
    void **o = static_cast<void **>(out);
    switch (code) {
    case G2_GDA_SEL_RESET: a->cur = a->dbuf ? 1 : 0; return 0;
    case G2_GDA_SEL_OTHER: if (o) *o = a->buf[other]; return 0;
    case G2_GDA_SEL_CUR: if (o) *o = a->buf[curr]; return 0;
    case G2_GDA_SEL_CUR_ROWS: if (o) *o = a->row[curr]; return 0;
    case G2_GDA_SEL_OTHER_ROWS: if (o) *o = a->row[other]; return 0;
    case G2_GDA_SEL_SWITCH:
        // The buffer handed out is the one that was current before the flip, which is the one just
        // finished.
        if (o) *o = a->buf[curr];
        a->cur = other;
        return 0;
    default: return -1;
    }
}

int area_op(g2_gda_area *a, UW code, void *out) { return select_buf(a, code, out); }

// The OSD area of a VOUT instance: switches and format changes reach the display.
int vout_op(g2_gda_area *a, UW code, void *out)
{
    switch (code) {
    case G2_GDA_SEL_SWITCH: {
        // The display gets the address of the buffer just drawn, so this must come before
        // select_buf flips cur. The other order would show the buffer about to be drawn into.
        const d1_osd_addr_req req = {UW(reinterpret_cast<uintptr_t>(a->buf[a->dbuf ? a->cur : 0])), 0};
        VQP_display_cmd(D1_CMD_OSD_SWITCH, a->output, UW(reinterpret_cast<uintptr_t>(&req)));
        return select_buf(a, code, out);
    }
    case G2_GDA_OP_DISPLAY: {
        // A format without a display code sends no format command; the geometry still goes out.
        const int f = g2_gda_fmt_to_disp(a->fmt);
        if (f >= 0) VQP_display_cmd(D1_CMD_OSD_FMT, a->output, UW(f));
        const d1_osd_geometry g = {W(a->width), W(a->rows), W(a->pitch), 0, 0, 0, 0,
                                   UW(reinterpret_cast<uintptr_t>(a->buf[a->dbuf ? 1 : 0]))};
        const int r = VQP_display_cmd(D1_CMD_OSD_GEOMETRY, a->output, UW(reinterpret_cast<uintptr_t>(&g)));
        // The geometry above named buffer 1 of a double-buffered area, so drawing goes on in
        // buffer 0, which is not on display.
        a->cur = 0;
        return r;
    }
    default: return select_buf(a, code, out);
    }
}

// Builds the pointer table for buffer i, entry y being base + y * pitch_bytes. A table that is
// already large enough is used again, so shrinking an area allocates nothing.
int row_table(g2_gda_area *a, int i, UB *base)
{
    g2_buf &b = a->row_buf[i];
    if (b.size < a->rows * sizeof(UB *)) {
        if (b.raw) g2_buf_free(&b);
        if (a->rows && g2_buf_get(&b, a->rows * sizeof(UB *)) != 0) return GDA_ERR();
    }
    a->row[i] = static_cast<UB **>(b.ptr);
    a->buf[i] = base;
    for (UW y = 0; y < a->rows; y++) a->row[i][y] = base + y * a->pitch_bytes;
    return 0;
}

gda_ctx *owner_ctx(int owner)
{
    for (int i = 1; i < SLOTS; i++)
        if (G_ctx[i].owner == owner) return &G_ctx[i];
    return nullptr;
}

// Makes a pool with one block and one area filling it. The handle is set to G2_GDA_NONE first, so
// a caller that ignores the result does not go on with an old value.
int make_single(UW kind, UW w, UW h, UW fmt, UW fill, UW dbuf, UW output, UW pitch, UW *handle)
{
    gda_ctx *c = cur();
    if (handle) *handle = G2_GDA_NONE;
    if (!c || !w || !h || !handle) return GDA_ERR();
    if (c->pools >= POOLS) {
        *handle = G2_GDA_BAD_POOL | 0xffu;
        return GDA_ERR();
    }
    // A 720 x 576 area with pitch 736, 2 bytes a pixel and two buffers takes 736 * 576 * 2 * 2 =
    // 1695744 bytes. The block has exactly the pool's size, so the layout below fits.
    const UW size = pitch * h * size_bytes(fmt) * (dbuf ? 2 : 1);
    UW pn;
    if (new_pool(c, size, UB(kind), &pn) != 0) return -1;
    pool &p = c->pl[pn];
    p.blocks = 1;
    layout(p, &size);
    g2_gda_area &a = p.blk[0].area[0];
    init_area(a, kind, fmt, fill, dbuf, output);
    if (kind == G2_GDA_VOUT) a.op = vout_op;
    if (g2_gda_configure(&a, p.blk[0].start, pitch, w, h) != 0) return -1;
    fill_rows(&a, 0);
    if (a.dbuf) fill_rows(&a, 1);
    *handle = G2_GDA_HANDLE(pn, 0, 0);
    return 0;
}

}  // namespace

extern "C" UW g2_gda_fmt_bytes(UW fmt) { return fmt >= 5 && fmt <= 11 ? 2 : fmt == 12 || fmt == 13 ? 4 : 1; }
extern "C" UW g2_gda_fmt_bpp(UW fmt) { return fmt <= 2 ? 8 : fmt <= 13 ? 16 : fmt == 14 ? 24 : 32; }

extern "C" int g2_gda_fmt_to_disp(UW fmt)
{
    switch (fmt) {
    case 0: case 12: case 13: return 15;
    case 5: return 2;
    case 6: return 6;
    case 7: return 12;
    case 8: return 7;
    case 9: return 8;
    case 10: return 1;
    case 11: return 0;
    default: return -1;
    }
}

extern "C" int g2_gda_cfg(const g2_cfg *cfg)
{
    if (!cfg) return -1;
    G_udf_rows = cfg->w[8];
    G_min_engine = cfg->w[11];
    G_switching = cfg->w[14];
    return 0;
}

extern "C" int g2_gda_select(int owner)
{
    // Dropping the selection first means a negative owner, or no free slot, leaves no context
    // current and later calls fail their checks instead of working on the previous owner's areas.
    G_cur = 0;
    if (owner < 0) return 0;
    int freeslot = 0;
    for (int i = 1; i < SLOTS; i++) {
        if (G_ctx[i].owner == owner) {
            G_cur = i;
            return 0;
        }
        if (!freeslot && G_ctx[i].owner < 0) freeslot = i;
    }
    if (!freeslot) return GDA_ERR();
    G_ctx[freeslot] = gda_ctx{};
    G_ctx[freeslot].owner = owner;
    G_cur = freeslot;
    return 0;
}

extern "C" void g2_gda_deselect(void) { G_cur = 0; }

// Sets up a context for RESIZE_OWNER with one pool of p2 bytes, without going through
// g2_gda_select: it takes a free slot even if that owner already has one.
extern "C" int g2_gdaflw_fun_cmd(UW cmd, UW, UW p2)
{
    if ((cmd & ~G2_CMD_IGNORED_BITS) != G2_GDA_FLOW) {
        log_printf("g2_gdaflw_fun_cmd: unknown function serial no 0x%X", unsigned(cmd & 0xff));
        return -1;
    }
    int slot = 0;
    for (int i = 1; i < SLOTS && !slot; i++)
        if (G_ctx[i].owner < 0) slot = i;
    if (!slot || !p2) return GDA_ERR();
    // The helpers work on the current context, so the new slot is made current for the time of the
    // call and the caller's selection put back on success and failure alike.
    const int keep = G_cur;
    G_ctx[slot] = gda_ctx{};
    G_ctx[slot].owner = int(RESIZE_OWNER);
    G_cur = slot;
    UW pn;
    int r = new_pool(cur(), p2, G2_GDA_RESIZE, &pn);
    if (r == 0) {
        pool &p = cur()->pl[pn];
        p.blocks = 1;
        layout(p, &p2);
        init_area(p.blk[0].area[0], G2_GDA_RESIZE, 0, 0, 0, 0);
        // The area gets its address but no rows, so it cannot be filled or drawn through a canvas
        // until a geometry is set.
        p.blk[0].area[0].buf[0] = p.blk[0].start;
    }
    G_cur = keep;
    return r;
}

// Gives an area its place and geometry, builds the row tables and lets the op choose the starting
// buffer. fmt, bpp and dbuf must be set before the call, since the sizes are worked out from them.
extern "C" int g2_gda_configure(g2_gda_area *a, UB *addr, UW pitch, UW width, UW rows)
{
    if (!a) return -1;
    // Formats 3 and 4 are kept in 16-bit units covering two pixels each, so a width of 721 is
    // stored as 361. Format 4 also halves the rows, 576 becoming 288.
    if (a->fmt == 3 || a->fmt == 4) {
        pitch = (pitch + 1) / 2;
        width = (width + 1) / 2;
    }
    const UW r = a->fmt == 4 ? rows / 2 : rows;
    // An unchanged place and geometry returns early, which leaves the pixels and the current
    // buffer as they are. The row[0] test lets an area that has an address but no table through.
    if (a->buf[0] == addr && a->pitch == pitch && a->width == width && a->rows == r && a->row[0]) return 0;
    const UW bytes = a->bpp / 8 ? a->bpp / 8 : 1;
    a->width = width;
    a->pitch = pitch;
    a->row_bytes = bytes * width;
    a->pitch_bytes = bytes * pitch;
    a->rows = r;
    if (row_table(a, 0, addr) != 0) return -1;
    // The second buffer starts right behind the last row of the first, which is why the block must
    // hold twice the size.
    if (a->dbuf && row_table(a, 1, addr + a->rows * a->pitch_bytes) != 0) return -1;
    if (!a->dbuf) {
        a->buf[1] = nullptr;
        a->row[1] = nullptr;
    }
    return a->op ? a->op(a, G2_GDA_SEL_RESET, nullptr) : 0;
}

extern "C" g2_gda_area *g2_gda_area_of(UW handle) { return area_in(cur(), handle); }

extern "C" int g2_gda_create_major(UW w, UW h, UW fmt, UW fill, UW output, UW *handle)
{
    return make_single(G2_GDA_MAJOR, w, h, fmt, fill, 0, output, w, handle);
}

extern "C" int g2_gda_create_osd(UW w, UW h, UW fmt, UW fill, UW dbuf, UW output, UW *handle)
{
    return make_single(G2_GDA_VOUT, w, h, fmt, fill, dbuf, output, round_up(w, 32), handle);
}

extern "C" int g2_gda_resize_osd(UW handle, UW w, UW h, UW fmt, UW dbuf, UW output)
{
    gda_ctx *c = cur();
    block *b = block_of(c, handle);
    g2_gda_area *a = area_in(c, handle);
    if (!a || !w || !h) return GDA_ERR();
    const UW pitch = round_up(w, 32);
    const UW size = pitch * h * size_bytes(fmt) * (dbuf ? 2 : 1);
    pool &p = c->pl[(handle >> 16) & 0xffu];
    // The limit is the pool made at creation. The return comes before any change, so after a
    // shortage the area goes on with its old geometry.
    if (size > p.size) {
        shortage(handle, size, p.size);
        return -1;
    }
    const UW fill = a->fill, mode = a->mode3d;
    auto op = a->op;
    // The row tables' memory, the fill, the 3D mode and the op outlive the wipe below; the origin
    // goes back to zero.
    g2_buf rows[2] = {a->row_buf[0], a->row_buf[1]};
    for (g2_gda_area &x : b->area) x = g2_gda_area{};
    init_area(*a, G2_GDA_VOUT, fmt, fill, dbuf, output);
    a->op = op;
    a->mode3d = mode;
    a->row_buf[0] = rows[0];
    a->row_buf[1] = rows[1];
    b->size = size;
    b->end = b->start + size;
    const int r = g2_gda_configure(a, b->start, pitch, w, h);
    fill_rows(a, 0);
    if (a->dbuf) fill_rows(a, 1);
    return r;
}

extern "C" int g2_gda_resize_major(UW handle, UW w, UW h, UW fmt)
{
    gda_ctx *c = cur();
    block *b = block_of(c, handle);
    g2_gda_area *a = area_in(c, handle);
    if (!a || !w || !h) return GDA_ERR();
    const UW size = w * h * size_bytes(fmt);
    pool &p = c->pl[(handle >> 16) & 0xffu];
    if (size > p.size) {
        shortage(handle, size, p.size);
        return -1;
    }
    a->fmt = UB(fmt);
    a->bpp = UB(g2_gda_fmt_bpp(fmt));
    b->size = size;
    b->end = b->start + size;
    const int r = g2_gda_configure(a, b->start, w, w, h);
    fill_rows(a, 0);
    return r;
}

// Cuts one pool into rows blocks of cols areas each and writes the handles row by row, so row r,
// column k is at handles[r * cols + k]. The areas have no geometry until g2_gda_udf_resize_row
// gives them one.
extern "C" int g2_gda_create_udf(UW rows, UW cols, UW total, const UW *row_sizes, UW dbuf, UW *handles)
{
    gda_ctx *c = cur();
    if (!handles) return -1;
    for (UW i = 0; i < rows * cols; i++) handles[i] = G2_GDA_NONE;
    if (!c || !rows || rows > BLOCKS || !cols || cols > AREAS || !row_sizes) return GDA_ERR();
    UW pn;
    if (new_pool(c, total, G2_GDA_UDF, &pn) != 0) return -1;
    pool &p = c->pl[pn];
    p.blocks = rows;
    if (!layout(p, row_sizes)) {
        shortage(G2_GDA_HANDLE(pn, 0, 0), 0, total);
        // Sizes that do not fit are noted as a shortage, but the call still succeeds with equal
        // blocks: 100 bytes for 3 rows gives 33 each.
        UW even[BLOCKS];
        for (UW i = 0; i < rows; i++) even[i] = total / rows;
        layout(p, even);
    }
    for (UW r = 0; r < rows; r++)
        for (UW k = 0; k < cols; k++) {
            init_area(p.blk[r].area[k], G2_GDA_UDF, 0, 0, dbuf, 0);
            // For now the areas of a row all begin at the block's start; g2_gda_udf_resize_row
            // spreads them out.
            p.blk[r].area[k].buf[0] = p.blk[r].start;
            handles[r * cols + k] = G2_GDA_HANDLE(pn, r, k);
        }
    return 0;
}

extern "C" int g2_gda_udf_row_sizes(UW rows, const UW *row_sizes, const UW *handles, UW cols)
{
    gda_ctx *c = cur();
    block *b = handles ? block_of(c, handles[0]) : nullptr;
    if (!b || !row_sizes) return GDA_ERR();
    pool &p = c->pl[(handles[0] >> 16) & 0xffu];
    if (rows != p.blocks) return GDA_ERR();
    UW sum = 0;
    for (UW i = 0; i < rows; i++) sum += row_sizes[i];
    if (sum > p.size) {
        shortage(handles[0], sum, p.size);
        return -1;
    }
    layout(p, row_sizes);
    for (UW r = 0; r < rows; r++)
        for (UW k = 0; k < cols && k < AREAS; k++) {
            g2_gda_area &a = p.blk[r].area[k];
            // Zeroing the geometry makes the next g2_gda_configure rebuild the row tables even
            // where the block's address did not move. Until then loops over the area's rows do
            // nothing.
            if (a.used) a.buf[0] = p.blk[r].start, a.width = a.rows = 0;
        }
    return 0;
}

extern "C" int g2_gda_udf_resize_row(const UW *handles, UW cols, UW w, UW h)
{
    gda_ctx *c = cur();
    block *b = handles ? block_of(c, handles[0]) : nullptr;
    if (!b || !cols || cols > AREAS || !w || !h) return GDA_ERR();
    // Both sides go up to multiples of 32, so 100 x 50 is laid out as 128 x 64; with 2 bytes a
    // pixel and two buffers that area takes 32768 bytes.
    w = round_up(w, 32);
    h = round_up(h, 32);
    UW need = 0;
    for (UW k = 0; k < cols; k++) need += w * h * size_bytes(b->area[k].fmt) * (b->area[k].dbuf ? 2 : 1);
    if (need > b->size) {
        shortage(handles[0], need, b->size);
        return -1;
    }
    UB *at = b->start;
    for (UW k = 0; k < cols; k++) {
        g2_gda_area &a = b->area[k];
        if (!a.used) continue;
        // Kept from before the call because g2_gda_configure overwrites them; the comparison
        // afterwards tells whether the pixels may stay.
        const UB *was = a.buf[0];
        const UW was_w = a.width, was_rows = a.rows;
        if (g2_gda_configure(&a, at, w, w, h) != 0) return -1;
        // A new geometry reads the buffers anew: both start from the area's fill.
        if (a.buf[0] != was || a.width != was_w || a.rows != was_rows) {
            fill_rows(&a, 0);
            if (a.dbuf) fill_rows(&a, 1);
        }
        // The step is the same product that was summed into need, so the areas cannot run past the
        // block's end.
        at += w * h * size_bytes(a.fmt) * (a.dbuf ? 2 : 1);
    }
    return 0;
}

extern "C" int g2_gda_udf_switch_row(const UW *handles, UW cols)
{
    if (!handles) return -1;
    // The wait is issued once, ahead of the first switch, so the whole row changes after it. A
    // handle that fails does not stop the others.
    VQP_system_cmd(MW_SYS_WAIT_VCAP, 1, 50);
    for (UW k = 0; k < cols; k++) g2_gda_switch(handles[k]);
    return 0;
}

namespace {
int grid_apply(UW rows, UW cols, const UW *values, const UW *handles, bool fmt)
{
    if (!values || !handles) return -1;
    for (UW i = 0; i < rows * cols; i++) {
        // Grid cells without an area are passed over, so a partly filled grid is no error.
        if ((handles[i] & 0xffu) == 0xffu) continue;
        if (fmt) g2_gda_set_fmt(handles[i], values[i]);
        else g2_gda_set_fill(handles[i], values[i]);
    }
    return 0;
}
}  // namespace

extern "C" int g2_gda_grid_set_fmt(UW rows, UW cols, const UW *values, const UW *handles)
{
    return grid_apply(rows, cols, values, handles, true);
}
extern "C" int g2_gda_grid_set_fill(UW rows, UW cols, const UW *values, const UW *handles)
{
    return grid_apply(rows, cols, values, handles, false);
}

extern "C" int g2_gda_info(UW handle, g2_gda_area *out)
{
    const g2_gda_area *a = g2_gda_area_of(handle);
    if (!a || !out) return -1;
    *out = *a;
    if (a->fmt == 3 || a->fmt == 4) {
        out->width *= 2;
        out->rows *= 2;
    }
    return 0;
}

extern "C" int g2_gda_op(UW handle, UW code, void *out)
{
    g2_gda_area *a = g2_gda_area_of(handle);
    if (!a) return GDA_ERR();
    return a->op ? a->op(a, code, out) : select_buf(a, code, out);
}
// Works on another owner's area without changing the selected context.
extern "C" int g2_gda_op_owner(UW handle, UW code, void *out, int owner)
{
    g2_gda_area *a = area_in(owner_ctx(owner), handle);
    if (!a) return GDA_ERR();
    return a->op ? a->op(a, code, out) : select_buf(a, code, out);
}
extern "C" int g2_gda_select_buf(UW handle, UW code, void *out)
{
    g2_gda_area *a = g2_gda_area_of(handle);
    return a ? select_buf(a, code, out) : GDA_ERR();
}
extern "C" int g2_gda_switch(UW handle) { return g2_gda_op(handle, G2_GDA_SEL_SWITCH, nullptr); }

extern "C" int g2_gda_clear(UW handle, int which)
{
    g2_gda_area *a = g2_gda_area_of(handle);
    return a ? fill_rows(a, which) : GDA_ERR();
}

extern "C" int g2_gda_set_origin(UW handle, int x, int y)
{
    g2_gda_area *a = g2_gda_area_of(handle);
    if (!a) return GDA_ERR();
    a->ox = x;
    a->oy = y;
    return 0;
}

extern "C" int g2_gda_set_fill(UW handle, UW fill)
{
    g2_gda_area *a = g2_gda_area_of(handle);
    if (!a) return GDA_ERR();
    // The pixels keep their old value; the new fill shows after the next clear or change of
    // geometry.
    a->fill = fill;
    return 0;
}

extern "C" int g2_gda_set_fmt(UW handle, UW fmt)
{
    g2_gda_area *a = g2_gda_area_of(handle);
    if (!a) return GDA_ERR();
    // Before the geometry is set any format will do. After that, one needing more bytes a pixel is
    // refused.
    if (size_bytes(fmt) > size_bytes(a->fmt) && a->rows) return GDA_ERR();   // it would not fit its buffer
    a->fmt = UB(fmt);
    a->bpp = UB(g2_gda_fmt_bpp(fmt));
    if (a->rows) {
        const UW bytes = a->bpp / 8;
        // The pitch and the row pointers stay, so going from 2 bytes to 1 halves the used part of
        // each row and leaves the rest as a gap.
        a->row_bytes = bytes * a->width;
    }
    return 0;
}

extern "C" int g2_gda_set_3d(UW handle, UW mode)
{
    g2_gda_area *a = g2_gda_area_of(handle);
    if (!a) return GDA_ERR();
    a->mode3d = mode;
    return 0;
}

extern "C" int g2_gda_set_bufs(UW handle, UW n)
{
    g2_gda_area *a = g2_gda_area_of(handle);
    if (!a) return GDA_ERR();
    const UW before = a->bufs;
    a->bufs = n;
    if (n > before && a->op) a->op(a, G2_GDA_SEL_CUR, nullptr);
    return 0;
}

// The canvas borrows the area's row table and does not copy it, so fetch it again after a resize.
// A negative which means the current buffer.
extern "C" int g2_gda_canvas(UW handle, int which, g2_canvas *out)
{
    const g2_gda_area *a = g2_gda_area_of(handle);
    if (!a || !out) return -1;
    const UW i = !a->dbuf ? 0 : which < 0 ? a->cur : UW(which) & 1u;
    if (!a->row[i]) return -1;
    *out = {a->row[i], UH(a->width), UH(a->rows), a->fmt, UB(a->bpp / 8)};
    return 0;
}

namespace {
int update_in(gda_ctx *c, UW handle, const g2_rect *r)
{
    g2_gda_area *a = area_in(c, handle);
    if (!a || !r) return GDA_ERR();
    if (!a->dbuf || !a->rows || !a->row_bytes) return 0;
    // x values serve as byte offsets and are widened to groups of four: 5 to 9 becomes 4 to 11.
    // The clamps below then keep the copy inside the area.
    UW x0 = r->x0 & ~3u, x1 = ((UW(r->x1) + 1 + 3) & ~3u) - 1, y0 = r->y0, y1 = r->y1;
    if (x1 >= a->row_bytes) x1 = a->row_bytes - 1;
    if (y1 >= a->rows) y1 = a->rows - 1;
    if (x0 > x1 || y0 > y1) return 0;
    // The copy goes from the other buffer into the current one, so after a switch the picture just
    // finished is carried into the buffer drawn next.
    UB **src = a->row[1 - a->cur], **dst = a->row[a->cur];
    return g2_gda_copy2d(0, src[y0] + x0, a->pitch_bytes, dst[y0] + x0, a->pitch_bytes, x1 - x0 + 1, y1 - y0 + 1);
}
}  // namespace

extern "C" int g2_gda_update_rect(UW handle, const g2_rect *r) { return update_in(cur(), handle, r); }

extern "C" int g2_gda_update_rect_owner(UW handle, const g2_rect *r, int owner)
{
    return update_in(owner_ctx(owner), handle, r);
}

extern "C" int g2_gda_copy2d(int engine, const void *src, UW src_pitch, void *dst, UW dst_pitch, UW width, UW rows)
{
    if (!src || !dst || !width || !rows) return -1;
    const UB *s = static_cast<const UB *>(src);
    UB *d = static_cast<UB *>(dst);
    // With the starting limit of 4096, 64 x 63 = 4032 bytes go through the CPU and 64 x 64 go to
    // the engine. A nonzero engine argument skips the test.
    if (!engine && width * rows < G_min_engine) {
        for (UW y = 0; y < rows; y++) memmove(d + y * dst_pitch, s + y * src_pitch, width);
        G_cpu_copies++;
        return 0;
    }
    hwjob j{};
    j.type = 1;
    j.src = UW(reinterpret_cast<uintptr_t>(s));
    j.src_pitch = src_pitch;
    j.dst = UW(reinterpret_cast<uintptr_t>(d));
    j.dst_pitch = dst_pitch;
    j.width = width;
    j.height = rows;
    // The engine reads memory, not the CPU's cache, so the source rows are written back before the
    // job starts.
    for (UW y = 0; y < rows; y++) cache_clean_d_range(s + y * src_pitch, width);
    int id = -1;
    // Starting is tried up to 101 times with a one-tick delay between tries, so the caller may
    // sleep here.
    for (int t = 0; t <= 100 && id < 0; t++) {
        id = hwjob_start(&j);
        if (id < 0 && t < 100) dly_tsk(1);
    }
    if (id < 0) return GDA_ERR();
    if (hwjob_wait(id) != 0) return GDA_ERR();
    // After the job the cache may still hold the old destination bytes; dropping them makes the
    // CPU read what the engine wrote.
    for (UW y = 0; y < rows; y++) cache_inv_d_range(d + y * dst_pitch, width);
    G_engine_copies++;
    return 0;
}

extern "C" void g2_gda_copy_counts(UW *cpu, UW *engine)
{
    if (cpu) *cpu = G_cpu_copies;
    if (engine) *engine = G_engine_copies;
}
