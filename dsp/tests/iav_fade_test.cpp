// The video fade of the IAV encode API: gains per step and the colour matrix they give.
#include <string>
#include <vector>

#include "dsp/iav_enc.h"
#include "dsp/sync.h"
#include "dsp_fixture.h"

using namespace dsptest;

namespace {

// The matrix last handed to apply_cc, which the tests read after each fade step.
UB applied[31];
int get_cc(UB rec[31])
{
    // A unit matrix with offsets 16 / 128 / 128.
    memset(rec, 0, 31);
    // Nine 16-bit coefficients start at offset 4, so steps of 8 bytes hit the diagonal at 4, 12
    // and 20; the three offsets follow from 22.
    for (int i = 0; i < 3; i++) put16(rec + 4 + 8 * i, 1024);
    put16(rec + 22, 16);
    put16(rec + 24, 128);
    put16(rec + 26, 128);
    return 0;
}
int apply_cc(const UB rec[31])
{
    memcpy(applied, rec, 31);
    return 0;
}
const iav_cc_hooks cc = {get_cc, apply_cc};

// Joins two little-endian bytes and keeps the sign.
H s16(const UB *p) { return H(UH(p[0] | p[1] << 8)); }

TEST_F(Dsp, AThirtyStepFadeInRisesByTheIntegerStepsToFullGainAndFadesTheMatrixFromBlack)
{
    static std::vector<UW> gains;
    static H start_y, start_u, mid_c0, end_c0, end_y;
    go([] {
        queues_up();
        set_dsp_drvmsg_mode(2, 0xffffffffu);
        iav_enc_set_cc_hooks(&cc);
        const UB rec[5] = {30, 0, 0, 0, 0};
        ASSERT_EQ(set_fade_in_out_info(rec), 0);
        ASSERT_EQ(video_fade_in_out_ctrl(4), 0);
        // The control call applies a matrix before the first step: luma offset 0, chroma offset
        // still at its neutral 128.
        start_y = s16(applied + 22);
        start_u = s16(applied + 24);
        for (int i = 0; i < 30; i++) {
            iav_video_fade_step();
            // Index 14 is step 15, whose gain is 14 * 1024 / 29 = 494.
            if (i == 14) mid_c0 = s16(applied + 4);
            gains.push_back(UW(s16(applied + 4)));
        }
        end_c0 = s16(applied + 4);
        end_y = s16(applied + 22);
        // The hooks are global, so they are removed before another test can fade through them.
        iav_enc_set_cc_hooks(nullptr);
    });
    EXPECT_EQ(start_y, 0);
    EXPECT_EQ(start_u, 128);
    ASSERT_EQ(gains.size(), 30u);
    // With a unit coefficient of 1024 the first coefficient is the gain itself.
    for (UW s = 1; s <= 30; s++) EXPECT_EQ(gains[s - 1], s == 30 ? 1024u : (s - 1) * 1024 / 29) << s;
    // Division comes last: 1024 / 29 gives 35 and 2048 / 29 gives 70. Adding up 35 per step would
    // end at 1015, short of full gain.
    EXPECT_EQ(gains[1], 35u);
    EXPECT_EQ(gains[2], 70u);
    EXPECT_EQ(mid_c0, 494);
    EXPECT_EQ(end_c0, 1024);
    EXPECT_EQ(end_y, 16);
}

TEST_F(Dsp, FadeGainsWithoutATableEndAtTheirDirectionsLimit)
{
    EXPECT_EQ(iav_fade_gain(1, 1, 30), 0u);
    EXPECT_EQ(iav_fade_gain(1, 30, 30), 1024u);
    EXPECT_EQ(iav_fade_gain(2, 1, 30), 1024u);
    // Direction 2 mirrors direction 1: it starts at 1024 and loses the same 35 at step 2.
    EXPECT_EQ(iav_fade_gain(2, 2, 30), 1024u - 35u);
    EXPECT_EQ(iav_fade_gain(2, 30, 30), 0u);
}

}  // namespace
