// The "sm", "firmfl" and "nvd" commands on a card (D:) holding a firmware file and a sector
// medium in memory: what they print and return.
#include "card_fixture.h"
#include "sm_fixture.h"

#include <sstream>

#include "core/util.h"
#include "fw_file.h"
#include "shell/zelqsh.h"

extern "C" {
// Calls the three command handlers directly with a split command line, leaving out the shell's
// parser, and checks the status and text that come back. Each test hands its body to run_cmds,
// which runs it on the card once the sector medium is attached. Inside, run() fills argv, picks
// the handler and collects the output through out_putc in g_out. The environment and g_out are
// shared globals: SetUp renews the first for each test, run() clears the second for each command.
// Within a test the steps build on each other, since later commands read what earlier ones wrote.
int cmd_sm(zelqsh_env *env, int argc, char **argv);
int cmd_firmfl(zelqsh_env *env, int argc, char **argv);
int cmd_nvd(zelqsh_env *env, int argc, char **argv);
}

namespace {

std::string g_out;
int out_putc(void *, char c, int)
{
    // Carriage returns are dropped, so the expected strings need only \n.
    if (c != '\r') g_out += c;
    return 0;
}
zelqsh_env g_env;

// Holds its own copy of the output, so an earlier result stays valid after the next run() clears
// g_out.
struct result {
    int status;
    std::string out;
};

// Splits at white space only, with no quoting. The line must hold at least one word, because
// words[0] is read, and at most ZELQSH_ARGS. Entries of argv past argc may be left from a longer
// earlier line.
result run(const std::string &line)
{
    static std::vector<std::string> words;
    static char *argv[ZELQSH_ARGS];
    words.clear();
    std::istringstream ss(line);
    for (std::string w; ss >> w;) words.push_back(w);
    for (size_t i = 0; i < words.size(); i++) argv[i] = words[i].data();
    g_out.clear();
    // Any first word other than "sm" or "nvd" goes to firmfl.
    int (*fn)(zelqsh_env *, int, char **) = words[0] == "sm" ? cmd_sm : words[0] == "nvd" ? cmd_nvd : cmd_firmfl;
    const int st = fn(&g_env, int(words.size()), argv);
    return {st, g_out};
}

int count(const std::string &s, const std::string &what)
{
    int n = 0;
    // Moving on by one character counts overlapping matches too: "aa" is found twice in "aaa".
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
}

class Cmds : public cardtest::Card {
protected:
    std::string img;
    void SetUp() override
    {
        cardtest::Card::SetUp();
        img = pc_card("card.img", 64, "-F 32");
        smtest::format();
        g_env = zelqsh_env{};
        g_env.io.out_flags = ZELQSH_IO_CONSOLE;
        g_env.io.putc = out_putc;
        // Relative names resolve here, which is why "firmfl prog fw.bin" finds the file written as
        // d:\fw.bin.
        snprintf(g_env.cwd, sizeof g_env.cwd, "d:\\");
    }
    void run_cmds(std::function<void()> body)
    {
        // The lambda given to run_card captures nothing, so the body reaches it through this
        // static.
        static std::function<void()> b;
        b = std::move(body);
        run_card(img, [] {
            util_startup_done_set();
            // A failed attach returns from the lambda here, and the body does not run.
            ASSERT_EQ(smtest::attach(), 0);
            b();
        });
    }
};

TEST_F(Cmds, SmStatusPatternsAndDump)
{
    run_cmds([] {
        result r = run("sm status raw");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "--- SM raw partition ---\nssec:\t\t1028\nnsec:\t\t64\n\n");
        r = run("sm status all");
        EXPECT_EQ(count(r.out, " partition ---\n"), 20);
        EXPECT_LT(r.out.find("SM bst"), r.out.find("SM cal"));
        EXPECT_NE(r.out.find("---- SM SD devie ----\ntotoal_sectors:\t2048\n"), std::string::npos);
        EXPECT_EQ(run("sm status foo").status, -1);

        r = run("sm ws inc 0 2 prf");
        EXPECT_EQ(r.out, "write sector 0 with 2 sectors... \nsuccess\n");
        EXPECT_EQ(run("sm rs inc 0 2 prf").out, "read sector 0 with 2 sectors... \nsuccess\n");
        // The sectors still hold the rising pattern, which starts at 0x0, while the falling one
        // starts at 0xff, so the first byte already differs.
        r = run("sm rs dec 0 2 prf");
        EXPECT_EQ(r.status, -1);
        EXPECT_NE(r.out.find("sector 0 byte 0 is 0x0 but should be 0xff\nfailed!\n"), std::string::npos);
        r = run("sm rs inc 0 0 prf");
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(r.out, "invalid argument!\n");
        EXPECT_EQ(run("sm rs inc 63 2 prf").status, -3);
        r = run("sm rs dump 0 1 cal");
        EXPECT_EQ(count(r.out, "\tsector 0 (0x0)"), 1);
        // 32 lines of 16 bytes make 512 zero bytes.
        EXPECT_EQ(count(r.out, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"), 32);
        EXPECT_EQ(run("sm erase prf").status, 0);
        EXPECT_EQ(run("sm rs inc 0 1 prf").status, -1);
    });
}

TEST_F(Cmds, FirmflProgramsAFileFromTheCard)
{
    mkfw::bytes dsp(5000, 0x42), image, fw;
    ASSERT_EQ(mkfw::make_image(dsp, {0x10000, 0x7ea0c15, 0, 0}, image), "");
    ASSERT_EQ(mkfw::build({{"dsp", image}}, {"ZQ4"}, fw), "");
    // Static, so that the captureless body below can use it.
    static mkfw::bytes file;
    file = fw;
    run_cmds([] {
        ff_file *f = ff_fopen("d:\\fw.bin", "w");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(ff_fwrite(file.data(), 1, UW(file.size()), f), UW(file.size()));
        ASSERT_EQ(ff_fclose(f), 0);
        result r = run("firmfl prog");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "Usage: prog [file]\n");
        r = run("firmfl prog fw.bin");
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("progress: 100%"), std::string::npos);
        // Index 4999 is the last of the 5000 payload bytes, so a write that stopped short would
        // show here.
        EXPECT_EQ(smtest::part_bytes(PART_DSP)[4999], 0x42);
        EXPECT_EQ(sm_fw_part_check(PART_DSP), 0);
        EXPECT_EQ(run("firmfl prog missing.bin").status, -1);
        EXPECT_EQ(run("firmfl fail_safe x").out, "Not support!\n");
        r = run("firmfl burn fw.bin");
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(r.out, "valid targets for firmfl are:\n\tprog\n\tprog_only\n\tprepro\n\tpostpro\n\tgen\n\tfail_safe\n");
        r = run("sm");
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(r.out, "valid command for sm are:\n\tstatus\n\trs\n\tws\n\terase\n");
        r = run("firmfl gen 3 bld pri d:\\x.bin");
        // The count promises three partitions but only two names precede the file.
        EXPECT_EQ(r.status, -1);
        EXPECT_NE(r.out.find("Ex: gen 3 bld pri dsp"), std::string::npos);
        EXPECT_EQ(run("firmfl gen 2 bld pri d:\\x.bin").status, 0);   // both absent: no image
        // the dsp read back into a file holds the image as it was programmed, and programs again
        ASSERT_EQ(run("firmfl gen 1 dsp d:\\gen.bin").status, 0);
        // One byte more than the original, so that a longer generated file shows up as a size
        // mismatch instead of being cut to fit.
        static mkfw::bytes back(file.size() + 1);
        f = ff_fopen("d:\\gen.bin", "r");
        ASSERT_NE(f, nullptr);
        back.resize(ff_fread(back.data(), 1, UW(back.size()), f));
        ff_fclose(f);
        ASSERT_EQ(back.size(), file.size());
        // Only the bytes after the header are compared. The size check above must come first, as
        // std::equal takes its length from the first range alone.
        EXPECT_TRUE(std::equal(back.begin() + FW_HEADER_SIZE, back.end(), file.begin() + FW_HEADER_SIZE));
        // Wiped so that the 0x42 checked below can only come from the second programming.
        memset(smtest::part_bytes(PART_DSP), 0, 5000);
        EXPECT_EQ(run("firmfl prog d:\\gen.bin").status, 0);
        EXPECT_EQ(smtest::part_bytes(PART_DSP)[4999], 0x42);
    });
}

