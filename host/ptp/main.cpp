// zq-ptp: lists, fetches, sends and deletes the objects of a simulated camera's still-image
// class, as a PC's PTP driver would, over the board's USB host socket ("usb serve SOCKET").
//   zq-ptp SOCKET info | ls | get HANDLE OUT | thumb HANDLE OUT | partial HANDLE OFFSET LENGTH OUT
//                 | put FILE | rm HANDLE
// A PTP initiator written from ISO 15740 and the USB Still Image Capture Device Definition.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

// The container types carried at bytes 4 and 5 of each PTP container: run() sends types 1 and 2
// and tells a data phase from a response by them.
constexpr uint16_t type_command = 1, type_data = 2, type_response = 3;
constexpr uint16_t rc_ok = 0x2001;
// 1 MiB per bulk IN request. read_container() compares the size of a part with it to tell a read
// that was filled from one the device ended early.
constexpr uint32_t read_unit = 1u << 20;

uint16_t get16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

struct reply {
    // Stays 0 until a response container has been read, so 0 means that the transaction broke off;
    // failed() relies on this to choose its message.
    uint16_t code = 0;
    std::vector<uint32_t> params;
    bytes data;   // the data phase's payload
};

// One connection and one PTP session. open() must succeed before run() is of use, since it finds
// the socket and both bulk endpoints; run() then carries whole transactions one at a time.
class initiator {
public:
    ~initiator() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The first failure recorded by fail(); empty while nothing has gone wrong.
    std::string why;

    bool open(const std::string &path) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // The comparison is >= because sun_path must also hold the terminating zero that strcpy
        // writes.
        if (path.size() >= sizeof a.sun_path) return fail("socket path too long");
        std::strcpy(a.sun_path, path.c_str());
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return fail("cannot connect to " + path);
        bytes dev, cfg;
        // Enumeration as a host does it: device descriptor (18 bytes), SET_ADDRESS 2, up to 255
        // bytes of the configuration descriptor, SET_CONFIGURATION 1. The && chain stops at the
        // first refused request, for which control() has already recorded the reason.
        if (!control({0x80, 6, 0, 1, 0, 0, 18, 0}, &dev) || !control({0, 5, 2, 0, 0, 0, 0, 0}, nullptr) ||
            !control({0x80, 6, 0, 2, 0, 0, 255, 0}, &cfg) || !control({0, 9, 1, 0, 0, 0, 0, 0}, nullptr))
            return false;
        // The first interface must be a still-image capture device (class 6, subclass 1, PTP).
        bool sic = false;
        // Walks the descriptors by their own length byte. A length below 2 ends the walk, as it
        // could not cover its own length and type bytes and a zero would loop for ever.
        for (size_t i = 0; i + 2 <= cfg.size() && cfg[i] >= 2; i += cfg[i]) {
            const uint8_t *d = &cfg[i];
            if (d[1] == 4 && cfg.size() >= i + 9) sic = d[5] == 0x06 && d[6] == 0x01 && d[7] == 0x01;
            // Bulk endpoints only (attribute bits 0 and 1 equal to 2). Bit 7 of the address gives
            // the direction: 0x81 goes to in_, 0x02 to out_.
            if (d[1] == 5 && cfg.size() >= i + 7 && (d[3] & 3) == 2) (d[2] & 0x80 ? in_ : out_) = d[2];
            // The packet size is little-endian: bytes 0x00 0x02 give 512.
            if (d[1] == 5 && cfg.size() >= i + 7 && (d[3] & 3) == 2) max_packet_ = uint32_t(d[4] | d[5] << 8);
        }
        if (!sic || !in_ || !out_) return fail("the device is no still-image capture device");
        // The class needs a moment to start its responder after the configuration.
        for (int i = 0; i < 50; i++) {
            // OpenSession with session number 1. Each attempt is a whole transaction with a new
            // transaction number, and 50 attempts 20 ms apart give the responder about a second.
            const reply r = run(0x1002, {1}, false, nullptr, 0);
            // 0x201e says that a session is already open, which is just as usable. A run of this
            // tool that ended on an error has not closed its session.
            if (r.code == rc_ok || r.code == 0x201e) return true;
            ::usleep(20000);
        }
        return fail("OpenSession failed");
    }

    void close_session() { run(0x1003, {}, false); }

    // One transaction; `in` when the device has a data phase, `out` the host's data.
    reply run(uint16_t code, const std::vector<uint32_t> &params, bool in, const bytes *out = nullptr,
              uint32_t use_tid = 0xffffffffu) {
        // A result with code 0 goes back from every early return below.
        reply r;
        // 0xffffffff stands for no number given: the next one of the counter is taken. Another
        // value is sent as it is and leaves the counter alone.
        const uint32_t tid = use_tid != 0xffffffffu ? use_tid : tid_++;
        if (bulk_out(container(type_command, code, tid, params)) != 0) {
            fail("the device refused the command");
            return r;
        }
        // The host's data phase repeats the operation code and transaction number of its command
        // and comes before the response is read.
        if (out && bulk_out(container(type_data, code, tid, {}, out)) != 0) {
            fail("the device refused the data");
            return r;
        }
        bytes c;
        if (in) {
            if (!read_container(&c)) return r;
            // A device that refuses an operation may skip the data phase and answer at once. Then
            // c already holds the response, is not cleared, and no second read is made.
            if (c.size() >= 12 && get16(&c[4]) == type_data) {
                // Only the payload after the 12-byte header is kept. Clearing c makes the next
                // step fetch the response container.
                r.data.assign(c.begin() + 12, c.end());
                c.clear();
            }
        }
        if (c.empty() && !read_container(&c)) return r;
        if (c.size() < 12 || get16(&c[4]) != type_response) {
            fail("no response container");
            return r;
        }
        r.code = get16(&c[6]);
        // Response parameters are as many whole 32-bit words as follow the header; a 24-byte
        // response has (24 - 12) / 4 = 3.
        for (size_t o = 12; o + 4 <= c.size(); o += 4) r.params.push_back(wire::get32(&c[o]));
        return r;
    }

