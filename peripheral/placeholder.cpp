// Stand-ins for the peripheral drivers that are not built yet. Each notes its call in the
// start-up log and does only what its callers rely on; the issues that build the drivers
// replace this file.
#include <core/os.h>
#include <core/print.h>
#include <system/services.h>

#include "peripheral/peripheral.h"
#include <zq4/io.h>

