// The image-algorithm tasks on the board with the DSP model in ENCODE and its video input on: the
// DSP synchronisation service's VDSP and VIN messages drive the 3A stand-in once per frame, in
// order; with the input stopped every start-of-frame wait still ends. The sensor-input wrapper
// reaches the model only once the DSP has a mode.
#include "dsp/iav_imgproc.h"
#include "imgalgo/img_algo.h"
#include "imgalgo/img_cfg.h"
#include "log_text.h"
#include "testsupport/img_fakes.h"
#include "vdsp_fixture.h"
#include "zq4/regs/vin.h"

using testsupport::img_fakes;

namespace {

class ImgDsp : public dsptest::Vdsp {};

std::vector<UW> served()
{
    std::vector<UW> v;
    for (const auto &c : img_fakes::get().calls_of("3a"))
        if (c.cmd == img_fakes::AAA_VDSP) v.push_back(c.p1);
    return v;
}

}  // namespace

TEST_F(ImgDsp, ThreeARunsOncePerVdspFrameInOrder)
{
    go([this] {
        boot();
        ASSERT_TRUE(to_encode());
        writel(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE);
        dly_tsk(100);
        mw_registry_reset();
        img_fakes &fk = img_fakes::get();
        fk.install();
        ASSERT_GE(img_algo_register(), 0);
        dly_tsk(1);
        img_algo_enable();
        img_algo_func(IMG_CMD_VIN_VALID, 0, 0);
        img_algo_func(IMG_CMD_SET_VALID, 0, 0);
        dly_tsk(1000);
        const std::vector<UW> s = served();
        ASSERT_GE(s.size(), 28u);
        EXPECT_LE(s.size(), 32u);
        for (size_t i = 0; i < s.size(); i++) EXPECT_EQ(s[i], i + 1) << "in order, none skipped";
        img_ia_state st{};
        img_ia_state_get(&st);
        // Both VIN messages of a frame (start and end) count.
        EXPECT_NEAR(double(st.vin_count), 2.0 * st.vdsp_count, 3.0);
        EXPECT_GE(fk.count("3a", img_fakes::AAA_AWB_VIN), st.vin_count - 1);

        // The input stops: a start-of-frame wait ends all the same.
        writel(VIN_S_CONTROL, 0);
        dly_tsk(100);
        const UW t0 = ms();
        EXPECT_EQ(img_sof_wait(t0), 0);
        EXPECT_TRUE(logtext::printed("img_sof_wait(): G_ia.vin_valid == 0, directly return", 400));
        EXPECT_LT(ms() - t0, 200u);
    });
}

TEST_F(ImgDsp, SensorInputGoesToTheDspOnlyOutsideTheUnknownMode)
{
    go([this] {
        UB rec[16];
        for (int i = 0; i < 16; i++) rec[i] = UB(0x30 + i);
        auto sent = [] {
            std::vector<soc::dsp_trace_entry> v;
            for (const soc::dsp_trace_entry &t : soc::dsp_model_trace())
                if (t.code == dsp_wire::sensor_input_setup::code) v.push_back(t);
            return v;
        };
        // No mode yet: nothing is posted, the IAV copies are taken all the same.
        ASSERT_EQ(get_dsp_operation_mode(), DSP_MODE_UNKNOWN);
        EXPECT_EQ(img_set_vin_sensor_info(rec), 0);
        EXPECT_EQ(std::memcmp(iav_sensor_input_rec(), rec, 16), 0);
        for (UW t = 0; t < 2; t++)
            for (UW ch = 0; ch < 3; ch++) EXPECT_EQ(std::memcmp(iav_chan_sensor_input(t, ch), rec, 16), 0) << t << ch;
        EXPECT_EQ(iav_chan_sensor_input(0, 3), nullptr);
        boot();
        ASSERT_TRUE(to_encode());
        dly_tsk(100);
        EXPECT_TRUE(sent().empty()) << "the call before the boot posted nothing";
        rec[0] = 0x7e;
        EXPECT_GE(img_set_vin_sensor_info(rec), 0);
        dly_tsk(100);
        const std::vector<soc::dsp_trace_entry> s = sent();
        ASSERT_EQ(s.size(), 1u);
        UW w[4];
        std::memcpy(w, rec, 16);
        for (int i = 0; i < 4; i++) EXPECT_EQ(s[0].words[size_t(i)], w[i]) << i;

        // The AF statistics: both IAV copies with the byte, the set-up sent with the first.
        UB af[80];
        for (int i = 0; i < 80; i++) af[i] = UB(i);
        EXPECT_GE(img_set_af_statistics(af, 0x5c), 0);
        for (UW i = 0; i < 2; i++) {
            EXPECT_EQ(std::memcmp(iav_af_stat_rec(i), af, 80), 0);
            EXPECT_EQ(iav_af_stat_rec(i)[80], 0x5c);
        }
        EXPECT_EQ(iav_af_stat_rec(2), nullptr);
    });
}
