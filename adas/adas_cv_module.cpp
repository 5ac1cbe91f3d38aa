// The OpenCV module's entry (host build): hands adas_cv.cpp's calls to the library's loader, and
// gives adas_cv.cpp the porting layer and the log of the program that opened the module.
#include "adas_cv_module.h"

#include "adas/adas_port.h"
#include "core/print.h"

namespace {

const adas_cv_host *g_host = nullptr;

constexpr adas_cv_calls calls = {
#define ADAS_CV_CALL(name) &adascv::name,
    ADAS_CV_MODULE_CALLS(ADAS_CV_CALL)
#undef ADAS_CV_CALL
};

}  // namespace

// The module's own definitions of what adas_cv.cpp calls (hidden: they bind inside the module).
void *adas_calloc(uint32_t size) { return g_host->calloc(size); }
void adas_free(void *block) { g_host->free(block); }
int log_printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = g_host->vlog(fmt, ap);
    va_end(ap);
    return n;
}

extern "C" __attribute__((visibility("default"))) adas_cv_module_open_fn adas_cv_module_open;

const adas_cv_calls *adas_cv_module_open(const adas_cv_host *host) {
    g_host = host;
    return &calls;
}
