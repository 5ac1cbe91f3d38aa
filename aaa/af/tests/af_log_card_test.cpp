// The AF data log on a FAT32 card: armed by the debug word, filled in continuous video AF (at
// most 3600 entries), written when the mode ends as one line per entry of its real length (read
// back with mtools and parsed by Python), and a file that cannot be created only printed.
#include <gtest/gtest.h>

#include <string>

#include "aaa/af.h"
#include "card_fixture.h"
#include "log_text.h"

namespace {

class AfLogCard : public cardtest::Card {};

// Entry i of the run: values some of which outgrow their fields.
void set_state(UW i)
{
    af_state &a = *af_state_ptr();
    a.ind = af_ind{};
    a.s.step = 0;
    a.s.state = UB(i % 16);
    a.m.fv = i * 997;
    a.ind.rec = W(i) - 1800;
    a.ind.v7 = W(i) * 40000;   // wider than its 5 places
    a.s.gi = 3;
    a.lens.focus_pos = W(i);
    a.lens.focus_target = W(i) + 1;
}

// Whether one of the last n lines begins with text (the AF's messages end in a newline).
bool said_line(const std::string &text, int n)
{
    for (const std::string &l : logtext::last(n))
        if (l.compare(0, text.size(), text) == 0) return true;
    return false;
}

}  // namespace

TEST_F(AfLogCard, TheLogStopsAt3600EntriesAndEachLineHasItsRealLength)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    // A folder where the second file would go: that file cannot be created.
    auto r = cardtest::run("mmd " + m(img) + " ::/log_1.txt");
    ASSERT_EQ(r.status, 0) << r.text;
    static UH counts[3];
    static bool said[6];
    run_card(img, [] {
        af_state_reset();
        af_log_reset();
        af_log_step(4, 4, 0);   // no log yet: nothing
        counts[0] = af_log_count();
        af_debug_control(AF_DEBUG_LOG, 0);
        said[0] = said_line("dump AF data ready", 2);
        af_debug_control(0, 0);   // the word was cleared by the read: nothing happens
        for (UW i = 0; i < AF_LOG_ENTRIES + 10; i++) {
            set_state(i);
            af_log_step(4, 4, i);
        }
        said[1] = said_line("start dump caf data", 4);
        counts[1] = af_log_count();
        af_log_step(0, 0, 0);   // the mode ends: the file
        said[2] = said_line("save af log file", 2);
        // A still AF run whose file cannot be created: printed, the AF runs on.
        for (UW i = 0; i < 5; i++) af_log_step(2, 6, 1000 + i);
        said[3] = said_line("start dump saf data", 8);
        counts[2] = af_log_count();
        af_log_step(4, 0, 0);
        said[4] = said_line("cannot creat af log file", 2);
        af_debug_control(0x1234, 0);   // any other word frees the log
        said[5] = af_log_count() == 0;
        af_log_reset();
    });
    ASSERT_TRUE(coretest::body_done());
    EXPECT_EQ(counts[0], 0);
    EXPECT_EQ(counts[1], AF_LOG_ENTRIES);
    EXPECT_EQ(counts[2], 5);
    for (int i = 0; i < 6; i++) EXPECT_TRUE(said[i]) << i;
    expect_clean(img);
    const std::string local = path("log_0.txt");
    r = cardtest::run("mcopy -n " + m(img) + " ::/log_0.txt '" + local + "'");
    ASSERT_EQ(r.status, 0) << r.text;
    // Python formats the entries the run made and compares the file line by line.
    r = cardtest::run(
        "/usr/bin/python3 -c \"import sys\n"
        "b = open(sys.argv[1], 'rb').read().decode()\n"
        "assert b.endswith('\\n')\n"
        "lines = b.split('\\n')[:-1]\n"
        "assert len(lines) == 3600, len(lines)\n"
        "f = '%5d %8d %5d %8d %8d %5d %5d %5d %5d %5d %5d %5d %5d %5d %5d %5d'\n"
        "for i, l in enumerate(lines):\n"
        "    v = [i % 16, i * 997, i - 1800, 0, 0, 0, i * 40000, 0, 0, 0, 3, 0, 0, i, i + 1, 0]\n"
        "    assert l == f % tuple(v), (i, l)\n"
        "    assert [int(x) for x in l.split()] == v\n"
        "print(len(b))\" '" +
        local + "'");
    ASSERT_EQ(r.status, 0) << r.text;
    EXPECT_GT(std::stoul(r.text), 3600u * 105u);   // the wide values widened their lines
}
