// The microcode loader's plan and the firmware-load task's waits, and what the DSP model makes of
// a load that skipped a stage.
#include <gtest/gtest.h>

#include "dsp/boot.h"
#include "dsp/fwld.h"
#include "vdsp_fixture.h"

using namespace dsptest;

namespace {

class Loader : public Vdsp {};

// The encode part was never loaded (as when stage 8 is skipped): the VOUT-only boot runs, the
// switch to ENCODE is refused by the DSP and fails after the switch's time limit.
TEST_F(Loader, ASkippedEncodeStageMakesTheDspRefuseEncode)
{
    int vout = -1, enc = 0;
    UW took = 0;
    go([&] {
        ASSERT_NO_FATAL_FAILURE(load_ucode(0x4000, 0x800));   // up to E3: partial0 and plview only
        base_init();
        ASSERT_EQ(dsp_vdsp_init(dsp_buf, dsp_size), 0);
        vout = dsp_voutonly_boot();
        const UW t0 = ms();
        enc = change_dsp_mode(DSP_MODE_ENCODE);
        took = ms() - t0;
    });
    EXPECT_EQ(vout, 0);
    EXPECT_EQ(enc, -1);
    EXPECT_GE(took, DSP_MODE_SWITCH_TIMEOUT_MS);
    EXPECT_TRUE(log_has("Wait DSP change mode fail.", 2000));
    ASSERT_EQ(soc::dsp_model_errors().size(), 1u);
    EXPECT_NE(soc::dsp_model_errors()[0].find("mode 0 refused: main code part 2 not loaded"), std::string::npos);
    soc::dsp_model_errors_clear();
}

// Without the loader started, the waits for a part return at once; unknown stages and part bits
// are refused or return 0 at once.
TEST_F(Loader, WaitsWithoutTheLoaderAndForUnknownPartsReturnAtOnce)
{
    int part3 = -1, part4 = -1, stage11 = 0;
    UW took = 1;
    go([&] {
        const UW t0 = ms();
        part3 = fwld_wait_mode_ucode(3);
        part4 = fwld_wait_mode_ucode(UCODE_PART_VOUT_ONLY);
        stage11 = fwld_wait_stage(11, 100);
        took = ms() - t0;
    });
    EXPECT_EQ(part3, 0);
    EXPECT_EQ(part4, 0);
    EXPECT_EQ(stage11, -1);
    EXPECT_EQ(took, 0u);
}

struct plan_case {
    UW date;
    ucld_plan want;
    const char *line;
};

constexpr UW date(UW y, UW m, UW d) { return y << 16 | m << 8 | d; }

TEST_F(Loader, ThePartialLoadPlanFollowsTheBuildDate)
{
    // E1, E2, E3 of the main code and of the motion estimation
    const UW code[3] = {0x2000, 0xc000, 0x4000}, me[3] = {0x400, 0x2000, 0x800};
    const plan_case cases[] = {
        {date(2012, 4, 13), {0xb000, 0, 0x200000, 0x200, 0, 0x51000, 0, 1}, "[UCLD] Using older partial_load setting"},
        {date(2012, 4, 14), {0x2000, 0, 0xa000, 0x400, 0, 0x1c00, 0, 0},
         "[UCLD] Orcme partial1 size   : 0x00001C00 (ENCODE - VOUTONYL)"},
        {date(2012, 6, 1), {0x2000, 0, 0xa000, 0x400, 0, 0x1c00, 0, 0}, "[UCLD] no exist the photo_live_view ucode!!!!"},
        {date(2012, 8, 4), {0x2000, 0, 0xa000, 0x400, 0, 0x1c00, 0, 0},
         "[UCLD] Orccode partial1 size : 0x0000A000 (ENCODE - VOUTONLY)"},
        {date(2012, 8, 5), {0x2000, 0x2000, 0x8000, 0x400, 0x400, 0x1800, 1, 0},
         "[UCLD] Orccode partial2 size : 0x00008000 (ENCODE - PLVIEW)"},
    };
    for (const plan_case &c : cases) {
        SCOPED_TRACE(c.date);
        ucld_plan p{};
        int rc = -1;
        std::string log;
        go([&] {
            rc = ucld_plan_make(c.date, code, me, &p);
            log = log_tail(20);
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(std::vector<UW>({p.code_partial0, p.code_plview, p.code_encode, p.me_partial0, p.me_plview,
                                   p.me_encode, p.has_plview, p.old_setting}),
                  std::vector<UW>({c.want.code_partial0, c.want.code_plview, c.want.code_encode, c.want.me_partial0,
                                   c.want.me_plview, c.want.me_encode, c.want.has_plview, c.want.old_setting}));
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        TearDown();
        SetUp();
    }
    // End offsets out of order are refused.
    const UW bad[3] = {0x4000, 0x2000, 0x3000};
    ucld_plan p{};
    int rc = 0;
    go([&] { rc = ucld_plan_make(date(2013, 1, 1), bad, me, &p); });
    EXPECT_EQ(rc, -1);
}

}  // namespace
