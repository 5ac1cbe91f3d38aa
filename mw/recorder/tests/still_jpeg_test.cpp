// JPEG rate control of stills: the quantisation tables of every quality against the ones
// libjpeg-turbo installs (and a JPEG made with them, judged by djpeg, jpeginfo and exiftool's
// quality estimate), the quality chosen at and beyond the rate table's rows and the calibration
// range, the size estimate's rows, and the rate control's neighbour queries with zero answers.
#include <gtest/gtest.h>

#include <stdio.h>

#include <jpeglib.h>

#include <string>
#include <vector>

#include "core_fixture.h"
#include "log_text.h"
#include "mwsys/registry.h"
#include "recorder/still_jpeg.h"
#include "still_jpeg_encode.h"
#include "testsupport/mw_fakes.h"
#include "testsupport/tool_judge.h"

namespace {

using stilljpeg::natural_of_zz;

// The two tables libjpeg-turbo installs for quality q (baseline), natural order.
void libjpeg_tables(int q, unsigned out[2][64])
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    c.in_color_space = JCS_YCbCr;
    c.input_components = 3;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, q, TRUE);
    for (int t = 0; t < 2; t++)
        for (int i = 0; i < 64; i++)
            out[t][i] = c.quant_tbl_ptrs[t]->quantval[i];
    jpeg_destroy_compress(&c);
}

// A 64x48 picture with busy texture, encoded with the given tables (zig-zag, 128 bytes).
std::vector<unsigned char> encode_with(const UB *zz)
{
    std::vector<unsigned char> rgb(64 * 48 * 3);
    for (unsigned y = 0; y < 48; y++)
        for (unsigned x = 0; x < 64; x++) {
            unsigned char *p = &rgb[(y * 64 + x) * 3];
            p[0] = static_cast<unsigned char>((x * 37 + y * 11) ^ (x * y));
            p[1] = static_cast<unsigned char>(x * 4 + y);
            p[2] = static_cast<unsigned char>(255 - y * 5);
        }
    return stilljpeg::encode_rgb(64, 48, rgb.data(), zz);
}

TEST(StillJpegQtable, EveryQualityGivesTheTablesLibjpegInstalls)
{
    for (int q = 1; q <= 100; q++) {
        UB zz[JPEG_QTABLE_BYTES];
        jpeg_qtable_scale(zz, q);
        unsigned ref[2][64];
        libjpeg_tables(q, ref);
        for (int t = 0; t < 2; t++)
            for (int i = 0; i < 64; i++)
                ASSERT_EQ(zz[64 * t + i], ref[t][natural_of_zz[i]]) << "quality " << q << " table " << t << " zz " << i;
    }
}

TEST(StillJpegQtable, ScaleEndsAndLimits)
{
    UB dflt[JPEG_QTABLE_BYTES], out[JPEG_QTABLE_BYTES];
    jpeg_qtable_scale(dflt, -1);
    EXPECT_EQ(dflt[0], 16);    // K.1 DC
    EXPECT_EQ(dflt[64], 17);   // K.2 DC
    EXPECT_EQ(dflt[63], 99);
    jpeg_qtable_scale(out, 50);   // scale 100: the defaults
    EXPECT_EQ(0, memcmp(out, dflt, sizeof out));
    jpeg_qtable_scale(out, 100);  // scale 0: all 1
    for (UB v : out)
        EXPECT_EQ(v, 1);
    UB q0[JPEG_QTABLE_BYTES], q1[JPEG_QTABLE_BYTES];
    jpeg_qtable_scale(q0, 0);
    jpeg_qtable_scale(q1, 1);
    EXPECT_EQ(0, memcmp(q0, q1, sizeof q0));   // both scale 5000
    EXPECT_EQ(q0[1], 255);                     // 11 x 50 limited to 255
    for (int q : {-7, 0, 1, 2, 49, 99, 100, 150}) {
        jpeg_qtable_scale(out, q);
        for (UB v : out) {
            EXPECT_GE(v, 1) << q;
            EXPECT_LE(v, 255) << q;
        }
    }
}

