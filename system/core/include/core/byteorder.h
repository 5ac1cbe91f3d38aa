// The firmware's byte-order helpers: the system's one set, kept with the platform headers so that
// the stand-ins below the firmware (the FAT kit) read and write their fields with it too.
#pragma once

#include <zq4/byteorder.h>
