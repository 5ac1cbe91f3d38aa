// The audio interface's events and silent bit streams (see audio/au_api.h).
#include "audio/au_api.h"

#include <string.h>

#include <core/print.h>

#include "audio/ain.h"
#include "audio/aout.h"
#include "audio/au_hw.h"
#include "audio/au_init.h"
#include "audio/au_os.h"
#include "audio/adec.h"
#include "audio/aujob.h"
#include "audio/beep.h"

namespace {

// A null entry is a free slot. Attach fills the first free one, so callbacks run in slot order,
// which is not always the order they were attached.
audio_event_cb event_slots[AUDIO_EVENT_SLOTS];
// The table is kept by pointer, so the caller's ops must outlive every later ROM call; until one
// is registered, size and read requests return -1.
const audio_rom_ops *rom;
// Null while closed. Every AAC and AC3 request shares this one buffer, so a stream stays valid
// until the next such request or the close.
UB *silent_buf;

constexpr UB kAac = 0x20, kAc3 = 0x50, kAdpcm = 0x60;
// Files by codec, rate (48000, 44100, 32000) and channel index.
const char *const aac_names[3][3] = {
    {"1_48k.aac", "2_48k.aac", "null.aac"}, {"1_44k.aac", "2_44k.aac", "null.aac"}, {"1_32k.aac", "2_32k.aac", "null.aac"}};
// This table has no rate dimension: at 44100 with index 1, AAC gives "2_44k.aac" and AC3 gives
// "2_48k.ac3". The rate must still be one of the three known ones, since it is checked before the
// codec is looked at.
const char *const ac3_names[3] = {"null.ac3", "2_48k.ac3", "6_48k.ac3"};

int rate_index(UW rate)
{
    switch (rate) {
    case 48000: return 0;
    case 44100: return 1;
    case 32000: return 2;
    default: return -1;
    }
}

}  // namespace

// Returns -1 for a null callback or when all slots are taken. Duplicates are not looked for: a
// callback attached twice holds two slots, runs twice per event and needs two detaches.
extern "C" int audio_event_callback_attach(audio_event_cb cb)
{
    if (!cb) return -1;
    for (audio_event_cb &s : event_slots) {
        if (s) continue;
        s = cb;
        return 0;
    }
    return -1;
}

extern "C" int audio_event_callback_detach(audio_event_cb cb)
{
    for (audio_event_cb &s : event_slots) {
        // Null must be ruled out here, because it would compare equal to a free slot and report a
        // detach that never happened.
        if (!cb || s != cb) continue;
        s = nullptr;
        return 0;
    }
    return -1;
}

extern "C" void audio_event_send(UW event, UW p1, UW p2)
{
    // The slot is copied before the test and the call, so a callback that detaches itself during
    // the event does not turn the call into one through null. Callbacks run in the caller's
    // context, one after the other.
    for (audio_event_cb s : event_slots)
        if (s) s(event, p1, p2);
}

extern "C" void audio_register_rom(const audio_rom_ops *ops) { rom = ops; }
extern "C" int audio_rom_size(const char *name) { return rom && rom->size && name ? rom->size(name) : -1; }
extern "C" int audio_rom_read(const char *name, void *buf, UW size)
{
    return rom && rom->read && name && buf ? rom->read(name, buf, size) : -1;
}

extern "C" int audio_silent_bs_open(void)
{
    // Opening twice is not an error, but opens are not counted either: the first close releases
    // the buffer for every user.
    if (silent_buf) {
        log_printf("audio silent bs mem had been allocated");
        return 0;
    }
    void *p = audio_malloc(audio_heaps.cached_heap_id, AUDIO_SILENT_BS_BYTES);
    if (!audio_mem_ok(p)) return -1;
    silent_buf = static_cast<UB *>(p);
    memset(silent_buf, 0, AUDIO_SILENT_BS_BYTES);
    return 0;
}

