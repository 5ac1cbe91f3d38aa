// The card's file system at the zq4sim console, judged by fsck.fat and mtools: a write-protected
// card, the free count after a redirection, names FAT takes as one, file dates from the RTC and a
// partition entry whose bounds do not hold its volume.
#include "pc_mbr.h"
#include "sim_card_dir.h"

namespace {

using zq4sim_test::read_file;
using zq4sim_test::count;
using zq4sim_test::sh;

class SimStorage : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            hosttools::require({"mkfs.fat", "fsck.fat", "mcopy", "mdir", "mtype", "mkfs.exfat", "fsck.exfat", "fls"}));
        ASSERT_NO_FATAL_FAILURE(make_dir("storage"));
    }
    // A card the PC formatted (mkfs.fat options), with a.txt on it.
    void pc_card(const std::string &mkfs) {
        int st;
        std::string o = sh("cd '" + dir_ + "' && truncate -s 64M card.img && mkfs.fat " + mkfs +
                           " card.img && printf 'hello\\n' > a.txt && mcopy -i card.img a.txt ::", &st);
        ASSERT_EQ(st, 0) << o;
    }
    std::string img() const { return "'" + dir_ + "/card.img'"; }
    // "if CMD; then echo OK<tag>; else echo NO<tag>; fi": the console echoes the line (one of each
    // word), the answer adds one more.
    static std::string outcome_line(const std::string &cmd, const std::string &tag) {
        return "if " + cmd + "; then echo OK" + tag + "; else echo NO" + tag + "; fi\n@sim wait 1s\n";
    }
    static std::string outcome(const std::string &out, const std::string &tag) {
        const size_t ok = count(out, "OK" + tag), no = count(out, "NO" + tag);
        return ok == 2 && no == 1 ? "ok" : ok == 1 && no == 2 ? "refused" : "unclear";
    }
};

