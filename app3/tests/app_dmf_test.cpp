// The DCF configuration and storage commands through the real DMF entry, with a recording
// file-management implementation behind it: the roots of each layout kind, the configuration
// record's edits, the settings, the wrappers' record forms and the car layer's root remap.
#include <dmf/dcf_sort.h>

#include "app_fixture.h"
#include "dmf_fake.h"
#include "app3/app_dmf.h"

using namespace apptest;

// The car recorder's DCF layer, played by the tests (inactive unless a test says so).
static int car_dcf_active;
// Has C linkage so that the code under test resolves its question about the car layer to this
// function. The answer is read from the flag at each call, so a test can switch the layer on or
// off halfway through a body.
extern "C" int app_dcf_is_active(void) { return car_dcf_active; }

namespace {

// Command records carry addresses as UW words, and the prefix filter test turns such a word back
// into a pointer. This round trip works only while the address fits in a UW.
UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

class AppDmf : public App {
protected:
    // Gives each body the same start: car layer off, a freshly installed fake, one instance per
    // requested root type, an empty creation list and storage 3 selected. Test bodies capture
    // their locals by reference, so they have to finish before the test function returns. A body
    // that needs another car flag or storage must set it itself, because values set before this
    // call are overwritten.
    void dmf(std::function<void()> body, std::initializer_list<int> roots = {3})
    {
        // An initializer_list does not own its elements, and copying it into the lambda would copy
        // only a reference to them. The vector gives the lambda its own copy.
        std::vector<int> r(roots);
        run([body, r] {
            car_dcf_active = 0;
            // The fake goes in before the creation commands below, since those are what register
            // the roots with it.
            dmf_fake::get().install({});
            for (int t : r) {
                static dmf_instance_rec rec;
                rec = dmf_instance_rec{'d', {0, 0, 0}, t, 0, "fake"};
                int32_t out = -1;
                uint32_t p[2] = {u(&rec), u(&out)};
                mw_dmf_cmd(MW_DMF_CREATE, nullptr, p);
            }
            // Drops the instances made just above, so the creation counts and indexes in a body
            // start at zero with the body's own set-up.
            dmf_fake::get().created.clear();
            app_sys_select_storage(3);
            body();
        });
    }
    static dmf_fake &fake() { return dmf_fake::get(); }
};

}  // namespace

// A refused root must leave the creation list empty: both an unknown implementation number and a
// known one paired with the wrong root type answer -1 before any instance is created. The accepted
// call then shows drive, root type and implementation arriving in the instance record, with the
// description passed on as the same pointer.
TEST_F(AppDmf, ConfigureARootChecksItsImplementation)
{
    dmf([&] {
        EXPECT_EQ(app_config_dmf(4, 3, 'D', "x"), -1);
        EXPECT_TRUE(logged_has("app_config_dmf: invalid stype (0x4)"));
        EXPECT_EQ(app_config_dmf(1, 3, 'D', "x"), -1);   // implementation 1 serves root type 2 only
        EXPECT_TRUE(fake().created.empty());
        static const app_dmf_root_desc d = {nullptr, "DCIM", "MEDIA", "ZELV", "thm"};
        EXPECT_EQ(app_config_dmf(0, 2, 'D', &d), 0);
        ASSERT_EQ(fake().created.size(), 1u);
        EXPECT_EQ(fake().created[0].drive, 'D');
        EXPECT_EQ(fake().created[0].root_type, 2);
        EXPECT_EQ(fake().created[0].mode, 0);
        EXPECT_EQ(fake().created[0].strings, &d);
    });
}

