// Browsing a root through the DMF entry: ends of the list, positions and the window they move,
// sizes, and read-only protection of whole objects checked with mtools.

#include "dcf_engine_fixture.h"

using namespace dcfeng;

namespace {

// Shared by get() and the test bodies. It lives at namespace scope so that the lambdas handed to
// run_card can use it without capturing anything.
char buf[128];

// Sends one browsing command for the root `type`, which goes in twice: as the argument of cmd and
// as the first parameter word. The result is the number of files in the object reached (2 for a
// clip with its THM), or -1 when there is none.
int get(uint32_t code, int type = 2)
{
    // Filled beforehand so that an empty string afterwards proves the command cleared the buffer,
    // rather than left it alone.
    strcpy(buf, "junk");
    return cmd(code, type, {(uint32_t)type, w(buf), 0});
}

// Objects spread over three directories: 100 (1, 2), 102 (3), 104 (4, 5, 6).
const char *const clips[] = {"D:\\DCIM\\100ZELIV\\ZELI0001.MP4", "D:\\DCIM\\100ZELIV\\ZELI0002.MP4",
                             "D:\\DCIM\\102ZELIV\\ZELI0003.MP4", "D:\\DCIM\\104ZELIV\\ZELI0004.MP4",
                             "D:\\DCIM\\104ZELIV\\ZELI0005.MP4", "D:\\DCIM\\104ZELIV\\ZELI0006.MP4"};

// Whether mattrib's listing shows the file at `path` read-only.
bool read_only_in(const std::string &listing, const std::string &path)
{
    // A path that is not in the listing gives false, the same answer as a file that is listed and
    // writable.
    const auto at = listing.find(path);
    if (at == std::string::npos)
        return false;
    // Back to the newline before the match; the first line of the listing has none, so its start
    // is 0.
    const auto bol = listing.rfind('\n', at);
    const size_t from = bol == std::string::npos ? 0 : bol + 1;
    // Only the text between the line's start and the path is searched, so an R within the path
    // itself cannot count as the attribute.
    return listing.substr(from, at - from).find('R') != std::string::npos;
}

// Tests here share one card layout, built by spread(), whose objects in list order are those of
// `clips`.
class Browse : public Engine {
protected:
    // Seven files but six objects, since ZELI0005.THM belongs to ZELI0005.MP4. The sizes add up to
    // 215 bytes, 55 of them in object 5, and directories 101 and 103 are left out so that steps
    // have to cross gaps. Tests rely on these numbers, so change them together.
    std::string spread()
    {
        return card({{"100ZELIV/ZELI0001.MP4", 10}, {"100ZELIV/ZELI0002.MP4", 20},
                     {"102ZELIV/ZELI0003.MP4", 30}, {"104ZELIV/ZELI0004.MP4", 40},
                     {"104ZELIV/ZELI0005.MP4", 50}, {"104ZELIV/ZELI0005.THM", 5},
                     {"104ZELIV/ZELI0006.MP4", 60}});
    }
};

TEST_F(Browse, StepsStopAtBothEndsWithAnEmptyBuffer)
{
    std::string img = spread();
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        // Objects are counted, not files: the THM does not make a seventh.
        ASSERT_EQ(cmd_value(MW_DMF_GET_FILE_AMOUNT, 2, 2), 6);
        EXPECT_EQ(get(MW_DMF_GET_FIRST_FILE), 1);
        EXPECT_STREQ(buf, clips[0]);
        for (int i = 1; i < 6; i++) {
            EXPECT_EQ(get(MW_DMF_GET_NEXT_FILE), i == 4 ? 2 : 1) << i;   // 5 has its THM
            EXPECT_STREQ(buf, clips[i]);
        }
        // A step past the end fails and empties the buffer, but the position stays: the current
        // file asked for next is still the last one.
        EXPECT_EQ(get(MW_DMF_GET_NEXT_FILE), -1);
        EXPECT_STREQ(buf, "");
        EXPECT_EQ(get(MW_DMF_GET_CUR_FILE), 1);
        EXPECT_STREQ(buf, clips[5]);
        for (int i = 4; i >= 0; i--) {
            // Only the sign is checked, because the count is 2 at object 5 and 1 elsewhere.
            EXPECT_GT(get(MW_DMF_GET_PREV_FILE), 0);
            EXPECT_STREQ(buf, clips[i]);
        }
        EXPECT_EQ(get(MW_DMF_GET_PREV_FILE), -1);
        EXPECT_STREQ(buf, "");
        EXPECT_EQ(get(MW_DMF_GET_LAST_FILE), 1);
        EXPECT_STREQ(buf, clips[5]);
        // The table layer's own step goes round from the last object to the first.
        EXPECT_EQ(get_dcf_next_ele(root(2), nullptr, nullptr), dcf_make_index(100, 1));
    });
}

