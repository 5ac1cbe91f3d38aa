// zq-usbloop: the host program of the camera's simple loopback class, over the board's USB host
// socket ("usb serve SOCKET"):
//   zq-usbloop SOCKET write FILE          the file (at most 16384 bytes) into the camera's buffer
//   zq-usbloop SOCKET read N OUT          N bytes of that buffer back into OUT
//   zq-usbloop SOCKET vendor in|out LENGTH  a vendor request with a data stage of LENGTH bytes
//                                         (out sends the bytes 0, 1, 2, ...; in prints what came)
// Written from the class's exchange: a 16-byte command block on bulk OUT, the data, a 16-byte
// answer on bulk IN. A read before anything was written gets no answer from the camera.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "soc/udc_wire.h"
#include "usb/vendor.h"

namespace {

using bytes = std::vector<uint8_t>;
namespace wire = soc::udc_wire;
constexpr uint8_t ep_out = 0x01, ep_in = 0x81;
constexpr uint8_t vendor_request = 0x01;

int fail(const std::string &why) {
    std::fprintf(stderr, "zq-usbloop: %s\n", why.c_str());
    return 1;
}

bytes block(uint32_t command, uint32_t length) {
    bytes b(USB_SIMPLE_BLOCK_SIZE);
    wire::put32(&b[0], USB_SIMPLE_SIGNATURE);
    wire::put32(&b[4], command);
    wire::put32(&b[8], length);
    wire::put32(&b[12], USB_SIMPLE_COMPLEMENT);
    return b;
}

// The answer to a transfer: the other command code and the length.
bool answered(wire::client &c, uint32_t command, uint32_t length) {
    bytes a;
    return c.ep_in(ep_in, wire::type_bulk, USB_SIMPLE_BLOCK_SIZE, &a) == 0 && a.size() == USB_SIMPLE_BLOCK_SIZE &&
           wire::get32(&a[0]) == USB_SIMPLE_SIGNATURE && wire::get32(&a[4]) == command && wire::get32(&a[8]) == length;
}

using soc::udc_wire::parse_u32;

}  // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    uint32_t n = 0;
    const bool ok = a.size() >= 3 && ((a[1] == "write" && a.size() == 3) || (a[1] == "read" && a.size() == 4 && parse_u32(a[2], &n)) ||
                                      (a[1] == "vendor" && a.size() == 4 && (a[2] == "in" || a[2] == "out") && parse_u32(a[3], &n)));
    if (!ok || n > 0xffff) {
        std::fputs("usage: zq-usbloop SOCKET write FILE | read N OUT | vendor in|out LENGTH\n", stderr);
        return 2;
    }
    wire::client c;
    bytes cfg;
    if (!c.connect(a[0])) return fail("cannot connect to " + a[0]);
    if (!c.configure(&cfg)) return fail("the device did not take its configuration");
    if (a[1] == "write") {
        std::ifstream f(a[2], std::ios::binary);
        if (!f) return fail("cannot read " + a[2]);
        const bytes data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (data.size() > USB_SIMPLE_BUFFER_SIZE) return fail(a[2] + " is larger than the camera's 16384-byte buffer");
        const uint32_t len = uint32_t(data.size());
        if (c.ep_out(ep_out, wire::type_bulk, block(USB_SIMPLE_HOST_WRITES, len)) != 0 || c.ep_out(ep_out, wire::type_bulk, data) != 0 ||
            !answered(c, USB_SIMPLE_HOST_READS, len))
            return fail("the write was not answered");
        std::printf("wrote %u bytes\n", unsigned(len));
        return 0;
    }
    if (a[1] == "read") {
        if (n > USB_SIMPLE_BUFFER_SIZE) return fail("the camera's buffer holds 16384 bytes");
        bytes data;
        if (c.ep_out(ep_out, wire::type_bulk, block(USB_SIMPLE_HOST_READS, n)) != 0 || c.ep_in(ep_in, wire::type_bulk, n, &data) != 0 ||
            !answered(c, USB_SIMPLE_HOST_WRITES, n))
            return fail("the read was not answered");
        std::ofstream f(a[3], std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
        if (!f.flush()) return fail("cannot write " + a[3]);
        std::printf("read %u bytes\n", unsigned(data.size()));
        return 0;
    }
    const bool in = a[2] == "in";
    bytes setup{uint8_t(in ? 0xc0 : 0x40), vendor_request, 0, 0, 0, 0, uint8_t(n), uint8_t(n >> 8)}, data, out;
    for (uint32_t i = 0; !in && i < n; i++) out.push_back(uint8_t(i));
    const int32_t st = c.control(setup, &data, out);
    if (st != 0) return fail("the vendor request ended with status " + std::to_string(st));
    if (!in) {
        std::printf("sent %u bytes\n", unsigned(n));
        return 0;
    }
    for (uint8_t b : data) std::printf("%02x", b);
    std::printf("\n");
    return 0;
}
