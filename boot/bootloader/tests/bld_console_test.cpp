// The boot loader's console on a programmed board: the prompt after the escape key, the
// unique-prefix match, the checks of the memory commands, setenv of every key as the partition
// table's bytes hold it (with the programming log kept), XMODEM against a scripted sender, and
// the diagnostics (DRAM fault, NAND verify and reclaim, partition CRC check).
#include <cstring>
#include <deque>
#include <functional>
#include <map>

#include "boot/fwprog.h"
#include "boot/nand.h"
#include "boot/nand_bbt.h"
#include "boot_chain_fixture.h"
#include "fw_file.h"
#include "soc/ddrc.h"
#include "soc/gpio.h"
#include "soc/ir.h"
#include "soc/pwc.h"
#include "soc/sd.h"
#include "zq4/fw_image.h"

namespace {

constexpr uint32_t ppb = 64, page = 2048;

// A person at the console: types the lines once the prompt is there (input that arrived while
// the boot loader set up its UART would be lost, as on the camera).
class typist : public soc::uart_backend {
public:
    std::deque<uint8_t> in;
    std::string out;
    bool prompted = false, ended = false;

    void tx(uint8_t c) override {
        out.push_back(char(c));
        if (!prompted && out.find("zelqboot> ") != std::string::npos) {
            prompted = true;
            input_ready_here();
        }
        seen(c);
    }
    int rx_next(bool) override {
        if (!prompted || in.empty()) return -1;
        const int c = in.front();
        in.pop_front();
        return c;
    }
    bool rx_eof() override { return prompted && in.empty() && ended; }
    void type(const std::string &t) { in.insert(in.end(), t.begin(), t.end()); }
    void push(const std::vector<uint8_t> &b) {
        in.insert(in.end(), b.begin(), b.end());
        input_ready_here();
    }

protected:
    virtual void seen(uint8_t) {}
};

class BldConsole : public BootChain {
protected:
    void SetUp() override {
        BootChain::SetUp();
        if (IsSkipped()) return;
        program({});
    }

    // One power-on to the console (a hot boot that loads nothing) with these lines typed at
    // the prompt: the console's output.
    std::string session(const std::string &lines, std::shared_ptr<typist> t = nullptr,
                        const std::function<void()> &before = nullptr) {
        if (!t) t = std::make_shared<typist>(), t->ended = true;
        const soc::bare_result r = to_console(lines, t, before);
        EXPECT_EQ(r.why, soc::bare_input_ended);
        return t->out;
    }
    // The power-on of a session, the run's end as it came.
    soc::bare_result to_console(const std::string &lines, const std::shared_ptr<typist> &t,
                                const std::function<void()> &before = nullptr) {
        t->type(lines);
        power_on();
        soc::uart_set_backend(0, t);
        volatile uint32_t *rec = reinterpret_cast<volatile uint32_t *>(uintptr_t(HOTBOOT_RECORD));
        rec[0] = HOTBOOT_WORD0;
        rec[1] = 0;
        rec[2] = 0;
        rec[3] = HOTBOOT_WORD3;
        if (before) before();
        return boot_all();
    }