TEST_F(SimStorage, WriteProtectedCardRefusesEveryWriteAndListsWhatItHolds) {
    ASSERT_NO_FATAL_FAILURE(pc_card("-F 32"));
    const std::string before = read_file(dir_ + "/card.img");
    const std::pair<const char *, const char *> cmds[] = {
        {"echo x > d:\\new1.txt", "create"}, {"touch t.txt", "touch"}, {"mv a.txt b.txt", "mv"},
        {"rm a.txt", "rm"},                  {"cp a.txt c.txt", "cp"}, {"mkdir dd", "mkdir"},
    };
    std::string in = "@sim wait 300ms\ncd d:\\\n@sim card protect on\n@sim wait 1s\n";
    for (const auto &[cmd, tag] : cmds) in += outcome_line(cmd, tag);
    in += "echo more >> d:\\a.txt\n@sim wait 1s\nls\n@sim wait 1s\ncat a.txt\n";
    const std::string out = run(in);
    for (const auto &[cmd, tag] : cmds) EXPECT_EQ(outcome(out, tag), "refused") << cmd << "\n" << out;
    EXPECT_TRUE(read_file(dir_ + "/card.img") == before) << "the card image changed";
    // the listing and the file are what the card holds
    for (const char *name : {" new1.txt\n", " t.txt\n", " b.txt\n", " c.txt\n", " [dd]\n"})
        EXPECT_EQ(out.find(name), std::string::npos) << name << "\n" << out;
    EXPECT_NE(out.find(" a.txt\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nhello\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("hello\nmore"), std::string::npos) << out;
}

TEST_F(SimStorage, RedirectionOnAFreshCardLeavesTheFreeCountRight) {
    ASSERT_NO_FATAL_FAILURE(pc_card("-F 32"));
    run("@sim wait 300ms\ncd d:\\\necho one > f1.txt\necho two > f2.txt\n@sim wait 1s\n");
    int st;
    const std::string f = sh("fsck.fat -n " + img(), &st);
    EXPECT_EQ(st, 0) << f;
    EXPECT_EQ(f.find("Free cluster summary"), std::string::npos) << f;
    EXPECT_EQ(sh("mtype -i " + img() + " ::f2.txt"), "two\n");
}

// Names that differ only by trailing dots or spaces are one name, on FAT32 and exFAT alike.
TEST_F(SimStorage, TrailingDotsAndSpacesNameOneEntry) {
    for (const char *mkfs : {"mkfs.fat -F 32", "mkfs.exfat"}) {
        SCOPED_TRACE(mkfs);
        int st;
        std::string o = sh("cd '" + dir_ + "' && rm -f card.img && truncate -s 64M card.img && " + mkfs + " card.img", &st);
        ASSERT_EQ(st, 0) << o;
        const std::string out = run("@sim wait 300ms\ncd d:\\\ntouch 'trail '\ntouch 'trail.'\necho x > 'trail..'\n"
                                    "mkdir 'Trail '\n@sim wait 1s\nls\n");
        EXPECT_EQ(count(out, " trail\n"), 1u) << out;
        EXPECT_EQ(count(out, " [Trail"), 0u) << out;
        const bool exfat = std::string(mkfs) == "mkfs.exfat";
        o = sh(std::string(exfat ? "fsck.exfat" : "fsck.fat") + " -n " + img(), &st);
        EXPECT_EQ(st, 0) << o;
        o = exfat ? sh("fls -f exfat " + img()) : sh("mdir -b -i " + img() + " ::");
        EXPECT_EQ(count(o, "trail"), 1u) << o;
    }
}

// An MBR entry of FAT32 type with no sectors in front of a FAT32 volume: the card is not mounted
// and nothing is written to it.
TEST_F(SimStorage, PartitionOfNoSectorsIsNotWritten) {
    int st;
    std::string o = sh("cd '" + dir_ + "' && truncate -s 64M card.img && mkfs.fat -F 32 --offset=2048 card.img " +
                       std::to_string((64 << 10) - 1024), &st);
    ASSERT_EQ(st, 0) << o;
    ASSERT_TRUE(cardtest::write_pc_mbr(dir_ + "/card.img", 2048, 0));
    const std::string before = read_file(dir_ + "/card.img");
    std::string in = "@sim wait 300ms\n";
    for (const auto &[cmd, tag] : std::vector<std::pair<std::string, std::string>>{
             {"echo x > d:\\a.txt", "echo"}, {"mkdir d:\\dd", "mkdir"}, {"touch d:\\t.txt", "touch"}})
        in += outcome_line(cmd, tag);
    const std::string out = run(in);
    for (const char *tag : {"echo", "mkdir", "touch"}) EXPECT_EQ(outcome(out, tag), "refused") << tag << "\n" << out;
    EXPECT_TRUE(read_file(dir_ + "/card.img") == before) << "the card image changed";
}

// Files the camera makes carry the RTC's calendar time (the RTC's state file holds its count of
// seconds since 1970: 1773570030 is 2026-03-15 10:20:30 UTC).
TEST_F(SimStorage, NewFilesCarryTheRtcDateAndTime) {
    ASSERT_NO_FATAL_FAILURE(pc_card("-F 32"));
    ASSERT_EQ(sh("mkdir -p '" + dir_ + "/zq4-state' && echo '1773570030 1' > '" + dir_ + "/zq4-state/rtc.state' && echo ok"),
              "ok\n");
    run("@sim wait 300ms\ncd d:\\\ntouch t.txt\nmkdir dd\ncp a.txt c.txt\necho x > e.txt\n@sim wait 1s\n");
    const std::string dir = sh("mdir -i " + img() + " ::");
    for (const char *name : {"t.txt", "dd", "c.txt", "e.txt"}) {
        const size_t at = dir.find(std::string("  ") + name + "\n");
        ASSERT_NE(at, std::string::npos) << name << "\n" << dir;
        const size_t line = dir.rfind('\n', at) + 1;
        EXPECT_NE(dir.substr(line, at - line).find("2026-03-15  10:20"), std::string::npos) << name << "\n" << dir;
    }
}

}  // namespace
