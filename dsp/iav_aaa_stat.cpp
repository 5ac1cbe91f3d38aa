// The 3A statistics operations of the IAV image API (see aaa_stat.h): the stored statistics
// set-up, its tile grids and FIFOs, delivery on and off, and the gathering of a frame's entries.
#include <string.h>

#include <arch/cache.h>

#include "core/heap.h"
#include "dsp/aaa_stat.h"
#include "dsp/dsp.h"
#include "dsp/drvmsg.h"
#include "dsp/iav_status.h"
#include "dsp/iavobj.h"
#include "dsp/idsp_cmds.h"
#include "dsp/idsp_theme.h"
#include "dsp/mem_budget.h"
#include "dsp/vdsp.h"
#include "imgproc_state.h"

namespace imgproc {

namespace {
info inf;
state st;
}  // namespace

info &info_get() { return inf; }
state &state_get() { return st; }

}  // namespace imgproc

namespace {

using imgproc::info_get;
using imgproc::state_get;

int obj_fifo(UW obj, UW *base, UW *last)
{
    UW info[6];
    if (iavobj_bits_buf_info(obj, info) != 0) return -1;
    *base = info[1];
    *last = info[2];
    return 0;
}

const aaa_stat_source iav_source = {obj_fifo, set_iavobj_mode, get_aaa_stat_ptr, get_aaa_stat_header,
                                    is_plview_capturing};
const aaa_stat_source *source = &iav_source;

// Offsets in the stored request.
constexpr unsigned REQ_AUTO_SHIFT = 1, REQ_RGB_BASE = 4, REQ_RGB_LIMIT = 8, REQ_CFA_BASE = 12, REQ_CFA_LIMIT = 16;
constexpr unsigned REQ_AWB = 20, REQ_AE = 40, REQ_AF = 56, REQ_RGB_OBJ = 72, REQ_CFA_OBJ = 76, REQ_POSTED = 84;

UB *req() { return state_get().aaa_stat_request; }
void put16(unsigned off, UW v)
{
    req()[off] = UB(v);
    req()[off + 1] = UB(v >> 8);
}
UW get16(const void *p, unsigned off)
{
    const UB *b = static_cast<const UB *>(p);
    return UW(b[off]) | UW(b[off + 1]) << 8;
}

// The DSP's statistics pointers; false (traced) while nothing provides them.
bool have_stat_ptr(const char *who)
{
    if (source->stat_ptr && source->stat_header) return true;
    iav_drvmsg_printf(IAV_ERR, who);
    return false;
}

int post_setup(const UB *r, const UB *on) { return dsp_aaa_statistics_setup(r, on, 1); }

bool in_dram(UW a) { return a >= 0xc0000001u && a <= 0xcffffffeu; }

}  // namespace

extern "C" void iav_aaa_set_source(const aaa_stat_source *src) { source = src ? src : &iav_source; }

extern "C" void iav_imgproc_init(void)
{
    imgproc::info &i = info_get();
    memset(&i, 0, sizeof i);
    dsp_get_arch_version(i.arch);
    memset(&state_get(), 0, sizeof state_get());
    static const UW awb_grid[10] = {32, 32, 0, 0, 64, 64, 64, 64, 100, 16300};
    static const UW ae_grid[8] = {12, 8, 0, 0, 64, 64, 0, 0};
    static const UW af_grid[8] = {12, 8, 0, 0, 90, 96, 90, 96};
    for (unsigned k = 0; k < 10; k++) put16(REQ_AWB + 2 * k, awb_grid[k]);
    for (unsigned k = 0; k < 8; k++) put16(REQ_AE + 2 * k, ae_grid[k]);
    for (unsigned k = 0; k < 8; k++) put16(REQ_AF + 2 * k, af_grid[k]);
    i.awb_tile_count = 1024;
    i.ae_tile_count = 96;
    i.af_tile_count = 96;
    req()[REQ_POSTED] = 1;
    imgproc::register_cc_hooks();
    iav_drvmsg_printf(IAV_IDSP, "iav_imgproc_init API");
}