// Returns the stream's size in bytes, or -1. The buffer must have been opened first, for ADPCM
// too, although that codec does not use it.
extern "C" int audio_silent_bs_request(audio_silent_req *req)
{
    if (!silent_buf || !req) return -1;
    const int r = rate_index(req->rate);
    // The index test also guards the name tables, which have three entries per row; an unknown
    // rate would otherwise index the AAC table at -1.
    if (r < 0 || req->index > 2 || (req->codec != kAac && req->codec != kAc3 && req->codec != kAdpcm)) return -1;
    // ADPCM has no file: the size alone is returned, 1024 for index 0 and 2048 for index 1, and
    // neither the ROM nor req->buf is touched. Index 2 is refused.
    if (req->codec == kAdpcm) return req->index == 0 ? 1024 : req->index == 1 ? 2048 : -1;
    const char *name = req->codec == kAac ? aac_names[r][req->index] : ac3_names[req->index];
    const int size = rom && rom->size ? rom->size(name) : -1;
    // The read operation is tested here as well, so the call further down can use it without a
    // check of its own.
    if (size < 0 || !rom->read) {
        log_printf("ROM FS Read Fail");
        return -1;
    }
    // The buffer holds one stream: a larger file is refused, the buffer left as it was.
    if (UW(size) > AUDIO_SILENT_BS_BYTES) {
        log_printf("audio silent bs %s of %d bytes does not fit the %d-byte buffer", name, size, int(AUDIO_SILENT_BS_BYTES));
        return -1;
    }
    // A short read counts as a failure. By then the buffer may hold part of the new file, but
    // req->buf is not set.
    if (rom->read(name, silent_buf, UW(size)) != size) {
        log_printf("ROM FS Read Fail");
        return -1;
    }
    req->buf = silent_buf;
    return size;
}

extern "C" void audio_silent_bs_close(void)
{
    if (!silent_buf) return;
    // The buffer goes back to the heap that the open took it from, and clearing the pointer lets a
    // later open allocate again.
    audio_free(audio_heaps.cached_heap_id, silent_buf);
    silent_buf = nullptr;
    log_printf("audio silent bs mem had been released");
}

namespace {

// A change of the hardware clock: refused while the power-on beep plays (-4) or another change
// runs (-5); under the source lock, released on every path, with every job idle (-1), `change`
// (an aio_ result: 1 nothing to change, 0 changed, -3 refused as it stands, else the input or
// output not ready or not closed: -2) and, after a change, the input and output READY again
// before the lock goes, so that the next request finds them so.
// The input and output READY again after a set-up, within a second.
bool io_ready_again()
{
    // Both sides must report ready in the same round; the output is not asked while the input is
    // still busy. One hundred delays of 10 ms make up the second, with a last check after the
    // final delay.
    for (UW polls = 0; ain_chksta_ready() != 0 || aout_chksta_ready() != 0; polls++) {
        if (polls >= 100) return false;
        dly_tsk(10);
    }
    return true;
}

// Runs body() under the source lock, released on every path, with every job idle: its result;
// `busy` when another change holds the lock; `not_idle` after the message when a job is not idle.
template <typename F>
int under_src_lock(int busy, const char *not_idle_msg, int not_idle, F body)
{
    // This path returns without unlocking, because the lock belongs to the other change and
    // releasing it here would end that change's protection.
    if (aujob_chk_src_lock() != 0) {
        log_printf("Error !! Audio is changing the sampling rate!");
        return busy;
    }
    aujob_src_lock();
    int r = not_idle;
    // Idleness is tested after the lock is taken, so the answer is obtained while this caller
    // already holds off other changes of the clock. The message goes through "%s" so that it is
    // never read as a format.
    if (aujob_chk_all_idle() != 0) log_printf("%s", not_idle_msg);
    else r = body();
    aujob_src_unlock();
    return r;
}

template <typename F>
int clock_change(F change)
{
    // The beep is checked before the source lock is taken, so this refusal has nothing to release.
    if (aujob_chk_pbeep_lock(1000) != 0) {
        log_printf("Error !! Audio is playing the power on beep!");
        return -4;
    }
    return under_src_lock(-5, "Audio Jobs are not all idle !!", -1, [&] {
        const int c = change();
        // Folds the aio_ result into the interface's codes: 1 and 0 become 0, -3 stays -3, and
        // another negative such as -1 becomes -2.
        int r = c == 1 ? 0 : c == -3 ? -3 : c < 0 ? -2 : 0;
        // Only a change that was carried out (0) is waited for. With 1 nothing was reconfigured,
        // and after a failure the wait could hide the first error behind a second message.
        if (c == 0 && !io_ready_again()) {
            log_printf("Aout/Ain is not at ready state!");
            r = -2;
        }
        return r;
    });
}

}  // namespace

