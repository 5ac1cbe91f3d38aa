// The AV recorder's side of the mux manager: the stream pool of an instance (movie, image and
// sound streams), their allocation, marking and release, the open hooks run after a movie file
// opened, and the mux-operation table whose handler (av_mux_message) the dispatch round reaches
// for every AV stream: it routes each notice to the stream's media manager by the notice and the
// stream's service class, carries out the recorder-control commands on the stream's state and
// hands every non-zero result to the stream's event callback.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "recorder/av_recorder.h"
#include "recorder/mmgr.h"
#include "recorder/movie_stream.h"
#include "recorder/sound_stream.h"

constexpr UW AV_MUX_POOL = 4;          // streams of an instance
constexpr UW AV_MUX_INDEX_BUFFERS = 5;

// One stream of the pool: the mux stream, its media manager's record and the embedded media
// context (the movie's, image's or sound's body after the 108-byte header).
struct av_mux_stream {
    mmgr_stream s;
    mmgr_movie movie;
    mmgr_sound sound;
    alignas(8) UB ctx[FMT_IMAGE_SIZE];   // the largest body
    void *idx_buf;
    UW image_io_type;          // an image stream's output stream I/O type (a cut changes it)
    UH frame_count16;          // 0x40030064: a time in frames
    double bitrate_ratio;      // the main stream's average bit rate / this stream's
    double framerate_ratio;    // the main stream's frame rate / this stream's
    UB role;                   // AV_KIND_MOVIE, AV_KIND_IMAGE, AV_KIND_SOUND
    UB op_mode;                // an MJPEG image-form stream's muxer mode
    void *owner;               // an image stream's owner record (the instance's still record)
};
extern const av_mux_ops av_mux_table;

struct av_mux_pool {
    UB count;
    av_mux_stream streams[AV_MUX_POOL];
};

// The settings of an instance the glue copies into its movie streams.
struct av_mux_settings {
    UW *mux_result;            // set to -1 when a movie of kind 1 closes
    UB *status;                // bit 0 (kind 0) or bit 4 (other kinds) at a pre-record start
    uint64_t *pause_duration;  // the sound stream's pause output
    UW monitor_arg;
    INT monitor_id[2];
    UB thumb_mode;
    void (*thumb_again)(UW instance);   // a header thumbnail for each later clip
    UW prealloc_size;          // 0xb200201a (0: 0xb200200a off)
    UW second_setting;         // 0xb200200c
    UW write_setting;          // 0xb2002016
    UB prerecord;              // pre-recording enabled
    UW prerecord_fmt;          // the pre-record muxer's format module
    UW prerecord_frames[2];    // video, audio frames the pre-record buffer holds
    // sound settings
    UW sound_fmt, sound_stream_type, sound_index_type;
    char sound_ext[8];
    // movie information of the instance's three streams (bit-rate and frame-rate ratios)
    struct {
        UW stream_index, average_bitrate, time_scale, frame_tick;
    } info[3];
    UW naming_cb;              // av_naming_cb installed by 0xba001102 (0: the mux manager's naming)
    void *still_record;        // the owner's still record the image streams point to
    UB mjpeg_setting;          // below AV_MJPEG_SETTING_LOW: the MJPEG image form in the low mode
};

// ---- the image and MJPEG media managers -------------------------------------------------------------
// What the glue's image, picture-in-video and MJPEG streams ask of their media managers (the
// still-image stream and the MJPEG stream). Their owner registers the table; until it does, every
// entry prints "<entry> not built" and fails (-1), so that such a stream is not opened and its
// notices give an error result.
struct av_image_mgr {
    // Initialisation of an image stream of the kind (configuration as the manager defines it).
    int (*init_still)(mmgr_stream *s, const void *cfg);
    int (*init_piv)(mmgr_stream *s, const void *cfg);
    int (*init_mjpeg_image)(mmgr_stream *s, const void *cfg, UW stream_no);
    int (*init_mjpeg_movie)(mmgr_stream *s, const mmgr_movie_cfg *cfg);
    int (*format_open)(mmgr_stream *s);                // the image stream's muxer instance
    int (*start)(mmgr_stream *s);                      // a still stream's start
    int (*close)(mmgr_stream *s);                      // before the glue frees an image stream
    // Results of the kinds (installed as the stream's event callback).
    int (*on_result_still)(mmgr_stream *s, int result, UW param);
    int (*on_result_piv)(mmgr_stream *s, int result, UW param);
    int (*on_result_piv_thumb)(mmgr_stream *s, int result, UW param);   // its JPEG the movie's thumbnail
    int (*on_result_piv_blend)(mmgr_stream *s, int result, UW param);   // blended before it is written
    int (*on_result_mjpeg_image)(mmgr_stream *s, int result, UW param);
    int (*on_result_mjpeg_movie)(mmgr_stream *s, int result, UW param);
    // Notices.
    int (*stop_still)(mmgr_stream *s);                 // 0x40030022: the forced stop
    int (*image_data_ready)(UW param, mmgr_stream *s); // 0xa2000010 of a still stream
    int (*piv_data_ready)(UW param, mmgr_stream *s);   // 0xa2000010 of a picture-in-video stream
    int (*mjpeg_process_image)(mmgr_stream *s, UW count);   // 0xa2000001, image form
    int (*mjpeg_process_movie)(mmgr_stream *s, UW count);   // 0xa2000001, movie form
};
void av_image_mgr_register(const av_image_mgr *ops);   // null: the defaults again (stand-ins, the MJPEG stream)

