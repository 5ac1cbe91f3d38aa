// The recorder mux manager: the one consumer between the encoders' IAV rings and the muxers.
// Streams (movie, sound, image recordings) are marked into an ordered active list; the "Recorder
// Mux Manager" task hands every notice to each marked stream's handler (slot 5, `mux_message`,
// of the recorder implementation that owns it), then frees from each ring the descriptors every
// consumer of that ring is done with, and finishes the streams that have ended. Beside it: the
// descriptor peek and release operations the muxers call, frame search and counting, and the
// index-buffer pool with the per-group frame budgets that make movies split before their index
// overflows.
//
// The mark byte. A mark keeps one byte naming the stream's owner. It is the index of the recorder
// implementation in the framework's registry (`G_recorder.impl_ops[kind]`), not a recorder
// context id: the handler is reached as impl_ops[kind]->mux_message, which needs no context to
// exist (a photo or PC-camera recorder's streams have none of their own), and it is the number
// the movie stream already posts to the flow control as "its recorder". The handler is called as
// mux_message(id, p1, mark slot 0..7, p2); mmgr_mark_entry(slot) gives it back its stream.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "dsp/iavobj.h"
#include "mw/format.h"
#include "mw/index.h"
#include "mw/iso.h"

// ---- code numbers ------------------------------------------------------------------------------
// Notices that reach the task.
constexpr UW MMGR_MSG_QUIT = 0x40030000u;
constexpr UW MMGR_MSG_MOVIE_START = 0x40030011u;
constexpr UW MMGR_MSG_MOVIE_RESUME = 0x40030012u;
constexpr UW MMGR_MSG_MOVIE_PAUSE = 0x40030013u;
constexpr UW MMGR_MSG_MOVIE_STOP_PAUSED = 0x40030015u;
constexpr UW MMGR_MSG_0016 = 0x40030016u;
constexpr UW MMGR_MSG_STILL = 0x40030021u;
constexpr UW MMGR_MSG_STILL_STOP = 0x40030022u;
constexpr UW MMGR_MSG_PIV = 0x40030023u;
constexpr UW MMGR_MSG_PIV_STOP = 0x40030024u;
constexpr UW MMGR_MSG_RESET_KIND3_COUNT = 0x40030025u;   // clears a counter of stream-kind-3 movie streams
constexpr UW MMGR_MSG_SOUND_1 = 0x40030031u;
constexpr UW MMGR_MSG_SOUND_2 = 0x40030032u;
constexpr UW MMGR_MSG_SOUND_3 = 0x40030033u;
constexpr UW MMGR_MSG_SOUND_4 = 0x40030034u;
constexpr UW MMGR_MSG_MJPEG = 0x40030041u;
constexpr UW MMGR_MSG_SPLIT_TIME = 0x40030051u;   // the split time of the movie streams, in ms
constexpr UW MMGR_MSG_FUNC_1 = 0x40030061u;
constexpr UW MMGR_MSG_FUNC_2 = 0x40030062u;
constexpr UW MMGR_MSG_FUNC_3 = 0x40030063u;
constexpr UW MMGR_MSG_FUNC_4 = 0x40030064u;
constexpr UW MMGR_MSG_FUNC_5 = 0x40030065u;
constexpr UW MMGR_MSG_DRAIN = 0x40030066u;
constexpr UW MMGR_VIDEO_DATA_READY = 0xa2000000u;
constexpr UW MMGR_MJPEG_DATA_READY = 0xa2000001u;
constexpr UW MMGR_AUDIO_DATA_READY = 0xa2000002u;
constexpr UW MMGR_VIDEO_DATA_READY_2 = 0xa2000007u;
constexpr UW MMGR_IMAGE_DATA_READY = 0xa2000010u;
constexpr UW MMGR_ENCODE_START = 0xa2000020u;

// Results of a stream handler and of the peek operations.
constexpr int MMGR_OK = 0;
constexpr int MMGR_NO_DATA = 2;
constexpr int MMGR_AGAIN = 0x20;       // bit: call again in this round
constexpr int MMGR_CONTINUE = 0x21;
constexpr int MMGR_SPLIT = 0x22;
constexpr int MMGR_END = 0x41;         // 65
constexpr int MMGR_PAUSE = 0x42;       // 66
constexpr int MMGR_ERROR = 0x80;       // bit
constexpr int MMGR_ERR_RING = 0x81;    // 129
constexpr int MMGR_ERR_FILE = 0x82;
constexpr int MMGR_ERR_FORMAT = 0x83;
constexpr int MMGR_ERR_TYPE = 0x85;    // 133

