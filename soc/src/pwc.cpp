// The ADC (eight channels that tests set, converter start-up, compare interrupts) and the RTC /
// power controller (a seconds counter on virtual time, its load strobe and the alarm; the
// battery-domain status of a forced power-off, the main battery level and the wake-up sources;
// seven sequence pins and the GPIO pull banks), sharing one register block. The counter and the
// battery-domain flags survive power loss while the backup battery is present.
#include "soc/pwc.h"

#include <array>
#include <fstream>

#include "soc/actions.h"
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
        adc_ctrl_ = adc_enable_ = adc_pads_ = 0;
        running_ = false;
        compare_.fill(0);
        timing_.fill(0);
        alarm_ = load_ = mode_ = strobe_ = ctrl_ = c8_ = d0_ = 0;
        pads_.fill(0);
        wkup_enable_ = 0;
        seq_pins_ = 0;
        pull_enable_.fill(0);
        pull_dir_.fill(0);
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
    void power_loss() {
        if (battery_) return;
        base_count_ = 0;
        power_lost_ = true;
        forced_off_ = false;
        wkup_status_ = 0;
    }

    uint32_t read(uint32_t off, unsigned width) override {
        if (width != 4) bus_bad_register(*this, off, width, false, 0);
        switch (off) {
        case ADC_CTRL: return running_ && now() >= ready_at_ ? ADC_DONE : 0;
        case ADC_ENABLE: return adc_enable_;
        case ADC_PAD_ENABLE: return adc_pads_;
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
        case RTC_POWER_STATUS: return power_lost_ ? RTC_POWER_LOST : 0;
        case RTC_POWER_CLEAR: return 0;
        case PWC_PAD_A:
        case PWC_PAD_B: return pads_[pad_index(off)];
        case PWC_POWER_CTRL: return 0;
        case PWC_FORCED_OFF: return forced_off_ ? 1 : 0;
        case PWC_BATTERY: return battery_low_ ? PWC_BATTERY_LOW : 0;
        case PWC_WKUP_STATUS: return wkup_status_;
        case PWC_WKUP_CLEAR: return 0;
        case PWC_WKUP_ENABLE: return wkup_enable_;
        default: break;
        }
        // Checked after the plain registers: the ADC polls its control word far more often.
        if (int ch = data_channel(off); ch >= 0) return running_ ? channel_[ch] & 0xfff : 0;
        if (int ch = compare_channel(off); ch >= 0) return compare_[ch];
        if (int pin = seq_pin(off); pin >= 0) return seq_pins_ >> pin & 1u;
        if (uint32_t *w = pull_word(off)) return *w;
        if (is_pad_range(off)) return pads_[pad_index(off)];
        bus_bad_register(*this, off, width, false, 0);
    }

    void write(uint32_t off, uint32_t v, unsigned width) override {
        if (width != 4) bus_bad_register(*this, off, width, true, v);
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
        case ADC_PAD_ENABLE: adc_pads_ = v; return;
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
        case RTC_POWER_CLEAR:
            if (v & RTC_POWER_LOST_CLEAR) power_lost_ = false;
            return;
        case PWC_PAD_A:
        case PWC_PAD_B: pads_[pad_index(off)] = v; return;
        case PWC_POWER_CTRL:
            if (v & PWC_CORE_OFF) {
                forced_off_ = false;   // this power-off was the firmware's own
                power_down();
            }
            return;
        case PWC_WKUP_CLEAR: wkup_status_ &= ~v; return;
        case PWC_WKUP_ENABLE: wkup_enable_ = v & PWC_WKUP_MASK; return;
        case RTC_COUNTER:
        case RTC_ALARM_READ:
        case RTC_STATUS:
        case RTC_POWER_STATUS:
        case PWC_FORCED_OFF:
        case PWC_BATTERY:
        case PWC_WKUP_STATUS: return;   // read only
        default: break;
        }
        if (int ch = compare_channel(off); ch >= 0) {
            compare_[ch] = v;
            update_compare();
            return;
        }
        if (data_channel(off) >= 0) bus_bad_register(*this, off, width, true, v);
        if (int pin = seq_pin(off); pin >= 0) {
            if (v & 1u) {
                const uint32_t m = 1u << pin;
                seq_pins_ = off == PWC_SEQ_SET(uint32_t(pin)) ? seq_pins_ | m : seq_pins_ & ~m;
            }
            return;
        }
        if (uint32_t *w = pull_word(off)) {
            *w = v;
            return;
        }
        if (is_pad_range(off)) {
            pads_[pad_index(off)] = v;
            return;
        }
        bus_bad_register(*this, off, width, true, v);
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
    // The battery domain: kept across a power loss while the backup battery is in.
    bool power_lost_ = true;    // a new chip: its time was never set
    bool forced_off_ = false;
    uint32_t wkup_status_ = 0;
    // The main battery's level, an input of the board.
    bool battery_low_ = false;
    uint32_t seq_pins_ = 0;
    uint32_t wkup_enable_ = 0;
    uint32_t base_count_ = 0;
    sim_time base_time_ = 0;

