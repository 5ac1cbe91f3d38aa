// The face front end's image side: a supported preview frame shrunk into the padded working
// image (checked pixel by pixel against the decimation it names), an unsupported one refused with
// nothing written, the decimation patterns, and the conversion to 1/4096 of the working image.
#include "app_fixture.h"

#include <cstring>
#include <vector>

#include "app3/app_face.h"

using namespace apptest;

namespace {

class AppFace : public App {};

// A source plane whose 16-bit units number themselves: unit (row, u) = row * 1000 + u.
std::vector<UH> numbered(UW w, UW rows)
{
    std::vector<UH> v(w / 2 * rows);
    for (UW r = 0; r < rows; r++)
        for (UW u = 0; u < w / 2; u++) v[r * (w / 2) + u] = static_cast<UH>(r * 1000 + u);
    return v;
}
UH unit_at(const std::vector<UB> &work, UW offset, UW row, UW unit)
{
    UH v;
    memcpy(&v, &work[offset + row * APP_FACE_W + unit * 2], 2);
    return v;
}

}  // namespace

TEST_F(AppFace, A960x240WideFrameFillsTheTopLeftOfThePaddedWorkingImage)
{
    run([&] {
        std::vector<UH> y = numbered(960, 240), uv = numbered(960, 120);
        const app_face_image src = {0, 960, 240, 960, static_cast<UW>(reinterpret_cast<uintptr_t>(y.data())),
                                    static_cast<UW>(reinterpret_cast<uintptr_t>(uv.data()))};
        std::vector<UB> work(APP_FACE_WORK_SIZE, 0);
        UH w = 0, h = 0;
        ASSERT_EQ(app_face_scale_main(0x1009, &src, work.data(), &w, &h), 0);
        EXPECT_EQ(w, 320u);
        EXPECT_EQ(h, 180u);
        // Of every four source rows the first, second and fourth; of every three units the first.
        const UW rows_kept[] = {0, 1, 3, 4, 5, 7};
        for (UW r = 0; r < 6; r++)
            for (UW u : {0u, 1u, 159u}) EXPECT_EQ(unit_at(work, 0, r, u), UH(rows_kept[r] * 1000 + u * 3)) << r << "," << u;
        EXPECT_EQ(unit_at(work, 0, 179, 0), UH(239u * 1000));
        EXPECT_EQ(unit_at(work, APP_FACE_CHROMA_OFFSET, 89, 0), UH(119u * 1000));
        // The remainder is the padding.
        EXPECT_EQ(work[320], APP_FACE_PAD_Y);
        EXPECT_EQ(work[180 * APP_FACE_W], APP_FACE_PAD_Y);
        EXPECT_EQ(work[APP_FACE_W * APP_FACE_H - 1], APP_FACE_PAD_Y);
        EXPECT_EQ(work[APP_FACE_CHROMA_OFFSET + 320], APP_FACE_PAD_UV);
        EXPECT_EQ(work[APP_FACE_CHROMA_OFFSET + 90 * APP_FACE_W], APP_FACE_PAD_UV);
        EXPECT_EQ(work[APP_FACE_WORK_SIZE - 1], APP_FACE_PAD_UV);
        // 1280 x 720 has no combination: the error line and nothing written.
        std::vector<UB> untouched(APP_FACE_WORK_SIZE, 7);
        const app_face_image big = {0, 1280, 720, 1280, src.luma, src.chroma};
        EXPECT_EQ(app_face_scale_main(0x1009, &big, untouched.data(), &w, &h), -1);
        EXPECT_EQ(std::vector<UB>(APP_FACE_WORK_SIZE, 7), untouched);
        EXPECT_NE(log_text().find("ERR: face smile detection has not supported such scaling combination (ar, w, h) = (4105, 1280, 720)"),
                  std::string::npos);
    });
}

TEST_F(AppFace, EachDecimationPatternKeepsItsUnits)
{
    run([&] {
        const struct {
            UH mode;
            UW src_w, rows;
            std::vector<UH> row0;   // the first output units of row 0
            UW out_rows;
        } cases[] = {
            {0x0101, 40, 4, {0, 1, 2, 3}, 4},   {0x0102, 36, 4, {0, 3, 6, 9}, 4},   {0x0301, 40, 8, {0, 1, 2}, 6},
            {0x0105, 36, 2, {0, 2, 4, 6, 9}, 2}, {0x0111, 80, 1, {1, 3, 5, 7, 9, 12, 14, 16, 18, 21}, 1},
            {0x0d02, 36, 4, {0, 3, 6}, 2},
        };
        for (const auto &c : cases) {
            std::vector<UH> src = numbered(c.src_w, c.rows);
            std::vector<UB> dst(APP_FACE_W * (c.rows + 1), 0xee);
            const app_face_combo combo = {0x1009, UH(c.src_w), UH(c.rows), 0, 0, c.mode};
            ASSERT_EQ(app_specific_software_scalar(reinterpret_cast<const UB *>(src.data()), dst.data(), c.src_w, &combo, c.rows), 0);
            for (size_t u = 0; u < c.row0.size(); u++) EXPECT_EQ(unit_at(dst, 0, 0, UW(u)), c.row0[u]) << std::hex << c.mode << " " << u;
            EXPECT_NE(unit_at(dst, 0, c.out_rows - 1, 0), 0xeeeeu) << std::hex << c.mode;
            EXPECT_EQ(unit_at(dst, 0, c.out_rows, 0), 0xeeeeu) << std::hex << c.mode;
        }
        // Three units become four, the third twice.
        std::vector<UH> src = numbered(12, 1);
        std::vector<UB> dst(APP_FACE_W, 0);
        const app_face_combo stretch = {0x0302, 12, 1, 0, 0, 0x010b};
        ASSERT_EQ(app_specific_software_scalar(reinterpret_cast<const UB *>(src.data()), dst.data(), 12, &stretch, 1), 0);
        const UH want[] = {0, 1, 2, 2, 3, 4, 5, 5};
        for (UW u = 0; u < 8; u++) EXPECT_EQ(unit_at(dst, 0, 0, u), want[u]) << u;
        const app_face_combo bad = {0x0302, 12, 1, 0, 0, 0x0107};
        EXPECT_EQ(app_specific_software_scalar(reinterpret_cast<const UB *>(src.data()), dst.data(), 12, &bad, 1), -1);
        EXPECT_NE(log_text().find("ERR: app_specific_software_scalar : unsupport scale mode"), std::string::npos);
    });
}

TEST(AppFaceConvert, RectanglesGoToFractionsOfTheWorkingImage)
{
    app_face_rect r{};
    app_face_convert(100, 50, 199, 149, 320, 180, &r);
    EXPECT_EQ(r.left, 1280u);
    EXPECT_EQ(r.top, 1137u);
    EXPECT_EQ(r.right, 2547u);
    EXPECT_EQ(r.bottom, 3390u);
    EXPECT_EQ(r.width, 1268u);
    EXPECT_EQ(r.height, 2254u);
    EXPECT_EQ(app_face_find_combo(0x1009, 960, 240), 1);
    EXPECT_EQ(app_face_find_combo(0x1009, 960, 352), 28);
    EXPECT_EQ(app_face_find_combo(0x1009, 1280, 720), -1);
}
