// Card initialisation: SDIO probe, SD 1.x / 2.0 / high-capacity and MMC identification, bus width,
// clock and speed mode, 1.8 V modes where the slot allows them, test reads, and the retries that
// lower the clock.
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <system/cmdline.h>
#include <zq4/regs/sd.h>

#include "sd/sdmmc.h"
#include "sd_internal.h"
#include "storage/scardmgr.h"
#include "core/heap_buf.h"

UW sdmmc_probe_table[3] = {1, 1, 1};
UW sdmmc_power_off_delay = 50;

namespace {

struct uhs_mode {
    UW clock_khz;
    UB current;
};
constexpr uhs_mode uhs_modes[5] = {{24000, 0}, {41000, 0}, {100000, 1}, {208000, 3}, {50000, 1}};
constexpr UB uhs_fallback[5] = {3, 2, 4, 1, 0};

UW now_ms()
{
    SYSTIM t{};
    get_tim(&t);
    return t.ltime;
}

void apply(sd_host *h, sdmmc_card *c, UW clock, UH vdd, UB power)
{
    sd_ios ios{clock, 0, vdd, 1, power};
    h->ops.set_ios(h, &ios, c);
}

void power_cycle(sd_host *h, sdmmc_card *c)
{
    sd_ios off{};
    loc_cpu();
    h->ops.set_ios(h, &off, c);
    unl_cpu();
    dly_tsk(sdmmc_power_off_delay);
    c->vdd = 23;
    sd_ios on{100, 0, 23, 1, 2};
    loc_cpu();
    h->ops.set_ios(h, &on, c);
    unl_cpu();
    dly_tsk(1);
}

// The 64-byte switch-status block, in a buffer the controller's DMA can reach.
constexpr UW SWITCH_STATUS_BYTES = 64;

bool key_is(const char *key, const char *value) { return cmdline_exists(key, value) > 0; }

void lower_clock(sd_host *h, sdmmc_card *c)
{
    if (h->prog_source) c->cur_clock = c->cur_clock > 2000 ? c->cur_clock - 2000 : c->cur_clock;
    else c->cur_clock /= 2;
}

int test_reads(sd_host *h, sdmmc_card *c)
{
    void *buf, *raw;
    if (get_mpl_align_buf_heap(&buf, &raw, 1024, 1024, 1) != 0) return SDMMC_ERR_NO_MEMORY;
    int r = sdmmc_read_single(h, c, 0, buf);
    for (int i = 0; r == 0 && i < 3; i++) r = sdmmc_read_multi(h, c, 0x4000, buf, 2);
    rel_mpl_align_buf_heap(raw, 1);
    return r;
}

// MMC bus width by the bus-test pair.
int mmc_bus_test(sd_host *h, sdmmc_card *c, UW width)
{
    void *buf, *raw;
    if (get_mpl_align_buf_heap(&buf, &raw, 512, 32, 1) != 0) return SDMMC_ERR_NO_MEMORY;
    UB *b = (UB *)buf;
    memset(b, 0, 512);
    UW n = width == 8 ? 2 : 1;
    for (UW i = 0; i < n; i++) b[i] = 0x5a;
    c->bus_width = width;
    int r = sdmmc_bustest_w(h, c, b, 512);
    if (r == 0) {
        memset(b, 0, 512);
        r = sdmmc_bustest_r(h, c, b, 512);
        for (UW i = 0; r == 0 && i < n; i++)
            if (b[i] != 0xa5) r = -1;
    }
    rel_mpl_align_buf_heap(raw, 1);
    if (r == 0) r = sdmmc_mmc_switch(h, c, 3, 183, width == 8 ? 2 : 1, 0);
    if (r != 0) {
        c->bus_test_fail |= width == 8 ? 2 : 1;
        c->bus_width = 1;
    }
    return r;
}

int mmc_setup(sd_host *h, sdmmc_card *c, bool first)
{
    int r;
    if (c->csd.spec_vers < 4) {
        apply(h, c, c->cur_clock, 23, 2);
        c->bus_width = 1;
        if ((r = sdmmc_select_card(h, c)) || (r = sdmmc_set_blocklen(h, c, 512))) return r;
        return test_reads(h, c);
    }
    c->bus_width = 1;
    if ((r = sdmmc_select_card(h, c)) || (r = sdmmc_send_ext_csd(h, c)) || (r = sdmmc_set_blocklen(h, c, 512)))
        return r;
    if (first || c->req_clock == 0) c->cur_clock = (c->ext_csd[196] & 2) ? 52000 : 24000;
    if (c->sector_mode) {
        UW n = (UW)c->ext_csd[212] | ((UW)c->ext_csd[213] << 8) | ((UW)c->ext_csd[214] << 16) |
               ((UW)c->ext_csd[215] << 24);
        c->capacity = (uint64_t)n * 512u;
    }
    if (c->ext_csd[196] & 2) {
        if ((r = sdmmc_mmc_switch(h, c, 3, 185, 1, 0))) return r;
        c->high_speed = 1;
    }
    apply(h, c, c->cur_clock, 23, 2);
    bool mmc4_off = key_is("mmc4", "disable"), mmc8_off = key_is("mmc8", "disable");
    if (!(c->bus_test_fail & 2) && !mmc8_off && !mmc4_off) {
        if ((r = mmc_bus_test(h, c, 8))) return r;
    } else if (!(c->bus_test_fail & 1) && !mmc4_off) {
        if ((r = mmc_bus_test(h, c, 4))) return r;
    } else {
        c->bus_width = 1;
    }
    return test_reads(h, c);
}

int uhs_path(sd_host *h, sdmmc_card *c)
{
    UB g[6] = {0xf, 0xf, 0xf, 0xf, 0xf, 0xf};
    UW clock = c->cur_clock;
    // Values count from 1; a keyword given without a value has a count of 0, an absent one -1.
    int n = cmdline_get_count("uhs");
    const char *v = n > 0 ? cmdline_get_value("uhs", 1) : nullptr;
    bool given = n >= 0;
    int want = -1;
    if (v) {
        if (!strcmp(v, "sdr104")) want = 3;
        else if (!strcmp(v, "sdr50")) want = 2;
        else if (!strcmp(v, "ddr50")) want = 4;
    }
    int r = -3;
    if (want >= 0 || (given && !v)) {
        if (want >= 0) g[0] = (UB)want;
        r = sdmmc_set_uhs_mode(h, c, g, &clock);
    }
    if (r != 0)
        for (UB m : uhs_fallback) {
            g[0] = m;
            if ((r = sdmmc_set_uhs_mode(h, c, g, &clock)) == 0) break;
        }
    if (r != 0) return r;
    heap_buf st;
    if (!st.get(SWITCH_STATUS_BYTES)) return SDMMC_ERR_NO_MEMORY;
    if ((r = sdmmc_switch_func(h, c, 1, g, st.p))) return r;
    c->cur_clock = clock;
    c->ddr = g[0] == 4;
    c->uhs_mode = g[0];
    c->drv_strength = g[2];
    return 0;
}

}  // namespace

