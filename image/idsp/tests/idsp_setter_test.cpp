// The setter catalogue: per family, a table of requests with the lines each prints, its result,
// and the command images (body and routing bytes) it posted.
#include <gtest/gtest.h>

#include "idsp_fixture.h"

using namespace idsptest;

namespace {

// A 16-bit body field the command table does not name, at a body offset.
constexpr dsp_field raw16(unsigned body_off) { return {"raw", uint8_t(body_off + 4), 2, 0, 15, 0}; }

// One expected bit field in one posted image. Rows list just the fields that matter to them, so a
// field left out of a row is not compared.
struct want_field {
    unsigned post;   // index into the posted images
    dsp_field f;
    // Compared as the raw bits of the field, without sign extension. A negative value is therefore
    // written at the field's own width: -5 in an 8-bit field is 0xfb, and -512 in a 16-bit one is
    // UH(-512).
    UW value;
};

// One row of a table: a call, and all that may be seen of it afterwards. The setters keep their
// records between rows, so a row can depend on the ones before it; moving or removing one may
// change what later rows should expect.
struct setter_case {
    const char *what;
    std::function<int()> call;
    // The rows expecting -2 also list posted commands: a value out of range is reported, replaced
    // and still sent. A -1 row can have posts too, as when a statistics window is refused after it
    // went out.
    int result;
    // Compared whole and in order, trailing spaces and newlines included. An empty list means the
    // call must print nothing.
    std::vector<std::string> lines;
    // Names of the posted commands in posting order. Empty means that nothing may be posted, which
    // is how refusals and store-only calls are pinned.
    std::vector<std::string> ops;
    std::vector<want_field> fields;
    std::vector<UB> route;                 // of the first posted image; empty: not checked
    // Returns true when the state is right. The vignette row answered with -3 uses it to show that
    // the new gain_shift stays in the record although the post was refused.
    std::function<bool()> after = nullptr;  // what the slot keeps
    // Results the fixture gives back for a named command. Answering "resampler" with -1, for
    // example, makes the setter go on to "resampler_direct", so that row looks at image 1 instead
    // of image 0.
    std::vector<std::pair<std::string, int>> answers = {};
};

// Runs the rows in order and adds one text per mismatch to fails instead of stopping, so one run
// shows every row that differs. Between rows it resets the posted images and the answers, but not
// the stored parameters.
void run_cases(const std::vector<setter_case> &cases, std::vector<std::string> &fails)
{
    for (const setter_case &c : cases) {
        // Image indexes in want_field::post count from here, so leftovers of the previous row
        // would shift them.
        sent().clear();
        // Assigned for every row, also when the row's list is empty; otherwise a refusal set up
        // for one row would carry on into the next.
        answers() = c.answers;
        int rv = 0;
        const auto lines = printed_by([&] { rv = c.call(); });
        const std::string w = std::string(c.what) + ": ";
        if (rv != c.result) fails.push_back(w + "result " + std::to_string(rv));
        if (lines != c.lines) fails.push_back(w + "lines " + ::testing::PrintToString(lines));
        if (ops_sent() != c.ops) fails.push_back(w + "ops " + ::testing::PrintToString(ops_sent()));
        // The index is tested before the image is read, so a command that was not posted is
        // reported as "not sent" and does not read past the end of the list.
        for (const want_field &f : c.fields)
            if (f.post >= sent().size() || sent()[f.post].field(f.f) != f.value)
                fails.push_back(w + f.f.name + " " + (f.post < sent().size() ? std::to_string(sent()[f.post].field(f.f)) : "not sent"));
        // Looks at image 0 alone. A row that cares about the routing of a later image has to check
        // it in its after function, as the dual-channel windows row does.
        if (!c.route.empty() && (sent().empty() || sent()[0].route() != c.route))
            fails.push_back(w + "route " + (sent().empty() ? "none" : ::testing::PrintToString(sent()[0].route())));
        // Runs last, while sent() still holds what the call posted, so the function may inspect
        // the images as well as the stored records.
        if (c.after && !c.after()) fails.push_back(w + "stored record");
    }
}

// Gives the live record of the path's channel, not a copy, so a check reads what the setter just
// left there. The id has to be one that get_input_param knows; 0x900, for one, is refused.
idsp_chan_param &stored(img_path_id id)
{
    idsp_input_param *in;
    get_input_param(id, &in, nullptr);
    return in->ch[img_util_get_ch_index(id)];
}

// Binds a setter to a path and a request so that a row can hold the call as data. T is deduced
// from both the pointer and the record, so a setter taking a const pointer does not fit here and
// needs a lambda of its own.
template <typename T>
std::function<int()> with(int (*fn)(img_path_id, T *), img_path_id id, T rec)
{
    // The record lives inside the closure, which keeps it alive until the row runs. The closure is
    // mutable because the setter takes a non-const pointer; anything it writes goes to the
    // closure's copy.
    return [fn, id, rec]() mutable { return fn(id, &rec); };
}

// Row order matters. Strength 7 is clamped to 3 and leaves anti-aliasing on for path 0, so the
// next row, which asks for leakage off with level 77, must still send enable 1, zero alphas and
// level 16383.
TEST_F(Idsp, CopyingSettersCheckStoreAndPostTheirCommand)
{
    // Static so that the captureless lambda handed to run() can reach it; the expectation after
    // run() returns then reports everything collected.
    static std::vector<std::string> fails;
    run([] {
        namespace w = dsp_wire;
        // The ids show how routing is derived: 0x1010a00 gives {10, 1, 1}, that is theme 0x0a from
        // bits 8 up, the channel from bit 16 and the last byte from bit 24. The gbgr rows expect
        // the value times 128, held to 32767: 100 gives 12800, while 256 would give 32768 and so
        // becomes 32767. In the global motion row -9000 is held to -8192 (0x2000 in 14 bits) and
        // 5000 to 4095, with no message and result 0.
        std::vector<setter_case> cases = {
            {"leakage", with(img_dsp_set_cfa_leakage_filter, 0, idsp_cfa_leakage{1, 10, -5, 3, -128, 0, 1000}), 0, {}, {"leakage"},
             {{0, FLD(cfa_domain_leakage_filter, "enable"), 1}, {0, FLD(cfa_domain_leakage_filter, "alpha_rb_duration"), 0xfb},
              {0, FLD(cfa_domain_leakage_filter, "alpha_bb"), 0x80}, {0, FLD(cfa_domain_leakage_filter, "saturation_level"), 1000}},
             {0, 0, 0}},
            {"leakage, two fields out of range", with(img_dsp_set_cfa_leakage_filter, 0, idsp_cfa_leakage{2, 0, 0, 0, 0, 0, 20000}), -2,
             {"[Error] enable=2 should be within [0:1] in img_dsp_set_cfa_leakage_filter ",
              "[Error] saturation_level=20000 should be within [0:16383] in img_dsp_set_cfa_leakage_filter "},
             {"leakage"},
             {{0, FLD(cfa_domain_leakage_filter, "enable"), 1}, {0, FLD(cfa_domain_leakage_filter, "saturation_level"), 16383}},
             {}, [] { return stored(0).leak.enable == 1 && stored(0).leak.saturation_level == 16383; }},
            {"anti-aliasing 7", [] { return img_dsp_set_anti_aliasing(0, 7); }, -2,
             {"[Error] strength=7 should be within [0:3] in img_dsp_set_anti_aliasing \n"}, {"anti_aliasing", "leakage"},
             {{0, FLD(anti_aliasing, "enable"), 1}, {0, FLD(anti_aliasing, "threshold"), 8000}, {0, FLD(anti_aliasing, "shift"), 2}}},
            {"leakage off while anti-aliasing is on", with(img_dsp_set_cfa_leakage_filter, 0, idsp_cfa_leakage{0, 9, 9, 9, 9, 0, 77}), 0,
             {}, {"leakage"},
             {{0, FLD(cfa_domain_leakage_filter, "enable"), 1}, {0, FLD(cfa_domain_leakage_filter, "alpha_rr"), 0},
              {0, FLD(cfa_domain_leakage_filter, "saturation_level"), 16383}}},
            {"anti-aliasing 2", [] { return img_dsp_set_anti_aliasing(0x10a00, 2); }, 0, {}, {"anti_aliasing", "leakage"},
             {{0, FLD(anti_aliasing, "threshold"), 3200}, {0, FLD(anti_aliasing, "shift"), 3}}, {10, 1, 0}},
            {"gbgr wide_thresh 256", with(img_dsp_set_gbgr_mismatch, 0, idsp_gbgr{1, 1, 100, 256}), 0, {}, {"cfa_noise"},
             {{0, raw16(24), 3}, {0, raw16(26), 32767}, {0, raw16(28), 12800}}},
            {"gbgr out of range", with(img_dsp_set_gbgr_mismatch, 0, idsp_gbgr{1, 4, 300, 0}), -2,
             {"[Error] wide_enable=4 should be within [0:1] in img_dsp_set_gbgr_mismatch ",
              "[Error] wide_safety=300 should be within [0:256] in img_dsp_set_gbgr_mismatch "},
             {"cfa_noise"}, {{0, raw16(28), 32767}}},
            {"vignette gain_shift 3", with(img_dsp_set_vignette_compensation, 0x1010a00, idsp_vignette{1, 3, 0, 0xc1000000, 0xc1000100, 0xc1000200, 0xc1000300}),
             0, {}, {"vignette"},
             {{0, FLD(vignette_compensation, "gain_shift"), 10}, {0, FLD(vignette_compensation, "tile_gain_addr_blue"), 0xc1000300}},
             {10, 1, 1}},
            {"vignette gain_shift 5", with(img_dsp_set_vignette_compensation, IMG_ID_MARK_R2R, idsp_vignette{1, 5, 0, 0, 0, 0, 0}), -2,
             {"[Error] gain_shift 5 should be within [0:3] in img_dsp_set_vignette_compensation"}, {"vignette"},
             {{0, FLD(vignette_compensation, "gain_shift"), 10}}, {2, 0, 0}},
            {"vignette refused by the IAV layer", with(img_dsp_set_vignette_compensation, 0, idsp_vignette{1, 1, 0, 0, 0, 0, 0}), -3, {},
             {"vignette"}, {}, {}, [] { return stored(0).vig.gain_shift == 1; }, {{"vignette", -3}}},
            {"rgb to yuv -5000", with(img_dsp_set_rgb_to_yuv_matrix, 0, idsp_rgb2yuv{{-5000, 1, 2, 3, 4, 5, 6, 7, 8}, 16, 128, -300}), -2,
             {"[Error] matrix_values[0]=-5000 should be within [-4096:4095] in img_dsp_set_rgb_to_yuv_matrix ",
              "[Error] v_offset=-300 should be within [-256:255] in img_dsp_set_rgb_to_yuv_matrix "},
             {"rgb_to_yuv"},
             {{0, w::rgb_to_yuv_setup::fields[w::rgb_to_yuv_setup::matrix_first], UH(-4096)}, {0, w::rgb_to_yuv_setup::v_offset, UH(-256)}},
             {}, [] { return stored(0).y2r.matrix_values[0] == -4096; }},
            {"rgb to yuv under a digital effect", [] {
                 // The effect has to be set on the same path before the matrix. Effect 4 quarters
                 // the leading coefficients and the luma offset, rounding down: 187 becomes 46,
                 // 629 becomes 157 and 16 becomes 4, while the fourth coefficient stays 1. With
                 // one command expected in total, the effect call itself may post nothing.
                 img_dsp_set_digital_effect(0x10a00, 4, 0);
                 idsp_rgb2yuv m = {{187, 629, 63, 1, 2, 3, 4, 5, 6}, 16, 128, 128};
                 return img_dsp_set_rgb_to_yuv_matrix(0x10a00, &m);
             }, 0, {}, {"rgb_to_yuv"},
             {{0, w::rgb_to_yuv_setup::fields[w::rgb_to_yuv_setup::matrix_first], 46},
              {0, w::rgb_to_yuv_setup::fields[w::rgb_to_yuv_setup::matrix_first + 1], 157},
              {0, w::rgb_to_yuv_setup::fields[w::rgb_to_yuv_setup::matrix_first + 3], 1}, {0, w::rgb_to_yuv_setup::y_offset, 4}}},
            {"chroma scale enable 2", [] {
                 idsp_chroma_scale s{};
                 // An enable of 2 draws no message and goes out as enable 1 with make_legal 1. The
                 // -2 of this row comes from the gain curve alone.
                 s.enable = 2;
                 // One point above 4095 in a curve of zeros, so the message has to name index 5.
                 s.gain_curve[5] = 5000;
                 return img_dsp_set_chroma_scale(0, &s);
             }, -2, {"[Error] gain_curve[5]=5000 should be within [0:4095] in img_dsp_set_chroma_scale "}, {"chroma_scale"},
             {{0, FLD(chroma_scale, "enable"), 1}, {0, FLD(chroma_scale, "make_legal"), 1}, {0, FLD(chroma_scale, "u_weight_1"), UH(-27)},
              {0, FLD(chroma_scale, "u_weight_2"), 255}, {0, FLD(chroma_scale, "v_weight_0"), 230}, {0, FLD(chroma_scale, "v_weight_1"), UH(-68)}}},
            {"chroma scale in a quick-view mode", with(img_dsp_set_chroma_scale, 5, idsp_chroma_scale{1, {}}), 0, {}, {}},
            {"demosaic", with(img_dsp_set_demoasic, 0, idsp_demosaic{40, 0, 20000, 100, 200}), -2,
             {"[Error] activity_thresh=40 should be within [0:31] in img_dsp_set_demoasic ",
              "[Error] activity_difference_thresh=20000 should be within [0:16383] in img_dsp_set_demoasic "},
             {"demosaic"},
             {{0, FLD(demoasic_filter, "activity_thresh"), 31}, {0, raw16(4), 16383}, {0, FLD(demoasic_filter, "grad_clip_thresh"), 100},
              {0, FLD(demoasic_filter, "grad_noise_thresh"), 200}}},
            {"resampler strength 4", [] { return img_dsp_set_resampler_strength(1, 4); }, 0, {}, {"resampler"},
             {{0, FLD(resampler_coeff_adjust, "control_flag"), 1}, {0, FLD(resampler_coeff_adjust, "resampler_select"), 66},
              {0, FLD(resampler_coeff_adjust, "mode"), 1}}},
            {"resampler on a chip without the entry", [] { return img_dsp_set_resampler_strength(0, 2); }, 0, {},
             {"resampler", "resampler_direct"}, {{1, FLD(resampler_coeff_adjust, "control_flag"), 2}, {1, FLD(resampler_coeff_adjust, "mode"), 0}},
             {}, nullptr, {{"resampler", -1}}},
            {"unknown mode id", with(img_dsp_set_vignette_compensation, 0x900, idsp_vignette{}), -1,
             {"get_input_param(): Incorrect mode 0x900"}, {}},
            {"mctf global motion", with(img_dsp_set_mctf_gmv, 0x10a00, idsp_mctf_gmv{1, 0, {-9000, 5000}}), 0, {}, {"mctf_gmv"},
             {{0, FLD(mctf_gmv_setup, "enable_external_gmv"), 1}, {0, FLD(mctf_gmv_setup, "external_gmv"), 0x2000u | 4095u << 14}}},
        };
        run_cases(cases, fails);
    });
    EXPECT_TRUE(fails.empty()) << ::testing::PrintToString(fails);
}

// Paths keep their state from row to row here too. Enabling dynamic correction with both strengths
// 0 is stored as enable 0, and a dark strength of 11 is refused outright while a hot strength of
// 12 is clamped and sent. For static correction bad_pixel goes first, so the fpn fields are looked
// up in image 1; its buffer size is pitch times rows, 128 * 50.
TEST_F(Idsp, GainAndBlackLevelSettersFollowTheWhiteBalanceAndTheBayerPattern)
{
    static std::vector<std::string> fails;
    run([] {
        // Gains count 4096 as 1.0 and go out times 16, so 8192 becomes 131072; 0xffffffff
        // saturates instead of wrapping. wb_norm is the gain relative to green: 4096 against a
        // green of 8192 gives 2048. The black offset follows the gain itself, 512 for each 1.0
        // above 1.0 and 0 below it: 8192 gives 512, 4112 gives 16 * 512 / 4096 = 2, and 2048 gives
        // 0. The red saturation level rises by the same 512, to 16895.
        std::vector<setter_case> cases = {
            {"zero red gain", with(img_dsp_set_wb_gain, 0, idsp_wb_gain{0, 4096, 4096}), -1, {}, {}},
            {"zero green gain", with(img_dsp_set_wb_gain, 0, idsp_wb_gain{4096, 0, 4096}), -1, {}, {}},
            {"white balance 2.0 1.0 0.5", with(img_dsp_set_wb_gain, 0, idsp_wb_gain{8192, 4096, 2048}), 0, {},
             {"black_level", "dgain_sat", "local_exposure", "rgb_gain"},
             {{3, FLD(rgb_gain_adjustment, "r_gain"), 131072}, {3, FLD(rgb_gain_adjustment, "g_odd_gain"), 65536},
              {3, FLD(rgb_gain_adjustment, "b_gain"), 32768}, {0, FLD(black_level_global_offset, "gain_depedent_offset_red"), 512},
              {0, FLD(black_level_global_offset, "gain_depedent_offset_blue"), 0},
              {1, FLD(digital_gain_saturation_level, "level_red"), 16383 + 512}},
             {}, [] { return stored(0).gain_off[0] == 512 && stored(0).wb_norm[0] == 8192 && stored(0).wb_norm[2] == 2048; }},
            {"white balance with green 2.0", with(img_dsp_set_wb_gain, 0x10a00, idsp_wb_gain{4096, 8192, 4112}), 0, {},
             {"black_level", "dgain_sat", "local_exposure", "rgb_gain"}, {}, {10, 1, 0},
             [] { return stored(0x10a00).wb_norm[0] == 2048 && stored(0x10a00).wb_norm[2] == 2056 && stored(0x10a00).gain_off[2] == 2; }},
            {"white balance of mode id 1 stores only", with(img_dsp_set_wb_gain, 1, idsp_wb_gain{4096, 4096, 4096}), 0, {},
             {"local_exposure"}},
            {"black level", [] {
                 // The pattern decides which of the four positions receives the red level. With
                 // code 1 the 100 lands in oo and ee stays 0; the next row, on path 0 with code 0,
                 // finds red in ee. There the black offset of -512 is balanced by adding 512, so
                 // the clamped -2048 goes out as -1536 and 10 as 522.
                 img_dsp_set_bayer_pattern(0x300, 1);
                 idsp_black_level b{100, 0, 0, 0};
                 return img_dsp_set_static_black_level(0x300, &b);
             }, 0, {}, {"black_level"},
             {{0, FLD(black_level_global_offset, "global_offset_ee"), 0}, {0, FLD(black_level_global_offset, "global_offset_oo"), 100}},
             {3, 0, 0}},
            {"black level, main theme, out of range", with(img_dsp_set_static_black_level, 0, idsp_black_level{-3000, 10, 0, 0}), -2,
             {"[Error] r_black -3000 should be within [-2048:2047] in img_dsp_set_static_black_level "}, {"black_level"},
             {{0, FLD(black_level_global_offset, "global_offset_ee"), UW(-2048 + 512)},
              {0, FLD(black_level_global_offset, "global_offset_eo"), 10 + 512},
              {0, FLD(black_level_global_offset, "black_level_offset_red"), UH(-512)}}},
            {"black level with Bayer code 5", [] {
                 // Code 5 is accepted by the pattern setter here, and the black level call is the
                 // one that has to fail.
                 img_dsp_set_bayer_pattern(0, 5);
                 idsp_black_level b{100, 100, 100, 100};
                 const int rv = img_dsp_set_static_black_level(0, &b);
                 // Put back before returning, because the rows that follow use path 0 as well; the
                 // result is held in rv until then.
                 img_dsp_set_bayer_pattern(0, 0);
                 return rv;
             }, -1, {}, {}, {}, {}, [] {
                 // Nothing is posted in this row, so the check reads the command body prepared in
                 // the slot: its first and fourth words must be 0 and not the requested 100.
                 idsp_cmd_set *cmd;
                 get_input_param(0, nullptr, &cmd);
                 return rd_le32(cmd->ch[0].blc.b) == 0 && rd_le32(cmd->ch[0].blc.b + 12) == 0;
             }},
            {"digital gain saturation", with(img_dsp_set_dgain_saturation_level, 0, idsp_dgain_sat{40000, 1000, 1000, 32767}), -2,
             {"[Error] level_red 40000 should be within [0:32767] in img_dsp_set_dgain_saturation_level"}, {"dgain_sat"},
             {{0, FLD(digital_gain_saturation_level, "level_red"), 32767}, {0, FLD(digital_gain_saturation_level, "level_green_odd"), 1000},
              {0, FLD(digital_gain_saturation_level, "level_blue"), 32767}}},
            {"dark pixel strength 11", with(img_dsp_set_dynamic_bad_pixel_correction, 0, idsp_dbp{1, 5, 11, 0}), -1,
             {"Error: invalid hot/dark pixel strength in img_dsp_set_dynamic_bad_pixel_correction"}, {}},
            {"dynamic bad pixels", with(img_dsp_set_dynamic_bad_pixel_correction, 0, idsp_dbp{3, 12, 4, 2}), -2,
             {"[Error] correction_method=2 should be within [0:1] in img_dsp_set_dynamic_bad_pixel_correction ",
              "[Error] hot_pixel_strength=12 should be within [0:10] in img_dsp_set_dynamic_bad_pixel_correction "},
             {"bad_pixel"},
             {{0, FLD(bad_pixel_correct_setup, "dynamic_bad_pixel_detection_mode"), 3},
              {0, FLD(bad_pixel_correct_setup, "dynamic_bad_pixel_correction_method"), 1},
              {0, FLD(bad_pixel_correct_setup, "correction_mode"), 2}, {0, FLD(bad_pixel_correct_setup, "hot_shift0_4"), 0x3489},
              {0, FLD(bad_pixel_correct_setup, "dark_shift5"), 4}}},
            {"dynamic bad pixels with both strengths 0", with(img_dsp_set_dynamic_bad_pixel_correction, 0, idsp_dbp{2, 0, 0, 0}), 0, {},
             {"bad_pixel"},
             {{0, FLD(bad_pixel_correct_setup, "dynamic_bad_pixel_detection_mode"), 1}, {0, FLD(bad_pixel_correct_setup, "correction_mode"), 0}},
             {}, [] { return stored(0).dbp.enable == 0; }},
            {"static bad pixels, mode 2", with(img_dsp_set_static_bad_pixel_correction, 0, idsp_static_bpc{2, 0, 100, 50, 128, 0xc2000000u, {}}),
             0, {}, {"bad_pixel", "fpn"},
             {{0, FLD(bad_pixel_correct_setup, "correction_mode"), 1}, {1, FLD(fixed_pattern_noise_correction, "fpn_pixel_mode"), 2},
              {1, FLD(fixed_pattern_noise_correction, "fpn_pixels_buf_size"), 128 * 50},
              {1, FLD(fixed_pattern_noise_correction, "intercept_shift"), 3}, {1, FLD(fixed_pattern_noise_correction, "num_of_cols"), 100}}},
            {"static bad pixels, enable 5", with(img_dsp_set_static_bad_pixel_correction, 0, idsp_static_bpc{5, 0, 0, 0, 0, 0, {}}), -2,
             {"[Error] enable 5 should be within [0:3] in img_dsp_set_static_bad_pixel_correction"}, {"bad_pixel", "fpn"},
             {{1, FLD(fixed_pattern_noise_correction, "fpn_pixel_mode"), 3}}},
            {"static bad pixels off", with(img_dsp_set_static_bad_pixel_correction, 0, idsp_static_bpc{0, 0, 0, 0, 0, 0, {}}), 0, {},
             {"bad_pixel", "fpn"},
             {{0, FLD(bad_pixel_correct_setup, "correction_mode"), 0}, {1, FLD(fixed_pattern_noise_correction, "fpn_pixel_mode"), 0}}},
            {"cfa noise", [] {
                 // Value-initialised, so that members the row does not set are 0.
                 idsp_cfa_noise q{};
                 q.enable = 1;
                 // All three colours get the same settings, so the one value out of range,
                 // extent_fine 300 against a limit of 256, must be reported three times, once per
                 // index. The command still goes out once.
                 for (int i = 0; i < 3; i++)
                     q.noise_level[i] = 100, q.strength_fine[i] = 32, q.original_blend_str[i] = 200, q.extent_fine[i] = 300,
                     q.extent_regular[i] = 200;
                 q.selectivity_regular = 120;
                 q.selectivity_fine = 220;
                 return img_dsp_set_cfa_noise_filter(0x10a00, &q);
             }, -2,
             {"[Error] extent_fine[0]=300 should be within [0:256] in img_dsp_set_cfa_noise_filter  ",
              "[Error] extent_fine[1]=300 should be within [0:256] in img_dsp_set_cfa_noise_filter  ",
              "[Error] extent_fine[2]=300 should be within [0:256] in img_dsp_set_cfa_noise_filter  "},
             {"cfa_noise"},
             {{0, FLD(cfa_noise_filter, "thresh_fine_red"), 50}, {0, FLD(cfa_noise_filter, "thresh_coarse_red"), 100},
              {0, FLD(cfa_noise_filter, "shift_center_red"), 5}, {0, FLD(cfa_noise_filter, "target_coarse_red"), 63},
              {0, FLD(cfa_noise_filter, "target_fine_red"), 50}, {0, FLD(cfa_noise_filter, "cutoff_red"), 13},
              {0, FLD(cfa_noise_filter, "shift_fine_ring1"), 1}, {0, FLD(cfa_noise_filter, "shift_fine_ring2"), 1},
              {0, FLD(cfa_noise_filter, "shift_coarse_ring1"), 2}, {0, FLD(cfa_noise_filter, "shift_coarse_ring2"), 1},
              {0, FLD(cfa_noise_filter, "thresh_fine_blue"), 50}}},
            {"default black level -512", [] {
                 // An amount of -512 is accepted without a message, and type 1 is stored. The call
                 // also re-sends the commands that depend on the black level, in the order listed.
                 const H a[3] = {-512, -512, -512};
                 return img_dsp_set_default_black_level(0x300, 1, a);
             }, 0, {}, {"black_level", "bad_pixel", "dgain_sat", "local_exposure"}, {}, {3, 0, 0}, [] { return stored(0x300).def_blc_type == 1; }},
            {"default black level -500", [] {
                 // The message does not stop this one: the result is 0 and -500 goes out as given.
                 // The row after it passes type 2 with a null amount, which clears the stored type
                 // and amounts and posts nothing.
                 const H a[3] = {-500, -500, -500};
                 return img_dsp_set_default_black_level(0x300, 1, a);
             }, 0, {"Error: Defblc amount [-500 -500 -500] is undefined!"}, {"black_level", "bad_pixel", "dgain_sat", "local_exposure"},
             {{0, FLD(black_level_global_offset, "black_level_offset_red"), UH(-500)}}},
            {"default black level reset on channel 0", [] { return img_dsp_set_default_black_level(0x300, 2, nullptr); }, 0, {}, {}, {}, {},
             [] { return stored(0x300).def_blc_type == 0 && stored(0x300).def_blc_amount[0] == 0; }},
            {"cfa noise in a quick-view mode", [] {
                 // Mode id 6 is accepted with result 0 but posts nothing, as mode id 5 does for
                 // the chroma scale.
                 idsp_cfa_noise q{};
                 q.enable = 1;
                 return img_dsp_set_cfa_noise_filter(6, &q);
             }, 0, {}, {}},
            {"white balance at the largest gains", with(img_dsp_set_wb_gain, 0x100, idsp_wb_gain{0xffffffffu, 0xffffffffu, 1}), 0, {},
             {"rgb_gain"}, {{0, FLD(rgb_gain_adjustment, "r_gain"), 0xffffffffu}, {0, FLD(rgb_gain_adjustment, "b_gain"), 16}}, {},
             [] { return stored(0x100).wb_norm[0] == 4096 && stored(0x100).wb_norm[2] == 0; }},
            {"hdr mixer", with(img_dsp_set_hdr_mixer, 0, idsp_hdr_mixer{0, 1, 1, 1, 300, 2, 3, {}}), 0, {}, {"hdr_mixer"},
             {{0, FLD(hdr_mixer, "mixer_mode"), 1}, {0, FLD(hdr_mixer, "threshold"), 300}, {0, FLD(hdr_mixer, "luma_offset"), UH(-8)}}},
        };
        run_cases(cases, fails);
    });
    EXPECT_TRUE(fails.empty()) << ::testing::PrintToString(fails);
}

}  // namespace