TEST(StillJpegQtable, AJpegMadeWithTheTablesDecodesAndReadsBackItsQuality)
{
    for (int q : {30, 50, 75, 77, 90, 98}) {
        UB zz[JPEG_QTABLE_BYTES];
        jpeg_qtable_scale(zz, q);
        const std::vector<unsigned char> jpg = encode_with(zz);
        EXPECT_EQ(testsupport::judge_jpeg(jpg, "64 x 48"), "") << q;
        const auto est = testsupport::judge_bytes("exiftool -s3 -JPEGQualityEstimate", jpg);
        ASSERT_EQ(est.first, 0) << est.second;
        EXPECT_EQ(std::stoi(est.second), q);
    }
}

const UB Q[JPGBRC_ROWS] = {50, 60, 65, 70, 75, 80, 85, 90, 93, 96, 98, 100};
const UH S[JPGBRC_ROWS] = {481, 553, 610, 666, 737, 850, 1024, 1321, 1618, 2294, 3021, 4690};

// At detail d0 the scale is s0; a scale of 1024 makes wanted = target.
constexpr jpgbrc_pairs UNIT = {.d0 = 1000, .d1 = 2000, .s0 = 1024, .s1 = 2048};

TEST(StillJpegBrc, WantedSizeAgainstTheRows)
{
    const struct {
        UW wanted;
        UB quality;
    } cases[] = {
        {4691, 100}, {60000, 100}, {4690, 100},           // above the last row, and the last row
        {481, 50},   {1, 50},      {0, 50},               // at or below the first row
        {553, 60},   {737, 75},    {1024, 85}, {3021, 98},  // a row's size gives its quality
        {517, 55},                                          // half way between 481 and 553
        {800, 78},                                          // 80 - (50 x 5 + 56) / 113 = 78
    };
    for (const auto &c : cases)
        EXPECT_EQ(jpgbrc_pick_quality(1000, JPGBRC_ROWS, Q, S, c.wanted, &UNIT), c.quality) << c.wanted;
}

TEST(StillJpegBrc, DetailSetsTheScaleLinearlyAndExtrapolates)
{
    // target 737 x scale / 1024 is row 4 (quality 75) only at the scale the detail gives.
    auto at = [](UW detail, UW scale) {
        const UW target = (737u * scale + 1023) / 1024;
        return jpgbrc_pick_quality(detail, JPGBRC_ROWS, Q, S, target, &UNIT);
    };
    EXPECT_EQ(at(1000, 1024), 75);   // detail d0: s0
    EXPECT_EQ(at(2000, 2048), 75);   // detail d1: s1
    EXPECT_EQ(at(1500, 1536), 75);   // half way
    EXPECT_EQ(at(5000, 5120), 75);   // far above d1: extrapolated
    EXPECT_EQ(at(500, 512), 75);     // below d0
    // Far below the range the line passes 0: the scale stays 1 and the largest wanted size
    // gives the top quality, never a division by zero.
    EXPECT_EQ(jpgbrc_pick_quality(0, JPGBRC_ROWS, Q, S, 737, &UNIT), 100);
    // A wanted size beyond 16 bits saturates rather than wrapping round to quality 50.
    EXPECT_EQ(jpgbrc_pick_quality(1000, JPGBRC_ROWS, Q, S, 65536, &UNIT), 100);
}

TEST(StillJpegEstimate, NearestRowAndTheSizeRule)
{
    const struct {
        int quality;
        UW ratio;
    } cases[] = {
        {50, 400}, {0, 400}, {55, 400}, {56, 468}, {77, 661}, {78, 776}, {100, 4027}, {99, 4027}, {91, 1305},
    };
    for (const auto &c : cases)
        EXPECT_EQ(jpeg_estimate_size(1920, 1080, c.quality), 1920u * 1080 / 32 * c.ratio / 400) << c.quality;
    EXPECT_EQ(jpeg_estimate_size(640, 480, 50), 640u * 480 / 32);
    // A large picture at the top quality does not wrap round.
    EXPECT_EQ(jpeg_estimate_size(16384, 16384, 99), static_cast<UW>(uint64_t(16384) * 16384 / 32 * 4027 / 400));
}

