// The audio input task: the receive DMA ring, frames through the input's effect chain into the
// ports of its output list, the stop with its last-of-frame mark, rate changes and the
// capture-clock correction.
#include <string.h>

#include <arch/cache.h>
#include <core/print.h>
#include <zq4/regs/dai.h>

#include "audio/ain.h"
#include "audio/aout.h"
#include "audio/au_init.h"
#include "audio/aucodec.h"

ain_ctx_t ain_ctx;
ain_bypass_t ain_bypass;
ain_out_info_t ain_out_info;

namespace {

au_task inst;
audio_chain chain;
ID ain_mtx;
au_link out_list;
W *work[2];
UB *dma_block;
dai_dma_desc *descs;
UW *reports;
UB *bufs[AIN_DMA_BUFS];
UW last_dma_time;
audio_effect fine_effect;
effect_src_fine_cfg fine_cfg;
au_conv conv;

constexpr UB X = AU_STATE_INVALID;
// Next state by [state][command].
constexpr UB cmd_table[4][7] = {
    {AU_READY, X, X, X, X, X, X},
    {AU_READY, AU_PROC, X, AU_IDLE, X, AU_READY, X},
    {X, X, AU_STOP, X, X, AU_PROC, X},
    {X, X, X, X, X, AU_STOP, AU_READY},
};

void lock() { audio_loc_mtx(ain_mtx); }
void unlock() { audio_unl_mtx(ain_mtx); }

UW buf_bytes() { return ain_ctx.hw_channels * (ain_ctx.frame_size + ain_ctx.max_adjust) * 4; }
UW frame_len_bytes(UW samples) { return ain_ctx.hw_channels * samples * 4; }

void dma_setup()
{
    UB *b = reinterpret_cast<UB *>((reinterpret_cast<uintptr_t>(dma_block) & ~uintptr_t(7)) + 8);
    const UW stride = ain_ctx.hw_channels * (ain_ctx.frame_size + AIN_MAX_ADJUST) * 4;
    for (UW i = 0; i < AIN_DMA_BUFS; i++) {
        bufs[i] = b + i * stride;
        if (reinterpret_cast<uintptr_t>(bufs[i]) % 8)
            log_printf("AIN: Error!! DMA buf ptr is not 8 byte alignment");
    }
    for (UW i = 0; i < AIN_DMA_BUFS; i++) {
        dai_dma_desc &d = descs[i];
        d.src = DAI_RX_FIFO_BUS;
        d.dst = UW(reinterpret_cast<uintptr_t>(bufs[i]));
        d.next = UW(reinterpret_cast<uintptr_t>(&descs[(i + 1) % AIN_DMA_BUFS]));
        d.report = UW(reinterpret_cast<uintptr_t>(&reports[i]));
        d.length = frame_len_bytes(ain_ctx.frame_size);
        d.attr = DAI_DESC_ATTR_RX;
        reports[i] = 0;
        memset(bufs[i], 0, stride);
    }
    cache_clean_d_range(bufs[0], stride * AIN_DMA_BUFS);
}

void reset_bookkeeping()
{
    ain_ctx.pending = 0;
    ain_ctx.dma_widx = ain_ctx.dma_ridx = 0;
    ain_ctx.dwnsmp_cnt = ain_ctx.upsmp_cnt = 0;
    ain_ctx.taken = 0;
    ain_ctx.silence_due = 0;
}

void rx_off()
{
    if (ain_ctx.rx_enabled) {
        ain_ctx.rx_enabled = 0;
        dai_rx_disable();
    }
}

// Under the output list's mutex: can every enabled port take a frame? -1: an enabled port is
// full; -2: no port to deliver to.
int outputs_ready(UW samples)
{
    int ready = 0;
    for (au_port *p = out_list.readers; p; p = p->next) {
        au_node *n = p->owner;
        n->room = 0xff;
        if (p->state == AU_PORT_PREVIEW) {
            ready++;
        } else if (p->state == AU_PORT_ENABLED && n->unit) {
            if (abu_chk_writable(n->unit, samples) != 0)
                return -1;
            n->room = 0;
            ready++;
        }
    }
    return ready > 0 ? 0 : -2;
}

void write_ports(const W *frame, UW samples, UW channels, UW last)
{
    for (au_port *p = out_list.readers; p; p = p->next)
        if (p->owner->room == 0)
            abu_write(p->owner, frame, 4, samples, samples, channels, last);
}

void frame_update(UW idx)
{
    dai_dma_desc &d = descs[idx];
    const UW actual = d.length / 4 / ain_ctx.hw_channels;
    if (actual != ain_ctx.frame_size) {
        fine_effect.out_samples = ain_ctx.frame_size;
        chain.enable_mask |= 1u << AIN_SLOT_FINE;
    } else {
        chain.enable_mask &= ~(1u << AIN_SLOT_FINE);
    }
    chain.in_samples = actual;
    lock();
    const W diff = ain_ctx.upsmp_cnt - ain_ctx.dwnsmp_cnt;
    ain_ctx.upsmp_cnt = diff > 0 ? diff : 0;
    ain_ctx.dwnsmp_cnt = diff < 0 ? -diff : 0;
    UW len = ain_ctx.frame_size;
    if (ain_ctx.dwnsmp_cnt > 0) {
        const UW add = UW(ain_ctx.dwnsmp_cnt) < ain_ctx.max_adjust ? UW(ain_ctx.dwnsmp_cnt) : ain_ctx.max_adjust;
        len += add;
        ain_ctx.dwnsmp_cnt -= W(add);
    } else if (ain_ctx.upsmp_cnt > 0) {
        const UW sub = UW(ain_ctx.upsmp_cnt) < ain_ctx.max_adjust ? UW(ain_ctx.upsmp_cnt) : ain_ctx.max_adjust;
        len -= sub;
        ain_ctx.upsmp_cnt -= W(sub);
    }
    unlock();
    d.length = frame_len_bytes(len);
}

// One frame from DMA buffer idx: convert, run the chain, write the ports that have room.
void deliver(UW idx, UW last)
{
    audio_loc_mtx(out_list.readers_mtx);
    if (outputs_ready(chain.out_samples) != 0) {   // an enabled port full: the frame is dropped
        log_printf("ain desc full");
        audio_unl_mtx(out_list.readers_mtx);
        return;
    }
    const UW samples = chain.in_samples;
    conv.in = bufs[idx];
    conv.out = work[0];
    conv.in_samples = conv.out_samples = samples;
    au_sample_convert(&conv);
    chain_run(&chain);
    write_ports(work[0], chain.out_samples, chain.out_channels, last);
    ain_ctx.frames_out++;
    audio_unl_mtx(out_list.readers_mtx);
}

void deliver_silence()
{
    audio_loc_mtx(out_list.readers_mtx);
    if (outputs_ready(ain_ctx.frame_size) == 0) {
        memset(work[1], 0, ain_out_info.channels * ain_ctx.frame_size * 4);
        write_ports(work[1], ain_ctx.frame_size, ain_out_info.channels, 0);
        ain_ctx.frames_out++;
        ain_ctx.silence_due--;
    }
    audio_unl_mtx(out_list.readers_mtx);
}

// The buffers the ring completed and the input has not taken. More than the ring can hold
// intact means the DMA overwrote unread buffers: skip to the oldest intact one and owe a frame
// of silence for each lost buffer, so the stream keeps its length.
void account_pending()
{
    const UW done = dai_dma[DAI_DMA_RX].done_count;
    UW pending = done - ain_ctx.taken;
    if (pending > AIN_DMA_BUFS - 1) {
        const UW lost = pending - (AIN_DMA_BUFS - 1);
        log_printf("[AIN] DMA is full");
        ain_ctx.overruns += lost;
        ain_ctx.silence_due += lost;
        ain_ctx.taken += lost;
        ain_ctx.dma_ridx = UB((ain_ctx.dma_ridx + lost) % AIN_DMA_BUFS);
        pending = AIN_DMA_BUFS - 1;
    }
    ain_ctx.pending = pending;
    ain_ctx.dma_widx = UB(done % AIN_DMA_BUFS);
}

// One pass: a frame of owed silence, or the next completed buffer. false: nothing done.
bool consume_one(UW last)
{
    audio_loc_mtx(out_list.readers_mtx);
    const int ready = outputs_ready(ain_ctx.frame_size);
    audio_unl_mtx(out_list.readers_mtx);
    if (ready != 0) {
        log_printf("ain check output chain fail");
        return false;
    }
    if (ain_ctx.silence_due > 0) {
        deliver_silence();
        return true;
    }
    if (ain_ctx.pending == 0)
        return false;
    const UW idx = ain_ctx.dma_ridx;
    ain_ctx.pending--;
    ain_ctx.taken++;
    cache_flush_d_range(bufs[idx], buf_bytes());
    frame_update(idx);
    deliver(idx, last);
    ain_ctx.dma_ridx = UB((idx + 1) % AIN_DMA_BUFS);
    return true;
}

void loopback_check()
{
    if (!ain_bypass.bypass_on || ain_bypass.aout_started || !out_list.readers)
        return;
    au_buf_unit *u = out_list.readers->owner->unit;
    if (u && abu_desc_queued(u) >= ain_bypass.bypass_threshold) {
        aout_task_start();
        lock();
        ain_bypass.aout_started = 1;
        unlock();
    }
}

void dma_trace()
{
    const UW now = audio_now_ms();
    if (audio_debug_level & (1u << AUDBG_AIN_DMA))
        log_printf_color(COLOR_YELLOW, "<AUD>: [%d], diff: [%d] %s, idx: %d", int(now), int(now - last_dma_time),
                         "ain_proc2proc", 0);
    last_dma_time = now;
}

// ---- transitions ----

void idle2ready(au_task *)
{
    au_trace(AUDBG_AIN, "ain_idle2ready");
    dma_setup();
    reset_bookkeeping();
}

void ready2idle(au_task *)
{
    au_trace(AUDBG_AIN, "ain_ready2idle");
    reset_bookkeeping();
    rx_off();
}

void ready2proc(au_task *t)
{
    au_trace(AUDBG_AIN, "ain_ready2proc");
    effect_profile_start(t);
    for (UW i = 0; i < AIN_DMA_BUFS; i++)
        descs[i].attr &= ~DAI_DESC_STOP;
    // The ring starts over (the sample-count requests made while READY stay).
    ain_ctx.pending = 0;
    ain_ctx.dma_widx = ain_ctx.dma_ridx = 0;
    ain_ctx.taken = 0;
    ain_ctx.silence_due = 0;
    ain_ctx.stopping = 0;
    dai_rx_fifo_reset();
    dai_dma_xfr(DAI_DMA_RX, descs, DAI_DMA_RX_CH, AIN_DMA_BUFS, nullptr, 0);
    if (ain_ctx.pure_mode == 1) {
        dai_rx_enable();
        ain_ctx.rx_enabled = 1;
        ain_ctx.rx_start_time = audio_now_ms();
    } else if (ain_ctx.start_hook) {
        ain_ctx.start_hook(0, 0);
    }
    last_dma_time = audio_now_ms();
}

void proc2proc(au_task *)
{
    dma_trace();
    account_pending();
    const UW passes = ain_ctx.pending + ain_ctx.silence_due >= 2 ? 2 : 1;
    for (UW i = 0; i < passes; i++)
        if (!consume_one(0))
            break;
    loopback_check();
}

void proc2stop(au_task *)
{
    au_trace(AUDBG_AIN, "ain_proc2stop");
    ain_ctx.stopping = 1;
}

// A frame completed after the stop command: one pass, then the stop bits, so that the DMA ends
// after the transfer in progress. The bits are set even when no port could take the frame:
// otherwise a stop without a ready consumer would never end.
void stop2stop(au_task *)
{
    dma_trace();
    account_pending();
    consume_one(0);
    for (UW i = 0; i < AIN_DMA_BUFS; i++)
        descs[i].attr |= DAI_DESC_STOP;
}

// Waits (bounded) until every enabled port can take a frame.
bool wait_room()
{
    for (UW i = 0; i < 250; i++) {
        audio_loc_mtx(out_list.readers_mtx);
        const int r = outputs_ready(ain_ctx.frame_size);
        audio_unl_mtx(out_list.readers_mtx);
        if (r == 0)
            return true;
        if (r == -2)
            break;
        dly_tsk(4);
    }
    log_printf("ain check output chain fail");
    return false;
}

// The DMA reported the stop; its last buffer comes with this event. What is owed or pending is
// delivered (waiting for room: the input is stopping, nothing else needs it), the last buffer
// marked last-of-frame, so that the stream ends with every frame the DMA captured.
void stop2ready(au_task *t)
{
    au_trace(AUDBG_AIN, "ain_stop2ready");
    account_pending();
    while (ain_ctx.silence_due > 0 && wait_room())
        deliver_silence();
    while (ain_ctx.pending > 1 && wait_room())
        consume_one(0);
    if (ain_ctx.pending > 0 && wait_room())
        consume_one(1);
    reset_bookkeeping();
    ain_ctx.stopping = 0;
    rx_off();
    effect_profile_stop(t, "AIN");
}

const au_op matrix[16] = {
    au_task_nop, idle2ready, au_task_nop, au_task_nop,   // from IDLE
    ready2idle, idle2ready, ready2proc, au_task_nop,     // from READY (READY->READY rebuilds the ring)
    au_task_nop, au_task_nop, proc2proc, proc2stop,      // from PROC
    au_task_nop, stop2ready, au_task_nop, stop2stop,     // from STOP
};

void cmd_parse(au_task *t) { au_cmd_parse(t, cmd_table); }

void task_entry(VP_INT) { au_task_loop(&inst); }

void *heap(ID id, UW size) { return audio_heap_take(id, size); }

}  // namespace

