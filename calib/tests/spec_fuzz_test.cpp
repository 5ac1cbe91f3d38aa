// Hostile specification files for the three generators: a fixed-count run of generated files
// (the same seed every time) in one board session. Every run returns 0 or -1, a refusal says
// why, the cached heap is back where it was after every run, and the card holds nothing but the
// generators' own files at their own sizes.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <sstream>

#include "core/byteorder.h"
#include "tcal_fixture.h"

namespace {

using namespace tcaltest;

struct generator {
    const char *name;
    int (*fn)(void *, int, char **);
    // Keywords are drawn from here for random lines, so a generator meets its own keywords with
    // unusable values instead of names it would skip.
    std::vector<std::string> keys;   // the keywords it reads
    const char *valid;               // a specification it computes
};

const generator GENERATORS[] = {
    {"-vnc_spec", test_cal_vnc_spec, {"distance", "r_value", "gr_value", "gb_value", "b_value", "gain_shift", "Compensate_ratio", "zoom_step", "zoom_unm"},
     "sensor 4608 3456 6.2\ndistance 0 1 2 3\nr_value 100 90 80 70\ngr_value 100 91 82 73\ngb_value 100 92 84 76\n"
     "b_value 100 93 86 79\nCompensate_ratio 100\n"},
    {"-warp_spec", test_cal_warp_spec, {"real", "expect", "Compensate_ratio", "Compensate_ratio_swa_x", "Compensate_ratio_swa_y", "r_ratio", "zoom_step", "off_sensor_calibration", "off_sensor_raw_image"},
     "sensor 4608 3456 6.2\nreal 0 0.99 1.97 2.9 3.8\nexpect 0 1 2 3 4\nCompensate_ratio 100\nr_ratio 100\n"},
    {"-gen_ca", test_cal_gen_ca, {"expect", "redline", "blueline", "method", "Compensate_ratio", "r_ratio", "zoom_step", "distance", "aperture", "off_sensor_calibration", "off_sensor_raw_image"},
     "sensor 4608 3456 6.2\nexpect 0 1 2 3 4\nredline 0 0.001 0.002 0.003 0.004\nblueline 0 0.002 0.003 0.005 0.006\n"
     "method 0\nCompensate_ratio 100\nr_ratio 100\n"},
};

// One draw in three takes a text from the odd list, including an empty one and words that are no
// number; the rest are quotients of -5000 to 14999 by 1 to 1000.
std::string number(std::mt19937 &rng)
{
    static const char *const odd[] = {"0", "-1", "1e308", "-1e308", "nan", "inf", "2147483647", "-2147483648", "4608", "3456",
                                      "6.2", "0.5", "100", "200", "201", "14", "15", "abc", "", "1.5e-300"};
    if (rng() % 3 == 0) return odd[rng() % (sizeof odd / sizeof odd[0])];
    std::ostringstream s;
    s << (double(int(rng() % 20000)) - 5000) / double(1 + rng() % 1000);
    return s.str();
}

// A specification file of random keyword lines, some plausible, some not.
std::string hostile_spec(std::mt19937 &rng, const generator &g)
{
    // Two files in three start from the valid specification and get at most two more lines; the
    // others consist of up to eleven random lines. This mix lets some files compute while others
    // are refused.
    std::string out = rng() % 3 ? g.valid : "";
    const int lines = int(rng() % (out.empty() ? 12 : 3));
    for (int l = 0; l < lines; l++) {
        std::string line;
        switch (rng() % 6) {
        // Three values leave the centre to its default; five also give a random centre.
        case 0: line = "sensor " + number(rng) + " " + number(rng) + " " + number(rng) + (rng() % 2 ? " " + number(rng) + " " + number(rng) : ""); break;
        case 1: line = "sensor 4608 3456 6.2"; break;
        // 200 to 399 letters without a blank, so lengths fall on both sides of the 255 characters
        // the reader takes whole.
        case 2: line = std::string(200 + rng() % 200, char('a' + rng() % 26)); break;
        default: {
            line = g.keys[rng() % g.keys.size()];
            // Up to 69 values after the keyword, enough to pass the limit of 64 tokens; the
            // occasional double blank exercises the splitter.
            const int n = int(rng() % 70);
            for (int i = 0; i < n; i++) line += (rng() % 9 ? " " : "  ") + number(rng);
            break;
        }
        }
        // Four lines in five end in LF; the rest are shared between CR LF and a tab before the LF.
        out += line + (rng() % 5 ? "\n" : rng() % 2 ? "\r\n" : "\t\n");
    }
    if (rng() % 4 == 0) out += "expect 0 1 2";   // no line end
    return out;
}

// Total free bytes of the cached pool. Equal values before and after a run mean that everything
// allocated in between was given back.
UW cached_free()
{
    T_RMPL r{};
    ref_mpl(mpl_get_id(MPL_IDX_CACHED), &r);
    return UW(r.fmplsz);
}

class SpecFuzz : public Tcal {};

TEST_F(SpecFuzz, HostileFilesAreRefusedOrComputedAndLeakNothing)
{
    constexpr int RUNS = 60;   // a file for each generator per run
    static int results[2] = {};
    static int silent_refusals = 0, heap_leaks = 0, odd_results = 0;
    // The counters are static because the card body captures nothing, so they are reset for a
    // repeated run in the same process.
    results[0] = results[1] = silent_refusals = heap_leaks = odd_results = 0;
    on_card([] {
        bench_services();
        // The reported grid of 3 by 2 cells has 4 x 3 = 12 corners of two bytes, which gives the
        // 24 bytes expected of each H.TXT table file. Both directions share this array.
        static UH hw[4 * 3];
        sensor_img_fake::get().on(SIMG_CA_REPORT, [](UW, UW p2) {
            UB *r = reinterpret_cast<UB *>(static_cast<uintptr_t>(p2));
            r[CA_REPORT_HOR_W] = r[CA_REPORT_VER_W] = 3, r[CA_REPORT_HOR_H] = r[CA_REPORT_VER_H] = 2;
            wr_le32(r + CA_REPORT_HOR_ADDR, UW(reinterpret_cast<uintptr_t>(hw)));
            wr_le32(r + CA_REPORT_VER_ADDR, UW(reinterpret_cast<uintptr_t>(hw)));
            return 0;
        });
        std::mt19937 rng(1234);
        zelqsh_env env{};
        env.io.out_flags = ZELQSH_IO_CONSOLE;
        env.io.putc = shell_putc;
        for (int run = 0; run < RUNS; run++) {
            for (const generator &g : GENERATORS) {
                const std::string spec = hostile_spec(rng, g);
                ff_file *f = ff_fopen("d:\\h.txt", "w");
                ASSERT_NE(f, nullptr);
                ff_fwrite(spec.data(), 1, UW(spec.size()), f);
                ff_fclose(f);
                std::string a0 = "cal", a1 = g.name, a2 = rng() % 3 ? "0" : "20", a3 = "d:\\h.txt";
                char *argv[] = {a0.data(), a1.data(), a2.data(), a3.data()};
                // Only the warp generator is run with 20 as its second argument; the random draw
                // above is made for the others too, which keeps the sequence independent of this
                // choice.
                if (std::string(g.name) != "-warp_spec") a2 = "0";
                // Measured after the specification file is closed, so the comparison covers the
                // generator's own allocations.
                const UW before = cached_free();
                shell_out().clear();
                log_printf("%s", run_marker);
                const int r = g.fn(&env, 4, argv);
                const std::vector<std::string> lines = tcaltest::log_lines(50);
                // The marker was logged just before the call. If it is still in the last log line,
                // the generator logged nothing, and a refusal then counts as explained only when
                // the shell got text.
                const bool said = !shell_out().empty() || (!lines.empty() && lines.back().find(run_marker) == std::string::npos);
                if (r != 0 && r != -1) odd_results++;
                if (r == -1 && !said) silent_refusals++;
                if (cached_free() != before) heap_leaks++;
                results[r == 0 ? 0 : 1]++;
            }
        }
    });
    EXPECT_EQ(odd_results, 0);
    EXPECT_EQ(silent_refusals, 0);
    EXPECT_EQ(heap_leaks, 0);
    // Both outcomes must occur, otherwise the checks above would have exercised only one of the
    // two paths.
    EXPECT_GT(results[0], 0);
    EXPECT_GT(results[1], 0);
    // What is on the card: the specification and the generators' files, each at its size.
    const std::map<std::string, size_t> sizes = {{"VIG_CAL.BIN", 0x28000}, {"VIG_RAWENC.BIN", 8712}, {"WARP_CAL.BIN", 65536},
                                                 {"WARP_BY_SPEC.WARP", 65492}, {"H.TXTCA_CALIB.BIN", 65536}, {"H.TXT", 0},
                                                 {"WARP_BY_SPEC.H", 0}, {"CA_TABLE.H", 0}, {"H.TXT_HOR.BIN", 24}, {"H.TXT_VER.BIN", 24}};
    std::istringstream list(cardtest::sh("mdir -b -i '" + img + "' '::' 2>/dev/null"));
    // A name missing from the table fails the test, so a stray file is caught; names are compared
    // in upper case.
    for (std::string name; std::getline(list, name);) {
        std::string base = name.substr(name.find_last_of('/') + 1);
        for (char &ch : base) ch = char(toupper(static_cast<unsigned char>(ch)));
        SCOPED_TRACE(base);
        const auto it = sizes.find(base);
        ASSERT_NE(it, sizes.end());
        // Size 0 in the table means that the file may be there at whatever size: the specification
        // and the generated headers vary with the input.
        if (it->second) { EXPECT_EQ(get(name.substr(name.find_last_of('/') + 1)).size(), it->second); }
    }
    std::printf("hostile files: %d computed, %d refused\n", results[0], results[1]);
}

}  // namespace
