// The thumbnail pages against a recording thumbnail player: the ring's wrap, decode batches,
// the draw lists of the plain page, the scrolls (keyframes that land on their targets, refused
// draws retried), the focus, zoom and transition paths and their command counts, the decode
// checks, grids that do not fit the draw items, and the second instance's differences.
#include "app_fixture.h"
#include "core_fixture.h"
#include "pback_fakes.h"

#include "app3/app_format.h"

using namespace apptest;
using pbtest::fake;

namespace {

constexpr W ROWS = 3, COLS = 5, PER_PAGE = ROWS * COLS, SET = (ROWS + 1) * COLS;   // row-major

pbthumb_layout table[3 * SET];

std::string file_name(int i) { return "D:\\DCIM\\100MEDIA\\F" + std::to_string(1000 + i) + ".JPG"; }

class AppThumbPage : public App {
protected:
    void pg(std::function<void()> body, int files = 60)
    {
        run([body, files] {
            fake &f = fake::get();
            f.reset();
            pbtest::install_player();
            app_pback_thumb_reset();
            app_pbthumb_view = pbthumb_view_rec{};
            app_pbthumb_view2 = pbthumb_view_rec{};
            for (int i = 0; i < 3 * SET; i++)
                table[i] = pbthumb_layout{static_cast<UB>(i % 4), 200, i * 100, i * 50, 1000 + i, 800 + i};
            for (int i = 0; i < files; i++) f.files[file_name(i)] = pbtest::image(640, 480, 160, 120);
            f.file_amount = files;
            for (auto init : {app_pback_advthm_page_init, app_pback_advthm2_page_init}) ASSERT_EQ(init(), 0);
            ASSERT_EQ(app_pback_advthm_page_set_grid(0, ROWS, COLS), 0);
            ASSERT_EQ(app_pback_advthm_page_set_layout(0, table, 0, SET), 0);
            ASSERT_EQ(app_pback_advthm2_page_set_grid(0, ROWS, COLS), 0);
            ASSERT_EQ(app_pback_advthm2_page_set_layout(0, table, 0, SET), 0);
            f.calls.clear();
            body();
        });
    }
    // Files first..first+n-1 into the ring positions from pos.
    static void insert(W pos, int first, int n, bool second = false)
    {
        for (int i = 0; i < n; i++) {
            const W p = (pos + i) % PBTHUMB_RING;
            const std::string name = file_name(first + i);
            const int h = second ? app_pback_advthm2_page_file_insert(name.c_str(), first + i, p)
                                 : app_pback_advthm_page_file_insert(name.c_str(), first + i, p);
            ASSERT_GE(h, 0) << p;
        }
    }
};

bool at(const pbthumb_keyframe &k, const pbthumb_layout &e)
{
    return k.x == e.x && k.y == e.y && k.w == e.w && k.h == e.h && k.alpha == e.alpha && k.layer == e.layer;
}

}  // namespace

// The page's items run over the ring's end: slot start + k wraps at 75, and a previous-line
// scroll below 0 adds 75.
TEST_F(AppThumbPage, RingWraps)
{
    pg([] {
        fake &f = fake::get();
        insert(70, 0, 20);
        ASSERT_EQ(app_pback_advthm_page_set_start(70), 0);
        EXPECT_EQ(app_pback_advthm_page_set_start(75), -1);
        app_pback_advthm_page_set_items();
        app_pback_advthm_page_show();
        ASSERT_EQ(f.draws.size(), 1u);
        const pbtest::drawn &d = f.draws[0];
        EXPECT_EQ(d.cmd, TH_CMD_DRAW_ALT);   // the selection byte's bit 1 is clear
        EXPECT_EQ(d.list.count, PER_PAGE);
        EXPECT_EQ(d.list.frames, 1);
        EXPECT_EQ(d.list.more, 0);
        for (W k = 0; k < PER_PAGE; k++) {
            EXPECT_EQ(d.items[k].handle, app_pback_advthm_page_slot((70 + k) % 75)->handle) << k;
            EXPECT_TRUE(at(d.items[k].frames[0], table[SET + k])) << k;
        }
        EXPECT_EQ(app_pback_advthm_page_slot(4)->requested, 1);   // on screen
        ASSERT_EQ(app_pback_advthm_page_set_start(2), 0);
        EXPECT_EQ(app_pback_advthm_page_shift_row_prev(5, 0, 0), 72);
        EXPECT_EQ(app_pback_advthm_page_get_start(), 72);
        EXPECT_EQ(app_pback_advthm_page_shift_row_next(5, 0, 0), 2);
    });
}

