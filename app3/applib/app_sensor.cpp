// The registered sensor object: registration and the start-up's selection, the capability
// accessors, the direct helpers and one wrapper per operation slot the library calls.
#include <string.h>

#include <core/print.h>
#include <system/cmdline.h>

#include "app3/app_lib_ext.h"
#include "app3/app_sensor.h"
#include "app3/applib.h"

app_sensor_obj_rec app_sensor_obj;

namespace {

UW hdr_flag;
UW sgop_flag;
UW capture_word;

}  // namespace

extern "C" void app_set_hdr_flag(UW v) { hdr_flag = v; }
extern "C" UW app_get_hdr_flag(void) { return hdr_flag; }
extern "C" void app_set_sgop_flag(UW v) { sgop_flag = v; }
extern "C" UW app_get_sgop_flag(void) { return sgop_flag; }
extern "C" void app_set_capture_word(UW v) { capture_word = v; }
extern "C" UW app_get_capture_word(void) { return capture_word; }

extern "C" int app_sensor_reset(void)
{
    memset(&app_sensor_obj, 0, sizeof app_sensor_obj);
    return 0;
}

extern "C" int app_sensor_register(const app_sensor_obj_rec *tmpl)
{
    if (!tmpl)
        return -1;
    memset(&app_sensor_obj, 0, sizeof app_sensor_obj);
    memcpy(&app_sensor_obj, tmpl, sizeof app_sensor_obj);
    return 0;
}

extern "C" int app_sensor_setup(void)
{
    app_sensor_reset();
    int r = -1;
    if (cmdline_get_count("sensor") <= 0 || cmdline_exists("sensor", "ov4689_mipi_zq4"))
        r = app_sensor_ov4689_register();
    app_sensor_obj.name[APP_SENSOR_NAME_LEN - 1] = 0;
    // The registered sensor's driver on channel 0 (its initialisation), unless the boot-time sensor
    // start is off ("aaa=off" on the command line).
    if (r == 0 && !cmdline_exists("aaa", "off") && app_sensor_obj.ops.select_driver && app_sensor_obj.ops.select_driver() != 0)
        log_printf("Sensor %s: no driver selected", app_sensor_obj.name);
    log_printf("Registered sensor %s", app_sensor_obj.name);
    return r;
}

extern "C" int app_sensor_input_mask(UW arg) { return static_cast<int>(arg & 3u & app_sensor_obj.flags); }
extern "C" int app_sensor_dzoom_supported(void) { return (app_sensor_obj.flags & APP_SENSOR_FLAG_DZOOM) ? 1 : 0; }
extern "C" int app_sensor_get_mode_flag(void) { return (app_sensor_obj.flags & APP_SENSOR_FLAG_MODE) ? 1 : 0; }
extern "C" int app_sensor_mode_flag(void) { return app_sensor_get_mode_flag(); }
extern "C" int app_sensor_mode_field(void) { return (app_sensor_obj.flags >> APP_SENSOR_FLAG_FIELD_SHIFT) & 3; }
extern "C" int app_sensor_feature(void) { return app_sensor_obj.feature; }
extern "C" int app_sensor_get_cap_byte(void) { return app_sensor_obj.video_res_count; }
extern "C" int app_sensor_still_count(int type)
{
    return type >= 0 && type < 3 ? app_sensor_obj.still_count[type] : 0;
}

namespace {
int pair(UH a, UH b, UH *w, UH *h)
{
    if (w) *w = a;
    if (h) *h = b;
    return 0;
}
}  // namespace

extern "C" int app_sensor_size_a(UH *w, UH *h) { return pair(app_sensor_obj.size_a_w, app_sensor_obj.size_a_h, w, h); }
extern "C" int app_sensor_size_b(UH *w, UH *h) { return pair(app_sensor_obj.size_b_w, app_sensor_obj.size_b_h, w, h); }
extern "C" int app_sensor_size_c(UH *w, UH *h) { return pair(app_sensor_obj.size_c_w, app_sensor_obj.size_c_h, w, h); }

extern "C" int app_sensor_set_special_mode(int on)
{
    const bool set = app_sensor_obj.flags & APP_SENSOR_FLAG_SPECIAL;
    if (set && !on) {
        app_sensor_obj.flags &= static_cast<UB>(~APP_SENSOR_FLAG_SPECIAL);
        return app_lib_ext->sensor_dev_set(0, SENSOR_DEV_SPECIAL_OFF, 0);
    }
    if (!set && on) {
        app_sensor_obj.flags |= APP_SENSOR_FLAG_SPECIAL;
        return app_lib_ext->sensor_dev_set(0, SENSOR_DEV_SPECIAL_ON, 0);
    }
    return 0;
}

extern "C" int app_sensor_geometry_query(UW arg, app_sensor_geometry *out)
{
    app_sensor_geometry g{};
    const int r = app_lib_ext->sensor_cfg_get(0, SENSOR_CFG_GEOMETRY, &arg, &g);
    if (out)
        *out = g;
    return r;
}

extern "C" int app_sensor_device_query(void)
{
    const UH req = 1;
    UH ans = 0;
    app_lib_ext->sensor_dev_get(0, SENSOR_DEV_QUERY, &req, &ans);
    return ans;
}

extern "C" int app_sensor_zero_op(UW, UW) { return 0; }