namespace {

// A CC reg file and a CC 3D file of a version, their tables filled with a recognisable pattern.
std::vector<UB> reg_file(UW major, UW minor, UW size = IDSP_CC_REG_FILE_SIZE)
{
    // The buffer has the real file length whatever size is passed; size goes into the header
    // alone. reg_file(1, 2, 100) is thus a full-length buffer whose header claims 100 bytes, which
    // tests the format check without reading beyond the data.
    std::vector<UB> f(IDSP_CC_REG_FILE_SIZE);
    // The header starts with three little-endian words: major version, minor version and file
    // size.
    wr_le32(f.data(), major), wr_le32(f.data() + 4, minor), wr_le32(f.data() + 8, size);
    // The correction table starts at byte 9344. The bytes run 1, 8, 15 and so on modulo 256,
    // unlike the 5, 18, 31 of the 3-D table, so a mix-up of the two tables would show in a
    // comparison.
    for (unsigned i = 0; i < IDSP_CC_SIZE; i++) f[9344 + i] = UB(i * 7 + 1);
    return f;
}
// Same two version words as the reg file, but with no size word set, and the table starting at
// byte 128.
std::vector<UB> cube_file(UW major, UW minor)
{
    std::vector<UB> f(IDSP_CC_3D_FILE_SIZE);
    wr_le32(f.data(), major), wr_le32(f.data() + 4, minor);
    // The pattern does not depend on the version, so the 1.2 and 1.3 files carry equal tables. The
    // check that a refused 1.3 table was not copied therefore holds only as long as no 1.2 table
    // has been accepted on that path before it.
    for (unsigned i = 0; i < IDSP_CUBE_SIZE; i++) f[128 + i] = UB(i * 13 + 5);
    return f;
}

// The live command set of the path's channel, which also holds the addresses of its colour tables.
// The same condition on id applies as for stored().
idsp_chan_cmds &cmds(img_path_id id)
{
    idsp_cmd_set *cmd;
    get_input_param(id, nullptr, &cmd);
    return cmd->ch[img_util_get_ch_index(id)];
}

// Reads the table in place through its 32-bit command address, so the tables have to lie where a
// zero-extended 32-bit address is a valid pointer of the test process.
bool same(UW addr, const UB *want, unsigned n) { return memcmp(reinterpret_cast<const void *>(uintptr_t(addr)), want, n) == 0; }

// The loader takes the address of a pointer to the file, not the file itself, so a local pointer
// is needed to pass it.
int load(const std::vector<UB> &f)
{
    const void *p = f.data();
    return img_dsp_load_cc_reg(&p);
}

// The rows tell one story and cannot be reordered: the reg file must be loaded first, then a 3-D
// table of the same version accepted, and the first post comes with the tone curve. From then on a
// new table or curve posts at once. Channel 1 has no 3-D table of its own, so a tone curve there
// stays unsent.
TEST_F(Idsp, ColourCorrectionGoesOutOnceTheThreeDTableAndTheToneCurveAreBothThere)
{
    static std::vector<std::string> fails;
    run([] {
        // Static, as are the 3-D files and the tone curve, so that row lambdas without captures
        // can use them.
        static const std::vector<UB> reg12 = reg_file(1, 2), reg13 = reg_file(1, 3), bad = reg_file(1, 2, 100);
        static const std::vector<UB> cube12 = cube_file(1, 2), cube13 = cube_file(1, 3);
        static idsp_tone_curve tone;
        // A ramp from 0 to 1020, inside the limit of 1023, so the curve itself produces no
        // message.
        for (int i = 0; i < 256; i++) tone.red[i] = tone.green[i] = tone.blue[i] = UH(i * 4);
        const dsp_field gain = FLD(color_correction, "multi_red");
        // The expected table addresses are read from cmds(0) while this list is being built,
        // before its first row runs. They must therefore be assigned already and stay the same
        // throughout the rows.
        std::vector<setter_case> cases = {
            {"3-D table without a reg file", [] {
                 const idsp_cc_request r = {cube12.data(), 0};
                 return img_dsp_set_color_correction(0, &r);
             }, -1, {"Error! Please input color correction reg dual file first!"}, {}},
            {"reg file of the wrong size", [] { return load(bad); }, -1, {"Error: Color correction reg file format error!"}, {}},
            {"reg file 1.2", [] { return load(reg12); }, 0, {}, {}},
            {"3-D table 1.3 against reg 1.2", [] {
                 const idsp_cc_request r = {cube13.data(), 0};
                 return img_dsp_set_color_correction(0, &r);
             }, -1, {"Error: Color correction reg file/3D file version mismatch! CC_reg ver 1.2 and CC_3D ver 1.3"}, {}, {}, {},
             [] { return !same(cmds(0).cube_addr, cube13.data() + 128, IDSP_CUBE_SIZE); }},
            {"3-D table 1.2 before any tone curve", [] {
                 // The 7 has no effect on posting; it is there to be found again in the stored
                 // cc_req.word.
                 const idsp_cc_request r = {cube12.data(), 7};
                 return img_dsp_set_color_correction(0, &r);
             }, 0, {}, {}, {}, {}, [] {
                 // Nothing has been posted yet, but both tables must already be in the slot's
                 // memory, since the tone curve call that follows supplies neither of them.
                 return same(cmds(0).cube_addr, cube12.data() + 128, IDSP_CUBE_SIZE) &&
                        same(cmds(0).cc_addr, reg12.data() + 9344, IDSP_CC_SIZE) && stored(0).cc_req.word == 7;
             }},
            {"the tone curve sends it", [] { return img_dsp_set_tone_curve(0, &tone); }, 0, {}, {"color_correction"},
             {{0, FLD(color_correction, "enable"), 1}, {0, gain, 0x10000}, {0, FLD(color_correction, "multi_blue"), 0x10000},
              {0, FLD(color_correction, "in_lookup_table_addr"), cmds(0).cc_addr},
              {0, FLD(color_correction, "matrix_addr"), cmds(0).cube_addr},
              {0, FLD(color_correction, "out_lookup_table_addr"), cmds(0).tone_addr},
              {0, FLD(color_correction, "output_lookup_bypass"), 0}},
             {0, 0, 0}},
            {"channel 1 has its own flags", [] { return img_dsp_set_tone_curve(0x10a00, &tone); }, 0, {}, {}},
            {"a later 3-D table re-sends", [] {
                 const idsp_cc_request r = {cube12.data(), 0};
                 return img_dsp_set_color_correction(0, &r);
             }, 0, {}, {"color_correction"}},
            {"a tone value out of range is clamped and sent", [] {
                 // Changes a copy, so the shared curve stays within range. Point 3 is 12 in the
                 // ramp; with green clamped from 2000 to 1023 the word at byte 3 * 4 packs red,
                 // green and blue as 12, 1023 << 10 and 12 << 20.
                 idsp_tone_curve t = tone;
                 t.green[3] = 2000;
                 return img_dsp_set_tone_curve(0, &t);
             }, -2, {"[Error] tone_curve_green[3] 2000 should be within [0:1023] in img_dsp_set_tone_curve"}, {"color_correction"}, {}, {},
             [] { return rd_le32(reinterpret_cast<const UB *>(uintptr_t(cmds(0).tone_addr)) + 12) == (12u | 1023u << 10 | 12u << 20); }},
            {"a reg file of another version only warns", [] { return load(reg13); }, 0,
             {"Warning: Color correction reg file is programmed to Ver 1.3. Current CC_3D version is 1.2",
              "         A New CC_3D table is required"}, {}},
            {"image mode 9 sends with half gains", [] {
                 // A null table means sending with what is already loaded. No version message is
                 // expected, although the reg file is 1.3 by now and the 3-D table still 1.2. The
                 // gains are 0x8000, against 0x10000 on path 0.
                 const idsp_cc_request r = {nullptr, 0};
                 return img_dsp_set_color_correction(9, &r);
             }, 0, {}, {"color_correction"}, {{0, gain, 0x8000}, {0, FLD(color_correction, "yuv422_foramt"), 0}}, {0, 0, 0}},
            {"cc_de_mode 0", [] {
                 const idsp_cc_de d = {0, {0, 0, 0}};
                 return img_dsp_set_cc_de_mode(0, &d);
             }, -1, {"Error: Wrong cc_de_mode 0!, should be 1 or 2"}, {}},
            {"cc_de_mode 1 fills the tables and sends nothing", [] {
                 // This mode computes the tables in the slot's memory from the three parameters,
                 // replacing what the files had put there, so the check has to look at memory and
                 // not at a command.
                 const idsp_cc_de d = {1, {5000.0f, -176.0f, 0.05f}};
                 return img_dsp_set_cc_de_mode(0, &d);
             }, 0, {}, {}, {}, {}, [] {
                 const UB *reg = reinterpret_cast<const UB *>(uintptr_t(cmds(0).cc_addr));
                 // P1 above 4095 drives the curve below 0 near black: held at 0, the neighbour intact.
                 const UW w0 = rd_le32(reg), last = rd_le32(reg + 4 * 175), n = rd_le32(reg + 768 + 4 * 175);
                 // A word holds two 12-bit points, and the next block starts 768 bytes on. Masking
                 // each half shows that a value below 0 was held at 0 and did not borrow from its
                 // neighbour. Word 176 must be 0 although the file pattern had left non-zero bytes
                 // there, so the rest of the block is cleared too.
                 return (w0 & 0xfff) == 0 && (w0 >> 12) == 0 && (last >> 12) == 4095 && n == (4031u | 4063u << 12) &&
                        rd_le32(reg + 4 * 176) == 0;
             }},
        };
        run_cases(cases, fails);
    });
    EXPECT_TRUE(fails.empty()) << ::testing::PrintToString(fails);
}

TEST_F(Idsp, TheStatisticsWindowsFollowTheDefaultBlackLevelAndGoOutInTheReSendChains)
{
    static std::vector<std::string> fails;
    run([] {
        // The window setters put these two numbers into their commands, so they have to be known
        // before the first row; the rows look for 7 and 8 again.
        img_dsp_set_aaa_statistics_buffers(7, 8);
        static const idsp_aaa_stat_info win = {{32, 32, 0, 0, 60, 34, 60, 34}, 100, 16300, {12, 8, 0, 0, 160, 135}, 100, 16300,
                                               {12, 8, 0, 0, 160, 135, 160, 135}};
        // Builds the expected fields of one full set of windows. Image 0 is AWB, 1 is AE and 2 is
        // AF, so it fits only rows in which these three are the whole posting list.
        const auto limits = [](UW awb_min, UW awb_max, UW ae_min, UW ae_max) {
            return std::vector<want_field>{{0, raw16(16), awb_min}, {0, raw16(20), awb_max}, {0, raw16(24), 7}, {0, raw16(28), 8},
                                           {1, raw16(12), ae_min}, {1, raw16(14), ae_max}, {1, raw16(16), 7}, {2, raw16(0), 12}};
        };
        // With a default black of -512 the limits move up by 512 and are held to 16383: 100
        // becomes 612, and 16300 would be 16812 and becomes 16383. When the AE window is refused,
        // AF is still posted and the call gives -1. In the last row the limits go out unchanged,
        // although the gain of 2.0 is still stored: without a default black level no offset is
        // added.
        std::vector<setter_case> cases = {
            {"windows with the default black -512", [] { return img_dsp_set_aaa_statistics_info(0, &win); }, 0, {},
             {"awb_stat", "ae_stat", "af_stat"}, limits(612, 16383, 612, 16383)},
            {"a refused window gives -1", [] { return img_dsp_set_aaa_statistics_info(0, &win); }, -1, {},
             {"awb_stat", "ae_stat", "af_stat"}, {}, {}, nullptr, {{"ae_stat", -1}}},
            {"white balance 2.0 re-sends them with the gain's offsets", with(img_dsp_set_wb_gain, 0, idsp_wb_gain{8192, 8192, 8192}), 0,
             {}, {"black_level", "dgain_sat", "local_exposure", "awb_stat", "ae_stat", "af_stat", "rgb_gain"}, {}},
            {"default black level chain", [] {
                 const H a[3] = {-512, -512, -512};
                 return img_dsp_set_default_black_level(0, 1, a);
             }, 0, {}, {"black_level", "bad_pixel", "dgain_sat", "awb_stat", "ae_stat", "af_stat", "local_exposure"}, {}},
            {"no default black level: the limits as given", [] {
                 img_dsp_set_default_black_level(0, 0, nullptr);
                 // Drops whatever the set-up call above posted, so that image 0 is the AWB window
                 // the expected fields refer to.
                 sent().clear();
                 return img_dsp_set_aaa_statistics_info(0, &win);
             }, 0, {}, {"awb_stat", "ae_stat", "af_stat"}, limits(100, 16300, 100, 16300)},
        };
        run_cases(cases, fails);
        // A dual-channel path (no default black level now): one set-up per channel with the
        // objects' buffers, the grids held to the dual limits.
        {
            const UW rgb = 7, cfa = 8, rgb_base = 0xc6700000u, cfa_base = 0xc6800000u;
            // Like raw16 but for a whole 32-bit word: field offsets count from the start of the
            // image, and the body begins 4 bytes in.
            const auto raw32 = [](unsigned off) { return dsp_field{"raw", uint8_t(off + 4), 4, 0, 31, 0}; };
            std::vector<want_field> both;
            // Both channels must get identical bodies; what tells the images apart is the routing,
            // checked in the row itself.
            for (unsigned k = 0; k < 2; k++)
                for (const want_field &f : std::vector<want_field>{{k, raw32(4), rgb_base}, {k, raw32(8), rgb_base + 0x6fff}, {k, raw32(12), cfa_base},
                                                                   {k, raw32(16), cfa_base + 0x7fff}, {k, raw16(20), 32}, {k, raw16(22), 32},
                                                                   {k, raw16(36), 100}, {k, raw16(38), 16300}, {k, raw16(40), 12},
                                                                   {k, raw16(52), 100}, {k, raw16(54), 16300}, {k, raw16(56), 12},
                                                                   {k, raw16(58), 8}, {k, raw32(72), rgb}, {k, raw32(76), cfa}})
                    both.push_back(f);
            // Copies of the good windows with a single value just over a limit: 33 AWB columns
            // against 32 here, and 9 AF rows against 8 below.
            idsp_aaa_stat_info big = win;
            big.awb[0] = 33;
            idsp_aaa_stat_info tall = win;
            tall.af[1] = 9;
            // Asking for 0x10a00 names channel 1, yet channel 0 is posted first and channel 1
            // second. Grids above the limits are refused before anything is posted, whereas a
            // refusal by the driver lets both posts go out and then gives -1.
            run_cases({{"dual-channel windows", [] { return img_dsp_set_aaa_statistics_info(0x10a00, &win); }, 0, {},
                        {"aaa_stat_dual", "aaa_stat_dual"}, both, {10, 0, 0},
                        [] { return sent().size() == 2 && sent()[1].route() == std::vector<UB>{10, 1, 0}; }},
                       {"dual-channel AWB grid of 33 columns", [big] { return img_dsp_set_aaa_statistics_info(0x10a00, &big); }, -1,
                        {"Error: img_dsp_set_aaa_statistics_info dual-channel grids above 32x32 (AWB), 12x8 (AE) and 12x8 (AF)"}, {}},
                       {"dual-channel AF grid of 9 rows", [tall] { return img_dsp_set_aaa_statistics_info(0x0b00, &tall); }, -1,
                        {"Error: img_dsp_set_aaa_statistics_info dual-channel grids above 32x32 (AWB), 12x8 (AE) and 12x8 (AF)"}, {}},
                       {"a dual-channel refusal gives -1", [] { return img_dsp_set_aaa_statistics_info(0x0b00, &win); }, -1, {},
                        {"aaa_stat_dual", "aaa_stat_dual"}, {}, {11, 0, 0}, nullptr, {{"aaa_stat_dual", -1}}},
                       {"dual-channel windows without the objects' buffers", [] {
                            // Numbers that have no buffers behind them, so the setter has no
                            // addresses to fill in and must stop before posting.
                            img_dsp_set_aaa_statistics_buffers(3, 4);
                            return img_dsp_set_aaa_statistics_info(0x0b00, &win);
                        }, -1, {"Error: img_dsp_set_aaa_statistics_info no statistics buffers for the dual channels"}, {}}},
                      fails);
            // The buffer numbers outlive the row, so the first pair is put back before the windows
            // are sent again below.
            img_dsp_set_aaa_statistics_buffers(7, 8);
        }
        // After the white balance at 2.0 (offsets 512): the limits rose by 512 + 512.
        sent().clear();
        idsp_wb_gain g = {8192, 8192, 8192};
        const H a[3] = {-512, -512, -512};
        // The default black level has to be on before the gain is set, because the gain's offset
        // reaches the limits only then. The minimum becomes 100 + 512 + 512 = 1124, and the
        // maximum is held at 16383.
        img_dsp_set_default_black_level(0, 1, a);
        img_dsp_set_wb_gain(0, &g);
        bool found = false;
        // The flag is overwritten at every AWB window, so the last one posted decides, which is
        // the one the gain change caused. If none was posted it stays false and the check fails.
        for (const posted &p : sent())
            if (p.op == "awb_stat") found = p.field(raw16(16)) == 1124 && p.field(raw16(20)) == 16383;
        if (!found) fails.push_back("white balance 2.0: AWB limits not 1124 / 16383");
    });
    EXPECT_TRUE(fails.empty()) << ::testing::PrintToString(fails);
}

}  // namespace

