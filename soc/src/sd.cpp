// Emulates an SD, MMC or SDIO card backed by an image file, and the register-level host controller
// in front of it. A write to the command register runs the card's state machine at once and posts
// command_done(), after which do_block() moves one block per event between DRAM at sdma_ and the
// card. One event id covers both stages, so resets and removal cancel it to stop the bus. Both
// halves live in a single static host object, and the card reaches the fault and statistics
// records through the public accessors. The macro must precede the system headers so that off_t is
// 64 bits wide for large images.
#define _FILE_OFFSET_BITS 64
// The SD host controller model and the card behind it (see soc/sd.h and zq4/regs/sd.h).
//
// The card answers each command at once (its state machine, registers and R1 status); the host
// model turns that into bus time: the response after the command and response bits at the bus
// clock, then one clock event per data block, so a removal, a power change or a pause at a DMA
// boundary lands between blocks.
#include "soc/sd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "soc/actions.h"
#include "soc/bus.h"
#include "soc/cache.h"
#include "soc/clock.h"
#include "soc/gpio.h"
#include "soc/hal_image.h"
#include "soc/vic.h"
#include "zq4/regs/sd.h"

namespace soc {
namespace {

// R1 card status bits.
constexpr uint32_t R1_OUT_OF_RANGE = 1u << 31;
constexpr uint32_t R1_ADDRESS_ERROR = 1u << 30;
constexpr uint32_t R1_BLOCK_LEN_ERROR = 1u << 29;
constexpr uint32_t R1_WP_VIOLATION = 1u << 26;
constexpr uint32_t R1_ILLEGAL_COMMAND = 1u << 22;
constexpr uint32_t R1_READY_FOR_DATA = 1u << 8;
constexpr uint32_t R1_APP_CMD = 1u << 5;

// The order is the encoding: r1() shifts the value into status bits 9-12, so st_tran (4) with
// READY_FOR_DATA reads as 0x900. Reordering changes what a driver sees.
enum state : uint32_t { st_idle, st_ready, st_ident, st_stby, st_tran, st_data, st_rcv, st_prg, st_dis, st_ina };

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
        // Bit 0 lies in the last byte. Bit 126 gives byte 15 - 15 = 0 and bit 6 within it. Zero
        // bits are cleared too, so a field can be written again.
        unsigned bit = first + i, byte = 15 - bit / 8;
        if ((v >> i) & 1) r[byte] |= uint8_t(1u << (bit % 8));
        else r[byte] &= uint8_t(~(1u << (bit % 8)));
    }
}

// A timeout also stands for commands that have no answer, such as CMD0. command_done() tells the
// two apart by the response type in the command register.
struct response {
    enum { ok, timeout, crc, end_bit } result = ok;
    uint32_t r[4] = {};   // as the host stores it
};

// Data phase the card set up for the command it accepted.
struct data_phase {
    // With sectors set, blocks come from or go to the image at addr. Otherwise reads are served
    // from bytes or the bus-test pattern. The host looks at active to learn whether the card
    // accepted a data command.
    bool active = false, write = false, sectors = false;
    uint64_t addr = 0;                 // byte offset of the next sector
    std::vector<uint8_t> bytes;        // register-like reads (CMD6, ACMD13, ...) and bus tests
    uint32_t op = 0;
};

// command() sets up a data phase, block() moves it one piece at a time, and data_end() or CMD12
// closes it. The object is reused for successive images, so open() must restore every per-card
// setting.
class card {
public:
    sd_kind kind = sd_kind::none;
    std::string path;
    int fd = -1;
    uint64_t capacity = 0;
    bool protect = false, hs = true, bus8 = true;
    // Polls of ACMD41 or CMD1 needed before the card reports ready: with 3, the third poll is the
    // first to show the ready bit.
    uint32_t ready_polls_cfg = 3;
    // UHS-I: the group-1 functions beyond SDR12/SDR25 (bit 2 SDR50, 3 SDR104, 4 DDR50) and the
    // highest group-4 current limit (0 200 mA .. 3 800 mA) the card offers once at 1.8 V. A card
    // with any UHS function accepts the 1.8 V request of ACMD41.
    uint32_t uhs_funcs = 0, ilim_max = 3;
    // Signalling: s18 once the voltage switch completed; lines_low from an accepted CMD11 until
    // the clock restarts; switch_failed when it restarted at 3.3 V (dead until power-off).
    bool s18 = false, lines_low = false, switch_failed = false, s18a_given = false;
    uint32_t func1 = 0, func4 = 0;

    // pending holds error bits until the next r1() reports and clears them. width is what the
    // driver told the card to use, while bus_lines is what the host uses for the current block.
    uint32_t st = st_idle, rca = 0, pending = 0, ocr_polls = 0, width = 1, bus_lines = 1;
    // last_sector_read remembers that a read reached the end of the card, which the next accepted
    // CMD12 reports as OUT_OF_RANGE.
    bool app = false, if_cond = false, hcs = false, ready = false, last_sector_read = false;
    uint8_t cid[16]{}, csd[16]{}, scr[8]{}, ext_csd[512]{}, bustest[8]{};
    data_phase data;

    ~card() { close_image(); }

