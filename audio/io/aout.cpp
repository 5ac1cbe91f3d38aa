// The audio output task: prefill, one fill per played DMA buffer, sources joining a running
// ring, the stop at the last filled buffer, and the loop-back port from the audio input.
#include <string.h>

#include <arch/cache.h>
#include <core/print.h>
#include <zq4/regs/dai.h>

#include "audio/ain.h"
#include "audio/aout.h"
#include "audio/au_hw.h"
#include "audio/au_init.h"

aout_ctx_t aout_ctx;

namespace {

au_task inst;
audio_chain chain;
ID aout_mtx;
au_link in_list;
W *work1;      // the mix (planar)
UB *work2;     // a converted frame
W *mixbuf;     // one more source before it is added
UB *dma_block;
dai_dma_desc *descs;
UW *reports;
UW stamps[AOUT_DMA_BUFS];
UB *bufs[AOUT_DMA_BUFS];
UW last_dma_time;
au_node lb_in, lb_out;
au_buf_unit lb_unit;
au_conv conv;

constexpr UB X = AU_STATE_INVALID;
constexpr UB cmd_table[4][7] = {
    {AU_READY, X, X, X, X, X, X},
    {X, AU_PROC, X, AU_IDLE, X, X, X},
    {X, X, AU_STOP, X, X, AU_PROC, X},
    {X, X, X, X, X, AU_STOP, AU_READY},
};

void lock() { audio_loc_mtx(aout_mtx); }
void unlock() { audio_unl_mtx(aout_mtx); }

UW bps() { return aout_ctx.word32 ? 4 : 2; }
UW buf_stride() { return (aout_ctx.hw_channels * bps() * (AOUT_MAX_FRAME + 1 + 8)) & ~3u; }
UW frame_bytes() { return bps() * aout_ctx.hw_channels * (aout_ctx.frame_size + aout_ctx.odd_pad); }

void dma_setup()
{
    for (UW i = 0; i < aout_ctx.dma_count; i++) {
        dai_dma_desc &d = descs[i];
        d.src = UW(reinterpret_cast<uintptr_t>(bufs[i]));
        d.dst = DAI_TX_FIFO_BUS;
        d.next = UW(reinterpret_cast<uintptr_t>(&descs[(i + 1) % aout_ctx.dma_count]));
        d.report = UW(reinterpret_cast<uintptr_t>(&reports[i]));
        d.length = frame_bytes();
        d.attr = DAI_DESC_ATTR_TX;
        reports[i] = 0;
        memset(bufs[i], 0, buf_stride());
    }
    cache_clean_d_range(bufs[0], buf_stride() * aout_ctx.dma_count);
}

void reset()
{
    for (UW &s : stamps)
        s = 0xffffffffu;
    aout_ctx.stopping = aout_ctx.running = 0;
    aout_ctx.fill_idx = aout_ctx.play_idx = 0;
    aout_ctx.queued = 0;
    ain_bypass.aout_started = 0;
    aout_ctx.reset_done = 1;
}

void tx_off()
{
    if (aout_ctx.tx_enabled) {
        aout_ctx.tx_enabled = 0;
        dai_tx_disable();
    }
}

UW port_samples(const au_port *p) { return p->owner->unit ? abu_samples_readable(p->owner->unit) : 0; }
bool active(const au_port *p) { return p->state == AU_PORT_ENABLED && p->owner->unit; }

// Reads up to `want` samples per channel of one source into dst (zeros after what it had).
UW read_source(au_port *p, W *dst, UW want, UW *lof)
{
    const UW ch = chain.in_channels;
    memset(dst, 0, ch * want * 4);
    return abu_read_avail(p->owner, dst, want, ch, lof, want);
}

// Mixes the sources into work1 and runs the chain; false when no source counts.
bool mix_sources(bool prefill, bool joined_only)
{
    const UW f = aout_ctx.frame_size, ch = chain.in_channels;
    au_port *src[8];
    UW n = 0;
    for (au_port *p = in_list.writers; p && n < 8; p = p->next) {
        if (!active(p))
            continue;
        if (prefill) {
            if (port_samples(p) < f)
                return false;
            src[n++] = p;
        } else if ((!joined_only || p->joined) && port_samples(p) > 0) {
            src[n++] = p;
        }
    }
    if (n == 0)
        return false;
    memset(work1, 0, ch * f * 4);
    for (UW i = 0; i < n; i++) {
        UW lof = 0;
        if (i == 0) {
            read_source(src[i], work1, f, &lof);
        } else {
            read_source(src[i], mixbuf, f, &lof);
            mix_add(work1, mixbuf, ch, f);
        }
        if (prefill)
            src[i]->joined = 1;
    }
    chain.in_samples = f;
    chain_run(&chain);
    return true;
}

void complete_buffer(UB idx)
{
    cache_clean_d_range(bufs[idx], buf_stride());
    aout_ctx.queued++;
    aout_ctx.fill_idx = UB((idx + 1) % aout_ctx.dma_count);
}

// Converts the chain's output into the DMA layout, frame by frame into the buffers from fill_idx.
UW place_output()
{
    const UW f = aout_ctx.frame_size;
    const UW total = chain.out_samples;
    conv.in = work1;
    conv.in_channels = chain.out_channels;
    conv.in_samples = conv.out_samples = total;
    conv.out = work2;
    au_sample_convert(&conv);
    const UW fb = frame_bytes();
    UW done = 0, filled = 0;
    while (done < total) {
        const UB idx = aout_ctx.fill_idx;
        const UW n = total - done < f ? total - done : f;
        memset(bufs[idx], 0, fb);
        memcpy(bufs[idx], work2 + done * aout_ctx.hw_channels * bps(), n * aout_ctx.hw_channels * bps());
        complete_buffer(idx);
        done += n;
        filled++;
    }
    return filled;
}

UW fill(bool prefill)
{
    if (!mix_sources(prefill, !prefill)) {
        const UB idx = aout_ctx.fill_idx;
        memset(bufs[idx], 0, frame_bytes());
        complete_buffer(idx);
        return 0;
    }
    return place_output();
}

// Sources that became active while the ring plays are mixed into the buffers already queued,
// from two ahead of the one playing, then fill with the others.
void join()
{
    for (au_port *p = in_list.writers; p; p = p->next) {
        if (!active(p) || p->joined)
            continue;
        UB at = UB((aout_ctx.play_idx + 2) % aout_ctx.dma_count);
        const UW f = aout_ctx.frame_size, ch = chain.in_channels;
        while (at != aout_ctx.fill_idx && port_samples(p) > 0) {
            UW lof = 0;
            read_source(p, mixbuf, f, &lof);
            mix_planar_into_dma(conv.in_map, conv.out_map, bufs[at], mixbuf, aout_ctx.hw_channels, ch, f,
                                aout_ctx.word32 ? 0 : 1);
            cache_clean_d_range(bufs[at], buf_stride());
            at = UB((at + 1) % aout_ctx.dma_count);
            if (lof)
                break;
        }
        if (at == aout_ctx.fill_idx || port_samples(p) == 0)
            p->joined = 1;
    }
}

// ---- transitions ----

void idle2ready(au_task *)
{
    au_trace(AUDBG_AOUT, "aout_idle2ready");
    UB *b = reinterpret_cast<UB *>((reinterpret_cast<uintptr_t>(dma_block) & ~uintptr_t(7)) + 8);
    for (UW i = 0; i < aout_ctx.dma_count; i++) {
        bufs[i] = b + i * buf_stride();
        if (reinterpret_cast<uintptr_t>(bufs[i]) % 8)
            log_printf("AOUT: Error!! DMA buf ptr is not 8 byte alignment");
    }
    dma_setup();
    aout_ctx.stopping = aout_ctx.running = 0;
    aout_ctx.fill_idx = aout_ctx.play_idx = 0;
    aout_ctx.reset_done = 0;
    for (UW &s : stamps)
        s = 0xffffffffu;
}

void ready2proc(au_task *t)
{
    au_trace(AUDBG_AOUT, "aout_ready2proc");
    effect_profile_start(t);
    aout_ctx.stopping = 0;
    aout_ctx.running = 1;
    aout_ctx.queued = 1;
    for (UW i = 0; i + 1 < aout_ctx.dma_count; i++)
        descs[i].attr &= ~DAI_DESC_STOP;
    audio_loc_mtx(in_list.writers_mtx);
    UW n = aout_ctx.prefill_frames * aout_ctx.frame_size;
    for (au_port *p = in_list.writers; p; p = p->next)
        if (active(p) && port_samples(p) < n)
            n = port_samples(p);
    for (UW i = 0; i < n / aout_ctx.frame_size; i++)
        fill(true);
    for (au_port *p = in_list.writers; p; p = p->next)
        if (active(p))
            p->joined = 1;
    audio_unl_mtx(in_list.writers_mtx);
    dai_dma_xfr(DAI_DMA_TX, descs, DAI_DMA_TX_CH, aout_ctx.dma_count, stamps, 0);
    dai_tx_enable();
    aout_ctx.tx_enabled = 1;
    last_dma_time = audio_now_ms();
    if (ain_bypass.bypass_on)
        log_printf("AIN to AOUT loopback latency %d", int(audio_now_ms() - ain_ctx.rx_start_time));
}

void proc2proc(au_task *)
{
    const UW now = audio_now_ms();
    if (audio_debug_level & (1u << AUDBG_AOUT_DMA))
        log_printf_color(COLOR_YELLOW, "<AUD>: [%d], diff: [%d] %s, idx: %d", int(now), int(now - last_dma_time),
                         "aout_proc2proc", 0);
    last_dma_time = now;
    if (aout_ctx.queued)
        aout_ctx.queued--;
    aout_ctx.play_idx = UB((aout_ctx.play_idx + 1) % aout_ctx.dma_count);
    if (aout_ctx.play_idx == aout_ctx.fill_idx) {
        log_printf_color(COLOR_RED, "aout_proc2proc DMA empty!!");
        aout_ctx.empty_count++;
    }
    if (aout_ctx.queued < aout_ctx.dma_count) {
        audio_loc_mtx(in_list.writers_mtx);
        fill(false);
        join();
        audio_unl_mtx(in_list.writers_mtx);
    }
}

void proc2stop(au_task *)
{
    au_trace(AUDBG_AOUT, "aout_proc2stop");
    aout_ctx.stopping = 1;
    aout_ctx.running = 0;
    aout_ctx.fill_idx = UB((aout_ctx.fill_idx + aout_ctx.dma_count - 1) % aout_ctx.dma_count);
    descs[aout_ctx.fill_idx].attr |= DAI_DESC_STOP;
}

void stop2stop(au_task *)
{
    aout_ctx.fill_idx = UB((aout_ctx.fill_idx + 1) % aout_ctx.dma_count);
    descs[aout_ctx.fill_idx].attr |= DAI_DESC_STOP;
    memset(bufs[aout_ctx.fill_idx], 0, buf_stride());
    cache_clean_d_range(bufs[aout_ctx.fill_idx], buf_stride());
    aout_ctx.play_idx = UB((aout_ctx.play_idx + 1) % aout_ctx.dma_count);
}

void stop2ready(au_task *t)
{
    au_trace(AUDBG_AOUT, "aout_stop2ready");
    effect_profile_stop(t, "AOUT");
    reset();
    tx_off();
    dma_setup();
}

void ready2idle(au_task *)
{
    au_trace(AUDBG_AOUT, "aout_ready2idle");
    reset();
    aout_ctx.reset_done = 0;
    tx_off();
    dma_setup();
}

const au_op matrix[16] = {
    au_task_nop, idle2ready, au_task_nop, au_task_nop,
    ready2idle, au_task_nop, ready2proc, au_task_nop,
    au_task_nop, au_task_nop, proc2proc, proc2stop,
    au_task_nop, stop2ready, au_task_nop, stop2stop,
};

void cmd_parse(au_task *t) { au_cmd_parse(t, cmd_table); }

void task_entry(VP_INT) { au_task_loop(&inst); }

void *heap(ID id, UW size) { return audio_heap_take(id, size); }

int post(UH cmd, const char *name)
{
    au_trace(AUDBG_AOUT, name);
    return au_task_send_cmd(inst.dtq_id, inst.mpl_id, cmd, 0, 0);
}

}  // namespace

