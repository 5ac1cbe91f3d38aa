// The vignette core: the path slots and their refusals, the apply through the IDSP setter and the
// 33 x 33 tables cut from a full-view map, judged against a float bilinear reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "idsp_fixture.h"
#include "vig_test_util.h"

using namespace idsptest;
using vigtest::addr;

namespace {

bool has_line(const std::vector<std::string> &lines, const std::string &needle)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string &l) { return l.find(needle) != std::string::npos; });
}

// Four tables of exactly 65 x 49 entries (a read past the grid is caught by the address checker).
struct map_tables {
    std::vector<UH> t[4];
    vig_fv_map rec{};
    map_tables(const vig_geo &geo, UB shift, UH (*f)(int c, int col, int row))
    {
        rec.valid = 1;
        rec.gain_shift = shift;
        rec.geo = geo;
        for (int c = 0; c < 4; c++) {
            t[c].resize(VIG_MAP_ENTRIES);
            for (int r = 0; r < VIG_MAP_H; r++)
                for (int k = 0; k < VIG_MAP_W; k++) t[c][size_t(r * VIG_MAP_W + k)] = f(c, k, r);
            rec.table[c] = addr(t[c].data());
        }
    }
};

struct out_tables {
    std::vector<UH> t[4];
    idsp_vignette rec{};
    out_tables()
    {
        for (auto &v : t) v.assign(VIG_OUT_ENTRIES, 0);
        rec.tile_gain_addr = addr(t[0].data());
        rec.tile_gain_addr_green_even = addr(t[1].data());
        rec.tile_gain_addr_green_odd = addr(t[2].data());
        rec.tile_gain_addr_blue = addr(t[3].data());
    }
};

UH shaded(int c, int col, int row)
{
    return UH(std::lround(1024.0 / vigtest::shading(c, col, row)));
}

UW fac(UW d) { return d & 0xffu; }

// The float reference: the map at the window's 33 x 33 sample points, bilinear.
double reference(const map_tables &m, int c, const vig_geo &u, int k, int l)
{
    const vig_geo &f = m.rec.geo;
    const double fw = double(f.width * fac(f.decim)), fh = double(f.height * fac(f.decim));
    const double uw = double(u.width * fac(u.decim)), uh = double(u.height * fac(u.decim));
    const double x = ((l * uw + 16) / 32 + double(u.start_x) - f.start_x) * 64.0 / fw;
    const double y = ((k * uh + 16) / 32 + double(u.start_y) - f.start_y) * 48.0 / fh;
    const int x0 = std::min(int(x), 64), y0 = std::min(int(y), 48);
    const int x1 = std::min(x0 + 1, 64), y1 = std::min(y0 + 1, 48);
    const double fx = x - x0, fy = y - y0;
    auto at = [&](int col, int row) { return double(m.t[c][size_t(row * VIG_MAP_W + col)]); };
    const double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx, bot = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
    return top * (1 - fy) + bot * fy;
}

class VigCore : public Idsp {
protected:
    void run(std::function<void()> body)
    {
        Idsp::run([body] {
            img_vignette_core_reset();
            body();
        });
    }
};

}  // namespace

