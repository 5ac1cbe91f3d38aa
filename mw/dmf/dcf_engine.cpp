// The DCF engine's records, configuration, roots and root groups of a drive, the refresh of a
// drive (first pass in the caller, the rest in the "DCF Refresh Task") and that task.

#include <string.h>

#include "core/heap.h"
#include "core/os.h"
#include "dcf_engine_int.h"
#include "dmf/dcf_dbx.h"
#include "dmf/dcf_ele.h"
#include "dmf/dcf_ext.h"
#include "dmf/dcf_itm.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"
#include "storage/ff.h"
#include "storage/scardmgr.h"

using namespace dcf;

namespace {

constexpr UW refresh_stack_size = 9472;
constexpr UW refresh_msg_size = 128;
constexpr UINT refresh_queue_len = 128;
constexpr PRI refresh_start_pri = 60;
constexpr PRI refresh_run_pri = 87;

// The queue's storage: message identifiers only, parameters travel in the message buffer.
VP_INT g_refresh_q[refresh_queue_len];
int g_dir_result;   // result of the last one-directory refresh of the task
// Partition type of each drive slot's card, read when the slot is made active.
int g_part_type[DCF_DRIVES];

const dmf_dcf_config k_defaults = {DCF_CFG_DEFAULT, 9999, 900, 999, 100, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0};

// The engine's records that no device reads (tables, scratch, the refresh task's stack) live in
// the cached heap; the global record and what the card scans hand the file system stay in the
// non-cached one.
void *take(UW size, const char *what, void **raw = nullptr, ID pool = MPL_ID_NCACHED)
{
    void *mem = nullptr, *r = nullptr;
    if (get_mpl_align_buf(&mem, &r, size, 32, pool) != 0 || !mem) {
        DCF_MSG("Fail to get %s, size %x", what, (unsigned)size);
        return nullptr;
    }
    memset(mem, 0, size);
    if (raw)
        *raw = r;
    return mem;
}

int slot_of_letter(char letter)
{
    for (int i = 0; i < DCF_DRIVES; i++)
        if (G_dcf->drive_letter[i] == letter)
            return i;
    return -1;
}

void refresh_thread(VP_INT);

}  // namespace

namespace dcf {

dcfr *root_of(int slot, int type)
{
    if (!G_dcf || !G_dcf->ctbl || slot < 0 || slot >= DCF_DRIVES || type < 0 || type >= DCF_ROOT_TYPES)
        return nullptr;
    return G_dcf->ctbl[slot].root[type];
}

bool configured(int slot, int type)
{
    return G_dcf && G_dcf->configed_root && slot >= 0 && slot < DCF_DRIVES && type >= 0 &&
           type < DCF_ROOT_TYPES && G_dcf->configed_root[slot * 4 + type] >= 0 && root_of(slot, type);
}

void lock(dcfr *r)
{
    if (r && r->mutex > 0)
        dcfu_mutex_lock(r->mutex);
}

void unlock(dcfr *r)
{
    if (r && r->mutex > 0)
        dcfu_mutex_unlock(r->mutex);
}

void lock_all(bool on)
{
    for (int s = 0; s < DCF_DRIVES; s++)
        for (int t = 0; t < DCF_ROOT_TYPES; t++) {
            dcfr *r = root_of(s, t);
            if (on)
                lock(r);
            else
                unlock(r);
        }
}

int dir_objects(dcfr *r, int dnum)
{
    if (!r || dnum < DCF_MIN_DIR || dnum > DCF_MAX_DIR)
        return 0;
    const int s = dnum - DCF_MIN_DIR;
    if (r->root_type == DCF_RTYPE_ALL)
        return r->dir_fcount ? r->dir_fcount[s] : 0;
    dcf_ctx *c = ctx_of(r);
    // Roots numbered together share every directory number, whatever their groups.
    const bool all = dcf_share_last_on(c);
    int n = 0;
    for (int t = 0; t < 3; t++) {
        dcfr *x = c ? c->root[t] : nullptr;
        if (x && (all || x->root_gidx == r->root_gidx) && x->dir_fcount)
            n += x->dir_fcount[s];
    }
    return n;
}

ID refresh_task_id() { return G_dcf ? (ID)G_dcf->refresh_task : 0; }

int part_type(int slot) { return (slot >= 0 && slot < DCF_DRIVES) ? g_part_type[slot] : 0; }

void wait_idle()
{
    while (G_dcf && G_dcf->refresh_busy)
        dly_tsk(10);
}

bool pending_anywhere(int slot, int dnum, int fnum)
{
    const uint32_t idx = (uint32_t)dcf_make_index(dnum, fnum);
    for (int t = 0; t < DCF_ROOT_TYPES; t++) {
        dcfr *r = root_of(slot, t);
        if (!r)
            continue;
        for (uint32_t i : r->pending.index)
            if (i == idx)
                return true;
    }
    return false;
}

}  // namespace dcf

