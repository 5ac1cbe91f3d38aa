// The car recorder's own GUI entries (no service registered) as the GUI library receives them.
#include <stdio.h>

#include <initializer_list>

#include <string>
#include <vector>

#include <string.h>

#include "aaa/lens.h"
#include "app3/app_disp.h"
#include "app3/app_dzoom.h"
#include "app3/app_gui.h"
#include "app3/app_sensor.h"
#include "cardv/cardv_canvas.h"
#include "cardv/cardv_gui_fx.h"
#include "dispmw/d1.h"
#include "g2/g2_impl.h"
#include "g2/g2_res.h"
#include "mw/membyteop.h"
#include "testsupport/mw_fakes.h"
#include "cardv/cardv_ext.h"
#include "cardv_fixture.h"

using namespace cardvtest;

namespace {
std::vector<std::string> gui_calls;
void note(const char *fmt, unsigned a, unsigned b, unsigned c = 0, unsigned d = 0)
{
    char s[96];
    snprintf(s, sizeof s, fmt, a, b, c, d);
    gui_calls.push_back(s);
}
}  // namespace

extern "C" {
int __wrap_app_gui_obj_show(UW m, UW o) { return note("show %u %#x", m, o), 0; }
int __wrap_app_gui_obj_hide(UW m, UW o) { return note("hide %u %#x", m, o), 0; }
int __wrap_app_gui_obj_hide_all(UW m, UW v) { return note("hide_all %u %u", m, v), 0; }
int __wrap_app_gui_flush(UW m, UW r) { return note("flush %u %u", m, r), 0; }
int __wrap_app_gui_update_string(UW l, UW id, const void *) { return note("string %u %#x", l, id), 0; }
int __wrap_app_gui_obj_set_string(UW m, UW o, UW id) { return note("bind %u %#x %#x", m, o, id), 0; }
int __wrap_app_gui_obj_cmd_1332(UW m, UW o, UW a, UW b) { return note("size %u %#x %u %u", m, o, a, b), 0; }
int __wrap_app_gui_obj_cmd_1333(UW m, UW o, UW a, UW b) { return note("pos %u %#x %u %u", m, o, a, b), 0; }
int __real_app_disp_stop(UW m, UW v);
int __real_app_disp_start(UW m, UW v);
int __wrap_app_disp_stop(UW m, UW v) { return note("disp_stop %u %#x", m, v), __real_app_disp_stop(m, v); }
int __wrap_app_disp_start(UW m, UW v) { return note("disp_start %u %#x", m, v), __real_app_disp_start(m, v); }
}

TEST_F(Cardv, GuiEntriesReachTheGuiLibrary)
{
    run([&] {
        cardv_ext_register(nullptr);
        gui_calls.clear();
        const UH text[] = {'1', 0};
        cardv_ext->gui_show(3, 0xb6, 1);
        cardv_ext->gui_show(1, 0xb7, 0);
        cardv_ext->gui_show(3, 0xffffffffu, 0);
        cardv_ext->gui_flush(3);
        cardv_ext->gui_set_text(0xb9, 0x269, 2, text);   // an object given: bound to the string
        cardv_ext->gui_set_text(0, 0x26a, 2, text);
        // One coordinate pair per channel: the first channel its (y0, y1), the second its (x0, x1).
        cardv_ext->gui_obj_cmd(3, 0xb8, 0x1332, 10, 20, 30, 40);
        cardv_ext->gui_obj_cmd(2, 0xb8, 0x1333, 10, 20, 30, 40);
        EXPECT_EQ(gui_calls, (std::vector<std::string>{"show 3 0xb6", "hide 1 0xb7", "hide_all 3 0", "flush 3 0",
                                                       "string 2 0x269", "bind 3 0xb9 0x269", "string 2 0x26a",
                                                       "size 1 0xb8 20 40", "size 2 0xb8 10 30", "pos 2 0xb8 10 30"}));
        // The display channels' stop and start are the display library's (no channel is enabled
        // here, so neither has anything to do).
        gui_calls.clear();
        EXPECT_EQ(cardv_ext->disp_stop(3, 0x10), 0);
        EXPECT_EQ(cardv_ext->disp_start(3, 1), 0);
        EXPECT_EQ(gui_calls, (std::vector<std::string>{"disp_stop 3 0x10", "disp_start 3 0x1"}));
        EXPECT_FALSE(logged_has("app_disp_stop not built"));
        // Another object command fails as not built; without canvases the screen's size, a G2
        // command and the copy of the screen's picture fail.
        EXPECT_EQ(cardv_ext->gui_obj_cmd(3, 0xb8, 0x1336, 0, 0, 0, 0), -1);
        UW w = 0, h = 0;
        EXPECT_EQ(cardv_ext->gui_screen_size(1, &w, &h), -1);   // no canvas
        UW obj = 0;
        EXPECT_EQ(cardv_ext->gui_g2_cmd(G2_GUI_OBJ_NEW, 3, UW(uintptr_t(&obj))), -1);
        UH pic[4];
        EXPECT_EQ(cardv_ext->gui_canvas_copy(pic, 2, 2), -1);
        EXPECT_EQ(cardv_ext->gui_canvas_copy(nullptr, 2, 2), -1);
        EXPECT_EQ(gui_calls.size(), 2u);   // nothing went to the GUI library
    });
}

