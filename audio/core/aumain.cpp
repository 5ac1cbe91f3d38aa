// The audio job table and the audio main task: every request and every completion of a codec
// task is a message; the main task takes one at a time and moves the job through its type's
// state machine, calling the transition operation of (state, next state).
#include "audio/aujob.h"

#include <string.h>

#include <core/os.h>
#include <core/print.h>

#include "audio/ain.h"
#include "audio/aout.h"
#include "audio/au_init.h"
#include "audio/adec.h"
#include "audio/au_os.h"
#include "audio/beep.h"
#include "audio/aenc.h"
#include "audio/au_effect.h"
#include "audio/calibre.h"

namespace {

// A single task owns the movement of all audio jobs. Clients call the audio_job functions, which
// check the handle and queue one of these messages; codec tasks report completions through the
// aujob functions into the same queue. The main task looks up the next state by job type, state
// and event, runs the operation for that pair and then stores the state. Requests therefore return
// before anything has happened, and clients poll the status functions to see the result. The job
// table and the count of clock holders are shared under one mutex.
struct main_msg {
    UH event;
    UW index;
    UW type;
};

struct main_rec {
    ID tsk, dtq, mtx, mpl;
    main_msg *cur;
    // Number of jobs holding the shared audio clock, guarded by the mutex.
    W active_count;
    // Raised after a message's operation has finished and its block is free again, so a change
    // here means completed work, not just received work.
    UW handled;
    // Set at the very end of amain_init; until then aumain_snd_msg refuses to send.
    bool up;
} m;

// Handles point straight into this array, so entries must not be moved.
audio_job jobs[AUJOB_MAX];
UB setup_refused[AUJOB_MAX];   // the job's last set-up was refused by the main task
UW job_count;
// Bit 0 set means requests may pass; clear means the sampling rate is being changed. It starts
// clear and is opened by amain_init.
volatile UW src_lock_bits;
const aujob_codec_ops *codec_ops[2];
UW main_stack[AU_TASK_STACK / 4];
VP_INT main_dtq_area[64];

constexpr UB X = AUJOB_INVALID;
// [type][state][event] -> next state.
const UB next_table[3][AUJOB_NSTATES][AUJOB_NEVENTS] = {
    // encode: IDLE, READY, PROC, FADEOUT, STOP
    {{1, X, X, X, X, X}, {X, 2, X, X, X, 0}, {X, X, 3, X, X, X}, {X, X, X, 4, X, X}, {X, X, X, X, 1, X}},
    // decode: IDLE, READY, FILLPCM, PROC, FADEOUT
    {{1, X, X, X, X, X}, {X, 2, X, X, X, 0}, {X, X, 3, 1, 1, X}, {X, X, X, 4, 1, X}, {X, X, X, X, 1, X}},
    // preview: IDLE, READY, FILLPCM, PROC, FADEOUT
    {{1, X, X, X, X, X}, {X, 2, X, X, X, 0}, {X, X, 3, 1, X, X}, {X, X, X, 4, 1, X}, {X, X, X, X, 1, X}},
};

void lock() { audio_loc_mtx(m.mtx); }
void unlock() { audio_unl_mtx(m.mtx); }

void trace(const char *name, UW idx, UW waited) { au_trace_p(AUDBG_MAIN, name, int(idx), int(waited)); }

// Polls chk for 0 every 2 ms, at most 100 times; the milliseconds waited.
UW poll_state(void *task, UW state, const aujob_codec_ops *ops)
{
    UW waited = 0;
    for (UW i = 0; i < 100 && ops->chksta(task, state) != 0; i++, waited += 2) dly_tsk(2);
    return waited;
}

// Preview jobs have no codec operations and get null, so code that serves all types must test the
// result.
const aujob_codec_ops *ops_of(const audio_job *j) { return j->type < 2 ? codec_ops[j->type] : nullptr; }

// The shared audio clock: the first holder sets the hardware rate, the last releases the output.
bool clock_acquire()
{
    lock();
    if (m.active_count < 0) m.active_count = 0;
    const bool first = m.active_count++ == 0;
    unlock();
    return first;
}
// The counterpart of clock_acquire, called once per successful start or set-up that took the
// clock. Returns 0 for the last holder and -1 while others remain. A call with no holder counts as
// the last one.
int clock_release()
{
    lock();
    if (m.active_count <= 0) m.active_count = 1;
    const bool last = --m.active_count == 0;
    unlock();
    if (!last) return -1;
    aout_release_sfreq();
    return 0;
}
// The rate the job's codec task runs at: its own when it is the first holder, else the one in force.
UW clock_rate_for(const audio_job *j, const char *mismatch)
{
    const UW want = j->info.src_sample_freq;
    if (clock_acquire()) {
        aout_set_sfreq(want);
        const int r = aio_change_sfreq(want);
        // Both 0 and 1 count as the rate being in force. Any other result falls through to the
        // rate the output reports.
        if (r == 0 || r == 1) return want;
    }
    const UW cur = aout_get_sfreq();
    if (cur != want && mismatch) log_printf("%s", mismatch);
    return cur ? cur : want;
}

UW dst_channels(const audio_job *j) { return audio_get_ch_num_by_mode(j->info.dst_ch_mode); }
UW src_channels(const audio_job *j) { return audio_get_ch_num_by_mode(j->info.src_ch_mode); }

// Samples per frame and bytes per sample of the job's codec from its parameters; -1 (with the
// message) when the parameters cannot make a frame.
int frame_geometry(audio_job *j, UW channels, bool encode)
{
    const UW codec = AU_CODEC_INDEX(j->info.codec_type);
    const audio_codec_limits *lim = encode ? audio_enc_limits : audio_dec_limits;
    // The table's frame length is the default; PCM and ADPCM replace it from the job's own
    // parameters below.
    j->frame_samples = lim[codec].samples;
    j->bytes_per_sample = 2;
    if (codec == AU_CODEC_INDEX(AU_CODEC_PCM)) {
        au_pcm_param p{};
        memcpy(&p, j->codec_param, sizeof p);
        if (p.bits != 16 && p.bits != 24) {
            log_printf("PCMCODEC NOT SUPPORT THE %d BIT RESOLUTION", int(p.bits));
            return -1;
        }
        // 24-bit samples take up 4 bytes each in the buffers, matching the 4 bytes per sample used
        // for the board's unit sizes.
        j->bytes_per_sample = p.bits == 16 ? 2 : 4;
        if (p.frame_samples == 0) {
            log_printf(encode ? "No set PCM encode frame size" : "incorrect PCM decode frame size");
            return -1;
        }
        j->frame_samples = p.frame_samples;
    } else if (codec == AU_CODEC_INDEX(AU_CODEC_ADPCM)) {
        au_adpcm_param p{};
        memcpy(&p, j->codec_param, sizeof p);
        if (p.block_bytes == 0) {
            log_printf(encode ? "No set ADPCM encode frame size" : "No set ADPCM decode frame size");
            return -1;
        }
        if (p.layout == AU_ADPCM_QT) {
            // QuickTime's blocks: 34 bytes per channel, one after the other, 64 samples.
            if (channels < 1 || channels > 2 || p.block_bytes != 34 * channels) {
                log_printf("AUJOB: QuickTime ADPCM block of %d bytes is not 34 per channel for %d channels", int(p.block_bytes),
                           int(channels));
                return -1;
            }
            j->frame_samples = 64;
            return 0;
        }
        // Headers of 4 bytes and at least one 4-byte word of codes per channel.
        if (channels < 1 || channels > 2 || p.block_bytes < 8 * channels) {
            log_printf("AUJOB: ADPCM block of %d bytes too small for %d channels", int(p.block_bytes), int(channels));
            return -1;
        }
        // A channel's header carries one sample and each further byte two 4-bit codes. Mono: (256
        // - 4) * 2 + 1 = 505 = 2 * 256 - 7. Stereo shares the bytes between two channels: a
        // 512-byte block gives 512 - 7 = 505 per channel.
        j->frame_samples = channels == 2 ? p.block_bytes - 7 : 2 * p.block_bytes - 7;
    } else if (j->info.codec_type == 0x21 || j->info.codec_type == 0x22) {
        // These two types carry twice the samples per frame given in the table.
        j->frame_samples *= 2;
    }
    return 0;
}

// ---- encode ----
int enc_idle2ready(audio_job *j)
{
    const aujob_codec_ops *ops = ops_of(j);
    j->channels = dst_channels(j);
    if (frame_geometry(j, j->channels, true) != 0) return -1;
    const UW need = j->frame_samples * j->channels * j->bytes_per_sample;
    // 1024 samples in stereo at 2 bytes need 4096 bytes; a frame that does not fit in the unit
    // buffer is refused.
    if (need > audio_bsp_cfg.enc_unit_bytes) {
        log_printf("AU2: Error, not enough audio encoding buffer size! %d, %d %d %d", int(audio_bsp_cfg.enc_unit_bytes),
                   int(j->frame_samples), int(j->channels), int(j->bytes_per_sample));
        return -1;
    }
    // The encoder takes as many channels as it is given or mixes stereo down to mono; other
    // combinations are refused.
    if (src_channels(j) != j->channels && !(src_channels(j) == 2 && j->channels == 1)) {
        log_printf("AU2: Error, wrong audio channel setting! %d, %d", int(src_channels(j)), int(j->channels));
        return -1;
    }
    // effect_enable 1: the input's calibration curve is set up from calib_setup (a calibre_param).
    const calibre_param *cal = j->info.effect_enable == 1 && j->info.calib_setup
                                   ? reinterpret_cast<const calibre_param *>(uintptr_t(j->info.calib_setup))
                                   : nullptr;
    // An AAC job whose calibration is only to be applied in normal mode does it in the encoder, so
    // the input's calibration effect is left alone here and the curve is handed over after the
    // set-up.
    const bool aac_curve = cal && AU_CODEC_INDEX(j->info.codec_type) == AU_CODEC_INDEX(AU_CODEC_AAC) && cal->calibrate == 0 &&
                           cal->apply == 1 && cal->operate_mode == CALIBRE_MODE_NORMAL;
    if (cal && !aac_curve && audio_effect_calibre_setup(ain_task_inst(), ain_chain(), AIN_SLOT_CALIBRE, cal) != 0) return -1;
    j->info.src_sample_freq = clock_rate_for(j, "The aumain_enc can't change sfreq now");
    if (ops->setup(j) != 0) {
        // The clock was taken just above, and a refused job never reaches the close that would
        // release it.
        clock_release();
        return -1;
    }
    if (aac_curve)
        aenc_set_calibration(static_cast<au_task *>(j->task), 1, cal->proc_mode,
                             calibre_encoder_curve(ain_task_inst(), ain_chain(), AIN_SLOT_CALIBRE, cal->proc_mode));
    // pure_mode 0: the input leaves its receiver off at its start (the video start switches it on).
    ain_set_start_mode(j->info.pure_mode, reinterpret_cast<void (*)(UW, UW)>(j->info.io_ptr));
    trace("aumain_enc_idle2ready", j->index, poll_state(j->task, AUTASK_READY, ops));
    return 0;
}
int enc_ready2proc(audio_job *j)
{
    const aujob_codec_ops *ops = ops_of(j);
    ops->fade(j, 1, j->info.fade_in_time);
    ops->start(j);
    ain_task_start();
    trace("aumain_enc_ready2proc", j->index, poll_state(j->task, AUTASK_PROC, ops));
    return 0;
}
// The move to STOP needs a second message, sent when the fade is over. Even when it is sent from
// within this call it is handled later, after the main task has stored the FADEOUT state.
int enc_proc2fadeout(audio_job *j)
{
    trace("aumain_enc_proc2fadeout", j->index, 0);
    // No fade-out time: the fade is over at once (waiting for the fade effect would record one
    // more input block after the stop).
    if (j->info.fade_out_time == 0) return aujob_enc_fadeout_done(j->index);
    return ops_of(j)->fade(j, 2, j->info.fade_out_time);
}
int enc_fadeout2stop(audio_job *j)
{
    trace("aumain_enc_fadeout2stop", j->index, 0);
    // A stopped input marks its own last frame; one that others still use gets a pseudo stop
    // into this job's port, so that the encoder drains either way.
    if (ain_task_stop() == 0) return 0;
    return ops_of(j)->stop(j);
}
// The codec stays set up and the clock stays held, so the job can be started again without another
// set-up.
int enc_stop2ready(audio_job *j)
{
    trace("aumain_enc_stop2ready", j->index, 0);
    return 0;
}
int enc_ready2idle(audio_job *j)
{
    const aujob_codec_ops *ops = ops_of(j);
    ops->close(j);
    trace("aumain_enc_ready2idle", j->index, poll_state(j->task, AUTASK_IDLE, ops));
    clock_release();
    return 0;
}

// ---- decode ----
int dec_idle2ready(audio_job *j)
{
    const aujob_codec_ops *ops = ops_of(j);
    static const UB default_mode[9] = {1, 2, 2, 2, 1, 1, 2, 1, 1};
    const UW codec = AU_CODEC_INDEX(j->info.codec_type);
    const UW src = src_channels(j), dst = dst_channels(j);
    // A source marked mono may still decode to two channels, depending on the codec: index 1 gives
    // 2, index 0 gives 1. Indices past the table use its last entry. Other source modes keep their
    // own channel count.
    j->channels = j->info.src_ch_mode == 1 ? default_mode[codec < 9 ? codec : 8] : src;
    if (frame_geometry(j, src, false) != 0) return -1;
    const UW need = j->frame_samples * j->channels * j->bytes_per_sample;
    if (need > audio_bsp_cfg.dec_unit_bytes) {
        log_printf("AU2: Error, not enough audio decoding buffer size! %d, %d %d %d", int(audio_bsp_cfg.dec_unit_bytes),
                   int(j->frame_samples), int(j->channels), int(j->bytes_per_sample));
        return -1;
    }
    // The decoder's output must match the destination, except that mono may be spread over stereo.
    if (j->channels != dst && !(j->channels == 1 && dst == 2)) {
        log_printf("AU2: Error, wrong audio channel setting! %d, %d", int(j->channels), int(dst));
        return -1;
    }
    if (ops->setup(j) != 0) return -1;
    trace("aumain_dec_idle2ready", j->index, poll_state(j->task, AUTASK_READY, ops));
    return 0;
}
// Starts decoding without sound: the output waits until the decoder reports that its buffer has
// data. The clock taken here is given back in dec_to_ready.
int dec_ready2fillpcm(audio_job *j)
{
    const aujob_codec_ops *ops = ops_of(j);
    j->info.src_sample_freq = clock_rate_for(j, nullptr);
    j->out_started = 0;
    ops->start(j);
    // The second start parameter decides whether this start fades in.
    if (j->start_param[1] == 1) ops->fade(j, 1, j->info.fade_in_time);
    trace("aumain_dec_ready2fillpcm", j->index, poll_state(j->task, AUTASK_PROC, ops));
    return 0;
}
int dec_fillpcm2proc(audio_job *j)
{
    const aujob_codec_ops *ops = ops_of(j);
    if (ops->output) ops->output(j, 1);
    // Played through the audio output: this job starts it (the first user does).
    if (j->info.out_addr == aout_unit_address()) {
        aout_task_start();
        j->out_started = 1;
    }
    trace("aumain_dec_fillpcm2proc", j->index, 0);
    return 0;
}
int dec_proc2fadeout(audio_job *j)
{
    trace("aumain_dec_proc2fadeout", j->index, 0);
    // No fade-out time: the fade is over at once.
    if (j->info.fade_out_time == 0) return aujob_dec_fadeout_done(j->index);
    return ops_of(j)->fade(j, 2, j->info.fade_out_time);
}
// Shared by every way back to READY: from FILLPCM, from PROC and after a fade-out. The job's
// output is turned off before its decoder is stopped, and the clock taken at the start is released
// last.
int dec_to_ready(audio_job *j)
{
    const aujob_codec_ops *ops = ops_of(j);
    if (ops->output) ops->output(j, 0);
    ops->stop(j);
    // A job stopped while still filling has not started the output, and other jobs may be using
    // it, so the stop is sent only if this job made the start.
    if (j->out_started) {
        aout_task_stop();
        j->out_started = 0;
    }
    trace("aumain_dec_2ready", j->index, poll_state(j->task, AUTASK_READY, ops));
    clock_release();
    return 0;
}
int dec_ready2idle(audio_job *j)
{
    const aujob_codec_ops *ops = ops_of(j);
    ops->close(j);
    trace("aumain_dec_ready2idle", j->index, poll_state(j->task, AUTASK_IDLE, ops));
    return 0;
}

// ---- preview (the audio input serves as its task) ----
// The preview loops the input to the output: the loop-back on from its set-up, the input's
// receiver on at its start; off again whenever the job returns to READY.
int prev_idle2ready(audio_job *j)
{
    clock_rate_for(j, nullptr);
    audio_bypass_set(1);
    ain_set_start_mode(1, nullptr);
    trace("aumain_preview_idle2ready", j->index, 0);
    return 0;
}
// The input needs no filling phase, so the job reports its data as ready itself. The message waits
// in the queue until this transition is complete and the state is FILLPCM.
int prev_ready2fillpcm(audio_job *j)
{
    ain_task_start();
    trace("aumain_preview_ready2fillpcm", j->index, 0);
    return aumain_snd_msg(AUJOB_EV_DATA_READY, j->index, j->type);
}
int prev_quiet(audio_job *j)
{
    trace("aumain_preview_step", j->index, 0);
    return 0;
}
// There is no fade for the preview: the input stops at once and the end of the fade is posted
// straight away, which leads on to prev_fadeout2ready.
int prev_proc2fadeout(audio_job *j)
{
    ain_task_stop();
    trace("aumain_preview_proc2fadeout", j->index, 0);
    return aumain_snd_msg(AUJOB_EV_FADE_DONE, j->index, j->type);
}
// Serves both FILLPCM and PROC, where the input is still running and has to be stopped here.
int prev_fillpcm2ready(audio_job *j)
{
    ain_task_stop();
    audio_bypass_set(0);
    trace("aumain_preview_fillpcm2ready", j->index, 0);
    return 0;
}
// The input was already stopped on entering FADEOUT, so only the loop-back is left to turn off.
int prev_fadeout2ready(audio_job *j)
{
    audio_bypass_set(0);
    trace("aumain_preview_fadeout2ready", j->index, 0);
    return 0;
}
int prev_ready2idle(audio_job *j)
{
    trace("aumain_preview_ready2idle", j->index, 0);
    clock_release();
    return 0;
}

using trans = int (*)(audio_job *);
int nop(audio_job *) { return 0; }

// [type][state][next state] -> transition operation.
trans op_table[3][AUJOB_NSTATES][AUJOB_NSTATES];

// Every pair starts as nop so that the main task can call any entry without a null test. It has to
// run before the main task does.
void build_op_table()
{
    for (auto &t : op_table)
        for (auto &s : t)
            for (auto &o : s) o = nop;
    auto &e = op_table[AUJOB_ENCODE];
    e[AUJOB_IDLE][AUJOB_READY] = enc_idle2ready;
    e[AUJOB_READY][AUJOB_ENC_PROC] = enc_ready2proc;
    e[AUJOB_READY][AUJOB_IDLE] = enc_ready2idle;
    e[AUJOB_ENC_PROC][AUJOB_ENC_FADEOUT] = enc_proc2fadeout;
    e[AUJOB_ENC_FADEOUT][AUJOB_ENC_STOP] = enc_fadeout2stop;
    e[AUJOB_ENC_STOP][AUJOB_READY] = enc_stop2ready;
    auto &d = op_table[AUJOB_DECODE];
    d[AUJOB_IDLE][AUJOB_READY] = dec_idle2ready;
    d[AUJOB_READY][AUJOB_FILLPCM] = dec_ready2fillpcm;
    d[AUJOB_READY][AUJOB_IDLE] = dec_ready2idle;
    d[AUJOB_FILLPCM][AUJOB_PROC] = dec_fillpcm2proc;
    d[AUJOB_FILLPCM][AUJOB_READY] = dec_to_ready;
    d[AUJOB_PROC][AUJOB_FADEOUT] = dec_proc2fadeout;
    d[AUJOB_PROC][AUJOB_READY] = dec_to_ready;
    d[AUJOB_FADEOUT][AUJOB_READY] = dec_to_ready;
    auto &p = op_table[AUJOB_PREVIEW];
    p[AUJOB_IDLE][AUJOB_READY] = prev_idle2ready;
    p[AUJOB_READY][AUJOB_FILLPCM] = prev_ready2fillpcm;
    p[AUJOB_READY][AUJOB_IDLE] = prev_ready2idle;
    p[AUJOB_FILLPCM][AUJOB_PROC] = prev_quiet;
    p[AUJOB_FILLPCM][AUJOB_READY] = prev_fillpcm2ready;
    p[AUJOB_PROC][AUJOB_FADEOUT] = prev_proc2fadeout;
    p[AUJOB_PROC][AUJOB_READY] = prev_fillpcm2ready;
    p[AUJOB_FADEOUT][AUJOB_READY] = prev_fadeout2ready;
}

// The job is checked here and not only by the sender, because it may have been deleted while the
// message was waiting. An event that has no move from the current state is logged and dropped, and
// the job stays as it is.
void handle(const main_msg &msg)
{
    int bad = 0;
    if (msg.index >= AUJOB_MAX) bad = -1;
    else if (!jobs[msg.index].in_use) bad = -2;
    else if (msg.type > 2) bad = -3;
    if (bad) {
        log_printf("audio main cmd parsing error: %d", bad);
        return;
    }
    audio_job *j = &jobs[msg.index];
    const UW next = aujob_next_state(msg.type, j->state, msg.event);
    if (next == AUJOB_INVALID) {
        log_printf("[audio_main_task_state_trans]Invalid Command !!! idx: %d, %x, %x, %x %x", int(msg.index),
                   unsigned(msg.event), unsigned(msg.index), unsigned(msg.type), unsigned(j->state));
        return;
    }
    j->next_state = next;
    // A set-up whose settings cannot make a job leaves it IDLE (nothing set up, nothing held).
    if (op_table[msg.type][j->state][next](j) != 0 && j->state == AUJOB_IDLE) {
        log_printf("AUJOB: set-up of job %d refused", int(msg.index));
        setup_refused[msg.index] = 1;
        return;
    }
    j->state = next;
}

void audio_main_task(VP_INT)
{
    for (;;) {
        VP_INT d = 0;
        if (audio_rcv_dtq(m.dtq, &d) != 0) continue;
        m.cur = reinterpret_cast<main_msg *>(d);
        handle(*m.cur);
        // Must follow handle, which reads the message, and must come before the reference is
        // cleared.
        audio_free(m.mpl, m.cur);
        m.cur = nullptr;
        lock();
        m.handled++;
        unlock();
    }
}

}  // namespace

