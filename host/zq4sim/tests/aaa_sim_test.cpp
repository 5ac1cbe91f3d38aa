// The image-algorithm manager and the 3A on the booted camera: the application's image set-up
// registers the manager and the 3A service, so that the image library's start-up commands find a
// manager; the preview frames reach the 3A frame handler; a recording started on charger power
// puts the algorithm into its video mode, whose mode-flag wait finds its bit.
#include <cstdlib>
#include <fstream>
#include <string>

#include "host_tools.h"
#include "sim_card_dir.h"
#include "testsupport/temp_dir.h"

namespace {

using zq4sim_test::count;

TEST(SimAaa, TheBootedCameraServesTheImageAlgorithmCommandsAndRunsItsFrameHandler) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat"}));
    testsupport::temp_dir tmp("zq4sim-aaa-");
    const std::string dir = tmp.path();
    int st;
    const std::string o = zq4sim_test::sh("cd '" + dir + "' && truncate -s 4G card.img && mkfs.fat -F 32 -s 64 card.img", &st);
    ASSERT_EQ(st, 0) << o;
    std::ofstream(dir + "/in.txt") << "@sim usb plug charger\n@sim wait 12s\n@sim power cut\n";
    st = std::system(("cd '" + dir + "' && timeout 120 '" ZQ4SIM_PATH "' --fast --boot direct --card card.img"
                      " < in.txt > out.txt 2> err.txt").c_str());
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << zq4sim_test::read_file(dir + "/err.txt");
    const std::string out = zq4sim_test::read_file(dir + "/out.txt");
    const size_t app = out.find("] Application inititialization starts");
    ASSERT_NE(app, std::string::npos) << out;
    // The image set-up comes before the image library's parameter and hook commands.
    const size_t setup = out.find("] Module RESET, latency of [A/S/I/D]=", app);
    ASSERT_NE(setup, std::string::npos) << out.substr(app);
    EXPECT_EQ(count(out.substr(setup), "No Image algo manager was registered."), 0u) << out.substr(setup);
    EXPECT_NE(out.find("IA.vin_valid", setup), std::string::npos) << out.substr(setup);
    // The frame handler runs on every preview frame; without the statistics the video pipeline
    // set-up has not asked for yet it passes them, saying so once.
    EXPECT_EQ(out.find("3A service not built"), std::string::npos) << out;
    EXPECT_EQ(count(out, "] AAA statistics is not ready!"), 1u) << out;
    EXPECT_EQ(out.find("ae algorithm initial error"), std::string::npos) << out;
    // The recording's algorithm restarts (video mode 2 and its flag) are served.
    EXPECT_NE(out.find("cur_state = STM_MRECORD"), std::string::npos) << out;
    EXPECT_EQ(out.find("img_ia wait flag failed"), std::string::npos) << out;
}

}  // namespace