TEST_F(Browse, PositionsMoveTheWindowAndMatchTheirObjects)
{
    std::string img = spread();
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        // Goes up through every position, then jumps back across directories and from one end to
        // the other, so the window is moved both by single steps and by leaps.
        const int order[] = {0, 1, 2, 3, 4, 5, 2, 0, 5};
        for (int pos : order) {
            static char name[128];
            ASSERT_GT(cmd(MW_DMF_GET_FILE_AT_POS, 2, {2, (uint32_t)pos, w(name), 0}), 0) << pos;
            EXPECT_STREQ(name, clips[pos]);
            // pbc holds the object's directory, its neighbours either side (round the wrap).
            const int d = dcf_index_dnum(root(2)->pbc_index);
            EXPECT_EQ(root(2)->dcft_pbc->dnum, d);
            // Position 2 lies in 102, so next is 104 and previous 100; positions 3 to 5 lie in
            // 104, whose next wraps round to 100.
            EXPECT_EQ(root(2)->dcft_pbn->dnum, d == 100 ? 102 : d == 102 ? 104 : 100) << pos;
            EXPECT_EQ(root(2)->dcft_pbp->dnum, d == 100 ? 104 : d == 102 ? 100 : 102) << pos;
            // The reverse lookup has to give back the position the name came from.
            EXPECT_EQ(cmd(MW_DMF_GET_FILE_POS, 2, {2, w(clips[pos])}), pos);
        }
        static char name[128] = "junk";
        // Positions start at 0, so 6 is the first one beyond the six objects.
        EXPECT_EQ(cmd(MW_DMF_GET_FILE_AT_POS, 2, {2, 6, w(name), 0}), -1);
        EXPECT_STREQ(name, "");
        // The same call with a null name buffer is refused, even for a valid position.
        EXPECT_EQ(cmd(MW_DMF_GET_FILE_AT_POS, 2, {2, 0, 0, 0}), -1);
    });
}

TEST_F(Browse, SizesCountEveryFileOfTheObject)
{
    std::string img = spread();
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        // A starting value that no correct answer gives, so a result that was never written shows
        // up.
        uint64_t size = 7;
        EXPECT_EQ(cmd(MW_DMF_GET_FILE_SIZE, 2, {2, w(clips[4]), w(&size)}), 0);
        // 50 bytes of MP4 and 5 of THM.
        EXPECT_EQ(size, 55u);
        // The thumbnail counts towards its clip but cannot be addressed as an object by its own
        // name.
        EXPECT_EQ(cmd(MW_DMF_GET_FILE_SIZE, 2, {2, w("D:\\DCIM\\104ZELIV\\ZELI0005.THM"), w(&size)}), -1);
        // The second word selects what is summed: 0 takes every object, 1 the read-only ones; 2 is
        // refused, with the size set to zero.
        EXPECT_EQ(cmd(MW_DMF_GET_TOTAL_FSIZE, 2, {2, 0, w(&size)}), 0);
        EXPECT_EQ(size, 215u);
        EXPECT_EQ(cmd(MW_DMF_GET_TOTAL_FSIZE, 2, {2, 1, w(&size)}), 0);
        EXPECT_EQ(size, 0u);
        size = 7;
        EXPECT_EQ(cmd(MW_DMF_GET_TOTAL_FSIZE, 2, {2, 2, w(&size)}), -1);
        EXPECT_EQ(size, 0u);
    });
}

