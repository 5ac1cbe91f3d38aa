// Streams: the media framework reads and writes every file through a pair of a back-end's
// operation table (stream_io_ops) and a stream handle. The stream manager registers back-ends,
// hands out their tables by id and owns the pool of handles; its one entry is VQP_stream_cmd.
// The back-ends of the framework (file, asynchronous file, memory, null, discard and custom)
// each export their one static table.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// A stream handle: a reserved word (cleared by the manager) and the back-end's private context,
// which the back-end's open fills (NULL while the handle is not open).
typedef struct stream_handle {
    UW reserved;
    void *ctx;
} stream_handle;

// A back-end's operations, in this order. A back-end with nothing to do in a slot returns 0.
typedef struct stream_io_ops {
    int (*init)(void);
    int (*lock)(void);
    int (*unlock)(void);
    int (*set)(stream_handle *h, UW id, UW value);       // h NULL: the back-end's default
    int (*get)(stream_handle *h, UW id, UW *out);
    int (*func)(UW cmd, UW p1, UW p2);
    int (*info)(stream_handle *h);
    int (*open)(stream_handle *h, const char *name, const char *mode);
    int (*close)(stream_handle *h);
    int (*read)(stream_handle *h, UW size, void *buf);    // bytes read, -1 on failure
    int (*write)(stream_handle *h, UW size, const void *buf);
    int (*seek)(stream_handle *h, int64_t offset, int origin);   // 0 start, 1 current, 2 end
    int (*eos)(stream_handle *h);
    int64_t (*tell)(stream_handle *h);
    int64_t (*getlen)(stream_handle *h);
} stream_io_ops;

#define STREAM_BACKENDS 15
#define STREAM_HANDLES 12

// ---- manager commands ----------------------------------------------------------------------
#define MW_STREAM_REGISTER 0xb2001001u      // p1 table, p2 UW * id (out)
#define MW_STREAM_CREATE 0xb2001002u        // p1 id, p2 const stream_io_ops ** (out)
#define MW_STREAM_DELETE 0xb2001003u        // p1 const stream_io_ops ** (set to NULL)
#define MW_STREAM_SET 0xb2001004u           // p1 id, p2 UW[3] {handle, parameter, value}
#define MW_STREAM_GET 0xb2001005u           // p1 id, p2 UW[3] {handle, parameter, UW *result}
#define MW_STREAM_ALLOC_HANDLE 0xb2001010u  // p2 stream_handle ** (out)
#define MW_STREAM_FREE_HANDLE 0xb2001011u   // p2 the handle

// ---- general commands, carried by a back-end's func ----------------------------------------
#define MW_STREAM_IOS_START 0xb2001006u
#define MW_STREAM_IOS_STOP 0xb2001007u
#define MW_STREAM_FLUSH 0xb2001008u
#define MW_STREAM_FREE_BUFFERS 0xb2001009u
#define MW_STREAM_GET_PENDING 0xb200100au
#define MW_STREAM_RESERVE 0xb200100bu
#define MW_STREAM_UNRESERVE 0xb200100cu
#define MW_STREAM_FRAME_INFO 0xb200100du
#define MW_STREAM_NOP_12 0xb2001012u   // nothing; 0
#define MW_STREAM_NOP_13 0xb2001013u
#define MW_STREAM_INSERT_CLUSTERS 0xb2001014u   // p1 handle, p2 UW[2] {position, count}
#define MW_STREAM_ENABLE_CLINK 0xb2001015u

