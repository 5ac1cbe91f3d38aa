// The AV recorder's movie start and stop (PREVIEW to MRECORD and back) and the mux glue they
// call: the movie streams of an instance opened through the AV recorder mux glue from the
// instance's configuration (its stream records and its mux configuration record), started and,
// at the stop, checked closed. A test may put its own glue in place.
#pragma once

#include <itron.h>

struct av_movie_glue {
    int (*start)(UW index, bool prerecord);   // the instance's glue started (pre-recording)
    int (*open)(UW index, UW stream);     // the stream's muxer opened (the stream waits)
    int (*record)(UW index);              // the opened streams take the encoder's frames (a pre-record's too)
    int (*stop)(UW index);                // the glue stopped (every file closed)
};
void av_movie_glue_register(const av_movie_glue *glue);   // null: the AV recorder mux glue again
extern const av_movie_glue av_movie_mux_glue;

// The instance's mux configuration record: the format module of each file format (the ids the
// format manager gave the application when it registered the muxers, each valid when its bit of
// `formats` is set; the pre-record muxer's with AV_FORMAT_PRERECORD), the output stream's I/O
// type, the split of the movie into files and the pre-record time.
//
// Muxer ids. The application names each muxer of the recording by an id of its muxer
// configuration (0xba0010df): 1 and 2 the normal muxers of the main and the second video stream,
// 4 and 5 their event muxers. An event muxer is a second movie stream over the same encoder
// rings; it pre-records (its pre-record muxer keeps the last `event_ms` of the rings) until the
// application turns it into a movie muxer with a format change (0xba00111d), which starts its
// clip with the frames it held; a format change back to the pre-record muxer, or its split
// limit, ends the clip and it pre-records again. The movie stream of a muxer carries the id as
// its stream number, so 0xba00111d reaches it through the mux manager's functions.
constexpr UW AV_FILE_FORMATS = 4;   // MP4, MOV, 3GP, AVI
constexpr UW AV_FORMAT_PRERECORD = 1u << 31;
constexpr UB AV_MUXER_ID_PRI = 1, AV_MUXER_ID_SEC = 2, AV_MUXER_ID_EVENT_PRI = 4, AV_MUXER_ID_EVENT_SEC = 5;
constexpr UW AV_EVENT_DEFAULT_MS = 3000;   // an event muxer's window when its module gives none
struct av_mux_cfg {
    UW formats;           // bit n: fmt_id[n] is set
    UW fmt_id[AV_FILE_FORMATS];
    UW stream_type;
    UW split_mode;        // the movie stream's split modes (0-4)
    UW split_ms;          // 0: no split by time
    UW size_mb;           // 0: no split by size
    UW reserve_kb;        // the card space the recording keeps free (the storage monitor's R)
    UW prerecord_fmt;     // the pre-record muxer's format module
    UW prerecord_ms;      // the time a pre-record keeps before the recording starts
    UB normal_id[2];      // the muxer ids of the two video streams' normal muxers (0: the default)
    UB event_id[2];       // their event muxers' ids, 0 while a stream has no event muxer
    UW event_fmt;         // the event muxers' pre-record format module
    UW reserved[2];
};
static_assert(sizeof(av_mux_cfg) == 64, "the mux configuration record is 64 bytes");
av_mux_cfg *av_mux_cfg_of(UW index);   // null past the instances
// Bytes the instance's movie files hold back in their output streams (the background writer's).
UW av_movie_pending_bytes(UW index);

// The movie clock of the streams: 180 kHz, a frame tick from the frame-rate code.
constexpr UW AV_MOVIE_TIME_SCALE = 180000;
UW av_movie_frame_tick(UW rate_code);

// Bytes of one descriptor ring of a movie's video object.
constexpr UW AV_MOVIE_DESC_BYTES = 1024 * 32;

// The bit-stream thresholds of a movie start on the recorder's global bit-stream object: how many
// whole seconds the video ring (X bytes a second), the video descriptors (n a second), the audio
// ring (a_f frames of a_b bytes a second) and the audio descriptors hold, the least of them, and
// from it the unsaved video bytes at which the object reports that its memory runs out.
struct av_bs_threshold_in {
    UB mode;                       // video_bitstream_mode
    UW n, a_f, a_b;                // 0xba00109b, 0xba001099, 0xba00109a
    UW bit_rate;                   // the main stream's
    UW sec_rate_code, sec_divisor, sec_bit_rate, sec_jpeg_bytes;   // second stream (mode 8: its JPEG estimate)
    UW mjpeg_rate_code, mjpeg_frame_bytes;                         // mode 7's MJPEG stream
    UW third_rate_code, third_bit_rate, stream_setting;            // mode 10
    UW bs_size, desc_size;         // REC_BS_SIZE (less what the resource mode keeps) and REC_DESC
    UW audio_bs, audio_desc;       // the audio object's buffers
};
struct av_bs_thresholds {
    UW n, X;                       // with the layout's other streams added
    UW v_time, v_dtime, a_time, a_dtime, th_time;
    UW vbs_th, vdesc_th;           // REC_VBS_TH and the video descriptor threshold, bytes
};
// 0, or -1 (thresholds 0, nothing armed) when a rate is 0 or the buffers hold less than two seconds.
int av_bs_thresholds_of(const av_bs_threshold_in *in, av_bs_thresholds *out);
constexpr UW AV_BS_RESOURCE_KEEP = 2u << 20;   // REC_BS_SIZE less this with both resource-mode flags

extern "C" {
int recavfctl_preview_to_mrecord(UW options, UW index);
int recavfctl_mrecord_to_preview(UW options, UW index);
// The same stop without the monitors' switch-off and re-arm and the last frame's wait.
int recavfctl_mrecord_stop_fast(UW options, UW index);
int recavfctl_preview_to_precord(UW options, UW index);
int recavfctl_precord_to_mrecord(UW options, UW index);
int recavfctl_precord_to_preview(UW options, UW index);
// The motion-JPEG recording of stream 0 (an MJPEG stream) in one AVI file, and its end.
int recavfctl_preview_to_mjpeg(UW options, UW index);
int recavfctl_mjpeg_to_preview(UW options, UW index);
}
