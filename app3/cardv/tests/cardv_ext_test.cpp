// The car recorder's own GUI entries (no service registered) as the GUI library receives them.
#include <stdio.h>

#include <string>
#include <vector>

#include "app3/app_gui.h"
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
        // Another object command, and what the GUI library lacks, fail as not built.
        EXPECT_EQ(cardv_ext->gui_obj_cmd(3, 0xb8, 0x1337, 0, 0, 0, 0), -1);
        UW w = 0, h = 0;
        EXPECT_EQ(cardv_ext->gui_screen_size(1, &w, &h), -1);
        EXPECT_EQ(cardv_ext->gui_g2_cmd(0x1344, 0, 0), -1);
    });
}
