// The card as a USB drive from the console of the simulated camera: `usbclass msc`, the board's
// USB host served on a socket and the cable plugged; zq-usbmsc, the PC's side, copies the card
// out while the camera keeps off it, and `usbclass bsc` (the bit-stream class) hands it back to the camera.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "sim_card_dir.h"

namespace {

using zq4sim_test::read_file;
using zq4sim_test::sh;

class UsbDriveSim : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override {
        hosttools::require({"mkfs.fat", "mcopy", "mdir", "fsck.fat", "cmp"});
        ASSERT_NO_FATAL_FAILURE(make_dir("usbmsc"));
    }
};

TEST_F(UsbDriveSim, UsbclassMscShowsTheCardAsADriveAndBscHandsItBack) {
    int st = 0;
    const std::string o = sh("cd '" + dir_ + "' && mkfs.fat -C -n ZELVCARD card.img 16384 >/dev/null && echo dashcam > note.txt"
                             " && mcopy -i card.img note.txt ::NOTE.TXT", &st);
    ASSERT_EQ(st, 0) << o;
    const std::string tool = ZQ_USBMSC_PATH, sock = dir_ + "/usb.sock";
    FILE *in = popen(("cd '" + dir_ + "' && exec timeout 400 '" ZQ4SIM_PATH "' --boot direct --card card.img"
                      " > out.txt 2> err.txt").c_str(), "w");
    ASSERT_NE(in, nullptr);
    const auto type = [&](const std::string &s) {
        fputs(s.c_str(), in);
        fflush(in);
    };
    type(zq4sim_test::start_up_done + "usbclass msc\n@sim usb serve " + sock + "\n@sim usb plug\n@sim wait 1s\n");
    const bool up = wait_until([&] { return console().find("usb init msc successfully") != std::string::npos &&
                                            access(sock.c_str(), F_OK) == 0; }, 60);
    std::string info, refused;
    int rc_info = -1, rc_read = -1, rc_cmp = -1;
    if (up) {
        std::this_thread::sleep_for(std::chrono::seconds(1));   // enumerated
        info = sh(tool + " " + sock + " info", &rc_info);
        rc_read = std::system((tool + " " + sock + " read " + dir_ + "/usb.img >/dev/null").c_str());
        // Still the PC's: the camera has written nothing since.
        rc_cmp = std::system(("cmp " + dir_ + "/usb.img " + dir_ + "/card.img").c_str());
        type("cd d:\\\nls\n@sim wait 1s\n");
        wait_until([&] { return console().find("cd d:\\\n") != std::string::npos; }, 10);
    }
    type("usbclass bsc\n@sim wait 1s\ncd d:\\\nls\n@sim wait 1s\n");
    pclose(in);
    const std::string out = console();
    ASSERT_TRUE(up) << out << read_file(dir_ + "/err.txt");
    EXPECT_EQ(rc_info, 0) << info;
    EXPECT_NE(info.find("32768 sectors of 512 bytes"), std::string::npos) << info;
    EXPECT_EQ(rc_read, 0);
    EXPECT_EQ(rc_cmp, 0) << "the image read over USB is the card";
    const std::string fsck = sh("fsck.fat -n " + dir_ + "/usb.img", &st);
    EXPECT_EQ(st, 0) << fsck;
    EXPECT_NE(sh("MTOOLS_SKIP_CHECK=1 mdir -i " + dir_ + "/usb.img ::").find("NOTE     TXT"), std::string::npos);
    // The camera's cd to the card while the PC holds it fails; after the switch it lists the card.
    const size_t held = out.find("cd d:\\\n"), back = out.find("usbclass bsc");
    ASSERT_NE(held, std::string::npos) << out;
    ASSERT_NE(back, std::string::npos) << out;
    const std::string while_held = out.substr(held, back - held);
    EXPECT_NE(while_held.find("cd: 'd:\\': Operation is not possible!"), std::string::npos) << while_held;
    EXPECT_EQ(while_held.find("NOTE.TXT"), std::string::npos) << while_held;
    EXPECT_NE(out.find("usb init bsc successfully", back), std::string::npos) << out;
    EXPECT_NE(out.find("NOTE.TXT", back), std::string::npos) << out;
}

}  // namespace