extern "C" int audio_rate_shift(UW rate)
{
    switch (rate) {
    case 48000: case 44100: case 32000: return 2;
    case 24000: case 22050: case 16000: return 3;
    case 12000: case 11025: case 8000: return 4;
    default:
        log_printf_color(COLOR_RED, "Audio doesn't support this sample rate !!!");
        return -1;
    }
}

extern "C" au_task *ain_task_inst(void) { return &inst; }
extern "C" audio_chain *ain_chain(void) { return &chain; }
extern "C" au_link *ain_output_link(void) { return &out_list; }

extern "C" int ain_init(void)
{
    memset(&inst, 0, sizeof inst);
    memset(&ain_ctx, 0, sizeof ain_ctx);
    memset(&ain_bypass, 0, sizeof ain_bypass);
    memset(&chain, 0, sizeof chain);
    const UW mode = audio_bsp_cfg.ain_ch_mode[0] | audio_bsp_cfg.ain_ch_mode[1] << 4;
    ain_ctx.hw_channels = UB(audio_mode_dma_channels(mode));
    const UW lanes = ain_ctx.hw_channels <= 2 ? 0 : ain_ctx.hw_channels <= 4 ? 1 : 2;
    if (dai_get_lanes() != lanes)
        dai_set_lanes(lanes);
    ain_ctx.frame_size = 1024;
    ain_ctx.max_adjust = AIN_MAX_ADJUST;
    ain_bypass.bypass_threshold = 8;
    ain_ctx.base_frame = 4096;
    ain_ctx.pure_mode = 1;
    const UW ch = audio_bsp_cfg.channels;
    chain.in_channels = chain.out_channels = ch;
    chain.in_samples = chain.out_samples = 1024;
    const ID cached = audio_heaps.cached_heap_id, nc = audio_heaps.noncached_heap_id;
    const UW work_bytes = ch * (AIN_MAX_ADJUST + AIN_MAX_FRAME) * 4 + 8;
    work[0] = static_cast<W *>(heap(cached, work_bytes));
    work[1] = static_cast<W *>(heap(cached, work_bytes));
    dma_block = static_cast<UB *>(heap(cached, (ain_ctx.hw_channels * (AIN_MAX_FRAME + 8) * 4 + 40) * AIN_DMA_BUFS));
    void *dblk = heap(nc, 1024), *rblk = heap(nc, 704);
    ain_mtx = audio_cre_mtx();
    // Every block is checked: a missing one stops the input here rather than in the DMA.
    if (!work[0] || !work[1] || !dma_block || !dblk || !rblk || ain_mtx <= 0 ||
        au_link_init(&out_list, nullptr, nullptr, nullptr) != 0) {
        log_printf_color(COLOR_RED, "ain_init: out of memory, the audio input is not created");
        return -1;
    }
    descs = reinterpret_cast<dai_dma_desc *>((reinterpret_cast<uintptr_t>(dblk) & ~uintptr_t(7)) + 8);
    reports = reinterpret_cast<UW *>((reinterpret_cast<uintptr_t>(rblk) & ~uintptr_t(7)) + 8);
    chain.in_buffer = work[0];
    ain_out_info = ain_out_info_t{1024, ch, work[0], &out_list};
    // The conversion from the DMA layout into the chain's planes.
    memset(&conv, 0, sizeof conv);
    conv.in_channels = ain_ctx.hw_channels;
    conv.out_channels = ch;
    memcpy(conv.in_map, audio_in_src_map(mode), 6);
    memcpy(conv.out_map, audio_canon_map(AUDIO_CH_MODE_MAX), 6);
    conv.in_interleaved = 1;
    conv.shift = dai_cfg.word_mode == 3 ? 0 : 16;
    fine_cfg.spacing = 128;
    inst.pre = cmd_parse;
    inst.matrix = matrix;
    inst.nstates = 4;
    inst.info = &ain_out_info;
    inst.chain = &chain;
    return au_task_create(&inst, task_entry, 32, 64, 1056, "audio_input_process_task");
}