// Keeps the pointer, so the operations must live as long as the audio system. Types other than
// encode and decode are ignored. Register after amain_init, which clears both entries.
extern "C" void aujob_register_codec(UW type, const aujob_codec_ops *ops)
{
    if (type < 2) codec_ops[type] = ops;
}

// Forgets all jobs and codec registrations, then creates the mutex, the queue, the message pool
// and the task. The cached heap must exist, since the pool's 1056 bytes come from it. Returns -1
// as soon as something is missing, which leaves sending disabled.
extern "C" int amain_init(void)
{
    m = main_rec{};
    codec_ops[0] = codec_ops[1] = nullptr;
    memset(jobs, 0, sizeof jobs);
    job_count = 0;
    build_op_table();
    m.mtx = audio_cre_mtx();
    m.dtq = audio_cre_dtq(main_dtq_area, 64);
    void *pool = audio_malloc(audio_heaps.cached_heap_id, 1056);
    if (m.mtx <= 0 || m.dtq <= 0 || !audio_mem_ok(pool)) return -1;
    m.mpl = audio_cre_mpl(pool, 1056);
    src_lock_bits = 1;
    m.active_count = 0;
    m.tsk = audio_cre_tsk(audio_main_task, AU_TASK_STACK, main_stack, 40);
    if (m.mpl <= 0 || m.tsk <= 0) return -1;
    task_name_set(m.tsk, "audio_main_task");
    audio_act_tsk(m.tsk);
    m.up = true;
    return 0;
}

