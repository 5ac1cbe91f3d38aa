// zq-uvc: the PC's side of the camera's webcam, over the board's USB host socket
// ("usb serve SOCKET"):
//   zq-uvc SOCKET desc                          the configuration's descriptors, one a line
//   zq-uvc SOCKET probe FORMAT FRAME INTERVAL   probe and commit as a PC's driver negotiates
//                                               (GET_DEF, GET_MAX, GET_MIN, SET_CUR, GET_CUR of
//                                               the probe, SET_CUR of the commit), the result
//   zq-uvc SOCKET ctrl ENTITY SELECTOR get      a control's current value (video or audio class)
//   zq-uvc SOCKET ctrl ENTITY SELECTOR set VALUE
//   zq-uvc SOCKET grab N OUT.mjpeg [FRAME [INTERVAL]]
//   zq-uvc SOCKET listen MS OUT.raw             the microphone (UAC) for MS ms of micro-frames
// Written from the public class specifications (UVC 1.0, UAC 1.0). A refused request prints the
// camera's request error code (the VideoControl interface's error-code control).
// grab:
// enumerates the camera once it attaches (tried again for up to 10 s), asks for MJPEG frame FRAME
// (default 1) at INTERVAL (100 ns units, default 333333) with a probe, reads the camera's answer
// back (GET_CUR) and commits it (printing the committed format, frame and interval), then reads payloads from the video endpoint as a PC's UVC driver does: one bulk
// read of dwMaxPayloadTransferSize per payload, the header (2 or 12 bytes) stripped, a new frame
// when FID toggles, the frame's end at EOF. The N frames are written back to back to OUT (for
// ffprobe -f mjpeg), and one line a frame is printed: its number, bytes, FID, PTS and SCR (48 MHz
// units, the 12-byte header only) and SOF.
// listen:
// enumerates as grab does, finds the audio streaming interface (class 1, subclass 2) whose
// alternate setting has an isochronous IN endpoint, selects that setting (the camera starts its
// microphone), reads the endpoint in one isochronous transfer of 8 packets a millisecond (the
// high-speed micro-frames of MS ms), selects alternate setting 0 again (the camera stops) and
// writes the samples as they came (the format's PCM, for sox -t raw) to OUT. It prints the
// endpoint, the alternate setting and "heard N bytes".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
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
bytes probe_record(uint8_t frame, uint32_t interval) {
    bytes b(26, 0);
    b[2] = 1, b[3] = frame;
    wire::put32(&b[4], interval);
    b[12] = 0x10, b[13] = 0x27;   // quality 10000
    return b;
}

bool commit_set(wire::client &c, uint8_t selector, const bytes &data) {
    const bytes setup{0x21, 0x01, 0, selector, 1, 0, uint8_t(data.size()), 0};
    return c.control(setup, nullptr, data) == 0;
}

// Class requests (UVC 1.0 table A-8, UAC 1.0 table A-9 use the same codes).
constexpr uint8_t set_cur = 0x01, get_cur = 0x81, get_min = 0x82, get_max = 0x83, get_len = 0x85, get_def = 0x87;
constexpr uint8_t to_interface = 0x21, from_interface = 0xa1;
constexpr uint8_t vs_probe = 1, vs_commit = 2, vc_error_code = 2;
constexpr uint16_t probe_len = 26;   // the UVC 1.0 probe and commit record


uint32_t le(const bytes &b, size_t at, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n && at + i < b.size(); i++) v |= uint32_t(b[at + i]) << (8 * i);
    return v;
}

int32_t request(wire::client &c, uint8_t type, uint8_t req, uint8_t selector, uint16_t index, uint16_t len, bytes *in,
                const bytes &out = {}) {
    const bytes setup{type, req, 0, selector, uint8_t(index), uint8_t(index >> 8), uint8_t(len), uint8_t(len >> 8)};
    return c.control(setup, in, out);
}

