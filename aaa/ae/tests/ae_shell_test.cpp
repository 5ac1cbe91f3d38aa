// The console's "-ae" options: the overrides a still capture takes in place of its exposure
// program (judged by the still exposure the AE publishes), the print channel, the enables, the
// pre-flash gain, and an unknown option that prints nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "aaa/aaa3a.h"
#include "aaa/aaa_shell.h"
#include "aaa/ae_still.h"
#include "aaa/ae_video.h"
#include "imgalgo/img_dzoom.h"
#include "imgalgo/img_param.h"
#include "imgalgo/img_svc.h"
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
            {"ia2 -ae flash_fbc 900", 0, {"\t flash_base_calibration : 900"}},
            {"ia2 -ae flash_fbc", 0, {"\t flash_base_calibration : -1000"}},
            {"ia2 -ae vagc 45", -1, {}},
            {"ia2 -ae face 1", -1, {"t ia2 -ae face not built"}},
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
        ASSERT_EQ(ae("ia2 -ae flash_fbc 1100"), 0);
        EXPECT_EQ(ae_shell_get_debug()->flash_fbc, 1100);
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

// "zoom": the stabiliser's motion ranges of the source its status names, the digital zoom's step
// count and step, the lens zoom, and the current aperture value; without a stabiliser the ranges
// read 0 and the lines are still printed.
TEST_F(AeShell, ZoomPrintsTheMotionRangesTheZoomStepsAndTheApertureValue)
{
    run_shell([](ae_channel *r) {
        img_algo_fake &f = img_algo_fake::get();
        img_eis_state st{};
        st.req_mode = 2;
        f.answer(0xc5001c02u, 0, &st, sizeof st, 1);
        UW motion_source = 99;
        f.on(0xc5001c11u, [&motion_source](UW p1, UW p2) {
            motion_source = p1;
            const W m[8] = {3, -4, 120, 90, 0, 0, 0, 0};
            memcpy(reinterpret_cast<void *>(uintptr_t(p2)), m, sizeof m);
            return 0;
        });
        const UW steps[2] = {320, 4 << 16};
        f.answer(0xc5001030u, 0, steps, sizeof steps, 1);
        img_dzoom_status dz{};
        dz.step = 57;
        f.answer(0xc5001033u, 0, &dz, sizeof dz, 1);
        r->cur.av = 373;
        int rc = -1;
        auto t = texts_of([&] { rc = ae("ia2 -ae zoom"); });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(motion_source, 2u) << "the motion record of the status's source";
        const std::vector<std::string> want = {
            "  motion total_steps x :   120, y :    90", "  motion total_steps x : 128, y : 128",
            "  dzoom total_steps :   320, current_step :    57", "  ozoom total_steps :     0, current_step :     0",
            "  aperture value current_EV :   373"};
        EXPECT_EQ(t, want);
        // a stabiliser that does not answer leaves its ranges at 0
        f.answer(0xc5001c02u, -1);
        t = texts_of([&] { rc = ae("ia2 -ae zoom"); });
        EXPECT_EQ(rc, 0);
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t[0], "  motion total_steps x :     0, y :     0");
    });
}

// "vr": the registered 3A table's version words, in red after a mismatch line when its struct
// version is not this firmware's.
TEST_F(AeShell, VrPrintsTheVersionWordsOfTheRegistered3aTable)
{
    run_shell([](ae_channel *) {
        img_param_register();
        img_param_reg_reset();
        std::vector<UB> table(AAA_PARAM_SIZE);
        const UW bad[2] = {0x10112300u, 0x55u};
        memcpy(table.data(), bad, sizeof bad);
        ASSERT_EQ(VQP_init_aaa_params(table.data()), 0);
        int rc = -1;
        auto lines = aaatest::printed_by([&] { rc = ae("ia2 -ae vr"); });
        EXPECT_EQ(rc, 0);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].text, " aaa version number");
        EXPECT_EQ(lines[1].text, "-------- aaa struct version_number Mismatch !! MW: 10112400 --------");
        EXPECT_EQ(lines[2].text, "-------- aaa version_number, struct : 10112300, param : 55 --------");
        EXPECT_TRUE(lines[1].red && lines[2].red);
        img_param_reg_reset();
        const UW good[2] = {AAA_PARAM_VERSION, 0x20240101u};
        memcpy(table.data(), good, sizeof good);
        ASSERT_EQ(VQP_init_aaa_params(table.data()), 0);
        lines = aaatest::printed_by([&] { rc = ae("ia2 -ae vr"); });
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1].text, "-------- aaa version_number, struct : 10112400, param : 20240101 --------");
        EXPECT_FALSE(lines[1].red);
        img_param_reg_reset();
    });
}

