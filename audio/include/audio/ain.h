// The audio input: "audio_input_process_task" turns the DAI receive DMA stream into frames of a
// fixed number of samples per channel, runs them through the input's effect chain and writes
// them into every enabled port on its output list.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "audio/au_buf.h"
#include "audio/au_effect.h"
#include "audio/au_hw.h"
#include "audio/au_os.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AIN_DMA_BUFS 16u
#define AIN_MAX_FRAME 1024u
#define AIN_MAX_ADJUST 8u

enum { AU_IDLE = 0, AU_READY = 1, AU_PROC = 2, AU_STOP = 3 };
#define AU_CMD_SETUP 0u
#define AU_CMD_START 1u
#define AU_CMD_STOP 2u
#define AU_CMD_CLOSE 3u

typedef struct ain_ctx_t {
    UB stopping;
    UB pure_mode;
    UB rx_enabled;
    UW frame_size;
    UW pending;
    UB dma_widx;
    UB dma_ridx;
    UB hw_channels;
    UW left_power, right_power, left_peak, right_peak;
    UW max_adjust;
    W dwnsmp_cnt;
    W upsmp_cnt;
    void (*start_hook)(UW a, UW b);
    W start_count;
    UW base_frame;
    UW rx_start_time;
    // Overrun bookkeeping: buffers taken from the ring (consumed or lost) since the start, frames
    // of silence still to deliver for lost buffers, and the totals.
    UW taken;
    UW silence_due;
    UW overruns;        // DMA buffers the ring overwrote before they were read
    UW frames_out;      // frames delivered, silence included
} ain_ctx_t;
extern ain_ctx_t ain_ctx;

typedef struct ain_bypass_t {
    UB bypass_on;
    UW bypass_threshold;
    UW aout_started;
} ain_bypass_t;
extern ain_bypass_t ain_bypass;

typedef struct ain_out_info_t {
    UW frame_size;
    UW channels;
    W *work_buffer;
    au_link *output_list;
} ain_out_info_t;
extern ain_out_info_t ain_out_info;

int ain_init(void);
int ain_setup(void);
int ain_start(void);
int ain_stop(void);
int ain_close(void);
void ain_dma_done(void);
void ain_dma_stop(void);
int ain_chksta_idle(void);
int ain_chksta_ready(void);
int ain_chksta_proc(void);
void ain_get_state(UW *out);
int ain_task_start(void);
int ain_task_stop(void);
int aio_change_sfreq(UW rate);
// Closes the output and the input (both READY), runs change(arg) while both are idle and sets
// both up again: 0; -2 when either is not READY; -1 when they do not close.
int aio_reconfigure(void (*change)(UW), UW arg);
int ain_change_frmsize(UW rate);
int audio_ain_latency_finetune_change_frmsize(UW rate);
void set_ain_upsmp_cnt(W n);
void set_ain_dwnsmp_cnt(W n);
void get_ain_dwnsmp_cnt(W *out);
void setup_ain_dwnsmp(UW shift);
int ain_send_pseudo_lof(au_port *port);
UW get_ain_first_pts(void);
int ain_install_effects(au_task *t);
// The rate shift of a sample rate (2, 3 or 4), or -1 with its message.
int audio_rate_shift(UW rate);
// The input's codec task, chain and output list (a consumer attaches its node's input port).
au_task *ain_task_inst(void);
audio_chain *ain_chain(void);
au_link *ain_output_link(void);
// The power meter's levels, copied under the input mutex.
void ain_set_levels(UW lp, UW rp, UW lpk, UW rpk);
void ain_get_levels(UW out[4]);
void ain_effect_pwr_meter_report(audio_effect *e);
// Switches the receiver on for a start that left it to the encoder (not pure mode): the DSP's
// message processing calls it when its countdown runs out. 0, or -1 when the input is not
// running.
int ain_dai_rx_enable(void);
// Under the input mutex: how the next start switches the receiver on (pure_mode 1: at once; else
// the hook is called, or the receiver waits for ain_dai_rx_enable).
void ain_set_start_mode(UB pure_mode, void (*hook)(UW a, UW b));

#ifdef __cplusplus
}
#endif
