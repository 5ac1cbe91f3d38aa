// The flash I/O controller shared by the NAND and the SD hosts: side selection under its mutex,
// the interrupt routines, and the NAND command layer (one request at a time, with DMA through
// the flash-I/O channel and the bounce area for buffers the DMA cannot take directly).
#include <string.h>

#include <arch/cache.h>
#include <arch/mmu.h>
#include <core/print.h>
#include <peripheral/dma.h>
#include <peripheral/gpio.h>
#include <zq4/io.h>
#include <zq4/regs/fio.h>

#include "nand_internal.h"
#include "storage/fio.h"
#include "storage/nand.h"
#include "storage/scardmgr.h"

namespace {

struct flash_host {
    ID flag;
    // Written by fio_cmd_done_irq and zeroed by run_request before each command, so it belongs to
    // the latest request only.
    UW status;       // the status word the command-done interrupt saved
    UW dma_status;
    UW mode;
};

flash_host g_host;
ID g_fio_mtx;
// The mode last passed to a successful fio_select_lock. Unlocking leaves it as it is, and
// fio_get_flash_dev picks its device record by it.
UW g_fio_mode;
// g_retried counts reads that took more than one run; g_max_tries holds the most runs a single
// read took, the first one included.
UW g_retried, g_max_tries;

// The flash-I/O DMA reaches the DRAM only (256 MB from 0xc0000000); a buffer anywhere else goes
// through the bounce area like an unaligned one.
constexpr UW dram_base = 0xc0000000u;
constexpr UW dram_bytes = 0x10000000u;

bool dma_reachable(const void *p, UW len)
{
    const UW a = static_cast<UW>(reinterpret_cast<uintptr_t>(p));
    // Compares offsets instead of forming a + len, which could wrap. At 0xcffff000 a length of
    // 0x1000 just fits, while 0x2000 fails because 0x0ffff000 exceeds 0x0fffe000.
    return a >= dram_base && len <= dram_bytes && a - dram_base <= dram_bytes - len;
}

// DMA-safe bounce area: one block of large pages.
constexpr UW bounce_size = 128 * 1024;
// One area serves every request, so it is filled and emptied only between fio_select_lock and
// fio_select_unlock.
alignas(32) UB g_bounce[bounce_size];

// flg_cmd is set by fio_cmd_done_irq and flg_dma by fio_dma_done_irq; run_request waits for them.
constexpr FLGPTN flg_cmd = 1, flg_dma = 2;

// Copies in 32-byte blocks with the widest access the buffer's alignment allows; lengths that
// are not whole blocks go through memcpy.
void bounce_copy(void *dst, const void *src, UW len, const void *user)
{
    if (len % 32 != 0) {
        memcpy(dst, src, len);
        return;
    }
    // user is the caller's buffer, whichever side of the copy it is on. The other side is
    // g_bounce, which is 32-byte aligned, so this address alone limits the access width: one
    // ending in 6 is copied by halfwords, an odd one by bytes.
    const UW mod = static_cast<UW>(reinterpret_cast<uintptr_t>(user)) % 8;
    if (mod == 4 || mod == 0) {
        UW *d = static_cast<UW *>(dst);
        const UW *s = static_cast<const UW *>(src);
        for (UW i = 0; i < len / 4; i++) d[i] = s[i];
    } else if (mod == 2 || mod == 6) {
        UH *d = static_cast<UH *>(dst);
        const UH *s = static_cast<const UH *>(src);
        for (UW i = 0; i < len / 2; i++) d[i] = s[i];
    } else {
        UB *d = static_cast<UB *>(dst);
        const UB *s = static_cast<const UB *>(src);
        for (UW i = 0; i < len; i++) d[i] = s[i];
    }
}

// One command for run_request. With bytes at 0 no DMA is set up and buf is not used; addr2 is
// written to the controller for copy-back only.
struct nand_req {
    UW code;
    UW word;        // command word
    uint64_t addr;
    uint64_t addr2;  // copy-back target
    UW bytes;
    void *buf;
    bool write;
    UW ctr_bits;
};

bool alters(UW code)
{
    return code == FIO_NCMD_COPYBACK || code == FIO_NCMD_ERASE || code == FIO_NCMD_PROGRAM;
}

// Runs one command from lock to unlock and sleeps until the interrupts report its end, so it needs
// the event flag made and must be called from a task. Returns -1 on a time-out, otherwise what
// fio_map_status makes of the saved status.
int run_request(const nand_req &rq)
{
    const bool data = rq.bytes != 0;
    const bool bounced = data && ((reinterpret_cast<uintptr_t>(rq.buf) & 31) != 0 || !dma_reachable(rq.buf, rq.bytes));
    // Checked before the lock is taken, so this return has nothing to release.
    if (bounced && rq.bytes > bounce_size) {
        log_printf("nand: %u bytes do not fit the bounce area", static_cast<unsigned>(rq.bytes));
        return -1;
    }
    fio_select_lock(1);
    writel(FIO_BASE + FIO_DMASTA, FIO_DMASTA_CLEAR);
    // A clear pattern of 0 drops every bit. A request that timed out may have left a late
    // completion bit behind, which would end the wait below before this command is done.
    clr_flg(g_host.flag, 0);
    g_host.status = 0;
    // The write-protect line is high only while a command that alters the chip runs.
    if (alters(rq.code))
        gpio_set_pin(FIO_NAND_WP_PIN);
    // The ECC and spare bits are replaced by those of this request, so none carry over from the
    // command before; the other control bits are kept.
    writel(FIO_BASE + FIO_CTR, (readl(FIO_BASE + FIO_CTR) & ~(FIO_CTR_ECC | FIO_CTR_SPARE)) | rq.ctr_bits);
    writel(FIO_BASE + FIO_NAND_CTR, rq.word);
    writel(FIO_BASE + FIO_NAND_ADDR_LO, static_cast<UW>(rq.addr));
    writel(FIO_BASE + FIO_NAND_ADDR_HI, static_cast<UW>(rq.addr >> 32));
    if (rq.code == FIO_NCMD_COPYBACK) {
        writel(FIO_BASE + FIO_NAND_CB_LO, static_cast<UW>(rq.addr2));
        writel(FIO_BASE + FIO_NAND_CB_HI, static_cast<UW>(rq.addr2 >> 32));
    }
    if (data) {
        UB *mem = static_cast<UB *>(rq.buf);
        if (bounced) {
            if (rq.write) {
                bounce_copy(g_bounce, mem, rq.bytes, mem);
                // The DMA reads memory, not the cache, so the bytes just copied must be written
                // out before it starts.
                cache_clean_d_range(g_bounce, rq.bytes);
            } else {
                // Gets dirty lines out of the cache first; written back later, they would
                // overwrite what the DMA has stored.
                cache_flush_d_range(g_bounce, rq.bytes);
            }
            mem = g_bounce;
        } else if (rq.write) {
            cache_clean_d_range(mem, rq.bytes);
        } else {
            cache_flush_d_range(mem, rq.bytes);
        }
        const UW phys = mem_virt_to_phys(static_cast<UW>(reinterpret_cast<uintptr_t>(mem)));
        // Transfers of up to 16 bytes use another setting on both sides; the DMA control word and
        // the controller's DMACTR value must be chosen by the same test.
        const bool small = rq.bytes <= 16;
        dma_req d{};
        d.src = rq.write ? phys : FIO_FIFO;
        d.dst = rq.write ? FIO_FIFO : phys;
        d.count = rq.bytes;
        d.control = rq.write ? (small ? 0x19800000u : 0x1e800000u) : (small ? 0x29800000u : 0x2e800000u);
        dma_fio_start(&d);
        const UW ctl = rq.write ? (small ? FIO_DMACTR_WR_SMALL : FIO_DMACTR_WR) : (small ? FIO_DMACTR_RD_SMALL : FIO_DMACTR_RD);
        writel(FIO_BASE + FIO_DMACTR, ctl | rq.bytes);
        writel(FIO_BASE + FIO_DMAADR, static_cast<UW>(rq.addr));
    }
    // Comes last: the address, the DMA channel and the controller's DMA registers are set up by
    // now, so data can flow as soon as the command starts.
    writel(FIO_BASE + FIO_NAND_CMD, rq.code);
    FLGPTN got = 0;
    // With data both interrupts must have come, in either order; without data only the command's
    // end is awaited, since no DMA interrupt would follow.
    const ER er = twai_flg(g_host.flag, data ? (flg_cmd | flg_dma) : flg_cmd, TWF_ANDW, &got, 5000);
    // Done before the result is looked at, so the chip is write-protected again after a time-out
    // too.
    if (alters(rq.code))
        gpio_clr_pin(FIO_NAND_WP_PIN);
    if (er != E_OK) {
        log_printf("nand_zelq_request twai_flg failed");
        log_printf("command 0x%x(0xe:read, 0xf:write)", (unsigned)rq.code);
        log_printf("ercd %d flgptn %d", (int)er, (int)got);
    }
    if (data)
        dma_fio_wait();
    const int ret = er != E_OK ? -1 : fio_map_status(g_host.status);
    if (bounced && !rq.write) {
        // Drops any lines of the area that entered the cache during the transfer, so that the copy
        // below takes the bytes the DMA stored.
        cache_inv_d_range(g_bounce, rq.bytes);
        bounce_copy(rq.buf, g_bounce, rq.bytes, rq.buf);
    }
    fio_select_unlock(1);
    return ret;
}

// The command word of a data or copy-back command: configuration, data bit, bank, area flags
// and the ECC mode.
UW command_word(const nand_dev *d, uint64_t addr, UW area, UW ecc, bool program, UW *ctr_bits)
{
    const uint64_t chip_bytes = static_cast<uint64_t>(d->blocks_per_chip) * d->ppb * d->page_size;
    // With 1024 blocks of 64 pages of 2048 bytes a chip holds 0x08000000 bytes, so address
    // 0x08000000 is in bank 1. A record without geometry gives bank 0 instead of a division by
    // zero.
    const UW bank = chip_bytes ? static_cast<UW>(addr / chip_bytes) : 0;
    UW w = d->control | FIO_NCTR_DATA | bank << FIO_NCTR_BANK_SHIFT;
    *ctr_bits = 0;
    if (area == NAND_AREA_MAIN_ECC) {
        w |= FIO_NCTR_SPARE;
    } else if (area == NAND_AREA_SPARE || area == NAND_AREA_SPARE_ECC) {
        w |= FIO_NCTR_SPARE | FIO_NCTR_SPARE_ONLY;
        *ctr_bits |= FIO_CTR_SPARE;
    }
    // The ECC mode has separate fields for programming and reading, hence the program argument;
    // ecc 0 leaves both fields and the controller's ECC bit alone.
    if (ecc != 0) {
        w |= (ecc & FIO_NCTR_ECC_MASK) << (program ? FIO_NCTR_PG_ECC_SHIFT : FIO_NCTR_RD_ECC_SHIFT);
        *ctr_bits |= FIO_CTR_ECC;
    }
    return w;
}

int ctl_plain(nand_dev *d, UW code, uint64_t addr)
{
    nand_req rq{};
    rq.code = code;
    rq.word = d->control;
    rq.addr = addr;
    return run_request(rq);
}

int ctl_reset(nand_dev *d, nand_dev *, uint64_t addr) { return ctl_plain(d, FIO_NCMD_RESET, addr); }

int ctl_read_id(nand_dev *d, nand_dev *, uint64_t addr, UW *id)
{
    const int r = ctl_plain(d, FIO_NCMD_READ_ID, addr);
    // The ID register is read whatever the result was, so a filled *id does not prove success.
    if (id != nullptr)
        *id = readl(FIO_BASE + FIO_NAND_ID);
    return r;
}

// Before the driver is up (no interrupts needed): issue the command and poll for its end.
int ctl_direct_read_id(nand_dev *, nand_dev *, uint64_t addr, UW *id)
{
    // The mutex is taken before the CPU is locked and released after it is unlocked, because a
    // call that may wait is not allowed in the CPU-locked state.
    fio_select_lock(1);
    writel(FIO_BASE + FIO_NAND_ADDR_LO, static_cast<UW>(addr));
    writel(FIO_BASE + FIO_NAND_ADDR_HI, static_cast<UW>(addr >> 32));
    // Polled with interrupts held off, so that no handler takes the completion away.
    loc_cpu();
    writel(FIO_BASE + FIO_NAND_CMD, FIO_NCMD_READ_ID);
    int r = -1;
    // Bounded, so a chip that does not answer ends in -1 and interrupts are not held off forever.
    for (UW i = 0; i < 100000; i++) {
        if (readl(FIO_BASE + FIO_STA) & FIO_STA_CMD_DONE) {
            r = fio_map_status(readl(FIO_BASE + FIO_NAND_STA));
            break;
        }
    }
    if (id != nullptr)
        *id = readl(FIO_BASE + FIO_NAND_ID);
    writel(FIO_BASE + FIO_NAND_STA, 0);
    unl_cpu();
    fio_select_unlock(1);
    return r;
}

int ctl_read_status(nand_dev *d, nand_dev *, uint64_t addr, UW *status)
{
    const int r = ctl_plain(d, FIO_NCMD_READ_STATUS, addr);
    // The chip's status bits come from the word the interrupt saved, as the handler has already
    // zeroed the register.
    if (status != nullptr)
        *status = g_host.status & FIO_NSTA_CHIP;
    return r;
}

int ctl_unused(nand_dev *, nand_dev *, uint64_t) { return -1; }

UW ctl_status_reg(nand_dev *, nand_dev *) { return g_host.status; }

int ctl_copyback(nand_dev *d, nand_dev *, uint64_t src, uint64_t dst)
{
    nand_req rq{};
    rq.code = FIO_NCMD_COPYBACK;
    // The bank comes from the source address alone. No bytes are set, so the data moves without
    // DMA.
    rq.word = command_word(d, src, NAND_AREA_MAIN, 0, true, &rq.ctr_bits);
    rq.addr = src;
    rq.addr2 = dst;
    return run_request(rq);
}

int ctl_erase(nand_dev *d, nand_dev *, uint64_t addr) { return ctl_plain(d, FIO_NCMD_ERASE, addr); }

int ctl_read(nand_dev *d, nand_dev *, uint64_t addr, UW bytes, void *buf, UW area, UW ecc)
{
    nand_req rq{};
    rq.code = FIO_NCMD_READ;
    rq.word = command_word(d, addr, area, ecc, false, &rq.ctr_bits);
    rq.addr = addr;
    rq.bytes = bytes;
    rq.buf = buf;
    int r = -1;
    // Counts runs with the first included, so the limit of 4 allows three repeats. Time-outs and
    // other errors are returned at once.
    UW tries = 0;
    // A transient ECC report is read again, up to four times.
    do {
        r = run_request(rq);
        tries++;
    } while (r == FIO_ERR_ECC && tries < 4);
    if (tries > 1)
        g_retried++;
    if (tries > g_max_tries)
        g_max_tries = tries;
    return r;
}

int ctl_program(nand_dev *d, nand_dev *, uint64_t addr, UW bytes, const void *buf, UW area, UW ecc)
{
    nand_req rq{};
    rq.code = FIO_NCMD_PROGRAM;
    rq.word = command_word(d, addr, area, ecc, true, &rq.ctr_bits);
    rq.addr = addr;
    rq.bytes = bytes;
    // The cast is harmless because write is set: run_request then only copies from the buffer or
    // cleans it from the cache.
    rq.buf = const_cast<void *>(buf);
    rq.write = true;
    return run_request(rq);
}

int ctl_command_set(nand_dev *, UW mode, UW first, UW second)
{
    // Modes 1 and 2 restore the usual program pair (0x80, 0x10) and read confirm (0x30). Mode 3
    // takes the program pair from the caller, mode 4 the read commands; any other mode restores
    // all three registers.
    switch (mode) {
    case 1:
        writel(FIO_BASE + FIO_NAND_PROG_CMD, 0x80u << 8 | 0x10u);
        break;
    case 2:
        writel(FIO_BASE + FIO_NAND_RD_CONF, 0x30);
        break;
    case 3:
        writel(FIO_BASE + FIO_NAND_PROG_CMD, (first & 0xff) << 8 | (second & 0xff));
        break;
    case 4:
        // Zero means leave alone here: two zeros write nothing, and a second of 0 keeps the
        // confirm register.
        if (first != 0 || second != 0)
            writel(FIO_BASE + FIO_NAND_RD_CMD, (first & 0xff) << 8 | (second & 0xff));
        if (second != 0)
            writel(FIO_BASE + FIO_NAND_RD_CONF, second & 0xff);
        break;
    default:
        writel(FIO_BASE + FIO_NAND_RD_CONF, 0x30);
        writel(FIO_BASE + FIO_NAND_RD_CMD, 0x30);
        writel(FIO_BASE + FIO_NAND_PROG_CMD, 0x80u << 8 | 0x10u);
        break;
    }
    return 0;
}

int ctl_timing(nand_dev *d)
{
    for (UW i = 0; i < FIO_NAND_TIM_WORDS; i++)
        writel(FIO_BASE + FIO_NAND_TIM0 + 4 * i, d->timing[i]);
    return 0;
}

}  // namespace

