// Writer of the USB host's transfers as a pcap file with link type 220 (Linux usbmon, memory
// mapped form: a 64-byte header in front of each record's data), the form tshark and Wireshark
// read as "USB". Each transfer gives a submission record and a completion record with the same
// id, so that the dissector pairs a request with its answer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace soc {

struct usb_transfer;

class usb_pcap {
public:
    ~usb_pcap() { close(); }
    bool open(const std::string &path);
    void close();
    void submit(const usb_transfer &t, uint8_t address);
    void complete(const usb_transfer &t, uint8_t address);

private:
    void record(const usb_transfer &t, uint8_t address, bool submit);
    std::FILE *f_ = nullptr;
    uint64_t next_id_ = 1, cur_id_ = 0;
};

}  // namespace soc
