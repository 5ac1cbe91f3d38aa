// The video-input sensor interface (see aaa/vin_if.h): the configuration record packed into the
// VIN registers, the capture window and the input enable through the IAV layer's access table,
// and the MIPI receiver through its own words.
#include "aaa/vin_if.h"

#include <string.h>

#include <arch/hal.h>
#include <core/os.h>
#include <core/print.h>
#include <zq4/io.h>
#include <zq4/regs/vin.h>

#include "aaa/sensor.h"

namespace {

// The one access table that the register calls go through. Both pointers start out null, so
// callers test can_write() or can_read() before wr() or rd(); those two call through the pointer
// unchecked.
vin_reg_ops ops;

bool can_write() { return ops.write != nullptr; }
bool can_read() { return ops.read != nullptr; }
// Cuts the value to 16 bits, which callers lean on: the high half of a ~mask or of an over-wide
// shift is dropped here.
int wr(UW index, UW value) { return ops.write(index, UH(value)); }
UH rd(UW index) { return ops.read(index); }

// Takes just the lowest bit of the byte, so a field holding 2 packs as 0 and cannot spill into its
// neighbours.
UW bit(const UB *r, int at, UW shift) { return UW(r[at] & 1u) << shift; }
UW bits2(const UB *r, int at, UW shift) { return UW(r[at] & 3u) << shift; }
// Low byte first: 0x34, 0x12 gives 0x1234.
UW u16_at(const UB *r, int at) { return UW(r[at] | r[at + 1] << 8); }

void phy_prepare() { writel(VIN_PHY_CONTROL, VIN_PHY_CONTROL_PREP); }

volatile int phy_spin;

// In a context that must not block, dly_tsk() cannot be used, so the delay is skipped and the
// caller goes straight on.
void wait_ms(UW ms)
{
    if (abs_sns_ctx()) return;
    dly_tsk(ms);
}

}  // namespace

// Holds only with two 4-byte pointers, so the layout is tied to a 32-bit target.
static_assert(sizeof(vin_reg_ops) == 8);

extern "C" int vin_set_reg_ops(const vin_reg_ops *table)
{
    if (!table) return -1;
    // Copies the table, so the caller's may go out of scope afterwards, as the local one in
    // vin_set_reg_pair() does. A table with a null member is accepted here and caught by the later
    // calls.
    ops = *table;
    return 0;
}

extern "C" const vin_reg_ops *vin_get_reg_ops(void) { return &ops; }

extern "C" int vin_set_reg_pair(int (*set)(UW index, UH value), UH (*get)(UW index))
{
    if (!set || !get) return -1;
    const vin_reg_ops t = {.write = set, .read = get};
    return vin_set_reg_ops(&t);
}

extern "C" int vin_if_step(void) { return 0; }

