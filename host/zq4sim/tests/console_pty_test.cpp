// zq4sim's console on a pseudo-terminal, typed at as a person would: wait for the prompt, type a
// line, read what the camera answers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class ConsolePty : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zq4sim-pty-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            if (chdir(dir_.c_str()) != 0) _exit(127);
            execl(ZQ4SIM_PATH, ZQ4SIM_PATH, "--fast", "--console", "pty", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        monitor_ = in[1];
        std::string banner;
        while (banner.find('\n') == std::string::npos) {
            char c;
            ASSERT_EQ(read(out[0], &c, 1), 1) << banner;
            banner += c;
        }
        close(out[0]);
        const std::string prefix = "zq4sim: console on ";
        ASSERT_EQ(banner.rfind(prefix, 0), 0u) << banner;
        const std::string path = banner.substr(prefix.size(), banner.size() - prefix.size() - 1);
        pty_ = open(path.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(pty_, 0) << path;
    }
    void TearDown() override {
        if (monitor_ >= 0) (void)!write(monitor_, "quit\n", 5);
        int st = 0;
        for (int i = 0; i < 100 && waitpid(pid_, &st, WNOHANG) == 0; i++) usleep(50000);
        if (waitpid(pid_, &st, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &st, 0);
        }
        if (pty_ >= 0) close(pty_);
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    // Reads until `what` has appeared (wall-time limit only as a guard against a hang).
    std::string until(const std::string &what, int seconds = 30) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (seen_.find(what) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{pty_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[512];
            ssize_t n = read(pty_, buf, sizeof buf);
            if (n > 0) seen_.append(buf, static_cast<size_t>(n));
        }
        const size_t at = seen_.find(what);
        if (at == std::string::npos) return "TIMEOUT waiting for [" + what + "] after: " + seen_;
        std::string got = seen_.substr(0, at + what.size());
        seen_.erase(0, at + what.size());
        return got;
    }
    // Waits for the prompt, then types the keys; returns what came up to the next prompt.
    std::string type(const std::string &keys) {
        (void)!write(pty_, keys.data(), keys.size());
        return until("a:\\> ");
    }

    std::string dir_, seen_;
    pid_t pid_ = -1;
    int monitor_ = -1, pty_ = -1;
};

TEST_F(ConsolePty, APersonAtTheConsole) {
    const std::string start = until("a:\\> ");
    EXPECT_NE(start.find("zelqsh ;)"), std::string::npos) << start;
    EXPECT_NE(start.find("type 'help' for help"), std::string::npos) << start;

    EXPECT_NE(type("echo abc\r").find("\r\nabc\r\n"), std::string::npos);
    // Cursor left, insert; backspace.
    EXPECT_NE(type("echo helo\x1b[Dl\r").find("\r\nhello\r\n"), std::string::npos);
    EXPECT_NE(type("echo abx\bc\r").find("\r\nabc\r\n"), std::string::npos);
    // The previous entry comes back with the up key.
    EXPECT_NE(type("\x1b[A\r").find("\r\nabc\r\n"), std::string::npos);
    // Ctrl-C at the prompt gives an empty line.
    EXPECT_EQ(type("echo never\x03").find("never\r\n"), std::string::npos);

    const std::string help = type("help\r");
    EXPECT_NE(help.find("supported built-in commands:\r\n\taddr2func\techo\t\tfalse\t\thelp\t\r\n"),
              std::string::npos) << help;
    const std::string ps = type("ps\r");
    EXPECT_NE(ps.find(" ID  PRI      STAT ACT WUP SUS  NAME\r\n"), std::string::npos) << ps;
    EXPECT_NE(ps.find("DORMANT"), std::string::npos) << ps;
    EXPECT_NE(ps.find("RUNNING   0   0   0  ps\r\n"), std::string::npos) << ps;

    const std::string t = type("time sleep 2\r");
    EXPECT_NE(t.find("real       0m 2.0"), std::string::npos) << t;

    // A mapped register (UART 0's line status) and an address nothing answers at.
    const std::string lsr = type("readl 0xf1005014\r");
    EXPECT_NE(lsr.find("\r\n0x000000"), std::string::npos) << lsr;
    const std::string bad = type("readl 0x20000000\r");
    EXPECT_NE(bad.find("readl: abort: nothing answers at 0x20000000 (4-byte access)"), std::string::npos) << bad;
    EXPECT_NE(type("echo still here\r").find("still here"), std::string::npos);
}

}  // namespace
