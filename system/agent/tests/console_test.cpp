// The console agent and the remote file system against a test double of the host's console and
// file services, over the in-process channel pair.
#include <errno.h>

#include <functional>
#include <map>

#include "agent/console.h"
#include "loopback.h"

using namespace looptest;

namespace {

// The host: acknowledges every data packet and answers calls to its ports with `serve`.
using host_fn = std::function<std::vector<UB>(UH port, const std::vector<UB> &request)>;

struct host_double {
    host_fn serve;
    std::vector<std::pair<UH, std::vector<UB>>> calls;
};
host_double &host() {
    static host_double h;
    return h;
}

void host_loop() {
    UB seq = 100;
    for (;;) {
        std::vector<UB> p;
        while (host_take_data(p)) {
            msg_hdr h;
            memcpy(&h, p.data() + 12, sizeof h);
            if (h.kind != MSG_CALL)
                continue;
            std::vector<UB> req(p.begin() + 12 + 24, p.end());
            host().calls.push_back({h.dst, req});
            std::vector<UB> a = host().serve(h.dst, req);
            msg_hdr r{MSG_ANSWER, h.src, h.dst, static_cast<UH>(a.size()), h.seq, h.call, 0x0a000001u, 0,
                      static_cast<UW>(a.size())};
            std::vector<UB> d(reinterpret_cast<UB *>(&r), reinterpret_cast<UB *>(&r) + sizeof r);
            d.insert(d.end(), a.begin(), a.end());
            host_send(packet(LINK_DATA, seq++, static_cast<UW>(d.size()), 0, d));
        }
        dly_tsk(1);
    }
}

std::vector<UB> words(std::initializer_list<UW> w) {
    std::vector<UB> b(w.size() * 4);
    memcpy(b.data(), std::data(w), b.size());
    return b;
}

UW word(const std::vector<UB> &b, size_t i) {
    UW w = 0;
    if (b.size() >= 4 * i + 4)
        memcpy(&w, b.data() + 4 * i, 4);
    return w;
}

class Agent : public Loop {
protected:
    void SetUp() override {
        host() = host_double{};
        Loop::SetUp();
    }
    void start_agent(host_fn serve) {
        host().serve = std::move(serve);
        ASSERT_EQ(msg_service_init(), 0);
        ASSERT_EQ(vtty_console_init(), 0);
        spawn(3, [] { msg_receiver_task(0); });
        spawn(4, host_loop);
        spawn(5, [] { vtty_agent_task(0); });
    }
    // A message to the agent's own port, as the host would send it.
    static UW agent_msg(std::vector<UB> m) {
        UW a[4] = {};
        int r = msg_call(MSG_DEST(MSG_GROUP_LOCAL, VTTY_AGENT_PORT), m.data(), static_cast<UW>(m.size()), a, sizeof a);
        return r == 16 ? a[0] : 0;
    }
};

}  // namespace

TEST_F(Agent, ConsoleWritesGoToTheHostOnlyWhileConnected) {
    run([this] {
        start_agent([](UH port, const std::vector<UB> &req) {
            if (port == VTTY_HOST_PORT && word(req, 0) == VTTY_HOST_WRITE)
                return words({1, 0, 0, word(req, 3)});
            return words({2, 0, 0, 0});
        });
        ASSERT_EQ(dev_stdio_open(), 0);
        EXPECT_EQ(dev_write(1, "lost\n", 5), -1);   // no connection: fails at once
        EXPECT_TRUE(host().calls.empty());
        EXPECT_EQ(agent_msg(words({VTTY_MSG_OPEN})), static_cast<UW>(VTTY_ANS_DONE));
        EXPECT_EQ(agent_msg(words({VTTY_MSG_OPEN})), static_cast<UW>(VTTY_ANS_REFUSED));
        EXPECT_EQ(dev_write(1, "hi\n", 3), 3);
        ASSERT_EQ(host().calls.size(), 1u);
        EXPECT_EQ(host().calls[0].first, VTTY_HOST_PORT);
        const std::vector<UB> &w = host().calls[0].second;
        EXPECT_EQ(word(w, 0), static_cast<UW>(VTTY_HOST_WRITE));
        EXPECT_EQ(word(w, 3), 3u);
        EXPECT_EQ(std::string(w.begin() + 16, w.end()), "hi\n");
        // Closing needs the host's consent; this host refuses.
        EXPECT_EQ(agent_msg(words({VTTY_MSG_CLOSE})), static_cast<UW>(VTTY_ANS_REFUSED));
        EXPECT_EQ(agent_msg(words({77})), static_cast<UW>(VTTY_ANS_REFUSED));
    });
}

