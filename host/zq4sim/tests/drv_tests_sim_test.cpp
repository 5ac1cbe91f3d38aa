// The driver and serial-bus tests of "t" at the zq4sim console: the registered list in its
// order, each command's edge cases (texts and whether the command succeeded), numbers out of
// range refused with the usage, and the bus tests over the board's wiring (UART 0 and 1
// cross-wired, the SPI loop-back, register-file slaves on the I2C bus).
#include "sim_card_dir.h"

namespace {

using zq4sim_test::sh;

struct step {
    const char *line;     // console line, or "@sim ..." board action
    const char *expect;   // text the command prints ("" for none to check)
    int ok;               // 1 succeeded, 0 failed, -1 not checked (board actions)
};

class SimDrvTests : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mtype"}));
        ASSERT_NO_FATAL_FAILURE(make_dir("drv"));
        int st;
        std::string o = sh("cd '" + dir_ + "' && truncate -s 64M card.img && mkfs.fat -F 32 card.img", &st);
        ASSERT_EQ(st, 0) << o;
    }

    // Runs the steps; each command's output must hold its text and end in its verdict.
    template <size_t N>
    void check(const step (&steps)[N]) {
        // The start-up's last log lines come first, so that none lands inside a command's output;
        // on battery the power monitor also reports every 6 s (the recording application logs it,
        // at about 6.2 s, 12.2 s, ...): the steps (about 4.5 s of virtual time) start after the
        // second report.
        std::string in = zq4sim_test::start_up_done + "@sim wait 4500ms\n";
        for (size_t i = 0; i < N; i++) {
            if (steps[i].ok < 0)
                in += std::string(steps[i].line) + "\n";
            else
                in += "if " + std::string(steps[i].line) + "; then echo '<<ok " + std::to_string(i) +
                      ">>'; else echo '<<fail " + std::to_string(i) + ">>'; fi\n";
        }
        out_ = run(in);
        size_t from = 0;
        for (size_t i = 0; i < N; i++) {
            if (steps[i].ok < 0) continue;
            // The verdict ends its line (in the echoed command line a quote follows it).
            const std::string mark_ok = "<<ok " + std::to_string(i) + ">>\n";
            const std::string mark_fail = "<<fail " + std::to_string(i) + ">>\n";
            size_t at = out_.find(steps[i].ok ? mark_ok : mark_fail, from);
            ASSERT_NE(at, std::string::npos) << steps[i].line << "\n" << out_.substr(from, 3000);
            EXPECT_NE(out_.substr(from, at - from).find(steps[i].expect), std::string::npos)
                << steps[i].line << "\n" << out_.substr(from, at - from);
            from = at;
        }
    }

    std::string img() const { return "'" + dir_ + "/card.img'"; }
    std::string out_;
};

TEST_F(SimDrvTests, TheListHoldsBothTablesInTheirOrder) {
    const std::string out = run("t\n");
    EXPECT_NE(out.find("supported test commands:\n\thelp\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\tsensor\n\tvout\n\tadc\n\tgpio\n\tpwm\n\tstepper_motor\n\tuart\n\twdt\n\thw_tmr\n\tspi\n"
                       "\tidc\n\tpwc\n\tspi_ahb\n\taucodec\n\tmsc\n\thdmi\n\tddr\n\tsr\n"),
              std::string::npos)
        << out;
    // The DSP layer's command, registered when the start-up initialises that layer, after the list.
    const size_t dspinfo = out.find("\tdspinfo\n");
    EXPECT_NE(dspinfo, std::string::npos) << out;
    EXPECT_GT(dspinfo, out.find("\tsr\n")) << out;
    EXPECT_NE(out.find("\tnand\n\tnand_op\n\tsd\n\tfioprf_thruput\n\tfioprf_randvrfy\n\tfioprf_lgfvrfy\n"
                       "\tfioffs_randvrfy\n\tfioffs_uc\n\tfioffs_thruput\n\tpaccess_time\n\tchk_low_spd\n"
                       "\tfast_ecn\n\tchk_frgmt\n"),
              std::string::npos)
        << out;
}