void nand_fill_ctl_ops(nand_ctl_ops *ops)
{
    ops->reset = ctl_reset;
    ops->read_id = ctl_read_id;
    ops->direct_read_id = ctl_direct_read_id;
    ops->read_status = ctl_read_status;
    ops->unused1 = ctl_unused;
    ops->status_reg = ctl_status_reg;
    ops->copyback = ctl_copyback;
    ops->erase = ctl_erase;
    ops->read = ctl_read;
    ops->unused2 = ctl_unused;
    ops->program = ctl_program;
    ops->command_set = ctl_command_set;
    ops->timing = ctl_timing;
}

int nand_host_flag_init(void)
{
    memset(&g_host, 0, sizeof g_host);
    // TA_CLR empties the flag when a wait is satisfied; after a time-out the bits stay, which is
    // why run_request clears them itself.
    const T_CFLG c = {TA_CLR, 0};
    const ER_ID id = acre_flg(&c);
    if (id <= 0)
        return -1;
    g_host.flag = static_cast<ID>(id);
    return 0;
}

extern "C" int fio_map_status(UW status)
{
    // The order decides when several bits are set: an ECC failure wins over a general error, and
    // both win over a missing done bit. A status of 0 gives -1.
    if (status & FIO_NSTA_ECC_FAIL)
        return -2;
    if (status & FIO_NSTA_ERROR)
        return -3;
    if (!(status & FIO_NSTA_DONE))
        return -1;
    return 0;
}

