// The OV4689 sensor model (see soc/ov4689.h).
#include "soc/ov4689.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "soc/actions.h"
#include "soc/clk.h"
#include "soc/clock.h"
#include "soc/dsp_model.h"
#include "soc/gpio.h"
#include "soc/idc.h"

namespace soc {
namespace {

constexpr uint16_t REG_STREAM = 0x0100, REG_SOFT_RESET = 0x0103, REG_GROUP = 0x3208;
constexpr uint16_t REG_HDR = 0x3841;
// The exposures and gains: the first (long) and, in HDR, the second (short) exposure of a frame.
constexpr uint16_t REG_EXP1 = 0x3500, REG_EXP2 = 0x350a;
constexpr uint16_t REG_AGAIN1 = 0x3508, REG_AGAIN2 = 0x350e;
constexpr uint16_t REG_DGAIN1 = 0x500c, REG_DGAIN2 = 0x5012;
constexpr size_t frames_kept = 256;

// One register write held back by a group: recorded in groups_, moved to launched_ by a launch,
// and carried out by apply().
struct latched {
    uint16_t reg;
    uint8_t value;
};

// Bus bytes go through write() to store(), which applies them at once or records them in an open
// group. Launched groups wait in launched_ until frame_start(), which re-posts itself once per
// frame period while streaming and fills the frame list that the exposure callbacks read.
class ov4689_chip final : public i2c_device {
public:
    ov4689_chip() { power_on(); }

    void power_on() {
        // Stopping first cancels the posted frame event and tells the DSP side. The logs, the
        // frame lists and the NACK and garbage switches are left alone here; board_reset() clears
        // those.
        stream(false);
        regs_.fill(0);
        regs_[0x300a] = 0x46;   // chip id 0x4688
        regs_[0x300b] = 0x88;
        regs_[0x3508] = 0x00;
        regs_[0x3509] = 0x80;   // analog gain 1.0
        regs_[0x350f] = 0x80;   // the second exposure's, in HDR
        for (uint16_t r = 0x500c; r <= 0x5017; r += 2) regs_[r] = 0x04;   // digital gains 1.0
        for (auto &g : groups_) g.clear();
        recording_ = -1;
        launched_.clear();
        exp_prev_ = exp2_prev_ = 0;
    }

    bool start(uint16_t, bool read) override {
        // The countdown runs on reads and writes alike, and on a START that is then refused for
        // lack of power or clock.
        if (nack_after_ && !--nack_after_) nack_ = true;
        selected_ = false;
        if (nack_ || !powered()) return false;
        selected_ = true;
        flush();
        // A read START keeps pos_, so a register address written before a repeated START selects
        // where the read begins. A write START expects two address bytes again.
        if (!read) sub_n_ = 0;
        return true;
    }
    // Bytes after an address the chip did not acknowledge are not its own.
    bool write(uint8_t byte) override {
        if (!selected_) return false;
        if (sub_n_ < 2) {
            // The address comes high byte first: 0x35 gives 0x3500, then 0x01 gives 0x3501. Bytes
            // after these two are data.
            pos_ = uint16_t(sub_n_ == 0 ? byte << 8 : (pos_ & 0xff00) | byte);
            sub_n_++;
            return true;
        }
        pending_.push_back({0, true, pos_, byte});
        store(pos_, byte);
        // The address steps on after each data byte, so one transaction can fill consecutive
        // registers. Being 16 bits wide it wraps from 0xffff to 0 and stays inside regs_.
        pos_++;
        return true;
    }
    uint8_t read(bool) override {
        if (!selected_) return 0xff;
        // Garbage replaces just the byte sent: regs_ is untouched, and the log records what the
        // reader really got.
        const uint8_t v = garbage_ ? next_garbage() : regs_[pos_];
        pending_.push_back({0, false, pos_, v});
        pos_++;
        return v;
    }
    void stop() override {
        flush();
        sub_n_ = 0;
        selected_ = false;
    }
    bool set_nack(bool on) override {
        nack_ = on;
        // Drops a countdown left by set_nack_after(), which would otherwise turn the refusals on
        // later.
        nack_after_ = 0;
        return true;
    }
    void set_nack_after(unsigned starts) {
        nack_ = starts == 0;
        // One is added because start() decrements before it tests: with 3 the counter starts at 4,
        // three STARTs pass, and the fourth and later ones are refused. With 0 the refusal begins
        // at once.
        nack_after_ = starts ? starts + 1 : 0;
    }

