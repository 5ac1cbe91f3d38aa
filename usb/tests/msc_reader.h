// The PC's reads of the USB benchmarks: READ(10) of 128 sectors with the data discarded, each
// command queued the moment the last one's status came, as a PC's driver does.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "bot_host.h"

namespace usbtest {

struct reader {
    uint32_t next = 0, sectors = 0, tag = 1;
    uint64_t end = 0;
    bool failed = false;
    std::atomic<bool> finished{false};
};
inline void queue_read(reader &r) {
    const uint16_t k = uint16_t(std::min<uint32_t>(128, r.sectors - r.next));
    soc::udc_host_bulk_out(make_cbw(r.tag++, k * 512u, true, 0, cdb10(0x28, r.next, k)), false, [](const soc::usb_transfer &) {});
    soc::udc_host_bulk_in(k * 512u, [&r, k](const soc::usb_transfer &t) {
        if (t.status != 0 || t.in.size() != k * 512u) r.failed = true;
    });
    soc::udc_host_bulk_in(13, [&r, k](const soc::usb_transfer &t) {
        if (t.status != 0 || t.in.size() != 13 || t.in[12] != 0) r.failed = true;
        r.next += k;
        if (r.failed || r.next >= r.sectors) {
            r.end = soc::now();
            r.finished = true;
        } else {
            queue_read(r);
        }
    });
}

}  // namespace usbtest
