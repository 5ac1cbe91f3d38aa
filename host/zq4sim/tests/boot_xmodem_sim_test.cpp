// The boot loader's XMODEM download driven by lrzsz's sx over zq4sim's pseudo-terminal console,
// at the pace of the wall clock: 128-byte and 1 KB blocks arrive whole in DRAM.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "host_tools.h"
#include "testsupport/temp_dir.h"

namespace {

// Holds one simulator process and the master conversation with its console. start() has to succeed
// first, since it fills dir_ and pty_, which until(), type() and err() use.
class BootXmodem : public ::testing::Test {
protected:
    // Runs even when start() stopped half way, so the -1 defaults tell what there is to release.
    // The waitpid reaps the killed child, which would otherwise stay a zombie.
    void TearDown() override {
        if (pty_ >= 0) close(pty_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            int st;
            waitpid(pid_, &st, 0);
        }
    }

    // zq4sim on a fresh state with its console on a pty; stderr to err.txt.
    void start() {
        dir_ = tmp_.path();
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            // From here the child's stdout is the pipe, on which the parent waits for the banner.
            // The chdir comes before the open, so the relative err.txt lands in the test's
            // directory.
            dup2(out[1], 1);
            close(out[0]);
            if (chdir(dir_.c_str()) != 0) _exit(127);
            const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            execl(ZQ4SIM_PATH, ZQ4SIM_PATH, "--console", "pty", static_cast<char *>(nullptr));
            _exit(127);
        }
        // With the parent's copy of the write end closed, a child that dies before printing a
        // newline gives end of file and ends the loop below instead of blocking it.
        close(out[1]);
        std::string banner;
        char c;
        while (banner.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) banner += c;
        close(out[0]);
        const std::string prefix = "zq4sim: console on ";
        ASSERT_EQ(banner.rfind(prefix, 0), 0u) << banner;
        // The path is what lies between the prefix and the newline: for "zq4sim: console on
        // /dev/pts/5\n" that is substr(19, 30 - 19 - 1), ten characters.
        pty_ = open(banner.substr(prefix.size(), banner.size() - prefix.size() - 1).c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(pty_, 0);
        termios t;
        ASSERT_EQ(tcgetattr(pty_, &t), 0);
        // Raw mode stops the terminal from echoing, translating line ends or acting on control
        // bytes, any of which would corrupt XMODEM's binary blocks. The setting belongs to the
        // terminal, so it also holds for sx.
        cfmakeraw(&t);
        ASSERT_EQ(tcsetattr(pty_, TCSANOW, &t), 0);
    }

    // Searches only past the previous match and moves from_ behind the new one, so an old prompt
    // can't satisfy a later wait. Text split over several reads is still found because seen_ keeps
    // everything; a timeout leaves from_ alone.
    bool until(const std::string &what, int seconds = 30) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (seen_.find(what, from_) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{pty_, POLLIN, 0};
            // The 100 ms limit lets the loop check its deadline while the console is silent.
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[512];
            const ssize_t n = read(pty_, buf, sizeof buf);
            if (n > 0) seen_.append(buf, size_t(n));
        }
        const size_t at = seen_.find(what, from_);
        if (at == std::string::npos) return false;
        from_ = at + what.size();
        return true;
    }
    void type(const std::string &s) { ASSERT_EQ(write(pty_, s.data(), s.size()), ssize_t(s.size())); }

    std::string err() { return hosttools::sh("cat '" + dir_ + "/err.txt'"); }

    testsupport::temp_dir tmp_{"zq4sim-xmodem-"};
    std::string dir_, seen_;
    size_t from_ = 0;
    pid_t pid_ = -1;
    int pty_ = -1;
};

TEST_F(BootXmodem, SxSends128ByteAnd1KBlocks) {
    ASSERT_EQ(system("command -v sx >/dev/null"), 0) << "lrzsz's sx is missing (tools/setup.sh installs it)";
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(until("a:\\> ", 60)) << seen_ << err();
    if (err().find("zq4sim: no boot chain: ") != std::string::npos) GTEST_SKIP() << err();
    type("hotboot 0\r");
    ASSERT_TRUE(until("zelqboot> ")) << seen_ << err();
    // A file whose bytes say where they are.
    std::vector<uint8_t> data(3000);
    // The i * 7 part repeats every 256 bytes; adding i >> 8 shifts each repeat by one, so byte 0
    // is 0 and byte 256 is 1.
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7 + (i >> 8));
    const std::string file = dir_ + "/payload.bin";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    // The addresses are 1 MB apart, so the second download can't pass on bytes left by the first.
    struct row {
        const char *opt;
        uint32_t addr;
    } rows[] = {{"", 0xc8000000u}, {"-k ", 0xc8100000u}};
    for (const row &w : rows) {
        SCOPED_TRACE(w.opt);
        char line[64];
        snprintf(line, sizeof line, "xmdl 0x%08x\r", w.addr);
        type(line);
        ASSERT_TRUE(until("  press ^X to quit\r\n")) << seen_;
        // sx on the same terminal: its input is what the boot loader sends.
        const pid_t sx = fork();
        ASSERT_GE(sx, 0);
        if (sx == 0) {
            dup2(pty_, 0);
            dup2(pty_, 1);
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            // The shell's exec keeps the pid, so the wait and the kill below act on sx itself.
            execl("/bin/sh", "sh", "-c", (std::string("exec sx -q ") + w.opt + "'" + file + "'").c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        int st = 0;
        pid_t done = 0;
        // Up to 600 polls of 50 ms give sx about 30 seconds. The test leaves the terminal unread
        // meanwhile, as it would take replies meant for sx.
        for (int i = 0; i < 600 && (done = waitpid(sx, &st, WNOHANG)) == 0; i++) usleep(50000);
        if (done == 0) kill(sx, SIGKILL), waitpid(sx, &st, 0);
        EXPECT_TRUE(done == sx && WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
        // sx reads the terminal until it exits and may take part of the result line with it:
        // an empty line brings the prompt back, and dump shows what arrived.
        type("\r");
        ASSERT_TRUE(until("zelqboot> ")) << seen_;
        const size_t got = seen_.rfind("received ");
        if (got != std::string::npos && seen_.find(" bytes.", got) != std::string::npos) {
            const unsigned n = unsigned(std::stoul(seen_.substr(got + 9)));
            EXPECT_GE(n, 3000u);
            EXPECT_LT(n, 3000u + 1024u);
            // XMODEM pads the last block: 3000 bytes become 3072, which is 24 blocks of 128 or 3
            // of 1024.
            EXPECT_EQ(n % 128, 0u);
        }
        EXPECT_EQ(seen_.find("download failed!"), std::string::npos) << seen_;
        // The first and the last bytes of the file, as dump shows them.
        for (uint32_t off : {0u, 1016u, 2992u}) {
            // The end address is inclusive, hence + 7 for eight bytes. Offset 1016 ends the first
            // 1 KB, and 2992 ends the file at byte 2999.
            snprintf(line, sizeof line, "dump 8 0x%08x - 0x%08x\r", w.addr + off, w.addr + off + 7);
            type(line);
            std::string want;
            char b[16];
            snprintf(b, sizeof b, "0x%08x ", w.addr + off);
            want = b;
            for (uint32_t i = 0; i < 8; i++) snprintf(b, sizeof b, "%02x ", data[off + i]), want += b;
            EXPECT_TRUE(until(want + "\r\n")) << want << "\n" << seen_.substr(seen_.size() > 400 ? seen_.size() - 400 : 0);
        }
    }
}

}  // namespace
