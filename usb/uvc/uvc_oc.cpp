// The other-control unit: the VideoControl interface's power mode and request error code, and
// the VideoStreaming interface's probe and commit (the 26-byte control of UVC 1.0). The commit
// turns the host's choice into the settings record and starts a bulk stream.
#include <string.h>

#include <core/print.h>

#include "usb/uavc.h"
#include "usb/uavc_ctrl.h"
#include "usb/udc.h"
#include "usb/usb.h"
#include "usb/usb_class.h"
#include "usb/uvc_desc.h"
#include "usb/uvc_payload.h"
#include "zq4/byteorder.h"

namespace {

enum : uint8_t { set_cur = 0x01, get_cur = 0x81, get_min = 0x82, get_max = 0x83, get_res = 0x84, get_len = 0x85,
                 get_info = 0x86, get_def = 0x87 };
enum : uint8_t { vc_power_mode = 1, vc_request_error_code = 2, vs_probe = 1, vs_commit = 2 };
constexpr uint8_t intf_control = 0, intf_streaming = 1;
constexpr uint8_t format_mjpeg = 1, formats = 2;
constexpr uint32_t probe_len = 26;
constexpr uint32_t bulk_payload_hs = 1048576, bulk_payload_fs = 204800;
constexpr uint8_t dt_cs_interface = 0x24, vs_frame_mjpeg = 7;

struct probe {
    uint16_t hint;
    uint8_t format, frame;
    uint32_t interval;
    uint16_t key_frame_rate, p_frame_rate, quality, window, delay;
    uint32_t max_frame, max_payload;
};

constexpr probe probe_min = {0, 1, 1, 333333, 0, 0, 2000, 0, 0, 230400, 512};
constexpr probe probe_max = {0, 1, 2, 333333, 0, 0, 10000, 0, 0, 921600, 512};
constexpr probe probe_def = {0, 1, 1, 333333, 0, 0, 10000, 0, 0, 230400, 192};
constexpr probe probe_start = {0, 1, 1, 333333, 0, 0, 5000, 0, 0, 921600, 512};
probe current = probe_start;
uint8_t power_mode = 0x80;

void pack(const probe &p, uint8_t *b)
{
    wr_le16(b + 0, p.hint), b[2] = p.format, b[3] = p.frame;
    wr_le32(b + 4, p.interval);
    wr_le16(b + 8, p.key_frame_rate), wr_le16(b + 10, p.p_frame_rate), wr_le16(b + 12, p.quality);
    wr_le16(b + 14, p.window), wr_le16(b + 16, p.delay);
    wr_le32(b + 18, p.max_frame), wr_le32(b + 22, p.max_payload);
}

uint16_t w_length(const uint8_t *s) { return uint16_t(rd_le16(s + 6)); }

// The host's wLength from the response buffer (at most its size).
void send_buffer(const uint8_t *setup) { uavc_ep0_send(nullptr, w_length(setup), nullptr); }

void send_value(const uint8_t *setup, const uint8_t *v, uint32_t n)
{
    uint8_t *r = uavc_response_buffer();
    memset(r, 0, UAVC_RESPONSE_MAX);
    memcpy(r, v, n);
    send_buffer(setup);
}

void status(void) { uavc_ep0_send(nullptr, 0, nullptr); }

// The MJPEG frame descriptor of that index in the configuration of the current speed (null when
// there is none); *frames counts the configuration's MJPEG frame descriptors.
const uint8_t *committed_frame(uint8_t index, uint32_t *frames = nullptr)
{
    if (frames) *frames = 0;
    const usb_desc_block *b = uvc_desc_current_block();
    if (!b) return nullptr;
    const usbkit_desc &c = b->table[udc_get_speed() == 0 ? USBKIT_DESC_CONFIG_HS : USBKIT_DESC_CONFIG_FS];
    const uint8_t *found = nullptr;
    for (uint32_t off = 0; c.data && off + 9 <= c.length && c.data[off]; off += c.data[off]) {
        const uint8_t *d = c.data + off;
        if (d[1] != dt_cs_interface || d[2] != vs_frame_mjpeg) continue;
        if (frames) ++*frames;
        if (d[3] == index && !found) found = d;
    }
    return found;
}

// A frame index the MJPEG format of the bulk configuration does not offer is not taken: the
// probe keeps the frame it had, so that the host reads back (and commits) a frame the camera
// has, and the pictures have the size the host then expects.
bool frame_offered(uint8_t index)
{
    if (!usb_is_uvc_bulk() || current.format != format_mjpeg) return true;
    uint32_t frames = 0;
    return committed_frame(index, &frames) || frames == 0;
}



// A probe or commit's data (the bytes the host sent; missing ones count as 0) against the
// current record.
void config_probe(const uint8_t *data, uint16_t len)
{
    uint8_t b[probe_len] = {};
    memcpy(b, data, len < probe_len ? len : probe_len);
    const uint8_t format = b[2], frame = b[3];
    const uint32_t interval = rd_le32(b + 4), max_frame = rd_le32(b + 18);
    const uint16_t quality = uint16_t(rd_le16(b + 12));
    if (format > formats) log_printf("[Warning] probe_control(): bFormatIndex(%u) should not > %u.", format, formats + 1u);
    else current.format = format;
    if (frame && frame_offered(frame)) current.frame = frame;
    else if (frame) log_printf("[Warning] probe_control(): bFrameIndex(%u) is not offered, keeps %u.", frame, current.frame);
    if (interval) current.interval = interval;
    if (quality != current.quality) {
        current.quality = quality;
        uint32_t q = quality / 100u;
        if (q < 10) {
            log_printf("[Warning] config_uvc_probe_control(): mjpeg quality(%d) < 10, set to 10.", int(q));
            q = 10;
        } else if (q > 90) {
            log_printf("[Warning] config_uvc_probe_control(): mjpeg quality(%d) > 90, set to 90.", int(q));
            q = 90;
        }
        uavc_param_set_mjpeg_quality(q);
        usb_event_notify(UAVC_EV_MJPEG_QUALITY, 0, 0);
    }
    if (max_frame) current.max_frame = max_frame;
    if (usb_is_uvc_bulk()) current.max_payload = udc_get_speed() == 0 ? bulk_payload_hs : bulk_payload_fs;
}

void commit(const uint8_t *setup, const uint8_t *data)
{
    config_probe(data, w_length(setup));
    uavc_param_set_frame_rate(10000000u / current.interval);
    uavc_param_set_h264_size(2);
    if (current.format == format_mjpeg) {
        if (const uint8_t *f = committed_frame(current.frame)) {
            const uint16_t w = uint16_t(rd_le16(f + 5)), h = uint16_t(rd_le16(f + 7));
            log_printf("%s(): set MJPEG resolution to %ux%u.", "process_mjpeg_resolution", w, h);
            uavc_param_set_mjpeg_size(w, h);
        }
    }
    usb_event_notify(UAVC_EV_ENCODE_MODE, 0, 0);
    if (usb_is_uvc_bulk()) {
        uavc_param &p = *uavc_param_record();
        p.stream_mode = UAVC_STREAM_UVC_BULK;
        if (current.format == format_mjpeg) {
            p.video_control = (p.video_control & ~1u) | 0x4u;
        } else {
            p.video_control = (p.video_control & ~0x4u) | 1u;
        }
        log_printf("uavc_is_dummy_data_enabled = %u", p.uavc_is_dummy_data_enabled);
        if (p.uavc_is_dummy_data_enabled == 1) {
            p.video_control |= 0x5u;
            uvc_bulk_dummy_task_create();
        }
        usb_event_notify(UAVC_EV_START_ENCODE, 0, 0);
    }
    status();
}

void probe_control(const uint8_t *setup, const uint8_t *data, bool is_commit)
{
    const uint8_t req = setup[1];
    uint8_t b[probe_len];
    if (is_commit) {
        if (req == set_cur) {
            commit(setup, data);
            return;
        }
        if (!(req >= get_cur && req <= get_def)) log_printf("process_probe_control() : Unknown VS request (0x%X)", req);
        send_buffer(setup);
        return;
    }
    switch (req) {
    case set_cur:
        config_probe(data, w_length(setup));
        status();
        return;
    case get_cur: pack(current, b); break;
    case get_min: pack(probe_min, b); break;
    case get_max: pack(probe_max, b); break;
    case get_def: pack(probe_def, b); break;
    case get_info: {
        const uint8_t info = 3;
        send_value(setup, &info, 1);
        return;
    }
    case get_res:
    case get_len: send_buffer(setup); return;
    default:
        log_printf("process_probe_control() : Unknown VS request (0x%X)", req);
        send_buffer(setup);
        return;
    }
    send_value(setup, b, probe_len);
}

void byte_control(const uint8_t *setup, const char *name, const char *op, uint8_t value, uint8_t info, bool settable)
{
    const uint8_t req = setup[1];
    if (req == set_cur && settable) {
        log_printf("%s : UVC_SET_CUR.", name);
        status();
    } else if (req == get_cur) {
        log_printf("%s : UVC_GET_CUR.", name);
        send_value(setup, &value, 1);
    } else if (req == get_info) {
        log_printf("%s : GET_INFO.", name);
        send_value(setup, &info, 1);
    } else {
        log_printf("%s() : Unknown VC request (0x%X)", op, req);
        send_buffer(setup);
    }
}

}  // namespace

