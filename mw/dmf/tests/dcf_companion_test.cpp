// Files sharing an object's number, through the DMF entry on card images: companion and
// synonym names, split parts, the clean-up after interrupted recordings, prefixes and filters.

#include "dcf_engine_fixture.h"

using namespace dcfeng;

namespace {

// Drives the engine through its command entry: a scenario puts files on an image, starts the
// engine, sets a configuration and then asks for names or counts of files that share a clip's
// number. Name answers land in buf, which the tests share. It is often filled with "junk" first,
// so that an empty string afterwards shows that the command cleared it. The configuration comes
// before the queries, and after a new prefix or filter the tests refresh the card before they
// count again.
char buf[128];

// Arguments go in the order type or part, output buffer, 0, clip path. The junk written first
// makes an untouched buffer differ from a cleared one.
int name_cmd(uint32_t code, uint32_t p0, const char *path)
{
    strcpy(buf, "junk");
    return cmd(code, 2, {p0, w(buf), 0, w(path)});
}

TEST_F(Engine, CompanionNamesAndLookups)
{
    std::string img = card({{"100ZELIV/ZELI0001.MP4", 10}, {"100ZELIV/ZELI0001.THM", 5},
                            {"100ZELIV/ZELI0002.MP4", 10}});
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        const char *clip = "D:\\DCIM\\100ZELIV\\ZELI0001.MP4";
        // Types 6 and 2 have an extension to swap in. ZELI0001.IFO is not on the card, yet the
        // call succeeds: this command only builds the name. Types 3 and 5 are refused and the
        // buffer is emptied.
        const struct { int type; int rv; const char *name; } cases[] = {
            {6, 0, "D:\\DCIM\\100ZELIV\\ZELI0001.THM"}, {2, 0, "D:\\DCIM\\100ZELIV\\ZELI0001.IFO"},
            {3, -1, ""}, {5, -1, ""}};
        for (auto c : cases) {
            EXPECT_EQ(name_cmd(MW_DMF_CREATE_COR_FILE, (uint32_t)c.type, clip), c.rv) << c.type;
            EXPECT_STREQ(buf, c.name);
        }
        // Without an extension in the clip's name there is nothing to replace.
        EXPECT_EQ(name_cmd(MW_DMF_CREATE_COR_FILE, 6, "D:\\DCIM\\100ZELIV\\ZELI0001"), -1);
        EXPECT_STREQ(buf, "");
        // Looked up on the card: only the first clip has its thumbnail.
        EXPECT_EQ(name_cmd(MW_DMF_GET_COR_FILE, 6, clip), 0);
        EXPECT_STREQ(buf, "D:\\DCIM\\100ZELIV\\ZELI0001.THM");
        EXPECT_EQ(name_cmd(MW_DMF_GET_COR_FILE, 6, "D:\\DCIM\\100ZELIV\\ZELI0002.MP4"), -1);
        // A bare file name without drive and directory is refused too.
        EXPECT_EQ(name_cmd(MW_DMF_GET_COR_FILE, 6, "ZELI0001.MP4"), -1);
        EXPECT_STREQ(buf, "");
        // The result D:\DCIM\100ZELIV\ZELI0001.IDX has 17 + 12 = 29 characters, so with its
        // terminator it needs 30 bytes.
        char ext[29];
        EXPECT_EQ(dcf_make_ext_name(ext, nullptr, sizeof ext, clip), -1);   // one byte short
        char big[64];
        EXPECT_EQ(dcf_make_ext_name(big, nullptr, sizeof big, clip), 0);
        EXPECT_STREQ(big, "D:\\DCIM\\100ZELIV\\ZELI0001.IDX");
        // With seven letters the name would take 34 of the 64 bytes, so it is the length of the
        // extension that is refused, not the size of the buffer.
        EXPECT_EQ(dcf_make_ext_name(big, "ABCDEFG", sizeof big, clip), -1);
        EXPECT_STREQ(big, "");
    });
}

