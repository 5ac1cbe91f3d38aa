// The format manager's record, shared by its command entry (format.cpp) and its cache of media
// contexts (format_cache.cpp). Everything here runs under the manager's mutex.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "mw/format.h"

namespace fmtm {

constexpr char path[] = "mw/format/format";
constexpr int MODULES = 31;
constexpr int CONTEXTS = 32;
enum kind { MOVIE, IMAGE, SOUND, KINDS };

struct cache {
    uint8_t size;
    uint32_t entry_size;
    uint8_t *entries;
    uint8_t *states;
    ID *holder;        // the task that made an entry busy
    ID *stale;         // a holder whose entry was taken over: its late release is ignored
    uint8_t next;
    FLGPTN bit;
    TMO wait_ms;
};

struct manager {
    uint8_t state;
    ID mtx, flg;
    uint8_t ready;
    cache c[KINDS];
    void *raw;
    uint8_t ctx_used[CONTEXTS];
    fmt_ctx ctx[CONTEXTS];
    const fmt_module_ops *mods[MODULES];
    uint32_t nmods;
    uint32_t unit;
    const fmt_dcf_parts *dcf;
};
extern manager mgr;

void fail_line(unsigned line);
#define FMT_FAIL() (fmtm::fail_line(__LINE__), -1)

int kind_of_type(uint32_t type);
fmt_media_ctx *entry(int k, int i);
int index_of(int k, const void *e);

int cache_init(const uint8_t *sizes);
// By name with up to `tries` waits: the index, -42 when not found, -50 when still busy.
int find(int k, const char *name, int tries);
int allocate(int k, const char *name);
void free_entry(int k, int i);
int read_info(int k, fmt_media_ctx *m, const fmt_module_ops *p_fmt, const stream_io_ops *s0, const stream_io_ops *s1);
int get_by_name(int k, fmt_media_ctx **out, const char *name);
int create(int k, fmt_media_ctx **out, fmt_create_rec *rec);
int release(int k, void *e, uint32_t state);
int link_movies(void *parent, void *sub);
int flush(const char *name, uint32_t type);
// The first module of the kind that takes the name: its index, -1 when none.
int find_module(const char *name, uint32_t kind, int *probe);
int media_info(const uint32_t *args);

}  // namespace fmtm
