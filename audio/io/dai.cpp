// The DAI, the audio clock and the DAI DMA streams.
#include <string.h>

#include <arch/cache.h>
#include <arch/hal.h>
#include <core/print.h>
#include <peripheral/dma.h>
#include <zq4/io.h>
#include <zq4/regs/dai.h>
#include <zq4/regs/gpio.h>

#include "audio/ain.h"
#include "audio/aout.h"
#include "audio/au_hw.h"
#include "audio/aucodec.h"

// Turns a mode number, a sample rate and a clock source into register settings for the audio
// interface, and runs its descriptor-ring DMA. dai_set_mode and dai_set_sample_rate only fill
// dai_cfg and audio_clk, so they come before audio_hw_init, which programs the clock, the
// interface and the codecs in that order. dai_dma_xfr hands a ring to the DMA engine, the
// interrupt handlers walk it and pass completions to the ain_ and aout_ callbacks, and
// dai_dma_stop requests an end that the handler later confirms. Tasks and interrupts share
// dai_dma, so the status functions read it with the CPU locked.
dai_cfg_t dai_cfg;
// Software copy of the control registers. The program functions change bits here and write the
// whole value out, so a bit set directly in one of those registers is lost at the next
// programming.
dai_reg_image dai_image;
audio_clk_cfg audio_clk;
dai_dma_ctl dai_dma[3];

namespace {

constexpr UW pin_reg_a = GPIO1_BASE + GPIO_FUNCTION;
constexpr UW pin_reg_b = GPIO2_BASE + GPIO_FUNCTION;

struct mode_row {
    UB frame_bits, format, word_mode, word24;
};
constexpr mode_row modes[9] = {{32, 4, 0, 0}, {64, 4, 3, 1}, {64, 4, 0, 0}, {32, 0, 0, 0}, {64, 0, 3, 1},
                               {64, 0, 0, 0}, {32, 1, 0, 0}, {64, 1, 3, 1}, {64, 1, 0, 0}};

// Bit-clock dividers by oversampling index, for 32 and 64 bit clocks a frame.
constexpr UB bclk_div[9][2] = {{1, 0}, {3, 1}, {5, 2}, {7, 3}, {11, 5}, {15, 7}, {17, 8}, {23, 11}, {35, 17}};

// Read-modify-write keeps the other bits, which lets receive and transmit be switched separately
// although they share DAI_ENABLE.
void reg_set(UW off, UW bits) { writel(DAI_BASE + off, readl(DAI_BASE + off) | bits); }
void reg_clr(UW off, UW bits) { writel(DAI_BASE + off, readl(DAI_BASE + off) & ~bits); }

}  // namespace

extern "C" UW audio_mclk_table_get(UW index) { return audio_mclk_get(index); }

extern "C" void hal_set_audio_pll(UW src, UW mclk_index) { audio_clock_set_by_index(src, mclk_index); }

extern "C" void dai_set_mode(UW mode)
{
    // A mode above 8 falls back to row 2: 64-bit frame, format 4, 16-bit words.
    const mode_row &m = modes[mode <= 8 ? mode : 2];
    dai_cfg.frame_bits = m.frame_bits;
    dai_cfg.format = m.format;
    dai_cfg.word_mode = m.word_mode;
    dai_cfg.word24 = m.word24;
    dai_cfg.clk_master = 1;
}

extern "C" void dai_set_sample_rate(UW rate)
{
    // Preset to values that fail the range check below, so a lookup that leaves the pair untouched
    // ends in the fallback.
    UB pair[2] = {0xff, 0xff};
    aucodec_clock_for_rate(rate, pair);
    if (pair[0] < AUDIO_MCLK_ENTRIES && pair[1] < 9) {
        audio_clk.mclk_index = pair[0];
        dai_cfg.os_index = pair[1];
    } else {
        audio_clk.mclk_index = 10;
        dai_cfg.os_index = 1;
        log_printf("Error !! AUDIO CODEC Not Support this Sampling Rate !!");
        log_printf("Error !! Please check MCLK & Oversampling rate setting !!");
    }
    // Separate lookup from the one above; either can fail alone. A rate and its double at the top
    // of the table share one entry, e.g. 44100 and 88200 both give family 1, index 1. An unlisted
    // rate gets the 48000 entry.
    struct row {
        UW rate;
        UB family, index;
    };
    static constexpr row rows[] = {{48000, 0, 0}, {96000, 0, 0}, {44100, 1, 1}, {88200, 1, 1}, {32000, 2, 2},
                                   {64000, 2, 2}, {24000, 0, 3}, {22050, 1, 4}, {16000, 2, 5}, {12000, 0, 6},
                                   {11025, 1, 7}, {8000, 2, 8}};
    for (const row &r : rows)
        if (r.rate == rate) {
            audio_clk.family = r.family;
            audio_clk.rate_index = r.index;
            return;
        }
    audio_clk.family = 0;
    audio_clk.rate_index = 0;
    log_printf("Error !! Not Support this Sampling Rate !!");
}

