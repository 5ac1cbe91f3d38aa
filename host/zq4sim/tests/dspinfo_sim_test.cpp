// "t dspinfo" at the zq4sim console: the usage, the trace and check switches, an unknown command
// name refused after the status list, and typed lines whose output ">" and ">>" write into files
// on the card (read back with mtools), the driver message log among them.
#include "sim_card_dir.h"

namespace {

using zq4sim_test::sh;

class SimDspInfo : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mtype", "mdir"}));
        ASSERT_NO_FATAL_FAILURE(make_dir("dspinfo"));
        int st;
        std::string o = sh("cd '" + dir_ + "' && truncate -s 64M card.img && mkfs.fat -F 32 card.img", &st);
        ASSERT_EQ(st, 0) << o;
    }
    std::string img() const { return "'" + dir_ + "/card.img'"; }
    std::string card_file(const char *name) { return sh("mtype -i " + img() + " ::" + name); }
};

TEST_F(SimDspInfo, SwitchesAndTypedLinesIntoFiles) {
    const std::string out = run(zq4sim_test::start_up_done +
        "t dspinfo\n"
        "if t dspinfo show_cmd no_such_command 1; then echo '<<ok>>'; else echo '<<refused>>'; fi\n"
        "t dspinfo tcchk on\n"
        "if t dspinfo descchk sideways; then echo '<<ok2>>'; else echo '<<refused2>>'; fi\n"
        "t dspinfo pausechk on\n"
        "t dspinfo dsp_cmd on\n"
        "@sim wait 2s\n"   // the command list goes out through the print task: let it finish first
        "t dspinfo > d:\\usage.txt\n"
        "t dspinfo tcchk off >> d:\\usage.txt\n"
        "t dspinfo drvdump d:\\drv_dump.log\n"
        "if t dspinfo drvdump; then echo '<<ok3>>'; else echo '<<refused3>>'; fi\n"
        "@sim wait 500ms\n");
    EXPECT_NE(out.find("Usage: t dspinfo\n DSP Information ---"), std::string::npos)
        << out;
    // The status list comes through the print task, so only the order of the command's own lines holds.
    EXPECT_NE(out.find("Error: unknown command name\n"), std::string::npos) << out;
    EXPECT_NE(out.find("<<refused>>"), std::string::npos) << out;
    EXPECT_NE(out.find("timecode check on\n"), std::string::npos) << out;
    EXPECT_NE(out.find("<<refused2>>"), std::string::npos) << out;
    EXPECT_NE(out.find("no path_file_name\n<<refused3>>"), std::string::npos) << out;

    // ">" wrote the usage into the file and ">>" added the switch's answer behind it.
    const std::string usage = card_file("usage.txt");
    EXPECT_EQ(usage.rfind("Usage: t dspinfo\n", 0), 0u) << usage;
    EXPECT_NE(usage.find(": video preprocessing\ntimecode check off\n"), std::string::npos) << usage;
    // The driver message log is a file on the card.
    const std::string list = sh("mdir -b -i " + img() + " ::");
    EXPECT_NE(list.find("drv_dump.log"), std::string::npos) << list;
}

}  // namespace