// Answers what an event would do without doing it. Values out of range give AUJOB_INVALID, the
// same answer as a forbidden move.
extern "C" UW aujob_next_state(UW type, UW state, UW event)
{
    if (type > 2 || state >= AUJOB_NSTATES || event >= AUJOB_NEVENTS) return AUJOB_INVALID;
    return next_table[type][state][event];
}

// Returns the index of the job, or -2 when the table is full; *out is written only on success. The
// entry is cleared here and not when it is given up, so old contents remain until the slot is
// reused.
extern "C" int aujob_register(audio_job **out)
{
    lock();
    int r;
    if (job_count >= AUJOB_MAX) {
        r = -2;
    } else {
        r = -3;
        for (UW i = 0; i < AUJOB_MAX; i++) {
            if (jobs[i].in_use) continue;
            memset(&jobs[i], 0, sizeof jobs[i]);
            setup_refused[i] = 0;
            jobs[i].in_use = 1;
            jobs[i].self = &jobs[i];
            jobs[i].index = i;
            job_count++;
            *out = &jobs[i];
            r = int(i);
            break;
        }
    }
    unlock();
    return r;
}

extern "C" int aujob_unregister(UW index)
{
    if (index >= AUJOB_MAX) return -1;
    lock();
    int r = -3;
    if (jobs[index].in_use) {
        jobs[index].in_use = 0;
        job_count--;
        r = 0;
    }
    unlock();
    return r;
}

