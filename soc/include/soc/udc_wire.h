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
#include <unistd.h>

#include <cstddef>
#include <cstdint>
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

// A tool's request and the board's reply: the reply's status, its IN data into `in` (when
// given); -1000 when the connection is gone.
inline int32_t request(int fd, char op, const std::vector<uint8_t> &payload, std::vector<uint8_t> *in) {
    std::vector<uint8_t> req{uint8_t(op), 0, 0, 0, 0};
    put32(&req[1], uint32_t(payload.size()));
    req.insert(req.end(), payload.begin(), payload.end());
    uint8_t h[8];
    if (!write_all(fd, req.data(), req.size()) || !read_all(fd, h, 8)) return -1000;
    std::vector<uint8_t> data(get32(h + 4));
    if (!data.empty() && !read_all(fd, data.data(), data.size())) return -1000;
    if (in) *in = std::move(data);
    return int32_t(get32(h));
}

}  // namespace soc::udc_wire
