// The CA table from lateral-colour arrays against numpy's recomputation of the model (vectors,
// least-squares choice, scales and their normalisation, truncation and the vertical clamp), the
// load into the CA control, the three card files read back by the judge and the refusals.
#include <gtest/gtest.h>

#include <string.h>

#include <fstream>
#include <sstream>

#include "calib/calib_ca.h"
#include "core/byteorder.h"
#include "tcal_fixture.h"

namespace {

using namespace tcaltest;

// Millimetres per pixel, the same unit as the arrays below. Half the diagonal of a 4000 x 3000
// frame is 2500 pixels, or 3.37 mm, so a centred frame stays inside the 3.5 mm the radii cover.
constexpr double PIXEL = 0.001348;
const std::vector<double> EXPECT_MM = {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5};
const std::vector<double> BLUE_MM = {0, 0.0008, 0.0017, 0.0027, 0.0035, 0.0041, 0.0046, 0.005};
const std::vector<double> RED_MM = {0, -0.0003, -0.0007, -0.001, -0.0012, -0.0013, -0.0012, -0.001};

std::vector<double> times(const std::vector<double> &v, double k)
{
    std::vector<double> o(v);
    for (double &x : o) x *= k;
    return o;
}

// The cases fill this struct by position, so a field added or moved here changes the meaning of
// each initialiser below.
struct ca_case {
    const char *name;
    UW w, h, x, y;
    // Parallel arrays: only the size of expect is passed as the point count, so red and blue must
    // have as many entries.
    std::vector<double> red, blue, expect;
    UW strength, method, extra, file_flag, index, cx, cy;
};

// The fake's CA report: two small hardware tables of the test.
UH g_hor[9 * 7], g_ver[8 * 6];

// run_case plants the fakes, runs one case as a task and copies the outcome into the members;
// judge and max_abs then read those members, so they describe the latest run only.
class CaBySpec : public Tcal {
protected:
    // The task body is a lambda without captures, so the case reaches it through this static
    // instead of a local.
    static ca_case &cur()
    {
        static ca_case c;
        return c;
    }
    int result = 0;
    ca_table table{};
    std::vector<UW> ca_calls;   // enable words, and 10 + a record's enable word
    bool vectors_in_table = false;   // the last record's vectors are the caller's table's

