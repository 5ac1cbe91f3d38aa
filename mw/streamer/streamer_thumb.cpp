// The thumbnail streamer's state and its FIFO. The FIFO is one IAV object kept for the life of
// the streamer; its size is decided once, from the bit-stream pool's free space at start.
#include "mw/streamer_thumb.h"

#include <core/heap.h>
#include <core/print.h>
#include <dsp/iavobj.h>

namespace {

struct streamer {
    UB initialised;
    ID mtx;
    int iav_id;
};
streamer st = {0, 0, -1};

}  // namespace

extern "C" int streamer_thumb_fifo_id(void) { return st.iav_id; }

extern "C" int streamer_thumb_alloc_fifo(void)
{
    T_RMPL r{};
    const ID pool = mpl_get_id(MPL_IDX_BITS_FIFO);
    UW size = STREAMER_THUMB_FIFO;
    if (pool <= 0 || ref_mpl(pool, &r) != E_OK) r.fmplsz = 0;
    if (UW(r.fmplsz) < STREAMER_THUMB_MIN_FREE) {
        log_printf("Warning!!: streamer_thumb_alloc_fifo free size too small");
        size = UW(r.fmplsz) / STREAMER_THUMB_FIFO_UNIT * STREAMER_THUMB_FIFO_UNIT;
    }
    // An object without a ring would take no thumbnail at all: it is not made.
    const int id = size ? iavobj_create(size, STREAMER_THUMB_DESC) : -1;
    if (id <= 0) {
        log_printf("Error!!: streamer_thumb_alloc_fifo create iav object failed");
        st.iav_id = -1;
        return 0;
    }
    iavobj_set_ext_use_mode(UW(id));
    st.iav_id = id;
    return 0;
}

extern "C" void streamer_thumb_free_fifo(void)
{
    if (st.iav_id > 0) iavobj_delete(UW(st.iav_id));
    st.iav_id = -1;
}

extern "C" int streamer_thumb_init(void)
{
    if (st.initialised) return -1;
    st.initialised = 1;
    if (!st.mtx) {   // kept across a release and the next init
        const T_CMTX c = {TA_TFIFO, 0};
        const ER_ID m = acre_mtx(&c);
        if (m <= 0) {
            log_printf("streamer_thumb_init: can't create mutex");
            st.initialised = 0;
            return -1;
        }
        st.mtx = ID(m);
    }
    streamer_thumb_alloc_fifo();
    return 0;
}

extern "C" int streamer_thumb_release(void)
{
    if (!st.initialised) return -1;
    loc_mtx(st.mtx);
    streamer_thumb_free_fifo();
    st.initialised = 0;
    unl_mtx(st.mtx);
    return 0;
}
