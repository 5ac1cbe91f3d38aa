// Sharpening: the FIR setter's checks and tables, coring with the retain level, the high-ISO and
// unknown-mode refusals, the spatial filter's level images, and the interpolation.
#include <gtest/gtest.h>

#include <zq4/dsp_fir.h>

#include "idsp/fir.h"
#include "idsp_fixture.h"

using namespace idsptest;

namespace {

// An id with a nonzero channel index reads the slot at IDSP_IMAGE_MODES, one past the per-mode
// slots; with channel index 0 the slot is the id's mode. The reference points into the live table
// area, so a later setter can change what it reads. Tests that need a before-and-after view copy
// the bytes out first.
idsp_sharp_tables &tables(img_path_id id)
{
    idsp_table_area *t;
    get_input_table(id, &t);
    return t->sharp[img_util_get_ch_index(id) ? IDSP_IMAGE_MODES : IMG_ID_MODE(id)];
}

// The coring table packs four 5-bit entries into each little-endian word, so an entry is at most
// 31 and the top 12 bits of a word are not read. Entry 129 is in word 32 (byte 128) at shift 5;
// entry 200 is in word 50 at shift 0.
UB coring_entry(img_path_id id, int i)
{
    const UW w = rd_le32(tables(id).coring + 4 * (i / 4));
    return UB((w >> (5 * (i % 4))) & 31);
}

TEST_F(Idsp, AFirStrengthAbove192InSpatialMode0IsClippedAndSent)
{
    // The lambda given to run captures nothing, so the results it hands to the expectations below
    // have to be static; the other tests that use run follow the same pattern.
    static int rv;
    static std::vector<std::string> lines, ops;
    static UB want[256], got[256];
    static UW en2;
    run([] {
        idsp_fir f{};
        f.fir_strength = 200;
        lines = printed_by([&] { rv = img_dsp_set_sharpening_fir(0, &f); });
        ops = ops_sent();
        memcpy(got, tables(0).fir1, sizeof got);
        W k[25];
        UB s;
        // The reference kernel is built from 192, the clipped strength, and not from the 200 that
        // was asked for. An unclipped setter would fail the table comparison as well as the
        // printed line.
        img_util_fir_by_strength(192, 1, FIR_HIGH_PASS, 0, &s, k);
        // Starting from a copy of the real table makes the bits that img_util_set_fir leaves alone
        // compare equal, so the comparison judges just the nine kernels written next.
        memcpy(want, got, sizeof want);
        // All nine directions get the same kernel and shift, since this setter takes one strength
        // for the whole filter.
        for (int d = 0; d < 9; d++) img_util_set_fir(want, d, s, k);
        // The guard keeps an empty list from being indexed. If nothing was sent, en2 stays 0 and
        // the check of ops reports the missing command.
        if (!sent().empty()) en2 = sent()[0].field(FLD(luma_sharpening_fir_config, "enable_FIR2"));
    });
    EXPECT_EQ(rv, 0);
    EXPECT_EQ(lines, std::vector<std::string>{"Warning! fir_strength 200 is out of bound (192) under spatial mode 0, clip it to 192"});
    EXPECT_EQ(ops, std::vector<std::string>{"luma_fir"});
    EXPECT_EQ(memcmp(want, got, sizeof got), 0);
    EXPECT_EQ(en2, 0u);
}

TEST_F(Idsp, CustomCoefficientsThatDoNotSumToZeroAreRefusedAndThePreviousFiltersStay)
{
    static int first, refused, accepted, out_of_bound;
    static std::vector<std::string> lines, lines_bound;
    static size_t sent_on_refusal;
    static bool kept, changed;
    run([] {
        idsp_fir f{};
        // A valid filter goes in first, so that there is a known table for the refused request to
        // leave untouched.
        f.fir_strength = 64;
        first = img_dsp_set_sharpening_fir(0, &f);
        UB before[256];
        memcpy(before, tables(0).fir1, sizeof before);
        // Drops the command of the first call, so that the size taken after the refusal counts
        // only what the refused call sent.
        sent().clear();
        idsp_fir c{};
        // A strength of -1 makes the setter take the coefficients from the request. It is the one
        // negative value accepted here: -3 further down is refused as out of bound.
        c.fir_strength = -1;
        c.coeff[5] = 1;   // c9 = 1: the weighted sum is 1
        lines = printed_by([&] { refused = img_dsp_set_sharpening_fir(0, &c); });
        sent_on_refusal = sent().size();
        kept = memcmp(before, tables(0).fir1, sizeof before) == 0;
        c.coeff[4] = -1;   // c8 = -1 (four taps), c9 = 4
        c.coeff[5] = 4;
        // The same request now passes, because the weighted sum is 4 * -1 + 4 = 0. The changed
        // table also shows that the earlier refusal leaves nothing behind that blocks a later
        // valid call.
        accepted = img_dsp_set_sharpening_fir(0, &c);
        changed = memcmp(before, tables(0).fir1, sizeof before) != 0;
        idsp_fir b{};
        b.fir_strength = -3;
        lines_bound = printed_by([&] { out_of_bound = img_dsp_set_sharpening_fir(0, &b); });
    });
    EXPECT_EQ(first, 0);
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(lines, std::vector<std::string>{"Error! img_dsp_set_sharpening_fir: fir coefficients not sum to 0!"});
    EXPECT_EQ(sent_on_refusal, 0u);
    EXPECT_TRUE(kept);
    EXPECT_EQ(accepted, 0);
    EXPECT_TRUE(changed);
    EXPECT_EQ(out_of_bound, -1);
    EXPECT_EQ(lines_bound, std::vector<std::string>{"Warning! img_dsp_set_sharpening_fir: fir_strength -3 is out of bound"});
}

TEST_F(Idsp, TheRetainLevelRaisesTheCoringAroundTheCentre)
{
    static int rv, clamped;
    static UB e127, e128, e129, e120, e0, de_entry;
    static std::vector<std::string> lines;
    run([] {
        UB zero[256] = {};   // below the default request of 8
        // The coring request has to be in place first: the retain level is then applied on top of
        // it, and the entries read next show a raised centre over a request of zeros.
        img_dsp_set_sharpening_coring(0, zero);
        rv = img_dsp_set_sharpening_signal_retain_level(0, 2);
        // The centre entry must be exactly 8, while its neighbours are only held to a lower bound
        // of 8. Entry 120, eight steps away, has already fallen to 1, and entry 0 keeps the
        // requested 0.
        e127 = coring_entry(0, 127), e128 = coring_entry(0, 128), e129 = coring_entry(0, 129);
        e120 = coring_entry(0, 120), e0 = coring_entry(0, 0);
        UB c[256] = {};
        // 40 does not fit the 5-bit entry, whose largest value is 31. The setter reports it with
        // -2, a different result from the -1 of a refused mode.
        c[128] = 40;
        lines = printed_by([&] { clamped = img_dsp_set_sharpening_coring(0, c); });
        img_dsp_set_digital_effect(0, 2, 9);
        // The same table is sent again with the digital effect on. Entry 77 of the request is 0,
        // so reading 9 there shows that the value given to the effect filled the table and the
        // request did not.
        img_dsp_set_sharpening_coring(0, c);
        de_entry = coring_entry(0, 77);
    });
    EXPECT_EQ(rv, 0);
    EXPECT_GE(e127, 8);
    EXPECT_GE(e129, 8);
    EXPECT_EQ(e128, 8);
    EXPECT_EQ(e120, 1) << "(8 + 4) / 8";
    EXPECT_EQ(e0, 0);
    EXPECT_EQ(clamped, -2);
    EXPECT_EQ(lines, std::vector<std::string>{"[Error] coring[128]=40 should be within [0:31] in img_dsp_set_sharpening_coring "});
    EXPECT_EQ(de_entry, 9);
}

TEST_F(Idsp, TheHighIsoModeRefusesTheSharpeningSettersButMaxChangeAndUnknownModesAreRefused)
{
    // One call and its full outcome: the return value, the exact printed line and the number of
    // commands sent. An empty line means that nothing may be printed.
    struct row {
        const char *what;
        img_path_id id;
        std::function<int(img_path_id)> call;
        int result;
        std::string line;
        size_t posted;
    };
    // Mode 3 is the high-ISO mode here, and 11 to 13 are modes the setters do not know. The two
    // level setters print a name that differs from the function called, so their lines must be
    // matched as written. Max change is the one row on mode 3 that returns 0, prints nothing and
    // sends a command.
    static const std::vector<row> rows = {
        {"coring", 3, [](img_path_id id) { UB c[256] = {}; return img_dsp_set_sharpening_coring(id, c); }, -1,
         "Warning! img_dsp_set_sharpening_coring not allow set in highISO mode", 0},
        {"fir", 3, [](img_path_id id) { idsp_fir f{}; return img_dsp_set_sharpening_fir(id, &f); }, -1,
         "Warning! img_dsp_set_sharpening_fir not allow set in highISO mode", 0},
        {"level minimum", 3, [](img_path_id id) { idsp_sharp_level l{}; return img_dsp_set_sharpening_level_minimum(id, &l); }, -1,
         "Warning! img_dsp_config_level_control_for_minimum_sharpeness not allow set in highISO mode", 0},
        {"level overall", 3, [](img_path_id id) { idsp_sharp_level l{}; return img_dsp_set_sharpening_level_overall(id, &l); }, -1,
         "Warning! img_dsp_config_level_control_for_overall_sharpeness not allow set in highISO mode", 0},
        {"retain level", 3, [](img_path_id id) { return img_dsp_set_sharpening_signal_retain_level(id, 1); }, -1,
         "Warning! img_dsp_set_sharpening_signal_retain_level not allow set in highISO mode", 0},
        {"spatial filter", 3, [](img_path_id id) { idsp_spatial_filter s{}; return img_dsp_set_spatial_filter(id, &s); }, -1,
         "Warning! img_dsp_set_spatial_filter not allow set in highISO mode", 0},
        {"max change", 3, [](img_path_id id) { idsp_max_change m{4, 5}; return img_dsp_set_sharpening_max_change(id, &m); }, 0, "", 1},
        {"coring, mode 11", 11, [](img_path_id id) { UB c[256] = {}; return img_dsp_set_sharpening_coring(id, c); }, -1,
         "Error: Unknown mode 11 in img_dsp_set_sharpening_coring", 0},
        {"max change, mode 12", 12, [](img_path_id id) { idsp_max_change m{}; return img_dsp_set_sharpening_max_change(id, &m); }, -1,
         "Error: Unknown mode 12 in img_dsp_set_sharpening_max_change", 0},
        {"spatial filter, mode 11", 11, [](img_path_id id) { idsp_spatial_filter s{}; return img_dsp_set_spatial_filter(id, &s); }, -1,
         "Error: Unknown mode 11 in img_dsp_set_spatial_filter", 0},
        {"level, mode 13", 13, [](img_path_id id) { idsp_sharp_level l{}; return img_dsp_set_sharpening_level_minimum(id, &l); }, -1,
         "Error: Unknown mode 13 in img_dsp_config_level_control_for_minimum_sharpeness", 0},
    };
    static std::vector<std::string> fails;
    static UB kept_level;
    run([] {
        for (const row &r : rows) {
            // Each row counts its own commands, so those of the row before must be dropped first.
            sent().clear();
            int rv = 0;
            const auto lines = printed_by([&] { rv = r.call(r.id); });
            // Mismatches are collected and not asserted on the spot, so one run lists each failing
            // row by its label.
            if (rv != r.result) fails.push_back(std::string(r.what) + ": result " + std::to_string(rv));
            if (lines != (r.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{r.line}))
                fails.push_back(std::string(r.what) + ": " + ::testing::PrintToString(lines));
            if (sent().size() != r.posted) fails.push_back(std::string(r.what) + ": posted " + std::to_string(sent().size()));
        }
        idsp_input_param *in;
        get_input_param(3, &in, nullptr);
        // The retain-level row passed 1 and had to return -1, yet the stored field must read 1
        // once the rows have run.
        kept_level = in->sharp0[3].retain_level;
    });
    EXPECT_TRUE(fails.empty()) << ::testing::PrintToString(fails);
    EXPECT_EQ(kept_level, 1) << "the high-ISO mode keeps the retain level it refuses to apply";
}

TEST_F(Idsp, TheSpatialFilterFillsItsLevelImagesAndSendsItsCommandsInOrder)
{
    static int rv_interp, rv_direct, rv_clamped;
    static std::vector<std::string> ops;
    static std::vector<posted> interp, direct;
    static std::vector<std::string> lines;
    run([] {
        idsp_spatial_filter s{};
        s.mode = 2;
        s.isotropic_strength = 100;
        s.directional_strength = 50;
        s.edge_threshold = 200;
        s.wide_edge_detect = 3;
        s.max_change = 100;
        s.adaptation = 243;
        // The level_str_adjust fields are all zero in this first request, so the nonzero level
        // values expected from it are ones the setter works out itself. The second request sets
        // the flag and supplies them directly.
        rv_interp = img_dsp_set_spatial_filter(0, &s);
        ops = ops_sent();
        interp = sent();
        // The commands were copied just before; clearing the list lets the second request's
        // commands start at index 0 again.
        sent().clear();
        s.level_str_adjust_not_T0T1_level_based = 1;
        s.level_str_adjust_low = 30, s.level_str_adjust_low_delta = 2, s.level_str_adjust_low_strength = 5;
        s.level_str_adjust_high = 90, s.level_str_adjust_high_delta = 3, s.level_str_adjust_high_strength = 7;
        s.level_str_adjust_mid_strength = 6;
        s.max_change = 255;
        rv_direct = img_dsp_set_spatial_filter(0x10a00, &s);
        direct = sent();
        s.mode = 3;
        lines = printed_by([&] { rv_clamped = img_dsp_set_spatial_filter(0, &s); });
    });
    EXPECT_EQ(rv_interp, 0);
    EXPECT_EQ(ops, (std::vector<std::string>{"luma_edge", "luma_sharpening", "luma_level", "luma_level", "luma_fir"}));
    // This has to stop the test on a mismatch, because the lines below index the list up to
    // element 4.
    ASSERT_EQ(interp.size(), 5u);
    using L = std::pair<const char *, UW>;
    const dsp_field *lf = dsp_wire::luma_sharpening_level_control::fields;
    // Finds fields by name at run time, so that one list of pairs describes an image and a failure
    // is labelled with the field's name.
    auto check = [&](const posted &p, std::vector<L> want) {
        for (const L &w : want)
            for (size_t i = 0; i < std::size(dsp_wire::luma_sharpening_level_control::fields); i++)
                if (std::string(lf[i].name) == w.first) {
                    EXPECT_EQ(p.field(lf[i]), w.second) << w.first;
                }
    };
    // The second threshold of each ramp is the first plus two to the power of the delta: low_0 = 0
    // + 2^1 = 2 and high_0 = 4 + 2^2 = 8.
    check(interp[2], {{"select", 1}, {"low", 0}, {"low_0", 2}, {"low_delt", 1}, {"low_val", 16}, {"high", 4}, {"high_0", 8},
                      {"high_delta", 2}, {"high_val", 0}, {"base_val", 6}, {"area", 7}});
    // The clip limits are max_change times 16, here 100 * 16 = 1600. The negative limit is
    // compared as its 16-bit two's complement pattern, 65536 - 1600 = 63936, because field yields
    // an unsigned value.
    check(interp[3], {{"select", 11}, {"level_control_clip_low2", UH(-1600)}, {"level_control_clip_high2", 1600}});
    EXPECT_EQ(interp[1].field(FLD(luma_sharpening, "coring_control")), 1u);
    EXPECT_EQ(interp[1].field(FLD(luma_sharpening, "add_in_low_pass")), 1u);
    EXPECT_EQ(interp[1].field(FLD(luma_sharpening, "edge_thresh")), 200u);
    EXPECT_EQ(interp[1].field(FLD(luma_sharpening, "wide_weight")), 3u);
    // The two weights add up to 8 here: wide_edge_detect 3 goes out as wide 3 and narrow 8 - 3 =
    // 5.
    EXPECT_EQ(interp[1].field(FLD(luma_sharpening, "narrow_weight")), 5u);
    EXPECT_EQ(interp[4].field(FLD(luma_sharpening_fir_config, "enable_FIR2")), 1u);
    // The edge threshold is read as a little-endian 16-bit value from the first two image bytes:
    // 200 is byte 200 followed by byte 0.
    EXPECT_EQ(interp[0].img[0] | interp[0].img[1] << 8, 200);
    EXPECT_EQ(rv_direct, 0);
    ASSERT_EQ(direct.size(), 5u);
    // With the flag set, the request's own numbers appear: low_0 = 30 + 2^2 = 34, high_0 = 90 +
    // 2^3 = 98, and the clips are 255 * 16 = 4080 either way. The area differs too, 6 against 7
    // before.
    check(direct[2], {{"select", 1}, {"low", 30}, {"low_0", 34}, {"low_delt", 2}, {"low_val", 5}, {"high", 90}, {"high_0", 98},
                      {"high_delta", 3}, {"high_val", 7}, {"base_val", 6}, {"area", 6}, {"level_control_clip_low", UH(-4080)},
                      {"level_control_clip_high2", 4080}});
    // The id 0x10a00 holds 10 in its second byte and 1 in its third, and the route must start with
    // those two.
    EXPECT_EQ(direct[4].route(), (std::vector<UB>{10, 1, 0}));
    EXPECT_EQ(rv_clamped, -2);
    EXPECT_EQ(lines, std::vector<std::string>{"[Error] mode=3 should be one of [0,2] in img_dsp_set_spatial_filter "});
}

// The FIR tables the spatial filter computes: the convolved kernels of spatial mode 0 with
// strengths, and the blends of directional sharpening in mode 2.
TEST_F(Idsp, TheSpatialFilterComputesItsNineDirectionalFilters)
{
    static UB fir1_conv[256], fir2_conv[256], fir1_blend[256];
    static UB want1[256], want2[256], want_blend[256];
    static int rv_dir;
    run([] {
        idsp_fir f{};
        f.fir_strength = 100;
        // The strength must be set before the spatial filter runs, because mode 0 convolves the
        // kernels of this stored strength; the reference below starts from the same 100.
        img_dsp_set_sharpening_fir(0x10a00, &f);
        idsp_spatial_filter s{};
        s.mode = 0;
        s.isotropic_strength = 64;
        s.directional_strength = 32;
        img_dsp_set_spatial_filter(0x10a00, &s);
        memcpy(fir1_conv, tables(0x10a00).fir1, 256);
        memcpy(fir2_conv, tables(0x10a00).fir2, 256);
        memcpy(want1, fir1_conv, 256);
        memcpy(want2, fir2_conv, 256);
        W h[25], l[25], k[25];
        UB sh;
        // Both base kernels are rebuilt outside the setters, high-pass for FIR1 and low-pass for
        // FIR2. The shift returned here is overwritten: the one stored with each filter comes from
        // the convolution.
        img_util_fir_by_strength(100, 0, FIR_HIGH_PASS, 0, &sh, h);
        img_util_fir_by_strength(100, 0, FIR_LOW_PASS, 0, &sh, l);
        for (int d = 0; d < 9; d++) {
            // Direction 0 takes the isotropic strength 64 and the eight others take the
            // directional strength 32, so swapping the two strengths would change the tables.
            img_util_fir_convolve(h, d ? 32 : 64, FIR_HIGH_PASS, d, &sh, k);
            img_util_set_fir(want1, d, sh, k);
            img_util_fir_convolve(l, d ? 32 : 64, FIR_LOW_PASS, d, &sh, k);
            img_util_set_fir(want2, d, sh, k);
        }
        s.mode = 2;
        img_dsp_set_spatial_filter(0x10a00, &s);
        idsp_directional dir{};
        dir.enable = 1;
        // Each direction gets its own triple, so a mix-up of directions shows. Direction 0 has
        // strengths 0 and 256 with amount 0; direction 8 has 160 and 96 with amount 240. The two
        // strengths add up to 256 throughout.
        for (int d = 0; d < 9; d++) dir.iso_strengths[d] = UH(20 * d), dir.dir_strengths[d] = UH(256 - 20 * d), dir.dir_amounts[d] = UH(30 * d);
        rv_dir = img_dsp_set_directional_sharpening(0x10a00, &dir);
        memcpy(fir1_blend, tables(0x10a00).fir1, 256);
        memcpy(want_blend, fir1_blend, 256);
        for (int d = 0; d < 9; d++) {
            // The arguments repeat the request's triples, and want_blend again starts as a copy of
            // the real table so that only the kernel bits are judged.
            img_util_fir_blend(20 * d, 256 - 20 * d, 30 * d, 1, d, &sh, k);
            img_util_set_fir(want_blend, d, sh, k);
        }
    });
    EXPECT_EQ(memcmp(fir1_conv, want1, 256), 0);
    EXPECT_EQ(memcmp(fir2_conv, want2, 256), 0);
    EXPECT_EQ(rv_dir, 0);
    EXPECT_EQ(memcmp(fir1_blend, want_blend, 256), 0);
}

TEST(IdspInterp, TheInterpolationExtendsItsFirstSegmentAndHoldsItsLastValue)
{
    static constexpr int x[4] = {10, 20, 30, 40}, y[4] = {0, 100, 50, 50};
    struct row {
        int v, want;
    };
    // Below the first point the first slope goes on: 0 gives 0 + 100 * (0 - 10) / 10 = -100.
    // Inside a falling segment, 29 gives 100 - 50 * 9 / 10 = 55. Past the last point, 99 keeps the
    // last value, 50.
    static constexpr row rows[] = {{10, 0}, {15, 50}, {0, -100}, {20, 100}, {25, 75}, {29, 55}, {31, 50}, {40, 50}, {99, 50}, {21, 95}};
    for (const row &r : rows) EXPECT_EQ(img_util_interp_linear(4, x, y, r.v), r.want) << r.v;
    EXPECT_EQ(img_util_interp_linear(1, x, y, 77), 0);
    static constexpr int xs[2] = {0, 3}, ys[2] = {0, -1};
    // The two inputs pin down the rounding together: -2/3 must give -1 and -1/3 must give 0. Plain
    // truncation would give 0 for both, and rounding down would give -1 for both.
    EXPECT_EQ(img_util_interp_linear(2, xs, ys, 2), -1) << "-2/3 rounds away from zero";
    EXPECT_EQ(img_util_interp_linear(2, xs, ys, 1), 0);
}

}  // namespace

