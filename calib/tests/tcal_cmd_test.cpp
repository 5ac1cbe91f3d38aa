// The "t cal" dispatcher (option lookup, the kept option index and argument copies, the
// handler's result) and the small options built so far, against the service fakes' records.
#include <gtest/gtest.h>

#include <cstring>

#include "aaa/exp_index.h"
#include "calib/calib.h"
#include "calib/calib_codes.h"
#include "calib/calib_ca.h"
#include "calib/calib_cli.h"
#include "calib/calib_vignette.h"
#include "calib/calib_warp.h"
#include "calib/tcal_cmd.h"
#include "tcal_fixture.h"
#include "../sites/fpn_internal.h"

// The services the options drive, recorded: the binary links with --wrap for each, so the
// dispatcher's calls land here while the real tuner, capture and manager code stays linked.
std::vector<std::pair<std::string, int>> g_service;
// What the recorded services return, set by a test before a run. A few fakes ignore it and return
// a fixed result, and tests that set it to a failure put 0 back for those that follow.
int g_service_result = 0;

// A getter answers a fixed value, 85 here, unless the scripted result is negative; the set calls
// return the scripted result itself.
extern "C" int __wrap_tunivo_get_jpg_quality(void) { g_service.push_back({"get_jpg", 0}); return g_service_result < 0 ? -1 : 85; }
extern "C" int __wrap_tunivo_set_jpg_quality(UB q) { g_service.push_back({"set_jpg", q}); return g_service_result; }
extern "C" int __wrap_calib_get_bmp_dump(void) { g_service.push_back({"get_bmp", 0}); return g_service_result < 0 ? -1 : 1; }
extern "C" int __wrap_calib_set_bmp_dump(UB e) { g_service.push_back({"set_bmp", e}); return g_service_result; }
// The kind goes into the recorded name, so a scene change shows up as scene0 and scene1 with the
// mode as the value.
extern "C" int __wrap_app_image_set_scene_mode(int kind, int mode) { g_service.push_back({"scene" + std::to_string(kind), mode}); return g_service_result; }
extern "C" int __wrap_app_image_set_digital_effect(int e) { g_service.push_back({"effect", e}); return g_service_result; }
extern "C" int __wrap_app_image_apply_digital_effect(void) { g_service.push_back({"apply", 0}); return g_service_result; }

// Paths reach these services as a word holding the address of a C string; it is copied to text at
// the time of the call.
std::string word_text(UW w) { return reinterpret_cast<const char *>(static_cast<uintptr_t>(w)); }
extern "C" int __wrap_tunivo_init(void) { g_service.push_back({"init", 0}); return 0; }
extern "C" int __wrap_tunivo_load(UW path) { g_service.push_back({"load " + word_text(path), 0}); return g_service_result; }
extern "C" int __wrap_tunivo_save_tables(UW path) { g_service.push_back({"save " + word_text(path), 0}); return g_service_result; }
// This records the same name as the digital effect's apply above. The value tells them apart where
// it is a channel word such as 0xa00.
extern "C" int __wrap_tunivo_apply(UW chan) { g_service.push_back({"apply", int(chan)}); return 0; }
extern "C" int __wrap_tunivo_read_back(UW chan) { g_service.push_back({"read_back", int(chan)}); return 0; }
// The three modes are packed as decimal digits, so modes 2, 1, 0 are recorded as 210.
extern "C" int __wrap_tunivo_set_modes(int a, int b, int c) { g_service.push_back({"modes", a * 100 + b * 10 + c}); return 0; }
extern "C" int __wrap_tunivo_process_still(void) { g_service.push_back({"process", 0}); return 0; }
// The quotes make empty names visible in the record, and the value says whether an info pointer
// was passed.
extern "C" int __wrap_tunivo_fill_system(const char *raw, const char *tun, const void *info)
{
    g_service.push_back({std::string("fill '") + raw + "' '" + tun + "'", info ? 1 : 0});
    return 0;
}
extern "C" int __wrap_tunivo_set_echo(int flag) { g_service.push_back({"echo", flag}); return 0; }
// Answers with the line it was given and raises the flag for a non-empty line, whatever the
// result; an empty line leaves the flag at 0, which is the case without a message on the screen.
extern "C" int __wrap_calib_mgr_cli(const char *line, char *reply, int *flag)
{
    g_service.push_back({std::string("cli '") + line + "'", 0});
    snprintf(reply, 256, "reply to %s", line);
    *flag = line[0] != '\0';
    return g_service_result;
}
extern "C" int __wrap_calib_task_start(const char *path) { g_service.push_back({std::string("task ") + path, 0}); return 0; }
extern "C" void __wrap_calib_gui_show_msg(const char *text, int state) { g_service.push_back({std::string("gui ") + text, state}); }
// The dispatcher's tests run without the site store (the vignette tool's table slot lives there);
// the CA site is a buffer of the test's, its init recorded with the bytes it found.
UB g_ca_image[16384];
cal_site g_ca_site = {1, CAL_SITE_CA, sizeof g_ca_image, 0, "CA", g_ca_image, nullptr, nullptr, nullptr};
std::string g_ca_at_init;
int g_ca_init_result = 0;
// Any site but CA is answered with null.
extern "C" cal_site *__wrap_calib_get_site(int id) { return id == CAL_SITE_CA ? &g_ca_site : nullptr; }
extern "C" int __wrap_calib_ca_site_init(cal_site *site)
{
    // Copies the 8 header bytes and the 12388 data bytes as they stand when init is called, which
    // proves that the file was loaded into the site before its init ran.
    g_ca_at_init.assign(reinterpret_cast<const char *>(site->dram_shadow), 8 + 12388);
    return g_ca_init_result;
}
// The lens-correction sites: a canned status record, whether data is there, the selections.
UB g_status[64];
// One switch answers for both the warp and the CA site; 0 stands for no calibration data.
UB g_site_enable = 1;
extern "C" UB *__wrap_calib_get_status(int id) { g_service.push_back({"status", id}); return g_status; }
extern "C" UB __wrap_calib_warp_get_enable(void) { return g_site_enable; }
extern "C" UB __wrap_calib_ca_get_enable(void) { return g_site_enable; }
// One allocated FPN map buffer, number 3.
UB g_fpn_map[4096];
// The layout has to agree with the record that callers of fpn_buf_info pass in, since the fake
// fills it through this type. The order of the words also matters to the braced assignment below.
struct fpn_state_words {
    UW allocated, address, size, valid, lock, loaded_mode;
};
extern "C" int __wrap_fpn_buf_info(int buffer, fpn_state_words *out)
{
    // Numbers outside 0 to 31 fail. Inside that range the call succeeds, but buffers other than 3
    // come back as an all-zero record, so a caller has to look at the allocated word as well as
    // the result.
    if (buffer < 0 || buffer >= 32) return -1;
    *out = fpn_state_words{};
    if (buffer == 3) *out = {1, UW(reinterpret_cast<uintptr_t>(g_fpn_map)), sizeof g_fpn_map, 1, 0, 0};
    return 0;
}
// The application's messages and the wait for the preview, in the order they came.
int g_wait_result = 0;
// The message and both parameters go into the text, so one string comparison checks them and their
// place among the other calls.
extern "C" int __wrap_app_sys_snd_msg(UW msg, UW p1, UW p2)
{
    char t[64];
    snprintf(t, sizeof t, "msg 0x%x %u %u", msg, p1, p2);
    g_service.push_back({t, 0});
    return 0;
}
extern "C" int __wrap_calib_wait_back_to_preview(void) { g_service.push_back({"wait preview", 0}); return g_wait_result; }
// Common text form of a table selection: the site's name, enable, the two table ids, the weight
// and the decay.
std::string select_text(const char *site, UW e, UW a, UW b, UW w, UW d)
{
    char t[96];
    snprintf(t, sizeof t, "%s %u %u %u %u %u", site, e, a, b, w, d);
    return t;
}
extern "C" int __wrap_calib_warp_apply(UW e, UW a, UW b, UW w, UW d)
{
    g_service.push_back({select_text("warp", e, a, b, w, d), 0});
    return g_service_result;
}
extern "C" int __wrap_calib_ca_apply(UW e, UW a, UW b, UW w, UW d)
{
    g_service.push_back({select_text("ca", e, a, b, w, d), 0});
    return g_service_result;
}

