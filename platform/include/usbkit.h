// The USB device stack kit: its controller glue (three event queues served through a 29-entry
// handler table), the control-transfer engine that answers the standard requests from a class's
// descriptor block, class registration and the class manager, the transfer channels
// (USBSendWait, USBRecvWait), the still-image pipes and the mass-storage class (bulk-only
// transport and the SCSI commands a PC sends).
//
// The kit drives the controller only through the operation table its driver registers
// (usbkit_attach_udc); the driver posts its numbered events with usbkit_post_udc_event from its
// interrupt service and marks the end of an interrupt with usbkit_udc_isr_done.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- controller glue ----
// Controller events (queue 1), numbered as the driver posts them; the handler table has an entry
// for every number from 0 to 0x1c.
enum usbkit_udc_event {
    USBKIT_EV_CLASS_START = 0x01,   // queue 0: the class manager starts the registered class
    USBKIT_EV_CLASS_STOP = 0x02,    // queue 0: ... and stops it
    USBKIT_EV_SET_CONFIG = 0x0c,
    USBKIT_EV_SET_INTF = 0x0d,
    USBKIT_EV_IDLE = 0x0e,
    USBKIT_EV_RESET = 0x0f,
    USBKIT_EV_SUSPEND = 0x10,
    USBKIT_EV_SOF = 0x11,
    USBKIT_EV_ENUM_DONE = 0x12,
    USBKIT_EV_SETUP = 0x13,
    USBKIT_EV_CTRL_OUT = 0x15,
    USBKIT_EV_CTRL_IN = 0x16,
    USBKIT_EV_BULK_OUT = 0x17,
    USBKIT_EV_BULK_IN = 0x18,
    USBKIT_EV_INTR_OUT = 0x19,
    USBKIT_EV_INTR_IN = 0x1a,
    USBKIT_EV_ISO_OUT = 0x1b,
    USBKIT_EV_ISO_IN = 0x1c,
};
#define USBKIT_HANDLERS 29u
#define USBKIT_QUEUES 3u
#define USBKIT_QUEUE_CLASS 0u   // class manager requests
#define USBKIT_QUEUE_UDC 1u     // controller events from the interrupt service
#define USBKIT_QUEUE_XFER 2u    // transfer work the kit defers to the event task
#define USBKIT_FLAG_EVENT 0x1u  // bit of the controller event flag: an event is queued

// What the kit calls of the controller driver. Records as the driver numbers them (0 control
// OUT, 1 control IN, 2 bulk OUT, 3 bulk IN, 4 interrupt OUT, 5 interrupt IN, 6 OUT 3, 7 IN 3).
typedef struct usbkit_udc_ops {
    int (*init)(void);
    int (*start)(void);
    void (*restart)(void);
    void (*soft_disconnect)(int mode);
    int (*tx)(uint32_t rec, const void *buf, uint32_t len);
    void (*rx)(uint32_t rec, void *buf, uint32_t len);
    uint32_t (*rx_count)(uint32_t rec);
    uint32_t (*ep_ctrl)(uint32_t rec, uint32_t op);
    void (*flush_fifo_wait)(uint32_t rec, uint32_t dir, int wait);
    void (*arm_status_stage)(void);
    void (*get_last_setup)(uint8_t out[8]);
    void (*clear_isr_flag)(uint32_t rec);
    void (*enum_done)(void);
    void (*set_config_done)(void);
    void (*set_interface_done)(void);
    uint32_t (*vbus_poll)(int what);
    int (*vbus_present)(void);
    int (*ep_stalled)(uint32_t rec);
    uint32_t (*dev_status)(void);
    int (*get_speed)(void);
    uint32_t (*get_max_packet)(uint32_t rec);
    void (*get_large_units)(uint32_t *unit, uint32_t *second);
    uint32_t (*class_mode)(void);
    void (*raise_event)(uint32_t slot);
    void (*int_ctrl)(uint32_t source, uint32_t op);
    void (*print)(const char *text);
} usbkit_udc_ops;

void usbkit_attach_udc(const usbkit_udc_ops *ops);
// From the driver's interrupt service: queue an event (queue 1). 0, or -1 when the queue is full.
int usbkit_post_udc_event(uint32_t code);
// From the interrupt glue: the service posted something; wakes the controller event task.
void usbkit_udc_isr_done(void);

