// Audio start-up: the start-up's audio phases, the board configuration, the heaps, and the
// init task that brings the audio machinery up stage by stage and records what is ready.
#include <string.h>

#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>
#include <core/util.h>
#include <system/cmdline.h>

#include "audio/ain.h"
#include "audio/aout.h"
#include "audio/au_hw.h"
#include "audio/au_init.h"
#include "audio/adec.h"
#include "audio/au_api.h"
#include "audio/beep.h"
#include "audio/aenc.h"
#include "audio/aujob.h"
#include "audio/au_os.h"
#include "audio/aucodec.h"

// Audio comes up in stages, driven by one small task that takes commands from a queue. audio_init
// prepares the board limits and the heaps and creates that task; the task opens the beep stage by
// itself, while later calls such as audio_infra_init merely queue a command and return. Finished
// stages are recorded as bits in aini.init_flags under the init mutex, and the stage callbacks run
// while that mutex is held. Other code polls the aini_chksta functions to learn what is ready.
// Everything else must follow audio_init, which creates the queue and the mutex.
audio_heaps_t audio_heaps;
audio_bsp_cfg_t audio_bsp_cfg;

// Indexed by codec type shifted right by 4. Type 0x60 lands on entry 6, whose 2041 samples are
// what a stereo ADPCM block of 2048 bytes holds (2048 - 7). A zero entry marks an index without
// limits, and the sizing code turns it into zero bytes or zero frames.
audio_codec_limits audio_enc_limits[16] = {
    {1024, 4096}, {1536, 3072}, {1024, 1536}, {1152, 2048}, {4096, 2048}, {1536, 3840}, {2041, 2048}, {160, 160},
    {0, 0},       {0, 0},       {0, 0},       {0, 0},       {0, 0},       {0, 0},       {0, 0},       {0, 0},
};
audio_codec_limits audio_dec_limits[16] = {
    {1024, 4096}, {1536, 3072}, {2048, 2048}, {1152, 2048}, {4096, 2048}, {1536, 3840}, {2041, 2048}, {160, 160},
    {512, 12288}, {1152, 2048}, {0, 0},       {0, 0},       {0, 0},       {0, 0},       {0, 0},       {0, 0},
};

