// The car recorder's firmware update from the card on the camera of a fresh state folder (its
// chip holds the DSP microcode and the ROM file system, and the camera starts through its boot
// chain): with firmware.bin on the card the recording application's card check asks "Firmware
// update?"; the right key moves the cursor to yes and SET answers. A valid file (made by mkfw)
// is programmed, retired to firmware.old, and after a power cycle the boot chain starts the
// camera with the new main-firmware image; a damaged file is refused before anything is
// programmed and the old image still starts. The images are judged by reading the partition
// back at the console ("firmfl gen 1 pri FILE").
#include <string>

#include "sim_card_dir.h"

namespace {

using zq4sim_test::read_file;
using zq4sim_test::sh;

// mkfw is built beside zq4sim, in the host programs' folder.
std::string mkfw_path()
{
    std::string p = ZQ4SIM_PATH;
    p = p.substr(0, p.rfind('/'));
    return p.substr(0, p.rfind('/')) + "/mkfw/mkfw";
}

// The question is asked about 4 s after power-on; key3 moves the cursor to yes, rec is SET.
const std::string answer_yes = "@sim wait 5s\n@sim key key3 tap\n@sim wait 400ms\n@sim key rec tap\n@sim wait 3s\n";
// SET closes the result dialog; the power is cut, given back, and the camera has started.
const std::string close_and_cycle = "@sim key rec tap\n@sim wait 2s\n@sim power cut\n@sim power on\n@sim wait 5s\n";
const std::string read_back(const char *file)
{
    return std::string("cd d:\\\nfirmfl gen 1 pri d:\\") + file + "\n@sim wait 2s\n";
}
// A partition read back by "firmfl gen": the firmware file's header, the image's header, the image.
constexpr size_t BACK_HEADERS = 2048 + 256;

class SimFwUpdate : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mcopy"}));
        ASSERT_NO_FATAL_FAILURE(make_dir("fwupdate"));
        // A main-firmware identity of build 7 as version 2.5 in a firmware file.
        int st;
        const std::string o = sh("cd '" + dir_ + "' && '" + mkfw_path() + "' payload pri.raw pri --build 7 && '" +
                                     mkfw_path() + "' image pri.img pri.raw --ver 2.5 --date 2026/12/01 --addr 0xc0080000 && '" +
                                     mkfw_path() + "' fw firmware.bin pri=pri.img && truncate -s 64M card.img && "
                                     "mkfs.fat -F 32 card.img 2>&1",
                                 &st);
        ASSERT_EQ(st, 0) << o;
    }
    void put_on_card()
    {
        int st;
        const std::string o = sh("cd '" + dir_ + "' && mcopy -i card.img firmware.bin ::firmware.bin 2>&1", &st);
        ASSERT_EQ(st, 0) << o;
    }
    // The camera of the state folder started through its boot chain, with `input` typed: the
    // console and the simulator's own lines.
    std::string boot(const std::string &input)
    {
        std::ofstream(dir_ + "/in.txt", std::ios::binary) << input;
        int st;
        const std::string o =
            sh("cd '" + dir_ + "' && timeout 400 '" ZQ4SIM_PATH "' --fast --state state --card card.img < in.txt 2>&1", &st);
        EXPECT_EQ(st, 0) << o;
        std::string out;
        for (char c : o)
            if (c != '\r') out += c;
        return out;
    }
    std::string card_file(const std::string &name)
    {
        int st;
        sh("mcopy -n -i '" + dir_ + "/card.img' ::" + name + " '" + dir_ + "/" + name + "' 2>&1", &st);
        return st == 0 ? read_file(dir_ + "/" + name) : std::string();
    }
};

TEST_F(SimFwUpdate, AValidFileIsProgrammedAndTheNewImageStartsAfterAPowerCycle)
{
    ASSERT_NO_FATAL_FAILURE(put_on_card());
    const std::string out = boot(answer_yes + close_and_cycle + read_back("back.bin") + "@sim power cut\n");
    // (a build whose own image lies where the boot chain needs DRAM cannot start what was programmed)
    if (out.find("zq4sim: no boot chain: ") != std::string::npos) GTEST_SKIP() << out.substr(0, out.find('\n'));
    const size_t on = out.find("zq4sim: on-chip ROM: bootstrap from NAND block 0, pass 1", out.find("Program to pri success"));
    ASSERT_NE(on, std::string::npos) << out;
    EXPECT_NE(out.find("verifying image crc ... done"), std::string::npos);
    EXPECT_EQ(out.find("Power firmware update failed"), std::string::npos) << out;
    // the screen's warning, percentage and stage texts reach their objects (the GUI stack
    // names its source file when it refuses one)
    EXPECT_EQ(out.find("g2_pipe_common"), std::string::npos) << out;
    const std::string after = out.substr(on);
    EXPECT_NE(after.find("the boot loader started the main firmware"), std::string::npos) << after;
    EXPECT_NE(after.find("ver_num:\t2.5"), std::string::npos) << after;
    // the file was retired, so the next start asks nothing
    EXPECT_EQ(card_file("firmware.bin"), "");
    EXPECT_EQ(card_file("firmware.old"), read_file(dir_ + "/firmware.bin"));
    const std::string back = card_file("back.bin"), raw = read_file(dir_ + "/pri.raw");
    ASSERT_EQ(back.size(), BACK_HEADERS + raw.size());
    EXPECT_EQ(back.substr(BACK_HEADERS), raw);
}

TEST_F(SimFwUpdate, ADamagedFileIsRefusedAndTheOldImageStillStarts)
{
    // the image's last byte changed: its checksum no longer holds
    std::string fw = read_file(dir_ + "/firmware.bin");
    fw.back() = static_cast<char>(fw.back() ^ 0x5a);
    std::ofstream(dir_ + "/firmware.bin", std::ios::binary) << fw;
    ASSERT_NO_FATAL_FAILURE(put_on_card());
    const std::string out =
        boot("@sim wait 2s\n" + read_back("old.bin") + answer_yes + close_and_cycle + read_back("new.bin") + "@sim power cut\n");
    if (out.find("zq4sim: no boot chain: ") != std::string::npos) GTEST_SKIP() << out.substr(0, out.find('\n'));
    EXPECT_NE(out.find("Power firmware update failed"), std::string::npos) << out;
    EXPECT_EQ(out.find("program pri to NAND flash"), std::string::npos) << out;
    EXPECT_EQ(out.find("erase partition"), std::string::npos) << out;
    const size_t on = out.find("zq4sim: on-chip ROM: bootstrap from NAND block 0, pass 1", out.find("Power firmware update failed"));
    ASSERT_NE(on, std::string::npos) << out;
    EXPECT_NE(out.find("the boot loader started the main firmware", on), std::string::npos) << out.substr(on);
    const std::string old_img = card_file("old.bin"), new_img = card_file("new.bin");
    ASSERT_GT(old_img.size(), BACK_HEADERS);
    EXPECT_EQ(new_img, old_img);
    EXPECT_EQ(out.find("ver_num:\t2.5", on), std::string::npos);
    // the refused file stays where it was
    EXPECT_EQ(card_file("firmware.bin"), fw);
}

}  // namespace
