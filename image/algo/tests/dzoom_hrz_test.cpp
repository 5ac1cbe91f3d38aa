// The digital zoom's read-out windows against a scripted sensor driver (the driver list's empty
// entry, selected on channel 0): the window of each factor, the step ranges, the staged change
// between windows, a driver without stages, a failing crop detection, a window without a size,
// and the stereo drift path.
#include <array>

#include "img_fixture.h"
#include "aaa/sensor.h"
#include "imgalgo/img_dzoom.h"
#include "../img_internal.h"

using namespace imgtest;
using imgalgo::EIS_CMD_STATE;
using imgalgo::SIMG_AAA_VIN_INFO;
using imgalgo::SIMG_CAP_WINDOW;
using imgalgo::SIMG_S3D_WINDOW;

namespace {

// The scripted driver: a zoom-information table, a stage count, and a record of its stage events.
struct script {
    static inline sensor_dzoom_info info{};
    static inline int info_result = 0;
    static inline int fail_window = -1;   // a window whose mode information fails
    static inline UW stages = 4;
    static inline UW holds = 0;
    static inline std::vector<UW> events;
    static inline std::vector<sensor_mode_switch_script> scripts;

    static void reset()
    {
        info = {};
        info_result = 0;
        fail_window = -1;
        stages = 4;
        holds = 0;
        events.clear();
        scripts.clear();
    }
    static void window(UW i, UH w, UH h, UB hn, UB vn, UH field)
    {
        sensor_dzoom_entry &e = info.entry[i];
        e.width = w, e.height = h, e.field = field;
        e.h_num = hn, e.h_den = 1, e.v_num = vn, e.v_den = 1;
        for (UW k = 0; k < 5; k++) e.window[k] = 100 * (i + 1) + k;
        info.count = i + 1 > info.count ? i + 1 : info.count;
    }

    static int dev_get(const sensor_drv *, UW, UW cmd, const void *, void *out)
    {
        if (cmd != SENSOR_CMD_GET_REFLECTION_TIMING) return SENSOR_ERR_UNKNOWN_CMD;
        sensor_reflection_timing rt{};
        rt.shutter_latency = 2;
        memcpy(out, &rt, sizeof rt);
        return 0;
    }
    static int mode_get(const sensor_drv *, UW, UW cmd, const void *, void *out)
    {
        if (cmd == SENSOR_CMD_MODE_REQUEST_MODE_SWITCH) {
            sensor_mode_switch_ans a{};
            a.accepted = 1;
            a.stages = stages;
            memcpy(out, &a, sizeof a);
            return 0;
        }
        if (cmd != SENSOR_CMD_MODE_GET_MODE_SWITCH_MSG) return SENSOR_ERR_UNKNOWN_CMD;
        sensor_mode_switch_msg m{};
        m.stages_done = holds;
        memcpy(out, &m, sizeof m);
        return 0;
    }
    static int mode_set(const sensor_drv *, UW, UW cmd, const void *in, void *)
    {
        if (cmd != SENSOR_CMD_MODE_SWITCH) return SENSOR_ERR_UNKNOWN_CMD;
        const UW ev = *static_cast<const UW *>(in);
        events.push_back(ev);
        holds += ev == DZ_HOLD_EVENT;
        return 0;
    }
    static int cfg_get(const sensor_drv *, UW, UW cmd, const void *in, void *out)
    {
        if (cmd == SENSOR_CMD_CFG_GET_DZOOM_INFO) {
            if (info_result) return info_result;
            memcpy(out, &info, sizeof info);
            return 0;
        }
        if (cmd != SENSOR_CMD_CFG_GET_MODE_INFO) return SENSOR_ERR_UNKNOWN_CMD;
        const UW *w = static_cast<const UW *>(in);
        if (w[2] == 1 && int(w[1]) == fail_window) return SENSOR_ERR_ARG;
        sensor_mode_info mi{};
        mi.rate = {30, 1, 1};
        mi.data_bits = w[2] == 1 ? 0x40 + w[1] : 12;
        memcpy(out, &mi, sizeof mi);
        return 0;
    }
    static int cfg_set(const sensor_drv *, UW, UW cmd, const void *in, void *)
    {
        if (cmd != SENSOR_CMD_CFG_SET_MODE_SWITCH_SCRIPT) return SENSOR_ERR_UNKNOWN_CMD;
        scripts.push_back(*static_cast<const sensor_mode_switch_script *>(in));
        return 0;
    }
    static constexpr sensor_drv drv = {
        "hrz_script", nullptr, nullptr, dev_get, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, mode_get, mode_set, cfg_get, cfg_set,
    };
};

// A table of 80 steps of 1.0 + step / 32.
struct table {
    static int info(img_dzoom_info *i)
    {
        i->step_count = 80, i->max_zf = 0x780000;
        return 0;
    }
    static int factor(UW step, uint64_t *f)
    {
        *f = 0x10000ull + uint64_t(step) * 0x800;
        return 0;
    }
    static constexpr img_dzoom_table desc{info, factor};
};
constexpr UW factor_of(UW step) { return 0x10000u + step * 0x800u; }

struct applied {
    UW h, v;
};

class DzoomHrz : public Img {
protected:
    std::vector<applied> sent;

