// The lens and gyro drivers' recording stand-ins of the calibration tests.
#include "cal_fixture.h"

#include <gtest/gtest.h>

#include "app3/app.h"
#include "g2/g2_gui.h"
#include "app3/app_pipe.h"
#include "app3/applib.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"
#include "dmf/dmf_dcf.h"
#include "mw/dmf.h"
#include "mqueue/mqueue.h"
#include "mwsys/msgmgr.h"
#include "mwsys/syscmd.h"
#include "mwsys/syscmd_codes.h"

// Lens and gyro setters both append to trace(), the list the site wrappers write to as well, so
// one vector shows in which order site operations and driver calls happened. Kind 0 is recorded as
// "lens 0"; the data pointer is not looked at.
extern "C" int __wrap_lens_set_calib_data(UW kind, void *)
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

// The GUI library's operations on channel 3, recorded (the calls are wrapped at link time).
extern "C" int __wrap_app_gui_obj_hide_all(UW ch, UW)
{
    caltest::gui().push_back({"hide_all", int(ch), 0, 0, "", caltest::now_ms()});
    return 0;
}
extern "C" int __wrap_app_gui_obj_show(UW ch, UW obj)
{
    caltest::gui().push_back({"show", int(ch), obj, 0, "", caltest::now_ms()});
    return 0;
}
// The text is read as UH units up to a zero unit, so it must be non-null and terminated. Each unit
// is cut to a char, which keeps ASCII intact. The channel argument is dropped and recorded as 0.
extern "C" int __wrap_app_gui_update_string(UW, UW id, const void *text)
{
    std::string s;
    for (const UH *c = static_cast<const UH *>(text); *c; c++) s.push_back(char(*c));
    caltest::gui().push_back({"string", 0, id, 0, s, caltest::now_ms()});
    return 0;
}
extern "C" int __wrap_app_gui_obj_set_string(UW ch, UW obj, UW id)
{
    caltest::gui().push_back({"set_string", int(ch), obj, id, "", caltest::now_ms()});
    return 0;
}
// The two value slots of the record go to fg and bg, so the object number is not recorded here.
extern "C" int __wrap_app_gui_obj_set_string_color(UW ch, UW obj, UW fg, UW bg)
{
    caltest::gui().push_back({"color", int(ch), fg, bg, "", caltest::now_ms()});
    return 0;
}
// Width and height fill both number slots, so the object number travels as decimal text: object 12
// is found as "12" in the text field. The position call below does the same.
extern "C" int __wrap_app_gui_obj_cmd_1332(UW ch, UW obj, UW w, UW h)
{
    caltest::gui().push_back({"size", int(ch), w, h, std::to_string(obj), caltest::now_ms()});
    return 0;
}
extern "C" int __wrap_app_gui_obj_cmd_1333(UW ch, UW obj, UW x, UW y)
{
    caltest::gui().push_back({"pos", int(ch), x, y, std::to_string(obj), caltest::now_ms()});
    return 0;
}
// The canvas of both channels: a layout whose header gives the screen size.
extern "C" UW __wrap_app_gui_get_canvas(UW)
{
    // Static because its address is returned as a UW and must outlive the call. The size is copied
    // in again on every call, so a test may change gui_screen() between two calls.
    static g2_obj header{};
    header.w = UH(caltest::gui_screen()[0]), header.h = UH(caltest::gui_screen()[1]);
    return UW(reinterpret_cast<uintptr_t>(&header));
}
extern "C" int __wrap_app_gui_flush(UW ch, UW)
{
    caltest::gui().push_back({"flush", int(ch), 0, 0, "", caltest::now_ms()});
    return 0;
}

// The photo library's still trigger: the recorder's still pipeline calls the enabled hooks from
// a task of its own with the frames the test prepared, each blocking until released.
extern "C" int app_photo_still_trigger(int burst, INT p1, INT p2, INT p3)
{
    // Counted before start_still(), which returns at once when calls_hooks is false; a test can
    // therefore count triggers even with the hooks switched off.
    caltest::recorder().triggers++;
    caltest::recorder().start_still();
    return 0;
}
extern "C" int app_photo_set_strobe_mode(int mode)
{
    caltest::trace().push_back("strobe " + std::to_string(mode));
    return 0;
}

namespace {
UW addr(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }
}  // namespace

void caltest::start_dcf()
{
    // names, rec and c are static so that the addresses passed on as UW stay valid after this
    // function returns. rec and c are assigned separately from their declaration, so every call
    // hands over the same starting values.
    static const dcf_mode_strings names = {nullptr, nullptr, "ZELIV", "ZELI", nullptr};
    G_dcf = nullptr;
    mw_dmf_reset();
    mw_set_active_slot(3);
    UW reg[2] = {addr(&dmf_dcf_ops[0]), addr(&dmf_dcf_id[0])};
    // A failed ASSERT leaves only this function; the caller goes on unless it checks for a fatal
    // failure.
    ASSERT_EQ(mw_dmf_cmd(MW_DMF_REGISTER, nullptr, reg), 0);
    static dmf_instance_rec rec;
    rec = dmf_instance_rec{'d', {0, 0, 0}, 3, 0, &names};
    int32_t id = -1;
    UW p[2] = {addr(&rec), addr(&id)};
    ASSERT_EQ(mw_dmf_cmd(MW_DMF_CREATE, nullptr, p), 0);
    static dmf_dcf_config c;
    c = dmf_dcf_config{DCF_CFG_DEFAULT, 9999, 900, 999, 100, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0};
    const UW idp[2] = {0, 3};
    ASSERT_EQ(mw_dmf_cmd(MW_DMF_SET_CONFIG, idp, reinterpret_cast<UW *>(&c)), 0);
}


void caltest::capture_world_up()
{
    ASSERT_EQ(smtest::attach(), 0);
    ASSERT_EQ(mq_mem_init(), 0);
    ASSERT_EQ(mw_msgmgr_init(), 0);
    mw_registry_reset();
    img_algo_fake::get().install();
    sensor_img_fake::get().install();
    // Unlike the plain rec_fake that boot() installs, this also resets the whole recorder_model:
    // hooks, trigger count and frames start empty.
    recorder().install();
    hcm.msgq = mq_cre(HCM_QUEUE_CAPACITY);
    ASSERT_GT(hcm.msgq, 0);
    app_timer_init();
    UW slot = 3;
    VQP_system_cmd(MW_SYS_ACTIVE_SLOT_SET, addr(&slot), 0);
    app_pipe_handles[APP_PH_AV] = 11;
    app_pipe_handles[APP_PH_PHOTO] = 12;
    app_pipe_handles[APP_PH_AV2] = 13;
}