extern "C" void audio_set_pll_src(UW src)
{
    if (src <= 3) {
        audio_clk.src = UB(src);
    } else {
        audio_clk.src = 0;
        log_printf("Audio PLL: Unsupported PLL Mode, use 27MHz Crystal\n");
    }
    audio_clk_apply();
}

extern "C" void audio_clk_apply(void)
{
    // The clock is reprogrammed only when the source or index differs from what was last applied,
    // so repeated calls leave a running clock alone.
    if (audio_clk.src != dai_cfg.applied_src || audio_clk.mclk_index != dai_cfg.applied_mclk) {
        dai_cfg.applied_src = audio_clk.src;
        dai_cfg.applied_mclk = audio_clk.mclk_index;
        hal_set_audio_pll(audio_clk.src, audio_clk.mclk_index);
        return;
    }
    // Source 1 also depends on the sensor reference, which can change while source and index stay
    // the same, so it is compared separately.
    if (audio_clk.src == 1) {
        const UW ref = clk_get_sensor_ref();
        if (ref != dai_cfg.applied_ref) {
            dai_cfg.applied_ref = ref;
            hal_set_audio_pll(audio_clk.src, audio_clk.mclk_index);
        }
    }
}

extern "C" void audio_clk_reapply(void)
{
    // 0xff matches no source that audio_set_pll_src stores and no index that dai_set_sample_rate
    // stores, which forces audio_clk_apply to program the hardware.
    dai_cfg.applied_src = 0xff;
    dai_cfg.applied_mclk = 0xff;
    audio_clk_apply();
}

extern "C" UW dai_bclk_divider(UW os_index, UW frame_bits, UW format)
{
    if (format == 6 || frame_bits > 64 || os_index >= 9)
        return 0;
    // Any frame size up to 64 other than 64 itself uses the 32-bit column. Index 4 gives 11 for 32
    // bits and 5 for 64: twice the bit clock needs half of the value plus one, (11 + 1) / 2 - 1 =
    // 5.
    return bclk_div[os_index][frame_bits == 64 ? 1 : 0];
}

extern "C" void dai_clk_program(void)
{
    UW c = dai_image.clk_ctrl;
    if (dai_cfg.clk_master == 0 && dai_cfg.format == 4)
        c &= ~0x380u;
    else
        c |= 0x380u;
    const UW div = dai_bclk_divider(dai_cfg.os_index, dai_cfg.frame_bits, dai_cfg.format);
    // The low seven bits are rebuilt from scratch, with 0x40 always set. The largest table
    // divider, 35, stays below that bit.
    c = (c & ~0x7fu) | (div & DAI_CLK_DIV_MASK) | 0x40u;
    dai_image.clk_ctrl = UH(c);
    writel(DAI_BASE + DAI_CLK_CTRL, c);
}