namespace {

using namespace tcaltest;

class TcalCmd : public Tcal {
protected:
    // The 3A switch record the image-algorithm fake answers, and what was written back.
    static inline UB g_rec[8];
    // One entry for each write of the switch record; fake_3a empties it, so after a run that
    // installs the fake it holds that run's writes.
    static inline std::vector<std::vector<UB>> g_written;
    // Makes the 3A switches behave like a stored setting: a read copies g_rec out, and a write is
    // both recorded and copied back into g_rec. A later command therefore sees what an earlier one
    // set.
    static void fake_3a()
    {
        g_written.clear();
        img_algo_fake::get().on(IMG_3A_SWITCH_GET, [](UW p1, UW) {
            memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(p1)), g_rec, 8);
            return 0;
        });
        img_algo_fake::get().on(IMG_3A_SWITCH_SET, [](UW p1, UW) {
            const UB *r = reinterpret_cast<const UB *>(static_cast<uintptr_t>(p1));
            g_written.emplace_back(r, r + 8);
            memcpy(g_rec, r, 8);
            return 0;
        });
    }
};

TEST_F(TcalCmd, DispatchUsageLengthsAndResults)
{
    // 64 characters is the longest argument the dispatcher takes; one more refuses the whole
    // command before its handler runs.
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
        {"cal -raw stat 9", -1, "t cal -raw [mode] [count] [compress]: raw caputre\n"},
        {"cal -vigtool", -1, "t cal -vigtool script_name\n"},
        {"cal -vigtool d:\\none.txt", -1, "ff_fopen d:\\none.txt fail."},
    };
    for (const c &k : cases) {
        SCOPED_TRACE(k.line);
        run(test_cal, k.line);
        EXPECT_EQ(result, k.result);
        // Depending on the row the text goes to the shell or to the log, so both are searched
        // together.
        EXPECT_NE((shell_out() + log_text()).find(k.out), std::string::npos) << shell_out() << log_text();
    }
    // These positions in the option table are visible outside the dispatcher: the capture set-up
    // stores the same index as its type, 7 for -raw.
    EXPECT_EQ(test_cal_find_opt("-raw"), 7);
    EXPECT_EQ(test_cal_find_opt("-usb"), 29);
    EXPECT_EQ(test_cal_find_opt("-none"), -1);

    static std::string p[TCAL_PARAMS];
    run(test_cal, "cal -task " + a64 + " 3 4 5 6 7 8 9", [] {});
    // The handler fails, yet the option index and the argument copies checked below are in place,
    // so they are stored before the handler's result is known.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(test_cal_last_opt, 15);
    // An argument of 64 characters leaves no room for a terminator in its buffer, so the length
    // must be bounded here.
    for (int i = 0; i < TCAL_PARAMS; i++) p[i] = std::string(test_cal_params[i], strnlen(test_cal_params[i], TCAL_PARAM_LEN));
    EXPECT_EQ(p[2], a64);   // accepted, filling its buffer
    // The buffers are indexed by argument position, counting "cal" as 0 and "-task" as 1; the long
    // argument is therefore 2 and "7" happens to be at 7.
    EXPECT_EQ(p[7], "7");   // the eighth argument; the ninth and later have no buffer
}

