// The AV flow control: the transition table, one state change with its resources and its report
// to the application, and the state-transition manager's SMSG_CONFIG with the transition lock.
#include <core/print.h>
#include <mwsys/msgmgr.h>

#include "recorder/av_fctl.h"
#include "recorder/av_recorder.h"
#include "recorder/cap_prof.h"
#include "av_internal.h"
#include "recorder/av_movie.h"
#include "recorder/av_still_flow.h"

namespace {

constexpr const char *state_names[REC_STM_STATES] = {
    "STM_IDLE", "STM_PREVIEW", "STM_FFOCUS", "STM_FLOCK", "STM_PREFLASH", "STM_CAPTURE",
    "STM_MRECORD", "STM_MJPEG", "STM_VoRECORD", "STM_ILLEGAL_SIGNAL", "STM_DSP_HANG", "STM_PRERECORD",
    "STM_CONCURRENT_PROC", "STM_RAW_PROC", "STM_YUV_PROC", "STM_FILE_FLUSH",
};

// The procedures built so far; the empty slots print "<name> not built" and fail.
const recavfctl_procs procs_built = {
    .idle_to_preview = recavfctl_idle_to_preview,
    .preview_to_idle = recavfctl_preview_to_idle,
    .preview_to_ffocus = recavfctl_preview_to_ffocus,
    .preview_to_capture = recavfctl_preview_to_capture,
    .preview_to_mrecord = recavfctl_preview_to_mrecord,
    .preview_to_mjpeg = recavfctl_preview_to_mjpeg,
    .preview_to_precord = recavfctl_preview_to_precord,
    .ffocus_to_preview = recavfctl_ffocus_to_preview,
    .ffocus_to_flock = recavfctl_ffocus_to_flock,
    .ffocus_to_capture = recavfctl_ffocus_to_capture,
    .flock_to_preview = recavfctl_flock_to_preview,
    .start_capture = recavfctl_start_capture,
    .preflash_to_preview = recavfctl_preflash_to_preview,
    .still_capture = recavfctl_still_capture,
    .capture_to_preview = recavfctl_capture_to_preview,
    .capture_to_concurrent_proc = recavfctl_capture_to_concurrent_proc,
    .mrecord_to_preview = recavfctl_mrecord_to_preview,
    .mrecord_stop_fast = recavfctl_mrecord_stop_fast,
    .mjpeg_to_preview = recavfctl_mjpeg_to_preview,
    .precord_to_preview = recavfctl_precord_to_preview,
    .precord_to_mrecord = recavfctl_precord_to_mrecord,
    .concurrent_proc_to_raw_proc = recavfctl_concurrent_proc_to_raw_proc,
    .raw_proc_to_yuv_proc = recavfctl_raw_proc_to_yuv_proc,
    .file_flush_to_preview = recavfctl_file_flush_to_preview,
    .still_step = recavfctl_still_step,
    .rjpeg_complete = recavfctl_rjpeg_complete,
    .capture_start = recavfctl_capture_start,
    .capture_complete = recavfctl_capture_complete,
    .isp_ready = recavfctl_isp_ready,
    .hdr_step = recavfctl_hdr_step,
    .still_helper = recavfctl_still_helper,
    .illegal_signal_handler = recavfctl_illegal_signal_handler,
    .slow_mode_advance = recavfctl_slow_mode_advance,
    .snapshot_selection = recavfctl_snapshot_selection,
    .raw_extra_process = recavfctl_raw_extra_process,
};
const recavfctl_procs *procs = &procs_built;

// --- steps of a transition ----------------------------------------------------------------------

enum class op : UB {
    end,
    acquire,        // resource (only prints when refused)
    release,        // resource
    proc,           // a transition procedure; the steps after it run only when it succeeded
    release_on_fail,// resource, when the procedure before it failed with -1
    profile,        // capture-profiling point arg, when profiling is on
    img_restart,    // restart the image algorithm for a still
    mark_preflash,  // with option 0x40000
    brk,            // break of a still sequence at stage arg
};

using proc_slot = recavfctl_proc recavfctl_procs::*;

struct step {
    op o = op::end;
    UW arg = 0;
    proc_slot p = nullptr;
    const char *name = nullptr;
};

constexpr step acq(UW res) { return {op::acquire, res, nullptr, nullptr}; }
constexpr step rel(UW res) { return {op::release, res, nullptr, nullptr}; }
constexpr step rel_fail(UW res) { return {op::release_on_fail, res, nullptr, nullptr}; }
constexpr step prof(UW point) { return {op::profile, point, nullptr, nullptr}; }
constexpr step brk(UW stage) { return {op::brk, stage, nullptr, nullptr}; }
constexpr step img_restart() { return {op::img_restart, 0, nullptr, nullptr}; }
constexpr step mark_preflash() { return {op::mark_preflash, 0, nullptr, nullptr}; }
#define P(slot) step{op::proc, 0, &recavfctl_procs::slot, "recavfctl_" #slot}

constexpr unsigned MAX_STEPS = 5;
struct row {
    UB from, to;
    step steps[MAX_STEPS];
};

// Every pair not listed is refused with -1.
constexpr row table[] = {
    {STM_IDLE, STM_PREVIEW, {acq(RES_PREVIEW), P(idle_to_preview)}},
    {STM_IDLE, STM_PRERECORD, {acq(RES_PREVIEW), P(idle_to_preview), acq(RES_RECORD), P(preview_to_precord), rel_fail(RES_RECORD)}},
    {STM_PREVIEW, STM_IDLE, {P(preview_to_idle), rel(RES_PREVIEW)}},
    {STM_PREVIEW, STM_FFOCUS, {prof(CAP_A_S1), P(preview_to_ffocus)}},
    {STM_PREVIEW, STM_CAPTURE, {P(preview_to_capture)}},
    {STM_PREVIEW, STM_MRECORD, {acq(RES_RECORD), P(preview_to_mrecord), rel_fail(RES_RECORD)}},
    {STM_PREVIEW, STM_MJPEG, {acq(RES_RECORD), P(preview_to_mjpeg), rel_fail(RES_RECORD)}},
    {STM_PREVIEW, STM_PRERECORD, {acq(RES_RECORD), P(preview_to_precord), rel_fail(RES_RECORD)}},
    {STM_FFOCUS, STM_PREVIEW, {P(ffocus_to_preview)}},
    {STM_FFOCUS, STM_FFOCUS, {}},
    {STM_FFOCUS, STM_FLOCK, {P(ffocus_to_flock)}},
    {STM_FFOCUS, STM_CAPTURE, {P(ffocus_to_capture)}},
    {STM_FLOCK, STM_PREVIEW, {P(flock_to_preview)}},
    {STM_FLOCK, STM_CAPTURE, {prof(CAP_A_S2), P(start_capture)}},
    {STM_PREFLASH, STM_PREVIEW, {P(preflash_to_preview)}},
    {STM_PREFLASH, STM_CAPTURE, {mark_preflash(), P(still_capture)}},
    {STM_CAPTURE, STM_PREVIEW, {P(capture_to_preview)}},
    {STM_CAPTURE, STM_CONCURRENT_PROC, {P(capture_to_concurrent_proc)}},
    {STM_MRECORD, STM_IDLE, {P(mrecord_to_preview), P(preview_to_idle), rel(RES_PREVIEW)}},
    {STM_MRECORD, STM_PREVIEW, {P(mrecord_to_preview)}},   // option 0x100000: mrecord_stop_fast
    {STM_MRECORD, STM_FFOCUS, {P(mrecord_to_preview), prof(CAP_A_S1), P(preview_to_ffocus)}},
    {STM_MRECORD, STM_CAPTURE, {P(mrecord_to_preview), P(preview_to_capture)}},
    {STM_MJPEG, STM_PREVIEW, {P(mjpeg_to_preview), rel(RES_RECORD)}},
    {STM_ILLEGAL_SIGNAL, STM_IDLE, {}},
    {STM_ILLEGAL_SIGNAL, STM_PREVIEW, {acq(RES_PREVIEW), P(idle_to_preview)}},
    {STM_DSP_HANG, STM_PREVIEW, {P(idle_to_preview)}},
    {STM_PRERECORD, STM_IDLE, {P(precord_to_preview), rel(RES_RECORD), P(preview_to_idle), rel(RES_PREVIEW)}},
    {STM_PRERECORD, STM_PREVIEW, {P(precord_to_preview), rel(RES_RECORD)}},
    {STM_PRERECORD, STM_MRECORD, {P(precord_to_mrecord)}},
    {STM_CONCURRENT_PROC, STM_PREVIEW, {brk(1)}},
    {STM_CONCURRENT_PROC, STM_RAW_PROC, {P(concurrent_proc_to_raw_proc)}},
    {STM_RAW_PROC, STM_PREVIEW, {brk(2)}},
    {STM_RAW_PROC, STM_YUV_PROC, {P(raw_proc_to_yuv_proc)}},
    {STM_YUV_PROC, STM_PREVIEW, {brk(3)}},
    {STM_FILE_FLUSH, STM_PREVIEW, {P(file_flush_to_preview)}},
    {STM_FILE_FLUSH, STM_CAPTURE, {img_restart(), P(start_capture)}},
};
#undef P

const row *find_row(UB from, UB to)
{
    for (const row &r : table)
        if (r.from == from && r.to == to)
            return &r;
    return nullptr;
}

int call_proc(proc_slot p, const char *name, UW options, UW index)
{
    const recavfctl_proc f = procs->*p;
    return f ? f(options, index) : rec_not_built(name);
}

void acquire(av_instance &in, UW res, UB to)
{
    if (res == RES_RECORD && in.res_skip == 1)
        return;
    const int r = mw_resource_func(RES_CMD_ACQUIRE, res, static_cast<UW>(G_recorder.stm_wait_timeout));
    if (r < 0) {
        switch (res) {
        case RES_PREVIEW: log_printf("REC_state: Can't get resource to preview"); break;
        case RES_STILL: log_printf("REC_state: Can't get resource to do still capture"); break;
        default:
            log_printf(to == STM_PRERECORD ? "REC_state: Can't get resource to PRERECORD"
                                           : "REC_state: Can't get resource to MRECORD");
            break;
        }
        return;
    }
    if (res == RES_RECORD)
        in.res_handle = static_cast<UB>(r);
}

void release(av_instance &in, UW res, UB from)
{
    if (res == RES_RECORD && in.res_skip == 1)
        return;
    const UW channel = res == RES_RECORD ? in.res_handle : 0;
    if (mw_resource_func(RES_CMD_RELEASE, res, channel) < 0) {
        if (res == RES_RECORD)
            log_printf(from == STM_PRERECORD ? "REC_state: Can't release from PRERECORD"
                                                         : "REC_state: Can't release from MRECORD");
    }
}

constexpr const char *brk_set_text[4] = {
    nullptr, "[BRK] : concurrent_proc_to set REC_PP_BREAK_BF_RAW_DONE", "[BRK] : raw_proc_to set REC_PP_BREAK_BF_YUV_DONE",
    "[BRK] : yuv_proc_to set REC_PP_BREAK_BF_JPG_DONE",
};
constexpr const char *brk_force_text[4] = {
    nullptr, "[BRK] : concurrent_proc_to force_to_preview", "[BRK] : raw_proc_to force_to_preview",
    "[BRK] : yuv_proc_to force_to_preview",
};

int do_break(av_instance &in, UW stage, UW options, UW index)
{
    if (in.break_req[0] || in.break_req[1]) {
        log_printf("%s", brk_set_text[stage]);
        G_recorder.words[REC_CFG_CAPTURE_BREAK_WORD] = 0;
        in.break_postproc = static_cast<UB>(stage);
        // The still pipeline drops what is not yet past the stage; with nothing left in flight it
        // has gone back to preview and reported it.
        return av_still_break(in.index) ? FCTL_SILENT : FCTL_FAIL;
    }
    log_printf("%s", brk_force_text[stage]);
    return call_proc(&recavfctl_procs::capture_to_preview, "recavfctl_capture_to_preview", options, index);
}

int run_row(av_instance &in, const row &rw, UW options, UW index)
{
    int r = FCTL_OK;
    for (const step &s : rw.steps) {
        if (s.o == op::end)
            break;
        if (s.o == op::release_on_fail) {
            if (r == FCTL_FAIL)
                release(in, s.arg, rw.from);
            continue;
        }
        if (r != FCTL_OK)
            break;
        switch (s.o) {
        case op::acquire: acquire(in, s.arg, rw.to); break;
        case op::release: release(in, s.arg, rw.from); break;
        case op::proc:
            // MRECORD -> PREVIEW with the fast option stops the recording the fast way.
            if (rw.from == STM_MRECORD && rw.to == STM_PREVIEW && (options & REC_OPT_FAST))
                r = call_proc(&recavfctl_procs::mrecord_stop_fast, "recavfctl_mrecord_stop_fast", options, index);
            else
                r = call_proc(s.p, s.name, options, index);
            break;
        case op::profile:
            if (cap_prof_enabled())
                rec_cap_prof_mark(0, s.arg);
            break;
        case op::img_restart:
            VQP_img_algo_cmd(IMG_CMD_STOP_VIDEO_LOOP, 0, 0);
            VQP_img_algo_cmd(IMG_CMD_STILL_START, 2, 0);
            VQP_img_algo_cmd(IMG_CMD_STILL_START_B, 2, 0);
            break;
        case op::mark_preflash:
            if (options & REC_OPT_PREFLASH)
                in.preflashed = 1;
            break;
        case op::brk: r = do_break(in, s.arg, options, index); break;
        default: break;
        }
    }
    return r;
}

void report(const av_instance &in)
{
    log_printf("cur_state = %s", rec_stm_state_name(in.rec_stm_state));
    mw_msgmgr_post(HMSG_NEW_MW_STATE_BASE + in.rec_stm_state, 0, 0);
}

bool leaves_mrecord_to(UB to) { return to == STM_IDLE || to == STM_PREVIEW || to == STM_FFOCUS || to == STM_CAPTURE; }

}  // namespace

