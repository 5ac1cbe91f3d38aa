// What the AV recorder's files share among themselves.
#pragma once

#include "recorder/av_fctl.h"

// SMSG_CONFIG (param = new state | options) under the transition lock.
int recavfctl_config(UW param, UW index);
// The installed procedures (never null).
const recavfctl_procs *recavfctl_get_procs();

// The movie recorder control's pipe of an instance (null past the instances).
struct rec_movie_pipe;
rec_movie_pipe *av_movie_pipe(UW index);

// The preview and movie-record procedures built so far.
extern "C" {
int recavfctl_idle_to_preview(UW options, UW index);
int recavfctl_preview_to_idle(UW options, UW index);
int recavfctl_illegal_signal_handler(UW msg, UW param, UW index);
}

// The AV recorder's commands on the movie being recorded: pause (0xba00106c), resume
// (0xba00106b) and the real-time bit rate (0xba001072, param the bit rate).
int av_movie_pause(UW index);
int av_movie_resume(UW index);
int av_movie_brate(UW index, UW bit_rate);

// The video object's run-out at the recorder's last line: armed after the run-out report of a
// recording; the notice that reaches it stops the recording (true: it was that notice).
void av_movie_runout_arm_last(UW index);
bool av_movie_runout_last(UW index, UW unsaved);

// The movie's header thumbnail (av_movie_thumb.cpp). With thumbnail kind 4 the arm opens the
// picture-in-video image stream that hands the thumbnail to the movie streams and points the
// encoder start's still-in-recording word at its photo request (else clears the word); after
// the start the word is cleared again; the close (at the movie's stop) closes the stream.
struct av_instance;
struct rec_thm_record;
int av_movie_thumb_arm(const av_instance &in, rec_movie_pipe &p);
void av_movie_thumb_started(rec_movie_pipe &p);
void av_movie_thumb_close(UW index);
// A later clip of the recording (a split) asks for its own photo: the image stream waits for
// the next one and the encoder takes it at its next picture. Nothing when no photo stream is
// open or a photo is asked for already.
void av_movie_thumb_again(UW index);
// A clip of the main stream has its file open: with thumbnail kind 1 its photo is asked for now,
// so that the thumbnail file takes the clip's name (the naming's last movie).
void av_movie_thumb_clip_opened(UW index);
// A recording from a pre-record: the encoder runs already, so the photo is asked for at once
// (the picture of the record start; the clip begins with buffered frames before it).
int av_movie_thumb_take(const av_instance &in, rec_movie_pipe &p);
// The movie's stop: the photo stream ends as any picture-in-video stream (at once when it idles,
// after its photo when one is asked for), closed by the mux manager.
void av_movie_thumb_end(UW index);
// The thumbnail picture record of an instance (0xba00109d), null past the instances.
const rec_thm_record *av_thumb_record(UW index);
// The muxer and output stream of the clips' thumbnail files (the track REC_TRACK_THM of
// 0xba001067 and 0xba00106f), null past the instances.
struct av_thm_track {
    UW fmt_id, stream_type;
    bool has_format, has_stream;
};
const av_thm_track *av_thumb_track(UW index);
// The muxer and output stream of the still files (the track REC_TRACK_STILL), null past the
// instances; the same record type.
const av_thm_track *av_still_file_track(UW index);
