// The tag tables the EXIF muxer writes from, in the order they are written (not sorted by tag
// number: the print-matching block stands before the Exif and GPS pointers of IFD0), with their
// state at start, and the set and disable commands.
#include "exif_tags.h"

#include <stddef.h>
#include <string.h>

#include <array>
#include <utility>

#include "core/heap.h"
#include "core/print.h"

namespace exif {

namespace {

// The commands below apply these flags. disable_tag refuses an L row, set_tag on an M row only
// turns it on and drops the caller's value, and set_tag refuses an F row when the caller's count
// differs from the row's. A row with L | M can therefore neither be turned off nor given a value
// by command.
constexpr uint8_t L = EXIF_TAG_LOCKED, M = EXIF_TAG_MUXER, F = EXIF_TAG_FIXED;
constexpr uint8_t B1 = TIFF_BYTE, AS = TIFF_ASCII, SH = TIFF_SHORT, LO = TIFF_LONG, RA = TIFF_RATIONAL,
                  UN = TIFF_UNDEFINED, SR = TIFF_SRATIONAL;

// State 0 is off, 1 is on with the muxer's value or, where it has none, the row's own, and 2 is on
// with a value set by command. Rows start without a buffer, so only values of up to four bytes can
// stand in val.
#define E(st, fl, ty, tag, cnt, val) {st, fl, ty, tag, cnt, val, nullptr, nullptr}

// A row's count must agree with what muxer_value writes for it: 0xC4A5 has 40 because print_im
// writes 40 bytes. put_ifd pads or cuts a value of another length to the count.
exif_tag_entry ifd0[] = {
    E(0, M, LO, 0x0100, 1, 0), E(0, M, LO, 0x0101, 1, 0), E(0, 0, SH, 0x0102, 3, 0), E(0, 0, SH, 0x0103, 1, 6),
    E(0, 0, SH, 0x0106, 1, 0), E(1, 0, AS, 0x010E, 14, 0), E(1, 0, AS, 0x010F, 24, 0), E(1, 0, AS, 0x0110, 24, 0),
    E(0, 0, LO, 0x0111, 1, 0), E(1, 0, SH, 0x0112, 1, 1), E(0, 0, SH, 0x0115, 1, 3), E(0, 0, SH, 0x0116, 1, 0),
    E(0, 0, LO, 0x0117, 1, 0), E(1, L, RA, 0x011A, 1, 0), E(1, L, RA, 0x011B, 1, 0), E(0, 0, SH, 0x011C, 1, 0),
    E(1, L, SH, 0x0128, 1, 2), E(0, 0, SH, 0x012D, 768, 0), E(1, 0, AS, 0x0131, 12, 0), E(1, M, AS, 0x0132, 20, 0),
    E(0, 0, AS, 0x013B, 1, 0), E(0, 0, RA, 0x013E, 2, 0), E(0, 0, RA, 0x013F, 6, 0), E(0, 0, LO, 0x0201, 1, 0),
    E(0, 0, LO, 0x0202, 1, 0), E(0, 0, RA, 0x0211, 3, 0), E(0, 0, SH, 0x0212, 2, 0), E(1, L, SH, 0x0213, 1, 1),
    E(0, 0, RA, 0x0214, 6, 0), E(0, 0, AS, 0x8298, 1, 0), E(1, M, UN, 0xC4A5, 40, 0), E(1, L | M, LO, 0x8769, 1, 0),
    E(0, M, LO, 0x8825, 1, 0),
};

// The EXIF IFD, with each capture fact's place in the picture information: one row per tag,
// read by the muxer (which writes the value from the field) and by the demuxer (which fills the
// field). A row marked C is a fact of the capture, left out of a thumbnail file on its own.
struct exif_row {
    // Holds the starting state only. Commands change the copy in exif_ifd, so the current state or
    // value has to be looked up with find.
    exif_tag_entry e;
    pic_fact fact;
};
constexpr bool C = true;
// The field must have the width that the row's kind implies, because write_fact copies by kind and
// has no other check on the type.
#define PI(f) static_cast<uint16_t>(offsetof(exif_pic_info, f))
// X is for a row backed by a field, T and K for rows without one. Under kind NONE muxer_value
// skips write_fact and looks for the tag in its own switch; if it is not there either, the stored
// value is written.
#define X(st, fl, ty, tag, cnt, val, kind, field, cap) {E(st, fl, ty, tag, cnt, val), {fact::kind, field, cap}}
#define T(st, fl, ty, tag, cnt, val) {E(st, fl, ty, tag, cnt, val), {fact::NONE, 0, false}}
#define K(st, fl, ty, tag, cnt, val) {E(st, fl, ty, tag, cnt, val), {fact::NONE, 0, C}}
// Inline values of UNDEFINED rows are read from the top byte down. Row 0x9000 holds 0x30323330 and
// is written as 30 32 33 30, the digits 0230, in either byte order of the file.
constexpr exif_row exif_rows[] = {
    X(1, 0, RA, 0x829A, 1, 0, RATIONAL, PI(exposure_time), C), X(1, 0, RA, 0x829D, 1, 0, RATIONAL, PI(f_number), C),
    X(1, 0, SH, 0x8822, 1, 0, SHORT32, PI(exposure_program), C), T(0, 0, AS, 0x8824, 1, 0),
    X(1, 0, SH, 0x8827, 1, 0, ISO, PI(iso), C), T(0, 0, UN, 0x8828, 1, 0), K(1, 0, SH, 0x8830, 1, 3),
    T(0, 0, LO, 0x8831, 1, 0), T(0, 0, LO, 0x8832, 1, 0), K(1, 0, LO, 0x8833, 1, 0), T(0, 0, LO, 0x8834, 1, 0),
    T(0, 0, LO, 0x8835, 1, 0), T(1, L, UN, 0x9000, 4, 0x30323330), T(1, 0, AS, 0x9003, 20, 0),
    T(1, 0, AS, 0x9004, 20, 0), T(1, L, UN, 0x9101, 4, 0x01020300), K(1, 0, RA, 0x9102, 1, 0),
    X(1, 0, SR, 0x9201, 1, 0, RATIONAL, PI(shutter_speed), C), X(1, 0, RA, 0x9202, 1, 0, RATIONAL, PI(aperture), C),
    T(0, 0, SR, 0x9203, 1, 0), X(1, 0, SR, 0x9204, 1, 0, SRATIONAL16, PI(exposure_bias), C),
    X(1, 0, RA, 0x9205, 1, 0, RATIONAL, PI(max_aperture), C),
    X(1, 0, RA, 0x9206, 1, 0, RATIONAL, PI(subject_distance), C),
    X(1, 0, SH, 0x9207, 1, 0, SHORT16, PI(metering_mode), C), X(1, 0, SH, 0x9208, 1, 0, SHORT16, PI(light_source), C),
    X(1, 0, SH, 0x9209, 1, 0, FLASH, PI(flash), C), X(1, 0, RA, 0x920A, 1, 0, RATIONAL, PI(focal_length), C),
    T(0, 0, SH, 0x9214, 2, 0), K(1, 0, UN, 0x927C, 64, 0), T(0, 0, UN, 0x9286, 1, 0), T(0, 0, AS, 0x9290, 1, 0),
    T(0, 0, AS, 0x9291, 1, 0), T(0, 0, AS, 0x9292, 1, 0), X(1, L, UN, 0xA000, 4, 0, BYTES4, PI(flashpix_version), false),
    X(1, L, SH, 0xA001, 1, 0, SHORT16, PI(colour_space), false), T(1, L, LO, 0xA002, 1, 0), T(1, L, LO, 0xA003, 1, 0),
    T(0, 0, AS, 0xA004, 13, 0), T(1, L | M, LO, 0xA005, 1, 0), T(0, 0, RA, 0xA20B, 1, 0), T(0, 0, UN, 0xA20C, 1, 0),
    T(0, 0, RA, 0xA20E, 1, 0), T(0, 0, RA, 0xA20F, 1, 0), T(0, 0, SH, 0xA210, 1, 0), T(0, 0, SH, 0xA214, 2, 0),
    X(1, 0, RA, 0xA215, 1, 0, RATIONAL, PI(exposure_index), C),
    X(1, 0, SH, 0xA217, 1, 0, SHORT16, PI(sensing_method), C), X(1, 0, UN, 0xA300, 1, 0, BYTE16, PI(file_source), C),
    X(1, 0, UN, 0xA301, 1, 0, BYTE16, PI(scene_type), C), T(0, 0, UN, 0xA302, 1, 0),
    X(1, 0, SH, 0xA401, 1, 0, SHORT16, PI(custom_rendered), C), X(1, 0, SH, 0xA402, 1, 0, SHORT16, PI(exposure_mode), C),
    X(1, 0, SH, 0xA403, 1, 0, SHORT16, PI(white_balance), C), X(1, 0, RA, 0xA404, 1, 0, RATIONAL, PI(digital_zoom), C),
    X(1, 0, SH, 0xA405, 1, 0, SHORT16, PI(focal_length_35mm), C),
    X(1, 0, SH, 0xA406, 1, 0, SHORT16, PI(scene_capture_type), C),
    X(1, 0, SH, 0xA407, 1, 0, SHORT8, PI(gain_control), C), X(1, 0, SH, 0xA408, 1, 0, SHORT16, PI(contrast), C),
    X(1, 0, SH, 0xA409, 1, 0, SHORT16, PI(saturation), C), X(1, 0, SH, 0xA40A, 1, 0, SHORT16, PI(sharpness), C),
    K(1, 0, UN, 0xA40B, 1, 0), X(1, 0, SH, 0xA40C, 1, 0, SHORT16, PI(subject_distance_range), C),
    T(0, 0, AS, 0xA420, 33, 0), T(0, 0, AS, 0xA430, 1, 0), T(0, 0, AS, 0xA431, 1, 0), T(0, 0, RA, 0xA432, 4, 0),
    T(0, 0, AS, 0xA433, 1, 0), T(0, 0, AS, 0xA434, 1, 0), T(0, 0, AS, 0xA435, 1, 0), T(0, 0, RA, 0xA500, 1, 0),
};
#undef K
#undef T
#undef X
#undef PI
constexpr int EXIF_ROWS = sizeof exif_rows / sizeof exif_rows[0];
// Adding or removing a row stops the build until the constant in the header is changed with it.
static_assert(EXIF_ROWS == EXIF_IFD_ENTRIES, "the EXIF IFD's entry count");

// The EXIF IFD's entries as the tag commands change them, starting from the rows.
template <size_t... I> constexpr std::array<exif_tag_entry, sizeof...(I)> entries_of(std::index_sequence<I...>)
{
    // Copies the entry part of each row in row order, so exif_ifd[i] and exif_rows[i] describe the
    // same tag.
    return {{exif_rows[I].e...}};
}
// This is the table T_EXIF stands for. It is writable, while the facts stay in the constant rows
// and are found by tag through fact_of.
std::array<exif_tag_entry, EXIF_ROWS> exif_ifd = entries_of(std::make_index_sequence<EXIF_ROWS>());

// ASCII values of up to four bytes are packed from the top byte too: 0x52393800 is written as R,
// 9, 8 and the closing NUL, which makes the count of 4.
exif_tag_entry interop[] = {E(1, 0, AS, 0x0001, 4, 0x52393800), E(1, F, UN, 0x0002, 4, 0x30313030)};

// Only the version row starts on, and it cannot be turned off. muxer_value has no case for this
// table, so values come from the row or from set_tag. Rows with count 0 carry no F and take their
// length from the caller. A row of three rationals needs 24 bytes, so it can only be set with a
// data pointer.
exif_tag_entry gps[] = {
    E(1, L | F, B1, 0x0000, 4, 0x02020000), E(0, F, AS, 0x0001, 2, 0), E(0, F, RA, 0x0002, 3, 0),
    E(0, F, AS, 0x0003, 2, 0), E(0, F, RA, 0x0004, 3, 0), E(0, F, AS, 0x0005, 1, 0), E(0, F, RA, 0x0006, 1, 0),
    E(0, F, RA, 0x0007, 3, 0), E(0, 0, AS, 0x0008, 0, 0), E(0, F, AS, 0x0009, 2, 0), E(0, F, AS, 0x000A, 2, 0),
    E(0, F, RA, 0x000B, 1, 0), E(0, F, AS, 0x000C, 2, 0), E(0, F, RA, 0x000D, 1, 0), E(0, F, AS, 0x000E, 2, 0),
    E(0, F, RA, 0x000F, 1, 0), E(0, F, AS, 0x0010, 2, 0), E(0, F, RA, 0x0011, 1, 0), E(0, 0, AS, 0x0012, 0, 0),
    E(0, F, AS, 0x0013, 2, 0), E(0, F, RA, 0x0014, 3, 0), E(0, F, AS, 0x0015, 2, 0), E(0, F, RA, 0x0016, 3, 0),
    E(0, F, AS, 0x0017, 2, 0), E(0, F, RA, 0x0018, 1, 0), E(0, F, AS, 0x0019, 2, 0), E(0, F, RA, 0x001A, 1, 0),
    E(0, 0, UN, 0x001B, 0, 0), E(0, 0, UN, 0x001C, 0, 0), E(0, F, AS, 0x001D, 11, 0), E(0, F, SH, 0x001E, 1, 0),
    E(0, F, RA, 0x001F, 1, 0),
};

// The rows that start on are all locked, so the commands cannot remove the thumbnail's
// compression, resolution, offset or length. Offset and length (0x0201, 0x0202) are also M, since
// only the muxer knows them once the file is laid out.
exif_tag_entry ifd1[] = {
    E(0, M, LO, 0x0100, 1, 0), E(0, M, LO, 0x0101, 1, 0), E(0, 0, SH, 0x0102, 3, 0), E(1, L, SH, 0x0103, 1, 6),
    E(0, 0, SH, 0x0106, 1, 0), E(0, 0, AS, 0x010E, 1, 0), E(0, 0, AS, 0x010F, 24, 0), E(0, 0, AS, 0x0110, 24, 0),
    E(0, 0, LO, 0x0111, 1, 0), E(0, 0, SH, 0x0112, 1, 1), E(0, 0, SH, 0x0115, 1, 3), E(0, 0, SH, 0x0116, 1, 0),
    E(0, 0, LO, 0x0117, 1, 0), E(1, L, RA, 0x011A, 1, 0), E(1, L, RA, 0x011B, 1, 0), E(0, 0, SH, 0x011C, 1, 0),
    E(1, L, SH, 0x0128, 1, 2), E(0, 0, SH, 0x012D, 768, 0), E(0, 0, AS, 0x0131, 12, 0), E(0, M, AS, 0x0132, 20, 0),
    E(0, 0, AS, 0x013B, 1, 0), E(0, 0, RA, 0x013E, 2, 0), E(0, 0, RA, 0x013F, 6, 0), E(1, L | M, LO, 0x0201, 1, 0),
    E(1, L | M, LO, 0x0202, 1, 0), E(0, 0, RA, 0x0211, 3, 0), E(0, 0, SH, 0x0212, 2, 0), E(0, 0, SH, 0x0213, 1, 1),
    E(0, 0, RA, 0x0214, 6, 0), E(0, 0, AS, 0x8298, 1, 0), E(0, M, LO, 0x8769, 1, 0), E(0, M, LO, 0x8825, 1, 0),
};

// IPTC datasets of record 2 (tag = record << 8 | dataset); 2:10 and 2:55 have fixed counts.
exif_tag_entry iptc[] = {
    E(0, 0, UN, 0x0205, 0, 0), E(0, F, UN, 0x020A, 1, '8'), E(0, 0, UN, 0x020F, 0, 0), E(0, 0, UN, 0x0214, 0, 0),
    E(0, 0, UN, 0x0219, 0, 0), E(0, 0, UN, 0x0228, 0, 0), E(0, F, UN, 0x0237, 8, 0), E(0, 0, UN, 0x0250, 0, 0),
    E(0, 0, UN, 0x0255, 0, 0), E(0, 0, UN, 0x025A, 0, 0), E(0, 0, UN, 0x025C, 0, 0), E(0, 0, UN, 0x025F, 0, 0),
    E(0, 0, UN, 0x0265, 0, 0), E(0, 0, UN, 0x0267, 0, 0), E(0, 0, UN, 0x0269, 0, 0), E(0, 0, UN, 0x026E, 0, 0),
    E(0, 0, UN, 0x0273, 0, 0), E(0, 0, UN, 0x0274, 0, 0), E(0, 0, UN, 0x0278, 0, 0), E(0, 0, UN, 0x027A, 0, 0),
};

// The counts 32 and 66 are those for two images, 2 x 16 and 2 x 33. In state 1 count_of works them
// out again from mp_images.
exif_tag_entry mp_index[] = {E(1, L, UN, 0xB000, 4, 0x30313030), E(1, L, LO, 0xB001, 1, 2),
                             E(1, L, UN, 0xB002, 32, 0), E(1, L, UN, 0xB003, 66, 0), E(1, L, LO, 0xB004, 1, 1)};

// One initialiser serves both images, which differ only in the value of 0xB101. Just 0xB101 and
// 0xB204 start on, and since muxer_value has no case for these tables, the row's own value is
// written until a command sets another.
#define MP_ATTR(num)                                                                                          \
    {E(0, 0, UN, 0xB000, 4, 0x30313030), E(1, 0, LO, 0xB101, 1, num), E(0, 0, LO, 0xB201, 1, 0),             \
     E(0, 0, RA, 0xB202, 1, 0), E(0, 0, RA, 0xB203, 1, 0), E(1, 0, LO, 0xB204, 1, 1), E(0, 0, SR, 0xB205, 1, 0), \
     E(0, 0, RA, 0xB206, 1, 0), E(0, 0, SR, 0xB207, 1, 0), E(0, 0, SR, 0xB208, 1, 0), E(0, 0, SR, 0xB209, 1, 0), \
     E(0, 0, SR, 0xB20A, 1, 0), E(0, 0, SR, 0xB20B, 1, 0), E(0, 0, SR, 0xB20C, 1, 0), E(0, 0, SR, 0xB20D, 1, 0)}
exif_tag_entry mp_attr1[] = MP_ATTR(1);
// Kept as a separate array so that a command for one image leaves the other's rows alone.
exif_tag_entry mp_attr2[] = MP_ATTR(2);

// The pointer row 0x8769 stays on whatever the commands do, and muxer_value fills it from exif_ifd
// of the file being written.
exif_tag_entry sec_ifd0[] = {E(0, 0, RA, 0x011A, 1, 0), E(0, 0, RA, 0x011B, 1, 0), E(0, 0, SH, 0x0128, 1, 2),
                             E(1, L | M, LO, 0x8769, 1, 0)};
// 0xA002 and 0xA003 take the muxer's scr_w and scr_h while in state 1. They carry no flags, so a
// command may replace them (state 2) or turn them off.
exif_tag_entry sec_exif[] = {E(0, 0, UN, 0x927C, 256, 0), E(1, 0, LO, 0xA002, 1, 0), E(1, 0, LO, 0xA003, 1, 0),
                             E(0, 0, AS, 0xA420, 33, 0)};

// 0xC69B starts off. Setting it ignores the caller's value and makes muxer_value write the offset
// of the sub-IFD.
exif_tag_entry meta[] = {E(0, 0, UN, 0xC354, 1, 0), E(1, 0, UN, 0xC365, 4, 0x30313130), E(0, 0, AS, 0xC36B, 1, 0),
                         E(0, F, SH, 0xC46F, 1, 0), E(0, M, LO, 0xC69B, 1, 0)};
// Row 0x0004 is M, but muxer_value has no case for this table, so what is written is whatever the
// entry itself holds.
exif_tag_entry meta_sub[] = {E(0, F, AS, 0x0001, 33, 0), E(0, F, AS, 0x0002, 33, 0), E(0, F, SH, 0x0003, 1, 1),
                             E(0, M, UN, 0x0004, 1, 0), E(0, 0, UN, 0x0005, 1, 0)};
#undef E

// The length comes from the array's type, so it follows when rows are added. The table points at
// the array and owns nothing.
template <int N> table t(exif_tag_entry (&a)[N]) { return table{a, N}; }
template <size_t N> table t(std::array<exif_tag_entry, N> &a) { return table{a.data(), int(N)}; }

void release_data(exif_tag_entry *e)
{
    // The block is freed through data_raw, the pointer the heap gave out, as data may lie further
    // in because of the 32-byte alignment. Clearing both pointers makes a second call do nothing.
    if (e->data_raw) rel_mpl_align_buf_heap(e->data_raw, 1);
    e->data = nullptr;
    e->data_raw = nullptr;
}

// The value of an entry from a caller's parameter: count, inline value and value bytes.
int configure(exif_tag_entry *e, const exif_tag_param *p)
{
    const uint32_t ts = type_size(e->type);
    const uint32_t bytes = p->count * (ts ? ts : 1);
    // This test also covers the product above. With at most 65536 values of at most 8 bytes, bytes
    // is at most 524288 and cannot have wrapped once the count has passed.
    if (p->count == 0 || p->count > 0x10000) return -1;
    // Up to four bytes travel in p->value, such as two SHORTs. A single RATIONAL already has 8
    // bytes and needs p->data.
    if (bytes > 4) {
        if (!p->data) return -1;
        // A buffer that is still there is reused without a size check. That relies on set_tag
        // having released it when the new value is larger than the old one.
        if (!e->data) {
            void *a = nullptr, *raw = nullptr;
            if (get_mpl_align_buf_heap(&a, &raw, bytes, 32, 1) < 0 || !a) {
                log_printf_module(8, 1, COLOR_NONE, "fmt_exifmux_get_mpl: no %u bytes", static_cast<unsigned>(bytes));
                return -1;
            }
            e->data = static_cast<uint8_t *>(a);
            e->data_raw = raw;
        }
        // The bytes are kept in the caller's byte order; stored() turns them into the file's order
        // when writing.
        memcpy(e->data, p->data, bytes);
    }
    // State, count and value change only after the last step that can fail, so a refused parameter
    // does not leave them half updated.
    e->state = 2;
    e->count = p->count;
    e->value = p->value;
    return 0;
}

}  // namespace

// The result points at the live, module-wide entries, so a change made through it is seen by every
// user of that table. An unknown id gives length 0, which makes the loops over a table do nothing.
table tab(table_id id)
{
    switch (id) {
    case T_IFD0: return t(ifd0);
    case T_IFD1: return t(ifd1);
    case T_EXIF: return t(exif_ifd);
    case T_INTEROP: return t(interop);
    case T_GPS: return t(gps);
    case T_IPTC: return t(iptc);
    case T_MP_INDEX: return t(mp_index);
    case T_MP_ATTR1: return t(mp_attr1);
    case T_MP_ATTR2: return t(mp_attr2);
    case T_SEC_IFD0: return t(sec_ifd0);
    case T_SEC_EXIF: return t(sec_exif);
    case T_META: return t(meta);
    case T_META_SUB: return t(meta_sub);
    default: return table{nullptr, 0};
    }
}

// A result other than nullptr does not mean there is a field behind the tag: T and K rows return a
// fact of kind NONE, so callers must test the kind as muxer_value does.
const pic_fact *fact_of(uint16_t tag)
{
    for (const exif_row &r : exif_rows)
        if (r.e.tag == tag) return &r.fact;
    return nullptr;
}

// The tables are not sorted by tag, so the search runs to the first match or the end. It finds
// rows that are off as well, which is how set_tag can turn them on.
exif_tag_entry *find(table_id id, uint16_t tag)
{
    const table tb = tab(id);
    for (int i = 0; i < tb.n; i++)
        if (tb.e[i].tag == tag) return &tb.e[i];
    return nullptr;
}

uint32_t type_size(uint8_t type)
{
    switch (type) {
    case TIFF_BYTE: case TIFF_ASCII: case TIFF_UNDEFINED: return 1;
    case TIFF_SHORT: return 2;
    case TIFF_LONG: case TIFF_SLONG: return 4;
    case TIFF_RATIONAL: case TIFF_SRATIONAL: return 8;
    default: return 0;
    }
}

// An unknown tag is not an error: the result is 0 with *found false, and the caller decides what
// that means. For a known tag the order is count check, release of a buffer that is too small,
// then either the muxer's value or the caller's.
int set_tag(table_id id, const exif_tag_param *p, bool *found)
{
    exif_tag_entry *e = find(id, static_cast<uint16_t>(p->tag));
    *found = e != nullptr;
    if (!e) return 0;
    // For example, GPS row 0x0002 is accepted with a count of 3 only; any other count gives -1 and
    // leaves the entry as it was.
    if ((e->flags & EXIF_TAG_FIXED) && p->count != e->count) {
        fail_line("fmt_exifmux_set_tag_param", __LINE__);
        return -1;
    }
    const uint32_t ts = type_size(e->type);
    // Going from one RATIONAL to three compares 8 with 24 and drops the old buffer, so configure
    // allocates a new one. Without this its memcpy would run past the end. A smaller value keeps
    // the buffer.
    if (e->data && e->count * (ts ? ts : 1) < p->count * (ts ? ts : 1)) release_data(e);
    // State 1 makes put_ifd ask muxer_value first; nothing from *p is stored.
    if (e->flags & EXIF_TAG_MUXER) {
        e->state = 1;
        return 0;
    }
    if (configure(e, p) < 0) {
        fail_line("fmt_exifmux_configure_tag", __LINE__);
        return -1;
    }
    return 0;
}

// A locked entry is refused even if it is off already. Otherwise the buffer is freed and the entry
// turned off, while count and value stay as they last were and do not go back to the table's
// start.
int disable_tag(table_id id, uint16_t tag, bool *found)
{
    exif_tag_entry *e = find(id, tag);
    *found = e != nullptr;
    if (!e) return 0;
    if (e->flags & EXIF_TAG_LOCKED) {
        fail_line("fmt_exifmux_set_tag_disabled", __LINE__);
        return -1;
    }
    release_data(e);
    e->state = 0;
    return 0;
}

// The whole entry is copied to s before it is changed, so each call needs its own saved_entry
// until temp_restore. If one entry is set twice, the restores must run in reverse order. Changes
// made to the entry in between are lost on restore.
void temp_set(saved_entry *s, exif_tag_entry *e, uint8_t state, uint32_t count, uint32_t value)
{
    s->e = e;
    s->old = *e;
    e->state = state;
    e->count = count;
    e->value = value;
    e->data = nullptr;   // the values set for one file are inline; the entry's buffer is kept aside
    e->data_raw = nullptr;
}

void temp_restore(saved_entry *s)
{
    // Brings back the buffer pointers along with the rest. An s that was never used, or was
    // restored before, has a null e and is left alone.
    if (s->e) *s->e = s->old;
    s->e = nullptr;
}

}  // namespace exif
