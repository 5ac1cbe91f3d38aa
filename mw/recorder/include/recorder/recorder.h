// The recorder framework: the registry of recorder implementations, the table of recorder
// contexts (pipes) made from them, the global record G_recorder that all recorder code shares, the
// command router behind VQP_recorder_cmd and the "Recorder State Transition Manager" task that
// carries state changes and notifications to the implementations.
#pragma once

#include <stdint.h>

#include <itron.h>
#include <mwsys/registry.h>

#include "recorder/rec_codes.h"

// An implementation's operation table, in slot order.
struct rec_impl_ops {
    int (*init)(void);
    int (*create)(UW ctx_id);                                 // a handle, or negative
    int (*del)(UW handle);
    int (*set)(UW id, UW value);
    int (*get)(UW id, UW *out);
    int (*mux_message)(UW msg_id, UW param, UW mark_slot, UW param2);   // the mux manager's notices
    int (*state_message)(UW msg_id, UW param, UW handle);
    int (*wait_event)(UW handle, UW bits, INT timeout_ms);
    int (*set_event)(UW handle, UW bits);
    int (*command)(UW cmd, UW handle, UW param);
};

// One recorder context (pipe).
struct RECORDER_CONTEXT {
    UH used;     // 0 free, 1 in use
    UH handle;   // what the implementation's create answered
    const rec_impl_ops *ops;
};
static_assert(sizeof(RECORDER_CONTEXT) == 8, "a recorder context is two words");

constexpr unsigned REC_IMPL_SLOTS = 8;
constexpr unsigned REC_IMPL_MAX = 7;     // registrations accepted (one slot stays free)
constexpr unsigned REC_CONTEXTS = 16;    // entry 0 is never used: pipe 0 means all pipes
constexpr unsigned REC_CFG_BYTES = 24;
constexpr INT REC_STM_TIMEOUT_DEFAULT = 10000;

// The audio-encode settings block (128 bytes, as command 0xba001068 copies it).
struct rec_audio_cfg {
    UW codec;              // 0 PCM, 0x10/0x11 8-bit codes, 0x20 AAC, 0x60 ADPCM
    UW sample_rate;        // Hz
    UW bits_per_sample;
    UW channel_mode;       // audio_get_ch_num_by_mode's code
    UW samples_per_frame;
    UW bit_rate;
    UW frame_size;         // ADPCM block bytes
    UW reserved[25];
};
static_assert(sizeof(rec_audio_cfg) == 128, "the audio-encode settings block is 128 bytes");

// The still-capture callbacks installed at init (still-memory helpers).
typedef int (*rec_still_cb)(UW a, UW b);

struct G_recorder_t {
    H mutex;
    UB initialised;
    UB locked;
    UW impl_count;
    const rec_impl_ops *impl_ops[REC_IMPL_SLOTS];
    RECORDER_CONTEXT *contexts;
    void *contexts_raw;
    UB *rawpic_par;
    void *rawpic_raw;
    const void *display_cfg;
    UB vin_source;
    UB vin_src_type[2];
    UB flag_e1e;
    UW vin_value[2];
    UW words[3];            // 0xba0010b8 the first, 0xba0010b9 the third; the middle is the capture break
    UB cfg_bytes[REC_CFG_BYTES];   // byte settings by id - 0xba002001, and 0xba00112e's byte at [23]
    UB block8[8];
    UB block56[56];
    UB vin_summary[12];
    INT stm_wait_timeout;   // ms, -1 = for ever
    UB piv_mode;
    UB quality;
    UB res_rate_min;
    UB mmgr_started;
    UW REC_BS_SIZE;
    UW REC_DESC;
    INT bs_id;
    rec_still_cb still_cb[3];
    UW pointer_word;        // 0xba001105
    rec_audio_cfg audio;
    // The state-transition manager.
    ID stm_task;
    ID stm_queue;
    // The still capture's default image buffer (rec_setup_dlft_img_buffer), 0 while none.
    UW dflt_img_addr;
    void *dflt_img_raw;
    UH dflt_img_height;
    // The slow shutter's up-sampling ratio 3A last asked for (0 or 1: none). The DSP forgets it
    // at a mode switch: a movie start sends it again.
    UB ss_ratio;
};
extern G_recorder_t G_recorder;

constexpr unsigned REC_CFG_CAPTURE_BREAK_WORD = 1;   // index in words[]

// The mux manager's queue: the mux manager publishes its id here when it starts; producers post
// into it directly. 0 while there is none.
extern ID G_mmgr_queue_id;

// The mux manager's entries the framework calls: the mux manager's own (mw/recorder/mmgr) unless
// a test registers others.
struct rec_mmgr_entries {
    int (*create)(void);         // mmgr_task_create, once: the first context's create
    int (*start)(void);          // mw_mmgr_start
    int (*set_mode)(UW mode);    // mw_mmgr_set_mode
};
extern const rec_mmgr_entries mmgr_entries;
void rec_mmgr_register(const rec_mmgr_entries *entries);   // null: the mux manager's own again