// The camera's reason for the last refusal, as text.
std::string refusal(wire::client &c) {
    bytes e;
    if (request(c, from_interface, get_cur, vc_error_code, 0, 1, &e) != 0 || e.empty()) return "refused";
    static const char *const names[] = {"no error", "not ready", "wrong state", "power", "out of range",
                                        "invalid unit", "invalid control", "invalid request"};
    const unsigned code = e[0];
    return "refused (error " + std::to_string(code) + (code < 8 ? std::string(": ") + names[code] : "") + ")";
}

// ---- desc ----
std::string video_subtype(bool control, uint8_t s) {
    static const char *const vc[] = {"undefined", "header", "input terminal", "output terminal", "selector unit",
                                     "processing unit", "extension unit"};
    static const char *const vs[] = {"undefined", "input header", "output header", "still image frame", "uncompressed format",
                                     "uncompressed frame", "mjpeg format", "mjpeg frame", "", "", "mpeg2ts format", "",
                                     "dv format", "color matching", "", "", "frame-based format", "frame-based frame"};
    if (control) return s < 7 ? vc[s] : "subtype " + std::to_string(s);
    return s < 18 && *vs[s] ? vs[s] : "subtype " + std::to_string(s);
}

void print_desc(const bytes &cfg) {
    uint8_t cls = 0, sub = 0;
    for (size_t at = 0; at + 2 <= cfg.size();) {
        const uint8_t len = cfg[at], type = cfg[at + 1];
        if (len < 2 || at + len > cfg.size()) {
            std::printf("%4zu: a descriptor of length %u does not fit\n", at, unsigned(len));
            return;
        }
        const bytes d(cfg.begin() + long(at), cfg.begin() + long(at + len));
        std::printf("%4zu: ", at);
        switch (type) {
        case 2: std::printf("configuration wTotalLength %u, %u interfaces\n", le(d, 2, 2), unsigned(d[4])); break;
        case 4:
            cls = d[5], sub = d[6];
            std::printf("interface %u alternate %u, class 0x%02x subclass %u, %u endpoints\n", unsigned(d[2]), unsigned(d[3]),
                        unsigned(cls), unsigned(sub), unsigned(d[4]));
            break;
        case 5:
            std::printf("endpoint 0x%02x, %s, wMaxPacketSize %u\n", unsigned(d[2]),
                        (d[3] & 3) == 1 ? "isochronous" : (d[3] & 3) == 2 ? "bulk" : (d[3] & 3) == 3 ? "interrupt" : "control",
                        le(d, 4, 2));
            break;
        case 11: std::printf("interface association, first interface %u, %u interfaces\n", unsigned(d[2]), unsigned(d[3])); break;
        case 0x24:
            if (cls == 0x0e) {
                const bool control = sub == 1;
                std::printf("video %s %s", control ? "control" : "streaming", video_subtype(control, d[2]).c_str());
                if (control && d[2] == 1) std::printf(", bcdUVC %x.%02x, wTotalLength %u", unsigned(d[4]), unsigned(d[3]), le(d, 5, 2));
                if (control && d[2] >= 2 && d[2] <= 6 && len > 3) std::printf(", id %u", unsigned(d[3]));
                if (!control && d[2] == 1) std::printf(", wTotalLength %u", le(d, 4, 2));
                if (!control && (d[2] == 6 || d[2] == 4 || d[2] == 16) && len > 4)
                    std::printf(", format %u, %u frames", unsigned(d[3]), unsigned(d[4]));
                if (!control && (d[2] == 7 || d[2] == 5 || d[2] == 17) && len > 25) {
                    std::printf(", frame %u, %u x %u, interval %u", unsigned(d[3]), le(d, 5, 2), le(d, 7, 2), le(d, 21, 4));
                }
                std::printf("\n");
            } else if (cls == 1) {
                std::printf("audio %s subtype %u", sub == 1 ? "control" : "streaming", unsigned(d[2]));
                if (sub == 1 && d[2] == 1) std::printf(", bcdADC %x.%02x, wTotalLength %u", unsigned(d[4]), unsigned(d[3]), le(d, 5, 2));
                if (sub == 1 && d[2] >= 2 && d[2] <= 6) std::printf(", id %u", unsigned(d[3]));
                std::printf("\n");
            } else {
                std::printf("class-specific interface descriptor, length %u\n", unsigned(len));
            }
            break;
        case 0x25: std::printf("class-specific endpoint descriptor, length %u\n", unsigned(len)); break;
        default: std::printf("descriptor type 0x%02x, length %u\n", unsigned(type), unsigned(len)); break;
        }
        at += len;
    }
}

