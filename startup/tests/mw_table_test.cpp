// The middleware handle tables that the application fills and the middleware reads.
#include <gtest/gtest.h>

#include <soc/clock.h>
#include <system/mw_startup.h>

#include "boot_fixture.h"

namespace {

// Fills both handle tables with values that reveal their index, then checks which word each number
// reads, which numbers are refused and which monitors can be stored. Refusals are tallied along
// the way and must equal the messages on the console, so a further refused call has to be added to
// the tally.
struct handle_case {
    int n;
    uint32_t want;   // MW_NO_HANDLE: refused with the message
};

TEST(MwTables, ModuleAndMonitorMapping)
{
    auto r = zq4test::boot_line(std::nullopt);
    ASSERT_TRUE(r.main_task_ended);
    for (uint32_t i = 0; i < MW_MODULE_WORDS; i++)
        mw_module_table[i] = 100 + i;
    for (uint32_t i = 0; i < MW_MONITOR_WORDS; i++)
        mw_monitor_table[i] = 200 + i;
    // Drops the boot text, so the final counts cover this test's messages.
    r.console->take_output();

    // Modules 0 to 9 are expected two words up, so 5 reads word 7 (107); from 10 on it is three,
    // so 10 reads word 13 (113).
    const handle_case modules[] = {{0, 102}, {5, 107}, {9, 111}, {10, 113}, {13, 116},
                                   {14, MW_NO_HANDLE}, {-1, MW_NO_HANDLE}};
    int refused = 0;
    for (const auto &c : modules) {
        EXPECT_EQ(get_mw_module(c.n), c.want) << "module " << c.n;
        refused += c.want == MW_NO_HANDLE;
    }
    // Monitors do not follow table order: 10 reads word 4 (204) and 2 reads word 3 (203).
    const handle_case monitors[] = {{0, 200}, {1, 202}, {2, 203}, {6, 206}, {7, 208}, {9, 209},
                                    {10, 204}, {11, 205}, {3, MW_NO_HANDLE}, {4, MW_NO_HANDLE},
                                    {5, MW_NO_HANDLE}, {8, MW_NO_HANDLE}, {12, MW_NO_HANDLE}};
    int refused_mon = 0;
    for (const auto &c : monitors) {
        EXPECT_EQ(get_mw_monitor(c.n), c.want) << "monitor " << c.n;
        refused_mon += c.want == MW_NO_HANDLE;
    }
    // The application stores monitors 1, 2, 10 and 11 only.
    for (int n : {1, 2, 10, 11}) {
        EXPECT_EQ(set_mw_monitor(n, 300u + n), 0) << n;
        EXPECT_EQ(get_mw_monitor(n), 300u + n) << n;
    }
    // Monitors 0, 6 and 9 can be read but not stored; each of the five calls prints a refusal.
    for (int n : {0, 6, 9, 3, 12}) EXPECT_EQ(set_mw_monitor(n, 1), -1) << n;
    refused_mon += 5;
    EXPECT_EQ(get_mw_monitor(0), 200u);
    uint32_t index_mgr = 0, format_mgr = 0;
    EXPECT_EQ(get_mw_module_base(&index_mgr, &format_mgr), 0);
    EXPECT_EQ(index_mgr, 100u);
    EXPECT_EQ(format_mgr, 101u);

    // The refusals are printed; let the print daemon put them on the console.
    kernel_sim::run_for(600 * soc::ms);
    const auto lines = zq4test::console_lines(r.console->take_output());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "No such module!"), refused);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "No such monitor!"), refused_mon);
}

}  // namespace
