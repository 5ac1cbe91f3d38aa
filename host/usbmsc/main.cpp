// zq-usbmsc: copies a simulated camera's USB drive out or writes an image to it, as a PC's
// mass-storage driver would, over the board's USB host socket ("usb serve SOCKET").
//   zq-usbmsc SOCKET info | read IMAGE | write IMAGE [LBA]
// A bulk-only transport / SCSI initiator written from the USB Mass Storage Class Bulk-Only
// Transport specification and SBC-2/SPC-3.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "soc/udc_wire.h"

namespace {

using bytes = std::vector<uint8_t>;
namespace wire = soc::udc_wire;

// In memory, low byte first, these read "USBC" and "USBS".
constexpr uint32_t cbw_signature = 0x43425355u, csw_signature = 0x53425355u;
// One command moves 128 * 512 = 65536 bytes. The sector count has 16 bits in the command, so chunk
// must stay below 65536.
constexpr uint32_t sector = 512, chunk = 128;   // sectors per READ(10) / WRITE(10)
// scsi() takes this status as a halted endpoint, clears the halt and carries on, where other
// errors end the command.
constexpr int32_t stalled = -32;

// SCSI fields are big-endian, while the transport's own wrappers are little-endian and go through
// wire::put32 and get32.
uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
void put_be32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (24 - 8 * i));
}

// Call open(), then identify(), then read() or write(): open() finds the bulk endpoints that every
// command uses, and identify() sets the capacity. All commands pass through scsi(), one at a time.
class initiator {
public:
    std::string why;
    uint32_t sectors = 0;
    std::string vendor, product, revision;

    bool open(const std::string &path) {
        if (!link_.connect(path)) return fail("cannot connect to " + path);
        bytes cfg;
        if (!link_.configure(&cfg)) return fail("the device did not take an address and its configuration");
        // The first interface must be mass storage, SCSI transparent, bulk-only; its bulk pair.
        bool msc = false;
        // Each descriptor starts with its length, which is the step to the next one. A length
        // below 2 stops the walk, so a zero cannot make it loop forever.
        for (size_t i = 0; i + 2 <= cfg.size() && cfg[i] >= 2; i += cfg[i]) {
            const uint8_t *d = &cfg[i];
            if (d[1] == 4 && cfg.size() >= i + 9) msc = d[5] == 0x08 && d[6] == 0x06 && d[7] == 0x50;
            // Attribute 2 means bulk, and bit 7 of the address gives the direction: 0x81 goes to
            // in_, 0x02 to out_.
            if (d[1] == 5 && cfg.size() >= i + 7 && (d[3] & 3) == 2) (d[2] & 0x80 ? in_ : out_) = d[2];
        }
        // Endpoint 0 is the control endpoint, so 0 can stand for "not found".
        if (!msc || !in_ || !out_) return fail("the device is no bulk-only mass-storage device");
        return true;
    }