// Both DCF ids are served by the same engine.
constexpr dmf_ops dcf_engine_ops = {
    .init = dmf_dcf_init,
    .create = dmf_dcf_create,
    .release = [] { return 0; },
    .set = dmf_dcf_set,
    .get = dmf_dcf_get,
    .func = dmf_dcf_func,
};

extern "C" {

const dmf_ops dmf_dcf_ops[2] = {dcf_engine_ops, dcf_engine_ops};
uint8_t dmf_dcf_id[2] = {0xff, 0xff};

// ---- initialisation ----------------------------------------------------------------------------

int dmf_dcf_init(uint8_t *id)
{
    int my;
    if (id == &dmf_dcf_id[0])
        my = 0;
    else if (id == &dmf_dcf_id[1])
        my = 2;
    else
        return -1;
    if (!G_dcf) {
        G_dcf = static_cast<dcf_global *>(take(sizeof(dcf_global), "G_dcf"));
        if (!G_dcf)
            return -1;
        G_dcf->act_slot = -1;
    }
    dcf_global *g = G_dcf;
    if (!g->configed_root) {
        g->configed_root = static_cast<int32_t *>(take(DCF_ROOTS * 4, "configed_root", nullptr, MPL_ID_CACHED));
        if (!g->configed_root)
            return -1;
        for (int i = 0; i < DCF_ROOTS; i++)
            g->configed_root[i] = -1;
    }
    if (!g->ctbl) {
        g->ctbl = static_cast<dcf_ctx *>(take(DCF_DRIVES * sizeof(dcf_ctx), "ctbl", nullptr, MPL_ID_CACHED));
        if (!g->ctbl)
            return -1;
        for (int i = 0; i < DCF_DRIVES; i++)
            g->ctbl[i].slot = -1;
    }
    if (!g->phys_root_info) {
        g->phys_root_info = static_cast<dcfr *>(take(DCF_ROOTS * sizeof(dcfr), "phys_root_info", nullptr, MPL_ID_CACHED));
        if (!g->phys_root_info)
            return -1;
    }
    if (g->mutex <= 0) {
        int m = dcfu_mutex_create();
        if (m <= 0) {
            DCF_MSG("dmf_dcf_init: Can't create mutex");
            return -1;
        }
        g->mutex = (int16_t)m;
    }
    g->root_created = 0;
    g->config = k_defaults;
    memcpy(g->corr_ext, "thm", 4);
    if (!g->search_pattern &&
        !(g->search_pattern = static_cast<char *>(take(DCF_ROOT_PATH_LEN, "search_pattern", &g->search_pattern_raw, MPL_ID_CACHED))))
        return -1;
    if (!g->search_pattern2 &&
        !(g->search_pattern2 = static_cast<char *>(take(DCF_ROOT_PATH_LEN, "search_pattern2", &g->search_pattern2_raw, MPL_ID_CACHED))))
        return -1;
    if (!g->dcf_dir && !(g->dcf_dir = take(dir_scratch_size, "dcf_dir", nullptr, MPL_ID_CACHED)))
        return -1;
    if (!g->refresh_stack &&
        !(g->refresh_stack = static_cast<uint8_t *>(take(refresh_stack_size, "Refresh_stack_ssvc", nullptr, MPL_ID_CACHED))))
        return -1;
    if (!g->refresh_msg_buf &&
        !(g->refresh_msg_buf = static_cast<uint8_t *>(take(refresh_msg_size, "Refresh_Task_msg_buf", nullptr, MPL_ID_CACHED))))
        return -1;
    if (g->mutex2 <= 0) {
        T_CMTX cm{};
        cm.mtxatr = 2;
        ER_ID m = acre_mtx(&cm);
        if (m <= 0) {
            DCF_MSG("dmf_dcf_init: Can't create mutex");
            return -1;
        }
        g->mutex2 = (int16_t)m;
    }
    if (g->refresh_queue <= 0) {
        T_CDTQ cq{};
        cq.dtqatr = TA_TFIFO;
        cq.dtqcnt = refresh_queue_len;
        cq.dtq = g_refresh_q;
        ER_ID q = acre_dtq(&cq);
        if (q <= 0)
            return -1;
        g->refresh_queue = (int16_t)q;
    }
    if (g->refresh_task <= 0) {
        T_CTSK ct{};
        ct.tskatr = TA_HLNG | TA_ACT;
        ct.task = reinterpret_cast<FP>(refresh_thread);
        ct.itskpri = refresh_start_pri;
        ct.stksz = refresh_stack_size;
        ct.stk = g->refresh_stack;
        ER_ID t = acre_tsk(&ct);
        if (t <= 0)
            return -1;
        g->refresh_task = (int16_t)t;
        task_name_set((ID)t, "DCF Refresh Task");
    }
    install_loader();
    // Without its header buffer the index database stays unused; the engine scans.
    dcf_itm_init();
    g->status |= DCF_ST_NO_ROOT;
    *id = (uint8_t)my;
    return 0;
}

// ---- roots -----------------------------------------------------------------------------------

int dcf_select_drive(const char *drive)
{
    if (!G_dcf || !drive || !drive[0])
        return -1;
    const char letter = up(drive[0]);
    int s = slot_of_letter(letter);
    if (s < 0)
        s = slot_of_letter(0);
    if (s < 0) {
        G_dcf->act_slot = -1;
        return -1;
    }
    G_dcf->drive_letter[s] = letter;
    G_dcf->act_slot = s;
    return s;
}

int dcf_set_active_drive(const char *drive)
{
    if (!G_dcf || !drive || !drive[0])
        return -1;
    const char letter = up(drive[0]);
    const int s = slot_of_letter(letter);
    if (s < 0)
        return -1;
    // The card manager's slots are the drive indexes (A: 0 ... Z: 25).
    scardmgr_status st{};
    g_part_type[s] = (letter >= 'A' && letter <= 'Z' && scardmgr_get_status(letter - 'A', &st) == 0)
                         ? (int)st.fs_type
                         : 0;
    G_dcf->act_slot = s;
    return s;
}

static int init_root(dcfr *r, const dcf_desc *d)
{
    lock(r);
    int rv = 0;
    strncpy(r->root_path, d->root_path, DCF_ROOT_PATH_LEN - 1);
    r->dir_num_len = (uint8_t)d->dir_digits;
    r->file_num_len = (uint8_t)d->file_digits;
    r->root_type = (uint8_t)d->root_type;
    r->dcf_type = (uint8_t)d->naming_mode;
    r->last_index = d->dir_digits ? dcf_make_index((int)pow10[d->dir_digits - 1], 0) : DCF_INDEX_NONE;
    r->max_index = dcf_make_index((int)pow10[d->dir_digits] - 1, (int)pow10[d->file_digits] - 1);
    r->first_index = r->max_index + 1;
    // The directory table and the per-directory counts only: the playback window's tables come
    // with the drive's first refresh, so a drive that is never refreshed (no medium) keeps
    // the non-cached heap free for the ones that are.
    if (dcfu_create_root_tables(r) != 0)
        rv = -1;
    const size_t len = strlen(d->root_path);
    const char sep = len ? d->root_path[len - 1] : 0;
    if (sep != '/' && sep != '\\') {
        DCF_MSG("The root should end with '/' or '\\' ");
        rv = -1;
    } else {
        r->slash[0] = sep;
        r->slash[1] = 0;
        if (d->dir_name[0])
            strncat(r->root_path, d->dir_name, DCF_ROOT_PATH_LEN - 1 - strlen(r->root_path));
        else
            r->root_path[strlen(r->root_path) - 1] = 0;
    }
    memcpy(r->dir_postfix, d->dir_postfix, DCF_POSTFIX_LEN);
    memcpy(r->file_prefix, d->file_prefix, DCF_PREFIX_LEN);
    unlock(r);
    return rv;
}

int dmf_dcf_create(const dmf_instance_rec *rec)
{
    if (!G_dcf || !rec || !rec->strings)
        return -1;
    if (rec->root_type < 0 || rec->root_type > 3) {
        DCF_MSG("dmf_dcf_create:Wrong DCF root_type(%d)\n", (int)rec->root_type);
        return -1;
    }
    char drive[3] = {up(rec->drive), ':', 0};
    const int slot = dcf_select_drive(drive);
    if (slot < 0)
        return -1;
    dcf_desc d{};
    d.naming_mode = rec->mode;
    d.root_type = rec->root_type;
    const char *folder, *postfix, *prefix, *corr;
    if (rec->mode == 0) {
        const dcf_mode_strings *s = static_cast<const dcf_mode_strings *>(rec->strings);
        if (!s->postfix || !s->prefix)
            return -1;
        folder = s->folder;
        postfix = s->postfix;
        prefix = s->prefix;
        corr = s->corr_ext;
        d.dir_digits = 3;
        d.file_digits = 4;
        strncpy(d.dir_name, s->dir_name ? s->dir_name : "DCIM", sizeof d.dir_name - 1);
    } else if (rec->mode == 2) {
        const dcf_custom_strings *s = static_cast<const dcf_custom_strings *>(rec->strings);
        if (!s->folder || !s->prefix || s->dir_digits < 0 || s->dir_digits >= 4 || s->file_digits < 1 ||
            s->file_digits >= 6)
            return -1;
        folder = s->folder;
        postfix = s->postfix ? s->postfix : "";
        prefix = s->prefix;
        corr = s->corr_ext;
        d.dir_digits = s->dir_digits;
        d.file_digits = s->file_digits;
    } else {
        return -1;
    }
    if (strlen(postfix) >= sizeof d.dir_postfix || strlen(prefix) >= sizeof d.file_prefix)
        return -1;
    int n = folder && folder[0] ? fmt(d.root_path, sizeof d.root_path, "%c:\\%s\\", drive[0], folder)
                                : fmt(d.root_path, sizeof d.root_path, "%c:\\", drive[0]);
    if (n < 0 || n >= (int)sizeof d.root_path)
        return -1;
    strcpy(d.dir_postfix, postfix);
    strcpy(d.file_prefix, prefix);
    if (dcfu_check_root_config(&d) != 0) {
        DCF_MSG("dcf_config: dcf_desc_array error");
        return -1;
    }
    dcf_ctx *c = &G_dcf->ctbl[slot];
    c->slot = slot;
    c->naming_mode = rec->mode;
    memcpy(c->drive, drive, 3);
    if (!c->desc) {
        void *p = nullptr;
        if (pget_mpl(MPL_ID_NCACHED, sizeof(dcf_desc), &p) != E_OK || !p) {
            DCF_MSG("dmf_dcf_create: Fail to get mpl, size %x", (unsigned)sizeof(dcf_desc));
            return -1;
        }
        c->desc = static_cast<dcf_desc *>(p);
    }
    *c->desc = d;
    if (rec->root_type == DCF_RTYPE_VIDEO && corr && corr[0]) {
        if (strlen(corr) > 3)
            return -1;
        strncpy(G_dcf->corr_ext, corr, 3);
        G_dcf->corr_ext[3] = 0;
    }
    const int first = rec->root_type == 3 ? 0 : rec->root_type;
    for (int t = first; t <= rec->root_type; t++) {
        const int num = slot * 4 + t;
        dcfr *r = &G_dcf->phys_root_info[num];
        r->id = num;
        r->last_index = DCF_INDEX_NONE;
        if (r->mutex <= 0) {
            int m = dcfu_mutex_create();
            if (m <= 0) {
                DCF_MSG("dcf_config: create dcfr fail");
                return -1;
            }
            r->mutex = (int16_t)m;
        }
        dcf_desc dt = d;
        dt.root_type = t;
        if (init_root(r, &dt) != 0) {
            DCF_MSG("dcf_config: create dcfr fail");
            return -1;
        }
        c->root[t] = r;
        G_dcf->root_created++;
    }
    G_dcf->configed_root[slot * 4 + rec->root_type] = rec->root_type;
    G_dcf->status &= ~DCF_ST_NO_ROOT;
    return slot * 4 + rec->root_type;
}

// ---- configuration ---------------------------------------------------------------------------

static void refresh_active()
{
    if (G_dcf->act_slot >= 0 && G_dcf->ctbl[G_dcf->act_slot].slot >= 0)
        dcf_refresh(G_dcf->ctbl[G_dcf->act_slot].drive, 1);
}

int dmf_dcf_set_config(const dmf_dcf_config *c)
{
    if (!G_dcf || !c)
        return -1;
    const char *bad = nullptr;
    if (c->max_file_num > 9999)
        bad = "invalid max_file_num";
    else if (c->max_file_num < 1)
        bad = "invalid max_file_num";
    else if (c->max_dir_num > 999)
        bad = "invalid max_dir_num";
    else if (c->min_dir_num < 100)
        bad = "invalid min_dir_num";
    else if (c->min_dir_num > c->max_dir_num)
        bad = "invalid min_dir_num";
    else if (c->file_pfix_mode > 4)
        bad = "invalid file_pfix_mode";
    else if (c->split_digitals > 2)
        bad = "invalid split_digitals";
    else if (c->reuse_fid >= 4)
        bad = "invalid reuse_fid value";
    if (bad) {
        DCF_MSG("%s", bad);
        return -1;
    }
    lock_all(true);
    if ((c->config_flags & (DCF_CFG_DATE_SORT | DCF_CFG_TIME_SORT)) && !G_dcf->date_info) {
        G_dcf->date_info = take(12608, "date_info", &G_dcf->date_info_raw);
        if (!G_dcf->date_info) {
            lock_all(false);
            return -1;
        }
    }
    G_dcf->config = *c;
    // The database keeps one table per number: it needs duplicate numbers forbidden.
    const bool itm = (c->config_flags & DCF_CFG_ITM) && (c->dupli_forbid & 3) == 3;
    if ((c->config_flags & DCF_CFG_ITM) && !itm)
        DCF_MSG("dmf_dcf_set_config: force to disable ITM. dupli_forbid=0x%x", (unsigned)c->dupli_forbid);
    dcf_itm_capability_set(itm ? 1 : 0);
    if (G_dcf->config.config_flags & DCF_CFG_RM_EMPTY_DIR)
        G_dcf->config.config_flags &= ~0x2000u;
    lock_all(false);
    refresh_active();
    return 0;
}

int dmf_dcf_get_config(dmf_dcf_config *c)
{
    if (!G_dcf || !c)
        return -1;
    *c = G_dcf->config;
    return 0;
}

int dmf_dcf_set(uint32_t param, uint32_t v)
{
    if (!G_dcf)
        return -1;
    lock_all(true);
    dmf_dcf_config &c = G_dcf->config;
    int rv = 0;
    switch (param) {
    case DCF_PARAM_MAX_FILE_NUM:
        if (v > 9999 || v < 1) { DCF_MSG("invalid max_file_num"); rv = -1; } else c.max_file_num = (uint16_t)v;
        break;
    case DCF_PARAM_MAX_DIR_NUM:
        if (v > 999 || v < c.min_dir_num) { DCF_MSG("invalid max_dir_num"); rv = -1; } else c.max_dir_num = (uint16_t)v;
        break;
    case DCF_PARAM_MAX_TOTAL_DIR:
        if (v < 900 || v > 0xffff) { DCF_MSG("invalid max_total_dir"); rv = -1; } else c.max_total_dir = (uint16_t)v;
        break;
    case DCF_PARAM_REUSE_FID:
        if (v >= 4) { DCF_MSG("invalid reuse_fid value"); rv = -1; } else c.reuse_fid = (uint8_t)v;
        break;
    case DCF_PARAM_MIN_DIR_NUM:
        if (v < 100 || v > c.max_dir_num) { DCF_MSG("invalid min_dir_num"); rv = -1; } else c.min_dir_num = (uint16_t)v;
        break;
    case DCF_PARAM_CONFIG_FLAGS:
        c.config_flags = (v & DCF_CFG_RM_EMPTY_DIR) ? (v & ~0x2000u) : v;
        break;
    default:
        DCF_MSG("dmf_dcf_set:: Invalid Parameter type...%d", (int)param);
        rv = -1;
        break;
    }
    lock_all(false);
    if (rv == 0)
        refresh_active();
    return rv;
}

int dmf_dcf_get(uint32_t param, uint32_t *v)
{
    if (!G_dcf || !v)
        return -1;
    const dmf_dcf_config &c = G_dcf->config;
    switch (param) {
    case DCF_PARAM_MAX_FILE_NUM: *v = c.max_file_num; return 0;
    case DCF_PARAM_MAX_DIR_NUM: *v = c.max_dir_num; return 0;
    case DCF_PARAM_MAX_TOTAL_DIR: *v = c.max_total_dir; return 0;
    case DCF_PARAM_REUSE_FID: *v = c.reuse_fid; return 0;
    case DCF_PARAM_MIN_DIR_NUM: *v = c.min_dir_num; return 0;
    case DCF_PARAM_CONFIG_FLAGS: *v = c.config_flags; return 0;
    default:
        DCF_MSG("dmf_dcf_get:: Invalid Parameter type...%d", (int)param);
        return -1;
    }
}

// ---- refresh ---------------------------------------------------------------------------------

// Root groups of a drive: roots sharing a root path and postfix share directories.
static void group_roots(dcf_ctx *c)
{
    dcf_root_group *g = c->groups;
    for (int i = 0; i < DCF_GROUPS; i++) {
        memset(g[i].root_types, 0xff, 4);
        memset(g[i].dir_sequence, 0, sizeof g[i].dir_sequence);
        memset(g[i].dir_forbid, 0, sizeof g[i].dir_forbid);
        memset(g[i].dir_invalid, 0, sizeof g[i].dir_invalid);
        memset(g[i].dir_postfix, 0, sizeof g[i].dir_postfix);
        g[i].last_video_index = 0;
    }
    if (c->root[DCF_RTYPE_ALL]) {
        const uint8_t all[4] = {3, 0, 1, 2};
        memcpy(g[0].root_types, all, 4);
        for (dcfr *r : c->root)
            if (r)
                r->root_gidx = 0;
        return;
    }
    dcfr *leader[DCF_GROUPS] = {};
    int count[DCF_GROUPS] = {};
    int groups = 0;
    for (int t = 0; t < 3; t++) {
        dcfr *r = c->root[t];
        if (!r)
            continue;
        r->root_gidx = 0;
        int gi = -1;
        for (int k = 0; k < groups && gi < 0; k++)
            if (ieq(leader[k]->root_path, r->root_path) && ieq(leader[k]->dir_postfix, r->dir_postfix))
                gi = k;
        if (gi < 0) {
            gi = groups++;
            leader[gi] = r;
        }
        r->root_gidx = (uint8_t)gi;
        g[gi].root_types[count[gi]++] = (uint8_t)t;
    }
}

// The window's tables are emptied at every refresh; a drive gets them once its first pass has
// found its roots on a medium.
static void window_tables(dcfr *r)
{
    if (r->dcft_pbc)
        dcfu_create_pb_tables(r);
}

int dcf_refresh(const char *drive, int wait)
{
    if (!G_dcf || !drive)
        return -1;
    if (G_dcf->refresh_busy) {
        G_dcf->refresh_abort = (uint8_t)(G_dcf->refresh_abort | 1u);
        while (G_dcf->refresh_busy)
            dly_tsk(20);
    }
    const int saved = G_dcf->act_slot;
    const int slot = dcf_set_active_drive(drive);
    int rv = 0;
    dcf_ctx *c = slot >= 0 ? &G_dcf->ctbl[slot] : nullptr;
    if (!c || c->slot < 0) {
        DCF_MSG("error drive");
        G_dcf->act_slot = saved;
        return -1;
    }
    if (!c->groups) {
        c->groups = static_cast<dcf_root_group *>(take(DCF_GROUPS * sizeof(dcf_root_group), "mpl", nullptr, MPL_ID_CACHED));
        if (!c->groups) {
            DCF_MSG("Fail to init root group");
            G_dcf->act_slot = saved;
            return -1;
        }
    }
    dcf_itm_card_check(c);
    group_roots(c);
    if (dcf_date_sort_on() && init_date_sort_file(c, G_dcf->config.date_sort_option) != 0) {
        DCF_MSG("Disabling Date sort mode due to initialize fail!!");
        G_dcf->config.config_flags &= ~(DCF_CFG_DATE_SORT | DCF_CFG_TIME_SORT);
    }
    // Only an index database in use keeps per-type caches of its own.
    if (dcf_itm_capability_get() == 1)
        for (dcfr *r : c->root)
            if (r)
                dcf_itm_config(r);
    dcf_itm_prepare(c);
    if (flag(DCF_CFG_SHARE_LAST) && dcf_share_last_prepare(c) != 0) {
        G_dcf->act_slot = saved;
        return -1;
    }
    const bool keep = (c->flags & 1) != 0;
    for (dcfr *r : c->root)
        if (r) {
            lock(r);
            dcf_reset_root(r, keep);
            window_tables(r);
            unlock(r);
        }
    release_pending_list(&c->pending_list);
    for (int gi = 0; gi < DCF_GROUPS && rv == 0; gi++) {
        dcf_root_group *g = &c->groups[gi];
        if (g->root_types[0] == 0xff)
            continue;
        if (dcf_refresh_1st(slot, gi) < 0) {
            rv = -1;
            break;
        }
        // The playback window's tables of a drive whose roots are on a medium.
        for (int k = 0; k < 4 && g->root_types[k] != 0xff; k++) {
            dcfr *r = c->root[g->root_types[k]];
            if (r && !r->dcft_pbc) {
                lock(r);
                dcfu_create_pb_tables(r);
                unlock(r);
            }
        }
        int dmax = 0;
        int32_t lmax = 0;
        for (int k = 0; k < 4 && g->root_types[k] != 0xff; k++) {
            dcfr *r = c->root[g->root_types[k]];
            if (!r)
                continue;
            if (r->dcft_dir->dnum > dmax)
                dmax = r->dcft_dir->dnum;
            if (r->last_index > lmax)
                lmax = r->last_index;
        }
        for (int k = 0; k < 4 && g->root_types[k] != 0xff; k++) {
            dcfr *r = c->root[g->root_types[k]];
            if (!r)
                continue;
            if (r->dcft_dir->dnum != dmax) {
                dcfu_reset_dir_info(r->dcft_dir);
                r->dcft_dir->dnum = dmax;
            }
            r->last_index = lmax;
            dcfu_copy_dir_info(r->dcft_pbc, r->dcft_dir);
            dcf_pending_queue_init(&r->pending);
        }
    }
    if (rv == 0 && flag(DCF_CFG_SHARE_LAST))
        dcf_share_last_refresh(c);
    c->flags &= ~0xfu;
    if (rv == 0) {
        G_dcf->refresh_busy = 1;
        memcpy(G_dcf->refresh_msg_buf, c->drive, 3);
        if (!wait) {
            dcfu_snd_message(DCF_MSG_ROOT_ANY, DCF_MSG_REFRESH_START);
            snd_dtq((ID)G_dcf->refresh_queue, (VP_INT)DCF_REFRESH_ALL);
        } else {
            snd_dtq((ID)G_dcf->refresh_queue, (VP_INT)DCF_REFRESH_ALL_SYNC);
            while (G_dcf->refresh_busy)
                dly_tsk(10);
        }
    }
    G_dcf->act_slot = saved;
    return rv;
}

int dcf_refresh_nowait(const char *drive) { return dcf_refresh(drive, 0); }

int dcf_refresh_dir_info(dcfr *r, int dnum, int table_mode)
{
    if (!G_dcf || !r) {
        DCF_MSG("dcf_refresh_dir_info: Empty dcf root");
        return -1;
    }
    if (dnum < DCF_MIN_DIR) {
        DCF_MSG("dcf_refresh_dir_info: Invalid dnum(%d)", dnum);
        return -1;
    }
    wait_idle();
    int32_t words[3] = {(int32_t)(uintptr_t)r, dnum, table_mode};
    memcpy(G_dcf->refresh_msg_buf, words, sizeof words);
    G_dcf->refresh_busy = 1;
    snd_dtq((ID)G_dcf->refresh_queue, (VP_INT)DCF_REFRESH_DIR);
    return 0;
}

}  // extern "C"

