// A fresh state folder is a camera as it leaves the factory: its NAND chip holds the partition
// and meta tables the flash programmer writes and a ROMFS of the default resources, so the first
// boot is clean and drive Z: is there.
#include "sim_card_dir.h"

namespace {

using zq4sim_test::read_file;
using zq4sim_test::sh;

class SimFreshState : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(make_dir("fresh")); }
};

TEST_F(SimFreshState, FirstBootIsCleanAndZHoldsTheDefaultResources) {
    int st;
    std::string o = sh("cd '" + dir_ + "' && timeout 60 '" ZQ4SIM_PATH "' --fast --run-for 5s </dev/null 2>&1", &st);
    EXPECT_EQ(st, 0) << o;
    for (const char *bad : {"meta appears damaged", "overlaps the next partition", "ROMFS: failed"})
        EXPECT_EQ(o.find(bad), std::string::npos) << bad << "\n" << o;
    EXPECT_NE(o.find("ROMFS: initialized"), std::string::npos) << o;
    const char *src = getenv("ZQ4_SOURCE_DIR");
    ASSERT_NE(src, nullptr) << "run under ctest (ZQ4_SOURCE_DIR names the sources)";
    const std::string want = read_file(std::string(src) + "/host/zq4sim/default_rom/version.txt");
    ASSERT_FALSE(want.empty());
    // the next boot of the same state: the same chip, drive Z: readable
    const std::string out = run_on("", "cat z:\\version.txt\n");
    EXPECT_NE(out.find("cat z:\\version.txt\n" + want), std::string::npos) << out;
    EXPECT_EQ(out.find("ROMFS: failed"), std::string::npos) << out;
}

}  // namespace
