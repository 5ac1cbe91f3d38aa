// zq4sim's console on a pseudo-terminal, typed at as a person would: wait for the prompt, type a
// line, read what the camera answers.
#include <gtest/gtest.h>

#include "host_tools.h"
#include "testsupport/temp_dir.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <regex>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <unistd.h>

namespace {

class ConsolePty : public ::testing::Test {
protected:
    // What a test puts in the folder before zq4sim starts there, and the options it adds.
    virtual void prepare(std::vector<std::string> *) {}

    void SetUp() override {
        std::vector<std::string> args = {ZQ4SIM_PATH, "--fast", "--console", "pty"};
        ASSERT_NO_FATAL_FAILURE(prepare(&args));
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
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
            execv(ZQ4SIM_PATH, argv.data());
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
        quit();
        if (pty_ >= 0) close(pty_);
    }
    // Leaves zq4sim from its monitor: what it wrote to its media is then in their files.
    void quit() {
        if (pid_ < 0) return;
        if (monitor_ >= 0) (void)!write(monitor_, "quit\n", 5);
        int st = 0;
        for (int i = 0; i < 100 && waitpid(pid_, &st, WNOHANG) == 0; i++) usleep(50000);
        if (waitpid(pid_, &st, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &st, 0);
        }
        pid_ = -1;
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
    // The last line of the start-up with the state folder's own card, new and blank: the card
    // manager's insertion finds it unformatted.
    virtual std::string start_end() { return "] [RiviZoz - Card] <app_card_insert> end: rval = -5"; }
    // The first prompt, then the end of the start-up (the power-on application's hand-over to
    // the recording application saves the preferences; then `start_end`; with the sensor
    // streaming, the exposure's flicker detection reporting the mains frequency once the
    // exposure has settled, its last line), as a person waits for the camera to have started
    // before typing: what came up to there.
    std::string started() {
        std::string s = until("a:\\> ");
        s += until("] App save preference (ID:0)");
        s += until(start_end());
        if (s.find("---- Anti flicker : ") == std::string::npos) {
            s += until("---- Anti flicker : ");
            s += until("Hz. ----");
        }
        return s;
    }
    // Waits for the prompt, then types the keys; returns what came up to the next prompt.
    std::string type(const std::string &keys) {
        (void)!write(pty_, keys.data(), keys.size());
        return until("a:\\> ");
    }

    testsupport::temp_dir tmp_{"zq4sim-pty-"};
    std::string dir_ = tmp_.path(), seen_;
    pid_t pid_ = -1;
    int monitor_ = -1, pty_ = -1;
};

TEST_F(ConsolePty, APersonAtTheConsole) {
    const std::string start = started();
    EXPECT_NE(start.find("zelqsh ;)"), std::string::npos) << start;
    EXPECT_NE(start.find("type 'help' for help"), std::string::npos) << start;

    const std::string abc = type("echo abc\r");
    EXPECT_NE(abc.find("\r\nabc\r\n"), std::string::npos) << abc;
    // Cursor left, insert; backspace.
    EXPECT_NE(type("echo helo\x1b[Dl\r").find("\r\nhello\r\n"), std::string::npos);
    EXPECT_NE(type("echo abx\bc\r").find("\r\nabc\r\n"), std::string::npos);
    // The previous entry comes back with the up key.
    EXPECT_NE(type("\x1b[A\r").find("\r\nabc\r\n"), std::string::npos);
    // Ctrl-C at the prompt gives an empty line.
    EXPECT_EQ(type("echo never\x03").find("never\r\n"), std::string::npos);

    const std::string help = type("help\r");
    EXPECT_NE(help.find("supported built-in commands:\r\n\taddr2func\tbp\t\tcardmgr\t\tcat\t\r\n"),
              std::string::npos) << help;
    const std::string ps = type("ps\r");
    EXPECT_NE(ps.find(" ID  PRI      STAT ACT WUP SUS  NAME\r\n"), std::string::npos) << ps;
    EXPECT_NE(ps.find("DORMANT"), std::string::npos) << ps;
    EXPECT_NE(ps.find("RUNNING   0   0   0  ps\r\n"), std::string::npos) << ps;

    EXPECT_NE(type("jobs\r").find("\r\n[1] jobs\r\n"), std::string::npos);
    const std::string hist = type("history\r");
    EXPECT_NE(hist.find("  0 echo abc\r\n"), std::string::npos) << hist;
    const std::string hal = type("hal\r");
    EXPECT_NE(hal.find("\r\nBST ("), std::string::npos) << hal;
    EXPECT_NE(hal.find(")\r\nHAL (209620)\r\nchip - zq4\r\n"), std::string::npos) << hal;
    const std::string date = type("date\r");
    // "Thu Jan  1 00:00:31 1970" on a clock never set
    EXPECT_TRUE(std::regex_search(date, std::regex("\r\n[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\r\n")))
        << date;
    EXPECT_NE(type("ps irq\r").find(" IRQ  FLAG  ACTIVE     COUNT\r\n"), std::string::npos);
    EXPECT_NE(type("dmesg rtos -3\r").find("\r\n"), std::string::npos);
    EXPECT_NE(type("kill 999\r").find("kill: illegal ID!"), std::string::npos);

    const std::string t = type("time sleep 2\r");
    EXPECT_NE(t.find("real       0m 2.0"), std::string::npos) << t;

    // A mapped register (UART 0's line status) and an address nothing answers at.
    const std::string lsr = type("readl 0xf1005014\r");
    EXPECT_NE(lsr.find("\r\n0x000000"), std::string::npos) << lsr;
    const std::string bad = type("readl 0x20000000\r");
    EXPECT_NE(bad.find("readl: abort: nothing answers at 0x20000000 (4-byte access)"), std::string::npos) << bad;
    EXPECT_NE(type("echo still here\r").find("still here"), std::string::npos);
}

// Ctrl-C while a file command works on a large file on the card: the command stops, the
// services it used stay sound (the next file commands work) and a PC finds the card clean.
class ConsolePtyCard : public ConsolePty {
protected:
    void prepare(std::vector<std::string> *args) override {
        ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mcopy"}));
        int st;
        const std::string o = hosttools::sh("cd '" + dir_ + "' && truncate -s 96M card.img && mkfs.fat -F 32 card.img && "
                                            "head -c 24000000 /dev/urandom > big.bin && printf 'small\\n' > s.txt && "
                                            "MTOOLS_SKIP_CHECK=1 mcopy -i card.img big.bin s.txt ::", &st);
        ASSERT_EQ(st, 0) << o;
        args->push_back("--card");
        args->push_back("card.img");
        // Paced to wall time, so a command on the large file still runs when Ctrl-C arrives
        // however fast the host copies.
        std::erase(*args, std::string("--fast"));
    }
    // With a card formatted by a PC: the recording application's auto-record decision, two
    // seconds after its card is ready, looks for the factory file last.
    std::string start_end() override { return "in the d:\\test_kelmor.txt!!!"; }
    std::string at(const std::string &keys) {
        (void)!write(pty_, keys.data(), keys.size());
        return until("d:\\> ");
    }
    // Types a command that works for a while, Ctrl-C once it runs; what came up to the prompt.
    std::string interrupt(const std::string &line) {
        (void)!write(pty_, line.data(), line.size());
        usleep(200000);
        return at("\x03");
    }
};

TEST_F(ConsolePtyCard, CtrlCOfAFileCommandLeavesTheServicesAndTheCardSound) {
    started();
    at("cd d:\\\r");
    const std::string md5 = interrupt("md5 big.bin\r");
    EXPECT_EQ(md5.find("\tbig.bin"), std::string::npos) << md5;   // stopped before its digest
    interrupt("cp big.bin c.bin\r");
    const std::string ls = at("ls\r");
    EXPECT_NE(ls.find(" big.bin\r\n"), std::string::npos) << ls;
    EXPECT_EQ(ls.find("c.bin"), std::string::npos) << ls;   // no cut copy under the target's name
    at("cp s.txt s2.txt\r");
    const std::string sum = at("md5 s2.txt\r");
    EXPECT_NE(sum.find(hosttools::sh("printf 'small\\n' | md5sum").substr(0, 32) + "\ts2.txt"), std::string::npos)
        << sum;
    EXPECT_NE(at("md5 big.bin\r").find(hosttools::sh("md5sum '" + dir_ + "/big.bin'").substr(0, 32)),
              std::string::npos);
    quit();
    int st;
    const std::string f = hosttools::sh("fsck.fat -n '" + dir_ + "/card.img'", &st);
    EXPECT_EQ(st, 0) << f;
    EXPECT_EQ(hosttools::sh("MTOOLS_SKIP_CHECK=1 mtype -i '" + dir_ + "/card.img' ::s2.txt"), "small\n");
}

}  // namespace