namespace {

// Every root's closed objects accounted (sizes, date lists, index database).
void account_closed(dcf_ctx *c)
{
    if (!c)
        return;
    dcfr *all = c->root[DCF_RTYPE_ALL];
    for (int t = 0; t < DCF_RTYPE_ALL; t++) {
        dcfr *x = c->root[t];
        if (!x)
            continue;
        lock(x);
        update_pending_dcf_ele(x, all && all != x && all->max_index != 0 ? all : nullptr);
        unlock(x);
    }
}

void refresh_thread(VP_INT)
{
    chg_pri(TSK_SELF, refresh_run_pri);
    for (;;) {
        VP_INT m = 0;
        if (rcv_dtq((ID)G_dcf->refresh_queue, &m) != E_OK)
            continue;
        G_dcf->refresh_busy = 1;
        UW post = 0;
        switch ((UW)m) {
        case DCF_REFRESH_ALL:
            dcf_refresh_all_root(reinterpret_cast<const char *>(G_dcf->refresh_msg_buf));
            post = DCF_MSG_REFRESH_END;
            break;
        case DCF_REFRESH_ALL_SYNC:
            dcf_refresh_all_root(reinterpret_cast<const char *>(G_dcf->refresh_msg_buf));
            break;
        case DCF_REFRESH_DIR: {
            int32_t w[3];
            memcpy(w, G_dcf->refresh_msg_buf, sizeof w);
            g_dir_result = dcf_refresh_dir_info_impl(reinterpret_cast<dcfr *>((uintptr_t)w[0]), w[1], w[2]);
            break;
        }
        case DCF_ITM_FLUSH:
            // Closed objects first: the directories the flush seals must hold them.
            account_closed(dcfu_get_active_ctx());
            dcf_itm_flush(dcfu_get_active_ctx());
            post = DCF_MSG_ITM_IDLE;
            break;
        default:
            DCF_MSG("dcf_refresh_root_thread: invalid command (0x%x)", (unsigned)m);
            break;
        }
        G_dcf->refresh_abort = (uint8_t)(G_dcf->refresh_abort & ~1u);
        G_dcf->refresh_busy = 0;
        if (post)
            dcfu_snd_message(DCF_MSG_ROOT_ANY, post);
    }
}

}  // namespace
