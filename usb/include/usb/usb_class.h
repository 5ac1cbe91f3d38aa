// The USB class switch: the table of device classes the camera offers (one runs at a time), the
// descriptor sets that patch a class's device and configuration descriptors, the cable poll
// that reports the USB cable, the controller event task that serves the USB device stack kit's
// queues, and the listener table that carries every USB event to the application.
#pragma once

#include <stdint.h>

#include "usbkit.h"

#ifdef __cplusplus
extern "C" {
#endif

// The maker's USB vendor id: a product setting (the value here is the test setting), carried by
// every built-in descriptor set and device descriptor.
#define USB_VENDOR_ID 0x4255u
extern const uint16_t usb_vendor_id;

// Class identifiers of the table.
enum usb_class_id {
    USB_CLASS_NONE = 0,
    USB_CLASS_MSC = 1,
    USB_CLASS_BITSTREAM = 3,
    USB_CLASS_SIMPLE = 5,
    USB_CLASS_VIDEO = 7,
    USB_CLASS_ISO = 8,
    USB_CLASS_SIC = 9,
};
#define USB_CLASS_ROWS 6u

// Controller options of a row (applied at class start when the row's kind is 0).
#define USB_OPT_BULK_ONLY (1u << 0)
#define USB_OPT_LARGE_IN (1u << 1)
#define USB_OPT_OUT_RING (1u << 2)
#define USB_OPT_EARLY_CNAK (1u << 3)
#define USB_OPT_IN_RING (1u << 4)
#define USB_OPT_CLEAR_FEATURE (1u << 5)
#define USB_KIND_ORDINARY 0u
#define USB_KIND_ISO 1u

typedef struct usb_class_info {
    uint8_t id;
    uint8_t kind;
    const char *name;
    uint32_t options;
    uint32_t unit;
    int (*init)(void);
    int (*finalize)(void);
} usb_class_info;

// The row of a class (none when the table has no such id).
const usb_class_info *usb_class_row(uint8_t id);
// A class built above this layer installs its operations into its row; 0, -1 for no row.
int usb_class_set_ops(uint8_t id, int (*init)(void), int (*finalize)(void));
int usb_class_init(uint8_t id);
int usb_class_finalize(uint8_t id);
int usb_class_set_video_iso(void);
int usb_class_set_video_bulk(void);
// Stops the running class: the kit's class manager, a read or write of the PC's still under
// way (at most 3 s), the class, the controller's interrupt and FIFOs.
void usb_class_stop(void);

// ---- descriptor sets ----
typedef struct usb_desc_set {
    uint16_t vendor_id;
    uint16_t product_id;
    uint16_t release;
    uint16_t language;   // 0x0409 makes the strings UTF-16LE
    const char *manufacturer;
    uint32_t manufacturer_len;
    const char *product;
    uint32_t product_len;
    const char *serial;
    uint32_t serial_len;
    uint8_t max_power;    // units of 2 mA
    uint8_t attributes;   // bit 7 always set; bit 6 self-powered
} usb_desc_set;

#define USB_LANG_EN_US 0x0409u
#define USB_STRING_DESC_MAX 256u
// A class's descriptor block as the descriptor sets patch it: the device descriptor and the two
// configuration descriptors are the class's (writable), the string descriptors are built here;
// `table` is what the kit answers GET_DESCRIPTOR from.
typedef struct usb_desc_block {
    uint8_t *device;      // 18 bytes
    uint8_t *config_hs;   // configuration descriptors, at least 9 bytes each
    uint8_t *config_fs;
    uint8_t strings[4][USB_STRING_DESC_MAX];
    usbkit_desc table[USBKIT_DESC_ENTRIES];
} usb_desc_block;

int usb_desc_set_store(uint8_t cls, const usb_desc_set *set);
int usb_desc_set_store_current(uint8_t cls, const usb_desc_set *set);
// The stored set of a class (class 1: the current copy), none for another class.
const usb_desc_set *usb_desc_set_of(uint8_t cls);
int usb_desc_apply(uint8_t cls, usb_desc_block *block);
int usb_desc_reset(uint8_t cls, usb_desc_block *block);
// Builds a string descriptor of `len` characters into `out` (USB_STRING_DESC_MAX bytes); its length.
uint32_t usb_string_desc_build(const usb_desc_set *set, uint8_t *out, const char *s, uint32_t len);
// A copy of the string from the firmware's pool, none when it cannot be had.
char *usb_strdup(const char *s);

// The mass-storage drives' identification strings (drive 0 to 13, four strings each).
#define USB_DRIVES 14u
int usb_drive_strings_get(uint32_t drive, const char *out[4]);
int usb_drive_strings_set(uint32_t drive, const char *const strings[4]);

// Descriptor-set selectors of the video class, and the variant flags they set.
void usb_desc_select_ip_camera(void);
void usb_desc_select_pc_camera(void);
void usb_desc_select_webcam(void);
void usb_desc_select_uvc_iso(void);
void usb_desc_select_uvc_bulk(void);
void usb_desc_select_uac(void);
int usb_is_ip_camera(void);
int usb_is_uvc(void);
int usb_is_uac(void);
int usb_is_uvc_bulk(void);
int usb_video_settings_clear(void);
int usb_webcam_stop(void);
// The USB module's build text, build date (yyyymmdd) and build time (seconds since 1970), as the
// version registry holds them; each output may be null.
void usb_version_info(const char **build, uint32_t *date, uint32_t *time);

// ---- what the USB layer takes from the application ----
// The application's message queue: the application registers its sender (app_msgq_send) at
// start-up; none clears it. usb_post_app_msg posts {id, p1, p2} through it (8 parameter bytes,
// one block); -1 while none is registered or when the queue refuses.
struct mq_msg;
typedef int (*usb_app_msg_sender)(struct mq_msg *msg);
void usb_set_app_msg_sender(usb_app_msg_sender send);
int usb_post_app_msg(uint32_t id, uint32_t p1, uint32_t p2);

// The webcam's frame size follows the camera's current video mode and picture format, which the
// application knows: it registers where they are read (the video mode's aspect identifier,
// 0x403 for 4:3, and the picture format); the source returns 0, or -1 when it has none now.
typedef int (*usb_video_mode_source)(uint32_t *mode_id, uint32_t *picture_format);
void usb_set_video_mode_source(usb_video_mode_source source);
#define USB_VIDEO_MODE_4_3 0x403u
#define USB_PICTURE_FORMAT_480 1u
// Writes the frame size of the current video mode into the webcam's frame descriptor (the
// one-frame table): format 1 gives 640 x 480 for a 4:3 mode, else 848 x 480; another format
// 432 x 320 for 4:3, else 576 x 320. 0, or -1 while no source is registered or it has none.
int usb_uvc_frame_size_setup(void);

// ---- the running class (the middleware commands keep it) ----
uint8_t usb_running_class(void);
void usb_set_running_class(uint8_t id);

// ---- cable and controller events ----
#define USB_CABLE_POLL_MS 300u
#define USB_CABLE_POLL_PHASE_MS 5u
int usb_cable_is_inserted(void);
int usb_cable_poll_id(void);
// The controller event task's identifier (0 before the cable detection starts).
int usb_ctrl_event_task_id(void);
// Forgets the cable poll, the event task and the class layer's state (for a board reset).
void usb_class_layer_reset(void);

// ---- USB event listeners ----
#define USB_EVENT_LISTENERS 4u
typedef void (*usb_event_listener)(uint32_t event, uint32_t arg1, uint32_t arg2);
int usb_event_register(usb_event_listener fn);
int usb_event_unregister(usb_event_listener fn);
// usb_event_notify is declared in usb/usb.h.

#ifdef __cplusplus
}
#endif
