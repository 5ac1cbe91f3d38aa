// Pad control: LVDS pad mode, the nine pad groups, the sensor clock pad, and the per-pin drive
// strengths of the GPIO and SMIO pins.
#include "hal_internal.h"

using namespace hal_image;

namespace {

// LVDS_CTRL is also the word that suspend saves and changes, so the pad mode updates just bits
// 24-27 of it.
constexpr uint32_t LVDS_WORD = 0xf8, LVDS_CTRL = 0xfc, LVDS_BITS = 0xfu << 24;
constexpr uint32_t SENSOR_CLOCK_PAD = 0xbc;

// Pad group words in the order gpio, misc1, misc2, smioa, smiob, smioc, smiod, vd1, sensor.
constexpr uint32_t group_word(uint32_t g) { return 0x1f8 + 4 * g; }

uint32_t group_drive(uint32_t g, uint32_t v) {
    rct_field(group_word(g), 3, v);
    return 0;
}
// Code 1 sets bits 4 and 5, code 2 sets bit 4 alone, and other codes clear bit 4. Bit 5 may then
// keep its old value, which does no harm to the readback because group_configuration tests bit 4
// first.
uint32_t group_pull(uint32_t g, uint32_t code) {
    const uint32_t w = group_word(g);
    if (code == 1) rct_field(w, 0x30, 0x30);
    else if (code == 2) rct_field(w, 0x30, 0x10);
    else rct_field(w, 0x10, 0);
    return 0;
}
uint32_t group_input(uint32_t g, uint32_t v) {
    rct_field(group_word(g), 8, (v & 1) << 3);
    return 0;
}
// Fills four words: drive, pull code, input type and bit 2, which no setter here writes. A
// register of 0x3a gives 2, 1, 1 and 0. Success returns the drive value, not 0, so callers have to
// compare with refused.
uint32_t group_configuration(uint32_t g, uint32_t out) {
    if (!out_ok(out, 16)) return refused;
    const uint32_t w = rct_rd(group_word(g));
    uint32_t *o = reinterpret_cast<uint32_t *>(static_cast<uintptr_t>(out));
    o[0] = w & 3;
    o[1] = !(w & 0x10) ? 0 : (w & 0x20) ? 1 : 2;
    o[2] = (w >> 3) & 1;
    o[3] = (w >> 2) & 1;
    return w & 3;
}

// Drive strength pairs: the pin's bit in the first word carries code bit 1, in the second bit 0.
uint32_t pair_set(uint32_t first, uint32_t bit, uint32_t code) {
    // Both bits are cleared before either is set, so the pin passes through code 0 on every
    // change. Code 2 sets the bit in the first word, 1 in the second and 3 in both; a code above 3
    // leaves 0 and still returns 0.
    const uint32_t m = 1u << bit;
    rct_wr(first, rct_rd(first) & ~m);
    rct_wr(first + 4, rct_rd(first + 4) & ~m);
    if (code == 2 || code == 3) rct_wr(first, rct_rd(first) | m);
    if (code == 1 || code == 3) rct_wr(first + 4, rct_rd(first + 4) | m);
    return 0;
}
uint32_t pair_get(uint32_t first, uint32_t bit) {
    return 2 * ((rct_rd(first) >> bit) & 1) + ((rct_rd(first + 4) >> bit) & 1);
}
// Each 32 pins take two words: pin 40 uses 0x31c and 0x320, at bit 8.
uint32_t gpio_pair(uint32_t pin) { return 0x314 + 8 * (pin / 32); }

// SMIO pins 2-6 and 38-45 are GPIO pins 64-68 and 69-76; 0, 1, 15 and 19-37 have SMIO pairs.
int smio_as_gpio(uint32_t pin) {
    if (pin >= 2 && pin <= 6) return static_cast<int>(pin + 62);
    if (pin >= 38 && pin <= 45) return static_cast<int>(pin + 31);
    return -1;
}
// Pins that neither this nor smio_as_gpio accepts, such as 7-14 and 16-18, are refused by the
// strength functions.
bool smio_own(uint32_t pin) { return pin == 0 || pin == 1 || pin == 15 || (pin >= 19 && pin <= 37); }
uint32_t smio_pair(uint32_t pin) { return pin < 32 ? 0x338 : 0x340; }

}  // namespace