    void close_image() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        kind = sd_kind::none;
    }

    // Returns an empty string on success, otherwise a message. The current image is closed only
    // after the new one has been opened and its size checked, so a refused file leaves the old one
    // in use.
    std::string open(const std::string &img) {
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
        // Defaults for a card without a sidecar file; they are set before the sidecar is read so
        // that its keys can override them.
        hs = true;
        bus8 = true;
        ready_polls_cfg = 3;
        uhs_funcs = 0;
        ilim_max = 3;
        // The size picks the kind, limits included: exactly 2 GB is still SDSC and exactly 32 GB
        // still SDHC. A type line in the sidecar replaces this choice, and an unknown type keeps
        // it.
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
            else if (k == "bus8") bus8 = v != "0";
            else if (k == "ready_polls") ready_polls_cfg = uint32_t(std::stoul(v));
            else if (k == "ilim") ilim_max = std::min(3u, uint32_t(std::stoul(v)));
            else if (k == "uhs") {
                // "uhs=sdr50,sdr104,ddr50"
                std::stringstream ss(v);
                std::string m;
                // Unknown mode names add no bit. For example, sdr50,ddr50 yields bits 2 and 4, or
                // 0x14.
                while (std::getline(ss, m, ','))
                    uhs_funcs |= m == "sdr50" ? 1u << 2 : m == "sdr104" ? 1u << 3 : m == "ddr50" ? 1u << 4 : 0;
            }
        }
        // The file size goes in first because build_registers() rounds capacity down to what the
        // CSD can express. Building again from the rounded value leaves it unchanged.
        capacity = size;
        build_registers();
        power_off();
        return "";
    }

    bool sd() const { return kind == sd_kind::sd1 || kind == sd_kind::sdsc || kind == sd_kind::sdhc || kind == sd_kind::sdxc; }
    bool block_addressed() const {
        return kind == sd_kind::sdhc || kind == sd_kind::sdxc || (kind == sd_kind::mmc && capacity > (2ull << 30));
    }

    // Rebuilds the identity registers from kind, capacity, protect and hs. It has to run again
    // when protect changes, since the CSD carries that flag in bit 12.
    void build_registers() {
        std::memset(cid, 0, 16);
        std::memset(csd, 0, 16);
        put_bits(cid, 120, 8, kind == sd_kind::mmc ? 0x15 : 0x03);
        put_bits(cid, 104, 16, 0x5a51);   // "ZQ"
        const char *name = kind == sd_kind::mmc ? "ZQMMC" : "ZQSIM";
        for (int i = 0; i < 5; i++) put_bits(cid, 96 - 8 * i, 8, uint8_t(name[i]));
        put_bits(cid, 56, 8, 0x10);
        put_bits(cid, 24, 32, 0x12345678);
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
            // The field counts 512 KB units minus one: 4 GB is 8192 units, stored as 8191.
            put_bits(csd, 48, 22, capacity / (512 * 1024) - 1);
        } else if (kind == sd_kind::mmc && capacity > (2ull << 30)) {
            put_bits(csd, 126, 2, 3);
            put_bits(csd, 122, 4, 4);
            put_bits(csd, 80, 4, 9);
            // This CSD layout cannot express more than 2 GB, so the size field is set to its
            // maximum and the driver takes the real size from the sector count in EXT_CSD.
            put_bits(csd, 62, 12, 0xfff);
            put_bits(csd, 47, 3, 7);
        } else {
            // The 12-bit size field with a multiplier of 512 reaches only 1 GB in 512-byte blocks,
            // so larger cards declare 1024-byte blocks. A 256 MB card has 256 KB units and stores
            // 1024 - 1 = 1023.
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
        scr[1] = 0x85;
        scr[2] = (kind == sd_kind::sdhc || kind == sd_kind::sdxc) ? 0x80 : 0;
        scr[3] = 0x02;
        std::memset(ext_csd, 0, 512);
        ext_csd[181] = 0;
        ext_csd[192] = 5;
        ext_csd[196] = hs ? 0x03 : 0x01;
        uint32_t sectors = uint32_t(capacity / 512);
        // Little-endian sector count: 4 GB is 0x800000 sectors, stored as 00 00 80 00.
        for (int i = 0; i < 4; i++) ext_csd[212 + i] = uint8_t(sectors >> (8 * i));
    }

    // Drops the protocol state but keeps the image, the configuration and the identity registers,
    // so the same card can be identified again. CMD0 uses it too, which returns the signalling to
    // 3.3 V as well.
    void power_off() {
        st = st_idle;
        rca = 0;
        pending = 0;
        ocr_polls = 0;
        app = false;
        ready = false;
        width = 1;
        data = data_phase{};
        s18 = lines_low = switch_failed = s18a_given = false;
        func1 = func4 = 0;
    }

    bool uhs_card() const { return uhs_funcs && (kind == sd_kind::sdhc || kind == sd_kind::sdxc); }

    // The clock came back after CMD11: the card looks at the signalling level it now sees.
    void clock_restarted(bool at_18v) {
        // Only an accepted CMD11 sets lines_low, so an ordinary clock stop and start changes
        // nothing.
        if (!lines_low) return;
        lines_low = false;
        if (at_18v) s18 = true;
        else switch_failed = true;
    }

    // SWITCH_FUNC status (64 bytes, big-endian): support per group, selection per group, and in
    // switch mode the card changes only when every group's choice is valid.
    void switch_status(uint32_t arg, uint8_t (&s)[64]) {
        std::memset(s, 0, 64);
        uint32_t support[6] = {1u | (hs ? 2u : 0u) | (s18 ? uhs_funcs : 0u), 1u, s18 ? 1u : 1u, 1u, 1u, 1u};
        // Sets one bit for each current limit up to ilim_max: 3 gives 0xf, which is functions 0 to
        // 3. At 3.3 V only function 0 is offered.
        support[3] = s18 ? (1u << (ilim_max + 1)) - 1 : 1u;
        uint32_t current[6] = {func1, 0, 0, func4, 0, 0}, sel[6];
        bool ok = true;
        for (int g = 0; g < 6; g++) {
            uint32_t f = (arg >> (4 * g)) & 0xf;
            // A nibble of 0xf keeps the current function, and an unsupported choice becomes 0xf in
            // the answer. Argument 0x80fffff1 asks group 1 for function 1: with hs set, func1
            // becomes 1 and byte 16 reads 0x01; without hs, byte 16 reads 0x0f and nothing
            // changes.
            sel[g] = f == 0xf ? current[g] : (support[g] >> f) & 1 ? f : 0xf;
            if (sel[g] == 0xf) ok = false;
        }
        // Bit 31 separates switching from checking. Both report the same selection, but only
        // switching stores it.
        if ((arg >> 31) && ok) {
            func1 = sel[0];
            func4 = sel[3];
        }
        s[0] = 0;
        s[1] = 100;   // maximum current (mA)
        for (int g = 0; g < 6; g++) {
            // Group 1 ends up in bytes 12-13 and group 6 in bytes 2-3. A plain high-speed card has
            // 0x8003 for group 1, so byte 12 is 0x80 and byte 13 is 0x03.
            uint32_t v = 0x8000u | support[g];
            s[12 - 2 * g] = uint8_t(v >> 8);
            s[13 - 2 * g] = uint8_t(v);
        }
        s[14] = uint8_t(sel[5] << 4 | sel[4]);
        s[15] = uint8_t(sel[3] << 4 | sel[2]);
        s[16] = uint8_t(sel[1] << 4 | sel[0]);
        s[17] = 0x01;
    }

    // Builds the status from the state at the moment of the call and clears pending, so call it
    // once per answer. Commands that start a read take it first: CMD17 therefore answers 0x900,
    // the transfer state, before st moves to st_data.
    uint32_t r1(uint32_t extra = 0) {
        uint32_t s = pending | extra | (st << 9) | (app ? R1_APP_CMD : 0) |
                     ((st == st_tran || st == st_rcv) ? R1_READY_FOR_DATA : 0);
        pending = 0;
        return s;
    }

    uint32_t ocr_base() const { return 0x00ff8000u; }

    // Sector byte offset of a data address, or false with ADDRESS_ERROR / OUT_OF_RANGE pending.
    bool sector_of(uint32_t arg, uint32_t blocks, uint64_t *off) {
        // The multiplication must be done in 64 bits: sector 0x800000 times 512 is already 4 GB.
        uint64_t o = block_addressed() ? uint64_t(arg) * 512 : arg;
        if (!block_addressed() && (arg % 512) != 0) {
            pending |= R1_ADDRESS_ERROR;
            return false;
        }
        // A range that starts on the card but runs past its end is accepted here, and block()
        // stops it at the first sector outside. Eight blocks from the last sector move one block
        // and then fail. A count of zero is checked as one block.
        if (o + uint64_t(blocks ? blocks : 1) * 512 > capacity) {
            if (o >= capacity) {
                pending |= R1_OUT_OF_RANGE;
                return false;
            }
        }
        *off = o;
        return true;
    }

    // Copies the bytes, so callers may pass a local array. It also changes st, which is why they
    // take the r1() status before calling it.
    void start_bytes(uint32_t op, const uint8_t *p, size_t n) {
        data = data_phase{};
        data.active = true;
        data.op = op;
        data.bytes.assign(p, p + n);
        st = st_data;
    }

    // One command. `resp_long` tells the host to store a 136-bit answer.
    response command(uint32_t idx, uint32_t arg, uint32_t blocks) {
        response out;
        bool was_app = app;
        // The application prefix lasts for one command. It is cleared before anything else, so
        // whatever follows CMD55 uses it up, even if the card refuses that command.
        app = false;
        auto none = [&] { out.result = response::timeout; return out; };
        auto short_r = [&](uint32_t v) { out.r[0] = v; return out; };
        auto long_r = [&](const uint8_t (&reg)[16]) {
            // Bits 127:8 into the four words, bits 8-39 in word 0.
            for (int w = 0; w < 4; w++) {
                uint32_t v = 0;
                for (int b = 0; b < 4; b++) {
                    // Register byte 15, which holds the CRC, is left out. Word 0 takes bytes 14 to
                    // 11 with 14 lowest; word 3 takes bytes 2 to 0, and its top byte stays zero
                    // because the index reaches -1.
                    int byte = 14 - (w * 4 + b);   // register byte holding bits 8+8(w*4+b)
                    if (byte >= 0) v |= uint32_t(reg[byte]) << (8 * b);
                }
                out.r[w] = v;
            }
            return out;
        };
        // Mid-switch or after a failed switch the card drives nothing.
        if (lines_low || switch_failed) return none();
        if (kind == sd_kind::sdio) {
            if (idx == 5) {
                st = st_ready;
                return short_r(0x80000000u | (1u << 28) | 0x00ff8000u);
            }
            if (idx == 52) {
                bool w = arg >> 31;
                uint32_t val = w ? (arg & 0xff) : 0;
                // Reads return zero and writes echo their data byte, since no function registers
                // are kept. Bits 12-13 show 2 once the card has been selected and 1 before that.
                return short_r(((st == st_tran ? 2u : 1u) << 12 | val) << 0);
            }
            if (idx == 3) {
                rca = 0x0001;
                st = st_stby;
                return short_r(uint32_t(rca) << 16);
            }
            if (idx == 7) {
                st = st_tran;
                return short_r(0);
            }
            if (idx == 0) return none();
            return none();
        }
        // A break in this switch falls through to the plain command table. ACMD6 outside the
        // transfer state reaches plain CMD6, which refuses it for the same reason.
        if (was_app && sd()) {
            switch (idx) {
            case 6:
                if (st != st_tran) break;
                width = (arg & 3) == 2 ? 4 : 1;
                return short_r(r1(R1_APP_CMD));
            case 13: {
                if (st != st_tran) break;
                uint8_t s[64]{};
                s[0] = width == 4 ? 0x80 : 0;
                s[8] = 0x02;   // speed class 4
                uint32_t r = r1(R1_APP_CMD);
                start_bytes(13, s, 64);
                return short_r(r);
            }
            case 22: {
                if (st != st_tran) break;
                uint8_t s[4] = {0, 0, 0, 0};
                uint32_t r = r1(R1_APP_CMD);
                start_bytes(22, s, 4);
                return short_r(r);
            }
            case 23:
            case 42:
                if (st != st_tran) break;
                return short_r(r1(R1_APP_CMD));
            case 41:
                if (st != st_idle && st != st_ready) break;
                sd_card_stats().acmd41++;
                // An argument without a voltage window is only an inquiry: the OCR is returned,
                // but the poll is not counted and the card does not become ready.
                if (arg & 0x00ffffffu) {
                    hcs = (arg >> 30) & 1;
                    if (!sd_card_faults().never_ready && ++ocr_polls >= ready_polls_cfg) {
                        ready = true;
                        st = st_ready;
                    }
                }
                {
                    uint32_t o = ocr_base();
                    if (ready) {
                        o |= 0x80000000u;
                        // High capacity is announced only to a host that declared support for it,
                        // and only together with the ready bit.
                        if ((kind == sd_kind::sdhc || kind == sd_kind::sdxc) && hcs) o |= 1u << 30;
                        // S18A: a UHS card asked for 1.8 V with high capacity, still at 3.3 V.
                        if (uhs_card() && hcs && ((arg >> 24) & 1) && !s18) {
                            o |= 1u << 24;
                            s18a_given = true;
                        }
                    }
                    return short_r(o);
                }
            case 51:
                if (st != st_tran) break;
                {
                    uint32_t r = r1(R1_APP_CMD);
                    start_bytes(51, scr, 8);
                    return short_r(r);
                }
            default: break;
            }
            // Not an application command: the card takes it as the plain command.
        }
        // Here a break means the command is illegal in this state: no answer, and ILLEGAL_COMMAND
        // waits in pending. Cases that return none() directly are silent without leaving an error
        // behind.
        switch (idx) {
        case 0:
            power_off();
            return none();   // no response
        case 1:
            if (kind != sd_kind::mmc || (st != st_idle && st != st_ready)) return none();
            sd_card_stats().cmd1++;
            if (!sd_card_faults().never_ready && ++ocr_polls >= ready_polls_cfg) ready = true;
            st = ready ? st_ready : st_idle;
            return short_r((ready ? 0x80000000u : 0) | (capacity > (2ull << 30) ? 0x40000000u : 0) | 0x00ff8080u);
        case 2:
            if (st != st_ready) return none();
            st = st_ident;
            return long_r(cid);
        case 3:
            if (st != st_ident && st != st_stby) break;
            st = st_stby;
            // An MMC card is given its address by the host, while an SD card picks its own and
            // publishes it in the answer, here 0xb3680600 with the standby state in the low half.
            if (kind == sd_kind::mmc) {
                rca = uint16_t(arg >> 16);
                return short_r(r1());
            }
            rca = 0xb368;
            return short_r((uint32_t(rca) << 16) | ((st << 9) & 0x1e00));
        case 55:
            if (kind == sd_kind::mmc) return none();
            // In the idle state no address has been assigned yet, so CMD55 is taken whatever its
            // argument. Later the address must match.
            if (st != st_idle && (arg >> 16) != rca) break;
            app = true;
            return short_r(r1(R1_APP_CMD));
        case 8:
            // The same index has two meanings. MMC sends its 512-byte EXT_CSD; a newer SD card
            // echoes the low 12 bits, so 0x1aa comes back as 0x1aa. An sd1 card stays silent,
            // which is how a driver recognises it.
            if (kind == sd_kind::mmc) {
                if (st != st_tran) return none();
                uint32_t r = r1();
                start_bytes(8, ext_csd, 512);
                return short_r(r);
            }
            if (kind == sd_kind::sd1 || st != st_idle) return none();
            if_cond = true;
            return short_r(arg & 0xfff);
        case 9:
        case 10:
            if (st != st_stby || (arg >> 16) != rca) break;
            return long_r(idx == 9 ? csd : cid);
        case 7:
            // The test for a non-zero rca keeps address 0 from selecting a card that has none yet.
            // An address that does not match deselects the card and gets no answer.
            if ((arg >> 16) == rca && rca) {
                uint32_t r = r1();
                st = st_tran;
                return short_r(r);
            }
            if (st == st_tran) st = st_stby;
            return none();
        case 13:
            if ((arg >> 16) != rca) return none();
            return short_r(r1());
        case 12: {
            // A stop is legal only while a transfer is open. The state is set back before r1()
            // runs, so the answer already shows the transfer state.
            if (st != st_data && st != st_rcv) break;
            st = st_tran;
            data = data_phase{};
            uint32_t extra = last_sector_read ? R1_OUT_OF_RANGE : 0;
            last_sector_read = false;
            return short_r(r1(extra));
        }
        case 16:
            if (st != st_tran) break;
            if (arg != 512 && block_addressed()) pending |= R1_BLOCK_LEN_ERROR;
            return short_r(r1());
        case 6:
            if (st != st_tran) break;
            if (kind == sd_kind::mmc) {
                // For argument 0x03b70200 the index is 183 and the value 2, which selects the
                // 8-bit bus.
                uint32_t index = (arg >> 16) & 0xff, value = (arg >> 8) & 0xff;
                if (index == 183) width = value == 2 ? 8 : value == 1 ? 4 : 1;
                if (index < 512) ext_csd[index] = uint8_t(value);
                return short_r(r1());
            } else {
                uint8_t s[64];
                switch_status(arg, s);
                uint32_t r = r1();
                start_bytes(6, s, 64);
                return short_r(r);
            }
        case 11:
            // Only after the card itself offered 1.8 V; then it holds CMD and DAT low until the
            // host restarts the clock.
            if (st != st_ready || !s18a_given || s18) break;
            lines_low = true;
            return short_r(r1());
        case 14:
        case 19:
            if (st != st_tran) break;
            if (kind == sd_kind::mmc) {
                if (idx == 19) {
                    data = data_phase{};
                    data.active = true;
                    data.write = true;
                    data.op = 19;
                    st = st_rcv;
                    return short_r(r1());
                }
                // The inverted pattern is made when the block goes out, on the lines in use.
                uint8_t b[512]{};
                uint32_t r = r1();
                start_bytes(14, b, 512);
                return short_r(r);
            }
            if (idx == 19) {
                uint32_t r = r1();
                start_bytes(19, tuning_block, 64);
                return short_r(r);
            }
            break;
        case 17:
        case 18:
        case 24:
        case 25: {
            if (st != st_tran) break;
            uint64_t off;
            bool multi = idx == 18 || idx == 25;
            // No data phase is opened when the address is bad or the card is protected, so the
            // host reports a data time-out after the command completes. The address is checked
            // first, so its errors take precedence over write protection.
            if (!sector_of(arg, multi ? blocks : 1, &off)) return short_r(r1());
            if ((idx == 24 || idx == 25) && protect) return short_r(r1(R1_WP_VIOLATION));
            uint32_t r = r1();
            data = data_phase{};
            data.active = true;
            data.sectors = true;
            data.write = idx >= 24;
            data.addr = off;
            data.op = idx;
            st = data.write ? st_rcv : st_data;
            return short_r(r);
        }
        case 20:
        case 23:
        case 27:
        case 28:
        case 29:
        case 32:
        case 33:
        case 35:
        case 36:
            if (st != st_tran) break;
            return short_r(r1());
        case 30: {
            if (st != st_tran) break;
            uint8_t z[4]{};
            uint32_t r = r1();
            start_bytes(30, z, 4);
            return short_r(r);
        }
        case 38:
            if (st != st_tran) break;
            if (protect) return short_r(r1(R1_WP_VIOLATION));
            return short_r(r1());
        case 42: {
            if (st != st_tran) break;
            data = data_phase{};
            data.active = true;
            data.write = true;
            data.op = 42;
            st = st_rcv;
            return short_r(r1());
        }
        default: break;
        }
        // Not legal here: no response, the error shows in the next status.
        pending |= R1_ILLEGAL_COMMAND;
        return none();
    }

    // Moves one block of the current data phase; false on an I/O error of the image.
    bool block(uint8_t *buf, uint32_t len, bool *io_error) {
        *io_error = false;
        if (!data.sectors) {
            // Only the bus-test pattern is kept, for CMD14 to send back. Other register-like
            // writes are accepted and their data dropped.
            if (data.write) {
                if (data.op == 19) std::memcpy(bustest, buf, std::min<size_t>(len, sizeof bustest));
                return true;
            }
            if (data.op == 14) {
                std::memset(buf, 0, len);
                // The inverted pattern fills two bytes on 8 lines and one byte on 4: 0x55 0xaa
                // comes back as 0xaa 0x55. If the upper lines are not connected the buffer stays
                // zero, so the driver's comparison fails and it can try a narrower bus.
                unsigned n = bus_lines == 8 ? 2 : bus_lines == 4 ? 1 : 0;
                if (bus_lines == 8 && !bus8) n = 0;   // the upper lines are not connected
                for (unsigned i = 0; i < n && i < len; i++) buf[i] = uint8_t(~bustest[i]);
                return true;
            }
            // The host may ask for more than the register holds; the remainder then reads as zero.
            std::memset(buf, 0, len);
            std::memcpy(buf, data.bytes.data(), std::min<size_t>(len, data.bytes.size()));
            return true;
        }
        uint32_t sector = uint32_t(data.addr / 512);
        if (data.addr + len > capacity) {
            pending |= R1_OUT_OF_RANGE;
            *io_error = true;
            return false;
        }
        // Injected bad sectors fail before the image is touched, for reads and writes alike.
        if (sd_card_faults().bad_sectors.count(sector)) {
            *io_error = true;
            return false;
        }
        ssize_t n = data.write ? ::pwrite(fd, buf, len, off_t(data.addr)) : ::pread(fd, buf, len, off_t(data.addr));
        if (n != ssize_t(len)) {
            // A read cut short by the end of the file is padded with zeros and counts as good. A
            // short write or a system error fails the block.
            if (!data.write && n >= 0) std::memset(buf + n, 0, len - size_t(n));
            else {
                *io_error = true;
                return false;
            }
        }
        if (data.write) sd_card_stats().blocks_written++;
        else sd_card_stats().blocks_read++;
        data.addr += len;
        // Set when a read ends at the last byte of the card, even though that read itself
        // succeeded.
        if (!data.write && data.addr >= capacity) last_sector_read = true;
        return true;
    }

    // End of a single-block or register data phase.
    void data_end() {
        if (st == st_data || st == st_rcv) st = st_tran;
        data = data_phase{};
    }
};