// Messages to the Message Manager.
constexpr UW HMSG_RECORDER_MUXER_IDLE = 0xba000012u;   // p1 the stream number
constexpr UW REC_ERR_MMGR_CREATE = 0xba003010u;
constexpr UW REC_ERR_MMGR = 0xba003011u;

// Stream states; bit 4 is set exactly in the two finished ones.
constexpr UB MMGR_ST_IDLE = 0, MMGR_ST_START_REQ = 1, MMGR_ST_PAUSED = 2, MMGR_ST_RESUME_REQ = 3;
constexpr UB MMGR_ST_PAUSE_REQ = 4, MMGR_ST_RUNNING = 5, MMGR_ST_ENDED = 0x11, MMGR_ST_STOPPED = 0x12;
constexpr UB MMGR_ST_FINISHED_BIT = 0x10;

// Stream classes (the stream record's `stream_class`) and movie roles.
constexpr UB MMGR_CLASS_MOVIE = 1, MMGR_CLASS_IMAGE = 2, MMGR_CLASS_SOUND = 3;
constexpr UB MMGR_ROLE_PRIMARY = 1, MMGR_ROLE_SECONDARY = 2;
constexpr UB MMGR_THUMB_FROM_IMAGE = 4;

constexpr unsigned MMGR_MARKS = 8;
constexpr unsigned MMGR_KINDS = 6;          // stream kinds 0..5 of the descriptor classification
constexpr int MMGR_KIND_JPEG = 3;          // JPEG pictures (types 5-7) and their sessions' marks
constexpr unsigned MMGR_MISC_MAX = 2;
constexpr unsigned MMGR_REQUESTS = 8;
constexpr UW MMGR_STACK = 16384;
constexpr UW MMGR_QUEUE_CAPACITY = 128;
constexpr PRI MMGR_PRI_CREATED = 60, MMGR_PRI_RUNNING = 81;
constexpr UW MMGR_FLAG_INITIAL = 0xffffu;   // every stream idle
constexpr UW MMGR_NO_BUDGET = 0xffffffffu;

// ---- records -----------------------------------------------------------------------------------
struct mmgr_stream;

struct mmgr_mark {
    UB used;
    UB kind;        // the owner's implementation index (see the mark byte above)
    UB instance;    // the owner's instance index, handed back only
    UB reserved;
    mmgr_stream *stream;
};
static_assert(sizeof(mmgr_mark) == 8, "a mark slot is 8 bytes");

struct mmgr_state {
    UB stack[MMGR_STACK];
    H task_id, queue_id, flag_id, mutex_id;
    mmgr_mark marks[MMGR_MARKS];
    H start_flag_id, outer_mutex_id;
};
static_assert(sizeof(mmgr_state) == MMGR_STACK + 8 + 8 * MMGR_MARKS + 4, "the state record's layout");

struct mmgr_active_list {
    UW count;
    mmgr_mark *list[MMGR_MARKS];
};
static_assert(sizeof(mmgr_active_list) == 4 + 4 * MMGR_MARKS, "the active list is a count and 8 pointers");

// A descriptor as handed to a consumer: its contents and the ring slot it was read from (the
// slot lets a later peek find the place again after the ring's read pointer moved).
struct mmgr_desc {
    bits_info_t d;
    UW slot;
};

// One consumer counter of a ring: where the next peek starts (from the ring's read pointer) and
// how many descriptors the consumer is done with.
struct mmgr_counter {
    UH iav;
    UH read_offset;
    UH consumed;
    UH reserved;
};
static_assert(sizeof(mmgr_counter) == 8, "a consumer counter is 8 bytes");

