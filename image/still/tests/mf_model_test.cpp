// The multi-frame motion search on the DSP model's projections: a chart moved between the frames
// of a burst, projected by the model's motion estimation (column and row sums around the
// picture's centre), gives median offsets that move by the shifts (within one bin) on the coarse
// and the fine projection, and a steady burst; a flat picture has no edge and is not steady.
#include <string.h>

#include <cstdlib>

#include <zq4/dsp_cmd_fields.h>

#include "dsp/cmd_still.h"
#include "imgstill/mf_search.h"
#include "vdsp_fixture.h"

namespace {

namespace ME = dsp_wire::still_mctf_me;
using dsp_wire::field;

constexpr UW PW = 640, PH = 480, BIN_EXP = 9, N = 1u << BIN_EXP;
// 640 columns over 512 entries: 2-column fine bins, 8-column coarse ones; 480 rows: 1 and 4.
constexpr UW FINE_X = 1, FINE_Y = 0, COARSE = 2;

// The chart at (dx, dy) from the centre: a lit panel of 200 x 150 (160) with a bright cross
// through its middle (240, 16 wide), so that each profile peaks at the chart, on a black ground
// (the median offset follows the mass of the profile: a lit ground that stays where it is would
// hold it back by its share of the sums).
void chart(UB *pic, int dx, int dy)
{
    const int cx = int(PW) / 2 + dx, cy = int(PH) / 2 + dy;
    for (int y = 0; y < int(PH); y++)
        for (int x = 0; x < int(PW); x++) {
            const bool panel = std::abs(x - cx) < 100 && std::abs(y - cy) < 75;
            const bool cross = panel && (std::abs(x - cx) < 8 || std::abs(y - cy) < 8);
            pic[size_t(y) * PW + size_t(x)] = cross ? 240 : panel ? 160 : 0;
        }
}

// The pictures lie at the top of the DSP's memory, clear of what the driver takes from its start.
UB *area(UW i) { return reinterpret_cast<UB *>(uintptr_t(0xcf000000u + i * 0x80000u)); }

class MfModel : public dsptest::Vdsp {
protected:
    UB *proj = nullptr;
    void board()
    {
        boot();
        ASSERT_TRUE(to_encode());
        dly_tsk(100);
        proj = area(7);
        util_mfhiso_reset();
        const mfhiso_hist_param h{BIN_EXP, 0, 3};
        const mfhiso_stripe_param s{1, 0, 0};
        ASSERT_EQ(util_mfhiso_set_param(&h, &s), 0);
    }
    // One motion estimation of `targ` against `ref` with bins of 2^sx columns and 2^sy rows.
    void motion(const UB *targ, const UB *ref, UW sx, UW sy)
    {
        UB r[64] = {};
        const auto put = [&](const dsp_field &f, UW v) { dsp_field_put(r, f, v, 4); };
        put(field<ME::fields, "mv_hist_shift_x">, sx);
        put(field<ME::fields, "mv_hist_shift_y">, sy);
        put(field<ME::fields, "targ_base">, UW(uintptr_t(targ)));
        put(field<ME::fields, "ref_base">, UW(uintptr_t(ref)));
        put(field<ME::fields, "pic_width">, PW);
        put(field<ME::fields, "pic_pitch">, PW);
        put(field<ME::fields, "pic_height">, PH);
        put(field<ME::fields, "active_num_rows">, PH / 16);
        put(field<ME::fields, "active_num_cols">, PW / 16);
        put(field<ME::fields, "mv_hist_x_base">, UW(uintptr_t(proj)));
        put(field<ME::fields, "mv_hist_y_base">, UW(uintptr_t(proj)) + N * 4);
        put(field<ME::fields, "mv_hist_x_len">, N * 4);
        put(field<ME::fields, "mv_hist_y_len">, N * 4);
        memset(proj, 0xee, 2 * N * 4);
        ASSERT_GE(dsp_still_mctf_me_cmd(r), 0);
        dly_tsk(100);
        ASSERT_NE(proj[0], 0xee) << "the model answered the motion estimation";
    }
    // Frame j of the burst: the coarse pass, then the fine one; their median offsets out.
    void search(const UB *targ, const UB *ref, UW j, W *cx, W *cy, W *fx, W *fy)
    {
        motion(targ, ref, FINE_X + COARSE, FINE_Y + COARSE);
        ASSERT_EQ(util_mfhiso_search_gmv(UW(uintptr_t(proj)), cx, cy, j), 0);
        EXPECT_EQ(util_mfhiso_phase(), 1);
        motion(targ, ref, FINE_X, FINE_Y);
        ASSERT_EQ(util_mfhiso_search_gmv(UW(uintptr_t(proj)), fx, fy, j), 0);
        EXPECT_EQ(util_mfhiso_phase(), 2);
    }
};

}  // namespace

TEST_F(MfModel, TheSearchRecoversTheChartsShiftsFromTheModelsProjections)
{
    go([&] {
        ASSERT_NO_FATAL_FAILURE(board());
        struct frame {
            int dx, dy;
        } frames[] = {{0, 0}, {12, -8}, {-26, 10}};
        UB *pics[3];
        for (int j = 0; j < 3; j++) {
            pics[j] = area(UW(j));
            chart(pics[j], frames[j].dx, frames[j].dy);
        }
        W c0x = 0, c0y = 0, f0x = 0, f0y = 0;
        for (UW j = 0; j < 3; j++) {
            SCOPED_TRACE("frame " + std::to_string(j));
            W cx, cy, fx, fy;
            ASSERT_NO_FATAL_FAILURE(search(pics[j], pics[0], j, &cx, &cy, &fx, &fy));
            if (j == 0) {
                c0x = cx, c0y = cy, f0x = fx, f0y = fy;
                EXPECT_LE(std::abs(fx), 1) << "the chart at the centre";
                EXPECT_LE(std::abs(fy), 1);
                continue;
            }
            // The shift in bins: 8 and 2 columns, 4 and 1 rows.
            const double want_cx = frames[j].dx / 8.0, want_fx = frames[j].dx / 2.0;
            const double want_cy = frames[j].dy / 4.0, want_fy = frames[j].dy / 1.0;
            EXPECT_LE(std::abs(double(cx - c0x) - want_cx), 1.0) << cx - c0x << " for " << want_cx;
            EXPECT_LE(std::abs(double(fx - f0x) - want_fx), 1.0) << fx - f0x << " for " << want_fx;
            EXPECT_LE(std::abs(double(cy - c0y) - want_cy), 1.0) << cy - c0y << " for " << want_cy;
            EXPECT_LE(std::abs(double(fy - f0y) - want_fy), 1.0) << fy - f0y << " for " << want_fy;
        }
        UW n = 0;
        const mfhiso_result *t = util_mfhiso_results(&n);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(n, 3u);
        EXPECT_NE(UW(t[0].x_ref), MFHISO_INVALID);
        for (UW j = 0; j < 2; j++) EXPECT_GE(t[j].x_edge + t[j].y_edge, 500u) << "a pronounced edge at " << j;
        EXPECT_EQ(util_mfhiso_gmv_check(), 0) << "the burst is steady";

        // A flat picture: no rise or fall in the window, the results invalid, not steady.
        UB *flat = area(4);
        memset(flat, 90, PW * PH);
        for (UW j = 0; j < 3; j++) {
            W cx, cy, fx, fy;
            ASSERT_NO_FATAL_FAILURE(search(flat, flat, j, &cx, &cy, &fx, &fy));
        }
        EXPECT_EQ(util_mfhiso_gmv_check(), -1);
        util_mfhiso_reset();
    });
}