namespace {

// The configuration starts with four curves of 64 16-bit points, 128 bytes each: curve 3, point 45
// lies at byte 384 + 90 = 474. The packed edges follow at byte 512.
UH cfg_at(img_path_id id, int k, int x) { return UH(rd_le16(img_dsp_get_video_mctf_cfg(id) + 128 * k + 2 * x)); }

TEST_F(Idsp, VideoMctfCurvesFollowTheirBreakPointsAndTheDescriptorNamesTheConfiguration)
{
    static std::vector<std::string> fails;
    run([] {
        // Gives each row a fresh valid request to alter, so a change made for one row does not
        // reach another.
        auto base = [] {
            idsp_video_mctf r{};
            r.enable = 1;
            for (int k = 0; k < 4; k++) {
                r.alpha[k][0] = 20, r.alpha[k][1] = 100;
                // Points 10, 20, 40 and 50 bound two rises: from alpha 20 to 100 between 10 and
                // 20, and from 100 to 255 between 40 and 50. Point 15 is thus 20 + 80 * 5 / 10 =
                // 60, and point 45 is 100 + 155 * 5 / 10 = 177 after rounding down.
                r.t[k][0] = 10, r.t[k][1] = 20, r.t[k][2] = 40, r.t[k][3] = 50;
                // Values from 1000 up cannot be confused with a computed curve, which ends at 255,
                // and every curve and point has its own value.
                for (int x = 0; x < 64; x++) r.curve[k][x] = UH(1000 + 64 * k + x);
            }
            // The edges are packed 6 bits apiece, so 63 is the largest that fits.
            r.edge[0] = 1, r.edge[1] = 2, r.edge[2] = 3, r.edge[3] = 63;
            return r;
        };
        std::vector<setter_case> cases = {
            {"one alpha of -1", [&] {
                 idsp_video_mctf r = base();
                 // A single -1 is reported, and curve 2 then comes from the request: point 7 is
                 // 1000 + 128 + 7. Curve 1 is still computed and reads 20 at point 5.
                 r.alpha[2][0] = -1, r.alpha[2][1] = 5;
                 return img_dsp_set_video_mctf(0, &r);
             }, -2, {"[Error] alpha_1[2]=-1, alpha_2[2]=5 should be -1 in img_dsp_set_video_mctf "}, {"mctf"},
             {{0, raw16(0), 1}},
             {}, [] { return cfg_at(0, 2, 7) == 1000 + 128 + 7 && cfg_at(0, 1, 5) == 20; }},
            {"an edge of 64", [&] {
                 idsp_video_mctf r = base();
                 // One above what 6 bits can hold. This is refused before anything is posted, not
                 // clamped.
                 r.edge[3] = 64;
                 return img_dsp_set_video_mctf(0, &r);
             }, -1, {"Error: img_dsp_set_video_mctf edge[0-4] should < 64"}, {}},
            {"two rises through the 16-bit slope", [&] {
                 idsp_video_mctf r = base();
                 return img_dsp_set_video_mctf(0x10a00, &r);
             }, 0, {}, {"mctf"}, {}, {}, [] {
                 const UB *cfg = img_dsp_get_video_mctf_cfg(0x10a00);
                 return cfg_at(0x10a00, 0, 5) == 20 && cfg_at(0x10a00, 0, 15) == 60 && cfg_at(0x10a00, 0, 30) == 100 &&
                        cfg_at(0x10a00, 3, 45) == 177 && cfg_at(0x10a00, 0, 60) == 255 &&
                        rd_le32(cfg + 512) == (1u | 2u << 6 | 3u << 12 | 63u << 18);
             }},
            {"a zero interval is a step", [&] {
                 idsp_video_mctf r = base();
                 // The first rise has both ends at 10 and so no width: point 9 must still read 20
                 // and point 10 already 255.
                 r.t[0][1] = 10, r.t[0][2] = 0;
                 return img_dsp_set_video_mctf(0, &r);
             }, 0, {}, {"mctf"}, {}, {}, [] { return cfg_at(0, 0, 9) == 20 && cfg_at(0, 0, 10) == 255 && cfg_at(0, 0, 63) == 255; }},
            {"curve mode 1: exact rises, channel 0's curve everywhere", [&] {
                 idsp_video_mctf r = base();
                 r.curve_mode = 1;
                 r.edge[3] = 200;   // not checked in this mode
                 r.extra[0] = 7, r.extra[1] = 8, r.extra[2] = 9;
                 // Zero alphas would give curve 1 a different shape. Finding 60 at its point 15
                 // shows that channel 0's settings are used for it. The edges word must then be
                 // four times 63 whatever the request holds, and the three extra values go to the
                 // bytes from 516.
                 r.alpha[1][0] = 0, r.alpha[1][1] = 0;
                 return img_dsp_set_video_mctf(0, &r);
             }, 0, {}, {"mctf"}, {}, {}, [] {
                 const UB *cfg = img_dsp_get_video_mctf_cfg(0);
                 return cfg_at(0, 0, 15) == 60 && cfg_at(0, 0, 45) == 177 && cfg_at(0, 1, 15) == 60 && cfg_at(0, 3, 45) == 177 &&
                        rd_le32(cfg + 512) == 0x00ffffffu && cfg[516] == 7 && cfg[518] == 9;
             }},
            {"enable alone re-posts", [] { return img_dsp_set_video_mctf_enable(0, 0); }, 0, {}, {"mctf"}, {{0, raw16(0), 0}}},
        };
        run_cases(cases, fails);
        // The descriptor: the configuration's address, then theme 10, the channel, stage 0.
        sent().clear();
        img_dsp_set_video_mctf_enable(0x10a00, 1);
        if (sent().size() != 1 || rd_le32(sent()[0].img.data() + 4) != idsp::addr(img_dsp_get_video_mctf_cfg(0x10a00)) ||
            sent()[0].img[12] != 10 || sent()[0].img[13] != 1 || sent()[0].img[14] != 0)
            fails.push_back("descriptor");
        UB cfg[IDSP_MCTF_CFG_SIZE];
        // Filled with a pattern first, so that a byte the function leaves untouched reads 0xaa and
        // not a 0 that happens to be right, as byte 571 has to be.
        memset(cfg, 0xaa, sizeof cfg);
        img_util_mctf_constant(cfg, 77);
        // Byte 510 is the last point of the last curve, 3 * 128 + 2 * 63, so the constant has to
        // reach the very end of the curves.
        if (rd_le16(cfg + 510) != 77 || rd_le32(cfg + 512) != 0xffffffffu || cfg[517] != 255 || cfg[519] != 1 || cfg[571] != 0)
            fails.push_back("constant configuration");
    });
    EXPECT_TRUE(fails.empty()) << ::testing::PrintToString(fails);
}

}  // namespace