// What a stream consumes from the rings. Movie: video, audio and the extra data tracks; sound and
// image: `main` (the sound ring, the JPEG ring).
struct mmgr_src {
    UW video_enabled;
    UW audio_enabled;
    UW stream_kind;           // movie video and image: the kind of frames consumed (0..5)
    mmgr_counter video, audio, main;
    UB misc_count;
    UB field_pairs;           // movie: 1 when a field pair counts two frames
    UB reserved[2];
    mmgr_counter misc[MMGR_MISC_MAX];
    mmgr_desc last_released;  // movie video
    mmgr_desc last_peeked;    // image: the batch start, cleared by each release
    UW last_peeked_set;
    UW counted, count_base;   // movie frame count
    mmgr_desc last_counted;
};

// The movie's part in the index budgets: what the budget table keys on. A split hands the
// recording to the next file's record (mmgr_idx_replace).
struct mmgr_idx_client {
    fmt_media_ctx *movie;     // the movie's media context (handed to the muxer's size request)
    UW fmt_id;                // the format module that writes the movie
    UW idx_group;             // the index group (the index manager's module id)
    UW split_budget;          // video frames the file may hold; MMGR_NO_BUDGET none
    UW split_ms;              // split time, 0 none
    UW time_scale, frame_tick;
};

// One mux stream, owned by the recorder glue that fills it.
struct mmgr_stream {
    UB in_use;
    UB state;
    UB kind;                  // as marked
    UB instance;              // as marked
    UW mark_id;               // slot 0..7, also the stream's bit in the stream event flag
    UB stream_no;             // parameter of HMSG_RECORDER_MUXER_IDLE
    UB stream_class;          // MMGR_CLASS_*
    UB role;                  // movie: primary or secondary
    UB thumb_mode;            // movie: MMGR_THUMB_FROM_IMAGE takes a JPEG of the image stream
    UW service;               // the class of notices the stream answers to
    UW media_type;            // FMT_MEDIA_*
    fmt_media_ctx *ctx;
    mmgr_src src;
    mmgr_idx_client idx;
    void *thumb, *thumb_raw;  // movie: the thumbnail handed over from the image stream
    UW thumb_size;
    void (*thumb_again)(UW instance);   // movie: asks for the next clip's own thumbnail
    char ext[8];              // the extension of the files it creates
    UB split_marker;          // 1: the recording's first file (a small file), else a later part
    UB created_written;       // the stream wrote a frame into `created`
    char created[64];         // the last file this stream had created
    const fmt_module_ops *format_ops;   // the muxer's module while the stream's format is open
    fmt_ctx *format_ctx;
    int (*close)(mmgr_stream *s);
    int (*on_event)(mmgr_stream *s, int result, UW param);
    // What the recorder glue and the media managers keep: the media manager's record of a
    // movie or sound stream, a cut (0x40030061) or format change (0x40030063) carried out at the
    // next file boundary with its two words, the resume hold, and the pre-record muxer's context.
    struct mmgr_movie *movie;
    struct mmgr_sound *sound;
    UW pending_req, req_a, req_b;
    UB resume_hold;
    UB split_time_set;
    UB prerecord;             // pre-recording enabled
    // An event muxer's stream (MMGR_EVENT_MUXER): its clip is one file, which its split limit or
    // a change back to the pre-record muxer (MMGR_EVENT_TO_PRERECORD, at the next frame) ends;
    // then it pre-records again, waiting for the next event.
    UB event_muxer;
    UW prerecord_frames[2];   // video, audio frames the pre-record buffer holds
    fmt_ctx *pre_ctx;         // the pre-record muxer's format context, while it runs
    const fmt_module_ops *pre_ops;
};

constexpr UB MMGR_EVENT_MUXER = 1, MMGR_EVENT_TO_PRERECORD = 2;

// An entry of the request table of functions 3 and 6.
struct mmgr_request {
    UW first, second;
    UW flag;
    UW used;
};
static_assert(sizeof(mmgr_request) == 16, "a request entry is 4 words");

// ---- the manager --------------------------------------------------------------------------------
extern mmgr_state G_mmgr;
extern mmgr_active_list G_mmgr_active;
extern UW mmgr_mode;

