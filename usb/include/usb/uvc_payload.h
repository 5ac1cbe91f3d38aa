// The video class's bulk payloads: the UVC payload header as this device fills it, a frame sent
// behind its header in transfers of at most UVC_XFER_MAX bytes (the frame may wrap from the end
// of a ring buffer to its start), and the dummy JPEG task that sends a stored picture in a loop.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define UVC_XFER_MAX 102400u          // one transfer: 200 packets of 512 bytes
#define UVC_HEADER_LONG 12u
#define UVC_HEADER_SHORT 2u
// bmHeaderInfo bits.
#define UVC_BFH_FID 0x01u
#define UVC_BFH_EOF 0x02u
#define UVC_BFH_PTS 0x04u
#define UVC_BFH_SCR 0x08u
#define UVC_BFH_EOH 0x80u
#define UVC_BFH_LONG (UVC_BFH_EOH | UVC_BFH_SCR | UVC_BFH_PTS)   // 0x8c
#define UVC_BFH_SHORT UVC_BFH_EOH                               // 0x80
// The source clock is 48 MHz: a 90 kHz time stamp times 48000 / 90; the SCR leads by 20 ms.
#define UVC_SCR_LEAD 960000u

uint64_t uvc_pts_48mhz(uint64_t pts_90khz);
// The time of picture N of a stream at RATE pictures a second, on the same 48 MHz clock (the
// stand-by when a picture comes without its own time; a rate of 0 counts as 30).
uint64_t uvc_pts_of_frame(uint64_t n, uint32_t rate);

// Writes the header: byte 0 the size, byte 1 the flags, and with the 12-byte form the low 32 bits
// of PTS and SCR and the SOF count (the controller's frame number shifted right by 3).
void uvc_payload_header(uint8_t *hdr, uint32_t header_size, uint8_t flags, uint64_t pts, uint64_t scr);

// A frame's bytes: `size` bytes from `data`, wrapping at `ring_end` to `ring_start` (no ring:
// both null).
typedef struct uvc_frame_span {
    const uint8_t *data;
    uint32_t size;
    const uint8_t *ring_start, *ring_end;
} uvc_frame_span;

// Copies n bytes of the frame from `offset` (wrap taken into account).
void uvc_span_copy(const uvc_frame_span *f, uint32_t offset, uint8_t *out, uint32_t n);
// Where the frame's bytes from `offset` lie contiguously: their address, at most n of them.
uint32_t uvc_span_run(const uvc_frame_span *f, uint32_t offset, uint32_t n, const uint8_t **at);

// Sends header and frame as one payload on the video channel: the first transfer carries the
// header and the frame's first bytes, later ones at most UVC_XFER_MAX bytes of the frame. A
// payload whose length is a multiple of the bulk packet size ends with a zero-length packet so
// that the host sees where it ends. `work` holds UVC_XFER_MAX bytes. 0, or -1 at the first
// failed transfer (the rest of the frame is not sent).
int uvc_payload_send(const uint8_t *header, uint32_t header_size, const uvc_frame_span *f, uint8_t *work);
// Sends a buffer that holds header and frame already as one transfer, followed by a zero-length
// packet when its length is a multiple of the bulk packet size; 0 or -1.
int uvc_payload_send_whole(const uint8_t *buf, uint32_t total);
// The transfers and zero-length packets the last uvc_payload_send made.
uint32_t uvc_payload_last_transfers(void);

// ---- the dummy JPEG task ----
// The picture loader (registered by the layer that has the file system): loads the picture
// `name` into a buffer of its size from get_mpl_align_buf_heap (8-byte aligned, cached) and gives
// its address, the block to release with rel_mpl_align_buf_heap(raw, 1) and its size; 0 or -1.
typedef int (*uvc_dummy_loader)(const char *name, uint8_t **buf, void **raw, uint32_t *size);
void uvc_bulk_set_loader(uvc_dummy_loader loader);
// The file the MJPEG size selects (320 by 240 for any size without a picture of its own).
const char *uvc_bulk_dummy_file_name(uint16_t width, uint16_t height);
// Loads the picture and starts "uvc_bulk_dummy_task"; 1 when running, 0 on failure.
int uvc_bulk_dummy_task_create(void);
// Stops the task and releases its buffers.
void uvc_bulk_dummy_task_stop(void);
int uvc_bulk_dummy_running(void);
uint32_t uvc_bulk_dummy_frames(void);   // pictures sent since the create

#ifdef __cplusplus
}
#endif
