// Software rotation and scaling, judged by OpenCV: with integer scale ratios the destination is
// cv::rotate of the nearest-neighbour resize of the same source (cv::resize where its scale is
// exact), byte for byte, for every pixel
// size and angle; the other ratios follow the replication periods; rectangles land where the
// whole picture puts them; the colour key and the refusals write nothing they should not.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "image/img_rotate.h"

namespace {

UW u(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

// A picture of w x h pixels of `bytes` bytes, rows of `pitch` pixels.
struct picture {
    UW w, h, bytes, pitch;
    std::vector<UB> data;
    picture(UW w_, UW h_, UW bytes_, UW pad = 0) : w(w_), h(h_), bytes(bytes_), pitch(w_ + pad), data(size_t(pitch) * h * bytes) {}
    UB *row(UW y) { return data.data() + size_t(y) * pitch * bytes; }
    int cv_type() const { return bytes == 1 ? CV_8UC1 : bytes == 2 ? CV_16UC1 : CV_32SC1; }
    cv::Mat mat() { return cv::Mat(int(h), int(w), cv_type(), data.data(), size_t(pitch) * bytes); }
    // Distinct values, so that any misplaced pixel shows.
    void fill_pattern(UW seed = 1)
    {
        UW v = seed;
        for (UW y = 0; y < h; y++)
            for (UW x = 0; x < w; x++) {
                v = v * 1103515245u + 12345u;
                std::memcpy(row(y) + x * bytes, &v, bytes);
            }
    }
    UW at(UW x, UW y) const
    {
        UW v = 0;
        std::memcpy(&v, data.data() + (size_t(y) * pitch + x) * bytes, bytes);
        return v;
    }
};

img_rotate_cfg cfg_of(picture &src, picture &dst, UW angle)
{
    img_rotate_cfg c{};
    c.src_addr = u(src.data.data());
    c.src_pitch = src.pitch * src.bytes;
    c.src_width = src.w * src.bytes;
    c.src_height = src.h;
    c.crop_width = c.src_width;
    c.crop_height = src.h;
    c.dst_addr = u(dst.data.data());
    c.dst_pitch = dst.pitch * dst.bytes;
    c.dst_width = dst.w * dst.bytes;
    c.dst_height = dst.h;
    c.op = src.bytes * 1000 + angle;
    return c;
}

// The nearest source pixel, floor(x * W / D), in integers. OpenCV's INTER_NEAREST multiplies by
// a rounded 1 / scale and lands one pixel early where that is inexact (at 3 x: 0 0 0 0 1 1 1 ...),
// so it is the judge only where the scale is a power of two.
cv::Mat nearest(const cv::Mat &src, UW dw, UW dh)
{
    cv::Mat out(int(dh), int(dw), src.type());
    const size_t px = src.elemSize();
    for (UW y = 0; y < dh; y++)
        for (UW x = 0; x < dw; x++)
            std::memcpy(out.ptr(int(y)) + x * px, src.ptr(int(uint64_t(y) * UW(src.rows) / dh)) + uint64_t(x) * UW(src.cols) / dw * px, px);
    return out;
}

bool power_of_two_scale(UW a, UW b)
{
    const UW q = a > b ? a / b : b / a;
    return (a > b ? a % b : b % a) == 0 && (q & (q - 1)) == 0;
}

// What the source becomes: resized (nearest) to the destination in the source's orientation,
// then turned clockwise by cv::rotate.
cv::Mat reference(picture &src, UW dw, UW dh, UW angle)
{
    const bool turned = angle == 90 || angle == 270;
    const UW rw = turned ? dh : dw, rh = turned ? dw : dh;
    cv::Mat scaled;
    if (power_of_two_scale(src.w, rw) && power_of_two_scale(src.h, rh))
        cv::resize(src.mat(), scaled, cv::Size(int(rw), int(rh)), 0, 0, cv::INTER_NEAREST);
    else
        scaled = nearest(src.mat(), rw, rh);
    if (angle == 0) return scaled;
    cv::Mat out;
    cv::rotate(scaled, out, angle == 90 ? cv::ROTATE_90_CLOCKWISE : angle == 180 ? cv::ROTATE_180 : cv::ROTATE_90_COUNTERCLOCKWISE);
    return out;
}

bool same(picture &dst, const cv::Mat &ref)
{
    if (ref.cols != int(dst.w) || ref.rows != int(dst.h)) return false;
    for (UW y = 0; y < dst.h; y++)
        if (std::memcmp(dst.row(y), ref.ptr(int(y)), size_t(dst.w) * dst.bytes) != 0) return false;
    return true;
}

struct ratio {
    UW num, den;   // destination = source * num / den on both axes
};

}  // namespace

TEST(Rotate, IntegerRatiosMatchOpenCvForEveryPixelSizeAndAngle)
{
    const UW sizes[] = {1, 2, 4};
    const UW angles[] = {0, 90, 180, 270};
    const ratio ratios[] = {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {3, 1}, {4, 1}};
    int n = 0;
    for (UW bytes : sizes)
        for (UW angle : angles)
            for (const ratio &r : ratios) {
                picture src(36, 18, bytes, 5);
                src.fill_pattern(bytes + angle);
                const bool turned = angle == 90 || angle == 270;
                const UW sw = turned ? src.h : src.w, sh = turned ? src.w : src.h;
                picture dst(sw * r.num / r.den, sh * r.num / r.den, bytes, 3);
                img_rotate_cfg c = cfg_of(src, dst, angle);
                ASSERT_EQ(img_rotate(&c), 0) << bytes << " " << angle << " " << r.num << "/" << r.den;
                EXPECT_TRUE(same(dst, reference(src, dst.w, dst.h, angle)))
                    << bytes << "-byte pixels, " << angle << " degrees, ratio " << r.num << "/" << r.den;
                EXPECT_EQ(c.out_x, 0u);
                EXPECT_EQ(c.out_y, 0u);
                EXPECT_EQ(c.out_width, dst.w * bytes) << "written back in bytes";
                EXPECT_EQ(c.out_height, dst.h);
                n++;
            }
    EXPECT_EQ(n, 72);
}

TEST(Rotate, OtherRatiosFollowTheReplicationPeriods)
{
    // 1000, W 3 to D 4: the n : n + 1 row converter repeats the third pixel of each group.
    {
        picture src(6, 1, 1), dst(8, 1, 1);
        for (UW x = 0; x < 6; x++) src.row(0)[x] = UB(10 + x);
        img_rotate_cfg c = cfg_of(src, dst, 0);
        ASSERT_EQ(img_rotate(&c), 0);
        const UB want[8] = {10, 11, 12, 12, 13, 14, 15, 15};
        EXPECT_EQ(std::memcmp(dst.row(0), want, 8), 0);
        EXPECT_EQ(c.out_width, 8u);
    }
    // 2000, 640 to 320 pixels: every second 16-bit pixel dropped (counts {1, 0}); lines 4 to 2.
    {
        picture src(640, 4, 2), dst(320, 2, 2);
        src.fill_pattern(7);
        img_rotate_cfg c = cfg_of(src, dst, 0);
        ASSERT_EQ(img_rotate(&c), 0);
        for (UW y = 0; y < 2; y++)
            for (UW x = 0; x < 320; x++) ASSERT_EQ(dst.at(x, y), src.at(2 * x, 2 * y)) << x << "," << y;
    }
    // 1090, 8 x 4 into 4 x 8: periods 1:1, every source pixel at exactly one destination pixel.
    {
        picture src(8, 4, 1), dst(4, 8, 1);
        for (UW y = 0; y < 4; y++)
            for (UW x = 0; x < 8; x++) src.row(y)[x] = UB(y * 8 + x);
        img_rotate_cfg c = cfg_of(src, dst, 90);
        ASSERT_EQ(img_rotate(&c), 0);
        std::vector<int> seen(32, 0);
        for (UW y = 0; y < 8; y++)
            for (UW x = 0; x < 4; x++) seen[dst.at(x, y)]++;
        EXPECT_EQ(seen, std::vector<int>(32, 1));
        EXPECT_EQ(dst.at(0, 0), src.at(0, 3)) << "clockwise: the bottom line becomes the left column";
    }
    // Ratios of the table converter (5:3 and 3:5) give the nearest source pixel on both axes.
    for (const ratio r : {ratio{3, 5}, ratio{5, 3}})
        for (UW angle : {0u, 90u}) {
            picture src(30, 15, 2);
            src.fill_pattern(3);
            const UW sw = angle ? src.h : src.w, sh = angle ? src.w : src.h;
            picture dst(sw * r.num / r.den, sh * r.num / r.den, 2);
            img_rotate_cfg c = cfg_of(src, dst, angle);
            ASSERT_EQ(img_rotate(&c), 0);
            EXPECT_TRUE(same(dst, reference(src, dst.w, dst.h, angle))) << r.num << "/" << r.den << " at " << angle;
        }
}

TEST(Rotate, RectanglesLandWhereTheWholePictureHasThem)
{
    struct crop_case {
        UW bytes, angle, num, den;
        UW x, y, w, h;   // pixels
    };
    const crop_case cases[] = {
        {1, 90, 1, 1, 3, 2, 10, 5}, {2, 180, 2, 1, 0, 4, 7, 9}, {4, 270, 1, 2, 4, 2, 12, 8}, {2, 90, 3, 1, 11, 0, 5, 18},
    };
    for (const crop_case &k : cases) {
        picture src(24, 18, k.bytes);
        src.fill_pattern(k.angle);
        const bool turned = k.angle != 180;
        const UW dw = (turned ? src.h : src.w) * k.num / k.den, dh = (turned ? src.w : src.h) * k.num / k.den;
        picture whole(dw, dh, k.bytes), part(dw, dh, k.bytes);
        img_rotate_cfg c = cfg_of(src, whole, k.angle);
        ASSERT_EQ(img_rotate(&c), 0);
        std::fill(part.data.begin(), part.data.end(), UB(0xa5));
        c = cfg_of(src, part, k.angle);
        c.crop_x = k.x * k.bytes;
        c.crop_y = k.y;
        c.crop_width = k.w * k.bytes;
        c.crop_height = k.h;
        ASSERT_EQ(img_rotate(&c), 0);
        ASSERT_EQ(c.out_x % k.bytes, 0u);
        const UW ox = c.out_x / k.bytes, ow = c.out_width / k.bytes;
        EXPECT_GT(ow, 0u);
        EXPECT_GT(c.out_height, 0u);
        for (UW y = 0; y < dh; y++)
            for (UW x = 0; x < dw; x++) {
                const bool inside = x >= ox && x < ox + ow && y >= c.out_y && y < c.out_y + c.out_height;
                if (inside)
                    ASSERT_EQ(part.at(x, y), whole.at(x, y)) << k.angle << " at " << x << "," << y;
                else
                    ASSERT_EQ(part.at(x, y), UW(0xa5a5a5a5u) >> (32 - 8 * k.bytes)) << "outside the output, untouched";
            }
    }
    // At 90 degrees the source lines below the rectangle come first: 18 - (2 + 5) lines.
    picture src(24, 18, 1), dst(18, 24, 1);
    img_rotate_cfg c = cfg_of(src, dst, 90);
    c.crop_x = 3;
    c.crop_y = 2;
    c.crop_width = 10;
    c.crop_height = 5;
    ASSERT_EQ(img_rotate(&c), 0);
    EXPECT_EQ(c.out_x, 11u);
    EXPECT_EQ(c.out_y, 3u);
    EXPECT_EQ(c.out_width, 5u);
    EXPECT_EQ(c.out_height, 10u);
}

TEST(Rotate, FitModesAndTheColourKey)
{
    // Fit mode 1 on 3 : 4: the rectangle grows to whole periods, the output covers them.
    picture src(6, 3, 1), dst(8, 4, 1);
    src.fill_pattern(5);
    img_rotate_cfg c = cfg_of(src, dst, 0);
    c.crop_x = 4;
    c.crop_width = 1;
    c.crop_y = 1;
    c.crop_height = 1;
    c.fit_mode = IMG_ROTATE_FIT_PERIODS;
    ASSERT_EQ(img_rotate(&c), 0);
    EXPECT_EQ(c.crop_x, 3u);
    EXPECT_EQ(c.crop_width, 3u);
    EXPECT_EQ(c.crop_y, 0u);
    EXPECT_EQ(c.crop_height, 3u);
    EXPECT_EQ(c.out_x, 4u);
    EXPECT_EQ(c.out_width, 4u);
    EXPECT_EQ(c.out_y, 0u);
    EXPECT_EQ(c.out_height, 4u);

    // Fit mode 2: the caller's position (bytes), inside the size the whole source maps to.
    picture s2(4, 4, 2), d2(8, 8, 2);
    s2.fill_pattern(9);
    c = cfg_of(s2, d2, 180);
    c.crop_width = 2 * 2;
    c.crop_height = 2;
    c.fit_mode = IMG_ROTATE_FIT_CALLER;
    c.out_x = 5 * 2;
    c.out_y = 2;
    ASSERT_EQ(img_rotate(&c), -1) << "a 4-pixel output from column 5 passes the 8 columns";
    c.out_x = 3 * 2;
    ASSERT_EQ(img_rotate(&c), 0);
    EXPECT_EQ(c.out_x, 6u);
    EXPECT_EQ(c.out_y, 2u);
    EXPECT_EQ(c.out_width, 8u);
    EXPECT_EQ(d2.at(3, 2), s2.at(1, 1)) << "the rectangle's far corner first";
    EXPECT_EQ(d2.at(6, 5), s2.at(0, 0));
    EXPECT_EQ(d2.at(2, 2), 0u);

    // Colour key 0: zero source pixels leave the destination as it was, at every angle and when a
    // row is repeated.
    for (UW angle : {0u, 90u, 180u, 270u}) {
        picture ks(8, 8, 4);
        ks.fill_pattern(angle + 1);
        for (UW i = 0; i < 8; i++) std::memset(ks.row(i) + ((i * 3) % 8) * 4, 0, 4);
        picture kd(16, 16, 4);
        std::fill(kd.data.begin(), kd.data.end(), UB(0x77));
        c = cfg_of(ks, kd, angle);
        c.key_mode = IMG_ROTATE_KEY_ON;
        c.key_color = 0;
        ASSERT_EQ(img_rotate(&c), 0);
        picture plain(16, 16, 4);
        img_rotate_cfg p = cfg_of(ks, plain, angle);
        ASSERT_EQ(img_rotate(&p), 0);
        int kept = 0;
        for (UW y = 0; y < 16; y++)
            for (UW x = 0; x < 16; x++) {
                if (plain.at(x, y) == 0) {
                    ASSERT_EQ(kd.at(x, y), 0x77777777u) << angle;
                    kept++;
                } else {
                    ASSERT_EQ(kd.at(x, y), plain.at(x, y));
                }
            }
        EXPECT_EQ(kept, 8 * 4) << "each keyed pixel is a 2 x 2 block";
    }
}

TEST(Rotate, RefusalsWriteNothingAndKeepTheRecord)
{
    struct refusal {
        const char *what;
        void (*spoil)(img_rotate_cfg &);
    };
    const refusal refusals[] = {
        {"code 3090", [](img_rotate_cfg &c) { c.op = 3090; }},
        {"code 1045", [](img_rotate_cfg &c) { c.op = 1045; }},
        {"code 8000", [](img_rotate_cfg &c) { c.op = 8000; }},
        {"source wider than 1920", [](img_rotate_cfg &c) { c.src_width = c.crop_width = c.src_pitch = 1921 * 2; }},
        {"source taller than 1080", [](img_rotate_cfg &c) { c.src_height = c.crop_height = 1081; }},
        {"destination wider than 1920", [](img_rotate_cfg &c) { c.dst_width = c.dst_pitch = 1921 * 2; }},
        {"zero source width", [](img_rotate_cfg &c) { c.src_width = 0; }},
        {"zero destination height", [](img_rotate_cfg &c) { c.dst_height = 0; }},
        {"zero rectangle", [](img_rotate_cfg &c) { c.crop_width = 0; }},
        {"rectangle past the right edge", [](img_rotate_cfg &c) { c.crop_x = 2 * 2; }},
        {"rectangle taller than the picture", [](img_rotate_cfg &c) { c.crop_height = 9; }},
        {"huge rectangle offset", [](img_rotate_cfg &c) { c.crop_y = 0xfffffff0u; c.crop_height = 4; }},
        {"source pitch below the width", [](img_rotate_cfg &c) { c.src_pitch = 2; }},
        {"destination pitch below the width", [](img_rotate_cfg &c) { c.dst_pitch = 2; }},
        {"no destination", [](img_rotate_cfg &c) { c.dst_addr = 0; }},
        {"caller's output outside", [](img_rotate_cfg &c) { c.fit_mode = 2; c.out_x = 16 * 2; }},
        {"caller's output passing the edge", [](img_rotate_cfg &c) { c.fit_mode = 2; c.out_y = 9; }},
    };
    for (const refusal &r : refusals) {
        picture src(8, 8, 2), dst(16, 16, 2);
        src.fill_pattern(2);
        std::fill(dst.data.begin(), dst.data.end(), UB(0x3c));
        const std::vector<UB> before = dst.data;
        img_rotate_cfg c = cfg_of(src, dst, 0);
        c.out_x = 2;
        c.out_width = 4;
        r.spoil(c);
        const img_rotate_cfg kept = c;
        EXPECT_EQ(img_rotate(&c), -1) << r.what;
        EXPECT_EQ(std::memcmp(&c, &kept, sizeof c), 0) << r.what << ": the record is as it was";
        EXPECT_TRUE(dst.data == before) << r.what << ": nothing written";
    }
    // The largest picture is served, turned too.
    picture big(1920, 1080, 1), turned(1080, 1920, 1);
    img_rotate_cfg c = cfg_of(big, turned, 270);
    EXPECT_EQ(img_rotate(&c), 0);
}
