// The file back-ends on the SD card model: a card too slow for recording is reported by the
// file back-end's speed check (a fast one is not), and a card pulled out while the asynchronous
// back-end writes gives one card-error message, write errors after it, and no wait without end,
// and a card that fills tells the writer, with the bytes it took.
#include <vector>

#include "core/heap.h"
#include "peripheral/dma.h"
#include "sd_card.h"
#include "storage/fsutil.h"

namespace {

using namespace streamtest;

UB *dram_buf(UW n) {
    void *a = nullptr, *raw = nullptr;
    EXPECT_EQ(get_mpl_align_buf(&a, &raw, n, 32, mpl_get_id(MPL_IDX_CACHED)), 0);
    memset(a, 0x3c, n);
    return static_cast<UB *>(a);
}

class SdStreams : public sdcard::OnSd {};

TEST_F(SdStreams, ASlowCardIsReportedAndAFastOneIsNot) {
    boot([] {
        UW id = 0;
        ASSERT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, u(&str_fio_ops), u(&id)), 0);
        const stream_io_ops *F = &str_fio_ops;
        ASSERT_EQ(F->set(nullptr, MW_STREAM_IOS_EN, 1), 0);
        ASSERT_EQ(F->set(nullptr, MW_STREAM_IOS_AMOUNT, 1 << 20), 0);
        UB *b = dram_buf(65536);
        stream_handle h{};
        for (const uint32_t slow_us : {0u, 2000u}) {
            soc::sd_card_faults().slow_write_us = slow_us;
            ASSERT_EQ(F->open(&h, slow_us ? "d:\\slow.bin" : "d:\\fast.bin", "w"), 0);
            for (int i = 0; i < 100; i++) ASSERT_EQ(F->write(&h, 65536, b), 65536);
            ASSERT_EQ(F->close(&h), 0);
            settle();
            EXPECT_EQ(count(MW_MSG_IO_SPEED_LOW), slow_us ? 1 : 0) << slow_us;
        }
        soc::sd_card_faults().slow_write_us = 0;
    });
}

TEST_F(SdStreams, CardPulledOutMidWrite) {
    boot([] {
        async_up();
        const stream_io_ops *A = &str_aio_ops;
        UB *b = dram_buf(128 * 1024);
        stream_handle h{};
        ASSERT_EQ(A->open(&h, "d:\\pulled.bin", "w"), 0);
        soc::sd_card_faults().remove_after_blocks = 2000;   // about 1 MiB in
        int ok = 0, failed = 0;
        for (int i = 0; i < 64; i++) (A->write(&h, 128 * 1024, b) < 0 ? failed : ok)++;
        EXPECT_GE(ok, 8);
        EXPECT_GT(failed, 40);
        EXPECT_NE(A->info(&h) & 4, 0);
        EXPECT_EQ(A->close(&h), -1);
        EXPECT_EQ(A->func(MW_STREAM_FLUSH, 0, 0), 0);
        // what the card took before it went: less than the writes accepted
        EXPECT_GT(A->tell(&h), 0);
        EXPECT_LT(A->tell(&h), int64_t(ok) * 128 * 1024);
        EXPECT_EQ(A->getlen(&h), A->tell(&h));
        settle();
        EXPECT_EQ(count(MW_MSG_CARD_WRITE_ERROR), 1);
        EXPECT_FALSE(soc::sd_card_present());
    }, 128, "-F 32 -s 2", 600 * 1000);
}

