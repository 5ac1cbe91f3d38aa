// zq4sim as a person runs it: typed input on a pipe, board actions, options, exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "sim_card_dir.h"
#include "testsupport/temp_dir.h"

namespace {

struct run_output {
    int status = -1;
    std::string out, err;
};

using zq4sim_test::read_file;

class Zq4sim : public ::testing::Test {
protected:
    void SetUp() override {
    }

    // Runs zq4sim in the test's folder with `input` on its standard input.
    run_output run(const std::string &args, const std::string &input) {
        std::ofstream(dir_ + "/in.txt", std::ios::binary) << input;
        std::string cmd = "cd '" + dir_ + "' && timeout 60 '" ZQ4SIM_PATH "' " + args +
                          " < in.txt > out.txt 2> err.txt";
        run_output r;
        int st = std::system(cmd.c_str());
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.out = read_file(dir_ + "/out.txt");
        r.err = read_file(dir_ + "/err.txt");
        return r;
    }

    testsupport::temp_dir tmp_{"zq4sim-test-"};
    std::string dir_ = tmp_.path();
};

size_t count(const std::string &s, const std::string &what) {
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
    return n;
}

TEST_F(Zq4sim, BootsPrintingTheBootLogInOrderAndExitsWhenInputEnds) {
    run_output r = run("--fast", "");
    ASSERT_EQ(r.status, 0) << r.err;
    const char *order[] = {"EARLY_STAGE_INIT", "Branch: (", "Built: ",
                           "Kernel command line: osd=8bit osd=tv_full\x1b"};
    size_t at = 0;
    for (const char *line : order) {
        size_t p = r.out.find(line, at);
        ASSERT_NE(p, std::string::npos) << "missing or out of order: " << line << "\n" << r.out;
        at = p;
    }
}

TEST_F(Zq4sim, PassesTheCommandLineGiven) {
    run_output r = run("--fast --cmdline 'dsp=disable usb=disable'", "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Kernel command line: dsp=disable usb=disable"), std::string::npos) << r.out;
}

