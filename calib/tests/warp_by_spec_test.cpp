// The warp table from distortion arrays against numpy's recomputation of the radial model (the
// grid, the ratio, extrapolation beyond the last value, equal arrays), the site image and
// `.warp` files read back by the judge's own reader, the load into the warp control and the file
// applied to the still pipeline.
#include <gtest/gtest.h>

#include <string.h>

#include <fstream>
#include <sstream>

#include "calib/calib_codes.h"
#include "calib/calib_warp.h"
#include "tcal_fixture.h"

namespace {

using namespace tcaltest;

const std::vector<double> EXPECT_MM = {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5};
const std::vector<double> BARREL_MM = {0, 0.499, 0.992, 1.473, 1.94, 2.39, 2.82, 3.23, 3.62, 3.99, 4.34};
constexpr double PIXEL = 0.001348;

struct spec_case {
    const char *name;
    UW w, h, x, y;
    std::vector<double> real, expect;
    UW ratio, extra, file_flag, index, cx, cy;
};

class WarpBySpec : public Tcal {
protected:
    static spec_case &cur()
    {
        static spec_case c;
        return c;
    }
    int result = 0;
    warp_table table{};
    std::vector<UW> warp_calls;

    void run_case(const spec_case &c)
    {
        cur() = c;
        static warp_table t;
        static int r;
        static std::vector<UW> calls;
        t = warp_table{};
        calls.clear();
        run(
            [](void *, int, char **) {
                const spec_case &k = cur();
                answer_still_geo(W(k.x), W(k.y), k.w, k.h);
                for (UW cmd : {IMG_WARP_ENABLE, IMG_WARP_LOAD})
                    img_algo_fake::get().on(cmd, [cmd](UW p1, UW) {
                        calls.push_back(cmd == IMG_WARP_ENABLE ? p1 : 10 + reinterpret_cast<const warp_req *>(static_cast<uintptr_t>(p1))->enable);
                        return 0;
                    });
                r = calib_warp_by_spec(k.file_flag, k.index, 0, 0, PIXEL, k.cx, k.cy, k.real.data(), k.expect.data(), k.ratio,
                                       UW(k.real.size()), k.extra, 0, &t);
                return 0;
            },
            "cal");
        result = r, table = t, warp_calls = calls;
    }
    std::string judge(const spec_case &c, bool files)
    {
        std::ostringstream js;
        auto list = [&](const std::vector<double> &v) {
            js << "[";
            for (size_t i = 0; i < v.size(); i++) js << (i ? ", " : "") << v[i];
            js << "]";
        };
        js.precision(17);
        js << "{\"w\": " << c.w << ", \"h\": " << c.h << ", \"x\": " << c.x << ", \"y\": " << c.y << ", \"cx\": " << c.cx
           << ", \"cy\": " << c.cy << ", \"pixel\": " << PIXEL << ", \"ratio\": " << c.ratio << ", \"extra\": " << c.extra
           << ", \"real\": ";
        list(c.real);
        js << ", \"expect\": ";
        list(c.expect);
        js << "}";
        std::ofstream(dir + "/args.json") << js.str();
        std::ofstream(dir + "/table.bin", std::ios::binary).write(reinterpret_cast<const char *>(&table), sizeof table);
        std::string extra;
        if (files) {
            std::ofstream(dir + "/site.bin", std::ios::binary) << get("warpcal_" + std::to_string(c.index) + ".bin");
            std::ofstream(dir + "/w.warp", std::ios::binary) << get("warp_by_spec.warp");
            extra = " '" + dir + "/site.bin' '" + dir + "/w.warp'";
        }
        int st = 0;
        const std::string o = cardtest::sh("/usr/bin/python3 " TCAL_TEST_DIR "/warp_arrays_judge.py '" + dir + "/args.json' '" +
                                               dir + "/table.bin'" + extra + " 2>&1",
                                           &st);
        return st == 0 ? "" : o;
    }
};

TEST_F(WarpBySpec, TablesAgreeWithNumpy)
{
    std::vector<double> short_expect(EXPECT_MM.begin(), EXPECT_MM.begin() + 5), short_real(BARREL_MM.begin(), BARREL_MM.begin() + 5);
    // without files first: the card keeps what a run wrote
    const std::vector<spec_case> cases = {
        {"ratio 50", 4000, 3000, 0, 0, BARREL_MM, EXPECT_MM, 50, 0, 0, 0, 0, 0},
        {"extrapolated beyond the last value", 2688, 1520, 0, 0, short_real, short_expect, 100, 0, 0, 0, 0, 0},
        {"centre off the middle and on a grid point", 1920, 1080, 0, 0, BARREL_MM, EXPECT_MM, 100, 0, 0, 0, 768, 512},
        {"4000 x 3000, files", 4000, 3000, 32, 8, BARREL_MM, EXPECT_MM, 100, 7, 1, 3, 0, 0},
    };
    for (const spec_case &c : cases) {
        SCOPED_TRACE(c.name);
        run_case(c);
        ASSERT_EQ(result, 0);
        EXPECT_EQ(judge(c, c.file_flag != 0), "");
        // warp off, the request with enable 0, warp on, the request with enable 1
        const std::vector<UW> load = {0, 10, 1, 11};
        EXPECT_TRUE(std::equal(load.begin(), load.end(), warp_calls.begin())) << warp_calls.size();
        EXPECT_TRUE(logged("Warp_by_spec succeed."));
        EXPECT_EQ(exists("warp_by_spec.warp"), c.file_flag != 0);
    }
    // the first case: a 33 x 25 grid, the file applied and its tables dumped under its index
    run_case(cases.back());
    EXPECT_EQ(table.cols, 33);
    EXPECT_EQ(table.rows, 25);
    EXPECT_EQ(table.extra, 7);
    EXPECT_EQ(get("warpcal_3.bin").size(), 65536u);
    EXPECT_EQ(get("warp_by_spec.warp").size(), 65492u);
    EXPECT_TRUE(exists("warp_hor3.bin"));
    EXPECT_TRUE(exists("warp_ver3.bin"));
    EXPECT_GT(warp_calls.size(), 4u);   // the file's load follows the table's
}

TEST_F(WarpBySpec, RatioEqualArraysAndRefusals)
{
    // ratio 0 acts as 100
    spec_case c{"", 4000, 3000, 0, 0, BARREL_MM, EXPECT_MM, 100, 0, 0, 0, 0, 0};
    run_case(c);
    ASSERT_EQ(result, 0);
    const warp_table full = table;
    c.ratio = 0;
    run_case(c);
    EXPECT_EQ(memcmp(full.vec, table.vec, sizeof table.vec), 0);
    // 50 halves every vector (the vertical components, which keep the radial pass's values, to
    // within the truncation of each)
    c.ratio = 50;
    run_case(c);
    int diff = 0;
    for (int i = 1; i < 33 * 25 * 2; i += 2) diff = std::max(diff, abs(2 * table.vec[i] - full.vec[i]));
    EXPECT_LE(diff, 1);
    EXPECT_GT(abs(full.vec[1]), 100);
    // equal arrays: zero vectors
    c = {"", 4000, 3000, 0, 0, EXPECT_MM, EXPECT_MM, 100, 0, 0, 0, 0, 0};
    run_case(c);
    ASSERT_EQ(result, 0);
    for (int i = 0; i < 33 * 25 * 2; i++) ASSERT_EQ(table.vec[i], 0) << i;
    // a radius below the first value has no interval
    std::vector<double> from_one = EXPECT_MM;
    for (double &v : from_one) v += 1;
    c = {"", 4000, 3000, 0, 0, from_one, from_one, 100, 0, 0, 0, 0, 0};
    run_case(c);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(logged("Not found interval for r"));
    EXPECT_TRUE(warp_calls.empty());
    // a grid beyond a table's vectors
    c = {"", 8000, 6200, 0, 0, BARREL_MM, EXPECT_MM, 100, 0, 0, 0, 0, 0};
    run_case(c);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(logged("exceeds the table's 3072 vectors"));
}

}  // namespace
