// The asynchronous back-end: buffers carved from the area, a buffer handed over at a boundary
// of the file, the close that returns before the data is on the card with the flush that waits
// for it, what was written read back (also through the reader's read-ahead), and a card that
// fails mid-write: one card-error message, write errors after it, and no wait without end.
#include <vector>

#include "card_faults.h"
#include "core/heap.h"
#include "peripheral/dma.h"
#include "storage/fsutil.h"
#include "stream_fixture.h"

namespace {

using namespace streamtest;

const stream_io_ops *A = &str_aio_ops;

class Async : public Streams {
protected:
    void SetUp() override {
        Streams::SetUp();
        cardfault::st() = {};
    }
    static void setup(UW area, UW count) { async_up(area, count); }
    // A pattern buffer in DRAM (the copy engine's reach).
    static UB *pattern(UW n, UB seed) {
        void *a = nullptr, *raw = nullptr;
        EXPECT_EQ(get_mpl_align_buf(&a, &raw, n, 32, mpl_get_id(MPL_IDX_CACHED)), 0);
        UB *p = static_cast<UB *>(a);
        for (UW i = 0; i < n; i++) p[i] = static_cast<UB>(seed + i * 7 + (i >> 9));
        return p;
    }
};

TEST_F(Async, BuffersAreWholeMultiplesOf128KiB) {
    run([] {
        setup(512 * 1024, 4);
        stream_handle *h = handle();
        struct row {
            UW area, count, want_count;
        };
        for (const row &r : {row{512 * 1024, 4, 4}, row{384 * 1024, 4, 1}, row{256 * 1024, 8, 2}}) {
            ASSERT_EQ(VQP_stream_cmd(MW_STREAM_RESERVE, 0, 0), -1);   // no handle given
            ASSERT_EQ(A->func(MW_STREAM_RESERVE, u(h), 0), 0);
            ASSERT_EQ(A->set(h, MW_STREAM_BUF_SIZE, r.area), 0);
            ASSERT_EQ(A->set(h, MW_STREAM_BUF_NUM, r.count), 0);
            ASSERT_EQ(A->open(h, "d:\\buf.bin", "w"), 0);
            UW v = 0;
            ASSERT_EQ(A->get(h, MW_STREAM_BUF_COUNT, &v), 0);
            EXPECT_EQ(v, r.want_count) << r.area;
            ASSERT_EQ(A->get(h, MW_STREAM_BUF_TOTAL, &v), 0);
            EXPECT_EQ(v, r.area);
            ASSERT_EQ(A->close(h), 0);
            ASSERT_EQ(A->func(MW_STREAM_FLUSH, 0, 0), 0);
            ASSERT_EQ(A->func(MW_STREAM_UNRESERVE, u(h), 0), 0);
        }
    });
}

TEST_F(Async, CloseReturnsAtOnceFlushWaitsAndTheDataReadsBack) {
    constexpr UW N = 3 * 128 * 1024 + 5000;
    run([] {
        setup(512 * 1024, 4);
        stream_handle *h = handle();
        UB *data = pattern(N, 11);
        ASSERT_EQ(A->open(h, "d:\\rec.bin", "w"), 0);
        // after a seek to 100 the first buffer carries 131,072 - 100 bytes at most: a write
        // across that boundary hands the buffer over early, the rest stays pending
        ASSERT_EQ(A->seek(h, 100, 0), 0);
        ASSERT_EQ(A->write(h, 131072, data), 131072);
        EXPECT_EQ(A->func(MW_STREAM_GET_PENDING, u(h), 0), 131072);
        dly_tsk(50);   // the task writes the buffer it was handed
        EXPECT_EQ(A->func(MW_STREAM_GET_PENDING, u(h), 0), 100);
        ASSERT_EQ(A->seek(h, 0, 0), 0);
        ASSERT_EQ(A->write(h, 100, data), 100);
        ASSERT_EQ(A->seek(h, 100, 0), 0);
        ASSERT_EQ(A->write(h, N - 100, data + 100), int(N - 100));
        EXPECT_EQ(A->getlen(h), int64_t(N) + 0);
        ASSERT_EQ(A->close(h), 0);
        EXPECT_LT(mw_get_file_size("d:\\rec.bin"), uint64_t(N));   // still in the buffers
        ASSERT_EQ(A->func(MW_STREAM_FLUSH, u("d:\\rec.bin"), 0), 0);
        EXPECT_EQ(mw_get_file_size("d:\\rec.bin"), uint64_t(N));
        // read back through the read-ahead, in pieces that straddle the buffers
        UB *back = pattern(N, 0);
        ASSERT_EQ(A->open(h, "d:\\rec.bin", "r"), 0);
        UW got = 0;
        while (got < N) {
            const int n = A->read(h, 70000, back + got);
            ASSERT_GT(n, 0);
            got += UW(n);
        }
        EXPECT_EQ(A->read(h, 10, back), 0);
        EXPECT_EQ(A->eos(h), 1);
        ASSERT_EQ(A->seek(h, 131072 + 3, 0), 0);
        UB one = 0;
        ASSERT_EQ(A->read(h, 1, &one), 1);
        EXPECT_EQ(one, data[131075]);
        ASSERT_EQ(A->close(h), 0);
        EXPECT_EQ(memcmp(back, data, N), 0);
    });
    EXPECT_EQ(mtype("REC.BIN").size(), size_t(N));
}

TEST_F(Async, AppendingStartsAtTheEnd) {
    run([] {
        setup(512 * 1024, 4);
        stream_handle *h = handle();
        UB *data = pattern(3000, 9);
        ASSERT_EQ(A->open(h, "d:\\app.bin", "a+"), 0);   // a file not there yet
        ASSERT_EQ(A->write(h, 1000, data), 1000);
        ASSERT_EQ(A->close(h), 0);
        ASSERT_EQ(A->open(h, "d:\\app.bin", "a+"), 0);   // waits for the last close
        EXPECT_EQ(A->tell(h), 1000);
        EXPECT_EQ(A->getlen(h), 1000);
        ASSERT_EQ(A->write(h, 2000, data + 1000), 2000);
        ASSERT_EQ(A->close(h), 0);
        ASSERT_EQ(A->func(MW_STREAM_FLUSH, 0, 0), 0);
        UB *back = pattern(3000, 0);
        ASSERT_EQ(A->open(h, "d:\\app.bin", "r"), 0);
        EXPECT_EQ(A->read(h, 3000, back), 3000);
        ASSERT_EQ(A->close(h), 0);
        EXPECT_EQ(memcmp(back, data, 3000), 0);
    });
}

TEST_F(Async, AlignedLengthGrowsByWholeAlignments) {
    run([] {
        setup(512 * 1024, 4);
        stream_handle *h = handle();
        ASSERT_EQ(A->set(nullptr, MW_STREAM_WR_ALIGNMENT, 32768), 0);
        UB *data = pattern(32768, 1);
        ASSERT_EQ(A->open(h, "d:\\al1.bin", "w"), 0);
        ASSERT_EQ(A->write(h, 1, data), 1);
        EXPECT_EQ(A->getlen(h), 32768);
        ASSERT_EQ(A->close(h), 0);
        ASSERT_EQ(A->open(h, "d:\\al2.bin", "w"), 0);
        ASSERT_EQ(A->write(h, 32768, data), 32768);
        EXPECT_EQ(A->getlen(h), 32768);   // what the CFS stream pre-allocates, not one more
        ASSERT_EQ(A->close(h), 0);
        ASSERT_EQ(A->func(MW_STREAM_FLUSH, 0, 0), 0);
        EXPECT_EQ(mw_get_file_size("d:\\al2.bin"), 32768u);
    });
}

TEST_F(Async, ACardThatFailsMidWriteEndsTheStreamWithoutHanging) {
    run([] {
        setup(512 * 1024, 4);
        stream_handle *h = handle();
        UB *data = pattern(128 * 1024, 5);
        ASSERT_EQ(A->open(h, "d:\\gone.bin", "w"), 0);
        ASSERT_EQ(A->write(h, 128 * 1024, data), 128 * 1024);
        cardfault::st().gone = true;
        int failures = 0;
        for (int i = 0; i < 20; i++) failures += A->write(h, 128 * 1024, data) < 0;
        EXPECT_GE(failures, 15);
        EXPECT_NE(A->info(h) & 4, 0);
        EXPECT_EQ(A->close(h), -1);
        EXPECT_EQ(A->func(MW_STREAM_FLUSH, 0, 0), 0);
        settle();
        EXPECT_EQ(count(MW_MSG_CARD_WRITE_ERROR), 1);
        EXPECT_GE(count(MW_STREAM_ERR_WRITE), 2);
        // the context serves the next stream once the card is back
        cardfault::st().gone = false;
        ASSERT_EQ(A->open(h, "d:\\next.bin", "w"), 0);
        ASSERT_EQ(A->write(h, 1000, data), 1000);
        ASSERT_EQ(A->close(h), 0);
        ASSERT_EQ(A->func(MW_STREAM_FLUSH, 0, 0), 0);
        EXPECT_EQ(mw_get_file_size("d:\\next.bin"), 1000u);
    });
}

}  // namespace

