// Auto focus on the booted camera: a board with the motorised-focus lens (--focus-motor) has its
// lens driver registered at start-up and the 3A loop's continuous AF drives the motor, so the
// picture is sharp on the subject after start-up and again after the subject moves; the board's
// fixed-focus lens has no driver for the motor, which stays at infinity.
#include <cstdio>
#include <regex>

#include "sim_card_dir.h"

namespace {

using zq4sim_test::read_file;
using zq4sim_test::sh;

struct focus_line {
    int sharp_at = -1, motor = -1, blur = -1;
    double sharpness = -1;
};

// The "focus show" lines the board printed, in order.
std::vector<focus_line> focus_lines(const std::string &err)
{
    std::vector<focus_line> out;
    const std::regex re(R"(focus subject \d+ cm, sharp at (\d+), motor at (\d+)(?: \(moving\))?, blur (\d+) px, sharpness ([0-9.]+))");
    for (std::sregex_iterator it(err.begin(), err.end(), re), end; it != end; ++it)
        out.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3]), std::stod((*it)[4])});
    return out;
}

class FocusSim : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override
    {
        hosttools::require({"mkfs.fat"});
        ASSERT_NO_FATAL_FAILURE(make_dir("focus"));
        int st = 0;
        const std::string o = sh("cd '" + dir_ + "' && mkfs.fat -C -n ZELVCARD card.img 16384 >/dev/null", &st);
        ASSERT_EQ(st, 0) << o;
    }
    std::vector<focus_line> shows(const std::string &media, const std::string &input)
    {
        run_on(media, input);
        return focus_lines(read_file(dir_ + "/err.txt"));
    }
};

}  // namespace

// The subject 100 cm away (sharp at 40) after start-up, then at 20 cm (sharp at 200): right after
// the move the picture is blurred, three seconds later the AF has the motor on the subject again
// and the picture is as sharp as before.
TEST_F(FocusSim, TheBootedCameraFocusesTheMotorLensOnTheSubjectAndRefocusesWhenItMoves)
{
    const auto l = shows("--card card.img --focus-motor", zq4sim_test::start_up_done +
                                                              "@sim focus show\n@sim focus distance 20\n@sim wait 70ms\n"
                                                              "@sim focus show\n@sim wait 3s\n@sim focus show\n");
    ASSERT_EQ(l.size(), 3u) << read_file(dir_ + "/err.txt");
    EXPECT_EQ(l[0].sharp_at, 40);
    EXPECT_NEAR(l[0].motor, 40, 8);
    EXPECT_EQ(l[0].blur, 0);
    EXPECT_EQ(l[1].sharp_at, 200);
    EXPECT_GE(l[1].blur, 4) << "the picture a frame or two after the subject moved";
    EXPECT_LT(l[1].sharpness, l[0].sharpness / 4);
    EXPECT_NEAR(l[2].motor, 200, 8);
    EXPECT_EQ(l[2].blur, 0);
    EXPECT_GE(l[2].sharpness, 0.9 * l[0].sharpness);
}

// The fixed-focus board: fitting the lens model afterwards gives the camera no driver for it.
TEST_F(FocusSim, WithoutTheMotorLensAtStartUpNothingMovesTheMotor)
{
    const auto l = shows("--card card.img", zq4sim_test::start_up_done + "@sim focus distance 40\n@sim wait 2s\n@sim focus show\n");
    ASSERT_EQ(l.size(), 1u) << read_file(dir_ + "/err.txt");
    EXPECT_EQ(l[0].motor, 0);
    EXPECT_GT(l[0].blur, 0);
}
