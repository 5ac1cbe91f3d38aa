// The still-image class's board: the mass-storage drives' board (a FAT card image as D:) with
// class 9 installed and a PTP implementation of the test's over the card (objects are the
// files of its root, handles their indexes from 1, the thumbnail found in the JPEG's EXIF), and
// the PC's side: a PTP initiator on the scripted host (ISO 15740 and the USB still-image class
// definition: command, data and response containers, class requests).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "drive_fixture.h"
#include "usb/ptp.h"

namespace ptptest {
namespace {

using usbtest::bytes;
using usbtest::sh;

// ---- the test's PTP implementation over the card's root ----
struct card_objects {
    std::vector<std::string> names;   // 8.3 names, handle = index + 1
    bool read_only = false;
    std::string target;               // where SendObject writes
    uint32_t deleted_handle = 0, deleted_format = 0x12345678;
    int ends = 0;                     // end-of-transfer calls
    int fake_count = -1;              // a count the object-handles operation claims instead
    const ptp_device_info *info = nullptr;   // none: the responder's defaults
};
inline card_objects &objs() {
    static card_objects o;
    return o;
}

inline void scan() {
    objs().names.clear();
    ff_find fd{};
    for (int e = ff_fsfirst("D:\\*.*", 0x21, &fd); e == 0; e = ff_fsnext(&fd)) objs().names.push_back(fd.short_name.s);
}

inline std::string path_of(uint32_t h) { return "D:\\" + objs().names.at(h - 1); }
inline bool valid(uint32_t h) { return h >= 1 && h <= objs().names.size(); }

// The EXIF thumbnail of a JPEG: offset of its first byte in the file and its size (0 if none).
inline void exif_thumb(const std::string &path, uint32_t *offset, uint32_t *size) {
    *offset = *size = 0;
    ff_file *f = ff_fopen(path.c_str(), "r");
    if (!f) return;
    std::vector<uint8_t> b(65536);
    b.resize(ff_fread(b.data(), 1, UW(b.size()), f));
    ff_fclose(f);
    if (b.size() < 4 || b[0] != 0xff || b[1] != 0xd8) return;
    // The APP1 segment that holds the EXIF data, among the segments before the image.
    size_t seg = 2;
    while (seg + 10 < b.size() && b[seg] == 0xff && b[seg + 1] != 0xda) {
        if (b[seg + 1] == 0xe1 && memcmp(&b[seg + 4], "Exif\0\0", 6) == 0) break;
        seg += 2 + rd_be16(&b[seg + 2]);
    }
    if (seg + 10 >= b.size() || b[seg + 1] != 0xe1) return;
    const size_t tiff = seg + 10;
    const bool le = b[tiff] == 'I';
    auto u16 = [&](size_t o) -> uint32_t { return o + 2 > b.size() ? 0 : le ? rd_le16(&b[o]) : rd_be16(&b[o]); };
    auto u32 = [&](size_t o) -> uint32_t { return o + 4 > b.size() ? 0 : le ? rd_le32(&b[o]) : rd_be32(&b[o]); };
    const size_t ifd0 = tiff + u32(tiff + 4);
    const size_t ifd1 = tiff + u32(ifd0 + 2 + 12 * u16(ifd0));
    if (ifd1 == tiff) return;
    uint32_t off = 0, len = 0;
    for (uint32_t i = 0, n = u16(ifd1); i < n; i++) {
        const size_t e = ifd1 + 2 + 12 * i;
        if (u16(e) == 0x0201) off = u32(e + 8);
        if (u16(e) == 0x0202) len = u32(e + 8);
    }
    if (off && len) *offset = uint32_t(tiff + off), *size = len;
}

inline uint16_t jpeg_like(const std::string &n) {
    return n.size() > 4 && n.substr(n.size() - 4) == ".JPG" ? 0x3801 : 0x3000;
}

inline int ti_handles(uint32_t format, uint32_t parent, uint32_t *handles) {
    if (parent != 0 && parent != 0xffffffffu) return -6;
    if (objs().fake_count >= 0 && !handles) return objs().fake_count;
    uint32_t n = 0;
    for (uint32_t i = 0; i < objs().names.size(); i++) {
        if (format && jpeg_like(objs().names[i]) != format) continue;
        if (handles) handles[n] = i + 1;
        n++;
    }
    return int(n);
}

inline uint16_t ti_info(uint32_t storage, uint32_t h, ptp_object_info *i) {
    if (!valid(h)) return 0x2009;
    ff_stat s{};
    if (ff_fstat(path_of(h).c_str(), &s) != 0) return 0x2002;
    i->storage_id = storage;
    i->format = jpeg_like(objs().names[h - 1]);
    i->compressed_size = uint32_t(s.size);
    uint32_t off, len;
    exif_thumb(path_of(h), &off, &len);
    i->thumb_format = len ? 0x3808 : 0;
    i->thumb_size = len;
    ptp_string_set(&i->filename, objs().names[h - 1].c_str());
    ptp_string_set(&i->modification_date, "20261228T120000");
    return 0x2001;
}

inline int ti_file(uint32_t h, char name[PTP_NAME_MAX], ptp_object_file *f) {
    if (!valid(h)) return -7;
    ff_stat s{};
    if (ff_fstat(path_of(h).c_str(), &s) != 0) return -5;
    snprintf(name, PTP_NAME_MAX, "%s", path_of(h).c_str());
    f->size = uint32_t(s.size);
    exif_thumb(path_of(h), &f->thumb_offset, &f->thumb_size);
    return 0;
}

inline int ti_send_info(uint32_t storage, uint32_t parent, const uint8_t *d, uint32_t len, uint32_t out[3]) {
    if (objs().read_only) return -8;
    if (len < 53) return -1;
    char n[64];
    const uint32_t count = d[52];
    if (count == 0 || 53 + 2 * count > len) return -1;
    std::vector<uint16_t> w(count);
    for (uint32_t i = 0; i < count; i++) w[i] = uint16_t(rd_le16(d + 53 + 2 * i));
    ptp_narrow(w.data(), count, n, sizeof n);
    objs().target = std::string("D:\\") + n;
    out[0] = storage ? storage : 0x00010001u;
    out[1] = parent;
    out[2] = uint32_t(objs().names.size() + 1);
    return 0;
}

inline int ti_target(char name[PTP_NAME_MAX]) {
    if (objs().read_only) return -8;
    if (objs().target.empty()) return -1;
    snprintf(name, PTP_NAME_MAX, "%s", objs().target.c_str());
    return 0;
}

inline int ti_end() {
    objs().ends++;
    objs().target.clear();
    scan();
    return 0;
}

inline uint16_t ti_delete(uint32_t h, uint32_t format) {
    objs().deleted_handle = h, objs().deleted_format = format;
    if (h == 0xffffffffu) return 0x2001;
    if (!valid(h)) return 0x2009;
    if (objs().read_only) return 0x200d;
    const int r = ff_remove(path_of(h).c_str());
    scan();
    return r == 0 ? 0x2001 : 0x2002;
}

inline uint16_t ti_format(uint32_t, uint32_t) { return 0x2005; }

inline const ptp_device_info *ti_device_info() { return objs().info; }

inline const ptp_impl &test_impl() {
    static ptp_impl t{};
    t.device_info = ti_device_info;
    t.object_handles = ti_handles;
    t.object_info = ti_info;
    t.object_file = ti_file;
    t.send_object_info = ti_send_info;
    t.end_of_transfer = ti_end;
    t.object_target = ti_target;
    t.delete_object = ti_delete;
    t.format_store = ti_format;
    return t;
}

// ---- the initiator ----
struct reply {
    int data_status = 1;
    bytes data;             // the data container, header included
    uint16_t code = 0;      // response code (0: none came)
    uint32_t tid = 0;
    std::vector<uint32_t> params;
};

inline bytes container(uint16_t type, uint16_t code, uint32_t tid, const std::vector<uint32_t> &params,
                       const bytes &payload = {}) {
    bytes c(12 + 4 * params.size());
    wr_le32(c.data(), uint32_t(c.size() + payload.size()));
    wr_le16(c.data() + 4, type);
    wr_le16(c.data() + 6, code);
    wr_le32(c.data() + 8, tid);
    for (size_t i = 0; i < params.size(); i++) wr_le32(c.data() + 12 + 4 * i, params[i]);
    c.insert(c.end(), payload.begin(), payload.end());
    return c;
}

// A string of a dataset: count with the terminator, UTF-16LE characters.
inline void put_string(bytes &b, const std::string &s) {
    if (s.empty()) {
        b.push_back(0);
        return;
    }
    b.push_back(uint8_t(s.size() + 1));
    for (char c : s) b.push_back(uint8_t(c)), b.push_back(0);
    b.push_back(0), b.push_back(0);
}

struct reader {
    const bytes &b;
    size_t pos;
    bool ok = true;
    uint32_t get(size_t n) {
        if (pos + n > b.size()) {
            ok = false;
            return 0;
        }
        uint32_t v = 0;
        for (size_t i = 0; i < n; i++) v |= uint32_t(b[pos + i]) << (8 * i);
        pos += n;
        return v;
    }
    uint16_t u16() { return uint16_t(get(2)); }
    uint32_t u32() { return get(4); }
    uint64_t u64() { const uint64_t lo = u32(); return lo | uint64_t(u32()) << 32; }
    std::string str(uint32_t *count = nullptr) {
        const uint32_t n = get(1);
        if (count) *count = n;
        std::string s;
        for (uint32_t i = 0; i < n; i++) {
            const uint32_t c = u16();
            if (c) s += char(c);
        }
        return s;
    }
    std::vector<uint16_t> list() {
        std::vector<uint16_t> v(u32());
        for (auto &x : v) x = u16();
        return v;
    }
};

class Ptp : public usbtest::Drive {
protected:
    uint32_t tid = 0;

