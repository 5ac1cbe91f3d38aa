// The shell on the booted firmware, typed at as a person would: each line only when the shell
// waits for input at its prompt.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include <host/boot.h>
#include <itron.h>
#include <kernel/sim.h>
#include <soc/clock.h>
#include <soc/dram.h>
#include <soc/uart.h>

#include <core/util.h>

#include "shell/zelqsh.h"
#include "shell/services.h"

#include <arch/hal.h>
#include <dsp/dsp.h>
#include <string.h>

#include <regex>

#include <core/print.h>

namespace {

// Console back-end: lines go in only while the firmware's reader waits with nothing to read.
class typist : public soc::uart_backend {
public:
    void tx(uint8_t c) override { out.push_back(static_cast<char>(c)); }
    int rx_next(bool) override {
        if (!now_.empty()) {
            uint8_t c = static_cast<uint8_t>(now_.front());
            now_.pop_front();
            return c;
        }
        if (pos_ < cur_.size()) return static_cast<uint8_t>(cur_[pos_++]);
        if (!waiting_ || lines_.empty()) return -1;
        cur_ = lines_.front();
        lines_.pop_front();
        pos_ = 0;
        waiting_ = false;
        return static_cast<uint8_t>(cur_[pos_++]);
    }
    void reader_waiting(bool w) override {
        if (!w || pos_ < cur_.size()) return;
        waiting_ = true;
        input_ready_here();
    }
    void type(const std::string &line) {
        lines_.push_back(line);
        input_ready_here();
    }
    // Bytes that go in at once, as keys pressed while a command runs.
    void press(const std::string &keys) {
        now_.insert(now_.end(), keys.begin(), keys.end());
        input_ready_here();
    }
    bool idle() const { return waiting_ && lines_.empty() && pos_ >= cur_.size() && now_.empty(); }

    std::string out;

private:
    std::deque<std::string> lines_;
    std::deque<char> now_;
    std::string cur_;
    size_t pos_ = 0;
    bool waiting_ = false;
};

class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        con_ = std::make_shared<typist>();
        soc::dram_power_loss();   // the firmware's globals as after a cold start
        host_boot::startup_options o;
        o.board.uart[0] = con_;
        auto r = host_boot::host_boot_run_startup(o);
        ASSERT_TRUE(r.main_task_ended);
        settle();
        ASSERT_NE(con_->out.find("a:\\> "), std::string::npos) << con_->out;
        con_->out.clear();
    }

    // Runs until the shell waits at a prompt with every typed line taken.
    void settle(uint64_t limit = 30 * soc::sec) {
        const uint64_t end = soc::now() + limit;
        while (soc::now() < end) {
            ASSERT_NE(kernel_sim::run_for(10 * soc::ms), kernel_sim::run_result::stopped)
                << kernel_sim::stop_text();
            if (con_->idle() && ends_with_prompt()) return;
        }
        FAIL() << "no prompt: " << con_->out;
    }
    bool ends_with_prompt() const {
        const std::string &o = con_->out;
        return o.size() >= 5 && o.compare(o.size() - 5, 5, "a:\\> ") == 0;
    }

    // Types the lines and returns what the shell printed, without the echo of the typed lines,
    // the prompts and carriage returns.
    std::string run(const std::string &lines) {
        con_->out.clear();
        size_t at = 0;
        while (at < lines.size()) {
            size_t nl = lines.find('\n', at);
            if (nl == std::string::npos) nl = lines.size() - 1;
            con_->type(lines.substr(at, nl - at + 1));
            at = nl + 1;
        }
        settle();
        return clean(con_->out, lines);
    }
    // Every typed line's output starts with its echo and ends at the next prompt.
    static std::string clean(const std::string &raw, const std::string &typed) {
        std::string s;
        for (char c : raw)
            if (c != '\r') s += c;
        std::string out;
        size_t at = 0, t = 0;
        while (at < s.size()) {
            size_t nl = typed.find('\n', t);
            if (nl != std::string::npos) {
                const std::string echo = typed.substr(t, nl - t) + "\n";
                t = nl + 1;
                if (s.compare(at, echo.size(), echo) == 0) at += echo.size();
            }
            const size_t p = s.find("a:\\> ", at);
            out += s.substr(at, p == std::string::npos ? std::string::npos : p - at);
            if (p == std::string::npos) break;
            at = p + 5;
        }
        return out;
    }

    // Runs fn in a firmware task (allocations and kernel calls need one) and waits for it.
    void in_task(std::function<void()> fn) {
        static std::function<void()> job;
        static bool done;
        static UW stack[1024];
        job = std::move(fn);
        done = false;
        T_CTSK c = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(+[](VP_INT) {
                        job();
                        done = true;
                    }),
                    100, sizeof stack, stack};
        ASSERT_GT(kernel_sim::create_task(c, "test"), 0);
        for (int i = 0; i < 10000 && !done; i++) kernel_sim::run_for(soc::ms);
        ASSERT_TRUE(done);
    }

    std::shared_ptr<typist> con_;
};

