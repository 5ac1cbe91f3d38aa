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

}  // namespace soc::udc_wire