namespace {
using g2_fake = testsupport::mw_fake<MW_ROLE_6>;
// The GUI library's canvases for the given display channels on a G2 fake whose instances are
// numbered from `first`; the display fake answers the output-state check with `vout`.
void canvases_on_a_g2_fake(std::initializer_list<UW> channels, UW first, int vout)
{
    constexpr UW REG_PIPE = 0xb5001201u, CREATE_INST = 0xb5001202u;
    static UW next_pipe, next_inst;
    next_pipe = 0, next_inst = first;
    g2_fake::get().install();
    g2_fake::get().on(REG_PIPE, [](UW, UW p2) { return *reinterpret_cast<UW *>(uintptr_t(p2)) = next_pipe++, 0; });
    g2_fake::get().on(CREATE_INST, [](UW, UW p2) { return *reinterpret_cast<UW *>(uintptr_t(p2)) = next_inst++, 0; });
    testsupport::display_fake::get().install();
    testsupport::display_fake::get().answer(D1_CMD_CHECK_VOUT_STATE, vout);
    app_gui_reset();
    app_disp_init();
    for (UW ch : channels) app_disp_enable(ch);
    ASSERT_EQ(app_gui_init(), 0);
}
}  // namespace

// The G2 entry of the snapshot effect sends each command to the canvases of the mask with their
// handles, a resource command once (with the first of them), and so go the GUI layers' hide and
// show; the editor's I/O speed is the format layer's read (channel 0) and write (channel 1) pace.
TEST_F(Cardv, TheG2EntryGoesToTheMasksCanvasesAndTheEditorSpeedToThePacedCopies)
{
    run([&] {
        cardv_ext_register(nullptr);
        ASSERT_NO_FATAL_FAILURE(canvases_on_a_g2_fake({APP_FCHAN, APP_DCHAN}, 5, 0));
        const W fchan = app_gui_canvas_of(APP_FCHAN)->handle, dchan = app_gui_canvas_of(APP_DCHAN)->handle;
        ASSERT_GE(fchan, 0);
        ASSERT_GE(dchan, 0);
        ASSERT_NE(fchan, dchan);
        g2_fake::get().install();
        g2_fake::get().answer(G2_ANIM_STOP, 7);
        UW words[2] = {1, 2};
        const UW p2 = UW(uintptr_t(words));
        struct row {
            UW cmd, mask;
            std::vector<testsupport::mw_call> sent;
            int result;
        } rows[] = {
            {G2_GUI_OBJ_NEW, 2, {{G2_GUI_OBJ_NEW, UW(dchan), p2}}, 0},
            {G2_ANIM_STOP, 3, {{G2_ANIM_STOP, UW(fchan), p2}, {G2_ANIM_STOP, UW(dchan), p2}}, 7},
            {G2_RES_NEW_BMP_ID, 3, {{G2_RES_NEW_BMP_ID, UW(fchan), p2}}, 0},
            {G2_RES_BMP_SET, 2, {{G2_RES_BMP_SET, UW(dchan), p2}}, 0},
            {G2_ANIM_KIND, 4, {}, -1},   // the memory canvas is the stamp's, not the screen's
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.cmd);
            g2_fake::get().calls.clear();
            EXPECT_EQ(cardv_ext->gui_g2_cmd(r.cmd, r.mask, p2), r.result);
            EXPECT_EQ(g2_fake::get().calls, r.sent);
        }
        // Each GUI layer hidden and shown again by its number on each canvas of the mask.
        g2_fake::get().calls.clear();
        EXPECT_EQ(cardv_ext->gui_layer_hide(3, 1), 0);
        EXPECT_EQ(cardv_ext->gui_layer_show(3, 1), 0);
        EXPECT_EQ(cardv_ext->gui_layer_show(2, 0), 0);
        EXPECT_EQ(g2_fake::get().calls, (std::vector<testsupport::mw_call>{
                                            {G2_GUI_LAYER_HIDE, UW(fchan), 1}, {G2_GUI_LAYER_HIDE, UW(dchan), 1},
                                            {G2_GUI_LAYER_SHOW, UW(fchan), 1}, {G2_GUI_LAYER_SHOW, UW(dchan), 1},
                                            {G2_GUI_LAYER_SHOW, UW(dchan), 0}}));
        app_gui_reset();

        EXPECT_EQ(cardv_ext->editor_io_speed(0, 5), 0);
        EXPECT_EQ(cardv_ext->editor_io_speed(1, 1000), 0);
        EXPECT_EQ(fmt_rate_ctrl_get_read_rate(), 5u);
        EXPECT_EQ(fmt_rate_ctrl_get_write_rate(), 1000u);
        EXPECT_EQ(cardv_ext->editor_io_speed(2, 7), -1);
        EXPECT_EQ(cardv_ext->editor_io_speed(0, 0), 0);   // unpaced again
        EXPECT_EQ(cardv_ext->editor_io_speed(1, 0), 0);
        EXPECT_EQ(fmt_rate_ctrl_get_read_rate(), 0u);
        EXPECT_FALSE(logged_has("not built"));
    });
}