extern "C" audio_job *aujob_entry(UW index) { return index < AUJOB_MAX && jobs[index].in_use ? &jobs[index] : nullptr; }
extern "C" UW aujob_count(void) { return job_count; }
extern "C" UW aumain_handled(void) { return m.handled; }

// May be called from any task, including the main task itself. Taking a block does not wait, so
// running out of messages is an error at once, while a full queue of 64 makes the sender wait.
// After a successful send the main task owns the block and frees it.
extern "C" int aumain_snd_msg(UH event, UW index, UW type)
{
    void *blk = m.up ? audio_malloc(m.mpl, sizeof(main_msg)) : AUDIO_NOMEM;
    if (!audio_mem_ok(blk)) {
        log_printf("Send Audio main message Error");
        return -1;
    }
    *static_cast<main_msg *>(blk) = main_msg{event, index, type};
    if (audio_snd_dtq(m.dtq, reinterpret_cast<VP_INT>(blk)) != E_OK) {
        audio_free(m.mpl, blk);
        log_printf("Send Audio main message Error");
        return -1;
    }
    return 0;
}

// Completion reports of the codec side. They take the job's index and bypass the sampling-rate
// check in post, so a running job can still finish while client requests are being held off.
extern "C" int aujob_dec_data_ready(UW i) { return aumain_snd_msg(AUJOB_EV_DATA_READY, i, AUJOB_DECODE); }
extern "C" int aujob_dec_eos_stop(UW i) { return aumain_snd_msg(AUJOB_EV_STOP, i, AUJOB_DECODE); }
extern "C" int aujob_dec_fadeout_done(UW i) { return aumain_snd_msg(AUJOB_EV_FADE_DONE, i, AUJOB_DECODE); }
extern "C" int aujob_enc_fadeout_done(UW i) { return aumain_snd_msg(AUJOB_EV_ENC_FADE_DONE, i, AUJOB_ENCODE); }
extern "C" int aujob_enc_aenc_stop(UW i) { return aumain_snd_msg(AUJOB_EV_ENC_STOPPED, i, AUJOB_ENCODE); }
extern "C" int aujob_preview_data_ready(UW i) { return aumain_snd_msg(AUJOB_EV_DATA_READY, i, AUJOB_PREVIEW); }
extern "C" int aujob_preview_fadeout_done(UW i) { return aumain_snd_msg(AUJOB_EV_FADE_DONE, i, AUJOB_PREVIEW); }