private:
    int fd_ = -1;
    // 0 means not found yet, which open() checks after walking the descriptors.
    uint8_t in_ = 0, out_ = 0;
    uint32_t max_packet_ = 512;
    uint32_t tid_ = 1;

    bool fail(const std::string &w) {
        // Keeps the first reason, the one nearest the cause, when callers further up add a more
        // general one. Returning false lets a caller record and leave in one statement.
        if (why.empty()) why = w;
        return false;
    }

    static bytes container(uint16_t type, uint16_t code, uint32_t tid, const std::vector<uint32_t> &params,
                           const bytes *payload = nullptr) {
        bytes c(12 + 4 * params.size());
        // The length field counts the header, the parameters and the payload: OpenSession with its
        // one parameter is 12 + 4 = 16 bytes.
        const size_t len = c.size() + (payload ? payload->size() : 0);
        wire::put32(&c[0], uint32_t(len));
        c[4] = uint8_t(type), c[5] = 0, c[6] = uint8_t(code), c[7] = uint8_t(code >> 8);
        wire::put32(&c[8], tid);
        for (size_t i = 0; i < params.size(); i++) wire::put32(&c[12 + 4 * i], params[i]);
        if (payload) c.insert(c.end(), payload->begin(), payload->end());
        return c;
    }

    // A whole container from the bulk IN pipe: its declared length, in reads of up to 1 MiB; a
    // container that ends on a packet boundary is followed by a zero-length packet.
    bool read_container(bytes *c) {
        c->clear();
        bool last_full = false;
        for (;;) {
            bytes part;
            const int32_t st = bulk_in(read_unit, &part);
            if (st != 0) return fail("bulk IN failed with status " + std::to_string(st));
            c->insert(c->end(), part.begin(), part.end());
            // A part of exactly read_unit bytes may have been cut off by the request's size, so
            // more can follow; a smaller part means the device ended the transfer.
            last_full = part.size() == read_unit;
            // The declared length can be read only once the 12-byte header is there. An empty part
            // before any data is passed over and the read repeated.
            if (c->size() < 12) {
                if (!last_full && !c->empty()) return fail("a container shorter than its header");
                if (c->empty()) continue;
            }
            const uint32_t len = wire::get32(c->data());
            // 0xffffffff marks a length the device did not know beforehand; such a container ends
            // with the first part that is not full.
            if (len != 0xffffffffu && c->size() >= len) break;
            if (!last_full) break;   // the device ended the transfer (length unknown or short)
        }
        // With 512-byte packets, a container of 1048576 bytes fills the read exactly and ends on a
        // packet boundary. Its zero-length packet is still waiting and is taken here, or the next
        // container's read would meet it first.
        if (last_full && c->size() % max_packet_ == 0) {
            bytes zlp;
            bulk_in(max_packet_, &zlp);
        }
        return true;
    }

    int32_t request(char op, const bytes &payload, bytes *in) {
        const int32_t st = wire::request(fd_, op, payload, in);
        // Recorded here, before control() or read_container() add their status message, so that
        // the lost connection is the reason shown.
        if (st == -1000) fail("the board closed the connection");
        return st;
    }
    bool control(const bytes &setup, bytes *in) {
        const int32_t st = request(wire::op_control, setup, in);
        return st == 0 ? true : fail("control request failed with status " + std::to_string(st));
    }
    int32_t bulk_out(const bytes &data) {
        bytes p{out_, wire::type_bulk, 1};
        p.insert(p.end(), data.begin(), data.end());
        return request(wire::op_ep_out, p, nullptr);
    }
    int32_t bulk_in(uint32_t len, bytes *in) {
        bytes p{in_, wire::type_bulk, 0, 0, 0, 0, 0, 0, 0, 0};
        // The wanted length goes in little-endian at bytes 2 to 5, after the endpoint address and
        // the transfer type.
        wire::put32(&p[2], len);
        return request(wire::op_ep_in, p, in);
    }
};

