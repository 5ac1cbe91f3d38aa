// The MD5 message digest (RFC 1321), incremental over a context or in one call.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct md5_ctx {
    UW state[4];
    UW bits[2];      // message bits fed so far, low word first
    UW buffered;     // bytes waiting in block
    UB block[64];
} md5_ctx;

void md5_init(md5_ctx *ctx);
void md5_update(md5_ctx *ctx, const void *data, UW len);
void md5_final(md5_ctx *ctx);
void md5_digest(const md5_ctx *ctx, UB out[16]);
void md5_buffer(const void *data, UW len, UB out[16]);

#ifdef __cplusplus
}
static_assert(sizeof(md5_ctx) == 16 + 8 + 4 + 64, "md5_ctx: state, count, fill, block");
#endif