extern "C" int set_audio_sample_freq(UW rate)
{
    return clock_change([rate] { return aio_change_sfreq(rate); });
}

extern "C" int audio_set_pll_clk(UW source)
{
    // An unchanged source returns 0 before any lock or idle check, so it succeeds even while jobs
    // run or the beep plays.
    if (source == audio_clk.src) {
        log_printf("Current pll src is the same as setting!");
        return 0;
    }
    return clock_change([source] {
        // The inner lambda captures nothing and receives the source as its argument, which lets it
        // be passed as a plain function along with one UW value.
        return aio_reconfigure(
            [](UW s) {
                audio_set_pll_src(s);
                dai_clk_program();
            },
            source);
    });
}

extern "C" UW get_audio_sample_freq(void) { return dai_cfg.sample_rate; }

namespace {

// ---- plug-in effects ----

int plugin_install(au_task *t, audio_chain *c, audio_effect *e)
{
    if (!e) return -1;
    // The search starts at AUDIO_PLUGIN_SLOT_FIRST, so the slots below it are never handed to a
    // plug-in. The slot number returned is the effect ID that the enable, disable, update and
    // profile calls expect.
    for (UW slot = AUDIO_PLUGIN_SLOT_FIRST; slot < AU_CHAIN_SLOTS; slot++) {
        if (c->slots[slot]) continue;
        chain_set_slot(t, c, slot, e);
        return int(slot);
    }
    log_printf("<AUD> no free plug-in effect slot");
    return -1;
}

// The range is tested before the slot is read. Any occupied slot passes, including those below the
// first plug-in slot, so fixed effects can be reached by ID as well.
bool installed(const audio_chain *c, UW id)
{
    if (id < AU_CHAIN_SLOTS && c->slots[id]) return true;
    log_printf("This effect ID is not ready ,please checking the effect install ");
    return false;
}

int plugin_enable(au_task *t, audio_chain *c, UW id, bool on)
{
    if (!installed(c, id)) return -1;
    return on ? chain_enable_slot(t, id) : chain_disable_slot(t, id);
}

int plugin_update(au_task *t, audio_chain *c, UW id, audio_effect *staging)
{
    // The ID is checked first, so a bad ID logs its message while a null staging effect is refused
    // silently.
    if (!installed(c, id) || !staging) return -1;
    return chain_update_slot(t, id, staging);
}

audio_job *job_of(audio_job_handle *h, UW type)
{
    // A job pointer of -1 is treated like null, and both are ruled out before in_use is read
    // through the pointer.
    audio_job *j = h && h->job && h->job != reinterpret_cast<audio_job *>(-1) && h->job->in_use ? h->job : nullptr;
    // The type must match and a task must be attached, so callers can use j->task without a test
    // of their own.
    return j && j->type == type && j->task ? j : nullptr;
}

}  // namespace

extern "C" int audio_ain_plugin_effect_install(audio_effect *e) { return plugin_install(ain_task_inst(), ain_chain(), e); }
extern "C" int audio_aout_plugin_effect_install(audio_effect *e) { return plugin_install(aout_task_inst(), aout_chain(), e); }
extern "C" int audio_ain_plugin_effect_enable(UW id) { return plugin_enable(ain_task_inst(), ain_chain(), id, true); }
extern "C" int audio_ain_plugin_effect_disable(UW id) { return plugin_enable(ain_task_inst(), ain_chain(), id, false); }
extern "C" int audio_ain_plugin_effect_conf_update(UW id, audio_effect *st) { return plugin_update(ain_task_inst(), ain_chain(), id, st); }
extern "C" int audio_aout_plugin_effect_enable(UW id) { return plugin_enable(aout_task_inst(), aout_chain(), id, true); }
extern "C" int audio_aout_plugin_effect_disable(UW id) { return plugin_enable(aout_task_inst(), aout_chain(), id, false); }
extern "C" int audio_aout_plugin_effect_conf_update(UW id, audio_effect *st) { return plugin_update(aout_task_inst(), aout_chain(), id, st); }

