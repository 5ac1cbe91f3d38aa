// The video class's descriptor blocks: the six variants (IP camera, PC camera, webcam, UVC
// isochronous, UVC bulk, UAC), the MJPEG frame tables the host chooses from, the UVC bulk
// configuration built at run time and the pass that fixes the total lengths and the camera
// terminal's control bits. Layouts are those of USB 2.0, UVC 1.0 and UAC 1.0.
#pragma once

#include <stdint.h>

#include "usb/usb_class.h"

#ifdef __cplusplus
extern "C" {
#endif

enum uvc_variant {
    UVC_VARIANT_IP_CAMERA = 0,
    UVC_VARIANT_PC_CAMERA = 1,
    UVC_VARIANT_WEBCAM = 2,
    UVC_VARIANT_UVC_ISO = 3,
    UVC_VARIANT_UVC_BULK = 4,
    UVC_VARIANT_UAC = 5,
};
#define UVC_VARIANTS 6u

#define UVC_ISO_CONFIG_LEN 316u
#define UAC_CONFIG_LEN 116u
#define UVC_BULK_CONFIG_MAX 2048u
#define UVC_FRAME_DESC_LEN 50u

// The descriptor block of a variant (the kit answers GET_DESCRIPTOR from its table).
usb_desc_block *uvc_desc_block(uint32_t variant);
// The block class 7 serves now (the last variant selected), none before a selection.
usb_desc_block *uvc_desc_current_block(void);
void uvc_desc_set_current(uint32_t variant);

// The patch pass over one configuration of `real_len` bytes: 0, or -1 when a descriptor has
// length 0 or the lengths do not add up to `real_len` (nothing is written then).
int uvc_desc_patch(uint8_t *config, uint32_t real_len);
int uvc_iso_desc_patch(void);
int uac_desc_patch(void);
// Builds both bulk configurations, points the bulk block at them and patches them; 0 or -1.
int uvc_bulk_desc_build(uint32_t *hs_len, uint32_t *fs_len);

// Frame tables of the bulk variant: runs of 50-byte MJPEG frame descriptors ended by a zero
// byte. None installed means the built-in tables.
void uvc_10_set_mjpeg_frame_desc(const uint8_t *hs, const uint8_t *fs);
const uint8_t *uvc_10_get_mjpeg_frame_desc_hs(void);
const uint8_t *uvc_10_get_mjpeg_frame_desc_fs(void);
// The built-in one-frame table (848 by 480) the webcam set-up installs for both speeds; its
// width and height may be rewritten before a class start.
uint8_t *uvc_10_one_frame_desc(void);
// Rewrites the one-frame table's width and height (little-endian); when the UVC bulk
// configurations are the class's current block they are built again, so that what the host
// reads is the frame a commit takes. 0, or the build's -1.
int uvc_10_one_frame_set_size(uint16_t width, uint16_t height);
// The frame descriptor of `index` in a table (none when the table has no such frame).
const uint8_t *uvc_frame_desc_find(const uint8_t *table, uint8_t index);
uint32_t uvc_frame_desc_count(const uint8_t *table);

// The camera terminal's control bits written by the patch pass (auto-exposure mode, exposure
// time absolute).
uint32_t uvc_it_get_controls(void);

#ifdef __cplusplus
}
#endif
