// The DSP driver as the resource manager and the system commands reach it: through the entries
// the start-up registers, and with none registered every such call fails and says so.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "log_text.h"
#include "mwsys/dsp_ops.h"
#include "mwsys/resource.h"
#include "mwsys/syscmd.h"

using namespace coretest;
using logtext::printed;

namespace {

const char *const no_driver = "No DSP driver was registered.";

long count_printed(const std::string &text) {
    const std::vector<std::string> lines = logtext::last(64);
    return std::count(lines.begin(), lines.end(), text);
}

// A driver that records each call ("name a b c") and answers from its mode.
std::vector<std::string> calls;
int dsp_mode;

int note(const char *name, int a = 0, int b = 0, int c = 0) {
    char s[64];
    snprintf(s, sizeof s, "%s %d %d %d", name, a, b, c);
    calls.push_back(s);
    return 0;
}

int note_playback(const void *rec) {
    const mw_playback_rec *r = static_cast<const mw_playback_rec *>(rec);
    return note("set_playback", static_cast<int>(r->mode), r->width, r->height);
}

const mw_dsp_ops fake = {
    .operation_mode = [] { return dsp_mode; },
    .boot = [](int m) { dsp_mode = m; return note("boot", m); },
    .voutonly_boot = [] { dsp_mode = MW_DSP_MODE_VOUT_ONLY; return note("voutonly_boot"); },
    .change_mode = [](int m) { dsp_mode = m; return note("change_mode", m); },
    .reboot = [](int m) { return note("reboot", m); },
    .check_hang = [] { note("check_hang"); return 7; },
    .suspend = [] { note("suspend"); },
    .halt_hw = [] { note("halt_hw"); },
    .set_video_timer = [](const void *) { return note("set_video_timer"); },
    .set_playback = note_playback,
    .chip_id = [] { note("chip_id"); return 0x33; },
    .mem_calc = [](UW k, dsp_mem_calc_rec *) { return note("mem_calc", static_cast<int>(k)); },
    .mem_calc_buf_num = [](UW k, dsp_mem_calc_rec *) { return note("mem_calc_buf_num", static_cast<int>(k)); },
    .wait_vout = [](int ch, int n, TMO t) { return note("wait_vout", ch, n, static_cast<int>(t)); },
    .wait_vdsp = [](int n, TMO t) { return note("wait_vdsp", n, static_cast<int>(t)); },
    .wait_vcap = [](int n, TMO t) { return note("wait_vcap", n, static_cast<int>(t)); },
    .dsp_buf_info = [](UW *a, UW *s) { note("dsp_buf_info", a != nullptr, s != nullptr); },
    .pjpeg_buf_info = [](UW *a, UW *s) { note("pjpeg_buf_info", a != nullptr, s != nullptr); },
    .capacity_check = [](UW m) { note("capacity_check", static_cast<int>(m)); return m == 11 ? 1 : 0; },
};

}  // namespace

TEST_F(Core, DspCallsWithoutADriverFailAndSayWhy) {
    start([] {
        ASSERT_EQ(mw_resource_init(), 0);
        static mw_playback_rec rec{};
        const std::vector<std::function<int()>> calls_of = {
            [] { return mw_resource_cmd(MW_RESOURCE_BOOT_DSP, 2, 0); },
            [] { return mw_resource_cmd(MW_RESOURCE_CHK_DSP, 0, 0); },
            [] { return mw_res_set_playback(&rec); },
            [] { return mw_res_duplex(1); },
            [] { return VQP_system_cmd(0xb0001022u, 1, 10); },
            [] { return VQP_system_cmd(0xb0001025u, 1, 10); },
            [] { return VQP_system_cmd(0xb0001028u, 1, 10); },
            [] { return VQP_system_cmd(0xb0001089u, 0, 0); },
            [] { return VQP_system_cmd(0xb0001110u, 0, 0); },
            [] { return VQP_system_cmd(0xb0001141u, 0, 0); },
            [] { return VQP_system_cmd(0xb0001142u, 0, 0); },
            [] { static UW q[2] = {11, 5}; return VQP_system_cmd(0xb0001157u, reinterpret_cast<uintptr_t>(q), 0); },
        };
        for (size_t i = 0; i < calls_of.size(); i++) {
            const long before = count_printed(no_driver);
            EXPECT_EQ(calls_of[i](), -1) << i;
            EXPECT_EQ(count_printed(no_driver), before + 1) << i;
        }
        EXPECT_FALSE(printed("================ Booting DSP end"));
        EXPECT_EQ(mw_res_duplex(0), 0);   // nothing to undo: the DSP is not asked
        EXPECT_EQ(mw_res_duplex(3), 0);
    });
    run_ms(1000);
}

