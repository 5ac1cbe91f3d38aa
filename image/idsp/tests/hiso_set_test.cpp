// The high-ISO setters as one table: the lines each request prints, its result and what the
// parameter set keeps.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <zq4/byteorder.h>

#include "idsp/hiso.h"
#include "idsp_fixture.h"

using namespace idsptest;

namespace {

// The base the ASF cases start from. In an all-zero record low 0 + 2^0 = 1 would lie above high 0
// and bring up the low-sum warning; with high at 200 that sum stays below it and 200 + 2^0 = 201
// stays within 256, so a case reports just what it breaks.
hiso_asf valid_asf()
{
    hiso_asf a{};
    a.level_str_adjust.high = 200;
    return a;
}

// One request and what must follow from it. call runs the setter on a record of its own; kept
// looks at the global hiso_params and therefore has to run straight after call, before another
// case overwrites the same slot.
struct hiso_case {
    const char *what;
    std::function<int()> call;
    int result;
    std::vector<std::string> lines;
    std::function<bool()> kept;
};

// The trailing space is part of the expected text. Lines printed without it are put together by
// hand in other_cases().
std::string err(const std::string &body, const char *fn) { return body + " in " + fn + " "; }

std::vector<hiso_case> asf_cases()
{
    using setter = int (*)(hiso_asf *);
    struct named { setter fn; const char *name; hiso_asf *slot; };
    const named checked[] = {
        {img_high_iso_set_advance_spatial_filter, "img_high_iso_set_advance_spatial_filter", &hiso_params.asf[HISO_ASF_FULL]},
        {img_high_iso_qv_set_advance_spatial_filter, "img_high_iso_qv_set_advance_spatial_filter", &hiso_params.asf[HISO_ASF_QV]},
        {img_high_iso_set_med_asf, "img_high_iso_set_med_asf", &hiso_params.asf[HISO_ASF_MED]},
        {img_high_iso_set_high_asf, "img_high_iso_set_high_asf", &hiso_params.asf[HISO_ASF_HIGH]},
        {img_high_iso_set_chroma_asf, "img_high_iso_set_chroma_asf", &hiso_params.asf[HISO_ASF_CHROMA]},
    };
    std::vector<hiso_case> cases;
    // The low band has no upper limit of 256 on adaptation: 300 passes with result 0 and is stored
    // as given, while the five setters in checked bring it down to 256.
    cases.push_back({"low band keeps adaptation 300",
                     [] { hiso_asf a = valid_asf(); a.adaptation = 300; return img_high_iso_set_low_asf(&a); }, 0, {},
                     [] { return hiso_params.asf[HISO_ASF_LOW].adaptation == 300; }});
    // The lambdas take n by value. n is a reference into the local array checked, which is gone by
    // the time the test calls them.
    for (const named &n : checked)
        cases.push_back({n.name, [n] { hiso_asf a = valid_asf(); a.adaptation = 300; return n.fn(&a); }, -1,
                         {err("[Error] adaptation=300 should be within [0:256]", n.name)},
                         [n] { return n.slot->adaptation == 256; }});
    // Each value is within its own range; it is the sum 250 + 2^3 = 258 that passes 256. The
    // setter counts this as an error but stores both values unchanged, as against the range
    // errors, which are repaired.
    cases.push_back({"high 250 with delta 3 is counted and kept",
                     [] { hiso_asf a = valid_asf(); a.level_str_adjust.high = 250, a.level_str_adjust.high_delta = 3; return img_high_iso_set_high_asf(&a); },
                     -1, {err("[Error] high (250) + 2^delta_high (8) > 256", "img_high_iso_set_high_asf")},
                     [] { const hiso_level &l = hiso_params.asf[HISO_ASF_HIGH].level_str_adjust; return l.high == 250 && l.high_delta == 3; }});
    cases.push_back({"asf ranges and the low-sum warning",
                     [] {
                         hiso_asf a = valid_asf();
                         // Lines come in the setter's order of checks, not in the order of these
                         // assignments: max_change is set before the level values and reported
                         // after them.
                         a.wide_edge_detect = 9, a.dir_strengths[4] = 300, a.max_change = 256;
                         // low_delta 9 is cut to 7 before the sum is formed, which is why the
                         // warning speaks of 2^delta_low as 128 and not 512: 200 + 128 = 328 is
                         // above high 200.
                         a.level_str_adjust.low = 200, a.level_str_adjust.low_delta = 9, a.level_str_adjust.mid_strength = 65;
                         return img_high_iso_set_med_asf(&a);
                     },
                     -1,
                     {err("[Error] wide_edge_detect=9 should be within [0:8]", "img_high_iso_set_med_asf"),
                      err("[Error] dir_strengths[4]=300 should be within [0:256]", "img_high_iso_set_med_asf"),
                      err("[Error] level_str_adjust.low_delta=9 should be within [0:7]", "img_high_iso_set_med_asf"),
                      err("[Error] level_str_adjust.mid_strength=65 should be within [0:64]", "img_high_iso_set_med_asf"),
                      err("[Error] max_change=256 should be within [0:255]", "img_high_iso_set_med_asf"),
                      err("[Warning] low (200) + 2^delta_low (128) > high (200)", "img_high_iso_set_med_asf")},
                     [] {
                         const hiso_asf &a = hiso_params.asf[HISO_ASF_MED];
                         return a.wide_edge_detect == 8 && a.dir_strengths[4] == 256 && a.max_change == 255 && a.level_str_adjust.low_delta == 7 &&
                                a.level_str_adjust.mid_strength == 64;
                     }});
    return cases;
}

// The cases share hiso_params, so their order can count: the refused zero size expects
// size_override[0] still at the default -1, and has to stand before the case that stores 1920 x
// 1080.
std::vector<hiso_case> other_cases()
{
    const char *edge = "img_high_iso_set_high_iso_chroma_filt";
    // Repairs run in sequence and build on each other. Chroma edges 40/40: the end must lie above
    // the start, and the stored pair has a gap of 2, so the end moves to 42. With 256/256 the
    // start is first cut to 255; a gap of 1 is still too small, and as the end stays at 256 the
    // start goes back to 254. A spatial mode is repaired before the strengths are checked: mode 1
    // becomes 0, where isotropic strength 200 is cut to 192, while mode 3 becomes 2, where 200 is
    // kept.
    return {
        {"chroma edges 40/40 end with a gap of 2",
         [] { hiso_chroma_edge e{40, 100, 40, 150}; return img_high_iso_set_high_iso_chroma_filt(&e); }, -1,
         {std::string("[Error] edge_end_cb should bigger than edge_start_cb in ") + edge,
          std::string("[Warnning] (edge_start_cb - edge_end_cb) is too small in ") + edge},
         [] { const hiso_chroma_edge &e = hiso_params.chroma_edge; return e.edge_start_cb == 40 && e.edge_end_cb == 42 && e.edge_end_cr == 150; }},
        {"chroma edges 256/256 move the start down",
         [] { hiso_chroma_edge e{10, 256, 20, 256}; return img_high_iso_set_high_iso_chroma_filt(&e); }, -1,
         {err("[Error] edge_start_cr=256 should be within [0:255]", edge),
          std::string("[Warnning] (edge_start_cr - edge_end_cr) is too small in ") + edge},
         [] { const hiso_chroma_edge &e = hiso_params.chroma_edge; return e.edge_start_cr == 254 && e.edge_end_cr == 256; }},
        {"spatial mode 1 becomes 0 and takes the 192 bounds",
         [] { hiso_spatial s{}; s.mode = 1, s.isotropic_strength = 200, s.directional_strength = 192; return img_high_iso_set_high_spatial_filter(&s); }, -1,
         {err("[Error] mode=1 should be within [0,2]", "img_high_iso_set_high_spatial_filter"),
          err("[Error]spatial_mode=0 isotropic_strength=200 should be within [0:192]", "img_high_iso_set_high_spatial_filter")},
         [] { const hiso_spatial &s = hiso_params.spatial[HISO_HIGH]; return s.mode == 0 && s.isotropic_strength == 192; }},
        {"spatial mode 3 becomes 2 and takes the 255/256 bounds",
         [] { hiso_spatial s{}; s.mode = 3, s.isotropic_strength = 200, s.adaptation = 256, s.edge_threshold = 257; return img_high_iso_set_med_spatial_filter(&s); }, -1,
         {err("[Error] mode=3 should be within [0,2]", "img_high_iso_set_med_spatial_filter"),
          err("[Error]spatial_mode=2 adaptation=256 should be within [0:255]", "img_high_iso_set_med_spatial_filter"),
          err("[Error] edge_threshold=257 should be within [0:256]", "img_high_iso_set_med_spatial_filter")},
         [] { const hiso_spatial &s = hiso_params.spatial[HISO_MED]; return s.mode == 2 && s.isotropic_strength == 200 && s.adaptation == 255 && s.edge_threshold == 256; }},
        {"fir coefficients are checked only at strength -1",
         [] { hiso_fir f{}; f.fir_strength = -1, f.fir_coeff[3] = 300, f.fir_coeff[7] = -257; return img_high_iso_set_high_sharp_fir(&f); }, -1,
         {err("[Error] fir_coeff[3]=300 should be within [-256:255]", "img_high_iso_set_high_sharp_fir"),
          err("[Error] fir_coeff[7]=-257 should be within [-256:255]", "img_high_iso_set_high_sharp_fir")},
         [] { const hiso_fir &f = hiso_params.fir[HISO_HIGH]; return f.fir_coeff[3] == 255 && f.fir_coeff[7] == -256; }},
        {"fir strength below -1",
         [] { hiso_fir f{}; f.fir_strength = -2, f.fir_coeff[3] = 300; return img_high_iso_set_med_sharp_fir(&f); }, -1,
         {err("[Error] fir_strength=-2 should be within [-1:256]", "img_high_iso_set_med_sharp_fir"),
          err("[Error] fir_coeff[3]=300 should be within [-256:255]", "img_high_iso_set_med_sharp_fir")},
         [] { return hiso_params.fir[HISO_MED].fir_strength == -1; }},
        {"coring entries above 31",
         [] { UB c[256] = {}; c[5] = 40; return img_high_iso_set_med_sharp_coring(c); }, -1,
         {err("[Error] coring[5]=40 should be within [0:31]", "img_high_iso_set_med_sharp_coring")},
         [] { return hiso_params.coring[HISO_MED][5] == 31; }},
        {"level deltas",
         [] { hiso_level l{}; l.high_delta = 8; return img_high_iso_set_med_sharp_lvl_overall(&l); }, -1,
         {err("[Error] high_delta=8 should be within [0:7]", "img_high_iso_set_med_sharp_lvl_overall")},
         [] { return hiso_params.level_overall[HISO_MED].high_delta == 7; }},
        {"chroma med noise, adaptation and max change",
         [] { hiso_chroma_adapt a{256, 1, 2, 257, 3, 300}; return img_high_iso_set_chroma_filter_med(&a); }, -1,
         {err("[Error] noise_level_cb=256 should be within [0:255]", "img_high_iso_set_chroma_filter_med"),
          err("[Error] adaptation_cr=257 should be within [0:256]", "img_high_iso_set_chroma_filter_med"),
          err("[Error] maxchange_cr=300 should be within [0:255]", "img_high_iso_set_chroma_filter_med")},
         [] { const hiso_chroma_adapt &a = hiso_params.chroma_med; return a.noise_level_cb == 255 && a.adaptation_cr == 256 && a.maxchange_cr == 255; }},
        {"detail preservation",
         [] { hiso_detail d{}; d.bp = 2, d.smooth_select[9] = 32, d.wide_edge_detect = 9; return img_high_iso_qv_set_luma_detail_preservation(&d); }, -1,
         {err("[Error] bp=2 should be within [0:1]", "img_high_iso_qv_set_luma_detail_preservation"),
          err("[Error] smooth_select[9]=32 should be within [0:31]", "img_high_iso_qv_set_luma_detail_preservation"),
          err("Error: wide_edge_detect=9 should be within [0:8]", "img_high_iso_qv_set_luma_detail_preservation")},
         [] { const hiso_detail &d = hiso_params.detail[1]; return d.bp == 1 && d.smooth_select[9] == 31 && d.wide_edge_detect == 8; }},
        {"the smoothing curve: flat, a rounded ramp to 31, 31 beyond and at entry 0",
         [] { hiso_detail d{}; d.smooth_start = 4, d.smooth_flat = 10, d.smooth_end = 20, d.edge_thresh = 256; return img_high_iso_set_luma_detail_preservation(&d); }, 0, {},
         [] {
             // The curve is read by its distance from entry 128, alike on both sides. Up to
             // distance 10 it holds smooth_start 4, from there it climbs to 31 at distance 20.
             // Distance 15 gives 4 + 27 * 5 / 10 = 17.5, rounded to 18 (entries 113 and 143);
             // distance 11 gives 6.7, rounded to 7 (entry 139).
             const UB *t = hiso_params.detail_table, *c = t + HISO_DETAIL_CURVE;
             return c[128] == 4 && c[118] == 4 && c[138] == 4 && c[143] == 18 && c[113] == 18 && c[139] == 7 && c[148] == 31 && c[149] == 31 && c[0] == 31 &&
                    c[255] == 31 && rd_le16(t + 38) == 2047 && rd_le16(t) == 256 && rd_le16(t + 28) == 4;
         }},
        {"the smoothing curve as given",
         [] { hiso_detail d{}; d.smooth_start = -1, d.smooth_select[7] = 9; return img_high_iso_set_luma_detail_preservation(&d); }, 0, {},
         [] { return hiso_params.detail_table[HISO_DETAIL_CURVE + 7] == 9 && hiso_params.detail_table[HISO_DETAIL_CURVE + 128] == 0; }},
        {"directional sharpening",
         [] { hiso_dir_shp s{}; s.enable = 2, s.iso_strengths[0] = 257; return img_high_iso_set_high_dir_shp(&s); }, -1,
         {err("[Error] enable=2 should be within [0:1]", "img_high_iso_set_high_dir_shp"),
          err("[Error] iso_strengths[0]=257 should be within [0:256]", "img_high_iso_set_high_dir_shp")},
         [] { const hiso_dir_shp &s = hiso_params.dir_shp[HISO_HIGH]; return s.enable == 1 && s.iso_strengths[0] == 256; }},
        {"a zero size is refused", [] { return img_high_iso_set_size_override(0, 480); }, -1, {},
         [] { return hiso_params.size_override[0] == -1; }},
        {"size override", [] { return img_high_iso_set_size_override(1920, 1080); }, 0, {},
         [] { return hiso_params.size_override[0] == 1920 && hiso_params.size_override[1] == 1080; }},
        {"a null record is refused", [] { return img_high_iso_set_chroma_filter_pre(nullptr); }, -1, {}, [] { return true; }},
    };
}

TEST_F(Idsp, HighIsoSettersRepairReportAndStore)
{
    std::vector<std::string> fails;
    run([&] {
        std::vector<std::string> lines;
        int rv = 1;
        // Defaults go in first and silently. They are checked before a case runs, as the cases
        // overwrite them, and one case relies on the default size_override of -1.
        lines = printed_by([&] { rv = img_high_iso_init_params(); });
        if (rv != 0 || !lines.empty()) fails.push_back("defaults: " + std::to_string(rv) + " " + ::testing::PrintToString(lines));
        const hiso_param_set &p = hiso_params;
        if (p.size_override[0] != -1 || p.chroma_edge.edge_start_cb != 25 || p.chroma_edge.edge_end_cr != 50 || p.chroma_pre.noise_level_cr != 2 ||
            p.chroma_med.maxchange_cb != 7 || p.chroma_med.maxchange_cr != 5 || p.chroma_very_low.adaptation_cb != 220 || p.default_size[2] != 2)
            fails.push_back("defaults: values");
        auto cases = asf_cases();
        for (hiso_case &c : other_cases()) cases.push_back(c);
        for (const hiso_case &c : cases) {
            lines = printed_by([&] { rv = c.call(); });
            const std::string w = std::string(c.what) + ": ";
            if (rv != c.result) fails.push_back(w + "result " + std::to_string(rv));
            if (lines != c.lines) fails.push_back(w + "lines " + ::testing::PrintToString(lines));
            // Checked for failing results too: a -1 from a range error still leaves a repaired
            // record stored.
            if (!c.kept()) fails.push_back(w + "stored record");
        }
    }, false);
    EXPECT_TRUE(fails.empty()) << ::testing::PrintToString(fails);
}

// The derived ASF table: the seven thresholds follow the strongest relevant strength (worked by
// hand from the four-point curves, rounded half away from zero), the level strengths are stored
// as 64 - strength, and the mid chain's setters send its sharpening for the view's image mode.
TEST_F(Idsp, TheAsfTableFollowsTheStrongestStrengthAndTheMidChainSendsItsSharpening)
{
    // select picks which strengths count: 0 the two global ones, 1 the per-direction tables, 2
    // full strength whatever the others hold. t lists the seven thresholds as the table must hold
    // them.
    struct row {
        const char *what;
        UB select;
        UH iso, dir, dir_strength3, iso_strength8;
        std::vector<int> t;
    };
    // Strengths 0 and 256 give the two ends of the curves, the first and the last row. Strength 43
    // lies between the rows for 0 and 85: 64 - 16 * 43 / 85 = 55.9 is stored as 56, and 192 - 32 *
    // 43 / 85 = 175.8 as 176. In the fifth row the globals of 256 would give the last row's
    // numbers; 200 from the tables has to win.
    const row rows[] = {
        {"global strengths, none", 0, 0, 0, 0, 0, {64, 192, 32, 128, 4, 16, 8}},
        {"global strengths, the larger is dir 85", 0, 40, 85, 0, 0, {48, 160, 24, 112, 8, 24, 6}},
        {"global strengths, iso 43", 0, 43, 10, 0, 0, {56, 176, 28, 120, 6, 20, 7}},
        {"global strengths, iso 200", 0, 200, 100, 0, 0, {29, 117, 13, 90, 13, 35, 3}},
        {"per direction: the largest entry 200, not the globals", 1, 256, 256, 200, 10, {29, 117, 13, 90, 13, 35, 3}},
        {"per direction: an isotropic entry 85", 1, 0, 0, 20, 85, {48, 160, 24, 112, 8, 24, 6}},
        {"full strength", 2, 0, 0, 0, 0, {24, 96, 8, 80, 16, 40, 2}},
    };
    std::vector<std::string> fails;
    run([&] {
        for (const row &r : rows) {
            hiso_asf a = valid_asf();
            a.fir_select = r.select, a.iso_strength = r.iso, a.dir_strength = r.dir;
            a.dir_strengths[3] = r.dir_strength3, a.iso_strengths[8] = r.iso_strength8;
            // Stored as 64 - strength these become 60, 0 and 64, at places 2, 3 and 6 of the level
            // bytes checked below; places 0, 1, 4 and 5 hold low, its delta, high and its delta.
            a.level_str_adjust.low_strength = 4, a.level_str_adjust.mid_strength = 64, a.level_str_adjust.high_strength = 0;
            a.max_change = 77, a.dir_amounts[0] = 5, a.fir_coeff[0] = -3, a.fir_coeff[224] = 9;
            if (img_high_iso_set_med_asf(&a) != 0) fails.push_back(std::string(r.what) + ": result");
            const UB *t = hiso_params.asf_table[HISO_ASF_MED];
            std::vector<int> got;
            for (int i = 0; i < HISO_ASF_THRESHOLDS; i++) got.push_back(rd_le16(t + HISO_ASF_T_THRESH + 2 * i));
            if (got != r.t) fails.push_back(std::string(r.what) + ": thresholds " + ::testing::PrintToString(got));
            const std::vector<int> level(t + HISO_ASF_T_LEVEL, t + HISO_ASF_T_LEVEL + 7), pattern(t + HISO_ASF_T_PATTERN, t + HISO_ASF_T_PATTERN + 7);
            if (level != std::vector<int>{0, 0, 60, 0, 200, 0, 64}) fails.push_back(std::string(r.what) + ": level " + ::testing::PrintToString(level));
            if (pattern != std::vector<int>{0, 0, 16, 16, 10, 0, 16}) fails.push_back(std::string(r.what) + ": pattern");
            // The offsets are in bytes with two per entry: past nine words of dir_amounts (18)
            // lies dir_strengths, whose entry 3 is 6 further on, and coefficient 224 is at 448.
            // The coefficient -3 is stored as 65533, so it goes back through int16_t for the
            // comparison.
            if (t[0] != r.select || rd_le16(t + HISO_ASF_T_MAX_CHANGE) != 77 || rd_le16(t + HISO_ASF_T_DIRS) != 5 ||
                rd_le16(t + HISO_ASF_T_DIRS + 18 + 6) != r.dir_strength3 || int16_t(rd_le16(t + HISO_ASF_T_FIR)) != -3 ||
                rd_le16(t + HISO_ASF_T_FIR + 448) != 9 || t[HISO_ASF_TABLE_SIZE - 1] != 0)
                fails.push_back(std::string(r.what) + ": copied fields");
        }
        // The low band's table leaves the change unlimited; its record keeps the request.
        hiso_asf low = valid_asf();
        low.max_change = 30;
        img_high_iso_set_low_asf(&low);
        if (rd_le16(hiso_params.asf_table[HISO_ASF_LOW] + HISO_ASF_T_MAX_CHANGE) != 255 || hiso_params.asf[HISO_ASF_LOW].max_change != 30)
            fails.push_back("low band: max change");

        // The mid chain: the full view drives image mode 4, the quick view mode 7.
        for (int view = 0; view < 2; view++) {
            hiso_asf m = valid_asf();
            m.max_change = 300;   // repaired to 255 and sent so
            // In the order low, low_delta, low_strength, mid_strength, high, high_delta,
            // high_strength. 10 + 2^2 = 14 is below 150 and 150 + 2^3 = 158 below 256, so the
            // max_change of 300 stays the one thing wrong with the record.
            m.level_str_adjust = {10, 2, 20, 30, 150, 3, 40};
            sent().clear();
            // The result is -1 although both commands go out: a repaired record is sent and
            // stored, and the return value just tells that a repair was needed.
            const int rv = view ? img_mid_iso_qv_set_advance_spatial_filter(&m) : img_mid_iso_set_advance_spatial_filter(&m);
            const std::string w = view ? "mid qv: " : "mid fv: ";
            if (rv != -1) fails.push_back(w + "result " + std::to_string(rv));
            if (mid_iso_asf[view].max_change != 255 || rd_le16(mid_iso_asf_table[view] + HISO_ASF_T_MAX_CHANGE) != 255)
                fails.push_back(w + "stored");
            // Exactly these two commands in this order. The continue matters, because the lines
            // below index sent()[0] and sent()[1] and would read past a shorter list.
            if (ops_sent() != std::vector<std::string>{"luma_sharpening", "luma_level"}) {
                fails.push_back(w + "sent " + ::testing::PrintToString(ops_sent()));
                continue;
            }
            const posted &ls = sent()[0], &lv = sent()[1];
            if (ls.field(FLD(luma_sharpening, "max_change_up")) != 255 || ls.field(FLD(luma_sharpening, "max_change_down")) != 255)
                fails.push_back(w + "max change");
            // low_0 carries the sum low + 2^low_delta = 10 + 4 = 14, not the delta. high_val and
            // base_val are high_strength 40 and mid_strength 30 sent as they are, without the 64 -
            // strength of the table.
            if (lv.field(FLD(luma_sharpening_level_control, "low")) != 10 || lv.field(FLD(luma_sharpening_level_control, "low_0")) != 14 ||
                lv.field(FLD(luma_sharpening_level_control, "high_val")) != 40 || lv.field(FLD(luma_sharpening_level_control, "base_val")) != 30 ||
                lv.field(FLD(luma_sharpening_level_control, "select")) != 10)
                fails.push_back(w + "level");
            // The parameters are fetched by image mode and sharp0 is indexed by the same mode
            // again: 4 for the full view, 7 for the quick view.
            idsp_input_param *in;
            get_input_param(IMG_ID_MAKE(0, 0, 0, view ? 7 : 4), &in, nullptr);
            if (in->sharp0[view ? 7 : 4].level_overall.high != 150 || in->sharp0[view ? 7 : 4].max_change.max_change_up != 255)
                fails.push_back(w + "the mode's sharpening store");
        }
        // A refusal of the IAV layer is the result when the record was in range.
        hiso_asf ok = valid_asf();
        // Makes the luma_level command answer -3. The record is in range, so no -1 of its own is
        // in the way and the answer has to come through unchanged.
        answers().push_back({"luma_level", -3});
        if (img_mid_iso_set_advance_spatial_filter(&ok) != -3) fails.push_back("mid: the IAV refusal");
    });
    EXPECT_TRUE(fails.empty()) << ::testing::PrintToString(fails);
}

}  // namespace