namespace {

// One codec callback, run when the stage of its type finishes: type 0 with the encoder stage, type
// 1 with the decoder stage. A type of -1 marks the slot as free.
struct codec_slot {
    W type;
    void (*fn)(UW arg);
    UW arg;
};

struct aini_ctrl_t {
    H mutex_id;
    // Bits are added under the mutex as stages finish and none is taken away again, short of the
    // clearing in aini_create_init_task.
    UB init_flags;
    aini_app_callbacks app;
    codec_slot slots[16];
    ID cb_task;   // the task running callbacks with the mutex held (0: none)
};
aini_ctrl_t aini;
// Stays at -1 until audio_init has run, so that send_init and audio_pwr_beep_done refuse instead
// of using an id that does not exist.
H init_tsk = -1, init_dtq = -1;
UW init_stack[AU_TASK_STACK / 4];
UW init_dtq_area[8];
void (*test_cmd_hook)(void);

void init_trace(const char *fn, const char *msg)
{
    if (audio_debug_level & (1u << AUDBG_INIT))
        log_printf_color(COLOR_YELLOW, "<AUD>: [%d] [%s] %s ", int(audio_now_ms()), fn, msg);
}

ID self()
{
    ID id = 0;
    get_tid(&id);
    return id;
}

void lock() { audio_loc_mtx(aini.mutex_id); }
void unlock() { audio_unl_mtx(aini.mutex_id); }

// Callbacks run with the init mutex held; the task doing so is recorded so that a readiness
// check from inside a callback fails at once instead of waiting on the mutex forever.
void call_locked(aini_cb cb)
{
    if (!cb)
        return;
    aini.cb_task = self();
    cb(0, 0);
    aini.cb_task = 0;
}

// Call with the init mutex held. Slots keep their entry after the call, so a stage command sent
// twice runs its functions twice.
void run_codec_slots(W type)
{
    aini.cb_task = self();
    for (const codec_slot &s : aini.slots)
        if (s.type == type && s.fn)
            s.fn(s.arg);
    aini.cb_task = 0;
}

// Needs every bit of mask to be set at the same moment. It tests up to tries times with a 1 ms
// sleep after each miss, so tries is roughly a timeout in milliseconds; with 0 it returns -1
// without testing.
int check(UB mask, UW tries, const char *name)
{
    // cb_task is read without the mutex. That works because the value can equal the caller's own
    // id only if the caller itself set it, and a caller inside a callback could not take the mutex
    // again.
    if (aini.cb_task != 0 && aini.cb_task == self()) {
        log_printf_color(COLOR_RED, "%s: called from an audio init callback (the init mutex is held)", name);
        return -1;
    }
    for (UW i = 0; i < tries; i++) {
        lock();
        const bool ok = (aini.init_flags & mask) == mask;
        unlock();
        if (ok)
            return 0;
        // The sleep comes after the unlock; holding the mutex here would keep the init task from
        // setting the very flag that is awaited.
        dly_tsk(1);
    }
    return -1;
}

void audio_bsp_init()
{
    memset(&audio_bsp_cfg, 0, sizeof audio_bsp_cfg);
    // Each direction takes the code with fewer channels of the board's limit and the system's.
    const UB board = AUDIO_CH_MODE_STEREO, sys = AUDIO_CH_MODE_MAX;
    // Both codes are compared by their channel count rounded up to even, and a tie goes to the
    // board's code.
    const UB code = audio_ch_mode_channels(board, 1) <= audio_ch_mode_channels(sys, 1) ? board : sys;
    // The low four bits of the code go to entry 0 of each direction and the high four bits to
    // entry 1; code 0x17 would give 7 and 1.
    audio_bsp_cfg.ain_ch_mode[0] = audio_bsp_cfg.aout_ch_mode[0] = code & 0xf;
    audio_bsp_cfg.ain_ch_mode[1] = audio_bsp_cfg.aout_ch_mode[1] = code >> 4;
    audio_bsp_cfg.ch_mode = code;
    audio_bsp_cfg.channels = UB(audio_ch_mode_channels(code, 1));
    audio_bsp_cfg.slot_width = 32;
    UW enc = 0, dec = 0;
    for (UW i = 0; i < 16; i++) {
        // Only codecs whose bit is set in the build's codec mask count, so the unit buffers are
        // sized for the longest frame that can occur.
        if ((AUDIO_ENC_CODECS >> i) & 1u && audio_enc_limits[i].samples > enc)
            enc = audio_enc_limits[i].samples;
        if ((AUDIO_DEC_CODECS >> i) & 1u && audio_dec_limits[i].samples > dec)
            dec = audio_dec_limits[i].samples;
    }
    // Four bytes per sample cover the widest case, since 24-bit PCM is held in 4-byte samples. A
    // longest frame of 2048 samples with 2 channels gives 2048 * 2 * 4 = 16384 bytes. The job
    // set-up refuses frames larger than this.
    audio_bsp_cfg.enc_unit_bytes = UH(enc * audio_bsp_cfg.channels * 4);
    audio_bsp_cfg.dec_unit_bytes = UH(dec * audio_bsp_cfg.channels * 4);
    board_audio_codec_setup();
}

// Picks up the cached pool the system already made and builds a second, non-cached pool inside a
// block taken from the system's non-cached pool. A failure is only logged: the heap id then keeps
// the 0 from audio_init, and audio_malloc refuses a pool id of 0.
void audio_heap_init()
{
    const ID cached = mpl_get_id(MPL_IDX_AUDIO);
    if (cached <= 0) {
        log_printf("Global audio cachable heap creation fiailed ......");
    } else {
        audio_heaps.cached_heap_id = H(cached);
        T_RMPL r{};
        ref_mpl(cached, &r);
        log_printf("Global audio cachable heap is created successfully(%d)......%d", int(cached), int(r.fblksz));
        if (r.fmplsz < AUDIO_HEAP_MIN_FREE)
            log_printf("Allocated memory pool size is not enough, %d/%d", int(r.fmplsz), int(AUDIO_HEAP_MIN_FREE));
    }
    VP blk = nullptr;
    const ID nc = mpl_get_id(MPL_IDX_NCACHED);
    if (nc <= 0 || pget_mpl(nc, AUDIO_NONCACHED_HEAP_BYTES, &blk) != E_OK || !blk) {
        log_printf("Global audio non-cache heap allocation fiailed ......");
        return;
    }
    log_printf("Global audio non-cache heap is allocated successfully...... %d", int(AUDIO_NONCACHED_HEAP_BYTES));
    // The new pool manages the block in place, so the block has to stay allocated for as long as
    // the pool is used.
    const ID id = audio_cre_mpl(blk, AUDIO_NONCACHED_HEAP_BYTES);
    if (id > 0) {
        audio_heaps.noncached_heap_id = H(id);
        log_printf("Global audio non-cache heap is created successfully (%d)......", int(id));
    } else {
        log_printf("Global audio non-cache heap creation fiailed ......");
    }
}

// Runs in the init task before the beep stage is announced. It depends on audio_bsp_init for the
// channel count and the slot width; the width of 32 set there selects mode 1 here.
void audio_ext_codec_init()
{
    memset(&dai_image, 0, sizeof dai_image);
    dai_image.mode = 4;
    dai_image.clk_ctrl = 0x0080;
    memset(&audio_clk, 0, sizeof audio_clk);
    dai_cfg.regs = &dai_image;
    dai_cfg.clk = &audio_clk;
    dai_cfg.channels = audio_bsp_cfg.channels;
    dai_set_mode(audio_bsp_cfg.slot_width == 32 ? 1 : 2);
    if (dai_cfg.word_mode == 3) {
        dai_set_24bit_rx();
        dai_set_24bit_tx();
    } else {
        dai_clr_24bit_rx();
        dai_clr_24bit_tx();
    }
    dai_cfg.sample_rate = 48000;
    dai_set_sample_rate(dai_cfg.sample_rate);
    audio_hw_init();
}

// Polls a task's state check until it holds, every 10 ms (bounded).
int wait_state(int (*chk)(void), const char *what)
{
    for (UW i = 0; i < 100; i++) {
        if (chk() == 0)
            return 0;
        dly_tsk(10);
    }
    log_printf_color(COLOR_RED, "aini: %s did not become idle", what);
    return -1;
}

// Brings up the timer, the main task, the decoder side, the input and the output, in that order. A
// step that fails is logged and the others still run, and the stage is marked at the end in either
// case.
void aini_infra_init()
{
    if (audio_timer_init() != 0)
        log_printf_color(COLOR_RED, "aini: audio timer not created");
    // amain_init clears the table of registered codec operations, so any codec that registers
    // itself has to do so after this call.
    if (amain_init() != 0)
        log_printf_color(COLOR_RED, "aini: audio main task not created");
    adec_init();
    audio_beep_job_reset();
    if (ain_init() == 0) {
        ain_install_effects(ain_task_inst());
        // Set-up is sent only to an input that has reached idle; after about one second (100
        // checks, 10 ms apart) it is skipped.
        if (wait_state(ain_chksta_idle, "audio input") == 0)
            ain_setup();
    }
    if (aout_init() == 0 && wait_state(aout_chksta_idle, "audio output") == 0)
        aout_setup();
    if (test_cmd_hook)
        test_cmd_hook();
    // The flag and the callback share one locked section. A client registering at the same time
    // either stores its callback before this point and is called here, or sees the flag and is
    // called by audio_register_app_callback, so it is not missed.
    lock();
    aini.init_flags |= AINI_INFRA;
    call_locked(aini.app.infra);
    unlock();
}

// Runs the beep stage first without waiting for a command, then serves the queue forever. Commands
// are handled one at a time in the order sent, so a slow stage delays those behind it.
void aini_task_func(VP_INT)
{
    log_printf("aini task begin");
    if (aujob_pbeep_init() != 0)
        log_printf_color(COLOR_RED, "aini: the power beep lock not created");
    if (audio_bsp_cfg.channels > 2)
        log_printf("Audio beep not supports channels > 2 !!!");
    audio_ext_codec_init();
    lock();
    aini.init_flags |= AINI_BEEP_INIT;
    call_locked(aini.app.beep_init);
    unlock();
    for (;;) {
        VP_INT v = 0;
        if (audio_rcv_dtq(init_dtq, &v) != 0) {
            log_printf("rcv dtq failed");
            continue;
        }
        audio_heaps.last_init_cmd = UW(v);
        switch (UW(v)) {
        case AU_DMA_STOP:
            log_printf("got an message : AU_DMA_STOP");
            au_pwr_beep_release();
            // The transmitter is switched off before the beep lock is opened below. In the reverse
            // order a job let through by the lock could start its output and have it disabled
            // under it.
            dai_tx_disable();
            audio_event_send(AUDIO_EV_PWR_BEEP_DONE, 0, 0);
            aujob_pbeep_unlock();
            aucodec_beep_hold(0);
            aucodec_flush_queue();
            lock();
            aini.init_flags |= AINI_BEEP_DONE;
            unlock();
            break;
        case AU_INIT_INFRA:
            log_printf("got an message : AU_INIT_INFRA");
            aini_infra_init();
            break;
        case AU_INIT_ENC:
            log_printf("got an message : AU_INIT_ENC");
            // The encoder is initialised outside the mutex, so that readiness checks by other
            // tasks are not held up, and before the flag, so that a set flag means this call has
            // returned.
            aenc_init();
            lock();
            aini.init_flags |= AINI_ENC;
            call_locked(aini.app.enc);
            run_codec_slots(0);
            unlock();
            break;
        case AU_INIT_DEC:
            log_printf("got an message : AU_INIT_DEC");
            // There is no decoder initialisation here because adec_init already ran in the infra
            // stage. This stage only publishes the flag and runs the application callback, then
            // the codec callbacks of type 1.
            lock();
            aini.init_flags |= AINI_DEC;
            call_locked(aini.app.dec);
            run_codec_slots(1);
            unlock();
            break;
        case AU_INIT_ALSA:
            log_printf("got an message : AU_INIT_ALSA");
            lock();
            aini.init_flags |= AINI_ALSA;
            unlock();
            break;
        default: log_printf("aini_task_func: unknown command"); break;
        }
    }
}

void aini_create_init_task()
{
    memset(&aini, 0, sizeof aini);
    // Type 0 is a real type (encoder), so the zeroes from memset would make the slots look taken.
    // They have to be set to -1 before anything registers.
    for (codec_slot &s : aini.slots)
        s = codec_slot{-1, nullptr, 0};
    aini.mutex_id = H(audio_cre_mtx());
    init_dtq = H(audio_cre_dtq(init_dtq_area, 8));
    // The mutex and the queue come first because the new task uses both as soon as it runs.
    // Priority 17 puts it ahead of the audio main task at 40, as lower numbers run first in this
    // kernel.
    const ID tid = audio_cre_tsk(aini_task_func, sizeof init_stack, init_stack, 17);
    init_tsk = H(tid);
    if (tid > 0) {
        task_name_set(tid, "audio_init_task");
        audio_act_tsk(tid);
    }
    init_trace("aini_create_init_task", "created");
}

// Returns 0 once the command is queued, which says nothing about the stage being finished. The
// queue holds 8 commands, and a sender finding it full waits.
int send_init(UW cmd)
{
    return init_dtq > 0 && audio_snd_dtq(init_dtq, VP_INT(cmd)) == E_OK ? 0 : -1;
}

}  // namespace