extern "C" void sdmmc_set_uhs_enable(UW slot, UW value)
{
    if (slot < 3) sdmmc_uhs_enable[slot] = value;
}

extern "C" void sdmmc_set_power_off_delay(UW ms) { sdmmc_power_off_delay = ms; }

extern "C" int sdmmc_set_uhs_mode(sd_host *h, sdmmc_card *c, UB groups[6], UW *clock_khz)
{
    if (groups[0] != 0xf && groups[0] < 5) {
        groups[3] = uhs_modes[groups[0]].current;
        *clock_khz = uhs_modes[groups[0]].clock_khz;
    }
    heap_buf st;
    if (!st.get(SWITCH_STATUS_BYTES)) return SDMMC_ERR_NO_MEMORY;
    UB *s = st.p;
    if (sdmmc_switch_func(h, c, 0, groups, s) != 0) return -3;
    UW maxcur = ((UW)s[0] << 8) | s[1], g1 = ((UW)s[12] << 8) | s[13], g4 = ((UW)s[6] << 8) | s[7];
    if (maxcur && (groups[0] == 0xf || (g1 & (1u << groups[0]))) && (g4 & (1u << groups[3]))) return 0;
    return -3;
}

extern "C" int sdmmc_voltage_switch(sd_host *h, sdmmc_card *c)
{
    int r = sdmmc_voltage_switch_cmd(h, c);
    if (r) return r;
    UW bank = h->id == 1 ? 5 : c->slot == 0 ? 3 : 4;
    fio_select_lock(bank);
    dly_tsk(5);
    c->vdd = 5;
    apply(h, c, c->cur_clock, 5, 2);
    dly_tsk(1);
    UW ps = h->ops.get_present_state(h, c);
    if (((((ps >> 20) & 0xf) | ((ps >> 25) & 0xf)) != 0xf) || !(ps & SD_PS_CMD_LEVEL)) {
        r = -1;
        c->vdd = 23;
    }
    fio_select_unlock(1);
    return r;
}

