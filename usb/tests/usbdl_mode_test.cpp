// The USB download mode command on the camera's own NAND chip: the main firmware, on the chip of
// a simulated camera's state folder, writes the boot loader's usbdl_mode through ZELV_USB; the
// camera reset with the cable in then enters the boot loader's USB download in that mode, where
// before the command it booted the firmware. In the firmware programming mode a PC sends a flash
// programmer file with zq-usbdl, which the programmer writes only when all of it is sound.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "host_tools.h"
#include "nand_fixture.h"

#include "mwsys/registry.h"
#include "mwsys/syscmd.h"
#include "storage/smedia.h"
#include "usb/usb_mw.h"

namespace {

class UsbdlMode : public periphtest::Periph {
protected:
    testsupport::temp_dir tmp{"usbdl_mode_"};
    std::string dir = tmp.path();

    // The camera powered on from the state folder, the cable put in a host once it is up and the
    // camera reset, for a few seconds of virtual time; what its console printed.
    std::string reset_with_cable(int *st, size_t *reset) {
        const std::string o = hosttools::sh("cd '" + dir + "' && printf '@sim usb plug high\\n@sim reset\\n' | timeout 400 '" ZQ4SIM_PATH
                             "' --fast --run-for 6s --state state 2>&1", st);
        *reset = o.find("zq4sim: on-chip ROM", o.find("the boot loader started the main firmware"));
        return o;
    }

    // The application's command on the camera's chip, played by the test: the partition table
    // before and after in the two buffers; the command's result.
    int set_mode_on_chip(UW p1, UB before[PTB_SIZE], UB after[PTB_SIZE]) {
        EXPECT_EQ(soc::nand_attach(dir + "/state/nand.img"), "");
        int result = -1;
        start([&] {
            ASSERT_NO_FATAL_FAILURE(nandtest::fio_start());
            ASSERT_EQ(flash_host_init(), 0);
            ASSERT_EQ(flprog_get_ptb(before), 0);
            mw_registry_reset();
            zelv_usb_reset();
            ASSERT_GE(VQP_system_cmd(USB_MW_REGISTER_CMD, UW(uintptr_t(zelv_usb_ops())), 0), 0);
            result = VQP_usb_cmd(USB_CMD_SET_USBDL_MODE, p1, 0);
            ASSERT_EQ(flprog_get_ptb(after), 0);
        });
        run_ms(60000);
        EXPECT_EQ(soc::nand_attach(""), "");
        return result;
    }

    // The camera reset with the cable in a PC served on usb.sock; once the boot loader waits for
    // the PC the chip is copied to chip_before, and zq-usbdl sends `file` with `download FILE`
    // (to where the device receives). The console and stderr of the run; the tool's output and
    // status in *tool and *tool_st. `then`: input for the rest of the run.
    std::string send_over_usb(const std::string &file, std::string *tool, int *tool_st, const std::string &then = "") {
        std::ofstream(dir + "/in.txt") << "@sim usb serve " << dir << "/usb.sock\n@sim usb plug high\n@sim reset\n" << then;
        FILE *sim = popen(("cd '" + dir + "' && timeout 400 '" ZQ4SIM_PATH "' --fast --state state < in.txt 2>&1").c_str(), "r");
        if (!sim) return "cannot start zq4sim";
        std::string o;
        char line[4096];
        while (o.find("entering usb_task") == std::string::npos && fgets(line, sizeof line, sim)) o += line;
        *tool_st = -1;
        if (o.find("entering usb_task") != std::string::npos) {
            int st = -1;
            hosttools::sh("cp --sparse=always '" + dir + "/state/nand.img' '" + dir + "/chip_before.img'", &st);
            EXPECT_EQ(st, 0);
            *tool = hosttools::sh("timeout 60 '" ZQ_USBDL_PATH "' '" + dir + "/usb.sock' download '" + file + "' 2>&1", tool_st);
        }
        while (fgets(line, sizeof line, sim)) o += line;
        const int st = pclose(sim);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << o;
        return o;
    }

    // A power-on without the cable that stops in the boot loader's console, shows the partition
    // table and boots.
    std::string ptb_then_boot() {
        int st = -1;
        const std::string o = hosttools::sh("cd '" + dir + "' && printf '\\r\\nshow ptb\\r\\nboot\\r\\n' | timeout 400 '" ZQ4SIM_PATH
                                            "' --fast --run-for 4s --state state 2>&1", &st);
        EXPECT_EQ(st, 0) << o;
        return o;
    }