extern "C" int app_sensor_mode_record(UW mode, sensor_mode_rec *out)
{
    memset(out, 0, sizeof *out);
    return app_lib_ext->sensor_cfg_get(0, SENSOR_CFG_MODE_INFO, &mode, out);
}

namespace {
bool wide_equal(const uint16_t *a, const uint16_t *b)
{
    if (!a || !b)
        return false;
    for (;; a++, b++) {
        if (*a != *b)
            return false;
        if (!*a)
            return true;
    }
}
}  // namespace

extern "C" int app_sensor_find_video_res(const uint16_t *name)
{
    for (int i = 0; i < app_sensor_obj.video_res_count; i++) {
        const int id = app_sensor_get_video_res_id(i);
        if (wide_equal(name, app_video_res_name_of(app_get_vin_system(), id)))
            return id;
    }
    return -1;
}

extern "C" int app_sensor_find_still_size(int type, const uint16_t *name)
{
    if (!app_sensor_obj.ops.still_size_name)
        return -1;
    for (int i = 0; i < app_sensor_still_count(type); i++)
        if (wide_equal(name, app_sensor_obj.ops.still_size_name(type, i)))
            return i;
    return -1;
}

namespace {
struct cap_need {
    int res_id;
    UW capability;
};
constexpr cap_need first_needs[] = {
    {1, 36}, {2, 34}, {3, 25}, {4, 23}, {6, 22}, {8, 24}, {12, 33}, {13, 32}, {21, 31}, {22, 30},
};
bool granted(UW cap) { return app_sys_query_capacity(cap) != 0; }
}  // namespace

extern "C" int app_sensor_res_capable(int res_id)
{
    for (const cap_need &n : first_needs)
        if (n.res_id == res_id && !granted(n.capability))
            return 0;
    if (res_id >= 30 && res_id <= 42 && res_id != 32)
        return granted(2) ? 1 : 0;
    if (res_id == 49)
        return granted(28) ? 1 : 0;
    if (res_id == 50 || res_id == 53)
        return granted(26) ? 1 : 0;
    if (res_id == 47 || res_id == 51 || res_id == 52)
        return granted(27) ? 1 : 0;
    return 1;
}

// Wrappers: each calls its slot with the caller's arguments (the library calls the slots without
// testing them; a sensor that leaves a slot empty answers -1 or null here instead of crashing).
extern "C" int app_sensor_get_video_res_id(int index)
{
    return app_sensor_obj.ops.get_video_res_id ? app_sensor_obj.ops.get_video_res_id(index) : -1;
}
extern "C" const app_video_mode_info *app_sensor_get_video_mode_info(int res_id)
{
    return app_sensor_obj.ops.get_video_mode_info ? app_sensor_obj.ops.get_video_mode_info(res_id) : nullptr;
}
extern "C" const uint16_t *app_sensor_get_video_res_name(int res_id)
{
    return app_sensor_obj.ops.video_res_name ? app_sensor_obj.ops.video_res_name(res_id) : nullptr;
}
extern "C" int app_sensor_get_vin_mode(const app_vin_mode_req *req)
{
    return app_sensor_obj.ops.vin_mode ? app_sensor_obj.ops.vin_mode(req) : -1;
}
extern "C" int app_sensor_get_mode_entry(int type, int index)
{
    return app_sensor_obj.ops.get_mode_entry ? app_sensor_obj.ops.get_mode_entry(type, index) : -1;
}
extern "C" const app_still_info *app_sensor_get_still_mode_info(int type, int index)
{
    return app_sensor_obj.ops.get_still_mode_info ? app_sensor_obj.ops.get_still_mode_info(type, index) : nullptr;
}
extern "C" int app_sensor_check_video_res(int res_id)
{
    return app_sensor_obj.ops.check_video_res ? app_sensor_obj.ops.check_video_res(res_id) : -1;
}
extern "C" int app_sensor_still_preview_size(int type, int index, UH *w, UH *h)
{
    return app_sensor_obj.ops.still_preview_size ? app_sensor_obj.ops.still_preview_size(type, index, w, h) : -1;
}
extern "C" int app_sensor_video_preview_size(int res_id, UH *w, UH *h)
{
    return app_sensor_obj.ops.video_preview_size ? app_sensor_obj.ops.video_preview_size(res_id, w, h) : -1;
}
extern "C" int app_sensor_quality(int level)
{
    return app_sensor_obj.ops.quality ? app_sensor_obj.ops.quality(level) : -1;
}
extern "C" const app_enc_rate_entry *app_sensor_enc_rate(int a, int b)
{
    return app_sensor_obj.ops.enc_rate ? app_sensor_obj.ops.enc_rate(a, b) : nullptr;
}
extern "C" const app_enc_gop_entry *app_sensor_enc_gop(int a)
{
    return app_sensor_obj.ops.enc_gop ? app_sensor_obj.ops.enc_gop(a) : nullptr;
}
extern "C" app_piv_cfg *app_sensor_piv_cfg(int res_id)
{
    return app_sensor_obj.ops.piv_cfg ? app_sensor_obj.ops.piv_cfg(res_id) : nullptr;
}
extern "C" int app_sensor_bright_tuning(UW brightness, int stream, signed char out[10], int *level)
{
    return app_sensor_obj.ops.bright_tuning ? app_sensor_obj.ops.bright_tuning(brightness, stream, out, level) : -1;
}
