// Shared by the DCF sources: configuration access and the message helper.
#pragma once

#include <stddef.h>

#include "core/print.h"
#include "dmf/dcf_types.h"

namespace dcf {

// The engine's configuration, or the start-up defaults while no engine exists.
const dmf_dcf_config *cfg();
inline bool flag(uint32_t bit) { return (cfg()->config_flags & bit) != 0; }

// Names on the card compare without regard to ASCII case (FAT's short names are upper case).
inline char up(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }
inline bool ieq(const char *a, const char *b)
{
    for (; *a && *b; a++, b++)
        if (up(*a) != up(*b))
            return false;
    return *a == *b;
}
// At most n characters, stopping at the end of both strings.
inline bool ieqn(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        if (up(a[i]) != up(b[i]))
            return false;
        if (!a[i])
            return true;
    }
    return true;
}

// DCF messages go to the middleware DMF print module.
constexpr UINT print_module = 15;

extern const uint32_t pow10[10];

// snprintf for built paths and names; callers check the result for truncation themselves.
int fmt(char *buf, size_t size, const char *f, ...) __attribute__((format(printf, 3, 4)));

// Length of a string held in a fixed field of n bytes (which need not be terminated).
inline size_t slen(const char *s, size_t n)
{
    size_t i = 0;
    while (i < n && s[i])
        i++;
    return i;
}

// Drive context of a root (slot = root number / 4), or null.
dcf_ctx *ctx_of(const dcfr *r);

// Makes buf hold directory dnum from what the root holds already: 0 when buf holds it or a copy
// of another of the root's buffers holding it was made, 1 when no buffer holds it (the caller
// reads it), -1 for a bad buffer or directory or a failed copy.
int hold_from_held(dcfr *r, dcft *buf, int dnum);

// Enters object number fnum (plain index `index`) into table t's bitmap and counts: false when
// it is there already, which leaves the counts as they were.
bool count_object(dcft *t, int fnum, int32_t index, bool ro);

// Size (and read-only size) added to the root's totals and to every table of r holding
// directory d.
void add_sizes(dcfr *r, int d, uint64_t size, bool ro);

}  // namespace dcf

#define DCF_MSG(...) log_printf(__VA_ARGS__)
#define DCF_MSG15(...) log_printf_module(dcf::print_module, 0, COLOR_NONE, __VA_ARGS__)
#define DCF_MSG15_RED(...) log_printf_module(dcf::print_module, 0, COLOR_RED, __VA_ARGS__)
