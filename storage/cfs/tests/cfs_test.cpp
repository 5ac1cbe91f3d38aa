// Critical-section streams on a card with 32 KB clusters: aligned pre-allocation that leaves one
// contiguous run (read back from the image by mtools), the refusals, and the cluster-insertion
// fallback on a card without a free run long enough.
#include <string>
#include <vector>

#include "card_drive.h"
#include "mwsys/msgmgr.h"
#include "storage/cfs.h"
#include "storage/mwfio.h"

namespace {

constexpr UW KB = 1024, MB = 1024 * 1024;

std::vector<UW> posted;
void on_message(UW id, UW p1, UW p2) {
    if (id == CFS_MSG_NO_CONSECUTIVE) posted.push_back(p1 | p2);
}

class Cfs : public cardtest::CardDrive {
protected:
    // The cluster runs of a file as mtools reads them from the FAT: "<first-last>" per run.
    int runs_of(const std::string &name) {
        const std::string o = cardtest::sh("mshowfat -i '" + img + "' '::" + name + "'");
        int n = 0;
        for (char c : o) n += c == '<';
        return n;
    }
    uint64_t size_of(const std::string &name) { return mtype(name).size(); }
};

TEST_F(Cfs, AlignedStreamPreAllocatesOneRunAndLeavesItContiguous) {
    make_card("-F 16 -s 64", 160 * 1024);   // 32 KB clusters
    const std::string data(100, 'r');
    with_card([&] {
        EXPECT_EQ(cfs_fopen("d:\\rec.mp4", "w"), -1);   // no critical section before cfs_init
        ASSERT_EQ(cfs_init(), 0);
        const int s = cfs_fopen("d:\\rec.mp4", "w");
        ASSERT_GE(s, 0);
        EXPECT_EQ(cfs_set_alignment(s, 48 * KB), -1);
        ASSERT_EQ(cfs_set_alignment(s, 4 * MB), 0);
        EXPECT_EQ(cfs_enable_clink(s, 1), 0);   // released again by the close
        EXPECT_EQ(cfs_fwrite(data.data(), 1, 100, s), 100u);
        EXPECT_EQ(cfs_getlen(s), int64_t(4 * MB));
        EXPECT_EQ(cfs_ftell(s), 100);
        EXPECT_EQ(cfs_fseek(s, 1, 2), -1);       // past the end of an aligned stream: ambiguous
        EXPECT_EQ(cfs_fseek(s, 0, 2), 0);
        EXPECT_EQ(cfs_ftell(s), int64_t(4 * MB));
        // within the pre-allocated space nothing more is reserved
        EXPECT_EQ(cfs_fseek(s, 200, 0), 0);
        EXPECT_EQ(cfs_fwrite(data.data(), 1, 100, s), 100u);
        EXPECT_EQ(cfs_getlen(s), int64_t(4 * MB));
        EXPECT_EQ(cfs_fclose(s), 0);
        EXPECT_EQ(cfs_fclose(s), -1);
    });
    EXPECT_EQ(runs_of("REC.MP4"), 1);
    const std::string back = mtype("REC.MP4");
    ASSERT_EQ(back.size(), size_t(4 * MB));
    EXPECT_EQ(back.substr(0, 100), data);
    EXPECT_EQ(back.substr(200, 100), data);
    int st;
    const std::string o = cardtest::sh("fsck.fat -n '" + img + "'", &st);
    EXPECT_EQ(st, 0) << o;
}

TEST_F(Cfs, RefusedOpensTouchNothing) {
    make_card("-F 16 -s 64", 160 * 1024);
    with_card([&] {
        ASSERT_EQ(mw_fio_init(), 0);
        ASSERT_EQ(cfs_init(), 0);
        ff_file *f = ff_fopen("d:\\keep.txt", "w");
        ASSERT_NE(f, nullptr);
        ff_fwrite("keep", 1, 4, f);
        ff_fclose(f);
        // a mode the streams do not take is refused before the file is opened: nothing is
        // created and nothing truncated
        for (const char *mode : {"a", "w+", "a+", "x"}) {
            EXPECT_EQ(cfs_fopen("d:\\new.bin", mode), -1) << mode;
            EXPECT_EQ(cfs_fopen("d:\\keep.txt", mode), -1) << mode;
        }
        ff_stat st;
        EXPECT_LT(ff_fstat("d:\\new.bin", &st), 0);
        ASSERT_EQ(ff_fstat("d:\\keep.txt", &st), 0);
        EXPECT_EQ(st.size, 4u);
        // a path the stream could not keep whole is refused
        const std::string long_path = "d:\\" + std::string(61, 'p');
        EXPECT_EQ(cfs_fopen(long_path.c_str(), "w"), -1);
        EXPECT_LT(ff_fstat(long_path.c_str(), &st), 0);
        std::vector<int> open;
        for (int i = 0; i < CFS_STREAMS; ++i) {
            const std::string p = "d:\\s" + std::to_string(i) + ".bin";
            open.push_back(cfs_fopen(p.c_str(), "w"));
            EXPECT_EQ(open.back(), i);
        }
        EXPECT_EQ(cfs_fopen("d:\\s12.bin", "w"), -1);
        EXPECT_LT(ff_fstat("d:\\s12.bin", &st), 0);
        // an unaligned stream may move its end by seeking past it
        EXPECT_EQ(cfs_fseek(open[0], 1000, 2), 0);
        EXPECT_EQ(cfs_getlen(open[0]), 1000);
        for (int i : open) EXPECT_EQ(cfs_fclose(i), 0);
        EXPECT_EQ(cfs_fclose(12), -1);
        EXPECT_EQ(cfs_fclose(-1), -1);
        const int r = cfs_fopen("d:\\keep.txt", "r");
        ASSERT_GE(r, 0);
        char buf[8] = {};
        EXPECT_EQ(cfs_fread(buf, 1, 2, r), 2u);
        EXPECT_EQ(cfs_getlen(r), 4);   // asking for the length midway keeps the position
        EXPECT_EQ(cfs_fread(buf + 2, 1, sizeof buf - 2, r), 2u);
        EXPECT_STREQ(buf, "keep");
        EXPECT_NE(cfs_eof(r), 0);
        EXPECT_EQ(cfs_fwrite(buf, 1, 4, r), 0u);   // a read stream does not write
        EXPECT_EQ(cfs_fclose(r), 0);
    });
    EXPECT_EQ(mtype("KEEP.TXT"), "keep");
}

TEST_F(Cfs, WithoutALongEnoughRunTheStreamInsertsClustersAndSaysSo) {
    make_card("-F 16 -s 64", 145 * 1024);
    posted.clear();
    const std::string data(100, 'f');
    with_card([&] {
        // three 40 MB files, each followed by a one-cluster file, and about 25 MB left; the
        // 40 MB ones deleted: no free run reaches 64 MB, though more than twice that is free
        for (int i = 0; i < 3; ++i) {
            const std::string big = "D:\\BIG" + std::to_string(i), small = "D:\\SMALL" + std::to_string(i);
            PF_FILE *f = pf_fopen(big.c_str(), "w");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(pf_fappend(f, 40 * MB), PF_S32(40 * MB));
            pf_fclose(f);
            f = pf_fopen(small.c_str(), "w");
            ASSERT_NE(f, nullptr);
            pf_fwrite("x", 1, 1, f);
            pf_fclose(f);
        }
        for (int i = 0; i < 3; ++i) ASSERT_EQ(pf_remove(("D:\\BIG" + std::to_string(i)).c_str()), 0);
        ASSERT_EQ(mw_msgmgr_init(), 0);
        static mw_msgmgr_listener l = {1, 0xff, 0xffff, on_message, nullptr};
        ASSERT_EQ(mw_msgmgr_add_listener(&l), 0);
        ASSERT_EQ(cfs_init(), 0);
        const int s = cfs_fopen("d:\\frag.mp4", "w");
        ASSERT_GE(s, 0);
        ASSERT_EQ(cfs_set_alignment(s, 64 * MB), 0);
        EXPECT_EQ(cfs_fwrite(data.data(), 1, 100, s), 100u);
        EXPECT_EQ(cfs_getlen(s), int64_t(64 * MB));
        EXPECT_EQ(cfs_ftell(s), 100);
        EXPECT_EQ(cfs_fwrite(data.data(), 1, 100, s), 100u);
        EXPECT_EQ(cfs_fclose(s), 0);
        dly_tsk(20);   // the Message Manager's task delivers
    });
    EXPECT_EQ(posted, std::vector<UW>({0}));
    const std::string back = mtype("FRAG.MP4");
    ASSERT_GE(back.size(), size_t(64 * MB));
    EXPECT_EQ(back.substr(0, 200), data + data);
    int st;
    const std::string o = cardtest::sh("fsck.fat -n '" + img + "'", &st);
    EXPECT_EQ(st, 0) << o;
}

}  // namespace
