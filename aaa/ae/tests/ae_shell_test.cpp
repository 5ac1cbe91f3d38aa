// The console's "-ae" options: the overrides a still capture takes in place of its exposure
// program (judged by the still exposure the AE publishes), the print channel, the enables, the
// pre-flash gain, and an unknown option that prints nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aaa/aaa3a.h"
#include "aaa/aaa_shell.h"
#include "aaa/ae_still.h"
#include "aaa/ae_video.h"
#include "ae_fixture.h"
#include "aaa3a_fixture.h"

using namespace aetest;

namespace {

std::vector<std::string> texts_of(const std::function<void()> &fn) { return aaatest::texts(aaatest::printed_by(fn)); }

void meter(ae_channel *, UB, INT, W *target, W *luma, W *third)
{
    *target = 180, *luma = 180, *third = 0;
}

int ae(const std::string &line)
{
    static std::vector<std::string> words;
    static std::vector<char *> argv;
    words.clear();
    argv.clear();
    std::string w;
    for (char c : line + " ")
        if (c == ' ') {
            if (!w.empty()) words.push_back(w);
            w.clear();
        } else {
            w += c;
        }
    for (std::string &s : words) argv.push_back(s.data());
    argv.push_back(nullptr);
    return ae_shell(int(words.size()), argv.data());
}

class AeShell : public Ae {
protected:
    void run_shell(std::function<void(ae_channel *)> body)
    {
        run_ae([body] {
            ae_channel *r = ae_get_channel(0);
            r->flicker_setting = 1;
            ASSERT_EQ(ae_init(r), 0);
            ae_video_reset();
            ae_shell_reset();
            ae_still_set_meter(meter);
            const UB en[8] = {1, 1, 1, 1, 0, 0, 0, 0};
            img_algo_fake::get().answer(IMG_Q_3A_ENABLE, 0, en, sizeof en, 1);
            img_algo_fake::get().answer(IMG_Q_SHOT_COUNT, 1);
            body(r);
            ae_still_set_meter(nullptr);
            ae_shell_reset();
        });
    }
};

ae_exp_record still_of(ae_channel *r)
{
    ae_still_leave(0);
    EXPECT_EQ(ae_still_shell(r), 0);
    ae_exp_record rec{};
    EXPECT_EQ(ae_still_get_exposure(0, &rec), 0);
    return rec;
}

TEST_F(AeShell, StillOverridesReplaceTheProgramOfTheNextCapture)
{
    run_shell([](ae_channel *r) {
        const ae_prog_settings prog = r->prog;
        const ae_exp_record free_run = still_of(r);
        ASSERT_NE(free_run.shutter, 1000);
        // ISO 400 (code 9) and shutter index 1000 in ISO mode
        ASSERT_EQ(ae("ia2 -ae exp 400 1000 0"), 0);
        EXPECT_EQ(ae_shell_get_debug()->still_iso, 9);
        EXPECT_EQ(ae_shell_get_debug()->still_shutter, 1000);
        const ae_exp_record fixed = still_of(r);
        EXPECT_EQ(fixed.shutter, 1000);
        EXPECT_EQ(ae_iso_round(fixed.iso), 400u) << fixed.iso;
        EXPECT_EQ(0, memcmp(&r->prog, &prog, sizeof prog)) << "the program settings are the channel's again";
        // AGC mode keeps the ISO override; a value off the standard steps stays as typed
        ASSERT_EQ(ae("ia2 -ae exp 77 900 1"), 0);
        EXPECT_EQ(ae_shell_get_debug()->still_iso, 9);
        ASSERT_EQ(ae("ia2 -ae exp 77 900 0"), 0);
        EXPECT_EQ(ae_shell_get_debug()->still_iso, 77);
        // "exp" alone releases both: the capture is the program's again
        ASSERT_EQ(ae("ia2 -ae exp"), 0);
        EXPECT_EQ(ae_shell_get_debug()->still_iso, -1);
        EXPECT_EQ(ae_shell_get_debug()->still_shutter, -1);
        const ae_exp_record again = still_of(r);
        EXPECT_EQ(again.shutter, free_run.shutter);
        EXPECT_EQ(again.iso, free_run.iso);
        // the single forms
        ASSERT_EQ(ae("ia2 -ae still_shutter 1100"), 0);
        EXPECT_EQ(still_of(r).shutter, 1100);
        ASSERT_EQ(ae("ia2 -ae still_iso 8"), 0);
        ASSERT_EQ(ae("ia2 -ae still_iris 3"), 0);
        EXPECT_EQ(ae_shell_get_debug()->still_iso, 8);
        EXPECT_EQ(ae_shell_get_debug()->still_iris, 3);
    });
}

TEST_F(AeShell, SwitchesAndPrints)
{
    run_shell([](ae_channel *) {
        struct row {
            const char *line;
            int rc;
            std::vector<std::string> printed;   // empty: nothing
        };
        const row rows[] = {
            {"ia2 -ae nope", -1, {}},
            {"ia2 -ae", -1, {}},
            {"ia2 -ae pm 2 5", 0, {"\t  p_mode : 2, p_mode_str : 5"}},
            {"ia2 -ae flash_psg 2048", 0, {"\t preflash_strength_gain : 2048"}},
            {"ia2 -ae flash_psg", 0, {"\t preflash_strength_gain : -1000"}},
            {"ia2 -ae sensor", -1, {"t ia2 -ae sensor not built"}},
            {"ia2 -ae iris", 0, {"\t  zoom_step : 0", "\t  No Iris", "\t  zoom_step : 0", "\t  No Iris"}},
            {"ia2 -ae video 0", 0, {}},
            {"ia2 -ae video", 0, {}},
        };
        for (const row &w : rows) {
            SCOPED_TRACE(w.line);
            int rc = 0;
            const auto t = texts_of([&] { rc = ae(w.line); });
            EXPECT_EQ(rc, w.rc);
            EXPECT_EQ(t, w.printed);
        }
        EXPECT_EQ(ae_shell_get_debug()->print_ch, -1) << "\"video\" alone silences the AE prints";
        ASSERT_EQ(ae("ia2 -ae flash_psg 1536"), 0);
        EXPECT_EQ(ae_still_get(0)->luma_gain_override, 1536) << "the pre-flash luma gain";
        // the list of P modes, and the still debug switch toggles
        auto t = texts_of([] { EXPECT_EQ(ae("ia2 -ae pm"), 0); });
        ASSERT_EQ(t.size(), 7u);
        EXPECT_EQ(t[6], "\t  AE_P_MODE_SHUTTER_IRIS  6");
        const UB dbg = ae_still_get(0)->debug;
        ae("ia2 -ae still");
        EXPECT_NE(ae_still_get(0)->debug, dbg);
        t = texts_of([] { EXPECT_EQ(ae("ia2 -ae stat"), 0); });
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].rfind("-- ae_luma_stat = ", 0), 0u);
        // "on" and "off" reach the 3A enable record's AE byte
        ASSERT_EQ(ae("ia2 -ae off"), 0);
        aaa_enable_rec e{};
        aaa_get_enable(&e);
        EXPECT_EQ(e.ae, 0);
        ASSERT_EQ(ae("ia2 -ae on"), 0);
        aaa_get_enable(&e);
        EXPECT_EQ(e.ae, 1);
        // the noise-filter steps of the standard ISOs
        t = texts_of([] { EXPECT_EQ(ae("ia2 -ae test"), 0); });
        ASSERT_EQ(t.size(), 10u);
        EXPECT_EQ(t[0].rfind("\tiso          25", 0), 0u) << t[0];
    });
}

}  // namespace