    // Three windows: 1344 x 760 binned 2:1 (2688 x 1520 of the sensor), 1920 x 1080 and 1344 x 760
    // unbinned. Window 1 needs 1.4 x 1.4074, window 2 needs 2.0.
    static void three_windows()
    {
        script::window(0, 1344, 760, 2, 2, 0x11);
        script::window(1, 1920, 1080, 1, 1, 0x22);
        script::window(2, 1344, 760, 1, 1, 0x33);
    }
    void setup()
    {
        sensor_get_drv_list()->drv[1] = &script::drv;
        ASSERT_EQ(sensor_select_driver(0, "hrz_script"), 0);
        ASSERT_EQ(img_dzoom_ops.init(), 0);
        fk.on("simg", SIMG_DZOOM_SET, [this](UW p1, UW) {
            const UW *r = reinterpret_cast<const UW *>(uintptr_t(p1));
            sent.push_back({r[1], r[2]});
            return 0;
        });
    }
    void TearDown() override
    {
        sensor_release_driver(0);
        sensor_get_drv_list()->drv[1] = nullptr;
        Img::TearDown();
    }
    static int cmd(UW c, const void *p = nullptr, UW p2 = 0) { return img_dzoom_ops.command(c, u(p), p2); }
    static int vin_and_table(UW rec = 0)
    {
        const int r = img_dzoom_ops.command(DZ_CMD_VIN_CHANGE, 0, rec);
        return r < 0 ? r : cmd(DZ_CMD_REG_TABLE, &table::desc);
    }
    static int index()
    {
        UB i = 0xee;
        return cmd(DZ_CMD_HRZ_INDEX, &i) == 0 ? i : -1;
    }
    static std::array<UH, 4> range()
    {
        std::array<UH, 4> r{};
        cmd(DZ_CMD_RANGE, r.data());
        return r;
    }
    static bool busy()
    {
        img_dzoom_status s{};
        cmd(DZ_CMD_STATUS, &s);
        return s.busy;
    }
    static void frame() { cmd(DZ_CMD_HANDLER); }
    static int jump(UW step)
    {
        const img_dzoom_jump_req r{step, 0, 0};
        return cmd(DZ_CMD_JUMP, &r);
    }
    // Frames until the zoom is at rest (at most 20).
    static int frames_to_rest()
    {
        int n = 0;
        for (; n < 20 && busy(); n++) frame();
        return n;
    }
};

}  // namespace