// The low four bits give a base count and the high four bits are added to it; the result is capped
// at 6. Code 0x17 gives 5 + 1 = 6. Code 0x12 gives 2 + 1 = 3, or 4 when even is set.
extern "C" UW audio_ch_mode_channels(UB code, int even)
{
    const UW low = code & 0xfu, lfe = code >> 4;
    UW base = low == 1 ? 1 : (low >= 3 && low <= 6) ? 4 : low == 7 ? 5 : 2;
    UW n = base + lfe;
    if (even && (n & 1u))
        n++;
    return n > 6 ? 6 : n;
}

// The hook is called once per infra command, in the init task, before the infra flag is set.
// Install it before that command is handled.
extern "C" void audio_set_test_cmd_hook(void (*fn)(void)) { test_cmd_hook = fn; }

// Returns 0 even when a step fails; failures show up in the log and as unset ids. The board
// configuration and the heaps are made before the init task, which reads the channel count right
// away.
extern "C" int audio_init(void)
{
    memset(&audio_bsp_cfg, 0, sizeof audio_bsp_cfg);
    memset(&dai_cfg, 0, sizeof dai_cfg);
    memset(&audio_clk, 0, sizeof audio_clk);
    memset(&audio_heaps, 0, sizeof audio_heaps);
    audio_debug_level = 0;
    if (cmdline_get_count("audbg") > 0) {
        UW v = 0;
        str_to_u32(cmdline_get_value("audbg", 1), &v);   // values count from 1
        if (v < AUDIO_DEBUG_LEVEL_MAX) {
            audio_debug_level = v;
        } else {
            log_printf("<AUD>: Wrong Audio debug level: 0x%x", unsigned(v));
            log_printf("<AUD>: Max level: 0x%x", unsigned(AUDIO_DEBUG_LEVEL_MAX));
            audio_debug_level = AUDIO_DEBUG_LEVEL_MAX;
        }
        log_printf("<AUD>: Audio debug level: 0x%x", unsigned(v));
    }
    aucodec_reset();
    aucodec_queue_reset();
    audio_beep_reset();
    audio_bsp_init();
    audio_heap_init();
    if (dai_dma_init() != 0)
        log_printf_color(COLOR_RED, "audio_init: DAI DMA handlers not registered");
    aini_create_init_task();
    return 0;
}

