// The codec libraries' common interface: the version record every library fills and the small
// memory helpers the libraries use in place of the C library (they allocate nothing; the caller
// owns every configuration record and every work area).
#pragma once

#include <stdint.h>

// Version record: the revision text, then the source path it was built from.
struct aucodec_version {
    char revision[8];    // NUL-terminated
    char path[56];       // NUL-terminated
};
static_assert(sizeof(aucodec_version) == 64);

// Each library's version query fills a caller's record (the ADPCM ones: aucodec/adpcm.h).

// Memory helpers; a count of 0 or less does nothing.
void aucodec_copy_bytes(void *dst, const void *src, int n);
void aucodec_copy_words(uint32_t *dst, const uint32_t *src, int n);
void aucodec_clear_bytes(void *dst, int n);   // byte steps to word alignment, words, bytes
void aucodec_clear_words(uint32_t *dst, int n);
void aucodec_fill_words(uint32_t *dst, int n, uint32_t value);
