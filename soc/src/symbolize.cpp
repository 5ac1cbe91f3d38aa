// Names the code at an address for the board's stop messages: "uart_init+0x1c (zq4sim)".
//
// The firmware programs are linked without -rdynamic, so dladdr knows the module but rarely the
// function of the main executable; for that the static symbol table of /proc/self/exe is read
// (once, on the first stop message; a stop message is the end of the run anyway).
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "soc/bus.h"

namespace soc {
namespace {

struct sym {
    uintptr_t addr;
    uint32_t size;
    std::string name;
};

// FUNC symbols of the executable (ELF32 or ELF64, whichever this process is).
std::vector<sym> load_exe_symbols() {
    std::vector<sym> out;
    std::ifstream f("/proc/self/exe", std::ios::binary);
    std::vector<char> img((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
#if UINTPTR_MAX == 0xffffffffu
    using Ehdr = Elf32_Ehdr;
    using Shdr = Elf32_Shdr;
    using Sym = Elf32_Sym;
#define ZQ_ST_TYPE ELF32_ST_TYPE
#else
    using Ehdr = Elf64_Ehdr;
    using Shdr = Elf64_Shdr;
    using Sym = Elf64_Sym;
#define ZQ_ST_TYPE ELF64_ST_TYPE
#endif
    if (img.size() < sizeof(Ehdr)) return out;
    Ehdr eh;
    std::memcpy(&eh, img.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return out;
    if (eh.e_shoff == 0 || eh.e_shoff + uint64_t(eh.e_shnum) * sizeof(Shdr) > img.size()) return out;
    std::vector<Shdr> sh(eh.e_shnum);
    std::memcpy(sh.data(), img.data() + eh.e_shoff, eh.e_shnum * sizeof(Shdr));
    for (const Shdr &s : sh) {
        if (s.sh_type != SHT_SYMTAB || s.sh_link >= sh.size()) continue;
        const Shdr &strs = sh[s.sh_link];
        if (s.sh_offset + s.sh_size > img.size() || strs.sh_offset + strs.sh_size > img.size()) continue;
        size_t n = s.sh_size / sizeof(Sym);
        for (size_t i = 0; i < n; i++) {
            Sym y;
            std::memcpy(&y, img.data() + s.sh_offset + i * sizeof(Sym), sizeof y);
            if (ZQ_ST_TYPE(y.st_info) != STT_FUNC || y.st_value == 0 || y.st_name >= strs.sh_size) continue;
            out.push_back(sym{uintptr_t(y.st_value), uint32_t(y.st_size),
                              std::string(img.data() + strs.sh_offset + y.st_name)});
        }
    }
#undef ZQ_ST_TYPE
    return out;
}

std::string demangle(const char *name) {
    int status = 0;
    char *d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (!d) return name;
    std::string s(d);
    std::free(d);
    // "soc::bus_read(unsigned int, unsigned int, void const*)" -> "soc::bus_read"
    if (auto p = s.find('('); p != std::string::npos && p > 0) s.resize(p);
    return s;
}

std::string base_name(const char *path) {
    const char *s = std::strrchr(path, '/');
    return s ? s + 1 : path;
}

}  // namespace

namespace {
std::string describe_one(const void *pc);
}

// The firmware's readl()/writel() wrappers are inline; when the compiler kept one out of line
// (an unoptimised build) the code that called it is the interesting caller: one frame further.
std::string describe_code_address(const void *pc) {
    std::string s = describe_one(pc);
    static const char *const wrappers[] = {"readl+", "readw+", "readb+", "writel+", "writew+",
                                           "writeb+", "setbitsl+", "clrbitsl+"};
    bool wrapper = false;
    for (const char *w : wrappers) wrapper |= s.rfind(w, 0) == 0;
    if (!wrapper) return s;
    void *frames[64];
    int n = backtrace(frames, 64);
    for (int i = 0; i + 1 < n; i++)
        if (frames[i] == pc) return describe_one(frames[i + 1]);
    return s;
}

namespace {

std::string describe_one(const void *pc) {
    char hexpc[24];
    std::snprintf(hexpc, sizeof hexpc, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(pc));
    if (!pc) return hexpc;
    Dl_info info{};
    std::string module;
    if (dladdr(pc, &info) && info.dli_fname) module = base_name(info.dli_fname);
    std::string func;
    uintptr_t off = 0;
    if (info.dli_sname && info.dli_saddr) {
        func = demangle(info.dli_sname);
        off = reinterpret_cast<uintptr_t>(pc) - reinterpret_cast<uintptr_t>(info.dli_saddr);
    } else {
        static const std::vector<sym> syms = load_exe_symbols();
        const sym *best = nullptr;
        uintptr_t a = reinterpret_cast<uintptr_t>(pc);
        for (const sym &s : syms) {
            if (s.addr <= a && (!best || s.addr > best->addr) && (s.size == 0 || a - s.addr < s.size))
                best = &s;
        }
        if (best) {
            func = demangle(best->name.c_str());
            off = a - best->addr;
        }
    }
    std::string out;
    if (!func.empty()) {
        char b[24];
        std::snprintf(b, sizeof b, "+0x%" PRIxPTR, off);
        out = func + b;
    } else {
        out = hexpc;
    }
    if (!module.empty()) out += " (" + module + ")";
    return out;
}

}  // namespace

}  // namespace soc