TEST_F(TcalCmd, ThreeASwitchesInfoAndLensShift)
{
    // The first four bytes are the AE, AWB, AF and ADJ switches. The other four hold distinct
    // values that a change of the switches must carry through unchanged.
    const UB initial[8] = {0, 1, 0, 0, 0xa5, 0x5a, 7, 9};
    memcpy(g_rec, initial, 8);
    run(test_cal, "cal -3a 1 0 1 1", fake_3a);
    ASSERT_EQ(result, 0) << log_text();
    ASSERT_EQ(g_written.size(), 1u);
    EXPECT_EQ(g_written[0], (std::vector<UB>{1, 0, 1, 1, 0xa5, 0x5a, 7, 9}));
    // Reads the record the previous command wrote back, 1 0 1 1, hence AWB alone is off.
    run(test_cal, "cal -3a info", fake_3a);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(logged("ae :on") && logged("awb:off") && logged("af :on") && logged("adj:on")) << log_text();
    run(test_cal, "cal -3a off", fake_3a);
    run(test_cal, "cal -3a on", fake_3a);
    // The size is 1 after two commands because fake_3a cleared the list again for "on"; what is
    // compared is the last write.
    ASSERT_EQ(g_written.size(), 1u);
    EXPECT_EQ(g_written[0], (std::vector<UB>{1, 1, 1, 1, 0xa5, 0x5a, 7, 9}));

    static std::vector<std::vector<UW>> pairs;
    pairs.clear();
    // The first two values are the left shift, the next two the right one; the negative value
    // travels as its two's complement word.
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
    // The zoom factors are read once; then each side goes through the same three steps of pair,
    // apply and done, the left side finished before the right begins.
    EXPECT_EQ(seq, (std::vector<UW>{SIMG_ZOOM_FACTORS, SIMG_ZOOM_PAIR, SIMG_LENS_APPLY, SIMG_LENS_SHIFT_DONE, SIMG_ZOOM_PAIR,
                                    SIMG_LENS_APPLY, SIMG_LENS_SHIFT_DONE}));
    // The first word is the channel, 0xa00 for the left side and 0x10a00 for the right, followed
    // by the x and y shift.
    EXPECT_EQ(pairs, (std::vector<std::vector<UW>>{{0xa00, 3, UW(-4)}, {0x10a00, 5, 6}}));
    EXPECT_EQ(sensor_img_fake::get().calls_of(SIMG_LENS_APPLY)[1].p1, 0x10a00u);
    EXPECT_EQ(sensor_img_fake::get().calls_of(SIMG_LENS_APPLY)[1].p2, 9u);
    EXPECT_TRUE(logged("left x_shift_val==3, y_shift_val==-4") && logged("Right x_shift_val==5, y_shift_val==6")) << log_text();

    // Too few values or an unknown word must be refused before anything is sent: the usage is
    // printed, the switch record is not written and the sensor gets no command.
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
    // A negative quality is passed on as a byte, so -5 arrives as 256 - 5 = 251, while a lone
    // minus sign or a trailing letter is refused before the service is reached. An empty want list
    // means that no service may be called.
    struct c {
        const char *line;
        // A failing service shows where a sequence stops: with -1 the digital effect is set but
        // not applied, and a failed load is not followed by the modes, the processing or the
        // apply.
        int service_result;
        int result;
        // The order counts. Loading a tuning file sets the modes, processes and then applies to
        // the channel word, 0xa00 plus 0x10000 for channel 1; saving reads the channel back before
        // it writes the file.
        calls want;
        // The manager's words are joined with a blank after each, so "IRIS 2" arrives as "IRIS 2
        // ". The reply goes to the screen with state 1, or 2 when the manager fails, and the
        // option itself still returns 0.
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
        // Cleared for each row, so that want can be compared with the complete list of calls.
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
    // Each word adds 40 characters and a blank, 6 x 41 = 246. The words stay below the 64
    // characters allowed for one argument, so a refusal can come only from the joined length.
    for (int i = 0; i < 6; i++) line += " " + std::string(40, char('a' + i));   // 246 characters joined: fits
    g_service.clear();
    run(test_cal, line);
    EXPECT_EQ(result, 0);
    ASSERT_FALSE(g_service.empty());
    // Nine characters and a blank bring the joined line to exactly 256, which is already too long.
    line += " " + std::string(9, 'z');   // 256
    g_service.clear();
    run(test_cal, line);
    EXPECT_EQ(result, -1);
    // A line that does not fit is not cut short: the manager must not see it at all.
    EXPECT_TRUE(g_service.empty());
    EXPECT_NE(shell_out().find("t cal -mgr cmd [cali_cmd]"), std::string::npos);
}

TEST_F(TcalCmd, UsbStatusOutsideZeroAndOnePrintsTheUsage)
{
    // A status of 2, a missing status and an unknown word end in the same usage text.
    for (const char *bad : {"cal -usb msc 2", "cal -usb msc", "cal -usb cable 1"}) {
        SCOPED_TRACE(bad);
        run(test_cal, bad);
        EXPECT_EQ(result, -1);
        EXPECT_NE(shell_out().find("Usage: t cal -msc [status]: notify app. that usb cable is removed /inserted\n"), std::string::npos)
            << shell_out();
    }
}

}  // namespace