extern "C" void fio_select(UW mode)
{
    static const UB bits[6] = {0, 1, 2, 3, 3, 3};
    if (mode > 5)
        return;
    UW ctr = readl(FIO_BASE + FIO_CTR);
    // Modes 1 and 4 turn the NAND side on and the rest turn it off; a mode above 5 has already
    // returned with no register touched.
    ctr = (mode == 1 || mode == 4) ? (ctr | FIO_CTR_NAND) : (ctr & ~FIO_CTR_NAND);
    writel(FIO_BASE + FIO_CTR, ctr);
    const UW dma = readl(FIO_BASE + FIO_DMACTR) & ~FIO_DMACTR_MODE_MASK;
    writel(FIO_BASE + FIO_DMACTR, dma | static_cast<UW>(bits[mode]) << FIO_DMACTR_MODE_SHIFT);
}

extern "C" UW fio_get_mode(void) { return g_fio_mode; }

extern "C" void nand_read_stats(UW *retried, UW *max_tries)
{
    if (retried != nullptr)
        *retried = g_retried;
    if (max_tries != nullptr)
        *max_tries = g_max_tries;
}

extern "C" int fio_lock_init(void)
{
    const T_CMTX c = {TA_TFIFO, 0};
    const ER_ID id = acre_mtx(&c);
    if (id <= 0)
        return -1;
    g_fio_mtx = static_cast<ID>(id);
    return 0;
}