TEST_F(AppDmf, RootsOfEachLayoutKind)
{
    struct row {
        UW layout;
        bool car;
        std::vector<std::tuple<char, int, int>> roots;   // drive, root type, implementation
    };
    // Fifteen instances in creation order, root type outermost and drive innermost: indexes 0-4
    // are root type 0, 5-9 type 1 and 10-14 type 2, each over A, C, D, E, I.
    std::vector<std::tuple<char, int, int>> dcf3;
    for (int r = 0; r < 3; r++)
        for (char d : std::string("ACDEI")) dcf3.push_back({d, r, 0});
    // The lists are compared as whole vectors, so the order of creation counts as well as the
    // contents. A change in the order of drives or root types fails here even if the same roots
    // are made.
    const row rows[] = {
        {4, false, {{'A', 3, 2}, {'C', 3, 2}, {'D', 3, 2}, {'E', 3, 2}, {'I', 3, 2}}},
        // With the car layer's roots on E:, I:'s four instances do not fit the entry's 20.
        {4, true, {{'A', 3, 2}, {'C', 3, 2}, {'D', 3, 2}, {'E', 3, 2}, {'E', 4, 2}, {'E', 5, 2}, {'E', 6, 2}}},
        {0, false, dcf3},
        {2, false, dcf3},
        {3, false, dcf3},
        {7, false, {{'A', 3, 0}, {'C', 3, 0}, {'D', 3, 0}, {'E', 3, 0}, {'I', 3, 0}}},
    };
    for (const row &w : rows) {
        dmf([&] {
            // Has to be set inside the body, since the fixture clears the flag just before calling
            // it.
            car_dcf_active = w.car;
            ASSERT_EQ(app_dmf_setup_roots(1, w.layout), 0);
            std::vector<std::tuple<char, int, int>> got;
            for (const dmf_instance_rec &c : fake().created) got.push_back({c.drive, c.root_type, c.mode});
            EXPECT_EQ(got, w.roots) << "layout " << w.layout << " car " << w.car;
            EXPECT_EQ(app_dmf_get_root_type(), 1);
            if (w.car) {
                EXPECT_TRUE(logged_has("Too many MW dmf instance were created."));
            }
            // The active drive (D:) is rescanned after the roots.
            const auto refresh = fake().of(MW_DMF_REFRESH);
            // Exactly one refresh is expected however many roots were created, so the rescan is
            // per set-up and not per root.
            ASSERT_EQ(refresh.size(), 1u);
            EXPECT_EQ(refresh[0].text, "D:");
        });
    }
    // Layout 4's one description for every root, and layout 3's own names.
    dmf([&] {
        app_dmf_setup_roots(1, 4);
        // The description is an untyped pointer whose real type depends on the layout: layout 4
        // passes the form with digit counts, layout 3 below the one with a prefix. It is read
        // after the set-up has returned, so the descriptions must outlive that call.
        const auto *d = static_cast<const app_dmf_root_desc2 *>(fake().created[0].strings);
        EXPECT_STREQ(d->folder, "DCIM");
        EXPECT_STREQ(d->suffix, "MEDIA");
        EXPECT_STREQ(d->name_template, "MMDDHHMM_");
        EXPECT_STREQ(d->ext, "thm");
        EXPECT_EQ(d->dir_digits, 3);
        EXPECT_EQ(d->file_digits, 4);
        // Without this, index 10 below would count from layout 4's five instances and land on a
        // different root type.
        fake().created.clear();
        app_dmf_setup_roots(1, 3);
        const auto *v = static_cast<const app_dmf_root_desc *>(fake().created[10].strings);   // root 2
        EXPECT_STREQ(v->folder, "MP_ROOT");
        EXPECT_STREQ(v->suffix, "ANV01");
        EXPECT_STREQ(v->prefix, "MAH0");
        EXPECT_STREQ(v->ext, "thm");
    });
}

