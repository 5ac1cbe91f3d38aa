// The DSP model's motion measurement for the digital image stabiliser: with DIS_SETUP's histogram
// buffer and DIS mode, each captured frame gives a 780-byte motion record in the buffer (stepping
// as the firmware's reader steps) and the encode message counts it; the records' histograms peak
// at the motion the board's shake gives the picture from one frame to the next.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp_model_fixture.h"
#include "soc/actions.h"
#include "soc/gyro.h"
#include "zq4/dsp_bits.h"
#include "zq4/regs/vin.h"

namespace {

using namespace dsp_model_fixture;
namespace DS = dsp_wire::dis_setup;

constexpr uint32_t BUF = 0xc4100000u, BUF_SIZE = 8192;
// The records that fit the buffer before it wraps (the last one ends before the end less two).
constexpr uint32_t RING_RECORDS = 8;

template <dsp_wire::field_name N>
constexpr const dsp_field *ds = &dsp_wire::field<DS::fields, N>;

class DisModel : public DspModel {
protected:
    void SetUp() override
    {
        DspModel::SetUp();
        std::string out;
        ASSERT_EQ(soc::action_run("scene chart dots", out), "") << out;
        ASSERT_EQ(soc::action_run("scene motion off", out), "") << out;
        soc::dsp_vin_set_format({640, 360, 30});
        boot(DSP_OP_ENCODE);
        soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE, 4, nullptr);
        soc::advance(20 * soc::ms + 34 * soc::ms);
        std::memset(at(BUF), 0, BUF_SIZE);
    }
    void TearDown() override
    {
        soc::shake_set(0, 0, 0);
        DspModel::TearDown();
    }
    // DIS_SETUP as the stabiliser posts it by default (blocks at 0 % and 50 %, a quarter of the
    // height each; 128 and 64 bins), with its DIS mode and horizontal shift.
    void setup(uint32_t mode, uint32_t xres = 0, uint32_t buf = BUF)
    {
        command(DS::code, {{ds<"dis_hist_dram_addr">, buf ? dsp_addr(buf) : 0}, {ds<"dis_hist_dram_size">, BUF_SIZE},
                           {ds<"me_y_top_blk_start_pos">, 0}, {ds<"me_y_bot_blk_start_pos">, 50},
                           {ds<"me_y_top_blk_height">, 25}, {ds<"me_y_bot_blk_height">, 25}, {ds<"me_x_bin">, 7},
                           {ds<"me_y_bin">, 6}, {ds<"me_x_res">, xres}, {ds<"algo_mode">, mode}});
    }
    uint32_t last_slot_word(uint32_t off)
    {
        uint32_t best = 0, word = 0;
        for (uint32_t s = 0; s < DSP_MSG_SLOTS; s++)
            if (slot(s, DSP_MSG_TIMECODE) >= best) best = slot(s, DSP_MSG_TIMECODE), word = slot(s, off);
        return word;
    }
    // A histogram's peak bin, less half its bins.
    static int peak(uint32_t rec, uint32_t first, uint32_t bins)
    {
        uint32_t best = 0, at_bin = 0;
        for (uint32_t i = 0; i < bins; i++)
            if (rd(rec + 4 * (first + i)) > best) best = rd(rec + 4 * (first + i)), at_bin = i;
        return int(at_bin) - int(bins / 2);
    }
};

