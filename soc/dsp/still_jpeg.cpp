// The DSP model's still JPEG encoder (see still_jpeg.h), on libjpeg-turbo. The settings below are
// what makes its baseline output match the fixed header layout: JFIF APP0 on, no Adobe marker,
// three YCbCr components, the standard Huffman tables (no optimisation), 8-bit quantisation
// tables, no comment; libjpeg writes one DQT and one DHT per table, in table order.
#include "still_jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace soc {

namespace {

struct error_trap {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void on_error(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<error_trap *>(cinfo->err)->jump, 1);
}

}  // namespace

bool still_jpeg_encode(const still_picture &pic, const uint8_t qm[128], unsigned restart_interval,
                       std::vector<uint8_t> &out)
{
    out.clear();
    if (!pic.y || !pic.uv || pic.width < 2 || pic.height < 2 || pic.pitch < pic.width) return false;
    jpeg_compress_struct c{};
    error_trap err{};
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = on_error;
    unsigned char *buf = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> row(size_t(pic.width) * 3);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        std::free(buf);
        out.clear();
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = pic.width;
    c.image_height = pic.height;
    c.input_components = 3;
    c.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, JCS_YCbCr);
    c.write_JFIF_header = TRUE;
    c.write_Adobe_marker = FALSE;
    c.optimize_coding = FALSE;
    c.comp_info[0].h_samp_factor = 2;
    c.comp_info[0].v_samp_factor = 2;
    for (int i = 1; i < 3; i++) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    c.restart_interval = restart_interval;
    for (int t = 0; t < 2; t++) {
        unsigned int table[64];
        for (int k = 0; k < 64; k++) table[k] = qm[64 * t + k] ? qm[64 * t + k] : 1;
        jpeg_add_quant_table(&c, t, table, 100, TRUE);
    }
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        const unsigned yline = c.next_scanline;
        const uint8_t *yr = pic.y + size_t(yline) * pic.pitch;
        const uint8_t *cr = pic.uv + size_t(yline / 2) * pic.pitch;
        for (unsigned x = 0; x < pic.width; x++) {
            row[3 * x] = yr[x];
            row[3 * x + 1] = cr[(x / 2) * 2];
            row[3 * x + 2] = cr[(x / 2) * 2 + 1];
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    out.assign(buf, buf + size);
    std::free(buf);
    return true;
}

}  // namespace soc
