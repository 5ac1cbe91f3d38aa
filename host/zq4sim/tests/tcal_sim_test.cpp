// "t cal" at the console of a booted camera on a factory bench (the application off): the
// dispatcher's answers, and the specification generators writing their tables to the card,
// judged by numpy, while the image pipeline they would load the tables into is not there (so each
// run ends "NOT succeed").
#include "sim_card_dir.h"

namespace {

using zq4sim_test::read_file;
using zq4sim_test::sh;

class TcalConsole : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mcopy"}));
        make_dir("tcal");
        std::ofstream(dir_ + "/vig.txt") << "sensor 4608 3456 6.2\ndistance 0 1 2 3\nr_value 100 95 85 70\n"
                                            "gr_value 100 96 87 74\ngb_value 100 96 87 73\nb_value 100 94 83 68\nCompensate_ratio 100\n";
        std::ofstream(dir_ + "/ca.txt") << "sensor 4608 3456 6.2\nexpect 0 1 2 3 4\nredline 0 0.001 0.002 0.0028 0.0034\n"
                                           "blueline 0 0.002 0.004 0.0056 0.0068\nmethod 0\nCompensate_ratio 100\nr_ratio 100\n";
        std::ofstream(dir_ + "/w.txt") << "sensor 4608 3456 6.2\nreal 0 0.99 1.96 2.9 3.8\nexpect 0 1 2 3 4\n"
                                          "Compensate_ratio 100\nr_ratio 100\n";
        int st = 0;
        const std::string o = sh("cd '" + dir_ + "' && truncate -s 64M card.img && mkfs.fat -F 32 card.img && "
                                 "mcopy -i card.img vig.txt ca.txt w.txt ::", &st);
        ASSERT_EQ(st, 0) << o;
    }
    // (The sensor stays stopped: the references assume no sensor geometry.)
    std::string console(const std::string &input) { return run_on("--card card.img --cmdline 'osd=8bit osd=tv_full aaa=off'", input); }
    std::string judge(const std::string &args)
    {
        const char *src = std::getenv("ZQ4_SOURCE_DIR");
        int st = 0;
        const std::string o = sh(std::string("/usr/bin/python3 ") + (src ? src : ".") + "/calib/tests/tcal_judge.py " + args + " 2>&1", &st);
        return st == 0 ? "" : o;
    }
    void copy_out(const std::string &name, const std::string &as)
    {
        int st = 0;
        const std::string o = sh("cd '" + dir_ + "' && mcopy -n -i card.img '::" + name + "' '" + as + "'", &st);
        ASSERT_EQ(st, 0) << o;
    }
};

TEST_F(TcalConsole, DispatcherAndGeneratorsAtTheConsole)
{
    const std::string a65(65, 'q');
    std::string input = zq4sim_test::start_up_done;
    for (const std::string &line : {std::string("t cal"), std::string("t cal -vnc_sepc"), "t cal -task " + a65,
                                     std::string("t cal -vnc_spec 0 d:\\vig.txt"), std::string("t cal -gen_ca 0 d:\\ca.txt"),
                                     std::string("t cal -warp_spec 0 d:\\w.txt")})
        input += line + "\n@sim wait 1s\n";   // each line's log out before the next is typed
    const std::string out = console(input);
    EXPECT_EQ(zq4sim_test::count(out, "Usage: t cal [OPTION] VALUE...\nSupported options:\n"), 2u) << out;
    EXPECT_NE(out.find("[Error] Param[2] : " + a65 + " is too long!"), std::string::npos) << out;
    // No still geometry on this bench: the tables are written; the vignette control takes the
    // new vignette table, the CA and warp runs fail at the pipeline.
    EXPECT_NE(out.find("Cannot get still geo. r "), std::string::npos) << out;
    EXPECT_NE(out.find("vnc_by_spec succeed."), std::string::npos) << out;
    EXPECT_EQ(out.find("vignette storage num"), std::string::npos) << out;
    EXPECT_NE(out.find("Gen CA NOT succeed."), std::string::npos) << out;
    EXPECT_NE(out.find("Warp_by_spec  NOT succeed!"), std::string::npos) << out;
    ASSERT_NO_FATAL_FAILURE(copy_out("vig_cal.bin", "vig_cal.bin"));
    EXPECT_EQ(judge("vig " + dir_ + "/vig.txt " + dir_ + "/vig_cal.bin 0 0"), "");
    // the pipeline's four raw-encode tables of the table it took
    ASSERT_NO_FATAL_FAILURE(copy_out("vig_rawenc.bin", "vig_rawenc.bin"));
    const std::string rawenc = zq4sim_test::read_file(dir_ + "/vig_rawenc.bin");
    EXPECT_EQ(rawenc.size(), 4u * 2178u);
    EXPECT_NE(rawenc.find_first_not_of('\0'), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(copy_out("ca.txtca_calib.bin", "ca_calib.bin"));
    ASSERT_NO_FATAL_FAILURE(copy_out("ca_table.h", "ca_table.h"));
    EXPECT_EQ(judge("ca " + dir_ + "/ca.txt " + dir_ + "/ca_calib.bin " + dir_ + "/ca_table.h 0 0 " + dir_), "");
    ASSERT_NO_FATAL_FAILURE(copy_out("warp_cal.bin", "warp_cal.bin"));
    ASSERT_NO_FATAL_FAILURE(copy_out("warp_by_spec.warp", "w.warp"));
    ASSERT_NO_FATAL_FAILURE(copy_out("warp_by_spec.h", "w.h"));
    EXPECT_EQ(judge("warp " + dir_ + "/w.txt 0 " + dir_ + "/warp_cal.bin " + dir_ + "/w.warp " + dir_ + "/w.h 0 0 " + dir_), "");
}

}  // namespace