extern "C" int enable_aaa_statistics(int on)
{
    imgproc::info &i = info_get();
    UB *flags = state_get().aaa_on;
    if (i.aaa_enabled == 1 && on == 1 && flags[0] == 1) {
        iav_drvmsg_printf(IAV_AAA, "WARNING!! The aaa sc is already enabled");
        return 0;
    }
    if (i.aaa_info_set == 0) {
        iav_drvmsg_printf(IAV_ERR, "enable_aaa_statistics not yet ");
        return -1;
    }
    if (on == 1) {
        i.aaa_enabled = 1;
        memset(flags, 1, 3);
        req()[REQ_AUTO_SHIFT] = 1;
    } else if (on == 0) {
        i.aaa_enabled = 0;
        memset(flags, 0, 3);
    }
    // The FIFOs are those of the two statistics objects as they are now.
    UW b = 0, l = 0;
    if (source->fifo(dsp_rd32(req() + REQ_RGB_OBJ), &b, &l) == 0) {
        dsp_wr32(req() + REQ_RGB_BASE, b);
        dsp_wr32(req() + REQ_RGB_LIMIT, l);
    }
    if (source->fifo(dsp_rd32(req() + REQ_CFA_OBJ), &b, &l) == 0) {
        dsp_wr32(req() + REQ_CFA_BASE, b);
        dsp_wr32(req() + REQ_CFA_LIMIT, l);
    }
    int rv;
    if (req()[REQ_POSTED] == 0) {
        // The first enable after a pipeline change starts both FIFOs afresh.
        rv = post_setup(req(), flags);
        req()[REQ_POSTED] = 1;
    } else {
        rv = theme_set_aaa_statistics(req(), flags);
    }
    iav_drvmsg_printf(IAV_AAA, "enable_aaa_statistics");
    return rv;
}

extern "C" int set_aaa_statistics_fifo_info(UW cfa_base, UW cfa_limit, UW rgb_base, UW rgb_limit)
{
    if (get_dsp_operation_mode() != DSP_MODE_ENCODE || get_dsp_encode_op_mode() != 5) {
        iav_drvmsg_printf(IAV_ERR, " set_aaa_statistics_fifo_info API at wrong time");
        return -1;
    }
    dsp_wr32(req() + REQ_CFA_BASE, cfa_base);
    dsp_wr32(req() + REQ_CFA_LIMIT, cfa_limit);
    dsp_wr32(req() + REQ_RGB_BASE, rgb_base);
    dsp_wr32(req() + REQ_RGB_LIMIT, rgb_limit);
    return post_setup(req(), state_get().aaa_on);
}

extern "C" int set_aaa_statistics_info_dual(const void *r, const UB *on)
{
    if (get_dsp_operation_mode() != DSP_MODE_ENCODE) {
        iav_drvmsg_printf(IAV_ERR, " set_aaa_statistics_info_dual API at wrong time");
        return -1;
    }
    const UB theme = static_cast<const UB *>(r)[AAA_STAT_REQ_GRP];
    if (theme == 0) {
        iav_drvmsg_printf(IAV_ERR, "set_aaa_statistics_info_dual API with wrong theme ID = %u", theme);
        return -1;
    }
    return post_setup(static_cast<const UB *>(r), on);
}

namespace {

struct grid_op {
    const char *wrong, *ok;
    UW max_cols, max_rows;
    unsigned req_off, nfields;   // where the grid goes in the stored request, its 16-bit fields
    unsigned rgb_obj, cfa_obj;   // object words in the caller's request
    bool owns_objects;           // AWB and AE take over the two statistics objects
    UW imgproc::info::*count;
};

int set_grid(const grid_op &g, const void *r)
{
    imgproc::info &i = info_get();
    const UW rgb_obj = dsp_rd32(static_cast<const UB *>(r) + g.rgb_obj);
    const UW cfa_obj = dsp_rd32(static_cast<const UB *>(r) + g.cfa_obj);
    UW b = 0, l = 0;
    if (source->fifo(rgb_obj, &b, &l) != 0 || (l + 1 - b) % AAA_RGB_SIZE != 0) {
        iav_drvmsg_printf(IAV_ERR, "rgb aaa statistics fifo is not multiple of %d bytes", AAA_RGB_SIZE);
        return -1;
    }
    if (source->fifo(cfa_obj, &b, &l) != 0 || (l + 1 - b) % AAA_CFA_SIZE != 0) {
        iav_drvmsg_printf(IAV_ERR, "cfa aaa statistics fifo is not multiple of %d bytes", AAA_CFA_SIZE);
        return -1;
    }
    if (get_dsp_operation_mode() != DSP_MODE_ENCODE && !dsp_def_cfg_get() && req()[AAA_STAT_REQ_GRP] == 0) {
        iav_drvmsg_printf(IAV_ERR, g.wrong);
        return -1;
    }
    const UW cols = get16(r, 0), rows = get16(r, 2);
    if (cols > g.max_cols || rows > g.max_rows) return -1;
    i.aaa_info_set = 1;
    for (unsigned k = 0; k < g.nfields; k++) put16(g.req_off + 2 * k, get16(r, 2 * k));
    if (g.nfields == 10) {
        // The AWB pixel limits come as words.
        put16(g.req_off + 16, dsp_rd32(static_cast<const UB *>(r) + 16));
        put16(g.req_off + 18, dsp_rd32(static_cast<const UB *>(r) + 20));
    }
    i.*g.count = cols * rows;
    if (g.owns_objects) {
        dsp_wr32(req() + REQ_RGB_OBJ, rgb_obj);
        dsp_wr32(req() + REQ_CFA_OBJ, cfa_obj);
        source->set_purpose(7, rgb_obj);
        source->set_purpose(8, cfa_obj);
    }
    int rv = 0;
    if (i.aaa_enabled == 1) rv = theme_set_aaa_statistics(req(), state_get().aaa_on);
    iav_drvmsg_printf(IAV_IDSP, g.ok);
    return rv;
}

}  // namespace

