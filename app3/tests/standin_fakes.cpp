// Scripted stand-ins of the tests: the services of the application not built yet, recording
// their calls (see app_fixture.h); they take the place of the firmware's weak stand-ins.
#include <string>

#include "app_fixture.h"

using apptest::standin_log;

namespace {

int rec(const char *name, long a = 0, long b = 0)
{
    return standin_log::get().call(std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + ")", name);
}

}  // namespace

extern "C" int app_card_set_blocked(int slot, int blocked) { return rec("app_card_set_blocked", slot, blocked); }
extern "C" int app_card_insert(int slot) { return rec("app_card_insert", slot); }
extern "C" int app_card_remove(int slot) { return rec("app_card_remove", slot); }
extern "C" int app_card_active(void) { return rec("app_card_active"); }
extern "C" int app_card_find_next(void) { return rec("app_card_find_next"); }
extern "C" int app_card_insert_in_progress(void) { return rec("app_card_insert_in_progress"); }
extern "C" int app_dmf_del_file(UW root, const char *) { return rec("app_dmf_del_file", static_cast<long>(root)); }
extern "C" int cardv_usb_msc_enable(int on) { return rec("cardv_usb_msc_enable", on); }
extern "C" int cardv_power_key(int pressed) { return rec("cardv_power_key", pressed); }
extern "C" int app_sound_play(UW sound, int start) { return rec("app_sound_play", static_cast<long>(sound), start); }
extern "C" void cardv_screen_off_cb(int arg) { rec("cardv_screen_off_cb", arg); }
extern "C" void cardv_auto_power_off_cb(int arg) { rec("cardv_auto_power_off_cb", arg); }