extern "C" void dai_format_program(void)
{
    dai_reg_image &r = dai_image;
    r.mode = dai_cfg.format;
    if (dai_cfg.format != 4) {
        r.rx_ctrl |= 0x01;
        r.tx_ctrl |= 0x10;
    }
    if (dai_cfg.clk_master == 0 && dai_cfg.format == 4) {
        r.rx_ctrl &= UB(~0x02);
        r.tx_ctrl &= UB(~0x20);
    } else {
        r.rx_ctrl |= 0x02;
        r.tx_ctrl |= 0x20;
    }
    // word_mode 3 selects 24-bit words; any other value means 16-bit. The length register holds
    // the bit count minus one, hence 23 and 15.
    const bool w24 = dai_cfg.word_mode == 3;
    if (!w24) {
        r.word_len = 15;
        r.mode24 = 0;
        r.tx_ctrl |= 0x08;
    } else {
        r.word_len = 23;
        r.mode24 = 1;
        r.tx_ctrl &= UB(~0x08);
    }
    // The position is the unused part of a 32-clock half frame, minus one: 32 - 16 - 1 = 15 for
    // 16-bit words and 32 - 24 - 1 = 7 for 24-bit words in formats 1 and 2. Otherwise it is 0.
    if (dai_cfg.frame_bits == 64 && !w24)
        r.word_pos = 15;
    else if (dai_cfg.frame_bits == 64 && w24 && (dai_cfg.format == 1 || dai_cfg.format == 2))
        r.word_pos = 7;
    else
        r.word_pos = 0;
    r.slot = dai_cfg.format == 6 ? dai_cfg.frame_bits : 0;
    writel(DAI_BASE + DAI_MODE, r.mode);
    writel(DAI_BASE + DAI_RX_CTRL, r.rx_ctrl);
    writel(DAI_BASE + DAI_TX_CTRL, r.tx_ctrl);
    writel(DAI_BASE + DAI_WORD_LEN, r.word_len);
    writel(DAI_BASE + DAI_WORD_POS, r.word_pos);
    writel(DAI_BASE + DAI_SLOT, r.slot);
    writel(DAI_BASE + DAI_MODE24, r.mode24);
}

extern "C" UW dai_get_lanes(void) { return readl(DAI_BASE + DAI_LANES); }

extern "C" void dai_set_lanes(UW mode)
{
    writel(DAI_BASE + DAI_LANES, mode);
    // Overwrites the configured channel count with the one the lanes carry: mode 0, 1, 2 gives 2,
    // 4, 6.
    dai_cfg.channels = UB((mode + 1) * 2);
}

extern "C" void dai_init(void)
{
    // The transmitter is stopped and drained before any setting changes. The drain sleeps, so this
    // must run in a task.
    dai_tx_disable();
    dai_tx_drain();
    dai_rx_disable();
    dai_image.init_a = 0x10;
    dai_image.init_b = 0x40;
    writel(DAI_BASE + DAI_INIT_A, 0x10);
    writel(DAI_BASE + DAI_INIT_B, 0x40);
    writel(DAI_BASE + DAI_REG_44, 0);
    writel(DAI_BASE + DAI_REG_48, 0);
    // Odd counts round up through dai_set_lanes: 3 channels select lane mode 1 and become 4, so
    // the pin tests below see the rounded value.
    const UW lanes = dai_cfg.channels <= 2 ? 0 : dai_cfg.channels <= 4 ? 1 : 2;
    dai_set_lanes(lanes);
    writel(pin_reg_a, readl(pin_reg_a) & ~(1u << 31));
    UW b = readl(pin_reg_b) | (0xfu << 13);
    if (dai_cfg.channels == 4)
        b |= 3u << 18;
    else if (dai_cfg.channels == 6)
        b |= 0xfu << 18;
    writel(pin_reg_b, b);
    dai_format_program();
    dai_clk_program();
    reg_set(DAI_ENABLE, DAI_EN_IF | DAI_EN_RX_FIFO_RESET | DAI_EN_TX_FIFO_RESET);
}

extern "C" void audio_hw_init(void)
{
    audio_clk_reapply();
    dai_init();
    aucodec_init_all();
    aucodec_set_format_all(dai_cfg.format, dai_cfg.word_mode);
    aucodec_set_rate_all(dai_cfg.sample_rate);
}

extern "C" void dai_rx_enable(void) { reg_set(DAI_ENABLE, DAI_EN_RX); }
extern "C" void dai_rx_disable(void) { reg_clr(DAI_ENABLE, DAI_EN_RX); }
extern "C" void dai_tx_enable(void) { reg_set(DAI_ENABLE, DAI_EN_TX); }
extern "C" void dai_tx_disable(void) { reg_clr(DAI_ENABLE, DAI_EN_TX); }
extern "C" void dai_rx_fifo_reset(void) { reg_set(DAI_ENABLE, DAI_EN_RX_FIFO_RESET); }
extern "C" void dai_rx_echo_on(void) { writel(DAI_BASE + DAI_RX_ECHO, 1); }
extern "C" void dai_rx_echo_off(void) { writel(DAI_BASE + DAI_RX_ECHO, 0); }
extern "C" void dai_set_24bit_rx(void) { reg_set(DAI_PACK24, DAI_PACK24_RX); }
extern "C" void dai_set_24bit_tx(void) { reg_set(DAI_PACK24, DAI_PACK24_TX); }
extern "C" void dai_clr_24bit_rx(void) { reg_clr(DAI_PACK24, DAI_PACK24_RX); }
extern "C" void dai_clr_24bit_tx(void) { reg_clr(DAI_PACK24, DAI_PACK24_TX); }