// One consuming match of a fault counter.
bool hit(int op, int &count, uint32_t idx) {
    // A negative op switches the fault off. A count of 2 matches twice and then stops at zero,
    // while a negative count matches every time.
    if (op < 0 || uint32_t(op) != idx || count == 0) return false;
    if (count > 0) count--;
    return true;
}

// Register front end and bus timing. start_command() posts command_done(), which posts the first
// do_block(), and each block posts the next until the count runs out, a DMA boundary pauses it or
// an error ends it.
class host final : public device {
public:
    card c;
    bool present = false, protect = false, sdio_irq = false;
    sd_faults faults;
    sd_stats stats;

    const char *name() const override { return "sd0"; }

    void reset_regs() {
        // Cancelled first, so that no old event runs against cleared registers.
        cancel(ev_);
        ev_ = 0;
        sdma_ = blksz_ = blkcnt_ = arg_ = xm_ = cmd_ = 0;
        std::memset(resp_, 0, sizeof resp_);
        hc_ = pwr_ = tmo_ = 0;
        clk_ = 0;
        nst_ = est_ = nen_ = een_ = nsig_ = esig_ = acmd12_ = 0;
        vt_ = 0;
        busy_cmd_ = busy_dat_ = false;
        paused_ = false;
        xfer_ = {};
        // irq_on_ is kept through the reset, because update_irq() needs the last level it sent in
        // order to lower a line that is still up.
        update_irq();
    }

