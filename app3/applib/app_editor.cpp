// The editor library's recovery of cut-off recordings (see app3/app_editor.h).
#include "app3/app_editor.h"

#include <stdint.h>
#include <string.h>

#include <core/print.h>

#include "app3/app_dmf.h"
#include "app3/app_pipe.h"
#include "mw/dcf_fedt.h"
#include "mw/editor.h"
#include "mw/editor2.h"
#include "mw/index.h"
#include "mwsys/registry.h"
#include "recorder/rec_codes.h"
#include "storage/ff.h"

app_editor_recovery_rec app_editor_recovery;

namespace {

constexpr UW ROOT_MOVIE = 2;                                  // the DCF root of the movies
constexpr UW EDITOR_LIST_INDEXED = E2_CMD_RANGE | E2_FN_LIST_INDEXED;
constexpr UW STREAM_TYPE_MOVIE = 0;

UW word(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

bool file_exists(const char *path)
{
    ff_stat st;
    memset(&st, 0, sizeof st);
    return path && path[0] && ff_fstat(path, &st) >= 0;
}

int release_index(const char *index)
{
    return VQP_index_cmd(MW_INDEX_CLEAN, word(index), 0);
}

// The deletion of a clip that is not kept: "File doesn't exist" when it is gone already.
void delete_clip(const char *fn, const char *recover)
{
    if (!file_exists(recover)) {
        log_printf("%s: File %s doesn't exist! Skipping..", fn, recover);
    } else if (app_dmf_del_file(ROOT_MOVIE, recover) < 0) {
        log_printf("%s() : delete failed", fn);
    }
    log_printf("%s() : Delete recover fail file :%s ", fn, recover);
}

// While the movie recorder records, the index of the clip it writes is in the store beside those
// left by cut-off recordings and cannot be told from them.
bool recording()
{
    const INT av = app_pipe_handles[APP_PH_AV];
    if (av < 0) return false;
    switch (VQP_recorder_cmd(REC_CMD_GET_STATE, static_cast<UW>(av), 0)) {
    case STM_MRECORD:
    case STM_MJPEG:
    case STM_VoRECORD:
    case STM_PRERECORD:
    case STM_FILE_FLUSH: return true;
    default: return false;
    }
}

void end_handler(const char *recover, const char *index, int result)
{
    app_editor_recover_end_hdlr(recover, index, result);
}

}  // namespace

// Nothing is searched while a recording runs (the next check in preview or at start-up finds
// what a power loss left).
extern "C" int app_editor_find_recovery(void)
{
    app_editor_recovery_rec &rec = app_editor_recovery;
    memset(&rec, 0, sizeof rec);
    if (recording()) return -1;
    char dir[APP_EDITOR_NAME_LEN] = {};
    if (app_dmf_get_last_dir(ROOT_MOVIE, dir, sizeof dir) < 0) return -1;
    dir[sizeof dir - 1] = 0;
    const e2_list_query query = {dir, APP_EDITOR_RECOVERY_MAX};
    const e2_list_out out = {rec.recover[0], rec.index[0], &rec.count};
    const int r = mw_editor_cmd(EDITOR_LIST_INDEXED, word(&query), word(&out));
    if (rec.count > APP_EDITOR_RECOVERY_MAX) rec.count = APP_EDITOR_RECOVERY_MAX;
    log_printf_color(COLOR_BLUE, "(%u)edtr_recover_file = %s edtr_index_file = %s", unsigned(rec.count),
                     rec.recover[0], rec.index[0]);
    return r;
}

// An index whose entry could not be read leaves its clip name empty: it counts all the same, so
// that the recovery releases it rather than keeping it in the store for ever.
extern "C" int app_editor_recovery_check(void)
{
    app_editor_find_recovery();
    return app_editor_recovery.count > 0 ? 0 : -1;
}

extern "C" int app_editor_recover_all(void)
{
    const app_editor_recovery_rec &rec = app_editor_recovery;
    const int list = app_pipe_get_editor_pipe(APP_PIPE_EDITOR);
    const int pipe = app_pipe_get_editor_pipe(app_dmf_get_root_type() == 1 ? APP_PIPE_EDITOR : APP_PIPE_EDITOR_2);
    if (list < 0 || pipe < 0) return -1;
    // The edit list holds this recovery's indexes only (an earlier edit may have left its own).
    mw_editor_cmd(EDT_DCF_CLEAR_EDIT_LIST, static_cast<UW>(list), 0);
    for (UW i = rec.count; i-- > 0;) {
        if (file_exists(rec.recover[i])) {
            const UW entry[3] = {word(rec.index[i]), STREAM_TYPE_MOVIE, STREAM_TYPE_MOVIE};
            if (mw_editor_cmd(EDT_DCF_ADD_EDIT_LIST, static_cast<UW>(list), word(entry)) < 0)
                log_printf("app_editor_recover_all() : cannot list %s", rec.index[i]);
        } else {
            release_index(rec.index[i]);
        }
    }
    edt_dcf_recover_cb cb = end_handler;
    return mw_editor_cmd(EDT_DCF_RECOVER_ALL, static_cast<UW>(pipe), static_cast<UW>(reinterpret_cast<uintptr_t>(cb)));
}

extern "C" int app_editor_recover_end_hdlr(const char *recover, const char *index, int result)
{
    if (result < 0) delete_clip("app_editor_recover_end_hdlr", recover);
    release_index(index);
    return 0;
}

extern "C" int app_editor_unsaved_movie_delete(void)
{
    const app_editor_recovery_rec &rec = app_editor_recovery;
    int r = 0;
    for (UW i = 0; i < rec.count; i++) {
        delete_clip("app_editor_unsaved_movie_delete", rec.recover[i]);
        r = release_index(rec.index[i]);
    }
    return r;
}
