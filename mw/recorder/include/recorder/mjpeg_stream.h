// The MJPEG stream: the motion-JPEG encoder's pictures (encoder stream 4) recorded in one of two
// forms that reuse the other media managers. The movie form makes every picture a frame of one
// movie file through the movie stream; the image form writes every picture as a file of its own
// through the still-image stream. Neither form splits or pauses: a stream is started (state 1)
// when it is initialised, writing (5) once its first file is open, and ended (17) at its end
// mark or an error. A handler picks the form by the stream's media type (movie: the movie form).
#pragma once

#include <itron.h>

#include "recorder/image_stream.h"
#include "recorder/movie_stream.h"

constexpr UB MMGR_MJPEG_STREAM_NO = 4;               // the movie form's encoder stream
constexpr UW MMGR_MJPEG_FOURCC = 0x4d4a5047u;        // "MJPG"
constexpr UW MMGR_MJPEG_IMAGE_NAME_MODE = 0x20000u;  // the image form's name requests
constexpr UB MMGR_MJPEG_IMAGE_OP_MODE = 2;           // the image form's muxer mode

extern "C" {
// The movie form: a movie stream of stream number 4 whose video track is MJPEG; 0 or -1.
int mmgr_mjpeg_init_movie(mmgr_stream *s, const mmgr_movie_cfg *cfg);
// The image form from an image stream configuration, pictures from encoder stream `stream_no`;
// 0 or -1.
int mmgr_mjpeg_init_image(mmgr_stream *s, const void *cfg, UW stream_no);
// The movie form: opens the file when started, then hands `count` frames to the muxer. 0, 65 at
// the end mark, 131 for a muxer error, or the open's failure (130 naming, 133 start or monitor).
int mmgr_mjpeg_process_movie(mmgr_stream *s, UW count);
// The image form: writes up to `count` pictures, a file each; the first non-zero result.
int mmgr_mjpeg_process_image(mmgr_stream *s, UW count);
// The results: the end (65) and errors close what is open and end the stream; 0 or -1.
int mmgr_mjpeg_on_result_movie(mmgr_stream *s, int result, UW param);
int mmgr_mjpeg_on_result_image(mmgr_stream *s, int result, UW param);
}
