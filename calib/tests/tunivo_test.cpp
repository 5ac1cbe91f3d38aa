// The text tuning-file engine on a card: round trips of files holding every register and
// parameter, the line syntax's edge cases, the received masks, messages and results, hostile
// lines and a fixed-count run of mutated files.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <sstream>

#include "calib/tcal_cmd.h"
#include "calib/tunivo.h"
#include "calib/tunivo_regs.h"
#include "tcal_fixture.h"

namespace {

using namespace tcaltest;

// Drives the engine on the card and judges it from outside. A test places its files first, then
// hands a body to the fixture's runner, which starts the engine afresh, runs the body and leaves
// the new log lines in the fixture. The records stay in the global tunivo_data after the run, so
// checks may read them until the next start. Expected texts and register names come from the
// Python generator, which writes them into the test's directory. Results are copied out of the
// body through captured variables.
std::string text(const char *field) { return field; }

// Writes a card file from the firmware's side.
void write_card(const char *path, const std::string &content)
{
    // ASSERT_* returns from this function only: after a failed write the caller carries on, and a
    // load that follows sees whatever the card holds under that name.
    ff_file *f = ff_fopen(path, "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ff_fwrite(content.data(), 1, UW(content.size()), f), UW(content.size()));
    ASSERT_EQ(ff_fclose(f), 0);
}

// One call of engine() is one life of the engine: a load and the save or mask lookup that depends
// on it belong in the same body, because the next call runs tunivo_init again.
class Tunivo : public Tcal {
protected:
    // Runs body on the card with the engine freshly started and the log read after it.
    void engine(std::function<void()> body)
    {
        // The lambda given to on_card captures nothing, so the body and the fixture reach it
        // through these statics, set anew by each call.
        static std::function<void()> fn;
        static Tunivo *self;
        fn = std::move(body), self = this;
        on_card([] {
            bench_services();
            tunivo_init();
            // Echo is turned off after the start so that loaded lines do not fill the log; a test
            // that wants them turns it on in its body.
            tunivo_set_echo(0);
            // The marker separates this run's messages from those of earlier runs, which matters
            // where one test calls engine() in a loop.
            log_printf("%s", run_marker);
            fn();
            const std::vector<std::string> all = tcaltest::log_lines(1000);
            size_t from = 0;
            for (size_t i = 0; i < all.size(); i++)
                if (all[i].find(run_marker) != std::string::npos) from = i + 1;
            self->log.assign(all.begin() + long(from), all.end());
        });
    }
    // Every register of both tables with parameters ("main wb_gains", "ext raw_info"), from the
    // generator's own tables.
    std::vector<std::string> registers()
    {
        // EXPECT rather than ASSERT below, since ASSERT_* can only be used in a function returning
        // void; a failed generator shows up again as a wrong register count.
        int st = 0;
        cardtest::sh("/usr/bin/python3 " TCAL_TEST_DIR "/tunivo_gen.py names " + dir, &st);
        EXPECT_EQ(st, 0);
        std::vector<std::string> v;
        std::istringstream names(read_host(dir + "/names.txt"));
        // Each entry is six words, one entry per parameter. Only the last key is compared, which
        // is enough while the parameters of a register stand together: three lines for "main
        // wb_gains" give one key.
        for (std::string t, reg, name, kind, count, inst; names >> t >> reg >> name >> kind >> count >> inst;)
            if (v.empty() || v.back() != t + " " + reg) v.push_back(t + " " + reg);
        return v;
    }
    // The received mask of the register a key names. An unknown register gives 0xdead instead of
    // 0, so a check for an empty mask cannot pass on a misspelt or unregistered name.
    static UW mask_of(const std::string &key)
    {
        // For "main wb_gains" the blank is at 4, so the name starts at 5; the first letter of the
        // key picks the table.
        const std::string reg = key.substr(key.find(' ') + 1);
        const tunivo_reg *r = key[0] == 'm' ? tunivo_find_reg(reg.c_str()) : tunivo_find_ext_reg(reg.c_str());
        return r == nullptr ? 0xdeadu : r->received;
    }
    // The generator's files for the line end `eol` ("lf" or "crlf").
    std::map<std::string, std::string> generated(const std::string &eol)
    {
        // Each call overwrites the generator's files in dir. Its error output is joined to o, so a
        // failure prints the reason.
        int st = 0;
        const std::string o = cardtest::sh("/usr/bin/python3 " TCAL_TEST_DIR "/tunivo_gen.py " + dir + " " + eol + " 2>&1", &st);
        EXPECT_EQ(st, 0) << o;
        std::map<std::string, std::string> m;
        // The .want files hold the text expected from a save, the .txt files the text to load.
        for (const char *n : {"main.txt", "ext.txt", "main.want", "ext.want"}) m[n] = read_host(dir + "/" + n);
        return m;
    }
};

// Every register and parameter of both tables, values at their limits: loaded and saved back to
// the same text with either line end; the masks hold exactly the parameters read.
TEST_F(Tunivo, AFileOfEveryParameterSavesBackLineForLine)
{
    int st = 0;
    cardtest::sh("/usr/bin/python3 " TCAL_TEST_DIR "/tunivo_gen.py names " + dir, &st);
    ASSERT_EQ(st, 0);
    std::map<std::string, UW> want_mask;   // "main wb_gains" -> bits
    std::map<std::string, int> params;
    std::istringstream names(read_host(dir + "/names.txt"));
    for (std::string t, reg, name, kind, count, inst; names >> t >> reg >> name >> kind >> count >> inst;) {
        // A parameter's place among its register's entries is its bit in the received mask: the
        // first, second and third of wb_gains give 1, 2 and 4, together 7.
        const int id = params[t + " " + reg]++;
        // The mask has 32 bits; parameters from the 33rd on have none, and shifting by 32 or more
        // would be undefined. The first parameter has id 0, so every register in params has a key
        // here too.
        if (id < 32) want_mask[t + " " + reg] |= 1u << id;
    }
    for (const char *eol : {"lf", "crlf"}) {
        SCOPED_TRACE(eol);
        auto files = generated(eol);
        put("main.txt", files["main.txt"]);
        put("ext.txt", files["ext.txt"]);
        // Starting at 1 makes the checks for 0 fail if the body never gets as far as the calls.
        int load = 1, save = 1;
        std::map<std::string, UW> mask;
        std::map<std::string, int> counts;
        engine([&] {
            load = tunivo_load("d:\\main.txt");
            for (const auto &[key, n] : params) {
                const std::string reg = key.substr(key.find(' ') + 1);
                const tunivo_reg *r = key[0] == 'm' ? tunivo_find_reg(reg.c_str()) : tunivo_find_ext_reg(reg.c_str());
                // A register that is not found gets no key, so the comparison of the maps below
                // fails instead of the card run crashing here.
                if (r != nullptr) mask[key] = r->received, counts[key] = int(r->count);
            }
            // The generator lists parameters, so a register without any has no key in params and
            // is checked by itself.
            EXPECT_EQ(tunivo_find_reg("af_statistics_ex_t")->count, 0u);
            // The save has to follow the load in the same run, as it writes the registers which
            // that load received.
            save = tunivo_save("d:\\out.txt", "d:\\outx.txt");
        });
        EXPECT_EQ(load, 0);
        EXPECT_EQ(save, 0);
        EXPECT_EQ(mask, want_mask);
        EXPECT_EQ(counts, params);
        EXPECT_EQ(get("out.txt"), files["main.want"]);
        EXPECT_EQ(get("outx.txt"), files["ext.want"]);
        // A CR LF file ends in an empty line; a file of single LFs does not.
        EXPECT_EQ(logged("Warning: No empty line at end of Tunivo file!!"), std::string(eol) == "lf");
        EXPECT_EQ(logged("Warning: No empty line at end of extension file!!"), std::string(eol) == "lf");
        EXPECT_FALSE(logged("[Tunivo]Unknown")) << log_text();
        EXPECT_FALSE(logged("too long")) << log_text();
    }
}

// The line syntax's cases, each a file (and an extension file) with what it leaves behind.
TEST_F(Tunivo, LinesTakeTheirValuesAsTheFormatSays)
{
    // Put before a case's main text when its extension file is to be read: the mode and the path
    // are both given in the main file.
    const std::string multi = "system.tuning_mode_ext MULTI_SHOT_HDR\r\nsystem.extended_cfg_path d:\\e.txt\r\n";
    // One case. before runs on the card between the engine's start and the load; check runs after
    // the card run, on the records it left. Either may be null. Each of msgs must be found in the
    // log.
    struct c {
        const char *what;
        std::string main, ext;
        std::function<void()> before;   // on the fresh records, before the load
        std::function<void()> check;
        std::vector<std::string> msgs;
    };
    // A reference to the global records, so the lambdas below see the values of the load that has
    // just run, not those at the time the table is built.
    tunivo_data_area &d = tunivo_data;
    const std::vector<std::string> all = registers();
    ASSERT_EQ(all.size(), 76u + 16u);   // af_statistics_ex_t has no parameters
    // Also fails for a register that cannot be found, as mask_of then returns 0xdead.
    const auto no_mask = [&] {
        for (const std::string &r : all) EXPECT_EQ(mask_of(r), 0u) << r;
    };
    const std::vector<c> cases = {
        {"u32 of all ones", "wb_gains.r_gain 4294967295\r\n", "", nullptr,
         [&] { EXPECT_EQ(d.wb_gains.r_gain, 0xffffffffu); }, {}},
        {"three numbers change three elements", "tone_curve.curve_red 1 2 3\r\n", "",
         [&] { for (int i = 0; i < 256; i++) d.tone_curve.curve_red[i] = d.tone_curve.curve_green[i] = 7; },
         [&] {
             // Three numbers reach elements 0 to 2; the 7s filled in beforehand show that elements
             // 3 to 255 and the neighbouring curve_green are left alone.
             EXPECT_EQ(d.tone_curve.curve_red[0], 1);
             EXPECT_EQ(d.tone_curve.curve_red[2], 3);
             for (int i = 3; i < 256; i++) ASSERT_EQ(d.tone_curve.curve_red[i], 7) << i;
             EXPECT_EQ(d.tone_curve.curve_green[0], 7);
         },
         {}},
        {"blanks before values", "wb_gains.r_gain\r\nwb_gains.g_gain  42\r\nwb_gains.b_gain\t-7 x\r\ncolor_correction.reg_path  a b \r\n", "",
         [&] { d.wb_gains.r_gain = 5; },
         [&] {
             // A name without a value keeps the 5 set beforehand and leaves its mask bit clear.
             EXPECT_EQ(d.wb_gains.r_gain, 5u);
             EXPECT_EQ(d.wb_gains.g_gain, 42u);
             // The tab separates like a blank, the number is stored as its 32-bit pattern
             // 0xfffffff9, and the x after it is ignored.
             EXPECT_EQ(d.wb_gains.b_gain, UW(-7));
             // For a text only the first blank after the name separates; the second one and the
             // trailing one belong to the value.
             EXPECT_EQ(text(d.color_correction.reg_path), " a b ");
             EXPECT_EQ(tunivo_find_reg("wb_gains")->received, 6u);   // g_gain and b_gain
         },
         {}},
        {"extension registers by picture", multi + "chromatic_aberration_correction.enable 1\r\n",
         "raw_info[3].raw_path d:\\a.raw\r\nraw_info.raw_path d:\\b.raw\r\nchromatic_aberration_correction.enable 2\r\n"
         "hdr_gmv[0].mv_x -5\r\nhdr_gmv[2] .mv_y 70000\r\n",
         [&] {
             // Three different patterns, so a value written to the wrong field or picture can be
             // told from an untouched one.
             for (auto &g : d.ext_hdr_gmv) g.frame_half = 0x1111, g.mv_x = 0x2222, g.mv_y = 0x3333;
         },
         [&] {
             EXPECT_EQ(text(d.ext_raw_info[3].raw_path), "d:\\a.raw");
             // A name without an index means picture 0.
             EXPECT_EQ(text(d.ext_raw_info[0].raw_path), "d:\\b.raw");
             EXPECT_EQ(text(d.ext_raw_info[1].raw_path), "");
             // This register name exists in both tables: the main file's 1 and the extension
             // file's 2 land in separate records.
             EXPECT_EQ(d.chromatic_aberration_correction.enable, 1);
             EXPECT_EQ(d.ext_chromatic_aberration_correction.enable, 2);
             EXPECT_EQ(d.ext_hdr_gmv[0].mv_x, -5);
             EXPECT_EQ(d.ext_hdr_gmv[0].mv_y, 0x3333);
             EXPECT_EQ(d.ext_hdr_gmv[0].frame_half, 0x1111);
             EXPECT_EQ(d.ext_hdr_gmv[1].mv_x, 0x2222);
             EXPECT_EQ(d.ext_hdr_gmv[1].frame_half, 0x1111);
             // 70000 does not fit 16 bits; its low half, 70000 - 65536 = 4464, is what is stored.
             EXPECT_EQ(d.ext_hdr_gmv[2].mv_y, H(70000 & 0xffff));   // the index's token ends at its blank
             // The mask belongs to the register, not to a picture: raw_path given for pictures 3
             // and 0 sets the same bit 0. Likewise hdr_gmv below has 3, from mv_x of picture 0 and
             // mv_y of picture 2.
             EXPECT_EQ(tunivo_find_ext_reg("raw_info")->received, 1u);
             EXPECT_EQ(tunivo_find_ext_reg("hdr_gmv")->received, 3u);
             EXPECT_EQ(tunivo_get_tuning_mode(), TUNIVO_MULTI_SHOT_HDR);
         },
         {"extended config file to load:d:\\e.txt"}},
        {"same parameter names, separate records", "sharpening_level_minimum.low 3\r\nsharpening_level_overall.low 4\r\n", "",
         nullptr,
         [&] {
             EXPECT_EQ(d.sharpening_level_minimum.low, 3);
             EXPECT_EQ(d.sharpening_level_overall.low, 4);
         },
         {}},
        {"unknown names", "af_statistics_ex_t.enable 1\r\nnosuch.x 1\r\nwb_gains[0].r_gain 3\r\nwb_gains.r_gain 9\r\n", "",
         nullptr, [&] { EXPECT_EQ(d.wb_gains.r_gain, 9u); },
         {"[Tunivo]Unknown PARAM:enable", "[Tunivo]Unknown REG:nosuch", "[Tunivo]Unknown PARAM:0].r_gain"}},
        {"comments and empty lines", "# a\r\n\r\n#wb_gains.r_gain 1\r\n\n", "", nullptr, no_mask, {}},
        {"no line end at the end", "wb_gains.r_gain 1\r\nwb_gains.r_gain 8", "", nullptr,
         [&] { EXPECT_EQ(d.wb_gains.r_gain, 8u); }, {"Warning: No empty line at end of Tunivo file!!"}},
        {"main size from the raw size", "system.raw_width 4000\r\nsystem.raw_height 3000\r\n", "", nullptr,
         [&] {
             tunivo_system s;
             tunivo_get_system(&s);
             // The file gives only the raw size, and the main size takes it over.
             EXPECT_EQ(s.main_width, 4000);
             EXPECT_EQ(s.main_height, 3000);
             EXPECT_EQ(tunivo_get_tuning_mode(), -1);   // no tuning_mode_ext
         },
         {}},
    };
    for (const c &k : cases) {
        SCOPED_TRACE(k.what);
        put("t.txt", k.main);
        // A case without extension text still replaces e.txt, so that nothing of the case before
        // is left in it; the lone CR LF makes it a file with no lines to take.
        put("e.txt", k.ext.empty() ? "\r\n" : k.ext);
        int r = 1;
        engine([&] {
            // Must come after the engine's start and before the load, so that the load meets these
            // values.
            if (k.before) k.before();
            r = tunivo_load("d:\\t.txt");
        });
        EXPECT_EQ(r, 0);
        if (k.check) k.check();
        for (const std::string &m : k.msgs) EXPECT_TRUE(logged(m)) << m << "\n" << log_text();
        // The shorter text matches the warning for either file. Testing the last character works
        // because these cases end in CR LF, an extra LF or no line end at all, and every extension
        // text ends in CR LF. A case whose last text line ends in a single LF would draw the
        // warning too.
        EXPECT_EQ(logged("Warning: No empty line"), k.main.back() != '\n') << log_text();
    }
}

// A U32 of all ones is written signed and reads back as the same bits; a later load clears the
// masks of the one before.
TEST_F(Tunivo, SavedNumbersReadBackAndMasksFollowEachLoad)
{
    put("a.txt", "system.tuning_mode_ext SINGLE_SHOT\r\nwb_gains.r_gain 4294967295\r\ninternal.diag_mode -3\r\n");
    put("b.txt", "tone_curve.curve_blue 1\r\n");
    int r[4] = {1, 1, 1, 1};
    UW gain = 0, after_b = 1, blue = 0;
    engine([&] {
        // Echo covers just the first load and the save, so that the count of two below separates
        // them from the two later loads.
        tunivo_set_echo(1);
        r[0] = tunivo_load("d:\\a.txt");
        r[1] = tunivo_save("d:\\o.txt", "d:\\ox.txt");
        tunivo_set_echo(0);
        // Cleared so that the all-ones value can only come back from the saved file.
        tunivo_data.wb_gains.r_gain = 0;
        r[2] = tunivo_load("d:\\o.txt");
        gain = tunivo_data.wb_gains.r_gain;
        r[3] = tunivo_load("d:\\b.txt");
        // Joined by OR: one leftover bit in either register makes the result nonzero.
        after_b = tunivo_find_reg("wb_gains")->received | tunivo_find_reg("internal")->received;
        blue = tunivo_find_reg("tone_curve")->received;
    });
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[2], 0);
    EXPECT_EQ(r[3], 0);
    const std::string out = get("o.txt");
    // g_gain and b_gain were not in a.txt; they are written because one parameter of their
    // register was read.
    EXPECT_NE(out.find("wb_gains.r_gain -1\nwb_gains.g_gain 0\nwb_gains.b_gain 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("internal.diag_mode -3\n"), std::string::npos);
    EXPECT_NE(out.find("internal.internal_s32_0 -1\n"), std::string::npos);   // "not given"
    // Found at 0: the system register opens the file, and an empty text is written as its name and
    // one blank.
    EXPECT_EQ(out.find("system.sdk_rev \nsystem.chip_rev \n"), 0u);   // every parameter of a register read
    EXPECT_NE(out.find("system.tuning_mode_ext SINGLE_SHOT\n"), std::string::npos);
    EXPECT_EQ(out.find("tone_curve."), std::string::npos);             // registers not read are left out
    EXPECT_FALSE(exists("ox.txt"));                      // SINGLE_SHOT: no extension file
    EXPECT_EQ(gain, 0xffffffffu);
    expect_in_order({"file to load:d:\\a.txt", "wb_gains.r_gain 4294967295", "file to save:d:\\o.txt", "wb_gains.r_gain -1"});
    EXPECT_EQ(count_logged("wb_gains.r_gain"), 2);   // echoed once by each, not by the loads after
    EXPECT_EQ(after_b, 0u);
    // curve_blue is the third parameter of tone_curve, bit 2, hence 4.
    EXPECT_EQ(blue, 4u);
}

// Results and messages of the file steps.
TEST_F(Tunivo, FileStepsReportTheirFailures)
{
    // Loading this mode succeeds, but saving it returns -1 even though the main file is written,
    // as the checks on o.txt show.
    put("r2y.txt", "system.tuning_mode_ext SINGLE_STAGE_R2Y\r\naaa_function.ae_op 1\r\n");
    put("hdr.txt", "system.tuning_mode_ext MULTI_SHOT_HDR\r\nsystem.extended_cfg_path d:\\none.txt\r\n");
    int r[5] = {};
    std::string saved;
    engine([&] {
        r[0] = tunivo_load("d:\\missing.txt");
        r[1] = tunivo_load("d:\\r2y.txt");
        r[2] = tunivo_save("d:\\o.txt", "d:\\ox.txt");
        r[3] = tunivo_load("d:\\hdr.txt");   // its extension file is missing
        // The folder does not exist, so the main file cannot be created.
        r[4] = tunivo_save("d:\\nodir\\o.txt", "d:\\ox.txt");
    });
    EXPECT_EQ(r[0], -1);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[2], -1);
    EXPECT_EQ(r[3], -1);
    EXPECT_EQ(r[4], -1);
    // One each for missing.txt, the extension file none.txt and the file under nodir.
    EXPECT_EQ(count_logged("[Tunivo]File open fails!"), 3) << log_text();
    EXPECT_NE(get("o.txt").find("system.tuning_mode_ext SINGLE_STAGE_R2Y\n"), std::string::npos);
    // In this mode the register is saved behind a #, which a later load skips as a comment.
    EXPECT_NE(get("o.txt").find("#aaa_function.ae_op 1\n#aaa_function.awb_op 0\n"), std::string::npos);
    EXPECT_FALSE(exists("ox.txt"));
    expect_in_order({"---------------------", "Tunivo ver. 1.0", "---------------------", "file to load:d:\\missing.txt",
                     "file to save:d:\\o.txt", "extended config file to load:d:\\none.txt"});
}

// Hostile lines are refused, each with its message; the lines around them load and no byte outside
// the fields they name changes.
TEST_F(Tunivo, HostileLinesAreRefusedAndNothingElseChanges)
{
    // 63 characters and the closing NUL fill a 64-byte path field; 64 characters leave no room for
    // the NUL and must be refused.
    const std::string s63(63, 'p'), s64(64, 'p');
    // The name has 20 characters and each pair adds 2, so 1490 pairs bring the line to 3000, with
    // far more numbers than the 256 elements.
    std::string big = "tone_curve.curve_red";
    while (big.size() < 2999) big += " 1";
    big.resize(3000, ' ');   // exactly at the limit: taken
    std::string over = "tone_curve.curve_green 5" + std::string(2980, ' ');   // 3004 bytes
    // About 80000 bytes in one line: it has to be passed over whole, with the next line still read
    // from its start.
    std::string tokens = "tone_curve.curve_blue";
    for (int i = 0; i < 40000; i++) tokens += " 9";
    std::string extra = "local_exposure.gain_curve";
    for (int i = 0; i < 400; i++) extra += " 3";   // more tokens than elements, within the limit
    const std::string main = "system.tuning_mode_ext MULTI_SHOT_HDR\r\nsystem.extended_cfg_path d:\\e.txt\r\n" + big + "\r\n" +
                             over + "\r\n" + tokens + "\r\n" + extra + "\r\ncolor_correction.reg_path " + s64 +
                             "\r\ncolor_correction.three_d_path " + s63 + "\r\nwb_gains.r_gain 1" + std::string(1, '\0') +
                             " 2\r\nwb_gains.g_gain 6\r\n";
    // Pictures run from 0 to 9. 4294967299 is 2^32 + 3 and would become picture 3 if cut to 32
    // bits; 255 characters fit raw_path with their NUL, 256 do not.
    const std::string ext = "raw_info[10].raw_path x\r\nraw_info[-1].raw_path x\r\nraw_info[99999999999].raw_path x\r\n"
                            "raw_info[4294967299].raw_path x\r\nraw_info[2].raw_path " + std::string(256, 'q') +
                            "\r\nraw_info[9].raw_path " + std::string(255, 'q') + "\r\nhdr_gmv[-2147483648].mv_x 1\r\n";
    put("t.txt", main);
    put("e.txt", ext);
    std::vector<UB> before(sizeof(tunivo_data)), after(sizeof(tunivo_data));
    tunivo_system sys_before{}, sys_after{};
    int r = 1;
    int long_path[3] = {};
    engine([&] {
        // A nonzero pattern, so that a stray zero, such as a misplaced closing NUL, shows up as a
        // change as well.
        memset(&tunivo_data, 0xa5, sizeof tunivo_data);
        memcpy(before.data(), &tunivo_data, sizeof tunivo_data);
        r = tunivo_load("d:\\t.txt");
        memcpy(after.data(), &tunivo_data, sizeof tunivo_data);
        // Taken after the load: it is the three refused paths below that must leave the system
        // values alone.
        tunivo_get_system(&sys_before);
        // 3 + 61 = 64 characters, one more than a 64-byte path holds with its NUL.
        const std::string p64 = "d:\\" + std::string(61, 'x');
        long_path[0] = tunivo_load(p64.c_str());
        long_path[1] = tunivo_save(p64.c_str(), "d:\\x.txt");
        // The main path is good and the extension path is not: the result is -1, yet o.txt is
        // written.
        long_path[2] = tunivo_save("d:\\o.txt", p64.c_str());
        tunivo_get_system(&sys_after);
    });
    // A refused line is reported in the log only; the load still returns 0.
    EXPECT_EQ(r, 0);
    for (const char *m : {"[Tunivo]Line 4 longer than 3000 bytes, skipped", "[Tunivo]Line 5 longer than 3000 bytes, skipped",
                          "[Tunivo]Value too long for color_correction.reg_path", "[Tunivo]Line 9 holds a NUL byte, skipped",
                          "[Tunivo]Bad index 10 for raw_info", "[Tunivo]Bad index -1 for raw_info",
                          "[Tunivo]Bad index 2147483647 for raw_info", "[Tunivo]Value too long for raw_info.raw_path",
                          "[Tunivo]Bad index -2147483648 for hdr_gmv"})
        EXPECT_TRUE(logged(m)) << m << "\n" << log_text();
    EXPECT_EQ(count_logged("[Tunivo]Bad index 2147483647 for raw_info"), 2);   // never wrapped into range
    EXPECT_EQ(count_logged("[Tunivo]Path too long:d:\\xxx"), 3);
    EXPECT_EQ((std::vector<int>{long_path[0], long_path[1], long_path[2]}), (std::vector<int>{-1, -1, -1}));
    EXPECT_TRUE(exists("o.txt"));
    EXPECT_EQ(memcmp(&sys_before, &sys_after, sizeof sys_before), 0);
    // The bytes the good lines name, and nothing else.
    std::vector<bool> named(sizeof(tunivo_data));
    // Marks n bytes from field's offset within tunivo_data. The field must lie inside that object,
    // or the offset would run past named.
    const auto mark = [&](const void *field, size_t n) {
        const size_t at = size_t(static_cast<const UB *>(field) - reinterpret_cast<const UB *>(&tunivo_data));
        for (size_t i = 0; i < n; i++) named[at + i] = true;
    };
    tunivo_data_area &d = tunivo_data;
    // Whole arrays are marked, including path bytes after the NUL. The targets of refused lines
    // stay unmarked: curve_green, curve_blue, reg_path, picture 2 and also r_gain, whose line is
    // dropped entirely although a 1 stands before the NUL. The system lines need no mark, as they
    // change nothing in tunivo_data.
    mark(d.tone_curve.curve_red, sizeof d.tone_curve.curve_red);
    mark(d.local_exposure.gain_curve, sizeof d.local_exposure.gain_curve);
    mark(d.color_correction.three_d_path, sizeof d.color_correction.three_d_path);
    mark(&d.wb_gains.g_gain, 4);
    mark(d.ext_raw_info[9].raw_path, sizeof d.ext_raw_info[9].raw_path);
    for (size_t i = 0; i < named.size(); i++)
        if (!named[i]) { ASSERT_EQ(after[i], before[i]) << "byte " << i; }
    // The last element is set, so the surplus numbers were dropped only after the array was full.
    EXPECT_EQ(d.tone_curve.curve_red[255], 1);
    EXPECT_EQ(d.local_exposure.gain_curve[255], 3);
    EXPECT_EQ(d.wb_gains.g_gain, 6u);
    EXPECT_EQ(text(d.color_correction.three_d_path), s63);
    EXPECT_EQ(text(d.ext_raw_info[9].raw_path), std::string(255, 'q'));
}

// Mutations of a full tuning file, a fixed number of them: every load ends, and the fields no
// parameter names keep their bytes (the sanitizer builds watch every other byte).
TEST_F(Tunivo, MutatedFilesLoadWithinTheirRecords)
{
    auto files = generated("lf");
    // Only the main file is mutated; the extension file stays whole and is read as long as the
    // mutated text still leads to it.
    put("ext.txt", files["ext.txt"]);
    const std::string base = files["main.txt"];
    int loads = 0, failed = 0;
    bool intact = true;
    engine([&] {
        // A fixed seed, so a failing round comes back when the test is run again.
        std::mt19937 rng(139);
        // Mostly characters that mean something to the line syntax, so edits hit names, indexes,
        // numbers and line ends; 0xff stands for bytes outside ASCII.
        const std::string alphabet = "[]. \t\r\n#-+0123456789aeZ\xff";
        for (int round = 0; round < 120; round++) {
            std::string f = base;
            const int edits = 1 + int(rng() % 40);
            for (int e = 0; e < edits; e++) {
                const size_t at = rng() % f.size();
                switch (rng() % 5) {
                case 0: f[at] = alphabet[rng() % alphabet.size()]; break;
                // Any byte value, NUL included.
                case 1: f.insert(at, 1, char(rng())); break;
                case 2: f.erase(at, rng() % 200); break;
                // Up to 4999 equal characters, enough to push a line over the 3000-byte limit.
                case 3: f.insert(at, std::string(rng() % 5000, alphabet[rng() % alphabet.size()])); break;
                default: {
                    const size_t n = f.find('\n', at);
                    // Puts a copy of the rest of the line in front of itself: at the 1 of "r_gain
                    // 12" this gives "r_gain 1212". Without a line end after at, nothing is
                    // inserted.
                    f.insert(at, f.substr(at, n == std::string::npos ? 0 : n - at));   // a line made longer
                }
                }
                // An erase can empty the text, and the next edit's rng() % f.size() would then
                // divide by zero.
                if (f.empty()) f = "x";
            }
            tunivo_data_area &d = tunivo_data;
            // Filled again before each load, so a round is judged by its own writes. These fields
            // share tunivo_data with the loaded ones but have no parameter name.
            memset(d.spare, 0x5a, sizeof d.spare);
            memset(d.luma_detail_preservation.fir_coefs, 0x5a, sizeof d.luma_detail_preservation.fir_coefs);
            memset(d.luma_detail_preservation.pipeline_words, 0x5a, sizeof d.luma_detail_preservation.pipeline_words);
            d.warp_compensation.horz_table_addr = d.warp_compensation_qv.vert_table_addr = 0x5a5a5a5a;
            for (auto &g : d.ext_hdr_gmv) g.frame_half = 0x5a5a;
            for (auto &g : d.ext_mf_hiso_gmv) g.frame_word = 0x5a5a5a5a;
            // The body runs on the card, so the file is written through the firmware's own file
            // calls.
            write_card("d:\\fz.txt", f);
            failed += tunivo_load("d:\\fz.txt") != 0;
            loads++;
            // Each byte was set to 0x5a, so the same pattern is compared at the width of each
            // field.
            bool ok = d.warp_compensation.horz_table_addr == 0x5a5a5a5a && d.warp_compensation_qv.vert_table_addr == 0x5a5a5a5a;
            for (UB b : d.spare) ok = ok && b == 0x5a;
            for (UW w : d.luma_detail_preservation.pipeline_words) ok = ok && w == 0x5a5a5a5a;
            for (UH h : d.luma_detail_preservation.fir_coefs) ok = ok && h == 0x5a5a;
            for (auto &g : d.ext_hdr_gmv) ok = ok && g.frame_half == 0x5a5a;
            for (auto &g : d.ext_mf_hiso_gmv) ok = ok && g.frame_word == 0x5a5a5a5a;
            if (!ok) intact = false;
        }
    });
    EXPECT_EQ(loads, 120);
    EXPECT_TRUE(intact);
    // A mutation may spoil the mode or the extension path and make the load fail; at least one
    // round must succeed, or the test would show little.
    EXPECT_LT(failed, loads);   // most mutated files still name their extension file
}

// The registration limits, the modes, the mode names and the drive binding.
TEST_F(Tunivo, TablesModesAndDrive)
{
    // 80 entries are more than either table has room for, so the loops below end at a refusal
    // before i runs past the array. Registration is given their addresses, so they are static.
    static tunivo_reg extra[80];
    int full_main = 0, full_ext = 0, after = 0;
    std::vector<std::string> paths;
    std::vector<int> fixes;
    engine([&] {
        int i = 0;
        while (tunivo_register_reg(&extra[i]) == 0) i++;
        full_main = i;   // 77 registered, 3 more fit
        i = 0;
        while (tunivo_register_ext_reg(&extra[i]) == 0) i++;
        full_ext = i;
        // Starting again drops the entries just added and brings back the engine's own tables.
        tunivo_init();
        // An extension register must not be found through the main table.
        after = tunivo_find_reg("blending") != nullptr && tunivo_find_ext_reg("anti_aliasing") != nullptr &&
                tunivo_find_reg("raw_info") == nullptr;
        tunivo_set_modes(3, 0, 7);
        // A tuning mode of -1 leaves the one set before, so the 7 is still expected below.
        tunivo_set_modes(4, 1, -1);
        EXPECT_EQ(tunivo_get_user_mode(), 4);
        EXPECT_EQ(tunivo_get_process_flag(), 1);
        EXPECT_EQ(tunivo_get_tuning_mode(), 7);
        // A path starting with a backslash gains the drive, another drive letter before a
        // backslash is replaced, and names without a backslash stay as they are. The last path has
        // 62 characters: with "D:" it would be 64, and its NUL would not fit buf.
        for (const char *p : {"\\a.txt", "e:\\b.txt", "c.txt", "x:y", "\\1234567890123456789012345678901234567890123456789012345678901"}) {
            // tunivo_fix_drive edits in place and is given no size, so the buffer has the 64 bytes
            // of a path field.
            char buf[64];
            snprintf(buf, sizeof buf, "%s", p);
            fixes.push_back(tunivo_fix_drive(buf));
            paths.push_back(buf);
        }
    });
    EXPECT_EQ(full_main, 3);
    EXPECT_EQ(full_ext, 64);
    EXPECT_TRUE(logged("[Tunivo]Exceed maximum REG number"));
    EXPECT_TRUE(logged("[Tunivo]Extended register exceed maximum REG number"));
    EXPECT_TRUE(after);
    // Leaving a path unchanged also counts as success; only the one that would not fit returns -1.
    EXPECT_EQ(fixes, (std::vector<int>{0, 0, 0, 0, -1}));
    EXPECT_EQ(paths[0], "D:\\a.txt");
    EXPECT_EQ(paths[1], "D:\\b.txt");
    EXPECT_EQ(paths[2], "c.txt");
    EXPECT_EQ(paths[3], "x:y");
    EXPECT_EQ(paths[4].size(), 62u);   // refused, not cut
    EXPECT_TRUE(logged("[Tunivo]Path too long:"));
    EXPECT_EQ(tunivo_user_mode_index("IMG_MODE_PREVIEW"), 6);
    // Names are compared with their case, and an unknown or empty name gives -1.
    EXPECT_EQ(tunivo_user_mode_index("IMG_MODE_preview"), -1);
    EXPECT_EQ(tunivo_tuning_mode_index("SINGLE_STAGE_R2R"), 11);
    EXPECT_EQ(tunivo_tuning_mode_index(""), -1);
}

}  // namespace
