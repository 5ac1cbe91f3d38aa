// The "t cal" dispatcher (option lookup, the kept option index and argument copies, the
// handler's result) and the small options built so far, against the service fakes' records.
#include <gtest/gtest.h>

#include <cstring>

#include "calib/calib.h"
#include "calib/tcal_cmd.h"
#include "tcal_fixture.h"

// The services the options drive, recorded: the binary links with --wrap for each, so the
// dispatcher's calls land here while the real tuner, capture and manager code stays linked.
std::vector<std::pair<std::string, int>> g_service;
int g_service_result = 0;

extern "C" int __wrap_tunivo_get_jpg_quality(void) { g_service.push_back({"get_jpg", 0}); return g_service_result < 0 ? -1 : 85; }
extern "C" int __wrap_tunivo_set_jpg_quality(UB q) { g_service.push_back({"set_jpg", q}); return g_service_result; }
extern "C" int __wrap_calib_get_bmp_dump(void) { g_service.push_back({"get_bmp", 0}); return g_service_result < 0 ? -1 : 1; }
extern "C" int __wrap_calib_set_bmp_dump(UB e) { g_service.push_back({"set_bmp", e}); return g_service_result; }
extern "C" int __wrap_app_image_set_scene_mode(int kind, int mode) { g_service.push_back({"scene" + std::to_string(kind), mode}); return g_service_result; }
extern "C" int __wrap_app_image_set_digital_effect(int e) { g_service.push_back({"effect", e}); return g_service_result; }
extern "C" int __wrap_app_image_apply_digital_effect(void) { g_service.push_back({"apply", 0}); return g_service_result; }

std::string word_text(UW w) { return reinterpret_cast<const char *>(static_cast<uintptr_t>(w)); }
extern "C" int __wrap_tunivo_init(void) { g_service.push_back({"init", 0}); return 0; }
extern "C" int __wrap_tunivo_load(UW path) { g_service.push_back({"load " + word_text(path), 0}); return g_service_result; }
extern "C" int __wrap_tunivo_save_tables(UW path) { g_service.push_back({"save " + word_text(path), 0}); return g_service_result; }
extern "C" int __wrap_tunivo_apply(UW chan) { g_service.push_back({"apply", int(chan)}); return 0; }
extern "C" int __wrap_tunivo_read_back(UW chan) { g_service.push_back({"read_back", int(chan)}); return 0; }
extern "C" int __wrap_tunivo_set_modes(int a, int b, int c) { g_service.push_back({"modes", a * 100 + b * 10 + c}); return 0; }
extern "C" int __wrap_tunivo_process_still(void) { g_service.push_back({"process", 0}); return 0; }
extern "C" int __wrap_tunivo_fill_system(const char *raw, const char *tun, const void *info)
{
    g_service.push_back({std::string("fill '") + raw + "' '" + tun + "'", info ? 1 : 0});
    return 0;
}
extern "C" int __wrap_tunivo_set_echo(int flag) { g_service.push_back({"echo", flag}); return 0; }
extern "C" int __wrap_calib_mgr_cli(const char *line, char *reply, int *flag)
{
    g_service.push_back({std::string("cli '") + line + "'", 0});
    snprintf(reply, 256, "reply to %s", line);
    *flag = line[0] != '\0';
    return g_service_result;
}
extern "C" int __wrap_calib_task_start(const char *path) { g_service.push_back({std::string("task ") + path, 0}); return 0; }
extern "C" void __wrap_calib_gui_show_msg(const char *text, int state) { g_service.push_back({std::string("gui ") + text, state}); }
// The dispatcher's tests run without the site store (the vignette tool's table slot lives there).
extern "C" cal_site *__wrap_calib_get_site(int) { return nullptr; }

namespace {

using namespace tcaltest;

class TcalCmd : public Tcal {
protected:
    // The 3A switch record the image-algorithm fake answers, and what was written back.
    static inline UB g_rec[8];
    static inline std::vector<std::vector<UB>> g_written;
    static void fake_3a()
    {
        g_written.clear();
        img_algo_fake::get().on(IMG_3A_SWITCH_GET, [](UW, UW p2) {
            memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(p2)), g_rec, 8);
            return 0;
        });
        img_algo_fake::get().on(IMG_3A_SWITCH_SET, [](UW, UW p2) {
            const UB *r = reinterpret_cast<const UB *>(static_cast<uintptr_t>(p2));
            g_written.emplace_back(r, r + 8);
            memcpy(g_rec, r, 8);
            return 0;
        });
    }
};

