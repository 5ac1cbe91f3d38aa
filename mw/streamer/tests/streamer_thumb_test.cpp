// The thumbnail FIFO's size from the bit-stream pool's free space: the full 507,904 bytes with
// room, the free space in 8 KB units (and a warning) without, no object when not even one unit
// is free; init once, release gives the object back.
#include <gtest/gtest.h>

#include "core_fixture.h"

#include <functional>

#include "core/heap.h"
#include "dsp/iavobj.h"
#include "log_text.h"
#include "mw/streamer_thumb.h"

namespace {

UW pool_free() {
    T_RMPL r{};
    EXPECT_EQ(ref_mpl(mpl_get_id(MPL_IDX_BITS_FIFO), &r), E_OK);
    return UW(r.fmplsz);
}
// Takes from the pool until about `left` bytes stay free; what is free then.
UW leave_free(UW left) {
    const UW now = pool_free();
    VP p = nullptr;
    if (now > left + 64) {
        EXPECT_EQ(pget_mpl(mpl_get_id(MPL_IDX_BITS_FIFO), now - left - 64, &p), E_OK);
    }
    return pool_free();
}
UW fifo_bytes() {
    UW info[6] = {};
    EXPECT_EQ(iavobj_bits_buf_info(UW(streamer_thumb_fifo_id()), info), 0);
    return info[0];
}

class StreamerThumb : public coretest::Core {
protected:
    void go(std::function<void()> body) {
        start([body] {
            ASSERT_GT(cre_iav_buf(), 0);
            body();
        });
        run_ms(1000);
    }
};

TEST_F(StreamerThumb, FifoSizeFollowsThePoolsFreeSpace) {
    go([] {
        const UW free = leave_free(600000);
        ASSERT_GE(free, 512000u);
        ASSERT_EQ(streamer_thumb_init(), 0);
        EXPECT_EQ(streamer_thumb_init(), -1);
        ASSERT_GT(streamer_thumb_fifo_id(), 0);
        EXPECT_EQ(fifo_bytes(), 507904u);
        EXPECT_FALSE(logtext::printed("Warning!!: streamer_thumb_alloc_fifo free size too small"));

        streamer_thumb_free_fifo();
        EXPECT_EQ(streamer_thumb_fifo_id(), -1);
        const UW small = leave_free(300000);
        ASSERT_LT(small, 512000u);
        ASSERT_EQ(streamer_thumb_alloc_fifo(), 0);
        EXPECT_TRUE(logtext::printed("Warning!!: streamer_thumb_alloc_fifo free size too small"));
        EXPECT_EQ(fifo_bytes(), small / 8192 * 8192);
        EXPECT_EQ(fifo_bytes(), 294912u);

        EXPECT_EQ(streamer_thumb_release(), 0);
        EXPECT_EQ(streamer_thumb_fifo_id(), -1);
        EXPECT_EQ(streamer_thumb_release(), -1);

        // Not one unit free: no object at all, said so.
        leave_free(4000);
        ASSERT_EQ(streamer_thumb_init(), 0);
        EXPECT_EQ(streamer_thumb_fifo_id(), -1);
        EXPECT_TRUE(logtext::printed("Error!!: streamer_thumb_alloc_fifo create iav object failed"));
        EXPECT_EQ(streamer_thumb_release(), 0);
    });
}

}  // namespace
