// `t ddr`: the tuner's options and sequences, its parameter and result files on a card image
// (read back with mtype), the DRAM words it writes on the board, and its record-and-play loop
// driven through a fake video application under the VDSP and progress watchdogs.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "card_fixture.h"
#include "core/util.h"
#include "peripheral/irq.h"
#include "peripheral/peri_task.h"
#include "peripheral/peripheral.h"
#include "peripheral/wdt.h"
#include "shell/ddr_tuner.h"
#include "shell/zelqsh.h"
#include "soc/cpu.h"
#include "soc/wdt.h"
#include "soc/vic.h"
#include "zq4/dsp_ucode.h"
#include "zq4/io.h"
#include "zq4/regs/clk.h"
#include "zq4/regs/ddrc.h"

extern "C" int test_ddr(zelqsh_env *env, int argc, char **argv);

namespace {

// Holds the text of the command now running. t_ddr() empties it before each command and copies it
// into the result, so one command's output can't satisfy another's check.
std::string g_out;
// Carriage returns are dropped, so the expected strings in the tests can end lines with a bare
// newline.
int out_putc(void *, char c, int) {
    if (c != '\r') g_out += c;
    return 0;
}

struct result {
    int status;
    std::string out;
};

// One "t ddr ..." line in the calling task.
result t_ddr(const std::string &args) {
    // The words, the argument vector and the environment are shared by all calls, so two tasks
    // must not be in t_ddr() at the same time.
    static std::vector<std::string> words;
    static char *argv[ZELQSH_ARGS];
    static zelqsh_env env;
    // Starting from a zeroed record keeps flags and routing of the previous command out of this
    // one. Output routing is all that is set afterwards; the input and flush callbacks stay null.
    env = zelqsh_env{};
    env.io.out_flags = ZELQSH_IO_CONSOLE;
    env.io.putc = out_putc;
    words = {"ddr"};
    std::istringstream ss(args);
    for (std::string w; ss >> w;) words.push_back(w);
    // The pointers are taken once the list is complete, because growing the vector can move the
    // strings and their characters. argv has 24 entries and the loop doesn't check that, so args
    // may hold at most 23 words besides "ddr".
    for (size_t i = 0; i < words.size(); i++) argv[i] = words[i].data();
    g_out.clear();
    const int st = test_ddr(&env, int(words.size()), argv);
    return {st, g_out};
}

// The parameter blocks the tuner printed, one string each.
std::vector<std::string> blocks(const std::string &out) {
    std::vector<std::string> b;
    // Text before the first marker is dropped. Each block runs up to the next marker, and the last
    // one to the end of the output, so it also holds whatever was printed after the blocks. No
    // marker gives an empty list.
    for (size_t at = out.find("[Param start]"); at != std::string::npos;) {
        const size_t next = out.find("[Param start]", at + 1);
        b.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return b;
}

// ---- the fake video application ----

constexpr int VIDEO_APP = 7;
// The three codes fake_send() reacts to; any other message is just recorded.
constexpr UW KEY_RECORD = 0xd801000cu, KEY_RIGHT = 0xd8010003u, KEY_SET = 0xd8010011u;

// State of the pretended application, and the faults a test can switch on before it runs the
// tuner. A test assigns a fresh fake_app to get back to the defaults.
struct fake_app {
    int active = VIDEO_APP;
    // recording flips with each KEY_RECORD. picked is set by KEY_RIGHT and used up by the next
    // KEY_SET, so a KEY_SET without a pick before it plays nothing.
    bool recording = false, picked = false;
    int decode = 0;   // 0 done, 1 error with a done, 2 nothing
    // Both faults strike at the moment a recording starts: runout reports an error message to the
    // tuner, lose_vdsp silences the video DSP's interrupt.
    bool runout = false, lose_vdsp = false;
    // The count starts at 3 rather than 0, so a test can tell files that were kept from files that
    // were deleted.
    int files = 3, deletes = 0, format_switches = 0;
    std::vector<UW> msgs;
};
fake_app g_app;
// Written by the task that runs the command and read by vdsp_task() on each turn of its loop;
// volatile makes that loop fetch the current value each time.
volatile bool g_vdsp_on = true;

// Takes the tuner's key messages and plays the application's part. Replies are given through
// tddr_note_app_msg() before this function returns, so the tuner must cope with an answer that
// arrives while it is still sending.
int fake_send(UW msg, UW, UW) {
    g_app.msgs.push_back(msg);
    if (msg == KEY_RECORD) {
        // The same key starts and stops a recording. The file is counted at the start, so a
        // recording that is stopped early still adds one.
        g_app.recording = !g_app.recording;
        if (g_app.recording) {
            g_app.files++;
            if (g_app.runout) tddr_note_app_msg(0xba00001bu);
            if (g_app.lose_vdsp) g_vdsp_on = false;
        }
    } else if (msg == KEY_RIGHT) {
        g_app.picked = true;
    } else if (msg == KEY_SET && g_app.picked) {
        g_app.picked = false;
        // With decode 1 the error message goes first and the done message follows, so the tuner
        // has to remember the error. Decode 0 sends just the done message, and decode 2 sends
        // neither, which leaves the tuner to its timeout.
        if (g_app.decode == 1) tddr_note_app_msg(0xc000000fu);
        if (g_app.decode <= 1) tddr_note_app_msg(0xc0000003u);
    }
    return 0;
}
int fake_active() { return g_app.active; }
// The comma operator counts the call and then returns 0; the count itself is not the result.
int fake_format_app() { return ++g_app.format_switches, 0; }
int fake_amount() { return g_app.files; }
// Besides emptying the card's file count it records the call, which is how the tests tell "-m
// keep" from the default of deleting.
int fake_delete() {
    g_app.files = 0;
    g_app.deletes++;
    return 0;
}
UW fake_res(UW r) { return r; }
// Filled by position, so the order here must follow the members of tddr_app_ops. It has static
// storage because the tuner is handed its address.
const tddr_app_ops k_ops = {VIDEO_APP, fake_send, fake_active, fake_format_app, fake_amount, fake_delete, fake_res};

// The video DSP's interrupt, every 33 ms while `g_vdsp_on`.
void vdsp_task(VP_INT) {
    for (;;) {
        // The wait comes first, so the first pulse is 33 ms after the task starts. Clearing
        // g_vdsp_on stops the pulses but not the task, and setting it again resumes them.
        dly_tsk(33);
        if (g_vdsp_on) soc::vic_pulse(DSP_VDSP_IRQ_LINE);
    }
}

// Acknowledges the edge and does nothing more; whatever the tuner learns from this interrupt it
// must get through its own handling of the line.
void dsp_line_isr(void *) { irq_ack(DSP_VDSP_IRQ_LINE); }

// Gives each test a new card image and a fresh fake application. A test runs its commands inside
// on_card(), collects the results in static variables, and examines them and the image once
// on_card() has returned.
class DdrTuner : public cardtest::Card {
protected:
    std::string img;

    void SetUp() override {
        cardtest::Card::SetUp();
        img = path("card.img");
        // mkfs.fat counts in blocks of 1024 bytes: 65536 of them make a 64 MiB FAT32 card. The -C
        // option creates the image file.
        auto r = fattest::run("mkfs.fat -C -F 32 -n CARD '" + img + "' 65536");
        ASSERT_EQ(r.status, 0) << r.text;
        // Both are globals that outlive a test; one that lost the video DSP would otherwise leave
        // the next one without its interrupt.
        g_app = fake_app{};
        g_vdsp_on = true;
    }

    // body with the card as D: (the current drive), the console's driver, the interrupt table,
    // the "t" list and (with ops) the fake video application.
    void on_card(std::function<void()> body, bool ops = true, bool watchdog = false) {
        // The function given to run_card() captures nothing, so the body and the two switches
        // reach it through statics. They are assigned on each call, as their first values would
        // otherwise stick.
        static std::function<void()> b;
        static bool with_ops, with_wdt;
        b = std::move(body);
        with_ops = ops;
        with_wdt = watchdog;
        run_card(img, [] {
            irq_table_reset();
            vic_init();
            // The tick line is enabled after the controller's initialisation, not before it. The
            // delays in vdsp_task() and key_task() depend on the tick.
            ktick::vic_enable(ktick::tick_line);
            peri_task_init();
            // A failed ASSERT here leaves just this function: the body is then skipped, and the
            // test notices through the missing results.
            ASSERT_EQ(uart_init(), 0);
            // The hardware watchdog is attached before the software one is initialised, and just
            // for tests that ask for it; those are the ones that run the record-and-play loop.
            if (with_wdt) wdt_attach_swdog();
            swdog_init();
            util_startup_done_set();
            // Drives count from A as 0, so 3 is D:. File names given without a drive, such as
            // p.txt, are then looked up on the card.
            ff_set_cur_drive(3);
            // The task goes on running after this block of code has moved on, so its stack must be
            // static. It is 512 words, 2048 bytes.
            static UW stack[512];
            const T_CTSK t = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(vdsp_task), 20, sizeof stack, stack};
            ASSERT_GT(acre_tsk(&t), 0);
            // The DSP driver's handler of the line, shared, taking each edge.
            irq_config_type(DSP_VDSP_IRQ_LINE, IRQ_TYPE_RISING);
            irq_request(DSP_VDSP_IRQ_LINE, IRQ_FLAG_SHARED, dsp_line_isr, nullptr);
            irq_enable(DSP_VDSP_IRQ_LINE, dsp_line_isr);
            // A null table tells the tuner that there is no video application. When the chip
            // resets inside the body, the clearing call after it is not reached; the next
            // on_card() sets the pointer anew.
            tddr_set_app_ops(with_ops ? &k_ops : nullptr);
            b();
            tddr_set_app_ops(nullptr);
        });
    }
    // Reads the image from the host side, so it belongs after on_card(), when the simulated camera
    // no longer writes to it.
    std::string mtype(const std::string &name) { return fattest::run("mtype -i '" + img + "' '::" + name + "'").text; }
    // Call it before on_card(). The text goes to a host file first and is then copied into the
    // image's root, replacing a file of the same name.
    void mcopy_text(const std::string &name, const std::string &text) {
        std::ofstream(path(name)) << text;
        auto r = fattest::run("mcopy -o -i '" + img + "' '" + path(name) + "' '::" + name + "'");
        ASSERT_EQ(r.status, 0) << r.text;
    }
};

// What a result file holds, read by this test's own parser: the head, then per sequence its
// block's fields and its loop lines, each with the lines written under it.
struct seq_block {
    // Values are kept as the file's text, including a trailing remark. If a field appears twice in
    // a block, the later one replaces the earlier.
    std::map<std::string, std::string> fields;
    std::vector<std::pair<std::string, std::vector<std::string>>> loops;   // "loop no.N: V", lines
};
// All bits set marks a number that the file did not give, which can't be mistaken for sequence 0
// or loop 0.
struct result_file {
    unsigned seq_no = ~0u, cur_loop = ~0u;
    bool has_cur_loop = false;
    std::vector<seq_block> seqs;
};
// Goes through the text line by line; a line that fits no known form fails the test, but parsing
// continues. Loop lines start with one tab and the notes under them with two, so "\tloop no.0:
// pass" opens a loop and "\t\ttddr: ..." is added to it.
result_file parse_result(const std::string &text) {
    result_file r;
    std::istringstream in(text);
    std::string line;
    // Its matches point into line, so they have to be used or copied before the next line is read.
    std::smatch m;
    while (std::getline(in, line)) {
        // The whole line must match with exactly eight lower-case hex digits, so seq_no_cur and
        // seq_no_max don't land here; "seq_no = 0x00000001" gives 1. A line of 80 equals signs
        // opens a sequence, and what follows belongs to the latest one opened.
        if (std::regex_match(line, m, std::regex("seq_no = 0x([0-9a-f]{8})"))) r.seq_no = unsigned(std::stoul(m[1], nullptr, 16));
        else if (std::regex_match(line, m, std::regex("cur_loop = 0x([0-9a-f]{8})")))
            r.cur_loop = unsigned(std::stoul(m[1], nullptr, 16)), r.has_cur_loop = true;
        else if (line == std::string(80, '=')) r.seqs.emplace_back();
        else if (!r.seqs.empty() && std::regex_match(line, m, std::regex("\t(loop no\\.\\d+: \\w+)"))) {
            r.seqs.back().loops.push_back({m[1], {}});
        } else if (!r.seqs.empty() && line.rfind("\t\t", 0) == 0 && !r.seqs.back().loops.empty()) {
            // Cuts off the two tabs, so the tests compare against the bare message.
            r.seqs.back().loops.back().second.push_back(line.substr(2));
        }
        else if (!r.seqs.empty() && std::regex_match(line, m, std::regex("([a-z_0-9]+) =\t*(.*)")))
            r.seqs.back().fields[m[1]] = m[2];
        else { ADD_FAILURE() << "unexpected result line: '" << line << "'"; }
    }
    return r;
}

// Runs each command line in turn within one simulated session, then checks its status, the strings
// it had to print and the number of parameter blocks. Refused command lines must print no block at
// all.
TEST_F(DdrTuner, OptionsAndSequences) {
    static std::vector<result> got;
    struct row {
        const char *args;
        int status;
        std::vector<const char *> says;
        int param_blocks;
    };
    // Later checks pick rows 10, 11 and 12 by index, so a row inserted above them shifts those
    // numbers. The block counts are products of the ranges: a has 6 values and e has 4, giving 24;
    // b has 8 with termination on plus one with it off, giving 9.
    static const row rows[] = {
        {"tuner", -1, {"Usage: tuner [options]", "full rights"}, 0},
        {"tuner -t 20", -1, {"tddr: wrong seq_no = 0/0\n", "tddr_process_params() failed\n"}, 0},
        {"tuner -a 8", -1, {"Usage: tuner"}, 0},
        {"tuner -c maybe", -1, {"Usage: tuner"}, 0},
        {"tuner -e 42", -1, {"Usage: tuner"}, 0},
        {"tuner -i p.txt -a 1", -1, {"Do not use individual setting andimport file at the same time\n", "Usage: tuner"}, 0},
        {"tuner -z extra", -1, {"Non-option argument extra\n", "Usage: tuner"}, 0},
        {"tuner -q", -1, {"Unknown option -q.\n"}, 0},
        {"tuner -o", -1, {"Option -o requires an argument.\n"}, 0},
        {"tuner -o d:\\aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.txt", -1, {"Usage: tuner"}, 0},
        {"tuner -r ae -p", 0, {"#seq_no_max = 24, seq_no_cur = 0\n", "#seq_no_max = 24, seq_no_cur = 23\n"}, 24},
        {"tuner -r bc -p", 0, {"#seq_no_max = 9, seq_no_cur = 8\n"}, 9},
        {"tuner -r fgh -p", 0, {"#seq_no_max = 539, seq_no_cur = 538\n"}, 539},
        {"tuner -e 75 -p", 0, {"odt = RZQ/4)"}, 1},
        {"tuner -b 3 -p", 0, {"dram_pad_term =\t\t0x00000060\t#(dds = 0, term = on, term_val = 3)\n"}, 1},
        {"tuner -b 3 -p", 0, {"dram_pad_term =\t\t0x00000060"}, 1},   // a second command parses from the start
    };
    on_card([] {
        // A known start value for the -b rows. Bit 0 set means termination off; "-b 3" clears it
        // and puts 3 into bits 7-5, and 3 << 5 is the expected 0x60.
        writel(DDRC_BASE + DDRC_PAD_TERM, 0x01);
        for (const row &r : rows) got.push_back(t_ddr(r.args));
    });
    ASSERT_EQ(got.size(), std::size(rows));
    for (size_t i = 0; i < got.size(); i++) {
        SCOPED_TRACE(rows[i].args);
        EXPECT_EQ(got[i].status, rows[i].status) << got[i].out;
        for (const char *s : rows[i].says) EXPECT_NE(got[i].out.find(s), std::string::npos) << s << "\n" << got[i].out.substr(0, 3000);
        EXPECT_EQ(int(blocks(got[i].out).size()), rows[i].param_blocks);
    }
    // -r ae: a from 2 to 7 slowest, e from 0 to 3 fastest.
    const auto ae = blocks(got[10].out);
    // Block n has a = 2 + n / 4 and e = n % 4. Block 1 is still at a = 2 with the second
    // termination value, and block 23 is at a = 7, e = 3.
    ASSERT_EQ(ae.size(), 24u);
    EXPECT_NE(ae[0].find("(dds = 2, "), std::string::npos);
    EXPECT_NE(ae[0].find("odt = disable)"), std::string::npos);
    EXPECT_NE(ae[23].find("(dds = 7, "), std::string::npos);
    EXPECT_NE(ae[23].find("odt = RZQ/6)"), std::string::npos);
    EXPECT_NE(ae[1].find("odt = RZQ/4)"), std::string::npos);
    // -r bc: termination on with b 0-7, then off with b 0.
    const auto bc = blocks(got[11].out);
    ASSERT_EQ(bc.size(), 9u);
    for (int s = 0; s < 8; s++)
        EXPECT_NE(bc[s].find("term = on, term_val = " + std::to_string(s) + ")"), std::string::npos) << s;
    EXPECT_NE(bc[8].find("term = off, term_val = 0)"), std::string::npos);
    // -r fgh: h fastest in DLL bits 23-16, then g in 15-8.
    const auto fgh = blocks(got[12].out);
    // Seven values of h, eleven of g and seven of f give 7 x 11 x 7 = 539. Fields move in steps of
    // 0x10: block 1 has h at 0x10, in block 7 h has wrapped to 0 and g is at 0x10, and the last
    // block has 0x60, 0xa0 and 0x60.
    ASSERT_EQ(fgh.size(), 539u);
    EXPECT_NE(fgh[1].find("dll0 =\t\t\t0x00100000"), std::string::npos) << fgh[1];
    EXPECT_NE(fgh[7].find("dll1 =\t\t\t0x00001000"), std::string::npos) << fgh[7];
    EXPECT_NE(fgh[538].find("dll0 =\t\t\t0x0060a060"), std::string::npos) << fgh[538];
}

// Puts chosen words into the registers and checks both the raw value and the decoded text that
// "dump" prints for them.
TEST_F(DdrTuner, DumpShowsTheControllerAndClockWords) {
    static result got;
    on_card([] {
        // The shift binds tighter than the OR, so the word is 0x61.
        writel(DDRC_BASE + DDRC_CONFIG, 1u | 3u << 5);   // DDR3, 2 Gb
        writel(ZQ4_CLK_BASE + CLK_DLL0, 0x00204060);
        writel(ZQ4_CLK_BASE + CLK_DLL_CTRL_SEL1, 0x12345678);
        // 0x2d is binary 0010 1101: bits 7-5 hold 1 for the termination value, bits 4-2 hold 3 for
        // the drive strength, and bit 0 set means off.
        writel(DDRC_BASE + DDRC_PAD_TERM, 0x2d);
        writel(DDRC_BASE + DDRC_MODE1, 0x46);
        writel(DDRC_BASE + DDRC_DQS_SYNC, 3);
        writel(ZQ4_CLK_BASE + CLK_CTRL_050, 0x100);
        // The printed value is the low byte alone: 0xa5 is 165, while the whole word would be 421.
        writel(ZQ4_CLK_BASE + CLK_DRAM_SIGNAL, 0x1a5);
        got = t_ddr("dump");
    });
    EXPECT_EQ(got.status, 0);
    for (const char *s : {"dram type = DDR3\n", "dram size = 2Gb\n", "dll0 =\t\t0x00204060\n", "dll_ctrl_sel1 =\t0x12345678\n",
                          "dram_pad_term =\t0x0000002d\t(dds = 3, term = off, term_val = 1)\n",
                          "dram_mode1 =\t0x00000046\t(dds = 60%, odt = RZQ/6)\n",
                          "dram_dqs_sync =\t0x00000003\t(1 byte falling, 1 byte rising)\n",
                          "dram signal type : Digital,\tval = 165\n"})
        EXPECT_NE(got.out.find(s), std::string::npos) << s << got.out;
}

// Each row is written to the card as p.txt and given to the tuner with -p. The reported line
// numbers count from 0, and comment lines count too, so an error in the second line is "line:1".
TEST_F(DdrTuner, ParameterFiles) {
    struct row {
        const char *file;
        int status;
        const char *says;
    };
    // "dll0= 0x10", with no blank before the equals sign, is a syntax error in the first row. In
    // the second row it stands in the second block, and the run succeeds because the first block
    // is the one being used.
    static const row rows[] = {
        {"[Param start]\ndll0= 0x10\n", -1, "syntax error: line:1\n"},
        {"[Param start]\nloop_cnt = 1\n[Param start]\ndll0= 0x10\n", 0, "dll0 =\t\t\t0x00000000"},
        {"# a comment\nno equals here\n[Param start]\n", -1, "syntax error: line:1\n"},
        {"[Param start]\nbogus_key = 3\n", -1, "syntax error: line:1\n"},
        {"loop_cnt = 3\n", -1, "No param start detected!!\n"},
        {"  [Param start]  # first\n dll0 = 0x00102030 \ndram_pad_term = 0x44\n\n[Param start]\ndll0 = 0x7\n", 0,
         "dll0 =\t\t\t0x00102030"},
    };
    static std::vector<result> got;
    static std::vector<std::string> files;
    files.clear();
    for (const row &r : rows) files.push_back(r.file);
    got.clear();
    on_card([] {
        for (const std::string &f : files) {
            ff_file *h = ff_fopen("d:\\p.txt", "w");
            ff_fwrite(f.data(), 1, UW(f.size()), h);
            ff_fclose(h);
            // The result file holds the position in the sweep, so it is removed to make each row
            // start at the first block.
            ff_remove("d:\\ddr.txt");
            got.push_back(t_ddr("tuner -i p.txt -p"));
        }
    });
    ASSERT_EQ(got.size(), std::size(rows));
    for (size_t i = 0; i < got.size(); i++) {
        SCOPED_TRACE(rows[i].file);
        EXPECT_EQ(got[i].status, rows[i].status) << got[i].out;
        EXPECT_NE(got[i].out.find(rows[i].says), std::string::npos) << got[i].out;
        if (got[i].status != 0) { EXPECT_NE(got[i].out.find("tddr_process_seq_no() failed\n"), std::string::npos); }
    }
    // Row 5 mixes indentation, a remark after the marker and an empty line, and still counts as
    // two blocks with both values taken.
    EXPECT_NE(got[5].out.find("#seq_no_max =\t\t2\n"), std::string::npos);
    EXPECT_NE(got[5].out.find("dram_pad_term =\t\t0x00000044"), std::string::npos);
}

// Pushes `keys` on the console at `at_ms` after its start.
std::string g_keys;
UW g_keys_at;
soc::uart_queue_backend *g_console;
// Runs once: waits, types the keys and ends itself, while the command under test is busy in
// another task.
void key_task(VP_INT) {
    dly_tsk(g_keys_at);
    g_console->push_input(g_keys);
    ext_tsk();
}
// The keys, the delay and the stack are shared, so a second call must wait until the task of the
// first has ended.
void keys_later(soc::uart_queue_backend *console, const std::string &keys, UW at_ms) {
    static UW stack[512];
    g_console = console;
    g_keys = keys;
    g_keys_at = at_ms;
    const T_CTSK t = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(key_task), 15, sizeof stack, stack};
    // A positive result is the new task's id; errors are negative.
    ASSERT_GT(acre_tsk(&t), 0);
}