TEST_F(SimDrvTests, DriverCommandsAndTheirEdgeCases) {
    const char *wdt_list =
        "valid test targets for WDT are:\n\tstart\n\trestart\n\tstop\n\treset\n\tstatus\n\treb_from\n"
        "\treb_clear\n\trst_wd\n\tdump\n";
    const step steps[] = {
        {"t wdt", wdt_list, 0},
        {"t wdt nosuch", wdt_list, 0},
        {"t wdt start 5 sec reb", "Usage: start [timeout] [ms|val] [mode]\n", 0},
        {"t wdt start 100 ms int", "", 1},
        {"@sim wait 250ms", "", -1},
        {"t wdt status get", "WDT Timeout occur\n", 1},
        {"t wdt stop", "WDT is stoped\n", 1},
        {"t wdt status clr", "Clear WDT timeout flag\n", 1},
        {"t wdt status get", "WDT Timeout does not occur\n", 1},
        {"t wdt rst_wd set 0x1ff", "WDT Reset width set to 0xff\n", 1},
        {"t wdt rst_wd get", "WDT Reset width is 0xff\n", 1},
        {"t wdt reb_from", "Reboot from chip reset\n", 1},
        {"t pwm 5", "Unknow PWM ID\n", 0},
        {"t pwm 1 config 0", "Testing Pluse Width Modulator...\nparameter error\n", 0},
        {"t pwm 1 config 1 0", "", 1},
        {"t pwm 1", "on ticks :128\noff ticks :128\ntotal levels :256\nclk div:2\npulse div :2\nsync to vin :1\n"
                    "inverted :0\n", 1},
        {"t adc sense", "4095 (1.80 V) 4095 (1.80 V) 4095 (1.80 V) 4095 (1.80 V) \n"
                        "4095 (3.30 V) 4095 (3.30 V) 4095 (3.30 V) 4095 (3.30 V) \n", 1},
        {"t adc set_rate 10", "setting sampling interval to 10 ms\n", 1},
        {"t adc acquire d:\\adc.txt 4 1", "In 1 sec we need to collect 100 data points\n"
                                          "Setting threshold to 100 points\nAcquisition loop to iterate 1 times\n"
                                          "Starting to capture data with threshold 100 filled every 1000 ms...+\n", 1},
        {"t adc acquire d:\\zero.txt 0 1", "Usage: adc - Display ADC driver status\n", 0},
        {"t adc set_rate 0", "Usage: adc", 0},
        {"t adc enable_threshold 8 1 100", "Usage: adc", 0},
        {"t gpio 128 sw out1", "Usage:\n\tgpio dump - dump the GPIO status\n", 0},
        {"t gpio 0x80 pull 1 1", "Usage:\n", 0},
        {"t gpio 127 sw out1", "", 1},
        {"t gpio 127", "gpio127:\t SW 1 OUT\n", 1},
        {"t hw_tmr reg_tmr_cb 3", "Usage:reg_tmr_cb \n\t  [timer_id] [format] [cfg_value]\n", 0},
        {"t hw_tmr nosuch", "valid test targets for HW_TMR are:\n\treg_tmr_cb\n", 0},
        {"t sr get_status x", "Usage: get_status\n", 0},
        {"t sr get_status", "self-refresh: powered up with cold boot\n", 1},
        {"t sr crc extra", "Usage: crc\n", 0},
        {"t sr crc", "crc32 of kernel image (0xc0100000, 0x", 1},
        {"t gpio 0x7f pull 1 1", "gpio127:\t Enable pull-up\n", 1},
        {"t gpio 33 pull 0 0", "gpio33:\t Disable pull-down\n", 1},
        // wave_zero clears words 3-63 of both halves of the unit's table and keeps words 0-2.
        {"writel 0xf1004808 0x33", "", 1},
        {"writel 0xf100480c 0x44", "", 1},
        {"writel 0xf1004908 0x55", "", 1},
        {"writel 0xf10049fc 0x66", "", 1},
        {"t stepper_motor 3 wave_zero", "Usage: stepper_motor [id] stop\n", 0},
        {"t stepper_motor 0 wave_zero", "", 1},
        {"readl 0xf1004808", "0x00000033\n", 1},
        {"readl 0xf100480c", "0x00000000\n", 1},
        {"readl 0xf1004908", "0x00000055\n", 1},
        {"readl 0xf10049fc", "0x00000000\n", 1},
        {"t stepper_motor config_pat 5 0 1", "Usage: stepper_motor", 0},
        {"t stepper_motor config_pat 4 1 0x12", "", 1},
        {"t stepper_motor show_pin_pattern", "Pin[3][1]:0xff00ff00\nPin[4][0]:0xffff0000\nPin[4][1]:0x12\n", 1},
        {"t spi_ahb", "", 0},   // its log line comes through the print task, later
        {"@sim wait 500ms", "", -1},
    };
    check(steps);
    // The log line may come after the verdict and the prompt, and be cut by them.
    std::string tail = out_.substr(out_.rfind("fi\n") + 3);
    for (size_t at; (at = tail.find("a:\\> ")) != std::string::npos;) tail.erase(at, 5);
    for (size_t at; (at = tail.find("<<fail ")) != std::string::npos;) tail.erase(at, tail.find(">>\n", at) + 3 - at);
    EXPECT_NE(tail.find("NOT SUPPORT SPI AHB!!"), std::string::npos) << tail;
    // 100 points numbered 0 to 99, one line each, then nothing.
    const std::string data = sh("mtype -i " + img() + " ::adc.txt");
    EXPECT_EQ(zq4sim_test::count(data, "\n"), 100u) << data.substr(0, 200);
    EXPECT_EQ(data.rfind("99\t4095\t", 0) == std::string::npos && data.find("\n99\t4095\t") != std::string::npos,
              true)
        << data.substr(data.size() > 200 ? data.size() - 200 : 0);
    EXPECT_EQ(data.rfind("0\t4095\t4095\t4095\t4095\t4095\t4095\t4095\t4095\n", 0), 0u) << data.substr(0, 200);
}

