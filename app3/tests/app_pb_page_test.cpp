// The playback pages against the recording thumbnail player: the single-picture page's 5-slot
// ring and slides, the slide show's alpha, surfaces and blend jobs, the 3-D page's pairs and
// in-cell splits, the archive strip's scroll by one, the thumbnail screen's GUI commands and
// the vignette gain packing.
#include "app_fixture.h"
#include "core_fixture.h"
#include "pback_fakes.h"

#include "app3/app_gui.h"
#include "app3/app_pb_page.h"
#include "app3/app_tbs.h"

using namespace apptest;
using pbtest::fake;

namespace {

// Room for every entry a row scroll of the editor page reads (twice the row start plus its items).
pbthumb_layout table[24];

std::string file_name(int i) { return "D:\\DCIM\\100MEDIA\\P" + std::to_string(1000 + i) + ".JPG"; }

class AppPbPage : public App {
protected:
    void pg(std::function<void()> body, int files = 20)
    {
        run([body, files] {
            fake &f = fake::get();
            f.reset();
            pbtest::install_player();
            app_pback_thumb_reset();
            app_pbthumb_view = pbthumb_view_rec{};
            app_pbthumb_view2 = pbthumb_view_rec{};
            for (int i = 0; i < 24; i++)
                table[i] = pbthumb_layout{static_cast<UB>(i % 4), 200, 1000 + i * 400, 500 + i * 100, 2000 + i * 10, 1500 + i * 10};
            for (int i = 0; i < files; i++) f.files[file_name(i)] = pbtest::image(640, 480, 160, 120);
            f.file_amount = files;
            ASSERT_EQ(app_pback_advthm_page_init(), 0);
            f.calls.clear();
            body();
        });
    }
};

bool at(const pbthumb_keyframe &k, const pbthumb_layout &e)
{
    return k.x == e.x && k.y == e.y && k.w == e.w && k.h == e.h && k.alpha == e.alpha && k.layer == e.layer;
}

}  // namespace