extern "C" int dai_tx_drain(void)
{
    // Feeds zero words while waiting for idle, for at most 128 rounds with a delay in each, so a
    // stuck transmitter cannot hang the caller. The FIFO is reset even on timeout; only the return
    // value of -1 tells the difference.
    for (UW i = 0; i < 128 && !(readl(DAI_BASE + DAI_TX_STATUS) & DAI_TX_IDLE); i++) {
        for (int k = 0; k < 6; k++)
            writel(DAI_BASE + DAI_TX_DATA, 0);
        dly_tsk(1);
    }
    int r = 0;
    if (!(readl(DAI_BASE + DAI_TX_STATUS) & DAI_TX_IDLE)) {
        log_printf("DAI TX is not at idle state");
        log_printf("TX FIFO status: 0x%x", unsigned(readl(DAI_BASE + DAI_TX_STATUS)));
        log_printf("X TX FIFO count: 0x%x", unsigned(readl(DAI_BASE + DAI_TX_FIFO_COUNT)));
        log_printf("X DAI en reg: 0x%x", unsigned(readl(DAI_BASE + DAI_ENABLE)));
        r = -1;
    }
    reg_set(DAI_ENABLE, DAI_EN_TX_FIFO_RESET);
    return r;
}

// ---- DMA ----

extern "C" int dai_dma_init(void)
{
    dai_dma[DAI_DMA_TX].running = 0;
    dai_dma[DAI_DMA_TX2].running = 0;
    // Results are ORed, so one failure does not skip the remaining calls but still yields -1.
    int r = dma_add_callback(DAI_DMA_RX_CH, dai_rx_dma_handler, nullptr);
    r |= dma_add_callback(DAI_DMA_TX_CH, dai_tx_dma_handler, nullptr);
    r |= dma_enable_callback(DAI_DMA_RX_CH, dai_rx_dma_handler);
    r |= dma_enable_callback(DAI_DMA_TX_CH, dai_tx_dma_handler);
    return r ? -1 : 0;
}

extern "C" int dai_dma_xfr(UW type, dai_dma_desc *ring, UW channel, UW count, UW *stamps, UW first)
{
    if (type > DAI_DMA_TX2) {
        log_printf("[dai_dma_xfr] wrong type");
        return -1;
    }
    dai_dma_ctl &d = dai_dma[type];
    // The whole state is filled in before the engine starts, because the handler works from it.
    // The ring and stamps are kept by pointer and must stay valid while the stream runs; first
    // must be below count.
    d.channel = channel;
    d.ring = ring;
    d.count = count;
    d.ring_bytes = count * sizeof(dai_dma_desc);
    d.cur = first;
    d.done_count = 0;
    d.stopped = 0;
    d.stamps = stamps;
    const int r = dma_start_desc(&ring[first], channel);
    if (r != 0) {
        log_printf("Can not issue DMA");
        return r;
    }
    d.running = 1;
    return 0;
}

extern "C" int dai_dma_tx(dai_dma_desc *ring, UW count, UW *stamps, UW first)
{
    return dai_dma_xfr(DAI_DMA_TX, ring, DAI_DMA_TX_CH, count, stamps, first);
}
extern "C" int dai_dma_rx(dai_dma_desc *ring, UW count, UW *stamps, UW first)
{
    return dai_dma_xfr(DAI_DMA_RX, ring, DAI_DMA_RX_CH, count, stamps, first);
}
extern "C" int dai_dma_tx2(dai_dma_desc *ring, UW count, UW *stamps, UW first)
{
    return dai_dma_xfr(DAI_DMA_TX2, ring, DAI_DMA_TX_CH, count, stamps, first);
}

extern "C" int dai_dma_stop(UW type)
{
    if (type > DAI_DMA_TX2) {
        log_printf("[dai_dma_stop] wrong type");
        return -1;
    }
    dai_dma_ctl &d = dai_dma[type];
    if (!d.ring || !d.count)
        return -1;
    // Marks the three descriptors after the current one, wrapping at the end: with 8 descriptors
    // and cur 6, these are 7, 0 and 1. Returning 0 means only that the stop was requested; the
    // stopped flag is set later, by the handler. The marks stay in the ring, and dai_dma_xfr does
    // not clear them.
    for (UW i = 1; i <= 3; i++)
        d.ring[(d.cur + i) % d.count].attr |= DAI_DESC_STOP;
    return 0;
}