TEST_F(Engine, SynonymExtensionsAreLimitedAndNeedTheirMainImage)
{
    std::string img = card({{"100ZELIV/ZELI0001.JPG", 10}});
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        EXPECT_EQ(cmd(MW_DMF_CONFIG_SYNONYM_FILE, 0, {0, w("RAW")}), 0);
        EXPECT_EQ(cmd(MW_DMF_CONFIG_SYNONYM_FILE, 0, {0, w("RAW")}), 0);   // already there
        EXPECT_EQ(cmd(MW_DMF_CONFIG_SYNONYM_FILE, 0, {0, w("TIF")}), 0);
        // Two extensions are the limit. The repeated RAW took no second place, or TIF would not
        // have fitted.
        EXPECT_EQ(cmd(MW_DMF_CONFIG_SYNONYM_FILE, 0, {0, w("PNG")}), -1);
        EXPECT_EQ(cmd(MW_DMF_CONFIG_SYNONYM_FILE, 0, {0, 0}), -1);
        const char *jpg = "D:\\DCIM\\100ZELIV\\ZELI0001.JPG";
        strcpy(buf, "junk");
        EXPECT_EQ(cmd(MW_DMF_CREATE_SYNONYM_FILE, 0, {w("RAW"), w(buf), 0, w(jpg)}), -1);   // mode off
        EXPECT_STREQ(buf, "");
        // RAW and TIF were registered before this second configuration and stay registered through
        // it.
        dmf_dcf_config c = defaults();
        c.syno_mode = 1;
        ASSERT_EQ(set_config(c), 0);
        EXPECT_EQ(cmd(MW_DMF_CREATE_SYNONYM_FILE, 0, {w("PNG"), w(buf), 0, w(jpg)}), -1);
        // The JPG with number 2 is not on the card, so no synonym name is given for it.
        EXPECT_EQ(cmd(MW_DMF_CREATE_SYNONYM_FILE, 0,
                      {w("RAW"), w(buf), 0, w("D:\\DCIM\\100ZELIV\\ZELI0002.JPG")}), -1);
        EXPECT_EQ(cmd(MW_DMF_GET_SYNONYM_FILE, 0, {w("RAW"), w(buf), 0, w(jpg)}), -1);
        ASSERT_EQ(cmd(MW_DMF_CREATE_SYNONYM_FILE, 0, {w("RAW"), w(buf), 0, w(jpg)}), 0);
        EXPECT_STREQ(buf, "D:\\DCIM\\100ZELIV\\ZELI0001.RAW");
        // The test writes the file itself, because the lookup just before the name was made found
        // none.
        ff_file *f = ff_fopen(buf, "w");
        ASSERT_NE(f, nullptr);
        ff_fwrite("raw", 1, 3, f);
        ff_fclose(f);
        // A second buffer, so that buf keeps the created name for the comparison.
        static char found[128];
        EXPECT_EQ(cmd(MW_DMF_GET_SYNONYM_FILE, 0, {w("RAW"), w(found), 0, w(jpg)}), 1);
        EXPECT_STREQ(found, buf);
    });
}

