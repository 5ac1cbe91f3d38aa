// "t app" on the booted camera: registered as the application's start registers it, its forms post the
// messages the application's handlers carry out (taken off the application queue here before the
// application runs), and its own forms answer as the pools and the G-sensor do.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include <app3/app.h>
#include <app3/app_msg.h>
#include <app3/app_video.h>
#include <app3/standins.h>
#include <core/util.h>
#include <mqueue/mqueue.h>
#include <mwsys/syscmd.h>
#include <mwsys/syscmd_codes.h>
#include <recorder/recorder.h>

#include "firmware_task.h"
#include "shell_capture.h"

namespace {

using shelltest::g_out;
using zq4test::run_in_firmware;

zelqsh_cmd_fn app_handler()
{
    for (const test_cmd *c = test_cmd_list(); c; c = c->next)
        if (c->name && std::strcmp(c->name, "app") == 0) return reinterpret_cast<zelqsh_cmd_fn>(c->handler);
    return nullptr;
}

// What the application queue holds (id, p1, p2), emptied.
std::vector<std::array<UW, 3>> taken()
{
    std::vector<std::array<UW, 3>> v;
    mq_msg *m = nullptr;
    while (mq_prcv(hcm.msgq, &m) == 0 && m) {
        v.push_back({m->msg_id, m->param[0], m->param[1]});
        mq_msg_rel(m);
    }
    return v;
}

using msgs = std::vector<std::array<UW, 3>>;

TEST(AppTestCmd, FormsPostTheirMessagesAndAnswer)
{
    const std::string log = run_in_firmware([] {
        // The application's main function registers it once the microcode is in; this board has
        // none, so the test makes the call the main function makes.
        ASSERT_EQ(app_handler(), nullptr);
        ASSERT_EQ(app_shell_app_register(), 0);
        const zelqsh_cmd_fn app = app_handler();
        ASSERT_NE(app, nullptr);
        const auto t = [app](const char *line) { return shelltest::run_captured(app, line); };
        taken();
        const struct { const char *line; int rc; msgs want; } cases[] = {
            {"app key up_rel", 0, {{0xd8010800u, 0, 0}}},
            {"app key shutter", 0, {{0xd801000eu, 0, 0}}},
            {"app key del", 0, {{0xd8010018u, 0, 0}}},
            {"app key format", 0, {{0xf0ff0126u, 0, 0}}},
            {"app key set_rel", 0, {}},   // set has no release form: the key usage
            {"app jack hdmi in", 0, {{0xe0020201u, 0, 0}}},
            {"app jack cs out", 0, {{0xe0020400u, 0, 0}}},
            {"app jack hdmi", -1, {}},
            {"app test vin_rotate 90", 0, {{0xf0ff0125u, 4, 0}}},
            {"app test vin_rotate flip_hv", 0, {{0xf0ff0125u, 0, 3}}},
            {"app test vin_rotate 45", 0, {}},
            {"app test osd_bmp dchan", 0, {{0xf0ff0103u, 2, 0}}},
            {"app test vout_switch pip", 0, {{0xf0ff0137u, 3, 0}}},
            {"app test event_force_stop", 0, {{0xf0ff0136u, 0, 0}}},
            {"app msg 0x12345678 7 8", 0, {{0x12345678u, 7, 8}}},
            {"app msg 1 2", -1, {}},
            {"app usb_msc2fio on", 0, {{0xf0ff0131u, 0, 1}}},
            {"app de", -1, {}},
            {"app fdstb", 0, {}},
        };
        for (const auto &c : cases) {
            EXPECT_EQ(t(c.line), c.rc) << c.line;
            EXPECT_EQ(taken(), c.want) << c.line;
        }
        EXPECT_EQ(t("app jack hdmi"), -1);
        EXPECT_EQ(g_out.rfind("Usage: t app jack <jack> <event>\nJack list:\n\thdmi\n", 0), 0u) << g_out;
        EXPECT_EQ(t("app test vin_rotate flip_hv"), 0);
        EXPECT_EQ(g_out, "VIDEO_ENC_FLIP_V|VIDEO_ENC_FLIP_H\n");
        taken();
        // The display rotation counter: 1, 2, 3, then back to 0.
        std::vector<UW> rot;
        for (int i = 0; i < 4; i++) {
            t("app test disp_rotate");
            for (const auto &m : taken()) rot.push_back(m[1]);
        }
        EXPECT_EQ(rot, (std::vector<UW>{1, 2, 3, 0}));
        // Both pools answer on the booted camera.
        EXPECT_EQ(t("app mempool"), 0);
        EXPECT_EQ(t("app curapp status"), -1);   // the application has not started: no current one
        EXPECT_EQ(t("app curapp"), 0);
        EXPECT_EQ(g_out, "Usage: t app curapp <param>\nParameter list:\n\tstatus\n");
        // The index database's command takes the number's low byte; without one only the reminder.
        EXPECT_EQ(t("app test itm_threshold 257"), 0);
        EXPECT_EQ(t("app test itm_threshold"), 0);
        // The placeholder G-sensor driver: no device.
        EXPECT_EQ(t("app g_sensor init"), 0);
        EXPECT_EQ(t("app g_sensor raw_read 3"), 0);
        EXPECT_EQ(g_out, "");
        EXPECT_EQ(t("app"), 0);
        EXPECT_EQ(g_out.rfind("App test command list:\n\tmsg\n", 0), 0u);
        taken();
    });
    // No card: the file management has no DCF instance to take the index database's command.
    const size_t itm = log.find("ITM Threshold = 1\033");
    ASSERT_NE(itm, std::string::npos) << log;
    EXPECT_NE(log.find("DCF instance does not exist", itm), std::string::npos) << log;
    EXPECT_NE(log.find("Need to set the ITM threshold number!", itm), std::string::npos) << log;
}

// The VBR search's settings from the console: the target rate and tolerance as decimals, the two
// points (1 and 255 when either is 0), the range pass's averaging; too few values set nothing but
// still post. cfaadj reaches the recorder framework's set operation.
TEST(AppTestCmd, VbrTuningSetsTheSearchAndCfaadjTheRecorder)
{
    std::vector<video_tuning_setting_rec> seen;
    std::vector<msgs> posted;
    int cfa_rc = -9;
    const std::string console = run_in_firmware([&] {
        ASSERT_EQ(app_shell_app_register(), 0);
        const zelqsh_cmd_fn app = app_handler();
        ASSERT_NE(app, nullptr);
        taken();
        for (const char *line : {"app test vbr_tuning 2.5 0.25 10 200", "app test vbr_tuning 12 1 0 200", "app test vbr_tuning 3",
                                 "app test vbr_tuning_from_range 4.75 20 30 1", "app test vbr_tuning_from_range 6 0 30 0"}) {
            EXPECT_EQ(shelltest::run_captured(app, line), 0) << line;
            video_tuning_setting_rec r{};
            app_video_tuning_get(&r);
            seen.push_back(r);
            posted.push_back(taken());
        }
        // The recorder framework, as the application's start registers it.
        int rec_index = -1;
        ASSERT_EQ(VQP_system_cmd(MW_SYS_REG_RECORDER, UW(uintptr_t(&mw_recorder_ops)), UW(uintptr_t(&rec_index))), 0);
        cfa_rc = shelltest::run_captured(app, "app cfaadj 52");
        EXPECT_EQ(shelltest::run_captured(app, "app cfaadj"), -1);
    });
    ASSERT_EQ(seen.size(), 5u);
    const struct { float target, tol; UB low, high, avg; UW msg; } want[] = {
        {2.5f, 0.25f, 10, 200, 0, HMSG_DEV_VBR_TUNING}, {12, 1, 1, 255, 0, HMSG_DEV_VBR_TUNING}, {12, 1, 1, 255, 0, HMSG_DEV_VBR_TUNING},
        {4.75f, 1, 20, 30, 1, HMSG_DEV_VBR_TUNING_RANGE}, {6, 1, 20, 30, 1, HMSG_DEV_VBR_TUNING_RANGE},
    };
    for (size_t i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(seen[i].target_rate, want[i].target);
        EXPECT_FLOAT_EQ(seen[i].tolerance, want[i].tol);
        EXPECT_EQ(seen[i].low_point, want[i].low);
        EXPECT_EQ(seen[i].high_point, want[i].high);
        EXPECT_EQ(seen[i].compute_avg, want[i].avg);
        EXPECT_EQ(posted[i], (msgs{{want[i].msg, 0, 0}}));
    }
    EXPECT_NE(console.find("Some parameters won't be set for vbr_tuning!"), std::string::npos) << console;
    EXPECT_NE(console.find("video_tuning_setting.compute_avg = 1"), std::string::npos) << console;
    EXPECT_EQ(cfa_rc, 0);
    EXPECT_NE(console.find(" Quality = 52"), std::string::npos) << console;
}

}  // namespace
