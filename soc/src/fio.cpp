// The flash I/O controller model: registers, NAND commands with their DMA through the
// flash-I/O channel's data port, and the controller's own Hamming ECC engine.
//
// The ECC engine is written here from the code's definition, independently of the firmware's
// routines, so that a mistake in either shows up as a disagreement. It computes the parities
// from the XOR of the bit addresses of all set bits: for a 512-byte sector, the line parity
// LP(2k+1) is bit k of the XORed byte offsets (within the 256-byte half), LP(2k) that bit
// XOR the half's overall parity, and the column parities likewise from the bit numbers.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <functional>
#include <vector>

#include "soc/actions.h"
#include "soc/bus.h"
#include "soc/cache.h"
#include "soc/clock.h"
#include "soc/ddrc.h"
#include "soc/dma.h"
#include "soc/gpio.h"
#include "soc/nand.h"
#include "soc/nand_chip.h"
#include "soc/vic.h"
#include "zq4/regs/fio.h"

namespace soc {

// For a 512-byte sector that is zero except for bit 3 of byte 5, the fold leaves 0x800 in word 1.
// The XORed address becomes 43, which is byte 5 times 8 plus bit 3, and the code comes out as 66
// 55 69. A sector of all 0xff bytes gives 00 00 00, because every sum has an even number of ones.
void fio_ecc_code512(const uint8_t *data, uint8_t code[3]) {
    // Word-wide: fold the two 256-byte halves word by word, then the row parities are parities
    // of the XOR of the words (or byte lanes) whose byte index has the bit set. Those XORs come
    // from halving the words in turn: the XOR of the upper half is the one of the highest index
    // bit left, and the halves XORed together keep the sums of the bits below it.
    uint32_t v[64], half[2] = {0, 0};
    for (unsigned j = 0; j < 64; j++) {
        uint32_t a, b;
        // The copy through memcpy lets data have any alignment. The byte lane masks below count on
        // little-endian words, where the byte at offset 1 lands in bits 8 to 15.
        std::memcpy(&a, data + 4 * j, 4);
        std::memcpy(&b, data + 256 + 4 * j, 4);
        v[j] = a ^ b;
        half[0] ^= a;
        half[1] ^= b;
    }
    uint32_t acc[6];
    for (unsigned k = 6, n = 64; k-- > 0;) {
        n /= 2;
        uint32_t upper = 0;
        for (unsigned j = 0; j < n; j++) {
            upper ^= v[j + n];
            v[j] ^= v[j + n];
        }
        acc[k] = upper;
    }
    // Both the column sums and the two low byte-offset bits need only the XOR of all words, so
    // they come from this one value. The overall parity of each half is kept apart, since it is
    // what later tells the halves from each other.
    const uint32_t all = half[0] ^ half[1];
    auto par = [](uint32_t x) { return uint32_t(__builtin_parity(x)); };
    const uint32_t hp0 = par(half[0]), hp1 = par(half[1]);
    const uint32_t col = (all ^ all >> 8 ^ all >> 16 ^ all >> 24) & 0xff;
    uint32_t bx = 0;
    for (unsigned b = 0; b < 8; b++)
        if (col >> b & 1) bx ^= b;
    // Layout of the XORed address: bits 0-2 are the bit number, bits 3-4 the byte lane within a
    // word, bits 5-10 the word index. Bits 3-10 together are therefore the byte offset within a
    // half.
    uint32_t addr_xor = bx | par(all & 0xff00ff00u) << 3 | par(all & 0xffff0000u) << 4;
    for (unsigned k = 0; k < 6; k++) addr_xor |= par(acc[k]) << (5 + k);
    const uint32_t p = hp0 ^ hp1;
    uint32_t half_par[2] = {hp0, hp1};
    uint32_t lp = 0;
    // Each address bit k gives a pair of code bits: the odd one is the parity of the bytes whose
    // offset has bit k set, the even one that of the bytes where it is clear. The two XOR to p, so
    // a single flipped data bit changes exactly one of each pair.
    for (unsigned k = 0; k < 8; k++) {
        const uint32_t odd = addr_xor >> (k + 3) & 1;
        lp |= (odd << (2 * k + 1)) | ((p ^ odd) << (2 * k));
    }
    uint32_t cp = 0;
    for (unsigned k = 0; k < 3; k++) {
        const uint32_t odd = addr_xor >> k & 1;
        cp |= (odd << (2 * k + 1)) | ((p ^ odd) << (2 * k));
    }
    code[0] = uint8_t(lp);
    code[1] = uint8_t(lp >> 8);
    code[2] = uint8_t(cp << 2 | half_par[1] << 1 | half_par[0]);
}

// Guards three spare bytes with ten parity bits: six column parities from the XOR of the bytes,
// and four row bits mixed from the byte parities. The top six bits of code[1] are constant ones.
// Flipping one data bit changes three column bits and two row bits, five in all, and ecc_check3
// relies on that count.
void fio_ecc_code3(const uint8_t *d, uint8_t code[2]) {
    const uint8_t col = uint8_t(d[0] ^ d[1] ^ d[2]);
    auto par = [](uint32_t v) { return uint32_t(__builtin_parity(v)); };
    // Parities of the complemented column and row sums (an even number of complemented terms
    // cancels out).
    const uint32_t r0 = par(d[0]) ^ 1, r1 = par(d[1]) ^ 1, r2 = par(d[2]) ^ 1;
    code[0] = uint8_t(par(col & 0xcc) << 7 | par(col & 0x33) << 6 | par(col & 0xaa) << 5 |
                      par(col & 0x55) << 4 | r2 << 3 | (r0 ^ r1) << 2 | r1 << 1 | (r0 ^ r2));
    code[1] = uint8_t(0xfc | par(col & 0xf0) << 1 | par(col & 0x0f));
}

namespace {

// 0 clean, 1 corrected, -1 uncorrectable; the code itself hit counts as clean.
int ecc_check512(uint8_t *data, const uint8_t stored[3]) {
    uint8_t now[3];
    fio_ecc_code512(data, now);
    // The syndrome keeps the code's layout: bits 0-15 are the line parity pairs, 16-17 the
    // parities of the two halves, and 18-23 the column pairs.
    const uint32_t s = uint32_t(stored[0] ^ now[0]) | uint32_t(stored[1] ^ now[1]) << 8 |
                       uint32_t(stored[2] ^ now[2]) << 16;
    const int bits = __builtin_popcount(s);
    // A single differing bit can't come from the data, which would change twelve, so it is a
    // flipped bit in the stored code and the data is left as it is.
    if (bits == 0 || bits == 1) return 0;
    // One data bit: every parity pair differs in exactly one bit, and so do the half parities.
    for (unsigned pair = 0; pair < 11; pair++) {
        const unsigned at = pair < 8 ? 2 * pair : 16 + 2 + 2 * (pair - 8);
        if (__builtin_popcount(s >> at & 3) != 1) return -1;
    }
    if (__builtin_popcount(s >> 16 & 3) != 1) return -1;
    uint32_t byte = 0;
    // The odd bit of each pair spells the position directly. With a syndrome of 0x695566 the line
    // pairs give byte 5, the column pairs give bit 3, and bit 17 is clear, so byte 5 of the first
    // half is repaired.
    for (unsigned k = 0; k < 8; k++) byte |= (s >> (2 * k + 1) & 1) << k;
    const uint32_t bit = (s >> 19 & 1) | (s >> 21 & 1) << 1 | (s >> 23 & 1) << 2;
    const uint32_t half = s >> 17 & 1;
    data[half * 256 + byte] ^= uint8_t(1u << bit);
    return 1;
}

// Same results as ecc_check512: 0 for a match or one flipped code bit, 1 after a repair in place,
// -1 otherwise.
int ecc_check3(uint8_t *d, const uint8_t stored[2]) {
    uint8_t now[2];
    fio_ecc_code3(d, now);
    const uint8_t x0 = stored[0] ^ now[0], x1 = stored[1] ^ now[1];
    const int bits = __builtin_popcount(x0) + __builtin_popcount(x1);
    if (bits <= 1) return 0;
    if (bits != 5) return -1;
    // Row bits 3 and 1 name the byte, the odd column bits name the bit. For bit 6 of d[1] the
    // differences are x0 = 0x96 and x1 = 0x02, five bits in all, which decode to byte 1 and bit 6.
    // The value 3 would name a byte past the group and is refused.
    const unsigned byte = (x0 >> 3 & 1) << 1 | (x0 >> 1 & 1);
    const unsigned bit = (x0 >> 5 & 1) | (x0 >> 7 & 1) << 1 | (x1 >> 1 & 1) << 2;
    if (byte > 2) return -1;
    d[byte] ^= uint8_t(1u << bit);
    return 1;
}

bool all_ff(const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (p[i] != 0xff) return false;
    return true;
}

// One transfer offered by the DMA channel and not yet finished. The controller holds a single one
// at a time, and done is called with true on an error when finish_dma ends it.
struct pending_dma {
    bool armed = false;
    uint32_t mem = 0, n = 0;
    bool to_device = false;
    std::function<void(bool)> done;
};

class fio_phys_view;

// A command goes from a register write to command(), which counts it and, for reads and programs,
// waits for the DMA side. Then schedule() posts an event after the modelled delay, run() does the
// work on the chip at that moment, and finish() publishes the status. fio_phys_view is a friend
// because it shares these fields and has no controller state of its own beyond one flag.
class fio_controller final : public device {
    friend class fio_phys_view;

public:
    const char *name() const override { return "fio"; }

