// IDSP batch groups (see idsp_batch.h): the batch area, group selection by batch address, the
// dispatcher every IDSP builder posts through, writing, flushing and finalising groups, and the
// IDSP API buffers.
#include "dsp/idsp_batch.h"

#include <string.h>

#include <arch/cache.h>
#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>

#include "dsp/cmdq.h"
#include "dsp/dsp.h"
#include "dsp/drvmsg.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"

namespace {

idsp_batch_area area;
const idsp_batch_hooks *hooks;
bool mchg_handed;   // the mode-change group was handed over and not flushed since

constexpr UW tbl_sizes[IDSP_TBL_COUNT] = IDSP_TBL_SIZES;

UW code_of(const dsp_cmd *c) { return c ? dsp_rd32(c->b) & DSP_CMD_CODE_MASK : 0; }

// The driver log keeps three values per entry: a trace of more goes out as consecutive entries,
// its text split where the values split.
void trace_ring(UINT cat, const char *const part[3], UW r, UW w, UW p, UW num, UW code, UW c1, UW c0)
{
    iav_drvmsg_printf(cat, part[0], r, w, p);
    iav_drvmsg_printf(cat, part[1], num, code, c1);
    iav_drvmsg_printf(cat, part[2], c0);
}

void grp_clear(idsp_batch_grp &g)
{
    g.count = 0;
    g.finalized = 0;
}

// The group a write (or, with flush, a flush) of the address uses; null for theme 0.
idsp_batch_grp *select_grp(UW theme, UW path, UW stage, bool flush)
{
    if (theme >= 1 && theme <= IDSP_THEMES) return &area.theme_grp[theme - 1][stage];
    switch (theme) {
    case IDSP_THEME_SINGLE: return &area.single_grp;
    case IDSP_THEME_PLVIEW_MCHG: return &area.mchg_grp;
    case IDSP_THEME_PLVIEW: return &area.plview.grp[flush ? area.plview.p : area.plview.w];
    case IDSP_THEME_CH: return &area.chan.grp[area.chan.W[path]];
    case IDSP_THEME_VHDR: return &area.vhdr_ring->grp[area.vhdr_ring->W[path]];
    default: return nullptr;
    }
}

// Buffers from the cached heap, 32-byte aligned; 0 (with a message) when the heap is short.
UW take_buf(UW size, const char *what)
{
    void *a = nullptr, *raw = nullptr;
    if (get_mpl_align_buf_heap(&a, &raw, size, 32, 1) != 0 || !a) {
        log_printf("[IAV]ERR: idsp_batch_init: no memory for the %s (%u bytes)", what, unsigned(size));
        return 0;
    }
    memset(a, 0, size);
    return UW(uintptr_t(a));
}

void cut(idsp_batch_grp *g, unsigned n, UW block)
{
    for (unsigned i = 0; i < n; i++) g[i].buf = block ? block + i * IDSP_GRP_SIZE : 0;
}

// Takes back the last command of a group whose close or hand-over post failed.
void take_back(idsp_batch_grp &g)
{
    if (g.count) g.count--;
    g.finalized = 0;
}

int process_batch(UW gidx, UW buf, UW size, UW turbo, UW batch_addr, const char *who)
{
    if (!hooks || !hooks->process_batch) {
        log_printf("%s: no PROCESS_IDSP_BATCH_CMD builder registered", who);
        return -1;
    }
    UB rec[IDSP_PROC_REC_SIZE];
    idsp_proc_rec_fill(rec, gidx, buf, size, turbo, batch_addr);
    return hooks->process_batch(rec);
}

void theme_update(UW theme, UW path, UW stage)
{
    if (hooks && hooks->theme_update) hooks->theme_update(theme, path, stage);
}

}  // namespace

extern "C" idsp_batch_area *idsp_batch_area_get(void) { return &area; }

extern "C" UW idsp_table_buf(int index) { return index >= 0 && index < IDSP_TBL_COUNT ? area.table_buf[index] : 0; }

extern "C" void idsp_batch_set_hooks(const idsp_batch_hooks *h) { hooks = h; }

