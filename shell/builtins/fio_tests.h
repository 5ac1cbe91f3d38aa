// What the file I/O and storage test commands share.
#pragma once

#include "fs_cmds.h"

namespace zqfio {

// Slot of a drive word: its first character, "a"-"m" (either case) slots 0-12, "v" slot 21;
// -1 otherwise.
int drive_slot(const char *word);
UW now_ms();
// Mbit/sec in whole units of 131072 bytes.
float rate_of(uint64_t bytes, UW ms);
bool worker_gate(int slot);

}  // namespace zqfio

extern "C" {
ZQ_CMD(test_fioprf_thruput);
ZQ_CMD(test_fioprf_randvrfy);
ZQ_CMD(test_fioprf_lgfvrfy);
ZQ_CMD(test_fioffs_randvrfy);
ZQ_CMD(test_fioffs_uc);
ZQ_CMD(test_fioffs_thruput);
ZQ_CMD(test_paccess_time);
ZQ_CMD(test_chk_low_spd);
ZQ_CMD(test_fast_ecn);
ZQ_CMD(test_chk_frgmt);
// The NAND tests register themselves; the SD test is registered after them.
void test_register_nand_cmds(void);
int test_sd(void *env, int argc, char **argv);
}
