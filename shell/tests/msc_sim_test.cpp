// "t msc mount" at the console of the simulated camera with the USB cable plugged: the card is
// exported and the PC's side (zq-usbmsc) sees it; without the cable the command does nothing.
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

class MscSim : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override {
        hosttools::require({"mkfs.fat"});
        ASSERT_NO_FATAL_FAILURE(make_dir("tmsc"));
    }
};

TEST_F(MscSim, MountWithTheCableExportsTheCardToThePc) {
    int st = 0;
    const std::string o = sh("cd '" + dir_ + "' && mkfs.fat -C -n ZELVCARD card.img 16384 >/dev/null", &st);
    ASSERT_EQ(st, 0) << o;
    const std::string tool = ZQ_USBMSC_PATH, sock = dir_ + "/usb.sock";
    FILE *in = popen(("cd '" + dir_ + "' && exec timeout 120 '" ZQ4SIM_PATH "' --boot direct --card card.img"
                      " > out.txt 2> err.txt").c_str(), "w");
    ASSERT_NE(in, nullptr);
    const auto type = [&](const std::string &s) {
        fputs(s.c_str(), in);
        fflush(in);
    };
    // Without the cable: nothing printed, nothing exported.
    type(zq4sim_test::start_up_done + "t msc mount\necho no-cable-done\n");
    const bool first = wait_until([&] { return console().find("no-cable-done\n") != std::string::npos; }, 60);
    type("@sim usb serve " + sock + "\n@sim usb plug\n@sim wait 1s\nt msc mount\necho mounted-done\n@sim wait 1s\n");
    const bool up = wait_until([&] { return console().find("mounted-done\n") != std::string::npos &&
                                            access(sock.c_str(), F_OK) == 0; }, 60);
    std::string info;
    int rc_info = -1;
    if (up) {
        std::this_thread::sleep_for(std::chrono::seconds(1));   // enumerated
        info = sh(tool + " " + sock + " info", &rc_info);
    }
    type("t msc mount\necho again-done\n@sim wait 1s\n");
    wait_until([&] { return console().find("again-done\n") != std::string::npos; }, 30);
    pclose(in);
    const std::string out = console();
    ASSERT_TRUE(first) << out << read_file(dir_ + "/err.txt");
    ASSERT_TRUE(up) << out << read_file(dir_ + "/err.txt");
    const size_t a = out.find("t msc mount\n"), b = out.find("no-cable-done\n");
    ASSERT_NE(a, std::string::npos);
    EXPECT_EQ(out.substr(a + 12, b - a - 12).find("mass storage"), std::string::npos) << out;
    EXPECT_EQ(out.find("USB/MSC init failed"), std::string::npos) << out;
    EXPECT_EQ(rc_info, 0) << info;
    EXPECT_NE(info.find("32768 sectors of 512 bytes"), std::string::npos) << info;
    // Asked again while exported: the drives already there are named.
    EXPECT_NE(out.find("detected dev #3 is mounted"), std::string::npos) << out;
}

}  // namespace
