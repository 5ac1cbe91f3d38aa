// The exposure tables and their initialisation: the frame-rate codes, every table the dispatch
// builds judged by the Python reader, the refused configurations, and the entry conversions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <vector>

#include "../../sensor/ov4689_internal.h"
#include "ae_fixture.h"

using namespace aetest;

namespace {

struct code_case {
    UH main;
    UB setting, mode_before;
    UH code;
    UB mode_after;
};

class AeCodes : public Ae {};

TEST_F(AeCodes, FrameRateAndFlickerCodes)
{
    run_ae([] {
        const code_case cases[] = {
            {30, 2, 0, 1050, 2},  {30, 1, 0, 30, 1},    {30, 0, 2, 1050, 2},  {30, 0, 0, 30, 0},
            {45, 0, 0, 1045, 0},  {45, 1, 0, 45, 1},    {45, 2, 0, 50, 2},    {25, 2, 0, 25, 2},
            {25, 1, 0, 30, 1},    {50, 1, 0, 60, 1},    {60, 2, 0, 1100, 2},  {100, 1, 0, 120, 1},
            {100, 2, 0, 100, 2},  {120, 2, 0, 120, 2},  {240, 2, 0, 65535, 0}, {200, 1, 0, 65535, 0},
            {15, 2, 0, 1025, 2},  {8, 2, 0, 1008, 2},   {8, 1, 0, 8, 1},      {6, 2, 0, 6, 2},
            {13, 1, 0, 15, 1},    {48, 2, 0, 50, 2},
        };
        for (const code_case &c : cases) {
            UB mode = c.mode_before;
            EXPECT_EQ(ae_flicker_rate_code(&mode, c.setting, c.main), c.code) << c.main << " setting " << int(c.setting);
            EXPECT_EQ(mode, c.mode_after) << c.main;
        }
        UB mode = 1;
        EXPECT_EQ(ae_flicker_rate_code(&mode, 3, 30), 0);
        struct norm {
            UH in, out;
        } n[] = {{24, 25}, {12, 25}, {15, 30}, {48, 50}, {45, 45}, {240, 240}, {33, 0}, {0, 0}, {29, 0}};
        for (const norm &c : n)
            EXPECT_EQ(ae_main_fps_normalise(c.in), c.out) << c.in;
    });
}

class AeTables : public Ae {
protected:
    // Writes the sensor's times and gains, then every build of the dispatch, for the reader.
    void write_builds(const std::string &path)
    {
        std::ofstream o(path);
        for (UW i = 0; i < OV4689_SHUTTER_ENTRIES; i++) {
            sensor_translated_shutter t{};
            ASSERT_EQ(sensor_cfg_get(0, SENSOR_CMD_GET_TRANSLATED_ESHR_SPEED, &i, &t), 0);
            o << "time " << i << ' ' << t.time << '\n';
        }
        for (UW i = 0; i < OV4689_GAIN_ENTRIES; i++)
            o << "gain " << i << ' ' << ov4689::gain_table[i].nominal << '\n';
        static const UH codes[] = {30, 25, 1025, 15, 8, 13, 6, 1006, 1013, 60, 50, 120, 100,
                                   1100, 1050, 45, 1045, 200, 240, 65535, 1008};
        struct bin {
            UB binning;
            int special;
        } bins[] = {{0, 0}, {1, 0}, {3, 0}, {7, 0}, {0, 1}};
        int built = 0, refused = 0;
        for (const bin &b : bins) {
            for (UB locked : {UB(0), UB(1)}) {
                ans.binning = b.binning, ans.special = b.special;
                answer_rates();
                ae_channel *r = ae_get_channel(0);
                r->fps_locked = locked;
                r->flicker_setting = 1;
                ASSERT_EQ(ae_init(r), 0);
                for (UH code : codes) {
                    r->fr_code = code;
                    r->main_fps = code == 65535 ? 1396 : 30;
                    const bool none = code == 1008 || (locked && (code == 45 || code == 1045 || code == 200 ||
                                                                   code == 240 || code == 65535));
                    const UH high = r->ev_high;
                    const int rc = ae_table_build(r);
                    if (none) {
                        EXPECT_EQ(rc, -1) << code;
                        EXPECT_EQ(r->ev_high, high) << code;
                        refused++;
                        continue;
                    }
                    ASSERT_EQ(rc, 0) << code << " locked " << int(locked);
                    built++;
                    dump(o, *r, b.binning | (b.special << 4));
                }
            }
        }
        // The plain and the fixed-shutter programs once each, through a full initialisation.
        ae_channel *r = ae_get_channel(0);
        ans.binning = 0, ans.special = 0;
        answer_rates();
        for (UB program : {UB(0), UB(2)}) {
            r->program = program;
            ASSERT_EQ(ae_init(r), 0);
            EXPECT_EQ(r->fr_code, 30);
            dump(o, *r, 0);
        }
        r->program = 1;
        EXPECT_EQ(built, 5 * (20 + 15));
        EXPECT_EQ(refused, 5 * (1 + 6));
    }

