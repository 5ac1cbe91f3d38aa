// The LCD panel's serial control port (see lcd_panel.h).
#include "soc/lcd_panel.h"

#include <cstdio>
#include <memory>

#include "soc/spi.h"

namespace soc {
namespace {

// Models the panel's write-only serial port: each accepted frame sets one register, refreshes the
// derived status and is logged with its time. setup() only stores the SPI settings, and transfer()
// judges them for each frame addressed to the panel. The power-up pacing check works on indices
// into the log, so whatever empties the log must also set power_up_from to NONE.
class lcd_panel final : public spi_device {
public:
    uint16_t transfer(uint32_t slaves, uint16_t frame, unsigned bits) override {
        if (!(slaves & (1u << LCD_PANEL_CS))) return 0xffff;
        if (!setup_ok(bits)) return 0xffff;
        // Bit 15 becomes address bit 6 and bits 13 to 8 the lower six; bit 14 is ignored. Frame
        // 0x8512 writes 0x12 to register 0x45.
        const unsigned addr = (frame >> 15 & 1u) << 6 | (frame >> 8 & 0x3fu);
        st.regs[addr] = uint8_t(frame);
        // Latches: a later write of another power value does not clear it, only reset() does.
        if (addr == LCD_REG_POWER) st.initialised = st.initialised || uint8_t(frame) == LCD_POWER_ON;
        st.brightness = st.regs[LCD_REG_BRIGHTNESS];
        st.contrast = st.regs[LCD_REG_CONTRAST];
        st.flipped = st.initialised && st.regs[LCD_REG_FLIP] != LCD_FLIP_NORMAL;
        // Must come before pace(), which takes the last log entry as the current frame.
        log.push_back({now(), frame});
        pace(addr, uint8_t(frame));
        return 0xffff;   // the port has no read-back
    }
    void setup(uint32_t ctrl_word, uint32_t bit_rate_hz) override { ctrl = ctrl_word, rate = bit_rate_hz; }
    // The SPI settings in ctrl and rate survive a reset.
    void reset() {
        st = lcd_panel_state{};
        log.clear();
        errors.clear();
        power_up_from = NONE;
        paced = false;
    }

    lcd_panel_state st;
    std::vector<lcd_panel_frame> log;
    std::vector<std::string> errors;

private:
    // The power-up's pacing (see lcd_panel.h), over the frames logged since the reset write.
    void pace(unsigned addr, uint8_t value) {
        const size_t last = log.size() - 1;
        if (addr == LCD_REG_POWER && value == LCD_POWER_RESET) {
            power_up_from = last;
            paced = false;
            return;
        }
        if (power_up_from == NONE) return;
        if (addr == LCD_REG_INTERFACE && (value & LCD_INTERFACE_PACED) && !paced) {
            paced = true;
            // Pacing is known to be required only once this bit is written, so the earlier frames
            // are checked in arrears. With the reset write at index 10 and this one at 13, the
            // loop checks 11 and 12, and the call below checks 13.
            for (size_t i = power_up_from + 1; i < last; i++) check_gap(i);
        }
        if (paced) check_gap(last);
        if (addr == LCD_REG_POWER_UP_END) power_up_from = NONE;
    }
    void check_gap(size_t i) {
        const sim_time gap = log[i].at - log[i - 1].at;
        // Gaps run from stamp to stamp, with one frame time of allowance.
        if (gap + LCD_PANEL_FRAME_TIME >= LCD_PANEL_POWER_UP_GAP) return;
        char e[160];
        std::snprintf(e, sizeof e, "frame 0x%04x %llu us after frame 0x%04x: the power-up needs 2 ms between frames",
                      unsigned(log[i].frame), static_cast<unsigned long long>(gap / us), unsigned(log[i - 1].frame));
        std::fprintf(stderr, "zq4 lcd panel: %s\n", e);
        errors.push_back(e);
    }

public:
    static constexpr size_t NONE = ~size_t(0);
    size_t power_up_from = NONE;
    bool paced = false;

private:
    bool setup_ok(unsigned bits) {
        std::string why;
        // A control word of 0xc0 gives mode 3, format 0, and is refused.
        const bool cpol = ctrl >> 7 & 1, cpha = ctrl >> 6 & 1;
        const unsigned format = ctrl >> 4 & 3;
        if (cpol || cpha || format) why = "SPI mode " + std::to_string(cpol * 2 + cpha) + ", format " + std::to_string(format);
        else if (bits != 16) why = std::to_string(bits) + "-bit frames";
        else if (rate < LCD_PANEL_BIT_RATE * 95 / 100 || rate > LCD_PANEL_BIT_RATE * 105 / 100)
            why = std::to_string(rate) + " bit/s";
        if (why.empty()) return true;
        const std::string e = "frame refused: " + why + " (the panel takes mode 0, 16-bit frames at 500 kHz)";
        std::fprintf(stderr, "zq4 lcd panel: %s\n", e.c_str());
        errors.push_back(e);
        return false;
    }
    uint32_t ctrl = 0, rate = 0;
};

std::shared_ptr<lcd_panel> panel = std::make_shared<lcd_panel>();

}  // namespace

lcd_panel_state lcd_panel_status() { return panel->st; }
const std::vector<lcd_panel_frame> &lcd_panel_log() { return panel->log; }
void lcd_panel_log_clear() {
    panel->log.clear();
    panel->power_up_from = ~size_t(0);   // a power-up under way is not judged on a cut log
}
const std::vector<std::string> &lcd_panel_errors() { return panel->errors; }

void lcd_panel_board_init() {
    lcd_panel_board_reset();
    spi_attach_cs(LCD_PANEL_SPI, LCD_PANEL_CS, panel);
}
void lcd_panel_board_reset() {
    panel->reset();
}
void lcd_panel_board_shutdown() {
    // Detached first, so no frame can reach the panel after its state is cleared.
    spi_attach_cs(LCD_PANEL_SPI, LCD_PANEL_CS, nullptr);
    lcd_panel_board_reset();
}

}  // namespace soc
