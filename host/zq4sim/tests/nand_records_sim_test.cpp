// The camera booting from a NAND chip that mknand laid out with its partition table and meta
// table: the translation layer finds its partitions from the meta table and drive A: is
// registered; a chip without the records leaves A: without a medium.
#include "sim_card_dir.h"

namespace {

using zq4sim_test::sh;

class SimNand : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(make_dir("nand")); }

    void make_chip(const std::string &args) {
        int st;
        const std::string o = sh("cd '" + dir_ + "' && '" MKNAND_PATH "' --chip hy27uf081g2a " + args + " nand.img", &st);
        ASSERT_EQ(st, 0) << o;
    }

    std::string boot(const std::string &input) { return run_on("--nand nand.img", input); }
};

TEST_F(SimNand, RecordsInTheFirstGoodPtbBlockBringUpDriveA) {
    // block 1 is the ptb partition's first block: the records go to block 2
    ASSERT_NO_FATAL_FAILURE(make_chip("--bad 1 --records"));
    const std::string out = boot("drives\n@sim wait 2s\n");
    EXPECT_EQ(out.find("meta appears damaged"), std::string::npos) << out;
    EXPECT_NE(out.find("Initial bad block found at 1."), std::string::npos) << out;
    EXPECT_NE(out.find("Initialize FL1 block driver ..."), std::string::npos) << out;
    EXPECT_NE(out.find("drive 'a' - NFTL Media\n"), std::string::npos) << out;
}

// The first boot formats A: by itself; a file written there is on the chip at the next boot.
TEST_F(SimNand, FileWrittenOnDriveAIsThereAfterAReboot) {
    ASSERT_NO_FATAL_FAILURE(make_chip("--records"));
    std::string out = boot("cd a:\\\necho hello > note.txt\n@sim wait 2s\n");
    EXPECT_NE(out.find("A drive is not formatted: format a"), std::string::npos) << out;
    out = boot("cd a:\\\ncat note.txt\n@sim wait 2s\n");
    EXPECT_EQ(out.find("A drive is not formatted"), std::string::npos) << out;
    EXPECT_NE(out.find("cat note.txt\nhello\n"), std::string::npos) << out;
}

TEST_F(SimNand, ChipWithoutRecordsLeavesDriveAOffline) {
    ASSERT_NO_FATAL_FAILURE(make_chip(""));
    const std::string out = boot("cd a:\\\n");
    EXPECT_NE(out.find("meta appears damaged..."), std::string::npos) << out;
    EXPECT_EQ(out.find("Initialize FL1 block driver ..."), std::string::npos) << out;
    EXPECT_NE(out.find("cd: 'a:\\': "), std::string::npos) << out;
}

}  // namespace

namespace {

// mkromfs is built beside zq4sim, in the host programs' folder.
std::string mkromfs_path() {
    std::string p = ZQ4SIM_PATH;
    p = p.substr(0, p.rfind('/'));
    return p.substr(0, p.rfind('/')) + "/mkromfs/mkromfs";
}

// Drive Z: served from the rom partition of the NAND, whose second block is bad: a file read
// across it comes back whole.
TEST_F(SimNand, RomPartitionOnTheNandServesDriveZ) {
    int st;
    std::string o = sh("cd '" + dir_ + "' && mkdir -p rom/gui rom/dir && printf 'hello from nand\\n' > rom/gui/logo.txt && "
                       "head -c 300000 /dev/urandom > rom/dir/file.bin && '" + mkromfs_path() + "' rom rom.img", &st);
    ASSERT_EQ(st, 0) << o;
    // bst 1 block, ptb 2, bld 4, hal 2, pri 72: rom starts at block 81
    ASSERT_NO_FATAL_FAILURE(make_chip("--bad 82 --records --rom rom.img"));
    const std::string md5 = sh("md5sum '" + dir_ + "/rom/dir/file.bin'").substr(0, 32);
    const std::string out = boot("cat z:\\gui\\logo.txt\nmd5 z:\\dir\\file.bin\n");
    // (the first boot's format of A: may print between the command and its output)
    const size_t cat = out.find("cat z:\\gui\\logo.txt\n");
    ASSERT_NE(cat, std::string::npos) << out;
    EXPECT_NE(out.find("hello from nand\n", cat), std::string::npos) << out;
    EXPECT_NE(out.find(md5), std::string::npos) << out;
}

// An image larger than the rom partition is refused and no chip is written.
TEST_F(SimNand, RomImageLargerThanThePartitionIsRefused) {
    int st;
    const std::string o = sh("cd '" + dir_ + "' && head -c 16000000 /dev/zero > big.img && '" MKNAND_PATH
                             "' --chip hy27uf081g2a --records --rom big.img nand.img", &st);
    EXPECT_NE(st, 0);
    EXPECT_NE(o.find("does not fit the rom partition"), std::string::npos) << o;
    EXPECT_NE(access((dir_ + "/nand.img").c_str(), F_OK), 0);
}

}  // namespace
