// The boot loader's USB download: a vendor-class device (one interface, bulk OUT 0x01 and bulk
// IN 0x81) through which a host tool sends 24-byte command blocks and receives 16-byte response
// blocks, to load images or memory into DRAM, to read back memory, partitions and the partition
// table, and to start what it loaded.
//
// What the download needs of the rest of the boot loader (the flash records, the NAND, starting
// an image) comes through usbdl_ops, registered at start-up; an operation that is not registered
// fails with a message.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define USB_CMD_SIGNATURE 0x55434d44u   // "DMCU" as bytes: command block, host to device
#define USB_RSP_SIGNATURE 0x55525350u   // response block, device to host
#define USB_CMD_BLOCK_SIZE 24
#define USB_RSP_BLOCK_SIZE 16

enum { USB_CMD_SET = 0, USB_CMD_RECV = 1, USB_CMD_GET = 2, USB_CMD_SEND = 3, USB_CMD_QUERY = 4 };
// Flags word (parameter 1 of commands 0 and 2).
#define USB_FLAG_END_MODE 0x01u
#define USB_FLAG_RECV_ADDR 0x02u
#define USB_FLAG_JUMP_ADDR 0x04u
#define USB_FLAG_SUBCMD 0x08u
#define USB_FLAG_END_EXCHANGE 0x10u
// Sub-commands of command 0.
enum { USB_SET_READ_WORD = 1, USB_SET_WRITE_WORD = 2, USB_SET_PTB = 3, USB_SET_PTB_EMMC = 4 };
// Sub-commands of command 2.
enum { USB_GET_MEM = 1, USB_GET_BST = 10, USB_GET_BLD, USB_GET_PRI, USB_GET_RMD, USB_GET_ROM, USB_GET_DSP,
       USB_GET_PTB = 16, USB_GET_PTB2 = 17 };
#define USB_QUERY_ANSWER 7500u

// Modes of usbdl_run.
#define USBDL_MODE_HOST 0u
#define USBDL_MODE_FWPROG 1u
#define USBDL_MODE_KERNEL 2u
#define USBDL_MODE_ADDRESS 4u
#define USBDL_MODE_UPLOAD 16u
#define USBDL_MODE_TEST 256u
#define USBDL_MODE_TEST_PLL 512u

#define USBDL_DEFAULT_ADDR 0xc0100000u
#define USBDL_STAGING 0xc8300000u
#define USBDL_START_SLOT 0xc00ffffcu
// The firmware programming file's place when 0xc0100000 is not the board's DRAM (the simulated
// board, whose simulator program lies there): past the programmer's result and command records.
#define USBDL_FWPROG_HIGH 0xc1b00000u
// What the host may name: DRAM past the boot loader's own data, stacks and page tables.
#define USBDL_SAFE_START 0xc004c800u
#define USBDL_DRAM_END 0xd0000000u

typedef struct usbdl_ops {
    // The 4096-byte partition table block as kept on flash (packed), read and written back.
    int (*get_part_table)(uint8_t *ptb);
    int (*set_part_table)(const uint8_t *ptb);
    // nand_init, nand_reset and the partition placement from the meta table: 0 or negative.
    int (*nand_bringup)(void);
    // The first len bytes of partition id's image to DRAM at dst: 0 or negative.
    int (*load_part)(int id, uint32_t dst, uint32_t len);
    // Starts the image at addr with arg; returns only when it cannot. len and crc: the file
    // received at addr in this run (its length and CRC-32), len 0 when none began there.
    void (*start)(uint32_t addr, uint32_t arg, uint32_t len, uint32_t crc);
} usbdl_ops;

void usbdl_set_ops(const usbdl_ops *ops);

// The console's "usbdl ext": the USB clock comes from an external oscillator, so usb_phy_on
// leaves the port's clock alone.
void usbdl_use_external_osc(void);
// The port on (unless the external oscillator is used), and the controller soft-disconnected
// when the cable is present; usb_port_off does the same and suspends the port.
void usb_phy_on(void);
void usb_port_off(void);
// 1 when the USB connection line reads active.
int usb_cable_present(void);

// Runs USB download in mode at addr; exec: start the received image. Returns the bytes
// received, or a negative value when nothing was; does not return when it starts the result.
int usbdl_run(uint32_t addr, int exec, uint32_t mode);
// 1 when what the last usbdl_run received arrived whole with the CRC the host announced.
int usbdl_transfer_ok(void);
// Start-up with the device record's usbdl_mode (1 kernel files, 0x80 firmware programming,
// anything else host-controlled).
int usbdl_enter_mode(uint32_t usbdl_mode);

#ifdef __cplusplus
}
#endif