    void SetUp() override {
        Drive::SetUp();
        objs() = card_objects{};
    }
    void TearDown() override {
        if (HasFailure()) std::fprintf(stderr, "--- console seen by the test\n%s\n", out.c_str());
        Drive::TearDown();
    }

    // Runs the scenario for at most `ms` of virtual time.
    void scenario(std::function<void()> body, uint64_t ms = 120000) {
        start(std::move(body));
        run_ms(ms);
    }

    // A card holding JPEGs (cjpeg; the first with an EXIF thumbnail added by exiftool), files of
    // 10240 and 10241 bytes and a clip of `clip_kb` KiB.
    void make_object_card(uint32_t clip_kb = 300) {
        make_card(clip_kb > 2000 ? 131072 : 16384);
        ASSERT_EQ(sh("command -v cjpeg && command -v exiftool && command -v jpeginfo && command -v mcopy"), 0);
        auto ppm = [&](const std::string &path, uint32_t w, uint32_t h) {
            std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
            bytes b(s.begin(), s.end());
            for (uint32_t y = 0; y < h; y++)
                for (uint32_t x = 0; x < w; x++) b.push_back(uint8_t(x * 3)), b.push_back(uint8_t(y * 5)), b.push_back(uint8_t(x ^ y));
            usbtest::write_file(path, b);
        };
        ppm(dir / "big.ppm", 320, 240);
        ppm(dir / "small.ppm", 64, 48);
        ASSERT_EQ(sh("cd " + dir.path() + " && cjpeg -quality 85 big.ppm > A.JPG && cjpeg big.ppm > B.JPG && cjpeg small.ppm > t.jpg"
                     " && exiftool -q -overwrite_original '-ThumbnailImage<=t.jpg' A.JPG"), 0);
        bytes f(10241);
        for (size_t i = 0; i < f.size(); i++) f[i] = uint8_t(i * 7 + 1);
        usbtest::write_file(dir / "F10241.BIN", f);
        f.resize(10240);
        usbtest::write_file(dir / "F10240.BIN", f);
        ASSERT_EQ(sh("head -c " + std::to_string(clip_kb * 1024) + " /dev/urandom > " + (dir / "CLIP.MP4")), 0);
        for (const char *n : {"A.JPG", "B.JPG", "F10240.BIN", "F10241.BIN", "CLIP.MP4"})
            ASSERT_EQ(sh("mcopy -i " + img + " " + (dir / n) + " ::" + n), 0) << n;
    }