extern "C" int ain_install_effects(au_task *t)
{
    chain_reset(&chain);
    int r = effect_volume_install(t, &chain, AIN_SLOT_VOLUME);
    r |= effect_pwr_meter_install(t, &chain, AIN_SLOT_METER, ain_effect_pwr_meter_report);
    effect_src_fine_install(t, &chain, AIN_SLOT_FINE, &fine_effect, &fine_cfg);
    r |= effect_stereo_install(t, &chain, AIN_SLOT_STEREO);
    r |= audio_effect_calibre_install(t, &chain, AIN_SLOT_CALIBRE);
    r |= audio_effect_noise_gate_install(t, &chain, AIN_SLOT_GATE);
    return r ? -1 : 0;
}

namespace {

int post(UH cmd, const char *name)
{
    au_trace(AUDBG_AIN, name);
    return au_task_send_cmd(inst.dtq_id, inst.mpl_id, cmd, 0, 0);
}

}  // namespace

extern "C" int ain_setup(void) { return post(AU_CMD_SETUP, "ain_setup"); }
extern "C" int ain_start(void) { return post(AU_CMD_START, "ain_start"); }
extern "C" int ain_stop(void) { return post(AU_CMD_STOP, "ain_stop"); }
extern "C" int ain_close(void) { return post(AU_CMD_CLOSE, "ain_close"); }
extern "C" void ain_dma_done(void) { au_task_send_msg(inst.dtq_id, AU_MSG_DMA_DONE); }
extern "C" void ain_dma_stop(void) { au_task_send_msg(inst.dtq_id, AU_MSG_DMA_STOP); }
extern "C" int ain_chksta_idle(void) { return inst.state == AU_IDLE ? 0 : 1; }
extern "C" int ain_chksta_ready(void) { return inst.state == AU_READY ? 0 : 1; }
extern "C" int ain_chksta_proc(void) { return inst.state == AU_PROC ? 0 : 1; }
extern "C" void ain_get_state(UW *out) { *out = inst.state; }

