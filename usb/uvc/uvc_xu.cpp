// The two vendor extension units: the UVC one (entity 10 in the descriptors; 11 and 12 reach
// it too) with its switches, video system, firmware version, application mode and reboot, and
// the UAVC one (entity 0xf0, in no descriptor), a private channel of encoder, image and
// streaming settings. Values travel little-endian; bytes a host did not send count as 0.
#include <stdio.h>
#include <string.h>

#include <core/print.h>
#include <itron.h>

#include "usb/uavc.h"
#include "usb/uavc_ctrl.h"
#include "usb/usb.h"
#include "usb/usb_class.h"
#include "usbkit.h"
#include "zq4/byteorder.h"

namespace {

enum : uint8_t { set_cur = 0x01, get_cur = 0x81, get_min = 0x82, get_max = 0x83, get_res = 0x84, get_len = 0x85,
                 get_info = 0x86, get_def = 0x87 };

// Events raised here.
constexpr uint32_t ev_restart = 0xe0000000u, ev_notice = 0xe0000001u, ev_rate_or_size = 0xe0000004u,
                   ev_brightness = 0xe000000eu, ev_contrast = 0xe0000010u, ev_hue = 0xe0000011u,
                   ev_saturation = 0xe000000du, ev_sharpness = 0xe000000cu, ev_switches = 0xe0000014u,
                   ev_zoom = 0xe0000017u, ev_block_51 = 0xe0000018u, ev_wb_shift = 0xe0000012u,
                   ev_audio_volume = 0xe000002fu, ev_word_69 = 0xe0000028u, ev_byte_70 = 0xe0000029u,
                   ev_flag_33 = 0xe0000038u, ev_app_mode = 0xe0000040u;

uint16_t w_length(const uint8_t *s) { return uint16_t(rd_le16(s + 6)); }
void status() { uavc_ep0_send(nullptr, 0, nullptr); }

// Word `i` of the data stage; bytes the host did not send are 0.
uint32_t word(const uint8_t *setup, const uint8_t *data, uint32_t i)
{
    uint8_t b[4] = {};
    const uint32_t len = w_length(setup);
    for (uint32_t k = 0; k < 4; k++)
        if (4 * i + k < len) b[k] = data[4 * i + k];
    return rd_le32(b);
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// ---- UVC extension unit ----
alignas(4) uint8_t xu_reply[UAVC_RESPONSE_MAX];
// The firmware-version control is one length throughout: 36 bytes (GET_LEN, minimum, maximum).
constexpr uint32_t version_len = 36;

void xu_send(const uint8_t *setup)
{
    const uint32_t n = w_length(setup) < sizeof xu_reply ? w_length(setup) : sizeof xu_reply;
    uavc_ep0_send(xu_reply, n, nullptr);
}
void xu_value(const uint8_t *setup, uint32_t v, uint32_t bytes)
{
    memset(xu_reply, 0, sizeof xu_reply);
    for (uint32_t i = 0; i < bytes && i < 4; i++) xu_reply[i] = uint8_t(v >> (8 * i));
    xu_send(setup);
}
void xu_fill(const uint8_t *setup, uint8_t byte, uint32_t n)
{
    memset(xu_reply, 0, sizeof xu_reply);
    memset(xu_reply, byte, n);
    xu_send(setup);
}

// The answers of GET_MIN, GET_MAX, GET_DEF, GET_RES, GET_LEN and GET_INFO.
struct xu_limits {
    uint32_t min, max, def, res, len, info;
};

bool xu_length_ok(const char *op, const uint8_t *setup, uint16_t want)
{
    if (w_length(setup) == want) return true;
    log_printf("%s(): wLength should be %u, not %u.", op, want, w_length(setup));
    return false;
}

// The GET requests every UVC selector answers alike; false for a request code outside them.
bool xu_limit_reply(const uint8_t *setup, const xu_limits &l, uint32_t bytes)
{
    switch (setup[1]) {
    case get_min: xu_value(setup, l.min, bytes); return true;
    case get_max: xu_value(setup, l.max, bytes); return true;
    case get_def: xu_value(setup, l.def, bytes); return true;
    case get_res: xu_value(setup, l.res, 1); return true;
    case get_len: xu_value(setup, l.len, 2); return true;
    case get_info: xu_value(setup, l.info, 1); return true;
    default: return false;
    }
}

void xu_unknown(const char *op, const uint8_t *setup)
{
    log_printf("%s() : Unknown bRequest = 0x%X", op, setup[1]);
    xu_send(setup);
}

void xu_switches(const uint8_t *setup, const uint8_t *data)
{
    static const char op[] = "uvc_xu_AE_AWB_AF_func";
    uavc_param &p = *uavc_param_record();
    if (setup[1] == set_cur) {
        if (xu_length_ok(op, setup, 4)) {
            const uint8_t b = data[0];
            p.ae_enable = b & 1u, p.awb_enable = (b >> 1) & 1u, p.af_enable = (b >> 2) & 1u, p.aux_enable = (b >> 3) & 1u;
            usb_event_notify(ev_switches, 0, 0);
        }
        status();
    } else if (setup[1] == get_cur) {
        xu_value(setup, (p.ae_enable & 1u) | (p.awb_enable & 1u) << 1 | (p.af_enable & 1u) << 2 | (p.aux_enable & 1u) << 3, 4);
    } else if (!xu_limit_reply(setup, {0, 15, 15, 1, 4, 3}, 4)) {
        xu_unknown(op, setup);
    }
}

void xu_video_system(const uint8_t *setup, const uint8_t *data)
{
    static const char op[] = "uvc_xu_video_system";
    if (setup[1] == set_cur) {
        if (xu_length_ok(op, setup, 4)) {
            uint32_t v = word(setup, data, 0);
            if (v > 1) {
                log_printf("[Warning] video system(%d) > 1, set to 1.", int(v));
                v = 1;
            }
            uavc_param_set_video_system(uint8_t(v));
            usb_event_notify(ev_rate_or_size, 0, 0);
        }
        status();
    } else if (setup[1] == get_cur) {
        xu_value(setup, uavc_param_get_video_system(), 4);
    } else if (!xu_limit_reply(setup, {0, 1, 0, 1, 4, 3}, 4)) {
        xu_unknown(op, setup);
    }
}

void xu_firmware_version(const uint8_t *setup, const uint8_t *)
{
    switch (setup[1]) {
    case set_cur: status(); return;
    case get_cur: {
        // The USB module's version text and build date, zero-padded to the control's 36 bytes.
        const char *build = nullptr;
        uint32_t date = 0;
        usb_version_info(&build, &date, nullptr);
        memset(xu_reply, 0, sizeof xu_reply);
        snprintf(reinterpret_cast<char *>(xu_reply), version_len, "%s %u", build ? build : "", unsigned(date));
        xu_send(setup);
        return;
    }
    case get_min:
    case get_def: xu_fill(setup, 0x00, version_len); return;
    case get_max: xu_fill(setup, 0xff, version_len); return;
    case get_res: xu_value(setup, 1, 1); return;
    case get_len: xu_value(setup, version_len, 2); return;
    case get_info: xu_value(setup, 1, 1); return;
    default: xu_unknown("uvc_xu_firmware_version", setup);
    }
}

void xu_app(const uint8_t *setup, const uint8_t *data)
{
    static const char op[] = "uvc_xu_uavc_app";
    if (setup[1] == set_cur) {
        if (xu_length_ok(op, setup, 1)) {
            uavc_param_set_app_mode(data[0]);
            usb_event_notify(ev_app_mode, 0, 0);
        }
        status();
        return;
    }
    if (setup[1] == get_cur) {
        xu_value(setup, uavc_param_get_app_mode(), 1);
        return;
    }
    if (setup[1] == get_max && !uavc_param_state_all(1u << 0)) {
        // The host application's profile.
        uavc_param_set_h264_size(2);
        uavc_param_set_mjpeg_size(320, 240);
        uavc_param_set_encode_mode(1);
        usb_event_notify(UAVC_EV_ENCODE_MODE, 0, 0);
        usb_event_notify(ev_notice, 0, 0);
    }
    if (!xu_limit_reply(setup, {0, 4, 0, 1, 1, 3}, 1)) xu_unknown(op, setup);
}

void xu_reboot(const uint8_t *setup, const uint8_t *)
{
    if (setup[1] == set_cur) {
        usb_event_notify(ev_restart, 0, 0);
        status();
    } else if (setup[1] == get_cur) {
        xu_value(setup, 0, 1);
    } else if (!xu_limit_reply(setup, {0, 4, 0, 1, 1, 2}, 1)) {
        xu_unknown("uvc_xu_reboot", setup);
    }
}

void xu_default(const uint8_t *setup, const uint8_t *)
{
    switch (setup[1]) {
    case set_cur: status(); return;
    case get_cur:
    case get_min:
    case get_max:
    case get_def: xu_value(setup, 0, 0); return;
    case get_info: xu_value(setup, 3, 1); return;
    case get_len: xu_value(setup, 10, 2); return;
    case get_res: xu_send(setup); return;
    default:
        log_printf("UVC Default() : Unknown bRequest = 0x%X", setup[1]);
        xu_send(setup);
    }
}

void uvc_xu_request(const uint8_t setup[8], uint8_t *data)
{
    using op = void (*)(const uint8_t *, const uint8_t *);
    static const op table[6] = {nullptr, xu_switches, xu_video_system, xu_firmware_version, xu_app, xu_reboot};
    const uint8_t sel = setup[3];
    (sel < 6 && table[sel] ? table[sel] : xu_default)(setup, data);
}

// ---- UAVC extension unit ----
void reply32(const uint8_t *setup, const uint32_t *words, uint32_t n)
{
    uint8_t *r = uavc_response_buffer();
    memset(r, 0, UAVC_RESPONSE_MAX);
    for (uint32_t i = 0; i < n; i++) wr_le32(r + 4 * i, words[i]);
    uavc_reply(setup, nullptr, 4 * n, nullptr);
}
void reply_word(const uint8_t *setup, uint32_t v) { reply32(setup, &v, 1); }
void status_then(uint32_t event)
{
    status();
    usb_event_notify(event, 0, 0);
}

uint32_t mjpeg_size_code()
{
    uint16_t w = 0, h = 0;
    uavc_param_get_mjpeg_size(&w, &h);
    if (w == 320 && h == 240) return 7;
    if (w == 640 && h == 480) return 0;
    if (w == 1280 && h == 720) return 11;
    return 7;
}

void set_mjpeg_size_code(uint32_t code)
{
    if (code == 7) uavc_param_set_mjpeg_size(320, 240);
    else if (code == 11) uavc_param_set_mjpeg_size(1280, 720);
    else uavc_param_set_mjpeg_size(640, 480);
}

// One selector's SET_CUR; the event it raises after its status packet (0: none).
uint32_t uavc_set(uint8_t sel, const uint8_t *setup, const uint8_t *data)
{
    uavc_param &p = *uavc_param_record();
    const uint16_t len = w_length(setup);
    const uint32_t v = word(setup, data, 0);
    const bool four = len == 4;
    switch (sel) {
    case 11: p.encode_mode = uint8_t(v); return UAVC_EV_ENCODE_MODE;
    case 12: p.frame_rate = len ? v : 30; return ev_rate_or_size;
    case 13: {
        uint32_t q = len ? v : 50;
        if (q < 10) {
            log_printf("[UAVC] xu_mjpeg_quality(): mjpeg quality(%d) < 10, set to 10.", int(q));
            q = 10;
        } else if (q > 100) {
            log_printf("[UAVC] xu_mjpeg_quality(): mjpeg quality(%d) > 100, set to 100.", int(q));
            q = 100;
        }
        p.mjpeg_quality = q;
        return UAVC_EV_MJPEG_QUALITY;
    }
    case 20: return 0;
    case 21: {
        p.h264_size = len ? uint8_t(v) : 2;
        const uint32_t code = len == 8 ? word(setup, data, 1) : 0;
        set_mjpeg_size_code(code);
        log_printf("[UAVC] set h264 size to %d, mjpeg size to %d.", int(v), int(code));
        return ev_rate_or_size;
    }
    case 33: p.xu_flag_33 = len && data[0] ? 1 : 0; return ev_flag_33;
    case 34:
        if (!four) return 0;
        if (v > 64) log_printf("[Warning] audio input volume(%d) > 64, set to 64.", int(v));
        p.audio_in_volume = uint8_t(v > 64 ? 64 : v);
        return ev_audio_volume;
    case 40:
        if (len == 12) {
            p.ae_enable = v ? 1 : 0, p.awb_enable = word(setup, data, 1) ? 1 : 0, p.af_enable = word(setup, data, 2) ? 1 : 0;
        } else {
            p.ae_enable = p.awb_enable = p.af_enable = 1;
        }
        return ev_switches;
    case 41:
        if (four) p.brightness = (clamp(int32_t(v), 0, 255) - 128) * 2;
        else log_printf("[UAVC] Incorrect setting - default brightness"), p.brightness = 0;
        return ev_brightness;
    case 42:
        if (four) p.contrast = int32_t(v > 255 ? 255 : v);
        else log_printf("[UAVC] Incorrect setting - default contrast"), p.contrast = 64;
        return ev_contrast;
    case 43:
        if (four) p.hue = clamp(int32_t(v), 0, 255) - 128;
        else log_printf("[UAVC] Incorrect setting - default hue"), p.hue = 0;
        return ev_hue;
    case 44:
        if (four) p.saturation = int32_t(v > 255 ? 255 : v);
        else log_printf("[UAVC] Incorrect setting - default saturation"), p.saturation = 64;
        return ev_saturation;
    case 45: p.sharpness = four ? int32_t(v) : 0; return ev_sharpness;
    case 46: return 0;
    case 47:
        for (uint32_t i = 0; i < 4; i++) p.zoom[i] = word(setup, data, i);
        return ev_zoom;
    case 48: {
        uint32_t s = 0;
        if (four) {
            s = v;
            if (s > 32) {
                log_printf("[UAVC] white balance shift(%d) > 32, set to 32.", int(s));
                s = 32;
            }
        }
        p.wb_shift = clamp(int32_t(s) - 16, -16, 16);
        return ev_wb_shift;
    }
    case 51:
        for (uint32_t i = 0; i < 3; i++) p.xu_block_51[i] = word(setup, data, i + 1);
        return ev_block_51;
    case 57: p.stream_mode = four ? uint8_t(v) : 0; return 0;
    case 63:
        if (four) p.audio_flags = v;
        return 0;
    case 68:
        if (four && v > 1) log_printf("[Warning] video system(%d) > 1, set to 1.", int(v));
        p.video_system = four ? uint8_t(v > 1 ? 1 : v) : 0;
        return ev_rate_or_size;
    case 69:
        if (!four) return 0;
        p.xu_word_69 = v;
        return ev_word_69;
    case 70:
        if (!four) return 0;
        p.xu_byte_70 = uint8_t(v);
        return ev_byte_70;
    case 89:
        if (!four) log_printf("[UAVC] [Error] xu_video_control(): length %u != 4.", len);
        else if (v == p.video_control) log_printf("xu_video_control(): video control (%d) is the same.", int(v));
        else p.video_control = v;
        return 0;
    default: return 0;
    }
}

// One selector's GET_CUR; false for a selector without a value.
bool uavc_get(uint8_t sel, const uint8_t *setup)
{
    const uavc_param &p = *uavc_param_record();
    switch (sel) {
    case 11: reply_word(setup, p.encode_mode); return true;
    case 12: reply_word(setup, p.frame_rate); return true;
    case 13: reply_word(setup, p.mjpeg_quality); return true;
    case 20: reply_word(setup, p.stream_state); return true;
    case 21: {
        const uint32_t w[2] = {p.h264_size, mjpeg_size_code()};
        reply32(setup, w, 2);
        return true;
    }
    case 33: reply_word(setup, p.xu_flag_33); return true;
    case 34: reply_word(setup, p.audio_in_volume); return true;
    case 40: {
        const uint32_t w[3] = {p.ae_enable, p.awb_enable, p.af_enable};
        reply32(setup, w, 3);
        return true;
    }
    case 41: reply_word(setup, uint32_t(clamp(p.brightness / 2 + 128, 0, 255))); return true;
    case 42: reply_word(setup, uint32_t(p.contrast) > 255 ? 255 : uint32_t(p.contrast)); return true;
    case 43: reply_word(setup, uint32_t(clamp(p.hue + 128, 0, 255))); return true;
    case 44: reply_word(setup, uint32_t(p.saturation) > 255 ? 255 : uint32_t(p.saturation)); return true;
    case 45: reply_word(setup, uint32_t(p.sharpness)); return true;
    case 47: reply32(setup, p.zoom, 4); return true;
    case 48: reply_word(setup, uint32_t(clamp(p.wb_shift + 16, 0, 32))); return true;
    case 51: {
        const uint32_t w[4] = {0, p.xu_block_51[0], p.xu_block_51[1], p.xu_block_51[2]};
        reply32(setup, w, 4);
        return true;
    }
    case 57: reply_word(setup, p.stream_mode); return true;
    case 63: reply_word(setup, p.audio_flags); return true;
    case 68: reply_word(setup, p.video_system); return true;
    case 69: reply_word(setup, p.xu_word_69); return true;
    case 70: reply_word(setup, p.xu_byte_70); return true;
    case 89: reply_word(setup, p.video_control); return true;
    default: return false;
    }
}

bool uavc_known(uint8_t sel)
{
    static const uint8_t known[] = {11, 12, 13, 20, 21, 33, 34, 40, 41, 42, 43, 44, 45, 46, 47, 48, 51, 57, 63, 68, 69, 70, 89};
    for (uint8_t k : known)
        if (k == sel) return true;
    return false;
}

void uavc_xu_request(const uint8_t setup[8], uint8_t *data)
{
    const uint8_t sel = setup[3], req = setup[1];
    // The notice selectors answer every request code.
    switch (sel) {
    case 5:
        dly_tsk(100);
        status();
        if (req == set_cur) usb_event_notify(ev_restart, 0, 0);
        return;
    case 6: return status_then(ev_notice);
    case 7: return status_then(UAVC_EV_START_ENCODE);
    case 8:
        log_printf("[UAVC] stop_encode");
        return status_then(UAVC_EV_STOP_ENCODE);
    case 46: return status();
    default: break;
    }
    const bool known = uavc_known(sel);
    if (req == set_cur) {
        const uint32_t event = known ? uavc_set(sel, setup, data) : 0;
        status();
        if (event) usb_event_notify(event, 0, 0);
        return;
    }
    if (req == get_cur) {
        if (!known || !uavc_get(sel, setup)) reply_word(setup, 0);
        return;
    }
    if (sel == 11) return status();
    // Request codes the unit has no answer for are refused rather than left to time out.
    uavc_refuse(UVC_ERR_INVALID_REQUEST);
}

}  // namespace

extern "C" void uvc_xu_start(void)
{
    uavc_unit_set_handler(UAVC_UNIT_UVC_XU, uvc_xu_request);
    uavc_unit_set_handler(UAVC_UNIT_UAVC_XU, uavc_xu_request);
}