    // The partition table's 4096 bytes as the chip holds them (ptb is block 1 of a chip with no
    // bad blocks), read past the driver.
    std::vector<uint8_t> ptb_bytes() {
        std::vector<uint8_t> t, pg(page + 64);
        for (uint64_t p = 0; p < 2; p++) {
            EXPECT_TRUE(soc::nand_peek(1 * ppb + p, pg.data()));
            t.insert(t.end(), pg.begin(), pg.begin() + page);
        }
        return t;
    }
    static uint32_t u32(const std::vector<uint8_t> &b, size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    }
};

TEST_F(BldConsole, PrefixMatchAndTheChecksOfTheMemoryCommands) {
    struct row {
        const char *line, *says;
    } rows[] = {
        {"he", "The following commands are supported:\r\nhelp\tbios\tboot\tdiag\t\r\n"},
        {"d", "'d' is not a recognized command! Type 'help' for help...\r\n"},
        {"e", "'e' is not a recognized command! Type 'help' for help...\r\n"},
        {"r", "'r' is not a recognized command! Type 'help' for help...\r\n"},
        {"nand", "nand_erase [block] [blocks]!\r\nTotal blocks: 1024\r\n"},
        {"help nand_erase", "WARNING: the factory bad-block markers of the erased blocks are lost for good!"},
        {"r32 0x70005014", "0x70005014  :  0x00000060\r\n"},
        {"r8 0xf0000000", "address out of range!\r\n"},
        {"r16", "Type 'help r16' for help\r\n"},
        {"r32 zz", "invalid address!\r\n"},
        {"w8 zz 1", "incorrect address!\r\n"},
        {"w16 zz 1", "invalid address!\r\n"},
        {"w8 0xc8000000 0x100", "value out of range!\r\n"},
        {"w32 0x80000000 1", "address out of range!\r\n"},
        {"dump 16 0xc0000010 - 0xc0000000", "end address must be larger than start address\r\n"},
        {"dump 64 0xc0000000", "2nd argument be [8|16|32]!\r\n"},
        {"dump 8 0xc8000000 + 0xc8000010", "syntax error!\r\n"},
        {"dump 8 0xd0000000", "start address out of range!\r\n"},
        {"dump 8", "Type 'help dump' for help\r\n"},
        {"setmem 32 0xc8000000 - 0xc800000f : 0x11223344", ""},
        {"dump 32 0xc8000000 - 0xc800000c", "0xc8000000 11223344 11223344 11223344 11223344 \r\n"},
        {"w8 0xc8000001 0xab", ""},
        {"dump 8 0xc8000001", "\r\n0xc8000001 ab \r\n"},
        {"setmem 8 0xc8000000 - 0xc8000001 : 0x100", "invalid pattern!\r\n"},
        {"setmem 16 0xc8000000 - 0xc8000001", "Type 'help setmem' for help\r\n"},
        {"setmem 12 0xc8000000 - 0xc8000001 : 1", "2nd argument must be [8|16|32]!\r\n"},
        {"show", "requires an argument!\r\n"},
        {"show thing", "show 'thing' is not recognized...\r\n"},
        {"erase", "partition needs to be specified!\r\n"},
        {"erase boat", "parition name not recognized!\r\n"},
        {"exec 0xc0000000", "address out of range!\r\n"},
        {"xmdl 0xc8000000 run", "3rd argument must be exec...\r\n"},
        {"xmdl", "address (eg. 0xc0100000) is required\r\n"},
        {"hotboot", "pattern argument is required\r\n"},
        {"reboot now", "reboot does not accept arguments\r\n"},
        {"usbdl 0x80000000", "Invalid hex address\r\n"},
        {"usbdl ext", "Using external osc for USB\r\n"},
    };
    std::string lines;
    for (const row &w : rows) lines += std::string(w.line) + "\r";
    const std::string text = session(lines);
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        const size_t at = text.find(std::string("zelqboot> ") + rows[i].line + "\r\n");
        ASSERT_NE(at, std::string::npos) << rows[i].line << "\n" << text;
        const size_t next = text.find("zelqboot> ", at + 10);
        const std::string reply = text.substr(at, next - at);
        EXPECT_NE(reply.find(rows[i].says), std::string::npos) << rows[i].line << "\n" << reply;
    }
}

