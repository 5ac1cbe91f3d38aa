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
#include "mw/format.h"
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
            // One implementation registered in two slots (the car file layer) is asked once.
            bool again = false;
            for (int k = 0; k < max_impl; k++)
                again = again || (k != id && served[k] && g_impl[k] && g_impl[k] == g_impl[id]);
            if (again)
                continue;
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

// ---- the engine's own commands ----
// Each takes the command code and its parameter words (for some commands the pointer value
// itself is the single parameter) and returns the command's result.

// The parameter pointer of a command whose single parameter is the pointer value itself.
uint32_t word_of(const uint32_t *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

int on_create_file(uint32_t, uint32_t *p)
{
    return dmf_dcf_create_file((int)p[0], (int)p[1], ptr<const char *>(p[2]), ptr<char *>(p[3]),
                               (int)(p[4] & 0xffff), p[5]);
}

int on_pre_create_file(uint32_t, uint32_t *p)
{
    return dmf_dcf_pre_create_file((int)p[0], (int)p[1], ptr<const char *>(p[2]), ptr<char *>(p[3]),
                                   (int)(p[4] & 0xffff));
}

int on_del_file(uint32_t, uint32_t *p)
{
    return dmf_dcf_del_file((int)p[0], ptr<const char *>(p[1]));
}

int on_del_obj(uint32_t, uint32_t *p)
{
    return dmf_dcf_del_obj((int)p[0], ptr<const char *>(p[1]), (int)p[3]);
}

int on_del_all_obj(uint32_t, uint32_t *p)
{
    return dmf_dcf_del_all_obj((int)p[0], (int)p[1]);
}

int on_move_file(uint32_t, uint32_t *p)
{
    return dmf_dcf_mov_file((int)p[0], ptr<const char *>(p[1]), ptr<const char *>(p[2]));
}

int on_append_object(uint32_t, uint32_t *p)
{
    return dcf_append_object((int)p[0], ptr<const char *>(p[1]), ptr<const char *>(p[2]));
}

int on_close_object(uint32_t, uint32_t *p)
{
    return dmf_dcf_close_object((int)p[0], ptr<const char *>(p[1]));
}

int on_sync_info(uint32_t, uint32_t *p)
{
    return dmf_dcf_sync_info((int)p[0], (int)p[1]);
}

int on_update_object(uint32_t, uint32_t *p)
{
    return dcf_update_object((int)p[0], ptr<const char *>(p[1]));
}

int on_set_last_index(uint32_t, uint32_t *p)
{
    return dcf_set_last_index((int)p[0], (int32_t)p[1]);
}

int on_get_last_index(uint32_t, uint32_t *p)
{
    const uint32_t v = word_of(p);
    return dcf_get_last_index((int)v);
}

int on_get_file_amount(uint32_t, uint32_t *p)
{
    const uint32_t v = word_of(p);
    return dmf_dcf_get_file_amount((int)v);
}

int on_set_cur_file(uint32_t, uint32_t *p)
{
    return dmf_dcf_set_cur_file((int)p[0], ptr<const char *>(p[1]));
}

int on_get_cur_file(uint32_t, uint32_t *p)
{
    return dmf_dcf_get_cur_file((int)p[0], ptr<char *>(p[1]), (int)p[2]);
}

int on_get_next_file(uint32_t, uint32_t *p)
{
    return dmf_dcf_get_next_file((int)p[0], ptr<char *>(p[1]), (int)p[2]);
}

int on_get_prev_file(uint32_t, uint32_t *p)
{
    return dmf_dcf_get_prev_file((int)p[0], ptr<char *>(p[1]), (int)p[2]);
}

int on_get_first_file(uint32_t, uint32_t *p)
{
    return dmf_dcf_get_first_file((int)p[0], ptr<char *>(p[1]), (int)p[2]);
}

int on_get_last_file(uint32_t, uint32_t *p)
{
    return dmf_dcf_get_last_file((int)p[0], ptr<char *>(p[1]), (int)p[2]);
}

int on_get_file_at_pos(uint32_t, uint32_t *p)
{
    return dmf_dcf_get_file_at_pos((int)p[0], (int)p[1], ptr<char *>(p[2]), (int)p[3]);
}

int on_get_file_pos(uint32_t, uint32_t *p)
{
    return dmf_dcf_get_file_pos((int)p[0], ptr<const char *>(p[1]));
}

int on_get_total_fsize(uint32_t, uint32_t *p)
{
    return dmf_dcf_get_total_fsize((int)p[0], ptr<uint64_t *>(p[2]), (int)p[1]);
}

int on_get_file_size(uint32_t, uint32_t *p)
{
    return dmf_dcf_get_file_size((int)p[0], ptr<const char *>(p[1]), ptr<uint64_t *>(p[2]));
}

int on_get_file_mode(uint32_t, uint32_t *p)
{
    return dmf_dcf_get_file_mode((int)p[0], ptr<const char *>(p[1]), ptr<uint32_t *>(p[2]));
}

int on_set_file_mode(uint32_t, uint32_t *p)
{
    return dmf_dcf_set_file_mode((int)p[0], ptr<const char *>(p[1]), p[2]);
}

int on_set_all_file_mode(uint32_t, uint32_t *p)
{
    return dmf_dcf_set_all_file_mode((int)p[0], p[1]);
}

int on_get_dir_amount(uint32_t cmd, uint32_t *p)
{
    const uint32_t v = word_of(p);
    return dcf_dir_command(cmd, (int)v, nullptr);
}

int on_dir_walk(uint32_t cmd, uint32_t *p)
{
    return dcf_dir_command(cmd, (int)p[0], ptr<char *>(p[1]));
}

int on_has_readonly(uint32_t, uint32_t *p)
{
    return dcf_has_readonly((int)p[0], ptr<uint32_t *>(p[1]));
}

int on_set_config(uint32_t, uint32_t *p)
{
    return dmf_dcf_set_config(reinterpret_cast<const dmf_dcf_config *>(p));
}

int on_get_config(uint32_t, uint32_t *p)
{
    return dmf_dcf_get_config(reinterpret_cast<dmf_dcf_config *>(p));
}

int on_get_status(uint32_t, uint32_t *)
{
    return (int)G_dcf->status;
}

int on_set_reserve_count(uint32_t, uint32_t *p)
{
    const uint32_t v = word_of(p);
    G_dcf->reserve_count = (uint8_t)(v & 0xff);
    return 0;
}

int on_clear_prefix_filter(uint32_t, uint32_t *p)
{
    const uint32_t v = word_of(p);
    return dcf_clear_prefix_filter((int)v);
}

int on_set_prefix_filter(uint32_t, uint32_t *p)
{
    return set_prefix_filter((int)p[0], ptr<const char (*)[16]>(p[1]), (int)p[2]);
}

int on_set_file_prefix(uint32_t, uint32_t *p)
{
    return dmf_dcf_set_file_prefix((int)p[0], ptr<const char *>(p[1]));
}

int on_create_cor_file(uint32_t, uint32_t *p)
{
    return dmf_dcf_create_cor_file((int)p[0], ptr<char *>(p[1]), ptr<const char *>(p[3]));
}

int on_get_cor_file(uint32_t, uint32_t *p)
{
    return dmf_dcf_get_cor_file((int)p[0], ptr<char *>(p[1]), ptr<const char *>(p[3]));
}

int on_check_tmp_file(uint32_t, uint32_t *p)
{
    return dmf_dcf_check_tmp_file((int)p[0], ptr<const char *>(p[1]));
}

int on_get_split_file(uint32_t, uint32_t *p)
{
    return dmf_dcf_get_split_part((int)p[0], (int)p[1], ptr<char *>(p[2]), ptr<const char *>(p[3]),
                                  (int)p[4]);
}

int on_get_segment_num(uint32_t, uint32_t *p)
{
    return dmf_dcf_get_segment_num((int)p[0], ptr<const char *>(p[1]));
}

int on_config_synonym_file(uint32_t, uint32_t *p)
{
    return dmf_dcf_config_synonym_file((int)p[0], ptr<const char *>(p[1]));
}

int on_create_synonym_file(uint32_t, uint32_t *p)
{
    return dmf_dcf_create_synonym_file(ptr<const char *>(p[0]), ptr<char *>(p[1]), ptr<const char *>(p[3]));
}

int on_get_synonym_file(uint32_t, uint32_t *p)
{
    const int rv = dmf_dcf_get_synonym_file(ptr<const char *>(p[0]), ptr<char *>(p[1]),
                                            ptr<const char *>(p[3]));
    return rv > 0 ? rv : -1;
}

int on_index_to_num(uint32_t, uint32_t *p)
{
    if (!p[2] || !p[3])
        return -1;
    *ptr<int32_t *>(p[2]) = dcf_index_dnum((int32_t)p[1]);
    *ptr<int32_t *>(p[3]) = dcf_index_fnum((int32_t)p[1]);
    return 0;
}

int on_num_to_index(uint32_t, uint32_t *p)
{
    if (!p[1])
        return -1;
    *ptr<int32_t *>(p[1]) = dcf_make_index((int)p[2], (int)p[3]);
    return 0;
}

int on_id_to_fn(uint32_t, uint32_t *p)
{
    // p0 index, p1 name buffer, p2 file type (the kind of the object's file asked for).
    return dcfu_index_to_fn((int32_t)p[0], ptr<char *>(p[1]), (int)p[2]);
}

int on_fn_to_id(uint32_t, uint32_t *p)
{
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

int on_get_idx_file(uint32_t, uint32_t *p)
{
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

int on_get_digits(uint32_t, uint32_t *p)
{
    dcfr *r = act_root(p[0]);
    if (!r || !p[1] || !p[2] || !p[3])
        return -1;
    *ptr<int32_t *>(p[1]) = r->file_num_len;
    *ptr<int32_t *>(p[2]) = r->dir_num_len;
    *ptr<int32_t *>(p[3]) = (int32_t)slen(r->file_prefix, DCF_PREFIX_LEN);
    return 0;
}

// A refresh asked through the DMF layer points the layer at the drive it rescanned; the engine's
// own rescans (a move across drives, a sort) keep the drive that was active.
int refresh_and_select(const char *drive, int wait)
{
    if (G_dcf->refresh_busy)
        return -1;
    const int rv = dcf_refresh(drive, wait);
    if (rv == 0)
        dcf_set_active_drive(drive);
    return rv;
}

int on_refresh(uint32_t, uint32_t *p) { return refresh_and_select(reinterpret_cast<const char *>(p), 0); }

int on_refresh_sync(uint32_t, uint32_t *p) { return refresh_and_select(reinterpret_cast<const char *>(p), 1); }

int on_itm_flush(uint32_t, uint32_t *)
{
    if (G_dcf->refresh_busy)
        return -1;
    dcfu_snd_message(DCF_MSG_ROOT_ANY, DCF_MSG_ITM_BUSY);
    G_dcf->refresh_busy = 1;
    snd_dtq((ID)G_dcf->refresh_queue, (VP_INT)DCF_ITM_FLUSH);
    return 0;
}

int on_itm_check(uint32_t, uint32_t *p)
{
    const uint32_t v = word_of(p);
    // The database's file ("X:\MISC\itm.bin" with the card's letter), used from the next
    // refresh of the card on.
    return dcf_itm_set_name_db(ptr<const char *>(v));
}

int on_itm_enable(uint32_t, uint32_t *p)
{
    const uint32_t v = word_of(p);
    if (v > 1) {
        DCF_MSG("MW_DMF_ITM_ENABLE: invalid value %u", (unsigned)v);
        return -1;
    }
    return dcf_itm_capability_set((int)v);
}

int on_is_first_file(uint32_t, uint32_t *p)
{
    return dcf_is_first_file((int)p[0], ptr<const char *>(p[1]));
}

int on_is_last_file(uint32_t, uint32_t *p)
{
    return dcf_is_last_file((int)p[0], ptr<const char *>(p[1]));
}

int on_get_cur_file_ext(uint32_t, uint32_t *p)
{
    return dcf_get_cur_file_ext((int)p[0], ptr<const char *>(p[1]), (int)p[2], ptr<char *>(p[3]));
}

int on_mod_filename(uint32_t, uint32_t *)
{
    DCF_MSG("dmf_dcf_mod_filename: this command is no longer support, use move command instead.");
    return -1;
}

int on_del_file_cache(uint32_t, uint32_t *)
{
    DCF_MSG("MW_DMF_DEL_FILE_CACHE: [Warning] This command is not supported.");
    return -1;
}

int on_update_fsize(uint32_t, uint32_t *)
{
    DCF_MSG("dmf_dcf_update_fsize: [Warning] This command is not supported.");
    return -1;
}

struct engine_cmd {
    uint32_t code;
    int (*serve)(uint32_t cmd, uint32_t *p);
};

constexpr engine_cmd engine_cmds[] = {
    {MW_DMF_CREATE_FILE, on_create_file},
    {MW_DMF_PRE_CREATE_FILE, on_pre_create_file},
    {MW_DMF_DEL_FILE, on_del_file},
    {MW_DMF_DEL_OBJ, on_del_obj},
    {MW_DMF_DEL_ALL_OBJ, on_del_all_obj},
    {MW_DMF_DEL_ALL_FILES, on_del_all_obj},
    {MW_DMF_MOVE_FILE, on_move_file},
    {MW_DMF_APPEND_OBJECT, on_append_object},
    {MW_DMF_CLOSE_OBJECT, on_close_object},
    {MW_DMF_SYNC_INFO, on_sync_info},
    {MW_DMF_UPDATE_OBJECT, on_update_object},
    {MW_DMF_SET_LAST_INDEX, on_set_last_index},
    {MW_DMF_GET_LAST_INDEX, on_get_last_index},
    {MW_DMF_GET_FILE_AMOUNT, on_get_file_amount},
    {MW_DMF_SET_CUR_FILE, on_set_cur_file},
    {MW_DMF_GET_CUR_FILE, on_get_cur_file},
    {MW_DMF_GET_NEXT_FILE, on_get_next_file},
    {MW_DMF_GET_PREV_FILE, on_get_prev_file},
    {MW_DMF_GET_FIRST_FILE, on_get_first_file},
    {MW_DMF_GET_LAST_FILE, on_get_last_file},
    {MW_DMF_GET_FILE_AT_POS, on_get_file_at_pos},
    {MW_DMF_GET_FILE_POS, on_get_file_pos},
    {MW_DMF_GET_TOTAL_FSIZE, on_get_total_fsize},
    {MW_DMF_GET_FILE_SIZE, on_get_file_size},
    {MW_DMF_GET_FILE_MODE, on_get_file_mode},
    {MW_DMF_SET_FILE_MODE, on_set_file_mode},
    {MW_DMF_SET_ALL_FILE_MODE, on_set_all_file_mode},
    {MW_DMF_GET_DIR_AMOUNT, on_get_dir_amount},
    {MW_DMF_GET_FIRST_DIR, on_dir_walk},
    {MW_DMF_GET_NEXT_DIR, on_dir_walk},
    {MW_DMF_GET_PREV_DIR, on_dir_walk},
    {MW_DMF_GET_LAST_DIR, on_dir_walk},
    {MW_DMF_GET_CUR_DIR, on_dir_walk},
    {MW_DMF_SET_CUR_DIR, on_dir_walk},
    {MW_DMF_HAS_READONLY, on_has_readonly},
    {MW_DMF_SET_CONFIG, on_set_config},
    {MW_DMF_GET_CONFIG, on_get_config},
    {MW_DMF_GET_STATUS, on_get_status},
    {MW_DMF_SET_RESERVE_COUNT, on_set_reserve_count},
    {MW_DMF_CLEAR_PREFIX_FILTER, on_clear_prefix_filter},
    {MW_DMF_SET_PREFIX_FILTER, on_set_prefix_filter},
    {MW_DMF_SET_FILE_PREFIX, on_set_file_prefix},
    {MW_DMF_CREATE_COR_FILE, on_create_cor_file},
    {MW_DMF_GET_COR_FILE, on_get_cor_file},
    {MW_DMF_CHECK_TMP_FILE, on_check_tmp_file},
    {MW_DMF_GET_SPLIT_FILE, on_get_split_file},
    {MW_DMF_GET_SEGMENT_NUM, on_get_segment_num},
    {MW_DMF_CONFIG_SYNONYM_FILE, on_config_synonym_file},
    {MW_DMF_CREATE_SYNONYM_FILE, on_create_synonym_file},
    {MW_DMF_GET_SYNONYM_FILE, on_get_synonym_file},
    {MW_DMF_INDEX_TO_NUM, on_index_to_num},
    {MW_DMF_NUM_TO_INDEX, on_num_to_index},
    {MW_DMF_ID_TO_FN, on_id_to_fn},
    {MW_DMF_FN_TO_ID, on_fn_to_id},
    {MW_DMF_GET_IDX_FILE, on_get_idx_file},
    {MW_DMF_GET_DIGITS, on_get_digits},
    {MW_DMF_REFRESH, on_refresh},
    {MW_DMF_REFRESH_SYNC, on_refresh_sync},
    {MW_DMF_ITM_FLUSH, on_itm_flush},
    {MW_DMF_ITM_CHECK, on_itm_check},
    {MW_DMF_ITM_ENABLE, on_itm_enable},
    {MW_DMF_IS_FIRST_FILE, on_is_first_file},
    {MW_DMF_IS_LAST_FILE, on_is_last_file},
    {MW_DMF_GET_CUR_FILE_EXT, on_get_cur_file_ext},
    {MW_DMF_MOD_FILENAME, on_mod_filename},
    {MW_DMF_DEL_FILE_CACHE, on_del_file_cache},
    {MW_DMF_UPDATE_FSIZE, on_update_fsize},
};

// Commands of the engine itself, under the engine mutex.
int run(uint32_t cmd, uint32_t *p)
{
    // Roots numbered together answer root type 3 as one merged list.
    int ext_rv = -1;
    if (dcf_ext_route(cmd, p, &ext_rv))
        return ext_rv;
    for (const engine_cmd &e : engine_cmds)
        if (e.code == cmd)
            return e.serve(cmd, p);
    // Date and time sorting; other codes are not served.
    int served = 0;
    const int rv = dcf_sort_command(cmd, p, &served);
    return served ? rv : -1;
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

namespace {

uint32_t word(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Movie requests go to the video root of the active slot.
int movie_cmd(uint32_t cmd, uint32_t *p)
{
    const int slot = mw_get_active_slot();
    const uint32_t id[2] = {static_cast<uint32_t>(slot < 0 ? 0 : slot), DCF_RTYPE_VIDEO};
    return mw_dmf_cmd(cmd, id, p);
}

// The format manager counts files from 1, the main file first.
int part_count(const char *clip) { return dmf_movie_part_count(clip); }
int part_name(const char *clip, int n, char *out, uint32_t size) { return dmf_movie_part_name(clip, n - 1, out, size); }
// The companion of an image object: a synonym name of its root (the root's synonym extensions
// and the engine's synonym mode decide whether there is one).
int companion_name(const char *main, const char *ext, char *out, uint32_t size)
{
    if (!main || !ext || !out || size == 0)
        return -1;
    char big[128] = "";
    const int slot = mw_get_active_slot();
    const uint32_t id[2] = {static_cast<uint32_t>(slot < 0 ? 0 : slot), DCF_RTYPE_IMAGE};
    uint32_t p[4] = {word(ext), word(big), 0, word(main)};
    if (mw_dmf_cmd(MW_DMF_CREATE_SYNONYM_FILE, id, p) < 0 || !big[0] || strlen(big) >= size)
        return -1;
    strcpy(out, big);
    return 0;
}
constexpr fmt_dcf_parts movie_parts = {.count = part_count, .name_of = part_name, .companion_name = companion_name};

}  // namespace

extern "C" int dmf_movie_part_count(const char *clip)
{
    if (!clip)
        return -1;
    uint32_t p[2] = {DCF_RTYPE_VIDEO, word(clip)};
    return movie_cmd(MW_DMF_GET_SEGMENT_NUM, p);
}

extern "C" int dmf_movie_part_name(const char *clip, int part, char *out, uint32_t size)
{
    if (!clip || !out || size == 0)
        return -1;
    // the DCF management writes names of up to 128 bytes
    char big[128] = "";
    uint32_t p[5] = {DCF_RTYPE_VIDEO, static_cast<uint32_t>(part), word(big),
                     word(clip), 0};
    const int r = movie_cmd(MW_DMF_GET_SPLIT_FILE, p);
    if (r < 0 || strlen(big) >= size)
        return -1;
    strcpy(out, big);
    return r;
}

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
    fmt_set_dcf_parts(&movie_parts);
    return 0;
}
