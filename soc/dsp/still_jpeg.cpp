// The DSP model's still JPEG encoder (see still_jpeg.h), on libjpeg-turbo. The settings below are
// what makes its baseline output match the fixed header layout: JFIF APP0 on, no Adobe marker,
// three YCbCr components, the standard Huffman tables (no optimisation), 8-bit quantisation
// tables, no comment; libjpeg writes one DQT and one DHT per table, in table order.
#include "still_jpeg.h"

#include "codec_internal.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace soc {

namespace {

// Turns an NV12 picture into a baseline JPEG in memory and, the other way, a JPEG into NV12. Both
// directions work one scanline at a time through a row of interleaved Y, Cb, Cr bytes. A libjpeg
// error jumps back into the function that made the call, which frees its libjpeg objects and
// returns failure with its output vector empty. The manager must stay the first member, since the
// handler casts libjpeg's pointer to it back to the whole trap.
struct error_trap {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit never returns, so control leaves through the jump buffer;
// setjmp must already have run in a function that is still active.
void on_error(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<error_trap *>(cinfo->err)->jump, 1);
}

// The table equals the standard one (Annex K) of its class and slot.
bool standard_table(const JHUFF_TBL *t, const JHUFF_TBL *std_t)
{
    if (!t) return true;   // none in the picture: the decoder takes the standard one
    int n = 0;
    // bits[i] is the number of codes of length i, so the sum is how many huffval entries are in
    // use; the 256 limit keeps the comparison inside that array.
    for (int i = 1; i <= 16; i++) n += t->bits[i];
    return std::memcmp(t->bits, std_t->bits, sizeof t->bits) == 0 && n <= 256 &&
           std::memcmp(t->huffval, std_t->huffval, size_t(n)) == 0;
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
    // Set before the first libjpeg call that can fail. The zeroed struct lets the destroy call
    // work even when creation itself failed.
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
    // The defaults depend on the input colour space and component count set above, and they
    // overwrite the fields set below, so this order matters.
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
        // A quantiser of 0 is not valid, so it becomes 1. Scale 100 keeps the other values: 37
        // gives (37 * 100 + 50) / 100 = 37.
        for (int k = 0; k < 64; k++) table[k] = qm[64 * t + k] ? qm[64 * t + k] : 1;
        jpeg_add_quant_table(&c, t, table, 100, TRUE);
    }
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        const unsigned yline = c.next_scanline;
        const uint8_t *yr = pic.y + size_t(yline) * pic.pitch;
        // Two luma rows share one chroma row: rows 6 and 7 both read chroma row 3. The repeated
        // samples average back to their own value when libjpeg halves the chroma.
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

// Returns an empty string on success, otherwise the reason; w and h are written only on success.
std::string still_jpeg_decode(const uint8_t *jpeg, size_t n, std::vector<uint8_t> &nv12, unsigned *w, unsigned *h)
{
    nv12.clear();
    if (!jpeg || n < 4) return "no picture";
    jpeg_decompress_struct d{};
    jpeg_compress_struct std_c{};   // holds the standard Huffman tables to compare with
    error_trap err{};
    d.err = std_c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = on_error;
    err.mgr.output_message = [](j_common_ptr) {};   // warnings count as damage below
    std::vector<uint8_t> row;
    std::string why;
    if (setjmp(err.jump)) {
        char msg[JMSG_LENGTH_MAX] = "";
        err.mgr.format_message(reinterpret_cast<j_common_ptr>(&d), msg);
        jpeg_destroy_decompress(&d);
        jpeg_destroy_compress(&std_c);
        nv12.clear();
        return std::string("damaged picture: ") + msg;
    }
    jpeg_create_compress(&std_c);
    std_c.in_color_space = JCS_YCbCr;
    std_c.input_components = 3;
    jpeg_set_defaults(&std_c);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg, static_cast<unsigned long>(n));
    jpeg_read_header(&d, TRUE);
    if (d.num_components != 3) why = "not a three-component picture";
    for (int t = 0; t < 2 && why.empty(); t++)
        if (!standard_table(d.dc_huff_tbl_ptrs[t], std_c.dc_huff_tbl_ptrs[t]) ||
            !standard_table(d.ac_huff_tbl_ptrs[t], std_c.ac_huff_tbl_ptrs[t]))
            why = "Huffman tables other than the standard ones";
    // Baseline uses slots 0 and 1 only, so a table in a higher slot is refused too.
    for (int t = 2; t < NUM_HUFF_TBLS && why.empty(); t++)
        if (d.dc_huff_tbl_ptrs[t] || d.ac_huff_tbl_ptrs[t]) why = "Huffman tables other than the standard ones";
    if (why.empty() && (d.image_width < 2 || d.image_height < 2)) why = "a picture under 2 x 2";
    // Checked from the header alone, before the output is allocated.
    if (why.empty() && (d.image_width > dspm::PICTURE_MAX_W || d.image_height > dspm::PICTURE_MAX_H))
        why = "a picture above the largest the DSP takes";
    if (!why.empty()) {
        jpeg_destroy_decompress(&d);
        jpeg_destroy_compress(&std_c);
        return why;
    }
    d.out_color_space = JCS_YCbCr;
    jpeg_start_decompress(&d);
    // An odd last column or row is dropped: 161 x 121 gives 160 x 120, which takes 28800 bytes.
    const unsigned pw = d.output_width & ~1u, ph = d.output_height & ~1u;
    nv12.assign(size_t(pw) * ph * 3 / 2, 128);
    row.resize(size_t(d.output_width) * 3);
    uint8_t *uv = nv12.data() + size_t(pw) * ph;
    while (d.output_scanline < d.output_height) {
        const unsigned y = d.output_scanline;
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&d, &r, 1);
        // The dropped row must still be read, because libjpeg raises an error when finishing with
        // scanlines left.
        if (y >= ph) continue;
        for (unsigned x = 0; x < pw; x++) nv12[size_t(y) * pw + x] = row[3 * x];
        if (y % 2) continue;
        // Chroma is picked from the even row and column of each 2 x 2 block, not averaged: x 6, y
        // 4 fills bytes 6 and 7 of chroma row 2.
        for (unsigned x = 0; x < pw; x += 2) {
            uv[size_t(y / 2) * pw + x] = row[3 * x + 1];
            uv[size_t(y / 2) * pw + x + 1] = row[3 * x + 2];
        }
    }
    jpeg_finish_decompress(&d);
    // Read after finishing, so warnings from the end of the data count as well. libjpeg carries on
    // past corrupt data, so a full-sized picture can still be damaged.
    const long warnings = err.mgr.num_warnings;
    jpeg_destroy_decompress(&d);
    jpeg_destroy_compress(&std_c);
    if (warnings) {
        nv12.clear();
        return "damaged picture: " + std::to_string(warnings) + " corrupt-data warnings";
    }
    *w = pw;
    *h = ph;
    return "";
}

}  // namespace soc