extern "C" au_task *aout_task_inst(void) { return &inst; }
extern "C" audio_chain *aout_chain(void) { return &chain; }
extern "C" au_link *aout_input_link(void) { return &in_list; }
extern "C" UW aout_unit_address(void) { return UW(reinterpret_cast<uintptr_t>(&in_list)); }
extern "C" au_node *aout_loopback_in(void) { return &lb_in; }
extern "C" au_node *aout_loopback_out(void) { return &lb_out; }

extern "C" int aout_init(void)
{
    memset(&inst, 0, sizeof inst);
    memset(&aout_ctx, 0, sizeof aout_ctx);
    memset(&chain, 0, sizeof chain);
    aout_ctx.frame_size = 256;
    aout_ctx.base_frame = 1024;
    aout_ctx.prefill_frames = 4;
    aout_ctx.dma_count = AOUT_DMA_BUFS;
    aout_ctx.word32 = dai_cfg.word_mode != 0 ? 1 : 0;
    const UW mode = audio_bsp_cfg.aout_ch_mode[0] | audio_bsp_cfg.aout_ch_mode[1] << 4;
    aout_ctx.hw_channels = UB(audio_mode_dma_channels(mode));
    const UW lanes = aout_ctx.hw_channels <= 2 ? 0 : aout_ctx.hw_channels <= 4 ? 1 : 2;
    if (dai_get_lanes() != lanes)
        dai_set_lanes(lanes);
    for (UW &s : stamps)
        s = 0xffffffffu;
    const UW ch = audio_bsp_cfg.channels;
    const ID cached = audio_heaps.cached_heap_id, nc = audio_heaps.noncached_heap_id;
    aout_mtx = audio_cre_mtx();
    // The loop-back port: its own unit of 16 blocks, an input node on the audio input's output
    // list and an output node on this output's input list.
    const UW lb_bytes = ch * 1024 * 4;
    void *q = heap(cached, 16 * 4), *d = heap(cached, abu_desc_area_bytes(16)),
         *b = heap(cached, abu_data_area_bytes(lb_bytes, 16));
    au_port *pin = au_port_alloc(), *pout = au_port_alloc();
    work1 = static_cast<W *>(heap(cached, ch * (AOUT_MAX_FRAME + 1 + 8) * 16));
    work2 = static_cast<UB *>(heap(cached, 4 * 4 * ch * (AOUT_MAX_FRAME + 1 + 8)));
    mixbuf = static_cast<W *>(heap(cached, ch * 1024 * 4 + 8));
    dma_block = static_cast<UB *>(heap(cached, (aout_ctx.hw_channels * (AOUT_MAX_FRAME + 1 + 8) * 4 + 40) * AOUT_DMA_BUFS));
    void *dblk = heap(nc, 704), *rblk = heap(nc, 1024);
    if (!q || !d || !b || !pin || !pout || !work1 || !work2 || !mixbuf || !dma_block || !dblk || !rblk ||
        aout_mtx <= 0 || abu_create_at(&lb_unit, q, d, b, lb_bytes, 16) != 0 ||
        au_link_init(&in_list, nullptr, nullptr, nullptr) != 0) {
        log_printf_color(COLOR_RED, "aout_init: out of memory, the audio output is not created");
        return -1;
    }
    lb_unit.samples = 256;
    lb_unit.channels = ch;
    au_node_init(&lb_in, 0, &lb_unit, pin, nullptr, 0, 0, ch, 0);
    au_node_init(&lb_out, 0, &lb_unit, nullptr, pout, 0, 0, ch, 0);
    au_link_attach_reader(ain_output_link(), &lb_in);
    au_link_attach_writer(&in_list, &lb_out);
    descs = reinterpret_cast<dai_dma_desc *>((reinterpret_cast<uintptr_t>(dblk) & ~uintptr_t(7)) + 8);
    reports = reinterpret_cast<UW *>((reinterpret_cast<uintptr_t>(rblk) & ~uintptr_t(7)) + 8);
    chain.in_channels = chain.out_channels = ch;
    chain.in_samples = chain.out_samples = 256;
    chain.in_buffer = work1;
    memset(&conv, 0, sizeof conv);
    conv.out_channels = aout_ctx.hw_channels;
    memcpy(conv.in_map, audio_out_src_map(mode), 6);
    memcpy(conv.out_map, audio_canon_map(AUDIO_CH_MODE_MAX), 6);
    conv.out_interleaved = 1;
    conv.out16 = aout_ctx.word32 ? 0 : 1;
    inst.pre = cmd_parse;
    inst.matrix = matrix;
    inst.nstates = 4;
    inst.chain = &chain;
    if (au_task_create(&inst, task_entry, 32, 64, 1056, "audio_output_process_task") != 0)
        return -1;
    aout_ctx.sample_rate = dai_cfg.sample_rate;
    lb_unit.sample_rate = dai_cfg.sample_rate;
    aout_change_frmsize(aout_ctx.sample_rate);
    return 0;
}