extern "C" void uvc_oc_request(const uint8_t setup[8], uint8_t *data)
{
    const uint8_t intf = setup[4], selector = setup[3];
    if (intf == intf_control) {
        if (selector == vc_power_mode) {
            byte_control(setup, "Power Mode Control", "process_power_mode_control", power_mode, 3, true);
        } else if (selector == vc_request_error_code) {
            byte_control(setup, "Request Error Code Control", "process_request_error_code_control",
                         uavc_request_error_code(), 1, false);
        } else {
            log_printf("process_video_control_request() : Unknown VS Control Selector(0x%X)", selector);
            uavc_refuse(UVC_ERR_INVALID_CONTROL);
        }
        return;
    }
    if (intf == intf_streaming) {
        if (selector == vs_probe || selector == vs_commit) {
            probe_control(setup, data, selector == vs_commit);
        } else {
            log_printf("process_video_streaming_request() : Unknown VS Control Selector(0x%X)", selector);
            uavc_refuse(UVC_ERR_INVALID_CONTROL);
        }
        return;
    }
    log_printf("Unknown interface ID 0x%X.", intf);
    uavc_refuse(UVC_ERR_INVALID_CONTROL);
}

extern "C" void uvc_oc_reset(void)
{
    current = probe_start;
    power_mode = 0x80;
}
