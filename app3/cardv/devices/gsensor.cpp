// The G-sensor drivers: the probe, the 100 ms poll of the DMARD07 or the MIR3DA part with the
// milli-g conversion and the stored offsets, the shock test, the MIR3DA initialisation from its
// chip table, and the DMARD07 calibration.
//
// A bus transfer that fails leaves the buffer unread: such a sample is skipped whole (the
// previous values stay, no shock test), and the calibration stores nothing, so a NACK can never
// fake a shock or spoil the saved offsets. The first good sample is only a starting point: there
// is no earlier one to compare it with.
#include "cardv/gsensor.h"

#include <stdlib.h>
#include <string.h>

#include "app3/applib.h"
#include "core/print.h"
#include "cardv/cardv.h"
#include "peripheral/idc.h"
#include "zq4/byteorder.h"

// Turns raw accelerometer readings into offset-corrected milli-g samples and reports sudden jumps
// to the current application. The first gsensor_poll probes the bus once and records the part
// found in app_status.gsensor_type; each later poll dispatches on that type. A part's poll loads
// the offsets from app_pref, reads the axes, publishes them in gsensor_sample and compares them
// with the last good sample. gsensor_power_on clears all of this state, so the next poll probes
// and initialises again. Register access to the MIR3DA goes through paged, which hides the page
// switching from its callers.
gsensor_sample_rec gsensor_sample;

