// The boot chain's polled console on zq4sim's console back-ends: typed input on standard input,
// and a person at a pseudo-terminal who reads the prompt and types after a pause.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "host_tools.h"

namespace {

TEST(BootConsole, TypedLinesOnStandardInput) {
    int st = 0;
    const std::string out = hosttools::sh(
        "printf 'ab\\bc\\nsecond line\\nquit\\n' | timeout 60 '" ZQ4SIM_BOOT_CONSOLE_PATH "' stdio", &st);
    EXPECT_EQ(st, 0) << out;
    // Each line is fed when the program waits for it, and echoed as it is edited.
    EXPECT_EQ(out, "boot> ab\b \bc\r\n[ac]\r\nboot> second line\r\n[second line]\r\nboot> quit\r\n[quit]\r\n");
}

TEST(BootConsole, APersonAtAPseudoTerminal) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        execl(ZQ4SIM_BOOT_CONSOLE_PATH, ZQ4SIM_BOOT_CONSOLE_PATH, "pty", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    // However the test ends, the program does not outlive it.
    struct reaper {
        pid_t pid;
        ~reaper() {
            int st;
            if (waitpid(pid, &st, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, &st, 0);
            }
        }
    } reap{pid};
    std::string banner;
    char c;
    while (banner.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) banner += c;
    close(out[0]);
    const std::string prefix = "console on ";
    ASSERT_EQ(banner.rfind(prefix, 0), 0u) << banner;
    const int pty = open(banner.substr(prefix.size(), banner.size() - prefix.size() - 1).c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(pty, 0);
    std::string seen;
    auto until = [&](const std::string &what) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (seen.find(what) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{pty, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            const ssize_t n = read(pty, buf, sizeof buf);
            if (n > 0) seen.append(buf, static_cast<size_t>(n));
        }
        return seen.find(what) != std::string::npos;
    };
    ASSERT_TRUE(until("boot> ")) << seen;
    // A person takes their time: the prompt waits.
    sleep(1);
    (void)!write(pty, "ab\bc\r", 5);
    EXPECT_TRUE(until("[ac]\r\nboot> ")) << seen;
    EXPECT_NE(seen.find("boot> ab\b \bc\r\n[ac]\r\n"), std::string::npos) << seen;
    (void)!write(pty, "quit\r", 5);
    int st = 0;
    pid_t done = 0;
    for (int i = 0; i < 200 && (done = waitpid(pid, &st, WNOHANG)) == 0; i++) usleep(50000);
    ASSERT_EQ(done, pid) << "the program did not end at quit";
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    close(pty);
}

}  // namespace