extern "C" int sdmmc_sd_setup(sd_host *h, sdmmc_card *c)
{
    int r;
    UW st;
    UW slot = sdmmc_slot_index(h, c);
    bool uhs_ok = c->s18a && h->volt_switch && sdmmc_uhs_enable[slot] == 1;
    if ((r = sdmmc_send_status(h, c, &st))) goto fail;
    if ((r = sdmmc_select_card(h, c)) || (r = sdmmc_set_clr_card_detect(h, c, 0))) goto fail;
    if (!key_is("sdbus", "1")) c->bus_width = sdmmc_set_bus_width(h, c, 2) == 0 ? 4 : 1;
    if ((r = sdmmc_set_blocklen(h, c, 512))) goto fail;
    if (uhs_ok) {
        if ((r = uhs_path(h, c))) goto fail;
    } else {
        UB g[6] = {1, 0xf, 0xf, 0xf, 0xf, 0xf};
        heap_buf st;
        if (!st.get(SWITCH_STATUS_BYTES)) {
            r = SDMMC_ERR_NO_MEMORY;
            goto fail;
        }
        UB *s = st.p;
        // The group-1 selection nibble: 0xf when the card cannot switch to high speed.
        if (sdmmc_switch_func(h, c, 0, g, s) == 0 && (s[16] & 0xf) != 0xf) c->max_dtr = 50000000u;
        if (c->max_dtr == 50000000u && c->cur_clock >= 24000) {
            if ((r = sdmmc_switch_func(h, c, 1, g, s))) goto fail;
            UW support = ((UW)s[12] << 8) | s[13], busy = ((UW)s[28] << 8) | s[29];
            if (!(support & 1) || (busy & 1)) {
                r = -1;
                goto fail;
            }
            if (!c->high_speed) {
                c->high_speed = 1;
                if (c->req_clock == 0) c->cur_clock = c->start_clock = 50000;
            }
        }
        if (c->s18a && h->volt_switch && sdmmc_uhs_enable[slot] == 1 && (r = uhs_path(h, c))) goto fail;
    }
    {
        UW bank = h->id == 1 ? 5 : c->slot == 0 ? 3 : 4;
        fio_select_lock(bank);
        apply(h, c, c->cur_clock, c->uhs_mode && c->vdd == 5 ? 5 : 23, 2);
        fio_select_unlock(1);
    }
    if (c->vdd == 5 && (r = sdmmc_send_tuning(h, c))) {
        log_printf("SDMMC tuning command fail!");
        goto fail;
    }
    if ((r = test_reads(h, c)) || (r = sdmmc_send_scr(h, c)) || (r = sdmmc_sd_status(h, c))) goto fail;
    c->wp = (UB)h->ops.get_ro(h, c);
    return 0;
fail:
    lower_clock(h, c);
    return r;
}