extern "C" void idsp_proc_rec_fill(UB rec[IDSP_PROC_REC_SIZE], UW group_index, UW buf, UW size, UW turbo,
                                   UW batch_addr)
{
    memset(rec, 0, IDSP_PROC_REC_SIZE);
    dsp_wr32(rec + 0, group_index);
    dsp_wr32(rec + 4, buf);
    dsp_wr32(rec + 8, size);
    dsp_wr32(rec + 12, turbo & 1);
    rec[16] = UB(batch_addr >> 24);
    rec[17] = UB(batch_addr >> 16);
    rec[18] = UB(batch_addr >> 8);
}

extern "C" int idsp_batch_addr_check(UW theme, UW path, UW stage)
{
    if (theme <= IDSP_THEME_PLVIEW_MCHG) {
        if (path != 0 || stage >= IDSP_STAGES) {
            log_printf("[IAV]ERR: theme_id:%d, path_id %d stage_id %d out of definition", int(theme), int(path),
                       int(stage));
            return -1;
        }
        return 1;
    }
    if (theme == IDSP_THEME_PLVIEW) return 1;
    if (theme == IDSP_THEME_CH || theme == IDSP_THEME_VHDR) {
        if (path > 1 || stage > 1) {
            log_printf(theme == IDSP_THEME_CH ? "[IAV]ERR: idsp chanel: path_id %d out of definition"
                                              : "[IAV]ERR: idsp vHDR: path_id %d out of definition",
                       int(path));
            return -1;
        }
        return 1;
    }
    log_printf("[IAV]ERR: theme_id:%d, not support", int(theme));
    return -1;
}

extern "C" int idsp_batch_init(void)
{
    dsp_cmd_log_flags_clear();
    area = idsp_batch_area{};
    mchg_handed = false;
    for (unsigned i = 0; i < IDSP_QMATRIX_SLOTS; i++) area.jpeg_qmatrix[i].buf = take_buf(IDSP_QMATRIX_SIZE, "JPEG matrix");
    for (unsigned i = 0; i < IDSP_TBL_COUNT; i++) area.table_buf[i] = take_buf(tbl_sizes[i], "IDSP table");
    cut(&area.theme_grp[0][0], IDSP_THEMES * IDSP_STAGES,
        take_buf(IDSP_THEMES * IDSP_STAGES * IDSP_GRP_SIZE, "theme groups"));
    area.single_grp.buf = take_buf(IDSP_GRP_SIZE, "single-stage group");
    area.mchg_grp.buf = take_buf(IDSP_GRP_SIZE, "mode-change group");
    const UW api = take_buf((IDSP_API_SLOTS - 1) * IDSP_API_BUF_SIZE, "IDSP API buffers");
    for (unsigned i = 0; i + 1 < IDSP_API_SLOTS; i++) area.api_buf[i].base = api ? api + i * IDSP_API_BUF_SIZE : 0;
    area.api_buf[IDSP_API_SLOTS - 1].base = take_buf(IDSP_API_BUF_SIZE, "alternate IDSP API buffer");
    for (idsp_api_buf &b : area.api_buf) b.wr = b.base;
    cut(area.plview.grp, IDSP_RING_GRPS, take_buf(IDSP_RING_GRPS * IDSP_GRP_SIZE, "plview groups"));
    cut(area.chan.grp, IDSP_RING_GRPS, take_buf(IDSP_RING_GRPS * IDSP_GRP_SIZE, "channel groups"));
    area.plview.num = IDSP_RING_GRPS;
    area.plview.r = 3;
    area.chan.R[0] = 1;
    area.chan.R[1] = 3;
    area.chan.W[0] = 0;
    area.chan.W[1] = 2;
    area.vhdr_ring = &area.chan;
    dsp_cmd_globals *g = dsp_cmd_globals_get();
    if (g->idsp_mtx <= 0) {
        const T_CMTX cm = {TA_TFIFO, 0};
        const ER_ID id = acre_mtx(&cm);
        if (id <= 0)
            log_printf("[DSP] Create mutex fail. It is for idsp command");
        else
            g->idsp_mtx = H(id);
    }
    return 0;
}