// The five slots form a ring: a shift back from slot 0 makes slot 4 current, a shift on from 4
// makes 0 current; the slide's last keyframes put the incoming picture at entry 1 and the
// outgoing one at the side it leaves to. An empty name gives 255; the neighbour checks expect
// the last file before file 0 and file 0 after the last.
TEST_F(AppPbPage, SinglePictureRingAndSlides)
{
    pg([this] {
        fake &f = fake::get();
        ASSERT_EQ(app_pback_advpb_page_init(), 0);
        app_pback_advpb_page_set_root(0);
        app_pback_advpb_page_set_layout(3, table);
        for (W s = 0; s < 4; s++) ASSERT_GE(app_pback_advpb_page_file_insert(file_name(s).c_str(), s, s), 0) << s;
        const int h4 = app_pback_advpb_page_file_insert(file_name(19).c_str(), 19, 4);
        EXPECT_EQ(h4, static_cast<int>(app_pback_advpb_page_slot(4)->handle));
        EXPECT_EQ(f.adds.back().kind, 1);   // photos
        EXPECT_EQ(app_pback_advpb_page_decode_all(), 5);
        ASSERT_EQ(f.decodes.size(), 1u);
        EXPECT_EQ(f.decodes[0].size(), 5u);
        app_pback_advpb_page_set_current_item();
        f.draws.clear();
        EXPECT_EQ(app_pback_advpb_page_shift_prev(7, 0, 0, 0), 4);
        ASSERT_EQ(f.draws.size(), 2u);   // 5 + 2 keyframes
        const pbtest::drawn &d = f.draws[1];
        EXPECT_EQ(d.cmd, TH_CMD_DRAW_ALT);
        EXPECT_EQ(d.list.count, 2);
        EXPECT_EQ(d.list.more, 0);
        EXPECT_EQ(f.draws[0].list.more, 1);
        EXPECT_EQ(d.items[0].handle, app_pback_advpb_page_slot(4)->handle);
        EXPECT_TRUE(at(d.items[0].frames[1], table[1]));
        EXPECT_TRUE(at(d.items[1].frames[1], table[2]));
        // style 0: the outgoing picture starts full screen
        EXPECT_EQ(f.draws[0].items[1].frames[0].x, table[2].x - 6 * (table[2].x / 7));
        EXPECT_EQ(app_pback_advpb_page_shift_next(5, 0, 1, 0), 0);
        EXPECT_EQ(app_pback_advpb_page_shift_next(5, 0, 1, 0), 1);
        // empty slot
        EXPECT_EQ(app_pback_advpb_page_file_insert("", -1, 2), 255);
        EXPECT_EQ(app_pback_advpb_page_slot(2)->file_index, -1);
        // neighbours: current 0 holds file 0, slot 4 file 19 (the last of 20), slot 1 file 1. The
        // thumbnail player gives no decode status (its 0xc0001242 is a picture effect), so a
        // neighbour holding its file never counts as decoded and the command is never sent.
        ASSERT_EQ(app_pback_advpb_page_set_current(0), 0);
        f.decoded[app_pback_advpb_page_slot(4)->handle] = 1;
        f.decoded[app_pback_advpb_page_slot(1)->handle] = 1;
        EXPECT_EQ(app_pback_advpb_page_prev_decoded(0), -1);
        EXPECT_EQ(app_pback_advpb_page_next_decoded(0), -1);
        EXPECT_TRUE(logged_has("[RiviZoz - ThumbAPI] thumbnail decode status not built: the player's 0xc0001242 is a picture effect"));
        EXPECT_TRUE(logged_has("[RiviZoz - ThumbAPI] Get decoded status of thumbnail fail! rval = -1"));
        EXPECT_EQ(f.of(TH_CMD_DECODE_STATUS).size(), 0u);
        ASSERT_EQ(app_pback_advpb_page_set_current(4), 0);
        f.decoded[app_pback_advpb_page_slot(0)->handle] = 1;
        EXPECT_EQ(app_pback_advpb_page_next_decoded(19), -1);   // after the last file: file 0 in slot 0
        EXPECT_EQ(app_pback_advpb_page_prev_decoded(19), -1);   // slot 3 holds file 3
        EXPECT_EQ(app_pback_advpb_page_file_insert(std::string(70, 'x').c_str(), 7, 3), -1);
        EXPECT_TRUE(logged_has("app_pback_advpb_page_file_insert(): add file error"));
    });
}

// The 5-step zoom ends on entry 1 (direction 0) or full screen; the reload of the second
// instance asks for its decode with the waiting variant.
TEST_F(AppPbPage, SinglePictureZoomAndSecondInstance)
{
    pg([this] {
        fake &f = fake::get();
        app_pback_advpb_page_init();
        app_pback_advpb_page_set_layout(3, table);
        app_pback_advpb_page_file_insert(file_name(0).c_str(), 0, 0);
        f.draws.clear();
        EXPECT_EQ(app_pback_advpb_page_zoom(0, 1, 0), 0);
        ASSERT_EQ(f.draws.size(), 1u);
        EXPECT_EQ(f.draws[0].list.frames, 5);
        EXPECT_EQ(f.draws[0].list.more, 1);
        EXPECT_TRUE(at(f.draws[0].items[0].frames[4], table[1]));
        EXPECT_EQ(f.draws[0].items[0].frames[0].w, table[1].w - 4 * ((table[1].w - 10000) / 5));
        app_pback_advpb_page_zoom(1, 0, 0);
        const pbthumb_keyframe &k = f.draws[1].items[0].frames[4];
        EXPECT_EQ(k.x, 0);
        EXPECT_EQ(k.w, 10000);
        EXPECT_EQ(k.layer, 5);
        EXPECT_EQ(k.alpha, 128);

        app_pback_advthm2_page_init();
        app_pback_advpb2_page_init();
        ASSERT_GE(app_pback_advpb2_page_file_insert(file_name(3).c_str(), 3, 0), 0);
        f.calls.clear();
        app_pback_advpb2_page_item_reload();
        EXPECT_EQ(f.of(TH_CMD_DECODE).size(), 0u);   // the waiting variant
        EXPECT_EQ(f.decodes.back().size(), 1u);
        EXPECT_EQ(f.adds.back().mode, 1);
        EXPECT_EQ(app_pback_advpb2_page_current_decoded(3), -1);
        f.decoded[app_pback_advpb2_page_slot(0)->handle] = 1;
        EXPECT_EQ(app_pback_advpb2_page_current_decoded(3), -1);   // no decode status to read
        EXPECT_EQ(app_pback_advpb2_page_current_decoded(4), -1);
        EXPECT_EQ(f.of(TH_CMD_DECODE_STATUS).size(), 0u);
    });
}