extern "C" void aujob_src_lock(void) { src_lock_bits = 0; }
extern "C" void aujob_src_unlock(void) { src_lock_bits = src_lock_bits | 1u; }
// Waits up to about 50 ms for bit 0 to be set again; -1 means the rate change is still going on.
extern "C" int aujob_chk_src_lock(void)
{
    for (UW ms = 0; !(src_lock_bits & 1); ms++) {
        if (ms >= 50) return -1;
        dly_tsk(1);
    }
    return 0;
}

// Both the job's state and its codec task have to be idle, because the task may still be winding
// down after the job has moved. Free entries are skipped, so an empty table counts as idle.
extern "C" int aujob_chk_all_idle(void)
{
    for (const audio_job &j : jobs) {
        if (!j.in_use) continue;
        if (j.state != AUJOB_IDLE) return -1;
        const aujob_codec_ops *ops = ops_of(&j);
        if (ops && j.task && ops->chksta(j.task, AUTASK_IDLE) != 0) return -1;
    }
    return 0;
}

extern "C" int aujob_get_status(void)
{
    for (const audio_job &j : jobs) {
        if (!j.in_use) continue;
        const aujob_codec_ops *ops = ops_of(&j);
        switch (j.type) {
        case AUJOB_ENCODE:
        case AUJOB_DECODE: {
            const bool enc = j.type == AUJOB_ENCODE;
            log_printf(enc ? "<AUD>: AMAIN ENC idx: %d, status: %d" : "<AUD>: AMAIN DEC idx: %d, status: %d", int(j.index),
                       int(j.state));
            int st = -1;
            // The operations can only confirm a given state, so each one is tried in turn; -1 is
            // logged when none matches.
            for (UW s = 0; ops && s <= AUTASK_PROC; s++)
                if (ops->chksta(j.task, s) == 0) st = int(s);
            log_printf(enc ? "<AUD>: AENC status: %d" : "<AUD>: ADEC status: %d", st);
            break;
        }
        case AUJOB_PREVIEW:
            log_printf("<AUD>: AMAIN PREV idx: %d, status: %d", int(j.index), int(j.state));
            break;
        default:
            log_printf("<AUD>: Error: Wrong type idx: %d, type: %d", int(j.index), int(j.type));
            return -1;
        }
    }
    return 0;
}

