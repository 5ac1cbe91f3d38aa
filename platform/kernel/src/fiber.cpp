// Coroutines on host stacks: glibc ucontext, with the annotations AddressSanitizer needs to follow
// a stack switch.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "kernel_impl.h"

#if defined(__SANITIZE_ADDRESS__)
#define KERN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KERN_ASAN 1
#endif
#endif

#ifdef KERN_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace kern {
namespace {
constexpr std::size_t host_stack_size = 256 * 1024;
fiber *switch_from = nullptr;   // the fiber a switch left, for the sanitizer's bookkeeping
}  // namespace

void fiber_alloc_stack(fiber &f) {
    if (f.map) return;
    std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::size_t size = host_stack_size + page;
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        std::perror("kernel: task stack");
        std::abort();
    }
    mprotect(p, page, PROT_NONE);   // guard page below the stack: an overflow faults
    f.map = p;
    f.map_size = size;
    f.stack_lo = static_cast<char *>(p) + page;
    f.stack_size = host_stack_size;
}

void fiber_free_stack(fiber &f) {
    if (f.map) munmap(f.map, f.map_size);
    f.map = nullptr;
    f.map_size = 0;
    f.stack_lo = nullptr;
    f.stack_size = 0;
    f.fake_stack = nullptr;
}

void fiber_switch(fiber *to, bool abandon) {
    kstate &k = K();
    fiber *from = k.cur;
    if (from == to) return;
    k.cur = to;
    switch_from = from;
#ifdef KERN_ASAN
    __sanitizer_start_switch_fiber(abandon ? nullptr : &from->fake_stack, to->stack_lo, to->stack_size);
#endif
    swapcontext(&from->ctx, &to->ctx);
    // Resumed: someone switched back to `from`.
#ifdef KERN_ASAN
    const void *lo = nullptr;
    std::size_t sz = 0;
    __sanitizer_finish_switch_fiber(from->fake_stack, &lo, &sz);
    if (switch_from && !switch_from->stack_lo) {
        switch_from->stack_lo = lo;
        switch_from->stack_size = sz;
    }
#endif
    (void)abandon;
    // Resumed only to be unwound (ter_tsk, reset): back to the coroutine's base.
    if (k.killing && k.cur == &k.killing->fb) throw fiber_unwind{};
}

void fiber_started() {
#ifdef KERN_ASAN
    const void *lo = nullptr;
    std::size_t sz = 0;
    __sanitizer_finish_switch_fiber(nullptr, &lo, &sz);
    // The harness's stack becomes known the first time it is left.
    if (switch_from && !switch_from->stack_lo) {
        switch_from->stack_lo = lo;
        switch_from->stack_size = sz;
    }
#endif
}

// A coroutine made afresh on a stack that may hold an abandoned one: forget its poisoning.
void fiber_unpoison(fiber &f) {
#ifdef KERN_ASAN
    if (f.stack_lo) __asan_unpoison_memory_region(f.stack_lo, f.stack_size);
#endif
    (void)f;
}

}  // namespace kern