// Two cases that still answer 0. With root type 0 neither the set-up nor the layout configuration
// sends a command. With no storage selected the five roots of layout 4 are still created, and just
// the rescan is left out.
TEST_F(AppDmf, NoManagementConfiguresNothingAndNoDriveNoRefresh)
{
    dmf([&] {
        EXPECT_EQ(app_dmf_setup_roots(0, 4), 0);
        EXPECT_TRUE(fake().created.empty());
        EXPECT_EQ(app_dmf_get_root_type(), 0);
        EXPECT_EQ(app_dmf_config_dcf_layout(), 0);
        EXPECT_TRUE(fake().calls.empty());
        app_sys_select_storage(-1);
        EXPECT_EQ(app_dmf_setup_roots(1, 4), 0);
        EXPECT_EQ(fake().created.size(), 5u);
        EXPECT_TRUE(fake().of(MW_DMF_REFRESH).empty());
    });
}

TEST_F(AppDmf, ConfigurationRecordEdits)
{
    dmf([&] {
        // A reference to the fake's own record, so each check below sees the state left by the
        // latest command, and edits build on one another through the test.
        dmf_dcf_config &c = fake().config;
        // The layout at start, numbering mode 1.
        app_dmf_setup_roots(1, 4);
        // The mode is stored first and takes effect when the layout is configured: mode 1 shows up
        // there as the KEEP_FNUM flag.
        app_dmf_set_numbering_mode(1);
        ASSERT_EQ(app_dmf_config_dcf_layout(), 0);
        EXPECT_EQ(c.config_flags, DCF_CFG_PFIX_MODE | DCF_CFG_KEEP_FNUM);
        EXPECT_EQ(c.reuse_fid, 1);
        EXPECT_EQ(c.file_pfix_mode, 3);
        // The numbering mode with the index database on; mode 0 clears bit 9 again.
        app_dmf_set_itm_enable(1);
        app_dmf_set_numbering_mode(0);
        ASSERT_EQ(app_dmf_apply_numbering_mode(), 0);
        // KEEP_FNUM has gone and ITM has come in, while PFIX_MODE from the earlier layout step
        // survives: the edit changes its own bits and writes the others back as read.
        EXPECT_EQ(c.config_flags, DCF_CFG_PFIX_MODE | DCF_CFG_ITM);
        EXPECT_EQ(c.dupli_forbid, 3);
        // Another mode value: read, but nothing set.
        app_dmf_set_numbering_mode(2);
        // Counted after the mode is stored and before it is applied, so an equal count afterwards
        // proves that mode 2 sent no write.
        const size_t sets = fake().of(MW_DMF_SET_CONFIG).size();
        app_dmf_apply_numbering_mode();
        EXPECT_EQ(fake().of(MW_DMF_SET_CONFIG).size(), sets);
        app_dmf_settings_rec s{};
        app_dmf_get_settings(&s);
        EXPECT_EQ(s.numbering_mode, 2u);
        EXPECT_EQ(s.itm_enable, 1u);
        EXPECT_EQ(app_dmf_set_file_prefix_mode(4), 0);
        EXPECT_EQ(c.file_pfix_mode, 4);
        // A refused read stops the edit.
        fake().results[MW_DMF_GET_CONFIG] = -3;
        // The command's own code, -3, appears in the log, while the caller gets a plain -1.
        EXPECT_EQ(app_dmf_apply_numbering_mode(), -1);
        EXPECT_TRUE(logged_has("1_Fail to MW_DMF_GET_CONFIG (-3)"));
        EXPECT_EQ(app_dmf_config_dcf_layout(), -1);
        EXPECT_TRUE(logged_has("Fail to app_dmf_get_dcf_config (-3)"));
    });
}

