// The DCF file editor: its state, the immediate commands that fill the edit list, marks and
// settings, and the queued commands that run one edit in the editor framework's command task.
// After every queued command the lists are empty again, so that an edit never runs on entries
// left over from an earlier one.
#include <new>

#include "core/heap.h"
#include "core/print.h"
#include "dcf_fedt_int.h"
#include "dmf/dmf_dcf.h"
#include "mw/editor2.h"
#include "mw/editor_api.h"
#include "mw/format_api.h"
#include "mw/index.h"
#include "mw/isoedit.h"
#include "mwsys/msgmgr.h"
#include "storage/ff.h"

namespace dcfedt {

namespace {

dcf_edt_ctx *g_ctx;
dcf_edt_cfg g_cfg;
UB g_marker;

constexpr UW MSG_LIST_FULL = 0xbb000002u;

int add_edit_list(dcf_edt_ctx &c, const UW *p)
{
    const char *name = p ? ptr<const char>(p[0]) : nullptr;
    if (!name) return EDT_FAULT();
    if (c.edit_count >= 4) {
        say("edtmgr_add_edit_list: Reach max entry = %u", 4u);
        mw_msgmgr_post(MSG_LIST_FULL, 0, 0);
        return -1;
    }
    if (!copy_name(c.edit_list[c.edit_count], name)) return EDT_FAULT();
    if (!file_exists(name)) say("edtmgr_add_edit_list: File %s doesn't exist! Skipping..", name);
    c.edit_count++;
    c.stream_type = p[1], c.stream_type2 = p[2];
    return 0;
}

int check_merging(const dcf_edt_ctx &c)
{
    if (c.edit_count < 2) {
        say("edtmgr_check_merging_files(): Edit list index = %d", int(c.edit_count) - 1);
        return -5;
    }
    for (UW i = 1; i < c.edit_count; i++) {
        const int r = edtmgr_check_merge(c.edit_list[0], c.edit_list[i], c.stream_type, c.stream_type2);
        if (r != 0) return r;
    }
    return 0;
}

// One of the two-name lists: {index, name}; the count is the highest index filled plus one.
int set_pair(char (*list)[NAME], UW *count, const UW *p)
{
    if (!p || p[0] >= 2) return EDT_FAULT();
    const char *name = ptr<const char>(p[1]);
    if (!name || !copy_name(list[p[0]], name)) return EDT_FAULT();
    if (*count < p[0] + 1) *count = p[0] + 1;
    return 0;
}

void scale_marks(dcf_edt_ctx &c, bool both);

int required_space(dcf_edt_ctx &c, const UW *p)
{
    if (!p || !p[1]) return EDT_FAULT();
    UW *kb = ptr<UW>(p[1]);
    switch (p[0]) {
    case EDT_DCF_CROP2NEW:
        // The estimate cuts where the crop will: in the movie's ticks.
        scale_marks(c, true);
        return edt_dcf_crop_get_require_size(c, kb);
    case EDT_DCF_MERGE2NEW: {
        const char *dot = c.edit_count ? strchr(c.edit_list[0], '.') : nullptr;
        if (!dot || strncmp(dot + 1, "pls", 3) != 0) return EDT_FAULT();
        // The playlist service (0xc7001xxx) is not built yet: the estimate fails as the call of a
        // service that nothing registered does. It is to be made over the playlist's clips once
        // that service exists.
        say("No Playlist was registered.");
        say("edt_dcf_merge2new(): no playlist service for %s", c.edit_list[0]);
        return EDT_FAULT();
    }
    default: *kb = MIN_FREE_KB; return 0;
    }
}

int immediate(dcf_edt_ctx &c, UW cmd, UW p2)
{
    const UW *p = ptr<const UW>(p2);
    switch (cmd) {
    case EDT_DCF_SET_MARK_A: c.mark_a = c.given_a = uint64_t(p2) * 90; return 0;
    case EDT_DCF_SET_MARK_B: c.mark_b = c.given_b = uint64_t(p2) * 90; return 0;
    case EDT_DCF_ADD_EDIT_LIST: return add_edit_list(c, p);
    case EDT_DCF_CLEAR_EDIT_LIST: c.edit_count = 0, c.marks_scaled = 0; return 0;
    case EDT_DCF_CHECK_MERGING: return check_merging(c);
    case EDT_DCF_ADD_OUT_NAME:
        if (c.out_count) {
            EDT_FAULT();
            mw_msgmgr_post(MSG_LIST_FULL, 0, 0);
            return -1;
        }
        if (!copy_name(c.out_name, ptr<const char>(p2))) return EDT_FAULT();
        c.out_count = 1;
        return 0;
    case EDT_DCF_SET_STREAMS:
        if (!p) return EDT_FAULT();
        c.stream_type = p[0], c.stream_type2 = p[1];
        return 0;
    case EDT_DCF_REQUIRED_SPACE: return required_space(c, p);
    case EDT_DCF_STOP: c.stop_req = 1; return 0;
    case EDT_DCF_SET_TBS: c.tbs_id = p2; return 0;
    case EDT_DCF_SET_CFG_WORD: g_cfg.word = p2; return 0;
    case EDT_DCF_SET_SRC: return set_pair(g_cfg.src_list, &g_cfg.src_count, p);
    case EDT_DCF_SET_DST: return set_pair(g_cfg.dst_list, &g_cfg.dst_count, p);
    case EDT_DCF_PROFILE: {
        if (!p || !c.edit_count) return EDT_FAULT();
        return iso_process(c.edit_list[0], ISOEDIT_IO_PROFILE, ptr<const UW>(p[0]), p[1]);
    }
    case EDT_DCF_SET_MERGE_MODE: g_cfg.merge_mode = p2; return 0;
    case EDT_DCF_SET_CROP_ALIGN: c.crop_align = p2; return 0;
    default: say("edt_dcffile_func(): unknown func command %X", unsigned(cmd)); return -1;
    }
}

// The marks in the movie's tick rate, from the last entry's description. Each edit scales the
// marks as the application gave them, so that no edit scales what an earlier one scaled.
void scale_marks(dcf_edt_ctx &c, bool both)
{
    movie_info m{};
    c.mark_a = c.given_a;
    if (both) c.mark_b = c.given_b;
    if (!c.edit_count || read_movie(c.edit_list[c.edit_count - 1], c.stream_type, c.stream_type2, &m) < 0 || !m.v_rate) {
        EDT_FAULT();
        return;
    }
    c.mark_a = c.given_a * m.v_rate / 90000;
    if (both) c.mark_b = c.given_b * m.v_rate / 90000;
    c.marks_scaled = 1;
}

int entry_cmd(const dcf_edt_ctx &c, UW cmd, UW p2)
{
    if (!c.edit_count) return EDT_FAULT();
    const UW p[4] = {c.index_module, c.stream_type, word(c.edit_list[0]), p2};
    return iso_process(c.edit_list[0], cmd, p, p2);
}

// The index store's entry of each edit-list name, its stored movie context in `buf`. -1 when
// the operations or the buffer cannot be had.
struct index_walk {
    const idx_module_ops *ops = nullptr;
    void *raw = nullptr, *buf = nullptr;
    explicit index_walk(UB module)
    {
        if (VQP_index_cmd(MW_INDEX_CREATE, module, word(&ops)) < 0) ops = nullptr;
        if (ops && get_mpl_align_buf(&buf, &raw, FMT_MOVIE_SIZE, 32, mpl_get_id(MPL_IDX_CACHED)) != 0) buf = nullptr;
    }
    ~index_walk()
    {
        if (raw) rel_mpl_align_buf(raw, mpl_get_id(MPL_IDX_CACHED));
        if (ops) VQP_index_cmd(MW_INDEX_DELETE, word(&ops), 0);
    }
    // 0 with the stored context in buf, or negative.
    int read(const char *name)
    {
        idx_ctx *ix = nullptr;
        if (VQP_index_cmd(MW_INDEX_GET_CONTEXT, 0, word(&ix)) < 0 || !ix) return -1;
        int r = ops->open(ix, name, -1);
        if (r > 0) r = ops->read(ix, 0, FMT_MOVIE_SIZE, buf) < 0 ? -1 : 0;
        else r = r < 0 ? r : -1;
        VQP_index_cmd(MW_INDEX_REL_CONTEXT, 0, word(ix));
        fmt_media_ctx *m = static_cast<fmt_media_ctx *>(buf);
        m->name[NAME - 1] = 0;   // a name read back from the store ends inside its field
        return r;
    }
    fmt_media_ctx *movie() const { return static_cast<fmt_media_ctx *>(buf); }
};

// Every listed index is reported to the callback with its own result, a failed one too (an
// index that cannot be read, or holds no movie, with -1 and the clip name it gave, if any), so
// that the caller can release each; the result is the last failure, or 0.
int recover_all(dcf_edt_ctx &c, UW p2)
{
    c.recover_cb = reinterpret_cast<edt_dcf_recover_cb>(static_cast<uintptr_t>(p2));
    log_printf_module(2, 1, COLOR_NONE, "MW_EDITOR_RECOVER_ALL_CALLBACK: param2 = %x", unsigned(p2));
    index_walk w(c.index_module);
    if (!w.ops || !w.buf) return EDT_FAULT();
    int result = 0;
    for (UW i = 0; i < c.edit_count; i++) {
        int r = -1;
        const char *media = "";
        if (w.read(c.edit_list[i]) < 0) {
            say("%s : Index  %s doesn't exist", "edt_dcf_recover_file", c.edit_list[i]);
        } else if (fmt_media_ctx *m = w.movie(); m->type != FMT_MEDIA_MOVIE) {
            say("%s : %s holds no movie", "edt_dcf_recover_file", c.edit_list[i]);
            media = m->name;
        } else {
            say("%s : %s %s!", "edt_dcf_recover_file", m->name, c.edit_list[i]);
            const UW p[4] = {c.index_module, c.stream_type, 0, word(m)};
            media = m->name;
            r = iso_process(m->name, ISOEDIT_RECOVER, p, 0);
        }
        if (r < 0) result = r;
        if (c.recover_cb) c.recover_cb(media, c.edit_list[i], r);
    }
    return result;
}

int delete_files(dcf_edt_ctx &c)
{
    index_walk w(c.index_module);
    if (!w.ops || !w.buf) return EDT_FAULT();
    int r = 0;
    for (UW i = 0; i < c.edit_count; i++) {
        const int k = w.read(c.edit_list[i]);
        if (k < 0) {
            say("%s: File %s doesn't exist in index", "edt_dcf_delete_file", c.edit_list[i]);
            return k;
        }
        fmt_media_ctx *m = w.movie();
        if (m->type != FMT_MEDIA_MOVIE) {
            r = EDT_FAULT();
            continue;
        }
        if (!file_exists(m->name)) {
            say("%s: File %s doesn't exist! Skipping..", "edt_dcf_delete_file", m->name);
            return -1;
        }
        r = dcf_delete(m->name) < 0 ? EDT_FAULT() : 0;
    }
    return r;
}

int merge_mpo(dcf_edt_ctx &c, UW p2)
{
    log_printf_module(PM, 1, COLOR_NONE, "MW_EDITOR_MERGE_JPEGS_TO_MPO");
    const UW *w = ptr<const UW>(p2);
    if (!w || !c.edit_count) return EDT_FAULT();
    char name[NAME] = "";
    const int made = dcf_new_name("x.MPO", 0, name);
    say("MW_DMF_CREATE_FILE:%d", made);
    if (made < 0) return -1;
    const UW p[8] = {c.index_module, c.stream_type, word(c.edit_list), c.edit_count, w[0], w[1], w[2], word(name)};
    const int r = iso_process(c.edit_list[0], 0x22, p, 0);
    if (r < 0) return EDT_FAULT(r);
    if (dcf_delete(c.edit_list[0]) < 0) EDT_FAULT();
    return 0;
}

int queued(dcf_edt_ctx &c, UW cmd, UW p2)
{
    switch (cmd) {
    case EDT_DCF_MAKER_DATA: return entry_cmd(c, ISOEDIT_MAKER_DATA, p2);
    case EDT_DCF_DIVIDE: {
        if (!c.edit_count) return EDT_FAULT();
        const char *dot = strchr(c.edit_list[0], '.');
        if (dot && strncmp(dot + 1, "M4A", 3) == 0) return edt_dcf_sound_divide(c, c.edit_list[0], UB(p2));
        scale_marks(c, false);
        return edt_dcf_divide(c, c.edit_list[0], UB(p2), 1);
    }
    case EDT_DCF_CROP: scale_marks(c, true); return edt_dcf_crop(c);
    case EDT_DCF_CROP2NEW:
        scale_marks(c, true);
        return edt_dcf_check_capacity(11) < 0 ? -1 : edt_dcf_crop2new(c);
    case EDT_DCF_MERGE: return edt_dcf_check_capacity(11) < 0 ? -1 : edt_dcf_merge(c);
    case EDT_DCF_MERGE2NEW: return edt_dcf_merge2new(c);
    case EDT_DCF_RECOVER_ALL: return recover_all(c, p2);
    case EDT_DCF_PARTIAL_DELETE: scale_marks(c, true); return edt_dcf_partial_delete(c);
    case EDT_DCF_EDIT_CMD_19: return entry_cmd(c, 0x19, p2);
    case EDT_DCF_DELETE_FILES: return delete_files(c);
    case EDT_DCF_MERGE_MPO: return merge_mpo(c, p2);
    case EDT_DCF_CMD_2:
    case EDT_DCF_CMD_10:
        // Nothing is done for these: the caller learns so.
        say("edt_dcffile_func(): command %X is not supported", unsigned(cmd));
        return EDT_FAULT();
    default: say("edt_dcffile_func(): unknown exec command %X", unsigned(cmd)); return -1;
    }
}

int init()
{
    g_cfg = dcf_edt_cfg{};
    g_marker = 1;
    if (g_ctx) return 0;   // the state lives for the whole run
    VP p = nullptr;
    if (pget_mpl(mpl_get_id(MPL_IDX_CACHED), sizeof(dcf_edt_ctx), &p) != E_OK || !p) return EDT_FAULT();
    g_ctx = new (p) dcf_edt_ctx{};
    return 0;
}

int nothing() { return 0; }
int nothing3(UW, UW, UW) { return 0; }
int nothing1(UW) { return 0; }

}  // namespace

dcf_edt_ctx &state() { return *g_ctx; }
dcf_edt_cfg &cfg() { return g_cfg; }

}  // namespace dcfedt

using namespace dcfedt;

extern "C" int edt_dcffile_func(UW cmd, UW, UW p2)
{
    if (!g_ctx) return EDT_FAULT();
    dcf_edt_ctx &c = *g_ctx;
    if (cmd & E2_IMMEDIATE) return immediate(c, cmd, p2);
    c.stop_req = 0;
    c.index_module = e2_index_module();
    const int r = queued(c, cmd, p2);
    c.stop_req = 0, c.out_count = 0, c.edit_count = 0, g_cfg.src_count = 0, g_cfg.dst_count = 0;
    return r;
}

extern "C" const char *edt_dcf_result_name(int which)
{
    if (!g_ctx) return "";
    return which == 1 ? g_ctx->result_name1 : g_ctx->result_name2;
}

extern "C" const mw_component_ops edt_dcf_ops = {
    .init = init,
    .lock = nothing,
    .unlock = nothing,
    .set = nothing3,
    .get = nothing3,
    .command = edt_dcffile_func,
    .status = nothing1,
};