// Reads a PTP dataset field by field from the front. It holds a reference, so the bytes must
// outlive it.
struct reader {
    const bytes &b;
    size_t pos = 0;
    // Little-endian, n up to 4. Past the end the missing bytes count as 0, so a short dataset
    // yields zeros and empty strings instead of a read outside the buffer.
    uint32_t get(size_t n) {
        uint32_t v = 0;
        for (size_t i = 0; i < n && pos < b.size(); i++) v |= uint32_t(b[pos++]) << (8 * i);
        return v;
    }
    // A PTP string is a count byte and that many 16-bit units, the closing zero included: 03 41 00
    // 42 00 00 00 gives "AB". Zero units are dropped and units from 0x80 up become '?'.
    std::string str() {
        const uint32_t n = get(1);
        std::string s;
        for (uint32_t i = 0; i < n; i++) {
            const uint32_t c = get(2);
            if (c) s += c < 0x80 ? char(c) : '?';
        }
        return s;
    }
    uint32_t list_count() {
        const uint32_t n = get(4);
        // Skips the 16-bit elements of the list. 2ull keeps the product from wrapping in 32 bits,
        // and a position beyond the end makes later reads return 0.
        pos += 2ull * n;
        return n;
    }
};

using soc::udc_wire::parse_u32;

int fail(const std::string &why) {
    std::fprintf(stderr, "zq-ptp: %s\n", why.c_str());
    return 1;
}

int failed(const char *what, const reply &r, const std::string &why) {
    // Without a response code the transport failed and why explains it; otherwise the device's own
    // code is printed.
    if (r.code == 0) return fail(why);
    std::fprintf(stderr, "zq-ptp: %s answered 0x%04x\n", what, unsigned(r.code));
    return 1;
}

