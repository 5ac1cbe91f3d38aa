// The SD/MMC host controller driver: one request of the card stack at a time through the
// controller's SDMA, its completion interrupt, bus clock, width, voltage, power, card detect and
// the SDIO card interrupt.
#include <string.h>

#include <arch/cache.h>
#include <arch/hal.h>
#include <arch/mmu.h>
#include <core/print.h>
#include <peripheral/gpio.h>
#include <peripheral/irq.h>
#include <peripheral/peripheral.h>
#include <zq4/io.h>
#include <zq4/regs/sd.h>

#include "sd/sdmmc.h"
#include "sd_internal.h"
#include "storage/scardmgr.h"

namespace {

// Runs card requests from task context and finishes them from the interrupt handler.
// sdzelq_request programs the controller, stores the request in h->req and sleeps on the host's
// event flag; sdzelq_isr fills in the errors and the response, then sets bit 1 for the command and
// bit 2 for the data. After an error the controller is fully reset and the settings kept in h->ios
// are applied again. sdzelq_init has to come first, because it fills the ops table through which
// the other functions call each other and creates the flag.
sd_host g_hosts[2];

// Board table: slot-1 card detect, host-0 slot-0 power, host-1 power, host-0 slot-1 power,
// an extra input.
constexpr INT board_gpio[5] = {-1, (INT)SD0_POWER_GPIO, -1, -1, -1};

// DMA-safe bounce area for buffers that are unaligned or cross a 512 KB window: it lies inside
// one window itself (aligned to its size); the command layer splits longer runs of such
// buffers into requests that fit it.
constexpr UW bounce_size = sd_bounce_size;
alignas(bounce_size) UB g_bounce[bounce_size];

// Waits on hardware bits are bounded: about a second of polling with 1 ms sleeps.
constexpr int hw_wait_ms = 1000;
// An erase holds DAT0 for as long as the card needs for the range (cards take up to about a
// second per 32 GB): the wait for it after CMD38 allows 30 s.
constexpr int erase_wait_ms = 30000;

UW reg(sd_host *h, UW off) { return h->base + off; }


// Returns 0 as soon as the bits read clear. The first ten reads run back to back, so a quick reset
// costs no sleep; the other 990 sleep 1 ms each, which makes the limit about a second.
int poll_clear8(sd_host *h, UW off, UW bits, const char *what)
{
    for (int i = 0; i < hw_wait_ms; i++) {
        if (!(readb(reg(h, off)) & bits)) return 0;
        if (i >= 10) dly_tsk(1);
    }
    log_printf("sdzelq: %s timed out", what);
    return SDMMC_ERR_TIMEOUT;
}

// Resets the whole controller and brings its interrupt enables back, even when the reset bit never
// clears; the result only reports that. Clock and voltage are lost here, so the completion paths
// follow with reapply and sdzelq_power_on with set_ios.
int full_reset(sd_host *h)
{
    // The reset clears the enable registers, so the SDIO card interrupt's two bits are saved
    // first. Without this an error on any request would silently switch off an interrupt turned on
    // by sdzelq_enable_sdio_irq.
    UW ncard = readw(reg(h, SD_NORM_STS_EN)) & SD_INT_CARD;
    UW scard = readw(reg(h, SD_NORM_SIG_EN)) & SD_INT_CARD;
    writeb(reg(h, SD_SW_RESET), SD_RESET_ALL);
    int r = poll_clear8(h, SD_SW_RESET, SD_RESET_ALL, "reset");
    writeb(reg(h, SD_TIMEOUT_CTL), 0x0e);
    // Status bits clear when written as one: this drops what was pending before the enables
    // return.
    writew(reg(h, SD_NORM_STATUS), 0xffff);
    writew(reg(h, SD_ERR_STATUS), 0xffff);
    writew(reg(h, SD_NORM_STS_EN), 0x000f | ncard);
    writew(reg(h, SD_NORM_SIG_EN), 0x000f | scard);
    writew(reg(h, SD_ERR_STS_EN), 0x01ff);
    writew(reg(h, SD_ERR_SIG_EN), 0x01ff);
    return r;
}

// Finds the card that set_ios last served. It never returns null: without a match, slot 0's card
// is used, and while both cards still have RCA 0 the search also ends at slot 0.
sdmmc_card *card_of_rca(sd_host *h)
{
    for (UW i = 0; i < h->slots; i++)
        if (h->card[i].rca == h->selected_rca) return &h->card[i];
    return &h->card[0];
}

// Sends the last stored settings through set_ios again, for use after a reset or a change of the
// source clock. It works on a copy because set_ios writes actual_clock into its argument and then
// stores that argument in h->ios. A null c means the card selected last.
void reapply(sd_host *h, sdmmc_card *c)
{
    sd_ios ios = h->ios;
    ios.power_mode = 2;
    h->ops.set_ios(h, &ios, c ? c : card_of_rca(h));
}

// A result of -1 means that no pin switches this card's power; the caller has to test for it
// before touching a GPIO.
int power_gpio(sd_host *h, sdmmc_card *c)
{
    if (h->id == 1) return board_gpio[2];
    return c->slot == 0 ? board_gpio[1] : board_gpio[3];
}

UW hal_clock(sd_host *h) { return (UW)(h->id == 0 ? hal_get_sd_clock_freq() : hal_get_sdio_clock_freq()); }
void hal_set_clock(sd_host *h, UW hz)
{
    if (h->id == 0) hal_set_sd_clock_freq(hz);
    else hal_set_sdio_clock_freq(hz);
}

// Sets the HAL clock to the target and lowers it while it reads back above the target.
void set_source(sd_host *h, UW target)
{
    UW f = target;
    hal_set_clock(h, f);
    // The second condition keeps f from running below zero: with min_clock at 400 kHz a step is
    // taken only above 2.4 MHz, so f stays above 400 kHz even if the clock never reads back low
    // enough.
    while (hal_clock(h) > target && f > h->min_clock + 2000000u) {
        f -= 2000000u;
        hal_set_clock(h, f);
    }
}

// Applies voltage, clock and power in that order, then records them. A vdd of 0 leaves the voltage
// alone and a clock of 0 stops the clock. Results flow back to the caller: ios->actual_clock gets
// the real rate in Hz, and c->cur_clock is lowered when the request exceeds the ceiling.
void sdzelq_set_ios(sd_host *h, sd_ios *ios, sdmmc_card *c)
{
    if (ios->vdd) {
        UW caps = readl(reg(h, SD_CAPS));
        UB v;
        // Here v = 0 selects the 1.8 V side. With vdd 5 and SD_CAP_18V, v is 0 and select_18v
        // runs; with vdd 23 and SD_CAP_33V, v is SD_PWR_33V and select_33v runs.
        if (ios->vdd <= 5 && (caps & SD_CAP_18V)) v = 0;
        else if ((ios->vdd <= 20 && (caps & SD_CAP_30V)) || (caps & SD_CAP_33V)) v = SD_PWR_33V;
        else v = 0;
        if (h->volt_switch) {
            if (v) h->ops.select_33v(h);
            else h->ops.select_18v(h);
        }
        // Voltage and power-on share one register, so the on bit is carried over; otherwise a
        // voltage change would cut the power.
        UB keep = readb(reg(h, SD_PWR_CTL)) & SD_PWR_ON;
        writeb(reg(h, SD_PWR_CTL), v | keep);
    }
    if (ios->clock == 0) {
        writew(reg(h, SD_CLK_CTL), 0);
        ios->actual_clock = 0;
    } else {
        UW target = ios->clock * 1000u, d = 0, src;
        // The ceiling follows c->vdd, not ios->vdd, so the card's field must be current before the
        // call. At 3.3 V a request of 100000 kHz becomes 48 MHz, and cur_clock becomes 48000.
        UW ceiling = c->vdd == 5 ? h->max_clock_18 : h->max_clock_33;
        if (h->prog_source) {
            if (target > ceiling) {
                target = ceiling;
                c->cur_clock = ceiling / 1000u;
            }
            // Targets up to min_clock are reached with the divider below, so the source then runs
            // at the ceiling.
            set_source(h, target > h->min_clock ? target : ceiling);
        }
        src = hal_clock(h);
        if (!h->prog_source || target <= h->min_clock) {
            UW f = src;
            // The divider field d stands for a division by 2 * d, and 0 for none. From a 44 MHz
            // source, a 400 kHz target ends at d = 64 with 343750 Hz. A 100 kHz target stops at
            // the largest value, d = 128, with 171875 Hz, still above the target.
            while (f > target && d < 128) {
                d = d == 0 ? 1 : 2 * d;
                f = src / (2 * d);
            }
        }
        ios->actual_clock = d ? src / (2 * d) : src;
        if (!c->initialised) c->src_clock = src;
        writel(reg(h, SD_VENDOR_TIMING), c->vdd == 5 ? SD_VT_18V : 0);
        // Only the internal clock starts here. The card clock is enabled after the stable bit has
        // been awaited, so that the card does not get a clock that is still settling.
        writew(reg(h, SD_CLK_CTL), (UH)((d << SD_CLK_DIV_SHIFT) | SD_CLK_INT_EN));
        int i;
        for (i = 0; i < hw_wait_ms && !(readw(reg(h, SD_CLK_CTL)) & SD_CLK_INT_STABLE); i++)
            if (i >= 10) dly_tsk(1);
        if (i == hw_wait_ms) log_printf("sdzelq: internal clock not stable");
        writew(reg(h, SD_CLK_CTL), (UH)(readw(reg(h, SD_CLK_CTL)) | SD_CLK_CARD_EN));
    }
    // Compared with the previous settings, which is why h->ios is overwritten only at the end. Pin
    // and power bit change only when the state goes from off to on or back.
    bool was_on = h->ios.power_mode != 0, on = ios->power_mode != 0;
    if (was_on != on) {
        INT g = power_gpio(h, c);
        if (on) {
            if (g >= 0) gpio_set_pin((UW)g);
            writeb(reg(h, SD_PWR_CTL), readb(reg(h, SD_PWR_CTL)) | SD_PWR_ON);
        } else {
            if (g >= 0) gpio_clr_pin((UW)g);
            writeb(reg(h, SD_PWR_CTL), readb(reg(h, SD_PWR_CTL)) & ~SD_PWR_ON);
        }
    }
    h->ios = *ios;
    // Lets sdzelq_request skip set_ios while requests keep going to the same card.
    h->selected_rca = c->rca;
}

// GPIO 67 / 75 read with the pin switched to input and back, interrupts masked.
int read_cd_pin(UW pin)
{
    UW f = 0, l = 0, d = 0;
    loc_cpu();
    gpio_get_config(pin, &f, &l, &d);
    gpio_config_pin(pin, GPIO_FUNC_IN);
    UW v = gpio_get_pin(pin);
    // Only a pin that was in hardware function is switched back; one with another function stays
    // an input.
    if (f == GPIO_FUNC_HW) gpio_config_pin(pin, GPIO_FUNC_HW);
    unl_cpu();
    // A low level means that a card is in the slot.
    return v == 0;
}

// The first source that applies decides: a soft eject hides a card that is still in the slot, then
// a forced value other than -1 wins, then the detect pin is read. Slot 1 of host 0 has no pin on
// this board, so without a forced value it reads as empty.
int sdzelq_get_cd(sd_host *h, sdmmc_card *c)
{
    if (c->soft_eject) return 0;
    if (h->forced_cd[c->slot & 1] != -1) return h->forced_cd[c->slot & 1];
    if (h->id == 0 && c->slot == 0) return read_cd_pin(SD0_CD_GPIO);
    if (h->id == 0 && c->slot == 1) return board_gpio[0] >= 0 ? read_cd_pin((UW)board_gpio[0]) : 0;
    if (h->id == 1) return read_cd_pin(SD1_CD_GPIO);
    return (readl(reg(h, SD_PRESENT)) & SD_PS_CARD_INSERTED) != 0;
}

int sdzelq_get_ro(sd_host *, sdmmc_card *) { return 0; }

// Frees the command and data lines without the loss of clock, voltage and interrupt enables that
// full_reset brings. Each line has its own wait, so a controller that never finishes costs about
// two seconds; the timeouts are logged, not returned.
void sdzelq_reset_cmd_dat(sd_host *h)
{
    writeb(reg(h, SD_SW_RESET), SD_RESET_CMD);
    poll_clear8(h, SD_SW_RESET, SD_RESET_CMD, "command line reset");
    writeb(reg(h, SD_SW_RESET), SD_RESET_DAT);
    poll_clear8(h, SD_SW_RESET, SD_RESET_DAT, "data line reset");
    writew(reg(h, SD_NORM_STATUS), 0xffff);
    writew(reg(h, SD_ERR_STATUS), 0xffff);
}

// Only clock and power mode change in the copy, so the voltage code stays in h->ios for the next
// sdzelq_power_on.
void sdzelq_power_off(sd_host *h, sdmmc_card *c)
{
    sd_ios ios = h->ios;
    ios.clock = 0;
    ios.power_mode = 0;
    h->ops.set_ios(h, &ios, c);
}

// The reset comes first because it would wipe what set_ios programs. If no voltage was ever
// stored, code 23 is used.
void sdzelq_power_on(sd_host *h, sdmmc_card *c)
{
    full_reset(h);
    sd_ios ios = h->ios;
    ios.power_mode = 2;
    if (!ios.vdd) ios.vdd = 23;
    h->ops.set_ios(h, &ios, c);
}

UW sdzelq_get_present_state(sd_host *h, sdmmc_card *) { return readl(reg(h, SD_PRESENT)); }

void sdzelq_select_33v(sd_host *) { gpio_clr_pin(SD0_VSEL_GPIO); }
void sdzelq_select_18v(sd_host *) { gpio_set_pin(SD0_VSEL_GPIO); }

void sdzelq_enable_sdio_irq(sd_host *h, int on)
{
    // sdzelq_isr can run full_reset, which rewrites the same two registers; masking keeps it from
    // running between the reads and the writes.
    loc_cpu();
    UH n = readw(reg(h, SD_NORM_STS_EN)), s = readw(reg(h, SD_NORM_SIG_EN));
    writew(reg(h, SD_NORM_STS_EN), on ? (n | SD_INT_CARD) : (n & ~SD_INT_CARD));
    writew(reg(h, SD_NORM_SIG_EN), on ? (s | SD_INT_CARD) : (s & ~SD_INT_CARD));
    unl_cpu();
}

// Takes the first free entry; a null fn marks an entry as free, so it cannot be registered.
// Returns -1 when the table is full. Adding the same function twice uses two entries, and
// sdzelq_remove_sdio_irq clears both. The interrupt handler walks this table, hence the masking.
int sdzelq_add_sdio_irq(sd_host *h, void (*fn)(sd_host *, void *), void *arg)
{
    if (!fn) return -1;
    int r = -1;
    loc_cpu();
    for (sd_sdio_handler &e : h->sdio)
        if (!e.fn) {
            e.fn = fn;
            e.arg = arg;
            r = 0;
            break;
        }
    unl_cpu();
    return r;
}

int sdzelq_remove_sdio_irq(sd_host *h, void (*fn)(sd_host *, void *))
{
    if (!fn) return -1;
    loc_cpu();
    for (sd_sdio_handler &e : h->sdio)
        if (e.fn == fn) e = sd_sdio_handler{};
    unl_cpu();
    return 0;
}

// When several bits are set the first test wins: end bit and CRC together give SDMMC_ERR_END_BIT.
// Bits not tested here give SDMMC_ERR_OTHER.
INT map_data_error(UW e)
{
    if (e & SD_ERR_DATA_END_BIT) return SDMMC_ERR_END_BIT;
    if (e & SD_ERR_DATA_CRC) return SDMMC_ERR_CRC;
    if (e & SD_ERR_DATA_TIMEOUT) return SDMMC_ERR_TIMEOUT;
    return SDMMC_ERR_OTHER;
}

// Finishes the command half of a request. With no request in h->req, as after a wait that ran out,
// a late interrupt changes nothing.
void command_done(sd_host *h, UW err)
{
    sdmmc_req *r = h->req;
    if (!r) return;
    if (err) {
        // An err without any command bit, such as a pure data error handed over by sdzelq_isr,
        // becomes SDMMC_ERR_OTHER.
        r->cmd->error = (err & SD_ERR_CMD_END_BIT) ? SDMMC_ERR_END_BIT
                      : (err & SD_ERR_CMD_CRC)     ? SDMMC_ERR_CRC
                      : !(err & SD_ERR_CMD_TIMEOUT) ? SDMMC_ERR_OTHER
                                                   : SDMMC_ERR_TIMEOUT;
        full_reset(h);
        reapply(h, nullptr);
    } else {
        r->cmd->error = 0;
    }
    UW r0 = readl(reg(h, 0x10)), r1 = readl(reg(h, 0x14)), r2 = readl(reg(h, 0x18)), r3 = readl(reg(h, 0x1c));
    // The controller keeps a long response without its last byte, so the words move up by 8 bits:
    // r3 = 0x00112233 and r2 = 0x44556677 give resp[0] = 0x11223344. A short response lies in r0
    // alone and is split: 0x12345678 puts 0x12 into the low byte of resp[2] and 0x34567800 into
    // resp[3].
    r->cmd->resp[0] = (r2 >> 24) | (r3 << 8);
    r->cmd->resp[1] = (r1 >> 24) | (r2 << 8);
    r->cmd->resp[2] = (r0 >> 24) | (r1 << 8);
    r->cmd->resp[3] = r0 << 8;
    // Set last, so the woken task finds error and response already filled in.
    iset_flg(h->flag, 1);
}

void data_done(sd_host *h, sdmmc_req *r, UW e)
{
    if (e) {
        r->data->error = map_data_error(e);
        full_reset(h);
        reapply(h, nullptr);
    } else {
        r->data->error = 0;
    }
    iset_flg(h->flag, 2);
}

// Acknowledges the controller's events and passes them to command_done and data_done. A card
// interrupt is served alone: completion bits raised with it stay in the status register and, as
// the line is level triggered, bring the handler back.
void sdzelq_isr(void *arg)
{
    sd_host *h = (sd_host *)arg;
    UW n = readw(reg(h, SD_NORM_STATUS)), e = readw(reg(h, SD_ERR_STATUS)) & 0x01ff;
    if (n == 0) return;
    if (n & SD_INT_CARD) {
        for (sd_sdio_handler &s : h->sdio)
            if (s.fn) s.fn(h, s.arg);
        writew(reg(h, SD_ERR_STATUS), 0x100);
        irq_clear_line(h->irq, sdzelq_isr);
        return;
    }
    // Exactly the bits read are cleared, before they are handled, so an event that arrives
    // meanwhile stays pending.
    writew(reg(h, SD_NORM_STATUS), (UH)n);
    writew(reg(h, SD_ERR_STATUS), (UH)e);
    if (e & SD_ERR_AUTO_CMD12) (void)readw(reg(h, SD_ACMD12_ERR));
    // SDMA pauses at each 512 KB boundary and goes on when its address register is written. The
    // register already holds the next address, so it is written back unchanged.
    if (n & SD_INT_DMA_BOUNDARY) writel(reg(h, SD_SDMA_ADDR), readl(reg(h, SD_SDMA_ADDR)));
    sdmmc_req *r = h->req;
    if (n & SD_INT_CMD_DONE) command_done(h, e);
    if (r && r->data) {
        if (n & SD_INT_XFER_DONE) {
            data_done(h, r, e);
        } else if (e & 0x01f0) {
            data_done(h, r, e);
            // A request with data waits for both flag bits. When the data error comes without
            // command completion, bit 1 is set here too, or the caller could sleep until its
            // timeout.
            if (!(n & SD_INT_CMD_DONE)) command_done(h, e);
        } else if ((e & 0x000f) && (n & SD_INT_CMD_DONE)) {
            // The command failed: no data follows, the command's error is the request's.
            iset_flg(h->flag, 2);
        }
    }
    irq_clear_line(h->irq, sdzelq_isr);
}

// Card removal or insertion on a slot's detect pin.
void cd_edge(sd_host *h, UW slot, UW pin, int drive)
{
    // The interrupt fires on both edges, so the pin's level tells an insertion from a removal.
    if (read_cd_pin(pin)) {
        debou_isend_insert(drive);
    } else {
        sdmmc_card *other = &h->card[slot ^ 1];
        // If the other slot's card is busy, the request in flight belongs to it and must not be
        // ended by this removal.
        if (!(h->slots > 1 && other->busy)) {
            // A request in flight on this card fails: without the error its caller would take
            // the missing data for a completed transfer.
            sdmmc_req *r = h->req;
            if (r && h->card[slot].busy) {
                r->cmd->error = SDMMC_ERR_NO_CARD;
                if (r->data) r->data->error = SDMMC_ERR_NO_CARD;
            }
            // Both bits are set, after the errors, so that the waiting task wakes whether or not
            // its request has data.
            iset_flg(h->flag, 3);
            if (readw(reg(h, SD_BLK_COUNT)) == 0) full_reset(h);
        }
        debou_isend_eject(drive);
    }
}

void cd0_isr(void *)
{
    cd_edge(&g_hosts[0], 0, SD0_CD_GPIO, 3);
    irq_clear_line(64 + SD0_CD_GPIO, cd0_isr);
}

void cd0_slot1_isr(void *)
{
    if (board_gpio[0] >= 0) {
        cd_edge(&g_hosts[0], 1, (UW)board_gpio[0], 11);
        irq_clear_line(64 + (UW)board_gpio[0], cd0_slot1_isr);
    }
}

void cd1_isr(void *) { irq_clear_line(64 + SD1_CD_GPIO, cd1_isr); }

void clk_changed(void *arg, uint32_t, uint32_t)
{
    sd_host *h = (sd_host *)arg;
    // The divider was worked out from the old source rate, so the stored clock is applied anew. A
    // host that was not set up has base 0 and is skipped.
    if (h->base) reapply(h, nullptr);
}

}  // namespace

