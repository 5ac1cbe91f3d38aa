// The application library's stream registry and its DSP buffer slots.
//
// The stream registry registers the format framework's stream back-ends at start-up and hands out
// their ids by stream type, with helpers that classify media type codes and find a file's
// extension ("[RiviZoz - Stream]").
//
// The DSP buffer slot allocator lends pieces of the DSP working memory that the recorder reserves
// for a pipe to still-capture and calibration code; the reservation grows when no lent-out piece
// fits and shrinks when the piece at its start is given back ("[RiviZoz - Dsp_mem_util]").
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// --- stream registry -------------------------------------------------------------------------
#define APP_STREAM_TYPES 13
#define APP_STREAM_FILE 0
#define APP_STREAM_MEMORY 1
#define APP_STREAM_ASYNC 2          // asynchronous file: writes through the back-end's I/O task
#define APP_STREAM_CUSTOM 3         // custom callback
#define APP_STREAM_USB_PCCAM 4      // the USB PC-camera stream
#define APP_STREAM_USB_JPEG 11      // the USB JPEG stream
#define APP_STREAM_NULL 12
// The asynchronous back-end's defaults set at start-up.
#define APP_STREAM_ASYNC_BUF_SIZE 0x80000u
#define APP_STREAM_ASYNC_BUF_NUM 4u

// Media type code bits (app_stream_mtype_to_rtype) and the record types they give.
#define APP_MTYPE_SOUND_BIT 0x8000u   // -> 2
#define APP_MTYPE_IMAGE_BIT 0x4000u   // -> 0
#define APP_MTYPE_MOVIE_BIT 0x2000u   // -> 1
#define APP_MTYPE_NONE_BIT 0x1000u    // -> -1

extern INT app_stream_ids[APP_STREAM_TYPES];   // -1 until registered

int app_stream_init(void);
int app_stream_get_id(UW type);
// A stream object (operation table) on the type's back-end, written to *out; -1 when the type
// has no id.
int app_stream_create(UW type, UW out);
int app_stream_delete(UW handle);
int app_stream_flush(UW type);
int app_stream_mtype_to_rtype(UW mtype, INT *out);
// The text after the last dot of the path, or NULL (with a message) when there is none.
const char *app_stream_get_extension(const char *path);

// The USB stream back-ends (PC camera, JPEG): the recorder's USB streams by default; a program
// may put other tables here before the registry's start-up.
struct stream_io_ops;
extern const struct stream_io_ops *app_stream_usb_pccam_ops;
extern const struct stream_io_ops *app_stream_usb_jpeg_ops;

// --- DSP buffer slots ------------------------------------------------------------------------
#define APP_DSP_MEM_SLOTS 20
#define APP_DSP_MEM_UNIT_KB 1u      // 1 KiB
#define APP_DSP_MEM_UNIT_BYTE 2u    // bytes; any other unit value counts MiB
#define APP_DSP_MEM_UNIT_MB 3u

// A slot, and the request record (of which the first 24 bytes are exchanged); the recorder's
// memory record of 0xba0010eb / 0xba0010ec is the first 24 bytes too.
typedef struct app_dsp_mem_slot {
    UW size;        // in the unit below
    UB unit;
    UB spare[3];
    UW addr;
    UW rec[3];      // further words of the recorder's memory record
    UB used;
    UB registered;
    UB pad[2];
} app_dsp_mem_slot;
#define APP_DSP_MEM_REC_BYTES 24u

typedef struct app_dsp_mem_util_rec {
    UB act_pipe;
    UB size_unit;
    UH used_num;
    UH reg_num;
    UH pad;
    UW start_addr;
    UW total_size;  // in size_unit
    app_dsp_mem_slot slot[APP_DSP_MEM_SLOTS];
} app_dsp_mem_util_rec;
extern app_dsp_mem_util_rec app_dsp_mem_util;

// 0 (size 0), 1 (a new slot registered), 2 (an existing slot lent, whole or split) or -1; the
// request then holds the slot's record.
#define APP_DSP_MEM_NEW 1
#define APP_DSP_MEM_LENT 2
int app_dsp_mem_util_get(UW pipe, app_dsp_mem_slot *req);
// 1 when the memory went back to the recorder, else 0.
int app_dsp_mem_util_release(UW addr);
void app_dsp_mem_util_get_buf_status(void);
void app_dsp_mem_util_reset(void);
void app_dsp_mem_util_forget(void);
void app_dsp_mem_util_set_unit(UB unit);
UB app_dsp_mem_util_get_unit(void);
void app_dsp_mem_util_set_pipe(UB pipe);
UB app_dsp_mem_util_get_pipe(void);
UW app_dsp_mem_util_to_bytes(UW n);
UW app_dsp_mem_util_from_bytes(UW bytes);   // rounded up

#ifdef __cplusplus
}
static_assert(sizeof(app_dsp_mem_slot) == 28, "a DSP buffer slot is 28 bytes");
#endif
