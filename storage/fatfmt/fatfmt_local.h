// The formatter's shared pieces between its source files.
#pragma once

#include "storage/fatfmt.h"

extern const UB fat_exfat_upcase[FAT_EXFAT_UPCASE_SIZE];