extern "C" sd_host *sdzelq_host(UW id) { return id < 2 ? &g_hosts[id] : nullptr; }

// Runs one request and returns when it is over. Nothing is returned directly: the outcome is in
// cmd->error and, for data, data->error, and callers must look at both, since a busy data line is
// reported only in the latter.
extern "C" void sdzelq_request(sd_host *h, sdmmc_card *c, sdmmc_req *r)
{
    sdmmc_cmd *cmd = r->cmd;
    sdmmc_data *data = r->data;
    // Tested before the lock is taken and before any controller setup, so a request to an empty
    // slot fails at once.
    if (!h->ops.get_cd(h, c)) {
        cmd->error = SDMMC_ERR_NO_CARD;
        h->req = nullptr;
        return;
    }
    if (c->suspended) {
        cmd->error = SDMMC_ERR_UNUSABLE;
        return;
    }
    UW bytes = data ? data->blksz * data->blocks : 0;
    UW bank = h->id == 1 ? 5 : c->slot == 0 ? 3 : 4;
    fio_select_lock(bank);
    if (c->pre_hook) c->pre_hook(c, r);
    // RCA 0 is what a card has before it gets an address, so a match on 0 does not show that the
    // same card is selected; the settings are then applied for each request.
    if (c->rca == 0 || c->rca != h->selected_rca) {
        sd_ios ios{c->cur_clock, 0, (UH)(h->ios.vdd ? h->ios.vdd : 23), 1, 2};
        h->ops.set_ios(h, &ios, c);
    }
    c->busy = 1;
    // The flag does not clear itself after a wait, and a removal may have set bits with nobody
    // waiting; left there, they would end this wait at once.
    clr_flg(h->flag, 0);
    h->req = r;
    // The card clock stays off while the timing register is rewritten and is enabled again just
    // before the wait for a free line.
    writew(reg(h, SD_CLK_CTL), readw(reg(h, SD_CLK_CTL)) & ~SD_CLK_CARD_EN);
    UB hc = readb(reg(h, SD_HOST_CTL)) & ~SD_HC_HIGH_SPEED;
    UW op = cmd->opcode, cmdreg = op << SD_CMD_INDEX_SHIFT, xm = 0, blkcnt = 0, arg = cmd->arg;
    UB tmo = 0x0e;
    if (data) {
        hc &= ~(SD_HC_4BIT | SD_HC_8BIT);
        if (data->flags & SDMMC_DATA_8BIT) hc |= SD_HC_8BIT;
        else if (data->flags & SDMMC_DATA_4BIT) hc |= SD_HC_4BIT;
        if (op == 18 || op == 25 || op == 53) blkcnt = data->blocks;
        else if (op == 14 || op == 19) blkcnt = 1;
        // For CMD18 and CMD25 the controller sends the closing CMD12 itself; CMD53 ends with its
        // block count. A CMD18 read of 8 blocks gives blkcnt 8 and the block count, auto CMD12,
        // multi, read and DMA bits.
        if (op == 53 && data->blocks) xm = SD_XM_BLKCNT | SD_XM_MULTI;
        else if ((op == 18 || op == 25) && data->blocks) xm = SD_XM_BLKCNT | SD_XM_AUTO_CMD12 | SD_XM_MULTI;
        if (!(data->flags & SDMMC_DATA_WRITE)) xm |= SD_XM_READ;
        xm |= SD_XM_DMA;
        // With bit 27 clear CMD53 is in byte mode, and the low nine bits of the argument hold the
        // byte count. A size of 512 masks to 0, which SDIO defines as 512 bytes.
        if (op == 53 && !(arg & (1u << 27))) arg |= data->blksz & 0x1ff;
        if (op == 14 || op == 19) tmo = 0x07;
        cmdreg |= SD_CMD_DATA;
    }
    // The low bits of the command word give the response length and the checks. R3 and R4 carry
    // neither a CRC nor a command index, so 0x02 asks for no check, where 0x1a asks for both.
    switch (cmd->resp_type) {
    case SDMMC_RSP_R1: case SDMMC_RSP_R5: case SDMMC_RSP_R6: case SDMMC_RSP_R7: cmdreg |= 0x1a; break;
    case SDMMC_RSP_R1B: case SDMMC_RSP_R5B: cmdreg |= 0x1b; break;
    case SDMMC_RSP_R2: cmdreg |= 0x09; break;
    case SDMMC_RSP_R3: case SDMMC_RSP_R4: cmdreg |= 0x02; break;
    default: break;
    }
    writel(reg(h, SD_VENDOR_TIMING), (c->vdd == 5 ? SD_VT_18V : 0) | (c->ddr ? SD_VT_DDR : 0));
    writew(reg(h, SD_CLK_CTL), readw(reg(h, SD_CLK_CTL)) | SD_CLK_CARD_EN);

    // The line must be free before the command goes out.
    UW busy_bit = data ? SD_PS_DAT_INHIBIT : SD_PS_CMD_INHIBIT;
    int i;
    // The first 1000 reads spin and the next 1000 sleep 1 ms each. Reaching 2000 means that the
    // line never became free, and the request ends without a command being sent.
    for (i = 0; i < 2000 && (readl(reg(h, SD_PRESENT)) & busy_bit); i++)
        if (i >= 1000) dly_tsk(1);
    UB *dma_buf = nullptr;
    bool bounce = false;
    if (i == 2000) {
        if (data) data->error = SDMMC_ERR_DAT_BUSY;
        else cmd->error = SDMMC_ERR_CMD_BUSY;
        goto done;
    }
    if (data) {
        if (sd_dma_direct(data->buf, bytes)) {
            dma_buf = (UB *)data->buf;
            // For a write, memory must hold the data before the controller reads it. For a read,
            // no dirty line may remain that could later be written back over the received data.
            if (data->flags & SDMMC_DATA_WRITE) cache_clean_d_range(dma_buf, bytes);
            else cache_flush_d_range(dma_buf, bytes);
        } else {
            if (bytes > bounce_size) {
                log_printf("sdzelq: %u bytes do not fit the bounce area", (unsigned)bytes);
                data->error = SDMMC_ERR_OTHER;
                goto done;
            }
            bounce = true;
            dma_buf = g_bounce;
            if (data->flags & SDMMC_DATA_WRITE) {
                memcpy(g_bounce, data->buf, bytes);
                cache_clean_d_range(g_bounce, bytes);
            } else {
                cache_flush_d_range(g_bounce, bytes);
            }
        }
        // Set before the transfer starts, so it says nothing about success; the errors have to be
        // checked first.
        data->bytes_xfered = bytes;
        writeb(reg(h, SD_HOST_CTL), hc);
        writeb(reg(h, SD_TIMEOUT_CTL), tmo);
        writel(reg(h, SD_SDMA_ADDR), mem_virt_to_phys((UW)(uintptr_t)dma_buf));
        writew(reg(h, SD_BLK_SIZE), (UH)((data->blksz & 0xfff) + SD_BLK_BOUNDARY_512K));
        writew(reg(h, SD_BLK_COUNT), (UH)blkcnt);
        writel(reg(h, SD_ARG), arg);
        writew(reg(h, SD_XFER_MODE), (UH)xm);
        // Writing the command register starts the command, so everything else must already be in
        // place.
        writew(reg(h, SD_CMD), (UH)cmdreg);
    } else {
        writeb(reg(h, SD_HOST_CTL), hc);
        writel(reg(h, SD_ARG), arg);
        writew(reg(h, SD_CMD), (UH)cmdreg);
    }
    {
        FLGPTN ptn = 0;
        // With data both bits are needed, 3 with TWF_ANDW; without data bit 1 is enough.
        ER er = twai_flg(h->flag, data ? 3 : 1, TWF_ANDW, &ptn, (TMO)cmd->timeout);
        if (er == E_OK) {
            if (op == 11 && cmd->error == 0) dly_tsk(20);
            if (op == 38 && cmd->error == 0) {
                int k;
                // Command completion only means that the card answered CMD38. It holds DAT0 low
                // while it erases, so the wait comes before the card clock is stopped.
                for (k = 0; k < erase_wait_ms && !(h->ops.get_present_state(h, c) & SD_PS_DAT0); k++) dly_tsk(1);
                if (k == erase_wait_ms) {
                    log_printf("sdzelq: card still busy after erase");
                    cmd->error = SDMMC_ERR_TIMEOUT;
                }
            }
            writew(reg(h, SD_CLK_CTL), readw(reg(h, SD_CLK_CTL)) & ~SD_CLK_CARD_EN);
            if (bounce && !(data->flags & SDMMC_DATA_WRITE) && data->error == 0) {
                // Lines fetched into the cache during the transfer would hide the received data,
                // so they are dropped before the copy. After a data error nothing is copied and
                // the caller's buffer stays as it was.
                cache_inv_d_range(g_bounce, bytes);
                memcpy(data->buf, g_bounce, bytes);
            } else if (data && !bounce && !(data->flags & SDMMC_DATA_WRITE)) {
                cache_inv_d_range(dma_buf, bytes);
            }
        } else {
            T_RFLG rf{};
            ref_flg(h->flag, &rf);
            ptn = rf.flgptn;
            cmd->error = SDMMC_ERR_WAIT;
            if (data) {
                data->error = SDMMC_ERR_WAIT;
                // The transfer may still be under way, so the controller is reset before the
                // caller gets its buffer back.
                full_reset(h);
                reapply(h, c);
                if (ptn == 1 || (readw(reg(h, SD_NORM_STATUS)) & SD_INT_CMD_DONE)) {
                    UW slot = sdmmc_slot_index(h, c), t = 0;
                    sdmmc_get_timeout(slot, 2, &t);
                    // The command was answered but the data did not arrive in time, so later
                    // transfers on this slot get longer: 1500 becomes 2000, while 3000 is no
                    // longer raised.
                    if (t < 3000) {
                        sdmmc_set_timeout(slot, 2, t + 500);
                        log_printf("sdzelq reset tran_timout to %d", (int)(t + 500));
                    }
                }
            }
            log_printf("sdzelq_request wait failed cmd=%d arg=0x%x er=%d flg=%d", (int)op, (unsigned)cmd->arg,
                       (int)er, (int)ptn);
        }
    }
done:
    // Cleared on the common way out, also after a busy line or an oversized buffer, so that a late
    // interrupt finds no request to write to.
    h->req = nullptr;
    c->busy = 0;
    if (c->post_hook) c->post_hook(c, r);
    fio_select_unlock(1);
}

