// USB download: the exchange loop serving the host tool's command blocks, the data phase of a
// receive, the send of a staged block, and the modes of usbdl_run.
//
// The host is outside the camera: every address and length it gives is checked before use.
// Receive and jump addresses, and the words sub-commands 1 and 2 read and write, must lie in
// DRAM past the boot loader's own 0xc0000000-0xc004c800; a receive stops storing before the
// DRAM end; an image is started only when its CRC-32 matched the one the host announced (or the
// host announced none).
#include <zq4/bare.h>
#include <zq4/byteorder.h>
#include <zq4/fw_image.h>
#include <zq4/io.h>
#include <zq4/regs/phys.h>
#include <zq4/regs/timer.h>
#include <zq4/regs/udc.h>
#include <zq4/regs/vic.h>

#include "boot/platform.h"
#include "boot/rct.h"
#include "boot/usbdl.h"
#include "core/util.h"
#include "usbdl_internal.h"

namespace usbdl {
namespace {

constexpr uint32_t USBDL_DRAM_START = 0xc0000000u;
constexpr uint32_t send_unit = 32768;   // bytes per bulk IN arming of the send loop
constexpr uint32_t ptb_size = 4096, ptb_entry_size = 28;
constexpr int part_of_get[6] = {0, 2, 5, 8, 9, 10};   // bst, bld, pri, rmd, rom, dsp

const usbdl_ops *g_ops;
bool g_ext_osc;

// A file received in this run: where, how long, its CRC-32. Kept for the start, which checks
// the bytes it starts against what arrived.
struct received_file {
    uint32_t addr, len, crc;
    bool ok;   // the CRC matched the announced one (or none was announced) and all of it fit
};
constexpr unsigned files_kept = 4;   // the kernel files' mode receives four

struct state {
    uint32_t flags = 0, recv_addr = USBDL_DEFAULT_ADDR, jump_addr = USBDL_DEFAULT_ADDR;
    uint32_t expected_crc = 0;
    uint32_t staged_addr = 0, staged_len = 0, staged_crc = 0;
    uint32_t received = 0, received_crc = 0;
    bool crc_ok = true, overflow = false, done = false, nand_up = false, have_data = false;
    received_file files[files_kept] = {};
    unsigned nfiles = 0;
};
state g_st;

alignas(32) uint8_t g_cmd_buf[512];
alignas(32) uint8_t g_rsp_buf[USB_RSP_BLOCK_SIZE];
alignas(32) uint8_t g_discard[512];
alignas(4) uint8_t g_ptb[ptb_size];

// DRAM the board has there (on the simulated board the simulator program's own image lies in
// the DRAM range and is none of it).
bool board_dram(uint32_t addr, uint64_t len) { return len == 0 || zq4_dram_writable(addr, uint32_t(len)) != 0; }
// An address the host may name (receive and jump addresses): past the boot loader's memory.
bool host_range(uint32_t addr, uint64_t len) {
    return addr >= USBDL_SAFE_START && addr < USBDL_DRAM_END && uint64_t(addr) + len <= USBDL_DRAM_END;
}
// Memory the host's data may be stored in, or a word read from or written to.
bool safe_range(uint32_t addr, uint64_t len) { return host_range(addr, len) && board_dram(addr, len); }
bool dram_range(uint32_t addr, uint64_t len) {
    return addr >= USBDL_DRAM_START && addr < USBDL_DRAM_END && uint64_t(addr) + len <= USBDL_DRAM_END &&
           board_dram(addr, len);
}

void respond(uint32_t status, uint32_t value, uint32_t extra) {
    wr_le32(g_rsp_buf, USB_RSP_SIGNATURE);
    wr_le32(g_rsp_buf + 4, status);
    wr_le32(g_rsp_buf + 8, value);
    wr_le32(g_rsp_buf + 12, extra);
    send(uint32_t(uintptr_t(g_rsp_buf)), USB_RSP_BLOCK_SIZE);
}

bool have(const void *fn, const char *what) {
    if (fn) return true;
    uart_putstr(what);
    uart_putstr(": not available\r\n");
    return false;
}

uint32_t take_address(uint32_t a, const char *what) {
    if (host_range(a, 1)) return a;
    uart_putstr(what);
    uart_puthex(a);
    uart_putstr("\r\nRevert to default address: ");
    if (what[8] == 'j') uart_putstr("0x");
    uart_puthex(USBDL_DEFAULT_ADDR);
    uart_putstr("\r\n");
    return USBDL_DEFAULT_ADDR;
}

// Command 0, sub-command 3: the data last received patched into the partition table at a word
// offset. The offset is bounded first, so that four times it cannot wrap.
uint32_t patch_ptb(uint32_t offset) {
    if (!g_st.have_data || offset > ptb_size / 4 || 4ull * offset + g_st.received > ptb_size) return 1;
    if (!g_ops || !have((const void *)g_ops->get_part_table, "get_part_table") ||
        !have((const void *)g_ops->set_part_table, "set_part_table"))
        return 1;
    if (g_ops->get_part_table(g_ptb) < 0) return 1;
    const uint8_t *src = reinterpret_cast<const uint8_t *>(uintptr_t(g_st.recv_addr));
    for (uint32_t i = 0; i < g_st.received; i++) g_ptb[4 * offset + i] = src[i];
    return g_ops->set_part_table(g_ptb) < 0 ? 1 : 0;
}

void cmd_set(const uint8_t *b, uint32_t *status, uint32_t *value) {
    const uint32_t flags = rd_le32(b + 8), p2 = rd_le32(b + 12), p3 = rd_le32(b + 16), p4 = rd_le32(b + 20);
    g_st.flags = flags;
    if (flags & USB_FLAG_RECV_ADDR) g_st.recv_addr = take_address(p2, "Invalid recv address: 0x");
    if (flags & USB_FLAG_JUMP_ADDR) g_st.jump_addr = take_address(p3, "Invalid jump address: 0x");
    if (flags & USB_FLAG_SUBCMD) {
        switch (p2) {
        case USB_SET_READ_WORD:
            if (safe_range(p3, 4) && !(p3 & 3)) *value = *reinterpret_cast<volatile uint32_t *>(uintptr_t(p3));
            else *status = 1;
            break;
        case USB_SET_WRITE_WORD:
            if (safe_range(p3, 4) && !(p3 & 3)) *reinterpret_cast<volatile uint32_t *>(uintptr_t(p3)) = p4;
            else *status = 1;
            break;
        case USB_SET_PTB: *status = patch_ptb(p3); break;
        case USB_SET_PTB_EMMC: uart_putstr("USB_CMD_SET_FW_PTB_EMMC No support with CONFIG_NAND_NONE.\r\n"); break;
        default: *status = 1; break;
        }
    }
    if (flags & USB_FLAG_END_EXCHANGE) g_st.done = true;
}

bool nand_up() {
    if (g_st.nand_up) return true;
    uart_putstr("Init Nand\r\n");
    if (!g_ops || !have((const void *)g_ops->nand_bringup, "nand_bringup") || g_ops->nand_bringup() < 0) return false;
    g_st.nand_up = true;
    return true;
}

// Command 2: stage a block for command 3. Returns the status.
uint32_t cmd_get(uint32_t sub, uint32_t addr, uint32_t len) {
    if (sub == USB_GET_MEM) {
        if (!dram_range(addr, len)) return 1;
        g_st.staged_addr = addr, g_st.staged_len = len;
    } else if (sub >= USB_GET_BST && sub <= USB_GET_PTB2) {
        if (!nand_up() || !have((const void *)g_ops->get_part_table, "get_part_table") || g_ops->get_part_table(g_ptb) < 0)
            return 1;
        uint8_t *stage = reinterpret_cast<uint8_t *>(uintptr_t(USBDL_STAGING));
        if (sub >= USB_GET_PTB) {
            for (uint32_t i = 0; i < ptb_size; i++) stage[i] = g_ptb[i];
            g_st.staged_addr = USBDL_STAGING, g_st.staged_len = ptb_size;
        } else {
            const int id = part_of_get[sub - USB_GET_BST];
            const uint8_t *e = g_ptb + id * ptb_entry_size;
            const uint32_t img_len = rd_le32(e + 12);
            if (img_len == 0 || !dram_range(USBDL_STAGING + 256, img_len)) return 1;
            if (!have((const void *)g_ops->load_part, "load_part")) return 1;
            for (uint32_t i = 0; i < 256; i++) stage[i] = i < ptb_entry_size ? e[i] : 0;
            if (g_ops->load_part(id, USBDL_STAGING + 256, img_len) < 0) return 1;
            g_st.staged_addr = USBDL_STAGING, g_st.staged_len = img_len + 256;
        }
    } else {
        uart_putstr("Unknown Get CMD=");
        if (sub) uart_puthex(sub);
        uart_putstr("\r\n");
        return 1;
    }
    if (g_st.staged_len)
        g_st.staged_crc = crc32_calc(reinterpret_cast<const void *>(uintptr_t(g_st.staged_addr)), g_st.staged_len);
    return 0;
}

// The last file received at addr replaces an earlier one there; past files_kept the oldest goes.
void keep_file(const received_file &f) {
    unsigned i = 0;
    while (i < g_st.nfiles && g_st.files[i].addr != f.addr) i++;
    if (i == files_kept) {
        for (i = 1; i < files_kept; i++) g_st.files[i - 1] = g_st.files[i];
        i = files_kept - 1;
    } else if (i == g_st.nfiles) {
        g_st.nfiles++;
    }
    g_st.files[i] = f;
}

const received_file *file_at(uint32_t addr) {
    for (unsigned i = 0; i < g_st.nfiles; i++)
        if (g_st.files[i].addr == addr) return &g_st.files[i];
    return nullptr;
}

// The data phase of command 1: packets stored one after another from the receive address until
// a short one (a zero-length packet ends a multiple of the packet size).
void data_phase() {
    const uint32_t mps = bulk_packet_size();
    static const char bar[] = "\\|/-";
    uint32_t pos = 0, packets = 0, crc = 0xffffffffu;
    g_st.overflow = false;
    // Memory that is not the board's DRAM takes nothing, as the XMODEM download refuses it.
    const bool out_of_range = !safe_range(g_st.recv_addr, 1);
    if (out_of_range) uart_putstr("address out of range!\r\n");
    for (;;) {
        const uint32_t at = g_st.recv_addr + pos;
        const bool room = !out_of_range && !g_st.overflow && safe_range(g_st.recv_addr, uint64_t(pos) + mps);
        const uint32_t n = recv_packet(room ? at : uint32_t(uintptr_t(g_discard)));
        if (room) {
            crc = crc32_update(reinterpret_cast<const void *>(uintptr_t(at)), n, crc);
            pos += n;
        } else if (n) {
            g_st.overflow = true;   // what does not fit before the DRAM end is dropped
        }
        if (++packets % 100 == 0) {
            uart_putchar('\b');
            uart_putchar(bar[(packets / 100) % 4]);
        }
        if (n < mps) break;
    }
    crc = crc32_invert(crc);
    g_st.received = pos;
    g_st.received_crc = crc;
    g_st.have_data = true;
    uart_putstr("total rcv data length = ");
    uart_putdec(pos);
    uart_putstr(" bytes, crc32 = 0x");
    uart_puthex(crc);
    uart_putstr("\r\n");
    if (g_st.overflow && !out_of_range)
        uart_putstr(uint64_t(g_st.recv_addr) + pos + mps > USBDL_DRAM_END ? "receive stopped at the DRAM end\r\n"
                                                                            : "address out of range!\r\n");
    g_st.crc_ok = !g_st.overflow && (g_st.expected_crc == 0 || crc == g_st.expected_crc);
    keep_file(received_file{g_st.recv_addr, pos, crc, g_st.crc_ok});
    respond(g_st.crc_ok ? 0 : 1, pos, 0);
}

void send_staged() {
    uart_putstr("Start to send data ");
    uart_putdec(g_st.staged_len);
    uart_putstr(" bytes...\r\n");
    for (uint32_t off = 0; off < g_st.staged_len; off += send_unit) {
        const uint32_t n = g_st.staged_len - off < send_unit ? g_st.staged_len - off : send_unit;
        send(g_st.staged_addr + off, n);
    }
    if (g_st.staged_len % bulk_packet_size() == 0) send(g_st.staged_addr, 0);   // ends the block
    respond(0, 0, 0);
    uart_putstr("Send completed!\r\n");
}

// One exchange: commands until one ends it (a receive, a send, or a set with 0x10).
void usb_task() {
    uart_putstr("entering usb_task\r\n");
    g_st.done = false;
    while (!g_st.done) {
        const uint32_t n = recv_packet(uint32_t(uintptr_t(g_cmd_buf)));
        if (n < 8) continue;
        const uint32_t sig = rd_le32(g_cmd_buf), cmd = rd_le32(g_cmd_buf + 4);
        if (sig != USB_CMD_SIGNATURE) {
            uart_putstr("Wrong signature");
            uart_puthex(sig);
            uart_putstr("\r\n");
            continue;
        }
        if (cmd > USB_CMD_QUERY) {
            uart_putstr("Unknown command");
            uart_putdec(cmd);
            uart_putstr("\r\n");
            continue;
        }
        for (uint32_t i = n; i < USB_CMD_BLOCK_SIZE; i++) g_cmd_buf[i] = 0;
        uint32_t status = 0, value = 0;
        switch (cmd) {
        case USB_CMD_SET:
            cmd_set(g_cmd_buf, &status, &value);
            respond(status, value, 0);
            break;
        case USB_CMD_RECV:
            g_st.expected_crc = rd_le32(g_cmd_buf + 8);
            uart_putstr("start to recv data");
            if (g_st.expected_crc) {
                uart_putstr(", crc=0x");
                uart_puthex(g_st.expected_crc);
            }
            uart_putstr("\r\n");
            data_phase();
            g_st.done = true;
            break;
        case USB_CMD_GET:
            g_st.flags = rd_le32(g_cmd_buf + 8);
            status = cmd_get(rd_le32(g_cmd_buf + 12), rd_le32(g_cmd_buf + 16), rd_le32(g_cmd_buf + 20));
            respond(status, status ? 0 : g_st.staged_len, g_st.staged_crc);
            break;
        case USB_CMD_SEND:
            send_staged();
            g_st.done = true;
            break;
        case USB_CMD_QUERY: respond(rd_le32(g_cmd_buf + 8) == 1 ? 0 : 2, rd_le32(g_cmd_buf + 8) == 1 ? USB_QUERY_ANSWER : 0, 0); break;
        }
    }
}

[[noreturn]] void start_image(uint32_t addr);

// A receive of one file at addr (one exchange).
void receive_at(uint32_t addr) {
    uart_putstr("Target address: 0x");
    uart_puthex(addr);
    uart_putstr("\r\n");
    g_st.recv_addr = addr;
    usb_task();
}

void banner() {
    const char *eq = "=============================\r\n";
    uart_putstr(eq);
    uart_putstr("USB download Version 0.1\r\n");
    uart_putstr(__DATE__ " " __TIME__ "\r\n");
    uart_putstr(eq);
}

// Starts the received image when its CRC matched (the last receive's, and the file's received
// at addr, should that be an earlier one) and it lies past the boot loader's own memory;
// otherwise says why and returns. With need_file (the modes that receive their files
// themselves) only a file received at addr in this run is started: a host that moved the
// receive elsewhere leaves whatever memory held there unstarted.
void start_checked(uint32_t addr, bool need_file = false) {
    const received_file *f = file_at(addr);
    if (need_file && !f) {
        uart_putstr("no file was received at 0x");
        uart_puthex(addr);
        uart_putstr(": not started\r\n");
        return;
    }
    if (!g_st.crc_ok || (f && !f->ok)) {
        uart_putstr("CRC mismatch: not started\r\n");
        return;
    }
    if (!host_range(addr, 4)) {
        uart_putstr("Invalid jump address: 0x");
        uart_puthex(addr);
        uart_putstr(": not started\r\n");
        return;
    }
    start_image(addr);
}

// Where the firmware programming file goes: where the programmer runs, 0xc0100000. On the
// simulated board the simulator program's own image lies there, and the programmer is host code
// that reads its file wherever it lies: the file then goes past the programmer's result and
// command records, where nothing the programmer writes lies over it.
uint32_t fwprog_address() {
    constexpr uint32_t room = 0x400000u;
    if (board_dram(USBDL_DEFAULT_ADDR, room)) return USBDL_DEFAULT_ADDR;
    return board_dram(USBDL_FWPROG_HIGH, room) ? USBDL_FWPROG_HIGH : USBDL_DEFAULT_ADDR;
}

void start_step(uint32_t) {}

[[noreturn]] void start_image(uint32_t addr) {
    uart_putstr("Start to run...\r\n");
    _clean_flush_all_cache();
    disable_interrupts();
    const uint32_t self = uint32_t(uintptr_t(&start_step));
    *reinterpret_cast<volatile uint32_t *>(uintptr_t(USBDL_START_SLOT)) = self;
    const received_file *f = file_at(addr);
    if (g_ops && g_ops->start) g_ops->start(addr, self, f ? f->len : 0, f ? f->crc : 0);
    if (!g_ops || !g_ops->start) uart_putstr("start: no image start registered\r\n");
    zq4_bare_halt("USB download: the image could not be started");
}

}  // namespace

}  // namespace usbdl

