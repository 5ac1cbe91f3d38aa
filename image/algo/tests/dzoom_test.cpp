// The digital-zoom component: table registration, moves at their speeds, jumps, stop, and the
// zoom applied through the sensor-image manager with the stabilisation margin.
#include "img_fixture.h"
#include "imgalgo/img_dzoom.h"
#include "imgalgo/img_svc.h"
#include "../img_internal.h"   // the stabilisation commands the component sends

using namespace imgtest;
using imgalgo::EIS_CMD_OFFSETS;
using imgalgo::EIS_CMD_STATE;
using imgalgo::EIS_CMD_WARP_END;

namespace {

// A table of `count` steps of 1.0 + step x `inc` (Q16) with the maximum `max_zf`.
struct table {
    static inline UW count = 0, max_zf = 0, inc = 0;
    static int info(img_dzoom_info *i)
    {
        i->step_count = count, i->max_zf = max_zf;
        return 0;
    }
    static int factor(UW step, uint64_t *f)
    {
        *f = 0x10000ull + uint64_t(step) * inc;
        return 0;
    }
    static constexpr img_dzoom_table desc{info, factor};
};

struct applied {
    UW flag, h, v;
    W x, y;
};

class Dzoom : public Img {
protected:
    std::vector<applied> sent;

    // The component initialised, the sensor-image manager's zoom command recorded.
    void setup()
    {
        ASSERT_EQ(img_dzoom_ops.init(), 0);
        fk.on("simg", SIMG_DZOOM_SET, [this](UW p1, UW) {
            const UW *r = reinterpret_cast<const UW *>(uintptr_t(p1));
            sent.push_back({r[0], r[1], r[2], W(r[3]), W(r[4])});
            return 0;
        });
    }
    static int cmd(UW c, const void *p = nullptr, UW p2 = 0) { return img_dzoom_ops.command(c, u(p), p2); }
    static int reg(UW count, UW max_zf, UW inc)
    {
        table::count = count, table::max_zf = max_zf, table::inc = inc;
        return cmd(DZ_CMD_REG_TABLE, &table::desc);
    }
    static img_dzoom_status status()
    {
        img_dzoom_status s{};
        cmd(DZ_CMD_STATUS, &s);
        return s;
    }
    static void frame() { cmd(DZ_CMD_HANDLER); }
};

}  // namespace

TEST_F(Dzoom, RegistrationCutsTheTableAtTheStepPastItsMaximum)
{
    run([this] {
        setup();
        img_dzoom_status s = status();
        EXPECT_EQ(s.factor, 0x10000u) << "before registration: 1.0";
        UW info[2] = {7, 7};
        EXPECT_EQ(cmd(DZ_CMD_GET_INFO, info), 0);
        EXPECT_TRUE(printed("get_info(): The dzoom table is not registered, yet."));
        EXPECT_EQ(info[0], 7u);
        // 1.0, 1.5, ... 3.0 fit a maximum of 3.0; 3.5 at step 5 does not.
        ASSERT_EQ(reg(10, 0x30000, 0x8000), 0);
        EXPECT_TRUE(printed("The registered dzoom table's (zf>>16) 3 at step 5 > (max_zf>>16) 3"));
        EXPECT_EQ(cmd(DZ_CMD_GET_INFO, info), 0);
        EXPECT_EQ(info[0], 5u);
        EXPECT_EQ(info[1], 0x30000u);
        // A preset step beyond a shorter table's end is clamped at the next registration.
        const img_dzoom_jump_req pre{4, 0, 0};
        ASSERT_EQ(cmd(DZ_CMD_PRESTEP, &pre), 0);
        EXPECT_EQ(status().factor, 0x30000u);
        ASSERT_EQ(reg(3, 0x800000, 0x8000), 0);
        EXPECT_TRUE(printed("The registered dzoom table max_zf 128 > MAX_ZF_ZQ2 120"));
        EXPECT_EQ(cmd(DZ_CMD_GET_INFO, info), 0);
        EXPECT_EQ(info[0], 3u);
        EXPECT_EQ(info[1], DZ_MAX_ZF) << "0x800000 registers as 0x780000";
        s = status();
        EXPECT_EQ(s.step, 2u);
        EXPECT_EQ(s.factor, 0x20000u);
        EXPECT_EQ(reg(3, 0x30000, 0x8000) , 0) << "registered again while ready";
        EXPECT_EQ(cmd(DZ_CMD_REG_TABLE, nullptr), -1);
        EXPECT_TRUE(printed("REG_DZ_TABLE: table address is 0. Reg fail."));
        EXPECT_EQ(img_dzoom_ops.set(0x1234, 0, 0), -1);
        EXPECT_TRUE(printed("ZELV_DZOOM didn't have parameter 4660"));
        EXPECT_EQ(img_dzoom_ops.status(0), -1);
    });
}