// Decode requests go out 32 handles at a time; emptied slots and requested ones are skipped.
TEST_F(AppThumbPage, DecodeBatchesOf32)
{
    pg([] {
        fake &f = fake::get();
        insert(0, 0, 40);
        EXPECT_EQ(app_pback_advthm_page_file_insert("", -1, 40), 255);
        EXPECT_EQ(app_pback_advthm_page_decode_all(), 32);
        EXPECT_EQ(app_pback_advthm_page_decode_all(), 8);
        EXPECT_EQ(app_pback_advthm_page_decode_all(), 0);
        ASSERT_EQ(f.decodes.size(), 2u);
        EXPECT_EQ(f.decodes[0].size(), 32u);
        EXPECT_EQ(f.decodes[1].size(), 8u);
        EXPECT_EQ(f.decodes[1].front(), app_pback_advthm_page_slot(32)->handle);
        EXPECT_EQ(app_pback_advthm_page_decode_item(3), -1);   // nothing due
        app_pback_advthm_page_item_release(3);
        EXPECT_EQ(f.of(TH_CMD_REMOVE).back().arg, 3u);
        EXPECT_EQ(app_pback_advthm_page_slot(3)->file_index, -1);
    });
}

// A scroll of 7 steps goes out in batches of 5 and 2 keyframes; the last keyframe of every item
// is exactly its target and the steps between follow T - (N - 1 - s) x ((T - S) / N).
TEST_F(AppThumbPage, ScrollKeyframesLandOnTheTarget)
{
    pg([] {
        fake &f = fake::get();
        insert(0, 0, 30);
        app_pback_advthm_page_set_start(5);
        app_pback_advthm_page_set_items();
        f.draws.clear();
        EXPECT_EQ(app_pback_advthm_page_shift_row_next(7, 1, 0), 10);
        ASSERT_EQ(f.draws.size(), 2u);
        EXPECT_EQ(f.draws[0].list.frames, 5);
        EXPECT_EQ(f.draws[0].list.more, 1);
        EXPECT_EQ(f.draws[1].list.frames, 2);
        EXPECT_EQ(f.draws[1].list.more, 1);   // the caller's last_more
        EXPECT_EQ(f.draws[1].list.count, SET);
        for (W k = 0; k < PER_PAGE; k++) {
            const pbthumb_layout &S = table[2 * SET + k], &T = table[SET + k];
            EXPECT_TRUE(at(f.draws[1].items[k].frames[1], T)) << k;
            const W d = (T.x - S.x) / 7;
            EXPECT_EQ(f.draws[0].items[k].frames[2].x, T.x - 4 * d) << k;
            EXPECT_EQ(f.draws[0].items[k].frames[2].layer, S.layer) << k;   // before N / 2
            EXPECT_EQ(f.draws[0].items[k].frames[3].layer, T.layer) << k;
        }
        // the leaving line moves to the before positions
        for (W u = 0; u < COLS; u++) EXPECT_TRUE(at(f.draws[1].items[PER_PAGE + u].frames[1], table[u])) << u;
        // the new bottom line shows the slots of the new page's last row
        for (W u = 0; u < COLS; u++)
            EXPECT_EQ(f.draws[1].items[(ROWS - 1) * COLS + u].handle, app_pback_advthm_page_slot(10 + 10 + u)->handle);
        // previous: from the before entries to the normal ones
        f.draws.clear();
        EXPECT_EQ(app_pback_advthm_page_shift_row_prev(3, 0, 0), 5);
        ASSERT_EQ(f.draws.size(), 1u);
        for (W k = 0; k < SET; k++) EXPECT_TRUE(at(f.draws[0].items[k].frames[2], table[SET + k])) << k;
        EXPECT_EQ(f.draws[0].list.more, 0);
    });
}

