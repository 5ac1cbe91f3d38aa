// The ES8388 codec as an I2C slave on IDC bus 2 (7-bit address 0x11): a register file of 0x7f
// registers written and read one byte each (auto-increment), a log of every acknowledged
// transaction with its virtual time, a soft reset by register 0x00 bit 7, and no answer while
// its enable line (GPIO 93) is low.
#include <array>
#include <cmath>
#include <memory>

#include "soc/audio.h"
#include "soc/clock.h"
#include "soc/gpio.h"
#include "soc/idc.h"
#include "zq4/regs/dai.h"

namespace soc {
namespace {

class es8388_chip final : public i2c_device {
public:
    void power_on(int rev) {
        rev_ = rev;
        regs_.fill(0);
        defaults();
        sub_ = false;
        pending_.clear();
    }

    bool start(uint16_t, bool read) override {
        if (nack_ || !gpio_pin_level(ES8388_ENABLE_GPIO)) return false;
        flush_writes();
        reading_ = read;
        if (!read) sub_ = false;
        return true;
    }
    bool write(uint8_t byte) override {
        if (!sub_) {
            pos_ = byte;
            sub_ = true;
            return true;
        }
        pending_.push_back({now(), true, uint8_t(pos_), byte});
        store(pos_, byte);
        pos_++;
        return true;
    }
    uint8_t read(bool) override {
        const uint8_t v = pos_ < ES8388_REGS ? regs_[pos_] : 0;
        pending_.push_back({now(), false, uint8_t(pos_), v});
        pos_++;
        return v;
    }
    void stop() override {
        flush_writes();
        sub_ = false;
    }

    uint8_t reg(uint8_t r) const { return r < ES8388_REGS ? regs_[r] : 0; }
    bool set_nack(bool on) override {
        nack_ = on;
        return true;
    }
    std::vector<es8388_txn> log;

private:
    void defaults() {
        regs_[0x00] = 0x06;
        regs_[0x02] = 0xf3;   // everything powered down
        regs_[0x03] = 0xfc;
        regs_[0x04] = 0xc0;
        regs_[0x08] = 0x80;
        regs_[0x19] = 0x22;
        regs_[ES8388_REV_REG] = rev_ == 1 ? 0x28 : 0x00;
    }
    void store(uint32_t r, uint8_t v) {
        if (r >= ES8388_REGS) return;
        if (r == 0x00 && (v & 0x80)) {   // soft reset: every register back to its default
            regs_.fill(0);
            defaults();
            regs_[0] = v;
            return;
        }
        if (r == ES8388_REV_REG) return;   // the revision word reads what the chip is
        regs_[r] = v;
    }
    // A transaction is logged once it is whole: at the STOP or the repeated START.
    void flush_writes() {
        for (es8388_txn t : pending_) {
            t.t_ns = now();
            log.push_back(t);
        }
        pending_.clear();
    }

    std::array<uint8_t, 128> regs_{};
    std::vector<es8388_txn> pending_;
    uint32_t pos_ = 0;
    bool sub_ = false, reading_ = false, nack_ = false;
    int rev_ = 0;
};

std::shared_ptr<es8388_chip> &chip() {
    static std::shared_ptr<es8388_chip> c;
    return c;
}
int g_rev = 0;

}  // namespace

const std::vector<es8388_txn> &es8388_log() {
    static const std::vector<es8388_txn> none;
    return chip() ? chip()->log : none;
}
void es8388_log_clear() {
    if (chip()) chip()->log.clear();
}
uint8_t es8388_reg(uint8_t reg) { return chip() ? chip()->reg(reg) : 0; }
void es8388_set_revision(int rev) { g_rev = rev == 1 ? 1 : 0; }
void es8388_set_nack(bool on) {
    if (chip()) chip()->set_nack(on);
}
bool es8388_enabled() { return chip() && gpio_pin_level(ES8388_ENABLE_GPIO); }

double es8388_adc_gain_db(unsigned ch) {
    if (!es8388_enabled() || es8388_reg(0x03) == 0xff || (es8388_reg(0x02) & 0x80)) return -200;
    const uint8_t amp = es8388_reg(0x09), vol = es8388_reg(ch ? 0x11 : 0x10);
    if (vol >= 0xc0) return -200;
    const unsigned steps = ch ? (amp & 0x0f) : (amp >> 4);
    return 3.0 * (steps > 8 ? 8 : steps) - 0.5 * vol;
}

void es8388_board_init() {
    chip() = std::make_shared<es8388_chip>();
    chip()->power_on(g_rev);
    idc_attach(ES8388_IDC_BUS, ES8388_ADDR >> 1, false, chip());
}

void es8388_board_reset() {
    if (chip()) {
        chip()->power_on(g_rev);
        chip()->log.clear();
    }
}

void es8388_board_shutdown() { chip().reset(); }

}  // namespace soc
