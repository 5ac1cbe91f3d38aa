#define _FILE_OFFSET_BITS 64
// The SD/MMC card model (see sd_card.h): commands, registers, erase and sector moves.
#include "sd_card.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

namespace soc::sdcard {
namespace {

// R1 card status bits.
constexpr uint32_t R1_OUT_OF_RANGE = 1u << 31;
constexpr uint32_t R1_ADDRESS_ERROR = 1u << 30;
constexpr uint32_t R1_BLOCK_LEN_ERROR = 1u << 29;
constexpr uint32_t R1_ERASE_SEQ_ERROR = 1u << 28;
constexpr uint32_t R1_ERASE_PARAM = 1u << 27;
constexpr uint32_t R1_ERASE_RESET = 1u << 13;
constexpr uint32_t R1_WP_VIOLATION = 1u << 26;
constexpr uint32_t R1_ILLEGAL_COMMAND = 1u << 22;
constexpr uint32_t R1_READY_FOR_DATA = 1u << 8;
constexpr uint32_t R1_APP_CMD = 1u << 5;

// The SD specification's tuning block for the 4-bit bus.
constexpr uint8_t tuning_block[64] = {
    0xff, 0x0f, 0xff, 0x00, 0xff, 0xcc, 0xc3, 0xcc, 0xff, 0xff, 0xcc, 0x3c, 0x33, 0xcc, 0xcf, 0xff,
    0x7f, 0x7f, 0xff, 0xdd, 0xdb, 0xff, 0xef, 0xff, 0xfb, 0xff, 0xfb, 0xcf, 0x7f, 0xdd, 0xff, 0xfd,
    0xef, 0xff, 0xbf, 0xfd, 0xf7, 0xff, 0xfd, 0xef, 0xbd, 0xf9, 0xfe, 0xdf, 0xfe, 0xef, 0xbf, 0xfd,
    0xef, 0xdf, 0x7f, 0xbf, 0xff, 0xb7, 0xbf, 0xef, 0xb9, 0xfd, 0xbe, 0xf7, 0xfc, 0xdd, 0xeb, 0xfd,
};

// Sets `len` bits at `first` (bit 0 = least significant) of a 128-bit register held big-endian.
void put_bits(uint8_t (&r)[16], unsigned first, unsigned len, uint64_t v) {
    for (unsigned i = 0; i < len; i++) {
        unsigned bit = first + i, byte = 15 - bit / 8;
        if ((v >> i) & 1) r[byte] |= uint8_t(1u << (bit % 8));
        else r[byte] &= uint8_t(~(1u << (bit % 8)));
    }
}

// How long the card holds DAT0 low for an erase of `sectors`: a fixed part and one per 32 MiB,
// as the card's flash translation marks allocation units free (an erase-all of a 32 GB card
// takes about a second).
sim_time erase_time(uint64_t sectors) { return 1 * ms + (sectors >> 16) * ms; }

}  // namespace

void card::close_image() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    for (int &b : boot_fd) {
        if (b >= 0) ::close(b);
        b = -1;
    }
    boot_bytes = 0;
    area = 0;
    kind = sd_kind::none;
}