extern "C" int set_af_statistics_info(const void *r)
{
    static constexpr grid_op g = {"af_statistics_info_t API at wrong time", "af_statistics_info_t API", 12, 8,
                                  REQ_AF, 8, 16, 20, false, &imgproc::info::af_tile_count};
    return set_grid(g, r);
}

extern "C" int set_awb_statistics_info(const void *r)
{
    static constexpr grid_op g = {"set_awb_statistics_info API at wrong time", "set_awb_statistics_info API", 32, 32,
                                  REQ_AWB, 10, 24, 28, true, &imgproc::info::awb_tile_count};
    return set_grid(g, r);
}

extern "C" int set_ae_statistics_info(const void *r)
{
    static constexpr grid_op g = {"set_ae_statistics_info API at wrong time", "set_ae_statistics_info API", 12, 8,
                                  REQ_AE, 8, 16, 20, true, &imgproc::info::ae_tile_count};
    return set_grid(g, r);
}

extern "C" int set_ae_awb_statistics_info(const void *)
{
    iav_drvmsg_printf(IAV_ERR, "set_ae_awb_statistics_info, Not support in this CHIP");
    return -1;
}

extern "C" int set_aaa_statistics_shift_info(const void *r)
{
    UB v[2];
    dsp_get_arch_version(v);
    if (v[0] != 2 && v[0] != 3 && v[0] != 5 && v[0] != 6) {
        iav_drvmsg_printf(IAV_ERR, "No support set_aaa_statistics_shift_info API for this chip");
        return -1;
    }
    if (get_dsp_operation_mode() != DSP_MODE_ENCODE && !dsp_def_cfg_get()) {
        iav_drvmsg_printf(IAV_ERR, "set_aaa_statistics_shift_info API at wrong time");
        return -1;
    }
    const int rv = dsp_aaa_statistics_setup3(r);
    iav_drvmsg_printf(IAV_IDSP, "set_aaa_statistics_shift_info API");
    return rv;
}

extern "C" void set_aaa_statistics_posted_flag(UB posted) { req()[REQ_POSTED] = posted; }

extern "C" const UB *iav_aaa_stat_request(void) { return req(); }
extern "C" const UB *iav_aaa_stat_on(void) { return state_get().aaa_on; }

namespace {

// The two FIFOs of the stored request's objects (limits exclusive for the gathering).
void fifos(aaa_gather_in &in)
{
    UW b, l;
    in.rgb_base = in.rgb_limit = in.cfa_base = in.cfa_limit = 0;
    if (source->fifo(dsp_rd32(req() + REQ_RGB_OBJ), &b, &l) == 0) {
        in.rgb_base = b;
        in.rgb_limit = l + 1;
    }
    if (source->fifo(dsp_rd32(req() + REQ_CFA_OBJ), &b, &l) == 0) {
        in.cfa_base = b;
        in.cfa_limit = l + 1;
    }
}

bool entry_in(UW e, UW base, UW limit, UW size) { return e >= base && e < limit && limit - e >= size; }

}  // namespace