// A sweep of two sequences of two loops, one start of the camera after the other (here: the
// same command again, the chip reset having no abstraction image to run): the position moves on
// through the result file, the last start ends without a reset and one more is refused.
TEST_F(DdrTuner, ASweepGoesOnFromTheResultFileUntilItsLastSequence) {
    static std::vector<result> got;
    static std::vector<UW> mode1;
    got.clear();
    mode1.clear();
    on_card([] {
        writel(DDRC_BASE + DDRC_MODE1, 0x40);
        // Two sequences of two loops need four starts, and the fifth must be refused. Start n runs
        // sequence n / 2 and loop n % 2, so starts 0 to 3 are 0/0, 0/1, 1/0 and 1/1.
        for (int start = 0; start < 5; start++) {
            got.push_back(t_ddr("tuner -r d -l 2 -t 2 -m keep"));
            mode1.push_back(readl(DDRC_BASE + DDRC_MODE1));
        }
    }, true, true);
    ASSERT_EQ(got.size(), 5u);
    for (int i = 0; i < 3; i++) {
        // These three starts have work left and ask for a chip reset to go on; as none happens
        // here, the command comes back with -1.
        EXPECT_EQ(got[i].status, -1) << got[i].out;
        EXPECT_NE(got[i].out.find("tddr_run_diag() with loop_cnt = " + std::to_string(i % 2)), std::string::npos);
        EXPECT_NE(got[i].out.find("tddr: the chip did not reset"), std::string::npos) << got[i].out;
        EXPECT_EQ(got[i].out.find("the last seq_no"), std::string::npos);
    }
    EXPECT_EQ(got[3].status, 0) << got[3].out;
    EXPECT_NE(got[3].out.find("#tddr: the last seq_no\n"), std::string::npos);
    EXPECT_NE(got[3].out.find("tddr: end of ddr tuner...\n"), std::string::npos);
    EXPECT_EQ(got[3].out.find("did not reset"), std::string::npos);
    EXPECT_EQ(got[4].status, -1);
    EXPECT_NE(got[4].out.find("tddr: wrong seq_no = 2/2\n"), std::string::npos) << got[4].out;
    // The sequence's mode register 1: drive strength 100 % (d 0), then 60 % (d 1).
    EXPECT_EQ(mode1, (std::vector<UW>{0x40, 0x40, 0x42, 0x42, 0x42}));
    const result_file r = parse_result(mtype("ddr.txt"));
    // The file keeps the position of the last loop that ran, sequence 1 and loop 1, even though
    // the refusal reports 2/2.
    EXPECT_EQ(r.seq_no, 1u);
    EXPECT_TRUE(r.has_cur_loop);
    EXPECT_EQ(r.cur_loop, 1u);
    ASSERT_EQ(r.seqs.size(), 2u);
    for (int s = 0; s < 2; s++) {
        EXPECT_EQ(r.seqs[s].fields.at("seq_no_cur"), std::to_string(s));
        EXPECT_EQ(r.seqs[s].fields.at("seq_no_max"), "2");
        EXPECT_EQ(r.seqs[s].fields.at("enc_time_sec"), "2");
        ASSERT_EQ(r.seqs[s].loops.size(), 2u);
        EXPECT_EQ(r.seqs[s].loops[0].first, "loop no.0: pass");
        EXPECT_EQ(r.seqs[s].loops[1].first, "loop no.1: pass");
    }
    EXPECT_EQ(r.seqs[1].fields.at("dram_mode1"), "0x00000042\t(dds = 60%, odt = RZQ/2)");
    EXPECT_EQ(g_app.deletes, 0);   // -m keep
    expect_clean(img, 0);
}

