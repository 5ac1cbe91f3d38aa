// What the AE files share inside the AE: the table builders behind ae_table_build.
#pragma once

#include "aaa/ae.h"

namespace ae {

// The rows built for the record's frame-rate code and setting (candidates set), or -1 when the
// code has no layout; the result lies in the work tables.
int build_for_code(ae_channel *r);
int build_fixed(ae_channel *r);
int ae_table_build_plain(ae_channel *r);
const ae_table *work_tables();
// The AGC split tables of the record from its gain limits.
void ae_table_prepare(ae_channel *r);
// The sensor frame-rate limit: the shutter index of a frame period (12 standing for 12.5 fps).
UH ae_sensor_fps_limit(const ae_channel *r, UH fps);

}  // namespace ae