namespace {

// One-byte register address, 8-bit units.
constexpr UW IDC_KIND_REG8 = 2;

constexpr UB DMARD07_ID_REG = 0x0f;
constexpr UB DMARD07_ID_07 = 7;
constexpr UB DMARD07_ID_05 = 5;
constexpr UB DMARD07_TEMP_REG = 0x40;
constexpr UB DMARD07_TEMP_INVALID = 0x80;
constexpr UB DMARD07_X_REG = 0x41;
constexpr int DMARD07_LSB_PER_G = 64;
constexpr int DMARD07_STEP_MG = 150;   // threshold per sensitivity level
constexpr UB MIR3DA_ID_REG = 0x01;
constexpr UB MIR3DA_ID = 0x13;
constexpr UW MIR3DA_PAGE_REG = 0x00;
constexpr UW MIR3DA_RESET_WAIT_MS = 10;
constexpr int MIR3DA_LEVELS = 8;
constexpr int mir3da_threshold_mg[MIR3DA_LEVELS] = {0, 30, 200, 350, 500, 700, 800, 900};

// One masked register write or comparison. The value is already in its bit position and must stay
// inside the mask, because mir3da_reg_update ORs it in unmasked. The register is wider than a byte
// because addresses such as 0x11b carry a page number in their high byte.
struct mir3da_reg_entry {
    H reg;   // -1 ends a list
    UB mask, value;
};

struct mir3da_chip {
    char name[10];
    mir3da_reg_entry id1, id2, reset;
    mir3da_reg_entry power[2];   // carried, not applied
    mir3da_reg_entry init[11];
    H data[6];                   // only the first is used
    UB hi_shift, precision;
};

// The NSA lists are padded with this, while the SOCLE list fills all 11 slots and has no end mark.
// A loop over init therefore needs both the array bound and the negative-register test.
constexpr mir3da_reg_entry END = {-1, 0, 0};

// The NSA parts share one record; the MLM variant differs in its name and its second id.
constexpr mir3da_chip nsa_chip(bool mlm)
{
    mir3da_chip c = {.name = "NSA_NTO",
                     .id1 = {0x01, 0xff, 0x13},
                     .id2 = {0x14, 0xff, 0x00},
                     .reset = {0x00, 0x24, 0x24},
                     .power = {{0x11, 0xc0, 0xc0}, {0x10, 0x0f, 0x07}},
                     .init = {{0x0f, 0x03, 0x00}, {0x11, 0xff, 0x1e}, {0x10, 0xff, 0x07}, {0x17, 0xff, 0x00},
                              {0x1a, 0xff, 0x00}, {0x7f, 0xff, 0x83}, {0x7f, 0xff, 0x69}, {0x7f, 0xff, 0xbd}, END, END,
                              END},
                     .data = {0x02},
                     .hi_shift = 8,
                     .precision = 4};
    if (mlm) {
        // Overwrites the letters at index 4 to 6, so "NSA_NTO" becomes "NSA_MLM".
        c.name[4] = 'M', c.name[5] = 'L', c.name[6] = 'M';
        c.id2.value = 0x10;
    }
    return c;
}

// mir3da_init tries the entries in this order and takes the first whose two ids match. Both NSA
// entries share the first id, so only the second, 0x00 or 0x10, tells them apart. The init entries
// are applied in sequence, and some write the same register more than once, so they must not be
// merged or reordered.
constexpr mir3da_chip mir3da_chip_table[3] = {
    {.name = "SOCLE",
     .id1 = {0x0f, 0xff, 0x13},
     .id2 = {0x0f, 0xff, 0x13},
     .reset = {0x105, 0xff, 0xaa},
     .power = {{0x1f, 0x20, 0x20}, {0x20, 0xf0, 0x6f}},
     .init = {{0x1f, 0xff, 0x00}, {0x24, 0xff, 0x00}, {0x23, 0x30, 0x20}, {0x20, 0xff, 0x6f}, {0x1f, 0xff, 0x88},
              {0x06, 0xff, 0x02}, {0x11b, 0xff, 0x27}, {0x11c, 0xff, 0x30}, {0x127, 0xff, 0x3f},
              {0x128, 0xff, 0xff}, {0x129, 0xff, 0x0f}},
     .data = {0xa8},
     .hi_shift = 8,
     .precision = 4},
    nsa_chip(false),
    nsa_chip(true),
};
static_assert(mir3da_chip_table[2].name[4] == 'M' && mir3da_chip_table[2].id2.value == 0x10);

struct mir3da_bus_ops {
    int (*read)(UW reg, UB *value);
    int (*write)(UW reg, UB value);
    int (*read_block)(UW reg, UW count, UB *buffer);
};

int mir3da_bus_read(UW reg, UB *value) { return idc_read(GSENSOR_IDC_BUS, IDC_KIND_REG8, GSENSOR_MIR3DA_READ, reg, value, 1); }
int mir3da_bus_write(UW reg, UB value) { return idc_write(GSENSOR_IDC_BUS, IDC_KIND_REG8, GSENSOR_MIR3DA_WRITE, reg, &value, 1); }
int mir3da_bus_read_block(UW reg, UW count, UB *buffer)
{
    return idc_read(GSENSOR_IDC_BUS, IDC_KIND_REG8, GSENSOR_MIR3DA_READ, reg, buffer, count);
}
constexpr mir3da_bus_ops mir3da_idc_ops = {.read = mir3da_bus_read, .write = mir3da_bus_write, .read_block = mir3da_bus_read_block};

struct axes {
    H x, y, z;
};

// `have_prev`: a good sample was read before; the first one has nothing to be compared with.
struct {
    UB probed;
    UB have_prev;
    axes cur, prev;   // the DMARD07 path
} dmard07_state;

struct {
    UB probed;
    UH initialised;
    UB have_prev;
    // Null until mir3da_init has run; paged then falls back to mir3da_idc_ops.
    const mir3da_bus_ops *bus;
    // Points into the constant chip table. It can be set although the set-up failed later, so
    // initialised is the flag that tells whether the part is ready.
    const mir3da_chip *chip;
    axes cur, prev;
} mir3da_state;

int dmard07_read(UB reg, UB *v) { return idc_read(GSENSOR_IDC_BUS, IDC_KIND_REG8, GSENSOR_DMARD07_READ, reg, v, 1); }

// The preference holds a signed 16-bit value, low byte first: bytes 0x9c 0xff give 0xff9c, which
// is -100 mg.
H pref_offset(UW at) { return static_cast<H>(rd_le16(&app_pref[at])); }

void load_offsets()
{
    gsensor_sample.x_offset = pref_offset(PREF_GSENSOR_X_OFFSET);
    gsensor_sample.y_offset = pref_offset(PREF_GSENSOR_Y_OFFSET);
    gsensor_sample.z_offset = pref_offset(PREF_GSENSOR_Z_OFFSET);
}

// Expects load_offsets to have run in the same poll. Each corrected value goes both to the public
// sample and to the part's own state, so the shock test works on the same figures that readers of
// gsensor_sample see.
void store_sample(axes *cur, int x, int y, int z)
{
    cur->x = gsensor_sample.x = static_cast<H>(x + gsensor_sample.x_offset);
    cur->y = gsensor_sample.y = static_cast<H>(y + gsensor_sample.y_offset);
    cur->z = gsensor_sample.z = static_cast<H>(z + gsensor_sample.z_offset);
}

// The shock test runs only while the car video application is current and a recording keeps an
// application of the chain busy, with a nonzero sensitivity.
int shock_sensitivity()
{
    const int sens = app_pref[PREF_GSENSOR_SENSITIVITY];
    if (sens == 0 || cardv_ids.rec < 0 || app_mgr.current != cardv_ids.rec || app_mgr_find_busy() == 0) return 0;
    return sens;
}

bool jumped(const axes &cur, const axes &prev, int threshold)
{
    // One axis over the threshold is enough, and the comparison is strict: with a threshold of
    // 300, a change of exactly 300 mg is no shock.
    return abs(cur.x - prev.x) > threshold || abs(cur.y - prev.y) > threshold || abs(cur.z - prev.z) > threshold;
}

void shock_test(const axes &cur, const axes &prev, int threshold, const char *line)
{
    // While event_lock is set, further jumps are neither sent nor logged.
    if (!jumped(cur, prev, threshold) || app_status.event_lock) return;
    app_descriptor *app = nullptr;
    if (app_mgr_get_current(&app) == 0 && app && app->on_message) app->on_message(GSENSOR_SHOCK_MSG, 0, 0);
    log_printf("%s", line);
}

// The raw byte is signed, 64 counts to 1 g: 0x40 gives 1000 mg and 0xe0, which is -32, gives -500
// mg.
int dmard07_mg(UB raw) { return static_cast<B>(raw) * 1000 / DMARD07_LSB_PER_G; }

// x, y, z in milli-g without offsets; 0 or the first bus error.
int dmard07_read_axes(int mg[3])
{
    for (int a = 0; a < 3; a++) {
        UB v = 0;
        const int r = dmard07_read(static_cast<UB>(DMARD07_X_REG + a), &v);
        if (r != 0) return r;
        mg[a] = dmard07_mg(v);
    }
    return 0;
}

void dmard07_poll()
{
    // Offsets are reloaded on every poll, so a changed preference takes effect at the next sample.
    load_offsets();
    UB t = 0;
    if (dmard07_read(DMARD07_TEMP_REG, &t) != 0) return;
    int mg[3];
    if (dmard07_read_axes(mg) != 0) return;
    // With the invalid bit clear t is at most 127, so the result runs from 25 to 88; t = 20 gives
    // 35. With the bit set the old temperature stays, but the axes are still used.
    if (!(t & DMARD07_TEMP_INVALID)) gsensor_sample.temperature = static_cast<B>(t / 2 + 25);
    store_sample(&dmard07_state.cur, mg[0], mg[1], mg[2]);
    const int sens = shock_sensitivity();
    if (sens && dmard07_state.have_prev)
        shock_test(dmard07_state.cur, dmard07_state.prev, sens * DMARD07_STEP_MG, "\ndmard05 Trigger auto lock \n");
    // The previous sample moves on even when the shock test is off, so switching the test on later
    // compares neighbouring samples and not a stale one.
    dmard07_state.prev = dmard07_state.cur;
    dmard07_state.have_prev = 1;
}

// Identifies the chip, resets it and applies its init list. Any failure returns before initialised
// is set, so mir3da_poll starts again from the identification at its next call.
int mir3da_init()
{
    mir3da_state.bus = &mir3da_idc_ops;
    mir3da_state.chip = nullptr;
    for (int i = 0; i < 3 && !mir3da_state.chip; i++) {
        const mir3da_chip &c = mir3da_chip_table[i];
        UB v1 = 0;
        const int r = mir3da_reg_read(static_cast<UW>(c.id1.reg), &v1);
        // A bus error ends the whole search, whereas an id that merely differs moves on to the
        // next table entry.
        if (r != 0) {
            log_printf("Found Gsensor MIR3DA  00!!!\r\n");
            return r;
        }
        if ((v1 & c.id1.mask) != c.id1.value) continue;
        UB v2 = 0;
        const int r2 = mir3da_reg_read(static_cast<UW>(c.id2.reg), &v2);
        if (r2 != 0) return r2;
        log_printf("\n++ cid=%x mid=%x\n", v1 & c.id1.mask, v2 & c.id2.mask);
        if ((v2 & c.id2.mask) == c.id2.value) {
            mir3da_state.chip = &c;
            log_printf("Found Gsensor MIR3DA  11 gsensor_mod=%d r\n", i);
        }
    }
    if (!mir3da_state.chip) {
        log_printf("\n Cann't find mir3da gsensor\n");
        return -1;
    }
    const mir3da_chip &c = *mir3da_state.chip;
    int r = mir3da_reg_update(static_cast<UW>(c.reset.reg), c.reset.mask, c.reset.value);
    if (r != 0) return r;
    // The reset needs this pause before the init list is written.
    dly_tsk(MIR3DA_RESET_WAIT_MS);
    for (const mir3da_reg_entry &e : c.init) {
        if (e.reg < 0) break;
        r = mir3da_reg_update(static_cast<UW>(e.reg), e.mask, e.value);
        if (r != 0) return r;
    }
    mir3da_state.initialised = 1;
    return 0;
}

void mir3da_poll()
{
    // The chip pointer used below is valid only past this line.
    if (!mir3da_state.initialised && mir3da_init() != 0) return;
    load_offsets();
    const mir3da_chip &c = *mir3da_state.chip;
    UB b[6];
    for (int i = 0; i < 6; i++)
        if (mir3da_reg_read(static_cast<UW>(c.data[0] + i), &b[i]) != 0) return;
    int mg[3];
    for (int a = 0; a < 3; a++) {
        // The low byte comes first in each pair. With precision 4 the shift by 4 keeps the upper
        // 12 bits with their sign, and 2048 counts stand for 2000 mg: word 0x4000 becomes 1024 and
        // then 1000 mg.
        const H word = static_cast<H>(b[2 * a + 1] << c.hi_shift | b[2 * a]);
        mg[a] = (word >> (8 - c.precision)) * 2000 / 2048;
    }
    store_sample(&mir3da_state.cur, mg[0], mg[1], mg[2]);
    const int sens = shock_sensitivity();
    if (sens && mir3da_state.have_prev) {
        // Sensitivities above the table use its last step: 10 becomes level 7, which is 900 mg.
        const int level = sens < MIR3DA_LEVELS ? sens : MIR3DA_LEVELS - 1;
        shock_test(mir3da_state.cur, mir3da_state.prev, mir3da_threshold_mg[level], "\nmir3da Trigger auto lock \n");
    }
    mir3da_state.prev = mir3da_state.cur;
    mir3da_state.have_prev = 1;
}

void probe()
{
    // Set before the bus is touched, so the probe runs once whatever it finds. If no part answers,
    // later polls do nothing until gsensor_power_on clears the flag.
    dmard07_state.probed = 1;
    UB id = 0;
    if (dmard07_read(DMARD07_ID_REG, &id) == 0 && (id == DMARD07_ID_07 || id == DMARD07_ID_05)) {
        app_status.gsensor_type = GSENSOR_TYPE_DMARD07;
        log_printf("\n  read dmard07 chip ID ok!");
        return;
    }
    mir3da_state.probed = 1;
    id = 0;
    if (mir3da_bus_read(MIR3DA_ID_REG, &id) == 0 && id == MIR3DA_ID) {
        app_status.gsensor_type = GSENSOR_TYPE_MIR3DA;
        log_printf("\n  read da380 chip ID ok!");
        return;
    }
    app_status.gsensor_type = GSENSOR_TYPE_NONE;
    log_printf("\n  read gsensor chip ID error!");
}

// The page register step around an access of a paged register (above 0xff).
template <typename F>
int paged(UW reg, F access)
{
    const mir3da_bus_ops &bus = mir3da_state.bus ? *mir3da_state.bus : mir3da_idc_ops;
    if (reg <= 0xff) return access(bus, reg);
    // Register 0x11b is page 1, offset 0x1b. The page found beforehand is written back after a
    // successful access, so that plain addresses up to 0xff keep reaching the page they had.
    const UB page = static_cast<UB>(reg >> 8);
    UB before = 0;
    int r = bus.read(MIR3DA_PAGE_REG, &before);
    if (r != 0) return r;
    if (before != page && (r = bus.write(MIR3DA_PAGE_REG, page)) != 0) return r;
    r = access(bus, reg & 0xff);
    if (r != 0) return r;
    return bus.write(MIR3DA_PAGE_REG, before);
}

}  // namespace