namespace {
// A zoom lens: its range 10..270 and the zoom point the status answers.
UW lens_point = 140;
int zoom_lens_info(UB *i)
{
    memset(i, 0, LENS_INFO_BYTES);
    i[LENS_INFO_CAPS] = 1, i[LENS_INFO_KIND] = 1;
    const UW range[2] = {10, 270};
    memcpy(i + LENS_INFO_ZOOM_WORDS, range, sizeof range);
    return 0;
}
int zoom_lens_status(lens_zoom_status *s)
{
    *s = lens_zoom_status{};
    s->point = lens_point;
    return 0;
}
const lens_drv_ops zoom_lens = {.get_info = zoom_lens_info, .get_zoom_status = zoom_lens_status};
}  // namespace

// The zoom indicator's questions go to the lens and the digital-zoom library: a fixed lens and a
// zoom mode without a table answer -1 (no zoom), a zoom lens its range and point, the digital
// zoom its steps and the component's current step; the bar's fill follows them.
TEST_F(Cardv, TheZoomIndicatorReadsTheLensAndTheDigitalZoom)
{
    run([&] {
        cardv_ext_register(nullptr);
        testsupport::img_algo_fake::get().install();
        app_dzoom_reset_state();
        UW a = 1, b = 1, c = 1;
        EXPECT_EQ(cardv_ext->lens_zoom(&a, &b, &c), -1);   // the built-in fixed lens
        EXPECT_EQ(cardv_ext->dzoom_steps(&a, &b), -1);     // no zoom table yet
        ASSERT_EQ(lens_register_driver(&zoom_lens), 0);
        EXPECT_EQ(cardv_ext->lens_zoom(&a, &b, &c), 0);
        EXPECT_EQ(std::vector<UW>({a, b, c}), std::vector<UW>({10, 270, 140}));
        // Mode 2's table (487 steps), the component at step 5.
        app_sensor_obj.flags |= APP_SENSOR_FLAG_DZOOM;
        app_dzoom_setting_set_mode(2);
        app_dzoom_setup(2);
        const dzoom_status at5 = {0, 0, 5, 0x10000};
        testsupport::img_algo_fake::get().answer(DZOOM_CMD_STATUS, 0, &at5, sizeof at5, 1);
        EXPECT_EQ(cardv_ext->dzoom_steps(&a, &b), 0);
        EXPECT_EQ(std::vector<UW>({a, b}), std::vector<UW>({487, 5}));
        // Half the optical range: half the optical part of the bar (100 of its 260 pixels).
        gui_calls.clear();
        lens_point = 140;
        cardv_zoom_update();
        EXPECT_EQ(cardv_zoom_fill_len, 50);
        // The optical end: the digital part from step 5 of 487.
        lens_point = 270;
        cardv_zoom_update();
        EXPECT_EQ(cardv_zoom_fill_len, 100 + 5 * 160 / 486);
        EXPECT_EQ(gui_calls, (std::vector<std::string>{"size 2 0x7d 50 5", "pos 2 0x7e 388 366", "size 2 0x7d 101 5",
                                                       "pos 2 0x7e 439 366"}));
        // Zoom mode 0 has no table: the digital zoom is off again.
        app_dzoom_setting_set_mode(0);
        app_dzoom_setup(2);
        EXPECT_EQ(cardv_ext->dzoom_steps(&a, &b), -1);
        lens_register_default();
        EXPECT_FALSE(logged_has("not built"));
    });
}

// A channel's screen size is its canvas table's, for the layout the canvas shows: the second
// display's canvas after the car recorder's GUI start; the first display has none.
TEST_F(Cardv, TheScreenSizeIsTheCanvasTablesOfTheCurrentLayout)
{
    run([&] {
        cardv_ext_register(nullptr);
        ASSERT_NO_FATAL_FAILURE(canvases_on_a_g2_fake({APP_DCHAN}, 0, 1));
        UW w = 0, h = 0;
        EXPECT_EQ(cardv_ext->gui_screen_size(APP_DCHAN, &w, &h), -1);   // no canvas table yet
        cardv_gui_start();
        ASSERT_EQ(app_gui_set_layout(APP_DCHAN, 0), 0);
        EXPECT_EQ(cardv_ext->gui_screen_size(APP_DCHAN, &w, &h), 0);
        EXPECT_EQ(std::vector<UW>({w, h}), std::vector<UW>({960, 240}));
        EXPECT_EQ(cardv_ext->gui_screen_size(APP_FCHAN, &w, &h), -1);
        EXPECT_FALSE(logged_has("not built"));
        app_gui_reset();   // the next test starts without canvases
    });
}
