// What the stream back-ends share: their failure report (a log line through print module 7 and
// a message to the Message Manager), their mutex, their blocks from memory pool 2 and the check
// of a write alignment against the cluster size of a drive.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "mw/stream.h"

namespace strm {

constexpr UINT print_module = 7;

// "%s:failed at line %u" (and ",param=%u") with the back-end's source path.
void fail_line(const char *path, unsigned line);
void fail_line_param(const char *path, unsigned line, UW param);
void post(UW id);
// The log line and the message; -1 for the caller to return.
int fail(const char *path, unsigned line, UW msg);

// The back-end's mutex, created by its init.
int create_mutex(ID *out);
// A back-end's init: refused when done before, else its mutex and `bytes` of zeroed contexts
// from pool 2; -1 after the failure report.
int init_backend(const char *path, UB *initialised, ID *mtx, void **ctx, UW bytes);

// The open context behind a handle, or NULL after the failure report (a NULL handle, or one
// without a context in use).
template <typename C> C *open_ctx(const char *path, stream_handle *h)
{
    if (!h) {
        fail(path, __LINE__, MW_STREAM_ERR_NULL_HANDLE);
        return nullptr;
    }
    C *c = static_cast<C *>(h->ctx);
    if (!c || !c->in_use) {
        fail(path, __LINE__, MW_STREAM_ERR_NULL_CONTEXT);
        return nullptr;
    }
    return c;
}
struct guard {
    ID mtx;
    bool held;
    explicit guard(ID m) : mtx(m), held(m > 0 && loc_mtx(m) == E_OK) {}
    ~guard() { release(); }
    void release() {
        if (held) unl_mtx(mtx);
        held = false;
    }
    bool retake() { return held = mtx > 0 && loc_mtx(mtx) == E_OK; }
    guard(const guard &) = delete;
    guard &operator=(const guard &) = delete;
};

// A zeroed block of memory pool 2; NULL when the pool cannot give it.
void *pool_zalloc(UW size);
void pool_free(void *p);

// The drive of the active storage slot ('A' + slot), or 0 when no slot is set.
char active_drive();
// 1 when value is a multiple of the drive's cluster size, 0 when not (the caller prints the
// refusal), -1 when the drive's cluster size cannot be found.
int alignment_fits(char drive, UW value);
// The card-manager slot of a file name's drive letter (a: 0), -1 for a name without one.
int slot_of(const char *name);

// Copies at most n - 1 characters and terminates.
void copy_name(char *dst, const char *src, UW n);

}  // namespace strm
