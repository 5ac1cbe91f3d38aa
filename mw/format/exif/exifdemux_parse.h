// The EXIF demuxer's parser: markers, the Exif APP1 (IFD0, Exif IFD, IFD1), APP2 (MPF, FlashPix,
// raw screennail pieces) and the marker check of each picture, into the image media context.
// Every offset and count read from the file is checked against its segment and the file.
#pragma once

#include "mw/exif.h"

namespace exif {

struct file_in {
    const stream_io_ops *io;
    stream_handle *h;
    uint64_t len;
    bool io_error = false;
    // n bytes at off; false when they are not all in the file or the read fails
    bool at(uint64_t off, uint32_t n, void *buf);
};

// 0, or -1 when the file is not a JPEG this system reads.
int parse_file(file_in &in, fmt_media_ctx *m);
// The marker check of one picture from right behind its SOI up to limit.
bool check_picture(file_in &in, uint32_t off, uint64_t limit, exif_pic_rec &r);
// Parses the file of a media context whose image stream is open (the demuxer's parse).
int exifdemux_parse(fmt_media_ctx *m);
void facts_of(const exif_pic_rec &r, uint32_t base, jpeg_marker_facts &f);

}  // namespace exif