using namespace usbdl;

extern "C" {

void usbdl_set_ops(const usbdl_ops *ops) { g_ops = ops; }

void usbdl_use_external_osc(void) {
    g_ext_osc = true;
    uart_putstr("Using external osc for USB\r\n");
}

int usb_cable_present(void) {
    vic_set_type(UDC_VBUS_LINE, VIC_HIGH_LEVEL);
    return (readl(zq4_phys(VIC0_BASE) + VIC_RAW_STATUS) >> UDC_VBUS_LINE) & 1;
}

static void soft_disconnect_if_cabled() {
    if (!usb_cable_present()) return;
    writel(zq4_phys(UDC_BASE) + UDC_DEV_CTRL, UDC_CTRL_SOFT_DISCONNECT);
    writel(zq4_phys(UDC_BASE) + UDC_DEV_CFG, 4);
}

void usb_phy_on(void) {
    if (!g_ext_osc) {
        rct_enable_usb();
        zelq_hal_delay(1000);
    }
    soft_disconnect_if_cabled();
    zelq_hal_delay(1000);
}

void usb_port_off(void) {
    soft_disconnect_if_cabled();
    rct_suspend_usb();
}

int usbdl_run(uint32_t addr, int exec, uint32_t mode) {
    g_st = state{};
    g_st.recv_addr = addr;
    init_usb_hardware();
    init_usb_dev();
    int result = 0;
    switch (mode) {
    case USBDL_MODE_FWPROG: {
        banner();
        uart_putstr("Download 1 firmware programming file\r\n");
        const uint32_t at = fwprog_address();
        receive_at(at);
        uart_putstr("firmware program is loaded\r\n");
        result = int(g_st.received);
        if (exec) start_checked(at, true);
        break;
    }
    case USBDL_MODE_KERNEL: {
        banner();
        uart_putstr("Download 4 kernel files\r\n");
        receive_at(USBDL_DEFAULT_ADDR);
        uart_putstr("Prkernel is loaded\r\n");
        result = int(g_st.received);
        bool ok = g_st.crc_ok;
        if (!(g_st.flags & USB_FLAG_END_MODE)) {
            const struct { uint32_t a; const char *m; } files[] = {
                {0xc3e00000u, "code is loaded\r\n"}, {0xc3f00000u, "memd is loaded\r\n"}, {0xc3eb9c00u, "default_bin is loaded\r\n"}};
            for (const auto &f : files) {
                receive_at(f.a);
                uart_putstr(f.m);
                result += int(g_st.received);
                ok = ok && g_st.crc_ok;
            }
        }
        g_st.crc_ok = ok;
        if (exec) start_checked(USBDL_DEFAULT_ADDR, true);
        break;
    }
    case USBDL_MODE_ADDRESS:
        receive_at(addr);
        result = int(g_st.received);
        if (exec) start_checked(addr);
        break;
    case USBDL_MODE_TEST: {
        uart_putstr("USB download test:\r\n");
        uint32_t a = USBDL_DEFAULT_ADDR;
        for (uint32_t i = 1; i <= 100; i++) {
            receive_at(a);
            result += int(g_st.received);
            uart_putstr("test #");
            uart_puthex(i);
            uart_putstr("\r\n");
            a = a >= 0xcf700000u ? a - 0xf5fffffu : a + 0x500000u;
        }
        uart_putstr("test times=");
        uart_puthex(100);
        uart_putstr("\r\n");
        break;
    }
    case USBDL_MODE_TEST_PLL: break;
    default: {   // host-controlled and upload
        while (!(g_st.flags & USB_FLAG_END_MODE)) usb_task();
        result = int(g_st.received);
        if (g_st.flags & USB_FLAG_JUMP_ADDR) start_checked(g_st.jump_addr);
        break;
    }
    }
    disconnect();
    return result;
}

int usbdl_transfer_ok(void) { return g_st.crc_ok ? 1 : 0; }

int usbdl_enter_mode(uint32_t usbdl_mode) {
    uart_putstr("core freq: ");
    uart_putdec(get_core_bus_freq_hz());
    uart_putstr("\r\nddr freq: ");
    uart_putdec(get_ddr_freq_hz());
    uart_putstr("\r\nidsp freq: ");
    uart_putdec(get_idsp_freq_hz());
    uart_putstr("\r\n");
    usb_phy_on();
    vic_disable(TIMER_IRQ_LINE[1]);
    uart_putstr("Entered USB download mode (");
    uart_putbyte(usbdl_mode);
    uart_putstr(")...\r\n");
    const uint32_t mode = usbdl_mode == 1 ? USBDL_MODE_KERNEL : usbdl_mode == 0x80 ? USBDL_MODE_FWPROG : USBDL_MODE_HOST;
    const int n = usbdl_run(USBDL_DEFAULT_ADDR, 1, mode);
    vic_enable(TIMER_IRQ_LINE[1]);
    return n;
}

}  // extern "C"
