// "bbt nand" (the NAND bad-block table: use it or the spare markers, compare it with a scan,
// erase its copies, build it anew) and "flashdb" (the chips the NAND driver knows).
#include <storage/nand.h>

#include "builtins.h"
#include "sub_table.h"

namespace {

int bbt_en(zelqsh_env *env, int, char **)
{
    nand_bbt_enable();
    if (nand_has_bbt() == 0) {
        zelqsh_printf(env, "BBT does not exist in NAND flash!!\n");
        zelqsh_printf(env, "Using command \"bbt nand rescan\" to recreate BBT.\n");
    }
    return 0;
}

int bbt_dis(zelqsh_env *, int, char **) { return nand_bbt_disable(); }
// The driver's scan against the table, reported by the driver.
int bbt_cmp(zelqsh_env *, int, char **) { return nand_bbt_verify(); }
int bbt_erase(zelqsh_env *, int, char **) { return nand_bbt_erase(); }
// Both copies forgotten, the chip scanned and the table written again.
int bbt_rescan(zelqsh_env *, int, char **) { return nand_bbt_rebuild(); }

constexpr zqsub::entry NAND_SUBS[] = {
    {"en", bbt_en}, {"dis", bbt_dis}, {"cmp", bbt_cmp}, {"erase", bbt_erase}, {"rescan", bbt_rescan}};

int bbt_nand(zelqsh_env *env, int argc, char **argv)
{
    return zqsub::dispatch(env, argc, argv, "valid test targets for bbt nand are:\n", NAND_SUBS);
}

constexpr zqsub::entry BBT_SUBS[] = {{"nand", bbt_nand}};

}  // namespace

extern "C" int cmd_bbt(zelqsh_env *env, int argc, char **argv)
{
    return zqsub::dispatch(env, argc, argv, "valid test targets for bbt are:\n", BBT_SUBS);
}

extern "C" int cmd_flashdb(zelqsh_env *env, int, char **)
{
    for (int i = 0; nand_chip_table[i] != nullptr; i++) {
        const nand_chip_rec *c = nand_chip_table[i];
        zelqsh_printf(env, "%s (%d, %d)\n", c->name, int(c->valid), int(c->banks));
    }
    return 0;
}
