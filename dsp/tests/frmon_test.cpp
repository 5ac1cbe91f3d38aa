// The VDSP frame-rate monitor against the DSP model in ENCODE with a running H.264 stream: quiet
// while the VDSPs keep their period, a late event when the model drops VDSPs, a lost event when
// it stops them for longer than the time-out, an early event when the frames come faster than
// the set frame timing; its parameters and slots through the monitor registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "dsp/dsp_mon.h"
#include "dsp/iavobj.h"
#include "mwsys/registry.h"
#include "mwsys/syscmd.h"
#include "soc/dsp_model.h"
#include "boot_cmdline.h"
#include "system/mw_startup.h"
#include "vdsp_fixture.h"

using namespace dsptest;

namespace {

UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

std::vector<int> &events()
{
    static std::vector<int> e;
    return e;
}
int &hook_calls()
{
    static int n;
    return n;
}
void on_event(int e) { events().push_back(e); }
void on_vdsp() { hook_calls()++; }

// The audio input and the recorder as AV sync sees them.
struct av_double {
    std::vector<UW> up, down;
    UW pending_drop = 0;
    std::vector<std::pair<UW, UW>> rec;   // {command, p1}
};
av_double &avd()
{
    static av_double d;
    return d;
}
UW freq() { return 48000; }
int up(UW n) { avd().up.push_back(n); return 0; }
int down(UW n) { avd().down.push_back(n); return 0; }
UW pending() { return avd().pending_drop; }
int rec_cmd(UW cmd, UW p1, UW)
{
    avd().rec.push_back({cmd, p1});
    return 0;
}
int zero() { return 0; }
int zero3(UW, UW, UW) { return 0; }
int zero1(UW) { return 0; }
const mw_component_ops recorder_ops = {zero, zero, zero, zero3, zero3, rec_cmd, zero1};
const frmon_audio_ops audio_ops = {freq, up, down, pending};

class Frmon : public Vdsp {
protected:
    UW h_ = 0;

    static int mon(UW cmd, UW h, UW p = 0) { return mw_monitor_cmd(cmd, h, p); }
    int timing(UW scale, UW rate) const
    {
        const UW t[4] = {0, scale, rate, 1};
        return mon(MON_SET_TIMING, h_, u(t));
    }

    // The DSP encoding at 30 frames per second and the monitor created, timed to 1/30 s,
    // started and validated, with one event callback and one arrival hook.
    void begin()
    {
        events().clear();
        hook_calls() = 0;
        boot();
        ASSERT_TRUE(to_encode());
        dly_tsk(100);
        ASSERT_EQ(iav_init(), 0);
        const int obj = iavobj_create(32 * 16384, 256 * BITS_INFO_SIZE);
        ASSERT_GT(obj, 0);
        ASSERT_GE(start_h264_encode(UW(obj), 320, 240), 0);
        int type = -1;
        ASSERT_GE(VQP_system_cmd(0xb0001131u, u(&frmon_vdsp_ops), u(&type)), 0);
        ASSERT_EQ(mon(MON_CREATE, UW(type), u(&h_)), 0);
        ASSERT_EQ(timing(1, 30), 0);
        static frmon_callback cb = {on_event, 1};
        static frmon_hook hook = {on_vdsp};
        ASSERT_EQ(mon(MON_REGISTER, h_, u(&cb)), 0);
        ASSERT_EQ(mon(MON_ADD_HOOK, h_, u(&hook)), 0);
        ASSERT_EQ(mon(MON_START, h_), 0);
        ASSERT_EQ(mon(MON_REVALIDATE, h_), 0);
    }

