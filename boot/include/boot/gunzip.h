// The boot loader's decompressor for partitions stored as a gzip member (RFC 1952) of DEFLATE
// data (RFC 1951). The member is decoded in one pass straight into its destination, which serves
// as the history of back-references; the CRC-32 and length of the trailer are checked.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum gunzip_error {
    GUNZIP_OK = 0,
    GUNZIP_BAD_MAGIC = -1,
    GUNZIP_BAD_METHOD = -2,
    GUNZIP_BAD_FLAGS = -3,
    GUNZIP_MULTI_PART = -4,
    GUNZIP_STORED_LENGTH = -5,
    GUNZIP_BAD_TREE = -6,
    GUNZIP_BAD_CRC = -7,
    GUNZIP_BAD_LENGTH = -8,
    GUNZIP_BAD_BLOCK_TYPE = -9,
    GUNZIP_BAD_CODE = -10,
    GUNZIP_BAD_DISTANCE = -11,
    GUNZIP_INPUT_END = -12,
    GUNZIP_OUTPUT_FULL = -13,
};

// Decodes the member in [in, in + in_len) into out, never reading past the input nor writing
// more than out_cap bytes; *written gets the bytes written. 0 or a gunzip_error.
int gunzip_member(const uint8_t *in, uint32_t in_len, uint8_t *out, uint32_t out_cap, uint32_t *written);
// The console text of an error.
const char *gunzip_error_text(int err);

// The boot loader's call: prints "decompressing <name> to <out> ...", decompresses the member
// staged at [in, in_end) to out, bounded by out_end, and prints " done"; returns the bytes
// written. Any error prints its text and halts the boot loader.
uint32_t gunzip(const char *name, uint32_t in, uint32_t in_end, uint32_t out, uint32_t out_end);

#ifdef __cplusplus
}
#endif
