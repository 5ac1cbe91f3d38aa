// The still-image stream: the mux manager's stream kind for media type 0x20003. It writes each
// still that the DSP encodes into the JPEG IAV object (up to three pictures: main, thumbnail,
// screen-nail) as one JPEG/EXIF file through the EXIF muxer: named by the stream's recorder
// callback, refused when the card lacks the room, and its pictures released from the ring
// whatever happened. Its entries are the image media manager the recorder glues call
// (av_image_mgr); mmgr_image_register installs them.
#pragma once

#include <itron.h>

#include "recorder/mmgr.h"
#include "recorder/movie_stream.h"
#include "mw/exif.h"

// Stream results.
constexpr int MMGR_IMG_DONE = 0x41, MMGR_IMG_OPEN_FAILED = 0x81, MMGR_IMG_NAME_FAILED = 0x82,
              MMGR_IMG_MUX_FAILED = 0x83, MMGR_IMG_NO_SPACE = 0x84, MMGR_IMG_NOTIFY_FAILED = 0x85;
// The naming flags of a still's file and of its second file.
constexpr UW MMGR_IMG_NAME_MAIN = 0x4806u, MMGR_IMG_NAME_SECOND = 0x4007u;
constexpr UW MMGR_IMG_RESERVE_KB = 1024;        // room kept free on the card beside a still
constexpr UW MMGR_IMG_PIV_BUFFER = 0xffffffu;
constexpr UW MMGR_IMG_QUIET = 1u << 0;          // configuration flag: no space check, no logs
constexpr UW MMGR_IMG_THUMB_FOR_MOVIE = 1u << 1; // picture in video: the picture becomes the movies' thumbnail
constexpr UW MMGR_IMG_NO_INFO = 1u << 2;         // the picture information is not asked for
// The stream takes one still and ends (state 17) once it is written or its write failed, so that
// the mux manager closes it; owners that open one still stream per JPEG set it.
constexpr UW MMGR_IMG_ONE_STILL = 1u << 3;
// The still's file is named by the naming's second-name request (MMGR_IMG_NAME_SECOND: the
// companion file of the last movie, such as its thumbnail) instead of a main name of its own.
constexpr UW MMGR_IMG_SECOND_NAME = 1u << 4;
constexpr UB MMGR_IMG_STREAM_STILL = 3;
constexpr UW MMGR_IMG_KIND_JPEG = 3;            // the descriptor kind of JPEG pictures (types 5-7)

// The image stream configuration.
struct mmgr_image_cfg {
    UW iav;                     // the JPEG IAV object
    UW override_iav;            // non-zero: read the ring of this one instead
    UH main_w, main_h, thumb_w, thumb_h, scr_w, scr_h;
    UW stream_type;             // I/O type of the output stream
    UW fmt_id;                  // the muxer's format module
    char tag[8];
    UW mux_values[3];
    UW flags;
    UB fno_t;                   // pictures per still (0: the default)
    UB op_mode;                 // the muxer's mode (0: the default)
    UB stream_id;
    UB stream_no;               // the encoder stream the pictures come from (0: 3)
    UW pic_index_base;
    UH value16[2];
    UW value32;
    mmgr_rec_cb rec_cb;         // null: the glue's default
    UW name_value;              // the value word of the name requests
};

// The defaults: fno_t 1 for streams 4 and 5, else 3; op_mode 10 for three pictures, 9 for two,
// else 2.
UB mmgr_image_default_fno(UB configured, UB stream_no);
UB mmgr_image_default_op_mode(UB configured, UB fno_t);
// Whether a still of `bytes` fits beside the reserve: free KB at least bytes / 1024 + 1024.
bool mmgr_image_space_ok(UW free_kb, UW bytes);

// What the stream keeps beside its media context (inside the context's body).
struct mmgr_image {
    mmgr_image_cfg cfg;
    UB fno_t, op_mode, suppress, is_file;
    UW info_index;              // the next picture's index for its picture information
    UW released;                // pictures released for the still being written
    UB *ring_start, *ring_end;
    mmgr_stream *s;
    exif_pic_info info;         // the still's picture information
    UB info_valid;
    exif_still_ctx still;
    UB *busy;                   // the caller's busy byte (picture in video)
};
mmgr_image *mmgr_image_of(mmgr_stream *s);

// The entries (the image media manager of the recorder glues).
int mmgr_image_init_still(mmgr_stream *s, const void *cfg);
int mmgr_image_init_piv(mmgr_stream *s, const void *cfg);
int mmgr_image_format_open(mmgr_stream *s);
int mmgr_image_start(mmgr_stream *s);
int mmgr_image_close(mmgr_stream *s);
int mmgr_image_data_ready(UW param, mmgr_stream *s);
int mmgr_piv_data_ready(UW param, mmgr_stream *s);
int mmgr_stop_still_capture(mmgr_stream *s);
int mmgr_image_on_result_still(mmgr_stream *s, int result, UW param);
int mmgr_image_on_result_piv(mmgr_stream *s, int result, UW param);
// The picture type a movie's thumbnail is taken from, by the muxer mode (0: none).
UW mmgr_image_thumb_type(UB op_mode);
// Installs the entries as the glue's image media manager.
void mmgr_image_register(void);
