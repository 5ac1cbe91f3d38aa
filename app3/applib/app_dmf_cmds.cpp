// One thin wrapper per DMF command. The entry takes a first record {drive, first argument} and a
// second argument that is either a record of the wrapper's arguments (in the form the command
// expects) or one value passed through. The file-navigation wrappers marked "remap" give the
// root type to the car recorder's DCF layer first while it is active.
#include <initializer_list>

#include <dmf/dcf_sort.h>
#include <dmf/dmf_dcf.h>

#include "app3/app_dmf.h"
#include "app3/applib.h"

namespace {

constexpr UW DMF_CMD_COPY_FILE = 0xbc001022u;   // not served by the DCF implementation
constexpr UW DMF_CMD_1061 = 0xbc001061u;        // 0xbc001061-0xbc001065: the same

UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
UW lo16(UW a) { return a & 0xffffu; }

// A record command: {drive, first} and the words.
int rec(UW cmd, UW first, std::initializer_list<UW> words)
{
    UW r[8] = {};
    unsigned i = 0;
    for (UW w : words)
        r[i++] = w;
    const uint32_t id[2] = {static_cast<uint32_t>(app_sys_get_storage()), first};
    return mw_dmf_cmd(cmd, id, r);
}

// A value command: {drive, first} and the value itself.
int val(UW cmd, UW first, UW value)
{
    const uint32_t id[2] = {static_cast<uint32_t>(app_sys_get_storage()), first};
    return mw_dmf_cmd(cmd, id, reinterpret_cast<uint32_t *>(static_cast<uintptr_t>(value)));
}

// The root type as the car recorder's DCF layer maps it while it is active.
UW remap(UW root)
{
    if (app_dcf_is_active())
        app_dcf_map_root_type(&root);
    return root;
}

int form_a(UW cmd, UW a, UW b, UW c) { return rec(cmd, a, {a, b, c}); }
int form_b(UW cmd, UW a, UW b) { return rec(cmd, a, {a, b}); }
int form_c(UW cmd, UW a, UW b, UW c, UW d) { return rec(cmd, a, {a, b, c, d}); }
int form_d(UW cmd, UW a, UW b, UW c, UW d, UW e) { return rec(cmd, a, {a, b, c, d, e}); }
int form_e(UW cmd, UW a) { return val(cmd, a, a); }
int form_f(UW cmd, UW a, UW b) { return val(cmd, a, b); }
int form_g(UW cmd, UW a, UW b) { return rec(cmd, a, {lo16(a), b}); }
int form_h(UW cmd, UW a, UW b) { return rec(cmd, 0, {a, b}); }
int form_i(UW cmd, UW a, UW b, UW c, UW d, UW e) { return rec(cmd, a, {b, d, e, c}); }
int form_j(UW cmd, UW a, UW b, UW c) { return rec(cmd, a, {lo16(a), b, c}); }
int form_k(UW cmd, UW a, UW b, UW c, UW d) { return rec(cmd, a, {lo16(a), b, c, d}); }

int name_a(UW cmd, UW root, char *buf, UW size) { return form_a(cmd, remap(root), u(buf), size); }
int name_a0(UW cmd, UW root, char *buf, UW size)
{
    const UW r = remap(root);
    return rec(cmd, r, {r, u(buf), size, 0});
}

}  // namespace

