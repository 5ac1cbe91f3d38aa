// The USB middleware component ZELV_USB and its commands: the application starts, switches and
// stops the USB classes and sets up the mass-storage drives with them, through VQP_usb_cmd once
// it has registered the component (system command 0xb000112b).
#pragma once

#include <stdint.h>

#include "mwsys/registry.h"

#ifdef __cplusplus
extern "C" {
#endif

enum usb_mw_cmd : uint32_t {
    USB_CMD_START_MSC = 0xc3001000u,
    USB_CMD_START_2 = 0xc3001001u,
    USB_CMD_START_BITSTREAM = 0xc3001002u,
    USB_CMD_START_SIMPLE = 0xc3001003u,
    USB_CMD_START_VIDEO = 0xc3001004u,
    USB_CMD_START_6 = 0xc3001005u,
    USB_CMD_START_4 = 0xc3001006u,
    USB_CMD_STOP = 0xc3001007u,
    USB_CMD_DESC_SET_MSC = 0xc3001008u,
    USB_CMD_DESC_SET_4 = 0xc3001009u,
    USB_CMD_DESC_SET_VIDEO = 0xc300100au,
    USB_CMD_GET_RUNNING_CLASS = 0xc300100bu,
    USB_CMD_DISCONNECT = 0xc300100cu,
    USB_CMD_GET_VBUS = 0xc300100du,
    USB_CMD_IS_ENUMERATED = 0xc300100eu,
    USB_CMD_IS_CONFIGURED = 0xc300100fu,
    USB_CMD_GET_SPEED = 0xc3001010u,
    USB_CMD_MSC_MOUNT_MASK = 0xc3001011u,
    USB_CMD_MSC_GET_MOUNTED = 0xc3001012u,
    USB_CMD_MSC_MOUNT = 0xc3001013u,
    USB_CMD_MSC_UNMOUNT = 0xc3001014u,
    USB_CMD_MSC_UNMOUNT_ALL = 0xc3001015u,
    USB_CMD_MSC_SET_DRIVE_STRINGS = 0xc3001016u,
    USB_CMD_MSC_SET_DRIVE_STRINGS_REC = 0xc3001017u,
    USB_CMD_MSC_GET_DRIVE_INFO = 0xc3001018u,
    USB_CMD_MSC_SET_DRIVE_FLAG2 = 0xc3001019u,
    USB_CMD_MSC_SET_DRIVE_FLAG1 = 0xc300101au,
    USB_CMD_MSC_SET_DRIVE_FLAG0 = 0xc300101bu,
    USB_CMD_MSC_GET_VERSION = 0xc300101cu,
    USB_CMD_MSC_CLAIM_DRIVE = 0xc300101du,
    USB_CMD_MSC_RELEASE_DRIVE = 0xc300101eu,
    USB_CMD_MSC_SET_SENSE = 0xc300101fu,
    USB_CMD_MSC_SET_CBW_CALLBACK = 0xc3001020u,
    USB_CMD_KIT_RESET = 0xc3001021u,
    USB_CMD_SET_USBDL_MODE = 0xc3001022u,
    USB_CMD_MSC_SEND_DATA = 0xc3001023u,
    USB_CMD_MSC_RECV_DATA = 0xc3001024u,
    USB_CMD_MSC_SEND_STATUS = 0xc3001025u,
    USB_CMD_MSC_GET_CBW_DIR = 0xc3001026u,
    USB_CMD_MSC_GET_CBW_LENGTH = 0xc3001027u,
    USB_CMD_MSC_GET_CBW_LUN = 0xc3001028u,
    USB_CMD_GET_HIGH_SPEED = 0xc3001029u,
    USB_CMD_SET_HIGH_SPEED = 0xc300102au,
    USB_CMD_MSC_SET_MODE = 0xc300102bu,
    USB_CMD_SET_DESC_STRINGS = 0xc300102cu,
    USB_CMD_MSC_SET_OPTION = 0xc300102fu,
    USB_CMD_DESC_SET_MSC_CURRENT = 0xc3001031u,
    USB_CMD_START_SIC = 0xc3001032u,
    USB_CMD_MSC_SET_DRIVE_PARAM = 0xc3001033u,
};

// The role's registration command (VQP_system_cmd with the component's operation table).
#define USB_MW_REGISTER_CMD 0xb000112bu

// The component's operation table.
const mw_component_ops *zelv_usb_ops(void);
// Forgets the component's state (for a board reset).
void zelv_usb_reset(void);
// Switches the device to class `id` (the shell's usbclass): the running class is stopped as the
// stop command does it (the mass-storage drives hand their media back to the camera), the device
// detached from the host, and `id` started and kept as the running class when its start
// succeeds. The start's result, or -1 when the running class does not stop.
int usb_class_switch(uint8_t id);

// One wrapper per command; the argument is the command's p1 (mw_usb_msc_set_option's its p2).
int mw_usb_class_start_msc(void);
int mw_usb_class_start_2(void);
int mw_usb_class_start_simple(void);
int mw_usb_class_start_video(void);
int mw_usb_class_start_6(void);
int mw_usb_class_start_4(void);
int mw_usb_class_start_sic(void);
int mw_usb_class_stop(void);
int mw_usb_desc_set_msc(uint32_t set);
int mw_usb_desc_set_msc_current(uint32_t set);
int mw_usb_desc_set_4(uint32_t set);
int mw_usb_desc_set_video(uint32_t set);
int mw_usb_get_running_class(void);
int mw_usb_disconnect(void);
int mw_usb_is_enumerated(void);
int mw_usb_is_configured(void);
int mw_usb_get_speed(void);
int mw_usb_get_high_speed(void);
int mw_usb_set_high_speed(uint32_t on);
int mw_usb_msc_mount_mask(uint32_t mask);
int mw_usb_msc_get_mounted(uint32_t mask_out);
int mw_usb_msc_mount(uint32_t drive);
int mw_usb_msc_unmount(uint32_t drive);
int mw_usb_msc_unmount_all(void);
int mw_usb_msc_set_drive_strings(uint32_t rec);
int mw_usb_msc_set_drive_strings_rec(uint32_t rec);
int mw_usb_msc_get_drive_info(uint32_t rec);
int mw_usb_msc_set_drive_flag2(uint32_t rec);
int mw_usb_msc_set_drive_flag1(uint32_t rec);
int mw_usb_msc_set_drive_flag0(uint32_t rec);
int mw_usb_msc_get_version(uint32_t text_out);
int mw_usb_msc_claim_drive(uint32_t drive);
int mw_usb_msc_release_drive(uint32_t drive);
int mw_usb_msc_set_sense(uint32_t values);
int mw_usb_msc_set_cbw_callback(uint32_t callback);
int mw_usb_msc_send_data(uint32_t rec);
int mw_usb_msc_recv_data(uint32_t rec);
int mw_usb_msc_send_status(uint32_t status);
int mw_usb_msc_get_cbw_dir(void);
int mw_usb_msc_get_cbw_length(void);
int mw_usb_msc_get_cbw_lun(uint32_t lun_out);
int mw_usb_msc_set_mode(uint32_t mode);
int mw_usb_set_desc_strings(uint32_t values);
int mw_usb_msc_set_option(uint32_t value);
int mw_usb_msc_set_drive_param(uint32_t rec);
int mw_usb_kit_reset(void);
int mw_usb_set_usbdl_mode(uint32_t mode);
// 1 once a USB host has configured the device, else 0 (the configuration query).
int mw_usb_host_connected(void);
// The native bulk webcam's defaults (control ranges, one-frame tables, the UVC bulk set), then
// class 7 started (a running class stopped first); 0.
int usb_webcam_default_setup(void);
// (mw_usb_get_vbus is usb/usb.h's: the start-up reads the cable's power before the middleware.)

// The PictBridge commands 0xc4001001-0xc400100e and 0xc4001010-0xc400101c, by their low byte: no
// implementation is registered in this system, so each fails.
#define MW_PICTBRIDGE_DECL(low) int mw_pictbridge_cmd_##low(uint32_t p1, uint32_t p2);
MW_PICTBRIDGE_DECL(01) MW_PICTBRIDGE_DECL(02) MW_PICTBRIDGE_DECL(03) MW_PICTBRIDGE_DECL(04) MW_PICTBRIDGE_DECL(05)
MW_PICTBRIDGE_DECL(06) MW_PICTBRIDGE_DECL(07) MW_PICTBRIDGE_DECL(08) MW_PICTBRIDGE_DECL(09) MW_PICTBRIDGE_DECL(0a)
MW_PICTBRIDGE_DECL(0b) MW_PICTBRIDGE_DECL(0c) MW_PICTBRIDGE_DECL(0d) MW_PICTBRIDGE_DECL(0e)
MW_PICTBRIDGE_DECL(10) MW_PICTBRIDGE_DECL(11) MW_PICTBRIDGE_DECL(12) MW_PICTBRIDGE_DECL(13) MW_PICTBRIDGE_DECL(14)
MW_PICTBRIDGE_DECL(15) MW_PICTBRIDGE_DECL(16) MW_PICTBRIDGE_DECL(17) MW_PICTBRIDGE_DECL(18) MW_PICTBRIDGE_DECL(19)
MW_PICTBRIDGE_DECL(1a) MW_PICTBRIDGE_DECL(1b) MW_PICTBRIDGE_DECL(1c)
#undef MW_PICTBRIDGE_DECL

#ifdef __cplusplus
}
#endif