TEST_F(Browse, ReadOnlyVideoLocksItsThumbnail)
{
    std::string img = spread();
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        EXPECT_EQ(cmd(MW_DMF_SET_FILE_MODE, 2, {2, w(clips[4]), 1}), 0);
        // Neither of the two modes, so the 1 checked below must come from the command.
        uint32_t mode = 9;
        EXPECT_EQ(cmd(MW_DMF_GET_FILE_MODE, 2, {2, w(clips[4]), w(&mode)}), 0);
        EXPECT_EQ(mode, 1u);
        // root_mode counts read-only objects, not files: one here, though the MP4 and its THM are
        // both locked.
        EXPECT_EQ(root(2)->root_mode, 1);
        uint64_t ro = 0;
        EXPECT_EQ(cmd(MW_DMF_GET_TOTAL_FSIZE, 2, {2, 1, w(&ro)}), 0);
        EXPECT_EQ(ro, 55u);
        // Locking a locked object again changes nothing.
        EXPECT_EQ(cmd(MW_DMF_SET_FILE_MODE, 2, {2, w(clips[4]), 1}), 0);
        EXPECT_EQ(root(2)->root_mode, 1);
        // Takes the count to 2 and back to 1, leaving object 5 as the only locked one.
        EXPECT_EQ(cmd(MW_DMF_SET_FILE_MODE, 2, {2, w(clips[3]), 1}), 0);
        EXPECT_EQ(cmd(MW_DMF_SET_FILE_MODE, 2, {2, w(clips[3]), 0}), 0);
        EXPECT_EQ(root(2)->root_mode, 1);
    });
    // Read from the image by mtools once the card run is over, so the attributes are checked on
    // the card itself and not in the engine's tables.
    auto r = run("mattrib " + m(img) + " ::/DCIM/104ZELIV/*");
    auto locked = [&](const std::string &name) { return read_only_in(r.text, "::/DCIM/104ZELIV/" + name); };
    EXPECT_TRUE(locked("ZELI0005.MP4")) << r.text;
    EXPECT_TRUE(locked("ZELI0005.THM")) << r.text;
    EXPECT_FALSE(locked("ZELI0004.MP4")) << r.text;
    EXPECT_FALSE(locked("ZELI0006.MP4")) << r.text;
    expect_clean(img);
}

// The recorder's date-prefixed clips ("MMDDHHMM_" before the number, in a root of custom digits
// as the application makes it) are objects like any other: their mode and size are read and set;
// the thumbnail and the small stream beside one are still refused.
TEST_F(Browse, DatePrefixedClipsHaveModesAndSizes)
{
    // Four files, two objects: the .THM and the _thm.MOV both go with clip 0001.
    std::string img = card({{"100MEDIA/01010000_0001.MOV", 50}, {"100MEDIA/01010000_0001.THM", 5},
                            {"100MEDIA/01010000_0001_thm.MOV", 7}, {"100MEDIA/01010100_0002.MOV", 60}});
    run_card(img, [] {
        // Done by hand instead of through start_engine, because the custom strings are passed in
        // the record at creation. The order matters: reset, register both entries, then create the
        // instance, then configure it.
        G_dcf = nullptr;
        mw_dmf_reset();
        mw_set_active_slot(3);
        for (int i = 0; i < 2; i++) {
            uint32_t reg[2] = {w(&dmf_dcf_ops[i]), w(&dmf_dcf_id[i])};
            ASSERT_EQ(mw_dmf_cmd(MW_DMF_REGISTER, nullptr, reg), 0);
        }
        static const dcf_custom_strings media = {"DCIM", "MEDIA", "MMDDHHMM_", "thm", 3, 4};
        static dmf_instance_rec rec;
        rec = dmf_instance_rec{'d', {0, 0, 0}, 3, 2, &media};
        int32_t id = -1;
        uint32_t p[2] = {w(&rec), w(&id)};
        ASSERT_EQ(mw_dmf_cmd(MW_DMF_CREATE, nullptr, p), 0);
        dmf_dcf_config c = defaults();
        c.config_flags |= DCF_CFG_PFIX_MODE;
        c.file_pfix_mode = 3;
        ASSERT_EQ(set_config(c), 0);
        const char *first = "D:\\DCIM\\100MEDIA\\01010000_0001.MOV", *second = "D:\\DCIM\\100MEDIA\\01010100_0002.MOV";
        uint32_t mode = 9;
        EXPECT_EQ(cmd(MW_DMF_GET_FILE_MODE, 2, {2, w(second), w(&mode)}), 0);
        EXPECT_EQ(mode, 0u);
        EXPECT_EQ(cmd(MW_DMF_SET_FILE_MODE, 2, {2, w(first), 1}), 0);
        // Set back to 9, so that the 1 read next is not left over from an earlier call.
        mode = 9;
        EXPECT_EQ(cmd(MW_DMF_GET_FILE_MODE, 2, {2, w(first), w(&mode)}), 0);
        EXPECT_EQ(mode, 1u);
        uint64_t size = 0;
        EXPECT_EQ(cmd(MW_DMF_GET_FILE_SIZE, 2, {2, w(second), w(&size)}), 0);
        EXPECT_EQ(size, 60u);
        for (const char *companion : {"D:\\DCIM\\100MEDIA\\01010000_0001.THM", "D:\\DCIM\\100MEDIA\\01010000_0001_thm.MOV"}) {
            EXPECT_EQ(cmd(MW_DMF_GET_FILE_MODE, 2, {2, w(companion), w(&mode)}), -1) << companion;
            EXPECT_EQ(cmd(MW_DMF_GET_FILE_SIZE, 2, {2, w(companion), w(&size)}), -1) << companion;
        }
    });
    auto r = run("mattrib " + m(img) + " ::/DCIM/100MEDIA/*");
    auto locked = [&](const std::string &name) { return read_only_in(r.text, "::/DCIM/100MEDIA/" + name); };
    EXPECT_TRUE(locked("01010000_0001.MOV")) << r.text;
    EXPECT_FALSE(locked("01010100_0002.MOV")) << r.text;
    expect_clean(img);
}