// Fade steps 0 and 1 give alpha 255 at every step (no division by zero, no wrap at k = 0);
// otherwise (k - 1) x 255 / (steps - 1) with k counted from 1.
TEST(AppPbSlide, AlphaTable)
{
    struct {
        UW k, steps, alpha;
    } const cases[] = {{0, 0, 255}, {1, 0, 255}, {5, 0, 255}, {0, 1, 255}, {1, 1, 255}, {3, 1, 255},
                       {0, 5, 0},   {1, 5, 0},   {2, 5, 63},  {3, 5, 127}, {5, 5, 255}, {9, 5, 255}};
    for (const auto &c : cases) EXPECT_EQ(app_pback_advpb_slide_alpha(c.k, c.steps), c.alpha) << c.k << "/" << c.steps;
    EXPECT_EQ(app_pback_advpb_aspect_code(0x1009), 2);
    EXPECT_EQ(app_pback_advpb_aspect_code(0x403), 3);
    EXPECT_EQ(app_pback_advpb_aspect_code(0x101), 1);
    EXPECT_EQ(app_pback_advpb_aspect_code(0x302), 0);
    EXPECT_EQ(app_pback_advpb_aspect_ratio(2), 1777);
    EXPECT_EQ(app_pback_advpb_aspect_ratio(0), 1333);
    // a 16:9 window narrowed to a 4:3 picture
    W second = 10000, pos = 0;
    EXPECT_EQ(app_pback_fit_aspect(0x1009, 640, 480, 10000, &second, 0, &pos), 0);
    EXPECT_EQ(second, 4198);
    EXPECT_EQ(pos, 2901);
}

// A slide load fills the other surface pair (slots 1 and 3 first, then 0 and 2), asks for both
// decodes at once and runs a quiet fade step: the blend command carries the two jobs with the
// older photo first; the show operations draw the newest photo, then the blended surfaces.
TEST_F(AppPbPage, SlideShowLoadsAlternatePairs)
{
    pg([this] {
        fake &f = fake::get();
        ASSERT_EQ(app_pback_advpb_slide_init(4), 0);
        f.calls.clear();
        f.adds.clear();
        EXPECT_EQ(app_pback_advpb_slide_load(file_name(1).c_str()), 0);
        ASSERT_EQ(f.adds.size(), 2u);
        EXPECT_EQ(f.adds[0].slot, 1);
        EXPECT_EQ(f.adds[1].slot, 3);
        EXPECT_EQ(app_pbthumb_view.slide_buffer, 1);
        EXPECT_EQ(f.decodes.back().size(), 2u);
        ASSERT_EQ(f.of(TH_CMD_BLEND).size(), 1u);
        EXPECT_EQ(f.of(TH_CMD_SURFACE_RATIO).size(), 6u);   // four photo surfaces, two blended ones
        EXPECT_EQ(app_pback_advpb_slide_load(file_name(2).c_str()), 0);
        EXPECT_EQ(f.adds[2].slot, 0);
        EXPECT_EQ(f.adds[3].slot, 2);
        EXPECT_EQ(app_pbthumb_view.slide_buffer, 0);
        f.draws.clear();
        app_pback_advpb_slide_show_photo();
        app_pback_advpb_slide_show_blend();
        ASSERT_EQ(f.draws.size(), 2u);
        EXPECT_EQ(f.draws[0].items[0].handle, 0u);
        EXPECT_EQ(f.draws[0].items[1].kind, 2);
        EXPECT_EQ(f.draws[1].items[0].handle, 4u);
        EXPECT_EQ(f.draws[1].items[1].handle, 5u);
        EXPECT_EQ(f.draws[1].items[1].frames[0].w2, 10000);
        f.draws.clear();
        app_pback_advpb_slide_push(0);
        ASSERT_EQ(f.draws.size(), 5u);   // four batches of five and the final draw
        EXPECT_EQ(f.draws[0].items[0].frames[0].x, 9500);
        EXPECT_EQ(f.draws[3].items[0].frames[4].x, 0);
        EXPECT_EQ(f.draws[4].list.count, 2);
        // a filter kind the player does not know is reported, and the check still passes
        UB job[PBPAGE_BLEND_BYTES] = {};
        EXPECT_EQ(app_pback_advpb_blend_filter_check(job), 0);
        EXPECT_FALSE(logged_has("Filter is not support."));
        job[PBPAGE_BLEND_FILTER_AT] = 4;
        EXPECT_EQ(app_pback_advpb_blend_filter_check(job), 0);
        EXPECT_TRUE(logged_has("Filter is not support."));
    });
}

