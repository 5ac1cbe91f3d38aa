// The AVI muxer's instance record and what its two halves share: the recording side (avimux)
// and the header writer (avi_header), which lays out everything that precedes the media chunks.
#pragma once

#include "mw/avi.h"
#include "mw/index.h"
#include "mw/stream.h"

namespace avi {

// Index kinds, each a region of the index store and a part of the RAM index buffer.
enum { IX_VIDEO, IX_AUDIO, IX_PTS, IX_KFRM, IX_MISC0, IX_KINDS = IX_MISC0 + FMT_MV_MISC_MAX };
constexpr UW K = 1024;   // entries per RAM part

struct region {
    UW start, len;   // bytes of the index store
};

struct instance {
    UB used, has_video, has_audio, priv, misc, snap;
    fmt_media_ctx *m;
    const stream_io_ops *io;
    stream_handle *h;
    const fmt_mux_feed *feed;
    const idx_module_ops *ixo;
    idx_ctx *ix;
    region reg[IX_KINDS];
    UB *part[IX_KINDS];      // RAM parts, file-ready bytes
    void *part_raw;
    UW pending[IX_KINDS];    // entries waiting in the part
    UW count[IX_KINDS];      // entries in all (video frames, audio frames, pts, key frames, samples)
    UW misc_id[FMT_MV_MISC_MAX];
    UW max_chunk[2 + FMT_MV_MISC_MAX];
    UB ended[2 + FMT_MV_MISC_MAX];
    uint64_t pos;            // file position of the next media chunk (0 is the first)
    uint64_t first_dts;
    UB have_first;
    UW est_frames, cap_frames;
    UB aligned;              // the cluster-aligned head (else the header area was written at open)
    UW info_len, box_size, reserve;
    uint64_t dur_fx;         // video frame duration in ticks, 24 fraction bits
    // AVIX: position of the extension's "RIFF", and the first part's frame counts
    UB ext;
    uint64_t ext_pos;
    UW ext_vframes, ext_aframes;
};

inline UW entry_size(int kind) { return kind == IX_PTS || kind == IX_KFRM ? 4 : 8; }
inline UW tracks(const instance &in) { return 2 + in.misc; }

struct udta_entry {
    UB used;
    UW code, size;
    UB *buf;
    void *raw;
};
constexpr int UDTA_ENTRIES = 20;

// Module settings the header writer reads.
struct settings {
    UW udta_total;
    udta_entry udta[UDTA_ENTRIES];
    UW main_version, sub_version;
};
settings &module_settings();

// Bytes from "RIFF" to the end of the last index chunk, without the JUNK chunk; and the private
// data length.
UW fixed_header_len(const instance &in);
UW private_len(const instance &in);
UW index_chunks_len(const instance &in);
// Writes the header area of `total` bytes from offset 0: 0, or -1 (logged and posted).
int write_header(instance &in, UW total, uint64_t file_len);
// The non-aligned layout: the length of the header area written at open, and the close: the
// index chunks (and the maker box with its tables) after the media data, then the header.
UW plain_header_len(const instance &in);
int write_plain(instance &in, uint64_t data_end);
// Reads n bytes of an index region from offset `off`; 0 or -1.
int region_read(instance &in, int kind, UW off, UW n, void *dst);

}  // namespace avi
