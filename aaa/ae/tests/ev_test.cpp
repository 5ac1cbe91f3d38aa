// EV arithmetic and APEX conversions: the anchors as one table, the APEX table and every shutter
// index's time and Tv judged by a Python reference, and the AE conversions' edge cases.
#include <gtest/gtest.h>

#include <fstream>

#include "ae_fixture.h"

using namespace aetest;

namespace {

struct apply_case {
    UW value;
    INT delta;
    UW unit;
    UW want;
};
struct calc_case {
    UW a, b, unit;
    INT want;
};

TEST(EvArith, AnchorsOfApplyAndCalc)
{
    const apply_case apply[] = {
        {100, 16, 16, 200},      {100, -16, 16, 50},     {60000, 32, 16, 65535}, {100, 0, 16, 100},
        {100, 8, 16, 141},       {1000, 64, 128, 1414},  {1000, -128, 128, 500}, {65535, 1, 128, 65535},
        {40000, 4096, 16, 65535}, {1, 32767, 16, 65535}, {40000, -4096, 16, 0},  {100, 1, 7, 100},
    };
    for (const apply_case &c : apply)
        EXPECT_EQ(ev_apply_delta(c.value, c.delta, c.unit), c.want) << c.value << " " << c.delta << "/" << c.unit;
    const calc_case calc[] = {
        {100, 200, 16, 16}, {200, 100, 16, -16}, {100, 100, 16, 0}, {100, 400, 128, 256},
        {0, 1, 16, 0},      {100, 141, 16, 7},   {1, 65535, 16, 240},
    };
    for (const calc_case &c : calc)
        EXPECT_EQ(ev_calc_delta(c.a, c.b, c.unit), c.want) << c.a << " " << c.b << "/" << c.unit;
    EXPECT_EQ(ev_pow2_table_get(0), 1024);
    EXPECT_EQ(ev_pow2_table_get(128), 724);
    EXPECT_EQ(ev_pow2_table_get(256), 512);
}

class Apex : public Ae {};

TEST_F(Apex, SearchAndAccessors)
{
    run_ae([] {
        // Exact rows give their APEX; between two rows the search stops on one of them.
        EXPECT_LE(apex_av_of_fno(100), 8);   // rows 0 and 1 both round to 100
        EXPECT_EQ(apex_av_of_fno(200), 8 * 256);
        EXPECT_EQ(apex_sv_of_iso(102400), 8 * 640);
        const INT between = apex_sv_of_iso(102600);   // rows 640 (102400) and 641 (102955)
        EXPECT_TRUE(between == 8 * 640 || between == 8 * 641) << between;
        EXPECT_EQ(apex_from_col3(66112), 2253);
        EXPECT_EQ(apex_from_column(0, 5), -1);
        EXPECT_NE(dsptest::log_tail(4).find("--- column_number or input_value is not correct ---"), std::string::npos);
        EXPECT_EQ(apex_fno_of_av(8 * 256), 200u);
        EXPECT_EQ(apex_iso_of_sv(8 * 640), 102400u);
        // Rows past the table read the last one.
        EXPECT_EQ(apex_fno_of_av(8 * 5000), apex_table_cell(APEX_ROWS - 1, 1));
        EXPECT_EQ(img_get_tv_value(896), 4 * 1024);
        EXPECT_EQ(img_get_sht_index(4 * 1024), 896);
        EXPECT_EQ(img_get_sht_index(5 * 1024), 1024);
        // Bv = Av + Tv - (Sv + 2253) - 5120: F2 (2048), 1/16 s (4096), column 3 at row 0.
        const apex_exposure x = {200, 66112, 896, 0, 1024};
        EXPECT_EQ(apex_bv_of_exposure(&x), 2048 + 4096 - 2253 - 5120);
        const apex_exposure y = {200, 66112, 896, 100, 512};
        EXPECT_EQ(apex_bv_of_exposure(&y), (2048 + 4096 - 2253 - 5120) / 2 + 100);
        img_get_tv_value(2048);
        EXPECT_NE(dsptest::log_tail(4).find("--- Error in img_get_tv_value ---"), std::string::npos);
    });
}

// The APEX table, every shutter index's OV4689 time and Tv and every f-number's Av, written out
// and judged by the Python reference.
TEST_F(Apex, TableAndTimesAgainstPython)
{
    const std::string dir = ::testing::TempDir();
    const std::string path = dir + "/apex.txt";
    run_ae([&] {
        std::ofstream o(path);
        for (UW i = 0; i < APEX_ROWS; i++)
            o << "apex " << i << ' ' << apex_table_cell(i, 0) << ' ' << apex_table_cell(i, 1) << ' '
              << apex_table_cell(i, 2) << ' ' << apex_table_cell(i, 3) << '\n';
        for (UW i = 0; i < OV4689_SHUTTER_ENTRIES; i++) {
            sensor_translated_shutter t{};
            ASSERT_EQ(sensor_cfg_get(0, SENSOR_CMD_GET_TRANSLATED_ESHR_SPEED, &i, &t), 0);
            o << "shutter " << i << ' ' << t.time << ' ' << img_get_tv_value(i) << '\n';
        }
        for (UW n = 100; n <= 2200; n += 7)
            o << "fno " << n << ' ' << apex_av_of_fno(n) << '\n';
        // The EV steps over a grid of values, deltas and units.
        for (UW unit : {16u, 32u, 64u, 128u, 256u})
            for (UW v = 1; v < 65536; v = v * 3 + 7)
                for (INT d = -9 * INT(unit); d <= 9 * INT(unit); d += INT(unit) / 4 + 3) {
                    o << "apply " << v << ' ' << d << ' ' << unit << ' ' << ev_apply_delta(v, d, unit) << '\n';
                    const UW b = ev_apply_delta(v, d, 256) ? ev_apply_delta(v, d, 256) : 1;
                    o << "calc " << v << ' ' << b << ' ' << unit << ' ' << ev_calc_delta(v, b, unit) << '\n';
                }
    });
    const std::string cmd = "python3 " + source_dir() + "/aaa/ae/tests/ae_reference.py apex " + path;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::remove(path.c_str());
}

class Conv : public Ae {};

TEST_F(Conv, IsoLvAndKnee)
{
    run_ae([] {
        // ISO 100 sits at unity (2048), one stop of gain (128) per ISO step.
        struct iso_case {
            UW agc, iso;
        } iso[] = {{2048, 100}, {1920, 200}, {1536, 1600}, {2688, 3}, {3000, 3}, {1984, 141}, {640, 0}, {600, 0}};
        for (const iso_case &c : iso)
            EXPECT_EQ(ae_iso_from_agc(0, 0, c.agc), c.iso) << c.agc;
        EXPECT_EQ(ae_agc_from_iso(0, 0, 200), 1920u);
        EXPECT_EQ(ae_agc_from_iso(0, 0, 1600), 1536u);
        EXPECT_EQ(ae_agc_from_iso(0, 0, 50), 2048u);   // no less gain than unity in video
        EXPECT_EQ(ae_iso_round(141), 100u);
        EXPECT_EQ(ae_iso_round(250000), 204800u);
        // LV: the bounds are one stop apart from 2560.
        EXPECT_EQ(ae_lv_of(0, 100), 0u);
        EXPECT_EQ(ae_lv_of(0, 2560), 0u);
        EXPECT_EQ(ae_lv_of(0, 2560 + 64), 50u);
        EXPECT_EQ(ae_lv_of(0, 2560 + 20 * 128), 2000u);
        EXPECT_EQ(ae_lv_of(0, 9000), 2000u);
        // Knee 128: every luma weighs the same; 0 weighs dark tiles most, 255 bright ones.
        UB flat[128], dark[128], bright[128], half[128];
        ae_knee_curve(128, flat);
        ae_knee_curve(0, dark);
        ae_knee_curve(255, bright);
        ae_knee_curve(64, half);
        for (UW v : {0u, 100u, 5000u, 16000u, 30000u})
            EXPECT_EQ(ae_curve_lookup(v, flat), 32u) << v;
        EXPECT_EQ(dark[0], 255);
        EXPECT_EQ(dark[127], 1);
        EXPECT_EQ(bright[0], 1);
        EXPECT_EQ(bright[127], 255);
        EXPECT_EQ(half[0], (255 + 32) / 2);
        EXPECT_EQ(ae_curve_lookup(64 + 128, dark), (dark[1] + dark[2]) / 2u);
        EXPECT_EQ(ae_curve_lookup(200 * 128, dark), 1u);
        UB flat64[64];
        ae_knee_curve_64(128, flat64);
        EXPECT_EQ(ae_curve_lookup_64(12345, flat64), 32u);
        // HDR correction: none at or above the target; a quarter of the target one halving.
        EXPECT_EQ(ae_hdr_correction(100, 120), 0);
        EXPECT_EQ(ae_hdr_correction(100, 50), 1024);    // 2048 - 960 = 1088, down to 1024
        EXPECT_EQ(ae_hdr_correction(100, 25), 2048);    // 50/25 x 1024 + 1024 - 960 = 2112
    });
}

// A sensor with an exposure-line count per shutter index (row time 29.6 us), for the
// long-shutter extension; the other commands are not handled.
int lines_cfg_get(const sensor_drv *, UW, UW cmd, const void *in, void *out)
{
    if (cmd != SENSOR_CMD_GET_TRANSLATED_ESHR_SPEED)
        return SENSOR_ERR_UNKNOWN_CMD;
    UW i;
    std::memcpy(&i, in, sizeof i);
    sensor_translated_shutter t{};
    t.lines = static_cast<UW>(8.0 * std::pow(2.0, -double(i) / 128.0) / 29.6e-6);
    std::memcpy(out, &t, sizeof t);
    return 0;
}
const sensor_drv lines_drv = {.name = "lines", .cfg_get = lines_cfg_get};

TEST_F(Conv, LongShutterTableIsTheSameEveryBuild)
{
    run_ae([] {
        sensor_drv_list *l = sensor_get_drv_list();
        l->drv[1] = &lines_drv;
        ASSERT_EQ(sensor_select_driver(0, "lines"), 0);
        ae_channel *r = ae_get_channel(0);
        ASSERT_EQ(ae_long_shutter_table_build(0), 0);
        const UW start = r->ls_start, rows = r->ls_rows;
        std::vector<UW> first;
        for (UW i = 0; i < rows; i++)
            first.insert(first.end(), {r->ls[i].shutter, r->ls[i].factor, r->ls[i].value});
        // 160 lines at 29.6 us: 4.736 ms, shutter index 128 log2(8 s / 4.736 ms) = 1373.
        EXPECT_EQ(r->ls[0].value, 160u);
        EXPECT_NEAR(double(start), 1373.0, 1.0);
        EXPECT_GT(rows, 100u);
        for (UW i = 1; i < rows; i++) {
            EXPECT_GE(r->ls[i].factor, 4096u) << i;
            EXPECT_GE(r->ls[i].shutter, r->ls[i - 1].shutter) << i;
        }
        ASSERT_EQ(ae_long_shutter_table_build(0), 0);
        std::vector<UW> second;
        for (UW i = 0; i < r->ls_rows; i++)
            second.insert(second.end(), {r->ls[i].shutter, r->ls[i].factor, r->ls[i].value});
        EXPECT_EQ(r->ls_start, start);
        EXPECT_EQ(first, second);
        // An exposure past the start takes the row's sensor index and its digital gain.
        ae_exp_record rec{};
        rec.shutter = static_cast<H>(start + 10);
        rec.dgain = 4096;
        ae_extend_long_shutter(0, &rec);
        EXPECT_EQ(static_cast<UW>(rec.shutter), r->ls[10].shutter);
        EXPECT_EQ(rec.dgain, r->ls[10].factor);
        sensor_release_driver(0);
        l->drv[1] = nullptr;
    });
}

}  // namespace