    // A new board: the reset line's history starts again.
    void board_reset() {
        power_on();
        sub_n_ = 0;
        pending_.clear();
        reset_seen_ = 0;
        nack_ = garbage_ = false;
        nack_after_ = 0;
        log.clear();
        frames.clear();
        before.clear();
    }

    uint8_t reg(uint16_t r) const { return regs_[r]; }
    bool streaming() const { return streaming_; }
    void set_garbage(bool on) { garbage_ = on; }

    double input_hz() const { return rct_sensor_pll_hz(); }
    bool hdr() const { return regs_[REG_HDR] == 0x03; }
    uint32_t line_length() const { return 4u * reg16(0x380c); }
    uint32_t frame_length() const { return reg16(0x380e) * (hdr() ? 2u : 1u); }
    // line_length() is in clocks of 20 times the input clock. For instance, 2400 in 0x380c is 9600
    // clocks; at a 24 MHz input (480 MHz) a row takes 20000 ns. With no input clock the result is
    // 0 instead of a division by zero.
    double row_time_ns() const {
        const double hz = input_hz();
        return hz > 0 ? line_length() * 1e9 / (hz * 20) : 0;
    }
    uint64_t period_ns() const {
        if (!streaming_) return 0;
        // Rounded to the nearest ns. With 20000 ns rows and 1600 in 0x380e a frame lasts 32 ms, or
        // 64 ms in HDR, where frame_length() doubles.
        return uint64_t(row_time_ns() * frame_length() + 0.5);
    }

    // 0x3820 bits 1-2 flip the picture vertically; 0x3821 bits 1-2 mirror it (this board's
    // optics show it unturned with the mirror on and the flip off).
    unsigned orientation() const {
        // Bit 0 is set when flipped, bit 1 when not mirrored. 0x3820 = 0 with 0x3821 = 6 gives 0;
        // the zeros after power-on give 2.
        return ((regs_[0x3820] & 6) ? 1u : 0u) | ((regs_[0x3821] & 6) ? 0u : 2u);
    }

    std::vector<ov4689_txn> log;
    std::vector<ov4689_frame> frames, before;

private:
    uint16_t reg16(uint16_t r) const { return uint16_t(regs_[r] << 8 | regs_[uint16_t(r + 1)]); }
    uint32_t exposure_word(uint16_t at = REG_EXP1) const {
        // A 20-bit value over three registers whose low 4 bits are a fraction of a line, dropped
        // here: 0x00, 0x64, 0x00 is 0x6400, which is 1600 lines.
        return (uint32_t(regs_[at] & 0x0f) << 16 | uint32_t(regs_[at + 1]) << 8 | regs_[at + 2]) >> 4;
    }
    // Fixed point: 128 is an analog gain of 1.0 and 1024 a digital gain of 1.0. Analog 0x0180
    // (3.0) with digital 0x0800 (2.0) gives 6.0.
    double gain(uint16_t analog_at = REG_AGAIN1, uint16_t digital_at = REG_DGAIN1) const {
        const double analog = (reg16(analog_at) & 0x7ff) / 128.0;
        const double digital = (reg16(digital_at) & 0xfff) / 1024.0;
        return analog * digital;
    }

    // The reset line and the input clock: a reset pulse since the last look resets the chip.
    bool powered() {
        bool pulsed = false;
        for (const gpio_change &c : gpio_history(ov4689_reset_gpio))
            if (c.at >= reset_seen_ && !c.level) pulsed = true;
        // The next look begins one tick later, so a low level found now does not reset the chip a
        // second time. This runs from start(), so a pulse takes effect when the chip is next
        // addressed.
        reset_seen_ = now() + 1;
        if (pulsed) power_on();
        return gpio_pin_level(ov4689_reset_gpio) && input_hz() > 0;
    }

