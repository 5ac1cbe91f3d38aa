// Raw capture's shot callbacks against the sensor, lens and flash models and recording stand-ins
// of the recorder, the image algorithm and the sensor-image manager: the order and values of the
// sensor, DSP and flash calls, line 14 masked during a timed shot, the strobe on its tick, the
// mechanical shutter's flows, the optical-black rule, the post-processing hooks, the capture from
// memory and the photo family's differences, in virtual time.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "log_text.h"
#include "mwsys/msgmgr.h"
#include "mwsys/registry.h"
#include "mwsys/syscmd.h"
#include "peripheral/irq.h"
#include "peripheral/peripheral.h"
#include "soc/gpio.h"
#include "recorder/photo_recorder.h"
#include "recorder/raw_cap.h"
#include "recorder/raw_cap_shot.h"
#include "recorder/rec_codes.h"
#include "recorder/still_tmr.h"
#include "soc/clock.h"
#include "testsupport/mw_fakes.h"
#include "testsupport/still_models.h"

namespace {

using testsupport::img_algo_fake;
using testsupport::still_models;
using rec_fake = testsupport::mw_fake<MW_ROLE_RECORDER>;

class RawCapShot : public coretest::Core {
protected:
    static constexpr INT AV_PIPE = 1, PHOTO_PIPE = 2;
    static still_models &M() { return still_models::get(); }
    static rec_fake &R() { return rec_fake::get(); }
    static img_algo_fake &A() { return img_algo_fake::get(); }

