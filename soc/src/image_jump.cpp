// Jumps into images: the identity at the target address names the host entry to run.
#include "soc/image_jump.h"

#include <array>
#include <cinttypes>
#include <cstdio>

#include "zq4/image_id.h"
#include "soc/bus.h"
#include "soc/cpu.h"
#include "soc/ddrc.h"
#include "zq4/jump.h"

namespace soc {
namespace {

// Starts a firmware image on the host by calling the entry registered for the kind found in its
// identity. image_register fills the table, zq4_jump_image checks length and CRC and hands over to
// zq4_jump, which looks up the entry, records the jump and makes the call. Neither jump returns to
// its caller: an entry that comes back ends in the CPU's stop hook.
std::array<image_entry, IMAGE_KIND_PROGRAMMER + 1> g_entries{};
jump_record g_last;
uint32_t g_checked_len = 0;   // the length zq4_jump_image checked, for the jump it makes

// fmt must take exactly one uint32_t. The stop hook must not return, since the code behind it is
// marked unreachable.
[[noreturn]] void stop(int status, const char *fmt, uint32_t addr) {
    char b[128];
    std::snprintf(b, sizeof b, fmt, addr);
    get_cpu_hooks().stop(status, b);
    __builtin_unreachable();
}

// CRC-32 of ISO-HDLC, bit by bit: the board's own check, apart from the firmware's table code.
uint32_t crc32_of(const uint8_t *p, uint32_t n) {
    uint32_t c = 0xffffffffu;
    for (uint32_t i = 0; i < n; i++) {
        c ^= p[i];
        // The subtraction gives all ones when the low bit is set and 0 otherwise, so the
        // polynomial goes in without a branch.
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

}  // namespace

void image_register(uint32_t kind, image_entry entry) {
    if (kind < g_entries.size()) g_entries[kind] = entry;
}

const jump_record &last_jump() { return g_last; }

}  // namespace soc

extern "C" void zq4_jump(uint32_t addr, uint32_t r0, uint32_t r1, uint32_t r2) {
    using namespace soc;
    if (!in_dram(addr, IMAGE_ID_SIZE))
        stop(2, "zq4sim: abort: prefetch abort: jump to 0x%08" PRIx32 " outside DRAM", addr);
    if (!dram_ready()) dram_refused(addr, 4, false);
    image_id id{};
    const uint8_t *code = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(addr));
    // Taken and cleared here so that a checked length serves one jump; a direct zq4_jump records
    // 0.
    const uint32_t len = g_checked_len;
    g_checked_len = 0;
    // The flash programmer's stub has its vectors first and its identity behind them.
    const bool programmer = !image_id_parse(code, &id) && in_dram(addr, IMAGE_ID_PROGRAMMER_AT + IMAGE_ID_SIZE) &&
                            image_id_parse(code + IMAGE_ID_PROGRAMMER_AT, &id) && id.kind == IMAGE_KIND_PROGRAMMER;
    // The probe behind the vectors may have changed id, so the start is parsed again. A valid
    // identity of another kind at that offset does not count, and the jump stops here.
    if (!programmer && !image_id_parse(code, &id))
        stop(3, "zq4sim: undefined instruction at 0x%08" PRIx32 ": no known image there", addr);
    const image_entry entry = id.kind < g_entries.size() ? g_entries[id.kind] : nullptr;
    if (!entry) stop(3, "zq4sim: undefined instruction at 0x%08" PRIx32 ": no host entry for that image", addr);
    // Recorded before the call, so the entry already finds its own jump in last_jump().
    g_last.addr = addr;
    g_last.kind = id.kind;
    g_last.build = id.build;
    g_last.len = len;
    g_last.count++;
    entry(r0, r1, r2);
    get_cpu_hooks().stop(0, "image returned");
    __builtin_unreachable();
}

extern "C" void zq4_jump_image(uint32_t addr, uint32_t len, uint32_t crc, uint32_t r0, uint32_t r1, uint32_t r2) {
    using namespace soc;
    // The whole range must lie in DRAM before the CRC loop reads it through a host pointer.
    if (len < IMAGE_ID_SIZE || !in_dram(addr, len))
        stop(2, "zq4sim: abort: jump to an image of a length outside DRAM at 0x%08" PRIx32, addr);
    if (!dram_ready()) dram_refused(addr, 4, false);
    const uint32_t got = crc32_of(reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(addr)), len);
    if (got != crc) {
        char b[160];
        std::snprintf(b, sizeof b,
                      "zq4sim: undefined instruction at 0x%08" PRIx32 ": the image there has CRC 0x%08" PRIx32
                      " where its partition entry gives 0x%08" PRIx32,
                      addr, got, crc);
        get_cpu_hooks().stop(3, b);
        __builtin_unreachable();
    }
    g_checked_len = len;
    zq4_jump(addr, r0, r1, r2);
}
