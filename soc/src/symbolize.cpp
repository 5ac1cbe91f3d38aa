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
#include <string>
#include <vector>

#include "soc/bus.h"

namespace soc {
namespace {

#if UINTPTR_MAX == 0xffffffffu
using Ehdr = Elf32_Ehdr;
using Shdr = Elf32_Shdr;
using Sym = Elf32_Sym;
inline unsigned st_type(unsigned char info) { return ELF32_ST_TYPE(info); }
#else
using Ehdr = Elf64_Ehdr;
using Shdr = Elf64_Shdr;
using Sym = Elf64_Sym;
inline unsigned st_type(unsigned char info) { return ELF64_ST_TYPE(info); }
#endif

// The static symbol table of the executable and its names, as read from the file: only the
// section headers and those two sections are read (the executable itself may be hundreds of
// megabytes in a sanitizer build).
struct symtab {
    std::vector<Sym> syms;
    std::vector<char> names;
};

bool read_at(std::ifstream &f, uint64_t off, void *buf, size_t n) {
    f.seekg(static_cast<std::streamoff>(off));
    f.read(static_cast<char *>(buf), static_cast<std::streamsize>(n));
    return bool(f);
}

symtab load_exe_symbols() {
    symtab t;
    std::ifstream f("/proc/self/exe", std::ios::binary);
    Ehdr eh;
    if (!f || !read_at(f, 0, &eh, sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_shoff == 0)
        return t;
    std::vector<Shdr> sh(eh.e_shnum);
    if (!read_at(f, eh.e_shoff, sh.data(), sh.size() * sizeof(Shdr))) return t;
    for (const Shdr &s : sh) {
        if (s.sh_type != SHT_SYMTAB || s.sh_link >= sh.size()) continue;
        const Shdr &strs = sh[s.sh_link];
        std::vector<Sym> syms(s.sh_size / sizeof(Sym));
        std::vector<char> names(strs.sh_size + 1, '\0');
        if (!read_at(f, s.sh_offset, syms.data(), syms.size() * sizeof(Sym)) ||
            !read_at(f, strs.sh_offset, names.data(), strs.sh_size))
            return t;
        t.syms = std::move(syms);
        t.names = std::move(names);
        break;
    }
    return t;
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
        static const symtab tab = load_exe_symbols();
        const Sym *best = nullptr;
        uintptr_t a = reinterpret_cast<uintptr_t>(pc);
        for (const Sym &y : tab.syms) {
            if (st_type(y.st_info) != STT_FUNC || y.st_value == 0 || y.st_name >= tab.names.size()) continue;
            const uintptr_t at = uintptr_t(y.st_value);
            if (at <= a && (!best || at > uintptr_t(best->st_value)) && (y.st_size == 0 || a - at < y.st_size))
                best = &y;
        }
        if (best) {
            func = demangle(tab.names.data() + best->st_name);
            off = a - uintptr_t(best->st_value);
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