    void line_reset(uint32_t what) {
        if (what & SD_RESET_ALL) {
            // The card keeps its power over a controller reset (the power control register and
            // the clock settings survive it); everything else starts again.
            uint32_t pwr = pwr_, clk = clk_, hc = hc_;
            reset_regs();
            pwr_ = pwr;
            clk_ = clk;
            hc_ = hc;
            return;
        }
        if (what & (SD_RESET_CMD | SD_RESET_DAT)) {
            cancel(ev_);
            ev_ = 0;
            busy_cmd_ = false;
            if (what & SD_RESET_DAT) {
                busy_dat_ = false;
                paused_ = false;
                xfer_ = {};
            }
        }
    }

    uint32_t present_state() const {
        uint32_t v = 0;
        if (busy_cmd_) v |= SD_PS_CMD_INHIBIT;
        if (busy_dat_) v |= SD_PS_DAT_INHIBIT;
        if (present) v |= SD_PS_CARD_INSERTED;
        if (!protect) v |= SD_PS_WRITE_ENABLED;
        // The lines read high only with a powered card, no data phase and no voltage switch in
        // progress, which lets a driver follow CMD11 by polling these levels. The stuck DAT0 fault
        // is applied last so that it overrides them.
        bool powered = present && (pwr_ & SD_PWR_ON);
        if (powered && !busy_dat_ && !c.lines_low && !c.switch_failed)
            v |= SD_PS_DAT_LEVELS | SD_PS_CMD_LEVEL | SD_PS_DAT_HIGH_LEVELS;
        if (faults.dat0_stuck) v &= ~SD_PS_DAT0;
        return v;
    }

