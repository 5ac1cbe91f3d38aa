// The still-image capture class (USB class 9) and its PTP responder: the class's transport (the
// control task that serves the four class requests, the bulk and interrupt pipes, the memory
// pool helpers), the responder task with its containers, sessions and checks, and the object
// and property operations over a PTP implementation the application registers.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- transport ----
// Pipes: 0/1 control OUT/IN, 2 bulk OUT, 3 bulk IN, 4/5 interrupt OUT/IN (5 carries the events).
#define SIC_PIPE_CTRL_OUT 0u
#define SIC_PIPE_CTRL_IN 1u
#define SIC_PIPE_BULK_OUT 2u
#define SIC_PIPE_BULK_IN 3u
#define SIC_PIPE_INTR_OUT 4u
#define SIC_PIPE_INTR_IN 5u
#define SIC_TASK_PRIORITY 110
#define SIC_TASK_STACK 4096u
#define SIC_ERR_TASK (-10437)
#define SIC_ERR_SHORT (-8407)

// The responder's callbacks: cancel (the 6 data bytes of the Cancel Request), device reset, and
// one more the transport does not call.
typedef struct sic_callbacks {
    void (*cancel)(const uint8_t data[6]);
    void (*reset)(void);
    void (*other)(void);
} sic_callbacks;

int usb_sic_task_init(void);
int usb_sic_task_terminate(void);
// 0, -1 failed or cancelled, -2 disconnected, -8407 a short or empty packet ended the receive.
int usb_ptp_recv(uint32_t pipe, void *buf, uint32_t size, uint32_t *got);
int usb_ptp_send(uint32_t pipe, const void *buf, uint32_t len, uint32_t *sent);
int usb_sic_send_event(const void *buf, uint32_t len, uint32_t *sent);
// Ends the transfers under way on the bulk IN and bulk OUT pipes.
void usb_ptp_abort_bulk(void);
void sic_set_callbacks(const sic_callbacks *table);
void sic_set_device_status(uint16_t code);
uint16_t sic_device_status(void);
// 32-byte aligned block from memory pool 1 (raw: (void **)-1 for a plain block); 0 or -1.
int PTP_MemAlloc(void **aligned, void **raw, uint32_t size);
int PTP_MemFree(void *raw);
void *sic_pool_get(uint32_t size);
void sic_pool_release(void *block);
int sic_class_hook(void);
// Installs the class's start and finish into class 9's row of the class switch.
void sic_class_install(void);

// ---- PTP ----
#define PTP_PIECE 10240u
#define PTP_HEADER 12u
#define PTP_MAX_PARAMS 5u
enum ptp_container_type { PTP_CT_COMMAND = 1, PTP_CT_DATA = 2, PTP_CT_RESPONSE = 3, PTP_CT_EVENT = 4 };

typedef struct ptp_request {
    uint16_t code;
    uint32_t tid;
    uint32_t nparams;
    uint32_t params[PTP_MAX_PARAMS];
} ptp_request;

// An 8-bit string of a record (widened to UTF-16 on the wire, cut at 254 characters).
typedef struct ptp_device_info {
    uint16_t standard_version;
    uint32_t vendor_ext_id;
    uint16_t vendor_ext_version;
    const char *vendor_ext_desc;
    uint16_t functional_mode;
    // Lists of 16-bit codes ended by 0xffff (none: empty).
    const uint16_t *operations, *events, *device_props, *capture_formats, *image_formats;
    const char *manufacturer, *model, *device_version, *serial;
} ptp_device_info;

typedef struct ptp_storage_info {
    uint16_t storage_type, filesystem_type, access;
    uint64_t max_capacity, free_space;
    uint32_t free_images;
    const char *description, *label;
} ptp_storage_info;

// A string of an object-info record: character count with the terminator (0: empty) and the
// UTF-16 characters in a block of memory pool 1 (ptp_string_set makes one, the handler frees it).
typedef struct ptp_string {
    uint8_t count;
    uint16_t *chars;
} ptp_string;
int ptp_string_set(ptp_string *s, const char *text);
void ptp_string_free(ptp_string *s);

