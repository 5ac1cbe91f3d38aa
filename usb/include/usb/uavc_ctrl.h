// The video class's control pipe: request dispatch to the six request units, the replies and
// stream sends every part of the class uses, set interface and clear feature, and the start
// and finish of the class's tasks.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define UAVC_DATA_MAX 2048u      // the OUT data stage a request may bring
#define UAVC_RESPONSE_MAX 64u    // the shared response buffer

// The request units, in the order the class start starts them.
enum uavc_unit {
    UAVC_UNIT_IT = 0,        // entity 1: camera input terminal
    UAVC_UNIT_PU = 1,        // entity 5: processing unit
    UAVC_UNIT_UAVC_XU = 2,   // entity 0xf0: UAVC extension unit
    UAVC_UNIT_OC = 3,        // any other entity: the interfaces' own controls
    UAVC_UNIT_UVC_XU = 4,    // entities 10 to 12: UVC extension unit
    UAVC_UNIT_FU = 5,        // entity 9: UAC feature unit
};
#define UAVC_UNITS 6u

// UVC request error codes this device gives.
#define UVC_ERR_OUT_OF_RANGE 4u
#define UVC_ERR_INVALID_CONTROL 6u
#define UVC_ERR_INVALID_REQUEST 7u

// USB events of the control pipe.
#define UAVC_EV_START_ENCODE 0xe0000006u
#define UAVC_EV_STOP_ENCODE 0xe0000007u
#define UAVC_EV_ENCODE_MODE 0xe0000003u     // new encoder mode, MJPEG size or video system
#define UAVC_EV_MJPEG_QUALITY 0xe000001fu

// stream_mode values.
#define UAVC_STREAM_IDLE 0u
#define UAVC_STREAM_UVC_ISO 2u
#define UAVC_STREAM_UAC 3u
#define UAVC_STREAM_UVC_BULK 4u

// A unit's request handler: the set-up packet and the data buffer (the set-up packet also
// lies UAVC_DATA_MAX bytes behind it). It answers the host itself (reply, status or refusal).
typedef void (*uavc_unit_handler)(const uint8_t setup[8], uint8_t *data);
int uavc_unit_set_handler(uint32_t unit, uavc_unit_handler handler);
int uavc_unit_running(uint32_t unit);

// A refusal: the error code is kept for the request-error-code control and the control IN
// channel stalls (no data, no status stage).
void uavc_refuse(uint8_t code);
uint8_t uavc_request_error_code(void);
void uavc_set_request_error_code(uint8_t code);

uint8_t *uavc_response_buffer(void);
// Sends on channel 1 (none: the response buffer, at most its size; length 0: a zero-length
// packet); the kit's status byte, or -1.
int uavc_ep0_send(const void *data, uint32_t length, uint32_t *actual);
// The data stage of a GET request with a value of `value_len` bytes, sized by the host's wLength.
int uavc_reply(const uint8_t setup[8], const void *data, uint32_t value_len, uint32_t *actual);
// Sends and waits with a time-out (0: tx_timeout); 0 or -1.
int uavc_tx(uint8_t channel, const void *data, uint32_t length, uint32_t *actual, uint32_t timeout_ms);
int uavc_stream_send(const void *data, uint32_t length, uint32_t *actual);
uint32_t uavc_tx_timeouts(void);

// The kit's callbacks.
int uavc_device_request(const uint8_t setup[8], uint8_t *data, uint32_t length);
int uavc_set_interface(const uint8_t setup[8], uint8_t *data, uint32_t length);
int uavc_clear_feature(const uint8_t *setup, uint8_t *data, uint32_t length);
int uavc_class_start(void);
void uavc_task_terminate(void);
int uavc_class_finish(void);

// The other-control unit (the interfaces' own controls: power mode, request error code,
// probe and commit), and its probe record back at its start values.
void uvc_oc_request(const uint8_t setup[8], uint8_t *data);
void uvc_oc_reset(void);

// The camera terminal, processing unit and feature unit: their start values and handlers, and
// the processing unit's range setters (minimum, maximum, default).
void uvc_ct_pu_fu_start(void);
void uvc_pu_set_brightness_range(int32_t min, int32_t max, int32_t def);
void uvc_pu_set_contrast_range(int32_t min, int32_t max, int32_t def);
void uvc_pu_set_hue_range(int32_t min, int32_t max, int32_t def);
void uvc_pu_set_saturation_range(int32_t min, int32_t max, int32_t def);
void uvc_pu_set_sharpness_range(int32_t min, int32_t max, int32_t def);

// The UVC and UAVC extension units' handlers.
void uvc_xu_start(void);

// Class 7's row: registers the class over the selected descriptor block; and its finish.
int uavc_class_init(void);
int uavc_class_finalize(void);

#ifdef __cplusplus
}
#endif