    static void dump(std::ofstream &o, const ae_channel &r, int binning)
    {
        o << "build " << r.fr_code << ' ' << int(r.fps_locked) << ' ' << binning << ' ' << r.units << ' ' << r.ev_high
          << ' ' << int(r.program);
        for (UB v : r.limits.agc_db)
            o << ' ' << int(v);
        for (UB v : r.limits.dgain_db)
            o << ' ' << int(v);
        o << '\n';
        const ae_agc_split &sp = r.split[3];
        for (UW i = 0; i < sp.rows; i++)
            o << "split " << sp.sensor[i] << ' ' << sp.dgain[i] << '\n';
        for (UW i = 0; i < AE_TABLE_ROWS; i++) {
            const ae_table &a = r.table[0], &b = r.table[1];
            if (a.shutter[i] || b.shutter[i])
                o << "row " << i << ' ' << a.shutter[i] << ' ' << a.agc[i] << ' ' << b.shutter[i] << ' ' << b.agc[i]
                  << '\n';
        }
    }
};

TEST_F(AeTables, EveryBuildKeepsTheRulesOfTheTables)
{
    // one file per run: two builds' suites may run side by side
    const std::string path = ::testing::TempDir() + "/ae_tables." + std::to_string(getpid()) + ".txt";
    run_ae([&] { write_builds(path); });
    const std::string cmd = "python3 " + source_dir() + "/aaa/ae/tests/ae_reference.py tables " + path;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::remove(path.c_str());
}

// Spot checks of one build by hand: 30 fps, frame-rate locked, no binning: four steps from
// S30 = 1012, G8 = G15 = G30 = 2048 - 36 x 128 / 6 = 1280, G60 = 2048 - 30 x 128 / 6 = 1408.
TEST_F(AeTables, FourStepBuildByHand)
{
    run_ae([] {
        ae_channel *r = ae_get_channel(0);
        ASSERT_EQ(ae_init(r), 0);   // the first initialisation clears the record
        r->fps_locked = 1;
        ASSERT_EQ(ae_init(r), 0);
        EXPECT_EQ(r->fr_code, 30);
        EXPECT_EQ(r->g[5], 1280);
        EXPECT_EQ(r->g[2], 1408);
        const ae_table &A = r->table[0], &B = r->table[1];
        // Row 0: B at 1012 - 384 = 628 from G8; K = 628 + 1280.
        EXPECT_EQ(B.shutter[0], 628);
        EXPECT_EQ(B.agc[0], 1280);
        EXPECT_EQ(A.shutter[0], 0);
        // A starts at 756 + 1280 - K = 128 and B runs 64 rows into it.
        EXPECT_EQ(A.shutter[128], 756);
        EXPECT_EQ(A.agc[128], 1280);
        EXPECT_EQ(B.shutter[191], 628);
        EXPECT_EQ(B.shutter[192], 0);
        // The last row: shutter M = 2047 at unity, EV index M + 2048 - K.
        EXPECT_EQ(r->ev_high, 2047 + 2048 - 1908);
        const UH top = r->ev_high;
        EXPECT_EQ(B.shutter[top], 2047);
        EXPECT_EQ(B.agc[top], 2048);
        // Lowest-EV candidates: slot 5 (30 fps) at the first row of S - U = 884.
        INT flag = 0;
        const INT low = ae_ev_limit(r, 0, 0, &flag);
        EXPECT_EQ(flag, -1);
        EXPECT_EQ(A.shutter[low] == 884 || B.shutter[low] == 884, true) << low;
        EXPECT_EQ(ae_ev_limit(r, 99999, 0, &flag), top);
        EXPECT_EQ(flag, 1);
        EXPECT_EQ(ae_ev_limit(r, 1000, 0, &flag), 1000);
        EXPECT_EQ(flag, 0);
        // An overlap row takes the table with the larger (shorter) shutter entry.
        ae_entry e{};
        e.ev = 1000;
        ae_entry_from_ev(r, 1, &e);
        const UH s = A.shutter[1000] > B.shutter[1000] ? A.shutter[1000] : B.shutter[1000];
        EXPECT_EQ(e.shutter, s);
        EXPECT_EQ(e.shutter + e.agc, 1000 + 1908);
        // The split: unity is the sensor's unity, one stop of AGC is 64 sensor steps.
        ae_exp_record rec{};
        e.agc = 2048;
        ae_entry_to_record(r, 0, &e, &rec);
        EXPECT_EQ(rec.agc, 380);
        EXPECT_EQ(rec.dgain, 4096u);
        e.agc = 2048 - 128;
        ae_entry_to_record(r, 0, &e, &rec);
        EXPECT_EQ(rec.agc, 380 - 64);
        EXPECT_EQ(rec.dgain, 4096u);
        EXPECT_EQ(rec.mode, 0);
        // Past the sensor's 30 dB the digital gain carries the rest: 36 dB = 30 + 6.
        e.agc = 1280;
        ae_entry_to_record(r, 1, &e, &rec);
        EXPECT_EQ(rec.agc, 380 - 320);
        EXPECT_EQ(rec.dgain, 8192u);
        EXPECT_EQ(rec.mode, 2);
        // A new frame rate raises a longer shutter to its limit and lowers the AGC as much.
        ae_entry m = {0, 900, 1800, 0, 0};
        ae_entry_for_fps(r, 60, &m);
        EXPECT_EQ(m.shutter, 1140);
        EXPECT_EQ(m.agc, 1800 - 240);
        // Publishing reaches the 3A store's stand-in, which says it is not built.
        ae_publish(r, 1, &rec);
        EXPECT_NE(dsptest::log_tail(4).find("3A store not built"), std::string::npos);
    });
}

struct bad_case {
    const char *what;
    UH main;
    UB setting, locked;
};

TEST_F(AeTables, RefusedConfigurationsKeepThePreviousTables)
{
    run_ae([this] {
        ae_channel *r = ae_get_channel(0);
        ASSERT_EQ(ae_init(r), 0);
        const std::vector<UH> shutter_a(r->table[0].shutter, r->table[0].shutter + AE_TABLE_ROWS);
        const UH code = r->fr_code, high = r->ev_high;
        const bad_case cases[] = {
            {"main frame rate outside the list", 33, 0, 0},
            {"flicker setting above 2", 30, 3, 0},
            {"45 fps frame-rate locked (no layout)", 45, 0, 1},
            {"240 fps frame-rate locked (no layout)", 240, 0, 1},
        };
        for (const bad_case &c : cases) {
            ans.main_fps = c.main;
            answer_rates();
            r->flicker_setting = c.setting;
            r->fps_locked = c.locked;
            EXPECT_EQ(ae_init(r), -1) << c.what;
            EXPECT_NE(dsptest::log_tail(6).find(AE_INIT_ERROR_TEXT), std::string::npos) << c.what;
            EXPECT_EQ(r->fr_code, code) << c.what;
            EXPECT_EQ(r->ev_high, high) << c.what;
            EXPECT_EQ(std::vector<UH>(r->table[0].shutter, r->table[0].shutter + AE_TABLE_ROWS), shutter_a) << c.what;
            EXPECT_EQ(r->init_in_progress, 0) << c.what;
        }
        // The same channel initialises again once the input is right.
        ans.main_fps = 60;
        answer_rates();
        r->flicker_setting = 0;
        r->fps_locked = 0;
        EXPECT_EQ(ae_init(r), 0);
        EXPECT_EQ(r->fr_code, 60);
    });
}

}  // namespace