TEST_F(Browse, DeletingAnObjectMakesItsSuccessorCurrent)
{
    // The next object follows, in its directory or the next one; the last of the list gives way
    // to p - 1.
    const struct { int pos, current; } cases[] = {{4, 5}, {5, 4}, {1, 2}};
    // Position 4 has object 5 follow it in directory 104; position 5 is the last, so 4 becomes
    // current; position 1 ends directory 100, so the first object of 102 takes over.
    for (auto c : cases) {
        // Each case needs a fresh card, as the deletion changes the image.
        std::string img = spread();
        run_card(img, [c] {
            start_engine();
            ASSERT_EQ(set_config(defaults()), 0);
            static char name[128];
            ASSERT_GT(cmd(MW_DMF_GET_FILE_AT_POS, 2, {2, (uint32_t)c.pos, w(name), 0}), 0);
            ASSERT_EQ(cmd(MW_DMF_DEL_FILE, 2, {2, w(name)}), 0);
            EXPECT_GT(get(MW_DMF_GET_CUR_FILE), 0);
            EXPECT_STREQ(buf, clips[c.current]) << c.pos;
            // One object fewer in each case, also for position 4, where the object consists of two
            // files.
            EXPECT_EQ(cmd_value(MW_DMF_GET_FILE_AMOUNT, 2, 2), 5);
        });
    }
}

TEST_F(Browse, DirectoriesAreWalkedWithTheirObjectCounts)
{
    std::string img = spread();
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        EXPECT_EQ(cmd_value(MW_DMF_GET_DIR_AMOUNT, 2, 2), 3);
        // `rv` is the directory's object count, so 104 gives 3 for its four files. The failed step
        // past 104 leaves it current, which the GET_CUR_DIR after it confirms.
        const struct { uint32_t code; int rv; const char *path; } steps[] = {
            {MW_DMF_GET_FIRST_DIR, 2, "D:\\DCIM\\100ZELIV"}, {MW_DMF_GET_NEXT_DIR, 1, "D:\\DCIM\\102ZELIV"},
            {MW_DMF_GET_NEXT_DIR, 3, "D:\\DCIM\\104ZELIV"}, {MW_DMF_GET_NEXT_DIR, -1, ""},
            {MW_DMF_GET_CUR_DIR, 3, "D:\\DCIM\\104ZELIV"}, {MW_DMF_GET_PREV_DIR, 1, "D:\\DCIM\\102ZELIV"},
            {MW_DMF_GET_LAST_DIR, 3, "D:\\DCIM\\104ZELIV"}};
        for (auto st : steps) {
            strcpy(buf, "junk");
            EXPECT_EQ(cmd(st.code, 2, {2, w(buf)}), st.rv) << std::hex << st.code;
            EXPECT_STREQ(buf, st.path);
        }
        // Choosing a directory by path returns its count and moves the position: the next step
        // lands in 102, with one object.
        EXPECT_EQ(cmd(MW_DMF_SET_CUR_DIR, 2, {2, w("D:\\DCIM\\100ZELIV")}), 2);
        EXPECT_EQ(cmd(MW_DMF_GET_NEXT_DIR, 2, {2, w(buf)}), 1);
        // 103 lies between existing directories but is not on the card, and no neighbour is taken
        // in its place.
        EXPECT_EQ(cmd(MW_DMF_SET_CUR_DIR, 2, {2, w("D:\\DCIM\\103ZELIV")}), -1);
    });
}

