// The focus motor's register block (zq4/regs/focus.h) over the board's lens model (the focus
// part of the DSP model): the identification word says whether a motorised lens is fitted, a
// target write starts a move on virtual time, the status tells while it runs. A board configured
// with the motor has the lens fitted from power-on; "focus distance CM" sets the subject.
#include "soc/focus_motor.h"

#include "soc/bus.h"
#include "soc/dsp_model.h"
#include "zq4/regs/focus.h"

namespace soc {
namespace {

// The subject of a board fitted with the motor until a test or the console moves it.
constexpr uint32_t DEFAULT_SUBJECT_CM = 100;

class focus_block : public device {
public:
    const char *name() const override { return "focus"; }
    uint32_t read(uint32_t off, unsigned width) override {
        if (width != 4 || (off & 3) || off >= FOCUS_WINDOW) bus_bad_register(*this, off, width, false, 0);
        const bool fitted = dsp_focus_fitted();
        switch (off) {
        case FOCUS_ID: return fitted ? FOCUS_ID_MOTOR : 0;
        case FOCUS_POSITION: return fitted ? uint32_t(dsp_focus_position()) : 0;
        case FOCUS_TARGET: return fitted ? target_ : 0;
        case FOCUS_STATUS: return fitted && dsp_focus_busy() ? FOCUS_STATUS_BUSY : 0;
        case FOCUS_NEAR_END: return fitted ? uint32_t(DSP_FOCUS_NEAR) : 0;
        case FOCUS_SPEED: return fitted ? uint32_t(DSP_FOCUS_SPEED) : 0;
        default: return 0;
        }
    }
    void write(uint32_t off, uint32_t v, unsigned width) override {
        if (width != 4 || (off & 3) || off >= FOCUS_WINDOW) bus_bad_register(*this, off, width, true, v);
        if (!dsp_focus_fitted()) return;
        if (off == FOCUS_TARGET) {
            const int32_t t = v > uint32_t(DSP_FOCUS_NEAR) ? DSP_FOCUS_NEAR : int32_t(v);
            target_ = uint32_t(t);
            dsp_focus_move(t);
        } else if (off == FOCUS_HALT && (v & 1u)) {
            target_ = uint32_t(dsp_focus_position());
            dsp_focus_move(dsp_focus_position());
        }
    }
    void reset() { target_ = 0; }

private:
    uint32_t target_ = 0;
};

focus_block &block() { static focus_block b; return b; }
bool g_fitted_cfg = false;

}  // namespace

void focus_motor_board_init(const board_config &cfg) {
    g_fitted_cfg = cfg.focus_motor;
    block().reset();
    bus_map(FOCUS_BASE, FOCUS_WINDOW, &block());
    if (g_fitted_cfg && !dsp_focus_fitted()) dsp_focus_set_subject(DEFAULT_SUBJECT_CM);
}
void focus_motor_board_reset() {
    // The lens stays on the board over a reset; the motor stands where it stopped.
    block().reset();
    if (g_fitted_cfg && !dsp_focus_fitted()) dsp_focus_set_subject(DEFAULT_SUBJECT_CM);
}
void focus_motor_board_shutdown() {
    bus_unmap(&block());
    block().reset();
    g_fitted_cfg = false;
}

}  // namespace soc
