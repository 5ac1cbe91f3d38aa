// The GUI library against a recording graphics service: the canvases of the enabled channels and
// the memory canvas, layouts, rotation, animation, redraw and the object wrappers by mask, and the
// PIV preview bitmap converted from a small YUV picture.
#include "app_fixture.h"

#include <cstring>

#include "dispmw/d1.h"

#include "app3/app_disp.h"
#include "app3/app_gui.h"

using namespace apptest;
using testsupport::display_fake;
using testsupport::mw_call;

namespace {

using g2_fake = testsupport::mw_fake<MW_ROLE_6>;

constexpr UW REG_PIPE = 0xb5001201u, CREATE_INST = 0xb5001202u, BIND = 0xb5001301u, DBUF = 0xb5001302u,
             CANVAS = 0xb5001342u, ROTATE = 0xb5001352u, FLUSH = 0xb5001351u, SHOW = 0xb5001324u, HIDE = 0xb5001325u,
             LANG = 0xb5001347u, ANIM_FWD = 0xb5001703u, ANIM_BWD_AT = 0xb5001707u;
constexpr UW REDRAW = 0x04000000u;

class AppGui : public App {
protected:
    // G2 answering pipeline indexes 0, 1 and instance ids 0, 1, ...; the display library with
    // only DCHAN (service id 0) enabled and its video output active.
    static void up()
    {
        static UW next_pipe, next_inst;
        next_pipe = next_inst = 0;
        g2_fake::get().install();
        g2_fake::get().on(REG_PIPE, [](UW, UW p2) {
            *reinterpret_cast<UW *>(uintptr_t(p2)) = next_pipe++;
            return 0;
        });
        g2_fake::get().on(CREATE_INST, [](UW, UW p2) {
            *reinterpret_cast<UW *>(uintptr_t(p2)) = next_inst++;
            return 0;
        });
        app_gui_reset();
        app_disp_init();
        app_disp_enable(APP_DCHAN);
        display_fake::get().answer(D1_CMD_CHECK_VOUT_STATE, 1);
        ASSERT_EQ(app_gui_init(), 0);
    }
    static std::vector<mw_call> calls() { return g2_fake::get().calls; }
};

}  // namespace

