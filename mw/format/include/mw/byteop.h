// Byte-order helpers for the numbers of media file formats, read and written one field at a
// time through a stream, and the case-insensitive compare of file-name extensions. Fields
// already in memory are read and written with core/byteorder.h.
#pragma once

#include <stdint.h>

#include "mw/stream.h"

#ifdef __cplusplus
extern "C" {
#endif

// Readers: 0 when the whole field was read (the result is left as it was otherwise, -1).
int fmt_get_u8(const stream_io_ops *io, stream_handle *h, uint8_t *v);
int fmt_get_le16(const stream_io_ops *io, stream_handle *h, uint16_t *v);
int fmt_get_le32(const stream_io_ops *io, stream_handle *h, uint32_t *v);
int fmt_get_be16(const stream_io_ops *io, stream_handle *h, uint16_t *v);
int fmt_get_be32(const stream_io_ops *io, stream_handle *h, uint32_t *v);
int fmt_get_be64(const stream_io_ops *io, stream_handle *h, uint64_t *v);
// Writers: 0 when every write was whole, -1 otherwise.
int fmt_put_u8(const stream_io_ops *io, stream_handle *h, uint8_t v);
int fmt_put_le16(const stream_io_ops *io, stream_handle *h, uint16_t v);
int fmt_put_le32(const stream_io_ops *io, stream_handle *h, uint32_t v);
int fmt_put_le64(const stream_io_ops *io, stream_handle *h, uint32_t v);   // v, then 4 zero bytes
int fmt_put_be16(const stream_io_ops *io, stream_handle *h, uint16_t v);
int fmt_put_be32(const stream_io_ops *io, stream_handle *h, uint32_t v);
int fmt_put_be64(const stream_io_ops *io, stream_handle *h, uint32_t v);   // 4 zero bytes, then v
// n zero bytes in pieces of at most 512: n, or -1 when a piece is short.
int fmt_put_zeros(const stream_io_ops *io, stream_handle *h, uint32_t n);
uint32_t fmt_bswap32(uint32_t v);
uint64_t fmt_bswap64(uint64_t v);
// Case-insensitive compare of two strings: 0 equal, -1 a before b, 1 after.
int mw_stricmp(const char *a, const char *b);

#ifdef __cplusplus
}
#endif