    // Drops a command in progress and an armed transfer without calling its done callback. The
    // statistics are left alone, and the closing update_irq() lowers whatever interrupt lines were
    // up.
    void reset() {
        cancel(ev_);
        ev_ = 0;
        dma_ = pending_dma{};
        waiting_ = false;
        dmactr_ = dmaadr_ = dmasta_ = nctr_ = 0;
        // Out of reset on the NAND side: the boot ROM and the bootstrap read the NAND before any
        // software selects a side.
        ctr_ = FIO_CTR_NAND;
        addr_ = cb_ = 0;
        for (uint32_t &t : tim_) t = 0;
        r150_ = r1d0_ = r24c_ = 0;
        id_ = nsta_ = 0;
        rd_conf_ = 0x30;
        prog_cmd_ = 0x8010;
        rd_cmd_ = 0x0030;
        cmd_done_ = false;
        update_irq();
    }

    fio_stats stats;

    // The DMA channel and the command register may be written in either order. If the command came
    // first it is parked in waiting_, and arming the transfer is what starts it; otherwise the
    // transfer just waits here for command().
    void dma_begin(uint32_t mem, uint32_t n, bool to_dev, std::function<void(bool)> done) {
        dma_ = pending_dma{true, mem, n, to_dev, std::move(done)};
        stats.last_dma_mem = mem;
        if (waiting_) {
            waiting_ = false;
            schedule();
        }
    }

