// The G-sensor models' motion: the script, the shock action for one poll period, the noise
// action, and the refusals of bad actions. Register encodings are checked by the driver's tests
// over the IDC bus.
#include "board_fixture.h"

#include <cmath>
#include <string>

#include "soc/actions.h"
#include "soc/gsensor.h"

namespace {

class GsensorModel : public board_test {
protected:
    // Times are absolute virtual milliseconds, scaled to the clock's nanoseconds; the clock moves
    // first, so the reading belongs to that moment.
    static void at(uint64_t ms, int *x, int *y, int *z) {
        soc::advance_to(ms * 1000000ull);
        soc::gsensor_now_mg(x, y, z);
    }
};

TEST_F(GsensorModel, ShockIsAStepForOnePollPeriodOnTopOfTheScript) {
    // The entry holds from 500 ms on: the reading at 100 ms still shows rest (0 and 1000 mg), the
    // one at 1000 ms the scripted values.
    soc::gsensor_script({{500000000ull, 10, -20, 990}});
    int x, y, z;
    at(100, &x, &y, &z);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(z, 1000);
    // Brings the clock to 1000 ms before the action, so the shock begins there.
    at(1000, &x, &y, &z);
    std::string out;
    ASSERT_EQ(soc::action_run("gsensor shock 0 -300 800", out), "");
    at(1000, &x, &y, &z);
    EXPECT_EQ(x, 10);
    // The shock adds to the script on each axis: -20 - 300 = -320, and 990 + 800 = 1790.
    EXPECT_EQ(y, -320);
    EXPECT_EQ(z, 1790);
    at(1099, &x, &y, &z);
    EXPECT_EQ(z, 1790);
    // The 100 ms period excludes its end: 1099 ms still has the shock, 1100 ms only the script.
    at(1100, &x, &y, &z);
    EXPECT_EQ(y, -20);
    EXPECT_EQ(z, 990);
}

TEST_F(GsensorModel, BadActionsAreRefusedAndChangeNothing) {
    std::string out;
    for (const char *bad : {"gsensor shock 1 2", "gsensor shock a 0 0", "gsensor noise -5", "gsensor wobble",
                            "gsensor noise 9999999"})
        EXPECT_NE(soc::action_run(bad, out), "") << bad;
    int x, y, z;
    at(50, &x, &y, &z);
    EXPECT_EQ(z, 1000);
    soc::gsensor_select(soc::gsensor_chip::none);
    // A well-formed shock, refused only because no chip is selected.
    EXPECT_EQ(soc::action_run("gsensor shock 0 0 800", out), "no G-sensor on this board");
    at(60, &x, &y, &z);
    EXPECT_EQ(z, 1000);
}

TEST_F(GsensorModel, NoiseIsGaussianAndReproducible) {
    std::string out;
    ASSERT_EQ(soc::action_run("gsensor noise 40", out), "");
    double sum = 0, sq = 0;
    int first = 0, big = 0;
    const int n = 20000;
    for (int i = 0; i < n; i++) {
        int x, y, z;
        at(uint64_t(i) * 10, &x, &y, &z);
        if (i == 0) first = x;
        sum += x;
        sq += double(x) * x;
        big += std::abs(x) > 160;   // beyond four sigma
    }
    const double mean = sum / n, sd = std::sqrt(sq / n - mean * mean);
    // The mean of 20000 samples strays by about 40 / sqrt(20000) = 0.28, so the bound leaves ample
    // room.
    EXPECT_LT(std::fabs(mean), 2.0);
    EXPECT_NEAR(sd, 40.0, 2.0);
    // A Gaussian puts about 0.006% beyond four sigma, some 1.3 of 20000 samples.
    EXPECT_LE(big, 3);
    // A new board draws the same sequence.
    soc::board_shutdown();
    // Back to time zero, where the first sample was taken.
    soc::clock_reset();
    soc::board_init(soc::board_config{});
    ASSERT_EQ(soc::action_run("gsensor noise 40", out), "");
    int x, y, z;
    soc::gsensor_now_mg(&x, &y, &z);
    EXPECT_EQ(x, first);
    ASSERT_EQ(soc::action_run("gsensor noise 0", out), "");
    soc::gsensor_now_mg(&x, &y, &z);
    EXPECT_EQ(x, 0);
}

}  // namespace