    // Fresh models and stand-ins; the AE information of every capture index.
    static void setup(raw_cap_ae_info ae)
    {
        mw_registry_reset();
        testsupport::recorder_fakes_install();
        R().install();
        raw_cap_tmr_reset();
        raw_cap_shot_reset();
        M().install();
        // The image algorithm answers its whole 32-byte still exposure record.
        raw_cap_still_exposure x{};
        x.shutter = ae.sh_idx, x.agc = ae.gain_idx, x.iris = ae.iris_idx;
        x.flash = ae.strength ? ae.strength : RAW_CAP_NO_FLASH_INDEX;
        x.mode = static_cast<UH>(ae.proc_mode);
        x.iso = 100, x.dgain = 4096;
        A().answer(IMG_CMD_STILL_AE_INFO, 0, &x, sizeof x);
        static W next_id;
        next_id = 10;
        R().on(REC_CMD_POSTPROC_REGISTER, [](UW, UW) { return int(next_id++); });
        // The AV and photo pipes as the system keeps them (the addresses of their handles).
        static INT av_pipe, photo_pipe;
        av_pipe = AV_PIPE, photo_pipe = PHOTO_PIPE;
        mw_register_sys_callback(101, &av_pipe);
        mw_register_sys_callback(102, &photo_pipe);
        recs().clear();
        keep(REC_CMD_TIMER_MODE, 4);
        keep(REC_CMD_EXPO_REPORT, 2);
        keep(REC_CMD_STILL_START, 3);
        keep(REC_CMD_POSTPROC_ENABLE, 3);
        irq_unmask(RAW_CAP_TIMER3_LINE);
    }
    // The records recorder commands pointed to, copied when they were sent.
    static std::map<UW, std::vector<std::vector<UW>>> &recs()
    {
        static std::map<UW, std::vector<std::vector<UW>>> m;
        return m;
    }
    static void keep(UW cmd, int n)
    {
        R().on(cmd, [cmd, n](UW, UW p2) {
            const UW *p = reinterpret_cast<const UW *>(static_cast<uintptr_t>(p2));
            recs()[cmd].push_back(std::vector<UW>(p, p + n));
            return 0;
        });
    }
    static bool line14_open() { return (irq_vic_enabled(0) & (1u << RAW_CAP_TIMER3_LINE)) != 0; }
};

constexpr raw_cap_ae_info AE_PLAIN = {.sh_idx = 1000, .gain_idx = 20, .iris_idx = 3, .strength = 0, .proc_mode = 0};

TEST_F(RawCapShot, RollingFirstShotWithoutStrobeRunsTheSensorAndDspInOrder)
{
    start([] {
        setup(AE_PLAIN);
        EXPECT_EQ(raw_cap_rsh_first(RAW_CAP_F_REPORT_EXP, 0, 4, 0, 0x0100, 2, nullptr), 0);
        const still_models &m = M();
        // Frame mode 3, still init, hold, shutter index, release, normal frames: in that order.
        const int f3 = m.index_of("dev", SENSOR_DEV_FRAME_MODE, 0, SENSOR_FRAME_STILL);
        const int init = m.index_of("dev", SENSOR_DEV_STILL_INIT);
        const int mode = m.index_of("set", SENSOR_CFG_STILL_MODE);
        const int hold = m.index_of("dev", SENSOR_DEV_HOLD_STREAM);
        const int sh = m.index_of("set", SENSOR_SET_SHUTTER);
        const int rel = m.index_of("dev", SENSOR_DEV_RELEASE_STREAM);
        const int f1 = m.index_of("dev", SENSOR_DEV_FRAME_MODE, 0, SENSOR_FRAME_NORMAL);
        ASSERT_GE(f3, 0);
        EXPECT_LT(f3, init);
        EXPECT_LT(init, mode);
        EXPECT_LT(mode, hold);
        EXPECT_LT(hold, sh);
        EXPECT_LT(sh, rel);
        EXPECT_LT(rel, f1);
        // The still mode the capture names (2), not the sensor's current mode (7), with the AE's
        // gain and shutter: the sensor changes to it for the still.
        EXPECT_EQ(m.trace[size_t(mode)].v, (std::vector<UW>{2, 20, 1000}));
        EXPECT_EQ(m.trace[size_t(sh)].v, (std::vector<UW>{1000, 1}));
        // No strobe: no flash call, no timer 3 and line 14 never masked.
        EXPECT_TRUE(m.of("fire").empty());
        EXPECT_TRUE(m.of("led").empty());
        for (const auto &c : m.trace)
            EXPECT_FALSE(c.line14_masked) << c.what;
        EXPECT_TRUE(line14_open());
        EXPECT_TRUE(logtext::printed("[STB]Enable=0 - ae_info", 200));
        // Timer mode {3, 1, 1, 0}, then the DSP's still capture; the exposure reported in ms.
        ASSERT_EQ(R().count(REC_CMD_TIMER_MODE), 1u);
        EXPECT_EQ(recs()[REC_CMD_TIMER_MODE][0], (std::vector<UW>{3, 1, 1, 0}));
        ASSERT_EQ(R().count(REC_CMD_STILL_START), 1u);
        ASSERT_EQ(R().count(REC_CMD_EXPO_REPORT), 1u);
        EXPECT_EQ(recs()[REC_CMD_EXPO_REPORT][0], (std::vector<UW>{4, 10}));
        bool timing = false;
        for (const std::string &l : logtext::last(100))
            timing = timing || l.rfind("Set sh_idx 1000 Exp 10000us PTS ", 0) == 0;
        EXPECT_TRUE(timing);
        EXPECT_TRUE(logtext::printed("Rsh first: leave", 3));
        // The sensor channel came from byte 1 of the fifth word.
        EXPECT_EQ(A().count(IMG_CMD_STILL_3A_STOP), 1u);
        still_models::uninstall();
    });
    run_ms(30000);
}

TEST_F(RawCapShot, LedShotIsSwitchedOnAndOffWithLine14MaskedMeanwhile)
{
    start([] {
        raw_cap_ae_info ae = AE_PLAIN;
        ae.strength = 40;
        setup(ae);
        M().cfg.type = FLASH_TYPE_LED;
        EXPECT_EQ(raw_cap_rsh_first(0, 0, 0, 0, 0, 2, nullptr), 0);
        const auto leds = M().of("led");
        ASSERT_EQ(leds.size(), 2u);
        EXPECT_EQ(leds[0].cmd, 1u);
        EXPECT_EQ(leds[1].cmd, 0u);
        EXPECT_TRUE(leds[0].line14_masked);
        EXPECT_TRUE(leds[1].line14_masked);
        // Off after the LED time: at least the 10 ms exposure after it went on.
        EXPECT_GE(leds[1].at - leds[0].at, 9 * soc::ms);
        EXPECT_TRUE(M().of("fire").empty());
        EXPECT_TRUE(line14_open());
        still_models::uninstall();
    });
    run_ms(30000);
}

TEST_F(RawCapShot, StrobeFiresAfterItsPreDelayAndShortOnesAreDropped)
{
    start([] {
        raw_cap_ae_info ae = AE_PLAIN;
        ae.strength = 50;   // no table: 50 us
        setup(ae);
        M().cfg.trig_style = FLASH_TRIG_PULSE;
        M().cfg.control = FLASH_CTRL_SWTMR;
        EXPECT_EQ(raw_cap_rsh_first(0, 0, 0, 0, 0, 2, nullptr), 0);
        auto fires = M().of("fire");
        ASSERT_EQ(fires.size(), 1u);
        EXPECT_TRUE(fires[0].line14_masked);
        // The strobe's width went to the flash driver; the charge switched off first.
        ASSERT_EQ(M().of("strength").size(), 1u);
        EXPECT_EQ(M().of("strength")[0].cmd, 50u);
        EXPECT_EQ(M().of("charge").size(), 1u);
        EXPECT_TRUE(line14_open());
        // Under 10 us: no strobe at all, and nothing masked.
        ae.strength = 9;
        setup(ae);
        M().cfg.control = FLASH_CTRL_SWTMR;
        EXPECT_EQ(raw_cap_rsh_first(0, 0, 0, 0, 0, 2, nullptr), 0);
        EXPECT_TRUE(logtext::printed("[STB]Disable - flash time(9us)", 300));
        EXPECT_TRUE(M().of("fire").empty());
        for (const auto &c : M().trace)
            EXPECT_FALSE(c.line14_masked) << c.what;
        still_models::uninstall();
    });
    run_ms(30000);
}

TEST_F(RawCapShot, GpioInterruptOnLineGpioPlus64FiresTheStrobe)
{
    start([] {
        raw_cap_ae_info ae = AE_PLAIN;
        ae.strength = 50;
        setup(ae);
        M().cfg.control = FLASH_CTRL_GPIO;
        M().cfg.trig_style = FLASH_TRIG_PULSE;
        M().cfg.gpio = 20;
        M().strobe_gpio = 20;
        irq_table_reset();
        vic_init();
        ktick::vic_enable(ktick::tick_line);
        irq_unmask(RAW_CAP_TIMER3_LINE);
        gpio_init();
        soc::gpio_set_input(20, false);
        EXPECT_EQ(raw_cap_rsh_first(0, 0, 0, 0, 0, 2, nullptr), 0);
        const auto fires = M().of("fire");
        ASSERT_EQ(fires.size(), 1u);
        // Fired from the interrupt of line 84, after the stream was released, inside the shot.
        EXPECT_GT(M().index_of("fire", 1), M().index_of("dev", SENSOR_DEV_RELEASE_STREAM));
        EXPECT_TRUE(fires[0].line14_masked);
        EXPECT_NE(irq_line_get(20 + RAW_CAP_GPIO_IRQ_BASE)->installed, 0);
        EXPECT_TRUE(logtext::printed("[raw_cap] SENSOR_STROBE should be defined", 10));
        soc::gpio_set_input(20, false);
        still_models::uninstall();
    });
    run_ms(30000);
}

void ob_to_5(W *m) { *m = 5; }

TEST_F(RawCapShot, HighIsoOpticalBlackChangeKeepsTheOldModeAndHooksFollowTheMode)
{
    start([] {
        raw_cap_ae_info ae = AE_PLAIN;
        ae.proc_mode = STILL_PROC_HISO;
        setup(ae);
        A().answer(IMG_CMD_RAW_3A_STATE, 1);
        EXPECT_EQ(raw_cap_rsh_first(RAW_CAP_F_RAAA, 0, 0, 0, 0, 2, ob_to_5), 0);
        EXPECT_TRUE(logtext::printed("[OB] Still mode change 2->5", 300));
        ASSERT_GE(A().count(IMG_CMD_STILL_PREPROC), 1u);
        EXPECT_EQ(A().calls_of(IMG_CMD_STILL_PREPROC)[0].p1, 2u);
        // High ISO: kind 1 to the recorder; hook 1 on, 2 and 6 off, on both pipes.
        ASSERT_EQ(R().count(REC_CMD_PP_KIND), 1u);
        EXPECT_EQ(R().calls_of(REC_CMD_PP_KIND)[0].p2, PP_KIND_HISO);
        std::vector<std::vector<UW>> on;
        for (const auto &e : recs()[REC_CMD_POSTPROC_ENABLE])
            if (e[1])
                on.push_back(e);
        // RAAA is allowed and on (mode 3): RAAA (kind 1) and HISO (kind 15) with trigger 2, both pipes.
        ASSERT_EQ(on.size(), 4u);
        EXPECT_EQ(on[0][2], 1u);
        EXPECT_EQ(on[0][1], 2u);
        EXPECT_EQ(on[2][2], 15u);
        // Each hook registered once on each pipe, and enabled there by the identifier that pipe gave.
        ASSERT_EQ(R().count(REC_CMD_POSTPROC_REGISTER), 10u);
        std::map<std::pair<UW, UW>, int> id_of;   // (pipe, identifier it answered), from 10 in order
        std::map<UW, size_t> per_pipe;
        UW id = 10;
        for (const auto &c : R().calls_of(REC_CMD_POSTPROC_REGISTER)) {
            id_of[{c.p1, id++}] = 1;
            per_pipe[c.p1]++;
        }
        EXPECT_EQ(per_pipe[UW(AV_PIPE)], 5u);
        EXPECT_EQ(per_pipe[UW(PHOTO_PIPE)], 5u);
        // Every enable names an identifier its own pipe answered.
        const auto &en = R().calls_of(REC_CMD_POSTPROC_ENABLE);
        ASSERT_EQ(en.size(), recs()[REC_CMD_POSTPROC_ENABLE].size());
        for (size_t i = 0; i < en.size(); i++)
            EXPECT_EQ(id_of.count({en[i].p1, recs()[REC_CMD_POSTPROC_ENABLE][i][0]}), 1u) << i;
        // A second capture's processing mode registers nothing again.
        EXPECT_EQ(raw_cap_config_still_proc_mode(STILL_PROC_LISO), 0);
        EXPECT_EQ(R().count(REC_CMD_POSTPROC_REGISTER), 10u);
        EXPECT_TRUE(logtext::printed("[raw_cap] raaa_mode is enable", 400));
        // A hook outside the list is refused; a registration that fails stays unusable.
        EXPECT_EQ(raw_cap_pp_set(4, true, 2), -1);
        EXPECT_TRUE(logtext::printed("Unknown postproc mode(4)"));
        raw_cap_shot_reset();
        R().on(REC_CMD_POSTPROC_REGISTER, [](UW, UW) { return -1; });
        EXPECT_EQ(raw_cap_config_still_proc_mode(STILL_PROC_LISO), -1);
        EXPECT_TRUE(logtext::printed("raw_cap_liso_postproc_config fail!", 20));
        still_models::uninstall();
    });
    run_ms(30000);
}

TEST_F(RawCapShot, PostProcessHooksSendTheirCommandsWithTheDescriptor)
{
    start([] {
        setup(AE_PLAIN);
        raw_cap_raw_desc d = {.raw_addr = 0xc1000000u, .pitch = 4096, .height = 1080, .compressed = 1};
        const UW pd = static_cast<UW>(reinterpret_cast<uintptr_t>(&d));
        auto &si = testsupport::sensor_img_fake::get();
        raw_cap_hiso_pp(&d);
        EXPECT_TRUE(logtext::printed("[HISO_PP]: src_raw_addr:0xc1000000 pitch:4096, height:1080, compr 1"));
        ASSERT_EQ(si.calls.size(), 4u);
        EXPECT_EQ(si.calls[0], (testsupport::mw_call{SIMG_CMD_HISO_PP_A, 0, pd}));
        EXPECT_EQ(si.calls[3], (testsupport::mw_call{SIMG_CMD_HISO_PP_D, 0, pd}));
        raw_cap_liso_pp(&d);
        raw_cap_miso_pp(&d);
        EXPECT_EQ(si.calls[4].cmd, SIMG_CMD_LISO_PP_A);
        EXPECT_EQ(si.calls[7].cmd, SIMG_CMD_MISO_PP_B);
        raw_cap_raaa_pp(&d);
        raw_cap_hdr_pp(&d);
        EXPECT_EQ(A().calls_of(IMG_CMD_RAW_3A).size(), 1u);
        EXPECT_EQ(A().calls_of(IMG_CMD_HDR_RAW)[0].p1, pd);
        EXPECT_EQ(raw_cap_hdr_pp(nullptr), -1);
        still_models::uninstall();
    });
    run_ms(1000);
}

// What raw capture registers on a pipe is called with the pipe's picture record: each hook reads
// the current raw's buffer, pitch, height and compression from it.
TEST_F(RawCapShot, RegisteredHooksReadTheCurrentRawFromThePipesPictureRecord)
{
    start([] {
        setup(AE_PLAIN);
        static std::vector<rec_postproc_reg> regs;
        regs.clear();
        R().on(REC_CMD_POSTPROC_REGISTER, [](UW, UW p) {
            regs.push_back(*reinterpret_cast<const rec_postproc_reg *>(static_cast<uintptr_t>(p)));
            return int(regs.size() - 1);
        });
        EXPECT_EQ(raw_cap_config_still_proc_mode(STILL_PROC_HISO), 0);
        ASSERT_EQ(regs.size(), 10u);
        rec_postproc_picture rec{};
        rec.pic_table[0] = 0xc0000000u, rec.pic_table[2] = 0xc1000000u;
        rec.cur_pic = 2;
        rec.pitch = 4096, rec.width = 2048, rec.height = 1080, rec.code = 4;   // bit 2: compressed
        const UW r = static_cast<UW>(reinterpret_cast<uintptr_t>(&rec));
        auto &si = testsupport::sensor_img_fake::get();
        si.calls.clear();
        const UW a3 = A().calls_of(IMG_CMD_RAW_3A).size(), hdr = A().calls_of(IMG_CMD_HDR_RAW).size();
        for (const rec_postproc_reg &g : regs) g.fn(r, 2);   // each hook on each of the two pipes
        for (const char *tag : {"HISO_PP", "LISO_PP", "RAAA_PP", "MISO_PP", "HDR_PP"})
            EXPECT_TRUE(logtext::printed(std::string("[") + tag + "]: src_raw_addr:0xc1000000 pitch:4096, height:1080, compr 1"))
                << tag;
        // The commands carry the descriptor, not the record.
        ASSERT_GE(si.calls.size(), 1u);
        EXPECT_NE(si.calls[0].p2, r);
        EXPECT_EQ(A().calls_of(IMG_CMD_RAW_3A).size(), a3 + 2);
        ASSERT_EQ(A().calls_of(IMG_CMD_HDR_RAW).size(), hdr + 2);
        EXPECT_NE(A().calls_of(IMG_CMD_HDR_RAW).back().p1, r);
        EXPECT_EQ(regs[9].fn(0, 0), -1);
        still_models::uninstall();
    });
    run_ms(30000);
}

TEST_F(RawCapShot, FromMemoryRunsSnapMemAndAnswersItsResult)
{
    start([] {
        setup(AE_PLAIN);
        R().answer(REC_CMD_MEM_ENCODE, 7);
        EXPECT_EQ(raw_cap_rsh_first(RAW_CAP_F_FROM_MEMORY, 0, 0, 0, 0, 2, nullptr), 7);
        EXPECT_TRUE(logtext::printed("snap_mem: Start", 20));
        EXPECT_TRUE(logtext::printed("0x4002 7", 4));
        EXPECT_EQ(R().count(REC_CMD_SNAP_MEM_PREP), 1u);
        EXPECT_EQ(recs()[REC_CMD_TIMER_MODE][0], (std::vector<UW>{0, 1, 1, 0}));
        // No exposure of the sensor.
        EXPECT_EQ(M().index_of("dev", SENSOR_DEV_HOLD_STREAM), -1);
        // The photo family's twin: no timer mode.
        R().calls.clear();
        EXPECT_EQ(dsc_snap_rsh_first(RAW_CAP_F_FROM_MEMORY, 0, 0, 0, 0, 2, nullptr), 7);
        EXPECT_TRUE(logtext::printed("Dsc snap_mem: Start", 20));
        EXPECT_EQ(R().count(REC_CMD_TIMER_MODE), 0u);
        still_models::uninstall();
    });
    run_ms(30000);
}

TEST_F(RawCapShot, MechanicalShutterFirstShotRunsTheChosenFlow)
{
    start([] {
        // exp 10000, ssg 200, ro 300: a shutter delay of exp + ssg takes flow 3, its SSG after
        // the shutter was told to close.
        const struct {
            UW msh_dly;
            int flow;
        } cases[] = {{9999, 1}, {10000, 2}, {10200, 3}, {10500, 4}};
        for (const auto &c : cases) {
            setup(AE_PLAIN);
            M().msh_delay = c.msh_dly;
            EXPECT_EQ(raw_cap_msh_first(RAW_CAP_F_MSH, 0, 0, 0, 0, 2, nullptr), 0) << c.msh_dly;
            EXPECT_EQ(raw_cap_last_flow(), c.flow) << c.msh_dly;
            const int close = M().index_of("msh_move", MSH_MOVE_CLOSE);
            const int ssg = M().index_of("dev", SENSOR_DEV_STILL_EXPOSE);
            const int standby = M().index_of("msh_move", MSH_MOVE_STANDBY);
            ASSERT_GE(close, 0) << c.msh_dly;
            ASSERT_GE(ssg, 0) << c.msh_dly;
            EXPECT_LT(standby, ssg);
            if (c.flow <= 2) {
                EXPECT_LT(ssg, close) << c.msh_dly;
                // The shutter closes msh_dly before the exposure ends: after SSG + spare (+ exp - msh_dly).
                const soc::sim_time gap = M().trace[size_t(close)].at - M().trace[size_t(ssg)].at;
                const UW want = c.flow == 1 ? 200 + 10000 - c.msh_dly : 200 + 10000 - c.msh_dly;
                EXPECT_GE(gap, want * soc::us) << c.msh_dly;
                EXPECT_LT(gap, (want + 20) * soc::us) << c.msh_dly;
            } else {
                EXPECT_LT(close, ssg) << c.msh_dly;
                const soc::sim_time gap = M().trace[size_t(ssg)].at - M().trace[size_t(close)].at;
                const UW want = c.flow == 3 ? c.msh_dly - 10200 : c.msh_dly - 10500 + 300;
                EXPECT_GE(gap, want * soc::us) << c.msh_dly;
                EXPECT_LT(gap, (want + 20) * soc::us) << c.msh_dly;
            }
            EXPECT_TRUE(logtext::printed("Exp_dly_flow(" + std::to_string(c.flow) + ") Start", 200));
            // Timed on timer 3: line 14 masked for the shot, open again after.
            EXPECT_TRUE(M().trace[size_t(ssg)].line14_masked);
            EXPECT_TRUE(line14_open());
        }
        // A shutter that never gets ready aborts the shot before the DSP is asked for anything.
        setup(AE_PLAIN);
        M().shutter_busy = -1;
        EXPECT_EQ(raw_cap_msh_first(RAW_CAP_F_MSH, 0, 0, 0, 0, 2, nullptr), -1);
        EXPECT_TRUE(logtext::printed("[MSH]Shutter never ready, shot aborted", 10));
        EXPECT_EQ(R().count(REC_CMD_STILL_START), 0u);
        EXPECT_EQ(M().index_of("dev", SENSOR_DEV_STILL_EXPOSE), -1);
        EXPECT_TRUE(line14_open());
        still_models::uninstall();
    });
    run_ms(60000);
}

TEST_F(RawCapShot, FollowingShotsAndTheFollowingConfiguration)
{
    start([] {
        setup(AE_PLAIN);
        ASSERT_EQ(raw_cap_rsh_first(0, 0, 0, 0, 0, 2, nullptr), 0);
        M().trace.clear();
        // A full following shot: timed on timer 3, no new timer mode.
        const size_t tm = R().count(REC_CMD_TIMER_MODE);
        EXPECT_EQ(raw_cap_rsh_following(RAW_CAP_F_FOLLOWING, 0, 1, 0, 0, 2, nullptr), 0);
        EXPECT_EQ(R().count(REC_CMD_TIMER_MODE), tm);
        EXPECT_TRUE(logtext::printed("Rsh following: start 1", 400));
        EXPECT_TRUE(logtext::printed("Following: leave", 3));
        const int hold = M().index_of("dev", SENSOR_DEV_HOLD_STREAM);
        ASSERT_GE(hold, 0);
        EXPECT_TRUE(M().trace[size_t(hold)].line14_masked);
        EXPECT_TRUE(line14_open());
        // Compact: no new AE information.
        const size_t ae = A().count(IMG_CMD_STILL_AE_INFO);
        EXPECT_EQ(raw_cap_rsh_following(RAW_CAP_F_FOLLOWING, 0, 2, RAW_CAP_OPT_COMPACT, 0, 2, nullptr), 0);
        EXPECT_EQ(A().count(IMG_CMD_STILL_AE_INFO), ae);
        EXPECT_TRUE(logtext::printed("Rsh following_compact: start 2", 400));
        // The following configuration asks for index + 1 and sets gain and shutter.
        M().trace.clear();
        EXPECT_EQ(raw_cap_following_config(5, 1), 0);
        EXPECT_EQ(A().calls_of(IMG_CMD_STILL_AE_INFO).back().p1, 6u);
        EXPECT_EQ(M().trace[size_t(M().index_of("set", SENSOR_CFG_AUX, 0, SENSOR_AUX_6_ITEM))].v,
                  (std::vector<UW>{SENSOR_AUX_6_ITEM, 1}));
        EXPECT_EQ(M().trace[size_t(M().index_of("set", SENSOR_SET_GAIN))].v, (std::vector<UW>{20}));
        EXPECT_EQ(M().trace[size_t(M().index_of("set", SENSOR_SET_SHUTTER))].v, (std::vector<UW>{1000, 1}));
        EXPECT_TRUE(logtext::printed("Following: config 1000 20 3", 3));
        // A mechanical-shutter following shot refuses a first-shot flags word.
        EXPECT_EQ(raw_cap_msh_following(RAW_CAP_F_MSH, 0, 1, 0, 0, 2, nullptr), -1);
        EXPECT_TRUE(logtext::printed("Msh following: Wrong capture mode!", 3));
        still_models::uninstall();
    });
    run_ms(60000);
}

TEST_F(RawCapShot, PhotoFamilyConfiguresTheSensorFirstAndUsesNoTimerMode)
{
    start([] {
        setup(AE_PLAIN);
        EXPECT_EQ(dsc_snap_rsh_first(0, 0, 0, 0, 0, 2, nullptr), 0);
        EXPECT_EQ(R().count(REC_CMD_TIMER_MODE), 0u);
        EXPECT_EQ(R().count(REC_CMD_STILL_START), 1u);
        EXPECT_TRUE(logtext::printed("[DSC]~~~sensor_config", 400));
        EXPECT_TRUE(logtext::printed("0x4102~~ 0", 400));
        EXPECT_TRUE(logtext::printed("Dsc rsh first: leave", 3));
        // Only the RAAA and HDR hooks are the photo family's, once on each pipe.
        EXPECT_EQ(R().count(REC_CMD_POSTPROC_REGISTER), 4u);
        // The sensor's still mode is set before the still initialisation.
        EXPECT_LT(M().index_of("set", SENSOR_CFG_STILL_MODE), M().index_of("dev", SENSOR_DEV_STILL_INIT));
        still_models::uninstall();
    });
    run_ms(60000);
}

}  // namespace
