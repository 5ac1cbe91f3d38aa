// The driver message log: which masks record and which print, the log switched off, the ring's
// wrap, and its dump on a card image, read back with mtools.
#include "card_fixture.h"
#include "dsp_fixture.h"

using namespace dsptest;

namespace {

// Checks the driver message log by tracing from the scenario task with a card mounted, dumping the
// ring to that card and reading the file back on the host. Separate masks decide what is recorded
// and what is printed, so the tests look at both the console log and the dump. queues_up creates
// the ring and switches the log on; the last test leaves it out to reach the calls' not-ready
// answers. The dump file is read after run_card returns.
class Drvmsg : public cardtest::Card {};

TEST_F(Drvmsg, TheStartMasksRecordSomeCategoriesPrintOthersAndTheLogOffDoesNeither)
{
    struct mask_case {
        UINT category;
        bool printed;
        bool recorded;
    };
    static const mask_case cases[] = {{IAV_WR, false, true}, {IAV_VOUT, true, false}, {IAV_ERR, true, true}};
    static std::vector<std::string> printed;
    static std::string printed_off;
    std::string dump;
    std::string img = pc_card("c.img", 64, "-F 32");
    run_card(img, [] {
        queues_up();
        for (const mask_case &c : cases) {
            // A known line goes first, so that a trace that prints nothing leaves "mark" as the
            // last line.
            log_printf("mark");
            // Arguments travel as 32-bit words, so the string's address has to fit in one.
            iav_drvmsg_printf(c.category, "trace %d of %s", c.category, UW(uintptr_t("cat")));
            printed.push_back(log_tail(1));
        }
        set_dsp_drvmsg_mode(0, 0);
        log_printf("mark");
        iav_drvmsg_printf(IAV_ERR, "off");
        printed_off = log_tail(1);
        // Entries recorded before the log was switched off are still in the ring and reach the
        // dump.
        set_dsp_drvmsg_mode(0, 1);
        ASSERT_EQ(iav_drvmsg_dump("d:\\drv.txt"), 0);
    });
    EXPECT_EQ(printed, (std::vector<std::string>{"mark\n", "IAV_VOUT trace 8 of cat\n", "IAV_ERR trace 1 of cat\n"}));
    EXPECT_EQ(printed_off, "mark\n");
    dump = cardtest::run("mtype " + m(img) + " ::DRV.TXT").text;
    // The recorded categories only; each line is "[time]prefix message".
    EXPECT_NE(dump.find("]IAV_WR  trace 2 of cat\r\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("]IAV_ERR trace 1 of cat\r\n"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("trace 8"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("off"), std::string::npos) << dump;
}

TEST_F(Drvmsg, AfterWrappingTheDumpStartsWithTheEntryAfterTheNewest)
{
    static int rv;
    std::string img = pc_card("c.img", 64, "-F 32");
    run_card(img, [] {
        queues_up();
        set_dsp_drvmsg_mode(2, 0);   // nothing on the console
        // Category n has bit n - 1 in the mask. Mode 1 selects what is recorded and mode 2 what is
        // printed.
        set_dsp_drvmsg_mode(1, 1u << (IAV_WR - 1));
        // Ten more than the ring holds: n=0 to n=9 are overwritten, so n=10 is the oldest entry
        // left.
        for (UW i = 0; i < DRVMSG_ENTRIES + 10; i++) iav_drvmsg_printf(IAV_WR, "n=%u", i);
        rv = iav_drvmsg_dump("d:\\wrap.txt");
    });
    ASSERT_EQ(rv, 0);
    std::string dump = cardtest::run("mtype " + m(img) + " ::WRAP.TXT").text;
    std::vector<std::string> lines;
    for (size_t at = 0; at < dump.size();) {
        const size_t e = dump.find("\r\n", at);
        if (e == std::string::npos) break;
        const std::string l = dump.substr(at, e - at);
        // Drops the time stamp, which varies from run to run. A line without a bracket is kept
        // whole, because npos + 1 is 0.
        lines.push_back(l.substr(l.find(']') + 1));
        at = e + 2;
    }
    // Must stop the test on a mismatch, since front and back may not be called on an empty list.
    ASSERT_EQ(lines.size(), size_t(DRVMSG_ENTRIES));
    EXPECT_EQ(lines.front(), "IAV_WR  n=10");
    EXPECT_EQ(lines.back(), "IAV_WR  n=4105");
}

TEST_F(Drvmsg, WithoutARingTheCallsSayTheLogIsNotReady)
{
    static int dump;
    static UW mode;
    static std::string log;
    run_card(pc_card("c.img", 16, ""), [] {
        // Only the print layer is up here, so the log has no ring to record into.
        log_printf("dsp test");
        iav_drvmsg_printf(IAV_ERR, "nowhere");
        dump = iav_drvmsg_dump("d:\\x.txt");
        mode = get_dsp_drvmsg_mode(1);
        log = log_tail(2);
    });
    EXPECT_EQ(dump, -1);
    EXPECT_EQ(mode, 0u);
    // Three calls but two lines: asking for the mode just returns 0, without a message.
    EXPECT_EQ(log, "[IAV] dsp driver message not initialized\n[IAV]Err: drvmsg not ready.\n");
}

}  // namespace