    uint32_t read(uint32_t off, unsigned width) override {
        switch (off) {
        case FIO_CTR: return ctr_;
        case FIO_STA: return cmd_done_ ? FIO_STA_CMD_DONE : 0;
        case FIO_DMACTR: return dmactr_;
        case FIO_DMAADR: return dmaadr_;
        case FIO_DMASTA: return dmasta_;
        case FIO_NAND_CTR: return nctr_;
        case FIO_NAND_ADDR_LO: return uint32_t(addr_);
        case FIO_NAND_ADDR_HI: return uint32_t(addr_ >> 32);
        case FIO_REG_150: return r150_;
        case FIO_REG_1D0: return r1d0_;
        case FIO_REG_24C: return r24c_;
        case FIO_NAND_ID: return id_;
        case FIO_NAND_STA: return nsta_;
        case FIO_NAND_CB_LO: return uint32_t(cb_);
        case FIO_NAND_CB_HI: return uint32_t(cb_ >> 32);
        case FIO_NAND_RD_CONF: return rd_conf_;
        case FIO_NAND_PROG_CMD: return prog_cmd_;
        case FIO_NAND_RD_CMD: return rd_cmd_;
        }
        if (off >= FIO_NAND_TIM0 && off < FIO_NAND_TIM0 + 4 * FIO_NAND_TIM_WORDS && !(off & 3))
            return tim_[(off - FIO_NAND_TIM0) / 4];
        bus_bad_register(*this, off, width, false, 0);
    }

