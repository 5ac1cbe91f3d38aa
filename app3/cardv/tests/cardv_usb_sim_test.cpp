// The USB cable from a PC at the simulated camera (zq4sim): with a card in, the host wait finds
// the host, the recording application hands over to the USB mass-storage application, and the PC
// (zq-usbmsc) sees the units the application chose (the NAND storage first, then the card) while
// the camera keeps off the card; the class adds no default drive of its own.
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

class CardvUsbSim : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override
    {
        hosttools::require({"mkfs.fat", "mcopy"});
        ASSERT_NO_FATAL_FAILURE(make_dir("cardv_usb"));
    }
    std::string console() const
    {
        std::string out;
        for (char c : read_file(dir_ + "/out.txt"))
            if (c != '\r') out += c;
        return out;
    }
};

TEST_F(CardvUsbSim, CableFromAPcExportsTheApplicationsUnits)
{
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
    type(zq4sim_test::start_up_done + "@sim usb serve " + sock + "\n@sim usb plug\n@sim wait 1s\n");
    // The PC's tool asks until the application's class answers (the host wait's own class has no
    // unit: the first look only finds the device).
    std::string info;
    int rc = -1;
    for (int i = 0; i < 300 && rc != 0; i++) {   // a hang guard: an instrumented build on a busy machine is slow
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (access(sock.c_str(), F_OK) != 0) continue;
        info = sh(tool + " " + sock + " info", &rc);
    }
    type("cd d:\\\n@sim wait 1s\n");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    pclose(in);
    const std::string out = console();
    ASSERT_EQ(rc, 0) << info << out << read_file(dir_ + "/err.txt");
    EXPECT_NE(info.find("sectors of 512 bytes"), std::string::npos) << info;
    EXPECT_EQ(info.find("32768 sectors"), std::string::npos) << "the first unit is the storage, not the card: " << info;
    EXPECT_GE(zq4sim_test::count(out, "Initialize USB Mass Storage Class"), 2u) << out;
    EXPECT_NE(out.find("NO ver.cal  EXISTS  in the D:\\focusing_kelmor.txt!!!"), std::string::npos) << out;
    EXPECT_EQ(out.find("[msc] drive 2 is not valid"), std::string::npos) << "no default drive tried";
    EXPECT_NE(out.find("cd: 'd:\\': Operation is not possible!"), std::string::npos) << "the card is the PC's";
}

}  // namespace