extern "C" void dsp_set_batch_cfg_blocks(const UB *const matrices[IDSP_QMATRIX_SLOTS])
{
    for (unsigned i = 0; i < IDSP_QMATRIX_SLOTS; i++) {
        idsp_qmatrix_slot &s = area.jpeg_qmatrix[i];
        if (!matrices[i] || !s.buf) continue;
        void *dst = reinterpret_cast<void *>(uintptr_t(s.buf));
        memcpy(dst, matrices[i], IDSP_QMATRIX_SIZE);
        cache_clean_d_range(dst, IDSP_QMATRIX_SIZE);
        s.valid = 1;
    }
}

extern "C" UW wr_idsp_batch_grp(UW theme, UW path, UW stage)
{
    if (idsp_batch_addr_check(theme, path, stage) < 0 || theme == IDSP_THEME_DEFAULT || theme == IDSP_THEME_PLVIEW) {
        log_printf("ERR: wr_idsp_batch_grp API");
        return 0;
    }
    return select_grp(theme, path, stage, false)->buf;
}

extern "C" int idsp_batch_grp_write(UW theme, UW path, UW stage, const dsp_cmd *c)
{
    const UW code = code_of(c);
    if (idsp_batch_addr_check(theme, path, stage) < 0 || theme == IDSP_THEME_DEFAULT) {
        iav_drvmsg_printf(IAV_ERR, "wr_idsp_batch_grp API");
        return -1;
    }
    UW b = 5;
    if (theme == IDSP_THEME_PLVIEW) b = area.plview.w;
    if (theme == IDSP_THEME_CH || theme == IDSP_THEME_VHDR) {
        const bool ch = theme == IDSP_THEME_CH;
        const idsp_chan_ring &ring = ch ? area.chan : *area.vhdr_ring;
        b = ring.W[path];
        if (stage == 0) {
            const UW st = ch ? vdsp_get_chan_idsp_state() : vdsp_get_vhdr_idsp_state();
            if (st != 3) {
                iav_drvmsg_printf(IAV_DBG, ch ? "wr idsp_channel at wrong time, ch:%d, stage_id:%d, multi_idsp_en:%d,"
                                              : "wr idsp_vHDR at wrong time, ch:%d, stage_id:%d, multi_idsp_en:%d,",
                                  path, stage, st);
                iav_drvmsg_printf(IAV_DBG, " cmd:0x%X", code);
                return -1;
            }
            iav_drvmsg_printf(IAV_WR, ch ? "idsp_channel, ch:%d, ch_idsp_buf_idx:%d, cmd:0x%X"
                                         : "idsp_vHDR, ch:%d, ch_idsp_buf_idx:%d, cmd:0x%X",
                              path, b, code);
        } else {
            iav_drvmsg_printf(IAV_WR, ch ? "idsp_channel_init, ch:%d, ch_idsp_buf_idx:%d, cmd:0x%X"
                                         : "idsp_vHDR_init, ch:%d, ch_idsp_buf_idx:%d, cmd:0x%X",
                              path, b, code);
        }
    }
    idsp_batch_grp *g = select_grp(theme, path, stage, false);
    if (g->finalized && theme != IDSP_THEME_PLVIEW) {
        iav_drvmsg_printf(IAV_ERR, "batch cmd buf(%d,%d,%d) already finalized,", theme, path, stage);
        iav_drvmsg_printf(IAV_ERR, " bidx:%d", b);
        return -1;
    }
    const bool closing = code == dsp_wire::process_idsp_batch_cmd::code;
    const UW limit = closing ? IDSP_GRP_CMDS - 1 : IDSP_GRP_CMDS - 2;
    if (g->count >= limit) {
        if (theme != IDSP_THEME_PLVIEW) {
            iav_drvmsg_printf(IAV_ERR, "batch buf(%d,%d,%d) full", theme, path, stage);
            return -1;
        }
        idsp_plview_ring &pr = area.plview;
        pr.p = pr.w;
        const UB n = UB((pr.w + 1) % pr.num);
        if (n == pr.r) {
            static const char *const full[3] = {"idsp buf full, (r,w,p,num):(%u,%u,%u,", "%u), cmd: 0x%X, cmd_cnt: %u",
                                                "(%u)"};
            trace_ring(IAV_ERR, full, pr.r, pr.w, pr.p, g->count, code, vdsp_still_count_get(1), vdsp_still_count_get(0));
            return -1;
        }
        pr.w = n;
        g = &pr.grp[n];
        grp_clear(*g);
        static const char *const next[3] = {"Warning: idsp buf full, ring to next, (r,w,p,num):(%u,%u,%u,",
                                            "%u), cmd: 0x%X, cmd_cnt: %u", "(%u)"};
        trace_ring(IAV_DBG, next, pr.r, pr.w, pr.p, g->count, code, vdsp_still_count_get(1), vdsp_still_count_get(0));
    }
    const ID mtx = dsp_cmd_globals_get()->idsp_mtx;
    const bool lock = !abs_sns_ctx() && mtx > 0;
    if (lock) loc_mtx(mtx);
    if (g->buf && c) {
        void *dst = reinterpret_cast<void *>(uintptr_t(g->buf + UW(g->count) * DSP_CMD_SIZE));
        memcpy(dst, c->b, DSP_CMD_SIZE);
        cache_clean_d_range(dst, DSP_CMD_SIZE);
    }
    g->count++;
    if (lock) unl_mtx(mtx);
    if (theme == IDSP_THEME_PLVIEW) iav_drvmsg_printf(IAV_WR, "idsp_grp(%u) 0x%X", area.plview.w, code);
    if (closing) {
        if (theme == IDSP_THEME_CH) iav_drvmsg_printf(IAV_VBS, "set idsp_grp_idx:%d, fz:%d->1", b, g->finalized);
        if (theme == IDSP_THEME_VHDR) iav_drvmsg_printf(IAV_VHDR, "set idsp_grp_idx:%d, fz:%d->1", b, g->finalized);
        g->finalized = 1;
    }
    return 0;
}

