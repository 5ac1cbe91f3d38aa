// The host's side of the bulk-only transport for the USB tests: command block wrappers, the
// data stage and the status wrapper on the scripted host, whole units read and written in
// commands of 128 sectors (written from the BOT and SCSI specifications).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "usb_fixture.h"
#include "zq4/byteorder.h"

namespace usbtest {

// In one read (card images of tens of MB are compared many times over).
inline bytes read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) return {};
    bytes b(size_t(f.tellg()));
    f.seekg(0);
    f.read(reinterpret_cast<char *>(b.data()), std::streamsize(b.size()));
    if (!f) b.resize(size_t(f.gcount()));
    return b;
}
inline void write_file(const std::string &path, const bytes &b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}
inline int sh(const std::string &cmd) { return std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()); }

// ---- the initiator ----
struct csw_t {
    int transfer = 1;   // host status of the CSW read
    uint32_t signature = 0, tag = 0, residue = 0;
    uint8_t status = 0xff;
};
struct cmd_result {
    int cbw = 1, data = 1;
    bytes in;
    csw_t csw;
};

inline bytes make_cbw(uint32_t tag, uint32_t length, bool in, uint8_t lun, const bytes &cb) {
    bytes w(31, 0);
    wr_le32(w.data(), 0x43425355u);
    wr_le32(w.data() + 4, tag);
    wr_le32(w.data() + 8, length);
    w[12] = in ? 0x80 : 0x00;
    w[13] = lun;
    w[14] = uint8_t(cb.size());
    std::copy(cb.begin(), cb.end(), w.begin() + 15);
    return w;
}

inline bytes cdb10(uint8_t op, uint32_t lba, uint16_t count) {
    bytes c(10, 0);
    c[0] = op;
    wr_be32(c.data() + 2, lba);
    wr_be16(c.data() + 7, count);
    return c;
}

class BotHost : public Usb {
protected:
    uint32_t next_tag = 0x1000;

    int run_one(std::function<void(soc::usb_done_fn)> queue) {
        host_result r;
        queue(keep(&r));
        EXPECT_TRUE(host_idle(5000));
        return r.status;
    }
    void clear_halt(uint8_t ep) { run_one([&](soc::usb_done_fn d) { soc::udc_host_halt(ep, false, d); }); }

    // The host side of the bulk-only transport: CBW, data stage, CSW. A stalled data stage ends
    // with the halt cleared, as the BOT asks of a host.
    cmd_result command(const bytes &cb, uint32_t length, bool in, const bytes &out = {}, uint8_t lun = 0,
                       const bytes *raw_cbw = nullptr) {
        cmd_result r;
        const uint32_t tag = next_tag++;
        const bytes w = raw_cbw ? *raw_cbw : make_cbw(tag, length, in, lun, cb);
        r.cbw = run_one([&](soc::usb_done_fn d) { soc::udc_host_bulk_out(w, false, d); });
        if (r.cbw != 0) return r;
        if (length) {
            host_result h;
            if (in)
                soc::udc_host_bulk_in(length, keep(&h));
            else
                soc::udc_host_bulk_out(out, false, keep(&h));
            EXPECT_TRUE(host_idle(5000));
            r.data = h.status;
            r.in = h.in;
            if (h.status == -32) clear_halt(in ? 0x81 : 0x01);
        }
        host_result c;
        soc::udc_host_bulk_in(13, keep(&c));
        EXPECT_TRUE(host_idle(5000));
        if (c.status == -32) {
            clear_halt(0x81);
            soc::udc_host_bulk_in(13, keep(&c));
            EXPECT_TRUE(host_idle(5000));
        }
        r.csw.transfer = c.status;
        if (c.status == 0 && c.in.size() == 13) {
            r.csw.signature = rd_le32(c.in.data());
            r.csw.tag = rd_le32(c.in.data() + 4);
            r.csw.residue = rd_le32(c.in.data() + 8);
            r.csw.status = c.in[12];
        }
        return r;
    }

    void reset_recovery() {
        EXPECT_EQ(run_one([](soc::usb_done_fn d) { soc::udc_host_control(0x21, 0xff, 0, 0, 0, {}, d); }), 0);
        clear_halt(0x81);
        clear_halt(0x01);
    }

    bytes sense(uint8_t lun = 0) {
        const cmd_result r = command({0x03, 0, 0, 0, 18, 0}, 18, true, {}, lun);
        EXPECT_EQ(r.csw.status, 0);
        return r.in;
    }

    // Reads (or writes) a whole unit in commands of 128 sectors.
    bytes read_unit(uint32_t sectors, uint8_t lun = 0) {
        bytes all;
        for (uint32_t s = 0; s < sectors; s += 128) {
            const uint16_t n = uint16_t(std::min<uint32_t>(128, sectors - s));
            const cmd_result r = command(cdb10(0x28, s, n), n * 512u, true, {}, lun);
            EXPECT_EQ(r.data, 0);
            EXPECT_EQ(r.csw.status, 0);
            EXPECT_EQ(r.csw.residue, 0u);
            all.insert(all.end(), r.in.begin(), r.in.end());
        }
        return all;
    }
    void write_unit(const bytes &img, uint8_t lun = 0) {
        for (uint32_t s = 0; s < img.size() / 512; s += 128) {
            const uint16_t n = uint16_t(std::min<uint32_t>(128, uint32_t(img.size() / 512) - s));
            const bytes part(img.begin() + size_t(s) * 512, img.begin() + size_t(s + n) * 512);
            const cmd_result r = command(cdb10(0x2a, s, n), n * 512u, false, part, lun);
            EXPECT_EQ(r.data, 0);
            EXPECT_EQ(r.csw.status, 0);
        }
    }
};

}  // namespace usbtest
