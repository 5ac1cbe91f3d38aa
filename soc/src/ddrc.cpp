// The DRAM controller. Its set-up is judged by what it has seen since the last reset: the
// configuration and timing words, the DRAM base, four mode-register commands, the two refresh
// commands, the interface run bit and, last, the enable bit. The self-refresh state survives the
// board's shutdown (a powered-down core) and goes at the next power-on's reset.
#include "soc/ddrc.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "soc/bus.h"
#include "soc/cpu.h"
#include "zq4/regs/ddrc.h"
#include "zq4/regs/phys.h"

namespace soc {
namespace {

bool g_self_refresh = false;
bool g_needs_init = false;

struct setup {
    std::array<uint32_t, 13> w{};     // DDRC_CTRL .. DDRC_WORD30
    unsigned timing_written = 0;      // bits: config, timing 1-3, base
    unsigned mode_cmds = 0;
    unsigned refresh_cmds = 0;        // bits 4 and 3 of the command word seen
    bool ready = true;   // a process with no board built has no controller to wait for
    std::array<uint32_t, DDRC_PAGE_WORDS> page{};   // the arbiter's words and the page word
};
setup g;

void restart(bool ready) {
    g = setup{};
    g.ready = ready;
}

// What the set-up still lacks, or "" when it is complete.
std::string missing() {
    if ((g.timing_written & 0x1f) != 0x1f) return "configuration, timing and base words";
    if (g.mode_cmds < 4) return "mode-register commands";
    if ((g.refresh_cmds & 0x18) != 0x18) return "refresh commands";
    if (!(g.w[0] & DDRC_CTRL_RUN)) return "interface run bit";
    return "";
}

class ddrc_device final : public device {
public:
    const char *name() const override { return "ddrc"; }
    uint32_t read(uint32_t off, unsigned width) override {
        if (width != 4 || (off & 3)) bus_bad_register(*this, off, width, false, 0);
        if (off == DDRC_SR_CTRL) return g_self_refresh ? DDRC_SR_REQUEST : 0;
        if (off == DDRC_SR_STATUS) return g_self_refresh ? DDRC_SR_ACK : 0;
        if (off > DDRC_WORD30) bus_bad_register(*this, off, width, false, 0);
        if (off == DDRC_SR_WORD) return (g.w[off / 4] & ~DDRC_SR_WORD_DONE) | (g_self_refresh ? DDRC_SR_WORD_DONE : 0);
        // Commands complete at once: their busy bits read clear.
        if (off == DDRC_CMD) return g.w[off / 4] & ~(DDRC_CMD_BITS | DDRC_CMD_RESTART);
        if (off == DDRC_MODE_CMD) return g.w[off / 4] & ~DDRC_MODE_BUSY;
        return g.w[off / 4];
    }
    void write(uint32_t off, uint32_t v, unsigned width) override {
        if (width != 4 || (off & 3)) bus_bad_register(*this, off, width, true, v);
        if (off == DDRC_SR_CTRL) {
            g_self_refresh = (v & DDRC_SR_REQUEST) != 0;
            return;
        }
        if (off == DDRC_SR_STATUS) return;   // read only
        if (off > DDRC_WORD30) bus_bad_register(*this, off, width, true, v);
        g.w[off / 4] = v;
        switch (off) {
        case DDRC_CONFIG: g.timing_written |= 1; break;
        case DDRC_TIMING1: g.timing_written |= 2; break;
        case DDRC_TIMING2: g.timing_written |= 4; break;
        case DDRC_TIMING3: g.timing_written |= 8; break;
        case DDRC_DRAM_BASE: g.timing_written |= 16; break;
        case DDRC_MODE_CMD: g.mode_cmds++; break;
        case DDRC_CMD: g.refresh_cmds |= v & DDRC_CMD_BITS; break;
        case DDRC_SR_WORD:
            // The abstraction image's handshake for a DDR clock change: both request bits
            // enter self-refresh, clearing bit 30 leaves it.
            if ((v & DDRC_SR_WORD_ENTER) == DDRC_SR_WORD_ENTER) g_self_refresh = true;
            else if (!(v & (1u << 30))) g_self_refresh = false;
            break;
        case DDRC_CTRL:
            // The enable bit brings the DRAM up only after the rest of the set-up.
            if ((v & DDRC_CTRL_ENABLE) && missing().empty()) g.ready = true;
            break;
        default: break;
        }
    }
};

// The words at the start of the controller's page (the bootstrap's page word, the arbiter's
// client weights and settings): kept and read back.
class ddrc_page_word final : public device {
public:
    const char *name() const override { return "ddrc-page"; }
    uint32_t read(uint32_t off, unsigned width) override {
        if (width != 4 || (off & 3)) bus_bad_register(*this, off, width, false, 0);
        return g.page[off / 4];
    }
    void write(uint32_t off, uint32_t v, unsigned width) override {
        if (width != 4 || (off & 3)) bus_bad_register(*this, off, width, true, v);
        g.page[off / 4] = v;
    }
};

ddrc_device *g_dev = nullptr;
ddrc_page_word *g_page = nullptr;

}  // namespace

bool dram_in_self_refresh() { return g_self_refresh; }
bool dram_ready() { return g.ready; }

dram_fault g_dram_fault;

void dram_set_fault(uint32_t addr, uint32_t mask, uint32_t value) { g_dram_fault = {true, addr & ~3u, mask, value & mask}; }

void dram_clear_fault() { g_dram_fault = dram_fault{}; }

void dram_refused(uint32_t addr, unsigned width, bool write) {
    char b[160];
    std::snprintf(b, sizeof b,
                  "zq4sim: abort: %s%u at DRAM 0x%08" PRIx32 " before the DRAM controller is set up (%s missing)",
                  write ? "write" : "read", width * 8, addr, missing().empty() ? "enable bit" : missing().c_str());
    const cpu_hooks &h = get_cpu_hooks();
    h.stop(2, b);
}

void power_down() {
    const cpu_hooks &h = get_cpu_hooks();
    h.stop(stop_power_down, g_self_refresh ? "power-down with DRAM in self-refresh" : "power-down");
}

void ddrc_board_init(const board_config &cfg) {
    dram_clear_fault();
    ddrc_board_shutdown();
    g_self_refresh = false;   // the harness asked before the power came back
    g_needs_init = cfg.dram_needs_init;
    restart(!g_needs_init);
    g_dev = new ddrc_device;
    g_page = new ddrc_page_word;
    bus_map(DDRC_BASE, DDRC_WINDOW, g_dev);
    bus_map(DDRC_PHYS, DDRC_WINDOW, g_dev);
    bus_map(zq4_alias(ZQ4_DDRC_PAGE_PHYS), 4 * DDRC_PAGE_WORDS, g_page);
}

// The boot brings the DRAM out of self-refresh; a new board starts without it. A chip reset
// takes the controller down again where the bootstrap sets it up.
void ddrc_board_reset() {
    g_self_refresh = false;
    restart(!g_needs_init);
}

void ddrc_board_shutdown() {
    if (g_dev) {
        bus_unmap(g_dev);
        delete g_dev;
        g_dev = nullptr;
    }
    if (g_page) {
        bus_unmap(g_page);
        delete g_page;
        g_page = nullptr;
    }
}

}  // namespace soc