    uint32_t read(uint32_t off, unsigned width) override {
        // Registers narrower than 32 bits share a word with their neighbour: a 4-byte read at
        // SD_BLK_SIZE with size 512 and count 8 gives 0x00080200.
        switch (off) {
        case SD_SDMA_ADDR: return sdma_;
        case SD_BLK_SIZE: return width == 4 ? (blksz_ | (blkcnt_ << 16)) : blksz_;
        case SD_BLK_COUNT: return blkcnt_;
        case SD_ARG: return arg_;
        case SD_XFER_MODE: return width == 4 ? (xm_ | (cmd_ << 16)) : xm_;
        case SD_CMD: return cmd_;
        case 0x10: case 0x14: case 0x18: case 0x1c: return resp_[(off - 0x10) / 4];
        case SD_PRESENT: return present_state();
        case SD_HOST_CTL: return width == 1 ? hc_ : (hc_ | (pwr_ << 8));
        case SD_PWR_CTL: return pwr_;
        // The internal clock counts as stable as soon as it is enabled, so a driver polling for it
        // finishes on its first read.
        case SD_CLK_CTL: return (clk_ & SD_CLK_INT_EN) ? (clk_ | SD_CLK_INT_STABLE) : clk_;
        case SD_TIMEOUT_CTL: return tmo_;
        // A reset completes within the write that starts it, so the bits read back as zero. The
        // reset_stuck fault keeps them set to exercise the driver's time-out.
        case SD_SW_RESET: return faults.reset_stuck ? (SD_RESET_ALL | SD_RESET_CMD | SD_RESET_DAT) : 0;
        case SD_NORM_STATUS: return width == 4 ? (norm() | (est_ << 16)) : norm();
        case SD_ERR_STATUS: return est_;
        case SD_NORM_STS_EN: return nen_;
        case SD_ERR_STS_EN: return een_;
        case SD_NORM_SIG_EN: return nsig_;
        case SD_ERR_SIG_EN: return esig_;
        case SD_ACMD12_ERR: return acmd12_;
        case SD_CAPS: return SD_CAP_33V | SD_CAP_30V | SD_CAP_18V;
        case SD_VENDOR_TIMING: return vt_;
        }
        bus_bad_register(*this, off, width, false, 0);
    }