namespace {

// The table is followed in memory through the address from the first command. The highlight and
// mode calls are judged by what they change there, not by a new command, and each step builds on
// the state left by the one before.
TEST_F(Idsp, TheFpnHighlightRewritesItsEntryAtOnceAndTheModesRebuildTheTable)
{
    static std::vector<std::string> fails;
    run([] {
        idsp_static_bpc b{};
        b.enable = 1;
        // Needed to learn where the table is: its address is carried by the second command, the
        // fixed pattern one.
        img_dsp_set_static_bad_pixel_correction(0, &b);
        // The next statement reads image 1, so the test body has to stop here if that command did
        // not go out.
        if (sent().size() != 2) {
            fails.push_back("static correction not sent");
            return;
        }
        const UB *t = reinterpret_cast<const UB *>(
            uintptr_t(sent()[1].field(FLD(fixed_pattern_noise_correction, "intercepts_and_slopes_addr"))));
        // Entries take 4 bytes, so t[4] and t[5] are the first two bytes of entry 1.
        if (t[4] != 128 || t[5] != 128) fails.push_back("mode 3 entry 1");
        // Must show up at once in the existing table: the second byte of entry 1 goes from 128 to
        // 127.
        img_dsp_set_fpn_highlight(5);
        if (t[5] != 127) fails.push_back("highlight in mode 3");
        img_dsp_set_fpn_mode2();
        // The highlight is still on and has moved to entry 15, which reads 128 and 127. The
        // entries below hold signed steps in their second byte: entry 7 has 7, entry 8 has -1
        // (255) and entry 14 has -7 (249).
        if (t[4 * 15] != 128 || t[4 * 15 + 1] != 127 || t[4 * 7 + 1] != 7 || t[4 * 8 + 1] != 255 || t[4 * 14 + 1] != 249 || t[5] != 1)
            fails.push_back("mode 2 table");
        img_dsp_set_fpn_highlight(0);
        if (t[4 * 15 + 1] != 128) fails.push_back("highlight off in mode 2");
        img_dsp_set_fpn_mode3();
        // With the highlight off by now, entry 1 returns to 128 and 128, and entry 15 must be
        // cleared, so the mode 2 contents do not linger.
        if (t[4 * 15] != 0 || t[4] != 128 || t[5] != 128) fails.push_back("back to mode 3");
    });
    EXPECT_TRUE(fails.empty()) << ::testing::PrintToString(fails);
}

}  // namespace