extern "C" void dai_dma_status(UW type, UW *cur, UW *stopped, UW *done)
{
    // Callable from tasks and interrupts, which need different lock calls. One lock around the
    // three reads keeps them from mixing values from before and after an interrupt.
    const bool irq = sns_ctx();
    irq ? iloc_cpu() : loc_cpu();
    *cur = dai_dma[type].cur;
    *stopped = dai_dma[type].stopped;
    *done = dai_dma[type].done_count;
    irq ? iunl_cpu() : unl_cpu();
}

extern "C" UW dai_dma_stopped(UW type)
{
    // Uses the task-level lock only; interrupt code has to use dai_dma_status instead.
    loc_cpu();
    const UW s = dai_dma[type].stopped;
    unl_cpu();
    return s;
}

extern "C" UW dai_dma_done_count(UW type)
{
    loc_cpu();
    const UW s = dai_dma[type].done_count;
    unl_cpu();
    return s;
}

extern "C" void dai_dma_clear_stopped(UW type)
{
    loc_cpu();
    dai_dma[type].stopped = 0;
    unl_cpu();
}

namespace {

// The descriptor stores the report address as an integer. Volatile makes every poll read memory
// again, since the engine changes the word behind the compiler's back.
volatile UW *report_of(const dai_dma_ctl &d, UW i)
{
    return reinterpret_cast<volatile UW *>(uintptr_t(d.ring[i].report));
}

// The completion interrupt of one stream: every descriptor completed since the last one.
void dma_handler(dai_dma_ctl &d, const char *name, bool rx)
{
    if (!d.running || !d.ring || !d.count)
        return;
    // The engine writes the report word before it raises the line; a bounded poll covers a late
    // write, and gives up (counted) rather than spin in interrupt context.
    UW polls = 0;
    while (!(*report_of(d, d.cur) & DAI_REPORT_DONE)) {
        if (++polls > 5)
            log_printf("[%s] waiting over time", name);
        // Giving up leaves cur in place, so the next interrupt starts again at the same
        // descriptor.
        if (polls >= DAI_DMA_POLLS) {
            d.late++;
            return;
        }
    }
    // One interrupt may stand for several completions, so the loop continues until a report is not
    // done, limited to one lap of the ring.
    for (UW n = 0; n < d.count; n++) {
        volatile UW *rep = report_of(d, d.cur);
        const UW w = *rep;
        if (!(w & DAI_REPORT_DONE))
            break;
        if (n > 0)
            log_printf_color(3, "look_ahead %d, me->last_descr %d, x%x", int(n), int(d.cur), unsigned(d.ring[d.cur].report));
        if (d.stamps)
            d.stamps[d.cur] = audio_now_ms();
        d.done_count++;
        // Clearing the done bit keeps this descriptor from being counted again when the ring comes
        // round to it.
        UW nw = w & ~DAI_REPORT_DONE;
        const bool stopped = (w & DAI_REPORT_STOPPED) != 0;
        if (stopped)
            nw &= ~DAI_REPORT_STOPPED;
        *rep = nw;
        // Advanced before the callbacks, so a status read from inside them already shows the next
        // descriptor.
        d.cur = (d.cur + 1) % d.count;
        if (rx) {
            // A stopped receive descriptor raises done_count but gets only ain_dma_stop, not
            // ain_dma_done; transmit calls both, done first. The flags change before the stop
            // callback, so a stream restarted inside it keeps its new state.
            if (stopped) {
                d.stopped = 1;
                d.running = 0;
                ain_dma_stop();
                break;
            }
            ain_dma_done();
        } else {
            aout_dma_done();
            if (stopped) {
                d.stopped = 1;
                d.running = 0;
                aout_dma_stop();
                break;
            }
        }
    }
}

}  // namespace

extern "C" void dai_rx_dma_handler(void *) { dma_handler(dai_dma[DAI_DMA_RX], "dai_rx_dma_handler", true); }
extern "C" void dai_tx_dma_handler(void *) { dma_handler(dai_dma[DAI_DMA_TX], "dai_tx_dma_handler", false); }
