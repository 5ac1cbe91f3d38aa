// The colour controls judged on the chart's colours: the built RGB-to-YUV matrix applied to each
// patch (neutral controls leave the picture, saturation 0 gives grey, hue 15 turns U/V by 30
// degrees, brightness and contrast move and stretch Y, the effect matrix multiplies in as the
// product of the two matrices); the tone curve with the contrast and effect curves; the strength
// scaling; the ratio steps; and the adjustment-table selection by mode key.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <zq4/byteorder.h>

#include "aaa/adj_color.h"
#include "aaa/is2.h"
#include "aaa3a_fixture.h"
#include "dsp/dsp.h"
#include "dsp/sync.h"
#include "mwsys/registry.h"
#include "testsupport/mw_fakes.h"

namespace {

using aaatest::Aaa;
using aaatest::printed_by;
using aaatest::texts;
using testsupport::sensor_img_fake;
using rec_fake = testsupport::mw_fake<MW_ROLE_RECORDER>;

// Kept in floating point so that the test's own arithmetic adds no rounding to the results it
// compares.
struct rgb {
    double r, g, b;
};
struct yuv {
    double y, u, v;
};
// The colour chart's patches (red, green, blue, cyan, magenta, yellow at 70 %) and two greys.
const rgb PATCHES[] = {{179, 0, 0}, {0, 179, 0}, {0, 0, 179}, {0, 179, 179}, {179, 0, 179}, {179, 179, 0},
                       {60, 60, 60}, {200, 200, 200}};

// Computes what the record does to one colour: the matrix is stored row by row with 1024 as 1.0,
// and the offsets are added unscaled. Nothing is rounded or limited, so results outside 0 to 255
// stay visible to the checks.
yuv apply(const adj_yuv_rec &m, const rgb &p)
{
    const double in[3] = {p.r, p.g, p.b};
    double o[3];
    for (int r = 0; r < 3; r++) {
        o[r] = m.off[r];
        for (int c = 0; c < 3; c++) o[r] += m.m[3 * r + c] * in[c] / 1024.0;
    }
    return {o[0], o[1], o[2]};
}

// Fetches the stored record for video channel 0, the starting point that the builds are compared
// with.
adj_yuv_rec tuned()
{
    adj_yuv_rec r{};
    img_adj_get_color_rec(ADJ_KIND_VIDEO, 0, &r);
    return r;
}

// Stores the controls (brightness, contrast, saturation, hue) for channel 0 and then builds from
// the tuned record. The controls stay set after the return, so a later build in the same test
// starts from them until they are replaced. The check is a non-fatal one because gtest's fatal
// checks cannot be used in a function that returns a value.
adj_yuv_rec built(const adj_bcsh &b)
{
    EXPECT_EQ(img_adj_set_color_bcsh(0, &b), 0);
    adj_yuv_rec t = tuned(), out{};
    img_adj_build_color(ADJ_KIND_VIDEO, 0, &t, &out);
    return out;
}

class AdjColor : public Aaa {
protected:
    // Gives each test the same start: the registry is reset before the fake is installed, then the
    // colour state is reset and the DSP mode is set, and only then does the body run. The body is
    // captured by value.
    void go(std::function<void()> body)
    {
        run([body] {
            mw_registry_reset();
            sensor_img_fake::get().install();
            img_adj_color_reset();
            set_dsp_operation_mode(DSP_MODE_ENCODE);   // the video pipe takes its matrix and curve
            body();
        });
    }
};

TEST_F(AdjColor, NeutralControlsLeaveThePicture)
{
    go([] {
        const adj_yuv_rec t = tuned(), m = built({0, 64, 64, 0});
        for (const rgb &p : PATCHES) {
            const yuv a = apply(t, p), b = apply(m, p);
            EXPECT_NEAR(b.y, a.y + 16, 0.01) << "the luma offset of the adjustment (16)";
            EXPECT_NEAR(b.u, a.u, 0.01);
            EXPECT_NEAR(b.v, a.v, 0.01);
        }
    });
}

// With saturation 0 the chroma no longer depends on the patch, so U and V stay at their centre of
// 128 for colours and greys alike.
TEST_F(AdjColor, SaturationZeroGivesGrey)
{
    go([] {
        const adj_yuv_rec m = built({0, 64, 0, 0});
        for (const rgb &p : PATCHES) {
            const yuv o = apply(m, p);
            EXPECT_NEAR(o.u, 128, 1);
            EXPECT_NEAR(o.v, 128, 1);
        }
    });
}

// One unit of hue is two degrees, and a positive hue lowers the angle in the U/V plane, hence the
// difference is taken as before minus after. The distance from the centre and Y must not change,
// which separates a pure turn from a change of saturation.
TEST_F(AdjColor, HueFifteenTurnsEachPatchByThirtyDegrees)
{
    go([] {
        const adj_yuv_rec n = built({0, 64, 64, 0});
        for (int hue : {15, -15}) {
            SCOPED_TRACE(hue);
            const adj_yuv_rec m = built({0, 64, 64, H(hue)});
            // The two greys are left out: they sit at the centre of the U/V plane, where an angle
            // has no meaning.
            for (size_t i = 0; i < 6; i++) {
                const yuv a = apply(n, PATCHES[i]), b = apply(m, PATCHES[i]);
                const double ta = std::atan2(a.v - 128, a.u - 128), tb = std::atan2(b.v - 128, b.u - 128);
                // The raw difference can be off by a full turn. Angles of -170 and 160 give -330,
                // which the loops below bring to 30.
                double d = (ta - tb) * 180 / M_PI;
                while (d > 180) d -= 360;
                while (d < -180) d += 360;
                EXPECT_NEAR(d, 2.0 * hue, 1.0) << "patch " << i;
                EXPECT_NEAR(std::hypot(b.u - 128, b.v - 128), std::hypot(a.u - 128, a.v - 128), 1.5) << "patch " << i;
                EXPECT_NEAR(b.y, a.y, 0.01);
            }
        }
    });
}

TEST_F(AdjColor, BrightnessMovesAndContrastStretchesY)
{
    go([] {
        const adj_yuv_rec n = built({0, 64, 64, 0});
        struct row {
            adj_bcsh b;
            double scale, shift;
        };
        // Contrast 64 is 1x, so 128 doubles and 32 halves. Brightness adds directly in steps of Y,
        // and -300 is limited to -255.
        for (row r : {row{{40, 64, 64, 0}, 1, 40}, row{{-300, 64, 64, 0}, 1, -255}, row{{0, 128, 64, 0}, 2, 0},
                      row{{0, 32, 64, 0}, 0.5, 0}, row{{10, 96, 64, 0}, 1.5, 10}}) {
            SCOPED_TRACE(testing::Message() << r.b.brightness << " " << r.b.contrast);
            const adj_yuv_rec m = built(r.b);
            for (const rgb &p : PATCHES) {
                const yuv a = apply(n, p), b = apply(m, p);
                // Contrast stretches Y around the offset of 16, not around 0. A neutral Y of 116
                // with contrast 96 and brightness 10 becomes 16 + 100 x 1.5 + 10 = 176.
                EXPECT_NEAR(b.y - 16, (a.y - 16) * r.scale + r.shift, 1.0);
                EXPECT_NEAR(b.u, a.u, 0.01);
            }
        }
    });
}

// Sepia, black and white and negative as effect matrices: the sent matrix is the product of the
// effect's matrix and the tuned one, and the patches come out as the two applied in turn.
TEST_F(AdjColor, EffectMatricesMultiplyIn)
{
    go([] {
        struct effect {
            const char *name;
            H m[9];
            H off[3];
        };
        const effect effects[] = {{"black and white", {1024, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0}},
                                  {"sepia", {1024, 0, 0, 0, 0, 0, 0, 0, 0}, {0, -20, 18}},
                                  {"negative", {-1024, 0, 0, 0, -1024, 0, 0, 0, -1024}, {255, 0, 0}}};
        const adj_yuv_rec n = built({0, 64, 64, 0});
        for (const effect &e : effects) {
            SCOPED_TRACE(e.name);
            // Strengths of 64 are neutral and the curve index selects no curve, so what differs
            // from the neutral build comes from the effect's matrix and offsets.
            adj_de_rec de{};
            de.sharpness = de.noise = 64;
            de.colour_enable = 1;
            de.curve_index = ADJ_DE_NO_CURVE;
            memcpy(de.matrix_b, e.m, sizeof e.m);
            memcpy(de.offset, e.off, sizeof e.off);
            img_adj_set_de_rec(ADJ_KIND_VIDEO, 0, &de);
            const adj_yuv_rec m = built({0, 64, 64, 0});
            for (const rgb &p : PATCHES) {
                const yuv a = apply(n, p), b = apply(m, p);
                // The effect's matrix works on values without their offsets, so these are taken
                // off first and added back in the expected result. For the negative, a Y lying 100
                // above its offset should come out at the offset + 255 - 100.
                const double in[3] = {a.y - n.off[0], a.u - n.off[1], a.v - n.off[2]};
                for (int r = 0; r < 3; r++) {
                    double want = n.off[r] + e.off[r];
                    for (int c = 0; c < 3; c++) want += e.m[3 * r + c] * in[c] / 1024.0;
                    const double got = r == 0 ? b.y : r == 1 ? b.u : b.v;
                    EXPECT_NEAR(got, want, 1.5) << "row " << r;
                }
            }
            img_adj_set_de_rec(ADJ_KIND_VIDEO, 0, nullptr);
        }
    });
}

// The matrix and the tone curve go to the path's sensor-image command.
TEST_F(AdjColor, TheRecordsReachTheirCommands)
{
    go([] {
        // Static storage lets the handlers, which capture nothing, leave their copies where the
        // checks can read them.
        static adj_yuv_rec sent_m;
        static adj_tone_rec sent_t;
        static UW path_m, path_t;
        sensor_img_fake &s = sensor_img_fake::get();
        s.on(IS2_CMD_RGB2YUV_SET, [](UW p1, UW p2) {
            path_m = p1, memcpy(&sent_m, reinterpret_cast<void *>(uintptr_t(p2)), sizeof sent_m);
            return 0;
        });
        s.on(IS2_CMD_TONE_CURVE_SET, [](UW p1, UW p2) {
            path_t = p1, memcpy(&sent_t, reinterpret_cast<void *>(uintptr_t(p2)), sizeof sent_t);
            return 0;
        });
        // The setter itself sends the matrix. Channel 1 appears in the path from bit 16, and
        // elements 3 to 8 are the two chroma rows, which saturation 0 clears.
        EXPECT_EQ(img_adj_set_saturation(1, 0), 0);
        EXPECT_EQ(path_m, 1u << 16);
        for (int k = 3; k < 9; k++) EXPECT_EQ(sent_m.m[k], 0) << k;
        adj_tone_rec t{};
        img_adj_get_tone_rec(ADJ_KIND_VIDEO, 0, &t);
        EXPECT_EQ(img_adj_apply_tone(0, 0, &t), 0);
        EXPECT_EQ(path_t, 0u);
        // The whole record is compared, so a change in a single entry of the three curves would
        // fail.
        EXPECT_EQ(memcmp(&sent_t, &t, sizeof t), 0) << "neutral curves leave the tuned curve";
    });
}

TEST_F(AdjColor, ToneCurveWithContrastAndEffectCurves)
{
    go([] {
        adj_tone_rec t{};
        // A straight ramp of four per entry, which makes the expected values easy to work out:
        // entry 100 holds 400 and entry 200 holds 800.
        for (UW c = 0; c < 3; c++)
            for (UW i = 0; i < 256; i++) t.curve[c][i] = UH(i * 4 > 1023 ? 1023 : i * 4);
        UH contrast[256];
        for (UW i = 0; i < 256; i++) contrast[i] = i < 128 ? 1024 : 2048;
        img_adj_set_contrast_curve(contrast);
        adj_tone_rec o{};
        img_adj_build_tone(ADJ_KIND_VIDEO, 0, &t, &o);
        // A gain of 1024 is 1x, so entry 100 stays at 400. Entry 200 would double from 800 to 1600
        // and is held at 1023, the top of the range; entry 130 goes from 520 to 1040 and is held
        // as well.
        EXPECT_EQ(o.curve[0][100], 400);
        EXPECT_EQ(o.curve[0][200], 1023) << "1023 with a gain above 1024 stays 1023";
        EXPECT_EQ(o.curve[1][130], 1023);
        static UH effect[3][256];
        for (UW c = 0; c < 3; c++)
            for (UW i = 0; i < 256; i++) effect[c][i] = 512;
        // One outlier in an otherwise constant half gain, in the first curve alone, tests both the
        // upper limit and the rule that a curve may not fall.
        effect[0][60] = 9999;
        img_adj_set_effect_curve(effect);
        adj_de_rec de{};
        de.curve_index = 2;
        img_adj_set_de_rec(ADJ_KIND_VIDEO, 0, &de);
        img_adj_build_tone(ADJ_KIND_VIDEO, 0, &t, &o);
        // Entry 59 holds 236 and is halved to 118; the contrast gain is still 1x in this part of
        // the curve.
        EXPECT_EQ(o.curve[0][59], 118);
        EXPECT_EQ(o.curve[0][60], 1023) << "9999 saturates";
        // By itself entry 61 would be 244 / 2 = 122, but an entry may not be lower than the one
        // before it, so the peak at 60 carries on to the end.
        for (UW i = 61; i < 256; i++) EXPECT_EQ(o.curve[0][i], 1023) << "cannot drop below " << i;
        EXPECT_EQ(o.curve[1][60], 120) << "the other curves halve";
        for (UW i = 1; i < 256; i++) EXPECT_GE(o.curve[2][i], o.curve[2][i - 1]);
    });
}

TEST(AdjStrength, ScaleTable)
{
    struct row {
        W v, s, out;
    };
    // 64 is neutral. Below it the value loses 4 for each unit of strength: 100 at 56 gives 100 - 8
    // x 4 = 68, and at 0 it stops at 0. Strength acts in steps of eight, so 63 and 71 still behave
    // as 64. The upper limit is 255, reached by 250 at 128.
    for (row r : {row{100, 64, 100}, row{100, 56, 68}, row{100, 63, 100}, row{100, 0, 0}, row{100, 72, 110},
                  row{100, 71, 100}, row{250, 128, 255}, row{0, 40, 0}})
        EXPECT_EQ(img_adj_strength_scale(r.v, r.s), r.out) << r.v << " " << r.s;
}

// The step shrinks as the target comes near: 7 at a distance of 53 or more, 5 from 46 down to 31,
// 3 from 26 down to 11 and 1 from 8 on. The listed steps add up to the full distance, 14 + 20 + 18
// + 8 = 60.
TEST(AdjRatio, StepsTowardsTheTarget)
{
    std::vector<W> steps;
    W r = 128;
    // The bound of 40 ends the loop if the ratio ever stops moving, so a fault shows as a failed
    // comparison and not as a hang.
    while (r != 188 && steps.size() < 40) {
        const W n = adj_ratio_step(0, 188, r);
        steps.push_back(n - r);
        r = n;
    }
    const std::vector<W> want = {7, 7, 5, 5, 5, 5, 3, 3, 3, 3, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(steps, want);
    EXPECT_EQ(adj_ratio_step(0, 100, 188), 181) << "down by 7";
    // A first argument other than 0, here 8 and then 1, skips the gradual approach and returns the
    // target itself.
    EXPECT_EQ(adj_ratio_step(8, 188, 128), 188) << "forced: at once";
    EXPECT_EQ(adj_ratio_step(1, 0, 255), 0);
}

// In these keys the first three digits follow the picture size (104 for 1920 x 1080, 108 for 1280
// x 720), the next two the frame rate (04 for 30, 09 for 60), and the last four the remaining
// arguments. The size and rate of the third key have no code of their own and give 100 and 00.
TEST(AdjTableKey, ModeKeys)
{
    EXPECT_EQ(img_adj_mode_key(1920, 1080, 30, 0, 0, 0), 104041100u);
    EXPECT_EQ(img_adj_mode_key(1280, 720, 60, 1, 8, 1), 108092205u);
    EXPECT_EQ(img_adj_mode_key(1000, 1000, 29, 0, 7, 0), 100001100u);
}

// The table selection with the recorder answering its setting.
TEST_F(AdjColor, TableSelection)
{
    go([] {
        rec_fake &rf = rec_fake::get();
        rf.install();
        // The handler copies the present value on each call, so assigning a new setting later in
        // the test changes what the recorder answers.
        static adj_rec_setting setting{1920, 1080, 30, 0, 0, {}};
        rf.on(REC_CMD_ADJ_MODE_SETTING, [](UW, UW p2) {
            memcpy(reinterpret_cast<void *>(uintptr_t(p2)), &setting, sizeof setting);
            return 0;
        });
        static UB table[ADJ_TABLE_PARAM_SIZE];
        // After the first 8 bytes of the table come blocks of 264 bytes, one per kind: 8 bytes of
        // header and 64 keys of 4 bytes in rows of eight. Kind 0, row 2, column 3 lands at 8 + 8 +
        // 4 x 19 = 92.
        auto key = [](UW kind, UW row, UW col, UW k) { wr_le32(table + 8 + 264 * kind + 8 + 4 * (8 * row + col), k); };
        memset(table, 0, sizeof table);
        wr_le32(table, ADJ_TABLE_STRUCT_VERSION);
        wr_le32(table + 8, 4), wr_le32(table + 12, 8);
        key(0, 0, 0, 108041100);   // 1280 x 720 at 30
        key(0, 1, 0, 0);           // skipped
        key(0, 1, 1, 104091100);   // 1920 x 1080 at 60
        key(0, 2, 3, 104041100);
        key(0, 3, 0, 100000000);   // anything
        img_adj_set_table_param(table);
        // 9 is not a row used here, so the answer must come from the call.
        UB row = 9;
        // The setting gives the key 104041100, found in row 2, column 3. The row and not the
        // column is returned, and it is found before the catch-all key in row 3.
        EXPECT_EQ(img_adj_select_table(0, &row), 0);
        EXPECT_EQ(row, 2);
        setting = {640, 480, 25, 0, 0, {}};
        EXPECT_EQ(img_adj_select_table(0, &row), 0);
        EXPECT_EQ(row, 3) << "100000000 matches every key";
        // Without the catch-all no key fits 640 x 480 at 25. The selection is set to 1 beforehand,
        // which makes it visible that a failed search returns the index already held.
        key(0, 3, 0, 0);
        img_adj_set_table_param(table);
        img_adj_set_table_sel(1, 0);
        std::vector<std::string> out;
        out = texts(printed_by([&] { EXPECT_EQ(img_adj_select_table(0, &row), -1); }));
        EXPECT_EQ(out, std::vector<std::string>{"----No this adj table mode "});
        EXPECT_EQ(row, 1) << "the index stays";
        // The mode key for this setting ends in 1100, so its last three digits equal this key of
        // 100, and row 0 is now found where the previous search failed.
        key(0, 0, 5, 100);   // the second walk: the key's last three digits
        img_adj_set_table_param(table);
        EXPECT_EQ(img_adj_select_table(0, &row), 0);
        EXPECT_EQ(row, 0);
    });
}

}  // namespace

namespace {

// Five tables whose three fields are each a constant: low 100, middle 500, high 900, low
// saturation 0, high saturation 1000 (bits 30-31 set in the buffer, which must keep them).
struct luts {
    // In order: low, middle and high temperature, then low and high saturation. The blend takes
    // them by position.
    std::vector<std::vector<UB>> t = std::vector<std::vector<UB>>(5, std::vector<UB>(ADJ_LUT_SIZE));
    luts()
    {
        const UW v[5] = {100, 500, 900, 0, 1000};
        for (UW k = 0; k < 5; k++)
            for (UW i = 0; i < ADJ_LUT_ENTRIES; i++)
                wr_le32(&t[k][ADJ_LUT_HEADER + 4 * i], v[k] | v[k] << 10 | v[k] << 20);
    }
};

// Reads one of the three 10-bit fields of an entry, field f starting at bit 10 x f; the mask keeps
// bits 30-31 out of the result.
UW field(const std::vector<UB> &b, UW i, UW f) { return (rd_le32(&b[ADJ_LUT_HEADER + 4 * i]) >> (10 * f)) & 0x3ff; }

TEST(AdjLut, ByColourTemperatureAndSaturation)
{
    luts l;
    const UB *tabs[5] = {l.t[0].data(), l.t[1].data(), l.t[2].data(), l.t[3].data(), l.t[4].data()};
    struct row {
        UW ct, sat, want;
    };
    // Temperature picks the first blend: 512 is halfway from 100 to 500, so 300, and values above
    // 2048 act as 2048. Saturation 128 leaves that result; 64 goes halfway towards the low table
    // (250) and 192 halfway towards the high one (750). 255 gives the high table in full, where a
    // plain 127/128 share would give 996.
    for (row r : {row{0, 128, 100}, row{512, 128, 300}, row{1024, 128, 500}, row{1536, 128, 700},
                  row{2048, 128, 900}, row{4000, 128, 900}, row{1024, 0, 0}, row{1024, 64, 250},
                  row{1024, 192, 750}, row{1024, 255, 1000}}) {
        SCOPED_TRACE(testing::Message() << "ct " << r.ct << ", sat " << r.sat);
        std::vector<UB> buf(ADJ_LUT_SIZE);
        // The top two bits are preset in the buffer so that the checks can tell a blend, which
        // leaves them set, from a plain copy, which overwrites them.
        for (UW i = 0; i < ADJ_LUT_ENTRIES; i++) wr_le32(&buf[ADJ_LUT_HEADER + 4 * i], 0xc0000000u);
        adj_lut_by_ct(r.ct, r.sat, tabs, buf.data());
        for (UW i : {0u, 2047u, 4095u})
            for (UW f = 0; f < 3; f++) EXPECT_EQ(field(buf, i, f), r.want) << i << " " << f;
        // The comparison covers the header and the top bits too: with neutral saturation the exact
        // middle is a copy and not a blend, so the preset bits are gone.
        if (r.ct == 1024 && r.sat == 128) {
            EXPECT_EQ(buf, l.t[1]) << "ct 1024 copies the middle table whole";
        }
        if (r.ct == 512) {
            EXPECT_EQ(rd_le32(&buf[ADJ_LUT_HEADER]) >> 30, 3u) << "a blend keeps bits 30-31";
        }
    }
}

// The result is one of three radii. The first change lies between 48 and 49, the second somewhere
// between 80 and 100, and values outside the range take the nearest end.
TEST(AdjChroma, RadiusEntries)
{
    struct row {
        W v;
        UW r;
    };
    for (row r : {row{0, 32}, row{40, 32}, row{48, 32}, row{49, 64}, row{60, 64}, row{80, 64}, row{100, 128},
                  row{256, 128}, row{300, 128}})
        EXPECT_EQ(adj_chroma_radius(r.v), r.r) << r.v;
}

}  // namespace

// The sharpening and noise records go out scaled by the effective strengths and the sharpness
// level (neutral: unchanged); the level's change sends the remembered records again, each to the
// path it went to; video path 0 keeps them while the DSP cannot take them.
TEST_F(AdjColor, StrengthsScaleTheSharpeningAndNoiseRecords)
{
    go([] {
        static std::vector<std::pair<UW, std::vector<UB>>> sent;   // (command, record)
        // The commands and the record sizes below go together by position; the handler copies as
        // many bytes as its size entry says, so both lists must keep the same order.
        static const UW cmds[] = {IS2_CMD_CFA_NOISE_SET, IS2_CMD_MIN_LEVEL_SET, IS2_CMD_OVERALL_LEVEL_SET,
                                  IS2_CMD_SHARP_FIR_SET, IS2_CMD_SPATIAL_FILTER_SET};
        static const UW sizes[] = {36, 7, 7, 476, 26};
        sent.clear();
        sensor_img_fake &s = sensor_img_fake::get();
        for (UW k = 0; k < 5; k++)
            s.on(cmds[k], [k](UW p1, UW p2) {
                // The bytes are copied inside the call, so later sends and changes to the source
                // buffers do not alter what was recorded.
                const UB *r = reinterpret_cast<const UB *>(uintptr_t(p2));
                sent.push_back({cmds[k], std::vector<UB>(r, r + sizes[k])});
                (void)p1;
                return 0;
            });
        s.on(IS2_CMD(0x094), [](UW, UW) { return 1; });   // a path of 16 or more sharing its filter
        std::vector<UB> cfa(36), lvl(7), fir(476), sp(26);
        // Thirteen 16-bit strengths, at offsets 8 to 32, all start at 100.
        for (UW o = 8; o <= 32; o += 2) wr_le16(&cfa[o], 100);
        wr_le16(&cfa[34], 300);   // the fine selectivity: not scaled
        lvl[2] = lvl[3] = lvl[6] = 200, lvl[0] = 50;
        wr_le32(fir.data(), 200);
        sp[0] = 0, wr_le16(&sp[2], 250), wr_le16(&sp[4], 100);
        // Emptying the list first makes the position in it equal to the order of these calls: 0
        // the CFA noise, 1 the minimum level, 2 the overall level, 3 the FIR and 4 the spatial
        // filter.
        auto send_all = [&](UW path) {
            sent.clear();
            EXPECT_EQ(img_adj_set_cfa_noise(path, cfa.data()), 0);
            EXPECT_EQ(img_adj_set_level_min(path, lvl.data()), 0);
            EXPECT_EQ(img_adj_set_level_all(path, lvl.data()), 0);
            EXPECT_EQ(img_adj_set_fir(path, fir.data()), 0);
            EXPECT_EQ(img_adj_set_spatial(path, sp.data()), 0);
        };
        // Neutral: unchanged, but the isotropic strength of mode 0 is limited to 192.
        send_all(0);
        // A fatal check, since the lines below index the list and would read past its end if a
        // record were missing.
        ASSERT_EQ(sent.size(), 5u);
        EXPECT_EQ(sent[0].second, cfa);
        EXPECT_EQ(sent[1].second, lvl);
        EXPECT_EQ(sent[3].second, fir);
        EXPECT_EQ(rd_le16(&sent[4].second[2]), 192u);
        EXPECT_EQ(rd_le16(&sent[4].second[4]), 100u);
        sp[0] = 2;
        EXPECT_EQ(img_adj_set_spatial(0, sp.data()), 0);
        EXPECT_EQ(rd_le16(&sent.back().second[2]), 250u) << "mode 2: up to 256";
        // A noise strength of 32: the level and FIR strengths drop by 32 x 4; the CFA keeps its own.
        img_adj_set_strength(64, 32);
        send_all(0);
        EXPECT_EQ(sent[0].second, cfa);
        // 200 - (64 - 32) x 4 = 72, the same rule as in the scale table; the FIR's first word
        // follows it too.
        EXPECT_EQ(sent[1].second[2], 72);
        EXPECT_EQ(sent[1].second[6], 72);
        EXPECT_EQ(sent[1].second[0], 50) << "the thresholds are not scaled";
        EXPECT_EQ(rd_le32(sent[3].second.data()), 72u);
        // The strength goes back to neutral so that the sharpness level alone explains the next
        // results.
        img_adj_set_strength(64, 64);
        // Sharpness 6: no CFA noise strength, the minimum level up to its limit; the four
        // remembered records go again.
        sent.clear();
        EXPECT_EQ(img_adj_set_sharpness_level(6), 0);
        // The level's change sends the records by itself, without new calls to the setters. The
        // spatial record is not among the four, and the FIR comes last, which the check on the
        // last entry below relies on.
        ASSERT_EQ(sent.size(), 4u);
        EXPECT_EQ(rd_le16(&sent[0].second[8]), 0u);
        EXPECT_EQ(rd_le16(&sent[0].second[34]), 300u);
        EXPECT_EQ(sent[1].second[2], 255);
        // 6 is accepted and 7 is refused with -1.
        EXPECT_EQ(img_adj_set_sharpness_level(7), -1);
        EXPECT_EQ(img_adj_set_sharpness_level(3), 0);
        EXPECT_EQ(sent.back().second, fir) << "3 is neutral again";
        // Path 0 waits while the DSP is not encoding; a shared path of 16 or above takes no
        // spatial filter.
        set_dsp_operation_mode(DSP_MODE_VOUT_ONLY);
        sent.clear();
        EXPECT_EQ(img_adj_set_fir(0, fir.data()), ADJ_HELD);
        // A held record returns its own code, and nothing must have reached the manager.
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(img_adj_set_spatial(1u << 16 | 0xa00, sp.data()), -1);
        // The null check comes before the hold: path 0 is still waiting here, yet the answer is -1
        // and not the held code.
        EXPECT_EQ(img_adj_set_cfa_noise(0, nullptr), -1);
    });
}