// Speed 1 is the fastest: with step unit 1 the stride is 6 - speed steps a frame; speed 0 counts
// as 1 and 9 as 5. Each frame's step goes to the sensor-image manager with its factor; the move
// ends 4 frames after its last step and stabilisation hears that the zoom came to rest.
TEST_F(Dzoom, MovesAdvanceByTheStrideOfTheirSpeed)
{
    run([this] {
        setup();
        ASSERT_EQ(reg(40, 0x780000, 0x1000), 0);
        struct {
            UH speed;
            UW stride;
        } rows[] = {{5, 1}, {1, 5}, {0, 5}, {9, 1}, {3, 3}};
        for (const auto &r : rows) {
            SCOPED_TRACE(r.speed);
            const img_dzoom_move_req back{1, 0, 5, 40, 0, 0};
            cmd(DZ_CMD_MOVE, &back);
            for (int i = 0; i < 60 && status().busy; i++) frame();
            ASSERT_EQ(status().step, 0u);
            sent.clear();
            const img_dzoom_move_req in{0, 0, r.speed, 12, 0, 0};
            ASSERT_EQ(cmd(DZ_CMD_MOVE, &in), 0);
            EXPECT_EQ(status().busy, 1);
            frame();
            EXPECT_EQ(status().step, r.stride);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].h, 0x10000u + r.stride * 0x1000);
            EXPECT_EQ(sent[0].v, sent[0].h);
            int frames = 1;
            for (; frames < 60 && status().step != 12; frames++) frame();
            EXPECT_EQ(frames, int((12 + r.stride - 1) / r.stride));
            const size_t rest = fk.count("eis", EIS_CMD_WARP_END);
            int settle = 0;
            for (; settle < 20 && status().busy; settle++) frame();
            EXPECT_LE(settle, 5);
            EXPECT_GE(settle, 4);
            EXPECT_EQ(fk.count("eis", EIS_CMD_WARP_END), rest + 1);
        }
        // At the last step a zoom in only shifts; so does a zoom out at step 0.
        const img_dzoom_jump_req last{39, 0, 0};
        ASSERT_EQ(cmd(DZ_CMD_JUMP, &last), 0);
        frame();
        ASSERT_EQ(status().step, 39u);
        const img_dzoom_move_req more{0, 0, 5, 3, 0, 0};
        cmd(DZ_CMD_MOVE, &more);
        EXPECT_TRUE(printed("Only shifting."));
        for (int i = 0; i < 10; i++) frame();
        EXPECT_EQ(status().step, 39u);
        EXPECT_EQ(status().busy, 0);
    });
}

// A jump applies its step in the next frame; a jump to the current step with nothing changed
// does no frame work; stop holds the current step.
TEST_F(Dzoom, JumpsAndStop)
{
    run([this] {
        setup();
        const img_dzoom_jump_req early{3, 0, 0};
        EXPECT_EQ(cmd(DZ_CMD_JUMP, &early), -1);
        EXPECT_TRUE(printed("Cannot jump to dz step, dz table is not reg, yet."));
        ASSERT_EQ(reg(10, 0x780000, 0x10000), 0);
        const img_dzoom_jump_req far{25, 0, 0};
        ASSERT_EQ(cmd(DZ_CMD_JUMP, &far), 0);
        EXPECT_TRUE(printed("Incorrect target jump step 25 > max step 9"));
        EXPECT_EQ(status().busy, 1);
        frame();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].h, 0xa0000u);
        EXPECT_EQ(status().step, 9u);
        EXPECT_EQ(status().busy, 0);
        UW f = 0;
        W x = 1, y = 1;
        ASSERT_EQ(img_dzoom_applied(&f, &x, &y), 0);
        EXPECT_EQ(f, 0xa0000u);
        EXPECT_EQ(x, 0);
        const img_dzoom_jump_req same{9, 0, 0};
        EXPECT_EQ(cmd(DZ_CMD_JUMP, &same), 0);
        EXPECT_TRUE(printed("cur step 9 == target jump step 9"));
        frame();
        EXPECT_EQ(sent.size(), 1u) << "no frame work";
        // A move stopped half-way stays where it is.
        const img_dzoom_move_req out{1, 0, 5, 9, 0, 0};
        cmd(DZ_CMD_MOVE, &out);
        frame();
        frame();
        EXPECT_EQ(cmd(DZ_CMD_STOP), 0);
        const UW held = status().step;
        EXPECT_EQ(held, 7u);
        for (int i = 0; i < 6; i++) frame();
        EXPECT_EQ(status().step, held);
        EXPECT_EQ(status().busy, 0);
    });
}