TEST_F(AppDmf, AlternativeLimitsAndThePrefixFilter)
{
    dmf([&] {
        dmf_dcf_config &c = fake().config;
        // Bit 0 is not part of 0x6a850, so finding it in the result shows that existing flags
        // outside the edit are kept.
        c.config_flags = DCF_CFG_RM_EMPTY_DIR | 0x1;
        c.postfix_free_create_mask = 0x4;
        c.companion_delete_mask = 0x2;
        // Tells the fake how many words of the parameter record to keep; the checks on the
        // filter's words below depend on it.
        fake().record_words[MW_DMF_SET_PREFIX_FILTER] = 3;
        app_dmf_set_numbering_mode(1);
        EXPECT_EQ(app_dmf_config_dcf_limits(), 0);
        EXPECT_EQ(c.config_flags, 0x1u | 0x6a850u | DCF_CFG_KEEP_FNUM);
        EXPECT_EQ(c.min_dir_num, 101);
        EXPECT_EQ(c.max_file_num, 9999);
        EXPECT_EQ(c.reuse_fid, 0);
        EXPECT_EQ(c.postfix_free_create_mask, 0x1);
        EXPECT_EQ(c.companion_delete_mask, 0x7);
        EXPECT_EQ(c.split_digitals, 1);
        EXPECT_EQ(c.dupli_forbid, 1);
        EXPECT_EQ(c.reserve_other_numbers, 2);
        EXPECT_EQ(c.date_sort_option, 76);
        EXPECT_EQ(c.sort_lists_frozen, 1);
        // Just bit 0 is checked; the test leaves the field's other bits open.
        EXPECT_EQ(c.keep_empty_files & 1, 1);
        const auto f = fake().of(MW_DMF_SET_PREFIX_FILTER);
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].word[0], 2u);
        EXPECT_EQ(f[0].word[2], 3u);
        // Word 1 is the address of consecutive 16-byte names and word 2 their count, here 3. The
        // list is read after the command has returned, so it must still exist then.
        const auto *list = reinterpret_cast<const char (*)[16]>(static_cast<uintptr_t>(f[0].word[1]));
        EXPECT_STREQ(list[0], "MAQ");
        EXPECT_STREQ(list[1], "MAH");
        EXPECT_STREQ(list[2], "MA3");
        // A refused filter is logged but does not fail the configuration, unlike a refused read of
        // the configuration record, which answers -1.
        fake().results[MW_DMF_SET_PREFIX_FILTER] = -1;
        EXPECT_EQ(app_dmf_config_dcf_limits(), 0);
        EXPECT_TRUE(logged_has("Fail to set prefix filter!!"));
    });
}

// With the index database off, naming it answers 0 and sends nothing; with it on, the drive letter
// is built into the full path. Burst mode is a single command carrying a count by value: enabling
// sends the given 5, disabling sends 0.
TEST_F(AppDmf, IndexDatabaseNameRefreshAndBurst)
{
    dmf([&] {
        app_dmf_set_itm_enable(0);
        EXPECT_EQ(app_dmf_itm_set_db_name('D'), 0);
        EXPECT_TRUE(fake().of(MW_DMF_ITM_CHECK).empty());
        app_dmf_set_itm_enable(1);
        app_dmf_itm_set_db_name('D');
        const auto n = fake().of(MW_DMF_ITM_CHECK);
        ASSERT_EQ(n.size(), 1u);
        EXPECT_EQ(n[0].text, "D:\\MISC\\itm.bin");
        fake().results[MW_DMF_ITM_FLUSH] = 0;
        EXPECT_EQ(app_dmf_itm_refresh(), 0);
        EXPECT_TRUE(logged_has("[RiviZoz - Storage] <app_dmf_itm_refresh> start"));
        EXPECT_TRUE(logged_has("[RiviZoz - Storage] <app_dmf_itm_refresh> end: rval = 0"));
        EXPECT_EQ(app_dmf_enable_burst_mode(5), 0);
        EXPECT_EQ(app_dmf_disable_burst_mode(), 0);
        const auto b = fake().of(MW_DMF_SET_RESERVE_COUNT);
        ASSERT_EQ(b.size(), 2u);
        EXPECT_EQ(b[0].value, 5u);
        EXPECT_EQ(b[1].value, 0u);
        EXPECT_TRUE(logged_has("app_dmf_enable_burst_mode(5) returns 0"));
        EXPECT_TRUE(logged_has("app_dmf_disable_burst_mode() returns 0"));
        EXPECT_EQ(app_dcf_set_itm(0), 0);
        EXPECT_EQ(app_dcf_itm_enabled(), 0);
    });
}

