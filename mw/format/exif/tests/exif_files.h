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
    // the sizes the pictures' frame headers give
    d.s.main_w = uint16_t(main[165] << 8 | main[166]);
    d.s.main_h = uint16_t(main[163] << 8 | main[164]);
    d.s.thumb_w = uint16_t(thumb[165] << 8 | thumb[166]);
    d.s.thumb_h = uint16_t(thumb[163] << 8 | thumb[164]);
    d.s.scr_w = scr_w; d.s.scr_h = scr_h;
    d.add(main, EXIF_PIC_MAIN, 0);
    d.add(thumb, EXIF_PIC_THUMB, 1u << 20);
    if (!scr.empty()) d.add(scr, EXIF_PIC_SCREENNAIL, 2u << 20);
    return mux_file(d, kind);
}

// An image media context on a file of the in-memory file system, with a decoder buffer.
struct demux_run {
    bytes rec = bytes(FMT_IMAGE_SIZE);
    bytes dst;
    stream_handle h{};
    fmt_ctx ctx{};
    explicit demux_run(const char *name, size_t dst_size = 4u << 20) : dst(dst_size) {
        auto *m = reinterpret_cast<fmt_media_ctx *>(rec.data());
        m->type = FMT_MEDIA_IMAGE;
        m->magic = FMT_MEDIA_MAGIC;
        strncpy(m->name, name, sizeof m->name - 1);
        const stream_io_ops *io = vfs_ops();
        stream_handle *hp = &h;
        memcpy(rec.data() + FMT_IM_STREAM0, &io, 4);
        memcpy(rec.data() + FMT_IM_STREAM0 + 4, &hp, 4);
        exif_image_info *im = info();
        im->dst_start = im->dst_wp = dst.data();
        im->dst_end = dst.data() + dst.size();
        ctx = fmt_ctx{FMT_MEDIA_IMAGE, m, nullptr};
    }
    fmt_media_ctx *media() { return reinterpret_cast<fmt_media_ctx *>(rec.data()); }
    exif_image_info *info() { return exif_info_of(media()); }
    int open() { return fmt_exifdemux_ops.open(&ctx); }
    int close() { return fmt_exifdemux_ops.close(&ctx); }
    // One picture into the buffer: its bytes, empty on failure.
    bytes picture(uint32_t kind, uint32_t index = 0) {
        uint8_t *from = info()->dst_wp;
        if (fmt_exifdemux_ops.process(&ctx, kind, index, 0) != 0) return {};
        from = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(from) + 31) & ~uintptr_t(31));
        return bytes(from, from + info()->published);
    }
};

}  // namespace exiftest
