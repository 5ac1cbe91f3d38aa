// Recovery of a recording cut off before its close (power lost, card pulled): the file has its
// media data but no movie box, and the index entry of the same name holds the muxer's tables as
// last flushed.
#pragma once

#include <stdint.h>

#include "mw/format.h"
#include "mw/stream.h"

#ifdef __cplusplus
extern "C" {
#endif

// Rebuilds the movie named by `movie` (its 984-byte context as read from the start of the index
// entry) on the stream back-end `io`, with the tables of that index entry of index module
// `index_module_id`: as many whole GOPs as the index describes and the card holds, the movie box
// in the layout the recording chose, the file trimmed after the media. 0, or -1 with the file
// untouched when the index or the file does not give one whole GOP, or the name lies outside the
// active card's DCF tree.
int fmt_isomux_recover(fmt_media_ctx *movie, const stream_io_ops *io, uint8_t index_module_id);

#ifdef __cplusplus
}
#endif
