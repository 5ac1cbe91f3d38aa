// The WARP site: its init operation, the warp state that follows the site buffer, and the
// hand-over of one table or a weighted pair of tables to the pipeline's warp control.
#include <stdio.h>
#include <string.h>

#include "calib/calib_sites.h"
#include "calib/calib_warp.h"
#include "calib/tcal_codes.h"
#include "core/print.h"
#include "mwsys/registry.h"

namespace {

warp_state g_state;
warp_site *g_site;
bool g_started;

// What the pipeline reads after a request: the request, its pairs and their descriptors.
warp_req g_req;
warp_pair g_pair[2];
UW g_desc[2][WARP_DESC_WORDS];

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
warp_table *slot(UW id) { return reinterpret_cast<warp_table *>(static_cast<uintptr_t>(g_state.table[id])); }

void set_pair(int n, warp_table *t)
{
    calib_warp_descriptor(t, g_desc[n]);
    g_pair[n] = {addr(g_desc[n]), addr(t->vec)};
}

}  // namespace

extern "C" void calib_warp_descriptor(const warp_table *t, UW *d)
{
    const UW words[WARP_DESC_WORDS] = {t->version, t->cols, t->rows, t->tile_x, t->tile_y, t->width, t->height,
                                       t->x,       t->y,    t->width, t->height, 0,        t->sampling};
    memcpy(d, words, sizeof words);
}

extern "C" int calib_warp_site_init(cal_site *site)
{
    if (!g_started) {
        memset(&g_state, 0, sizeof g_state);
        g_started = true;
    }
    g_site = reinterpret_cast<warp_site *>(site->dram_shadow);
    g_state.enable = g_site->enable;
    log_printf("cal_init_warp.enable %d", int(g_state.enable));
    if (g_state.enable) {
        g_state.count = g_site->count;
        for (int i = 0; i < WARP_SITE_TABLES; i++) g_state.table[i] = addr(&g_site->table[i]);
        if (g_site->table[0].enable) calib_warp_apply(1, 0, 0, 0x10000, 0);
    }
    return 0;
}

extern "C" int calib_warp_apply(UW enable, UW id0, UW id1, UW weight0, UW decay)
{
    memset(&g_req, 0, sizeof g_req);
    g_req.enable = enable;
    g_req.weight = weight0;
    g_req.decay = decay;
    if (enable) {
        if (id0 >= WARP_SITE_TABLES || id1 >= WARP_SITE_TABLES || !g_state.table[id0] || !g_state.table[id1]) {
            log_printf_color(COLOR_RED, "WARP table %u or %u not loaded", unsigned(id0), unsigned(id1));
            return -1;
        }
        set_pair(0, slot(id0));
        g_req.pair0 = addr(&g_pair[0]);
        if (id1 != id0) {
            set_pair(1, slot(id1));
            g_req.pair1 = addr(&g_pair[1]);
        }
    }
    VQP_img_algo_cmd(IMG_WARP_LOAD_DUAL, addr(&g_req), addr(&g_req));
    g_req.enable = 1;
    return VQP_img_algo_cmd(IMG_WARP_LOAD, addr(&g_req), 0);
}

extern "C" UB calib_warp_get_enable(void) { return UB(g_state.enable & 0xff); }
extern "C" void calib_warp_get_state(warp_state *out) { *out = g_state; }
extern "C" void calib_warp_set_enable(UW enable) { g_state.enable = enable; }
extern "C" warp_site *calib_warp_site_buffer(void) { return g_site; }

extern "C" void calib_warp_print_table(UW id)
{
    if (id >= WARP_SITE_TABLES || !g_state.table[id]) return;
    const warp_table *t = slot(id);
    for (int comp = 0; comp < 2; comp++) {
        log_printf("WARP table %c %dx%d", comp ? 'Y' : 'X', t->cols, t->rows);
        for (int r = 0; r < t->rows; r++) {
            char line[WARP_TABLE_VECTORS / 8 * 7 + 8];
            size_t n = 0;
            for (int c = 0; c < t->cols && r * t->cols + c < WARP_TABLE_VECTORS && n + 8 < sizeof line; c++)
                n += size_t(snprintf(line + n, sizeof line - n, "%6d ", t->vec[2 * (r * t->cols + c) + comp]));
            log_printf("%s", line);
        }
    }
}
