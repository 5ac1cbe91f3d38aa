// zq-usbiso: the host program of the camera's isochronous test class, over the board's USB host
// socket ("usb serve SOCKET"):
//   zq-usbiso SOCKET ALTERNATE FRAMES [full]
// selects the alternate setting of interface 0, waits for the stream, then reads one packet in
// each of FRAMES (micro)frames from the class's isochronous IN endpoint and reports the bytes, the
// bytes per second of the bus's time (FRAMES micro-frames of 125 us at high speed, frames of 1 ms
// with "full", as the camera was plugged) and whether the words continue the class's counting
// pattern (word i of 76800 holds i) without a gap. Exit status 1 when nothing came or a word
// broke the pattern.
#include <cstdio>
#include <string>
#include <vector>

#include "soc/udc_wire.h"
#include "usb/vendor.h"

namespace {

using bytes = std::vector<uint8_t>;
namespace wire = soc::udc_wire;
constexpr uint32_t pattern_words = USB_ISO_PATTERN_SIZE / 4;
constexpr int stream_tries = 3000;   // 16 frames a try: the class sends again a second after a change

int fail(const std::string &why) {
    std::fprintf(stderr, "zq-usbiso: %s\n", why.c_str());
    return 1;
}

// The isochronous IN endpoint of interface 0's alternate setting `alt`: its address and packet size.
bool endpoint_of(const bytes &cfg, uint32_t alt, uint8_t *ep, uint32_t *max_packet) {
    bool in_alt = false;
    for (size_t at = 0; at + 2 <= cfg.size() && cfg[at] >= 2; at += cfg[at]) {
        const uint8_t len = cfg[at], type = cfg[at + 1];
        if (at + len > cfg.size()) return false;
        if (type == 4 && len >= 9) in_alt = cfg[at + 2] == 0 && cfg[at + 3] == alt;
        if (type == 5 && len >= 7 && in_alt && (cfg[at + 2] & 0x80) && (cfg[at + 3] & 3) == 1) {
            *ep = cfg[at + 2];
            *max_packet = uint32_t(cfg[at + 4] | cfg[at + 5] << 8) & 0x7ff;
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    uint32_t alt = 0, frames = 0;
    const bool ok = (a.size() == 3 || (a.size() == 4 && a[3] == "full")) && wire::parse_u32(a[1], &alt) && alt < 256 &&
                    wire::parse_u32(a[2], &frames) && frames > 0 && frames <= 1000000;
    if (!ok) {
        std::fputs("usage: zq-usbiso SOCKET ALTERNATE FRAMES [full]\n", stderr);
        return 2;
    }
    const double frame_s = a.size() == 4 ? 1e-3 : 125e-6;
    wire::client c;
    bytes cfg;
    if (!c.connect(a[0])) return fail("cannot connect to " + a[0]);
    if (!c.configure(&cfg)) return fail("the device did not take its configuration");
    uint8_t ep = 0;
    uint32_t max_packet = 0;
    if (!endpoint_of(cfg, alt, &ep, &max_packet)) return fail("interface 0 has no isochronous IN endpoint at alternate " + a[1]);
    if (c.control({0x01, 11, uint8_t(alt), 0, 0, 0, 0, 0}, nullptr) != 0) return fail("the camera refused alternate " + a[1]);
    bytes in;
    for (int i = 0; i < stream_tries && in.empty(); i++)
        if (c.ep_in(ep, wire::type_iso, max_packet, &in, 16) != 0) return fail("the isochronous endpoint failed");
    if (in.empty()) return fail("no stream from the camera");
    if (c.ep_in(ep, wire::type_iso, max_packet, &in, frames) != 0) return fail("the isochronous endpoint failed");
    uint32_t gaps = 0;
    const uint32_t first = in.size() >= 4 ? wire::get32(in.data()) : 0;
    for (size_t i = 1; i < in.size() / 4; i++)
        if (wire::get32(&in[4 * i]) != (first + i) % pattern_words) gaps++;
    const double per_s = double(in.size()) / (frames * frame_s);
    std::printf("alternate %u, endpoint 0x%02x of %u bytes: %zu bytes in %u %s, %.0f bytes a second, %u words out of "
                "the pattern\n",
                unsigned(alt), unsigned(ep), unsigned(max_packet), in.size(), unsigned(frames),
                a.size() == 4 ? "frames" : "micro-frames", per_s, unsigned(gaps));
    return in.empty() || gaps ? 1 : 0;
}
