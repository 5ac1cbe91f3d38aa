// A shared library the DSP model opens at the first call into it instead of at every start of the
// process (avcodec_lazy.cpp, avutil_lazy.cpp). Each entry the model calls is defined with the
// library's own name and finds its twin in the library once; an entry that frees, empties or
// flushes opens nothing (before the library is open nothing of it exists). Without the library
// the reason is printed once and every twin is null.
#pragma once

#include <dlfcn.h>

#include <atomic>
#include <cstdio>

namespace soc::lazy {

// L names the library: `static constexpr const char *file` (what dlopen takes) and `what`
// (what the message calls it).
template <class L>
struct library {
    static inline std::atomic<bool> opened{false};

    static void *handle() {
        static void *const h = [] {
            opened = true;
            void *p = dlopen(L::file, RTLD_NOW | RTLD_LOCAL);
            if (!p) std::fprintf(stderr, "zq4sim: the %s is missing: %s\n", L::what, dlerror());
            return p;
        }();
        return h;
    }

    // The library's own definition (not the caller's, which has the same name).
    template <class F>
    static F *twin(const char *name) {
        void *h = handle();
        return h ? reinterpret_cast<F *>(dlsym(h, name)) : nullptr;
    }
};

}  // namespace soc::lazy

// In an entry: `real`, the library's definition of `name` (null without the library).
#define ZQ_LAZY_ENTRY(lib, name) static auto *const real = lib::twin<decltype(name)>(#name)
// In an entry that frees or empties: returns at once while the library is not open.
#define ZQ_LAZY_RELEASE(lib, name) \
    if (!lib::opened) return;      \
    ZQ_LAZY_ENTRY(lib, name)