// Pins the exact parameter layout each wrapper hands to the command entry. The arguments are
// mostly distinct numbers, so a swapped or dropped word shows up as a mismatch at a known index.
TEST_F(AppDmf, WrapperRecordForms)
{
    dmf([&] {
        char buf[64] = {};
        const UW b = u(buf);
        struct row {
            const char *name;
            std::function<int()> call;
            UW cmd;
            int words;   // record words; 0: the parameter is a value
            std::vector<UW> want;   // the record's words, or the value
        };
        // Several forms are not a straight copy of the arguments. A packed first argument is split
        // into halves: 0x20003 gives root type 3 in word 0 and 2 in word 2, whereas 0x50003 and
        // 0x70003 keep just the 3. The two companion file calls leave the root type out of the
        // checked words and move their second remaining argument back, so 10, 20, 30, 40 becomes
        // 10, 30, 40, 20. Rows A0 and pos expect an extra zero as the last word.
        const row rows[] = {
            {"A", [&] { return app_dmf_get_cur_file(3, buf, 64); }, MW_DMF_GET_CUR_FILE, 3, {3, b, 64}},
            {"A0", [&] { return app_dmf_get_next_file(3, buf, 64); }, MW_DMF_GET_NEXT_FILE, 4, {3, b, 64, 0}},
            {"B", [&] { return app_dmf_is_last_file(3, 9); }, MW_DMF_IS_LAST_FILE, 2, {3, 9}},
            {"C", [&] { return app_dmf_get_date_seg_pos(3, 2026, 12, 28); }, MW_DMF_GET_DATE_SEG_POS, 4, {3, 2026, 12, 28}},
            {"D", [&] { return app_dmf_get_split_file(3, 1, 2, 3, 4); }, MW_DMF_GET_SPLIT_FILE, 5, {3, 1, 2, 3, 4}},
            {"E", [&] { return app_dmf_get_dir_amount(3); }, MW_DMF_GET_DIR_AMOUNT, 0, {3}},
            {"F", [&] { return app_dmf_cmd_1063(3, 77); }, 0xbc001063u, 0, {77}},
            {"G", [&] { return app_dmf_set_cur_file_date_mode(0x50003, 8); }, MW_DMF_SET_CUR_FILE_DATE_MODE, 2, {3, 8}},
            {"H", [&] { return app_dmf_set_date_sort_mode(3, 1); }, MW_DMF_SET_DATE_SORT_MODE, 2, {3, 1}},
            {"I", [&] { return app_dmf_create_cor_file(3, 10, 20, 30, 40); }, MW_DMF_CREATE_COR_FILE, 4, {10, 30, 40, 20}},
            {"J", [&] { return app_dmf_set_cur_file_sort_mode(0x70003, 5, 6); }, MW_DMF_SET_CUR_FILE_SORT_MODE, 3, {3, 5, 6}},
            {"K", [&] { return app_dmf_get_file_at_pos(3, 5, 6, 7); }, MW_DMF_GET_FILE_AT_POS, 4, {3, 5, 6, 7}},
            {"cur", [&] { return app_dmf_set_cur_file(0x20003, 9); }, MW_DMF_SET_CUR_FILE, 3, {3, 9, 2}},
            {"pos", [&] { return app_dmf_get_file_pos(0x20003, 9); }, MW_DMF_GET_FILE_POS, 4, {3, 9, 2, 0}},
            {"cor", [&] { return app_dmf_get_cor_file(3, 1, 2, 3, 4, 5); }, MW_DMF_GET_COR_FILE, 5, {1, 3, 4, 2, 5}},
            {"split", [&] {
                 UW d = 0, f = 0;
                 return app_dmf_split_object_id(3, 0x1234, &d, &f);
             }, MW_DMF_INDEX_TO_NUM, 2, {3, 0x1234}},
        };
        for (const row &r : rows) {
            // Emptied per row, so the size check proves that one wrapper call sends exactly one
            // command, and index 0 is that command.
            fake().calls.clear();
            fake().record_words[r.cmd] = r.words;
            fake().results[r.cmd] = 42;
            EXPECT_EQ(r.call(), 42) << r.name;   // the entry's result, unchanged
            ASSERT_EQ(fake().calls.size(), 1u) << r.name;
            const dmf_call &c = fake().calls[0];
            EXPECT_EQ(c.cmd, r.cmd) << r.name;
            // Commands that take a plain value have no record words to compare, so the loop goes
            // on to the next row.
            if (r.words == 0) {
                EXPECT_EQ(c.value, r.want[0]) << r.name;
                continue;
            }
            for (size_t i = 0; i < r.want.size(); i++) EXPECT_EQ(c.word[i], r.want[i]) << r.name << " word " << i;
        }
    }, {3, 5, 6});
}