// With -z and -L 3 one command runs all three loops without asking for a reset. The single
// sequence is then finished, so the same command again is refused as 1/1.
TEST_F(DdrTuner, LoopsWithoutRebootShareOneSequenceBlock) {
    static result first, again;
    on_card([] {
        first = t_ddr("tuner -z -L 3 -t 1");
        again = t_ddr("tuner -z -L 3 -t 1");
    }, true, true);
    EXPECT_EQ(first.status, 0) << first.out;
    EXPECT_EQ(again.status, -1);
    EXPECT_NE(again.out.find("tddr: wrong seq_no = 1/1\n"), std::string::npos) << again.out;
    const result_file r = parse_result(mtype("ddr.txt"));
    ASSERT_EQ(r.seqs.size(), 1u);
    ASSERT_EQ(r.seqs[0].loops.size(), 3u);
    for (int l = 0; l < 3; l++) EXPECT_EQ(r.seqs[0].loops[l].first, "loop no." + std::to_string(l) + ": pass");
    EXPECT_EQ(r.cur_loop, 2u);
    // Three loops make three deletions; the refused second command adds none.
    EXPECT_EQ(g_app.deletes, 3);   // without -m every loop deletes the videos
}

// One loop of one sequence per row, each on a fresh result file: how the loop ends and what
// its lines say.
TEST_F(DdrTuner, TheLoopsVerdicts) {
    struct row {
        const char *name, *args;
        // Called after the fake application and the result file are reset and before the command
        // starts, so a fault it switches on holds for that row alone.
        void (*setup)(soc::uart_queue_backend *);
        const char *verdict;
        std::vector<const char *> lines;
        bool played;
    };
    // The "q" is typed 2.5 seconds in and ends a 5-second recording at time 3; the loop still
    // plays the file and passes. Played is false where the loop fails before it gets to playback.
    static const row rows[] = {
        {"pass", "-z -t 3 -m keep", nullptr, "pass", {}, true},
        {"q while recording", "-z -t 5 -m keep", [](soc::uart_queue_backend *c) { keys_later(c, "q", 2500); }, "pass",
         {"tddr: user stop encoding at time 3 "}, true},
        {"decode error", "-z -t 2 -m keep", [](soc::uart_queue_backend *) { g_app.decode = 1; }, "fail",
         {"tddr: decode run time error at time 0"}, true},
        {"no decode", "-z -t 2 -m keep", [](soc::uart_queue_backend *) { g_app.decode = 2; }, "fail",
         {"tddr(0): decode timeout error: 13"}, true},
        {"encoder runout", "-z -t 2 -m keep", [](soc::uart_queue_backend *) { g_app.runout = true; }, "fail",
         {"tddr: encoder memory runout error at time 0"}, false},
        {"never in its mode", "-z -t 2 -m keep", [](soc::uart_queue_backend *) { g_app.active = 3; }, "fail",
         {"tddr(0): wait_for_app_mode() timeout error"}, false},
        {"format cannot keep its files", "-z -t 2 -m format", nullptr, "fail", {}, false},
    };
    struct outcome {
        result res;
        std::string file;
        fake_app app;
    };
    static std::vector<outcome> got;
    static soc::uart_queue_backend *con;
    // A plain static pointer lets the body and the rows' setup functions reach the console.
    con = console.get();
    got.clear();
    on_card([] {
        for (const row &r : rows) {
            g_app = fake_app{};
            ff_remove("d:\\ddr.txt");
            if (r.setup) r.setup(con);
            outcome o;
            o.res = t_ddr(std::string("tuner ") + r.args);
            ff_file *f = ff_fopen("d:\\ddr.txt", "r");
            // The buffer is zeroed and the read stops one byte short, so the text is always
            // terminated. A missing file leaves it empty, and the check for one sequence then
            // fails.
            char b[2048] = {};
            if (f) {
                ff_fread(b, 1, sizeof b - 1, f);
                ff_fclose(f);
            }
            o.file = b;
            o.app = g_app;
            got.push_back(o);
        }
    }, true, true);
    ASSERT_EQ(got.size(), std::size(rows));
    for (size_t i = 0; i < got.size(); i++) {
        SCOPED_TRACE(rows[i].name);
        // A failed loop does not make the command fail: the status is 0 in each row, and the
        // verdict has to be read from the result file.
        EXPECT_EQ(got[i].res.status, 0) << got[i].res.out;
        const result_file r = parse_result(got[i].file);
        ASSERT_EQ(r.seqs.size(), 1u) << got[i].file;
        ASSERT_EQ(r.seqs[0].loops.size(), 1u);
        EXPECT_EQ(r.seqs[0].loops[0].first, std::string("loop no.0: ") + rows[i].verdict);
        std::vector<std::string> want(rows[i].lines.begin(), rows[i].lines.end());
        // The whole list is compared, so an extra note under the loop fails the row as much as a
        // missing one.
        EXPECT_EQ(r.seqs[0].loops[0].second, want) << got[i].file;
        const auto &m = got[i].app.msgs;
        // KEY_RIGHT picks the recorded file for playback: exactly one in a row that plays, and a
        // different count in a row that doesn't.
        EXPECT_EQ(std::count(m.begin(), m.end(), KEY_RIGHT) == 1, rows[i].played);
    }
    // The format found no A: to keep its files on: the card is not formatted, the files stay.
    EXPECT_EQ(got[6].app.format_switches, 0);
    EXPECT_EQ(got[6].app.files, 3);
}

