// The console's "-de" option as a golden transcript.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aaa/adj_de.h"
#include "aaa/adj_shell.h"
#include "aaa3a_fixture.h"

namespace {

class AdjShell : public aaatest::Aaa {};

TEST_F(AdjShell, DigitalEffectList)
{
    run([] {
        img_adj_de_reset();
        char a0[] = "t", a1[] = "ia2", a2[] = "-de";
        char *argv[] = {a0, a1, a2};
        std::vector<std::string> t;
        t = aaatest::texts(aaatest::printed_by([&] { EXPECT_EQ(de_shell(3, argv), 0); }));
        const std::vector<std::string> want = {
            "",
            "\t   DIGITAL_NO_EFFECT  :   0, DIGITAL_ART      :   1",
            "\t   DIGITAL_SEPIA      :   2, DIGITAL_NEGATIVE :   3",
            "\t   DIGITAL_BW         :   4, DIGITAL_VIVID    :   5",
            "\t   DIGITAL_70FILM     :   6, DIGITAL_PUNK     :   7",
            "\t   DIGITAL_POPART     :   8, DIGITAL_WEDDING  :   9",
            "\t   DIGITAL_PINHOLE    :  10",
            "\t   digital effect : 0",
            "\t   t cal -de [0|1|2|......]:\tset the digital effect.",
        };
        EXPECT_EQ(t, want);
    });
}

}  // namespace