// 3-D mode 1 with a 2 x 3 grid: every thumbnail takes two items drawn on the screen halves,
// 12 draw items; thumbnail 3 uses items 6 and 7; the decorated one starts at (x - 200) / 2 on
// the left half and 5000 further on the right. In mode 0 the plain set keeps one item per
// thumbnail while the MPO set uses two.
TEST_F(AppPbPage, ThreeDPairsAndHalves)
{
    pg([this] {
        fake &f = fake::get();
        f.files[TH_FAIL_FILE] = pbtest::image(160, 120);
        app_pback_thumb_set_fail_file(TH_FAIL_FILE);   // the logo placeholder
        ASSERT_EQ(app_pback_3Dthm_page_init(), 0);
        EXPECT_EQ(app_pback_3Dthm_page_item(0)->handle, TH_HANDLE_NONE);
        ASSERT_EQ(app_pback_3Dthm_page_set_grid(2, 3), 0);
        EXPECT_EQ(app_pback_3Dthm_page_set_grid(4, 4), -1);
        app_pback_3Dthm_page_set_layout(0, table, 0, 2);
        app_pback_3Dthm_set_mode(1);
        for (W u = 0; u < 6; u++) ASSERT_EQ(app_pback_3Dthm_page_file_insert(file_name(u).c_str(), u), 0) << u;
        EXPECT_EQ(f.adds.back().slot, 11);
        EXPECT_STREQ(app_pback_3Dthm_page_item(6)->name, file_name(3).c_str());
        EXPECT_STREQ(app_pback_3Dthm_page_item(7)->name, file_name(3).c_str());
        EXPECT_EQ(app_pback_3Dthm_page_decode(), 13);   // the placeholder and 12 items
        app_pback_3Dthm_page_set_items();
        f.draws.clear();
        ASSERT_EQ(app_pback_3Dthm_page_draw(3), 0);
        ASSERT_EQ(f.draws.size(), 1u);
        const pbtest::drawn &d = f.draws[0];
        EXPECT_EQ(d.list.count, 12);
        const pbthumb_layout &e = table[2 + 3];
        EXPECT_EQ(d.items[6].frames[0].x, (e.x - 200) / 2);
        EXPECT_EQ(d.items[7].frames[0].x, (e.x - 200) / 2 + 5000);
        EXPECT_EQ(d.items[7].frames[0].w, (e.w + 400) / 2);
        EXPECT_EQ(d.items[7].frames[0].layer, 5);
        EXPECT_EQ(d.items[7].handle, app_pback_3Dthm_page_item(7)->handle);
        EXPECT_EQ(d.items[0].frames[0].x, table[2].x / 2);
        // the large view on the halves
        ASSERT_EQ(app_pback_3Dthm_page_large_reload(2), 0);
        EXPECT_EQ(f.decodes.back().size(), 2u);
        app_pback_3Dthm_page_draw_large(2, 0);
        EXPECT_EQ(f.draws.back().list.count, 14);
        EXPECT_EQ(f.draws.back().items[13].frames[0].x2, 5000);

        app_pback_3Dthm_set_mode(0);
        for (W u = 0; u < 6; u++) ASSERT_EQ(app_pback_3Dthm_page_file_insert_plain(file_name(u).c_str(), u), 0);
        app_pback_3Dthm_page_draw_plain(-1, 1);
        EXPECT_EQ(f.draws.back().cmd, TH_CMD_DRAW);
        EXPECT_EQ(f.draws.back().list.count, 6);
        for (W u = 0; u < 6; u++) ASSERT_EQ(app_pback_3Dthm_page_file_insert(file_name(u).c_str(), u), 0);
        app_pback_3Dthm_page_draw(-1);
        EXPECT_EQ(f.draws.back().list.count, 12);
        ASSERT_EQ(app_pback_3Dthm_page_file_insert_plain("", 5), 0);
        EXPECT_EQ(app_pback_3Dthm_page_large_reload_plain(5), -1);
        EXPECT_TRUE(logged_has("Reload empty page item slot"));
    });
}

