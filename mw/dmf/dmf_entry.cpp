// The DMF entry: the registry of file-management implementations and their instances, the
// routing of commands to the implementation of the active drive, and the DCF engine's command
// dispatcher.

#include <string.h>

#include "dcf_engine_int.h"
#include "dmf/dcf_ele.h"
#include "dmf/dcf_itm.h"
#include "dmf/dcf_sort.h"
#include "dmf/dcf_ext.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"
#include "storage/ff.h"
#include "system/cmdline.h"

using namespace dcf;

namespace {

constexpr int max_impl = 3;
constexpr int max_inst = 20;

struct instance {
    char drive;
    int32_t vrtype;
    int32_t impl;
};

const dmf_ops *g_impl[max_impl];
instance g_inst[max_inst];
int g_inst_count;

char upper(char c) { return c > 0x60 ? (char)(c - 0x20) : c; }

bool engine_wide(uint32_t cmd)
{
    switch (cmd) {
    case MW_DMF_SET_CONFIG: case MW_DMF_GET_CONFIG: case MW_DMF_SET_PREFIX_FILTER:
    case MW_DMF_SET_DATE_SORT_MODE: case MW_DMF_SET_TIME_SORT_MODE: case MW_DMF_CONFIG_SYNONYM_FILE:
    case MW_DMF_GET_STATUS: case MW_DMF_ITM_FLUSH: case MW_DMF_ITM_CHECK: case MW_DMF_ITM_ENABLE:
        return true;
    default:
        return false;
    }
}

int active_letter(char *out)
{
    const int s = mw_get_active_slot();
    if (s < 0)
        return -1;
    *out = (char)('A' + s);
    return 0;
}

int get_id(const char *drive, int vrtype)
{
    char letter = drive ? upper(drive[0]) : 0;
    if (letter == 'X' && active_letter(&letter) != 0) {
        DCF_MSG("mw_dmf_get_id: Can't get active slot.");
        return -1;
    }
    for (int i = 0; i < g_inst_count; i++)
        if (g_inst[i].drive == letter && g_inst[i].vrtype == vrtype) {
            if (g_inst[i].impl > 2) {
                DCF_MSG("mw_dmf_get_id: Didn't have such DMF implementation -- %d", (int)g_inst[i].impl);
                return -1;
            }
            return g_inst[i].impl;
        }
    DCF_MSG("mw_dmf_get_id: Didn't have such DMF instance -- vrtype = %d", vrtype);
    return -1;
}

int create_instance(const dmf_instance_rec *rec, int32_t *out)
{
    if (out)
        *out = -1;
    if (!rec)
        return -1;
    if (rec->mode < 0 || rec->mode > 2) {
        DCF_MSG("Invalid DMF implementation -- %d", (int)rec->mode);
        return -1;
    }
    // The record's mode is the implementation id: 0 and 2 are the DCF engine's two naming modes.
    const int impl = rec->mode;
    const char letter = upper(rec->drive);
    int first = -1;
    for (int i = 0; i < g_inst_count; i++)
        if (g_inst[i].drive == letter && g_inst[i].vrtype == rec->root_type) {
            if (rec->root_type == 3) {
                if (i < 3)
                    return -1;
                for (int k = i - 3; k <= i; k++)
                    g_inst[k].impl = impl;
            } else {
                g_inst[i].impl = impl;
            }
            first = i;
            break;
        }
    if (first < 0) {
        const int n = rec->root_type == 3 ? 4 : 1;
        if (g_inst_count + n > max_inst) {
            DCF_MSG("Too many MW dmf instance were created.");
            return -1;
        }
        if (impl == 1 && rec->root_type != 2)
            return -1;
        first = g_inst_count;
        for (int k = 0; k < n; k++)
            g_inst[g_inst_count++] = instance{letter, n == 4 ? k : rec->root_type, impl};
    }
    if (!g_impl[impl] || !g_impl[impl]->create)
        return -1;
    if (g_impl[impl]->create(rec) < 0)
        return -1;
    if (out)
        *out = first;
    return 0;
}

int route(uint32_t cmd, const uint32_t *id_param, uint32_t *param)
{
    if (!id_param) {
        DCF_MSG("DMF COMMAND:: Invalid id_param!");
        return -1;
    }
    if (engine_wide(cmd)) {
        if (!g_impl[0]) {
            const int s = mw_get_active_slot();
            if (s < 0) {
                DCF_MSG("@@@======== DCF instance does not exist ========");
                return -1;
            }
            return s;
        }
        return g_impl[0]->func(cmd, param);
    }
    if (cmd == MW_DMF_REFRESH || cmd == MW_DMF_DRIVE_WIDE_2) {
        char letter;
        if (active_letter(&letter) != 0) {
            log_printf_color(COLOR_RED, "mw_dmf_func: Can't get active slot.");
            return -1;
        }
        int rv = -1;
        bool served[max_impl] = {};
        for (int i = 0; i < g_inst_count; i++) {
            const int id = g_inst[i].impl;
            if (g_inst[i].drive != letter || id < 0 || id >= max_impl || served[id])
                continue;
            served[id] = true;
            if (!g_impl[id]) {
                DCF_MSG(id == 1 ? "@@@======== AVCHD instance does not exist ========"
                                : "@@@======== DCF instance does not exist ========");
                rv = -1;
                continue;
            }
            rv = g_impl[id]->func(cmd, param);
        }
        return rv;
    }
    const int vr = (int)(id_param[1] & 0xffff);
    int id = get_id("X:", vr);
    if (id < 0) {
        if (vr != 3)
            return -1;
        id = 0;
    }
    if (!g_impl[id])
        return -1;
    return g_impl[id]->func(cmd, param);
}

dcf_ctx *act_ctx()
{
    if (!G_dcf || G_dcf->act_slot < 0 || G_dcf->act_slot >= DCF_DRIVES || G_dcf->ctbl[G_dcf->act_slot].slot < 0)
        return nullptr;
    return &G_dcf->ctbl[G_dcf->act_slot];
}

dcfr *act_root(uint32_t type)
{
    dcf_ctx *c = act_ctx();
    return (c && type < DCF_ROOT_TYPES) ? c->root[type] : nullptr;
}

template <typename T> T ptr(uint32_t w) { return reinterpret_cast<T>(static_cast<uintptr_t>(w)); }

// Commands of the engine itself, under the engine mutex.
int run(uint32_t cmd, uint32_t *p)
{
    const uint32_t v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
    // Roots numbered together answer root type 3 as one merged list.
    int ext_rv = -1;
    if (dcf_ext_route(cmd, p, &ext_rv))
        return ext_rv;
    switch (cmd) {
    case MW_DMF_CREATE_FILE:
        return dmf_dcf_create_file((int)p[0], (int)p[1], ptr<const char *>(p[2]), ptr<char *>(p[3]),
                                   (int)(p[4] & 0xffff), p[5]);
    case MW_DMF_PRE_CREATE_FILE:
        return dmf_dcf_pre_create_file((int)p[0], (int)p[1], ptr<const char *>(p[2]), ptr<char *>(p[3]),
                                       (int)(p[4] & 0xffff));
    case MW_DMF_DEL_FILE:
        return dmf_dcf_del_file((int)p[0], ptr<const char *>(p[1]));
    case MW_DMF_DEL_OBJ:
        return dmf_dcf_del_obj((int)p[0], ptr<const char *>(p[1]), (int)p[3]);
    case MW_DMF_DEL_ALL_OBJ: case MW_DMF_DEL_ALL_FILES:
        return dmf_dcf_del_all_obj((int)p[0], (int)p[1]);
    case MW_DMF_MOVE_FILE:
        return dmf_dcf_mov_file((int)p[0], ptr<const char *>(p[1]), ptr<const char *>(p[2]));
    case MW_DMF_APPEND_OBJECT:
        return dcf_append_object((int)p[0], ptr<const char *>(p[1]), ptr<const char *>(p[2]));
    case MW_DMF_CLOSE_OBJECT:
        return dmf_dcf_close_object((int)p[0], ptr<const char *>(p[1]));
    case MW_DMF_SYNC_INFO:
        return dmf_dcf_sync_info((int)p[0], (int)p[1]);
    case MW_DMF_UPDATE_OBJECT:
        return dcf_update_object((int)p[0], ptr<const char *>(p[1]));
    case MW_DMF_SET_LAST_INDEX:
        return dcf_set_last_index((int)p[0], (int32_t)p[1]);
    case MW_DMF_GET_LAST_INDEX:
        return dcf_get_last_index((int)v);
    case MW_DMF_GET_FILE_AMOUNT:
        return dmf_dcf_get_file_amount((int)v);
    case MW_DMF_SET_CUR_FILE:
        return dmf_dcf_set_cur_file((int)p[0], ptr<const char *>(p[1]));
    case MW_DMF_GET_CUR_FILE:
        return dmf_dcf_get_cur_file((int)p[0], ptr<char *>(p[1]), (int)p[2]);
    case MW_DMF_GET_NEXT_FILE:
        return dmf_dcf_get_next_file((int)p[0], ptr<char *>(p[1]), (int)p[2]);
    case MW_DMF_GET_PREV_FILE:
        return dmf_dcf_get_prev_file((int)p[0], ptr<char *>(p[1]), (int)p[2]);
    case MW_DMF_GET_FIRST_FILE:
        return dmf_dcf_get_first_file((int)p[0], ptr<char *>(p[1]), (int)p[2]);
    case MW_DMF_GET_LAST_FILE:
        return dmf_dcf_get_last_file((int)p[0], ptr<char *>(p[1]), (int)p[2]);
    case MW_DMF_GET_FILE_AT_POS:
        return dmf_dcf_get_file_at_pos((int)p[0], (int)p[1], ptr<char *>(p[2]), (int)p[3]);
    case MW_DMF_GET_FILE_POS:
        return dmf_dcf_get_file_pos((int)p[0], ptr<const char *>(p[1]));
    case MW_DMF_GET_TOTAL_FSIZE:
        return dmf_dcf_get_total_fsize((int)p[0], ptr<uint64_t *>(p[2]), (int)p[1]);
    case MW_DMF_GET_FILE_SIZE:
        return dmf_dcf_get_file_size((int)p[0], ptr<const char *>(p[1]), ptr<uint64_t *>(p[2]));
    case MW_DMF_GET_FILE_MODE:
        return dmf_dcf_get_file_mode((int)p[0], ptr<const char *>(p[1]), ptr<uint32_t *>(p[2]));
    case MW_DMF_SET_FILE_MODE:
        return dmf_dcf_set_file_mode((int)p[0], ptr<const char *>(p[1]), p[2]);
    case MW_DMF_SET_ALL_FILE_MODE:
        return dmf_dcf_set_all_file_mode((int)p[0], p[1]);
    case MW_DMF_GET_DIR_AMOUNT:
        return dcf_dir_command(cmd, (int)v, nullptr);
    case MW_DMF_GET_FIRST_DIR: case MW_DMF_GET_NEXT_DIR: case MW_DMF_GET_PREV_DIR:
    case MW_DMF_GET_LAST_DIR: case MW_DMF_GET_CUR_DIR: case MW_DMF_SET_CUR_DIR:
        return dcf_dir_command(cmd, (int)p[0], ptr<char *>(p[1]));
    case MW_DMF_HAS_READONLY:
        return dcf_has_readonly((int)p[0], ptr<uint32_t *>(p[1]));
    case MW_DMF_SET_CONFIG:
        return dmf_dcf_set_config(reinterpret_cast<const dmf_dcf_config *>(p));
    case MW_DMF_GET_CONFIG:
        return dmf_dcf_get_config(reinterpret_cast<dmf_dcf_config *>(p));
    case MW_DMF_GET_STATUS:
        return (int)G_dcf->status;
    case MW_DMF_SET_RESERVE_COUNT:
        G_dcf->reserve_count = (uint8_t)(v & 0xff);
        return 0;
    case MW_DMF_CLEAR_PREFIX_FILTER:
        return dcf_clear_prefix_filter((int)v);
    case MW_DMF_SET_PREFIX_FILTER:
        return set_prefix_filter((int)p[0], ptr<const char (*)[16]>(p[1]), (int)p[2]);
    case MW_DMF_SET_FILE_PREFIX:
        return dmf_dcf_set_file_prefix((int)p[0], ptr<const char *>(p[1]));
    case MW_DMF_CREATE_COR_FILE:
        return dmf_dcf_create_cor_file((int)p[0], ptr<char *>(p[1]), ptr<const char *>(p[3]));
    case MW_DMF_GET_COR_FILE:
        return dmf_dcf_get_cor_file((int)p[0], ptr<char *>(p[1]), ptr<const char *>(p[3]));
    case MW_DMF_CHECK_TMP_FILE:
        return dmf_dcf_check_tmp_file((int)p[0], ptr<const char *>(p[1]));
    case MW_DMF_GET_SPLIT_FILE:
        return dmf_dcf_get_split_part((int)p[0], (int)p[1], ptr<char *>(p[2]), ptr<const char *>(p[3]),
                                      (int)p[4]);
    case MW_DMF_GET_SEGMENT_NUM:
        return dmf_dcf_get_segment_num((int)p[0], ptr<const char *>(p[1]));
    case MW_DMF_CONFIG_SYNONYM_FILE:
        return dmf_dcf_config_synonym_file((int)p[0], ptr<const char *>(p[1]));
    case MW_DMF_CREATE_SYNONYM_FILE:
        return dmf_dcf_create_synonym_file(ptr<const char *>(p[0]), ptr<char *>(p[1]), ptr<const char *>(p[3]));
    case MW_DMF_GET_SYNONYM_FILE: {
        const int rv = dmf_dcf_get_synonym_file(ptr<const char *>(p[0]), ptr<char *>(p[1]),
                                                ptr<const char *>(p[3]));
        return rv > 0 ? rv : -1;
    }
    case MW_DMF_INDEX_TO_NUM:
        if (!p[2] || !p[3])
            return -1;
        *ptr<int32_t *>(p[2]) = dcf_index_dnum((int32_t)p[1]);
        *ptr<int32_t *>(p[3]) = dcf_index_fnum((int32_t)p[1]);
        return 0;
    case MW_DMF_NUM_TO_INDEX:
        if (!p[1])
            return -1;
        *ptr<int32_t *>(p[1]) = dcf_make_index((int)p[2], (int)p[3]);
        return 0;
    case MW_DMF_ID_TO_FN:
        // p0 index, p1 name buffer, p2 file type (the kind of the object's file asked for).
        return dcfu_index_to_fn((int32_t)p[0], ptr<char *>(p[1]), (int)p[2]);
    case MW_DMF_FN_TO_ID: {
        if (!act_ctx()) {
            DCF_MSG("dmf_dcf_util_fn_to_id: Invalid active drive");
            return -1;
        }
        dcfr *r = act_root(p[0]);
        if (!r) {
            DCF_MSG("dmf_dcf_util_fn_to_id: Invalid dcf root");
            return -1;
        }
        return dcfu_fn_to_index_chk(r, ptr<const char *>(p[1]));
    }
    case MW_DMF_GET_IDX_FILE: {
        char *buf = ptr<char *>(p[0]);
        const char *path = ptr<const char *>(p[2]);
        if (!buf || !path)
            return -1;
        memset(buf, 0, p[1]);
        const char *dot = strrchr(path, '.');
        if (!dot || (uint32_t)(dot - path) + 5 > p[1])
            return -1;
        memcpy(buf, path, (size_t)(dot - path));
        strcpy(buf + (dot - path), ".IDX");
        return 0;
    }
    case MW_DMF_GET_DIGITS: {
        dcfr *r = act_root(p[0]);
        if (!r || !p[1] || !p[2] || !p[3])
            return -1;
        *ptr<int32_t *>(p[1]) = r->file_num_len;
        *ptr<int32_t *>(p[2]) = r->dir_num_len;
        *ptr<int32_t *>(p[3]) = (int32_t)slen(r->file_prefix, DCF_PREFIX_LEN);
        return 0;
    }
    case MW_DMF_REFRESH:
        return G_dcf->refresh_busy ? -1 : dcf_refresh(reinterpret_cast<const char *>(p), 0);
    case MW_DMF_REFRESH_SYNC:
        return G_dcf->refresh_busy ? -1 : dcf_refresh(reinterpret_cast<const char *>(p), 1);
    case MW_DMF_ITM_FLUSH:
        if (G_dcf->refresh_busy)
            return -1;
        dcfu_snd_message(0xff, 0xc100001du);
        G_dcf->refresh_busy = 1;
        snd_dtq((ID)G_dcf->refresh_queue, (VP_INT)DCF_ITM_FLUSH);
        return 0;
    case MW_DMF_ITM_CHECK:
        // The database's file ("X:\MISC\itm.bin" with the card's letter), used from the next
        // refresh of the card on.
        return dcf_itm_set_name_db(ptr<const char *>(v));
    case MW_DMF_ITM_ENABLE:
        if (v > 1) {
            DCF_MSG("MW_DMF_ITM_ENABLE: invalid value %u", (unsigned)v);
            return -1;
        }
        return dcf_itm_capability_set((int)v);
    case MW_DMF_IS_FIRST_FILE:
        return dcf_is_first_file((int)p[0], ptr<const char *>(p[1]));
    case MW_DMF_IS_LAST_FILE:
        return dcf_is_last_file((int)p[0], ptr<const char *>(p[1]));
    case MW_DMF_GET_CUR_FILE_EXT:
        return dcf_get_cur_file_ext((int)p[0], ptr<const char *>(p[1]), (int)p[2], ptr<char *>(p[3]));
    case MW_DMF_MOD_FILENAME:
        DCF_MSG("dmf_dcf_mod_filename: this command is no longer support, use move command instead.");
        return -1;
    case MW_DMF_DEL_FILE_CACHE:
        DCF_MSG("MW_DMF_DEL_FILE_CACHE: [Warning] This command is not supported.");
        return -1;
    case MW_DMF_UPDATE_FSIZE:
        DCF_MSG("dmf_dcf_update_fsize: [Warning] This command is not supported.");
        return -1;
    default: {
        // Date and time sorting; other codes are not served.
        int served = 0;
        const int rv = dcf_sort_command(cmd, p, &served);
        return served ? rv : -1;
    }
    }
}

}  // namespace

