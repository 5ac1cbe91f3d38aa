// The CA site: its init operation, the CA state that follows the site buffer, and the hand-over
// of one table or a weighted pair of tables to the pipeline's chromatic-aberration control.
#include <stdio.h>
#include <string.h>

#include "calib/calib_ca.h"
#include "calib/calib_sites.h"
#include "calib/tcal_codes.h"
#include "core/print.h"
#include "mwsys/registry.h"
#include "table_pair.h"

namespace {

ca_state g_state;
ca_site *g_site;
bool g_started;

// What the pipeline reads after a request: the request, its pairs and their descriptors.
ca_req g_req;
ca_pair g_pair[2];
// The pipeline keeps 64 bytes of each descriptor: the words past the descriptor stay zero.
UW g_desc[2][WARP_DESC_BUF_WORDS];

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
const ca_table *slot(UW id) { return reinterpret_cast<const ca_table *>(static_cast<uintptr_t>(g_state.table[id])); }

void describe(const void *t, UW *words) { calib_ca_descriptor(static_cast<const ca_table *>(t), words); }

}  // namespace

extern "C" void calib_ca_descriptor(const ca_table *t, UW *d)
{
    const UW words[CA_DESC_WORDS] = {t->version, t->cols,   t->rows,  t->tile_x,         t->tile_y,
                                     t->width,   t->height, t->x,     t->y,              t->width,
                                     t->height,  0,         t->sampling, UW(t->red_scale), UW(t->blue_scale)};
    memcpy(d, words, sizeof words);
}

extern "C" int calib_ca_site_init(cal_site *site)
{
    if (!g_started) {
        memset(&g_state, 0, sizeof g_state);
        g_started = true;
    }
    g_site = reinterpret_cast<ca_site *>(site->dram_shadow);
    g_state.enable = g_site->enable;
    log_printf("cal_init_ca.enable %d (%x)", int(g_state.enable), unsigned(addr(g_site)));
    if (g_state.enable) {
        g_state.count = g_site->count;
        for (int i = 0; i < CA_SITE_TABLES; i++) g_state.table[i] = addr(&g_site->table[i]);
        if (g_site->table[0].enable) calib_ca_apply(1, 0, 0, 0x10000, 0);
    }
    return 0;
}

extern "C" int calib_ca_apply(UW enable, UW id0, UW id1, UW weight0, UW decay)
{
    if (caltable::pair_request("CA", g_state.table, CA_SITE_TABLES, enable, id0, id1, weight0, decay, describe,
                               &g_desc[0][0], WARP_DESC_BUF_WORDS, g_pair, &g_req) < 0)
        return -1;
    g_req.enable = 0;
    VQP_img_algo_cmd(IMG_CA_LOAD, addr(&g_req), 0);
    g_req.enable = 1;
    return VQP_img_algo_cmd(IMG_CA_LOAD, addr(&g_req), 0);
}

extern "C" UB calib_ca_get_enable(void) { return UB(g_state.enable & 0xff); }
extern "C" void calib_ca_get_state(ca_state *out) { *out = g_state; }
extern "C" int calib_ca_use_table(UW id, const ca_table *table, UW count)
{
    return caltable::use_slot(&g_state.enable, &g_state.count, g_state.table, CA_SITE_TABLES, id, table, count);
}
extern "C" const ca_req *calib_ca_last_request(void) { return &g_req; }
extern "C" W calib_u16_wrap(W value) { return value < 0 ? value + 65536 : value; }

extern "C" void calib_ca_print_table(UW id)
{
    if (id >= CA_SITE_TABLES || !g_state.table[id]) return;
    const ca_table *t = slot(id);
    const int n = t->cols * t->rows < CA_TABLE_VECTORS ? t->cols * t->rows : CA_TABLE_VECTORS;
    for (int comp = 0; comp < 2; comp++)
        for (int r = 0; r < t->rows && r * t->cols < n; r++) {
            char line[256 * 7 + 8];
            size_t len = 0;
            for (int c = 0; c < t->cols && r * t->cols + c < n; c++)
                len += size_t(snprintf(line + len, sizeof line - len, "%6d ", t->vec[2 * (r * t->cols + c) + comp]));
            log_printf("%s", line);
        }
}
