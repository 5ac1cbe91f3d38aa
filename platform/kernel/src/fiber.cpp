// Coroutines on host stacks, switched by a few instructions of our own, with the annotations
// AddressSanitizer needs to follow a stack switch.
//
// glibc's swapcontext also saves and restores the signal mask, one sigprocmask system call per
// switch; nothing here changes the mask per coroutine (the fault handler returns through
// sigreturn, which restores it), so a switch keeps only what the calling convention says a call
// preserves: the callee-saved registers, the stack pointer, and the x87 and SSE control words.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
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

// zq_fiber_swap(save, load): pushes the callee-saved registers and the control words on the
// running stack, stores the stack pointer in *save, loads `load` and pops the same frame from it.
// zq_fiber_boot is where a new coroutine's first switch returns to: it calls the entry taken from
// the frame fiber_make built, with its argument; the unwinders stop there (no caller). The host
// build is i386 only.
extern "C" void zq_fiber_swap(void **save, void *load);
extern "C" void zq_fiber_boot();

#if defined(__i386__)
__asm__(
    ".text\n"
    ".p2align 4\n"
    ".globl zq_fiber_swap\n"
    ".hidden zq_fiber_swap\n"
    ".type zq_fiber_swap,@function\n"
    "zq_fiber_swap:\n"
    "    movl 4(%esp), %eax\n"
    "    movl 8(%esp), %edx\n"
    "    pushl %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    subl $8, %esp\n"
    "    fnstcw (%esp)\n"
    "    stmxcsr 4(%esp)\n"
    "    movl %esp, (%eax)\n"
    "    movl %edx, %esp\n"
    "    fldcw (%esp)\n"
    "    ldmxcsr 4(%esp)\n"
    "    addl $8, %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    ret\n"
    ".size zq_fiber_swap, .-zq_fiber_swap\n"
    ".p2align 4\n"
    ".globl zq_fiber_boot\n"
    ".hidden zq_fiber_boot\n"
    ".type zq_fiber_boot,@function\n"
    "zq_fiber_boot:\n"
    "    .cfi_startproc\n"
    "    .cfi_undefined %eip\n"
    "    popl %eax\n"          // the entry; the argument is now on top, 16-byte aligned
    "    call *%eax\n"
    "    ud2\n"
    "    .cfi_endproc\n"
    ".size zq_fiber_boot, .-zq_fiber_boot\n");
#else
#error "the host build is 32-bit x86 (-m32): no coroutine switch for this architecture"
#endif

namespace kern {
namespace {
constexpr std::size_t host_stack_size = 256 * 1024;
fiber *switch_from = nullptr;   // the fiber a switch left, for the sanitizer's bookkeeping

// The control words as they are now, for a new coroutine's first frame.
void control_words(uint16_t *fpu, uint32_t *sse) {
    __asm__ volatile("fnstcw %0" : "=m"(*fpu));
    __asm__ volatile("stmxcsr %0" : "=m"(*sse));
}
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
    f.sp = nullptr;
}

// The frame zq_fiber_swap pops, at the top of the stack: the control words, the callee-saved
// registers (zero, so that a frame-pointer walk ends here), zq_fiber_boot as the return address,
// the entry zq_fiber_boot pops, and the argument, which stays on the stack for the entry.
void fiber_make(fiber &f, void (*entry)(void *), void *arg) {
    uint16_t fpu = 0;
    uint32_t sse = 0;
    control_words(&fpu, &sse);
    const uintptr_t top = (reinterpret_cast<uintptr_t>(f.stack_lo) + f.stack_size) & ~uintptr_t(15);
    // The argument's slot is where the stack pointer is at zq_fiber_boot's call: 16-byte aligned,
    // as the ABI asks.
    uintptr_t *w = reinterpret_cast<uintptr_t *>(top - 16);
    w[0] = reinterpret_cast<uintptr_t>(arg);
    *--w = reinterpret_cast<uintptr_t>(entry);
    *--w = reinterpret_cast<uintptr_t>(&zq_fiber_boot);
    for (int i = 0; i < 4; i++) *--w = 0;   // ebp, ebx, esi, edi
    char *cw = reinterpret_cast<char *>(w) - 8;
    __builtin_memset(cw, 0, 8);
    __builtin_memcpy(cw, &fpu, sizeof fpu);
    __builtin_memcpy(cw + 4, &sse, sizeof sse);
    f.sp = cw;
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
    zq_fiber_swap(&from->sp, to->sp);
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