extern "C" int dsp_post_idsp_batch_cmd(UW a, const dsp_cmd *c)
{
    const UW theme = a >> 24, path = (a >> 16) & 0xff, stage = (a >> 8) & 0xff, t = a & 0xff;
    if (dsp_def_cfg_get()) {
        if (theme == IDSP_THEME_DEFAULT) {
            iav_drvmsg_printf(IAV_VBS, "-l[default command]: ");
            return dsp_post_def_cmd(c);
        }
        iav_drvmsg_printf(IAV_VBS, "-l[batch command (%d,%d,%d)]: ", theme, path, stage);
        return idsp_batch_grp_write(theme, path, stage, c);
    }
    switch (theme) {
    case IDSP_THEME_SINGLE:
        if (dsp_cmd_globals_get()->idsp_cmd_log_all) log_printf_nonl("[single stage batch command]: ");
        return idsp_batch_grp_write(theme, path, stage, c);
    case IDSP_THEME_DEFAULT:
    case IDSP_THEME_PLVIEW: {
        const int cap = get_dsp_capture_state();
        if (cap == 0) return dsp_post_cmd(int(t), c, 0);
        const UW code = code_of(c);
        const bool to_ring = code == dsp_wire::process_idsp_batch_cmd::code ? theme == IDSP_THEME_PLVIEW
                             : code == dsp_wire::set_warp_control::code || code == dsp_wire::set_vin_capture_win::code ||
                                   code == dsp_wire::set_vin_config::code || code == dsp_wire::aaa_statistics_setup::code;
        if (!to_ring) return dsp_post_cmd(int(t), c, 0);
        if (code != dsp_wire::process_idsp_batch_cmd::code && cap == STILL_CAP_MODE_PLVIEW_CAP) {
            iav_drvmsg_printf(IAV_DBG, "reject 0x%X cmd during PLVIEW_CAP mode.", code);
            return -1;
        }
        iav_drvmsg_printf(IAV_VBS, "-l[plview idsp command]: ");
        return idsp_batch_grp_write(IDSP_THEME_PLVIEW, 0, 0, c);
    }
    case IDSP_THEME_CH:
        iav_drvmsg_printf(IAV_VBS, "-l[channle idsp command]: ");
        return idsp_batch_grp_write(theme, path, stage, c);
    case IDSP_THEME_VHDR:
        iav_drvmsg_printf(IAV_VBS, "-l[vHDR idsp command]: ");
        return idsp_batch_grp_write(theme, path, stage, c);
    case IDSP_THEME_PLVIEW_MCHG:
        iav_drvmsg_printf(IAV_VBS, "-l[THEME_PLVIEW_MCHG idsp command]: ");
        return idsp_batch_grp_write(theme, path, stage, c);
    default:
        iav_drvmsg_printf(IAV_VBS, "-l[batch command (%d,%d,%d)]: ", theme, path, stage);
        return idsp_batch_grp_write(theme, path, stage, c);
    }
}