// Every key lands at its offset of the device record (0x380 in the table), texts keep their
// terminator, the programming log and the partition entries survive the rewrite.
TEST_F(BldConsole, SetenvOfEveryKeyRoundTripsInThePtbBytes) {
    // A programming log on the chip, as the programmer leaves one.
    power_on();
    ASSERT_EQ(run([] {
                  start_platform();
                  set_part_dev();
                  nand_init();
                  nand_reset();
                  nand_update_bb_info();
                  flprog_update_part_info_from_meta();
                  memset(&g_fw_prog_log, 0, sizeof g_fw_prog_log);
                  strcpy(g_fw_prog_log.last_fw, "factory image 7");
                  g_fw_prog_log.entry[PART_PRI].last_prog = 1;
                  flprog_set_fw_prog_log();
              }).status,
              0);
    const std::vector<uint8_t> before = ptb_bytes();
    const std::string long_text = "0123456789abcdef0123456789abcdefXYZ";
    const std::string text = session(
        "setenv sn " + long_text + "\rsetenv usbdl_mode 1\rsetenv auto_boot yes\rsetenv cmdline  console=ttyS0  quiet\r"
        "setenv eth 1 mac 0:1a:2B:3c:4d:5e\rsetenv wifi 0 ip 192.168.1.20\rsetenv usb 1 mask 255.255.255.0\r"
        "setenv eth 0 gw 10.0.0.1\rsetenv auto_dl 1\rsetenv tftpd 10.1.2.3\rsetenv pri_addr 0xc0100000\r"
        "setenv pri_file " + long_text + "\rsetenv pri_comp 1\rsetenv rmd_addr 4096\rsetenv rmd_file r.img\r"
        "setenv rmd_comp 1\rsetenv dsp_addr 0x10\rsetenv dsp_file " + long_text + "\rsetenv dsp_comp 0\r"
        "setenv eth 0 ip 300.1.1.1\rsetenv eth 0 mac 1:2:3\rsetenv tftpd 1.2.3\rsetenv pri_addr zz\rsetenv bogus 1\r"
        "show ptb\rshow prog_log\r");
    const std::vector<uint8_t> t = ptb_bytes();
    ASSERT_EQ(t.size(), 4096u);
    const size_t env = 0x380;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&t[env])), long_text.substr(0, 31));
    EXPECT_EQ(t[env + 32], 1);        // usbdl_mode
    EXPECT_EQ(t[env + 33], 0);        // auto_boot "yes" is not "1"
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&t[env + 34])), "console=ttyS0 quiet");
    const uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    EXPECT_EQ(memcmp(&t[env + 1064 + 18], mac, 6), 0);                    // eth[1].mac
    EXPECT_EQ(u32(t, env + 1100 + 6), 0x1401a8c0u);                       // wifi[0].ip 192.168.1.20
    EXPECT_EQ(u32(t, env + 1136 + 18 + 10), 0x00ffffffu);                 // usb_eth[1].mask
    EXPECT_EQ(u32(t, env + 1064 + 14), 0x0100000au);                      // eth[0].gw
    EXPECT_EQ(u32(t, env + 1064 + 6), 0u);                                // eth[0].ip: 300 refused
    EXPECT_EQ(t[env + 1172], 1);                                          // auto_dl
    EXPECT_EQ(u32(t, env + 1173), 0x0302010au);                           // tftpd
    EXPECT_EQ(u32(t, env + 1177), 0xc0100000u);                           // pri_addr
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&t[env + 1181])), long_text.substr(0, 31));
    EXPECT_EQ(t[env + 1213], 1);                                          // pri_comp
    EXPECT_EQ(u32(t, env + 1214), 4096u);                                 // rmd_addr
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&t[env + 1218])), "r.img");
    EXPECT_EQ(t[env + 1250], 1);                                          // rmd_comp
    EXPECT_EQ(u32(t, env + 1251), 0x10u);                                 // dsp_addr
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&t[env + 1255])), long_text.substr(0, 31));
    EXPECT_EQ(t[env + 1287], 0);                                          // dsp_comp
    EXPECT_EQ(u32(t, env + 1290), PTB_MAGIC);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + env, t.begin())) << "the entries changed";
    for (const char *says : {"IP addr format error!\r\n", "MAC addr format error!\r\n", "IP addr error!\r\n",
                             "incorrect value!\r\n", "Type 'help setenv' for help\r\n",
                             "S/N: 0123456789abcdef0123456789abcde\r\nusbdl_mode: 1\r\nauto_boot: 0\r\n"
                             "cmdline: \"console=ttyS0 quiet\"\r\n",
                             "Last firmware programmed: factory image 7\r\n",
                             "pri\tLastProg: 1    Status: OK    FailedCount: 0\r\n"})
        EXPECT_NE(text.find(says), std::string::npos) << says << "\n" << text;
    // An empty command line.
    session("setenv cmdline\r");
    EXPECT_EQ(ptb_bytes()[env + 34], 0);
}

// A scripted XMODEM sender: answers the receiver's "C" and NAK with the current block, its ACK
// with the next one, and sends EOT after the last; a silent one cancels after a few "C"s.
class xmodem_sender : public typist {
public:
    std::vector<std::vector<uint8_t>> blocks;
    size_t next = 0;
    bool silent = false, started = false;
    unsigned cs_until_cancel = 4;
    std::vector<uint64_t> c_times;
    std::string sent_after_start;

