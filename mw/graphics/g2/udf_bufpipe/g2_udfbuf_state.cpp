// The UDF pipe: one instance drawing into a grid of frame buffers (rows × 3 columns) that other
// modules read. Each row draws one layer (a stamp line): column 0 holds the pixels, column 2 a
// one-byte-per-pixel mask of what was drawn (G2_UDF_MASK_ON where drawn, 0 elsewhere: the
// encoder blends it as the line's alpha, so a drawn pixel covers the picture).
#include <string.h>

#include <core/os.h>
#include <core/print.h>

#include "g2/g2_draw.h"
#include "g2/g2_gda.h"
#include "g2/g2_gui.h"
#include "g2/g2_pipe.h"
#include "g2/g2_render.h"
#include "../g2_pipe_slots.h"

namespace {

constexpr const char *UDF_PATH = "mw/graphics/g2/udf_bufpipe/g2_udfbuf_state";
constexpr UW MAX_ROWS = 16, COLS = 3;

struct udf_inst {
    UH used, inst, slot;
    ID flag;
    UW value;
    UW row_val[MAX_ROWS];
    UW fmt[MAX_ROWS * COLS];
    UW fill[MAX_ROWS * COLS];
    UB dbuf;
    UW rows, cols;
    // Area handles in row-major order at row * cols + col, so with 3 columns row 2, column 1 is
    // entry 7. G2_GDA_NONE in entry 0 means the buffers have not been created yet.
    UW grid[MAX_ROWS * COLS];
    UW rotation;
    const g2_cfg *cfg;
};

g2_slots<udf_inst> G_pipe;

#define UDF_ERR() g2_line_msg(__LINE__, UDF_PATH)

// The slot sits in the low four bits of p1, and exec rejects the command when at() finds no
// instance for it.
udf_inst *slot_of(UW p1) { return G_pipe.at(int(p1 & 0xfu)); }

const UW *row_handles(const udf_inst &u, UW row) { return &u.grid[row * u.cols]; }

// A pixel counts as drawn as soon as one of its bytes is nonzero, so a pixel of all zero bytes
// stays out of the mask. Rows with fewer than three columns have no mask and are skipped quietly.
void build_mask(const udf_inst &u, UW row)
{
    g2_canvas src{}, mask{};
    if (u.cols < 3 || g2_gda_canvas(row_handles(u, row)[0], -1, &src) != 0 ||
        g2_gda_canvas(row_handles(u, row)[2], -1, &mask) != 0)
        return;
    // The pixel and mask areas may differ in size, so only the part common to both is walked.
    const UW w = src.w < mask.w ? src.w : mask.w, h = src.h < mask.h ? src.h : mask.h;
    const UW bytes = src.px_bytes ? src.px_bytes : 1;
    for (UW y = 0; y < h; y++)
        for (UW x = 0; x < w; x++) {
            bool on = false;
            for (UW b = 0; b < bytes; b++) on = on || src.rows[y][x * bytes + b];
            mask.rows[y][x] = on ? G2_UDF_MASK_ON : 0;
        }
}

// Draws one row's layer, refreshes its mask, switches the row, then copies the drawn rectangles
// across. A row without buffers is an error, while a row with no dirty record of its own is still
// a success.
int flush(udf_inst &u, UW row)
{
    if (row >= u.rows || u.grid[row * u.cols] == G2_GDA_NONE) return UDF_ERR();
    UW n = 0;
    g2_dirty *d = g2_gui_dirty(&n, nullptr);
    g2_gui_limits lim{};
    if (!d || g2_gui_limits_get(&lim) != 0) return UDF_ERR();
    const UW *h = row_handles(u, row);
    bool drawn = false;
    bool mine = false;
    // A record belongs to this row when its group equals the row number, because each row draws
    // the layer of the same index. Without such a record the drawing step is skipped.
    for (UW i = 0; i < n; i++) mine = mine || d[i].group == int(row);
    if (n && mine) {
        g2_rect uni{};
        if (g2_gui_layer_union(row, &uni) != 0) return 0;
        // The row is drawn whole into the buffer that is not read now (its size follows the
        // layer, and the other buffer holds an older picture): the layer's union from the fill up.
        g2_gui_dirty_add(&uni, 0, 0, int(row));
        // Adding the union can change the list, so the pointer and the count are fetched again
        // before the records are walked.
        d = g2_gui_dirty(&n, nullptr);
        // Only this row's layer stays visible while its records are drawn, otherwise overlapping
        // layers would end up in the same buffer. The loop after the drawing makes the layers
        // visible again.
        for (UW l = 0; l < lim.layers; l++) g2_gui_layer_set_visible(l, l == row);
        g2_gda_udf_resize_row(h, u.cols, g2_rect_width(&uni), g2_rect_height(&uni));
        for (UW i = 0; i < n; i++) {
            if (d[i].group != int(row) || !g2_rect_overlap(&d[i].pending, &uni)) continue;
            if (!g2_render_needs_drawing(i, -1)) continue;
            // The buffer is only as large as the union, so the union's corner becomes its origin:
            // with a union starting at (100, 400), that canvas point lands on the buffer's first
            // pixel.
            g2_gda_set_origin(h[0], uni.x0, uni.y0);
            g2_render_record(h[0], i);
            drawn = true;
            g2_gui_dirty_reset(&d[i]);
            d[i].merged = 0;
            d[i].group = 0;
        }
        // The mask has to be finished before the row is switched, so that readers get the pixels
        // and their mask together.
        if (drawn) build_mask(u, row);
        for (UW l = 0; l < lim.layers; l++) g2_gui_layer_set_visible(l, 1);
        if (drawn && u.dbuf) g2_gda_udf_switch_row(h, u.cols);
    }
    for (UW i = 0; i < n; i++) {
        // Each column is clipped against its own size and pixel width, from a fresh copy of the
        // record's rectangle. If nothing was drawn no column is copied, but the drawn rectangles
        // are cleared all the same.
        for (UW k = 0; k < u.cols && drawn; k++) {
            g2_gda_area a{};
            if (g2_gda_info(h[k], &a) != 0 || !a.rows) continue;
            const UW bytes = a.bpp / 8 ? a.bpp / 8 : 1;
            g2_rect r = d[i].drawn;
            // Horizontal coordinates here count bytes, not pixels: 200 pixels of 16 bits give a
            // right edge of 399. Areas with zero rows were skipped above, since rows - 1 would
            // wrap to 65535.
            const g2_rect whole = {0, 0, UH(a.width * bytes - 1), UH(a.rows - 1)};
            if (!g2_rect_overlap(&r, &whole)) continue;
            g2_rect_intersect(&r, &whole);
            if (g2_rect_width(&r) > 1) g2_gda_update_rect(h[k], &r);
        }
        d[i].drawn = {};
    }
    g2_gui_dirty_compact();
    return 0;
}

// Creates the buffers on the first call only; a later start keeps them and just applies fill and
// format again. Row values must be set beforehand, because a total of zero is refused.
int start(udf_inst &u)
{
    if (u.grid[0] == G2_GDA_NONE) {
        UW total = 0;
        for (UW r = 0; r < u.rows; r++) total += u.row_val[r];
        if (!total || g2_gda_create_udf(u.rows, u.cols, total, u.row_val, u.dbuf, u.grid) != 0) return UDF_ERR();
    }
    // Fill and format commands that came before the buffers existed were only stored, so they are
    // applied to the grid here.
    g2_gda_grid_set_fill(u.rows, u.cols, u.fill, u.grid);
    g2_gda_grid_set_fmt(u.rows, u.cols, u.fmt, u.grid);
    g2_gui_set_grouping(1);
    const int first = g2_pipe_first_valid_canvas();
    // Having no valid canvas is reported but does not make the start fail.
    if (first < 0) UDF_ERR();
    else g2_pipe_select_canvas(UW(first));
    return 0;
}

int exec(UW cmd, UW p1, UW p2)
{
    udf_inst *up = slot_of(p1);
    if (!up) return UDF_ERR();
    udf_inst &u = *up;
    const UW code = cmd & ~G2_CMD_IGNORED_BITS;
    const UW *w = reinterpret_cast<const UW *>(p2);
    g2_gui_set_grouping(1);
    switch (code) {
    case G2_GUI_DBUF: u.dbuf = UB(p2); return 0;
    case G2_GUI_PIXEL_FMT:
    case G2_GUI_FILL: {
        // Both counts are checked before the copy because they size it: 9 rows by 3 columns copy
        // 27 words, or 108 bytes, into arrays that hold MAX_ROWS * COLS words.
        if (!w || !w[2] || !w[0] || w[0] > MAX_ROWS || !w[1] || w[1] > COLS) return UDF_ERR();
        u.rows = w[0], u.cols = w[1];
        memcpy(code == G2_GUI_PIXEL_FMT ? u.fmt : u.fill, reinterpret_cast<const void *>(w[2]), w[0] * w[1] * 4);
        if (u.grid[0] != G2_GDA_NONE) {
            if (code == G2_GUI_PIXEL_FMT) g2_gda_grid_set_fmt(u.rows, u.cols, u.fmt, u.grid);
            else g2_gda_grid_set_fill(u.rows, u.cols, u.fill, u.grid);
        }
        // A new fill changes what lies under everything drawn, so the whole canvas is marked for
        // drawing again.
        if (code == G2_GUI_FILL) g2_gui_mark_all();
        return 0;
    }
    case G2_GUI_UDF_VALUE:
        u.value = p2;
        // The value is shared evenly and the remainder is dropped: 100 over 9 rows gives 11 to
        // each.
        for (UW r = 0; r < u.rows; r++) u.row_val[r] = u.rows ? p2 / u.rows : 0;
        return 0;
    case G2_GUI_UDF_ROWS: {
        // The caller's row count must match the current one, so a different count has to be set
        // through the format or fill command first.
        if (!w || !w[1] || w[0] != u.rows) return UDF_ERR();
        memcpy(u.row_val, reinterpret_cast<const void *>(w[1]), w[0] * 4);
        return u.grid[0] == G2_GDA_NONE ? 0 : g2_gda_udf_row_sizes(u.rows, u.row_val, u.grid, u.cols);
    }
    case G2_GUI_START: return start(u);
    case G2_GUI_CANVAS: return g2_pipe_select_canvas(p2);
    case G2_GUI_FLUSH: return flush(u, p2);
    case G2_GUI_UDF_AREA: {
        if (!w || !w[2] || w[0] >= u.rows || w[1] >= u.cols) return UDF_ERR();
        g2_gda_area a{};
        if (g2_gda_info(u.grid[w[0] * u.cols + w[1]], &a) != 0) return UDF_ERR();
        g2_rect uni{};
        g2_gui_layer_union(w[0], &uni);
        // {x, y, width, rows} as four 16-bit values, then the buffer shown (the one drawn
        // last) and the pitch in bytes, as the encoder's blend areas read them.
        const UH v[4] = {uni.x0, uni.y0, UH(a.width), UH(a.rows)};
        // cur names the buffer drawn next, so with double buffering the other one is shown: cur 1
        // gives buf[0]. A single buffer is always buf[0].
        const UW tail[2] = {UW(reinterpret_cast<uintptr_t>(a.buf[a.dbuf ? 1 - a.cur : 0])), a.pitch_bytes};
        UB *out = reinterpret_cast<UB *>(w[2]);
        // The caller's block receives 16 bytes, four 16-bit values followed by two words, and
        // memcpy puts no alignment demand on it.
        memcpy(out, v, sizeof v);
        memcpy(out + sizeof v, tail, sizeof tail);
        return 0;
    }
    default: {
        const int r = g2_pipe_common(cmd, p1, p2, &u.rotation);
        // A result of -2 means the common handler does not know the command either; other results
        // go straight back to the caller.
        if (r != -2) return r;
        log_printf_module(10, 1, COLOR_RED, "UDF_ERR unknown function serial no 0x%X", unsigned(cmd & 0xff));
        return -1;
    }
    }
}

// A configured row count is taken only from 1 to 16, otherwise 9 is used. The grid is filled with
// G2_GDA_NONE, which start and exec test to see whether buffers exist.
void udf_defaults(udf_inst &u)
{
    const UW rows = u.cfg ? u.cfg->w[8] : 9;
    u.rows = rows && rows <= MAX_ROWS ? rows : 9;
    u.cols = COLS;
    for (UW &g : u.grid) g = G2_GDA_NONE;
}
int init() { return G_pipe.init(G2_PIPE_SLOTS, UDF_PATH); }
int create(int inst, const g2_cfg *cfg) { return G_pipe.take(inst, cfg, udf_defaults, UDF_PATH); }
int release(int h) { return G_pipe.release(h); }
void clear(int h, UW pattern) { G_pipe.clear(h, pattern); }
void signal(int h, UW pattern) { G_pipe.signal(h, pattern); }

// Waits until all bits of the pattern are set, then clears just those bits, since clr_flg keeps
// the bits that are set in its argument.
int wait(int h, UW pattern, UW timeout)
{
    if (!G_pipe.at(h)) return -1;
    const udf_inst &u = G_pipe.inst[h];
    FLGPTN got = 0;
    const ER e = twai_flg(u.flag, pattern, TWF_ANDW, &got, TMO(timeout));
    if (e == E_OK) {
        clr_flg(u.flag, ~pattern);
        return 0;
    }
    if (e == E_TMOUT)
        log_printf_module(10, 1, COLOR_RED, "UDF_ERR udf wait flag: inst_id %d wait flgid %d flgptn 0x%x in %d ms timeout",
                          int(u.inst), int(u.flag), unsigned(pattern), int(timeout));
    else
        log_printf_module(10, 1, COLOR_RED, "UDF_ERR udf wait flag: wait flgptn 0x%x failed ErrorCode %d", unsigned(pattern),
                          int(e));
    return -1;
}

}  // namespace

extern "C" const g2_pipe_desc g2_udfbuf_pipe = {
    .init = init, .create = create, .release = release, .clear = clear,
    .unused4 = nullptr, .unused5 = nullptr, .exec = exec, .wait = wait, .signal = signal,
};

// Answers from the first used instance whose grid covers the position. The result is also
// G2_GDA_NONE before the pool is set up or before start has created the buffers.
extern "C" UW g2_udfbuf_area(UW row, UW col)
{
    for (int s = 0; G_pipe.inst && s < G_pipe.cap; s++) {
        const udf_inst &u = G_pipe.inst[s];
        if (u.used && row < u.rows && col < u.cols) return u.grid[row * u.cols + col];
    }
    return G2_GDA_NONE;
}
