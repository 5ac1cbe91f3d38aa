// The streamer's FIFO made again with what is left when all but about 9000 bytes of the
// bit-stream pool are taken: one 8 KB unit.
#pragma once

#include <gtest/gtest.h>

#include "core/heap.h"
#include "mw/streamer_thumb.h"

inline void make_small_fifo()
{
    streamer_thumb_free_fifo();
    T_RMPL r{};
    ASSERT_EQ(ref_mpl(mpl_get_id(MPL_IDX_BITS_FIFO), &r), E_OK);
    VP p = nullptr;
    ASSERT_EQ(pget_mpl(mpl_get_id(MPL_IDX_BITS_FIFO), UW(r.fmplsz) - 9000, &p), E_OK);
    ASSERT_EQ(streamer_thumb_alloc_fifo(), 0);
    ASSERT_GT(streamer_thumb_fifo_id(), 0);
}