    void write(uint32_t off, uint32_t v, unsigned width) override {
        switch (off) {
        case FIO_CTR: ctr_ = v; return;
        case FIO_STA: return;
        case FIO_DMACTR: dmactr_ = v; return;
        case FIO_DMAADR: dmaadr_ = v; return;
        // Whatever value is written, it clears the whole status and with it the DMA interrupt.
        case FIO_DMASTA: dmasta_ = 0; update_irq(); return;
        case FIO_NAND_CTR: nctr_ = v; return;
        // The mask keeps the code within 0 to 15, as it indexes the per-code counters.
        case FIO_NAND_CMD: command(v & 0xf); return;
        case FIO_NAND_ADDR_LO: addr_ = (addr_ & ~0xffffffffull) | v; return;
        case FIO_NAND_ADDR_HI: addr_ = (addr_ & 0xffffffffull) | uint64_t(v) << 32; return;
        case FIO_REG_150: r150_ = v; return;
        case FIO_REG_1D0: r1d0_ = v; return;
        case FIO_REG_24C: r24c_ = v; return;
        // Writing the status also acknowledges the command: it ends the done state and lowers the
        // command interrupt.
        case FIO_NAND_STA: nsta_ = v; cmd_done_ = false; update_irq(); return;
        case FIO_NAND_CB_LO: cb_ = (cb_ & ~0xffffffffull) | v; return;
        case FIO_NAND_CB_HI: cb_ = (cb_ & 0xffffffffull) | uint64_t(v) << 32; return;
        case FIO_NAND_RD_CONF: rd_conf_ = v; return;
        case FIO_NAND_PROG_CMD: prog_cmd_ = v; return;
        case FIO_NAND_RD_CMD: rd_cmd_ = v; return;
        case FIO_NAND_ID: return;
        }
        if (off >= FIO_NAND_TIM0 && off < FIO_NAND_TIM0 + 4 * FIO_NAND_TIM_WORDS && !(off & 3)) {
            tim_[(off - FIO_NAND_TIM0) / 4] = v;
            // The copy in the statistics outlives reset(), which zeroes only the registers.
            stats.timing[(off - FIO_NAND_TIM0) / 4] = v;
            return;
        }
        bus_bad_register(*this, off, width, true, v);
    }

private:
    // A new command ends the done state of the one before (the driver waits for its own).
    void command(uint32_t code) {
        if (cmd_done_) {
            cmd_done_ = false;
            update_irq();
        }
        stats.commands++;
        stats.by_code[code]++;
        if (gpio_pin_level(FIO_NAND_WP_PIN)) stats.wp_high_by_code[code]++;
        stats.last_command_word = nctr_;
        code_ = code;
        if (code == FIO_NCMD_READ || code == FIO_NCMD_PROGRAM) {
            // No event is posted yet, because the length of the delay and the memory address are
            // known only once the DMA side has armed.
            if (!dma_.armed) {
                stats.unarmed_data_commands++;
                waiting_ = true;
                return;
            }
        }
        schedule();
    }

    // There is a single event, so a new command replaces one that has not run yet. With the chip
    // unpowered nothing is posted and the done state never comes.
    void schedule() {
        cancel(ev_);
        const uint32_t code = code_;
        if (!nand_powered()) return;   // no answer from a chip without power
        const nand_geometry &g = nand_chip_geometry();
        sim_time t = 5 * us;
        // The page access costs a fixed time and each byte moved another 20 ns, so a 2048-byte
        // read takes 25 us + 40.96 us = 65.96 us. Commands not listed, such as reset and read ID,
        // keep the 5 us above.
        if (code == FIO_NCMD_READ) t = 25 * us + sim_time(dma_.n) * 20;
        else if (code == FIO_NCMD_PROGRAM) t = 200 * us + sim_time(dma_.n) * 20;
        else if (code == FIO_NCMD_ERASE) t = 2 * ms;
        else if (code == FIO_NCMD_COPYBACK) t = 250 * us;
        (void)g;
        ev_ = post_after(t, [this, code] { run(code); });
    }

    void finish(uint32_t status) {
        nsta_ = status;
        cmd_done_ = true;
        update_irq();
    }

    void finish_dma(bool err) {
        if (dma_.armed) {
            // The callback is moved out and the slot emptied before the call, so that a callback
            // which arms the next transfer at once does not have it wiped afterwards.
            auto done = std::move(dma_.done);
            dma_ = pending_dma{};
            if (done) done(err);
        }
        dmasta_ = FIO_DMASTA_DONE | (err ? FIO_DMASTA_ERROR : 0);
        update_irq();
    }