// Rewrites the registers from the byte record r. It undoes some other setters, so vin_set_v32()
// and vin_enable() belong after it.
extern "C" int vin_config_set(const UB *r)
{
    if (!can_write() || !can_read()) {
        log_printf("VIN - NULL function is called!!");
        return -1;
    }
    const UW ctrl = u16_at(r, VIN_CFG_CTRL);
    const bool serial = r[VIN_CFG_SERIAL] != 0;
    // Nothing lands in bits 2-0, so this write also clears the two enable bits that vin_enable()
    // sets.
    const UW r0 = bit(r, 0, 15) | bit(r, 1, 14) | bit(r, 2, 13) | bit(r, 3, 12) | bit(r, 5, 11) | bit(r, 4, 10) |
                  bits2(r, 6, 8) | bit(r, 7, 7) | bit(r, 8, 6) | bits2(r, 9, 4) | bit(r, 10, 3);
    wr(VIN_R_CONTROL, r0);
    // The mask keeps control word bits 8, 7 and 4-0, leaving room for byte 11 in bits 6-5 and the
    // lanes in bits 10-9. A control word of 0xffff with lane code 3 and the serial flag gives
    // 0x079f.
    UW r1 = bits2(r, 11, 5) | (ctrl & 0x19fu) | bit(r, 16, 12) | bit(r, 17, 13);
    if (serial) r1 |= bits2(r, VIN_CFG_LANES, 9);
    wr(VIN_R_INPUT, r1);
    // Bits 13, 12 and 7 belong to the line-sync, vsync-max and apply-at-vsync setters, so they are
    // carried over; the rest is rebuilt from the record.
    UW slvs = rd(VIN_R_SLVS) & 0x3080u;
    slvs |= bit(r, VIN_CFG_SLVS, 0) | bit(r, 16, 1) | bit(r, 32, 2) | bit(r, 33, 3) | bit(r, 34, 4) | bit(r, 35, 5) |
            bit(r, 36, 7) | bit(r, 37, 6) | bits2(r, 38, 14) | UW(r[VIN_CFG_LANES] & 0xfu) << 8;
    wr(VIN_R_SLVS, slvs);
    wr(VIN_R_SLVS_SAV, u16_at(r, 20));
    wr(VIN_R_SLVS_EAV, u16_at(r, 18));
    wr(VIN_R_V32B_HI, 0xffff);
    wr(VIN_R_V32B_LO, 0xffff);
    wr(VIN_R_V32A_HI, 0xffff);
    wr(VIN_R_V32A_LO, 0xffff);
    wr(VIN_R_MIPI0, bits2(r, 39, 0) | bits2(r, 40, 2) | bit(r, VIN_CFG_SERIAL, 4) | UW(r[42] & 0x3fu) << 5 | bits2(r, 46, 14));
    wr(VIN_R_MIPI1, UW(r[VIN_CFG_DATA_TYPE] & 0x3fu) | UW(r[48] & 0x3fu) << 8 | bit(r, 49, 14) | bit(r, 50, 15));
    wr(VIN_R_MIPI_B_DPHY, u16_at(r, VIN_CFG_WORD_51));
    wr(VIN_R_MIPI_S_DPHY, u16_at(r, VIN_CFG_WORD_53));
    // The pad type: LVDS for the SLVS option, else the MIPI pads unless the control word and the
    // serial flag both say parallel.
    UW mode = 1;
    // The SLVS option wins over the rest. Without it, control word 6 with serial 0 gives mode 0,
    // while control word 7 gives mode 1 through its bit 0.
    if (r[VIN_CFG_SLVS]) mode = 2;
    else if (!(ctrl & 1u) && r[VIN_CFG_SERIAL] != 1) mode = 0;
    hal_set_vin_input_mode(mode);
    return 0;
}

extern "C" int vin_set_capture_window(UW sx, UW sy, UW ex, UW ey)
{
    if (!can_write()) return -1;
    wr(VIN_R_CAP_START_H, sx);
    wr(VIN_R_CAP_START_V, sy);
    wr(VIN_R_CAP_END_H, ex);
    wr(VIN_R_CAP_END_V, ey);
    return 0;
}

extern "C" int vin_get_capture_window(UH *sx, UH *sy, UH *ex, UH *ey)
{
    if (!can_read()) return 0;
    *sx = rd(VIN_R_CAP_START_H);
    *sy = rd(VIN_R_CAP_START_V);
    *ex = rd(VIN_R_CAP_END_H);
    *ey = rd(VIN_R_CAP_END_V);
    return 0;
}

// The registers hold size minus one, so both arguments must be at least 1; a 0 would wrap to
// 0xffff.
extern "C" int vin_set_min_active(UW width, UW height)
{
    if (!can_write()) return -1;
    wr(VIN_R_MIN_V, height - 1);
    wr(VIN_R_MIN_H, width - 1);
    return 0;
}

extern "C" int vin_enable(void)
{
    if (!can_write() || !can_read()) return -1;
    // Read-modify-write of bits 2 and 1, so the configured bits stay: 0x8001 becomes 0x8007.
    return wr(VIN_R_CONTROL, rd(VIN_R_CONTROL) | 6u);
}

extern "C" int vin_disable(void)
{
    if (!can_write() || !can_read()) return -1;
    return wr(VIN_R_CONTROL, rd(VIN_R_CONTROL) & ~6u);
}

extern "C" int vin_set_sensor_start(UW a, UW b)
{
    if (!can_write()) return -1;
    wr(VIN_R_SENSOR_START_V, b - 1);
    wr(VIN_R_SENSOR_START_H, a);
    return 0;
}

extern "C" int vin_set_sync(UW top, UW bottom)
{
    if (!can_write()) return -1;
    wr(VIN_R_SYNC_TOP, top);
    wr(VIN_R_SYNC_BTM, bottom);
    return 0;
}

extern "C" int vin_set_size(UW a, UW b)
{
    if (!can_write()) return -1;
    wr(VIN_R_SIZE_V, b - 1);
    wr(VIN_R_SIZE_H, a - 1);
    return 0;
}