extern "C" int audio_job_plugin_effect_install(audio_job_handle *, audio_effect *)
{
    au_trace(AUDBG_IF, "audio_job_plugin_effect_install");
    return 0;
}
extern "C" int audio_job_plugin_effect_enable(audio_job_handle *, UW)
{
    au_trace(AUDBG_IF, "audio_job_plugin_effect_enable");
    return 0;
}
extern "C" int audio_job_plugun_effect_disable(audio_job_handle *, UW)
{
    au_trace(AUDBG_IF, "audio_job_plugun_effect_disable");
    return 0;
}
extern "C" int audio_job_plugin_effect_config_update(audio_job_handle *, UW, audio_effect *)
{
    au_trace(AUDBG_IF, "audio_job_plugin_effect_config_update");
    return 0;
}

// ---- encode and decode jobs ----

namespace {

// Accepts an encode or a decode job and returns its task, or null after logging. The callers turn
// null into -3.
au_task *coded_task(audio_job_handle *h)
{
    audio_job *j = job_of(h, AUJOB_ENCODE);
    if (!j) j = job_of(h, AUJOB_DECODE);
    if (!j) log_printf("AUJOB: Wrong audio job type!");
    return j ? static_cast<au_task *>(j->task) : nullptr;
}

}  // namespace

extern "C" int audio_downmix_enable(audio_job_handle *h, UW value)
{
    // The effect goes on the job's own chain, t->chain, and not on the shared input or output
    // chain that the plug-in calls above work with.
    au_task *t = coded_task(h);
    return t ? effect_downmix_on(t, t->chain, value) : -3;
}

extern "C" int audio_downmix_disable(audio_job_handle *h)
{
    au_task *t = coded_task(h);
    return t ? effect_downmix_off(t, t->chain) : -3;
}

// ---- decode jobs ----

extern "C" int audio_set_dec_volume(audio_job_handle *h, UW volume)
{
    audio_job *j = job_of(h, AUJOB_DECODE);
    if (!j) {
        log_printf("AUJOB: Wrong audio job type!");
        return -3;
    }
    return adec_set_volume(static_cast<au_task *>(j->task), volume);
}

extern "C" int audio_set_fadeout_time(audio_job_handle *h, UW ms)
{
    // The test is looser than job_of: a job of any type will do and no task is needed, as only the
    // job's info is written.
    audio_job *j = h && h->job && h->job != reinterpret_cast<audio_job *>(-1) && h->job->in_use ? h->job : nullptr;
    if (!j) return -3;
    // The field has 16 bits, so longer times are clamped instead of wrapping: 70000 is stored as
    // 65535, where a bare cast would have left 4464.
    j->info.fade_out_time = UH(ms > 0xffffu ? 0xffffu : ms);
    return 0;
}

extern "C" int set_audio_adec_vpts(audio_job_handle *h, UW pts)
{
    audio_job *j = job_of(h, AUJOB_DECODE);
    return j ? aujob_dec_set_vpts(j->index, pts) : -3;
}

extern "C" int set_audio_play_vpts(audio_job_handle *h)
{
    audio_job *j = job_of(h, AUJOB_DECODE);
    return j ? aujob_dec_av_sync_rdy(j->index) : -3;
}

extern "C" int audio_get_playtime_api(audio_job_handle *h)
{
    audio_job *j = job_of(h, AUJOB_DECODE);
    // A handle without a decode job gives -1 here, where the other decode calls give -3.
    return j ? get_audio_playtime(j->index) : -1;
}

extern "C" UW audio_get_aout_apu_address(void) { return aout_unit_address(); }

extern "C" int audio_power_monitor_enable(void)
{
    return effect_pwr_meter_enable(ain_task_inst(), ain_chain(), AIN_SLOT_METER);
}
extern "C" int audio_power_monitor_disable(void)
{
    return effect_pwr_meter_disable(ain_task_inst(), ain_chain(), AIN_SLOT_METER);
}
extern "C" int audio_power_monitor_get_dB(W out[2])
{
    if (!out) return -1;
    // ain_get_levels is handed room for four values; the first two are converted into the two dB
    // results.
    UW levels[4];
    ain_get_levels(levels);
    audio_get_dbfs(levels[0], levels[1], out, 2);
    return 0;
}