extern "C" int dsp_flush_idsp_batch(UW theme, UW path, UW stage)
{
    if (idsp_batch_addr_check(theme, path, stage) < 0 || theme == IDSP_THEME_DEFAULT) {
        log_printf("ERR: wr_idsp_batch_grp API");
        return -1;
    }
    if (theme == IDSP_THEME_CH) area.chan.turbo[path] = 0;
    if (theme == IDSP_THEME_VHDR) area.vhdr_ring->turbo[path] = 0;
    if (theme == IDSP_THEME_PLVIEW_MCHG) mchg_handed = false;
    grp_clear(*select_grp(theme, path, stage, true));
    return 0;
}

extern "C" int dsp_finalize_mchg_idsp_grp(UW size)
{
    idsp_batch_grp &g = area.mchg_grp;
    if (mchg_handed) {
        grp_clear(g);
        mchg_handed = false;
    }
    if (!g.finalized &&
        process_batch(0, 0, 0, 0, IDSP_BATCH_ADDR(IDSP_THEME_PLVIEW_MCHG, 0, 0), "dsp_finalize_mchg_idsp_grp") < 0) {
        // The marker was not written: the group stays open with what it holds.
        log_printf("ERR: dsp_finalize_mchg_idsp_grp() fail");
        return -1;
    }
    const int rv = process_batch(0, g.buf, size, 0, IDSP_BATCH_ADDR(0, 0, 0), "dsp_finalize_mchg_idsp_grp");
    if (rv < 0) {
        take_back(g);   // closed again at the next try, with what is pending then
        return rv;
    }
    mchg_handed = true;
    return rv;
}

extern "C" int dsp_finalize_plview_idsp_grp(void)
{
    if (get_dsp_operation_mode() != DSP_MODE_ENCODE || get_dsp_encode_op_mode() != RJPEG_MODE ||
        get_dsp_capture_state() == 0) {
        iav_drvmsg_printf(IAV_ERR, "dsp_finalize_plview_idsp_grp() fail at wrong time");
        return -1;
    }
    return idsp_plview_finalize();
}

extern "C" int idsp_plview_finalize(void)
{
    idsp_plview_ring &pr = area.plview;
    idsp_batch_grp &g = pr.grp[pr.p];
    if (g.count == 0) return -1;
    // The close marker belongs to the group handed over, also when the ring has moved on: a
    // marker in the group being written would leave the DSP running p without its end.
    const UB w_saved = pr.w;
    pr.w = pr.p;
    int rv = process_batch(0, 0, 0, 0, IDSP_BATCH_ADDR(IDSP_THEME_PLVIEW, 0, 0), "dsp_finalize_plview_idsp_grp");
    pr.w = w_saved;
    if (rv < 0) {
        log_printf("ERR: dsp_finalize_plview_idsp_grp() fail");
        take_back(g);
        return -1;
    }
    rv = process_batch(0, g.buf, IDSP_GRP_SIZE, 0, IDSP_BATCH_ADDR(0, 0, 0), "dsp_finalize_plview_idsp_grp");
    if (rv < 0) {
        take_back(g);
        return rv;
    }
    static const char *const before[3] = {"finalize succeed, (r,w,p,num):(%u,%u,%u,", "%u), batch_cmd_cnt: %u(%u)", ""};
    static const char *const after[3] = {"finalize succeed, after flush, (r,w,p,num):(%u,%u,%u,",
                                         "%u), batch_cmd_cnt: %u(%u)", ""};
    iav_drvmsg_printf(IAV_DBG, "idsp_grp_cmd_num: %u", g.count);
    iav_drvmsg_printf(IAV_VBS, before[0], pr.r, pr.w, pr.p);
    iav_drvmsg_printf(IAV_VBS, before[1], g.count, vdsp_still_count_get(1), vdsp_still_count_get(0));
    pr.r = pr.p;
    const UB n = UB((pr.p + 1) % pr.num);
    if (pr.p == pr.w) {
        pr.w = n;
        grp_clear(pr.grp[n]);
    }
    pr.p = n;
    iav_drvmsg_printf(IAV_VBS, after[0], pr.r, pr.w, pr.p);
    iav_drvmsg_printf(IAV_VBS, after[1], g.count, vdsp_still_count_get(1), vdsp_still_count_get(0));
    return rv;
}