// The window of a factor is the highest whose two ratios do not exceed it; each window gets the
// run of steps that map to it; the zoom sent is divided by the window's ratios.
TEST_F(DzoomHrz, EachStepTakesTheHighestWindowItsFactorReaches)
{
    run([this] {
        script::reset();
        three_windows();
        setup();
        ASSERT_EQ(vin_and_table(), 0);
        EXPECT_EQ(index(), 0);
        EXPECT_EQ(range(), (std::array<UH, 4>{0, 14, 0, 0x0202})) << "the low half of the packed word";
        script::stages = 0;   // no staged change: each jump lands in its frame
        struct {
            UW step;
            int window;
            UW first, steps;
        } rows[] = {
            {13, 0, 0, 14},    // 1.406: above 1.4 across but below 1.4074 down
            {14, 1, 14, 18},   // 1.4375
            {31, 1, 14, 18},
            {32, 2, 32, 48},   // 2.0
            {79, 2, 32, 48},
            {0, 0, 0, 14},
        };
        const UW ratio_h[] = {0x10000, 0x16666, 0x20000}, ratio_v[] = {0x10000, 0x1684b, 0x20000};
        for (const auto &r : rows) {
            SCOPED_TRACE(r.step);
            sent.clear();
            ASSERT_EQ(jump(r.step), 0);
            frames_to_rest();
            EXPECT_EQ(index(), r.window);
            const std::array<UH, 4> rg = range();
            EXPECT_EQ(rg[0], r.step - r.first) << "offset in the range";
            EXPECT_EQ(rg[1], r.steps);
            EXPECT_EQ(rg[2], r.first);
            ASSERT_FALSE(sent.empty());
            const uint64_t z = factor_of(r.step);
            EXPECT_EQ(sent.back().h, UW((z << 16) / ratio_h[r.window]));
            EXPECT_EQ(sent.back().v, UW((z << 16) / ratio_v[r.window]));
        }
        // With the switch off every step stays in the first window and the factor goes whole.
        ASSERT_EQ(cmd(DZ_CMD_SET_HRZOOM, nullptr, 0), 0);
        frames_to_rest();
        ASSERT_EQ(jump(40), 0);
        frames_to_rest();
        EXPECT_EQ(index(), 0);
        EXPECT_EQ(sent.back().h, factor_of(40));
        const img_dzoom_move_req adv{0, 0, 5, 2, 0x8000, 0};
        EXPECT_EQ(cmd(DZ_CMD_ADV_MOVE, &adv), 0) << "allowed while the switch is off";
        frames_to_rest();
        ASSERT_EQ(cmd(DZ_CMD_SET_HRZOOM, reinterpret_cast<void *>(1), 0), 0);
        frames_to_rest();
        EXPECT_EQ(cmd(DZ_CMD_ADV_MOVE, &adv), -1);
        EXPECT_TRUE(printed("Cannot issue adv_dzoom when HRZoom is enabled"));
        // While the exposure module switches slow shutter a window change waits a frame at a time.
        static bool switching;
        const img_aaa_service *fake = img_aaa_service_get();
        img_aaa_service svc = *fake;
        svc.exp_ss_switching = [] { return switching ? 1 : 0; };
        img_aaa_service_register(&svc);
        switching = true;
        const int from = index();
        ASSERT_EQ(jump(from == 2 ? 0 : 79), 0);
        for (int i = 0; i < 3; i++) frame();
        EXPECT_TRUE(printed("Delay one vsync until SSH done"));
        EXPECT_TRUE(busy());
        EXPECT_EQ(index(), -1) << "still jumping";
        switching = false;
        frames_to_rest();
        EXPECT_EQ(index(), from == 2 ? 0 : 2);
        img_aaa_service_register(fake);
    });
}

