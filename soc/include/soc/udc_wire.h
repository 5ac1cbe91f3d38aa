// The framing of the USB host peer served on a Unix socket ("usb serve SOCKET"), shared by the
// board's server and the host tools that connect to it. Little-endian throughout:
//   request: op (1 byte: 'C' control, 'O' bulk OUT, 'I' bulk IN, 'o' OUT and 'i' IN on any
//            endpoint, 'h' an endpoint halt), length (4), payload
//            C: the 8 SETUP bytes, then the OUT data; O: a ZLP flag byte, then the data;
//            I: the number of bytes to ask for (4);
//            o: endpoint address, transfer type (usbmon's: 1 interrupt, 3 bulk), ZLP flag, data;
//            i: endpoint address, transfer type (0 isochronous, 1 interrupt, 3 bulk), the bytes
//               to ask for (4; isochronous: per packet), the packets (4; isochronous only);
//            h: endpoint address, 1 set or 0 clear
//   reply:   status (4, signed; 0 done, as usb_transfer::status), length (4), the IN data
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace soc::udc_wire {

inline constexpr char op_control = 'C', op_bulk_out = 'O', op_bulk_in = 'I';
inline constexpr char op_ep_out = 'o', op_ep_in = 'i', op_halt = 'h';
inline constexpr uint8_t type_iso = 0, type_interrupt = 1, type_bulk = 3;
inline constexpr uint32_t max_payload = 64u << 20;

inline uint32_t get32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
inline void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

inline bool read_all(int fd, void *p, size_t n) {
    auto *b = static_cast<uint8_t *>(p);
    while (n) {
        const ssize_t r = ::read(fd, b, n);
        if (r <= 0) return false;
        b += r, n -= size_t(r);
    }
    return true;
}
inline bool write_all(int fd, const void *p, size_t n) {
    auto *b = static_cast<const uint8_t *>(p);
    while (n) {
        const ssize_t r = ::send(fd, b, n, MSG_NOSIGNAL);
        if (r <= 0) return false;
        b += r, n -= size_t(r);
    }
    return true;
}

// A tool's number argument: decimal, or hexadecimal after 0x; false unless it is all number and
// fits in 32 bits.
inline bool parse_u32(const std::string &s, uint32_t *v) {
    char *end = nullptr;
    const unsigned long long x = std::strtoull(s.c_str(), &end, 0);
    if (s.empty() || *end || x > 0xffffffffull) return false;
    *v = uint32_t(x);
    return true;
}

// A request's status when the board closed the connection.
constexpr int32_t request_closed = -1000;

// A tool's request and the board's reply: the reply's status, its IN data into `in` (when
// given); -1000 when the connection is gone.
inline int32_t request(int fd, char op, const std::vector<uint8_t> &payload, std::vector<uint8_t> *in) {
    std::vector<uint8_t> req{uint8_t(op), 0, 0, 0, 0};
    put32(&req[1], uint32_t(payload.size()));
    req.insert(req.end(), payload.begin(), payload.end());
    uint8_t h[8];
    if (!write_all(fd, req.data(), req.size()) || !read_all(fd, h, 8)) return request_closed;
    std::vector<uint8_t> data(get32(h + 4));
    if (!data.empty() && !read_all(fd, data.data(), data.size())) return request_closed;
    if (in) *in = std::move(data);
    return int32_t(get32(h));
}

// A host tool's end of the socket: one request at a time, its status (as usb_transfer::status,
// or -1000 when the board closed the connection) and the IN data.
class client {
public:
    using bytes = std::vector<uint8_t>;
    static constexpr int32_t closed = request_closed;
    ~client() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connect(const std::string &path) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        if (path.size() >= sizeof a.sun_path) return false;
        std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    int32_t request(char op, const bytes &payload, bytes *in) { return udc_wire::request(fd_, op, payload, in); }
    int32_t control(const bytes &setup, bytes *in, const bytes &out = {}) {
        bytes p = setup;
        p.insert(p.end(), out.begin(), out.end());
        return request(op_control, p, in);
    }
    int32_t ep_out(uint8_t ep, uint8_t type, const bytes &data, bool zlp = false) {
        bytes p{ep, type, uint8_t(zlp ? 1 : 0)};
        p.insert(p.end(), data.begin(), data.end());
        return request(op_ep_out, p, nullptr);
    }
    int32_t ep_in(uint8_t ep, uint8_t type, uint32_t len, bytes *in, uint32_t packets = 0) {
        bytes p(10, 0);
        p[0] = ep, p[1] = type;
        put32(&p[2], len);
        put32(&p[6], packets);
        return request(op_ep_in, p, in);
    }
    int32_t halt(uint8_t ep, bool set) { return request(op_halt, {ep, uint8_t(set ? 1 : 0)}, nullptr); }
    // Addresses and configures the device; the configuration descriptor in `config`.
    bool configure(bytes *config) {
        bytes dev;
        return control({0x80, 6, 0, 1, 0, 0, 18, 0}, &dev) == 0 && control({0, 5, 2, 0, 0, 0, 0, 0}, nullptr) == 0 &&
               control({0x80, 6, 0, 2, 0, 0, 255, 0}, config) == 0 && control({0, 9, 1, 0, 0, 0, 0, 0}, nullptr) == 0;
    }

private:
    int fd_ = -1;
};

}  // namespace soc::udc_wire