#define A4 uint32_t a0, uint32_t a1, uint32_t, uint32_t
#define PAD_GROUP(g, name)                                                                      \
    uint32_t zelq_set_##name##_ioctrl_drive_strength(A4) { (void)a1; return group_drive(g, a0); } \
    uint32_t zelq_set_##name##_ioctrl_pullupdown(A4) { (void)a1; return group_pull(g, a0); }      \
    uint32_t zelq_set_##name##_ioctrl_input_type(A4) { (void)a1; return group_input(g, a0); }     \
    uint32_t zelq_get_##name##_ioctrl_configuration(A4) { (void)a1; return group_configuration(g, a0); }

extern "C" {

// The number picks the register through group_word, so it must follow the order listed there: gpio
// is 0x1f8 and sensor, at 8, is 0x218.
PAD_GROUP(0, gpio)
PAD_GROUP(1, misc1)
PAD_GROUP(2, misc2)
PAD_GROUP(3, smioa)
PAD_GROUP(4, smiob)
PAD_GROUP(5, smioc)
PAD_GROUP(6, smiod)
PAD_GROUP(7, vd1)
PAD_GROUP(8, sensor)

uint32_t zelq_set_lvds_pad_mode(A4) {
    (void)a1;
    switch (a0) {
    case 0: rct_wr(LVDS_WORD, 0); rct_field(LVDS_CTRL, LVDS_BITS, 0); return 0;
    case 1: rct_wr(LVDS_WORD, 0); rct_field(LVDS_CTRL, LVDS_BITS, LVDS_BITS); return 0;
    case 2: rct_wr(LVDS_WORD, 0xffffffffu); rct_field(LVDS_CTRL, LVDS_BITS, 0); return 0;
    default: return refused;
    }
}
uint32_t zelq_get_lvds_pad_mode(A4) {
    (void)a0, (void)a1;
    // Mode 2 is told by this exact readback and is tested first; otherwise one set bit among 24-27
    // is enough to report mode 1.
    if (rct_rd(LVDS_WORD) == 0x100ffu) return 2;
    return (rct_rd(LVDS_CTRL) & LVDS_BITS) ? 1 : 0;
}

uint32_t zelq_set_sensor_clock_pad_mode(A4) { (void)a1; rct_field(SENSOR_CLOCK_PAD, 1, a0 & 1); return 0; }
uint32_t zelq_get_sensor_clock_pad_mode(A4) { (void)a0, (void)a1; return rct_rd(SENSOR_CLOCK_PAD) & 1; }

uint32_t zelq_set_gpio_drive_strength(A4) {
    // The check must come first: a pin past the end would make gpio_pair point at registers
    // outside the GPIO pairs.
    if (a0 >= GPIO_PINS) return refused;
    return pair_set(gpio_pair(a0), a0 % 32, a1);
}
uint32_t zelq_get_gpio_drive_strength(A4) {
    (void)a1;
    if (a0 >= GPIO_PINS) return refused;
    return pair_get(gpio_pair(a0), a0 % 32);
}
uint32_t zelq_set_smio_drive_strength(A4) {
    // A pin shared with GPIO goes through the GPIO function, so both names reach the same bits:
    // SMIO 40 is GPIO 71, at bit 7 of 0x324 and 0x328.
    const int g = smio_as_gpio(a0);
    if (g >= 0) return zelq_set_gpio_drive_strength(static_cast<uint32_t>(g), a1, 0, 0);
    if (!smio_own(a0)) return refused;
    return pair_set(smio_pair(a0), a0 % 32, a1);
}
uint32_t zelq_get_smio_drive_strength(A4) {
    (void)a1;
    const int g = smio_as_gpio(a0);
    if (g >= 0) return zelq_get_gpio_drive_strength(static_cast<uint32_t>(g), 0, 0, 0);
    if (!smio_own(a0)) return refused;
    return pair_get(smio_pair(a0), a0 % 32);
}

}  // extern "C"