// ---- the client's side ----

namespace {

audio_job *job_of(const audio_job_handle *h)
{
    // A handle whose job was deleted holds -1, and an entry that was given up is no longer in use.
    // Both are turned into null here, so callers need only one test.
    if (!h || !h->job || h->job == reinterpret_cast<audio_job *>(-1) || !h->job->in_use) return nullptr;
    return h->job;
}

// A return of 0 means the request was queued; whether the job's state allows it is decided later
// by the main task. -3 stands for a bad handle and -1 for a rate change or a failed send.
int post(audio_job_handle *h, UH event)
{
    audio_job *j = job_of(h);
    if (!j || j->type > 2) {
        log_printf("AUJOB: Wrong audio job type!");
        return -3;
    }
    if (aujob_chk_src_lock() != 0) {
        log_printf("Error !! Audio is changing the sampling rate!");
        return -1;
    }
    return aumain_snd_msg(event, j->index, j->type);
}

}  // namespace

// Returns the job's index, or a negative value. It can wait about two seconds for the infra stage,
// as each failed check sleeps 1 ms inside and 1 ms in the loop. It cannot succeed inside an audio
// init callback, where the readiness check fails at once.
extern "C" int audio_job_create(audio_job_handle *h)
{
    if (!h || h->type > 2) {
        log_printf("AUJOB: Wrong audio job type!");
        return -3;
    }
    UW tries = 0;
    while (aini_chksta_infra_init_done(1) != 0) {
        if (++tries >= 1000) {
            log_printf("AUJOB: audio infra not init yet");
            return -1;
        }
        dly_tsk(1);
    }
    audio_job *j = nullptr;
    const int idx = aujob_register(&j);
    if (idx < 0) {
        log_printf("AUJOB: Can't create audio job [%d]", idx);
        return -1;
    }
    j->type = h->type;
    if (h->type == AUJOB_PREVIEW) {
        // The preview borrows the audio input's task instead of creating one, which is why
        // deleting a preview job destroys no task.
        j->task = ain_task_inst();
    } else {
        const aujob_codec_ops *ops = codec_ops[h->type];
        j->task = ops ? ops->create(j) : nullptr;
        if (!j->task) {
            log_printf(h->type == AUJOB_ENCODE ? "AUJOB: Can't create audio encoder task"
                                               : "AUJOB: Can't create audio decoder task");
            // Without this the slot would stay taken by a job that no handle refers to.
            aujob_unregister(UW(idx));
            return -2;
        }
    }
    h->job = j;
    return idx;
}