// The stabilisation margin multiplies the factors sent (not the applied factor the warp reads),
// its offsets are added to the pan; a changed margin makes a jump to the current step happen.
TEST_F(Dzoom, TheStabilisationMarginMultipliesTheFactorsSent)
{
    run([this] {
        setup();
        ASSERT_EQ(reg(5, 0x780000, 0x10000), 0);
        img_eis_state st{};
        st.margin = 0x12000;   // 1.125
        fk.answer("eis", EIS_CMD_STATE, 0, &st, sizeof st, 1);
        const img_eis_pair off{0x30000, -0x20000};
        fk.answer("eis", EIS_CMD_OFFSETS, 0, &off, sizeof off, 1);
        const img_dzoom_jump_req to2{2, 0, 0};
        ASSERT_EQ(cmd(DZ_CMD_JUMP, &to2), 0);
        frame();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].h, 0x36000u) << "3.0 x 1.125";
        EXPECT_EQ(sent[0].v, 0x36000u);
        EXPECT_EQ(sent[0].x, 0x30000);
        EXPECT_EQ(sent[0].y, -0x20000);
        UW f = 0;
        ASSERT_EQ(img_dzoom_applied(&f, nullptr, nullptr), 0);
        EXPECT_EQ(f, 0x30000u);
        // With the flag set the factors go as they are.
        EXPECT_EQ(cmd(DZ_CMD_SET_ZF, reinterpret_cast<void *>(1)), 0);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1].flag, 1u);
        EXPECT_EQ(sent[1].h, 0x30000u);
        st.margin = 0x11000;
        fk.answer("eis", EIS_CMD_STATE, 0, &st, sizeof st, 1);
        ASSERT_EQ(cmd(DZ_CMD_JUMP, &to2), 0);
        frame();
        ASSERT_EQ(sent.size(), 3u) << "a changed margin forces the jump";
        EXPECT_EQ(sent[2].h, 0x33000u);
    });
}

// A drift change rounds each side down to a multiple of 8 and forces a jump to where the zoom
// stands (the preset does not jump); switching high-resolution zoom re-applies the current step.
TEST_F(Dzoom, DriftAndHrzoomSwitchesReapplyTheCurrentStep)
{
    run([this] {
        setup();
        EXPECT_EQ(cmd(DZ_CMD_SET_HRZOOM, nullptr, 0), -1);
        EXPECT_TRUE(printed("set_hrzoom(): The dzoom table is not registered, yet."));
        ASSERT_EQ(reg(5, 0x780000, 0x10000), 0);
        EXPECT_EQ(img_dzoom_ops.command(DZ_CMD_S3D_DRIFT_PRESET, UW(-13), 21), 0);
        EXPECT_TRUE(printed("PRESET. s3d_drift_in_pxl_left -8, s3d_drift_in_pxl_right 16"));
        frame();
        EXPECT_EQ(sent.size(), 0u);
        EXPECT_EQ(img_dzoom_ops.command(DZ_CMD_S3D_DRIFT, 7, UW(-9)), 0);
        EXPECT_TRUE(printed("s3d_drift_in_pxl_left 0, s3d_drift_in_pxl_right -8"));
        EXPECT_TRUE(printed("s3d_drift_changed, force jump."));
        frame();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].h, 0x10000u);
        // The first switch: off (it was on), applied by a jump in the next frame; the same value
        // again changes nothing.
        EXPECT_EQ(cmd(DZ_CMD_SET_HRZOOM, nullptr, 0), 0);
        EXPECT_EQ(status().busy, 1);
        frame();
        EXPECT_EQ(sent.size(), 2u);
        EXPECT_EQ(cmd(DZ_CMD_SET_HRZOOM, nullptr, 0), 0);
        EXPECT_EQ(status().busy, 0);
    });
}
