// USB download on the simulated camera: the shell's hotboot 0x80 sends the boot loader into USB
// download, the board's cable is in a host that zq-usbdl drives over the board's socket, and a
// main-firmware image downloaded into DRAM with exec is checked and started by the boot loader.
#include <cstdio>
#include <fstream>
#include <vector>

#include "sim_card_dir.h"
#include "zq4/image_id.h"

namespace {

using zq4sim_test::sh;

class SimUsbDownload : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(make_dir("usbdl")); }

    // pri.bin, an image the board knows as the main firmware (its identity, then zeros), and
    // zq4sim started into USB download by hotboot 0x80 with the cable in a host served on
    // usb.sock; its output up to the boot loader's wait for the host tool in *o. Null when the
    // build has no boot chain (the test is skipped).
    std::FILE *start_waiting_for_host(std::string *o) {
        std::vector<uint8_t> img(4096, 0);
        image_id_pack(IMAGE_KIND_PRI, 1, img.data());
        std::ofstream(dir_ + "/pri.bin", std::ios::binary)
            .write(reinterpret_cast<const char *>(img.data()), std::streamsize(img.size()));
        std::ofstream(dir_ + "/in.txt") << "@sim usb serve " << dir_ << "/usb.sock\n@sim usb plug high\nhotboot 0x80\n";
        std::FILE *sim = popen(("cd '" + dir_ + "' && timeout 60 '" ZQ4SIM_PATH "' --fast < in.txt 2>&1").c_str(), "r");
        if (!sim) {
            ADD_FAILURE() << "cannot start zq4sim";
            return nullptr;
        }
        char line[4096];
        // The host tool comes in once the boot loader waits for its commands.
        while (o->find("entering usb_task") == std::string::npos && std::fgets(line, sizeof line, sim)) *o += line;
        if (o->find("zq4sim: no boot chain: ") != std::string::npos) {
            pclose(sim);
            return nullptr;
        }
        return sim;
    }
    static int finish(std::FILE *sim, std::string *o) {
        char line[4096];
        while (std::fgets(line, sizeof line, sim)) *o += line;
        return pclose(sim);
    }
};

TEST_F(SimUsbDownload, HotBootDownloadsAndStartsAnImage) {
    const std::string sock = dir_ + "/usb.sock", image = dir_ + "/pri.bin";
    std::string o;
    std::FILE *sim = start_waiting_for_host(&o);
    if (!sim) GTEST_SKIP() << o.substr(0, o.find('\n'));
    int st_query = -1, st_dl = -1;
    std::string query, dl;
    if (o.find("entering usb_task") != std::string::npos) {
        query = sh("timeout 20 '" ZQ_USBDL_PATH "' '" + sock + "' query 2>&1", &st_query);
        dl = sh("timeout 20 '" ZQ_USBDL_PATH "' '" + sock + "' download '" + image + "' 0xc5000000 exec 2>&1", &st_dl);
    }
    const int st = finish(sim, &o);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << o;
    EXPECT_EQ(st_query, 0) << query;
    EXPECT_EQ(query, "7500\n");
    EXPECT_EQ(st_dl, 0) << dl;
    EXPECT_EQ(dl, "sent 4096 bytes, the device received 4096\n");
    size_t at = o.find("hotbooting 0x00000080");
    ASSERT_NE(at, std::string::npos) << o;
    for (const char *step : {"zq4sim: on-chip ROM: bootstrap from NAND block 0, pass 1\n", "Entered USB download mode (02)...\r\n",
                             "total rcv data length = 4096 bytes", "Start to run...", "] ZQ4 dash camera firmware"}) {
        at = o.find(step, at);
        ASSERT_NE(at, std::string::npos) << step << "\n" << o;
    }
    EXPECT_EQ(o.find("load_partition() failed!", o.find("hotbooting")), std::string::npos) << o;
}

// The host names memory the simulator program's own image occupies (0xc0000000 is reverted to
// the default 0xc0100000, where that image lies): the boot loader refuses it as its XMODEM
// download does, and serves the next command; nothing of the simulator is overwritten.
TEST_F(SimUsbDownload, MemoryThatIsNotTheBoardsIsRefused) {
    const std::string sock = dir_ + "/usb.sock", image = dir_ + "/pri.bin", small = dir_ + "/small.bin";
    std::ofstream(small, std::ios::binary) << std::string(3000, 'z');
    std::string o;
    std::FILE *sim = start_waiting_for_host(&o);
    if (!sim) GTEST_SKIP() << o.substr(0, o.find('\n'));
    std::string host;
    int st = 0;
    for (const char *addr : {"0xc0000000", "0xc0200000"})
        host += sh("timeout 20 '" ZQ_USBDL_PATH "' '" + sock + "' download '" + small + "' " + addr + " 2>&1", &st);
    host += sh("timeout 20 '" ZQ_USBDL_PATH "' '" + sock + "' poke 0xc0100100 0 2>&1", &st);
    const std::string dl = sh("timeout 20 '" ZQ_USBDL_PATH "' '" + sock + "' download '" + image + "' 0xc5000000 exec 2>&1", &st);
    EXPECT_EQ(st, 0) << host << dl;
    const int sst = finish(sim, &o);
    EXPECT_TRUE(WIFEXITED(sst) && WEXITSTATUS(sst) == 0) << o;
    EXPECT_EQ(zq4sim_test::count(o, "address out of range!"), 2u) << o << host;
    EXPECT_NE(o.find("] ZQ4 dash camera firmware", o.find("Start to run...")), std::string::npos) << o;
}

// --run-for ends the run while the boot loader waits for a USB host, as it ends a firmware's.
TEST_F(SimUsbDownload, RunForEndsTheWaitForAHost) {
    int st;
    const std::string o = sh("cd '" + dir_ + "' && printf 'hotboot 0x80\\n' | timeout 60 '" ZQ4SIM_PATH
                             "' --fast --run-for 3s 2>&1", &st);
    // Without a boot chain (a sanitizer build's image lies where it needs DRAM) the firmware runs
    // the typed line itself, and the cut-off command ends the run with status 1.
    if (o.find("zq4sim: no boot chain: ") != std::string::npos) GTEST_SKIP() << o.substr(0, o.find('\n'));
    EXPECT_EQ(st, 0) << o;
    EXPECT_NE(o.find("Entered USB download mode (02)..."), std::string::npos) << o;
}

}  // namespace