// ---- probe ----
void print_probe(const char *what, const bytes &p) {
    std::printf("%s: bmHint 0x%04x format %u frame %u interval %u quality %u max frame size %u max payload %u\n", what,
                le(p, 0, 2), le(p, 2, 1), le(p, 3, 1), le(p, 4, 4), le(p, 12, 2), le(p, 18, 4), le(p, 22, 4));
}

int probe(wire::client &c, uint32_t format, uint32_t frame, uint32_t interval) {
    bytes def, mx, mn, cur;
    const uint16_t vs = 1;   // the VideoStreaming interface
    if (request(c, from_interface, get_def, vs_probe, vs, probe_len, &def) != 0) return fail("GET_DEF of the probe " + refusal(c));
    print_probe("default", def);
    if (request(c, from_interface, get_max, vs_probe, vs, probe_len, &mx) != 0) return fail("GET_MAX of the probe " + refusal(c));
    print_probe("maximum", mx);
    if (request(c, from_interface, get_min, vs_probe, vs, probe_len, &mn) != 0) return fail("GET_MIN of the probe " + refusal(c));
    print_probe("minimum", mn);
    bytes want = def;
    want.resize(probe_len, 0);
    want[2] = uint8_t(format), want[3] = uint8_t(frame);
    for (int i = 0; i < 4; i++) want[4 + i] = uint8_t(interval >> (8 * i));
    if (request(c, to_interface, set_cur, vs_probe, vs, probe_len, nullptr, want) != 0) return fail("SET_CUR of the probe " + refusal(c));
    if (request(c, from_interface, get_cur, vs_probe, vs, probe_len, &cur) != 0) return fail("GET_CUR of the probe " + refusal(c));
    print_probe("probed", cur);
    if (request(c, to_interface, set_cur, vs_commit, vs, probe_len, nullptr, cur) != 0) return fail("SET_CUR of the commit " + refusal(c));
    print_probe("committed", cur);
    return 0;
}

// ---- ctrl ----
// The value length of a standard control (UVC 1.0 tables 4-10 to 4-14, UAC 1.0 5.2.2.4.3); 0
// for an extension unit, whose length the camera tells (GET_LEN).
uint16_t control_length(uint32_t entity, uint32_t selector) {
    static const uint8_t camera[] = {0, 1, 1, 1, 4, 1, 2, 2, 1, 2, 1, 2, 3, 8, 4, 2, 2, 1};
    static const uint8_t processing[] = {0, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 1, 4, 1, 2, 2, 1, 1, 1};
    if (entity == 1) return selector < sizeof camera ? camera[selector] : 0;
    if (entity == 5) return selector < sizeof processing ? processing[selector] : 0;
    if (entity == 9) return selector == 1 ? 1 : selector == 2 ? 2 : 0;
    return 0;
}

