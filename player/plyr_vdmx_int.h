// What the video demux's files share: the segment table's steps (open, close, select, crossing),
// the demuxer calls through the decoder's bits ring, and the messages to the flow-control task.
#pragma once

#include "mw/format.h"
#include "player/plyr_api.h"
#include "player/plyr_demux.h"
#include "player/plyr_video.h"

namespace vdmx {

constexpr uint64_t MAX_TIMESTAMP = ~uint64_t(0);

inline UW u(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }
template <typename T> T *ptr(UW v) { return reinterpret_cast<T *>(uintptr_t(v)); }

// A file name into a 64-byte buffer, cut at 63 characters.
inline void copy_name(char *out, const char *in)
{
    size_t n = 0;
    while (n < 63 && in[n]) n++;
    for (size_t i = 0; i < n; i++) out[i] = in[i];
    out[n] = 0;
}

inline plyr_video_pipe *pipe_of(void *obj) { return static_cast<plyr_video_pipe *>(obj); }

// A process call of the demuxer on the current segment, its bits ring taken from the IAV object
// as it is now; the frames fed, negative on failure (also without an open segment).
int process(plyr_video_demux *d, UW cmd, UW a, UW b);

// Segments.
int open(plyr_video_pipe *p, const char *name, UW module_id);
int open_segment(plyr_video_demux *d);
void close_segment(plyr_video_demux *d);
void close_all(plyr_video_demux *d);
// Makes segment k (1-based) current with its offsets and kind.
void make_current(plyr_video_demux *d, W k);
int select_segment(plyr_video_demux *d, uint64_t t);
// The time of video frame n of an information (the format layer's), 0 when it cannot say.
uint64_t video_time(fmt_media_ctx *m, UW n);
uint64_t audio_time(fmt_media_ctx *m, UW n);
UW vcfno(const fmt_media_ctx *m);

// Checks after a feed.
int check_error(plyr_video_pipe *p);
int check_eos(plyr_video_pipe *p, UW mode, UW value);
void reset_resume(plyr_video_demux *d);

// Messages to the flow-control task: plain, or with an 8-byte pool block {w0, w1}.
void post(plyr_video_pipe *p, UW id, UW p2 = 0);
void post_block(plyr_video_pipe *p, UW id, UW w0, UW w1);

}  // namespace vdmx