    // Runs when the event fires. Clearing ev_ first marks the controller idle for the physical
    // view's busy().
    void run(uint32_t code) {
        ev_ = 0;
        const bool nand_side = ctr_ & (FIO_CTR_NAND | FIO_CTR_SPARE);
        if (!nand_side || !nand_present()) {
            if (!nand_side) nand_chip_stats().select_violations++;
            id_ = 0;
            // A data command that can't run must still end its transfer, with an error, or the DMA
            // channel would wait on it for good.
            if (code == FIO_NCMD_READ || code == FIO_NCMD_PROGRAM) finish_dma(true);
            finish(FIO_NSTA_ERROR);
            return;
        }
        const nand_geometry &g = nand_chip_geometry();
        // The byte address is cut down to a page number, so an offset within the page is ignored:
        // 0x1234 with 2048-byte pages is page 2. Dividing a page by chip_pages gives its bank.
        const uint64_t page = addr_ / g.page;
        const uint64_t chip_pages = uint64_t(g.blocks) * g.ppb;
        switch (code) {
        case FIO_NCMD_RESET:
            nandchip::reset();
            finish(FIO_NSTA_DONE | nandchip::status());
            return;
        case FIO_NCMD_READ_ID:
            // A bank beyond those fitted reads as ID 0, while the command itself still succeeds.
            id_ = page / chip_pages < g.banks ? g.id : 0;
            finish(FIO_NSTA_DONE);
            return;
        case FIO_NCMD_READ_STATUS:
            finish(FIO_NSTA_DONE | nandchip::status());
            return;
        case FIO_NCMD_ERASE:
            if (!nandchip::page_ok(page)) return finish(FIO_NSTA_ERROR);
            finish(FIO_NSTA_DONE | nandchip::erase(page / g.ppb));
            return;
        case FIO_NCMD_COPYBACK: {
            const uint64_t dst = cb_ / g.page;
            // Source and destination must lie in the same bank, since the data never leaves the
            // chip during a copyback.
            if (!nandchip::page_ok(page) || !nandchip::page_ok(dst) || page / chip_pages != dst / chip_pages)
                return finish(FIO_NSTA_ERROR);
            finish(FIO_NSTA_DONE | nandchip::copyback(page, dst));
            return;
        }
        case FIO_NCMD_READ:
        case FIO_NCMD_PROGRAM:
            transfer(code == FIO_NCMD_PROGRAM, page);
            return;
        default:
            finish(FIO_NSTA_ERROR);
        }
    }

