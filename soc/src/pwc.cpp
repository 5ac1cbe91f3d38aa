// The ADC (eight channels that tests set, converter start-up, compare interrupts) and the RTC /
// power controller (a seconds counter on virtual time, its load strobe and the alarm), sharing
// one register block. The counter survives power loss while the backup battery is present.
#include "soc/pwc.h"

#include <array>
#include <fstream>

#include "soc/bus.h"
#include "soc/clock.h"
#include "soc/ddrc.h"
#include "soc/vic.h"
#include "zq4/regs/ddrc.h"
#include "zq4/regs/pwc.h"

namespace soc {
namespace {

class pwc_model final : public device {
public:
    const char *name() const override { return "pwc"; }

    void reset() {
        adc_ctrl_ = adc_enable_ = 0;
        running_ = false;
        compare_.fill(0);
        timing_.fill(0);
        alarm_ = load_ = mode_ = strobe_ = ctrl_ = c8_ = d0_ = 0;
        pads_.fill(0);
        // The counter keeps its value across a reset (the battery holds it); a power loss
        // without the battery is handled by power_loss().
        rebase();
        update_compare();
    }

    // The counter runs on the virtual clock from base_time_, starting at base_count_.
    uint32_t counter() const {
        sim_time t = now();
        return base_count_ + uint32_t(t >= base_time_ ? (t - base_time_) / sec : 0);
    }
    void rebase() {
        base_count_ = counter_valid_ ? counter() : base_count_;
        base_time_ = now();
        counter_valid_ = true;
    }
    // Before the virtual clock starts again (power off): freeze the count.
    void freeze() { base_count_ = counter(); counter_valid_ = false; }
    void power_loss() { if (!battery_) base_count_ = 0; }

    uint32_t read(uint32_t off, unsigned width) override {
        if (width != 4) bus_bad_register(*this, off, width, false, 0);
        for (unsigned ch = 0; ch < ADC_CHANNELS; ch++) {
            if (off == ADC_DATA(ch)) return running_ ? channel_[ch] & 0xfff : 0;
            if (off == ADC_COMPARE(ch)) return compare_[ch];
        }
        switch (off) {
        case ADC_CTRL: return running_ && now() >= ready_at_ ? ADC_DONE : 0;
        case ADC_ENABLE: return adc_enable_;
        case RTC_TIMING0: return timing_[0];
        case RTC_TIMING1: return timing_[1];
        case RTC_TIMING2: return timing_[2];
        case RTC_ALARM: return alarm_;
        case RTC_LOAD: return load_;
        case RTC_COUNTER: return counter();
        case RTC_ALARM_READ: return alarm_;
        case RTC_MODE: return mode_;
        case RTC_STROBE: return strobe_;
        case RTC_STATUS: return (ctrl_ & RTC_CTRL_ALARM) ? RTC_STATUS_ALARM : 0;
        case RTC_CTRL: return ctrl_;
        case RTC_WORD_C8: return c8_;
        case RTC_WORD_D0: return d0_;
        case PWC_PAD_A:
        case PWC_PAD_B: return pads_[pad_index(off)];
        case PWC_POWER_CTRL: return 0;
        default:
            if (is_pad_range(off)) return pads_[pad_index(off)];
            bus_bad_register(*this, off, width, false, 0);
        }
    }

    void write(uint32_t off, uint32_t v, unsigned width) override {
        if (width != 4) bus_bad_register(*this, off, width, true, v);
        for (unsigned ch = 0; ch < ADC_CHANNELS; ch++) {
            if (off == ADC_COMPARE(ch)) { compare_[ch] = v; update_compare(); return; }
            if (off == ADC_DATA(ch)) bus_bad_register(*this, off, width, true, v);
        }
        switch (off) {
        case ADC_CTRL:
            adc_ctrl_ = v;
            if (v == ADC_CMD_START && adc_enable_) {
                running_ = true;
                ready_at_ = now() + 20 * us;   // the first conversion round
            } else if (v != ADC_CMD_START) {
                running_ = false;
            }
            update_compare();
            return;
        case ADC_ENABLE: adc_enable_ = v; return;
        case RTC_TIMING0: timing_[0] = v; return;
        case RTC_TIMING1: timing_[1] = v; return;
        case RTC_TIMING2: timing_[2] = v; return;
        case RTC_ALARM: alarm_ = v; return;
        case RTC_LOAD: load_ = v; return;
        case RTC_MODE: mode_ = v; return;
        case RTC_STROBE:
            // The falling edge loads the counter, while time writes are enabled.
            if (strobe_ && !v && (ctrl_ & RTC_CTRL_WRITE)) {
                base_count_ = load_;
                base_time_ = now();
            }
            strobe_ = v;
            return;
        case RTC_CTRL: ctrl_ = v; return;
        case RTC_WORD_C8: c8_ = v; return;
        case RTC_WORD_D0: d0_ = v; return;
        case PWC_PAD_A:
        case PWC_PAD_B: pads_[pad_index(off)] = v; return;
        case PWC_POWER_CTRL:
            if (v & PWC_CORE_OFF) power_down();
            return;
        case RTC_COUNTER:
        case RTC_ALARM_READ:
        case RTC_STATUS: return;   // read only
        default:
            if (is_pad_range(off)) {
                pads_[pad_index(off)] = v;
                return;
            }
            bus_bad_register(*this, off, width, true, v);
        }
    }