// A scroll whose draws are refused is retried 100 times 10 ms apart, then fails with the start
// already moved.
TEST_F(AppThumbPage, RefusedScrollGivesUpAfterOneSecond)
{
    pg([this] {
        fake &f = fake::get();
        insert(0, 0, 30);
        app_pback_advthm_page_set_start(10);
        f.results[TH_CMD_DRAW_ALT] = {-1};
        const uint32_t t0 = coretest::now_ms();
        EXPECT_EQ(app_pback_advthm_page_shift_row_prev(5, 0, 0), -1);
        const uint32_t took = coretest::now_ms() - t0;
        EXPECT_GE(took, 990u);
        EXPECT_LE(took, 1100u);
        EXPECT_EQ(f.draws.size(), 100u);
        EXPECT_EQ(app_pback_advthm_page_get_start(), 5);
        EXPECT_TRUE(logged_has("app_pback_advthm_page_shift_row_prev() failed"));
    });
}

// The focus takes two commands of five keyframes and ends 200 units larger on each side at
// layer 5 and alpha 128, the old focus back at its layout; zoom in takes four commands and ends
// full screen with the others hidden; the transition ends on the second layout.
TEST_F(AppThumbPage, FocusZoomAndTransition)
{
    pg([] {
        fake &f = fake::get();
        insert(0, 0, 20);
        app_pback_advthm_page_set_items();
        f.draws.clear();
        EXPECT_EQ(app_pback_advthm_page_focus(3, 0), 0);
        EXPECT_EQ(app_pback_advthm_page_focus(7, 0), 0);
        ASSERT_EQ(f.draws.size(), 4u);
        EXPECT_EQ(f.draws[0].list.more, 1);
        EXPECT_EQ(f.draws[1].list.more, 0);
        const pbthumb_keyframe &end = f.draws[3].items[7].frames[4];
        const pbthumb_layout &e = table[SET + 7];
        EXPECT_EQ(end.x, e.x - 200);
        EXPECT_EQ(end.y, e.y - 200);
        EXPECT_EQ(end.w, e.w + 400);
        EXPECT_EQ(end.layer, 5);
        EXPECT_EQ(end.alpha, 128);
        EXPECT_TRUE(at(f.draws[3].items[3].frames[4], table[SET + 3]));   // the old focus returns
        EXPECT_EQ(f.draws[2].items[3].frames[0].x, table[SET + 3].x - 180);
        EXPECT_EQ(app_pback_advthm_page_get_focus(), 7);
        EXPECT_EQ(app_pback_advthm_page_focus(PER_PAGE, 0), -1);
        // zoom in
        f.draws.clear();
        EXPECT_EQ(app_pback_advthm_page_zoom_in(4, 0), 0);
        ASSERT_EQ(f.draws.size(), 4u);
        for (int b = 0; b < 3; b++) EXPECT_EQ(f.draws[b].list.more, 1);
        EXPECT_EQ(f.draws[3].list.more, 0);
        EXPECT_EQ(f.draws[3].list.frames, 1);
        const pbthumb_keyframe &z = f.draws[3].items[4].frames[0];
        EXPECT_EQ(z.x, 0);
        EXPECT_EQ(z.w, 10000);
        EXPECT_EQ(z.h, 10000);
        EXPECT_EQ(z.alpha, 128);
        for (W k = 0; k < PER_PAGE; k++) {
            if (k != 4) {
                EXPECT_EQ(f.draws[3].items[k].frames[0].alpha, 0) << k;
            }
        }
        // step 27 of 30 (r = 2): T - 2 x ((T - S) / 30)
        const W sx = table[SET + 4].x;
        EXPECT_EQ(f.draws[2].items[4].frames[4].x, 0 - 2 * ((0 - sx) / 30));
        EXPECT_EQ(app_pback_advthm_page_get_focus(), -1);
        // transition
        static pbthumb_layout alt[3 * SET];
        for (int i = 0; i < 3 * SET; i++) alt[i] = pbthumb_layout{3, 100, 50 * i, 40 * i, 500, 400};
        app_pback_advthm_page_set_alt_layout(0, alt);
        f.draws.clear();
        EXPECT_EQ(app_pback_advthm_page_transition(), 0);
        ASSERT_EQ(f.draws.size(), 4u);
        for (W k = 0; k < PER_PAGE; k++) EXPECT_TRUE(at(f.draws[3].items[k].frames[0], alt[SET + k])) << k;
    });
}