extern "C" int mir3da_reg_read(UW reg, UB *value)
{
    return paged(reg, [value](const mir3da_bus_ops &b, UW r) { return b.read(r, value); });
}

extern "C" int mir3da_reg_write(UW reg, UB value)
{
    return paged(reg, [value](const mir3da_bus_ops &b, UW r) { return b.write(r, value); });
}

extern "C" int mir3da_reg_read_block(UW reg, UW count, UB *buffer)
{
    return paged(reg, [count, buffer](const mir3da_bus_ops &b, UW r) { return b.read_block(r, count, buffer); });
}

// Read, modify, write: bits outside the mask keep their value. With mask 0x30 and value 0x20, an
// old 0x5f becomes 0x6f. If the read fails nothing is written.
extern "C" int mir3da_reg_update(UW reg, UB mask, UB value)
{
    UB v = 0;
    const int r = mir3da_reg_read(reg, &v);
    if (r != 0) return r;
    return mir3da_reg_write(reg, static_cast<UB>((v & ~mask) | value));
}

extern "C" void gsensor_poll(int reason)
{
    if (reason == 2) return;
    if (!dmard07_state.probed) probe();
    switch (app_status.gsensor_type) {
    case GSENSOR_TYPE_DMARD07: dmard07_poll(); break;
    case GSENSOR_TYPE_MIR3DA: mir3da_poll(); break;
    default: break;
    }
}