namespace {

// The channel and vHDR rings are finalised alike; only their theme and traces differ.
struct ring_kind {
    UW theme;
    const char *who, *wrong_time, *update, *reading, *finalized, *init, *cmd1, *fail;
    UINT cat;   // category of the finalisation traces
    bool eoc;   // the close and hand-over posts are traced too
};

constexpr ring_kind vhdr_kind = {
    IDSP_THEME_VHDR, "dsp_finalize_vhdr_idsp_grp", "dsp_finalize_vhdr_idsp_grp() fail at wrong time",
    "batch_command_update(THEME_vHDR, %d, 0);", "idsp_vHDR, buf_idx:%d is still reading, please try again later.",
    "idsp_vHDR, buf_idx:%d has been finalized, please try again later.", "finalize idsp_vHDR_init",
    "finalize vHDR_idsp cmd ch:%d, (r,w,num):(%u,%u,", "dsp_finalize_vhdr_idsp_grp() fail", IAV_VHDR, true};
constexpr ring_kind chan_kind = {
    IDSP_THEME_CH, "dsp_finalize_channel_idsp_grp", "dsp_finalize_channel_idsp_grp() fail at wrong time", nullptr,
    "idsp_channel, buf_idx:%d is still reading, please try again later.",
    "idsp_channel, buf_idx:%d has been finalized, please try again later.", "finalize idsp_channel_init",
    "finalize channel_idsp cmd ch:%d, (r,w,num):(%u,%u,", "dsp_finalize_channel_idsp_grp() fail", IAV_DBG, false};

int finalize_ring(const ring_kind &k, idsp_chan_ring &ring, int mode)
{
    if (get_dsp_operation_mode() != DSP_MODE_ENCODE && mode != 2) {
        iav_drvmsg_printf(IAV_ERR, k.wrong_time);
        return -1;
    }
    bool ready[2] = {false, false};
    for (UW c = 0; c < 2; c++) {
        if (k.update) iav_drvmsg_printf(IAV_VBS, k.update, c);
        theme_update(k.theme, c, 0);
        if (ring.grp[ring.R[c]].finalized && mode != 2)
            iav_drvmsg_printf(IAV_VBS, k.reading, ring.R[c]);
        else if (ring.grp[ring.W[c]].finalized)
            iav_drvmsg_printf(IAV_DBG, k.finalized, ring.W[c]);
        else
            ready[c] = ring.grp[ring.W[c]].count != 0;
    }
    int rv = 0;
    for (UW c = 0; c < 2; c++) {
        if (!ready[c]) continue;
        const UW turbo = mode == 1 ? 1 : 0, init = mode == 2 ? 1 : 0;
        if (init) iav_drvmsg_printf(k.cat, k.init);
        idsp_batch_grp &g = ring.grp[ring.W[c]];
        iav_drvmsg_printf(k.cat, k.cmd1, c, ring.R[c], ring.W[c]);
        iav_drvmsg_printf(k.cat, "%u), addr:0x%p, turbo:%d", g.count, g.buf, UW(mode));
        const UW gidx = 0x80 + c;
        if (k.eoc)
            iav_drvmsg_printf(k.cat, "EOC wr dsp_finalize_vhdr_idsp_grp, thm:%d, gidx:%d, addr:0x%p, sz:0", k.theme, gidx, 0);
        int r = process_batch(gidx, 0, 0, turbo, IDSP_BATCH_ADDR(k.theme, c, init), k.who);
        if (r < 0) {
            iav_drvmsg_printf(IAV_ERR, k.fail);
            rv = -1;
        } else {
            if (k.eoc)
                iav_drvmsg_printf(k.cat, "PROC wr dsp_finalize_vhdr_idsp_grp, thm:%d, gidx:%d, addr:0x%p, sz:8192",
                                  k.theme, gidx, g.buf);
            r = process_batch(gidx, g.buf, IDSP_GRP_SIZE, turbo, IDSP_BATCH_ADDR(0, 0, 0), k.who);
            rv = r;
            if (r >= 0) {
                const UB old_w = ring.W[c];
                ring.R[c] = old_w;
                ring.W[c] = UB(2 * c + 1 - (old_w & 1));
                dsp_flush_idsp_batch(k.theme, c, 0);
                continue;
            }
        }
        iav_drvmsg_printf(IAV_ERR, "Prepare idsp_batch_cmd fail, idsp_grp_idx:%d, (r,w,num):(%u,", ring.W[c], ring.R[c]);
        iav_drvmsg_printf(IAV_ERR, "%u,%u)", ring.W[c], g.count);
        take_back(g);
    }
    return rv;
}

}  // namespace