    void write(uint32_t off, uint32_t v, unsigned width) override {
        switch (off) {
        case SD_SDMA_ADDR:
            sdma_ = v;
            // Any write here, even of the same address, resumes a transfer that paused at a DMA
            // boundary.
            if (paused_) {
                paused_ = false;
                schedule_block();
            }
            return;
        case SD_BLK_SIZE: blksz_ = v & 0x7fff; if (width == 4) blkcnt_ = v >> 16; return;
        case SD_BLK_COUNT: blkcnt_ = v & 0xffff; return;
        case SD_ARG: arg_ = v; return;
        case SD_XFER_MODE:
            // Stored before start_command() runs, because a 32-bit write carries the command in
            // its upper half and the command handler reads the block mode from xm_.
            xm_ = v & 0xffff;
            if (width == 4) start_command(v >> 16);
            return;
        case SD_CMD: start_command(v & 0xffff); return;
        case SD_HOST_CTL:
            hc_ = v & 0xff;
            if (width >= 2) set_power((v >> 8) & 0xff);
            return;
        case SD_PWR_CTL: set_power(v & 0xff); return;
        case SD_CLK_CTL: {
            // The state before the write is needed to spot a restart: only a change from stopped
            // to running makes the card sample its signalling level.
            bool was = clock_running();
            clk_ = v & 0xff07;
            stats.last_clock_div = (v >> 8) & 0xff;
            // The signalling level is the regulator's (GPIO 22 high: 1.8 V) and the I/O cells'.
            if (!was && clock_running())
                c.clock_restarted(gpio_pin_level(SD0_VSEL_GPIO) && !(pwr_ & SD_PWR_33V));
            return;
        }
        case SD_TIMEOUT_CTL: tmo_ = v & 0xff; return;
        case SD_SW_RESET: line_reset(v); return;
        case SD_NORM_STATUS:
            nst_ &= ~(v & 0xffff);
            if (width == 4) est_ &= ~(v >> 16);
            update_irq();
            return;
        case SD_ERR_STATUS:
            // This controller acknowledges the card interrupt through bit 8 of this register.
            if (v & 0x100) nst_ &= ~SD_INT_CARD;
            est_ &= ~v;
            update_irq();
            return;
        // Disabling a status also drops it if it was latched. The SDIO interrupt is a level, so it
        // is latched again when its enable returns while the card still asserts it.
        case SD_NORM_STS_EN: nen_ = v & 0xffff; nst_ &= nen_; if (sdio_irq) raise_card_irq(); update_irq(); return;
        case SD_ERR_STS_EN: een_ = v & 0xffff; est_ &= een_; update_irq(); return;
        case SD_NORM_SIG_EN: nsig_ = v & 0xffff; update_irq(); return;
        case SD_ERR_SIG_EN: esig_ = v & 0xffff; update_irq(); return;
        case SD_ACMD12_ERR: return;
        case SD_VENDOR_TIMING: vt_ = v; return;
        }
        bus_bad_register(*this, off, width, true, v);
    }

    // Bit 15 sums up the error status.
    uint32_t norm() const { return nst_ | (est_ ? 0x8000u : 0); }

    void raise_card_irq() {
        if (sdio_irq && present && c.kind == sd_kind::sdio) set_norm(SD_INT_CARD);
    }

    void card_removed() {
        present = false;
        // Whatever was on the bus stops where it is: no response, no completion.
        cancel(ev_);
        // The busy flags are left as they are, so a driver sees the controller stuck until it
        // resets the lines.
        ev_ = 0;
        paused_ = false;
        c.power_off();
    }

private:
    // Count, size and direction are taken from the registers when the command completes, so later
    // writes to the block registers do not change how many bytes the running transfer moves.
    struct xfer {
        bool active = false, read = false, auto12 = false;
        uint32_t left = 0, size = 0, op = 0;
    };

    void set_power(uint32_t v) {
        // Only turning the power off resets the card; changing the voltage bits while it stays on
        // does not.
        if ((pwr_ & SD_PWR_ON) && !(v & SD_PWR_ON)) c.power_off();
        pwr_ = v;
    }

    void set_norm(uint32_t bits) {
        // An event whose enable bit is clear is lost, not remembered, so enabling it later does
        // not bring it back.
        nst_ |= bits & nen_;
        update_irq();
    }
    void set_err(uint32_t bits) {
        est_ |= bits & een_;
        update_irq();
    }
    void update_irq() {
        bool on = (norm() & nsig_) || (est_ & esig_);
        // The interrupt controller is told only about changes of level, and irq_on_ holds the last
        // one sent.
        if (on != irq_on_) {
            irq_on_ = on;
            vic_set_line(SD0_IRQ, on);
        }
    }

    uint64_t bus_hz() const {
        // A divider of zero passes the source straight through; otherwise the rate is source / (2
        // * d). With the 48 MHz fallback, divider 60 gives 400 kHz.
        uint64_t src = hal().sd ? hal().sd : 48000000u;
        uint32_t d = (clk_ >> SD_CLK_DIV_SHIFT) & 0xff;
        return d ? src / (2 * d) : src;
    }
    unsigned bus_width() const { return (hc_ & SD_HC_8BIT) ? 8 : (hc_ & SD_HC_4BIT) ? 4 : 1; }
    sim_time bits_time(uint64_t bits, unsigned lines) const {
        uint64_t hz = bus_hz();
        if (!hz) hz = 400000;
        // Multiplying before dividing keeps the fraction: 4112 bits on 4 lines at 48 MHz take
        // about 21.4 us, plus the fixed microsecond that keeps the delay above zero.
        return sim_time(bits * sec / (hz * lines)) + 1 * us;
    }

    bool clock_running() const { return (clk_ & SD_CLK_INT_EN) && (clk_ & SD_CLK_CARD_EN); }

