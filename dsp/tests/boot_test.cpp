// DSP boot and mode switch against the DSP model: the VOUT-only boot followed by switches, a
// first boot straight into DECODE, refused and failing switches, and the reserved buffer tail.
#include <gtest/gtest.h>

#include "dsp/boot.h"
#include "vdsp_fixture.h"

using namespace dsptest;

namespace {

class Mode : public Vdsp {
protected:
    void full_init()
    {
        base_init();
        ASSERT_EQ(dsp_vdsp_init(dsp_buf, dsp_size), 0);
    }
    static UW published(UW off) { return dsp_rd32(reinterpret_cast<const UB *>(uintptr_t(DSP_INIT_DATA_ADDR)) + off); }
};

TEST_F(Mode, TheVoutOnlyBootSwitchesToEncodeDecodeAndBackToEncode)
{
    struct step {
        int mode;
        UW op;
        UW cfg_size;
    };
    const step steps[] = {{DSP_MODE_ENCODE, DSP_OP_ENCODE, 4096}, {DSP_MODE_DECODE, DSP_OP_DECODE, 0},
                          {5, DSP_OP_ENCODE, 4096}};
    std::vector<int> results, modes;
    std::vector<UW> model_modes, cfg_sizes;
    go([&] {
        full_init();
        ASSERT_EQ(dsp_voutonly_boot(), 0);
        for (const step &s : steps) {
            results.push_back(change_dsp_mode(s.mode));
            dly_tsk(100);
            modes.push_back(get_dsp_operation_mode());
            model_modes.push_back(soc::dsp_model_state().mode);
            cfg_sizes.push_back(published(DSP_INIT_DEFAULT_CONFIG_SIZE));
        }
    });
    for (size_t i = 0; i < std::size(steps); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i], 0);
        EXPECT_EQ(model_modes[i], steps[i].op);
        EXPECT_EQ(UW(modes[i]), steps[i].op);
        EXPECT_EQ(cfg_sizes[i], steps[i].cfg_size);
    }
    EXPECT_TRUE(dsp_first_boot_done());
    EXPECT_TRUE(log_has("DSP change mode done in ENCODE_MODE", 2000));
    EXPECT_TRUE(log_has("DSP change mode done in DECODE_MODE", 2000));
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

// The first switch out of VOUT-only, offered a moment before a VDSP: that interrupt's rx word
// still tells of the frame before the offer and must not be taken for the switch's batch, or
// the batch is withdrawn unseen and the switch fails after its time-out. Each delay from a VDSP
// over one frame period is tried on a fresh DSP.
TEST_F(Mode, TheFirstSwitchOutOfVoutOnlyHoldsWhereverInTheFrameItIsOffered)
{
    // Waits for the VOUT-only service's next VDSP (at most 100 ms).
    auto next_vdsp = [] {
        const UW n = voutonly_isr_count();
        for (int i = 0; i < 100 && voutonly_isr_count() == n; i++) dly_tsk(1);
    };
    UW period = 0;
    go([&] {
        full_init();
        ASSERT_EQ(dsp_voutonly_boot(), 0);
        next_vdsp();
        const UW t0 = ms();
        next_vdsp();
        period = ms() - t0;
    });
    ASSERT_GT(period, 2u);
    for (UW delay = 0; delay < period; delay++) {
        SCOPED_TRACE(delay);
        TearDown();
        SetUp();
        int sw = -2;
        go([&] {
            full_init();
            ASSERT_EQ(dsp_voutonly_boot(), 0);
            next_vdsp();
            dly_tsk(delay);
            sw = change_dsp_mode(DSP_MODE_ENCODE);
        });
        EXPECT_EQ(sw, 0);
    }
}

TEST_F(Mode, WrongTargetsAndASwitchToTheCurrentDecodeModeChangeNothing)
{
    int wrong = 0, same = 0;
    std::vector<UW> before, after;
    go([&] {
        full_init();
        ASSERT_EQ(boot_dsp(DSP_MODE_DECODE), 0);
        before = traced();
        wrong = change_dsp_mode(3);
        same = change_dsp_mode(DSP_MODE_DECODE);
        dly_tsk(100);
        after = traced();
    });
    EXPECT_EQ(wrong, -1);
    EXPECT_TRUE(log_has("change_dsp_mode() target mode is wrong", 2000));
    EXPECT_EQ(same, 0);
    // No RESET_OPERATION was sent for either call.
    int resets = 0;
    for (size_t i = before.size(); i < after.size(); i++) resets += after[i] == 0x1006;
    EXPECT_EQ(resets, 0);
}