// Services of later recorder modules that the framework's own commands call (the movie recorder
// control's helpers). Registered by those modules; until then
// stand-ins print "%s not built" and fail.
struct rec_framework_hooks {
    int (*movie_helper)(UB value);                       // 0xba0010f0 kind 0
    int (*movie_reset)(void);                            // 0xba001e1b
    int (*vin_changed)(void);                            // encoder set-up and preview refresh after a VIN change
};
void rec_framework_hooks_register(const rec_framework_hooks *hooks);   // null: the stand-ins again

extern const mw_component_ops mw_recorder_ops;

extern "C" {
int mw_recorder_init(void);
int mw_recorder_lock(void);
int mw_recorder_unlock(void);
int mw_recorder_set(UW id, UW value, UW unused);
int mw_recorder_get(UW id, UW out, UW unused);
int mw_recorder_cmd(UW cmd, UW pipe, UW param);
int mw_recorder_status(UW p);

int mw_recorder_register(const rec_impl_ops *ops, INT *out_id);
int mw_recorder_create(UW impl_id, INT *out_ctx);
int mw_recorder_delete(UW ctx_id);
int mw_recorder_set_event(UW bits, UW pipe);
int mw_recorder_change_state(UW cmd, UW pipe);
int mw_recorder_dispatch(UW cmd, UW pipe, UW param);

// The state-transition manager: posts {id, param, pipe}; 0 or -1.
int rec_stm_post(UW id, UW param, UW pipe);
int rec_stm_task_create(void);
}

// The framework's own commands (rec_own.cpp); 1 when cmd is one of them (result in *r).
int rec_own_cmd(UW cmd, UW pipe, UW param, int *r);

// The global bit-stream buffer's sizes from the free bytes of pools 8 and 3 and the audio
// frame figures (A = twice one frame's bytes, B = twice the frames per second): 0, or -1 when a
// pool is below its reserve (nothing written).
struct rec_bs_sizes {
    UW time, max_bs, bs_size, dtime, max_desc, desc_size;
};
int rec_bs_compute(UW free8, UW free3, UW a, UW b, rec_bs_sizes *out);
constexpr UW REC_BS_POOL8_RESERVE = 0x2c8000u;
constexpr UW REC_BS_POOL3_RESERVE = 0x8800u;

// The free bytes of a system memory pool (by its table index), 0 when it has none.
UW rec_pool_free(int index);

// Audio sizes of the configured sound (the audio layer's formulas).
UW rec_audio_enc_needed_size(const rec_audio_cfg *a);
UW rec_audio_frames_per_sec(const rec_audio_cfg *a);
void rec_audio_cfg_default(rec_audio_cfg *a);

// The registry index of an implementation (the mark byte of its streams), -1 when it is not
// registered.
int rec_impl_index(const rec_impl_ops *ops);
// The recorder pipe (context) made from an implementation's instance `handle`, 0 when none.
UW rec_pipe_of(const rec_impl_ops *ops, UW handle);

// A context's state as its implementation answers command 0xba001057 (low byte).
int rec_ctx_state(unsigned ctx);
bool rec_ctx_used(unsigned ctx);

// A stand-in for a service not built yet: prints "<what> not built" and answers -1.
int rec_not_built(const char *what);
// The slow shutter's up-sampling ratio of G_recorder to the DSP; without `always` only when it is
// above 1. 0, or -1 when the DSP refuses it.
int rec_ss_upsample_renew(bool always);

// An inclusive range of command codes, and whether a code lies in one of a table's ranges.
struct rec_code_range {
    UW first, last;
};
template <unsigned N>
constexpr bool rec_code_in(const rec_code_range (&t)[N], UW c)
{
    for (const rec_code_range &r : t)
        if (c >= r.first && c <= r.last)
            return true;
    return false;
}

// The framework's print module.
constexpr UINT REC_PRINT_MODULE = 13;
void rec_error(UW msg);   // posts an error message (parameters 0)
// The system time in ms (low word).
UW rec_now_ms();

// The video-input information record as the sensor-image manager (0xb6001010) and the YUV image
// manager (0xb6001f01) fill it.
struct rec_vin_info {
    UW width, height;
    UW rate_scale;     // the rate word: time units per second
    UW rate_units;     // time units per frame
    UW flags;          // bit 0 interlaced, bit 1 three-plane mode
    UW vb_time_us;     // vertical blanking time
    UW mode;
    UW sensor_flags;
};
constexpr UW REC_VIN_INTERLACED = 1u << 0;
constexpr UW REC_VIN_THREE_PLANE = 1u << 1;

// A video-input change request (0xba0010a8): the record library's stream record.
using rec_vin_request = rec_stream_record;

// The VIN record of 0xba00113d.
struct rec_vin_record {
    UB sensor_flags[4];
    UH width, height;
    UH frame_rate;
    UB interlaced;
    UB pad;
};
static_assert(sizeof(rec_vin_record) == 12, "the VIN record is 12 bytes");

// The VIN information of a channel, through the YUV image manager for a channel of type 1 and
// the sensor-image manager otherwise; the manager's result.
int rec_vin_info_read(unsigned channel, rec_vin_info *out);
// The main (capture) window of a warp path told to the sensor-image manager (0xb6001440): the
// warp core reads a {path, width, height} record of words, never plain values. Path 0 is the video
// path; the manager's result.
constexpr UW REC_WARP_PATH_VIDEO = 0;
int rec_set_main_window(UW path, UW width, UW height);
