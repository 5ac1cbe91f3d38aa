// The WARP site: its init operation, the warp state that follows the site buffer, and the
// hand-over of one table or a weighted pair of tables to the pipeline's warp control.
#include <stdio.h>
#include <string.h>

#include "aaa/sensor.h"
#include "calib/calib_codes.h"
#include "calib/calib_sites.h"
#include "calib/calib_warp.h"
#include "calib/tcal_codes.h"
#include "core/print.h"
#include "mwsys/registry.h"
#include "table_pair.h"

namespace {

warp_state g_state;
warp_site *g_site;
bool g_started;

// What the pipeline reads after a request: the request, its pairs and their descriptors.
warp_req g_req;
warp_pair g_pair[2];
// The pipeline keeps 64 bytes of each descriptor: the words past the descriptor stay zero.
UW g_desc[2][WARP_DESC_BUF_WORDS];

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
warp_table *slot(UW id) { return reinterpret_cast<warp_table *>(static_cast<uintptr_t>(g_state.table[id])); }

void describe(const void *t, UW *words) { calib_warp_descriptor(static_cast<const warp_table *>(t), words); }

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
    if (caltable::pair_request("WARP", g_state.table, WARP_SITE_TABLES, enable, id0, id1, weight0, decay, describe,
                               &g_desc[0][0], WARP_DESC_BUF_WORDS, g_pair, &g_req) < 0)
        return -1;
    // The request's first word is the mode the pipeline keeps the tables for: the video's (0) go
    // first, to both inputs of a sensor that has two, then the still capture's (1). A request
    // without tables clears both.
    g_req.enable = 0;
    UW dev[12] = {};
    if (sensor_dev_get(0, SENSOR_DEV_INPUTS, nullptr, dev) >= 0 && dev[1] == 2)
        VQP_img_algo_cmd(IMG_WARP_LOAD_DUAL, addr(&g_req), addr(&g_req));
    else
        VQP_img_algo_cmd(IMG_WARP_LOAD, addr(&g_req), 0);
    g_req.enable = 1;
    return VQP_img_algo_cmd(IMG_WARP_LOAD, addr(&g_req), 0);
}

extern "C" UB calib_warp_get_enable(void) { return UB(g_state.enable & 0xff); }
extern "C" void calib_warp_get_state(warp_state *out) { *out = g_state; }
extern "C" void calib_warp_set_enable(UW enable) { g_state.enable = enable; }
extern "C" int calib_warp_use_table(UW id, const warp_table *table, UW count)
{
    return caltable::use_slot(&g_state.enable, &g_state.count, g_state.table, WARP_SITE_TABLES, id, table, count);
}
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

int caltable::use_slot(UW *enable, UW *count, UW *slots, int nslots, UW id, const void *table, UW n)
{
    if (id >= UW(nslots)) return -1;
    *enable = 1;
    *count = n;
    slots[id] = addr(table);
    return 0;
}

int caltable::pair_request(const char *site, const UW *slots, int nslots, UW enable, UW id0, UW id1, UW weight0,
                           UW decay, describe_fn describe, UW *desc, int desc_words, warp_pair *pairs, warp_req *req)
{
    memset(req, 0, sizeof *req);
    if (!enable) {
        req->weight = weight0, req->decay = decay;
        return 0;
    }
    if (id0 >= UW(nslots) || id1 >= UW(nslots) || !slots[id0] || !slots[id1]) {
        log_printf_color(COLOR_RED, "%s table %u or %u not loaded", site, unsigned(id0), unsigned(id1));
        return -1;
    }
    req->enable = enable, req->weight = weight0, req->decay = decay;
    const UW ids[2] = {id0, id1};
    for (int n = 0; n < (id1 != id0 ? 2 : 1); n++) {
        const UB *t = reinterpret_cast<const UB *>(static_cast<uintptr_t>(slots[ids[n]]));
        UW *d = desc + n * desc_words;
        describe(t, d);
        pairs[n] = {addr(d), addr(t + offsetof(warp_table, vec))};
    }
    req->pair0 = addr(&pairs[0]);
    if (id1 != id0) req->pair1 = addr(&pairs[1]);
    return 0;
}