extern "C" int audio_noise_gate_enable(const noise_gate_params *p, int use_defaults)
{
    return audio_effect_noise_gate_enable(ain_task_inst(), ain_chain(), AIN_SLOT_GATE, p, use_defaults);
}
extern "C" int audio_noise_gate_update(const noise_gate_params *p)
{
    return audio_effect_noise_gate_update(ain_task_inst(), ain_chain(), AIN_SLOT_GATE, p);
}
extern "C" int audio_noise_gate_disable(void) { return audio_effect_noise_gate_disable(ain_task_inst(), AIN_SLOT_GATE); }

extern "C" void audio_set_ain_dwnsmp(W n) { set_ain_dwnsmp_cnt(n); }
extern "C" W audio_get_ain_dwnsmp(void)
{
    W n = 0;
    get_ain_dwnsmp_cnt(&n);
    return n;
}
extern "C" void audio_set_ain_upsmp(W n) { set_ain_upsmp_cnt(n); }

extern "C" void audio_dai_rx_echo_on(void) { dai_rx_echo_on(); }
extern "C" void audio_dai_rx_echo_off(void) { dai_rx_echo_off(); }
extern "C" UW get_audio_encode_first_pts(void) { return get_ain_first_pts(); }

// ---- the input looped to the output ----

extern "C" int audio_ain_aout_bypass_enable(void)
{
    // Turning on a loop-back that is already on is reported as success with a warning, and the
    // start mode is not set again.
    if (ain_bypass.bypass_on) {
        log_printf("Warning : audio bypass is already on !!");
        return 0;
    }
    audio_bypass_set(1);
    ain_set_start_mode(1, nullptr);
    return 0;
}

extern "C" int audio_ain_aout_bypass_disable(void)
{
    if (!ain_bypass.bypass_on) {
        log_printf("Warning : audio bypass is already off !!");
        return 0;
    }
    // What the loop-back holds plays out, up to the input's last-of-frame marker.
    au_node *in = aout_loopback_in();
    // The port is disabled before the marker is sent, so that the marker closes what is already
    // queued and the wait below has an end.
    au_port_set_state(in->in_port, AU_PORT_DISABLED);
    ain_send_pseudo_lof(in->in_port);
    int r = 0;
    for (UW polls = 0; abu_desc_queued(in->unit) > 0; polls++) {
        // The wait is bounded at about a second. A timeout does not abandon the disable: the
        // loop-back is still switched off below, and -1 tells the caller that queued data had not
        // drained.
        if (polls >= 100) {
            log_printf("[Audio bypass disable] polling buffer empty timeout");
            r = -1;
            break;
        }
        dly_tsk(10);
    }
    // Reached after a drained queue and after a timeout alike, so bypass_on cannot stay set
    // because the output stalled.
    audio_bypass_set(0);
    ain_set_start_mode(0, nullptr);
    return r;
}

// ---- latency of the loop-back ----

namespace {

struct latency {
    UW frame, threshold, prefill;
};

// The values the change applies (the change runs in this task while the source lock is held).
latency pending_latency;
// Limits for the latency call: the largest threshold accepted, the number of output blocks the
// loop-back holds, and the output frame length before the rate shift.
constexpr UW kMaxBypassThreshold = 64, kBypassUnits = 16, kAoutBaseFrame = 1024;

}  // namespace

