// Date and time sort modes through the DMF entry: recordings browsed by day then number or by
// time, days as segments, the switches, and the refusals on a platform with too little memory.

#include "dcf_date_fixture.h"

using namespace dcfdate;

namespace {

// Drives the date and time sort commands against a card image with dated recordings, and checks
// browsing, day segments, the list files behind them and the refusals. A test builds its image
// first, then run_card() runs the body, which starts the engine with its sort flags and sends
// commands through cmd(). Found names come back in the shared buffer name. The current file and
// day carry over from one command to the next, so the order of calls is part of what a test
// expects. clip[0] is a filler that lets clip[n] be ZELI000n.
const char *const clip[] = {"", "D:\\DCIM\\100ZELIV\\ZELI0001.MP4", "D:\\DCIM\\100ZELIV\\ZELI0002.MP4",
                            "D:\\DCIM\\100ZELIV\\ZELI0003.MP4", "D:\\DCIM\\100ZELIV\\ZELI0004.MP4"};

class Sort : public Dated {
protected:
    // 5 March: clips 2 (12:00) and 3 (09:00); 6 March: clip 1; 7 March: clip 4.
    std::string days()
    {
        std::string img = small_cluster_card();
        // The three orders differ, so a result shows which list answered: by number 1, 2, 3, 4; by
        // day then number 2, 3, 1, 4; by time 3, 2, 1, 4.
        put_dated(img, "100ZELIV/ZELI0001.MP4", "2026-03-06 10:00:00");
        put_dated(img, "100ZELIV/ZELI0002.MP4", "2026-03-05 12:00:00");
        put_dated(img, "100ZELIV/ZELI0003.MP4", "2026-03-05 09:00:00");
        put_dated(img, "100ZELIV/ZELI0004.MP4", "2026-03-07 08:00:00");
        return img;
    }
};

// At file scope so that the lambdas without captures can reach it. Each browsing command writes
// here, so a result must be compared before the next command goes out.
char name[128];

int step(uint32_t code) { return cmd(code, 2, {2, w(name), 0}); }
// The sort-mode commands take the order as their second word, ahead of the name buffer. Apart from
// that the block is the one step() sends.
int step_sorted(uint32_t code, int order) { return cmd(code, 2, {2, (uint32_t)order, w(name), 0}); }

TEST_F(Sort, DateModeBrowsesByDayThenNumberAndSortModeByTime)
{
    std::string img = days();
    run_card(img, [] {
        start_sorting(DCF_CFG_DATE_SORT | DCF_CFG_TIME_SORT);
        EXPECT_EQ(step(MW_DMF_GET_FIRST_FILE_DATE_MODE), 1);
        EXPECT_STREQ(name, clip[2]);
        // The current file is clip 2, so the fourth step goes past the last day and comes round to
        // clip 2 again. The step back after the loop crosses the same boundary the other way, to
        // clip 4.
        for (int want : {3, 1, 4, 2}) {   // round from the last day to the first
            EXPECT_EQ(step(MW_DMF_GET_NEXT_FILE_DATE_MODE), 1);
            EXPECT_STREQ(name, clip[want]);
        }
        EXPECT_EQ(step(MW_DMF_GET_PREV_FILE_DATE_MODE), 1);
        EXPECT_STREQ(name, clip[4]);
        // The found object is the root's current one.
        EXPECT_EQ(cmd(MW_DMF_GET_CUR_FILE, 2, {2, w(name), 0}), 1);
        EXPECT_STREQ(name, clip[4]);
        // By time of day, 09:00 before 12:00.
        EXPECT_EQ(step_sorted(MW_DMF_GET_FIRST_FILE_SORT_MODE, DCF_DATE_KIND_TM), 1);
        EXPECT_STREQ(name, clip[3]);
        EXPECT_EQ(step_sorted(MW_DMF_GET_NEXT_FILE_SORT_MODE, DCF_DATE_KIND_TM), 1);
        EXPECT_STREQ(name, clip[2]);
        EXPECT_EQ(step_sorted(MW_DMF_GET_NEXT_FILE_SORT_MODE, 3), -1) << "no such order";
        // Positions over the whole list.
        EXPECT_EQ(cmd(MW_DMF_GET_FILE_POS_DATE_MODE, 2, {2, w(clip[1])}), 2);
        // Positions count from 0 in the order 2, 3, 1, 4, which puts clip 1 at 2 and clip 4 at 3.
        // Position 4 is past the end: the command fails and leaves an empty name.
        EXPECT_EQ(cmd(MW_DMF_GET_FILE_AT_POS_DATE_MODE, 2, {2, 3, w(name), 0}), 1);
        EXPECT_STREQ(name, clip[4]);
        EXPECT_EQ(cmd(MW_DMF_GET_FILE_AT_POS_DATE_MODE, 2, {2, 4, w(name), 0}), -1);
        EXPECT_STREQ(name, "");
        EXPECT_EQ(cmd(MW_DMF_IS_LAST_FILE_DATE_MODE, 2, {2, w(clip[4])}), 1);
        EXPECT_EQ(cmd(MW_DMF_IS_FIRST_FILE_DATE_MODE, 2, {2, w(clip[2])}), 1);
        // Clip 3 is the earliest by time, but within 5 March the date mode goes by number, so clip
        // 2 comes before it.
        EXPECT_EQ(cmd(MW_DMF_IS_FIRST_FILE_DATE_MODE, 2, {2, w(clip[3])}), 0);
        // Setting the current file moves the starting point for browsing: the next one after clip
        // 3 is clip 1, the only clip of 6 March.
        EXPECT_EQ(cmd(MW_DMF_SET_CUR_FILE_DATE_MODE, 2, {2, w(clip[3])}), 0);
        EXPECT_EQ(step(MW_DMF_GET_NEXT_FILE_DATE_MODE), 1);
        EXPECT_STREQ(name, clip[1]);
        EXPECT_EQ(dmf_dcf_get_file_amount_date_mode(2), 4);
    });
}

TEST_F(Sort, DaysAreSegments)
{
    std::string img = days();
    run_card(img, [] {
        start_sorting(DCF_CFG_DATE_SORT | DCF_CFG_TIME_SORT);
        int32_t amount = 0, y = 0, m = 0, d = 0;
        EXPECT_EQ(cmd(MW_DMF_GET_DATE_SEG_AMOUNT, 2, {2, w(&amount)}), 0);
        EXPECT_EQ(amount, 3);
        struct {
            uint32_t code;
            int count, month, day;
        } walk[] = {{MW_DMF_GET_FIRST_DATE_SEG, 2, 3, 5}, {MW_DMF_GET_NEXT_DATE_SEG, 1, 3, 6},
                    {MW_DMF_GET_NEXT_DATE_SEG, 1, 3, 7}, {MW_DMF_GET_NEXT_DATE_SEG, 2, 3, 5},
                    {MW_DMF_GET_PREV_DATE_SEG, 1, 3, 7}, {MW_DMF_GET_CUR_DATE_SEG, 1, 3, 7},
                    {MW_DMF_GET_LAST_DATE_SEG, 1, 3, 7}};
        // The command returns the number of clips in the day it lands on, 2 for 5 March and 1 for
        // the others. The third step forward wraps from 7 March to 5 March, and the step back
        // wraps to 7 March again.
        for (auto &s : walk) {
            EXPECT_EQ(cmd(s.code, 2, {2, w(&y), w(&m), w(&d)}), s.count) << std::hex << s.code;
            EXPECT_EQ(y, 2026);
            EXPECT_EQ(m, s.month);
            EXPECT_EQ(d, s.day) << std::hex << s.code;
        }
        EXPECT_EQ(cmd(MW_DMF_SET_CUR_DATE_SEG, 2, {2, 2026, 3, 6}), 1);
        // The day was set without naming an order, yet the time order reports it too: both orders
        // share one current day.
        EXPECT_EQ(cmd(MW_DMF_GET_CUR_DATE_SEG_SORT_MODE, 2, {2, DCF_DATE_KIND_TM, w(&y), w(&m), w(&d)}), 1);
        EXPECT_EQ(d, 6);
        // Days are counted from 0 as well, so the third day is at 2. A date on which nothing was
        // recorded, such as 8 March, cannot be made current.
        EXPECT_EQ(cmd(MW_DMF_GET_DATE_SEG_POS, 2, {2, 2026, 3, 7}), 2);
        EXPECT_EQ(cmd(MW_DMF_SET_CUR_DATE_SEG, 2, {2, 2026, 3, 8}), -1);
        // The day of 5 March goes, with both its clips.
        EXPECT_EQ(cmd(MW_DMF_DEL_DATE_SEG_IMP, 2, {2, (uint32_t)fat_date(2026, 3, 5)}), 0);
        EXPECT_EQ(cmd(MW_DMF_GET_DATE_SEG_AMOUNT, 2, {2, w(&amount)}), 0);
        EXPECT_EQ(amount, 2);
        EXPECT_EQ(dcfu_file_exist(clip[2]), 0);
        EXPECT_EQ(dcfu_file_exist(clip[3]), 0);
        EXPECT_EQ(step(MW_DMF_GET_FIRST_FILE_DATE_MODE), 1);
        EXPECT_STREQ(name, clip[1]);
        // The root's ordinary file count has to follow too, from 4 down to 2, and not only the day
        // lists.
        EXPECT_EQ(cmd_value(MW_DMF_GET_FILE_AMOUNT, 2, 2), 2);
    });
    expect_clean(img);
}

TEST_F(Sort, ANewRecordingJoinsItsDayAndADeletionLeavesIt)
{
    std::string img = days();
    run_card(img, [] {
        start_sorting(DCF_CFG_DATE_SORT | DCF_CFG_TIME_SORT);
        const std::string p = record();
        ASSERT_EQ(p, "D:\\DCIM\\100ZELIV\\ZELI0005.MP4");
        EXPECT_EQ(dmf_dcf_get_file_amount_date_mode(2), 5);
        // The test gives the new recording no date, so any position in the list will do. What
        // matters is that the clip is found at all.
        EXPECT_GE(cmd(MW_DMF_GET_FILE_POS_DATE_MODE, 2, {2, w(p.c_str())}), 0);
        // Clip 1 is the only one of 6 March, so its deletion takes the count from 5 back to 4 and
        // removes the day itself.
        EXPECT_EQ(cmd(MW_DMF_DEL_FILE, 2, {2, w(clip[1])}), 0);
        EXPECT_EQ(dmf_dcf_get_file_amount_date_mode(2), 4);
        EXPECT_EQ(cmd(MW_DMF_GET_DATE_SEG_POS, 2, {2, 2026, 3, 6}), -1) << "6 March is gone";
    });
}

TEST_F(Sort, ListsFollowCyclicRecordingAndMovesOnTheRootOfAllTypes)
{
    std::string img = days();
    run_card(img, [] {
        mem_map_virtual.total = 0x10000000u;
        start_engine(3);
        dmf_dcf_config c = defaults();
        c.config_flags |= DCF_CFG_DATE_SORT | DCF_CFG_TIME_SORT;
        // With four files to a directory and clip 4 already there, the next number has no place
        // after it and starts again at 1, where clip 1 has to give way.
        c.max_file_num = 4;
        c.reuse_fid = 3;
        ASSERT_EQ(set_config(c), 0);
        const int32_t d6 = fat_date(2026, 3, 6), d7 = fat_date(2026, 3, 7);
        for (int ctx : {2, 3})
            ASSERT_EQ(read_list(list_path(ctx, d6, "_id")).size(), 1u) << ctx;
        // The next number wraps to 1: the clip of 6 March is recycled, and its day goes.
        ASSERT_EQ(create(), clip[1]);
        // The day had a single clip, so its list files go entirely instead of staying behind
        // empty. This holds for the number list and the time list, for root 2 as well as root 3.
        for (int ctx : {2, 3}) {
            EXPECT_EQ(dcfu_file_exist(list_path(ctx, d6, "_id").c_str()), 0) << ctx;
            EXPECT_EQ(dcfu_file_exist(list_path(ctx, d6, "_tm").c_str()), 0) << ctx;
        }
        // The day must also leave the segment table in memory, or browsing would still stop at a
        // day whose lists are gone.
        EXPECT_EQ(find_date_seg(dcf_date_ctx_of(2), d6), -1);
        // A move on the drive: the day keeps the object under its new number.
        ASSERT_EQ(cmd(MW_DMF_MOVE_FILE, 2, {2, w(clip[4]), w("D:\\DCIM\\101ZELIV\\ZELI0001.MP4")}), 0);
        // One record before the move and one after: the old number is replaced, not joined by a
        // second entry. The day stays 7 March although the directory changes from 100 to 101.
        for (int ctx : {2, 3}) {
            const std::vector<rec> l = read_list(list_path(ctx, d7, "_id"));
            ASSERT_EQ(l.size(), 1u) << ctx;
            EXPECT_EQ(l[0].id, video(101, 1)) << ctx;
            EXPECT_EQ(read_list(list_path(ctx, d7, "_tm")).size(), 1u) << ctx;
        }
        EXPECT_EQ(cmd(MW_DMF_GET_LAST_FILE_DATE_MODE, 3, {3, w(name), 0}), 1);
        EXPECT_STREQ(name, "D:\\DCIM\\101ZELIV\\ZELI0001.MP4");
    });
    expect_clean(img);
}

TEST_F(Sort, SharedNumberingListsImagesAndClipsTogether)
{
    std::string img = small_cluster_card();
    put_dated(img, "100ZELIV/ZELI0001.MP4", "2026-03-06 10:00:00");
    put_dated(img, "100ZELIV/ZELI0001.JPG", "2026-03-05 10:00:00");
    put_dated(img, "100ZELIV/ZELI0002.MP4", "2026-03-05 11:00:00");
    put_dated(img, "101ZELIV/ZELI0003.JPG", "2026-03-06 09:00:00");
    run_card(img, [] {
        mem_map_virtual.total = 0x10000000u;
        start_engine(2);
        // A fatal assertion inside a helper only returns from that helper. The wrapper ends this
        // body too, so nothing below runs without the image root.
        ASSERT_NO_FATAL_FAILURE(add_root(0));
        dmf_dcf_config c = defaults();
        c.config_flags |= DCF_CFG_SHARE_LAST | DCF_CFG_DATE_SORT | DCF_CFG_TIME_SORT;
        ASSERT_EQ(set_config(c), 0);
        // Within a day the directory and file number decide, whatever the type or the time: on 6
        // March the clip in 100 comes before the image in 101, although the image was taken an
        // hour earlier.
        const char *const order[] = {"D:\\DCIM\\100ZELIV\\ZELI0001.JPG", "D:\\DCIM\\100ZELIV\\ZELI0002.MP4",
                                     "D:\\DCIM\\100ZELIV\\ZELI0001.MP4", "D:\\DCIM\\101ZELIV\\ZELI0003.JPG"};
        EXPECT_EQ(cmd(MW_DMF_GET_FIRST_FILE_DATE_MODE, 3, {3, w(name), 0}), 1);
        EXPECT_STREQ(name, order[0]);
        // i % 4 turns the fourth step into order[0], which checks the wrap from the last entry to
        // the first.
        for (int i = 1; i <= 4; i++) {
            EXPECT_EQ(cmd(MW_DMF_GET_NEXT_FILE_DATE_MODE, 3, {3, w(name), 0}), 1);
            EXPECT_STREQ(name, order[i % 4]);
        }
        // 5 March through the combined list: its image and its clip go, 6 March stays whole.
        EXPECT_EQ(cmd(MW_DMF_DEL_DATE_SEG_IMP, 3, {3, (uint32_t)fat_date(2026, 3, 5)}), 0);
        EXPECT_EQ(dcfu_file_exist(order[0]), 0);
        EXPECT_EQ(dcfu_file_exist(order[1]), 0);
        EXPECT_EQ(dcfu_file_exist(order[2]), 1);
        EXPECT_EQ(dcfu_file_exist(order[3]), 1);
        // The command named root 3 only, but the day must also vanish from the lists of images (0)
        // and clips (2), since the files they pointed to are gone.
        for (int ctx : {0, 2, 3})
            EXPECT_EQ(find_date_seg(dcf_date_ctx_of(ctx), fat_date(2026, 3, 5)), -1) << ctx;
        EXPECT_EQ(cmd(MW_DMF_GET_FIRST_FILE_DATE_MODE, 2, {2, w(name), 0}), 1);
        EXPECT_STREQ(name, order[2]);
    });
    expect_clean(img);
}

TEST_F(Sort, SwitchingDateSortingOffKeepsTheTimeLists)
{
    std::string img = days();
    run_card(img, [] {
        // The engine starts with both sort modes off. Switching them on afterwards has to build
        // the lists from the recordings already on the card.
        start_sorting(0);
        ASSERT_EQ(cmd(MW_DMF_SET_DATE_SORT_MODE, 2, {1, 0}), 0);
        ASSERT_EQ(cmd(MW_DMF_SET_TIME_SORT_MODE, 2, {1, 0}), 0);
        const int32_t d5 = fat_date(2026, 3, 5);
        EXPECT_EQ(read_list(list_path(2, d5, "_id")).size(), 2u);
        EXPECT_EQ(read_list(list_path(2, d5, "_tm")).size(), 2u);
        ASSERT_EQ(cmd(MW_DMF_SET_DATE_SORT_MODE, 2, {0, 0}), 0);
        EXPECT_EQ(dcfu_file_exist(list_path(2, d5, "_id").c_str()), 0);
        EXPECT_EQ(read_list(list_path(2, d5, "_tm")).size(), 2u);
        // The state in memory serves both modes, so it stays as long as one of them is on. Only
        // the number order is refused now, while the time order still answers.
        EXPECT_NE(G_dcf->date_info, nullptr);
        EXPECT_EQ(step_sorted(MW_DMF_GET_FIRST_FILE_SORT_MODE, DCF_DATE_KIND_TM), 1);
        EXPECT_STREQ(name, clip[3]);
        EXPECT_EQ(step_sorted(MW_DMF_GET_FIRST_FILE_SORT_MODE, DCF_DATE_KIND_ID), -1);
        ASSERT_EQ(cmd(MW_DMF_SET_TIME_SORT_MODE, 2, {0, 0}), 0);
        // With the second mode off as well, nothing uses the state: the pointer is null again and
        // the MISC directory has left the card.
        EXPECT_EQ(G_dcf->date_info, nullptr);
        EXPECT_EQ(dcfu_dir_exist("D:\\MISC"), 0);
        EXPECT_EQ(step(MW_DMF_GET_FIRST_FILE_DATE_MODE), -1);
    });
    expect_clean(img);
}

TEST_F(Sort, EveryOperationNeedsEnoughMemory)
{
    std::string img = days();
    run_card(img, [this] {
        start_sorting(DCF_CFG_DATE_SORT | DCF_CFG_TIME_SORT);
        // Lowered only after sorting has started, so the lists exist and the memory size alone can
        // be the reason for each refusal.
        mem_map_virtual.total = 0x4000000u;   // 64 MiB
        const std::string date = "Date Sorting only apply to 1GB Platform";
        const std::string sort = "Date Sorting only apply to Platform larger than 1GB";
        int32_t out[3];
        const uint32_t o = w(out), pname = w(name), path = w(clip[1]);
        struct {
            uint32_t code;
            std::vector<uint32_t> p;
            std::string text;
        } ops[] = {
            {MW_DMF_SET_DATE_SORT_MODE, {1, 0}, "Date Sorting only apply to Platform larger than 1GB ram"},
            {MW_DMF_SET_TIME_SORT_MODE, {1, 0}, "Time Sorting only apply to 1GB Platform"},
            {MW_DMF_SET_CUR_DATE_SEG, {2, 2026, 3, 5}, date},
            {MW_DMF_GET_CUR_DATE_SEG, {2, o, o, o}, date},
            {MW_DMF_GET_NEXT_DATE_SEG, {2, o, o, o}, date},
            {MW_DMF_GET_PREV_DATE_SEG, {2, o, o, o}, date},
            {MW_DMF_GET_FIRST_DATE_SEG, {2, o, o, o}, date},
            {MW_DMF_GET_LAST_DATE_SEG, {2, o, o, o}, date},
            {MW_DMF_GET_DATE_SEG_POS, {2, 2026, 3, 5}, date},
            {MW_DMF_GET_DATE_SEG_AMOUNT, {2, o}, date},
            {MW_DMF_SET_CUR_FILE_DATE_MODE, {2, path}, date},
            {MW_DMF_GET_CUR_FILE_DATE_MODE, {2, pname, 0}, date},
            {MW_DMF_GET_NEXT_FILE_DATE_MODE, {2, pname, 0}, date},
            {MW_DMF_GET_PREV_FILE_DATE_MODE, {2, pname, 0}, date},
            {MW_DMF_GET_FIRST_FILE_DATE_MODE, {2, pname, 0}, date},
            {MW_DMF_GET_LAST_FILE_DATE_MODE, {2, pname, 0}, date},
            {MW_DMF_IS_FIRST_FILE_DATE_MODE, {2, path}, date},
            {MW_DMF_IS_LAST_FILE_DATE_MODE, {2, path}, date},
            {MW_DMF_GET_FILE_POS_DATE_MODE, {2, path}, date},
            {MW_DMF_GET_FILE_AT_POS_DATE_MODE, {2, 0, pname, 0}, date},
            {MW_DMF_DEL_DATE_SEG, {2, (uint32_t)-22, 3, 5}, date},
            {MW_DMF_DEL_ALL_DATE_SEG, {}, date},
            {MW_DMF_DEL_DATE_SEG_IMP, {2, (uint32_t)fat_date(2026, 3, 5)}, date},
            {MW_DMF_SET_CUR_DATE_SEG_SORT_MODE, {2, 1, 2026, 3, 5}, sort},
            {MW_DMF_GET_CUR_DATE_SEG_SORT_MODE, {2, 1, o, o, o}, sort},
            {MW_DMF_GET_NEXT_DATE_SEG_SORT_MODE, {2, 1, o, o, o}, sort},
            {MW_DMF_GET_PREV_DATE_SEG_SORT_MODE, {2, 1, o, o, o}, sort},
            {MW_DMF_GET_FIRST_DATE_SEG_SORT_MODE, {2, 1, o, o, o}, sort},
            {MW_DMF_GET_LAST_DATE_SEG_SORT_MODE, {2, 1, o, o, o}, sort},
            {MW_DMF_SET_CUR_FILE_SORT_MODE, {2, 1, path}, sort},
            {MW_DMF_GET_CUR_FILE_SORT_MODE, {2, 1, pname, 0}, sort},
            {MW_DMF_GET_NEXT_FILE_SORT_MODE, {2, 1, pname, 0}, sort},
            {MW_DMF_GET_PREV_FILE_SORT_MODE, {2, 1, pname, 0}, sort},
            {MW_DMF_GET_FIRST_FILE_SORT_MODE, {2, 1, pname, 0}, sort},
            {MW_DMF_GET_LAST_FILE_SORT_MODE, {2, 1, pname, 0}, sort},
            {MW_DMF_IS_FIRST_FILE_SORT_MODE, {2, 1, path}, sort},
            {MW_DMF_IS_LAST_FILE_SORT_MODE, {2, 1, path}, sort},
            {MW_DMF_GET_FILE_POS_SORT_MODE, {2, 1, path}, sort},
            {MW_DMF_GET_FILE_AT_POS_SORT_MODE, {2, 1, 0, pname, 0}, sort},
        };
        for (auto &op : ops) {
            // The log keeps growing, so its length before the command marks where this command's
            // own output begins. Without that, a message from an earlier row could satisfy the
            // check.
            const size_t before = log().size();
            // Eight zeroed words for each command. The longest row fills five, and the rest stay
            // 0.
            uint32_t block[8] = {};
            for (size_t i = 0; i < op.p.size(); i++)
                block[i] = op.p[i];
            const uint32_t id[2] = {0, 2};
            // This command takes the root type itself in place of the parameter address, so its
            // row has no words and 2 is passed as the pointer.
            uint32_t *param = op.code == MW_DMF_DEL_ALL_DATE_SEG ? reinterpret_cast<uint32_t *>(2) : block;
            EXPECT_EQ(mw_dmf_cmd(op.code, id, param), -1) << std::hex << op.code;
            const std::string said = log().substr(before);
            EXPECT_NE(said.find(op.text), std::string::npos) << std::hex << op.code << ": " << said;
        }
        EXPECT_EQ(dmf_dcf_get_file_amount_date_mode(2), -1);
        // Clip 2 belongs to 5 March, the day that the delete commands in the table name.
        EXPECT_EQ(dcfu_file_exist(clip[2]), 1) << "nothing deleted";
    });
}

TEST_F(Sort, SegmentAmountOfRootType4IsRefused)
{
    std::string img = days();
    run_card(img, [this] {
        start_sorting(DCF_CFG_DATE_SORT);
        // A value no real answer would give here, as the card has three days. Finding 7 afterwards
        // shows that the refused call did not write to its output.
        int32_t amount = 7;
        EXPECT_EQ(dmf_dcf_get_date_seg_amount(4, &amount), -1);
        EXPECT_EQ(amount, 7);
        EXPECT_NE(log().find("dmf_dcf_get_date_seg_amount: Invalid Input parameter"), std::string::npos);
    });
}

}  // namespace
