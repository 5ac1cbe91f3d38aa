// The FlashPix screennail (FPXR APP2 segments) and the APP3 "Meta" segment that follows it.
#pragma once

#include "exif_write.h"
#include "exifmux_pic.h"

namespace exif {

int write_fpxr(out_stream &o, const pic &scr, const mux_file &f);

}  // namespace exif
