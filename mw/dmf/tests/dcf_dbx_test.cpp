// The date-sorted lists on a card: the table of days and its limit, insertion order, stepping
// round the days, deletion of a day that keeps locked recordings, a write-protected card, the
// bulk rebuild against an independent stable sort, and list files whose ids are out of range.

#include <algorithm>
#include <random>

#include "dcf_date_fixture.h"

using namespace dcfdate;

namespace {

// Checks the lists of recordings kept on the card for each day, one file ordered by id and, with
// time sorting on, one ordered by time key. Records enter singly through
// insert_to_date_seg_fdate(), which updates the lists at once, or in bulk through
// add_to_date_sort(), whose scratch records become lists when dcf_sort_date_file() runs. The tests
// read the list files back and compare them with the table of days and the stepping calls. Sorting
// has to be started before ctx() and dctx() are used, as both ask the engine for its present
// state.
dcf_ctx *ctx() { return dcfu_get_active_ctx(); }
// The default 2 is the root type that start_sorting() starts, and also the number in the directory
// name D-2.
dcf_date_ctx *dctx(int i = 2) { return dcf_date_ctx_of(i); }

// 257 distinct days, by month and day from 2020 on.
int32_t nth_day(int i) { return fat_date(2020 + i / (12 * 28), 1 + (i / 28) % 12, 1 + i % 28); }

TEST_F(Dated, The257thDayIsRefusedInEveryPath)
{
    std::string img = small_cluster_card();
    run_card(img, [this] {
        start_sorting(DCF_CFG_DATE_SORT);
        dcf_ctx *c = ctx();
        ASSERT_NE(dctx(), nullptr);
        // Each insertion brings a new day as well as a new file, so 256 of them fill the table
        // exactly.
        for (int i = 0; i < 256; i++)
            ASSERT_EQ(insert_to_date_seg_fdate(c, dctx(), (int32_t)video(100, i + 1), nth_day(i), 0), 0) << i;
        // Day 256 is 4 October 2020: 256 / 28 = 9 gives month 10, and the remainder 4 makes it the
        // day after the third, counted from 1 as 1 + 4 = 5.
        EXPECT_EQ(insert_to_date_seg_fdate(c, dctx(), (int32_t)video(100, 300), nth_day(256), 0), -1);
        EXPECT_NE(log().find("add_to_date_sort_cache: date_table full"), std::string::npos);
        EXPECT_EQ(get_date_seg_amount(c, dctx()), 256);
        // A day already listed still takes objects.
        EXPECT_EQ(insert_to_date_seg_fdate(c, dctx(), (int32_t)video(100, 301), nth_day(5), 0), 0);
        // The table rebuilt from the names: a 257th list file is one too many.
        ff_file *f = ff_fopen(list_path(2, nth_day(256), "_id").c_str(), "w");
        ASSERT_NE(f, nullptr);
        ff_fclose(f);
        EXPECT_EQ(refresh_date_sort_table(dctx()), -1);
        EXPECT_NE(log().find("refresh_date_sort_table: Exceed tabele size(256)"), std::string::npos);
        // The bulk path.
        ASSERT_EQ(reset_date_sort_ctx(c, dctx()), 0);
        for (int i = 0; i < 256; i++)
            ASSERT_GT(add_to_date_sort(c, dctx(), (int32_t)video(101, i + 1), nth_day(i), 0), 0) << i;
        EXPECT_EQ(add_to_date_sort(c, dctx(), (int32_t)video(101, 300), nth_day(256), 0), -1);
        EXPECT_NE(log().find("date_table full"), std::string::npos);
        // The result is the number of records held: 256 accepted ones plus this one. The refused
        // record was not counted.
        EXPECT_EQ(add_to_date_sort(c, dctx(), (int32_t)video(101, 301), nth_day(7), 0), 258 - 1);
    });
}

TEST_F(Dated, EqualTimeKeysKeepTheirArrivalOrder)
{
    std::string img = small_cluster_card();
    run_card(img, [] {
        start_sorting(DCF_CFG_DATE_SORT | DCF_CFG_TIME_SORT);
        const int32_t day = fat_date(2026, 3, 5);
        const uint32_t t = 0x50000000u;
        // Four records share the key t, one is earlier and one later. Their ids arrive out of
        // order, so arrival order and id order cannot be mistaken for each other.
        const rec in[] = {{video(100, 5), t}, {video(100, 3), t}, {video(100, 7), t - 0x10000}, {video(100, 4), t},
                          {video(100, 6), t + 1}, {video(100, 2), t}};
        for (const rec &r : in)
            ASSERT_EQ(insert_to_date_seg_fdate(ctx(), dctx(), (int32_t)r.id, day, r.tkey), 0);
        // An id already listed changes neither list.
        ASSERT_EQ(insert_to_date_seg_fdate(ctx(), dctx(), (int32_t)video(100, 3), day, 1), 0);
        // Object 7 has the earliest key and 6 the latest; between them 5, 3, 4 and 2 stand as they
        // arrived.
        const std::vector<rec> by_time = {in[2], in[0], in[1], in[3], in[5], in[4]};
        EXPECT_EQ(read_list(list_path(2, day, "_tm")), by_time);
        const std::vector<rec> by_id = {in[5], in[1], in[3], in[0], in[4], in[2]};
        EXPECT_EQ(read_list(list_path(2, day, "_id")), by_id);
    });
}

TEST_F(Dated, SteppingPastTheLastDayGoesRoundToTheFirst)
{
    std::string img = small_cluster_card();
    run_card(img, [this] {
        start_sorting(DCF_CFG_DATE_SORT);
        const int32_t d1 = fat_date(2026, 3, 5), d2 = fat_date(2026, 4, 1);
        // The later day goes in first, so the table has to put the days in order itself.
        ASSERT_EQ(insert_to_date_seg_fdate(ctx(), dctx(), (int32_t)video(100, 9), d2, 0), 0);
        ASSERT_EQ(insert_to_date_seg_fdate(ctx(), dctx(), (int32_t)video(100, 1), d1, 0), 0);
        ASSERT_EQ(insert_to_date_seg_fdate(ctx(), dctx(), (int32_t)video(100, 2), d1, 0), 0);
        int32_t date = 0;
        // The return value is the number of recordings of the day, 1 for d2 and 2 for d1 further
        // down.
        EXPECT_EQ(get_last_date_seg_fdate(ctx(), dctx(), &date, DCF_DATE_KIND_ID), 1);
        EXPECT_EQ(date, d2);
        EXPECT_EQ(get_first_file_date_seg(ctx(), dctx(), DCF_DATE_KIND_ID), (int32_t)video(100, 9));
        // The only record of d2 is its first and its last, so the next step has to leave the day,
        // and after the last day comes d1.
        EXPECT_EQ(is_last_file_date_seg(ctx(), dctx(), DCF_DATE_KIND_ID), 1);
        EXPECT_EQ(get_next_file_date_seg(ctx(), dctx(), DCF_DATE_KIND_ID), (int32_t)video(100, 1));
        EXPECT_EQ(get_curr_date_seg_fdate(ctx(), dctx(), &date, DCF_DATE_KIND_ID), 2);
        EXPECT_EQ(date, d1);
        EXPECT_EQ(get_next_file_date_seg(ctx(), dctx(), DCF_DATE_KIND_ID), (int32_t)video(100, 2));
        // And backwards from the first record of the first day to the last of the last.
        EXPECT_EQ(get_prev_file_date_seg(ctx(), dctx(), DCF_DATE_KIND_ID), (int32_t)video(100, 1));
        // Object 1 is the first record of the first day, so going back leads to object 9 on the
        // last day.
        EXPECT_EQ(get_prev_file_date_seg(ctx(), dctx(), DCF_DATE_KIND_ID), (int32_t)video(100, 9));
        // The position is on d2 again, so the next day is once more d1.
        EXPECT_EQ(get_next_date_seg_fdate(ctx(), dctx(), &date, DCF_DATE_KIND_ID), 2);
        EXPECT_EQ(date, d1);
        ASSERT_EQ(get_last_file_date_seg(ctx(), dctx(), DCF_DATE_KIND_ID), (int32_t)video(100, 2));
        ASSERT_EQ(dump_date_seg(ctx(), dctx(), DCF_DATE_KIND_ID), 0);
        const std::string said = log();
        EXPECT_NE(said.find("Date: 2026-3-5"), std::string::npos);
        // Positions in the dump count from 0: the current file 1 is the second record of the day,
        // object 2.
        EXPECT_NE(said.find("====> the curr file 1 @[" + std::to_string(d1) + "]->" +
                            std::to_string(video(100, 2))),
                  std::string::npos);
        EXPECT_NE(said.find("<==== the first file 0 @[" + std::to_string(d1) + "]->" +
                            std::to_string(video(100, 1))),
                  std::string::npos);
    });
}

TEST_F(Dated, DeletingADayKeepsItsLockedRecordings)
{
    std::string img = small_cluster_card();
    // 5 March: all locked; 6 March: one locked, one not.
    put_dated(img, "100ZELIV/ZELI0001.MP4!", "2026-03-05 10:00:00");
    put_dated(img, "100ZELIV/ZELI0002.MP4!", "2026-03-05 11:00:00");
    put_dated(img, "100ZELIV/ZELI0003.MP4!", "2026-03-06 10:00:00");
    put_dated(img, "100ZELIV/ZELI0004.MP4", "2026-03-06 11:00:00");
    put_dated(img, "100ZELIV/ZELI0004.THM", "2026-03-06 11:00:00");
    run_card(img, [] {
        start_sorting(DCF_CFG_DATE_SORT | DCF_CFG_TIME_SORT);
        const int32_t d5 = fat_date(2026, 3, 5), d6 = fat_date(2026, 3, 6);
        ASSERT_EQ(get_date_seg_amount(ctx(), dctx()), 2);
        // Four objects, although five files were copied: the thumbnail belongs to object 4.
        ASSERT_EQ(cmd_value(MW_DMF_GET_FILE_AMOUNT, 2, 2), 4);
        struct {
            int32_t day;
            // The expected lists are read before anything is deleted. On 6 March only record 0 is
            // kept; the list is ordered by id, so that is the locked object 3.
            std::vector<rec> kept;
        } cases[] = {{d5, read_list(list_path(2, d5, "_id"))}, {d6, {read_list(list_path(2, d6, "_id"))[0]}}};
        ASSERT_EQ(cases[0].kept.size(), 2u);
        for (auto &k : cases) {
            EXPECT_EQ(delete_files_in_one_date_seg_fdate(ctx(), dctx(), k.day, DCF_DATE_KIND_ID), 0);
            EXPECT_GE(find_date_seg(dctx(), k.day), 0) << "the day stays";
            EXPECT_EQ(read_list(list_path(2, k.day, "_id")), k.kept);
            // The same records serve for the time list, since on both days the smaller id also has
            // the earlier time.
            EXPECT_EQ(read_list(list_path(2, k.day, "_tm")), k.kept);
        }
        EXPECT_EQ(dcfu_file_exist("D:\\DCIM\\100ZELIV\\ZELI0004.MP4"), 0);
        EXPECT_EQ(dcfu_file_exist("D:\\DCIM\\100ZELIV\\ZELI0004.THM"), 0);
        // Only object 4 went, its clip and thumbnail together: 4 - 1 = 3.
        EXPECT_EQ(cmd_value(MW_DMF_GET_FILE_AMOUNT, 2, 2), 3);
    });
    auto r = run("mdir -b " + m(img) + " ::/DCIM/100ZELIV");
    EXPECT_NE(r.text.find("ZELI0001.MP4"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("ZELI0003.MP4"), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find("ZELI0004"), std::string::npos) << r.text;
    expect_clean(img);
}

// Cards the lists cannot live on: each stops them, and nothing is written to it.
struct unfit {
    const char *what;
    // Takes the place of the card driver's status function, which is why the lambdas in the table
    // capture nothing.
    int (*status)(scardmgr_status *);
    // The reason that must be found in the context's flags once the lists are stopped.
    uint32_t off;
    const char *text;
};

const unfit unfit_cards[] = {
    {"protected",
     [](scardmgr_status *s) {
         // Starting from the usual status leaves one field as the only difference, so the refusal
         // can be traced to it.
         cardtest::slot_status<0>(s);
         s->write_protected = 1;
         return 0;
     },
     DCF_DATE_OFF_WP, "init_date_sort_file: slot(3) is Write protected"},
    {"no file system",
     [](scardmgr_status *s) {
         cardtest::slot_status<0>(s);
         s->fs_type = 0;
         return 0;
     },
     DCF_DATE_OFF_CARD, "init_date_sort_file: slot(3) has no file system"},
    {"missing",
     [](scardmgr_status *s) {
         cardtest::slot_status<0>(s);
         s->present = 0;
         return 0;
     },
     DCF_DATE_OFF_CARD, "init_date_sort_file: no card in slot(3)"},
};

// Adds the table row to the dated fixture; the one test below runs once for each unfit card.
class Unfit : public Dated, public ::testing::WithParamInterface<unfit> {};

TEST_P(Unfit, CardStopsTheListsAndIsLeftAsItWas)
{
    std::string img = small_cluster_card();
    put_dated(img, "100ZELIV/ZELI0001.MP4", "2026-03-05 10:00:00");
    run_card(img, [this] {
        // The status has to be swapped before sorting is started, because the card is examined
        // during that start.
        cardtest::slot(0).drv.status = GetParam().status;
        start_sorting(DCF_CFG_DATE_SORT | DCF_CFG_TIME_SORT);
        EXPECT_NE(log().find(GetParam().text), std::string::npos);
        EXPECT_NE(log().find("Disabling Date sort mode due to initialize fail!!"), std::string::npos);
        dcf_ctx *c = ctx();
        EXPECT_EQ(c->flags & DCF_DATE_OFF_MASK, GetParam().off);
        // The flags are cleared in the engine's configuration too, so time sorting goes off
        // together with date sorting.
        EXPECT_EQ(G_dcf->config.config_flags & (DCF_CFG_DATE_SORT | DCF_CFG_TIME_SORT), 0u);
        const int32_t d = fat_date(2026, 3, 5);
        // Single insertion, bulk addition, deletion and stepping must each refuse by themselves
        // while the lists are stopped.
        EXPECT_EQ(insert_to_date_seg_fdate(c, dctx(), (int32_t)video(100, 2), d, 0), -1);
        EXPECT_EQ(add_to_date_sort(c, dctx(), (int32_t)video(100, 2), d, 0), -1);
        EXPECT_EQ(delete_files_in_one_date_seg_fdate(c, dctx(), d, DCF_DATE_KIND_ID), -1);
        EXPECT_EQ(get_first_date_seg_fdate(c, dctx(), nullptr, DCF_DATE_KIND_ID), -1);
        // Switched on again on the same card: the commands still refuse.
        ASSERT_EQ(cmd(MW_DMF_SET_DATE_SORT_MODE, 2, {1, 0}), 0);
        char name[128];
        EXPECT_EQ(cmd(MW_DMF_GET_FIRST_FILE_DATE_MODE, 2, {2, w(name), 0}), -1);
        EXPECT_STREQ(name, "");
    });
    auto r = run("mdir -/ -b " + m(img));
    EXPECT_NE(r.text.find("ZELI0001.MP4"), std::string::npos) << "never formatted: " << r.text;
    // Without a MISC directory on the image, no list can have been started there.
    EXPECT_EQ(r.text.find("MISC"), std::string::npos) << r.text;
}

INSTANTIATE_TEST_SUITE_P(Cards, Unfit, ::testing::ValuesIn(unfit_cards),
                         [](const ::testing::TestParamInfo<unfit> &i) {
                             // Test names may hold only letters, digits and underscores, so "no
                             // file system" becomes no_file_system.
                             std::string n = i.param.what;
                             for (char &ch : n)
                                 if (ch == ' ')
                                     ch = '_';
                             return n;
                         });

TEST_F(Dated, BulkRebuildAgreesWithAStableSort)
{
    std::string img = small_cluster_card();
    run_card(img, [] {
        start_sorting(DCF_CFG_DATE_SORT | DCF_CFG_TIME_SORT);
        dcf_ctx *c = ctx();
        const int32_t days[3] = {fat_date(2026, 1, 2), fat_date(2025, 12, 31), fat_date(2026, 1, 3)};
        // A fixed seed gives the same arrivals on each run, so a failure can be repeated.
        std::mt19937 rng(20);
        std::vector<uint32_t> ids;
        for (int d = 100; d < 103; d++)
            for (int f = 1; f <= 150; f++)
                ids.push_back(video(d, f));
        std::shuffle(ids.begin(), ids.end(), rng);
        // Few distinct times, so that most keys are equal: 150 records a day, 64 per sort buffer.
        std::vector<std::pair<int32_t, rec>> arrivals;
        for (size_t i = 0; i < ids.size(); i++) {
            const int32_t day = days[rng() % 3];
            // Four values in the upper half and two in the lower give 8 different keys for 450
            // records.
            const uint32_t tkey = (uint32_t)(rng() % 4) << 16 | (uint32_t)(rng() % 2);
            arrivals.push_back({day, rec{ids[i], tkey}});
            // The return value is the running count of records, across all three days.
            ASSERT_EQ(add_to_date_sort(c, dctx(), (int32_t)ids[i], day, tkey), (int)i + 1);
        }
        ASSERT_EQ(dcf_sort_date_file(c), 0);
        for (int32_t day : days) {
            std::vector<rec> mine;
            for (auto &a : arrivals)
                if (a.first == day)
                    mine.push_back(a.second);
            // A sort buffer holds 64 records, so a day with more cannot be sorted in one go and
            // its runs have to be merged.
            ASSERT_GT(mine.size(), 64u) << "the day needs several runs";
            std::vector<rec> by_id = mine, by_time = mine;
            // The ids are unique, so this order has no ties; the time order below does, and only a
            // stable sort keeps equal keys as they arrived.
            std::stable_sort(by_id.begin(), by_id.end(), [](const rec &a, const rec &b) { return (int32_t)a.id < (int32_t)b.id; });
            std::stable_sort(by_time.begin(), by_time.end(), [](const rec &a, const rec &b) { return a.tkey < b.tkey; });
            EXPECT_EQ(read_list(list_path(2, day, "_id")), by_id) << day;
            EXPECT_EQ(read_list(list_path(2, day, "_tm")), by_time) << day;
        }
        // Only the six lists are left: the scratch file and the runs are gone.
        int n = 0;
        static ff_find f;
        for (int e = ff_fsfirst("D:\\MISC\\D-2\\*.*", 0x61, &f); e == 0; e = ff_fsnext(&f))
            n++;
        // Three days with an _id and a _tm list each.
        EXPECT_EQ(n, 6);
        EXPECT_EQ(dctx()->seg_count, 3);
        // The second entry of days, 31 December 2025, is the earliest. Its key 23455 is below the
        // 23586 of 2 January 2026, so keys in rising order are days in calendar order.
        EXPECT_EQ(dctx()->date_table[0], days[1]);
    });
}

TEST_F(Dated, ScratchRecordsAreTakenBackFromTheBufferAndTheFile)
{
    std::string img = small_cluster_card();
    run_card(img, [] {
        start_sorting(DCF_CFG_DATE_SORT);
        dcf_ctx *c = ctx();
        const int32_t day = fat_date(2026, 3, 5);
        // After record 400 the first 341 are in the scratch file and the later ones still in
        // memory, which gives the two deletions below one case each.
        for (int f = 1; f <= 400; f++)   // 341 records fill the buffer once
            ASSERT_EQ(add_to_date_sort(c, dctx(), (int32_t)video(100, f), day, 0), f);
        EXPECT_EQ(del_from_date_sort(c, dctx(), (int32_t)video(100, 399)), 399);   // still buffered
        EXPECT_EQ(del_from_date_sort(c, dctx(), (int32_t)video(100, 10)), 398);    // written out
        // A record already taken back is not found again, and the count stays at 398.
        EXPECT_EQ(del_from_date_sort(c, dctx(), (int32_t)video(100, 10)), -1);
        EXPECT_EQ(add_to_date_sort(c, dctx(), (int32_t)video(100, 401), day, 0), 399);
        ASSERT_EQ(dcf_sort_date_file(c), 0);
        std::vector<rec> want;
        // The gaps left by 10 and 399 must not reach the finished list, nor may their neighbours
        // be lost.
        for (int f = 1; f <= 401; f++)
            if (f != 10 && f != 399)
                want.push_back(rec{video(100, f), 0});
        EXPECT_EQ(read_list(list_path(2, day, "_id")), want);
        // The scratch file is removed once the lists are built.
        EXPECT_EQ(dcfu_file_exist("D:\\MISC\\D-2\\rtmp.DEL"), 0);
    });
}

TEST_F(Dated, ListsWithIdsOutOfRangeAreRefused)
{
    std::string img = small_cluster_card();
    put_dated(img, "100ZELIV/ZELI0001.MP4", "2026-03-05 10:00:00");
    run_card(img, [this] {
        start_sorting(DCF_CFG_DATE_SORT);
        const int32_t day = fat_date(2026, 3, 5);
        const std::string list = list_path(2, day, "_id");
        // A crafted list: a real object beside ids of directory 5, file 0 and no index at all.
        const uint32_t bad[] = {video(5, 1), video(100, 0), 0x7fffffffu};
        for (uint32_t b : bad) {
            ff_file *f = ff_fopen(list.c_str(), "w");
            ASSERT_NE(f, nullptr);
            uint8_t recs[16] = {};
            const uint32_t good = video(100, 1);
            // Ids are stored with the low byte first, in 8-byte records, so the second id starts
            // at byte 8. The time keys stay 0.
            for (int i = 0; i < 4; i++) {
                recs[i] = (uint8_t)(good >> (8 * i));
                recs[8 + i] = (uint8_t)(b >> (8 * i));
            }
            ASSERT_EQ(ff_fwrite(recs, 1, 16, f), 16u);
            ff_fclose(f);
            // The list was changed behind the engine's back, so the table has to be read again
            // from the card.
            ASSERT_EQ(refresh_date_sort_table(dctx()), 0);
            ASSERT_EQ(find_date_seg(dctx(), day), 0);
            // The valid record comes first in the list, yet its clip survives: one bad id makes
            // the whole deletion fail before a file is touched.
            EXPECT_EQ(delete_files_in_one_date_seg_fdate(ctx(), dctx(), day, DCF_DATE_KIND_ID), -1) << b;
            EXPECT_EQ(dcfu_file_exist("D:\\DCIM\\100ZELIV\\ZELI0001.MP4"), 1) << "nothing deleted";
            EXPECT_EQ(read_list(list).size(), 2u) << "the list is left as it was";
            // Reading by position refuses only the bad record; the good one at position 0 can
            // still be reached.
            EXPECT_EQ(get_file_at_pos_date_seg(ctx(), dctx(), 1, DCF_DATE_KIND_ID), -1) << b;
            EXPECT_EQ(get_first_file_date_seg(ctx(), dctx(), DCF_DATE_KIND_ID), (int32_t)video(100, 1));
        }
        EXPECT_NE(log().find("invalid id 0x"), std::string::npos);
        // Names that are no day are not taken into the table.
        for (const char *n : {"D:\\MISC\\D-2\\99999_id.DBX", "D:\\MISC\\D-2\\23040_id.DBX"}) {
            // 99999 is more than a 16-bit FAT date can hold. 23040 is 45 << 9, the year 2025 with
            // month 0 and day 0.
            ff_file *f = ff_fopen(n, "w");
            ff_fclose(f);
        }
        // Such names are passed over without an error, so the table still holds just the one real
        // day.
        ASSERT_EQ(refresh_date_sort_table(dctx()), 0);
        EXPECT_EQ(dctx()->seg_count, 1);
    });
}

}  // namespace