extern "C" {

int mw_dmf_register(const dmf_ops *ops, uint8_t *id)
{
    if (!ops || !id)
        return -1;
    if (*id > 2 && *id != 0xff) {
        DCF_MSG("mw_dmf_register: Invalid DMF id: %d", (int)*id);
        return -1;
    }
    const int rv = ops->init ? ops->init(id) : -1;
    if (rv == 0 && *id <= 2)
        g_impl[*id] = ops;
    return rv;
}

int mw_dmf_set(int instance, uint32_t param, uint32_t value)
{
    if (instance < 0 || instance >= g_inst_count)
        return -1;
    const int id = g_inst[instance].impl;
    if (id > 2) {
        DCF_MSG("MW didn't have such DMF implementation -- %d", id);
        return -1;
    }
    return (g_impl[id] && g_impl[id]->set) ? g_impl[id]->set(param, value) : -1;
}

int mw_dmf_get(int instance, uint32_t param, uint32_t *value)
{
    if (instance < 0 || instance >= g_inst_count)
        return -1;
    const int id = g_inst[instance].impl;
    if (id > 2) {
        DCF_MSG("MW didn't have such DMF implementation -- %d", id);
        return -1;
    }
    return (g_impl[id] && g_impl[id]->get) ? g_impl[id]->get(param, value) : -1;
}

void mw_dmf_reset(void)
{
    memset(g_impl, 0, sizeof g_impl);
    memset(g_inst, 0, sizeof g_inst);
    g_inst_count = 0;
    dmf_dcf_id[0] = dmf_dcf_id[1] = 0xff;
}

int mw_dmf_cmd(uint32_t cmd, const uint32_t *id_param, uint32_t *param)
{
    switch (cmd) {
    case MW_DMF_REGISTER:
        if (!param)
            return -1;
        return mw_dmf_register(ptr<const dmf_ops *>(param[0]), ptr<uint8_t *>(param[1]));
    case MW_DMF_CREATE:
        if (!param)
            return -1;
        return create_instance(ptr<const dmf_instance_rec *>(param[0]), ptr<int32_t *>(param[1]));
    case MW_DMF_RELEASE:
        return 0;
    case MW_DMF_GET_ID:
        if (!param)
            return -1;
        return get_id(ptr<const char *>(param[0]), (int)param[1]);
    case MW_DMF_SET:
        return param ? mw_dmf_set((int)param[0], param[1], param[2]) : -1;
    case MW_DMF_GET:
        return param ? mw_dmf_get((int)param[0], param[1], ptr<uint32_t *>(param[2])) : -1;
    default:
        return route(cmd, id_param, param);
    }
}

int dmf_dcf_func(uint32_t cmd, uint32_t *param)
{
    if (!G_dcf)
        return -1;
    // The refresh commands answer a running refresh themselves (refused at once).
    if (cmd != MW_DMF_REFRESH && cmd != MW_DMF_REFRESH_SYNC)
        wait_idle();
    if (G_dcf->mutex <= 0)
        return -1;
    dcfu_mutex_lock(G_dcf->mutex);
    const int rv = run(cmd, param);
    if (rv < 0)
        G_dcf->status |= DCF_ST_CMD_FAILED;
    else
        G_dcf->status &= ~DCF_ST_CMD_FAILED;
    dcfu_mutex_unlock(G_dcf->mutex);
    return rv;
}

}  // extern "C"

extern "C" int mw_dcf_select(void)
{
    // The car recorder's own DCF layer is not part of this firmware: with "c_dcf=enable" the
    // standard engine is registered all the same, and the log says so.
    if (cmdline_exists("c_dcf", "enable") == 1)
        log_printf_color(COLOR_RED, "mw_dcf_select: c_dcf layer not available, standard DCF used");
    for (int i = 0; i < 2; i++) {
        uint32_t p[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&dmf_dcf_ops[i])),
                         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&dmf_dcf_id[i]))};
        if (mw_dmf_cmd(MW_DMF_REGISTER, nullptr, p) != 0)
            return -1;
    }
    return 0;
}