// The archive strip: more than seven items are refused; with one item neither scroll moves a
// draw item; start + offset equal to count wraps to 0; an empty item draws handle 255; refused
// draws are retried 100 times, reported, and the items still move.
TEST_F(AppPbPage, ArchiveStrip)
{
    pg([this] {
        fake &f = fake::get();
        ASSERT_EQ(app_pback_arcthm_page_init(), 0);
        EXPECT_EQ(app_pback_arcthm_page_set_count(8), -1);
        ASSERT_EQ(app_pback_arcthm_page_set_count(1), 0);
        app_pback_arcthm_page_set_layout(0, table);
        ASSERT_EQ(app_pback_arcthm_page_file_insert(file_name(0).c_str(), 0), 0);
        app_pback_arcthm_page_set_items(1);
        pbthumb_draw_item *di = app_pback_advthm_page_draw_list()->items;
        const pbthumb_draw_item before = di[0];
        f.draws.clear();
        EXPECT_EQ(app_pback_arcthm_page_shift_prev(3, 0), 0);
        EXPECT_EQ(app_pback_arcthm_page_shift_next(3, 0), 0);
        EXPECT_EQ(di[0].handle, before.handle);
        EXPECT_TRUE(at(f.draws.back().items[0].frames[2], table[0]));

        ASSERT_EQ(app_pback_arcthm_page_set_count(4), 0);
        for (W p = 0; p < 3; p++) ASSERT_EQ(app_pback_arcthm_page_file_insert(file_name(p).c_str(), p), 0);
        ASSERT_EQ(app_pback_arcthm_page_set_start(2), 0);
        app_pback_arcthm_page_set_items(1);
        EXPECT_EQ(di[2].handle, app_pback_arcthm_page_item(0)->handle);   // 2 + 2 wraps to 0
        EXPECT_EQ(di[1].handle, TH_HANDLE_NONE);                          // position 3 is empty
        EXPECT_EQ(di[0].handle, app_pback_arcthm_page_item(2)->handle);
        f.decodes.clear();
        EXPECT_EQ(app_pback_arcthm_page_show_item(2), 0);   // position 0: loaded, decode asked
        EXPECT_EQ(f.decodes.size(), 1u);
        EXPECT_EQ(app_pback_arcthm_page_show_item(1), 0);   // position 3: empty
        EXPECT_EQ(di[1].handle, TH_HANDLE_NONE);
        f.draws.clear();
        app_pback_arcthm_page_draw(2);
        EXPECT_EQ(f.draws.back().cmd, TH_CMD_DRAW_ALT);
        EXPECT_EQ(f.draws.back().list.count, 5);
        EXPECT_EQ(f.draws.back().items[4].kind, 2);

        app_pback_arcthm_page_set_items(1);
        const UW h2 = di[2].handle;
        f.draws.clear();
        f.results[TH_CMD_DRAW] = {-1};
        const uint32_t t0 = coretest::now_ms();
        EXPECT_EQ(app_pback_arcthm_page_shift_next(5, 0), -1);
        EXPECT_GE(coretest::now_ms() - t0, 990u);
        EXPECT_TRUE(logged_has("app_pback_arcthm_page_shift_next() failed"));
        EXPECT_EQ(di[1].handle, h2);
        EXPECT_EQ(di[0].handle, TH_HANDLE_NONE);
        EXPECT_EQ(f.draws.size(), 100u);
    });
}