TEST_F(VigCore, SlotRefusalsAndApply)
{
    run([] {
        // A still slot never updated names itself; a path's slot follows the image mode.
        struct still_case {
            img_path_id id;
            const char *name;
        };
        for (const still_case &c : {still_case{1, "still_fv"}, still_case{6, "still_qv"}, still_case{10, "still_r2r"},
                                    still_case{0, "video_left"}, still_case{0x10a00, "video_right"}}) {
            int r = 0;
            const auto lines = printed_by([&] { r = img_set_vignette_by_mode(c.id); });
            EXPECT_EQ(r, -1) << c.name;
            EXPECT_TRUE(has_line(lines, std::string("Set Vignette Error! Please update ") + c.name +
                                            " vignette before issuing command!"))
                << c.name;
            idsp_vignette got{};
            EXPECT_EQ(img_get_vignette(c.id, &got), -1);
        }
        out_tables o;
        struct update_case {
            img_path_id id;
            UB shift;
            bool null_table;
            int want;
            const char *msg;
        };
        for (const update_case &c : {update_case{1, 4, false, -1, "Invalid vignette gain shift!"},
                                     update_case{1, 3, false, 0, nullptr}, update_case{11, 0, false, -1, "Unknown vignette mode 11"},
                                     update_case{5, 0, true, -1, "Invalid vignette gain table!"}}) {
            idsp_vignette r = o.rec;
            r.enable = 1;
            r.gain_shift = c.shift;
            if (c.null_table) r.tile_gain_addr_blue = 0;
            int got = 0;
            const auto lines = printed_by([&] { got = img_update_vignette(c.id, &r); });
            EXPECT_EQ(got, c.want) << int(c.shift);
            if (c.msg) {
                EXPECT_TRUE(has_line(lines, c.msg)) << c.msg;
            }
        }
        // Still mode 2 shares still_fv with mode 1, which was updated with gain shift 3.
        idsp_vignette got{};
        ASSERT_EQ(img_get_vignette(2, &got), 0);
        EXPECT_EQ(got.gain_shift, 3);
        EXPECT_EQ(img_get_vignette(5, &got), -1);   // the refused update left still_qv alone
        sent().clear();
        EXPECT_EQ(img_vignette_core_cmd(VIG_CMD_APPLY, 1, 0), 0);
        ASSERT_EQ(sent().size(), 1u);
        EXPECT_EQ(sent()[0].op, "vignette");
        EXPECT_EQ(sent()[0].field(FLD(vignette_compensation, "gain_shift")), 10u);
        EXPECT_EQ(sent()[0].field(FLD(vignette_compensation, "tile_gain_addr_blue")), o.rec.tile_gain_addr_blue);
    });
}

TEST_F(VigCore, TablesFollowTheMap)
{
    run([] {
        const vig_geo full{0, 0, 2688, 1520, 1};
        map_tables m(full, 3, shaded);
        img_vignette_core_set_fv_map(&m.rec);
        struct calc_case {
            vig_geo user;
            const char *what;
        };
        // The full view itself, a window inside it at full resolution, a binned corner window.
        for (const calc_case &c : {calc_case{full, "full view"}, calc_case{{400, 200, 1920, 1080, 1}, "1080p window"},
                                   calc_case{{1344, 760, 672, 380, 2}, "binned corner"}}) {
            out_tables o;
            ASSERT_EQ(img_vignette_core_cmd(VIG_CMD_CALC, addr(&o.rec), addr(&c.user)), 0) << c.what;
            EXPECT_EQ(o.rec.gain_shift, 3);
            for (int ch = 0; ch < 4; ch++)
                for (int k = 0; k < VIG_OUT_N; k++)
                    for (int l = 0; l < VIG_OUT_N; l++) {
                        const double want = reference(m, ch, c.user, k, l);
                        // the weights are sixteenths: half a sixteenth of the local step, plus rounding
                        EXPECT_NEAR(o.t[ch][size_t(k * VIG_OUT_N + l)], want, 0.04 * want / 16 + 2.0)
                            << c.what << " ch " << ch << " at " << k << "," << l;
                    }
        }
        // The full view at ratio 256: the corners and the centre are the map's own entries.
        out_tables o;
        ASSERT_EQ(img_vignette_core_cmd(VIG_CMD_CALC, addr(&o.rec), addr(&full)), 0);
        EXPECT_EQ(o.t[0][0], m.t[0][0]);
        EXPECT_EQ(o.t[0][32], m.t[0][64]);
        EXPECT_EQ(o.t[3][32 * 33 + 32], m.t[3][48 * 65 + 64]);
        // Ratio 0: unity everywhere; half the strength: halfway to unity.
        img_vignette_core_cmd(VIG_CMD_SET_RATIO, 0, 0);
        ASSERT_EQ(img_vignette_core_calc_from_fv(&o.rec, &full, 0), 0);
        for (const auto &t : o.t)
            for (UH v : t) ASSERT_EQ(v, 1024);
        img_vignette_core_cmd(VIG_CMD_SET_RATIO, 256, 0);
        img_vignette_core_cmd(VIG_CMD_SET_STRENGTH, 0x8000, 0);
        ASSERT_EQ(img_vignette_core_calc_from_fv(&o.rec, &full, 0), 0);
        EXPECT_EQ(o.t[0][0], 1024 + (m.t[0][0] - 1024) / 2);
    });
}

