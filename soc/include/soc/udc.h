// The USB device controller (register layout in zq4/regs/udc.h, interrupt line 4, the cable on
// VIC0 line 0) and the USB host on the other end of the cable. No real host can attach here, so
// the host is a peer in this process that a test scripts: it plugs the cable, resets and
// enumerates the bus at full or high speed once the device connects, and runs the queued control
// and bulk transfers in order, one packet per bus step on the virtual clock, as the device's
// descriptors allow. What crossed the bus can be written as a pcap file in the Linux usbmon
// format (link type 220) for tshark.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "soc/board.h"

namespace soc {

enum class usb_speed { full, high };

// A transfer the host asked for and what came of it. status: 0 done, -32 the device stalled,
// -75 the device sent a packet longer than the endpoint's maximum (babble), -19 the device went
// away before the transfer ended, -110 a control transfer the device left unanswered for 5 s.
struct usb_transfer {
    // The direction of a data transfer; `type` says bulk, interrupt or isochronous.
    enum kind_t { control, bulk_out, bulk_in } kind;
    // USB transfer types as usbmon numbers them.
    enum type_t : uint8_t { isochronous = 0, interrupt = 1, control_type = 2, bulk = 3 };
    uint8_t ep = 0;                 // endpoint address, bit 7 IN
    uint8_t type = bulk;            // control transfers: control_type
    uint8_t setup[8] = {};          // control only
    std::vector<uint8_t> out;       // host to device
    uint32_t in_length = 0;         // bytes the host asks for (IN)
    bool zlp = true;                // bulk OUT: end a multiple of the packet size with a ZLP
    int status = 0;
    std::vector<uint8_t> in;        // device to host
    uint32_t packets = 0;           // data packets that crossed the bus, zero-length ones too
    uint32_t zero_length_packets = 0;
    // Isochronous IN: the packets to take, one per (micro)frame, and for each packet that came
    // the SOF field (frame and micro-frame) it came in and its length.
    uint32_t iso_packets = 0;
    std::vector<uint32_t> iso_frames, iso_lengths;
    std::function<void(const usb_transfer &)> on_done;   // runs when the transfer has finished
};
using usb_done_fn = std::function<void(const usb_transfer &)>;

// Cable in: VBUS on. When the device also connects (soft disconnect clear), the host resets the
// bus and enumerates at `speed` (full speed if the device allows only that).
void udc_host_plug(usb_speed speed);
void udc_host_unplug();
// The device is connected and the bus enumerated: the script runs.
bool udc_host_enumerated();
// The speed the bus runs at (meaningful once enumerated).
usb_speed udc_host_speed();

// Queue transfers; they run in order.
void udc_host_control(uint8_t request_type, uint8_t request, uint16_t value, uint16_t index,
                      uint16_t length, std::vector<uint8_t> out = {}, usb_done_fn done = {});
void udc_host_bulk_out(std::vector<uint8_t> data, bool zlp = true, usb_done_fn done = {}, uint8_t ep = 0x01);
void udc_host_bulk_in(uint32_t length, usb_done_fn done = {}, uint8_t ep = 0x81);
// Interrupt transfers on any endpoint (one packet of up to `length` bytes for IN).
void udc_host_interrupt_out(uint8_t ep, std::vector<uint8_t> data, usb_done_fn done = {});
void udc_host_interrupt_in(uint8_t ep, uint32_t length, usb_done_fn done = {});
// Isochronous IN: one packet in each of the next `packets` (micro)frames of `max_packet`
// bytes at most; a frame the device has nothing for gives no packet.
void udc_host_iso_in(uint8_t ep, uint32_t packets, uint32_t max_packet, usb_done_fn done = {});
// Isochronous OUT: `data` in packets of `max_packet` bytes, one per (micro)frame; a packet the
// device has no buffer for is lost, as on a real bus (iso_frames lists the frames that landed).
void udc_host_iso_out(uint8_t ep, std::vector<uint8_t> data, uint32_t max_packet, usb_done_fn done = {});
// SET_FEATURE / CLEAR_FEATURE(ENDPOINT_HALT) on an endpoint, answered by the controller.
void udc_host_halt(uint8_t ep, bool set, usb_done_fn done = {});
// The host resets the bus; without `enumerate` the speed handshake does not finish (the device
// stays in its default state).
void udc_host_bus_reset(bool enumerate = true);
// The host suspends the bus (no SOF: the device sees suspend after 3 ms idle) and resumes it.
void udc_host_suspend();
void udc_host_resume();

// Faults for tests.
// The IN descriptor that endpoint n (hardware) takes at its next poll demand stays DMA busy.
void udc_fault_in_desc_busy(unsigned hw_ep);
// The RX FIFO never drains: its empty bit reads 0 and its read port gives 0.
void udc_fault_rx_fifo_stuck(bool on);
// The interrupt line rises once with no status bit behind it.
void udc_fault_spurious_interrupt();
// Endpoint interrupts are held off the line until released (several then pend at once).
void udc_fault_hold_interrupts(bool on);
// The VBUS line reads low although the cable is in (a board without VBUS sensing).
void udc_fault_vbus_low(bool on);
// The micro-frame at which the frame number carries (0 normally; 8 restores it).
void udc_fault_sof_carry(unsigned uframe);
// Transfers finished (in order; one handed to its done function keeps no data) and still queued.
const std::vector<usb_transfer> &udc_host_done();
size_t udc_host_queued();
// The host forgets the transfers it queued and never began, as a host does whose device went
// away (else they wait for the next connection).
void udc_host_drop_queued();
// Writes every transfer from now on to a pcap file (false when it cannot be created).
bool udc_host_capture(const std::string &path);
void udc_host_capture_close();
// Serves the host peer on a Unix socket for a tool in another process (framing in
// soc/src/udc_socket.cpp); false when the socket cannot be made. Closed at board shutdown.
bool udc_host_serve(const std::string &socket_path);
// Closes that socket: a tool connected to it sees the connection end.
void udc_host_serve_close();

void udc_board_init(const board_config &cfg);
void udc_board_reset();
void udc_board_shutdown();

}  // namespace soc