TEST_F(TcalCmd, DispatchUsageLengthsAndResults)
{
    const std::string a64(64, 'x'), a65(65, 'y');
    struct c {
        std::string line;
        int result;
        const char *out;   // on the shell or in the log
    } cases[] = {
        {"cal", -1, "Usage: t cal [OPTION] VALUE...\nSupported options:\n\t-3a: AAA control\n"},
        {"cal -RAW", -1, "Usage: t cal [OPTION] VALUE...\n"},
        {"cal -task " + a65, -1, "[Error] Param[2] : yyyyyyyyyy"},
        {"cal -task", -1, "Command Error.\n"},   // a failing option fails the command
        {"cal -fpn info", -1, "t cal -fpn: not built\n"},
        {"cal -vigtool", -1, "t cal -vigtool script_name\n"},
        {"cal -vigtool d:\\none.txt", -1, "ff_fopen d:\\none.txt fail."},
    };
    for (const c &k : cases) {
        SCOPED_TRACE(k.line);
        run(test_cal, k.line);
        EXPECT_EQ(result, k.result);
        EXPECT_NE((shell_out() + log_text()).find(k.out), std::string::npos) << shell_out() << log_text();
    }
    EXPECT_EQ(test_cal_find_opt("-raw"), 7);
    EXPECT_EQ(test_cal_find_opt("-usb"), 29);
    EXPECT_EQ(test_cal_find_opt("-none"), -1);

    static std::string p[TCAL_PARAMS];
    run(test_cal, "cal -task " + a64 + " 3 4 5 6 7 8 9", [] {});
    EXPECT_EQ(result, -1);
    EXPECT_EQ(test_cal_last_opt, 15);
    for (int i = 0; i < TCAL_PARAMS; i++) p[i] = std::string(test_cal_params[i], strnlen(test_cal_params[i], TCAL_PARAM_LEN));
    EXPECT_EQ(p[2], a64);   // accepted, filling its buffer
    EXPECT_EQ(p[7], "7");   // the eighth argument; the ninth and later have no buffer
}

TEST_F(TcalCmd, ThreeASwitchesInfoAndLensShift)
{
    const UB initial[8] = {0, 1, 0, 0, 0xa5, 0x5a, 7, 9};
    memcpy(g_rec, initial, 8);
    run(test_cal, "cal -3a 1 0 1 1", fake_3a);
    ASSERT_EQ(result, 0) << log_text();
    ASSERT_EQ(g_written.size(), 1u);
    EXPECT_EQ(g_written[0], (std::vector<UB>{1, 0, 1, 1, 0xa5, 0x5a, 7, 9}));
    run(test_cal, "cal -3a info", fake_3a);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(logged("ae :on") && logged("awb:off") && logged("af :on") && logged("adj:on")) << log_text();
    run(test_cal, "cal -3a off", fake_3a);
    run(test_cal, "cal -3a on", fake_3a);
    ASSERT_EQ(g_written.size(), 1u);
    EXPECT_EQ(g_written[0], (std::vector<UB>{1, 1, 1, 1, 0xa5, 0x5a, 7, 9}));

    static std::vector<std::vector<UW>> pairs;
    pairs.clear();
    run(test_cal, "cal -3a lens 3 -4 5 6 7", [] {
        fake_3a();
        sensor_img_fake::get().on(SIMG_ZOOM_PAIR, [](UW, UW p2) {
            const UW *w = reinterpret_cast<const UW *>(static_cast<uintptr_t>(p2));
            pairs.push_back({w[0], w[1], w[2]});
            return 0;
        });
    });
    ASSERT_EQ(result, 0) << log_text();
    std::vector<UW> seq;
    for (const auto &cl : sensor_img_fake::get().calls) seq.push_back(cl.cmd);
    EXPECT_EQ(seq, (std::vector<UW>{SIMG_ZOOM_FACTORS, SIMG_ZOOM_PAIR, SIMG_LENS_APPLY, SIMG_LENS_SHIFT_DONE, SIMG_ZOOM_PAIR,
                                    SIMG_LENS_APPLY, SIMG_LENS_SHIFT_DONE}));
    EXPECT_EQ(pairs, (std::vector<std::vector<UW>>{{0xa00, 3, UW(-4)}, {0x10a00, 5, 6}}));
    EXPECT_EQ(sensor_img_fake::get().calls_of(SIMG_LENS_APPLY)[1].p1, 0x10a00u);
    EXPECT_EQ(sensor_img_fake::get().calls_of(SIMG_LENS_APPLY)[1].p2, 9u);
    EXPECT_TRUE(logged("left x_shift_val==3, y_shift_val==-4") && logged("Right x_shift_val==5, y_shift_val==6")) << log_text();

    for (const char *bad : {"cal -3a", "cal -3a lens 1 2 3", "cal -3a 1 0", "cal -3a sideways"}) {
        SCOPED_TRACE(bad);
        run(test_cal, bad, fake_3a);
        EXPECT_EQ(result, -1);
        EXPECT_NE(shell_out().find("Usage: t cal -3a  [on|off]:\tturn on/off 3A\n"), std::string::npos) << shell_out();
        EXPECT_TRUE(g_written.empty());
        EXPECT_EQ(sensor_img_fake::get().calls.size(), 0u);
    }
}