    void start_command(uint32_t cmd) {
        cmd_ = cmd;
        uint32_t idx = (cmd >> SD_CMD_INDEX_SHIFT) & 0x3f;
        bool has_data = cmd & SD_CMD_DATA;
        stats.commands++;
        busy_cmd_ = true;
        if (has_data) busy_dat_ = true;
        response r;
        // The card answers only when it is in the socket, powered both by the controller and by
        // its supply pin, and clocked. Otherwise the command still takes bus time and ends in a
        // time-out.
        bool powered = present && (pwr_ & SD_PWR_ON) && gpio_pin_level(SD0_POWER_GPIO) && clock_running();
        if (!powered) {
            r.result = response::timeout;
        } else {
            bool app = c.app;
            uint32_t blocks = (xm_ & SD_XM_MULTI) ? blkcnt_ : 1;
            r = c.command(idx, arg_, blocks);
            bool fault_app = app;   // ACMDs are matched by index too
            (void)fault_app;
            if (hit(faults.cmd_timeout_op, faults.cmd_timeout_count, idx)) r.result = response::timeout;
            else if (hit(faults.cmd_crc_op, faults.cmd_crc_count, idx)) r.result = response::crc;
            else if (hit(faults.cmd_end_bit_op, faults.cmd_end_bit_count, idx)) r.result = response::end_bit;
            // The card took the command even if the host missed its answer: it sends or
            // drops its block and is back in the transfer state.
            if (r.result != response::ok && c.data.active) c.data_end();
        }
        if (std::getenv("ZQ4_SD_TRACE"))
            std::fprintf(stderr, "sd: CMD%u arg 0x%08x -> %d r0 0x%08x state %u p%d pw%x g%d clk%x\n", idx, arg_, int(r.result), r.r[0], c.st, present, pwr_, gpio_pin_level(SD0_POWER_GPIO), clk_);
        uint32_t rt = cmd & 3;
        // The command is 48 bits and the answer 136, 48 or none. At 400 kHz a short exchange is 96
        // bits, or 240 us plus the fixed microsecond.
        sim_time t = bits_time(48 + (rt == SD_CMD_RESP_136 ? 136 : rt ? 48 : 0), 1);
        if (r.result == response::timeout) t += 64 * bits_time(1, 1);
        cancel(ev_);
        // The response is captured by value because start_command() has returned long before the
        // event fires.
        ev_ = post_after(t, [this, r, idx, has_data] { command_done(r, idx, has_data); });
    }

    void command_done(response r, uint32_t idx, bool has_data) {
        ev_ = 0;
        busy_cmd_ = false;
        // A command without a response leaves the previous answer in the registers.
        if ((cmd_ & 3) != SD_CMD_RESP_NONE) std::memcpy(resp_, r.r, sizeof resp_);
        if (r.result != response::ok || (cmd_ & 3) == SD_CMD_RESP_NONE) {
            // A command that ends in an error is complete too, with its error bit.
            uint32_t bit = r.result == response::crc ? SD_ERR_CMD_CRC
                         : r.result == response::end_bit ? SD_ERR_CMD_END_BIT
                         : (r.result == response::timeout && (cmd_ & 3) != SD_CMD_RESP_NONE) ? SD_ERR_CMD_TIMEOUT : 0;
            // CMD0 arrives here as a time-out with response type none, so bit is 0 and it
            // completes normally. For real errors est_ is set directly, and the set_norm() call
            // then updates the interrupt line once for both.
            if (bit) {
                busy_dat_ = false;
                est_ |= bit & een_;
                set_norm(SD_INT_CMD_DONE);
                return;
            }
        }
        set_norm(SD_INT_CMD_DONE);
        if (!has_data) {
            busy_dat_ = false;
            return;
        }
        if (!c.data.active) {
            // The card refused the command: its data never comes.
            ev_ = post_after(bits_time(1u << 16, 1), [this] { data_error(SD_ERR_DATA_TIMEOUT); });
            return;
        }
        if (hit(faults.data_timeout_op, faults.data_timeout_count, idx)) {
            // The data never comes, and the controller's own data time-out stays silent: only
            // the driver's wait ends the request. The card itself is done with the block.
            c.data_end();
            return;
        }
        xfer_ = xfer{};
        xfer_.active = true;
        xfer_.read = xm_ & SD_XM_READ;
        xfer_.auto12 = xm_ & SD_XM_AUTO_CMD12;
        xfer_.size = blksz_ & 0xfff;
        xfer_.left = (xm_ & SD_XM_MULTI) ? blkcnt_ : 1;
        xfer_.op = idx;
        if (!xfer_.size) xfer_.size = 512;
        // A count of zero would wrap when do_block() decrements it, so at least one block is
        // moved.
        if (!xfer_.left) xfer_.left = 1;
        // The fault is consumed once per command and spoils the first block, which then never
        // reaches the card.
        data_crc_armed_ = hit(faults.data_crc_op, faults.data_crc_count, idx);
        schedule_block();
    }

    void data_error(uint32_t bit) {
        ev_ = 0;
        busy_dat_ = false;
        // A multi-block transfer leaves the card in its data state until the host stops it.
        if (xfer_.left <= 1 || !(xm_ & SD_XM_MULTI)) c.data_end();
        xfer_ = {};
        set_err(bit);
    }

    void schedule_block() {
        sim_time t = bits_time(uint64_t(xfer_.size) * 8 + 16, bus_width()) + 2 * us;
        if (!xfer_.read) t += 50 * us + faults.slow_write_us * us;   // programming busy
        ev_ = post_after(t, [this] { do_block(); });
    }

    void do_block() {
        ev_ = 0;
        if (!present || !xfer_.active) return;
        // Zero ejects before this block moves: a setting of 2 lets two blocks through and removes
        // the card at the third. The counter goes to -1 first, which turns the fault off for later
        // transfers.
        if (faults.remove_after_blocks == 0) {
            faults.remove_after_blocks = -1;
            sd_card_eject();
            return;
        }
        if (faults.remove_after_blocks > 0) faults.remove_after_blocks--;
        std::vector<uint8_t> buf(xfer_.size);
        bool io_error = false;
        uint32_t a = sdma_;
        // The whole block must lie in DRAM, since the address is used as a pointer below. The card
        // is not touched when the test fails.
        if (!in_dram(a, xfer_.size)) {
            data_error(SD_ERR_DATA_END_BIT);
            return;
        }
        auto *mem = reinterpret_cast<uint8_t *>(uintptr_t(a));
        if (!xfer_.read) {
            // The cache model is told before memory is copied out for a write, and after memory
            // has been filled for a read.
            cache_device_reads(a, xfer_.size);
            std::memcpy(buf.data(), mem, xfer_.size);
        }
        c.bus_lines = bus_width();
        if (data_crc_armed_ || !c.block(buf.data(), xfer_.size, &io_error)) {
            data_crc_armed_ = false;
            data_error(SD_ERR_DATA_CRC);
            return;
        }
        if (xfer_.read) {
            std::memcpy(mem, buf.data(), xfer_.size);
            cache_device_writes(a, xfer_.size);
        }
        // The register advances with the data, so after a pause the driver reads the address at
        // which the transfer continues.
        sdma_ = a + xfer_.size;
        if (--xfer_.left == 0) {
            if (xfer_.auto12) {
                response s = c.command(12, 0, 0);
                // The automatic CMD12 answer goes into the last word, so the answer to the
                // original command in word 0 is preserved.
                resp_[3] = s.r[0];
            } else {
                c.data_end();
            }
            xfer_ = {};
            busy_dat_ = false;
            set_norm(SD_INT_XFER_DONE);
            return;
        }
        // Bits 12-14 of the block size register select 4 KB to 512 KB: 0x7200 means 512-byte
        // blocks with code 7, 4096 << 7 = 512 KB. A final block that ends on a boundary raises
        // only the completion, because the count is checked first.
        uint32_t boundary = 4096u << ((blksz_ >> 12) & 7);
        if (sdma_ % boundary == 0) {
            paused_ = true;
            set_norm(SD_INT_DMA_BOUNDARY);
            return;
        }
        schedule_block();
    }

