// What the movie stream's files share.
#pragma once

#include <core/print.h>
#include <dsp/iavobj.h>
#include <mw/format_api.h>
#include <mw/iso.h>
#include <zq4/dsp_bits.h>

#include "recorder/movie_stream.h"
#include "recorder/recorder.h"

#define MOVIE_FAIL() log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "%s:%u", __FILE__, static_cast<unsigned>(__LINE__))

// Points the media context's frame feed at the stream's descriptor operations.
void movie_feed_install(mmgr_stream *s);
void mmgr_movie_free_thumb(mmgr_stream *s);
