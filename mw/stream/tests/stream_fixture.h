// Fixture of the stream tests: a FAT card as D: (slot 3, the active slot) with the file API and
// the critical-section streams started, the Message Manager running, and the messages the
// streams post collected in order.
#pragma once

#include <string>
#include <vector>

#include "card_drive.h"
#include "mw/stream.h"
#include "mwsys/msgmgr.h"
#include "peripheral/dma.h"
#include "storage/cfs.h"
#include "storage/ff.h"

namespace streamtest {

inline std::vector<UW> &posted() {
    static std::vector<UW> v;
    return v;
}
inline void on_message(UW id, UW, UW) { posted().push_back(id); }
inline int count(UW id) {
    int n = 0;
    for (UW m : posted()) n += m == id;
    return n;
}

// Let the Message Manager hand over what was posted.
inline void settle() { dly_tsk(20); }

inline UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// The asynchronous back-end registered with the camera's settings (512 KiB in four buffers of
// 128 KiB), and the copy engine its copies go through.
inline void async_up(UW area = 512 * 1024, UW count = 4) {
    ASSERT_EQ(hwjob_init(), 0);
    UW id = 99;
    ASSERT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, u(&str_aio_ops), u(&id)), 0);
    ASSERT_EQ(str_aio_ops.set(nullptr, MW_STREAM_BUF_SIZE, area), 0);
    ASSERT_EQ(str_aio_ops.set(nullptr, MW_STREAM_BUF_NUM, count), 0);
}

class Streams : public cardtest::CardDrive {
protected:
    void SetUp() override {
        cardtest::CardDrive::SetUp();
        posted().clear();
    }
    // body runs with the card mounted, the streams' services up and `ops` registered.
    void run(std::function<void()> body, const std::string &mkfs = "-F 16 -s 8", unsigned kb = 96 * 1024) {
        make_card(mkfs, kb);
        with_card([&] {
            ASSERT_EQ(mw_msgmgr_init(), 0);
            static mw_msgmgr_listener l = {1, 0xff, 0xffff, on_message, nullptr};
            ASSERT_EQ(mw_msgmgr_add_listener(&l), 0);
            ASSERT_EQ(cfs_init(), 0);
            mw_set_active_slot(3);
            body();
            settle();
        });
    }
    // A stream of a registered back-end: its table and a fresh handle.
    static stream_handle *handle() {
        stream_handle *h = nullptr;
        EXPECT_EQ(VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, u(&h)), 0);
        return h;
    }
    static UW reg(const stream_io_ops *ops) {
        UW id = 99;
        EXPECT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, u(ops), u(&id)), 0);
        return id;
    }
};

}  // namespace streamtest
