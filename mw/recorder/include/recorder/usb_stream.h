// The USB stream back-ends that the recorder's muxers write the webcam's picture stream to: the
// PC-camera stream (every audio and video frame sent to the USB host as it comes, MJPEG pictures
// behind a UVC payload header in bulk mode, with rate control and a stop after repeated send
// failures) and the USB JPEG stream (one picture collected and sent whole when the stream is
// closed). Also the dummy JPEG picture loader of the video class.
#pragma once

#include <itron.h>

#include "mw/stream.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const stream_io_ops usb_pccam_str_ops;
extern const stream_io_ops app_usb_jpeg_stream_ops;

// The PC-camera stream's settable word at start.
#define USB_PCCAM_INFO_DEFAULT 0x00010604u
#define USB_PCCAM_DEFAULT_RATE 30u
#define USB_PCCAM_FAIL_LIMIT_DEFAULT 6u
#define USB_JPEG_BUFFER 1048576u
#define USB_JPEG_TX_TIMEOUT 25u
// The audio channel of the video class.
#define USB_PCCAM_AUDIO_CHANNEL 5u
// The stream channel (the video endpoint; isochronous IN in the isochronous variants).
#define USB_PCCAM_STREAM_CHANNEL 3u

// Frame types of the frame information the muxer hands over (MW_STREAM_FRAME_INFO).
#define USB_FRAME_AUDIO 0u
#define USB_FRAME_IGNORED 1u
#define USB_FRAME_VIDEO 2u

// What an open instance of the PC-camera stream has counted (tests and the bench).
typedef struct usb_pccam_stats {
    UW frames, audio, video;   // frames written, audio and video frames among them
    UW sent, dropped;          // video frames sent and dropped by the rate control
    UW fail_count;
    UB opened, stopped;
    UB current_rate, skip;
    UW tx_timeout;
} usb_pccam_stats;
int usb_pccam_stream_stats(usb_pccam_stats *out);
// The closed flag of the module (1 after a close, 0 from an open).
UW usb_pccam_stream_closed(void);

// Registers the dummy JPEG picture loader with the video class (the file system's own loader).
void usb_stream_register_dummy_loader(void);

#ifdef __cplusplus
}
#endif