// Brings up host 0 and registers it with the card layer, whose result is returned. Any other id,
// and a failure to create the event flag, give -1.
extern "C" int sdzelq_init(UW id)
{
    if (id > 1) return -1;
    log_printf("Initialize ZELQ SD host controller %d", (int)id);
    hal_set_sd_clock_freq(48000000u);
    sd_host *h = &g_hosts[id];
    memset(h, 0, sizeof *h);
    if (id == 0) {
        gpio_config_pin(SD0_POWER_GPIO, GPIO_FUNC_OUT);
        gpio_clr_pin(SD0_POWER_GPIO);
        h->base = SD0_BASE;
        h->irq = SD0_IRQ;
    } else {
        // Host 1's registers are not given for this board; the host is never started.
        log_printf("sdzelq: host 1 is not fitted");
        return -1;
    }
    // Must be filled before clk_notify_register, since clk_changed reaches set_ios through this
    // table.
    h->ops = sd_host_ops{sdzelq_get_cd, sdzelq_get_ro, sdzelq_request, sdzelq_reset_cmd_dat, sdzelq_set_ios,
                         sdzelq_power_off, sdzelq_power_on, sdzelq_get_present_state, sdzelq_select_33v,
                         sdzelq_select_18v, sdzelq_enable_sdio_irq, sdzelq_add_sdio_irq, sdzelq_remove_sdio_irq};
    h->min_clock = 400000u;
    h->max_clock_33 = 48000000u;
    h->prog_source = 1;
    h->id = id;
    h->volt_switch = 1;
    h->max_clock_18 = 100000000u;
    gpio_config_pin(SD0_VSEL_GPIO, GPIO_FUNC_OUT);
    sdzelq_select_33v(h);
    clk_notify_register(clk_changed, h, 0x10);
    // After the memset these would be 0, which sdzelq_get_cd takes as a forced empty slot; -1
    // means no override.
    h->forced_cd[0] = h->forced_cd[1] = -1;
    h->card[0].fs_type = h->card[1].fs_type = -1;
    h->card[1].slot = 1;
    T_CFLG f{TA_TFIFO | TA_WMUL, 0};
    ER_ID fid = acre_flg(&f);
    if (fid < 0) {
        log_printf("sdzelq: no event flag (%d)", (int)fid);
        return -1;
    }
    h->flag = fid;
    full_reset(h);
    sd_ios zero{};
    // All zero: the voltage is left alone, the clock is stopped, and as h->ios is still zero too,
    // no power change is made.
    sdzelq_set_ios(h, &zero, &h->card[0]);
    // The enables go off before the status is cleared, so nothing left over can raise an interrupt
    // once the line is enabled. The card interrupt stays off until sdzelq_enable_sdio_irq.
    writew(reg(h, SD_NORM_STS_EN), 0);
    writew(reg(h, SD_ERR_STS_EN), 0);
    writew(reg(h, SD_NORM_SIG_EN), 0);
    writew(reg(h, SD_ERR_SIG_EN), 0);
    writew(reg(h, SD_NORM_STATUS), 0xffff);
    writew(reg(h, SD_ERR_STATUS), 0xffff);
    writew(reg(h, SD_NORM_STS_EN), 0x000f);
    writew(reg(h, SD_NORM_SIG_EN), 0x000f);
    writew(reg(h, SD_ERR_STS_EN), 0x01ff);
    writew(reg(h, SD_ERR_SIG_EN), 0x01ff);
    irq_config_type(h->irq, IRQ_TYPE_HIGH);
    // Attached only now because the handler sets h->flag, which must exist by then.
    irq_request(h->irq, 0, sdzelq_isr, h);
    irq_enable(h->irq, sdzelq_isr);
    gpio_config_pin(SD0_CD_GPIO, GPIO_FUNC_IN);
    irq_config_type(64 + SD0_CD_GPIO, IRQ_TYPE_BOTH);
    irq_request(64 + SD0_CD_GPIO, 0, cd0_isr, nullptr);
    irq_enable(64 + SD0_CD_GPIO, cd0_isr);
    if (board_gpio[0] >= 0) {
        gpio_config_pin((UW)board_gpio[0], GPIO_FUNC_IN);
        irq_config_type(64 + (UW)board_gpio[0], IRQ_TYPE_BOTH);
        irq_request(64 + (UW)board_gpio[0], 0, cd0_slot1_isr, nullptr);
        irq_enable(64 + (UW)board_gpio[0], cd0_slot1_isr);
    }
    if (board_gpio[4] >= 0) gpio_config_pin((UW)board_gpio[4], GPIO_FUNC_IN);
    (void)cd1_isr;
    sdmmc_set_uhs_enable(0, 0);
    sdmmc_set_uhs_enable(2, 0);
    sdmmc_set_power_off_delay(50);
    return sdmmc_register_host(h);
}