TEST_F(AppGui, CanvasesLayoutsAndWrappersByMask)
{
    run([&] {
        ASSERT_NO_FATAL_FAILURE(up());
        // DCHAN's canvas is instance 0, bound to service id 0; the memory canvas instance 1.
        const std::vector<mw_call> init = calls();
        ASSERT_EQ(init.size(), 7u);
        EXPECT_EQ(init[1], (mw_call{CREATE_INST, 0, init[1].p2}));
        EXPECT_EQ(init[2], (mw_call{BIND, 0, 0}));
        EXPECT_EQ(init[4], (mw_call{CREATE_INST, 1, init[4].p2}));
        EXPECT_EQ(init[5], (mw_call{DBUF, 0, 1}));
        EXPECT_EQ(init[6], (mw_call{DBUF, 1, 1}));
        EXPECT_EQ(app_gui_canvas_of(1)->handle, -1);
        EXPECT_EQ(app_gui_canvas_of(2)->handle, 0);
        EXPECT_EQ(app_gui_canvas_of(4)->handle, 1);

        g2_fake::get().calls.clear();
        EXPECT_EQ(app_gui_set_layout(1, 3), -1);   // FCHAN has no canvas
        EXPECT_EQ(app_gui_set_layout(3, 3), -1);
        EXPECT_EQ(app_gui_set_layout(2, 3), 0);
        EXPECT_EQ(calls(), (std::vector<mw_call>{{CANVAS, 0, 3}}));
        logged.clear();
        log_text();
        logged.clear();
        EXPECT_EQ(app_gui_set_layout(2, 3), 0);
        EXPECT_TRUE(logged_has("GUI layout no need to change for DCHAN"));
        EXPECT_EQ(calls().size(), 1u);
        EXPECT_EQ(app_gui_set_layout(2, -1), 0);   // re-sent
        EXPECT_EQ(calls().size(), 2u);
        display_fake::get().answer(D1_CMD_CHECK_VOUT_STATE, 0);
        EXPECT_EQ(app_gui_set_layout(2, 4), 0);    // stored, not sent while the output is off
        EXPECT_EQ(calls().size(), 2u);
        display_fake::get().answer(D1_CMD_CHECK_VOUT_STATE, 1);
        app_gui_reset_layout(2);
        EXPECT_EQ(app_gui_set_layout(2, 4), 0);
        EXPECT_EQ(calls().back(), (mw_call{CANVAS, 0, 4}));
        static const UW table[5] = {0x10, 0x11, 0x12, 0x13, 0x14};
        EXPECT_EQ(app_gui_set_layout_table(1, 1, table, 0), -1);
        EXPECT_EQ(app_gui_set_layout_table(2, 1, table, 0), 0);
        EXPECT_EQ(app_gui_get_canvas(APP_DCHAN), 0x14u);
        EXPECT_EQ(app_gui_get_canvas(APP_GUI_MEM), 0u);

        // Animation: op 6 refused; ops 0-2 a value, 3-5 a pair, to DCHAN else FCHAN else handle 0.
        g2_fake::get().calls.clear();
        EXPECT_EQ(app_gui_anim(6, APP_DCHAN, 1, 2), -1);
        EXPECT_TRUE(logged_has("set wrong anm cmd !!"));
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(app_gui_anim(0, APP_FCHAN | APP_DCHAN, 7, 0), 0);
        EXPECT_EQ(app_gui_anim(4, APP_FCHAN, 1, 2), 0);
        ASSERT_EQ(calls().size(), 2u);
        EXPECT_EQ(calls()[0], (mw_call{ANIM_FWD, 0, 7}));
        EXPECT_EQ(calls()[1].cmd, ANIM_BWD_AT);
        EXPECT_EQ(calls()[1].p1, 0u);

        // Wrappers: a missing canvas sends nothing (-1, or 0 for the object wrappers); the
        // memory canvas only where the wrapper takes it; options in the handle's top byte.
        g2_fake::get().calls.clear();
        EXPECT_EQ(app_gui_obj_show(APP_FCHAN, 5), 0);
        EXPECT_EQ(app_gui_g2_cmd_1347(APP_FCHAN, 1), -1);
        EXPECT_EQ(app_gui_g2_cmd_1347(APP_GUI_MEM, 1), -1);
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(app_gui_obj_hide(APP_FCHAN | APP_DCHAN | APP_GUI_MEM, 3), 0);
        EXPECT_EQ(calls(), (std::vector<mw_call>{{HIDE, 0 | REDRAW, 3}, {HIDE, 1 | REDRAW, 3}}));
        g2_fake::get().calls.clear();
        EXPECT_EQ(app_gui_flush(APP_DCHAN | APP_GUI_MEM, 0x1234), 0);
        EXPECT_EQ(calls(), (std::vector<mw_call>{{FLUSH, 0 | REDRAW, 0}, {FLUSH, 1 | REDRAW, 0x1234}}));
        g2_fake::get().calls.clear();
        const std::pair<UW, UW> rot[] = {{1, 90}, {0x100, 180}, {0x101, 270}, {2, 0}};
        for (auto [r, deg] : rot) EXPECT_EQ(app_gui_rotate(APP_DCHAN | APP_GUI_MEM, r), 0);
        ASSERT_EQ(calls().size(), 4u);
        for (size_t i = 0; i < 4; i++) EXPECT_EQ(calls()[i], (mw_call{ROTATE, 0, rot[i].second}));
        app_disp_set_rotation_lock(1);
        EXPECT_EQ(app_gui_rotate(APP_DCHAN, 1), -1);
        app_disp_set_rotation_lock(0);
        EXPECT_EQ(calls().size(), 4u);
        EXPECT_EQ(app_gui_obj_show(APP_DCHAN | APP_GUI_MEM, 9), 0);
        EXPECT_EQ(calls().back(), (mw_call{SHOW, 1, 9}));
        UW area[6] = {9, 9, 9, 9, 9, 9};
        g2_fake::get().on(0xb5001355u, [](UW, UW p2) {
            UW *out = reinterpret_cast<UW *>(uintptr_t(reinterpret_cast<UW *>(uintptr_t(p2))[2]));
            for (UW i = 0; i < 6; i++) out[i] = 100 + i;
            return 0;
        });
        EXPECT_EQ(app_gui_mem_cmd_1355(APP_DCHAN, 0, 0, area), -1);   // memory canvas only
        EXPECT_EQ(app_gui_mem_cmd_1355(APP_GUI_MEM, 0, 0, area), 0);
        EXPECT_EQ(area[5], 105u);
    });
}