extern "C" int fio_select_lock(UW mode)
{
    // Before the storage start-up made the mutex there is no second user of the controller.
    if (g_fio_mtx > 0 && loc_mtx(g_fio_mtx) != E_OK)
        return -1;
    // Reached only with the mutex held, or before it exists, so a failed lock changes neither the
    // recorded mode nor the hardware.
    g_fio_mode = mode;
    fio_select(mode);
    return 0;
}

extern "C" int fio_select_unlock(UW release)
{
    // With release 0 the mutex stays with the caller and the call still reports success.
    if (release != 0 && g_fio_mtx > 0)
        return unl_mtx(g_fio_mtx) == E_OK ? 0 : -1;
    return 0;
}

extern "C" void fio_cmd_done_irq(void)
{
    // Saved before the register is zeroed below and before the flag is set, so the task that wakes
    // finds the status of its own command.
    g_host.status = readl(FIO_BASE + FIO_NAND_STA);
    writel(FIO_BASE + FIO_CTR, readl(FIO_BASE + FIO_CTR) & ~FIO_CTR_IRQ_CLR);
    writel(FIO_BASE + FIO_NAND_STA, 0);
    if (g_host.flag > 0)
        iset_flg(g_host.flag, flg_cmd);
}

extern "C" void fio_dma_done_irq(void)
{
    g_host.dma_status = readl(FIO_BASE + FIO_DMASTA);
    // The interrupt can come before nand_host_flag_init has made the flag; there is no one to wake
    // then.
    if (g_host.flag > 0)
        iset_flg(g_host.flag, flg_dma);
}