extern "C" int ain_task_start(void)
{
    lock();
    int r = 0;
    if (ain_ctx.start_count == 0) {
        UW waits = 0;
        while (inst.state != AU_READY) {
            if (++waits > 101) {
                log_printf("ain task start time out");
                r = -1;
                break;
            }
            dly_tsk(4);
        }
        if (r == 0) {
            ain_start();
            ain_ctx.start_count = 1;
        }
    } else {
        ain_ctx.start_count++;
    }
    au_trace_p(AUDBG_AIN, "ain_task_start", ain_ctx.start_count, r);
    unlock();
    return r;
}

extern "C" int ain_task_stop(void)
{
    lock();
    int r;
    ain_ctx.start_count--;
    if (ain_ctx.start_count == 0) {
        if (inst.state == AU_PROC) {
            ain_stop();
            r = 0;
        } else {
            log_printf("ain is not proc state! %d", int(inst.state));
            r = -1;
        }
    } else if (ain_ctx.start_count < 0) {
        log_printf("ain is stopped without starting! cnt: %d", int(ain_ctx.start_count));
        ain_ctx.start_count = 0;
        r = -3;
    } else {
        r = -2;
    }
    au_trace_p(AUDBG_AIN, "ain_task_stop", ain_ctx.start_count, r);
    unlock();
    return r;
}