constexpr UB AV_KIND_MOVIE = 1, AV_KIND_IMAGE = 2, AV_KIND_SOUND = 3;
constexpr UB AV_MJPEG_OP_MODE = 5, AV_MJPEG_OP_MODE_LOW = 4;   // the image form's muxer mode
constexpr UB AV_MJPEG_SETTING_LOW = 8;                          // below it the low mode

// ---- file naming ----------------------------------------------------------------------------------
// The file callback of an instance's muxers: (event, recorder pipe, muxer id, media record,
// naming record); 0 or -1. The events are the movie stream's recorder-callback commands (1 the
// next name, 2 a second name, 3 a name not used, 16 the file closed, 17 the sequence ended); the
// naming record is {file class, name buffer, DCF creation type (event 2: the movie's name),
// closing word (event 16: 1 for a clip the stream wrote and closed)}.
typedef int (*av_naming_cb)(UW event, UW pipe, UW muxer_id, void *media, UW *naming);
// The media record the callback reads.
struct av_naming_media {
    UW type;                   // the media context's type (0x20001 movie)
    char name[MMGR_NAME_LEN];  // the container tag, the file's extension
    UW desc_first;             // non-zero: a small companion movie (a stream other than the main one)
    UB desc_flag;              // 1: the recording's first file
    UB pad[3];
};
static_assert(sizeof(av_naming_media) == 76, "the naming media record is 76 bytes");
constexpr UW AV_NAMING_WORDS = 4;

// ---- the glue -------------------------------------------------------------------------------------
extern "C" {
int av_mux_init(void);
// The handler of the mux manager's notices for an AV stream (mark slot `mark`).
int av_mux_message(UW id, UW param, UW mark, UW param2);

// Opens a movie stream from `cfg` into instance `inst_index`'s pool: allocated, marked, initialised
// by the movie stream (state 0; a start notice 0x40030011 opens the file at the next data notice).
// The stream, or null.
mmgr_stream *av_mux_open_movie(const mmgr_movie_cfg *cfg, UW inst_index);
// A sound stream: fmt_id, the output stream's I/O type, a size limit in KB and a split mode.
mmgr_stream *av_mux_open_sound(const mmgr_sound_cfg *cfg, UW fmt_id, UW stream_type, UW inst_index, UW size_kb,
                               UW split_mode);
// The image variants: an image stream (state 1 for the picture-in-video ones, a still stream
// started), an MJPEG image-form stream, an MJPEG movie-form stream. The stream, or null. The
// picture-in-video forms differ in their completion: a plain picture, a picture whose JPEG becomes
// the recording movie's thumbnail, a picture blended by the DSP before it is written.
mmgr_stream *av_mux_open_still(const void *cfg, UW inst_index);
mmgr_stream *av_mux_open_piv(const void *cfg, UW inst_index);
mmgr_stream *av_mux_open_piv_thumb(const void *cfg, UW inst_index);
mmgr_stream *av_mux_open_piv_blend(const void *cfg, UW inst_index);
mmgr_stream *av_mux_open_mjpeg(const void *cfg, UW stream_no, UW inst_index);
mmgr_stream *av_mux_open_mjpeg_movie(const mmgr_movie_cfg *cfg, UW inst_index);
// Always fails: "mmgr_init_thumb_movie() not support!!".
int mmgr_init_thumb_movie(void);

mmgr_stream *av_mux_alloc_movie(UW inst_index);
mmgr_stream *av_mux_alloc_image(UW inst_index);
int av_mux_free_movie(mmgr_stream *s);
int av_mux_free_image(mmgr_stream *s);
int av_mux_free_sound(mmgr_stream *s);
int av_mux_open_hook_main(mmgr_stream *s);
int av_mux_open_hook_second(mmgr_stream *s);
// The naming callback of an instance's muxers (0: the mux manager's own DCF naming); 0 or -1.
int av_mux_set_naming(UW inst_index, UW cb);
// The recorder callback of the glue's movie streams: the instance's naming callback, or the
// mux manager's own DCF naming when none is installed.
int av_mux_file_callback(UW cmd, UB kind, UW stream_id, fmt_media_ctx *ctx, mmgr_dmf_req *req);
}

// Under the mux manager's lock, a movie stream of the instance and its configuration (`k`, with
// the glue's naming when it gives no recorder callback); null (unlocked) when none is free.
mmgr_stream *av_mux_lock_alloc_movie(const mmgr_movie_cfg *cfg, UW inst_index, mmgr_movie_cfg *k);
// The routing of the image and MJPEG streams' notices (0x40030022, 0xa2000001, 0xa2000010).
int av_mux_image_route(mmgr_stream *s, UW id, UW param);
// The still-capture streams of an instance still open (not yet closed by the mux manager), and
// in `free_entries` the entries of its pool no stream uses.
UW av_mux_still_streams(UW inst_index, UW *free_entries = nullptr);

// The pool of an instance (created on first use) and the settings the glue copies.
av_mux_pool *av_mux_pool_of(UW inst_index);
av_mux_settings *av_mux_settings_of(UW inst_index);
// The glue record of a stream.
av_mux_stream *av_mux_entry(mmgr_stream *s);
// Drops every pool (for the tests).
void av_mux_reset(void);
