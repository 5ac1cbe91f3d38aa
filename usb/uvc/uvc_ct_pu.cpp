// The standard controls the descriptors advertise: the camera input terminal (auto-exposure
// mode, exposure time), the processing unit (brightness, contrast, hue, saturation, sharpness,
// power-line frequency) and the microphone's feature unit (mute, volume, mid). Values live in
// the settings record; a refusal keeps the UVC error code and stalls.
#include <string.h>

#include <core/print.h>

#include "usb/uavc.h"
#include "usb/uavc_ctrl.h"
#include "usb/usb.h"
#include "usb/uvc_desc.h"
#include "zq4/byteorder.h"

namespace {

enum : uint8_t { set_cur = 0x01, get_cur = 0x81, get_min = 0x82, get_max = 0x83, get_res = 0x84, get_len = 0x85,
                 get_info = 0x86, get_def = 0x87 };
constexpr uint8_t info_get_set = 3;

// Events of these controls.
constexpr uint32_t ev_brightness = 0xe000000eu, ev_contrast = 0xe0000010u, ev_hue = 0xe0000011u,
                   ev_saturation = 0xe000000du, ev_sharpness = 0xe000000cu, ev_switches = 0xe0000014u,
                   ev_exposure = 0xe0000049u, ev_audio_volume = 0xe000002fu;

alignas(4) uint8_t reply_buf[UAVC_RESPONSE_MAX];

uint16_t w_length(const uint8_t *s) { return uint16_t(rd_le16(s + 6)); }
void status() { uavc_ep0_send(nullptr, 0, nullptr); }
// The unit's reply buffer, as the host's wLength asks for it (at most its size).
void send_reply(const uint8_t *setup)
{
    const uint32_t n = w_length(setup) < sizeof reply_buf ? w_length(setup) : sizeof reply_buf;
    uavc_ep0_send(reply_buf, n, nullptr);
}
void send_value(const uint8_t *setup, uint32_t v, uint32_t bytes)
{
    memset(reply_buf, 0, sizeof reply_buf);
    for (uint32_t i = 0; i < bytes; i++) reply_buf[i] = uint8_t(v >> (8 * i));
    send_reply(setup);
}
void unknown_request(const char *op, const uint8_t *setup)
{
    log_printf("%s() : Unknown bRequest = 0x%X", op, setup[1]);
    send_reply(setup);
}

// ---- camera input terminal ----
uint8_t ae_mode = 1;
constexpr uint32_t exposure_default = 256, exposure_max = 625;

void auto_exposure_mode(const uint8_t *setup, const uint8_t *data)
{
    switch (setup[1]) {
    case set_cur:
        if (w_length(setup) < 1 || data[0] != 1) {
            uavc_refuse(UVC_ERR_OUT_OF_RANGE);
            return;
        }
        ae_mode = 1;
        usb_event_notify(ev_switches, 0, 0);
        status();
        return;
    case get_cur: send_value(setup, ae_mode, 1); return;
    case get_min:
    case get_max: uavc_refuse(UVC_ERR_INVALID_REQUEST); return;
    case get_res:
    case get_def: send_value(setup, 1, 1); return;
    case get_info: send_value(setup, info_get_set, 1); return;
    default: unknown_request("uvc_it_process_auto_exposure_mode_control", setup);
    }
}

void exposure_time(const uint8_t *setup, const uint8_t *data)
{
    switch (setup[1]) {
    case set_cur: {
        uint8_t b[4] = {};
        memcpy(b, data, w_length(setup) < 4 ? w_length(setup) : 4);
        const uint32_t v = rd_le32(b);
        if (v > exposure_max) {
            uavc_refuse(UVC_ERR_OUT_OF_RANGE);
            return;
        }
        uavc_param_set_exposure_abs(v);
        usb_event_notify(ev_exposure, 0, 0);
        status();
        return;
    }
    case get_cur: send_value(setup, uavc_param_get_exposure_abs(), 4); return;
    case get_min: send_value(setup, 0, 4); return;
    case get_max: send_value(setup, exposure_max, 4); return;
    case get_res: send_value(setup, 1, 4); return;
    case get_info: send_value(setup, info_get_set, 1); return;
    case get_def: send_value(setup, exposure_default, 4); return;
    default: unknown_request("uvc_it_process_exposure_time_absolute_control", setup);
    }
}

void it_request(const uint8_t setup[8], uint8_t *data)
{
    const uint8_t sel = setup[3];
    if (sel == 2) return auto_exposure_mode(setup, data);
    if (sel == 4) return exposure_time(setup, data);
    if (sel >= 1 && sel <= 17) log_printf("Unsupported Control Selector(0x%X)", sel);
    else log_printf("Unknown Control Selector(0x%X)", sel);
    uavc_refuse(UVC_ERR_INVALID_CONTROL);
}

// ---- processing unit ----
struct range {
    int32_t min, max, def;
};
enum pu_control { pu_brightness, pu_contrast, pu_hue, pu_saturation, pu_sharpness, pu_controls };
range ranges[pu_controls] = {{-256, 256, 0}, {0, 256, 64}, {-128, 128, 0}, {0, 256, 64}, {0, 5, 0}};

struct pu_row {
    uint8_t selector;
    const char *op;
    int32_t uavc_param::*field;
    uint32_t event;
};
const pu_row pu_rows[pu_controls] = {
    {2, "uvc_pu_process_brightness_control", &uavc_param::brightness, ev_brightness},
    {3, "uvc_pu_process_contrast_control", &uavc_param::contrast, ev_contrast},
    {6, "uvc_pu_process_hue_control", &uavc_param::hue, ev_hue},
    {7, "uvc_pu_process_saturation_control", &uavc_param::saturation, ev_saturation},
    {8, "uvc_pu_process_sharpness_control", &uavc_param::sharpness, ev_sharpness},
};

void ranged_control(uint32_t i, const uint8_t *setup, const uint8_t *data)
{
    const pu_row &r = pu_rows[i];
    const range &g = ranges[i];
    int32_t &field = uavc_param_record()->*r.field;
    switch (setup[1]) {
    case set_cur: {
        uint8_t b[2] = {};
        memcpy(b, data, w_length(setup) < 2 ? w_length(setup) : 2);
        const int32_t v = int16_t(rd_le16(b));
        if (v < g.min || v > g.max) {
            uavc_refuse(UVC_ERR_OUT_OF_RANGE);
            return;
        }
        field = v;
        usb_event_notify(r.event, 0, 0);
        status();
        return;
    }
    case get_cur: {
        int32_t v = int16_t(field);
        if (v < g.min) v = g.min;
        if (v > g.max) v = g.max;
        field = v;
        send_value(setup, uint16_t(v), 2);
        return;
    }
    case get_min: send_value(setup, uint16_t(g.min), 2); return;
    case get_max: send_value(setup, uint16_t(g.max), 2); return;
    case get_def: send_value(setup, uint16_t(g.def), 2); return;
    case get_res: send_value(setup, 1, 2); return;
    case get_info: send_value(setup, info_get_set, 1); return;
    default: unknown_request(r.op, setup);
    }
}

void powerline(const uint8_t *setup, const uint8_t *data)
{
    switch (setup[1]) {
    case set_cur: {
        const uint8_t v = w_length(setup) ? data[0] : 0;
        uavc_param_set_video_system(v == 1 ? 1 : v == 2 ? 0 : 2);
        usb_event_notify(UAVC_EV_ENCODE_MODE, 0, 0);
        status();
        return;
    }
    case get_cur: {
        const uint8_t s = uavc_param_get_video_system();
        send_value(setup, s == 0 ? 2 : s == 1 ? 1 : 0, 1);
        return;
    }
    case get_min: send_value(setup, 0, 1); return;
    case get_max:
    case get_def: send_value(setup, 2, 1); return;
    case get_res: send_value(setup, 1, 1); return;
    case get_info: send_value(setup, info_get_set, 1); return;
    default: unknown_request("uvc_pu_process_powerline_control", setup);
    }
}

void pu_request(const uint8_t setup[8], uint8_t *data)
{
    const uint8_t sel = setup[3];
    for (uint32_t i = 0; i < pu_controls; i++)
        if (pu_rows[i].selector == sel) return ranged_control(i, setup, data);
    if (sel == 5) return powerline(setup, data);
    if (sel == 0 || sel >= 19) log_printf("Unknown PU Control Selector(0x%X)", sel);
    uavc_refuse(UVC_ERR_INVALID_CONTROL);
}

void set_range(pu_control c, int32_t min, int32_t max, int32_t def) { ranges[c] = {min, max, def}; }

// ---- feature unit ----
struct fu_state {
    uint8_t mute, mid;
    uint16_t volume;       // 0 to 64, as audio_in_volume takes it
    uint16_t volume_cur;   // the last SET_CUR value, in 1/256 dB
} fu;

void mute_control(const uint8_t *setup, const uint8_t *data)
{
    if (setup[1] == set_cur) {
        fu.mute = w_length(setup) ? data[0] : 0;
        uavc_param_set_audio_in_volume(fu.mute == 1 ? 0 : uint8_t(fu.volume));
        usb_event_notify(ev_audio_volume, 0, 0);
        status();
    } else if (setup[1] == get_cur) {
        send_value(setup, fu.mute, 1);
    } else {
        unknown_request("uac_fu_process_mute_control", setup);
    }
}

void volume_control(const uint8_t *setup, const uint8_t *data)
{
    switch (setup[1]) {
    case set_cur: {
        uint8_t b[2] = {};
        memcpy(b, data, w_length(setup) < 2 ? w_length(setup) : 2);
        fu.volume_cur = uint16_t(rd_le16(b));
        const int32_t db = int8_t(b[1]);
        fu.volume = uint8_t(db * 64 / 254 + 32);
        uavc_param_set_audio_in_volume(uint8_t(fu.volume));
        usb_event_notify(ev_audio_volume, 0, 0);
        status();
        return;
    }
    // The host reads back what it set, in its own unit (1/256 dB).
    case get_cur: send_value(setup, fu.volume_cur, 2); return;
    case get_min: send_value(setup, 0x8000, 2); return;
    case get_max: send_value(setup, 0x7fff, 2); return;
    case get_res: send_value(setup, 0x0001, 2); return;
    default: unknown_request("uac_fu_process_volume_control", setup);
    }
}

void mid_control(const uint8_t *setup, const uint8_t *data)
{
    switch (setup[1]) {
    case set_cur:
        fu.mid = w_length(setup) ? data[0] : 0;
        log_printf("                mid = 0x%X.", fu.mid);
        status();
        return;
    case get_cur: send_value(setup, fu.mid, 1); return;
    case get_min: send_value(setup, 0x80, 1); return;
    case get_max: send_value(setup, 0x7f, 1); return;
    case get_res: send_value(setup, 1, 1); return;
    default: unknown_request("uac_fu_process_volume_control", setup);
    }
}

void fu_request(const uint8_t setup[8], uint8_t *data)
{
    switch (setup[3]) {
    case 1: return mute_control(setup, data);
    case 2: return volume_control(setup, data);
    case 4: return mid_control(setup, data);
    default:
        log_printf("Unknown Control Selector(0x%X)", setup[3]);
        usbkit_channel_stall(USBKIT_CH_CTRL_IN, 1);
    }
}

}  // namespace

extern "C" void uvc_pu_set_brightness_range(int32_t min, int32_t max, int32_t def) { set_range(pu_brightness, min, max, def); }
extern "C" void uvc_pu_set_contrast_range(int32_t min, int32_t max, int32_t def) { set_range(pu_contrast, min, max, def); }
extern "C" void uvc_pu_set_hue_range(int32_t min, int32_t max, int32_t def) { set_range(pu_hue, min, max, def); }
extern "C" void uvc_pu_set_saturation_range(int32_t min, int32_t max, int32_t def) { set_range(pu_saturation, min, max, def); }
extern "C" void uvc_pu_set_sharpness_range(int32_t min, int32_t max, int32_t def) { set_range(pu_sharpness, min, max, def); }

extern "C" void uvc_ct_pu_fu_start(void)
{
    ae_mode = 1;
    uavc_param_set_exposure_abs(exposure_default);
    fu = {};
    uavc_unit_set_handler(UAVC_UNIT_IT, it_request);
    uavc_unit_set_handler(UAVC_UNIT_PU, pu_request);
    uavc_unit_set_handler(UAVC_UNIT_FU, fu_request);
}