const char *rec_stm_state_name(UB state) { return state < REC_STM_STATES ? state_names[state] : "STM_UNKNOWN"; }

void recavfctl_set_procs(const recavfctl_procs *p) { procs = p ? p : &procs_built; }

const recavfctl_procs *recavfctl_get_procs() { return procs; }

extern "C" int recavfctl_transit(UB n, UW options, UW index)
{
    av_instance *in = av_inst(index);
    if (!in)
        return FCTL_FAIL;
    const UB from = in->rec_stm_state;
    if (from == STM_PREVIEW)
        G_recorder.words[REC_CFG_CAPTURE_BREAK_WORD] = 0;
    const row *rw = find_row(from, n);
    const int r = rw ? run_row(*in, *rw, options, index) : FCTL_FAIL;
    // A focus transition that ran and failed leaves the camera in preview; a pair the table does
    // not serve changes nothing.
    if (from == STM_FFOCUS && rw && r == FCTL_FAIL)
        in->rec_stm_state = STM_PREVIEW;
    if (r == FCTL_OK) {
        in->rec_stm_state = n;
        if (from == STM_MRECORD && leaves_mrecord_to(n))
            release(*in, RES_RECORD, from);
        if (from == STM_FILE_FLUSH && n == STM_PREVIEW)
            in->cap_seq = 0;
    }
    if (r == FCTL_ILLEGAL_SIGNAL) {
        // The video input is lost whatever the options: the application must hear of it.
        if (in->rec_stm_state == STM_ILLEGAL_SIGNAL) {
            mw_msgmgr_post(HMSG_ILLEGAL_SIGNAL_AGAIN, 0, 0);
        } else {
            in->rec_stm_state = STM_ILLEGAL_SIGNAL;
            mw_msgmgr_post(HMSG_ILLEGAL_SIGNAL, 0, 0);
        }
    } else if (options & REC_OPT_FAIL_ONLY) {
        if (r == FCTL_FAIL)
            report(*in);
    } else if (r != FCTL_SILENT) {
        report(*in);
    }
    if (options & REC_OPT_WAIT)
        set_flg(in->event_flag, AV_EVT_STM_DONE);
    return r;
}

