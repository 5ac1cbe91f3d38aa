/*
 * Turns raw data into checked partition images and joins such images into one firmware file. Data
 * may first pass through gzip_bytes and interleave_spare, and make_image then puts a header with
 * length and CRC in front of it. For a firmware file, prepare checks the finished images and fills
 * a header, and build adds the offsets and appends the images. The functions share no state: each
 * reports through its returned string, where "" means success, and callers must test it before
 * using the output.
 */
#include "fw_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "core/util.h"
#include "storage/fwrec.h"

namespace mkfw {

// Splits the packed date and checks the month before it is used as an index into the table of
// days.
bool valid_date(uint32_t ver_date)
{
    const uint32_t y = ver_date >> 16, m = (ver_date >> 8) & 0xff, d = ver_date & 0xff;
    if (y < 1 || m < 1 || m > 12 || d < 1) return false;
    // February is listed with 29 days; the return line takes the 29th away in common years.
    // 2023/2/29 is refused, 2024/2/29 passes, and so does 2000/2/29 by the 400-year rule.
    static const uint8_t days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] && !(m == 2 && d == 29 && !leap);
}

// Takes the data in its stored form: length and CRC cover exactly these bytes, so compression and
// spare areas must be applied before. On a refusal out is not touched.
std::string make_image(const bytes &data, const image_spec &spec, bytes &out)
{
    if (spec.ver_num == 0) return "version 0 is invalid";
    if (spec.ver_date == 0) return "date 0 is invalid";
    if (!valid_date(spec.ver_date))
        return "date " + std::to_string(spec.ver_date >> 16) + "/" + std::to_string((spec.ver_date >> 8) & 0xff) +
               "/" + std::to_string(spec.ver_date & 0xff) + " is not a calendar date";
    // A partition of no bytes would be programmed as an empty, yet valid-looking, image.
    if (data.empty()) return "the image is empty";
    // Header and data together must fit a 32-bit length, which also makes the narrowing of
    // data.size() below lossless.
    if (data.size() > 0xffffffffu - PART_IMAGE_HEADER_SIZE) return "image too large";
    part_image_header h{};
    h.crc32 = crc32_calc(data.data(), UW(data.size()));
    h.ver_num = spec.ver_num;
    h.ver_date = spec.ver_date;
    h.img_len = UW(data.size());
    h.mem_addr = spec.mem_addr;
    h.flag = spec.flag;
    h.magic = PART_IMAGE_MAGIC;
    out.assign(PART_IMAGE_HEADER_SIZE, 0);
    part_image_header_pack(&h, out.data());
    out.insert(out.end(), data.begin(), data.end());
    return "";
}

