// The DRAM controller, as far as the self-refresh routine drives it. Its state survives the
// board's shutdown (a powered-down core) and goes at the next power-on's reset.
#include "soc/ddrc.h"

#include "soc/bus.h"
#include "soc/cpu.h"
#include "zq4/regs/ddrc.h"

namespace soc {
namespace {

bool g_self_refresh = false;

class ddrc_device final : public device {
public:
    const char *name() const override { return "ddrc"; }
    uint32_t read(uint32_t off, unsigned width) override {
        if (width == 4 && off == DDRC_SR_CTRL) return g_self_refresh ? DDRC_SR_REQUEST : 0;
        if (width == 4 && off == DDRC_SR_STATUS) return g_self_refresh ? DDRC_SR_ACK : 0;
        bus_bad_register(*this, off, width, false, 0);
    }
    void write(uint32_t off, uint32_t v, unsigned width) override {
        if (width == 4 && off == DDRC_SR_CTRL) {
            g_self_refresh = (v & DDRC_SR_REQUEST) != 0;
            return;
        }
        if (width == 4 && off == DDRC_SR_STATUS) return;   // read only
        bus_bad_register(*this, off, width, true, v);
    }
};

ddrc_device *g_dev = nullptr;

}  // namespace

bool dram_in_self_refresh() { return g_self_refresh; }

void power_down() {
    const cpu_hooks &h = get_cpu_hooks();
    h.stop(stop_power_down, g_self_refresh ? "power-down with DRAM in self-refresh" : "power-down");
}

void ddrc_board_init(const board_config &) {
    ddrc_board_shutdown();
    g_self_refresh = false;   // the harness asked before the power came back
    g_dev = new ddrc_device;
    bus_map(DDRC_BASE, DDRC_WINDOW, g_dev);
    bus_map(DDRC_PHYS, DDRC_WINDOW, g_dev);
}

// The boot brings the DRAM out of self-refresh; a new board starts without it.
void ddrc_board_reset() { g_self_refresh = false; }

void ddrc_board_shutdown() {
    if (!g_dev) return;
    bus_unmap(g_dev);
    delete g_dev;
    g_dev = nullptr;
}

}  // namespace soc