// A change runs the stages from the sensor's count down to 0, one a frame, each holding the sensor,
// waiting for the start of frame and releasing it; stage 3 moves the capture geometry to the new
// window. A count other than 3 or 4 is reported and the change goes on; a driver without stages
// ends the change at once.
TEST_F(DzoomHrz, AWindowChangeRunsItsStagesOneAFrame)
{
    run([this] {
        struct {
            UW stages;
            int frames;        // frames of the jump
            size_t events;     // holds and releases
        } rows[] = {{4, 5, 8}, {3, 5, 6}, {5, 6, 8}, {0, 2, 0}};
        for (const auto &r : rows) {
            SCOPED_TRACE(r.stages);
            script::reset();
            three_windows();
            setup();
            ASSERT_EQ(vin_and_table(), 0);
            script::stages = r.stages;
            sent.clear();
            fk.trace.clear();
            ASSERT_EQ(jump(20), 0);
            EXPECT_EQ(frames_to_rest(), r.frames);
            EXPECT_EQ(index(), 1);
            EXPECT_EQ(cmd(DZ_CMD_CHANGING), 0);
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(sent.back().h, UW((uint64_t(factor_of(20)) << 16) / 0x16666));
            EXPECT_EQ(script::events.size(), r.events);
            for (size_t i = 0; i < script::events.size(); i++)
                EXPECT_EQ(script::events[i], i % 2 ? DZ_RELEASE_EVENT : DZ_HOLD_EVENT) << i;
            if (r.stages == 0) {
                EXPECT_EQ(fk.count("simg", SIMG_CAP_WINDOW), 0u);
                EXPECT_TRUE(script::scripts.empty());
                continue;
            }
            EXPECT_TRUE(printed("#total stages: " + std::to_string(r.stages)));
            EXPECT_EQ(printed("stages_countdown = 5 is not supported"), r.stages == 5);
            EXPECT_TRUE(printed("[HRZoom] operation completed"));
            for (int n = 0; n <= 3; n++) EXPECT_TRUE(printed("dzoom_sensor_handler (#" + std::to_string(n) + ")"));
            ASSERT_EQ(script::scripts.size(), 1u);
            EXPECT_EQ(script::scripts[0].total_stages, r.stages);
            EXPECT_EQ(script::scripts[0].flags, SENSOR_SWITCH_WINDOW);
            EXPECT_EQ(script::scripts[0].window.index, 1);
            // Stage 3: the new index first, then the capture geometry of window 1, its stereo
            // geometry (no right window), and the sensor information to 3A.
            const int start = fk.index_of("simg", SIMG_HRZ_INDEX);
            const int geo = fk.index_of("simg", SIMG_CAP_WINDOW);
            const int s3d = fk.index_of("simg", SIMG_S3D_WINDOW);
            const int info = fk.index_of("simg", SIMG_AAA_VIN_INFO);
            ASSERT_GE(start, 0);
            EXPECT_EQ(fk.trace[start].p1, 1u);
            ASSERT_GT(geo, start);
            ASSERT_GT(s3d, geo);
            ASSERT_GT(info, s3d);
            EXPECT_EQ(fk.count("simg", SIMG_CAP_WINDOW), 1u);
            EXPECT_EQ(fk.count("simg", SIMG_HRZ_FRATE_SET), 1u) << "stage 2 once";
        }
    });
}

// The capture geometry and 3A record of stage 3 carry the new window's record, binning code,
// field and mode word; a jump or stop while a move's change runs waits 10 frames and gives up.
TEST_F(DzoomHrz, StageThreeSendsTheNewWindowAndWaitsAreBounded)
{
    run([this] {
        script::reset();
        three_windows();
        setup();
        std::vector<UW> geo;
        imgalgo::aaa_vin_info info{};
        fk.on("simg", SIMG_CAP_WINDOW, [&](UW, UW p2) {
            const UW *r = reinterpret_cast<const UW *>(uintptr_t(p2));
            geo.assign(r, r + 9);
            return 0;
        });
        fk.on("simg", SIMG_AAA_VIN_INFO, [&](UW p1, UW) {
            memcpy(&info, reinterpret_cast<const void *>(uintptr_t(p1)), sizeof info);
            return 0;
        });
        ASSERT_EQ(vin_and_table(), 0);
        // A move at speed 1 (5 steps a frame) reaches window 1 in its third frame.
        const img_dzoom_move_req in{0, 0, 1, 20, 0, 0};
        ASSERT_EQ(cmd(DZ_CMD_MOVE, &in), 0);
        for (int i = 0; i < 3; i++) frame();
        EXPECT_EQ(cmd(DZ_CMD_CHANGING), 1);
        EXPECT_EQ(jump(10), -1);
        EXPECT_TRUE(printed("img_dzoom_jump_step(): Cannot wait dzoom hrz binning changed after 10 VSYNC."));
        EXPECT_EQ(cmd(DZ_CMD_STOP), -1);
        EXPECT_TRUE(printed("img_dzoom_stop(): Cannot wait dzoom hrz binning changed after 10 VSYNC."));
        frames_to_rest();
        EXPECT_EQ(index(), 1);
        // A jump to window 2: stage 4, then stage 3 sends the window.
        geo.clear();
        ASSERT_EQ(jump(40), 0);
        frame();   // stage 4
        EXPECT_TRUE(geo.empty());
        frame();   // stage 3
        ASSERT_EQ(geo.size(), 9u);
        EXPECT_EQ(std::vector<UW>(geo.begin(), geo.begin() + 5), (std::vector<UW>{300, 301, 302, 303, 304}));
        EXPECT_EQ(geo[5], 0x10101u) << "packed binning word of window 2";
        EXPECT_EQ(geo[6], 0u) << "binning code of a 1:1 window";
        EXPECT_EQ(geo[7], 0x33u);
        EXPECT_EQ(geo[8], 0x42u) << "window 2's mode word";
        EXPECT_EQ(info.timing, 2u);
        EXPECT_EQ(info.one, 0u);
        EXPECT_EQ(info.cfg[0], 0x42);
        EXPECT_EQ(info.cfg[1], 0x33);
        frames_to_rest();
        EXPECT_EQ(index(), 2);
    });
}