    void store(uint16_t r, uint8_t v) {
        // The group register is handled before the recording test; otherwise the write that ends
        // or launches a group would itself be recorded and the group could not be closed.
        if (r == REG_GROUP) {
            group(v);
            return;
        }
        if (recording_ >= 0) {
            // While a group records, regs_ keeps the old value, so a read returns that until the
            // launch.
            groups_[recording_].push_back({r, v});
            return;
        }
        apply(r, v);
    }
    void apply(uint16_t r, uint8_t v) {
        if (r == REG_SOFT_RESET) {
            if (v & 1) power_on();
            return;   // reads back 0
        }
        regs_[r] = v;
        if (r == REG_STREAM) stream(v & 1);
    }
    // 0x3208: bits 3-0 the group, bits 7-4 0 hold start, 1 hold end, 0xe quick launch, 0xa
    // delayed launch (the same here: at the next frame boundary).
    void group(uint8_t v) {
        // For instance, 0x01 starts recording group 1, 0x11 ends it and 0xa1 launches it. Group
        // numbers past the four kept are ignored.
        const unsigned g = v & 0x0f, op = v >> 4;
        if (g >= groups_.size()) return;
        if (op == 0x0) {
            groups_[g].clear();
            recording_ = int(g);
        } else if (op == 0x1) {
            if (recording_ == int(g)) recording_ = -1;
        } else if (op == 0xe || op == 0xa) {
            if (recording_ == int(g)) recording_ = -1;
            // Appended in launch order, so when two groups set the same register before one
            // boundary, the later launch wins.
            for (const latched &l : groups_[g]) launched_.push_back(l);
            groups_[g].clear();
            // Without a stream there is no frame boundary to wait for, so the values take effect
            // now.
            if (!streaming_) launch();
        }
    }
    void launch() {
        std::vector<latched> l;
        // The list is emptied before it is walked, because apply() can come back to it: a soft
        // reset clears launched_, and a stream start runs frame_start(), which calls launch()
        // again.
        l.swap(launched_);
        for (const latched &x : l) apply(x.reg, x.value);
    }

    void stream(bool on) {
        // Writing the state already in force neither restarts the frame numbers nor disturbs the
        // posted boundary.
        if (on == streaming_) return;
        streaming_ = on;
        cancel(frame_ev_);
        frame_ev_ = 0;
        dsp_vin_mipi_stream(on);
        if (!on) return;
        // The stream before this one stays listed apart (a still's own stream, once the preview's
        // has restarted).
        before.swap(frames);
        frames.clear();
        frame_n_ = 0;
        // The first frame has no earlier boundary to take its exposure from, so it uses the values
        // set when the stream starts.
        exp_prev_ = exposure_word();
        exp2_prev_ = exposure_word(REG_EXP2);
        frame_start();
    }
    // A frame boundary: launched values take effect; the frame that starts was exposed with the
    // exposure set before the previous boundary and reads out with the gain now set.
    void frame_start() {
        frame_ev_ = 0;
        launch();
        // A launched write may have stopped the stream or reset the chip.
        if (!streaming_) return;
        // With 1000 lines set and 500 launched at this boundary, the frame starting now still
        // reports 1000 and the next one 500, while a gain launched together with it shows in this
        // frame already.
        const uint32_t lines = exp_prev_, lines2 = exp2_prev_;
        exp_prev_ = exposure_word();
        exp2_prev_ = exposure_word(REG_EXP2);
        const double row_s = row_time_ns() * (hdr() ? 2 : 1) / 1e9;
        ov4689_frame f{frame_n_++, now(), lines, lines * row_s, gain()};
        // HDR: the second exposure of the stack, with its own gains.
        if (hdr()) f.short_lines = lines2, f.short_s = lines2 * row_s, f.short_gain = gain(REG_AGAIN2, REG_DGAIN2);
        frames.push_back(f);
        if (frames.size() > frames_kept) frames.erase(frames.begin());
        // Taken after launch(), so a new frame length already applies to the frame that starts
        // here. A period of 0 posts no further boundary.
        const uint64_t p = period_ns();
        if (p) frame_ev_ = post_after(p, [this] { frame_start(); });
    }

