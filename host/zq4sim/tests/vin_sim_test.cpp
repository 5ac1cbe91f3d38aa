// "vin" at the zq4sim console: words planted in the video-input block with writel come back in the
// dump and its decoding, the pad configuration follows the clock block's words, and the idle
// camera's VIN driver shows its register view (the IAV start-up handed it over), still empty.
#include "sim_card_dir.h"

namespace {

class SimVin : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat"}));
        ASSERT_NO_FATAL_FAILURE(make_dir("vin"));
        int st;
        std::string o = zq4sim_test::sh("cd '" + dir_ + "' && truncate -s 64M card.img && mkfs.fat -F 32 card.img", &st);
        ASSERT_EQ(st, 0) << o;
    }
};

// The text between the echo of a typed line and the next prompt.
std::string answer(const std::string &out, const std::string &line)
{
    const size_t at = out.find(line + "\n");
    if (at == std::string::npos) return "<no " + line + ">";
    const size_t from = at + line.size() + 1;
    const size_t end = out.find("a:\\> ", from);
    return out.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

TEST_F(SimVin, PlantedWordsDumpParseAndPads) {
    // (The sensor stays stopped: the words planted are the only ones the input holds.)
    const std::string out = run_on("--card card.img --cmdline 'osd=8bit osd=tv_full aaa=off'", zq4sim_test::start_up_done +
        "writel 0xf1110004 0x0231\n"
        "writel 0xf111000c 1520\n"
        "writel 0xf1110068 0x110\n"
        "writel 0xf11100fc 0xbeef\n"
        "vin info dump\n"
        "vin info parse\n"
        "vin dsp dump\n"
        "if vin sbrg; then echo '<<ok>>'; else echo '<<refused>>'; fi\n"
        "if vin irq 0; then echo '<<ok2>>'; else echo '<<refused2>>'; fi\n"
        "writel 0xf11700f8 0\n"
        "writel 0xf11700fc 0x01000000\n"
        "vin rct dump\n"
        "vin rct parse\n");
    EXPECT_EQ(answer(out, "vin info dump").substr(0, 3 * 47),
              "00000000: 00000000 00000231 00000000 000005f0 \n"
              "00000004: 00000000 00000000 00000000 00000000 \n"
              "00000008: 00000000 00000000 00000000 00000000 \n");
    const std::string dump = answer(out, "vin info dump");
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 20) << dump;
    EXPECT_NE(dump.find("0000003c: 00000000 00000000 00000000 0000beef \n00000200: "), std::string::npos) << dump;
    const std::string parse = answer(out, "vin info parse");
    for (const char *line : {"S_InputConfig:\t\t\t\t0x231\n", " Data type:\t\t\t\tRAW 10 bit\n",
                             " Number of MIPI lanes:\t\t\t2\n", "S_Vwidth:\t\t\t\t1520\n", " MIPI Logic Enable:\t\t\t1\n"})
        EXPECT_NE(parse.find(line), std::string::npos) << line << "\n--- got:\n" << parse;
    const std::string dsp = answer(out, "vin dsp dump");
    EXPECT_EQ(dsp.substr(0, 47), "00000000: 00000000 00000000 00000000 00000000 \n") << dsp;
    EXPECT_EQ(std::count(dsp.begin(), dsp.end(), '\n'), 16) << dsp;
    EXPECT_NE(out.find("S bridge driver is not available\n<<refused>>"), std::string::npos) << out;
    EXPECT_NE(out.find("Usage: irq [time_sec]\n<<refused2>>"), std::string::npos) << out;
    EXPECT_EQ(answer(out, "vin rct dump"), "RCT_00f8(LVDS_LVCMOS):\t0x00000000\nRCT_00fc(LVDS_ASYNC):\t0x01000000\n");
    EXPECT_EQ(answer(out, "vin rct parse"), "PAD Configuration: LVDS mode\n");
}

}  // namespace
