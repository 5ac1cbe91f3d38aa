// zq-usbdl: the host tool of the boot loader's USB download, speaking to the simulated bus.
#include "usbdl_client.h"

#include "soc/udc_wire.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace zq_usbdl {
namespace {

// A command block is this signature and five more words, 24 bytes in all. A response block is its
// own signature, then status, value and extra, exactly 16 bytes.
constexpr uint32_t cmd_signature = 0x55434d44u, rsp_signature = 0x55525350u;

uint32_t le32(const uint8_t *p) { return soc::udc_wire::get32(p); }
void put32(std::vector<uint8_t> &b, uint32_t v) {
    uint8_t w[4];
    soc::udc_wire::put32(w, v);
    b.insert(b.end(), w, w + 4);
}
using soc::udc_wire::read_all;
using soc::udc_wire::write_all;

using soc::udc_wire::parse_u32;

// The order is part of the protocol: run() sends 10 plus the index as the sub-command, so "bst" is
// 10 and "dsp" is 15. Add nothing in the middle, and keep the loop bound of 6 there in step.
const char *const part_names[] = {"bst", "bld", "pri", "rmd", "rom", "dsp"};

}  // namespace

// The common reflected CRC-32, computed bit by bit without a table: it starts from all ones and
// inverts the result, so empty input gives 0. send() announces this value and get() compares
// against it.
uint32_t crc32(const uint8_t *p, size_t n) {
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

client::~client() {
    if (fd_ >= 0) ::close(fd_);
}

// One round trip on the socket. The request is the op byte, the payload length and the payload;
// the reply is a status word, a length word and that many bytes. A bulk_in request is thus 1 + 4 +
// 4 = 9 bytes. `in` may be null when the data is of no interest, and it is written only on
// success.
bool client::transfer(char op, const std::vector<uint8_t> &payload, std::vector<uint8_t> *in) {
    std::vector<uint8_t> req{uint8_t(op)};
    put32(req, uint32_t(payload.size()));
    req.insert(req.end(), payload.begin(), payload.end());
    uint8_t h[8];
    if (!write_all(fd_, req.data(), req.size()) || !read_all(fd_, h, 8)) {
        why_ = "the board closed the connection";
        return false;
    }
    const int32_t status = int32_t(le32(h));
    std::vector<uint8_t> data(le32(h + 4));
    // The data is taken off the socket before the status is judged, so a failed transfer that
    // carries data does not leave bytes to be mistaken for the next reply.
    if (!data.empty() && !read_all(fd_, data.data(), data.size())) {
        why_ = "the board closed the connection";
        return false;
    }
    if (status != 0) {
        why_ = "transfer failed with status " + std::to_string(status);
        return false;
    }
    if (in) *in = std::move(data);
    return true;
}

bool client::control(const uint8_t setup[8], std::vector<uint8_t> *in) {
    return transfer(soc::udc_wire::op_control, std::vector<uint8_t>(setup, setup + 8), in);
}
// The flag travels as the first payload byte, ahead of the data: a 24-byte command block makes a
// 25-byte payload.
bool client::bulk_out(const std::vector<uint8_t> &data, bool zlp) {
    std::vector<uint8_t> p{uint8_t(zlp)};
    p.insert(p.end(), data.begin(), data.end());
    return transfer(soc::udc_wire::op_bulk_out, p, nullptr);
}
bool client::bulk_in(uint32_t len, std::vector<uint8_t> *in) {
    std::vector<uint8_t> p;
    put32(p, len);
    return transfer(soc::udc_wire::op_bulk_in, p, in);
}

bool client::open(const std::string &path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // Equality is refused too, because strcpy also needs room for the terminating null.
    if (path.size() >= sizeof a.sun_path) {
        why_ = "socket path too long";
        return false;
    }
    std::strcpy(a.sun_path, path.c_str());
    // The descriptor is stored before connecting, so the destructor closes it even when the
    // connection fails.
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        why_ = "cannot connect to " + path;
        return false;
    }
    // Standard setup packets, with 16-bit fields low byte first: the device descriptor (18 bytes),
    // address 2, the configuration descriptor (up to 255 bytes), configuration 1.
    const uint8_t get_dev[8] = {0x80, 6, 0, 1, 0, 0, 18, 0}, set_addr[8] = {0, 5, 2, 0, 0, 0, 0, 0},
                  get_cfg[8] = {0x80, 6, 0, 2, 0, 0, 255, 0}, set_cfg[8] = {0, 9, 1, 0, 0, 0, 0, 0};
    std::vector<uint8_t> dev, cfg;
    if (!control(get_dev, &dev) || !control(set_addr, nullptr) || !control(get_cfg, &cfg) || !control(set_cfg, nullptr))
        return false;
    // The 32 bytes are a configuration (9), an interface (9) and two endpoint descriptors (7
    // each). Offset 9 + 5 is the interface class, where 0xff means vendor-specific.
    if (dev.size() != 18 || dev[1] != 1 || cfg.size() < 32 || cfg[9 + 5] != 0xff) {
        why_ = "not the boot loader's download device";
        return false;
    }
    // The first endpoint descriptor starts at 9 + 9 = 18 and holds its packet size in bytes 4 and
    // 5, low byte first: 0x00, 0x02 gives 512. get() needs it to tell how a block ends.
    mps_ = uint32_t(cfg[18 + 4] | cfg[18 + 5] << 8);   // the first endpoint's packet size
    return true;
}