// The GUI commands: both channels, objects at 148/152/156 + base; 13 is refused, 10 does nothing.
namespace {
int gui_rec(const std::string &s) { return standin_log::get().call(s, s.substr(0, s.find('('))); }
}  // namespace
extern "C" int __wrap_app_gui_obj_show(UW m, UW o) { return gui_rec("show(" + std::to_string(m) + "," + std::to_string(o) + ")"); }
extern "C" int __wrap_app_gui_obj_hide(UW m, UW o) { return gui_rec("hide(" + std::to_string(m) + "," + std::to_string(o) + ")"); }
extern "C" int __wrap_app_gui_obj_hide_all(UW m, UW) { return gui_rec("hide_all(" + std::to_string(m) + ")"); }
extern "C" int __wrap_app_gui_obj_set_bitmap(UW m, UW o, UW b)
{
    return gui_rec("bitmap(" + std::to_string(m) + "," + std::to_string(o) + "," + std::to_string(b) + ")");
}
extern "C" int __wrap_app_gui_obj_set_string(UW m, UW o, UW s)
{
    return gui_rec("string(" + std::to_string(m) + "," + std::to_string(o) + "," + std::to_string(s) + ")");
}
extern "C" int __wrap_app_gui_obj_set_string_color(UW m, UW o, UW a, UW b)
{
    return gui_rec("colors(" + std::to_string(m) + "," + std::to_string(o) + "," + std::to_string(a) + "," + std::to_string(b) + ")");
}
extern "C" int __wrap_app_gui_g2_cmd_1321(UW m, UW v) { return gui_rec("1321(" + std::to_string(m) + "," + std::to_string(v) + ")"); }
extern "C" int __wrap_app_gui_g2_cmd_1322(UW m) { return gui_rec("1322(" + std::to_string(m) + ")"); }

TEST_F(AppPbPage, GuiCommands)
{
    pg([this] {
        standin_log &l = standin_log::get();
        pbthumb_gui_set_colors(11, 22, 33);
        struct {
            W cmd;
            UW value;
            std::vector<std::string> calls;
        } const cases[] = {
            {0, 0, {"app_gui_flush(3,0)"}},
            {1, 0, {"hide_all(3)"}},
            {2, 0, {"1321(3,3)"}},
            {3, 0, {"1322(3)"}},
            {4, 0, {"show(3,150)"}},
            {5, 0, {"hide(3,150)"}},
            {6, 77, {"bitmap(3,150,77)"}},
            {7, 0, {"show(3,154)", "show(3,158)"}},
            {8, 0, {"hide(3,154)", "hide(3,158)"}},
            {9, 42, {"string(3,158,42)"}},
            {10, 0, {}},
            {11, 1, {"bitmap(3,154,510)"}},
            {11, 0, {"bitmap(3,154,509)"}},
            {12, 1, {"colors(3,158,11,33)"}},
            {12, 0, {"colors(3,158,11,22)"}},
        };
        l.results["app_gui_flush"] = {0};
        for (const auto &c : cases) {
            l.calls.clear();
            EXPECT_EQ(pbthumb_gui_cmd(c.cmd, 2, c.value), 0) << c.cmd;
            EXPECT_EQ(l.calls, c.calls) << c.cmd;
        }
        l.calls.clear();
        EXPECT_EQ(pbthumb_gui_cmd(13, 2, 0), -1);
        EXPECT_EQ(pbthumb_gui_cmd(-1, 2, 0), -1);
        EXPECT_TRUE(l.calls.empty());
        EXPECT_TRUE(logged_has("Undefined GUI command"));
    });
}