typedef struct ptp_object_info {
    uint32_t storage_id;
    uint16_t format, protection;
    uint32_t compressed_size;
    uint16_t thumb_format;
    uint32_t thumb_size, thumb_width, thumb_height, image_width, image_height, bit_depth, parent;
    uint16_t association_type;
    uint32_t association_desc, sequence;
    ptp_string filename, capture_date, modification_date, keywords;
} ptp_object_info;

// thumb_offset: the file offset of the thumbnail's first byte (its SOI marker).
typedef struct ptp_object_file {
    uint32_t size, thumb_size, thumb_offset;
} ptp_object_file;
#define PTP_NAME_MAX 64u

// The PTP implementation, supplied by the application (see the responder for the results).
typedef struct ptp_impl {
    const ptp_device_info *(*device_info)(void);
    int (*object_handles)(uint32_t format, uint32_t parent, uint32_t *handles);
    uint16_t (*object_info)(uint32_t storage, uint32_t handle, ptp_object_info *info);
    int (*object_file)(uint32_t handle, char name[PTP_NAME_MAX], ptp_object_file *file);
    int (*send_object_info)(uint32_t storage, uint32_t parent, const uint8_t *dataset, uint32_t len,
                            uint32_t out[3]);
    int (*end_of_transfer)(void);
    int (*object_target)(char name[PTP_NAME_MAX]);
    int (*device_prop_desc)(uint32_t prop, uint8_t *buf, uint32_t size, uint32_t *len);
    int (*device_prop_value)(uint32_t prop, uint8_t *buf, uint32_t size, uint32_t *len);
    int (*set_device_prop_value)(uint32_t prop, const uint8_t *value, uint32_t len);
    int (*object_props_supported)(uint32_t format, uint8_t *buf, uint32_t size, uint32_t *len);
    int (*object_prop_desc)(uint32_t prop, uint32_t format, uint8_t *buf, uint32_t size, uint32_t *len);
    int (*object_prop_list)(const ptp_request *req, uint8_t *buf, uint32_t size, uint32_t *count, uint32_t *len);
    int (*object_prop_value)(const ptp_object_info *info, uint32_t handle, uint32_t prop, uint8_t *buf,
                             uint32_t size, uint32_t *len);
    uint16_t (*delete_object)(uint32_t handle, uint32_t format);
    const ptp_storage_info *(*storage_info)(uint32_t storage);
    int (*storage_ids)(const uint32_t **list);
    uint16_t (*format_store)(uint32_t storage, uint32_t fs_format);
    uint16_t (*other_operation)(const ptp_request *req, uint32_t *nparams, uint32_t params[PTP_MAX_PARAMS]);
} ptp_impl;

void usb_ptp_task(intptr_t exinf);
void ptp_set_impl(const ptp_impl *impl);
int ptp_send_response(uint16_t code, uint32_t nparams, const uint32_t *params);
int ptp_send_event(uint16_t code, uint32_t nparams, const uint32_t *params);
int ptp_send_data(uint16_t code, const void *buf, uint32_t total, uint32_t chunk, int first);
int ptp_recv_data(void *buf, uint32_t size, uint32_t *got);
int ptp_event_object_added(uint32_t handle);
int ptp_event_object_removed(uint32_t handle);
int ptp_event_store_added(uint32_t storage);
int ptp_event_store_removed(uint32_t storage);
int ptp_event_device_prop_changed(uint32_t prop);
int ptp_event_object_info_changed(uint32_t handle);
int ptp_event_device_info_changed(void);
int ptp_event_request_object_transfer(uint32_t handle);
int ptp_event_store_full(uint32_t storage);
int ptp_event_storage_info_changed(uint32_t storage);
void ZELVPtpCancelTransaction(const uint8_t data[6]);
void ptp_device_reset(void);
uint32_t ptp_first_storage_id(void);
uint32_t ptp_list_count(const uint16_t *list);
// Widens `text` (at most `max` characters) into `out`; the characters written.
uint32_t ptp_widen(const char *text, uint16_t *out, uint32_t max);
// Narrows `count` UTF-16 characters into `out` (`size` bytes with the terminator).
void ptp_narrow(const uint16_t *in, uint32_t count, char *out, uint32_t size);
// The vendor operation's last text and its event flag (bit 0 set after each).
const char *ptp_vendor_text(void);
int ptp_vendor_flag(void);
// The open session (0: none).
uint32_t ptp_session_id(void);

#ifdef __cplusplus
}
#endif