// The power controller's targets log their answers: the log lines are checked in order once the
// prompts and verdicts that cut into them are taken out.
TEST_F(SimDrvTests, PowerControllerTargetsReadTheBatteryDomain) {
    const step steps[] = {
        {"t pwc", "valid test targets for PWC are:\n\tbattery_detect\n\tget_pwc_cp\n\tforced_power_down\n"
                  "\tseq_pin_ctrl\n\tget_wkup_ctrl_status\n\tclr_wkup_ctrl_status\n\tenable_wkup_ctrl\n", 0},
        {"t pwc nosuch", "valid test targets for PWC are:\n", 0},
        // A new board's clock was never set: its year (1970) is one the start-up does not keep, and
        // the clock it sets (2014-01-01) puts the lost power behind it before the shell is used.
        {"t pwc get_pwc_cp", "", 1},
        {"@sim wait 300ms", "", -1},
        {"date -s 2026/12/27 08:00:00", "", 1},
        {"t pwc get_pwc_cp", "", 1},
        {"@sim wait 300ms", "", -1},
        {"t pwc battery_detect", "", 1},
        {"@sim wait 300ms", "", -1},
        {"@sim pwc battery low", "", -1},
        {"t pwc battery_detect", "", 1},
        {"@sim wait 300ms", "", -1},
        {"t pwc seq_pin_ctrl 7 1", "Usage: seq_pin_ctrl [pin 0-6] [on 1 | off 0]\n", 0},
        {"t pwc seq_pin_ctrl 6 1", "", 1},
        {"t pwc seq_pin_ctrl 2 1", "", 1},
        {"t pwc seq_pin_ctrl 6 0", "", 1},
        {"@sim pwc pins", "", -1},
        // Only an enabled source is recorded.
        {"t pwc enable_wkup_ctrl 2", "", 1},
        {"@sim wait 300ms", "", -1},
        {"@sim pwc wakeup usb", "", -1},
        {"@sim pwc wakeup sd", "", -1},
        {"t pwc get_wkup_ctrl_status", "", 1},
        {"@sim wait 300ms", "", -1},
        {"t pwc clr_wkup_ctrl_status", "", 1},
        {"@sim wait 300ms", "", -1},
        {"t pwc get_wkup_ctrl_status", "", 1},
        {"@sim wait 300ms", "", -1},
        {"t pwc forced_power_down", "", 1},
        {"@sim wait 300ms", "", -1},
        // Held for 16 s the power key cuts the power; the next power-on finds it on record, and the
        // clock's power (the backup battery is in) was not lost.
        {"@sim key power press", "", -1},
        {"@sim wait 17s", "", -1},
        {"@sim power on", "", -1},
        {"@sim wait 2s", "", -1},
        {"t pwc forced_power_down", "", 1},
        {"@sim wait 300ms", "", -1},
        {"t pwc get_pwc_cp", "", 1},
        {"@sim wait 300ms", "", -1},
    };
    check(steps);
    std::string log = out_;
    for (size_t at; (at = log.find("a:\\> ")) != std::string::npos;) log.erase(at, 5);
    // A verdict ends its line; in the echoed command line a quote follows it.
    for (const char *mark : {"<<ok ", "<<fail "})
        for (size_t at = 0; (at = log.find(mark, at)) != std::string::npos;) {
            const size_t end = log.find(">>", at) + 2;
            if (log.compare(end, 1, "\n") == 0) log.erase(at, end + 1 - at);
            else at = end;
        }
    size_t from = 0;
    for (const char *line : {"] CP NEVER LOST\x1b", "] CP NEVER LOST\x1b", "] Battery_level is ok\x1b",
                             "] Battery_level is low\x1b",
                             "] Enable PWC wakeup control : 2 !\x1b", "] bit 0 USB wakeup\x1b",
                             "] bit 1 SDCARD wakeup\x1b", "] bit 2 ETHERNET wakeup\x1b",
                             "] Wakeup control status:2\x1b",
                             "] Clear PWC wakeup control status!\x1b", "] Wakeup control status:0\x1b",
                             "] PWC was NOT forced off by pressing PWC_WKUP longer than 16s.\x1b",
                             "] PWC was forced off by pressing PWC_WKUP longer than 16s.\x1b",
                             "] CP NEVER LOST\x1b"}) {
        const size_t at = log.find(line, from);
        ASSERT_NE(at, std::string::npos) << line << "\n" << log.substr(from, 3000);
        from = at;
    }
    // The monitor's answers.
    const std::string err = zq4sim_test::read_file(dir_ + "/err.txt");
    EXPECT_NE(err.find("sequence pins: 0 0 1 0 0 0 0\n"), std::string::npos) << err;
    EXPECT_NE(err.find("wake-up by usb is not enabled"), std::string::npos) << err;
}

