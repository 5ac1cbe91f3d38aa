// The video class's settings record (what the host may change and what the streaming path must
// know), its control record, and their accessors. Plain data: the request handlers, the stream
// back-ends and the application read and write single fields; nothing here acts on a value.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct uavc_param {
    uint32_t frame_rate;       // 0: the encoder's own rate
    uint8_t encode_mode;
    uint8_t h264_size;
    uint16_t mjpeg_width, mjpeg_height;
    uint8_t audio_in_volume;   // 0 to 64
    uint32_t audio_flags;      // bit 0 audio stopped; bit 16 set by default
    int32_t brightness, contrast, hue, saturation, sharpness;
    int32_t wb_shift;          // -16 to 16
    uint8_t xu_byte_70;
    uint32_t exposure_abs;     // 0 to 625
    uint32_t xu_block_51[3];
    uint32_t zoom[4];
    uint32_t xu_word_69;
    uint32_t ae_enable, awb_enable, af_enable, aux_enable;
    uint32_t xu_flag_33;
    uint32_t mjpeg_quality;    // 10 to 100
    uint8_t stream_mode;       // 0 idle, 2 UVC isochronous, 3 UAC, 4 UVC bulk
    uint8_t video_system;      // 0 NTSC, 1 PAL, 2 power-line compensation off
    uint8_t app_mode;
    uint8_t uavc_is_dummy_data_enabled;
    uint32_t stream_state;     // bit 3 first frame reached the PC-camera stream
    uint32_t video_control;    // bit 0 video stopped, bit 1 default, bit 2 MJPEG, bit 3 short header
} uavc_param;

#define UAVC_AUDIO_FLAGS_DEFAULT 0x10001u
#define UAVC_VIDEO_CONTROL_DEFAULT 3u
#define UAVC_MJPEG_WIDTH_DEFAULT 720u
#define UAVC_MJPEG_HEIGHT_DEFAULT 480u
#define UAVC_MJPEG_QUALITY_DEFAULT 50u

typedef struct uavc_ctrl {
    uint8_t stop_on_clear_feature;
    int16_t task;                  // -34 when absent
    int16_t device_request_flag;
    int16_t class_request_flag;
    uint32_t tx_timeout;           // milliseconds
    uint32_t tx_fail_limit;        // 0 is taken as 6
} uavc_ctrl;

// The records themselves (one static instance each, for the video class's own code).
uavc_param *uavc_param_record(void);
uavc_ctrl *uavc_ctrl_record(void);

int uavc_param_reset(void);

// Plain field accessors (uavc_param_get_FIELD, uavc_param_set_FIELD); byte fields read as
// unsigned 8-bit. The list of the fields that have them:
#define UAVC_PARAM_FIELDS(X) \
    X(uint32_t, frame_rate) \
    X(uint8_t, encode_mode) \
    X(uint8_t, h264_size) \
    X(uint8_t, audio_in_volume) \
    X(uint32_t, audio_flags) \
    X(int32_t, brightness) \
    X(int32_t, contrast) \
    X(int32_t, hue) \
    X(int32_t, saturation) \
    X(int32_t, sharpness) \
    X(int32_t, wb_shift) \
    X(uint8_t, xu_byte_70) \
    X(uint32_t, exposure_abs) \
    X(uint32_t, xu_word_69) \
    X(uint32_t, xu_flag_33) \
    X(uint32_t, mjpeg_quality) \
    X(uint8_t, stream_mode) \
    X(uint8_t, video_system) \
    X(uint8_t, app_mode) \
    X(uint8_t, uavc_is_dummy_data_enabled) \
    X(uint32_t, video_control)
#define UAVC_FIELD_DECL(type, field) \
    type uavc_param_get_##field(void); \
    void uavc_param_set_##field(type v);
UAVC_PARAM_FIELDS(UAVC_FIELD_DECL)
#undef UAVC_FIELD_DECL
// The 12-byte selector 51 block and the 16-byte zoom block, copied in and out.
void uavc_param_set_xu_block_51(const uint32_t v[3]);
void uavc_param_get_xu_block_51(uint32_t out[3]);
void uavc_param_set_zoom(const uint32_t v[4]);
void uavc_param_get_zoom(uint32_t out[4]);

void uavc_param_set_mjpeg_size(uint16_t width, uint16_t height);
void uavc_param_get_mjpeg_size(uint16_t *width, uint16_t *height);
// 0 stops (sets bit 0 of the word), any other value clears the bit.
void uavc_param_set_video_enable(int on);
void uavc_param_set_audio_enable(int on);
// 0 sets video_control bit 1, any other value clears it.
void uavc_param_set_video_bit1(int on);
int uavc_param_video_enabled(void);
int uavc_param_audio_enabled(void);
// 1 while video_control bit 3 is clear (twelve-byte payload header).
int uavc_param_long_header(void);
void uavc_param_state_set(uint32_t mask);
void uavc_param_state_clear(uint32_t mask);
int uavc_param_state_all(uint32_t mask);
// The four enable words, each read as unsigned 8-bit.
void uavc_param_ae_awb_af(uint8_t *ae, uint8_t *awb, uint8_t *af, uint8_t *aux);

// ---- the porting layer's setting accessors (the application and the class switch) ----
void usb_os_set_audio_flags(uint32_t v);
void usb_os_set_wb_shift(int32_t v);
int32_t usb_os_get_wb_shift(void);
uint32_t usb_os_get_video_control(void);
void usb_os_set_video_control(uint32_t v);
uint32_t usb_os_get_xu_flag_33(void);
void usb_os_set_xu_flag_33(uint32_t v);
void usb_os_set_xu_word_69(uint32_t v);
uint32_t usb_os_get_xu_word_69(void);
void usb_os_set_tx_timeout(uint32_t ms);
void usb_os_set_tx_fail_limit(uint32_t n);
uint32_t usb_os_get_tx_fail_limit(void);

#ifdef __cplusplus
}
#endif
