// Benchmark (make bench): a 4000 x 3000 JPEG opened and shown by the photo pipe (the photo demux
// from the FAT card image, the DSP model's decode, output 0's view), from the open command to
// state 4, in virtual and in wall time; beside djpeg -scale 1/4 making a picture of about the
// screen's size from the same file, and the ratio of the two wall times.
#include <chrono>
#include <cstdio>

#include "plyr_photo_fixture.h"

namespace {

using namespace isotest;
using wall = std::chrono::steady_clock;
double since(wall::time_point t) { return std::chrono::duration<double>(wall::now() - t).count(); }

TEST_F(PlyrPhotoOpen, Bench)
{
    hosttools::require({"convert", "exiftool", "djpeg"});
    const std::string f = dir + "/BIG.JPG";
    int st = 0;
    const std::string o = sh("convert -size 4000x3000 gradient:navy-orange -fill white -draw 'rectangle 400,300 2000,1500' "
                             "-quality 92 '" + f + "' 2>&1", &st);
    ASSERT_EQ(st, 0) << o;
    put(f, "BIG.JPG");
    static double open_s;
    static uint32_t open_ms;
    static W state_after;
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(photo_up());
        const uint32_t v0 = coretest::now_ms();
        const wall::time_point t0 = wall::now();
        open("d:\\BIG.JPG", 0);
        open_s = since(t0);
        open_ms = coretest::now_ms() - v0;
        state_after = state();
        ASSERT_EQ(VQP_player_cmd(PLYR_TRANSIT_IDLE, 0, WAIT), 0);
    });
    ASSERT_EQ(state_after, PLYR_PS_DECODED);
    const wall::time_point t1 = wall::now();
    sh("djpeg -scale 1/4 -pnm '" + f + "' > /dev/null", &st);
    const double dj_s = since(t1);
    ASSERT_EQ(st, 0);
    std::printf("photo pipe, 4000 x 3000 JPEG open to shown: %u ms virtual, %.3f s wall; djpeg -scale 1/4: %.3f s; "
                "ratio %.2f\n",
                open_ms, open_s, dj_s, open_s / dj_s);
}

}  // namespace