namespace {

TEST_F(AeTables, StoredEvIndexAndAnUnchangedConfiguration)
{
    run_ae([this] {
        // The first initialisations take the EV index the image-algorithm task stored.
        const UH stored = 1000;
        img_algo_fake::get().answer(IMG_Q_STORED_EV, 0, &stored, sizeof stored, 1);
        ae_channel *r = ae_get_channel(0);
        ASSERT_EQ(ae_init(r), 0);
        EXPECT_EQ(r->ev_index, 1000);
        EXPECT_EQ(r->cur.ev, 1000);
        EXPECT_EQ(r->cur.shutter + r->cur.agc, 1000 + 1908);   // K of the 30 fps build
        EXPECT_EQ(r->rec.ev, 1000);
        // The same configuration again: no new table build, the stored index asked once more
        // (three first initialisations), then no longer.
        r->table[0].shutter[5] = 4321;   // a mark a rebuild would wipe
        for (int i = 0; i < 4; i++)
            ASSERT_EQ(ae_init(r), 0);
        EXPECT_EQ(r->table[0].shutter[5], 4321);
        EXPECT_EQ(img_algo_fake::get().count(IMG_Q_STORED_EV), 3u);
        // A changed setting rebuilds.
        r->fps_locked = 1;
        ASSERT_EQ(ae_init(r), 0);
        EXPECT_NE(r->table[0].shutter[5], 4321);
        // The lowest EV index follows the main frame rate's slot: 60 fps takes slot 2.
        ans.main_fps = 60;
        answer_rates();
        ASSERT_EQ(ae_init(r), 0);
        EXPECT_EQ(r->fr_code, 60);
        INT flag;
        ae_ev_limit(r, 0, 0, &flag);
        EXPECT_EQ(r->ev_low, r->ev_low_cand[2]);
        EXPECT_EQ(r->table[0].shutter[r->ev_low] == 1012 || r->table[1].shutter[r->ev_low] == 1012, true);
        // Flicker states 10 and 11 force slot 2 as well; the still mode uses the whole table.
        EXPECT_EQ(ae_ev_limit(r, 0, 1, &flag), 0);
        // In the still pre-capture (image mode 6, or capture sub-mode 6) a new rate changes
        // nothing: the tables, the code and the entry stay; in the video preview it rebuilds.
        struct mode_case {
            UB mode, sub;
            UH want_code;
        } modes[] = {{6, 0, 60}, {0, 6, 60}, {2, 0, 30}};
        for (const mode_case &m : modes) {
            img_algo_fake::get().on(IMG_Q_PIPE_STATE, [m](UW p1, UW p2) {
                *reinterpret_cast<UB *>(uintptr_t(p1)) = m.mode;
                *reinterpret_cast<UB *>(uintptr_t(p2)) = m.sub;
                return 0;
            });
            ans.main_fps = ans.sensor_fps = 30;
            answer_rates();
            const UH high = r->ev_high;
            const ae_entry cur = r->cur;
            ASSERT_EQ(ae_init(r), 0);
            EXPECT_EQ(r->fr_code, m.want_code) << int(m.mode) << " " << int(m.sub);
            EXPECT_EQ(r->init_in_progress, 0);
            if (m.want_code == 60) {
                EXPECT_EQ(r->ev_high, high);
                EXPECT_EQ(std::memcmp(&r->cur, &cur, sizeof cur), 0);
            }
        }
    });
}

}  // namespace

