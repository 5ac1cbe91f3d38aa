// The 3A and still-pipeline hooks against the recording image-algorithm fake: which 3A steps run
// per frame, the still convergence by pipeline mode, the exposure-list processing modes, and
// the registration of the hook table at the image library's set-up.
#include "app_fixture.h"

#include <cstring>

#include "app3/app_3a_hooks.h"
#include "app3/app_image.h"

using namespace apptest;
using testsupport::img_algo_fake;

namespace {

class App3a : public App {
protected:
    static void enables(UB ae, UB awb, UB af, UB adj)
    {
        UB en[APP_IMG_REC_SIZE] = {};
        en[APP_3A_AE] = ae, en[APP_3A_AWB] = awb, en[APP_3A_AF] = af, en[APP_3A_ADJ] = adj;
        img_algo_fake::get().answer(IMG_CMD_3A_GET, 0, en, sizeof en, 1);
    }
    static std::vector<UW> steps_run()
    {
        std::vector<UW> v;
        for (const auto &c : img_algo_fake::get().calls_of(IMG_CMD_3A_STEP)) v.push_back(c.p1);
        return v;
    }
};

}  // namespace

TEST_F(App3a, ThePerFrameStepRunsTheEnabledStepsAndAfWhenAsked)
{
    run([&] {
        const struct {
            UW which;
            UB ae, awb, af;
            std::vector<UW> run;
        } cases[] = {
            {0, 1, 1, 0, {1, 2, 3}}, {0, 0, 1, 0, {2, 3}}, {1, 1, 1, 1, {1}}, {1, 0, 1, 1, {}},
            {2, 1, 1, 1, {2}},       {3, 0, 0, 0, {3}},    {4, 1, 1, 1, {}},
        };
        for (const auto &c : cases) {
            img_algo_fake::get().calls.clear();
            enables(c.ae, c.awb, c.af, 0);
            EXPECT_EQ(app_3a_frame_step(c.which, nullptr), 0);
            EXPECT_EQ(steps_run(), c.run) << c.which << " " << int(c.ae) << int(c.awb);
        }
        // The adjustment step sends one record per pass: two when the manager runs two passes.
        UB adj[APP_IMG_REC_SIZE] = {0, 2};
        img_algo_fake::get().answer(IMG_CMD_ADJ_GET, 0, adj, sizeof adj, 1);
        enables(0, 0, 0, 1);
        img_algo_fake::get().calls.clear();
        app_3a_frame_step(4, nullptr);
        EXPECT_EQ(img_algo_fake::get().count(IMG_CMD_ADJ_SEND), 2u);
        EXPECT_EQ(img_algo_fake::get().count(IMG_CMD_EXPOSURE_B), 1u);
    });
}