TEST_F(Engine, SplitPartNamesAndCounts)
{
    std::string img = card({{"100ZELIV/ZELI0001.MP4", 10}, {"100ZELIV/ZE010001.MP4", 10},
                            {"100ZELIV/ZE020001.MP4", 10}, {"100ZELIV/ZELI0001.THM", 5},
                            {"100ZELIV/ZELI0002.MP4", 10}});
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);   // split_digitals 2
        const char *clip = "D:\\DCIM\\100ZELIV\\ZELI0001.MP4";
        // With two digits the part number replaces the last two letters of the prefix: ZELI with
        // part 3 becomes ZE03. Part 0 is the clip itself, 99 is the highest that fits, and 100 and
        // -1 are refused. Part 3 need not exist on the card.
        const struct { int part; int rv; const char *name; } cases[] = {
            {3, 0, "D:\\DCIM\\100ZELIV\\ZE030001.MP4"}, {99, 0, "D:\\DCIM\\100ZELIV\\ZE990001.MP4"},
            {0, 0, "D:\\DCIM\\100ZELIV\\ZELI0001.MP4"}, {100, -1, ""}, {-1, -1, ""}};
        for (auto c : cases) {
            strcpy(buf, "junk");
            EXPECT_EQ(cmd(MW_DMF_GET_SPLIT_FILE, 2, {2, (uint32_t)c.part, w(buf), w(clip), 0}), c.rv) << c.part;
            EXPECT_STREQ(buf, c.name);
        }
        EXPECT_EQ(cmd(MW_DMF_GET_SPLIT_FILE, 2, {2, 3, w(buf), w(clip), 1}), 0);
        EXPECT_NE(dcfu_is_ancilla(buf), 0) << buf;
        // The clip itself must exist, though: there is no ZELI0009.MP4.
        EXPECT_EQ(cmd(MW_DMF_GET_SPLIT_FILE, 2, {2, 3, w(buf), w("D:\\DCIM\\100ZELIV\\ZELI0009.MP4"), 0}), -1);
        // The clip and its parts ZE01 and ZE02 make 3; the thumbnail is no segment.
        EXPECT_EQ(cmd(MW_DMF_GET_SEGMENT_NUM, 2, {2, w(clip)}), 3);
        EXPECT_EQ(cmd(MW_DMF_GET_SEGMENT_NUM, 2, {2, w("D:\\DCIM\\100ZELIV\\ZELI0002.MP4")}), 1);
        EXPECT_EQ(cmd(MW_DMF_GET_SEGMENT_NUM, 2, {2, w("E:\\DCIM\\100ZELIV\\ZELI0002.MP4")}), -1);
        dmf_dcf_config c = defaults();
        // With one digit only the last letter gives way, so part 9 is ZEL9 and part 10 no longer
        // fits.
        c.split_digitals = 1;
        ASSERT_EQ(set_config(c), 0);
        EXPECT_EQ(cmd(MW_DMF_GET_SPLIT_FILE, 2, {2, 10, w(buf), w(clip), 0}), -1);
        EXPECT_EQ(cmd(MW_DMF_GET_SPLIT_FILE, 2, {2, 9, w(buf), w(clip), 0}), 0);
        EXPECT_STREQ(buf, "D:\\DCIM\\100ZELIV\\ZEL90001.MP4");
    });
}

TEST_F(Engine, LeftoverTemporaryFilesAreCleanedUp)
{
    // An empty recording goes with its ".IFO"; a recording with data keeps, only the ".IFO" goes;
    // an ".IFO" with nothing beside it stays.
    std::string img = card({{"100ZELIV/ZELI0007.MP4", 0}, {"100ZELIV/ZELI0007.IFO", 8},
                            {"100ZELIV/ZELI0008.MP4", 100}, {"100ZELIV/ZELI0008.IFO", 8},
                            {"101ZELIV/ZELI0009.IFO", 8}, {"101ZELIV/ZELI0010.MP4", 100}});
    run_card(img, [] {
        start_engine();
        dmf_dcf_config c = defaults();
        // The empty ZELI0007.MP4 has to survive the start, so that the check below is what removes
        // it.
        c.keep_empty_files = 1;
        ASSERT_EQ(set_config(c), 0);
        // Objects 7, 8 and 10 count; the lone ZELI0009.IFO is no object.
        ASSERT_EQ(root(2)->root_fcount, 3);
        // The path names a clip in 101ZELIV, but the leftovers in 100ZELIV are cleaned up as well.
        EXPECT_EQ(cmd(MW_DMF_CHECK_TMP_FILE, 2, {2, w("D:\\DCIM\\101ZELIV\\ZELI0010.MP4"), 0}), 0);
        EXPECT_EQ(root(2)->root_fcount, 2);
    });
    auto r = run("mdir -/ -b " + m(img) + " ::/DCIM");
    for (const char *gone : {"ZELI0007.MP4", "ZELI0007.IFO", "ZELI0008.IFO"})
        EXPECT_EQ(r.text.find(gone), std::string::npos) << gone << r.text;
    for (const char *kept : {"ZELI0008.MP4", "ZELI0009.IFO", "ZELI0010.MP4"})
        EXPECT_NE(r.text.find(kept), std::string::npos) << kept << r.text;
    expect_clean(img);
}

