// Number and string helpers.
#include <string.h>

#include "core/print.h"
#include "core/util.h"

namespace {
UW g_startup_done;

int digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

// Only 'A'-'Z' fold: '[' and ';', '_' and '?' stay apart. Bytes are compared as signed, so
// codes 128 and above sort below ASCII.
int fold(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? u + 32 : static_cast<signed char>(c);
}

int casecmp_n(const char *a, const char *b, size_t n) {
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    if (n == 0)
        return 0;
    if (a[0] == '\0')
        return b[0] == '\0' ? 0 : -1;
    if (b[0] == '\0')
        return 1;
    for (size_t i = 0; i < n; i++) {
        int x = fold(a[i]), y = fold(b[i]);
        if (x != y)
            return x >= y ? 1 : -1;
        if (x == 0)
            break;
    }
    return 0;
}
}  // namespace

extern "C" {

void util_startup_done_set(void) { g_startup_done = 1; }

int str_to_u32(const char *text, UW *out) {
    if (out)
        *out = 0;
    if (!g_startup_done || !text || !out || text[0] == '\0')
        return -1;
    unsigned radix = 10;
    const char *p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        radix = 16;
        p += 2;
        if (*p == '\0')
            return -1;
    } else if (p[0] == '0' && p[1] != '\0') {
        radix = 8;
        p++;
    }
    UW v = 0;
    for (; *p; p++) {
        int d = digit_value(*p);
        if (d >= static_cast<int>(radix))
            return -1;
        if (v > (0xffffffffu - static_cast<UW>(d)) / radix)
            return -1;   // does not fit 32 bits
        v = v * radix + static_cast<UW>(d);
    }
    *out = v;
    return 0;
}

int str_append_num(char *text, int number, int width) {
    char work[12];
    UW mag = number < 0 ? 0u - static_cast<UW>(number) : static_cast<UW>(number);
    int n = 0;
    char digits[11];
    do {
        digits[n++] = static_cast<char>('0' + mag % 10);
        mag /= 10;
    } while (mag);
    int w = 0;
    if (number < 0)
        work[w++] = '-';
    while (n)
        work[w++] = digits[--n];
    work[w] = '\0';
    if (!text || width < 0) {
        log_printf("Error to convert Number(%d)\n", number);
        return -1;
    }
    size_t len = strlen(text);
    char *dst = text + len;
    int count = w;
    if (width == 0) {
        memcpy(dst, work, static_cast<size_t>(count));
    } else if (width > count) {
        memset(dst, '0', static_cast<size_t>(width - count));
        memcpy(dst + (width - count), work, static_cast<size_t>(count));
        count = width;
    } else {
        memcpy(dst, work + (count - width), static_cast<size_t>(width));
        count = width;
    }
    dst[count] = '\0';
    return static_cast<int>(len) + count;
}

int str_copy(const char *src, char *dst) {
    if (!src || !dst)
        return -1;
    memmove(dst, src, strlen(src) + 1);
    return 0;
}

int str_copy_2(const char *src, char *dst) { return str_copy(src, dst); }

int str_casecmp(const char *a, const char *b) { return casecmp_n(a, b, static_cast<size_t>(-1)); }

int str_ncasecmp(const char *a, const char *b, size_t n) { return casecmp_n(a, b, n); }

int u16_strcmp(const UH *a, const UH *b) {
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    for (;; a++, b++) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
        if (*a == 0)
            return 0;
    }
}

UH *wstr_copy(UH *dst, const UH *src) {
    if (!dst || !src)
        return dst;
    UH *d = dst;
    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

UW wstr_len(const UH *text) {
    if (!text)
        return 0;
    UW n = 0;
    while (text[n])
        n++;
    return n;
}

UW time_ms_in_minute(UW ms) { return ms % 60000u; }

}  // extern "C"