namespace {

TEST_F(AeTables, FixedShutterTableAndEvMoves)
{
    run_ae([] {
        ae_channel *r = ae_get_channel(0);
        ASSERT_EQ(ae_init(r), 0);
        // The fixed-shutter table: shutter F (1012) .. M - 1 at unity, in both tables.
        ASSERT_EQ(ae_table_build_fixed(r), 0);
        EXPECT_EQ(r->ev_high, 2046 - 1012);
        EXPECT_EQ(r->table[0].shutter[0], 1012);
        EXPECT_EQ(r->table[1].agc[r->ev_high], 2048);
        EXPECT_EQ(r->table[1].shutter[r->ev_high], 2046);
        // An entry 100 units brighter moves the EV index up by 100; below 0 stops at the lowest.
        r->ev_index = 500;
        const ae_entry a = {0, 1100, 1900, 0, 0}, b = {0, 1150, 1950, 0, 0};
        ae_entry_to_ev(r, &a, &b);
        EXPECT_EQ(r->ev_index, 600);
        r->ev_index = 50;
        ae_entry_to_ev(r, &b, &a);
        EXPECT_EQ(r->ev_index, 0);
        EXPECT_EQ(ae_add_positive(5, 3), 8);
        EXPECT_EQ(ae_add_positive(5, -3), 5);
        // Shift to a limit: the AGC gives what the shutter takes, not below the floor.
        ae_entry e = {0, 900, 1500, 0, 0};
        ae_shift_entry_to_limit(1400, 1012, &e);
        EXPECT_EQ(e.shutter, 1012);
        EXPECT_EQ(e.agc, 1400);
        e = {0, 900, 1500, 0, 0};
        ae_shift_entry_to_limit(-5, 1012, &e);
        EXPECT_EQ(e.agc, 1388);
    });
}

}  // namespace

namespace {

TEST_F(AeTables, AMultiInputSensorTakesItsRateFromTheSensorLayer)
{
    run_ae([] {
        testsupport::sensor_img_fake::get().install();
        const UH fps = 60;
        testsupport::sensor_img_fake::get().answer(SIMG_Q_MAIN_FPS, 0, &fps, sizeof fps, 2);
        img_algo_fake::get().answer(IMG_Q_ALGO_MODE, 3);
        ae_channel *r = ae_get_channel(0);
        ASSERT_EQ(ae_init(r), 0);
        EXPECT_EQ(r->main_fps, 60);
        EXPECT_EQ(r->fr_code, 60);
        EXPECT_NE(dsptest::log_tail(12).find("----- main_fps : 60 !! -----"), std::string::npos);
        // A sensor AGC limit past the sensor's gain table is clamped to it, in red.
        r->limits.agc_db[3] = 40;
        ASSERT_EQ(ae_table_build(r), 0);
        EXPECT_NE(dsptest::log_tail(8).find("----- ae max_agc_db error !! -----"), std::string::npos);
        EXPECT_EQ(r->split[3].sensor[r->split[3].rows - 1], 0);   // the highest gain, not past it
    });
}

}  // namespace
