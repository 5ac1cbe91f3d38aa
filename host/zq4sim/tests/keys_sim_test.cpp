// A key pressed at the board reaches the current application: `@sim key rec tap` drives GPIO 91,
// whose driver reports key 17 (the set key, which the recording application takes as a record
// key); the button task and the App Button Manager post its press and release, and the
// application's host-message loop logs both. The board trace gives the driver's interrupt
// (line 155) and the application task's wake-up on virtual time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim_card_dir.h"

namespace {

using zq4sim_test::read_file;

TEST(KeysAtTheConsole, RecordKeyTapReachesTheApplication)
{
    const testsupport::temp_dir tmp("zq4sim-keys-");
    const std::string dir = tmp.path();
    // The tap once the start-up is over (the power-on application hands over to the recording
    // application about 3 s after power-on).
    std::ofstream(dir + "/in.txt") << zq4sim_test::start_up_done << "@sim key rec tap\n@sim wait 500ms\n";
    const int st = std::system(("cd '" + dir + "' && timeout 60 '" ZQ4SIM_PATH
                                "' --fast --trace trace.txt < in.txt > out.txt 2> err.txt")
                                   .c_str());
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << read_file(dir + "/err.txt");
    const std::string out = read_file(dir + "/out.txt");
    const size_t press = out.find("application receives user key command 0xD8010011");
    const size_t release = out.find("application receives user key command 0xD8010811");
    ASSERT_NE(press, std::string::npos) << out;
    ASSERT_NE(release, std::string::npos) << out;
    EXPECT_LT(press, release);
    EXPECT_EQ(zq4sim_test::count(out, "user key command"), 2u) << out;

    // Each edge's interrupt, then the application task's next run: within 30 ms.
    std::istringstream trace(read_file(dir + "/trace.txt"));
    std::string line;
    std::vector<uint64_t> edges, delays;
    bool waiting = false;
    uint64_t edge = 0;
    while (std::getline(trace, line)) {
        std::istringstream ls(line);
        uint64_t t = 0;
        std::string kind, what;
        ls >> t >> kind;
        std::getline(ls, what);
        if (kind == "irq" && what == " 155") {
            edges.push_back(t);
            edge = t;
            waiting = true;
        } else if (waiting && kind == "switch" && what.find("Host Control Manager") != std::string::npos) {
            delays.push_back(t - edge);
            waiting = false;
        }
    }
    ASSERT_EQ(edges.size(), 2u);
    ASSERT_EQ(delays.size(), 2u);
    for (uint64_t d : delays) EXPECT_LE(d, 30'000'000u) << d;
    EXPECT_GE(edges[1] - edges[0], 100'000'000u);   // the tap's 100 ms hold
}

}  // namespace