// The storage test list registered at start, newest first.
// In the order of registration: the storage list, then the driver list.
const std::string k_t_list = "supported test commands:\n\thelp\n\tnand\n\tnand_op\n\tsd\n\tfioprf_thruput\n"
                             "\tfioprf_randvrfy\n\tfioprf_lgfvrfy\n\tfioffs_randvrfy\n\tfioffs_uc\n"
                             "\tfioffs_thruput\n\tpaccess_time\n\tchk_low_spd\n\tfast_ecn\n\tchk_frgmt\n\taudio\n"
                             "\tsensor\n\tvout\n\tadc\n\tgpio\n\tpwm\n\tstepper_motor\n\tuart\n\twdt\n"
                             "\thw_tmr\n\tspi\n\tidc\n\tpwc\n\tspi_ahb\n\taucodec\n\tmsc\n\thdmi\n\tddr\n\tsr\n"
                             "\tia2\n"   // the image-algorithm test command, until its task starts at boot
                             "\tcal\n"    // the calibration bench command, registered with the drivers' list
                             "\tdisp\n"    // the display middleware's, registered at start-up
                             "\tis2\n"     // the sensor-image manager's, registered at its start
                             "\trec\n"      // the recorder's, registered by the start-up
                             "\tdspinfo\n";  // the DSP layer's, registered when the start-up initialises it

// Status of a command line, seen through if.
std::string status_of(const std::string &cmd) {
    return "if " + cmd + "; then echo ok; else echo failed; fi\n";
}

TEST_F(Shell, GrammarErrorsGiveTheirExactLines) {
    std::string words30;
    for (int i = 1; i <= 30; i++) words30 += " w" + std::to_string(i);
    struct {
        std::string line;
        std::string out;
    } cases[] = {
        {"ls;\n", "line 2: syntax error '\n'\nline 2: syntax error '\n'\n"},
        {"ls & ls\n", "line 1: syntax error 'ls'\nline 1: syntax error 'ls'\n"},
        {"ls && ls\n", "line 1: syntax error '&'\nline 1: syntax error '&'\n"},
        {"echo 'ab''cd' 'a b'\n", "abcd a b\n"},
        {"echo 'abc\n", "line 1: unterminated string ''abc'\n\n"},
        {"echo a # b\n", "a\n"},
        {"# only a comment\n", "line 2: syntax error ''\nline 2: syntax error ''\n"},
        {"ls > out.txt extra\n", "line 1: syntax error 'extra'\nline 1: syntax error 'extra'\n"},
        {"(echo a; echo b)\n", "a\nb\n"},
        {"((echo a))\n", "a\n"},
        {"(echo a;)\n", "line 1: syntax error ')'\nline 1: syntax error ')'\n"},
        {"echo iffy fi1\n", "iffy fi1\n"},
        {"echo then\n", "line 1: syntax error 'then'\nline 1: syntax error 'then'\n"},
        {"echo" + words30 + "\n", ""},
        {"nosuch\n", "-zelqsh: nosuch: command not found!\n"},
        {"x.ash\n", "-zelqsh: x.ash: command not found!\n"},
        {"echo a > /dev/null\n", ""},
        {"echo \"x\"\n", "line 1: syntax error '\"'\nline 1: syntax error '\"'\n"},
    };
    // 30 words: a command takes 23 (echo the first of them); the line is refused at the 24th.
    cases[13].out = "line 1: too many words (a command takes 23) 'w23'\n";
    cases[13].out += cases[13].out;
    for (const auto &c : cases) EXPECT_EQ(run(c.line), c.out) << c.line;
}

TEST_F(Shell, ParserLimits) {
    in_task([] {
        // The node limit: 1025 commands in one text; 1024 still parse.
        std::string many;
        for (int i = 0; i < 1025; i++) many += "true\n";
        EXPECT_EQ(zelqsh_parse_line(many.data(), static_cast<int>(many.size())), nullptr);
        EXPECT_STREQ(zelqsh_parse_message(), "zelqsh_cmd_malloc: Input cmd number (1025) exceed max cmds (1024)");
        many.resize(many.size() - 5);
        zelqsh_node *t = zelqsh_parse_line(many.data(), static_cast<int>(many.size()));
        EXPECT_NE(t, nullptr);
        EXPECT_STREQ(zelqsh_parse_message(), "ok");
        zelqsh_tree_release(t);
        // The stack limit: groups nested past the parser's stack depth.
        std::string deep = std::string(10001, '(') + "ls" + std::string(10001, ')') + "\n";
        EXPECT_EQ(zelqsh_parse_line(deep.data(), static_cast<int>(deep.size())), nullptr);
        EXPECT_STREQ(zelqsh_parse_message(), "line 1: parser stack overflow '('");
        // 30 words: refused at the 24th; 23 are a command.
        std::string words = "echo";
        for (int i = 1; i < 30; i++) words += " w" + std::to_string(i);
        words += "\n";
        EXPECT_EQ(zelqsh_parse_line(words.data(), static_cast<int>(words.size())), nullptr);
        EXPECT_STREQ(zelqsh_parse_message(), "line 1: too many words (a command takes 23) 'w23'");
        words = "echo";
        for (int i = 1; i < 23; i++) words += " w" + std::to_string(i);
        words += "\n";
        t = zelqsh_parse_line(words.data(), static_cast<int>(words.size()));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->argc, 23);
        EXPECT_STREQ(t->argv[22], "w22");
        zelqsh_tree_release(t);
        zelqsh_counters c{};
        zelqsh_get_counters(&c);
        EXPECT_EQ(c.node_mallocs, c.node_frees);
    });
}