TEST_F(TcalCmd, ValueOptionsReachTheirServices)
{
    using calls = std::vector<std::pair<std::string, int>>;
    struct c {
        const char *line;
        int service_result;
        int result;
        calls want;
        const char *out;   // on the shell or in the log, or null
    } cases[] = {
        {"cal -jqlt -5", 0, 0, {{"set_jpg", 251}}, nullptr},
        {"cal -jqlt 90", 0, 0, {{"set_jpg", 90}}, nullptr},
        {"cal -jqlt", 0, 0, {{"get_jpg", 0}}, "jpg_quality=85 \n"},
        {"cal -jqlt 5a", 0, -1, {}, "Usage: t cal -jqlt: get the capture jpg quality\n       t cal -jqlt [jpg_quality] : set"},
        {"cal -jqlt -", 0, -1, {}, "Usage: t cal -jqlt"},
        {"cal -jqlt help", 0, -1, {}, "Usage: t cal -jqlt"},
        {"cal -jqlt 50", -1, -1, {{"set_jpg", 50}}, nullptr},
        {"cal -bmp 1", 0, 0, {{"set_bmp", 1}}, nullptr},
        {"cal -bmp", 0, 0, {{"get_bmp", 0}}, "Current dump bmp enable = 1 "},
        {"cal -bmp x", 0, -1, {}, "Usage: t cal -bmp: get dump bmp enable\n"},
        {"cal -sc 3", 0, 0, {{"scene0", 3}, {"scene1", 3}}, "\n scene mode : 3\n"},
        {"cal -sc", 0, -1, {}, "Usage: t cal -sc [0|1|2|......]:\tset the scene mode.\n\n"},
        {"cal -de 2", 0, 0, {{"effect", 2}, {"apply", 0}}, "\n digital effect : 2\n"},
        {"cal -de 2", -1, -1, {{"effect", 2}}, nullptr},
        {"cal -de", 0, -1, {}, "Usage: t cal -de [0|1|2|......]:\tset the digital effect.\n\n"},
        {"cal -tunivo load 2 d:\\f.txt", 0, 0, {{"load d:\\f.txt", 0}, {"modes", 0}, {"process", 0}, {"apply", 0}},
         "Invalid chan_id 2, should be 0 or 1"},
        {"cal -tunivo load 1 d:\\f.txt", 0, 0, {{"load d:\\f.txt", 0}, {"modes", 0}, {"process", 0}, {"apply", 0x10a00}}, nullptr},
        {"cal -tunivo save 0 d:\\g.txt", 0, 0, {{"modes", 0}, {"fill '' ''", 0}, {"read_back", 0xa00}, {"save d:\\g.txt", 0}}, nullptr},
        {"cal -tunivo load d:\\f.txt", -1, -1, {{"load d:\\f.txt", 0}}, "t cal -tunivo load [filepath] : Load configuration file\n"},
        {"cal -tunivo debug 1", 0, 0, {{"echo", 1}}, nullptr},
        {"cal -tunivo x y", 0, 0, {}, nullptr},
        {"cal -tunivo load", 0, -1, {}, "t cal -tunivo load [filepath]"},
        {"cal -mgr cmd", 0, 0, {{"cli ''", 0}}, nullptr},
        {"cal -mgr cmd IRIS 2", 0, 0, {{"cli 'IRIS 2 '", 0}, {"gui reply to IRIS 2 ", 1}}, "Output string: reply to IRIS 2 "},
        {"cal -mgr cmd IRIS", -1, 0, {{"cli 'IRIS '", 0}, {"gui reply to IRIS ", 2}}, nullptr},
        {"cal -mgr path d:\\s.txt", 0, 0, {{"task d:\\s.txt", 0}}, nullptr},
        {"cal -mgr path", 0, -1, {}, "t cal -mgr cmd [cali_cmd]: calibration cmd i/f (arg num<15)\n"},
    };
    for (const c &k : cases) {
        SCOPED_TRACE(k.line);
        g_service.clear();
        g_service_result = k.service_result;
        run(test_cal, k.line);
        EXPECT_EQ(result, k.result);
        EXPECT_EQ(g_service, k.want);
        if (k.out) { EXPECT_NE((shell_out() + log_text()).find(k.out), std::string::npos) << shell_out() << log_text(); }
    }
}

TEST_F(TcalCmd, AManagerLineLongerThanItsBufferIsRefused)
{
    std::string line = "cal -mgr cmd";
    for (int i = 0; i < 6; i++) line += " " + std::string(40, char('a' + i));   // 246 characters joined: fits
    g_service.clear();
    run(test_cal, line);
    EXPECT_EQ(result, 0);
    ASSERT_FALSE(g_service.empty());
    line += " " + std::string(9, 'z');   // 256
    g_service.clear();
    run(test_cal, line);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(g_service.empty());
    EXPECT_NE(shell_out().find("t cal -mgr cmd [cali_cmd]"), std::string::npos);
}

TEST_F(TcalCmd, UsbStatusOutsideZeroAndOnePrintsTheUsage)
{
    for (const char *bad : {"cal -usb msc 2", "cal -usb msc", "cal -usb cable 1"}) {
        SCOPED_TRACE(bad);
        run(test_cal, bad);
        EXPECT_EQ(result, -1);
        EXPECT_NE(shell_out().find("Usage: t cal -msc [status]: notify app. that usb cable is removed /inserted\n"), std::string::npos)
            << shell_out();
    }
}

}  // namespace
