// The user preference record: 512 bytes in NVD store 0, object 0, loaded into RAM at start and
// replaced by the built-in defaults when it is missing, of another size or of another version.
#include <string.h>

#include <core/print.h>
#include <storage/nvd.h>

#include "app3/applib.h"

namespace {

// Keeps the settings in one RAM array, fills it from storage and writes it back on request. A load
// accepts the stored record when size and version both match; otherwise it writes the constant
// defaults to storage and reads them back, so RAM and storage agree when that succeeds. The save
// functions refuse when no object is stored, so the first record has to come from a load. app_pref
// stays null until app_pref_attach points it at the same array.
constexpr int PREF_STORE = 0;
constexpr int PREF_OBJECT = 0;

UB pref_ram[APP_PREF_SIZE];

// The bytes are combined by hand, low byte first, so the result does not depend on the processor's
// byte order: 0x42, 0x10 gives 0x1042.
constexpr UW version_of(const UB *r) { return r[0] | (static_cast<UW>(r[1]) << 8); }

void print_version(const char *what, UW v)
{
    // The version word is split into 4, 6 and 6 bits: 0x1042 prints as 1.1.2.
    log_printf("%s preference version: %d.%d.%d", what, static_cast<int>(v >> 12), static_cast<int>((v >> 6) & 0x3f),
               static_cast<int>(v & 0x3f));
}

// Settings whose default is not 0 (their users name them in their own headers).
constexpr UW PREF_DEFAULT_FLICKER = 0x15, PREF_DEFAULT_CONTRAST = 0x1b, PREF_DEFAULT_SHARPNESS = 0x1c,
             PREF_DEFAULT_EV_BIAS = 0x21, PREF_DEFAULT_WDR = 0x86, PREF_DEFAULT_GPS_TIME = 0x9f;

struct default_record {
    UB b[APP_PREF_SIZE];
    // b{} zeroes the whole record first, so an offset not assigned below defaults to 0.
    constexpr default_record() : b{}
    {
        // Low byte first, to match version_of, which reads bytes 0 and 1 of the record.
        b[PREF_VERSION] = APP_PREF_VERSION & 0xff;
        b[PREF_VERSION + 1] = APP_PREF_VERSION >> 8;
        b[PREF_REC_RES] = 3;
        b[PREF_LCD_BRIGHT] = 65;
        b[PREF_LCD_CONTRAST] = 65;
        b[PREF_LCD_COLOUR] = 125;
        b[PREF_AUTO_POWER_OFF] = 2;
        b[PREF_AUDIO_OUT] = 64;
        b[PREF_LDWS_SKY_Y] = LDWS_SKY_Y_DEFAULT;
        b[PREF_LDWS_BOTTOM_Y] = LDWS_BOTTOM_Y_DEFAULT;
        b[PREF_HDMI_ENABLE] = 1;
        b[PREF_LANGUAGE] = 3;
        b[PREF_LOOP_REC_TIME] = 240;
        b[PREF_USB_OFF_DELAY] = 3;
        b[PREF_POWER_ON_REC] = 1;
        b[PREF_SCREEN_OFF] = 3;
        b[PREF_CLEAR_9C] = 4;
        b[PREF_BEEP_VOLUME] = 64;
        // The image and GPS settings of the setup list.
        b[PREF_DEFAULT_FLICKER] = 2;
        b[PREF_DEFAULT_CONTRAST] = 64;
        b[PREF_DEFAULT_SHARPNESS] = 3;
        b[PREF_DEFAULT_EV_BIAS] = 6;
        b[PREF_DEFAULT_WDR] = 1;
        b[PREF_DEFAULT_GPS_TIME] = 1;
    }
};
constexpr default_record defaults;

}  // namespace

UB *app_pref = nullptr;

extern "C" UB *app_pref_get_user(void) { return pref_ram; }
extern "C" void app_pref_attach(void) { app_pref = pref_ram; }

extern "C" int app_pref_load(void)
{
    const int size = nvd_get_obj_size(PREF_STORE, PREF_OBJECT);
    if (size < 0)
        return size;
    if (size == 0) {
        log_printf("User preference doesn't exist");
    } else if (size != static_cast<int>(APP_PREF_SIZE)) {
        log_printf("User preference sizes don't match");
    } else {
        const int r = nvd_load(PREF_STORE, PREF_OBJECT, pref_ram, APP_PREF_SIZE);
        if (r < 0)
            return r;
        const UW v = version_of(pref_ram);
        if (v == APP_PREF_VERSION)
            return 0;
        // Settings of another version are not converted; the defaults replace them as a whole.
        log_printf("User preference didn't match version definition");
        print_version("Old", v);
        print_version("New", APP_PREF_VERSION);
    }
    log_printf("Save default preference");
    const int s = nvd_save(PREF_STORE, PREF_OBJECT, defaults.b, APP_PREF_SIZE);
    if (s < 0)
        return s;
    log_printf("Re-load default preference");
    // Reading back overwrites whatever an earlier load left in RAM. The result 1 tells the caller
    // that defaults were installed, 0 that the stored record was kept.
    const int r = nvd_load(PREF_STORE, PREF_OBJECT, pref_ram, APP_PREF_SIZE);
    return r < 0 ? r : 1;
}

extern "C" int app_pref_save(int id)
{
    // An id other than 0 is given size 0 and so takes the same refusal as a missing object.
    const int size = id == 0 ? nvd_get_obj_size(PREF_STORE, PREF_OBJECT) : 0;
    if (size <= 0) {
        log_printf("ID %d preference doesn't exist", id);
        return -1;
    }
    log_printf("App save preference (ID:%d)", id);
    // The length is the smaller of the stored size and the RAM array: an object of 1024 bytes
    // would get 512, one of 256 bytes 256.
    return nvd_save(PREF_STORE, PREF_OBJECT, pref_ram, static_cast<UW>(size) < APP_PREF_SIZE ? size : APP_PREF_SIZE);
}

extern "C" int app_pref_save_user(void)
{
    const int size = nvd_get_obj_size(PREF_STORE, PREF_OBJECT);
    if (size <= 0) {
        log_printf("User preference doesn't exist");
        return -1;
    }
    log_printf("App save user preference");
    return nvd_save(PREF_STORE, PREF_OBJECT, pref_ram, static_cast<UW>(size) < APP_PREF_SIZE ? size : APP_PREF_SIZE);
}

extern "C" const UB *app_pref_defaults(void) { return defaults.b; }