    // The handle of a file of the card's root.
    static uint32_t handle_of(const std::string &name) {
        for (uint32_t i = 0; i < objs().names.size(); i++)
            if (objs().names[i] == name) return i + 1;
        return 0;
    }

    // In the scenario task: the board with the card, class 9 started with the test's
    // implementation, the host plugged and the device configured.
    void ptp_up(bool with_impl = true) {
        ASSERT_NO_FATAL_FAILURE(board_up());
        scan();
        ptp_set_impl(with_impl ? &test_impl() : nullptr);
        sic_class_install();
        ASSERT_EQ(usbtest::usb_cmd(USB_CMD_START_SIC), 0);
        configured();
        ASSERT_TRUE(wait_for([&] { return seen("Start to run ptp control task"); }));
    }

    // The console text so far holds `s`.
    bool seen(const std::string &s) {
        text();
        return out.find(s) != std::string::npos;
    }

    usbtest::host_result bulk_out(const bytes &b, bool zlp = true) {
        usbtest::host_result r;
        soc::udc_host_bulk_out(b, zlp, usbtest::keep(&r));
        EXPECT_TRUE(wait_for([&] { return r.status != 1; }, 20000));
        return r;
    }
    usbtest::host_result bulk_in(uint32_t len) {
        usbtest::host_result r;
        soc::udc_host_bulk_in(len, usbtest::keep(&r));
        EXPECT_TRUE(wait_for([&] { return r.status != 1; }, 60000));
        return r;
    }
    void take_response(reply &r, const bytes &c) {
        if (c.size() < 12 || rd_le16(c.data() + 4) != PTP_CT_RESPONSE) return;
        r.code = uint16_t(rd_le16(c.data() + 6));
        r.tid = rd_le32(c.data() + 8);
        for (size_t o = 12; o + 4 <= c.size(); o += 4) r.params.push_back(rd_le32(c.data() + o));
    }