// Takes the present position as rest, so the device must lie still and level with z reading +1 g.
// All three axes are read before any offset changes. A raw z of 937 mg stores 63, and later
// samples then show 1000; x and y are brought to 0.
extern "C" int gsensor_dmard07_calibrate(void)
{
    int mg[3];
    const int r = dmard07_read_axes(mg);
    if (r != 0) return r;
    gsensor_sample.x_offset = static_cast<H>(-mg[0]);
    gsensor_sample.y_offset = static_cast<H>(-mg[1]);
    gsensor_sample.z_offset = static_cast<H>(1000 - mg[2]);
    wr_le16(&app_pref[PREF_GSENSOR_X_OFFSET], static_cast<UH>(gsensor_sample.x_offset));
    wr_le16(&app_pref[PREF_GSENSOR_Y_OFFSET], static_cast<UH>(gsensor_sample.y_offset));
    wr_le16(&app_pref[PREF_GSENSOR_Z_OFFSET], static_cast<UH>(gsensor_sample.z_offset));
    return 0;
}

extern "C" void gsensor_power_on(void)
{
    memset(&dmard07_state, 0, sizeof dmard07_state);
    memset(&mir3da_state, 0, sizeof mir3da_state);
    memset(&gsensor_sample, 0, sizeof gsensor_sample);
    app_status.gsensor_type = GSENSOR_TYPE_NONE;
}