extern "C" int audio_ain_latency_finetune_change_frmsize(UW rate)
{
    const int s = audio_rate_shift(rate);
    if (s < 0)
        return -1;
    const UW f = ain_ctx.base_frame >> s;
    // The ring and the work buffers are sized for frames of up to 1024 samples.
    if (f == 0 || f > AIN_MAX_FRAME) {
        log_printf_color(COLOR_RED, "ain: frame of %d samples refused (at most %d)", int(f), int(AIN_MAX_FRAME));
        return -1;
    }
    lock();
    ain_ctx.frame_size = f;
    chain.in_samples = chain.out_samples = f;
    ain_out_info.frame_size = f;
    unlock();
    return 0;
}

extern "C" int ain_change_frmsize(UW rate)
{
    const int s = audio_rate_shift(rate);
    if (s < 0 || audio_ain_latency_finetune_change_frmsize(rate) != 0)
        return -1;
    lock();
    for (au_port *p = out_list.readers; p; p = p->next) {
        au_buf_unit *u = p->owner->unit;
        if (!u)
            continue;
        const int s2 = audio_rate_shift(u->sample_rate);
        if (s2 < 0)
            break;
        u->samples = s2 < s ? u->samples >> (s - s2) : u->samples << (s2 - s);
        u->sample_rate = rate;
    }
    unlock();
    return 0;
}