// The files of a folder with their sizes, for a failure's message.
std::string folder_listing(const std::string &dir) {
    std::string out;
    if (std::FILE *p = ::popen(("ls -la '" + dir + "' 2>&1").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

TEST_F(Zq4sim, SameInputGivesTheSameTraceAndStopsAtRunFor) {
    // The same input is the same start too: a first start on a fresh state folder (which writes
    // the default user preferences), then two runs, each on its own copy of that folder. (The boot
    // chain takes the first hundred milliseconds.)
    const run_output first = run("--fast --run-for 350ms", "");
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(std::system(("cd '" + dir_ + "' && cp -a zq4-state sa && cp -a zq4-state sb").c_str()), 0);
    for (const char *args : {"--fast --run-for 350ms --state sa --trace a.txt",
                             "--fast --run-for 350ms --state sb --trace b.txt"}) {
        const run_output r = run(args, "");
        ASSERT_EQ(r.status, 0) << args << "\n" << r.err << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
    }
    std::string a = read_file(dir_ + "/a.txt"), b = read_file(dir_ + "/b.txt");
    ASSERT_GT(count(a, " irq 12\n"), 200u);   // the 1 ms tick ran throughout
    if (a != b) {
        // Where the two runs part, and the state folders they left.
        size_t at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at]) at++;
        const size_t from = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
        ADD_FAILURE() << "the traces part at byte " << at << " of " << a.size() << " and " << b.size()
                      << ":\na: " << a.substr(from, 400) << "\nb: " << b.substr(from, 400) << "\nstate: "
                      << folder_listing(dir_ + "/sa") << folder_listing(dir_ + "/sb");
    }
    // Nothing happens after the limit.
    size_t last = a.rfind('\n', a.size() - 2);
    unsigned long long t = std::strtoull(a.c_str() + last + 1, nullptr, 10);
    EXPECT_LE(t, 350'000'000ull);
    EXPECT_GE(t, 249'000'000ull);
}

TEST_F(Zq4sim, BoardActionsFromTypedInput) {
    struct {
        const char *input;
        unsigned boots;
        const char *err_has;
    } cases[] = {
        {"@sim help\n", 1, "power cut|on"},
        {"@sim bogus\n", 1, "unknown action 'bogus'"},
        {"@sim power on\n", 1, "the power is already on"},
        {"@sim wait 300ms\n@sim reset\n", 2, ""},
        {"@sim wait 300ms\n@sim power cut\n@sim wait 1s\n@sim power on\n", 2, ""},
        {"@sim wait\n", 1, "usage: wait DURATION"},
    };
    for (const auto &c : cases) {
        run_output r = run("--fast", c.input);
        EXPECT_EQ(r.status, 0) << c.input << r.err;
        EXPECT_EQ(count(r.out, "EARLY_STAGE_INIT"), c.boots) << c.input << r.out;
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << c.input << r.err;
    }
}

// The chip's own reset (the shell's reboot through the hardware-abstraction image) boots the
// firmware again, as the reset button does; a jump to the reset vector prints one line and the
// shell goes on.
TEST_F(Zq4sim, RebootBootsAgainAndTheResetExceptionGoesOn) {
    run_output r = run("--fast", "reboot yes\n@sim wait 500ms\necho after-reboot\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.out, "EARLY_STAGE_INIT"), 2u) << r.out;
    EXPECT_NE(r.out.find("rebooting..."), std::string::npos) << r.out;
    EXPECT_GT(r.out.find("after-reboot"), r.out.rfind("EARLY_STAGE_INIT")) << r.out;

    r = run("--fast", "trap res\n@sim wait 500ms\necho goes-on\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // The log line comes from the print daemon while the shell prompts: the prompt may land
    // anywhere in it, so the line is looked for with the prompts taken out.
    std::string log = r.out;
    for (size_t at; (at = log.find("a:\\> ")) != std::string::npos;) log.erase(at, 5);
    EXPECT_EQ(count(log, "--- ARM RESET EXCEPTION ---"), 1u) << r.out;
    EXPECT_EQ(r.out.find("Oops"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("goes-on\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(count(r.out, "EARLY_STAGE_INIT"), 1u);
}

TEST_F(Zq4sim, WaitHoldsTheInputAndTheExit) {
    // Without the hold the run would end one virtual second after the boot.
    ASSERT_EQ(run("--fast --trace t.txt", "@sim wait 3s\n").status, 0);
    std::string t = read_file(dir_ + "/t.txt");
    size_t last = t.rfind('\n', t.size() - 2);
    EXPECT_GE(std::strtoull(t.c_str() + last + 1, nullptr, 10), 3'000'000'000ull);
}

// Typed input goes in a line at a time, each when the shell asks: a line typed while a command
// runs is not eaten by it, and "@sim " lines keep their place between commands. The lines are
// typed once the start-up's log bursts are over, so that no log line lands inside an answer.
TEST_F(Zq4sim, TypedLinesWaitForTheShell) {
    run_output r = run("--fast", zq4sim_test::start_up_done + "time sleep 2\necho after\n@sim wait 100ms\necho last\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t t = r.out.find("real       0m 2.000s");
    const size_t a = r.out.find("\r\nafter\r\n");
    const size_t l = r.out.find("\r\nlast\r\n");
    EXPECT_NE(t, std::string::npos) << r.out;
    EXPECT_NE(a, std::string::npos) << r.out;
    EXPECT_NE(l, std::string::npos) << r.out;
    EXPECT_LT(t, a);
    EXPECT_LT(a, l);
}

// An unused offset inside a mapped block (the watchdog's, the USB device controller's, VIN's, the
// DSP's ...) answers a console access as a hole does; the board goes on.
TEST_F(Zq4sim, ConsoleAccessAtAnUnusedRegisterOffsetIsRefusedAndTheBoardGoesOn) {
    const char *lines[] = {"readl 0xf100c0f0", "readl 0xf100c040", "readl 0xf0006ff0", "readl 0xf1110ff0",
                           "readl 0xf1150ff0", "writel 0xf100c0f0 1",  "readb 0xf100c000"};
    std::string input = zq4sim_test::start_up_done;
    for (const char *l : lines) input += std::string(l) + "\n";
    input += "echo still-here\n";
    run_output r = run("--fast --boot direct", input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("no such register"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("ABORT EXCEPTION"), std::string::npos) << r.out;
    for (const char *l : lines) {
        const std::string cmd(l, std::strchr(l, ' '));
        const std::string addr(std::strchr(l, ' ') + 1, std::strchr(l, ' ') + 11);
        const std::string said = cmd + ": abort: nothing answers at " + addr + " (" + (cmd.back() == 'b' ? "1" : "4") + "-byte access)";
        EXPECT_NE(r.out.find(said), std::string::npos) << said << "\n" << r.out;
    }
    EXPECT_NE(r.out.find("\r\nstill-here\r\n"), std::string::npos) << r.out;
}

// A piped run ends when the shell is back at its prompt after the last line, not while that line's
// command runs (however quiet it is); --run-for cuts it off and says so.
TEST_F(Zq4sim, PipedRunEndsAfterTheLastCommandOrSaysItWasCutOff) {
    run_output r = run("--fast --boot direct", "time sleep 3\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("real       0m 3.000s"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("cut off"), std::string::npos) << r.err;

    r = run("--fast --boot direct --run-for 4s", "sleep 30\necho never\n");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("zq4sim: --run-for reached while a command ran: it was cut off"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("\r\nnever\r\n"), std::string::npos) << r.out;

    // At the prompt when the time is up: nothing was cut off. The start-up's own log lines may
    // run into the console's echo of the command line, so the output is looked for after the echo.
    r = run("--fast --boot direct --run-for 4s", "echo finished\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const size_t echoed = r.out.find("echo finished");
    ASSERT_NE(echoed, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("finished\r\n", echoed + 13), std::string::npos) << r.out;
}

TEST_F(Zq4sim, RefusesBadOptions) {
    const char *bad[] = {"--bogus", "--run-for 5parsecs", "--console serial", "--cmdline"};
    for (const char *args : bad) {
        run_output r = run(args, "");
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_FALSE(r.err.empty()) << args;
    }
}

}  // namespace

// A null dereference in a firmware task: the camera's exception report on the console, then the
// run stops with a non-zero status.
TEST_F(Zq4sim, NullDereferenceInAFirmwareTaskPrintsTheDumpAndExitsNonZero) {
    const std::string cmd = "cd '" + dir_ + "' && timeout 60 '" ZQ4SIM_NULL_TASK_PATH "' > out.txt 2> err.txt";
    const int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
    const std::string out = read_file(dir_ + "/out.txt");
    EXPECT_NE(out.find("--- ARM ABORT EXCEPTION ---"), std::string::npos) << out;
    EXPECT_NE(out.find("Oops: CPU Exception!"), std::string::npos);
    EXPECT_NE(out.find("----- STACK UNWINDING -----"), std::string::npos);
    EXPECT_NE(out.find("Unwind Status: "), std::string::npos);
    EXPECT_NE(read_file(dir_ + "/err.txt").find("host SIGSEGV at 0x00000000"), std::string::npos);
}
