// The exposure program: the flicker snap, the rebalance cases and the whole split, by hand.
#include <gtest/gtest.h>

#include "../ae_store.h"
#include "ae_fixture.h"

using namespace aetest;

namespace {

ae_channel *program_channel()
{
    ae_global_reset();
    ae_channel *r = ae_get_channel(0);
    r->units = 128;
    r->shutter_30 = 1012;
    r->shutter_25 = 978;
    r->flicker_mode = 1;
    r->lim = {628, 2047, 1280, 2048, 0, 0};
    return r;
}

struct snap_case {
    const char *what;
    UB bands, mode;
    UH shutter, agc;
    UH want_shutter, want_agc;
};

TEST(AeProgram, FlickerSnapKeepsTheSum)
{
    // F = 1140 (1/60 s) under 60 Hz, 1106 (1/50 s) under 50 Hz; bands of half a stop.
    const snap_case cases[] = {
        {"half a stop below F snaps to F, more gain", 2, 1, 1100, 1800, 1140, 1760},
        {"at F stays", 2, 1, 1140, 1800, 1140, 1800},
        {"shorter than F stays", 2, 1, 1200, 1800, 1200, 1800},
        {"near F - U snaps to 1/30 s", 2, 1, 1030, 1500, 1012, 1518},
        {"past unity: a stop shorter instead", 2, 1, 1050, 2040, 1140, 1950},
        {"the last band reaches a quarter stop further", 2, 1, 860, 1500, 884, 1476},
        {"beyond the last band stays", 2, 1, 840, 1500, 840, 1500},
        {"bands off", 0, 1, 1100, 1800, 1100, 1800},
        {"50 Hz: F = 1106", 1, 2, 1070, 1700, 1106, 1664},
    };
    for (const snap_case &c : cases) {
        ae_channel *r = program_channel();
        r->prog.flicker_bands = c.bands;
        r->flicker_mode = c.mode;
        ae_entry e = {0, c.shutter, c.agc, 0, 0};
        ae_prog_flicker_snap(r, &e);
        EXPECT_EQ(e.shutter, c.want_shutter) << c.what;
        EXPECT_EQ(e.agc, c.want_agc) << c.what;
        EXPECT_EQ(e.shutter + e.agc, c.shutter + c.agc) << c.what;
    }
}

struct rebalance_case {
    const char *what;
    int kase;
    UH shutter, agc;
    UH want_shutter, want_agc;
};

TEST(AeProgram, RebalanceMovesTheExcessToTheNextComponent)
{
    // Limits: shutter 628 .. 2047, AGC 1280 .. 2048.
    const rebalance_case cases[] = {
        {"inside: nothing moves", 0, 1000, 1500, 1000, 1500},
        {"shutter too long: the AGC takes the excess", 0, 500, 1500, 628, 1372},
        {"AGC past unity: the shutter takes it", 0, 1000, 2100, 1052, 2048},
        {"both beyond: the last clamp holds", 0, 500, 1000, 628, 1280},
        {"case 1: the shutter carries the AGC's excess", 1, 1000, 1200, 920, 1280},
        {"case 2: the AGC carries the shutter's excess", 2, 2100, 1500, 2047, 1553},
        {"case 3: the shutter carries", 3, 1000, 2148, 1100, 2048},
        {"case 4: the AGC carries", 4, 600, 1500, 628, 1472},
    };
    for (const rebalance_case &c : cases) {
        ae_channel *r = program_channel();
        ae_entry e = {0, c.shutter, c.agc, 0, 0};
        ae_prog_rebalance(r, c.kase, &e);
        EXPECT_EQ(e.shutter, c.want_shutter) << c.what;
        EXPECT_EQ(e.agc, c.want_agc) << c.what;
    }
}

class AeSplit : public Ae {};

TEST_F(AeSplit, RulesLimitsAndPModes)
{
    run_ae([] {
        ae_channel *r = ae_get_channel(0);
        ASSERT_EQ(ae_init(r), 0);
        // Program 1, ISO setting 0, no curves, no fixed shutter: every rule free. The entry
        // keeps its sum; the ISO 100 .. 204800 range gives the AGC limits 640 .. 2048.
        r->prog.shutter_pair[0] = 628, r->prog.shutter_pair[1] = 2047;
        EXPECT_EQ(ae_pmode_gain(r), 1);
        EXPECT_EQ(ae_pmode_shutter(r), 1);
        EXPECT_EQ(ae_prog_iris_rule(r), 0);
        ae_entry e = {0, 500, 1500, 0, 0};
        ae_exposure_split(r, 3000, &e);
        EXPECT_EQ(r->lim.agc_lo, 640);
        EXPECT_EQ(r->lim.agc_hi, 2048);
        EXPECT_EQ(e.shutter, 628);
        EXPECT_EQ(e.agc, 1372);
        // A fixed ISO 400 (code 9): the AGC is the ISO's, the shutter carries the rest.
        r->prog.iso_setting = 9;
        EXPECT_EQ(ae_pmode_gain(r), 3);
        e = {0, 1000, 1500, 0, 0};
        ae_exposure_split(r, 3000, &e);
        EXPECT_EQ(e.agc, 1792);
        EXPECT_EQ(e.shutter + e.agc, 2500);
        // A fixed shutter: the AGC carries the rest.
        r->prog.iso_setting = 0;
        r->prog.shutter_setting = 1140;
        e = {0, 1000, 1800, 0, 0};
        ae_exposure_split(r, 3000, &e);
        EXPECT_EQ(e.shutter, 1140);
        EXPECT_EQ(e.agc, 1660);
        // An ISO curve of 200 fixes the AGC (1920); the ISO-shutter P mode then lowers it by its
        // strength and shortens the shutter as much, inside the ISO limits: the sum stays.
        r->prog.shutter_setting = 0;
        r->prog.iso_setting = 0;
        r->prog.curve[AE_PROG_CURVE_ROWS - 1][1] = 200;
        EXPECT_EQ(ae_prog_curve_lookup(r, 3000, 0, 1), 1920u);
        r->prog.p_mode = AE_P_MODE_ISO_SHUTTER;
        r->prog.p_strength = 64;
        e = {0, 1000, 1500, 0, 0};
        ae_exposure_split(r, 3000, &e);
        EXPECT_EQ(e.agc, 1920 - 64);
        EXPECT_EQ(e.shutter, 2500 - 1920 + 64);
        // The shutter-ISO mode the other way.
        r->prog.p_mode = AE_P_MODE_SHUTTER_ISO;
        e = {0, 1200, 1500, 0, 0};
        ae_exposure_split(r, 3000, &e);
        EXPECT_EQ(e.agc, 1920 + 64);
        EXPECT_EQ(e.shutter, 2700 - 1920 - 64);
        // Gain rule 0 for programs 2, 3, 6, 7; shutter rule 0 for 0, 4, 7.
        r->program = 7;
        EXPECT_EQ(ae_pmode_gain(r), 0);
        EXPECT_EQ(ae_pmode_shutter(r), 0);
        r->program = 1;
        r->prog = {};
    });
}

// The still ratio scale the split hands to the adjustment through the registered entries.
int g_scale = -1, g_scale_on = 0;
int set_scale(UB s) { return g_scale = s, 0; }
int scale_on() { return g_scale_on; }

TEST_F(AeSplit, StillRatioScaleByLumaIndexAndGain)
{
    run_ae([] {
        ae_channel *r = ae_get_channel(0);
        ASSERT_EQ(ae_init(r), 0);
        r->prog.shutter_pair[0] = 628, r->prog.shutter_pair[1] = 2047;
        const ae_store_ops ops = {nullptr, nullptr, set_scale, scale_on};
        ae_store_register(&ops);
        // The lowest AGC limit is ISO 204800's, 640: an entry there has the most gain allowed.
        struct scale_case {
            int on;
            UH agc;
            UW luma_index;
            int want;
        } cases[] = {
            {0, 640, 3, 16},  {1, 640, 0, 0},    {1, 640, 4, 0},   {1, 640, 5, 1},
            {1, 640, 19, 15}, {1, 640, 20, 16},  {1, 641, 3, 16},  {1, 1500, 10, 16},
        };
        for (const scale_case &c : cases) {
            g_scale = -1, g_scale_on = c.on;
            ae_entry e = {0, 1500, c.agc, 0, 0};
            ae_exp_record out{};
            ae_split_to_record(r, c.luma_index, &e, &out);
            EXPECT_EQ(e.agc, c.agc) << c.agc;
            EXPECT_EQ(g_scale, c.want) << c.on << " " << c.agc << " " << c.luma_index;
        }
        // Nothing registered: the scale goes nowhere and the split still fills the record.
        ae_store_register(nullptr);
        ae_entry e = {0, 1500, 640, 0, 0};
        ae_exp_record out{};
        ae_split_to_record(r, 3, &e, &out);
        EXPECT_NE(dsptest::log_tail(4).find("3A store not built: still scale 16 dropped"), std::string::npos);
        EXPECT_EQ(out.shutter, 1500);
        r->prog = {};
    });
}

}  // namespace