extern "C" int aio_reconfigure(void (*change)(UW), UW arg)
{
    if (aout_chksta_ready() != 0 || ain_chksta_ready() != 0) {
        log_printf("Aout/Ain is not at ready state!");
        return -2;
    }
    aout_close();
    ain_close();
    UW polls = 0;
    while (aout_chksta_idle() != 0 || ain_chksta_idle() != 0) {
        if (++polls > 100) {
            log_printf("Can't close aout/ain !");
            return -1;
        }
        dly_tsk(2);
    }
    change(arg);
    aout_setup();
    ain_setup();
    return 0;
}

extern "C" int aio_change_sfreq(UW rate)
{
    if (rate == dai_cfg.sample_rate)
        return 1;
    // An unsupported rate is refused before input or output is closed.
    UB pair[2] = {0xff, 0xff};
    aucodec_clock_for_rate(rate, pair);
    if (audio_rate_shift(rate) < 0 || pair[0] >= AUDIO_MCLK_ENTRIES) {
        log_printf("aio_change_sfreq: %d Hz is not supported", int(rate));
        return -3;
    }
    return aio_reconfigure(
        [](UW r) {
            aout_change_frmsize(r);
            ain_change_frmsize(r);
            dai_cfg.sample_rate = r;
            dai_set_sample_rate(r);
            audio_clk_apply();
            dai_clk_program();
            aucodec_set_rate_all(r);
        },
        rate);
}