namespace {

// Gives the live command set of a path; the null argument skips the input parameters, which the
// caller fetches separately.
idsp_cmd_set &cmd_set(img_path_id id)
{
    idsp_cmd_set *c;
    get_input_param(id, nullptr, &c);
    return *c;
}

TEST_F(Idsp, DefaultSharpeningFillsEveryModeAndADigitalEffectSharpensWithIt)
{
    static std::vector<std::string> fails;
    run([] {
        namespace LV = dsp_wire::luma_sharpening_level_control;
        static constexpr const char *names[10] = {"low", "low_0", "low_delt", "low_val", "high", "high_0", "high_delta", "high_val",
                                                  "base_val", "area"};
        // Runs parallel to names, so the two arrays must keep the same order. The thresholds
        // follow the stored deltas: 10 + 2^1 = 12 and 20 + 2^1 = 22.
        static constexpr UW want10[10] = {10, 12, 1, 16, 20, 22, 1, 16, 16, 6};
        idsp_input_param *in;
        get_input_param(0, &in, nullptr);
        for (unsigned m = 0; m < IDSP_IMAGE_MODES; m++) {
            const auto &img = cmd_set(0).sharp0[m].level[LV_OVERALL];
            for (int i = 0; i < 10; i++) {
                const dsp_field *f = nullptr;
                for (const dsp_field &x : LV::fields)
                    if (std::string(x.name) == names[i]) f = &x;
                if (idsp::get(img, *f) != want10[i]) fails.push_back("mode " + std::to_string(m) + " level 10 " + names[i]);
            }
            // The stored request is checked beside the built image. It holds the seven input
            // values, while low_0 and high_0 exist only in the image.
            const idsp_sharp_level &o = in->sharp0[m].level_overall;
            if (!(o.low == 10 && o.low_delta == 1 && o.low_strength == 16 && o.mid_strength == 16 && o.high == 20 && o.high_delta == 1 &&
                  o.high_strength == 16))
                fails.push_back("mode " + std::to_string(m) + " stored overall level");
        }
        if (coring_entry(0, 5) != 8 || coring_entry(0, 200) != 8) fails.push_back("default coring of mode 0");
        // Presets: the checks.
        int rv = 0;
        auto lines = printed_by([&] { rv = img_dsp_set_sharpening_for_digital_effect(0x100, 6); });
        if (rv != -1 || lines != std::vector<std::string>{"Error: img_dsp_set_sharpening_for_digital_effect undefined select 6"})
            fails.push_back("select 6: " + ::testing::PrintToString(lines));
        // Select 2 is used so that the refusal can only be about the theme: the expected line
        // names theme 0 and not an undefined select.
        lines = printed_by([&] { rv = img_dsp_set_sharpening_for_digital_effect(0, 2); });
        if (rv != -1 ||
            lines != std::vector<std::string>{"Error: theme_id 0. img_dsp_set_sharpening_for_digital_effect only can be issued for Digital effect"})
            fails.push_back("theme 0: " + ::testing::PrintToString(lines));
        // With a digital effect on, the FIR setter sends the default FIR: FIR1 passes, FIR2 off.
        img_dsp_set_digital_effect(0, 3, 4);
        sent().clear();
        idsp_fir f{};
        // A strength that would normally give a real filter; under the effect it must have no
        // influence on the table.
        f.fir_strength = 100;
        rv = img_dsp_set_sharpening_fir(0, &f);
        if (rv != 0 || ops_sent() != std::vector<std::string>{"luma_fir"}) fails.push_back("fir under an effect: " + std::to_string(rv));
        else {
            if (sent()[0].field(FLD(luma_sharpening_fir_config, "enable_FIR1")) != 3 ||
                sent()[0].field(FLD(luma_sharpening_fir_config, "enable_FIR2")) != 0)
                fails.push_back("default FIR enables");
            // The default kernel is zero except for its last tap, 255, with shift 0, and it is the
            // same in all directions.
            W k[dsp_fir::taps] = {};
            k[dsp_fir::taps - 1] = 255;
            // Starts from zeros and not from the real table, so here all 256 bytes have to match,
            // including those outside the kernels.
            UB want[256] = {};
            for (int d = 0; d < int(dsp_fir::dirs); d++) img_util_set_fir(want, d, 0, k);
            if (memcmp(want, tables(0).fir1, 256) != 0) fails.push_back("default FIR table");
        }
        // The level setter sends the default level image, the spatial filter its three images.
        sent().clear();
        // The values differ from the defaults on purpose: low is 50 here, and the image sent must
        // still carry 10.
        idsp_sharp_level l = {50, 2, 9, 9, 90, 2, 9};
        rv = img_dsp_set_sharpening_level_minimum(0, &l);
        // The order of the conditions matters: the check of the operations comes before sent()[0]
        // is read, so an empty list is never indexed.
        if (rv != 0 || ops_sent() != std::vector<std::string>{"luma_level"} ||
            sent()[0].field(FLD(luma_sharpening_level_control, "low")) != 10 ||
            sent()[0].field(FLD(luma_sharpening_level_control, "select")) != 8)
            fails.push_back("level under an effect");
        sent().clear();
        idsp_spatial_filter sp{};
        // Under the effect the two luma_level commands of a normal call are absent, and the edge
        // threshold goes out as 2047 although the request holds 0.
        rv = img_dsp_set_spatial_filter(0, &sp);
        if (rv != 0 || ops_sent() != std::vector<std::string>{"luma_edge", "luma_sharpening", "luma_fir"} ||
            sent()[1].field(FLD(luma_sharpening, "edge_thresh")) != 2047)
            fails.push_back("spatial under an effect: " + ::testing::PrintToString(ops_sent()));
        // Preset 4 on a digital-effect theme: the setters in their order, then the chroma filter.
        img_dsp_set_digital_effect(0x200, 0, 0);
        sent().clear();
        rv = img_dsp_set_sharpening_for_digital_effect(0x200, 4);
        // The emptiness check has to come before back(), which needs at least one element. Only
        // the last operation is pinned, not the whole sequence.
        if (rv != 0 || ops_sent().empty() || ops_sent().back() != "chroma_noise")
            fails.push_back("preset 4: " + ::testing::PrintToString(ops_sent()));
    });
    EXPECT_TRUE(fails.empty()) << ::testing::PrintToString(fails);
}

}  // namespace