TEST_F(App3a, TheStillControlConvergesByPipelineMode)
{
    run([&] {
        img_algo_fake &ia = img_algo_fake::get();
        const struct {
            const char *what;
            UB mode, sub;
            app_conv_flags flags;
            UB ae, awb, af;
            size_t sent;          // flag records sent back
            UW ready, done;
            const char *line;
        } cases[] = {
            {"mode 1 ends at once", 1, 0, {{{0}}}, 1, 1, 1, 0, 0, 0, nullptr},
            {"mode 6 waits for AF", 6, 0, {{{0, 0, 1, 0}, {0, 0, 1, 0}}}, 1, 1, 1, 1, 0, 0, nullptr},
            {"mode 6 with all three converged", 6, 0, {{{0}}}, 1, 1, 1, 1, 1, 1, "G_pipe_still_ctrl : OK"},
            {"mode 2 sub 1 with AE and AWB at 0", 2, 1, {{{0}}}, 1, 1, 0, 1, 2, 0, "G_pipe_still_ctrl : AE & AWB OK"},
            {"mode 8 sub 8 is done", 8, 8, {{{0}}}, 1, 1, 0, 1, 1, 1, "AE & AWB OK"},
            {"another mode with a different sub-mode", 3, 4, {{{1, 1, 1, 0}}}, 1, 1, 1, 1, 1, 0, nullptr},
        };
        for (const auto &c : cases) {
            ia.install();
            const app_pipe_state ps = {c.mode, c.sub, 0};
            ia.answer(IMG_CMD_PIPE_STATE, 0, &ps, sizeof ps, 1);
            ia.answer(IMG_CMD_CONV_GET, 0, &c.flags, sizeof c.flags, 1);
            enables(c.ae, c.awb, c.af, 0);
            const size_t log_at = log_text().size();
            UW ready = 0, done = 0;
            EXPECT_EQ(app_3a_still_ctrl(&ready, &done), 0) << c.what;
            EXPECT_EQ(ia.count(IMG_CMD_CONV_SET), c.sent) << c.what;
            EXPECT_EQ(ready, c.ready) << c.what;
            EXPECT_EQ(done, c.done) << c.what;
            if (c.line) {
                EXPECT_NE(log_text().find(c.line, log_at), std::string::npos) << c.what;
            }
            if (c.mode == 6) {
                EXPECT_EQ(ia.count(IMG_CMD_AE_CONVERGE), 0u) << c.what;
            }
        }
    });
}

TEST_F(App3a, TheExposureListTakesItsProcessingModeFromTheRequest)
{
    run([&] {
        img_algo_fake &ia = img_algo_fake::get();
        const struct {
            UH mode;   // entry 0's processing mode, with the request in its top two bits
            UW capture;
            UB sent;
            bool copied;
        } cases[] = {
            {UH(1u << 14), 0, 2, false}, {UH(3u << 14), 0, 4, false}, {UH(2u << 14), 8, 16, true},
            {7, 104, 16, true},          {UH(2u << 14), 4, 20, true}, {UH(1u << 14), 111, 21, true},
        };
        for (const auto &c : cases) {
            ia.install();
            app_3a_hooks_reset();
            ia.answer(IMG_CMD_CAPTURE_MODE, 0, &c.capture, sizeof c.capture, 1);
            UB woke = 0;
            ia.on(IMG_CMD_ADJ_WAKE, [&woke](UW p1, UW) {
                woke = *reinterpret_cast<const UB *>(static_cast<uintptr_t>(p1));
                return 0;
            });
            app_exp_entry list[APP_EXP_ENTRIES] = {};
            list[0].field[APP_EXP_MODE] = c.mode;
            list[0].field[APP_EXP_EV] = 77;
            EXPECT_EQ(app_3a_exp_list_prep(list, 0, 0, 0, 0), 0);
            EXPECT_EQ(woke, c.sent) << c.mode << " " << c.capture;
            EXPECT_EQ(list[0].field[APP_EXP_MODE] >> 14, 0) << "the request bits are cleared";
            EXPECT_EQ(list[8].field[APP_EXP_EV] == 77, c.copied) << c.mode << " " << c.capture;
        }
    });
}

TEST_F(App3a, TheImageLibrarySetUpRegistersTheHookTable)
{
    run([&] {
        app_hook_word table[APP_3A_HOOKS];
        img_algo_fake::get().on(IMG_CMD_HOOK_TABLE, [&table](UW p1, UW) {
            memcpy(table, reinterpret_cast<const void *>(static_cast<uintptr_t>(p1)), sizeof table);
            return 0;
        });
        EXPECT_EQ(app_img_lib_setup(), 0);
        EXPECT_EQ(img_algo_fake::get().count(IMG_CMD_HOOK_TABLE), 1u);
        for (int i = 0; i < APP_3A_HOOKS; i++) EXPECT_EQ(table[i] != 0, i == 0 || i == 1 || i == 7 || i == 8) << i;
        EXPECT_EQ(app_3a_hook_setup(), -1);
        EXPECT_EQ(app_3a_card_step(0), -1);
    });
}
