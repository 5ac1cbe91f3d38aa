// The SD card as a person uses it with the simulated camera: a card formatted on a PC (an MBR
// and a FAT32 partition) is mounted at start, taken out and put back, and the card commands
// ("cardmgr", "t sd") work on it. The writing diagnostics run on the card image only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pc_mbr.h"
#include "sim_card_dir.h"
#include "testsupport/temp_dir.h"

namespace {

using zq4sim_test::read_file;

int sh(const std::string &cmd) {
    const int st = std::system((cmd + " > /dev/null 2>&1").c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class CardSim : public ::testing::Test {
protected:
    void SetUp() override {
        img_ = dir_ + "/card.img";
        ASSERT_EQ(sh("command -v mkfs.fat && command -v mcopy"), 0) << "mkfs.fat / mtools missing: run tools/setup.sh";
        // 64 MB, one FAT32 partition (type 0x0c) from sector 2048, a file on it
        ASSERT_EQ(truncate_file(64 << 20), 0);
        ASSERT_EQ(sh("mkfs.fat -F 32 --offset=2048 '" + img_ + "' " + std::to_string((64 << 10) - 1024)), 0);
        ASSERT_TRUE(cardtest::write_pc_mbr(img_, 2048, (64u << 11) - 2048));
        std::ofstream(dir_ + "/hello.txt") << "from the pc";
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        ASSERT_EQ(sh("mcopy -i '" + img_ + "@@1048576' '" + dir_ + "/hello.txt' ::HELLO.TXT"), 0);
    }

    int truncate_file(off_t bytes) {
        std::ofstream(img_, std::ios::binary).close();
        return truncate(img_.c_str(), bytes);
    }

    std::string run(const std::string &input, const std::string &options = "") {
        std::ofstream(dir_ + "/in.txt", std::ios::binary) << input;
        const std::string cmd = "cd '" + dir_ + "' && timeout 400 '" ZQ4SIM_PATH "' --fast --boot direct --card card.img " +
                                options + " < in.txt > out.txt 2> err.txt";
        const int st = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << read_file(dir_ + "/err.txt");
        return read_file(dir_ + "/out.txt");
    }

    std::string sector(uint32_t n) {
        std::string s(512, '\0');
        const int fd = open(img_.c_str(), O_RDONLY);
        EXPECT_EQ(pread(fd, s.data(), 512, off_t(n) * 512), 512);
        close(fd);
        return s;
    }

    testsupport::temp_dir tmp_{"zq4sim-cardsim-"};
    std::string dir_ = tmp_.path(), img_;
};

// What follows the nth echo of a command line (the next lines of the console).
std::string answer(const std::string &out, const std::string &cmd, size_t nth = 0) {
    size_t at = 0;
    for (size_t i = 0; i <= nth; i++) {
        at = out.find(cmd, at);
        if (at == std::string::npos) return "(no answer)";
        at += cmd.size();
    }
    return out.substr(at, 1500);
}

// The card manager on its own: without the application group, whose car recorder powers the
// camera off when its card is pulled.
TEST_F(CardSim, MountedAtStartGoneWhenRemovedAndBackWhenReinserted) {
    const std::string out = run(
        "cardmgr d info\n"
        "cd d:\\\n"
        "cat d:\\HELLO.TXT\n"
        "@sim card eject\n"
        "@sim wait 500ms\n"
        "cardmgr d info\n"
        "cat d:\\HELLO.TXT\n"
        "@sim card insert\n"
        "@sim wait 3s\n"
        "cd d:\\\n"
        "cat d:\\HELLO.TXT\n",
        "--cmdline 'osd=8bit osd=tv_full app=disable'");
    const std::string first = answer(out, "cardmgr d info", 0), gone = answer(out, "cardmgr d info", 1);
    EXPECT_NE(first.find("present:\tyes"), std::string::npos) << out;
    EXPECT_NE(first.find("format:\t\tFAT32"), std::string::npos) << out;
    EXPECT_NE(answer(out, "cat d:\\HELLO.TXT", 0).find("from the pc"), std::string::npos) << out;
    EXPECT_NE(gone.find("present:\tno"), std::string::npos) << out;
    EXPECT_EQ(answer(out, "cat d:\\HELLO.TXT", 1).substr(0, 200).find("from the pc"), std::string::npos) << out;
    EXPECT_NE(answer(out, "cat d:\\HELLO.TXT", 2).find("from the pc"), std::string::npos) << out;
}

// The card comes up first, A: after its mount delay: the prompt waits for a:\, so the first
// command typed (at power-on and after a reset) finds it.
TEST_F(CardSim, TheFirstCommandAfterStartFindsTheCurrentDrive) {
    const std::string out = run("ls\n@sim reset\nls\n");
    EXPECT_EQ(out.find("offline"), std::string::npos) << out;
    EXPECT_NE(answer(out, "a:\\> ls", 0).find(".history"), std::string::npos) << out;
    EXPECT_NE(answer(out, "a:\\> ls", 1).find(".history"), std::string::npos) << out;
}

TEST_F(CardSim, SectorDiagnosticsWriteAndCheckThePatternOnTheCardImage) {
    const std::string out = run(zq4sim_test::start_up_done +
        "t sd ws inc 100000 2 sd1\n"
        "t sd rs inc 100000 2 sd1\n"
        "t sd rs dec 100000 1 sd1\n"
        "t sd parse fs sd1\n"
        "t sd\n"
        "t sd clkon 400 sd1\n"
        "t sd test_mode\n"
        "t sd clkon 400 sd1\n"
        "t sd basic 25000 150 sd1\n"
        "t sd vdata 25000 1 sd1\n"
        "t sd normal_mode\n"
        "t sd max_freq 9000 sd1\n");
    EXPECT_NE(answer(out, "t sd basic 25000 150 sd1").find("..\r\ndone!"), std::string::npos) << out;
    EXPECT_NE(answer(out, "t sd vdata 25000 1 sd1").find("Card content *WILL* be destroyed!"), std::string::npos) << out;
    EXPECT_EQ(answer(out, "t sd vdata 25000 1 sd1").substr(0, 400).find("failed"), std::string::npos) << out;
    std::string want0(512, '\0');
    for (int j = 0; j < 512; j++) want0[j] = char(j);
    EXPECT_EQ(sector(0), want0);     // the card's table is gone: only ever on an image
    EXPECT_EQ(sector(255), want0);
    EXPECT_NE(answer(out, "t sd clkon 400 sd1", 0).find("please enable SD test mode before proceeding!"),
              std::string::npos)
        << out;
    EXPECT_NE(answer(out, "t sd test_mode").find("suspended task NAME=stktask_func"), std::string::npos) << out;
    // The preview the recording application enters at start-up sets the clocks: the SD source is
    // then 96 MHz, and the divider gives 96 MHz / 256 for 400 kHz.
    EXPECT_NE(answer(out, "t sd clkon 400 sd1", 1).find("SD/MMC actual clk  = 375000"), std::string::npos) << out;
    EXPECT_NE(answer(out, "t sd normal_mode").find("resumed task NAME=stktask_func"), std::string::npos) << out;
    EXPECT_NE(answer(out, "t sd max_freq 9000 sd1").find("Must over 10000 khz"), std::string::npos) << out;
    EXPECT_NE(answer(out, "t sd ws inc 100000 2 sd1").find("success"), std::string::npos) << out;
    EXPECT_NE(answer(out, "t sd rs inc 100000 2 sd1").find("success"), std::string::npos) << out;
    EXPECT_NE(answer(out, "t sd rs dec 100000 1 sd1").find("sector 0 byte 0 is 0x0 but should be 0xff"),
              std::string::npos)
        << out;
    EXPECT_NE(answer(out, "t sd parse fs sd1").find("Get FS info from sector 2049"), std::string::npos) << out;
    EXPECT_NE(answer(out, "t sd parse fs sd1").find("Lead Signaure:\t\t52 52 61 41"), std::string::npos) << out;
    EXPECT_NE(out.find("valid test targets for SD are:\r\n\ttest_mode"), std::string::npos) << out;
    std::string want(512, '\0');
    for (int j = 0; j < 512; j++) want[j] = char(j);
    EXPECT_EQ(sector(100000), want);
    EXPECT_EQ(sector(100001), want);
}

TEST_F(CardSim, CardManagerCommandsAnswerForThePresentCard) {
    const std::string out = run(
        "cardmgr d insert\n"
        "cardmgr d iostat_enable\n"
        "cd d:\\\n"
        "cat d:\\HELLO.TXT\n"
        "cardmgr d iostat\n"
        "cardmgr drvinfo\n"
        "cardmgr debou thresh 800\n"
        "cardmgr d bogus\n"
        "dsputil stat d:\\NOLOG.BIN\n");
    EXPECT_NE(answer(out, "cardmgr d insert").find("card already present!"), std::string::npos) << out;
    EXPECT_NE(answer(out, "cardmgr d iostat_enable").find("IO statistics enabled"), std::string::npos) << out;
    const std::string io = answer(out, "cardmgr d iostat\r");
    EXPECT_NE(io.find("Read diagram:"), std::string::npos) << out;
    EXPECT_EQ(io.find("bytes read: 0\r"), std::string::npos) << out;   // the cat read the card
    EXPECT_NE(answer(out, "cardmgr drvinfo").find("drive 'd' present: 1"), std::string::npos) << out;
    EXPECT_NE(answer(out, "cardmgr debou thresh 800").find("set debou threshold to 800 ms"), std::string::npos) << out;
    EXPECT_NE(answer(out, "cardmgr d bogus").find("Usage: cardmgr [drive] op"), std::string::npos) << out;
    EXPECT_NE(answer(out, "dsputil stat").find("ff_fopen d:\\NOLOG.BIN failed!"), std::string::npos) << out;
}

// The DSP log half of the card commands, on a log file and microcode images put on the card by a PC.
TEST_F(CardSim, DspLogFilesAreCountedDecodedFromTheirStartAndVersioned) {
    std::string log;
    for (uint32_t i = 0; i < 100; i++) {
        std::string rec(32, '\0');
        const uint32_t seq = 500 + i;
        for (int b = 0; b < 4; b++) rec[b] = char(seq >> (8 * b));
        log += rec;
    }
    std::ofstream(dir_ + "/dsp.log", std::ios::binary) << log;
    std::string ucode(64, '\0');
    const uint32_t ver = (3u << 16) | 7u, date = (2026u << 16) | (12u << 8) | 21u;
    for (int b = 0; b < 4; b++) {
        ucode[32 + b] = char(ver >> (8 * b));
        ucode[36 + b] = char(date >> (8 * b));
    }
    std::ofstream(dir_ + "/code.bin", std::ios::binary) << ucode;
    for (const char *f : {"dsp.log", "code.bin"})
        ASSERT_EQ(sh("mcopy -i '" + img_ + "@@1048576' '" + dir_ + "/" + f + "' ::" + f), 0);
    const std::string out = run(
        "cd d:\\\n"
        "dsputil stat d:\\dsp.log\n"
        "dsputil ver d:\\code.bin\n"
        "dsputil display d:\\dsp.log 400 2 d:\\code.bin d:\\code.bin\n"
        "dsputil display d:\\dsp.log 510 2 d:\\none.bin d:\\code.bin\n"
        "dsputil set_debug ENCODER loud\n"
        "dsputil bogus\n");
    EXPECT_NE(answer(out, "dsputil stat").find("Total sequence number: 100\r\nFirst sequence number: 500\r\n"
                                               "Last sequence number : 599"),
              std::string::npos)
        << out;
    EXPECT_NE(answer(out, "dsputil ver").find("version:3.7\r\r\ndate   :2026/12/21"), std::string::npos) << out;
    EXPECT_NE(answer(out, "dsputil display d:\\dsp.log 400").find("The start sequence is less then the first"),
              std::string::npos)
        << out;
    EXPECT_NE(answer(out, "dsputil display d:\\dsp.log 510").find("dsputil_load_file d:\\none.bin failed!"),
              std::string::npos)
        << out;
    EXPECT_NE(answer(out, "dsputil set_debug").find("Usage: set_debug <module> <debug level>"), std::string::npos) << out;
    EXPECT_NE(answer(out, "dsputil bogus").find("valid commands are:"), std::string::npos) << out;
}

// An eMMC in the socket: its boot configuration is read, written and read back in its EXT_CSD.
TEST_F(CardSim, TheEmmcBootConfigurationIsWrittenAndReadBack) {
    std::ofstream(img_ + ".card") << "type=mmc\n";
    const std::string out = run(
        "t sd mmc_boot get sd1\n"
        "t sd mmc_boot bp1 bp1 4 sd1\n"
        "t sd mmc_boot get sd1\n");
    EXPECT_NE(answer(out, "t sd mmc_boot get sd1", 0).find("Partition configuration: 0x0"), std::string::npos) << out;
    EXPECT_NE(answer(out, "t sd mmc_boot bp1 bp1 4 sd1").find("Set boot config = 0x9\r\nSet boot bus = 0x1\r\ndone!"),
              std::string::npos)
        << out;
    const std::string after = answer(out, "t sd mmc_boot get sd1", 1);
    EXPECT_NE(after.find("Boot bus width: 0x1"), std::string::npos) << out;
    EXPECT_NE(after.find("Partition configuration: 0x9"), std::string::npos) << out;
}

// The format check compares the PC's layout with the firmware's own format of the same card,
// after a key press; the card is formatted for real, so only ever on an image.
TEST_F(CardSim, TheFormatCheckComparesThePcLayoutWithTheFirmwareFormat) {
    const std::string out = run(
        "t sd chk_fmt sd1\n"
        "x\n");
    const std::string a = answer(out, "t sd chk_fmt sd1");
    EXPECT_NE(a.find("press any key to continue..."), std::string::npos) << out;
    EXPECT_NE(a.find("read BS from sector 2048..."), std::string::npos) << out;
    EXPECT_NE(a.find("Format device with ZELV formatter"), std::string::npos) << out;
    EXPECT_NE(a.find("Sector Size:\t\t512\tok"), std::string::npos) << out;
    EXPECT_NE(a.find("Numbers of FATS:\t2\tok"), std::string::npos) << out;
    const std::string mbr = sector(0);   // the firmware's format wrote its own partition table
    EXPECT_EQ(uint8_t(mbr[510]), 0x55);
    EXPECT_EQ(uint8_t(mbr[511]), 0xaa);
}

// A RAM disk made from a 200 KB file on the card: the read goes through the SD host's bounce
// area (the RAM disk's buffer is not aligned for its DMA) in pieces that fit it.
TEST_F(CardSim, ARamDiskOf200KBIsSavedAndCreatedFromTheCard) {
    const std::string out = run(
        "ramdisk setup 200\n"
        "ramdisk save d:\\rd200.bin\n"
        "ramdisk destroy\n"
        "ramdisk create d:\\rd200.bin\n"
        "ramdisk status\n");
    EXPECT_EQ(out.find("do not fit the bounce area"), std::string::npos) << out;
    EXPECT_EQ(answer(out, "ramdisk create d:\\rd200.bin").find("failed"), std::string::npos) << out;
    EXPECT_NE(answer(out, "ramdisk status").find("ns:\t\t400 sectors"), std::string::npos) << out;
}

struct erase_case {
    const char *name, *side, *args, *say;
    char erased;
};

// "t sd erase" erases the range with the card's own erase commands: the range and outcome are
// printed, an MMC says it erases by groups, and the image reads as the card's erased content.
// (The console sends each line end as CR LF.)
TEST_F(CardSim, SdEraseClearsTheSectorsAndSaysSo) {
    const erase_case cases[] = {
        {"sd", "", "100000 100007", "erase from sector 100000 to 100007...success!\r\n", '\xff'},
        {"sd reading zeros", "type=sdhc\nerase=0\n", "100000 100007", "erase from sector 100000 to 100007...success!\r\n", 0},
        {"mmc", "type=mmc\n", "100000 100007",
         "erase from sector 100000 to 100007...\r\r\nMMC card only support erase all...success!\r\n", 0},
    };
    for (const erase_case &k : cases) {
        SCOPED_TRACE(k.name);
        if (*k.side) std::ofstream(img_ + ".card") << k.side;
        const std::string cmd = std::string("t sd erase ") + k.args + " sd1";
        const std::string out = run(zq4sim_test::start_up_done + cmd + "\nt sd erase 5 2 sd1\n");
        EXPECT_EQ(answer(out, cmd).find(k.say), 3u) << out;   // after the echo's line end
        EXPECT_NE(answer(out, "t sd erase 5 2 sd1").find("Usage: erase [s_blk] [e_blk]"), std::string::npos) << out;
        EXPECT_EQ(sector(100000), std::string(512, k.erased));
        EXPECT_EQ(sector(100007), std::string(512, k.erased));
        EXPECT_EQ(sector(100008), std::string(512, '\0'));
        TearDown();
        SetUp();
    }
}

}  // namespace
