// Volume geometry from a slot's boot sector, shared by the utilities' source files.
#pragma once

#include <itron.h>
#include "core/byteorder.h"

namespace fsu {

struct fat_geo {
    UW start;          // volume start sector on the slot
    int type;          // fat_detect_type: 1, 6, 0x0B
    UW bps, spc, reserved, fats, root_entries, root_sectors;
    UW total, fat_size, fat_start, data_start, clusters;
    int width;         // 12, 16, 32
    UW root_cluster, fsinfo, backup;
};

// 0, or -3 when the boot sector cannot be read, -5 when it is none (or exFAT).
int geometry(int slot, fat_geo *g);

}  // namespace fsu