    std::vector<uint8_t> read_file(const std::string &path) {
        std::ifstream f(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    void write_file(const std::string &path, const std::vector<uint8_t> &b) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
    }
};

TEST_F(UsbdlMode, WrittenByTheFirmwareAndTakenByTheBootLoaderAtTheNextReset) {
    int st = -1;
    size_t reset = 0;
    const std::string first = reset_with_cable(&st, &reset);
    ASSERT_EQ(st, 0) << first;
    if (first.find("zq4sim: no boot chain: ") != std::string::npos) GTEST_SKIP() << first.substr(0, first.find('\n'));
    ASSERT_NE(reset, std::string::npos) << first;
    EXPECT_EQ(first.find("Entered USB download mode"), std::string::npos) << first;
    EXPECT_NE(first.find("the boot loader started the main firmware", reset), std::string::npos) << first;

    // The firmware's side on the same chip, the application's command played by the test.
    static UB before[PTB_SIZE], after[PTB_SIZE];
    EXPECT_EQ(set_mode_on_chip(0x107, before, after), 0);   // the low byte is the mode
    constexpr size_t at = offsetof(ptb_table, env) + offsetof(ptb_env, usbdl_mode);
    EXPECT_EQ(before[at], 0);
    EXPECT_EQ(after[at], 7);
    after[at] = before[at];
    EXPECT_EQ(memcmp(before, after, sizeof(ptb_table)), 0) << "only usbdl_mode changed";

    size_t at_reset = 0;
    const std::string second = reset_with_cable(&st, &at_reset);
    EXPECT_EQ(st, 0) << second;
    ASSERT_NE(at_reset, std::string::npos) << second;
    EXPECT_EQ(second.find("Entered USB download mode"), second.find("Entered USB download mode", at_reset)) << "not without the cable";
    EXPECT_NE(second.find("Entered USB download mode (07)...\r\n", at_reset), std::string::npos) << second;
    EXPECT_EQ(second.find("the boot loader started the main firmware", at_reset), std::string::npos) << second;
}

}  // namespace

namespace {

uint32_t le32_at(const std::vector<uint8_t> &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Each step's line in the text, in this order.
void expect_in_order(const std::string &text, std::initializer_list<std::string> steps) {
    size_t at = 0;
    for (const std::string &step : steps) {
        const size_t f = text.find(step, at);
        ASSERT_NE(f, std::string::npos) << step << "\n" << text;
        at = f;
    }
}

// The firmware programming download as a factory engineer runs it: the application's 0xc3001022
// asks for mode 0x80; at the next reset with the cable in, zq-usbdl sends a flash programmer file
// made with mkfw; the boot loader starts it only as it arrived (length and CRC-32), and the
// programmer checks the whole file before it erases anything. A file with one damaged bit in the
// main firmware's image is refused with the chip left byte for byte as it was, and the camera
// still boots the firmware it had; the sound file is programmed, and the camera boots from what
// it wrote (the boot loader's partition table shows the file's images).
TEST_F(UsbdlMode, AProgrammerFileOverUsbIsWrittenOnlyWhenAllOfItIsSound) {
    int st = -1;
    size_t reset = 0;
    const std::string first = reset_with_cable(&st, &reset);
    ASSERT_EQ(st, 0) << first;
    if (first.find("zq4sim: no boot chain: ") != std::string::npos) GTEST_SKIP() << first.substr(0, first.find('\n'));
    static UB before[PTB_SIZE], after[PTB_SIZE];
    ASSERT_EQ(set_mode_on_chip(0x80, before, after), 0);
    EXPECT_EQ(after[offsetof(ptb_table, env) + offsetof(ptb_env, usbdl_mode)], 0x80);

    // Programmer files made with mkfw of the chain's images as the factory chip has them, at a
    // version of 2026/12/30; the partition table lines the boot loader shows for them.
    const std::string mkfw = "cd '" + dir + "' && '" MKFW_PATH "' ";
    const struct {
        const char *name, *make, *addr;
    } images[] = {{"bst", "bst bst.raw --build 0x332d4", "0"},
                  {"bld", "payload bld.raw bld --build 0x332d4", "0xc0000000"},
                  {"hal", "payload hal.raw hal", "0xc00a0000"},
                  {"pri", "payload pri.raw pri --build 0x332d4 --size 4096", "0xc0080000"}};
    auto make_file = [&](const std::string &ver, const std::string &file, std::vector<std::string> *lines) {
        std::string parts;
        for (const auto &im : images) {
            const std::string n = im.name;
            std::string out = hosttools::sh(mkfw + im.make + " 2>&1", &st);
            ASSERT_EQ(st, 0) << out;
            out = hosttools::sh(mkfw + "image " + n + ".img " + n + ".raw --ver " + ver + " --date 2026/12/30 --addr " + im.addr + " 2>&1", &st);
            ASSERT_EQ(st, 0) << out;
            parts += " " + n + "=" + n + ".img";
            char line[64];
            snprintf(line, sizeof line, "%s: 0x%08x %s \t(2026/12/30)", im.name, le32_at(read_file(dir + "/" + n + ".img"), 0), ver.c_str());
            lines->push_back(line);
        }
        const std::string out = hosttools::sh(mkfw + "prog " + file + parts + " 2>&1", &st);
        ASSERT_EQ(st, 0) << out;
    };
    std::vector<std::string> lines, later;
    ASSERT_NO_FATAL_FAILURE(make_file("7.3", "good.bin", &lines));
    ASSERT_NO_FATAL_FAILURE(make_file("7.4", "later.bin", &later));
    const std::vector<uint8_t> good = read_file(dir + "/good.bin");
    std::vector<uint8_t> bad = read_file(dir + "/later.bin");
    ASSERT_GT(bad.size(), 2048u);
    bad[le32_at(bad, bad.size() - 2048 + 4 * 5) + 256 + 100] ^= 1;   // a bit of pri's data
    write_file(dir + "/bad.bin", bad);
    const std::string size = std::to_string(good.size());

    // The sound file: programmed, and the camera boots from what the programmer wrote.
    std::string tool;
    int tool_st = -1;
    // The engineer then pulls the cable and cycles the power in the same run.
    std::string o = send_over_usb(dir + "/good.bin", &tool, &tool_st, "@sim usb unplug\n@sim power on\n");
    EXPECT_EQ(tool_st, 0) << tool;
    EXPECT_EQ(tool, "sent " + size + " bytes, the device received " + size + "\n");
    expect_in_order(o, {"Entered USB download mode (80)...\r\n", "Download 1 firmware programming file\r\n",
                        "total rcv data length = " + size + " bytes", "firmware program is loaded\r\n", "Start to run...",
                        "zq4sim: the boot loader started the flash programmer file of " + size + " bytes at 0x", "erase all",
                        "------ Report ------\r\nbst:\tsuccess\r\nbld:\tsuccess\r\nhal:\tsuccess\r\npri:\tsuccess\r\n",
                        "zq4sim: the flash programmer has ended (programmed)", "zq4sim: on-chip ROM: bootstrap from NAND block 0",
                        "zq4sim: the boot loader started the main firmware", "] ZQ4 dash camera firmware"});
    // The programmer's new partition table has the device record's defaults: the camera boots
    // normally again, the cable in or not.
    o = ptb_then_boot();
    expect_in_order(o, {lines[0], lines[1], lines[2], lines[3], "usbdl_mode: 0\r\n", "zq4sim: the boot loader started the main firmware",
                        "] ZQ4 dash camera firmware"});

    // The later file with one bit of the main firmware's image damaged: it arrives whole and is
    // started, and the programmer refuses it before it touches the chip.
    ASSERT_EQ(set_mode_on_chip(0x80, before, after), 0);
    o = send_over_usb(dir + "/bad.bin", &tool, &tool_st);
    EXPECT_EQ(tool_st, 0) << tool;
    expect_in_order(o, {"Entered USB download mode (80)...\r\n", "Start to run...",
                        "zq4sim: the boot loader started the flash programmer file of ", "verifying image crc ... ", " failed!\r\n",
                        "firmware file refused: nothing was erased or written\r\n", "pri:\t*** FAILED! ***\r\n",
                        "zq4sim: the flash programmer has ended (the file was refused)"});
    EXPECT_EQ(o.find("erase all"), std::string::npos) << o;
    const std::string diff = hosttools::sh("cmp -l '" + dir + "/chip_before.img' '" + dir + "/state/nand.img' | head -5", &st);
    EXPECT_EQ(diff, "") << "the refused file changed the chip";
    o = ptb_then_boot();
    EXPECT_EQ(o.find(later[3]), std::string::npos) << o;
    expect_in_order(o, {lines[0], lines[3], "zq4sim: the boot loader started the main firmware", "] ZQ4 dash camera firmware"});
}

}  // namespace
