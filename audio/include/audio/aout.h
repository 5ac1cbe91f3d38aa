// The audio output: "audio_output_process_task" mixes the PCM of the enabled ports on its input
// list (playback, beeps, the input's loop-back), runs the output's effect chain and feeds the
// DAI transmit DMA ring, playing silence when no source has data.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "audio/au_buf.h"
#include "audio/au_effect.h"
#include "audio/au_os.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AOUT_DMA_BUFS 16u
// The DMA ring is sized at creation for the largest frame the latency tuning accepts.
#define AOUT_MAX_FRAME 1024u

typedef struct aout_ctx_t {
    UB reset_done;
    UB word32;
    UW sample_rate;
    UB stopping;
    UB running;
    UB tx_enabled;
    UB hw_channels;
    UB fill_idx;
    UB play_idx;
    UW frame_size;
    UB odd_pad;
    UW queued;
    W start_count;
    UW sfreq_set;
    UW base_frame;
    UW prefill_frames;
    UW dma_count;
    UW empty_count;   // fills the player caught up with
} aout_ctx_t;
extern aout_ctx_t aout_ctx;

int aout_init(void);
int aout_setup(void);
int aout_start(void);
int aout_stop(void);
int aout_close(void);
void aout_dma_done(void);
void aout_dma_stop(void);
int aout_chksta_idle(void);
int aout_chksta_ready(void);
int aout_chksta_proc(void);
void get_aout_task_status(UW *out);
int aout_task_start(void);
int aout_task_stop(void);
void aout_set_sfreq(UW rate);
void aout_release_sfreq(void);
UW aout_get_sfreq(void);
int aout_change_frmsize(UW rate);
int audio_aout_latency_finetune_change_frmsize(UW rate, UW units);
au_task *aout_task_inst(void);
audio_chain *aout_chain(void);
// The address a decode job names as its destination (`out_addr`) to play through this output.
UW aout_unit_address(void);
// The output's input list (a producer attaches its node's output port as a writer).
au_link *aout_input_link(void);
// The loop-back port's two nodes (the input side writes, the output side reads).
au_node *aout_loopback_in(void);
au_node *aout_loopback_out(void);
// The input-to-output loop-back on or off: the audio interface's bypass operations and the tests
// switch it here. On: both loop-back ports enabled, the output started by the input
// once enough frames are buffered; off: ports disabled and the output's loop-back user released.
void audio_bypass_set(int on);

#ifdef __cplusplus
}
#endif
