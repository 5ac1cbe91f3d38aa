// The AV recorder's movie start and stop (PREVIEW to MRECORD and back) and the mux glue they
// call: the glue that opens the streams' files and carries their frames (the AV recorder mux
// glue) registers its entries here; until it does, each entry prints "... not built" and fails,
// so that a movie start fails as it would with no glue.
#pragma once

#include <itron.h>

struct av_movie_glue {
    int (*start)(UW index);               // the instance's glue started
    int (*open)(UW index, UW stream);     // the stream's muxer opened
    int (*stop)(UW index);                // the glue stopped (the files closed)
};
void av_movie_glue_register(const av_movie_glue *glue);   // null: the stand-ins again

// Bytes of one descriptor ring of a movie's video object.
constexpr UW AV_MOVIE_DESC_BYTES = 1024 * 32;

extern "C" {
int recavfctl_preview_to_mrecord(UW options, UW index);
int recavfctl_mrecord_to_preview(UW options, UW index);
}