    static std::vector<uint8_t> block(uint8_t num, size_t size, uint8_t fill, bool bad_crc = false) {
        std::vector<uint8_t> d(size);
        for (size_t i = 0; i < size; i++) d[i] = uint8_t(fill + i);
        return block(num, d, bad_crc);
    }
    static std::vector<uint8_t> block(uint8_t num, const std::vector<uint8_t> &d, bool bad_crc = false) {
        std::vector<uint8_t> b(3 + d.size());
        b[0] = uint8_t(d.size() == 128 ? 1 : 2), b[1] = num, b[2] = uint8_t(~num);
        std::copy(d.begin(), d.end(), b.begin() + 3);
        uint16_t crc = 0;
        for (size_t i = 3; i < b.size(); i++) {
            crc = uint16_t(crc ^ b[i] << 8);
            for (int k = 0; k < 8; k++) crc = uint16_t(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
        }
        if (bad_crc) crc ^= 1;
        b.push_back(uint8_t(crc >> 8));
        b.push_back(uint8_t(crc));
        return b;
    }

protected:
    void seen(uint8_t c) override {
        if (!started) {
            started = out.find("  press ^X to quit\r\n") != std::string::npos;
            return;
        }
        ended = out.find("download failed!") != std::string::npos || out.find("bytes.\r\n") != std::string::npos;
        if (ended) return;
        sent_after_start.push_back(char(c));
        if (c == 'C') c_times.push_back(soc::now());
        if (silent) {
            if (c == 'C' && c_times.size() == cs_until_cancel) push({0x18});
            return;
        }
        if (c == 'C' || c == 0x15) push(next < blocks.size() ? blocks[next] : std::vector<uint8_t>{4});
        else if (c == 0x06 && next < blocks.size()) {
            next++;
            push(next < blocks.size() ? blocks[next] : std::vector<uint8_t>{4});
        }
    }
};

TEST_F(BldConsole, XmodemBlocksRepeatsErrorsSilenceAndTheDramEnd) {
    struct row {
        const char *what;
        std::string line;
        std::vector<std::vector<uint8_t>> blocks;
        bool silent;
        const char *says;
    } rows[] = {
        {"128 and 1024-byte blocks with a repeat", "xmdl 0xc8000000",
         {xmodem_sender::block(1, 128, 1), xmodem_sender::block(1, 128, 1), xmodem_sender::block(2, 1024, 7)}, false,
         "successfully received 1152 bytes.\r\n"},
        {"ten bad blocks", "xmdl 0xc8000000", std::vector<std::vector<uint8_t>>(12, xmodem_sender::block(1, 128, 1, true)),
         false, "download failed!"},
        {"past the DRAM end", "xmdl 0xcfffff00",
         {xmodem_sender::block(1, 128, 1), xmodem_sender::block(2, 128, 1), xmodem_sender::block(3, 128, 1)}, false,
         "download failed!"},
        {"silent", "xmdl 0xc8000000", {}, true, "download failed!"},
    };
    for (const row &w : rows) {
        SCOPED_TRACE(w.what);
        auto s = std::make_shared<xmodem_sender>();
        s->blocks = w.blocks;
        s->silent = w.silent;
        session(w.line + "\r", s, [] { std::memset(reinterpret_cast<void *>(uintptr_t(0xcffffe00u)), 0x5a, 0x200); });
        EXPECT_NE(s->out.find(w.says), std::string::npos) << s->out;
        if (w.blocks.size() == 3 && w.line == "xmdl 0xc8000000") {
            const uint8_t *d = reinterpret_cast<const uint8_t *>(uintptr_t(0xc8000000u));
            EXPECT_EQ(d[0], 1);
            EXPECT_EQ(d[127], 128);
            EXPECT_EQ(d[128], 7);
            EXPECT_EQ(d[128 + 1023], uint8_t(7 + 1023));
        }
        if (std::string(w.what) == "ten bad blocks") {
            // nine NAKs, then CAN at the tenth error
            EXPECT_EQ(std::count(s->sent_after_start.begin(), s->sent_after_start.end(), char(0x15)), 9);
            EXPECT_NE(s->sent_after_start.find('\x18'), std::string::npos);
        }
        if (std::string(w.what) == "past the DRAM end") {
            // two blocks fill the last 256 bytes; the third is cancelled and never stored
            EXPECT_NE(s->sent_after_start.find('\x18'), std::string::npos);
            EXPECT_EQ(*reinterpret_cast<const uint8_t *>(uintptr_t(0xcfffff00u)), 1);
            EXPECT_EQ(*reinterpret_cast<const uint8_t *>(uintptr_t(0xcffffeffu)), 0x5a);
        }
        if (w.silent) {
            ASSERT_EQ(s->c_times.size(), 4u);
            // Ten ticks of timer 1 between two "C"s; the first wait starts within a tick. The
            // timers count at the APB clock, half the core's, which the boot loader's clock
            // set-up moves: the tick is then 100 ms, and the first wait may end early by part of
            // the tick it began in.
            for (size_t i = 1; i < s->c_times.size(); i++) {
                const uint64_t gap = s->c_times[i] - s->c_times[i - 1];
                EXPECT_GE(gap, 900000000ull);
                EXPECT_LE(gap, 1000000000ull);
            }
            EXPECT_EQ(s->c_times[3] - s->c_times[2], s->c_times[2] - s->c_times[1]);
        }
    }
}

TEST_F(BldConsole, DiagMemFindsAnInjectedDramFault) {
    uint32_t mb = 0xc0100000u;
    while (!zq4_dram_writable(mb, 0x100000u)) mb += 0x100000u;
    const std::string text = session("diag mem\r", nullptr, [&] { soc::dram_set_fault(mb + 0x100000u + 0x1234u, 0x10u, 0); });
    EXPECT_NE(text.find("testing 0x" + [&] { char b[9]; snprintf(b, 9, "%08x", mb); return std::string(b); }() +
                            " - 0x"),
              std::string::npos)
        << text;
    char want[64];
    snprintf(want, sizeof want, "\r\nmemory failure at 0x%08x!\r\n", mb + 0x100000u);
    EXPECT_NE(text.find(want), std::string::npos) << text;
}

// ADC: the eight channels in brackets, then a key ends the loop; the gyro mode says what the
// converter lacks instead of printing numbers.
TEST_F(BldConsole, DiagAdcPrintsTheEightChannelsUntilAKey) {
    const std::string text = session("diag adc\rxdiag adc gyro\r", nullptr, [] {
        for (unsigned ch = 0; ch < 8; ch++) soc::adc_set_channel(ch, 100 * ch + 7);
    });
    EXPECT_NE(text.find("running ADC diagnostics...\r\npress any key to quit!\r\n"
                        "[7] [107] [207] [307] [407] [507] [607] [707]          \r\r\ndone!\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("running ADC GYRO mode diagnostics...\r\nADC GYRO mode: this board's converter has no "
                        "gyro result words"),
              std::string::npos)
        << text;
}

// GPIO: every pin of banks 0 and 1 goes low in turn (levels seen while the walk runs), and the
// saved registers come back afterwards.
class gpio_watch : public typist {
public:
    uint32_t fn_before[2] = {}, fn_after[2] = {};
    std::vector<bool> lows = std::vector<bool>(64, false);
    int ticks = 0;

protected:
    void seen(uint8_t) override {
        const std::string start = "running gpio diagnostics ... ";
        if (out.size() >= start.size() && out.compare(out.size() - start.size(), start.size(), start) == 0)
            for (unsigned b = 0; b < 2; b++) fn_before[b] = soc::gpio_bank_function(b);
        if (out.size() >= 7 && out.compare(out.size() - 7, 7, "done!\r\n") == 0)
            for (unsigned b = 0; b < 2; b++) fn_after[b] = soc::gpio_bank_function(b);
    }
};

TEST_F(BldConsole, DiagGpioWalksAndRestoresTheBanks) {
    auto t = std::make_shared<gpio_watch>();
    t->ended = true;
    const std::string text = session("diag gpio\r", t);
    EXPECT_NE(text.find("running gpio diagnostics ... done!\r\n"), std::string::npos) << text;
    for (unsigned b = 0; b < 2; b++) EXPECT_EQ(t->fn_after[b], t->fn_before[b]) << b;
    EXPECT_NE(t->fn_before[0], 0u);
}

// IR: the widths the receiver took are printed, eight to a line, until a key.
class ir_sender : public typist {
protected:
    void seen(uint8_t) override {
        const std::string key = "running IR diagnostics...\r\npress any key to quit!\r\n";
        if (out.size() >= key.size() && out.compare(out.size() - key.size(), key.size(), key) == 0)
            soc::ir_feed({11, 22, 33, 44, 55, 66, 77, 88, 99});
    }
};

TEST_F(BldConsole, DiagIrPrintsReceivedWidths) {
    auto t = std::make_shared<ir_sender>();
    t->ended = true;
    const std::string text = session("diag ir\rx", t);
    EXPECT_NE(text.find("press any key to quit!\r\n11 22 33 44 55 66 77 88 \r\n99 \r\ndone!\r\n"),
              std::string::npos)
        << text;
}

// SD: a key typed once the loop has passed over the whole card ends it.
class sd_key : public typist {
protected:
    void seen(uint8_t) override {
        const size_t at = out.find(" sectors\r\n");
        if (at == std::string::npos || ended || out.size() < at + 13) return;
        if (out.compare(out.size() - 2, 2, "\r\n") == 0) {
            ended = true;
            push({'x'});
        }
    }
};

TEST_F(BldConsole, DiagSdReadWriteVerifyOverASmallCard) {
    sd_image_ = dir_ + "/card.img";
    ASSERT_TRUE(soc::sd_make_image(sd_image_, 1u << 20));
    ASSERT_TRUE(soc::sd_write_sidecar(sd_image_, "sdhc"));
    struct step { const char *line, *start; };
    const step steps[] = {{"diag sd write sd sdhc\r", "program"}, {"diag sd read bogus sd\r", "read"},
                          {"diag sd verify sd sdhc\r", "write and verify"}};
    for (const step &s : steps) {
        auto t = std::make_shared<sd_key>();
        const std::string text = session(s.line, t);
        // the progress: a dot per run of sectors, the pass over the card ended by a new line
        EXPECT_NE(text.find(std::string("running SD stress test ...\r\npress any key to terminate!\r\n\r\nstart to ") +
                            s.start + " sectors\r\n."),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("failed at sector"), std::string::npos) << text;
        EXPECT_EQ(text.find("error counts"), std::string::npos) << text;
        if (s.start[0] == 'p') {
            FILE *f = fopen(sd_image_.c_str(), "rb");
            ASSERT_NE(f, nullptr);
            uint8_t b[64];
            ASSERT_EQ(fseek(f, 512 * 300, SEEK_SET), 0);   // sector 300: group 300 x 32 + 0..3
            ASSERT_EQ(fread(b, 1, 64, f), 64u);
            fclose(f);
            for (int i = 0; i < 64; i++) EXPECT_EQ(b[i], uint8_t((44 * 32 + i / 16))) << i;
        }
    }
}

// The block counts of the meta table as show meta prints them: {sblk, nblk} per partition.
std::vector<std::pair<uint32_t, uint32_t>> meta_blocks(const std::string &text) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (size_t at = 0; (at = text.find("\t sblk: ", at)) != std::string::npos; at++) {
        const uint32_t sblk = uint32_t(std::stoul(text.substr(at + 8)));
        const size_t n = text.find("\t nblk: ", at);
        out.emplace_back(sblk, uint32_t(std::stoul(text.substr(n + 8))));
    }
    return out;
}