private:
    uint32_t adc_ctrl_ = 0, adc_enable_ = 0, adc_pads_ = 0;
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

    // Channels 0-3 and 4-7 sit in two runs of words (zq4/regs/pwc.h).
    static int channel_in(uint32_t off, uint32_t low_run, uint32_t high_run) {
        if (off & 3) return -1;
        if (off - low_run < 16) return int((off - low_run) / 4);
        if (off - high_run < 16) return int(4 + (off - high_run) / 4);
        return -1;
    }
    static int data_channel(uint32_t off) { return channel_in(off, ADC_DATA(0), ADC_DATA(4)); }
    static int compare_channel(uint32_t off) { return channel_in(off, ADC_COMPARE(0), ADC_COMPARE(4)); }
    static int seq_pin(uint32_t off) {
        if (off & 3 || off < PWC_SEQ_SET(0) || off >= PWC_SEQ_SET(PWC_SEQ_PINS)) return -1;
        return int((off - PWC_SEQ_SET(0)) / 8);
    }
    uint32_t *pull_word(uint32_t off) {
        if (off & 3) return nullptr;
        if (off >= PWC_PULL_ENABLE(0) && off < PWC_PULL_ENABLE(PWC_PULL_WORDS))
            return &pull_enable_[(off - PWC_PULL_ENABLE(0)) / 4];
        if (off >= PWC_PULL_DIR(0) && off < PWC_PULL_DIR(PWC_PULL_WORDS))
            return &pull_dir_[(off - PWC_PULL_DIR(0)) / 4];
        return nullptr;
    }

public:
    std::array<uint32_t, PWC_PULL_WORDS> pull_enable_{}, pull_dir_{};
};

pwc_model &pwc() {
    static pwc_model m;
    return m;
}

std::string state_file;

// One line: the counter, the backup battery, then the battery domain's flags (power lost,
// forced off, wake-up sources). A file of an older board has the first two only.
void load_state() {
    if (state_file.empty()) return;
    std::ifstream f(state_file);
    uint32_t count = 0;
    int battery = 1;
    if (f >> count >> battery) {
        pwc_model &m = pwc();
        m.battery_ = battery != 0;
        m.base_count_ = m.battery_ ? count : 0;
        int lost = 0, forced = 0;
        uint32_t wkup = 0;
        if (f >> lost >> forced >> wkup) {
            m.power_lost_ = lost != 0;
            m.forced_off_ = forced != 0;
            m.wkup_status_ = wkup & PWC_WKUP_MASK;
        } else {
            m.power_lost_ = !m.battery_;
        }
    }
}

void save_state() {
    if (state_file.empty()) return;
    std::ofstream f(state_file, std::ios::trunc);
    const pwc_model &m = pwc();
    f << m.counter() << ' ' << (m.battery_ ? 1 : 0) << ' ' << (m.power_lost_ ? 1 : 0) << ' '
      << (m.forced_off_ ? 1 : 0) << ' ' << m.wkup_status_ << '\n';
}

// Holding the PWC_WKUP (power) key this long makes the power controller cut the power itself.
constexpr sim_time forced_off_hold = 16 * sec;
event_id long_press = 0;

