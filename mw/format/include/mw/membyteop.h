// Bounded byte-order writers into memory buffers, readers through a stream's read operation, a
// memory stream (optionally a block cache over a file stream), the TIFF header and IFD entry
// helpers built on them, and paced stream reads and writes that keep a transfer below a rate.
#pragma once

#include <stdint.h>

#include "mw/stream.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- memory writers: 0, or -1 (logged) when *pos is outside [start, end) or the value does not fit;
// *pos advances by the bytes written.
int fmt_mem_put_u8(uint8_t **pos, uint8_t *start, uint8_t *end, uint8_t v);
int fmt_mem_put_le16(uint8_t **pos, uint8_t *start, uint8_t *end, uint16_t v);
int fmt_mem_put_le32(uint8_t **pos, uint8_t *start, uint8_t *end, uint32_t v);
int fmt_mem_put_be16(uint8_t **pos, uint8_t *start, uint8_t *end, uint16_t v);
int fmt_mem_put_be32(uint8_t **pos, uint8_t *start, uint8_t *end, uint32_t v);
int fmt_mem_put_le64(uint8_t **pos, uint8_t *start, uint8_t *end, uint64_t v);
int fmt_mem_put_be64(uint8_t **pos, uint8_t *start, uint8_t *end, uint64_t v);
int fmt_mem_put_zeros(uint8_t **pos, uint8_t *start, uint8_t *end, uint32_t n);
// Copies min(n, end - *pos) bytes: the count copied (clipped, not refused), -1 outside the buffer.
int fmt_mem_put_data(uint8_t **pos, uint8_t *start, uint8_t *end, uint32_t n, const void *src);

// ---- the memory stream --------------------------------------------------------------------------------
typedef struct fmt_mem_stream {
    uint8_t *pos, *start, *end;
    uint8_t *cache;             // NULL: plain memory between start and end
    uint64_t cached_block;      // file position of the block in the cache, ~0 when none
    uint32_t block_size;        // a power of two
    const stream_io_ops *io;    // the backing file stream of a cached memory stream
    stream_handle *h;
} fmt_mem_stream;

// In the order read, write, seek, tell, length.
typedef struct fmt_mem_stream_ops {
    int (*read)(fmt_mem_stream *s, uint32_t n, void *dst);
    int (*write)(fmt_mem_stream *s, uint32_t n, const void *src);
    int (*seek)(fmt_mem_stream *s, int64_t off, int origin);
    int64_t (*tell)(fmt_mem_stream *s);
    int64_t (*getlen)(fmt_mem_stream *s);
} fmt_mem_stream_ops;
extern const fmt_mem_stream_ops fmt_mem_stream_io;

int fmt_mem_stream_read(fmt_mem_stream *s, uint32_t n, void *dst);
int fmt_mem_stream_write(fmt_mem_stream *s, uint32_t n, const void *src);
int fmt_mem_stream_seek(fmt_mem_stream *s, int64_t off, int origin);
int64_t fmt_mem_stream_tell(fmt_mem_stream *s);
int64_t fmt_mem_stream_getlen(fmt_mem_stream *s);

// ---- readers through the memory stream's read: 0 and the value, or -1 with *v untouched.
int fmt_cb_get_u8(fmt_mem_stream *s, uint8_t *v);
int fmt_cb_get_le16(fmt_mem_stream *s, uint16_t *v);
int fmt_cb_get_le32(fmt_mem_stream *s, uint32_t *v);
int fmt_cb_get_be16(fmt_mem_stream *s, uint16_t *v);
int fmt_cb_get_be32(fmt_mem_stream *s, uint32_t *v);

// ---- the byte-order table: writers a TIFF writer installs, readers fmt_tiff_set_byte_order installs.
typedef struct fmt_byte_order {
    int (*put16)(uint8_t **pos, uint8_t *start, uint8_t *end, uint16_t v);
    int (*put32)(uint8_t **pos, uint8_t *start, uint8_t *end, uint32_t v);
    int (*get16)(fmt_mem_stream *s, uint16_t *v);
    int (*get32)(fmt_mem_stream *s, uint32_t *v);
} fmt_byte_order;
extern fmt_byte_order fmt_tiff_order;
// Installs the little-endian (0) or big-endian (1) memory writers.
void fmt_tiff_set_writers(int big);

// ---- TIFF -----------------------------------------------------------------------------------------------
// 0 for "MM", 1 for anything else, -1 when the following number is not 42 or a read failed.
int fmt_tiff_set_byte_order(fmt_mem_stream *s);
int fmt_tiff_get_ifd_entry(fmt_mem_stream *s, uint16_t *tag, uint16_t *type, uint32_t *count, uint32_t *value);
int fmt_tiff_put_ifd_entry(uint8_t **pos, uint8_t *start, uint8_t *end, uint16_t tag, uint16_t type, uint32_t count,
                           uint32_t value);
int fmt_tiff_put_ifd_short(uint8_t **pos, uint8_t *start, uint8_t *end, uint16_t tag, uint32_t count, uint32_t value);
int fmt_tiff_put_ifd_short2(uint8_t **pos, uint8_t *start, uint8_t *end, uint16_t tag, uint16_t type, uint32_t count,
                            uint16_t first, uint16_t second);
// "YYYY:MM:DD hh:mm:ss" from the real-time clock into text (20 bytes with the terminator).
int fmt_exif_format_datetime(char *text);

// ---- paced stream I/O ------------------------------------------------------------------------------
int profiling_read(const stream_io_ops *io, stream_handle *h, uint32_t n, void *buf, uint32_t *ms);
int profiling_write(const stream_io_ops *io, stream_handle *h, uint32_t n, const void *buf, uint32_t *ms);
int rate_ctrl_read(const stream_io_ops *io, stream_handle *h, uint32_t n, void *buf);
int rate_ctrl_write(const stream_io_ops *io, stream_handle *h, uint32_t n, const void *buf);
void fmt_rate_ctrl_set_read_rate(uint32_t bytes_per_ms);
void fmt_rate_ctrl_set_write_rate(uint32_t bytes_per_ms);
uint32_t fmt_rate_ctrl_get_read_rate(void);
uint32_t fmt_rate_ctrl_get_write_rate(void);
void fmt_rate_ctrl_read_reset(void);
void fmt_rate_ctrl_write_reset(void);
void fmt_rate_ctrl_read_clear(void);
void fmt_rate_ctrl_write_clear(void);

#ifdef __cplusplus
}
#endif