TEST_F(VigCore, WindowOutsideTheMapIsRefused)
{
    run([] {
        const vig_geo full{0, 0, 2688, 1520, 1};
        map_tables m(full, 3, shaded);
        out_tables o;
        // No map yet.
        std::vector<std::string> lines = printed_by([&] { EXPECT_EQ(img_vignette_core_calc_from_fv(&o.rec, &full, 0), -1); });
        EXPECT_TRUE(has_line(lines, "Vignette Core Error: Sensor full-view map does not exist or is not valid"));
        img_vignette_core_set_fv_map_2ch(&m.rec, &m.rec);
        for (const vig_geo &u : {vig_geo{0, 0, 2689, 1520, 1}, vig_geo{1, 0, 2688, 1520, 1}, vig_geo{0, 0, 1344, 761, 2}}) {
            int r = 0;
            lines = printed_by([&] { r = img_vignette_core_calc_from_fv(&o.rec, &u, 1); });
            EXPECT_EQ(r, -1);
            EXPECT_TRUE(has_line(lines, "-- Full View  Geo info --"));
            EXPECT_TRUE(has_line(lines, "-- User Input Geo info --"));
            EXPECT_TRUE(has_line(lines, "\twidth      " + std::to_string(u.width)));
            EXPECT_TRUE(has_line(lines, "\twidth      2688"));
        }
        // A binned full view does not serve a window sampled finer than it.
        const vig_geo binned{0, 0, 1344, 760, 2};
        map_tables mb(binned, 3, shaded);
        img_vignette_core_set_fv_map(&mb.rec);
        const vig_geo fine{0, 0, 1920, 1080, 1};
        EXPECT_EQ(img_vignette_core_calc_from_fv(&o.rec, &fine, 0), -1);
    });
}

TEST_F(VigCore, ManualPatterns)
{
    run([] {
        const vig_geo full{0, 0, 2688, 1520, 1};
        map_tables m(full, 3, shaded);
        img_vignette_core_set_fv_map(&m.rec);
        out_tables o;
        const vig_manual_req q{1, 1};   // gain shift 1, columns c x 16
        img_vignette_core_cmd(VIG_CMD_SET_MANUAL, 1, addr(&q));
        ASSERT_EQ(img_vignette_core_calc_from_fv(&o.rec, &full, 0), 0);
        EXPECT_EQ(o.rec.gain_shift, 1);
        EXPECT_EQ(m.t[2][10 * 65 + 7], 7 * 16);   // the map itself was rewritten
        // Flat: 0x80 everywhere with the map's gain shift, so 1/8 of unity at shift 3.
        img_vignette_core_set_manual(0, 0, 0);
        ASSERT_EQ(img_vignette_core_calc_from_fv(&o.rec, &full, 0), 0);
        EXPECT_EQ(o.rec.gain_shift, 3);
        EXPECT_EQ(o.t[1][500], 0x80);
        // Pattern 0: the centre row and column of the map are 0.
        img_vignette_core_set_manual(1, 3, 0);
        ASSERT_EQ(img_vignette_core_calc_from_fv(&o.rec, &full, 0), 0);
        EXPECT_EQ(m.t[0][24 * 65 + 3], 0);
        EXPECT_EQ(m.t[0][5 * 65 + 32], 0);
        EXPECT_EQ(m.t[0][5 * 65 + 31], 1024);
    });
}
