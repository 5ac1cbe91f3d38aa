// The vendor and test classes of the USB device: the bit-stream file-transfer class (class 3),
// the simple loopback class (class 5) and the isochronous test class (class 8). Each row init
// registers its class with the USB device stack kit and starts the kit's class manager; the kit
// calls the class's own start and stop when the host configures the device and when the bus or
// the class goes away.
//
// The wire formats below are what a host program speaks; the host tools include this header.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- the bit-stream class: command block (32 bytes, bulk OUT) and answer block (16, bulk IN) ----
#define USB_BSC_CMD_SIGNATURE 0x55434d44u   // "DMCU"
#define USB_BSC_ANSWER_SIGNATURE 0x55525350u   // "PSRU"
#define USB_BSC_CMD_SIZE 32u
#define USB_BSC_ANSWER_SIZE 16u
#define USB_BSC_PARAM_SIZE 24u   // words 2-7 of the command block
#define USB_BSC_NAME_SIZE 16u    // the file name on the wire, no terminator needed
#define USB_BSC_OPEN_ACK_SIZE 32u
enum usb_bsc_command {
    USB_BSC_CMD_POLL = 0x1000f,
    USB_BSC_CMD_PARAM = 0x1000,
    USB_BSC_CMD_REBOOT = 0x2000,
    USB_BSC_CMD_KEY = 0x3000,
    USB_BSC_CMD_F000 = 0xf000,
};
// Answer codes: the pending request the host is to serve, or the answer to a command.
enum usb_bsc_request {
    USB_BSC_REQ_NONE = 0,
    USB_BSC_REQ_OPEN = 1,    // then: name out (16), ack in (32), file id in (4), ack in (32)
    USB_BSC_REQ_WRITE = 2,   // then: length bytes out
    USB_BSC_REQ_READ = 3,    // then: length bytes in
    USB_BSC_REQ_CLOSE = 4,
    USB_BSC_REQ_SIZE = 5,    // then: 8 bytes in, the first word the size
    USB_BSC_REQ_SEEK = 6,
    USB_BSC_REQ_FETCH = 7,   // then: length bytes in
    USB_BSC_REQ_PARAM = 0x1000,
    USB_BSC_ANS_PARAM = 0x1001,
    USB_BSC_REQ_F000 = 0xf000,
    USB_BSC_ANS_F000 = 0xf001,
};
// USB events of the class (two parameters, 0).
#define USB_EVENT_BSC_PARAM 0xe2000001u
#define USB_EVENT_BSC_KEY 0xe2000002u
#define USB_BSC_PRODUCT_ID 0x0001u

// The row init of class 3.
int usb_bitstream_class_init(void);
// The kit's class start and stop.
int usb_bitstream_class_start(void);
void usb_bitstream_class_stop(void);
// The file operations on the host's files. Each blocks until the host has served it; one at a
// time. Negative when the class does not run, another operation is outstanding, or the
// exchange failed (no length claimed then).
int usbfile_open(const char *name, const char *mode);   // the host's file identifier
int usbfile_write(const void *buf, uint32_t len, int fid);   // bytes sent
int usbfile_read(void *buf, uint32_t len, int fid);          // bytes received
int usbfile_fetch(void *buf, uint32_t len, int fid);         // bytes received
int usbfile_size(int fid);                                    // the size the host gave
int usbfile_close(int fid);
int usbfile_seek(int value);
// The last parameter block the host sent (24 bytes); 0, or -1 before any.
int usb_bitstream_get_param(uint8_t out[USB_BSC_PARAM_SIZE]);

// ---- the simple class: command and answer blocks (16 bytes each) ----
#define USB_SIMPLE_SIGNATURE 0x67023a45u
#define USB_SIMPLE_COMPLEMENT 0x98fdc5bau
#define USB_SIMPLE_HOST_WRITES 0x123u
#define USB_SIMPLE_HOST_READS 0xabcu
#define USB_SIMPLE_BLOCK_SIZE 16u
#define USB_SIMPLE_BUFFER_SIZE 16384u
#define USB_SIMPLE_CTRL_BUFFER_SIZE 256u
#define USB_SIMPLE_PRODUCT_ID 0x0001u

int usb_simple_class_init(void);
int usb_simple_class_start(void);
void usb_simple_class_stop(void);

// ---- the isochronous test class ----
#define USB_ISO_PATTERN_SIZE 307200u   // 76800 little-endian words, word i = i
#define USB_ISO_PRODUCT_ID 0x0005u
#define USB_ISO_CONFIG_SIZE 78u

int usb_iso_class_init(void);
int usb_iso_class_start(void);
void usb_iso_class_stop(void);
void usb_iso_configured(uint32_t configuration);
int usb_iso_set_interface(const uint8_t setup[8], uint8_t *data, uint32_t length);

#ifdef __cplusplus
}
#endif