TEST_F(SimDrvTests, SerialBusesOverTheBoardsWiring) {
    const step steps[] = {
        {"t uart loopback_test log.txt", "Usage:\n\t loopback_test [filename]\n", 0},
        {"t uart fc_mode get 2", "Unsupport channl\n", 0},
        {"t uart fc_mode set 1 2", "UART1 flow ctrl:SW\n", 1},
        {"t uart fast_mode_tx 2 115200", "Usage:\n\t fast_mode_tx [chan] [boudrate]\n", 0},
        {"t uart loopback_test x off.txt", "", 0},
        {"@sim uart wire on", "", -1},
        {"t uart loopback_test x on.txt", "", 1},
        {"@sim uart wire off", "", -1},
        {"t uart uart1_test enable", "UART test enable\n", 1},
        {"t uart uart1_test enable", "UART test is still running\n", 1},
        {"t uart uart1_test disable", "disable_test_uart\n", 1},
        {"t spi compare 4", "", 0},
        {"t spi 0x80 read 1 6 1", "usage: spi [instance] config", 0},
        {"t spi 3 config 1 3 15 20000 0", "usage: spi", 0},
        {"@sim spi loopback on", "", -1},
        {"t spi loop_back 16", "Loop back test Success!!. \nspi tx rx comparison done\n", 1},
        {"t spi compare 17", "usage: spi", 0},
        {"t spi compare 16", "Loop back test Success!!. \n", 1},
        {"t idc read 0x10 65", "Cannot not read more than 64 data at once.\n", 1},
        {"t idc speed 330", "", 1},
        {"t idc check", "  Operation Mode:\tUnknown\n", 1},
        {"t idc speed 400", "", 1},
        {"t idc config 0 0x34 3", "", 1},
        {"t idc check", "  Slave Address:\t0x34 (52)\n  Protocol Type:\t3 ( 8-bit addr,  8-bit regidx, 16-bit data)\n"
                        "  Operation Mode:\tHigh-speed mode (400k < 3.4Mbit/s)\n", 1},
        {"t idc write 0x10 0x1234 0xabcd", "", 1},
        {"@sim i2c attach 0 0x1a 1", "", -1},
        {"t idc write 0x10 0x1234 0xabcd", "", 1},
        {"t idc read 0x10 2", " 0010h: 0x1234\n 0012h: 0xabcd\n", 1},
        {"t idc write 0x10 0x10000", "\tt idc write [reg_addr] [data1] [data2] ... \n", 1},
        {"t idc config 3 0x34 3", "\tt idc config [idc_inst] [slave_addr] [slave_type]\n", 1},
        {"t idc scan 0 3 0x10", "Found!! Slave 0034h: 0x1234\n", 1},
        {"@sim i2c nack 0 0x1a on", "", -1},
        {"t idc write 0x10 1", "IDC device return NACK!!\n", 1},
        {"t idc", "Usage: t idc [option]\n", 0},
        {"t idc nosuch", "    PROTOCOL SLV_ADDR REG_ADDR   DATA", 0},
    };
    check(steps);
    EXPECT_EQ(sh("mtype -i " + img() + " ::on.txt"), "UART loop back test success\n");
    EXPECT_EQ(sh("mtype -i " + img() + " ::off.txt"), "UART loop back test fail in the 0 round\n");
    // Before the slave was attached the write found nobody.
    const size_t before = out_.find("<<ok 23>>\n"), after = out_.find("<<ok 24>>\n");
    ASSERT_NE(after, std::string::npos);
    EXPECT_NE(out_.substr(before, after - before).find("IDC device return NACK!!"), std::string::npos);
}