// Eight 10-bit gains in five 16-bit words and back: all ones fill every bit; a pattern of
// distinct values comes back unchanged; bits above the tenth are not packed.
TEST_F(AppPbPage, VignetteGainPacking)
{
    pg([] {
        const UH ones[8] = {0x3ff, 0x3ff, 0x3ff, 0x3ff, 0x3ff, 0x3ff, 0x3ff, 0x3ff};
        UH w[5], g[8];
        vig_gain_pack10(ones, w);
        for (UH v : w) EXPECT_EQ(v, 0xffff);
        vig_gain_unpack10(w, g);
        for (UH v : g) EXPECT_EQ(v, 0x3ff);
        const UH pattern[8] = {1, 2, 0x200, 0x155, 0x2aa, 0x3fe, 7, 0x100};
        vig_gain_pack10(pattern, w);
        EXPECT_EQ(w[0], 1 | 2 << 10);
        vig_gain_unpack10(w, g);
        for (int i = 0; i < 8; i++) EXPECT_EQ(g[i], pattern[i]) << i;
        const UH high[8] = {0xfc00, 0, 0, 0, 0, 0, 0, 0};
        vig_gain_pack10(high, w);
        for (UH v : w) EXPECT_EQ(v, 0);
        vig_info out{};
        EXPECT_EQ(vig_info_get(&out), -1);   // no calibration data registered
        vig_info rec{};
        rec.enable = 1, rec.gain_table_count = 4, rec.s3d_enable = 1, rec.table[9] = 0x1234;
        vig_info_register(&rec);
        EXPECT_EQ(sizeof(vig_info), 44u);
        EXPECT_EQ(vig_info_get(&out), 0);
        EXPECT_EQ(out.table[9], 0x1234u);
        EXPECT_EQ(vig_enable_get(), 1);
        EXPECT_EQ(vig_s3d_enable_get(), 1);
        vig_info_register(nullptr);
    });
}

// The playlist's sections the editor page reads (app_tbs_plist_get_section_info_at_pos wrapped).
namespace {
struct sec_rec {
    W type, start, end;
    UB effect;
    std::string name;
};
std::map<W, sec_rec> &sections()
{
    static std::map<W, sec_rec> s;
    return s;
}
}  // namespace
extern "C" int __wrap_app_tbs_plist_get_section_info_at_pos(UB out[APP_TBS_RECORD_BYTES], UW pos)
{
    memset(out, 0, APP_TBS_RECORD_BYTES);
    auto it = sections().find(static_cast<W>(pos));
    if (it == sections().end()) return -5;
    memcpy(out + PBEDTR_SEC_TYPE, &it->second.type, 4);
    memcpy(out + PBEDTR_SEC_START, &it->second.start, 4);
    memcpy(out + PBEDTR_SEC_END, &it->second.end, 4);
    out[PBEDTR_SEC_EFFECT] = it->second.effect;
    memcpy(out + PBEDTR_SEC_NAME, it->second.name.c_str(), it->second.name.size() + 1);
    return 0;
}

