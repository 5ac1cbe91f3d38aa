// The G-sensor models on IDC bus 0. Both chips take a one-byte register address after their
// write address and then read or write registers one after another (auto-increment).
//
// DMARD07 (and DMARD05): register 0x0f the chip id (7 or 5), 0x40 the temperature (bit 7 set: no
// valid reading; otherwise T = v / 2 + 25 degrees), 0x41-0x43 the x, y, z axes, signed 8-bit at
// 64 LSB per g (saturating).
// MIR3DA (NSA_NTO or NSA_MLM variant): register 0x01 reads 0x13, 0x14 reads 0x00 or 0x10; a write
// of register 0x00 with bits 0x24 set is a soft reset (every register back to its default, the
// bits read back clear); 0x02-0x07 x, y, z low then high byte, the 12-bit signed value left-
// justified in the 16 bits at 1024 LSB per g; other registers keep what is written.
#include "soc/gsensor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "soc/actions.h"
#include "soc/clock.h"
#include "soc/idc.h"

namespace soc {
namespace {

constexpr uint8_t DMARD_ID_REG = 0x0f;
constexpr uint8_t DMARD_TEMP_REG = 0x40;
constexpr uint8_t DMARD_X_REG = 0x41;
constexpr uint8_t MIR_RESET_REG = 0x00;
constexpr uint8_t MIR_RESET_BITS = 0x24;
constexpr uint8_t MIR_CHIP_ID_REG = 0x01;
constexpr uint8_t MIR_DATA_REG = 0x02;
constexpr uint8_t MIR_MODEL_REG = 0x14;
constexpr uint64_t NOISE_SLOT_NS = 10000000ull;

// What the chip measures: the script, a shock on top, and the noise.
struct motion {
    std::vector<gsensor_step> script;
    uint64_t shock_at = 0;
    bool shock_on = false;
    int shock[3] = {};
    unsigned sigma = 0;

    void at(sim_time t, int out[3]) const {
        for (int a = 0; a < 3; a++) out[a] = axis_at(t, a);
    }

    // One axis of at(): a register read of one axis works out only that one.
    int axis_at(sim_time t, int a) const {
        int v = a == 2 ? 1000 : 0;
        for (const gsensor_step &s : script) {
            if (s.at_ns > t) break;
            v = a == 0 ? s.x : a == 1 ? s.y : s.z;
        }
        if (shock_on && t >= shock_at && t < shock_at + gsensor_shock_ns) v += shock[a];
        if (sigma) v += int(std::lround(gauss(t / NOISE_SLOT_NS, unsigned(a)) * sigma));
        return v;
    }

    // A standard normal draw that depends only on the time slot and the axis (Box-Muller over a
    // splitmix64 hash), so the sequence is the same on every run and the low and high bytes of
    // one axis read in the same slot agree.
    static double gauss(uint64_t slot, unsigned axis) {
        auto mix = [](uint64_t z) {
            z += 0x9e3779b97f4a7c15ull;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            return z ^ (z >> 31);
        };
        const uint64_t h1 = mix(slot * 8 + axis), h2 = mix(h1);
        const double u1 = (double(h1 >> 11) + 1.0) / 9007199254740993.0;
        const double u2 = double(h2 >> 11) / 9007199254740992.0;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }
};

motion &mot() {
    static motion m;
    return m;
}

// The part of the chip every model shares: the address state, NACK and the traffic count.
class gsensor_dev : public i2c_device {
public:
    bool start(uint16_t, bool read) override {
        transfers++;
        if (acks_left == 0) nack = true;
        if (acks_left > 0) acks_left--;
        if (nack) return false;
        if (!read) sub_ = false;
        return true;
    }
    bool write(uint8_t byte) override {
        if (nack) return false;
        if (!sub_) {
            pos_ = byte;
            sub_ = true;
            return true;
        }
        store(pos_++, byte);
        return true;
    }
    uint8_t read(bool) override { return load(pos_++); }
    void stop() override { sub_ = false; }

