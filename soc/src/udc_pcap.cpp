// pcap writer of the USB host peer (see udc_pcap.h). Fields are written little-endian one by
// one; the file's byte-order magic says so.
#include "udc_pcap.h"

#include <algorithm>
#include <vector>

#include "soc/clock.h"
#include "soc/udc.h"

namespace soc {
namespace {

// Turns USB transfers into records of a capture file. open() writes the file header, then submit()
// and complete() both go through record(), which builds the 64-byte header, the packet descriptors
// and the data in memory and appends them behind a per-record header. Only cur_id_ ties the two
// calls together, so a transfer's complete() has to come before the next submit().
constexpr uint32_t linktype_usb_linux_mmapped = 220;
constexpr uint32_t max_data = 65536;   // bytes of a record's data kept in the file
constexpr int einprogress = -115;

void put(std::vector<uint8_t> &b, uint64_t v, unsigned bytes) {
    for (unsigned i = 0; i < bytes; i++) b.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

bool usb_pcap::open(const std::string &path) {
    // Ends an earlier capture first. next_id_ is not set back, so ids keep rising from one file to
    // the next.
    close();
    f_ = std::fopen(path.c_str(), "wb");
    if (!f_) return false;
    std::vector<uint8_t> h;
    put(h, 0xa1b2c3d4u, 4);
    put(h, 2, 2);
    put(h, 4, 2);
    put(h, 0, 4);                   // time zone
    put(h, 0, 4);                   // accuracy
    put(h, max_data + 64, 4);       // snap length
    put(h, linktype_usb_linux_mmapped, 4);
    std::fwrite(h.data(), 1, h.size(), f_);
    return true;
}

void usb_pcap::close() {
    if (f_) std::fclose(f_);
    f_ = nullptr;
}

void usb_pcap::submit(const usb_transfer &t, uint8_t address) {
    cur_id_ = next_id_++;
    record(t, address, true);
}

void usb_pcap::complete(const usb_transfer &t, uint8_t address) { record(t, address, false); }

void usb_pcap::record(const usb_transfer &t, uint8_t address, bool submit) {
    if (!f_) return;
    const bool in = t.ep & 0x80;
    const std::vector<uint8_t> *data = nullptr;
    uint32_t urb_len = 0;
    if (submit) {
        urb_len = in ? t.in_length : uint32_t(t.out.size());
        // Payload is stored once, with the record where it becomes known: OUT bytes at submission,
        // IN bytes at completion.
        if (!in && !t.out.empty()) data = &t.out;
    } else {
        urb_len = in ? uint32_t(t.in.size()) : uint32_t(t.out.size());
        if (in && !t.in.empty()) data = &t.in;
    }
    const uint32_t cap = data ? std::min<uint32_t>(uint32_t(data->size()), max_data) : 0;
    // Isochronous: one descriptor per packet (asked for at submission, received at completion).
    const bool iso = t.type == usb_transfer::isochronous;
    const uint32_t ndesc = !iso ? 0 : submit ? t.iso_packets : uint32_t(t.iso_lengths.size());
    // Nothing has arrived yet, so the length is the room asked for: 8 packets of 192 bytes give
    // 1536.
    if (iso && submit && in) urb_len = t.iso_packets * t.in_length;
    std::vector<uint8_t> r;
    put(r, cur_id_, 8);
    put(r, submit ? 'S' : 'C', 1);
    put(r, t.type, 1);
    put(r, t.ep, 1);
    put(r, address, 1);
    put(r, 1, 2);                                                     // bus
    put(r, submit && t.kind == usb_transfer::control ? 0 : '-', 1);   // setup flag: 0 present
    put(r, data ? 0 : (in ? '<' : '>'), 1);                           // data flag: 0 present
    const sim_time ts = now();
    put(r, ts / sec, 8);
    put(r, uint32_t(ts % sec / us), 4);
    put(r, uint32_t(submit ? einprogress : t.status), 4);
    put(r, urb_len, 4);
    put(r, cap, 4);
    if (iso) {
        put(r, 0, 4);       // error count
        put(r, ndesc, 4);   // descriptors
    } else {
        for (unsigned i = 0; i < 8; i++) put(r, submit && t.kind == usb_transfer::control ? t.setup[i] : 0, 1);
    }
    put(r, iso ? 1 : 0, 4);                                                         // interval
    put(r, iso && !submit && !t.iso_frames.empty() ? t.iso_frames[0] >> 3 : 0, 4);   // start frame
    put(r, 0, 4);                                                                   // transfer flags
    put(r, ndesc, 4);
    uint32_t offset = 0;
    for (uint32_t i = 0; i < ndesc; i++) {
        const bool out = !(t.ep & 0x80);
        // OUT bytes left from packet i on; min() keeps the subtraction from wrapping once the data
        // has run out. 250 bytes in packets of 100 give lengths 100, 100 and 50.
        const uint32_t left = out ? uint32_t(t.out.size()) - std::min<uint32_t>(i * t.in_length, uint32_t(t.out.size())) : t.in_length;
        const uint32_t len = submit ? std::min<uint32_t>(t.in_length, left) : t.iso_lengths[i];
        put(r, 0, 4);   // status
        // Submitted packets lie at fixed strides, completed ones directly behind each other:
        // lengths 100, 0 and 60 give offsets 0, 100 and 100.
        put(r, submit ? i * t.in_length : offset, 4);
        put(r, len, 4);
        put(r, 0, 4);   // padding
        offset += len;
    }
    if (data) r.insert(r.end(), data->begin(), data->begin() + cap);
    std::vector<uint8_t> ph;
    put(ph, ts / sec, 4);
    put(ph, uint32_t(ts % sec / us), 4);
    // Stored and original length are equal; data cut at max_data shows only as cap being below
    // urb_len.
    put(ph, r.size(), 4);
    put(ph, r.size(), 4);
    std::fwrite(ph.data(), 1, ph.size(), f_);
    std::fwrite(r.data(), 1, r.size(), f_);
    std::fflush(f_);
}

}  // namespace soc
