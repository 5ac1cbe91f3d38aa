// The formatter's shared pieces between its source files.
#pragma once

#include "storage/fatfmt.h"

extern const UB fat_exfat_upcase[FAT_EXFAT_UPCASE_SIZE];

extern "C" {
// Checks an option string against a medium of size_mib MiB without printing what it accepts:
// 0 or -1 (the refusal printed).
int fatfmt_validate(const char *options, UW size_mib);
}
