// The playback labels: picture sizes, recording modes and the file-name label of each style on
// short and long paths.
#include <string.h>

#include <string>

#include "cardv_fixture.h"
#include "cardv/pb_label.h"

using namespace cardvtest;

// Both dimensions have to match a known size exactly: 960x540 gives 415, but 960x544 gives 0 and
// not the id of its neighbour. Width alone does not decide either, as 1920x1080 gives 402 and
// 1920x540 gives 403.
TEST(CardvPbLabel, PictureSizes)
{
    struct row {
        UW w, h, id;
    };
    const row rows[] = {
        {320, 240, 409},   {432, 240, 410},   {480, 272, 411},   {640, 480, 412},   {848, 576, 414},
        {848, 480, 413},   {960, 540, 415},   {960, 544, 0},     {1280, 720, 398},  {1440, 1080, 400},
        {1600, 900, 401},  {1600, 1200, 0},   {1920, 1080, 402}, {1920, 540, 403},  {2304, 1296, 404},
        {2560, 720, 408},  {2560, 1080, 405}, {2560, 1440, 406}, {1024, 768, 0},    {0, 0, 0},
    };
    for (const row &r : rows) EXPECT_EQ(pb_label_size(r.w, r.h), r.id) << r.w << "x" << r.h;
}

TEST(CardvPbLabel, RecordingModes)
{
    constexpr UW A43 = PB_ASPECT_4_3, A169 = PB_ASPECT_16_9, A1509 = PB_ASPECT_1509, OTHER = 0x101;
    struct row {
        UW aspect, type, rate, id;
    };
    // An id of 0 means no label. Aspect counts at some rates only: at 100, 4:3 gives 108 and 16:9
    // gives 84, while at 240 the three named aspects share 87 and OTHER still gets 91 at 45. Type
    // matters too, since 16:9 at 50 gives 93 for type 1 and 92 for type 2. Low rates need not be
    // exact, as 29 and 1 both give 89, yet 24 and 15 give 0.
    const row rows[] = {
        {A169, 1, 60, 95},  {A43, 1, 3, 112},   {A1509, 1, 0, 0},   {A169, 2, 59, 94},  {A43, 2, 60, 0},
        {A43, 1, 30, 111},  {A169, 1, 29, 89},  {A1509, 1, 1, 89},  {OTHER, 1, 30, 0},  {A169, 2, 30, 94},
        {A43, 1, 25, 110},  {A1509, 1, 25, 88}, {A169, 2, 25, 92},  {A43, 2, 25, 0},    {A43, 1, 40, 90},
        {OTHER, 2, 45, 91}, {A169, 1, 50, 93},  {A43, 1, 50, 0},    {A169, 2, 50, 92},  {A43, 1, 100, 108},
        {A169, 2, 100, 84}, {A43, 2, 120, 109}, {A169, 1, 120, 85}, {OTHER, 1, 200, 86}, {A43, 2, 240, 87},
        {A169, 1, 240, 87}, {A1509, 2, 240, 87}, {A169, 1, 24, 0},  {A169, 1, 15, 0},
    };
    // The switch back to std::dec keeps type and rate decimal in the failure message after the hex
    // aspect.
    for (const row &r : rows)
        EXPECT_EQ(pb_label_mode(r.aspect, r.type, r.rate), r.id) << std::hex << r.aspect << std::dec << " type "
                                                                 << r.type << " rate " << r.rate;
}

TEST_F(Cardv, PlaybackFileNameLabels)
{
    struct row {
        const char *path;
        UW style;
        const char *label;   // null: refused
    };
    // Styles 1 and 2 join the three characters that start 22 before the dot to the last four
    // before it, with '-' or '_'. In the first row the name has 21 characters before the dot, so
    // the count reaches back to the backslash and gives "\20" and "0042". The shorter third name
    // reaches into the folder, hence "RMA".
    const row rows[] = {
        {"D:\\NORMAL\\2016_0301_123456_0042.MP4", 1, "\\20-0042"},
        {"D:\\NORMAL\\2016_0301_123456_0042.MP4", 2, "\\20_0042"},
        {"D:\\NORMAL\\2016-3-1-12-34-56.MP4", 1, "RMA-4-56"},
        {"0123456789012345678901.TS", 1, "012-8901"},        // the dot exactly 22 characters in
        {"123456789012345678901.TS", 1, nullptr},            // one character short
        {"A.MP4", 2, nullptr},
        {"D:\\NORMAL\\NO_DOT_AT_ALL_IN_THIS_NAME", 1, nullptr},
        {"D:\\NORMAL\\NO_DOT_AT_ALL_IN_THIS_NAME", 0, nullptr},
        {"ABCDEFGHIJKLM.", 0, "ABCDEFGHIJKLM"},               // 13 characters and the dot is 14: refused
        {"D:\\DCIM\\100MEDIA\\FILE0001.MP4", 0, nullptr},     // 13 + ".MP4": refused, as every 4-character extension
        {"SHORT.MP4", 0, nullptr},
    };
    run([&] {
        for (const row &r : rows) {
            SCOPED_TRACE(std::string(r.path) + " style " + std::to_string(r.style));
            UH out[PB_LABEL_MAX + 4];
            // The fill value shows whether a refused call touched the start of the buffer.
            for (UH &c : out) c = 0xeeee;
            const int res = pb_label_name(out, r.path, r.style);
            // A label longer than PB_LABEL_MAX counts as a refusal, so a row may spell out the
            // text that would not fit.
            const std::string want = r.label && strlen(r.label) <= PB_LABEL_MAX ? r.label : "";
            if (want.empty()) {
                EXPECT_EQ(res, -1);
                EXPECT_EQ(out[0], 0xeeee);   // nothing written
                continue;
            }
            // A failure here leaves the lambda, so the remaining rows and the log checks below are
            // skipped.
            ASSERT_EQ(res, 0);
            std::string got;
            for (const UH *p = out; *p; p++) got += static_cast<char>(*p);
            EXPECT_EQ(got, want);
        }
        // Style 0 counts 13 characters before the dot plus everything from the dot on: 13 + 4 for
        // ".MP4" is 17, and 13 + 1 for the bare dot is 14.
        EXPECT_TRUE(logged_has("ERROR! len = 17"));
        EXPECT_TRUE(logged_has("ERROR! len = 14"));
    });
}