extern "C" int audio_infra_init(void)
{
    log_printf("audio infra code is ready in DRAM");
    return send_init(AU_INIT_INFRA);
}

extern "C" int audio_dec_init(void)
{
    log_printf("audio decoder code is ready in DRAM");
    return send_init(AU_INIT_DEC);
}

extern "C" int audio_enc_init(void)
{
    log_printf("audio encoder code is ready in DRAM");
    return send_init(AU_INIT_ENC);
}

extern "C" int audio_alsa_driver_init(void)
{
    log_printf("audio alsa is ready");
    return send_init(AU_INIT_ALSA);
}

// Uses the interrupt form of the send, which does not wait. The rest of the beep's shutdown is
// done by the init task when it takes the message.
extern "C" void audio_pwr_beep_done(void)
{
    if (init_dtq > 0)
        audio_ipsnd_dtq(init_dtq, VP_INT(AU_DMA_STOP));
}

// An entry left null keeps the callback stored earlier. A callback whose stage has already
// finished runs at once, in the caller's task and with the init mutex held, so it must not call
// back into functions that take that mutex.
extern "C" void audio_register_app_callback(const aini_app_callbacks *cb)
{
    lock();
    struct item {
        aini_cb fn;
        aini_cb *slot;
        UB flag;
    } items[4] = {{cb->beep_init, &aini.app.beep_init, AINI_BEEP_INIT},
                  {cb->infra, &aini.app.infra, AINI_INFRA},
                  {cb->dec, &aini.app.dec, AINI_DEC},
                  {cb->enc, &aini.app.enc, AINI_ENC}};
    for (item &i : items) {
        if (!i.fn)
            continue;
        *i.slot = i.fn;
        if (aini.init_flags & i.flag)
            call_locked(i.fn);
    }
    unlock();
}

