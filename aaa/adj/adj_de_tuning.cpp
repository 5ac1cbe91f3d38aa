// The OV4689's digital-effect tuning (see aaa/adj_de.h, adj_de_tuning_ov4689).
#include <string.h>

#include <zq4/byteorder.h>

#include "aaa/adj_color.h"
#include "aaa/adj_de.h"

namespace {

// Builds a tuning block in memory with a header, one record per effect and a set of unit curves,
// in the section layout that the effect code reads. Each record starts out neutral, and sepia,
// negative and black-and-white then replace its matrix and offsets.
constexpr H ONE = 1024;
constexpr UH NO_CC = 255;   // the effect has no colour-correction table of its own

adj_de_rec neutral()
{
    adj_de_rec r{};
    r.reserved0 = NO_CC;
    r.sharpness = r.noise = 64;
    r.colour_enable = 1;
    r.ae_target_ratio = 255;
    // Indices 0, 4 and 8 are the diagonal of a 3x3 matrix, so this gives the identity.
    for (UW i = 0; i < 3; i++) r.matrix_a[4 * i] = r.matrix_b[4 * i] = ONE;
    r.curve_index = ADJ_DE_NO_CURVE;
    r.ae_scale = 1024;
    return r;
}

// The effect's matrix on the YUV rows (1024 = 1.0) and its offsets.
void set_matrix(adj_de_rec &r, H y, H u, H v, H oy, H ou, H ov)
{
    for (UW i = 0; i < 9; i++) r.matrix_b[i] = 0;
    r.matrix_b[0] = y, r.matrix_b[4] = u, r.matrix_b[8] = v;
    r.offset[0] = oy, r.offset[1] = ou, r.offset[2] = ov;
    memcpy(r.matrix_a, r.matrix_b, sizeof r.matrix_a);
}

}  // namespace

extern "C" void adj_de_tuning_ov4689(UB *block, UW size, UW param_version)
{
    // A block too small to reach the end of the curves is left untouched.
    if (!block || size < DE_SECTION_CURVES + DE_CURVES * DE_CURVE_SIZE) return;
    memset(block, 0, size);
    // The non-zero first word is what marks a section as registered.
    wr_le32(block, DE_PARAM_VERSION);
    wr_le32(block + 4, param_version);
    for (UW e = 0; e < DE_RECORDS; e++) {
        adj_de_rec r = neutral();
        switch (e) {
        case DIGITAL_SEPIA: set_matrix(r, ONE, 0, 0, 0, DE_SEPIA_U, DE_SEPIA_V); break;
        case DIGITAL_NEGATIVE: set_matrix(r, -ONE, -ONE, -ONE, DE_NEGATIVE_Y, 0, 0); break;
        case DIGITAL_BW: set_matrix(r, ONE, 0, 0, 0, 0, 0); break;
        default: break;
        }
        memcpy(block + DE_SECTION_RECORDS + sizeof r * e, &r, sizeof r);
    }
    // Six unit effect curves.
    for (UW i = 0; i < DE_CURVES * DE_CURVE_SIZE / 2; i++) wr_le16(block + DE_SECTION_CURVES + 2 * i, 1024);
}