    void run_case(const ca_case &c)
    {
        cur() = c;
        static ca_table t;
        static int r;
        static std::vector<UW> calls;
        static UW at;
        // The statics survive from one case to the next; without this reset the calls of the
        // earlier case would stay in front of the new ones.
        t = ca_table{};
        calls.clear();
        at = 0;
        run(
            [](void *, int, char **) {
                const ca_case &k = cur();
                answer_still_geo(W(k.x), W(k.y), k.w, k.h);
                sensor_img_fake::get().on(SIMG_CA_REPORT, [](UW, UW p2) {
                    // The service argument is a 32-bit number holding the address of the caller's
                    // report buffer, which the fake fills in place.
                    UB *rep = reinterpret_cast<UB *>(static_cast<uintptr_t>(p2));
                    // Each size is one less than the array's dimension: 8 x 6 stands for 9 x 7 =
                    // 63 entries and 7 x 5 for 8 x 6 = 48. The file comparison in the first test
                    // relies on this.
                    rep[CA_REPORT_HOR_W] = 8, rep[CA_REPORT_HOR_H] = 6, rep[CA_REPORT_VER_W] = 7, rep[CA_REPORT_VER_H] = 5;
                    wr_le32(rep + CA_REPORT_HOR_ADDR, UW(reinterpret_cast<uintptr_t>(g_hor)));
                    wr_le32(rep + CA_REPORT_VER_ADDR, UW(reinterpret_cast<uintptr_t>(g_ver)));
                    return 0;
                });
                // Both commands append to one list, so the order between switching the control and
                // loading a record can be checked, not just the number of calls.
                for (UW cmd : {IMG_CA_ENABLE, IMG_CA_LOAD})
                    img_algo_fake::get().on(cmd, [cmd](UW p1, UW) {
                        if (cmd == IMG_CA_ENABLE) {
                            calls.push_back(p1);
                        } else {
                            const ca_req *q = reinterpret_cast<const ca_req *>(static_cast<uintptr_t>(p1));
                            calls.push_back(10 + q->enable);
                            // Overwritten by each load, so the address of the last record's
                            // vectors remains.
                            at = reinterpret_cast<const ca_pair *>(static_cast<uintptr_t>(q->pair0))->vectors;
                        }
                        return 0;
                    });
                // The step's own result goes into r, because the task itself returns 0 either way.
                r = calib_ca_by_spec(k.file_flag, k.index, 0, 0, PIXEL, k.cx, k.cy, k.red.data(), k.blue.data(), k.expect.data(),
                                     k.strength, k.method, UW(k.expect.size()), k.extra, 0, &t);
                return 0;
            },
            "cal");
        result = r, table = t, ca_calls = calls;
        // Compared with the static t that was passed to the step; the member table is a copy at
        // another address.
        vectors_in_table = at == UW(reinterpret_cast<uintptr_t>(t.vec));
    }
    // The judge's verdict: "" when the table (and the site image) agree with numpy.
    std::string judge(const ca_case &c, std::string *said = nullptr)
    {
        std::ostringstream js;
        auto list = [&](const std::vector<double> &v) {
            js << "[";
            for (size_t i = 0; i < v.size(); i++) js << (i ? ", " : "") << v[i];
            js << "]";
        };
        // Seventeen significant digits carry a double through text unchanged, so numpy starts from
        // exactly the values the step was given.
        js.precision(17);
        js << "{\"w\": " << c.w << ", \"h\": " << c.h << ", \"x\": " << c.x << ", \"y\": " << c.y << ", \"cx\": " << c.cx
           << ", \"cy\": " << c.cy << ", \"pixel\": " << PIXEL << ", \"strength\": " << c.strength << ", \"method\": " << c.method
           << ", \"extra\": " << c.extra << ", \"red\": ";
        list(c.red);
        js << ", \"blue\": ";
        list(c.blue);
        js << ", \"expect\": ";
        list(c.expect);
        js << "}";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the script opens it. The same holds for the two files below.
        std::ofstream(dir + "/args.json") << js.str();
        // The raw bytes of the struct, so a change to the layout of ca_table has to be matched in
        // the script.
        std::ofstream(dir + "/table.bin", std::ios::binary).write(reinterpret_cast<const char *>(&table), sizeof table);
        std::string site;
        if (c.file_flag) {
            std::ofstream(dir + "/site.bin", std::ios::binary) << get("ca_calib" + std::to_string(c.index) + ".bin");
            site = " '" + dir + "/site.bin'";
        }
        int st = 0;
        // Error output is merged into the text, so a Python traceback appears in the failed
        // expectation too.
        const std::string o = cardtest::sh("/usr/bin/python3 " TCAL_TEST_DIR "/ca_arrays_judge.py '" + dir + "/args.json' '" +
                                               dir + "/table.bin'" + site + " 2>&1",
                                           &st);
        if (said) *said = o;
        return st == 0 ? "" : o;
    }
    // Vectors are stored as interleaved pairs: comp 0 is the horizontal component, 1 the vertical.
    int max_abs(int comp) const
    {
        int m = 0;
        for (int i = 0; i < table.cols * table.rows; i++) m = std::max(m, std::abs(int(table.vec[2 * i + comp])));
        return m;
    }
};

TEST_F(CaBySpec, TablesAgreeWithNumpy)
{
    struct c {
        ca_case k;
        const char *chosen;   // logged, or nullptr
        // Expected scales, where -256 is the stored channel itself at full size. A red of 1 is a
        // marker that skips both comparisons and leaves the scales to the judge.
        W red, blue;
    } cases[] = {
        {{"blue vectors, red scale 0", 4000, 3000, 16, 8, RED_MM, BLUE_MM, EXPECT_MM, 100, 1, 0, 0, 0, 0, 0}, nullptr, 0, -256},
        {{"identical curves, chosen", 4000, 3000, 0, 0, BLUE_MM, BLUE_MM, EXPECT_MM, 100, 0, 0, 0, 0, 0, 0},
         "AUTO SELECT Method#: 3", -256, -256},
        {{"red twice the blue, normalised", 4000, 3000, 0, 0, times(BLUE_MM, 2), BLUE_MM, EXPECT_MM, 100, 3, 0, 0, 0, 0, 0},
         nullptr, -256, -128},
        {{"red vectors, blue from red", 1920, 1080, 0, 0, times(BLUE_MM, 0.5), BLUE_MM, EXPECT_MM, 100, 4, 0, 0, 0, 0, 0},
         nullptr, 1, 1},   // normalised: numpy judges the scales
        {{"mean field, half strength, own centre", 2688, 1520, 0, 0, RED_MM, BLUE_MM, EXPECT_MM, 50, 5, 0, 0, 0, 1408, 768},
         nullptr, 1, 1},
        {{"chosen among five, files", 4000, 3000, 32, 8, RED_MM, BLUE_MM, EXPECT_MM, 100, 0, 7, 1, 2, 0, 0}, nullptr, 1, 1},
    };
    // Two ramps with no value in common, 500 to 934 here and 8859 to 9000 below, so swapped or
    // shifted tables cannot compare equal.
    for (size_t i = 0; i < sizeof g_hor / 2; i++) g_hor[i] = UH(500 + 7 * i);
    for (size_t i = 0; i < sizeof g_ver / 2; i++) g_ver[i] = UH(9000 - 3 * i);
    for (const c &t : cases) {
        SCOPED_TRACE(t.k.name);
        run_case(t.k);
        ASSERT_EQ(result, 0) << log_text();
        EXPECT_EQ(judge(t.k), "");
        if (t.chosen) { EXPECT_TRUE(logged(t.chosen)) << log_text(); }
        if (t.red != 1) {
            EXPECT_EQ(table.red_scale, t.red);
            EXPECT_EQ(table.blue_scale, t.blue);
        }
        // CA off, the record with enable 0, CA on, the record with enable 1; the record points at
        // the caller's table, which outlives the run
        EXPECT_EQ(ca_calls, (std::vector<UW>{0, 10, 1, 11}));
        EXPECT_TRUE(vectors_in_table);
        EXPECT_EQ(sensor_img_fake::get().calls_of(SIMG_STILL_MODE).size(), 1u);
        EXPECT_TRUE(logged("CA_by_spec succeed."));
        EXPECT_EQ(exists("ca_calib" + std::to_string(t.k.index) + ".bin"), t.k.file_flag != 0);
    }
    // the files of the last case: the pipeline's two tables as it reports them
    EXPECT_EQ(table.cols, 33);
    // The grid matches 128-pixel tiles: 4000 / 128 rounds up to 32 and 3000 / 128 to 24, plus one
    // closing point each way gives 33 x 25.
    EXPECT_EQ(table.rows, 25);
    EXPECT_EQ(table.extra, 7);
    EXPECT_EQ(get("ca_hor2.bin"), std::string(reinterpret_cast<const char *>(g_hor), sizeof g_hor));
    EXPECT_EQ(get("ca_ver2.bin"), std::string(reinterpret_cast<const char *>(g_ver), sizeof g_ver));
    EXPECT_EQ(get("ca_calib2.bin").size(), 65536u);
}

TEST_F(CaBySpec, NormalisedScalesDoubleTheStoredVectorsAndTheVerticalIsClamped)
{
    // Method 1 stores the blue vectors as they are; method 3 on the same curves stores the red
    // ones, twice as long, and gives blue the scale -128.
    ca_case one{"", 4000, 3000, 0, 0, times(BLUE_MM, 2), BLUE_MM, EXPECT_MM, 100, 1, 0, 0, 0, 0, 0};
    run_case(one);
    ASSERT_EQ(result, 0);
    // A copy, since the second run overwrites the member.
    const ca_table blue = table;
    one.method = 3;
    run_case(one);
    ASSERT_EQ(result, 0);
    EXPECT_TRUE(logged("#  Red scale factor: 65280")) << log_text();   // -256 as its 16-bit pattern
    EXPECT_TRUE(logged("# Blue scale factor: 65408")) << log_text();   // -128
    int diff = 0;
    for (int i = 0; i < 33 * 25 * 2; i++) {
        // Odd entries are vertical. A blue component of 40 doubles to 80, which is kept
        // horizontally but becomes 64 vertically.
        const int want = i % 2 ? std::max(-64, std::min(64, 2 * blue.vec[i])) : 2 * blue.vec[i];
        diff = std::max(diff, std::abs(table.vec[i] - want));
    }
    // For example, 10.7 is stored as 10 and doubles to 20, while 21.4 is stored as 21.
    EXPECT_LE(diff, 1);   // each product truncated once; the vertical clamped
    // Keeps the comparison from passing on tables of zeros.
    EXPECT_GT(max_abs(0), 100);
    // large offsets: vertical components beyond 64 (4 px) stored as 64, horizontal ones kept
    ca_case big{"", 4000, 3000, 0, 0, RED_MM, times(BLUE_MM, 6), EXPECT_MM, 100, 1, 0, 0, 0, 0, 0};
    // Six times the blue curve reaches 0.03 mm, about 22 pixels or 356 units, far enough to pass
    // both limits checked below.
    run_case(big);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(judge(big), "");
    EXPECT_EQ(max_abs(1), 64);
    EXPECT_GT(max_abs(0), 256);
}

TEST_F(CaBySpec, RefusalsLogTheirMessageAndLoadNothing)
{
    // Radii from 1 to 4.5 mm leave the points near the centre without an interval to interpolate
    // in.
    std::vector<double> from_one = EXPECT_MM;
    for (double &v : from_one) v += 1;
    struct c {
        ca_case k;
        const char *msg;
    } cases[] = {
        {{"method 6", 4000, 3000, 0, 0, RED_MM, BLUE_MM, EXPECT_MM, 100, 6, 0, 0, 0, 0, 0}, "Wrong value for method request."},
        {{"no interval", 4000, 3000, 0, 0, RED_MM, BLUE_MM, from_one, 100, 1, 0, 0, 0, 0, 0}, "Not found interval for r"},
        {{"grid too large", 8192, 6144, 0, 0, RED_MM, BLUE_MM, EXPECT_MM, 100, 1, 0, 0, 0, 0, 0},
         "CA_by_spec: grid 65x49 exceeds the table's 3072 vectors"},
        {{"one point", 4000, 3000, 0, 0, {0}, {0}, {0}, 100, 1, 0, 0, 0, 0, 0}, "CA_by_spec: bad arguments"},
    };
    // In the grid case, 65 x 49 makes 3185 vectors, 113 more than the table holds.
    for (const c &t : cases) {
        SCOPED_TRACE(t.k.name);
        run_case(t.k);
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(logged(t.msg)) << log_text();
        EXPECT_FALSE(logged("CA_by_spec succeed."));
        // Not even the call that switches CA off was made, so a refused request leaves the control
        // as it was.
        EXPECT_TRUE(ca_calls.empty());
    }
}

}  // namespace