extern "C" {
int mmgr_task_create(void);
void mmgr_task(VP_INT);
int mw_mmgr_set_mode(UW mode);
int mw_mmgr_start(void);
int mw_mmgr_lock(void);
int mw_mmgr_unlock(void);

int recorder_mmgr_set_flags(UW value, UW shift);
int recorder_mmgr_clear_flags(UW value, UW shift);
int recorder_mmgr_wait_flags(UW value, INT timeout, UW shift);
int recorder_mmgr_poll_flags(UW value, UW shift);
int mw_mmgr_wait_all_idle(void);

// The mark table and the active list.
int mw_mmgr_mark(UB kind, UB instance, mmgr_stream *stream);
int mw_mmgr_unmark(UW slot);
int mw_mmgr_reset(void);
int mw_mmgr_cmd(UW cmd);
int mw_mmgr_func(UW stream_no, UW func, UW a, UW b);
int mw_mmgr_add_thumb_to_movie(mmgr_stream *image, const mmgr_desc *desc);
}
// The mark of a slot (null for a slot out of range).
mmgr_mark *mmgr_mark_entry(UW slot);
// A glue's free pool record made a stream of the media type on its media context `ctx` (zeroed
// record, the context's bytes beside it) and marked for its owner: the stream, or null when the
// context cannot be reset or no mark is free (the stream record is zeroed again).
mmgr_stream *mmgr_stream_take(mmgr_stream *s, void *ctx, UW media_type, UB kind, UB instance);

// The engine's steps over a list (the task's, or a copy).
int mmgr_dispatch_round(mmgr_mark *const *list, UW count, UW id, UW p1, UW p2, UB pending[MMGR_MARKS]);
void mmgr_release_consumed(mmgr_mark *const *list, UW count);
int mmgr_finish_streams(mmgr_mark *const *list, UW count);
int mmgr_cmd_impl(mmgr_mark *const *list, UW count, UW cmd);
int mmgr_func_impl(mmgr_mark *const *list, UW count, UW stream_no, UW func, UW a, UW b);
int mmgr_add_thumb_to_movie_impl(mmgr_mark *const *list, UW count, mmgr_stream *image, const mmgr_desc *desc);
int mmgr_stream_to_index(int kind);
// The request table (for the tests): entry i.
mmgr_request *mmgr_request_entry(UW i);

// ---- descriptor access ----------------------------------------------------------------------------
// The stream whose media context is ctx among the marked ones (null when none is).
mmgr_stream *mmgr_stream_of(const fmt_media_ctx *ctx);

int mmgr_peek_video_impl(mmgr_stream *s, UW n, mmgr_desc *out);
int mmgr_release_video_impl(mmgr_stream *s, const mmgr_desc *desc);
int mmgr_peek_audio_impl(mmgr_stream *s, UW n, mmgr_desc *out);
int mmgr_release_audio_impl(mmgr_stream *s);
int mmgr_peek_misc_impl(mmgr_stream *s, UW track, UW n, mmgr_desc *out);
int mmgr_release_misc_impl(mmgr_stream *s, UW track);
int mmgr_peek_image_impl(mmgr_stream *s, UW n, mmgr_desc *out);
int mmgr_release_image_impl(mmgr_stream *s);

extern "C" {
int mw_mmgr_peek_video(fmt_media_ctx *ctx, UW n, mmgr_desc *out);
int mw_mmgr_release_video(fmt_media_ctx *ctx, const mmgr_desc *desc);
int mw_mmgr_peek_audio(fmt_media_ctx *ctx, UW k, mmgr_desc *out);
int mw_mmgr_release_audio(fmt_media_ctx *ctx);
int mw_mmgr_peek_misc(fmt_media_ctx *ctx, UW track, UW k, mmgr_desc *out);
int mw_mmgr_release_misc(fmt_media_ctx *ctx, UW track);
int mw_mmgr_peek_image(fmt_media_ctx *ctx, UW n, mmgr_desc *out);
int mw_mmgr_release_image(fmt_media_ctx *ctx);
}

// Frame search and count.
int mmgr_find_kind(UW object, int kind, UW start, UW count, mmgr_desc *out, bool *found, UW *pos);
int mmgr_count_kind_frames(UW object, int kind, UW start, UB field_pairs, mmgr_desc *last);
int mmgr_count_video_frames(mmgr_stream *s, mmgr_desc *last);
// The stream kind of a descriptor (-1 when it cannot be classified).
int mmgr_desc_kind(const mmgr_desc &d);
bool mmgr_desc_is_mark(const mmgr_desc &d);

