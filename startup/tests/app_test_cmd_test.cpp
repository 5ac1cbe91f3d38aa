// "t app" on the booted camera: registered as the application's start registers it, its forms post the
// messages the application's handlers carry out (taken off the application queue here before the
// application runs), and its own forms answer as the pools and the G-sensor do.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include <app3/app.h>
#include <app3/standins.h>
#include <core/util.h>
#include <mqueue/mqueue.h>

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
    run_in_firmware([] {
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
        // The placeholder G-sensor driver: no device.
        EXPECT_EQ(t("app g_sensor init"), 0);
        EXPECT_EQ(t("app g_sensor raw_read 3"), 0);
        EXPECT_EQ(g_out, "");
        EXPECT_EQ(t("app"), 0);
        EXPECT_EQ(g_out.rfind("App test command list:\n\tmsg\n", 0), 0u);
        taken();
    });
}

}  // namespace