namespace {

// A 4 x 2 picture (pitch 4): luma and the UV pairs (U at the even byte, V at the odd one).
UB Y[8] = {16, 100, 200, 255, 0, 8, 128, 250};
UB UV[8] = {0x80, 0x10, 0xf8, 0x07, 0x00, 0xff, 0x47, 0x48};
app_gui_piv_pic picture() { return app_gui_piv_pic{UW(uintptr_t(Y)), UW(uintptr_t(UV)), 4, 4, 2, 0}; }

}  // namespace

TEST_F(AppGui, PreviewBitmapIsPixelExactAndOncePerRequest)
{
    run([&] {
        ASSERT_NO_FATAL_FAILURE(up());
        const app_gui_piv_pic pic = picture();
        EXPECT_EQ(app_gui_preview_bitmap16(&pic), -1);   // no request
        EXPECT_EQ(app_gui_preview_bitmap()->data, nullptr);
        app_gui_preview_bitmap_request();
        ASSERT_EQ(app_gui_preview_bitmap16(&pic), 0);
        const app_gui_bitmap_desc *d = app_gui_preview_bitmap();
        EXPECT_EQ(d->bpp, 16u);
        EXPECT_EQ(d->width, 4u);
        EXPECT_EQ(d->height, 2u);
        EXPECT_EQ(d->format, APP_GUI_FMT_16);
        const UH want16[8] = {0xf181, 0xf681, 0xfcf0, 0xfff0, 0xf00f, 0xf00f, 0xf845, 0xff45};
        EXPECT_EQ(memcmp(d->data, want16, sizeof want16), 0);
        EXPECT_EQ(app_gui_preview_bitmap16(&pic), -1);   // once per request
        app_gui_preview_bitmap_request();
        ASSERT_EQ(app_gui_preview_bitmap32(&pic), 0);
        d = app_gui_preview_bitmap();
        EXPECT_EQ(d->bpp, 32u);
        EXPECT_EQ(d->format, APP_GUI_FMT_32);
        const UB want32[32] = {0x10, 0x80, 16,  0xff, 0x10, 0x80, 100, 0xff, 0x07, 0xf8, 200, 0xff, 0x07, 0xf8, 255, 0xff,
                               0xff, 0x00, 0,   0xff, 0xff, 0x00, 8,   0xff, 0x48, 0x47, 128, 0xff, 0x48, 0x47, 250, 0xff};
        EXPECT_EQ(memcmp(d->data, want32, sizeof want32), 0);
        EXPECT_EQ(app_gui_preview_bitmap32(&pic), -1);
        // Each bitmap posted the PIV preview message.
        int posted = 0;
        mq_msg *m = nullptr;
        while (mq_prcv(hcm.msgq, &m) == 0 && m) {
            posted += m->msg_id == APP_GUI_MSG_PIV_PREVIEW;
            mq_msg_rel(m);
        }
        EXPECT_EQ(posted, 2);
        // Without the record library's preview service the switch fails as not built.
        EXPECT_EQ(app_gui_preview_bitmap_switch(1), -1);
        EXPECT_TRUE(logged_has("app_rec_preview_bitmap_register not built"));
    });
}

// The two lazily made handles: the resource service writes the new bitmap id through the address
// its record holds, the GUI writes the new object id at the address it is given. A failed
// creation keeps nothing (the next call asks again); a made handle is kept (asked once).
TEST_F(AppGui, LazyHandlesAreTheServicesIdsMadeOnce)
{
    constexpr UW NEW_BMP_ID = 0xb5001605u, OBJ_NEW = 0xb5001344u;
    struct row {
        UW cmd;
        int (*get)(void);
        bool through_record;
        UW id;
    } rows[] = {
        {NEW_BMP_ID, app_gui_get_res_a, true, 41},
        {OBJ_NEW, app_gui_get_res_b, false, 9},
    };
    run([&] {
        for (const row &r : rows) {
            SCOPED_TRACE(r.cmd);
            ASSERT_NO_FATAL_FAILURE(up());
            static int result;
            static UW id;
            static bool through_record;
            result = -1, id = r.id, through_record = r.through_record;
            g2_fake::get().on(r.cmd, [](UW, UW p2) {
                if (result == 0) {
                    UW *out = reinterpret_cast<UW *>(uintptr_t(p2));
                    if (through_record) out = reinterpret_cast<UW *>(uintptr_t(*out));
                    *out = id;
                }
                return result;
            });
            EXPECT_EQ(r.get(), -1);
            result = 0;
            EXPECT_EQ(r.get(), int(r.id));
            EXPECT_EQ(r.get(), int(r.id));
            EXPECT_EQ(g2_fake::get().count(r.cmd), 2u);
        }
    });
}
