// The settings screen on the booted camera, driven by its keys (menu opens it and goes back to
// recording, key2 and key3 step through the list and its options, rec is SET): a setting chosen
// there is in the preference store once the screen is left; DEFAULT SETTING leaves the record in
// the store with its version cleared, and the next power-on finds the version wrong and stores the
// defaults; FORMAT empties the card and leaves a file system fsck.fat passes. The store's record
// is copied to the card at the console ("nvd load pref 0 FILE") and read on the host with mtools.
#include <string>
#include <vector>

#include "sim_card_dir.h"

namespace {

using zq4sim_test::read_file;
using zq4sim_test::sh;

// Preference record bytes read here: the packed version (two bytes), the microphone switch
// (0 on, 1 off), the language and the key-sound volume (default 64).
constexpr size_t PREF_SIZE = 512, VERSION = 0, MIC_OFF = 0x8d, LANGUAGE = 0x88, BEEP_VOLUME = 0xae;

std::string taps(const char *key, int n)
{
    std::string s;
    for (int i = 0; i < n; i++) s += std::string("@sim key ") + key + " tap\n@sim wait 400ms\n";
    return s;
}
// SET on the current row, the next option, SET: the row's item takes its second option.
const std::string second_option = taps("rec", 1) + taps("key3", 1) + taps("rec", 1);
// The menu key opens the settings screen from recording and goes back from it.
const std::string open_settings = "@sim key menu tap\n@sim wait 1s\n", back = open_settings;

class SimSettings : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "fsck.fat", "mcopy", "mdir"}));
        ASSERT_NO_FATAL_FAILURE(make_dir("settings"));
        int st;
        const std::string o = sh("cd '" + dir_ + "' && truncate -s 64M card.img && mkfs.fat -F 32 card.img", &st);
        ASSERT_EQ(st, 0) << o;
    }
    // A file of the card's root copied to the host: its bytes, empty when it is not there.
    std::string card_file(const std::string &name)
    {
        int st;
        sh("mcopy -n -i '" + dir_ + "/card.img' ::" + name + " '" + dir_ + "/" + name + "' 2>&1", &st);
        return st == 0 ? read_file(dir_ + "/" + name) : std::string();
    }
};

TEST_F(SimSettings, DefaultSettingBringsTheDefaultsBackAtTheNextPowerOn)
{
    // MIC (the eighth row) to OFF, back to recording; then DEFAULT SETTING (three rows up from
    // the first, past FIRMWARE VERSION and FORMAT) to YES, which goes back to recording itself.
    const std::string out = run_on(
        "--state state --card card.img",
        zq4sim_test::start_up_done + open_settings + taps("key3", 7) + second_option + back +
            "nvd load pref 0 d:\\a.bin\n@sim wait 1s\n" + open_settings + taps("key2", 3) + second_option +
            "@sim wait 1s\nnvd load pref 0 d:\\b.bin\n@sim wait 1s\n@sim power cut\n@sim power on\n" +
            zq4sim_test::start_up_done + "nvd load pref 0 d:\\c.bin\n@sim wait 1s\n@sim power cut\n");
    const size_t second = out.find("] dram = ", out.find("] dram = ") + 1);
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_NE(out.find("main_desktop_stop!!"), std::string::npos) << out;
    EXPECT_EQ(out.substr(0, second).find("User preference didn't match version definition"), std::string::npos);
    EXPECT_NE(out.find("User preference didn't match version definition", second), std::string::npos) << out;
    EXPECT_NE(out.find("Save default preference", second), std::string::npos) << out;

    const std::string a = card_file("a.bin"), b = card_file("b.bin"), c = card_file("c.bin");
    ASSERT_EQ(a.size(), PREF_SIZE);
    ASSERT_EQ(b.size(), PREF_SIZE);
    ASSERT_EQ(c.size(), PREF_SIZE);
    // Leaving the settings screen stored the microphone switch under a valid version.
    EXPECT_EQ(a[MIC_OFF], 1);
    EXPECT_NE(a.substr(VERSION, 2), std::string(2, '\0'));
    // DEFAULT SETTING: the same record, its version cleared.
    EXPECT_EQ(b.substr(VERSION, 2), std::string(2, '\0'));
    EXPECT_EQ(b[MIC_OFF], 1);
    EXPECT_EQ(b.substr(2), a.substr(2)) << "only the version differs";
    // The next power-on: the defaults under the version again.
    EXPECT_EQ(c.substr(VERSION, 2), a.substr(VERSION, 2));
    EXPECT_EQ(c[MIC_OFF], 0);
    // (the start-up gives a record it reset English, language 0, instead of the default 3)
    EXPECT_EQ(c[LANGUAGE], 0);
    EXPECT_EQ(static_cast<unsigned char>(c[BEEP_VOLUME]), 64u);
}

TEST_F(SimSettings, FormatFromTheSettingsScreenLeavesAnEmptyCardThatFsckPasses)
{
    int st;
    std::string o = sh("cd '" + dir_ + "' && head -c 300000 /dev/urandom > old.bin && mmd -i card.img ::OLD && "
                       "mcopy -i card.img old.bin ::OLD/OLD.BIN && mcopy -i card.img old.bin ::ROOT.BIN 2>&1", &st);
    ASSERT_EQ(st, 0) << o;
    // FORMAT is two rows up from the first; its second option is YES.
    const std::string out = run_on("--state state --card card.img",
                                   zq4sim_test::start_up_done + open_settings + taps("key2", 2) + second_option +
                                       "@sim wait 5s\n@sim power cut\n");
    EXPECT_NE(out.find("set_root"), std::string::npos) << out;
    EXPECT_EQ(out.find("Format card failed"), std::string::npos) << out;
    // The camera formats the card as SD cards come: a partition table and one FAT partition.
    const std::string mbr = read_file(dir_ + "/card.img").substr(0, 512);
    ASSERT_EQ(mbr.substr(510), "\x55\xaa");
    const unsigned start = static_cast<unsigned char>(mbr[0x1c6]) | static_cast<unsigned char>(mbr[0x1c7]) << 8 |
                           static_cast<unsigned char>(mbr[0x1c8]) << 16 | static_cast<unsigned>(static_cast<unsigned char>(mbr[0x1c9])) << 24;
    ASSERT_GT(start, 0u);
    o = sh("cd '" + dir_ + "' && dd if=card.img of=part.img bs=512 skip=" + std::to_string(start) + " 2>&1", &st);
    ASSERT_EQ(st, 0) << o;
    const std::string fsck = sh("fsck.fat -n '" + dir_ + "/part.img' 2>&1", &st);
    EXPECT_EQ(st, 0) << fsck;
    // Nothing of the old card; the card-ready step made the empty DCIM folder again.
    const std::string list = sh("mdir -/ -b -i '" + dir_ + "/part.img' :: 2>&1", &st);
    EXPECT_EQ(st, 0) << list;
    EXPECT_EQ(list, "::/DCIM/\n");
}

}  // namespace