namespace {

TEST_F(AeSplit, GainAndNoiseFilterIndexesOfARecord)
{
    run_ae([] {
        ae_channel *r = ae_get_channel(0);
        ASSERT_EQ(ae_init(r), 0);
        struct gain_case {
            H sensor;
            UW dgain;
            INT gain_index;
            UW iso;
        } cases[] = {
            {380, 4096, 2048, 100},   // unity
            {316, 4096, 1920, 200},   // one stop of sensor gain (64 steps)
            {316, 8192, 1792, 400},   // and one of digital gain
            {60, 8192, 1280, 6400},   // 30 dB sensor + 6 dB digital
        };
        for (const gain_case &c : cases) {
            ae_exp_record rec{};
            rec.agc = c.sensor;
            rec.dgain = c.dgain;
            rec.shutter = 1012;
            rec.luma = 100;
            EXPECT_EQ(ae_gain_index(0, 0, &rec), c.gain_index) << c.sensor;
            EXPECT_EQ(ae_iso_of_record(0, 0, &rec), c.iso) << c.sensor;
            EXPECT_EQ(ae_exposure_sum(0, 0, &rec), 1012 + c.gain_index) << c.sensor;
            // Video: the gain in 1/1024 stop, plus how far the shutter lies below the frame limit.
            EXPECT_EQ(ae_nf_index(0, 0, &rec), (2048 - c.gain_index) * 8) << c.sensor;
            rec.shutter = 1012 - 128;
            EXPECT_EQ(ae_nf_index(0, 0, &rec), (2048 - c.gain_index + 128) * 8) << c.sensor;
            EXPECT_EQ(ae_nf_index(0, 1, &rec), (2048 - c.gain_index) * 8) << c.sensor;
        }
        EXPECT_EQ(ae_nf_from_iso(0, 400), 256 * 8);
        EXPECT_EQ(ae_nf_from_iso(0, 450), 256 * 8);   // rounded down to ISO 400
        EXPECT_EQ(ae_nf_step(0, 400), 256 * 8);       // ISO 25 has no gain in video either
        // A still entry through the program: the record carries the still split and its ISO.
        ae_entry e = {0, 1012, 1920, 0, 0};
        ae_exp_record out{};
        r->prog.shutter_pair[0] = 628, r->prog.shutter_pair[1] = 2047;
        ae_split_to_record(r, 3000, &e, &out);
        EXPECT_EQ(out.mode, 2);
        EXPECT_EQ(out.iso, 200);
        EXPECT_EQ(out.agc, 316);
        EXPECT_EQ(out.dgain, 4096u);
        UH sh = 0, agc = 0, unit = 0;
        ae_get_entry(0, 1, &sh, &agc, nullptr, &unit);
        EXPECT_EQ(sh, 1012);
        EXPECT_EQ(agc, 1920);
        EXPECT_EQ(unit, 128);
        r->prog = {};
    });
}

}  // namespace