// The block transfer on the factory's bench: a loop-back plug in UART 1 (the board action
// "uart loopback on"), the receiver a background job and the sender in the foreground, both on
// port 1, the console on UART 0 kept apart from the tested pair. The sender busy-polls its
// transmitter for the whole block: the receiver must still take every byte.
TEST_F(SimDrvTests, BlockTransferOverALoopBackPlugOnPortOne) {
    // The two jobs log the 8192 bytes at one instant: the console takes about 20 virtual
    // seconds to show them.
    out_ = run("@sim wait 2s\n@sim uart wire on\n@sim uart loopback on\n@sim uart wire off\n@sim uart loopback on\n"
               "t uart fast_mode_rx 1 57600 &\nt uart fast_mode_tx 1 57600\n@sim wait 25s\necho '<<end>>'\n");
    const std::string err = zq4sim_test::read_file(dir_ + "/err.txt");
    EXPECT_NE(err.find("UART 1 is wired to UART 0: take the wires off first"), std::string::npos) << err;
    EXPECT_NE(out_.find("[1] Done\tt uart fast_mode_rx 1 57600\n"), std::string::npos) << out_.substr(0, 3000);
    EXPECT_NE(out_.find("] UART 1 with Baudrate: 57600 success.\x1b"), std::string::npos);
    const size_t tx = out_.find("] tx_crc "), rx = out_.find("] rx_crc "), org = out_.find("] rx_crc_org ");
    ASSERT_NE(tx, std::string::npos);
    ASSERT_NE(rx, std::string::npos);
    ASSERT_NE(org, std::string::npos);
    const std::string sent = out_.substr(tx + 9, out_.find('\x1b', tx) - tx - 9);
    EXPECT_EQ(out_.substr(rx + 9, out_.find('\x1b', rx) - rx - 9), sent);
    EXPECT_EQ(out_.substr(org + 13, out_.find('\x1b', org) - org - 13), sent);
    // The console kept its speed all through, and the shell still reads it.
    EXPECT_EQ(err.find("uart0: the line runs at"), std::string::npos) << err;
    EXPECT_NE(out_.find("\n<<end>>\n"), std::string::npos);
}

}  // namespace