// The creation for the other processor's jobs: after the power-on beep and the codec stage, with
// the small decoder of {0x1000, 4, 1} (the encoder's creation is the common one).
extern "C" int audio_ipc_job_create(audio_job_handle *h)
{
    if (!h || h->type > 2) {
        log_printf("AUJOB: Wrong audio job type!");
        return -3;
    }
    if (aujob_chk_pbeep_lock(1000) != 0) {
        log_printf("Error !! Audio is still at power beep state!");
        return -1;
    }
    if (h->type == AUJOB_ENCODE && aini_chksta_enc_init_done(1000) != 0) {
        log_printf("AUJOB: aenc not init yet");
        return -1;
    }
    if (h->type == AUJOB_DECODE && aini_chksta_dec_init_done(1000) != 0) {
        log_printf("AUJOB: adec not init yet");
        return -1;
    }
    if (h->type == AUJOB_DECODE) {
        const adec_create_rec rec = {0x1000, 4, 1};
        setup_audio_control_info(&rec);
    }
    const int r = audio_job_create(h);
    setup_audio_control_info(nullptr);
    return r;
}

extern "C" int audio_job_delete(audio_job_handle *h)
{
    audio_job *j = job_of(h);
    if (!j) {
        log_printf("AUJOB: Can't delete audio job [%d]", -1);
        return -1;
    }
    // A job is deleted only when idle, and its codec task goes with it.
    if (j->state != AUJOB_IDLE) {
        log_printf("AUJOB: Can't delete audio job [%d]: not idle (state %d)", int(j->index), int(j->state));
        return -4;
    }
    const aujob_codec_ops *ops = ops_of(j);
    if (ops && j->task) ops->destroy(j->task);
    j->task = nullptr;
    const int r = aujob_unregister(j->index);
    if (r != 0) {
        log_printf("AUJOB: Can't delete audio job [%d]", r);
        return r;
    }
    // Marks the handle as dead, so that later calls through it are refused by job_of instead of
    // reaching an entry that another job may have taken over.
    h->job = reinterpret_cast<audio_job *>(-1);
    return 0;
}

