// zq-uvc: the PC's side of the camera's bulk webcam, over the board's USB host socket
// ("usb serve SOCKET"):
//   zq-uvc SOCKET grab N OUT.mjpeg [FRAME [INTERVAL]]
// commits MJPEG frame FRAME (default 1) at INTERVAL (100 ns units, default 333333) with a probe
// and a commit, then reads payloads from the video endpoint as a PC's UVC driver does: one bulk
// read of dwMaxPayloadTransferSize per payload, the header (2 or 12 bytes) stripped, a new frame
// when FID toggles, the frame's end at EOF. The N frames are written back to back to OUT (for
// ffprobe -f mjpeg), and one line a frame is printed: its number, bytes, FID, PTS and SCR (48 MHz
// units, the 12-byte header only) and SOF.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "soc/udc_wire.h"

namespace {

using bytes = std::vector<uint8_t>;
namespace wire = soc::udc_wire;
constexpr uint8_t ep_video = 0x81;
constexpr uint32_t max_payload = 1048576;   // the bulk commit's dwMaxPayloadTransferSize
constexpr uint8_t bfh_fid = 0x01, bfh_eof = 0x02, bfh_pts = 0x04, bfh_scr = 0x08, bfh_err = 0x40, bfh_eoh = 0x80;
constexpr uint32_t max_empty_reads = 200;

int fail(const std::string &why) {
    std::fprintf(stderr, "zq-uvc: %s\n", why.c_str());
    return 1;
}

// The 26-byte probe and commit control of UVC 1.0.
bytes probe(uint8_t frame, uint32_t interval) {
    bytes b(26, 0);
    b[2] = 1, b[3] = frame;
    wire::put32(&b[4], interval);
    b[12] = 0x10, b[13] = 0x27;   // quality 10000
    return b;
}

bool set_cur(wire::client &c, uint8_t selector, const bytes &data) {
    const bytes setup{0x21, 0x01, 0, selector, 1, 0, uint8_t(data.size()), 0};
    return c.control(setup, nullptr, data) == 0;
}

}  // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    uint32_t n = 0, frame = 1, interval = 333333;
    const bool ok = a.size() >= 4 && a.size() <= 6 && a[1] == "grab" && wire::parse_u32(a[2], &n) && n > 0 &&
                    (a.size() < 5 || (wire::parse_u32(a[4], &frame) && frame > 0 && frame < 256)) &&
                    (a.size() < 6 || (wire::parse_u32(a[5], &interval) && interval > 0));
    if (!ok) {
        std::fputs("usage: zq-uvc SOCKET grab N OUT.mjpeg [FRAME [INTERVAL]]\n", stderr);
        return 2;
    }
    wire::client c;
    bytes cfg;
    if (!c.connect(a[0])) return fail("cannot connect to " + a[0]);
    if (!c.configure(&cfg)) return fail("the device did not take its configuration");
    if (!set_cur(c, 1, probe(uint8_t(frame), interval)) || !set_cur(c, 2, probe(uint8_t(frame), interval)))
        return fail("the camera refused the probe or the commit");
    std::ofstream out(a[3], std::ios::binary | std::ios::trunc);
    if (!out) return fail("cannot write " + a[3]);
    bytes cur;
    int fid = -1;
    uint32_t got = 0, empty = 0;
    uint32_t pts = 0, scr = 0, sof = 0;
    auto finish = [&]() {
        if (cur.empty()) return;
        out.write(reinterpret_cast<const char *>(cur.data()), std::streamsize(cur.size()));
        std::printf("frame %u bytes %zu fid %d pts %u scr %u sof %u\n", got, cur.size(), fid, pts, scr, sof);
        got++;
        cur.clear();
    };
    while (got < n) {
        bytes p;
        const int32_t st = c.ep_in(ep_video, wire::type_bulk, max_payload, &p);
        if (st != 0) return fail("the video endpoint ended a read with status " + std::to_string(st));
        if (p.empty()) {
            if (++empty > max_empty_reads) return fail("no pictures come from the camera");
            continue;
        }
        empty = 0;
        const uint8_t len = p[0], info = p.size() > 1 ? p[1] : 0;
        if (len < 2 || len > p.size() || !(info & bfh_eoh)) return fail("a payload without a valid header");
        if (info & bfh_err) {
            cur.clear();   // the camera marked the frame bad
            continue;
        }
        const int f = info & bfh_fid;
        if (fid >= 0 && f != fid) finish();   // a new frame without an EOF before it
        if (got >= n) break;
        fid = f;
        size_t at = 2;
        if ((info & bfh_pts) && len >= at + 4) pts = wire::get32(&p[at]), at += 4;
        if ((info & bfh_scr) && len >= at + 6) scr = wire::get32(&p[at]), sof = uint32_t(p[at + 4] | p[at + 5] << 8);
        cur.insert(cur.end(), p.begin() + len, p.end());
        if (info & bfh_eof) finish();
    }
    if (!out.flush()) return fail("cannot write " + a[3]);
    std::printf("grabbed %u frames\n", got);
    return 0;
}
