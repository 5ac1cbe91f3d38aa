// The file back-end on a FAT32 card with 4 KiB clusters: the periodic sync, which transfers the
// IO-speed check times and a slow card reported, the refused seek from the end of an aligned
// stream, getlen, the five contexts and cluster insertion (the file judged by fsck.fat).
#include <vector>

#include "card_faults.h"
#include "stream_fixture.h"

namespace {

using namespace streamtest;

class File : public Streams {
protected:
    void SetUp() override {
        Streams::SetUp();
        cardfault::st() = {};
    }
};

const stream_io_ops *F = &str_fio_ops;

TEST_F(File, PeriodicSyncAfterCountOrBytes) {
    run([] {
        reg(F);
        stream_handle *h = handle();
        static std::vector<UB> small(200, 1);
        ASSERT_EQ(F->open(h, "d:\\small.bin", "w"), 0);
        for (int i = 1; i <= 8000; i++) {
            ASSERT_EQ(F->write(h, 200, small.data()), 200);
            if (i == 7679) { EXPECT_EQ(cardfault::st().syncs, 0); }
            if (i == 7680) { EXPECT_EQ(cardfault::st().syncs, 1); }
        }
        EXPECT_EQ(cardfault::st().syncs, 1);
        ASSERT_EQ(F->close(h), 0);
        cardfault::st().syncs = 0;
        static std::vector<UB> big(1 << 20, 2);
        ASSERT_EQ(F->open(h, "d:\\big.bin", "w"), 0);
        for (int i = 1; i <= 64; i++) {
            ASSERT_EQ(F->write(h, big.size(), big.data()), int(big.size()));
            EXPECT_EQ(cardfault::st().syncs, i == 64 ? 1 : 0) << i;
        }
        ASSERT_EQ(F->close(h), 0);
    });
}

TEST_F(File, SpeedCheckTimesOneQualifyingTransferInFiveAndReportsASlowCard) {
    run([] {
        reg(F);
        stream_handle *h = handle();
        ASSERT_EQ(F->set(nullptr, MW_STREAM_IOS_EN, 1), 0);
        ASSERT_EQ(F->set(nullptr, MW_STREAM_IOS_AMOUNT, 0), 0);   // a verdict on every timed write
        cardfault::st().ms_per_mib = 2000;                         // 0.5 MB/s, below 2.5 MB/s
        static std::vector<UB> b(65536, 3);
        ASSERT_EQ(F->open(h, "d:\\slow.bin", "w"), 0);
        for (int i = 0; i < 10; i++) ASSERT_EQ(F->write(h, 65535, b.data()), 65535);
        settle();
        EXPECT_EQ(count(MW_MSG_IO_SPEED_LOW), 0);   // never timed
        for (int i = 1; i <= 10; i++) {
            ASSERT_EQ(F->write(h, 65536, b.data()), 65536);
            settle();
            EXPECT_EQ(count(MW_MSG_IO_SPEED_LOW), i / 5) << i;   // the fifth and the tenth
        }
        ASSERT_EQ(F->close(h), 0);
        // a card fast enough raises nothing
        cardfault::st().ms_per_mib = 100;
        ASSERT_EQ(F->open(h, "d:\\fast.bin", "w"), 0);
        for (int i = 0; i < 10; i++) ASSERT_EQ(F->write(h, 65536, b.data()), 65536);
        ASSERT_EQ(F->close(h), 0);
        settle();
        EXPECT_EQ(count(MW_MSG_IO_SPEED_LOW), 2);
    });
}

TEST_F(File, SeekLengthContextsAndAlignment) {
    run([&] {
        reg(F);
        stream_handle *h[6];
        for (auto &x : h) x = handle();
        static std::vector<UB> b(10000, 4);
        ASSERT_EQ(F->open(h[0], "d:\\a.bin", "w"), 0);
        ASSERT_EQ(F->write(h[0], 10000, b.data()), 10000);
        ASSERT_EQ(F->seek(h[0], 1234, 0), 0);
        EXPECT_EQ(F->getlen(h[0]), 10000);
        EXPECT_EQ(F->tell(h[0]), 1234);   // getlen keeps the position
        EXPECT_EQ(F->seek(h[0], 0, 2), 0);   // no alignment: passed to the CFS layer
        EXPECT_EQ(F->tell(h[0]), 10000);
        // alignment: a multiple of the 4 KiB cluster, else refused and the old value kept
        EXPECT_EQ(F->set(h[0], MW_STREAM_WR_ALIGNMENT, 6000), -1);
        ASSERT_EQ(F->set(h[0], MW_STREAM_WR_ALIGNMENT, 4096), 0);
        UW v = 0;
        ASSERT_EQ(F->get(h[0], MW_STREAM_WR_ALIGNMENT, &v), 0);
        EXPECT_EQ(v, 4096u);
        EXPECT_EQ(F->seek(h[0], 0, 2), -1);
        EXPECT_EQ(F->info(h[0]), 1 | 2);
        for (int i = 1; i < 5; i++) ASSERT_EQ(F->open(h[i], ("d:\\f" + std::to_string(i)).c_str(), "w"), 0);
        EXPECT_EQ(F->open(h[5], "d:\\f5", "w"), -1);   // a sixth
        ASSERT_EQ(F->close(h[2]), 0);
        EXPECT_EQ(F->open(h[5], "d:\\f5", "w"), 0);
        for (int i : {0, 1, 3, 4, 5}) EXPECT_EQ(F->close(h[i]), 0);
        settle();
        EXPECT_EQ(count(MW_STREAM_ERR_NO_CONTEXT), 1);
        EXPECT_EQ(count(MW_STREAM_ERR_UNSUPPORTED), 1);
        EXPECT_EQ(count(MW_STREAM_MSG_CLOSED), 6);

        // free clusters inserted into an open file, the stream reopened where they start
        ASSERT_EQ(F->open(h[0], "d:\\ins.bin", "w"), 0);
        static std::vector<UB> c(8192, 7);
        ASSERT_EQ(F->write(h[0], 8192, c.data()), 8192);
        UW arg[2] = {1, 2};
        EXPECT_EQ(F->func(MW_STREAM_INSERT_CLUSTERS, u(h[0]), u(arg)), 2);
        EXPECT_EQ(F->tell(h[0]), 4096);
        EXPECT_EQ(F->getlen(h[0]), 16384);
        ASSERT_EQ(F->close(h[0]), 0);
    });
    int st;
    const std::string o = cardtest::sh("fsck.fat -n '" + img + "'", &st);
    EXPECT_EQ(st, 0) << o;
    EXPECT_EQ(mtype("INS.BIN").size(), 16384u);
}

}  // namespace
