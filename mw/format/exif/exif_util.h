// What the still-format modules share: their failure reports (a print-module-8 line and, where
// asked, a posted message), a mutex guard and zeroed blocks of memory pool 2.
#pragma once

#include <itron.h>
#include <stdint.h>

namespace exif {

void fail_line(const char *fn, unsigned line);
void unexpected(const char *fn, int data, unsigned line);
void invalid_param(const char *fn, uint32_t p, unsigned line);
// fail_line, then the message posted; -1.
int fail_post(const char *fn, unsigned line, uint32_t msg);

struct mutex_guard {
    ID id;
    explicit mutex_guard(ID m) : id(m) { if (id) loc_mtx(id); }
    ~mutex_guard() { if (id) unl_mtx(id); }
};

void *pool_zalloc(uint32_t n);
void pool_free(void *p);

}  // namespace exif