TEST_F(Agent, ConsoleReadCompletesWithTerminalInput) {
    run([this] {
        start_agent([](UH, const std::vector<UB> &) { return words({1, 0, 0, 0}); });
        ASSERT_EQ(agent_msg(words({VTTY_MSG_OPEN})), static_cast<UW>(VTTY_ANS_DONE));
        const ID me = abs_get_tid();
        ASSERT_EQ(agent_msg(words({VTTY_MSG_ATTACH, 7, static_cast<UW>(me)})), static_cast<UW>(VTTY_ANS_DONE));
        EXPECT_EQ(agent_msg(words({VTTY_MSG_ATTACH, 7, 3})), static_cast<UW>(VTTY_ANS_REFUSED));
        // The input arrives in two pieces while this task waits in its read.
        spawn(6, [] {
            dly_tsk(5);
            std::vector<UB> a = words({VTTY_MSG_INPUT, 7, 0, 4});
            a.insert(a.end(), {'a', 'b'});
            agent_msg(a);
            std::vector<UB> b = words({VTTY_MSG_INPUT, 7, 0, 4});
            b.insert(b.end(), {'c', '\n'});
            agent_msg(b);
            ext_tsk();
        });
        int fd = dev_open("/dev/vtty", DEV_O_RDWR, 0);
        char buf[8] = {};
        EXPECT_EQ(dev_read(fd, buf, 4), 4);
        EXPECT_EQ(std::string(buf, 4), "abc\n");
        EXPECT_EQ(agent_msg(words({VTTY_MSG_DETACH, 7})), static_cast<UW>(VTTY_ANS_DONE));
        EXPECT_EQ(agent_msg(words({VTTY_MSG_DETACH, 7})), static_cast<UW>(VTTY_ANS_REFUSED));
    });
}

TEST_F(Agent, RemoteMountServesFilesThroughTheHost) {
    static std::map<UW, std::string> files;   // host handle -> contents
    run([this] {
        start_agent([](UH port, const std::vector<UB> &req) {
            if (port != RFS_HOST_PORT)
                return words({2, 0, 0, 0});
            switch (word(req, 0)) {
            case RFS_OP_MOUNT:
                return words({0, 42});
            case RFS_OP_OPEN:
                if (std::string(reinterpret_cast<const char *>(req.data() + 16)) != "/notes.txt")
                    return words({2});   // POSIX ENOENT
                files[5] = "remote text";
                return words({0, 5});
            case RFS_OP_READ: {
                std::string &f = files[word(req, 2)];
                UW pos = word(req, 4), n = word(req, 5);
                std::string part = pos < f.size() ? f.substr(pos, n) : "";
                std::vector<UB> a = words({0, static_cast<UW>(part.size())});
                a.insert(a.end(), part.begin(), part.end());
                return a;
            }
            default:
                return words({0});
            }
        });
        ASSERT_EQ(host_file_command(12, nullptr, nullptr, 0, 0), 0);   // the default list: "/host"
        remote_mount_entry second[] = {{"/other", 0, 0}, {nullptr, 0, 0}};
        EXPECT_EQ(remote_mount(second), -1);   // one remote mount at most
        remote_mount_entry again[] = {{"/host", 1, 0}, {nullptr, 0, 0}};
        EXPECT_EQ(remote_mount(again), 0);     // updates its flags
        int fd = dev_open("/host/notes.txt", DEV_O_RDONLY, 0);
        ASSERT_GE(fd, 0);
        char buf[32] = {};
        EXPECT_EQ(dev_read(fd, buf, 6), 6);
        EXPECT_EQ(dev_read(fd, buf + 6, 20), 5);
        EXPECT_STREQ(buf, "remote text");
        EXPECT_EQ(dev_close(fd), 0);
        EXPECT_EQ(dev_open("/host/none", DEV_O_RDONLY, 0), -1);
        EXPECT_EQ(errno, DEV_ENOENT);

        // Host file commands on local paths.
        std::string long_path = "/dev/" + std::string(251, 'x');
        EXPECT_EQ(host_file_command(9, long_path.c_str(), "/host/list", 0, 0), DEV_ENAMETOOLONG);
        EXPECT_EQ(host_file_command(8, "/dev", "/host/st", 0, 0), DEV_EISDIR);
        EXPECT_EQ(host_file_command(10, "/dev/null", nullptr, 0, 0), DEV_ENOTDIR);
        EXPECT_EQ(host_file_command(10, "/dev", nullptr, 0, 0), 0);
        EXPECT_EQ(host_file_command(3, nullptr, nullptr, 0, 0), DEV_EINVAL);
        EXPECT_EQ(host_file_command(13, "/", nullptr, 0, 0), DEV_ENOTSUP);
    });
}
