// Encodes an RGB picture with libjpeg-turbo using given quantisation tables (the recorder's
// layout: luminance then chrominance, zig-zag order), for the still JPEG tests and benchmark.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <jpeglib.h>

#include <vector>

namespace stilljpeg {

// Zig-zag position -> natural (row-major) position.
inline const int natural_of_zz[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// A baseline JPEG of the w x h RGB rows with the 128 table bytes zz.
inline std::vector<unsigned char> encode_rgb(int w, int h, const unsigned char *rgb, const unsigned char *zz)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *buf = nullptr;
    unsigned long len = 0;
    jpeg_mem_dest(&c, &buf, &len);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    for (int t = 0; t < 2; t++) {
        unsigned nat[64];
        for (int i = 0; i < 64; i++)
            nat[natural_of_zz[i]] = zz[64 * t + i];
        jpeg_add_quant_table(&c, t, nat, 100, TRUE);   // scale 100: the values as given
    }
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = const_cast<unsigned char *>(rgb + size_t(c.next_scanline) * w * 3);
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<unsigned char> v(buf, buf + len);
    free(buf);
    jpeg_destroy_compress(&c);
    return v;
}

}  // namespace stilljpeg