// A file prefix with an underscore in it (as the car recorder's "MMDDHHMM_" names have): its
// clips are main files with parts of their own; only a small file's name has none.
TEST_F(Engine, PartsOfAClipWhosePrefixHoldsAnUnderscore)
{
    std::string img = card({{"100ZELIV/ZE_I0001.MP4", 10}, {"100ZELIV/ZE_I0002.MP4", 10}});
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        ASSERT_EQ(cmd(MW_DMF_SET_FILE_PREFIX, 3, {3, w("ZE_I")}), 0);
        // The engine started with another prefix, so the card is read again before the ZE_I clips
        // are asked for.
        ASSERT_EQ(cmd_value(MW_DMF_REFRESH_SYNC, 3, w("D:")), 0);
        const char *clip = "D:\\DCIM\\100ZELIV\\ZE_I0001.MP4";
        // ZE_I0002.MP4 is a clip of its own, not a part of this one, so the count is 1.
        EXPECT_EQ(cmd(MW_DMF_GET_SEGMENT_NUM, 2, {2, w(clip)}), 1);
        EXPECT_EQ(cmd(MW_DMF_GET_SPLIT_FILE, 2, {2, 0, w(buf), w(clip), 0}), 0);
        EXPECT_STREQ(buf, clip);
        ASSERT_EQ(cmd(MW_DMF_GET_SPLIT_FILE, 2, {2, 0, w(buf), w(clip), 1}), 0);   // its small file's name
        ASSERT_NE(dcfu_is_ancilla(buf), 0) << buf;
        const std::string small = buf;
        EXPECT_EQ(cmd(MW_DMF_GET_SEGMENT_NUM, 2, {2, w(small.c_str())}), -1) << small;
    });
}

TEST_F(Engine, PrefixKeepsItsLengthAndFiltersAreLimited)
{
    std::string img = card({{"100ZELIV/ZELI0001.MP4", 10}, {"100ZELIV/ABCD0002.MP4", 10}});
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        // Three letters and five are both refused; the prefixes accepted in these tests have four,
        // like the ZELI they replace.
        EXPECT_EQ(cmd(MW_DMF_SET_FILE_PREFIX, 3, {3, w("ZEL")}), -1);
        EXPECT_EQ(cmd(MW_DMF_SET_FILE_PREFIX, 3, {3, w("ZELIV")}), -1);
        // The filter goes over as one flat table of 16-byte entries with a count. Six entries are
        // refused as a whole, the first two alone are accepted.
        const char items[6][16] = {"ZELI", "QQ", "A", "B", "C", "D"};
        EXPECT_EQ(cmd(MW_DMF_SET_PREFIX_FILTER, 3, {2, w(items), 6}), -1);
        ASSERT_EQ(cmd(MW_DMF_SET_PREFIX_FILTER, 3, {2, w(items), 2}), 0);
        ASSERT_EQ(cmd_value(MW_DMF_REFRESH_SYNC, 3, w("D:")), 0);
        // ABCD0002.MP4 matches neither ZELI nor QQ and drops out until the filter is cleared.
        EXPECT_EQ(root(2)->root_fcount, 1);
        ASSERT_EQ(cmd_value(MW_DMF_CLEAR_PREFIX_FILTER, 3, 3), 0);
        ASSERT_EQ(cmd_value(MW_DMF_REFRESH_SYNC, 3, w("D:")), 0);
        EXPECT_EQ(root(2)->root_fcount, 2);
        ASSERT_EQ(cmd(MW_DMF_SET_FILE_PREFIX, 3, {3, w("CAMX")}), 0);
        // Numbering goes on across prefixes: the highest number in the directory is 2, from the
        // ABCD clip, so the new CAMX clip gets 3.
        EXPECT_EQ(create(), "D:\\DCIM\\100ZELIV\\CAMX0003.MP4");
    });
}

}  // namespace