// On the card model, the cluster-aligned close of a recording through the asynchronous
// back-end: the context's second stream seeks at once before its first buffer, and free
// clusters inserted at the front take the head after the data; fsck and the bytes agree.
TEST_F(SdStreams, ReusedStreamSeeksAndInsertsClustersAtTheFront) {
    static std::vector<UB> want;
    boot([] {
        async_up();
        const stream_io_ops *A = &str_aio_ops;
        constexpr UW N = 3 * 128 * 1024 + 3000;
        UB *data = dram_buf(N), *head = dram_buf(2048);
        for (UW i = 0; i < N; i++) data[i] = UB(i * 7 + (i >> 10));
        memset(head, 0xa5, 2048);
        stream_handle h{};
        ASSERT_EQ(A->open(&h, "d:\\first.bin", "w"), 0);
        ASSERT_EQ(A->write(&h, N, data), int(N));
        ASSERT_EQ(A->close(&h), 0);
        ASSERT_EQ(A->open(&h, "d:\\rec.bin", "w"), 0);   // the context again
        SYSTIM t0{}, t1{};
        get_tim(&t0);
        ASSERT_EQ(A->seek(&h, 0, 0), 0);
        get_tim(&t1);
        EXPECT_LT(t1.ltime - t0.ltime, 5000u);
        ASSERT_EQ(A->write(&h, N, data), int(N));
        UW arg[2] = {0, 2};   // two clusters of 1 KiB
        ASSERT_EQ(A->func(MW_STREAM_INSERT_CLUSTERS, u(&h), u(arg)), 2);
        ASSERT_EQ(A->seek(&h, 0, 0), 0);
        ASSERT_EQ(A->write(&h, 2048, head), 2048);
        ASSERT_EQ(A->close(&h), 0);
        ASSERT_EQ(A->func(MW_STREAM_FLUSH, u("d:\\rec.bin"), 0), 0);
        EXPECT_EQ(A->info(&h) & ~1, 0);
        want.assign(head, head + 2048);
        want.insert(want.end(), data, data + N);
        settle();
        EXPECT_EQ(count(MW_STREAM_ERR_SEEK), 0);
    });
    int st = 0;
    const std::string o = hosttools::sh("fsck.fat -n '" + img + "' 2>&1", &st);
    EXPECT_EQ(st, 0) << o;
    const std::string got = hosttools::sh("mcopy -n -i '" + img + "' ::REC.BIN -");
    EXPECT_TRUE(got == std::string(want.begin(), want.end())) << got.size() << " bytes";
}

// A card that fills under the asynchronous back-end: the write that can no longer be stored
// fails the stream, the writer learns it at its next write (or, when the card fills while the
// buffers of a close are written, at the flush of the file), and tell and getlen then give the
// bytes that reached the card, which is what the PC sees of the file.
class FullCard : public SdStreams {
protected:
    void fill(UW chunk, bool close_early) {
        int64_t stored = -1;
        UW accepted = 0;
        boot([&] {
            async_up();
            const stream_io_ops *A = &str_aio_ops;
            UB *b = dram_buf(chunk);
            const uint64_t free_bytes = uint64_t(fs_get_free_space_kb('d')) * 1024;
            stream_handle h{};
            ASSERT_EQ(A->open(&h, "d:\\full.bin", "w"), 0);
            // close early: the writes stop while the last of them still fit the buffers
            const uint64_t stop = close_early ? free_bytes + 200000 : ~0ull;
            int failed_at = -1;
            for (int i = 0; accepted + chunk <= stop && i < 4000; i++) {
                const int n = A->write(&h, chunk, b);
                if (n < 0) {
                    failed_at = i;
                    break;
                }
                ASSERT_EQ(n, int(chunk));
                accepted += UW(n);
            }
            if (close_early) {
                ASSERT_EQ(failed_at, -1);
                EXPECT_EQ(A->close(&h), 0);   // it returns before the data reaches the card
                EXPECT_EQ(A->func(MW_STREAM_FLUSH, u("d:\\full.bin"), 0), -1);
            } else {
                EXPECT_GT(failed_at, 0);
                EXPECT_LT(A->write(&h, chunk, b), 0);   // and so does every later one
                EXPECT_EQ(A->close(&h), -1);
                EXPECT_EQ(A->func(MW_STREAM_FLUSH, 0, 0), 0);
            }
            EXPECT_NE(A->info(&h) & 4, 0);
            stored = A->tell(&h);
            EXPECT_EQ(A->getlen(&h), stored);
            EXPECT_GT(stored, 0);
            EXPECT_LT(uint64_t(stored), uint64_t(accepted));
            settle();
            EXPECT_EQ(count(MW_MSG_CARD_WRITE_ERROR), 1);
            EXPECT_GE(count(MW_STREAM_ERR_WRITE), 1);
        }, 16, "-F 16 -s 8", 600 * 1000);
        int st = 0;
        const std::string o = hosttools::sh("fsck.fat -n '" + img + "' 2>&1", &st);
        EXPECT_EQ(st, 0) << o;
        const std::string sz = hosttools::sh("mcopy -n -i '" + img + "' ::FULL.BIN - | wc -c");
        EXPECT_EQ(std::stoll(sz), stored) << "accepted " << accepted;
    }
};

TEST_F(FullCard, WhileWriting) { fill(128 * 1024, false); }
TEST_F(FullCard, WhileTheCloseIsWritten) { fill(100000, true); }

}  // namespace