// While the car layer is active, root type 3 goes out as 5 and 4 as 6, and 6 stays 6. Once it is
// off, 3 goes out as 3, which gives 5, 6, 6, 3. Roots 5 and 6 are created up front as the targets;
// type 4 needs no instance because it is remapped first.
TEST_F(AppDmf, CarLayerRemapsTheNavigationRootTypes)
{
    dmf([&] {
        char buf[64] = {};
        // One word is enough, as the root type comes first in these records. The file amount
        // command is left out because it passes the root type as the value itself, hence the two
        // cases when the results are gathered.
        for (UW cmd : {MW_DMF_GET_CUR_FILE, MW_DMF_GET_FIRST_FILE, MW_DMF_GET_LAST_FILE}) fake().record_words[cmd] = 1;
        car_dcf_active = 1;
        EXPECT_EQ(app_dmf_get_cur_file(3, buf, 64), 0);
        EXPECT_EQ(app_dmf_get_first_file(4, buf, 64), 0);
        EXPECT_EQ(app_dmf_get_file_amount(6), 0);
        car_dcf_active = 0;
        EXPECT_EQ(app_dmf_get_last_file(3, buf, 64), 0);
        std::vector<UW> got;
        for (const dmf_call &c : fake().calls) got.push_back(c.cmd == MW_DMF_GET_FILE_AMOUNT ? c.value : c.word[0]);
        EXPECT_EQ(got, (std::vector<UW>{5, 6, 6, 3}));
    }, {3, 5, 6});
}

TEST_F(AppDmf, StartUpSetUpTakesTheNumberingModeFromThePreferences)
{
    dmf([&] {
        ASSERT_NE(app_pref, nullptr);
        // Must be written before the set-up call, which reads the preference and makes it the
        // current numbering mode.
        app_pref[APP_PREF_DCF_NUMBERING] = 1;
        app_dcf_set_itm(1);
        EXPECT_EQ(app_dcf_config_setup(1, 4, 0), 0);
        EXPECT_EQ(fake().created.size(), 5u);
        EXPECT_EQ(app_dmf_get_numbering_mode(), 1u);
        // Each flag has its own source: PFIX_MODE comes from the layout step, KEEP_FNUM from
        // numbering mode 1 in the preferences, and ITM from the switch set before the call.
        EXPECT_EQ(fake().config.config_flags, DCF_CFG_PFIX_MODE | DCF_CFG_KEEP_FNUM | DCF_CFG_ITM);
        EXPECT_EQ(fake().config.file_pfix_mode, 3);
        EXPECT_EQ(app_dcf_itm_enabled(), 1);   // the command line's choice is kept
        // Without DCF management nothing is configured.
        fake().created.clear();
        // The earlier set-up has already sent commands, so the check is that the count does not
        // grow, not that it is zero.
        const size_t n = fake().calls.size();
        EXPECT_EQ(app_dcf_config_setup(0, 4, 0), 0);
        EXPECT_TRUE(fake().created.empty());
        EXPECT_EQ(fake().calls.size(), n);
    });
}
