// The USB download's device driver, seen from its exchange loop: a controller with endpoint 0
// served from the interrupt handler, and a bulk pair whose completions come through a ring.
#pragma once

#include <stdint.h>

namespace usbdl {

// One completion handed from the interrupt handler to the exchange loop.
struct completion {
    uint32_t state, ep, kind, buffer, length, progress[2];
};
inline constexpr uint32_t done_in = 0x10000u, done_out = 0x80000u;
inline constexpr unsigned ring_size = 10;

// Controller and endpoint 0 set-up, connection; masks and the handler on line 4.
void init_usb_hardware();
void init_usb_dev();
void disconnect();
// Bulk packet size of the enumerated speed (0 before enumeration).
uint32_t bulk_packet_size();
// Bulk OUT: one packet into buf (room for the packet size); returns its length.
uint32_t recv_packet(uint32_t buf);
// Bulk IN: len bytes (at most 0xffff) from buf, in packets of the packet size.
void send(uint32_t buf, uint32_t len);

}  // namespace usbdl
