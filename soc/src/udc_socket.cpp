// The USB host peer served over a Unix socket, for a host tool in another process (zq-usbdl):
// each request the tool sends (framing in soc/udc_wire.h) becomes a transfer in the peer's
// queue, and its result goes back when the device has finished it. One client at a time; the
// reading runs on a thread of its own, the queueing and the replies on the board's side.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "soc/clock.h"
#include "soc/udc.h"
#include "soc/udc_wire.h"
#include "udc_socket.h"

namespace soc {
namespace {

using namespace udc_wire;

struct server {
    int listen_fd = -1;
    std::string path;
    std::thread thread;
    std::atomic<bool> stop{false};
    // Client sockets stay open until the server closes: a reply still owed after the client
    // left then fails on its own socket instead of reaching a reused descriptor.
    std::vector<int> clients;
    std::mutex lock;   // clients: the accepting thread adds, the closing side reads
};
std::unique_ptr<server> g_server;

void reply(int fd, const usb_transfer &t) {
    std::vector<uint8_t> r(8 + t.in.size());
    put32(r.data(), uint32_t(t.status));
    put32(r.data() + 4, uint32_t(t.in.size()));
    if (!t.in.empty()) std::memcpy(r.data() + 8, t.in.data(), t.in.size());
    write_all(fd, r.data(), r.size());
}

void serve_client(int fd) {
    for (;;) {
        uint8_t h[5];
        if (!read_all(fd, h, 5)) break;
        const uint32_t len = get32(h + 1);
        if (len > max_payload) break;
        std::vector<uint8_t> p(len);
        if (len && !read_all(fd, p.data(), len)) break;
        const char op = char(h[0]);
        const bool known = op == op_control || op == op_bulk_out || op == op_bulk_in || op == op_ep_out ||
                           op == op_ep_in || op == op_halt;
        if (!known || (op == op_control && len < 8) || (op == op_bulk_out && len < 1) || (op == op_bulk_in && len != 4) ||
            (op == op_ep_out && len < 3) || (op == op_ep_in && len != 10) || (op == op_halt && len != 2))
            break;
        post_from_host([fd, op, p = std::move(p)]() mutable {
            auto done = [fd](const usb_transfer &t) { reply(fd, t); };
            if (op == op_control)
                udc_host_control(p[0], p[1], uint16_t(p[2] | p[3] << 8), uint16_t(p[4] | p[5] << 8),
                                 uint16_t(p[6] | p[7] << 8), std::vector<uint8_t>(p.begin() + 8, p.end()), done);
            else if (op == op_bulk_out)
                udc_host_bulk_out(std::vector<uint8_t>(p.begin() + 1, p.end()), p[0] != 0, done);
            else if (op == op_bulk_in)
                udc_host_bulk_in(get32(p.data()), done);
            else if (op == op_ep_out && p[1] == type_interrupt)
                udc_host_interrupt_out(p[0], std::vector<uint8_t>(p.begin() + 3, p.end()), done);
            else if (op == op_ep_out)
                udc_host_bulk_out(std::vector<uint8_t>(p.begin() + 3, p.end()), p[2] != 0, done, p[0]);
            else if (op == op_ep_in && p[1] == type_iso)
                udc_host_iso_in(p[0], get32(p.data() + 6), get32(p.data() + 2), done);
            else if (op == op_ep_in && p[1] == type_interrupt)
                udc_host_interrupt_in(p[0], get32(p.data() + 2), done);
            else if (op == op_ep_in)
                udc_host_bulk_in(get32(p.data() + 2), done, p[0]);
            else
                udc_host_halt(p[0], p[1] != 0, done);
        });
    }
    ::shutdown(fd, SHUT_RDWR);
}

}  // namespace

bool udc_socket_open(const std::string &path) {
    udc_socket_close();
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.size() >= sizeof a.sun_path) return false;
    std::strcpy(a.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        return false;
    }
    auto s = std::make_unique<server>();
    s->listen_fd = fd;
    s->path = path;
    server *raw = s.get();
    s->thread = std::thread([raw] {
        while (!raw->stop) {
            const int c = ::accept4(raw->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) break;
            {
                std::lock_guard<std::mutex> g(raw->lock);
                raw->clients.push_back(c);
            }
            serve_client(c);
        }
    });
    g_server = std::move(s);
    return true;
}

void udc_socket_close() {
    if (!g_server) return;
    g_server->stop = true;
    ::shutdown(g_server->listen_fd, SHUT_RDWR);
    ::close(g_server->listen_fd);
    {
        std::lock_guard<std::mutex> g(g_server->lock);
        for (int c : g_server->clients) ::shutdown(c, SHUT_RDWR);   // ends a client's read
    }
    if (g_server->thread.joinable()) g_server->thread.join();
    for (int c : g_server->clients) ::close(c);
    ::unlink(g_server->path.c_str());
    g_server.reset();
}

}  // namespace soc