typedef void (*usbkit_handler)(void);
// The handler table (USBKIT_HANDLERS entries, null where a number has no handler).
const usbkit_handler *usbkit_handler_table(void);
// The controller event flag (bit 0 set when an event is queued), created by usbkit_init.
int usbkit_event_flag(void);
// Takes the oldest event of queue q: 0 and its code, or -1 when the queue is empty.
int usbkit_queue_get(uint32_t q, uint32_t *code);
// Serves every queued event through the handler table; the number of events served. The
// controller event task calls it when the flag's bit 0 comes; tests may call it from a task.
int usbkit_serve_events(void);

// ---- class registration and the class manager ----
// Descriptor block: 8 entries {pointer, length}: 0 device, 1 configuration at high speed,
// 2 configuration at full speed, 3 device qualifier, 4-7 strings 0 to 3.
#define USBKIT_DESC_ENTRIES 8u
enum usbkit_desc_index {
    USBKIT_DESC_DEVICE = 0,
    USBKIT_DESC_CONFIG_HS = 1,
    USBKIT_DESC_CONFIG_FS = 2,
    USBKIT_DESC_QUALIFIER = 3,
    USBKIT_DESC_STRING0 = 4,
};
typedef struct usbkit_desc {
    const uint8_t *data;
    uint32_t length;
} usbkit_desc;

// Request callbacks, by number.
enum usbkit_callback_no {
    USBKIT_CB_VENDOR = 0,      // vendor request: (setup, data, length)
    USBKIT_CB_CLASS = 1,       // class or vendor request with its 8-byte set-up packet
    USBKIT_CB_SET_INTF = 12,   // SET_INTERFACE: (setup, 0, 0)
    USBKIT_CB_CLEAR_FEATURE = 13,
};
#define USBKIT_CALLBACKS 16u
// A request callback: for a request with an OUT data stage `data` holds what the host sent;
// for an IN data stage the callback writes its answer to `data` (at most `length` bytes) and
// returns its length. A negative result stalls the request.
typedef int (*usbkit_request_cb)(const uint8_t setup[8], uint8_t *data, uint32_t length);

typedef struct usbkit_class {
    const char *name;
    const usbkit_desc *desc;                            // USBKIT_DESC_ENTRIES entries
    int (*start)(void);                                 // the class driver starts (after SET_CONFIGURATION)
    void (*stop)(void);                                 // ... and stops (reset, disconnection, class stop)
    void (*configured)(uint32_t configuration);         // configuration callback
    usbkit_request_cb callbacks[USBKIT_CALLBACKS];
    // Non-zero: class requests (callback 1) only announce the set-up packet; the class answers
    // the data and status stages itself, on channel 1 (IN data, or a zero-length status packet)
    // and channel 0 (the OUT data stage the kit collected), or stalls channel 1.
    uint8_t own_control_stages;
} usbkit_class;

// Creates the kit's objects (flag, queues, channel locks); 0 or -1. Idempotent.
int usbkit_init(void);
// Forgets every object and state (for a board reset).
void usbkit_reset(void);
// Registers the class; 0, -1 when a class is registered already or the record is incomplete.
int usbkit_register_class(const usbkit_class *cls);
int usbkit_unregister_class(void);
// The class manager: initialises and starts the controller for the registered class (the class
// driver itself starts when the host configures the device: slot 8); stop ends the class driver
// (slot 9), ends every waiting transfer and disconnects.
int usbkit_class_manager_start(void);
int usbkit_class_manager_stop(void);
// The record of a USB endpoint address (-1 for none) and the address of a record.
int usbkit_record_of_address(uint8_t address);
uint8_t usbkit_address_of_record(uint32_t rec);
// The configuration value the host set (0 unconfigured).
uint32_t usbkit_configuration(void);

// ---- transfer channels ----
enum usbkit_channel {
    USBKIT_CH_CTRL_OUT = 0,
    USBKIT_CH_CTRL_IN = 1,
    USBKIT_CH_BULK_OUT = 2,
    USBKIT_CH_BULK_IN = 3,   // isochronous IN in the isochronous mode
    USBKIT_CH_IN2 = 5,
    USBKIT_CH_ISO_OUT = 6,
    USBKIT_CH_ISO_IN = 7,
};
#define USBKIT_CHANNELS 8u
// Transfer flags.
#define USBKIT_XF_TIMEOUT 0x4u
#define USBKIT_XF_ZLP 0x8u
// Transfer status byte.
#define USBKIT_ST_DONE 0x01u
#define USBKIT_ST_CANCELLED 0x20u   // bit 5
#define USBKIT_ST_SHORT 0x40u       // bit 6 (pipes: a short or empty packet ended the transfer)
#define USBKIT_ST_TIMEOUT 0x40u
#define USBKIT_ST_DISCONNECTED 0x80u
#define USBKIT_ST_FAILED 0x02u      // the controller did not carry the transfer
#define USBKIT_ST_STALLED 0x04u     // the channel is stalled

