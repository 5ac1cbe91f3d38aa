// The stabiliser in DIS mode against the DSP model: the component's DIS set-up goes to the DSP,
// which measures the shaken picture frame by frame; its motion records wake the "Digital Image
// Stabilizer" task through the driver's DIS event, and the task's motion vector is the shaken
// picture's motion of the record it read. Each strength preset posts its set-up (the model's
// trace); level 0 stops the records.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dsp/iav_msg.h"
#include "eis_test_inputs.h"
#include "imgalgo/img_algo.h"
#include "imgeis/eis.h"
#include "imgstill/mf_search.h"
#include "mwsys/registry.h"
#include "peripheral/gyro.h"
#include "soc/actions.h"
#include "soc/gyro.h"
#include "testsupport/img_fakes.h"
#include "vdsp_fixture.h"
#include "zq4/io.h"
#include "zq4/regs/vin.h"

namespace {

using testsupport::img_fakes;

int cmd(UW c, UW p1 = 0, UW p2 = 0) { return img_eis_ops.command(c, p1, p2); }

// The DIS_SETUP commands the model executed, and the histogram buffer the last one named.
UW dis_setups(UW *buf)
{
    UW n = 0;
    for (const soc::dsp_trace_entry &t : soc::dsp_model_trace())
        if (t.code == dsp_wire::dis_setup::code) *buf = dsp_arm_addr(t.words[3]), n++;
    return n;
}

class EisDis : public dsptest::Vdsp {};

TEST_F(EisDis, TheDisTaskFollowsTheDspsRecordsOfTheShakenPicture)
{
    ASSERT_NO_FATAL_FAILURE(still_chart_scene());
    img_fakes &fk = img_fakes::get();
    int checked = 0, matched = 0, moved = 0;
    run_encoding(
        [&] {
            ASSERT_NO_FATAL_FAILURE(encode_capturing());
            mw_registry_reset();
            fk.install();
            img_eis_reset();
            gyro_driver_install(nullptr);
            eis_tuning t{};
            t.rate_stab = t.rate_idle = t.ring_ms = 1;
            img_eis_set_tuning(&t);
            eistest::answer_vin_1080p30(fk);
            ASSERT_EQ(img_eis_ops.init(), 0);
            ASSERT_EQ(cmd(EIS_MODE_SET, 0, 1), 0);
            ASSERT_EQ(img_eis_mode_init(), 0);
            const UB *d = img_eis_dis_settings();
            const UW start = UW(d[12] | d[13] << 8 | d[14] << 16 | UW(d[15]) << 24);
            // Each preset goes to the DSP with the set-up's histogram buffer.
            UW buf = 0, posts = dis_setups(&buf);
            for (UW level = 1; level <= 5; level++) {
                ASSERT_EQ(cmd(EIS_DIS_STRENGTH, 2, level), 0);
                dly_tsk(150);
                EXPECT_EQ(dis_setups(&buf), ++posts) << "level " << level;
                EXPECT_EQ(buf, start);
            }
            soc::shake_set(0.5, 2, 0);
            const uint64_t shaken = soc::now();
            UW last_pos = img_dis_ring_pos();
            for (int k = 0; k < 40; k++) {
                dly_tsk(34);
                const UW pos = img_dis_ring_pos();
                if (pos == last_pos) continue;
                last_pos = pos;
                // The record the task read last: the one before its position.
                UW rec = pos - DIS_REC_SIZE;
                if (pos == start) {
                    rec = start;
                    while (rec + 2 * DIS_REC_SIZE <= start + 8192 - 2 * DIS_REC_SIZE) rec += DIS_REC_SIZE;
                }
                const uint64_t n = dsp_rd32(reinterpret_cast<const UB *>(uintptr_t(rec)) + DSP_DIS_REC_FRAME);
                // (The shake's start moves the picture at once: a record across it is not compared.)
                if (soc::dsp_vin_capture_time(n - 1) < shaken) continue;
                double a0 = 0, a1 = 0, y = 0;
                soc::shake_angle(soc::dsp_vin_capture_time(n - 1), &a0, &y);
                soc::shake_angle(soc::dsp_vin_capture_time(n), &a1, &y);
                const W truth = W(std::lround(a1 * 30) - std::lround(a0 * 30));
                W mx = 99, my = 99;
                img_dis_get_motion(&mx, &my);
                checked++;
                matched += mx == truth && my == 0;
                EXPECT_TRUE(mx == truth && my == 0) << "frame " << n << ": " << mx << "," << my << " for " << truth;
                moved += std::abs(truth) >= 3;
            }
            // Level 0 switches the DSP's measurement off: no more records; level 2 again resumes it.
            ASSERT_EQ(cmd(EIS_DIS_STRENGTH, 2, 0), 0);
            dly_tsk(150);
            const UW off_pos = img_dis_ring_pos();
            dly_tsk(200);
            EXPECT_EQ(img_dis_ring_pos(), off_pos);
            ASSERT_EQ(cmd(EIS_DIS_STRENGTH, 2, 2), 0);
            dly_tsk(200);
            EXPECT_NE(img_dis_ring_pos(), off_pos);
            soc::shake_set(0, 0, 0);
        },
        10000);
    EXPECT_GE(checked, 30);
    EXPECT_EQ(matched, checked);
    EXPECT_GE(moved, 8) << "the shake is seen";
}

}  // namespace