TEST_F(DisModel, EachFrameWritesAMotionRecordWhereTheReaderLooksAndCountsIt)
{
    setup(2);
    const uint32_t before = last_slot_word(EM_DIS_RECORDS);
    // Over two laps of the buffer the records go to the reader's positions in turn.
    uint32_t pos = BUF;
    for (uint32_t k = 0; k < 2 * RING_RECORDS; k++) {
        dsp_wr32(at(pos + DSP_DIS_REC_READY), 0);
        soc::advance(34 * soc::ms);
        ASSERT_EQ(rd(pos + DSP_DIS_REC_READY), 1u) << k;
        EXPECT_EQ(last_slot_word(EM_DIS_RECORDS), before + k + 1);
        EXPECT_EQ(rd(pos + DSP_DIS_REC_FRAME), uint32_t(soc::dsp_vin_frames() - 1));
        uint32_t votes = 0;
        for (uint32_t i = 0; i < DSP_DIS_HIST_X; i++) votes += rd(pos + 4 * i);
        EXPECT_EQ(votes, 2u * 4 * 6) << "two blocks of four slices, each 4 + 1 + 1";
        EXPECT_EQ(peak(pos, 0, DSP_DIS_HIST_X), 0) << "a still camera: no motion";
        EXPECT_EQ(peak(pos, DSP_DIS_HIST_X, DSP_DIS_HIST_Y), 0);
        pos += DSP_DIS_REC_SIZE;
        if (pos + DSP_DIS_REC_SIZE > BUF + BUF_SIZE - 2 * DSP_DIS_REC_SIZE) pos = BUF;
    }
    EXPECT_EQ(pos, BUF);
    EXPECT_EQ(last_slot_word(EM_DIS_STAT) & 0xff, DIS_STAT_ON | DIS_STAT_PROC);
    // DIS mode 0, or no buffer: no records, no count.
    for (uint32_t buf : {BUF, 0u}) {
        setup(buf ? 0 : 2, 0, buf);
        const uint32_t n = last_slot_word(EM_DIS_RECORDS);
        soc::advance(3 * 34 * soc::ms);
        EXPECT_EQ(last_slot_word(EM_DIS_RECORDS), n);
        EXPECT_EQ(last_slot_word(EM_DIS_STAT) & 0xff, 0u);
    }
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

// The shake turns the camera by 0.5 degree at 2 Hz: the picture moves by up to 6 pixels a frame.
// Each record's peak is the shift of the shaken picture between its two frames, to a pixel (to a
// bin of two pixels at a horizontal shift of 1); the other axis stays still.
TEST_F(DisModel, TheRecordsFollowTheShakenPicture)
{
    struct axis_case {
        int axis;
        uint32_t xres;
    } cases[] = {{0, 0}, {0, 1}, {1, 0}};
    for (const axis_case &c : cases) {
        soc::shake_set(0.5, 2, c.axis);
        setup(2, c.xres);
        soc::advance(34 * soc::ms);
        uint32_t pos = 0, moved = 0, frames = 0;
        for (uint32_t k = 0; k < 15; k++) {
            soc::advance(34 * soc::ms);
            // The newest record: the one before the model's next position.
            uint32_t newest = 0, nf = 0;
            for (uint32_t r = 0; r < RING_RECORDS; r++) {
                const uint32_t a = BUF + r * DSP_DIS_REC_SIZE;
                if (rd(a + DSP_DIS_REC_READY) && rd(a + DSP_DIS_REC_FRAME) >= nf) nf = rd(a + DSP_DIS_REC_FRAME), newest = a;
            }
            ASSERT_NE(newest, 0u);
            if (newest == pos) continue;
            pos = newest;
            frames++;
            // The true motion: the shake's shift at the two captures (the picture moves by
            // SHAKE_PX_PER_DEG = 30 pixels a degree).
            int dx[2], dy[2];
            for (int j = 0; j < 2; j++) {
                double ax = 0, ay = 0;
                const uint64_t n = nf - 1 + uint64_t(j);
                soc::shake_angle(soc::dsp_vin_capture_time(n), &ax, &ay);
                dx[j] = int(std::lround(ax * 30)), dy[j] = int(std::lround(ay * 30));
            }
            const int tx = dx[1] - dx[0], ty = dy[1] - dy[0];
            const int px = peak(pos, 0, DSP_DIS_HIST_X), py = peak(pos, DSP_DIS_HIST_X, DSP_DIS_HIST_Y);
            const int want_x = c.xres ? tx >> 1 : tx;
            EXPECT_LE(std::abs(px - want_x), c.xres ? 1 : 0) << "axis " << c.axis << " res " << c.xres << " frame " << nf;
            EXPECT_EQ(py, ty) << "axis " << c.axis << " frame " << nf;
            EXPECT_EQ(rd(pos + DSP_DIS_REC_SHIFT), c.xres);
            if (std::abs(tx) + std::abs(ty) >= 3) moved++;
        }
        EXPECT_GE(frames, 14u);
        EXPECT_GE(moved, 5u) << "the shake is seen";
        soc::shake_set(0, 0, 0);
    }
}

}  // namespace
