// "bbt nand" and "flashdb" on the default NAND chip (2048 blocks, block 9 bad from the factory),
// through a shell environment whose output goes into a string; the driver's own reports come
// on the console.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "nand_fixture.h"
#include "core/util.h"
#include "shell_capture.h"
#include "soc/nand.h"
#include "storage/fio.h"
#include "storage/nand.h"

extern "C" int cmd_bbt(zelqsh_env *env, int argc, char **argv);
extern "C" int cmd_flashdb(zelqsh_env *env, int argc, char **argv);

namespace {

using shelltest::g_out;

int cmd(const std::string &line)
{
    return shelltest::run_captured(line.substr(0, line.find(' ')) == "bbt" ? cmd_bbt : cmd_flashdb, line);
}

class BbtCmds : public nandtest::ChipCmds {
protected:
    std::string log() { return periphtest::console_text(*console); }
};

TEST_F(BbtCmds, CompareRescanAndTheSubCommandLists)
{
    run_cmds([this] {
        log();
        EXPECT_EQ(cmd("bbt nand cmp"), 0);
        std::string o = log();
        EXPECT_NE(o.find("Scanning device for bad blocks."), std::string::npos) << o;
        EXPECT_NE(o.find("Initial bad block found at 9."), std::string::npos);
        EXPECT_NE(o.find("BBT matched!!"), std::string::npos);
        // a block recorded bad whose markers say good: the scan disagrees until a rescan
        ASSERT_EQ(nand_update_bbt(1, 20, 2), 0);
        EXPECT_EQ(cmd("bbt nand cmp"), -1);
        EXPECT_NE(log().find("BBT is inconsistency!!"), std::string::npos);
        EXPECT_EQ(cmd("bbt nand rescan"), 0);
        EXPECT_EQ(nand_bbt_lookup(20), NAND_BLK_GOOD);
        EXPECT_EQ(nand_bbt_lookup(9), NAND_BLK_INITIAL_BAD);
        EXPECT_EQ(cmd("bbt nand cmp"), 0);
        // without the table the driver asks the markers; with it again, the table answers
        EXPECT_EQ(cmd("bbt nand dis"), 0);
        EXPECT_NE(nand_get_ops()->block_status, nand_bbt_lookup);
        EXPECT_EQ(cmd("bbt nand en"), 0);
        EXPECT_EQ(g_out, "");
        EXPECT_EQ(nand_get_ops()->block_status, nand_bbt_lookup);
        // erasing the copies leaves none on the chip
        EXPECT_EQ(cmd("bbt nand erase"), 0);
        UW m = 0, s = 0;
        nand_bbt_copies(&m, &s, nullptr, nullptr);
        EXPECT_EQ(m, 0xffffffffu);
        EXPECT_EQ(s, 0xffffffffu);
        struct {
            const char *line;
            const char *out;
        } lists[] = {
            {"bbt", "valid test targets for bbt are:\n\tnand\n"},
            {"bbt disk", "valid test targets for bbt are:\n\tnand\n"},
            {"bbt nand", "valid test targets for bbt nand are:\n\ten\n\tdis\n\tcmp\n\terase\n\trescan\n"},
            {"bbt nand scan", "valid test targets for bbt nand are:\n\ten\n\tdis\n\tcmp\n\terase\n\trescan\n"},
        };
        for (auto &l : lists) {
            EXPECT_EQ(cmd(l.line), -1) << l.line;
            EXPECT_EQ(g_out, l.out) << l.line;
        }
    });
}

TEST_F(BbtCmds, FlashdbListsTheChipTable)
{
    run_cmds([] {
        EXPECT_EQ(cmd("flashdb"), 0);
        std::vector<std::string> rows;
        for (size_t at = 0, nl; (nl = g_out.find('\n', at)) != std::string::npos; at = nl + 1)
            rows.push_back(g_out.substr(at, nl - at));
        ASSERT_EQ(rows.size(), 53u);
        EXPECT_EQ(rows.front(), "HYNIX HY27UF081G2A_128MB_PG2K (1, 1)");
        EXPECT_EQ(rows.back(), "Winbond W29N01GV_128MB_PG2K (1, 1)");
    });
}

}  // namespace