// Works through files in a fresh folder from mkdtemp, so parallel runs do not collide. gzip
// replaces raw with raw.gz, which is then read back.
std::string gzip_bytes(const bytes &in, bytes &out)
{
    char dir[] = "/tmp/mkfw-gz-XXXXXX";
    if (!mkdtemp(dir)) return "no temporary folder for gzip";
    const std::string raw = std::string(dir) + "/raw", gz = raw + ".gz";
    std::string err;
    {
        // The inner block closes the file before gzip opens it, and the flush brings out write
        // errors while they can still be reported.
        std::ofstream f(raw, std::ios::binary);
        f.write(reinterpret_cast<const char *>(in.data()), std::streamsize(in.size()));
        if (!f.flush()) err = "cannot write " + raw;
    }
    // -n: no name or time stamp, so the same data give the same image.
    if (err.empty() && std::system(("gzip -9 -n '" + raw + "'").c_str()) != 0) err = "gzip failed (is gzip installed?)";
    if (err.empty()) {
        std::ifstream f(gz, std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        // Even empty input compresses to a gzip header and trailer, so no bytes means that the
        // result could not be read.
        if (out.empty()) err = "gzip gave no output";
    }
    // Runs on success and failure alike. After a good run gzip has already removed raw and this
    // unlink simply fails; both files must be gone before rmdir can work.
    unlink(raw.c_str());
    unlink(gz.c_str());
    rmdir(dir);
    return err;
}

// in and out must be different vectors, as out is cleared first. With pages of 2048, 3000 bytes
// become two pages of 2048 + 64, 4224 bytes in all; the second holds 952 data bytes and 1160 of
// 0xff.
std::string interleave_spare(const bytes &in, uint32_t page, bytes &out)
{
    if (page != 512 && page != 2048) return "page size " + std::to_string(page) + " is not 512 or 2048";
    const uint32_t spare = page / 32;
    out.clear();
    for (size_t at = 0; at < in.size(); at += page) {
        const size_t n = std::min<size_t>(page, in.size() - at);
        out.insert(out.end(), in.begin() + long(at), in.begin() + long(at + n));
        out.insert(out.end(), page - n + spare, 0xff);
    }
    return "";
}

// Fills by_id with pointers into parts, so parts must outlive the table and stay unchanged. After
// an error the table may be partly filled and is not to be used.
std::string check_parts(const std::vector<part_input> &parts, part_table &by_id)
{
    by_id.fill(nullptr);
    for (const part_input &p : parts) {
        const int id = part_id_of(p.name.c_str());
        // Must come before by_id is indexed, as it also keeps the id within the table.
        if (id < 0 || id >= PART_FW_MAX || id == PART_PTB) return "'" + p.name + "' is not a firmware partition";
        if (by_id[id]) return "'" + p.name + "' given twice";
        if (p.image.size() < PART_IMAGE_HEADER_SIZE) return p.name + ": shorter than an image header";
        part_image_header h;
        part_image_header_parse(p.image.data(), &h);
        const uint64_t avail = p.image.size() - PART_IMAGE_HEADER_SIZE;
        const int rc = part_image_check(&h, p.image.data() + PART_IMAGE_HEADER_SIZE, UW(avail));
        // The check's result is zero or a negative code, whose negation picks the message.
        if (rc != 0) return p.name + ": " + flprog_err_text[-rc];
        // An image with 1000 bytes behind its header but a stated length of 996 is refused for 4
        // extra bytes.
        if (h.img_len != avail) return p.name + ": " + std::to_string(avail - h.img_len) + " bytes past the image length";
        // The bootstrap runs from the 2048 bytes of on-chip memory the boot ROM loads.
        if (id == PART_BST && h.img_len > BOOTSTRAP_MAX) return "bst: " + std::to_string(h.img_len) + " bytes, over the bootstrap's 2048";
        by_id[id] = &p.image;
    }
    return "";
}

std::string fill_header(const fw_spec &spec, fw_header &fh)
{
    // The limit is one below the field size, so the zeroed header always leaves a terminator after
    // the copied text.
    if (spec.cmdline.size() > PTB_CMDLINE_MAX - 1) return "command line longer than 1023 characters";
    fh = fw_header{};
    if (spec.model_name.size() > sizeof fh.model_name - 1) return "model name longer than 127 characters";
    fh.magic = META_MAGIC;
    for (int i = 0; i < PART_MAX; i++) fh.size[i] = g_default_part_sizes[i];
    // The storage parameters of the media partitions, restated for the readers that want them.
    const UW zonet[5] = {1000, 1000, 1000, 1000, 1000}, rb[5] = {24, 24, 24, 24, 24},
             mrb[5] = {24, 24, 24, 5, 5}, trlb[5] = {16, 16, 16, 0, 0};
    for (int i = 0; i < 5; i++) {
        fh.zonet[i] = zonet[i];
        fh.rb_pzt[i] = rb[i];
        fh.mrb_pz[i] = mrb[i];
        fh.trlb[i] = trlb[i];
    }
    memcpy(fh.cmdline, spec.cmdline.c_str(), spec.cmdline.size());
    memcpy(fh.model_name, spec.model_name.c_str(), spec.model_name.size());
    return "";
}

// Images are checked first, so their errors win over those of the spec, and fh is not filled when
// they fail.
std::string prepare(const std::vector<part_input> &parts, const fw_spec &spec, part_table &by_id, fw_header &fh)
{
    const std::string err = check_parts(parts, by_id);
    return err.empty() ? fill_header(spec, fh) : err;
}

// Runs in two passes: the first fixes every offset, so that the header can be packed before any
// image is appended. Images are not padded: 300 and 500 bytes lie at 2048 to 2348 and 2348 to
// 2848.
std::string build(const std::vector<part_input> &parts, const fw_spec &spec, bytes &out)
{
    part_table by_id;
    fw_header fh;
    const std::string err = prepare(parts, spec, by_id, fh);
    if (!err.empty()) return err;
    // Kept in 64 bits so that the limit is tested before a sum could wrap.
    uint64_t at = FW_HEADER_SIZE;
    for (int id = 0; id < PART_FW_MAX; id++) {
        if (!by_id[id]) continue;
        if (at + by_id[id]->size() > FW_MAX_OFFSET) return "firmware file past 256 MB";
        fh.begin[id] = UW(at);
        at += by_id[id]->size();
        fh.end[id] = UW(at);
    }
    out.assign(FW_HEADER_SIZE, 0);
    fw_header_pack(&fh, out.data());
    // Must visit the images in the same order as the loop above, or the offsets in the header
    // would point at the wrong ones.
    for (int id = 0; id < PART_FW_MAX; id++)
        if (by_id[id]) out.insert(out.end(), by_id[id]->begin(), by_id[id]->end());
    return "";
}

}  // namespace mkfw
