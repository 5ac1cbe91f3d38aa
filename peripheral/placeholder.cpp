// Stand-ins for the peripheral drivers this firmware does not have yet. Each notes its call in
// the start-up log and does only what its callers rely on.
#include <core/os.h>
#include <core/print.h>
#include <system/services.h>

#include "peripheral/peripheral.h"
#include <zq4/io.h>
#include <core/ext.h>

