// A lost VDSP on the booted camera. The whole firmware starts on the simulated board with a card
// a PC formatted; the application's start-up sets up the monitors and the command shell runs.
// A task then plays what the application and the video input's frame listener do once video
// flows: it makes the card the active one, switches the DSP to ENCODE with the input on, and
// validates the frame-rate monitor. The DSP model then stops raising its VDSP line. With
// "vdsp_mon" "enable" the monitor's reboot resets the chip and the board starts again; without it
// the dump typed into the shell leaves its files on the card, which mtools reads back.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>

#include "aaa/vin_hw.h"
#include "board_card.h"
#include "dsp/dsp.h"
#include "dsp/dsp_mon.h"
#include "host/boot.h"
#include "kernel/sim.h"
#include "mwsys/syscmd.h"
#include "nand_image.h"
#include "soc/clock.h"
#include "soc/dsp_model.h"
#include "soc/wdt.h"
#include "storage/ff.h"
#include "testsupport/temp_dir.h"
#include "ucode_image.h"

namespace {

using hosttools::sh;

// What the application task did; checked by the test once the board has run.
struct app_log {
    bool ready = false, done = false;   // ready: the card mounted and the display running
    int active = 1, encode = 1, revalidate = 1, synced = 1;
};
app_log g_app;

size_t count(const std::string &s, const std::string &what)
{
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
}

// Polls `ready` every 10 ms for up to `ms`.
template <class F> bool wait_for(F ready, int ms)
{
    for (int i = 0; i < ms / 10; i++) {
        if (ready()) return true;
        dly_tsk(10);
    }
    return ready();
}

extern "C" void vdsp_app_task(VP_INT)
{
    ff_devinfo dev{};
    // The DSP booted into VOUT_ONLY, or already in ENCODE: the power-on application shows its
    // picture through the player (DECODE) and hands over to the recording application's preview.
    g_app.ready = wait_for([&] { return ff_getdev('d', &dev) == 0; }, 5000) &&
                  wait_for([] { return get_dsp_operation_mode() == DSP_MODE_VOUT_ONLY ||
                                       get_dsp_operation_mode() == DSP_MODE_ENCODE; }, 10000);
    if (g_app.ready) {
        // The application's card handler: the card in slot 3 (D:) is where recordings go.
        UW slot = 3;
        g_app.active = VQP_system_cmd(0xb0001083u, UW(uintptr_t(&slot)), 0);
        // The recorder's preview: the DSP in ENCODE and the sensor's frames coming in.
        g_app.encode = change_dsp_mode(DSP_MODE_ENCODE);
        vin_hw_enable();
        // The frame listener validates the monitor once the input's frames come.
        g_app.revalidate = frmon_vdsp_revalidate();
    }
    g_app.done = true;
    ext_tsk();
}

// As before the card leaves the camera: what the FAT kit holds reaches the card.
extern "C" void vdsp_sync_task(VP_INT)
{
    g_app.synced = ff_sync('d', 0);
    g_app.done = true;
    ext_tsk();
}

class VdspLost : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mdir", "mtype"}));
        img_ = dir_ + "/card.img";
        ASSERT_TRUE(boardcard::pc_card(img_, 64));
        ASSERT_EQ(boardcard::ucode_nand(dir_ + "/nand.img"), "");
        g_app = app_log{};
    }
    void TearDown() override
    {
        soc::dsp_model_faults() = soc::dsp_faults{};
        kernel_sim::reset();
        soc::board_shutdown();
    }

    // Runs `fn` as a task of the booted board until it says it is done.
    void run_task(const char *name, void (*fn)(VP_INT))
    {
        g_app.done = false;
        T_CTSK t = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(fn), 40, 16384, nullptr};
        ASSERT_GT(kernel_sim::create_task(t, name), 0);
        for (int i = 0; i < 200 && !g_app.done; i++)
            ASSERT_EQ(kernel_sim::run_for(100 * soc::ms), kernel_sim::run_result::limit) << kernel_sim::stop_text();
        ASSERT_TRUE(g_app.done) << name;
    }

    // Boots with `cmdline`, brings video and the validated monitor as above, and runs 2 s of
    // steady VDSPs: the validated monitor sees every frame, none is lost.
    void boot_into_video(const char *cmdline)
    {
        host_boot::startup_options o;
        o.boot.cmdline = cmdline;
        o.board.sd_card_image = img_;
        o.board.nand_image = dir_ + "/nand.img";
        host_boot::startup_result r = host_boot::host_boot_run_startup(o);
        ASSERT_TRUE(r.main_task_ended);
        console_ = r.console;
        ASSERT_NO_FATAL_FAILURE(run_task("vdsp_app_task", vdsp_app_task));
        ASSERT_TRUE(g_app.ready) << console_->take_output();
        EXPECT_EQ(g_app.active, 0);
        ASSERT_EQ(g_app.encode, 0) << console_->take_output();
        EXPECT_EQ(g_app.revalidate, 0);
        ASSERT_EQ(kernel_sim::run_for(2 * soc::sec), kernel_sim::run_result::limit) << kernel_sim::stop_text();
        out_ = console_->take_output();
        // The recording application's own preview start (its power-on countdown ends about 3 s
        // after the boot) switches the DSP's mode once more: the faults come after it.
        for (int i = 0; i < 50 && out_.find("] cur_state = STM_PREVIEW") == std::string::npos; i++) {
            ASSERT_EQ(kernel_sim::run_for(100 * soc::ms), kernel_sim::run_result::limit) << kernel_sim::stop_text();
            out_ += console_->take_output();
        }
        ASSERT_NE(out_.find("] cur_state = STM_PREVIEW"), std::string::npos) << out_;
        EXPECT_EQ(out_.find("lost VDSP"), std::string::npos) << out_;
    }

    std::string card_file(const std::string &name, int *st) { return sh("mtype -i '" + img_ + "@@1M' ::" + name, st); }

    testsupport::temp_dir tmp_{"vdsplost"};
    std::string dir_ = tmp_.path(), img_, out_;
    std::shared_ptr<soc::uart_queue_backend> console_;
};