const struct {
    const char *name;
    uint32_t bit;
} wake_sources[] = {{"usb", PWC_WKUP_USB}, {"sd", PWC_WKUP_SDCARD}, {"eth", PWC_WKUP_ETHERNET}};

std::string pwc_action(const std::vector<std::string> &args, std::string &out) {
    const std::string usage = "usage: pwc battery low|ok | wakeup usb|sd|eth | pins";
    if (args.size() == 2 && args[0] == "battery" && (args[1] == "low" || args[1] == "ok")) {
        pwc_set_battery_low(args[1] == "low");
        return "";
    }
    if (args.size() == 2 && args[0] == "wakeup") {
        for (const auto &w : wake_sources)
            if (args[1] == w.name) {
                if (!pwc_wake_up(w.bit)) return std::string("wake-up by ") + w.name + " is not enabled";
                return "";
            }
        return usage;
    }
    if (args.size() == 1 && args[0] == "pins") {
        out += "sequence pins:";
        for (unsigned p = 0; p < PWC_SEQ_PINS; p++) out += (pwc_seq_pins() >> p & 1u) ? " 1" : " 0";
        out += "\n";
        return "";
    }
    return usage;
}

}  // namespace

void adc_set_channel(unsigned ch, uint32_t value) { if (ch < ADC_CHANNELS) pwc().set_channel(ch, value); }
uint32_t adc_channel(unsigned ch) { return ch < ADC_CHANNELS ? pwc().channel(ch) : 0; }

uint32_t rtc_counter() { return pwc().counter(); }
void rtc_set_battery(bool present) { pwc().battery_ = present; }
bool rtc_battery() { return pwc().battery_; }
bool rtc_power_lost() { return pwc().power_lost_; }

void pwc_set_battery_low(bool low) { pwc().battery_low_ = low; }
bool pwc_forced_off() { return pwc().forced_off_; }
uint32_t pwc_seq_pins() { return pwc().seq_pins_; }
uint32_t pwc_pull_enable(unsigned word) { return word < PWC_PULL_WORDS ? pwc().pull_enable_[word] : 0; }
uint32_t pwc_pull_dir(unsigned word) { return word < PWC_PULL_WORDS ? pwc().pull_dir_[word] : 0; }

bool pwc_wake_up(uint32_t source) {
    pwc_model &m = pwc();
    if (!(m.wkup_enable_ & source)) return false;
    m.wkup_status_ |= source & PWC_WKUP_MASK;
    return true;
}

void pwc_power_key(bool pressed) {
    if (long_press) cancel(long_press);
    long_press = 0;
    if (!pressed) return;
    long_press = post_after(forced_off_hold, [] {
        long_press = 0;
        pwc().forced_off_ = true;
        power_down();
    });
}

void pwc_board_init(const board_config &cfg) {
    state_file = cfg.state_dir.empty() ? std::string() : cfg.state_dir + "/rtc.state";
    pwc_model &m = pwc();
    // A new board: a counter at 0 with its battery in and its time never set, unless the state
    // file says otherwise.
    m.battery_ = true;
    m.base_count_ = 0;
    m.power_lost_ = true;
    m.forced_off_ = false;
    m.wkup_status_ = 0;
    m.battery_low_ = false;
    m.channel_.fill(4095);   // nothing on the inputs: the top of the range
    load_state();
    m.counter_valid_ = false;   // a new power-on: the virtual clock starts again
    m.reset();
    long_press = 0;
    bus_map(PWC_BASE, PWC_WINDOW, &m);
    action_register("pwc", "pwc battery low|ok | wakeup usb|sd|eth | pins",
                    "the power controller: the main battery's level, a wake-up source (when its "
                    "wake-up is enabled), the sequence pins' levels",
                    pwc_action);
}

// A power cycle goes through board_reset after the DRAM is lost; a plain reset keeps the
// counter either way. Both keep running from the same count.
void pwc_board_reset() { pwc().reset(); }

void pwc_board_shutdown() {
    action_unregister("pwc");
    if (long_press) cancel(long_press);
    long_press = 0;
    bus_unmap(&pwc());
    pwc().freeze();
    pwc().power_loss();
    save_state();
    vic_set_line(ADC_COMPARE_LINE, false);
}

}  // namespace soc