TEST_F(Cmds, NvdTestStatAndWrongStore)
{
    run_cmds([] {
        result r = run("nvd sf pref 100 3");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "nvd-pref:\ttest object 0 success\nnvd-pref:\ttest object 1 success\n"
                         "nvd-pref:\ttest object 2 success\n");
        r = run("nvd stat all");
        EXPECT_LT(r.out.find("nvd-pref\n"), r.out.find("nvd-calib\n"));
        EXPECT_NE(r.out.find("number of objects sotred: 3\n"), std::string::npos);
        EXPECT_EQ(count(r.out, "<object ID"), 5 + 64);
        r = run("nvd erase prefs 0");
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(r.out.find("wrong nvd, it should be pref or calib"), 0u);
        EXPECT_EQ(run("nvd erase pref all").status, 0);
        EXPECT_NE(run("nvd stat pref").out.find("number of objects sotred: 0\n"), std::string::npos);
        // save from a file and load into another
        ff_file *f = ff_fopen("d:\\obj.bin", "w");
        // 11 is the length of the word without its terminating zero.
        ff_fwrite("calibration", 1, 11, f);
        ff_fclose(f);
        EXPECT_EQ(run("nvd save calib 7 d:\\obj.bin").status, 0);
        EXPECT_EQ(run("nvd load calib 7 d:\\back.bin").status, 0);
        // The zeroed 16 bytes leave a terminator after the 11 read, which EXPECT_STREQ needs.
        // Asking for all 16 also shows that the file holds no more than 11.
        char b[16] = {};
        f = ff_fopen("d:\\back.bin", "r");
        EXPECT_EQ(ff_fread(b, 1, sizeof b, f), 11u);
        ff_fclose(f);
        EXPECT_STREQ(b, "calibration");
        EXPECT_EQ(run("nvd save pref 5 d:\\obj.bin").status, -31);
    });
}

}  // namespace
