// Drive Z: and the RAM disk at the zq4sim console: an image that mkromfs built from a folder is
// the state folder's ROMFS; its files are listed, read by cat and md5 and copied to the card,
// and the RAM disk is set up and saved there (the card checked afterwards with mtools).
#include "sim_card_dir.h"

namespace {

using zq4sim_test::read_file;
using zq4sim_test::sh;

// mkromfs is built beside zq4sim, in the host programs' folder.
std::string mkromfs_path() {
    std::string p = ZQ4SIM_PATH;
    p = p.substr(0, p.rfind('/'));
    return p.substr(0, p.rfind('/')) + "/mkromfs/mkromfs";
}

class SimRomfs : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(make_dir("romfs"));
        int st;
        const std::string o = sh("cd '" + dir_ + "' && mkdir -p rom/gui rom/dir zq4-state && "
                                 "printf 'hello romfs\\n' > rom/gui/logo.txt && "
                                 "head -c 10000 /dev/urandom > rom/dir/file.bin && '" + mkromfs_path() +
                                 "' rom zq4-state/romfs.img && truncate -s 64M card.img && mkfs.fat -F 32 card.img",
                                 &st);
        ASSERT_EQ(st, 0) << o;
    }

    std::string card_file(const std::string &name) {
        return sh("mcopy -n -i '" + dir_ + "/card.img' '::" + name + "' /dev/stdout");
    }
};

TEST_F(SimRomfs, ImageFilesAreListedReadAndCopiedToTheCard) {
    const std::string md5 = sh("md5sum '" + dir_ + "/rom/dir/file.bin'").substr(0, 32);
    const std::string out = run("cd d:\\\n"
                                "romfs ls\n"
                                "romfs inodes\n"
                                "cat z:\\gui\\logo.txt\n"
                                "md5 z:\\dir\\file.bin\n"
                                "romfs save d all\n"
                                "romfs log_init d\n"
                                "romfs log_init d\n"
                                "romfs bogus\n");
    EXPECT_NE(out.find("dir/file.bin\t10000\ngui/logo.txt\t12\nfile count\t2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("gui/\n    logo.txt\ndir/\n    file.bin\n"), std::string::npos) << out;
    EXPECT_NE(out.find("hello romfs\n"), std::string::npos) << out;
    EXPECT_NE(out.find(md5), std::string::npos) << out;
    EXPECT_NE(out.find("Usage: ls - list ROMFS files\n"), std::string::npos) << out;
    EXPECT_EQ(card_file("romfs/dir/file.bin"), read_file(dir_ + "/rom/dir/file.bin"));
    EXPECT_EQ(card_file("romfs/gui/logo.txt"), "hello romfs\n");
    // recorded once per run
    EXPECT_EQ(card_file("romfs/log_init.txt"), "total_count=1\n\rsuccess_count=1\n\rfail_count=0\n\r");
}

// A script named as a command runs from the image when no drive has it.
TEST_F(SimRomfs, ScriptsRunFromTheImage) {
    int st;
    const std::string o = sh("cd '" + dir_ + "' && printf 'echo from romfs\\necho second\\n' > rom/hello.ash && : > rom/empty.ash && '" +
                             mkromfs_path() + "' rom zq4-state/romfs.img", &st);
    ASSERT_EQ(st, 0) << o;
    // After the start-up, an empty line for a fresh prompt (the first one is long scrolled away).
    const std::string out = run(zq4sim_test::start_up_done + "\nhello.ash\nempty.ash\nnosuch.ash\n");
    EXPECT_NE(out.find("a:\\> hello.ash\nfrom romfs\nsecond\n"), std::string::npos) << out;
    EXPECT_NE(out.find("-zelqsh: empty.ash: command not found!\n"), std::string::npos) << out;
    EXPECT_NE(out.find("-zelqsh: nosuch.ash: command not found!\n"), std::string::npos) << out;
}

TEST_F(SimRomfs, RamDiskSetUpAndSavedToTheCard) {
    const std::string out = run("cd d:\\\n"
                                "ramdisk status\n"
                                "ramdisk setup 64\n"
                                "ramdisk setup 64\n"
                                "ramdisk status\n"
                                "ramdisk save d:\\rd.bin\n"
                                "ramdisk destroy\n"
                                "ramdisk create d:\\rd.bin\n"
                                "ramdisk status\n"
                                "ramdisk destroy\n"
                                "ramdisk destroy\n"
                                "ramdisk what\n");
    EXPECT_NE(out.find("rd_status() failed (-1)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("rd_setup(65536) failed (-2)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("size:\t\t64 KB\nbs:\t\t512 Bytes\nns:\t\t128 sectors\n"), std::string::npos) << out;
    EXPECT_NE(out.find("rd_destroy() failed (-1)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Usage: ramdisk setup <size in KB>\n"), std::string::npos) << out;
    EXPECT_EQ(card_file("rd.bin"), std::string(65536, '\0'));
}

}  // namespace