// A first boot straight into a mode: the published default-list size and boot_mode at the end.
class FirstBoot : public Mode {
protected:
    void check(int mode, UW cfg_size, UW op)
    {
        int r = -2;
        UW cfg = 1, boot_mode = 1;
        go([&] {
            full_init();
            r = boot_dsp(mode);
            cfg = published(DSP_INIT_DEFAULT_CONFIG_SIZE);
            boot_mode = published(DSP_INIT_BOOT_MODE);
            // Only the first call boots.
            EXPECT_EQ(boot_dsp(mode), 0);
        });
        EXPECT_EQ(r, 0) << log_tail(80);
        EXPECT_EQ(cfg, cfg_size);
        EXPECT_EQ(boot_mode, 0u);
        EXPECT_EQ(soc::dsp_model_state().mode, op);
        EXPECT_TRUE(log_has("BOOT DONE in", 2000));
        EXPECT_TRUE(soc::dsp_model_errors().empty());
    }
};

TEST_F(FirstBoot, ADecodeBootPublishesNoDefaultList) { check(DSP_MODE_DECODE, 0, DSP_OP_DECODE); }
TEST_F(FirstBoot, AnEncodeBootPublishesTheDefaultListAndEndsItsBootMode) { check(DSP_MODE_ENCODE, 4096, DSP_OP_ENCODE); }

TEST_F(Mode, ADspThatNeverAnswersFailsTheBootAfterThreeSeconds)
{
    int boot = 0;
    UW boot_ms = 0;
    go([&] {
        full_init();
        soc::dsp_model_faults().boot_time = 60 * soc::sec;
        const UW t0 = ms();
        boot = boot_dsp(DSP_MODE_ENCODE);
        boot_ms = ms() - t0;
    });
    EXPECT_EQ(boot, -1);
    EXPECT_GE(boot_ms, 3000u);
    EXPECT_LE(boot_ms, 3020u);
    EXPECT_TRUE(log_has("Wait DSP boot fail.", 2000));
}

TEST_F(Mode, ASwitchTheDspNeverReportsFailsAfterFiveSeconds)
{
    int sw = 0;
    UW sw_ms = 0;
    go([&] {
        full_init();
        ASSERT_EQ(dsp_voutonly_boot(), 0);
        soc::dsp_model_faults().switch_error = 7;
        const UW t0 = ms();
        sw = change_dsp_mode(DSP_MODE_ENCODE);
        sw_ms = ms() - t0;
    });
    EXPECT_EQ(sw, -1);
    EXPECT_GE(sw_ms, 5000u);
    EXPECT_LE(sw_ms, 5050u);
    EXPECT_TRUE(log_has("Wait DSP change mode fail.", 2000));
}

TEST_F(Mode, TheBufferTailIsTakenFromTheCurrentSizeAndReleasedToTheBootSize)
{
    std::vector<int> r;
    std::vector<UW> sizes;
    go([&] {
        full_init();
        ASSERT_EQ(boot_dsp(DSP_MODE_DECODE), 0);
        UW a = 0, s = 0;
        get_dsp_buf_info(&a, &s);
        r.push_back(dsp_reserve_buf_tail(s));   // the whole buffer
        r.push_back(dsp_reserve_buf_tail(0x100000));
        r.push_back(dsp_reserve_buf_tail(0x100000));
        get_dsp_buf_info(&a, &s);
        sizes.push_back(s);
        sizes.push_back(a);
        r.push_back(dsp_reserve_buf_tail(0));
        get_dsp_buf_info(&a, &s);
        sizes.push_back(s);
    });
    EXPECT_EQ(r[0], -1);
    EXPECT_EQ(UW(r[1]), dsp_buf + dsp_size - 0x100000);
    EXPECT_EQ(UW(r[2]), dsp_buf + dsp_size - 0x200000);
    EXPECT_EQ(sizes[0], dsp_size - 0x200000);
    EXPECT_EQ(sizes[1], dsp_buf);
    EXPECT_EQ(r[3], 0);
    EXPECT_EQ(sizes[2], dsp_size);
}

}  // namespace
