// PWM channel 0 (four words that read back), and the block shared by PWM channels 1-4 and the
// pin-pattern units: words that read back, with the pattern units' interrupt status on line 49.
#include "soc/pwm.h"

#include <array>

#include "soc/bus.h"
#include "soc/vic.h"
#include "zq4/regs/pinpat.h"
#include "zq4/regs/pwm.h"

namespace soc {
namespace {

// Stores 32-bit words that read back as written and, when is_pinpat_ is set, treats one offset as
// an interrupt status word. Sources set bits there through raise() and bus writes clear them. Both
// paths end in update(), so the line follows whether status_ is non-zero.
class word_block : public device {
public:
    word_block(const char *name, uint32_t words) : name_(name), words_(words) {}
    const char *name() const override { return name_; }
    void reset() { for (auto &w : regs_) w = 0; status_ = 0; update(); }

    uint32_t read(uint32_t off, unsigned width) override {
        if (width != 4 || (off & 3) || off / 4 >= words_) bus_bad_register(*this, off, width, false, 0);
        if (is_pinpat_ && off == PINPAT_INT_STATUS) return status_;
        return regs_[off / 4];
    }
    void write(uint32_t off, uint32_t v, unsigned width) override {
        if (width != 4 || (off & 3) || off / 4 >= words_) bus_bad_register(*this, off, width, true, v);
        if (is_pinpat_ && off == PINPAT_INT_STATUS) {
            // Writing 1 clears a bit and writing 0 keeps it: status_ 0x5 written with 0x4 becomes
            // 0x1, and the line stays up for the other source.
            status_ &= ~v;
            update();
            return;
        }
        regs_[off / 4] = v;
    }
    void raise(unsigned source) {
        status_ |= 1u << source;
        update();
    }
    uint32_t word(uint32_t off) const { return off / 4 < words_ ? regs_[off / 4] : 0; }
    bool is_pinpat_ = false;

private:
    void update() { if (is_pinpat_) vic_set_line(PINPAT_LINE, status_ != 0); }
    const char *name_;
    uint32_t words_;
    // Both instances carry this much storage; words_ is the limit that offsets are checked
    // against.
    std::array<uint32_t, PINPAT_WINDOW / 4> regs_{};
    uint32_t status_ = 0;
};

word_block &pwm0() { static word_block b("pwm0", PWM0_WINDOW / 4); return b; }
word_block &shared() {
    static word_block b = [] { word_block w("pinpat", PINPAT_WINDOW / 4); w.is_pinpat_ = true; return w; }();
    return b;
}

}  // namespace

uint32_t pinpat_block_word(uint32_t offset) { return shared().word(offset); }
// raise() shifts by the source number unchecked, so the range test has to stay here.
void pinpat_raise(unsigned source) { if (source < PINPAT_SOURCES) shared().raise(source); }

void pwm_board_init(const board_config &) {
    pwm_board_reset();
    bus_map(PWM0_BASE, PWM0_WINDOW, &pwm0());
    bus_map(PINPAT_BASE, PINPAT_WINDOW, &shared());
}
void pwm_board_reset() { pwm0().reset(); shared().reset(); }
void pwm_board_shutdown() {
    bus_unmap(&pwm0());
    bus_unmap(&shared());
    // The blocks are statics that outlive the board, so this clears their words and lowers the
    // interrupt line.
    pwm_board_reset();
}

}  // namespace soc
