// Object tables: index bounds, number searches, directory searches, bookkeeping on add and
// delete, the playback window and positions.

#include "dcf_world.h"

using namespace dcftest;

namespace {

// Exercises the in-memory bookkeeping of a DCF root: how directory and file numbers pack into one
// index, which numbers a table holds as taken, which directories exist, and the counters that adds
// and deletes keep in step. Each test hands its body to run(), which starts it as a task on the
// board; the body calls init() for a fresh engine picture and then root() to hang a root with its
// tables on it. The later tests change the state through add, delete and select calls and then
// read the fields of the root and its tables directly. Directories that sit in no table are loaded
// by fake_loader from card_picture().
class DcfTable : public DcfCore {};

TEST_F(DcfTable, IndexEncodingAndBounds)
{
    run([&] {
        // init() has to come before root(): it sets G_dcf and marks every configured root as -1,
        // which would wipe out the entry root() makes.
        w.init();
        dcfr *r = w.root(DCF_RTYPE_VIDEO);
        // Worked value: 100 * 0x20000 + 1 is 0x00c80001, and 0x40000000 is added on top. The
        // bounds table below refuses the same number without that top bit.
        EXPECT_EQ(dcf_make_index(100, 1), 0x40c80001);
        EXPECT_EQ(dcf_index_dnum(dcf_make_index(999, 9999)), 999);
        EXPECT_EQ(dcf_index_fnum(dcf_make_index(999, 9999)), 9999);
        // Indexes compare as plain integers, directory first and file second. The maximum and
        // minimum tracking in fake_loader and World::card() depends on this order.
        EXPECT_LT(dcf_make_index(100, 9999), dcf_make_index(101, 1));
        // The rows sit on both sides of each limit: directories 100 to 999, files 1 to 9999. File
        // number 0 passes only with DCF_CFG_FNUM0 set, and an index with the sign bit set is
        // refused although its lower bits are valid.
        struct Case { int32_t index; bool fnum0_flag; int expect; } cases[] = {
            {dcf_make_index(100, 1), false, 0},
            {dcf_make_index(999, 9999), false, 0},
            {dcf_make_index(100, 0), false, -1},
            {dcf_make_index(100, 0), true, 0},
            {dcf_make_index(99, 1), false, -1},
            {dcf_make_index(100, 10000), false, -1},
            {dcf_make_index(1000, 1), false, -1},
            {(int32_t)(0x80000000u | (uint32_t)dcf_make_index(100, 1)), false, -1},
            {0x00c80001, false, -1},
        };
        for (const Case &c : cases) {
            // The whole flag word is rewritten for each row, so that the one row with
            // DCF_CFG_FNUM0 does not leak into the rows after it.
            w.g.config.config_flags = c.fnum0_flag ? (DCF_CFG_DEFAULT | DCF_CFG_FNUM0) : DCF_CFG_DEFAULT;
            EXPECT_EQ(dcfu_check_index_bound(r, c.index), c.expect) << std::hex << c.index;
        }
    });
}

TEST_F(DcfTable, NumberSearches)
{
    run([&] {
        w.init();
        dcft *t = dcfu_create_single_dir_info(dcf_fidx_tbl_size(4));
        ASSERT_NE(t, nullptr);
        // Four digits give 10000 numbers, 0 to 9999, at one bit each: 10000 / 8 = 1250 bytes.
        EXPECT_EQ(t->fidx_tbls_size, 1250);
        t->dnum = 100;
        enum Fn { NextFree, PrevFree, NextUsed, PrevUsed, Last, NextFreeIdx };
        // The start number is exclusive: with 5 taken and 6 reserved, NextFree from 4 tries 5,
        // then 6, and returns 7. Last ignores it. A failed search gives -1, but Last on an empty
        // table gives 0.
        struct Case {
            std::vector<int> taken, forbid, invalid;
            uint8_t dupli, reserve;
            Fn fn;
            int from, expect;
        } cases[] = {
            {{1, 2, 3, 4, 5, 6, 7, 8}, {}, {}, 0, 0, NextFree, 0, 9},       // a full byte is skipped
            {{9999}, {}, {}, 0, 0, NextFree, 9998, -1},                     // nothing past 9999
            {{9, 10, 11, 12, 13, 14, 15, 16}, {}, {}, 0, 0, PrevFree, 17, 8},  // backward over a full byte
            {{8}, {}, {}, 0, 0, PrevFree, 9, 7},
            {{}, {}, {}, 0, 0, PrevFree, 1, -1},
            {{20}, {}, {}, 0, 0, NextUsed, 0, 20},
            {{3, 20}, {}, {}, 0, 0, PrevUsed, 20, 3},
            {{5, 9999}, {}, {}, 0, 0, Last, 0, 9999},
            {{}, {}, {}, 0, 0, Last, 0, 0},
            {{5, 7}, {5}, {}, 2, 0, NextUsed, 0, 7},                        // forbidden skipped
            {{5, 7}, {7}, {}, 2, 0, Last, 0, 5},
            {{5, 7}, {5}, {}, 2, 0, NextFree, 4, 6},                        // ...but still taken
            {{5, 7}, {5}, {}, 0, 0, NextUsed, 0, 5},                        // only under bit 1
            {{5}, {}, {6}, 0, 2, NextFree, 4, 7},                           // reserved numbers
            {{5}, {}, {6}, 0, 0, NextFree, 4, 6},
            {{9999}, {}, {}, 0, 0, NextFreeIdx, 9998, -1},
            {{}, {}, {}, 0, 0, NextFreeIdx, 41, 42},
        };
        for (const Case &c : cases) {
            // One table serves all rows, so it is reset before the bits of the next row go in. The
            // directory number is set again afterwards because the index-based search works with
            // directory 100.
            dcfu_reset_dir_info(t);
            t->dnum = 100;
            for (int n : c.taken) set_file_num(t, n);
            for (int n : c.forbid) dcf_bm_set(t->forbid_file, n);
            for (int n : c.invalid) dcf_bm_set(t->invalid_file, n);
            // Bit 1 of dupli_forbid hides forbidden numbers from the searches for used files; the
            // free searches still see them as taken. With 5 and 7 taken and 5 forbidden, NextUsed
            // from 0 gives 7, yet NextFree from 4 gives 6.
            w.g.config.dupli_forbid = c.dupli;
            w.g.config.reserve_other_numbers = c.reserve;
            // No row expects -2, so a search kind without a case below would fail the comparison.
            int got = -2;
            switch (c.fn) {
            case NextFree: got = get_next_free_fnum(t, c.from); break;
            case PrevFree: got = get_prev_free_fnum(t, c.from); break;
            case NextUsed: got = get_next_file_num(t, c.from); break;
            case PrevUsed: got = get_prev_file_num(t, c.from); break;
            case Last: got = get_last_file_num(t); break;
            case NextFreeIdx: {
                int32_t i = get_next_free_index(t, dcf_make_index(100, c.from));
                // A negative result is passed through as it is; unpacking a file number from it
                // would hide the failure.
                got = i < 0 ? i : dcf_index_fnum(i);
                break;
            }
            }
            EXPECT_EQ(got, c.expect) << "case fn " << c.fn << " from " << c.from;
        }
        EXPECT_EQ(get_next_free_fnum(nullptr, 0), -1);
        // Numbers from outside are refused, never used to index the bitmap.
        EXPECT_EQ(check_file_free_index(t, dcf_make_index(100, 10000)), -1);
        // File 5 is a valid number, but the table holds directory 100, so an index of directory
        // 101 is refused.
        EXPECT_EQ(check_file_free_index(t, dcf_make_index(101, 5)), -1);
        EXPECT_EQ(check_file_free_index_fnum(t, 0), -1);
        EXPECT_EQ(set_file_index(t, dcf_make_index(100, 0)), -1);
        EXPECT_EQ(set_file_index(t, dcf_make_index(100, 77)), 0);
        // Setting a number that is already taken fails, so a caller can tell a new object from a
        // repeated one.
        EXPECT_EQ(set_file_index(t, dcf_make_index(100, 77)), -1);
        // The check has three results: 1 for taken, 0 for free and -1 for an index the table
        // cannot hold. Testing it for non-zero would mix up taken and refused.
        EXPECT_EQ(check_file_free_index(t, dcf_make_index(100, 77)), 1);
        EXPECT_EQ(dcfu_release_single_dir_info(t), 0);
    });
}

TEST_F(DcfTable, DirectorySearches)
{
    run([&] {
        w.init();
        dcf_root_group &g = w.groups[0];
        for (int d : {100, 105, 999}) dcf_dir_bm_set(g.dir_sequence, d);
        dcf_dir_bm_set(g.dir_forbid, 105);
        EXPECT_EQ(get_next_root_dir_num(&g, 100), 105);
        // Bit 0 of dupli_forbid does for directories what bit 1 does for files. Until it is set,
        // the forbidden 105 is still found; afterwards the search from 100 goes on to 999 and the
        // amount drops from three to two.
        w.g.config.dupli_forbid = 1;
        EXPECT_EQ(get_next_root_dir_num(&g, 100), 999);
        EXPECT_EQ(get_prev_root_dir_num(&g, 999), 100);
        EXPECT_EQ(get_prev_root_dir_num(&g, 100), -1);
        EXPECT_EQ(get_first_dir_num(&g), 100);
        EXPECT_EQ(get_last_dir_num(&g), 999);
        EXPECT_EQ(get_root_dir_amount(&g), 2);
        dcf_root_group empty{};
        // An empty group gives 0 and a missing one -1, so the two can be told apart.
        EXPECT_EQ(get_last_dir_num(&empty), 0);
        EXPECT_EQ(get_last_dir_num(nullptr), -1);

        dcfr *r = w.root(DCF_RTYPE_VIDEO);
        EXPECT_EQ(dcf_next_nonempty_dir(r, 100), -1);
        // dir_fcount starts at directory 100, hence the subtraction. The non-empty searches go by
        // these counts and not by the group's bitmap, where 102 and 500 were not set.
        r->dir_fcount[102 - 100] = 1;
        r->dir_fcount[500 - 100] = 3;
        EXPECT_EQ(dcf_next_nonempty_dir(r, 102), 500);
        EXPECT_EQ(dcf_next_nonempty_dir(r, 500), 102);   // wraps to the lowest
        EXPECT_EQ(dcf_prev_nonempty_dir(r, 102), 500);   // wraps to the highest
        EXPECT_EQ(dcf_prev_nonempty_dir(r, 999), 500);
    });
}

TEST_F(DcfTable, TableModes)
{
    run([&] {
        w.init();
        dcfr *r = w.root(DCF_RTYPE_VIDEO);
        dcft *t = nullptr;
        // Modes 0 and 14 lie outside the range and give -1. Mode 2 gives -2, a separate answer for
        // a mode that has no table behind it.
        EXPECT_EQ(get_active_dcf_table(r, &t, 0), -1);
        EXPECT_EQ(get_active_dcf_table(r, &t, 14), -1);
        EXPECT_EQ(get_active_dcf_table(r, &t, 2), -2);
        EXPECT_EQ(get_active_dcf_table(r, &t, 10), -1);   // small memory: no extra table
        EXPECT_EQ(r->dcft_extra, nullptr);
        // Several modes lead to the same buffer, so a change made through mode 1 is also seen
        // through modes 3 and 12.
        struct { int mode; dcft *want; } cases[] = {
            {1, r->dcft_dir}, {3, r->dcft_dir}, {12, r->dcft_dir}, {4, r->dcft_pbc},
            {9, r->dcft_pbc}, {5, r->dcft_pbp}, {7, r->dcft_pbp}, {6, r->dcft_pbn}, {8, r->dcft_pbn}};
        for (auto &c : cases) {
            EXPECT_EQ(get_active_dcf_table(r, &t, c.mode), 0);
            EXPECT_EQ(t, c.want) << c.mode;
        }
        // Mode 13 gives the temporary table of the global record, which is not owned by the root.
        EXPECT_EQ(get_active_dcf_table(r, &t, 13), 0);
        EXPECT_EQ(t, w.g.dcft_tmp);
        // Another file-digit count re-creates the temporary table with its length.
        dcfr *a = w.root(DCF_RTYPE_AUDIO);
        a->file_num_len = 3;
        // Three digits give 1000 numbers, so the table shrinks to 1000 / 8 = 125 bytes.
        EXPECT_EQ(get_dcf_tmp_cache(a)->fidx_tbls_size, 125);
    });
}

TEST_F(DcfTable, AddCountsObjectsAndCompanionsOnlySizes)
{
    run([&] {
        w.init();
        dcfr *r = w.root(DCF_RTYPE_VIDEO);
        const int32_t i1 = dcf_make_index(101, 7);
        // The window buffer is given directory 101 beforehand, so that the add below finds it
        // holding the object's directory and counts the object there too.
        r->dcft_pbc->dnum = 101;
        // The result tells what was counted: 0 for a new object, 1 when only sizes grew.
        EXPECT_EQ(add_dcf_ele(r, i1, DCF_MODE_RO, 1000, DCF_TM_DIR_ROOT), 0);
        EXPECT_EQ(r->root_fcount, 1);
        EXPECT_EQ(r->dir_fcount[1], 1);
        EXPECT_EQ(r->root_mode, 1);
        EXPECT_EQ(r->root_size, 1000u);
        EXPECT_EQ(r->root_ro_size, 1000u);
        // The directory table had no directory yet and takes that of the first object. From then
        // on it refuses objects of another directory, as the add to 102 further down shows.
        EXPECT_EQ(r->dcft_dir->dnum, 101);
        EXPECT_EQ(r->dcft_dir->total_fmode, 1);
        EXPECT_EQ(r->first_index, i1);
        EXPECT_EQ(r->last_max_index, i1);
        EXPECT_EQ(r->dcft_pbc->total_famount, 1);   // mirrored into the window buffer
        // A companion file: sizes only.
        EXPECT_EQ(add_dcf_ele(r, i1, DCF_MODE_COMPANION | DCF_MODE_RO, 50, DCF_TM_DIR_ROOT), 1);
        EXPECT_EQ(r->root_fcount, 1);
        EXPECT_EQ(r->dir_fcount[1], 1);
        EXPECT_EQ(r->root_size, 1050u);
        EXPECT_EQ(r->dcft_dir->total_fsize, 1050u);
        // total_fmode counts read-only objects, so a read-only companion adds its bytes to the
        // sizes but leaves this count at 1.
        EXPECT_EQ(r->dcft_dir->total_fmode, 1);
        // The same number again: sizes only.
        EXPECT_EQ(add_dcf_ele(r, i1, 0, 10, DCF_TM_DIR_ROOT), 1);
        EXPECT_EQ(r->dcft_dir->total_famount, 1);
        // Table-only mode leaves the root alone.
        EXPECT_EQ(add_dcf_ele(r, dcf_make_index(101, 8), 0, 5, DCF_TM_DIR), 0);
        EXPECT_EQ(r->root_fcount, 1);
        EXPECT_EQ(r->dcft_dir->total_famount, 2);
        // Absent extra table: nothing done; out-of-range index refused.
        EXPECT_EQ(add_dcf_ele(r, dcf_make_index(101, 9), 0, 5, DCF_TM_EXTRA_ROOT), 0);
        EXPECT_EQ(r->root_fcount, 1);
        EXPECT_EQ(add_dcf_ele(r, dcf_make_index(1000, 1), 0, 5, DCF_TM_DIR_ROOT), -1);
        EXPECT_EQ(add_dcf_ele(r, dcf_make_index(102, 1), 0, 5, DCF_TM_DIR_ROOT), -1);   // table holds 101
        EXPECT_EQ(add_dcf_ele(r, dcf_make_index(101, 1), 0, 5, DCF_TM_NOTABLE), -2);
        EXPECT_EQ(add_dcf_ele(r, dcf_make_index(101, 1), 0, 5, 0), -1);

        // Read-only state change.
        EXPECT_EQ(set_dcf_ele_mode(r, i1, 0, 1000, DCF_MODE_RO), 0);
        EXPECT_EQ(r->root_mode, 0);
        EXPECT_EQ(r->root_ro_size, 50u);
        EXPECT_EQ(r->dcft_dir->total_fmode, 0);
        EXPECT_EQ(set_dcf_ele_mode(r, i1, 0, 1000, 0), 0);   // no change
        EXPECT_EQ(r->root_mode, 0);
    });
}

TEST_F(DcfTable, DeleteTheOnlyObject)
{
    run([&] {
        w.init();
        dcfr *r = w.root(DCF_RTYPE_VIDEO);
        const int32_t i = dcf_make_index(100, 1);
        ASSERT_EQ(add_dcf_ele(r, i, 0, 100, DCF_TM_DIR_ROOT), 0);
        r->last_index = i;
        // The file is gone from the fake card before the delete runs, so a load of directory 100
        // through fake_loader yields an empty table.
        card_picture()[100].insert(1);
        card_picture()[100].erase(1);
        ASSERT_EQ(del_dcf_ele(r, i, "D:\\DCIM\\100MEDIA\\MOVI0001.MP4", 100, 0), 0);
        EXPECT_EQ(r->root_fcount, 0);
        EXPECT_EQ(r->root_size, 0u);
        // An emptied root has different markers for "none": -1 in first_index and pbc_index, 0 in
        // last_max_index. World::card() tests for the negative first_index when it adds the next
        // object.
        EXPECT_EQ(r->first_index, -1);
        EXPECT_EQ(r->last_max_index, 0);
        EXPECT_EQ(r->pbc_index, -1);
        EXPECT_EQ(r->dcft_dir->max_index, 0);
        EXPECT_EQ(check_file_free_index(r->dcft_dir, i), 0);
    });
}

TEST_F(DcfTable, DeleteMovesToTheSuccessor)
{
    run([&] {
        w.init();
        dcfr *r = w.root(DCF_RTYPE_VIDEO);
        // 100: 1, 2 in the directory table; 101: 1 on the card only.
        for (int f : {1, 2}) ASSERT_EQ(add_dcf_ele(r, dcf_make_index(100, f), 0, 10, DCF_TM_DIR_ROOT), 0);
        // card() raises the root's counts and largest index but fills no table, so directory 101
        // can be found only by loading it.
        w.card(r, 101, {1});
        const int32_t last = dcf_make_index(101, 1);
        // Deleting 100/2 (the current object) moves the current object into the next directory.
        r->pbc_index = dcf_make_index(100, 2);
        ASSERT_EQ(del_dcf_ele(r, dcf_make_index(100, 2), nullptr, 10, 0), 0);
        // Directory 100 has nothing after file 2, so the next non-empty directory is loaded and
        // its first file becomes the current object.
        EXPECT_EQ(r->pbc_index, last);
        EXPECT_EQ(r->dcft_dir->max_index, dcf_make_index(100, 1));
        // Deleting the largest object: the new largest is the previous one.
        card_picture()[101].clear();
        r->pbc_index = last;
        // The size passed is 0 because card() added none to the root for this object.
        ASSERT_EQ(del_dcf_ele(r, last, nullptr, 0, 0), 0);
        EXPECT_EQ(r->last_max_index, dcf_make_index(100, 1));
        EXPECT_EQ(r->pbc_index, dcf_make_index(100, 1));
        EXPECT_EQ(r->first_index, dcf_make_index(100, 1));
        // A split companion gives back its size only.
        const uint64_t before = r->root_size;
        // The index is that of the counted object 100/1; the name, which does not start with the
        // root's prefix MOVI, marks the file as a companion. The size goes from 20 - 10 = 10 to 6
        // and the object stays counted.
        ASSERT_EQ(del_dcf_ele(r, dcf_make_index(100, 1), "D:\\DCIM\\100MEDIA\\MO010001.MP4", 4, 0), 0);
        EXPECT_EQ(r->root_fcount, 1);
        EXPECT_EQ(r->root_size, before - 4);
    });
}

TEST_F(DcfTable, TableOnlyDeletesMoveFieldsToThePreviousObject)
{
    run([&] {
        w.init();
        dcfr *r = w.root(DCF_RTYPE_VIDEO);
        for (int f : {1, 2, 3}) ASSERT_EQ(add_dcf_ele(r, dcf_make_index(100, f), 0, 1, DCF_TM_DIR_ROOT), 0);
        w.g.config.dupli_forbid = 2;
        dcf_bm_set(r->dcft_dir->forbid_file, 3);
        r->last_index = r->pbc_index = dcf_make_index(100, 3);
        // Here the current object steps back to 100/2, unlike del_dcf_ele, which moves it forward
        // to a successor when there is one.
        ASSERT_EQ(del_dcf_ele_cache(r, dcf_make_index(100, 3), nullptr), 0);
        EXPECT_EQ(r->root_fcount, 2);
        EXPECT_EQ(r->dcft_dir->total_famount, 2);
        // The forbidden mark goes together with the object; if it stayed, a later file with number
        // 3 would be hidden from the searches under bit 1.
        EXPECT_EQ(dcf_bm_test(r->dcft_dir->forbid_file, 3), 0);
        for (int32_t v : {r->last_index, r->pbc_index, r->last_max_index, r->dcft_dir->max_index})
            EXPECT_EQ(v, dcf_make_index(100, 2));
        // Deleting the first object: the previous one of the root wraps round to the last.
        ASSERT_EQ(del_dcf_ele_cache(r, dcf_make_index(100, 1), nullptr), 0);
        EXPECT_EQ(r->first_index, dcf_make_index(100, 2));
        // A counted forbidden object: counts drop, bits stay.
        ASSERT_EQ(del_dcf_forbid_ele_cache(r, dcf_make_index(100, 2), DCF_TM_DIR_ROOT), 0);
        EXPECT_EQ(r->root_fcount, 0);
        EXPECT_EQ(r->dcft_dir->total_famount, 0);
        // The number must stay taken although it is no longer counted, or the free searches would
        // hand it out again.
        EXPECT_EQ(dcf_bm_test(r->dcft_dir->fidx_tbls, 2), 1);
        EXPECT_EQ(del_dcf_ele_cache(r, dcf_make_index(1000, 1), nullptr), -1);
    });
}

TEST_F(DcfTable, WindowFollowsTheCurrentObject)
{
    run([&] {
        w.init();
        dcfr *r = w.root(DCF_RTYPE_VIDEO);
        w.card(r, 100, {1, 2});
        w.card(r, 101, {3});
        w.card(r, 102, {4, 5});
        // Current object in 101: pbp 100, pbn 102 (loaded from the card).
        ASSERT_EQ(fake_loader(r, 101, DCF_TM_DIR), 0);
        ASSERT_EQ(set_dcf_cur_ele(r, dcf_make_index(101, 3)), dcf_make_index(101, 3));
        EXPECT_EQ(r->dcft_pbc->dnum, 101);
        EXPECT_EQ(r->dcft_pbp->dnum, 100);
        EXPECT_EQ(r->dcft_pbn->dnum, 102);
        // Into pbn's directory: pbc shifts into pbp, pbn wraps round to the lowest directory.
        ASSERT_EQ(set_dcf_cur_ele(r, dcf_make_index(102, 5)), dcf_make_index(102, 5));
        EXPECT_EQ(r->dcft_pbp->dnum, 101);
        EXPECT_EQ(r->dcft_pbc->dnum, 102);
        EXPECT_EQ(r->dcft_pbn->dnum, 100);
        EXPECT_TRUE(r->pbc_ctrl_flags & 1);
        // A number the table does not hold is refused.
        EXPECT_EQ(set_dcf_cur_ele(r, dcf_make_index(102, 6)), -1);
        // Positions: two objects in 100, one in 101, then 102/4, 102/5.
        EXPECT_EQ(get_dcf_ele_pos_in_dir(r, dcf_make_index(102, 5)), 1);
        // Positions count from 0 over the whole root: 2 objects in 100, 1 in 101 and 1 before file
        // 5 in 102 make 4.
        EXPECT_EQ(get_dcf_ele_pos(r, dcf_make_index(102, 5)), 4);
        EXPECT_EQ(get_dcf_ele_pos(r, dcf_make_index(100, 1)), -1);   // directory in no buffer
        // This lookup counts from 1, unlike the two position calls above: 1 gives file 4, and 3 is
        // past the two files of directory 102. A position from get_dcf_ele_pos_in_dir needs 1
        // added before it is used here.
        EXPECT_EQ(get_dcf_ele_fnum_at_pos(r, 1), 4);
        EXPECT_EQ(get_dcf_ele_fnum_at_pos(r, 3), -1);
    });
}

}  // namespace