// "sensor": the gain steps every 3 dB from the highest gain down (red on whole 6 dB), then the
// shutter indexes of the frame periods, a stop (128 units) apart for each doubling of the rate.
TEST_F(AeShell, SensorPrintsTheGainStepsAndTheShutterIndexesOfTheFramePeriods)
{
    run_shell([](ae_channel *r) {
        int rc = 0;
        const auto lines = aaatest::printed_by([&] { rc = ae("ia2 -ae sensor"); });
        ASSERT_EQ(rc, 0);
        ASSERT_GT(r->gain_steps, 0);
        const int max_db = r->gain_unity * 6 / r->gain_steps / 3 * 3;
        ASSERT_EQ(lines.size(), size_t(1 + max_db / 3 + 1 + 1 + 10));
        EXPECT_EQ(lines[0].text, " agc : " + std::to_string(r->gain_unity + 1) + " steps");
        for (int k = 0; k <= max_db / 3; k++) {
            const int db = max_db - 3 * k;
            const aaatest::line &l = lines[size_t(1 + k)];
            char want[32];
            std::snprintf(want, sizeof want, "\t%3ddb : %d", db, r->gain_unity - db * r->gain_steps / 6);
            EXPECT_EQ(l.text, want);
            EXPECT_EQ(l.red, db % 6 == 0) << want;
        }
        EXPECT_EQ(lines[size_t(2 + max_db / 3)].text, " shutter : " + std::to_string(r->max_shutter + 1) + " steps");
        std::map<std::string, int> at;
        for (size_t i = size_t(3 + max_db / 3); i < lines.size(); i++) {
            const std::string &t = lines[i].text;
            const size_t colon = t.find(" : ");
            std::string fps = t.substr(0, colon);
            fps.erase(0, fps.find_first_not_of("\t "));
            at[fps] = std::atoi(t.c_str() + colon + 3);
        }
        ASSERT_EQ(at.size(), 10u);
        EXPECT_EQ(at["30fps"], r->shutter_30);
        EXPECT_EQ(at["25fps"], r->shutter_25);
        EXPECT_EQ(at["60fps"] - at["30fps"], 128);
        EXPECT_EQ(at["120fps"] - at["30fps"], 256);
        EXPECT_EQ(at["240fps"] - at["30fps"], 384);
        EXPECT_EQ(at["30fps"] - at["15fps"], 128);
        EXPECT_EQ(at["50fps"] - at["25fps"], 128);
        EXPECT_EQ(at["100fps"] - at["25fps"], 256);
        EXPECT_EQ(at["200fps"] - at["25fps"], 384);
        EXPECT_EQ(at["25fps"] - at["12.5fps"], 128);
    });
}

// "vagc": each row of a frame rate's AGC split gives the row's gain, in AGC units (128 a
// doubling), as the sensor's gain steps below x1 plus the digital gain's part; rows are numbered
// from 0 and the 240 fps group reaches less sensor gain than the 30 fps one.
TEST_F(AeShell, VagcPrintsTheSplitOfEveryAgcRowOfTheRatesGroup)
{
    run_shell([](ae_channel *r) {
        struct seen {
            int rows = 0;   // the newest row + 1
            int seen = 0;
            int max_sensor_steps = 0;
            bool all_match = true;
        };
        auto judge = [r](int fps) {
            seen s;
            std::vector<UW> raw(4 + AE_SPLIT_ROWS);
            int rc = 0;
            log_printf("-- vagc %d --", fps);
            rc = ae(("ia2 -ae vagc " + std::to_string(fps)).c_str());
            EXPECT_EQ(rc, 0);
            // The console keeps the last lines only: read back from the newest row to the mark
            // or as far as the log holds, each row one below the one after it.
            const int got = log_get_last_lines(AE_SPLIT_ROWS, raw.data());
            int next = -1;
            for (int i = 0; i < got; i++) {
                const std::string body =
                    logtext::body_of(logtext::line_of(raw.data(), i));
                int row = 0, sensor = 0, dgain = 0;
                if (std::sscanf(body.c_str(), "%d, %d, %d,", &row, &sensor, &dgain) != 3) break;
                if (next < 0)
                    s.rows = row + 1;
                else
                    EXPECT_EQ(row, next) << fps;
                next = row - 1;
                s.seen++;
                const int sensor_steps = r->gain_unity - sensor;
                s.max_sensor_steps = std::max(s.max_sensor_steps, sensor_steps);
                const double units = sensor_steps * 128.0 / r->gain_steps + 128.0 * std::log2(dgain / 4096.0);
                if (std::fabs(units - row) > 1.5) {
                    if (s.all_match) ADD_FAILURE() << fps << " fps row " << row << ": " << units;
                    s.all_match = false;
                }
                if (row == 0) break;
            }
            return s;
        };
        const seen fast = judge(240), slow = judge(30);
        EXPECT_GT(fast.seen, 100);
        EXPECT_EQ(fast.rows, int(r->split[0].rows));
        EXPECT_EQ(slow.rows, fast.rows);
        EXPECT_LT(fast.max_sensor_steps, slow.max_sensor_steps);
    });
}

}  // namespace
