// DCF objects on a card image: element information, the file of an index, object directories,
// the closing pass, pending objects renamed out of the way, and copied objects.

#include "card_fixture.h"
#include "dcf_world.h"

using namespace dcftest;
using cardtest::run;

namespace {

// Runs the DCF object functions on a card image and checks both their answers and what is left on
// the card. A test first lets card() fill the image with mtools, then calls video_root() inside
// run_card() for a freshly initialised root, and works on that root and the files together. The
// engine picture is one World shared by the whole class, so video_root() has to come before
// anything else touches the root. The naming and renaming tests list the image again after
// run_card() has returned, to see the result from outside.
class DcfCard : public cardtest::Card {
protected:
    // A card whose D:\DCIM\100MEDIA holds the files given as {name, size}; names ending in
    // "!" are made read-only.
    std::string card(std::initializer_list<std::pair<std::string, size_t>> files)
    {
        std::string img = pc_card("c.img", 64, "-F 32");
        auto r = run("mmd " + m(img) + " ::/DCIM ::/DCIM/100MEDIA");
        EXPECT_EQ(r.status, 0) << r.text;
        for (auto &f : files) {
            // "NAME" goes to 100MEDIA, "DIR/NAME" to DIR.
            std::string name = f.first, sub = "100MEDIA";
            // The mark comes off before the name is split and written: "MOVI0002.MP4!" is stored
            // as MOVI0002.MP4 and made read-only only after the copy.
            bool ro = name.back() == '!';
            if (ro)
                name.pop_back();
            if (auto slash = name.find('/'); slash != std::string::npos) {
                sub = name.substr(0, slash);
                name = name.substr(slash + 1);
                // The status is not checked, because a second file for the same directory finds it
                // already made.
                run("mmd " + m(img) + " ::/DCIM/" + sub);
            }
            cardtest::write_file(path(name), std::string(f.second, 'x'));
            r = run("mcopy " + m(img) + " '" + path(name) + "' ::/DCIM/" + sub + "/" + name);
            EXPECT_EQ(r.status, 0) << r.text;
            if (ro)
                run("mattrib " + m(img) + " +r ::/DCIM/" + sub + "/" + name);
        }
        return img;
    }
    std::string listing(const std::string &img)
    {
        return run("mdir -b " + m(img) + " ::/DCIM/100MEDIA").text;
    }
    // Static, like video_root(), so that scenario lambdas which capture nothing can reach it.
    static World &world()
    {
        static World w;
        return w;
    }
    // The engine picture for D: (card-manager slot 3) with a video root on it.
    static dcfr *video_root()
    {
        World &w = world();
        // The new World drops what the previous test left behind before init() sets it up again.
        w = World{};
        w.init();
        mw_set_active_slot(3);
        dcfr *r = w.root(DCF_RTYPE_VIDEO);
        r->dcft_dir->dnum = 100;
        // Directory 100 is marked in the bitmap as well as loaded, to match the 100MEDIA that
        // card() makes.
        dcf_dir_bm_set(w.groups[0].dir_sequence, 100);
        return r;
    }
};

TEST_F(DcfCard, ElementInformationCountsTheFilesOfOneObject)
{
    std::string img = card({{"MOVI0001.MP4", 1000}, {"MOVI0001.THM", 200}, {"EVNT0001.MP4", 300},
                            {"MOVI0002.MP4!", 500}, {"MOVI0004.MP4", 100}, {"MO010004.MP4", 50},
                            {"EVNT0008.MP4", 10}, {"EVNT0008.THM", 10}});
    run_card(img, [] {
        dcfr *r = video_root();
        for (int f : {1, 2, 4})
            set_file_num(r->dcft_dir, f);
        // Object 1 is 1000 + 200 = 1200 bytes; the 300 of EVNT0001.MP4 stay out, as it has the
        // same number but another prefix. Object 4 adds its part MO010004.MP4: 100 + 50 = 150.
        struct { int fnum, rc, fcount, thm, ro; uint64_t size; const char *path; } cases[] = {
            {1, 0, 2, 1, 0, 1200, "D:\\DCIM\\100MEDIA\\MOVI0001.MP4"},   // clip and thumbnail
            {2, 0, 1, 0, 1, 500, "D:\\DCIM\\100MEDIA\\MOVI0002.MP4"},
            {4, 0, 2, 0, 0, 150, "D:\\DCIM\\100MEDIA\\MOVI0004.MP4"},    // clip and split part
            {7, -1, 0, 0, 0, 0, nullptr},                                // neither card nor table
        };
        for (auto &c : cases) {
            ele_info e;
            char path[200] = "";
            // A failed lookup must leave zero counts and size as well, which the row for 7 checks.
            EXPECT_EQ(get_ele_info(r, &e, dcf_make_index(100, c.fnum), path), c.rc) << c.fnum;
            EXPECT_EQ(e.fcount, c.fcount) << c.fnum;
            EXPECT_EQ(e.thm, c.thm) << c.fnum;
            EXPECT_EQ(e.readonly, (uint32_t)c.ro) << c.fnum;
            EXPECT_EQ(e.size, c.size) << c.fnum;
            if (c.path) {
                EXPECT_STREQ(path, c.path);
            }
        }
        ele_info e;
        EXPECT_EQ(check_dcf_ele_by_fn(r, "D:\\DCIM\\100MEDIA\\MOVI0004.MP4", &e), 0);
        EXPECT_EQ(e.fcount, 2);
        EXPECT_EQ(e.size, 150u);
        // The X stands where a digit of the file number belongs, so the name gives no object.
        EXPECT_EQ(check_dcf_ele_by_fn(r, "D:\\DCIM\\100MEDIA\\MOVI00X4.MP4", &e), -1);
        EXPECT_EQ(get_ele_info(r, &e, dcf_make_index(1000, 1), nullptr), -1);   // out of range

        char name[200];
        ASSERT_EQ(dcfu_index_to_fn(dcf_make_index(100, 2), name, DCF_RTYPE_VIDEO), 0);
        EXPECT_STREQ(name, "D:\\DCIM\\100MEDIA\\MOVI0002.MP4");
        // The buffer still holds the name of object 2 here, so the empty string shows that a
        // failure clears it.
        EXPECT_EQ(dcfu_index_to_fn(dcf_make_index(100, 3), name, DCF_RTYPE_VIDEO), -1);
        EXPECT_STREQ(name, "");

        // Three answers are told apart: 1 for a directory, -1 for a file of that name, 0 for
        // nothing there.
        EXPECT_EQ(dcfu_dir_exist("D:\\DCIM\\100MEDIA"), 1);
        EXPECT_EQ(dcfu_dir_exist("D:\\DCIM\\100MEDIA\\MOVI0001.MP4"), -1);
        EXPECT_EQ(dcfu_dir_exist("D:\\DCIM\\101MEDIA"), 0);
        EXPECT_EQ(dcfu_is_readonly("D:\\DCIM\\100MEDIA\\MOVI0002.MP4"), 1);
        EXPECT_EQ(dcfu_is_readonly("D:\\DCIM\\100MEDIA\\MOVI0001.MP4"), 0);

        // Object directories: made once, then found; refused while creation is switched off.
        EXPECT_EQ(dcfu_create_obj_dir(G_dcf, r, dcf_make_index(101, 1)), 0);
        EXPECT_EQ(dcfu_create_obj_dir(G_dcf, r, dcf_make_index(101, 1)), 1);
        EXPECT_EQ(dcf_dir_bm_test(world().groups[0].dir_sequence, 101), 1);
        EXPECT_EQ(r->root_count, 1);
        // Only this bit is cleared, so -3 comes from the switch; the listing at the end confirms
        // that 102MEDIA was not made.
        G_dcf->config.config_flags &= ~DCF_CFG_MKDIR;
        EXPECT_EQ(dcfu_create_obj_dir(G_dcf, r, dcf_make_index(102, 1)), -3);

        // An object under another prefix is put under the root's.
        EXPECT_EQ(dcf_normalize_prefix(r, dcf_make_index(100, 8)), 0);
        EXPECT_EQ(dcf_normalize_prefix(r, dcf_make_index(100, 9)), -1);
    });
    std::string l = listing(img);
    EXPECT_NE(l.find("MOVI0008.MP4"), std::string::npos) << l;
    EXPECT_NE(l.find("MOVI0008.THM"), std::string::npos) << l;
    EXPECT_EQ(l.find("EVNT0008"), std::string::npos) << l;
    // EVNT0001.MP4 keeps its name, since only index 8 was normalized.
    EXPECT_NE(l.find("EVNT0001.MP4"), std::string::npos) << l;
    EXPECT_NE(run("mdir -b " + m(img) + " ::/DCIM").text.find("101MEDIA"), std::string::npos);
    EXPECT_EQ(run("mdir -b " + m(img) + " ::/DCIM").text.find("102MEDIA"), std::string::npos);
}

TEST_F(DcfCard, PendingObjectsMoveAsideButLockedAndForeignFilesStay)
{
    // MOVI0005_bak.MP4 already occupies the first backup name, so the clip has to go on to _b00
    // while its thumbnail can still take _bak.
    std::string img = card({{"MOVI0005.MP4", 10}, {"MOVI0005.THM", 10}, {"MOVI0005_bak.MP4", 10},
                            {"EVNT0005.MP4", 10}, {"MOVI0006.MP4!", 10}});
    run_card(img, [] {
        dcfr *r = video_root();
        dcf_pending_node *list = nullptr;
        ASSERT_EQ(add_pending_dcf_ele(&list, (uint32_t)dcf_make_index(100, 5), 10), 0);
        ASSERT_EQ(add_pending_dcf_ele(&list, (uint32_t)dcf_make_index(100, 6), 10), 0);
        // The list ends up empty and the result is 0 although the locked object 6 cannot be
        // renamed: its entry is dropped, not kept for another try.
        EXPECT_EQ(clear_ele_pending_list(&list, r, "D:\\DCIM\\100MEDIA\\"), 0);
        EXPECT_EQ(list, nullptr);
    });
    std::string l = listing(img);
    for (const char *kept : {"MOVI0005_b00.MP4", "MOVI0005_bak.THM", "MOVI0005_bak.MP4",
                             "EVNT0005.MP4", "MOVI0006.MP4"})
        EXPECT_NE(l.find(kept), std::string::npos) << kept << "\n" << l;
    EXPECT_EQ(l.find("MOVI0005.MP4"), std::string::npos) << l;
    // The path itself holds no capital R, so a match points to the read-only attribute.
    EXPECT_NE(run("mattrib " + m(img) + " ::/DCIM/100MEDIA/MOVI0006.MP4").text.find("R"),
              std::string::npos);
    expect_clean(img);
}

TEST_F(DcfCard, ClosingPassAndCopiesKeepTheTotals)
{
    std::string img = card({{"MOVI0001.MP4", 1000}, {"MOVI0001.THM", 200}, {"MOVI0002.MP4!", 500}});
    run_card(img, [] {
        dcfr *r = video_root();
        // Both objects counted at creation with no size yet; 2 is still open.
        ASSERT_EQ(add_dcf_ele(r, dcf_make_index(100, 1), 0, 0, DCF_TM_DIR_ROOT), 0);
        ASSERT_EQ(add_dcf_ele(r, dcf_make_index(100, 2), DCF_MODE_RO, 0, DCF_TM_DIR_ROOT), 0);
        ASSERT_EQ(add_to_pending_queue(&r->pending, (uint32_t)dcf_make_index(100, 1)), 0);
        ASSERT_EQ(add_to_pending_queue(&r->pending, (uint32_t)dcf_make_index(100, 2)), 0);
        // Only object 1 is marked ready. The pass must add its 1000 + 200 bytes and leave object 2
        // waiting in the queue.
        ASSERT_EQ(set_ready_to_pending_queue(&r->pending, (uint32_t)dcf_make_index(100, 1), 0), 0);
        EXPECT_EQ(update_pending_dcf_ele(r, nullptr), 0);
        EXPECT_EQ(r->root_size, 1200u);
        EXPECT_EQ(r->dcft_dir->total_fsize, 1200u);
        EXPECT_EQ(check_object_closed(&r->pending, (uint32_t)dcf_make_index(100, 1)), 1);
        EXPECT_EQ(check_object_closed(&r->pending, (uint32_t)dcf_make_index(100, 2)), 0);
        // With 1 as the last argument no single index is needed: object 2, the one still open,
        // becomes ready too.
        ASSERT_EQ(set_ready_to_pending_queue(&r->pending, 0, 1), 0);
        EXPECT_EQ(update_pending_dcf_ele(r, nullptr), 0);
        // 1200 + 500 = 1700, and only the 500 of the locked object count as read-only.
        EXPECT_EQ(r->root_size, 1700u);
        EXPECT_EQ(r->root_ro_size, 500u);
        EXPECT_EQ(pending_queue_is_full(&r->pending), 0);

        // Copying object 1 onto the existing number 2 replaces 2's size and lock state.
        EXPECT_EQ(copy_dcf_ele(G_dcf, DCF_RTYPE_VIDEO, 0, 0, dcf_make_index(100, 1),
                               dcf_make_index(100, 2), "D:\\DCIM\\100MEDIA\\MOVI0002.MP4"), 1);
        EXPECT_EQ(r->root_fcount, 2);
        // The old size goes out and the new one comes in: 1700 - 500 + 1200 = 2400. The count
        // stays at 2, and the return value 1 marks a replacement.
        EXPECT_EQ(r->root_size, 2400u);
        EXPECT_EQ(r->root_mode, 0);
        EXPECT_EQ(r->root_ro_size, 0u);
        // Onto a free number: a new object.
        EXPECT_EQ(copy_dcf_ele(G_dcf, DCF_RTYPE_VIDEO, 0, 0, dcf_make_index(100, 1),
                               dcf_make_index(100, 3), "D:\\DCIM\\100MEDIA\\MOVI0003.MP4"), 0);
        EXPECT_EQ(r->root_fcount, 3);
        EXPECT_EQ(r->dir_fcount[0], 3);
        // The highest index moves along with a new object, here from 2 to 3.
        EXPECT_EQ(r->last_max_index, dcf_make_index(100, 3));
        // Onto itself: nothing.
        EXPECT_EQ(copy_dcf_ele(G_dcf, DCF_RTYPE_VIDEO, 0, 0, dcf_make_index(100, 1),
                               dcf_make_index(100, 1), "D:\\DCIM\\100MEDIA\\MOVI0001.MP4"), 0);
        EXPECT_EQ(r->root_fcount, 3);
        // The same call with 7 in place of the second 0 is refused, even though number 4 is free.
        EXPECT_EQ(copy_dcf_ele(G_dcf, DCF_RTYPE_VIDEO, 0, 7, dcf_make_index(100, 1),
                               dcf_make_index(100, 4), "D:\\DCIM\\100MEDIA\\MOVI0004.MP4"), -1);
    });
}

TEST_F(DcfCard, BrowsingStepsAcrossDirectoriesAndWrapsRound)
{
    std::string img = card({{"MOVI0001.MP4", 10}, {"MOVI0002.MP4", 20}, {"101MEDIA/MOVI0003.MP4", 30}});
    run_card(img, [] {
        dcfr *r = video_root();
        World &w = world();
        // The World is told only the file numbers, which must match the image; the sizes 10, 20
        // and 30 have to be read from the card.
        w.card(r, 100, {1, 2});
        w.card(r, 101, {3});
        ASSERT_EQ(fake_loader(r, 101, DCF_TM_DIR), 0);   // the newest directory
        ASSERT_EQ(set_dcf_cur_ele(r, dcf_make_index(101, 3)), dcf_make_index(101, 3));
        ele_info e;
        char name[200];
        // Browsing starts on 101/3, the last object, so the first step forward wraps to 100/1. The
        // last step back wraps the other way, from 100/1 to 101/3.
        struct { bool next; int d, f; uint64_t size; } steps[] = {
            {true, 100, 1, 10}, {true, 100, 2, 20}, {true, 101, 3, 30},
            {false, 100, 2, 20}, {false, 100, 1, 10}, {false, 101, 3, 30}};
        for (auto &s : steps) {
            int32_t got = s.next ? get_dcf_next_ele(r, &e, name) : get_dcf_prev_ele(r, &e, name);
            EXPECT_EQ(got, dcf_make_index(s.d, s.f)) << s.d << "/" << s.f;
            EXPECT_EQ(e.size, s.size);
            // The browsing position, its loaded directory and its size must move together on each
            // step, also when the directory changes.
            EXPECT_EQ(r->pbc_index, got);
            EXPECT_EQ(r->dcft_pbc->dnum, s.d);
            EXPECT_EQ(r->pbc_fsize, (uint32_t)s.size);
        }
        EXPECT_STREQ(name, "D:\\DCIM\\101MEDIA\\MOVI0003.MP4");
        // Asking for the current object does not move the position.
        EXPECT_EQ(get_dcf_cur_ele(r, &e, name), dcf_make_index(101, 3));
        EXPECT_EQ(get_dcf_cur_ele_valid(r, &e, name), dcf_make_index(101, 3));
    });
}

}  // namespace
