// DCF names: file classes, split and ancillary names, date prefixes, name <-> index.

#include "dcf_world.h"
#include "peripheral/irq.h"
#include "peripheral/peripheral.h"
#include "peripheral/rtc.h"

using namespace dcftest;

namespace {

// Checks the helpers that read meaning out of DCF paths and that build such paths: extension
// classes, split and ancillary names, clock-based prefixes, and the conversion between names and
// indexes. Each test runs its body through run() and calls w.init() before it uses the world w.
// Several helpers read w.g.config through the root, so a test writes a setting just before the
// calls that depend on it, and later checks inherit the last value written.
class DcfName : public DcfCore {};

TEST_F(DcfName, ExtensionClasses)
{
    run([&] {
        w.init();
        // cls is the class with the last argument 0, cls_thm with it 1. Type and class come from
        // separate tables, with -1 for no type and 0 for no class.
        struct { const char *name; int ftype, cls, cls_thm; } cases[] = {
            {"MOVI0001.TS", 2, 1, 1},
            {"movi0001.mp4", 2, 1, 1},
            {"SND_0001.MP3", -1, 3, 3},     // class table only
            {"MOVI0001.M2TS", 2, 0, 0},     // file-type table only
            {"IMAG0001.jpg", 0, 2, 2},
            {"SND_0001.AC3", 1, 3, 3},
            {"MOVI0001.THM", 2, 0, 1},      // thumbnails count only on request
            {"MOVI0001.PLS", -1, 0, 0},
            {"NOEXT", -1, 0, 0},
            {"D:\\DCIM\\100.X\\MOVI0001.MOV", 2, 1, 1},   // a dot in the directory is not the extension
        };
        for (auto &c : cases) {
            EXPECT_EQ(dcfu_get_ftype(c.name), c.ftype) << c.name;
            EXPECT_EQ(dcfu_get_ext_class(c.name, 0), c.cls) << c.name;
            EXPECT_EQ(dcfu_get_ext_class(c.name, 1), c.cls_thm) << c.name;
        }
        // The argument follows the class numbers above, not the file types: an MP4 has type 2 but
        // class 1, and here 1 gives video while 2 gives image. Class 0 has no root type.
        EXPECT_EQ(dcfu_ftype2rtype(1), DCF_RTYPE_VIDEO);
        EXPECT_EQ(dcfu_ftype2rtype(2), DCF_RTYPE_IMAGE);
        EXPECT_EQ(dcfu_ftype2rtype(3), DCF_RTYPE_AUDIO);
        EXPECT_EQ(dcfu_ftype2rtype(0), -1);
    });
}

TEST_F(DcfName, SplitAndAncillaryNames)
{
    run([&] {
        w.init();
        dcfr *r = w.root(DCF_RTYPE_VIDEO);
        memcpy(w.g.prefix_filter[DCF_RTYPE_VIDEO][0], "EVNT", 5);
        // The part number takes the last places of the four-character prefix: with two digits MOVI
        // becomes MO01, with one it becomes MOV1. With 0 digits MO010001.MP4 is no split part.
        struct { int digits; const char *name; int split; } cases[] = {
            {2, "MO010001.MP4", 1},
            {2, "MO000001.MP4", 0},     // "00" is the main file's place
            {2, "mo990001.mov", 1},
            {2, "EV010001.MP4", 1},     // a configured split prefix
            {2, "XY010001.MP4", 0},
            {2, "MOVI0001.MP4", 0},
            {2, "MO010001.JPG", 0},     // only video splits
            {1, "MOV10001.MP4", 1},
            {1, "MOV00001.MP4", 0},
            {0, "MO010001.MP4", 0},
        };
        for (auto &c : cases) {
            w.g.config.split_digitals = (uint8_t)c.digits;
            EXPECT_EQ(dcfu_is_split_file(r, c.name), c.split) << c.name << " d=" << c.digits;
        }
        // The table leaves the digit count at 0, under which MO010001.MP4 would not count as a
        // split part, so it goes back to 2 first.
        w.g.config.split_digitals = 2;
        EXPECT_EQ(dcfu_is_main_file(r, "MOVI0001.MP4"), 1);
        EXPECT_EQ(dcfu_is_main_file(r, "MO010001.MP4"), 0);
        EXPECT_EQ(dcfu_is_main_file(r, "MOVI0001.THM"), 0);
        EXPECT_EQ(dcfu_is_main_file(r, "MOVI0001_thm.MOV"), 0);

        // Bit 0 says the name is ancillary, and the bits from 4 up hold a code for the extension:
        // .MOV gives 1 + 2 * 16 = 33. An .AVI is ancillary without a code.
        struct { const char *name; int anc; } anc[] = {
            {"MOVI0001_thm.MOV", 1 | (2 << 4)},
            {"MOVI0001_THM.MP4", 1 | (1 << 4)},
            {"MOVI0001_thm.MTS", 1 | (4 << 4)},
            {"MOVI0001_thm.AVI", 1},
            {"MOVI0001.MOV", 0},
            {"MOVI0001_bak.MOV", 0},
        };
        for (auto &c : anc)
            EXPECT_EQ(dcfu_is_ancilla(c.name), c.anc) << c.name;
        EXPECT_EQ(dcfu_get_file_num("MOVI0012_thm.MOV", 4), 12);
        char out[64];
        ASSERT_EQ(dcfu_get_ancilla_name("MOVI0001.MOV", out, sizeof out), 0);
        EXPECT_STREQ(out, "MOVI0001_thm.MOV");
        ASSERT_EQ(dcfu_transform_ancilla_search_pat("MOVI0001.MOV", out, sizeof out), 0);
        EXPECT_STREQ(out, "MOVI0001_thm.*");
        EXPECT_EQ(dcfu_transform_ancilla_search_pat("MOVI0001", out, sizeof out), -1);
        // A writable array, because the name is changed in place. Part 3 turns MOVI into MO03, so
        // the length stays the same.
        char name[] = "D:\\DCIM\\100MEDIA\\MOVI0001.MP4";
        ASSERT_EQ(dmf_dcf_get_split_file(r, 3, name), 0);
        EXPECT_STREQ(name, "D:\\DCIM\\100MEDIA\\MO030001.MP4");
    });
}

TEST_F(DcfName, DatePrefixModes)
{
    run([&] {
        irq_table_reset();
        ASSERT_EQ(rtc_init(), 0);
        rtc_tm tm{};
        // mon counts from 0, so 11 is December and the prefixes below read 1221. The clock must be
        // set before the names are built, since modes 2 to 4 take their digits from it.
        tm.year = 2026; tm.mon = 11; tm.mday = 21; tm.hour = 9; tm.min = 5;
        ASSERT_EQ(rtc_set_tm(&tm), 0);
        w.init();
        dcfr *r = w.root(DCF_RTYPE_VIDEO);
        // The mode counts only under DCF_CFG_PFIX_MODE: the first row has mode 4 and still keeps
        // MOVI. Under DCF_CFG_DIR_PREFIX, mode 2 gives the directory number instead of the date.
        struct { uint32_t flags; int mode; const char *want; } cases[] = {
            {0, 4, "D:\\DCIM\\100MEDIA\\MOVI0001.MP4"},
            {DCF_CFG_DIR_PREFIX, 2, "D:\\DCIM\\100MEDIA\\100_0001.MP4"},
            {DCF_CFG_PFIX_MODE, 1, "D:\\DCIM\\100MEDIA\\100_0001.MP4"},
            {DCF_CFG_PFIX_MODE, 2, "D:\\DCIM\\100MEDIA\\1221_0001.MP4"},
            {DCF_CFG_PFIX_MODE, 3, "D:\\DCIM\\100MEDIA\\12210905_0001.MP4"},
            {DCF_CFG_PFIX_MODE, 4, "D:\\DCIM\\100MEDIA\\20261221_0001.MP4"},
            {DCF_CFG_PFIX_MODE, 0, "D:\\DCIM\\100MEDIA\\MOVI0001.MP4"},
        };
        for (auto &c : cases) {
            w.g.config.config_flags = DCF_CFG_DEFAULT | c.flags;
            w.g.config.file_pfix_mode = (uint8_t)c.mode;
            char buf[200], dir[200];
            ASSERT_EQ(dcfu_get_filename(r, dcf_make_index(100, 1), ".MP4", buf, sizeof buf, dir), 0);
            EXPECT_STREQ(buf, c.want);
            EXPECT_STREQ(dir, "D:\\DCIM\\100MEDIA\\");
        }
    });
}

TEST_F(DcfName, NamesToIndexesAndBack)
{
    run([&] {
        w.init();
        dcfr *r = w.root(DCF_RTYPE_VIDEO);
        struct { const char *name; int32_t idx; } cases[] = {
            {"D:\\DCIM\\100MEDIA\\MOVI0001.MP4", dcf_make_index(100, 1)},
            {"D:/DCIM/999MEDIA/MOVI9999.MOV", dcf_make_index(999, 9999)},
            {"D:\\DCIM\\123ABCDE\\MOVI0042_thm.MOV", dcf_make_index(123, 42)},
            {"D:\\DCIM\\1X0MEDIA\\MOVI0001.MP4", 0},
            {"D:\\DCIM\\100MEDIA\\MOVI00A1.MP4", 0},
            {"D:\\DCIM\\100MEDIA\\MOVI0000.MP4", 0},
            {"MOVI0001.MP4", 0},
        };
        // 3 and 4 are the digits in the directory and file numbers. An index of 0 means the name
        // could not be converted, and file number 0000 gets it too.
        for (auto &c : cases)
            EXPECT_EQ(dcfu_fn_to_index(c.name, 3, 4), c.idx) << c.name;
        EXPECT_EQ(dcfu_fn_to_index_chk(r, "D:\\DCIM\\050MEDIA\\MOVI0001.MP4"), -1);
        w.g.config.max_dir_num = 200;
        EXPECT_EQ(dcfu_fn_to_index_chk(r, "D:\\DCIM\\300MEDIA\\MOVI0001.MP4"), -1);
        EXPECT_EQ(dcfu_fn_to_index_chk(r, "D:\\DCIM\\200MEDIA\\MOVI0001.MP4"), dcf_make_index(200, 1));

        int d = 0;
        EXPECT_EQ(dcfu_check_dir_full(r, "101MEDIA", &d), 0);
        EXPECT_EQ(d, 101);
        EXPECT_EQ(dcfu_check_dir_full(r, "101OTHER", &d), -1);
        // Unlike the full check, this one takes a suffix other than the root's. It still looks at
        // length and characters: an underscore passes, a hyphen or a ninth character does not.
        EXPECT_EQ(dcfu_check_dir(r, "102OT_ER", &d), 0);
        EXPECT_EQ(d, 102);
        EXPECT_EQ(dcfu_check_dir(r, "102OT-ER", &d), -1);
        EXPECT_EQ(dcfu_check_dir(r, "201MEDIA", &d), -1);   // above the configured maximum
        EXPECT_EQ(dcfu_check_dir(r, "101MEDIAX", &d), -1);

        char dir[200], base[32];
        EXPECT_EQ(dcfu_split_path("D:\\DCIM\\100MEDIA\\MOVI0001.MP4", dir, base), 0);
        EXPECT_STREQ(dir, "D:\\DCIM\\100MEDIA");
        EXPECT_STREQ(base, "MOVI0001");
        EXPECT_EQ(dcfu_split_path("D:\\DCIM\\100MEDIA\\MOVI0001", dir, base), -2);
        EXPECT_EQ(dcfu_split_path("MOVI0001.MP4", dir, base), -1);
        EXPECT_EQ(dcfu_split_path("D:\\X\\ABCDEFGHIJKLMNOPQRSTUVWXYZ.MP4", dir, base), -4);

        char p[] = "D:/DCIM/100MEDIA/MOVI0001.MP4";
        EXPECT_EQ(dcfu_check_slash(p, '\\'), 0);
        EXPECT_STREQ(p, "D:\\DCIM\\100MEDIA\\MOVI0001.MP4");
        char q[] = "D:\\A/B";
        EXPECT_EQ(dcfu_check_slash(q, '\\'), 0);
        EXPECT_STREQ(q, "D:\\A/B");   // already holds one of the kind
        EXPECT_EQ(dcfu_check_slash(q, 'x'), -1);

        // Roots found back by file name and by configuration.
        EXPECT_EQ(dcfu_check_proot_by_fn(&w.g, "D:\\DCIM\\123MEDIA\\MOVI0001.MP4", DCF_ROOTS), DCF_RTYPE_VIDEO);
        EXPECT_EQ(dcfu_check_proot_by_fn(&w.g, "D:\\DCIM\\123OTHER\\MOVI0001.MP4", DCF_ROOTS), -1);
        EXPECT_EQ(dcfu_check_proot_by_fn(&w.g, "D:\\DCIM\\123MEDIA\\IMAG0001.JPG", DCF_ROOTS), -1);
        dcf_desc desc{0, 3, 4, 2, "D:\\", "MEDIA", "MOVI", "DCIM"};
        EXPECT_EQ(dcfu_find_root_by_config(&w.g, &desc, DCF_ROOTS), DCF_RTYPE_VIDEO);
        EXPECT_EQ(dcfu_check_root_config(&desc), 0);
        desc.file_digits = 5;
        EXPECT_EQ(dcfu_find_root_by_config(&w.g, &desc, DCF_ROOTS), -1);
        memcpy(desc.file_prefix, "MOVIE", 6);
        EXPECT_EQ(dcfu_check_root_config(&desc), -1);   // a DCF prefix has four characters

        // 0x40 stands for an empty attribute set: setting read-only replaces it with 1, and
        // clearing the last bit brings it back instead of 0. Other bits such as 0x20 are kept.
        EXPECT_EQ(dcfu_ro_attr_set(0x40), 1u);
        EXPECT_EQ(dcfu_ro_attr_set(0x20), 0x21u);
        EXPECT_EQ(dcfu_ro_attr_clear(1), 0x40u);
        EXPECT_EQ(dcfu_ro_attr_clear(0x21), 0x20u);
    });
}

}  // namespace