extern "C" int vin_set_timing(const UB *t0, const UB *t1)
{
    if (!can_write()) return -1;
    // Flag in bit 15, second flag in bit 14, 14-bit position below. Bytes 1, 1, 0x34, 0x12 give
    // 0xd234. The first byte is not masked, but wr() drops what it shifts past bit 15.
    const auto word = [](const UB *t) { return UW(t[0]) << 15 | UW(t[1] & 1u) << 14 | (u16_at(t, 2) & 0x3fffu); };
    wr(VIN_R_TRIGGER0_START, word(t0));
    wr(VIN_R_TRIGGER0_END, u16_at(t0, 4));
    wr(VIN_R_TRIGGER1_START, word(t1));
    wr(VIN_R_TRIGGER1_END, u16_at(t1, 4));
    return 0;
}

extern "C" int vin_set_field(UW which, UH value)
{
    if (!can_write()) return -1;
    return wr(which == 0 ? VIN_R_FIELD0 : VIN_R_FIELD1, value);
}

extern "C" UH vin_get_field(UW which)
{
    if (!can_read()) return 0;
    // Bit 15 is left out of the result, so a stored 0x8005 reads back as 5.
    return UH(rd(which == 0 ? VIN_R_FIELD0 : VIN_R_FIELD1) & 0x7fffu);
}

extern "C" int vin_set_blank_h(UH value) { return can_write() ? wr(VIN_R_BLANK_H, value) : -1; }
extern "C" UH vin_get_blank_h(void) { return can_read() ? rd(VIN_R_BLANK_H) : 0; }

extern "C" int vin_set_v32(UW which, UW value)
{
    if (!can_write()) return -1;
    const UW hi = which ? VIN_R_V32B_HI : VIN_R_V32A_HI, lo = which ? VIN_R_V32B_LO : VIN_R_V32A_LO;
    wr(hi, value >> 16);
    wr(lo, value & 0xffffu);
    return 0;
}

extern "C" UW vin_get_v32(UW which)
{
    if (!can_read()) return 0;
    const UW hi = which ? VIN_R_V32B_HI : VIN_R_V32A_HI, lo = which ? VIN_R_V32B_LO : VIN_R_V32A_LO;
    return UW(rd(hi)) << 16 | rd(lo);
}

extern "C" int vin_set_apply_at_vsync(UW on)
{
    if (!can_write() || !can_read()) return -1;
    return wr(VIN_R_SLVS, (rd(VIN_R_SLVS) & ~0x80u) | (on & 1u) << 7);
}

namespace {
// Writes the value first, then its flag bit in the shared SLVS register, leaving that register's
// other bits as they were.
int value_with_flag(UW reg, UH value, UW flag_bit, UW flag)
{
    if (!can_write() || !can_read()) return -1;
    wr(reg, value);
    return wr(VIN_R_SLVS, (rd(VIN_R_SLVS) & ~(1u << flag_bit)) | (flag & 1u) << flag_bit);
}
}  // namespace

extern "C" int vin_set_vsync_max(UH value, UW flag) { return value_with_flag(VIN_R_SLVS_VSYNC_MAX, value, 12, flag); }
extern "C" UH vin_get_vsync_max(void) { return can_read() ? rd(VIN_R_SLVS_VSYNC_MAX) : 0; }
extern "C" int vin_set_line_sync_timeout(UH value, UW flag) { return value_with_flag(VIN_R_SLVS_LINE_SYNC, value, 13, flag); }
extern "C" UH vin_get_line_sync_timeout(void) { return can_read() ? rd(VIN_R_SLVS_LINE_SYNC) : 0; }

// Packs one 4-bit lane number per entry, four to a register. Entries from count upwards keep their
// present values.
extern "C" int vin_set_slvs_lanes(const UB *lanes, UW count)
{
    if (!can_write() || !can_read()) return -1;
    if (count > 8) {
        log_printf("VIN - slvs act_lanes exceed the maximum");
        count = 8;
    }
    UW lo = rd(VIN_R_SLVS_LANES_LO), hi = rd(VIN_R_SLVS_LANES_HI);
    for (UW i = 0; i < count; i++) {
        UW &w = i < 4 ? lo : hi;
        // Entry 5 goes to the high register at shift 4, replacing bits 7-4.
        const UW shift = 4 * (i % 4);
        w = (w & ~(0xfu << shift)) | UW(lanes[i] & 0xfu) << shift;
    }
    wr(VIN_R_SLVS_LANES_LO, lo);
    wr(VIN_R_SLVS_LANES_HI, hi);
    return 0;
}

extern "C" int vin_get_slvs_lanes(UH *lo, UH *hi)
{
    if (!can_read()) return 0;
    *lo = rd(VIN_R_SLVS_LANES_LO);
    *hi = rd(VIN_R_SLVS_LANES_HI);
    return 0;
}