// NAND verify over the storage area marks a failing block bad (late developed); reclaim "all"
// makes it good again and leaves the factory-bad block alone.
TEST_F(BldConsole, NandVerifyMarksAndReclaimRecoversBlocks) {
    program({{1000}});
    const auto meta = meta_blocks(session("show meta\r"));
    ASSERT_GE(meta.size(), 15u);
    uint32_t storage = 0;
    for (int id = 0; id < 15; id++) storage += meta[id].second;
    std::string text =
        session("diag nand verify\r", nullptr, [&] { soc::nand_chip_faults().erase_fail_blocks.insert(storage); });
    EXPECT_NE(text.find("\r\nnand_erase_block failed\r\n\r\nfailed at block " + std::to_string(storage) + "\r\n"),
              std::string::npos)
        << text;
    // the failing block, and the factory-bad one passed over
    EXPECT_NE(text.find("initial bad block. <block 1000>\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\ntotal bad blocks: 2\r\ndone!\r\n"), std::string::npos) << text;
    text = session("show bb\r");
    EXPECT_NE(text.find("----- Initial bad blocks -----\r\n1000 \r\n----- Late developed bad blocks -----\r\n" +
                        std::to_string(storage) + " \r\n"),
              std::string::npos)
        << text;
    text = session("diag nand rclm all\rshow bb\r", nullptr, [] { soc::nand_chip_faults() = soc::nand_faults{}; });
    EXPECT_NE(text.find("block " + std::to_string(storage) + " is a good block\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("block 1000 is"), std::string::npos) << text;
    EXPECT_NE(text.find("----- Initial bad blocks -----\r\n1000 \r\n----- Late developed bad blocks -----\r\n\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Total bad blocks: 1\r\n"), std::string::npos) << text;
}

// The CRC check of every partition with a length, twice: all good; then a pri page that no
// longer reads counts as a failure each time.
TEST_F(BldConsole, PartitionCrcCheckCountsSuccessesAndFailures) {
    const auto meta = meta_blocks(session("show meta\r"));
    ASSERT_GE(meta.size(), 15u);
    std::string text = session("diag nand part all 2\r");
    // (bst lies behind its image header in block 0, where the ROM reads it: its CRC covers the
    // bytes after the header.)
    for (const char *name : {"bst", "bld", "hal", "pri"})
        EXPECT_NE(text.find(std::string("\r\n") + name + "\tSuccess: 2\tFailed: 0"), std::string::npos) << name << text;
    EXPECT_NE(text.find("\r\nTotal:\t2"), std::string::npos) << text;
    // Three bits of one ECC sector: more than the code corrects.
    const uint64_t pri_page = uint64_t(meta[PART_PRI].first) * ppb;
    for (unsigned bit = 0; bit < 3; bit++) ASSERT_TRUE(soc::nand_flip_bit(pri_page, 10 + bit, bit));
    text = session("diag nand part all 2\rdiag nand part pri 1\rdiag nand part boat 1\r");
    EXPECT_NE(text.find("\r\npri\tSuccess: 0\tFailed: 2"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nbld\tSuccess: 2\tFailed: 0"), std::string::npos) << text;
    EXPECT_NE(text.find("Total:\t1\r\npri\tSuccess: 0\tFailed: 1\r\ndone\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("partition name not recognized!\r\n"), std::string::npos) << text;
}

// xmdl firmware: a firmware blob sent in 1 KB blocks is programmed by the programmer's code.
TEST_F(BldConsole, XmdlFirmwareProgramsABlob) {
    std::vector<uint8_t> data(5000), img, blob;
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 13 + (i >> 9));
    ASSERT_EQ(mkfw::make_image(data, {0x00010002, 0x07ea0c1b, 0xc0100000, 0}, img), "");
    ASSERT_EQ(mkfw::build({{"rom", img}}, {}, blob), "");
    blob.resize((blob.size() + 1023) / 1024 * 1024, 0x1a);
    auto s = std::make_shared<xmodem_sender>();
    for (size_t at = 0, n = 1; at < blob.size(); at += 1024, n++)
        s->blocks.push_back(
            xmodem_sender::block(uint8_t(n), std::vector<uint8_t>(blob.begin() + long(at), blob.begin() + long(at) + 1024)));
    session("xmdl firmware\r", s);
    EXPECT_NE(s->out.find("successfully received " + std::to_string(blob.size()) + " bytes.\r\n"), std::string::npos)
        << s->out;
    EXPECT_NE(s->out.find("\r\n------ Report ------\r\nrom:\tsuccess\r\n"), std::string::npos) << s->out;
    const std::string text = session("show ptb\rdiag nand part rom 1\r");
    EXPECT_NE(text.find("rom: 0x"), std::string::npos) << text;
    EXPECT_NE(text.find("(5000)\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nrom\tSuccess: 1\tFailed: 0"), std::string::npos) << text;
}

// usbdl's words: an unknown test or too many words are refused without a transfer; a transfer
// is announced and its outcome told.
TEST_F(BldConsole, UsbdlWordsAndTheTransferLines) {
    const std::string text = session("usbdl test foo\rusbdl 0xc5000000 exec more\rusbdl test pll\r");
    EXPECT_NE(text.find("usbdl test foo\r\nInvalid test\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("usbdl 0xc5000000 exec more\r\nInvalid parameter\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("USB download test:"), std::string::npos) << text;
    const size_t pll = text.find("usbdl test pll\r\n");
    ASSERT_NE(pll, std::string::npos) << text;
    EXPECT_NE(text.find("Start transferring using USB...\r\n", pll), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nSuccessfully transferred 0 bytes.\r\n", pll), std::string::npos) << text;
}

// A power cut at points all through an in-field update of pri (the console's xmdl firmware):
// the next power-on starts the old or the new pri whole, or stops in the console with the
// damaged image named, from where xmdl firmware recovers it; a torn image is never started (pri
// has a single slot: a cut in its write leaves neither image whole). The one window the layout
// leaves open is the rewrite of the partition table block, which the bootstrap reads for the
// boot loader's place: the sweep cuts every operation of the update's end, where that rewrite
// lies, and a cut that leaves the block holding neither table stops the bootstrap naming the
// boot loader it could not start; a stop anywhere else is a failure. The factory's programming
// brings such a chip back.
TEST_F(BldConsole, PowerCutsDuringAnUpdateLeaveAWholeFirmwareOrTheConsole) {
    std::vector<uint8_t> oldpri, newpri, img, blob;
    ASSERT_EQ(mkfw::make_payload(IMAGE_KIND_PRI, BLD_BUILD, 4096, oldpri), "");
    ASSERT_EQ(mkfw::make_payload(IMAGE_KIND_PRI, BLD_BUILD, block + 3000, newpri), "");
    for (size_t i = 64; i < newpri.size(); i++) newpri[i] = uint8_t(i * 7 + (i >> 11));
    ASSERT_EQ(mkfw::make_image(newpri, {0x00020000, 0x07ea0c1b, pri_addr, 0}, img), "");
    ASSERT_EQ(mkfw::build({{"pri", img}}, {}, blob), "");
    blob.resize((blob.size() + 1023) / 1024 * 1024, 0x1a);
    // The sender arms the cut once the console is up (the bootstrap's watchdog reset on the way
    // resets the chip's faults), counting the chip's programs and erases from there.
    struct cut_sender : xmodem_sender {
        uint64_t cut = 0, start = 0;
        bool armed = false;
        void seen(uint8_t c) override {
            if (!armed && prompted) {
                armed = true;
                start = soc::nand_chip_stats().ops;
                if (cut) soc::nand_chip_faults().power_cut_after = start + cut;
            }
            xmodem_sender::seen(c);
        }
    };
    // The update at the console (a hot boot that loads nothing); the chip's operations it took.
    auto update = [&](uint64_t cut) {
        auto s = std::make_shared<cut_sender>();
        s->cut = cut;
        s->ended = true;
        for (size_t at = 0, n = 1; at < blob.size(); at += 1024, n++)
            s->blocks.push_back(xmodem_sender::block(
                uint8_t(n), std::vector<uint8_t>(blob.begin() + long(at), blob.begin() + long(at) + 1024)));
        to_console("xmdl firmware\r", s);   // with a cut, the boot loader stops at the dead chip
        return soc::nand_chip_stats().ops - s->start;
    };
    // A power-on without a hand-off record: which pri started, and what the console showed.
    auto power_on_boot = [&](std::string *said) {
        auto t = std::make_shared<typist>();
        t->ended = true;
        power_on();
        soc::uart_set_backend(0, t);
        std::memset(reinterpret_cast<void *>(uintptr_t(pri_addr)), 0, newpri.size());
        const soc::bare_result r = boot_all();
        *said = t->out + "\n" + r.why;
        const uint8_t *at = reinterpret_cast<const uint8_t *>(uintptr_t(pri_addr));
        if (!g_pri.ran) return std::string(t->out.find("zelqboot> ") != std::string::npos ? "console" : "stopped");
        if (std::memcmp(at, newpri.data(), newpri.size()) == 0) return std::string("new");
        if (std::memcmp(at, oldpri.data(), oldpri.size()) == 0) return std::string("old");
        return std::string("torn");
    };
    // The partition table block's first pages, past the driver (ptb is block 1).
    auto ptb_block = [&] {
        std::vector<uint8_t> t, pg(page + 64);
        for (uint64_t p = 0; p < 4; p++) {
            EXPECT_TRUE(soc::nand_peek(1 * ppb + p, pg.data()));
            t.insert(t.end(), pg.begin(), pg.end());
        }
        return t;
    };
    std::string said;
    const std::vector<uint8_t> old_ptb = ptb_block();
    const uint64_t total = update(0);
    const std::vector<uint8_t> new_ptb = ptb_block();
    ASSERT_EQ(power_on_boot(&said), "new") << said;
    ASSERT_GT(total, 24u);
    ASSERT_NE(old_ptb, new_ptb);
    std::map<std::string, unsigned> seen;
    unsigned torn_tables = 0;
    for (uint64_t cut = 1; cut <= total; cut += cut < 8 || cut + 12 >= total ? 1 : (total + 23) / 24) {
        SCOPED_TRACE(cut);
        program({});
        update(cut);
        const std::vector<uint8_t> ptb = ptb_block();
        const bool torn_table = ptb != old_ptb && ptb != new_ptb;
        torn_tables += torn_table;
        const std::string started = power_on_boot(&said);
        seen[started]++;
        EXPECT_NE(started, "torn") << said;
        if (started == "stopped") {
            EXPECT_TRUE(torn_table) << said;
            EXPECT_NE(said.find("halted: bootstrap: the boot loader's "), std::string::npos) << said;
            if (seen["stopped"] > 1) continue;
            // the factory's programming again, and the camera starts
            program({});
            EXPECT_EQ(power_on_boot(&said), "old") << said;
        }
        if (started == "console") {
            EXPECT_NE(said.find("pri - "), std::string::npos) << said;
            if (seen["console"] > 1) continue;
            // the console's recovery: the update again, and the new pri starts
            update(0);
            EXPECT_EQ(power_on_boot(&said), "new") << said;
        }
    }
    EXPECT_GT(seen["old"], 0u);
    EXPECT_GT(seen["console"], 0u);
    // the sweep went through the table's rewrite
    EXPECT_GT(torn_tables, 1u);
}

}  // namespace