    // A transaction is logged once it is whole: at the STOP or the repeated START.
    void flush() {
        for (ov4689_txn t : pending_) {
            // The bytes of a transaction share one time, that of its end, not of their own
            // transfer.
            t.t_ns = now();
            log.push_back(t);
        }
        pending_.clear();
    }
    uint8_t next_garbage() {
        // A linear congruential generator with a fixed seed, so runs repeat: the first byte is
        // 0xc6. Bits 16-23 are used since the low bits of such a generator repeat after short
        // cycles.
        garbage_state_ = garbage_state_ * 1103515245u + 12345u;
        return uint8_t(garbage_state_ >> 16);
    }

    std::array<uint8_t, 65536> regs_{};
    std::array<std::vector<latched>, 4> groups_;
    std::vector<latched> launched_;
    std::vector<ov4689_txn> pending_;
    // The group being recorded, 0 to 3, or -1 for none.
    int recording_ = -1;
    uint16_t pos_ = 0;
    unsigned sub_n_ = 0;
    bool nack_ = false, garbage_ = false, streaming_ = false, selected_ = false;
    uint32_t exp_prev_ = 0, exp2_prev_ = 0, garbage_state_ = 1;
    unsigned nack_after_ = 0;
    uint64_t frame_n_ = 0;
    // The earliest time whose reset-line changes have not been looked at yet.
    sim_time reset_seen_ = 0;
    event_id frame_ev_ = 0;
};

// Empty before ov4689_board_init() and after ov4689_board_shutdown(), which is why the functions
// below test it first.
std::shared_ptr<ov4689_chip> &chip() {
    static std::shared_ptr<ov4689_chip> c;
    return c;
}

uint64_t sensor_period() { return chip() ? chip()->period_ns() : 0; }

// The last frame that started at or before t (none while not streaming).
const ov4689_frame *frame_at(uint64_t t) {
    if (!chip() || !chip()->streaming()) return nullptr;
    const std::vector<ov4689_frame> &f = chip()->frames;
    // Searched from the newest. A time before the oldest frame kept finds nothing, and the
    // exposure then counts as 0.
    for (auto it = f.rbegin(); it != f.rend(); ++it)
        if (it->start_ns <= t) return &*it;
    return nullptr;
}
// Its exposure x gain, and the same of its second (short) exposure: 0 outside HDR.
double sensor_exposure_at(uint64_t t) {
    const ov4689_frame *f = frame_at(t);
    return f ? f->exposure_s * f->gain : 0;
}
double sensor_short_exposure_at(uint64_t t) {
    const ov4689_frame *f = frame_at(t);
    return f ? f->short_s * f->short_gain : 0;
}

}  // namespace

const std::vector<ov4689_txn> &ov4689_log() {
    // Static, so that the reference returned without a chip stays valid.
    static const std::vector<ov4689_txn> none;
    return chip() ? chip()->log : none;
}
void ov4689_log_clear() {
    if (chip()) chip()->log.clear();
}
uint8_t ov4689_reg(uint16_t reg) { return chip() ? chip()->reg(reg) : 0; }
bool ov4689_streaming() { return chip() && chip()->streaming(); }
const std::vector<ov4689_frame> &ov4689_frames() {
    static const std::vector<ov4689_frame> none;
    return chip() ? chip()->frames : none;
}
uint64_t ov4689_frame_period_ns() { return sensor_period(); }
double ov4689_row_time_ns() { return chip() ? chip()->row_time_ns() : 0; }
void ov4689_set_nack(bool on) {
    if (chip()) chip()->set_nack(on);
}
// Takes the same path as bus traffic: it is logged, counts towards the NACK countdown and can be
// refused. True means the bytes were acknowledged; with a group recording, the value still waits
// for its launch.
bool ov4689_write_reg(uint16_t reg, uint8_t value) {
    if (!chip() || !chip()->start(ov4689_addr, false)) return false;
    const bool ok = chip()->write(uint8_t(reg >> 8)) && chip()->write(uint8_t(reg)) && chip()->write(value);
    chip()->stop();
    return ok;
}
void ov4689_set_nack_after(unsigned starts) {
    if (chip()) chip()->set_nack_after(starts);
}
void ov4689_set_garbage_reads(bool on) {
    if (chip()) chip()->set_garbage(on);
}

void ov4689_board_init(const board_config &) {
    chip() = std::make_shared<ov4689_chip>();
    idc_attach(ov4689_idc_bus, ov4689_addr, false, chip());
    dsp_vin_sensor s;
    // The callbacks look the chip up through chip() at each call instead of holding a pointer, so
    // they give 0 once it is gone.
    s.period_ns = sensor_period;
    s.exposure_at = sensor_exposure_at;
    s.short_exposure_at = sensor_short_exposure_at;
    s.orientation = [] { return chip() ? chip()->orientation() : 0u; };
    // Its output window starts on a blue row and column: blue-green / green-red.
    s.bayer = [] { return 1u; };
    dsp_vin_set_sensor(s);
    action_register("ov4689", "ov4689 garbage on|off | ov4689 frames [before] [N]",
                    "make the image sensor's register reads return garbage, or not; list the last N (default 256) "
                    "frames it sent (before: those of the stream before the current one): number, start in ns, "
                    "exposure lines, exposure in s, gain",
                    [](const std::vector<std::string> &args, std::string &out) -> std::string {
                        std::vector<std::string> a = args;
                        const bool prev = a.size() >= 2 && a[0] == "frames" && a[1] == "before";
                        if (a.size() >= 1 && a[0] == "frames" && a.size() <= (prev ? 3u : 2u)) {
                            static const std::vector<ov4689_frame> none;
                            const std::vector<ov4689_frame> &f = prev ? (chip() ? chip()->before : none) : ov4689_frames();
                            // With "before" removed, both forms have the count in a[1]: "frames
                            // before 5" becomes "frames 5".
                            if (prev) a.erase(a.begin() + 1);
                            size_t n = a.size() == 2 ? size_t(std::strtoul(a[1].c_str(), nullptr, 10)) : f.size();
                            // Capped so that f.size() - n below cannot wrap round.
                            if (n > f.size()) n = f.size();
                            char line[128];
                            for (size_t i = f.size() - n; i < f.size(); i++) {
                                std::snprintf(line, sizeof line, "ov4689 frame %llu %llu %u %.6f %.4f\n",
                                              static_cast<unsigned long long>(f[i].n),
                                              static_cast<unsigned long long>(f[i].start_ns), f[i].exposure_lines,
                                              f[i].exposure_s, f[i].gain);
                                out += line;
                            }
                            return "";
                        }
                        if (!a.empty() && a[0] == "frames") return "usage: ov4689 frames [before] [N]";
                        if (a.size() != 2 || a[0] != "garbage" || (a[1] != "on" && a[1] != "off"))
                            return "usage: ov4689 garbage on|off";
                        ov4689_set_garbage_reads(a[1] == "on");
                        return "";
                    });
}

void ov4689_board_reset() {
    // The chip object stays, so its bus attachment and the sensor callbacks remain in force.
    if (chip()) chip()->board_reset();
}

void ov4689_board_shutdown() {
    action_unregister("ov4689");
    dsp_vin_set_sensor(dsp_vin_sensor{});
    // Cancels the posted frame event, whose callback holds a bare pointer to the chip, before the
    // reference is dropped.
    if (chip()) chip()->power_on();
    chip().reset();
}

}  // namespace soc