// A grid whose page and extra line do not fit the 36 draw items is refused; 36 is taken.
TEST_F(AppThumbPage, GridsThatDoNotFitAreRefused)
{
    pg([] {
        EXPECT_EQ(app_pback_advthm_page_set_grid(0, 6, 6), -1);   // 42
        EXPECT_EQ(app_pback_advthm_page_set_grid(2, 6, 6), -1);
        EXPECT_EQ(app_pback_advthm_page_set_grid(0, 0, 4), -1);
        EXPECT_EQ(app_pback_advthm2_page_set_grid(0, 9, 4), -1);  // 40
        EXPECT_EQ(app_pback_advthm_page_set_grid(0, 5, 6), 0);    // 36
        EXPECT_EQ(app_pback_advthm_page_set_grid(2, 6, 5), 0);    // 36
        app_pback_advthm_page_set_grid(0, ROWS, COLS);
        EXPECT_EQ(app_pback_advthm_page_fill(40), 0);              // draws exactly a page
        EXPECT_EQ(fake::get().draws.back().list.count, PER_PAGE);
    });
}

// The decode checks: the files around the page must be in their slots, requested and decoded;
// before the first file the check succeeds without a look; an emptied slot counts as decoded.
// The thumbnail player gives no decode status (its 0xc0001242 is a picture effect): the status
// reads fail with their lines, never sending that command, so a slot holding a file never
// counts as decoded.
TEST_F(AppThumbPage, DecodeChecks)
{
    pg([this] {
        fake &f = fake::get();
        insert(0, 0, 30);
        app_pback_advthm_page_set_start(5);
        // the previous five: files 0..4 in slots 0..4, not yet requested
        EXPECT_EQ(app_pback_advthm_page_prev_decoded(5, 5), -1);
        app_pback_advthm_page_decode_all();
        EXPECT_EQ(app_pback_advthm_page_prev_decoded(5, 5), -1);   // requested, no status
        for (int i = 0; i < 5; i++) f.decoded[app_pback_advthm_page_slot(i)->handle] = 1;
        EXPECT_EQ(app_pback_advthm_page_prev_decoded(5, 5), -1);
        EXPECT_TRUE(logged_has("[RiviZoz - ThumbAPI] thumbnail decode status not built: the player's 0xc0001242 is a picture effect"));
        EXPECT_TRUE(logged_has("[RiviZoz - ThumbAPI] Get decoded status of thumbnail fail! rval = -1"));
        EXPECT_EQ(app_pback_advthm_page_prev_decoded(5, 3), 0);    // before the first file
        // next: files 20..24 in slots 20..24
        for (int i = 20; i < 25; i++) f.decoded[app_pback_advthm_page_slot(i)->handle] = 1;
        EXPECT_EQ(app_pback_advthm_page_next_decoded(5, 5), -1);
        // an emptied slot where a file is expected is a miss
        app_pback_advthm_page_file_insert("", -1, 20);
        EXPECT_EQ(app_pback_advthm_page_next_decoded(5, 5), -1);   // file 20 expected there
        // The second page: the files end at 22.
        insert(0, 0, 22, true);
        app_pback_advthm2_page_set_start(0);
        app_pback_advthm2_page_decode_all();
        f.file_amount = 22;
        EXPECT_EQ(app_pback_advthm2_page_next_decoded(5, 0), -1);   // files 20 and 21 have no status
        EXPECT_EQ(f.of(TH_CMD_DECODE_STATUS).size(), 0u);
        EXPECT_EQ(app_pback_advthm2_page_prev_decoded(5, 3), -1);   // slots 70.. hold no emptied item
    });
}