// One attempt from power-on to data transfer.
static int init_attempt(sd_host *h, sdmmc_card *c, UW clock, bool first)
{
    int r;
    c->cur_clock = c->start_clock = 100;
    if (sdmmc_probe_table[1]) {
        UB v = 0;
        UB w = sdmmc_io_rw_direct(h, c, 0, 0, 6, 0, &v) == 0 ? (UB)(v | 8) : 8;
        sdmmc_io_rw_direct(h, c, 1, 0, 6, w, nullptr);
        sdmmc_go_idle(h, c);
        UW ready = 0, nf = 0, mem = 0, ocr = 0;
        if (sdmmc_io_send_op_cond(h, c, 0, &ready, &nf, &mem, &ocr) == 0 && ocr) {
            c->sdio = 1;
            c->start_clock = 0;
            return 0;
        }
    }
    if (!sdmmc_probe_table[2]) return -1;
    if ((r = sdmmc_go_idle(h, c))) return r;
    r = sdmmc_send_if_cond(h, c);
    if (r == SDMMC_ERR_UNUSABLE) return r;
    if (r) {
        c->sd2 = 0;
        sdmmc_go_idle(h, c);
    }
    UW ocr = 0;
    if (sdmmc_sd_send_op_cond(h, c, 0, &ocr) == 0) {
        UW vbit = 0;
        while (vbit < 24 && !(ocr & (1u << vbit))) vbit++;
        apply(h, c, 100, (UH)vbit, 2);
        UW ask = (ocr & 0xffffff) | (c->sd2 ? (1u << 30) | (1u << 28) | (1u << 24) : 0), ans = 0;
        int i;
        for (i = 0; i < 3000; i++) {
            if ((r = sdmmc_sd_send_op_cond(h, c, ask, &ans))) return r;
            dly_tsk(1);
            if (ans & 0x80000000u) break;
        }
        if (i == 3000) return -1;
        c->ocr = ans;
        if (c->s18a && h->volt_switch && sdmmc_uhs_enable[sdmmc_slot_index(h, c)] == 1 &&
            (r = sdmmc_voltage_switch(h, c)))
            return r;
        c->sd = 1;
    } else {
        sdmmc_go_idle(h, c);
        UW ans = 0;
        int i;
        for (i = 0; i < 1000; i++) {
            if ((r = sdmmc_send_op_cond(h, c, 0x40ff0000u, &ans))) return r;
            dly_tsk(1);
            if (ans & 0x80000000u) break;
        }
        if (i == 1000) return -1;
        c->ocr = ans;
        if (ans & (1u << 30)) c->block_addr = c->sector_mode = 1;
        c->mmc = 1;
    }
    if ((r = sdmmc_all_send_cid(h, c))) return r;
    UH rca = 0;
    if (c->mmc) rca = (UH)sdmmc_probe_table[0]++;
    if ((r = sdmmc_send_rca(h, c, rca))) return r;
    if ((r = sdmmc_send_csd(h, c))) return r;
    if (c->mmc && c->sector_mode) c->block_addr = 1;
    if (clock) {
        c->req_clock = c->cur_clock = c->start_clock = clock;
    } else {
        c->req_clock = 0;
        c->cur_clock = c->start_clock = 24000;
    }
    if (c->sd) return sdmmc_sd_setup(h, c);
    r = mmc_setup(h, c, first);
    if (r) lower_clock(h, c);
    return r;
}

extern "C" int sdmmc_init_card(sd_host *h, sdmmc_card *c, INT retries, UW clock)
{
    UW t0 = now_ms();
    if (c->vdd == 5) power_cycle(h, c);
    c->sd = c->mmc = c->sdio = 0;
    c->init_loop = 0;
    c->bus_width = 1;
    c->high_speed = 0;
    if (!c->vdd) c->vdd = 23;
    UW arg = clock;
    bool first = true;
    for (;;) {
        c->sd = c->mmc = c->sdio = 0;
        c->block_addr = c->sector_mode = 0;
        int r = init_attempt(h, c, arg, first);
        first = false;
        if (r == 0) {
            if (!c->sdio) c->initialised = 1;
            UW t1 = now_ms();
            log_printf("sdmmc_init_card done: %d %d %d init_loop: %d", (int)t0, (int)t1, (int)(t1 - t0),
                       (int)c->init_loop);
            return 0;
        }
        power_cycle(h, c);
        if (!h->ops.get_cd(h, c)) {
            sdmmc_card *o = &h->card[c->slot ^ 1];
            if (h->slots > 1 && o->initialised) apply(h, o, o->cur_clock, 23, 2);
            else apply(h, c, 0, 0, 0);
            dly_tsk(1);
            UW t1 = now_ms();
            log_printf("sdmmc_init_card done: %d %d %d init_loop: %d", (int)t0, (int)t1, (int)(t1 - t0),
                       (int)c->init_loop);
            return r;
        }
        if (!h->card[0].busy && !h->card[1].busy) h->ops.reset_cmd_dat(h);
        if (retries == 0) {
            c->init_loop++;
            arg = clock;
        } else if (retries > 0) {
            c->init_loop++;
            retries = retries - 1 == 0 ? -1 : retries - 1;
            arg = c->cur_clock == 100 ? clock : c->cur_clock;
        } else {
            UW t1 = now_ms();
            log_printf("sdmmc_init_card done: %d %d %d init_loop: %d", (int)t0, (int)t1, (int)(t1 - t0),
                       (int)c->init_loop);
            return r;
        }
    }
}
