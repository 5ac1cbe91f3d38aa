// Large host memory in 2 MB pages. The DSP model's pictures, planes and per-band memos are blocks
// of megabytes that are first written while the auto exposure settles, and the firmware's
// zero-initialised area (about 5 MB) is cleared at every reset: in 4 KB pages that is one page
// fault each (thousands in a start, a good part of its host time, the kernel clearing one page at
// a time). Asked for as transparent huge pages (the host's own setting is "madvise"), each 2 MB
// costs one fault. The contents are the same either way: fresh memory reads as zeros.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

// The instrumented build keeps its sanitizer's own allocator (which checks every new and delete).
#if !defined(__SANITIZE_ADDRESS__)

namespace {

constexpr size_t huge_page = size_t(2) << 20;
// Below this a block gets no whole 2 MB page worth its rounding.
constexpr size_t big_block = size_t(2) << 20;

// The 2 MB pages wholly inside [start, end) marked for huge pages (before anything touches them).
void advise_huge(uintptr_t start, uintptr_t end)
{
    const uintptr_t a = (start + huge_page - 1) & ~(huge_page - 1);
    const uintptr_t b = end & ~(huge_page - 1);
    if (b > a) madvise(reinterpret_cast<void *>(a), b - a, MADV_HUGEPAGE);
}

void *big(size_t n, size_t align)
{
    if (align < huge_page) align = huge_page;
    const size_t rounded = (n + huge_page - 1) & ~(huge_page - 1);
    if (rounded < n) return nullptr;
    void *p = std::aligned_alloc(align, rounded);   // (freed by free(), as every block is)
    if (p) advise_huge(reinterpret_cast<uintptr_t>(p), reinterpret_cast<uintptr_t>(p) + rounded);
    return p;
}

void *allocate(size_t n, size_t align)
{
    if (n == 0) n = 1;
    for (;;) {
        void *p = n >= big_block ? big(n, align)
                  : align > alignof(std::max_align_t) ? std::aligned_alloc(align, (n + align - 1) & ~(align - 1))
                                                      : std::malloc(n);
        if (p) return p;
        std::new_handler h = std::get_new_handler();
        if (!h) throw std::bad_alloc();
        h();
    }
}

}  // namespace

// (The array and nothrow forms and every delete are the library's, which come here and free().)
void *operator new(size_t n) { return allocate(n, alignof(std::max_align_t)); }

void *operator new(size_t n, std::align_val_t al) { return allocate(n, size_t(al)); }

extern "C" {
extern char __zq4_fw_bss_start[] __attribute__((weak));
extern char __zq4_fw_bss_end[] __attribute__((weak));
}

namespace {

// Before any constructor of the program's own runs (the firmware's globals live there).
__attribute__((constructor(101))) void fw_bss_huge()
{
    if (__zq4_fw_bss_start && __zq4_fw_bss_end)
        advise_huge(reinterpret_cast<uintptr_t>(__zq4_fw_bss_start), reinterpret_cast<uintptr_t>(__zq4_fw_bss_end));
}

}  // namespace

#endif