namespace {

// The single-window setters take no path id; the last row finds what they stored in the record of
// path 0.
TEST_F(Idsp, AStatisticsWindowSetAloneFollowsTheBlackLevelToo)
{
    static std::vector<std::string> fails;
    run([] {
        img_dsp_set_aaa_statistics_buffers(7, 8);
        // The rows share the stored windows, and the last one also checks limits that the first
        // two set, so all three are needed in this order.
        std::vector<setter_case> cases = {
            {"awb with the default black -512", [] {
                 const idsp_awb_window w = {{32, 32, 0, 0, 60, 34, 60, 34}, 100, 16300};
                 return img_dsp_set_awb_statistics_info(&w);
             }, 0, {}, {"awb_stat"}, {{0, raw16(0), 32}, {0, raw16(16), 612}, {0, raw16(20), 16383}, {0, raw16(28), 8}}},
            {"ae after white balance 2.0", [] {
                 idsp_wb_gain g = {8192, 8192, 8192};
                 img_dsp_set_wb_gain(0, &g);
                 // The gain change posts commands of its own; without this the AE window would not
                 // be image 0.
                 sent().clear();
                 // A maximum of 15000 plus 512 for the default black and 512 for the gain is
                 // 16024, still below 16383, so the row shows the sum itself and not the clamp.
                 const idsp_ae_window w = {{12, 8, 0, 0, 160, 135}, 100, 15000};
                 return img_dsp_set_ae_statistics_info(&w);
             }, 0, {}, {"ae_stat"}, {{0, raw16(12), 1124}, {0, raw16(14), 16024}, {0, raw16(16), 7}}},
            {"af refused", [] {
                 const idsp_af_window w = {{12, 8, 0, 0, 160, 135, 160, 135}};
                 return img_dsp_set_af_statistics_info(&w);
             }, -1, {}, {"af_stat"}, {{0, raw16(8), 160}}, {}, [] {
                 // The refused AF window is stored all the same, and the driver's -2 is returned
                 // as -1. The stored limits are the requested 15000 and 100, not the shifted 16024
                 // and 612, so sending them again does not add the offsets twice.
                 idsp_input_param *in;
                 get_input_param(0, &in, nullptr);
                 return in->aaa.af[4] == 160 && in->aaa.ae_pix_max == 15000 && in->aaa.awb_pix_min == 100;
             }, {{"af_stat", -2}}},
        };
        run_cases(cases, fails);
    });
    EXPECT_TRUE(fails.empty()) << ::testing::PrintToString(fails);
}

}  // namespace
