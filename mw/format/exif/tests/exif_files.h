// Writing test files with the muxer: one capture of a kind into the in-memory file system.
#pragma once

#include "exif_fixture.h"

namespace exiftest {

inline int mux_file(still_double &d, uint32_t kind) {
    fmt_ctx ctx{};
    ctx.instance = &d.s;
    if (fmt_exifmux_ops.open(&ctx) != 0) return -9;
    vfs_ops()->open(d.s.h, d.s.name, "w");
    const int r = fmt_exifmux_ops.process(&ctx, kind, 0, 0);
    vfs_ops()->close(d.s.h);
    fmt_exifmux_ops.close(&ctx);
    return r;
}

// A capture of main, thumbnail and (scr_w non-zero) screennail pictures.
inline int mux_capture(const char *name, uint32_t kind, const bytes &main, const bytes &thumb, const bytes &scr,
                       uint16_t scr_w, uint16_t scr_h) {
    still_double d;
    d.name(name);
    d.s.main_w = 640; d.s.main_h = 480; d.s.thumb_w = 160; d.s.thumb_h = 120;
    d.s.scr_w = scr_w; d.s.scr_h = scr_h;
    d.add(main, EXIF_PIC_MAIN, 0);
    d.add(thumb, EXIF_PIC_THUMB, 1u << 20);
    if (!scr.empty()) d.add(scr, EXIF_PIC_SCREENNAIL, 2u << 20);
    return mux_file(d, kind);
}

}  // namespace exiftest