int ctrl(wire::client &c, uint32_t entity, uint32_t selector, bool set, uint32_t value) {
    const uint16_t index = uint16_t(entity << 8);   // entity in the high byte, interface 0
    uint16_t len = control_length(entity, selector);
    if (len == 0) {
        bytes l;
        if (request(c, from_interface, get_len, uint8_t(selector), index, 2, &l) != 0 || l.size() < 2)
            return fail("GET_LEN of entity " + std::to_string(entity) + " selector " + std::to_string(selector) + " " +
                        refusal(c));
        len = uint16_t(le(l, 0, 2));
        if (len == 0 || len > 64) return fail("the camera gives the control a length of " + std::to_string(len));
    }
    if (set) {
        bytes out(len, 0);
        for (uint16_t i = 0; i < len && i < 4; i++) out[i] = uint8_t(value >> (8 * i));
        if (request(c, to_interface, set_cur, uint8_t(selector), index, len, nullptr, out) != 0) return fail("SET_CUR " + refusal(c));
        std::printf("set %u\n", unsigned(value));
        return 0;
    }
    bytes in;
    if (request(c, from_interface, get_cur, uint8_t(selector), index, len, &in) != 0) return fail("GET_CUR " + refusal(c));
    if (len <= 4) {
        // Signed where the class says so: brightness and hue of the processing unit, the volume.
        const uint32_t v = le(in, 0, len);
        const bool is_signed = (entity == 5 && (selector == 2 || selector == 6)) || (entity == 9 && selector == 2);
        if (is_signed && len == 2) std::printf("%d\n", int(int16_t(v)));
        else std::printf("%u\n", unsigned(v));
        return 0;
    }
    for (uint8_t b : in) std::printf("%02x", b);
    std::printf("\n");
    return 0;
}

int usage() {
    std::fputs("usage: zq-uvc SOCKET desc | probe FORMAT FRAME INTERVAL | ctrl ENTITY SELECTOR get|set VALUE |\n"
               "       grab N OUT.mjpeg [FRAME [INTERVAL]] | listen MS OUT.raw\n",
               stderr);
    return 2;
}

// Enumerates the camera once it attaches (a camera still starting answers nothing yet): tried
// again for up to 10 s.
bool configure_when_attached(wire::client &c, bytes *cfg) {
    bool configured = c.configure(cfg);
    for (int tries = 0; !configured && tries < 100; tries++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        configured = c.configure(cfg);
    }
    return configured;
}

// ---- listen ----
struct audio_stream {
    uint8_t interface = 0, alternate = 0, ep = 0;
    uint32_t max_packet = 0;
};

// The first audio streaming interface's alternate setting with an isochronous IN endpoint.
bool audio_stream_of(const bytes &cfg, audio_stream *out) {
    constexpr uint8_t dt_interface = 4, dt_endpoint = 5, class_audio = 1, sub_streaming = 2;
    bool streaming = false;
    audio_stream a;
    for (size_t at = 0; at + 2 <= cfg.size() && cfg[at] >= 2; at += cfg[at]) {
        const uint8_t len = cfg[at], type = cfg[at + 1];
        if (at + len > cfg.size()) return false;
        if (type == dt_interface && len >= 9) {
            streaming = cfg[at + 5] == class_audio && cfg[at + 6] == sub_streaming;
            a.interface = cfg[at + 2], a.alternate = cfg[at + 3];
        }
        if (type == dt_endpoint && len >= 7 && streaming && (cfg[at + 2] & 0x80) && (cfg[at + 3] & 3) == 1) {
            a.ep = cfg[at + 2];
            a.max_packet = uint32_t(cfg[at + 4] | cfg[at + 5] << 8) & 0x7ff;
            *out = a;
            return true;
        }
    }
    return false;
}

int listen(const std::vector<std::string> &a) {
    uint32_t ms = 0;
    if (a.size() != 4 || !wire::parse_u32(a[2], &ms) || ms == 0 || ms > 600000) return usage();
    wire::client c;
    bytes cfg;
    if (!c.connect(a[0])) return fail("cannot connect to " + a[0]);
    if (!configure_when_attached(c, &cfg)) return fail("the device did not take its configuration");
    const uint32_t total = le(cfg, 2, 2);
    bytes all;
    if (total > cfg.size() && c.control({0x80, 6, 0, 2, 0, 0, uint8_t(total), uint8_t(total >> 8)}, &all) == 0) cfg = all;
    audio_stream s;
    if (!audio_stream_of(cfg, &s)) return fail("the camera has no audio streaming endpoint");
    constexpr uint8_t set_interface = 11;
    auto select = [&](uint8_t alt) { return c.control({0x01, set_interface, alt, 0, s.interface, 0, 0, 0}, nullptr) == 0; };
    if (!select(s.alternate)) return fail("the camera refused alternate setting " + std::to_string(s.alternate));
    std::printf("endpoint 0x%02x of %u bytes, interface %u alternate %u\n", unsigned(s.ep), unsigned(s.max_packet),
                unsigned(s.interface), unsigned(s.alternate));
    bytes in;
    const int32_t st = c.ep_in(s.ep, wire::type_iso, s.max_packet, &in, ms * 8);
    select(0);
    if (st != 0) return fail("the isochronous endpoint ended a read with status " + std::to_string(st));
    std::ofstream out(a[3], std::ios::binary | std::ios::trunc);
    if (!out || !out.write(reinterpret_cast<const char *>(in.data()), std::streamsize(in.size())) || !out.flush())
        return fail("cannot write " + a[3]);
    std::printf("heard %zu bytes\n", in.size());
    return in.empty() ? 1 : 0;
}

