// What the framework's files share among themselves.
#pragma once

#include "recorder/recorder.h"

// Starts the mux manager through its registered entry (or the stand-in).
int rec_mmgr_start_now();
// The registered hooks of later recorder modules (never null: stand-ins until registered).
const rec_framework_hooks *rec_hooks();
// The global bit-stream buffer (0xba001109); param points to the word that receives the id.
int rec_bs_create(UW param);
// The video-input change (0xba0010a8) and the VIN record (0xba00113d).
int rec_vin_change(UW param);
int rec_vin_record_fill(UW param);
// The recorder's default display configuration table.
int rec_display_cfg_install();