// Reloads: the next movie frame 500 ms on, the zoom copy in service slot 75, the large view as a
// photo in slot 5 with its picture size, each ending in one decode request (the second page's
// waiting).
TEST_F(AppThumbPage, ReloadsAndLargeView)
{
    pg([] {
        fake &f = fake::get();
        insert(0, 0, 20);
        f.decodes.clear();
        EXPECT_EQ(app_pback_advthm_page_item_reload(2, 2), 0);
        EXPECT_EQ(f.adds.back().slot, PBTHUMB_SLOT_ZOOM);
        EXPECT_EQ(app_pback_advthm_page_item_reload(2, 3), 0);
        EXPECT_EQ(f.adds.back().slot, PBTHUMB_SLOT_LARGE);
        EXPECT_EQ(f.adds.back().kind, 1);
        EXPECT_EQ(app_pbthumb_view.pic_w, 640);   // the whole main picture (layout 0)
        EXPECT_EQ(f.decodes.size(), 2u);
        EXPECT_EQ(f.of(TH_CMD_DECODE).size(), 2u);
        insert(0, 0, 20, true);
        app_pback_advthm2_page_item_reload(0, 1);
        EXPECT_EQ(f.of(TH_CMD_DECODE | PB_CMD_WAIT).size(), 1u);
        // the large view: one more item, kind 2, in the second rectangle with the crop
        app_pback_advthm_page_set_items();
        f.draws.clear();
        EXPECT_EQ(app_pback_advthm_page_large_view(1), 0);
        ASSERT_EQ(f.draws.size(), 1u);
        EXPECT_EQ(f.draws[0].list.count, PER_PAGE + 1);
        const pbthumb_draw_item &lv = f.draws[0].items[PER_PAGE];
        EXPECT_EQ(lv.kind, 2);
        EXPECT_EQ(lv.frames[0].w2, 10000);
        EXPECT_EQ(lv.frames[0].w, 0);
        EXPECT_EQ(lv.frames[0].crop[2], 640);
        // the focus mark always goes through the main draw
        app_pbthumb_view.disp_sel = 0;
        f.vout_state = 1;
        app_pback_advthm_page_focus_mark(2);
        EXPECT_EQ(f.draws.back().cmd, TH_CMD_DRAW);
        EXPECT_EQ(f.draws.back().list.vout_sync, 1);
        EXPECT_EQ(f.draws.back().items[2].frames[0].layer, 5);
        EXPECT_NE(app_pback_thumb_get_draw_marker(), 0u);
    });
}

// Column-major pages scroll by columns: the new column comes from the ring positions before the
// page and the columns move one place right; a slot never filled enters as handle 255. The
// second page's focus with its second argument set lands in one keyframe.
TEST_F(AppThumbPage, ColumnScrollAndTheSecondPagesFocus)
{
    pg([] {
        fake &f = fake::get();
        constexpr W CSET = ROWS * (COLS + 1);   // 18
        static pbthumb_layout ctable[3 * CSET];
        for (int i = 0; i < 3 * CSET; i++) ctable[i] = pbthumb_layout{1, 200, i * 10, i * 20, 900, 700};
        ASSERT_EQ(app_pback_advthm_page_set_grid(2, ROWS, COLS), 0);
        app_pback_advthm_page_set_layout(0, ctable, CSET, 0);
        insert(3, 3, 20);   // slots 0..2 stay empty
        app_pback_advthm_page_set_start(6);
        app_pback_advthm_page_set_items();
        const UW first_col_top = app_pback_advthm_page_slot(6)->handle;
        f.draws.clear();
        EXPECT_EQ(app_pback_advthm_page_shift_row_prev(1, 0, 0), 3);
        ASSERT_EQ(f.draws.size(), 1u);
        const pbtest::drawn &d = f.draws[0];
        EXPECT_EQ(d.list.count, CSET);
        for (W v = 0; v < ROWS; v++) EXPECT_EQ(d.items[v].handle, app_pback_advthm_page_slot(3 + v)->handle) << v;
        EXPECT_EQ(d.items[ROWS].handle, first_col_top);   // the old first column moved right
        for (W k = 0; k < CSET; k++) EXPECT_TRUE(at(d.items[k].frames[0], ctable[CSET + k])) << k;
        EXPECT_EQ(app_pback_advthm_page_shift_row_prev(1, 0, 0), 0);
        for (W v = 0; v < ROWS; v++) EXPECT_EQ(f.draws.back().items[v].handle, TH_HANDLE_NONE) << v;
        // the second page
        insert(0, 0, 20, true);
        f.draws.clear();
        EXPECT_EQ(app_pback_advthm2_page_focus(2, 1), 0);
        ASSERT_EQ(f.draws.size(), 1u);
        EXPECT_EQ(f.draws[0].list.frames, 1);
        EXPECT_EQ(f.draws[0].list.more, 0);
        const pbthumb_keyframe &k = f.draws[0].items[2].frames[0];
        EXPECT_EQ(k.x, table[SET + 2].x - 200);
        EXPECT_EQ(k.layer, 5);
        EXPECT_EQ(k.alpha, 128);
        EXPECT_EQ(app_pback_advthm2_page_get_focus(), 2);
        EXPECT_EQ(app_pback_advthm_page_get_focus(), -1);   // the instances are apart
    });
}
