// The DSP information file on a card image, read back with mtools, and the capacity check before
// the loader has recorded the chip.
#include "card_fixture.h"
#include "dsp/dsp.h"
#include "dsp_fixture.h"

using namespace dsptest;

namespace {

class DspInfo : public cardtest::Card {};

TEST_F(DspInfo, TheInformationFileHoldsTheVersionChipModeAndInitData)
{
    std::string img = pc_card("c.img", 64, "-F 32");
    static int written = 0, missing_drive = 0, capacity = 1;
    run_card(img, [] {
        queues_up();
        written = dsp_info_write("d:\\dspinfo.txt");
        missing_drive = dsp_info_write("q:\\dspinfo.txt");
        capacity = dsp_capacity_check(40);
    });
    EXPECT_EQ(written, 0);
    EXPECT_EQ(missing_drive, -1);
    EXPECT_EQ(capacity, 0);   // no chip recorded yet
    const std::string text = cardtest::run("mtype " + m(img) + " ::DSPINFO.TXT").text;
    for (const char *line : {"chip id         = -1\r\n", "operation mode  = 4\r\n", "init data       00000000"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    size_t init_lines = 0;
    for (size_t at = text.find("init data"); at != std::string::npos; at = text.find("init data", at + 1)) init_lines++;
    EXPECT_EQ(init_lines, 11u);   // 128 bytes, three words a line
}

}  // namespace
