// The thumbnail streamer's bit-stream FIFO: one IAV object for external use whose ring the DSP
// decodes thumbnails from, sized from what the bit-stream pool has free.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define STREAMER_THUMB_FIFO 0x7c000u         // 507,904 bytes when the pool has room
#define STREAMER_THUMB_MIN_FREE 512000u      // below this the FIFO takes what is free
#define STREAMER_THUMB_FIFO_UNIT 8192u
#define STREAMER_THUMB_DESC 1024u

int streamer_thumb_init(void);
int streamer_thumb_alloc_fifo(void);
void streamer_thumb_free_fifo(void);
int streamer_thumb_release(void);
// The IAV object of the FIFO, -1 when there is none.
int streamer_thumb_fifo_id(void);

// What the player's thumbnail view asks for.
#define STREAMER_THUMB_MOVIE 1u
#define STREAMER_THUMB_STILL 2u
typedef struct streamer_thumb_req {
    char name[64];
    UB pic_kind;       // 0 thumbnail, 3 screennail, any other value the main picture
    UW time_ms;        // movies: the time of the frame
    UW option;         // handed to the image demuxer
    UW demux_id;       // the demuxer module (format registry id)
    UB media;          // STREAMER_THUMB_MOVIE or STREAMER_THUMB_STILL
    UB mpo;            // 1: a multi-picture file
    UB mpo_index;      // its picture (1 or 2)
} streamer_thumb_req;

// Empties the FIFO and puts the asked picture into it: *start gets the ring's write pointer
// before (the data follows it), *size the bytes of the picture. 0 when a picture was put, else
// -1 (size 0).
int streamer_thumb_request(const streamer_thumb_req *req, UW *start, UW *size);

// The two halves of a request: a movie's frame at a time (0, -2 when it did not fit the FIFO's
// room, -1; *size the bytes put) and a still picture (its size, -2 when it did not fit, -1).
struct fmt_media_ctx;
int stream_thumb_video_proc(struct fmt_media_ctx *m, UW time_ms, UW demux_id, UW *size);
int plyr_thumb_demux_handler(struct fmt_media_ctx *m, UW demux_id, UB mpo, UB index, UB kind);

#ifdef __cplusplus
}
#endif
