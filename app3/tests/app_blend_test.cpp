// The encoder blend areas: areas filled from the GUI's plane queries, the fourth refused, the
// lists the recorder receives, clearing, and the stamp sizes by picture kind.
#include <gtest/gtest.h>

#include "rec_fixture.h"

#include "app3/app_blend.h"
#include "app3/app_gui.h"
#include "app3/app_photo.h"
#include "app3/app_rec_codes.h"

using namespace rectest;

namespace {

std::vector<std::pair<UW, UW>> g_gui;   // (buffer, plane)

}  // namespace

// The GUI library's plane query: values {buffer, plane + 1, 100 + plane, 200 + plane}, address
// buffer + 0x1000 x plane.
extern "C" int __wrap_app_gui_mem_cmd_1355(UW mask, UW buffer, UW plane, UW out[6])
{
    EXPECT_EQ(mask, APP_GUI_MEM);
    g_gui.push_back({buffer, plane});
    UH v[4] = {static_cast<UH>(buffer), static_cast<UH>(plane + 1), static_cast<UH>(100 + plane), static_cast<UH>(200 + plane)};
    const UW addr = buffer + 0x1000 * plane;
    memcpy(out, v, 8);
    memcpy(reinterpret_cast<UB *>(out) + 8, &addr, 4);
    return 0;
}

namespace {

class Blend : public Rec {};
recorder_fake &rf() { return recorder_fake::get(); }

TEST_F(Blend, AreasListsAndClearing)
{
    rec_run([] {
        memset(app_blend_areas, 0, sizeof app_blend_areas);
        memset(app_blend_lists, 0, sizeof app_blend_lists);
        g_gui.clear();
        EXPECT_EQ(app_blend_add_area(1, 0x10), 0);
        EXPECT_EQ(app_blend_add_area(1, 0x20), 1);
        EXPECT_EQ(app_blend_add_area(1, 0x30), 2);
        EXPECT_EQ(g_gui.size(), 9u);
        const app_blend_list before = app_blend_lists[1];
        EXPECT_EQ(app_blend_add_area(1, 0x40), -1);   // the fourth
        EXPECT_EQ(memcmp(&before, &app_blend_lists[1], sizeof before), 0);
        EXPECT_EQ(g_gui.size(), 9u);
        EXPECT_EQ(app_blend_add_area(3, 0x40), -1);
        const app_blend_area &a = app_blend_areas[1][1];
        EXPECT_EQ(a.enable, 1);
        EXPECT_EQ(a.pitch, 100);
        EXPECT_EQ(a.pitch2, 100);
        EXPECT_EQ(a.height, 200);
        EXPECT_EQ(a.width, 0x20u);
        EXPECT_EQ(a.offset, 1u);
        EXPECT_EQ(a.plane[0], 0x20u);
        EXPECT_EQ(a.plane[2], 0x2020u);
        EXPECT_EQ(app_blend_update_area(1, 1, 0x50), 0);
        EXPECT_EQ(app_blend_areas[1][1].width, 0x50u);
        EXPECT_EQ(app_blend_update_area(1, 3, 0x50), -1);
        EXPECT_EQ(app_blend_update_area(0, 0, 0x50), -1);   // no area yet on stream 0

        app_blend_apply(1, 4);
        ASSERT_EQ(rf().count(APP_RCMD_1091), 1u);
        const app_blend_list sent = rf().of(APP_RCMD_1091).back().as<app_blend_list>();
        EXPECT_EQ(sent.id, 5);
        EXPECT_EQ(sent.count, 3);
        EXPECT_EQ(sent.area[2], &app_blend_areas[1][2]);

        EXPECT_EQ(app_blend_clear(0), 0);   // nothing to clear: nothing sent
        EXPECT_EQ(rf().count(APP_RCMD_1091), 1u);
        app_blend_clear_all();              // stream 1's empty list only
        ASSERT_EQ(rf().count(APP_RCMD_1091), 2u);
        EXPECT_EQ(rf().of(APP_RCMD_1091).back().as<app_blend_list>().count, 0);
        EXPECT_EQ(app_blend_add_area(1, 0x60), 0);   // the areas are free again
    });
}

TEST_F(Blend, AreaSizeByKind)
{
    rec_run([] {
        UW out[4] = {1, 1, 1, 1};
        for (UW k : {3u, 4u, 8u}) {
            EXPECT_EQ(app_blend_area_size(k, out), -1) << k;
            EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0u);
        }
        const app_video_mode_info *m = app_sensor_get_video_mode_info(app_video_get_record_res());
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(app_blend_area_size(0, out), 0);
        EXPECT_EQ(out[0], m->width);
        EXPECT_EQ(out[1], m->height);
        EXPECT_EQ(out[2], m->width);
        ASSERT_EQ(app_blend_area_size(1, out), 0);   // single stream, 16:9
        EXPECT_EQ(out[0], m->aspect == APP_ASPECT_4_3 ? 432u : 576u);
        EXPECT_EQ(out[1], 320u);
        ASSERT_EQ(app_blend_area_size(2, out), 0);
        EXPECT_LE(out[0], 1920u);
        const app_still_info *s = app_sensor_get_still_mode_info(0, app_photo_get_size_index());
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(app_blend_area_size(6, out), 0);
        EXPECT_EQ(out[0], s->thm_w);
        EXPECT_EQ(out[3], s->thm_act_h);
        ASSERT_EQ(app_blend_area_size(7, out), 0);
        EXPECT_EQ(out[1], s->scr_h);
        ASSERT_EQ(app_blend_area_size(5, out), 0);
        EXPECT_EQ(out[0], s->main_w);
    });
}

}  // namespace
