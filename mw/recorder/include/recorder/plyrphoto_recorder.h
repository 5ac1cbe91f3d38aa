// The playback-photo recorder (the playback-capture recorder): saves a picture taken from what
// is being played back as a JPEG file. The decoder's picture is encoded by the DSP and written
// through a still-image stream of its two-stream pool, blended (the still stream's write) or
// written directly by a writer the format manager finds for the file. Its flow control, the
// capture sequence during playback, belongs to the player, a layer above: the player's
// initialisation registers it; until then a message for it prints that no flow control is
// registered and fails.
#pragma once

#include <itron.h>

#include "recorder/image_stream.h"
#include "recorder/recorder.h"

constexpr UW PLYRPHOTO_MAX_INSTANCES = 1;
constexpr UW PLYRPHOTO_STREAMS = 2;
constexpr UB PLYRPHOTO_QUALITY_DEFAULT = 85;
constexpr UW PLYRPHOTO_TRACK_STILL = 6;       // the track kind of its still files
constexpr UW PLYRPHOTO_TAG_BYTES = 5;

constexpr UW REC_CMD_PB_CAPTURE = 0xba001076u;
constexpr UW REC_CMD_PB_OPTION_A = 0xba001080u, REC_CMD_PB_OPTION_B = 0xba001094u;

// The capture record of 0xba001076: a header word, the two 64-entry quantisation tables
// (zig-zag, luminance then chrominance; all zero: the base tables at quality 85) and a value.
struct plyrphoto_capture {
    UW header;
    UB qtable[2][64];
    UW value;
};
static_assert(sizeof(plyrphoto_capture) == 136, "the capture record is 136 bytes");

// What a capture of the pipe makes: the picture object (written by the flow control, -1 none),
// the picture's size (rotation 1 or 2 swaps it; 0 x 0: the decoded picture's own size), two
// further sizes (the screennail), the thumbnail's size (0: 320 x 240), the largest bits-buffer
// size, the quality word (-1 none) and three capture words. Each instance starts with its own
// configuration: the decoded picture's size, the playback snapshot's screennail of 960 x 720 (the
// still stream writes main picture, thumbnail and screennail), the 320 x 240 thumbnail, the
// largest bits buffer the flow control allows (the bit-stream pool's largest free block then
// decides) and no quality word.
struct plyrphoto_pipe_cfg {
    INT iav;
    UH pic_w, pic_h;
    UB rotation;
    UH size_a, size_b;
    UH thumb_w, thumb_h;
    UW max_bits;
    INT quality;
    UW cap_words[3];
};

constexpr UW PLYRPHOTO_TARGET_BYTES = 8;
constexpr UW PLYRPHOTO_MAX_BITS_DEFAULT = 0x3fffffffu;
constexpr UH PLYRPHOTO_SCREEN_W_DEFAULT = 960, PLYRPHOTO_SCREEN_H_DEFAULT = 720;

// The capture request the flow control hands to the mux set-up and the capture set-up.
struct plyrphoto_cap_request {
    UW iav;
    UW pipe;
    UH pic_w, pic_h;
    UH size_a, size_b;
    UH thumb_w, thumb_h;
    UW size_flag;            // 9 when the thumbnail size is the default one
    UW words[2];             // the pipe's two configuration words
    UW max_bits;
    UW cap_words[3];
    char target[PLYRPHOTO_TARGET_BYTES];
    UW kind;
};

struct plyrphoto_instance {
    UB in_use, kind, index;
    ID flag_id;
    // The pipe's capture fields (the flow control's).
    UB state;                          // 0 idle, 5 capturing; answered by 0xba001057
    plyrphoto_pipe_cfg *cfg;           // the instance's own (own_cfg) unless another is given
    UW cfg_words[2];
    char target[PLYRPHOTO_TARGET_BYTES];   // the still track's tag ("THM", "JPG", "TDT")
    UB option_a, option_b;        // 0xba001080, 0xba001094
    plyrphoto_capture capture;    // its value starts at 3
    UB qtable[128];               // what the DSP was given
    UW still_format;
    char still_tag[PLYRPHOTO_TAG_BYTES + 1];
    UW still_stream;
    plyrphoto_pipe_cfg own_cfg;
};

extern const rec_impl_ops plyrphoto_recorder_impl_ops;

// The flow-control module's message handler, which the player registers (null: the stand-in).
typedef int (*plyrphoto_fctl_fn)(UW msg, UW param, UW index);
void plyrphoto_fctl_register(plyrphoto_fctl_fn fn);

// The recorder's capture services that the flow control calls: the snapshot muxing of a request
// (registered and started), the reset of the capture tables and the capture set-up of a pipe kind
// (which ends in the DSP's capture of the decoded picture). The recorder's own serve unless others
// are registered.
struct plyrphoto_capture_services {
    int (*mux_setup)(const plyrphoto_cap_request *rq);
    int (*capture_tbl_reset)(void);
    int (*capture_setup)(UW pipe_kind, const plyrphoto_cap_request *rq);
};
extern const plyrphoto_capture_services plyrphoto_recorder_capture_services;
void plyrphoto_capture_services_register(const plyrphoto_capture_services *s);   // null: the recorder's own

extern "C" {
int mw_plyrphoto_init(void);
int mw_plyrphoto_cmd(UW cmd, UW index, UW param);
plyrphoto_instance *plyrphoto_inst(UW index);
void plyrphoto_recorder_reset(void);
int plyrphotorec_mux_setup(const plyrphoto_cap_request *rq);
int rec_capture_tbl_reset(void);
int rec_capture_setup(UW pipe_kind, const plyrphoto_cap_request *rq);
// The recorder pipe (context) that serves the instance, 0 when none.
UW plyrphoto_pipe_of(UW index);

// ---- the mux glue ("plyrphoto_recorder_mux") ----
// A still stream of the pool for one picture, started (state 1): blended (written by the still
// stream without capture information) or written directly; null when the pool is full or a step
// fails.
mmgr_stream *plyrphoto_mux_create_blend_stream(UW index, const mmgr_image_cfg *cfg);
mmgr_stream *plyrphoto_mux_create_direct_stream(UW index, const mmgr_image_cfg *cfg);
int plyrphoto_mux_handler(UW msg, UW param, UW mark_slot, UW param2);
int plyrphoto_mux_release_stream(mmgr_stream *s);
int plyrphoto_mux_close_stream(mmgr_stream *s);
}
