// The setter catalogue: per family, a table of requests with the lines each prints, its result,
// and the command images (body and routing bytes) it posted.
#include <gtest/gtest.h>

#include "idsp_fixture.h"

using namespace idsptest;

namespace {

// A 16-bit body field the command table does not name, at a body offset.
constexpr dsp_field raw16(unsigned body_off) { return {"raw", uint8_t(body_off + 4), 2, 0, 15, 0}; }

struct want_field {
    unsigned post;   // index into the posted images
    dsp_field f;
    UW value;
};

struct setter_case {
    const char *what;
    std::function<int()> call;
    int result;
    std::vector<std::string> lines;
    std::vector<std::string> ops;
    std::vector<want_field> fields;
    std::vector<UB> route;                 // of the first posted image; empty: not checked
    std::function<bool()> after = nullptr;  // what the slot keeps
    std::vector<std::pair<std::string, int>> answers = {};
};

void run_cases(const std::vector<setter_case> &cases, std::vector<std::string> &fails)
{
    for (const setter_case &c : cases) {
        sent().clear();
        answers() = c.answers;
        int rv = 0;
        const auto lines = printed_by([&] { rv = c.call(); });
        const std::string w = std::string(c.what) + ": ";
        if (rv != c.result) fails.push_back(w + "result " + std::to_string(rv));
        if (lines != c.lines) fails.push_back(w + "lines " + ::testing::PrintToString(lines));
        if (ops_sent() != c.ops) fails.push_back(w + "ops " + ::testing::PrintToString(ops_sent()));
        for (const want_field &f : c.fields)
            if (f.post >= sent().size() || sent()[f.post].field(f.f) != f.value)
                fails.push_back(w + f.f.name + " " + (f.post < sent().size() ? std::to_string(sent()[f.post].field(f.f)) : "not sent"));
        if (!c.route.empty() && (sent().empty() || sent()[0].route() != c.route))
            fails.push_back(w + "route " + (sent().empty() ? "none" : ::testing::PrintToString(sent()[0].route())));
        if (c.after && !c.after()) fails.push_back(w + "stored record");
    }
}

idsp_chan_param &stored(img_path_id id)
{
    idsp_input_param *in;
    get_input_param(id, &in, nullptr);
    return in->ch[img_util_get_ch_index(id)];
}

template <typename T>
std::function<int()> with(int (*fn)(img_path_id, T *), img_path_id id, T rec)
{
    return [fn, id, rec]() mutable { return fn(id, &rec); };
}

TEST_F(Idsp, CopyingSettersCheckStoreAndPostTheirCommand)
{
    static std::vector<std::string> fails;
    run([] {
        namespace w = dsp_wire;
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
                 img_dsp_set_digital_effect(0x10a00, 4, 0);
                 idsp_rgb2yuv m = {{187, 629, 63, 1, 2, 3, 4, 5, 6}, 16, 128, 128};
                 return img_dsp_set_rgb_to_yuv_matrix(0x10a00, &m);
             }, 0, {}, {"rgb_to_yuv"},
             {{0, w::rgb_to_yuv_setup::fields[w::rgb_to_yuv_setup::matrix_first], 46},
              {0, w::rgb_to_yuv_setup::fields[w::rgb_to_yuv_setup::matrix_first + 1], 157},
              {0, w::rgb_to_yuv_setup::fields[w::rgb_to_yuv_setup::matrix_first + 3], 1}, {0, w::rgb_to_yuv_setup::y_offset, 4}}},
            {"chroma scale enable 2", [] {
                 idsp_chroma_scale s{};
                 s.enable = 2;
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

TEST_F(Idsp, GainAndBlackLevelSettersFollowTheWhiteBalanceAndTheBayerPattern)
{
    static std::vector<std::string> fails;
    run([] {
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
                 img_dsp_set_bayer_pattern(0, 5);
                 idsp_black_level b{100, 100, 100, 100};
                 const int rv = img_dsp_set_static_black_level(0, &b);
                 img_dsp_set_bayer_pattern(0, 0);
                 return rv;
             }, -1, {}, {}, {}, {}, [] {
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
                 idsp_cfa_noise q{};
                 q.enable = 1;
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
                 const H a[3] = {-512, -512, -512};
                 return img_dsp_set_default_black_level(0x300, 1, a);
             }, 0, {}, {"black_level", "dgain_sat", "local_exposure"}, {}, {3, 0, 0}, [] { return stored(0x300).def_blc_type == 1; }},
            {"default black level -500", [] {
                 const H a[3] = {-500, -500, -500};
                 return img_dsp_set_default_black_level(0x300, 1, a);
             }, 0, {"Error: Defblc amount [-500 -500 -500] is undefined!"}, {"black_level", "dgain_sat", "local_exposure"},
             {{0, FLD(black_level_global_offset, "black_level_offset_red"), UH(-500)}}},
            {"default black level reset on channel 0", [] { return img_dsp_set_default_black_level(0x300, 2, nullptr); }, 0, {}, {}, {}, {},
             [] { return stored(0x300).def_blc_type == 0 && stored(0x300).def_blc_amount[0] == 0; }},
            {"cfa noise in a quick-view mode", [] {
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