// The video DSP stops interrupting a second into the recording: the VDSP dog's line goes into
// the result file, the software watchdog stops feeding the hardware one, and the chip resets with
// the loop's line left "fail".
TEST_F(DdrTuner, ALostVdspIsWrittenDownAndTheWatchdogResetsTheChip) {
    on_card([] {
        g_app.lose_vdsp = true;
        t_ddr("tuner -z -t 10 -m keep");
        ADD_FAILURE() << "the chip was not reset";
    }, true, true);
    ASSERT_TRUE(kernel_sim::stopped());
    EXPECT_EQ(kernel_sim::stop_status(), soc::stop_chip_reset) << kernel_sim::stop_text();
    coretest::body_done() = true;   // the reset ended the scenario, as it should
    // The image is read after the reset, so this also shows that the note reached the card before
    // the chip went down.
    const result_file r = parse_result(mtype("ddr.txt"));
    ASSERT_EQ(r.seqs.size(), 1u);
    ASSERT_EQ(r.seqs[0].loops.size(), 1u);
    EXPECT_EQ(r.seqs[0].loops[0].first, "loop no.0: fail");
    ASSERT_EQ(r.seqs[0].loops[0].second.size(), 1u);
    EXPECT_TRUE(std::regex_match(r.seqs[0].loops[0].second[0], std::regex("tddr: vdsp lost at [0-9] sec in encode mode")))
        << r.seqs[0].loops[0].second[0];
}

