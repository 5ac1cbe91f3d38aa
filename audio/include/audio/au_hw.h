// The audio hardware: the DAI (I2S port), the audio master clock and its PLL, the two DAI DMA
// streams with their descriptor rings and completion handlers, and the 5 ms audio timer service.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dai_reg_image {
    UB mode;
    UB rx_ctrl;
    UB tx_ctrl;
    UB word_len;
    UB word_pos;
    UB slot;
    UH clk_ctrl;
    UB init_a;
    UB init_b;
    UB mode24;
} dai_reg_image;

typedef struct audio_clk_cfg {
    UB src;
    UB family;
    UB rate_index;
    UB mclk_index;
} audio_clk_cfg;

typedef struct dai_cfg_t {
    UW sample_rate;
    UB frame_bits;
    UB format;
    UB word_mode;
    UB word24;
    UB os_index;
    UB clk_master;
    UB reserved;
    UB applied_src;
    UB applied_mclk;
    UB channels;
    UW applied_ref;
    dai_reg_image *regs;
    audio_clk_cfg *clk;
} dai_cfg_t;
extern dai_cfg_t dai_cfg;
extern dai_reg_image dai_image;
extern audio_clk_cfg audio_clk;

#define AUDIO_MCLK_ENTRIES 23u
UW audio_mclk_table_get(UW index);
void hal_set_audio_pll(UW src, UW mclk_index);

void dai_set_mode(UW mode);
void dai_set_sample_rate(UW rate);
void audio_set_pll_src(UW src);
void audio_clk_apply(void);
void audio_clk_reapply(void);
UW dai_bclk_divider(UW os_index, UW frame_bits, UW format);
void dai_clk_program(void);
void dai_format_program(void);
void dai_init(void);
void audio_hw_init(void);
void dai_set_lanes(UW mode);
UW dai_get_lanes(void);
void dai_rx_enable(void);
void dai_rx_disable(void);
void dai_tx_enable(void);
void dai_tx_disable(void);
void dai_rx_fifo_reset(void);
void dai_rx_echo_on(void);
void dai_rx_echo_off(void);
void dai_set_24bit_rx(void);
void dai_set_24bit_tx(void);
void dai_clr_24bit_rx(void);
void dai_clr_24bit_tx(void);
int dai_tx_drain(void);

// ---- DMA ----
typedef struct dai_dma_desc {
    UW src;
    UW dst;
    UW next;
    UW report;
    UW length;
    UW attr;
} dai_dma_desc;

#define DAI_DMA_TX 0u
#define DAI_DMA_RX 1u
#define DAI_DMA_TX2 2u

typedef struct dai_dma_ctl {
    UW channel;
    dai_dma_desc *ring;
    UW count;
    UW ring_bytes;
    UW cur;
    UW running;
    UW done_count;
    UW stopped;
    UW *stamps;
    UW late;   // interrupts whose first report word never showed completion
} dai_dma_ctl;
extern dai_dma_ctl dai_dma[3];

#define DAI_DMA_POLLS 20u

int dai_dma_init(void);
int dai_dma_xfr(UW type, dai_dma_desc *ring, UW channel, UW count, UW *stamps, UW first);
int dai_dma_tx(dai_dma_desc *ring, UW count, UW *stamps, UW first);
int dai_dma_rx(dai_dma_desc *ring, UW count, UW *stamps, UW first);
int dai_dma_tx2(dai_dma_desc *ring, UW count, UW *stamps, UW first);
int dai_dma_stop(UW type);
void dai_dma_status(UW type, UW *cur, UW *stopped, UW *done);
UW dai_dma_stopped(UW type);
UW dai_dma_done_count(UW type);
void dai_dma_clear_stopped(UW type);
void dai_rx_dma_handler(void *arg);
void dai_tx_dma_handler(void *arg);

// ---- timer ----
typedef struct audio_timer {
    UB enabled;
    UB pad[3];
    UW arg;
    UW count;
    UW period;   // ticks of 5 ms
    void (*fn)(UW arg);
    struct audio_timer *prev;
    struct audio_timer *next;
} audio_timer;
#define AUDIO_TIMER_TICK_MS 5u

int audio_timer_init(void);
int audio_timer_add(audio_timer *t, UW period, void (*fn)(UW));
int audio_timer_remove(audio_timer *t);
int audio_timer_enable(audio_timer *t);
int audio_timer_disable(audio_timer *t);
UW audio_timer_ticks(void);

#ifdef __cplusplus
static_assert(sizeof(dai_dma_desc) == 24, "a DAI DMA descriptor is 24 bytes");
static_assert(sizeof(audio_timer) == 28, "audio_timer is 28 bytes");
}
#endif