    // Areas by the command word: main, main with the spare's ECC bytes, or the spare alone.
    void transfer(bool program, uint64_t first) {
        const nand_geometry &g = nand_chip_geometry();
        const bool spare_only = nctr_ & FIO_NCTR_SPARE_ONLY;
        const uint32_t ecc_mode = nctr_ >> (program ? FIO_NCTR_PG_ECC_SHIFT : FIO_NCTR_RD_ECC_SHIFT) & FIO_NCTR_ECC_MASK;
        // A chip that does its own ECC switches this engine off, whatever mode the command word
        // asks for.
        const bool ecc = ecc_mode != 0 && !g.internal_ecc;
        const uint32_t unit = spare_only ? g.spare : g.page;
        const uint32_t n = dma_.n;
        // The transfer must agree with the command in direction and with the DMA register in
        // length, and the enable bit must be set. A zero length has to be refused here, as pages -
        // 1 below would wrap around.
        if (dma_.to_device != program || n == 0 || (dmactr_ & FIO_DMACTR_COUNT) != n || !(dmactr_ & FIO_DMACTR_EN)) {
            finish_dma(true);
            return finish(FIO_NSTA_ERROR);
        }
        // Rounded up, so a partial last page counts: 3000 bytes with 2048-byte pages are two
        // pages, the second carrying 952 bytes. The run may not cross into another bank.
        const uint32_t pages = (n + unit - 1) / unit;
        const uint64_t chip_pages = uint64_t(g.blocks) * g.ppb;
        if (!nandchip::page_ok(first + pages - 1) || first / chip_pages != (first + pages - 1) / chip_pages) {
            finish_dma(true);
            return finish(FIO_NSTA_ERROR);
        }
        // The 32-bit DMA address is used directly as a host address, so the memory must be mapped
        // at that same address in this process.
        uint8_t *mem = reinterpret_cast<uint8_t *>(uintptr_t(dma_.mem));
        const bool large = g.page == 2048;
        const uint32_t ecc_off = large ? FIO_ECC_OFF_LARGE : FIO_ECC_OFF_SMALL;
        const uint32_t user_off = large ? FIO_USER_OFF_LARGE : FIO_USER_OFF_SMALL;
        const uint32_t ucode_off = large ? FIO_UCODE_OFF_LARGE : FIO_UCODE_OFF_SMALL;
        const uint32_t sectors = g.page / 512;
        const uint32_t pt = g.page_total();
        // The whole run in one buffer, moved to or from the chip in one access.
        if (run_.size() < size_t(pages) * pt) run_.resize(size_t(pages) * pt);
        uint32_t status = FIO_NSTA_DONE;
        if (program) {
            cache_device_reads(dma_.mem, n);
            // The buffer still holds an earlier transfer. Filling it with 0xff covers a short last
            // page and the unused spare bytes, as programming 0xff leaves NAND cells unchanged.
            std::memset(run_.data(), 0xff, size_t(pages) * pt);
            for (uint32_t p = 0; p < pages; p++) {
                const uint32_t len = std::min(unit, n - p * unit);
                const uint8_t *part = mem + size_t(p) * unit;
                uint8_t *page = run_.data() + size_t(p) * pt, *spare = page + g.page;
                if (spare_only) {
                    std::memcpy(spare, part, len);
                    // The code replaces whatever the caller had at these spare offsets, but only
                    // in the buffer; the caller's memory is not written.
                    if (ecc)
                        for (uint32_t s = 0; s < sectors; s++)
                            fio_ecc_code3(spare + s * FIO_SPARE_GROUP + user_off, spare + s * FIO_SPARE_GROUP + ucode_off);
                } else {
                    std::memcpy(page, part, len);
                    if (ecc)
                        for (uint32_t s = 0; s < sectors; s++) {
                            uint8_t c[3];
                            fio_ecc_code512(page + s * 512, c);
                            // Stored inverted, so that an erased sector is consistent: all 0xff
                            // data has the code 00 00 00, which inverts to the ff ff ff an erased
                            // spare holds.
                            for (int i = 0; i < 3; i++) spare[s * FIO_SPARE_GROUP + ecc_off + i] = uint8_t(~c[i]);
                        }
                }
            }
            // Spare-only programs start behind the main area. With ECC the main area goes out
            // together with its spare; without it the spare is not touched.
            const uint32_t off = spare_only ? g.page : 0;
            const uint32_t plen = spare_only ? g.spare : (ecc ? pt : g.page);
            const uint8_t st = nandchip::program_pages(first, pages, off, plen, run_.data());
            // Neither the transfer nor the command completes then, just as a board without power
            // would report nothing.
            if (!nand_powered()) return;   // the power went during the run
            finish_dma(false);
            return finish(status | st);
        }
        if (!nandchip::read_pages(first, pages, run_.data(), !spare_only)) {
            finish_dma(true);
            return finish(FIO_NSTA_ERROR);
        }
        for (uint32_t p = 0; p < pages; p++) {
            const uint32_t len = std::min(unit, n - p * unit);
            uint8_t *part = mem + size_t(p) * unit;
            uint8_t *page = run_.data() + size_t(p) * pt, *spare = page + g.page;
            // Whole sectors are checked and repaired in the buffer before the copy, even when a
            // short last page hands over only part of them.
            if (ecc && !spare_only) {
                for (uint32_t s = 0; s < sectors; s++) {
                    uint8_t *data = page + s * 512;
                    const uint8_t *st = spare + s * FIO_SPARE_GROUP + ecc_off;
                    if (st[0] == 0xff && st[1] == 0xff && st[2] == 0xff && all_ff(data, 512)) continue;
                    const uint8_t stored[3] = {uint8_t(~st[0]), uint8_t(~st[1]), uint8_t(~st[2])};
                    const int r = ecc_check512(data, stored);
                    if (r > 0) { stats_corrected(); status |= FIO_NSTA_CORRECTED; }
                    if (r < 0) { nand_chip_stats().ecc_failed++; status |= FIO_NSTA_ECC_FAIL; }
                }
            } else if (ecc) {
                for (uint32_t s = 0; s < sectors; s++) {
                    uint8_t *grp = spare + s * FIO_SPARE_GROUP;
                    // The small code of three 0xff bytes is 0a fc, not ff ff, so without this skip
                    // an erased group would be reported as uncorrectable.
                    if (all_ff(grp + user_off, 3) && grp[ucode_off] == 0xff && grp[ucode_off + 1] == 0xff) continue;
                    const int r = ecc_check3(grp + user_off, grp + ucode_off);
                    if (r > 0) { stats_corrected(); status |= FIO_NSTA_CORRECTED; }
                    if (r < 0) { nand_chip_stats().ecc_failed++; status |= FIO_NSTA_ECC_FAIL; }
                }
            }
            std::memcpy(part, spare_only ? spare : page, len);
        }
        // Must come before finish_dma(), which empties dma_ and with it the address used here.
        cache_device_writes(dma_.mem, n);
        // An ECC failure does not make the DMA fail: the data is delivered as read, and only the
        // command status tells of it.
        finish_dma(false);
        finish(status | nandchip::status());
    }

    static void stats_corrected() { nand_chip_stats().ecc_corrected++; }