// The editor page: a negative section gives 255 with item and marker emptied; a section's
// thumbnail is taken at its start time in slot 77 + p and its marker shows the effect picture;
// grids that do not fit the draw items are refused; the ring wraps at 15; in column mode the
// scrolls leave the start and draw nothing; a reload past the section's end restarts at its
// start.
TEST_F(AppPbPage, EditorSections)
{
    pg([this] {
        fake &f = fake::get();
        sections().clear();
        for (const char *e : {PBEDTR_EFFECT_CUT, PBEDTR_EFFECT_FADE_BLACK, PBEDTR_EFFECT_FADE_GRAY}) f.files[e] = pbtest::image(64, 48);
        f.info[0] = APP_FILE_MOVIE;
        for (W q = 0; q < 15; q++) sections()[q] = sec_rec{1, 1000 * q, 1000 * q + 1200, static_cast<UB>(q % 3), file_name(q)};
        ASSERT_EQ(app_pback_advedtr_page_init(), 0);
        EXPECT_EQ(f.adds.back().slot, PBEDTR_SLOT_EFFECT + 2);
        EXPECT_EQ(app_pback_advedtr_page_set_grid(0, 8, 4), -1);   // its scroll would draw 39 items
        EXPECT_EQ(app_pback_advedtr_page_set_grid(2, 5, 7), -1);   // 35 + 4 > 36
        EXPECT_EQ(app_pback_advedtr_page_set_grid(2, 4, 8), 0);    // 32 + 4
        EXPECT_EQ(app_pback_advedtr_page_set_grid(0, 0, 3), -1);
        ASSERT_EQ(app_pback_advedtr_page_set_grid(0, 2, 3), 0);
        app_pback_advedtr_page_set_layout(0, table, 0, 3);
        app_pback_advedtr_page_set_tran_layout(0, table + 8);

        EXPECT_EQ(app_pback_advedtr_page_file_insert(-1, 4), 255);
        const pbedtr_item &e4 = *app_pback_advedtr_page_item(4);
        const pbedtr_marker &m4 = *app_pback_advedtr_page_marker(4);
        EXPECT_EQ(e4.handle, 255);
        EXPECT_EQ(e4.requested, 1);
        EXPECT_EQ(e4.loaded, 1);
        EXPECT_EQ(m4.handle, 255);
        EXPECT_EQ(m4.requested, 1);

        for (W p = 0; p < 15; p++) {
            if (p == 4) continue;
            ASSERT_GE(app_pback_advedtr_page_file_insert(p, p), 0) << p;
        }
        EXPECT_EQ(f.adds.back().slot, PBEDTR_SLOT_BASE + 14);
        EXPECT_EQ(app_pback_advedtr_page_item(14)->time, 14000);
        EXPECT_EQ(app_pback_advedtr_page_marker(5)->effect, 2);
        EXPECT_EQ(app_pback_advedtr_page_file_insert(20, 3), 255);   // no such section
        EXPECT_TRUE(logged_has("Get item 20 fail = -5"));
        EXPECT_TRUE(logged_has("Page item 3 insert NULL thumbnail"));
        ASSERT_GE(app_pback_advedtr_page_file_insert(3, 3), 0);

        // the ring wraps: 14 + 1 is 0
        ASSERT_EQ(app_pback_advedtr_page_set_start(14), 0);
        app_pback_advedtr_page_set_items();
        pbthumb_draw_item *di = app_pback_advthm_page_draw_list()->items;
        EXPECT_EQ(di[1].handle, app_pback_advedtr_page_item(0)->handle);
        EXPECT_EQ(di[2 * 3 + 1 + 1].handle, app_pback_advedtr_page_marker(0)->handle);
        f.draws.clear();
        ASSERT_EQ(app_pback_advedtr_page_draw(), 0);
        const pbtest::drawn &d = f.draws.back();
        EXPECT_EQ(d.cmd, TH_CMD_DRAW_ALT);
        EXPECT_EQ(d.list.count, 2 * 3 + 4);
        EXPECT_TRUE(at(d.items[6].frames[0], table[3 + 6]));
        EXPECT_EQ(d.items[7].frames[0].x, table[8 + 3].x);        // marker 0 in the transition layout
        EXPECT_EQ(d.items[7].frames[0].alpha, table[3].alpha);     // with the page entry's alpha

        // scroll by a row, then column mode: no scroll
        f.draws.clear();
        EXPECT_EQ(app_pback_advedtr_page_shift_row_next(5, 0, 0), 2);
        ASSERT_EQ(f.draws.size(), 1u);
        EXPECT_EQ(f.draws[0].list.count, 3 * 3 + 3);
        ASSERT_EQ(app_pback_advedtr_page_set_grid(2, 2, 3), 0);
        f.draws.clear();
        EXPECT_EQ(app_pback_advedtr_page_shift_row_prev(5, 0, 0), 2);
        EXPECT_EQ(app_pback_advedtr_page_shift_row_next(5, 0, 0), 2);
        EXPECT_EQ(app_pback_advedtr_page_show(), 0);
        EXPECT_TRUE(f.draws.empty());

        // reload mode 1: section 2 runs from 2000 to 3200; 2900 + 500 passes its end
        ASSERT_EQ(app_pback_advedtr_page_set_start(0), 0);
        app_pback_advedtr_page_item(2)->time = 2900;
        f.adds.clear();
        EXPECT_EQ(app_pback_advedtr_page_item_reload(2, 1), 0);
        ASSERT_EQ(f.adds.size(), 1u);
        EXPECT_EQ(f.adds[0].slot, PBEDTR_SLOT_BASE + 2);
        EXPECT_EQ(app_pback_advedtr_page_item(2)->time, 2000);
        EXPECT_TRUE(logged_has("add_file_setting.time = 2000"));
        EXPECT_EQ(app_pback_advedtr_page_item_reload(2, 1), 0);
        EXPECT_EQ(app_pback_advedtr_page_item(2)->time, 2500);
    });
}
