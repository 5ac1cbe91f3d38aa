// The photo library's loader of a capture from card files: each file into its half of the buffer,
// a file larger than its half or a destination outside DRAM refused with nothing read.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <core/heap.h>

#include "app_card_fixture.h"
#include "app3/app_photo_mem.h"

namespace {

class AppPhotoCard : public apptest::AppCard {};

TEST_F(AppPhotoCard, FilesLoadIntoTheirHalvesAndALargerOneIsRefused)
{
    card("head -c 1000 /dev/urandom > '" + dir + "/a.raw' && head -c 3000 /dev/urandom > '" + dir +
         "/b.yuv' && mcopy -i '" + img + "' '" + dir + "/a.raw' '" + dir + "/b.yuv' ::/");
    static int fits, too_big, outside, missing;
    static std::vector<UB> got;
    static bool said_loaded, said_too_big, said_missing;
    with_big_card([this] {
        void *raw = nullptr, *buf = nullptr;
        ASSERT_EQ(get_mpl_align_buf_heap(&buf, &raw, 8000, 32, 1), 0);
        memset(buf, 0xee, 8000);
        const UW at = UW(uintptr_t(buf));
        app_photo_load_and_process("D:\\A.RAW", "D:\\B.YUV", 40, 25);
        fits = app_photo_lload(at, 8000);   // halves of 4000: both fit
        memset(buf, 0xee, 8000);
        too_big = app_photo_lload(at, 4000);   // the YUV file's 3000 bytes exceed its 2000
        got.assign(static_cast<UB *>(buf), static_cast<UB *>(buf) + 8000);
        outside = app_photo_lload(0xd0000000u - 100, 4000);
        app_photo_load_and_process("D:\\NONE.RAW", "D:\\B.YUV", 40, 25);
        missing = app_photo_lload(at, 8000);
        rel_mpl_align_buf_heap(raw, 1);
        said_loaded = logged_has("D:\\A.RAW loaded to");
        said_too_big = logged_has("app_photo_lload error! D:\\B.YUV holds 3000 bytes, more than the 2000 of its buffer");
        said_missing = logged_has("app_photo_lload error! can't open D:\\NONE.RAW");
    });
    EXPECT_EQ(fits, 0);
    EXPECT_EQ(too_big, -1);
    EXPECT_EQ(outside, -1);
    EXPECT_EQ(missing, -1);
    std::ifstream in(dir + "/a.raw", std::ios::binary);
    const std::vector<UB> want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(want.size(), 1000u);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
    // The refused file left its half as it was.
    for (int i = 2000; i < 8000; i++) ASSERT_EQ(got[i], 0xee) << i;
    EXPECT_TRUE(said_loaded);
    EXPECT_TRUE(said_too_big);
    EXPECT_TRUE(said_missing);
}

}  // namespace