// True means a well-formed block arrived, not that the device was content: the status in it is
// left to the caller. On failure *r keeps its old contents.
bool client::read_response(response *r) {
    std::vector<uint8_t> b;
    if (!bulk_in(512, &b)) return false;
    if (b.size() != 16 || le32(b.data()) != rsp_signature) {
        why_ = "no response block";
        return false;
    }
    *r = response{le32(&b[4]), le32(&b[8]), le32(&b[12])};
    return true;
}

bool client::command(uint32_t cmd, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, response *r) {
    std::vector<uint8_t> b;
    for (uint32_t w : {cmd_signature, cmd, p1, p2, p3, p4}) put32(b, w);
    return bulk_out(b, true) && read_response(r);
}

// The address goes ahead in a command with its own response, held in `set`; r gets only the answer
// to the data.
bool client::receive(uint32_t addr, const std::vector<uint8_t> &data, response *r, const uint32_t *announce) {
    response set;
    return command(0, 0x2, addr, 0, 0, &set) && send(data, r, announce);
}

// The command block and the data go out back to back, and one response answers both. The block
// carries the CRC but no byte count.
bool client::send(const std::vector<uint8_t> &data, response *r, const uint32_t *announce) {
    std::vector<uint8_t> b;
    const uint32_t crc = announce ? *announce : crc32(data.data(), data.size());
    for (uint32_t w : {cmd_signature, 1u, crc, 0u, 0u, 0u}) put32(b, w);
    return bulk_out(b, true) && bulk_out(data, true) && read_response(r);
}

// Two responses frame the block: the one to command 2 gives its length in value and its CRC in
// extra, and another follows the data of command 3.
bool client::get(uint32_t sub, uint32_t addr, uint32_t len, std::vector<uint8_t> *out) {
    response staged, done;
    if (!command(2, 0, sub, addr, len, &staged)) return false;
    if (staged.status != 0) {
        why_ = "the device refused to stage the block";
        return false;
    }
    std::vector<uint8_t> b;
    for (uint32_t w : {cmd_signature, 3u, 0u, 0u, 0u, 0u}) put32(b, w);
    if (!bulk_out(b, true)) return false;
    out->clear();
    // Each pass asks only for what is still due. An empty part ends the loop, so a device that
    // stops early cannot keep it spinning; the size check below then rejects the block.
    while (out->size() < staged.value) {
        std::vector<uint8_t> part;
        if (!bulk_in(staged.value - uint32_t(out->size()), &part)) return false;
        out->insert(out->end(), part.begin(), part.end());
        if (part.empty()) break;
    }
    // With 512-byte packets, 5000 bytes end on a short packet of 392 and nothing more comes. A
    // block of 1024, or of 0, ends on an empty packet that must be taken here, or read_response()
    // would get it instead of the response.
    if (staged.value % mps_ == 0) {   // the zero-length packet that ends the block
        std::vector<uint8_t> zlp;
        if (!bulk_in(mps_, &zlp)) return false;
    }
    // Taken before the block is judged, so that a damaged block leaves no response waiting for the
    // next command.
    if (!read_response(&done)) return false;
    if (out->size() != staged.value || crc32(out->data(), out->size()) != staged.extra) {
        why_ = "the block arrived damaged";
        return false;
    }
    return true;
}