TEST_F(VdspLost, WithoutVdspMonTheDumpLandsOnTheCard)
{
    // (The sensor stays stopped: the input runs at the DSP model's own 30 frames per second, the
    // rates and registers the answers below pin.)
    ASSERT_NO_FATAL_FAILURE(boot_into_video("osd=8bit drvmsg=on aaa=off"));
    const uint64_t t0 = soc::now();
    soc::dsp_model_faults().vdsp_lost = true;
    // The lost time-out, then the seven steps' 5.5 s; the last command runs a moment later.
    const std::string end = "vdsp_lost callback!!! Start to Reboot!!!";
    for (int i = 0; i < 100 && out_.find(end) == std::string::npos; i++) {
        ASSERT_EQ(kernel_sim::run_for(100 * soc::ms), kernel_sim::run_result::limit) << kernel_sim::stop_text();
        out_ += console_->take_output();
    }
    ASSERT_NE(out_.find(end), std::string::npos) << out_;
    // The lost time-out and the steps' sleeps have passed.
    EXPECT_GE(soc::now() - t0, 6500 * soc::ms);
    // The dump runs once, though the VDSP stays lost and the monitor reports it again.
    ASSERT_EQ(kernel_sim::run_for(1500 * soc::ms), kernel_sim::run_result::limit) << kernel_sim::stop_text();
    out_ += console_->take_output();
    EXPECT_EQ(count(out_, "ZELV_FRMON_VDSP: lost VDSP more than 1000ms"), 2u) << out_;
    EXPECT_EQ(count(out_, "vdsp_lost callback\x1b"), 1u) << out_;
    EXPECT_EQ(out_.find("LOST VDSP!!!!! Start to Reboot!!!"), std::string::npos) << out_;
    EXPECT_EQ(soc::chip_resets(), 0u);
    for (const char *line : {"vin info parse > D:\\vin_info_parse.log", "t dspinfo drvdump D:\\drv_dump.log",
                             "dmesg dsp -4096 >> D:\\dsp1.log", "t dspinfo pcdump > D:\\dsp_pc.log",
                             "dmesg dsp -4096 >> D:\\dsp2.log"})
        EXPECT_NE(out_.find(line), std::string::npos) << line << "\n" << out_;
    ASSERT_NO_FATAL_FAILURE(run_task("vdsp_sync_task", vdsp_sync_task));
    EXPECT_EQ(g_app.synced, 0);

    int st;
    const std::string list = sh("mdir -b -i '" + img_ + "@@1M' ::", &st);
    ASSERT_EQ(st, 0) << list;
    for (const char *f : {"vin_info_parse.log", "vin_info_dump.log", "drv_dump.log", "vin_irq_1.log", "dsp1.log",
                          "dsp_pc.log", "dsp2.log"})
        EXPECT_NE(list.find(std::string("::/") + f + "\n"), std::string::npos) << f << "\n" << list;
    // The driver's message log, from the boot to the switch into ENCODE and on.
    const std::string drv = card_file("drv_dump.log", &st);
    EXPECT_EQ(st, 0);
    for (const char *line : {"]IAV_MSG drvmsg: ON", "]IAV_MSG [DSP_VOUTONLY] **** BOOT DONE in VOUTONLY_MODE ****",
                             "]IAV_MSG DSP change mode done in ENCODE_MODE"})
        EXPECT_NE(drv.find(line), std::string::npos) << line << "\n" << drv.substr(0, 4000);
    // What the shell answered, redirected: the DSP model keeps no debug registers and writes no
    // log records of its own; the video input runs at 30 frames per second.
    const struct {
        const char *file, *text;
    } answers[] = {
        {"dsp_pc.log", "ERR: dump_dsp_debug_info() do not support this chip yet\n"},
        {"dsp1.log", ""},
        {"dsp2.log", ""},
        {"vin_irq_1.log", "Vin frame rate:\t\t30.000\nVout(TV)  frame rate:\t60.000\nVout(LCD) frame rate:\t60.000\n"
                          "Time diff :\t\t1000\nFrame diff :\t\t30\n"},
    };
    for (const auto &a : answers) {
        EXPECT_EQ(card_file(a.file, &st), a.text) << a.file;
        EXPECT_EQ(st, 0) << a.file;
    }
    // The registers of the running input: S_Control with the input on, the begin of frame seen.
    const std::string dump = card_file("vin_info_dump.log", &st);
    EXPECT_EQ(dump.rfind("00000000: 00001002 00000000 00000001 00000000 \n", 0), 0u) << dump;
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 20) << dump;
    const std::string parse = card_file("vin_info_parse.log", &st);
    EXPECT_EQ(parse.rfind("\nS_Control:\t\t\t\t0x1002\n Enable video input:\t\t\t1\n", 0), 0u) << parse;
    EXPECT_NE(parse.find(" BeginOfFrame detected:\t\t\t1\n"), std::string::npos) << parse;
}