// Copies the settings into the job and queues the set-up, which the main task carries out later.
// Poll audio_job_status_chk_ready for success and audio_job_setup_refused for a refusal. h->data
// must point to an audio_job_info at the time of the call.
extern "C" int audio_job_setup_info(audio_job_handle *h)
{
    audio_job *j = job_of(h);
    if (!j || !h->data) {
        log_printf("AUJOB: Wrong audio job type!");
        return -3;
    }
    if (aujob_chk_pbeep_lock(1000) != 0) {
        log_printf("Error !! Audio is still at power beep state!");
        return -5;
    }
    const audio_job_info *in = static_cast<const audio_job_info *>(h->data);
    // The size is limited to the job's own buffer, and a size without a pointer is refused; a size
    // of 0 means no parameters.
    if (in->codec_param_size > AUJOB_CODEC_PARAM_MAX || (in->codec_param_size && !in->codec_param)) {
        log_printf("AUJOB: codec_param_size %d refused (at most %d)", int(in->codec_param_size), int(AUJOB_CODEC_PARAM_MAX));
        return -2;
    }
    if (j->state != AUJOB_IDLE) {
        // Not taken: the main task reports the invalid request and the job keeps its settings.
        return post(h, AUJOB_EV_SETUP);
    }
    if (aujob_chk_src_lock() != 0) {
        log_printf("Error !! Audio is changing the sampling rate!");
        return -1;
    }
    j->info = *in;
    memset(j->codec_param, 0, sizeof j->codec_param);
    if (in->codec_param_size) memcpy(j->codec_param, in->codec_param, in->codec_param_size);
    // Redirected to the job's copy, so the caller's parameter buffer may go away after this call.
    // calib_setup is not copied: it stays the caller's address and must remain valid until the
    // main task has done the set-up.
    j->info.codec_param = j->codec_param;
    // Cleared before sending, because the main task may refuse the set-up before the send returns.
    setup_refused[j->index] = 0;
    return aumain_snd_msg(AUJOB_EV_SETUP, j->index, j->type);
}

extern "C" int audio_job_setup_refused(audio_job_handle *h)
{
    audio_job *j = job_of(h);
    return j ? setup_refused[j->index] : -1;
}

// For a decoder h->data must now point to the start parameters, not to the audio_job_info left
// from the set-up, or be null to keep the previous ones. They are copied before the message is
// sent, as the main task reads them on starting.
extern "C" int audio_job_start(audio_job_handle *h)
{
    audio_job *j = job_of(h);
    if (j && j->type == AUJOB_DECODE && h->data) memcpy(j->start_param, h->data, sizeof j->start_param);
    return post(h, AUJOB_EV_START);
}

// Encoders have a stop event of their own. With a bad handle the choice does not matter, since
// post rejects it.
extern "C" int audio_job_stop(audio_job_handle *h)
{
    audio_job *j = job_of(h);
    return post(h, j && j->type == AUJOB_ENCODE ? AUJOB_EV_ENC_STOP : AUJOB_EV_STOP);
}

extern "C" int audio_job_close(audio_job_handle *h) { return post(h, AUJOB_EV_CLOSE); }
// Pausing is a full stop back to READY with the settings kept, and resuming is a new start,
// including the reading of h->data for a decoder.
extern "C" int audio_job_pause(audio_job_handle *h) { return audio_job_stop(h); }
extern "C" int audio_job_resume(audio_job_handle *h) { return audio_job_start(h); }

extern "C" int audio_job_get_status(audio_job_handle *h)
{
    audio_job *j = job_of(h);
    return j ? int(j->state) : -1;
}

namespace {

// The job in that state and its codec task with it; -1 encode, -2 decode, -3 preview or a bad job.
int chk(audio_job_handle *h, UW job_state, UW task_state, bool started)
{
    audio_job *j = job_of(h);
    if (!j) return -3;
    const aujob_codec_ops *ops = ops_of(j);
    switch (j->type) {
    case AUJOB_ENCODE: {
        // With started set, job_state is ignored and the running states are tested instead; a
        // decoder counts as started while it is still filling its buffer.
        const bool in_state = started ? j->state == AUJOB_ENC_PROC : j->state == job_state;
        return in_state && ops && ops->chksta(j->task, task_state) == 0 ? 0 : -1;
    }
    case AUJOB_DECODE: {
        const bool in_state = started ? (j->state == AUJOB_PROC || j->state == AUJOB_FILLPCM) : j->state == job_state;
        return in_state && ops && ops->chksta(j->task, task_state) == 0 ? 0 : -2;
    }
    // The preview has no codec task to ask, so the job's state alone decides.
    default:
        return (started ? j->state == AUJOB_PROC : j->state == job_state) ? 0 : -3;
    }
}

}  // namespace

extern "C" int audio_job_status_chk_ready(audio_job_handle *h) { return chk(h, AUJOB_READY, AUTASK_READY, false); }
extern "C" int audio_job_status_chk_idle(audio_job_handle *h) { return chk(h, AUJOB_IDLE, AUTASK_IDLE, false); }
extern "C" int audio_job_status_chk_started(audio_job_handle *h) { return chk(h, 0, AUTASK_PROC, true); }
extern "C" int audio_job_status_chk_all_idle(void) { return aujob_chk_all_idle(); }
// Gives -1 as a pointer, not null, when there is no job or no task.
extern "C" void *audio_get_tsk_hdlr_adr(audio_job_handle *h)
{
    audio_job *j = job_of(h);
    return j && j->task ? j->task : reinterpret_cast<void *>(-1);
}
