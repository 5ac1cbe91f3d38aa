// Building firmware files: partition images (a 256-byte header in front of the data) and the
// firmware file (a 2048-byte header locating the images, then the images in id order).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct fw_header;

namespace mkfw {

using bytes = std::vector<uint8_t>;

struct image_spec {
    uint32_t ver_num = 0;    // major << 16 | minor
    uint32_t ver_date = 0;   // year << 16 | month << 8 | day
    uint32_t mem_addr = 0;
    uint32_t flag = 0;
};

// year << 16 | month << 8 | day names a day of the Gregorian calendar (year 1 on).
bool valid_date(uint32_t ver_date);

// A partition image of the data; "" or the reason it is refused (version or date 0, a date that
// is no calendar day, no data).
std::string make_image(const bytes &data, const image_spec &spec, bytes &out);

// The stored forms of an image's data. gzip: compressed by the gzip program (flag bit 1, which
// the boot loader inflates on load). Spare: every page of data (512 or 2048 bytes, the last one
// padded with 0xff) followed by its spare area (16 or 64 bytes of 0xff, no marker and no ECC
// bytes, which the programmer writes as they stand; flag bit 3). "" or the reason it failed.
constexpr uint32_t IMAGE_FLAG_GZIP = 1u << 1, IMAGE_FLAG_SPARE = 1u << 3;
std::string gzip_bytes(const bytes &in, bytes &out);
std::string interleave_spare(const bytes &in, uint32_t page, bytes &out);

struct part_input {
    std::string name;   // a firmware partition name, "bst" ... "adc" except "ptb"
    bytes image;        // header + data
};

struct fw_spec {
    std::string model_name;
    std::string cmdline = "osd=8bit osd=tv_full";
};

// The firmware file of the images; "" or the reason they are refused (unknown or repeated
// partition, a header that fails its checks: magic, version, date, a length past the image's
// data or trailing bytes, the CRC; a text too long for its field).
std::string build(const std::vector<part_input> &parts, const fw_spec &spec, bytes &out);

// The pieces of build: the images by partition id after its checks (a bootstrap also no longer
// than BOOTSTRAP_MAX bytes), and the header of a spec with no image placed yet.
constexpr uint32_t BOOTSTRAP_MAX = 2048;
using part_table = std::array<const bytes *, 15>;
std::string check_parts(const std::vector<part_input> &parts, part_table &by_id);
std::string fill_header(const fw_spec &spec, fw_header &fh);
// Both of them.
std::string prepare(const std::vector<part_input> &parts, const fw_spec &spec, part_table &by_id, fw_header &fh);

}  // namespace mkfw