// Works on the receiver's words directly, so it needs no access table. The record must reach byte
// 54: four little-endian words start at byte 39.
extern "C" int vin_set_serial_timing(const UB *r)
{
    writel(VIN_PHY_RESET, 0x30003u);
    wait_ms(10);
    writel(VIN_PHY_RESET, 0);
    for (UW i = 0; i < 4; i++) {
        const UB *w = r + 39 + 4 * i;
        writel(VIN_WORD(VIN_W_MIPI_CONFIG_0 + i), UW(w[0] | w[1] << 8 | w[2] << 16 | UW(w[3]) << 24));
    }
    writel(VIN_S_INPUT_CONFIG, UW(r[VIN_CFG_LANES] & 3u) << VIN_S_INPUT_LANES_SHIFT);
    return 0;
}

extern "C" int vin_set_raw_h(void)
{
    log_printf("VIN - function set_raw_h is called!!");
    return -1;
}
extern "C" int vin_get_raw_h(void)
{
    log_printf("VIN - function get_raw_h is called!!");
    return 0;
}
extern "C" int vin_set_extra_vin_setup_addr(void)
{
    log_printf("VIN - function set_extra_vin_setup_addr is called!!");
    return -1;
}
extern "C" int vin_get_extra_vin_setup_addr(void)
{
    log_printf("VIN - function get_extra_vin_setup_addr is called!!");
    return -1;
}
extern "C" int vin_get_vin_prog_opt(void)
{
    log_printf("VIN - function get_vin_prog_opt is called!!");
    return -1;
}

extern "C" void mipi_phy_init(void)
{
    phy_prepare();
    writel(VIN_S_CONTROL, VIN_S_CONTROL_RECEIVER);
}

// The code is the lane count minus one, so 3 means four lanes. A larger code is refused before any
// register is touched.
extern "C" int mipi_set_lane_count(UW code)
{
    if (code > 3) {
        log_printf("Exceeding the lane number limit.");
        return -1;
    }
    phy_prepare();
    wait_ms(1);
    writel(VIN_S_INPUT_CONFIG, code << VIN_S_INPUT_LANES_SHIFT);
    writel(VIN_MIPI_CONFIG_0, VIN_MIPI_CONFIG_0_MIPI);
    wait_ms(1);
    return 0;
}

extern "C" void mipi_set_lane_map(const UH *map) { writel(VIN_PHY_LANE_MAP, *map); }

extern "C" void mipi_reset_phy(void)
{
    phy_prepare();
    writel(VIN_PHY_RESET, 0x10003u);
    // The volatile store keeps the compiler from removing the loop, and spinning instead of
    // sleeping lets this run where blocking is not allowed.
    for (int i = 0; i < 256; i++) phy_spin = i;   // a short pulse
    writel(VIN_PHY_RESET, 0);
}

// Polls until the status equals the pattern for the configured lane count, then pulses the PHY
// reset. On timeout it returns -1 without the pulse.
extern "C" int mipi_wait_lanes_ready(void)
{
    static const UW ready[4] = {VIN_LANES_READY_1, VIN_LANES_READY_2, VIN_LANES_READY_3, VIN_LANES_READY_4};
    phy_prepare();
    // Polling needs to sleep, so here 0 is returned without looking at the lanes.
    if (abs_sns_ctx()) return 0;
    // The lane code is read back from the register, so mipi_set_lane_count() or
    // vin_set_serial_timing() must have run first.
    const UW code = (readl(VIN_S_INPUT_CONFIG) & VIN_S_INPUT_LANES_MASK) >> VIN_S_INPUT_LANES_SHIFT;
    const UW t0 = sensor_time_ms();
    for (;;) {
        const UW st = readl(VIN_MIPI_PHY_STATUS);
        if (st == ready[code]) break;
        // Checked after the status, so at least one read takes place. The unsigned difference
        // stays right if the count wraps: from 0xfffffff0 to 0x10 is 32 ms.
        if (sensor_time_ms() - t0 >= MIPI_LANE_WAIT_MS) {
            log_printf("MIPI lanes not ready after %d ms (status 0x%x, want 0x%x)", MIPI_LANE_WAIT_MS, unsigned(st),
                       unsigned(ready[code]));
            return -1;
        }
        dly_tsk(1);
    }
    writel(VIN_PHY_RESET, 0x10001u);
    wait_ms(10);
    writel(VIN_PHY_RESET, 0);
    return 0;
}