// Without the camera's applications the loop cannot record: it says so and fails, and a sweep
// goes on; a parameter file's second block is the second start's.
TEST_F(DdrTuner, WithoutTheVideoApplicationTheLoopFailsAndTheSweepGoesOn) {
    static std::vector<result> got;
    static std::vector<UW> pad;
    got.clear();
    pad.clear();
    // The file goes onto the image before the simulated camera starts. Its second block leaves out
    // enc_time_sec, to show what that block gets instead.
    mcopy_text("p.txt", "[Param start]\ndram_pad_term = 0x21\nenc_time_sec = 1\n[Param start]\ndram_pad_term = 0x45\n");
    on_card([] {
        for (int start = 0; start < 3; start++) {
            got.push_back(t_ddr("tuner -i p.txt -m keep"));
            pad.push_back(readl(DDRC_BASE + DDRC_PAD_TERM));
        }
    }, false, true);
    ASSERT_EQ(got.size(), 3u);
    // Each start writes its own block's value. The third start is refused with 2/2 and leaves the
    // second block's 0x45 in the register.
    EXPECT_EQ(pad, (std::vector<UW>{0x21, 0x45, 0x45}));
    EXPECT_NE(got[2].out.find("tddr: wrong seq_no = 2/2"), std::string::npos) << got[2].out;
    const result_file r = parse_result(mtype("ddr.txt"));
    ASSERT_EQ(r.seqs.size(), 2u);
    EXPECT_EQ(r.seqs[0].fields.at("enc_time_sec"), "1");
    // A field missing from a block takes the default of 10, not the 1 of the block before it.
    EXPECT_EQ(r.seqs[1].fields.at("enc_time_sec"), "10");
    for (const seq_block &s : r.seqs) {
        ASSERT_EQ(s.loops.size(), 1u);
        EXPECT_EQ(s.loops[0].first, "loop no.0: fail");
        EXPECT_EQ(s.loops[0].second, std::vector<std::string>{"tddr: video application not built"});
    }
}

}  // namespace