// ---- file-manager requests ----------------------------------------------------------------------
constexpr UW MMGR_NAME_LEN = 64;
constexpr UW REC_CMD_FILE_SEQUENCE = 0xba00107au;   // the recorder's file number of a pipe
// Request types.
constexpr UW MMGR_DMF_CREATE_MOVIE = 1, MMGR_DMF_CREATE_OTHER = 2, MMGR_DMF_DELETE = 3, MMGR_DMF_CLEAR = 4;
constexpr UW MMGR_DMF_COMPLETE = 16, MMGR_DMF_SYNC = 17;

struct mmgr_dmf_req {
    UW flags;       // the file class
    char *name;     // the name (out for the creations)
    UW data;
    UW value;
    UB option;
};

// The last main file created in a class (0x4000, 0x2000, the others); empties them all.
const char *mmgr_last_name(UW flags);
void mmgr_names_clear();
int mmgr_dmf_create(UW flags, const char *ext, UW value, char *name_out, UW data);
int mmgr_dmf_request(UW type, UW pipe, UW stream_no, mmgr_stream *s, mmgr_dmf_req *req);
// The mux manager's own naming of a stream's recorder-callback request (1 a name, 2 a second
// name, 3 a name not used, 16 the file closed, 17 the sequence ended): every clip a new DCF
// object of the movie root. The request is not changed.
int mmgr_dmf_name_request(UW cmd, UW pipe, UW stream_no, mmgr_stream *s, const mmgr_dmf_req *req);

// ---- stream, index and format handles of a mux stream ---------------------------------------------
int mmgr_stream_create(const stream_io_ops **stream, stream_handle **handle, UW type);
int mmgr_stream_delete(const stream_io_ops *stream, stream_handle *handle, UW type, const char *name);
int mmgr_index_create(const idx_module_ops **index, idx_ctx **handle, UW type);
int mmgr_index_delete(const idx_module_ops *index, idx_ctx *handle);
int mmgr_format_open(mmgr_stream *s);
int mmgr_format_close(mmgr_stream *s);
int mmgr_stream_is_file(UW type, stream_handle *handle);

// ---- index buffers and budgets ----------------------------------------------------------------------
constexpr UW MMGR_IDX_ENTRY_BYTES = 48;
constexpr UW MMGR_IDX_ENTRIES = 1024;
constexpr UW MMGR_IDX_BUFFER_BYTES = MMGR_IDX_ENTRY_BYTES * MMGR_IDX_ENTRIES;
constexpr UW MMGR_IDX_MAX_BUFFERS = 8;
constexpr UW MMGR_IDX_RECORDER_BUFFERS = 5;
constexpr UW MMGR_IDX_GROUPS = 3;        // the index manager's modules
constexpr UW MMGR_IDX_GROUP_ENTRIES = 8;
constexpr UB MMGR_IDX_RESERVE = 2;

// A movie's entry in its group's budget table. `need` is what the muxer fills for its index-size
// request (the fixed bytes, the bytes, ticks and time scale of one index unit, the frames of one
// unit); max_frames is the result.
struct mmgr_idx_entry {
    mmgr_idx_client *client;   // 0 = free
    UB reserve;
    UB pad[3];
    isomux_index_budget need;
    UW max_frames;
    UW word8;
};

int mmgr_idx_init(UW n);
void *mmgr_idx_alloc(void);
int mmgr_idx_free(void *buf);
int mmgr_idx_register(mmgr_idx_client *c, UB reserve);
int mmgr_idx_compute(void);
int mmgr_idx_refresh(mmgr_idx_client *c);
int mmgr_idx_replace(mmgr_idx_client *now, mmgr_idx_client *old);
int mmgr_idx_clear(void);
// Takes a movie's entry out of its group's table (0; -1 when it had none).
int mmgr_idx_unregister(mmgr_idx_client *c);
// The entry of group g, index i (for the tests and the log).
mmgr_idx_entry *mmgr_idx_entry_at(UW g, UW i);
UW mmgr_idx_count(void);
// The least common multiple of n 64-bit values (0 when one is 0).
uint64_t rec_lcm64(const uint64_t *v, UW n);
