// Builds card images on the host with mtools, calls the utilities on them inside run_card, where
// the card is slot 3 or drive d, and compares the results once the run is over. The functions
// given to run_card capture nothing, so values pass in and out through static variables, and the
// result vectors r are cleared before each run. Several tests then read the image back with host
// tools to see what reached the medium. The define stands before the first include because glibc
// chooses the file offset size there.
#define _FILE_OFFSET_BITS 64
// The utilities on card images: the FAT scan's free count against fsck.fat's, the threshold
// check, chain walking with its limits and broken links, the directory CRC when nothing changed
// and after a PC added a file, its stored form, and the fragmentation probe leaving the user's
// files and the caller's priority as they were.
#include <regex>
#include <vector>

#include "card_fixture.h"
#include "storage/fsutil.h"

using namespace cardtest;

namespace {

class Fsutil : public Card {
protected:
    // fsck.fat's count of free clusters of the card's volume.
    long fsck_free(const std::string &img) {
        std::string vol = img + ".part";
        // The volume starts at sector 2048, 1 MB into the image, and fsck.fat wants it without the
        // partition table.
        run("dd if='" + img + "' of='" + vol + "' bs=1M skip=1 status=none");
        auto r = run("fsck.fat -n '" + vol + "'");
        unlink(vol.c_str());
        std::smatch mt;
        if (!std::regex_search(r.text, mt, std::regex("(\\d+)/(\\d+) clusters"))) return -1;
        // The summary reads used/total: 805/129022 gives 128217 free. No match returns -1, which
        // the caller's ASSERT_GT catches.
        return std::stol(mt[2]) - std::stol(mt[1]);
    }
    void add_files(const std::string &img, int n, size_t bytes) {
        for (int i = 0; i < n; i++) {
            std::string f = path("f" + std::to_string(i) + ".bin");
            // Size and letter differ per file: three files from 3000 bytes are 3000, 3700 and 4400
            // bytes of a, b and c. The CRC test copies these host files again later.
            write_file(f, std::string(bytes + i * 700, char('a' + i)));
            ASSERT_EQ(run("mcopy " + m(img) + " '" + f + "' ::/").status, 0);
        }
    }
};

TEST_F(Fsutil, TheFatScanCountsWhatFsckCountsAndStopsAtTheThreshold)
{
    std::string img = pc_card("s.img", 64, "-F 32 -s 1");
    add_files(img, 5, 100000);
    static long want;
    want = fsck_free(img);
    ASSERT_GT(want, 0);
    static std::vector<int> r;
    r.clear();
    run_card(img, [] {
        r.push_back(fs_fast_ecn(3, nullptr));
        // Two clusters make 1 KB: with 1001 free, 500 KB is met and 501 is not.
        UW kb = UW(want) / 2;   // 512-byte clusters
        r.push_back(fs_check_left_space(3, int(kb)));
        r.push_back(fs_check_left_space(3, int(kb) + 1));
        r.push_back(fs_check_left_space(3, -1));
        r.push_back(fs_get_cluster_size('d'));
        r.push_back(int(fs_get_total_kb('D')));
        r.push_back(int(fs_get_free_space_kb('d')) == int(kb));
    });
    EXPECT_EQ(r, (std::vector<int>{int(want), 1, 0, -1, 512, 64 * 1024, 1}));
}

TEST_F(Fsutil, OnlyFat32IsScanned)
{
    std::string img = pc_card("f16.img", 64, "-F 16");
    static int r;
    run_card(img, [] { r = fs_fast_ecn(3, nullptr); }, 0x06);
    EXPECT_EQ(r, -2);
}

TEST_F(Fsutil, ChainsAreFollowedWithinTheListAndBrokenLinksRefused)
{
    std::string img = pc_card("c.img", 64, "-F 32 -s 1");
    write_file(path("ten.bin"), std::string(10 * 512 - 3, 't'));
    ASSERT_EQ(run("mcopy " + m(img) + " '" + path("ten.bin") + "' ::/").status, 0);
    static std::vector<int> r;
    static std::vector<UW> list;
    r.clear();
    run_card(img, [] {
        ff_stat st;
        ASSERT_EQ(ff_fstat("d:\\ten.bin", &st), 0);
        UB bs[512];
        int start = fs_read_boot_sector(3, bs);
        r.push_back(start);
        UW fat = UW(start) + UW(bs[14] | bs[15] << 8);
        static UW l[512];
        int n = fs_walk_chain(3, st.kit.first_cluster, 32, fat, l, 512);
        r.push_back(n);
        // Relative to the first cluster, so the expected 0 to 9 holds wherever mcopy starts the
        // file, as long as it lies in one run.
        for (int i = 0; i < n; i++) list.push_back(l[i] - st.kit.first_cluster);
        r.push_back(fs_walk_chain(3, st.kit.first_cluster, 32, fat, l, 4));
        r.push_back(fs_walk_chain(3, 1, 32, fat, l, 512));
        // break the link of the fifth cluster: it now points at a free cluster
        UW c = st.kit.first_cluster + 4;
        UB sec[512];
        scardmgr_read_sectors(3, sec, fat + c / 128, 1);
        // Free but inside the volume's range, so the walk accepts the link and fails one step
        // later, on the 0 in that entry.
        UW to = 60000;
        memcpy(sec + 4 * (c % 128), &to, 4);
        scardmgr_write_sectors(3, sec, fat + c / 128, 1);
        r.push_back(fs_walk_chain(3, st.kit.first_cluster, 32, fat, l, 512));
        r.push_back(fs_walk_chain(3, st.kit.first_cluster, 12, fat, l, 512));
    });
    EXPECT_EQ(r, (std::vector<int>{2048, 10, -3, -2, -2, -2}));
    EXPECT_EQ(list, (std::vector<UW>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(Fsutil, WipingAChainZeroesItsClustersOnly)
{
    std::string img = pc_card("w.img", 64, "-F 32 -s 1");
    write_file(path("a.bin"), std::string(3 * 512, 'a'));
    write_file(path("b.bin"), std::string(512, 'b'));
    ASSERT_EQ(run("mcopy " + m(img) + " '" + path("a.bin") + "' '" + path("b.bin") + "' ::/").status, 0);
    static std::vector<int> r;
    r.clear();
    run_card(img, [] {
        ff_stat st;
        ff_fstat("d:\\a.bin", &st);
        // Two of the file's three clusters: the third one and the other file show that the wipe
        // stops in time.
        r.push_back(fs_wipe_chain(3, st.kit.first_cluster, 2));
        r.push_back(fs_wipe_chain(3, 1, 1));
    });
    EXPECT_EQ(r, (std::vector<int>{0, -1}));
    EXPECT_EQ(run("mtype " + m(img) + " ::/a.bin").text, std::string(1024, '\0') + std::string(512, 'a'));
    EXPECT_EQ(run("mtype " + m(img) + " ::/b.bin").text, std::string(512, 'b'));
}

TEST_F(Fsutil, TheDirectoryCrcHoldsStillAndChangesWhenAPcAddsAFile)
{
    std::string img = pc_card("d.img", 64, "-F 32");
    ASSERT_EQ(run("mmd " + m(img) + " ::/DCIM ::/DCIM/100MEDIA ::/MISC").status, 0);
    add_files(img, 3, 3000);
    ASSERT_EQ(run("mcopy " + m(img) + " '" + path("f0.bin") + "' ::/DCIM/100MEDIA/").status, 0);
    static std::string pc_add;
    pc_add = "mcopy " + m(img) + " '" + path("f1.bin") + "' ::/DCIM/100MEDIA/new.bin";
    static std::string card;
    card = img;
    static std::vector<int> r;
    static UW c1, c2, c3, c4, stored;
    r.clear();
    run_card(img, [] {
        r.push_back(fs_dir_crc_fio("d:\\DCIM", &c1, 1));
        // The trailing backslash is cut off before the search, so c2 must equal c1.
        r.push_back(fs_dir_crc_fio("d:\\DCIM\\", &c2, 1));
        r.push_back(fs_dir_crc_fio("d:\\DCIM", &c4, 0));   // the folder only, not 100MEDIA
        r.push_back(fs_dir_crc_setup("d:\\DCIM", nullptr, 1, 1));
        r.push_back(fs_dir_crc_store());
        UB sec[512];
        // Sector 3 counts from the volume start at 2048; the CRC lies there low byte first.
        scardmgr_read_sectors(3, sec, 2048 + 3, 1);
        memcpy(&stored, sec, 4);
        r.push_back(fs_dir_crc_verify());
        // Runs in the middle of the card run; the next CRC sees the new entry because it reads the
        // folder's sectors from the medium.
        r.push_back(system(pc_add.c_str()));   // a PC adds a file to the card meanwhile
        r.push_back(fs_dir_crc_fio("d:\\DCIM", &c3, 1));
        r.push_back(fs_dir_crc_verify());
        // With bit 0 of the flags clear the setup is refused before it touches the earlier one,
        // which stays until the reset below.
        r.push_back(fs_dir_crc_setup("d:\\DCIM", nullptr, 1, 0));
        // Refused for want of a drive letter before c3 is written, so c3 keeps the CRC compared
        // below.
        r.push_back(fs_dir_crc_fio("DCIM", &c3, 1));
        fs_dir_crc_reset();
        r.push_back(fs_dir_crc_verify());
    });
    EXPECT_EQ(r, (std::vector<int>{0, 0, 0, 0, 0, 1, 0, 0, 0, -1, -8, -2}));
    EXPECT_EQ(c1, c2);
    EXPECT_NE(c1, c4);
    EXPECT_EQ(stored, c1);
    EXPECT_NE(c3, c1);
    expect_clean(img);
}

TEST_F(Fsutil, TheDirectoryCrcRefusesVolumesItCannotReadOrStoreOn)
{
    std::string f16 = pc_card("a.img", 64, "-F 16");
    static std::vector<int> r;
    r.clear();
    run_card(f16, [] {
        UW crc;
        // The fixed FAT16 root has no cluster number, so it is read by its sectors instead.
        r.push_back(fs_dir_crc_fio("d:\\", &crc, 1));
        r.push_back(fs_dir_crc_setup("d:\\", nullptr, 1, 1));
        r.push_back(fs_dir_crc_store());   // FAT16: sector 3 is inside the FAT
        // The same volume gave 0 above, so these two refusals come from the slot's type alone,
        // before a sector is read.
        slot(0).type = 7;
        r.push_back(fs_dir_crc_fio("d:\\", &crc, 1));
        slot(0).type = 1;
        r.push_back(fs_dir_crc_fio("d:\\", &crc, 1));
    }, 0x06);
    EXPECT_EQ(r, (std::vector<int>{0, 0, -9, -9, -9}));
}

TEST_F(Fsutil, TheFragmentationProbeKeepsTheUsersFilesAndPriority)
{
    std::string img = pc_card("p.img", 64, "-F 32");
    write_file(path("tmp.bin"), "mine");
    ASSERT_EQ(run("mcopy " + m(img) + " '" + path("tmp.bin") + "' ::/").status, 0);
    static std::vector<int> r;
    r.clear();
    run_card(img, [] {
        // The user's tmp.bin takes the first name, so the probe uses tmp1.bin, which must be gone
        // afterwards.
        r.push_back(prf2_improve_chk_frgmt('d'));
        PRI p = 0;
        get_pri(TSK_SELF, &p);
        r.push_back(p);
    });
    EXPECT_EQ(r, (std::vector<int>{0, 10}));
    EXPECT_EQ(run("mtype " + m(img) + " ::/tmp.bin").text, "mine");
    auto d = run("mdir -b " + m(img) + " ::/");
    EXPECT_EQ(d.text.find("tmp1"), std::string::npos) << d.text;
    expect_clean(img);
}

TEST(FsutilNames, TheFileNamePartFollowsTheLastSeparator)
{
    EXPECT_STREQ(fs_file_name_part("d:\\dcim\\a.mp4"), "a.mp4");
    EXPECT_STREQ(fs_file_name_part("d:/dcim/b.mp4"), "b.mp4");
    // A bare name has no separator and gives null, not the name itself.
    EXPECT_EQ(fs_file_name_part("a.mp4"), nullptr);
}

}  // namespace