    // Calls the interrupt controller only when a level changes. Each path that alters cmd_done_ or
    // dmasta_ has to end here, or the line would keep its old level.
    void update_irq() {
        const bool cmd = cmd_done_, dma = dmasta_ != 0;
        if (cmd != line_cmd_) vic_set_line(FIO_CMD_IRQ, line_cmd_ = cmd);
        if (dma != line_dma_) vic_set_line(FIO_DMA_IRQ, line_dma_ = dma);
    }

    event_id ev_ = 0;
    pending_dma dma_;
    std::vector<uint8_t> run_;   // pages of the transfer in progress, kept between transfers
    bool waiting_ = false;
    uint32_t code_ = 0;
    uint32_t ctr_ = 0, dmactr_ = 0, dmaadr_ = 0, dmasta_ = 0, nctr_ = 0;
    uint64_t addr_ = 0, cb_ = 0;
    uint32_t tim_[FIO_NAND_TIM_WORDS] = {};
    uint32_t r150_ = 0, r1d0_ = 0, r24c_ = 0;
    uint32_t id_ = 0, nsta_ = 0, rd_conf_ = 0x30, prog_cmd_ = 0x8010, rd_cmd_ = 0x30;
    // line_cmd_ and line_dma_ hold the levels last driven. reset() leaves them alone on purpose of
    // update_irq(), which needs them to see that a raised line must be lowered.
    bool cmd_done_ = false, line_cmd_ = false, line_dma_ = false;
};

// Built on first use and kept until the process ends, so events and callbacks that refer to it
// never outlive it.
fio_controller &ctl() {
    static fio_controller c;
    return c;
}

// The controller at its physical address, in the boot chain's layout (zq4/regs/fio.h): the same
// state and the same commands, reached through other offsets.
class fio_phys_view final : public device {
public:
    const char *name() const override { return "fio-phys"; }

    uint32_t read(uint32_t off, unsigned width) override {
        fio_controller &c = ctl();
        if (width != 4) bus_bad_register(*this, off, width, false, 0);
        switch (off) {
        case FIOP_CTR: return c.ctr_;
        // The enable bit reads as clear once no command is waiting or scheduled, so software can
        // poll it for the end of a transfer.
        case FIOP_DMACTR: return busy() ? c.dmactr_ : c.dmactr_ & ~FIO_DMACTR_EN;
        case FIOP_DMAADR: return c.dmaadr_;
        case FIOP_DMASTA: return dma_status();
        case FIOP_NAND_CTR: return c.nctr_;
        case FIOP_NAND_STA: return c.nsta_;
        case FIOP_NAND_ID: return c.id_;
        case FIOP_CMD_DONE: return c.cmd_done_ ? 1u : 0u;
        }
        if (off >= FIOP_NAND_TIM0 && off < FIOP_NAND_TIM0 + 4 * FIO_NAND_TIM_WORDS && !(off & 3))
            return c.tim_[(off - FIOP_NAND_TIM0) / 4];
        bus_bad_register(*this, off, width, false, 0);
    }

    void write(uint32_t off, uint32_t v, unsigned width) override {
        fio_controller &c = ctl();
        if (width != 4) bus_bad_register(*this, off, width, true, v);
        switch (off) {
        case FIOP_CTR: c.ctr_ = v; return;
        case FIOP_DMACTR:
            c.dmactr_ = v;
            // On this side setting the enable bit is itself the command, and the write bit picks
            // program or read. The address must therefore be in FIOP_DMAADR beforehand.
            if (v & FIO_DMACTR_EN) start(v & FIO_DMACTR_WRITE ? FIO_NCMD_PROGRAM : FIO_NCMD_READ, c.dmaadr_);
            return;
        case FIOP_DMAADR: c.dmaadr_ = v; return;
        case FIOP_DMASTA:
            c.dmasta_ = 0;
            status_cleared_ = true;
            c.update_irq();
            return;
        case FIOP_NAND_CTR: c.nctr_ = v; return;
        // One word carries both the command code and the low part of the address, separated by the
        // mask.
        case FIOP_NAND_CMD: start(v & FIOP_NAND_CMD_CODE, v & ~FIOP_NAND_CMD_CODE); return;
        // Only stores the value; unlike the status register of the other view, it leaves the done
        // state and the interrupt as they are.
        case FIOP_NAND_STA: c.nsta_ = v; return;
        case FIOP_NAND_ID: return;
        case FIOP_CMD_DONE:
            // Writing bit 0 as zero acknowledges the command; writing it as one changes nothing.
            if (!(v & 1)) c.cmd_done_ = false;
            c.update_irq();
            return;
        }
        if (off >= FIOP_NAND_TIM0 && off < FIOP_NAND_TIM0 + 4 * FIO_NAND_TIM_WORDS && !(off & 3)) {
            c.tim_[(off - FIOP_NAND_TIM0) / 4] = v;
            c.stats.timing[(off - FIOP_NAND_TIM0) / 4] = v;
            return;
        }
        bus_bad_register(*this, off, width, true, v);
    }