namespace {

using namespace streamtest;

class AsyncSeek : public Async {
protected:
    static uint64_t now_ms() {
        SYSTIM t{};
        get_tim(&t);
        return (uint64_t(t.utime) << 32) | t.ltime;
    }
    // What the card holds of a file, read through the file API.
    static std::vector<UB> card_file(const char *name) {
        std::vector<UB> b(size_t(mw_get_file_size(name)));
        ff_file *f = ff_fopen(name, "r");
        EXPECT_NE(f, nullptr) << name;
        if (!f) return {};
        EXPECT_EQ(ff_fread(b.data(), 1, UW(b.size()), f), UW(b.size()));
        ff_fclose(f);
        return b;
    }
};

// A seek is served without the task having been handed a buffer (the second stream of a
// context) and while every buffer waits for a slow card; nothing written is lost.
TEST_F(AsyncSeek, SeeksOnAReusedAndABusyStreamLoseNothing) {
    run([] {
        async_up();
        stream_handle *h = handle();
        constexpr UW N = 5 * 128 * 1024 + 777;
        UB *data = pattern(N, 3), *head = pattern(64, 200);
        struct row {
            const char *name;
            UW ms_per_mib, before_seek;
        };
        // the first stream of the context, its second (reused), and a busy one on a slow card
        for (const row &r : {row{"d:\\first.bin", 0, 0}, row{"d:\\second.bin", 0, 0}, row{"d:\\busy.bin", 400, N}}) {
            cardfault::st().ms_per_mib = r.ms_per_mib;
            ASSERT_EQ(A->open(h, r.name, "w"), 0) << r.name;
            const uint64_t t0 = now_ms();
            if (r.before_seek) {
                ASSERT_EQ(A->write(h, r.before_seek, data), int(r.before_seek));
            }
            ASSERT_EQ(A->seek(h, 0, 0), 0) << r.name;
            EXPECT_LT(now_ms() - t0, 5000u) << r.name;   // no wait for a buffer that never comes
            ASSERT_EQ(A->write(h, 64, head), 64);
            ASSERT_EQ(A->seek(h, 0, 2), 0);
            if (!r.before_seek) {
                ASSERT_EQ(A->write(h, N - 64, data + 64), int(N - 64));
            }
            EXPECT_EQ(A->getlen(h), int64_t(N));
            ASSERT_EQ(A->close(h), 0);
            ASSERT_EQ(A->func(MW_STREAM_FLUSH, u(r.name), 0), 0);
            EXPECT_EQ(A->info(h) & ~1, 0) << r.name;
            std::vector<UB> want(data, data + N);
            memcpy(want.data(), head, 64);
            EXPECT_EQ(card_file(r.name), want) << r.name;
        }
        settle();
        EXPECT_EQ(count(MW_STREAM_ERR_SEEK), 0);
        EXPECT_EQ(count(MW_STREAM_ERR_WRITE), 0);
    });
}

// Free clusters inserted at the front of an open file and then written, as the AVI and MP4
// muxers close a cluster-aligned recording: the stream is reopened and seeks on the reopened
// context at once, and the file holds the head, then the data.
TEST_F(AsyncSeek, InsertedClustersTakeTheHeadAfterTheData) {
    run([] {
        async_up();
        stream_handle *h = handle();
        constexpr UW N = 3 * 128 * 1024 + 12288;   // whole clusters of 4 KiB
        UB *data = pattern(N, 1), *head = pattern(8192, 90);
        for (const UW at : {0u, 1u}) {
            const char *name = at ? "d:\\ins1.bin" : "d:\\ins0.bin";
            ASSERT_EQ(A->open(h, name, "w"), 0);
            ASSERT_EQ(A->write(h, N, data), int(N));
            UW arg[2] = {at, 2};
            const uint64_t t0 = now_ms();
            ASSERT_EQ(A->func(MW_STREAM_INSERT_CLUSTERS, u(h), u(arg)), 2) << name;
            EXPECT_LT(now_ms() - t0, 5000u);
            EXPECT_EQ(A->tell(h), int64_t(at * 4096));
            EXPECT_EQ(A->getlen(h), int64_t(N + 8192));
            ASSERT_EQ(A->seek(h, int64_t(at * 4096), 0), 0);
            ASSERT_EQ(A->write(h, 8192, head), 8192);
            ASSERT_EQ(A->close(h), 0);
            ASSERT_EQ(A->func(MW_STREAM_FLUSH, u(name), 0), 0);
            std::vector<UB> want(data, data + at * 4096);
            want.insert(want.end(), head, head + 8192);
            want.insert(want.end(), data + at * 4096, data + N);
            EXPECT_EQ(card_file(name), want) << name;
        }
    });
    int st;
    const std::string o = cardtest::sh("fsck.fat -n '" + img + "'", &st);
    EXPECT_EQ(st, 0) << o;
}

}  // namespace