    void run(std::function<void()> body) { run_encoding(std::move(body), 20000); }
};

TEST_F(Frmon, SteadyVdspsAreQuietDroppedOnesAreLateAMissingRunIsLostAndFastFramesAreEarly)
{
    ASSERT_NO_FATAL_FAILURE(run([&] {
        ASSERT_NO_FATAL_FAILURE(begin());
        // 12288000 ticks / 30: the period, and the deviation threshold at 200 %.
        EXPECT_DOUBLE_EQ(frmon_vdsp_period(), 409600.0);
        EXPECT_EQ(frmon_vdsp_deviation_ticks(), 819200u);
        dly_tsk(1000);
        EXPECT_TRUE(events().empty());
        EXPECT_GE(hook_calls(), 25);

        // Six frame periods without a VDSP: the next one is five or six frames late.
        soc::dsp_model_faults().vdsp_lost = true;
        dly_tsk(200);
        soc::dsp_model_faults().vdsp_lost = false;
        dly_tsk(500);
        EXPECT_EQ(events(), std::vector<int>{FRMON_EV_LATE});
        EXPECT_TRUE(log_has("ticks late, which is"));
        EXPECT_TRUE(log_has("Dropped 5 frame(s)") || log_has("Dropped 6 frame(s)")) << log_tail(40);

        // No VDSP for longer than the time-out: lost, then late when they come back.
        events().clear();
        soc::dsp_model_faults().vdsp_lost = true;
        dly_tsk(1500);
        soc::dsp_model_faults().vdsp_lost = false;
        dly_tsk(500);
        EXPECT_EQ(events(), (std::vector<int>{FRMON_EV_LOST, FRMON_EV_LATE}));
        EXPECT_TRUE(log_has("ZELV_FRMON_VDSP: lost VDSP more than 1000ms"));

        // The monitor told 10 frames per second while 30 come: early within a few VDSPs.
        events().clear();
        ASSERT_EQ(timing(1, 10), 0);
        dly_tsk(300);
        ASSERT_FALSE(events().empty());
        EXPECT_EQ(events()[0], FRMON_EV_EARLY);
        EXPECT_TRUE(log_has("Frames arrived earlier than expected, theoretic frate: 10.000000frm/sec."));

        // Stopped, the monitor no longer looks, not even at a lost VDSP.
        ASSERT_EQ(mon(MON_STOP, h_), 0);
        dly_tsk(100);
        events().clear();
        const int hooks = hook_calls();
        soc::dsp_model_faults().vdsp_lost = true;
        dly_tsk(1500);
        soc::dsp_model_faults().vdsp_lost = false;
        EXPECT_TRUE(events().empty());
        EXPECT_LE(hook_calls(), hooks + 1);
        EXPECT_TRUE(soc::dsp_model_errors().empty());
    }));
}

// AV sync over a recording: the AV frame timing or the frame offset set off from what the
// encoder really does, so that after the settling frames and one check interval (4 s) the
// stamps are off the frame count by more than the tolerance (150 ms).
struct av_case {
    const char *name;
    UW av_rate;          // the AV pair is 1/av_rate s
    UW offset;           // kind 1 offset numerator (denominator 1); 0: none
    UW pending;          // samples the audio input still has to drop
    bool early;
    UW lo, hi;           // the correction's samples
    UW repeats;          // frames the recorder is told to repeat (0: none told)
};

class FrmonAv : public Frmon {
protected:
    void av_run(const av_case &c)
    {
        SCOPED_TRACE(c.name);
        avd() = av_double{};
        avd().pending_drop = c.pending;
        ASSERT_NO_FATAL_FAILURE(run([&] {
            ASSERT_NO_FATAL_FAILURE(begin());
            int idx = -1;
            ASSERT_EQ(mw_role_register(MW_ROLE_RECORDER, &recorder_ops, &idx), 0);
            const UW pair[4] = {0, 1, c.av_rate, 2};
            ASSERT_EQ(mon(MON_SET_TIMING, h_, u(pair)), 0);
            // Not allowed: nothing starts.
            EXPECT_EQ(mon(MON_AV_START, h_, 0), 0);
            ASSERT_EQ(mon(MON_AV_ALLOW, h_, 1), 0);
            EXPECT_EQ(mon(MON_AV_START, h_, 0), -1);   // no audio input yet
            EXPECT_TRUE(log_has("ZELV_FRMON_AVSYNC: no audio input was registered"));
            frmon_set_audio_ops(&audio_ops);
            const UW offset[3] = {1, c.offset, 1};
            ASSERT_EQ(mon(MON_AV_START, h_, c.offset ? u(offset) : 0), 0);
            dly_tsk(5500);
            ASSERT_EQ(mon(MON_AV_FINISH, h_), 0);
            frmon_set_audio_ops(nullptr);
        }));
        EXPECT_TRUE(std::find(events().begin(), events().end(), FRMON_EV_AVSYNC) != events().end());
        const std::vector<UW> &got = c.early ? avd().up : avd().down;
        ASSERT_FALSE(got.empty()) << log_tail(30);
        EXPECT_GE(got[0], c.lo);
        EXPECT_LE(got[0], c.hi);
        EXPECT_TRUE((c.early ? avd().down : avd().up).empty());
        EXPECT_TRUE(log_has(c.early ? "(Video is early)" : "(Video is late)"));
        std::vector<UW> repeats;
        for (const auto &r : avd().rec)
            if (r.first == REC_AV_REPEAT) repeats.push_back(r.second);
        // The finish always ends with "repeat nothing".
        ASSERT_FALSE(repeats.empty());
        EXPECT_EQ(repeats.back(), 0u);
        if (c.repeats) {
            ASSERT_GE(repeats.size(), 2u);
            EXPECT_EQ(repeats[0], c.repeats);
        } else {
            EXPECT_EQ(repeats.size(), 1u);
        }
        EXPECT_TRUE(log_has("dropped audio smp: "));
    }
};

// 100 frames of 1/25 s expected, 100 of 1/30 s came: 8,110,080 ticks (the anchor starts one frame-time difference back), 31,680 samples early.
TEST_F(FrmonAv, VideoEarlyIsCorrectedByAudioUpsampling)
{
    av_run(av_case{"video early", 25, 0, 0, true, 31680, 31680, 0});
}

// n counts 30 of every 33 frames: 12 frames (19,200 samples) late, dropped by the audio.
TEST_F(FrmonAv, VideoLateIsCorrectedByAudioDrops)
{
    av_run(av_case{"video late", 30, 3, 0, false, 19200, 19200, 0});
}

// The same with the audio behind on its drops: 11 frames repeated, one frame's rest (1,600) dropped.
TEST_F(FrmonAv, VideoLateWithTheAudioBehindRepeatsFrames)
{
    av_run(av_case{"video late, frames repeated", 30, 3, 5000, false, 1600, 1600, 11});
}

TEST_F(Frmon, ParametersSlotsAndInstancesThroughTheRegistry)
{
    ASSERT_NO_FATAL_FAILURE(run([&] {
        int type = -1;
        ASSERT_GE(VQP_system_cmd(0xb0001131u, u(&frmon_vdsp_ops), u(&type)), 0);
        ASSERT_EQ(mon(MON_CREATE, UW(type), u(&h_)), 0);
        EXPECT_EQ(h_, UW(type));
        UW other = 0;
        EXPECT_EQ(mon(MON_CREATE, UW(type), u(&other)), -1);
        EXPECT_TRUE(log_has("ZELV frmon vdsp has too many instances"));

        struct { UW id, def, set; } table[] = {
            {FRMON_PARAM_DEVIATION, 200, 300}, {FRMON_PARAM_LOST_MS, 1000, 400}, {FRMON_PARAM_LATE, 101, 150}};
        for (const auto &c : table) {
            UW v = 0;
            UW get[2] = {c.id, u(&v)};
            ASSERT_EQ(mon(MON_GET_PARAM, h_, u(get)), 0);
            EXPECT_EQ(v, c.def) << std::hex << c.id;
            const UW set[2] = {c.id, c.set};
            ASSERT_EQ(mon(MON_SET_PARAM, h_, u(set)), 0);
            ASSERT_EQ(mon(MON_GET_PARAM, h_, u(get)), 0);
            EXPECT_EQ(v, c.set);
        }
        // The deviation percent moves the threshold: 300 % of the default 29.97 Hz period.
        EXPECT_EQ(frmon_vdsp_deviation_ticks(), UW(12288000.0 * 6006 / 180000 * 300 / 100.0));
        const UW delay[2] = {FRMON_PARAM_VALID_DELAY, 0xffff};
        EXPECT_EQ(mon(MON_SET_PARAM, h_, u(delay)), 0);
        UW v = 0, get[2] = {FRMON_PARAM_VALID_DELAY, u(&v)};
        EXPECT_EQ(mon(MON_GET_PARAM, h_, u(get)), -1);
        const UW bad[2] = {0xb1002099u, 1};
        EXPECT_EQ(mon(MON_SET_PARAM, h_, u(bad)), -1);
        EXPECT_TRUE(log_has("ZELV_FRMON_VDSP didn't have parameter 0xb1002099"));
        const UW which[4] = {0, 1, 30, 3};
        EXPECT_EQ(mon(MON_SET_TIMING, h_, u(which)), 0);
        EXPECT_TRUE(log_has("unknown which monitor parma assign"));
        EXPECT_EQ(mon(0xb1001099u, h_), -1);
        EXPECT_TRUE(log_has("ZELV_FRMON_VDSP: unknown monitor command b1001099"));

        static frmon_callback cbs[4] = {};
        static frmon_hook hooks[5] = {};
        for (int i = 0; i < 3; i++) EXPECT_EQ(mon(MON_REGISTER, h_, u(&cbs[i])), i);
        EXPECT_EQ(mon(MON_REGISTER, h_, u(&cbs[3])), -1);
        EXPECT_EQ(mon(MON_ENABLE, h_, 2), 0);
        EXPECT_EQ(cbs[2].enabled, 1u);
        EXPECT_EQ(mon(MON_DISABLE, h_, 2), 0);
        EXPECT_EQ(cbs[2].enabled, 0u);
        EXPECT_EQ(mon(MON_ENABLE, h_, 3), -1);
        EXPECT_EQ(mon(MON_UNREGISTER, h_, u(&cbs[1])), 0);
        EXPECT_EQ(mon(MON_UNREGISTER, h_, u(&cbs[1])), -1);
        EXPECT_EQ(mon(MON_REGISTER, h_, u(&cbs[3])), 1);
        for (int i = 0; i < 4; i++) EXPECT_EQ(mon(MON_ADD_HOOK, h_, u(&hooks[i])), i);
        EXPECT_EQ(mon(MON_ADD_HOOK, h_, u(&hooks[4])), -1);
        EXPECT_EQ(mon(MON_DEL_HOOK, h_, u(&hooks[4])), -1);
        EXPECT_EQ(mon(MON_DEL_HOOK, h_, u(&hooks[0])), 0);

        // Deleted, the instance is free for the next create.
        EXPECT_EQ(mon(MON_DELETE, h_), 0);
        EXPECT_EQ(mon(MON_CREATE, UW(type), u(&other)), 0);
    }));
}

}  // namespace

