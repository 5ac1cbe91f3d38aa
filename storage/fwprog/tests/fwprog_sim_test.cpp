// "firmfl prog" at the console of the simulated camera booting from a NAND chip that mknand laid
// out, with the firmware file on the card: the programmed dsp is read back at the next boot, and
// an update of a fresh chip leaves its media partitions (and drive A:'s files) where they are.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "fw_file.h"
#include "sim_card_dir.h"
#include "boot_file.h"
#include "zq4/image_id.h"

namespace {

using zq4sim_test::read_file;
using zq4sim_test::sh;

class FwSim : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override
    {
        hosttools::require({"mkfs.fat", "mcopy"});
        ASSERT_NO_FATAL_FAILURE(make_dir("fwprog"));
    }
    std::string boot(const std::string &input) { return run_on("--nand nand.img --card card.img", input); }

    // A chip made by mknand (with `bad` blocks) and a card holding fw.bin, a firmware of the
    // build's partition sizes with the dsp image `dsp`.
    void make_world(const std::string &bad, const mkfw::bytes &dsp)
    {
        mkfw::bytes img, fw;
        ASSERT_EQ(mkfw::make_image(dsp, {0x10002, 0x7ea0c15, 0, 0}, img), "");
        ASSERT_EQ(mkfw::build({{"dsp", img}}, {"", "osd=8bit osd=tv_full"}, fw), "");   // mknand leaves no model name
        std::ofstream(dir_ + "/fw.bin", std::ios::binary).write(reinterpret_cast<const char *>(fw.data()), long(fw.size()));
        int st = 0;
        const std::string o = sh("cd '" + dir_ + "' && '" MKNAND_PATH "' --chip hy27uf081g2a " + bad + " --records nand.img"
                                 " && truncate -s 64M card.img && mkfs.fat -F 32 card.img && mcopy -i card.img fw.bin ::fw.bin", &st);
        ASSERT_EQ(st, 0) << o;
    }
};

TEST_F(FwSim, FirmflProgProgramsTheNandAndTheImageIsThereAfterAReboot)
{
    mkfw::bytes dsp(300000);
    for (size_t i = 0; i < dsp.size(); i++) dsp[i] = uint8_t(i * 13 + (i >> 10));
    ASSERT_NO_FATAL_FAILURE(make_world("", dsp));
    int st = 0;
    std::string out = boot("cd d:\\\nfirmfl prog d:\\fw.bin\n@sim wait 2s\n");
    EXPECT_NE(out.find("program dsp to NAND flash ..."), std::string::npos) << out;
    EXPECT_NE(out.find("Program to dsp success"), std::string::npos);
    EXPECT_NE(out.find("nvd restore success"), std::string::npos);
    // the partition table and meta table point at it at the next boot: read it out into a file
    out = boot("cd d:\\\nfirmfl gen 1 dsp d:\\back.bin\n@sim wait 2s\n");
    EXPECT_NE(out.find("loading done."), std::string::npos) << out;
    ASSERT_EQ((sh("cd '" + dir_ + "' && mcopy -o -i card.img ::back.bin back.bin", &st), st), 0);
    const std::string back = read_file(dir_ + "/back.bin");
    ASSERT_EQ(back.size(), 2048u + 256 + dsp.size());
    EXPECT_EQ(back.substr(2048 + 256), std::string(dsp.begin(), dsp.end()));
}

// On a fresh chip from mknand both stores come up, and an update with the build's partition
// sizes finds every media partition where it would place it: nothing is erased or formatted,
// and a file written on A: before it is still there after it.
TEST_F(FwSim, UpdateOfAFreshChipMovesNoMediaPartition)
{
    ASSERT_NO_FATAL_FAILURE(make_world("--bad 210,250,1022", mkfw::bytes(5000, 0x5a)));
    std::string out = boot("nvd stat all\ncd a:\\\necho hello > note.txt\n@sim wait 2s\n");
    EXPECT_NE(out.find("nvd-pref\n-----"), std::string::npos) << out;
    EXPECT_NE(out.find("nvd-calib\n-----"), std::string::npos) << out;
    out = boot("cd d:\\\nfirmfl prog d:\\fw.bin\n@sim wait 2s\n");
    EXPECT_NE(out.find("Program to dsp success"), std::string::npos) << out;
    EXPECT_EQ(out.find("erase partition!"), std::string::npos) << out;
    EXPECT_EQ(out.find("format a"), std::string::npos) << out;
    out = boot("cat a:\\note.txt\n");
    EXPECT_NE(out.find("cat a:\\note.txt\nhello\n"), std::string::npos) << out;
}

