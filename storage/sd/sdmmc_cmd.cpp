// The command layer and request engine: one function per SD/MMC/SDIO command, the status word's
// errors, retries, data-error recovery, per-slot time-outs and profiling.
#include <string.h>

#include <core/heap.h>
#include <core/print.h>

#include "core/byteorder.h"
#include "sd/sdmmc.h"
#include "sd_internal.h"
#include "storage/scardmgr.h"

namespace {

// Indexed by sdmmc_slot_index, in ms. make_cmd copies the value into the command, so a change
// reaches commands built afterwards, not one already under way.
UW g_cmd_timeout[3] = {1000, 1000, 1000};
UW g_data_timeout[3] = {5000, 5000, 5000};
sdmmc_profile g_profile[3];
// Null until sdmmc_set_host_table fills it, so users of sdmmc_get_slot must check for null.
sd_host *g_host_table[2];

struct err_entry {
    int code;
    const char *text;
};

// A new error code needs an entry here, otherwise sdmmc_err_text returns null and the log gets no
// text for it.
constexpr err_entry err_texts[] = {
    {0, "No error."},
    {-1, "Timeout in SD I/O."},
    {-2, "CRC error in SD I/O."},
    {-3, "Command failure in SD I/O."},
    {-4, "Invalid command/argument in SD I/O."},
    {-5, "Unusable card."},
    {-10, "Can't wait SD/MMC ISR and timeout in SD driver."},
    {-11, "Can't wait SD/MMC data line ready and timeout in SD driver."},
    {-12, "Can't wait SD/MMC command line ready and timeout in SD driver."},
    {-13, "No card."},
    {-200, "The command\x92s argument was out of the allowed range for this card."},
    {-201, "A misaligned address which did not match the block length was used in the command."},
    {-202, "The transferred block length is not allowed for this card"},
    {-203, "An error in the sequence of erase commands occurred."},
    {-204, "An invalid selection of write-blocks for erase occurred."},
    {-205, "When the host attempts to write to a protected block or to the temporary or permanent write protected card."},
    {-206, "The card is locked by the host."},
    {-207, "When a sequence or password error has been detected in lock/unlock card command."},
    {-208, "The CRC check of the previous command failed."},
    {-209, "Command not legal for the card state."},
    {-210, "Card internal ECC was applied but failed to correct the data."},
    {-211, "Internal card controller error."},
    {-212, "A general or an unknown error occurred during the operation."},
    {-213, "Reserved (18th bit)"},
    {-214, "Resvered (17th bit)"},
    {-215, "CSD over write error"},
    {-216, "When only partial address space was erased due to existing write protected blocks or the temporary or permanent write protected card was erased."},
    {-217, "The command has been executed without using the internal ECC."},
    {-218, "An erase sequence was cleared before executing because an out of erase sequence command was received."},
    {-300, "Update SD/MMC status error"},
    {-301, "Allocate memory buffer failed."},
};

// The 64-byte tuning block of the SD specification for the 4-bit bus.
constexpr UB tuning_pattern[64] = {
    0xff, 0x0f, 0xff, 0x00, 0xff, 0xcc, 0xc3, 0xcc, 0xff, 0xff, 0xcc, 0x3c, 0x33, 0xcc, 0xcf, 0xff,
    0x7f, 0x7f, 0xff, 0xdd, 0xdb, 0xff, 0xef, 0xff, 0xfb, 0xff, 0xfb, 0xcf, 0x7f, 0xdd, 0xff, 0xfd,
    0xef, 0xff, 0xbf, 0xfd, 0xf7, 0xff, 0xfd, 0xef, 0xbd, 0xf9, 0xfe, 0xdf, 0xfe, 0xef, 0xbf, 0xfd,
    0xef, 0xdf, 0x7f, 0xbf, 0xff, 0xb7, 0xbf, 0xef, 0xb9, 0xfd, 0xbe, 0xf7, 0xfc, 0xdd, 0xeb, 0xfd,
};

// The multipliers are in tenths, so 15 stands for 1.5, which keeps the arithmetic in integers;
// index 0 is a reserved code and gives 0.
constexpr UW taac_mult[16] = {0, 10, 12, 13, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 70, 80};
constexpr UW taac_unit[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
constexpr UW tran_unit[4] = {10000, 100000, 1000000, 10000000};

// Only the low word of the system time is used. It wraps, but an unsigned difference of two
// readings stays right as long as less than 2^32 ms passed between them.
UW now_ms()
{
    SYSTIM t{};
    get_tim(&t);
    return t.ltime;
}

UW rca_arg(sdmmc_card *c) { return (UW)c->rca << 16; }
UW slot_of(sd_host *h, sdmmc_card *c) { return sdmmc_slot_index(h, c); }
UW ct(sd_host *h, sdmmc_card *c) { return g_cmd_timeout[slot_of(h, c)]; }
UW dt(sd_host *h, sdmmc_card *c) { return g_data_timeout[slot_of(h, c)]; }

// Builds a command with a single attempt and the slot's command time-out. Functions that want the
// longer data time-out overwrite m.timeout afterwards.
sdmmc_cmd make_cmd(sd_host *h, sdmmc_card *c, UW op, UW arg, UW type)
{
    sdmmc_cmd m{};
    m.opcode = op;
    m.arg = arg;
    m.resp_type = type;
    m.retries = 1;
    m.timeout = ct(h, c);
    return m;
}

// Flags and access times are taken from the card at this moment, so build the data phase after a
// change of bus width or speed, not before.
sdmmc_data make_data(sdmmc_card *c, void *buf, UW blksz, UW blocks, bool write)
{
    sdmmc_data d{};
    d.buf = buf;
    d.blksz = blksz;
    d.blocks = blocks;
    d.taac_ns = c->taac_ns;
    d.nsac_clk = c->nsac_clk;
    d.flags = (write ? SDMMC_DATA_WRITE : 0) | (c->bus_width == 4 ? SDMMC_DATA_4BIT : 0) |
              (c->bus_width == 8 ? SDMMC_DATA_8BIT : 0) | (c->high_speed ? SDMMC_DATA_HS : 0);
    return d;
}

// The 32-bit payload of a short response sits in bits 8 to 39, above the low byte. The same
// extraction therefore serves R1, R3 and R4 answers.
UW r1_of(const sdmmc_cmd &m) { return sdmmc_get_bits(m.resp, 8, 32); }

void log_err(sd_host *h, sdmmc_card *c, int code)
{
    scardmgr_log_error(sdmmc_slot_id(slot_of(h, c)), code, sdmmc_err_text(code));
}

// After a failed R1 command: read the status so the card's own error is known.
int fail_with_status(sd_host *h, sdmmc_card *c, int r)
{
    UW st;
    // If even the status cannot be read, -300 replaces the original error. Otherwise the first
    // error is kept, and sdmmc_send_status has refreshed last_status.
    if (sdmmc_send_status(h, c, &st) != 0) return SDMMC_ERR_UPDATE_STATUS;
    return r;
}

// Runs an R1 command (optionally with data); stores the status; on failure reads the status.
int run_r1(sd_host *h, sdmmc_card *c, sdmmc_cmd *m, sdmmc_data *d, sdmmc_cmd *stop, bool status_on_fail = true)
{
    sdmmc_req r{m, stop, d};
    int res = sdmmc_wait_for_req(h, c, &r);
    // The status is stored before the check below, so a command that was transferred well but
    // refused by the card still ends as an error. With no card or an unusable one, no status is
    // asked for.
    if (res == 0) c->last_status = r1_of(*m);
    else if (status_on_fail && res != SDMMC_ERR_NO_CARD && res != SDMMC_ERR_UNUSABLE) res = fail_with_status(h, c, res);
    return sdmmc_check_status(h, c, res);
}

// Prefix for application commands: it must come directly before the command it modifies. arg is
// the shifted RCA, or 0 while the card has no address yet. The result is neither logged nor
// checked here, so callers pass a failure to sdmmc_check_status.
int app_cmd(sd_host *h, sdmmc_card *c, UW arg)
{
    sdmmc_cmd m = make_cmd(h, c, 55, arg, SDMMC_RSP_R1);
    int r = sdmmc_wait_for_cmd(h, c, &m);
    if (r == 0) c->last_status = r1_of(m);
    return r;
}

// A buffer that crosses a 512 KB window, judged over 512 bytes, gets a bounce buffer.
bool crosses(const void *p) { UW a = (UW)(uintptr_t)p; return (a & 0xfff80000u) != ((a + 511) & 0xfff80000u); }

// Gives the caller either its own buffer or a bounce copy. raw is null when no bounce was needed;
// if it is set, the caller must copy read data back from use and then release raw, not use. The
// only failure is lack of memory.
int with_bounce(void *buf, UW len, UW align, bool copy_in, void **use, void **raw)
{
    *raw = nullptr;
    *use = buf;
    // The low 19 bits are masked off to compare windows. A buffer at 0x7ff00 ends at 0x800ff, in
    // the next window, and is bounced; one at 0x7fe00 ends at 0x7ffff and is used directly.
    if (!crosses(buf)) return 0;
    if (get_mpl_align_buf_heap(use, raw, len, align, 1) != 0) return SDMMC_ERR_NO_MEMORY;
    // Needed for writes only; a read fills the bounce buffer and the caller copies it out
    // afterwards.
    if (copy_in) memcpy(*use, buf, len);
    return 0;
}

int sdio_flags(sdmmc_card *c, const sdmmc_cmd &m)
{
    UW f = sdmmc_get_bits(m.resp, 24, 8);
    c->last_status = f;
    if (f & 0x80) return -230;
    if (f & 0x40) return -231;
    if (f & 0x08) return -232;
    if (f & 0x02) return -233;
    if (f & 0x01) return -234;
    return 0;
}

void decode_cid(sdmmc_card *c, const UW *resp, sdmmc_cid *cid)
{
    cid->mid = (UB)sdmmc_get_bits(resp, 120, 8);
    cid->oid = (UH)sdmmc_get_bits(resp, 104, 16);
    // The name runs downwards from bit 103: the first character is at bits 96 to 103, the fifth at
    // 64 to 71.
    for (int i = 0; i < 5; i++) cid->pnm[i] = (char)sdmmc_get_bits(resp, 96 - 8 * i, 8);
    cid->prv = (UB)sdmmc_get_bits(resp, 56, 8);
    cid->psn = sdmmc_get_bits(resp, 24, 32);
    cid->year = (UB)sdmmc_get_bits(resp, 12, 8);
    cid->month = (UB)sdmmc_get_bits(resp, 8, 4);
    (void)c;
}

// Unpacks the CSD and derives capacity and access times from it. c->sd must already be set,
// because the layout chosen below depends on it.
void decode_csd(sdmmc_card *c, const UW *r)
{
    sdmmc_csd *s = &c->csd;
    s->structure = (UB)sdmmc_get_bits(r, 126, 2);
    s->spec_vers = (UB)sdmmc_get_bits(r, 122, 4);
    s->taac = (UB)sdmmc_get_bits(r, 112, 8);
    s->nsac = (UB)sdmmc_get_bits(r, 104, 8);
    s->tran_speed = (UB)sdmmc_get_bits(r, 96, 8);
    s->ccc = (UH)sdmmc_get_bits(r, 84, 12);
    s->read_bl_len = (UB)sdmmc_get_bits(r, 80, 4);
    s->read_bl_partial = (UB)sdmmc_get_bits(r, 79, 1);
    s->write_blk_misalign = (UB)sdmmc_get_bits(r, 78, 1);
    s->read_blk_misalign = (UB)sdmmc_get_bits(r, 77, 1);
    s->dsr_imp = (UB)sdmmc_get_bits(r, 76, 1);
    // structure alone is not enough: the value 1 means the high-capacity layout on SD cards but a
    // different thing on MMC.
    bool hc = c->sd && s->structure == 1;
    if (hc) {
        s->c_size = sdmmc_get_bits(r, 48, 22);
    } else {
        s->c_size = sdmmc_get_bits(r, 62, 12);
        s->vdd_r_curr_min = (UB)sdmmc_get_bits(r, 59, 3);
        s->vdd_r_curr_max = (UB)sdmmc_get_bits(r, 56, 3);
        s->vdd_w_curr_min = (UB)sdmmc_get_bits(r, 53, 3);
        s->vdd_w_curr_max = (UB)sdmmc_get_bits(r, 50, 3);
        s->c_size_mult = (UB)sdmmc_get_bits(r, 47, 3);
    }
    s->erase_blk_en = (UB)sdmmc_get_bits(r, 46, 1);
    s->sector_size = (UB)sdmmc_get_bits(r, 39, 7);
    s->wp_grp_size = (UB)sdmmc_get_bits(r, 32, 7);
    s->wp_grp_enable = (UB)sdmmc_get_bits(r, 31, 1);
    s->r2w_factor = (UB)sdmmc_get_bits(r, 26, 3);
    s->write_bl_len = (UB)sdmmc_get_bits(r, 22, 4);
    s->write_bl_partial = (UB)sdmmc_get_bits(r, 21, 1);
    s->file_format_grp = (UB)sdmmc_get_bits(r, 15, 1);
    s->copy = (UB)sdmmc_get_bits(r, 14, 1);
    s->perm_write_protect = (UB)sdmmc_get_bits(r, 13, 1);
    s->tmp_write_protect = (UB)sdmmc_get_bits(r, 12, 1);
    s->file_format = (UB)sdmmc_get_bits(r, 10, 2);
    if (hc) {
        // The size counts 512 KB units, less one: c_size 15271 gives 15272 units, or 7636 MB. The
        // cast comes first so the product is formed in 64 bits.
        c->capacity = ((uint64_t)s->c_size + 1) * 512u * 1024u;
        c->block_addr = 1;
    } else {
        // Here the size is (c_size + 1) * 2^(c_size_mult + 2) blocks of 2^read_bl_len bytes. With
        // 3751, 7 and 10 the shift is 19, so 3752 * 512 KB = 1876 MB. block_addr is left as it
        // was.
        c->capacity = ((uint64_t)s->c_size + 1) << (s->c_size_mult + 2 + s->read_bl_len);
    }
    UW unit = taac_unit[s->taac & 7], mult = taac_mult[(s->taac >> 3) & 15];
    // Adding 9 rounds up, so the access time is never understated: 1 ns times 1.3 becomes 22 / 10
    // = 2 ns. A taac of 0x26 gives 1000000 * 15 / 10 = 1500000 ns. The largest product, 800000000,
    // still fits a UW.
    c->taac_ns = (unit * mult + 9) / 10;
    // The CSD gives this part in units of 100 clocks, so 5 becomes 500.
    c->nsac_clk = (UW)s->nsac * 100u;
    c->max_dtr = tran_unit[s->tran_speed & 3] * taac_mult[(s->tran_speed >> 3) & 15] / 10u * ((s->tran_speed & 7) > 3 ? 1 : 1);
}

}  // namespace

UW sdmmc_uhs_enable[3];

extern "C" sd_host *sdmmc_get_slot(UW host) { return host < 2 ? g_host_table[host] : nullptr; }
extern "C" void sdmmc_set_host_table(UW host, sd_host *h)
{
    if (host < 2) g_host_table[host] = h;
}

extern "C" int sdmmc_slot_id(UW slot_index)
{
    // Numbers under which the card manager's error log knows the slots; an index above 2 yields
    // -1.
    static constexpr int ids[3] = {3, 4, 11};
    return slot_index < 3 ? ids[slot_index] : -1;
}

// Host 1 has a single index whatever the card is, while host 0 splits into 0 and 2 by the card's
// slot. A null card on host 0 counts as slot 0. The result indexes the time-out and profile
// tables.
extern "C" UW sdmmc_slot_index(sd_host *h, sdmmc_card *c)
{
    if (h->id == 1) return 1;
    return c && c->slot == 1 ? 2 : 0;
}

extern "C" const char *sdmmc_err_text(int code)
{
    for (const err_entry &e : err_texts)
        if (e.code == code) return e.text;
    return nullptr;
}

extern "C" int sdmmc_set_timeout(UW slot, UW kind, UW ms)
{
    if (slot > 2 || (kind != 1 && kind != 2)) return -1;
    (kind == 1 ? g_cmd_timeout : g_data_timeout)[slot] = ms;
    return 0;
}

extern "C" int sdmmc_get_timeout(UW slot, UW kind, UW *ms)
{
    if (slot > 2 || (kind != 1 && kind != 2) || !ms) return -1;
    *ms = (kind == 1 ? g_cmd_timeout : g_data_timeout)[slot];
    return 0;
}

extern "C" int sdmmc_profile_set(UW slot, UW on, UW opcode)
{
    if (slot > 2 || on > 1) return -1;
    // Cleared when switching off as well as on, so fetch the results with sdmmc_profile_get before
    // turning profiling off.
    memset(&g_profile[slot], 0, sizeof g_profile[slot]);
    if (on) {
        g_profile[slot].enabled = 1;
        g_profile[slot].opcode = opcode;
    }
    return 0;
}

extern "C" int sdmmc_profile_get(UW slot, sdmmc_profile *out)
{
    if (slot > 2 || !g_profile[slot].enabled) return -1;
    *out = g_profile[slot];
    return 0;
}

// Cuts a field out of the four response words, joining two words when it straddles a border. For
// an R1 status, first 8 and count 32 take resp[3] >> 8 and add resp[2] << 24.
extern "C" UW sdmmc_get_bits(const UW *resp, UW first, UW count)
{
    UW off = 3 - first / 32, shift = first % 32;
    UW v = resp[off] >> shift;
    // With a shift of 0 a field of up to 32 bits fits in one word, so the shift by 32 - shift
    // never becomes 32, which would be undefined.
    if (shift + count > 32 && off > 0) v |= resp[off - 1] << (32 - shift);
    // 1u << 32 is undefined too, so a full word is returned without a mask.
    return count >= 32 ? v : (v & ((1u << count) - 1));
}

// The same extraction for a 64-byte block in the order the card sends it, where byte 0 holds bits
// 504 to 511. Bits 400 to 415, for example, come from word 3 shifted right by 16, which is bytes
// 12 and 13. All 64 bytes are read whatever field is asked for.
extern "C" UW sdmmc_get_bits_be(const void *buf, UW first, UW count)
{
    const UB *b = (const UB *)buf;
    UW w[16];
    for (int i = 0; i < 16; i++)
        w[i] = rd_be32(b + 4 * i);
    UW off = 15 - first / 32, shift = first % 32;
    UW v = w[off] >> shift;
    if (shift + count > 32 && off > 0) v |= w[off - 1] << (32 - shift);
    return count >= 32 ? v : (v & ((1u << count) - 1));
}

extern "C" int sdmmc_check_status(sd_host *h, sdmmc_card *c, int result)
{
    // A transport error takes precedence; the status word is looked at only if the command itself
    // went through.
    if (result < 0) {
        log_err(h, c, result);
        return result;
    }
    // The highest set bit decides and the rest are not reported. Bit 31 gives -200, bit 22 gives
    // -209 and bit 13 gives -218; lower bits are state information and not treated as errors.
    for (int bit = 31; bit >= 13; bit--)
        if (c->last_status & (1u << bit)) {
            int code = SDMMC_ERR_STATUS_BASE - (31 - bit);
            log_err(h, c, code);
            return code;
        }
    return 0;
}

extern "C" int sdmmc_wait_for_req(sd_host *h, sdmmc_card *c, sdmmc_req *r)
{
    UW slot = slot_of(h, c), t0 = 0;
    sdmmc_profile *p = &g_profile[slot];
    bool prof = p->enabled && p->opcode == r->cmd->opcode;
    if (prof) t0 = now_ms();
    // The count is unsigned and decremented before the test, so starting from 0 it would wrap and
    // retry almost without end.
    if (r->cmd->retries == 0) r->cmd->retries = 1;
    int recoveries = 0, result;
    // The outer loop repeats the request after a card recovery, the inner one repeats it as it is.
    // With one initial attempt and three recoveries of three attempts each, a persistent data
    // error is tried 10 times at most.
    for (;;) {
        for (;;) {
            r->cmd->error = 0;
            if (r->data) {
                r->data->error = 0;
                r->data->bytes_xfered = 0;
            }
            if (r->stop) r->stop->error = 0;
            // Error fields were cleared just above because the driver's verdict on this attempt is
            // read from them directly after the call.
            h->ops.request(h, c, r);
            if (!r->cmd->error && !(r->data && r->data->error)) break;
            if (--r->cmd->retries == 0) break;
        }
        if (!r->cmd->error && !(r->data && r->data->error)) {
            result = 0;
            break;
        }
        // A pure command error ends here without recovery. If both the command and the data
        // failed, the data error is the one kept and recovery is considered.
        if (!r->data || !r->data->error) {
            result = r->cmd->error;
            break;
        }
        result = r->data->error;
        // Recovery needs a card with a known file system, at most two recoveries behind it, and a
        // card still in the slot. Otherwise the data error is returned.
        if (c->fs_type <= 0 || recoveries >= 3 || !h->ops.get_cd(h, c)) break;
        bool stop_failed = false;
        UW op = r->cmd->opcode;
        // Multi-block read, multi-block write and SDIO extended transfers may still be running on
        // the card, so they are stopped first. The stop and its status read carry no data, so they
        // cannot start a recovery inside this one.
        if (op == 18 || op == 25 || op == 53) {
            if (sdmmc_stop_transmission(h, c) != 0) {
                log_printf("sdmmc stop cmd ..failed");
                stop_failed = true;
            }
        }
        // The controller's command and data lines are reset before the card is initialised, so
        // that the new commands do not meet the remains of the failed transfer.
        h->ops.reset_cmd_dat(h);
        // Kept across the initialisation and put back afterwards, so that a later pass still finds
        // it above zero and may recover again.
        INT fs = c->fs_type;
        int ir = sdmmc_init_card(h, c, 1, c->cur_clock);
        if (ir != 0) {
            log_printf("sdmmc recovery...fail(%d)", ir);
            result = ir;
            break;
        }
        log_printf("sdmmc recovery...success");
        c->fs_type = fs;
        // The inner loop has used the count up, so it must be refilled before the request is sent
        // again.
        r->cmd->retries = 3;
        recoveries++;
        // After a failed stop the card is still brought back, but the request is not repeated and
        // the caller gets the data error.
        if (stop_failed) break;
    }
    if (prof) {
        // The time includes retries and recoveries, and failed requests are counted as well.
        UW el = now_ms() - t0, blocks = r->data ? r->data->blocks : 0;
        p->t_total += el;
        // t_min is 0 after the reset, so the first request must set it regardless; without the
        // count test it would stay 0 for good.
        if (p->count == 0 || el < p->t_min) {
            p->t_min = el;
            p->arg_fastest = r->cmd->arg;
            p->blk_fastest = blocks;
        }
        if (el > p->t_max) {
            p->t_max = el;
            p->arg_slowest = r->cmd->arg;
            p->blk_slowest = blocks;
        }
        p->count++;
    }
    return result;
}

extern "C" int sdmmc_wait_for_cmd(sd_host *h, sdmmc_card *c, sdmmc_cmd *cmd)
{
    // Clears what an earlier use of the struct left, so words the driver does not fill read as
    // zero.
    memset(cmd->resp, 0, sizeof cmd->resp);
    sdmmc_req r{cmd, nullptr, nullptr};
    return sdmmc_wait_for_req(h, c, &r);
}

// Commands without a status read of their own.
extern "C" int sdmmc_go_idle(sd_host *h, sdmmc_card *c)
{
    sdmmc_cmd m = make_cmd(h, c, 0, 0, SDMMC_RSP_NONE);
    int r = sdmmc_wait_for_cmd(h, c, &m);
    // The reset returns the cards to idle, so old error bits of both are dropped; otherwise the
    // check below would report an error from before the reset.
    if (r == 0) h->card[0].last_status = h->card[1].last_status = 0;
    return sdmmc_check_status(h, c, r);
}

// The same opcode as sdmmc_go_idle; this argument asks an eMMC device for the pre-idle state
// instead.
extern "C" int sdmmc_go_pre_idle(sd_host *h, sdmmc_card *c)
{
    sdmmc_cmd m = make_cmd(h, c, 0, 0xf0f0f0f0u, SDMMC_RSP_NONE);
    int r = sdmmc_wait_for_cmd(h, c, &m);
    if (r != 0) log_printf("SDMMC_GOTO_PRE_IDLE_STATE failed");
    return sdmmc_check_status(h, c, r);
}

// Asks once. Bit 31 of the answer says whether the card has finished powering up, so the caller
// has to repeat the call until it is set. out may be null and is written only on success.
extern "C" int sdmmc_send_op_cond(sd_host *h, sdmmc_card *c, UW ocr, UW *out)
{
    sdmmc_cmd m = make_cmd(h, c, 1, ocr, SDMMC_RSP_R3);
    int r = sdmmc_wait_for_cmd(h, c, &m);
    if (r == 0 && out) *out = r1_of(m);
    return sdmmc_check_status(h, c, r);
}

extern "C" int sdmmc_all_send_cid(sd_host *h, sdmmc_card *c)
{
    sdmmc_cmd m = make_cmd(h, c, 2, 0, SDMMC_RSP_R2);
    int r = sdmmc_wait_for_cmd(h, c, &m);
    if (r == 0) decode_cid(c, m.resp, &c->cid);
    return sdmmc_check_status(h, c, r);
}

extern "C" int sdmmc_send_rca(sd_host *h, sdmmc_card *c, UH rca)
{
    sdmmc_cmd m = make_cmd(h, c, 3, (UW)rca << 16, SDMMC_RSP_R6);
    int r = sdmmc_wait_for_cmd(h, c, &m);
    // A non-zero rca is one the host assigns, as for MMC, and is kept once accepted. With 0 an SD
    // card picks its own address and returns it in the upper half of the answer.
    if (r == 0) c->rca = rca ? rca : (UH)sdmmc_get_bits(m.resp, 24, 16);
    return sdmmc_check_status(h, c, r);
}

// There is no response, so success means only that the command was sent.
extern "C" int sdmmc_set_dsr(sd_host *h, sdmmc_card *c, UW dsr)
{
    sdmmc_cmd m = make_cmd(h, c, 4, dsr << 16, SDMMC_RSP_NONE);
    return sdmmc_check_status(h, c, sdmmc_wait_for_cmd(h, c, &m));
}

extern "C" int sdmmc_io_send_op_cond(sd_host *h, sdmmc_card *c, UW ocr, UW *ready, UW *nfunc, UW *mem, UW *out)
{
    sdmmc_cmd m = make_cmd(h, c, 5, ocr & 0xffffff, SDMMC_RSP_R4);
    int r = sdmmc_wait_for_cmd(h, c, &m);
    if (r == 0) {
        // A value of 0xa0ffff00 decodes to ready 1, two I/O functions, no memory part and a
        // voltage range of 0xffff00. Each output pointer may be null.
        UW v = r1_of(m);
        if (ready) *ready = v >> 31;
        if (nfunc) *nfunc = (v >> 28) & 7;
        if (mem) *mem = (v >> 27) & 1;
        if (out) *out = v & 0xffffff;
    }
    return sdmmc_check_status(h, c, r);
}

extern "C" int sdmmc_select_card(sd_host *h, sdmmc_card *c)
{
    sdmmc_cmd m = make_cmd(h, c, 7, c ? rca_arg(c) : 0, SDMMC_RSP_R1B);
    int r = sdmmc_wait_for_cmd(h, c, &m);
    // Updated only after success, so a failed select leaves the previously recorded address in
    // place.
    if (r == 0) h->selected_rca = c->rca;
    return sdmmc_check_status(h, c, r);
}

extern "C" int sdmmc_send_if_cond(sd_host *h, sdmmc_card *c)
{
    sdmmc_cmd m = make_cmd(h, c, 8, 0x1aa, SDMMC_RSP_R7);
    int r = sdmmc_wait_for_cmd(h, c, &m);
    if (r == 0) {
        // The card must echo the 0x1aa that was sent: 1 for the 2.7 to 3.6 V range and 0xaa as
        // check pattern. A wrong echo makes the card unusable, while no answer at all just means
        // it is not a version 2 SD card; sd2 is 0 in both cases.
        if (sdmmc_get_bits(m.resp, 16, 4) == 1 && sdmmc_get_bits(m.resp, 8, 8) == 0xaa) {
            c->sd2 = 1;
        } else {
            c->sd2 = 0;
            r = SDMMC_ERR_UNUSABLE;
        }
    } else {
        c->sd2 = 0;
    }
    return sdmmc_check_status(h, c, r);
}

extern "C" int sdmmc_send_csd(sd_host *h, sdmmc_card *c)
{
    sdmmc_cmd m = make_cmd(h, c, 9, rca_arg(c), SDMMC_RSP_R2);
    int r = sdmmc_wait_for_cmd(h, c, &m);
    if (r == 0) decode_csd(c, m.resp);
    return sdmmc_check_status(h, c, r);
}

// Fills the caller's struct and leaves c->cid untouched; out is written without a null check.
extern "C" int sdmmc_send_cid(sd_host *h, sdmmc_card *c, sdmmc_cid *out)
{
    sdmmc_cmd m = make_cmd(h, c, 10, rca_arg(c), SDMMC_RSP_R2);
    int r = sdmmc_wait_for_cmd(h, c, &m);
    if (r == 0) decode_cid(c, m.resp, out);
    return sdmmc_check_status(h, c, r);
}

// Returns the bare result, without logging or judging the status bits. It goes through
// sdmmc_wait_for_cmd rather than run_r1, because run_r1 itself calls it after a failure and the
// two would otherwise recurse.
extern "C" int sdmmc_send_status(sd_host *h, sdmmc_card *c, UW *status)
{
    sdmmc_cmd m = make_cmd(h, c, 13, rca_arg(c), SDMMC_RSP_R1);
    int r = sdmmc_wait_for_cmd(h, c, &m);
    if (r == 0) {
        c->last_status = r1_of(m);
        if (status) *status = c->last_status;
    }
    return r;
}

// R1 commands without data.
#define R1_PLAIN(name, op, type, argexpr)                                      \
    extern "C" int name(sd_host *h, sdmmc_card *c, UW a)                       \
    {                                                                          \
        sdmmc_cmd m = make_cmd(h, c, op, argexpr, type);                       \
        return run_r1(h, c, &m, nullptr, nullptr);                             \
    }
// For erasing, the start and end commands mark the range and sdmmc_erase then acts on it. The
// block count applies to the multi-block transfer that follows directly. The speed class code
// moves to the top four bits, so 4 is sent as 0x40000000.
R1_PLAIN(sdmmc_set_blocklen, 16, SDMMC_RSP_R1, a)
R1_PLAIN(sdmmc_speed_class_ctrl, 20, SDMMC_RSP_R1B, a << 28)
R1_PLAIN(sdmmc_set_block_count, 23, SDMMC_RSP_R1, a)
R1_PLAIN(sdmmc_set_write_prot, 28, SDMMC_RSP_R1B, a)
R1_PLAIN(sdmmc_clr_write_prot, 29, SDMMC_RSP_R1B, a)
R1_PLAIN(sdmmc_erase_start, 32, SDMMC_RSP_R1, a)
R1_PLAIN(sdmmc_erase_end, 33, SDMMC_RSP_R1, a)
R1_PLAIN(sdmmc_erase_group_start, 35, SDMMC_RSP_R1, a)
R1_PLAIN(sdmmc_erase_group_end, 36, SDMMC_RSP_R1, a)
#undef R1_PLAIN

extern "C" int sdmmc_program_csd(sd_host *h, sdmmc_card *c)
{
    sdmmc_cmd m = make_cmd(h, c, 27, 0, SDMMC_RSP_R1);
    return run_r1(h, c, &m, nullptr, nullptr);
}

// Works on the range set before by the start and end commands, and waits under the command
// time-out, not the data one.
extern "C" int sdmmc_erase(sd_host *h, sdmmc_card *c)
{
    sdmmc_cmd m = make_cmd(h, c, 38, 0, SDMMC_RSP_R1B);
    return run_r1(h, c, &m, nullptr, nullptr);
}

// The card does not answer this and ignores the bus until it is powered off and on, so no status
// is read.
extern "C" int sdmmc_go_inactive(sd_host *h, sdmmc_card *c)
{
    sdmmc_cmd m = make_cmd(h, c, 15, rca_arg(c), SDMMC_RSP_NONE);
    return sdmmc_check_status(h, c, sdmmc_wait_for_cmd(h, c, &m));
}

// Only the request to the card; the host's own signal voltage is not touched here.
extern "C" int sdmmc_voltage_switch_cmd(sd_host *h, sdmmc_card *c)
{
    sdmmc_cmd m = make_cmd(h, c, 11, 0, SDMMC_RSP_R1);
    return run_r1(h, c, &m, nullptr, nullptr);
}

extern "C" int sdmmc_stop_transmission(sd_host *h, sdmmc_card *c)
{
    sdmmc_cmd m = make_cmd(h, c, 12, 0, SDMMC_RSP_R1B);
    int r = sdmmc_wait_for_cmd(h, c, &m);
    if (r == 0) c->last_status = r1_of(m);
    UW st;
    // The status is read even after a good stop, so last_status shows the card after its busy
    // phase. If the stop failed but this read works, the stop's error is kept.
    if (sdmmc_send_status(h, c, &st) != 0) r = SDMMC_ERR_UPDATE_STATUS;
    return sdmmc_check_status(h, c, r);
}

extern "C" int sdmmc_mmc_switch(sd_host *h, sdmmc_card *c, UW access, UW index, UW value, UW cmdset)
{
    // Setting byte 183 to 1 with access 3 and command set 0 gives 0x03b70100. index and value are
    // not masked, so each must fit in 8 bits or it spills into the field above.
    sdmmc_cmd m = make_cmd(h, c, 6, ((access & 3) << 24) | (index << 16) | (value << 8) | (cmdset & 7), SDMMC_RSP_R1B);
    int r = sdmmc_wait_for_cmd(h, c, &m);
    if (r == 0) c->last_status = r1_of(m);
    UW st;
    if (sdmmc_send_status(h, c, &st) != 0) r = SDMMC_ERR_UPDATE_STATUS;
    return sdmmc_check_status(h, c, r);
}

extern "C" int sdmmc_switch_func(sd_host *h, sdmmc_card *c, UW mode, const UB groups[6], UB *status64)
{
    // Bit 31 chooses between checking (0) and switching (1). Group 1 takes the lowest four bits
    // and 0xf leaves a group as it is: mode 1 with 1 for group 1 and 0xf elsewhere gives
    // 0x80fffff1.
    UW arg = mode << 31;
    for (int g = 0; g < 6; g++) arg |= (UW)(groups[g] & 0xf) << (4 * g);
    void *use, *raw;
    UW a = (UW)(uintptr_t)status64;
    // Judged over 512 bytes although only 64 are moved, so some buffers are bounced that would
    // have fitted.
    bool cross = (a & 0xfff80000u) != ((a + 511) & 0xfff80000u);
    use = status64;
    raw = nullptr;
    if (cross && get_mpl_align_buf_heap(&use, &raw, 64, 8, 1) != 0) return sdmmc_check_status(h, c, SDMMC_ERR_NO_MEMORY);
    sdmmc_cmd m = make_cmd(h, c, 6, arg, SDMMC_RSP_R1);
    sdmmc_data d = make_data(c, use, 64, 1, false);
    int r = run_r1(h, c, &m, &d, nullptr);
    // raw is set only when a bounce buffer was taken. The copy is made after a failure too, so
    // status64 means something only if the result is 0.
    if (raw) {
        memcpy(status64, use, 64);
        rel_mpl_align_buf_heap(raw, 1);
    }
    return r;
}

// Shares opcode 8 with sdmmc_send_if_cond, but an MMC card in transfer state answers with a
// 512-byte block. A failure is not followed by a status read, so the engine's own error is
// returned.
extern "C" int sdmmc_send_ext_csd(sd_host *h, sdmmc_card *c)
{
    sdmmc_cmd m = make_cmd(h, c, 8, 0, SDMMC_RSP_R1);
    sdmmc_data d = make_data(c, c->ext_csd, 512, 1, false);
    sdmmc_req r{&m, nullptr, &d};
    int res = sdmmc_wait_for_req(h, c, &r);
    if (res == 0) c->last_status = r1_of(m);
    return sdmmc_check_status(h, c, res);
}

// Second half of the MMC bus test: reads back the card's answer to the pattern sent by
// sdmmc_bustest_w, which must run first.
extern "C" int sdmmc_bustest_r(sd_host *h, sdmmc_card *c, void *buf, UW len)
{
    sdmmc_cmd m = make_cmd(h, c, 14, 0, SDMMC_RSP_R1);
    m.timeout = dt(h, c);
    sdmmc_data d = make_data(c, buf, len, 1, false);
    return run_r1(h, c, &m, &d, nullptr);
}

extern "C" int sdmmc_bustest_w(sd_host *h, sdmmc_card *c, const void *buf, UW len)
{
    sdmmc_cmd m = make_cmd(h, c, 19, 0, SDMMC_RSP_R1);
    m.timeout = dt(h, c);
    sdmmc_data d = make_data(c, (void *)buf, len, 1, true);
    return run_r1(h, c, &m, &d, nullptr);
}

// For SD cards opcode 19 makes the card send the tuning block, while sdmmc_bustest_w uses the same
// number to write to an MMC. The block is read into a 32-byte aligned heap buffer that is released
// on both outcomes.
extern "C" int sdmmc_send_tuning(sd_host *h, sdmmc_card *c)
{
    void *use, *raw;
    if (get_mpl_align_buf_heap(&use, &raw, 64, 32, 1) != 0) return sdmmc_check_status(h, c, SDMMC_ERR_NO_MEMORY);
    sdmmc_cmd m = make_cmd(h, c, 19, 0, SDMMC_RSP_R1);
    m.timeout = dt(h, c);
    sdmmc_data d = make_data(c, use, 64, 1, false);
    int r = run_r1(h, c, &m, &d, nullptr);
    // One differing byte rejects the current sampling point. This result is returned without being
    // logged.
    if (r == 0 && memcmp(use, tuning_pattern, 64) != 0) r = SDMMC_ERR_TUNING;
    rel_mpl_align_buf_heap(raw, 1);
    return r;
}

extern "C" int sdmmc_read_single(sd_host *h, sdmmc_card *c, UW addr, void *buf)
{
    void *use, *raw;
    if (with_bounce(buf, 512, 512, false, &use, &raw)) return sdmmc_check_status(h, c, SDMMC_ERR_NO_MEMORY);
    sdmmc_cmd m = make_cmd(h, c, 17, addr, SDMMC_RSP_R1);
    m.timeout = dt(h, c);
    sdmmc_data d = make_data(c, use, 512, 1, false);
    int r = run_r1(h, c, &m, &d, nullptr);
    // Copied even after an error, so buf may be changed by a read that failed.
    if (raw) {
        memcpy(buf, use, 512);
        rel_mpl_align_buf_heap(raw, 1);
    }
    return r;
}

extern "C" int sdmmc_write_single(sd_host *h, sdmmc_card *c, UW addr, const void *buf)
{
    void *use, *raw;
    // The data is copied in before the command is built, so the bounce buffer is complete when the
    // transfer starts; nothing is copied back.
    if (with_bounce((void *)buf, 512, 512, true, &use, &raw)) return sdmmc_check_status(h, c, SDMMC_ERR_NO_MEMORY);
    sdmmc_cmd m = make_cmd(h, c, 24, addr, SDMMC_RSP_R1);
    m.timeout = dt(h, c);
    sdmmc_data d = make_data(c, use, 512, 1, true);
    int r = run_r1(h, c, &m, &d, nullptr);
    if (raw) rel_mpl_align_buf_heap(raw, 1);
    return r;
}

// A run the controller cannot move straight (an unaligned or window-crossing buffer) and longer
// than the bounce area goes as several requests that each fit it; `one` issues a request.
namespace {
template <typename F>
int in_bounce_pieces(sdmmc_card *c, UW addr, UB *buf, UW blocks, F one)
{
    // 128 KB is 256 sectors, so a run of 600 goes as 256, 256 and 88.
    const UW piece = sd_bounce_size / 512;
    for (UW i = 0; i < blocks; i += piece) {
        const UW n = blocks - i < piece ? blocks - i : piece;
        // The step must follow the card's addressing: the second piece starts 256 further on a
        // sector-addressed card and 131072 further on a byte-addressed one.
        const UW at = c->block_addr ? addr + i : addr + i * 512;
        const int r = one(at, buf + i * 512, n);
        // The first failing piece ends the run; the pieces before it have already been
        // transferred.
        if (r) return r;
    }
    return 0;
}
}  // namespace

extern "C" int sdmmc_read_multi(sd_host *h, sdmmc_card *c, UW addr, void *buf, UW blocks)
{
    // Each piece is no longer than the bounce area, so the call made for it fails this test and
    // the recursion is one level deep.
    if (blocks * 512 > sd_bounce_size && !sd_dma_direct(buf, blocks * 512))
        return in_bounce_pieces(c, addr, (UB *)buf, blocks,
                                [&](UW at, UB *p, UW n) { return sdmmc_read_multi(h, c, at, p, n); });
    sdmmc_cmd m = make_cmd(h, c, 18, addr, SDMMC_RSP_R1);
    m.timeout = dt(h, c);
    sdmmc_cmd stop = make_cmd(h, c, 12, 0, SDMMC_RSP_R1B);
    sdmmc_data d = make_data(c, buf, 512, blocks, false);
    sdmmc_req rq{&m, &stop, &d};
    int r = sdmmc_wait_for_req(h, c, &rq);
    if (r == 0) {
        c->last_status = r1_of(m);
        // Brought to sectors so that it can be compared with the card's size. On a card of 8388608
        // sectors, 8 blocks from 8388600 end exactly at the last one.
        uint64_t start = c->block_addr ? addr : addr / 512u;
        if (start + blocks == c->capacity / 512u) {
            // The card's stop after the last sector reports out of range; the read is complete.
            UW st;
            // The fresh status replaces the one of the read command and only bit 31 is dropped, so
            // other errors are still found by the check below.
            if (sdmmc_send_status(h, c, &st) == 0) c->last_status &= ~(1u << 31);
        }
    } else if (r != SDMMC_ERR_NO_CARD && r != SDMMC_ERR_UNUSABLE) {
        r = fail_with_status(h, c, r);
    }
    return sdmmc_check_status(h, c, r);
}

extern "C" int sdmmc_write_multi(sd_host *h, sdmmc_card *c, UW addr, const void *buf, UW blocks)
{
    if (blocks * 512 > sd_bounce_size && !sd_dma_direct(buf, blocks * 512))
        return in_bounce_pieces(c, addr, (UB *)buf, blocks,
                                [&](UW at, UB *p, UW n) { return sdmmc_write_multi(h, c, at, p, n); });
    sdmmc_cmd m = make_cmd(h, c, 25, addr, SDMMC_RSP_R1);
    m.timeout = dt(h, c);
    sdmmc_cmd stop = make_cmd(h, c, 12, 0, SDMMC_RSP_R1B);
    sdmmc_data d = make_data(c, (void *)buf, 512, blocks, true);
    // No exception for the last sector here, unlike in sdmmc_read_multi: run_r1 judges the status
    // as it stands.
    return run_r1(h, c, &m, &d, &stop);
}

extern "C" int sdmmc_send_write_prot(sd_host *h, sdmmc_card *c, UW addr, void *buf4)
{
    void *use, *raw;
    // The bounce buffer has 512 bytes because the window test looks that far, but only 4 bytes are
    // transferred and copied back.
    if (with_bounce(buf4, 512, 512, false, &use, &raw)) return sdmmc_check_status(h, c, SDMMC_ERR_NO_MEMORY);
    sdmmc_cmd m = make_cmd(h, c, 30, addr, SDMMC_RSP_R1);
    m.timeout = dt(h, c);
    sdmmc_data d = make_data(c, use, 4, 1, false);
    int r = run_r1(h, c, &m, &d, nullptr);
    if (raw) {
        memcpy(buf4, use, 4);
        rel_mpl_align_buf_heap(raw, 1);
    }
    return r;
}

// block must hold a full 512 bytes, however short the password inside it is.
extern "C" int sdmmc_lock_unlock(sd_host *h, sdmmc_card *c, const void *block)
{
    sdmmc_cmd m = make_cmd(h, c, 42, 0, SDMMC_RSP_R1B);
    sdmmc_data d = make_data(c, (void *)block, 512, 1, true);
    return run_r1(h, c, &m, &d, nullptr);
}

extern "C" int sdmmc_io_rw_direct(sd_host *h, sdmmc_card *c, UW mode, UW fn, UW reg, UB in, UB *out)
{
    UW w = mode != 0;
    // Writing 0x55 to register 0x10 of function 1 with read-back gives 0x98002055. For a plain
    // read the data byte is sent as 0.
    UW arg = (w << 31) | ((fn & 7) << 28) | ((mode == 2 ? 1u : 0u) << 27) | ((reg & 0x1ffff) << 9) | (w ? in : 0);
    sdmmc_cmd m = make_cmd(h, c, 52, arg, SDMMC_RSP_R5);
    int r = sdmmc_wait_for_cmd(h, c, &m);
    if (r == 0) {
        r = sdio_flags(c, m);
        if (out && mode != 1) *out = (UB)sdmmc_get_bits(m.resp, 8, 8);
    }
    return r < 0 ? (log_err(h, c, r), r) : 0;
}

extern "C" int sdmmc_io_rw_extended(sd_host *h, sdmmc_card *c, UW write, UW fn, UW block_mode, UW incr, UW reg,
                                    void *buf, UW count, UW blksz)
{
    // write, block_mode and incr are shifted without a mask, so they must be exactly 0 or 1. A
    // count of 512 becomes 0 in its nine bits, which in byte mode the SDIO standard reads as 512
    // bytes.
    UW arg = (write << 31) | ((fn & 7) << 28) | (block_mode << 27) | (incr << 26) | ((reg & 0x1ffff) << 9) |
             (count & 0x1ff);
    sdmmc_cmd m = make_cmd(h, c, 53, arg, SDMMC_RSP_R5);
    m.timeout = dt(h, c);
    // In byte mode blocks is 0, which keeps such a transfer apart from one of a single block.
    sdmmc_data d = make_data(c, buf, blksz, block_mode ? count : 0, write != 0);
    sdmmc_req rq{&m, nullptr, &d};
    int r = sdmmc_wait_for_req(h, c, &rq);
    if (r == 0) r = sdio_flags(c, m);
    return r < 0 ? (log_err(h, c, r), r) : 0;
}

// Application commands.
extern "C" int sdmmc_set_bus_width(sd_host *h, sdmmc_card *c, UW code)
{
    int r = app_cmd(h, c, rca_arg(c));
    // Stop here if the prefix failed: without it the card would take opcode 6 as the
    // switch-function command.
    if (r) return sdmmc_check_status(h, c, r);
    sdmmc_cmd m = make_cmd(h, c, 6, code, SDMMC_RSP_R1);
    // c->bus_width is not changed here. The caller must update it, or later data phases are still
    // built for the old width.
    return run_r1(h, c, &m, nullptr, nullptr);
}

extern "C" int sdmmc_sd_status(sd_host *h, sdmmc_card *c)
{
    int r = app_cmd(h, c, rca_arg(c));
    if (r) return sdmmc_check_status(h, c, r);
    void *use, *raw;
    if (get_mpl_align_buf_heap(&use, &raw, 64, 32, 1) != 0) return sdmmc_check_status(h, c, SDMMC_ERR_NO_MEMORY);
    sdmmc_cmd m = make_cmd(h, c, 13, 0, SDMMC_RSP_R1);
    m.timeout = dt(h, c);
    sdmmc_data d = make_data(c, use, 64, 1, false);
    r = run_r1(h, c, &m, &d, nullptr);
    // Copied only after success, so a failed read keeps the previous status block.
    if (r == 0) memcpy(c->raw_sd_status, use, 64);
    rel_mpl_align_buf_heap(raw, 1);
    return r;
}

extern "C" int sdmmc_send_num_wr_blocks(sd_host *h, sdmmc_card *c, UW arg)
{
    int r = app_cmd(h, c, rca_arg(c));
    if (r) return sdmmc_check_status(h, c, r);
    sdmmc_cmd m = make_cmd(h, c, 22, arg, SDMMC_RSP_R1);
    return run_r1(h, c, &m, nullptr, nullptr);
}

// Announces how many blocks the next multi-block write will cover so that the card can erase them
// ahead. Without the prefix, opcode 23 would set the block count instead.
extern "C" int sdmmc_set_wr_blk_erase_count(sd_host *h, sdmmc_card *c, UW arg)
{
    int r = app_cmd(h, c, rca_arg(c));
    if (r) return sdmmc_check_status(h, c, r);
    sdmmc_cmd m = make_cmd(h, c, 23, arg, SDMMC_RSP_R1);
    return run_r1(h, c, &m, nullptr, nullptr);
}

extern "C" int sdmmc_sd_send_op_cond(sd_host *h, sdmmc_card *c, UW ocr, UW *out)
{
    // The card has no address at this stage, so the prefix goes out with RCA 0.
    int r = app_cmd(h, c, 0);
    if (r) return sdmmc_check_status(h, c, r);
    sdmmc_cmd m = make_cmd(h, c, 41, ocr, SDMMC_RSP_R3);
    r = sdmmc_wait_for_cmd(h, c, &m);
    if (r == 0) {
        UW v = r1_of(m);
        if (out) *out = v;
        // Both bits count only once bit 31 of the answer is set, so rely on the values from the
        // last poll. An answer of 0xc1ff8000 means ready, high capacity and 1.8 V signalling
        // accepted.
        c->high_capacity = (v >> 30) & 1;
        c->s18a = (v >> 24) & 1;
    }
    return sdmmc_check_status(h, c, r);
}

// connect 1 joins the card's pull-up resistor to the DAT3 line and 0 removes it.
extern "C" int sdmmc_set_clr_card_detect(sd_host *h, sdmmc_card *c, UW connect)
{
    int r = app_cmd(h, c, rca_arg(c));
    if (r) return sdmmc_check_status(h, c, r);
    sdmmc_cmd m = make_cmd(h, c, 42, connect, SDMMC_RSP_R1);
    return run_r1(h, c, &m, nullptr, nullptr);
}

extern "C" int sdmmc_send_scr(sd_host *h, sdmmc_card *c)
{
    int r = app_cmd(h, c, rca_arg(c));
    if (r) return sdmmc_check_status(h, c, r);
    void *use, *raw;
    if (get_mpl_align_buf_heap(&use, &raw, 8, 32, 1) != 0) return sdmmc_check_status(h, c, SDMMC_ERR_NO_MEMORY);
    sdmmc_cmd m = make_cmd(h, c, 51, 0, SDMMC_RSP_R1);
    sdmmc_data d = make_data(c, use, 8, 1, false);
    r = run_r1(h, c, &m, &d, nullptr);
    if (r == 0) {
        const UB *s = (const UB *)use;
        memcpy(c->raw_scr, s, 8);
        // The bytes arrive most significant first. 02 35 80 00 gives spec 2 with spec3 set,
        // security 3 and bus widths 5, which means 1-bit and 4-bit.
        c->scr_structure = s[0] >> 4;
        c->scr_sd_spec = s[0] & 15;
        c->scr_erase_state = s[1] >> 7;
        c->scr_security = (s[1] >> 4) & 7;
        c->scr_bus_widths = s[1] & 15;
        c->scr_sd_spec3 = s[2] >> 7;
        c->scr_cmd_support = s[3] & 3;
    }
    rel_mpl_align_buf_heap(raw, 1);
    return r;
}

extern "C" void sdmmc_sdio_print_interface(UW code)
{
    static const char *const names[16] = {
        "No SDIO standard interface", "SDIO standard UART", "SDIO type-A bluetooth standard interface",
        "SDIO type-B bluetooth standard interface", "SDIO GPS standard interface", "SDIO camera standard interface",
        "SDIO PHS standard interface", "SDIO WLAN interface", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, "Identify SDIO function code in extended function code"};
    // Only the low four bits select a name, and codes with a null entry print nothing.
    if (names[code & 15]) log_printf("%s", names[code & 15]);
}

extern "C" void sdmmc_sdio_print_caps(UW caps)
{
    static const char *const lines[8] = {
        "card support direct command during data transfer", "card support multi-block", "card support read wait",
        "card support suspend/resume", "card support interrupt between blocks ofdata in 4-bit SD mode",
        "enable interrupt between blocks of data", "card is a low speed card", "4-bit support in low speed card"};
    // Bit i selects line i, so 0x03 prints the first two; bits above 7 are ignored.
    for (int i = 0; i < 8; i++)
        if (caps & (1u << i)) log_printf("%s", lines[i]);
}
