// The shared chroma noise filter: its checks, the pipelines it posts for, and the video radius
// held to the one adapted to the scaling ratio.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "idsp_fixture.h"

using namespace idsptest;

namespace {

// Everything but the radius is fixed and within its range, so a message or a changed value in a
// case using this record comes from the radius. The two numbers of a pair differ, so swapped u and
// v fields would show.
idsp_chroma_filter filt(UH radius)
{
    return idsp_chroma_filter{1, {10, 20}, {100, 110}, {30, 40}, 50, radius};
}

// The cases run in list order against the same filter state, so a case may depend on the ones
// before it.
struct cnf_case {
    const char *what;
    std::function<int()> call;
    int result;
    std::vector<std::string> lines;
    std::vector<UW> radii;   // of each posted command, in order
};

constexpr const char *FN = "img_dsp_set_chroma_filter";

// These messages end in two blanks where others in the list end in one or in a newline; the
// comparison is exact, so the endings matter.
std::string err(const std::string &body) { return body + " in " + FN + "  "; }

// The record is taken by value so that a temporary from filt() has an address to pass on.
int set(img_path_id id, idsp_chroma_filter r) { return img_dsp_set_chroma_filter(id, &r); }

TEST_F(Idsp, ChromaFilterChecksItsRecordAndHoldsTheVideoRadiusToTheAdaptedOne)
{
    std::vector<std::string> fails;
    run([&] {
        // Order matters: the adapted radius outlives its case. After the quarter-size case it is
        // 64, so a requested 128 posts 64 until the full-size case lifts it; the small picture
        // posts nothing because 32 is already in force. A radius of 50 becomes 32, although 64 is
        // nearer. In the ranges case a command still goes out after the errors, and the messages
        // follow the order of the checks: extent_fine is reported before original_blend_str, which
        // precedes it in the record.
        const std::vector<cnf_case> cases = {
            {"radius 100 becomes 128", [] { return set(0, filt(100)); }, -2,
             {std::string("[Error] radius=100 should be one of  [32,64,128] in ") + FN + " \n"}, {128}},
            {"radius 50 becomes 32", [] { return set(0, filt(50)); }, -2,
             {std::string("[Error] radius=50 should be one of  [32,64,128] in ") + FN + " \n"}, {32}},
            {"ranges", [] { idsp_chroma_filter r{2, {256, 0}, {0, 257}, {300, 0}, 257, 64}; return img_dsp_set_chroma_filter(0, &r); }, -2,
             {std::string("[Error] enable=2 should be within [0:1] in ") + FN + " ", err("[Error] noise_level[0]=256 should be within [0:255]"),
              err("[Error] extent_fine[0]=300 should be within [0:256]"), err("[Error] original_blend_str[1]=257 should be within [0:256]"),
              err("[Error] selectivity_fine=257 should be within [0:256]")},
             {64}},
            {"a quarter-size output adapts the video radius to 64 and re-applies",
             [] { set(0, filt(128)); return img_dsp_adapt_chroma_radius(640, 360, 1920, 1080); }, 0, {}, {128, 64}},
            {"the user radius is held to the adapted one", [] { return set(0, filt(128)); }, 0, {}, {64}},
            {"the same adaptation posts nothing", [] { return img_dsp_adapt_chroma_radius(640, 360, 1920, 1080); }, 0, {}, {}},
            {"full size adapts to 128", [] { return img_dsp_adapt_chroma_radius(1920, 1080, 1920, 1080); }, 0, {}, {128}},
            {"an eightfold upscale gives 32", [] { return img_dsp_adapt_chroma_radius(1920, 1080, 200, 120); }, 0, {}, {32}},
            {"a small picture gives 32", [] { return img_dsp_adapt_chroma_radius(200, 200, 200, 200); }, 0, {}, {}},
            {"the word re-applies the stored video record", [] { img_dsp_adapt_chroma_radius(1920, 1080, 1920, 1080); sent().clear(); return img_dsp_set_chroma_filter_word(0); }, 0, {}, {128}},
            {"a zero size is refused", [] { return img_dsp_adapt_chroma_radius(0, 1080, 1920, 1080); }, -1, {}, {}},
            {"the second video path posts the radius as given", [] { img_dsp_adapt_chroma_radius(640, 360, 1920, 1080); sent().clear(); return set(8, filt(128)); }, 0, {}, {128}},
            {"a still pipeline stores without posting", [] { return set(2, filt(64)); }, 0, {}, {}},
            {"an unknown pipeline", [] { return set(1, filt(64)); }, -1, {std::string("[Error] pipeline 1 has no chroma filter in ") + FN + " "}, {}},
        };
        for (const cnf_case &c : cases) {
            // Commands left by the previous case would otherwise be counted in this one's radii.
            sent().clear();
            int rv = 0;
            const auto lines = printed_by([&] { rv = c.call(); });
            const std::string w = std::string(c.what) + ": ";
            if (rv != c.result) fails.push_back(w + "result " + std::to_string(rv));
            if (lines != c.lines) fails.push_back(w + "lines " + ::testing::PrintToString(lines));
            // The whole list is compared, so an empty expectation means that nothing was posted.
            std::vector<UW> radii;
            for (const posted &p : sent()) radii.push_back(p.field(FLD(chroma_noise_filter, "radius")));
            if (radii != c.radii) fails.push_back(w + "radii " + ::testing::PrintToString(radii));
        }
        // The fields of the last video command.
        sent().clear();
        set(0, filt(128));
        // The size test comes first, so an empty list is not indexed. The three values tell the
        // pairs and their halves apart: 20 is the second of {10, 20}, 100 the first of {100, 110},
        // 40 the second of {30, 40}.
        if (sent().size() != 1 || sent()[0].field(FLD(chroma_noise_filter, "thresh_v")) != 20 ||
            sent()[0].field(FLD(chroma_noise_filter, "target_u")) != 100 || sent()[0].field(FLD(chroma_noise_filter, "shift_center_v")) != 40)
            fails.push_back("command fields");
    });
    EXPECT_TRUE(fails.empty()) << ::testing::PrintToString(fails);
}

}  // namespace
