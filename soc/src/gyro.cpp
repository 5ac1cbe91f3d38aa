// The digital gyro model and the shake of the camera.
#include "soc/gyro.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "soc/actions.h"
#include "soc/gpio.h"
#include "soc/idc.h"
#include "zq4/regs/gyro.h"

namespace soc {
namespace {

// Simulates a camera shaken along a sine and a two-axis gyro that measures it. shake_set() stores
// the motion, and shake_rate() gives its angular speed, which the device samples with bias and
// noise when the first data byte is read over IDC. While awake, the device also pulses its
// data-ready pin through a clock event that reposts itself. The device is created by
// gyro_board_init(), and the setters before that do nothing. The shake is separate state that
// survives a board reset but not a shutdown.
constexpr double TWO_PI = 6.283185307179586;

// amp is in degrees and freq in Hz; axis is 0 for x and 1 for y. The other axis stays at rest.
struct shake_state {
    double amp = 0, freq = 0;
    int axis = 0;
};

shake_state &shk() {
    static shake_state s;
    return s;
}

// A standard normal draw from the sample index and axis (splitmix64 and Box-Muller), the same on
// every run.
double gauss(uint64_t n, unsigned axis) {
    auto mix = [](uint64_t z) {
        z += 0x9e3779b97f4a7c15ull;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    };
    // The factor 4 gives each axis its own hash input for the same n. Adding 1 below keeps u1
    // above zero, so the logarithm stays finite.
    const uint64_t h1 = mix(n * 4 + axis), h2 = mix(h1);
    const double u1 = (double(h1 >> 11) + 1.0) / 9007199254740993.0;
    const double u2 = double(h2 >> 11) / 9007199254740992.0;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(TWO_PI * u2);
}

class gyro_dev final : public i2c_device {
public:
    // Returning false refuses the address, as an empty bus would. A write start expects a register
    // address next; a read start leaves pos_ alone, so a read continues from the address written
    // before it.
    bool start(uint16_t, bool read) override {
        if (!attached) return false;
        if (!read) sub_ = false;
        return true;
    }
    bool write(uint8_t byte) override {
        if (!attached) return false;
        if (!sub_) {
            pos_ = byte;
            sub_ = true;
            return true;
        }
        if (pos_ == GYRO_REG_PWR) {
            // The injected fault refuses only writes that would wake the chip; putting it to sleep
            // still works.
            if (init_fault && (byte & GYRO_PWR_SLEEP) == 0) return false;
            set_awake((byte & GYRO_PWR_SLEEP) == 0);
        }
        // Data for the other registers is acknowledged and dropped, but still moves the address
        // on.
        pos_++;
        return true;
    }
    uint8_t read(bool) override {
        const uint8_t r = pos_++;
        if (r == GYRO_REG_WHO_AM_I) return GYRO_CHIP_ID;
        if (r == GYRO_REG_PWR) return awake ? 0 : GYRO_PWR_SLEEP;
        if (r >= GYRO_REG_DATA && r < GYRO_REG_DATA + GYRO_DATA_BYTES) {
            const unsigned k = r - GYRO_REG_DATA;
            // Both axes are sampled on the first data byte, so the rest of a burst belongs to the
            // same instant. A read that starts further in returns the previous sample. The high
            // byte comes first: 300 is read as 0x01, then 0x2c.
            if (k == 0) latch();
            const uint16_t w = uint16_t(sample[k / 2]);
            return k % 2 ? uint8_t(w) : uint8_t(w >> 8);
        }
        return 0;
    }
    void stop() override { sub_ = false; }

    // The read count, not the time, selects the noise, so the same series of reads gives the same
    // values on each run. With no shake or noise the default bias yields 40 and -25. Clamping
    // comes before the cast to keep a large rate from wrapping to the other sign.
    void latch() {
        reads++;
        double rate[2];
        shake_rate(now(), &rate[0], &rate[1]);
        for (unsigned a = 0; a < 2; a++) {
            double v = bias[a] + GYRO_LSB_PER_DPS * rate[a];
            if (sigma > 0) v += sigma * gauss(reads, a);
            sample[a] = int16_t(std::clamp(std::lround(v), -32768L, 32767L));
        }
    }

    void set_awake(bool on) {
        // Without this test a repeated wake write would start a second chain of pulses beside the
        // first.
        if (on == awake) return;
        awake = on;
        if (on) schedule();
        else if (pulse) {
            cancel(pulse);
            pulse = 0;
        }
    }
    void schedule() {
        // pulse is the id of the one pending event and is zeroed as it fires, so set_awake()
        // cancels only an event that is still to come.
        pulse = post_after(sec / GYRO_ODR_HZ, [this] {
            pulse = 0;
            if (!awake || !attached) return;
            drdy++;
            // High and low fall on the same virtual time: the pin gives a rising and a falling
            // edge but does not stay high.
            gpio_set_input(GYRO_DRDY_PIN, true);
            gpio_set_input(GYRO_DRDY_PIN, false);
            schedule();
        });
    }
    void power_off() {
        set_awake(false);
        sub_ = false;
    }

