// The movie stream: the mux manager's media manager for movies (media type 0x20001). It turns the
// video, audio and data-track frames of one encoded stream into a chain of movie files: the
// recorder glue initialises a stream from a movie stream configuration, then the mux manager task
// calls process (feed frames to the muxer, opening or resuming the file first when asked) and
// on_result (act on what process returned: split, pause, end, error). The muxer decides when a
// file is full; the stream closes it, asks the recorder callback for the next name, opens the
// next file and carries the time stamps across.
//
// Time: every stamp the stream keeps is in the common time scale, the least common multiple of
// the tracks' own time scales; the muxer is told that scale as its video time scale.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "recorder/mmgr.h"
#include "recorder/rec_codes.h"

// ---- code numbers ------------------------------------------------------------------------------
// Result codes of process (besides the mux manager's MMGR_OK, MMGR_CONTINUE, MMGR_SPLIT, MMGR_END,
// MMGR_PAUSE, MMGR_ERR_RING (stream open failed), MMGR_ERR_FILE (name or format query failed),
// MMGR_ERR_FORMAT (clip limit, frame count or muxer failure), MMGR_ERR_TYPE (start, open or
// notification failed)).

// Messages posted to the Message Manager (param1 the stream id), and sent to the recorder's
// flow-control queue (param1 0, param2 the stream's kind byte): the recorder's codes.
constexpr UW HMSG_MOVIE_OPENED = HMSG_STREAM_OPENED;
constexpr UW HMSG_MOVIE_NEXT_CLIP = HMSG_NEXT_FILE_OPENED;
constexpr UW HMSG_MOVIE_POST_SPLIT = HMSG_POST_SPLIT;
constexpr UW HMSG_MOVIE_ACTION_DONE = HMSG_ACTION_DONE;
constexpr UW REC_MSG_SPLIT_BY_SIZE = RECORDER_NOTIFY_REACH_LIMIT;
constexpr UW REC_MSG_SPLIT_BY_FRAMES = RECORDER_NOTIFY_MUXER_IDLE;
constexpr UW REC_MSG_CLIP_LIMIT = RECORDER_NOTIFY_MJPEG_LIMIT;
constexpr UW REC_MSG_STREAM_FAILED = RECORDER_NOTIFY_STORAGE_IO_ERROR;
// The muxer's speed-up request (with the frames waiting).
constexpr UW ISOMUX_CMD_SPEED_UP = 0xb3001210u;

// Recorder callback commands and their request flags.
constexpr UW MMGR_CB_NAME = 1;          // {flags, name buffer, 64, later-clip flag, option}
constexpr UW MMGR_CB_SECOND_NAME = 2;   // {0x800b, second name buffer, 64}
constexpr UW MMGR_CB_UNUSED_NAME = 3;   // {flags, name}
constexpr UW MMGR_CB_CLOSED = 16;       // {flags, file name, second name buffer, 0 or 1}
constexpr UW MMGR_CB_SEQ_END = 17;      // {flags, second name buffer}
constexpr UW MMGR_NAME_FIRST = 0x8801u, MMGR_NAME_LATER = 0x8402u, MMGR_NAME_SECOND = 0x800bu;

constexpr UB MMGR_SPLIT_NUMBERED = 2, MMGR_SPLIT_NEW = 3, MMGR_SPLIT_NEW_CONT = 4;
constexpr UB MMGR_CLIP_LIMIT_DEFAULT = 64;
constexpr UW MMGR_MOVIE_TRACKS = 2;        // data tracks
constexpr UW MMGR_FRAME_LIMIT_NONE = 0xffffffffu;
constexpr UW MMGR_SIZE_LIMIT_OFF = 0x80000000u;   // bit 31 of the size limit
constexpr UW MMGR_GPS_FOURCC = 0x67707320u;       // "gps "
constexpr UW MMGR_PAUSE_WAIT_MS = 3000;           // bound of a pause's wait for a track's mark

// The recorder callback: (command, the stream's kind byte, stream id, media context, request).
// Answers 0 or negative.
typedef int (*mmgr_rec_cb)(UW cmd, UB kind, UW stream_id, fmt_media_ctx *ctx, mmgr_dmf_req *req);

// ---- configuration -------------------------------------------------------------------------------
struct mmgr_data_track_cfg {
    UW enable;
    UW type;          // 1, 2, 3: "gps "; any other: numbered code
    UW iav;           // the IAV object
    UW fixed_ms;      // fixed duration; 0 = from the rate
    UW rate_num, rate_den;
};
static_assert(sizeof(mmgr_data_track_cfg) == 24, "a data-track entry is 24 bytes");

struct mmgr_movie_cfg {
    UW fmt_id;                 // the muxer's format module
    char tag[8];               // container tag / extension
    UW stream_type;            // I/O type of the output stream
    UW video_bitrate;
    UW size_mb;                // size limit (0 none)
    UW split_mode;             // 0-4
    UW split_ms;               // 0 none
    UW audio_type;             // 0 none, 255 explicit bit rate
    UW audio_rate_factor;      // x 64000 bit/s
    UW audio_bitrate;          // with audio_type 255
    UW audio_rate;             // the audio track's time scale
    UH audio_spf;              // samples per frame
    UH audio_channels;
    UW audio_codec_tag;        // the muxer's sound code (0xff AAC)
    UW audio_iav;
    UW video_enable;
    UH coding_mode;            // 2 with field_flag: two fields a frame
    UH field_flag;
    UH width, height;
    UW video_scale, video_tick;
    UW duration_scale;         // scale of the caller's duration output
    UW video_iav, own_iav;     // own_iav overrides video_iav when non-zero
    UH aspect_x, aspect_y;
    UH gop_m, gop_n;
    UW gop_idr;
    UW video_stream_kind;      // the encoder stream kind of the video frames (0..5)
    mmgr_data_track_cfg track[MMGR_MOVIE_TRACKS];
    // stream options
    UW init_pts;               // in video time-scale units
    UB stream_class;           // MMGR_CLASS_MOVIE
    UB no_monitor, no_log;
    UB stream_id;
    mmgr_rec_cb rec_cb;
    UW mux_period_ms;
    UB name_option;            // the option byte of the name requests
    UB close_on_pause;
    UB post_split_notice;
    UB pad;
    INT monitor_id[2];         // 255 or negative: none
    UW monitor_arg;
    uint64_t *duration_out;    // the caller's duration word (may be null)
    UW video_fourcc;           // the video's sample code; 0: "avc1"
};