    void set_channel(unsigned ch, uint32_t v) { channel_[ch] = v & 0xfff; update_compare(); }
    uint32_t channel(unsigned ch) const { return channel_[ch]; }

    void update_compare() {
        bool on = false;
        for (unsigned ch = 0; ch < ADC_CHANNELS && running_; ch++) {
            uint32_t c = compare_[ch], s = channel_[ch];
            if ((c & ADC_CMP_ABOVE) && s > (c & 0x7fff)) on = true;
            if ((c & ADC_CMP_BELOW) && s < ((c >> 15) & 0x7fff)) on = true;
        }
        vic_set_line(ADC_COMPARE_LINE, on);
    }

    std::array<uint32_t, ADC_CHANNELS> channel_ = {4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095};
    bool battery_ = true;
    bool counter_valid_ = false;
    uint32_t base_count_ = 0;
    sim_time base_time_ = 0;

private:
    uint32_t adc_ctrl_ = 0, adc_enable_ = 0;
    bool running_ = false;
    sim_time ready_at_ = 0;
    std::array<uint32_t, ADC_CHANNELS> compare_{};
    std::array<uint32_t, 3> timing_{};
    uint32_t alarm_ = 0, load_ = 0, mode_ = 0, strobe_ = 0, ctrl_ = 0, c8_ = 0, d0_ = 0;
    // Pad-control words: kept and read back.
    static bool is_pad_range(uint32_t off) {
        return !(off & 3) && off >= PWC_PADS_FIRST && off < PWC_PADS_FIRST + 4 * PWC_PADS_COUNT;
    }
    static unsigned pad_index(uint32_t off) {
        return off == PWC_PAD_A ? 0 : off == PWC_PAD_B ? 1 : 2 + (off - PWC_PADS_FIRST) / 4;
    }
    std::array<uint32_t, 2 + PWC_PADS_COUNT> pads_{};
};

pwc_model &pwc() {
    static pwc_model m;
    return m;
}

std::string state_file;

void load_state() {
    if (state_file.empty()) return;
    std::ifstream f(state_file);
    uint32_t count = 0;
    int battery = 1;
    if (f >> count >> battery) {
        pwc().battery_ = battery != 0;
        pwc().base_count_ = pwc().battery_ ? count : 0;
    }
}

void save_state() {
    if (state_file.empty()) return;
    std::ofstream f(state_file, std::ios::trunc);
    f << pwc().counter() << ' ' << (pwc().battery_ ? 1 : 0) << '\n';
}

}  // namespace

void adc_set_channel(unsigned ch, uint32_t value) { if (ch < ADC_CHANNELS) pwc().set_channel(ch, value); }
uint32_t adc_channel(unsigned ch) { return ch < ADC_CHANNELS ? pwc().channel(ch) : 0; }

uint32_t rtc_counter() { return pwc().counter(); }
void rtc_set_battery(bool present) { pwc().battery_ = present; }
bool rtc_battery() { return pwc().battery_; }

void pwc_board_init(const board_config &cfg) {
    state_file = cfg.state_dir.empty() ? std::string() : cfg.state_dir + "/rtc.state";
    // A new board: a counter at 0 with its battery in, unless the state file says otherwise.
    pwc().battery_ = true;
    pwc().base_count_ = 0;
    pwc().channel_.fill(4095);   // nothing on the inputs: the top of the range
    load_state();
    pwc().counter_valid_ = false;   // a new power-on: the virtual clock starts again
    pwc().reset();
    bus_map(PWC_BASE, PWC_WINDOW, &pwc());
}

// A power cycle goes through board_reset after the DRAM is lost; a plain reset keeps the
// counter either way. Both keep running from the same count.
void pwc_board_reset() { pwc().reset(); }

void pwc_board_shutdown() {
    bus_unmap(&pwc());
    pwc().freeze();
    pwc().power_loss();
    save_state();
    vic_set_line(ADC_COMPARE_LINE, false);
}

}  // namespace soc
