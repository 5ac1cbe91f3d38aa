// The image test commands on the booted camera: the frame-rate change waits the delay "t ia2 -frc
// dly" gave it, "t is2 -stat show af" prints the AF tables of the frame the sensor delivered, and
// "t ia2 -eis log" records the gyro's samples into the calibration's log file on the card.
#include <map>

#include "sim_card_dir.h"

namespace {

using zq4sim_test::sh;

class SimIa2Is2 : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mtype", "mdir"}));
        ASSERT_NO_FATAL_FAILURE(make_dir("ia2"));
        int st;
        std::string o = sh("cd '" + dir_ + "' && truncate -s 64M card.img && mkfs.fat -F 32 card.img", &st);
        ASSERT_EQ(st, 0) << o;
    }
};

TEST_F(SimIa2Is2, FrameRateDelayAndAfStatistics) {
    const std::string out = run(zq4sim_test::start_up_done +
                                "t is2 -stat show af\n@sim wait 500ms\n"
                                "t ia2 -frc 15\n@sim wait 1s\n"
                                "t ia2 -frc dly 20\n@sim wait 500ms\nt ia2 -frc 30\n@sim wait 1s\n"
                                "t ia2 -frc dly 0\n@sim wait 500ms\nt ia2 -frc 15\n@sim wait 1s\n");
    // The sensor's frame: a 12 x 8 grid of AF tiles in both blocks, luma sums over the chart.
    EXPECT_NE(out.find("Current CFA AF statistics (tile_num_col: 12, tile_num_row: 8)\n---  FV1 statistics   ---\n"),
              std::string::npos) << out;
    EXPECT_NE(out.find("Current RGB AF statistics (tile_num_col: 12, tile_num_row: 8)\n"), std::string::npos);
    const size_t y = out.find("---  Y statistics   ---\n");
    ASSERT_NE(y, std::string::npos);
    EXPECT_GT(std::stoi(out.substr(y + 24, 6)), 1000) << "the luma of the first tile";
    EXPECT_NE(out.find("Current CFA AF Y shift: "), std::string::npos);
    EXPECT_EQ(out.find("t is2 -stat show af not built"), std::string::npos);
    // Only the change made while the delay was set waits for it. (The shell's prompt can land in
    // the middle of a log line: it is taken out before the lines are counted.)
    std::string lines = out;
    for (size_t at; (at = lines.find("a:\\> ")) != std::string::npos;) lines.erase(at, 5);
    EXPECT_EQ(zq4sim_test::count(lines, "debug dly 20 ms"), 1u) << out.substr(out.find("-frc"));
    EXPECT_EQ(zq4sim_test::count(lines, "frc_frate_change time"), 3u);
    EXPECT_EQ(out.find("img_adj_set_frc_delay not built"), std::string::npos);
}

TEST_F(SimIa2Is2, GyroLogOfTheRunningStabiliser) {
    const std::string out = run_on("--gyro --card card.img",
                                   zq4sim_test::start_up_done + "t ia2 -eis log d:\\g.txt 1 1\n@sim wait 1500ms\n"
                                   "t ia2 -eis on\n@sim wait 1s\nt ia2 -eis log d:\\g.txt 1 1\n@sim wait 1500ms\n"
                                   "t ia2 -eis get_motion\n@sim wait 500ms\n");
    // Before the stabiliser runs, the log's rate query switches the gyro on at its idle rate (the
    // first preview's input change has given the stabiliser its sample rings): a sample every 4 ms.
    // Running, it samples every millisecond: a second's rows of the eight channels.
    const size_t first = out.find("--- GYRO LOG FINISH! ---");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find("The gyro gave no samples"), std::string::npos) << out;
    EXPECT_NE(out.find("create new buf = ", first), std::string::npos);
    EXPECT_NE(out.find("size = 32000 bytes", first), std::string::npos) << out.substr(first);
    EXPECT_NE(out.find("---EIS MOTION---\npix_x="), std::string::npos);
    int st;
    const std::string list = sh("mdir -b -i '" + dir_ + "/card.img' ::", &st);
    ASSERT_EQ(st, 0) << list;
    EXPECT_EQ(zq4sim_test::count(list, "cal_gyro_"), 2u) << list;
    // A log's rows and the steps between their time stamps (ms) {step: count}.
    const auto rows_of = [&](const char *file, std::map<long, int> *steps) {
        const std::string log = sh(std::string("mtype -i '") + dir_ + "/card.img' ::" + file, &st);
        EXPECT_EQ(st, 0) << file;
        std::istringstream in(log);
        std::string line;
        int rows = 0;
        long prev_t = -1;
        while (std::getline(in, line)) {
            std::istringstream f(line);
            long v[9];
            int n = 0;
            while (n < 9 && f >> v[n]) n++;
            if (n != 9) continue;
            rows++;
            if (prev_t >= 0) (*steps)[v[5] - prev_t]++;   // the sample's time stamp (ms)
            prev_t = v[5];
        }
        return rows;
    };
    std::map<long, int> idle, running;
    // (the gyro settles after power-on before its first sample)
    const int idle_rows = rows_of("cal_gyro_1.txt", &idle);
    EXPECT_GE(idle_rows, 200);
    EXPECT_LE(idle_rows, 250);
    EXPECT_EQ(idle, (std::map<long, int>{{4, idle_rows - 1}}));
    // (the last millisecond's sample may fall after the second's wait ended)
    const int rows = rows_of("cal_gyro_2.txt", &running);
    EXPECT_GE(rows, 995);
    EXPECT_LE(rows, 1000);
    EXPECT_EQ(running, (std::map<long, int>{{1, rows - 1}}));
}

}  // namespace