class StillJpegBrcQueries : public coretest::Core {
protected:
    static testsupport::sensor_img_fake &simg() { return testsupport::sensor_img_fake::get(); }
    static testsupport::img_algo_fake &algo() { return testsupport::img_algo_fake::get(); }
    static void active(UW w, UW h)
    {
        const jpgbrc_active_size a = jpgbrc_active(w, h);
        simg().answer(SIMG_CMD_ACTIVE_SIZE, 0, &a, sizeof a);
    }
    static void tiles(std::vector<UH> v)
    {
        jpgbrc_tile_stat t = {};
        t.tile_num = static_cast<UH>(v.size());
        for (size_t i = 0; i < v.size() && i < JPGBRC_MAX_TILES; i++)
            t.activity[i] = v[i];
        algo().answer(IMG_CMD_TILE_STAT, 0, &t, sizeof t);
    }
    // The quality jpgbrc picks for the target.
    static UB run(UW target, UW mode)
    {
        UB q = 0;
        UW len = 0;
        const UB *table = nullptr;
        EXPECT_EQ(jpgbrc(target, mode, &q, &len, &table), 0);
        EXPECT_EQ(len, 12u);
        EXPECT_TRUE(table && table[0] == 50 && table[11] == 100);
        return q;
    }
};

TEST_F(StillJpegBrcQueries, DetailFromTheTilesPicksTheQualityOfTheMode)
{
    start([&] {
        mw_registry_reset();
        testsupport::recorder_fakes_install();
        // 1024 x 1024 active pixels, tiles averaging 3713: the detail is d0, the scale s0.
        active(1024, 1024);
        tiles({3700, 3726, 3713});
        EXPECT_EQ(run(737u * 4185 / 1024 + 1, 0), 75);
        EXPECT_EQ(run(737u * 2847 / 1024 + 1, 1), 75);
        EXPECT_EQ(run(737u * 2847 / 1024 + 1, 9), 75);   // unknown mode: the common range
        EXPECT_TRUE(logtext::printed("JPGBRC: Unknown still_proc_mode 9"));
        EXPECT_EQ(simg().count(SIMG_CMD_ACTIVE_SIZE), 3u);
        EXPECT_EQ(algo().count(IMG_CMD_TILE_STAT), 3u);
    });
    run_ms(100);
}

TEST_F(StillJpegBrcQueries, ZeroAnswersAndMissingManagersGiveDefinedQualities)
{
    start([&] {
        mw_registry_reset();
        testsupport::recorder_fakes_install();
        // A zero height: the substitute 4:3 picture of 816 x 612, no division by zero.
        active(816, 0);
        tiles({3000, 3000});
        const UB q = run(700, 0);
        EXPECT_TRUE(logtext::printed("JPGBRC: The active width 816 or height 0 is zero!!!"));
        active(816, 612);
        EXPECT_EQ(run(700, 0), q);
        // No tiles: the average 500.
        tiles({});
        const UB q500 = run(700, 0);
        EXPECT_TRUE(logtext::printed("JPGBRC: The tiles number 0 is zero!!!"));
        tiles({500});
        EXPECT_EQ(run(700, 0), q500);
        // Nothing registered for either query: both substitutes, still a quality.
        mw_registry_reset();
        const UB none = run(700, 0);
        EXPECT_TRUE(logtext::printed("JPGBRC: The active width 0 or height 0 is zero!!!"));
        EXPECT_GE(none, 50);
        EXPECT_LE(none, 100);
    });
    run_ms(100);
}

}  // namespace