bool write_out(const std::string &path, const bytes &b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
    // The flush brings out errors of buffered writes before the result is taken. A file that could
    // not be opened also gives false, as the stream is already in a failed state.
    return bool(f.flush());
}

}  // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    const char *usage =
        "usage: zq-ptp SOCKET info | ls | get HANDLE OUT | thumb HANDLE OUT | partial HANDLE OFFSET LENGTH OUT"
        " | put FILE | rm HANDLE\n";
    uint32_t h = 0, offset = 0, length = 0;
    const size_t n = a.size();
    const std::string cmd = n >= 2 ? a[1] : "";
    // The counts include the socket path and the command. parse_u32 runs only behind the matching
    // command and fills h, offset and length on the way; a number that does not parse leads to the
    // usage text and exit status 2.
    const bool ok_args = (n == 2 && (cmd == "info" || cmd == "ls")) ||
                         (n == 4 && (cmd == "get" || cmd == "thumb") && parse_u32(a[2], &h)) ||
                         (n == 6 && cmd == "partial" && parse_u32(a[2], &h) && parse_u32(a[3], &offset) &&
                          parse_u32(a[4], &length)) ||
                         (n == 3 && cmd == "put") || (n == 3 && cmd == "rm" && parse_u32(a[2], &h));
    if (!ok_args) {
        std::fputs(usage, stderr);
        return 2;
    }
    initiator d;
    if (!d.open(a[0])) return fail(d.why);
    int rc = 0;
    if (cmd == "info") {
        const reply r = d.run(0x1001, {}, true);
        if (r.code != rc_ok) return failed("GetDeviceInfo", r, d.why);
        reader rd{r.data};
        // Skips the fixed fields and the vendor text ahead of the operation list; their order and
        // widths must match the dataset.
        rd.get(2), rd.get(4), rd.get(2), rd.str(), rd.get(2);
        // The reads follow one another in declaration order, so these two declarations may not be
        // swapped.
        const uint32_t ops = rd.list_count(), events = rd.list_count();
        // The device properties and the capture formats, which are not shown.
        rd.list_count(), rd.list_count();
        const uint32_t formats = rd.list_count();
        const std::string maker = rd.str(), model = rd.str(), version = rd.str(), serial = rd.str();
        const reply s = d.run(0x1004, {}, true);
        if (s.code != rc_ok) return failed("GetStorageIDs", s, d.why);
        reader sr{s.data};
        std::printf("%s %s %s serial %s: %u operations, %u events, %u image formats, %u storages\n", maker.c_str(),
                    model.c_str(), version.c_str(), serial.c_str(), unsigned(ops), unsigned(events), unsigned(formats),
                    unsigned(sr.get(4)));
    } else if (cmd == "ls") {
        // 0xffffffff asks for the objects of all storages.
        const reply r = d.run(0x1007, {0xffffffffu}, true);
        if (r.code != rc_ok) return failed("GetObjectHandles", r, d.why);
        reader rd{r.data};
        const uint32_t count = rd.get(4);
        for (uint32_t i = 0; i < count; i++) {
            const uint32_t handle = rd.get(4);
            const reply info = d.run(0x1008, {handle}, true);
            if (info.code != rc_ok) return failed("GetObjectInfo", info, d.why);
            reader ir{info.data};
            ir.get(4);
            const uint32_t format = ir.get(2);
            ir.get(2);
            const uint32_t size = ir.get(4);
            // The file name follows the 52 bytes of fixed fields, so the thumbnail and image
            // fields between are jumped over.
            ir.pos = 52;
            std::printf("%u\t0x%04x\t%u\t%s\n", unsigned(handle), unsigned(format), unsigned(size), ir.str().c_str());
        }
    } else if (cmd == "get" || cmd == "thumb" || cmd == "partial") {
        const uint16_t op = cmd == "get" ? 0x1009 : cmd == "thumb" ? 0x100a : 0x101b;
        const std::vector<uint32_t> p = cmd == "partial" ? std::vector<uint32_t>{h, offset, length} : std::vector<uint32_t>{h};
        const reply r = d.run(op, p, true);
        if (r.code != rc_ok) return failed(cmd.c_str(), r, d.why);
        // OUT is the last argument of all three commands, whatever their count.
        if (!write_out(a[n - 1], r.data)) return fail("cannot write " + a[n - 1]);
        std::printf("%zu bytes\n", r.data.size());
    } else if (cmd == "put") {
        std::ifstream f(a[2], std::ios::binary);
        if (!f) return fail("cannot read " + a[2]);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const bytes obj((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::string base = a[2].substr(a[2].find_last_of('/') == std::string::npos ? 0 : a[2].find_last_of('/') + 1);
        // The count byte below must hold the length plus the closing zero: at most 200 + 1 = 201,
        // within 255.
        if (base.size() > 200) base.resize(200);
        bytes info(52, 0);
        wire::put32(&info[8], uint32_t(obj.size()));
        info[4] = 0x00, info[5] = 0x30;   // undefined format
        info.push_back(uint8_t(base.size() + 1));
        for (char c : base) info.push_back(uint8_t(c)), info.push_back(0);
        // The first two zeros are the name's closing unit, already counted above; the other three
        // are the counts of three empty strings. "a.jpg" thus has count 6 and 12 bytes of units.
        info.insert(info.end(), {0, 0, 0, 0, 0});
        const reply si = d.run(0x100c, {0, 0}, false, &info);
        if (si.code != rc_ok) return failed("SendObjectInfo", si, d.why);
        // Takes no parameters: the object belongs to the SendObjectInfo just accepted, so no other
        // operation may come between the two.
        const reply so = d.run(0x100d, {}, false, &obj);
        if (so.code != rc_ok) return failed("SendObject", so, d.why);
        // The third response parameter of SendObjectInfo is the new object's handle; 0 is printed
        // when the device sent fewer.
        std::printf("sent %zu bytes as handle %u\n", obj.size(), unsigned(si.params.size() > 2 ? si.params[2] : 0));
    } else {
        const reply r = d.run(0x100b, {h}, false);
        if (r.code != rc_ok) return failed("DeleteObject", r, d.why);
        std::printf("deleted %u\n", unsigned(h));
    }
    d.close_session();
    return rc;
}