namespace {

TEST_F(TcalCmd, SiteStatusAndTableSelection)
{
    using calls = std::vector<std::pair<std::string, int>>;
    const char *warp_usage = "t cal -warp status: Print WARP site status\nt cal -warp select [enable]";
    const char *ca_usage = "t cal -ca status: Print CA site status\nt cal -ca select [enable]";
    // The limits are inclusive: 65536 passes for weight and decay, 65537 does not, and ids run
    // from 0 to 4. With both weight and decay at 65537 the decay is the one reported, so it is
    // checked first.
    struct c {
        const char *line;
        // Goes into g_site_enable. With 0 a selection is refused before the service is called,
        // even one that would only switch the table off.
        UB data;
        int service_result;
        int result;
        calls want;
        const char *msg;     // logged, or null
        const char *usage;   // on the shell, or null when nothing may be printed there
    } cases[] = {
        {"cal -warp select 1 0 4 65536 65536", 1, 0, 0, {{"warp 1 0 4 65536 65536", 0}}, nullptr, nullptr},
        {"cal -warp select 1 0 4 65537 0", 1, 0, -1, {}, "Wgt_0 must be within 0~65536", warp_usage},
        {"cal -warp select 1 0 4 65537 65537", 1, 0, -1, {}, "decay_ratio must be within 0~65536", warp_usage},
        {"cal -warp select 1 5 0 0 0", 1, 0, -1, {}, "id_0 must be within 0~4", warp_usage},
        {"cal -warp select 1 0 5 0 0", 1, 0, -1, {}, "id_1 must be within 0~4", warp_usage},
        {"cal -warp select 2 0 0 0 0", 1, 0, -1, {}, "enable must be 0 or 1", warp_usage},
        {"cal -warp select 1 0 0 0 0", 0, 0, -1, {}, "There is no WARP calibration data", warp_usage},
        {"cal -warp select 1 0 0 0 0", 1, -1, -1, {{"warp 1 0 0 0 0", 0}}, nullptr, warp_usage},
        {"cal -warp select 1 0 0", 1, 0, -1, {}, nullptr, warp_usage},
        {"cal -warp sideways", 1, 0, -1, {}, nullptr, warp_usage},
        {"cal -ca select 1 1 2 100 200", 1, 0, 0, {{"ca 1 1 2 100 200", 0}}, nullptr, nullptr},
        {"cal -ca select 1 0 0 0 0", 1, -1, -1, {{"ca 1 0 0 0 0", 0}}, nullptr, ca_usage},
        {"cal -ca select 0 0 0 0 0", 0, 0, -1, {}, "There is no CA calibration data", ca_usage},
        {"cal -ca select 0 9 0 0 0", 1, 0, -1, {}, "id_0 must be within 0~4", ca_usage},
        {"cal -warp status", 1, 0, 0, {{"status", CAL_SITE_WARP}}, "\tstatus = 0x0003, version=0x20100209", nullptr},
        {"cal -ca status", 1, 0, 0, {{"status", CAL_SITE_CA}}, "\t\toperation #4 = 0x0015", nullptr},
        {"cal -vnc status", 1, 0, 0, {{"status", CAL_SITE_VIGNETTE}}, "\t\toperation #0 = 0x0011", nullptr},
    };
    memset(g_status, 0, sizeof g_status);
    g_status[CAL_ST_STATUS] = 3;
    // The version is stored low byte first, so these bytes print as 0x20100209.
    const UB version[4] = {0x09, 0x02, 0x10, 0x20};
    memcpy(g_status + CAL_ST_VERSION, version, 4);
    // Each operation word gets its own value, 0x11 for #0 up to 0x18 for #7, so a wrong index
    // shows in the printed text. All eight are filled although five are printed, which gives the
    // count at the end something to catch.
    for (int i = 0; i < 8; i++) g_status[CAL_ST_OPERATION + 4 * i] = UB(0x11 + i);
    for (const c &k : cases) {
        SCOPED_TRACE(k.line);
        g_service.clear();
        g_site_enable = k.data;
        g_service_result = k.service_result;
        run(test_cal, k.line);
        EXPECT_EQ(result, k.result);
        EXPECT_EQ(g_service, k.want);
        // A null message leaves the log unchecked, whereas a null usage demands an empty shell: a
        // successful command must not print its usage.
        if (k.msg) { EXPECT_TRUE(logged(k.msg)) << log_text(); }
        if (k.usage) { EXPECT_NE(shell_out().find(k.usage), std::string::npos) << shell_out(); }
        else { EXPECT_EQ(shell_out(), ""); }
    }
    // Undoes the last row's settings, since these globals outlive the test.
    g_service_result = 0;
    g_site_enable = 1;
    // Only the five operation words are printed.
    run(test_cal, "cal -warp status");
    EXPECT_EQ(count_logged("operation #"), 5) << log_text();
}

TEST_F(TcalCmd, VignetteRotationAndItsModeCheck)
{
    static std::vector<UW> words;
    // Keeps the three words the control's second parameter points to; they are copied during the
    // call because the block belongs to the caller.
    const auto record = [] {
        words.clear();
        img_algo_fake::get().on(IMG_VIG_CTRL, [](UW, UW p2) {
            const UW *w = reinterpret_cast<const UW *>(static_cast<uintptr_t>(p2));
            words.assign(w, w + 3);
            return 0;
        });
    };
    run(test_cal, "cal -vnc vig_rotate 2 1 0", record);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(img_algo_fake::get().calls_of(IMG_VIG_CTRL).size(), 1u);
    // The first parameter is the control's selector, 10, and the three command values follow in
    // the order they were typed.
    EXPECT_EQ(img_algo_fake::get().calls_of(IMG_VIG_CTRL)[0].p1, 10u);
    EXPECT_EQ(words, (std::vector<UW>{2, 1, 0}));
    // A mode of 3 is refused without a word on the shell, unlike the malformed commands below,
    // which print the usage. In both cases the algorithm gets no call.
    run(test_cal, "cal -vnc vig_rotate 3 1 0", record);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(img_algo_fake::get().calls.size(), 0u);
    EXPECT_EQ(shell_out(), "");
    for (const char *bad : {"cal -vnc vig_rotate 1 1", "cal -vnc", "cal -vnc spin"}) {
        SCOPED_TRACE(bad);
        run(test_cal, bad, record);
        EXPECT_EQ(result, -1);
        EXPECT_NE(shell_out().find("t cal -vnc status: Print Vignette site status\n"), std::string::npos) << shell_out();
        EXPECT_EQ(img_algo_fake::get().calls.size(), 0u);
    }
}

TEST_F(TcalCmd, ExposureReadBackAndForced)
{
    run(test_cal, "cal -ae info", [] {
        // The first parameter selects the record, 0 for video and 1 for still. It is added to ev
        // and shutter and copied to flash, so swapped records would show up as 101 where 100
        // belongs.
        img_algo_fake::get().on(IMG_AE_INFO_GET, [](UW still, UW p2) {
            ae_exp_record *r = reinterpret_cast<ae_exp_record *>(static_cast<uintptr_t>(p2));
            r->ev = UH(100 + still), r->shutter = H(1200 + still), r->agc = 7, r->iris = 2, r->dgain = 4096, r->flash = UH(still);
            return 0;
        });
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(logged("video ae_info: ev: 100 sht:1200 agc:   7 iris:   2 dgain:4096 flash:0")) << log_text();
    EXPECT_TRUE(logged("still ae_info: ev: 101 sht:1201 agc:   7 iris:   2 dgain:4096 flash:1")) << log_text();
    run(test_cal, "cal -ae");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(shell_out(), "t cal -ae [info] : Display AE info\n");

    static std::vector<ae_exp_record> sent;
    static std::vector<UW> sent_word;
    // The two set commands carry their parameters in opposite order, which the handlers even out:
    // the video form has the record first and its word second, the still form the word first.
    const auto record = [] {
        sent.clear(), sent_word.clear();
        const auto keep = [](const ae_exp_record *r, UW w) {
            sent.push_back(*r);
            sent_word.push_back(w);
            return 0;
        };
        img_algo_fake::get().on(IMG_VIDEO_AE_SET, [keep](UW p1, UW p2) {
            return keep(reinterpret_cast<const ae_exp_record *>(static_cast<uintptr_t>(p1)), p2);
        });
        img_algo_fake::get().on(IMG_STILL_AE_SET, [keep](UW p1, UW p2) {
            return keep(reinterpret_cast<const ae_exp_record *>(static_cast<uintptr_t>(p2)), p1);
        });
    };
    // Both rows use the same values after the mode, in the order agc, shutter, iris, dgain, so
    // only the command and its extra word differ.
    struct c {
        const char *line;
        UW cmd;
        UW word;   // the video form's kind, the still form's entry
    } cases[] = {{"cal -me 0 5 1000 3 8192", IMG_VIDEO_AE_SET, 1}, {"cal -me 1 5 1000 3 8192", IMG_STILL_AE_SET, 0}};
    for (const c &k : cases) {
        SCOPED_TRACE(k.line);
        run(test_cal, k.line, record);
        EXPECT_EQ(result, 0);
        // Exactly one command goes out: forcing one mode must not touch the other's exposure.
        ASSERT_EQ(img_algo_fake::get().calls.size(), 1u);
        EXPECT_EQ(img_algo_fake::get().calls[0].cmd, k.cmd);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent_word[0], k.word);
        EXPECT_EQ(sent[0].agc, 5);
        EXPECT_EQ(sent[0].shutter, 1000);
        EXPECT_EQ(sent[0].iris, 3);
        EXPECT_EQ(sent[0].dgain, 8192u);
        // The command line has no flash value, so the record must carry 0 and not leftover memory.
        EXPECT_EQ(sent[0].flash, 0u);
    }
    // Four values instead of five: the missing gain must stop the command before anything is sent.
    run(test_cal, "cal -me 0 5 1000 3", record);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(img_algo_fake::get().calls.size(), 0u);
    EXPECT_NE(shell_out().find("t cal -me [mode][agc][shutter][iris][dgain] : Set specified parameter\n"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(TcalCmd, FpnBufferSetReadAndSaveOnlyWithinTheBufferTable)
{
    memset(g_fpn_map, 0, sizeof g_fpn_map);
    run(test_cal, "cal -fpn set 3 0x5a");
    EXPECT_EQ(result, 0);
    // The entire 4096 bytes are compared, so a fill that stops short is noticed.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(g_fpn_map), sizeof g_fpn_map), std::string(sizeof g_fpn_map, '\x5a'));
    EXPECT_TRUE(logged("Set FPN buf #3 (address:0x") && logged(") to 0x5A")) << log_text();

    // Marks the first and the last byte, so a saved file that is shifted or truncated differs from
    // the buffer.
    g_fpn_map[0] = 1, g_fpn_map[4095] = 2;
    run(test_cal, "cal -fpn save 3 d:\\map.bin");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(get("map.bin"), std::string(reinterpret_cast<char *>(g_fpn_map), sizeof g_fpn_map));
    EXPECT_TRUE(logged("Write 4096 byte Done")) << log_text();

    std::string file(4096, '\0');
    // A pattern that repeats only after 256 bytes, because 7 is odd; misplaced blocks of other
    // sizes would not match.
    for (size_t i = 0; i < file.size(); i++) file[i] = char(i * 7);
    put("in.bin", file);
    run(test_cal, "cal -fpn rd 3 d:\\in.bin");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(g_fpn_map), sizeof g_fpn_map), file);
    EXPECT_TRUE(logged("Read 4096 byte Done")) << log_text();

    // A missing file gets its own message and not the usage, since the command itself was well
    // formed.
    run(test_cal, "cal -fpn rd 3 d:\\none.bin");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(shell_out(), "Can't read the file d:\\none.bin\n");

    // Snapshot for the check after the loop that none of the refused commands changed the buffer.
    const std::string before(reinterpret_cast<char *>(g_fpn_map), sizeof g_fpn_map);
    // Three kinds of refusal: numbers outside the table (32 and -1), a number inside it whose
    // buffer is not allocated (4), and missing arguments.
    for (const char *bad : {"cal -fpn set 32 1", "cal -fpn rd 32 d:\\in.bin", "cal -fpn save 32 d:\\out.bin", "cal -fpn set -1 1",
                            "cal -fpn save 4 d:\\out.bin", "cal -fpn set 3", "cal -fpn predict 32", "cal -fpn"}) {
        SCOPED_TRACE(bad);
        run(test_cal, bad);
        EXPECT_EQ(result, -1);
        EXPECT_NE(shell_out().find("t cal -fpn init : re-init FPN to normal condition\n"), std::string::npos) << shell_out();
        // The buffer has to be checked before the output file is opened, or a refused save would
        // leave an empty file on the card.
        EXPECT_FALSE(exists("out.bin"));
    }
    EXPECT_EQ(std::string(reinterpret_cast<char *>(g_fpn_map), sizeof g_fpn_map), before);
}

}  // namespace

namespace {

TEST_F(TcalCmd, RawEncodeRequestsTheCaptureAndSwitchesTheTablesOnInPreview)
{
    static std::vector<std::string> order;
    const auto record = [] {
        order.clear();
        // One handler serves both commands and captures its command by value, because the loop
        // variable is gone when the handler is called.
        for (UW c : {SIMG_RAWENC_WARP, SIMG_RAWENC_CA})
            sensor_img_fake::get().on(c, [c](UW p1, UW p2) {
                std::string t = (c == SIMG_RAWENC_WARP ? "warp " : "ca ") + std::to_string(p1);
                if (c == SIMG_RAWENC_WARP) {
                    const UB *b = reinterpret_cast<const UB *>(static_cast<uintptr_t>(p2));
                    // The warp command's second parameter points to a block, of which 16 bytes are
                    // checked for zero; the CA command's second parameter is a plain value.
                    t += std::string(reinterpret_cast<const char *>(b), 16) == std::string(16, '\0') ? " zero" : " set";
                } else {
                    t += " " + std::to_string(p2);
                }
                order.push_back(t);
                return 0;
            });
    };
    g_service.clear();
    g_wait_result = 0;
    run(test_cal, "cal -rawenc d:\\tune.txt", record);
    EXPECT_EQ(result, 0);
    // The capture request is posted first, then the option waits for the preview to return.
    EXPECT_EQ(g_service, (std::vector<std::pair<std::string, int>>{{"msg 0xf0ff0130 0 0", 0}, {"wait preview", 0}}));
    // Both tables are switched on, warp before CA.
    EXPECT_EQ(order, (std::vector<std::string>{"warp 1 zero", "ca 1 0"}));
    EXPECT_EQ(std::string(test_cal_params[2]), "d:\\tune.txt");
    EXPECT_EQ(test_cal_last_opt, 9);

    g_service.clear();
    // When the preview does not come back, neither table command may be sent, and the command
    // fails with its usage.
    g_wait_result = -1;
    run(test_cal, "cal -rawenc", record);
    g_wait_result = 0;
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(shell_out(), "t cal -rawenc [filepath] : raw encode flow\n\tfilepath = file path for configuration file\n");
}

}  // namespace

namespace {

TEST_F(TcalCmd, CaTableFileThroughTheSiteIntoThePipelinesTables)
{
    // The file is 100 bytes longer than the 8-byte header and the 12388 bytes of data; the surplus
    // must be ignored.
    std::string file(8 + 12388 + 100, '\0');
    for (size_t i = 0; i < file.size(); i++) file[i] = char(i * 13 + 1);
    put("ca.bin", file);
    // One byte short of the data, so the header reads well and the second read fails; the five
    // bytes of tiny.bin already fail the first read.
    put("short.bin", file.substr(0, 8 + 12387));
    put("tiny.bin", file.substr(0, 5));
    // The report gives cells, the tables hold corners: 8 x 6 cells make 9 x 7 entries and 4 x 3
    // make 5 x 4. An export that forgot the extra row or column would come out too short.
    static std::vector<UH> hor(9 * 7), ver(5 * 4);
    for (size_t i = 0; i < hor.size(); i++) hor[i] = UH(0x100 + i);
    // Starts far from the horizontal values, so exchanged tables cannot pass the comparison.
    for (size_t i = 0; i < ver.size(); i++) ver[i] = UH(0x8000 + i);
    static std::vector<UW> size;
    const auto pipeline = [] {
        size.clear();
        sensor_img_fake::get().on(SIMG_STILL_SIZE, [](UW p1, UW) {
            const UW *w = reinterpret_cast<const UW *>(static_cast<uintptr_t>(p1));
            size.assign(w, w + 3);
            return 0;
        });
        sensor_img_fake::get().on(SIMG_CA_REPORT, [](UW, UW p2) {
            UB *r = reinterpret_cast<UB *>(static_cast<uintptr_t>(p2));
            r[CA_REPORT_HOR_W] = 8, r[CA_REPORT_HOR_H] = 6, r[CA_REPORT_VER_W] = 4, r[CA_REPORT_VER_H] = 3;
            const UW h = UW(reinterpret_cast<uintptr_t>(hor.data())), v = UW(reinterpret_cast<uintptr_t>(ver.data()));
            memcpy(r + CA_REPORT_HOR_ADDR, &h, 4);
            memcpy(r + CA_REPORT_VER_ADDR, &v, 4);
            return 0;
        });
    };
    g_ca_at_init.clear();
    run(test_cal, "cal -ca_rawenc_bin 4000 3000 d:\\ca.bin d:\\out", pipeline);
    EXPECT_EQ(result, 0) << log_text();
    EXPECT_EQ(g_ca_at_init, file.substr(0, 8 + 12388));
    EXPECT_EQ(size, (std::vector<UW>{1, 4000, 3000}));
    std::vector<UW> seq;
    for (const auto &cl : sensor_img_fake::get().calls) seq.push_back(cl.cmd);
    // The still size and mode have to be set before the report is asked for, as the tables it
    // describes depend on them.
    EXPECT_EQ(seq, (std::vector<UW>{SIMG_STILL_SIZE, SIMG_STILL_MODE, SIMG_CA_REPORT}));
    EXPECT_EQ(get("out_h.bin"), std::string(reinterpret_cast<const char *>(hor.data()), hor.size() * 2));
    EXPECT_EQ(get("out_v.bin"), std::string(reinterpret_cast<const char *>(ver.data()), ver.size() * 2));
    EXPECT_TRUE(logged("ca_rawenc_bin finish.")) << log_text();

    struct c {
        const char *line;
        int init_result;
        const char *msg;
    } cases[] = {
        {"cal -ca_rawenc_bin 4000 3000 d:\\short.bin d:\\bad", 0, " 2 Read file error!"},
        {"cal -ca_rawenc_bin 4000 3000 d:\\tiny.bin d:\\bad", 0, " 1 Read file error!"},
        {"cal -ca_rawenc_bin 4000 3000 d:\\ca.bin d:\\bad", -1, "calib_init fail."},
        {"cal -ca_rawenc_bin 4000 3000 d:\\none.bin d:\\bad", 0, "ff_fopen d:\\none.bin fail."},
    };
    // Each failure comes before the first pipeline command, so the sensor is left as it was and no
    // output file appears.
    for (const c &k : cases) {
        SCOPED_TRACE(k.line);
        g_ca_init_result = k.init_result;
        run(test_cal, k.line, pipeline);
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(logged(k.msg)) << log_text();
        EXPECT_FALSE(exists("bad_h.bin"));
        EXPECT_TRUE(sensor_img_fake::get().calls.empty());
    }
    g_ca_init_result = 0;
}

}  // namespace

// The generators, the vignette selection and the FPN tools the options below reach, recorded.
std::string g_last_table;
// The arrays are sampled at different indices, so a shifted or exchanged column changes the text.
// This generator reports success with 1, where the warp and CA ones return 0.
extern "C" int __wrap_vnc_by_spec(int file, int index, int, int, int cx, int cy, double px, const double *dist,
                                  const double *r, const double *gr, const double *gb, const double *b, int threshold,
                                  int strength, int zoom, int count, int, UB *table)
{
    char t[256];
    snprintf(t, sizeof t, "vnc %d %d %d %d %g %g %g %g %g %g %d %d %d %d", file, index, cx, cy, px, dist[10], r[3], gr[10],
             gb[0], b[1], threshold, strength, zoom, count);
    g_service.push_back({t, 0});
    // The table's address is kept as text, to be compared with the slot the option stores it in.
    g_last_table = std::to_string(uintptr_t(table));
    return 1;
}
extern "C" int __wrap_calib_warp_by_spec(UW file, UW index, UW, UW, double px, UW cx, UW cy, const double *real,
                                         const double *expect, UW ratio, UW count, UW, UW, warp_table *table)
{
    char t[256];
    // Index 10 is the last of the 11 points passed, which shows that the lists arrive in full
    // length.
    snprintf(t, sizeof t, "warp_spec %u %u %u %u %g %g %g %u %u", file, index, cx, cy, px, real[10], expect[10], ratio, count);
    g_service.push_back({t, 0});
    g_last_table = std::to_string(uintptr_t(table));
    return 0;
}
extern "C" int __wrap_calib_ca_by_spec(UW file, UW index, UW, UW, double px, UW cx, UW cy, const double *red,
                                       const double *blue, const double *expect, UW strength, UW method, UW count, UW, UW,
                                       ca_table *table)
{
    char t[256];
    // The CA lens has 10 points, hence index 9 for the last one.
    snprintf(t, sizeof t, "ca_spec %u %u %u %u %g %g %g %g %u %u %u", file, index, cx, cy, px, red[9], blue[9], expect[9],
             strength, method, count);
    g_service.push_back({t, 0});
    g_last_table = std::to_string(uintptr_t(table));
    return 0;
}
extern "C" int __wrap_calib_vig_blend_cmd(int e, int a, int b, int blend, W decay)
{
    g_service.push_back({select_text("vig", UW(e), UW(a), UW(b), UW(blend), UW(decay)), 0});
    return 0;
}
extern "C" int __wrap_fpn_map_from_bmp(int b, const char *f) { g_service.push_back({std::string("from_bmp ") + f, b}); return g_service_result; }
extern "C" int __wrap_fpn_map_to_bmp(int b, const char *f) { g_service.push_back({std::string("to_bmp ") + f, b}); return g_service_result; }
extern "C" int __wrap_fpn_dump_map(int b, int m, const char *f)
{
    g_service.push_back({"dump " + std::to_string(m) + " " + f, b});
    // A fixed count of 17 that the option has to pass on into its message.
    return g_service_result < 0 ? -1 : 17;
}
extern "C" int __wrap_fpn_map_rotate(void) { g_service.push_back({"rotate", 0}); return g_service_result; }
extern "C" int __wrap_fpn_capture_mode_raw(int m) { g_service.push_back({"fpn raw", m}); return g_service_result; }
// Fails with -5 and not -1, so a test can tell whether the option hands the service's own result
// through.
extern "C" int __wrap_calib_vig_capture_raw_file(void) { g_service.push_back({"vig raw", 0}); return g_service_result < 0 ? -5 : 0; }
extern "C" int __wrap_fpn_reload(void) { g_service.push_back({"reload", 0}); return 0; }
extern "C" int __wrap_sensor_reg_write(UW ch, UW cmd, const void *in)
{
    // The input is read as two words; the flip option must pass both.
    const UW *w = static_cast<const UW *>(in);
    char t[64];
    snprintf(t, sizeof t, "reg %u 0x%x %u %u", ch, cmd, w[0], w[1]);
    g_service.push_back({t, 0});
    return 0;
}
extern "C" int __wrap_calib_video_hdr_debug(void) { g_service.push_back({"hdr debug", 0}); return 0; }

namespace {

using namespace tcaltest;
using records = std::vector<std::pair<std::string, int>>;

// The built-in lens through each generator, three tables, each put into its slot and selected.
TEST_F(TcalCmd, ApiOptionsRunTheBuiltInLensThroughTheGeneratorsAndSelectEachTable)
{
    g_service.clear();
    run(test_cal, "cal -api_warp");
    EXPECT_EQ(result, 0);
    records want;
    for (int i = 0; i < 3; i++) {
        // Each table is generated and then selected at once with its own index as both ids, and
        // with weight and decay 0, so there is no blend between tables.
        want.push_back({"warp_spec 1 " + std::to_string(i) + " 0 0 0.001348 3.3 3.89 100 11", 0});
        want.push_back({select_text("warp", 1, UW(i), UW(i), 0, 0), 0});
    }
    EXPECT_EQ(g_service, want);
    warp_state ws{};
    calib_warp_get_state(&ws);
    EXPECT_EQ(ws.enable, 1u);
    EXPECT_EQ(ws.count, 3u);
    // The address of the third slot must be the one the generator last filled; together with the
    // different addresses below this shows that the tables do not share one buffer.
    EXPECT_EQ(std::to_string(ws.table[2]), g_last_table);
    EXPECT_NE(ws.table[0], 0u);
    EXPECT_NE(ws.table[1], ws.table[0]);

    g_service.clear();
    run(test_cal, "cal -api_ca");
    EXPECT_EQ(result, 0);
    want.clear();
    for (int i = 0; i < 3; i++) {
        want.push_back({"ca_spec 1 " + std::to_string(i) + " 0 0 0.001348 0.0032 0.00268 3.4938 100 1 10", 0});
        want.push_back({select_text("ca", 1, UW(i), UW(i), 0, 0), 0});
    }
    EXPECT_EQ(g_service, want);
    ca_state cs{};
    calib_ca_get_state(&cs);
    EXPECT_EQ(cs.enable, 1u);
    EXPECT_EQ(cs.count, 3u);
    EXPECT_EQ(std::to_string(cs.table[2]), g_last_table);

    g_service.clear();
    run(test_cal, "cal -api_vig");
    EXPECT_EQ(result, 0);
    want.clear();
    for (int i = 0; i < 3; i++) {
        want.push_back({"vnc 1 " + std::to_string(i) + " 0 0 0.001348 3.89 30 69.4 99.3 96.6 5000 90 0 11", 0});
        want.push_back({select_text("vig", 1, UW(i), UW(i), 0, 0), 0});
    }
    EXPECT_EQ(g_service, want);
}

// "-raw" with the service fakes: the tuning engine initialised first, the capture mode handed to
// the dump mode and the request posted; the options that post nothing.
TEST_F(TcalCmd, RawOptionPostsTheRequestOrSaysWhyNot)
{
    struct c {
        const char *line;
        // The initialisation heads the list in each row, even where the command is then refused.
        int result;
        // Capture mode 2 sets the modes 2, 1, 0 and mode 6 sets 3, 1, 0; the capture request
        // follows the modes. Mode 9 runs the HDR debug call and posts no request.
        records services;
        // Mode 1 explains on the shell that it is not supported but still returns 0, so a caller
        // cannot learn this from the result.
        const char *shell;   // start of the shell output, or null for none
    } const cases[] = {
        {"cal -raw 2 3", 0, {{"init", 0}, {"modes", 210}, {"msg 0xf0ff0130 0 0", 0}}, nullptr},
        {"cal -raw 6 2", 0, {{"init", 0}, {"modes", 310}, {"msg 0xf0ff0130 0 0", 0}}, nullptr},
        {"cal -raw 9 1", 0, {{"init", 0}, {"hdr debug", 0}}, nullptr},
        {"cal -raw 1 1", 0, {{"init", 0}}, "Zq4 do not support FAST STILL, you can use 2:LOW-ISO STILL \n"},
        {"cal -raw stat 1", 0, {{"init", 0}}, nullptr},
        {"cal -raw stat 2", -1, {{"init", 0}}, "t cal -raw [mode] [count] [compress]: raw caputre\n"},
        {"cal -raw 2", -1, {{"init", 0}}, "t cal -raw [mode] [count] [compress]: raw caputre\n"},
    };
    for (const c &k : cases) {
        SCOPED_TRACE(k.line);
        g_service.clear();
        run(test_cal, k.line);
        EXPECT_EQ(result, k.result);
        EXPECT_EQ(g_service, k.services);
        if (k.shell)
            EXPECT_EQ(shell_out().rfind(k.shell, 0), 0u) << shell_out();
        else
            EXPECT_EQ(shell_out(), "");
    }
    run(test_cal, "cal -raw stat 1");
    EXPECT_TRUE(logged("raw capture stat: on")) << log_text();
    // the test application's set-up: the option's index and the two values after it
    run(test_cal, "cal -raw 4 5 1");
    // The type is the option's position in the dispatcher's table, as returned by
    // test_cal_find_opt; the third value is not an argument here but sets the compressed flag.
    EXPECT_EQ(calib_test_capture.type, 7);
    EXPECT_STREQ(calib_test_capture.arg[0], "4");
    EXPECT_STREQ(calib_test_capture.arg[1], "5");
    EXPECT_EQ(test_cal_raw_compressed(), 1);
    // The longest argument the dispatcher accepts; it is read back as a C string, so this copy
    // needs room for a terminator after the 64 characters.
    const std::string path(64, 'p');
    run(test_cal, "cal -rawenc " + path);
    EXPECT_EQ(calib_test_capture.type, 9);
    EXPECT_EQ(std::string(calib_test_capture.arg[0]), path);
}

// The -fpn tools, as a table against the recorded services and commands.
TEST_F(TcalCmd, FpnToolsReachTheirOperations)
{
    struct c {
        const char *line;
        // With -1 the option's result follows the service: most rows turn into -1, while the
        // vignette capture's -5 comes through unchanged.
        int service_result, result;
        records services;
        std::vector<std::string> logs;
    } const cases[] = {
        {"cal -fpn rdbmp 3 d:\\m.bmp", 0, 0, {{"from_bmp d:\\m.bmp", 3}}, {}},
        {"cal -fpn rdbmp 3 d:\\m.bmp", -1, -1, {{"from_bmp d:\\m.bmp", 3}}, {}},
        {"cal -fpn rdbmp 3 d:\\none.bmp", 0, -1, {}, {}},
        {"cal -fpn savebmp 3 d:\\o.bmp 1", 0, 0, {{"to_bmp d:\\o.bmp", 3}}, {}},
        {"cal -fpn savebmp 32 d:\\o.bmp 1", 0, -1, {}, {}},
        {"cal -fpn dump 3 1 d:\\list.txt", 0, 0, {{"dump 1 d:\\list.txt", 3}}, {"FPN buf #3: 17 bad pixels"}},
        {"cal -fpn rotation", 0, 0, {{"rotate", 0}}, {}},
        {"cal -fpn rotation", -1, -1, {{"rotate", 0}}, {}},
        {"cal -fpn sensor_cal fpn 2", 0, 0, {{"fpn raw", 2}}, {"capture FPN Mode 2 raw image"}},
        {"cal -fpn sensor_cal vnc", 0, 0, {{"vig raw", 0}}, {"capture Vignette raw image"}},
        {"cal -fpn sensor_cal vnc", -1, -5, {{"vig raw", 0}}, {"capture vignette raw image NG"}},
        {"cal -fpn sensor_cal", 0, -1, {}, {}},
        {"cal -fpn flip", 0, 0, {{"reg 0 0x80006 0 0", 0}}, {}},
        {"cal -fpn enable 1", 0, 0, {{"reload", 0}}, {"enable dpc and reload FPN MAP"}},
        {"cal -fpn enable 0 3", 0, 0, {}, {"disable adj", "disable dpc", "Set FPN buf #3 (address:0x"}},
        {"cal -fpn enable 0 33", 0, -1, {}, {}},
        {"cal -fpn debug 1", 0, 0, {}, {}},
        {"cal -fpn ae 1 2 3 4 5 6 7 8", 0, -1, {}, {"t cal -fpn ae not built"}},
    };
    // The file has to exist for rdbmp to reach its service; none.bmp shows the refusal without it.
    // The content does not matter, because the conversion is a fake.
    put("m.bmp", "BM");
    for (const c &k : cases) {
        SCOPED_TRACE(k.line);
        g_service.clear();
        g_service_result = k.service_result;
        // Filled afresh for each row, so a clear done by one command does not carry over into the
        // next.
        memset(g_fpn_map, 0x5a, sizeof g_fpn_map);
        run(test_cal, k.line, [] { fake_3a(); });
        // Put back right after the run, so that no failing result is left for the commands after
        // the loop.
        g_service_result = 0;
        EXPECT_EQ(result, k.result);
        EXPECT_EQ(g_service, k.services);
        for (const std::string &l : k.logs) EXPECT_TRUE(logged(l)) << l << "\n" << log_text();
    }
    // "enable 0": AE, AWB and AF on, ADJ off, the defect correction off, the buffer cleared
    run(test_cal, "cal -fpn enable 0 3", [] { fake_3a(); });
    ASSERT_EQ(g_written.size(), 1u);
    // Fourth byte 0: ADJ is off while the other three switches are on.
    EXPECT_EQ(g_written[0], (std::vector<UB>{1, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sensor_img_fake::get().count(0xb6001104u), 1u);
    // The buffer held 0x5a from the loop above, so zeros here can come only from this command.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(g_fpn_map), sizeof g_fpn_map), std::string(sizeof g_fpn_map, '\0'));
    run(test_cal, "cal -fpn enable 1", [] { fake_3a(); });
    ASSERT_EQ(g_written.size(), 1u);
    // Enabling again turns ADJ on in the record that the previous command left.
    EXPECT_EQ(g_written[0], (std::vector<UB>{1, 1, 1, 1, 0, 0, 0, 0}));
    // "cmd": the FPN operation that sends the command of the path given first in its block
    run(test_cal, "cal -fpn cmd 0x1234");
    ASSERT_EQ(img_algo_fake::get().calls.size(), 1u);
    EXPECT_EQ(img_algo_fake::get().calls[0].cmd, 0xc5001070u);
    EXPECT_EQ(img_algo_fake::get().calls[0].p1, 8u);
    run(test_cal, "cal -fpn debug 1");
    EXPECT_EQ(fpn_debug(), 1);
}

// "-3a_test" on this camera's sensor: the unsupported-sensor message, the usage, -1, and the 3A
// switches written back as they were.
TEST_F(TcalCmd, ThreeATestRefusesThisSensorAndLeavesThe3AAsItWas)
{
    // AWB is off at the start, so a command that simply turned the switches back on would be
    // noticed.
    g_rec[0] = 1, g_rec[1] = 0, g_rec[2] = 1, g_rec[3] = 1;
    run(test_cal, "cal -3a_test d:\\t.txt ae 1", [] {
        fake_3a();
        sensor_img_fake::get().answer(SIMG_SENSOR_ID, 4689);
    });
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(logged("This command only supports sensor ar0330, imx122_s3d, and ov2710_s3d.")) << log_text();
    EXPECT_EQ(shell_out().rfind("Usage: t cal -3a_test [file_name] [ae|awb] [test pattern id]:", 0), 0u) << shell_out();
    // A single write is allowed even though the sensor is refused, and it must carry the switches
    // as they were found.
    ASSERT_EQ(g_written.size(), 1u);
    EXPECT_EQ(g_written[0], (std::vector<UB>{1, 0, 1, 1, 0, 0, 0, 0}));
}

}  // namespace
