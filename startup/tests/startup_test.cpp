// Start-up: main_task's steps in their order and under the group switches, the boot log, the
// processor set-up, the system tick, and the marker word that keeps the zero-initialised area
// over a reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <soc/clock.h>
#include <soc/cpu.h>
#include <audio/aujob.h>
#include <mw/format.h>
#include <system/mw_startup.h>
#include <system/startup.h>
#include <zq4/cp15.h>

#include "boot_fixture.h"

// Boots the firmware with different command lines and marker values and checks what the start-up
// leaves behind: the call log, the console text, the processor state, the tick counters and the
// decoder callback. The step list is the common reference: each group case removes the names it
// skips and requires the rest to match exactly, so a new logged step must be entered at its place.
// The marker cases boot, change memory and then reset, since they are about what survives from one
// run to the next.
extern "C" uint32_t __zq4_fw_marker;

namespace {

using zq4test::call_log;

// main_task's steps with every group on, in the order of the start-up sequence.
const std::vector<std::string> main_task_steps = {
    "main_task", "task_name_set", "fp_trap_init", "def_exc", "chg_pri",
    "cpu_cache_info_read", "task_stat_init", "mpl_create_system_pools",
    // driver list 1
    "clk_init", "irq_table_reset", "peri_task_init", "dma_init", "hwjob_init", "gpio_init",
    "uart_init", "idc_init", "pinpat_init", "spi_init", "adc_compare_irq_init", "ir_init",
    "pwm_init",
    "button_task_create", "sr_resume_check",
    // storage list
    "sys_reset_reason_init", "scardmgr_init", "storage_init", "ff_init", "romfs_pre_init",
    "test_register_storage_cmds",
    "audio_init",
    "sys_event_init", "mw_msgmgr_init", "ver_fill", "mem_map_print", "cpu_cache_info_print",
    "test_cmd_link_static",
    // driver list 2
    "rtc_init", "gyro_cfg_clear", "lens_register_default", "sensor_if_init", "vout_irq_init",
    "vout_register_lcd", "vout_register_tve", "vout_register_hdmi", "vout_boot_stub",
    "drv_probe_list_build", "test_register_drv_cmds",
    "swdog_init",
    // "ui"
    "zelqsh_cmd_list_init", "board_keys_init", "gpio_config_pin", "key_filter_set_repeat",
    "fwld_init", "fwld_wait_stage 1",
    // "usb"
    "udc_set_base", "udc_register_event_table", "usb_cable_detect_init",
    "hal_set_usb_port1_state2",
    "dsp_vdsp_voutonly_init",
    // "mw"
    "mw_startup_init", "mw_syscmd_cb_init", "d1_register", "is2_register", "rawcap_mon_init", "mw_fio_init", "cfs_init",
    "ext_init",
    "host_ctrl_mgr_init",
    "fwld_wait_stage 1", "fwld_wait_stage 2",
    "audio_infra_init",
    "dsp_vdsp_init", "iav_init",
    "fwld_wait_stage 3", "fwld_wait_stage 4",
    "audio_enc_init",
    "fs_init",
    "fwld_wait_stage 5",
    "audio_dec_init", "audio_alsa_driver_init",
    "zelqsh_start",
    "main_task end",
};

// The skipped names are removed wherever they occur in the step list, so a step that is listed
// twice would lose both places.
struct group_case {
    const char *name;
    std::optional<std::string> cmdline;
    std::set<std::string> skipped;
};

// iav_init is in the sets of both the DSP and the IAV case: switching off either group is enough
// to stop it.
const group_case group_cases[] = {
    {"NoCommandLine", std::nullopt, {}},
    {"AudioDisabled", "audio=disable",
     {"audio_init", "audio_infra_init", "audio_enc_init", "audio_dec_init", "audio_alsa_driver_init"}},
    {"DspDisabled", "osd=8bit dsp=disable", {"dsp_vdsp_voutonly_init", "dsp_vdsp_init", "iav_init"}},
    {"IavDisabled", "iav=disable",
     {"mw_startup_init", "mw_syscmd_cb_init", "d1_register", "is2_register", "rawcap_mon_init", "mw_fio_init", "cfs_init",
      "ext_init", "host_ctrl_mgr_init", "iav_init"}},
    {"ZelqshDisabled", "zelqsh=disable", {"zelqsh_start"}},
    // Only the exact value "disable" switches a group off.
    {"OtherValueKeepsGroup", "audio=Disable zelqsh=off", {}},
};

class GroupSwitch : public ::testing::TestWithParam<group_case> {};

TEST_P(GroupSwitch, MainTaskRunsTheRemainingStepsInOrder)
{
    const group_case &c = GetParam();
    const auto r = zq4test::boot_line(c.cmdline);
    ASSERT_TRUE(r.main_task_ended);

    std::vector<std::string> expected;
    // Filtering keeps the reference order, so the comparison tests the sequence as well as the
    // presence of the steps.
    for (const auto &s : main_task_steps)
        if (!c.skipped.count(s))
            expected.push_back(s);
    const auto log = call_log();
    const auto first = std::find(log.begin(), log.end(), "main_task");
    ASSERT_NE(first, log.end());
    // The comparison runs to the end of the log, so an unexpected step after the last one fails
    // too. What comes before main_task is left to the next test.
    EXPECT_EQ(std::vector<std::string>(first, log.end()), expected);
}

INSTANTIATE_TEST_SUITE_P(Startup, GroupSwitch, ::testing::ValuesIn(group_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Startup, ResetAndInitTaskRunBeforeMainTask)
{
    ASSERT_TRUE(zq4test::boot_line(std::nullopt).main_task_ended);
    const std::vector<std::string> before = {
        "mmu_init", "vic_init", "cmdline_copy", "hal_set_dram_priority", "task_name_clear_all",
        "init_task", "hal_attach", "arm_irqonly_mask", "abs_heap_init", "msg_service_init",
        "abs_cre_tsk", "abs_act_tsk", "systick_init", "abs_fine_time_init", "vtty_console_init",
        "dev_vtty_register", "dev_syscall_init", "dev_stdio_open", "dev_serial_register",
        "util_startup_done_set", "init_task end", "main_task"};
    const auto log = call_log();
    // Fatal, because the range below would run past the end of a shorter log.
    ASSERT_GE(log.size(), before.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + before.size()), before);

    // The reset entry's processor set-up, then mmu_init's: MMU, caches and high vectors on.
    const soc::cp15_state &cp = soc::cp15();
    EXPECT_TRUE(cp.icache_on);
    EXPECT_TRUE(cp.mmu_on);
    EXPECT_TRUE(cp.dcache_on);
    // Three bits are looked at: V and XP must be set and U clear. Other control bits do not affect
    // the result.
    EXPECT_EQ(cp.control & (CP15_CTRL_V | CP15_CTRL_U | CP15_CTRL_XP), CP15_CTRL_V | CP15_CTRL_XP);
    // In the ARM domain register the value 1 makes domain 0 a client, whose accesses are checked
    // against the page tables, and gives the other domains no access.
    EXPECT_EQ(cp.domain_access, 1u);
    EXPECT_EQ(cp.periph_remap, 0x60000014u);
}

// No line and an empty line expect the same text, ending at the colon with no space after it.
struct banner_case {
    const char *name;
    std::optional<std::string> cmdline;
    const char *line;
};

const banner_case banner_cases[] = {
    {"None", std::nullopt, "Kernel command line:"},
    {"Empty", "", "Kernel command line:"},
    {"Shipped", "osd=8bit osd=tv_full", "Kernel command line: osd=8bit osd=tv_full"},
};

class Banner : public ::testing::TestWithParam<banner_case> {};

TEST_P(Banner, BootLogNamesTheCommandLine)
{
    const auto r = zq4test::boot_line(GetParam().cmdline);
    ASSERT_TRUE(r.main_task_ended);
    const auto lines = zq4test::console_lines(r.console->output());
    auto at = std::find(lines.begin(), lines.end(), "EARLY_STAGE_INIT");
    ASSERT_NE(at, lines.end()) << r.console->output();
    // The search starts at the early stage line, so the command line has to be printed after it.
    // Whole lines are compared, and extra text would fail.
    EXPECT_NE(std::find(at, lines.end(), GetParam().line), lines.end()) << r.console->output();
    // The branch line is matched by its beginning, and from the top of the log, so its position is
    // not checked.
    const auto branch = std::find_if(lines.begin(), lines.end(),
                                     [](const std::string &l) { return l.rfind("Branch: (", 0) == 0; });
    EXPECT_NE(branch, lines.end());
}

INSTANTIATE_TEST_SUITE_P(Startup, Banner, ::testing::ValuesIn(banner_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Startup, TickDrivesKernelTimeAndSecondsCounter)
{
    ASSERT_TRUE(zq4test::boot_line(std::nullopt).main_task_ended);
    const uint64_t t0 = soc::now();
    // The target is a point on the simulated clock, not a time after t0, so the time spent booting
    // is part of the 2.5 s.
    kernel_sim::run_until(2 * soc::sec + soc::sec / 2);
    ASSERT_GE(soc::now(), t0);
    // The counter holds whole seconds, 2 at 2.5 s, while the other reading includes the fraction
    // and may be off by 2 ms.
    EXPECT_EQ(systick_seconds_count(), 2u);
    EXPECT_NEAR(systick_seconds(), 2.5, 0.002);
}

struct marker_case {
    const char *name;
    uint32_t marker;
    bool kept;
};

// The whole word must match: 0xcafecafe keeps the area, but 0xcafecaff, one bit away, lets it be
// cleared.
const marker_case marker_cases[] = {
    {"Resume", 0xcafecafeu, true},
    {"NormalRun", 0xdeadbeefu, false},
    {"RebootRequested", 0xbabebabeu, false},
    {"OneBitOff", 0xcafecafeu ^ 1u, false},
};

class Marker : public ::testing::TestWithParam<marker_case> {};

TEST_P(Marker, DecidesWhetherTheZeroInitialisedAreaSurvivesAReset)
{
    ASSERT_TRUE(zq4test::boot_line(std::nullopt).main_task_ended);
    // Written after the first boot, so that the reset below is what decides its fate. The kept
    // case also relies on the start-up not writing this word itself.
    mw_module_table[16] = 0x5a5a1234u;   // lies in the zero-initialised area
    __zq4_fw_marker = GetParam().marker;

    host_boot::boot_params p;
    // A reset instead of a new start-up, because the marker and the table word have to be carried
    // over from the first run.
    const auto r = host_boot::host_boot_reset_and_run(p);
    ASSERT_TRUE(r.main_task_ended);
    EXPECT_EQ(mw_module_table[16], GetParam().kept ? 0x5a5a1234u : 0u);
    // The start-up turns the marker back to a normal run.
    EXPECT_EQ(__zq4_fw_marker, 0xdeadbeefu);
}

INSTANTIATE_TEST_SUITE_P(Startup, Marker, ::testing::ValuesIn(marker_cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

// With the audio layer started, the format manager asks it which sounds it decodes; with the
// audio group switched off nothing answers.
TEST(Startup, AudioLayerAnswersTheFormatManagersDecoderQuestion)
{
    // Cleared before each boot, so the pointer read afterwards comes from that boot. Without the
    // second clearing, the callback of the first boot could still be there with audio switched
    // off.
    fmt_set_sound_dectype_check(nullptr);
    ASSERT_TRUE(zq4test::boot_line("").main_task_ended);
    EXPECT_EQ(fmt_get_sound_dectype_check(), &audio_chk_supp_dectype);
    fmt_set_sound_dectype_check(nullptr);
    ASSERT_TRUE(zq4test::boot_line("audio=disable").main_task_ended);
    EXPECT_EQ(fmt_get_sound_dectype_check(), nullptr);
}