extern "C" int aout_setup(void) { return post(AU_CMD_SETUP, "aout_setup"); }
extern "C" int aout_start(void) { return post(AU_CMD_START, "aout_start"); }
extern "C" int aout_stop(void) { return post(AU_CMD_STOP, "aout_stop"); }
extern "C" int aout_close(void) { return post(AU_CMD_CLOSE, "aout_close"); }
extern "C" void aout_dma_done(void) { au_task_send_msg(inst.dtq_id, AU_MSG_DMA_DONE); }
extern "C" void aout_dma_stop(void) { au_task_send_msg(inst.dtq_id, AU_MSG_DMA_STOP); }
extern "C" int aout_chksta_idle(void) { return inst.state == AU_IDLE ? 0 : 1; }
extern "C" int aout_chksta_ready(void) { return inst.state == AU_READY ? 0 : 1; }
extern "C" int aout_chksta_proc(void) { return inst.state == AU_PROC ? 0 : 1; }
extern "C" void get_aout_task_status(UW *out) { *out = inst.state; }

extern "C" int aout_task_start(void)
{
    lock();
    aout_ctx.start_count++;
    int r = -1;
    if (aout_ctx.start_count == 1) {
        UW waits = 0;
        r = 0;
        while (inst.state != AU_READY) {
            if (++waits > 51) {
                log_printf("[aout_task] start time out");
                // The count goes back down, so that a later start can succeed.
                aout_ctx.start_count--;
                r = -1;
                break;
            }
            dly_tsk(4);
        }
        if (r == 0)
            aout_start();
    }
    unlock();
    return r;
}