TEST_F(VdspLost, WithVdspMonTheBoardReboots)
{
    ASSERT_NO_FATAL_FAILURE(boot_into_video("osd=8bit drvmsg=on vdsp_mon=enable"));
    const uint64_t t0 = soc::now();
    soc::dsp_model_faults().vdsp_lost = true;
    kernel_sim::run_result r = kernel_sim::run_result::limit;
    for (int i = 0; i < 30 && r == kernel_sim::run_result::limit; i++) r = kernel_sim::run_for(100 * soc::ms);
    out_ += console_->take_output();
    ASSERT_EQ(r, kernel_sim::run_result::stopped) << out_;
    // The lost time-out from the last VDSP before the fault, then the reboot's 100 ms for the
    // cards' sync.
    EXPECT_EQ(kernel_sim::stop_status(), soc::stop_chip_reset) << kernel_sim::stop_text();
    const uint64_t reset_at = soc::now() - t0;
    EXPECT_GE(reset_at, 1050 * soc::ms);
    EXPECT_LE(reset_at, 1150 * soc::ms);
    EXPECT_EQ(soc::chip_resets(), 1u);
    EXPECT_NE(out_.find("LOST VDSP!!!!! Start to Reboot!!!"), std::string::npos) << out_;
    // The monitor's reboot ran first: the dump that would follow it never started.
    EXPECT_EQ(out_.find("vdsp_lost callback"), std::string::npos) << out_;
    // The board starts again, out of a chip reset.
    host_boot::boot_params p;
    p.cmdline = "osd=8bit drvmsg=on vdsp_mon=enable";
    EXPECT_TRUE(host_boot::host_boot_reset_and_run(p).main_task_ended);
    EXPECT_EQ(soc::last_reset_cause(), soc::reset_cause::chip);
}

}  // namespace