// ---- the stream's movie record ------------------------------------------------------------------
struct mmgr_movie_track {
    UB enable;
    UW iav;
    UW fourcc;                 // data tracks
    UW frames;                 // of the current file
    double dur;                // frame duration, common time scale
    uint64_t start, dts;       // start and current decode stamps, common time scale
    uint64_t resume_base;
};

struct mmgr_movie {
    // media settings
    UW fmt_id;
    UW stream_type;
    UW time_scale, tick;       // common time scale, video ticks per frame in it
    double tick_d;
    uint64_t init_pts;         // rescaled
    UB clip_no;                // from 1
    UB closing;
    UW size_limit_kb;          // bit 31: disabled
    UW split_ms;
    UW frame_limit;            // MMGR_FRAME_LIMIT_NONE: disabled
    UB split_mode;
    UW audio_rate, audio_spf, audio_bitrate;
    UW duration_scale;
    mmgr_movie_track video, audio, data[MMGR_MOVIE_TRACKS];
    UB data_count;
    uint64_t pause_gap;
    uint64_t last_resume;      // common time scale stamp of the last resume
    // stream fields
    UW vcfno, acfno, mcfno[MMGR_MOVIE_TRACKS];
    uint64_t total_duration;   // over all clips, common time scale
    UB clip_limit;
    UH min_frames;             // per process call
    INT monitor_id[2];
    UW monitor_arg;
    UB close_on_pause, monitor_started, no_monitor, no_log;
    uint64_t *duration_out;
    UB post_split_notice;
    UB muxer_pause;
    UB recorder_told;          // split mode 0/1: the recorder heard of the limit
    UB flushing;
    UB is_file;
    UH file_flags;
    char second_name[MMGR_NAME_LEN];
    UB stream_id;
    UB name_option;
    mmgr_rec_cb rec_cb;
    // the output stream and the frame feed the muxer reads
    const stream_io_ops *io;
    stream_handle *handle;
    fmt_mux_feed feed;
    const mmgr_movie_cfg *cfg;   // as given to init (copied)
    mmgr_movie_cfg cfg_copy;
    int (*open_hook)(mmgr_stream *s);   // run after the output file opened (0 accepts)
    UB speedup_sent;
    // the feed's bookkeeping
    mmgr_desc peeked[2];       // the video descriptors the muxer peeked last (n = 0, 1)
    UW video_taken;            // video frames taken since the stream opened
    UW video_released;         // video descriptors released (frames and marks)
    UW tick90;                 // video ticks per frame at 90 kHz
    UB pts_seen, dts_origin_set, video_paused;
    UB early_pause;            // bit per track: its pause mark was met before the video's
    UW pts_last;
    uint64_t pts_hi, dts_origin;
    UB *busy;                  // an MJPEG movie's caller's busy byte, cleared when it ends
};

extern "C" {
// Fills the stream's movie record and its media context (s->ctx, a movie context the caller
// provides) from the configuration; s->movie must point at the record. 0 or -1.
int mmgr_movie_init(mmgr_stream *s, const mmgr_movie_cfg *cfg);
// count: new frames announced (0 only pending state work, 0xffff flush). A result code.
int mmgr_movie_process(mmgr_stream *s, UW count);
// Acts on MMGR_SPLIT, MMGR_END, MMGR_PAUSE and error results; 0 or -1.
int mmgr_movie_on_result(mmgr_stream *s, int result, UW arg);
// The media context of the next file under `name` (copies the current one's settings); 0 or -1.
int mmgr_movie_new_context(mmgr_stream *s, const char *name);
// Opens the output file and the muxer; 0 or -1.
int mmgr_movie_start(mmgr_stream *s);
// Closes the file and the muxer, keeps the stream; 0 or -1.
int mmgr_movie_close(mmgr_stream *s);
// Describes the stream's media context and points its frame feed at the stream's descriptors,
// for a pre-record muxer that reads the frames before the file is opened.
void mmgr_movie_prerecord_feed(mmgr_stream *s);
// Names the stream's first file (recorder command 1 with flags 0x8801) and points the media
// context at it; 0 or -1.
int mmgr_movie_name_first(mmgr_stream *s);
// Hands the current name back to the recorder (command 3); 0 or -1.
int mmgr_movie_release_name(mmgr_stream *s);
// The frame limit before a muxer open: split time x scale / tick / 1000 in 64 bits (or none).
int mmgr_set_frame_limit(mmgr_stream *s);
}

// Arithmetic the stream and the glue share (exact, 64-bit).
// Frames of `ms` milliseconds at scale/tick, truncated.
UW mmgr_ms_to_frames(UW ms, UW scale, UW tick);
// The stream's movie record (null for a stream that is not a movie).
mmgr_movie *mmgr_movie_of(mmgr_stream *s);