// A power cut (the board action "nand cut N") during an in-field update of pri by "firmfl prog"
// on a camera's own chip: after "power on" the camera starts the old firmware whole through its
// chain, or stops in the boot loader's console naming the damaged image; never a torn image,
// never the simulator's hand-over. The update rewrites the partition table block at its end
// (the window the layout leaves): the sweep cuts each of those operations, and there the
// bootstrap stops naming the boot loader it could not start. The dense part ends at the first
// cut past the update's last operation.
TEST_F(FwSim, PowerCutDuringAnUpdateLeavesTheOldFirmwareOrTheConsole)
{
    mkfw::bytes pri, img, fw;
    ASSERT_EQ(mkfw::make_payload(IMAGE_KIND_PRI, 0x000332d4u, 300000, pri), "");
    for (size_t i = 64; i < pri.size(); i++) pri[i] = uint8_t(i * 5 + (i >> 9));
    ASSERT_EQ(mkfw::make_image(pri, {0x20000, 0x7ea0c15, 0xc0080000u, 0}, img), "");
    ASSERT_EQ(mkfw::build({{"pri", img}}, {"", "osd=8bit osd=tv_full"}, fw), "");
    std::ofstream(dir_ + "/fw.bin", std::ios::binary).write(reinterpret_cast<const char *>(fw.data()), long(fw.size()));
    int st = 0;
    std::string o = sh("cd '" + dir_ + "' && truncate -s 64M card.img && mkfs.fat -F 32 card.img && mcopy -i card.img fw.bin ::fw.bin", &st);
    ASSERT_EQ(st, 0) << o;
    unsigned old_runs = 0, console_runs = 0, stopped_runs = 0;
    // the update saves the stores first; pri's own blocks take the chip's operations from about
    // the 720th on, the partition table's rewrites from about the 870th to the update's end
    std::vector<unsigned> cuts = {100u, 760u, 790u, 820u, 850u};
    for (unsigned cut = 866; cut <= 960; cut++) cuts.push_back(cut);
    bool past_the_update = false;
    for (unsigned cut : cuts) {
        SCOPED_TRACE(cut);
        const std::string state = "s" + std::to_string(cut);
        // The cut counts the chip's operations from when it is given: after the start-up, whose
        // recording application lays out its index store on the NAND.
        std::ofstream(dir_ + "/in.txt") << "@sim wait 5s\ncd d:\\\n@sim nand cut " << cut << "\nfirmfl prog d:\\fw.bin\n@sim wait 5s\n"
                                        << "@sim power on\n@sim wait 3s\n";
        o = sh("cd '" + dir_ + "' && timeout 400 '" ZQ4SIM_PATH "' --fast --state " + state +
                   " --card card.img < in.txt 2>&1", &st);
        // an instrumented simulator's own image can cover the DRAM the boot chain needs
        if (o.find("zq4sim: no boot chain: ") != std::string::npos) GTEST_SKIP() << o.substr(0, o.find('\n'));
        const size_t on = o.find("zq4sim: on-chip ROM: bootstrap from NAND block 0, pass 1", o.find("firmfl prog"));
        if (on == std::string::npos && cut > 866 && o.find("Program to pri success") != std::string::npos &&
            o.find("zq4sim: the power is already on") != std::string::npos) {
            past_the_update = true;   // nothing left to cut
            break;
        }
        ASSERT_NE(on, std::string::npos) << "no power-on after the cut\n" << o;
        const std::string after = o.substr(on);
        EXPECT_EQ(after.find("hands over"), std::string::npos) << after;
        EXPECT_EQ(after.find("undefined instruction"), std::string::npos) << after;
        if (after.find("the boot loader started the main firmware") != std::string::npos) old_runs++;
        else if (after.find("\npri - ") != std::string::npos && after.find("zelqboot>") != std::string::npos)
            console_runs++;
        else if (after.find("zq4sim: the boot chain stopped: halted: bootstrap: the boot loader's ") != std::string::npos && cut >= 866)
            stopped_runs++;
        else ADD_FAILURE() << "neither the old firmware, the console nor a stop naming the boot loader\n" << after;
    }
    EXPECT_GT(old_runs, 0u);
    EXPECT_GT(console_runs, 0u);
    EXPECT_GT(stopped_runs, 0u);
    EXPECT_TRUE(past_the_update);
}

}  // namespace
