// Benchmark (make bench): a page of 20 thumbnails (10 movies' frames, 10 JPEG main pictures of
// 1920 x 1080) opened on the thumbnail pipe from the FAT card image and decoded by the DSP model
// into a 5 x 4 grid, from the first open to the page shown, in virtual and wall time; beside
// ffmpeg -ss making each movie's frame and ImageMagick convert -thumbnail each JPEG's picture at
// the window's size, and the ratio of the two wall times.
#include <chrono>
#include <cstdio>

#include "plyr_thumb_page_fixture.h"

namespace {

using wall = std::chrono::steady_clock;
double since(wall::time_point t) { return std::chrono::duration<double>(wall::now() - t).count(); }

TEST_F(PlyrThumbPage, Bench)
{
    hosttools::require({"convert", "ffmpeg"});
    COLS = 5, ROWS = 4;
    const char *colours[] = {"red-blue", "white-darkred", "yellow-navy", "cyan-maroon", "orange-purple"};
    std::vector<want> page;
    std::vector<std::string> files;
    for (int i = 0; i < 20; i++) {
        const bool movie = i % 2 == 0;
        const std::string name = (movie ? "M" : "P") + std::to_string(i) + (movie ? ".MP4" : ".JPG");
        files.push_back(movie ? part(name, i * 7, 60, "-c:a aac", 90000) : jpeg(name, colours[i % 5], "1920x1080", false));
        page.push_back(movie ? want{name, 1, 1, 1001} : want{name, 2, 2, 0});
    }
    static double page_s;
    static uint32_t page_ms;
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(thumb_up());
        const uint32_t v0 = coretest::now_ms();
        const wall::time_point t0 = wall::now();
        ASSERT_NO_FATAL_FAILURE(open_page(page));
        page_s = since(t0);
        page_ms = coretest::now_ms() - v0;
    });
    ASSERT_EQ(msg_count(PLYR_THM_MSG_SHOWN), 1u);
    const std::string size = std::to_string(OUT_W / COLS - 16) + "x" + std::to_string(OUT_H / ROWS - 16);
    const wall::time_point t1 = wall::now();
    for (size_t i = 0; i < page.size(); i++) {
        int st = 0;
        if (page[i].kind == 1)
            sh("ffmpeg -v error -y -ss 1.001 -i '" + files[i] + "' -frames:v 1 -s " + size + " -f rawvideo -pix_fmt yuv420p /dev/null",
               &st);
        else
            sh("convert '" + files[i] + "' -thumbnail " + size + " '" + dir + "/thumb.jpg'", &st);
        ASSERT_EQ(st, 0) << files[i];
    }
    const double tools_s = since(t1);
    std::printf("thumbnail page of 20 (10 movies, 10 1920x1080 JPEGs) from the card image: %u ms virtual, %.3f s wall; "
                "ffmpeg -ss and convert -thumbnail per picture: %.3f s; ratio of the wall times (theirs / ours) %.2f\n",
                unsigned(page_ms), page_s, tools_s, tools_s / page_s);
}

}  // namespace