namespace {

int &reboots()
{
    static int n;
    return n;
}
void on_reboot() { reboots()++; }
struct typed {
    std::string line;
    UW at;
};
std::vector<typed> &lines()
{
    static std::vector<typed> v;
    return v;
}
int type_line(const char *l)
{
    lines().push_back({l, UW(soc::now() / soc::ms)});
    return 0;
}

// The application's set-up: monitors 0, 1 and 6 (9 only with "arm_mon"); with "vdsp_mon" a lost
// VDSP reboots, and with or without it the lost-VDSP dump types its seven lines once; the YUV-lock
// handle reports once.
TEST_F(Frmon, SetupRebootsOnALostVdspOnlyWithVdspMon)
{
    for (const char *line : {"vdsp_mon=enable", "arm_mon=disable"}) {
        SCOPED_TRACE(line);
        reboots() = 0;
        const bool vdsp_mon = std::string(line) == "vdsp_mon=enable";
        ASSERT_NO_FATAL_FAILURE(run([&] {
            coretest::hand_over_cmdline(line);
            boot();
            ASSERT_TRUE(to_encode());
            dly_tsk(100);
            ASSERT_EQ(iav_init(), 0);
            const int obj = iavobj_create(32 * 16384, 256 * BITS_INFO_SIZE);
            ASSERT_GE(start_h264_encode(UW(obj), 320, 240), 0);
            static int recorder_calls;
            recorder_calls = 0;
            static const mw_component_ops rec = {zero, zero, zero, zero3, zero3,
                                                 [](UW cmd, UW, UW) { recorder_calls += cmd == REC_YUV_UNLOCKED; return 0; },
                                                 zero1};
            int idx = -1;
            ASSERT_EQ(mw_role_register(MW_ROLE_RECORDER, &rec, &idx), 0);
            mon_set_reboot(on_reboot);
            mon_set_type_line(type_line);
            lines().clear();
            UW slot = 0;
            VQP_system_cmd(0xb0001083u, u(&slot), 0);   // the active card: drive A
            const UW arm_before = get_mw_monitor(9);
            ASSERT_EQ(mw_monitor_setup(), 0);
            EXPECT_NE(get_mw_monitor(0), MW_NO_HANDLE);
            EXPECT_EQ(get_mw_monitor(1), 0u);   // the YUV-lock handle's slot
            const UW fr = get_mw_monitor(6);
            EXPECT_NE(fr, MW_NO_HANDLE);
            EXPECT_EQ(get_mw_monitor(9), arm_before);   // no "arm_mon" "enable"
            ASSERT_EQ(mw_monitor_cmd(MON_REVALIDATE, fr, 0), 0);
            dly_tsk(1000);
            EXPECT_EQ(recorder_calls, 1);
            EXPECT_TRUE(log_has("YUV signal is unlocked"));
            soc::dsp_model_faults().vdsp_lost = true;
            dly_tsk(1200);
            soc::dsp_model_faults().vdsp_lost = false;
            dly_tsk(7000);   // the dump's steps
            mon_set_reboot(nullptr);
            mon_set_type_line(nullptr);
        }));
        EXPECT_EQ(reboots(), vdsp_mon ? 1 : 0);
        EXPECT_EQ(log_has("LOST VDSP!!!!! Start to Reboot!!!"), vdsp_mon);
        EXPECT_TRUE(log_has("ZELV_FRMON_VDSP: lost VDSP more than 1000ms", 400));
        // The dump runs once, after the reboot callback, its lines spaced by their sleeps.
        const char *want[] = {"vin info parse > A:\\vin_info_parse.log", "vin info dump > A:\\vin_info_dump.log",
                              "t dspinfo drvdump A:\\drv_dump.log",     "vin irq 1 > A:\\vin_irq_1.log",
                              "dmesg dsp -4096 >> A:\\dsp1.log",        "t dspinfo pcdump > A:\\dsp_pc.log",
                              "dmesg dsp -4096 >> A:\\dsp2.log"};
        const UW gaps[] = {500, 500, 500, 1500, 2000, 500};
        ASSERT_EQ(lines().size(), 7u);
        for (size_t i = 0; i < 7; i++) EXPECT_EQ(lines()[i].line, want[i]);
        for (size_t i = 0; i < 6; i++) EXPECT_EQ(lines()[i + 1].at - lines()[i].at, gaps[i]) << i;
        EXPECT_TRUE(log_has("vdsp_lost callback!!! Start to Reboot!!!", 400));
        if (!vdsp_mon) break;
        TearDown();
        SetUp();
    }
}

TEST_F(Frmon, CallbacksSayWhatHappened)
{
    ASSERT_NO_FATAL_FAILURE(run([&] {
        mon_set_reboot(on_reboot);
        reboots() = 0;
        vdsp_monitor_callback(FRMON_EV_LATE);
        vdsp_monitor_callback(FRMON_EV_EARLY);
        vdsp_monitor_callback(9);
        _dsp_auto_dump_callback(FRMON_EV_EARLY);
        EXPECT_EQ(reboots(), 0);
        vdsp_monitor_callback(FRMON_EV_LOST);
        EXPECT_EQ(reboots(), 1);
        mon_set_reboot(nullptr);
        vdsp_monitor_callback(FRMON_EV_LOST);
        EXPECT_TRUE(log_has("vdsp_monitor_callback: no reboot was registered"));
    }));
    for (const char *l : {"VDSP LATE!!!!!", "VDSP EARLY!!!!!", "Undefined callback in vdsp monitor!!", "vdsp_eraly callback"})
        EXPECT_TRUE(log_has(l)) << l;
}

}  // namespace