    void reset() { status_cleared_ = true; }

private:
    static bool busy() { return ctl().ev_ != 0 || ctl().waiting_; }

    // The byte address with bits 32-35 from the command word.
    void start(uint32_t code, uint32_t addr_lo) {
        fio_controller &c = ctl();
        c.addr_ = uint64_t(c.nctr_ >> FIO_NCTR_BANK_SHIFT) << 32 | addr_lo;
        status_cleared_ = false;
        c.command(code);
    }

    // The DMA side's end and the command's outcome; the outcome until the status is cleared.
    uint32_t dma_status() const {
        const fio_controller &c = ctl();
        uint32_t s = 0;
        if (c.dmasta_ & FIO_DMASTA_DONE) s |= FIOP_DMASTA_DONE;
        if (c.dmasta_ & FIO_DMASTA_ERROR) s |= FIOP_DMASTA_ERROR;
        if (!status_cleared_ && c.cmd_done_) {
            if (c.nsta_ & FIO_NSTA_ERROR) s |= FIOP_DMASTA_ERROR;
            if (c.nsta_ & (FIO_NSTA_CORRECTED | FIO_NSTA_ECC_FAIL)) s |= FIOP_DMASTA_ECC;
        }
        return s;
    }

    bool status_cleared_ = true;
};

fio_phys_view &phys_view() {
    static fio_phys_view v;
    return v;
}

}  // namespace

fio_stats &fio_controller_stats() { return ctl().stats; }

// The register window stops short of the data port at FIO_FIFO, which belongs to the DMA side and
// is served by the callback below. The statistics start from zero here, whereas fio_board_reset()
// keeps them.
void fio_board_init(const board_config &cfg) {
    ctl().reset();
    ctl().stats = fio_stats{};
    bus_map(FIO_BASE, FIO_FIFO - FIO_BASE, &ctl());
    phys_view().reset();
    bus_map(FIO_PHYS_BASE, FIOP_LAST_REG + 4, &phys_view());
    dma_attach_port(FIO_FIFO, FIO_FIFO_SIZE, [](uint32_t mem, uint32_t n, bool to_dev, std::function<void(bool)> done) {
        ctl().dma_begin(mem, n, to_dev, std::move(done));
    });
    const std::string why = nand_attach(cfg.nand_image);
    // A failed attach is only printed and the board still comes up.
    if (!why.empty()) std::fprintf(stderr, "nand: %s\n", why.c_str());
    action_register("nand", "nand cut N",
                    "cut the board's power during the chip's Nth program or erase from now (the chip keeps "
                    "what that operation left)",
                    [](const std::vector<std::string> &args, std::string &) -> std::string {
                        char *end = nullptr;
                        const unsigned long long n = args.size() == 2 ? std::strtoull(args[1].c_str(), &end, 0) : 0;
                        // The length test comes first because end is set only when there are two
                        // arguments. A word that is no number parses as 0 and is refused too. Base
                        // 0 accepts hexadecimal, so 0x10 means 16.
                        if (args.size() != 2 || args[0] != "cut" || n == 0 || *end) return "usage: nand cut N (N > 0)";
                        if (!nand_present()) return "no NAND chip on the board";
                        // The mark is absolute on the chip's operation counter: with 40 operations
                        // done, N = 3 sets it to 43.
                        nand_chip_faults().power_cut_after = nand_chip_stats().ops + n;
                        nand_chip_faults().on_power_cut = [] { power_down(); };
                        return "";
                    });
}

// A board reset or power cycle brings the chip's power back (after a power cut it answered
// nothing); its cells are what the image file kept.
void fio_board_reset() {
    ctl().reset();
    phys_view().reset();
    nand_power_on();
}

// Undoes the registrations of fio_board_init(). The reset also cancels a scheduled command, so no
// event fires into a board that is gone.
void fio_board_shutdown() {
    action_unregister("nand");
    bus_unmap(&ctl());
    bus_unmap(&phys_view());
    ctl().reset();
    dma_attach_port(0, 0, nullptr);
    nand_attach("");
}

}  // namespace soc
