// Start-up call log: each start-up step and each stand-in entry point notes its name here, in
// call order, so that the order of the start-up can be read back (by the shell, by tests).
// The log holds pointers to constant texts only; it is emptied by the reset entry.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define STARTLOG_MAX 256u

void startlog_add(const char *name);
void startlog_clear(void);
// Number of names noted (names beyond STARTLOG_MAX are counted but not kept).
uint32_t startlog_count(void);
// The i-th name, or a null pointer when i is not below the number kept.
const char *startlog_get(uint32_t i);

#ifdef __cplusplus
}
#endif