// Current file and navigation.
extern "C" int app_dmf_set_cur_file(UW a, UW b) { return rec(MW_DMF_SET_CUR_FILE, a, {lo16(a), b, a >> 16}); }
extern "C" int app_dmf_get_cur_file(UW r, char *b, UW s) { return name_a(MW_DMF_GET_CUR_FILE, r, b, s); }
extern "C" int app_dmf_get_next_file(UW r, char *b, UW s) { return name_a0(MW_DMF_GET_NEXT_FILE, r, b, s); }
extern "C" int app_dmf_get_prev_file(UW r, char *b, UW s) { return name_a0(MW_DMF_GET_PREV_FILE, r, b, s); }
extern "C" int app_dmf_get_first_file(UW r, char *b, UW s) { return name_a(MW_DMF_GET_FIRST_FILE, r, b, s); }
extern "C" int app_dmf_get_last_file(UW r, char *b, UW s) { return name_a0(MW_DMF_GET_LAST_FILE, r, b, s); }
extern "C" int app_dmf_is_first_file(UW a, UW b) { return form_b(MW_DMF_IS_FIRST_FILE, a, b); }
extern "C" int app_dmf_is_last_file(UW a, UW b) { return form_b(MW_DMF_IS_LAST_FILE, a, b); }
// File attributes and counts.
extern "C" int app_dmf_set_file_mode(UW a, UW b, UW c) { return form_a(MW_DMF_SET_FILE_MODE, a, b, c); }
extern "C" int app_dmf_get_file_mode(UW a, UW b, UW c) { return form_a(MW_DMF_GET_FILE_MODE, a, b, c); }
extern "C" int app_dmf_get_file_size(UW a, UW b, UW c) { return form_a(MW_DMF_GET_FILE_SIZE, a, b, c); }
extern "C" int app_dmf_get_file_pos(UW a, UW b) { return rec(MW_DMF_GET_FILE_POS, a, {lo16(a), b, a >> 16, 0}); }
extern "C" int app_dmf_get_file_amount(UW root) { return form_e(MW_DMF_GET_FILE_AMOUNT, remap(root)); }
extern "C" int app_dmf_get_total_fsize(UW a, UW b, UW c) { return form_a(MW_DMF_GET_TOTAL_FSIZE, a, b, c); }
extern "C" int app_dmf_get_total_fmode(UW a, UW b) { return form_b(MW_DMF_HAS_READONLY, a, b); }
extern "C" int app_dmf_set_all_file_mode(UW a, UW b) { return form_b(MW_DMF_SET_ALL_FILE_MODE, a, b); }
extern "C" int app_dmf_get_file_at_pos(UW r, UW b, UW c, UW d) { return form_k(MW_DMF_GET_FILE_AT_POS, remap(r), b, c, d); }
// Deleting, moving and creating files.
extern "C" int app_dmf_del_file(UW root, const char *path) { return form_b(MW_DMF_DEL_FILE, root, u(path)); }
extern "C" int app_dmf_del_all_obj(UW root, UW arg) { return form_b(MW_DMF_DEL_ALL_FILES, root, arg); }
extern "C" int app_dmf_copy_file(UW root, const char *s, const char *d) { return form_a(DMF_CMD_COPY_FILE, root, u(s), u(d)); }
extern "C" int app_dmf_mov_file(UW root, const char *s, const char *d) { return form_a(MW_DMF_MOVE_FILE, root, u(s), u(d)); }
extern "C" int app_dmf_create_cor_file(UW a, UW b, UW c, UW d, UW e) { return form_i(MW_DMF_CREATE_COR_FILE, a, b, c, d, e); }
extern "C" int app_dmf_get_cor_file(UW a, UW b, UW c, UW d, UW e, UW f) { return rec(MW_DMF_GET_COR_FILE, a, {b, d, e, c, f}); }
extern "C" int app_dmf_get_split_file(UW a, UW b, UW c, UW d, UW e) { return form_d(MW_DMF_GET_SPLIT_FILE, a, b, c, d, e); }
extern "C" int app_dmf_get_segment_num(UW a, UW b) { return form_b(MW_DMF_GET_SEGMENT_NUM, a, b); }
extern "C" int app_dmf_pre_create_file(UW a, UW b, UW c, UW d, UW e) { return form_d(MW_DMF_PRE_CREATE_FILE, a, b, c, d, e); }
extern "C" int app_dmf_config_synonym_file(UW a, UW b) { return form_b(MW_DMF_CONFIG_SYNONYM_FILE, a, b); }
extern "C" int app_dmf_get_synonym_file(UW a, UW b, UW c, UW d, UW e) { return form_i(MW_DMF_GET_SYNONYM_FILE, a, b, c, d, e); }
extern "C" int app_dmf_update_fsize(UW a) { return form_e(MW_DMF_UPDATE_FSIZE, a); }
extern "C" int app_dmf_cmd_1061(UW a, UW b) { return form_f(DMF_CMD_1061, a, b); }
extern "C" int app_dmf_cmd_1062(UW a, UW b) { return form_f(DMF_CMD_1061 + 1, a, b); }
extern "C" int app_dmf_cmd_1063(UW a, UW b) { return form_f(DMF_CMD_1061 + 2, a, b); }
extern "C" int app_dmf_cmd_1064(UW a, UW b) { return form_f(DMF_CMD_1061 + 3, a, b); }
extern "C" int app_dmf_cmd_1065(UW a, UW b) { return form_f(DMF_CMD_1061 + 4, a, b); }
// Numbering state.
extern "C" int app_dmf_set_numbering_state(UW a, UW b) { return form_b(MW_DMF_SET_LAST_INDEX, a, b); }
extern "C" int app_dmf_get_numbering_state(UW a) { return form_e(MW_DMF_GET_LAST_INDEX, a); }
// Date-segment sorting.
extern "C" int app_dmf_set_date_sort_mode(UW a, UW b) { return form_h(MW_DMF_SET_DATE_SORT_MODE, a, b); }
extern "C" int app_dmf_set_cur_date_seg(UW a, UW b, UW c, UW d) { return form_c(MW_DMF_SET_CUR_DATE_SEG, a, b, c, d); }
extern "C" int app_dmf_get_cur_date_seg(UW a, UW b, UW c, UW d) { return form_c(MW_DMF_GET_CUR_DATE_SEG, a, b, c, d); }
extern "C" int app_dmf_get_next_date_seg(UW a, UW b, UW c, UW d) { return form_c(MW_DMF_GET_NEXT_DATE_SEG, a, b, c, d); }
extern "C" int app_dmf_get_prev_date_seg(UW a, UW b, UW c, UW d) { return form_c(MW_DMF_GET_PREV_DATE_SEG, a, b, c, d); }
extern "C" int app_dmf_get_last_date_seg(UW a, UW b, UW c, UW d) { return form_c(MW_DMF_GET_LAST_DATE_SEG, a, b, c, d); }
extern "C" int app_dmf_get_date_seg_pos(UW a, UW b, UW c, UW d) { return form_c(MW_DMF_GET_DATE_SEG_POS, a, b, c, d); }
extern "C" int app_dmf_get_date_seg_amount(UW a, UW b) { return form_b(MW_DMF_GET_DATE_SEG_AMOUNT, a, b); }
extern "C" int app_dmf_set_cur_file_date_mode(UW a, UW b) { return form_g(MW_DMF_SET_CUR_FILE_DATE_MODE, a, b); }
extern "C" int app_dmf_get_cur_file_date_mode(UW a, UW b, UW c) { return form_a(MW_DMF_GET_CUR_FILE_DATE_MODE, a, b, c); }
extern "C" int app_dmf_get_next_file_date_mode(UW a, UW b, UW c) { return form_a(MW_DMF_GET_NEXT_FILE_DATE_MODE, a, b, c); }
extern "C" int app_dmf_get_prev_file_date_mode(UW a, UW b, UW c) { return form_a(MW_DMF_GET_PREV_FILE_DATE_MODE, a, b, c); }
extern "C" int app_dmf_get_first_file_date_mode(UW a, UW b, UW c) { return form_a(MW_DMF_GET_FIRST_FILE_DATE_MODE, a, b, c); }
extern "C" int app_dmf_get_last_file_date_mode(UW a, UW b, UW c) { return form_a(MW_DMF_GET_LAST_FILE_DATE_MODE, a, b, c); }
extern "C" int app_dmf_is_first_file_date_mode(UW a, UW b) { return form_b(MW_DMF_IS_FIRST_FILE_DATE_MODE, a, b); }
extern "C" int app_dmf_is_last_file_date_mode(UW a, UW b) { return form_b(MW_DMF_IS_LAST_FILE_DATE_MODE, a, b); }
extern "C" int app_dmf_get_file_pos_date_mode(UW a, UW b) { return form_g(MW_DMF_GET_FILE_POS_DATE_MODE, a, b); }
extern "C" int app_dmf_del_all_date_seg(UW a) { return form_e(MW_DMF_DEL_ALL_DATE_SEG, a); }
extern "C" int app_dmf_del_date_seg(UW a, UW b) { return form_b(MW_DMF_DEL_DATE_SEG_IMP, a, b); }
// Time sorting.
extern "C" int app_dmf_set_time_sort_mode(UW a, UW b) { return form_h(MW_DMF_SET_TIME_SORT_MODE, a, b); }
extern "C" int app_dmf_set_cur_date_seg_sort_mode(UW a, UW b, UW c, UW d, UW e) { return form_d(MW_DMF_SET_CUR_DATE_SEG_SORT_MODE, a, b, c, d, e); }
extern "C" int app_dmf_get_cur_date_seg_sort_mode(UW a, UW b, UW c, UW d, UW e) { return form_d(MW_DMF_GET_CUR_DATE_SEG_SORT_MODE, a, b, c, d, e); }
extern "C" int app_dmf_get_next_date_seg_sort_mode(UW a, UW b, UW c, UW d, UW e) { return form_d(MW_DMF_GET_NEXT_DATE_SEG_SORT_MODE, a, b, c, d, e); }
extern "C" int app_dmf_get_prev_date_seg_sort_mode(UW a, UW b, UW c, UW d, UW e) { return form_d(MW_DMF_GET_PREV_DATE_SEG_SORT_MODE, a, b, c, d, e); }
extern "C" int app_dmf_get_first_date_seg_sort_mode(UW a, UW b, UW c, UW d, UW e) { return form_d(MW_DMF_GET_FIRST_DATE_SEG_SORT_MODE, a, b, c, d, e); }
extern "C" int app_dmf_get_last_date_seg_sort_mode(UW a, UW b, UW c, UW d, UW e) { return form_d(MW_DMF_GET_LAST_DATE_SEG_SORT_MODE, a, b, c, d, e); }
extern "C" int app_dmf_set_cur_file_sort_mode(UW a, UW b, UW c) { return form_j(MW_DMF_SET_CUR_FILE_SORT_MODE, a, b, c); }
extern "C" int app_dmf_get_cur_file_sort_mode(UW a, UW b, UW c, UW d) { return form_c(MW_DMF_GET_CUR_FILE_SORT_MODE, a, b, c, d); }
extern "C" int app_dmf_get_next_file_sort_mode(UW a, UW b, UW c, UW d) { return form_c(MW_DMF_GET_NEXT_FILE_SORT_MODE, a, b, c, d); }
extern "C" int app_dmf_get_prev_file_sort_mode(UW a, UW b, UW c, UW d) { return form_c(MW_DMF_GET_PREV_FILE_SORT_MODE, a, b, c, d); }
extern "C" int app_dmf_get_first_file_sort_mode(UW a, UW b, UW c, UW d) { return form_c(MW_DMF_GET_FIRST_FILE_SORT_MODE, a, b, c, d); }
extern "C" int app_dmf_get_last_file_sort_mode(UW a, UW b, UW c, UW d) { return form_c(MW_DMF_GET_LAST_FILE_SORT_MODE, a, b, c, d); }
extern "C" int app_dmf_is_first_file_sort_mode(UW a, UW b, UW c) { return form_a(MW_DMF_IS_FIRST_FILE_SORT_MODE, a, b, c); }
extern "C" int app_dmf_is_last_file_sort_mode(UW a, UW b, UW c) { return form_a(MW_DMF_IS_LAST_FILE_SORT_MODE, a, b, c); }
extern "C" int app_dmf_get_file_pos_sort_mode(UW a, UW b, UW c) { return form_j(MW_DMF_GET_FILE_POS_SORT_MODE, a, b, c); }
// Directories.
extern "C" int app_dmf_get_first_dir(UW r, char *b, UW s) { return form_a(MW_DMF_GET_FIRST_DIR, r, u(b), s); }
extern "C" int app_dmf_get_next_dir(UW r, char *b, UW s) { return form_a(MW_DMF_GET_NEXT_DIR, r, u(b), s); }
extern "C" int app_dmf_get_prev_dir(UW r, char *b, UW s) { return form_a(MW_DMF_GET_PREV_DIR, r, u(b), s); }
extern "C" int app_dmf_get_last_dir(UW r, char *b, UW s) { return form_a(MW_DMF_GET_LAST_DIR, r, u(b), s); }
extern "C" int app_dmf_get_cur_dir(UW r, char *b, UW s) { return form_a(MW_DMF_GET_CUR_DIR, r, u(b), s); }
extern "C" int app_dmf_set_cur_dir(UW a, UW b) { return form_b(MW_DMF_SET_CUR_DIR, a, b); }
extern "C" int app_dmf_get_dir_amount(UW a) { return form_e(MW_DMF_GET_DIR_AMOUNT, a); }
// Filters, prefixes and object ids.
extern "C" int app_dmf_set_prefix_filter(UW root, const char (*list)[16], UW count)
{
    return rec(MW_DMF_SET_PREFIX_FILTER, root, {lo16(root), u(list), count});
}
extern "C" int app_dmf_clear_prefix_filter(UW root) { return val(MW_DMF_CLEAR_PREFIX_FILTER, root, lo16(root)); }
extern "C" int app_dmf_set_file_prefix(UW root, const char *prefix) { return form_b(MW_DMF_SET_FILE_PREFIX, root, u(prefix)); }
extern "C" int app_dmf_split_object_id(UW root, UW id, UW *dir, UW *file)
{
    return form_c(MW_DMF_INDEX_TO_NUM, root, id, u(dir), u(file));
}
extern "C" int app_dmf_make_object_id(UW root, UW *id, UW dir, UW file)
{
    return form_c(MW_DMF_NUM_TO_INDEX, root, u(id), dir, file);
}