// ---- parameters ----------------------------------------------------------------------------
#define MW_STREAM_BUF_TOTAL 0xb2002000u
#define MW_STREAM_BUF_ADDR 0xb2002001u
#define MW_STREAM_OBSOLETE_3 0xb2002003u
#define MW_STREAM_BUF_COUNT 0xb2002004u
#define MW_STREAM_BUF_RAW 0xb2002005u
#define MW_STREAM_SYNC_EN 0xb2002006u
#define MW_STREAM_SYNC_MIN_SIZE 0xb2002007u
#define MW_STREAM_SYNC_COUNT 0xb2002008u
#define MW_STREAM_SYNC_SIZE 0xb2002009u
#define MW_STREAM_IOS_EN 0xb200200au
#define MW_STREAM_IOS_MIN 0xb200200bu
#define MW_STREAM_IOS_SPEED 0xb200200cu
#define MW_STREAM_MAX_NUM 0xb200200eu
#define MW_STREAM_DEPRECATED_F 0xb200200fu
#define MW_STREAM_PARAM_10 0xb2002010u
// deprecated: set prints "%x has been deprecated"
#define MW_STREAM_DEPRECATED_11 0xb2002011u
#define MW_STREAM_DEPRECATED_12 0xb2002012u
#define MW_STREAM_DEPRECATED_13 0xb2002013u
#define MW_STREAM_SET_INFO 0xb2002014u
#define MW_STREAM_GET_INFO 0xb2002015u
#define MW_STREAM_WR_ALIGNMENT 0xb2002016u
#define MW_STREAM_BUF_NUM 0xb2002017u
#define MW_STREAM_BUF_SIZE 0xb2002018u
#define MW_STREAM_IOS_AMOUNT 0xb200201au

// ---- messages posted to the Message Manager (parameters 0) ---------------------------------
#define MW_STREAM_MSG_CLOSED 0xb2000000u
#define MW_STREAM_ERR_INIT 0xb2003000u
#define MW_STREAM_ERR_MUTEX 0xb2003001u
#define MW_STREAM_ERR_NULL_HANDLE 0xb2003002u
#define MW_STREAM_ERR_NO_CONTEXT 0xb2003003u
#define MW_STREAM_ERR_UNSUPPORTED 0xb2003004u
#define MW_STREAM_ERR_OPEN 0xb2003005u
#define MW_STREAM_ERR_CLOSE 0xb2003006u
#define MW_STREAM_ERR_WRITE 0xb2003007u
#define MW_STREAM_ERR_READ 0xb2003008u
#define MW_STREAM_ERR_SEEK 0xb2003009u
#define MW_STREAM_ERR_MEMORY 0xb200300au
#define MW_STREAM_ERR_NULL_CONTEXT 0xb200300bu
#define MW_STREAM_ERR_SYNC 0xb200300cu
#define MW_STREAM_ERR_PARAM 0xb200300du
// The card is too slow for recording (both file back-ends).
#define MW_MSG_IO_SPEED_LOW 0xba000028u
// A write of the asynchronous back-end's task to the card failed (once per open).
#define MW_MSG_CARD_WRITE_ERROR 0xc100000cu

int VQP_stream_cmd(UW cmd, UW p1, UW p2);

// ---- the back-ends -------------------------------------------------------------------------
extern const stream_io_ops str_fio_ops;       // synchronous file (critical-section streams)
extern const stream_io_ops str_aio_ops;       // asynchronous file with an I/O task per stream
extern const stream_io_ops str_mem_ops;       // one block of memory
extern const stream_io_ops str_null_ops;      // keeps a position and a length, stores nothing
extern const stream_io_ops str_discard_ops;   // accepts everything, tracks nothing
extern const stream_io_ops str_custom_ops;    // hands each written frame to a frame sink

// The custom back-end's frame record: "ZELV", frame-information words 0-2, the packed word
// (bits 0-7 of frame-information word 4's fields, bits 8-31 the byte count), the source buffer,
// frame-information words 6 and 7.
typedef struct str_custom_frame {
    UW word[8];
} str_custom_frame;

// The frame sink behind the custom back-end; every operation is optional.
typedef struct str_custom_sink {
    int (*open)(const char *name, const char *mode);
    int (*close)(void);
    int (*read)(UW size, void *buf);
    int (*write)(const str_custom_frame *frame);
    int (*seek)(int64_t offset, int origin);
    int64_t (*tell)(void);
    int64_t (*getlen)(void);
} str_custom_sink;
void str_custom_set_sink(const str_custom_sink *sink);

#ifdef __cplusplus
}
static_assert(sizeof(stream_handle) == 8, "a stream handle is two words");
static_assert(sizeof(stream_io_ops) == 15 * sizeof(void *), "fifteen operations");
static_assert(sizeof(str_custom_frame) == 32, "the custom frame record is eight words");
#endif