TEST_F(Browse, ProtectingEveryObjectAndReleasingThemAgain)
{
    std::string img = spread();
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        ASSERT_EQ(cmd(MW_DMF_SET_ALL_FILE_MODE, 2, {2, 1}), 0);
        // All six objects, and with them all 215 bytes, now count as read-only.
        EXPECT_EQ(root(2)->root_mode, 6);
        EXPECT_EQ(root(2)->root_ro_size, 215u);
        uint32_t has = 0;
        EXPECT_EQ(cmd(MW_DMF_HAS_READONLY, 2, {2, w(&has)}), 0);
        EXPECT_EQ(has, 1u);
        // A rescan agrees with the card.
        ASSERT_EQ(cmd_value(MW_DMF_REFRESH_SYNC, 3, w("D:")), 0);
        // The totals kept up by the command and those built again by the refresh must be the same.
        EXPECT_EQ(root(2)->root_mode, 6);
        ASSERT_EQ(cmd(MW_DMF_SET_ALL_FILE_MODE, 2, {2, 0}), 0);
        EXPECT_EQ(root(2)->root_mode, 0);
        EXPECT_EQ(root(2)->root_ro_size, 0u);
    });
    // The spaces after the R tie the match to the attribute column, as file names in the listing
    // may hold letters too.
    auto r = run("mattrib -/ " + m(img) + " ::/DCIM");
    EXPECT_EQ(r.text.find("R  "), std::string::npos) << r.text;
    expect_clean(img);
}

TEST_F(Browse, MergedRootWalksEveryTypeAndKeepsTheOwnRootsInStep)
{
    std::string img = card({{"100ZELIV/ZELI0001.JPG", 10}, {"100ZELIV/ZELI0002.MP4", 20},
                            {"100ZELIV/ZELI0002.THM", 2}, {"100ZELIV/ZELI0003.JPG", 30}});
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        // Root 3 lists photos and clips together in number order, while root 0 holds the JPGs and
        // root 2 the MP4s.
        EXPECT_EQ(get(MW_DMF_GET_FIRST_FILE, 3), 1);
        EXPECT_STREQ(buf, "D:\\DCIM\\100ZELIV\\ZELI0001.JPG");
        EXPECT_EQ(get(MW_DMF_GET_NEXT_FILE, 3), 2);
        EXPECT_STREQ(buf, "D:\\DCIM\\100ZELIV\\ZELI0002.MP4");
        // The clip's own root took its information: two files, the thumbnail flag.
        EXPECT_EQ(root(2)->pbc_index, dcf_make_index(100, 2));
        EXPECT_EQ(root(2)->pbc_pcount, 2);
        EXPECT_EQ(root(2)->pbc_cor_flags & 1, 1);
        EXPECT_EQ(get(MW_DMF_GET_NEXT_FILE, 3), 1);
        EXPECT_STREQ(buf, "D:\\DCIM\\100ZELIV\\ZELI0003.JPG");
        // The step onto a photo moves the photo root in the same way as the clip moved root 2.
        EXPECT_EQ(root(0)->pbc_index, dcf_make_index(100, 3));
        // Choosing a file in the merged root returns its file count, 2, and sets the position in
        // both root 3 and root 2.
        EXPECT_EQ(cmd(MW_DMF_SET_CUR_FILE, 3, {3, w("D:\\DCIM\\100ZELIV\\ZELI0002.MP4")}), 2);
        EXPECT_EQ(root(3)->pbc_index, dcf_make_index(100, 2));
        EXPECT_EQ(root(2)->pbc_index, dcf_make_index(100, 2));
        // No object 4 exists on this card, so the choice fails.
        EXPECT_EQ(cmd(MW_DMF_SET_CUR_FILE, 3, {3, w("D:\\DCIM\\100ZELIV\\ZELI0004.MP4")}), -1);
        // Accounting by index reaches the partner root too.
        EXPECT_EQ(dcf_set_ele_mode_by_index(2, dcf_make_index(100, 2), DCF_MODE_RO), 0);
        // The mode was set through root 2 alone, yet both roots count one read-only object.
        EXPECT_EQ(root(2)->root_mode, 1);
        EXPECT_EQ(root(3)->root_mode, 1);
    });
}

}  // namespace
