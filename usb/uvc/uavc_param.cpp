// The video class's settings and control records and their plain accessors.
#include <string.h>

#include "usb/uavc.h"

namespace {

uavc_param param = {
    .frame_rate = 0,
    .encode_mode = 0,
    .h264_size = 0,
    .mjpeg_width = UAVC_MJPEG_WIDTH_DEFAULT,
    .mjpeg_height = UAVC_MJPEG_HEIGHT_DEFAULT,
    .audio_in_volume = 0,
    .audio_flags = UAVC_AUDIO_FLAGS_DEFAULT,
    .brightness = 0, .contrast = 0, .hue = 0, .saturation = 0, .sharpness = 0,
    .wb_shift = 0,
    .xu_byte_70 = 0,
    .exposure_abs = 0,
    .xu_block_51 = {},
    .zoom = {},
    .xu_word_69 = 0,
    .ae_enable = 1, .awb_enable = 1, .af_enable = 1, .aux_enable = 1,
    .xu_flag_33 = 0,
    .mjpeg_quality = UAVC_MJPEG_QUALITY_DEFAULT,
    .stream_mode = 0,
    .video_system = 0,
    .app_mode = 0,
    .uavc_is_dummy_data_enabled = 0,
    .stream_state = 0,
    .video_control = UAVC_VIDEO_CONTROL_DEFAULT,
};

constexpr int16_t no_object = -34;

uavc_ctrl ctrl = {
    .stop_on_clear_feature = 1,
    .task = no_object,
    .device_request_flag = no_object,
    .class_request_flag = no_object,
    .tx_timeout = 200,
    .tx_fail_limit = 6,
};

}  // namespace

extern "C" uavc_param *uavc_param_record(void) { return &param; }
extern "C" uavc_ctrl *uavc_ctrl_record(void) { return &ctrl; }

extern "C" int uavc_param_reset(void)
{
    // The host's five image values and the dummy-data switch outlive a class restart.
    const int32_t b = param.brightness, c = param.contrast, h = param.hue, s = param.saturation, sh = param.sharpness;
    const uint8_t dummy = param.uavc_is_dummy_data_enabled;
    memset(&param, 0, sizeof param);
    param.mjpeg_width = UAVC_MJPEG_WIDTH_DEFAULT;
    param.mjpeg_height = UAVC_MJPEG_HEIGHT_DEFAULT;
    param.mjpeg_quality = UAVC_MJPEG_QUALITY_DEFAULT;
    param.audio_flags = UAVC_AUDIO_FLAGS_DEFAULT;
    param.video_control = UAVC_VIDEO_CONTROL_DEFAULT;
    param.ae_enable = param.awb_enable = param.af_enable = param.aux_enable = 1;
    param.brightness = b, param.contrast = c, param.hue = h, param.saturation = s, param.sharpness = sh;
    param.uavc_is_dummy_data_enabled = dummy;
    return 0;
}

#define UAVC_FIELD_DEF(type, field) \
    extern "C" type uavc_param_get_##field(void) { return param.field; } \
    extern "C" void uavc_param_set_##field(type v) { param.field = v; }
UAVC_PARAM_FIELDS(UAVC_FIELD_DEF)
#undef UAVC_FIELD_DEF

extern "C" void uavc_param_set_xu_block_51(const uint32_t v[3]) { memcpy(param.xu_block_51, v, sizeof param.xu_block_51); }
extern "C" void uavc_param_get_xu_block_51(uint32_t out[3]) { memcpy(out, param.xu_block_51, sizeof param.xu_block_51); }
extern "C" void uavc_param_set_zoom(const uint32_t v[4]) { memcpy(param.zoom, v, sizeof param.zoom); }
extern "C" void uavc_param_get_zoom(uint32_t out[4]) { memcpy(out, param.zoom, sizeof param.zoom); }

extern "C" void uavc_param_set_mjpeg_size(uint16_t width, uint16_t height)
{
    param.mjpeg_width = width;
    param.mjpeg_height = height;
}

extern "C" void uavc_param_get_mjpeg_size(uint16_t *width, uint16_t *height)
{
    if (width) *width = param.mjpeg_width;
    if (height) *height = param.mjpeg_height;
}

namespace {
// 0 sets the bit (the output stops), any other value clears it.
void stop_bit(uint32_t &word, uint32_t bit, int on) { word = on ? word & ~bit : word | bit; }
}  // namespace

extern "C" void uavc_param_set_video_enable(int on) { stop_bit(param.video_control, 1u << 0, on); }
extern "C" void uavc_param_set_audio_enable(int on) { stop_bit(param.audio_flags, 1u << 0, on); }
extern "C" void uavc_param_set_video_bit1(int on) { stop_bit(param.video_control, 1u << 1, on); }
extern "C" int uavc_param_video_enabled(void) { return (param.video_control & 1u) == 0; }
extern "C" int uavc_param_audio_enabled(void) { return (param.audio_flags & 1u) == 0; }
extern "C" int uavc_param_long_header(void) { return (param.video_control & (1u << 3)) == 0; }
extern "C" void uavc_param_state_set(uint32_t mask) { param.stream_state |= mask; }
extern "C" void uavc_param_state_clear(uint32_t mask) { param.stream_state &= ~mask; }
extern "C" int uavc_param_state_all(uint32_t mask) { return (param.stream_state & mask) == mask; }

extern "C" void uavc_param_ae_awb_af(uint8_t *ae, uint8_t *awb, uint8_t *af, uint8_t *aux)
{
    if (ae) *ae = uint8_t(param.ae_enable);
    if (awb) *awb = uint8_t(param.awb_enable);
    if (af) *af = uint8_t(param.af_enable);
    if (aux) *aux = uint8_t(param.aux_enable);
}

// ---- the porting layer's setting accessors ----
extern "C" void usb_os_set_audio_flags(uint32_t v) { param.audio_flags = v; }
extern "C" void usb_os_set_wb_shift(int32_t v) { param.wb_shift = v; }
extern "C" int32_t usb_os_get_wb_shift(void) { return param.wb_shift; }
extern "C" uint32_t usb_os_get_video_control(void) { return param.video_control; }
extern "C" void usb_os_set_video_control(uint32_t v) { param.video_control = v; }
extern "C" uint32_t usb_os_get_xu_flag_33(void) { return param.xu_flag_33; }
extern "C" void usb_os_set_xu_flag_33(uint32_t v) { param.xu_flag_33 = v; }
extern "C" void usb_os_set_xu_word_69(uint32_t v) { param.xu_word_69 = v; }
extern "C" uint32_t usb_os_get_xu_word_69(void) { return param.xu_word_69; }
extern "C" void usb_os_set_tx_timeout(uint32_t ms) { ctrl.tx_timeout = ms; }
extern "C" void usb_os_set_tx_fail_limit(uint32_t n) { ctrl.tx_fail_limit = n; }
extern "C" uint32_t usb_os_get_tx_fail_limit(void) { return ctrl.tx_fail_limit; }