std::string card::open(const std::string &img) {
    int f = ::open(img.c_str(), O_RDWR);
    if (f < 0) return "cannot open card image " + img + ": " + std::strerror(errno);
    struct stat sb{};
    fstat(f, &sb);
    uint64_t size = uint64_t(sb.st_size);
    if (size < 1024 * 1024) {
        ::close(f);
        return "card image " + img + " is smaller than 1 MB";
    }
    close_image();
    fd = f;
    path = img;
    hs = true;
    int erase_cfg = -1;
    uint32_t boot_mult = 0;
    bus8 = true;
    ready_polls_cfg = 3;
    uhs_funcs = 0;
    ilim_max = 3;
    serial = 0x12345678;
    kind = size <= (2ull << 30) ? sd_kind::sdsc : size <= (32ull << 30) ? sd_kind::sdhc : sd_kind::sdxc;
    std::ifstream side(img + ".card");
    std::string line;
    while (std::getline(side, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        if (k == "type") {
            kind = v == "sd1" ? sd_kind::sd1 : v == "sdsc" ? sd_kind::sdsc : v == "sdhc" ? sd_kind::sdhc
                 : v == "sdxc" ? sd_kind::sdxc : v == "mmc" ? sd_kind::mmc : v == "sdio" ? sd_kind::sdio : kind;
        } else if (k == "hs") hs = v != "0";
        else if (k == "erase") erase_cfg = v != "0";
        else if (k == "bus8") bus8 = v != "0";
        else if (k == "serial") serial = uint32_t(std::stoul(v, nullptr, 0));
        else if (k == "ready_polls") ready_polls_cfg = uint32_t(std::stoul(v));
        else if (k == "boot") boot_mult = std::min(255u, uint32_t(std::stoul(v)));
        else if (k == "ilim") ilim_max = std::min(3u, uint32_t(std::stoul(v)));
        else if (k == "uhs") {
            // "uhs=sdr50,sdr104,ddr50"
            std::stringstream ss(v);
            std::string m;
            while (std::getline(ss, m, ','))
                uhs_funcs |= m == "sdr50" ? 1u << 2 : m == "sdr104" ? 1u << 3 : m == "ddr50" ? 1u << 4 : 0;
        }
    }
    // Unless the side file says otherwise SD cards read 0xff after an erase, MMC cards 0x00.
    erased_ones = erase_cfg >= 0 ? erase_cfg == 1 : kind != sd_kind::mmc;
    capacity = size;
    if (kind == sd_kind::mmc && boot_mult) {
        boot_bytes = uint64_t(boot_mult) * 128 * 1024;
        for (int i = 0; i < 2; i++) {
            const std::string name = img + ".boot" + std::to_string(i + 1);
            boot_fd[i] = ::open(name.c_str(), O_RDWR | O_CREAT, 0644);
            struct stat bs{};
            if (boot_fd[i] < 0 || fstat(boot_fd[i], &bs) != 0 ||
                (uint64_t(bs.st_size) < boot_bytes && ::ftruncate(boot_fd[i], off_t(boot_bytes)) != 0)) {
                close_image();
                return "cannot open the boot area " + name;
            }
        }
    }
    build_registers();
    power_off();
    return "";
}

void card::build_registers() {
    std::memset(cid, 0, 16);
    std::memset(csd, 0, 16);
    put_bits(cid, 120, 8, kind == sd_kind::mmc ? 0x15 : 0x03);
    put_bits(cid, 104, 16, 0x5a51);   // "ZQ"
    const char *name = kind == sd_kind::mmc ? "ZQMMC" : "ZQSIM";
    for (int i = 0; i < 5; i++) put_bits(cid, 96 - 8 * i, 8, uint8_t(name[i]));
    put_bits(cid, 56, 8, 0x10);
    put_bits(cid, 24, 32, serial);
    put_bits(cid, 12, 8, 24);
    put_bits(cid, 8, 4, 6);
    put_bits(cid, 0, 1, 1);
    put_bits(csd, 112, 8, 0x0e);   // TAAC 1 ms
    put_bits(csd, 104, 8, 0);
    put_bits(csd, 96, 8, 0x32);    // 25 MHz
    put_bits(csd, 84, 12, 0x5b5);
    put_bits(csd, 22, 4, 9);
    put_bits(csd, 12, 1, protect ? 1 : 0);
    if (kind == sd_kind::sdhc || kind == sd_kind::sdxc) {
        capacity = capacity / (512 * 1024) * (512 * 1024);
        put_bits(csd, 126, 2, 1);
        put_bits(csd, 80, 4, 9);
        put_bits(csd, 48, 22, capacity / (512 * 1024) - 1);
    } else if (kind == sd_kind::mmc && capacity > (2ull << 30)) {
        put_bits(csd, 126, 2, 3);
        put_bits(csd, 122, 4, 4);
        put_bits(csd, 80, 4, 9);
        put_bits(csd, 62, 12, 0xfff);
        put_bits(csd, 47, 3, 7);
    } else {
        unsigned bl = capacity > (1ull << 30) ? 10 : 9;
        uint64_t unit = (1ull << bl) * 512;   // C_SIZE_MULT 7
        capacity = capacity / unit * unit;
        put_bits(csd, 126, 2, kind == sd_kind::mmc ? 3 : 0);
        if (kind == sd_kind::mmc) put_bits(csd, 122, 4, 4);
        put_bits(csd, 80, 4, bl);
        put_bits(csd, 62, 12, capacity / unit - 1);
        put_bits(csd, 47, 3, 7);
    }
    std::memset(scr, 0, 8);
    scr[0] = kind == sd_kind::sd1 ? 0x00 : 0x02;
    scr[1] = uint8_t(0x05 | (erased_ones ? 0x80 : 0));   // DATA_STAT_AFTER_ERASE, 1- and 4-bit bus
    scr[2] = (kind == sd_kind::sdhc || kind == sd_kind::sdxc) ? 0x80 : 0;
    scr[3] = 0x02;
    std::memset(ext_csd, 0, 512);
    ext_csd[162] = 0;                     // RST_n_FUNCTION: the reset line is off
    ext_csd[177] = 0;                     // BOOT_BUS_CONDITIONS: 1-bit, single data rate
    ext_csd[179] = 0;                     // PARTITION_CONFIG: no boot, user area accessed
    ext_csd[181] = erased_ones ? 1 : 0;   // ERASED_MEM_CONT
    ext_csd[192] = 5;
    ext_csd[196] = hs ? 0x03 : 0x01;
    uint32_t sectors = uint32_t(capacity / 512);
    for (int i = 0; i < 4; i++) ext_csd[212 + i] = uint8_t(sectors >> (8 * i));
    ext_csd[226] = uint8_t(boot_bytes / (128 * 1024));   // BOOT_SIZE_MULT
    ext_csd[228] = 0;      // BOOT_INFO: no alternative boot operation
}

void card::power_off() {
    st = st_idle;
    rca = 0;
    pending = 0;
    ocr_polls = 0;
    init_started = false;
    app = false;
    ready = false;
    width = 1;
    data = data_phase{};
    s18 = lines_low = switch_failed = s18a_given = false;
    func1 = func4 = 0;
    erase_start_set = erase_end_set = false;
    busy_until = 0;
    // The access bits of PARTITION_CONFIG do not survive a power cycle.
    if (boot_bytes) {
        area = 0;
        ext_csd[179] &= uint8_t(~7u);
    }
}

// The clock came back after CMD11: the card looks at the signalling level it now sees.
void card::clock_restarted(bool at_18v) {
    if (!lines_low) return;
    lines_low = false;
    if (at_18v) s18 = true;
    else switch_failed = true;
}

// SWITCH_FUNC status (64 bytes, big-endian): support per group, selection per group, and in
// switch mode the card changes only when every group's choice is valid.
void card::switch_status(uint32_t arg, uint8_t (&s)[64]) {
    std::memset(s, 0, 64);
    uint32_t support[6] = {1u | (hs ? 2u : 0u) | (s18 ? uhs_funcs : 0u), 1u, s18 ? 1u : 1u, 1u, 1u, 1u};
    support[3] = s18 ? (1u << (ilim_max + 1)) - 1 : 1u;
    uint32_t current[6] = {func1, 0, 0, func4, 0, 0}, sel[6];
    bool ok = true;
    for (int g = 0; g < 6; g++) {
        uint32_t f = (arg >> (4 * g)) & 0xf;
        sel[g] = f == 0xf ? current[g] : (support[g] >> f) & 1 ? f : 0xf;
        if (sel[g] == 0xf) ok = false;
    }
    if ((arg >> 31) && ok) {
        func1 = sel[0];
        func4 = sel[3];
    }
    s[0] = 0;
    s[1] = 100;   // maximum current (mA)
    for (int g = 0; g < 6; g++) {
        uint32_t v = 0x8000u | support[g];
        s[12 - 2 * g] = uint8_t(v >> 8);
        s[13 - 2 * g] = uint8_t(v);
    }
    s[14] = uint8_t(sel[5] << 4 | sel[4]);
    s[15] = uint8_t(sel[3] << 4 | sel[2]);
    s[16] = uint8_t(sel[1] << 4 | sel[0]);
    s[17] = 0x01;
}

uint32_t card::r1(uint32_t extra) {
    uint32_t s = pending | extra | (st << 9) | (app ? R1_APP_CMD : 0) |
                 ((st == st_tran || st == st_rcv) ? R1_READY_FOR_DATA : 0);
    pending = 0;
    return s;
}


// Sector byte offset of a data address, or false with ADDRESS_ERROR / OUT_OF_RANGE pending.
bool card::sector_of(uint32_t arg, uint32_t blocks, uint64_t *off) {
    uint64_t o = block_addressed() ? uint64_t(arg) * 512 : arg;
    if (!block_addressed() && (arg % 512) != 0) {
        pending |= R1_ADDRESS_ERROR;
        return false;
    }
    if (o + uint64_t(blocks ? blocks : 1) * 512 > data_capacity()) {
        if (o >= data_capacity()) {
            pending |= R1_OUT_OF_RANGE;
            return false;
        }
    }
    *off = o;
    return true;
}

void card::start_receive(uint32_t op) {
    data = data_phase{};
    data.active = true;
    data.write = true;
    data.op = op;
    st = st_rcv;
}

void card::start_bytes(uint32_t op, const uint8_t *p, size_t n) {
    data = data_phase{};
    data.active = true;
    data.op = op;
    data.bytes.assign(p, p + n);
    st = st_data;
}


// ---- commands ----------------------------------------------------------------------------------

namespace {

struct cmd_args {
    uint32_t idx, arg, blocks;
};

// What a command handler answers: a response, or nothing when the command is not legal in the
// card's state (an application command then goes on as the plain command of its number).
using answer = std::optional<response>;

response no_response() {
    response out;
    out.result = response::timeout;
    return out;
}

response short_r(uint32_t v) {
    response out;
    out.r[0] = v;
    return out;
}

// A 136-bit response: register bits 127:8 into the four words, bits 8-39 in word 0.
response long_r(const uint8_t (&reg)[16]) {
    response out;
    for (int w = 0; w < 4; w++) {
        uint32_t v = 0;
        for (int b = 0; b < 4; b++) {
            int byte = 14 - (w * 4 + b);   // register byte holding bits 8+8(w*4+b)
            if (byte >= 0) v |= uint32_t(reg[byte]) << (8 * b);
        }
        out.r[w] = v;
    }
    return out;
}

}  // namespace

// The command handlers, one per command (or per family of commands that share their checks),
// with the tables that map command numbers to them.
struct card_commands {
    using handler = answer (*)(card &c, const cmd_args &q);
    struct entry {
        uint32_t idx;
        handler fn;
    };

    // ---- SDIO ----
    static answer io_send_op_cond(card &c, const cmd_args &) {   // CMD5
        c.st = st_ready;
        return short_r(0x80000000u | (1u << 28) | 0x00ff8000u);
    }
    static answer io_rw_direct(card &c, const cmd_args &q) {   // CMD52
        bool w = q.arg >> 31;
        uint32_t val = w ? (q.arg & 0xff) : 0;
        return short_r(((c.st == st_tran ? 2u : 1u) << 12 | val) << 0);
    }
    static answer io_relative_addr(card &c, const cmd_args &) {   // CMD3
        c.rca = 0x0001;
        c.st = st_stby;
        return short_r(uint32_t(c.rca) << 16);
    }
    static answer io_select(card &c, const cmd_args &) {   // CMD7
        c.st = st_tran;
        return short_r(0);
    }

    // ---- SD application commands (after CMD55) ----
    static answer app_bus_width(card &c, const cmd_args &q) {   // ACMD6
        if (c.st != st_tran) return {};
        c.width = (q.arg & 3) == 2 ? 4 : 1;
        return short_r(c.r1(R1_APP_CMD));
    }
    static answer app_sd_status(card &c, const cmd_args &) {   // ACMD13
        if (c.st != st_tran) return {};
        uint8_t s[64]{};
        s[0] = c.width == 4 ? 0x80 : 0;
        s[8] = 0x02;   // speed class 4
        uint32_t r = c.r1(R1_APP_CMD);
        c.start_bytes(13, s, 64);
        return short_r(r);
    }
    static answer app_num_wr_blocks(card &c, const cmd_args &) {   // ACMD22
        if (c.st != st_tran) return {};
        uint8_t s[4] = {0, 0, 0, 0};
        uint32_t r = c.r1(R1_APP_CMD);
        c.start_bytes(22, s, 4);
        return short_r(r);
    }
    static answer app_ack(card &c, const cmd_args &) {   // ACMD23, ACMD42
        if (c.st != st_tran) return {};
        return short_r(c.r1(R1_APP_CMD));
    }
    static answer app_op_cond(card &c, const cmd_args &q) {   // ACMD41
        if (c.st != st_idle && c.st != st_ready) return {};
        sd_card_stats().acmd41++;
        // A voltage window starts the card's initialisation; once started, it runs on and an
        // inquiry (window 0) reports its progress as well.
        if (q.arg & 0x00ffffffu) {
            c.hcs = (q.arg >> 30) & 1;
            c.init_started = true;
        }
        if (c.init_started && !c.ready) {
            if (!sd_card_faults().never_ready && ++c.ocr_polls >= c.ready_polls_cfg) {
                c.ready = true;
                c.st = st_ready;
            }
        }
        uint32_t o = c.ocr_base();
        if (c.ready) {
            o |= 0x80000000u;
            if ((c.kind == sd_kind::sdhc || c.kind == sd_kind::sdxc) && c.hcs) o |= 1u << 30;
            // S18A: a UHS card asked for 1.8 V with high capacity, still at 3.3 V.
            if (c.uhs_card() && c.hcs && ((q.arg >> 24) & 1) && !c.s18) {
                o |= 1u << 24;
                c.s18a_given = true;
            }
        }
        return short_r(o);
    }
    static answer app_send_scr(card &c, const cmd_args &) {   // ACMD51
        if (c.st != st_tran) return {};
        uint32_t r = c.r1(R1_APP_CMD);
        c.start_bytes(51, c.scr, 8);
        return short_r(r);
    }

    // ---- plain commands ----
    static answer go_idle(card &c, const cmd_args &) {   // CMD0
        c.power_off();
        return no_response();
    }
    static answer mmc_op_cond(card &c, const cmd_args &) {   // CMD1
        if (c.kind != sd_kind::mmc || (c.st != st_idle && c.st != st_ready)) return no_response();
        sd_card_stats().cmd1++;
        if (!sd_card_faults().never_ready && ++c.ocr_polls >= c.ready_polls_cfg) c.ready = true;
        c.st = c.ready ? st_ready : st_idle;
        return short_r((c.ready ? 0x80000000u : 0) | (c.capacity > (2ull << 30) ? 0x40000000u : 0) | 0x00ff8080u);
    }
    static answer all_send_cid(card &c, const cmd_args &) {   // CMD2
        if (c.st != st_ready) return no_response();
        c.st = st_ident;
        return long_r(c.cid);
    }
    static answer relative_addr(card &c, const cmd_args &q) {   // CMD3
        if (c.st != st_ident && c.st != st_stby) return {};
        c.st = st_stby;
        if (c.kind == sd_kind::mmc) {
            c.rca = uint16_t(q.arg >> 16);
            return short_r(c.r1());
        }
        c.rca = 0xb368;
        return short_r((uint32_t(c.rca) << 16) | ((c.st << 9) & 0x1e00));
    }
    static answer app_cmd(card &c, const cmd_args &q) {   // CMD55
        if (c.kind == sd_kind::mmc) return no_response();
        if (c.st != st_idle && (q.arg >> 16) != c.rca) return {};
        c.app = true;
        return short_r(c.r1(R1_APP_CMD));
    }
    static answer if_cond_or_ext_csd(card &c, const cmd_args &q) {   // CMD8
        if (c.kind == sd_kind::mmc) {
            if (c.st != st_tran) return no_response();
            uint32_t r = c.r1();
            c.start_bytes(8, c.ext_csd, 512);
            return short_r(r);
        }
        if (c.kind == sd_kind::sd1 || c.st != st_idle) return no_response();
        c.if_cond = true;
        return short_r(q.arg & 0xfff);
    }
    static answer send_csd_cid(card &c, const cmd_args &q) {   // CMD9, CMD10
        if (c.st != st_stby || (q.arg >> 16) != c.rca) return {};
        return long_r(q.idx == 9 ? c.csd : c.cid);
    }
    static answer select(card &c, const cmd_args &q) {   // CMD7
        if ((q.arg >> 16) == c.rca && c.rca) {
            uint32_t r = c.r1();
            c.st = st_tran;
            return short_r(r);
        }
        if (c.st == st_tran) c.st = st_stby;
        return no_response();
    }
    static answer send_status(card &c, const cmd_args &q) {   // CMD13
        if ((q.arg >> 16) != c.rca) return no_response();
        // While it erases, the card is in its programming state.
        if (c.st == st_tran && c.dat0_busy()) {
            c.st = st_prg;
            const uint32_t r = c.r1();
            c.st = st_tran;
            return short_r(r);
        }
        return short_r(c.r1());
    }
    static answer stop(card &c, const cmd_args &) {   // CMD12
        if (c.st != st_data && c.st != st_rcv) return {};
        c.st = st_tran;
        c.data = data_phase{};
        uint32_t extra = c.last_sector_read ? R1_OUT_OF_RANGE : 0;
        c.last_sector_read = false;
        return short_r(c.r1(extra));
    }
    static answer set_blocklen(card &c, const cmd_args &q) {   // CMD16
        if (c.st != st_tran) return {};
        if (q.arg != 512 && c.block_addressed()) c.pending |= R1_BLOCK_LEN_ERROR;
        return short_r(c.r1());
    }
    static answer switch_func(card &c, const cmd_args &q) {   // CMD6
        if (c.st != st_tran) return {};
        if (c.kind == sd_kind::mmc) {
            uint32_t index = (q.arg >> 16) & 0xff, value = (q.arg >> 8) & 0xff;
            if (index == 183) c.width = value == 2 ? 8 : value == 1 ? 4 : 1;
            if (index == 179 && c.boot_bytes) {
                // Access to an area the card does not have is a switch error. (A card without
                // boot areas keeps the byte as written, its data staying in the user area.)
                const uint32_t to = value & 7;
                if (to > 2) return short_r(c.r1(1u << 7));
                c.area = to;
            }
            if (index < 512) c.ext_csd[index] = uint8_t(value);
            return short_r(c.r1());
        }
        uint8_t s[64];
        c.switch_status(q.arg, s);
        uint32_t r = c.r1();
        c.start_bytes(6, s, 64);
        return short_r(r);
    }
    static answer voltage_switch(card &c, const cmd_args &) {   // CMD11
        // Only after the card itself offered 1.8 V; then it holds CMD and DAT low until the
        // host restarts the clock.
        if (c.st != st_ready || !c.s18a_given || c.s18) return {};
        c.lines_low = true;
        return short_r(c.r1());
    }
    static answer bus_test_or_tuning(card &c, const cmd_args &q) {   // CMD14, CMD19
        if (c.st != st_tran) return {};
        if (c.kind == sd_kind::mmc) {
            if (q.idx == 19) {
                c.start_receive(19);
                return short_r(c.r1());
            }
            // The inverted pattern is made when the block goes out, on the lines in use.
            uint8_t b[512]{};
            uint32_t r = c.r1();
            c.start_bytes(14, b, 512);
            return short_r(r);
        }
        if (q.idx == 19) {
            uint32_t r = c.r1();
            c.start_bytes(19, tuning_block, 64);
            return short_r(r);
        }
        return {};
    }
    static answer read_write(card &c, const cmd_args &q) {   // CMD17, CMD18, CMD24, CMD25
        if (c.st != st_tran) return {};
        uint64_t off;
        bool multi = q.idx == 18 || q.idx == 25;
        if (!c.sector_of(q.arg, multi ? q.blocks : 1, &off)) return short_r(c.r1());
        if ((q.idx == 24 || q.idx == 25) && c.protect) return short_r(c.r1(R1_WP_VIOLATION));
        uint32_t r = c.r1();
        c.data = data_phase{};
        c.data.active = true;
        c.data.sectors = true;
        c.data.write = q.idx >= 24;
        c.data.addr = off;
        c.data.op = q.idx;
        c.st = c.data.write ? st_rcv : st_data;
        return short_r(r);
    }
    static answer ack_in_tran(card &c, const cmd_args &) {   // CMD20, 23, 27, 28, 29
        if (c.st != st_tran) return {};
        return short_r(c.r1());
    }
    static answer erase_group(card &c, const cmd_args &q) {   // CMD32, 33 (SD), CMD35, 36 (MMC)
        if (c.st != st_tran || (q.idx < 35 ? !c.sd() : c.kind != sd_kind::mmc)) return {};
        if (q.idx == 32 || q.idx == 35) {
            c.erase_start = q.arg;
            c.erase_start_set = true;
        } else {
            c.erase_end = q.arg;
            c.erase_end_set = true;
        }
        return short_r(c.r1());
    }
    static answer send_write_prot(card &c, const cmd_args &) {   // CMD30
        if (c.st != st_tran) return {};
        uint8_t z[4]{};
        uint32_t r = c.r1();
        c.start_bytes(30, z, 4);
        return short_r(r);
    }
    static answer erase(card &c, const cmd_args &) {   // CMD38
        if (c.st != st_tran) return {};
        return c.erase();
    }
    static answer lock_unlock(card &c, const cmd_args &) {   // CMD42
        if (c.st != st_tran) return {};
        c.start_receive(42);
        return short_r(c.r1());
    }

    static constexpr entry sdio[] = {
        {5, io_send_op_cond}, {52, io_rw_direct}, {3, io_relative_addr}, {7, io_select},
    };
    static constexpr entry app[] = {
        {6, app_bus_width}, {13, app_sd_status}, {22, app_num_wr_blocks}, {23, app_ack},
        {42, app_ack},      {41, app_op_cond},   {51, app_send_scr},
    };
    static constexpr entry plain[] = {
        {0, go_idle},       {1, mmc_op_cond},  {2, all_send_cid},   {3, relative_addr},
        {55, app_cmd},      {8, if_cond_or_ext_csd}, {9, send_csd_cid}, {10, send_csd_cid},
        {7, select},        {13, send_status}, {12, stop},          {16, set_blocklen},
        {6, switch_func},   {11, voltage_switch}, {14, bus_test_or_tuning}, {19, bus_test_or_tuning},
        {17, read_write},   {18, read_write},  {24, read_write},    {25, read_write},
        {20, ack_in_tran},  {23, ack_in_tran}, {27, ack_in_tran},   {28, ack_in_tran},
        {29, ack_in_tran},  {32, erase_group}, {33, erase_group},   {35, erase_group},
        {36, erase_group},  {30, send_write_prot}, {38, erase},     {42, lock_unlock},
    };

    // The handler of `idx` in `table`, or null.
    template <size_t N> static handler find(const entry (&table)[N], uint32_t idx) {
        for (const entry &e : table)
            if (e.idx == idx) return e.fn;
        return nullptr;
    }
};

response card::command(uint32_t idx, uint32_t arg, uint32_t blocks) {
    const bool was_app = app;
    app = false;
    // Mid-switch or after a failed switch the card drives nothing.
    if (lines_low || switch_failed) return no_response();
    const cmd_args q{idx, arg, blocks};
    if (kind == sd_kind::sdio) {
        card_commands::handler h = card_commands::find(card_commands::sdio, idx);
        return h ? *h(*this, q) : no_response();
    }
    if (was_app && sd()) {
        if (card_commands::handler h = card_commands::find(card_commands::app, idx))
            if (answer a = h(*this, q)) return *a;
        // Not an application command: the card takes it as the plain command.
    }
    if (card_commands::handler h = card_commands::find(card_commands::plain, idx))
        if (answer a = h(*this, q)) return *a;
    // Not legal here: no response, the error shows in the next status.
    pending |= R1_ILLEGAL_COMMAND;
    return no_response();
}

bool card::block(uint8_t *buf, uint32_t len) {
    if (!data.sectors) {
        if (data.write) {
            if (data.op == 19) std::memcpy(bustest, buf, std::min<size_t>(len, sizeof bustest));
            return true;
        }
        if (data.op == 14) {
            std::memset(buf, 0, len);
            unsigned n = bus_lines == 8 ? 2 : bus_lines == 4 ? 1 : 0;
            if (bus_lines == 8 && !bus8) n = 0;   // the upper lines are not connected
            for (unsigned i = 0; i < n && i < len; i++) buf[i] = uint8_t(~bustest[i]);
            return true;
        }
        std::memset(buf, 0, len);
        std::memcpy(buf, data.bytes.data(), std::min<size_t>(len, data.bytes.size()));
        return true;
    }
    if (data.addr + len > data_capacity()) {
        pending |= R1_OUT_OF_RANGE;
        return false;
    }
    return good_sectors(1) == 1 && move_sectors(buf, len, 1);
}

uint32_t card::good_sectors(uint32_t blocks) const {
    if (!data.sectors || !blocks) return 0;
    const uint64_t first = data.addr / 512;
    uint64_t n = blocks;
    // The card ends inside the run: the block that runs past it fails.
    if (data.addr >= data_capacity()) return 0;
    n = std::min<uint64_t>(n, (data_capacity() - data.addr) / 512);
    const std::set<uint32_t> &bad = sd_card_faults().bad_sectors;
    auto it = bad.lower_bound(uint32_t(first));
    if (it != bad.end() && *it < first + n) n = *it - first;
    return uint32_t(n);
}

bool card::move_sectors(uint8_t *mem, uint32_t len, uint32_t n) {
    const size_t bytes = size_t(len) * n;
    if (!bytes) return true;
    if (data.addr + bytes > data_capacity()) {
        pending |= R1_OUT_OF_RANGE;
        return false;
    }
    ssize_t got = data.write ? ::pwrite(data_fd(), mem, bytes, off_t(data.addr)) : ::pread(data_fd(), mem, bytes, off_t(data.addr));
    if (got != ssize_t(bytes)) {
        // Past the end of a short (sparse-less) image the card reads as never written.
        if (data.write || got < 0) return false;
        std::memset(mem + got, 0, bytes - size_t(got));
    }
    if (data.write) sd_card_stats().blocks_written += n;
    else sd_card_stats().blocks_read += n;
    data.addr += bytes;
    if (!data.write && data.addr >= data_capacity()) last_sector_read = true;
    return true;
}

void card::write_partial(const uint8_t *mem, uint32_t n) {
    if (!data.write || data.addr + n > data_capacity()) return;
    if (::pwrite(data_fd(), mem, n, off_t(data.addr)) != ssize_t(n))
        std::fprintf(stderr, "sd: I/O error on the card image %s\n", path.c_str());
}

// Writes `len` bytes of `value` at `off`: erased zeros become holes of a sparse image.
bool card::fill(uint64_t off, uint64_t len, uint8_t value) {
    const int f = data_fd();
    if (value == 0 && ::fallocate(f, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(off), off_t(len)) == 0)
        return true;
    static constexpr size_t chunk = 1u << 20;
    std::vector<uint8_t> buf(size_t(std::min<uint64_t>(len, chunk)), value);
    while (len) {
        const size_t n = size_t(std::min<uint64_t>(len, buf.size()));
        if (::pwrite(f, buf.data(), n, off_t(off)) != ssize_t(n)) return false;
        off += n;
        len -= n;
    }
    return true;
}

// CMD38: erases the group set by CMD32/33 (SD) or CMD35/36 (MMC) to the card's erased content
// and holds DAT0 low for the erase time.
response card::erase() {
    response out;
    if (!erase_start_set || !erase_end_set) {
        out.r[0] = r1(R1_ERASE_SEQ_ERROR);
        return out;
    }
    erase_start_set = erase_end_set = false;
    const uint64_t first = block_addressed() ? erase_start : erase_start / 512;
    const uint64_t last = block_addressed() ? erase_end : erase_end / 512;
    const uint64_t sectors = data_capacity() / 512;
    if (first > last) {
        out.r[0] = r1(R1_ERASE_PARAM);
        return out;
    }
    if (last >= sectors) {
        out.r[0] = r1(R1_OUT_OF_RANGE);
        return out;
    }
    if (protect) {
        out.r[0] = r1(R1_WP_VIOLATION);
        return out;
    }
    out.r[0] = r1();
    const uint64_t n = last - first + 1;
    if (!fill(first * 512, n * 512, erased_ones ? 0xff : 0x00)) {
        std::fprintf(stderr, "sd: erase of sectors %llu-%llu failed on the image\n", (unsigned long long)first,
                     (unsigned long long)last);
        pending |= R1_ERASE_RESET;
    }
    busy_until = now() + erase_time(n);
    return out;
}

void card::data_end() {
    if (st == st_data || st == st_rcv) st = st_tran;
    data = data_phase{};
}

}  // namespace soc::sdcard

namespace soc {

bool sd_make_image(const std::string &path, uint64_t bytes) {
    int f = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (f < 0) return false;
    bool ok = ::ftruncate(f, off_t(bytes)) == 0;
    ::close(f);
    return ok;
}

bool sd_write_sidecar(const std::string &image, const std::string &kind, const std::string &extra) {
    std::ofstream o(image + ".card");
    o << "type=" << kind << "\n" << extra;
    return bool(o);
}

}  // namespace soc