// Takes the first free slot and returns -1 when all are in use. The function is only stored:
// registered after its stage has run, it is not called to catch up, unlike an application
// callback.
extern "C" int aini_register_init_callback(W type, void (*fn)(UW arg), UW arg)
{
    lock();
    int r = -1;
    for (codec_slot &s : aini.slots)
        if (s.type == -1) {
            s = codec_slot{type, fn, arg};
            r = 0;
            break;
        }
    unlock();
    return r;
}

// Mask 0x2f asks for bits 0 to 3 and bit 5; bit 4 (0x10) is not required.
extern "C" int aini_chksta_all_init_done(UW tries) { return check(0x2f, tries, "aini_chksta_all_init_done"); }
// Bit 0 is the infra stage, so the encoder and the decoder count as ready only when the
// infrastructure is up as well.
extern "C" int aini_chksta_enc_init_done(UW tries) { return check(0x03, tries, "aini_chksta_enc_init_done"); }
extern "C" int aini_chksta_dec_init_done(UW tries) { return check(0x05, tries, "aini_chksta_dec_init_done"); }
extern "C" int aini_chksta_infra_init_done(UW tries) { return check(0x01, tries, "aini_chksta_infra_init_done"); }

extern "C" int aini_chk_for_exit(void)
{
    if (aini.init_flags == 0x1f) {
        log_printf("exit aini");
        return 0;
    }
    return -1;
}

extern "C" UB aini_get_flags(void)
{
    lock();
    const UB f = aini.init_flags;
    unlock();
    return f;
}