// desc, probe and ctrl.
int controls(const std::vector<std::string> &a) {
    using wire::parse_u32;
    uint32_t n[4] = {};
    bool set = false;
    if (a[1] == "desc") {
        if (a.size() != 2) return usage();
    } else if (a[1] == "probe") {
        if (a.size() != 5 || !parse_u32(a[2], &n[0]) || !parse_u32(a[3], &n[1]) || !parse_u32(a[4], &n[2]) || n[0] > 255 ||
            n[1] > 255)
            return usage();
    } else {
        set = a.size() == 6 && a[4] == "set";
        if (!((a.size() == 5 && a[4] == "get") || set) || !parse_u32(a[2], &n[0]) || !parse_u32(a[3], &n[1]) || n[0] > 255 ||
            n[1] > 255 || (set && !parse_u32(a[5], &n[2])))
            return usage();
    }
    wire::client c;
    bytes cfg;
    if (!c.connect(a[0])) return fail("cannot connect to " + a[0]);
    if (!c.configure(&cfg)) return fail("the device did not take its configuration");
    if (a[1] == "desc") {
        // The whole configuration: its first read gave wTotalLength.
        const uint32_t total = le(cfg, 2, 2);
        bytes all;
        if (total > cfg.size() && c.control({0x80, 6, 0, 2, 0, 0, uint8_t(total), uint8_t(total >> 8)}, &all) == 0) cfg = all;
        print_desc(cfg);
        return 0;
    }
    if (a[1] == "probe") return probe(c, n[0], n[1], n[2]);
    return ctrl(c, n[0], n[1], set, n[2]);
}

}  // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() >= 2 && (a[1] == "desc" || a[1] == "probe" || a[1] == "ctrl")) return controls(a);
    if (a.size() >= 2 && a[1] == "listen") return listen(a);
    uint32_t n = 0, frame = 1, interval = 333333;
    const bool ok = a.size() >= 4 && a.size() <= 6 && a[1] == "grab" && wire::parse_u32(a[2], &n) && n > 0 &&
                    (a.size() < 5 || (wire::parse_u32(a[4], &frame) && frame > 0 && frame < 256)) &&
                    (a.size() < 6 || (wire::parse_u32(a[5], &interval) && interval > 0));
    if (!ok) {
        return usage();
    }
    wire::client c;
    bytes cfg;
    if (!c.connect(a[0])) return fail("cannot connect to " + a[0]);
    // As a PC, the driver enumerates the camera once it has attached.
    if (!configure_when_attached(c, &cfg)) return fail("the device did not take its configuration");
    // As a PC's driver: the probe asked, the camera's answer read back and committed.
    bytes agreed;
    if (!commit_set(c, vs_probe, probe_record(uint8_t(frame), interval)) ||
        request(c, from_interface, get_cur, vs_probe, 1, probe_len, &agreed) != 0 || agreed.size() != probe_len ||
        !commit_set(c, vs_commit, agreed))
        return fail("the camera refused the probe or the commit");
    std::printf("committed format %u frame %u interval %u\n", unsigned(agreed[2]), unsigned(agreed[3]), le(agreed, 4, 4));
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