// Arguments are checked first, with nothing changed on failure: -10, then -1 to -5. The change
// then runs under the source lock: -11 when the lock is held elsewhere, -6 when a job is not idle,
// -7 to -9 when the input or output does not follow.
extern "C" int audio_ain_aout_latency_finetune(UW adj_frmsize, UW abu_bypass_thd, UW ain_pri, UW aout_pri, UW aout_prefill_num)
{
    log_printf("adj_frmsize=%d, abu_bypass_thd=%d, ain_pri=%d, aout_pri=%d, aout_prefill_num=%d", int(adj_frmsize),
               int(abu_bypass_thd), int(ain_pri), int(aout_pri), int(aout_prefill_num));
    if (aini_chksta_infra_init_done(1) != 0) {
        log_printf("[Error] audio init is not done");
        return -10;
    }
    if (adj_frmsize != 128 && adj_frmsize != 256 && adj_frmsize != 512 && adj_frmsize != 1024) {
        log_printf("[Error] Not support %d frame_size", int(adj_frmsize));
        return -1;
    }
    // Equal values pass: the threshold has to be at least the prefill count.
    if (abu_bypass_thd < aout_prefill_num) {
        log_printf("[Error] abu_bypass_thd must bigger than aout_prefill_num");
        return -2;
    }
    if (abu_bypass_thd > kMaxBypassThreshold) {
        log_printf("[Error] Max support %d abu_bypass_thd", int(kMaxBypassThreshold));
        return -3;
    }
    // The size limit depends on the current rate. A rate for which audio_rate_shift returns a
    // negative value is refused with -4, before the value is used as a shift count.
    const UW rate = dai_cfg.sample_rate;
    const int shift = audio_rate_shift(rate);
    if (shift < 0) return -4;
    // The loop-back holds 16 output blocks of the rate, counted in frames of the new size.
    const UW units = kBypassUnits * (kAoutBaseFrame >> UW(shift)) / adj_frmsize;
    if (abu_bypass_thd > units) {
        log_printf("[Error] abu_bypass_thd is over allocated abu num");
        return -5;
    }
    return under_src_lock(-11, "[Error] Audio Jobs are not all idle !!", -6, [&] {
        // The frame is scaled up to the base rate, the reverse of the shift used for the units:
        // 256 at shift 1 is stored as 512. The values go through a static because the callback
        // below captures nothing and its one argument carries the units.
        pending_latency = latency{adj_frmsize << UW(shift), abu_bypass_thd, aout_prefill_num};
        const int c = aio_reconfigure(
            [](UW units_now) {
                const UW rate_now = dai_cfg.sample_rate;
                // Input and output take the same base frame, and all the new values are stored
                // before the two frame-size calls.
                ain_ctx.base_frame = aout_ctx.base_frame = pending_latency.frame;
                ain_bypass.bypass_threshold = pending_latency.threshold;
                aout_ctx.prefill_frames = pending_latency.prefill;
                audio_ain_latency_finetune_change_frmsize(rate_now);
                audio_aout_latency_finetune_change_frmsize(rate_now, units_now);
            },
            units);
        if (c == -2) {
            log_printf("[Error] Ain/Aout is not at ready state!");
            return -7;
        }
        if (c < 0) {
            log_printf("[Error] Can't close aout/ain !");
            return -8;
        }
        // Priorities change only once the reconfiguration has gone through. They are set before
        // the final wait, so a return of -9 leaves the new sizes and priorities in force.
        chg_pri(ain_task_inst()->tsk_id, PRI(ain_pri));
        chg_pri(aout_task_inst()->tsk_id, PRI(aout_pri));
        if (!io_ready_again()) {
            log_printf("[Error] Ain/Aout are not ready again !!");
            return -9;
        }
        return 0;
    });
}

// ---- the preview job ----

namespace {

// One handle serves all the preview calls; it carries the job from set-up to start, stop and
// close.
audio_job_handle preview;   // made at the first set-up, kept

// (A start-up clears the job table: the job is then gone, or another one's.)
bool preview_made()
{
    const audio_job *j = preview.job;
    return j && j != reinterpret_cast<audio_job *>(-1) && j->in_use && j->type == AUJOB_PREVIEW;
}

// Polls the preview job's check every 10 ms for up to a second: 0 when it holds.
int preview_wait(int (*check)(audio_job_handle *))
{
    for (UW polls = 0; polls < 100; polls++) {
        // The job is verified again in each round, because the job table can be cleared while this
        // task sleeps.
        if (preview_made() && check(&preview) == 0) return 0;
        dly_tsk(10);
    }
    // A last look after the final delay, so a state reached during those 10 ms still counts.
    return preview_made() && check(&preview) == 0 ? 0 : -1;
}

}  // namespace