    // One transaction: the command, the host's data if any, the device's data if `in_len`,
    // then the response (a response that comes in the data's place ends it).
    reply transact(uint16_t code, const std::vector<uint32_t> &params, uint32_t in_len = 0, const bytes *out = nullptr,
                   uint32_t use_tid = 0xfffffffeu) {
        const uint32_t t = use_tid != 0xfffffffeu ? use_tid : ++tid;
        reply r;
        EXPECT_EQ(bulk_out(container(PTP_CT_COMMAND, code, t, params)).status, 0);
        if (out) {
            EXPECT_EQ(bulk_out(container(PTP_CT_DATA, code, t, {}, *out)).status, 0);
        }
        if (in_len) {
            const usbtest::host_result d = bulk_in(in_len);
            r.data_status = d.status;
            if (d.in.size() >= 12 && rd_le16(d.in.data() + 4) == PTP_CT_RESPONSE) {
                take_response(r, d.in);
                return r;
            }
            r.data = d.in;
        }
        take_response(r, bulk_in(512).in);
        return r;
    }
    reply open_session(uint32_t id = 1) { return transact(0x1002, {id}, 0, nullptr, 0); }

    static bytes payload(const reply &r) { return r.data.size() >= 12 ? bytes(r.data.begin() + 12, r.data.end()) : bytes{}; }

    // A class request on the control endpoint: the transfer's status and what came back.
    usbtest::host_result control(uint8_t type, uint8_t req, uint16_t length, const bytes &out = {}) {
        usbtest::host_result r;
        soc::udc_host_control(type, req, 0, 0, length, out, usbtest::keep(&r));
        EXPECT_TRUE(wait_for([&] { return r.status != 1; }, 10000));
        return r;
    }
    bytes cancel_data(uint32_t t, uint16_t code = 0x4001) {
        bytes d(6);
        wr_le16(d.data(), code);
        wr_le32(d.data() + 2, t);
        return d;
    }
    uint16_t device_status() {
        const usbtest::host_result r = control(0xa1, 0x67, 4);
        return r.in.size() >= 4 ? uint16_t(rd_le16(r.in.data() + 2)) : 0;
    }
};

}  // namespace
}  // namespace ptptest
