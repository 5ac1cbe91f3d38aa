// The stabiliser's DIS event against the DSP model: with the DIS set-up posted and the camera
// shaken, each motion record the DSP writes into the histogram buffer sets the stabiliser's flag
// once; the records lie where the reader steps through the buffer, and their horizontal
// histograms peak at the shaken picture's motion from one frame to the next.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "dsp/iav_imgproc.h"
#include "dsp/iav_msg.h"
#include "soc/actions.h"
#include "soc/gyro.h"
#include "vdsp_fixture.h"
#include "zq4/dsp_bits.h"
#include "zq4/io.h"
#include "zq4/regs/vin.h"

using namespace dsptest;

namespace {

constexpr UW HIST_SIZE = 8192;

void put16(UB *p, UW v) { p[0] = UB(v), p[1] = UB(v >> 8); }
void put32(UB *p, UW v) { put16(p, v & 0xffff), put16(p + 2, v >> 16); }

// The stabiliser's 64-byte DIS set-up with its defaults: blocks at 0 % and 50 % of the height, a
// quarter each, 128 and 64 bins, DIS mode 2.
void dis_record(UB *d, UW buf, UW mode)
{
    std::memset(d, 0, 64);
    put32(d + 12, buf);
    put32(d + 16, HIST_SIZE);
    put16(d + 20, 0);
    put16(d + 22, 50);
    put16(d + 24, 25 | 7 << 12);
    put16(d + 26, 25 | 6 << 12);
    put32(d + 28, 2);
    put32(d + 40, mode);
}

int hist_mode(const UB *rec)
{
    UW best = 0, at = 0;
    for (UW i = 0; i < DSP_DIS_HIST_X; i++)
        if (dsp_rd32(rec + 4 * i) > best) best = dsp_rd32(rec + 4 * i), at = i;
    return int(at) - int(DSP_DIS_HIST_X / 2);
}

TEST_F(Vdsp, EachMotionRecordOfTheDspSetsTheStabilisersFlagOnce)
{
    ASSERT_NO_FATAL_FAILURE(still_chart_scene());
    int checked = 0, moved = 0, extra_wakes = 0;
    run_encoding(
        [&] {
            ASSERT_NO_FATAL_FAILURE(encode_capturing());
            const T_CFLG cf{TA_WMUL | TA_CLR, 0};
            const ER_ID f = acre_flg(&cf);
            ASSERT_GT(f, 0);
            iav_set_dis_flag(f);
            UB *buf = dram(HIST_SIZE);
            std::memset(buf, 0, HIST_SIZE);
            const UW start = UW(uintptr_t(buf));
            UB d[64];
            dis_record(d, start, 2);
            soc::shake_set(0.5, 2, 0);
            ASSERT_GE(set_dis_algo_info(d), 0);
            UW pos = start;
            for (int k = 0; k < 20; k++) {
                FLGPTN got = 0;
                ASSERT_EQ(twai_flg(f, IAV_DIS_EVENT, TWF_ORW, &got, 200), E_OK) << k;
                const UB *rec = reinterpret_cast<const UB *>(uintptr_t(pos));
                ASSERT_EQ(dsp_rd32(rec + DSP_DIS_REC_READY), 1u) << k;
                const uint64_t n = dsp_rd32(rec + DSP_DIS_REC_FRAME);
                double a0 = 0, a1 = 0, y = 0;
                soc::shake_angle(soc::dsp_vin_capture_time(n - 1), &a0, &y);
                soc::shake_angle(soc::dsp_vin_capture_time(n), &a1, &y);
                const int truth = int(std::lround(a1 * 30)) - int(std::lround(a0 * 30));
                EXPECT_EQ(hist_mode(rec), truth) << "frame " << n;
                moved += std::abs(truth) >= 3;
                checked++;
                dsp_wr32(const_cast<UB *>(rec) + DSP_DIS_REC_READY, 0);
                pos += DSP_DIS_REC_SIZE;
                if (pos + DSP_DIS_REC_SIZE > start + HIST_SIZE - 2 * DSP_DIS_REC_SIZE) pos = start;
                // The next record is not there before its event.
                if (dsp_rd32(reinterpret_cast<const UB *>(uintptr_t(pos)) + DSP_DIS_REC_READY)) extra_wakes++;
            }
            // DIS mode 0: no more records, no more events.
            dis_record(d, start, 0);
            ASSERT_GE(set_dis_algo_info(d), 0);
            dly_tsk(100);
            clr_flg(f, 0);
            FLGPTN got = 0;
            EXPECT_EQ(twai_flg(f, IAV_DIS_EVENT, TWF_ORW, &got, 300), E_TMOUT);
            iav_set_dis_flag(0);
            soc::shake_set(0, 0, 0);
        },
        8000);
    EXPECT_EQ(checked, 20);
    EXPECT_GE(moved, 6) << "the shake is seen";
    EXPECT_EQ(extra_wakes, 0);
}

}  // namespace
