// "t dspinfo" alone: one command's trace flag set by hexadecimal code or by name, words that
// name nothing refused, and the debug check switches the message processing reads.
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "core/util.h"
#include "dsp/dsp_cmd.h"
#include "dsp/mem_budget.h"
#include "shell_capture.h"

extern "C" int test_dspinfo(zelqsh_env *env, int argc, char **argv);

namespace {

using shelltest::g_out;

int t(const std::string &line) { return shelltest::run_captured(test_dspinfo, line); }
UB flag_of(UW code) { return dsp_cmd_log_flag(dsp_cmd_info_by_code(code)->log_flag_index); }

class DspInfo : public coretest::Core {};

TEST_F(DspInfo, CommandFlagsAndCheckSwitches) {
    start([] {
        util_startup_done_set();   // console numbers are read once the start-up is done
        EXPECT_EQ(t("dspinfo show_cmd 0xF002 1"), 0);
        EXPECT_EQ(flag_of(0xf002), 1);
        EXPECT_EQ(t("dspinfo show_cmd 0xf002 0"), 0);
        EXPECT_EQ(flag_of(0xf002), 0);
        EXPECT_EQ(t("dspinfo show_cmd ZELQ_DIGITAL_GAIN_SATURATION"), 0);   // the flag defaults to 1
        EXPECT_EQ(flag_of(0xf002), 1);
        for (const char *bad : {"dspinfo show_cmd 0x", "dspinfo show_cmd 0xf00g 1", "dspinfo show_cmd NO_SUCH 1"}) {
            EXPECT_EQ(t(bad), -1) << bad;
            EXPECT_EQ(g_out, "Error: unknown command name\n") << bad;
        }
        EXPECT_EQ(t("dspinfo show_cmd 0xf002 yes"), -1);   // a flag that is no number: the usage
        EXPECT_EQ(g_out.rfind("Usage: t dspinfo\n", 0), 0u);

        const struct { const char *line; int r; UB b0, b1, b3; } cases[] = {
            {"dspinfo dsp_mrgn on", 0, 1, 0, 0},   {"dspinfo tcchk on", 0, 1, 1, 0},
            {"dspinfo descchk aud_enc", 0, 1, 1, 2}, {"dspinfo descchk vid_enc", 0, 1, 1, 1},
            {"dspinfo descchk sideways", -1, 1, 1, 1}, {"dspinfo tcchk", -1, 1, 1, 1},
            {"dspinfo descchk off", 0, 1, 1, 0},   {"dspinfo dsp_mrgn off", 0, 0, 1, 0},
        };
        for (const auto &c : cases) {
            EXPECT_EQ(t(c.line), c.r) << c.line;
            EXPECT_EQ(dsp_syscfg_get_b0(), c.b0) << c.line;
            EXPECT_EQ(dsp_syscfg_get_b1(), c.b1) << c.line;
            EXPECT_EQ(dsp_syscfg_get_b3(), c.b3) << c.line;
        }
        EXPECT_EQ(t("dspinfo nothing"), -1);
        EXPECT_EQ(t("dspinfo pcdump"), -1);
    });
    run_ms(1000);
}

}  // namespace