typedef struct usbkit_xfer {
    uint8_t channel;
    void *buffer;
    uint32_t length;
    uint32_t kit_word[2];
    uint8_t *status;
    uint32_t *actual;
    uint16_t flags;
    uint32_t timeout_ms;
} usbkit_xfer;

// 0 when the transfer ended (its status byte says how), -1 for a request the kit cannot take
// (no such channel, no buffer, the channel busy, no class running).
int USBSendWait(usbkit_xfer *x);
int USBRecvWait(usbkit_xfer *x);
// Ends the channel's waiting transfer with the cancelled status; 0 or -1.
int usbkit_channel_cancel(uint32_t channel);
// Stalls (1) or clears (0) the channel's endpoint; 0 or -1.
int usbkit_channel_stall(uint32_t channel, int on);

// ---- still-image class pipes ----
enum usbkit_pipe { USBKIT_PIPE_BULK_OUT = 0, USBKIT_PIPE_BULK_IN = 1, USBKIT_PIPE_INTR_IN = 2 };
// A transfer on a pipe: 0 and the status byte (USBKIT_ST_DONE, with USBKIT_ST_SHORT when a short
// or empty packet ended a receive) and the length moved, or -1.
int usbkit_pipe_transfer(uint32_t pipe, void *buf, uint32_t len, uint8_t *status, uint32_t *actual);
int usbkit_pipe_abort(uint32_t pipe);
int usbkit_pipe_halt(uint32_t pipe, int on);

// ---- mass-storage class ----
#define USBKIT_MSC_LUNS 14u
typedef struct usbkit_msc_lun_ops {
    // Sector access: 0 or negative.
    int (*read)(uint32_t lun, void *buf, uint32_t sector, uint32_t count);
    int (*write)(uint32_t lun, const void *buf, uint32_t sector, uint32_t count);
    // 1 when a medium is present, 0 otherwise.
    int (*medium)(uint32_t lun);
} usbkit_msc_lun_ops;

typedef struct usbkit_msc_lun {
    uint32_t sectors;         // capacity in 512-byte sectors
    const char *vendor;       // identification strings (8, 16 and 4 characters used)
    const char *product;
    const char *revision;
    uint32_t options;         // bit 0 removable, bit 1 write protected, bit 2 kept for the glue
} usbkit_msc_lun;

// The command-block hook: runs for each CBW before the kit's own handling; it returns 1 when it
// answered the command itself (through the data-stage, CSW and sense primitives below), else 0.
typedef int (*usbkit_msc_cb_hook)(uint32_t lun, const uint8_t *cb, uint32_t cb_len, uint32_t data_len,
                                  int data_in);

int usbkit_msc_init(const usbkit_msc_lun_ops *ops);
void usbkit_msc_clear_luns(void);
// Attaches a logical unit (0 to 13); 0 or -1.
int usbkit_msc_attach_lun(uint32_t lun, const usbkit_msc_lun *info);
int usbkit_msc_detach_lun(uint32_t lun);
// A new medium in the unit: its capacity, and UNIT ATTENTION (medium may have changed) for the
// next command other than INQUIRY and REQUEST SENSE; 0 or -1.
int usbkit_msc_medium_changed(uint32_t lun, uint32_t sectors);
void usbkit_msc_set_cb_hook(usbkit_msc_cb_hook hook);
// The class record of the mass-storage class (its descriptor block set by the caller).
int usbkit_msc_start(const usbkit_desc *desc);
int usbkit_msc_stop(void);
// 1 while a READ or WRITE is between its CBW and its CSW.
int usbkit_msc_rw_busy(void);
// Aborts the bulk transfers (the host asked for a reset, or the class stops): slot 10.
void usbkit_msc_abort(void);
// Primitives of the command-block hook.
int usbkit_msc_data_in(const void *buf, uint32_t len);
int usbkit_msc_data_out(void *buf, uint32_t len);
int usbkit_msc_send_csw(uint8_t status);
// The command block in progress (the hook's): its direction (1 device to host), the host's data
// transfer length and its logical unit; 0, or -1 before the first command block.
int usbkit_msc_current_cbw(int *data_in, uint32_t *length, uint8_t *lun);
void usbkit_msc_set_sense(uint32_t lun, uint8_t key, uint8_t asc, uint8_t ascq);
const char *usbkit_msc_version(void);

#ifdef __cplusplus
}
#endif