namespace {

// The still-ISO builders from a chain's work record, field by field.
TEST(IdspBuilders, BlendAndLevelImagesComeFromTheWorkRecord)
{
    // The record is 24 little-endian words. The two seven-byte level requests sit at bytes 72 and
    // 84, which are words 18 and 21, clear of the words set below.
    UB work[96] = {};
    auto w = [&](int n, W v) { wr_le32(work + 4 * n, UW(v)); };
    // Words 5 and 6 appear in the blend image times 8, as 24 and 72. Words 7 to 10 give the ramps
    // of level image 2: 40 + 2^2 = 44 and 120 + 2^3 = 128. Word 11 is its high_val, 96.
    w(5, 3), w(6, 9), w(7, 40), w(8, 2), w(9, 120), w(10, 3), w(11, 96), w(14, 2);
    // The bytes run low, delta, low value, base value, high, delta, high value. In l8 the large
    // numbers try the 8-bit limit: 30 + 2^7 = 158 still fits, but 250 + 2^3 = 258 is held at 255.
    const UB l10[7] = {10, 1, 16, 17, 20, 2, 18}, l8[7] = {30, 7, 1, 2, 250, 3, 4};
    memcpy(work + 72, l10, 7);
    memcpy(work + 84, l8, 7);
    auto get = [](const UB *c, const dsp_field &f) { return dsp_field_get(c, f, 0); };
    UB blend[32] = {}, lv2[32] = {}, lv10[32] = {}, lv8[32] = {};
    img_util_blend_image(work, 0, blend);
    img_util_level_image_2(work, 0, lv2);
    img_util_level_image_10(work, 1, lv10);
    img_util_level_image_8(work, 0, lv8);
    EXPECT_EQ(rd_le32(blend), dsp_wire::luma_sharpening_blend_control::code);
    EXPECT_EQ(get(blend, FLD(luma_sharpening_blend_control, "enable")), 5u);
    EXPECT_EQ(get(blend, FLD(luma_sharpening_blend_control, "edge_threshold_multiplier")), 20u) << "(256 - 96) / 8";
    EXPECT_EQ(get(blend, FLD(luma_sharpening_blend_control, "iso_threshold0")), 24u);
    EXPECT_EQ(get(blend, FLD(luma_sharpening_blend_control, "iso_threshold1")), 72u);
    EXPECT_EQ(get(blend, FLD(luma_sharpening_blend_control, "edge_threshold1")), 8u);
    struct want {
        const UB *img;
        const char *name;
        UW v;
    };
    const std::vector<want> rows = {
        {lv2, "select", 2}, {lv2, "low", 40}, {lv2, "low_0", 44}, {lv2, "low_val", 0}, {lv2, "base_val", 32}, {lv2, "high", 120},
        {lv2, "high_0", 128}, {lv2, "high_val", 96}, {lv2, "area", 1}, {lv10, "select", 10}, {lv10, "low", 10}, {lv10, "low_0", 12},
        {lv10, "low_val", 16}, {lv10, "base_val", 17}, {lv10, "high_0", 24}, {lv10, "high_val", 18}, {lv10, "area", 6},
        {lv8, "select", 8}, {lv8, "low_0", 158}, {lv8, "high_0", 255}, {lv8, "area", 2}, {lv8, "level_control_clip_low", 0xf000},
        {lv8, "level_control_clip_high2", 4095},
    };
    for (const want &r : rows) {
        const dsp_field *f = nullptr;
        for (const dsp_field &x : dsp_wire::luma_sharpening_level_control::fields)
            if (std::string(x.name) == r.name) f = &x;
        // Must stop the test when the name is not found, because the next line dereferences the
        // pointer.
        ASSERT_NE(f, nullptr) << r.name;
        EXPECT_EQ(get(r.img, *f), r.v) << r.name;
    }
    EXPECT_EQ(rd_le32(lv10), 0u) << "flag 1: no code";
    EXPECT_EQ(rd_le32(lv8), dsp_wire::luma_sharpening_level_control::code);
    // A negative word 7: its magnitude, with the three values 48.
    w(7, -30);
    // Rebuilds into the same image, so the old values have to be overwritten: low_val goes from 0
    // to 48 and high_val from 96 to 48, although word 11 still holds 96.
    img_util_level_image_2(work, 0, lv2);
    EXPECT_EQ(get(lv2, FLD(luma_sharpening_level_control, "low")), 30u);
    EXPECT_EQ(get(lv2, FLD(luma_sharpening_level_control, "low_val")), 48u);
    EXPECT_EQ(get(lv2, FLD(luma_sharpening_level_control, "high_val")), 48u);
}

}  // namespace