TEST_F(Shell, CompoundCommandsOverATableOfScripts) {
    struct {
        const char *line;
        const char *out;
    } cases[] = {
        {"if true; then echo yes; fi\n", "yes\n"},
        {"if false; then echo yes; fi\n", ""},
        {"if false; then echo yes; else echo no; fi\n", "no\n"},
        {"if false; then echo yes; fi; if true; then echo st0; fi\n", "st0\n"},
        {"loop 3; do echo x; done\n", "x\nx\nx\n"},
        {"loop 0; do echo x; done\n", ""},
        {"while false; do echo x; done\n", ""},
        {"until true; do echo x; done\n", ""},
        {"if if true; then false; fi; then echo a; else echo b; fi\n", "b\n"},
        {"loop 2; do if true; then echo in; fi; done; echo after\n", "in\nin\nafter\n"},
        {"(echo a; echo b) > /dev/null; echo c\n", "c\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(run(c.line), c.out) << c.line;
}

TEST_F(Shell, WrongArgumentsPrintUsageAndFail) {
    struct {
        std::string line;
        const char *out;
    } cases[] = {
        {status_of("readl"), "Usage: readl <addr>\nfailed\n"},
        {status_of("readw 1 2"), "Usage: readw <addr>\nfailed\n"},
        {status_of("writeb 0xcfff0000"), "Usage: writeb <addr> <val>\nfailed\n"},
        {status_of("sleep"), "Usage: sleep [sec]\nfailed\n"},
        {status_of("sleep 99999999"), "sleep: 99999999 is out of range\nfailed\n"},
        {status_of("suspend"), "Usage: suspend [tid]\nfailed\n"},
        {status_of("suspend 99999"), "suspend: illegal ID!\nfailed\n"},
        {status_of("suspend 200"), "suspend: illegal ID!\nfailed\n"},
        {status_of("resume 3"), "resume: object state error!\nfailed\n"},
        {status_of("time"), "Usage: time [commands]\nfailed\n"},
        {status_of("reboot"), "Usage: reboot [yes]\nfailed\n"},
        {status_of("reboot no"), "ok\n"},
        {status_of("dll"), "ok\n"},
        {status_of("dll x"), "failed\n"},
        {status_of("mkboot"), "MKBOOT not supported on platform!\nfailed\n"},
        {status_of("readl 0x20000000"), "readl: abort: nothing answers at 0x20000000 (4-byte access)\nfailed\n"},
        {status_of("readl 0xf1005016"),
         "readl: abort: 0xf1005016 is not 4-byte aligned (device registers take aligned accesses)\nfailed\n"},
        {status_of("readw 0xf1005015"),
         "readw: abort: 0xf1005015 is not 2-byte aligned (device registers take aligned accesses)\nfailed\n"},
        {status_of("writel 0xf1005016 1"),
         "writel: abort: 0xf1005016 is not 4-byte aligned (device registers take aligned accesses)\nfailed\n"},
        {status_of("addr2func"), "Usage: addr2func [Address]\nfailed\n"},
        {status_of("usbclass"), "Usage: usbclass [bsc|msc]\nbsc - bitstream class.\nmsc - mass storage class.\nfailed\n"},
        {status_of("usbclass xyz"), "Usage: usbclass [bsc|msc]\nbsc - bitstream class.\nmsc - mass storage class.\nok\n"},
        {"t\n", k_t_list.c_str()},
        {"t nosuch\n", "nosuch: test command not found!\n"},
        {status_of("t ia2 -rsc"), "ok\n"},
        {status_of("t ia2 -ssh"), "t ia2 -ssh [upsmp] : Set slow shutter with upsampling rate upsmp.\nfailed\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(run(c.line), c.out) << c.line;
}

TEST_F(Shell, MemoryCommandsReadAndWriteEveryWidth) {
    EXPECT_EQ(run("writel 0xcfff0000 0x11223344\nreadl 0xcfff0000\nwriteb 0xcfff0000 0x1234\n"
                  "readb 0xcfff0000\nreadw 0xcfff0002\nwritew 0xcfff0002 0xabcd\nreadl 0xcfff0000\n"),
              "0x11223344\n0x34\n0x1122\n0xabcd3334\n");
    // Octal and trailing characters, as the number parser reads them.
    EXPECT_EQ(run("writel 0xcfff0008 7\nreadl 031777600010\n"), "0x00000007\n");
    const std::string f = run("addr2func " + std::to_string(reinterpret_cast<uintptr_t>(&zelqsh_printf)) + "\n");
    EXPECT_NE(f.find("Func: zelqsh_printf\n"), std::string::npos) << f;
}

TEST_F(Shell, PsListsEveryTaskUpToTheLastId) {
    // Fill the task ids up to 95 with dormant tasks; ps itself runs as task 96.
    static UB stack[1024];
    ER_ID id = 0;
    while (id < 95 && id >= 0) {
        T_CTSK c = {TA_HLNG, 0, reinterpret_cast<FP>(+[](VP_INT) {}), 200, sizeof stack, stack};
        id = kernel_sim::create_task(c, "filler");
    }
    ASSERT_EQ(id, 95);
    const std::string out = run("ps\n");
    EXPECT_NE(out.find(" 95  200   DORMANT   0   0   0  "), std::string::npos) << out;
    EXPECT_NE(out.find(" 96  110   RUNNING   0   0   0  ps\n"), std::string::npos) << out;
    EXPECT_NE(out.find("zelqsh\n"), std::string::npos);
    EXPECT_EQ(run("ps bogus\n").substr(0, 20), "Usage: ps [tsk|sem|f");
}

TEST_F(Shell, TimeOfASleepIsTheVirtualTimeItTook) {
    EXPECT_EQ(run("time sleep 2\n"), "\nreal       0m 2.000s\nuser       0m 0.000s\n");
}

// Output longer than the 1,024-byte print buffer is written whole.
int long_print(void *envp, int, char **) {
    zelqsh_env *env = static_cast<zelqsh_env *>(envp);
    const std::string a(2000, 'a'), b(1000, 'b');
    return zelqsh_printf(env, "%s|%s\n", a.c_str(), b.c_str()) == 3002 ? 0 : -1;
}

TEST_F(Shell, LongOutputIsWrittenWhole) {
    in_task([] { ASSERT_EQ(test_cmd_register("long", long_print), 0); });
    EXPECT_EQ(run("t long\n"), std::string(2000, 'a') + "|" + std::string(1000, 'b') + "\n");
}

// Typed text never runs as a command it was not: a line or a word too long is refused whole, and
// bytes of 0x80 and above are text of the word they stand in.
TEST_F(Shell, ConsoleTextIsTakenWholeOrRefusedWhole) {
    const std::string x(120, 'x'), y(127, 'y');
    // 253 characters fit; one more and the whole line is refused (its tail does not run).
    EXPECT_EQ(run("echo " + x + " " + y + "\n"), x + " " + y + "\n");
    const std::string refused = run("echo " + x + " " + y + " echo tail\n");
    EXPECT_EQ(refused.substr(refused.find('\n') + 1), "line too long (more than 253 characters): not run\n");
    // A word of 127 characters is kept; one of 128 is refused with the line it stands in.
    EXPECT_EQ(run("echo " + y + "\n"), y + "\n");
    const std::string w128(128, 'w');
    // (the parser's message, then the console's report of it, as for every parse failure)
    const std::string word_msg = "line 1: word too long '" + w128 + "'\n";
    EXPECT_EQ(run("echo " + w128 + "; echo after\n"), word_msg + word_msg);
    // A command takes 23 words: a line with a 24th is refused whole (its other commands do not
    // run either), and 23 are kept.
    std::string words23 = "echo";
    for (int i = 1; i <= 22; i++) words23 += " a" + std::to_string(i);
    EXPECT_EQ(run(words23 + "\n"), words23.substr(5) + "\n");
    const std::string words_msg = "line 1: too many words (a command takes 23) 'a23'\n";
    EXPECT_EQ(run("echo after; " + words23 + " a23 a24 > d:\\e30.txt\n"), words_msg + words_msg);
    EXPECT_EQ(run(status_of(words23 + " a23")), words_msg + words_msg);
    // UTF-8 stays in its word: one argument, echoed as typed.
    EXPECT_EQ(run("echo caf\xc3\xa9 rm x\n"), "caf\xc3\xa9 rm x\n");
    // Backspace and DEL both erase a whole character, a two-byte one too.
    // (the edited line's echo stays in the output: only what the command printed is compared)
    const auto printed = [this](const std::string &keys) {
        const std::string out = run(keys);
        const size_t nl = out.rfind('\n', out.size() - 2);
        return nl == std::string::npos ? out : out.substr(nl + 1);
    };
    EXPECT_EQ(printed("echo ab\x7f\x7fok\n"), "ok\n");
    EXPECT_EQ(printed("echo x\xc3\xa9\b\by\n"), "y\n");
}

TEST_F(Shell, BackgroundJobReturnsAtOnceAndIsReportedDoneOnce) {
    const uint64_t t0 = soc::now();
    EXPECT_EQ(run("sleep 3 &\n"), "");
    EXPECT_LT(soc::now() - t0, 1 * soc::sec);
    EXPECT_EQ(run("true\n"), "");
    kernel_sim::run_for(4 * soc::sec);
    EXPECT_EQ(run("true\n"), "[1] Done\tsleep 3\n");
    EXPECT_EQ(run("true\n"), "");
}

// Finished jobs keep their numbers while others run; the numbers start at 1 again once none does.
TEST_F(Shell, BackgroundJobsAreReportedWithTheirOwnNumbers) {
    EXPECT_EQ(run("echo x | sleep 1 &\n"), "");
    EXPECT_EQ(run("sleep 2 &\n"), "");
    EXPECT_EQ(run("(sleep 1; echo g) &\n"), "");
    const std::string out = run("sleep 3\n");
    EXPECT_NE(out.find("[1] Done\techo x\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[2] Done\tsleep 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[3] Done\t"), std::string::npos) << out;
    EXPECT_EQ(out.find("[1] Done", out.find("[1] Done") + 1), std::string::npos) << out;
    EXPECT_EQ(run("sleep 1 &\n"), "");
    kernel_sim::run_for(2 * soc::sec);
    EXPECT_EQ(run("true\n"), "[1] Done\tsleep 1\n");
}

TEST_F(Shell, JobsKillAndHistory) {
    EXPECT_EQ(run("sleep 50 &\n"), "");
    EXPECT_EQ(run("jobs\n"), "[1] sleep 50\n[2] jobs\n");
    const std::string ps = run("ps\n");
    const size_t at = ps.rfind('\n', ps.find("  sleep 50\n"));
    ASSERT_NE(at, std::string::npos) << ps;
    const int tid = std::stoi(ps.substr(at + 1));
    const uint64_t t0 = soc::now();
    EXPECT_EQ(run("kill " + std::to_string(tid) + "\n"),
              "kill: " + std::to_string(tid) + " killed\n[1] Done\tsleep 50\n");
    EXPECT_LT(soc::now() - t0, 1 * soc::sec);   // the sleep was cut short, not waited out
    EXPECT_EQ(run(status_of("kill")), "Usage: kill [tid]\nfailed\n");
    EXPECT_EQ(run(status_of("kill x")), "kill: illegal ID!\nfailed\n");
    const std::string h = run("history\n");
    EXPECT_NE(h.find("  0 sleep 50 &\n  1 jobs\n  2 ps\n"), std::string::npos) << h;
    EXPECT_EQ(run("history off\necho a\nhistory on\nhistory\n").find("echo a"), std::string::npos);
    EXPECT_EQ(run("history a b\n"), "Usage:\thistory [on|off]\n");
}

TEST_F(Shell, DateDmesgAndHal) {
    const std::string date = run("date\n");
    EXPECT_TRUE(std::regex_match(date, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n")))
        << date;
    in_task([] {
        log_write_raw("first line\n", 11, 0);
        log_write_raw("second line\n", 12, 0);
        // Out to the console now, not whenever the print daemon next wakes (which, with other
        // tasks' timers running, can fall inside a later command's echo).
        log_flush();
    });
    EXPECT_EQ(run("dmesg rtos -2\n"), "first line\nsecond line\n");
    EXPECT_EQ(run("dmesg rtos -1\n"), "second line\n");
    EXPECT_EQ(run(status_of("dmesg rtos 2")), "usage: dmesg [rtos|dsp|dsp_debug] -[num lines]\nfailed\n");
    EXPECT_EQ(run(status_of("dmesg kernel -2")), "usage: dmesg [rtos|dsp|dsp_debug] -[num lines]\nfailed\n");
    EXPECT_EQ(run(status_of("dmesg dsp_debug -2")), "dmesg: no DSP debug log on this system\nfailed\n");
    EXPECT_EQ(run(status_of("dmesg dsp -2")), "ok\n");
    const std::string hal = run("hal\n");
    EXPECT_EQ(hal, "BST (209620)\nHAL (209620)\nchip - zq4\n");
    const std::string core = run("hal zelq_get_core_clock_frequency\n");
    EXPECT_EQ(core, run("hal 15\n"));
    EXPECT_NE(core, "result = -1\n");
    EXPECT_EQ(run(status_of("hal zelq_no_such_function")), "result = -1\nok\n");
    EXPECT_EQ(run(status_of("hal 151")), "hal: no function 151: the table has 151\nfailed\n");
}

TEST_F(Shell, PsFormsAndSysmonReboot) {
    const std::string irq = run("ps irq\n");
    EXPECT_EQ(irq.rfind(" IRQ  FLAG  ACTIVE     COUNT\n", 0), 0u) << irq;
    EXPECT_GT(std::count(irq.begin(), irq.end(), '\n'), 1) << irq;   // the timer's line at least
    EXPECT_EQ(run(status_of("ps irq_reset")), "ok\n");
    const std::string after = run("ps irq\n");
    EXPECT_NE(after.find("         0\n"), std::string::npos) << after;
    const std::string map = run(status_of("ps map")), attrib = run(status_of("ps mem_attrib"));
    EXPECT_NE(map.find("Virtual Memory Usage:"), std::string::npos) << map;
    EXPECT_NE(map.find("Physical Memory Usage:"), std::string::npos) << map;
    EXPECT_NE(attrib.find("memory attribute is consistent"), std::string::npos) << attrib;
    EXPECT_EQ(attrib.substr(attrib.size() - 3), "ok\n");
    EXPECT_EQ(run(status_of("ps profile")), "ps profile: no CPU profiler on this system\nfailed\n");
    EXPECT_EQ(run(status_of("sysmon reboot_from")), "sysmon: reboot_from: no watchdog reset cause on this board\nfailed\n");
}

TEST_F(Shell, ClockCommandLineCachesAndTheRest) {
    EXPECT_EQ(run(status_of("date -s 2025/02/28 23:59:58")), "ok\n");
    const std::string now = run("date\n");
    EXPECT_TRUE(std::regex_match(now, std::regex("Fri Feb 28 23:59:5[89] 2025\n"))) << now;
    EXPECT_EQ(run(status_of("date -s 2025/02/29 10:00:00")), "date: '2025/02/29 10:00:00' is no date YYYY/MM/DD HH:MM:SS\nfailed\n");
    EXPECT_EQ(run(status_of("date -s 2025/2/3 1:2:3")), "date: '2025/2/3 1:2:3' is no date YYYY/MM/DD HH:MM:SS\nfailed\n");
    EXPECT_EQ(run(status_of("date -set_alarm 2025/03/01 00:00:10")), "ok\n");
    EXPECT_EQ(run("date -get_alarm\n"), "Sat Mar  1 00:00:10 2025\n");
    EXPECT_EQ(run(status_of("date -clr_alarm")), "ok\n");
    EXPECT_EQ(run(status_of("date -h")), "Usage: date [-s YYYY/MM/DD HH:MM:SS]\nUsage: date [-set_alarm YYYY/MM/DD HH:MM:SS]\n"
                                          "Usage: date [-get_alarm]\nUsage: date [-clr_alarm]\nok\n");
    EXPECT_EQ(run("bp get_count no_such_key\n"), "-1\n");
    EXPECT_EQ(run("bp exists no_such_key on\n"), "does not exist!\n");
    EXPECT_EQ(run("bp get_value no_such_key 1\n"), "\n");
    EXPECT_EQ(run(status_of("bp what")), "Usage: bp get_count [key]\nUsage: bp get_value [key] [index]\n"
                                         "Usage: bp exists [key] [value]\nok\n");
    const std::string caches = run("cpu\n");
    EXPECT_EQ(run(status_of("cpu ICACHE off")), "ok\n");
    EXPECT_EQ(run("cpu\n").rfind("icache = off\n", 0), 0u);
    EXPECT_EQ(run(status_of("cpu icache on")), "ok\n");
    EXPECT_EQ(run("cpu\n"), caches);
    EXPECT_EQ(run(status_of("cpu l2 on")), "Usage: cpu [icache|dcache|standby] [on|off]\nfailed\n");
    EXPECT_EQ(run(status_of("cpu dcache maybe")), "Usage: cpu [icache|dcache|standby] [on|off]\nfailed\n");
    EXPECT_EQ(run(status_of("cpu standby now")), "cpu: standby: not supported on this board\nfailed\n");
    EXPECT_EQ(run(status_of("config x")), "ok\n");
    EXPECT_EQ(run(status_of("dramcfg")), "ok\n");
    EXPECT_EQ(run(status_of("eeprom")), "EEPROM does not support on this platform!\nfailed\n");
    EXPECT_EQ(run(status_of("eval 1+1")), "not implemented!\nfailed\n");
    EXPECT_TRUE(std::regex_match(run("ffuc get\n"), std::regex("[ 0-9]{3}: none\n")));
    EXPECT_EQ(run(status_of("ffuc set auto")), "ok\n");
    EXPECT_EQ(run(status_of("ffuc set sometimes")), "Usage: ffuc get\n          set [mode]\n          set [task] [mode]\n"
                                                  "  where mode is { none, always, auto }\nfailed\n");
    EXPECT_EQ(run(status_of("hotboot")), "Usage: hotboot [val]\nfailed\n");
}

// The end of a background job ends only what it started: a foreground command typed after it
// runs to its own end.
TEST_F(Shell, AFinishedBackgroundJobLeavesLaterJobsAlone) {
    EXPECT_EQ(run("sleep 1 &\n"), "");
    EXPECT_EQ(run("time sleep 3\n"), "\nreal       0m 3.000s\nuser       0m 0.000s\n[1] Done\tsleep 1\n");
}

TEST_F(Shell, CtrlCStopsTheCommandWithItsStatusAndTheLineGoesOn) {
    con_->type("sleep 100; echo next\n");
    kernel_sim::run_for(2 * soc::sec);
    con_->press("\x03");
    settle();
    EXPECT_NE(con_->out.find("next\r\n"), std::string::npos) << con_->out;
    // A loop stops as a whole; the command after it runs.
    con_->out.clear();
    con_->type("loop 100; do sleep 1; done; echo after\n");
    const uint64_t t0 = soc::now();
    kernel_sim::run_for(3 * soc::sec);
    con_->press("\x03");
    settle();
    EXPECT_LT(soc::now() - t0, 10 * soc::sec);
    EXPECT_NE(con_->out.find("after\r\n"), std::string::npos) << con_->out;
}

// A test sub-command that reads its input to the end and reports how many bytes came.
int count_input(void *envp, int, char **) {
    zelqsh_env *env = static_cast<zelqsh_env *>(envp);
    char buf[64];
    int total = 0, n;
    while ((n = zelqsh_read(env, buf, sizeof buf, 0)) > 0) total += n;
    zelqsh_printf(env, "%d bytes\n", total);
    return 0;
}

TEST_F(Shell, PipesCarryEveryByteAndEndWithTheWriter) {
    in_task([] { ASSERT_EQ(test_cmd_register("count", count_input), 0); });
    // 400 lines of 100 characters: far more than the 256-entry queue holds.
    const std::string w(99, 'p');
    EXPECT_EQ(run("(loop 400; do echo " + w + "; done) | t count\n"), "40000 bytes\n");
    EXPECT_EQ(run("echo abc | t count\n"), "4 bytes\n");
    EXPECT_EQ(run("t\n"), k_t_list + "\tcount\n");   // registered last, listed last
    EXPECT_EQ(run("t help\n"), "The 't' command is a collection of unit tests.\n");
    zelqsh_counters c{};
    zelqsh_get_counters(&c);
    EXPECT_EQ(c.pipe_mallocs, c.pipe_frees);
}

// Setting a clock is a request this system does not act on: the shown clock stays.
TEST_F(Shell, FrequencyRequestsLeaveTheClocksAsTheyAre) {
    for (const char *cmd : {"dramfreq", "idspfreq", "corefreq"}) {
        const std::string before = run(std::string(cmd) + "\n");
        const std::string first = before.substr(0, before.find('\n') + 1);
        ASSERT_NE(first.find(" freq: "), std::string::npos) << before;
        EXPECT_EQ(run(std::string(cmd) + " 400\n"), first) << cmd;
        EXPECT_EQ(run(std::string(cmd) + "\n"), before) << cmd;
    }
    EXPECT_EQ(run(status_of("dramfreq 1 2")), "Usage: dramfreq [freq]\nfailed\n");
    EXPECT_EQ(run(status_of("idspfreq x")), "failed\n");
    EXPECT_EQ(run(status_of("corefreq x")), "failed\n");
}

TEST_F(Shell, BufferCompareLogsEachDifferenceWithItsNeighbours) {
    int equal = -1, diff = -1;
    in_task([&] {
        const UB a[4] = {1, 2, 3, 4}, b[4] = {9, 2, 3, 8};
        equal = buf_compare_dump(a, a, 4);
        diff = buf_compare_dump(a, b, 4);
    });
    EXPECT_EQ(equal, 0);
    EXPECT_EQ(diff, 2);
    const std::string &o = con_->out;
    // The first and last bytes have a neighbour on one side only; the other reads 0.
    for (const char *line : {"src 0x00: 0x00 [0x01] 0x02", "dst 0x00: 0x00 [0x09] 0x02",
                             "src 0x03: 0x03 [0x04] 0x00", "dst 0x03: 0x03 [0x08] 0x00",
                             "(data error byte counts 2)"})
        EXPECT_NE(o.find(line), std::string::npos) << line << "\n" << o;
    EXPECT_EQ(o.find("counts", o.find("counts") + 1), std::string::npos) << o;   // once, for the unequal pair
}

TEST_F(Shell, ClearingATimerSlotEndsItsCyclicHandlerAndTellsTheOwner) {
    in_task([] {
        static VP_INT q[1];
        const T_CDTQ cd = {TA_TFIFO, 1, q};
        const ER_ID dtq = acre_dtq(&cd);
        ASSERT_GT(dtq, 0);
        ASSERT_EQ(psnd_dtq(dtq, 0x77), E_OK);   // the owner's queue is full
        const T_CCYC cc = {TA_HLNG, 0, reinterpret_cast<FP>(+[](VP_INT) {}), 100, 0};
        const ER_ID cyc = acre_cyc(&cc);
        ASSERT_GT(cyc, 0);
        ASSERT_EQ(app_timer_slot_attach(5, cyc, dtq), 0);
        EXPECT_EQ(app_timer_slot_set(5, 3), 0);
        T_RCYC r{};
        EXPECT_EQ(ref_cyc(cyc, &r), E_OK);   // a non-zero value keeps the handler
        EXPECT_EQ(app_timer_slot_set(5, 0), 0);
        EXPECT_EQ(ref_cyc(cyc, &r), E_NOEXS);
        VP_INT got = 0;
        ASSERT_EQ(prcv_dtq(dtq, &got), E_OK);
        EXPECT_EQ(static_cast<UW>(got), (5u << 16) | 1u);   // the oldest word made room
        EXPECT_EQ(prcv_dtq(dtq, &got), E_TMOUT);
        EXPECT_EQ(app_timer_slot_set(5, 0), 0);   // the handler is forgotten: nothing more is sent
        EXPECT_EQ(prcv_dtq(dtq, &got), E_TMOUT);
        int v = -1;
        EXPECT_EQ(app_timer_slot_get(5, &v), 0);
        EXPECT_EQ(v, 0);
        EXPECT_EQ(app_timer_slot_set(APP_TIMER_SLOTS, 1), -1);
        EXPECT_EQ(app_timer_slot_set(-1, 1), -1);
        EXPECT_EQ(app_timer_slot_attach(APP_TIMER_SLOTS, cyc, dtq), -1);
    });
}

TEST_F(Shell, StagingSettersCopyTheirBlockAndRaiseItsFlag) {
    in_task([] {
        param_stage *st = param_stage_ref();
        UB blk[80];
        for (int i = 0; i < 80; i++) blk[i] = static_cast<UB>(i + 1);
        EXPECT_EQ(param_stage_set_value(0xfeedu), 0);
        EXPECT_EQ(param_stage_word(), 0xfeedu);
        EXPECT_EQ(st->value_set, 1);
        EXPECT_EQ(param_stage_set_enc_cfg(blk, 0x42), 0);
        EXPECT_EQ(memcmp(st->enc_cfg, blk, 80), 0);
        EXPECT_EQ(st->enc_cfg_extra, 0x42);
        EXPECT_EQ(st->res_set, 0);   // neighbours untouched
        EXPECT_EQ(param_stage_set_aaa(nullptr), -1);
        EXPECT_EQ(st->aaa_set, 0);
        EXPECT_EQ(param_stage_set_still(blk), 0);
        EXPECT_EQ(st->still_set, 1);
        EXPECT_EQ(param_stage_set_still(nullptr), 0);
        EXPECT_EQ(st->still_set, 0);
        EXPECT_EQ(st->still[0], 0);
        // Stream 9 belongs to channel 2; stream 40 is beyond the table and goes to channel 0.
        EXPECT_EQ(param_stage_set_chan(9, blk, blk, blk, blk), 0);
        EXPECT_EQ(param_stage_set_hdr(40, blk), 0);
        EXPECT_EQ(param_stage_chan_ref(2)->set, 1);
        EXPECT_EQ(param_stage_chan_ref(0)->set, 0);
        EXPECT_EQ(param_stage_chan_ref(0)->hdr_set, 1);
        EXPECT_EQ(memcmp(param_stage_chan_ref(2)->shutter_limits, blk, 8), 0);
        EXPECT_EQ(param_stage_set_chan(1, blk, nullptr, blk, blk), -1);
        EXPECT_EQ(param_stage_set_chan(1, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(param_stage_chan_ref(2)->set, 0);
        EXPECT_EQ(param_stage_chan_ref(2)->vin_cfg[0], 0);
        EXPECT_EQ(param_stage_set_hdr(0, nullptr), 0);
        EXPECT_EQ(param_stage_chan_ref(0)->hdr_set, 0);
        EXPECT_EQ(param_stage_chan_ref(3), nullptr);
        // Only the consumer lowers a flag.
        param_stage_clear_flag(&st->enc_cfg_set);
        EXPECT_EQ(st->enc_cfg_set, 0);
        EXPECT_EQ(st->value_set, 1);
    });
}

TEST_F(Shell, FrameWaitAndLockStateFollowTheSystem) {
    in_task([] {
        // The DSP is booting or runs in VOUT-only mode (no video input): no frame can be waited for.
        const int mode = get_dsp_operation_mode();
        EXPECT_TRUE(mode == DSP_MODE_UNKNOWN || mode == DSP_MODE_VOUT_ONLY) << mode;
        EXPECT_EQ(dsp_wait_frames(1, 100), -1);
        EXPECT_EQ(os_is_locked(), 0);
        loc_cpu();
        const int locked = os_is_locked();
        unl_cpu();
        EXPECT_EQ(locked, 1);
    });
}

TEST_F(Shell, BootMediumTableTakesTheHalBootDevice) {
    in_task([] {
        boot_medium_table_init();
        const int m = boot_medium_from_device(hal_get_boot_device());
        for (int i = 0; i < BOOT_MEDIUM_ENTRIES; i++) EXPECT_EQ(boot_medium_get(i), m) << i;
    });
}

}  // namespace