// With stabilisation on, a window whose crop the sensor-image manager cannot place is left for
// the one below it; a window without a size is left out with a message; a failed window read
// leaves the zoom digital only.
TEST_F(DzoomHrz, CropFailuresAndBadWindowsStepBack)
{
    run([this] {
        script::reset();
        three_windows();
        setup();
        img_eis_state st{};
        st.enabled = 1;
        fk.answer("eis", EIS_CMD_STATE, 0, &st, sizeof st, 1);
        std::vector<UW> checked;
        fk.on("simg", SIMG_CROP_DETECT, [&](UW p1, UW) {
            const UW *w = reinterpret_cast<const UW *>(uintptr_t(p1));
            checked.push_back(w[0]);
            return w[0] == 300 ? -1 : 0;   // window 2's record
        });
        ASSERT_EQ(vin_and_table(), 0);
        script::stages = 0;
        ASSERT_EQ(jump(50), 0);
        frames_to_rest();
        EXPECT_TRUE(printed("detected crop win failed, rolled back hrz idx 2 -> 1"));
        EXPECT_EQ(index(), 1);
        ASSERT_FALSE(checked.empty());
        EXPECT_EQ(checked[0], 300u);

        // Window 1 without a width: skipped; its steps fall to window 0.
        script::reset();
        three_windows();
        script::info.entry[1].width = 0;
        ASSERT_EQ(vin_and_table(), 0);
        EXPECT_TRUE(printed("hrz window 1 has a zero size, skipped"));
        ASSERT_EQ(jump(0), 0);
        frames_to_rest();
        EXPECT_EQ(index(), 0);
        EXPECT_EQ(range()[1], 32u) << "steps 0-31 in window 0";

        // A window whose mode information cannot be read: no windows at all.
        script::reset();
        three_windows();
        script::fail_window = 2;
        fk.hooks.erase({"simg", SIMG_CROP_DETECT});
        ASSERT_EQ(vin_and_table(), 0);
        script::stages = 4;
        ASSERT_EQ(jump(60), 0);
        EXPECT_EQ(frames_to_rest(), 1);
        EXPECT_EQ(index(), 0);
        EXPECT_EQ(sent.back().h, factor_of(60));
        EXPECT_TRUE(script::events.empty());
    });
}

// A stereo input: the drift table from the sensor's stereo information (a count above four is
// clamped), the offsets to the sensor-image manager, and a drift change running the stereo stage
// path once.
TEST_F(DzoomHrz, TheStereoDriftPathRunsOnce)
{
    run([this] {
        script::reset();
        script::window(0, 960, 1080, 1, 1, 0x55);
        script::info.count = 6;
        setup();
        const UW rec[2] = {0, 3};
        ASSERT_EQ(vin_and_table(u(rec)), 0);
        EXPECT_TRUE(printed("s3d entry count 6 > 4, clamped"));
        EXPECT_TRUE(printed("SET VIDEO HORI OFF left 0, right 0"));
        EXPECT_EQ(index(), 3) << "equal entries: the highest";
        fk.trace.clear();
        ASSERT_EQ(img_dzoom_ops.command(DZ_CMD_S3D_DRIFT, 13, UW(-20)), 0);
        EXPECT_TRUE(printed("s3d_drift_in_pxl_left 8, s3d_drift_in_pxl_right -16"));
        const int frames = frames_to_rest();
        EXPECT_GE(frames, 5);
        EXPECT_LE(frames, 6);
        EXPECT_EQ(fk.count("simg", SIMG_S3D_ENTRY), 1u);
        EXPECT_EQ(fk.count("simg", SIMG_S3D_DRIFT), 1u);
        EXPECT_EQ(fk.count("simg", SIMG_S3D_SOF_INDEX), 1u);
        EXPECT_EQ(fk.count("simg", SIMG_S3D_END_INDEX), 1u);
        EXPECT_EQ(fk.count("simg", SIMG_S3D_WIN_INDEX), 1u);
        EXPECT_EQ(index(), 3);
    });
}