    bool identify() {
        bytes inq, cap;
        // The 36 bytes of standard INQUIRY data end with the three text fields cut out on the next
        // line.
        if (!scsi({0x12, 0, 0, 0, 36, 0}, true, 36, &inq) || inq.size() < 36) return fail("INQUIRY failed");
        vendor = trim(inq, 8, 8), product = trim(inq, 16, 16), revision = trim(inq, 32, 4);
        // A medium that changed since the last command is reported once: ask again.
        bool ok = false;
        for (int i = 0; i < 3 && !ok; i++) ok = scsi({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, 8, &cap) && cap.size() == 8;
        if (!ok) return fail("no medium (READ CAPACITY failed)");
        // Every length and offset here is counted in 512-byte sectors, so another block size is
        // refused rather than converted.
        if (be32(&cap[4]) != sector) return fail("block size " + std::to_string(be32(&cap[4])) + " is not 512");
        // READ CAPACITY returns the address of the last block, not the count: 131071 means 131072
        // sectors, or 64 MB.
        sectors = be32(&cap[0]) + 1;
        return true;
    }

    bool read(uint32_t lba, uint32_t n, bytes *out) {
        return scsi(cdb10(0x28, lba, n), true, n * sector, out) && out->size() == n * sector ? true
                                                                                          : fail("READ(10) at " + std::to_string(lba) + " failed");
    }
    // p must point to n * 512 readable bytes; they are copied for the transfer.
    bool write(uint32_t lba, const uint8_t *p, uint32_t n) {
        return scsi(cdb10(0x2a, lba, n), false, n * sector, nullptr, bytes(p, p + size_t(n) * sector))
                   ? true
                   : fail("WRITE(10) at " + std::to_string(lba) + " failed");
    }

private:
    wire::client link_;
    uint8_t in_ = 0, out_ = 0;
    uint32_t tag_ = 1;

    // The first reason is kept, so trouble during the recovery after an error does not hide the
    // error itself.
    bool fail(const std::string &w) {
        if (why.empty()) why = w;
        return false;
    }
    // SCSI text fields are padded with spaces on the right. The caller makes sure that b reaches
    // at + n.
    static std::string trim(const bytes &b, size_t at, size_t n) {
        std::string s(b.begin() + long(at), b.begin() + long(at + n));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    // The address fills bytes 2 to 5 and the sector count bytes 7 and 8, high byte first: 128
    // sectors become 0x00, 0x80.
    static bytes cdb10(uint8_t op, uint32_t lba, uint32_t n) {
        bytes c(10, 0);
        c[0] = op;
        put_be32(&c[2], lba);
        c[7] = uint8_t(n >> 8), c[8] = uint8_t(n);
        return c;
    }

    int32_t request(char op, const bytes &payload, bytes *in) {
        const int32_t st = link_.request(op, payload, in);
        if (st == wire::client::closed) fail("the board closed the connection");
        return st;
    }
    int32_t bulk_out(const bytes &data) { return request_status(link_.ep_out(out_, wire::type_bulk, data)); }
    int32_t bulk_in(uint32_t len, bytes *in) { return request_status(link_.ep_in(in_, wire::type_bulk, len, in)); }
    // Only a lost connection is recorded as a reason here. Other statuses go back unjudged,
    // because a stall can be a normal part of the exchange.
    int32_t request_status(int32_t st) {
        if (st == wire::client::closed) fail("the board closed the connection");
        return st;
    }
    bool clear_halt(uint8_t ep) { return request_status(link_.halt(ep, false)) == 0; }
    // Reset recovery: Bulk-Only Mass Storage Reset, then both halts cleared.
    void reset_recovery() {
        bytes none;
        // A class request to interface 0. Its result is not examined, and the halts are cleared
        // whatever it was.
        request(wire::op_control, {0x21, 0xff, 0, 0, 0, 0, 0, 0}, &none);
        clear_halt(in_);
        clear_halt(out_);
    }

    // One command: CBW, data stage, CSW; true when the CSW says passed with no residue.
    bool scsi(const bytes &cb, bool in, uint32_t len, bytes *data, const bytes &out = {}) {
        // The wrapper has a fixed size of 31 bytes: 15 of header and 16 for the command, so cb
        // must not be longer than 16. Byte 13, the logical unit, stays 0.
        bytes w(31, 0);
        // The device repeats the tag in its status, which ties that status to this command and not
        // to an earlier one.
        const uint32_t tag = tag_++;
        wire::put32(&w[0], cbw_signature);
        wire::put32(&w[4], tag);
        wire::put32(&w[8], len);
        w[12] = in ? 0x80 : 0;
        w[14] = uint8_t(cb.size());
        std::copy(cb.begin(), cb.end(), w.begin() + 15);
        if (bulk_out(w) != 0) {
            reset_recovery();
            return fail("the device refused the command block");
        }
        if (len) {
            bytes got;
            const int32_t st = in ? bulk_in(len, &got) : bulk_out(out);
            // A device may stall to cut the data stage short and still owes a status, so the halt
            // is cleared and the command goes on.
            if (st == stalled) clear_halt(in ? in_ : out_);
            else if (st != 0) return fail("data stage failed with status " + std::to_string(st));
            // What arrived is handed over even after a stall, so callers compare its size with
            // what they asked for.
            if (data) *data = std::move(got);
        }
        bytes csw;
        int32_t st = bulk_in(13, &csw);
        // A stall in place of the status gets one more try after the halt is cleared; a second one
        // counts as no valid status.
        if (st == stalled) {
            clear_halt(in_);
            st = bulk_in(13, &csw);
        }
        if (st != 0 || csw.size() != 13 || wire::get32(&csw[0]) != csw_signature || wire::get32(&csw[4]) != tag) {
            reset_recovery();
            return fail("no valid command status");
        }
        // Status 2 is a phase error, after which the two sides need a reset to agree again. Status
        // 1 is an ordinary failed command and needs none.
        if (csw[12] == 2) reset_recovery();
        // A residue means fewer bytes were processed than announced, so it counts as failure even
        // with status 0.
        return csw[12] == 0 && wire::get32(&csw[8]) == 0;
    }
};

using soc::udc_wire::parse_u32;

int fail(const std::string &why) {
    std::fprintf(stderr, "zq-usbmsc: %s\n", why.c_str());
    return 1;
}

}  // namespace

// Exit status 2 means a wrong command line, 1 a failed operation and 0 success.
int main(int argc, char **argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    const char *usage = "usage: zq-usbmsc SOCKET info | read IMAGE | write IMAGE [LBA]\n";
    uint32_t lba = 0;
    const bool ok_args = a.size() >= 2 && ((a[1] == "info" && a.size() == 2) || (a[1] == "read" && a.size() == 3) ||
                                           (a[1] == "write" && (a.size() == 3 || (a.size() == 4 && parse_u32(a[3], &lba)))));
    if (!ok_args) {
        std::fputs(usage, stderr);
        return 2;
    }
    initiator d;
    if (!d.open(a[0]) || !d.identify()) return fail(d.why);
    if (a[1] == "info") {
        std::printf("%s %s %s: %u sectors of 512 bytes (%.1f MB)\n", d.vendor.c_str(), d.product.c_str(), d.revision.c_str(),
                    unsigned(d.sectors), double(d.sectors) * 512 / (1024 * 1024));
        return 0;
    }
    if (a[1] == "read") {
        std::ofstream f(a[2], std::ios::binary | std::ios::trunc);
        if (!f) return fail("cannot write " + a[2]);
        bytes b;
        for (uint32_t s = 0; s < d.sectors; s += chunk) {
            // The last command takes what remains: 300 sectors go as 128, 128 and 44.
            const uint32_t n = std::min(chunk, d.sectors - s);
            if (!d.read(s, n, &b)) return fail(d.why);
            f.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
        }
        // Flushing brings out errors still hidden in the buffer, and an earlier failed write also
        // shows here, before success is reported.
        if (!f.flush()) return fail("cannot write " + a[2]);
        std::printf("read %u sectors\n", unsigned(d.sectors));
        return 0;
    }
    std::ifstream f(a[2], std::ios::binary);
    if (!f) return fail("cannot read " + a[2]);
    // The whole image is loaded, so its size can be checked before the first sector of the drive
    // changes.
    const bytes img((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (img.empty() || img.size() % sector) return fail(a[2] + " is not a whole number of 512-byte sectors");
    const uint64_t n = img.size() / sector;
    // The first test keeps the subtraction from wrapping below zero. On a drive of 1000 sectors,
    // 20 sectors at 990 are refused because only 10 are left.
    if (lba > d.sectors || n > d.sectors - lba) return fail(a[2] + " does not fit the drive at sector " + std::to_string(lba));
    for (uint32_t s = 0; s < n; s += chunk) {
        const uint32_t k = uint32_t(std::min<uint64_t>(chunk, n - s));
        // A failure part way leaves the earlier chunks written on the drive.
        if (!d.write(lba + s, img.data() + size_t(s) * sector, k)) return fail(d.why);
    }
    std::printf("wrote %u sectors at %u\n", unsigned(n), unsigned(lba));
    return 0;
}
