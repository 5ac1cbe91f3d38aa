// What the physical map shows differently from the aliases. The interrupt controllers at their
// physical addresses present the boot chain's layout: an IRQ/FIQ select word at +0x0c and the edge
// clear at +0x38 (the aliases have no select word and take the edge clear at +0x30, with
// +0x38 a disable-by-number). Everything else is the same controller, reached through its alias.
#include "soc/phys_views.h"

#include "soc/bus.h"
#include "zq4/regs/phys.h"
#include "zq4/regs/vic.h"

namespace soc {
namespace {

constexpr uint32_t phys_select = 0x0c;
constexpr uint32_t phys_edge_clear = 0x38;

class vic_phys_view final : public device {
public:
    explicit vic_phys_view(uint32_t alias) : alias_(alias) {}
    const char *name() const override { return alias_ == VIC0_BASE ? "vic0-phys" : "vic1-phys"; }

    uint32_t read(uint32_t off, unsigned width) override {
        if (width == 4 && off == phys_select) return select_;
        if (off == phys_edge_clear) bus_bad_register(*this, off, width, false, 0);
        return target()->read(off, width);
    }
    void write(uint32_t off, uint32_t v, unsigned width) override {
        if (width == 4 && off == phys_select) {
            // FIQs are not delivered separately: a line selected for FIQ still reaches the CPU as
            // an interrupt; the word is kept for the code that reads it back.
            select_ = v;
            return;
        }
        target()->write(off == phys_edge_clear ? VIC_EDGE_CLEAR : off, v, width);
    }
    void reset() { select_ = 0; }

private:
    device *target() {
        device *d = bus_device_at(alias_, nullptr);
        if (!d) bus_bad_register(*this, 0, 4, false, 0);
        return d;
    }
    uint32_t alias_;
    uint32_t select_ = 0;
};

vic_phys_view *g_vic[2] = {nullptr, nullptr};

// Single control words of AHB blocks that have no model of their own, which the boot chain's
// start-up programs (flash DMA enables, a bus set-up word, the NAND driver's extra chip-select
// enable at 0x6000b04c bit 2): kept and read back. (The word at 0x6000a050 the boot chain
// clears is the DAI's 24-bit mode register: the DAI model, soc/audio.h, keeps it; the word at
// 0xf0013700 is the HDMI transmitter's PHY control, which the transmitter model keeps.)
class control_word final : public device {
public:
    const char *name() const override { return "ahb-word"; }
    uint32_t read(uint32_t off, unsigned width) override {
        if (width != 4) bus_bad_register(*this, off, width, false, 0);
        return v_;
    }
    void write(uint32_t off, uint32_t v, unsigned width) override {
        if (width != 4) bus_bad_register(*this, off, width, true, v);
        v_ = v;
    }
    void reset() { v_ = 0; }

private:
    uint32_t v_ = 0;
};
constexpr uint32_t control_word_at[] = {0xf000b054u, 0xf000b04cu};
control_word *g_words[2] = {nullptr, nullptr};

}  // namespace

void phys_board_init(const board_config &) {
    phys_board_shutdown();
    const uint32_t alias[2] = {VIC0_BASE, VIC1_BASE};
    for (int i = 0; i < 2; i++) {
        g_vic[i] = new vic_phys_view(alias[i]);
        bus_map(zq4_phys(alias[i]), VIC_LAST_REG + 4, g_vic[i]);
    }
    for (int i = 0; i < 2; i++) {
        g_words[i] = new control_word;
        bus_map(control_word_at[i], 4, g_words[i]);
    }
}

void phys_board_reset() {
    for (vic_phys_view *v : g_vic)
        if (v) v->reset();
    for (control_word *w : g_words)
        if (w) w->reset();
}

void phys_board_shutdown() {
    for (vic_phys_view *&v : g_vic) {
        if (!v) continue;
        bus_unmap(v);
        delete v;
        v = nullptr;
    }
    for (control_word *&w : g_words) {
        if (!w) continue;
        bus_unmap(w);
        delete w;
        w = nullptr;
    }
}

}  // namespace soc