int run(const std::vector<std::string> &a, std::string &out, std::string &err) {
    const std::string usage =
        "usage: zq-usbdl SOCKET query | end | run ADDR | peek ADDR | poke ADDR VALUE\n"
        "       zq-usbdl SOCKET download FILE [ADDR [exec]]\n"
        "       zq-usbdl SOCKET upload mem ADDR LEN FILE | upload ptb FILE | upload bst|bld|pri|rmd|rom|dsp FILE\n";
    if (a.size() < 2) {
        err = usage;
        return 2;
    }
    // The connection is made before the command word is looked at, so a misspelt command without a
    // board exits with 1, not 2.
    client c;
    if (!c.open(a[0])) {
        err = "zq-usbdl: " + c.why() + "\n";
        return 1;
    }
    const std::string &cmd = a[1];
    uint32_t x = 0, y = 0;
    response r;
    // ok says whether the exchange worked and r.status what the device thought of it; most
    // branches leave both to the checks at the end.
    bool ok = false;
    auto fail = [&](const std::string &why) {
        err = "zq-usbdl: " + why + "\n";
        return 1;
    };
    if (cmd == "query" && a.size() == 2) {
        ok = c.command(4, 1, 0, 0, 0, &r);
        if (ok) out = std::to_string(r.value) + "\n";
    } else if (cmd == "end" && a.size() == 2) {
        ok = c.command(0, 0x11, 0, 0, 0, &r);
    } else if (cmd == "run" && a.size() == 3 && parse_u32(a[2], &x)) {
        ok = c.command(0, 0x15, 0, x, 0, &r);
    } else if (cmd == "peek" && a.size() == 3 && parse_u32(a[2], &x)) {
        ok = c.command(0, 0x8, 1, x, 0, &r);
        if (ok && r.status == 0) out = std::to_string(r.value) + "\n";
    } else if (cmd == "poke" && a.size() == 4 && parse_u32(a[2], &x) && parse_u32(a[3], &y)) {
        ok = c.command(0, 0x8, 2, x, y, &r);
    } else if (cmd == "download" && (a.size() == 3 || ((a.size() == 4 || (a.size() == 5 && a[4] == "exec")) && parse_u32(a[3], &x)))) {
        std::ifstream f(a[2], std::ios::binary);
        if (!f) return fail("cannot read " + a[2]);
        // The whole file is read first, since its CRC has to be announced ahead of the data.
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        ok = a.size() == 3 ? c.send(data, &r) : c.receive(x, data, &r);
        if (ok && r.status == 0) {
            out = "sent " + std::to_string(data.size()) + " bytes, the device received " + std::to_string(r.value) + "\n";
            // r is overwritten by the answer to the run command, so the final status check then
            // judges the start and not the download.
            if (a.size() == 5) ok = c.command(0, 0x15, 0, x, 0, &r);
        }
    } else if (cmd == "upload" && a.size() >= 4) {
        // Zero stands for "no kind matched" and leads to the usage text. Only "mem" uses x and y;
        // the other kinds send them as 0.
        uint32_t sub = 0;
        std::string file = a.back();
        if (a[2] == "mem" && a.size() == 6 && parse_u32(a[3], &x) && parse_u32(a[4], &y)) sub = 1;
        else if (a[2] == "ptb" && a.size() == 4) sub = 16;
        // For example "pri" has index 2 and becomes sub-command 12.
        for (uint32_t i = 0; i < 6; i++)
            if (a[2] == part_names[i] && a.size() == 4) sub = 10 + i;
        if (!sub) {
            err = usage;
            return 2;
        }
        std::vector<uint8_t> data;
        // The output file is opened only after the block has passed its CRC, so a failed upload
        // leaves an existing file as it was.
        if (!c.get(sub, x, y, &data)) return fail(c.why());
        std::ofstream f(file, std::ios::binary);
        f.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
        if (!f) return fail("cannot write " + file);
        out = "received " + std::to_string(data.size()) + " bytes\n";
        return 0;
    } else {
        err = usage;
        return 2;
    }
    // The order matters: r holds an answer only when the exchange succeeded.
    if (!ok) return fail(c.why());
    if (r.status != 0) return fail("the device answered status " + std::to_string(r.status));
    return 0;
}

}  // namespace zq_usbdl
