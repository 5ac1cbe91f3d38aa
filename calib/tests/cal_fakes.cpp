// The lens and gyro drivers' recording stand-ins of the calibration tests.
#include "cal_fixture.h"

extern "C" int lens_set_calib_data(UW kind, UW, void *)
{
    caltest::trace().push_back("lens " + std::to_string(kind));
    return 0;
}
extern "C" int gyro_drv_set_init_param(UW set, const void *, UB mode)
{
    caltest::trace().push_back("gyro " + std::to_string(set) + " " + std::to_string(mode));
    return 0;
}
extern "C" int gyro_drv_get_axes(void) { return caltest::gyro_axes(); }

// The GUI library's operations on channel 3, recorded.
extern "C" int app_gui_obj_hide_all(int ch)
{
    caltest::gui().push_back({"hide_all", ch, 0, 0, "", caltest::now_ms()});
    return 0;
}
extern "C" int app_gui_obj_show(int ch, UW obj)
{
    caltest::gui().push_back({"show", ch, obj, 0, "", caltest::now_ms()});
    return 0;
}
extern "C" int app_gui_update_string(UW id, const UH *text, UW n)
{
    std::string s;
    for (UW i = 0; i < n; i++) s.push_back(char(text[i]));
    caltest::gui().push_back({"string", 0, id, 0, s, caltest::now_ms()});
    return 0;
}
extern "C" int app_gui_obj_set_string(int ch, UW obj, UW id)
{
    caltest::gui().push_back({"set_string", ch, obj, id, "", caltest::now_ms()});
    return 0;
}
extern "C" int app_gui_obj_set_string_color(int ch, UW obj, UW fg, UW bg)
{
    caltest::gui().push_back({"color", ch, fg, bg, "", caltest::now_ms()});
    return 0;
}
extern "C" int app_gui_flush(int ch)
{
    caltest::gui().push_back({"flush", ch, 0, 0, "", caltest::now_ms()});
    return 0;
}

// The photo library's still trigger: the recorder's still pipeline calls the enabled hooks from
// a task of its own with the frames the test prepared, each blocking until released.
extern "C" int app_photo_still_trigger(int burst, INT p1, INT p2, INT p3)
{
    caltest::recorder().triggers++;
    caltest::recorder().start_still();
    return 0;
}
extern "C" int app_photo_set_strobe_mode(int mode)
{
    caltest::trace().push_back("strobe " + std::to_string(mode));
    return 0;
}