extern "C" void set_ain_upsmp_cnt(W n)
{
    lock();
    ain_ctx.upsmp_cnt += n;
    unlock();
}

extern "C" void set_ain_dwnsmp_cnt(W n)
{
    lock();
    if (ain_ctx.max_adjust != 0)
        ain_ctx.dwnsmp_cnt += n;
    unlock();
}

extern "C" void get_ain_dwnsmp_cnt(W *out)
{
    lock();
    *out = ain_ctx.dwnsmp_cnt;
    unlock();
}

extern "C" void setup_ain_dwnsmp(UW shift)
{
    lock();
    ain_ctx.dwnsmp_cnt = ain_ctx.upsmp_cnt = 0;
    ain_ctx.max_adjust = 0;
    if (shift != 0) {
        if (shift < 7)
            shift = 7;
        ain_ctx.max_adjust = ain_ctx.frame_size >> shift;
        if (ain_ctx.max_adjust > AIN_MAX_ADJUST)
            ain_ctx.max_adjust = AIN_MAX_ADJUST;
        fine_cfg.spacing = 1u << shift;
    }
    unlock();
}

extern "C" int ain_send_pseudo_lof(au_port *port)
{
    au_buf_unit *u = port->owner->unit;
    UW polls = 0;
    while (abu_chk_free(u, 1) != 0) {
        if (++polls > 100) {
            log_printf("Polling ABU room empty timeout");
            break;
        }
        dly_tsk(4);
    }
    au_buf_desc *d = u->wr_desc;
    if (!d || d == reinterpret_cast<au_buf_desc *>(-1) || d == reinterpret_cast<au_buf_desc *>(-2))
        d = abu_get_free(u);
    if (d == reinterpret_cast<au_buf_desc *>(-1) || d == reinterpret_cast<au_buf_desc *>(-2))
        return -1;
    memset(d->data, 0, u->samples * 4 * ain_out_info.channels);
    d->lof = 1;
    d->planes = ain_out_info.channels;
    abu_send(u, d, u->samples * 4 * ain_out_info.channels);
    return 0;
}

extern "C" UW get_ain_first_pts(void)
{
    lock();
    unlock();
    return 0;
}

extern "C" void ain_set_levels(UW lp, UW rp, UW lpk, UW rpk)
{
    lock();
    ain_ctx.left_power = lp;
    ain_ctx.right_power = rp;
    ain_ctx.left_peak = lpk;
    ain_ctx.right_peak = rpk;
    unlock();
}

extern "C" void ain_get_levels(UW out[4])
{
    lock();
    out[0] = ain_ctx.left_power;
    out[1] = ain_ctx.right_power;
    out[2] = ain_ctx.left_peak;
    out[3] = ain_ctx.right_peak;
    unlock();
}

extern "C" void ain_set_start_mode(UB pure_mode, void (*hook)(UW, UW))
{
    lock();
    ain_ctx.pure_mode = pure_mode;
    ain_ctx.start_hook = hook;
    unlock();
}

extern "C" int ain_dai_rx_enable(void)
{
    if (inst.state != AU_PROC || ain_ctx.rx_enabled)
        return -1;
    dai_rx_enable();
    ain_ctx.rx_enabled = 1;
    ain_ctx.rx_start_time = audio_now_ms();
    return 0;
}
