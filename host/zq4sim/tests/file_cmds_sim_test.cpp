// The file commands at the zq4sim console, on a card a PC prepared with mkfs.fat and mcopy: what
// they print, and what fsck.fat and mtools see on the card afterwards; the card pulled while the
// shell stands in one of its folders.
#include "sim_card_dir.h"

namespace {

using zq4sim_test::read_file;
using zq4sim_test::sh;

class SimFiles : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mcopy", "mdir", "mtype"}));
        ASSERT_NO_FATAL_FAILURE(make_dir("files"));
        int st;
        std::string o = sh("cd '" + dir_ + "' && truncate -s 96M card.img && mkfs.fat -F 32 card.img && "
                           "printf 'one\\n' > a.txt && printf 'two two\\n' > b.txt && "
                           "head -c 200000 /dev/urandom > c.bin && mmd -i card.img ::DCIM && "
                           "mcopy -i card.img a.txt b.txt c.bin ::", &st);
        ASSERT_EQ(st, 0) << o;
    }

    std::string img() const { return "'" + dir_ + "/card.img'"; }

};

TEST_F(SimFiles, CommandsLeaveACleanCardWithExactlyTheirResult) {
    const std::string out = run("cd d:\\\n"
                                "cp *.txt dcim\\x\n"
                                "cp c.bin dcim\\c2.bin\n"
                                "cd dcim\n"
                                "mv a.txt moved.txt\n"
                                "cd ..\n"
                                "rm b.txt\n"
                                "mkdir new\n"
                                "chmod +R c.bin\n"
                                "md5 c.bin\n"
                                "ls\n");
    EXPECT_NE(out.find("d:\\dcim\\> "), std::string::npos) << out;
    const std::string md5 = sh("cd '" + dir_ + "' && md5sum c.bin | cut -d' ' -f1");
    EXPECT_NE(out.find(md5.substr(0, 32) + "\tc.bin\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" [new]\n"), std::string::npos) << out;
    int st;
    std::string f = sh("fsck.fat -n " + img(), &st);
    EXPECT_EQ(st, 0) << f;
    EXPECT_EQ(sh("mtype -i " + img() + " ::DCIM/moved.txt"), "one\n");
    EXPECT_EQ(sh("mtype -i " + img() + " ::DCIM/b.txt"), "two two\n");
    EXPECT_EQ(sh("cd '" + dir_ + "' && mcopy -n -i card.img ::DCIM/c2.bin got.bin && cmp c.bin got.bin && echo same"),
              "same\n");
    const std::string root = sh("mdir -b -i " + img() + " ::"), dcim = sh("mdir -b -i " + img() + " ::DCIM");
    EXPECT_EQ(root.find("b.txt"), std::string::npos) << root;
    EXPECT_NE(root.find("::/new/"), std::string::npos) << root;
    EXPECT_EQ(dcim.find("a.txt"), std::string::npos) << dcim;
    EXPECT_NE(sh("mattrib -i " + img() + " ::c.bin").find("R"), std::string::npos);
}

// The file layer on its own: without the application group, whose car recorder powers the camera
// off when its card is pulled.
TEST_F(SimFiles, CardPulledUnderTheCurrentFolderMakesItOffline) {
    const std::string out = run_on("--card card.img --cmdline 'osd=8bit osd=tv_full app=disable'",
                                   "cd d:\\dcim\n"
                                   "@sim card eject\n"
                                   "@sim wait 2s\n"
                                   "if ls; then echo listed; else echo refused; fi\n");
    EXPECT_NE(out.find("cwd 'd:\\dcim\\' is offline!\nrefused\n"), std::string::npos) << out;
}

// Output redirected onto a write-protected card: the kit cannot flush the appended text when
// the file is closed, so the command fails with a message; the card keeps what it had.
TEST_F(SimFiles, RedirectionTheCardRefusesFailsTheCommand) {
    const std::string out = run("echo kept >> d:\\a.txt\n"
                                "@sim card protect on\n"
                                "if echo more >> d:\\a.txt; then echo said-ok; else echo said-failed; fi\n"
                                "if echo new > d:\\n.txt; then echo said-ok; else echo said-failed; fi\n"
                                "@sim card protect off\n"
                                "if echo after >> d:\\a.txt; then echo said-ok; else echo said-failed; fi\n");
    // (the card's driver may log between the message and the answer: the log shares the console)
    EXPECT_NE(out.find("cannot write 'd:\\a.txt'!"), std::string::npos) << out;
    EXPECT_EQ(zq4sim_test::count(out, "said-failed\n"), 2u) << out;
    EXPECT_EQ(zq4sim_test::count(out, "said-ok\n"), 1u) << out;
    EXPECT_EQ(sh("mtype -i " + img() + " ::a.txt"), "one\nkept\nafter\n");
    int st;
    std::string f = sh("fsck.fat -n " + img(), &st);
    EXPECT_EQ(st, 0) << f;
}

}  // namespace