    bool attached = false, awake = false, init_fault = false;
    int bias[2] = {40, -25};
    double sigma = 0;
    int16_t sample[2] = {};
    uint64_t reads = 0, drdy = 0;
    event_id pulse = 0;

private:
    uint8_t pos_ = 0;
    bool sub_ = false;
};

std::shared_ptr<gyro_dev> &dev() {
    static std::shared_ptr<gyro_dev> d;
    return d;
}

bool parse_num(const std::string &w, double *out) {
    char *end = nullptr;
    const double v = std::strtod(w.c_str(), &end);
    // strtod also accepts words such as inf and nan, hence the finite test. Trailing text,
    // negative numbers and values above 1000 are refused.
    if (w.empty() || *end != '\0' || !std::isfinite(v) || v < 0 || v > 1000) return false;
    *out = v;
    return true;
}

std::string gyro_action(const std::vector<std::string> &a, std::string &) {
    if (a.size() == 1 && (a[0] == "attach" || a[0] == "detach")) {
        gyro_attach(a[0] == "attach");
        return "";
    }
    return "usage: gyro attach|detach";
}

std::string shake_action(const std::vector<std::string> &a, std::string &) {
    const std::string usage = "usage: shake AMP_DEG FREQ_HZ [x|y] | shake off";
    if (a.size() == 1 && a[0] == "off") {
        shake_set(0, 0, 0);
        return "";
    }
    double amp = 0, f = 0;
    if ((a.size() == 2 || a.size() == 3) && parse_num(a[0], &amp) && parse_num(a[1], &f) && amp <= 90) {
        int axis = 0;
        if (a.size() == 3) {
            if (a[2] != "x" && a[2] != "y") return usage;
            axis = a[2] == "y";
        }
        shake_set(amp, f, axis);
        return "";
    }
    return usage;
}

}  // namespace

void gyro_attach(bool on) {
    if (!dev()) return;
    // Done before attached is cleared, so no pulse is left pending. A gyro fitted again is
    // therefore asleep until a register write wakes it.
    if (!on) dev()->power_off();
    dev()->attached = on;
}
bool gyro_attached() { return dev() && dev()->attached; }
void gyro_set_bias(int x, int y) {
    if (dev()) dev()->bias[0] = x, dev()->bias[1] = y;
}
void gyro_set_noise(double sigma) {
    if (dev()) dev()->sigma = sigma;
}
void gyro_set_init_fault(bool on) {
    if (dev()) dev()->init_fault = on;
}
uint64_t gyro_reads() { return dev() ? dev()->reads : 0; }
uint64_t gyro_drdy_pulses() { return dev() ? dev()->drdy : 0; }
void gyro_counts_clear() {
    // Zeroing reads also restarts the noise sequence used by latch().
    if (dev()) dev()->reads = dev()->drdy = 0;
}

void shake_set(double amp, double freq, int axis) {
    shk() = shake_state{amp, amp > 0 ? freq : 0, axis};
}

void shake_angle(sim_time t, double *x, double *y) {
    const shake_state &s = shk();
    const double v = s.amp * std::sin(TWO_PI * s.freq * (double(t) / double(sec)));
    *x = s.axis == 0 ? v : 0;
    *y = s.axis == 1 ? v : 0;
}

// The derivative of shake_angle(), in degrees per second; the two must change together. With amp 1
// and freq 2 it peaks at about 12.57 at t = 0 and is zero at 0.125 s, where the angle turns.
void shake_rate(sim_time t, double *x, double *y) {
    const shake_state &s = shk();
    const double v = s.amp * TWO_PI * s.freq * std::cos(TWO_PI * s.freq * (double(t) / double(sec)));
    *x = s.axis == 0 ? v : 0;
    *y = s.axis == 1 ? v : 0;
}

void gyro_board_init(const board_config &cfg) {
    dev() = std::make_shared<gyro_dev>();
    dev()->attached = cfg.gyro_fitted;
    // Put on the bus even when not fitted: start() then refuses the address, and gyro_attach() can
    // fit the chip later without touching the bus.
    idc_attach(GYRO_IDC_BUS, GYRO_IDC_ADDR7, false, dev());
    action_register("gyro", "gyro attach|detach", "fit the gyro on IDC bus 0 or take it off", gyro_action);
    action_register("shake", "shake AMP FREQ [x|y]|off",
                    "turn the camera by AMP degrees at FREQ Hz about x (sideways) or y; off stops", shake_action);
}

// A power cycle: the gyro sleeps again; the shake of the car goes on.
void gyro_board_reset() {
    if (dev()) dev()->power_off();
}

void gyro_board_shutdown() {
    action_unregister("gyro");
    action_unregister("shake");
    // Cancels the pulse event, whose callback holds a plain this pointer, before the reference to
    // the device is dropped.
    if (dev()) dev()->power_off();
    dev().reset();
    shk() = shake_state{};
}

}  // namespace soc
