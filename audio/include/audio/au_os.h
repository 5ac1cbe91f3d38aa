// The audio layer's kernel wrappers (uniform messages, plain results), the message helpers and
// the loop every audio codec task runs (a message, a pre-handler choosing the next state, a
// matrix of transition operations), the sample-format conversion, the per-frame cycle
// profiling, the channel count of a channel-mode code, and the trace print of every audio module.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- kernel wrappers ----
ID audio_cre_mtx(void);
void audio_loc_mtx(ID id);
void audio_unl_mtx(ID id);
int audio_tloc_mtx(ID id, UW ms);     // 0, -1 on time-out, -2 otherwise
ID audio_cre_dtq(void *area, UW count);
int audio_rcv_dtq(ID id, VP_INT *out);   // 0 or -1
int audio_prcv_dtq(ID id, VP_INT *out);  // 0 or -1
int audio_snd_dtq(ID id, VP_INT d);
int audio_ipsnd_dtq(ID id, VP_INT d);
int audio_ref_dtq_count(ID id);          // data waiting, or -1
void audio_del_dtq(ID id);
ID audio_cre_mpl(void *area, UW size);
void *audio_malloc(ID pool, UW size);                         // (void *)-1 on failure
void *audio_malloc_align(ID pool, UW size, UW align, void **raw);
void *audio_malloc_blocking(ID pool, UW size);
void audio_free(ID pool, void *block);
void audio_del_mpl(ID id);
ID audio_cre_cyc(UW period_ms, void (*handler)(VP_INT));
void audio_sta_cyc(ID id);
ID audio_cre_tsk(void (*entry)(VP_INT), UW stack_size, void *stack, PRI pri);
void audio_act_tsk(ID id);
#define AUDIO_NOMEM ((void *)-1)
static inline int audio_mem_ok(const void *p) { return p != 0 && p != AUDIO_NOMEM; }
// A block from the pool, null (after audio_malloc's message) when there is none.
void *audio_heap_take(ID pool, UW size);
// A zeroed block from the cached audio heap, or null.
void *audio_zalloc(UW size);

// ---- the audio debug level and traces ----
extern UW audio_debug_level;
#define AUDBG_IF 0
#define AUDBG_MAIN 1
#define AUDBG_AIN 2
#define AUDBG_AOUT 3
#define AUDBG_ENC 4
#define AUDBG_DEC 5
#define AUDBG_AIN_DMA 6
#define AUDBG_AOUT_DMA 7
#define AUDBG_INIT 12
#define AUDBG_PWR_BEEP 13
UW audio_now_ms(void);
// "<AUD>: [%d] %s" in yellow when the module's bit is set.
void au_trace(UW bit, const char *name);
void au_trace_p(UW bit, const char *name, int p1, int p2);

// ---- codec tasks ----
typedef struct au_msg {
    UH id;
    UW p1;
    UW p2;
} au_msg;
#define AU_MSG_DMA_DONE 5u
#define AU_MSG_DMA_STOP 6u
#define AU_MSG_EFFECT 64u
#define AU_STATE_INVALID 255u
#define AU_TASK_STACK 8192u

struct au_task;
struct audio_chain;
typedef void (*au_op)(struct au_task *t);

typedef struct au_prof {
    UW total, max, min;
} au_prof;

typedef struct au_task {
    UW stack[AU_TASK_STACK / 4];
    H tsk_id;
    H dtq_id;
    UW word;
    H mpl_id;
    void *timer;
    UW poll_period;
    au_msg *cur;
    void (*pre)(struct au_task *t);
    const au_op *matrix;
    UW nstates;
    UW state;
    UW next_state;
    void *job;
    void *info;
    struct audio_chain *chain;
    UW last_step;
    UW prof_mode;
    au_prof prof[3];          // cycle counter, performance counters 0 and 1
    UW prof_frames;
    UW prof_start[3];
} au_task;

void au_task_loop(au_task *t);
// The pre-handler of the input and output tasks: a command's next state from the task's table
// [state][command] (7 commands), an effect message to the task's chain.
void au_cmd_parse(au_task *t, const UB (*table)[7]);
// The pre-handler of the encoder and decoder tasks: the next state from [state][message] of their
// five messages (set up, start, stop, close, data), an effect message to the task's chain.
void au_codec_pre(au_task *t, const UB (*table)[5]);
void au_task_nop(au_task *t);
int au_task_send_cmd(ID queue, ID pool, UH id, UW p1, UW p2);
int au_task_send_msg(ID queue, UH id);
// Creates the instance's queue (count entries over its own area), message pool (bytes from the
// cached heap) and task, names and starts it; 0 or -1.
int au_task_create(au_task *t, void (*entry)(VP_INT), PRI pri, UW queue_count, UW pool_bytes,
                   const char *name);

// ---- channels and sample conversion ----
UW audio_get_ch_num_by_mode(UW mode);
#define AU_CH_NONE 0xffu
typedef struct au_conv {
    void *in;
    void *out;
    UW in_samples;
    UW out_samples;
    UW in_channels;
    UW out_channels;
    UB in_map[6];
    UB out_map[6];
    UB in16;
    UB out16;
    UB in_interleaved;
    UB out_interleaved;
    UW shift;
} au_conv;
// 0, or -1 for an unsupported combination (with its message).
int au_sample_convert(const au_conv *c);

// ---- per-frame profiling ----
void au_prof_set_mode(au_task *t, UW mode);
void au_prof_reset(au_task *t);
void au_prof_frame_start(au_task *t);
void au_prof_frame_end(au_task *t);
void au_prof_report(au_task *t, UW type, UW frame_size);

// ---- the performance monitor ----
void pmu_select_event(UW which, UW event);
void pmu_set_divider(UW on);
void pmu_enable(void);
void pmu_disable(void);
UW pmu_read_cycles(void);
UW pmu_read_count(UW which);
uint64_t pmu_overflow_cycles(UW a, UW b);
uint64_t pmu_overflow_count(UW a, UW b);
void pmu_cycle_irq_on(void);
void pmu_cycle_irq_off(void);
void pmu_count_irq_on(UW which);
void pmu_count_irq_off(UW which);
void pmu_reset_counts(void);
void pmu_reset_cycles(void);

#ifdef __cplusplus
}
#endif
