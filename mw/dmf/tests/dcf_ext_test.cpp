// The image, audio and video roots browsed as one list (root type 3 with the share-last mode)
// and their shared numbering, on card images through the DMF entry.

#include <vector>

#include "dcf_engine_fixture.h"
#include "dmf/dcf_ext.h"

using namespace dcfeng;

namespace {

char buf[128];

int get(uint32_t code)
{
    strcpy(buf, "junk");
    return cmd(code, 3, {3, w(buf), 0});
}

// Video root "ZELIV" (the fixture's), then image and audio roots with the given postfixes.
void three_roots(const char *image_postfix = "ZELIV", const char *audio_postfix = "ZELIV")
{
    start_engine(2);
    static dcf_mode_strings img, aud;
    img = {nullptr, nullptr, image_postfix, "ZELI", nullptr};
    aud = {nullptr, nullptr, audio_postfix, "ZELI", nullptr};
    add_root(0, &img);
    add_root(1, &aud);
}

dmf_dcf_config shared(uint8_t exact_mask = 0)
{
    dmf_dcf_config c = defaults();
    c.config_flags |= DCF_CFG_SHARE_LAST;
    c.exact_postfix_scan_mask = exact_mask;
    return c;
}

// The merged order of the mixed card: the image before the clip of the same number.
const char *const mixed[] = {"D:\\DCIM\\100ZELIV\\ZELI0001.JPG", "D:\\DCIM\\100ZELIV\\ZELI0001.MP4",
                             "D:\\DCIM\\100ZELIV\\ZELI0002.MP4", "D:\\DCIM\\101ZELIV\\ZELI0003.WAV",
                             "D:\\DCIM\\101ZELIV\\ZELI0004.JPG"};

class Ext : public Engine {
protected:
    // The console so far: the print task writes once the scenario gives it the processor.
    std::string log()
    {
        dly_tsk(20);
        return console->output();
    }
    std::string mixed_card()
    {
        return card({{"100ZELIV/ZELI0001.MP4", 10}, {"100ZELIV/ZELI0001.JPG", 20},
                     {"100ZELIV/ZELI0002.MP4", 30}, {"101ZELIV/ZELI0003.WAV", 40},
                     {"101ZELIV/ZELI0004.JPG", 50}});
    }
};

TEST_F(Ext, MergedListIsInDcfOrderAndGoesRoundBothWays)
{
    std::string img = mixed_card();
    run_card(img, [] {
        three_roots();
        ASSERT_EQ(set_config(shared()), 0);
        EXPECT_EQ(cmd_value(MW_DMF_GET_FILE_AMOUNT, 3, 3), 5);
        EXPECT_EQ(get(MW_DMF_GET_FIRST_FILE), 1);
        EXPECT_STREQ(buf, mixed[0]);
        for (int i = 1; i <= 5; i++) {
            EXPECT_EQ(get(MW_DMF_GET_NEXT_FILE), 1) << i;
            EXPECT_STREQ(buf, mixed[i % 5]) << i;   // from the last object round to the first
        }
        EXPECT_EQ(get(MW_DMF_GET_PREV_FILE), 1);
        EXPECT_STREQ(buf, mixed[4]);
        for (int i = 3; i >= 0; i--) {
            EXPECT_EQ(get(MW_DMF_GET_PREV_FILE), 1) << i;
            EXPECT_STREQ(buf, mixed[i]) << i;
        }
        EXPECT_EQ(get(MW_DMF_GET_LAST_FILE), 1);
        EXPECT_STREQ(buf, mixed[4]);
        for (int pos : {3, 0, 4, 1, 2}) {
            static char name[128];
            EXPECT_EQ(cmd(MW_DMF_GET_FILE_AT_POS, 3, {3, (uint32_t)pos, w(name), 0}), 1) << pos;
            EXPECT_STREQ(name, mixed[pos]);
            EXPECT_EQ(cmd(MW_DMF_GET_FILE_POS, 3, {3, w(mixed[pos])}), pos);
            EXPECT_EQ(get(MW_DMF_GET_CUR_FILE), 1);
            EXPECT_STREQ(buf, mixed[pos]);
            // The object's own root follows: its plain browsing starts from there.
            const int t = dcfu_get_ftype(mixed[pos]);
            EXPECT_EQ(root(t)->pbc_index, dcfu_fn_to_index(mixed[pos], 3, 4));
            EXPECT_EQ(root(t)->dcft_pbc->dnum, dcf_index_dnum(root(t)->pbc_index));
        }
        static char name[128];
        EXPECT_EQ(cmd(MW_DMF_GET_FILE_AT_POS, 3, {3, 5, w(name), 0}), -1);
        EXPECT_STREQ(name, "");
        EXPECT_EQ(cmd(MW_DMF_SET_CUR_FILE, 3, {3, w(mixed[2])}), 0);
        EXPECT_EQ(get(MW_DMF_GET_NEXT_FILE), 1);
        EXPECT_STREQ(buf, mixed[3]);
        EXPECT_EQ(cmd(MW_DMF_IS_FIRST_FILE, 3, {3, w(mixed[0])}), 1);
        EXPECT_EQ(cmd(MW_DMF_IS_FIRST_FILE, 3, {3, w(mixed[1])}), 0);
        EXPECT_EQ(cmd(MW_DMF_IS_LAST_FILE, 3, {3, w(mixed[4])}), 1);
        uint64_t size = 0;
        EXPECT_EQ(cmd(MW_DMF_GET_TOTAL_FSIZE, 3, {3, 0, w(&size)}), 0);
        EXPECT_EQ(size, 150u);
        // Each kind on its own is still its root's plain list.
        EXPECT_EQ(cmd_value(MW_DMF_GET_FILE_AMOUNT, 2, 2), 2);
        // Names and extended indexes: the kind picks the file of a shared number.
        EXPECT_EQ(cmd(MW_DMF_FN_TO_ID, 3, {3, w(mixed[3])}), dcf_make_index(101, 3));
        for (int i : {0, 1}) {
            static char fn[128];
            ASSERT_EQ(cmd(MW_DMF_ID_TO_FN, 3, {(uint32_t)dcf_make_index(100, 1), w(fn), (uint32_t)i * 2}), 0);
            EXPECT_STREQ(fn, mixed[i]);
        }
        static char none[128];
        EXPECT_EQ(cmd(MW_DMF_ID_TO_FN, 3, {(uint32_t)dcf_make_index(100, 2), w(none), 0}), -1);   // no image
        EXPECT_STREQ(none, "");
        EXPECT_EQ(dcfu_fn_to_index_ext(mixed[3], 3, 4), dcf_ext_make(101, 3, 1));
        for (int i : {0, 1}) {
            char fn[128];
            ASSERT_EQ(dcfu_index_to_fn_ext(dcfu_fn_to_index_ext(mixed[i], 3, 4), fn, sizeof fn), 0);
            EXPECT_STREQ(fn, mixed[i]);
        }
        char fn[128];
        EXPECT_EQ(dcfu_index_to_fn_ext(dcf_ext_make(100, 2, 0), fn, sizeof fn), -1);   // no such image
        EXPECT_EQ(dcfu_check_index_ext(dcf_ext_make(999, 9999, 1)), 0);
        EXPECT_EQ(dcfu_construct_path_ext(dcf_ext_make(101, 3, 1), ".WAV", fn, sizeof fn), 0);
        EXPECT_STREQ(fn, mixed[3]);
    });
}

TEST_F(Ext, OnACardOfClipsTheListIsTheVideoRootsList)
{
    std::string img = card({{"100ZELIV/ZELI0001.MP4", 10}, {"100ZELIV/ZELI0002.MP4", 10},
                            {"102ZELIV/ZELI0003.MP4", 10}, {"104ZELIV/ZELI0004.MP4", 10}});
    run_card(img, [] {
        three_roots();
        ASSERT_EQ(set_config(shared()), 0);
        std::vector<std::string> plain, merged;
        static char name[128];
        for (int r = cmd(MW_DMF_GET_FIRST_FILE, 2, {2, w(name), 0}); r > 0;
             r = cmd(MW_DMF_GET_NEXT_FILE, 2, {2, w(name), 0}))
            plain.push_back(name);
        ASSERT_EQ(plain.size(), 4u);
        ASSERT_EQ(get(MW_DMF_GET_FIRST_FILE), 1);
        for (size_t i = 0; i < plain.size(); i++, get(MW_DMF_GET_NEXT_FILE))
            merged.push_back(buf);
        EXPECT_EQ(merged, plain);
        EXPECT_STREQ(buf, plain[0].c_str());   // round again
        EXPECT_EQ(cmd_value(MW_DMF_GET_FILE_AMOUNT, 3, 3), 4);
    });
}

TEST_F(Ext, ExtendedIndexOrdersAsTheMergedList)
{
    // Directory, then file number, then root type; the plain index round-trips.
    const int32_t a = dcf_ext_make(100, 1, 0), b = dcf_ext_make(100, 1, 2), c = dcf_ext_make(100, 2, 0),
                  d = dcf_ext_make(101, 1, 1);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
    EXPECT_TRUE(dcf_is_ext_index(d));
    EXPECT_FALSE(dcf_is_ext_index(dcf_make_index(101, 1)));
    EXPECT_EQ(dcf_ext_to_plain(d), dcf_make_index(101, 1));
    EXPECT_EQ(dcf_plain_to_ext(dcf_make_index(999, 9999), 2), dcf_ext_make(999, 9999, 2));
    EXPECT_EQ(dcf_ext_dnum(dcf_make_index(345, 7)), 345);
    EXPECT_EQ(dcf_ext_fnum(dcf_ext_make(345, 9999, 1)), 9999);
    EXPECT_EQ(dcf_ext_rtype(dcf_make_index(345, 7)), 3);
}

TEST_F(Ext, DeletingAtAPositionMakesTheObjectBeforeItCurrent)
{
    std::string img = mixed_card();
    run_card(img, [] {
        three_roots();
        ASSERT_EQ(set_config(shared()), 0);
        // {deleted, current afterwards}: position 2, then 0 (the new first), then the last.
        const struct { const char *del; const char *cur; int left; } steps[] = {
            {mixed[2], mixed[1], 4}, {mixed[0], mixed[1], 3}, {mixed[4], mixed[3], 2}};
        for (auto &s : steps) {
            ASSERT_EQ(cmd(MW_DMF_DEL_FILE, 3, {3, w(s.del)}), 0) << s.del;
            EXPECT_EQ(dcfu_file_exist(s.del), 0);
            EXPECT_EQ(get(MW_DMF_GET_CUR_FILE), 1);
            EXPECT_STREQ(buf, s.cur) << s.del;
            EXPECT_EQ(cmd_value(MW_DMF_GET_FILE_AMOUNT, 3, 3), s.left);
        }
        EXPECT_EQ(cmd(MW_DMF_IS_LAST_FILE, 3, {3, w(mixed[3])}), 1);
        EXPECT_EQ(cmd(MW_DMF_DEL_FILE, 3, {3, w(mixed[4])}), -1);   // no longer there
    });
}

TEST_F(Ext, PlainDeletionsAndRecordingsAreFollowed)
{
    std::string img = mixed_card();
    run_card(img, [] {
        three_roots();
        ASSERT_EQ(set_config(shared()), 0);
        EXPECT_EQ(get(MW_DMF_GET_FIRST_FILE), 1);
        EXPECT_EQ(get(MW_DMF_GET_NEXT_FILE), 1);
        EXPECT_STREQ(buf, mixed[1]);
        // The clip after the current one goes through its own root: the next step skips it.
        ASSERT_EQ(cmd(MW_DMF_DEL_FILE, 2, {2, w(mixed[2])}), 0);
        EXPECT_EQ(get(MW_DMF_GET_NEXT_FILE), 1);
        EXPECT_STREQ(buf, mixed[3]);
        // So does the current one itself: the step goes on from its place.
        ASSERT_EQ(cmd(MW_DMF_DEL_FILE, 1, {1, w(mixed[3])}), 0);
        EXPECT_EQ(get(MW_DMF_GET_PREV_FILE), 1);
        EXPECT_STREQ(buf, mixed[1]);
        // A new recording becomes the merged current object.
        EXPECT_EQ(record("MP4", 2), "D:\\DCIM\\101ZELIV\\ZELI0005.MP4");
        EXPECT_EQ(get(MW_DMF_GET_CUR_FILE), 1);
        EXPECT_STREQ(buf, "D:\\DCIM\\101ZELIV\\ZELI0005.MP4");
        EXPECT_EQ(get(MW_DMF_GET_NEXT_FILE), 1);
        EXPECT_STREQ(buf, mixed[0]);
    });
}

TEST_F(Ext, RootsShareOneLastIndexAndNumberAcrossKinds)
{
    // Images and sounds in their own directories: groups of their own, numbered apart without
    // the mode.
    std::string img = card({{"100ZELIV/ZELI0003.MP4", 10}, {"100ZEPIC/ZELI0007.JPG", 20}});
    run_card(img, [] {
        three_roots("ZEPIC", "ZEAUD");
        ASSERT_EQ(set_config(defaults()), 0);
        EXPECT_NE(cmd_value(MW_DMF_GET_LAST_INDEX, 2, 2), cmd_value(MW_DMF_GET_LAST_INDEX, 0, 0));
        ASSERT_EQ(set_config(shared(7)), 0);
        for (int t = 0; t < 3; t++)
            EXPECT_EQ(root(t)->last_index, dcf_make_index(100, 7)) << t;
        EXPECT_EQ(cmd_value(MW_DMF_GET_LAST_INDEX, 2, 2), dcf_make_index(100, 7));
        EXPECT_EQ(record("MP4", 2), "D:\\DCIM\\100ZELIV\\ZELI0008.MP4");
        EXPECT_EQ(record("JPG", 0), "D:\\DCIM\\100ZEPIC\\ZELI0009.JPG");
        EXPECT_EQ(record("WAV", 1), "D:\\DCIM\\100ZEAUD\\ZELI0010.WAV");
        EXPECT_EQ(cmd_value(MW_DMF_GET_LAST_INDEX, 0, 0), dcf_make_index(100, 10));
        // The newest recording is the merged current object; the list runs across the kinds.
        EXPECT_EQ(get(MW_DMF_GET_CUR_FILE), 1);
        EXPECT_STREQ(buf, "D:\\DCIM\\100ZEAUD\\ZELI0010.WAV");
        EXPECT_EQ(get(MW_DMF_GET_PREV_FILE), 1);
        EXPECT_STREQ(buf, "D:\\DCIM\\100ZEPIC\\ZELI0009.JPG");
        // A new refresh keeps the shared numbering.
        ASSERT_EQ(cmd_value(MW_DMF_REFRESH_SYNC, 3, w("D:")), 0);
        EXPECT_EQ(record("JPG", 0), "D:\\DCIM\\100ZEPIC\\ZELI0011.JPG");
        EXPECT_EQ(cmd_value(MW_DMF_GET_FILE_AMOUNT, 3, 3), 6);
        EXPECT_EQ(get(MW_DMF_GET_FIRST_FILE), 1);
        EXPECT_STREQ(buf, "D:\\DCIM\\100ZELIV\\ZELI0003.MP4");
        EXPECT_EQ(get(MW_DMF_GET_NEXT_FILE), 1);
        EXPECT_STREQ(buf, "D:\\DCIM\\100ZEPIC\\ZELI0007.JPG");
    });
}

TEST_F(Ext, DeleteAllOfTypeThreeKeepsLockedObjectsOfEveryKind)
{
    std::string img = card({{"100ZELIV/ZELI0001.MP4", 10}, {"100ZELIV/ZELI0002.JPG!", 20},
                            {"100ZELIV/ZELI0003.WAV", 30}, {"101ZELIV/ZELI0004.MP4!", 40},
                            {"101ZELIV/ZELI0005.JPG", 50}});
    run_card(img, [] {
        three_roots();
        ASSERT_EQ(set_config(shared()), 0);
        uint32_t ro = 9;
        EXPECT_EQ(cmd(MW_DMF_HAS_READONLY, 3, {3, w(&ro)}), 0);
        EXPECT_EQ(ro, 1u);
        ASSERT_EQ(cmd(MW_DMF_DEL_ALL_FILES, 3, {3, 0}), 0);
        EXPECT_EQ(cmd_value(MW_DMF_GET_FILE_AMOUNT, 3, 3), 2);
        EXPECT_EQ(get(MW_DMF_GET_FIRST_FILE), 1);
        EXPECT_STREQ(buf, "D:\\DCIM\\100ZELIV\\ZELI0002.JPG");
        EXPECT_EQ(get(MW_DMF_GET_NEXT_FILE), 1);
        EXPECT_STREQ(buf, "D:\\DCIM\\101ZELIV\\ZELI0004.MP4");
        for (const char *gone : {"D:\\DCIM\\100ZELIV\\ZELI0001.MP4", "D:\\DCIM\\100ZELIV\\ZELI0003.WAV",
                                 "D:\\DCIM\\101ZELIV\\ZELI0005.JPG"})
            EXPECT_EQ(dcfu_file_exist(gone), 0) << gone;
        // Numbering goes on after the newest survivor, shared by the kinds.
        EXPECT_EQ(record("WAV", 1), "D:\\DCIM\\101ZELIV\\ZELI0005.WAV");
        ASSERT_EQ(cmd(MW_DMF_DEL_ALL_FILES, 3, {3, 1}), 0);
        EXPECT_EQ(cmd_value(MW_DMF_GET_FILE_AMOUNT, 3, 3), 0);
        EXPECT_EQ(get(MW_DMF_GET_FIRST_FILE), -1);
        EXPECT_STREQ(buf, "");
    });
}

TEST_F(Ext, RootsOfOtherDigitCountsMergeAndShareNumbers)
{
    // Images of a custom root with three file digits beside four-digit DCF clips.
    std::string img = card({{"100ZELIV/ZELI0002.MP4", 10}});
    run("mmd " + m(img) + " ::/CAR ::/CAR/100ZELIV");
    for (const char *f : {"PIC001.JPG", "PIC004.JPG"}) {
        cardtest::write_file(path("p.bin"), "jpeg");
        auto r = run("mcopy -o " + m(img) + " '" + path("p.bin") + "' ::/CAR/100ZELIV/" + f);
        ASSERT_EQ(r.status, 0) << r.text;
    }
    run_card(img, [] {
        start_engine(2);
        uint32_t reg[2] = {w(&dmf_dcf_ops[1]), w(&dmf_dcf_id[1])};
        ASSERT_EQ(mw_dmf_cmd(MW_DMF_REGISTER, nullptr, reg), 0);
        static const dcf_custom_strings pics = {"CAR", "ZELIV", "PIC", nullptr, 3, 3};
        static dmf_instance_rec rec;
        rec = dmf_instance_rec{'d', {0, 0, 0}, 0, 2, &pics};
        int32_t out = -1;
        uint32_t p[2] = {w(&rec), w(&out)};
        ASSERT_EQ(mw_dmf_cmd(MW_DMF_CREATE, nullptr, p), 0);
        ASSERT_EQ(set_config(shared()), 0);
        const char *const order[] = {"D:\\CAR\\100ZELIV\\PIC001.JPG", "D:\\DCIM\\100ZELIV\\ZELI0002.MP4",
                                     "D:\\CAR\\100ZELIV\\PIC004.JPG"};
        EXPECT_EQ(get(MW_DMF_GET_FIRST_FILE), 1);
        EXPECT_STREQ(buf, order[0]);
        for (int i = 1; i < 3; i++) {
            EXPECT_EQ(get(MW_DMF_GET_NEXT_FILE), 1);
            EXPECT_STREQ(buf, order[i]);
        }
        EXPECT_EQ(record("MP4", 2), "D:\\DCIM\\100ZELIV\\ZELI0005.MP4");
        EXPECT_EQ(record("JPG", 0), "D:\\CAR\\100ZELIV\\PIC006.JPG");
    });
}

TEST_F(Ext, DirectoryToolsOfAnIndexTakeTheRootItsKindNames)
{
    // Each kind in directories of its own postfix; a file where the sounds' 102 would go.
    std::string img = card({{"100ZELIV/ZELI0001.MP4", 10}, {"100ZEPIC/ZELI0002.JPG", 10}});
    cardtest::write_file(path("x.bin"), "x");
    ASSERT_EQ(run("mcopy -o " + m(img) + " '" + path("x.bin") + "' ::/DCIM/102ZEAUD").status, 0);
    run_card(img, [] {
        three_roots("ZEPIC", "ZEAUD");
        ASSERT_EQ(set_config(shared(7)), 0);
        const struct {
            int32_t index;
            const char *postfix, *pattern;
            int exists, create;   // directory-exists before, creation result
        } cases[] = {
            {dcf_ext_make(100, 2, 0), "ZEPIC", "D:\\DCIM\\100ZEPIC\\????0002*", 1, 1},
            {dcf_ext_make(100, 1, 2), "ZELIV", "D:\\DCIM\\100ZELIV\\????0001*", 1, 1},
            {dcf_ext_make(101, 7, 1), "ZEAUD", "D:\\DCIM\\101ZEAUD\\????0007*", 0, 0},
            {dcf_ext_make(102, 3, 1), "ZEAUD", "D:\\DCIM\\102ZEAUD\\????0003*", -1, -1},
        };
        for (auto &k : cases) {
            char pf[DCF_POSTFIX_LEN], pat[DCF_ROOT_PATH_LEN], dir[DCF_ROOT_PATH_LEN];
            ASSERT_EQ(dcfu_get_postfix_ext(k.index, pf), 0);
            EXPECT_STREQ(pf, k.postfix);
            ASSERT_EQ(dcfu_get_search_pattern_ext(k.index, pat, dir), 0);
            EXPECT_STREQ(pat, k.pattern);
            EXPECT_EQ(std::string(pat).rfind(dir, 0), 0u) << dir;
            EXPECT_EQ(dcfu_obj_dir_exist_ext(k.index), k.exists) << k.pattern;
            EXPECT_EQ(dcfu_create_obj_dir_ext(k.index), k.create) << k.pattern;
        }
        // The sounds' new directory is on the card and known to their group only.
        EXPECT_EQ(dcfu_dir_exist("D:\\DCIM\\101ZEAUD"), 1);
        EXPECT_EQ(dcfu_obj_dir_exist_ext(dcf_ext_make(101, 1, 1)), 1);
        EXPECT_EQ(dcfu_obj_dir_exist_ext(dcf_ext_make(101, 1, 0)), 0);
        EXPECT_TRUE(dcf_dir_bm_test(dcfu_get_group(root(1))->dir_sequence, 101));
        EXPECT_FALSE(dcf_dir_bm_test(dcfu_get_group(root(0))->dir_sequence, 101));
        // With directory creation switched off nothing is made.
        dmf_dcf_config c = shared(7);
        c.config_flags &= ~DCF_CFG_MKDIR;
        ASSERT_EQ(set_config(c), 0);
        EXPECT_EQ(dcfu_create_obj_dir_ext(dcf_ext_make(103, 1, 0)), -3);
        EXPECT_EQ(dcfu_dir_exist("D:\\DCIM\\103ZEPIC"), 0);
        // A plain index names no kind: without an all-kinds root it is refused.
        char pf[DCF_POSTFIX_LEN] = "junk", pat[DCF_ROOT_PATH_LEN];
        EXPECT_EQ(dcfu_get_postfix_ext(dcf_make_index(100, 1), pf), -1);
        EXPECT_STREQ(pf, "");
        EXPECT_EQ(dcfu_get_search_pattern_ext(dcf_make_index(100, 1), pat, nullptr), -1);
        EXPECT_EQ(dcfu_create_obj_dir_ext(dcf_make_index(104, 1)), -1);
        EXPECT_EQ(dcfu_obj_dir_exist_ext(dcf_make_index(100, 1)), 0);
        EXPECT_EQ(dcfu_dir_exist("D:\\DCIM\\104ZELIV"), 0);
    });
}

TEST_F(Ext, APlainIndexIsServedByTheAllKindsRoot)
{
    std::string img = card({{"100ZELIV/ZELI0001.MP4", 10}});
    run_card(img, [] {
        start_engine(3);
        ASSERT_EQ(set_config(defaults()), 0);
        char pf[DCF_POSTFIX_LEN], pat[DCF_ROOT_PATH_LEN];
        ASSERT_EQ(dcfu_get_postfix_ext(dcf_make_index(101, 5), pf), 0);
        EXPECT_STREQ(pf, "ZELIV");
        ASSERT_EQ(dcfu_get_search_pattern_ext(dcf_make_index(101, 5), pat, nullptr), 0);
        EXPECT_STREQ(pat, "D:\\DCIM\\101ZELIV\\????0005*");
        EXPECT_EQ(dcfu_obj_dir_exist_ext(dcf_make_index(101, 5)), 0);
        EXPECT_EQ(dcfu_create_obj_dir_ext(dcf_make_index(101, 5)), 0);
        EXPECT_EQ(dcfu_obj_dir_exist_ext(dcf_make_index(101, 5)), 1);
        // The clips' twin of it names the same directory.
        EXPECT_EQ(dcfu_obj_dir_exist_ext(dcf_ext_make(101, 5, 2)), 1);
        EXPECT_EQ(dcfu_create_obj_dir_ext(dcf_ext_make(101, 5, 2)), 1);
    });
}

TEST_F(Ext, ANewestDirectoryOnTheCardTwiceSendsSharedRecordingPastIt)
{
    // Directory 101 twice (another postfix beside the clips'): with duplicates forbidden it is
    // passed over, and 100 becomes the current directory.
    const struct {
        bool shared;
        const char *next;
        int32_t last;
    } cases[] = {
        {true, "D:\\DCIM\\102ZELIV\\ZELI0001.MP4", dcf_make_index(102, 0)},
        {false, "D:\\DCIM\\100ZELIV\\ZELI0002.MP4", dcf_make_index(100, 1)},
    };
    for (auto &k : cases) {
        std::string img = card({{"100ZELIV/ZELI0001.MP4", 10}, {"101ZELIV/ZELI0002.MP4", 10},
                                {"101ZEXXX/ZELI0003.JPG", 10}});
        static const char *next;
        static int32_t last;
        static bool on;
        next = k.next;
        last = k.last;
        on = k.shared;
        run_card(img, [] {
            three_roots();
            dmf_dcf_config c = on ? shared() : defaults();
            c.dupli_forbid = 1;
            ASSERT_EQ(set_config(c), 0);
            EXPECT_TRUE(dcf_dir_bm_test(dcfu_get_group(root(2))->dir_forbid, 101));
            EXPECT_EQ(root(2)->dcft_dir->dnum, 100);
            EXPECT_EQ(cmd_value(MW_DMF_GET_LAST_INDEX, 2, 2), last);
            EXPECT_EQ(record("MP4", 2), next);
            // The forbidden directory's files are left as they are.
            EXPECT_EQ(dcfu_file_exist("D:\\DCIM\\101ZELIV\\ZELI0002.MP4"), 1);
            EXPECT_EQ(dcfu_file_exist("D:\\DCIM\\101ZEXXX\\ZELI0003.JPG"), 1);
        });
        std::filesystem::remove(img);
    }
}

// Takes every block the non-cached pool still has; give() returns them.
struct pool_drain {
    std::vector<VP> blocks;
    void take()
    {
        for (UINT size = 1u << 26; size >= 8; size /= 2)
            for (VP p = nullptr; pget_mpl(MPL_ID_NCACHED, size, &p) == E_OK && p; p = nullptr)
                blocks.push_back(p);
    }
    void give()
    {
        for (VP p : blocks)
            rel_mpl(MPL_ID_NCACHED, p);
        blocks.clear();
    }
};

TEST_F(Ext, ADirectoryThatCannotBeReadLeavesTheMergedCurrentObjectAsItWas)
{
    std::string img = card({{"100ZELIV/ZELI0001.MP4", 10}, {"101ZELIV/ZELI0002.JPG", 10},
                            {"102ZELIV/ZELI0003.MP4", 10}, {"103ZELIV/ZELI0004.WAV", 10},
                            {"104ZELIV/ZELI0005.MP4", 10}, {"105ZELIV/ZELI0006.MP4", 10}});
    run_card(img, [this] {
        three_roots();
        ASSERT_EQ(set_config(shared()), 0);
        ASSERT_EQ(get(MW_DMF_GET_LAST_FILE), 1);
        const std::string last = buf;
        log();
        console->take_output();
        // No memory for the search of directory 102: the merged table cannot be made.
        static pool_drain drain;
        drain.take();
        static char name[128];
        strcpy(name, "junk");
        const int rv = cmd(MW_DMF_GET_FILE_AT_POS, 3, {3, 2, w(name), 0});
        // Nor can a step read the objects around the current one.
        const int prev = get(MW_DMF_GET_PREV_FILE);
        const std::string prev_name = buf;
        drain.give();
        EXPECT_EQ(rv, -1);
        EXPECT_STREQ(name, "");
        EXPECT_EQ(prev, -1);
        EXPECT_EQ(prev_name, "");
        EXPECT_NE(log().find("dmf_dcf_get_file_at_pos: Fail to sync share_last_pb_cache!!"), std::string::npos);
        EXPECT_EQ(get(MW_DMF_GET_CUR_FILE), 1);
        EXPECT_EQ(buf, last);
        // With memory back the same position is served, and browsing goes on from it.
        EXPECT_EQ(cmd(MW_DMF_GET_FILE_AT_POS, 3, {3, 2, w(name), 0}), 1);
        EXPECT_STREQ(name, "D:\\DCIM\\102ZELIV\\ZELI0003.MP4");
        EXPECT_EQ(get(MW_DMF_GET_NEXT_FILE), 1);
        EXPECT_STREQ(buf, "D:\\DCIM\\103ZELIV\\ZELI0004.WAV");
        EXPECT_EQ(get(MW_DMF_GET_PREV_FILE), 1);
        EXPECT_EQ(get(MW_DMF_GET_PREV_FILE), 1);
        EXPECT_STREQ(buf, "D:\\DCIM\\101ZELIV\\ZELI0002.JPG");
        // The clips' own list is whole too.
        static char clip[128];
        int n = 0;
        for (int r = cmd(MW_DMF_GET_FIRST_FILE, 2, {2, w(clip), 0}); r > 0 && n < 10;
             r = cmd(MW_DMF_GET_NEXT_FILE, 2, {2, w(clip), 0}), n++)
            if (n == 3) {
                EXPECT_STREQ(clip, "D:\\DCIM\\105ZELIV\\ZELI0006.MP4");
            }
        EXPECT_EQ(cmd_value(MW_DMF_GET_FILE_AMOUNT, 3, 3), 6);
    });
}

TEST_F(Ext, AStepThatCannotReadTheNextDirectoryLeavesNoEmptiedWindowBehind)
{
    std::string img = card({{"100ZELIV/ZELI0001.MP4", 10}, {"101ZELIV/ZELI0002.MP4", 10},
                            {"102ZELIV/ZELI0003.MP4", 10}, {"103ZELIV/ZELI0004.MP4", 10},
                            {"104ZELIV/ZELI0005.MP4", 10}});
    run_card(img, [] {
        start_engine(2);
        ASSERT_EQ(set_config(defaults()), 0);
        static char name[128];
        ASSERT_EQ(cmd(MW_DMF_GET_FIRST_FILE, 2, {2, w(name), 0}), 1);
        // Every step needs a directory read from here on; without memory each one fails.
        static pool_drain drain;
        drain.take();
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(cmd(MW_DMF_GET_NEXT_FILE, 2, {2, w(name), 0}), -1) << i;
        drain.give();
        // With memory back every recording is reached again, in order.
        for (int i = 2; i <= 5; i++) {
            ASSERT_EQ(cmd(MW_DMF_GET_NEXT_FILE, 2, {2, w(name), 0}), 1) << i;
            EXPECT_EQ(std::string(name), "D:\\DCIM\\10" + std::to_string(i - 1) + "ZELIV\\ZELI000" +
                                             std::to_string(i) + ".MP4");
        }
    });
}

TEST_F(Ext, APositionWhoseObjectWentBehindTheEnginesBackKeepsTheCurrentObject)
{
    std::string img = card({{"100ZELIV/ZELI0001.MP4", 10}, {"101ZELIV/ZELI0002.JPG", 10},
                            {"102ZELIV/ZELI0003.MP4", 10}, {"102ZELIV/ZELI0007.MP4", 10},
                            {"103ZELIV/ZELI0004.WAV", 10}, {"104ZELIV/ZELI0005.MP4", 10},
                            {"105ZELIV/ZELI0006.MP4", 10}});
    run_card(img, [] {
        three_roots();
        ASSERT_EQ(set_config(shared()), 0);
        ASSERT_EQ(get(MW_DMF_GET_LAST_FILE), 1);
        const std::string last = buf;
        // Removed with the file API alone, as another task would: the tables still count it.
        ASSERT_EQ(ff_remove("D:\\DCIM\\102ZELIV\\ZELI0007.MP4"), 0);
        static char name[128];
        EXPECT_EQ(cmd(MW_DMF_GET_FILE_AT_POS, 3, {3, 3, w(name), 0}), -1);
        EXPECT_STREQ(name, "");
        EXPECT_EQ(get(MW_DMF_GET_CUR_FILE), 1);
        EXPECT_EQ(buf, last);
        EXPECT_EQ(get(MW_DMF_GET_PREV_FILE), 1);
        EXPECT_STREQ(buf, "D:\\DCIM\\104ZELIV\\ZELI0005.MP4");
    });
}

}  // namespace