// SMSG_CONFIG: the transition runs holding bit 0x1000 of the instance's flag. A lock that cannot
// be had within stm_wait_timeout is another holder's: the request is refused (the current state
// reported, a waiting caller woken) and the bit is left to its holder.
int recavfctl_config(UW param, UW index)
{
    av_instance *in = av_inst(index);
    if (!in)
        return -1;
    const UB n = static_cast<UB>(param & 0xff);
    const UW options = param & REC_CMD_OPTION_MASK;
    const INT tmo = G_recorder.stm_wait_timeout;
    FLGPTN got = 0;
    if (twai_flg(in->event_flag, AV_EVT_STM_LOCK, TWF_ORW, &got, tmo < 0 ? TMO_FEVR : tmo) != E_OK) {
        log_printf("[AV_FCL] : SMSG_CONFIG new_state: %s refused, transition lock not free", rec_stm_state_name(n));
        report(*in);
        if (options & REC_OPT_WAIT)
            set_flg(in->event_flag, AV_EVT_STM_DONE);
        return -1;
    }
    clr_flg(in->event_flag, ~AV_EVT_STM_LOCK);
    log_printf("[AV_FCL] : Rcv SMSG_CONFIG new_state: %s cur_state: %s", rec_stm_state_name(n),
               rec_stm_state_name(in->rec_stm_state));
    recavfctl_transit(n, options, index);
    set_flg(in->event_flag, AV_EVT_STM_LOCK);
    return 0;
}