TEST_F(Core, TheRegisteredDspServesTheResourceManagerAndTheCommands) {
    start([] {
        ASSERT_EQ(mw_resource_init(), 0);
        calls.clear();
        dsp_mode = MW_DSP_MODE_UNKNOWN;
        mw_dsp_register(&fake);
        EXPECT_EQ(mw_resource_cmd(MW_RESOURCE_BOOT_DSP, 2, 0), 0);
        EXPECT_TRUE(printed("================ Booting DSP start to voutonly"));
        EXPECT_TRUE(printed("================ Booting DSP end"));
        EXPECT_EQ(mw_res_boot_dsp(0), 0);   // booted: a mode change
        EXPECT_EQ(mw_resource_cmd(MW_RESOURCE_CHK_DSP, 0, 0), 7);
        EXPECT_EQ(mw_res_duplex(2), 0);     // encoding: the video path goes to timer mode
        EXPECT_EQ(mw_res_duplex(0), 0);
        EXPECT_EQ(mw_res_duplex(1), 0);     // suspended, then rebooted into the saved mode
        EXPECT_EQ(mw_res_duplex(0), 0);
        const std::vector<std::string> want = {
            "voutonly_boot 0 0 0", "change_mode 0 0 0", "check_hang 0 0 0",
            "set_video_timer 0 0 0", "set_playback 8 0 0", "set_playback 2 1920 1088",
            "suspend 0 0 0", "set_playback 8 0 0", "set_playback 2 1920 1088", "reboot -1 0 0",
        };
        EXPECT_EQ(calls, want);

        struct { UW cmd, p1, p2; int mode, result; const char *call; } cases[] = {
            {0xb0001022u, 3, 5, MW_DSP_MODE_ENCODE, 0, "wait_vout 1 3 5"},
            {0xb0001026u, 3, 5, MW_DSP_MODE_ENCODE, 0, "wait_vout 1 3 5"},
            {0xb0001027u, 3, 5, MW_DSP_MODE_ENCODE, 0, "wait_vout 0 3 5"},
            {0xb0001023u, 3, 5, MW_DSP_MODE_ENCODE, 0, "wait_vdsp 3 5 0"},
            {0xb0001024u, 3, 5, MW_DSP_MODE_ENCODE, 0, "wait_vcap 3 5 0"},
            {0xb0001028u, 3, 5, MW_DSP_MODE_ENCODE, 0, "wait_vcap 3 5 0"},
            {0xb0001025u, 3, 5, MW_DSP_MODE_ENCODE, 0, "wait_vcap 3 5 0"},
            {0xb0001025u, 3, 5, MW_DSP_MODE_DECODE, 0, "wait_vdsp 3 5 0"},
            {0xb0001025u, 3, 5, MW_DSP_MODE_VOUT_ONLY, -1, nullptr},
            {0xb0001089u, 0, 0, MW_DSP_MODE_ENCODE, 0, "halt_hw 0 0 0"},
            {0xb0001110u, 0, 0, MW_DSP_MODE_ENCODE, 0x33, "chip_id 0 0 0"},
            {0xb0001140u, 6, 0, MW_DSP_MODE_ENCODE, 0, "mem_calc 6 0 0"},
            {0xb0001141u, 4, 0, MW_DSP_MODE_ENCODE, 0, "mem_calc_buf_num 4 0 0"},
            {0xb0001142u, 0x1000, 0, MW_DSP_MODE_ENCODE, 0, "dsp_buf_info 1 0 0"},
            {0xb0001143u, 0, 0x1000, MW_DSP_MODE_ENCODE, 0, "pjpeg_buf_info 0 1 0"},
        };
        for (auto &k : cases) {
            calls.clear();
            dsp_mode = k.mode;
            EXPECT_EQ(VQP_system_cmd(k.cmd, k.p1, k.p2), k.result) << std::hex << k.cmd;
            EXPECT_EQ(calls, k.call ? std::vector<std::string>{k.call} : std::vector<std::string>{})
                << std::hex << k.cmd;
        }
        // The capacity query: the mode is the low byte of the first word, the verdict is stored in
        // the second and returned; no record refuses without asking the driver.
        struct { UW kind; int verdict; const char *call; } capacity[] = {
            {11, 1, "capacity_check 11 0 0"},
            {0x30b, 1, "capacity_check 11 0 0"},
            {0x28, 0, "capacity_check 40 0 0"},
        };
        for (auto &k : capacity) {
            calls.clear();
            UW q[2] = {k.kind, 0xdeadu};
            EXPECT_EQ(VQP_system_cmd(0xb0001157u, reinterpret_cast<uintptr_t>(q), 0), k.verdict) << k.kind;
            EXPECT_EQ(q[1], static_cast<UW>(k.verdict)) << k.kind;
            EXPECT_EQ(calls, std::vector<std::string>{k.call}) << k.kind;
        }
        calls.clear();
        EXPECT_EQ(VQP_system_cmd(0xb0001157u, 0, 0), -1);
        EXPECT_TRUE(calls.empty());
        EXPECT_FALSE(printed(no_driver));
    });
    run_ms(1000);
}