    uint32_t sdma_ = 0, blksz_ = 0, blkcnt_ = 0, arg_ = 0, xm_ = 0, cmd_ = 0, resp_[4] = {};
    uint32_t hc_ = 0, pwr_ = 0, tmo_ = 0, clk_ = 0, vt_ = 0;
    uint32_t nst_ = 0, est_ = 0, nen_ = 0, een_ = 0, nsig_ = 0, esig_ = 0, acmd12_ = 0;
    bool busy_cmd_ = false, busy_dat_ = false, paused_ = false, irq_on_ = false, data_crc_armed_ = false;
    xfer xfer_;
    event_id ev_ = 0;
};

// The single controller and card. The card's own methods reach the faults and statistics through
// accessors that come back here, so a second instance would share these records.
host &H() {
    static host h;
    return h;
}

// Lets card insert without a file name put the last image back after an eject.
std::string g_last_image;
// True while the board is up; the card-detect pin is driven on insert and eject only then.
bool g_mapped = false;

// Returns an empty string for success and the message to show otherwise.
std::string card_action(const std::vector<std::string> &a, std::string &out) {
    if (a.empty()) return "usage: card eject | card insert [FILE] | card protect on|off";
    if (a[0] == "eject") {
        if (!H().present) return "no card in the socket";
        sd_card_eject();
        return "";
    }
    if (a[0] == "insert") {
        if (H().present) return "a card is already in the socket";
        std::string img = a.size() > 1 ? a[1] : g_last_image;
        if (img.empty()) return "no card image: card insert FILE";
        return sd_card_insert(img);
    }
    if (a[0] == "protect" && a.size() == 2 && (a[1] == "on" || a[1] == "off")) {
        // The tab is on the card: with the socket empty there is nothing to slide.
        if (!H().present) return "no card in the socket";
        sd_card_protect(a[1] == "on");
        return "";
    }
    return "usage: card eject | card insert [FILE] | card protect on|off";
}

}  // namespace

std::string sd_card_insert(const std::string &image) {
    if (image.empty()) {
        sd_card_eject();
        return "";
    }
    std::string why = H().c.open(image);
    if (!why.empty()) return why;
    // open() built the registers with the card's old flag, so the socket's setting is copied in
    // and the registers are built again.
    H().c.protect = H().protect;
    H().c.build_registers();
    g_last_image = image;
    H().present = true;
    if (g_mapped) gpio_set_input(SD0_CD_GPIO, false);
    return "";
}

void sd_card_eject() {
    if (!H().present) return;
    // The pending event is cancelled before the image is closed, so no block can run on a closed
    // descriptor.
    H().card_removed();
    H().c.close_image();
    if (g_mapped) gpio_set_input(SD0_CD_GPIO, true);
}

bool sd_card_present() { return H().present; }

void sd_card_protect(bool on) {
    // The host's copy drives the present state register and is passed to the next card; the card's
    // copy drives the CSD bit and the refusal of writes. With no image open there are no registers
    // to rebuild.
    H().protect = on;
    H().c.protect = on;
    if (H().c.kind != sd_kind::none) H().c.build_registers();
}

sd_kind sd_card_kind() { return H().present ? H().c.kind : sd_kind::none; }
sd_faults &sd_card_faults() { return H().faults; }
sd_stats &sd_card_stats() { return H().stats; }

bool sd_make_image(const std::string &path, uint64_t bytes) {
    int f = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (f < 0) return false;
    // Extending the empty file gives an image that reads as zeros without writing any data.
    bool ok = ::ftruncate(f, off_t(bytes)) == 0;
    ::close(f);
    return ok;
}

bool sd_write_sidecar(const std::string &image, const std::string &kind, const std::string &extra) {
    std::ofstream o(image + ".card");
    // extra is appended as it stands, so it must already be in the key=value lines that open()
    // parses, such as hs=0 or uhs=sdr104.
    o << "type=" << kind << "\n" << extra;
    return bool(o);
}

void sd_sdio_interrupt(bool level) {
    // Lowering the level does not clear a status that is already latched; the driver still has to
    // acknowledge it.
    H().sdio_irq = level;
    if (level) H().raise_card_irq();
}

void sd_board_init(const board_config &cfg) {
    H().reset_regs();
    H().faults = sd_faults{};
    H().stats = sd_stats{};
    // Cleared before the insertion below, which copies it to the card.
    H().protect = false;
    bus_map(SD0_BASE, SD_WINDOW, &H());
    g_mapped = true;
    if (!cfg.sd_card_image.empty()) {
        // An image that cannot be opened is reported, but the board still comes up.
        std::string why = sd_card_insert(cfg.sd_card_image);
        if (!why.empty()) std::fprintf(stderr, "zq4sim: %s\n", why.c_str());
    }
    // Sets card detect for an empty socket too, where no insertion has driven the pin. Low means a
    // card is present.
    gpio_set_input(SD0_CD_GPIO, !H().present);
    action_register("card", "card eject | card insert [FILE] | card protect on|off",
                    "take the SD card out, put it (or FILE) in, set its write protection", card_action);
}

void sd_board_reset() {
    H().reset_regs();
    // The card stays in its socket with its image and write protection, but has to be identified
    // again, as after a power cycle.
    H().c.power_off();
    gpio_set_input(SD0_CD_GPIO, !H().present);
}

void sd_board_shutdown() {
    action_unregister("card");
    bus_unmap(&H());
    g_mapped = false;
    // Cancels a pending block and lowers the interrupt line while the image is still open; the
    // file is closed last.
    H().reset_regs();
    H().present = false;
    H().c.close_image();
}

}  // namespace soc