// Creates the job on first use, then sets it up and waits until it is READY. The job must be idle,
// so a preview that is already set up has to be closed before it can be given new parameters.
extern "C" int audio_preview_setup_info(const audio_job_info *info)
{
    if (!info) return -1;
    if (!preview_made()) {
        // Starts from an empty handle so that no stale job pointer reaches the create call.
        preview = audio_job_handle{};
        preview.type = AUJOB_PREVIEW;
        const int idx = audio_job_create(&preview);
        if (idx < 0) {
            log_printf("Create audio Job fail! idx: %d", idx);
            // Clears whatever the failed create left behind, so the next set-up begins with a
            // creation again.
            preview = audio_job_handle{};
            return -1;
        }
    }
    if (audio_job_status_chk_idle(&preview) != 0) {
        log_printf("Audio preview job is not idle! %d", audio_job_get_status(&preview));
        return -1;
    }
    audio_job_info copy = *info;   // the set-up takes its own copy
    preview.data = &copy;
    const int r = audio_job_setup_info(&preview);
    // The copy lives on this stack frame, so the handle must not keep pointing at it after the
    // return.
    preview.data = nullptr;
    return r != 0 ? r : audio_preview_chksta_rdy();
}

namespace {

// A request of the preview job, only in the state `in` tests for (else the message with the
// job's state), then the wait for the state it leads to.
int preview_request(int (*in)(audio_job_handle *), const char *not_in, int (*request)(audio_job_handle *), int (*then)(void))
{
    // The job is checked before `in` looks at it; without a job the message shows -1 as the state.
    if (!preview_made() || in(&preview) != 0) {
        log_printf("%s %d", not_in, preview_made() ? audio_job_get_status(&preview) : -1);
        return -1;
    }
    // A request that fails returns its own code at once, without up to a second of waiting for a
    // state that will not come.
    const int r = request(&preview);
    return r != 0 ? r : then();
}

}  // namespace

extern "C" int audio_preview_start(void)
{
    // READY to STARTED. A preview that is already started is refused with -1.
    return preview_request(audio_job_status_chk_ready, "Audio preview job is not ready!", audio_job_start, audio_preview_chksta_started);
}

// Back to READY, the loop-back off with it.
extern "C" int audio_preview_stop(void)
{
    return preview_request(audio_job_status_chk_started, "Audio preview job is not started!", audio_job_stop, audio_preview_chksta_rdy);
}

extern "C" int audio_preview_close(void)
{
    // Closing works from READY, so a started preview has to be stopped first; the wait is then for
    // the idle state that a new set-up needs.
    return preview_request(audio_job_status_chk_ready, "Audio preview job is not ready!", audio_job_close,
                           [] { return preview_wait(audio_job_status_chk_idle); });
}

extern "C" int audio_preview_chksta_rdy(void) { return preview_wait(audio_job_status_chk_ready); }
extern "C" int audio_preview_chksta_started(void) { return preview_wait(audio_job_status_chk_started); }
extern "C" int audio_preview_chksta_rdy_started(void)
{
    // Either state satisfies this check, which suits a caller that does not know whether the start
    // has already taken effect.
    return preview_wait([](audio_job_handle *h) {
        return audio_job_status_chk_ready(h) == 0 || audio_job_status_chk_started(h) == 0 ? 0 : -1;
    });
}
extern "C" int audio_preview_chksta_stop_done(void)
{
    au_trace(AUDBG_IF, "audio_preview_chksta_stop_done");
    return 0;
}

// ---- effect profiles ----

extern "C" int audio_ain_effect_profile_result(UW id)
{
    if (!installed(ain_chain(), id)) return -1;
    effect_profile_print(ain_task_inst(), id, "AIN");
    return 0;
}
extern "C" int audio_aout_effect_profile_result(UW id)
{
    if (!installed(aout_chain(), id)) return -1;
    effect_profile_print(aout_task_inst(), id, "AOUT");
    return 0;
}
extern "C" int audio_job_effect_profile_result(audio_job_handle *h, UW id)
{
    au_task *t = coded_task(h);
    if (!t) return -3;
    // The ID is looked up in the job's own chain, since slot numbers are counted separately for
    // each chain.
    if (!installed(t->chain, id)) return -1;
    effect_profile_print(t, id, nullptr);
    return 0;
}

extern "C" int audio_input_mono2stereo_on(UW source_channel)
{
    // Any nonzero channel is reduced to 1, so the effect sees just 0 or 1.
    return effect_stereo_set(ain_task_inst(), ain_chain(), AIN_SLOT_STEREO, source_channel ? 1 : 0);
}
extern "C" int audio_input_mono2stereo_off(void) { return chain_disable_slot(ain_task_inst(), AIN_SLOT_STEREO); }