extern "C" int dsp_finalize_vhdr_idsp_grp(int mode) { return finalize_ring(vhdr_kind, *area.vhdr_ring, mode); }
extern "C" int dsp_finalize_channel_idsp_grp(int mode) { return finalize_ring(chan_kind, area.chan, mode); }

namespace {

void release_read(idsp_chan_ring &ring, bool vhdr)
{
    for (UW c = 0; c < 2; c++) {
        ring.grp[ring.R[c]].finalized = 0;
        if (vhdr) iav_drvmsg_printf(IAV_VHDR, "set buf read, idx:%d", ring.W[c]);
    }
}

}  // namespace

extern "C" void idsp_chan_grp_release_read(void) { release_read(area.chan, false); }
extern "C" void idsp_vhdr_grp_release_read(void) { release_read(*area.vhdr_ring, true); }

extern "C" int chk_idsp_batch_grp_state(UW theme, UW path, UW stage)
{
    (void)path;
    if (get_dsp_operation_mode() != DSP_MODE_ENCODE) return 0;
    if (theme == 0 && path == 0 && stage == 0) {
        if (vdsp_get_chan_idsp_state() == 3 || vdsp_get_vhdr_idsp_state() == 3) return -1;
    } else if (theme == IDSP_THEME_CH && stage == 0) {
        if (vdsp_get_chan_idsp_state() != 3) return -2;
    } else if (theme == IDSP_THEME_VHDR && stage == 0) {
        if (vdsp_get_vhdr_idsp_state() != 3) return -3;
    }
    return 0;
}

extern "C" int dsp_set_idsp_slot_state(UB flag)
{
    dsp_cmd_globals_get()->idsp_api_single_buf = flag;
    return 0;
}

extern "C" int dsp_flush_idsp_api_buf(int slot)
{
    idsp_api_buf *b;
    if (dsp_cmd_globals_get()->idsp_api_single_buf == 1) {
        b = &area.api_buf[IDSP_API_SLOTS - 1];
    } else if (slot >= 1 && slot <= IDSP_API_SLOTS) {
        b = &area.api_buf[slot - 1];
    } else {
        log_printf("ERR: theme_id %d out of definition", slot);
        return -1;
    }
    b->count = 0;
    b->wr = b->base;
    b->used = 0;
    return 0;
}

extern "C" int idsp_api_buf_write(int slot, const void *data, UW size)
{
    idsp_api_buf *b;
    if (dsp_cmd_globals_get()->idsp_api_single_buf == 1) {
        b = &area.api_buf[IDSP_API_SLOTS - 1];
    } else if (slot >= 1 && slot <= IDSP_API_SLOTS) {
        b = &area.api_buf[slot - 1];
    } else {
        // The callers validate the slot; one outside the buffers must still not write anywhere.
        log_printf("ERR: theme_id %d out of definition", slot);
        return -1;
    }
    if (UW(b->used) + size > IDSP_API_BUF_SIZE) {
        log_printf("ERR: not enough idsp api buffer, cmd 0x%x needed %d, but left %d",
                   data ? unsigned(dsp_rd32(data)) : 0u, int(size), int(IDSP_API_BUF_SIZE - b->used));
        return -1;
    }
    if (data && size && b->wr) {
        void *dst = reinterpret_cast<void *>(uintptr_t(b->wr));
        memcpy(dst, data, size);
        cache_clean_d_range(dst, size);
    }
    b->count++;
    b->wr += size;
    b->used = UH(b->used + size);
    return 0;
}