extern "C" int get_aaa_statistics(UB *rgb, UB *cfa, int)
{
    const UW r = UW(uintptr_t(rgb)), c = UW(uintptr_t(cfa));
    if (!in_dram(r) || !in_dram(c)) {
        iav_drvmsg_printf(IAV_ERR, "Output ptr has wrong addr! cfa_stat_ptr:%x, rgb_stat_ptr:%x", c, r);
        return -1;
    }
    if (!have_stat_ptr("get_aaa_statistics: no 3A statistics pointers from the DSP messages")) return -1;
    aaa_gather_in in{};
    in.mode = source->stat_ptr(&in.rgb, &in.cfa, 0);
    in.header = source->stat_header;
    fifos(in);
    if (!in_dram(in.rgb) || !in_dram(in.cfa) || !entry_in(in.rgb, in.rgb_base, in.rgb_limit, 1) ||
        !entry_in(in.cfa, in.cfa_base, in.cfa_limit, 1)) {
        iav_drvmsg_printf(IAV_AAA, "DSP returned cfa_ptr:%x, rgb_ptr:%x", in.cfa, in.rgb);
        return -1;
    }
    if (in.mode < 0) {
        iav_drvmsg_printf(IAV_AAA, "WARNING! AAA data not ready!");
        return -1;
    }
    // (The entries must also hold a whole entry before their limit.)
    if (!entry_in(in.rgb, in.rgb_base, in.rgb_limit, AAA_RGB_SIZE) ||
        !entry_in(in.cfa, in.cfa_base, in.cfa_limit, AAA_CFA_SIZE)) {
        iav_drvmsg_printf(IAV_AAA, "DSP returned cfa_ptr:%x, rgb_ptr:%x", in.cfa, in.rgb);
        return -1;
    }
    if (aaa_stat_gather(&in, rgb, cfa) < 0) return -1;
    const UB capturing = UB(source->plview_capturing() == 1);
    rgb[AAA_RGB_CAPTURING] = capturing;
    cfa[AAA_CFA_CAPTURING] = capturing;
    iav_drvmsg_printf(IAV_AAA, "get_aaa_statistics API");
    return in.mode;
}

extern "C" int get_still_aaa_statistics(UB *rgb, UB *cfa)
{
    if (!rgb || !cfa) {
        iav_drvmsg_printf(IAV_ERR, "Input still CFA/RGB memory address == NULL");
        return -1;
    }
    if (!have_stat_ptr("get_still_aaa_statistics: no 3A statistics pointers from the DSP messages")) return -1;
    aaa_gather_in in{};
    in.still = 1;
    in.mode = source->stat_ptr(&in.rgb, &in.cfa, 1);
    if (in.mode < 0) return in.mode;
    if (dsp_addr(in.cfa) == 0) {
        iav_drvmsg_printf(IAV_ERR, "Output still CFA memory address == NULL");
        return -1;
    }
    fifos(in);
    // The still path reads the entries themselves: each must lie whole inside its FIFO.
    if (!entry_in(in.rgb, in.rgb_base, in.rgb_limit, AAA_RGB_SIZE) ||
        !entry_in(in.cfa, in.cfa_base, in.cfa_limit, AAA_CFA_SIZE)) {
        iav_drvmsg_printf(IAV_AAA, "DSP returned cfa_ptr:%x, rgb_ptr:%x", in.cfa, in.rgb);
        return -1;
    }
    cache_inv_d_range(reinterpret_cast<const void *>(uintptr_t(in.cfa_base)), in.cfa_limit - in.cfa_base);
    cache_inv_d_range(reinterpret_cast<const void *>(uintptr_t(in.rgb_base)), in.rgb_limit - in.rgb_base);
    const int rv = aaa_stat_gather(&in, rgb, cfa);
    iav_drvmsg_printf(IAV_AAA, "get_still_aaa_statistics API");
    return rv < 0 ? -1 : in.mode;
}

extern "C" int iav_get_raw_stat(UW *hist)
{
    if (!hist) return -1;
    // The two records are taken for each read and given back: the statistics are read once per
    // still frame.
    void *raw = nullptr, *blk = nullptr;
    if (get_mpl_align_buf_heap(&blk, &raw, AAA_RGB_SIZE + AAA_CFA_SIZE, 32, 1) != 0 || !blk) {
        iav_drvmsg_printf(IAV_ERR, "iav_get_raw_stat: no memory for the statistics");
        return -1;
    }
    UB *rgb = static_cast<UB *>(blk), *cfa = rgb + AAA_RGB_SIZE;
    const int rv = get_still_aaa_statistics(rgb, cfa);
    if (rv >= 0) {
        const UB *y = cfa + AAA_CFA_HIST + DSP_AAA_HIST_Y * 64u * 4u;
        for (UW i = 0; i < 64; i++) hist[i] = UW(y[4 * i]) | UW(y[4 * i + 1]) << 8 | UW(y[4 * i + 2]) << 16 | UW(y[4 * i + 3]) << 24;
    }
    rel_mpl_align_buf_heap(raw, 1);
    return rv < 0 ? -1 : 0;
}
