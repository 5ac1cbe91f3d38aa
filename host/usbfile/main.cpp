// zq-usbfile: the host program of the camera's bit-stream class, over the board's USB host
// socket ("usb serve SOCKET"):
//   zq-usbfile SOCKET serve DIR      polls the camera and serves its file requests from DIR
//   zq-usbfile SOCKET param W0,...   hands the camera a parameter block (up to six words)
//   zq-usbfile SOCKET key | reboot   emulates a key press / restarts the camera
// Written from the class's exchange: a 32-byte command block on bulk OUT, a 16-byte answer on
// bulk IN, and the data phase the answer asks for. `serve` ends when the board closes the
// connection. The camera names files by a 16-byte name: names with a path in them are refused,
// so the camera reaches nothing outside DIR.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "soc/udc_wire.h"
#include "usb/vendor.h"

namespace {

using bytes = std::vector<uint8_t>;
namespace wire = soc::udc_wire;
constexpr uint8_t ep_out = 0x01, ep_in = 0x81;
constexpr uint32_t no_file = 0xffffffffu, mps = 512;

struct host {
    wire::client link;
    std::string dir;
    std::map<uint32_t, FILE *> files;
    uint32_t next_id = 1, last_id = no_file;

    ~host() {
        for (auto &f : files) std::fclose(f.second);
    }
    bool send(const bytes &b, bool zlp = false) { return link.ep_out(ep_out, wire::type_bulk, b, zlp) == 0; }
    bool take(uint32_t n, bytes *b) { return link.ep_in(ep_in, wire::type_bulk, n, b) == 0; }
    // One command block and its answer (4 words); false when the exchange failed.
    bool command(uint32_t code, const std::vector<uint32_t> &param, uint32_t answer[4]) {
        bytes b(USB_BSC_CMD_SIZE, 0);
        wire::put32(&b[0], USB_BSC_CMD_SIGNATURE);
        wire::put32(&b[4], code);
        for (size_t i = 0; i < param.size() && i < 6; i++) wire::put32(&b[8 + 4 * i], param[i]);
        bytes a;
        if (!send(b) || !take(USB_BSC_ANSWER_SIZE, &a) || a.size() != USB_BSC_ANSWER_SIZE || wire::get32(&a[0]) != USB_BSC_ANSWER_SIGNATURE)
            return false;
        for (int i = 0; i < 4; i++) answer[i] = wire::get32(&a[4 * i]);
        return true;
    }
    FILE *file(uint32_t id) {
        auto it = files.find(id);
        if (it == files.end()) return nullptr;
        last_id = id;
        return it->second;
    }
    uint32_t open_file(const std::string &name, char mode) {
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
            std::fprintf(stderr, "zq-usbfile: refused the name '%s'\n", name.c_str());
            return no_file;
        }
        const char *m = mode == 'w' ? "w+b" : mode == 'a' ? "a+b" : "rb";
        FILE *f = std::fopen((dir + "/" + name).c_str(), m);
        if (!f) return no_file;
        files[next_id] = f;
        last_id = next_id;
        return next_id++;
    }
    // Serves one answer's request; false when the connection is gone.
    bool serve(const uint32_t a[4]) {
        switch (a[1]) {
        case USB_BSC_REQ_OPEN: {
            bytes name, ack(USB_BSC_OPEN_ACK_SIZE, 0);
            if (!take(USB_BSC_NAME_SIZE, &name)) return false;
            std::string n(name.begin(), name.end());
            n = n.substr(0, n.find('\0'));
            const uint32_t id = open_file(n, char(a[2]));
            bytes idb(4);
            wire::put32(idb.data(), id);
            return send(ack) && send(idb) && send(ack);
        }
        case USB_BSC_REQ_WRITE: {
            bytes data;
            if (!take(a[3], &data)) return false;
            if (FILE *f = file(a[2])) std::fwrite(data.data(), 1, data.size(), f);
            return true;
        }
        case USB_BSC_REQ_READ:
        case USB_BSC_REQ_FETCH: {
            bytes data(a[3]);
            FILE *f = file(a[2]);
            data.resize(f ? std::fread(data.data(), 1, data.size(), f) : 0);
            // A short answer ends on a short or empty packet.
            return send(data, data.size() < a[3] && data.size() % mps == 0);
        }
        case USB_BSC_REQ_CLOSE:
            if (FILE *f = file(a[2])) {
                std::fclose(f);
                files.erase(a[2]);
            }
            return true;
        case USB_BSC_REQ_SIZE: {
            uint32_t size = 0;
            if (FILE *f = file(a[2])) {
                const long at = std::ftell(f);
                std::fseek(f, 0, SEEK_END);
                size = uint32_t(std::ftell(f));
                std::fseek(f, at, SEEK_SET);
            }
            bytes b(8, 0);
            wire::put32(b.data(), size);
            return send(b);
        }
        case USB_BSC_REQ_SEEK:
            // The request names no file: the one used last.
            if (FILE *f = file(last_id)) std::fseek(f, long(a[2]), SEEK_SET);
            return true;
        default: return true;
        }
    }
};

int fail(const std::string &why) {
    std::fprintf(stderr, "zq-usbfile: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    const bool ok = a.size() >= 2 && ((a[1] == "serve" && a.size() == 3) || (a[1] == "param" && a.size() == 3) ||
                                      ((a[1] == "key" || a[1] == "reboot") && a.size() == 2));
    if (!ok) {
        std::fputs("usage: zq-usbfile SOCKET serve DIR | param W0,W1,... | key | reboot\n", stderr);
        return 2;
    }
    host h;
    bytes cfg;
    if (!h.link.connect(a[0])) return fail("cannot connect to " + a[0]);
    if (!h.link.configure(&cfg)) return fail("the device did not take its configuration");
    uint32_t ans[4];
    if (a[1] == "reboot") {
        bytes b(USB_BSC_CMD_SIZE, 0);
        wire::put32(&b[0], USB_BSC_CMD_SIGNATURE);
        wire::put32(&b[4], USB_BSC_CMD_REBOOT);
        return h.send(b) ? 0 : fail("the command was not taken");
    }
    if (a[1] == "key" || a[1] == "param") {
        std::vector<uint32_t> words;
        if (a[1] == "param") {
            std::string s = a[2];
            for (size_t at = 0; at <= s.size();) {
                const size_t end = std::min(s.find(',', at), s.size());
                words.push_back(uint32_t(std::strtoul(s.substr(at, end - at).c_str(), nullptr, 0)));
                at = end + 1;
            }
        }
        if (!h.command(a[1] == "key" ? USB_BSC_CMD_KEY : USB_BSC_CMD_PARAM, words, ans)) return fail("no answer");
        std::printf("answer 0x%x %u %u\n", ans[1], ans[2], ans[3]);
        return 0;
    }
    h.dir = a[2];
    unsigned served = 0;
    while (h.command(USB_BSC_CMD_POLL, {}, ans)) {
        if (ans[1] != USB_BSC_REQ_NONE) served++;
        if (!h.serve(ans)) break;
    }
    std::printf("served %u requests\n", served);
    return 0;
}