extern "C" int aout_task_stop(void)
{
    lock();
    int r = -1;
    aout_ctx.start_count--;
    if (aout_ctx.start_count < 0) {
        log_printf("aout is stopped without starting rtval: %d, cnt: %d", 0, int(aout_ctx.start_count));
        aout_ctx.start_count = 0;
        r = 0;
    } else if (inst.state == AU_PROC && aout_ctx.start_count == 0) {
        aout_stop();
        r = 0;
    }
    unlock();
    return r;
}

extern "C" void aout_set_sfreq(UW rate)
{
    lock();
    aout_ctx.sample_rate = rate;
    aout_ctx.sfreq_set = 1;
    unlock();
}

extern "C" void aout_release_sfreq(void) { aout_ctx.sfreq_set = 0; }

extern "C" UW aout_get_sfreq(void)
{
    for (UW i = 0; i < 101; i++) {
        if (aout_ctx.sfreq_set)
            return aout_ctx.sample_rate;
        dly_tsk(4);
    }
    log_printf("[aout_task] no task set sfreq");
    return 48000;
}

namespace {

int set_frame(UW rate)
{
    const int s = audio_rate_shift(rate);
    if (s < 0)
        return -1;
    const UW f = aout_ctx.base_frame >> s;
    if (f == 0 || f > AOUT_MAX_FRAME) {
        log_printf_color(COLOR_RED, "aout: frame of %d samples refused (at most %d)", int(f), int(AOUT_MAX_FRAME));
        return -1;
    }
    lock();
    aout_ctx.frame_size = f;
    chain.in_samples = chain.out_samples = f;
    unlock();
    return 0;
}

}  // namespace

extern "C" int aout_change_frmsize(UW rate) { return set_frame(rate); }

extern "C" int audio_aout_latency_finetune_change_frmsize(UW rate, UW units)
{
    if (set_frame(rate) != 0)
        return -1;
    lb_unit.samples = aout_ctx.frame_size;
    return abu_resize(&lb_unit, units, audio_bsp_cfg.channels * 1024 * 4, audio_heaps.cached_heap_id);
}

extern "C" void audio_bypass_set(int on)
{
    if (on) {
        ain_bypass.aout_started = 0;
        ain_bypass.bypass_on = 1;
        au_port_set_state(lb_out.out_port, AU_PORT_ENABLED);
        au_port_set_state(lb_in.in_port, AU_PORT_ENABLED);
        return;
    }
    ain_bypass.bypass_on = 0;
    au_port_set_state(lb_in.in_port, AU_PORT_DISABLED);
    au_port_set_state(lb_out.out_port, AU_PORT_DISABLED);
    if (ain_bypass.aout_started) {
        ain_bypass.aout_started = 0;
        aout_task_stop();
    }
}