    virtual void power_on() = 0;
    virtual uint8_t reg(uint8_t) const { return 0; }
    bool nack = false;
    int acks_left = -1;   // address starts still acknowledged before NACK sets in; -1 no limit
    unsigned transfers = 0;
    unsigned soft_resets = 0;

protected:
    virtual void store(uint8_t r, uint8_t v) = 0;
    virtual uint8_t load(uint8_t r) = 0;
    uint8_t pos_ = 0;
    bool sub_ = false;
};

class dmard07_dev final : public gsensor_dev {
public:
    explicit dmard07_dev(uint8_t id) : id_(id) {}
    void power_on() override {}
    uint8_t temperature = 0x0a;   // 30 degrees

private:
    void store(uint8_t, uint8_t) override {}
    uint8_t load(uint8_t r) override {
        if (r == DMARD_ID_REG) return id_;
        if (r == DMARD_TEMP_REG) return temperature;
        if (r >= DMARD_X_REG && r < DMARD_X_REG + 3) {
            const int mg = mot().axis_at(now(), r - DMARD_X_REG);
            const long v = std::lround(mg * 64.0 / 1000.0);
            return uint8_t(int8_t(std::clamp(v, -128L, 127L)));
        }
        return 0;
    }
    uint8_t id_;
};

class mir3da_dev final : public gsensor_dev {
public:
    explicit mir3da_dev(uint8_t model) : model_(model) { power_on(); }
    void power_on() override {
        regs_.fill(0);
        regs_[MIR_CHIP_ID_REG] = 0x13;
        regs_[MIR_MODEL_REG] = model_;
    }
    uint8_t reg(uint8_t r) const override { return regs_[r]; }

private:
    void store(uint8_t r, uint8_t v) override {
        if (r == MIR_RESET_REG && (v & MIR_RESET_BITS) == MIR_RESET_BITS) {
            soft_resets++;
            power_on();
            return;
        }
        if (r == MIR_CHIP_ID_REG || r == MIR_MODEL_REG || (r >= MIR_DATA_REG && r < MIR_DATA_REG + 6)) return;
        regs_[r] = v;
    }
    uint8_t load(uint8_t r) override {
        if (r >= MIR_DATA_REG && r < MIR_DATA_REG + 6) {
            const int mg = mot().axis_at(now(), (r - MIR_DATA_REG) / 2);
            const long raw = std::clamp(std::lround(mg * 2048.0 / 2000.0), -2048L, 2047L);
            const uint16_t word = uint16_t(int16_t(raw * 16));
            return (r - MIR_DATA_REG) % 2 ? uint8_t(word >> 8) : uint8_t(word & 0xf0);
        }
        return regs_[r];
    }
    std::array<uint8_t, 256> regs_{};
    uint8_t model_;
};

// What answers at the addresses when no chip is fitted: nothing, but the attempts are counted.
class absent_dev final : public gsensor_dev {
public:
    absent_dev() { nack = true; }
    void power_on() override {}

private:
    void store(uint8_t, uint8_t) override {}
    uint8_t load(uint8_t) override { return 0xff; }
};

struct board_state {
    gsensor_chip chip = gsensor_chip::dmard07;
    std::shared_ptr<gsensor_dev> dev, other;   // `other`: the empty address of the two
    bool nack = false;
    uint8_t temperature = 0x0a;
    bool up = false;
};

board_state &st() {
    static board_state s;
    return s;
}

void attach() {
    board_state &s = st();
    std::shared_ptr<gsensor_dev> dev;
    uint16_t at = gsensor_dmard07_addr;
    switch (s.chip) {
    case gsensor_chip::dmard07: dev = std::make_shared<dmard07_dev>(7); break;
    case gsensor_chip::dmard05: dev = std::make_shared<dmard07_dev>(5); break;
    case gsensor_chip::mir3da: dev = std::make_shared<mir3da_dev>(0x00); at = gsensor_mir3da_addr; break;
    case gsensor_chip::mir3da_mlm: dev = std::make_shared<mir3da_dev>(0x10); at = gsensor_mir3da_addr; break;
    case gsensor_chip::none: dev = std::make_shared<absent_dev>(); break;
    }
    if (auto *d = dynamic_cast<dmard07_dev *>(dev.get())) d->temperature = s.temperature;
    dev->nack = dev->nack || s.nack;
    s.dev = dev;
    s.other = std::make_shared<absent_dev>();
    if (s.chip == gsensor_chip::none) s.other = dev;
    idc_attach(gsensor_idc_bus, at, false, s.dev);
    idc_attach(gsensor_idc_bus, at == gsensor_dmard07_addr ? gsensor_mir3da_addr : gsensor_dmard07_addr, false, s.other);
}

bool parse_int(const std::string &w, int *out) {
    char *end = nullptr;
    const long v = std::strtol(w.c_str(), &end, 0);
    if (w.empty() || *end != '\0' || v < -100000 || v > 100000) return false;
    *out = int(v);
    return true;
}

// gsensor shock X Y Z | gsensor noise MG
std::string gsensor_action(const std::vector<std::string> &a, std::string &) {
    const std::string usage = "usage: gsensor shock X Y Z | gsensor noise MG (milli-g)";
    int v[3] = {};
    if (a.size() == 4 && a[0] == "shock" && parse_int(a[1], &v[0]) && parse_int(a[2], &v[1]) && parse_int(a[3], &v[2])) {
        if (st().chip == gsensor_chip::none) return "no G-sensor on this board";
        gsensor_shock(v[0], v[1], v[2]);
        return "";
    }
    if (a.size() == 2 && a[0] == "noise" && parse_int(a[1], &v[0]) && v[0] >= 0) {
        gsensor_noise(unsigned(v[0]));
        return "";
    }
    return usage;
}

}  // namespace

void gsensor_select(gsensor_chip chip) {
    st().chip = chip;
    if (st().up) attach();
}
gsensor_chip gsensor_selected() { return st().chip; }

void gsensor_script(std::vector<gsensor_step> steps) { mot().script = std::move(steps); }

void gsensor_shock(int x, int y, int z) {
    motion &m = mot();
    m.shock_on = true;
    m.shock_at = now();
    m.shock[0] = x, m.shock[1] = y, m.shock[2] = z;
}

void gsensor_noise(unsigned sigma_mg) { mot().sigma = sigma_mg; }

void gsensor_set_nack(bool on) {
    st().nack = on;
    if (st().dev && st().chip != gsensor_chip::none) {
        st().dev->nack = on;
        st().dev->acks_left = -1;
    }
}

void gsensor_set_nack_after(unsigned starts) {
    if (st().dev && st().chip != gsensor_chip::none) st().dev->acks_left = int(starts);
}

void gsensor_set_temperature_reg(uint8_t v) {
    st().temperature = v;
    if (auto *d = dynamic_cast<dmard07_dev *>(st().dev.get())) d->temperature = v;
}

unsigned gsensor_transfers() {
    const board_state &s = st();
    unsigned n = s.dev ? s.dev->transfers : 0;
    if (s.other && s.other != s.dev) n += s.other->transfers;
    return n;
}

void gsensor_transfers_clear() {
    if (st().dev) st().dev->transfers = 0;
    if (st().other) st().other->transfers = 0;
}

uint8_t gsensor_mir3da_reg(uint8_t reg) { return st().dev ? st().dev->reg(reg) : 0; }
unsigned gsensor_mir3da_soft_resets() { return st().dev ? st().dev->soft_resets : 0; }

void gsensor_now_mg(int *x, int *y, int *z) {
    int v[3];
    mot().at(now(), v);
    *x = v[0], *y = v[1], *z = v[2];
}

void gsensor_board_init(const board_config &) {
    st().up = true;
    attach();
    action_register("gsensor", "gsensor shock X Y Z | noise MG",
                    "shake the G-sensor: a step of X, Y, Z milli-g for one 100 ms poll period; "
                    "or Gaussian noise of MG milli-g on every axis (0 off)",
                    gsensor_action);
}

// A power cycle: the chip loses its registers (a MIR3DA must be initialised again); the motion
// of the car goes on.
void gsensor_board_reset() {
    if (st().dev) st().dev->power_on();
}

void gsensor_board_shutdown() {
    action_unregister("gsensor");
    st() = board_state{};
    mot() = motion{};
}

}  // namespace soc
